/*
 * Divides a bill's amount over the open bills it settles. The shared state is rows_, where
 * REFBILLID names the settled bill and MONEY holds the amount given to it. Load fills rows_ from
 * the finance service, AddOpenBills and Resettle bring in bills that have no row yet, SetMoney and
 * AutoAssign write amounts, and Save works out what stays open, numbers the new rows and sends the
 * changes as a delta. Edits go through the dataset's cursor, so moveTo comes before edit, setValue
 * and post, while reads through visibleRow name their row by index.
 */
#include "kv/client/BillSettlement.hpp"
#include "kv/client/Deltas.hpp"

#include "kv/client/BillHandler.hpp"
#include "kv/client/ClientMessages.hpp"

#include "zembra/data/stream.hpp"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <map>

namespace kv::client {

namespace data = zembra::data;
using namespace billmath;

namespace {

// An answer without datasets still yields an empty one under the asked name, so callers can loop
// over it. The name is set again at the end because a dataset moved out of the stream replaces the
// one named here.
data::Dataset FirstOf(const zembra::remoting::Binary& stream, const char* name) {
    auto sets = data::readDatasets(stream);
    data::Dataset d(name);
    if (!sets.empty()) d = std::move(sets.front());
    d.setName(name);
    return d;
}

// The local clock, not UTC. The factor 10 makes ticks of a tenth of a millisecond: 1.5 s after
// midnight is 1500 ms, so 15000 ticks.
data::Value Now() {
    const QDateTime t = QDateTime::currentDateTime();
    const QDate d = t.date();
    const data::Date day(std::chrono::sys_days(std::chrono::year(d.year()) / d.month() / d.day()));
    return data::Timestamp(day, data::Time(data::Time::Ticks(std::int64_t(t.time().msecsSinceStartOfDay()) * 10)));
}

std::int64_t IdOf(const data::Dataset& d, const char* field) { return d.isNull(field) ? 0 : d.value(field).asInt64(); }

} // namespace

void TkvBillSettlement::Load(std::int64_t billId) { rows_ = FirstOf(finance_.GetAssignedBill(billId), "BILLASSIGN"); }

data::Dataset TkvBillSettlement::OpenBills(std::int64_t billId, std::int64_t partnerId, std::int64_t shopId) {
    return FirstOf(finance_.GetBillForAssign(partnerId, shopId, accountCode_.toStdString(), billId), "BillForAssign");
}

int TkvBillSettlement::AddOpenBills(std::int64_t billId, std::int64_t partnerId, std::int64_t shopId, std::int64_t userId) {
    return AddRows(OpenBills(billId, partnerId, shopId), billId, userId);
}

// REFBILLID decides what is new: a listed bill that already has a row is passed over, so the
// amount entered for it stays. Returns the number of rows added; at 0 rows_ is untouched.
int TkvBillSettlement::AddRows(const data::Dataset& open, std::int64_t billId, std::int64_t userId) {
    std::map<std::int64_t, bool> settled;
    for (std::size_t r = 0; r < rows_.recordCount(); ++r)
        settled[rows_.visibleRow(r).values.at(rows_.requireField("REFBILLID")).asInt64()] = true;
    std::vector<std::size_t> fresh;
    for (std::size_t r = 0; r < open.recordCount(); ++r)
        if (!settled.count(open.visibleRow(r).values.at(open.requireField("REFBILLID")).asInt64())) fresh.push_back(r);
    if (fresh.empty()) return 0;
    // a row not saved yet holds a number of its own below 0 until it is sent
    std::int64_t provisional = 0;
    // Starting from the lowest id present keeps new numbers apart from those of an earlier call:
    // with -1 and -2 in use the next row gets -3. Ids above 0 leave the start at 0, so the first
    // new row gets -1.
    for (std::size_t r = 0; r < rows_.recordCount(); ++r) {
        const auto& id = rows_.visibleRow(r).values.at(rows_.requireField("ID_"));
        if (!id.isNull()) provisional = std::min(provisional, id.asInt64());
    }
    const data::Value now = Now();
    for (const auto r : fresh) {
        // Values are copied by position, not by name, so both datasets must list their shared
        // columns in the same order.
        const auto& from = open.visibleRow(r).values;
        rows_.append();
        // the open bill's fields in the rows' order, then this bill's own; the id when it is sent
        for (std::size_t f = 0; f < rows_.fields().size() && f < from.size(); ++f) rows_.setValue(f, from[f]);
        // Set after the copy, which would otherwise overwrite these fields with the open bill's
        // values.
        rows_.setValue("ID_", --provisional);
        rows_.setValue("BILLID", billId);
        rows_.setValue("OPERATOR", userId);
        rows_.setValue("MD_", now);
        rows_.post();
    }
    rows_.first();
    return static_cast<int>(fresh.size());
}

void TkvBillSettlement::Clear() {
    rows_.first();
    while (!rows_.empty()) rows_.remove();
}

Numeric TkvBillSettlement::Assigned() const { return TkvBillReCalc::Sum(const_cast<data::Dataset&>(rows_), "MONEY"); }

bool TkvBillSettlement::IsRedWord(int row) const {
    const auto& v = rows_.visibleRow(static_cast<std::size_t>(row)).values.at(rows_.requireField("ISREDWORD"));
    return !v.isNull() && v.asInt64() == 1;
}

Numeric TkvBillSettlement::Open(std::size_t row) const {
    const auto& v = rows_.visibleRow(row).values.at(rows_.requireField("REFBILLLEFTMONEY"));
    return v.isNull() ? Numeric(0, kScale) : Num(v);
}

// The amount must lie between 0 and the open amount, whichever sign that has: 80 open allows 0 to
// 80, -50 open allows -50 to 0, and nothing open allows just 0. No amount counts as 0. The check
// runs before edit, so a refused amount leaves the row as it was.
void TkvBillSettlement::SetMoney(int row, const std::optional<Numeric>& money) {
    const Numeric value = money ? money->rescaled(kScale) : Numeric(0, kScale);
    // compared in single precision, as the grid keeps its figures
    const float open = static_cast<float>(Open(static_cast<std::size_t>(row)).toDouble());
    const float v = static_cast<float>(value.toDouble());
    const float low = open > 0 ? 0.0f : open, high = open > 0 ? open : 0.0f;
    if (v < low || v > high)
        throw TkvBillError(QStringLiteral("输入错误，录入金额必须在“%1”与 “%2”之间").arg(double(low), 0, 'f', 6).arg(double(high), 0, 'f', 6),
                           QStringLiteral("MONEY"), row);
    rows_.moveTo(static_cast<std::size_t>(row));
    rows_.edit();
    rows_.setValue("MONEY", value);
    rows_.setValue("MD_", Now());
    rows_.post();
}

// Works in two passes: the first takes returns in full and sets the other rows to 0, the second
// hands out the payable amount plus those returns in row order. The returns must be summed first,
// since they raise what the later rows can receive.
void TkvBillSettlement::AutoAssign(const Numeric& payable, bool redWordShown) {
    // What is open of each bill is what its row was made from: as the bill was listed, or as the
    // database gave it the last time the row was refreshed ("重新结算"). The database checks it again
    // when the rows are saved.
    const data::Value now = Now();
    const auto set = [&](std::size_t r, const Numeric& money) {
        rows_.moveTo(r);
        rows_.edit();
        rows_.setValue("MONEY", money);
        rows_.setValue("MD_", now);
        rows_.post();
    };
    Numeric returned(0, kScale);
    for (std::size_t r = 0; r < rows_.recordCount(); ++r) {
        // Red-word rows take no part: shown, they stop the run; otherwise they keep their MONEY
        // and are skipped in both passes.
        if (IsRedWord(static_cast<int>(r))) {
            if (redWordShown) throw TkvBillError(QStringLiteral("系统不允许对红冲单据自动结算，请反选“显示红冲单据”再自动结算"));
            continue;
        }
        const Numeric left = Open(r);
        if (left.units() < 0) {  // a return still owed back
            set(r, left);
            returned += left;
        } else {
            set(r, Numeric(0, kScale));
        }
    }
    // Returns are negative, so subtracting them adds to the amount. With 100 payable and rows open
    // at -30, 80 and 90, the spread is 130: the second row takes 80, the third the remaining 50,
    // and the loop ends at 0.
    Numeric spread = payable.rescaled(kScale) - returned;
    for (std::size_t r = 0; r < rows_.recordCount() && spread.units() != 0; ++r) {
        if (IsRedWord(static_cast<int>(r))) continue;
        const Numeric left = Open(r);
        if (left.units() <= 0) continue;
        const Numeric take = spread <= left ? spread : left;
        set(r, take);
        spread -= take;
    }
}

void TkvBillSettlement::Resettle(std::int64_t billId, std::int64_t partnerId, std::int64_t shopId, std::int64_t userId) {
    auto open = OpenBills(billId, partnerId, shopId);
    // Leaving before cancelUpdates keeps pending edits when the service lists no open bill.
    if (open.empty()) return;
    rows_.cancelUpdates();
    // the row of each settled bill, found again after the rows are reloaded
    std::map<std::int64_t, int> rowOf;
    const auto index = [&] {
        rowOf.clear();
        const std::size_t ref = rows_.requireField("REFBILLID");
        // emplace keeps the first row if a REFBILLID occurs twice.
        for (std::size_t r = 0; r < rows_.recordCount(); ++r) rowOf.emplace(rows_.visibleRow(r).values.at(ref).asInt64(), static_cast<int>(r));
    };
    const auto find = [&](std::int64_t ref) {
        const auto it = rowOf.find(ref);
        return it == rowOf.end() ? -1 : it->second;
    };
    index();
    // the stored rows of bills still open are refreshed by the database from their present figures
    bool refreshed = false;
    const data::Value now = Now();
    for (open.first(); !open.eof(); open.next()) {
        const int r = find(IdOf(open, "REFBILLID"));
        if (r < 0) continue;
        rows_.moveTo(static_cast<std::size_t>(r));
        rows_.edit();
        // Marks the row for the database to refresh; Save later puts the mark back to 0.
        rows_.setValue("REFRESHING", std::int64_t(1));
        rows_.setValue("ISREDWORD", open.value("ISREDWORD"));
        rows_.setValue("MD_", now);
        rows_.post();
        refreshed = true;
    }
    if (refreshed) {
        ApplyDelta<TkvBillError>(finance_, data::makeDelta(rows_));
        // The refreshed figures exist in the database until they are read back here. Row positions
        // may differ after the reload, so the index is built anew before it is used again.
        Load(billId);
        index();
    }
    // what stays open of each refreshed bill, before this bill's amount: as the database found it
    for (open.first(); !open.eof(); open.next()) {
        const int r = find(IdOf(open, "REFBILLID"));
        if (r < 0) continue;
        const Numeric left = Open(static_cast<std::size_t>(r));
        rows_.moveTo(static_cast<std::size_t>(r));
        rows_.edit();
        rows_.setValue("CURLEFTMONEY", left);
        rows_.post();
    }
    // Comes last, so that bills whose rows came back with Load are recognised and just the
    // remaining open ones are added.
    AddRows(open, billId, userId);
}

void TkvBillSettlement::Save(bool posted, const Numeric& leftToSettle, const QString& billWord) {
    if (leftToSettle.units() < 0) throw TkvBillError(QStringLiteral("可结算金额不能小于0，请检查！"), QStringLiteral("TOTALMONEY"), 0);
    for (std::size_t r = 0; r < rows_.recordCount(); ++r) {
        const Numeric open = Open(r);
        rows_.moveTo(r);
        Numeric left = open - Num(rows_.value("MONEY"));
        // What stays open may reach 0 but not change sign: 100 open with 120 assigned gives -20,
        // stored as 0, and -50 open with -60 assigned gives 10, also stored as 0.
        if ((open.units() >= 0 && left.units() < 0) || (open.units() < 0 && left.units() > 0)) left = Numeric(0, kScale);
        const auto unchanged = [&](const char* f, const data::Value& v) { return rows_.value(f) == v; };
        const data::Value refreshing(std::int64_t(0)), audited(std::int64_t(posted ? 1 : 0)), rest(left);
        // Rows already holding these values are not edited, so a save without real changes adds
        // nothing to the change log and can end at hasChanges.
        if (unchanged("REFRESHING", refreshing) && unchanged("AUDITED", audited) && !rows_.isNull("CURLEFTMONEY") &&
            Num(rows_.value("CURLEFTMONEY")) == left)
            continue;
        rows_.edit();
        rows_.setValue("REFRESHING", refreshing);
        rows_.setValue("AUDITED", audited);
        rows_.setValue("CURLEFTMONEY", rest);
        rows_.post();
    }
    if (!rows_.hasChanges()) return;
    // the rows added since the last save take their ids from one block
    std::vector<std::size_t> unnumbered;
    for (std::size_t r = 0; r < rows_.recordCount(); ++r)
        if (const auto& id = rows_.visibleRow(r).values.at(rows_.requireField("ID_")); id.isNull() || id.asInt64() < 0) unnumbered.push_back(r);
    if (!unnumbered.empty()) {
        // One call reserves as many ids as there are new rows and returns the first: for three
        // rows and 500 they get 500, 501 and 502. This must precede makeDelta, or the provisional
        // numbers would be sent.
        std::int64_t nextId = system_.GetStepId(static_cast<std::int32_t>(unnumbered.size()));
        for (const auto r : unnumbered) {
            rows_.moveTo(r);
            rows_.edit();
            rows_.setValue("ID_", nextId++);
            rows_.post();
        }
    }
    try {
        ApplyDelta(finance_, data::makeDelta(rows_));
        // Merged after the service has accepted the delta, so the same changes are not sent again
        // by the next save.
        rows_.mergeChangeLog();
    } catch (const std::exception& e) {
        rows_.cancelUpdates();
        const QString text = GetErrorMessage(e);
        // The case is told by the message text alone, so this phrase must match the service's
        // wording; with other wording the general error below is thrown.
        if (text.contains(QStringLiteral("剩余金额与原单剩余金额不符！")))
            throw TkvBillError(QStringList{QStringLiteral("保存结算数据失败，剩余金额与原单剩余金额不符！"), QStringLiteral("解决办法:"),
                                           QStringLiteral("1. 请点“重新结算”来刷新数据,然后保存！"),
                                           QStringLiteral("2. 可能有部份单据已被其它%1结算完毕，请确保这部份单据末重新结算!").arg(billWord)}
                                   .join(QLatin1Char('\r')));
        throw TkvBillError(QStringLiteral("保存结算数据错误：") + text);
    }
}

} // namespace kv::client
