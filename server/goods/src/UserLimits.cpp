#include "kv/goods/UserLimits.hpp"

#include "zembra/fb/statement.hpp"

#include <charconv>
#include <string>

namespace kv::goods {

namespace data = zembra::data;
namespace fb = zembra::fb;

namespace {

// The switch, the option and the user's lists in two round trips.
constexpr const char* kSwitchesSql =
    "SELECT (SELECT FIRST 1 TRIM(CURVALUE) FROM SYSCONFIG WHERE UPPER(NAME_) = 'PARTNERCONTROL' AND SHOPID = :SHOP ORDER BY ID_), "
    "(SELECT FIRST 1 TRIM(\"VALUE\") FROM USERPERMIT WHERE USERID = :USERID AND NAME_ = :OPTION ORDER BY ID_) "
    "FROM RDB$DATABASE";
constexpr const char* kListsSql =
    "SELECT 1, PARTNERCLASS_ID FROM PERMIT_PARTNERCLASS WHERE USER_ID = :U1 AND PARTNERCLASS_ID IS NOT NULL "
    "UNION ALL SELECT 2, PRICEID FROM PRICEPERMIT WHERE USERID = :U2 AND PRICEID IS NOT NULL "
    "UNION ALL SELECT 3, DISCID FROM DISCPERMIT WHERE USERID = :U3 AND DISCID IS NOT NULL";

// A configuration or option text as a whole number; anything else is 0.
long long AsInteger(const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end ? value : 0;
}

} // namespace

data::WhereExpr AllOf(std::vector<data::WhereExpr> parts) {
    std::vector<data::WhereExpr> kept;
    for (auto& p : parts)
        if (!p.empty()) kept.push_back(std::move(p));
    if (kept.size() == 1) return std::move(kept.front());
    return data::WhereExpr::allOf(std::move(kept));
}

const UserLimits::Loaded& UserLimits::Load(fb::Attachment& att, fb::Transaction& tr) {
    if (loaded_) return *loaded_;
    Loaded l;
    fb::Statement switches(att, tr, kSwitchesSql);
    switches.set("SHOP", shopId_).set("USERID", userId_).set("OPTION", std::string(kOwnPartnersOption)).open(tr);
    if (switches.fetch()) {
        l.partnerControl = !switches.isNull(0) && AsInteger(switches.getString(0)) == 1;
        l.ownPartners = !switches.isNull(1) && AsInteger(switches.getString(1)) != 0;
    }
    switches.close();
    fb::Statement lists(att, tr, kListsSql);
    lists.set("U1", userId_).set("U2", userId_).set("U3", userId_).open(tr);
    while (lists.fetch()) {
        const auto kind = lists.getInt64(0);
        auto& target = kind == 1 ? l.partnerClasses : kind == 2 ? l.priceLists : l.discLists;
        target.emplace_back(lists.getInt64(1));
    }
    lists.close();
    loaded_ = std::move(l);
    return *loaded_;
}

data::WhereExpr UserLimits::For(const data::SchemaDataset& dataset, fb::Attachment& att, fb::Transaction& tr) {
    if (userId_ == 0) return {};
    std::vector<data::WhereExpr> parts;
    for (const auto& limit : kDatasetLimits) {
        if (!data::equalsNoCase(limit.dataset, dataset.name)) continue;
        const Loaded& l = Load(att, tr);
        const std::string column(limit.column);
        switch (limit.kind) {
        case LimitKind::PartnerClasses:
            if (l.partnerControl) parts.push_back(data::WhereExpr::isIn(column, l.partnerClasses));
            break;
        case LimitKind::OwnPartners:
            if (l.ownPartners) parts.push_back(data::WhereExpr::condition(column, data::WhereExpr::Op::Equal, userId_));
            break;
        case LimitKind::PriceLists:
            parts.push_back(data::WhereExpr::isIn(column, l.priceLists));
            break;
        case LimitKind::DiscLists:
            parts.push_back(data::WhereExpr::isIn(column, l.discLists));
            break;
        }
    }
    return AllOf(std::move(parts));
}

} // namespace kv::goods
