// Checks that every operation writing bills shares: which rows a save may touch, the user's
// rights on a bill screen and on the bill's storehouses and partners, the start of the period.
#include "kv/posting/BillChecks.hpp"

#include "zembra/fb/error.hpp"
#include "zembra/fb/statement.hpp"

#include <chrono>
#include <cmath>
#include <optional>
#include <set>
#include <stdexcept>
#include <strings.h>

namespace kv::posting::checks {

namespace fb = zembra::fb;
namespace data = zembra::data;

namespace {
const char* kForeignRow = "保存的数据不属于当前单据，不能保存！";
const char* kStatusByDelta = "单据的审核状态只能由审核操作改变，不能保存！";
const char* kOwnPartnersOnly = "只允许使用本人创建的往来单位";
} // namespace

// The text an operator reads: a database exception's own message, else the error's.
std::string MessageOf(const std::exception& e) {
    if (const auto* f = dynamic_cast<const fb::Error*>(&e); f && f->isUserException() && !f->userMessage().empty())
        return f->userMessage();
    return e.what();
}


std::string Fill(std::string format, const std::string& a, const std::string& b) {
    if (auto p = format.find("%s"); p != std::string::npos) format.replace(p, 2, a);
    if (auto p = format.find("%s"); p != std::string::npos) format.replace(p, 2, b);
    return format;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}


std::int64_t AsId(const data::Value& v) { return v.isNull() ? 0 : v.asInt64(); }


// Refuses a delta row that belongs to another bill, as sent or as stored, and a status that a
// save would set.
void CheckDeltaBelongsToBill(fb::Attachment& att, fb::Transaction& tr, const data::SchemaDataset& dataset,
                             const data::Delta& delta, const char* ownerColumn, std::int64_t billId, bool heldAllowed) {
    const int owner = delta.fieldIndex(ownerColumn);
    const int key = delta.fieldIndex("ID_");
    const int status = SameText(ownerColumn, "ID_") ? delta.fieldIndex("BILLSTATUS") : -1;
    std::optional<fb::Statement> stored;  // prepared for the first stored row: most saves only insert
    for (const auto& change : delta.changes) {
        if (change.kind != data::ChangeKind::Delete) {
            if (owner < 0 || AsId(change.newValues.at(static_cast<std::size_t>(owner))) != billId)
                if (change.kind == data::ChangeKind::Insert || (owner >= 0 && change.changed(static_cast<std::size_t>(owner))) || owner < 0)
                    throw std::runtime_error(kForeignRow);
            if (status >= 0 && (change.kind == data::ChangeKind::Insert || change.changed(static_cast<std::size_t>(status)))) {
                const auto& v = change.newValues.at(static_cast<std::size_t>(status));
                if (!v.isNull() && v.asInt64() != 0 && !(heldAllowed && v.asInt64() == 3)) throw std::runtime_error(kStatusByDelta);
            }
        }
        if (change.kind == data::ChangeKind::Insert) continue;
        if (key < 0) throw std::runtime_error(kForeignRow);
        if (!stored) stored.emplace(att, tr, "SELECT " + std::string(ownerColumn) + " FROM " + dataset.table + " WHERE ID_ = :ID");
        stored->set("ID", AsId(change.oldValues.at(static_cast<std::size_t>(key)))).open(tr);
        const bool ours = stored->fetch() && !stored->isNull(0) && stored->getInt64(0) == billId;
        stored->close();
        if (!ours) throw std::runtime_error(kForeignRow);
    }
}


// A permit type read from the database: a bit of the 64-bit flags, or a refusal.
std::uint64_t StoredPermit(std::int64_t type) {
    if (type < 0 || type > 62) throw std::runtime_error("单据类型的权限设置无效：" + std::to_string(type));
    return Permit(type);
}


// A flag among the user's other rights (USERPERMIT, on when stored "1"); none while the user has no
// row for it, which leaves the option at its default and restricts nothing.
std::optional<bool> UserOption(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, const char* name) {
    fb::Statement st(att, tr, "SELECT FIRST 1 TRIM(\"VALUE\") FROM USERPERMIT WHERE USERID = :U AND NAME_ = :N ORDER BY ID_");
    st.set("U", userId).set("N", std::string(name)).open(tr);
    std::optional<bool> on;
    if (st.fetch()) on = !st.isNull(0) && st.getString(0) == "1";
    st.close();
    return on;
}

std::optional<double> UserOptionValue(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, const char* name) {
    fb::Statement st(att, tr, "SELECT FIRST 1 TRIM(\"VALUE\") FROM USERPERMIT WHERE USERID = :U AND NAME_ = :N ORDER BY ID_");
    st.set("U", userId).set("N", std::string(name)).open(tr);
    std::optional<double> value;
    if (st.fetch() && !st.isNull(0)) {
        try {
            value = std::stod(st.getString(0));
        } catch (const std::exception&) {
        }
    }
    st.close();
    return value;
}

// The session user's right on the bill screen of a bill type, checked before anything is written.
// The administrator (user 0) holds every right; a bill type without a screen action id has no
// rights of its own and is not checked; a type whose screen has one governing permit type
// (ACTIONPERMIT: the point of sale's right to open it) asks that one for every operation. A
// missing PERMIT row grants nothing. Retail returns also need the user's "允许零售退货", as the
// point of sale's return mode does.
void CheckBillRight(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, std::int64_t billTypeId,
                    const BillRight& right) {
    if (userId == 0) return;
    fb::Statement st(att, tr,
                     "SELECT T.ACTIONID, T.ACTIONPERMIT, (SELECT FIRST 1 P.PERMITFLAGS FROM PERMIT P WHERE P.USER_ID = :U "
                     "AND P.ACTIONID = T.ACTIONID AND COALESCE(P.OWNER_TYPE, 0) = 0 ORDER BY P.ID_), UPPER(T.CODE_) "
                     "FROM BILLTYPE T WHERE T.ID_ = :T");
    st.set("U", userId).set("T", billTypeId).open(tr);
    const bool checked = st.fetch() && !st.isNull(0);
    const std::uint64_t asked = checked && !st.isNull(1) ? StoredPermit(st.getInt64(1)) : right.Permits;
    const auto flags = static_cast<std::uint64_t>(checked && !st.isNull(2) ? st.getInt64(2) : 0);
    const bool retailReturn = checked && !st.isNull(3) && st.getString(3) == "RETAILRETURN";
    st.close();
    if (checked && (flags & asked) == 0) throw std::runtime_error(Fill("您没有此单据的%s权限！", right.Name));
    if (retailReturn && UserOption(att, tr, userId, "允许零售退货") == false) throw std::runtime_error("您没有零售退货的权限！");
}


// The storehouses and partners of a bill, as stored, that the session user may use, checked before
// the writing transaction commits. While the shop's "StorehouseControl" is on, every storehouse of
// the bill and of its lines (source and destination) needs a PERMIT_STOREHOUSE row of the user;
// while "PartnerControl" is on, every partner of the bill and of its lines needs a
// PERMIT_PARTNERCLASS row of the user for the partner's class, as the partner pick lists show; a
// user whose "只允许使用本人创建的往来单位" is on may use only the partners that user made. The
// administrator is never restricted. A user without a shop answers to the bill's shop.
void CheckBillScope(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, std::int64_t shopId, std::int64_t billId) {
    if (userId == 0) return;
    if (shopId <= 0) {
        fb::Statement st(att, tr, "SELECT COALESCE(SRCSHOP_ID, 2) FROM BILL WHERE ID_ = :B");
        st.set("B", billId).open(tr);
        shopId = st.fetch() ? st.getInt64(0) : 2;
        st.close();
    }
    // the two switches and the user's option in one round trip: most bills meet none of them
    fb::Statement config(att, tr,
                         "SELECT (SELECT FIRST 1 TRIM(CURVALUE) FROM SYSCONFIG WHERE UPPER(NAME_) = 'STOREHOUSECONTROL' AND SHOPID = :S), "
                         "(SELECT FIRST 1 TRIM(CURVALUE) FROM SYSCONFIG WHERE UPPER(NAME_) = 'PARTNERCONTROL' AND SHOPID = :T), "
                         "(SELECT FIRST 1 TRIM(\"VALUE\") FROM USERPERMIT WHERE USERID = :U AND NAME_ = :N ORDER BY ID_) "
                         "FROM RDB$DATABASE");
    config.set("S", shopId).set("T", shopId).set("U", userId).set("N", std::string(kOwnPartnersOnly)).open(tr);
    config.fetch();
    const auto on = [&](int column) { return !config.isNull(column) && config.getString(column) == "1"; };
    const bool storehouses = on(0), partnerClasses = on(1), ownPartners = on(2);
    config.close();
    if (!storehouses && !partnerClasses && !ownPartners) return;

    std::set<std::int64_t> storeIds, partnerIds;
    fb::Statement used(att, tr,
                       "SELECT SRCSTOREHOUSE_ID, DESTSTOREHOUSE_ID, PARTNER_ID FROM BILL WHERE ID_ = :B UNION "
                       "SELECT SRCSTOREHOUSE_ID, DESTSTOREHOUSE_ID, PARTNER_ID FROM BILLDETAIL WHERE BILL_ID = :L");
    used.set("B", billId).set("L", billId).open(tr);
    while (used.fetch()) {
        for (int c = 0; c < 2; ++c)
            if (!used.isNull(c) && used.getInt64(c) > 0) storeIds.insert(used.getInt64(c));
        if (!used.isNull(2) && used.getInt64(2) > 0) partnerIds.insert(used.getInt64(2));
    }
    used.close();

    if (storehouses) {
        fb::Statement st(att, tr,
                         "SELECT S.NAME_, (SELECT COUNT(*) FROM PERMIT_STOREHOUSE P WHERE P.USER_ID = :U "
                         "AND P.STOREHOUSE_ID = S.ID_) FROM STOREHOUSE S WHERE S.ID_ = :ID");
        for (const auto id : storeIds) {
            st.set("U", userId).set("ID", id).open(tr);
            const bool denied = st.fetch() && st.getInt64(1) == 0;
            const std::string name = denied && !st.isNull(0) ? st.getString(0) : std::string();
            st.close();
            if (denied) throw std::runtime_error(Fill("您没有使用仓库\"%s\"的权限！", name));
        }
    }
    if (partnerClasses || ownPartners) {
        fb::Statement st(att, tr,
                         "SELECT P.NAME_, (SELECT COUNT(*) FROM PERMIT_PARTNERCLASS C WHERE C.USER_ID = :U "
                         "AND C.PARTNERCLASS_ID = P.PARTNERCLASS_ID), COALESCE(P.MAKERID, 0) FROM PARTNER P WHERE P.ID_ = :ID");
        for (const auto id : partnerIds) {
            st.set("U", userId).set("ID", id).open(tr);
            const bool denied = st.fetch() && ((partnerClasses && st.getInt64(1) == 0) || (ownPartners && st.getInt64(2) != userId));
            const std::string name = denied && !st.isNull(0) ? st.getString(0) : std::string();
            st.close();
            if (denied) throw std::runtime_error(Fill("您没有使用往来单位\"%s\"的权限！", name));
        }
    }
}

std::int64_t BillTypeOfBill(fb::Attachment& att, fb::Transaction& tr, std::int64_t billId) {
    fb::Statement st(att, tr, "SELECT BILLTYPE_ID FROM BILL WHERE ID_ = :ID");
    st.set("ID", billId).open(tr);
    const std::int64_t type = st.fetch() && !st.isNull(0) ? st.getInt64(0) : 0;
    st.close();
    return type;
}


// The start of the books' current period for a shop, as the configuration holds it (a day number
// since 1899-12-30); none while the books are not opened.
std::optional<fb::Timestamp> PeriodBegin(fb::Attachment& att, fb::Transaction& tr, std::int64_t shopId) {
    fb::Statement st(att, tr,
                     "SELECT CURVALUE FROM SYSCONFIG WHERE NAME_ = 'PeromidBeginDate' "
                     "ORDER BY IIF(SHOPID = :SHOP, 0, 1), SHOPID");
    st.set("SHOP", shopId).open(tr);
    std::string text;
    while (text.empty() && st.fetch()) text = st.isNull(0) ? std::string() : st.getString(0);
    st.close();
    if (text.empty()) return std::nullopt;
    double days = 0;
    try {
        days = std::stod(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto whole = static_cast<long>(std::floor(days));
    const fb::Date day(std::chrono::sys_days(std::chrono::year(1899) / 12 / 30) + std::chrono::days(whole));
    const auto ticks = static_cast<std::int64_t>(std::llround((days - static_cast<double>(whole)) * 864000000.0));
    return fb::Timestamp(day, fb::Time(fb::Time::Ticks(ticks)));
}

// A save never chooses who made a bill or who audited it: a new bill header's maker is the caller
// and it has no auditor; in a changed header both keep the values they had.
data::BusinessProcessor::BeforeChange KeepMakerAndAuditor(std::int64_t user, const data::BusinessProcessor::BeforeChange& stamp) {
    return [user, stamp](data::Delta& delta, data::DeltaChange& change) {
        stamp(delta, change);
        for (const char* field : {"BILLMAKER_ID", "AUDITOR_ID"}) {
            const int i = delta.fieldIndex(field);
            if (i < 0) continue;
            const auto at = static_cast<std::size_t>(i);
            const bool maker = field[0] == 'B';
            if (change.kind == data::ChangeKind::Update) change.newValues[at] = change.oldValues[at];
            else if (change.kind == data::ChangeKind::Insert) change.newValues[at] = maker ? data::Value(user) : data::Value();
        }
    };
}

} // namespace kv::posting::checks
