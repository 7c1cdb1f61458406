// What a report reads: named datasets of rows with named fields, report variables and user
// functions. The report only reads; the caller keeps the data alive while the report is used.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

class QAbstractItemModel;

namespace zembra::report {

class ReportData {
public:
    virtual ~ReportData() = default;
    virtual QStringList fields() const = 0;
    virtual int rowCount() const = 0;
    // The value of a field (by its index in fields()) in a row.
    virtual QVariant value(int row, int field) const = 0;
    // The index of a field, any case; -1 when there is none.
    int fieldIndex(const QString& name) const;
};

// Rows held by the table itself.
class TableData : public ReportData {
public:
    explicit TableData(QStringList fields) : fields_(std::move(fields)) {}
    void addRow(QVariantList row) { rows_.push_back(std::move(row)); }
    QStringList fields() const override { return fields_; }
    int rowCount() const override { return static_cast<int>(rows_.size()); }
    QVariant value(int row, int field) const override { return rows_[row].value(field); }

private:
    QStringList fields_;
    std::vector<QVariantList> rows_;
};

// The rows of a table model as a grid shows them: the field names are the given ones, one per
// column; a number is the model's EditRole value (for sums and formats), anything else (a name
// shown for an id included) the text the grid shows.
class ModelData : public ReportData {
public:
    ModelData(const QAbstractItemModel& model, QStringList fields) : model_(model), fields_(std::move(fields)) {}
    QStringList fields() const override { return fields_; }
    int rowCount() const override;
    QVariant value(int row, int field) const override;

private:
    const QAbstractItemModel& model_;
    QStringList fields_;
};

// A function that templates call by name, e.g. "MoneyToChinese"; an invalid QVariant answers
// "not mine".
using UserFunction = std::function<QVariant(const QString& name, const QVariantList& args)>;

// A dataset's field under the name a clerk reads ("GoodsName" as "商品名称/类名称"); a hidden field
// is left out of the designer's list.
struct FieldAlias {
    QString field;
    QString alias;
    bool hidden = false;
};

// Everything a template may name.
struct ReportSources {
    QHash<QString, std::shared_ptr<const ReportData>> datasets;   // by the name templates use
    QHash<QString, QVariant> variables;                            // e.g. "Title", page-header fields
    QHash<QString, std::vector<FieldAlias>> aliases;               // by dataset name
    UserFunction functions;

    void add(const QString& name, std::shared_ptr<const ReportData> data) { datasets.insert(name, std::move(data)); }
    const ReportData* dataset(const QString& name) const;   // any case; nullptr when missing
    // The aliases of a dataset as lines "field=alias" ("-field=alias" hides the field); a line
    // without "=" names the field by itself.
    void setAliases(const QString& dataset, const QStringList& lines);
    // The field a dataset's alias stands for (any case); empty when none does.
    QString fieldOfAlias(const ReportData* data, const QString& alias) const;
    // The dataset's fields as the designer lists them: its aliases in their order, then the fields
    // without one; hidden fields left out.
    std::vector<FieldAlias> shownFields(const QString& dataset) const;
};

} // namespace zembra::report
