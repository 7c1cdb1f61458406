// Who may write master data: each dataset that a client may change is governed by the screen that
// edits it, and the user's rights on that screen (PERMIT, permit types 1 new, 2 modify, 3 delete)
// decide. Datasets without a screen here are the administrator's, and so are the schema commands.
#pragma once

#include "kv/app/Administrator.hpp"

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/transaction.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kv::baseinfo {

enum class WriteKind : int { Insert = 1, Modify = 2, Delete = 3 };

struct ScreenRight {
    const char* Dataset;  // schema dataset name
    std::int64_t ActionId;
    const char* Screen;   // the screen's caption, as the refusal names it
};

// The screen that governs a dataset (any case); none for the administrator's datasets.
std::optional<ScreenRight> ScreenOf(std::string_view dataset);

using kv::app::kAdministratorOnly;

// Refuses the write unless the user holds the right: "您没有“%s”的%s权限！" with the screen and the
// right's name, or kAdministratorOnly for a dataset without a screen. User 0 holds every right.
void CheckWriteRight(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId,
                     std::string_view dataset, WriteKind kind);
// Whether the user may open the screen of an action (permit type 0); user 0 may open every one.
bool MayOpen(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId, std::int64_t actionId);

inline constexpr std::int64_t kAccountScreen = 0x039FB6AE01049F8C;  // "会计科目"
// "资产平衡表": who may open it sees the money of the company summary
inline constexpr std::int64_t kAssetBalanceScreen = 0x3C79C76E00F5A018;

} // namespace kv::baseinfo
