// A named in-memory data table of a client data module: a dataset with the LogicalName under which
// the server knows it, a data source (a table model for the grids) and an index of its key, so
// that a grid column showing the name of an id finds the row at once on every paint.
#pragma once

#include "kv/client/DatasetModel.hpp"

#include "zembra/data/dataset.hpp"

#include <QObject>
#include <QString>

#include <cstdint>
#include <unordered_map>

namespace kv::client {

class TkvDataTable : public QObject {
    Q_OBJECT
public:
    // `name` is the component name (tbl_PARTNER), `logicalName` the server's dataset (PARTNER).
    TkvDataTable(const QString& name, const QString& logicalName, QObject* parent = nullptr);

    QString Name() const { return objectName(); }
    const QString& LogicalName() const { return logicalName_; }
    void SetLogicalName(const QString& name) { logicalName_ = name; }
    // Tables marked with another tag than 0 stay out of the bulk loads of their data module.
    int Tag = 0;

    zembra::data::Dataset& Data() { return data_; }
    const zembra::data::Dataset& Data() const { return data_; }
    // The grid model over the table; its object name is the data source's ("ds_" and the suffix).
    TkvDatasetModel& Source() { return *source_; }
    // Open: filled since the last Close.
    bool Active() const { return active_; }

    // Takes over a dataset read from the server (fields and rows); the filter and sort order stay.
    void Fill(zembra::data::Dataset rows);
    // Merges rows read from the server into the table by key: a row with a known key replaces the
    // old one, a new key is added, every other row stays. Without an open table this is Fill.
    void Merge(const zembra::data::Dataset& rows);
    void Close();

    // The key field (Id_ in any case) of the index.
    void SetKeyField(const QString& field) { keyField_ = field; RebuildIndex(); }
    // The value of `field` in the row whose key is `key`, or nullptr (no such row or field).
    const zembra::data::Value* Lookup(const zembra::data::Value& key, const QString& field) const;
    const zembra::data::Value* Lookup(std::int64_t key, const QString& field) const;
    // The row's Name_ as text; empty when there is no such row.
    QString NameOf(std::int64_t key) const;

    void SetFilter(const QString& filter);
    void SortBy(const QString& spec);

signals:
    void Changed();

private:
    void RebuildIndex();
    void Refreshed();
    QString logicalName_;
    QString keyField_ = QStringLiteral("Id_");
    zembra::data::Dataset data_;
    TkvDatasetModel* source_;
    bool active_ = false;
    int keyIndex_ = -1;
    int nameIndex_ = -1;
    struct Entry {
        std::size_t row;  // index in rows()
        QString name;     // the row's Name_
    };
    std::unordered_map<std::int64_t, Entry> index_;
};

} // namespace kv::client
