/*
 * Lets the user maintain the named price and discount lists and edit the goods' prices on each
 * price list, by hand or by rules. The price sheet shows the goods of the last query, while all
 * prices sit in one client table. An index from goods and price list to the table's row id links
 * the two, and cell edits and batch rules both reach the table through RecordPriceChange. The
 * index must be rebuilt after each load and save, and the price columns must be built before the
 * grid is filled. A filling flag keeps handlers from taking the code's own changes to grids and
 * tree for the user's. Changes stay on the client until a save sends them as one delta per table.
 */
#include "fuPrices.hpp"

#include "DataModules.hpp"
#include "ScreenHelpers.hpp"
#include "hckvSystemController.hpp"

#include "kv/client/BaseInfo.hpp"
#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/Printing.hpp"
#include "kv/client/Progress.hpp"

#include "zembra/data/stream.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <set>

namespace kv::sysmodule {

using namespace kv::client;
namespace zd = zembra::data;
namespace rm = zembra::remoting;

namespace {

constexpr int kIdRole = kRecordIdRole;

// Dereferences dmServices without a check, so the data modules must exist before a screen here
// calls a service.
TkvRemoteService& Remote(const char* name) { return SystemGlobals().dmServices->GetServiceByName(QString::fromLatin1(name)); }

// Decimals of a display format such as "0.00".
int DecimalsOf(const QString& format) {
    // Counts the characters after the point, capped at 4: "0.00" has its point at index 1 and
    // length 4, giving 4 - 1 - 1 = 2. A format without a point gives 0.
    const int dot = static_cast<int>(format.indexOf(QLatin1Char('.')));
    return dot < 0 ? 0 : std::min(4, static_cast<int>(format.size()) - dot - 1);
}

// Formats for display alone: the table keeps the unrounded number, so a cell may show fewer digits
// than are stored.
QString PriceText(double v) { return QString::number(v, 'f', DecimalsOf(ClientConfig().PriceFormat)); }

// Sends a dataset's changes to a service's generic update and takes back what it stored.
void Apply(TkvRemoteService& service, zd::Dataset& data, const char* name) {
    // The stored result is merged back into the same dataset, so its rows take on what the server
    // returned and the dataset can go on being edited. An exception from the service passes to the
    // caller before anything is merged.
    for (const auto& r : ApplyDeltas(service, {NamedDelta(data, name)})) zd::mergeDeltaResult(data, r);
}

// Puts the cursor on the row of that row id.
void MoveToRow(zd::Dataset& d, std::uint32_t rowId) {
    // Searches the visible rows one by one, because row ids are not positions. When no row
    // matches, the cursor stays where it was and no error is raised, so callers must know that the
    // row exists before they edit at the cursor.
    for (std::size_t i = 0; i < d.recordCount(); ++i)
        if (d.visibleRow(i).id == rowId) return d.moveTo(i);
}

void Notify(const char* table) { Remote("kvSystemService").As<::kvLibrary::IkvSystemService>().NotifyBaseInfoChanged(table); }

} // namespace

// --- rules --------------------------------------------------------------------------------------------

double ApplyPriceOperator(double base, const QString& op, double operand) {
    // An empty or unknown operator returns the base unchanged, so a rule with a source list and no
    // operator simply copies that list's price. Division by zero also returns the base instead of
    // an infinite price.
    if (op == QLatin1String("+")) return base + operand;
    if (op == QLatin1String("-")) return base - operand;
    if (op == QLatin1String("*")) return base * operand;
    if (op == QLatin1String("/")) return operand == 0 ? base : base / operand;
    return base;
}

// Works on its own copy of the prices, so the caller can compare the result with what it passed
// in. Rules run in order and each sees the results of those before it: with a recent purchase
// price of 10, "list 1 = recent * 1.5" gives 15, and a following "list 2 = list 1 - 2" gives 13.
// Swapping the two would base list 2 on the old price of list 1.
std::map<std::int64_t, double> ApplyPriceRules(const std::vector<TkvPriceRule>& rules, double recentPurchasePrice,
                                               std::map<std::int64_t, double> prices) {
    for (const auto& rule : rules) {
        if (rule.Source == kKeepPrice) continue;
        double result;
        // The special sources share one number space with the price list ids and are tested first,
        // so a price list must not carry one of their values as its id.
        if (rule.Source == kRecentPurchase) result = ApplyPriceOperator(recentPurchasePrice, rule.Operator, rule.Operand);
        else if (rule.Source == kEqualTo) result = rule.Operand;
        else {
            // A source list without a price counts as 0: "+ 5" then gives 5, and "* 2" gives 0.
            auto it = prices.find(rule.Source);
            result = ApplyPriceOperator(it == prices.end() ? 0.0 : it->second, rule.Operator, rule.Operand);
        }
        // A negative result is dropped and the target keeps its earlier price: 13 - 20 = -7 leaves
        // it alone. Zero passes, and RecordPriceChange later turns it into "no price".
        if (result >= 0) prices[rule.PriceId] = result;
    }
    return prices;
}

// --- "售价/折扣自定义" -----------------------------------------------------------------------------------

TfmPriceAndDiscLists::TfmPriceAndDiscLists(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("售价/折扣自定义"));
    resize(460, 420);
    auto* layout = new QVBoxLayout(this);
    pcLists = new QTabWidget(this);
    // Builds one tab with its grid and count label. The grid and label pointers are taken by
    // reference because the lambda assigns the dialog's members, which the connections below then
    // use.
    const auto page = [&](const QString& title, const QString& column, QTableWidget*& grid, QLabel*& count) {
        auto* w = new QWidget(pcLists);
        auto* l = new QVBoxLayout(w);
        grid = new QTableWidget(0, 2, w);
        grid->setHorizontalHeaderLabels({column, QStringLiteral("系统预设")});
        grid->verticalHeader()->setVisible(false);
        grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        count = new QLabel(QStringLiteral("总计0个条目"), w);
        l->addWidget(grid);
        l->addWidget(count);
        pcLists->addTab(w, title);
    };
    page(QStringLiteral("价格列表"), QStringLiteral("价格名称"), grdPrices, lbPriceCount);
    page(QStringLiteral("折扣列表"), QStringLiteral("折扣名称"), grdDiscs, lbDiscCount);
    layout->addWidget(pcLists);
    auto* buttons = new QHBoxLayout;
    btnAdd = new QPushButton(QStringLiteral("添加[&A]"), this);
    btnDelete = new QPushButton(QStringLiteral("删除[&D]"), this);
    btnSave = new QPushButton(QStringLiteral("保存[&S]"), this);
    auto* close = new QPushButton(QStringLiteral("关闭[&C]"), this);
    for (auto* b : {btnAdd, btnDelete, btnSave}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(btnAdd, &QPushButton::clicked, this, &TfmPriceAndDiscLists::AddList);
    connect(btnDelete, &QPushButton::clicked, this, &TfmPriceAndDiscLists::DeleteList);
    connect(btnSave, &QPushButton::clicked, this, &TfmPriceAndDiscLists::SaveLists);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Each grid is tied to its own table here, so an edit reaches the right one whichever tab is
    // on show when the signal arrives.
    connect(grdPrices, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* c) { NameEdited(grdPrices, Prices, c); });
    connect(grdDiscs, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* c) { NameEdited(grdDiscs, Discs, c); });
    connect(grdPrices, &QTableWidget::currentCellChanged, this, [this] { UpdateButtons(); });
    connect(grdDiscs, &QTableWidget::currentCellChanged, this, [this] { UpdateButtons(); });
    connect(pcLists, &QTabWidget::currentChanged, this, [this] { UpdateButtons(); });
}

// GridOnShow and TableOnShow choose by the same tab index. They must stay in step, or a row picked
// in one grid would be looked up in the other list's table.
QTableWidget* TfmPriceAndDiscLists::GridOnShow() const { return pcLists->currentIndex() == 0 ? grdPrices : grdDiscs; }
TkvDataTable& TfmPriceAndDiscLists::TableOnShow() { return pcLists->currentIndex() == 0 ? Prices : Discs; }

void TfmPriceAndDiscLists::LoadLists() {
    TkvWaitCursor wait;
    TkvRemoteDataAdapter adapter(QStringLiteral("DataAdapter"));
    adapter.SetRemoteService(&Remote("kvGoodsService"));
    // Both lists are fetched in one call and then shown from the filled tables. The button state
    // is worked out last because it reads both the grid and the table on show.
    adapter.Fill({&Prices, &Discs});
    Fill(grdPrices, Prices, lbPriceCount);
    Fill(grdDiscs, Discs, lbDiscCount);
    pcLists->setCurrentIndex(0);
    UpdateButtons();
}

void TfmPriceAndDiscLists::Fill(QTableWidget* grid, TkvDataTable& table, QLabel* count) {
    // Inserting items fires itemChanged; without the flag NameEdited would post each loaded name
    // back as a user's edit.
    filling_ = true;
    grid->setRowCount(0);
    auto& d = table.Data();
    int row = 0;
    for (d.first(); !d.eof(); d.next(), ++row) {
        grid->insertRow(row);
        auto* name = new QTableWidgetItem(FieldText(d, "NAME_"));
        // The id travels with the name cell, so later steps find the table row by id and do not
        // depend on the grid and the table having the same order.
        name->setData(kIdRole, QVariant::fromValue<qlonglong>(FieldId(d, "ID_")));
        grid->setItem(row, 0, name);
        auto* preset = ReadOnlyItem(QString());
        // Enabled is the sole flag left, so the check mark shows whether the list is a preset but
        // the user can't toggle it.
        preset->setFlags(Qt::ItemIsEnabled);
        preset->setCheckState(FieldId(d, "ISSYS") == 1 ? Qt::Checked : Qt::Unchecked);
        grid->setItem(row, 1, preset);
    }
    count->setText(QStringLiteral("总计%1个条目").arg(grid->rowCount()));
    filling_ = false;
}

void TfmPriceAndDiscLists::UpdateButtons() {
    auto& d = TableOnShow().Data();
    const int row = GridOnShow()->currentRow();
    // Assumes a preset until the table says otherwise. A row just added and not yet named is not
    // in the table, so the lookup fails and the delete button stays disabled until the name is
    // posted. The lookup also moves the table's cursor.
    bool preset = true;
    if (row >= 0 && d.locate("ID_", zd::Value(GridOnShow()->item(row, 0)->data(kIdRole).toLongLong()))) preset = FieldId(d, "ISSYS") == 1;
    btnDelete->setEnabled(GridOnShow()->rowCount() > 0 && row >= 0 && !preset);
}

void TfmPriceAndDiscLists::AddList() {
    auto* grid = GridOnShow();
    // A new list joins the table once it is named.
    const std::int64_t id = Framework().GetId();
    filling_ = true;
    const int row = grid->rowCount();
    grid->insertRow(row);
    auto* name = new QTableWidgetItem;
    name->setData(kIdRole, QVariant::fromValue<qlonglong>(id));
    // Tells NameEdited to append a table row instead of looking for one, and DeleteList that there
    // is nothing to remove from the table.
    name->setData(Qt::UserRole + 2, true);  // not posted yet
    grid->setItem(row, 0, name);
    auto* preset = ReadOnlyItem(QString());
    preset->setFlags(Qt::ItemIsEnabled);
    preset->setCheckState(Qt::Unchecked);
    grid->setItem(row, 1, preset);
    filling_ = false;
    grid->setFocus();
    // The new cell must be current before its editor opens. Making it current also updates the
    // buttons, through currentCellChanged.
    grid->setCurrentCell(row, 0);
    grid->editItem(name);
}

// Posts an edited name to the table, as an append for a row not posted yet and as an edit
// otherwise. An empty or blank name is refused: a known list gets its stored name back, while a
// new one stays blank in the grid and out of the table, so that a save does not send it.
void TfmPriceAndDiscLists::NameEdited(QTableWidget* grid, TkvDataTable& table, QTableWidgetItem* cell) {
    if (filling_ || cell->column() != 0) return;
    auto& d = table.Data();
    const std::int64_t id = cell->data(kIdRole).toLongLong();
    const QString name = cell->text().trimmed();
    const bool fresh = cell->data(Qt::UserRole + 2).toBool();
    if (name.isEmpty()) {
        ShowTip(QStringLiteral("请输入名称"));
        // setText fires itemChanged again, so the flag prevents this handler from running inside
        // itself.
        filling_ = true;
        if (!fresh && d.locate("ID_", zd::Value(id))) cell->setText(FieldText(d, "NAME_"));
        filling_ = false;
        return;
    }
    const auto now = NowStamp();
    // A new list is stored with ISSYS 0, which lets it be deleted again, and with its creation
    // stamp. An edit leaves both alone and changes the name and the modification stamp.
    if (fresh) {
        d.append();
        d.setValue("ID_", zd::Value(id));
        d.setValue("ISSYS", zd::Value(0));
        d.setValue("CD_", now);
    } else {
        if (!d.locate("ID_", zd::Value(id))) return;
        d.edit();
    }
    d.setValue("NAME_", zd::Value(name.toStdString()));
    d.setValue("MD_", now);
    d.post();
    filling_ = true;
    // From here on the row is known to the table, so the next edit of this cell changes that row
    // instead of appending a second one with the same id. Setting the data also fires itemChanged,
    // hence the flag around it.
    cell->setData(Qt::UserRole + 2, false);
    filling_ = false;
    UpdateButtons();
    (grid == grdPrices ? lbPriceCount : lbDiscCount)->setText(QStringLiteral("总计%1个条目").arg(grid->rowCount()));
}

void TfmPriceAndDiscLists::DeleteList() {
    auto* grid = GridOnShow();
    auto& d = TableOnShow().Data();
    const int row = grid->currentRow();
    if (row < 0) return;
    const std::int64_t id = grid->item(row, 0)->data(kIdRole).toLongLong();
    const bool fresh = grid->item(row, 0)->data(Qt::UserRole + 2).toBool();
    if (!fresh) {
        // Presets are refused here as well, independent of the button's state. Returning before
        // removeRow keeps the grid row when the table row is missing or protected.
        if (!d.locate("ID_", zd::Value(id)) || FieldId(d, "ISSYS") == 1) return;
        d.remove();
    }
    grid->removeRow(row);
    UpdateButtons();
}

// Saves one table and tells the other clients. Returns true when there was nothing to save,
// without a message or a notice. On a failed save the table keeps its changes, since the merge in
// Apply is not reached.
bool TfmPriceAndDiscLists::SaveOne(TkvDataTable& table, const char* notice, const std::vector<std::pair<const char*, const char*>>& inUse) {
    auto& d = table.Data();
    if (!d.hasChanges()) return true;
    try {
        Apply(Remote("kvGoodsService"), d, table.LogicalName().toStdString().c_str());
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        // A refused deletion is recognised by the name of the referencing table in the server's
        // error text, compared without regard to case. The first match replaces the technical
        // message with a plain one; other errors are shown as they are.
        for (const auto& [table, message] : inUse)
            if (text.contains(QString::fromLatin1(table), Qt::CaseInsensitive)) {
                ShowTip(QString::fromUtf8(message));
                return false;
            }
        ShowError(GetErrorMessage(e));
        return false;
    }
    Notify(notice);
    ShowTip(QStringLiteral("保存成功!"));
    return true;
}

void TfmPriceAndDiscLists::SaveLists() {
    TkvWaitCursor wait;
    if (QWidget* w = focusWidget()) w->clearFocus();  // an open cell editor posts its text
    // The two lists are saved by separate calls whose results are not combined, so a refused price
    // list does not hold back the discounts.
    SaveOne(Prices, "PriceNames", {{"PARTNERFINACIAL", "售价已被部分往来单位的预设售价使用，不能删除！"}});
    SaveOne(Discs, "DiscNames",
            {{"PARTNERFINACIAL", "折扣已被部分往来单位的预设折扣使用，不能删除！"}, {"VIPCARDCLASS", "折扣已被部分VIP类型的预设折扣使用，不能删除！"}});
    UpdateButtons();
}

// --- "批量调整价格" --------------------------------------------------------------------------------------

TfmBatchAdjustPrices::TfmBatchAdjustPrices(const std::vector<std::pair<std::int64_t, QString>>& lists, QWidget* parent)
    : QDialog(parent), lists_(lists) {
    setWindowTitle(QStringLiteral("批量调整价格"));
    resize(560, 380);
    auto* layout = new QVBoxLayout(this);
    auto* scope = new QButtonGroup(this);
    rbAll = new QRadioButton(QStringLiteral("调整列表中所有商品价格"), this);
    rbSelected = new QRadioButton(QStringLiteral("只调整列表中选中的商品价格"), this);
    rbAll->setChecked(true);
    scope->addButton(rbAll);
    scope->addButton(rbSelected);
    auto* scopeRow = new QHBoxLayout;
    scopeRow->addWidget(rbAll);
    scopeRow->addWidget(rbSelected);
    scopeRow->addStretch();
    layout->addLayout(scopeRow);
    grdRules = new QTableWidget(static_cast<int>(lists.size()), 4, this);
    grdRules->setHorizontalHeaderLabels({QStringLiteral("价格="), QStringLiteral("操作数1"), QStringLiteral("运算符"), QStringLiteral("操作数2")});
    grdRules->verticalHeader()->setVisible(false);
    grdRules->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grdRules->setColumnWidth(1, 140);
    grdRules->setColumnWidth(2, 70);
    grdRules->setColumnWidth(3, 110);
    for (int r = 0; r < static_cast<int>(lists.size()); ++r) {
        auto* target = ReadOnlyItem(lists[static_cast<std::size_t>(r)].second);
        target->setData(kIdRole, QVariant::fromValue<qlonglong>(lists[static_cast<std::size_t>(r)].first));
        grdRules->setItem(r, 0, target);
        auto* source = new QComboBox(grdRules);
        source->addItem(QStringLiteral("保持原价"), QVariant::fromValue<qlonglong>(kKeepPrice));
        source->addItem(QStringLiteral("直接等于"), QVariant::fromValue<qlonglong>(kEqualTo));
        source->addItem(QStringLiteral("最近进价"), QVariant::fromValue<qlonglong>(kRecentPurchase));
        // Each list can draw on all lists, its own included, which is how "this price * 1.1" is
        // expressed. Lists further down still have their old prices when the rule is calculated.
        for (const auto& [id, name] : lists) source->addItem(name, QVariant::fromValue<qlonglong>(id));
        grdRules->setCellWidget(r, 1, source);
        auto* op = new QComboBox(grdRules);
        op->addItems({QString(), QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"), QStringLiteral("/")});
        grdRules->setCellWidget(r, 2, op);
        auto* operand = new QDoubleSpinBox(grdRules);
        operand->setRange(-1e9, 1e9);
        operand->setDecimals(4);
        grdRules->setCellWidget(r, 3, operand);
        // Connected after the source is filled and after the operator and operand widgets exist,
        // because SourceChanged fetches all three from the row. The direct call below sets the
        // first state, which no signal announces.
        connect(source, &QComboBox::currentIndexChanged, this, [this, r] { SourceChanged(r); });
        SourceChanged(r);
    }
    layout->addWidget(grdRules);
    auto* note = new QLabel(QStringLiteral("提示：价格由上至下顺序计算"), this);
    note->setStyleSheet(QStringLiteral("color: red"));
    layout->addWidget(note);
    auto* buttons = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("确 定"), this);
    btnCancel = new QPushButton(QStringLiteral("取 消"), this);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Keeps a row's inputs consistent with its source. "Keep" clears and disables the operator and the
// operand; "equal to" clears the operator but leaves the operand, which is then the price itself.
// Other sources enable both.
void TfmBatchAdjustPrices::SourceChanged(int row) {
    auto* source = qobject_cast<QComboBox*>(grdRules->cellWidget(row, 1));
    auto* op = qobject_cast<QComboBox*>(grdRules->cellWidget(row, 2));
    auto* operand = qobject_cast<QDoubleSpinBox*>(grdRules->cellWidget(row, 3));
    const std::int64_t s = source->currentData().toLongLong();
    if (s == kKeepPrice || s == kEqualTo) op->setCurrentIndex(0);
    if (s == kKeepPrice) operand->setValue(0);
    op->setEnabled(s != kKeepPrice && s != kEqualTo);
    operand->setEnabled(s != kKeepPrice);
}

// Sets the source first, since that runs SourceChanged and decides which inputs are enabled.
// Values for disabled inputs are ignored, so "keep" with an operand of 5 still ends with 0.
void TfmBatchAdjustPrices::SetRule(int row, std::int64_t source, const QString& op, double operand) {
    auto* s = qobject_cast<QComboBox*>(grdRules->cellWidget(row, 1));
    s->setCurrentIndex(s->findData(QVariant::fromValue<qlonglong>(source)));
    auto* o = qobject_cast<QComboBox*>(grdRules->cellWidget(row, 2));
    if (o->isEnabled()) o->setCurrentText(op);
    auto* x = qobject_cast<QDoubleSpinBox*>(grdRules->cellWidget(row, 3));
    if (x->isEnabled()) x->setValue(operand);
}

std::vector<TkvPriceRule> TfmBatchAdjustPrices::Rules() const {
    std::vector<TkvPriceRule> rules;
    // Grid order becomes rule order, which ApplyPriceRules depends on. Rows left at "keep" are
    // included too; they are skipped when the rules are applied.
    for (int r = 0; r < grdRules->rowCount(); ++r) {
        TkvPriceRule rule;
        rule.PriceId = grdRules->item(r, 0)->data(kIdRole).toLongLong();
        rule.Source = qobject_cast<QComboBox*>(grdRules->cellWidget(r, 1))->currentData().toLongLong();
        rule.Operator = qobject_cast<QComboBox*>(grdRules->cellWidget(r, 2))->currentText();
        rule.Operand = qobject_cast<QDoubleSpinBox*>(grdRules->cellWidget(r, 3))->value();
        rules.push_back(rule);
    }
    return rules;
}

bool TfmBatchAdjustPrices::OnlySelected() const { return rbSelected->isChecked(); }

// --- "物价管理" -------------------------------------------------------------------------------------------

namespace {

// The fixed columns of the sheet: field and caption.
const std::pair<const char*, const char*> kGoodsColumns[] = {
    {"CODE", "编码"}, {"BARCODE", "条码"}, {"NAME", "商品全称"}, {"UNIT", "单位"}, {"SPECIAL", "规格"}, {"RECENTPURCHASEPRICE", "最近进价"},
    {"P6", "扩展属性一"}, {"P7", "扩展属性二"}, {"P8", "扩展属性三"}, {"P9", "扩展属性四"},
};
// Columns below this number describe the goods, and those from it on hold one price list each.
// With the ten entries above, the first price list is grid column 10.
constexpr int kFixedColumns = static_cast<int>(std::size(kGoodsColumns));
// Position of RECENTPURCHASEPRICE in the array above, counted from 0. It must follow when that
// array is reordered, as ApplyRules reads the purchase price from this column.
constexpr int kRecentColumn = 5;

class TkvPricesManagerAction final : public TkvActionHandler {
public:
    void ExecuteWithParams(const TkvParams&) override {
        // Running the action again while its form exists builds no second one, so unsaved prices
        // in the open sheet are not lost.
        if (Form()) return;
        auto* form = new TfmPricesManager(this);
        form->Build();
        SetForm(form);
    }
    // Closing goes ahead when nothing changed or the user answers No. After Yes it depends on the
    // save, so a failed save keeps the form and its edits open.
    bool CanClose() override {
        auto* form = qobject_cast<TfmPricesManager*>(Form());
        if (!form || !form->HasChanges()) return true;
        const TkvAnswer a = AskYesNoCancel(QStringLiteral("物价信息已修改，是否保存？"));
        if (a == TkvAnswer::Cancel) return false;
        return a == TkvAnswer::No || form->SavePrices();
    }
};

class TkvPriceAndDiscListsAction final : public TkvActionHandler {
public:
    void ExecuteWithParams(const TkvParams&) override {
        // The dialog lives on the stack and exec blocks until it closes, so its tables are loaded
        // afresh at each opening.
        TfmPriceAndDiscLists dialog(TkvFramework::Initialized() ? Framework().MainWidget() : nullptr);
        dialog.LoadLists();
        dialog.exec();
    }
};

} // namespace

TfmPricesManager::TfmPricesManager(TkvActionHandler* action, QWidget* parent) : TkvActionForm(action, QStringLiteral("fmPricesManager"), parent) {
    actRefresh = NewAction(QStringLiteral("actRefresh"), QStringLiteral("刷新"), QKeySequence(Qt::CTRL | Qt::Key_R));
    actBatchAdjust = NewAction(QStringLiteral("actBatchAdjust"), QStringLiteral("批量调整价格"));
    actSave = NewAction(QStringLiteral("actSave"), QStringLiteral("保存"), QKeySequence(Qt::CTRL | Qt::Key_S));
    actPrint = NewAction(QStringLiteral("actPrint"), QStringLiteral("打印"));
    actPreview = NewAction(QStringLiteral("actPreview"), QStringLiteral("打印预览"));
    actPrintStyle = NewAction(QStringLiteral("actPrintStyle"), QStringLiteral("打印样式"));
    // the sheet as the grid shows it; a faulty print style is told, not thrown
    const auto print = [this](void (*step)(TkvPrinter&, QWidget*)) {
        RunCommand([&] {
            step(*PricePrinter(), this);
        });
    };
    connect(actPrint, &QAction::triggered, this, [print] { print([](TkvPrinter& p, QWidget* w) { p.Print(w); }); });
    connect(actPreview, &QAction::triggered, this, [print] { print([](TkvPrinter& p, QWidget* w) { p.Preview(w); }); });
    connect(actPrintStyle, &QAction::triggered, this, [print] { print([](TkvPrinter& p, QWidget* w) { p.SelectStyle(w); }); });
    connect(actRefresh, &QAction::triggered, this, &TfmPricesManager::RefreshPrices);
    connect(actBatchAdjust, &QAction::triggered, this, &TfmPricesManager::BatchAdjust);
    connect(actSave, &QAction::triggered, this, [this] { SavePrices(); });

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout()->addWidget(splitter);
    pcSearch = new QTabWidget(splitter);
    auto* classPage = new QWidget(pcSearch);
    auto* classLayout = new QVBoxLayout(classPage);
    tvClasses = new QTreeWidget(classPage);
    tvClasses->setHeaderHidden(true);
    classLayout->addWidget(tvClasses);
    pcSearch->addTab(classPage, QStringLiteral("商品类别检索"));
    auto* namePage = new QWidget(pcSearch);
    auto* nameLayout = new QVBoxLayout(namePage);
    edQuery = new QLineEdit(namePage);
    btnQuery = new QPushButton(QStringLiteral("查询[&Q]"), namePage);
    nameLayout->addWidget(new QLabel(QStringLiteral("商品名称、编码、拼音或条码："), namePage));
    nameLayout->addWidget(edQuery);
    nameLayout->addWidget(btnQuery);
    nameLayout->addStretch();
    pcSearch->addTab(namePage, QStringLiteral("商品名称检索"));
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(pcSearch);
    ckLineMode = new QCheckBox(QStringLiteral("列出子类商品"), left);
    ckOnlyBaseGoods = new QCheckBox(QStringLiteral("只列基本单位"), left);
    // Checked before its toggled signal is connected below, so building the form does not start a
    // query.
    ckOnlyBaseGoods->setChecked(true);
    leftLayout->addWidget(ckLineMode);
    leftLayout->addWidget(ckOnlyBaseGoods);
    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    grdPrices = new QTableWidget(right);
    grdPrices->setObjectName(QStringLiteral("grdPrices"));
    grdPrices->verticalHeader()->setDefaultSectionSize(22);
    grdPrices->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grdPrices->setContextMenuPolicy(Qt::CustomContextMenu);
    FitColumnsToContent(grdPrices);  // the goods' columns show their codes and names whole
    lbFooter = new QLabel(QStringLiteral("本类商品合计：0,个品种"), right);
    rightLayout->addWidget(grdPrices);
    rightLayout->addWidget(lbFooter);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 800});
    auto* menu = new QMenu(grdPrices);
    menu->addActions({actBatchAdjust, actRefresh, actPrint, actPreview, actPrintStyle, actQuickExport, actGridColumnCustomize});
    connect(grdPrices, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& at) { menu->popup(grdPrices->viewport()->mapToGlobal(at)); });
    // Clearing and refilling the tree can change the current item as well; the flag keeps those
    // changes from querying the server.
    connect(tvClasses, &QTreeWidget::currentItemChanged, this, [this] {
        if (!filling_) QueryPriceGoods();
    });
    connect(btnQuery, &QPushButton::clicked, this, &TfmPricesManager::QueryPriceGoods);
    connect(edQuery, &QLineEdit::returnPressed, this, &TfmPricesManager::QueryPriceGoods);
    connect(ckLineMode, &QCheckBox::toggled, this, &TfmPricesManager::QueryPriceGoods);
    connect(ckOnlyBaseGoods, &QCheckBox::toggled, this, &TfmPricesManager::QueryPriceGoods);
    // Handles edits by the user in price columns alone. The goods id comes from the row's first
    // cell and the price list from columnLists_, which has one entry per grid column, so the
    // cell's column serves as its index directly.
    connect(grdPrices, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* cell) {
        if (filling_ || cell->column() < kFixedColumns) return;
        RecordPriceChange(grdPrices->item(cell->row(), 0)->data(kIdRole).toLongLong(), columnLists_[static_cast<std::size_t>(cell->column())],
                          cell->text());
    });
    PriceRows.SetKeyField(QStringLiteral("ID_"));
}

void TfmPricesManager::InitToolBar() {
    AddActionButton(actRefresh);
    AddActionButton(actBatchAdjust, true);
    AddActionButton(actSave, true);
    AddDropDownButton(actPrint, {actPreview, actPrintStyle}, true);
    AddActionButtons({actGridColumnCustomize, actExit}, true);
}

void TfmPricesManager::UpdateActions() {
    TkvActionForm::UpdateActions();
    const QWidget* focus = QApplication::focusWidget();
    // Text in an open cell editor has not reached the table, so HasChanges can still be false.
    // Counting the editor as a change keeps "save" usable, and SavePrices closes the editor first.
    const bool editing = focus && focus != grdPrices && grdPrices->isAncestorOf(focus);  // a cell editor is open
    actSave->setEnabled(HasChanges() || editing);
    actBatchAdjust->setEnabled(grdPrices->rowCount() > 0);
}

bool TfmPricesManager::HasChanges() const { return PriceRows.Data().hasChanges(); }

std::vector<std::pair<std::int64_t, QString>> TfmPricesManager::PriceLists() const {
    std::vector<std::pair<std::int64_t, QString>> out;
    auto* names = SystemGlobals().dmLookup ? SystemGlobals().dmLookup->GetTableByName(QStringLiteral("tbl_PriceNames")) : nullptr;
    // Without an active lookup table the result is empty, so the sheet shows the goods columns
    // alone.
    if (!names || !names->Active()) return out;
    const auto& d = names->Data();
    const int id = d.fieldIndex("ID_"), name = d.fieldIndex("NAME_");
    // Walks the raw rows instead of moving the cursor, which leaves the shared lookup table's
    // position alone. The raw rows still contain deleted ones, so these have to be skipped.
    for (const auto& row : d.rows()) {
        if (row.state == zd::RowState::Deleted) continue;
        const auto& v = row.values[static_cast<std::size_t>(id)];
        out.emplace_back(v.isNull() ? 0 : v.asInt64(), QString::fromStdString(row.values[static_cast<std::size_t>(name)].asString()));
    }
    // Pairs sort by id first, which gives the sheet's columns and the batch dialog's rules the
    // same fixed order.
    std::sort(out.begin(), out.end());
    return out;
}

void TfmPricesManager::InitOnShow() {
    BuildPriceColumns();
    LoadGoodsClassTree();
    pcSearch->setCurrentIndex(0);
    tvClasses->collapseAll();
    if (tvClasses->topLevelItemCount() > 0) tvClasses->topLevelItem(0)->setExpanded(true);
}

void TfmPricesManager::BuildPriceColumns() {
    filling_ = true;
    // The fixed columns get a 0 as placeholder, so that an index into columnLists_ is also a grid
    // column. The headers are appended in the same loop as the ids to keep the two aligned.
    columnLists_.assign(kFixedColumns, 0);
    QStringList headers;
    for (const auto& [field, caption] : kGoodsColumns) headers << QString::fromUtf8(caption);
    for (const auto& [id, name] : PriceLists()) {
        columnLists_.push_back(id);
        headers << name;
    }
    grdPrices->setColumnCount(static_cast<int>(headers.size()));
    grdPrices->setHorizontalHeaderLabels(headers);
    for (int c = kFixedColumns; c < grdPrices->columnCount(); ++c) grdPrices->setColumnWidth(c, 100 + 20);
    filling_ = false;
}

void TfmPricesManager::LoadGoodsClassTree() {
    TkvRemoteDataAdapter adapter(QStringLiteral("DataAdapter"));
    adapter.SetRemoteService(&Remote("kvSystemService"));
    adapter.Fill({&Classes});
    filling_ = true;
    tvClasses->clear();
    // The root of all classes is the tree's own node, never one of the table's rows: its id -1
    // asks for every class, and no class can be its parent.
    auto* root = new QTreeWidgetItem({QStringLiteral("所有类别")});
    root->setData(0, kIdRole, QVariant::fromValue<qlonglong>(-1));
    tvClasses->addTopLevelItem(root);
    std::map<std::int64_t, QTreeWidgetItem*> nodes;
    // Parents are linked in a second pass because a child may come before its parent in the table.
    // Until then the nodes wait in this list.
    std::vector<std::pair<std::int64_t, QTreeWidgetItem*>> pending;
    auto& d = Classes.Data();
    for (d.first(); !d.eof(); d.next()) {
        const std::int64_t id = FieldId(d, "ID_");
        if (id == -1) continue;
        auto* node = new QTreeWidgetItem({FieldText(d, "NAME_")});
        node->setData(0, kIdRole, QVariant::fromValue<qlonglong>(id));
        nodes[id] = node;
        pending.emplace_back(FieldId(d, "PARENTID"), node);
    }
    for (auto& [parent, node] : pending) {
        auto it = nodes.find(parent);
        (it != nodes.end() && it->second != node ? it->second : root)->addChild(node);
    }
    // the host's class folder (picture 11), else the style's
    auto* host = TkvFramework::Initialized() ? Framework().GetAppHost() : nullptr;
    const QIcon folder = host ? host->Image(11) : tvClasses->style()->standardIcon(QStyle::SP_DirClosedIcon);
    for (QTreeWidgetItemIterator it(tvClasses); *it; ++it) (*it)->setIcon(0, folder);
    filling_ = false;
}

QTreeWidgetItem* TfmPricesManager::ClassNode(std::int64_t classId) const {
    for (QTreeWidgetItemIterator it(tvClasses); *it; ++it)
        if ((*it)->data(0, kIdRole).toLongLong() == classId) return *it;
    return nullptr;
}

void TfmPricesManager::LoadPriceRows() {
    // Fetches the prices of all goods, not just those on show, so moving to another class needs no
    // new price call and unsaved edits survive the move.
    FillByCall(Remote("kvGoodsService"), QStringLiteral("GetAllGoodsPrices"), {}, PriceRows);
    RebuildIndex();
    pricesLoaded_ = true;
}

void TfmPricesManager::RebuildIndex() {
    // The index stores row ids, not positions, so it stays valid while rows are added or removed.
    // Deleted rows and rows without a goods or list id are left out; if a pair occurs twice, the
    // later row wins.
    index_.clear();
    const auto& d = PriceRows.Data();
    const int goods = d.fieldIndex("GOODSID"), list = d.fieldIndex("PRICEID");
    for (const auto& row : d.rows()) {
        if (row.state == zd::RowState::Deleted) continue;
        const auto& g = row.values[static_cast<std::size_t>(goods)];
        const auto& l = row.values[static_cast<std::size_t>(list)];
        if (!g.isNull() && !l.isNull()) index_[{g.asInt64(), l.asInt64()}] = row.id;
    }
}

// Returns no value when the pair is not indexed, its row is gone or PRICE is null, so callers can
// tell "no price" from a number.
std::optional<double> TfmPricesManager::Price(std::int64_t goodsId, std::int64_t priceId) const {
    auto it = index_.find({goodsId, priceId});
    if (it == index_.end()) return std::nullopt;
    const auto& d = PriceRows.Data();
    const int at = d.findRow(it->second);
    if (at < 0) return std::nullopt;
    const auto& v = d.rows()[static_cast<std::size_t>(at)].values[static_cast<std::size_t>(d.fieldIndex("PRICE"))];
    return v.isNull() ? std::nullopt : std::optional<double>(v.asDouble());
}

void TfmPricesManager::QueryPriceGoods() {
    TkvProgress progress(QStringLiteral("正在从服务器获取数据，请稍候..."));
    const bool byName = pcSearch->currentIndex() == 1;
    auto* node = tvClasses->currentItem();
    const std::int64_t classId = node ? node->data(0, kIdRole).toLongLong() : -1;
    QString query;
    // A blank query becomes "%", while a search by class sends an empty string. The class id is
    // sent in both cases, with -1 when no class is current.
    if (byName) query = edQuery->text().trimmed().isEmpty() ? QStringLiteral("%") : edQuery->text().trimmed();
    FillByCall(Remote("kvSystemService"), QStringLiteral("GetGoodsForPriceManager"),
               {{"AGoodsClassId", rm::Variant(classId)},
                {"AQueryStr", rm::Variant(query.toStdString())},
                {"ALineMode", rm::Variant(ckLineMode->isChecked())},
                {"AOnlyBaseGoods", rm::Variant(ckOnlyBaseGoods->isChecked())}},
               Goods);
    // Must come before BuildPriceGrid, which takes the cell texts from the price table through the
    // index. The table is read on the first query and again after RefreshPrices clears the flag.
    if (!pricesLoaded_) LoadPriceRows();
    BuildPriceGrid();
    grdPrices->setFocus();
    if (grdPrices->rowCount() > 0) grdPrices->setCurrentCell(0, 2);
    UpdateActions();
}

void TfmPricesManager::ShowPrice(int row, int column, std::optional<double> price) {
    auto* cell = grdPrices->item(row, column);
    // Empty prices get a cell too, so a price typed there later is aligned like the others.
    if (!cell) {
        cell = new QTableWidgetItem;
        cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grdPrices->setItem(row, column, cell);
    }
    cell->setText(price ? PriceText(*price) : QString());
}

void TfmPricesManager::BuildPriceGrid() {
    filling_ = true;
    // Going through zero rows drops the old items, so no cell keeps the id or price of goods from
    // the previous query.
    grdPrices->setRowCount(0);
    auto& d = Goods.Data();
    grdPrices->setRowCount(static_cast<int>(d.recordCount()));
    int row = 0;
    for (d.first(); !d.eof(); d.next(), ++row) {
        const std::int64_t goods = FieldId(d, "OBJECTID");
        for (int c = 0; c < kFixedColumns; ++c) {
            const char* field = kGoodsColumns[c].first;
            QString text = FieldText(d, field);
            if (c == kRecentColumn) text = FieldNumber(d, field) ? PriceText(*FieldNumber(d, field)) : QString();
            auto* item = ReadOnlyItem(text);
            if (c == 0) item->setData(kIdRole, QVariant::fromValue<qlonglong>(goods));
            if (c == kRecentColumn) {
                // Keeps the unrounded purchase price beside the displayed text, so rules calculate
                // with it: 1.005 shown with two decimals still enters as 1.005. A missing price is
                // kept as 0.
                item->setData(Qt::UserRole, FieldNumber(d, field).value_or(0));
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            grdPrices->setItem(row, c, item);
        }
        for (int c = kFixedColumns; c < grdPrices->columnCount(); ++c)
            ShowPrice(row, c, Price(goods, columnLists_[static_cast<std::size_t>(c)]));
    }
    lbFooter->setText(QStringLiteral("本类商品合计：%1,个品种").arg(grdPrices->rowCount()));
    filling_ = false;
}

std::unique_ptr<TkvPrinter> TfmPricesManager::PricePrinter() const {
    // the styles belong to the screen's action
    const auto screen = SystemScreens().find(QStringLiteral("物价管理"));
    const std::int64_t owner = screen == SystemScreens().end() ? 0 : screen->second.Action.actionId;
    // the goods columns by their fields, each price list's as "PRICE" and its id
    return GridPrinter(*grdPrices, owner, QStringLiteral("物价管理"), grdPrices->objectName(), [this](int c) {
        const auto list = columnLists_[static_cast<std::size_t>(c)];
        return TkvPrintColumn{c < kFixedColumns ? QString::fromLatin1(kGoodsColumns[c].first) : QStringLiteral("PRICE%1").arg(list)};
    });
}

int TfmPricesManager::GoodsRow(std::int64_t goodsId) const {
    // Searches the rows on show, so goods outside the current query give -1 even when they have
    // prices in the table.
    for (int r = 0; r < grdPrices->rowCount(); ++r)
        if (grdPrices->item(r, 0)->data(kIdRole).toLongLong() == goodsId) return r;
    return -1;
}

int TfmPricesManager::PriceColumn(std::int64_t priceId) const {
    for (std::size_t c = kFixedColumns; c < columnLists_.size(); ++c)
        if (columnLists_[c] == priceId) return static_cast<int>(c);
    return -1;
}

// Single entry point for price changes: updates, removes or appends the table row, keeps the index
// in step and then rewrites the cell. Typing 0 over a price of 5 removes the row and blanks the
// cell; typing 7 where there was no price appends a row. No price and none typed changes nothing
// in the table.
void TfmPricesManager::RecordPriceChange(std::int64_t goodsId, std::int64_t priceId, const QString& text) {
    bool number = false;
    const double value = text.trimmed().toDouble(&number);
    // No price, "0", "0.00" and anything that is not a number all mean the goods has no price there.
    const bool none = !number || value == 0;
    auto& d = PriceRows.Data();
    auto it = index_.find({goodsId, priceId});
    const auto now = NowStamp();
    if (it != index_.end()) {
        if (d.findRow(it->second) >= 0) {
            MoveToRow(d, it->second);
            if (none) {
                d.remove();
                // The index entry goes with the row, so that a price typed later for the same pair
                // is appended as a new row.
                index_.erase(it);
            } else {
                d.edit();
                d.setValue("MD_", now);
                d.setValue("PRICE", zd::Value(value));
                d.post();
            }
        }
    } else if (!none) {
        // A new row's id stands in until the save reserves real ones for all new rows at once.
        d.append();
        // Counting down gives each unsaved row its own key. SavePrices recognises these rows by an
        // id below zero.
        d.setValue("ID_", zd::Value(nextTempId_--));
        d.setValue("CD_", now);
        d.setValue("MD_", now);
        d.setValue("PRICEID", zd::Value(priceId));
        d.setValue("GOODSID", zd::Value(goodsId));
        // A ShopId of zero or less in the configuration is replaced by 2.
        d.setValue("SHOPID", zd::Value(ClientConfig().ShopId > 0 ? ClientConfig().ShopId : std::int64_t(2)));
        d.setValue("PRICE", zd::Value(value));
        d.post();
        // The row id is read after the post, while the cursor is still on the new row. Without
        // this entry a second edit of the cell would append another row for the same pair.
        index_[{goodsId, priceId}] = d.currentRow().id;
    }
    // The cell shows what is now recorded.
    const int row = GoodsRow(goodsId), column = PriceColumn(priceId);
    if (row >= 0 && column >= 0) {
        filling_ = true;
        ShowPrice(row, column, Price(goodsId, priceId));
        filling_ = false;
    }
    UpdateActions();
}

void TfmPricesManager::ApplyRules(const std::vector<TkvPriceRule>& rules, bool onlySelected) {
    // A set, because selected ranges can cover the same row more than once. Each goods must be
    // calculated a single time, or a rule such as "price * 1.1" would be applied twice.
    std::set<int> rows;
    if (onlySelected)
        for (const auto& range : grdPrices->selectedRanges())
            for (int r = range.topRow(); r <= range.bottomRow(); ++r) rows.insert(r);
    else
        for (int r = 0; r < grdPrices->rowCount(); ++r) rows.insert(r);
    TkvProgress progress(QStringLiteral("正在计算商品的价格，请稍候..."), static_cast<int>(rows.size()));
    for (int r : rows) {
        const std::int64_t goods = grdPrices->item(r, 0)->data(kIdRole).toLongLong();
        // Holds existing prices alone, so a list missing here but present in the result is
        // recognised as newly priced.
        std::map<std::int64_t, double> before;
        for (std::size_t c = kFixedColumns; c < columnLists_.size(); ++c)
            if (auto p = Price(goods, columnLists_[c])) before[columnLists_[c]] = *p;
        const auto after = ApplyPriceRules(rules, grdPrices->item(r, kRecentColumn)->data(Qt::UserRole).toDouble(), before);
        for (const auto& [list, price] : after) {
            auto old = before.find(list);
            if (old == before.end() || old->second != price) RecordPriceChange(goods, list, QString::number(price, 'g', 17));
        }
        progress.Step();
    }
}

void TfmPricesManager::BatchAdjust() {
    if (grdPrices->rowCount() == 0) return;
    // Remembered before the dialog opens, so the cursor returns to the same goods after the rules
    // have run.
    const int current = grdPrices->currentRow();
    TfmBatchAdjustPrices dialog(PriceLists(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    ApplyRules(dialog.Rules(), dialog.OnlySelected());
    if (current >= 0) grdPrices->setCurrentCell(current, grdPrices->currentColumn() < 0 ? 0 : grdPrices->currentColumn());
}

bool TfmPricesManager::SavePrices() {
    if (QWidget* w = QApplication::focusWidget(); w && kv::baseforms::InsideGrid(w)) grdPrices->setFocus();  // an open editor posts
    auto& d = PriceRows.Data();
    if (!d.hasChanges()) return true;
    TkvProgress progress(QStringLiteral("正在保存物价信息，请稍候..."));
    // New rows take a block of ids, in table order.
    std::vector<std::uint32_t> fresh;
    const int idField = d.fieldIndex("ID_");
    for (const auto& row : d.rows())
        if (row.state == zd::RowState::Inserted && row.values[static_cast<std::size_t>(idField)].asInt64() < 0) fresh.push_back(row.id);
    if (!fresh.empty()) {
        // Reserves the whole block in one call. For three new rows and a first id of 100 they get
        // 100, 101 and 102.
        std::int64_t id = Framework().GetStepId(static_cast<int>(fresh.size()));
        for (std::uint32_t rowId : fresh) {
            MoveToRow(d, rowId);
            d.edit();
            d.setValue("ID_", zd::Value(id++));
            d.post();
        }
    }
    try {
        // Built after the ids are set, since the delta must carry the real ones. On failure the
        // change log is left as it is, so the edits remain and can be saved again.
        zd::Delta delta = zd::makeDelta(d);
        delta.name = "GOODSPRICES";
        Remote("kvGoodsService").As<::kvLibrary::IkvGoodsService>().SaveAdjustedPrices(zd::writeDeltas(std::span<const zd::Delta>(&delta, 1)));
    } catch (const std::exception& e) {
        ShowTip(QStringLiteral("保存失败，可能有其它客户端正在编辑同一商品的物价信息，请刷新后重新编辑！"));
        ShowError(GetErrorMessage(e));
        return false;
    }
    // The server has accepted the changes, so they become the new base state and HasChanges turns
    // false. The index is then rebuilt from the remaining rows.
    d.mergeChangeLog();
    RebuildIndex();
    // The prices are already stored at this point, so a failed notice is logged and the save still
    // counts as successful.
    try {
        Notify("GoodsPrices");
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("通知其它客户端物价变化失败：") + QString::fromUtf8(e.what()));
    }
    UpdateActions();
    ShowTip(QStringLiteral("保存成功！"));
    return true;
}

void TfmPricesManager::RefreshPrices() {
    const auto* node = tvClasses->currentItem();
    // Class and goods are remembered by id because the tree and the grid are both rebuilt, after
    // which the old node and row number mean nothing.
    const std::int64_t classId = node ? node->data(0, kIdRole).toLongLong() : -1;
    const int row = grdPrices->currentRow();
    const std::int64_t goods = row >= 0 ? grdPrices->item(row, 0)->data(kIdRole).toLongLong() : 0;
    pricesLoaded_ = false;
    // The columns come before the query, because the price lists may have changed and
    // BuildPriceGrid fills the columns it finds.
    BuildPriceColumns();
    if (pcSearch->currentIndex() == 0) {
        LoadGoodsClassTree();
        // Selecting the class again queries its goods through currentItemChanged. When the class
        // no longer exists there is no such signal, so the query is started directly.
        if (auto* again = ClassNode(classId)) tvClasses->setCurrentItem(again);
        else QueryPriceGoods();
    } else {
        QueryPriceGoods();
    }
    if (const int at = GoodsRow(goods); at >= 0) grdPrices->setCurrentCell(at, 2);
}

void RegisterPriceScreens() {
    RegisterSystemScreen({.caption = "售价/折扣自定义", .actionClass = "TkvPriceAndDiscListsAction", .formClass = "TfmPriceAndDiscLists", .actionId = 0x567DB1D101135078, .actionType = 11},
                         [] { return std::make_unique<TkvPriceAndDiscListsAction>(); });
    // PricePrinter looks this screen up by the same caption to find the action id that owns its
    // print styles. Changing the caption in one place alone would make that lookup fall back to
    // owner 0.
    RegisterSystemScreen({.caption = "物价管理", .actionClass = "TkvPricesManagerAction", .formClass = "TfmPricesManager", .actionId = 0x5C66486B01135078, .actionType = 11},
                         [] { return std::make_unique<TkvPricesManagerAction>(); });
}

} // namespace kv::sysmodule
