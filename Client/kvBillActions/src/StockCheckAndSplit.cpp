#include "BillDeclarations.hpp"
#include "BillShapes.hpp"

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
    d.Header = BillIdentityFields("截止日期");
    Append(d.Header, {{{.Field = "DESTSTOREHOUSE_ID", .Caption = "盘点仓库", .Kind = K::Storehouse, .Group = kHeadGroup},
                       {.Field = "TOTALMONEY", .Caption = "盈亏金额", .Kind = K::ReadOnlyMoney, .Group = kHeadGroup}},
                      PeopleFields(),
                      RemarkFields()});
    // what was counted against the book stock at the cut-off date, in the line's unit and in the count unit
    d.Columns = GoodsIdentityColumns();
    Append(d.Columns, {{
        {.Field = "DESTSTOREHOUSE_ID", .Caption = "仓库", .Kind = C::Storehouse},
        {.Field = "QTY", .Caption = "盘点数量", .Kind = C::Number, .Footer = F::Sum},
        {.Field = "QTY2", .Caption = "库存数量", .Kind = C::ReadOnlyNumber, .Footer = F::Sum},
        {.Field = "QTY3", .Caption = "盈亏数量", .Kind = C::ReadOnlyNumber, .Footer = F::Sum},
        {.Field = "COSTPRICE", .Caption = "成本价", .Kind = C::ReadOnlyNumber},
        {.Field = "TOTALMONEY", .Caption = "盈亏金额", .Kind = C::ReadOnlyNumber, .Footer = F::Sum},
    }, MultiUnitColumns(), {
        {.Field = "HELPUNIT", .Caption = "计数单位", .Kind = C::GoodsField},
        {.Field = "HELPQTY", .Caption = "计数数量", .Kind = C::Number, .Footer = F::Sum},
        {.Field = "HELPQTY2", .Caption = "辅助库存数量", .Kind = C::ReadOnlyNumber, .Visible = false, .Footer = F::Sum},
        {.Field = "HELPQTY3", .Caption = "辅助盈亏数量", .Kind = C::ReadOnlyNumber, .Visible = false, .Footer = F::Sum},
        AreaColumn(),
        RemarkColumn(),
    }});
    auto& o = d.Options;
    o.InOut = 0;
    o.UseHopeDate = o.StockLinesOption = o.NeedMultiInfo = o.CountedLines = true;
    o.SequenceMode = 4;  // a serial-number goods is counted by the numbers found
    o.RecalcOnDetailChange = false;  // a count has no price chain: its amount is the difference at cost
    o.GetTrackInfo = o.GetOtherPriceInfo = o.GetPromotionInfo = false;
    d.Rules = {R::StorehouseRequired, R::LinesRequired, R::CutOffDate, R::SerialCount};
    d.CostFields = {QStringLiteral("TOTALMONEY")};
    d.CostColumns = {QStringLiteral("COSTPRICE"), QStringLiteral("TOTALMONEY")};
    return d;
}

TkvBillDeclaration SplitBill() {
    TkvBillDeclaration d = DeclarationOf("拆装单");
    d.FormCaption = QStringLiteral("商品拆分单");
    d.StorehouseFirstMessage = QStringLiteral("请先选择“拆装前仓库”！");  // the consumed goods' cost comes from it
    d.EmptyLinesMessage = QStringLiteral("“拆装前”明细不能为空！");
    d.DeleteLineQuestion = QStringLiteral("是否确定删除当前明细信息?");
    d.Header = BillIdentityFields();
    Append(d.Header, {{{.Field = "SRCSTOREHOUSE_ID", .Caption = "拆装前仓库", .Kind = K::Storehouse, .Group = kHeadGroup},
                       {.Field = "DESTSTOREHOUSE_ID", .Caption = "拆装后仓库", .Kind = K::Storehouse, .Group = kHeadGroup},
                       {.Field = "TOTALMONEY", .Caption = "金额", .Kind = K::ReadOnlyMoney, .Group = kHeadGroup}},
                      PeopleFields(),
                      RemarkFields()});
    // the consumed side as the form's grid shows it; the produced side's grid takes its own
    // storehouse and shows the price instead of the cost
    d.Columns = GoodsIdentityColumns();
    d.Columns.push_back({.Field = "SRCSTOREHOUSE_ID", .Caption = "仓库", .Kind = C::Storehouse});
    Append(d.Columns, {{
        {.Field = "COSTPRICE", .Caption = "成本价", .Kind = C::ReadOnlyNumber},
        {.Field = "PRICE", .Caption = "单价", .Kind = C::Number, .Visible = false},
        {.Field = "QTY", .Caption = "数量", .Kind = C::Number, .Footer = F::Sum},
        {.Field = "TOTALMONEY", .Caption = "小计", .Kind = C::ReadOnlyNumber},
    }, GoodsDetailColumns(true), {
        {.Field = "HELPUNIT", .Caption = "辅助单位", .Kind = C::GoodsField, .Visible = false},
        {.Field = "HELPQTY", .Caption = "辅助数量", .Kind = C::Number, .Visible = false},
        RemarkColumn(),
    }});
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
