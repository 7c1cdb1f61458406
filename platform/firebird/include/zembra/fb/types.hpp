#pragma once

#include <chrono>
#include <compare>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zembra::fb {

using Bytes = std::vector<std::uint8_t>;

// An exact decimal: an integer count of units and the number of decimal places (0..18), as
// Firebird keeps NUMERIC/DECIMAL up to 18 digits. Numeric(12345, 2) is 123.45.
// Arithmetic and comparison are exact; a result that does not fit 64 bits throws fb::Error.
class Numeric {
public:
    static constexpr int maxScale = 18;

    constexpr Numeric() = default;
    Numeric(std::int64_t units, int scale);

    // "123.45", "-0.0001", "+7", "1e3" is not accepted. The scale is the number of digits after
    // the point as written.
    static Numeric parse(std::string_view text);
    // Rounds half away from zero to `scale` places.
    static Numeric fromDouble(double value, int scale);

    std::int64_t units() const noexcept { return units_; }
    int scale() const noexcept { return scale_; }

    // Exact text: all `scale` decimals, a leading "-" when negative, "0.50" for Numeric(50, 2).
    std::string toString() const;
    double toDouble() const noexcept;
    // The same value with another number of places; fewer places round half away from zero.
    Numeric rescaled(int scale) const;
    // The integral part when the value has no fraction; throws otherwise.
    std::int64_t toInt64Exact() const;

    friend Numeric operator+(const Numeric& a, const Numeric& b);
    friend Numeric operator-(const Numeric& a, const Numeric& b);
    Numeric operator-() const;
    Numeric& operator+=(const Numeric& other) { return *this = *this + other; }
    Numeric& operator-=(const Numeric& other) { return *this = *this - other; }
    // 1.5 == 1.50: comparison is by value, not by representation.
    friend bool operator==(const Numeric& a, const Numeric& b);
    friend std::strong_ordering operator<=>(const Numeric& a, const Numeric& b);

private:
    std::int64_t units_ = 0;
    int scale_ = 0;
};

// A calendar date without a time zone (Firebird DATE).
class Date {
public:
    constexpr Date() = default;
    explicit constexpr Date(std::chrono::sys_days days) : days_(days) {}
    // Throws fb::Error for an invalid date.
    static Date fromYmd(int year, unsigned month, unsigned day);
    // "YYYY-MM-DD".
    static Date parse(std::string_view text);

    std::chrono::sys_days sysDays() const noexcept { return days_; }
    std::chrono::year_month_day ymd() const noexcept { return std::chrono::year_month_day{days_}; }
    int year() const noexcept;
    unsigned month() const noexcept;
    unsigned day() const noexcept;
    std::string toString() const;

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;

private:
    std::chrono::sys_days days_{};
};

// A time of day without a time zone (Firebird TIME), kept at the engine's precision of
// 1/10000 second.
class Time {
public:
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000>>;

    constexpr Time() = default;
    // Throws fb::Error when the value is outside [0, 24h).
    explicit Time(Ticks sinceMidnight);
    static Time fromHms(unsigned hour, unsigned minute, unsigned second, unsigned fraction10k = 0);
    // "HH:MM", "HH:MM:SS" or "HH:MM:SS.f" with up to four fraction digits.
    static Time parse(std::string_view text);

    Ticks sinceMidnight() const noexcept { return ticks_; }
    unsigned hour() const noexcept;
    unsigned minute() const noexcept;
    unsigned second() const noexcept;
    unsigned fraction10k() const noexcept;
    // "HH:MM:SS.ffff".
    std::string toString() const;

    friend bool operator==(const Time&, const Time&) = default;
    friend auto operator<=>(const Time&, const Time&) = default;

private:
    Ticks ticks_{0};
};

// A date and time of day without a time zone (Firebird TIMESTAMP). Conversions to and from
// std::chrono take the wall-clock reading as it stands: local_time keeps it naive, sys_time reads
// it as UTC. Sub-1/10000-second parts are truncated.
class Timestamp {
public:
    using Micro = std::chrono::microseconds;

    constexpr Timestamp() = default;
    constexpr Timestamp(Date date, Time time) : date_(date), time_(time) {}
    static Timestamp fromFields(int year, unsigned month, unsigned day, unsigned hour = 0,
                                unsigned minute = 0, unsigned second = 0, unsigned fraction10k = 0);
    static Timestamp fromSysTime(std::chrono::sys_time<Micro> t);
    static Timestamp fromLocalTime(std::chrono::local_time<Micro> t);
    // "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.f]]" (also with "T" in place of the space).
    static Timestamp parse(std::string_view text);

    Date date() const noexcept { return date_; }
    Time time() const noexcept { return time_; }
    std::chrono::sys_time<Micro> toSysTime() const;
    std::chrono::local_time<Micro> toLocalTime() const;
    // "YYYY-MM-DD HH:MM:SS.ffff".
    std::string toString() const;

    friend bool operator==(const Timestamp&, const Timestamp&) = default;
    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;

private:
    Date date_;
    Time time_;
};

enum class ValueKind { Null, Bool, Int, Numeric, Double, Date, Time, Timestamp, Text, Bytes };

// A value of any column kind, for code that moves values without knowing the column's type
// (datasets, the SQL monitor). Int covers SMALLINT, INTEGER and BIGINT; Numeric the scaled
// NUMERIC/DECIMAL; Double both FLOAT and DOUBLE PRECISION; Text CHAR, VARCHAR and text BLOBs
// (UTF-8); Bytes binary BLOBs and OCTETS strings.
class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : v_(v) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Value(T v) : v_(static_cast<std::int64_t>(v)) {}
    Value(double v) : v_(v) {}
    Value(float v) : v_(static_cast<double>(v)) {}
    Value(Numeric v) : v_(v) {}
    Value(Date v) : v_(v) {}
    Value(Time v) : v_(v) {}
    Value(Timestamp v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(Bytes v) : v_(std::move(v)) {}

    ValueKind kind() const noexcept { return static_cast<ValueKind>(v_.index()); }
    bool isNull() const noexcept { return v_.index() == 0; }

    // Converting reads: a conversion that would lose information (a fraction into an integer, a
    // non-number text into a number) throws fb::Error; so does reading a NULL.
    bool asBool() const;
    std::int64_t asInt64() const;
    Numeric asNumeric() const;
    double asDouble() const;
    Date asDate() const;
    Time asTime() const;
    Timestamp asTimestamp() const;
    // Text form of any kind; NULL gives "", Bytes their raw bytes.
    std::string asString() const;
    Bytes asBytes() const;

    // Direct access without conversion (std::get semantics).
    template <class T> const T& get() const { return std::get<T>(v_); }

    friend bool operator==(const Value&, const Value&) = default;

private:
    std::variant<std::monostate, bool, std::int64_t, Numeric, double, Date, Time, Timestamp,
                 std::string, Bytes>
        v_;
};

const char* toString(ValueKind kind) noexcept;

// The engine's types of a column or parameter.
enum class SqlType { Char, VarChar, SmallInt, Integer, BigInt, Float, Double, Date, Time,
                     Timestamp, Blob, Boolean, Null, Other };

const char* toString(SqlType type) noexcept;

// Metadata of a result column or of a statement parameter.
struct ColumnInfo {
    std::string name;      // field name ("" for expressions)
    std::string alias;     // the name under which the column is seen
    std::string relation;  // table or view ("" for expressions)
    SqlType type = SqlType::Other;
    int subType = 0;       // BLOB: 1 text, 0 binary
    int scale = 0;         // decimal places of NUMERIC/DECIMAL (0 for plain integers)
    unsigned length = 0;   // bytes in the message (CHAR/VARCHAR: characters * bytes per character)
    unsigned charSet = 0;  // engine character set id (4 = UTF8, 1 = OCTETS)
    bool nullable = true;

    // The kind of Value that reading this column gives.
    ValueKind valueKind() const noexcept;
};

} // namespace zembra::fb
