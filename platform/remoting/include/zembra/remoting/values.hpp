// Value types of the service library's vocabulary that C++ has no exact type for:
// Currency, Decimal, DateTime, Guid, Variant and Binary. Their wire forms are in docs/protocol.md.
#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zembra::remoting {

/// A byte stream (datasets, files, the service definition). Never nil: an absent stream is empty.
using Binary = std::vector<std::uint8_t>;

/// Money with four decimals, held exactly as a 64-bit count of ten-thousandths.
class Currency {
 public:
  static constexpr std::int64_t kScale = 10000;

  constexpr Currency() = default;
  static constexpr Currency fromRaw(std::int64_t tenThousandths) { Currency c; c.raw_ = tenThousandths; return c; }
  static Currency fromUnits(std::int64_t units);    ///< throws std::overflow_error
  static Currency fromDouble(double value);         ///< rounds half away from zero; throws when out of range
  static Currency parse(std::string_view text);     ///< "-12.3456", at most four decimals; throws std::invalid_argument

  constexpr std::int64_t raw() const { return raw_; }
  double toDouble() const { return static_cast<double>(raw_) / kScale; }
  std::string toString() const;                     ///< shortest exact text: "12.5", "-0.0001", "3"

  Currency operator+(Currency other) const;         ///< throws std::overflow_error
  Currency operator-(Currency other) const;
  Currency operator-() const;
  constexpr auto operator<=>(const Currency&) const = default;

 private:
  std::int64_t raw_ = 0;
};

/// A decimal number: a 96-bit magnitude, a sign and a scale of 0 to 28 decimals (value = ±magnitude / 10^scale).
/// Comparison is by value: 1.50 equals 1.5, and -0 equals 0.
class Decimal {
 public:
  using Magnitude = unsigned __int128;
  static constexpr unsigned kMaxScale = 28;
  static constexpr Magnitude kMaxMagnitude = (Magnitude{1} << 96) - 1;

  Decimal() = default;
  /// Throws std::invalid_argument when the magnitude needs more than 96 bits or the scale exceeds 28.
  Decimal(bool negative, Magnitude magnitude, unsigned scale);
  static Decimal fromInt64(std::int64_t value, unsigned scale = 0);   ///< value / 10^scale
  static Decimal fromDouble(double value);          ///< through its shortest 15-digit text
  static Decimal parse(std::string_view text);      ///< "-123.4500"; throws std::invalid_argument

  bool negative() const { return negative_; }
  Magnitude magnitude() const { return magnitude_; }
  unsigned scale() const { return scale_; }
  bool isZero() const { return magnitude_ == 0; }
  double toDouble() const;
  std::string toString() const;                     ///< every digit of the scale: "1.50"

  bool operator==(const Decimal& other) const;
  std::strong_ordering operator<=>(const Decimal& other) const;

 private:
  bool negative_ = false;
  Magnitude magnitude_ = 0;
  unsigned scale_ = 0;
};

/// A civil date and time without time zone, exact to the millisecond, held as the milliseconds since
/// 1899-12-30 00:00:00. That zero is also the empty date of a new structure; the range is the years 1 to 9999.
class DateTime {
 public:
  using Clock = std::chrono::local_t;
  using TimePoint = std::chrono::local_time<std::chrono::milliseconds>;
  static constexpr std::int64_t kMinMillis = -59926435200000;      ///< 0001-01-01 00:00:00.000
  static constexpr std::int64_t kMaxMillis = 255611462399999;      ///< 9999-12-31 23:59:59.999

  constexpr DateTime() = default;
  static DateTime fromMillis(std::int64_t millisSinceEpoch);       ///< throws std::out_of_range
  static DateTime fromTimePoint(TimePoint t);
  static DateTime fromCivil(int year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
                            unsigned second = 0, unsigned millisecond = 0);   ///< throws std::invalid_argument
  /// Days since 1899-12-30 as a linear count (1.5 is 1899-12-31 12:00), the form the old code computed with.
  static DateTime fromDays(double days);
  static DateTime now();                            ///< the local wall-clock time

  constexpr std::int64_t millis() const { return millis_; }
  TimePoint timePoint() const;
  double toDays() const { return static_cast<double>(millis_) / 86400000.0; }
  std::chrono::year_month_day date() const;
  std::chrono::hh_mm_ss<std::chrono::milliseconds> timeOfDay() const;
  bool isZero() const { return millis_ == 0; }
  std::string toString() const;                     ///< "yyyy-mm-dd hh:mm:ss.zzz"

  constexpr auto operator<=>(const DateTime&) const = default;

 private:
  std::int64_t millis_ = 0;
};

/// A 128-bit GUID in the byte order of its text form {00112233-4455-6677-8899-AABBCCDDEEFF}.
class Guid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  constexpr Guid() = default;
  constexpr explicit Guid(const Bytes& bytes) : bytes_(bytes) {}
  static Guid parse(std::string_view text);         ///< with or without braces; throws std::invalid_argument
  static Guid random();                             ///< 122 random bits from the system's secure generator (version 4)

  const Bytes& bytes() const { return bytes_; }
  bool isNil() const { return *this == Guid{}; }
  std::string toString() const;                     ///< upper case, with braces

  constexpr auto operator<=>(const Guid&) const = default;

 private:
  Bytes bytes_{};
};

/// The null of a Variant (as opposed to its empty state, which a new Variant has).
struct Null {
  constexpr auto operator<=>(const Null&) const = default;
};

/// A value of one of the vocabulary's scalar kinds, or empty, or null. The order of the alternatives is the
/// kind tag on the wire.
class Variant {
 public:
  enum class Kind : std::uint8_t {
    Empty, Null, Integer, Int64, Double, Currency, Decimal, Boolean, DateTime, String, Guid, Binary
  };
  using Value = std::variant<std::monostate, Null, std::int32_t, std::int64_t, double, Currency, Decimal, bool,
                             DateTime, std::string, Guid, Binary>;

  Variant() = default;
  Variant(Null) : value_(Null{}) {}
  Variant(std::int32_t v) : value_(v) {}
  Variant(std::int64_t v) : value_(v) {}
  Variant(double v) : value_(v) {}
  Variant(Currency v) : value_(v) {}
  Variant(Decimal v) : value_(v) {}
  Variant(bool v) : value_(v) {}
  Variant(DateTime v) : value_(v) {}
  Variant(std::string v) : value_(std::move(v)) {}
  Variant(const char* v) : value_(std::string(v)) {}
  Variant(Guid v) : value_(v) {}
  Variant(Binary v) : value_(std::move(v)) {}

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool isEmpty() const { return kind() == Kind::Empty; }
  bool isNull() const { return kind() == Kind::Null; }
  const Value& value() const { return value_; }
  Value& value() { return value_; }
  template <class T> const T* get() const { return std::get_if<T>(&value_); }

  bool operator==(const Variant& other) const = default;

 private:
  Value value_;
};

}  // namespace zembra::remoting
