/*
 * Keeps a table of rows in memory with a cursor, an edit buffer, a filter, a sort order and a log
 * of changes. rows_ holds the records, including deleted ones, while view_ lists the indexes of
 * the visible rows in display order and cursor_ is a position in view_, or -1 for none. append or
 * edit fills buffer_, setValue changes it, and post writes it to a row or cancel drops it. Row
 * states and saved originals form the change log, which is later merged, accepted row by row or
 * undone. Anything that erases rows or alters visibility must rebuild view_, as its indexes would
 * otherwise point at the wrong rows.
 */
#include <zembra/data/dataset.hpp>

#include <zembra/data/filter.hpp>

#include <algorithm>

namespace zembra::data {

namespace {
// value returns a reference, so the null it gives when there is no current record must outlive the
// call.
const Value nullValue;
}

Dataset::Dataset(std::string name, std::vector<Field> fields) : name_(std::move(name)) {
    for (auto& f : fields) addField(std::move(f));
}
Dataset::Dataset(const Dataset&) = default;
Dataset& Dataset::operator=(const Dataset&) = default;
Dataset::Dataset(Dataset&&) noexcept = default;
Dataset& Dataset::operator=(Dataset&&) noexcept = default;
Dataset::~Dataset() = default;

// Refused once rows exist, because rows store their values by field position and would be one
// short.
void Dataset::addField(Field field) {
    if (!rows_.empty()) throw DataError("数据集“" + name_ + "”已有数据，不能再增加字段");
    if (field.name.empty()) throw DataError("字段名不能为空");
    if (fieldIndex(field.name) >= 0) throw DataError("字段重复：" + field.name);
    fields_.push_back(std::move(field));
}

std::size_t Dataset::requireField(std::string_view name) const {
    int i = fieldIndex(name);
    if (i < 0) throw DataError("找不到字段：" + std::string(name));
    return static_cast<std::size_t>(i);
}

// --- cursor ---

void Dataset::first() {
    requireBrowse("移动");
    cursor_ = view_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = view_.empty();
}

void Dataset::last() {
    requireBrowse("移动");
    // On an empty view this gives -1, the mark for no current record.
    cursor_ = static_cast<int>(view_.size()) - 1;
    eof_ = true;
    bof_ = view_.empty();
}

// Stepping past the last row leaves the cursor on it and sets eof_: with three rows, a call at
// position 2 stays at 2. prior does the same at the front with bof_.
void Dataset::next() {
    requireBrowse("移动");
    bof_ = false;
    if (cursor_ + 1 < static_cast<int>(view_.size())) ++cursor_;
    else eof_ = true;
}

void Dataset::prior() {
    requireBrowse("移动");
    eof_ = false;
    if (cursor_ > 0) --cursor_;
    else bof_ = true;
}

void Dataset::moveTo(std::size_t position) {
    requireBrowse("移动");
    if (position >= view_.size()) throw DataError("记录位置超出范围");
    cursor_ = static_cast<int>(position);
    bof_ = eof_ = false;
}

// Translates the cursor into an index into rows_; the two differ as soon as a filter, a sort or a
// deleted row is involved.
std::size_t Dataset::currentRowIndex() const {
    if (cursor_ < 0) throw DataError("数据集“" + name_ + "”没有当前记录");
    return view_[static_cast<std::size_t>(cursor_)];
}

const Row& Dataset::currentRow() const { return rows_[currentRowIndex()]; }

// While editing, the answer comes from the buffer, so unsaved input is visible here but not
// through currentRow. The reference holds only until the buffer or the rows change.
const Value& Dataset::value(std::size_t field) const {
    if (field >= fields_.size()) throw DataError("字段序号超出范围");
    if (mode_ != EditMode::Browse) return buffer_[field];
    if (cursor_ < 0) return nullValue;
    return rows_[currentRowIndex()].values[field];
}

void Dataset::setValue(std::size_t field, const Value& v) {
    if (mode_ == EditMode::Browse) throw DataError("数据集“" + name_ + "”不在编辑状态");
    if (field >= fields_.size()) throw DataError("字段序号超出范围");
    // Coerced to the field's type here, so that post can compare the buffer with the stored row
    // and copy it over unchanged.
    buffer_[field] = coerce(fields_[field], v);
}

void Dataset::requireBrowse(const char* what) const {
    if (mode_ != EditMode::Browse)
        throw DataError(std::string("数据集“") + name_ + "”正在编辑，不能" + what + "，请先保存或取消");
}

// --- editing ---

void Dataset::append() {
    // The cursor stays where it is, so cancelling the new record leads back to the same row.
    requireBrowse("新增");
    buffer_.assign(fields_.size(), Value());
    mode_ = EditMode::Insert;
}

void Dataset::edit() {
    requireBrowse("编辑");
    buffer_ = currentRow().values;
    mode_ = EditMode::Edit;
}

// Does nothing in browse mode. A missing required value throws before anything is changed, so mode
// and buffer survive and the user can fill it in and post again.
void Dataset::post() {
    if (mode_ == EditMode::Browse) return;
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].required && buffer_[i].isNull())
            throw DataError("字段“" + fields_[i].name + "”必须有值");
    if (mode_ == EditMode::Insert) {
        Row row;
        row.values = std::move(buffer_);
        row.state = RowState::Inserted;
        row.id = nextRowId_++;
        rows_.push_back(std::move(row));
        mode_ = EditMode::Browse;
        placeNewRow(rows_.size() - 1);
        return;
    }
    const std::size_t index = currentRowIndex();
    Row& row = rows_[index];
    // An edit that changed nothing leaves the row's state alone, so it does not appear in the
    // change log.
    if (row.values != buffer_) {
        // The original is saved on the first change only: a value edited from 5 to 7 and then to 9
        // keeps 5. An inserted row stays Inserted and has no original.
        if (row.state == RowState::Unchanged) {
            row.original = std::move(row.values);
            row.state = RowState::Modified;
        }
        row.values = std::move(buffer_);
    }
    buffer_.clear();
    mode_ = EditMode::Browse;
    // The edited row may now sort elsewhere or fail the filter.
    if (!sortKeys_.empty() || (filtered_ && filter_)) {
        // The index into rows_ is still valid after the rebuild, so the cursor can follow the row
        // to its new place. If the filter now hides it, the cursor keeps its position, limited to
        // the last visible row.
        rebuildView();
        std::size_t pos = viewPositionOf(index);
        if (pos < view_.size()) cursor_ = static_cast<int>(pos);
        else cursor_ = view_.empty() ? -1 : std::min(cursor_, static_cast<int>(view_.size()) - 1);
    }
}

void Dataset::cancel() {
    buffer_.clear();
    mode_ = EditMode::Browse;
}

void Dataset::remove() {
    requireBrowse("删除");
    const std::size_t index = currentRowIndex();
    Row& row = rows_[index];
    // A row added since loading is erased, as there is nothing to delete at the source. Others
    // stay as Deleted, with the original for the change log; a Modified row already has one from
    // post.
    if (row.state == RowState::Inserted) {
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    } else {
        if (row.state == RowState::Unchanged) row.original = row.values;
        row.state = RowState::Deleted;
    }
    refreshKeepingPosition();
}

// Stores the values as given, without coerce, and leaves view_ alone. Call loaded once after the
// last row, or the new rows stay invisible.
void Dataset::appendLoadedRow(std::vector<Value> values) {
    if (values.size() != fields_.size()) throw DataError("记录的值个数与字段个数不符");
    Row row;
    row.values = std::move(values);
    row.id = nextRowId_++;
    rows_.push_back(std::move(row));
}

void Dataset::reserve(std::size_t rows) { rows_.reserve(rows); }

void Dataset::loaded() {
    rebuildView();
    cursor_ = view_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = view_.empty();
}

// --- view ---

void Dataset::refreshKeepingPosition() {
    const int keep = cursor_;
    rebuildView();
    cursor_ = view_.empty() ? -1 : std::clamp(keep, 0, static_cast<int>(view_.size()) - 1);
    bof_ = eof_ = view_.empty();
}

bool Dataset::passes(const Row& row) const {
    if (row.state == RowState::Deleted) return false;
    if (filtered_ && filter_) return filter_->matches(row.values, filterNoCase_);
    return true;
}

// Selects the visible rows in storage order, then sorts the indexes and not the rows, so row
// indexes stay valid. The stable sort keeps rows with equal keys in storage order.
void Dataset::rebuildView() {
    view_.clear();
    view_.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (passes(rows_[i])) view_.push_back(i);
    if (sortKeys_.empty()) return;
    std::stable_sort(view_.begin(), view_.end(), [this](std::size_t a, std::size_t b) {
        for (const auto& [field, desc] : sortKeys_) {
            const Value& va = rows_[a].values[field];
            const Value& vb = rows_[b].values[field];
            int r;
            // Null ranks below any value, so nulls come first in ascending order and last in
            // descending order.
            if (va.isNull() || vb.isNull()) r = va.isNull() == vb.isNull() ? 0 : (va.isNull() ? -1 : 1);
            else r = compareValues(va, vb).value_or(0);
            if (r != 0) return desc ? r > 0 : r < 0;
        }
        return false;
    });
}

// Returns view_.size() when the row is not visible; callers test for that.
std::size_t Dataset::viewPositionOf(std::size_t rowIndex) const {
    auto it = std::find(view_.begin(), view_.end(), rowIndex);
    return static_cast<std::size_t>(it - view_.begin());
}

void Dataset::placeNewRow(std::size_t rowIndex) {
    // Without sort or filter, a rebuild would put the new row at the end as well, so the full pass
    // is skipped.
    if (sortKeys_.empty() && !(filtered_ && filter_)) {
        view_.push_back(rowIndex);
        cursor_ = static_cast<int>(view_.size()) - 1;
    } else {
        rebuildView();
        std::size_t pos = viewPositionOf(rowIndex);
        if (pos < view_.size()) cursor_ = static_cast<int>(pos);
        else if (cursor_ >= static_cast<int>(view_.size())) cursor_ = static_cast<int>(view_.size()) - 1;
    }
    bof_ = eof_ = false;
}

// Searches the visible rows from the top and stops at the first match; rows hidden by the filter
// are not found. Without a match the cursor stays put. Names are separated by semicolons with
// spaces around them ignored, so "A; B" needs two values.
bool Dataset::locate(std::string_view fieldList, std::span<const Value> values, LocateOptions options) {
    requireBrowse("定位");
    std::vector<std::size_t> idx;
    std::size_t start = 0;
    while (start <= fieldList.size()) {
        std::size_t end = fieldList.find(';', start);
        if (end == std::string_view::npos) end = fieldList.size();
        std::string_view name = fieldList.substr(start, end - start);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (!name.empty()) idx.push_back(requireField(name));
        start = end + 1;
    }
    if (idx.size() != values.size()) throw DataError("定位的字段个数与值个数不符");
    for (std::size_t pos = 0; pos < view_.size(); ++pos) {
        const Row& row = rows_[view_[pos]];
        bool all = true;
        for (std::size_t k = 0; k < idx.size() && all; ++k) {
            const Value& have = row.values[idx[k]];
            const Value& want = values[k];
            if (have.isNull() || want.isNull()) {
                // Null matches null here, and nothing else.
                all = have.isNull() && want.isNull();
            } else if (options.partialKey && want.kind() == ValueKind::Text) {
                // Compares the start of the value's text: "12" finds "123" but not "1". Values
                // that are not text are converted first, so a number can be found by its leading
                // digits.
                const std::string h = have.asString();
                const std::string& w = want.get<std::string>();
                all = h.size() >= w.size() &&
                      (options.caseInsensitive ? equalsNoCase(std::string_view(h).substr(0, w.size()), w)
                                               : h.compare(0, w.size(), w) == 0);
            } else {
                auto r = compareValues(have, want, options.caseInsensitive);
                // Values that compareValues cannot compare give no result and count as not
                // matching.
                all = r && *r == 0;
            }
        }
        if (all) {
            cursor_ = static_cast<int>(pos);
            bof_ = eof_ = false;
            return true;
        }
    }
    return false;
}

void Dataset::setFilter(std::string_view text) {
    std::string trimmed(text);
    if (trimmed.find_first_not_of(" \t\r\n") == std::string::npos) {
        filter_.reset();
        filterText_.clear();
    } else {
        // Parsed before the text is stored, so a failed parse leaves the earlier filter and its
        // text in place.
        filter_ = Filter::parse(trimmed, fields_);
        filterText_ = std::move(trimmed);
    }
    if (filtered_) loaded();
}

void Dataset::setFiltered(bool on) {
    requireBrowse("过滤");
    filtered_ = on;
    loaded();
}

void Dataset::setFilterCaseInsensitive(bool on) {
    filterNoCase_ = on;
    if (filtered_ && filter_) loaded();
}

// Each part is a field name with an optional asc or desc: "NAME desc;ID" sorts by NAME downwards,
// then by ID upwards. An empty text gives no keys and so restores the storage order.
void Dataset::sortBy(std::string_view spec) {
    std::vector<SortKey> keys;
    std::size_t start = 0;
    while (start < spec.size()) {
        std::size_t end = spec.find(';', start);
        if (end == std::string_view::npos) end = spec.size();
        std::string part(spec.substr(start, end - start));
        start = end + 1;
        std::vector<std::string> words;
        for (std::size_t i = 0; i < part.size();) {
            while (i < part.size() && part[i] == ' ') ++i;
            std::size_t b = i;
            while (i < part.size() && part[i] != ' ') ++i;
            if (i > b) words.push_back(part.substr(b, i - b));
        }
        if (words.empty()) continue;
        if (words.size() > 2 || (words.size() == 2 && !equalsNoCase(words[1], "desc") && !equalsNoCase(words[1], "asc")))
            throw DataError("排序字段有误：" + part);
        keys.push_back({words[0], words.size() == 2 && equalsNoCase(words[1], "desc")});
    }
    sortBy(std::move(keys));
}

void Dataset::sortBy(std::vector<SortKey> keys) {
    requireBrowse("排序");
    std::vector<std::pair<std::size_t, bool>> resolved;
    // Names are resolved into a separate list, so an unknown field throws while the old sort order
    // is still intact.
    for (const auto& k : keys) resolved.emplace_back(requireField(k.field), k.descending);
    sortKeys_ = std::move(resolved);
    loaded();
}

// --- change log ---

bool Dataset::hasChanges() const noexcept { return changeCount() > 0; }

std::size_t Dataset::changeCount() const noexcept {
    return static_cast<std::size_t>(std::count_if(rows_.begin(), rows_.end(),
                                                  [](const Row& r) { return r.state != RowState::Unchanged; }));
}

// Takes the current values as the new baseline: deleted rows go for good and the originals are
// dropped, so cancelUpdates can no longer go back past this point.
void Dataset::mergeChangeLog() {
    requireBrowse("合并修改");
    std::erase_if(rows_, [](const Row& r) { return r.state == RowState::Deleted; });
    for (auto& r : rows_) {
        r.state = RowState::Unchanged;
        r.original.clear();
    }
    refreshKeepingPosition();
}

void Dataset::cancelUpdates() {
    cancel();
    std::erase_if(rows_, [](const Row& r) { return r.state == RowState::Inserted; });
    for (auto& r : rows_) {
        // Relies on post and remove having saved an original before they set these states. A
        // deleted row reappears in its old place, because it never left rows_.
        if (r.state == RowState::Modified || r.state == RowState::Deleted) r.values = std::move(r.original);
        r.original.clear();
        r.state = RowState::Unchanged;
    }
    loaded();
}

int Dataset::findRow(std::uint32_t rowId) const noexcept {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == rowId) return static_cast<int>(i);
    return -1;
}

// Settles one row, found by id because indexes shift when rows are erased; an unknown id is
// ignored. Returned values are matched by field name, so their order may differ from this
// dataset's and unknown fields are skipped.
void Dataset::acceptRow(std::uint32_t rowId, const std::vector<Field>* fields, const std::vector<Value>* newValues) {
    requireBrowse("合并修改");
    const int index = findRow(rowId);
    if (index < 0) return;
    Row& row = rows_[static_cast<std::size_t>(index)];
    if (row.state == RowState::Deleted) {
        rows_.erase(rows_.begin() + index);
    } else {
        if (fields && newValues && fields->size() == newValues->size()) {
            for (std::size_t i = 0; i < fields->size(); ++i) {
                int mine = fieldIndex((*fields)[i].name);
                if (mine >= 0) row.values[mine] = coerce(fields_[mine], (*newValues)[i]);
            }
        }
        row.state = RowState::Unchanged;
        row.original.clear();
    }
    refreshKeepingPosition();
}

// Fields, sort order and filter are kept. nextRowId_ is not reset either, so an id from before the
// clear is not given to a new row.
void Dataset::clear() {
    cancel();
    rows_.clear();
    view_.clear();
    cursor_ = -1;
    bof_ = eof_ = true;
}

} // namespace zembra::data
