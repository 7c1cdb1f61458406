/*
 * Builds a record dialog out of a declaration and ties it to an editor. The constructor makes the
 * pages, field controls and detail grids once; SetEditor then attaches the editor whose record
 * they show. Data goes from the editor's table into the controls through ShowRecord and comes back
 * through WriteField, and the showing_ flag keeps the first path from setting off the second.
 * Saving and the detail row commands commit open cell editors before they touch the data, and
 * UpdateActions then recomputes which commands are enabled. Leaving a record or the window passes
 * through CanCloseEditor, while closing_ marks a close that is already settled.
 */
#include "fuBaseInfoEdit.hpp"

#include "FieldControls.hpp"
#include "fuActionForm.hpp"

#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/EditStyles.hpp"
#include "kv/client/GridDisplay.hpp"

#include <QCloseEvent>
#include <QTableView>
#include <QRegularExpressionValidator>
#include <QPushButton>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QDateEdit>
#include <QComboBox>
#include <QCheckBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kv::baseforms {

using namespace kv::client;
namespace zd = zembra::data;


// The dialog keeps a reference to the declaration, and the grids keep pointers into it, so the
// declaration must outlive the dialog. No editor is attached yet; until SetEditor is called the
// record methods return early.
TfmBaseInfoEdit::TfmBaseInfoEdit(const TkvEditScreen& screen, QWidget* parent)
    : QDialog(parent ? parent : Framework().MainWidget()), screen_(screen), idle_(new QTimer(this)) {
    setObjectName(QStringLiteral("TfmBaseInfoEdit"));
    setWindowTitle(QString::fromUtf8(screen.caption));
    caption_ = windowTitle();
    // The object name is the key by which an action can be found from outside; adding the action
    // to the dialog itself makes it belong there whether or not the toolbar gets a button for it.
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

    // each command with its picture, the caption under it
    const std::pair<QAction*, QStyle::StandardPixmap> pictures[] = {
        {actPrev, QStyle::SP_ArrowBack},          {actNext, QStyle::SP_ArrowForward},
        {actNew, QStyle::SP_FileIcon},            {actSave, QStyle::SP_DialogSaveButton},
        {actSaveAndNew, QStyle::SP_DialogApplyButton}, {actCopyAndNew, QStyle::SP_FileDialogContentsView},
        {actSaveAndClose, QStyle::SP_DialogOkButton},  {actClose, QStyle::SP_DialogCloseButton},
        {actCancel, QStyle::SP_DialogResetButton}};
    for (const auto& [a, picture] : pictures) a->setIcon(style()->standardIcon(picture));
    toolBar = new QToolBar(QStringLiteral("基本信息编辑"), this);
    toolBar->setObjectName(QStringLiteral("bmBaseInfoEditBar1"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar->setIconSize(QSize(20, 20));
    toolBar->addAction(actPrev);
    toolBar->addAction(actNext);
    // Kept in a member so that SetEditor can hide the separator along with the two actions before
    // it.
    neighbours_ = toolBar->addSeparator();
    // actCancel is left out of the bar and exists only as an action of the dialog.
    for (auto* a : {actNew, actSave, actSaveAndNew, actCopyAndNew, actSaveAndClose, actClose}) toolBar->addAction(a);

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("pcBaseInfoEdit"));
    pages_->setFocusPolicy(Qt::NoFocus);
    // Asking for the main page before any field is read makes it the first tab, even when the
    // first declared field names another page.
    auto* first = Page(QString::fromUtf8(screen.page));
    first->setObjectName(QStringLiteral("tsBaseInfoEdit"));

    // one field a line in a form (screens add rows of their own to it), or several in a grid
    struct Group {
        QFormLayout* form = nullptr;
        std::unique_ptr<TkvFieldGrid> grid;
    };
    // The key holds both captions, so groups of the same name on two pages become two boxes. The
    // map is needed only while building; the layouts it points to belong to their holder widgets.
    std::map<std::pair<QString, QString>, Group> groups;  // by page and group
    for (const auto& f : screen.fields) {
        const QString pageName = f.page ? QString::fromUtf8(f.page) : QString::fromUtf8(screen.page);
        QWidget* page = Page(pageName);
        const QString group = QString::fromUtf8(f.group);
        auto& form = groups[{pageName, group}];
        if (!form.form && !form.grid) {
            // A field without a group name still gets a holder, just one without frame or title.
            QWidget* holder = group.isEmpty() ? new QWidget(page) : new QGroupBox(group, page);
            if (screen.fieldsPerRow > 1) form.grid = std::make_unique<TkvFieldGrid>(new QGridLayout(holder), screen.fieldsPerRow);
            else form.form = new QFormLayout(holder);
            page->layout()->addWidget(holder);
        }
        auto* label = new QLabel(QString::fromUtf8(f.caption));
        // This only marks the caption. What must be filled in is decided by the separate list that
        // CheckInput walks.
        if (f.required) label->setStyleSheet(QStringLiteral("font-weight: bold; color: maroon;"));
        QWidget* control = MakeControl(f);
        control->setObjectName(QString::fromLatin1(f.control));
        if (f.hint) control->setToolTip(QString::fromUtf8(f.hint));
        if (f.readOnly) control->setEnabled(false);
        label->setBuddy(control);
        if (form.grid) form.grid->Add(label, control, f.kind == TkvFieldKind::Memo);
        else form.form->addRow(label, control);
        // Keys are upper case because WriteField and CheckInput look fields up that way; a second
        // control declared for the same field would replace the first here.
        controls_[QString::fromLatin1(f.field).toUpper()] = control;
        captions_[control->objectName()] = label;
    }
    // A negative kind means the screen has no extension properties; extGroup_ then stays null,
    // which SetEditor checks before it sets the labels.
    if (screen.expPropertyKind >= 0) {
        QWidget* page = first;
        extGroup_ = new QGroupBox(QStringLiteral("扩展属性"), page);
        extGroup_->setObjectName(QStringLiteral("gbExtInfo"));
        TkvFieldGrid form(new QGridLayout(extGroup_), screen.fieldsPerRow > 1 ? 2 : 1);
        const QStringList defaults{QStringLiteral("扩展属性一"), QStringLiteral("扩展属性二"), QStringLiteral("扩展属性三"), QStringLiteral("扩展属性四")};
        for (int i = 0; i < 4; ++i) {
            expLabels_[i] = new QLabel(defaults[i]);
            expLabels_[i]->setObjectName(QStringLiteral("lbExp%1").arg(i + 1));
            auto* edit = new QLineEdit;
            edit->setObjectName(QStringLiteral("edExp%1").arg(i + 1));
            // The four edits map to consecutive fields: i = 0 gives edExp1 on P6, and i = 3 gives
            // edExp4 on P9.
            const QString field = QStringLiteral("P%1").arg(6 + i);
            // These edits bypass MakeControl, so they need their own showing_ test; without it,
            // loading a record would write each value straight back.
            connect(edit, &QLineEdit::textChanged, this, [this, field](const QString& text) {
                if (!showing_) WriteField(field, zd::Value(text.toStdString()));
            });
            form.Add(expLabels_[i], edit);
            controls_[field] = edit;
        }
        page->layout()->addWidget(extGroup_);
    }
    for (const auto& g : screen.grids) AddGrid(g);
    // The stretch pushes the fields to the top of the page. Pages with a detail grid go without it
    // so that the grid takes the spare height, which is why this runs after AddGrid has filled
    // gridPages_.
    for (int p = 0; p < pages_->count(); ++p)
        if (auto* box = qobject_cast<QVBoxLayout*>(pages_->widget(p)->layout()); box && !gridPages_.count(pages_->widget(p))) box->addStretch();

    dbsStatus = new QLabel(this);
    dbsStatus->setObjectName(QStringLiteral("dbsStatus"));
    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("bmBaseInfoEditBar2"));
    status->addWidget(dbsStatus, 1);
    status->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar);
    layout->addWidget(pages_, 1);
    layout->addWidget(status);
    // wide enough that every command of the bar shows (none pushed into the overflow menu)
    const int barWidth = toolBar->sizeHint().width() + 8;
    setMinimumWidth(barWidth);
    // The widest of the three wins: a bar of 700 with a declared width of 600 opens at 700. A
    // declared height of 0 or less falls back to the size hint.
    resize(std::max({420, barWidth, screen.width}), screen.height > 0 ? screen.height : sizeHint().height());

    // Wraps a command so that the enabled state is refreshed after it. The work is captured by
    // copy because the connection outlives the constructor. actSave is connected without it, as
    // Save reports its own errors and updates the actions itself.
    const auto guarded = [this](const std::function<void()>& work) {
        return [this, work] {
            RunCommand(work);
            UpdateActions();
        };
    };
    connect(actSave, &QAction::triggered, this, [this] { Save(); });
    connect(actSaveAndNew, &QAction::triggered, this, guarded([this] {
        // A refused save must stop here, otherwise the new record would take the place of input
        // that was not stored.
        if (!Save()) return;
        editor_->NewRecord();
        UpdateLockStatus();
    }));
    connect(actSaveAndClose, &QAction::triggered, this, [this] {
        if (!Save()) return;
        // Set before accept() so that a close event coming from it does not ask about changes
        // again.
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
        // Pending changes are saved first, and a failed save ends the command. The copy has to be
        // taken before NewRecord, while the source record is still the current one.
        if (editor_->Modified() && !Save()) return;
        editor_->CopyRecord();
        editor_->NewRecord();
        editor_->PasteRecord();
    }));
    connect(actNext, &QAction::triggered, this, guarded([this] {
        // Moving to a neighbour leaves the record just as closing does, so the same question is
        // asked and a refusal stays on the current record.
        if (!CanCloseEditor()) return;
        editor_->NextRecord();
        UpdateLockStatus();
    }));
    connect(actPrev, &QAction::triggered, this, guarded([this] {
        if (!CanCloseEditor()) return;
        editor_->PrevRecord();
        UpdateLockStatus();
    }));
    // Text typed into an open grid cell reaches no signal connected here, so the timer polls for
    // it and lets the save commands light up while the clerk is still typing.
    connect(idle_, &QTimer::timeout, this, &TfmBaseInfoEdit::UpdateActions);
    idle_->start(IdleUpdateInterval());
}

// The caption is the identity of a page: the same caption gives the same tab, a new one appends a
// tab. Every page gets a QVBoxLayout, and AddGrid and the constructor's stretch loop rely on that
// type.
QWidget* TfmBaseInfoEdit::Page(const QString& caption) {
    for (int p = 0; p < pages_->count(); ++p)
        if (pages_->tabText(p) == caption) return pages_->widget(p);
    auto* page = new QWidget;
    new QVBoxLayout(page);
    pages_->addTab(page, caption);
    return page;
}

QWidget* TfmBaseInfoEdit::MakeControl(const TkvEditField& f) {
    const QString field = QString::fromLatin1(f.field);
    // The field name is captured by copy since the callback lives as long as the control. Changes
    // made while a record is being loaded are dropped, because they are not the user's.
    return MakeFieldControl(f, [this, field](const zd::Value& v) {
        if (!showing_) WriteField(field, v);
    });
}

// Only the view is made here; its model stays null until BindGrids finds the detail table of the
// current record.
void TfmBaseInfoEdit::AddGrid(const TkvEditGrid& g) {
    QWidget* page = Page(QString::fromUtf8(g.page));
    gridPages_.insert(page);
    auto* view = new QTableView(page);
    view->setObjectName(QString::fromLatin1(g.name));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->verticalHeader()->setDefaultSectionSize(22);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setEditTriggers(g.editable ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
    page->layout()->addWidget(view);
    if (g.editable) {
        auto* buttons = new QHBoxLayout;
        auto* add = new QPushButton(QStringLiteral("增加"), page);
        add->setObjectName(QString::fromLatin1(g.name) + QStringLiteral("Add"));
        auto* remove = new QPushButton(QStringLiteral("删除"), page);
        remove->setObjectName(QString::fromLatin1(g.name) + QStringLiteral("Delete"));
        buttons->addStretch();
        buttons->addWidget(add);
        buttons->addWidget(remove);
        static_cast<QVBoxLayout*>(page->layout())->addLayout(buttons);
        const QString name = QString::fromLatin1(g.name);
        // The buttons hold the grid's name rather than its model, since BindGrids replaces the
        // model on every load.
        connect(add, &QPushButton::clicked, this, [this, name] { AddDetailRow(name); });
        connect(remove, &QPushButton::clicked, this, [this, name] { DeleteDetailRow(name); });
    }
    // Stores the address of the declaration's own entry, so the list of grids there must not be
    // changed while the dialog lives.
    grids_.push_back({&g, view, nullptr});
}

// Rebuilds each model from scratch. A grid without a detail table, or with no editor attached, is
// left empty and disabled.
void TfmBaseInfoEdit::BindGrids() {
    for (auto& g : grids_) {
        zd::Dataset* detail = editor_ ? editor_->DetailTable(QString::fromLatin1(g.decl->name)) : nullptr;
        // The view has to let go of the old model before that model is deleted.
        g.view->setModel(nullptr);
        delete g.model;
        g.model = nullptr;
        g.view->setEnabled(detail != nullptr);
        if (!detail) continue;
        g.model = new TkvGridModel(*detail, g.decl->columns, g.view);
        g.model->SetEditable(g.decl->editable);
        g.view->setModel(g.model);
        for (std::size_t c = 0; c < g.decl->columns.size(); ++c) {
            const auto& col = g.decl->columns[c];
            g.view->setColumnHidden(static_cast<int>(c), col.hidden);
            // A lookup column takes precedence over a style: the style is considered only when the
            // column is not a lookup with a table named.
            if (col.editor == TkvColumnEditor::Lookup && col.lookup) {
                g.model->SetLookupTable(static_cast<int>(c), Framework().GetLookupInterface().GetTableByLogicalName(QString::fromLatin1(col.lookup)));
                const QString logical = QString::fromLatin1(col.lookup);
                g.view->setItemDelegateForColumn(static_cast<int>(c), new TkvBaseInfoEditDelegate([logical] { return LookupItems(logical); }, g.view));
            } else if (col.style) {
                if (const auto* style = Framework().GetSystemInterface().GetBillRepositoryItem(QString::fromLatin1(col.style)))
                    g.view->setItemDelegateForColumn(static_cast<int>(c), style->CreateDelegate(g.view));
            }
        }
        // The connection goes away with its model, so binding again does not stack up several
        // updates for one change.
        connect(g.model, &QAbstractItemModel::dataChanged, this, [this] { UpdateActions(); });
    }
}

QTableView* TfmBaseInfoEdit::Grid(const QString& name) const {
    for (const auto& g : grids_)
        if (name.compare(QLatin1String(g.decl->name), Qt::CaseInsensitive) == 0) return g.view;
    return nullptr;
}

void TfmBaseInfoEdit::AddDetailRow(const QString& name) {
    if (!editor_) return;
    RunCommand([&] {
        // Commits first, so that a value still being typed ends up in the row it was typed into
        // and not in the appended one.
        CommitOpenEditors(this);
        editor_->AppendDetailRow(name);
        for (auto& g : grids_)
            if (name.compare(QLatin1String(g.decl->name), Qt::CaseInsensitive) == 0 && g.model) {
                // The model has to be reset before the index is made, as the view does not know
                // the new row until then.
                g.model->Reset();
                const int row = editor_->DetailTable(name)->recNo();
                g.view->setFocus();
                g.view->setCurrentIndex(g.model->index(row, 0));
            }
    });
    UpdateActions();
}

// Needs a current row; without one nothing happens. The view row is used directly as the dataset
// position, so the two must keep the same order.
void TfmBaseInfoEdit::DeleteDetailRow(const QString& name) {
    zd::Dataset* detail = editor_ ? editor_->DetailTable(name) : nullptr;
    QTableView* view = Grid(name);
    if (!detail || !view || !view->currentIndex().isValid()) return;
    RunCommand([&] {
        CommitOpenEditors(this);
        // A row still being edited is posted before the cursor moves off it to the row to be
        // deleted.
        if (detail->mode() != zd::EditMode::Browse) detail->post();
        detail->moveTo(static_cast<std::size_t>(view->currentIndex().row()));
        detail->remove();
        for (auto& g : grids_)
            if (g.view == view && g.model) g.model->Reset();
    });
    UpdateActions();
}

QWidget* TfmBaseInfoEdit::Control(const QString& name) const { return findChild<QWidget*>(name); }

QLabel* TfmBaseInfoEdit::Caption(const QString& control) const {
    auto it = captions_.find(control);
    return it == captions_.end() ? nullptr : it->second;
}

void TfmBaseInfoEdit::SetEditor(TkvBaseInfoEditor* editor) {
    editor_ = editor;
    // Previous and next make sense only for an editor opened from a list; a null editor hides them
    // too.
    const bool list = editor && editor->ListForm();
    actPrev->setVisible(list);
    actNext->setVisible(list);
    neighbours_->setVisible(list);
    if (extGroup_) {
        const QStringList names = ExpPropertyNames(screen_.expPropertyKind);
        // Reads the first four names, so the list for this kind must hold at least that many.
        for (int i = 0; i < 4; ++i) expLabels_[i]->setText(names[i]);
    }
}

void TfmBaseInfoEdit::RecordChanged() {
    ShowRecord();
    UpdateActions();
}

void TfmBaseInfoEdit::ShowRecord() {
    if (!editor_) return;
    auto& ds = editor_->Table();
    // Filling the controls fires their change signals; the flag makes the callbacks ignore them
    // until every field and grid is in place.
    showing_ = true;
    for (auto& [field, control] : controls_) {
        const int f = ds.fieldIndex(field.toStdString());
        // A field the table lacks shows as null, and so does any field of an empty table in Browse
        // mode. An empty table in another mode, such as Insert, still has a record in progress and
        // is read.
        const zd::Value v = f < 0 || (ds.empty() && ds.mode() == zd::EditMode::Browse) ? zd::Value() : ds.value(static_cast<std::size_t>(f));
        ShowFieldValue(control, v);
    }
    BindGrids();
    showing_ = false;
}

void TfmBaseInfoEdit::WriteField(const QString& field, const zd::Value& v) {
    if (!editor_) return;
    RunCommand([&] {
        editor_->SetFieldValue(field, v);
        // the pinyin code follows the name
        if (field.compare(QLatin1String("NAME_"), Qt::CaseInsensitive) == 0 && controls_.count(QStringLiteral("PY_"))) {
            const QString name = ValueText(v).trimmed();
            const QString code = name.isEmpty() ? QString() : GetPYCode(name);
            editor_->SetFieldValue(QStringLiteral("PY_"), zd::Value(code.toStdString()));
            // The code was already written to the record on the line above, so the control is
            // updated with the flag up to avoid a second write through its callback.
            showing_ = true;
            if (auto* py = qobject_cast<QLineEdit*>(controls_[QStringLiteral("PY_")])) py->setText(code);
            showing_ = false;
        }
    });
    UpdateActions();
}

// Goes through the required fields in declared order and stops at the first empty one, showing its
// message and moving the focus there, so that order decides which message comes first.
bool TfmBaseInfoEdit::CheckInput() {
    if (!editor_) return false;
    auto& ds = editor_->Table();
    for (const auto& req : screen_.required) {
        bool empty = IsEmptyField(ds, req);
        auto it = controls_.find(QString::fromLatin1(req.field).toUpper());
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

// Returns true only when the editor stored the record. Callers use the result to decide whether to
// go on to a new record or close the window.
bool TfmBaseInfoEdit::Save() {
    try {
        CommitOpenEditors(this);  // a value still in a cell editor belongs to the save
        editor_->Save();
        UpdateLockStatus();
        UpdateActions();
        return true;
    } catch (const TkvSilentAbort&) {
        // A silent abort fails the save without any message from here.
        return false;
    } catch (const std::exception& e) {
        const QString text = GetErrorMessage(e);
        // An error text naming GOODSPRICES is replaced by advice to reopen the window; other
        // errors are shown as they are.
        ShowError(text.contains(QLatin1String("GOODSPRICES"))
                      ? QStringLiteral("保存失败，可能有其它客户端正在编辑同一商品的物价信息，请关闭此窗口再重新编辑！")
                      : text);
        return false;
    }
}

bool TfmBaseInfoEdit::CanCloseEditor() {
    // Must come before Modified() is asked, so that a value still in a cell editor counts as a
    // change.
    if (editor_) CommitOpenEditors(this);
    if (!editor_ || !editor_->Modified()) return true;
    switch (AskYesNoCancel(QStringLiteral("基本信息数据已经被修改，要保存吗？"), QStringLiteral("提示"))) {
    case TkvAnswer::Yes: return Save();  // a refused save keeps the window
    case TkvAnswer::No:
        editor_->Cancel();
        return true;
    default: return false;
    }
}

void TfmBaseInfoEdit::UpdateLockStatus() {
    if (!editor_) return;
    // Built from the saved caption each time, so the locked suffix neither piles up nor stays
    // after the lock is gone.
    setWindowTitle(editor_->LockedByOther() ? caption_ + QStringLiteral("(已被其他用户锁定)") : caption_);
    dbsStatus->setText(editor_->LockedByOther() ? QStringLiteral("用户<%1>正在编辑此基本信息！").arg(editor_->LockedBy()) : QString());
    UpdateActions();
}

// With both permits and no foreign lock, an untouched record enables new and disables the saves
// and undo; the first edit turns that around.
void TfmBaseInfoEdit::UpdateActions() {
    if (!editor_) return;
    // a cell editor still open is a change too
    const bool modified = editor_->Modified() || HasOpenEditor(this);
    const bool free = !editor_->LockedByOther();
    const bool rights = editor_->HasPermit(ptNew) && editor_->HasPermit(ptModify);
    actSave->setEnabled(modified && free && rights);
    actSaveAndClose->setEnabled(modified && free && rights);
    actCancel->setEnabled(modified && free && rights);
    actSaveAndNew->setEnabled(modified && free && (editor_->IsNew() || editor_->HasPermit(ptNew)));
    actNew->setEnabled(!modified && editor_->HasPermit(ptNew));
    const auto& ds = editor_->Table();
    // Copying needs something to copy: an existing row, or a record being inserted while the table
    // is still empty.
    actCopyAndNew->setEnabled((!ds.empty() || ds.mode() == zd::EditMode::Insert) && editor_->HasPermit(ptNew));
}

void TfmBaseInfoEdit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    UpdateLockStatus();
}

void TfmBaseInfoEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    // Goes through the close command, so Esc asks about unsaved changes too.
    case Qt::Key_Escape: actClose->trigger(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // While a lookup is being typed in, the focus is on its inner edit, so the lookup is the
        // parent of the focus widget. Its text is validated before the focus moves on.
        if (auto* lookup = qobject_cast<TdgBaseInfoEdit*>(focusWidget() ? focusWidget()->parentWidget() : nullptr)) lookup->ValidateText();
        // Enter steps to the next control as Tab does. Returning here keeps the key from QDialog,
        // which would press a default button.
        focusNextChild();
        return;
    }
    default: QDialog::keyPressEvent(event);
    }
}

void TfmBaseInfoEdit::closeEvent(QCloseEvent* event) {
    // The commands that close the window have already settled the changes and set closing_; only
    // other ways of closing get the question here.
    if (!closing_ && !CanCloseEditor()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace kv::baseforms
