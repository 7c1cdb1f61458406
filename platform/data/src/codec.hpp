/*
 * Turns field lists and rows into a packed little-endian byte stream and back. Writer appends to a
 * growing buffer, while Reader walks a borrowed span with one position that moves past what has
 * been read. The two must stay mirror images: a row is a bitmap of nulls followed by the non-null
 * values in field order, without type tags, so a row can be decoded only with the field list it
 * was written with. Reader checks lengths, counts and ranges before it uses them and reports a
 * problem through fail, with the byte position.
 */
#pragma once

// The byte-level reader and writer of the binary formats of docs/dataset-format.md.

#include <zembra/data/stream.hpp>

#include <zembra/fb/error.hpp>

#include <bit>
#include <chrono>
#include <cstring>
#include <limits>

namespace zembra::data::detail {
// 24 × 60 × 60 seconds at 10,000 ticks each give 864,000,000, so the last valid time of day is
// tick 863,999,999.
inline constexpr std::uint32_t ticksPerDay = 864'000'000;  // 1/10000 s

// Bits of the flags byte in a field list: a required key kept in the delta is 1 + 4 + 8 = 13.
// Reader::fields refuses bits outside this set, so streams with a newly added flag fail in a
// reader that does not know it.
enum FieldFlag : std::uint8_t { Required = 1, ReadOnly = 2, Key = 4, InDelta = 8 };

class Writer {
public:
    Bytes out;

    // The source must not lie inside out, since the resize can move the buffer. Zero bytes return
    // early because p may then be null, which memcpy does not accept.
    void raw(const void* p, std::size_t n) {
        if (n == 0) return;
        const std::size_t at = out.size();
        out.resize(at + n);
        std::memcpy(out.data() + at, p, n);
    }
    // Copies the value as it lies in memory, hence the little-endian check. Callers name T
    // explicitly because it fixes the stored width; deduction would take the width of whatever the
    // argument happens to be.
    template <class T> void le(T v) {
        static_assert(std::endian::native == std::endian::little, "the format is little-endian");
        raw(&v, sizeof v);
    }
    // The length prefix counts bytes, not characters, and no terminator follows.
    void str(std::string_view s) {
        le<std::uint32_t>(static_cast<std::uint32_t>(s.size()));
        raw(s.data(), s.size());
    }
    // Changing the order or width of anything written here needs the same change in
    // Reader::fields, including its minimum of 11 bytes a field.
    void fields(const std::vector<Field>& fields) {
        le<std::uint32_t>(static_cast<std::uint32_t>(fields.size()));
        for (const auto& f : fields) {
            str(f.name);
            le<std::uint8_t>(static_cast<std::uint8_t>(f.type));
            le<std::uint32_t>(f.size);
            le<std::uint8_t>(static_cast<std::uint8_t>(f.scale));
            le<std::uint8_t>(static_cast<std::uint8_t>((f.required ? Required : 0) | (f.readOnly ? ReadOnly : 0) |
                                                       (f.key ? Key : 0) | (f.inDelta ? InDelta : 0)));
        }
    }
    // Needs a value for each field. Ten fields take (10 + 7) / 8 = 2 bitmap bytes, and a null in
    // field 9 sets bit 1 of the second byte; a null takes no further space.
    void row(const std::vector<Field>& fields, const std::vector<Value>& values) {
        const std::size_t n = fields.size();
        // An offset rather than a pointer, because growing the buffer can move it.
        const std::size_t at = out.size();
        out.resize(at + (n + 7) / 8, 0);
        for (std::size_t i = 0; i < n; ++i)
            if (values[i].isNull()) out[at + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        for (std::size_t i = 0; i < n; ++i)
            if (!values[i].isNull()) value(fields[i], values[i]);
    }
    // Expects a non-null value; row filters nulls out first. For Numeric only the units are
    // stored, so the scale must match the field: 1.5 held as 15 at scale 1 has to become 150 for a
    // field of scale 2.
    void value(const Field& f, const Value& given) {
        if (given.kind() != valueKindOf(f.type) ||
            (f.type == FieldType::Numeric && given.get<Numeric>().scale() != f.scale)) {
            // The second pass ends here only if coerce returns the field's own kind and, for
            // Numeric, its scale; otherwise the recursion would not stop.
            value(f, coerce(f, given));
            return;
        }
        switch (f.type) {
        case FieldType::String:
        case FieldType::TextBlob: str(given.get<std::string>()); break;
        case FieldType::SmallInt: le<std::int16_t>(narrow<std::int16_t>(f, given.get<std::int64_t>())); break;
        case FieldType::Integer: le<std::int32_t>(narrow<std::int32_t>(f, given.get<std::int64_t>())); break;
        case FieldType::BigInt: le<std::int64_t>(given.get<std::int64_t>()); break;
        case FieldType::Numeric: le<std::int64_t>(given.get<Numeric>().units()); break;
        case FieldType::Double: le<double>(given.get<double>()); break;
        case FieldType::Boolean: le<std::uint8_t>(given.get<bool>() ? 1 : 0); break;
        case FieldType::Date: le<std::int32_t>(days(given.get<Date>())); break;
        case FieldType::Time: le<std::uint32_t>(ticks(given.get<Time>())); break;
        // The date goes before the time, in the order Reader::value takes them.
        case FieldType::Timestamp:
            le<std::int32_t>(days(given.get<Timestamp>().date()));
            le<std::uint32_t>(ticks(given.get<Timestamp>().time()));
            break;
        case FieldType::Blob: {
            const Bytes& b = given.get<Bytes>();
            le<std::uint32_t>(static_cast<std::uint32_t>(b.size()));
            raw(b.data(), b.size());
            break;
        }
        }
    }
    // Refuses a value that does not fit instead of letting the cast wrap: 40000 in a SmallInt
    // field would otherwise be stored as -25536.
    template <class T> static T narrow(const Field& f, std::int64_t v) {
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
            throw DataError("字段“" + f.name + "”的值 " + std::to_string(v) + " 超出范围");
        return static_cast<T>(v);
    }
    // Days counted from 1970-01-01, negative for earlier dates.
    static std::int32_t days(Date d) { return static_cast<std::int32_t>(d.sysDays().time_since_epoch().count()); }
    static std::uint32_t ticks(Time t) { return static_cast<std::uint32_t>(t.sinceMidnight().count()); }
};

class Reader {
public:
    // The bytes are borrowed, so they must outlive the reader; the limits are copied.
    Reader(std::span<const std::uint8_t> in, const ReadLimits& limits) : in_(in), limits_(limits) {}

    std::size_t left() const { return in_.size() - pos_; }
    bool atEnd() const { return pos_ == in_.size(); }

    [[noreturn]] void fail(const std::string& what) const {
        throw FormatError("数据流格式错误（位置 " + std::to_string(pos_) + "）：" + what);
    }
    // Compares with the bytes left rather than computing pos_ + n, which could overflow for a huge
    // n.
    void need(std::size_t n, const char* what) const {
        if (left() < n) fail(std::string("数据不完整，读取") + what + "时缺少 " + std::to_string(n - left()) + " 字节");
    }
    template <class T> T le(const char* what) {
        need(sizeof(T), what);
        T v;
        // Copied rather than read through a cast pointer, since pos_ can fall on any alignment.
        std::memcpy(&v, in_.data() + pos_, sizeof v);
        pos_ += sizeof v;
        return v;
    }
    // On a mismatch pos_ has not moved yet, so the error names the position where the tag starts.
    void magic(const std::uint8_t (&m)[4], const char* what) {
        need(4, "标识");
        if (std::memcmp(in_.data() + pos_, m, 4) != 0) fail(std::string("不是") + what);
        pos_ += 4;
    }
    // Both checks come before the string is built, so a corrupt length is refused without
    // allocating for it.
    std::string str(const char* what, std::uint32_t max = UINT32_MAX) {
        const auto n = le<std::uint32_t>(what);
        if (n > max) fail(std::string(what) + "过长（" + std::to_string(n) + " 字节）");
        need(n, what);
        std::string s(reinterpret_cast<const char*>(in_.data() + pos_), n);
        pos_ += n;
        return s;
    }
    // Bounds a count by the bytes that remain, so a caller can reserve memory for it: with 22
    // bytes left and 11 per item, 3 is refused. Dividing avoids the overflow a multiplication
    // could have. A minBytesEach of 0 skips this check.
    std::uint32_t count(const char* what, std::uint32_t max, std::size_t minBytesEach) {
        const auto n = le<std::uint32_t>(what);
        if (n > max) fail(std::string(what) + "超过上限（" + std::to_string(n) + "）");
        if (minBytesEach > 0 && n > left() / minBytesEach) fail(std::string(what) + "与数据长度不符（" + std::to_string(n) + "）");
        return n;
    }
    std::vector<Field> fields() {
        // Each field takes at least 4 (name length) + 1 + 4 + 1 + 1 bytes.
        const auto n = count("字段个数", limits_.maxFields, 11);
        std::vector<Field> fs;
        fs.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            Field f;
            f.name = str("字段名", limits_.maxNameBytes);
            if (f.name.empty()) fail("字段名为空");
            // Compared with the fields read so far, so that a later lookup by name has one answer.
            if (findField(fs, f.name) >= 0) fail("字段重复：" + f.name);
            const auto type = le<std::uint8_t>("字段类型");
            if (!isValidFieldType(type)) fail("未知的字段类型 " + std::to_string(type));
            f.type = static_cast<FieldType>(type);
            f.size = le<std::uint32_t>("字段长度");
            f.scale = le<std::uint8_t>("小数位数");
            // Checked here because value passes the scale straight to Numeric.
            if (f.scale > Numeric::maxScale) fail("小数位数超出范围");
            const auto flags = le<std::uint8_t>("字段标志");
            if (flags & ~(Required | ReadOnly | Key | InDelta)) fail("未知的字段标志");
            f.required = flags & Required;
            f.readOnly = flags & ReadOnly;
            f.key = flags & Key;
            f.inDelta = flags & InDelta;
            fs.push_back(std::move(f));
        }
        return fs;
    }
    std::vector<Value> row(const std::vector<Field>& fields) {
        const std::size_t n = fields.size();
        need((n + 7) / 8, "空值标记");
        const std::uint8_t* nulls = in_.data() + pos_;
        pos_ += (n + 7) / 8;
        // With ten fields the second byte shifted right by 2 must be zero. When n is a multiple of
        // 8 there are no spare bits, and nulls[n / 8] would lie past the bitmap, so the first
        // condition must stay in front.
        if (n % 8 != 0 && (nulls[n / 8] >> (n % 8)) != 0) fail("空值标记有多余的位");
        std::vector<Value> values(n);
        for (std::size_t i = 0; i < n; ++i)
            if (!(nulls[i / 8] & (1u << (i % 8)))) values[i] = value(fields[i]);
        return values;
    }
    Value value(const Field& f) {
        switch (f.type) {
        case FieldType::String:
        case FieldType::TextBlob: return Value(str("文字值"));
        case FieldType::SmallInt: return Value(le<std::int16_t>("整数值"));
        case FieldType::Integer: return Value(le<std::int32_t>("整数值"));
        case FieldType::BigInt: return Value(le<std::int64_t>("整数值"));
        // The scale comes from the field list, not the value: 150 units at scale 2 read as 1.50.
        case FieldType::Numeric: return Value(Numeric(le<std::int64_t>("数值"), f.scale));
        case FieldType::Double: return Value(le<double>("浮点值"));
        case FieldType::Boolean: {
            auto b = le<std::uint8_t>("逻辑值");
            if (b > 1) fail("逻辑值无效");
            return Value(b == 1);
        }
        case FieldType::Date: return Value(date());
        case FieldType::Time: return Value(time());
        case FieldType::Timestamp: {
            // The date is read into a local first, because C++ does not fix the order in which
            // arguments are evaluated and the time could be read before it.
            Date d = date();
            return Value(Timestamp(d, time()));
        }
        case FieldType::Blob: {
            const auto n = le<std::uint32_t>("二进制值");
            need(n, "二进制值");
            Bytes b(in_.data() + pos_, in_.data() + pos_ + n);
            pos_ += n;
            return Value(std::move(b));
        }
        }
        // Reached for a type without a case above; fail does not return, so no value is needed
        // here.
        fail("未知的字段类型");
    }
    Date date() {
        const auto d = le<std::int32_t>("日期值");
        // Years 1 to 9999, as the engine keeps them.
        if (d < -719162 || d > 2932896) fail("日期超出范围");
        return Date(std::chrono::sys_days(std::chrono::days(d)));
    }
    Time time() {
        const auto t = le<std::uint32_t>("时间值");
        if (t >= ticksPerDay) fail("时间超出范围");
        return Time(Time::Ticks(t));
    }
    const ReadLimits& limits() const { return limits_; }

private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    ReadLimits limits_;
};


} // namespace zembra::data::detail
