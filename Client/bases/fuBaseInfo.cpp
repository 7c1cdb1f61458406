/*
 * Drives a list screen for basic records: a class tree and a keyword page on the left, the record
 * grid on the right. A screen description fixes the columns, tool bar, delete rule, required
 * fields and reports, while the action object holds the class table, the main table and the
 * current query. Commands run their work inside Run, which shows errors and ends silent aborts
 * quietly. Loads change the main table, and its Changed signal resets the grid model and brings
 * the command states up to date. Grid rows are used directly as row numbers of the main dataset,
 * so the two must stay in step. The end of the code keeps the registry of declared screens.
 */
#include "fuBaseInfo.hpp"

#include "DatasetTree.hpp"

#include "kv/client/BaseInfoClass.hpp"
#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/EditStyles.hpp"
#include "kv/client/GridDisplay.hpp"

#include "kv/client/Printing.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "kvLibrary.hpp"

#include "zembra/report/defaults.hpp"
#include "zembra/report/report.hpp"

#include <QDragEnterEvent>

#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace kv::baseforms {

using namespace kv::client;
namespace zd = zembra::data;

// Builds the actions, the left pane, the grid and their connections, but loads nothing: lookups
// and records wait for InitOnShow. The tool bar is filled later by InitToolBar, through Build,
// when all the actions made here exist.
TfmBaseInfoForm::TfmBaseInfoForm(TkvBaseInfoAction& action, const TkvBaseInfoScreen& screen, QWidget* parent)
    : TkvActionForm(&action, QString::fromLatin1(screen.formClass), parent), action_(action), screen_(screen) {
    aiNew = NewAction(QStringLiteral("aiNew"), QStringLiteral("新建"), QKeySequence(Qt::CTRL | Qt::Key_N));
    aiModify = NewAction(QStringLiteral("aiModify"), QStringLiteral("修改"), QKeySequence(Qt::CTRL | Qt::Key_E));
    aiDelete = NewAction(QStringLiteral("aiDelete"), QStringLiteral("删除"), QKeySequence(Qt::CTRL | Qt::Key_D));
    aiRefresh = NewAction(QStringLiteral("aiRefresh"), QStringLiteral("刷新"), QKeySequence(Qt::CTRL | Qt::Key_R));
    aiSave = NewAction(QStringLiteral("aiSave"), QStringLiteral("保存"), QKeySequence(Qt::CTRL | Qt::Key_S));
    aiCancel = NewAction(QStringLiteral("aiCancel"), QStringLiteral("撤销"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    actQueryAny = NewAction(QStringLiteral("actQueryAny"), QStringLiteral("查询[&Q]"));
    // printing comes with the report layer; until then its commands stay hidden
    actPrintPreview = NewAction(QStringLiteral("actPrintPreview"), QStringLiteral("打印预览"));
    actPrint = NewAction(QStringLiteral("actPrint"), QStringLiteral("打印"));
    actStyles = NewAction(QStringLiteral("actStyles"), QStringLiteral("打印样式"));
    for (auto* a : {actPrintPreview, actPrint, actStyles}) a->setVisible(false);
    actAddType = NewAction(QStringLiteral("actAddType"), QStringLiteral("新建类别"));
    actAddChildType = NewAction(QStringLiteral("actAddChildType"), QStringLiteral("新建子类别"));
    actEditType = NewAction(QStringLiteral("actEditType"), QStringLiteral("编辑类别"));
    actDeleteType = NewAction(QStringLiteral("actDeleteType"), QStringLiteral("删除类别"));
    // reportActions keeps the order of screen.reports, because UpdateActions pairs the two lists
    // by index.
    for (const auto& report : screen.reports) {
        auto* a = NewAction(QString::fromLatin1(report.name), QString::fromUtf8(report.caption));
        // The handler holds a reference to the report entry inside the screen description, so the
        // description and its list of reports must outlive this form unchanged.
        connect(a, &QAction::triggered, this, [this, &report] { OpenReport(report); });
        reportActions.push_back(a);
    }
    // The text shows each action's shortcut, so this comes after the actions got their keys.
    for (auto* a : {aiNew, aiModify, aiDelete, aiRefresh, aiSave, aiCancel}) a->setToolTip(a->text() + "  快捷键 " + a->shortcut().toString());

    connect(aiNew, &QAction::triggered, this, [this] { NewExecute(); });
    connect(aiModify, &QAction::triggered, this, [this] { ModifyExecute(); });
    connect(aiDelete, &QAction::triggered, this, [this] { DeleteExecute(); });
    connect(aiRefresh, &QAction::triggered, this, [this] { RefreshExecute(); });
    connect(aiSave, &QAction::triggered, this, [this] { SaveExecute(); });
    connect(aiCancel, &QAction::triggered, this, [this] { CancelExecute(); });
    connect(actQueryAny, &QAction::triggered, this, [this] { QueryAnyExecute(); });
    connect(actPrint, &QAction::triggered, this, [this] { PrintList(TkvPrintCommand::Print); });
    connect(actPrintPreview, &QAction::triggered, this, [this] { PrintList(TkvPrintCommand::Preview); });
    connect(actStyles, &QAction::triggered, this, [this] { PrintList(TkvPrintCommand::Styles); });
    connect(actAddType, &QAction::triggered, this, [this] { AddTypeExecute(); });
    connect(actAddChildType, &QAction::triggered, this, [this] { AddChildTypeExecute(); });
    connect(actEditType, &QAction::triggered, this, [this] { EditTypeExecute(); });
    connect(actDeleteType, &QAction::triggered, this, [this] { DeleteTypeExecute(); });

    // left: the class tree and the search page
    pcIndexMode = new QTabWidget(this);
    pcIndexMode->setObjectName(QStringLiteral("pcIndexMode"));
    ClassTree = new QTreeWidget;
    ClassTree->setObjectName(QStringLiteral("ClassTree"));
    ClassTree->setHeaderHidden(true);
    ClassTree->setColumnCount(2);
    ClassTree->setColumnHidden(1, true);
    ClassTree->setAcceptDrops(true);
    // An item view receives mouse and drag events on its viewport, not on the view itself, so the
    // filter is installed there and eventFilter compares against the viewport.
    ClassTree->viewport()->installEventFilter(this);
    ClassTree->viewport()->setAcceptDrops(true);
    pcIndexMode->addTab(ClassTree, QStringLiteral("类别检索"));
    // the tree's pop-up menu: the class commands; a right click focuses the node under it first
    pmTree = new QMenu(this);
    pmTree->setObjectName(QStringLiteral("pmTree"));
    pmTree->addActions({actAddType, actAddChildType, actEditType, actDeleteType});
    ClassTree->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right click only makes the node current and does not load its records, since loading hangs
    // on itemClicked. The states are refreshed before the menu opens so that its entries fit the
    // node just chosen.
    connect(ClassTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (auto* item = ClassTree->itemAt(pos)) ClassTree->setCurrentItem(item);
        UpdateActions();
        pmTree->popup(ClassTree->viewport()->mapToGlobal(pos));
    });
    auto* search = new QWidget;
    auto* searchLayout = new QVBoxLayout(search);
    auto* lblQueryAny = new QLabel(QStringLiteral("请输入查询关键字："), search);
    lblQueryAny->setObjectName(QStringLiteral("lblQueryAny"));
    edQueryAny = new QLineEdit(search);
    edQueryAny->setObjectName(QStringLiteral("edQueryAny"));
    btnQueryAny = new QPushButton(QStringLiteral("查询[&Q]"), search);
    btnQueryAny->setObjectName(QStringLiteral("btnQueryAny"));
    auto* hint1 = new QLabel(QStringLiteral("<b>提示：不输入关键字</b>"), search);
    hint1->setObjectName(QStringLiteral("lblHint1"));
    auto* hint2 = new QLabel(QStringLiteral("可以查询所有信息"), search);
    hint2->setObjectName(QStringLiteral("lblHint2"));
    searchLayout->addWidget(lblQueryAny);
    searchLayout->addWidget(edQueryAny);
    searchLayout->addWidget(btnQueryAny);
    searchLayout->addWidget(hint1);
    searchLayout->addWidget(hint2);
    searchLayout->addStretch();
    pcIndexMode->addTab(search, QStringLiteral("名称检索"));
    // The button and the Enter key both trigger the action instead of calling the query method.
    // When SetUpRecordList swaps the action's handler, both follow without further change.
    connect(btnQueryAny, &QPushButton::clicked, actQueryAny, &QAction::trigger);
    connect(edQueryAny, &QLineEdit::returnPressed, actQueryAny, &QAction::trigger);
    // Loading follows a click and not a change of the current item. LoadFirstClass and
    // ReloadClasses set the current item themselves and load on their own, so listening to the
    // current item would load the class twice.
    connect(ClassTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (item) LoadClass(item->text(1).toLongLong());
    });

    // the records
    grid_ = new QTableView(this);
    grid_->setObjectName(QString::fromLatin1(screen.gridName));
    // The model works on the main table's own dataset, and model column c is screen.columns[c].
    // The hidden flags, delegates and lookup tables set elsewhere in this form rely on that
    // numbering.
    model_ = new TkvGridModel(action.MainTable().Data(), screen.columns, this);
    model_->SetEditable(screen.toolbar == TkvToolbarKind::GridEdit);
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(screen.toolbar == TkvToolbarKind::GridEdit ? QAbstractItemView::SingleSelection
                                                                      : QAbstractItemView::ExtendedSelection);
    grid_->setSortingEnabled(screen.toolbar != TkvToolbarKind::GridEdit);
    // Rows can be dragged only where there is a tree to drop them on; eventFilter turns such a
    // drop into a change of class.
    grid_->setDragEnabled(screen.config.HasTree());
    grid_->setEditTriggers(screen.toolbar == TkvToolbarKind::GridEdit
                               ? QAbstractItemView::AllEditTriggers
                               : QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->setDefaultSectionSize(22);
    grid_->horizontalHeader()->setStretchLastSection(true);
    FitColumnsToContent(grid_);
    grid_->installEventFilter(this);
    for (std::size_t c = 0; c < screen.columns.size(); ++c) grid_->setColumnHidden(static_cast<int>(c), screen.columns[c].hidden);
    // A double click opens the record for change, except in a grid edited in place, where it
    // belongs to the cell editor.
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.isValid() && screen_.toolbar != TkvToolbarKind::GridEdit) ModifyExecute();
    });
    lblCount_ = new QLabel(this);
    lblCount_->setObjectName(QStringLiteral("lblCount"));
    // The model is reset first because UpdateActions decides by the model's row count.
    connect(&action.MainTable(), &TkvDataTable::Changed, this, [this] {
        model_->Reset();
        UpdateActions();
    });
    // the count under the list
    const auto count = [this] { lblCount_->setText(QString::fromUtf8(screen_.countText).arg(model_->rowCount())); };
    connect(model_, &QAbstractItemModel::modelReset, this, count);
    connect(model_, &QAbstractItemModel::rowsInserted, this, count);
    // Called once by hand so that the label has its text before the first load signals anything.
    count();
    // the table's current row follows the grid's
    connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        auto& ds = action_.MainTable().Data();
        // The dataset follows the grid only while browsing; during an edit its cursor stays on the
        // record being changed. The bound keeps a grid row that the dataset does not have away
        // from moveTo.
        if (current.isValid() && ds.mode() == zd::EditMode::Browse && static_cast<std::size_t>(current.row()) < ds.recordCount())
            ds.moveTo(static_cast<std::size_t>(current.row()));
    });
    // On screens that name a source field, changing that field rewrites PY_ with the code of the
    // trimmed text. A name of blanks only trims to nothing and sets PY_ to an empty string. Other
    // fields, and datasets without PY_, are left alone. The field name is captured by value, so
    // the handler does not lean on the description.
    if (screen.pinyinSource) {
        const QString source = QString::fromLatin1(screen.pinyinSource);
        model_->OnFieldChange = [source](zd::Dataset& ds, const QString& field) {
            if (field.compare(source, Qt::CaseInsensitive) != 0 || ds.fieldIndex("PY_") < 0) return;
            const QString name = ValueText(ds.value(source.toStdString())).trimmed();
            ds.setValue("PY_", zd::Value(name.isEmpty() ? std::string() : GetPYCode(name).toStdString()));
        };
    }

    auto* splitter = new QSplitter(this);
    // AdjustForSmallScreen finds the splitter by exactly this name, so both spellings must change
    // together.
    splitter->setObjectName(QStringLiteral("Spliter"));
    splitter->addWidget(pcIndexMode);
    auto* list = new QWidget(this);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    listLayout->addWidget(grid_, 1);
    listLayout->addWidget(lblCount_);
    splitter->addWidget(list);
    // Pane 1, the record list, takes the extra width when the window grows.
    splitter->setStretchFactor(1, 1);
    pcIndexMode->setMinimumWidth(180);
    // The form's layout must already exist here; this constructor adds to it and does not create
    // one.
    layout()->addWidget(splitter);
    // Without classes the whole left pane goes, the keyword page included. RefreshExecute,
    // UpdateActions and LoadFirstClass ask isVisibleTo to learn of this, which also answers
    // correctly before the form itself is on screen.
    if (!screen.config.HasTree()) {
        pcIndexMode->setVisible(false);
        for (auto* a : {actAddType, actAddChildType, actEditType, actDeleteType}) a->setVisible(false);
    }
}

// Save and cancel stand on the bar only where records are edited in the grid itself. The other
// screens get quick export in their place, provided there is a grid to export.
void TfmBaseInfoForm::InitToolBar() {
    if (screen_.toolbar == TkvToolbarKind::GridEdit) {
        AddActionButtons({aiNew, aiModify, aiDelete, aiRefresh, aiSave, aiCancel});
    } else {
        AddActionButtons({aiNew, aiModify, aiDelete, aiRefresh}, true);
        if (GetExportGrid()) AddActionButtons({actQuickExport}, true);
    }
    AddActionButtons({actGridColumnCustomize, actExit}, true);
}

// Gives styled columns their delegate and lookup columns their table. The two are independent: a
// column with a style still goes on to the lookup test, and a style name the repository does not
// know leaves the default delegate.
void TfmBaseInfoForm::InitLookups() {
    for (std::size_t c = 0; c < screen_.columns.size(); ++c) {
        const auto& col = screen_.columns[c];
        if (col.style)
            if (const auto* style = Framework().GetSystemInterface().GetBillRepositoryItem(QString::fromLatin1(col.style)))
                grid_->setItemDelegateForColumn(static_cast<int>(c), style->CreateDelegate(grid_));
        if (col.editor != TkvColumnEditor::Lookup || !col.lookup) continue;
        model_->SetLookupTable(static_cast<int>(c), Framework().GetLookupInterface().GetTableByLogicalName(QString::fromLatin1(col.lookup)));
    }
}

void TfmBaseInfoForm::InitOnShow() {
    TkvActionForm::InitOnShow();
    // One Run holds all the steps, so an error in one skips those after it. LoadClass is the
    // exception: it has a Run of its own, so a class that fails to load shows its error there and
    // the steps here go on.
    Run([this] {
        InitLookups();
        pcIndexMode->setCurrentIndex(0);
        LoadRecords();
        RefreshExpProperties();
    });
}

void TfmBaseInfoForm::LoadRecords() {
    if (screen_.config.HasTree()) {
        action_.OpenClassTable();
        RebuildTree();
        // Everything is folded first; LoadFirstClass then opens only the branch that leads to the
        // class it picks.
        ClassTree->collapseAll();
        ClassTree->setFocus();
        LoadFirstClass();
    } else {
        action_.OpenDataSet();
    }
}

void TfmBaseInfoForm::RebuildTree() {
    auto& ds = action_.ClassTable().Data();
    // The parent column goes by one of two names, and the dataset at hand decides which. A table
    // without NAME_ gives index -1 and the nodes then get an empty caption.
    const char* parentField = ds.fieldIndex("ParentId") >= 0 ? "ParentId" : "Parent_Id";
    const int name = ds.fieldIndex("NAME_");
    // the class id also stands in the item's hidden second column
    FillDatasetTree(ClassTree, ds, "Id_", parentField, [name](QTreeWidgetItem& item, const std::vector<zembra::data::Value>& row) {
        item.setText(0, name < 0 ? QString() : ValueText(row[static_cast<std::size_t>(name)]));
        item.setText(1, QString::number(ItemId(&item)));
    });
}

// Loads class after class until one brings records, so every empty class passed on the way costs a
// load. With A empty, its child A1 holding three records and then B, it loads A and A1, stops
// there and never asks for B.
void TfmBaseInfoForm::LoadFirstClass() {
    if (!pcIndexMode->isVisibleTo(this) || ClassTree->topLevelItemCount() == 0) return;
    // the first class, in the tree's order, that holds records; the top class when none does
    QTreeWidgetItem* shown = nullptr;
    for (QTreeWidgetItemIterator it(ClassTree); *it; ++it) {
        LoadClass((*it)->text(1).toLongLong());
        if (!action_.MainTable().Data().empty()) {
            shown = *it;
            break;
        }
    }
    // After a search without result the table holds the outcome of the last class tried, so the
    // top class is loaded again to make the grid match the node selected below.
    if (!shown) {
        shown = ClassTree->topLevelItem(0);
        LoadClass(shown->text(1).toLongLong());
    }
    // Only the ancestors are opened; the chosen class itself keeps its children folded.
    for (auto* p = shown->parent(); p; p = p->parent()) p->setExpanded(true);
    ClassTree->setCurrentItem(shown);
    ClassTree->scrollToItem(shown);
}

// Makes the class the current query and the class of new records, then loads it. Errors end in the
// Run here and the result is not passed on, so a caller that must stop on a failed load cannot use
// this method; DeleteTypeExecute repeats the steps for that reason.
void TfmBaseInfoForm::LoadClass(std::int64_t classId) {
    Run([&] {
        TkvWaitCursor wait;
        action_.QueryMode = TkvQueryMode::ByClass;
        action_.NewRecordClassId = classId;
        action_.LoadBaseInfoByClassId(classId);
    });
}

// The keyword is trimmed and put in upper case, so " ab1 " is searched as "AB1". It stays in
// QueryString, where a later refresh of the search page finds it.
void TfmBaseInfoForm::QueryAnyExecute() {
    Run([this] {
        action_.QueryMode = TkvQueryMode::QueryAny;
        action_.QueryString = edQueryAny->text().trimmed().toUpper();
        action_.QueryAny();
    });
}

// Puts the names of the four extension properties on columns P6 to P9: names[0] goes to P6 and
// names[3] to P9. A negative kind means the screen has none, and columns the grid lacks are
// skipped. The kind must supply a name for each of these columns present.
void TfmBaseInfoForm::RefreshExpProperties() {
    if (screen_.expPropertyKind < 0) return;
    const QStringList names = ExpPropertyNames(screen_.expPropertyKind);
    for (int i = 0; i < 4; ++i) {
        const int c = model_->ColumnOfField(QStringLiteral("P%1").arg(6 + i));
        if (c >= 0) model_->SetCaption(c, names[i]);
    }
}

// Derives each command's state from permits, shown rows and edit state. It also runs while the
// screen is idle, so it should stay cheap and must not load anything.
void TfmBaseInfoForm::UpdateActions() {
    TkvActionForm::UpdateActions();
    const bool rows = model_->rowCount() > 0;
    // A cell editor still open counts as editing even though its text has not reached the dataset
    // yet; otherwise save and cancel would stay off while the clerk types.
    const bool editing = action_.IsEditing() || HasOpenEditor(grid_);
    aiNew->setEnabled(HasPermit(ptNew));
    aiModify->setEnabled(HasPermit(ptModify) && rows);
    aiDelete->setEnabled(HasPermit(ptDelete) && rows);
    aiSave->setEnabled((HasPermit(ptModify) || HasPermit(ptNew)) && editing);
    aiCancel->setEnabled(editing);
    // writing classes needs the rights of the kind's class screen, as the server demands
    const int type = screen_.config.BaseInfoType;
    actAddType->setEnabled(MayChangeClasses(type, ptNew));
    // A child needs a class to stand under, so this one also wants the tree pane shown and the
    // class table open.
    actAddChildType->setEnabled(pcIndexMode->isVisibleTo(this) && action_.ClassTable().Active() && MayChangeClasses(type, ptNew));
    actEditType->setEnabled(MayChangeClasses(type, ptModify));
    actDeleteType->setEnabled(MayChangeClasses(type, ptDelete));
    if (actQuickExport->isVisible())
        actQuickExport->setEnabled(actQuickExport->isEnabled() && action_.MainTable().Active() && rows);
    // the grid is editable only with the rights to change it
    if (screen_.toolbar == TkvToolbarKind::GridEdit) model_->SetEditable(HasPermit(ptModify) || HasPermit(ptNew));
    // A report is offered only when its target screen is found in the action repository under that
    // name.
    for (std::size_t i = 0; i < reportActions.size(); ++i)
        reportActions[i]->setEnabled(rows && action_.MainTable().Active() &&
                                     ActionRepository().FindAction(QString::fromUtf8(screen_.reports[i].target)) != nullptr);
}

// Opens the report screen for the grid's current row, or for row 0 when no cell is current. A
// record whose id is null or not positive gives false. With id 12 and class 3, the target gets 12
// under the report's own parameter name and 3 as TreeId; TreeId is left out when the class field
// is absent or null.
bool TfmBaseInfoForm::OpenReport(const TkvListReport& report) {
    auto& ds = action_.MainTable().Data();
    if (!action_.MainTable().Active() || ds.empty()) return false;
    const QModelIndex current = grid_->currentIndex();
    const std::size_t row = current.isValid() ? static_cast<std::size_t>(current.row()) : 0;
    const auto& values = ds.visibleRow(row).values;
    const auto& id = values[ds.requireField("ID_")];
    if (id.isNull() || id.asInt64() <= 0) return false;
    TkvParams params;
    params.AddParam(QString::fromLatin1(report.idParam), QVariant(qint64(id.asInt64())));
    if (const int c = ds.fieldIndex(report.classField); c >= 0 && !values[static_cast<std::size_t>(c)].isNull())
        params.AddParam(QStringLiteral("TreeId"), QVariant(qint64(values[static_cast<std::size_t>(c)].asInt64())));
    return ActionController().ExecuteWithParams(QString::fromUtf8(report.target), params);
}

// False means the caller must stop, even when the clerk agreed and the class screen was opened:
// the classes have yet to be entered there.
bool HasClassesOrOfferScreen(const char* classLogicalName, const char* classScreen) {
    if (ServiceProxy().GetBaseInfoService().CheckHasClasses(classLogicalName)) return true;
    const QString caption = QString::fromUtf8(classScreen);
    if (Ask(QStringLiteral("请先建立 “%1” 信息, 是否添加“%1”信息？").arg(caption))) ActionController().ExecuteAction(caption);
    return false;
}

// Turns a constructed form into a record list: freely sized columns, visible print commands and
// the plain text query. It must come after the constructor, whose settings it replaces.
void TfmBaseInfoForm::SetUpRecordList() {
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    for (auto* a : {actPrint, actPrintPreview, actStyles}) a->setVisible(true);
    // Drops every receiver of the action's triggered signal. Were the constructor's connection to
    // QueryAnyExecute left in place, each search would run twice.
    disconnect(actQueryAny, &QAction::triggered, nullptr, nullptr);
    connect(actQueryAny, &QAction::triggered, this, [this] { QueryByText(); });
}

// Unlike QueryAnyExecute it keeps the keyword's case. With no result the focus returns to the
// keyword for another try; otherwise it goes to the first row, ready for the arrow keys or Enter.
void TfmBaseInfoForm::QueryByText() {
    Run([this] {
        TkvWaitCursor wait;
        action_.QueryMode = TkvQueryMode::QueryAny;
        action_.QueryString = edQueryAny->text().trimmed();
        action_.QueryAny();
        if (model_->rowCount() == 0) {
            edQueryAny->setFocus();
        } else {
            grid_->clearSelection();
            grid_->selectRow(0);
            grid_->setFocus();
        }
    });
}

// Fixes the left pane at 150 pixels and gives the list the rest: a splitter 1000 wide is divided
// into 150 and 850. The list's share is kept at 1 or more, for a splitter that is still narrower
// than the pane.
void TfmBaseInfoForm::AdjustForSmallScreen() {
    TkvActionForm::AdjustForSmallScreen();
    pcIndexMode->setMinimumWidth(150);
    pcIndexMode->setFixedWidth(150);
    // the splitter's pane shrinks with it (else an empty strip is left beside the tree)
    if (auto* splitter = findChild<QSplitter*>(QStringLiteral("Spliter")); splitter && splitter->count() == 2)
        splitter->setSizes({150, std::max(splitter->width() - 150, 1)});
}

// Does nothing when the field has no column or the dataset has no current record, so a required
// field that is not in the grid only gets its tip.
void TfmBaseInfoForm::FocusField(const QString& field) {
    const int c = model_->ColumnOfField(field);
    const int r = action_.MainTable().Data().recNo();
    if (c < 0 || r < 0) return;
    grid_->setFocus();
    grid_->setCurrentIndex(model_->index(r, c));
}

// Checks the current record against the required fields and stops at the first empty one, so their
// declared order is the order of the tips. An empty list passes.
bool TfmBaseInfoForm::CheckBeforeSave() {
    auto& ds = action_.MainTable().Data();
    // A pending edit is posted first, so that the checks read the record as it would be saved.
    if (ds.mode() != zd::EditMode::Browse) ds.post();
    if (ds.empty()) return true;
    for (const auto& req : screen_.required)
        if (IsEmptyField(ds, req)) {
            ShowTip(QString::fromUtf8(req.message));
            FocusField(QString::fromLatin1(req.field));
            return false;
        }
    return true;
}

void TfmBaseInfoForm::NewExecute() {
    Run([this] { action_.NewRecord(); });
}

// Reached from the command, a double click and Enter in the grid.
void TfmBaseInfoForm::ModifyExecute() {
    Run([this] {
        if (action_.MainTable().Data().empty()) {
            ShowTip(QStringLiteral("没有可以修改的信息！"));
            // The tip has already told the clerk why; the silent abort makes Run fail without a
            // second message.
            throw TkvSilentAbort();
        }
        const QModelIndex current = grid_->currentIndex();
        // The dataset is moved to the grid's row here as well, because the handler on the current
        // cell skips the move while a record is being edited.
        if (current.isValid()) action_.MainTable().Data().moveTo(static_cast<std::size_t>(current.row()));
        action_.EditRecord();
    });
}

// Goes from the refusals to the question, then the removal, then the reloads. The id is read after
// the dataset has moved to the grid's row, so the refusals and the removal concern the row the
// clerk sees.
void TfmBaseInfoForm::DeleteExecute() {
    Run([this] {
        auto& ds = action_.MainTable().Data();
        if (ds.empty()) return;
        const QModelIndex current = grid_->currentIndex();
        if (current.isValid()) ds.moveTo(static_cast<std::size_t>(current.row()));
        const TkvDeleteRule& rule = screen_.deleteRule;
        const std::int64_t id = ds.value("Id_").asInt64();
        // The refusals come before the question, so nobody confirms a deletion that is then turned
        // down. The first one that holds gives its text and ends the command.
        for (const auto& refusal : rule.refusals)
            if (refusal.holds(id)) {
                ShowTip(QString::fromUtf8(refusal.text));
                throw TkvSilentAbort();
            }
        const QString question = QString::fromUtf8(rule.question);
        if (rule.remove) {
            if (!Ask(question)) return;
            try {
                rule.remove(id);
            } catch (const std::exception&) {
                // A rule with its own refusal text shows that in place of the error; without one
                // the error travels on to Run, which shows it.
                if (!rule.refused) throw;
                ShowTip(QString::fromUtf8(rule.refused));
                throw TkvSilentAbort();
            }
        } else if (!action_.DeleteCurrent(question)) {
            return;
        }
        // A negative number means that no lookup table depends on these records.
        if (rule.lookupTable >= 0) Framework().GetLookupInterface().RefreshTable(rule.lookupTable, zembra::remoting::DateTime());
        // rule.remove works by id and past the dataset, so the deleted row would stay in the list
        // without a reload. After DeleteCurrent the rule itself says whether one is needed.
        if (rule.remove || rule.reload) action_.Refresh();
    });
}

void TfmBaseInfoForm::RefreshExecute() {
    Run([this] {
        // On the search page the last query is repeated. QueryString is not read again from the
        // box, so text typed since then but not searched has no effect. Edits in progress are
        // dropped first.
        if (pcIndexMode->isVisibleTo(this) && pcIndexMode->currentIndex() == 1) {
            action_.CancelEditing();
            action_.QueryAny();
        } else {
            action_.Refresh();
        }
    });
}

// The result lets a caller go on only after a real save: a failed check throws the silent abort,
// so it yields false just as a failed save does.
bool TfmBaseInfoForm::SaveExecute() {
    return Run([this] {
        if (!CheckBeforeSave()) throw TkvSilentAbort();
        action_.Save();
    });
}

void TfmBaseInfoForm::CancelExecute() {
    Run([this] { action_.CancelEditing(); });
}

// Gives -1 when no node is current; the class commands take any negative id as no class.
std::int64_t TfmBaseInfoForm::CurrentClassId() const {
    auto* item = ClassTree->currentItem();
    return item ? item->text(1).toLongLong() : -1;
}

// Reads the classes again, selects the given one and loads its records. An id that is not in the
// tree falls back to the first top class.
void TfmBaseInfoForm::ReloadClasses(std::int64_t classId) {
    // kvSystem's cached classes too, which the grid's class column and the record editor show
    if (const auto* kind = ClassKindOf(screen_.config.BaseInfoType))
        Framework().GetLookupInterface().RefreshTable(kind->ClassType, zembra::remoting::DateTime());
    action_.OpenClassTable();
    RebuildTree();
    QTreeWidgetItem* found = nullptr;
    for (QTreeWidgetItemIterator it(ClassTree); *it && !found; ++it)
        if ((*it)->text(1).toLongLong() == classId) found = *it;
    if (!found) found = ClassTree->topLevelItem(0);
    if (!found) {
        // With no class left there is nothing to load, so the list is emptied directly and Changed
        // is emitted by hand to make the grid, the count and the commands follow.
        action_.MainTable().Data().clear();
        emit action_.MainTable().Changed();
        return;
    }
    ClassTree->setCurrentItem(found);
    ClassTree->scrollToItem(found);
    LoadClass(found->text(1).toLongLong());
}

void TfmBaseInfoForm::AddTypeExecute() {
    Run([this] {
        std::int64_t id = -1;
        // The last argument is the parent class, and -1 stands for none; AddChildTypeExecute
        // passes the current class there.
        if (NewBaseInfoType(screen_.config.BaseInfoType, id, -1)) ReloadClasses(id);
    });
}

void TfmBaseInfoForm::AddChildTypeExecute() {
    Run([this] {
        const std::int64_t parent = CurrentClassId();
        if (!action_.ClassTable().Active() || action_.ClassTable().Data().empty() || parent < 0) return;
        std::int64_t id = -1;
        if (NewBaseInfoType(screen_.config.BaseInfoType, id, parent)) ReloadClasses(id);
    });
}

void TfmBaseInfoForm::EditTypeExecute() {
    Run([this] {
        const std::int64_t id = CurrentClassId();
        if (!action_.ClassTable().Active() || action_.ClassTable().Data().empty() || id < 0) return;
        if (EditBaseInfoType(screen_.config.BaseInfoType, id)) ReloadClasses(id);
    });
}

void TfmBaseInfoForm::DeleteTypeExecute() {
    const std::int64_t id = CurrentClassId();
    if (id < 0) return;
    Run([this, id] {
        // the records of the class decide: a class that still holds some stays
        {
            TkvWaitCursor wait;
            // The load stands directly in this Run and does not go through LoadClass. LoadClass
            // would catch a failure itself, and the emptiness check below would then judge
            // whatever the table held before.
            action_.QueryMode = TkvQueryMode::ByClass;
            action_.NewRecordClassId = id;
            action_.LoadBaseInfoByClassId(id);
        }
        if (!action_.MainTable().Data().empty()) {
            ShowTip(QStringLiteral("此类别下有基本信息，不能删除此类别！"));
            throw TkvSilentAbort();
        }
        if (!AskWithCancel(QStringLiteral("确认删除当前类别吗？"))) return;
        auto* item = ClassTree->currentItem();
        // The parent is read before the deletion, because ReloadClasses rebuilds the tree and the
        // item does not survive that. Deleting class 12 under class 5 shows class 5 next; deleting
        // a top class gives -1 and so the first class.
        const std::int64_t next = item && item->parent() ? item->parent()->text(1).toLongLong() : -1;
        if (DeleteBaseInfoType(screen_.config.BaseInfoType, id)) ReloadClasses(next);
    });
}

// Steps the grid one row down and returns that record's id, or -1 at the end. With three rows and
// no current cell the calls reach rows 0, 1 and 2 and then give -1. Selecting the row makes it
// current, which is what lets the next call go further.
std::int64_t TfmBaseInfoForm::GetNextRecordId() {
    const int idColumn = action_.MainTable().Data().fieldIndex("Id_");
    const int rows = model_->rowCount();
    if (idColumn < 0 || rows == 0) return -1;
    const int row = grid_->currentIndex().isValid() ? grid_->currentIndex().row() : -1;
    if (row + 1 >= rows) return -1;
    grid_->selectRow(row + 1);
    grid_->scrollTo(model_->index(row + 1, 0));
    return action_.MainTable().Data().visibleRow(static_cast<std::size_t>(row + 1)).values[static_cast<std::size_t>(idColumn)].asInt64();
}

std::int64_t TfmBaseInfoForm::GetPrevRecordId() {
    const int idColumn = action_.MainTable().Data().fieldIndex("Id_");
    const int rows = model_->rowCount();
    if (idColumn < 0 || rows == 0) return -1;
    // No current cell counts as row 0 here, so there is nothing before it and the result is -1,
    // whereas the step forward starts at the first row.
    const int row = grid_->currentIndex().isValid() ? grid_->currentIndex().row() : 0;
    if (row <= 0) return -1;
    grid_->selectRow(row - 1);
    grid_->scrollTo(model_->index(row - 1, 0));
    return action_.MainTable().Data().visibleRow(static_cast<std::size_t>(row - 1)).values[static_cast<std::size_t>(idColumn)].asInt64();
}

// Gives the selected records another class and saves them together, after a drop on the tree.
// Screens without a class field, or whose data lacks it or the id, do nothing.
void TfmBaseInfoForm::MoveSelectionToClass(std::int64_t classId, const QString& className) {
    const QString classField = screen_.config.ClassIdField;
    auto& ds = action_.MainTable().Data();
    if (classField.isEmpty() || ds.fieldIndex("Id_") < 0 || ds.fieldIndex(classField.toStdString()) < 0) return;
    if (action_.IsEditing()) {
        // moving would send the pending edits unchecked, or drop them
        ShowTip(QStringLiteral("请先保存或撤销当前的修改，再移动类别！"));
        return;
    }
    if (!AskWithCancel(QStringLiteral("所选%1信息的类别将改为\"%2\", 是否继续？").arg(GetActionName(), className))) return;
    std::vector<std::int64_t> ids;
    for (const auto& index : grid_->selectionModel()->selectedRows())
        ids.push_back(ds.visibleRow(static_cast<std::size_t>(index.row())).values[ds.requireField("Id_")].asInt64());
    // Sorted because the binary search in the loop needs it. Records are matched by id, so the
    // loop does not depend on the selection while it moves through the dataset.
    std::sort(ids.begin(), ids.end());
    // A full copy taken before the first change. If an edit or the save fails, it replaces the
    // dataset, so no record is left showing the new class in the list.
    zd::Dataset before = ds;
    try {
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            ds.moveTo(r);
            if (!std::binary_search(ids.begin(), ids.end(), ds.value("Id_").asInt64())) continue;
            ds.edit();
            ds.setValue(classField.toStdString(), zd::Value(classId));
            ds.post();
        }
        action_.Save();
    } catch (const std::exception& e) {
        ds = std::move(before);
        model_->Reset();
        ShowError(GetErrorMessage(e));
        return;
    }
    // Goes on to the target class, so the clerk sees the moved records in their new place.
    LoadClass(classId);
}

// Handles drags over the tree and Enter in the grid; other events go on to the base class.
// Returning true keeps the view from handling the event itself.
bool TfmBaseInfoForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ClassTree->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* e = static_cast<QDropEvent*>(event);
            // Only drags that began in this form's grid are welcome. The source is null for a drag
            // from another program, so that is refused too.
            if (e->source() == grid_) e->acceptProposedAction();
            else e->ignore();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(event);
            auto* item = ClassTree->itemAt(e->position().toPoint());
            // A drop beside the nodes names no class and changes nothing, but is still consumed.
            if (e->source() == grid_ && item) {
                e->acceptProposedAction();
                MoveSelectionToClass(item->text(1).toLongLong(), item->text(0));
            }
            return true;
        }
    }
    if (watched == grid_ && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (enter && screen_.toolbar != TkvToolbarKind::GridEdit && grid_->currentIndex().isValid()) {
            ModifyExecute();
            return true;
        }
        // a grid edited in place: Enter moves to the next shown cell, then to the next row's first
        if (enter && screen_.toolbar == TkvToolbarKind::GridEdit && grid_->currentIndex().isValid()) {
            QModelIndex i = grid_->currentIndex();
            int row = i.row(), column = i.column();
            // With columns 0 to 3 and column 2 hidden, Enter goes from column 1 to 3, and from 3
            // to column 0 of the next row. Past the last row it returns and leaves the cell where
            // it was, which also ends the loop if every column is hidden.
            do {
                if (++column >= model_->columnCount()) {
                    column = 0;
                    if (++row >= model_->rowCount()) return true;
                }
            } while (grid_->isColumnHidden(column));
            grid_->setCurrentIndex(model_->index(row, column));
            return true;
        }
    }
    return TkvActionForm::eventFilter(watched, event);
}

// Makes a new printer from the grid on each call; the callback tells it which dataset field stands
// behind each grid column.
std::unique_ptr<TkvPrinter> TfmBaseInfoForm::ListPrinter() {
    return GridPrinter(*grid_, screen_.actionId, GetActionName(), QString::fromLatin1(screen_.gridName),
                       [this](int c) { return TkvPrintColumn{QString::fromLatin1(model_->Column(c).field)}; });
}

// The printer lives only for this call, while the caller owns the report it prepared.
std::unique_ptr<zembra::report::Report> TfmBaseInfoForm::ListReport() { return ListPrinter()->Prepare(); }

void TfmBaseInfoForm::PrintList(TkvPrintCommand command) {
    Run([&] {
        // print 4, preview 5
        if (!HasPermit(command == TkvPrintCommand::Print ? 4 : 5)) {
            ShowTip(QStringLiteral("您没有此功能的权限！"));
            throw TkvSilentAbort();
        }
        const auto printer = ListPrinter();
        switch (command) {
        case TkvPrintCommand::Print: printer->Print(this); break;
        case TkvPrintCommand::Preview: printer->Preview(this); break;
        case TkvPrintCommand::Styles: printer->SelectStyle(this); break;
        }
    });
}

// --- shared pieces of the declarations -----------------------------------------------------------

TkvDeclaredScreens& DeclaredScreens() {
    // A static inside the function is created on the first call, so screens may be declared during
    // program start from any source file, whatever the order of initialisation.
    static TkvDeclaredScreens screens;
    return screens;
}

void Declare(const TkvBaseInfoScreen& screen) {
    auto& lists = DeclaredScreens().lists;
    // The registry stores addresses, so a declared screen must live as long as the registry is
    // used. The same object declared twice is listed once; an equal copy would be a second entry.
    if (std::find(lists.begin(), lists.end(), &screen) == lists.end()) lists.push_back(&screen);
}

void Declare(const TkvEditScreen& screen) {
    auto& editors = DeclaredScreens().editors;
    // Editors follow the same rule of address and lifetime, in a list of their own.
    if (std::find(editors.begin(), editors.end(), &screen) == editors.end()) editors.push_back(&screen);
}

// Null is empty in any case. With nonZero a number 0 is empty as well, which suits ids where 0
// means nothing chosen. Text is judged by its trimmed content even then, so "  " is empty and the
// text "0" is not.
bool IsEmptyField(const zd::Dataset& ds, const TkvRequiredField& required) {
    const auto& v = ds.value(required.field);
    if (v.isNull()) return true;
    if (required.nonZero && v.kind() != zembra::fb::ValueKind::Text) return v.asDouble() == 0;
    return ValueText(v).trimmed().isEmpty();
}

} // namespace kv::baseforms
