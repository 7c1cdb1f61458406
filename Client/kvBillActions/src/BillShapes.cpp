/*
 * Builds the header fields and line columns that the goods bills have in common, as lists a
 * declaration joins with Append. Each call returns a fresh value and keeps no state, so a caller
 * may change or extend what it gets without touching another bill. The order inside a list is the
 * order the pieces take in the bill, so moving an entry here moves it for every bill that uses the
 * piece. GoodsDetailColumns is itself put together from the smaller column pieces.
 */
#include "BillShapes.hpp"

namespace kv::billactions {

using namespace kv::client;
using K = TkvBillFieldKind;
using C = TkvBillColumnKind;
using F = TkvBillFooter;

TkvBillHeaderField BillCodeField() { return {.Field = "CODE_", .Caption = QString::fromUtf8(CaptionOf("BILLCODE")), .Kind = K::ReadOnlyText}; }

// secondDate must not be null, since its first character is read; an empty string leaves HOPEDATE
// out. With "收款日期" the fields are CODE_, BILLDATE, HOPEDATE and CUSTOMCODE; without it the list
// has three.
std::vector<TkvBillHeaderField> BillIdentityFields(const char* secondDate) {
    std::vector<TkvBillHeaderField> h{
        BillCodeField(),
        {.Field = "BILLDATE", .Kind = K::Date},
    };
    if (*secondDate) h.push_back({.Field = "HOPEDATE", .Caption = secondDate, .Kind = K::Date});
    h.push_back({.Field = "CUSTOMCODE", .Kind = K::Text});
    return h;
}

std::vector<TkvBillHeaderField> PeopleFields() {
    return {
        {.Field = "BILLMAKER_ID", .Caption = "制单人", .Kind = K::Employee, .Group = kHeadGroup},
        {.Field = "OPERATOR_ID", .Kind = K::Employee, .Group = kHeadGroup},
    };
}

std::vector<TkvBillHeaderField> RemarkFields() {
    return {
        {.Field = "REMARK", .Kind = K::Text, .Group = kRemarksGroup},
        {.Field = "REMARK2", .Caption = "摘要", .Kind = K::Text, .Group = kRemarksGroup},
    };
}

std::vector<TkvBillColumn> GoodsIdentityColumns() {
    return {
        {.Field = "GOODSINPUT", .Caption = "商品编码", .Kind = C::GoodsCode, .Footer = F::Count},
        {.Field = "BARCODE", .Caption = "条形码", .Kind = C::GoodsField, .Width = 13},
        {.Field = "NAME", .Caption = "商品名称", .Kind = C::GoodsField, .Width = 14},
        {.Field = "GOODS_ID", .Caption = "单位", .Kind = C::Unit},
        {.Field = "SPECIAL", .Kind = C::GoodsField, .Width = 6},
        {.Field = "EXPPROPERTY1", .Kind = C::GoodsField, .Visible = false},
        {.Field = "EXPPROPERTY2", .Kind = C::GoodsField, .Visible = false},
        {.Field = "EXPPROPERTY3", .Kind = C::GoodsField, .Visible = false},
        {.Field = "EXPPROPERTY4", .Kind = C::GoodsField, .Visible = false},
    };
}

std::vector<TkvBillColumn> BatchColumns() {
    return {
        {.Field = "BATCH_CODE", .Caption = "批号", .Kind = C::Text},
        {.Field = "MADE_DATE", .Caption = "生产日期", .Kind = C::Date},
        {.Field = "GUARANTEEDAYS", .Caption = "保质期(天)", .Kind = C::Number},
        {.Field = "OVERDATE", .Caption = "到期日期", .Kind = C::Date},
    };
}

std::vector<TkvBillColumn> MultiUnitColumns() {
    return {
        {.Field = "MULTIUNITDESCRIPT", .Caption = "辅助单位", .Kind = C::ReadOnlyText},
        {.Field = "MULTIUNITQTY", .Caption = "辅助单位数量", .Kind = C::ReadOnlyText},
    };
}

// With batches the result is AREA, four batch columns and two unit columns, seven in all; without
// them it is three.
std::vector<TkvBillColumn> GoodsDetailColumns(bool batches) {
    std::vector<TkvBillColumn> c{AreaColumn()};
    if (batches) Append(c, {BatchColumns()});
    Append(c, {MultiUnitColumns()});
    return c;
}

TkvBillColumn AreaColumn() { return {.Field = "AREA", .Kind = C::ReadOnlyText}; }

TkvBillColumn RemarkColumn() { return {.Field = "REMARK", .Caption = "备 注", .Kind = C::Text}; }

} // namespace kv::billactions
