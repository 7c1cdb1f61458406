#include "BillDeclarations.hpp"
#include "BillShapes.hpp"

// The trade bills with goods: the sale, the purchase, their orders and returns, and the quotations
// whose prices they take.

namespace kv::billactions {

using namespace kv::client;
using K = TkvBillFieldKind;
using C = TkvBillColumnKind;
using R = TkvBillRule;

namespace {

// What sets one trade bill with goods apart from another in its texts.
struct TradeBillTexts {
    const char* caption = "";
    const char* paid = "";           // the paid-now field ("收款金额", "付款金额"); empty: the bill takes no money
    const char* hopeDate = "";       // the due date ("收款日期", "到货日期")
    const char* storehouse = "";     // "仓库", "入货仓库", "退货仓库"
    const char* price = "";          // the line price ("销售单价", "采购单价", "退货单价")
    const char* refBill = "";        // "调单"'s caption; empty: the bill calls in none
    const char* emptyLines = "";     // LinesRequired's message
    const char* zeroPrice = "";      // the zero-price question
    const char* negativePrice = "";  // the negative-price message
    const char* flow = "";           // the logistics amount ("物流代收金额", "物流代付金额"); empty: no logistics
};

// The header of a trade bill with goods: partner, storehouse, money, people, logistics, discount and
// remarks; a bill that takes no money leaves out the deal and paid amounts.
std::vector<TkvBillHeaderField> TradeHeader(const TradeBillTexts& t) {
    auto h = BillIdentityFields(t.hopeDate);
    Append(h, {{{.Field = "PARTNER_ID", .Kind = K::Partner, .Group = kHeadGroup},
                {.Field = "DESTSTOREHOUSE_ID", .Caption = t.storehouse, .Kind = K::Storehouse, .Group = kHeadGroup}}});
    if (*t.paid) {
        h.push_back({.Field = "TOTALMONEY", .Caption = "成交金额", .Kind = K::ReadOnlyMoney, .Group = kHeadGroup});
        h.push_back({.Field = "CURMONEY", .Caption = t.paid, .Kind = K::Payment, .Group = kHeadGroup});
    }
    Append(h, {PeopleFields()});
    if (*t.flow) {
        h.push_back({.Field = "MATERIALFLOWCOMPANY_ID", .Caption = "物流公司", .Kind = K::MaterialFlowCompany, .Group = kHeadGroup});
        h.push_back({.Field = "MATERIALFLOWMONEY", .Caption = t.flow, .Kind = K::Money, .Group = kHeadGroup});
    }
    h.push_back({.Field = "DISCRATE", .Caption = "整单折扣(%)", .Kind = K::Rate, .Group = kPaymentGroup});
    h.push_back({.Field = "GIVEUPMONEY", .Caption = "整单折让", .Kind = K::Money, .Group = kPaymentGroup});
    Append(h, {RemarkFields()});
    return h;
}

// Which of the optional line columns a bill shows.
struct GoodsColumnSet {
    bool retail = true;     // 零售价, 零售金额
    bool costPrice = false; // 成本价
    bool batches = false;   // 批号, 生产日期, 保质期(天), 到期日期 (typed on lines coming in, picked from stock on lines going out)
    const char* done = "";  // an order's done quantity (已到货数量, 已发货数量); empty: no order columns
    const char* open = "";  // and its open one (未到货数量, 未发货数量)
    bool storehouse = true; // the line's storehouse column (the sale quotation has none)
    bool tax = true;        // 含税单价 and 税额 shown
};

std::vector<TkvBillColumn> GoodsColumns(const char* priceCaption, GoodsColumnSet set) {
    using F = TkvBillFooter;
    auto c = GoodsIdentityColumns();
    // the storehouse the line's goods leave or come into: the header's unless the clerk picks another
    if (set.storehouse) c.push_back({.Field = "DESTSTOREHOUSE_ID", .Caption = "仓库", .Kind = C::Storehouse});
    if (set.costPrice) c.push_back({.Field = "COSTPRICE", .Caption = "成本价", .Kind = C::ReadOnlyNumber, .Visible = false});
    c.push_back({.Field = "QTY", .Caption = "数量", .Kind = C::Number, .Footer = F::Sum});
    c.push_back({.Field = "PRICE", .Caption = priceCaption, .Kind = C::Number});
    c.push_back({.Field = "DISCRATE", .Caption = "折扣率(%)", .Kind = C::Number});
    c.push_back({.Field = "DISCPRICE", .Caption = "折后单价", .Kind = C::Number});
    c.push_back({.Field = "TAXRATE", .Caption = "税率(%)", .Kind = C::Number});
    c.push_back({.Field = "TAXPRICE", .Caption = "含税单价", .Kind = C::Number, .Visible = false});
    c.push_back({.Field = "TAX", .Caption = "税额", .Kind = C::ReadOnlyNumber, .Visible = set.tax, .Footer = F::Sum});
    c.push_back({.Field = "TOTALMONEY", .Caption = "小计", .Kind = C::Number, .Footer = F::Sum});
    // an order's quantities done and still open follow its amount
    if (*set.done) {
        c.push_back({.Field = "QTY2", .Caption = set.done, .Kind = C::ReadOnlyNumber, .Footer = F::Sum});
        c.push_back({.Field = "QTY3", .Caption = set.open, .Kind = C::ReadOnlyNumber, .Footer = F::Sum});
    }
    if (set.retail) {
        c.push_back({.Field = "PRICE2", .Caption = "零售价", .Kind = C::ReadOnlyNumber});
        c.push_back({.Field = "TOTALMONEY2", .Caption = "零售金额", .Kind = C::ReadOnlyNumber});
    }
    // then the origin and batch, the quantity in the base goods' other units, and the count unit
    // with its own quantity
    Append(c, {GoodsDetailColumns(set.batches)});
    c.push_back({.Field = "HELPUNIT", .Caption = "计数单位", .Kind = C::GoodsField});
    c.push_back({.Field = "HELPQTY", .Caption = "计数数量", .Kind = C::Number, .Footer = F::Sum});
    c.push_back(RemarkColumn());
    return c;
}

// A trade bill with goods: its registration, texts, header and line columns; the caller adds its
// options and rules.
TkvBillDeclaration TradeBill(const TradeBillTexts& t, GoodsColumnSet columns) {
    TkvBillDeclaration d = DeclarationOf(t.caption);
    d.PaidCaption = QString::fromUtf8(t.paid);
    d.HopeDateCaption = QString::fromUtf8(t.hopeDate);
    d.RefBillCaption = QString::fromUtf8(t.refBill);
    d.EmptyLinesMessage = QString::fromUtf8(t.emptyLines);
    d.ZeroPriceQuestion = QString::fromUtf8(t.zeroPrice);
    d.NegativePriceMessage = QString::fromUtf8(t.negativePrice);
    d.FlowCaption = QString::fromUtf8(t.flow);
    d.Header = TradeHeader(t);
    d.Columns = GoodsColumns(t.price, columns);
    auto& o = d.Options;
    o.UseHopeDate = o.UseBillDiscount = o.RecalcOnDetailChange = true;
    o.NeedMultiInfo = true;
    // the line's pop-up menu: the goods', the partner's and the employee's reports, then the price histories
    d.LineReports = {QStringLiteral("商品销售情况"), QStringLiteral("经手人销售统计"), QStringLiteral("客户销售统计"), QStringLiteral("应收应付查询"),
                     QStringLiteral("库存分布"), QStringLiteral("历史销售价格"), QStringLiteral("历史采购价格")};
    return d;
}

// What a user without "查看成本" may not see of a stored purchase: its money in the header (the
// purchase bill adds its logistics amount) and the prices and amounts of its lines (an order's too;
// the retail figures beside them, which the server withholds with them). A new one shows him the
// prices he types and what they make; the line's cost price, the last purchase's price that the
// server does not send him, never.
const QStringList kPurchaseCostFields{"TOTALMONEY", "GIVEUPMONEY", "LEFTMONEY", "CURMONEY", "TOTALSUM", "TOTALQTY"};
const QStringList kPurchasePriceColumns{"PRICE", "DISCPRICE", "TAXPRICE", "TAX", "TOTALMONEY", "PRICE2", "TOTALMONEY2"};
const QStringList kPurchaseCostColumns = kPurchasePriceColumns + QStringList{"COSTPRICE"};

// The purchase money a bill's declaration hides from a user without "查看成本" once it is stored.
void HidesPurchaseMoney(TkvBillDeclaration& d, const QStringList& fields) {
    d.CostFields = d.TypedCostFields = fields;
    d.CostColumns = kPurchaseCostColumns;
    d.TypedCostColumns = kPurchasePriceColumns;
}

// The checks of a purchase and of its return.
const std::vector<TkvBillRule> kPurchaseRules{R::PartnerRequired,   R::StorehouseRequired, R::AllowanceNotEmpty, R::LinesRequired,
                                              R::LogisticsComplete, R::PaidNotAboveTotal,  R::SerialCount,       R::PurchaseLinePrices};

} // namespace

TkvBillDeclaration SaleBill() {
    auto d = TradeBill({.caption = "销售出库单",
                        .paid = "收款金额",
                        .hopeDate = "收款日期",
                        .storehouse = "仓库",
                        .price = "销售单价",
                        .refBill = "调用销售订单",
                        .emptyLines = "此销售出库单没有录入商品信息，请先录入商品信息再保存！",
                        .zeroPrice = "销售单价为空或等于0，是否继续？",
                        .negativePrice = "销售单价输入不正确，价格不能小于 0 ！",
                        .flow = "物流代收金额"},
                    {.batches = true});
    auto& o = d.Options;
    o.InOut = -1;
    o.PriceDirection = -1;
    o.SalePrices = o.ImportsOrderSheet = true;
    o.UsePayment = o.CheckMinSaleDiscount = o.CheckMinSalePrice = o.FillRetailInfo = true;
    o.TradeOption = o.StockLinesOption = o.UseDefaultPartner = o.GetPromotionInfo = o.UseDefaultItems = true;
    o.SequenceMode = 2;
    o.RefBillTypes = {QStringLiteral("SaleOrder")};
    o.QuotationBillType = QStringLiteral("SalePrice");
    d.Rules = {R::PartnerRequired, R::StorehouseRequired, R::AllowanceNotEmpty, R::LinesRequired, R::LogisticsComplete,
               R::WholeBillDiscount, R::PaidNotAboveTotal, R::ManualBatchChosen, R::SerialCount, R::SaleLinePrices, R::MinSalePrice};
    return d;
}

TkvBillDeclaration PurchaseBill() {
    auto d = TradeBill({.caption = "采购入库单",
                        .paid = "付款金额",
                        .hopeDate = "付款日期",
                        .storehouse = "仓库",
                        .price = "采购单价",
                        .refBill = "调用采购订单",
                        .emptyLines = "此采购单没有录入采购信息，请先录入商品信息再保存！ ",
                        .zeroPrice = "采购单价为空或等于0，是否继续？",
                        .negativePrice = "采购单价输入不正确，价格不能小于 0 ！",
                        .flow = "物流代付金额"},
                    {.costPrice = true, .batches = true});
    auto& o = d.Options;
    o.InOut = o.PriceDirection = 1;
    o.UsePayment = o.FillRetailInfo = o.TradeOption = o.StockLinesOption = o.UseBatch = o.UseCostPrice = o.UseDefaultItems = true;
    o.SequenceMode = 1;
    o.RefBillTypes = {QStringLiteral("PurchaseOrder")};
    o.QuotationBillType = QStringLiteral("PurchasePrice");
    d.Rules = kPurchaseRules;
    HidesPurchaseMoney(d, kPurchaseCostFields + QStringList{"MATERIALFLOWMONEY"});
    return d;
}

TkvBillDeclaration PurchaseOrderBill() {
    auto d = TradeBill({.caption = "采购订单",
                        .hopeDate = "到货日期",
                        .storehouse = "入货仓库",
                        .price = "采购单价",
                        .emptyLines = "此采购订单没有录入商品信息，请先录入商品信息再保存！ ",
                        .zeroPrice = "采购单价为空或等于0，是否继续？",
                        .negativePrice = "采购单价输入不正确，价格不能小于 0 ！"},
                    {.done = "已到货数量", .open = "未到货数量"});
    auto& o = d.Options;
    o.InOut = o.PriceDirection = 1;
    o.FillRetailInfo = o.OrderLines = true;
    o.QuotationBillType = QStringLiteral("PurchasePrice");
    d.Rules = {R::PartnerRequired, R::AllowanceNotEmpty, R::LinesRequired, R::PurchaseLinePrices};
    HidesPurchaseMoney(d, {});
    return d;
}

TkvBillDeclaration PurchaseReturnBill() {
    auto d = TradeBill({.caption = "采购退货单",
                        .paid = "收款金额",
                        .hopeDate = "收款日期",
                        .storehouse = "退货仓库",
                        .price = "退货单价",
                        .refBill = "调用采购单",
                        .emptyLines = "此采购单退货没有录入退货信息，请先录入商品信息再保存！ ",
                        .zeroPrice = "退货单价为空或等于0，是否继续？",
                        .negativePrice = "退货单价输入不正确，价格不能小于 0 ！",
                        .flow = "物流代收金额"},
                    {.retail = false, .batches = true});
    auto& o = d.Options;
    o.InOut = -1;
    o.PriceDirection = 1;  // a return goes back at the prices it was bought at
    o.UsePayment = o.TradeOption = o.StockLinesOption = o.ReturnBill = true;
    o.SequenceMode = 2;
    o.RefBillTypes = {QStringLiteral("Purchase")};
    d.Rules = kPurchaseRules;
    HidesPurchaseMoney(d, kPurchaseCostFields);
    return d;
}

TkvBillDeclaration SaleOrderBill() {
    auto d = TradeBill({.caption = "销售订单",
                        .hopeDate = "到货日期",
                        .storehouse = "出货仓库",
                        .price = "销售单价",
                        .emptyLines = "没有输入销售商品明细，不能保存！",
                        .zeroPrice = "销售单价为空或等于0，是否继续？",
                        .negativePrice = "销售单价输入不正确，价格不能小于 0 ！"},
                    {.done = "已发货数量", .open = "未发货数量"});
    d.PartnerMessage = QStringLiteral("请选择往来单位!");
    auto& o = d.Options;
    o.InOut = o.PriceDirection = -1;
    o.SalePrices = o.FillRetailInfo = o.OrderLines = true;
    o.CheckMinSaleDiscount = o.CheckMinSalePrice = true;  // the discount right while typing; the minimum price is the sale's check
    o.TradeOption = o.StockLinesOption = true;
    o.QuotationBillType = QStringLiteral("SalePrice");
    // an order only asks about its prices when saved: no discount or minimum-price check then
    d.Rules = {R::PartnerRequired, R::AllowanceNotEmpty, R::LinesRequired, R::PurchaseLinePrices};
    return d;
}

TkvBillDeclaration SaleReturnBill() {
    auto d = TradeBill({.caption = "销售退货单",
                        .paid = "付款金额",
                        .hopeDate = "付款日期",
                        .storehouse = "退货仓库",
                        .price = "退货单价",
                        .refBill = "调用销售单",
                        .emptyLines = "此销售退货单没有录入商品信息，请先录入商品信息再保存！ ",
                        .zeroPrice = "退货单价为空或等于0，是否继续？",
                        .negativePrice = "退货单价输入不正确，价格不能小于 0 ！",
                        .flow = "物流代付金额"},
                    {.batches = true});
    d.PartnerMessage = QStringLiteral("请选择退货往来单位！");
    d.AllowanceRightMessage = QStringLiteral("对不起,根据您的最低折扣权限 %1％ ,您最多只能折让￥%2");
    auto& o = d.Options;
    o.InOut = 1;
    o.PriceDirection = -1;  // goods sold come back at sale prices
    o.SalePrices = o.UsePayment = o.CheckMinSaleDiscount = o.FillRetailInfo = o.ReturnBill = true;
    o.TradeOption = o.StockLinesOption = true;
    o.SequenceMode = 1;
    o.RefBillTypes = {QStringLiteral("Sale")};
    d.Rules = {R::PartnerRequired,   R::StorehouseRequired, R::AllowanceNotEmpty, R::LinesRequired, R::LogisticsComplete,
               R::PurchaseLinePrices, R::WholeBillDiscount,  R::PaidNotAboveTotal, R::SerialCount};
    return d;
}

TkvBillDeclaration SaleAndReturnBill() {
    auto d = TradeBill({.caption = "销售退换货单",
                        .paid = "收款金额",
                        .hopeDate = "收款日期",
                        .price = "退货单价",
                        .zeroPrice = "退货单价为空或等于0，是否继续？",
                        .negativePrice = "退货单价输入不正确，价格不能小于 0 ！",
                        .flow = "物流代收金额"},
                    {.batches = true});
    // two storehouses in the header: where the goods brought back go, where the exchanged ones leave
    std::vector<TkvBillHeaderField> header;
    for (const auto& f : d.Header) {
        if (qstrcmp(f.Field, "DESTSTOREHOUSE_ID") != 0) {
            header.push_back(f);
            continue;
        }
        header.push_back({.Field = "SRCSTOREHOUSE_ID", .Caption = "退回仓库", .Kind = K::Storehouse, .Group = f.Group});
        header.push_back({.Field = "DESTSTOREHOUSE_ID", .Caption = "换出仓库", .Kind = K::Storehouse, .Group = f.Group});
    }
    d.Header = header;
    auto& o = d.Options;
    o.InOut = 0;  // the grid a line is typed in: 1 brought back, −1 handed out
    o.PriceDirection = -1;
    o.ExchangeLines = o.SalePrices = o.UsePayment = o.CheckMinSaleDiscount = o.CheckMinSalePrice = o.TradeOption = true;
    o.FillRetailInfo = true;  // both sides show the goods' retail price and its amount
    o.NoBillFiles = true;
    o.SequenceMode = 3;  // numbers come back on the return side and leave on the exchange side
    d.Rules = {R::PartnerRequired, R::LogisticsComplete, R::BillDateInPeriod, R::ExchangeSides, R::ManualBatchChosen, R::SerialCount,
               R::PaidWithinTotal};
    d.DeleteLineQuestion = QStringLiteral("是否确定删除当前明细信息?");
    d.PrintLineOrder = QStringLiteral("INOUT DESC;MD_;ID_");  // the goods brought back first
    return d;
}

namespace {

// A quotation: the prices a partner quotes or is quoted for goods, with their quantities; no
// storehouse, no money, nothing moved or owed, no check of the partner or of discount rights.
TkvBillDeclaration Quotation(const char* caption, const char* price, const char* emptyLines, const char* zeroPrice,
                             const char* negativePrice, bool storehouse) {
    TkvBillDeclaration d = DeclarationOf(caption);
    d.EmptyLinesMessage = QString::fromUtf8(emptyLines);
    d.ZeroPriceQuestion = QString::fromUtf8(zeroPrice);
    d.NegativePriceMessage = QString::fromUtf8(negativePrice);
    d.Header = BillIdentityFields();
    d.Header.push_back({.Field = "PARTNER_ID", .Kind = K::Partner, .Group = kHeadGroup});
    Append(d.Header, {PeopleFields(), RemarkFields()});
    d.Columns = GoodsColumns(price, {.retail = false, .storehouse = storehouse, .tax = false});
    for (auto& c : d.Columns)
        if (c.Kind == C::Storehouse) c.Visible = false;  // a price moves no goods: shown only when the clerk asks
    auto& o = d.Options;
    o.InOut = 0;
    o.RecalcOnDetailChange = o.NeedMultiInfo = o.PricesOnly = true;
    o.GetTrackInfo = o.GetPromotionInfo = false;
    d.Rules = {R::LinesRequired, R::PurchaseLinePrices};
    return d;
}

} // namespace

TkvBillDeclaration PurchasePriceBill() {
    auto d = Quotation("采购报价单", "采购单价", "此采购报价单没有录入商品信息，请先录入商品信息再保存！ ", "采购单价为空或等于0，是否继续？",
                       "采购单价输入不正确，价格不能小于 0 ！", true);
    d.Options.PriceDirection = 1;
    HidesPurchaseMoney(d, {});  // what a supplier asks is a purchase price
    return d;
}

TkvBillDeclaration SalePriceBill() {
    auto d = Quotation("销售报价单", "销售单价", "此销售报价单没有录入商品信息，请先录入商品信息再保存！ ", "销售单价为空或等于0，是否继续？",
                       "销售单价输入不正确，价格不能小于 0 ！", false);
    d.Options.PriceDirection = -1;
    return d;
}

} // namespace kv::billactions
