/*
 * Gives a screen its toolbar, its commands with their shortcuts, Enter as a way to the next field,
 * and grid headers that are kept between uses. The constructor makes the common actions and starts
 * a timer; Build then fills the bar, narrows the edits on a small screen and restores the headers,
 * in that order. Work passed to Run is preceded by a commit of open cell editors and followed by a
 * refresh of the actions. The timer repeats that refresh, so buttons follow the data without
 * signals. The export and the column menu both work on the grid that GetExportGrid returns.
 */
#include "fuActionForm.hpp"

#include "kv/client/BaseInfo.hpp"
#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/EditStyles.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/ClientConfig.hpp"
#include "kv/client/Framework.hpp"

#include "zembra/report/export.hpp"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace kv::baseforms {

using namespace kv::client;

namespace {
// Milliseconds. A form reads it once, in its constructor, so a change does not reach forms already
// open.
int idleUpdateInterval = 200;
}

int IdleUpdateInterval() { return idleUpdateInterval; }
// A timer of 0 would fire on each pass of the event loop, so 0 is taken as 1.
void SetIdleUpdateInterval(int milliseconds) { idleUpdateInterval = std::max(1, milliseconds); }

// Climbs from the widget itself through its parents, since a cell editor is a child of the view's
// viewport and not of the view. Lists and trees count as well as tables; null gives false.
bool InsideGrid(const QWidget* widget) {
    for (auto* w = widget; w; w = w->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(w)) return true;
    return false;
}

TkvActionForm::TkvActionForm(TkvActionHandler* action, const QString& formName, QWidget* parent)
    : QWidget(parent), action_(action), toolBar_(new QToolBar(this)), idle_(new QTimer(this)) {
    // The name is also the layout file's name, so a renamed form no longer finds its saved
    // columns.
    setObjectName(formName);
    actExit = NewAction(QStringLiteral("actExit"), QStringLiteral("退出"), QKeySequence(Qt::ALT | Qt::Key_X));
    actGridColumnCustomize = NewAction(QStringLiteral("actGridColumnCustomize"), QStringLiteral("列配置"));
    actQuickExport = NewAction(QStringLiteral("actQuickExport"), QStringLiteral("生成电子表格"));
    if (auto* host = TkvFramework::Initialized() ? Framework().GetAppHost() : nullptr) {
        actExit->setIcon(host->Image(28));
        actGridColumnCustomize->setIcon(host->Image(193));
    }
    connect(actExit, &QAction::triggered, this, [this] { ActionController().CloseAction(GetActionObject(), true); });
    connect(actGridColumnCustomize, &QAction::triggered, this, &TkvActionForm::GridCustomize);
    connect(actQuickExport, &QAction::triggered, this, &TkvActionForm::QuickExport);
    toolBar_->setObjectName(QStringLiteral("bdcAction"));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar_->setWindowTitle(GetActionName());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar_);
    connect(idle_, &QTimer::timeout, this, &TkvActionForm::UpdateActions);
    idle_->start(IdleUpdateInterval());
}

// A form that was never built is skipped, since saving its untouched headers would overwrite the
// layout the clerk left.
TkvActionForm::~TkvActionForm() {
    if (built_) SaveLayout();
}

// The shortcut works while the focus is in this form or a child of it, so two open forms can both
// have Alt+X without a clash.
QAction* TkvActionForm::NewAction(const QString& name, const QString& caption, const QKeySequence& shortcut) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    if (!shortcut.isEmpty()) {
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    // In the form's own list the action's shortcut works even without a button on the bar, and
    // FindListAction can find it.
    addAction(a);
    return a;
}

// Returns what RunCommand reports. The actions are refreshed whether or not that is true, unless
// the form was deleted meanwhile, which turns the QPointer null.
bool TkvActionForm::Run(const std::function<void()>& work) {
    const QPointer<TkvActionForm> self(this);  // a command may close the screen
    const bool ok = RunCommand([&] {
        // the value in an open cell editor belongs to the command (a save sends it)
        CommitOpenEditors(this);
        Framework().CheckConnection(true);
        work();
    });
    // a command changes what the screen holds, and so what its commands may do next
    if (self) UpdateActions();
    return ok;
}

bool TkvActionForm::HasPermit(int type) const { return action_ && action_->HasPermit(type); }

// Later calls do nothing, which also keeps the edits from being narrowed twice. The grids have to
// exist before LoadLayout; one made later keeps its default header.
void TkvActionForm::Build() {
    if (built_) return;
    built_ = true;
    InitToolBar();
    if (auto* screen = QGuiApplication::primaryScreen()) ApplySmallScreenLayout(screen->geometry().width());
    LoadLayout();
    UpdateActions();
}

void TkvActionForm::ApplySmallScreenLayout(int screenWidth) {
    if (screenWidth < kSmallScreenWidth) AdjustForSmallScreen();
}

void TkvActionForm::AdjustForSmallScreen() {
    const auto narrow = [](QWidget* w) {
        if (w->property(kKeepWidth).toBool()) return;
        // the width it was given (fixed, or by a layout); an edit nothing has sized yet has only
        // the default size of a new widget (640 wide for one made without a parent): it narrows
        // from the width it asks for
        const bool sized = w->testAttribute(Qt::WA_Resized) || w->minimumWidth() == w->maximumWidth();
        const int given = sized ? w->width() : w->sizeHint().width();
        // Rounded down to whole pixels: 121 gives 363 / 4 = 90. The fixed width counts as a given
        // one afterwards, so a second pass would shrink 200 to 150 and then to 112.
        w->setFixedWidth(given * 3 / 4);
    };
    for (auto* e : findChildren<QLineEdit*>()) {
        // the inner edits of spin, date and lookup edits narrow with their owner
        if (qobject_cast<QAbstractSpinBox*>(e->parentWidget()) || qobject_cast<TdgBaseInfoEdit*>(e->parentWidget())) continue;
        if (InsideGrid(e)) continue;
        narrow(e);
    }
    // Date edits are spin boxes to Qt, so this loop covers them too.
    for (auto* e : findChildren<QAbstractSpinBox*>()) narrow(e);
    for (auto* e : findChildren<TdgBaseInfoEdit*>()) narrow(e);
}

void TkvActionForm::AddActionButton(QAction* action, bool beginGroup) {
    // a group begins after something; the first button of the bar needs no separator
    if (beginGroup && !toolBar_->actions().isEmpty()) toolBar_->addSeparator();
    toolBar_->addAction(action);
}

// The separator goes before the first button alone, so the actions stand as one group.
void TkvActionForm::AddActionButtons(std::initializer_list<QAction*> actions, bool beginGroup) {
    bool first = true;
    for (auto* a : actions) {
        AddActionButton(a, beginGroup && first);
        first = false;
    }
}

void TkvActionForm::AddDropDownButton(QAction* action, std::initializer_list<QAction*> actions, bool beginGroup) {
    if (beginGroup && !toolBar_->actions().isEmpty()) toolBar_->addSeparator();
    auto* menu = new QMenu(this);
    for (auto* a : actions) menu->addAction(a);
    // The bar's last action, read next, is the one just made for this button, so nothing may be
    // added to the bar in between.
    AddMenuButton(menu, QToolButton::MenuButtonPopup)->setDefaultAction(action);
    // the button shows while one of its commands does: a bill type without vouchers or settlements
    // has no voucher button
    QAction* button = toolBar_->actions().constLast();
    std::vector<QAction*> all{action};
    all.insert(all.end(), actions.begin(), actions.end());
    // Works on the toolbar's action and not on the button widget, because a toolbar shows and
    // hides its widgets through their actions.
    const auto follow = [button, all] {
        button->setVisible(std::any_of(all.begin(), all.end(), [](const QAction* a) { return a->isVisible(); }));
    };
    // visibleChanged tells of later changes alone, so the present state is applied once here.
    follow();
    for (auto* a : all) connect(a, &QAction::visibleChanged, button, follow);
}

// The bar takes ownership of the button, but the button does not take the menu: the menu needs an
// owner of its own, here the form.
QToolButton* TkvActionForm::AddMenuButton(QMenu* menu, int popupMode) {
    auto* button = new QToolButton(toolBar_);
    button->setMenu(menu);
    button->setPopupMode(static_cast<QToolButton::ToolButtonPopupMode>(popupMode));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar_->addWidget(button);
    return button;
}

// Each toggle writes through mode, so what it points to must live as long as the action can be
// toggled. Null leaves the state to the caller.
void TkvActionForm::AddCheckButton(const QString& caption, QAction* action, bool beginGroup, bool* mode) {
    action->setText(caption);
    action->setCheckable(true);
    if (mode) {
        action->setChecked(*mode);
        connect(action, &QAction::toggled, this, [mode](bool down) { *mode = down; });
    }
    AddActionButton(action, beginGroup);
}

// Without listMode the menu holds the actions themselves and follows their later changes; with it,
// the entries are copies of the caption and enabled state as they are now.
QToolButton* TkvActionForm::AddSubItem(const QString& caption, std::initializer_list<QAction*> actions, bool listMode) {
    auto* menu = new QMenu(this);
    for (auto* a : actions) {
        if (!listMode) {
            menu->addAction(a);
            continue;
        }
        // a list entry: the caption alone, running its action
        auto* entry = menu->addAction(a->text());
        entry->setEnabled(a->isEnabled());
        connect(entry, &QAction::triggered, a, [a] { a->trigger(); });
    }
    auto* button = AddMenuButton(menu, QToolButton::InstantPopup);
    button->setText(caption);
    return button;
}

// Searches the whole tree under the form, widgets and actions alike. The first match wins, so
// names that differ in case alone hide one another.
QObject* TkvActionForm::GetComponentByName(const QString& name) const {
    for (auto* o : findChildren<QObject*>())
        if (o->objectName().compare(name, Qt::CaseInsensitive) == 0) return o;
    return nullptr;
}

// Null also when the first object of that name is not an action.
QAction* TkvActionForm::GetNamedAction(const QString& name) const { return qobject_cast<QAction*>(GetComponentByName(name)); }

QAction* TkvActionForm::FindListAction(const QString& name) const {
    for (auto* a : actions())
        if (a->objectName().compare(name, Qt::CaseInsensitive) == 0) return a;
    return nullptr;
}

// Looks at the form's direct children, while FocusComponentByName reaches nested ones. True means
// that the widget was found, not that it took the focus.
bool TkvActionForm::FocusControlByName(const QString& name) {
    for (auto* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0) {
            w->setFocus();
            return true;
        }
    return false;
}

bool TkvActionForm::FocusComponentByName(const QString& name) {
    if (auto* w = qobject_cast<QWidget*>(GetComponentByName(name))) {
        w->setFocus();
        return true;
    }
    return false;
}

// Runs on each tick of the idle timer, so it has to stay cheap. Without a grid the export is
// hidden; with one, a missing permit or an empty model merely disables it.
void TkvActionForm::UpdateActions() {
    UpdateControlsStatus();
    QTableView* grid = GetExportGrid();
    actQuickExport->setVisible(grid != nullptr);
    actQuickExport->setEnabled(grid != nullptr && HasPermit(kPermitQuickExport) && grid->model() &&
                               grid->model()->rowCount() > 0);
}

void TkvActionForm::InitOnShow() {
    if (auto* w = GetFirstFocusControl()) w->setFocus();
    else focusNextChild();
}

void TkvActionForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Focus is set on the first show alone, so a form hidden and shown again is not sent back to
    // its first field.
    if (shown_) return;
    shown_ = true;
    InitOnShow();
}

void TkvActionForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return QWidget::keyPressEvent(event);
    QWidget* active = QApplication::focusWidget();
    if (!active || InsideGrid(active)) return QWidget::keyPressEvent(event);
    // The focus is in the lookup's inner edit, hence the parent. Its text is validated before the
    // focus moves on.
    if (auto* lookup = qobject_cast<TdgBaseInfoEdit*>(active->parentWidget())) lookup->ValidateText();
    focusNextChild();
    event->accept();
}

// Does not go through Run, so it commits the open editors itself; otherwise the sheet could miss a
// value still being typed.
void TkvActionForm::QuickExport() {
    CommitOpenEditors(this);
    const QString dir = QString::fromStdString((TkvClientConfig::DataFolder() / "Export").string());
    QDir().mkpath(dir);
    QString file = AskSaveFileName(QStringLiteral("生成电子表格"), dir + "/" + GetActionName() + ".xlsx",
                                   QStringLiteral("电子表格 (*.xlsx)"));
    if (file.isEmpty()) return;
    // "a.XLSX" stays as it is, "a.xls" becomes "a.xls.xlsx".
    if (!file.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) file += QStringLiteral(".xlsx");
    if (ExportToExcel(file)) ShowInformation(QStringLiteral("电子表格已生成：%1").arg(QDir::toNativeSeparators(file)), QStringLiteral("提示"));
    else ShowError(QStringLiteral("不能生成电子表格：%1").arg(QDir::toNativeSeparators(file)));
}

namespace {

// A figure as the grid shows it ("1,234.50", "￥-12.00"): its number, none for any other text.
std::optional<double> ShownNumber(QString text) {
    // Both code points of the yuan sign go, with commas and spaces: "￥-1,234.50" leaves "-1234.50"
    // and gives -1234.5, while "12%" gives none. A code such as "0012" passes as 12, so parsing
    // alone does not prove a figure.
    text.remove(u',').remove(QChar(0xFFE5)).remove(QChar(0xA5)).remove(u' ');
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// A cell of the sheet: a number where the text shown is one, else the text.
zembra::report::Cell SheetCell(const QString& shown) {
    const auto number = ShownNumber(shown);
    return number ? zembra::report::Cell{QVariant(*number), shown} : zembra::report::Cell{QVariant(), shown};
}

} // namespace

// Writes the captions, the rows and, if there is one, the footer. False means no grid, no model or
// a failed write.
bool TkvActionForm::ExportToExcel(const QString& fileName) {
    QTableView* grid = GetExportGrid();
    if (!grid || !grid->model()) return false;
    auto* model = grid->model();
    std::vector<int> columns;
    auto* header = grid->horizontalHeader();
    // Goes by the order on screen, so a column dragged to the front comes first in the sheet.
    for (int visual = 0; visual < header->count(); ++visual)
        if (const int c = header->logicalIndex(visual); !grid->isColumnHidden(c)) columns.push_back(c);
    std::vector<zembra::report::CellRow> rows;
    zembra::report::CellRow captions;
    for (int c : columns) captions.push_back({QVariant(), model->headerData(c, Qt::Horizontal).toString()});
    rows.push_back(std::move(captions));
    for (int r = 0; r < model->rowCount(); ++r) {
        zembra::report::CellRow row;
        for (int c : columns) {
            const QModelIndex i = model->index(r, c);
            const QVariant check = i.data(Qt::CheckStateRole);
            // A cell with a check state is written as its check and any text beside it is dropped;
            // a half-checked one counts as "否".
            if (check.isValid()) {
                row.push_back({QVariant(), check.toInt() == Qt::Checked ? QStringLiteral("是") : QStringLiteral("否")});
                continue;
            }
            // a figure keeps the value behind what is shown (a code of digits stays text, as does
            // a name shown for an id)
            const auto* styled = qobject_cast<const TkvEditStyleDelegate*>(grid->itemDelegateForColumn(c));
            const QString shown = styled ? styled->CellText(i) : i.data(Qt::DisplayRole).toString();
            const QVariant value = i.data(Qt::EditRole);
            // Both tests are needed. A double 1234.567 shown as "1,234.57" goes out as the number
            // 1234.567; the string "0012" parses but has no numeric type; an id 7 shown as a name
            // has the type but does not parse.
            const bool figure = ShownNumber(shown) && (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int ||
                                                       value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Float);
            row.push_back(figure ? zembra::report::Cell{QVariant(value.toDouble()), shown} : zembra::report::Cell{QVariant(), shown});
        }
        rows.push_back(std::move(row));
    }
    zembra::report::CellRow footer;
    bool anyFooter = false;
    // Pushes a cell for each column, empty where there is no total, so the totals stay under their
    // captions.
    for (int c : columns) {
        const QString text = GetExportFooter(c);
        anyFooter = anyFooter || !text.isEmpty();
        footer.push_back(SheetCell(text));
    }
    if (anyFooter) rows.push_back(std::move(footer));
    return zembra::report::exportXlsx(rows, GetActionName(), fileName);
}

void TkvActionForm::GridCustomize() {
    QTableView* grid = GetExportGrid();
    if (!grid || !grid->model()) return;
    QMenu menu(this);
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        // a column the screen keeps for itself (an id) is not the clerk's to show
        if (grid->model()->headerData(c, Qt::Horizontal, kColumnNeverShownRole).toBool()) continue;
        auto* a = menu.addAction(grid->model()->headerData(c, Qt::Horizontal).toString());
        a->setCheckable(true);
        a->setChecked(!grid->isColumnHidden(c));
        connect(a, &QAction::toggled, grid, [grid, c](bool on) { grid->setColumnHidden(c, !on); });
    }
    // The menu lives on the stack, so the hook must be done with it when it returns.
    if (ColumnChooserHook) ColumnChooserHook(menu);
    else menu.exec(QCursor::pos());
}

QString TkvActionForm::LayoutFile() const {
    return QString::fromStdString((TkvClientConfig::DataFolder() / "Config" / "LayoutConfig").string()) + "/" + objectName() + ".ini";
}

void TkvActionForm::SaveLayout() const {
    const auto grids = findChildren<QTableView*>();
    if (grids.isEmpty()) return;
    QDir().mkpath(QFileInfo(LayoutFile()).absolutePath());
    QSettings ini(LayoutFile(), QSettings::IniFormat);
    // The object name is the key: a nameless grid is not saved, and two grids of one name would
    // overwrite each other.
    for (auto* g : grids) {
        if (g->objectName().isEmpty()) continue;
        // The state holds the widths, the order and the hidden columns, so what was chosen in
        // GridCustomize comes back as well.
        ini.setValue(g->objectName() + "/header", g->horizontalHeader()->saveState());
    }
}

void TkvActionForm::LoadLayout() {
    QSettings ini(LayoutFile(), QSettings::IniFormat);
    for (auto* g : findChildren<QTableView*>()) {
        const QVariant state = ini.value(g->objectName() + "/header");
        // With nothing stored, as on a first run, the grid keeps the header it was built with.
        if (state.isValid()) g->horizontalHeader()->restoreState(state.toByteArray());
    }
}

} // namespace kv::baseforms
