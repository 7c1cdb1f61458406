#include "BillDeclarations.hpp"

// The stock bills that count and rebuild goods: the stock take, which books the difference between
// the counted and the book stock of a storehouse at a cut-off date, and the split, which takes goods
// apart or puts them together.

namespace kv::billactions {

using namespace kv::client;
using K = TkvBillFieldKind;
using C = TkvBillColumnKind;
using F = TkvBillFooter;
using R = TkvBillRule;

TkvBillDeclaration StockCheckBill() {
    TkvBillDeclaration d = DeclarationOf("盘点单");
    d.HopeDateCaption = QStringLiteral("截止日期");
    d.EmptyLinesMessage = QStringLiteral("此盘点单没有录入商品信息，请先录入商品信息再保存！");
    const QString head = QStringLiteral("单据表头");
    const QString remarks = QStringLiteral("备注和说明");
    d.Header = {
        {.Field = "CODE_", .Caption = "单据编号", .Kind = K::ReadOnlyText},
        {.Field = "BILLDATE", .Caption = "单据日期", .Kind = K::Date},
        {.Field = "HOPEDATE", .Caption = "截止日期", .Kind = K::Date},
        {.Field = "CUSTOMCODE", .Caption = "自定义编号", .Kind = K::Text},
        {.Field = "DESTSTOREHOUSE_ID", .Caption = "盘点仓库", .Kind = K::Storehouse, .Group = head},
        {.Field = "TOTALMONEY", .Caption = "盈亏金额", .Kind = K::ReadOnlyMoney, .Group = head},
        {.Field = "BILLMAKER_ID", .Caption = "制单人", .Kind = K::Employee, .Group = head},
        {.Field = "OPERATOR_ID", .Caption = "经手人", .Kind = K::Employee, .Group = head},
        {.Field = "REMARK", .Caption = "备注", .Kind = K::Text, .Group = remarks},
        {.Field = "REMARK2", .Caption = "摘要", .Kind = K::Text, .Group = remarks},
    };
    // what was counted against the book stock at the cut-off date, in the line's unit and in the count unit
    d.Columns = {
        {.Field = "GOODSINPUT", .Caption = "商品编码", .Kind = C::GoodsCode, .Footer = F::Count},
        {.Field = "BARCODE", .Caption = "条形码", .Kind = C::GoodsField},
        {.Field = "NAME", .Caption = "商品名称", .Kind = C::GoodsField},
        {.Field = "GOODS_ID", .Caption = "单位", .Kind = C::Unit},
        {.Field = "SPECIAL", .Caption = "规格", .Kind = C::GoodsField},
        {.Field = "EXPPROPERTY1", .Caption = "扩展属性一", .Kind = C::GoodsField, .Visible = false},
        {.Field = "EXPPROPERTY2", .Caption = "扩展属性二", .Kind = C::GoodsField, .Visible = false},
        {.Field = "EXPPROPERTY3", .Caption = "扩展属性三", .Kind = C::GoodsField, .Visible = false},
        {.Field = "EXPPROPERTY4", .Caption = "扩展属性四", .Kind = C::GoodsField, .Visible = false},
        {.Field = "DESTSTOREHOUSE_ID", .Caption = "仓库", .Kind = C::Storehouse},
        {.Field = "QTY", .Caption = "盘点数量", .Kind = C::Number, .Footer = F::Sum},
        {.Field = "QTY2", .Caption = "库存数量", .Kind = C::ReadOnlyNumber, .Footer = F::Sum},
        {.Field = "QTY3", .Caption = "盈亏数量", .Kind = C::ReadOnlyNumber, .Footer = F::Sum},
        {.Field = "COSTPRICE", .Caption = "成本价", .Kind = C::ReadOnlyNumber},
        {.Field = "TOTALMONEY", .Caption = "盈亏金额", .Kind = C::ReadOnlyNumber, .Footer = F::Sum},
        {.Field = "MULTIUNITDESCRIPT", .Caption = "辅助单位", .Kind = C::ReadOnlyText},
        {.Field = "MULTIUNITQTY", .Caption = "辅助单位数量", .Kind = C::ReadOnlyText},
        {.Field = "HELPUNIT", .Caption = "计数单位", .Kind = C::GoodsField},
        {.Field = "HELPQTY", .Caption = "计数数量", .Kind = C::Number, .Footer = F::Sum},
        {.Field = "HELPQTY2", .Caption = "辅助库存数量", .Kind = C::ReadOnlyNumber, .Visible = false, .Footer = F::Sum},
        {.Field = "HELPQTY3", .Caption = "辅助盈亏数量", .Kind = C::ReadOnlyNumber, .Visible = false, .Footer = F::Sum},
        {.Field = "AREA", .Caption = "产地", .Kind = C::ReadOnlyText},
        {.Field = "REMARK", .Caption = "备 注", .Kind = C::Text},
    };
    auto& o = d.Options;
    o.InOut = 0;
    o.UseHopeDate = o.StockLinesOption = o.NeedMultiInfo = o.CountedLines = true;
    o.RecalcOnDetailChange = false;  // a count has no price chain: its amount is the difference at cost
    o.GetTrackInfo = o.GetOtherPriceInfo = o.GetPromotionInfo = false;
    d.Rules = {R::StorehouseRequired, R::LinesRequired, R::CutOffDate};
    d.CostFields = {QStringLiteral("TOTALMONEY")};
    d.CostColumns = {QStringLiteral("COSTPRICE"), QStringLiteral("TOTALMONEY")};
    return d;
}

TkvBillDeclaration SplitBill() {
    TkvBillDeclaration d = DeclarationOf("拆装单");
    d.EmptyLinesMessage = QStringLiteral("“拆装前”明细不能为空！");
    const QString head = QStringLiteral("单据表头");
    const QString remarks = QStringLiteral("备注和说明");
    d.Header = {
        {.Field = "CODE_", .Caption = "单据编号", .Kind = K::ReadOnlyText},
        {.Field = "BILLDATE", .Caption = "单据日期", .Kind = K::Date},
        {.Field = "CUSTOMCODE", .Caption = "自定义编号", .Kind = K::Text},
        {.Field = "SRCSTOREHOUSE_ID", .Caption = "拆装前仓库", .Kind = K::Storehouse, .Group = head},
        {.Field = "DESTSTOREHOUSE_ID", .Caption = "拆装后仓库", .Kind = K::Storehouse, .Group = head},
        {.Field = "TOTALMONEY", .Caption = "金额", .Kind = K::ReadOnlyMoney, .Group = head},
        {.Field = "BILLMAKER_ID", .Caption = "制单人", .Kind = K::Employee, .Group = head},
        {.Field = "OPERATOR_ID", .Caption = "经手人", .Kind = K::Employee, .Group = head},
        {.Field = "REMARK", .Caption = "备注", .Kind = K::Text, .Group = remarks},
        {.Field = "REMARK2", .Caption = "摘要", .Kind = K::Text, .Group = remarks},
    };
    // the consumed side as the form's grid shows it; the produced side's grid takes its own
    // storehouse and shows the price instead of the cost
    d.Columns = {
        {.Field = "GOODSINPUT", .Caption = "商品编码", .Kind = C::GoodsCode, .Footer = F::Count},
        {.Field = "BARCODE", .Caption = "条形码", .Kind = C::GoodsField},
        {.Field = "NAME", .Caption = "商品名称", .Kind = C::GoodsField},
        {.Field = "GOODS_ID", .Caption = "单位", .Kind = C::Unit},
        {.Field = "SPECIAL", .Caption = "规格", .Kind = C::GoodsField},
        {.Field = "EXPPROPERTY1", .Caption = "扩展属性一", .Kind = C::GoodsField, .Visible = false},
        {.Field = "EXPPROPERTY2", .Caption = "扩展属性二", .Kind = C::GoodsField, .Visible = false},
        {.Field = "EXPPROPERTY3", .Caption = "扩展属性三", .Kind = C::GoodsField, .Visible = false},
        {.Field = "EXPPROPERTY4", .Caption = "扩展属性四", .Kind = C::GoodsField, .Visible = false},
        {.Field = "SRCSTOREHOUSE_ID", .Caption = "仓库", .Kind = C::Storehouse},
        {.Field = "AREA", .Caption = "产地", .Kind = C::ReadOnlyText},
        {.Field = "BATCH_CODE", .Caption = "批号", .Kind = C::Text},
        {.Field = "MADE_DATE", .Caption = "生产日期", .Kind = C::Date},
        {.Field = "GUARANTEEDAYS", .Caption = "保质期(天)", .Kind = C::Number},
        {.Field = "OVERDATE", .Caption = "到期日期", .Kind = C::Date},
        {.Field = "COSTPRICE", .Caption = "成本价", .Kind = C::ReadOnlyNumber},
        {.Field = "PRICE", .Caption = "单价", .Kind = C::Number, .Visible = false},
        {.Field = "QTY", .Caption = "数量", .Kind = C::Number, .Footer = F::Sum},
        {.Field = "TOTALMONEY", .Caption = "小计", .Kind = C::ReadOnlyNumber},
        {.Field = "MULTIUNITDESCRIPT", .Caption = "辅助单位", .Kind = C::ReadOnlyText},
        {.Field = "MULTIUNITQTY", .Caption = "辅助单位数量", .Kind = C::ReadOnlyText},
        {.Field = "HELPUNIT", .Caption = "辅助单位", .Kind = C::GoodsField, .Visible = false},
        {.Field = "HELPQTY", .Caption = "辅助数量", .Kind = C::Number, .Visible = false},
        {.Field = "REMARK", .Caption = "备 注", .Kind = C::Text},
    };
    auto& o = d.Options;
    o.InOut = 0;
    o.SplitLines = o.NeedMultiInfo = o.UseBatch = true;
    o.RecalcOnDetailChange = false;  // a line's amount is its quantity at its price or cost
    o.GetTrackInfo = o.GetOtherPriceInfo = o.GetPromotionInfo = false;
    d.Rules = {R::SplitSides};
    d.CostColumns = {QStringLiteral("COSTPRICE"), QStringLiteral("PRICE"), QStringLiteral("TOTALMONEY")};
    d.CostFields = {QStringLiteral("TOTALMONEY")};
    return d;
}

} // namespace kv::billactions
