// The query form base and the engine that runs a report screen's declaration (QueryScreen.hpp):
// the conditions with the fast-date list and the two dates, the read-only result grid with its
// footers, column styles and row colours, the query run with its date checks and busy state, the
// drill-downs out and in, the bill of the current row, the locate dialog and the page-header
// fields of a printed report. A screen that totals by a kind of object adds the class tree
// (TfmTreeQuery).
#pragma once

#include "QueryParams.hpp"
#include "QueryScreen.hpp"

#include "fuActionForm.hpp"

#include "kv/client/Actions.hpp"
#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/DataTable.hpp"
#include "kv/client/DatasetModel.hpp"
#include "kv/client/EditStyles.hpp"
#include "kv/client/Params.hpp"
#include "kv/client/Printing.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QHBoxLayout;
class QGridLayout;
class QRadioButton;
class QMenu;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

namespace zembra::report {
class ReportChart;
}

namespace kv::queries {

// The action of a report screen: it makes the screen's form once, hands it an incoming list and
// keeps the screen's declaration.
class TkvQueryAction : public kv::client::TkvActionHandler {
public:
    explicit TkvQueryAction(const TkvQueryScreen& screen) : screen_(screen) {}
    const TkvQueryScreen& Screen() const { return screen_; }
    void ExecuteWithParams(const kv::client::TkvParams& params) override;
    bool IsQueryAction() const override { return true; }
    // A list drilled into is locked to the caller's row.
    bool LocksToCaller() const override { return screen_.conditionsLocked && !screen_.drillIn.empty(); }
    bool CanClose() override;
    TfmQueryAction* QueryForm() const;

private:
    const TkvQueryScreen& screen_;
};

// A screen's own text for a cell of a row in place of its value ("***" for an amount the user may
// not read); none keeps the value's text.
using TkvCellText = std::function<std::optional<QString>(const zembra::data::Row& row, const QString& field)>;

// A result row's looks: the model gives the red-word colours and the bold class rows.
class TkvQueryModel : public kv::client::TkvDatasetModel {
    Q_OBJECT
public:
    TkvQueryModel(zembra::data::Dataset& dataset, QStringList fields, QStringList titles, QObject* parent)
        : TkvDatasetModel(dataset, std::move(fields), std::move(titles), parent) {}
    void SetCellText(TkvCellText text) { cellText_ = std::move(text); }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A column's caption may change (the price mode names the price column).
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;
    // Rows whose `field` is 0 are drawn green and bold; none when empty.
    void SetSettledField(QString field) { settledField_ = std::move(field); }
    // Rows whose `field` is 1 are drawn orange and bold, under the red-word colours; none when empty.
    void SetCheckedField(QString field) { checkedField_ = std::move(field); }
    // Columns shown as check boxes (1 ticked); a click on an editable one asks `Tick`.
    void SetCheckColumns(std::set<int> shown, std::set<int> editable);
    std::function<bool(int row, int column, bool on)> Tick;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    std::map<int, QString> captions_;
    QString settledField_;
    QString checkedField_;
    TkvCellText cellText_;
    std::set<int> checks_, editableChecks_;
};

// The sums and counts under the grid, each under its column.
class TkvFooterBar : public QWidget {
    Q_OBJECT
public:
    TkvFooterBar(QTableView* view, QWidget* parent);
    void SetTexts(std::map<int, QString> texts);
    QString Text(int column) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTableView* view_;
    std::map<int, QString> texts_;
};

// The bands over the column headers: each band's caption above the columns it spans.
class TkvBandBar : public QWidget {
    Q_OBJECT
public:
    TkvBandBar(QTableView* view, std::vector<TkvBand> bands, QWidget* parent);
    // The band over a column (its declared index); empty without one.
    QString BandOf(int column) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTableView* view_;
    std::vector<TkvBand> bands_;
};

class TfmQueryAction : public kv::baseforms::TkvActionForm {
    Q_OBJECT
public:
    TfmQueryAction(TkvQueryAction& action, const TkvQueryScreen& screen, QWidget* parent = nullptr);
    ~TfmQueryAction() override;

    const TkvQueryScreen& Screen() const { return screen_; }
    TkvQueryAction& QueryAction() const { return action_; }

    // --- controls ---
    QGroupBox* gbQueryConditions;
    QLabel* lbCaption;
    QWidget* plDateInput;
    QComboBox* edFastDate;
    QDateEdit* edBeginDate;
    QDateEdit* edEndDate;
    QLabel* lbTip;
    QCheckBox* ckShowUnRedWord = nullptr;
    std::vector<QRadioButton*> RowFilterButtons;  // the declaration's row filters
    QTableView* gdQuery;
    TkvFooterBar* footer;
    std::vector<TkvBandBar*> BandBars;  // the declaration's rows of bands over the header
    kv::client::TdgBaseInfoEdit* LookupEdit(const QString& name) const;
    QCheckBox* CheckBox(const QString& name) const;

    // --- the result ---
    kv::client::TkvDataTable& Result() { return cdsQuery_; }
    zembra::data::Dataset& Rows() { return cdsQuery_.Data(); }
    // The current row's value of `field` (any case); an invalid variant without one.
    QVariant RowValue(const QString& field) const;
    bool HasField(const QString& field) const;
    // The current row is an object's, not a class's (its ISTYPE empty or false).
    bool IsObjectRow() const;
    int CurrentRow() const;
    void SetCurrentRow(int row);
    // Makes the first row whose `field` equals `value` current; false when none does.
    bool LocateRow(const QString& field, const QVariant& value);
    // The footer's text of a column, by field.
    QString FooterText(const QString& field) const;
    // The column of `field` on the grid; -1 without one.
    int ColumnOf(const QString& field) const;
    bool ColumnVisible(const QString& field) const;
    void SetColumnVisible(const QString& field, bool visible);
    void SetColumnCaption(const QString& field, const QString& caption);
    // The procedure or dataset the next query reads.
    void SetLogicalName(const QString& name) { cdsQuery_.SetLogicalName(name); }
    // Every procedure or dataset the form may read: the declared one, and those a form of its own
    // switches to (the declaration tests check parameters and columns against them).
    virtual QStringList LogicalNames() const { return {QString::fromLatin1(screen_.logicalName)}; }

    // --- the commands ---
    QAction* actQuery;
    QAction* actPrint;
    QAction* actPrintPreview;
    QAction* actPrintStyles;
    QAction* actExport;
    QAction* actSequence;
    QAction* actLocate;
    QAction* actGoodsInfo;
    QAction* actPartnerInfo;
    QAction* actBillMakerInfo;
    QAction* actOperatorId;
    QAction* actSendSMSToPartner;
    QAction* actSendSMSToBillMaker;
    QAction* actSendSMSToOperator;
    QAction* actUnsort;
    QAction* DrillAction(const QString& name) const;
    QMenu* GridPopupMenu() const { return gridPopup_; }

    // --- the chart page (图形数据), shown when the declaration offers it ---
    QTabWidget* pcQuery;
    QWidget* tsQueryData;
    QWidget* tsQueryChart;
    zembra::report::ReportChart* dbctQuery;
    std::vector<QRadioButton*> ChartValueButtons;  // 图形分析参数: one per chart value
    QRadioButton* rbPie;
    QRadioButton* rbBar;
    QPushButton* cxButton1;  // 图形分析
    // Draws the result as the chart page's choices say: labels from the declaration's label field,
    // values from the chosen one, a pie or bars.
    virtual void DrawChart();

    // --- printing ---
    // The screen's printer: its print styles kept on the server, else a list made from the grid's
    // shown columns (captions, widths, number formats, the footers' sums) under the page-header
    // fields. Its datasets are refreshed for each use: "frdsQuery" the rows shown with every field of
    // the result, "fdsHeader" one row of the page-header fields (each also a report variable of its
    // name), "fdsFooter" empty, for designed styles.
    kv::client::TkvPrinter& Printer();
    enum class TkvPrintCommand { Print, Preview, Styles };
    // "打印", "打印预览", "打印样式": false when refused (no permit) or failed (the reason shown).
    bool RunPrintCommand(TkvPrintCommand command);
    // The page-header file: Config/kvQueryHeaderFooter.xml beside the program unless set.
    QString PagerFile() const;
    void SetPagerFile(const QString& file) { pagerFile_ = file; }

    // --- the query ---
    // Runs the query as "查询" does; false when it was refused or failed (the reason was shown).
    bool RunQuery();
    bool IsQuerying() const { return querying_; }
    // The entries the last query sent.
    const TkvQueryParamObject& ParamObject() const { return params_; }
    // Picks an entry of the fast-date list (what choosing it does).
    void ChooseFastDate(int index);
    // Writes an incoming drill-down list into the controls (item N to the declaration's place N);
    // false when the list is shorter than the screen expects.
    bool ApplyDrillIn(const kv::client::TkvParams& params);
    // Runs a drill-down out by the action's name; false when it is not enabled.
    bool RunDrill(const QString& actionName);
    // The value of a declared source ("edPartner", "@begin", ...).
    virtual QVariant SourceValue(const QString& source) const;
    void SetFieldValue(const QString& name, const QVariant& value) { fields_[name.toUpper()] = value; }
    // The master-data card of the current row's goods, partner, bill maker or operator: the field of
    // that name, else (the people) the bill's own; the record dialog of the kind shows it.
    enum class TkvCard { Goods, Partner, BillMaker, Operator };
    std::int64_t CardId(TkvCard card) const;
    bool ShowCard(TkvCard card);
    // Ticks or clears an editable check column's box in row `row` of the rows shown, as a click on
    // it does; false when the screen refused (the value stays as it was).
    virtual bool TickRow(int row, const QString& field, bool on);
    // The id in the current row's own field of the partner, bill maker or operator (the row's
    // object on a tree of that kind); 0 without one.
    std::int64_t FieldId(TkvCard card) const;
    // "发送短信到…": the message dialog for the partner, bill maker or operator of the row's own
    // field; false when nothing was sent.
    bool SendSMSFor(TkvCard card);
    // Opens the bill of the current row; false without one.
    bool OpenCurrentBill();
    // The current row's id in the first present of the fields; 0 without one.
    std::int64_t RowId(std::initializer_list<const char*> fields) const;
    // The accounting periods of the fast-date list after the fixed entries (name, begin, end).
    struct Period {
        QString name;
        QDate begin, end;
    };
    void SetPeriods(std::vector<Period> periods);

    // The drill-down switches of the current row.
    bool HasGoodsField = false, HasPartnerField = false, HasBillMakerField = false, HasOperatorField = false;

    QTableView* GetExportGrid() override { return gdQuery; }
    QString GetExportFooter(int column) const override { return footer->Text(column); }
    QWidget* GetFirstFocusControl() override;
    void UpdateActions() override;

    // An incoming list: the screen's drill-down positions, or the object to locate; then the query.
    virtual void ApplyIncoming(const kv::client::TkvParams& params);
    // The incoming list of a screen opened by another one before it was first shown: applied
    // again once the screen has set itself up (its dates, its class tree), which would lose it.
    void KeepIncomingUntilShown(const kv::client::TkvParams& params);
    // Conditions and dates shown but not changed (a list drilled into, `conditionsLocked`), or the
    // clerk's to choose (the same list opened by itself).
    void LockConditions(bool locked);
    bool ConditionsLocked() const { return locked_; }
    // Entered by an incoming list naming `locateObject` (the tree screens).
    virtual void LocateClassAndObject(std::int64_t classId, std::int64_t objectId);
    // The tree's class; -1 without a tree.
    virtual QVariant GetCurrentClassId() const { return QVariant(qint64(-1)); }

    // The page-header fields of a printed report for the action's class, from `file`: a missing file
    // or one without a node for the action gives none.
    struct PagerField {
        QString name, caption, dataType;
        QVariant value;
        int size = 0;
    };
    virtual std::vector<PagerField> FillPagerFields(const QString& file) const;

protected:
    // The parameters of the screen: the tree's first (TfmTreeQuery), then the declaration's.
    virtual bool BindQueryParams(TkvQueryParamObject& params);
    virtual void DoAfterQueryData();
    void InitToolBar() override;
    void InitOnShow() override;
    void keyPressEvent(QKeyEvent* event) override;
    virtual void GridDoubleClicked(const QModelIndex& index);
    virtual void GridKey(QKeyEvent* event);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Where a screen puts its own controls of the conditions area.
    QGridLayout* ConditionsLayout() const { return conditionsGrid_; }
    QHBoxLayout* BodyLayout() const { return body_; }
    void ApplyRedWordFilter();
    // The red-word filter or the chosen row filter on the result, then the grid.
    void ApplyRowFilters();
    // The filter text ApplyRowFilters sets: by default the chosen row filter, else the red-word one.
    virtual std::string RowFilterText();
    // The grid's cells of a screen that shows some values its own way. A summed column with such a
    // cell among the rows shown shows the cell's text as its sum, not the sum of the others.
    void SetCellText(TkvCellText text);
    void RefreshGrid();
    void UpdateFooters();
    void AfterOpen();
    void ShowLocator();
    // The rows of one query run with the entries bound: by default the one call of the screen's
    // operation for its procedure or dataset. A screen that puts several results together overrides it.
    virtual zembra::data::Dataset FetchRows(const TkvQueryParamObject& params);
    // The grid's columns (the declaration's, then the base's hidden ones); a screen whose columns
    // follow its conditions sets them again. Footers and printouts follow them.
    const std::vector<TkvQueryColumn>& GridColumns() const { return columns_; }
    void SetGridColumns(std::vector<TkvQueryColumn> columns);
    // The sources of a print: the result, the page-header fields and the made template.
    virtual void FillPrintSources();
    kv::client::TkvPrinter& PrinterObject() { return *printer_; }

private:
    bool initialised_ = false;
    std::optional<kv::client::TkvParams> incoming_;
    void BuildConditions();
    void BuildGrid();
    void BuildActions();
    void BuildPopup();
    QWidget* BuildChartPage();
    QVariant DrillValue(const QString& source) const;

    TkvQueryAction& action_;
    const TkvQueryScreen& screen_;
    kv::client::TkvDataTable cdsQuery_;
    TkvQueryModel* model_ = nullptr;
    TkvQueryParamObject params_;
    QGridLayout* conditionsGrid_ = nullptr;
    QHBoxLayout* body_ = nullptr;
    QMenu* gridPopup_ = nullptr;
    std::map<QString, kv::client::TdgBaseInfoEdit*> lookups_;
    std::map<QString, QCheckBox*> checks_;
    std::vector<QCheckBox*> retailOnly_;
    std::map<QString, QVariant> fields_;
    std::map<QString, QAction*> drills_;
    std::vector<Period> periods_;
    std::vector<TkvQueryColumn> columns_;
    std::set<int> fitted_;  // the grid's columns sized to what they show: neither by the screen nor by the clerk
    // To a user without "查看成本": the amount, price and profit columns the server answered empty in
    // every row (withheld whole, as a report withholds a cost), worked out after each query.
    std::set<std::string> withheldFigures_;
    std::vector<QString> columnFormats_;  // a column's number format for its printout
    std::unique_ptr<kv::client::TkvPrinter> printer_;
    TkvCellText cellText_;
    // The screen's own cell texts, then "***" in an empty cell of a column declared withheld.
    TkvCellText ShownText();
    QString pagerFile_;
    bool querying_ = false;
    bool sorted_ = false;
    bool datesChosen_ = false;  // the opening dates are set (by the show or an incoming list)
    bool locked_ = false;       // the conditions are a caller's (LockConditions)
    std::map<QWidget*, QLabel*> lookupLabels_;
    QLabel* lblFastDate_ = nullptr;
};

// The locate dialog: finds a row whose text in the chosen column contains the key.
class TfmQueryResultLocator : public QDialog {
    Q_OBJECT
public:
    TfmQueryResultLocator(QTableView* grid, QWidget* parent);
    QComboBox* cbGridColumn;
    QLineEdit* edKey;
    QRadioButton* rbByForward;
    QRadioButton* rbByCircle;
    QRadioButton* rbByBackWard;
    QCheckBox* ckCaseSensitive;  // "区分大小写": ticked, the case must match
    // Searches once; false when no column is chosen or no row matched.
    bool LocateNext();

private:
    QTableView* grid_;
    std::vector<int> columns_;  // the visible columns in display order
};

// The tree screens: the class tree of the kind on the left (类别检索, 名称检索, 精确查找 for goods).
class TfmTreeQuery : public TfmQueryAction {
    Q_OBJECT
public:
    TfmTreeQuery(TkvQueryAction& action, const TkvQueryScreen& screen, QWidget* parent = nullptr);

    QTabWidget* pcType;
    QTreeWidget* TypeTree;
    QRadioButton* rbTreeMode;
    QRadioButton* rbListMode;
    QLineEdit* edQueryStr;
    QLineEdit* edQueryName;
    QLineEdit* edQueryUnit;
    QLineEdit* edQueryCode;
    QPushButton* cxBtnQuery;

    // Loads the kind's classes from the query service and focuses the first.
    void InitTree();
    QVariant GetCurrentClassId() const override;
    // Focuses the class and runs the query once.
    bool FocusClass(std::int64_t classId);
    void LocateClassAndObject(std::int64_t classId, std::int64_t objectId) override;
    int LineMode() const;
    void SetLineMode(int mode);
    // The picture of a class node: the open folder (12 of the shared images) for the focused or an
    // expanded node, else the closed one (11); kept in the node's kImageRole.
    static constexpr int kImageRole = Qt::UserRole + 2;  // kv::baseforms::kClassImageRole
    int NodeImage(const QTreeWidgetItem* item) const;

protected:
    bool BindQueryParams(TkvQueryParamObject& params) override;
    void GridDoubleClicked(const QModelIndex& index) override;
    void GridKey(QKeyEvent* event) override;
    void InitOnShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The class panel as wide as its tabs, choices and the class names shown need, at least 220 on
    // a screen of 1280 and more and 150 on a narrower one, at most a quarter of the screen.
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitClassPanel(int formWidth);
    QWidget* panel_;  // the class panel: its tabs over the tree and the searches
    // A class row descends into its class; false on an object row.
    bool Descend();
    bool treeLoaded_ = false;
    bool quiet_ = false;  // the tree moved by code: no query of its own
};

// The serial numbers of a goods in stock, in a storehouse (0 every one): "查看序列号".
class TfmSequenceView : public QDialog {
    Q_OBJECT
public:
    TfmSequenceView(std::int64_t goodsId, std::int64_t storehouseId, QWidget* parent);
    int Count() const;

private:
    kv::client::TkvDataTable codes_;
};

// "分仓库存": a goods' stock in each storehouse of the shop, with the opening and current quantities
// and, for a user who may see cost, the average cost and the cost sum (the server leaves them empty
// for the others); the sums under the columns.
class TfmStockDetail : public QDialog {
    Q_OBJECT
public:
    TfmStockDetail(std::int64_t goodsId, QWidget* parent);
    QTableView* Grid() const { return grid_; }
    TkvFooterBar* Footer() const { return footer_; }
    const zembra::data::Dataset& Rows() const { return cdsStockDetail_.Data(); }

private:
    kv::client::TkvDataTable cdsStockDetail_;
    QTableView* grid_;
    TkvFooterBar* footer_;
};

// The user may see cost figures ("查看成本", the administrator always).
bool MayViewCost();
// The user is sent suppliers' payables (TkvUserPermit::SeesSuppliersPayable).
bool SeesSuppliersPayable();

// A named edit style of the system module ("StyleMoney"); nullptr without it.
const kv::client::TkvEditStyle* EditStyleOf(const QString& name);
// A figure as the named style shows it (the client's money format when the style has no format).
QString StyledText(const QString& style, double value);

// A read-only edit of one figure shown by a named edit style ("此前余额" in "StyleMoney"); the
// figure itself is kept, so that what is worked out from it is not rounded by the display.
class TkvStyledEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TkvStyledEdit(QString style, QWidget* parent = nullptr);
    void SetValue(std::optional<double> value);
    // A figure the user may not see: "***", and no value.
    void SetWithheld();
    std::optional<double> Value() const { return value_; }
    const QString& StyleName() const { return style_; }

private:
    QString style_;
    std::optional<double> value_;
};

// A lookup edit picks from the records of a kind of condition control.
void SetLookupSource(kv::client::TdgBaseInfoEdit& edit, TkvControlKind kind);

// Makes the form a declaration asks for: its own, or the tree form or the plain one.
TfmQueryAction* MakeQueryForm(TkvQueryAction& action, const TkvQueryScreen& screen);

} // namespace kv::queries
