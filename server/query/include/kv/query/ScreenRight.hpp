// The right to open a screen, as the client checks it before it shows the screen.
#pragma once

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/transaction.hpp"

#include <cstdint>
#include <initializer_list>

namespace kv::query {

// Whether the user holds the right to open one of the screens (their PERMIT row, permit type 0); the
// administrator (user 0) always does.
bool MayOpenScreen(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId,
                   std::initializer_list<std::int64_t> actions);

} // namespace kv::query
