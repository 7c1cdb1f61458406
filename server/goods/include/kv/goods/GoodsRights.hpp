// The rights the goods service asks before it writes: one row per kind of write, the screens whose
// rights govern it (a right on any one of them is enough) and the permit type. The administrator
// (user 0) holds every right.
#pragma once

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/transaction.hpp"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace kv::goods {

struct ScreenAction {
    std::uint64_t id;
    std::string_view caption;
};

inline constexpr ScreenAction kGoodsScreen{0x2E58BAA801049F8CULL, "商品信息"};
inline constexpr ScreenAction kDressGoodsScreen{0x288AB1C001225078ULL, "服装商品信息"};
inline constexpr ScreenAction kPriceManagerScreen{0x5C66486B01135078ULL, "物价管理"};
inline constexpr ScreenAction kPriceListsScreen{0x567DB1D101135078ULL, "售价/折扣自定义"};

struct GoodsRight {
    std::string_view name;               // the right's name in the refusal
    std::vector<ScreenAction> screens;   // a permit on any one of them grants the right
    int permit;                          // the permit type (bit of PERMITFLAGS); 0 is opening the screen
};

// New and changed goods, deletions, the photo and the class change ask the goods screens;
// adjusted prices the price manager; the price and discount lists their own screen.
inline const GoodsRight kNewGoods{"新建", {kGoodsScreen, kDressGoodsScreen}, 1};
inline const GoodsRight kModifyGoods{"修改", {kGoodsScreen, kDressGoodsScreen}, 2};
inline const GoodsRight kDeleteGoods{"删除", {kGoodsScreen, kDressGoodsScreen}, 3};
inline const GoodsRight kAdjustPrices{"使用", {kPriceManagerScreen}, 0};
inline const GoodsRight kEditPriceLists{"使用", {kPriceListsScreen}, 0};

// Throws "您没有<screen>的<right>权限！" unless the user holds the right.
void CheckGoodsRight(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId,
                     const GoodsRight& right);

// The price lists the user may use (PRICEPERMIT); every list for the administrator (empty answer
// with all = true).
struct PriceListsOfUser {
    bool all = false;
    std::vector<std::int64_t> ids;
    bool Allows(std::int64_t priceId) const;
};
PriceListsOfUser PriceListsOf(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId);

} // namespace kv::goods
