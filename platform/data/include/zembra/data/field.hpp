#pragma once

#include <zembra/fb/types.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::data {

using fb::Bytes;
using fb::Date;
using fb::Numeric;
using fb::Time;
using fb::Timestamp;
using fb::Value;
using fb::ValueKind;

// The error of the data layer: a message meant for the user, in the system's language.
class DataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Kinds of dataset fields. The numbers are part of the binary dataset format: never renumber.
enum class FieldType : std::uint8_t {
    String = 1,     // text of at most `size` characters
    SmallInt = 2,
    Integer = 3,
    BigInt = 4,
    Numeric = 5,    // exact decimal, `scale` places, kept as a scaled 64-bit integer
    Double = 6,
    Boolean = 7,
    Date = 8,
    Time = 9,
    Timestamp = 10,
    Blob = 11,      // bytes
    TextBlob = 12,  // long text
};

const char* toString(FieldType type) noexcept;
// "string", "smallint", "integer", "bigint", "numeric", "double", "boolean", "date", "time",
// "timestamp", "blob", "textblob" (any case); throws DataError otherwise.
FieldType fieldTypeFromName(std::string_view name);
// The kind of Value that a field of this type holds (besides NULL).
ValueKind valueKindOf(FieldType type) noexcept;
bool isValidFieldType(std::uint8_t raw) noexcept;

struct Field {
    std::string name;
    FieldType type = FieldType::String;
    std::uint32_t size = 0;  // characters of a String field; 0 elsewhere
    int scale = 0;           // decimal places of a Numeric field
    bool required = false;
    bool readOnly = false;
    bool key = false;
    bool inDelta = true;     // false: a computed or looked-up field that changes never carry

    friend bool operator==(const Field&, const Field&) = default;
};

// ASCII case folding: field names are ASCII, and Chinese text has no case.
bool equalsNoCase(std::string_view a, std::string_view b) noexcept;
std::string upperAscii(std::string_view text);

// Index of the field named `name` (any case), or -1.
int findField(const std::vector<Field>& fields, std::string_view name) noexcept;

// The value converted to the field's kind: 5 into a Numeric(4) field becomes 5.0000, "2024-01-02"
// into a Date field a date. NULL stays NULL. Throws DataError when the value does not fit.
Value coerce(const Field& field, const Value& value);

// Three-way comparison of two values of any kinds, as filters and locate need it: numbers by
// value across integer, exact and floating kinds; dates with timestamps; text with numbers or
// dates by reading the text. Returns std::nullopt when either side is NULL or the two cannot be
// compared. `noCase` compares text without regard to ASCII case.
std::optional<int> compareValues(const Value& a, const Value& b, bool noCase = false);

} // namespace zembra::data
