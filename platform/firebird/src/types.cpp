/*
 * Implements exact decimals, dates, times of day and timestamps, and the Value variant that
 * converts between them. Decimal text and doubles both become a Numeric through parseDecimal(),
 * which holds the range and rounding rules; a Numeric is 64-bit units with 0 to 18 decimal places.
 * Timestamp is put together from a Date and a Time and leans on their parsing and checks. Value's
 * conversions switch on the kind held, hand over to these types and throw Error where a pair has
 * no conversion. ColumnInfo::valueKind() picks the kind that a column's values take.
 */
#include "zembra/fb/types.hpp"
#include "zembra/fb/error.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zembra::fb {

namespace {

// Entry i is 10 to the power i; 10^18 is the largest that fits 64 bits, which also bounds the
// scale.
constexpr std::array<std::int64_t, 19> kPow10 = [] {
    std::array<std::int64_t, 19> a{};
    a[0] = 1;
    for (std::size_t i = 1; i < a.size(); ++i) a[i] = a[i - 1] * 10;
    return a;
}();

// A Numeric built with a scale passes through here, so kPow10 can be indexed by scale_ without
// further checks.
void checkScale(int scale) {
    if (scale < 0 || scale > Numeric::maxScale)
        throw Error("numeric scale " + std::to_string(scale) + " is outside 0..18");
}

[[noreturn]] void overflow(std::string_view what) {
    throw Error("numeric overflow: " + std::string(what) + " does not fit 18 digits");
}

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Reads a plain decimal ("-12.345") into units at `targetScale` places; more places than that
// round half away from zero when `round` is set and are an error otherwise. A negative
// `targetScale` takes the number of places as written.
Numeric parseDecimal(std::string_view text, int targetScale, bool round) {
    std::string_view s = trimSpaces(text);
    auto bad = [&]() -> Numeric { throw Error("not a number: \"" + std::string(text) + "\""); };
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::string_view intPart = s, fracPart;
    if (auto dot = s.find('.'); dot != std::string_view::npos) {
        intPart = s.substr(0, dot);
        fracPart = s.substr(dot + 1);
    }
    // Digits on one side are enough: ".5" and "5." pass, "." and "-" don't.
    if (intPart.empty() && fracPart.empty()) return bad();
    for (char c : intPart) if (c < '0' || c > '9') return bad();
    for (char c : fracPart) if (c < '0' || c > '9') return bad();

    // "1.50" with a negative target gives scale 2; a target of 4 gives scale 4 and 15000 units.
    int scale = targetScale < 0 ? static_cast<int>(fracPart.size()) : targetScale;
    if (scale > Numeric::maxScale) {
        // Trailing zeros beyond 18 places carry no value.
        while (fracPart.size() > static_cast<std::size_t>(Numeric::maxScale) && fracPart.back() == '0')
            fracPart.remove_suffix(1);
        // Only zeros were cut, so a 19th place still here means a digit that can't be kept.
        if (fracPart.size() > static_cast<std::size_t>(Numeric::maxScale)) overflow(text);
        scale = targetScale < 0 ? static_cast<int>(fracPart.size()) : Numeric::maxScale;
    }
    // Accumulate as a positive magnitude in unsigned 64 bits.
    unsigned __int128 u = 0;
    // 2^63, the magnitude of the lowest int64. Testing after each digit keeps `u` small enough
    // that the next multiplication by 10 can't overflow 128 bits.
    const unsigned __int128 limit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + 1;
    auto push = [&](char c) {
        u = u * 10 + static_cast<unsigned>(c - '0');
        if (u > limit) overflow(text);
    };
    for (char c : intPart) push(c);
    std::size_t used = std::min<std::size_t>(fracPart.size(), static_cast<std::size_t>(scale));
    for (std::size_t i = 0; i < used; ++i) push(fracPart[i]);
    // Missing places become zeros: "1.5" at scale 3 is pushed as 1, 5, 0, 0 and gives 1500.
    for (std::size_t i = used; i < static_cast<std::size_t>(scale); ++i) push('0');
    if (fracPart.size() > used) {
        if (!round) throw Error("\"" + std::string(text) + "\" has more than " + std::to_string(scale) + " decimals");
        // Works on the magnitude, hence away from zero: "-2.345" at scale 2 has 234, the dropped 5
        // makes it 235, and the result is -2.35.
        if (fracPart[used] >= '5') {
            u += 1;
            if (u > limit) overflow(text);
        }
    }
    // 2^63 fits only with a minus sign.
    if (!negative && u == limit) overflow(text);
    // Negated in 128 bits, where 2^63 has room; the result then narrows to the lowest int64.
    std::int64_t units = negative ? static_cast<std::int64_t>(-static_cast<__int128>(u))
                                  : static_cast<std::int64_t>(u);
    return Numeric(units, scale);
}

std::string shortestDouble(double v, std::chars_format fmt) {
    // Room for fixed notation at both extremes: the largest double has 309 digits, and the tiniest
    // take under 330 characters.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, fmt);
    if (r.ec != std::errc()) return std::to_string(v);
    return std::string(buf, r.ptr);
}

unsigned parseUnsigned(std::string_view s, std::string_view whole, const char* what) {
    unsigned v = 0;
    if (s.empty()) throw Error(std::string("not a ") + what + ": \"" + std::string(whole) + "\"");
    // from_chars takes no sign or blank for an unsigned type, and the end test refuses trailing
    // characters, so only digits pass.
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        throw Error(std::string("not a ") + what + ": \"" + std::string(whole) + "\"");
    return v;
}

__int128 aligned(const Numeric& n, int scale) {
    // Needs scale >= n.scale(). The product is at most 2^63 * 10^18 in magnitude, well inside 128
    // bits, so unlike rescaled() this can't overflow.
    return static_cast<__int128>(n.units()) * kPow10[static_cast<std::size_t>(scale - n.scale())];
}

} // namespace

// ---------------------------------------------------------------- Numeric

Numeric::Numeric(std::int64_t units, int scale) : units_(units), scale_(scale) { checkScale(scale); }

Numeric Numeric::parse(std::string_view text) { return parseDecimal(text, -1, false); }

Numeric Numeric::fromDouble(double value, int scale) {
    // Checked here first, because parseDecimal() would read a negative scale as "places as
    // written".
    checkScale(scale);
    if (!std::isfinite(value)) throw Error("cannot store a non-finite number as NUMERIC");
    // Rounds the shortest decimal text rather than the binary value: 1.005 at scale 2 gives 1.01,
    // though the double lies just below 1.005.
    return parseDecimal(shortestDouble(value, std::chars_format::fixed), scale, true);
}

std::string Numeric::toString() const {
    // Negating in unsigned arithmetic also gives the right magnitude for the lowest int64, which
    // has no positive counterpart.
    std::uint64_t u = units_ < 0 ? 0 - static_cast<std::uint64_t>(units_) : static_cast<std::uint64_t>(units_);
    auto p = static_cast<std::uint64_t>(kPow10[static_cast<std::size_t>(scale_)]);
    // The sign is written apart because the whole part may be 0: -5 units at scale 2 give "-0.05".
    std::string out = units_ < 0 ? "-" : "";
    out += std::to_string(u / p);
    if (scale_ > 0) {
        std::string frac = std::to_string(u % p);
        out += '.';
        out.append(static_cast<std::size_t>(scale_) - frac.size(), '0');
        out += frac;
    }
    return out;
}

double Numeric::toDouble() const noexcept {
    // Divided in long double and rounded to double at the end, which loses less where long double
    // is wider.
    return static_cast<double>(static_cast<long double>(units_) / kPow10[static_cast<std::size_t>(scale_)]);
}

Numeric Numeric::rescaled(int scale) const {
    checkScale(scale);
    if (scale >= scale_) {
        std::int64_t r;
        if (__builtin_mul_overflow(units_, kPow10[static_cast<std::size_t>(scale - scale_)], &r)) overflow(toString());
        return Numeric(r, scale);
    }
    std::int64_t d = kPow10[static_cast<std::size_t>(scale_ - scale)];
    std::int64_t q = units_ / d, rem = units_ % d;
    // Division truncates toward zero, so `rem` has the sign of units_. For -1.25 to one place, d
    // is 10, q is -12 and rem is -5; 5 >= 10 - 5 moves q to -13. The sign comes from units_
    // because q may be 0.
    if (rem != 0 && (rem < 0 ? -rem : rem) >= d - (rem < 0 ? -rem : rem)) q += units_ < 0 ? -1 : 1;
    return Numeric(q, scale);
}

// 3.00 gives 3, while 3.50 throws instead of losing its fraction.
std::int64_t Numeric::toInt64Exact() const {
    std::int64_t p = kPow10[static_cast<std::size_t>(scale_)];
    if (units_ % p != 0) throw Error(toString() + " is not a whole number");
    return units_ / p;
}

// The result takes the larger scale, 1.5 + 0.25 giving 1.75. Bringing an operand to that scale can
// itself overflow: 10 at 18 places would need 10^19 units, so adding it to a number of that scale
// throws.
Numeric operator+(const Numeric& a, const Numeric& b) {
    int s = std::max(a.scale_, b.scale_);
    Numeric x = a.rescaled(s), y = b.rescaled(s);
    std::int64_t r;
    if (__builtin_add_overflow(x.units_, y.units_, &r)) overflow(a.toString() + " + " + b.toString());
    return Numeric(r, s);
}

// Subtracts directly instead of adding -b, since negating the lowest int64 throws.
Numeric operator-(const Numeric& a, const Numeric& b) {
    int s = std::max(a.scale_, b.scale_);
    Numeric x = a.rescaled(s), y = b.rescaled(s);
    std::int64_t r;
    if (__builtin_sub_overflow(x.units_, y.units_, &r)) overflow(a.toString() + " - " + b.toString());
    return Numeric(r, s);
}

Numeric Numeric::operator-() const {
    if (units_ == std::numeric_limits<std::int64_t>::min()) overflow(toString());
    return Numeric(-units_, scale_);
}

// Compares by value, so 1.5 equals 1.50 although their toString() texts differ.
bool operator==(const Numeric& a, const Numeric& b) { return (a <=> b) == 0; }

std::strong_ordering operator<=>(const Numeric& a, const Numeric& b) {
    int s = std::max(a.scale_, b.scale_);
    __int128 x = aligned(a, s), y = aligned(b, s);
    return x < y ? std::strong_ordering::less : x > y ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// ---------------------------------------------------------------- Date, Time, Timestamp

Date Date::fromYmd(int year, unsigned month, unsigned day) {
    std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    // ok() refuses days the month lacks, such as 30 February; the year has its own bounds because
    // chrono also accepts 0 and 10000.
    if (!ymd.ok() || year < 1 || year > 9999)
        throw Error("invalid date " + std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day));
    return Date(std::chrono::sys_days{ymd});
}

Date Date::parse(std::string_view text) {
    std::string_view s = trimSpaces(text);
    auto d1 = s.find('-');
    // A third '-' stays in the day piece and a leading one leaves the year empty; parseUnsigned()
    // refuses both. Single digits pass, as in "2024-1-5".
    auto d2 = d1 == std::string_view::npos ? d1 : s.find('-', d1 + 1);
    if (d1 == std::string_view::npos || d2 == std::string_view::npos)
        throw Error("not a date: \"" + std::string(text) + "\"");
    unsigned y = parseUnsigned(s.substr(0, d1), text, "date");
    unsigned m = parseUnsigned(s.substr(d1 + 1, d2 - d1 - 1), text, "date");
    unsigned d = parseUnsigned(s.substr(d2 + 1), text, "date");
    return fromYmd(static_cast<int>(y), m, d);
}

int Date::year() const noexcept { return static_cast<int>(ymd().year()); }
unsigned Date::month() const noexcept { return static_cast<unsigned>(ymd().month()); }
unsigned Date::day() const noexcept { return static_cast<unsigned>(ymd().day()); }

std::string Date::toString() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", year(), month(), day());
    return buf;
}

Time::Time(Ticks sinceMidnight) : ticks_(sinceMidnight) {
    if (ticks_ < Ticks{0} || ticks_ >= std::chrono::hours{24})
        throw Error("time of day out of range");
}

Time Time::fromHms(unsigned hour, unsigned minute, unsigned second, unsigned fraction10k) {
    if (hour > 23 || minute > 59 || second > 59 || fraction10k > 9999)
        throw Error("invalid time " + std::to_string(hour) + ":" + std::to_string(minute) + ":" +
                    std::to_string(second) + "." + std::to_string(fraction10k));
    return Time(std::chrono::hours{hour} + std::chrono::minutes{minute} + std::chrono::seconds{second} +
                Ticks{fraction10k});
}

Time Time::parse(std::string_view text) {
    std::string_view s = trimSpaces(text);
    unsigned part[3] = {0, 0, 0};
    unsigned fraction = 0;
    int n = 0;
    while (true) {
        auto end = s.find_first_of(":.");
        std::string_view piece = s.substr(0, end);
        // Stops a fourth part before it is written past the end of `part`.
        if (n > 2) throw Error("not a time: \"" + std::string(text) + "\"");
        part[n++] = parseUnsigned(piece, text, "time");
        if (end == std::string_view::npos) break;
        char sep = s[end];
        s.remove_prefix(end + 1);
        if (sep == '.') {
            // A fraction needs seconds before it: "12:30" is a time, "12:30.5" isn't.
            if (n != 3) throw Error("not a time: \"" + std::string(text) + "\"");
            // Four places are kept and further ones cut, not rounded: "25" becomes 2500 and
            // "123456" becomes 1234. Cutting keeps 23:59:59.99999 within its day.
            std::string digits(s.substr(0, 4));
            parseUnsigned(s, text, "time");  // all digits
            digits.append(4 - digits.size(), '0');
            fraction = parseUnsigned(digits, text, "time");
            break;
        }
    }
    if (n < 2) throw Error("not a time: \"" + std::string(text) + "\"");
    return fromHms(part[0], part[1], part[2], fraction);
}

// A tick is 1/10000 second, so an hour has 36000000 of them and a minute 600000.
unsigned Time::hour() const noexcept { return static_cast<unsigned>(ticks_.count() / 36000000); }
unsigned Time::minute() const noexcept { return static_cast<unsigned>(ticks_.count() / 600000 % 60); }
unsigned Time::second() const noexcept { return static_cast<unsigned>(ticks_.count() / 10000 % 60); }
unsigned Time::fraction10k() const noexcept { return static_cast<unsigned>(ticks_.count() % 10000); }

std::string Time::toString() const {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u.%04u", hour(), minute(), second(), fraction10k());
    return buf;
}

Timestamp Timestamp::fromFields(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                unsigned second, unsigned fraction10k) {
    return Timestamp(Date::fromYmd(year, month, day), Time::fromHms(hour, minute, second, fraction10k));
}

Timestamp Timestamp::fromSysTime(std::chrono::sys_time<Micro> t) {
    // floor, unlike a cast, rounds down before 1970 too: one microsecond before the epoch falls on
    // 1969-12-31 at 23:59:59.9999, not at a negative time of day.
    auto days = std::chrono::floor<std::chrono::days>(t);
    Date d(days);
    if (d.year() < 1 || d.year() > 9999) throw Error("timestamp out of range");
    return Timestamp(d, Time(std::chrono::floor<Time::Ticks>(t - days)));
}

Timestamp Timestamp::fromLocalTime(std::chrono::local_time<Micro> t) {
    // Relabels the wall-clock reading without a time zone conversion; toLocalTime() does the
    // reverse.
    return fromSysTime(std::chrono::sys_time<Micro>{t.time_since_epoch()});
}

Timestamp Timestamp::parse(std::string_view text) {
    std::string_view s = trimSpaces(text);
    auto sep = s.find_first_of(" T");
    Date d = Date::parse(s.substr(0, sep));
    // "2024-01-05" alone gets a default Time, but "2024-01-05T" fails because Time::parse() is
    // given an empty text.
    if (sep == std::string_view::npos) return Timestamp(d, Time());
    return Timestamp(d, Time::parse(s.substr(sep + 1)));
}

std::chrono::sys_time<Timestamp::Micro> Timestamp::toSysTime() const {
    // Exact, as a tick is 100 microseconds.
    return std::chrono::sys_time<Micro>{date_.sysDays()} + std::chrono::duration_cast<Micro>(time_.sinceMidnight());
}

std::chrono::local_time<Timestamp::Micro> Timestamp::toLocalTime() const {
    return std::chrono::local_time<Micro>{toSysTime().time_since_epoch()};
}

std::string Timestamp::toString() const { return date_.toString() + " " + time_.toString(); }

// ---------------------------------------------------------------- Value

const char* toString(ValueKind kind) noexcept {
    switch (kind) {
    case ValueKind::Null: return "NULL";
    case ValueKind::Bool: return "Bool";
    case ValueKind::Int: return "Int";
    case ValueKind::Numeric: return "Numeric";
    case ValueKind::Double: return "Double";
    case ValueKind::Date: return "Date";
    case ValueKind::Time: return "Time";
    case ValueKind::Timestamp: return "Timestamp";
    case ValueKind::Text: return "Text";
    case ValueKind::Bytes: return "Bytes";
    }
    return "?";
}

namespace {
// [[noreturn]] lets the switches below end in this call without a return value.
[[noreturn]] void noConversion(ValueKind from, const char* to) {
    throw Error(std::string("cannot convert ") + toString(from) + " to " + to);
}
} // namespace

// NULL throws like the other kinds without a conversion; text has to be one of the listed
// spellings, apart from blanks around it.
bool Value::asBool() const {
    switch (kind()) {
    case ValueKind::Bool: return std::get<bool>(v_);
    case ValueKind::Int: return std::get<std::int64_t>(v_) != 0;
    case ValueKind::Text: {
        std::string_view t = trimSpaces(std::get<std::string>(v_));
        if (t == "1" || t == "true" || t == "TRUE" || t == "True") return true;
        if (t == "0" || t == "false" || t == "FALSE" || t == "False") return false;
        throw Error("not a Boolean: \"" + std::string(t) + "\"");
    }
    default: noConversion(kind(), "Bool");
    }
}

std::int64_t Value::asInt64() const {
    switch (kind()) {
    case ValueKind::Bool: return std::get<bool>(v_) ? 1 : 0;
    case ValueKind::Int: return std::get<std::int64_t>(v_);
    case ValueKind::Numeric: return std::get<Numeric>(v_).toInt64Exact();
    case ValueKind::Double: {
        double d = std::get<double>(v_);
        // The upper bound, 2^63, is exclusive because it no longer fits, while -2^63 does. NaN
        // fails the first test, as it equals nothing, and infinity the second.
        if (d != std::trunc(d) || !(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18))
            throw Error(shortestDouble(d, std::chars_format::general) + " is not a 64-bit whole number");
        return static_cast<std::int64_t>(d);
    }
    case ValueKind::Text: return Numeric::parse(std::get<std::string>(v_)).toInt64Exact();
    default: noConversion(kind(), "Int");
    }
}

Numeric Value::asNumeric() const {
    switch (kind()) {
    case ValueKind::Int: return Numeric(std::get<std::int64_t>(v_), 0);
    case ValueKind::Numeric: return std::get<Numeric>(v_);
    case ValueKind::Double: {
        double d = std::get<double>(v_);
        if (!std::isfinite(d)) throw Error("cannot store a non-finite number as NUMERIC");
        // Keeps the places of the shortest text, so 0.1 becomes 1 unit at scale 1. Nothing is
        // rounded: a double needing more than 18 places throws.
        return parseDecimal(shortestDouble(d, std::chars_format::fixed), -1, false);
    }
    case ValueKind::Text: return Numeric::parse(std::get<std::string>(v_));
    default: noConversion(kind(), "Numeric");
    }
}

double Value::asDouble() const {
    switch (kind()) {
    case ValueKind::Int: return static_cast<double>(std::get<std::int64_t>(v_));
    case ValueKind::Numeric: return std::get<Numeric>(v_).toDouble();
    case ValueKind::Double: return std::get<double>(v_);
    case ValueKind::Text: {
        std::string_view t = trimSpaces(std::get<std::string>(v_));
        // from_chars takes a minus but no plus.
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        double d = 0;
        // Exponents such as "1e3" pass here, while Numeric::parse() refuses them.
        auto r = std::from_chars(t.data(), t.data() + t.size(), d);
        if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
            throw Error("not a number: \"" + std::get<std::string>(v_) + "\"");
        return d;
    }
    default: noConversion(kind(), "Double");
    }
}

Date Value::asDate() const {
    switch (kind()) {
    case ValueKind::Date: return std::get<Date>(v_);
    // Drops the time. Text isn't treated alike: with a time part it fails in Date::parse().
    case ValueKind::Timestamp: return std::get<Timestamp>(v_).date();
    case ValueKind::Text: return Date::parse(std::get<std::string>(v_));
    default: noConversion(kind(), "Date");
    }
}

Time Value::asTime() const {
    switch (kind()) {
    case ValueKind::Time: return std::get<Time>(v_);
    case ValueKind::Timestamp: return std::get<Timestamp>(v_).time();
    case ValueKind::Text: return Time::parse(std::get<std::string>(v_));
    default: noConversion(kind(), "Time");
    }
}

Timestamp Value::asTimestamp() const {
    switch (kind()) {
    case ValueKind::Date: return Timestamp(std::get<Date>(v_), Time());
    case ValueKind::Timestamp: return std::get<Timestamp>(v_);
    case ValueKind::Text: return Timestamp::parse(std::get<std::string>(v_));
    default: noConversion(kind(), "Timestamp");
    }
}

std::string Value::asString() const {
    switch (kind()) {
    // An empty string, which a caller can't tell from empty text; the other conversions throw for
    // NULL.
    case ValueKind::Null: return {};
    case ValueKind::Bool: return std::get<bool>(v_) ? "true" : "false";
    case ValueKind::Int: return std::to_string(std::get<std::int64_t>(v_));
    case ValueKind::Numeric: return std::get<Numeric>(v_).toString();
    case ValueKind::Double: return shortestDouble(std::get<double>(v_), std::chars_format::general);
    case ValueKind::Date: return std::get<Date>(v_).toString();
    case ValueKind::Time: return std::get<Time>(v_).toString();
    case ValueKind::Timestamp: return std::get<Timestamp>(v_).toString();
    case ValueKind::Text: return std::get<std::string>(v_);
    case ValueKind::Bytes: {
        const Bytes& b = std::get<Bytes>(v_);
        return std::string(b.begin(), b.end());
    }
    }
    return {};
}

Bytes Value::asBytes() const {
    switch (kind()) {
    case ValueKind::Bytes: return std::get<Bytes>(v_);
    case ValueKind::Text: {
        const std::string& s = std::get<std::string>(v_);
        return Bytes(s.begin(), s.end());
    }
    default: noConversion(kind(), "Bytes");
    }
}

// ---------------------------------------------------------------- metadata

const char* toString(SqlType type) noexcept {
    switch (type) {
    case SqlType::Char: return "CHAR";
    case SqlType::VarChar: return "VARCHAR";
    case SqlType::SmallInt: return "SMALLINT";
    case SqlType::Integer: return "INTEGER";
    case SqlType::BigInt: return "BIGINT";
    case SqlType::Float: return "FLOAT";
    case SqlType::Double: return "DOUBLE PRECISION";
    case SqlType::Date: return "DATE";
    case SqlType::Time: return "TIME";
    case SqlType::Timestamp: return "TIMESTAMP";
    case SqlType::Blob: return "BLOB";
    case SqlType::Boolean: return "BOOLEAN";
    case SqlType::Null: return "NULL";
    case SqlType::Other: return "OTHER";
    }
    return "?";
}

ValueKind ColumnInfo::valueKind() const noexcept {
    constexpr unsigned octets = 1;
    switch (type) {
    case SqlType::Char:
    // Character set 1, OCTETS, holds raw bytes rather than text.
    case SqlType::VarChar: return charSet == octets ? ValueKind::Bytes : ValueKind::Text;
    case SqlType::SmallInt:
    case SqlType::Integer:
    // Firebird can store NUMERIC and DECIMAL as scaled integers; an INTEGER with scale 2 thus
    // yields a Numeric, with scale 0 an Int.
    case SqlType::BigInt: return scale > 0 ? ValueKind::Numeric : ValueKind::Int;
    case SqlType::Float:
    case SqlType::Double: return ValueKind::Double;
    case SqlType::Date: return ValueKind::Date;
    case SqlType::Time: return ValueKind::Time;
    case SqlType::Timestamp: return ValueKind::Timestamp;
    // Subtype 1 is text; every other subtype comes as bytes.
    case SqlType::Blob: return subType == 1 ? ValueKind::Text : ValueKind::Bytes;
    case SqlType::Boolean: return ValueKind::Bool;
    case SqlType::Null:
    case SqlType::Other: return ValueKind::Null;
    }
    return ValueKind::Null;
}

} // namespace zembra::fb
