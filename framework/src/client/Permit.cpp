/*
 * Holds what one user may do and see, filled from a stream of named datasets. Load replaces the
 * whole state, sorting rows by dataset name into action flags, text options and sets of permitted
 * ids. The query methods read those containers, and an administrator passes the permission checks
 * without a lookup. UserPermitDefaultValue stands apart: it is a fixed table that does not touch a
 * user's loaded state.
 */
#include "kv/client/Permit.hpp"

#include "zembra/data/stream.hpp"

namespace kv::client {

namespace zd = zembra::data;

namespace {

// A missing column and a null both read as 0, so callers need no separate check.
std::int64_t IntOf(const zd::Dataset& ds, std::size_t row, const char* field) {
    const int f = ds.fieldIndex(field);
    if (f < 0) return 0;
    const auto& v = ds.visibleRow(row).values.at(static_cast<std::size_t>(f));
    return v.isNull() ? 0 : v.asInt64();
}

QString TextOf(const zd::Dataset& ds, std::size_t row, const char* field) {
    const int f = ds.fieldIndex(field);
    if (f < 0) return {};
    const auto& v = ds.visibleRow(row).values.at(static_cast<std::size_t>(f));
    return v.isNull() ? QString() : QString::fromStdString(v.asString());
}

} // namespace

QString UserPermitDefaultValue(const QString& name) {
    static const std::map<QString, QString> defaults = {
        {QStringLiteral("查看成本"), QStringLiteral("0")},
        {QStringLiteral("可补单"), QStringLiteral("1")},
        {QStringLiteral("最低销售折扣权限"), QStringLiteral("0")},
        {QStringLiteral("可修改销售单价"), QStringLiteral("1")},
        {QStringLiteral("允许低于最低售价"), QStringLiteral("1")},
        {QStringLiteral("允许零售折让"), QStringLiteral("1")},
        {QStringLiteral("零售最高折让金额"), QString()},
        {QStringLiteral("零售价格修改"), QStringLiteral("1")},
        {QStringLiteral("允许零售退货"), QStringLiteral("1")},
        {QStringLiteral("查看其它人单据"), QStringLiteral("1")},
        {QStringLiteral("修改其它人单据"), QStringLiteral("1")},
        {QStringLiteral("只允许使用本人创建的往来单位"), QStringLiteral("0")},
        {QStringLiteral("允许发送短信"), QStringLiteral("1")},
    };
    auto it = defaults.find(name);
    // An unknown name gives the same null string as a listed option whose default is empty.
    return it == defaults.end() ? QString() : it->second;
}

void TkvUserPermit::Clear() {
    userId_ = -1;
    flags_.clear();
    options_.clear();
    shops_.clear();
    storehouses_.clear();
    partnerClasses_.clear();
}

void TkvUserPermit::Load(std::int64_t userId, const std::vector<std::uint8_t>& stream) {
    // Clearing first means an empty stream, or one that fails to parse, leaves no permissions of
    // the previous user behind.
    Clear();
    userId_ = userId;
    if (stream.empty()) return;
    for (const zd::Dataset& ds : zd::readDatasets(stream)) {
        const QString name = QString::fromStdString(ds.name()).toUpper();
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            if (name == "PERMIT") {
                // Several rows may name the same action; their bits are merged, so flags 1 and 4
                // give 5.
                if (IntOf(ds, r, "OWNER_TYPE") == 0) flags_[IntOf(ds, r, "ACTIONID")] |= IntOf(ds, r, "PERMITFLAGS");
            } else if (name == "USERPERMIT") {
                options_[TextOf(ds, r, "NAME_")] = TextOf(ds, r, "VALUE");
            } else if (name == "PERMIT_SHOP") {
                shops_.insert(IntOf(ds, r, "SHOP_ID"));
            } else if (name == "PERMIT_STOREHOUSE") {
                storehouses_.insert(IntOf(ds, r, "STOREHOUSE_ID"));
            } else if (name == "PERMIT_PARTNERCLASS") {
                partnerClasses_.insert(IntOf(ds, r, "PARTNERCLASS_ID"));
            }
        }
    }
}

std::int64_t TkvUserPermit::PermitFlags(std::int64_t actionId) const {
    // -1 has every bit set, so a bit test on the result succeeds for an administrator.
    if (IsAdministrator()) return -1;
    auto it = flags_.find(actionId);
    return it == flags_.end() ? 0 : it->second;
}

bool TkvUserPermit::HasPermit(std::int64_t actionId, int type) const {
    if (IsAdministrator()) return true;
    // Limits the shift to the 63 non-sign bits of the 64-bit mask. With flags 5, types 0 and 2 are
    // granted and type 1 is not.
    if (type < 0 || type > 62) return false;
    return (PermitFlags(actionId) >> type) & 1;
}

QString TkvUserPermit::UserOption(const QString& name, const QString& fallback) const {
    auto it = options_.find(name);
    return it == options_.end() ? fallback : it->second;
}

bool TkvUserPermit::CanViewCost() const {
    if (IsAdministrator()) return true;
    const QString v = UserOption(QStringLiteral("查看成本")).trimmed();
    // Surrounding blanks are ignored, but the comparison is case-sensitive: "true" does not grant
    // the right.
    return v == QLatin1String("1") || v == QLatin1String("True");
}

// Either right is enough: seeing costs, or bit 0 of the payment screen's action.
bool TkvUserPermit::SeesSuppliersPayable() const { return CanViewCost() || HasPermit(kPaymentScreenAction, 0); }

bool TkvUserPermit::HasStorehouse(std::int64_t id) const { return IsAdministrator() || storehouses_.count(id) > 0; }
bool TkvUserPermit::HasShop(std::int64_t id) const { return IsAdministrator() || shops_.count(id) > 0; }
bool TkvUserPermit::HasPartnerClass(std::int64_t id) const { return IsAdministrator() || partnerClasses_.count(id) > 0; }

} // namespace kv::client
