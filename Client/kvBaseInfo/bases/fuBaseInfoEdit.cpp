/*
 * Builds a dialog that edits one base info record from a declarative screen description and links
 * its controls to an editor object. A control's change signal runs through WriteField into the
 * editor; in the other direction ShowRecord copies the editor's table into the controls, with
 * showing_ set so that the copying isn't taken for typing. SetEditor attaches the editor after
 * construction, and the display methods do nothing while there is none. Leaving the record, by
 * closing or by moving to a neighbour, passes through CanCloseEditor, which may save, discard or
 * refuse. UpdateActions recomputes the buttons from the editor's state after actions and on a
 * timer.
 */
#include "fuBaseInfoEdit.hpp"

#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"

#include <QCloseEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kv::baseforms {

using namespace kv::client;
namespace zd = zembra::data;

// An unknown table, or one without an Id_ column, gives an empty list rather than an error. The
// other three columns are optional.
std::vector<TkvLookupItem> LookupItems(const QString& logicalName) {
    std::vector<TkvLookupItem> items;
    auto* table = Framework().GetLookupInterface().GetTableByLogicalName(logicalName);
    if (!table) return items;
    const auto& ds = table->Data();
    const int id = ds.fieldIndex("Id_"), code = ds.fieldIndex("Code_"), name = ds.fieldIndex("Name_"), py = ds.fieldIndex("PY_");
    if (id < 0) return items;
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        const auto& row = ds.visibleRow(r).values;
        // A column the table lacks has a negative index and reads as an empty text; without the
        // test the cast would turn it into a huge index.
        const auto text = [&](int f) { return f < 0 ? QString() : ValueText(row[static_cast<std::size_t>(f)]); };
        // The id is read without a null test, so the table's rows are expected to have one.
        items.push_back({row[static_cast<std::size_t>(id)].asInt64(), text(code), text(name), text(py)});
    }
    return items;
}

// Builds the widgets and connections from the screen description; no record is read here. Without
// a parent the dialog hangs on the framework's main widget.
TfmBaseInfoEdit::TfmBaseInfoEdit(const TkvEditScreen& screen, QWidget* parent)
    : QDialog(parent ? parent : Framework().MainWidget()), screen_(screen), idle_(new QTimer(this)) {
    setObjectName(QStringLiteral("TfmBaseInfoEdit"));
    setWindowTitle(QString::fromUtf8(screen.caption));
    // The plain title is kept apart so that UpdateLockStatus can add the lock note and take it off
    // again without the notes piling up.
    caption_ = windowTitle();
    // The dialog owns each action and also lists it itself, so an action can exist without a
    // toolbar button, as actCancel does.
    const auto action = [this](const char* name, const char* caption) {
        auto* a = new QAction(QString::fromUtf8(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        addAction(a);
        return a;
    };
    actPrev = action("actPrev", "上一条");
    actNext = action("actNext", "下一条");
    actSave = action("actSave", "保存");
    actSaveAndNew = action("actSaveAndNew", "保存并新增");
    actSaveAndClose = action("actSaveAndClose", "保存并关闭");
    actCancel = action("actCancel", "撤销修改");
    actClose = action("actClose", "关闭");
    actNew = action("actNew", "新增");
    actCopyAndNew = action("actCopyAndNew", "复制并新增");

    toolBar = new QToolBar(QStringLiteral("基本信息编辑"), this);
    toolBar->setObjectName(QStringLiteral("bmBaseInfoEditBar1"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolBar->addAction(actPrev);
    toolBar->addAction(actNext);
    // The separator's action is kept because SetEditor hides it together with the two neighbour
    // actions.
    neighbours_ = toolBar->addSeparator();
    for (auto* a : {actNew, actSave, actSaveAndNew, actCopyAndNew, actSaveAndClose, actClose}) toolBar->addAction(a);

    auto* pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pcBaseInfoEdit"));
    pages->setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsBaseInfoEdit"));
    auto* pageLayout = new QVBoxLayout(page);
    pages->addTab(page, QString::fromUtf8(screen.page));

    // Maps a group caption to its form. The first field naming a group creates the box, so boxes
    // stand in the order of first mention, and a later field with the same caption joins the
    // existing box even if other groups came between.
    std::map<QString, QFormLayout*> groups;
    for (const auto& f : screen.fields) {
        const QString group = QString::fromUtf8(f.group);
        auto& form = groups[group];
        if (!form) {
            auto* box = new QGroupBox(group, page);
            form = new QFormLayout(box);
            pageLayout->addWidget(box);
        }
        auto* label = new QLabel(QString::fromUtf8(f.caption));
        if (f.required) label->setStyleSheet(QStringLiteral("font-weight: bold; color: maroon;"));
        QWidget* control = nullptr;
        const QString field = QString::fromLatin1(f.field);
        switch (f.kind) {
        case TkvFieldKind::Text: {
            auto* edit = new QLineEdit;
            // setText from the program fires textChanged as well. The showing_ test keeps
            // ShowRecord's own filling from being written back as an edit; the other controls
            // follow the same rule.
            connect(edit, &QLineEdit::textChanged, this, [this, field](const QString& text) {
                if (!showing_) WriteField(field, zd::Value(text.toStdString()));
            });
            control = edit;
            break;
        }
        case TkvFieldKind::Lookup: {
            auto* edit = new TdgBaseInfoEdit;
            const QString logical = QString::fromLatin1(f.lookup);
            // The source is a function, so the lookup table is read when the control asks for its
            // items and not while the dialog is built.
            edit->SetSource([logical] { return LookupItems(logical); });
            connect(edit, &TdgBaseInfoEdit::ValueChanged, this, [this, field, edit] {
                // A lookup without a value writes a null, not a zero id.
                if (!showing_) WriteField(field, edit->Value() ? zd::Value(*edit->Value()) : zd::Value());
            });
            control = edit;
            break;
        }
        case TkvFieldKind::Memo: {
            auto* edit = new QPlainTextEdit;
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            edit->setMaximumHeight(60);
            connect(edit, &QPlainTextEdit::textChanged, this, [this, field, edit] {
                if (!showing_) WriteField(field, zd::Value(edit->toPlainText().toStdString()));
            });
            control = edit;
            break;
        }
        }
        // From here on the control is used without a null test, so a field kind that a screen uses
        // needs a case in the switch above.
        control->setObjectName(QString::fromLatin1(f.control));
        label->setBuddy(control);
        form->addRow(label, control);
        // Controls are keyed by the field name in upper case, so CheckInput and WriteField find
        // them however the screen spells the name. Captions are keyed by the control's object name
        // instead.
        controls_[field.toUpper()] = control;
        captions_[control->objectName()] = label;
    }
    // A negative kind means that the record has no extension properties; extGroup_ is then not
    // created here, and SetEditor tests it before touching the labels.
    if (screen.expPropertyKind >= 0) {
        extGroup_ = new QGroupBox(QStringLiteral("扩展属性"), page);
        extGroup_->setObjectName(QStringLiteral("gbExtInfo"));
        auto* form = new QFormLayout(extGroup_);
        const QStringList defaults{QStringLiteral("扩展属性一"), QStringLiteral("扩展属性二"), QStringLiteral("扩展属性三"), QStringLiteral("扩展属性四")};
        for (int i = 0; i < 4; ++i) {
            expLabels_[i] = new QLabel(defaults[i]);
            expLabels_[i]->setObjectName(QStringLiteral("lbExp%1").arg(i + 1));
            auto* edit = new QLineEdit;
            edit->setObjectName(QStringLiteral("edExp%1").arg(i + 1));
            // The four edits map to consecutive fields: i = 0 is edExp1 on P6, and i = 3 is edExp4
            // on P9. The names are already in upper case, as the keys of controls_ need.
            const QString field = QStringLiteral("P%1").arg(6 + i);
            connect(edit, &QLineEdit::textChanged, this, [this, field](const QString& text) {
                if (!showing_) WriteField(field, zd::Value(text.toStdString()));
            });
            form->addRow(expLabels_[i], edit);
            controls_[field] = edit;
        }
        pageLayout->addWidget(extGroup_);
    }
    pageLayout->addStretch();

    dbsStatus = new QLabel(this);
    dbsStatus->setObjectName(QStringLiteral("dbsStatus"));
    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("bmBaseInfoEditBar2"));
    status->addWidget(dbsStatus, 1);
    status->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar);
    layout->addWidget(pages, 1);
    layout->addWidget(status);
    if (screen.height > 0) resize(420, screen.height);

    // Wraps a handler so that no standard exception leaves the slot: a silent abort ends the
    // action without a message, other errors are shown. The buttons are refreshed in either case.
    // Save does its own catching, so the handlers that just call it go without the wrapper.
    const auto guarded = [this](const std::function<void()>& work) {
        return [this, work] {
            try {
                work();
            } catch (const TkvSilentAbort&) {
            } catch (const std::exception& e) {
                ShowError(GetErrorMessage(e));
            }
            UpdateActions();
        };
    };
    connect(actSave, &QAction::triggered, this, [this] { Save(); });
    connect(actSaveAndNew, &QAction::triggered, this, guarded([this] {
        // A failed save stops here, so the clerk's input isn't replaced by a blank record.
        if (!Save()) return;
        editor_->NewRecord();
        UpdateLockStatus();
    }));
    connect(actSaveAndClose, &QAction::triggered, this, [this] {
        if (!Save()) return;
        // closing_ tells closeEvent that the matter of unsaved changes is settled, so it doesn't
        // ask again. It must be set before accept().
        closing_ = true;
        accept();
    });
    connect(actCancel, &QAction::triggered, this, guarded([this] { editor_->Cancel(); }));
    connect(actClose, &QAction::triggered, this, [this] {
        if (!CanCloseEditor()) return;
        closing_ = true;
        accept();
    });
    connect(actNew, &QAction::triggered, this, guarded([this] {
        editor_->NewRecord();
        UpdateLockStatus();
    }));
    connect(actCopyAndNew, &QAction::triggered, this, guarded([this] {
        // Changes are saved first, because NewRecord moves away from the current record. The copy
        // must be taken before NewRecord and pasted after it.
        if (editor_->Modified() && !Save()) return;
        editor_->CopyRecord();
        editor_->NewRecord();
        editor_->PasteRecord();
    }));
    connect(actNext, &QAction::triggered, this, guarded([this] {
        // Moving to a neighbour leaves the record just as closing does, so it asks the same
        // question; a refusal or a failed save stays on the current record. The lock note is then
        // refreshed for the record arrived at.
        if (!CanCloseEditor()) return;
        editor_->NextRecord();
        UpdateLockStatus();
    }));
    connect(actPrev, &QAction::triggered, this, guarded([this] {
        if (!CanCloseEditor()) return;
        editor_->PrevRecord();
        UpdateLockStatus();
    }));
    // Polls five times a second, so the buttons also follow changes in the editor that no handler
    // here reports.
    connect(idle_, &QTimer::timeout, this, &TfmBaseInfoEdit::UpdateActions);
    idle_->start(200);
}

QWidget* TfmBaseInfoEdit::Control(const QString& name) const { return findChild<QWidget*>(name); }

// Gives null for an unknown control name. The constructor registers the captions of the declared
// fields here, while the labels of edExp1 to edExp4 are kept in expLabels_.
QLabel* TfmBaseInfoEdit::Caption(const QString& control) const {
    auto it = captions_.find(control);
    return it == captions_.end() ? nullptr : it->second;
}

// Previous and next make sense only with a list behind the editor, so they are hidden without one.
// The configured extension names replace the default labels; four entries are read, so
// ExpPropertyNames has to deliver at least that many.
void TfmBaseInfoEdit::SetEditor(TkvBaseInfoEditor* editor) {
    editor_ = editor;
    const bool list = editor && editor->ListForm();
    actPrev->setVisible(list);
    actNext->setVisible(list);
    neighbours_->setVisible(list);
    if (extGroup_) {
        const QStringList names = ExpPropertyNames(screen_.expPropertyKind);
        for (int i = 0; i < 4; ++i) expLabels_[i]->setText(names[i]);
    }
}

void TfmBaseInfoEdit::RecordChanged() {
    ShowRecord();
    UpdateActions();
}

// Fills the controls from the current record. showing_ must stay set through the whole loop, since
// setting a control fires the same signals as typing.
void TfmBaseInfoEdit::ShowRecord() {
    if (!editor_) return;
    auto& ds = editor_->Table();
    showing_ = true;
    for (auto& [field, control] : controls_) {
        const int f = ds.fieldIndex(field.toStdString());
        // A column the table lacks, or an empty table in browse mode, shows as blank. An empty
        // table in insert mode is read normally: its first record is being entered and already has
        // values to show.
        const zd::Value v = f < 0 || (ds.empty() && ds.mode() == zd::EditMode::Browse) ? zd::Value() : ds.value(static_cast<std::size_t>(f));
        if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(ValueText(v));
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) memo->setPlainText(ValueText(v));
        else if (auto* lookup = qobject_cast<TdgBaseInfoEdit*>(control))
            lookup->SetValue(v.isNull() ? std::nullopt : std::optional<std::int64_t>(v.asInt64()));
    }
    showing_ = false;
}

// Takes one value from a control into the editor. It runs inside signal handlers, so errors are
// shown here and not passed on.
void TfmBaseInfoEdit::WriteField(const QString& field, const zd::Value& v) {
    if (!editor_) return;
    try {
        editor_->SetFieldValue(field, v);
        // the pinyin code follows the name
        if (field.compare(QLatin1String("NAME_"), Qt::CaseInsensitive) == 0 && controls_.count(QStringLiteral("PY_"))) {
            // Each change of the name recomputes the code and overwrites what stood in PY_, also a
            // code typed by hand. A name of blanks only clears the code. Screens without a PY_
            // control skip this.
            const QString name = ValueText(v).trimmed();
            const QString code = name.isEmpty() ? QString() : GetPYCode(name);
            editor_->SetFieldValue(QStringLiteral("PY_"), zd::Value(code.toStdString()));
            // The code is already in the record, so showing_ keeps the setText below from writing
            // it a second time.
            showing_ = true;
            if (auto* py = qobject_cast<QLineEdit*>(controls_[QStringLiteral("PY_")])) py->setText(code);
            showing_ = false;
        }
    } catch (const std::exception& e) {
        ShowError(GetErrorMessage(e));
    }
    UpdateActions();
}

// Checks the required fields in their declared order and stops at the first empty one, showing its
// message and moving the focus there if it has a control. Without an editor the check fails.
bool TfmBaseInfoEdit::CheckInput() {
    if (!editor_) return false;
    auto& ds = editor_->Table();
    for (const auto& req : screen_.required) {
        bool empty = IsEmptyField(ds, req);
        auto it = controls_.find(QString::fromLatin1(req.field).toUpper());
        // The record may still hold the old id when the clerk has erased the lookup's text, so a
        // blank text counts as empty too.
        if (!empty && it != controls_.end())
            if (auto* lookup = qobject_cast<TdgBaseInfoEdit*>(it->second)) empty = lookup->Editor()->text().trimmed().isEmpty();
        if (empty) {
            ShowTip(QString::fromUtf8(req.message));
            if (it != controls_.end()) it->second->setFocus();
            return false;
        }
    }
    return true;
}

// Returns true only when the editor's save came back without an exception; callers rely on this
// before they close the dialog or change the record. A silent abort returns false without a
// message of its own.
bool TfmBaseInfoEdit::Save() {
    try {
        editor_->Save();
        UpdateLockStatus();
        UpdateActions();
        return true;
    } catch (const TkvSilentAbort&) {
        return false;
    } catch (const std::exception& e) {
        const QString text = GetErrorMessage(e);
        // An error text naming GOODSPRICES is replaced by an explanation the clerk can act on:
        // another client may be editing the prices of the same goods, so close the window and edit
        // again.
        ShowError(text.contains(QLatin1String("GOODSPRICES"))
                      ? QStringLiteral("保存失败，可能有其它客户端正在编辑同一商品的物价信息，请关闭此窗口再重新编辑！")
                      : text);
        return false;
    }
}

// Decides whether the current record may be left. An unmodified record passes without a question;
// answering no discards the changes first, so the caller moves on with nothing pending. Another
// answer keeps the clerk where he is.
bool TfmBaseInfoEdit::CanCloseEditor() {
    if (!editor_ || !editor_->Modified()) return true;
    switch (AskYesNoCancel(QStringLiteral("基本信息数据已经被修改，要保存吗？"), QStringLiteral("提示"))) {
    case TkvAnswer::Yes: return Save();  // a refused save keeps the window
    case TkvAnswer::No:
        editor_->Cancel();
        return true;
    default: return false;
    }
}

// Title and status line are both set on each call, so the lock note also disappears once the lock
// is gone.
void TfmBaseInfoEdit::UpdateLockStatus() {
    if (!editor_) return;
    setWindowTitle(editor_->LockedByOther() ? caption_ + QStringLiteral("(已被其他用户锁定)") : caption_);
    dbsStatus->setText(editor_->LockedByOther() ? QStringLiteral("用户<%1>正在编辑此基本信息！").arg(editor_->LockedBy()) : QString());
    UpdateActions();
}

// Saving and undoing need a modified record that no one else has locked. For example, a modified
// record locked by another user has all three save buttons and the undo disabled.
void TfmBaseInfoEdit::UpdateActions() {
    if (!editor_) return;
    const bool modified = editor_->Modified();
    const bool free = !editor_->LockedByOther();
    // Both permits are needed for save, save and close, and undo, whether the record is new or
    // existing.
    const bool rights = editor_->HasPermit(ptNew) && editor_->HasPermit(ptModify);
    actSave->setEnabled(modified && free && rights);
    actSaveAndClose->setEnabled(modified && free && rights);
    actCancel->setEnabled(modified && free && rights);
    // For a new record this button doesn't ask for the permit to create; for an existing one it
    // does, since a new record follows.
    actSaveAndNew->setEnabled(modified && free && (editor_->IsNew() || editor_->HasPermit(ptNew)));
    // Disabled while there are changes, because this action starts a new record without asking
    // about them.
    actNew->setEnabled(!modified && editor_->HasPermit(ptNew));
    const auto& ds = editor_->Table();
    // There must be something to copy: a stored record, or one being inserted into a still empty
    // table.
    actCopyAndNew->setEnabled((!ds.empty() || ds.mode() == zd::EditMode::Insert) && editor_->HasPermit(ptNew));
}

void TfmBaseInfoEdit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    UpdateLockStatus();
}

// Escape goes through actClose, so unsaved changes are asked about, which QDialog's own reject
// would skip. Enter works like Tab and moves on to the next control.
void TfmBaseInfoEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape: actClose->trigger(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // In a lookup the focus sits on the inner editor, whose parent is the lookup itself. The
        // typed text is validated before the focus leaves; for other controls the cast gives null
        // and nothing is validated.
        if (auto* lookup = qobject_cast<TdgBaseInfoEdit*>(focusWidget() ? focusWidget()->parentWidget() : nullptr)) lookup->ValidateText();
        focusNextChild();
        return;
    }
    default: QDialog::keyPressEvent(event);
    }
}

// Covers closing by the window frame, which doesn't pass through actClose. With closing_ set the
// question has already been answered.
void TfmBaseInfoEdit::closeEvent(QCloseEvent* event) {
    if (!closing_ && !CanCloseEditor()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace kv::baseforms
