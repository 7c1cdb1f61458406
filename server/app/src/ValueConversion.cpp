/*
 * Translates values between the remoting variants and the Firebird values, in both directions. A
 * round trip can change the type: a 32-bit integer comes back as a 64-bit one, a Guid as text.
 * Dates and times are treated as local time throughout.
 */
#include "kv/app/ValueConversion.hpp"

#include <chrono>
#include <type_traits>

namespace kv::app {

namespace rm = zembra::remoting;
namespace fb = zembra::fb;

fb::Timestamp ToTimestamp(const rm::DateTime& t) {
    return fb::Timestamp::fromLocalTime(std::chrono::time_point_cast<fb::Timestamp::Micro>(t.timePoint()));
}

rm::DateTime ToDateTime(const fb::Timestamp& t) {
    // Floor, not truncation towards zero, so times before 1970 are also cut to the earlier
    // millisecond: 12.3456 s becomes 12.345 s.
    return rm::DateTime::fromTimePoint(std::chrono::floor<std::chrono::milliseconds>(t.toLocalTime()));
}

fb::Value ToDbValue(const rm::Variant& v) {
    return std::visit(
        [](const auto& x) -> fb::Value {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, rm::Null>) return fb::Value{};
            else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) return fb::Value(x);
            else if constexpr (std::is_same_v<T, double>) return fb::Value(x);
            else if constexpr (std::is_same_v<T, rm::Currency> || std::is_same_v<T, rm::Decimal>)
                return fb::Value(fb::Numeric::parse(x.toString()));
            else if constexpr (std::is_same_v<T, bool>) return fb::Value(x);
            else if constexpr (std::is_same_v<T, rm::DateTime>) return fb::Value(ToTimestamp(x));
            else if constexpr (std::is_same_v<T, std::string>) return fb::Value(x);
            else if constexpr (std::is_same_v<T, rm::Guid>) return fb::Value(x.toString());
            else return fb::Value(fb::Bytes(x.begin(), x.end()));
        },
        v.value());
}

rm::Variant ToVariant(const fb::Value& v) {
    switch (v.kind()) {
    case fb::ValueKind::Null: return rm::Variant(rm::Null{});
    case fb::ValueKind::Bool: return rm::Variant(v.asBool());
    case fb::ValueKind::Int: return rm::Variant(v.asInt64());
    // Passing through text keeps each decimal digit, which a detour through double would not;
    // ToDbValue does the same the other way.
    case fb::ValueKind::Numeric: return rm::Variant(rm::Decimal::parse(v.asNumeric().toString()));
    case fb::ValueKind::Double: return rm::Variant(v.asDouble());
    case fb::ValueKind::Date: return rm::Variant(ToDateTime(fb::Timestamp(v.asDate(), fb::Time{})));
    // A DateTime needs a day, so a bare time is set on 30 December 1899, day zero of OLE
    // automation dates, where the day part counts as 0.
    case fb::ValueKind::Time: return rm::Variant(ToDateTime(fb::Timestamp(fb::Date::fromYmd(1899, 12, 30), v.asTime())));
    case fb::ValueKind::Timestamp: return rm::Variant(ToDateTime(v.asTimestamp()));
    case fb::ValueKind::Text: return rm::Variant(v.asString());
    case fb::ValueKind::Bytes: return rm::Variant(rm::Binary(v.asBytes()));
    }
    return rm::Variant(rm::Null{});
}

} // namespace kv::app
