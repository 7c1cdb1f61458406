// The account statements: two trees of accounts side by side (assets on the left; liabilities, or
// liabilities and equity, or costs on the right), each account with its balance brought forward, its
// movement and its balance, for the open period or a closed one; below them the ledger of one leaf
// account with the balance before it and a running balance. Each statement adds what it works out
// after the trees are loaded: the asset balance the open period's profit and the footers of assets
// against liabilities and equity, the profit and loss statement its profit figures.
#pragma once

#include "AccountHistory.hpp"
#include "fuActionForm.hpp"
#include "fuPickDialog.hpp"

#include "kv/client/ActionDecl.hpp"
#include "kv/client/Actions.hpp"
#include "kv/client/Printing.hpp"

#include <QDate>
#include <QDialog>

#include <cstdint>
#include <memory>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace zembra::data {
class Dataset;
}

namespace kv::queries {

class TkvQueryModel;
class TkvFooterBar;
class TkvStyledEdit;

enum class TkvStatementKind { AssetBalance, AssetDebt, LostWin };

struct TkvStatementDecl {
    const char* caption;
    const char* actionClass;
    const char* formClass;
    std::int64_t id;
    int actionType;
    const char* leftCodes;   // the parent codes of the left tree, as the server takes them ("'01'")
    const char* rightCodes;
    TkvStatementKind kind;
    std::source_location where = std::source_location::current();

    kv::client::TkvActionDecl Action() const {
        return {.caption = caption, .actionClass = actionClass, .formClass = formClass, .actionId = id, .actionType = actionType,
                .permits = kv::client::TkvPermitSet::Report, .kind = kv::client::TkvScreenKind::Report, .where = where};
    }
};

// The three statements by caption; nullptr for another caption.
const TkvStatementDecl* FindStatement(const QString& caption);

class TkvAccountDetailAction : public kv::client::TkvActionHandler {
public:
    explicit TkvAccountDetailAction(const TkvStatementDecl& decl) : decl_(decl) {}
    void ExecuteWithParams(const kv::client::TkvParams& params) override;

private:
    const TkvStatementDecl& decl_;
};

class TfmAccountDetail : public kv::baseforms::TkvActionForm {
    Q_OBJECT
public:
    TfmAccountDetail(TkvAccountDetailAction& action, const TkvStatementDecl& decl);
    ~TfmAccountDetail() override;

    const TkvStatementDecl& Decl() const { return decl_; }

    // --- controls ---
    QComboBox* edFastDate;
    QDateEdit* edBeginDate;
    QDateEdit* edEndDate;
    QPushButton* btnQuery;        // 查 询
    QLineEdit* edPeromidName;     // 会计期间
    TkvStyledEdit* edPreRemain;   // 此前余额
    QLabel *lbFrom, *lbTo, *lbPeromid, *lbPreRemain;
    QWidget* plAccount;
    QTreeWidget* tlLeftAccount;
    QTreeWidget* tlRightAccount;
    QLabel* lbLeftFooter;
    QLabel* lbRightFooter;
    QGroupBox* gbLedger;
    QTableView* gdBillList;
    TkvFooterBar* ledgerFooter;
    TkvStyledEdit* edProfit = nullptr;       // 累计利润 (the profit and loss statement's)
    TkvStyledEdit* edProfitDelta = nullptr;  // 本期发生利润

    QAction* actListDetail;       // 显示明细帐本
    QAction* actDisplayMode;      // 显示模式
    QAction* actOnlyDetailListMode;
    QAction* actOnlyAccountMode;
    QAction* actStandMode;
    QAction* actRefresh;
    QAction* actShowHistory;      // 历史记录
    QAction* actShowCompare;      // 每期比较
    QAction* actPrint;
    QAction* actPrintPreview;
    QAction* actPrintStyles;

    // --- the accounts ---
    zembra::data::Dataset& LeftAccounts() { return *left_; }
    zembra::data::Dataset& RightAccounts() { return *right_; }
    // A figure of the account with `code` in a list (any case); 0 without the row, none where the
    // server withheld it.
    static TkvFigure Figure(const zembra::data::Dataset& list, const QString& code, const char* field);
    std::int64_t HistoryId() const { return historyId_; }
    QString PeriodName() const { return periodName_; }
    // The totals under the current balances (the asset balance's footers); none where a figure
    // they add up is withheld.
    TkvFigure LeftTotal() const { return leftTotal_; }
    TkvFigure RightTotal() const { return rightTotal_; }

    // Loads both trees for the chosen period.
    void LoadAccountLists();
    // Takes a closed period (history id, its name, its dates), or the open one with id 0, and loads it.
    void ChoosePeriod(std::int64_t historyId, const QString& name, const QDate& begin, const QDate& end);
    void ChooseFastDate(int index);
    // The ledger of the focused leaf account of the tree; false when nothing was loaded.
    bool ShowLedger(QTreeWidget* tree);
    // "查 询": the ledger of the chosen account with the dates now entered.
    bool QueryLedger();
    std::int64_t LedgerAccount() const { return accountId_; }
    const zembra::data::Dataset& Ledger() const { return *ledger_; }
    // "每期比较" on the focused account of the focused (else the left) tree; false without one.
    bool ShowCompare();
    // "历史记录": the period dialog; false when cancelled.
    bool ShowHistory();
    // The printer: "资产" and "负债" the two trees in display order (with 层次), "科目表" both.
    kv::client::TkvPrinter& Printer();
    // "打印" / "打印预览" with the screen's stored print style; without one the print is refused
    // ("没有指定打印格式！": "打印样式" makes one). False when nothing was printed.
    bool RunPrint(bool preview);
    // The height of the account panel in the standard layout (less on a small screen).
    int AccountPanelHeight() const { return accountHeight_; }

    // The picture of a tree node among the host's images: a leaf 33, the focused parent 13, any
    // other parent 11.
    static int NodeImage(const QTreeWidget* tree, const QTreeWidgetItem* item);

    QTableView* GetExportGrid() override { return gdBillList; }
    void UpdateActions() override;
    // A small screen: a lower account panel and the date strip's controls close together.
    void AdjustForSmallScreen() override;

protected:
    void InitToolBar() override;
    void InitOnShow() override;
    virtual void AfterLoadAccounts();
    // Every row's balance brought forward: its balance less its movement.
    static void RecalcIniRemain(zembra::data::Dataset& list);

private:
    void BuildControls();
    void FillTree(QTreeWidget* tree, const zembra::data::Dataset& list);
    void SetNodeImage(QTreeWidget* tree, QTreeWidgetItem* item);
    void SetPeriodName(const QString& name);
    void CalcLedgerBalances(int direction, std::int64_t accountId);
    bool LoadLedger();
    void SetMode(int mode);
    void UpdateProfit();
    std::shared_ptr<zembra::report::TableData> TreeRows(QTreeWidget* tree) const;

    const TkvStatementDecl& decl_;
    std::unique_ptr<zembra::data::Dataset> left_, right_, ledger_;
    TkvQueryModel* ledgerModel_ = nullptr;
    std::unique_ptr<kv::client::TkvPrinter> printer_;
    QSplitter* upper_ = nullptr;
    QSplitter* trees_ = nullptr;
    QHBoxLayout* dateStrip_ = nullptr;
    int accountHeight_ = 414;
    QByteArray upperState_, treesState_;
    std::int64_t accountId_ = 0;
    int direction_ = 1;
    std::int64_t historyId_ = 0;
    QString periodName_;
    QDate periodBegin_, periodEnd_;
    TkvFigure leftTotal_ = 0.0, rightTotal_ = 0.0;
    bool accountWithheld_ = false;  // the ledger's account has its figures withheld from the user
};

// "选择会计期": the month closes of the shop and the open period "本期", reversals of a close left out.
class TfmPeromidSelect : public kv::baseforms::TkvPickDialog {
    Q_OBJECT
public:
    explicit TfmPeromidSelect(QWidget* parent);
    ~TfmPeromidSelect() override;
    QTableView* Grid() const { return grid_; }
    const zembra::data::Dataset& Rows() const { return *rows_; }
    // OK: the current row chosen; false (with the message) on an empty list.
    bool Choose();
    std::int64_t HistoryId = 0;
    QString PeriodName;
    QDate BeginDate, EndDate;

private:
    std::unique_ptr<zembra::data::Dataset> rows_;
    QTableView* grid_;
};

} // namespace kv::queries
