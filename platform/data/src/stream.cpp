#include <zembra/data/stream.hpp>

#include <zembra/fb/error.hpp>

#include <bit>
#include <chrono>
#include <cstring>
#include <limits>

namespace zembra::data {

namespace {

constexpr std::uint8_t datasetMagic[4] = {'Z', 'D', 'S', 1};
constexpr std::uint8_t deltaMagic[4] = {'Z', 'D', 'D', 1};
constexpr std::uint32_t ticksPerDay = 864'000'000;  // 1/10000 s

enum FieldFlag : std::uint8_t { Required = 1, ReadOnly = 2, Key = 4, InDelta = 8 };

class Writer {
public:
    Bytes out;

    void raw(const void* p, std::size_t n) {
        auto b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    template <class T> void le(T v) {
        static_assert(std::endian::native == std::endian::little, "the format is little-endian");
        raw(&v, sizeof v);
    }
    void str(std::string_view s) {
        le<std::uint32_t>(static_cast<std::uint32_t>(s.size()));
        raw(s.data(), s.size());
    }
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
    void row(const std::vector<Field>& fields, const std::vector<Value>& values) {
        const std::size_t n = fields.size();
        const std::size_t at = out.size();
        out.resize(at + (n + 7) / 8, 0);
        for (std::size_t i = 0; i < n; ++i)
            if (values[i].isNull()) out[at + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        for (std::size_t i = 0; i < n; ++i)
            if (!values[i].isNull()) value(fields[i], values[i]);
    }
    void value(const Field& f, const Value& given) {
        if (given.kind() != valueKindOf(f.type) ||
            (f.type == FieldType::Numeric && given.get<Numeric>().scale() != f.scale)) {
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
    template <class T> static T narrow(const Field& f, std::int64_t v) {
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
            throw DataError("字段“" + f.name + "”的值 " + std::to_string(v) + " 超出范围");
        return static_cast<T>(v);
    }
    static std::int32_t days(Date d) { return static_cast<std::int32_t>(d.sysDays().time_since_epoch().count()); }
    static std::uint32_t ticks(Time t) { return static_cast<std::uint32_t>(t.sinceMidnight().count()); }
};

class Reader {
public:
    Reader(std::span<const std::uint8_t> in, const ReadLimits& limits) : in_(in), limits_(limits) {}

    std::size_t left() const { return in_.size() - pos_; }
    bool atEnd() const { return pos_ == in_.size(); }

    [[noreturn]] void fail(const std::string& what) const {
        throw FormatError("数据流格式错误（位置 " + std::to_string(pos_) + "）：" + what);
    }
    void need(std::size_t n, const char* what) const {
        if (left() < n) fail(std::string("数据不完整，读取") + what + "时缺少 " + std::to_string(n - left()) + " 字节");
    }
    template <class T> T le(const char* what) {
        need(sizeof(T), what);
        T v;
        std::memcpy(&v, in_.data() + pos_, sizeof v);
        pos_ += sizeof v;
        return v;
    }
    void magic(const std::uint8_t (&m)[4], const char* what) {
        need(4, "标识");
        if (std::memcmp(in_.data() + pos_, m, 4) != 0) fail(std::string("不是") + what);
        pos_ += 4;
    }
    std::string str(const char* what, std::uint32_t max = UINT32_MAX) {
        const auto n = le<std::uint32_t>(what);
        if (n > max) fail(std::string(what) + "过长（" + std::to_string(n) + " 字节）");
        need(n, what);
        std::string s(reinterpret_cast<const char*>(in_.data() + pos_), n);
        pos_ += n;
        return s;
    }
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
            if (findField(fs, f.name) >= 0) fail("字段重复：" + f.name);
            const auto type = le<std::uint8_t>("字段类型");
            if (!isValidFieldType(type)) fail("未知的字段类型 " + std::to_string(type));
            f.type = static_cast<FieldType>(type);
            f.size = le<std::uint32_t>("字段长度");
            f.scale = le<std::uint8_t>("小数位数");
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

} // namespace

Bytes writeDatasets(std::span<const Dataset* const> datasets) {
    Writer w;
    w.raw(datasetMagic, 4);
    w.le<std::uint32_t>(static_cast<std::uint32_t>(datasets.size()));
    for (const Dataset* ds : datasets) {
        w.str(ds->name());
        w.fields(ds->fields());
        // Rows of the view, in view order, whatever the cursor does.
        w.le<std::uint32_t>(static_cast<std::uint32_t>(ds->recordCount()));
        for (std::size_t i = 0; i < ds->recordCount(); ++i) w.row(ds->fields(), ds->visibleRow(i).values);
    }
    return std::move(w.out);
}

Bytes writeDataset(const Dataset& dataset) {
    const Dataset* one = &dataset;
    return writeDatasets(std::span<const Dataset* const>(&one, 1));
}

std::vector<Dataset> readDatasets(std::span<const std::uint8_t> stream, const ReadLimits& limits) {
    Reader r(stream, limits);
    r.magic(datasetMagic, "数据集流");
    // Each dataset takes at least 4 (name) + 4 (fields) + 4 (rows) bytes.
    const auto n = r.count("数据集个数", limits.maxDatasets, 12);
    std::vector<Dataset> out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::string name = r.str("数据集名", limits.maxNameBytes);
        Dataset ds(std::move(name), r.fields());
        const std::size_t rowBytes = (ds.fields().size() + 7) / 8;
        const auto rows = r.le<std::uint32_t>("记录个数");
        if (ds.fields().empty() ? rows != 0 : rows > r.left() / rowBytes) r.fail("记录个数与数据长度不符");
        for (std::uint32_t k = 0; k < rows; ++k) ds.appendLoadedRow(r.row(ds.fields()));
        ds.loaded();
        out.push_back(std::move(ds));
    }
    if (!r.atEnd()) r.fail("数据流末尾有多余的数据");
    return out;
}

bool DeltaChange::changed(std::size_t field) const {
    if (kind != ChangeKind::Update) return kind == ChangeKind::Insert;
    const Value& a = oldValues[field];
    const Value& b = newValues[field];
    if (a.isNull() || b.isNull()) return a.isNull() != b.isNull();
    auto r = compareValues(a, b);
    return r ? *r != 0 : !(a == b);
}

Delta makeDelta(const Dataset& dataset) {
    Delta d;
    d.name = dataset.name();
    std::vector<std::size_t> carried;
    for (std::size_t i = 0; i < dataset.fields().size(); ++i)
        if (dataset.fields()[i].inDelta) {
            carried.push_back(i);
            d.fields.push_back(dataset.fields()[i]);
        }
    auto pick = [&](const std::vector<Value>& values) {
        std::vector<Value> out;
        out.reserve(carried.size());
        for (std::size_t i : carried) out.push_back(values[i]);
        return out;
    };
    for (const Row& row : dataset.rows()) {
        if (row.state == RowState::Unchanged) continue;
        DeltaChange c;
        c.rowId = row.id;
        switch (row.state) {
        case RowState::Inserted:
            c.kind = ChangeKind::Insert;
            c.newValues = pick(row.values);
            break;
        case RowState::Modified:
            c.kind = ChangeKind::Update;
            c.oldValues = pick(row.original);
            c.newValues = pick(row.values);
            break;
        default:
            c.kind = ChangeKind::Delete;
            c.oldValues = pick(row.original);
            break;
        }
        d.changes.push_back(std::move(c));
    }
    return d;
}

Bytes writeDeltas(std::span<const Delta> deltas) {
    Writer w;
    w.raw(deltaMagic, 4);
    w.le<std::uint32_t>(static_cast<std::uint32_t>(deltas.size()));
    for (const Delta& d : deltas) {
        w.str(d.name);
        w.fields(d.fields);
        w.le<std::uint32_t>(static_cast<std::uint32_t>(d.changes.size()));
        for (const DeltaChange& c : d.changes) {
            w.le<std::uint8_t>(static_cast<std::uint8_t>(c.kind));
            w.le<std::uint32_t>(c.rowId);
            w.le<std::uint8_t>(static_cast<std::uint8_t>(c.status));
            w.str(c.message);
            if (c.kind != ChangeKind::Insert) {
                if (c.oldValues.size() != d.fields.size()) throw DataError("修改记录的旧值个数与字段个数不符");
                w.row(d.fields, c.oldValues);
            }
            if (c.kind != ChangeKind::Delete) {
                if (c.newValues.size() != d.fields.size()) throw DataError("修改记录的新值个数与字段个数不符");
                w.row(d.fields, c.newValues);
            }
        }
    }
    return std::move(w.out);
}

std::vector<Delta> readDeltas(std::span<const std::uint8_t> stream, const ReadLimits& limits) {
    Reader r(stream, limits);
    r.magic(deltaMagic, "修改数据流");
    const auto n = r.count("修改数据集个数", limits.maxDatasets, 12);
    std::vector<Delta> out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        Delta d;
        d.name = r.str("数据集名", limits.maxNameBytes);
        d.fields = r.fields();
        // A change takes at least kind, row id, status and message length: 10 bytes.
        const auto changes = r.count("修改记录个数", UINT32_MAX, 10);
        d.changes.reserve(changes);
        for (std::uint32_t k = 0; k < changes; ++k) {
            DeltaChange c;
            const auto kind = r.le<std::uint8_t>("修改类别");
            if (kind < 1 || kind > 3) r.fail("未知的修改类别 " + std::to_string(kind));
            c.kind = static_cast<ChangeKind>(kind);
            c.rowId = r.le<std::uint32_t>("记录标识");
            const auto status = r.le<std::uint8_t>("修改状态");
            if (status > 2) r.fail("未知的修改状态 " + std::to_string(status));
            c.status = static_cast<ChangeStatus>(status);
            c.message = r.str("错误信息");
            if (c.kind != ChangeKind::Insert) c.oldValues = r.row(d.fields);
            if (c.kind != ChangeKind::Delete) c.newValues = r.row(d.fields);
            d.changes.push_back(std::move(c));
        }
        out.push_back(std::move(d));
    }
    if (!r.atEnd()) r.fail("数据流末尾有多余的数据");
    return out;
}

const Delta* findDelta(const std::vector<Delta>& deltas, std::string_view name) noexcept {
    for (const auto& d : deltas)
        if (equalsNoCase(d.name, name)) return &d;
    return nullptr;
}

void mergeDeltaResult(Dataset& dataset, const Delta& result) {
    for (const DeltaChange& c : result.changes) {
        if (c.status != ChangeStatus::Applied) continue;
        if (c.kind == ChangeKind::Delete) dataset.acceptRow(c.rowId);
        else dataset.acceptRow(c.rowId, &result.fields, &c.newValues);
    }
}

} // namespace zembra::data
