/*
 * Runs two nested modal dialogs that let a clerk find an existing bill and tick the lines to
 * reuse. Query() sends the conditions to the bill service and fills bills_; a pick goes through
 * PickBill(), which loads the chosen bill's lines into lines_ and opens the line dialog over them.
 * Ticks are written into the Checked field of that lines table, not kept in the widgets, so they
 * outlive the dialogs. Both tables are borrowed by reference and must outlive the dialogs. One
 * TkvRefBillKind row, looked up by the type code, steers captions, hidden columns, styles and cost
 * masking in both.
 */
#include "fuBillSelect.hpp"

#include "DataModules.hpp"
#include "duUI.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/DataTable.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/Permit.hpp"
#include "kv/client/RemoteService.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

#include <functional>
#include <set>

namespace kv::sysmodule {

using namespace kv::client;
namespace zd = zembra::data;
namespace rm = zembra::remoting;

const TkvRefBillKind& RefBillKind(const QString& code) {
    // The row with a null code matches whatever it is compared with, so it has to stay last in
    // kRefBillKinds; a row placed after it would not be reached. The result refers to a constant
    // of static lifetime, which is why TfmBillSelect can keep it as a reference.
    for (const auto& k : kRefBillKinds)
        if (!k.code || code.compare(QLatin1String(k.code), Qt::CaseInsensitive) == 0) return k;
    return kRefBillKinds[std::size(kRefBillKinds) - 1];
}

namespace {

// A grid column: caption, field, and how it shows.
struct ColumnRow {
    // Decoded as UTF-8, while field goes through Latin-1, so field names must stay plain ASCII.
    const char* caption;
    const char* field;
    // A hidden column still exists in the model and keeps its index; the line dialog's column menu
    // leaves it out.
    bool hidden = false;
};

// The position in the array is the model's column number. Code that needs a certain column asks
// ColumnOf() for it, so moving an entry does not break the lookups.
constexpr ColumnRow kBillColumns[] = {
    {"单据编号", "CODE_"},       {"自定义编号", "CustomCode"}, {"单据日期", "BillDate"},
    {"往来单位", "PARTNER_ID"},  {"制单人", "BILLMAKER_ID"},   {"经手人", "OPERATOR_ID"},
    {"单据金额", "TotalMoney"},  {"是否完成", "RefCompleted"}, {"备注", "Remark"},
    {"单据类型", "BILLTYPE_ID", true}, {"已发生额", "CurMoney", true}, {"剩余金额", "LeftMoney", true},
    {"税金", "TaxMoney", true},  {"id_", "id_", true},
};

// The goods' barcode and unit come as the goods' own fields (BARCODE, UNIT).
constexpr ColumnRow kLineColumns[] = {
    {"选中", "Checked"},       {"商品名称", "GoodsName"}, {"商品编码", "GoodsCode"}, {"商品条码", "BarCode"},
    {"单位", "Unit"},          {"单价", "Price"},         {"订货数量", "Qty"},       {"已到货数量", "Qty2"},
    {"折扣率(%)", "DiscRate"}, {"折后价", "DiscPrice"},   {"金额", "TotalMoney"},    {"税率", "TaxRate"},
    {"含税价", "TaxPrice"},    {"规格", "Special"},       {"备注", "Remark"},        {"ID_", "ID_", true},
};

// Compares whole names ignoring case, so "Qty" gives 6 in kLineColumns and "Qty2" gives 7. Callers
// use the result as an index without testing it, so a name passed here must be in the table.
template <std::size_t N>
int ColumnOf(const ColumnRow (&columns)[N], const char* field) {
    for (std::size_t i = 0; i < N; ++i)
        if (QString::fromLatin1(columns[i].field).compare(QLatin1String(field), Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

// Hidden columns are included, so both lists run parallel to the array and an index from
// ColumnOf() fits either of them.
template <std::size_t N>
std::pair<QStringList, QStringList> FieldsAndTitles(const ColumnRow (&columns)[N]) {
    QStringList fields, titles;
    for (const auto& c : columns) {
        fields << QString::fromLatin1(c.field);
        titles << QString::fromUtf8(c.caption);
    }
    return {fields, titles};
}

// Null is tested before the value is read as a number; a null flag counts as not set.
bool IsOne(const zd::Value& v) { return !v.isNull() && v.asInt64() == 1; }

// A dataset grid with check-box columns (a flag of 1 is ticked) and, optionally, rows in red whose
// flag field is 1 and columns of costs the user may not see ("***").
class TkvFlagModel : public TkvDatasetModel {
public:
    // checkColumns holds column numbers, redField a field name. An empty redField turns the red
    // rows off.
    TkvFlagModel(zd::Dataset& data, QStringList fields, QStringList titles, std::set<int> checkColumns, QString redField,
                 QObject* parent)
        : TkvDatasetModel(data, fields, titles, parent), checks_(std::move(checkColumns)), redField_(std::move(redField)) {}
    // Replaces the earlier set, it does not add to it. Column numbers are expected, as for the
    // check columns.
    void MaskColumns(std::set<int> columns) { masked_ = std::move(columns); }
    // A click on a check box of a row calls this with the row and the new state; without it the
    // boxes only show.
    std::function<void(int row, bool checked)> OnCheck;
    // Boxes become clickable only when OnCheck is set. The bill list leaves it unset, so its
    // completion boxes are display only.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = TkvDatasetModel::flags(index);
        if (index.isValid() && OnCheck && checks_.count(index.column())) f |= Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
        return f;
    }
    // Accepts nothing but a check state, so no cell text can be edited through this override.
    // OnCheck does the actual write; the model then reports the whole row as changed, because the
    // flag may affect more than its own cell.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::CheckStateRole || !OnCheck || !checks_.count(index.column())) return false;
        OnCheck(index.row(), value.toInt() == Qt::Checked);
        emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(columnCount() - 1));
        return true;
    }
    // The order of the tests matters: the mask comes first, so a masked figure is replaced for
    // both display and editing before the base model is asked. A check column returns no text,
    // otherwise the raw 1 or 0 would appear beside its box.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (masked_.count(index.column()) && (role == Qt::DisplayRole || role == Qt::EditRole)) return QStringLiteral("***");
        const bool check = checks_.count(index.column()) > 0;
        if (check && role == Qt::CheckStateRole) return IsOne(Value(index.row(), ColumnField(index.column()))) ? Qt::Checked : Qt::Unchecked;
        if (check && role == Qt::DisplayRole) return {};
        if (role == Qt::ForegroundRole && !redField_.isEmpty() && IsOne(Value(index.row(), redField_))) return QColor(Qt::red);
        return TkvDatasetModel::data(index, role);
    }

private:
    // Reads by visible row and leaves the dataset's current record where it is, so painting does
    // not disturb code that has moved to a record. A field missing from the dataset yields a
    // default value instead of an out-of-range access.
    zd::Value Value(int row, const QString& field) const {
        auto& d = const_cast<TkvFlagModel*>(this)->Dataset();
        const int f = d.fieldIndex(field.toStdString());
        if (f < 0) return {};
        return d.visibleRow(static_cast<std::size_t>(row)).values[static_cast<std::size_t>(f)];
    }
    std::set<int> checks_, masked_;
    QString redField_;
};

// The columns of a reference kind whose figures are costs, for a user who may not see them.
template <std::size_t N>
std::set<int> CostColumns(const TkvRefBillKind& kind, const ColumnRow (&columns)[N], std::initializer_list<const char*> fields) {
    // The set stays empty when the kind has no costs or the user may see them. For "Purchase" and
    // a user without that right, the line grid's fields Price, DiscPrice, TotalMoney and TaxPrice
    // give columns 5, 9, 10 and 12.
    std::set<int> out;
    if (!kind.costMoney || UserPermit().CanViewCost()) return out;
    for (const char* f : fields) out.insert(ColumnOf(columns, f));
    return out;
}

// A picker of master data: empty (no condition) and then the table's rows by name.
QComboBox* MakePicker(TkvDataTable* table, QWidget* parent) {
    auto* box = new QComboBox(parent);
    // The blank entry carries an invalid QVariant, which PickedId() turns into -1.
    box->addItem(QString(), QVariant());
    if (!table) return box;
    auto& d = table->Data();
    const int id = d.fieldIndex("Id_"), name = d.fieldIndex("Name_");
    // The field indexes are tested in the loop condition, so a table lacking Id_ or Name_ leaves
    // just the blank entry.
    for (std::size_t i = 0; id >= 0 && name >= 0 && i < d.recordCount(); ++i) {
        const auto& row = d.visibleRow(i);
        const auto& n = row.values[static_cast<std::size_t>(name)];
        // A row without a name is still added with blank text, so its id remains selectable.
        box->addItem(n.isNull() ? QString() : QString::fromStdString(n.asString()),
                     QVariant::fromValue<qlonglong>(row.values[static_cast<std::size_t>(id)].asInt64()));
    }
    return box;
}

rm::DateTime ToDateTime(const QDate& d) { return rm::DateTime::fromCivil(d.year(), static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day())); }

// The column layout of a grid kept under a name: Config/LayoutConfig/<name>.ini in the client's data folder.
QString LayoutFile(const QString& name) {
    // Kinds with the same layoutName, such as "Purchase" and "Sale", share one file.
    return QString::fromStdString((TkvClientConfig::DataFolder() / "Config" / "LayoutConfig").string()) + "/" + name + ".ini";
}

} // namespace

// --- the line dialog ---------------------------------------------------------------------------

TfmBillDetailSelect::TfmBillDetailSelect(const TkvRefBillKind& kind, TkvDataTable& lines, const TdmUI& ui, QWidget* parent)
    : TkvPickDialog(parent, QStringLiteral("确定"), QStringLiteral("退出")), lines_(lines), layoutName_(QString::fromUtf8(kind.layoutName)) {
    setWindowTitle(QStringLiteral("单据明细选择"));
    resize(900, 420);
    Grid = MakeReadOnlyGrid(this);
    Grid->setToolTip(QStringLiteral("按空格键可以选择明细"));
    auto [fields, titles] = FieldsAndTitles(kLineColumns);
    // The captions must be replaced before the model is built, since the titles are handed to its
    // constructor.
    titles[ColumnOf(kLineColumns, "Qty")] = QString::fromUtf8(kind.qtyCaption);
    titles[ColumnOf(kLineColumns, "Qty2")] = QString::fromUtf8(kind.qty2Caption);
    auto* model = new TkvFlagModel(lines.Data(), fields, titles, {ColumnOf(kLineColumns, "Checked")}, QString(), Grid);
    // a purchase's prices are costs: the new bill still takes them, the clerk without "查看成本" reads "***"
    model->MaskColumns(CostColumns(kind, kLineColumns, {"Price", "DiscPrice", "TotalMoney", "TaxPrice"}));
    // a click on the box ticks the line as Space does
    model->OnCheck = [this](int row, bool checked) { SetChecked(static_cast<std::size_t>(row), checked); };
    Grid->setModel(model);
    connect(&lines, &TkvDataTable::Changed, model, &TkvDatasetModel::Reset);
    for (std::size_t i = 0; i < std::size(kLineColumns); ++i) Grid->setColumnHidden(static_cast<int>(i), kLineColumns[i].hidden);
    // Runs after the loop over the table's own hidden flags, so the kind has the last word on the
    // two quantity columns.
    Grid->setColumnHidden(ColumnOf(kLineColumns, "Qty"), kind.hideQty);
    Grid->setColumnHidden(ColumnOf(kLineColumns, "Qty2"), kind.hideQty2);
    struct StyleRow {
        const char* field;
        const char* style;
    };
    const StyleRow styles[] = {{"Price", kind.priceStyle},   {"TotalMoney", "StylePrice"}, {"TaxPrice", "StylePrice"},
                               {"DiscPrice", "StylePrice"}, {"TaxRate", "StyleRate"},     {"DiscRate", "StyleRate"}};
    for (const auto& s : styles) ui.SetColumnEditingStyle(Grid, ColumnOf(kLineColumns, s.field), QString::fromLatin1(s.style));
    // The clerk's column layout of this kind of reference.
    QSettings saved(LayoutFile(layoutName_), QSettings::IniFormat);
    // Restored after the default hiding and styling, because the header state includes which
    // sections are hidden as well as their widths and order. Without a saved entry the defaults
    // stay.
    if (saved.contains("Columns")) Grid->horizontalHeader()->restoreState(saved.value("Columns").toByteArray());

    btnInvert = AddButton(QStringLiteral("反 选[CTL+Z]"));
    btnAll = AddButton(QStringLiteral("全 选[CTL+A]"));
    btnColumns = AddButton(QStringLiteral("列配置"));
    btnOK = OkButton();
    btnExit = CancelButton();
    // A QDialog presses an auto-default button on Enter; switching that off leaves Enter to the
    // event filter on the grid.
    btnOK->setAutoDefault(false);
    btnExit->setAutoDefault(false);
    // the ticked lines are the pick: Enter on the lines picks (below), a double click ticks one
    SetEnterPicks(false);
    // Hands Checked() to the base dialog as the test to run on a pick.
    SetRows(static_cast<QWidget*>(Grid), [this] { return Checked(); });
    setObjectName(QStringLiteral("fmBillDetailSelect"));
    for (auto [w, name] : {std::pair<QWidget*, const char*>{Grid, "Grid"}, {btnInvert, "btnInvert"}, {btnAll, "btnAll"},
                           {btnColumns, "btnColumns"}, {btnOK, "btnOK"}, {btnExit, "btnExit"}})
        w->setObjectName(QString::fromLatin1(name));
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this), &QShortcut::activated, this, &TfmBillDetailSelect::InvertAll);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_A), this), &QShortcut::activated, this, &TfmBillDetailSelect::CheckAll);
    connect(btnInvert, &QPushButton::clicked, this, &TfmBillDetailSelect::InvertAll);
    connect(btnAll, &QPushButton::clicked, this, &TfmBillDetailSelect::CheckAll);
    connect(btnColumns, &QPushButton::clicked, this, [this] {
        QMenu menu(this);
        for (int c = 0; c < Grid->model()->columnCount(); ++c) {
            if (kLineColumns[c].hidden) continue;
            QAction* a = menu.addAction(Grid->model()->headerData(c, Qt::Horizontal).toString());
            a->setCheckable(true);
            a->setChecked(!Grid->isColumnHidden(c));
            // Connected after setChecked(), so setting the initial tick does not fire the handler.
            connect(a, &QAction::toggled, this, [this, c](bool on) { Grid->setColumnHidden(c, !on); });
        }
        // exec() blocks until the menu closes, so the menu can live on the stack. The point is the
        // button's lower left corner.
        menu.exec(btnColumns->mapToGlobal(QPoint(0, btnColumns->height())));
    });
    // QDialog emits finished on both accept and reject, so the layout is saved even when the clerk
    // cancels.
    connect(this, &QDialog::finished, this, [this] {
        QSettings out(LayoutFile(layoutName_), QSettings::IniFormat);
        out.setValue("Columns", Grid->horizontalHeader()->saveState());
    });
    connect(Grid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // the box itself takes its clicks; a double click elsewhere on the line ticks it
        if (index.column() == ColumnOf(kLineColumns, "Checked")) return;
        // A double click made with the right button held is ignored.
        if (!(QApplication::mouseButtons() & Qt::RightButton)) ToggleRow(index.row());
    });
    // The keys arrive at the grid, which has the focus, so the dialog must filter them there to
    // see them first.
    Grid->installEventFilter(this);
}

// Puts the focus on the first line's goods name (column 1), so Space and the arrow keys work
// without a click.
void TfmBillDetailSelect::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Grid->setFocus();
    if (Grid->model()->rowCount() > 0) Grid->setCurrentIndex(Grid->model()->index(0, 1));
}

// Returning true swallows the key; otherwise the grid would also handle Space or Enter in its own
// way.
bool TfmBillDetailSelect::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space) {
            ToggleSelected();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OK();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Moves the dataset's current record to the position and leaves it there. The view is not
// refreshed here: the loops below write many lines and then reset the model once, while a click on
// a box is reported by the model's setData().
void TfmBillDetailSelect::SetChecked(std::size_t position, bool checked) {
    auto& d = lines_.Data();
    d.moveTo(position);
    d.edit();
    d.setValue("Checked", zd::Value(checked ? 1 : 0));
    d.post();
}

void TfmBillDetailSelect::ToggleRow(int row) {
    auto& d = lines_.Data();
    // The row comes from the view and is checked against the dataset before it is used as an
    // index.
    if (row < 0 || static_cast<std::size_t>(row) >= d.recordCount()) return;
    const int f = static_cast<int>(d.requireField("Checked"));
    SetChecked(static_cast<std::size_t>(row), !IsOne(d.visibleRow(static_cast<std::size_t>(row)).values[static_cast<std::size_t>(f)]));
    static_cast<TkvDatasetModel*>(Grid->model())->Reset();
}

// The row numbers are collected first because Reset() discards the view's selection. Each line is
// flipped by its own state: with one ticked and one unticked line selected, the ticks change
// places.
void TfmBillDetailSelect::ToggleSelected() {
    const QModelIndex current = Grid->currentIndex();
    std::set<int> rows;
    for (const QModelIndex& i : Grid->selectionModel()->selectedRows()) rows.insert(i.row());
    // With no whole row selected, the current line is toggled instead.
    if (rows.empty() && current.isValid()) rows.insert(current.row());
    auto& d = lines_.Data();
    const std::size_t f = d.requireField("Checked");
    for (int r : rows) SetChecked(static_cast<std::size_t>(r), !IsOne(d.visibleRow(static_cast<std::size_t>(r)).values[f]));
    static_cast<TkvDatasetModel*>(Grid->model())->Reset();
    // The selection and the current row stay where they were.
    for (int r : rows) Grid->selectionModel()->select(Grid->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current cell without touching the selection just rebuilt; the plain
    // setCurrentIndex() of the view would reduce it to one row.
    if (current.isValid()) Grid->selectionModel()->setCurrentIndex(Grid->model()->index(current.row(), current.column()), QItemSelectionModel::NoUpdate);
}

// The current cell is remembered by row and column and set again through a fresh index, since the
// reset invalidates the old one.
void TfmBillDetailSelect::CheckAll() {
    const QModelIndex current = Grid->currentIndex();
    for (std::size_t i = 0; i < lines_.Data().recordCount(); ++i) SetChecked(i, true);
    static_cast<TkvDatasetModel*>(Grid->model())->Reset();
    if (current.isValid()) Grid->setCurrentIndex(Grid->model()->index(current.row(), current.column()));
}

// Flips line by line rather than setting one common state: of five lines with two ticked, three
// are ticked afterwards.
void TfmBillDetailSelect::InvertAll() {
    const QModelIndex current = Grid->currentIndex();
    auto& d = lines_.Data();
    const std::size_t f = d.requireField("Checked");
    for (std::size_t i = 0; i < d.recordCount(); ++i) SetChecked(i, !IsOne(d.visibleRow(i).values[f]));
    static_cast<TkvDatasetModel*>(Grid->model())->Reset();
    if (current.isValid()) Grid->setCurrentIndex(Grid->model()->index(current.row(), current.column()));
}

// A table without the Checked field counts as nothing ticked, so Checked() then refuses the pick.
int TfmBillDetailSelect::CheckedCount() const {
    const auto& d = lines_.Data();
    const int f = d.fieldIndex("Checked");
    int n = 0;
    for (std::size_t i = 0; f >= 0 && i < d.recordCount(); ++i) n += IsOne(d.visibleRow(i).values[static_cast<std::size_t>(f)]);
    return n;
}

void TfmBillDetailSelect::OK() { Pick(); }

// On refusal the clerk gets the tip and the focus returns to the first line, ready for Space.
bool TfmBillDetailSelect::Checked() {
    if (CheckedCount() > 0) return true;
    ShowTip(QStringLiteral("请至少选择一条记录！"));
    Grid->setFocus();
    if (Grid->model()->rowCount() > 0) Grid->setCurrentIndex(Grid->model()->index(0, 1));
    return false;
}

// --- the bill dialog ---------------------------------------------------------------------------

TfmBillSelect::TfmBillSelect(const QString& billTypeCode, TkvDataTable& bills, TkvDataTable& lines, TkvRemoteService& billService,
                             std::int64_t shopId, const TkvRefBillLookups& lookups, const TdmUI& ui, QWidget* parent)
    : TkvPickDialog(parent, QStringLiteral("确定"), QStringLiteral("退出")), code_(billTypeCode), kind_(RefBillKind(billTypeCode)),
      bills_(bills), lines_(lines), service_(billService), shopId_(shopId), ui_(ui) {
    setWindowTitle(QString::fromUtf8(kind_.caption));
    resize(900, 480);
    bills_.SetLogicalName(QStringLiteral("BillSelect"));
    lines_.SetLogicalName(QStringLiteral("BillDetailSelect"));
    auto* rows = new QWidget(this);
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QGridLayout;
    // Query() recognises an empty date by comparing with this minimum, so the special text and the
    // minimum belong together.
    auto dateEdit = [rows](const QDate& d) {
        auto* e = new QDateEdit(rows);
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        e->setMinimumDate(QDate(1900, 1, 1));
        e->setSpecialValueText(QStringLiteral(" "));  // the minimum stands for an empty date
        e->setDate(d);
        return e;
    };
    const QDate today = QDate::currentDate();
    // The default range reaches back 30 days: opened on the 31st of a month, it starts on the 1st.
    edStart = dateEdit(today.addDays(-30));
    edEnd = dateEdit(today);
    edBillMaker = MakePicker(lookups.employees, rows);
    edPartner = MakePicker(lookups.partners, rows);
    edUser = MakePicker(lookups.employees, rows);
    top->addWidget(new QLabel(QStringLiteral("单据日期："), rows), 0, 0);
    top->addWidget(edStart, 0, 1);
    top->addWidget(new QLabel(QStringLiteral("到"), rows), 0, 2);
    top->addWidget(edEnd, 0, 3);
    top->addWidget(new QLabel(QStringLiteral("制单人："), rows), 0, 4);
    top->addWidget(edBillMaker, 0, 5);
    top->addWidget(new QLabel(QStringLiteral("往来单位："), rows), 1, 0);
    top->addWidget(edPartner, 1, 1, 1, 3);
    top->addWidget(new QLabel(QStringLiteral("经手人："), rows), 1, 4);
    top->addWidget(edUser, 1, 5);
    // The three buttons share one parent, so Qt keeps them mutually exclusive.
    rbUncompleted = new QRadioButton(QStringLiteral("未完成"), rows);
    rbCompleted = new QRadioButton(QStringLiteral("已完成"), rows);
    rbAll = new QRadioButton(QStringLiteral("全部"), rows);
    (kind_.listAll ? rbAll : rbUncompleted)->setChecked(true);
    btnQuery = new QPushButton(QStringLiteral("查询[&Q]"), rows);
    auto* status = new QHBoxLayout;
    for (auto* b : {rbUncompleted, rbCompleted, rbAll}) {
        // Hiding the buttons does not drop the condition. The preselected one still decides what
        // Query() sends: 0 for "Purchase", 2 for "PurchasePrice", whose row sets listAll.
        b->setVisible(!kind_.hideStatus);
        status->addWidget(b);
        // clicked rather than toggled: a change of choice toggles two buttons and would query
        // twice, and setChecked() in code would query as well.
        connect(b, &QRadioButton::clicked, this, &TfmBillSelect::Query);
    }
    status->addStretch();
    status->addWidget(btnQuery);
    top->addLayout(status, 2, 0, 1, 6);
    layout->addLayout(top);

    cvResult = MakeReadOnlyGrid(rows);
    auto [fields, titles] = FieldsAndTitles(kBillColumns);
    auto* model = new TkvFlagModel(bills.Data(), fields, titles, {ColumnOf(kBillColumns, "RefCompleted")},
                                   kind_.redCompleted ? QStringLiteral("RefCompleted") : QString(), cvResult);
    model->MaskColumns(CostColumns(kind_, kBillColumns, {"TotalMoney", "CurMoney", "LeftMoney", "TaxMoney"}));  // null from the server
    // These three columns hold ids; the partner and employee tables supply the names to show. Bill
    // makers and operators both come from the employees.
    model->SetLookupColumn(ColumnOf(kBillColumns, "PARTNER_ID"), lookups.partners);
    model->SetLookupColumn(ColumnOf(kBillColumns, "BILLMAKER_ID"), lookups.employees);
    model->SetLookupColumn(ColumnOf(kBillColumns, "OPERATOR_ID"), lookups.employees);
    cvResult->setModel(model);
    connect(&bills, &TkvDataTable::Changed, model, &TkvDatasetModel::Reset);
    for (std::size_t i = 0; i < std::size(kBillColumns); ++i) cvResult->setColumnHidden(static_cast<int>(i), kBillColumns[i].hidden);
    // Applied after the loop, so a kind can hide columns that the table shows by default.
    cvResult->setColumnHidden(ColumnOf(kBillColumns, "TotalMoney"), kind_.hideAmount);
    cvResult->setColumnHidden(ColumnOf(kBillColumns, "RefCompleted"), kind_.hideCompleted);
    ui.SetColumnEditingStyle(cvResult, ColumnOf(kBillColumns, "TotalMoney"), QString::fromLatin1(kind_.amountStyle));
    layout->addWidget(cvResult);

    btnOK = OkButton();
    btnExit = CancelButton();
    btnOK->setAutoDefault(false);
    // a bill is picked by "确定" or a double click, Enter is not "确定"
    SetEnterPicks(false);
    // The base dialog gets the whole panel, conditions and grid together, and PickBill() as the
    // step to run on a pick.
    SetRows(rows, [this] { return PickBill(); });
    setObjectName(QStringLiteral("fmBillSelect"));
    for (auto [w, name] : {std::pair<QWidget*, const char*>{edStart, "edStart"}, {edEnd, "edEnd"}, {edBillMaker, "edBillMaker"},
                           {edPartner, "edPartner"}, {edUser, "edUser"}, {rbUncompleted, "rbUncompleted"}, {rbCompleted, "rbCompleted"},
                           {rbAll, "rbAll"}, {btnQuery, "btnQuery"}, {cvResult, "cvResult"}, {btnOK, "btnOK"}, {btnExit, "btnExit"}})
        w->setObjectName(QString::fromLatin1(name));
    connect(btnQuery, &QPushButton::clicked, this, &TfmBillSelect::Query);
    connect(cvResult, &QTableView::doubleClicked, this, [this] {
        if (!(QApplication::mouseButtons() & Qt::RightButton)) Pick();
    });
}

// -1 tells the service that there is no condition on this person or partner.
std::int64_t TfmBillSelect::PickedId(const QComboBox* box) {
    const QVariant id = box->currentData();
    return id.isValid() ? id.toLongLong() : -1;
}

// Codes sent to the service: 2 for all bills, 1 for completed, 0 for uncompleted, and -1 if no
// button is checked.
int TfmBillSelect::CompletedStatus() const {
    if (rbAll->isChecked()) return 2;
    if (rbCompleted->isChecked()) return 1;
    if (rbUncompleted->isChecked()) return 0;
    return -1;
}

void TfmBillSelect::Query() {
    // Both dates are checked before the old result is closed, so a refused query leaves the list
    // on screen as it was.
    if (edStart->date() == edStart->minimumDate()) {
        ShowTip(QStringLiteral("单据起始日期不能为空，请输入！"));
        edStart->setFocus();
        return;
    }
    if (edEnd->date() == edEnd->minimumDate()) {
        ShowTip(QStringLiteral("单据结束日期不能为空，请输入！"));
        edEnd->setFocus();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setEnabled(false);
    // The destructor re-enables the dialog and restores the cursor on each way out, including an
    // exception from the service call. Override cursors are stacked in Qt, so each set needs its
    // matching restore.
    struct Restore {
        TfmBillSelect* self;
        ~Restore() {
            self->setEnabled(true);
            QApplication::restoreOverrideCursor();
        }
    } restore{this};
    bills_.Close();
    TkvDataRequest p;
    p.SetParam("AShopId", rm::Variant(shopId_));
    p.SetParam("ABillTypeCode", rm::Variant(code_.toStdString()));
    p.SetParam("ABeginDate", rm::Variant(ToDateTime(edStart->date())));
    // Bills of the whole end day: up to the start of the next one.
    p.SetParam("AEndDate", rm::Variant(ToDateTime(edEnd->date().addDays(1))));
    p.SetParam("APartnerId", rm::Variant(PickedId(edPartner)));
    p.SetParam("AOperatorId", rm::Variant(PickedId(edUser)));
    p.SetParam("ABillMakerId", rm::Variant(PickedId(edBillMaker)));
    p.SetParam("ACompletedStatus", rm::Variant(std::int32_t(CompletedStatus())));
    p.SetParam("ARemark", rm::Variant(std::string()));
    p.SetParam("ABillStatus", rm::Variant(std::int32_t(1)));  // audited bills only
    // The parameters are moved out, so p must not be used after this call.
    FillByCall(service_, QStringLiteral("GetRefBill"), std::move(p.Params), bills_);
    // Makes the first bill current, so it can be confirmed without clicking a row.
    if (cvResult->model()->rowCount() > 0) cvResult->setCurrentIndex(cvResult->model()->index(0, 0));
}

void TfmBillSelect::OK() { Pick(); }

// Returns true only when the line dialog was accepted.
bool TfmBillSelect::PickBill() {
    auto& bills = bills_.Data();
    if (bills.recordCount() == 0) return false;
    // Without a current cell the first bill is taken; the list is known not to be empty here.
    const int row = cvResult->currentIndex().isValid() ? cvResult->currentIndex().row() : 0;
    bills.moveTo(static_cast<std::size_t>(row));
    const std::int64_t billId = bills.value("Id_").asInt64();
    // Drops the lines of a bill opened earlier before the new ones are read, so old ticks cannot
    // mix with them.
    lines_.Close();
    FillByCall(service_, QStringLiteral("GetRefBillDetail"), {{"ARefBillId", rm::Variant(billId)}}, lines_);
    lines_.Data().first();
    TfmBillDetailSelect detail(kind_, lines_, ui_, this);
    // Set anew on each attempt, so Chosen() reflects the latest line dialog: a cancelled one makes
    // it false again.
    chosen_ = detail.exec() == QDialog::Accepted;
    return chosen_;
}

} // namespace kv::sysmodule
