// The stock take's part of the bill form: its four views of the lines (all counted goods, the stock
// not counted yet, the gains, the losses), the uncounted stock turned into lines ("未盘转已盘"), the
// book stock and cost read again ("刷新成本"), the smart merge of several counters' takes
// ("智能合并"), a serial-number goods counted by its numbers ("序列号盘点") and, for a clerk counting
// with a scanner, the cursor from a goods to its counted quantity and on to the next goods.
#pragma once

#include "fuBillWithGoods.hpp"

#include <QAbstractTableModel>
#include <QTableView>

#include <optional>

namespace kv::billactions {

// A goods in stock in a storehouse at the cut-off date that the take has no line of.
struct TkvUncountedRow {
    kv::client::TkvBillActionHandler::BookStock Stock;
    bool Selected = false;
};

// The uncounted stock as the grid shows it: the check ("选中"), the goods, the storehouse and the
// book figures.
class TkvUncountedModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TkvUncountedModel(kv::client::TkvBillActionHandler& engine, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // The stock of the header's storehouse at the cut-off date less the goods the take has lines of.
    void Load();
    std::vector<TkvUncountedRow>& Rows() { return rows_; }
    // After the rows' checks changed.
    void ChecksChanged();

private:
    kv::client::TkvBillActionHandler& engine_;
    std::vector<TkvUncountedRow> rows_;
};

class TkvStockCheckViews : public QObject, public TkvBillFormPart {
    Q_OBJECT
public:
    enum class View { Counted = 0, Uncounted = 1, Gains = 2, Losses = 3 };
    explicit TkvStockCheckViews(TfmBillWithGoodsActionForm& form);

    void AddCommands(std::vector<TfmBillWithGoodsActionForm::Command>& commands) override;
    void AddButtons() override;
    bool GoodsEntered(int row) override;
    void BillShown() override;
    // The take prints the lines its view shows (the gains, the losses, else all), each with its
    // gain or loss at cost, in a list of its own columns: the book and counted quantities, their
    // difference, the cost and the amount.
    void PrintLines(kv::client::TkvDataTable& lines) override;
    std::function<zembra::report::ReportTemplate()> PrintTemplate() override;

    View CurrentView() const { return view_; }
    void SetView(View view);
    TkvUncountedModel* Uncounted() const { return uncounted_; }
    QTableView* UncountedGrid() const { return uncountedGrid_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Draft() const;
    // Checks every uncounted row the grid shows, or turns each one's check over.
    void CheckAll(bool invert);
    // Space: the check of each selected row turned over.
    void ToggleSelected();
    void ConvertToCounted();
    void RefreshCost();
    void Merge();
    // "序列号盘点": the line's serial numbers ticked among those its storehouse holds; its counted
    // quantity is their number.
    void CountBySerials(int line);
    int CurrentLine() const;
    bool CountsSerials(int line) const;
    // After the counted quantity was typed with Enter: on to the code cell of the next goods.
    void QuantityTyped();

    TfmBillWithGoodsActionForm& form_;
    kv::client::TkvBillActionHandler& engine_;
    View view_ = View::Counted;
    std::int64_t shownBill_ = 0;
    TkvUncountedModel* uncounted_ = nullptr;
    QTableView* uncountedGrid_ = nullptr;
};

} // namespace kv::billactions
