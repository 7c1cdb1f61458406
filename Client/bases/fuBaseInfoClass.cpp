/*
 * Edits a tree of records in place: the tree is filled from the action's main table, and the panel
 * shows that table's current row. A click on a node moves the table's cursor, then ShowCurrent
 * fills the panel; a change in the panel goes through Write into the table and stays there until
 * SaveExecute. Changes of structure (new row, delete, new parent, refresh, cancel) end in Rebuild,
 * which refills the tree and focuses a row by its id. The flag showing_ is set while code fills
 * the widgets, so that their change signals do not come back as user input.
 */
#include "fuBaseInfoClass.hpp"

#include "DatasetTree.hpp"
#include "FieldControls.hpp"

#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"

#include <QDropEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidgetItemIterator>


namespace kv::baseforms {

using namespace kv::client;
namespace zd = zembra::data;

namespace {
// Must stay in upper case: it is also used as a key into controls_, whose keys are upper case, and
// compared with those keys exactly.
constexpr const char* kParent = "PARENTID";
}

// Both the action and the screen declaration are kept by reference, so they must outlive the form.
TfmBaseInfoClass::TfmBaseInfoClass(TkvBaseInfoAction& action, const TkvClassTreeScreen& screen, QWidget* parent)
    : TkvActionForm(&action, QString::fromLatin1(screen.list.formClass), parent), action_(action), screen_(screen) {
    aiNew = NewAction(QStringLiteral("aiNew"), QStringLiteral("新建同级"), QKeySequence(Qt::CTRL | Qt::Key_N));
    actNewChild = NewAction(QStringLiteral("actNewChild"), QStringLiteral("新建下级"), QKeySequence(Qt::CTRL | Qt::Key_M));
    aiModify = NewAction(QStringLiteral("aiModify"), QStringLiteral("修改"), QKeySequence(Qt::CTRL | Qt::Key_E));
    aiDelete = NewAction(QStringLiteral("aiDelete"), QStringLiteral("删除"), QKeySequence(Qt::CTRL | Qt::Key_D));
    aiRefresh = NewAction(QStringLiteral("aiRefresh"), QStringLiteral("刷新"), QKeySequence(Qt::CTRL | Qt::Key_R));
    aiSave = NewAction(QStringLiteral("aiSave"), QStringLiteral("保存"), QKeySequence(Qt::CTRL | Qt::Key_S));
    aiCancel = NewAction(QStringLiteral("aiCancel"), QStringLiteral("撤销"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    connect(aiNew, &QAction::triggered, this, [this] { NewSibling(); });
    connect(actNewChild, &QAction::triggered, this, [this] { NewChild(); });
    connect(aiModify, &QAction::triggered, this, [this] { ModifyExecute(); });
    connect(aiDelete, &QAction::triggered, this, [this] { DeleteExecute(); });
    connect(aiRefresh, &QAction::triggered, this, [this] { RefreshExecute(); });
    connect(aiSave, &QAction::triggered, this, [this] { SaveExecute(); });
    connect(aiCancel, &QAction::triggered, this, [this] { CancelExecute(); });
    // Leaving the form goes through the question about unsaved changes.
    action.CloseQuery = [this] { return CanCloseForm(); };

    ClassTree = new QTreeWidget(this);
    ClassTree->setObjectName(QStringLiteral("ClassTree"));
    ClassTree->setHeaderHidden(true);
    ClassTree->setColumnCount(1);
    ClassTree->setMinimumWidth(220);
    ClassTree->setDragEnabled(true);
    ClassTree->setAcceptDrops(true);
    ClassTree->setDragDropMode(QAbstractItemView::InternalMove);
    // Qt delivers an item view's drag and drop events to its viewport, so the filter has to sit
    // there and not on the tree itself.
    ClassTree->viewport()->installEventFilter(this);
    connect(ClassTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Rebuild and Locate change the current item themselves and place the cursor on their own;
        // reacting here as well would move it in the middle of their work.
        if (showing_ || !item) return;
        const int row = RowOf(ItemId(item));
        auto& ds = action_.MainTable().Data();
        // The cursor moves only in browse mode, so an edit in progress is not carried off its row.
        if (row >= 0 && ds.mode() == zd::EditMode::Browse) ds.moveTo(static_cast<std::size_t>(row));
        ShowCurrent();
    });

    Panel = new QGroupBox(QString::fromUtf8(screen.panel.caption), this);
    Panel->setObjectName(QString::fromLatin1(screen.panelName));
    auto* form = new QFormLayout(Panel);
    for (const auto& f : screen.panel.fields) {
        const QString field = QString::fromLatin1(f.field);
        auto* label = new QLabel(QString::fromUtf8(f.caption), Panel);
        if (f.required) label->setStyleSheet(QStringLiteral("font-weight: bold; color: maroon;"));
        // ShowFieldValue may set off this callback too; without the test, displaying a row would
        // write to it and mark it as changed.
        QWidget* control = MakeFieldControl(f, [this, field](const zd::Value& v) {
            if (!showing_) Write(field, v);
        });
        control->setObjectName(QString::fromLatin1(f.control));
        if (f.hint) control->setToolTip(QString::fromUtf8(f.hint));
        // the parent is one of the tree's own rows, saved or not
        if (auto* lookup = qobject_cast<TdgBaseInfoEdit*>(control); lookup && field.compare(QLatin1String(kParent), Qt::CaseInsensitive) == 0) {
            // The picker gets a function rather than a fixed list, and Rebuild asks it to reload
            // after the rows have changed.
            lookup->SetSource([this] { return ParentCandidates(); });
            lookup->installEventFilter(this);
            lookup->Editor()->installEventFilter(this);
        }
        label->setBuddy(control);
        form->addRow(label, control);
        // Upper-case keys let ShowCurrent, Write and the key filter find PARENTID and PY_ however
        // the declaration spells them.
        controls_[field.toUpper()] = control;
    }

    auto* body = new QHBoxLayout;
    body->setContentsMargins(4, 4, 4, 4);
    body->addWidget(ClassTree, 1);
    body->addWidget(Panel, 2, Qt::AlignTop);
    // Relies on the base form having a QVBoxLayout as its layout; the cast does not check it.
    static_cast<QVBoxLayout*>(layout())->addLayout(body, 1);
    connect(&action.MainTable(), &TkvDataTable::Changed, this, [this] { UpdateActions(); });
}

QWidget* TfmBaseInfoClass::Control(const QString& name) const { return findChild<QWidget*>(name); }

void TfmBaseInfoClass::InitToolBar() {
    AddActionButtons({aiNew, actNewChild, aiModify, aiDelete, aiRefresh, aiSave, aiCancel});
    AddActionButtons({actExit}, true);
}

void TfmBaseInfoClass::InitOnShow() {
    Run([this] {
        action_.OpenDataSet();
        // No row is asked for, so the focus falls on the first top-level node.
        Rebuild(-1);
    });
    TkvActionForm::InitOnShow();
}

// Searches the visible rows one by one and returns a position, not an id. The position holds only
// until rows are added, removed or reordered, so callers look it up again when they need it.
int TfmBaseInfoClass::RowOf(std::int64_t id) const {
    const auto& ds = action_.MainTable().Data();
    const int f = ds.fieldIndex("ID_");
    if (f < 0) return -1;
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        const auto& v = ds.visibleRow(r).values[static_cast<std::size_t>(f)];
        if (!v.isNull() && v.asInt64() == id) return static_cast<int>(r);
    }
    return -1;
}

// Answers -1 both for a top-level row and for an id that is not in the table; a caller that must
// tell them apart asks RowOf first.
std::int64_t TfmBaseInfoClass::ParentOf(std::int64_t id) const {
    const auto& ds = action_.MainTable().Data();
    const int row = RowOf(id), f = ds.fieldIndex(kParent);
    if (row < 0 || f < 0) return -1;
    const auto& v = ds.visibleRow(static_cast<std::size_t>(row)).values[static_cast<std::size_t>(f)];
    return v.isNull() ? -1 : v.asInt64();
}

bool TfmBaseInfoClass::IsValidParent(std::int64_t parent, std::int64_t own) const {
    // The callback gives the climb its two ways to end: nullopt for a missing row, -1 for a
    // top-level one. With row 2 under row 1, making 2 the parent of 1 is refused, since climbing
    // from 2 arrives at 1.
    return kv::baseforms::IsValidParent(parent, own, [this](std::int64_t id) -> std::optional<std::int64_t> {
        if (RowOf(id) < 0) return std::nullopt;
        return ParentOf(id);
    });
}

// The whole table is handed over, without leaving out the focused row or the rows below it; a
// choice that would close a loop is refused in CheckBeforeSave.
std::vector<TkvLookupItem> TfmBaseInfoClass::ParentCandidates() const { return LookupItemsOf(action_.MainTable().Data()); }

// Refills the tree from the table and focuses the row with id `focus`; when that is -1 or no
// longer there, the first top-level node takes its place.
void TfmBaseInfoClass::Rebuild(std::int64_t focus) {
    showing_ = true;
    const auto& ds = action_.MainTable().Data();
    const int name = ds.fieldIndex("NAME_");
    FillDatasetTree(ClassTree, ds, "ID_", kParent, [name](QTreeWidgetItem& item, const std::vector<zd::Value>& row) {
        item.setText(0, name < 0 ? QString() : ValueText(row[static_cast<std::size_t>(name)]));
    });
    ClassTree->expandAll();
    showing_ = false;
    if (!Locate(focus) && ClassTree->topLevelItemCount() > 0) Locate(ItemId(ClassTree->topLevelItem(0)));
    // Needed although Locate shows the row as well: in an empty tree no Locate succeeds, and the
    // panel would keep the values of a row that is gone.
    ShowCurrent();
    for (auto& [field, control] : controls_)
        if (auto* lookup = qobject_cast<TdgBaseInfoEdit*>(control)) lookup->Reload();
    UpdateActions();
}

// Moves the table's cursor and the tree's focus together, which Write depends on. It expects the
// tree to have been filled from the present rows, since the node found is looked up again as a
// row.
bool TfmBaseInfoClass::Locate(std::int64_t id) {
    auto* item = id < 0 ? nullptr : FindItem(ClassTree, id);
    if (!item) return false;
    auto& ds = action_.MainTable().Data();
    // An open edit is posted to the table first, so that moving the cursor does not lose it.
    if (ds.mode() != zd::EditMode::Browse) ds.post();
    ds.moveTo(static_cast<std::size_t>(RowOf(id)));
    showing_ = true;
    ClassTree->setCurrentItem(item);
    ClassTree->scrollToItem(item);
    showing_ = false;
    ShowCurrent();
    return true;
}

std::int64_t TfmBaseInfoClass::CurrentId() const {
    return ItemId(ClassTree->currentItem());
}

// Reads the row under the table's cursor, not the tree's focused item, so the cursor must be
// placed before the call. It leaves showing_ false, so a caller cannot keep the flag set across
// it.
void TfmBaseInfoClass::ShowCurrent() {
    auto& ds = action_.MainTable().Data();
    showing_ = true;
    for (auto& [field, control] : controls_) {
        const int f = ds.fieldIndex(field.toStdString());
        // An empty table in browse mode has no row to read; a field the table lacks is shown as
        // empty too.
        const bool none = f < 0 || (ds.empty() && ds.mode() == zd::EditMode::Browse);
        zd::Value v = none ? zd::Value() : ds.value(static_cast<std::size_t>(f));
        if (field == QLatin1String(kParent) && !v.isNull() && v.asInt64() < 0) v = zd::Value();  // a top-level row shows no parent
        ShowFieldValue(control, v);
    }
    showing_ = false;
}

// Takes one value from the panel, or from a drag, into the current row and posts it at once. An
// exception on the way cancels the open edit and is shown as a message.
void TfmBaseInfoClass::Write(const QString& field, zd::Value v) {
    auto& ds = action_.MainTable().Data();
    if (ds.empty()) return;
    try {
        // no parent is -1, never NULL
        if (field.compare(QLatin1String(kParent), Qt::CaseInsensitive) == 0 && v.isNull()) v = zd::Value(std::int64_t{-1});
        if (ds.mode() == zd::EditMode::Browse) ds.edit();
        ds.setValue(field.toStdString(), v);
        const bool name = field.compare(QLatin1String("NAME_"), Qt::CaseInsensitive) == 0;
        // Tests for the control on the panel, so a screen that does not show PY_ never has the
        // code filled in.
        if (name && controls_.count(QStringLiteral("PY_"))) {
            // the pinyin code follows a name that is not blank
            const QString text = ValueText(v).trimmed();
            if (!text.isEmpty()) {
                const QString code = GetPYCode(text);
                ds.setValue("PY_", zd::Value(code.toStdString()));
                // PY_ is already set in the row being edited; the flag keeps its control from
                // calling Write again before this edit is posted.
                showing_ = true;
                ShowFieldValue(controls_[QStringLiteral("PY_")], zd::Value(code.toStdString()));
                showing_ = false;
            }
        }
        ds.post();
        if (name && ClassTree->currentItem()) ClassTree->currentItem()->setText(0, ValueText(v));
        // A new parent puts the node, with all below it, in another place, so the tree is refilled
        // and the same row focused again.
        if (field.compare(QLatin1String(kParent), Qt::CaseInsensitive) == 0) Rebuild(ds.value("ID_").asInt64());
    } catch (const std::exception& e) {
        if (ds.mode() != zd::EditMode::Browse) ds.cancel();
        ShowError(GetErrorMessage(e));
    }
    UpdateActions();
}

bool TfmBaseInfoClass::NewRow(std::int64_t parent) {
    return Run([&] {
        auto& ds = action_.MainTable().Data();
        if (!action_.MainTable().Active()) return;
        if (ds.mode() != zd::EditMode::Browse) ds.post();
        // Fetched before the append, so that a failure here leaves no half-filled row in the
        // table.
        const std::int64_t id = Framework().GetId();
        ds.append();
        try {
            ds.setValue("ID_", zd::Value(id));
            const zd::Value stamp = NowStamp();
            // The stamps are written where the table has these fields; both get the same value, so
            // a new row's two stamps agree.
            if (ds.fieldIndex("CD_") >= 0) ds.setValue("CD_", stamp);
            if (ds.fieldIndex("MD_") >= 0) ds.setValue("MD_", stamp);
            ds.setValue(kParent, zd::Value(parent));
            if (screen_.classType) ds.setValue("CLASSTYPE", zd::Value(std::string(screen_.classType)));
            if (screen_.ownShop) ds.setValue("SHOP_ID", zd::Value(ClientConfig().ShopId));
            ds.post();
        } catch (...) {
            // Takes the unfinished row back out, then lets the error go on to Run.
            ds.cancel();
            throw;
        }
        Rebuild(id);
        if (auto* name = Control(QStringLiteral("edFullName"))) name->setFocus();
    });
}

bool TfmBaseInfoClass::NewSibling() {
    const std::int64_t current = CurrentId();
    // With the focus on a row whose parent is 5, the new row gets parent 5; on a top-level row, or
    // without a focus, it gets -1 and becomes top-level.
    return NewRow(current >= 0 ? ParentOf(current) : -1);
}

bool TfmBaseInfoClass::NewChild() {
    const std::int64_t current = CurrentId();
    if (current < 0) return false;
    return NewRow(current);
}

void TfmBaseInfoClass::ModifyExecute() {
    // No edit mode is entered here: Write opens the edit when a control reports its first change.
    if (auto* name = Control(QStringLiteral("edFullName"))) name->setFocus();
}

bool TfmBaseInfoClass::DeleteExecute() {
    auto* item = ClassTree->currentItem();
    if (!item) return false;
    if (item->childCount() > 0) {
        ShowTip(QString::fromUtf8(screen_.childrenRefused));
        return false;
    }
    // the node to focus afterwards: the previous sibling, else the next one, else the parent
    QTreeWidgetItem* parent = item->parent();
    const int index = parent ? parent->indexOfChild(item) : ClassTree->indexOfTopLevelItem(item);
    const auto sibling = [&](int i) -> QTreeWidgetItem* {
        const int count = parent ? parent->childCount() : ClassTree->topLevelItemCount();
        if (i < 0 || i >= count) return nullptr;
        return parent ? parent->child(i) : ClassTree->topLevelItem(i);
    };
    QTreeWidgetItem* next = sibling(index - 1);
    if (!next) next = sibling(index + 1);
    if (!next) next = parent;
    // The id is kept instead of the item, because Rebuild refills the tree. Among siblings 4, 7
    // and 9, deleting 7 focuses 4, and deleting 4 focuses 7.
    const std::int64_t focus = next ? ItemId(next) : -1;
    const std::int64_t id = CurrentId();
    bool deleted = false;
    Run([&] {
        auto& ds = action_.MainTable().Data();
        ds.moveTo(static_cast<std::size_t>(RowOf(id)));
        // Stays false when the action declines or throws, and the tree is then left as it was.
        deleted = action_.DeleteCurrent();
    });
    if (!deleted) return false;
    Rebuild(focus > 0 ? focus : -1);
    if (focus <= 0) {
        showing_ = true;
        ClassTree->setCurrentItem(nullptr);
        showing_ = false;
    }
    return true;
}

void TfmBaseInfoClass::RefreshExecute() {
    // Read before the refresh, while the tree still shows the old rows; if the row has since gone,
    // Rebuild falls back to the first node.
    const std::int64_t id = CurrentId();
    Run([&] {
        action_.Refresh();
        Rebuild(id);
    });
}

// Posts the open edit, then checks the focused row and the changed ones. The first failure focuses
// its row and control, shows the message and ends the check.
bool TfmBaseInfoClass::CheckBeforeSave() {
    auto& ds = action_.MainTable().Data();
    if (ds.mode() != zd::EditMode::Browse) ds.post();
    // every pending row, the focused one first
    std::vector<std::int64_t> rows;
    // Ids are collected rather than row positions, and each is looked up again before its check.
    // The focused row is included even if unchanged.
    const std::int64_t current = CurrentId();
    if (current >= 0) rows.push_back(current);
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        const auto state = ds.visibleRow(r).state;
        const auto id = ds.visibleRow(r).values[ds.requireField("ID_")].asInt64();
        if (state != zd::RowState::Unchanged && id != current) rows.push_back(id);
    }
    for (const auto id : rows) {
        const int row = RowOf(id);
        if (row < 0) continue;
        const auto& values = ds.visibleRow(static_cast<std::size_t>(row)).values;
        const auto blank = [&](const char* field) {
            const int f = ds.fieldIndex(field);
            // A required field that the table does not have counts as blank, so it refuses the
            // save as well.
            return f < 0 || ValueText(values[static_cast<std::size_t>(f)]).trimmed().isEmpty();
        };
        const auto refuse = [&](const QString& text, const char* control) {
            // The row is focused before the message, so the user sees which one is meant and the
            // control focused next belongs to it.
            Locate(id);
            ShowTip(text);
            if (auto* w = Control(QString::fromLatin1(control))) w->setFocus();
            return false;
        };
        for (const auto& req : screen_.panel.required)
            if (blank(req.field)) {
                const char* control = "";
                for (const auto& f : screen_.panel.fields)
                    if (QString::fromLatin1(f.field).compare(QLatin1String(req.field), Qt::CaseInsensitive) == 0) control = f.control;
                return refuse(QString::fromUtf8(req.message), control);
            }
        if (!IsValidParent(ParentOf(id), id)) {
            const char* control = "";
            for (const auto& f : screen_.panel.fields)
                if (QString::fromLatin1(f.field).compare(QLatin1String(kParent), Qt::CaseInsensitive) == 0) control = f.control;
            return refuse(QString::fromUtf8(screen_.parentRefused), control);
        }
    }
    return true;
}

bool TfmBaseInfoClass::SaveExecute() {
    const std::int64_t id = CurrentId();
    return Run([&] {
        // The user has already been told by CheckBeforeSave; the throw leaves the lambda before
        // anything is saved and makes the command fail.
        if (!CheckBeforeSave()) throw TkvSilentAbort();
        action_.Save();
        // the cached list of the kind, which other screens' pickers show
        Framework().GetLookupInterface().RefreshTable(screen_.list.config.BaseInfoType, zembra::remoting::DateTime());
        Rebuild(id);
    });
}

void TfmBaseInfoClass::CancelExecute() {
    const std::int64_t id = CurrentId();
    Run([&] {
        action_.CancelEditing();
        // A row that was new disappears with the cancel, so its id is looked for again before it
        // is used as the focus.
        Rebuild(RowOf(id) >= 0 ? id : -1);
    });
}

bool TfmBaseInfoClass::Pending() const { return action_.IsEditing() || HasOpenEditor(this); }

bool TfmBaseInfoClass::CanCloseForm() {
    // Text still in an open editor has to reach the table before the test for pending changes and
    // before a save.
    CommitOpenEditors(this);
    if (!Pending()) return true;
    switch (AskYesNoCancel(QString::fromUtf8(screen_.exitQuestion))) {
    // The answer is the result of the save, so a refused or failed save keeps the form open.
    case TkvAnswer::Yes: return SaveExecute();
    case TkvAnswer::No: action_.CancelEditing(); return true;
    default: return false;
    }
}

// A parent of -1 makes the row top-level. Dropping a node where it already hangs returns false
// without a message. The move goes through Write, so it is a pending change like one typed in the
// panel.
bool TfmBaseInfoClass::MoveTo(std::int64_t parent) {
    const std::int64_t id = CurrentId();
    if (id < 0 || parent == ParentOf(id)) return false;
    if (!IsValidParent(parent, id)) {
        ShowTip(QString::fromUtf8(screen_.parentRefused));
        return false;
    }
    Write(QString::fromLatin1(kParent), zd::Value(parent));
    return true;
}

void TfmBaseInfoClass::UpdateActions() {
    TkvActionForm::UpdateActions();
    const bool pending = Pending();
    const bool rows = !action_.MainTable().Data().empty();
    aiNew->setEnabled(HasPermit(ptNew) && !pending);
    // Uses the state just given to aiNew, so that line has to come first.
    actNewChild->setEnabled(aiNew->isEnabled() && ClassTree->currentItem() && rows);
    aiModify->setEnabled(!pending && rows);
    aiDelete->setEnabled(HasPermit(ptDelete) && !pending && ClassTree->currentItem());
    aiRefresh->setEnabled(!pending);
    aiSave->setEnabled(pending && (HasPermit(ptNew) || HasPermit(ptModify)));
    aiCancel->setEnabled(pending);
    // the panel edits a row when there is one; the tree stays where it is until the changes are
    // saved or cancelled
    Panel->setEnabled(rows);
    ClassTree->setEnabled(!pending);
}

bool TfmBaseInfoClass::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ClassTree->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Qt's drag-enter and drag-move events both derive from QDropEvent, so one cast serves
            // the two.
            auto* e = static_cast<QDropEvent*>(event);
            // only a node of this tree may be dragged here
            if (e->source() == ClassTree) e->acceptProposedAction();
            else e->ignore();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(event);
            auto* target = ClassTree->itemAt(e->position().toPoint());
            if (e->source() == ClassTree) {
                // With a move action reported, Qt's view would remove the dragged item itself once
                // the drag ends; the ignore action leaves the tree to Rebuild.
                e->setDropAction(Qt::IgnoreAction);
                e->accept();
                // A drop on the blank area below the nodes has no target and gives -1, which makes
                // the node top-level.
                MoveTo(target ? ItemId(target) : -1);
            }
            return true;
        }
    }
    // Ctrl+B in the parent edit clears it
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_B &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::ControlModifier) {
        const auto it = controls_.find(QString::fromLatin1(kParent));
        auto* lookup = it == controls_.end() ? nullptr : qobject_cast<TdgBaseInfoEdit*>(it->second);
        if (lookup && (watched == lookup || watched == lookup->Editor())) {
            // The flag holds back the picker's own change signal, so the cleared parent is written
            // once, by the call below, where the null becomes -1.
            showing_ = true;
            lookup->SetValue(std::nullopt);
            showing_ = false;
            Write(QString::fromLatin1(kParent), zd::Value());
            return true;
        }
    }
    return TkvActionForm::eventFilter(watched, event);
}

} // namespace kv::baseforms
