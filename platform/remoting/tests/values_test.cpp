/*
 * Pins the behaviour callers rely on in four value types: exact four-place money, scaled decimals,
 * millisecond dates and 16-byte identifiers. Text goes through each type's parser or factory, and
 * the result is checked both as stored numbers and as printed text. Limits are probed from both
 * sides, so the largest accepted value sits near a neighbour that must throw. The tests share no
 * state.
 */
#include "zembra/remoting/values.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace zembra::remoting;

TEST(Currency, TextAndArithmeticAreExact) {
  struct Case {
    const char* text;
    std::int64_t raw;
    const char* printed;
  };
  // Raw counts ten-thousandths, so "12.5" is 125000; a leading plus and trailing zeros are lost on
  // printing.
  for (const Case& c : {Case{"0", 0, "0"}, Case{"12.5", 125000, "12.5"}, Case{"-0.0001", -1, "-0.0001"},
                        Case{"+3.1400", 31400, "3.14"}, Case{"922337203685477.5807", std::numeric_limits<std::int64_t>::max(), "922337203685477.5807"},
                        Case{"-922337203685477.5808", std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Currency::parse(c.text).raw(), c.raw);
    EXPECT_EQ(Currency::fromRaw(c.raw).toString(), c.printed);
  }
  // The magnitude ending in .5808 fits only with a minus sign, so the positive form must throw.
  for (const char* bad : {"", "-", "1.", ".", "1.00001", "1,5", "abc", "922337203685477.5808", "99999999999999999999999"})
    EXPECT_ANY_THROW(Currency::parse(bad)) << bad;
  // 0.1 + 0.2 is exactly 0.3 in ten-thousandths, unlike doubles
  EXPECT_EQ(Currency::parse("0.1") + Currency::parse("0.2"), Currency::parse("0.3"));
  // Scaling gives about -20000.5; truncation would yield -20000.
  EXPECT_EQ(Currency::fromDouble(-2.00005).raw(), -20001);  // half away from zero
  EXPECT_THROW(Currency::fromRaw(std::numeric_limits<std::int64_t>::max()) + Currency::fromRaw(1), std::overflow_error);
  // Units are multiplied by 10000, so this input lands about ten times past the 64-bit range.
  EXPECT_THROW(Currency::fromUnits(std::numeric_limits<std::int64_t>::max() / 1000), std::overflow_error);
}

TEST(Decimal, ParsesPrintsAndComparesByValue) {
  EXPECT_EQ(Decimal::parse("-123.4500").toString(), "-123.4500");
  EXPECT_EQ(Decimal::parse("0.0000000000000000000000000001").scale(), 28u);
  EXPECT_EQ(Decimal::parse("79228162514264337593543950335").magnitude(), Decimal::kMaxMagnitude);
  // Equality ignores scale: 150 at scale 2 equals 15 at scale 1.
  EXPECT_EQ(Decimal::parse("1.50"), Decimal::parse("1.5"));
  EXPECT_EQ(Decimal::parse("-0"), Decimal());
  EXPECT_LT(Decimal::parse("-2"), Decimal::parse("-1.999"));
  // These differ only in the 29th digit, which a comparison through double would lose.
  EXPECT_LT(Decimal::parse("7922816251426433759354395033.4"), Decimal::parse("7922816251426433759354395033.5"));
  EXPECT_GT(Decimal::parse("79228162514264337593543950335"), Decimal::parse("0.0000000000000000000000000001"));
  EXPECT_EQ(Decimal::fromInt64(-12345, 2).toString(), "-123.45");
  EXPECT_EQ(Decimal::fromDouble(0.1).toString(), "0.1");
  EXPECT_DOUBLE_EQ(Decimal::parse("-2.5").toDouble(), -2.5);
  for (const char* bad : {"79228162514264337593543950336", "0.00000000000000000000000000001", "1e5", "", "--1"})
    EXPECT_THROW(Decimal::parse(bad), std::invalid_argument) << bad;
}

TEST(DateTime, CountsMillisecondsFromTheOldZeroDate) {
  EXPECT_EQ(DateTime().toString(), "1899-12-30 00:00:00.000");
  EXPECT_EQ(DateTime::fromCivil(1899, 12, 31, 12).millis(), 36 * 3600 * 1000);
  EXPECT_DOUBLE_EQ(DateTime::fromCivil(1899, 12, 31, 12).toDays(), 1.5);
  // A negative fraction runs backwards from midnight: six hours before the zero date.
  EXPECT_EQ(DateTime::fromDays(-0.25).toString(), "1899-12-29 18:00:00.000");
  EXPECT_EQ(DateTime::fromCivil(1, 1, 1).millis(), DateTime::kMinMillis);
  EXPECT_EQ(DateTime::fromCivil(9999, 12, 31, 23, 59, 59, 999).millis(), DateTime::kMaxMillis);
  auto d = DateTime::fromCivil(2024, 2, 29, 23, 59, 58, 7);
  EXPECT_EQ(d.toString(), "2024-02-29 23:59:58.007");
  EXPECT_EQ(d.date(), std::chrono::year{2024} / 2 / 29);
  EXPECT_EQ(DateTime::fromTimePoint(d.timePoint()), d);
  EXPECT_THROW(DateTime::fromCivil(2023, 2, 29), std::invalid_argument);
  EXPECT_THROW(DateTime::fromMillis(DateTime::kMaxMillis + 1), std::out_of_range);
  // Converting so large a double to an integer is undefined in C++, so the range check must
  // precede the conversion.
  EXPECT_THROW(DateTime::fromDays(1e300), std::out_of_range);
}

TEST(Guid, TextFormRoundTrips) {
  auto g = Guid::parse("{50484d8d-e912-4147-9030-92db277f858c}");
  EXPECT_EQ(g.toString(), "{50484D8D-E912-4147-9030-92DB277F858C}");
  // Bytes follow the text's order; a little-endian first field would put 0x8D here.
  EXPECT_EQ(g.bytes()[0], 0x50);
  EXPECT_EQ(g.bytes()[15], 0x8C);
  EXPECT_EQ(Guid::parse("50484D8D-E912-4147-9030-92DB277F858C"), g);
  // Braces are optional, hyphens are not.
  for (const char* bad : {"", "{50484D8D-E912-4147-9030-92DB277F858}", "{50484D8D-E912-4147-9030-92DB277F858G}", "50484D8DE9124147903092DB277F858C"})
    EXPECT_THROW(Guid::parse(bad), std::invalid_argument) << bad;
  Guid a = Guid::random(), b = Guid::random();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.bytes()[6] >> 4, 4);
}
