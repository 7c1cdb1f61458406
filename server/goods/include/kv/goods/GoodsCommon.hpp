// What the goods and lookup services share.
#pragma once

#include "kv/server/SessionObjectList.hpp"

#include <cstdint>

namespace kv::goods {

// The shop every screen works in when the session names none.
inline constexpr std::int64_t kDefaultShop = 2;

// The caller's shop: the session's, else the default shop.
inline std::int64_t ShopOf(const kv::server::TkvSessionObject& session) {
    const std::int64_t shop = session.GetShopId();
    return shop > 0 ? shop : kDefaultShop;
}

} // namespace kv::goods
