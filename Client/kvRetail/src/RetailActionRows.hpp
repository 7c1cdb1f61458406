// The retail module's twelve registrations in their order: the captions of the two groups the
// controller registers (1 the member, till and terminal screens, 2 the retail and member queries).
// Who each screen is, its declaration says; a row goes live when its screen is built
// (AddRetailScreen), the others stay unregistered, so no menu shows a command that does nothing.
#pragma once

#include "kv/client/ActionDecl.hpp"

namespace kv::retail {

inline constexpr kv::client::TkvActionRow kRetailActionRows[] = {
    {.caption = "VIP卡类型设置", .group = 1},
    {.caption = "VIP管理", .group = 1},
    {.caption = "VIP积分管理", .group = 1},
    {.caption = "零售单", .group = 1},
    {.caption = "Pos机管理", .group = 1},
    {.caption = "VIP积分明细查询", .group = 2},
    {.caption = "VIP消费统计", .group = 2},
    {.caption = "VIP消费明细查询(按单据)", .group = 2},
    {.caption = "VIP消费明细查询(按商品)", .group = 2},
    {.caption = "零售收银报表", .group = 2},
    {.caption = "零售收银明细查询", .group = 2},
    {.caption = "零售单批量审核", .group = 2},
};

inline constexpr int kRetailActionCount = sizeof(kRetailActionRows) / sizeof(kRetailActionRows[0]);
static_assert(kRetailActionCount == 12);

} // namespace kv::retail
