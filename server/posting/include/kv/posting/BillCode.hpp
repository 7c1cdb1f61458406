// Bill numbering: the code of a bill from its type's rule and the next free running number.
#pragma once

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/transaction.hpp"
#include "zembra/fb/types.hpp"

#include <cstdint>
#include <string>
#include <string_view>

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

// Gives the saved bill the next free number of its type and period inside the caller's
// transaction: writes BILLNO and the period's counter (BILLNUMBER) and returns the code (CODE_ is
// the caller's to write). The caller holds its account set's numbering lock until its transaction
// ends, so that no other bill takes the same number in between. A bill renumbered gets a new number.
std::string NewBillCode(zembra::fb::Attachment& attachment, zembra::fb::Transaction& tr, std::int64_t billId);

} // namespace kv::posting
