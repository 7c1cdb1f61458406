// The sale line's price and discount pickers ("价格来源" / "折扣来源"): the sources of the line's goods
// for the bill's partner, the line's current one ticked, one picked by ticking it or by a
// double-click; and the priority dialog of the three sources ("价格/折扣优先级设置").
#pragma once

#include "fuPickDialog.hpp"

#include "kv/client/Actions.hpp"
#include "kv/client/BillSaleSources.hpp"

#include <QDialog>

#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class QTreeWidget;

namespace kv::billactions {

class TfmSaleInfoSelect : public kv::baseforms::TkvPickDialog {
    Q_OBJECT
public:
    TfmSaleInfoSelect(kv::client::TkvSaleSourceList list, QWidget* parent = nullptr);
    const kv::client::TkvSaleSourceList& List() const { return list_; }
    // The ticked row once OK closed the picker; -1 otherwise.
    int ChosenRow() const { return chosen_; }
    QTableWidget* Grid() const { return grid_; }
    // "确定": the ticked row is the choice; nothing ticked closes the picker as "退出" does.
    void accept() override;

protected:
    // Enter on the grid picks the focused row.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowRows();
    void Tick(int row, bool on);
    // Every row of the focused row's name ticked, the others unticked, then OK.
    void ChooseFocusedRow();
    void ShowHistory();

    kv::client::TkvSaleSourceList list_;
    QTableWidget* grid_ = nullptr;
    int chosen_ = -1;
    bool filling_ = false;
};

// The picker of a line of the bill (the price or the discount); the choice goes into the line
// (every line of the goods with the shop's "CanMultiInfo"). False when nothing was chosen.
bool ShowSaleSources(kv::client::TkvBillActionHandler& bill, int row, kv::client::TkvSaleSourceKind kind, QWidget* parent);

// One row of the priority dialog.
struct TkvPriceStrategy {
    QString Name;
    QString Description;
    int Priority;
    int Kind;  // 0 promotion, 1 partner-tracked, 2 preset
};

class TfmPricePriority : public QDialog {
    Q_OBJECT
public:
    explicit TfmPricePriority(QWidget* parent = nullptr);
    const std::vector<TkvPriceStrategy>& Strategies() const { return strategies_; }
    QTreeWidget* List() const { return list_; }
    // Swaps the selected source with the one above (below); nothing without a selection or at the end.
    void MoveUp();
    void MoveDown();
    // Writes the priorities into the shop's configuration and saves it.
    void accept() override;

private:
    void Move(int step);
    void RefreshPriorityList();
    std::vector<TkvPriceStrategy> strategies_;
    QTreeWidget* list_ = nullptr;
};

// "价格/折扣优先级设置": the priority dialog, modal.
class TkvPricePriorityAction : public kv::client::TkvActionHandler {
public:
    void ExecuteWithParams(const kv::client::TkvParams& params) override;
};

} // namespace kv::billactions
