// The line grid's model over the bill engine's lines: a cell shows a line's figure, goods field,
// storehouse, account or date, and an edit goes to the engine, which runs the bill's arithmetic.
#pragma once

#include "kv/client/BillHandler.hpp"
#include "kv/client/GoodsSelector.hpp"

#include <QAbstractTableModel>
#include <QDate>

#include <functional>
#include <map>
#include <vector>

namespace kv::billactions {

// A bill's date field as the screen shows it (invalid: none), and a date as the field takes it.
QDate QDateOf(const zembra::data::Value& value);
zembra::data::Value TimestampOf(const QDate& date);

// Runs a step on a bill's lines; a refusal or a failure goes to `onError` (where there is one) and
// answers false.
bool RunLineStep(const std::function<void()>& step, const std::function<void(const kv::client::TkvBillError&)>& onError);

// What a goods-code cell takes: the ids of the goods to enter, in their order.
QVariant GoodsIdsValue(const std::vector<std::int64_t>& ids);

// The line grid's model: one row per line and, while the bill may change, an empty row at the end
// whose code cell adds goods.
class TkvBillLinesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TkvBillLinesModel(kv::client::TkvBillActionHandler& engine, std::vector<kv::client::TkvBillColumn> columns, QObject* parent);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Hands the edit to the engine (a refusal goes to OnError): a figure, text, date or id typed or
    // picked, or for a goods-code cell the goods to enter (GoodsIdsValue), which the cell's editor
    // has looked up; the model itself asks the server nothing and opens no dialog.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void Refresh();
    // A column header's click: the lines show in that column's order (-1: the bill's own order).
    // Only the view is sorted; the bill keeps its lines in the order they were entered, and lines
    // added later show below the sorted ones until the next click.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    bool Sorted() const { return sortColumn_ >= 0; }
    // The bill's line shown in a row of the grid, and the grid row of a bill's line; the empty row
    // at the end is the bill's LineCount().
    int EngineRow(int row) const;
    int ModelRow(int line) const;
    const kv::client::TkvBillColumn& Column(int c) const { return columns_.at(static_cast<std::size_t>(c)); }
    // Whether a goods column of that field shows one of the goods' fields ("NAME", "BARCODE", ...).
    static bool ShowsGoodsField(const char* field);
    int ColumnOf(const QString& field) const;
    // The hint a column's cells show (the sale's price and discount: where they come from).
    void SetColumnHint(const QString& field, const QString& hint) { hints_[ColumnOf(field)] = hint; }
    // A cost column the user may not see ("查看成本"): "***", its sum too; typed anew when edited.
    bool Masked(const kv::client::TkvBillColumn& column) const;
    // A failed entry's message and where it points (the form focuses it).
    std::function<void(const kv::client::TkvBillError&)> OnError;
    // Goods typed into a code cell became lines from that row on.
    std::function<void(int row)> OnGoodsEntered;
    // Which of the bill's lines the grid shows (none: all), asked again at each Refresh.
    std::function<bool(int line)> LineFilter;
    // The direction of the lines goods typed here make, where the bill type leaves it to the line.
    int NewLineInOut = 0;
    // The goods selector for a typed text, on the stock of the line's storehouse (the line the goods
    // go to; none: the storehouse the grid's new lines take).
    kv::client::TkvGoodsSelectorRequest GoodsSelectorRequest(const QString& text, int line = -1) const;

private:
    // The edit of a cell of the bill's line `row` (the empty row: LineCount()); false: nothing changed.
    bool Store(int row, const kv::client::TkvBillColumn& column, const QVariant& value);
    QString Text(int row, const kv::client::TkvBillColumn& column) const;
    // A line's figure of a number column; null where the lines carry no such field (a receipt's
    // "单据总金额" and "已付金额").
    const zembra::data::Value& Figure(int row, const kv::client::TkvBillColumn& column) const;

    int EngineRows() const;
    // The lines in the order of the sort: their ids as the header's click left them, then the
    // lines added since; `shown_` maps each grid row to the bill's line.
    void MapRows();
    kv::client::TkvBillActionHandler& engine_;
    int rows_ = 0;
    int sortColumn_ = -1;
    std::vector<std::int64_t> sortedIds_;
    std::vector<int> shown_;
    std::vector<kv::client::TkvBillColumn> columns_;
    std::map<int, QString> hints_;
};

} // namespace kv::billactions
