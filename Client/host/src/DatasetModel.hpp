// A table model over a dataset's view (the rows its filter lets through, in its order), for the grids
// of the host. Read-only.
#pragma once

namespace zembra::data {
class Dataset;
}

#include <QAbstractTableModel>
#include <QStringList>

namespace kv::host {

class TkvDatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Shows the named fields with the given column titles.
    TkvDatasetModel(zembra::data::Dataset& dataset, QStringList fields, QStringList titles, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // After the dataset's rows or filter changed.
    void Reset();
    zembra::data::Dataset& Dataset() { return dataset_; }

private:
    zembra::data::Dataset& dataset_;
    QStringList fields_, titles_;
};

} // namespace kv::host
