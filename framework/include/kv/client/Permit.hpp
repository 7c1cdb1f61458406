// The logged-in user's rights, read with kvSystemService.GetPermit at login: screen rights (PERMIT,
// bits of PERMITFLAGS per action), the user's options (USERPERMIT) and the shop, storehouse and
// partner-class rights. User 0 holds every right.
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace kv::client {

// What a user option reads as while the user has no row for it, as the server and the screens read
// it: a flag restricts nothing ("1") but "查看成本" and "只允许使用本人创建的往来单位" ("0"); a number
// "最低销售折扣权限" allows any discount ("0"); "零售最高折让金额" sets no maximum (""). An unknown
// name reads "".
QString UserPermitDefaultValue(const QString& name);

class TkvUserPermit {
public:
    // Reads the stream GetPermit answers for `userId`.
    void Load(std::int64_t userId, const std::vector<std::uint8_t>& stream);
    void Clear();
    std::int64_t UserId() const { return userId_; }
    bool IsAdministrator() const { return userId_ == 0; }

    std::int64_t PermitFlags(std::int64_t actionId) const;
    bool HasPermit(std::int64_t actionId, int type) const;
    // A user option ("允许零售退货"); the fallback when the user has no row for it.
    QString UserOption(const QString& name, const QString& fallback = QString()) const;
    // "查看成本": cost prices and the money of purchases shown (the administrator always; the
    // server's F_RPT_VIEWCOST reads the same option).
    bool CanViewCost() const;
    // A supplier's payable (his payable balance, the payable before a date and what is worked out
    // from them) is his who may see cost or pays suppliers: who may open 付款单, whose settlement
    // grid shows what is open of each purchase. The server withholds it from anyone else
    // (docs/rights.md, A supplier's figures); the screens show "***" in its place.
    bool SeesSuppliersPayable() const;
    static constexpr std::int64_t kPaymentScreenAction = 0x4885BDAF010EC2E0;  // 付款单
    bool HasStorehouse(std::int64_t storehouseId) const;
    bool HasShop(std::int64_t shopId) const;
    bool HasPartnerClass(std::int64_t classId) const;

private:
    std::int64_t userId_ = -1;
    std::map<std::int64_t, std::int64_t> flags_;
    std::map<QString, QString> options_;
    std::set<std::int64_t> shops_, storehouses_, partnerClasses_;
};

} // namespace kv::client
