/*
 * Decides whether a client's change to a settlement row may be written, and adjusts a few of the
 * row's fields on the way. Check runs before the write: it loads the stored row, reads both bills
 * through Read, matches the settling bill to a kind with KindOf, and throws at the first broken
 * rule. It also queues the settling bill, so CheckPayable must come after the rows are written, on
 * the same object and transaction. The object remembers which bills have passed their shop and
 * rights checks, so it serves one user and one transaction.
 */
#include "SettlementRows.hpp"

#include "kv/posting/BillChecks.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

namespace kv::finance {

namespace fb = zembra::fb;
namespace data = zembra::data;
using namespace kv::posting::checks;

namespace {

// Rows of a posted receipt or payment are changed by who may post it or reverse it.
constexpr BillRight kPostedRowsRight{"审核", Permit(6) | Permit(7)};

bool In(std::initializer_list<std::int64_t> list, std::int64_t v) { return std::find(list.begin(), list.end(), v) != list.end(); }

// A field of the change as sent; none when the delta does not carry it.
std::optional<data::Value> Sent(const data::Delta& delta, const data::DeltaChange& change, const char* field) {
    // An absent field gives nullopt, which callers replace with the stored value; a field sent as
    // null still counts as sent.
    const int i = delta.fieldIndex(field);
    if (i < 0) return std::nullopt;
    const auto at = static_cast<std::size_t>(i);
    return change.kind == data::ChangeKind::Delete ? change.oldValues.at(at) : change.newValues.at(at);
}

// The key the write finds the row by: its value as the row was read.
std::int64_t StoredKey(const data::Delta& delta, const data::DeltaChange& change) {
    const int i = delta.fieldIndex("ID_");
    // Taken from the old values even when the change carries a new ID_: a row read as 90700 and
    // sent as 90701 is still checked as 90700.
    return i < 0 ? 0 : AsId(change.oldValues.at(static_cast<std::size_t>(i)));
}

} // namespace

TkvSettlementRows::TkvSettlementRows(fb::Attachment& att, fb::Transaction& tr, std::int64_t user, std::int64_t sessionShop,
                                     std::set<std::int64_t> withheld)
    : att_(att), tr_(tr), user_(user), shop_(sessionShop), withheld_(std::move(withheld)),
      bill_(att, tr,
            "SELECT BILLTYPE_ID, BILLSTATUS, SPECIAL_ID, PARTNER_ID, MATERIALFLOWCOMPANY_ID, BILLMAKER_ID FROM BILL WHERE ID_ = :ID") {}

TkvSettlementRows::Bill TkvSettlementRows::Read(std::int64_t id) {
    Bill r;
    r.id = id;
    bill_.set("ID", id).open(tr_);
    if (bill_.fetch()) {
        r.found = true;
        // Null becomes 0, so a bill without SPECIAL_ID passes the special tests and one without a
        // maker skips the maker check.
        const auto at = [&](int c) { return bill_.isNull(c) ? std::int64_t(0) : bill_.getInt64(c); };
        r.type = at(0), r.status = at(1), r.special = at(2), r.partner = at(3), r.company = at(4), r.maker = at(5);
    }
    // The one prepared statement serves every Read, so it is closed before the next bill is bound.
    bill_.close();
    return r;
}

const SettlementKind& TkvSettlementRows::KindOf(const char* dataset, const Bill& settling) const {
    if (settling.found && settling.status != 2 && settling.special <= 0)
        for (const auto& k : kSettlementKinds)
            if (SameText(dataset, k.Dataset) && In(k.Settling, settling.type)) return k;
    throw std::runtime_error(kNotSettling);
}

void TkvSettlementRows::Check(const char* dataset, const char* table, const data::Delta& delta, data::DeltaChange& change) {
    // the row as stored, for a change or a deletion: the one its key as read finds, which is the
    // one the write changes (the data layer refuses a change of the key itself)
    std::int64_t storedBill = 0, storedRef = 0;
    double storedMoney = 0;
    if (change.kind != data::ChangeKind::Insert) {
        // A table name cannot be a bound parameter, so it must come from the calling code, never
        // from the client's data.
        fb::Statement stored(att_, tr_, std::string("SELECT BILLID, REFBILLID, MONEY FROM ") + table + " WHERE ID_ = :ID");
        stored.set("ID", StoredKey(delta, change)).open(tr_);
        if (stored.fetch()) {
            storedBill = stored.isNull(0) ? 0 : stored.getInt64(0);
            storedRef = stored.isNull(1) ? 0 : stored.getInt64(1);
            storedMoney = stored.isNull(2) ? 0 : stored.getDouble(2);
        }
        stored.close();
    }
    const auto sentBill = Sent(delta, change, "BILLID");
    std::vector<std::int64_t> settlingIds{sentBill ? AsId(*sentBill) : storedBill};
    // A row moved between bills needs rights on both: moving one from a posted receipt to one's
    // own draft checks the draft, then the receipt.
    if (change.kind != data::ChangeKind::Insert && storedBill != settlingIds.front()) settlingIds.push_back(storedBill);

    const SettlementKind* kind = nullptr;
    Bill settling;
    for (const auto id : settlingIds) {
        const Bill b = Read(id);
        kind = &KindOf(dataset, b);
        if (id == settlingIds.front()) settling = b;
        // User 0 skips the shop and rights checks, and a bill is asked about once per object;
        // KindOf above still runs for each row.
        if (user_ == 0 || !settlingChecked_.insert(id).second) continue;
        CheckBillShop(att_, tr_, user_, shop_, id);
        CheckBillRight(att_, tr_, user_, b.type, b.status == 1 ? kPostedRowsRight : kSaveRight);
        if (b.maker > 0) CheckBillMaker(att_, tr_, user_, b.maker);
    }
    if (change.kind == data::ChangeKind::Delete) return;
    // Only the pointer to the table name is kept, so the string must live until CheckPayable has
    // run.
    settling_.emplace_back(table, settling.id);

    const auto sentRef = Sent(delta, change, "REFBILLID");
    const auto sentMoney = Sent(delta, change, "MONEY");
    const Bill ref = Read(sentRef ? AsId(*sentRef) : storedRef);
    // Money sent as null counts as 0; money not sent keeps the stored amount.
    const double money = sentMoney ? (sentMoney->isNull() ? 0.0 : sentMoney->asDouble()) : storedMoney;
    if (!ref.found || ref.partner != settling.partner || (kind->Logistics && ref.company != settling.company))
        throw std::runtime_error(kForeignRef);
    // A reversed sale with 10 on the row is refused, while the same row with 0 passes this test.
    if (!In(kind->Settled, ref.type) || ref.special > 0 || !(ref.status == 1 || (ref.status == 2 && money == 0)))
        throw std::runtime_error(kNotOpenBill);
    // Kept apart from settlingChecked_ because passing here proves only the shop, not the right to
    // save the bill.
    if (user_ != 0 && settledChecked_.insert(ref.id).second) CheckBillShop(att_, tr_, user_, shop_, ref.id);

    // figures the user was not sent are not his to write: an insert leaves them empty for the
    // database to fill, a change keeps them as stored
    if (withheld_.count(ref.type))
        for (const char* f : {"REFBILLMONEY", "REFBILLTOTALMONEY", "OLDMONEY"})
            if (const int i = delta.fieldIndex(f); i >= 0) {
                const auto at = static_cast<std::size_t>(i);
                change.newValues.at(at) = change.kind == data::ChangeKind::Insert ? data::Value() : change.oldValues.at(at);
            }

    const int operatorColumn = delta.fieldIndex("OPERATOR");
    if (operatorColumn >= 0) change.newValues.at(static_cast<std::size_t>(operatorColumn)) = data::Value(user_);
}

void TkvSettlementRows::CheckPayable() {
    for (const auto& [table, bill] : settling_) {
        fb::Statement st(att_, tr_,
                         std::string("SELECT COALESCE(B.TOTALMONEY, 0) + COALESCE(B.GIVEUPMONEY, 0) - COALESCE((SELECT SUM(A.MONEY) FROM ") +
                             table + " A WHERE A.BILLID = B.ID_), 0) FROM BILL B WHERE B.ID_ = :ID");
        st.set("ID", bill).open(tr_);
        // A receipt of 50 with no allowance and rows summing to 60 gives -10 and is refused; rows
        // of exactly 50 give 0 and pass. The small margin absorbs rounding in the double.
        const bool over = st.fetch() && !st.isNull(0) && st.getDouble(0) < -0.00005;
        st.close();
        if (over) throw std::runtime_error(kOverPayable);
    }
}

} // namespace kv::finance
