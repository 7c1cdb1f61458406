/*
 * Lets the user choose where the price or discount of a bill row comes from, and set the order in
 * which such sources are preferred. ShowSaleSources loads the candidates for one row into a modal
 * picker, and an accepted choice is handed on to ApplySaleSource. In the picker the list of
 * sources is the truth: ticks are written there first, then the grid is redrawn from it, and
 * accept reads the ticked row back. The second dialog works the same way on a small table of
 * strategies, swapping their priorities in memory and storing them in the client configuration
 * when confirmed.
 */
#include "fuSaleSources.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kv::billactions {

using namespace kv::client;

namespace {

// The order must match the header labels and the column count of 4 set in the picker's
// constructor.
enum PickerColumn { colChecked, colName, colValue, colPriority };

// The name of a preset list in the lookups ("PriceNames" / "DiscNames"), "<...>" around it.
QString DefaultPresetName(const TkvSaleSourceList& list) {
    const bool price = list.Kind == TkvSaleSourceKind::Price;
    // An id of zero or below means the partner has no default list, so a fixed wording is returned
    // without touching the lookups.
    if (list.DefaultPresetId <= 0) return price ? QStringLiteral("不使用预设售价") : QStringLiteral("不使用预设折扣");
    QString name;
    // Without the framework, or without the lookup table, the name stays empty and the label shows
    // a bare "<>".
    if (TkvFramework::Initialized())
        if (auto* t = Framework().GetLookupInterface().GetTableByLogicalName(price ? QStringLiteral("PriceNames") : QStringLiteral("DiscNames")))
            name = t->NameOf(list.DefaultPresetId);
    return name;
}

// Reads an on/off entry of the configuration. After trimming, "1" and "true" in any case count as
// on, so " TRUE " is on, while an empty text or "yes" is off.
bool OptionOn(const char* key) {
    const QString v = ClientConfig().DBValue(QString::fromLatin1(key)).trimmed();
    return v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Returns the label it was given, so the call can wrap the label's construction.
QLabel* Red(QLabel* label, bool red) {
    if (red) label->setStyleSheet(QStringLiteral("color: red;"));
    return label;
}

} // namespace

// --- the picker ------------------------------------------------------------------------------

TfmSaleInfoSelect::TfmSaleInfoSelect(TkvSaleSourceList list, QWidget* parent)
    : TkvPickDialog(parent, QStringLiteral("确定"), QStringLiteral("退出")), list_(std::move(list)) {
    const bool price = list_.Kind == TkvSaleSourceKind::Price;
    setObjectName(QStringLiteral("TfmSaleInfoSelect"));
    setWindowTitle((price ? QStringLiteral("价格来源") : QStringLiteral("折扣来源")) + QStringLiteral(" -【") + list_.GoodsName +
                   QStringLiteral("】"));
    auto* rows = new QWidget(this);
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    grid_ = new QTableWidget(rows);
    grid_->setObjectName(price ? QStringLiteral("cvPriceSelect") : QStringLiteral("cvDiscountSelect"));
    grid_->setColumnCount(4);
    grid_->setHorizontalHeaderLabels({QStringLiteral("选用"), price ? QStringLiteral("价格种类") : QStringLiteral("折扣种类"),
                                      price ? QStringLiteral("价格") : QStringLiteral("折扣"), QStringLiteral("优先级")});
    grid_->verticalHeader()->hide();
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);  // only the tick column changes, by its box
    grid_->horizontalHeader()->setStretchLastSection(true);
    // Key presses of the grid go through eventFilter first, which turns Enter into a choice.
    grid_->installEventFilter(this);
    column->addWidget(grid_, 1);

    // where the partner stands: its default preset list and whether it has bought the goods
    auto* tip = new QGroupBox(QStringLiteral("提示"), rows);
    tip->setStyleSheet(QStringLiteral("QGroupBox { background-color: #ffffe1; }"));
    auto* lines = new QVBoxLayout(tip);
    auto* first = new QHBoxLayout;
    first->addWidget(new QLabel(price ? QStringLiteral("该往来单位的默认预设售价是:") : QStringLiteral("该往来单位的默认预设折扣是:"), tip));
    auto* lbPre = new QLabel(QStringLiteral("<") + DefaultPresetName(list_) + QStringLiteral(">"), tip);
    lbPre->setObjectName(QStringLiteral("lbPre"));
    // The angle brackets have to stay literal. With the label's default format detection, a list
    // named like an HTML tag, such as "b", would be taken as markup and disappear.
    lbPre->setTextFormat(Qt::PlainText);
    first->addWidget(lbPre);
    first->addStretch();
    lines->addLayout(first);
    auto* second = new QHBoxLayout;
    second->addWidget(new QLabel(price ? QStringLiteral("价格跟踪情况:") : QStringLiteral("折扣跟踪情况:"), tip));
    // The framework is checked first, so that the configuration is not read when there is none;
    // tracking then shows as off, in red.
    const bool tracking = TkvFramework::Initialized() && OptionOn(price ? "CanPriceTrack" : "CanDiscountTrack");
    auto* lbTrackOpened = Red(new QLabel(tracking ? QStringLiteral("<已启用>") : QStringLiteral("<未启用>"), tip), !tracking);
    lbTrackOpened->setObjectName(QStringLiteral("lbTrackOpened"));
    lbTrackOpened->setTextFormat(Qt::PlainText);
    auto* lbSaled = Red(new QLabel(list_.HasTracked ? QStringLiteral("<有销售记录>") : QStringLiteral("<无销售记录>"), tip), !list_.HasTracked);
    lbSaled->setObjectName(QStringLiteral("lbSaled"));
    lbSaled->setTextFormat(Qt::PlainText);
    second->addWidget(lbTrackOpened);
    second->addWidget(lbSaled);
    second->addStretch();
    lines->addLayout(second);
    column->addWidget(tip);

    auto* history = AddButton(QStringLiteral("历史记录"));
    history->setObjectName(QStringLiteral("btnHistory"));
    OkButton()->setObjectName(QStringLiteral("btnOK"));
    CancelButton()->setObjectName(QStringLiteral("btnExit"));
    // Enter on the grid picks the focused row (eventFilter), elsewhere it presses no button
    for (auto* b : {history, OkButton(), CancelButton()}) b->setAutoDefault(false);
    SetEnterPicks(false);
    // "确定" takes the ticked row (accept), a double click the row clicked
    SetRows(rows, {});
    connect(history, &QPushButton::clicked, this, [this] { ShowHistory(); });
    connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Changes made while ShowRows fills the grid are not the user's. Without this guard a
        // refill could call Tick, which refills the grid again.
        if (filling_ || item->column() != colChecked) return;
        // Tick redraws the grid and setItem deletes the items it replaces, so `item` must not be
        // used after this call.
        Tick(item->row(), item->checkState() == Qt::Checked);
    });
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        // A double click on the tick column is left to the check box, so that toggling a tick does
        // not also close the dialog.
        if (column != colChecked) {
            // ChooseFocusedRow works on the grid's current row, so the clicked cell is made
            // current first.
            grid_->setCurrentCell(row, column);
            ChooseFocusedRow();
        }
    });
    ShowRows();
    // With an empty list there is no such cell, the current row stays -1 and ChooseFocusedRow does
    // nothing.
    grid_->setCurrentCell(0, colName);
    resize(460, 340);
}

bool TfmSaleInfoSelect::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ChooseFocusedRow();
            // The key is consumed here, so neither the grid nor the dialog handles the same Enter
            // again after the choice.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Rebuilds each cell from list_, so whatever changes a source has to change list_ first and then
// call this. filling_ is set for the whole rebuild to keep the itemChanged handler quiet.
void TfmSaleInfoSelect::ShowRows() {
    filling_ = true;
    const bool price = list_.Kind == TkvSaleSourceKind::Price;
    grid_->setRowCount(static_cast<int>(list_.Rows.size()));
    for (int r = 0; r < grid_->rowCount(); ++r) {
        const auto& s = list_.Rows[static_cast<std::size_t>(r)];
        auto* tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        tick->setCheckState(s.Checked ? Qt::Checked : Qt::Unchecked);
        grid_->setItem(r, colChecked, tick);
        const auto text = [](const QString& t, bool right = false) {
            auto* item = new QTableWidgetItem(t);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (right) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            return item;
        };
        grid_->setItem(r, colName, text(s.Name));
        // A source without a value gets a blank cell, which keeps it apart from a real value of 0.
        // Prices and discounts are formatted as different kinds of number.
        const QString value = s.Value ? DisplayText(zembra::data::Value(*s.Value), price ? TkvNumberKind::Price : TkvNumberKind::Other)
                                      : QString();
        grid_->setItem(r, colValue, text(value, true));
        grid_->setItem(r, colPriority, text(QString::number(s.Priority), true));
    }
    filling_ = false;
}

// Records a tick in list_ and redraws. Ticking passes the whole list to TickSaleSource, so other
// rows may change as well, which is why the full grid is redrawn; clearing touches this row alone.
// A row outside the list is ignored.
void TfmSaleInfoSelect::Tick(int row, bool on) {
    if (row < 0 || row >= static_cast<int>(list_.Rows.size())) return;
    if (on) TickSaleSource(list_.Rows, row);
    else list_.Rows[static_cast<std::size_t>(row)].Checked = false;
    const int current = grid_->currentRow();
    ShowRows();
    grid_->setCurrentCell(current, colName);  // the cursor stays where it was
}

void TfmSaleInfoSelect::ChooseFocusedRow() {
    const int row = grid_->currentRow();
    if (row < 0) return;
    // accept goes by the ticks and not by the focus, so the row is ticked before the dialog
    // closes.
    Tick(row, true);
    accept();
}

// Both the confirm button and ChooseFocusedRow end here. The first ticked row in list order wins;
// with the third row ticked, chosen_ becomes 2.
void TfmSaleInfoSelect::accept() {
    const auto it = std::find_if(list_.Rows.begin(), list_.Rows.end(), [](const TkvSaleSource& s) { return s.Checked; });
    if (it == list_.Rows.end()) return reject();  // nothing ticked: nothing chosen
    chosen_ = static_cast<int>(it - list_.Rows.begin());
    grid_->setCurrentCell(chosen_, colName);
    QDialog::accept();
}

// Opens the sales price history for this goods and partner while the picker stays open. Without
// the framework it does no more than return the focus.
void TfmSaleInfoSelect::ShowHistory() {
    if (TkvFramework::Initialized()) {
        TkvParams params;
        params.AddParam(QStringLiteral("p1"), QVariant::fromValue<qlonglong>(list_.GoodsId));
        params.AddParam(QStringLiteral("p2"), QVariant::fromValue<qlonglong>(list_.PartnerId));
        ActionController().ExecuteWithParams(QStringLiteral("销售历史价格查询"), params);
    }
    // Focus goes back to the grid so that Enter picks the focused row again; on the button it
    // would not reach the grid's filter.
    grid_->setFocus();
}

// Returns true once a source has been applied to the row, and false when the picker was left
// without a choice. Ticks made in the picker change its own list; the bill gets the result through
// ApplySaleSource.
bool ShowSaleSources(TkvBillActionHandler& bill, int row, TkvSaleSourceKind kind, QWidget* parent) {
    TfmSaleInfoSelect picker(LoadSaleSources(bill, row, kind), parent);
    if (picker.exec() != QDialog::Accepted || picker.ChosenRow() < 0) return false;
    const auto& source = picker.List().Rows[static_cast<std::size_t>(picker.ChosenRow())];
    ApplySaleSource(bill, row, kind, source, TkvFramework::Initialized() && OptionOn("CanMultiInfo"));
    return true;
}

// --- the priority dialog ---------------------------------------------------------------------

TfmPricePriority::TfmPricePriority(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TfmPricePriority"));
    setWindowTitle(QStringLiteral("价格/折扣优先级设置"));
    const auto p = TkvSalePriorities::FromClientConfig();
    // The last number of each entry is the Kind by which accept finds the matching priority field
    // again. The names must stay distinct, because Move finds a strategy by the text of its row.
    strategies_ = {
        {QStringLiteral("促销价/折扣"), QStringLiteral("取自与促销设置中匹配的价格或折扣"), p.Promotion, 0},
        {QStringLiteral("跟踪价/折扣"), QStringLiteral("系统配置必须选中“启用价格跟踪”或“折扣跟踪”"), p.Tracked, 1},
        {QStringLiteral("预设售价/折扣"), QStringLiteral("取自往来单位的预设售价或折扣"), p.Preset, 2},
    };
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("lvPricePrority"));
    list_->setHeaderLabels({QStringLiteral("价格种类"), QStringLiteral("优先级"), QStringLiteral("说明")});
    list_->setRootIsDecorated(false);
    list_->setColumnWidth(0, 110);
    list_->setColumnWidth(1, 60);
    row->addWidget(list_, 1);
    auto* moves = new QVBoxLayout;
    auto* up = new QPushButton(QStringLiteral("上移"), this);
    up->setObjectName(QStringLiteral("btnUp"));
    auto* down = new QPushButton(QStringLiteral("下移"), this);
    down->setObjectName(QStringLiteral("btnDown"));
    moves->addWidget(up);
    moves->addWidget(down);
    moves->addStretch();
    row->addLayout(moves);
    column->addLayout(row, 1);
    auto* note = new QLabel(QStringLiteral("提示：此优先级不适合零售业务"), this);
    note->setStyleSheet(QStringLiteral("color: red;"));
    column->addWidget(note);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto* exit = new QPushButton(QStringLiteral("退出"), this);
    exit->setObjectName(QStringLiteral("btnExit"));
    buttons->addWidget(ok);
    buttons->addWidget(exit);
    column->addLayout(buttons);
    connect(up, &QPushButton::clicked, this, &TfmPricePriority::MoveUp);
    connect(down, &QPushButton::clicked, this, &TfmPricePriority::MoveDown);
    // accept is virtual, so this runs the override below, which saves before closing.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    RefreshPriorityList();
    list_->setFocus();
    if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
    resize(520, 260);
}

// The sources by priority, 1 first; a priority nobody holds leaves no row.
void TfmPricePriority::RefreshPriorityList() {
    list_->clear();
    // Priorities are tried from 1 to 3, so a stored 0 or 4 is not listed at all. Two strategies
    // sharing a number both appear, in the order of the table.
    for (int k = 1; k <= static_cast<int>(strategies_.size()); ++k)
        for (const auto& s : strategies_)
            if (s.Priority == k) list_->addTopLevelItem(new QTreeWidgetItem({s.Name, QString::number(s.Priority), s.Description}));
}

void TfmPricePriority::MoveUp() { Move(-1); }
void TfmPricePriority::MoveDown() { Move(1); }

// Swaps the selected strategy with its neighbour; step is -1 for up and 1 for down. Moving the one
// with priority 3 up gives to = 2: the holder of 2 gets 3, and the moved one gets 2.
void TfmPricePriority::Move(int step) {
    list_->setFocus();
    auto* item = list_->currentItem();
    // The row must be selected as well as current. After a move it is current but not selected, so
    // it has to be selected again before the next move.
    if (!item || !item->isSelected()) return;
    auto it = std::find_if(strategies_.begin(), strategies_.end(), [&](const TkvPriceStrategy& s) { return s.Name == item->text(0); });
    if (it == strategies_.end()) return;
    const int to = it->Priority + step;
    // The first row cannot go up nor the last one down.
    if (to < 1 || to > static_cast<int>(strategies_.size())) return;
    // The neighbour takes the old number before the moved strategy gets its new one. In the
    // reverse order the old number would be lost and both would end up with the same priority.
    for (auto& other : strategies_)
        if (other.Priority == to) other.Priority = it->Priority;
    it->Priority = to;
    // Worked out before the refresh, because clearing the list deletes `item`.
    const int at = list_->indexOfTopLevelItem(item) + step;
    RefreshPriorityList();  // which leaves nothing selected
    if (auto* moved = list_->topLevelItem(at)) {
        list_->setCurrentItem(moved, 0, QItemSelectionModel::NoUpdate);
    }
}

void TfmPricePriority::accept() {
    TkvSalePriorities p;
    // Kind 0 and 1 select the promotion and tracked fields, and any other kind the preset one; the
    // chosen field is then assigned.
    for (const auto& s : strategies_) (s.Kind == 0 ? p.Promotion : s.Kind == 1 ? p.Tracked : p.Preset) = s.Priority;
    // The priorities are put into the configuration first and then saved with it. When RunCommand
    // returns false the dialog stays open with the order as arranged.
    if (!RunCommand([&] {
        p.ToClientConfig();
        ClientConfig().SaveDBConfig();
    })) return;
    QDialog::accept();
}

// The parameters are not used, and the dialog's result needs no check because accept has already
// done the saving.
void TkvPricePriorityAction::ExecuteWithParams(const TkvParams&) {
    TfmPricePriority dialog(Framework().MainWidget());
    dialog.exec();
}

} // namespace kv::billactions
