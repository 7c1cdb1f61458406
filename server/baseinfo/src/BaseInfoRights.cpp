/*
 * Decides whether a user may write a dataset or open a screen. A dataset name is mapped to its
 * screen, the screen's action id selects the user's row in PERMIT, and one bit of that row's flags
 * gives the answer. User 0 passes before the database is read. CheckWriteRight throws with a
 * message for the operator, while MayOpen returns a bool and takes the action id directly.
 */
#include "kv/baseinfo/BaseInfoRights.hpp"

#include "zembra/fb/statement.hpp"

#include <stdexcept>
#include <string>
#include <strings.h>

namespace kv::baseinfo {

namespace {

// Datasets and the screens that write them. The partner screen also writes the partners' money,
// the employee screen the employees' commission plans, the goods screen the photos and bar codes
// of the goods, the member-card screen the cards' photos.
constexpr ScreenRight kScreens[] = {
    {"ACCOUNT", 0x039FB6AE01049F8C, "会计科目"},
    {"GOODSCLASS", 0x367A66D801049F8C, "商品类别"},
    {"PARTNERCLASS", 0x5F1B607D00EEA008, "往来单位类别"},
    {"STOREHOUSECLASS", 0x240B2D6D00EEA05C, "仓库类别"},
    {"DEPARTMENT", 0x4E98E80D01049F8C, "部门信息"},
    {"EMPLOYEES", 0x3689B8DD01049F8C, "职员信息"},
    {"EMPLOYEEPUSHMONEYPLAN", 0x3689B8DD01049F8C, "职员信息"},
    {"GOODS", 0x2E58BAA801049F8C, "商品信息"},
    {"GOODSWITHPHOTO", 0x2E58BAA801049F8C, "商品信息"},
    {"GOODSCODES", 0x2E58BAA801049F8C, "商品信息"},
    {"GOODSCOLOS", 0x2E58BAA801049F8C, "商品信息"},
    {"PARTNER", 0x1F6A1E0101049F8C, "往来单位"},
    {"PARTNERFINACIAL", 0x1F6A1E0101049F8C, "往来单位"},
    {"PAYMENTTYPE", 0x5616BE4401049FD0, "支付方式"},
    {"STOREHOUSE", 0x097EF44901049F8C, "仓库信息"},
    {"COMPANY", 0x5B09D99D01049F8C, "公司信息"},
    {"BASEINFOEXPPROPERTIES", 0x74954DB500D3D028, "基本信息扩展属性"},
    {"VIPCARD", 0x105346D900D3D028, "VIP管理"},
    {"VIPPHOTO", 0x105346D900D3D028, "VIP管理"},
    {"VIPCARDCLASS", 0x4F2328A300D3BFFC, "VIP卡类型设置"},
    {"POS", 0x2482060F00D3D028, "Pos机管理"},
};

const char* RightName(WriteKind kind) {
    switch (kind) {
    case WriteKind::Insert: return "新建";
    case WriteKind::Modify: return "修改";
    case WriteKind::Delete: return "删除";
    }
    return "";
}

std::uint64_t Flags(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId, std::int64_t actionId) {
    zembra::fb::Statement st(att, tr,
                             "SELECT FIRST 1 PERMITFLAGS FROM PERMIT WHERE USER_ID = :U AND ACTIONID = :A "
                             "AND COALESCE(OWNER_TYPE, 0) = 0 ORDER BY ID_");
    st.set("U", userId).set("A", actionId).open(tr);
    // No row, or a row with NULL flags, gives 0, which grants nothing.
    const auto flags = st.fetch() && !st.isNull(0) ? static_cast<std::uint64_t>(st.getInt64(0)) : 0;
    st.close();
    return flags;
}

} // namespace

// Lengths must agree before the case-blind comparison; otherwise "GOODS" would also match the
// start of "GOODSCLASS".
std::optional<ScreenRight> ScreenOf(std::string_view dataset) {
    for (const auto& s : kScreens)
        if (dataset.size() == std::char_traits<char>::length(s.Dataset) &&
            strncasecmp(dataset.data(), s.Dataset, dataset.size()) == 0)
            return s;
    return std::nullopt;
}

void CheckWriteRight(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId,
                     std::string_view dataset, WriteKind kind) {
    if (userId == 0) return;
    const auto screen = ScreenOf(dataset);
    // A dataset without an entry in kScreens is refused to everyone but user 0, so a new dataset
    // needs an entry before other users can write it.
    if (!screen) throw std::runtime_error(kAdministratorOnly);
    // The enumerator's integer value is the bit number: a kind of value 2 tests mask 4.
    // Renumbering WriteKind would change what the stored flags mean.
    if ((Flags(att, tr, userId, screen->ActionId) & (std::uint64_t(1) << static_cast<int>(kind))) == 0)
        throw std::runtime_error(std::string("您没有“") + screen->Screen + "”的" + RightName(kind) + "权限！");
}

bool MayOpen(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId, std::int64_t actionId) {
    return userId == 0 || (Flags(att, tr, userId, actionId) & 1) != 0;
}

} // namespace kv::baseinfo
