// The shop the logged-in clerk works in: the framework's user info, set at login (the user's
// department's shop, else the account set's first). Everything the client means by "this clerk's
// shop" reads it here, and a report's parameter names it "@shop".
#pragma once

#include "kv/client/ClientConfig.hpp"
#include "kv/client/Framework.hpp"

#include <cstdint>
#include <stdexcept>

namespace kv::baseforms {

// Throws when no one is logged in: without a session there is no shop to act for.
inline std::int64_t SessionShop() {
    if (!kv::client::TkvFramework::Initialized() || kv::client::ClientConfig().ShopId <= 0)
        throw std::runtime_error("没有登录的用户，不知道当前门店");
    return kv::client::ClientConfig().ShopId;
}

} // namespace kv::baseforms
