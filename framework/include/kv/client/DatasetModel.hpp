// A table model over a dataset's view (the rows its filter lets through, in its order), for the grids
// of the client. Read-only. Cells show as every grid shows them (GridDisplay.hpp: amounts, prices
// and quantities in the client's display formats); the edit role gives the value itself. A column
// may show, in place of an id, a field of the lookup table row with that id (the name of a price
// list for its id): resolved through the table's index on every paint.
#pragma once

namespace zembra::data {
class Dataset;
}

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

namespace kv::client {

class TkvDataTable;
enum class TkvNumberKind;

class TkvDatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Shows the named fields with the given column titles.
    TkvDatasetModel(zembra::data::Dataset& dataset, QStringList fields, QStringList titles, QObject* parent = nullptr);
    // Shows every field, titled by its name.
    explicit TkvDatasetModel(zembra::data::Dataset& dataset, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // After the dataset's rows or filter changed.
    void Reset();
    zembra::data::Dataset& Dataset() { return dataset_; }
    // The column's id shown as `resultField` of the row of `table` whose key is that id.
    void SetLookupColumn(int column, TkvDataTable* table, QString resultField = QStringLiteral("Name_"));
    // The field a column shows.
    QString ColumnField(int column) const { return fields_.value(column); }

private:
    void MapKinds();
    struct LookupColumn {
        int column;
        QPointer<TkvDataTable> table;
        QString resultField;
    };
    zembra::data::Dataset& dataset_;
    QStringList fields_, titles_;
    std::vector<LookupColumn> lookups_;
    QList<TkvNumberKind> kinds_;
    bool allFields_ = false;
};

} // namespace kv::client
