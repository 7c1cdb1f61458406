#include "BillDeclarations.hpp"
#include "BillShapes.hpp"

#include <algorithm>

// The stock bills: goods into, out of and between the shop's storehouses without a trade (loss,
// overflow, move, gifts, other in and out, production's materials and finished goods).

namespace kv::billactions {

using namespace kv::client;
using K = TkvBillFieldKind;
using C = TkvBillColumnKind;
using R = TkvBillRule;
using A = TkvBillLineAmount;

namespace {

// What sets one stock bill apart from another in its texts and columns.
struct StockBillTexts {
    const char* caption = "";
    const char* storehouse = "";     // the header storehouse's caption ("报损仓库"), which its messages name
    const char* storehouseWord = nullptr;  // the storehouse as the messages name it, where not by its caption
    const char* partner = "";        // the partner's caption; empty: no partner
    const char* total = "";          // the header total's caption; empty: not shown
    const char* price = "";          // the line price's caption; empty: hidden
    const char* costPrice = "成本价";  // the cost price's caption; empty: hidden
    bool costTyped = false;          // the cost price is typed (goods found: their cost is not known)
    const char* amount = "金额";     // the line amount's caption
    bool retail = false;             // 零售价, 零售金额
    const char* emptyLines = "";     // LinesRequired's message
    bool storehouseFirst = true;     // goods chosen before the storehouse are refused
    const char* zeroPrice = "";      // the zero-price question
    const char* negativePrice = "";  // the negative-price message
};

std::vector<TkvBillHeaderField> StockHeader(const StockBillTexts& t) {
    auto h = BillIdentityFields();
    if (*t.partner) h.push_back({.Field = "PARTNER_ID", .Caption = t.partner, .Kind = K::Partner, .Group = kHeadGroup});
    h.push_back({.Field = "DESTSTOREHOUSE_ID", .Caption = t.storehouse, .Kind = K::Storehouse, .Group = kHeadGroup});
    if (*t.total) h.push_back({.Field = "TOTALMONEY", .Caption = t.total, .Kind = K::ReadOnlyMoney, .Group = kHeadGroup});
    Append(h, {PeopleFields(), RemarkFields()});
    return h;
}

// The goods of a line, then its storehouse and figures, then its origin, batch (typed on lines
// coming in, picked from stock on lines of goods costed by hand going out) and other units.
std::vector<TkvBillColumn> StockColumns(const StockBillTexts& t) {
    using F = TkvBillFooter;
    auto c = GoodsIdentityColumns();
    c.push_back({.Field = "DESTSTOREHOUSE_ID", .Caption = "仓库", .Kind = C::Storehouse});
    if (*t.costPrice)
        c.push_back({.Field = "COSTPRICE", .Caption = t.costPrice, .Kind = t.costTyped ? C::Number : C::ReadOnlyNumber});
    c.push_back({.Field = "QTY", .Caption = "数量", .Kind = C::Number, .Footer = F::Sum});
    if (*t.price) c.push_back({.Field = "PRICE", .Caption = t.price, .Kind = C::Number});
    c.push_back({.Field = "TOTALMONEY", .Caption = t.amount, .Kind = C::ReadOnlyNumber, .Footer = F::Sum});
    if (t.retail) {
        c.push_back({.Field = "PRICE2", .Caption = "零售价", .Kind = C::ReadOnlyNumber});
        c.push_back({.Field = "TOTALMONEY2", .Caption = "零售金额", .Kind = C::ReadOnlyNumber});
    }
    Append(c, {GoodsDetailColumns(true), {RemarkColumn()}});
    return c;
}

// A stock bill of one storehouse: registration, texts, header and columns; lines in direction
// `inOut` at the line amount `amount`. A bill whose goods leave (or are found) at their cost takes
// it from the storehouse's stock and has "刷新成本".
TkvBillDeclaration StockBill(const StockBillTexts& t, int inOut, A amount) {
    TkvBillDeclaration d = DeclarationOf(t.caption);
    d.EmptyLinesMessage = QString::fromUtf8(t.emptyLines);
    // "请选择报损仓库！" (StorehouseRequired) and "请先选择报损仓库！" (goods before the storehouse)
    const QString word = QString::fromUtf8(t.storehouseWord ? t.storehouseWord : t.storehouse);
    d.StorehouseMessage = QStringLiteral("请选择%1！").arg(word);
    if (t.storehouseFirst) d.StorehouseFirstMessage = QStringLiteral("请先选择%1！").arg(word);
    d.ZeroPriceQuestion = QString::fromUtf8(t.zeroPrice);
    d.NegativePriceMessage = QString::fromUtf8(t.negativePrice);
    d.Header = StockHeader(t);
    d.Columns = StockColumns(t);
    auto& o = d.Options;
    o.InOut = inOut;
    o.LineAmount = amount;
    o.StockLinesOption = o.NeedMultiInfo = true;
    o.UseBatch = inOut == 1;
    o.FillRetailInfo = t.retail;
    o.SequenceMode = inOut == 1 ? 1 : 2;
    d.LineReports = {QStringLiteral("库存分布")};
    return d;
}

} // namespace

TkvBillDeclaration LossBill() {
    auto d = StockBill({.caption = "报损单",
                        .storehouse = "报损仓库",
                        .emptyLines = "此报损单没有录入商品信息，请先录入商品信息再保存！ "},
                       -1, A::QtyCostPrice);
    d.Options.StockCostFields = {QStringLiteral("COSTPRICE")};
    d.Options.RefreshCost = true;
    d.Rules = {R::StorehouseRequired, R::LinesRequired, R::ManualBatchChosen, R::SerialCount};
    return d;
}

TkvBillDeclaration OverflowBill() {
    auto d = StockBill({.caption = "报溢单",
                        .storehouse = "报溢仓库",
                        .costTyped = true,
                        .emptyLines = "此报溢单没有录入商品信息，请先录入商品信息再保存！ "},
                       1, A::QtyCostPrice);
    d.Options.StockCostFields = {QStringLiteral("COSTPRICE")};
    d.Options.RefreshCost = true;
    d.Rules = {R::StorehouseRequired, R::LinesRequired, R::CostPricesSet, R::SerialCount};
    return d;
}

TkvBillDeclaration MoveBill() {
    using F = TkvBillFooter;
    TkvBillDeclaration d = DeclarationOf("调拨单");
    d.Header = BillIdentityFields();
    Append(d.Header, {{{.Field = "SRCSTOREHOUSE_ID", .Caption = "调出仓库", .Kind = K::Storehouse, .Group = kHeadGroup},
                       {.Field = "DESTSTOREHOUSE_ID", .Caption = "调入仓库", .Kind = K::Storehouse, .Group = kHeadGroup},
                       {.Field = "MOVEMODE", .Caption = "调拨方式", .Kind = K::MoveMode, .Group = kHeadGroup}},
                      PeopleFields(),
                      RemarkFields()});
    d.Columns = GoodsIdentityColumns();
    auto& c = d.Columns;
    c.push_back({.Field = "SRCSTOREHOUSE_ID", .Caption = "调出仓库", .Kind = C::Storehouse});
    c.push_back({.Field = "DESTSTOREHOUSE_ID", .Caption = "调入仓库", .Kind = C::Storehouse});
    c.push_back({.Field = "COSTPRICE", .Caption = "原成本价", .Kind = C::ReadOnlyNumber});
    c.push_back({.Field = "QTY", .Caption = "数量", .Kind = C::Number, .Footer = F::Sum});
    c.push_back({.Field = "PRICE", .Caption = "调拨单价", .Kind = C::Number});
    c.push_back({.Field = "TOTALMONEY", .Caption = "调出金额", .Kind = C::ReadOnlyNumber, .Footer = F::Sum});
    c.push_back({.Field = "TOTALMONEY2", .Caption = "调入金额", .Kind = C::ReadOnlyNumber, .Footer = F::Sum});
    c.push_back({.Field = "DETAILSUM", .Caption = "调拨差额", .Kind = C::LineAmount, .Footer = F::Sum});
    c.push_back({.Field = "PRICE2", .Caption = "零售价", .Kind = C::ReadOnlyNumber});
    c.push_back({.Field = "TOTALMONEY3", .Caption = "零售金额", .Kind = C::ReadOnlyNumber});
    Append(c, {GoodsDetailColumns(true), {RemarkColumn()}});
    auto& o = d.Options;
    o.InOut = 2;
    o.PriceDirection = -1;
    o.MoveLines = o.RefreshCost = o.FillRetailInfo = o.NeedMultiInfo = o.BatchOnEntry = o.MovementsButton = true;
    o.LineAmount = A::Move;
    o.StockCostFields = {QStringLiteral("COSTPRICE"), QStringLiteral("PRICE")};  // the new price starts at the cost
    o.SequenceMode = 2;
    d.StorehouseFirstMessage = QStringLiteral("请先选择调出仓库,如果您是多选商品请选择表头的调出仓库!");
    d.Rules = {R::MoveStorehouses, R::MovePrices, R::ManualBatchChosen, R::SerialCount};
    d.LineReports = {QStringLiteral("库存分布")};
    return d;
}

TkvBillDeclaration SendInBill() {
    auto d = StockBill({.caption = "获赠单",
                        .storehouse = "入货仓库",
                        .partner = "往来单位",
                        .price = "单价",
                        .costPrice = "",
                        .retail = true,
                        .emptyLines = "此获赠单没有录入商品信息，请先录入商品信息再保存！ ",
                        .storehouseFirst = false,
                        .zeroPrice = "单价为空或等于0，是否继续？",
                        .negativePrice = "单价输入不正确！"},
                       1, A::QtyPrice);
    d.Options.PriceDirection = -1;
    // a gift comes in at what the goods cost in the storehouse it enters, which it leaves as it was;
    // the retail price (the sale side's first price) would raise the cost of what is in stock
    d.Options.StockCostFields = {QStringLiteral("PRICE")};
    d.Rules = {R::PartnerRequired, R::StorehouseRequired, R::LinesRequired, R::PurchaseLinePrices, R::SerialCount};
    return d;
}

TkvBillDeclaration SendOutBill() {
    auto d = StockBill({.caption = "赠送单",
                        .storehouse = "出货仓库",
                        .partner = "客户",
                        .retail = true,
                        .emptyLines = "此赠送单没有录入商品信息，请先录入商品信息再保存！ "},
                       -1, A::QtyCostPrice);
    d.Options.PriceDirection = -1;
    d.Options.StockCostFields = {QStringLiteral("COSTPRICE")};
    d.Options.RefreshCost = true;
    d.Rules = {R::PartnerRequired, R::StorehouseRequired, R::LinesRequired, R::ManualBatchChosen, R::SerialCount};
    return d;
}

} // namespace kv::billactions

namespace kv::billactions {

namespace {

// The texts other-in and the finished goods share for their prices.
constexpr const char* kInZeroPrice = "入库单价为空或等于0，是否继续？";
constexpr const char* kInNegativePrice = "入库单价输入不正确，价格不能小于 0 ！";

} // namespace

TkvBillDeclaration OtherInBill() {
    auto d = StockBill({.caption = "其他入库单",
                        .storehouse = "入库仓库",
                        .price = "入库单价",
                        .costPrice = "",
                        .emptyLines = "此入库单没有录入商品信息，请先录入商品信息再保存！ ",
                        .zeroPrice = kInZeroPrice,
                        .negativePrice = kInNegativePrice},
                       1, A::QtyPrice);
    d.Options.StockCostFields = {QStringLiteral("PRICE")};
    d.Options.RefreshCost = true;
    d.Rules = {R::StorehouseRequired, R::LinesRequired, R::PurchaseLinePrices, R::SerialCount};
    return d;
}

TkvBillDeclaration OtherOutBill() {
    auto d = StockBill({.caption = "其他出库单",
                        .storehouse = "出库仓库",
                        .emptyLines = "此出库单没有录入商品信息，请先录入商品信息再保存！ "},
                       -1, A::QtyCostPrice);
    d.Options.StockCostFields = {QStringLiteral("COSTPRICE")};
    d.Options.RefreshCost = true;
    d.Rules = {R::StorehouseRequired, R::LinesRequired, R::ManualBatchChosen, R::SerialCount};
    return d;
}

TkvBillDeclaration MaterialRequestBill() {
    auto d = StockBill({.caption = "领料单",
                        .storehouse = "领料仓库",
                        .total = "领料金额"},
                       -1, A::QtyCostPrice);
    d.Options.StockCostFields = {QStringLiteral("COSTPRICE")};
    d.Rules = {R::StorehouseRequired, R::ManualBatchChosen, R::SerialCount};
    return d;
}

TkvBillDeclaration EndProductInBill() {
    auto d = StockBill({.caption = "成品入库单",
                        .storehouse = "入库仓库",
                        .total = "入库金额",
                        .price = "入库单价",
                        .costPrice = "",
                        .zeroPrice = kInZeroPrice,
                        .negativePrice = kInNegativePrice},
                       1, A::QtyPrice);
    d.Options.StockCostFields = {QStringLiteral("PRICE")};
    d.Rules = {R::StorehouseRequired, R::PurchaseLinePrices, R::SerialCount};
    return d;
}

TkvBillDeclaration MaterialReturnBill() {
    auto d = StockBill({.caption = "退料单",
                        .storehouse = "退料仓库",
                        .total = "退料金额",
                        .price = "退料单价",
                        .costPrice = "",
                        .negativePrice = "请输入大于零的退料价格！"},
                       1, A::QtyPrice);
    d.Options.StockCostFields = {QStringLiteral("PRICE")};
    d.Rules = {R::StorehouseRequired, R::PositivePrices, R::SerialCount};
    return d;
}

} // namespace kv::billactions

namespace kv::billactions {

TkvBillDeclaration CostChangeBill() {
    using F = TkvBillFooter;
    auto d = StockBill({.caption = "成本调整单", .storehouse = "调整仓库", .storehouseWord = "仓库"}, 0,
                       A::CostChange);
    d.Columns = GoodsIdentityColumns();
    auto& c = d.Columns;
    // the stock adjusted is the header storehouse's: no line storehouse column
    c.push_back({.Field = "QTY2", .Caption = "库存数量", .Kind = C::ReadOnlyNumber, .Footer = F::Sum});
    c.push_back({.Field = "COSTPRICE", .Caption = "原成本价", .Kind = C::ReadOnlyNumber});
    c.push_back({.Field = "QTY", .Caption = "调整数量", .Kind = C::Number, .Footer = F::Sum});
    c.push_back({.Field = "COSTPRICE2", .Caption = "调后价格", .Kind = C::Number});
    c.push_back({.Field = "TOTALMONEY", .Caption = "调整金额", .Kind = C::ReadOnlyNumber, .Footer = F::Sum});
    Append(c, {GoodsDetailColumns(true), {RemarkColumn()}});
    auto& o = d.Options;
    o.UseBatch = false;
    o.SequenceMode = 0;  // a cost moves no serial numbers
    o.StockCostFields = {QStringLiteral("COSTPRICE")};
    o.StockQtyLines = o.LayerLines = o.RefreshCost = o.BatchOnEntry = o.MovementsButton = true;
    d.Rules = {R::StorehouseRequired, R::CostChangeLines, R::LayerChosen};
    return d;
}

TkvBillDeclaration OpeningStockBill() {
    auto d = StockBill({.caption = "商品期初入库单",
                        .storehouse = "入货仓库",
                        .storehouseWord = "入库仓库",
                        .price = "成本价",
                        .costPrice = "",
                        .storehouseFirst = false,
                        .zeroPrice = "成本价为空或等于0，是否继续？",
                        .negativePrice = "成本价输入不正确，价格不能小于 0 ！"},
                       1, A::Trade);
    // the amount is typed too: the price follows it
    for (auto& column : d.Columns)
        if (QLatin1String(column.Field) == QLatin1String("TOTALMONEY")) column.Kind = C::Number;
    d.Options.OpeningStock = d.Options.AmountGivesPrice = true;
    d.Rules = {R::StorehouseRequired, R::PurchaseLinePrices, R::SerialCount};
    return d;
}

TkvBillDeclaration BatchChangeBill() {
    auto d = StockBill({.caption = "批次调整单",
                        .storehouse = "仓库",
                        .emptyLines = "此单没有录入商品信息，请先录入商品信息再保存！ "},
                       2, A::QtyCostPrice);
    // the layer a line leaves ("原批号", picked from the storehouse's) and the code it takes ("新批号"),
    // what the bill is about, beside the goods
    auto& c = d.Columns;
    const auto batch = std::find_if(c.begin(), c.end(), [](const TkvBillColumn& column) { return QLatin1String(column.Field) == QLatin1String("BATCH_CODE"); });
    TkvBillColumn old = *batch;
    old.Caption = QStringLiteral("原批号");
    c.erase(batch);
    const auto at = c.begin() + static_cast<std::ptrdiff_t>(GoodsIdentityColumns().size());
    c.insert(at, {old, {.Field = "NEW_BATCHCODE", .Caption = "新批号", .Kind = C::Text}});
    auto& o = d.Options;
    o.UseBatch = false;
    o.SequenceMode = 2;
    o.StockCostFields = {QStringLiteral("COSTPRICE")};
    o.LayerLines = o.LayerGoodsOnly = o.BatchOnEntry = o.NoVoucher = true;
    d.Rules = {R::StorehouseRequired, R::LinesRequired, R::LayerChosen, R::SerialCount};
    return d;
}

} // namespace kv::billactions
