// The reference dialogs of the bill screens: "单据选择" lists the audited orders, bills or
// quotations of one bill type found by date, bill maker, partner, operator and completion, and
// "单据明细选择" the lines of the chosen one, which the clerk ticks to copy into the new bill.
// How each bill type differs (captions, styles, hidden columns) is one row of kRefBillKinds.
#pragma once

#include "fuPickDialog.hpp"

#include <cstdint>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QPushButton;
class QRadioButton;
class QTableView;

namespace kv::client {
class TkvDataTable;
class TkvRemoteService;
} // namespace kv::client

namespace kv::sysmodule {

class TdmUI;

// What differs by the bill type code.
struct TkvRefBillKind {
    const char* code;          // nullptr: every other code
    const char* caption;       // of the bill dialog
    const char* amountStyle;   // "单据金额"
    bool hideStatus;           // the three completion buttons
    bool listAll;              // "全部" checked
    bool hideAmount;
    bool hideCompleted;        // "是否完成"
    bool redCompleted;         // completed bills in red
    const char* qtyCaption;    // Qty (a quotation's and other bills' lines: the grid's own "订货数量", "已到货数量")
    const char* qty2Caption;   // Qty2
    bool hideQty, hideQty2;
    const char* priceStyle;    // "单价"
    const char* layoutName;    // of the line grid's columns
    bool costMoney;            // prices and money are costs: "***" to a user without "查看成本"
};

inline constexpr TkvRefBillKind kRefBillKinds[] = {
    {"PurchaseOrder", "调用采购订单", "StyleCostSum", false, false, false, false, true, "订单数量", "已到货数量", false, false,
     "StyleCostPrice", "采购订单引用明细", true},
    {"Purchase", "调用采购单", "StyleCostSum", true, false, false, true, true, "采购数量", "已退货数量", false, true,
     "StyleCostPrice", "引用单据查询明细", true},
    {"SaleOrder", "调用销售订单", "StyleMoney", false, false, false, false, true, "订单数量", "已发货数量", false, false,
     "StylePrice", "销售订单引用明细", false},
    {"Sale", "调用销售单", "StyleMoney", true, false, false, true, true, "销售数量", "已退货数量", false, true, "StylePrice",
     "引用单据查询明细", false},
    {"PurchasePrice", "调用采购报价单", "StyleMoney", true, true, true, true, false, "订货数量", "已到货数量", false, false, "StyleCostPrice",
     "采购报价单引用明细", false},
    {"SalePrice", "调用销售报价单", "StyleMoney", true, true, true, true, false, "订货数量", "已到货数量", false, false, "StylePrice",
     "销售报价单引用明细", false},
    {nullptr, "单据调用", "StyleMoney", false, false, false, false, true, "订货数量", "已到货数量", false, false, "StylePrice", "引用单据查询明细", false},
};

// The row of a bill type code (any case); the last row for other codes.
const TkvRefBillKind& RefBillKind(const QString& code);

// Where the dialogs read names: partners and employees (bill makers and operators are users).
struct TkvRefBillLookups {
    kv::client::TkvDataTable* partners = nullptr;
    kv::client::TkvDataTable* employees = nullptr;
};

class TfmBillDetailSelect : public kv::baseforms::TkvPickDialog {
    Q_OBJECT
public:
    TfmBillDetailSelect(const TkvRefBillKind& kind, kv::client::TkvDataTable& lines, const TdmUI& ui, QWidget* parent = nullptr);

    // Toggles Checked of the selected rows (Space).
    void ToggleSelected();
    // Toggles Checked of one row of the grid (double click).
    void ToggleRow(int row);
    void CheckAll();
    void InvertAll();
    // OK with at least one line ticked; else the tip and the dialog stays.
    void OK();
    int CheckedCount() const;
    QString LayoutName() const { return layoutName_; }

    QTableView* Grid;
    QPushButton* btnInvert;
    QPushButton* btnAll;
    QPushButton* btnColumns;
    QPushButton* btnOK;
    QPushButton* btnExit;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool Checked();
    void SetChecked(std::size_t position, bool checked);
    kv::client::TkvDataTable& lines_;
    QString layoutName_;
};

class TfmBillSelect : public kv::baseforms::TkvPickDialog {
    Q_OBJECT
public:
    TfmBillSelect(const QString& billTypeCode, kv::client::TkvDataTable& bills, kv::client::TkvDataTable& lines,
                  kv::client::TkvRemoteService& billService, std::int64_t shopId, const TkvRefBillLookups& lookups,
                  const TdmUI& ui, QWidget* parent = nullptr);

    // kvBillService.GetRefBill with the dialog's conditions (dates, makers, partner, completion).
    void Query();
    // Reads the current bill's lines and lets the clerk tick them; Chosen() once they did.
    void OK();
    bool Chosen() const { return chosen_; }

    QDateEdit* edStart;
    QDateEdit* edEnd;
    QComboBox* edBillMaker;
    QComboBox* edPartner;
    QComboBox* edUser;
    QRadioButton* rbUncompleted;
    QRadioButton* rbCompleted;
    QRadioButton* rbAll;
    QPushButton* btnQuery;
    QTableView* cvResult;
    QPushButton* btnOK;
    QPushButton* btnExit;

private:
    bool PickBill();
    static std::int64_t PickedId(const QComboBox* box);
    int CompletedStatus() const;
    QString code_;
    const TkvRefBillKind& kind_;
    kv::client::TkvDataTable& bills_;
    kv::client::TkvDataTable& lines_;
    kv::client::TkvRemoteService& service_;
    std::int64_t shopId_;
    const TdmUI& ui_;
    bool chosen_ = false;
};

} // namespace kv::sysmodule
