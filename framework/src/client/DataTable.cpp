/*
 * Keeps one dataset of client rows together with an index by key and a model for views. New
 * contents pass through Fill, which ends in Refreshed: the index is rebuilt, the model reset and
 * Changed emitted, in that order, so listeners find the index up to date. Merge builds a combined
 * dataset and hands it to Fill. Lookup and NameOf answer from the index, which lets other grids
 * show a name for an id.
 */
#include "kv/client/DataTable.hpp"

namespace kv::client {

namespace zd = zembra::data;

TkvDataTable::TkvDataTable(const QString& name, const QString& logicalName, QObject* parent)
    : QObject(parent), logicalName_(logicalName), data_(logicalName.toStdString()),
      source_(new TkvDatasetModel(data_, this)) {
    setObjectName(name);
    // The prefix is dropped whatever its case: "tbl_Goods" and "cdsGoods" both name the source
    // "ds_Goods", and a name without either prefix is used whole.
    const QString suffix = name.startsWith(QLatin1String("tbl_"), Qt::CaseInsensitive) ? name.mid(4)
                           : name.startsWith(QLatin1String("cds"), Qt::CaseInsensitive) ? name.mid(3)
                                                                                        : name;
    source_->setObjectName(QStringLiteral("ds_") + suffix);
}

// The assignment replaces the whole dataset, its filter included, so the filter text and its
// on/off state are read first and put back afterwards. A refresh thus keeps the filter in force.
void TkvDataTable::Fill(zd::Dataset rows) {
    const std::string filter = data_.filterText();
    const bool filtered = data_.filtered();
    rows.setName(logicalName_.toStdString());
    data_ = std::move(rows);
    if (!filter.empty()) {
        data_.setFilter(filter);
        data_.setFiltered(filtered);
    }
    active_ = true;
    Refreshed();
}

// Replaces rows by key, keeps the rest and appends the new ones: a table with keys 1, 2, 3 merged
// with 2, 4 ends as 1, new 2, 3, 4. If the table is closed, or the key field is missing on either
// side, there is nothing to match by and the incoming rows become the whole contents.
void TkvDataTable::Merge(const zd::Dataset& rows) {
    if (!active_ || keyIndex_ < 0) return Fill(rows);
    const int key = rows.fieldIndex(keyField_.toStdString());
    if (key < 0) return Fill(rows);
    // The incoming rows in this table's field order; fields the table lacks are left out.
    std::vector<int> map;
    for (const auto& f : data_.fields()) map.push_back(rows.fieldIndex(f.name));
    zd::Dataset merged(data_.name(), data_.fields());
    std::unordered_map<std::int64_t, std::size_t> incoming;
    for (std::size_t i = 0; i < rows.rows().size(); ++i) {
        const auto& v = rows.rows()[i].values[static_cast<std::size_t>(key)];
        // When a key occurs twice among the incoming rows, the later row is the one that replaces
        // the table's row.
        if (!v.isNull()) incoming[v.asInt64()] = i;
    }
    auto take = [&](const zd::Row& from) {
        std::vector<zd::Value> values(map.size());
        for (std::size_t f = 0; f < map.size(); ++f)
            if (map[f] >= 0) values[f] = from.values[static_cast<std::size_t>(map[f])];
        merged.appendLoadedRow(std::move(values));
    };
    for (const auto& row : data_.rows()) {
        // Rows marked deleted are not carried over. If the server sends such a key again, it is
        // still in incoming and the last loop adds it.
        if (row.state == zd::RowState::Deleted) continue;
        const auto& v = row.values[static_cast<std::size_t>(keyIndex_)];
        auto it = v.isNull() ? incoming.end() : incoming.find(v.asInt64());
        if (it == incoming.end()) {
            merged.appendLoadedRow(row.values);
        } else {
            take(rows.rows()[it->second]);
            // Erasing the used keys leaves just those the table did not have, which the last loop
            // appends.
            incoming.erase(it);
        }
    }
    for (std::size_t i = 0; i < rows.rows().size(); ++i) {
        const auto& v = rows.rows()[i].values[static_cast<std::size_t>(key)];
        if (v.isNull() || incoming.count(v.asInt64())) take(rows.rows()[i]);
    }
    merged.loaded();
    Fill(std::move(merged));
}

void TkvDataTable::Close() {
    data_.clear();
    active_ = false;
    Refreshed();
}

void TkvDataTable::SetFilter(const QString& filter) {
    // Filtering is off while the text changes and comes back on only for a non-empty filter, so an
    // empty string shows the rows unfiltered.
    data_.setFiltered(false);
    data_.setFilter(filter.toStdString());
    data_.setFiltered(!filter.isEmpty());
    data_.first();
    source_->Reset();
    emit Changed();
}

void TkvDataTable::SortBy(const QString& spec) {
    data_.sortBy(spec.toStdString());
    data_.first();
    source_->Reset();
    emit Changed();
}

void TkvDataTable::RebuildIndex() {
    index_.clear();
    keyIndex_ = data_.fieldIndex(keyField_.toStdString());
    nameIndex_ = data_.fieldIndex("Name_");
    // Without the key field the index stays empty: lookups find nothing, and Merge falls back to
    // Fill.
    if (keyIndex_ < 0) return;
    const auto rows = data_.rows();
    index_.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& v = rows[i].values[static_cast<std::size_t>(keyIndex_)];
        if (v.isNull() || rows[i].state == zd::RowState::Deleted) continue;
        // The name is decoded once here: a grid's name column asks for it on every paint.
        QString name;
        if (nameIndex_ >= 0)
            if (const auto& n = rows[i].values[static_cast<std::size_t>(nameIndex_)]; !n.isNull())
                name = QString::fromStdString(n.asString());
        // emplace keeps the entry already there, so of two rows with the same key the first one is
        // found.
        index_.emplace(v.asInt64(), Entry{i, std::move(name)});
    }
}

void TkvDataTable::Refreshed() {
    RebuildIndex();
    source_->Reset();
    emit Changed();
}

// Gives null for an unknown key or field. The pointer leads into the table's own rows, so use it
// before they are next replaced and do not store it.
const zd::Value* TkvDataTable::Lookup(std::int64_t key, const QString& field) const {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    const int f = data_.fieldIndex(field.toStdString());
    if (f < 0) return nullptr;
    return &data_.rows()[it->second.row].values[static_cast<std::size_t>(f)];
}

const zd::Value* TkvDataTable::Lookup(const zd::Value& key, const QString& field) const {
    if (key.isNull()) return nullptr;
    try {
        return Lookup(key.asInt64(), field);
    } catch (const std::exception&) {
        return nullptr;  // a key that is no whole number names no row
    }
}

// The null string stands both for an unknown key and for a row whose name is null; the model
// leaves the cell blank in either case.
QString TkvDataTable::NameOf(std::int64_t key) const {
    auto it = index_.find(key);
    return it == index_.end() ? QString() : it->second.name;
}

} // namespace kv::client
