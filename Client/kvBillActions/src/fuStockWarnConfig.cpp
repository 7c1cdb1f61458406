/*
 * Lets a clerk set an upper and a lower stock limit per goods for one storehouse, or for all of a
 * shop's storehouses taken as one. RefreshRows asks the server for goods by class or search text,
 * first those with limits and then those still without, and keeps them in rows_, which ShowRows
 * copies to the grid row for row. Edits in a cell or through the batch box change rows_ only; Save
 * turns the changed rows into one delta and Undo puts the loaded limits back. While filling_ is
 * set, the widgets' signals are ignored, so code that fills them must set it first.
 */
#include "fuStockWarnConfig.hpp"

#include "DatasetTree.hpp"
#include "FieldControls.hpp"

#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/Deltas.hpp"
#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/Progress.hpp"
#include "kv/client/RemoteService.hpp"
#include "kv/client/ServiceProxy.hpp"
#include "kv/client/SystemInterfaces.hpp"

#include "zembra/data/stream.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kv::billactions {

using namespace kv::client;
namespace zd = zembra::data;

namespace {

// The grid's columns: the goods (read-only), then the two limits.
const char* const kColumns[] = {"编码", "条码", "商品全称", "单位", "规格", "库存上限", "库存下限"};
// These two are positions in kColumns and also the grid's column numbers, so a column added before
// them means moving both. ShowRows fills columns 0 to 4 with texts.
constexpr int kUpColumn = 5;
constexpr int kDownColumn = 6;

// A field that the dataset lacks reads the same as a null one, here as an empty text and in the
// two readers below as 0, so a result without some column still loads.
QString Text(const zd::Dataset& d, const char* field) {
    const int i = d.fieldIndex(field);
    return i < 0 || d.isNull(field) ? QString() : QString::fromStdString(d.value(field).asString());
}
std::int64_t Id(const zd::Dataset& d, const char* field) {
    return d.fieldIndex(field) < 0 || d.isNull(field) ? 0 : d.value(field).asInt64();
}
double Number(const zd::Dataset& d, const char* field) {
    return d.fieldIndex(field) < 0 || d.isNull(field) ? 0.0 : d.value(field).asDouble();
}

// The local date and time. A tick is a tenth of a millisecond here, hence the factor 10: half past
// midnight is 1,800,000 ms and so 18,000,000 ticks.
zd::Timestamp Now() {
    const QDateTime t = QDateTime::currentDateTime();
    const QDate d = t.date();
    const zd::Date day(std::chrono::sys_days(std::chrono::year(d.year()) / d.month() / d.day()));
    return zd::Timestamp(day, zd::Time(zd::Time::Ticks(std::int64_t(t.time().msecsSinceStartOfDay()) * 10)));
}

// A limit as the clerk typed it: a number, or nothing.
std::optional<double> Typed(const QString& text) {
    // The conversion follows the C locale whatever the user's settings: "12.5" gives 12.5, while
    // "12,5", "1,000" and an empty text give nothing. Callers must treat nothing apart from 0,
    // which is a valid limit.
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// Limits that hold: both 0 (none), or the upper above the lower.
bool Sound(double up, double down) { return (up == 0 && down == 0) || up > down; }

} // namespace

// Builds the actions first and then the widgets, whose buttons and Return key only trigger those
// actions, so a command has one path however it is given. The signals that reload or edit rows are
// connected last, when the widgets they use exist.
TfmStockWarnConfig::TfmStockWarnConfig(TkvActionHandler* action, QWidget* parent)
    : kv::baseforms::TkvActionForm(action, QStringLiteral("fmStockWarnConfig"), parent) {
    actSetup = NewAction(QStringLiteral("actSetup"), QStringLiteral("设置"));
    actSave = NewAction(QStringLiteral("actSave"), QStringLiteral("保存"), QKeySequence(Qt::CTRL | Qt::Key_S));
    actCancel = NewAction(QStringLiteral("actCancel"), QStringLiteral("撤销"));
    actQueryAny = NewAction(QStringLiteral("actQueryAny"), QStringLiteral("查询[&Q]"));
    connect(actSetup, &QAction::triggered, this, [this] { Run([this] { BatchSet(); }); });
    connect(actSave, &QAction::triggered, this, [this] { Save(); });
    connect(actCancel, &QAction::triggered, this, [this] { Undo(); });
    connect(actQueryAny, &QAction::triggered, this, [this] { Run([this] { QueryAny(); }); });

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout()->addWidget(splitter);
    // the left: the goods by class or by a search text
    pcQueryMode = new QTabWidget(splitter);
    pcQueryMode->setObjectName(QStringLiteral("pcQueryMode"));
    tlGoodsClass = new QTreeWidget(pcQueryMode);
    tlGoodsClass->setObjectName(QStringLiteral("tlGoodsClass"));
    tlGoodsClass->setHeaderLabels({QStringLiteral("商品类别")});
    tlGoodsClass->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pcQueryMode->addTab(tlGoodsClass, QStringLiteral("商品类别检索"));
    auto* namePage = new QWidget(pcQueryMode);
    auto* nameLayout = new QVBoxLayout(namePage);
    edQueryByGoods = new QLineEdit(namePage);
    edQueryByGoods->setObjectName(QStringLiteral("edQueryByGoods"));
    auto* query = new QPushButton(QStringLiteral("查询[&Q]"), namePage);
    connect(query, &QPushButton::clicked, actQueryAny, &QAction::trigger);
    nameLayout->addWidget(new QLabel(QStringLiteral("请输入查询关键字："), namePage));
    nameLayout->addWidget(edQueryByGoods);
    nameLayout->addWidget(query);
    nameLayout->addStretch();
    pcQueryMode->addTab(namePage, QStringLiteral("商品名称检索"));

    // the right: the batch setting above the grid
    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* batch = new QGroupBox(QStringLiteral("批量设置"), right);
    auto* grid = new QGridLayout(batch);
    const auto limitEdit = [batch](const char* name) {
        auto* e = new QLineEdit(batch);
        e->setObjectName(QString::fromLatin1(name));
        // The validator only holds back keys that cannot belong to a number. An empty or
        // half-typed text can still stand in the edit, so BatchSet checks it again with Typed.
        e->setValidator(new QDoubleValidator(e));
        return e;
    };
    edUpLimit = limitEdit("edUpLimit");
    edDownLimit = limitEdit("edDownLimit");
    edStoreHouse = new TdgBaseInfoEdit(batch);
    edStoreHouse->setObjectName(QStringLiteral("edStoreHouse"));
    edStoreHouse->SetSource([] { return kv::baseforms::LookupItems(QStringLiteral("STOREHOUSE")); });
    ckAllStoreHouse = new QCheckBox(QStringLiteral("所有仓库"), batch);
    ckAllStoreHouse->setObjectName(QStringLiteral("ckAllStoreHouse"));
    auto* note = new QLabel(QStringLiteral("（注：如勾选“所有仓库”表示将所有仓库视为一个整体仓库来进行报警）"), batch);
    note->setStyleSheet(QStringLiteral("color: red"));
    auto* setup = new QPushButton(QStringLiteral("批量设置[&S]"), batch);
    setup->setObjectName(QStringLiteral("btnSetup"));
    connect(setup, &QPushButton::clicked, actSetup, &QAction::trigger);
    grid->addWidget(new QLabel(QStringLiteral("库存上限："), batch), 0, 0);
    grid->addWidget(edUpLimit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("库存下限："), batch), 0, 2);
    grid->addWidget(edDownLimit, 0, 3);
    grid->addWidget(setup, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("仓   库："), batch), 1, 0);
    grid->addWidget(edStoreHouse, 1, 1);
    grid->addWidget(ckAllStoreHouse, 1, 2);
    grid->addWidget(note, 1, 3, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    rightLayout->addWidget(batch);

    cvGoods = new QTableWidget(0, static_cast<int>(std::size(kColumns)), right);
    cvGoods->setObjectName(QStringLiteral("cvGoods"));
    QStringList headers;
    for (const char* c : kColumns) headers << QString::fromUtf8(c);
    cvGoods->setHorizontalHeaderLabels(headers);
    cvGoods->verticalHeader()->setDefaultSectionSize(22);
    cvGoods->setSelectionBehavior(QAbstractItemView::SelectItems);
    // These triggers apply to the whole grid; the text columns stay closed to typing through the
    // flags ShowRows gives their cells.
    cvGoods->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                             QAbstractItemView::SelectedClicked);
    cvGoods->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    ShowCodesWhole();
    lbFooter = new QLabel(QStringLiteral("本类商品合计：0,个品种"), right);
    rightLayout->addWidget(cvGoods);
    rightLayout->addWidget(lbFooter);
    splitter->addWidget(pcQueryMode);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({200, 800});

    kv::baseforms::FollowClassNodeIcons(tlGoodsClass);
    // The guard matters in LoadClasses, which sets the current class itself: without it the rows
    // would be fetched there and then again by InitOnShow.
    connect(tlGoodsClass, &QTreeWidget::currentItemChanged, this, [this] {
        if (!filling_) Run([this] { RefreshRows(); });
    });
    // Page 1 is the search page because it was added second; QueryText tests for the same number.
    // Changing the page only moves the focus and fetches nothing.
    connect(pcQueryMode, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == 1) edQueryByGoods->setFocus();
    });
    connect(edQueryByGoods, &QLineEdit::returnPressed, actQueryAny, &QAction::trigger);
    // Rows are fetched only for a real choice. An emptied edit has no id, reads as 0 here and
    // leaves the grid as it is.
    connect(edStoreHouse, &TdgBaseInfoEdit::ValueChanged, this, [this] {
        if (!filling_ && edStoreHouse->Value().value_or(0) > 0) Run([this] { RefreshRows(); });
    });
    connect(ckAllStoreHouse, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) AllStorehousesToggled(on);
    });
    // This signal comes for changes made by code as well as by the clerk, so each place that
    // writes cells sets filling_ before it does.
    connect(cvGoods, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* cell) {
        if (!filling_) LimitEdited(cell->row(), cell->column());
    });
}

void TfmStockWarnConfig::InitToolBar() {
    AddActionButton(actSave);
    AddActionButton(actCancel);
    AddActionButtons({actExit}, true);
}

QWidget* TfmStockWarnConfig::GetFirstFocusControl() { return tlGoodsClass; }

// Undo is offered only when something differs from what was loaded. Save is open as soon as there
// are rows, changed or not, and with no changes it sends no delta.
void TfmStockWarnConfig::UpdateActions() {
    kv::baseforms::TkvActionForm::UpdateActions();
    actCancel->setEnabled(HasChanges());
    actSave->setEnabled(!rows_.empty());
}

void TfmStockWarnConfig::InitOnShow() {
    kv::baseforms::TkvActionForm::InitOnShow();
    // Ticking the box under the flag keeps AllStorehousesToggled from fetching rows before the
    // classes are loaded. The storehouse edit is therefore disabled by hand on the next lines.
    filling_ = true;
    ckAllStoreHouse->setChecked(true);
    edStoreHouse->setEnabled(false);
    filling_ = false;
    // The classes must come first, because RefreshRows asks for the goods of the tree's current
    // class.
    Run([this] {
        LoadClasses();
        pcQueryMode->setCurrentIndex(0);
        tlGoodsClass->collapseAll();
        RefreshRows();
    });
}

void TfmStockWarnConfig::LoadClasses() {
    TkvRemoteDataAdapter adapter(QStringLiteral("TreeDataAdapter"));
    adapter.SetRemoteService(&Framework().GetSystemInterface().GetRemoteServiceByName(QStringLiteral("kvLookupService")));
    adapter.Fill({&classes_});
    // Held until the end of the method, since filling the tree and choosing its first node both
    // change the current item.
    filling_ = true;
    auto& d = classes_.Data();
    // The parent column is taken under either spelling, whichever the result has.
    const char* parent = d.fieldIndex("PARENTID") >= 0 ? "PARENTID" : "PARENT_ID";
    const int name = d.fieldIndex("NAME_");
    kv::baseforms::FillDatasetTree(tlGoodsClass, d, "ID_", parent, [name](QTreeWidgetItem& item, const std::vector<zd::Value>& row) {
        item.setText(0, name < 0 || row[static_cast<std::size_t>(name)].isNull()
                            ? QString()
                            : QString::fromStdString(row[static_cast<std::size_t>(name)].asString()));
    });
    // the class the table stands on after opening: its first
    if (tlGoodsClass->topLevelItemCount() > 0) tlGoodsClass->setCurrentItem(tlGoodsClass->topLevelItem(0));
    for (QTreeWidgetItemIterator it(tlGoodsClass); *it; ++it) kv::baseforms::UpdateClassNodeIcon(*tlGoodsClass, *it);
    filling_ = false;
}

// Gives nothing when the box is off and no storehouse is chosen; callers must test for that before
// asking the server. With the box ticked, shop 3 gives -3, so a shop's common limits cannot meet
// those of a storehouse, whose ids are positive here.
std::optional<std::int64_t> TfmStockWarnConfig::StorehouseId() const {
    // all of the shop's storehouses as one: the limits stored under the shop's negated id (-2 for the first shop)
    if (ckAllStoreHouse->isChecked()) return ClientConfig().ShopId > 0 ? -ClientConfig().ShopId : kAllStorehouses;
    if (const auto id = edStoreHouse->Value(); id && *id > 0) return id;
    return std::nullopt;
}

// The class is -1 when the tree has no current item, as with an empty class list.
std::int64_t TfmStockWarnConfig::ClassId() const {
    const auto* item = tlGoodsClass->currentItem();
    return item ? kv::baseforms::ItemId(item) : -1;
}

// On the class page the text is empty, and on the search page a blank edit becomes "%".
// RefreshRows sends class and text together, whichever page is open.
QString TfmStockWarnConfig::QueryText() const {
    if (pcQueryMode->currentIndex() != 1) return {};
    const QString text = edQueryByGoods->text().trimmed();
    return text.isEmpty() ? QStringLiteral("%") : text;
}

// Stored rows carry Changed from loading on, so for them only a difference in the limits counts. A
// row offered without limits counts once edited, even if it still shows 0 and 0, because Save
// would add a record for it. The exact comparison of doubles works since the loaded values are
// plain copies.
bool TfmStockWarnConfig::HasChanges() const {
    for (const auto& r : rows_)
        if (r.UpLimit != r.LoadedUp || r.DownLimit != r.LoadedDown || (r.Changed && !r.Stored)) return true;
    return false;
}

// Gives 0 when no row is current, which FocusGoods takes as nothing to do. The goods id is
// remembered instead of the row number because a save can move the goods to another row.
std::int64_t TfmStockWarnConfig::CurrentGoods() const {
    const int row = cvGoods->currentRow();
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)].GoodsId : 0;
}

void TfmStockWarnConfig::FocusGoods(std::int64_t goodsId) {
    if (goodsId <= 0) return;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].GoodsId == goodsId) {
            cvGoods->setCurrentCell(static_cast<int>(i), cvGoods->currentColumn() < 0 ? kUpColumn : cvGoods->currentColumn());
            return;
        }
}

// Fetches the goods for the chosen storehouse, class and text. With `stored` false the rows
// already in rows_ are kept and only the goods without limits are fetched and added, unless the
// storehouse is another than the one loaded. Without a storehouse it tells the clerk and leaves
// rows_ untouched.
void TfmStockWarnConfig::RefreshRows(bool stored) {
    const auto store = StorehouseId();
    if (!store) {
        ShowTip(QStringLiteral("请先选择仓库!"));
        edStoreHouse->Editor()->setFocus();
        return;
    }
    TkvProgress progress(QStringLiteral("正在从服务器获取数据，请稍候..."));
    cvGoods->setEnabled(false);
    // Enables the grid again on every way out of the method, also when a service call throws.
    struct Enable {
        QWidget* w;
        ~Enable() { w->setEnabled(true); }
    } enable{cvGoods};
    auto& service = ServiceProxy().GetSystemService();
    const std::string text = QueryText().toStdString();
    const std::int64_t cls = ClassId();
    if (stored || *store != loadedStore_) {
        // The answer is read before rows_ is cleared, so if this call fails the old rows are still
        // there.
        auto sets = zd::readDatasets(service.GetStockLimitGoods(*store, cls, text));
        stored_ = sets.empty() ? zd::Dataset() : std::move(sets.front());
        rows_.clear();
        for (stored_.first(); !stored_.eof(); stored_.next()) {
            TkvStockLimitRow r{.GoodsId = Id(stored_, "GOODS_ID"),
                               .ClassId = Id(stored_, "GOODSCLASS_ID"),
                               .Code = Text(stored_, "CODE_"),
                               .BarCode = Text(stored_, "BARCODE"),
                               .Name = Text(stored_, "NAME_"),
                               .Unit = Text(stored_, "UNIT"),
                               .Special = Text(stored_, "SPECIAL"),
                               .UpLimit = Number(stored_, "UPLIMIT"),
                               .DownLimit = Number(stored_, "DOWNLIMIT")};
            // The loaded limits are what HasChanges and Save compare with and what Undo goes back
            // to.
            r.LoadedUp = r.UpLimit;
            r.LoadedDown = r.DownLimit;
            // Changed is set on stored rows too, so that Save, which drops the rows without it,
            // keeps them. Whether such a row needs writing is decided by its limits, not by this
            // mark.
            r.Stored = r.Changed = true;
            rows_.push_back(r);
        }
        // Remembered because Save writes new records under this id, the one the rows belong to,
        // and because the next call compares with it.
        loadedStore_ = *store;
    }
    // the goods that have no limits yet, offered at 0 and 0
    auto goods = zd::readDatasets(service.FillStockLimitGoods(*store, cls, text));
    if (!goods.empty()) {
        auto& g = goods.front();
        for (g.first(); !g.eof(); g.next())
            rows_.push_back({.GoodsId = Id(g, "ID_"),
                             .ClassId = Id(g, "GOODSCLASS_ID"),
                             .Code = Text(g, "CODE_"),
                             .BarCode = Text(g, "BARCODE"),
                             .Name = Text(g, "NAME_"),
                             .Unit = Text(g, "UNIT"),
                             .Special = Text(g, "SPECIAL")});
    }
    ShowRows();
    if (!rows_.empty()) cvGoods->setCurrentCell(0, kUpColumn);
}

// Grid row i shows rows_[i]; LimitEdited, CurrentGoods and FocusGoods rely on that, so the grid
// must not be sorted or filtered by itself. The flag keeps the cells written here from being taken
// for edits.
void TfmStockWarnConfig::ShowRows() {
    filling_ = true;
    cvGoods->setRowCount(static_cast<int>(rows_.size()));
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
        const auto& r = rows_[static_cast<std::size_t>(row)];
        int column = 0;
        // The order must be that of the first five captions. The table owns its items and deletes
        // the old one when a new one is set.
        for (const QString& text : {r.Code, r.BarCode, r.Name, r.Unit, r.Special}) {
            auto* cell = new QTableWidgetItem(text);
            cell->setFlags(Qt::ItemIsEnabled);  // neither typed into nor focused
            cvGoods->setItem(row, column++, cell);
        }
        ShowLimit(row, kUpColumn);
        ShowLimit(row, kDownColumn);
    }
    ShowCodesWhole();
    lbFooter->setText(QStringLiteral("本类商品合计：%1,个品种").arg(rows_.size()));
    filling_ = false;
}

// Codes and bar codes whole: as wide as the longest shown, and never narrower than a full bar code,
// so that they read on opening before any goods are shown.
void TfmStockWarnConfig::ShowCodesWhole() {
    const int least = cvGoods->fontMetrics().horizontalAdvance(QStringLiteral("6900000000000")) + 16;
    for (int c : {0, 1}) {
        cvGoods->resizeColumnToContents(c);
        cvGoods->setColumnWidth(c, std::max(cvGoods->columnWidth(c), least));
    }
}

// Rewrites one limit cell from its row. The cell holds only the formatted text, while the number
// itself stays in rows_.
void TfmStockWarnConfig::ShowLimit(int row, int column) {
    const auto& r = rows_[static_cast<std::size_t>(row)];
    // The former value is put back at the end, because ShowRows calls this with the flag already
    // set and still needs it for the cells that follow, while LimitEdited calls it with the flag
    // clear.
    const bool was = filling_;
    filling_ = true;
    auto* cell = cvGoods->item(row, column);
    // A limit cell is made once and then reused. It keeps the default flags and can therefore be
    // edited, unlike the text cells.
    if (!cell) {
        cell = new QTableWidgetItem;
        cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cvGoods->setItem(row, column, cell);
    }
    cell->setText(DisplayText(zd::Value(column == kUpColumn ? r.UpLimit : r.DownLimit), TkvNumberKind::Qty));
    filling_ = was;
}

// Takes a cell's text into its row. "12.5" sets the limit to 12.5, an emptied cell sets 0, and
// "abc" leaves the number alone. Upper and lower are not compared here, since the clerk may be
// halfway through changing both; Save does that.
void TfmStockWarnConfig::LimitEdited(int row, int column) {
    if (row < 0 || row >= static_cast<int>(rows_.size()) || (column != kUpColumn && column != kDownColumn)) return;
    auto& r = rows_[static_cast<std::size_t>(row)];
    const QString text = cvGoods->item(row, column)->text();
    // an empty cell is no limit; what is no number leaves the limit as it was
    const auto v = text.trimmed().isEmpty() ? std::optional<double>(0.0) : Typed(text);
    if (v) (column == kUpColumn ? r.UpLimit : r.DownLimit) = *v;
    r.Changed = true;
    // Shows the number again in its usual format, which also replaces a text that was no number.
    ShowLimit(row, column);
}

void TfmStockWarnConfig::QueryAny() {
    const QString text = edQueryByGoods->text();
    // A text with either character stops here, before the server is asked. An empty text passes,
    // and on the search page QueryText makes "%" of it.
    if (text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('\''))) {
        ShowTip(QStringLiteral("查询内容中包含非法字符，请不要输入(%,'')等字符"));
        edQueryByGoods->setFocus();
        return;
    }
    RefreshRows();
}

void TfmStockWarnConfig::AllStorehousesToggled(bool on) {
    edStoreHouse->setEnabled(!on);
    if (on) {
        // Clearing the edit would otherwise be reported as a change of storehouse; the one fetch
        // wanted is the call below.
        filling_ = true;
        edStoreHouse->SetValue(std::nullopt);
        filling_ = false;
        Run([this] { RefreshRows(); });
    } else {
        // the limits of all storehouses are put away until a storehouse is chosen
        rows_.clear();
        stored_ = zd::Dataset();
        // A chosen storehouse has a positive id and so differs from 0, which makes the next
        // RefreshRows fetch the stored limits anew whatever its argument.
        loadedStore_ = 0;
        ShowRows();
        edStoreHouse->Editor()->setFocus();
    }
}

// Puts one pair of limits on every row shown, in memory only; Save sends them. With 100 and 10,
// goods that had no limits are marked changed too, so the next save adds a record for each of
// them. All checks come before the first row is touched, so a refused input changes nothing.
void TfmStockWarnConfig::BatchSet() {
    if (!StorehouseId()) {
        ShowTip(QStringLiteral("请选择仓库！"));
        return;
    }
    if (!Ask(QStringLiteral("批量设置将会覆盖表格中的数据，是否继续？"), QStringLiteral("警告"))) return;
    const auto up = Typed(edUpLimit->text());
    if (!up) {
        ShowTip(QStringLiteral("请输入库存上限！"));
        edUpLimit->setFocus();
        return;
    }
    const auto down = Typed(edDownLimit->text());
    if (!down) {
        ShowTip(QStringLiteral("请输入库存下限！"));
        edDownLimit->setFocus();
        return;
    }
    // 10 and 10 is refused and 10 and 9 passes; 0 and 0 passes as well and is the way to clear the
    // limits of all rows shown.
    if (!Sound(*up, *down)) {
        ShowTip(QStringLiteral("输入错误，库存下限不能大于或等于上限！"));
        return;
    }
    const std::int64_t goods = CurrentGoods();
    for (auto& r : rows_) {
        r.UpLimit = *up;
        r.DownLimit = *down;
        r.Changed = true;
    }
    ShowRows();
    edUpLimit->setFocus();
    FocusGoods(goods);
}

// Returns true only when the saving went through. False means no rows, a pair of limits that does
// not hold, or an error from the server, and CanClose then keeps the screen open.
bool TfmStockWarnConfig::Save() {
    // an open cell editor gives its text first
    if (QWidget* w = QApplication::focusWidget(); w && w != cvGoods && cvGoods->isAncestorOf(w)) cvGoods->setFocus();
    if (rows_.empty()) return false;
    // Every row is checked before anything is written, unchanged ones included, so a single wrong
    // pair stops the whole save and the cursor goes to it.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (!Sound(rows_[i].UpLimit, rows_[i].DownLimit)) {
            ShowTip(QStringLiteral("库存下限不能大于或等于库存上限，请检查！"));
            cvGoods->setCurrentCell(static_cast<int>(i), kDownColumn);
            return false;
        }
    const std::int64_t goods = CurrentGoods();
    // the window goes before the clerk is told how the saving went
    std::optional<TkvProgress> progress(std::in_place, QStringLiteral("正在保存数据，请稍候..."));
    // the stored rows that changed, and the offered ones that were edited, as one delta of "STOCKLIMIT"
    zd::Dataset changes = stored_;
    // Starts the copy with an empty change log, so that the delta carries only what the loop below
    // writes.
    changes.mergeChangeLog();
    // One moment for the whole save, so all records written together bear the same time.
    const zd::Value now(Now());
    for (const auto& r : rows_) {
        if (!r.Changed) continue;
        if (r.Stored) {
            // A stored row whose limits are back at the loaded values needs no record, even if it
            // was edited in between.
            if (r.UpLimit == r.LoadedUp && r.DownLimit == r.LoadedDown) continue;
            if (!changes.locate("GOODS_ID", zd::Value(r.GoodsId))) continue;
            changes.edit();
        } else {
            // A new record needs its goods, storehouse and class as well as the limits. With all
            // storehouses as one, the storehouse written is the negative id from StorehouseId.
            changes.append();
            changes.setValue("GOODS_ID", zd::Value(r.GoodsId));
            changes.setValue("STOREHOUSE_ID", zd::Value(loadedStore_));
            // A class id of 0, which is how Id reads a missing class, goes out as null.
            changes.setValue("GOODSCLASS_ID", r.ClassId > 0 ? zd::Value(r.ClassId) : zd::Value());
            // CD_ is written for new records only, whereas MD_ below is written for new and edited
            // ones alike.
            changes.setValue("CD_", now);
        }
        changes.setValue("UPLIMIT", zd::Value(r.UpLimit));
        changes.setValue("DOWNLIMIT", zd::Value(r.DownLimit));
        changes.setValue("MD_", now);
        changes.post();
    }
    try {
        if (changes.hasChanges()) {
            zd::Delta delta = zd::makeDelta(changes);
            delta.name = "STOCKLIMIT";
            ApplyDelta(ServiceProxy().GetSystemService(), delta);
        }
    } catch (const std::exception& e) {
        // On an error rows_ has not been touched yet, so the clerk's edits are still in the grid
        // and can be saved again.
        progress.reset();
        ShowError(QStringLiteral("保存设置出错：") + GetErrorMessage(e));
        return false;
    }
    // what was saved is stored now; the goods still without limits are offered again
    std::erase_if(rows_, [](const TkvStockLimitRow& r) { return !r.Changed; });
    // The rows left take their present limits as the loaded ones, so HasChanges finds nothing
    // afterwards and Undo goes back to this save.
    for (auto& r : rows_) {
        r.Stored = true;
        r.LoadedUp = r.UpLimit;
        r.LoadedDown = r.DownLimit;
    }
    // stored_ is read again so that the records just added are in it: the next Save looks up its
    // rows there by goods id. rows_ itself is kept, and RefreshRows only adds the goods still
    // without limits.
    RunCommand([&] {
        auto sets = zd::readDatasets(ServiceProxy().GetSystemService().GetStockLimitGoods(loadedStore_, ClassId(), QueryText().toStdString()));
        if (!sets.empty()) stored_ = std::move(sets.front());
        RefreshRows(false);
    });
    progress.reset();
    ShowTip(QStringLiteral("保存成功!"));
    // RefreshRows has moved the cursor to the first row; this takes it back to the goods the clerk
    // was on.
    FocusGoods(goods);
    return true;
}

// Works from memory without asking the server. A stored row edited from 50 to 80 shows 50 again,
// and an offered row loses its Changed mark, so Save will not add a record for it.
void TfmStockWarnConfig::Undo() {
    for (auto& r : rows_) {
        r.UpLimit = r.LoadedUp;
        r.DownLimit = r.LoadedDown;
        r.Changed = r.Stored;
    }
    ShowRows();
}

// Does nothing while a form is open, so the edits in it are kept.
void TkvStockWarnConfigAction::ExecuteWithParams(const TkvParams&) {
    if (Form()) return;
    auto* form = new TfmStockWarnConfig(this);
    form->Build();
    SetForm(form);
}

// Null when there is no form yet, which CanClose takes as free to close.
TfmStockWarnConfig* TkvStockWarnConfigAction::ScreenForm() const { return qobject_cast<TfmStockWarnConfig*>(Form()); }

bool TkvStockWarnConfigAction::CanClose() {
    auto* form = ScreenForm();
    if (!form) return true;
    // Moving the focus to the grid closes an open cell editor, so its text reaches rows_ before
    // HasChanges looks there; otherwise a limit still being typed would be lost without a
    // question.
    if (QWidget* w = QApplication::focusWidget(); w && form->cvGoods->isAncestorOf(w) && w != form->cvGoods) form->cvGoods->setFocus();
    if (!form->HasChanges()) return true;
    const TkvAnswer a = AskYesNoCancel(QStringLiteral("库存上下限已修改，是否保存？"));
    if (a == TkvAnswer::Cancel) return false;
    // No closes and drops the edits. Yes closes only if Save returns true, so after a refused or
    // failed save the clerk is still on the screen.
    return a == TkvAnswer::No || form->Save();
}

} // namespace kv::billactions
