// A goods' base information as the services hand it out, read from one row of a dataset.
#pragma once

#include <array>
#include <string_view>

#include "kvLibrary.hpp"
#include "zembra/data/dataset.hpp"

namespace kv::app {

// Where a row keeps what the goods table and the bill goods procedure (P_BILL_GOODSINFO) spell
// differently; the other columns (BARCODE, BASEGOODSID, SPECIAL, SEQUENCEMANAGE, HELPUNIT, HELPRATE,
// COSTECC, REMARK, AREA, GOODSCLASS_ID) have one name in both.
struct GoodsBaseInfoColumns {
    std::string_view id, code, name, unit, minPrice, createTime, modifyTime;
    std::array<std::string_view, 4> properties;  // ExpProperty1..4
};

// A row of GOODS (its minimum sale price as PRICE).
inline constexpr GoodsBaseInfoColumns kGoodsTableColumns{
    .id = "ID_", .code = "CODE_", .name = "NAME_", .unit = "UNIT", .minPrice = "PRICE",
    .createTime = "CD_", .modifyTime = "MD_", .properties = {"P6", "P7", "P8", "P9"}};
// A row of P_BILL_GOODSINFO.
inline constexpr GoodsBaseInfoColumns kBillGoodsInfoColumns{
    .id = "GOODSID", .code = "CODE", .name = "NAME", .unit = "UNITNAME", .minPrice = "MINPRICE",
    .createTime = "CREATETIME", .modifyTime = "MODIFYTIME",
    .properties = {"EXPPROPERTY1", "EXPPROPERTY2", "EXPPROPERTY3", "EXPPROPERTY4"}};

// The current row of d; a column the dataset does not carry, or a null, leaves its field empty.
::kvLibrary::GoodsBaseInfo ReadGoodsBaseInfo(const zembra::data::Dataset& d, const GoodsBaseInfoColumns& columns);

} // namespace kv::app
