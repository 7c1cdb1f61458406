// The retail module's twelve registrations in their order, as data: the two groups the controller
// registers (the member, till and terminal screens, then the retail and member queries). A row goes
// live when its screen is built (AddRetailScreen); the others stay unregistered, so no menu shows a
// command that does nothing.
#pragma once

#include <cstdint>

namespace kv::retail {

struct TkvRetailActionRow {
    int Group;  // 1 the screens, 2 the queries
    const char* Caption;
    const char* ActionClass;
    const char* FormClass;
    int ActionType;  // 1 master data, 12 retail, 13 retail and member queries
    std::int64_t ActionId;
};

inline constexpr TkvRetailActionRow kRetailActionRows[] = {
    {1, "VIP卡类型设置", "TkvVIPCardTypeAction", "TfmVIPCardType", 1, 0x4F2328A300D3BFFC},
    {1, "VIP管理", "TkvVIPManagerAction", "TfmVIPManager", 1, 0x105346D900D3D028},
    {1, "VIP积分管理", "TkvVIPScoreAction", "TfmVIPScore", 1, 0x4B84B4C400D3D028},
    {1, "零售单", "TkvRetailAction", "TfmRetailAction", 12, 0x538E372F00B4B4CC},
    {1, "Pos机管理", "TkvPosInfoAction", "TfmPosInfo", 1, 0x2482060F00D3D028},
    {2, "VIP积分明细查询", "TkvVIPScoreDetailQueryAction", "TfmVIPScoreDetailQuery", 13, 0x341CB5BC00D3D028},
    {2, "VIP消费统计", "TkvVIPConsumedQueryAction", "TfmVIPConsumedQuery", 13, 0x7A1C2B2F00D3D028},
    {2, "VIP消费明细查询(按单据)", "TkvVIPConsumedBillDetailQueryAction", "TfmVIPConsumedBillDetailQuery", 13, 0x0517796700D3D028},
    {2, "VIP消费明细查询(按商品)", "TkvVIPConsumedGoodsDetailQueryAction", "TfmVIPConsumedGoodsDetailQuery", 13, 0x702A3E1400D3BFFC},
    {2, "零售收银报表", "TkvRetailMoneyQueryAction", "TfmRetailMoneyQuery", 13, 0x7705CAE000D3BFFC},
    {2, "零售收银明细查询", "TkvRetailMoneyDetailQueryAction", "TfmRetailMoneyDetailQuery", 13, 0x30C248DD00D3BFFC},
    {2, "零售单批量审核", "TkvRetailBatchAuditAction", "TfmRetailBatchAudit", 12, 0x010D662500D3D028},
};

inline constexpr int kRetailActionCount = sizeof(kRetailActionRows) / sizeof(kRetailActionRows[0]);
static_assert(kRetailActionCount == 12);

} // namespace kv::retail
