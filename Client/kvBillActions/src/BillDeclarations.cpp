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

// The header of a trade bill with goods: partner, storehouse, money, people, discount and remarks.
std::vector<TkvBillHeaderField> TradeHeader(const QString& paidCaption, const QString& hopeCaption, const QString& storehouseCaption) {
    return {
        {"CODE_", QStringLiteral("单据编号"), K::ReadOnlyText, {}},
        {"BILLDATE", QStringLiteral("单据日期"), K::Date, {}},
        {"HOPEDATE", hopeCaption, K::Date, {}},
        {"CUSTOMCODE", QStringLiteral("自定义编号"), K::Text, {}},
        {"PARTNER_ID", QStringLiteral("往来单位"), K::Partner, QStringLiteral("单据表头")},
        {"DESTSTOREHOUSE_ID", storehouseCaption, K::Storehouse, QStringLiteral("单据表头")},
        {"TOTALMONEY", QStringLiteral("成交金额"), K::ReadOnlyMoney, QStringLiteral("单据表头")},
        {"CURMONEY", paidCaption, K::Payment, QStringLiteral("单据表头")},
        {"BILLMAKER_ID", QStringLiteral("制单人"), K::Employee, QStringLiteral("单据表头")},
        {"OPERATOR_ID", QStringLiteral("经手人"), K::Employee, QStringLiteral("单据表头")},
        {"DISCRATE", QStringLiteral("整单折扣(%)"), K::Rate, QStringLiteral("支付和折扣")},
        {"GIVEUPMONEY", QStringLiteral("整单折让"), K::Money, QStringLiteral("支付和折扣")},
        {"REMARK", QStringLiteral("备注"), K::Text, QStringLiteral("备注和说明")},
        {"REMARK2", QStringLiteral("摘要"), K::Text, QStringLiteral("备注和说明")},
    };
}

std::vector<TkvBillColumn> GoodsColumns(const QString& priceCaption, bool retail, bool costPrice, bool batches) {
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
    };
    if (batches) {
        c.push_back({"BATCH_CODE", QStringLiteral("批号"), C::Text});
        c.push_back({"MADE_DATE", QStringLiteral("生产日期"), C::Date});
    }
    if (costPrice) c.push_back({"COSTPRICE", QStringLiteral("成本价"), C::ReadOnlyNumber, false});
    c.push_back({"QTY", QStringLiteral("数量"), C::Number, true, QStringLiteral("sum")});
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
    if (retail) {
        c.push_back({"PRICE2", QStringLiteral("零售价"), C::ReadOnlyNumber});
        c.push_back({"TOTALMONEY2", QStringLiteral("零售金额"), C::ReadOnlyNumber});
    }
    c.push_back({"REMARK", QStringLiteral("备 注"), C::Text});
    return c;
}

} // namespace

TkvBillDeclaration SaleBill() {
    TkvBillDeclaration d;
    Register(d, "销售出库单");
    auto& o = d.Options;
    o.InOut = -1;
    o.UseHopeDate = o.UsePayment = o.UseBillDiscount = o.CheckMinSaleDiscount = o.RecalcOnDetailChange = true;
    o.CheckMinSalePrice = o.FillRetailInfo = o.TradeOption = o.StockLinesOption = true;
    o.UseDefaultPartner = true;
    o.GetPromotionInfo = true;
    o.NeedMultiInfo = true;
    o.SequenceMode = 2;
    o.RefBillTypes = {QStringLiteral("SaleOrder")};
    o.QuotationBillType = QStringLiteral("SalePrice");
    d.Rules = {R::PartnerRequired, R::StorehouseRequired, R::AllowanceNotEmpty, R::LinesRequired, R::WholeBillDiscount,
               R::PaidNotAboveTotal, R::ManualBatchChosen, R::SerialCount, R::SaleLinePrices, R::MinSalePrice};
    d.PaidCaption = QStringLiteral("收款金额");
    d.HopeDateCaption = QStringLiteral("收款日期");
    d.RefBillCaption = QStringLiteral("调用销售订单");
    d.EmptyLinesMessage = QStringLiteral("此销售出库单没有录入商品信息，请先录入商品信息再保存！");
    d.ZeroPriceQuestion = QStringLiteral("销售单价为空或等于0，是否继续？");
    d.NegativePriceMessage = QStringLiteral("销售单价输入不正确，价格不能小于 0 ！");
    d.Header = TradeHeader(d.PaidCaption, d.HopeDateCaption, QStringLiteral("仓库"));
    d.Columns = GoodsColumns(QStringLiteral("销售单价"), true, false, false);
    d.LineReports = {QStringLiteral("商品销售情况"), QStringLiteral("客户销售统计"), QStringLiteral("库存分布")};
    return d;
}

TkvBillDeclaration PurchaseBill() {
    TkvBillDeclaration d;
    Register(d, "采购入库单");
    auto& o = d.Options;
    o.InOut = 1;
    o.UseHopeDate = o.UsePayment = o.UseBillDiscount = o.RecalcOnDetailChange = o.FillRetailInfo = true;
    o.TradeOption = o.StockLinesOption = o.UseBatch = o.UseCostPrice = true;
    o.CheckMinSaleDiscount = false;
    o.GetPromotionInfo = false;
    o.NeedMultiInfo = true;
    o.SequenceMode = 1;
    o.RefBillTypes = {QStringLiteral("PurchaseOrder")};
    o.QuotationBillType = QStringLiteral("PurchasePrice");
    d.Rules = {R::PartnerRequired, R::StorehouseRequired, R::AllowanceNotEmpty, R::LinesRequired, R::PaidNotAboveTotal,
               R::SerialCount, R::PurchaseLinePrices};
    d.PaidCaption = QStringLiteral("付款金额");
    d.HopeDateCaption = QStringLiteral("付款日期");
    d.RefBillCaption = QStringLiteral("调用采购订单");
    d.EmptyLinesMessage = QStringLiteral("此采购单没有录入采购信息，请先录入商品信息再保存！ ");
    d.ZeroPriceQuestion = QStringLiteral("采购单价为空或等于0，是否继续？");
    d.NegativePriceMessage = QStringLiteral("采购单价输入不正确，价格不能小于 0 ！");
    d.Header = TradeHeader(d.PaidCaption, d.HopeDateCaption, QStringLiteral("仓库"));
    d.Columns = GoodsColumns(QStringLiteral("采购单价"), true, true, true);
    d.LineReports = {QStringLiteral("库存分布")};
    return d;
}

const std::vector<TkvBillDeclaration>& BillDeclarations() {
    static const std::vector<TkvBillDeclaration> all{SaleBill(), PurchaseBill()};
    return all;
}

const char* LookupTableOf(TkvBillFieldKind kind) {
    switch (kind) {
    case K::Partner: return "PARTNER";
    case K::Storehouse: return "STOREHOUSE";
    case K::Employee: return "EMPLOYEES";
    default: return nullptr;
    }
}

const TkvBillDeclaration* FindBillDeclaration(const QString& caption) {
    for (const auto& d : BillDeclarations())
        if (d.Caption == caption) return &d;
    return nullptr;
}

} // namespace kv::billactions
