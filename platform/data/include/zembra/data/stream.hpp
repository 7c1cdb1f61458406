#pragma once

#include <zembra/data/dataset.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::fb {
class Statement;
}

namespace zembra::data {

// Columns a reader is not sent, written as NULL (names in any case): those of `always` in every
// row, those of `ofKinds` in a row whose column `kindColumn` holds one of `kinds`.
struct WithheldColumns {
    std::vector<std::string> always;
    std::vector<std::string> ofKinds;
    std::string kindColumn;
    std::vector<std::int64_t> kinds;
    // Those of `ofAccounts` in a row whose column `accountColumn` names one of the accounts: by its
    // id (a number, one of `accountIds`) or by its code (a text, one of `accountCodes`).
    std::vector<std::string> ofAccounts;
    std::string accountColumn;
    std::vector<std::int64_t> accountIds;
    std::vector<std::string> accountCodes;
    // Rows of other shops: a row whose column `shopColumn` (where the dataset has it) holds none of
    // `shops` is not sent at all; NULL and 0 stand for the main shop 2, whose rows are stored without one.
    std::string shopColumn;
    std::vector<std::int64_t> shops;

    // Whether the row whose shop column holds `shop` (nullopt: NULL) is sent.
    bool shopSent(std::optional<std::int64_t> shop) const {
        const std::int64_t of = shop.value_or(0) != 0 ? *shop : 2;
        return std::find(shops.begin(), shops.end(), of) != shops.end();
    }
    // Whether the account a row's account column holds is one whose figures are withheld.
    bool accountWithheld(const Value& account) const;
};

// The mask every dataset of an answer passes. While a call has one installed on its thread
// (AnswerMaskScope), each dataset written into a stream, from a statement (streamRows) or from
// memory (DatasetStreamWriter::add, writeDatasets), is asked of it by its name, and the columns it
// withholds are written as NULL, besides those the writer was given.
class AnswerMask {
public:
    virtual ~AnswerMask() = default;
    // The columns of the dataset `name` the reader is not sent; nullopt: none.
    virtual std::optional<WithheldColumns> withheld(std::string_view name) = 0;
    // The mask installed on this thread, or null.
    static AnswerMask* current() noexcept;
};

// Installs a mask on the thread for its lifetime (the one before comes back at its end).
class AnswerMaskScope {
public:
    explicit AnswerMaskScope(AnswerMask& mask) noexcept;
    ~AnswerMaskScope();
    AnswerMaskScope(const AnswerMaskScope&) = delete;
    AnswerMaskScope& operator=(const AnswerMaskScope&) = delete;

private:
    AnswerMask* previous_;
};

// What is withheld of the dataset `name`: `given` (may be null) and what the installed mask
// withholds; where both withhold by kind, by account or by shop, `given` decides. nullopt: nothing.
std::optional<WithheldColumns> answerWithheld(std::string_view name, const WithheldColumns* given);

// A stream that does not follow docs/dataset-format.md: truncated, garbage or over a limit.

class FormatError : public DataError {
public:
    using DataError::DataError;
};

// Limits that a reader enforces before it allocates anything.
struct ReadLimits {
    std::uint32_t maxDatasets = 1024;
    std::uint32_t maxFields = 4096;
    std::uint32_t maxNameBytes = 1024;
};

// --- datasets ---

// Writes the datasets, in the given order, into one stream: fields and the rows of the view
// (deleted rows are not written; the filter and sort order of each dataset apply).
Bytes writeDatasets(std::span<const Dataset* const> datasets);
Bytes writeDataset(const Dataset& dataset);

namespace detail {
class Writer;
}

// Builds one stream of several datasets, added one after another. Besides whole datasets it takes
// rows straight from an open statement (see streamRows in fill.hpp), so that a server answering
// for a table never builds the rows in memory twice.
class DatasetStreamWriter {
public:
    DatasetStreamWriter();
    DatasetStreamWriter(DatasetStreamWriter&&) noexcept;
    DatasetStreamWriter& operator=(DatasetStreamWriter&&) noexcept;
    ~DatasetStreamWriter();

    // The rows of the dataset's view, as writeDatasets writes them.
    void add(const Dataset& dataset);
    // The stream so far, with the number of datasets written into its head; the writer is empty
    // afterwards.
    Bytes finish();

private:
    friend std::size_t streamRows(DatasetStreamWriter&, std::string_view, const std::vector<Field>&,
                                  fb::Statement&, std::int64_t, const WithheldColumns*,
                                  const std::function<void(fb::Statement&)>&);
    std::unique_ptr<detail::Writer> writer_;
    std::uint32_t count_ = 0;
};
// Reads every dataset of a stream, in stream order; each comes back positioned on its first row.
std::vector<Dataset> readDatasets(std::span<const std::uint8_t> stream, const ReadLimits& limits = {});

// --- deltas ---

enum class ChangeKind : std::uint8_t { Insert = 1, Update = 2, Delete = 3 };
enum class ChangeStatus : std::uint8_t { Pending = 0, Applied = 1, Failed = 2 };

// One changed row. Insert: `newValues` only. Update: `oldValues` (as the row was read) and
// `newValues`. Delete: `oldValues` only. Both lists follow the delta's fields.
struct DeltaChange {
    ChangeKind kind = ChangeKind::Insert;
    std::uint32_t rowId = 0;  // the row's id in the dataset the delta came from
    std::vector<Value> oldValues;
    std::vector<Value> newValues;
    ChangeStatus status = ChangeStatus::Pending;
    std::string message;  // why a Failed change failed

    // Whether field i differs between the old and the new values (always true for inserts).
    bool changed(std::size_t field) const;
};

// The changes of one dataset: its name, the fields that deltas carry, the changed rows.
struct Delta {
    std::string name;
    std::vector<Field> fields;
    std::vector<DeltaChange> changes;

    int fieldIndex(std::string_view field) const noexcept { return findField(fields, field); }
};

// The delta of a dataset's change log, in row order: every Inserted, Modified and Deleted row,
// with the fields whose `inDelta` is set.
Delta makeDelta(const Dataset& dataset);

Bytes writeDeltas(std::span<const Delta> deltas);
std::vector<Delta> readDeltas(std::span<const std::uint8_t> stream, const ReadLimits& limits = {});
// The delta of that name (any case) in a list read from a stream, or nullptr.
const Delta* findDelta(const std::vector<Delta>& deltas, std::string_view name) noexcept;

// Takes back what the server answered for a delta: every Applied change is accepted in the
// dataset (with the values the server stored, such as stamped times); Failed and Pending changes
// stay in the change log.
void mergeDeltaResult(Dataset& dataset, const Delta& result);

} // namespace zembra::data
