// Bill numbering: the code of a bill from its type's rule and the next free running number.
#pragma once

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/transaction.hpp"
#include "zembra/fb/types.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::posting {

// The numbering rule of a bill type (BILLTYPE columns).
struct BillCodeRule {
    std::string Prefix;
    std::string Delimiter1;   // "无": none
    std::string Delimiter2;   // "无": none
    std::string DateFormat;   // a date pattern, "无": no date part
    std::string NumberFormat; // only its length counts: the minimum number of digits
    int ResetMode = 0;        // 0 daily, 1 monthly, 2 yearly
};

// Formats a date with the pattern language of bill type rules, without regard to case: "yyyy" and
// "yy" the year, "m"/"mm" the month (the minute right after an hour), "d"/"dd" the day, "h"/"hh"
// the hour, "n"/"nn" the minute, "s"/"ss" the second; text in quotes and every other character
// is copied.
std::string FormatBillDate(const zembra::fb::Timestamp& date, std::string_view pattern);

// PREFIX + DELIMITER1 + date part + DELIMITER2 + number padded with zeros to NUMBERFORMAT's length.
std::string FormatBillCode(const BillCodeRule& rule, const zembra::fb::Timestamp& billDate, std::int64_t number);

// The numbering period [start, end] of a bill date (both ends included).
std::pair<zembra::fb::Timestamp, zembra::fb::Timestamp> BillNumberPeriod(const zembra::fb::Timestamp& billDate, int resetMode);

// The numbers handed out by one call whose bills are not committed yet. Numbering elsewhere in the
// same account set counts them as taken, so that a number goes to one bill only though the bill is
// stored later; they are let go when the holder ends, which the caller places so that it ends after
// its transaction (committed: the bill holds the number; rolled back: the number is free again when
// it is still its period's highest).
class HeldBillNumbers {
public:
    HeldBillNumbers() = default;
    ~HeldBillNumbers();
    HeldBillNumbers(const HeldBillNumbers&) = delete;
    HeldBillNumbers& operator=(const HeldBillNumbers&) = delete;

    // `period` names the account set, the bill type and the numbering period.
    void Hold(const std::string& period, std::int64_t number);
    // The highest number that any call holds in a period, 0 for none.
    static std::int64_t HighestHeld(const std::string& period);

private:
    std::vector<std::pair<std::string, std::int64_t>> held_;
};

// Gives the bill the next free number of its type and period and returns its code. The number is
// handed out in a short transaction of its own on the same attachment, the period's counter
// (BILLNUMBER) written and committed at once, so that numbering never waits for another call's
// commit and saves and postings of one account set run side by side; `held` keeps the number taken
// until the caller's transaction has ended. BILLNO is written in the caller's transaction `tr`
// (which also sees a bill it has not committed yet); CODE_ is the caller's to write. The caller
// holds its account set's numbering lock while this runs. A bill renumbered gets a new number.
std::string NewBillCode(zembra::fb::Attachment& attachment, zembra::fb::Transaction& tr, std::int64_t billId,
                        const std::string& accountSet, HeldBillNumbers& held);

// The steps of NewBillCode, for a caller that numbers several bills in one numbering transaction.
// What numbering needs of the bill, read in the caller's transaction `tr`.
struct BillToNumber {
    std::int64_t BillId = 0;
    std::int64_t TypeId = 0;
    zembra::fb::Timestamp BillDate;
};
BillToNumber ReadBillToNumber(zembra::fb::Attachment& attachment, zembra::fb::Transaction& tr, std::int64_t billId);
// The bill's number and code, taken in the numbering transaction `own`, which writes the period's
// counter and which the caller commits; `held` holds the number from here on.
struct TakenBillNumber {
    std::int64_t Number = 0;
    std::string Code;
};
TakenBillNumber TakeBillNumber(zembra::fb::Attachment& attachment, zembra::fb::Transaction& own, const BillToNumber& bill,
                               const std::string& accountSet, HeldBillNumbers& held);
// Writes the bill's BILLNO in the caller's transaction.
void WriteBillNumber(zembra::fb::Attachment& attachment, zembra::fb::Transaction& tr, std::int64_t billId, std::int64_t number);

} // namespace kv::posting
