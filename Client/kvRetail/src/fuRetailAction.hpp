// The till: the action "零售单" and its screen TfmRetailAction. The cashier works from the keyboard:
// typed or scanned codes into the input line at the bottom (Enter adds the goods), Enter on an empty
// line settles, and every other bound key runs its command from the key table. The action checks the
// user and the local settings before the screen opens, holds the POS terminal on the server while it is
// open, and keeps the mode: sale or return.
#pragma once

#include "RetailBill.hpp"

#include "fuActionForm.hpp"

#include "kv/client/Actions.hpp"

#include <QAbstractTableModel>

#include <memory>

class QLabel;
class QLineEdit;
class QGroupBox;
class QTableView;

namespace kv::client {
class TdgBaseInfoEdit;
}

namespace kv::retail {

class TfmRetailAction;

// The goods lines of the bill as the grid shows them: the detail rows, with code, name, size description (规格)
// and unit from the bill's goods line of the same id.
class TkvRetailLinesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TkvRetailLinesModel(bill::TkvRetailController& controller, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void Reset();

private:
    bill::TkvRetailController& controller_;
};

class TkvRetailAction : public kv::client::TkvActionHandler {
public:
    TkvRetailAction();
    ~TkvRetailAction() override;
    // Opens the till (checks, terminal, screen, a new bill); with "BillId" that bill is shown too.
    void ExecuteWithParams(const kv::client::TkvParams& params) override;
    bool CanClose() override;
    // The configuration's new formats: the bill rounds by them and the totals show anew (a failure
    // there is not the configuration's: it is left to the next refresh).
    void RefreshControlsEditingStyle() override;

    bool IsReturn() const { return isReturn_; }
    // Sale or return; with `ask` an unsettled bill with lines is given up only on yes.
    void SetMode(bool isReturn, bool ask);
    // Deletes the held bills of this terminal (the screen's exit).
    void ClearHeldBills();
    void RunSetupAction();
    bill::TkvRetailController* Controller() const { return controller_.get(); }
    TfmRetailAction* Screen() const;
    bill::IkvRetailForm* RetailForm() const;

private:
    bool BeforeExecute();
    void Execute();
    std::unique_ptr<bill::TkvRetailController> controller_;
    bool isReturn_ = false;
    std::int64_t registeredPos_ = -1;
};

class TfmRetailAction : public kv::baseforms::TkvActionForm, public bill::IkvRetailForm {
    Q_OBJECT
public:
    TfmRetailAction(TkvRetailAction& action, bill::TkvRetailController& controller);
    ~TfmRetailAction() override;

    // --- IkvRetailForm ---
    void RefreshTotals() override;
    void BeginUpdate() override;
    void EndUpdate() override;
    void ClearInput() override;
    void SetHeaderReadOnly(bool readOnly) override;
    void CurrentLineChanged() override;
    QWidget* Widget() override { return this; }

    QTableView* GetExportGrid() override { return RetailGrid; }
    QWidget* GetFirstFocusControl() override;
    // The till fills the screen with its own layout: nothing narrows on small screens.
    void AdjustForSmallScreen() override {}
    // The bill header shown again from the header row.
    void ShowHeader();
    // The label of the storehouse: "出库仓库" on a sale, "入库仓库" on a return.
    void SetStorehouseCaption(bool isReturn);

    // What the keyboard does (the form sees every key before the focused control); true when the
    // key was taken.
    bool FormKeyDown(int virtualKey, Qt::KeyboardModifiers modifiers);
    void InputKeyUp(int virtualKey, Qt::KeyboardModifiers modifiers);

    QAction *actSetup, *actNewBill, *actPrevBill, *actNextBill, *actCredenceView, *actRetailStyleSetup, *actPrintPreview;
    kv::client::TdgBaseInfoEdit *edPartner, *edStorehouse, *edBillMaker, *edOperator;
    QLineEdit *edRemark, *edBillCode, *edBillDate, *edInput;
    QLabel *lbBillType, *lbStorehouse, *lbPrompt;
    QLineEdit *edTotalMoney, *edQty, *edGiveupMoney, *edCash, *edCard, *edVIPNo, *edVIPName, *edVIPScore;
    QGroupBox *gbSum, *gbPayInfo, *gbVIPInfo;
    QTableView* RetailGrid;

protected:
    void InitToolBar() override;
    void UpdateControlsStatus() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakeControls();
    void HeaderEdited(const char* field, std::optional<std::int64_t> id);
    void Settle();
    void Scan(const QString& text);
    // Runs a step of the keyboard: a silent abort ends it quietly, an error is shown.
    void Guarded(const std::function<void()>& step);
    TkvRetailAction& action_;
    bill::TkvRetailController& controller_;
    TkvRetailLinesModel* lines_;
    int updating_ = 0;
    bool showing_ = false;
};

// The till's screen registration (the row "零售单").
void RegisterRetailScreen();

} // namespace kv::retail
