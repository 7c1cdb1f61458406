// The captions of the fields many screens show, each written once: a column, a condition or a bill
// field declared without a caption takes the caption of its field (or its control) from this table.
// A declaration writes a caption of its own only where it differs ("商品条码" is "条形码" in a bill).
// Names match without regard to case, as the database's do; a name not in the table has no caption.
#pragma once

#include <string_view>

namespace kv::client {

struct TkvFieldCaption {
    const char* caption;
    std::string_view names[8];  // the field names (and lookup controls) shown under it
};

inline constexpr TkvFieldCaption kFieldCaptions[] = {
    {"单据编号", {"BILLCODE", "ABILLCODE"}},
    {"单据日期", {"BILLDATE", "ABILLDATE"}},
    {"单据类型", {"BILLTYPENAME"}},
    {"自定义编号", {"CUSTOMCODE"}},
    {"经手人", {"OPERATORNAME", "AOPERATORNAME", "OPERATOR_ID", "edEmployee", "edEmployeeId", "edOperator", "POperator"}},
    {"往来单位", {"PARTNERNAME", "PARTNER_ID", "edPartner"}},
    {"编码", {"CODE_"}},
    {"商品编码", {"GOODSCODE", "AGOODSCODE"}},
    {"商品名称", {"GOODSNAME", "AGOODSNAME"}},
    {"商品条码", {"BARCODE", "ABARCODE"}},
    {"规格", {"SPECIAL", "SPECAIL", "GOODSSPECIAL", "AGOODSSPECIAL"}},
    {"单位", {"UNIT", "GOODSUNIT", "AGOODSUNIT", "AGOODS_UNIT"}},
    {"产地", {"AREA"}},
    {"扩展属性一", {"P6", "EXPPROPERTY1"}},
    {"扩展属性二", {"P7", "EXPPROPERTY2"}},
    {"扩展属性三", {"P8", "EXPPROPERTY3"}},
    {"扩展属性四", {"P9", "EXPPROPERTY4"}},
    {"备注", {"REMARK"}},
};

constexpr bool SameFieldName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// The caption of `field`, nullptr when the table has none.
constexpr const char* CaptionOf(std::string_view field) {
    if (field.empty()) return nullptr;
    for (const auto& entry : kFieldCaptions)
        for (std::string_view name : entry.names)
            if (!name.empty() && SameFieldName(name, field)) return entry.caption;
    return nullptr;
}

} // namespace kv::client
