/*
 * Presents a dataset to Qt views as a read-out table, one column per field name, fetching values
 * when a view asks for them. For display, data formats the value by the column's number kind or,
 * in a lookup column, shows a field of another table's row; for editing it returns the plain
 * value. The model does not watch the dataset, so whoever changes the rows or fields must call
 * Reset.
 */
#include "kv/client/DatasetModel.hpp"

#include "kv/client/DataTable.hpp"
#include "kv/client/GridDisplay.hpp"

#include "zembra/data/dataset.hpp"

namespace kv::client {

TkvDatasetModel::TkvDatasetModel(zembra::data::Dataset& dataset, QStringList fields, QStringList titles, QObject* parent)
    : QAbstractTableModel(parent), dataset_(dataset), fields_(std::move(fields)), titles_(std::move(titles)) {
    MapKinds();
}

// Here the columns come from the dataset itself. Reset reads them anew each time, so rows with
// other fields bring other columns.
TkvDatasetModel::TkvDatasetModel(zembra::data::Dataset& dataset, QObject* parent)
    : QAbstractTableModel(parent), dataset_(dataset), allFields_(true) {
    Reset();
}

int TkvDatasetModel::rowCount(const QModelIndex& parent) const {
    // A flat table has no children, so a valid parent must give 0; otherwise tree-aware views
    // would see rows nested under each cell.
    return parent.isValid() ? 0 : static_cast<int>(dataset_.recordCount());
}

int TkvDatasetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : fields_.size(); }

QVariant TkvDatasetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole)) return {};
    // The field is found by name at each call, not by column number, since the dataset's field
    // order may differ from the columns'. A column whose field is missing stays blank.
    const int field = dataset_.fieldIndex(fields_.at(index.column()).toStdString());
    if (field < 0) return {};
    const auto& v = dataset_.visibleRow(static_cast<std::size_t>(index.row())).values.at(static_cast<std::size_t>(field));
    if (role == Qt::TextAlignmentRole) {
        // Amounts and quantities line up on the right; a column showing a name in place of an id does not.
        for (const auto& l : lookups_)
            if (l.column == index.column()) return {};
        // by the field's type, so that an empty amount or a mark shown for one ("***") lines up too
        const auto type = dataset_.field(static_cast<std::size_t>(field)).type;
        const auto kind = v.kind();
        if (type == zembra::data::FieldType::Numeric || type == zembra::data::FieldType::Double || kind == zembra::fb::ValueKind::Double ||
            kind == zembra::fb::ValueKind::Numeric)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    }
    if (v.isNull()) return {};
    if (role == Qt::DisplayRole)
        for (const auto& l : lookups_)
            if (l.column == index.column()) {
                if (!l.table) return {};
                // An integer id asking for the name takes the string already decoded in the other
                // table's index; other fields and key kinds go through Lookup.
                if (l.resultField.compare(QLatin1String("Name_"), Qt::CaseInsensitive) == 0 && v.kind() == zembra::fb::ValueKind::Int) {
                    const QString name = l.table->NameOf(v.asInt64());
                    return name.isNull() ? QVariant() : QVariant(name);
                }
                const auto* found = l.table->Lookup(v, l.resultField);
                // An id without a row, or with a null result field, shows blank rather than the
                // bare id.
                return found && !found->isNull() ? QVariant(QString::fromStdString(found->asString())) : QVariant();
            }
    if (role == Qt::DisplayRole) return DisplayText(v, kinds_.value(index.column(), TkvNumberKind::Other));
    // The value itself, for code that reads numbers back.
    switch (v.kind()) {
    // Numbers leave as numbers here, unrounded and unformatted, for the delegate to format itself.
    // A null value has already returned an invalid QVariant above, so it never reads as 0.
    case zembra::fb::ValueKind::Int: return QVariant::fromValue<qlonglong>(v.asInt64());
    case zembra::fb::ValueKind::Double:
    case zembra::fb::ValueKind::Numeric: return v.asDouble();
    default: return DisplayText(v, TkvNumberKind::Other);
    }
}

QVariant TkvDatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;  // line numbers
    // Fewer titles than fields is allowed; the remaining headers stay blank.
    if (section < titles_.size()) return titles_.at(section);
    return {};
}

// Affects display and alignment, while the edit role still returns the id. No signal is emitted,
// so a view already on screen needs a Reset to show the change.
void TkvDatasetModel::SetLookupColumn(int column, TkvDataTable* table, QString resultField) {
    lookups_.push_back({column, table, std::move(resultField)});
}

// Fields, titles and kinds change between begin and end because the column count may change with
// them, and views must drop their old indexes first.
void TkvDatasetModel::Reset() {
    beginResetModel();
    if (allFields_) {
        fields_.clear();
        for (const auto& f : dataset_.fields()) fields_ << QString::fromStdString(f.name);
        titles_ = fields_;
    }
    MapKinds();
    endResetModel();
}

// Keeps kinds_ parallel to fields_, one entry per column in the same order. It must run after any
// change to fields_, or cells take another column's format.
void TkvDatasetModel::MapKinds() {
    kinds_.clear();
    for (const auto& f : fields_) kinds_ << NumberKindOf(f.toStdString());
}

} // namespace kv::client
