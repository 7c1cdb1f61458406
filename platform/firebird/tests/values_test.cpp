/*
 * Pins down the conversions and arithmetic of the value types, with no database involved. A
 * Numeric is a 64-bit count of units with a decimal scale, and the tests hold it to exact results
 * or an Error, with rounding only where a smaller scale is requested. Dates and times are checked
 * field by field, through std::chrono and as text. Value comes last because its conversions lean
 * on the other types.
 */
#include "zembra/fb/error.hpp"
#include "zembra/fb/types.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zembra::fb {
namespace {

TEST(Numeric, TextFormIsExactBothWays) {
    // The number is units divided by ten to the power of scale: "123.45" is 12345 units at scale
    // 2. Trailing zeros count towards the scale, so "-.50" gives -50 at scale 2.
    struct Case { const char* in; std::int64_t units; int scale; const char* out; };
    const Case cases[] = {
        {"0", 0, 0, "0"},
        {"123.45", 12345, 2, "123.45"},
        {"-0.0001", -1, 4, "-0.0001"},
        {"+7", 7, 0, "7"},
        {".5", 5, 1, "0.5"},
        {"-.50", -50, 2, "-0.50"},
        {"  42.10 ", 4210, 2, "42.10"},
        {"922337203685477.5807", std::numeric_limits<std::int64_t>::max(), 4, "922337203685477.5807"},
        {"-922337203685477.5808", std::numeric_limits<std::int64_t>::min(), 4, "-922337203685477.5808"},
        {"0.000000000000000001", 1, 18, "0.000000000000000001"},
    };
    for (const Case& c : cases) {
        Numeric n = Numeric::parse(c.in);
        // Units and scale are compared separately because Numeric equality goes by value and would
        // accept 1.5 for 1.50.
        EXPECT_EQ(n.units(), c.units) << c.in;
        EXPECT_EQ(n.scale(), c.scale) << c.in;
        EXPECT_EQ(n.toString(), c.out) << c.in;
        EXPECT_EQ(Numeric::parse(n.toString()), n) << c.in;
    }
    // The last two just miss a limit: one is a single unit above the 64-bit maximum at scale 4,
    // the other has 19 decimals where 18 still pass.
    for (const char* bad : {"", "-", ".", "1e3", "12a", "1.2.3", "922337203685477.5808", "0.0000000000000000001"})
        EXPECT_THROW(Numeric::parse(bad), Error) << bad;
}

TEST(Numeric, RescalesRoundsAndComparesByValue) {
    // Halves round away from zero: 1.2345 drops to 1.23, 1.2350 rises to 1.24, and the negative
    // values mirror this.
    EXPECT_EQ(Numeric(12345, 4).rescaled(2).toString(), "1.23");
    EXPECT_EQ(Numeric(12350, 4).rescaled(2).toString(), "1.24");
    EXPECT_EQ(Numeric(-12350, 4).rescaled(2).toString(), "-1.24");
    EXPECT_EQ(Numeric(-12349, 4).rescaled(2).toString(), "-1.23");
    EXPECT_EQ(Numeric(5, 1).rescaled(4).toString(), "0.5000");
    // Widening the scale by one multiplies the units by ten, which the largest value cannot take.
    EXPECT_THROW(Numeric(std::numeric_limits<std::int64_t>::max(), 0).rescaled(1), Error);

    EXPECT_EQ(Numeric(15, 1), Numeric(150, 2));
    EXPECT_LT(Numeric(-1, 0), Numeric(1, 18));
    // Bringing both sides to scale 18 would overflow 64 bits, yet the comparison has to give the
    // right order.
    EXPECT_GT(Numeric(std::numeric_limits<std::int64_t>::max(), 0), Numeric(std::numeric_limits<std::int64_t>::max(), 18));

    // The result takes the larger scale: 10 + 2 units at scale 2 here, and 10000 - 1 units at
    // scale 4 below.
    EXPECT_EQ((Numeric(1, 1) + Numeric(2, 2)).toString(), "0.12");
    EXPECT_EQ((Numeric(1, 0) - Numeric(1, 4)).toString(), "0.9999");
    EXPECT_THROW(Numeric(std::numeric_limits<std::int64_t>::max(), 4) + Numeric(1, 4), Error);
    // The smallest 64-bit integer has no positive counterpart, so negating it must throw and not
    // wrap.
    EXPECT_THROW(-Numeric(std::numeric_limits<std::int64_t>::min(), 0), Error);

    // Ten thousand steps of 0.0001 make exactly 1, where doubles drift.
    Numeric sum(0, 4);
    double dsum = 0;
    for (int i = 0; i < 10000; ++i) {
        sum += Numeric(1, 4);
        dsum += 0.0001;
    }
    EXPECT_EQ(sum.toString(), "1.0000");
    EXPECT_NE(dsum, 1.0);

    // The double nearest to 1.005 lies slightly below it, so rounding its binary value would give
    // 1.00.
    EXPECT_EQ(Numeric::fromDouble(1.005, 2).toString(), "1.01");  // decimal rounding of the shortest form
    EXPECT_EQ(Numeric::fromDouble(-2.5, 0).toString(), "-3");
    EXPECT_EQ(Numeric(7, 0).toInt64Exact(), 7);
    EXPECT_THROW(Numeric(75, 1).toInt64Exact(), Error);
}

TEST(DateTime, FieldsChronoAndTextAgree) {
    using namespace std::chrono;
    // The last field counts ten-thousandths of a second, so 1234 is the 123400us added in the
    // chrono comparison.
    Timestamp t = Timestamp::fromFields(2024, 2, 29, 23, 59, 58, 1234);
    EXPECT_EQ(t.toString(), "2024-02-29 23:59:58.1234");
    EXPECT_EQ(t.date().year(), 2024);
    EXPECT_EQ(t.date().month(), 2u);
    EXPECT_EQ(t.date().day(), 29u);
    EXPECT_EQ(t.time().hour(), 23u);
    EXPECT_EQ(t.time().minute(), 59u);
    EXPECT_EQ(t.time().second(), 58u);
    EXPECT_EQ(t.time().fraction10k(), 1234u);

    auto sys = t.toSysTime();
    EXPECT_EQ(sys, sys_days{2024y / February / 29} + 23h + 59min + 58s + 123400us);
    EXPECT_EQ(Timestamp::fromSysTime(sys), t);
    EXPECT_EQ(Timestamp::fromLocalTime(t.toLocalTime()), t);
    // Precision beyond 1/10000 s is cut off, before 1970 too.
    EXPECT_EQ(Timestamp::fromSysTime(sys_days{1969y / December / 31} + 12h + 1us).toString(), "1969-12-31 12:00:00.0000");

    EXPECT_EQ(Timestamp::parse("2024-02-29 23:59:58.1234"), t);
    // The fifth decimal is dropped: rounding .12345 up would give 1235 and break the equality.
    EXPECT_EQ(Timestamp::parse("2024-02-29T23:59:58.12345"), t);
    EXPECT_EQ(Timestamp::parse("2001-01-02").toString(), "2001-01-02 00:00:00.0000");
    EXPECT_EQ(Time::parse("7:05").toString(), "07:05:00.0000");
    EXPECT_EQ(Date::parse("0001-01-01").toString(), "0001-01-01");

    // 2023 is no leap year, and the year may not run to five digits.
    for (const char* bad : {"2023-02-29", "2024-13-01", "2024-1", "abc", "10000-01-01"})
        EXPECT_THROW(Date::parse(bad), Error) << bad;
    for (const char* bad : {"24:00", "12:60", "12", "1:2:3:4", "12:00:00.x"})
        EXPECT_THROW(Time::parse(bad), Error) << bad;
}

TEST(Value, ConvertsOnlyWithoutLoss) {
    EXPECT_EQ(Value(42).kind(), ValueKind::Int);
    // A character pointer converts to bool more readily than to a string class, so this guards
    // against text being stored as a Bool.
    EXPECT_EQ(Value("x").kind(), ValueKind::Text);
    EXPECT_EQ(Value(true).kind(), ValueKind::Bool);
    EXPECT_TRUE(Value().isNull());

    EXPECT_EQ(Value("12.50").asNumeric(), Numeric(125, 1));
    EXPECT_EQ(Value(0.1).asNumeric().toString(), "0.1");
    // 3.00 loses nothing as an integer, while the 12.5 and 2.5 further down would lose their
    // fraction and throw.
    EXPECT_EQ(Value(Numeric(300, 2)).asInt64(), 3);
    EXPECT_EQ(Value(" 17 ").asInt64(), 17);
    EXPECT_DOUBLE_EQ(Value("2.5").asDouble(), 2.5);
    EXPECT_EQ(Value("2024-05-06 07:08:09").asTimestamp(), Timestamp::fromFields(2024, 5, 6, 7, 8, 9));
    EXPECT_EQ(Value(Date::fromYmd(2024, 5, 6)).asTimestamp().toString(), "2024-05-06 00:00:00.0000");
    EXPECT_EQ(Value(0.5).asString(), "0.5");
    EXPECT_EQ(Value(Numeric(-5, 3)).asString(), "-0.005");

    EXPECT_THROW(Value(Numeric(125, 1)).asInt64(), Error);
    EXPECT_THROW(Value(2.5).asInt64(), Error);
    EXPECT_THROW(Value("abc").asDouble(), Error);
    // Null is refused and does not read as zero.
    EXPECT_THROW(Value().asInt64(), Error);
    EXPECT_THROW(Value(Date()).asInt64(), Error);
    EXPECT_THROW(Value(1).asBytes(), Error);
}

} // namespace
} // namespace zembra::fb
