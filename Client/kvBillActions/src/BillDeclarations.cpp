#include "BillDeclarations.hpp"

#include "BillActionRows.hpp"

namespace kv::billactions {

using namespace kv::client;
using K = TkvBillFieldKind;
using C = TkvBillColumnKind;
using R = TkvBillRule;

namespace {

// The registration of a declaration comes from its row of the module's table.
void Register(TkvBillDeclaration& d, const char* caption) {
    for (const auto& row : kBillActionRows)
        if (QString::fromUtf8(row.Caption) == QString::fromUtf8(caption)) {
            d.Caption = QString::fromUtf8(row.Caption);
            d.Code = QString::fromUtf8(row.BillTypeCode);
            d.SecondCode = QString::fromUtf8(row.SecondBillTypeCode);
            d.ActionClass = row.ActionClass;
            d.FormClass = row.FormClass;
            d.ActionId = row.ActionId;
            d.ActionType = row.ActionType;
        }
}

// What sets one trade bill with goods apart from another in its texts.
struct TradeBillTexts {
    const char* caption;
    const char* paid;           // the paid-now field ("收款金额", "付款金额"); empty: the bill takes no money
    const char* hopeDate;       // the due date ("收款日期", "到货日期")
    const char* storehouse;     // "仓库", "入货仓库", "退货仓库"
    const char* price;          // the line price ("销售单价", "采购单价", "退货单价")
    const char* refBill;        // "调单"'s caption
    const char* emptyLines;     // LinesRequired's message
    const char* zeroPrice;      // the zero-price question
    const char* negativePrice;  // the negative-price message
    const char* flow;           // the logistics amount ("物流代收金额", "物流代付金额"); empty: no logistics
};

// The header of a trade bill with goods: partner, storehouse, money, people, logistics, discount and
// remarks; a bill that takes no money leaves out the deal and paid amounts.
std::vector<TkvBillHeaderField> TradeHeader(const TradeBillTexts& t) {
    const QString head = QStringLiteral("单据表头");
    std::vector<TkvBillHeaderField> h{
        {"CODE_", QStringLiteral("单据编号"), K::ReadOnlyText, {}},
        {"BILLDATE", QStringLiteral("单据日期"), K::Date, {}},
        {"HOPEDATE", QString::fromUtf8(t.hopeDate), K::Date, {}},
        {"CUSTOMCODE", QStringLiteral("自定义编号"), K::Text, {}},
        {"PARTNER_ID", QStringLiteral("往来单位"), K::Partner, head},
        {"DESTSTOREHOUSE_ID", QString::fromUtf8(t.storehouse), K::Storehouse, head},
    };
    if (*t.paid) {
        h.push_back({"TOTALMONEY", QStringLiteral("成交金额"), K::ReadOnlyMoney, head});
        h.push_back({"CURMONEY", QString::fromUtf8(t.paid), K::Payment, head});
    }
    h.push_back({"BILLMAKER_ID", QStringLiteral("制单人"), K::Employee, head});
    h.push_back({"OPERATOR_ID", QStringLiteral("经手人"), K::Employee, head});
    if (*t.flow) {
        h.push_back({"MATERIALFLOWCOMPANY_ID", QStringLiteral("物流公司"), K::MaterialFlowCompany, head});
        h.push_back({"MATERIALFLOWMONEY", QString::fromUtf8(t.flow), K::Money, head});
    }
    h.push_back({"DISCRATE", QStringLiteral("整单折扣(%)"), K::Rate, QStringLiteral("支付和折扣")});
    h.push_back({"GIVEUPMONEY", QStringLiteral("整单折让"), K::Money, QStringLiteral("支付和折扣")});
    h.push_back({"REMARK", QStringLiteral("备注"), K::Text, QStringLiteral("备注和说明")});
    h.push_back({"REMARK2", QStringLiteral("摘要"), K::Text, QStringLiteral("备注和说明")});
    return h;
}

// Which of the optional line columns a bill shows.
struct GoodsColumnSet {
    bool retail = true;     // 零售价, 零售金额
    bool costPrice = false; // 成本价
    bool batches = false;   // 批号, 生产日期, 保质期(天), 到期日期 (typed on lines coming in, picked from stock on lines going out)
    bool order = false;     // 已到货数量, 未到货数量
};

std::vector<TkvBillColumn> GoodsColumns(const QString& priceCaption, GoodsColumnSet set) {
    std::vector<TkvBillColumn> c{
        {"GOODSINPUT", QStringLiteral("商品编码"), C::GoodsCode, true, QStringLiteral("count")},
        {"BARCODE", QStringLiteral("条形码"), C::GoodsField},
        {"NAME", QStringLiteral("商品名称"), C::GoodsField},
        {"GOODS_ID", QStringLiteral("单位"), C::Unit},
        {"SPECIAL", QStringLiteral("规格"), C::GoodsField},
        // the goods' extended properties, under the names the clerk gave them (the form renames them)
        {"EXPPROPERTY1", QStringLiteral("扩展属性一"), C::GoodsField, false},
        {"EXPPROPERTY2", QStringLiteral("扩展属性二"), C::GoodsField, false},
        {"EXPPROPERTY3", QStringLiteral("扩展属性三"), C::GoodsField, false},
        {"EXPPROPERTY4", QStringLiteral("扩展属性四"), C::GoodsField, false},
        {"DESTSTOREHOUSE_ID", QStringLiteral("仓库"), C::Storehouse, false},
        {"AREA", QStringLiteral("产地"), C::ReadOnlyText},  // the goods' origin, as the goods have it
    };
    if (set.batches) {
        c.push_back({"BATCH_CODE", QStringLiteral("批号"), C::Text});
        c.push_back({"MADE_DATE", QStringLiteral("生产日期"), C::Date});
        c.push_back({"GUARANTEEDAYS", QStringLiteral("保质期(天)"), C::Number});
        c.push_back({"OVERDATE", QStringLiteral("到期日期"), C::Date});
    }
    if (set.costPrice) c.push_back({"COSTPRICE", QStringLiteral("成本价"), C::ReadOnlyNumber, false});
    c.push_back({"QTY", QStringLiteral("数量"), C::Number, true, QStringLiteral("sum")});
    if (set.order) {
        c.push_back({"QTY2", QStringLiteral("已到货数量"), C::ReadOnlyNumber, true, QStringLiteral("sum")});
        c.push_back({"QTY3", QStringLiteral("未到货数量"), C::ReadOnlyNumber, true, QStringLiteral("sum")});
    }
    // the quantity in the base goods' other units, and the count unit with its own quantity
    c.push_back({"MULTIUNITDESCRIPT", QStringLiteral("辅助单位"), C::ReadOnlyText});
    c.push_back({"MULTIUNITQTY", QStringLiteral("辅助单位数量"), C::ReadOnlyText});
    c.push_back({"HELPUNIT", QStringLiteral("计数单位"), C::GoodsField});
    c.push_back({"HELPQTY", QStringLiteral("计数数量"), C::Number, true, QStringLiteral("sum")});
    c.push_back({"PRICE", priceCaption, C::Number});
    c.push_back({"DISCRATE", QStringLiteral("折扣率(%)"), C::Number});
    c.push_back({"DISCPRICE", QStringLiteral("折后单价"), C::Number});
    c.push_back({"TAXRATE", QStringLiteral("税率(%)"), C::Number});
    c.push_back({"TAXPRICE", QStringLiteral("含税单价"), C::Number, false});
    c.push_back({"TAX", QStringLiteral("税额"), C::ReadOnlyNumber, true, QStringLiteral("sum")});
    c.push_back({"TOTALMONEY", QStringLiteral("小计"), C::Number, true, QStringLiteral("sum")});
    if (set.retail) {
        c.push_back({"PRICE2", QStringLiteral("零售价"), C::ReadOnlyNumber});
        c.push_back({"TOTALMONEY2", QStringLiteral("零售金额"), C::ReadOnlyNumber});
    }
    c.push_back({"REMARK", QStringLiteral("备 注"), C::Text});
    return c;
}

// A trade bill with goods: its registration, texts and header; the caller adds its options, rules
// and columns.
TkvBillDeclaration TradeBill(const TradeBillTexts& t) {
    TkvBillDeclaration d;
    Register(d, t.caption);
    d.PaidCaption = QString::fromUtf8(t.paid);
    d.HopeDateCaption = QString::fromUtf8(t.hopeDate);
    d.RefBillCaption = QString::fromUtf8(t.refBill);
    d.EmptyLinesMessage = QString::fromUtf8(t.emptyLines);
    d.ZeroPriceQuestion = QString::fromUtf8(t.zeroPrice);
    d.NegativePriceMessage = QString::fromUtf8(t.negativePrice);
    d.FlowCaption = QString::fromUtf8(t.flow);
    d.Header = TradeHeader(t);
    auto& o = d.Options;
    o.UseHopeDate = o.UseBillDiscount = o.RecalcOnDetailChange = true;
    o.NeedMultiInfo = true;
    // the line's pop-up menu: the goods', the partner's and the employee's reports, then the price histories
    d.LineReports = {QStringLiteral("商品销售情况"), QStringLiteral("经手人销售统计"), QStringLiteral("客户销售统计"), QStringLiteral("应收应付查询"),
                     QStringLiteral("库存分布"), QStringLiteral("历史销售价格"), QStringLiteral("历史采购价格")};
    return d;
}

// What a user without "查看成本" may not see of a purchase: its money in the header (the purchase bill
// adds its logistics amount) and the prices and amounts of its lines (an order's too).
const QStringList kPurchaseCostFields{"TOTALMONEY", "GIVEUPMONEY", "LEFTMONEY", "CURMONEY", "TOTALSUM", "TOTALQTY"};
const QStringList kPurchaseCostColumns{"PRICE", "DISCPRICE", "TAXPRICE", "TAX", "TOTALMONEY", "COSTPRICE"};

// The checks of a purchase and of its return.
const std::vector<TkvBillRule> kPurchaseRules{R::PartnerRequired,   R::StorehouseRequired, R::AllowanceNotEmpty, R::LinesRequired,
                                              R::LogisticsComplete, R::PaidNotAboveTotal,  R::SerialCount,       R::PurchaseLinePrices};

} // namespace

TkvBillDeclaration SaleBill() {
    auto d = TradeBill({"销售出库单", "收款金额", "收款日期", "仓库", "销售单价", "调用销售订单",
                        "此销售出库单没有录入商品信息，请先录入商品信息再保存！", "销售单价为空或等于0，是否继续？",
                        "销售单价输入不正确，价格不能小于 0 ！", "物流代收金额"});
    auto& o = d.Options;
    o.InOut = -1;
    o.UsePayment = o.CheckMinSaleDiscount = o.CheckMinSalePrice = o.FillRetailInfo = true;
    o.TradeOption = o.StockLinesOption = o.UseDefaultPartner = o.GetPromotionInfo = o.UseDefaultItems = true;
    o.SequenceMode = 2;
    o.RefBillTypes = {QStringLiteral("SaleOrder")};
    o.QuotationBillType = QStringLiteral("SalePrice");
    d.Rules = {R::PartnerRequired, R::StorehouseRequired, R::AllowanceNotEmpty, R::LinesRequired, R::LogisticsComplete,
               R::WholeBillDiscount, R::PaidNotAboveTotal, R::ManualBatchChosen, R::SerialCount, R::SaleLinePrices, R::MinSalePrice};
    d.Columns = GoodsColumns(QStringLiteral("销售单价"), {.batches = true});
    return d;
}

TkvBillDeclaration PurchaseBill() {
    auto d = TradeBill({"采购入库单", "付款金额", "付款日期", "仓库", "采购单价", "调用采购订单",
                        "此采购单没有录入采购信息，请先录入商品信息再保存！ ", "采购单价为空或等于0，是否继续？",
                        "采购单价输入不正确，价格不能小于 0 ！", "物流代付金额"});
    auto& o = d.Options;
    o.InOut = 1;
    o.UsePayment = o.FillRetailInfo = o.TradeOption = o.StockLinesOption = o.UseBatch = o.UseCostPrice = o.UseDefaultItems = true;
    o.SequenceMode = 1;
    o.RefBillTypes = {QStringLiteral("PurchaseOrder")};
    o.QuotationBillType = QStringLiteral("PurchasePrice");
    d.Rules = kPurchaseRules;
    d.Columns = GoodsColumns(QStringLiteral("采购单价"), {.costPrice = true, .batches = true});
    d.CostFields = kPurchaseCostFields + QStringList{"MATERIALFLOWMONEY"};
    d.CostColumns = kPurchaseCostColumns;
    return d;
}

TkvBillDeclaration PurchaseOrderBill() {
    auto d = TradeBill({"采购订单", "", "到货日期", "入货仓库", "采购单价", "", "此采购订单没有录入商品信息，请先录入商品信息再保存！ ",
                        "采购单价为空或等于0，是否继续？", "采购单价输入不正确，价格不能小于 0 ！", ""});
    auto& o = d.Options;
    o.InOut = 1;
    o.FillRetailInfo = o.OrderLines = true;
    o.QuotationBillType = QStringLiteral("PurchasePrice");
    d.Rules = {R::PartnerRequired, R::AllowanceNotEmpty, R::LinesRequired, R::PurchaseLinePrices};
    d.Columns = GoodsColumns(QStringLiteral("采购单价"), {.order = true});
    d.CostColumns = kPurchaseCostColumns;
    return d;
}

TkvBillDeclaration PurchaseReturnBill() {
    auto d = TradeBill({"采购退货单", "收款金额", "收款日期", "退货仓库", "退货单价", "调用采购单",
                        "此采购单退货没有录入退货信息，请先录入商品信息再保存！ ", "退货单价为空或等于0，是否继续？",
                        "退货单价输入不正确，价格不能小于 0 ！", "物流代收金额"});
    auto& o = d.Options;
    o.InOut = -1;
    o.UsePayment = o.TradeOption = o.StockLinesOption = o.ReturnBill = true;
    o.SequenceMode = 2;
    o.RefBillTypes = {QStringLiteral("Purchase")};
    d.Rules = kPurchaseRules;
    d.Columns = GoodsColumns(QStringLiteral("退货单价"), {.retail = false, .batches = true});
    d.CostFields = kPurchaseCostFields;
    d.CostColumns = kPurchaseCostColumns;
    return d;
}

const std::vector<TkvBillDeclaration>& BillDeclarations() {
    static const std::vector<TkvBillDeclaration> all{SaleBill(), PurchaseBill(), PurchaseOrderBill(), PurchaseReturnBill()};
    return all;
}

const char* LookupTableOf(TkvBillFieldKind kind) {
    switch (kind) {
    case K::Partner: return "PARTNER";
    case K::Storehouse: return "STOREHOUSE";
    case K::Employee: return "EMPLOYEES";
    case K::MaterialFlowCompany: return "MATERIALFLOWCOMPANY";
    default: return nullptr;
    }
}

const TkvBillDeclaration* FindBillDeclaration(const QString& caption) {
    for (const auto& d : BillDeclarations())
        if (d.Caption == caption) return &d;
    return nullptr;
}

} // namespace kv::billactions
