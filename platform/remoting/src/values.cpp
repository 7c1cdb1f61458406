/*
 * Converts, parses, compares and prints four value types: a fixed-point amount, a decimal that
 * carries its own scale, a date and time, and a GUID. Text for both number types first passes
 * through one splitter that checks the syntax; each type then gathers the digits in 128-bit
 * integers and applies its own range. Conversions to Decimal end in its checking constructor, and
 * those to DateTime end in fromMillis, so the limits are enforced there whatever the source. Input
 * that does not fit is reported by a standard exception. The values keep no shared state here, but
 * random GUIDs draw on OpenSSL's generator and the current time on the process's time zone.
 */
#include "zembra/remoting/values.hpp"

#include <openssl/rand.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace zembra::remoting {

namespace {

using U128 = unsigned __int128;

// Splits "-123.4500" into sign, digits before and after the point; throws on anything else.
struct DecimalText {
  bool negative = false;
  // Both parts are views into the caller's text, so they are valid only as long as that text is.
  std::string_view whole;
  std::string_view fraction;
};

// One side of the point may be missing only on the left: ".5" is accepted with an empty whole
// part, while "5.", "." and a lone sign are rejected. The argument what only names the expected
// kind of value in the error message.
DecimalText splitDecimalText(std::string_view text, const char* what) {
  DecimalText t;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    t.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  auto point = text.find('.');
  // Without a point, find gives npos and substr takes the whole text, so "12" leaves the fraction
  // empty.
  t.whole = text.substr(0, point);
  if (point != std::string_view::npos) t.fraction = text.substr(point + 1);
  auto digits = [](std::string_view s) {
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  if ((t.whole.empty() && t.fraction.empty()) || !digits(t.whole) || !digits(t.fraction) ||
      (point != std::string_view::npos && t.fraction.empty()))
    throw std::invalid_argument(std::string("not a ") + what + ": \"" + std::string(text) + "\"");
  return t;
}

}  // namespace

// ---- Currency ---------------------------------------------------------------------------------------------

Currency Currency::fromUnits(std::int64_t units) {
  std::int64_t raw;
  // The builtin reports overflow instead of letting the signed multiplication run into undefined
  // behaviour.
  if (__builtin_mul_overflow(units, kScale, &raw)) throw std::overflow_error("Currency out of range");
  return fromRaw(raw);
}

Currency Currency::fromDouble(double value) {
  double scaled = std::round(value * kScale);
  // The bounds are lopsided because 2^63 is a double but the largest int64 is not: 2^63 itself
  // must be refused, while -2^63 still fits. The test has to come before the cast, which is
  // undefined for values out of range, and isfinite also stops NaN.
  if (!std::isfinite(scaled) || scaled >= 9.2233720368547758e18 || scaled < -9.2233720368547758e18)
    throw std::overflow_error("Currency out of range");
  return fromRaw(static_cast<std::int64_t>(scaled));
}

Currency Currency::parse(std::string_view text) {
  auto t = splitDecimalText(text, "currency value");
  // Counts the digits as written, so "1.50000" is refused although its last zero carries nothing;
  // Decimal::parse is more lenient with surplus zeros.
  if (t.fraction.size() > 4) throw std::invalid_argument("currency value has more than four decimals: \"" + std::string(text) + "\"");
  U128 raw = 0;
  for (char c : t.whole) {
    raw = raw * 10 + static_cast<unsigned>(c - '0');
    if (raw > (U128{1} << 63)) break;  // already out of range; stop before the 128 bits overflow
  }
  raw *= kScale;
  U128 frac = 0;
  // Pads the fraction on the right to four digits: "1.5" gives 5000 here, and 1 * kScale + 5000 as
  // the raw value.
  for (std::size_t i = 0; i < 4; ++i) frac = frac * 10 + (i < t.fraction.size() ? static_cast<unsigned>(t.fraction[i] - '0') : 0);
  raw += frac;
  // A negative amount may reach 2^63, one more than a positive one, so the lowest raw value can be
  // parsed back from its own text.
  const U128 limit = t.negative ? (U128{1} << 63) : (U128{1} << 63) - 1;
  if (raw > limit) throw std::overflow_error("Currency out of range: \"" + std::string(text) + "\"");
  return fromRaw(t.negative ? static_cast<std::int64_t>(-static_cast<__int128>(raw)) : static_cast<std::int64_t>(raw));
}

std::string Currency::toString() const {
  // Widened before negating, since the lowest int64 has no positive counterpart in 64 bits.
  U128 mag = raw_ < 0 ? -static_cast<__int128>(raw_) : raw_;
  auto whole = static_cast<std::uint64_t>(mag / kScale);
  auto frac = static_cast<unsigned>(mag % kScale);
  std::string s = (raw_ < 0 ? "-" : "") + std::to_string(whole);
  // Whole amounts print without a point. Otherwise the fraction is printed with leading zeros and
  // loses its trailing ones: a remainder of 500 becomes ".0500" and then ".05". As frac is not
  // zero, the trimming stops at a digit before it reaches the point.
  if (frac != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%04u", frac);
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    s += f;
  }
  return s;
}

Currency Currency::operator+(Currency other) const {
  std::int64_t r;
  if (__builtin_add_overflow(raw_, other.raw_, &r)) throw std::overflow_error("Currency out of range");
  return fromRaw(r);
}

Currency Currency::operator-(Currency other) const {
  std::int64_t r;
  if (__builtin_sub_overflow(raw_, other.raw_, &r)) throw std::overflow_error("Currency out of range");
  return fromRaw(r);
}

// Subtracting from zero reuses the overflow check, so negating the lowest amount throws instead of
// wrapping.
Currency Currency::operator-() const { return Currency{} - *this; }

// ---- Decimal ----------------------------------------------------------------------------------------------

Decimal::Decimal(bool negative, Magnitude magnitude, unsigned scale)
    : negative_(negative && magnitude != 0), magnitude_(magnitude), scale_(scale) {
  // The initialiser above drops the sign of a zero, so "-0.00" is stored and printed as "0.00".
  if (magnitude > kMaxMagnitude) throw std::invalid_argument("Decimal magnitude exceeds 96 bits");
  if (scale > kMaxScale) throw std::invalid_argument("Decimal scale exceeds 28");
}

// The integer is the unscaled digits, not the value itself: fromInt64(-12345, 2) is -123.45.
Decimal Decimal::fromInt64(std::int64_t value, unsigned scale) {
  Magnitude mag = value < 0 ? static_cast<Magnitude>(-static_cast<__int128>(value)) : static_cast<Magnitude>(value);
  return Decimal(value < 0, mag, scale);
}

Decimal Decimal::fromDouble(double value) {
  if (!std::isfinite(value)) throw std::invalid_argument("Decimal from a non-finite double");
  char buf[400];
  // Fifteen significant digits hide binary noise: the double sum 0.1 + 0.2 becomes "0.3".
  auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15).ptr;
  std::string s(buf, end);
  // The splitter knows no exponents, so a result such as "1e+20" is printed again in fixed form
  // and its zeros trimmed. The buffer holds even the largest double, at 309 digits plus sign,
  // point and 28 decimals; parse then rejects what exceeds 96 bits.
  if (s.find_first_of("eE") != std::string::npos) {
    // Out of plain notation: print fixed with enough decimals and trim.
    end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 28).ptr;
    s.assign(buf, end);
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
  }
  return parse(s);
}

Decimal Decimal::parse(std::string_view text) {
  auto t = splitDecimalText(text, "decimal value");
  // Trailing zeros beyond the largest scale carry nothing.
  auto fraction = t.fraction;
  while (fraction.size() > kMaxScale && fraction.back() == '0') fraction.remove_suffix(1);
  if (fraction.size() > kMaxScale) throw std::invalid_argument("decimal value has more than 28 decimals: \"" + std::string(text) + "\"");
  Magnitude mag = 0;
  // Whole and fraction digits run into one integer and the fraction's length becomes the scale:
  // "1.50" gives magnitude 150 and scale 2, so the written precision survives.
  for (std::string_view part : {t.whole, fraction})
    for (char c : part) {
      mag = mag * 10 + static_cast<unsigned>(c - '0');
      // Checked after every digit: a magnitude within 96 bits times ten still fits in 128, so the
      // sum cannot wrap before it is caught.
      if (mag > kMaxMagnitude) throw std::invalid_argument("decimal value out of range: \"" + std::string(text) + "\"");
    }
  return Decimal(t.negative, mag, static_cast<unsigned>(fraction.size()));
}

double Decimal::toDouble() const {
  // from_chars ignores the process locale (Qt sets LC_NUMERIC from the environment).
  std::string s = toString();
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

std::string Decimal::toString() const {
  std::string digits;
  Magnitude m = magnitude_;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  // Pads so that at least one digit stands before the point: magnitude 5 with scale 3 becomes
  // "0005", then "0.005". Trailing zeros are kept, as the scale is part of the form.
  if (digits.size() <= scale_) digits.insert(0, scale_ + 1 - digits.size(), '0');
  if (scale_ > 0) digits.insert(digits.size() - scale_, 1, '.');
  return (negative_ ? "-" : "") + digits;
}

namespace {
// Removes trailing decimal zeros so that equal values have equal forms.
void normalise(Decimal::Magnitude& mag, unsigned& scale) {
  while (scale > 0 && mag % 10 == 0) {
    mag /= 10;
    --scale;
  }
}
}  // namespace

// Equality is by value, not by form: 1.5 equals 1.50 although their magnitudes and scales differ.
bool Decimal::operator==(const Decimal& other) const { return (*this <=> other) == 0; }

// Zeros are equal whatever their scale and a difference in sign decides at once, so the digits are
// compared only for values of the same sign.
std::strong_ordering Decimal::operator<=>(const Decimal& other) const {
  if (magnitude_ == 0 && other.magnitude_ == 0) return std::strong_ordering::equal;
  if (negative_ != other.negative_) return negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
  Magnitude a = magnitude_, b = other.magnitude_;
  unsigned sa = scale_, sb = other.scale_;
  normalise(a, sa);
  normalise(b, sb);
  // Bring both to the larger scale; 96 bits times 10^28 fits in 128 bits only partly, so compare whole parts first.
  auto cmpMagnitudes = [&]() {
    Magnitude pa = 1, pb = 1;
    for (unsigned i = 0; i < sa; ++i) pa *= 10;
    for (unsigned i = 0; i < sb; ++i) pb *= 10;
    Magnitude wa = a / pa, wb = b / pb;
    if (wa != wb) return wa <=> wb;
    Magnitude fa = a % pa, fb = b % pb;  // fractions with sa and sb decimals, each below 10^28
    // Fractions are aligned before comparing: for 1.5 against 1.25 the whole parts tie, 5 becomes
    // 50, and 50 is above 25.
    unsigned s = std::max(sa, sb);
    for (unsigned i = sa; i < s; ++i) fa *= 10;
    for (unsigned i = sb; i < s; ++i) fb *= 10;
    return fa <=> fb;
  };
  auto c = cmpMagnitudes();
  // Between two negatives the larger magnitude is the smaller value, so the result is reversed.
  if (negative_) return 0 <=> c;
  return c;
}

// ---- DateTime ---------------------------------------------------------------------------------------------

namespace {
// Day zero of the millisecond count. It is a local day, so no time zone is attached to the values.
constexpr std::chrono::local_days kEpoch{std::chrono::year{1899} / 12 / 30};
}

DateTime DateTime::fromMillis(std::int64_t millisSinceEpoch) {
  if (millisSinceEpoch < kMinMillis || millisSinceEpoch > kMaxMillis)
    throw std::out_of_range("DateTime outside the years 1 to 9999");
  DateTime d;
  d.millis_ = millisSinceEpoch;
  return d;
}

DateTime DateTime::fromTimePoint(TimePoint t) { return fromMillis((t - TimePoint(kEpoch)).count()); }

DateTime DateTime::fromCivil(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second,
                             unsigned millisecond) {
  // ok() below rejects days the month does not have, such as 30 February, which local_days would
  // otherwise carry into March.
  std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  if (!ymd.ok() || year < 1 || year > 9999 || hour > 23 || minute > 59 || second > 59 || millisecond > 999)
    throw std::invalid_argument("not a valid date and time");
  using namespace std::chrono;
  return fromTimePoint(local_days(ymd) + hours(hour) + minutes(minute) + seconds(second) + milliseconds(millisecond));
}

DateTime DateTime::fromDays(double days) {
  // Fractions of a day count forward on both sides of the epoch: 1.5 is noon on 31 December 1899,
  // and -0.25 is 18:00 on 29 December. The range is tested as a double, before the cast could go
  // out of bounds.
  double ms = std::round(days * 86400000.0);
  if (!std::isfinite(ms) || ms < static_cast<double>(kMinMillis) || ms > static_cast<double>(kMaxMillis))
    throw std::out_of_range("DateTime outside the years 1 to 9999");
  return fromMillis(static_cast<std::int64_t>(ms));
}

// Gives local wall-clock time. The milliseconds come from the system clock because std::tm holds
// none, and a leap second of 60 is lowered to 59, which fromCivil accepts.
DateTime DateTime::now() {
  using namespace std::chrono;
  auto sys = time_point_cast<milliseconds>(system_clock::now());
  std::time_t tt = system_clock::to_time_t(sys);
  std::tm local{};
  localtime_r(&tt, &local);
  auto ms = static_cast<unsigned>((sys.time_since_epoch() % seconds(1)).count());
  return fromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
                   static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                   static_cast<unsigned>(std::min(local.tm_sec, 59)), ms);
}

DateTime::TimePoint DateTime::timePoint() const { return TimePoint(kEpoch) + std::chrono::milliseconds(millis_); }

std::chrono::year_month_day DateTime::date() const {
  // Floor, not truncation, keeps times before the epoch on their own day: one millisecond before
  // it is 29 December 1899, and timeOfDay, which floors the same way, gives 23:59:59.999.
  return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(timePoint()));
}

std::chrono::hh_mm_ss<std::chrono::milliseconds> DateTime::timeOfDay() const {
  auto t = timePoint();
  return std::chrono::hh_mm_ss<std::chrono::milliseconds>(t - std::chrono::floor<std::chrono::days>(t));
}

std::string DateTime::toString() const {
  auto d = date();
  auto t = timeOfDay();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d.%03d", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), static_cast<int>(t.hours().count()),
                static_cast<int>(t.minutes().count()), static_cast<int>(t.seconds().count()),
                static_cast<int>(t.subseconds().count()));
  return buf;
}

// ---- Guid -------------------------------------------------------------------------------------------------

Guid Guid::parse(std::string_view text) {
  std::string_view s = text;
  // Braces are optional but must come as a pair; they are removed so that the hyphen positions
  // below hold for both forms.
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
    throw std::invalid_argument("not a GUID: \"" + std::string(text) + "\"");
  Bytes b{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '-') continue;
    auto hex = [&](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      throw std::invalid_argument("not a GUID: \"" + std::string(text) + "\"");
    };
    int v = hex(s[i]);
    // The first digit of a pair fills the high half of the byte and the second is added to it:
    // "3F" gives 0x30, then 0x3F.
    b[n / 2] = static_cast<std::uint8_t>(n % 2 == 0 ? v << 4 : b[n / 2] | v);
    ++n;
  }
  return Guid(b);
}

Guid Guid::random() {
  Bytes b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) throw std::runtime_error("no random bytes for a GUID");
  // Sets the version (4) and variant bits that mark a random GUID, leaving 122 random bits.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return Guid(b);
}

std::string Guid::toString() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s = "{";
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, giving groups of 8, 4, 4, 4 and 12 digits. With the
    // braces that makes the 38 characters parse accepts.
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[bytes_[i] >> 4];
    s += kHex[bytes_[i] & 0x0F];
  }
  return s + "}";
}

}  // namespace zembra::remoting
