// Bill codes from the numbering rules as bill types store them, and the registry of pre-posting kinds.
#include "kv/posting/BillCode.hpp"
#include "kv/posting/PreparePost.hpp"

#include <gtest/gtest.h>

namespace {

using kv::posting::BillCodeRule;
using zembra::fb::Timestamp;

// A rule lists the prefix, the delimiter before the date, the one after it, the date pattern, the
// number pattern and the reset mode. "无" in a delimiter or the date pattern adds nothing to the
// code, so the last case gives N0012. The number pattern's length is a minimum width: 7 under
// "0001" becomes 0007, while 12345 under "000" keeps all its digits.
TEST(BillCode, DatePatternsAndPadding) {
    // Month, day, hour, minute and second are single digits so that padded and unpadded patterns
    // give different text: mm gives 03, m gives 3.
    const Timestamp t = Timestamp::fromFields(2026, 3, 7, 9, 5, 4);
    struct Case {
        BillCodeRule rule;
        std::int64_t number;
        const char* code;
    } cases[] = {
        {{"XSCKD", "-", "-", "YYYYMMDD", "0001", 0}, 7, "XSCKD-20260307-0007"},
        {{"CG", "无", "无", "yymmdd", "000", 1}, 12345, "CG260307" "12345"},
        {{"P", "", "/", "yyyy-mm-dd", "01", 2}, 3, "P2026-03-07/03"},
        {{"T", "[", "]", "yyyy-m-d hh:nn:ss", "0", 0}, 9, "T[2026-3-7 09:05:04]9"},
        {{"H", "", "", "hh:mm", "0", 0}, 1, "H09:051"},  // minutes after an hour
        {{"N", "无", "无", "无", "0000", 0}, 12, "N0012"},
    };
    for (const auto& c : cases) EXPECT_EQ(kv::posting::FormatBillCode(c.rule, t, c.number), c.code) << c.rule.DateFormat;
}

TEST(BillCode, PeriodsOfTheResetModes) {
    const Timestamp t = Timestamp::fromFields(2026, 2, 14, 15, 30);
    auto [dayStart, dayEnd] = kv::posting::BillNumberPeriod(t, 0);
    EXPECT_EQ(dayStart, Timestamp::fromFields(2026, 2, 14));
    EXPECT_EQ(dayEnd, Timestamp::fromFields(2026, 2, 15));  // the next midnight belongs to both days
    auto [monthStart, monthEnd] = kv::posting::BillNumberPeriod(t, 1);
    EXPECT_EQ(monthStart, Timestamp::fromFields(2026, 2, 1));
    // Only the date is compared, which leaves the end's time of day open; February 2026 has 28
    // days.
    EXPECT_EQ(monthEnd.date(), Timestamp::fromFields(2026, 2, 28).date());
    auto [yearStart, yearEnd] = kv::posting::BillNumberPeriod(t, 2);
    EXPECT_EQ(yearStart, Timestamp::fromFields(2026, 1, 1));
    EXPECT_EQ(yearEnd.date(), Timestamp::fromFields(2026, 12, 31).date());
    // A mode other than 0, 1 and 2 yields a period whose start and end coincide; which moment that
    // is stays unchecked.
    auto [otherStart, otherEnd] = kv::posting::BillNumberPeriod(t, 7);
    EXPECT_EQ(otherStart, otherEnd);
}

TEST(PreparePostKinds, RegistryIgnoresCaseAndLeavesOtherTypesToTheDefault) {
    struct Case {
        const char* code;
        const char* className;  // nullptr: no row
    } cases[] = {{"Purchase", "TkvPurchasePP"}, {"PURCHASE", "TkvPurchasePP"}, {"sale", "TkvSalePP"},
                 {"movegoods", "TkvMovePP"},    {"IniGoodsStock", "TkvIniGoodsStockPP"}, {"RETAIL", "TkvRetailPP"},
                 {"SaleOrder", nullptr},        {"MaterialFlowReceive", nullptr},        {"", nullptr}};
    for (const auto& c : cases) {
        const auto* kind = kv::posting::FindPreparePostKind(c.code);
        if (!c.className) {
            EXPECT_EQ(kind, nullptr) << c.code;
            continue;
        }
        // ASSERT leaves the test here on null, before the next line dereferences the pointer.
        ASSERT_NE(kind, nullptr) << c.code;
        // STREQ compares the text; EXPECT_EQ on two char pointers would compare addresses.
        EXPECT_STREQ(kind->ClassName, c.className);
    }
    EXPECT_FALSE(kv::posting::DefaultPreparePostKind().Registered);
}

} // namespace
