/*
 * Serves the dataset's visible rows to Qt views as text, reading the dataset afresh for each cell,
 * so Reset must follow a change in the rows or the views keep the old count.
 */
#include "DatasetModel.hpp"

#include "zembra/data/dataset.hpp"

namespace kv::host {

TkvDatasetModel::TkvDatasetModel(zembra::data::Dataset& dataset, QStringList fields, QStringList titles, QObject* parent)
    : QAbstractTableModel(parent), dataset_(dataset), fields_(std::move(fields)), titles_(std::move(titles)) {}

int TkvDatasetModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and a cell has no child rows.
    return parent.isValid() ? 0 : static_cast<int>(dataset_.recordCount());
}

int TkvDatasetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : fields_.size(); }

QVariant TkvDatasetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    // The field is looked up by name on each call; a name the dataset lacks leaves the cell empty,
    // as a null value does.
    const int field = dataset_.fieldIndex(fields_.at(index.column()).toStdString());
    if (field < 0) return {};
    const auto& v = dataset_.visibleRow(static_cast<std::size_t>(index.row())).values.at(static_cast<std::size_t>(field));
    if (v.isNull()) return {};
    return QString::fromStdString(v.asString());
}

QVariant TkvDatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < titles_.size()) return titles_.at(section);
    return {};
}

void TkvDatasetModel::Reset() {
    beginResetModel();
    endResetModel();
}

} // namespace kv::host
