/*
 * Turns datasets, and the row changes made to them, into byte streams and back.
 * DatasetStreamWriter gathers one dataset after another in a Writer, leaving out rows and blanking
 * columns that the mask installed on the current thread withholds, and finish() fills in the count
 * and hands over the bytes. In the other direction makeDelta picks the changed rows of a dataset,
 * writeDeltas and readDeltas carry them, and mergeDeltaResult takes the applied ones back into the
 * dataset. Both readers walk the fields in exactly the order the writers put them down, so a
 * change to one side needs the same change to the other.
 */
#include <zembra/data/stream.hpp>

#include "codec.hpp"

#include <zembra/fb/error.hpp>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <limits>

namespace zembra::data {

namespace {

constexpr std::uint8_t datasetMagic[4] = {'Z', 'D', 'S', 1};
constexpr std::uint8_t deltaMagic[4] = {'Z', 'D', 'D', 1};

} // namespace

using detail::Reader;
using detail::Writer;

namespace {

// Used by the constructor and again by finish(), so the buffer of a usable writer begins with this
// 8-byte header: 4 bytes of magic, then the 4-byte count.
void startStream(Writer& w) {
    w.raw(datasetMagic, 4);
    w.le<std::uint32_t>(0);  // the number of datasets, set by finish()
}

} // namespace

DatasetStreamWriter::DatasetStreamWriter() : writer_(std::make_unique<Writer>()) { startStream(*writer_); }
// The moves and the destructor are defaulted here, where codec.hpp makes Writer a complete type. A
// moved-from writer holds a null writer_, so add() and finish() must not be called on it until
// another writer is assigned to it.
DatasetStreamWriter::DatasetStreamWriter(DatasetStreamWriter&&) noexcept = default;
DatasetStreamWriter& DatasetStreamWriter::operator=(DatasetStreamWriter&&) noexcept = default;
DatasetStreamWriter::~DatasetStreamWriter() = default;

namespace {

// One pointer per thread, not owned: a mask installed on one thread has no effect on datasets
// written by another.
thread_local AnswerMask* installedMask = nullptr;

bool namedIn(const std::vector<std::string>& names, const std::string& field) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return equalsNoCase(n, field); });
}

} // namespace

AnswerMask* AnswerMask::current() noexcept { return installedMask; }

// Scopes nest, each remembering the mask it replaced. They must end in reverse order on the thread
// that opened them, and the mask must outlive its scope, since only its address is kept.
AnswerMaskScope::AnswerMaskScope(AnswerMask& mask) noexcept : previous_(installedMask) { installedMask = &mask; }
AnswerMaskScope::~AnswerMaskScope() { installedMask = previous_; }

// Text accounts are looked up among the codes, other kinds as integers among the ids; a null
// account matches neither.
bool WithheldColumns::accountWithheld(const Value& account) const {
    if (account.isNull()) return false;
    if (account.kind() == ValueKind::Text) {
        std::string code = account.asString();
        // Trailing spaces don't count: for "A01  " the last other character is at 2, so erasing
        // starts at 3. With spaces only, npos + 1 wraps to 0 and the code becomes empty.
        code.erase(code.find_last_not_of(' ') + 1);
        return std::find(accountCodes.begin(), accountCodes.end(), code) != accountCodes.end();
    }
    return std::find(accountIds.begin(), accountIds.end(), account.asInt64()) != accountIds.end();
}

// Combines the installed mask's rules for this dataset with those the caller gives. With just one
// of them present, that one is returned as it is; with neither, nullopt.
std::optional<WithheldColumns> answerWithheld(std::string_view name, const WithheldColumns* given) {
    std::optional<WithheldColumns> masked = installedMask ? installedMask->withheld(name) : std::nullopt;
    if (!masked) return given ? std::optional(*given) : std::nullopt;
    if (!given) return masked;
    WithheldColumns out = *given;
    for (const auto& c : masked->always)
        if (!namedIn(out.always, c)) out.always.push_back(c);
    // A rule moves as a whole, because its columns mean something only together with the column
    // and values that trigger them.
    if (out.ofKinds.empty()) {
        out.ofKinds = std::move(masked->ofKinds);
        out.kindColumn = std::move(masked->kindColumn);
        out.kinds = std::move(masked->kinds);
    }
    if (out.ofAccounts.empty()) {
        out.ofAccounts = std::move(masked->ofAccounts);
        out.accountColumn = std::move(masked->accountColumn);
        out.accountIds = std::move(masked->accountIds);
        out.accountCodes = std::move(masked->accountCodes);
    }
    if (out.shopColumn.empty()) {
        out.shopColumn = std::move(masked->shopColumn);
        out.shops = std::move(masked->shops);
    }
    return out;
}

void DatasetStreamWriter::add(const Dataset& ds) {
    Writer& w = *writer_;
    w.str(ds.name());
    w.fields(ds.fields());
    // Rows of the view, in view order, whatever the cursor does; the columns the answer's mask
    // withholds as NULL.
    const auto withheld = answerWithheld(ds.name(), nullptr);
    // 1: in every row; 2: in a row of a withheld kind; 3: in a row of a withheld account
    std::vector<char> hidden(ds.fields().size(), 0);
    int kindColumn = -1, accountColumn = -1, shopColumn = -1;
    if (withheld) {
        for (std::size_t i = 0; i < hidden.size(); ++i) {
            const std::string& name = ds.fields()[i].name;
            // A column gets a single mark, and the first list that names it decides: one in both
            // always and ofKinds gets 1 and is blanked in every row.
            hidden[i] = namedIn(withheld->always, name) ? 1 : namedIn(withheld->ofKinds, name) ? 2 : namedIn(withheld->ofAccounts, name) ? 3 : 0;
        }
        if (!withheld->kinds.empty() && !withheld->kindColumn.empty()) kindColumn = findField(ds.fields(), withheld->kindColumn);
        if (!withheld->accountColumn.empty()) accountColumn = findField(ds.fields(), withheld->accountColumn);
        if (!withheld->shopColumn.empty()) shopColumn = findField(ds.fields(), withheld->shopColumn);
    }
    const bool masked = std::any_of(hidden.begin(), hidden.end(), [](char h) { return h != 0; });
    // Decides whether a row goes out at all. A null shop is passed on as nullopt, leaving the
    // decision to shopSent().
    const auto sent = [&](const std::vector<Value>& values) {
        if (shopColumn < 0) return true;
        const Value& shop = values[static_cast<std::size_t>(shopColumn)];
        return withheld->shopSent(shop.isNull() ? std::nullopt : std::optional(shop.asInt64()));
    };
    // The row count stands before the rows in the stream, so the rows are tested once to count
    // them and again to write them. Both passes must use the same test: with 5 rows and 2 held
    // back, 3 is written and exactly 3 rows must follow.
    std::uint32_t rows = 0;
    for (std::size_t i = 0; i < ds.recordCount(); ++i) rows += sent(ds.visibleRow(i).values) ? 1 : 0;
    w.le<std::uint32_t>(rows);
    for (std::size_t i = 0; i < ds.recordCount(); ++i) {
        const auto& values = ds.visibleRow(i).values;
        if (!sent(values)) continue;
        if (!masked) {
            w.row(ds.fields(), values);
            continue;
        }
        const Value& kind = kindColumn >= 0 ? values[static_cast<std::size_t>(kindColumn)] : Value();
        const bool kindWithheld = kindColumn >= 0 && !kind.isNull() &&
                                  std::find(withheld->kinds.begin(), withheld->kinds.end(), kind.asInt64()) != withheld->kinds.end();
        const bool accountWithheld = accountColumn >= 0 && withheld->accountWithheld(values[static_cast<std::size_t>(accountColumn)]);
        // Blanking works on a copy, so the dataset keeps its real values.
        std::vector<Value> row = values;
        for (std::size_t c = 0; c < row.size(); ++c)
            if (hidden[c] == 1 || (hidden[c] == 2 && kindWithheld) || (hidden[c] == 3 && accountWithheld)) row[c] = Value();
        w.row(ds.fields(), row);
    }
    ++count_;
}

Bytes DatasetStreamWriter::finish() {
    Bytes out = std::move(writer_->out);
    // Bytes 4 to 7 are the count slot that startStream() left behind the magic.
    std::memcpy(out.data() + 4, &count_, 4);
    // A moved-from buffer has no guaranteed content, so it is cleared before the new header goes
    // in. After that the writer can take datasets for another stream.
    writer_->out.clear();
    startStream(*writer_);
    count_ = 0;
    return out;
}

Bytes writeDatasets(std::span<const Dataset* const> datasets) {
    DatasetStreamWriter w;
    for (const Dataset* ds : datasets) w.add(*ds);
    return w.finish();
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
        // Read in its own statement, because the order in which constructor arguments are
        // evaluated is not fixed and the name comes before the fields in the stream.
        std::string name = r.str("数据集名", limits.maxNameBytes);
        Dataset ds(std::move(name), r.fields());
        // A lower bound for the size of a row, one bit per field rounded up to whole bytes: 9
        // fields give (9 + 7) / 8 = 2.
        const std::size_t rowBytes = (ds.fields().size() + 7) / 8;
        const auto rows = r.le<std::uint32_t>("记录个数");
        // Checked before reserve(), so a false count can't ask for huge memory: with 100 bytes
        // left and 2 per row, at most 50 rows pass. Without fields rowBytes is 0, and the separate
        // test avoids dividing by it.
        if (ds.fields().empty() ? rows != 0 : rows > r.left() / rowBytes) r.fail("记录个数与数据长度不符");
        ds.reserve(rows);
        for (std::uint32_t k = 0; k < rows; ++k) ds.appendLoadedRow(r.row(ds.fields()));
        ds.loaded();
        out.push_back(std::move(ds));
    }
    if (!r.atEnd()) r.fail("数据流末尾有多余的数据");
    return out;
}

// An insert counts as changed in every field and a delete in none. For an update, field must be a
// valid index into both value lists; null against null is unchanged, null against a value is
// changed.
bool DeltaChange::changed(std::size_t field) const {
    if (kind != ChangeKind::Update) return kind == ChangeKind::Insert;
    const Value& a = oldValues[field];
    const Value& b = newValues[field];
    if (a.isNull() || b.isNull()) return a.isNull() != b.isNull();
    auto r = compareValues(a, b);
    // Where compareValues() gives no ordering, plain equality decides.
    return r ? *r != 0 : !(a == b);
}

Delta makeDelta(const Dataset& dataset) {
    Delta d;
    d.name = dataset.name();
    // Positions of the fields that travel in the delta. With fields A, B, C and only A and C
    // marked inDelta, this is {0, 2}, and pick() turns the row (1, 2, 3) into (1, 3), in step with
    // d.fields.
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
        // Any remaining state is sent as a delete, with the original values, not the current ones.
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
                // Rows are read back by the delta's field list, so a row of another length would
                // shift everything after it. Throwing here loses only the local buffer.
                if (c.oldValues.size() != d.fields.size()) throw DataError("修改记录的旧值个数与字段个数不符");
                w.row(d.fields, c.oldValues);
            }
            if (c.kind != ChangeKind::Delete) {
                if (c.newValues.size() != d.fields.size()) throw DataError("修改记录的新值个数与字段个数不符");
                w.row(d.fields, c.newValues);
            }
        }
    }
    // The move is needed because out is a member of a local, which a plain return would copy.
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
            // Checked before the cast, so that only the values 1 to 3 become a ChangeKind.
            if (kind < 1 || kind > 3) r.fail("未知的修改类别 " + std::to_string(kind));
            c.kind = static_cast<ChangeKind>(kind);
            c.rowId = r.le<std::uint32_t>("记录标识");
            const auto status = r.le<std::uint8_t>("修改状态");
            if (status > 2) r.fail("未知的修改状态 " + std::to_string(status));
            c.status = static_cast<ChangeStatus>(status);
            c.message = r.str("错误信息");
            // The kind tells which rows follow: new values for an insert, old values for a delete,
            // old and then new for an update.
            if (c.kind != ChangeKind::Insert) c.oldValues = r.row(d.fields);
            if (c.kind != ChangeKind::Delete) c.newValues = r.row(d.fields);
            d.changes.push_back(std::move(c));
        }
        out.push_back(std::move(d));
    }
    if (!r.atEnd()) r.fail("数据流末尾有多余的数据");
    return out;
}

// Returns the first match, or null if there is none. The pointer leads into the caller's vector
// and is valid only while that vector is alive and unchanged.
const Delta* findDelta(const std::vector<Delta>& deltas, std::string_view name) noexcept {
    for (const auto& d : deltas)
        if (equalsNoCase(d.name, name)) return &d;
    return nullptr;
}

void mergeDeltaResult(Dataset& dataset, const Delta& result) {
    for (const DeltaChange& c : result.changes) {
        // Changes with another status are passed over, so their rows stay pending in the dataset.
        if (c.status != ChangeStatus::Applied) continue;
        if (c.kind == ChangeKind::Delete) dataset.acceptRow(c.rowId);
        else dataset.acceptRow(c.rowId, &result.fields, &c.newValues);
    }
}

} // namespace zembra::data
