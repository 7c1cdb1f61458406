#include "kv/posting/BillCode.hpp"

#include "zembra/fb/statement.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace kv::posting {

namespace fb = zembra::fb;

namespace {

const std::string kNone = "无";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string Padded(unsigned value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*u", width, value);
    return buffer;
}

const std::string& Part(const std::string& text) {
    static const std::string empty;
    return text == kNone ? empty : text;
}

// The highest number of the type's bills in the period [start, end], the bill itself aside, with the
// numbers that calls still hold for bills not committed yet (`heldTop`, the highest of them). The
// period's counter answers it at once while a bill or a call still holds the counter's number;
// after the top bill was deleted, moved to another date or renumbered elsewhere, or its save
// failed, the period's bills are read once (through the type and date index) and the number below
// is free again, as it always was.
// A bill dated exactly at the period's end belongs to the next period as well: its number counts.
// The plans are fixed: index statistics of a growing table must not send these to the date index.
std::int64_t HighestBillNo(fb::Attachment& att, fb::Transaction& tr, std::int64_t typeId, const fb::Timestamp& start,
                           const fb::Timestamp& end, std::int64_t billId, std::int64_t heldTop) {
    auto scalar = [&](fb::Statement& st) {
        st.open(tr);
        const std::int64_t v = st.fetch() && !st.isNull(0) ? st.getInt64(0) : 0;
        st.close();
        return v;
    };
    fb::Statement counter(att, tr,
                          "SELECT LASTNO FROM BILLNUMBER WHERE BILLTYPE_ID = :TYPEID AND PERIODSTART = :STARTDATE "
                          "AND PERIODEND = :ENDDATE");
    counter.set("TYPEID", typeId).set("STARTDATE", start).set("ENDDATE", end);
    const std::int64_t last = scalar(counter);
    if (last > 0) {
        fb::Statement held(att, tr,
                           "SELECT COUNT(*) FROM BILL WHERE BILLTYPE_ID = :TYPEID AND BILLNO = :BILLNO "
                           "AND BILLDATE BETWEEN :STARTDATE AND :ENDDATE PLAN (BILL INDEX (IX_BILL_TYPE_NO_DATE))");
        held.set("TYPEID", typeId).set("BILLNO", last).set("STARTDATE", start).set("ENDDATE", end);
        if (heldTop >= last || scalar(held) > 0) {
            fb::Statement atEnd(att, tr,
                                "SELECT MAX(BILLNO) FROM BILL WHERE BILLTYPE_ID = :TYPEID AND BILLDATE = :ENDDATE "
                                "AND ID_ <> :BILLID PLAN (BILL INDEX (IX_BILL_TYPE_DATE))");
            atEnd.set("TYPEID", typeId).set("ENDDATE", end).set("BILLID", billId);
            return std::max({last, scalar(atEnd), heldTop});
        }
    }
    fb::Statement scan(att, tr,
                       "SELECT MAX(BILLNO) FROM BILL  WHERE BILLDATE BETWEEN :startdate AND :enddate  AND "
                       "BILLTYPE_ID = :ABILLTYPEID  AND ID_ <> :ABILLID PLAN (BILL INDEX (IX_BILL_TYPE_DATE))");
    scan.set("startdate", start).set("enddate", end).set("ABILLTYPEID", typeId).set("ABILLID", billId);
    return std::max(scalar(scan), heldTop);
}

// The numbers held by calls whose transactions have not ended, per account set, type and period.
struct HeldRegistry {
    std::mutex mutex;
    std::map<std::string, std::multiset<std::int64_t>> numbers;
};

HeldRegistry& Held() {
    static HeldRegistry registry;
    return registry;
}

} // namespace

HeldBillNumbers::~HeldBillNumbers() {
    auto& registry = Held();
    std::lock_guard lock(registry.mutex);
    for (const auto& [period, number] : held_) {
        auto found = registry.numbers.find(period);
        if (found == registry.numbers.end()) continue;
        if (auto n = found->second.find(number); n != found->second.end()) found->second.erase(n);
        if (found->second.empty()) registry.numbers.erase(found);
    }
}

void HeldBillNumbers::Hold(const std::string& period, std::int64_t number) {
    auto& registry = Held();
    std::lock_guard lock(registry.mutex);
    registry.numbers[period].insert(number);
    held_.emplace_back(period, number);
}

std::int64_t HeldBillNumbers::HighestHeld(const std::string& period) {
    auto& registry = Held();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.numbers.find(period);
    return found == registry.numbers.end() || found->second.empty() ? 0 : *found->second.rbegin();
}

std::string FormatBillDate(const fb::Timestamp& date, std::string_view pattern) {
    std::string out;
    const fb::Date d = date.date();
    const fb::Time t = date.time();
    bool afterHour = false;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = Lower(pattern[i]);
        if (c == '"' || c == '\'') {
            const std::size_t end = pattern.find(pattern[i], i + 1);
            const std::size_t stop = end == std::string_view::npos ? pattern.size() : end;
            out.append(pattern.substr(i + 1, stop - i - 1));
            i = stop == pattern.size() ? stop : stop + 1;
            continue;
        }
        std::size_t run = 1;
        while (i + run < pattern.size() && Lower(pattern[i + run]) == c) ++run;
        switch (c) {
        case 'y':
            out += run <= 2 ? Padded(static_cast<unsigned>(d.year() % 100), 2) : Padded(static_cast<unsigned>(d.year()), 4);
            afterHour = false;
            break;
        case 'm':
            out += Padded(afterHour ? t.minute() : d.month(), run >= 2 ? 2 : 1);
            afterHour = false;
            break;
        case 'd':
            out += Padded(d.day(), run >= 2 ? 2 : 1);
            afterHour = false;
            break;
        case 'h':
            out += Padded(t.hour(), run >= 2 ? 2 : 1);
            afterHour = true;
            break;
        case 'n':
            out += Padded(t.minute(), run >= 2 ? 2 : 1);
            afterHour = false;
            break;
        case 's':
            out += Padded(t.second(), run >= 2 ? 2 : 1);
            afterHour = false;
            break;
        default:
            out.append(pattern.substr(i, run));
            break;
        }
        i += run;
    }
    return out;
}

std::string FormatBillCode(const BillCodeRule& rule, const fb::Timestamp& billDate, std::int64_t number) {
    std::string digits = std::to_string(number);
    const std::size_t width = rule.NumberFormat.size();
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    const std::string datePart = rule.DateFormat == kNone ? std::string() : FormatBillDate(billDate, rule.DateFormat);
    return rule.Prefix + Part(rule.Delimiter1) + datePart + Part(rule.Delimiter2) + digits;
}

std::pair<fb::Timestamp, fb::Timestamp> BillNumberPeriod(const fb::Timestamp& billDate, int resetMode) {
    using namespace std::chrono;
    const year_month_day ymd = billDate.date().ymd();
    const fb::Time endOfDay = fb::Time::fromHms(23, 59, 59, 9999);
    switch (resetMode) {
    case 0: {
        // from the day's midnight to the next midnight, both included
        const fb::Date next(billDate.date().sysDays() + days(1));
        return {fb::Timestamp(billDate.date(), fb::Time()), fb::Timestamp(next, fb::Time())};
    }
    case 1: {
        const year_month_day last = ymd.year() / ymd.month() / std::chrono::last;
        return {fb::Timestamp(fb::Date(sys_days(ymd.year() / ymd.month() / 1)), fb::Time()),
                fb::Timestamp(fb::Date(sys_days(last)), endOfDay)};
    }
    case 2:
        return {fb::Timestamp(fb::Date(sys_days(ymd.year() / January / 1)), fb::Time()),
                fb::Timestamp(fb::Date(sys_days(ymd.year() / December / 31)), endOfDay)};
    default:
        return {fb::Timestamp(), fb::Timestamp()};
    }
}

BillToNumber ReadBillToNumber(fb::Attachment& att, fb::Transaction& tr, std::int64_t billId) {
    // The bill as the caller's transaction sees it: a new bill is not committed yet.
    fb::Statement bill(att, tr, "SELECT BILLDATE, BILLTYPE_ID FROM BILL WHERE ID_ = :id");
    bill.set("id", billId).open(tr);
    if (!bill.fetch()) throw std::runtime_error("生成单据编号时，该单据不存在！");
    BillToNumber out{billId, bill.isNull(1) ? 0 : bill.getInt64(1),
                     bill.isNull(0) ? fb::Timestamp() : bill.getValue(0).asTimestamp()};
    bill.close();
    return out;
}

TakenBillNumber TakeBillNumber(fb::Attachment& att, fb::Transaction& own, const BillToNumber& bill, const std::string& accountSet,
                               HeldBillNumbers& held) {
    // The numbering transaction reads what other calls have committed, and the numbers that calls
    // (those numbered before in the same transaction included) still hold.
    fb::Statement ruleQuery(att, own,
                            "SELECT PREFIX, DELIMITER1, DELIMITER2, DATAFORMAT, NUMBERFORMAT, RESETMODE FROM BILLTYPE  "
                            "WHERE  ID_ = :ABILLTYPEID ");
    ruleQuery.set("ABILLTYPEID", bill.TypeId).open(own);
    if (!ruleQuery.fetch()) throw std::runtime_error("生成单据编号时找不到单据类别！");
    auto text = [&](int c) { return ruleQuery.isNull(c) ? std::string() : ruleQuery.getString(c); };
    BillCodeRule rule{text(0), text(1), text(2), text(3), text(4),
                      ruleQuery.isNull(5) ? 0 : static_cast<int>(ruleQuery.getInt64(5))};
    ruleQuery.close();

    const auto [start, end] = BillNumberPeriod(bill.BillDate, rule.ResetMode);
    const std::string period = accountSet + "|" + std::to_string(bill.TypeId) + "|" + start.toString() + "|" + end.toString();
    std::int64_t number =
        HighestBillNo(att, own, bill.TypeId, start, end, bill.BillId, HeldBillNumbers::HighestHeld(period)) + 1;
    std::string code = FormatBillCode(rule, bill.BillDate, number);
    fb::Statement taken(att, own, "select count(*) from bill where code_ = :billcode and id_ <> :billid");
    for (;;) {
        taken.set("billcode", code).set("billid", bill.BillId).open(own);
        const bool used = taken.fetch() && taken.getInt64(0) > 0;
        taken.close();
        if (!used) break;
        code = FormatBillCode(rule, bill.BillDate, ++number);
    }
    fb::Statement counter(att, own,
                          "UPDATE OR INSERT INTO BILLNUMBER (BILLTYPE_ID, PERIODSTART, PERIODEND, LASTNO) "
                          "VALUES (:TYPEID, :STARTDATE, :ENDDATE, :LASTNO) MATCHING (BILLTYPE_ID, PERIODSTART, PERIODEND)");
    counter.set("TYPEID", bill.TypeId).set("STARTDATE", start).set("ENDDATE", end).set("LASTNO", number).execute(own);
    held.Hold(period, number);
    return {number, code};
}

void WriteBillNumber(fb::Attachment& att, fb::Transaction& tr, std::int64_t billId, std::int64_t number) {
    fb::Statement save(att, tr, "update bill set billno = :billno where id_ = :billid");
    save.set("billno", number).set("billid", billId).execute(tr);
}

std::string NewBillCode(fb::Attachment& att, fb::Transaction& tr, std::int64_t billId, const std::string& accountSet,
                        HeldBillNumbers& held) {
    const BillToNumber bill = ReadBillToNumber(att, tr, billId);
    // The number's own short transaction: it commits the counter at once.
    fb::Transaction own(att);
    const TakenBillNumber taken = TakeBillNumber(att, own, bill, accountSet, held);
    own.commit();
    WriteBillNumber(att, tr, billId, taken.Number);
    return taken.Code;
}

} // namespace kv::posting
