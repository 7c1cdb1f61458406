/*
 * Names the field types and converts and compares values across kinds. coerce brings a value to a
 * field's type and reports each failed conversion as one DataError naming the field and the value.
 * compareValues orders two values even when their kinds differ, reading text as the other side's
 * kind where it can, and returns nothing where no order exists. Names are matched through
 * compareText, which ignores case for ASCII letters only.
 */
#include <zembra/data/field.hpp>

#include <zembra/fb/error.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zembra::data {

namespace {

struct TypeName {
    FieldType type;
    const char* name;
};
// Serves both directions, type to name and name to type. A type without a row here prints as "?"
// and cannot be read by name.
constexpr TypeName typeNames[] = {
    {FieldType::String, "string"},     {FieldType::SmallInt, "smallint"},
    {FieldType::Integer, "integer"},   {FieldType::BigInt, "bigint"},
    {FieldType::Numeric, "numeric"},   {FieldType::Double, "double"},
    {FieldType::Boolean, "boolean"},   {FieldType::Date, "date"},
    {FieldType::Time, "time"},         {FieldType::Timestamp, "timestamp"},
    {FieldType::Blob, "blob"},         {FieldType::TextBlob, "textblob"},
};

// Changes only A to Z, whatever the locale, so the bytes of multi-byte characters stay as they
// are.
char lowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Orders by unsigned byte, so non-ASCII bytes sort after ASCII ones. When one text begins with the
// other, the shorter comes first: "ab" before "abc".
int compareText(std::string_view a, std::string_view b, bool noCase) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(noCase ? lowerAscii(a[i]) : a[i]);
        auto cb = static_cast<unsigned char>(noCase ? lowerAscii(b[i]) : b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Needs only the less-than operator; two values where neither is less count as equal.
template <class T> int sign(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

bool isNumberKind(ValueKind k) noexcept {
    return k == ValueKind::Bool || k == ValueKind::Int || k == ValueKind::Numeric || k == ValueKind::Double;
}
bool isDateKind(ValueKind k) noexcept { return k == ValueKind::Date || k == ValueKind::Timestamp; }
// Puts a date on the same footing as a timestamp by adding a default Time. The value must be a
// Date or a Timestamp.
Timestamp asStamp(const Value& v) {
    return v.kind() == ValueKind::Date ? Timestamp(v.get<Date>(), Time()) : v.get<Timestamp>();
}

// Both values must be of a number kind. Whole numbers are compared as 64-bit integers, which
// avoids the rounding of large values in a double; one double makes both sides doubles; the rest
// are compared as Numeric.
std::optional<int> compareNumbers(const Value& a, const Value& b) {
    const ValueKind ka = a.kind(), kb = b.kind();
    if ((ka == ValueKind::Int || ka == ValueKind::Bool) && (kb == ValueKind::Int || kb == ValueKind::Bool))
        return sign(a.asInt64(), b.asInt64());
    if (ka == ValueKind::Double || kb == ValueKind::Double) return sign(a.asDouble(), b.asDouble());
    try {
        auto o = a.asNumeric() <=> b.asNumeric();
        return o < 0 ? -1 : (o > 0 ? 1 : 0);
    } catch (const fb::Error&) {
        return sign(a.asDouble(), b.asDouble());  // beyond 64 bits when brought to one scale
    }
}

// A text read as the kind of the other side; nullopt when it does not read.
std::optional<Value> readTextAs(const std::string& text, ValueKind kind) {
    try {
        // Each number kind is read as Numeric, so "1.5" against the integer 1 keeps its fraction
        // and compares as greater. Text against a Date is read as a Timestamp, so a time of day in
        // the text counts as well.
        switch (kind) {
        case ValueKind::Bool:
        case ValueKind::Int:
        case ValueKind::Numeric:
        case ValueKind::Double: return Value(Numeric::parse(text));
        case ValueKind::Date:
        case ValueKind::Timestamp: return Value(Timestamp::parse(text));
        case ValueKind::Time: return Value(Time::parse(text));
        default: return std::nullopt;
        }
    } catch (const fb::Error&) {
        return std::nullopt;
    }
}

} // namespace

const char* toString(FieldType type) noexcept {
    for (const auto& t : typeNames)
        if (t.type == type) return t.name;
    return "?";
}

FieldType fieldTypeFromName(std::string_view name) {
    for (const auto& t : typeNames)
        if (equalsNoCase(name, t.name)) return t.type;
    throw DataError("未知的字段类型：" + std::string(name));
}

// The range is fixed, so a type with a raw value outside 1 to 12 is refused until the bounds are
// changed with it.
bool isValidFieldType(std::uint8_t raw) noexcept { return raw >= 1 && raw <= 12; }

ValueKind valueKindOf(FieldType type) noexcept {
    switch (type) {
    case FieldType::String:
    case FieldType::TextBlob: return ValueKind::Text;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt: return ValueKind::Int;
    case FieldType::Numeric: return ValueKind::Numeric;
    case FieldType::Double: return ValueKind::Double;
    case FieldType::Boolean: return ValueKind::Bool;
    case FieldType::Date: return ValueKind::Date;
    case FieldType::Time: return ValueKind::Time;
    case FieldType::Timestamp: return ValueKind::Timestamp;
    case FieldType::Blob: return ValueKind::Bytes;
    }
    // Reached only by a value that is none of the enumerators, such as an unchecked raw byte.
    return ValueKind::Null;
}

bool equalsNoCase(std::string_view a, std::string_view b) noexcept {
    // Comparing lengths first is sound because folding ASCII case never changes the length.
    return a.size() == b.size() && compareText(a, b, true) == 0;
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

// Gives the position of the first match, or -1. The position holds only while the vector's order
// stays the same.
int findField(const std::vector<Field>& fields, std::string_view name) noexcept {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (equalsNoCase(fields[i].name, name)) return static_cast<int>(i);
    return -1;
}

// Null passes through for each type, so whether a field may be null has to be checked elsewhere.
// The empty DataErrors thrown inside are caught below and replaced by the full message at the end.
Value coerce(const Field& field, const Value& value) {
    if (value.isNull()) return value;
    try {
        switch (field.type) {
        case FieldType::String:
        case FieldType::TextBlob:
            return value.kind() == ValueKind::Text ? value : Value(value.asString());
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::BigInt: {
            if (value.kind() == ValueKind::Int) return value;
            // Text goes through Numeric rather than a double, which would round long whole
            // numbers.
            if (value.kind() == ValueKind::Text) return Value(Numeric::parse(value.get<std::string>()).toInt64Exact());
            if (value.kind() == ValueKind::Double) {
                double d = value.get<double>();
                // 3.0 is accepted and 3.5 is not. NaN fails the first test because it is unequal
                // to itself, and infinity fails the second. The bound lies just under the 64-bit
                // limit of about 9.223e18, so the cast below stays defined.
                if (d != std::trunc(d) || std::fabs(d) > 9.2e18) throw DataError("");
                return Value(static_cast<std::int64_t>(d));
            }
            return Value(value.asInt64());
        }
        case FieldType::Numeric: {
            // A double has no decimal scale of its own and takes the field's at once; the other
            // kinds arrive with theirs, and rescaled brings each to the field's.
            Numeric n = value.kind() == ValueKind::Double ? Numeric::fromDouble(value.get<double>(), field.scale)
                        : value.kind() == ValueKind::Text ? Numeric::parse(value.get<std::string>())
                                                           : value.asNumeric();
            return Value(n.rescaled(field.scale));
        }
        case FieldType::Double:
            if (value.kind() == ValueKind::Text) return Value(Numeric::parse(value.get<std::string>()).toDouble());
            return Value(value.asDouble());
        case FieldType::Boolean:
            if (value.kind() == ValueKind::Bool) return value;
            if (value.kind() == ValueKind::Text) {
                const std::string& s = value.get<std::string>();
                // Only these four spellings are read, so text such as "yes" or "2" is refused,
                // although the number 2 gives true below.
                if (equalsNoCase(s, "true") || s == "1") return Value(true);
                if (equalsNoCase(s, "false") || s == "0") return Value(false);
                throw DataError("");
            }
            return Value(value.asInt64() != 0);
        case FieldType::Date:
            // The text is parsed as a timestamp and only its date is kept.
            if (value.kind() == ValueKind::Text) return Value(Timestamp::parse(value.get<std::string>()).date());
            if (value.kind() == ValueKind::Timestamp) return Value(value.get<Timestamp>().date());
            return Value(value.asDate());
        case FieldType::Time:
            if (value.kind() == ValueKind::Text) return Value(Time::parse(value.get<std::string>()));
            return Value(value.asTime());
        case FieldType::Timestamp:
            if (value.kind() == ValueKind::Text) return Value(Timestamp::parse(value.get<std::string>()));
            if (value.kind() == ValueKind::Date) return Value(Timestamp(value.get<Date>(), Time()));
            return Value(value.asTimestamp());
        case FieldType::Blob:
            return value.kind() == ValueKind::Bytes ? value : Value(value.asBytes());
        }
    } catch (const fb::Error&) {
    } catch (const DataError&) {
    }
    throw DataError("字段“" + field.name + "”不能接受值“" + value.asString() + "”");
}

// Returns a negative, zero or positive number, or nullopt when a side is null or the kinds have no
// common order, such as a time and a number. noCase matters only where text is compared as text.
std::optional<int> compareValues(const Value& a, const Value& b, bool noCase) {
    if (a.isNull() || b.isNull()) return std::nullopt;
    const ValueKind ka = a.kind(), kb = b.kind();
    if (ka == ValueKind::Text && kb == ValueKind::Text)
        return compareText(a.get<std::string>(), b.get<std::string>(), noCase);
    if (ka == ValueKind::Text || kb == ValueKind::Text) {
        const bool textLeft = ka == ValueKind::Text;
        const Value& text = textLeft ? a : b;
        const Value& other = textLeft ? b : a;
        // Text "10" against the integer 9 is read as a number and is greater, while as text it
        // would sort first. The recursion goes one level deep, because readTextAs never returns
        // text, and the sides keep their places so the sign stays right.
        if (auto read = readTextAs(text.get<std::string>(), other.kind())) {
            auto r = textLeft ? compareValues(*read, other, noCase) : compareValues(other, *read, noCase);
            if (r) return r;
        }
        // Text that cannot be read as the other kind is compared with that value's text form, so
        // two non-null values still get an order here.
        return compareText(a.asString(), b.asString(), noCase);
    }
    if (isNumberKind(ka) && isNumberKind(kb)) return compareNumbers(a, b);
    if (isDateKind(ka) && isDateKind(kb)) return sign(asStamp(a), asStamp(b));
    if (ka == ValueKind::Time && kb == ValueKind::Time) return sign(a.get<Time>(), b.get<Time>());
    if (ka == ValueKind::Bytes && kb == ValueKind::Bytes) return sign(a.get<Bytes>(), b.get<Bytes>());
    return std::nullopt;
}

} // namespace zembra::data
