#pragma once

#include <zembra/data/field.hpp>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::data {

class Filter;

enum class RowState : std::uint8_t { Unchanged, Inserted, Modified, Deleted };

// What the dataset is doing with its current row.
enum class EditMode : std::uint8_t { Browse, Edit, Insert };

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;  // a text key matches when the field's text begins with it
};

struct SortKey {
    std::string field;
    bool descending = false;
};

// One row as the dataset keeps it. `original` holds the values before the first change of a
// Modified row (and the last values of a Deleted one); it is empty otherwise.
struct Row {
    std::vector<Value> values;
    std::vector<Value> original;
    RowState state = RowState::Unchanged;
    std::uint32_t id = 0;  // the row's identity inside this dataset, carried by deltas
};

// An in-memory table: typed fields, rows with change states, a cursor over the rows that the
// filter lets through in sort order, and an edit buffer.
//
// The cursor walks the view: rows not deleted, passing the filter, in the sort order (or in the
// order they were added). Deleted rows stay in the change log until it is merged.
class Dataset {
public:
    Dataset() = default;
    explicit Dataset(std::string name, std::vector<Field> fields = {});
    Dataset(const Dataset&);
    Dataset& operator=(const Dataset&);
    Dataset(Dataset&&) noexcept;
    Dataset& operator=(Dataset&&) noexcept;
    ~Dataset();

    const std::string& name() const noexcept { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // Fields may be added only while the dataset has no rows.
    void addField(Field field);
    const std::vector<Field>& fields() const noexcept { return fields_; }
    const Field& field(std::size_t index) const { return fields_.at(index); }
    int fieldIndex(std::string_view name) const noexcept { return findField(fields_, name); }
    // Throws DataError "找不到字段：NAME" when there is no such field.
    std::size_t requireField(std::string_view name) const;

    // --- cursor over the view ---
    std::size_t recordCount() const noexcept { return view_.size(); }
    bool empty() const noexcept { return view_.empty(); }
    // Position in the view; -1 when the view is empty.
    int recNo() const noexcept { return cursor_; }
    bool eof() const noexcept { return eof_; }
    bool bof() const noexcept { return bof_; }
    void first();
    void last();
    void next();
    void prior();
    void moveTo(std::size_t position);

    // Value of the current row (of the edit buffer while editing or inserting).
    const Value& value(std::size_t field) const;
    const Value& value(std::string_view field) const { return value(requireField(field)); }
    bool isNull(std::string_view field) const { return value(field).isNull(); }
    // Sets a value in the edit buffer (coerced to the field's kind); needs Edit or Insert mode.
    void setValue(std::size_t field, const Value& v);
    void setValue(std::string_view field, const Value& v) { setValue(requireField(field), v); }

    // --- editing ---
    EditMode mode() const noexcept { return mode_; }
    void append();  // starts a new row (all NULL) in the edit buffer
    void edit();    // starts editing the current row
    // Stores the edit buffer: a new row becomes Inserted, a changed Unchanged row Modified (its
    // values before the change kept as original). Required fields must not be NULL.
    void post();
    void cancel();
    // Deletes the current row: an Inserted row disappears, any other becomes Deleted (hidden,
    // kept in the change log with its original values).
    void remove();

    // Adds a stored row as it came from the database or a stream: state Unchanged, values taken
    // as they are (the caller guarantees their kinds). The cursor does not move. Fast path for
    // loading: it does not rebuild the view.
    void appendLoadedRow(std::vector<Value> values);
    // Makes room for that many rows in all (a loader that knows the count saves reallocations).
    void reserve(std::size_t rows);
    // Brings the view up to date after appendLoadedRow calls and puts the cursor on the first row.
    void loaded();

    // --- locating, filtering, sorting ---
    // Fields are separated by ";" ("basegoodsid;batch_id"); one value per field. Searches the
    // view in its order and moves the cursor to the first match.
    bool locate(std::string_view fields, std::span<const Value> values, LocateOptions options = {});
    bool locate(std::string_view field, const Value& v, LocateOptions options = {}) {
        return locate(field, std::span<const Value>(&v, 1), options);
    }

    // Filter text such as "istype = '类' or astock_count <> 0"; parsed at once (a bad text throws
    // DataError and leaves the old filter). An empty text removes the filter.
    void setFilter(std::string_view text);
    const std::string& filterText() const noexcept { return filterText_; }
    void setFiltered(bool on);
    bool filtered() const noexcept { return filtered_; }
    // Text comparisons of the filter without regard to case.
    void setFilterCaseInsensitive(bool on);

    // "Rate" or "Rate;ID_ DESC"; an empty spec restores the order in which rows were added.
    void sortBy(std::string_view spec);
    void sortBy(std::vector<SortKey> keys);

    // --- change log ---
    std::span<const Row> rows() const noexcept { return rows_; }  // every row, in added order
    const Row& currentRow() const;
    // The row at a position of the view (0 .. recordCount()-1), without moving the cursor.
    const Row& visibleRow(std::size_t position) const { return rows_.at(view_.at(position)); }
    RowState currentState() const { return currentRow().state; }
    bool hasChanges() const noexcept;
    std::size_t changeCount() const noexcept;
    // Accepts every change: Deleted rows go, the others become Unchanged without originals.
    void mergeChangeLog();
    // Undoes every change: Inserted rows go, Modified and Deleted rows get their originals back.
    void cancelUpdates();
    // Accepts the changes of the given rows only (by row id), taking over `newValues` when given
    // (the values that the server stored, e.g. stamped times), field by field as the names match.
    void acceptRow(std::uint32_t rowId, const std::vector<Field>* fields = nullptr,
                   const std::vector<Value>* newValues = nullptr);
    // Row index in rows() of the given id, or -1.
    int findRow(std::uint32_t rowId) const noexcept;

    // Removes every row and the change log; keeps fields, filter and sort.
    void clear();

private:
    void rebuildView();
    // Rebuilds the view and keeps the cursor at its position, or the nearest one that exists.
    void refreshKeepingPosition();
    bool passes(const Row& row) const;
    std::size_t viewPositionOf(std::size_t rowIndex) const;
    void placeNewRow(std::size_t rowIndex);
    void requireBrowse(const char* what) const;
    std::size_t currentRowIndex() const;

    std::string name_;
    std::vector<Field> fields_;
    std::vector<Row> rows_;
    std::vector<std::size_t> view_;  // indexes into rows_
    int cursor_ = -1;
    bool bof_ = true;
    bool eof_ = true;
    EditMode mode_ = EditMode::Browse;
    std::vector<Value> buffer_;
    std::uint32_t nextRowId_ = 1;

    std::string filterText_;
    std::shared_ptr<const Filter> filter_;
    bool filtered_ = false;
    bool filterNoCase_ = false;
    std::vector<std::pair<std::size_t, bool>> sortKeys_;  // field index, descending
};

} // namespace zembra::data
