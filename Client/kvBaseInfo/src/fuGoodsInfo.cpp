/*
 * Runs the goods list and its clothing variant: one action class loads and deletes goods, one
 * window shows them. Loads fill the action's main table and finish in position order, and the
 * window's grid rows are used directly as row numbers of that table. Sort mode, held in a flag of
 * the window, blocks editing, deleting and importing while rows are dragged or moved. New
 * positions collect in the table and are saved when sort mode is left. Registration at the end
 * ties both screens and the goods editor to the framework.
 */
#include "fuGoodsInfo.hpp"

#include "GoodsImport.hpp"
#include "hckvBaseInfoController.hpp"
#include "kvGoodsInfoEditor.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/Progress.hpp"
#include "kv/client/ServiceProxy.hpp"
#include "kv/client/Spreadsheet.hpp"

#include "kvLibrary.hpp"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>

#include <cmath>

namespace kv::baseinfo {

using namespace kv::client;
using namespace kv::baseforms;
namespace zd = zembra::data;
namespace rm = zembra::remoting;

namespace {

constexpr std::int64_t kDressGoodsActionId = 0x288AB1C001225078;

// The hidden ID_ and BASEGOODSID columns are not for the user: deleting, editing and row moves
// find goods by ID_, and the change of class sends BASEGOODSID. POSINDEX carries the manual order,
// and HASPHOTO is the field MarkListPhoto updates.
std::vector<TkvColumnDecl> GoodsColumns() {
    return {
        {.name = "cvGoodsStoped", .caption = "停用标志", .field = "STOPED", .editor = TkvColumnEditor::Check},
        {.name = "cvGoodsFULLNAME", .caption = "商品全称", .field = "NAME_"},
        {.name = "cvGoodsUSERCODE", .field = "CODE_"},
        {.name = "cvGoodsPyCode", .caption = "拼音码", .field = "PY_"},
        {.name = "cvGoodsBARCODE", .caption = "条形码", .field = "BARCODE"},
        {.name = "cvGoodsUNIT", .caption = "基本单位", .field = "UNIT"},
        {.name = "cvGoodsSPECIAL", .field = "SPECIAL"},
        {.name = "cvGoodsClassName", .caption = "商品类别", .field = "GOODSCLASS_ID", .editor = TkvColumnEditor::Lookup, .lookup = "GOODSCLASS"},
        {.name = "cvGoodsID", .caption = "ID_", .field = "ID_", .hidden = true},
        {.name = "cvGoodsBaseId", .caption = "BaseGoodsId", .field = "BASEGOODSID", .hidden = true},
        {.name = "cvGoodsRemark", .field = "REMARK"},
        {.name = "cvGoodsSequenceManae", .caption = "序列号管理", .field = "SEQUENCEMANAGE", .editor = TkvColumnEditor::Check, .readOnly = true},
        {.name = "cvGoodsPosIndex", .caption = "位置索引", .field = "POSINDEX"},
        {.name = "cvGoodsPhoto", .caption = "图片", .field = "HASPHOTO", .editor = TkvColumnEditor::Check, .readOnly = true},
        {.name = "cvGoodsP6", .field = "P6"},
        {.name = "cvGoodsP7", .field = "P7"},
        {.name = "cvGoodsP8", .field = "P8"},
        {.name = "cvGoodsP9", .field = "P9"},
    };
}

// The reports of the current goods: its stock in every storehouse, its stock by storehouse, its sales.
std::vector<TkvListReport> GoodsReports() {
    return {{"actStockReport", "库存查询", "库存数量查询", "GoodsId", "GOODSCLASS_ID"},
            {"actStockDistribute", "库存分布", "库存分布查询", "ObjectId", "GOODSCLASS_ID"},
            {"actSaleReport", "销售情况", "销售统计(按商品)", "GoodsId", "GOODSCLASS_ID"}};
}

const TkvBaseInfoConfig kGoodsConfig{QStringLiteral("Goods"), QStringLiteral("GoodsClass"), kGoodsBaseInfoType, QString(),
                                     QStringLiteral("CODE_;NAME_;BARCODE;SPECIAL;UNIT;PY_;REMARK;P6;P7;P8;P9")};

// A null counts as 0, so a goods that has no position yet can still take part in the arithmetic of
// a drop.
double Number(const zd::Value& v) { return v.isNull() ? 0.0 : v.asDouble(); }

} // namespace

// Built on the first call and kept until the program ends, so the pointers and references taken by
// RegisterGoodsScreen stay valid.
const TkvBaseInfoScreen& GoodsScreen() {
    static const TkvBaseInfoScreen screen{
        .caption = "商品信息",
        .actionClass = "TkvGoodsInfoAction",
        .formClass = "TfmGoodsInfo",
        .actionId = kGoodsActionId,
        .config = kGoodsConfig,
        .gridName = "GoodsGrid",
        .columns = GoodsColumns(),
        .required = {},
        .expPropertyKind = epGoods,
        .toolbar = TkvToolbarKind::Standard,
        .exportable = true,
        .reports = GoodsReports(),
        .countText = "本类商品合计：%1个品种",
    };
    return screen;
}

// Differs from GoodsScreen only in caption, action class, form class and action id. Config,
// columns, reports and count text are the same, so a change to the shared helpers shows in both
// screens.
const TkvBaseInfoScreen& DressGoodsScreen() {
    static const TkvBaseInfoScreen screen{
        .caption = "服装商品信息",
        .actionClass = "TkvDressGoodsInfoAction",
        .formClass = "TfmDressGoodsInfo",
        .actionId = kDressGoodsActionId,
        .config = kGoodsConfig,
        .gridName = "GoodsGrid",
        .columns = GoodsColumns(),
        .required = {},
        .expPropertyKind = epGoods,
        .toolbar = TkvToolbarKind::Standard,
        .exportable = true,
        .reports = GoodsReports(),
        .countText = "本类商品合计：%1个品种",
    };
    return screen;
}

// --- the action -----------------------------------------------------------------------------------

void TkvGoodsInfoAction::ExecuteWithParams(const TkvParams& params) {
    // With a form already there nothing is repeated, neither the check for classes nor the base
    // action.
    if (Form()) return;
    // without a goods class there is nowhere to put a goods: the class screen is offered instead
    if (HasClassesOrOfferScreen("GoodsClass", "商品类别")) TkvBaseInfoAction::ExecuteWithParams(params);
}

// Both loads end here. Goods with equal positions are ordered by ID_, which keeps their order the
// same from one load to the next. A result without a POSINDEX field keeps the order it came in.
// The cursor goes to the first row before Changed is emitted, so listeners find the table in its
// final state.
void TkvGoodsInfoAction::SortByPosition() {
    auto& ds = MainTable().Data();
    if (ds.fieldIndex("POSINDEX") >= 0) ds.sortBy("POSINDEX;ID_");
    ds.first();
    emit MainTable().Changed();
}

// Loads the goods of one class. The class id and the loaded state are set only after Fill has
// returned, so an exception from Fill leaves both as they were.
void TkvGoodsInfoAction::LoadBaseInfoByClassId(std::int64_t classId) {
    TkvProgress progress(QStringLiteral("正在获取商品信息，请稍候..."));
    Fill(QStringLiteral("GetGoodsByClassId"), {{"AClassId", rm::Variant(classId)}, {"AShowPhoto", rm::Variant(ShowPhoto)}});
    CurrentClassId = classId;
    loaded_ = Loaded::ByClass;
    SortByPosition();
}

// The argument is ignored: the text sent is the QueryString member, which has to be set before the
// call. CurrentClassId is not touched, so after a query it still names the class loaded last.
void TkvGoodsInfoAction::QueryAny(const QString&) {
    TkvProgress progress(QStringLiteral("正在获取商品信息，请稍候..."));
    Fill(QStringLiteral("GetQueryAnyGoodsData"), {{"AQueryStr", rm::Variant(QueryString.toStdString())}, {"AShowPhoto", rm::Variant(ShowPhoto)}});
    loaded_ = Loaded::Query;
    SortByPosition();
}

// Returns false when the list is empty or the user declines, and true once the goods is gone from
// both server and list. A failed deletion leaves by exception instead. The id is copied first
// because it is needed again after the dialogs to find the row.
bool TkvGoodsInfoAction::DeleteCurrent(const QString&) {
    auto& ds = MainTable().Data();
    if (ds.empty()) return false;
    const zd::Value id = ds.value("ID_");
    if (!Ask(QStringLiteral("确定要删除此条基本信息吗？"), QStringLiteral("确认"))) return false;
    try {
        ServiceProxy().GetGoodsService().DeleteGoods(id.asInt64());
    } catch (const std::exception&) {
        // Every standard exception from the service ends in this one message. TkvSilentAbort then
        // stops the caller, the user having been told already.
        ShowTip(QStringLiteral("该信息已经在业务单据或其它基本信息中使用，或者正在被编辑，不能删除！"));
        ds.locate("ID_", id);
        emit MainTable().Changed();
        throw TkvSilentAbort();
    }
    // gone on the server: the row leaves the list, nothing to send
    if (ds.locate("ID_", id)) {
        // The server has deleted the goods by now. Without the merge the removal would stay in the
        // change log as a pending change and go out with a later save.
        ds.remove();
        ds.mergeChangeLog();
    }
    emit MainTable().Changed();
    return true;
}

// Updates the photo mark of one goods in the list without a reload. It does nothing when the list
// has no HASPHOTO field, when a row is being edited or inserted, or when the goods is not among
// the loaded rows.
void MarkListPhoto(TkvBaseInfoAction& action, std::int64_t goodsId, bool hasPhoto) {
    auto& ds = action.MainTable().Data();
    if (ds.fieldIndex("HASPHOTO") < 0 || ds.mode() != zd::EditMode::Browse) return;
    // The cursor position is kept because locating the goods moves it; the last line puts it back
    // if that row number still exists.
    const int at = ds.recNo();
    if (!ds.locate("ID_", zd::Value(goodsId))) return;
    ds.edit();
    ds.setValue("HASPHOTO", zd::Value(hasPhoto ? 1 : 0));
    ds.post();
    ds.mergeChangeLog();  // shown only: nothing to send
    if (at >= 0 && static_cast<std::size_t>(at) < ds.recordCount()) ds.moveTo(static_cast<std::size_t>(at));
}

// --- the window -----------------------------------------------------------------------------------

TfmGoodsInfo::TfmGoodsInfo(TkvBaseInfoAction& action, const TkvBaseInfoScreen& screen) : TfmBaseInfoForm(action, screen) {
    Grid()->setToolTip(QStringLiteral("双击一个商品信息进行编辑"));
    SetUpRecordList();
    // An item view gets its mouse and drag events on the viewport, not on the view itself, so the
    // filter has to sit there.
    Grid()->viewport()->installEventFilter(this);
    actSortMode = NewAction(QStringLiteral("actSortMode"), QStringLiteral("排序模式"));
    actAutoSort = NewAction(QStringLiteral("actAutoSort"), QStringLiteral("自动排序"));
    actMoveUp = NewAction(QStringLiteral("actMoveUp"), QStringLiteral("上移"));
    actMoveDown = NewAction(QStringLiteral("actMoveDown"), QStringLiteral("下移"));
    actImport = NewAction(QStringLiteral("actImport"), QStringLiteral("导入商品"));
    // The handler passes the flag as it stands. The tool bar's check button is given the address
    // of the same flag in InitToolBar.
    connect(actSortMode, &QAction::triggered, this, [this] { SetSortMode(sortMode_); });
    connect(actAutoSort, &QAction::triggered, this, [this] { AutoSort(); });
    connect(actMoveUp, &QAction::triggered, this, [this] { MoveRowUp(); });
    connect(actMoveDown, &QAction::triggered, this, [this] { MoveRowDown(); });
    connect(actImport, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("导入商品"), QString(),
                                                          QStringLiteral("电子表格文件 (*.xlsx *.xls)"));
        if (!path.isEmpty()) ImportGoods(path);
    });
    // the grid's pop-up menu
    Grid()->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Each gap in the menu needs its own separator, since a widget holds the same action only
    // once.
    auto* sep1 = new QAction(this);
    sep1->setSeparator(true);
    auto* sep2 = new QAction(this);
    sep2->setSeparator(true);
    auto* sep3 = new QAction(this);
    sep3->setSeparator(true);
    // With ActionsContextMenu the pop-up shows the grid's own actions in the order they were
    // added, so the reports come last.
    Grid()->addActions({aiNew, aiModify, aiDelete, sep1, aiRefresh, sep2, actMoveUp, actMoveDown, actSortMode, sep3});
    for (auto* a : reportActions) Grid()->addAction(a);
    // the goods come in their positions' order
    Grid()->horizontalHeader()->setSortIndicator(Model().ColumnOfField(QStringLiteral("POSINDEX")), Qt::AscendingOrder);
    // Enabling sorting makes the view sort at once by the current indicator. The indicator is
    // therefore set to POSINDEX first; the other way round the first sort would use another
    // column.
    Grid()->setSortingEnabled(true);
}

void TfmGoodsInfo::InitToolBar() {
    AddActionButtons({aiNew, aiModify, aiDelete, aiRefresh}, true);
    AddCheckButton(QStringLiteral("排序模式"), actSortMode, true, &sortMode_);
    AddActionButtons({actAutoSort, actMoveUp, actMoveDown});
    AddActionButtons({actPrint, actPrintPreview, actStyles, actImport, actQuickExport}, true);
    AddActionButtons({actGridColumnCustomize, actExit}, true);
}

// The base class decides first, by its own rules. The new, modify and delete actions are then only
// narrowed by sort mode, never enabled against the base, while refresh and the sorting actions are
// set outright.
void TfmGoodsInfo::UpdateActions() {
    TfmBaseInfoForm::UpdateActions();
    const bool rows = Model().rowCount() > 0;
    aiNew->setEnabled(aiNew->isEnabled() && !sortMode_);
    aiModify->setEnabled(aiModify->isEnabled() && !sortMode_);
    aiDelete->setEnabled(aiDelete->isEnabled() && !sortMode_);
    aiRefresh->setEnabled(!sortMode_);
    actAutoSort->setEnabled(sortMode_);
    actMoveUp->setEnabled(sortMode_ && rows);
    actMoveDown->setEnabled(sortMode_ && rows);
    actImport->setEnabled(HasPermit(ptNew) && !sortMode_);
}

void TfmGoodsInfo::ModifyExecute() {
    // Tested here as well as in UpdateActions, so that a call which does not come through the
    // disabled action is also refused.
    if (sortMode_) {
        ShowTip(QStringLiteral("当前处于排序模式，不能编辑商品信息！"));
        return;
    }
    auto& action = Action();
    Run([&] {
        auto& ds = action.MainTable().Data();
        if (ds.empty()) return;
        const QModelIndex current = Grid()->currentIndex();
        // The grid's current row decides which goods is edited, so the table's cursor is brought
        // there before ID_ is read. Without a current row the goods under the cursor is taken.
        if (current.isValid()) ds.moveTo(static_cast<std::size_t>(current.row()));
        auto editor = BaseInfoEditorFactory().Create(kGoodsBaseInfoType);
        if (!editor) return;
        editor->SetListForm(this);
        editor->ClassPreset = action.NewRecordClassId;
        // The callback keeps the list's photo mark in step while the editor is open. It is stored
        // in the editor it points to and captures the action by reference, and both outlive the
        // Execute call below.
        if (auto* goods = dynamic_cast<TkvGoodsEditor*>(editor.get()))
            goods->OnPhotoSaved = [&action, goods](bool has) { MarkListPhoto(action, goods->GoodsId(), has); };
        const std::int64_t id = ds.value("ID_").asInt64();
        editor->Execute(id);
        // The reload may drop the selection, so the row number is taken beforehand. It is selected
        // again only if the list is still long enough; it is the same row number, not necessarily
        // the same goods.
        const int row = Grid()->currentIndex().row();
        action.Refresh();
        if (row >= 0 && row < Model().rowCount()) Grid()->selectRow(row);
    });
}

// Deletes all selected goods in one call to the server, unlike DeleteCurrent, which handles one.
// The ids are collected before the call, while the selected row numbers still match the table.
void TfmGoodsInfo::DeleteExecute() {
    Run([this] {
        auto& ds = Action().MainTable().Data();
        const auto selected = Grid()->selectionModel()->selectedRows();
        if (selected.isEmpty()) {
            ShowTip(QStringLiteral("请先选中要删除的商品！"));
            throw TkvSilentAbort();
        }
        if (!Ask(QStringLiteral("确认删除您选中的商品吗？商品删除后不能恢复！"))) return;
        ::kvLibrary::LargeIntArray ids;
        for (const auto& index : selected)
            ids.push_back(ds.visibleRow(static_cast<std::size_t>(index.row())).values[ds.requireField("ID_")].asInt64());
        std::int32_t left = 0;
        {
            TkvProgress progress(QStringLiteral("正在删除商品，请稍侯......"));
            // The service returns how many goods it could not delete. The list is reloaded in
            // either case, and a message follows only when the count is above zero.
            left = ServiceProxy().GetGoodsService().BatchDeleteGoods(ids);
        }
        Action().Refresh();
        if (left > 0) ShowTip(QStringLiteral("有%1个商品信息未能删除，可能它们已经被使用或正被编辑！").arg(left));
    });
}

void TfmGoodsInfo::RefreshExecute() {
    // On the second index page the list came from a text search, so refreshing repeats the search
    // instead of loading a class.
    if (pcIndexMode->currentIndex() == 1) QueryByText();
    else TfmBaseInfoForm::RefreshExecute();
}

// Moves the selected goods to another class, after a question. The base goods ids go to the
// service as one text parted by semicolons, for example "12;15;20". Refused in sort mode, as the
// reload at the end would discard positions not yet saved.
void TfmGoodsInfo::MoveSelectionToClass(std::int64_t classId, const QString& className) {
    if (sortMode_) return;
    Run([&] {
        if (!Ask(QStringLiteral("所选商品的类别将改为\"%1\", 是否继续？").arg(className))) return;
        auto& ds = Action().MainTable().Data();
        QStringList ids;
        for (const auto& index : Grid()->selectionModel()->selectedRows())
            ids << ValueText(ds.visibleRow(static_cast<std::size_t>(index.row())).values[ds.requireField("BASEGOODSID")]);
        TkvWaitCursor wait;
        // the goods with every unit row, by their base goods
        ServiceProxy().GetGoodsService().ChangeGoodsClass(ids.join(QLatin1Char(';')).toStdString(), classId);
    });
    // A negative id means that no class is chosen, so there is nothing to reload.
    const std::int64_t current = CurrentClassId();
    if (current >= 0) LoadClass(current);
}

// --- sort mode ------------------------------------------------------------------------------------

double TfmGoodsInfo::Position(int row) const {
    // Action() cannot be called on a const object, hence the cast; the table is only read here.
    auto& ds = const_cast<TfmGoodsInfo*>(this)->Action().MainTable().Data();
    return Number(ds.visibleRow(static_cast<std::size_t>(row)).values[ds.requireField("POSINDEX")]);
}

// Writes a whole-number position into a row and leaves the table's cursor on it. The change stays
// in the table until SetSortMode(false) saves it.
void TfmGoodsInfo::SetPosition(int row, double position) {
    auto& ds = Action().MainTable().Data();
    ds.moveTo(static_cast<std::size_t>(row));
    ds.edit();
    ds.setValue("POSINDEX", zd::Value(std::round(position)));
    ds.post();
}

// Switches the grid between ordinary browsing and arranging by hand. Entering reloads the list so
// that the arranging starts from the server's positions; leaving sorts by position and saves if
// anything was changed.
void TfmGoodsInfo::SetSortMode(bool on) {
    sortMode_ = on;
    if (on) {
        Run([this] { Action().Refresh(); });
        // Sorting by a header click would put the rows in an order that is not that of the
        // positions, and the moves rely on neighbouring rows being neighbours by position.
        Grid()->setSortingEnabled(false);
        Grid()->setSelectionMode(QAbstractItemView::SingleSelection);
        Grid()->setDragDropMode(QAbstractItemView::DragDrop);
        Grid()->viewport()->setAcceptDrops(true);
    } else {
        Run([this] {
            TkvWaitCursor wait;
            auto& ds = Action().MainTable().Data();
            ds.sortBy("POSINDEX;ID_");
            if (ds.hasChanges()) Action().Save();
        });
        // The same order as in the constructor: indicator first, then sorting, so the grid comes
        // back sorted by position.
        Grid()->horizontalHeader()->setSortIndicator(Model().ColumnOfField(QStringLiteral("POSINDEX")), Qt::AscendingOrder);
        Grid()->setSortingEnabled(true);
        Grid()->setSelectionMode(QAbstractItemView::ExtendedSelection);
        Grid()->viewport()->setAcceptDrops(false);
    }
    UpdateActions();
}

// The positions are renumbered on the server, not here, so the list has to be read again to show
// them.
void TfmGoodsInfo::AutoSort() {
    Run([this] {
        if (!Ask(QStringLiteral("使用自动排序会丢失当前的排序信息，是否继续？"))) return;
        TkvWaitCursor wait;
        ServiceProxy().GetBaseInfoService().SortGoodsFirstTime(true);
        Action().Refresh();
    });
}

// Gives the dragged goods a new position from that of the row it was dropped on. Rows outside the
// list, a row dropped on itself and calls outside sort mode are ignored, so at least two rows
// exist below and the target cannot be both first and last.
void TfmGoodsInfo::DropRowOn(int draggedRow, int targetRow) {
    const int rows = Model().rowCount();
    if (!sortMode_ || draggedRow < 0 || targetRow < 0 || draggedRow >= rows || targetRow >= rows || draggedRow == targetRow) return;
    auto& ds = Action().MainTable().Data();
    // Both goods are held by ID_ because row numbers can change as soon as positions are written.
    const auto dragged = ds.visibleRow(static_cast<std::size_t>(draggedRow)).values[ds.requireField("ID_")];
    const auto target = ds.visibleRow(static_cast<std::size_t>(targetRow)).values[ds.requireField("ID_")];
    const double at = std::round(Position(targetRow));
    // At the ends there is no neighbour to stay clear of, so a step of 10000 is used. Dropped on a
    // last row at 50000 the goods gets 60000; dropped on a first row at 10000 it gets 0.
    if (targetRow == rows - 1) PlaceRows({{dragged, at + 10000}}, dragged);
    else if (targetRow == 0) PlaceRows({{dragged, at - 10000}}, dragged);
    else {
        // the dragged row takes the target's place; the target moves halfway to its successor
        const double next = std::round(Position(targetRow + 1));
        // With the target at 20000 and its successor at 30000, the dragged goods gets 20000 and
        // the target 25000, so no other row has to change.
        PlaceRows({{dragged, at}, {target, std::round((next - at) / 2 + at)}}, dragged);
    }
}

// Exchanges the positions of two rows and keeps the goods of row a selected. Rows at 10000 and
// 20000 become 20000 and 10000. Both positions are read while the list is built, before PlaceRows
// writes the first one.
void TfmGoodsInfo::SwapPositions(int a, int b) {
    auto& ds = Action().MainTable().Data();
    const auto& pa = ds.visibleRow(static_cast<std::size_t>(a)).values[ds.requireField("POSINDEX")];
    const auto& pb = ds.visibleRow(static_cast<std::size_t>(b)).values[ds.requireField("POSINDEX")];
    if (pa.isNull() || pb.isNull()) return;  // a goods without a position stays where it is
    const auto moving = ds.visibleRow(static_cast<std::size_t>(a)).values[ds.requireField("ID_")];
    const auto other = ds.visibleRow(static_cast<std::size_t>(b)).values[ds.requireField("ID_")];
    PlaceRows({{moving, Position(b)}, {other, Position(a)}}, moving);
}

// The one place where moves are written: sets the given positions, sorts the table again, tells
// the grid and selects the moved goods at its new row. Nothing is sent to the server here.
void TfmGoodsInfo::PlaceRows(const std::vector<std::pair<zd::Value, double>>& positions, const zd::Value& current) {
    auto& ds = Action().MainTable().Data();
    Run([&] {
        for (const auto& [id, position] : positions) {
            // Each goods is looked up afresh by ID_, since writing the previous position may have
            // moved the rows.
            ds.locate("ID_", id);
            SetPosition(static_cast<int>(ds.recNo()), position);
        }
        ds.sortBy("POSINDEX;ID_");
        // Sorting changes the row numbers, so the goods is located again before its row is
        // selected.
        ds.locate("ID_", current);
        emit Action().MainTable().Changed();
        Grid()->selectRow(static_cast<int>(ds.recNo()));
    });
}

void TfmGoodsInfo::MoveRowUp() {
    const int row = Grid()->currentIndex().row();
    // The first row has nothing above it, and row is -1 when the grid has no current cell; both
    // end here.
    if (!sortMode_ || Model().rowCount() < 2 || row <= 0) return;
    SwapPositions(row, row - 1);
}

void TfmGoodsInfo::MoveRowDown() {
    const int row = Grid()->currentIndex().row();
    if (!sortMode_ || Model().rowCount() < 2 || row < 0 || row >= Model().rowCount() - 1) return;
    SwapPositions(row, row + 1);
}

// In sort mode the drag events of the grid are handled here and not passed on, so the view's own
// drop handling never inserts or removes rows. Double clicks are answered with a message in that
// mode. Everything else goes to the base class.
bool TfmGoodsInfo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Grid()->viewport() && sortMode_) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent and QDragMoveEvent both derive from QDropEvent, so one cast serves
            // the two cases. Only drags that started in this grid are accepted.
            auto* e = static_cast<QDropEvent*>(event);
            if (e->source() == Grid()) e->acceptProposedAction();
            else e->ignore();
            if (event->type() == QEvent::DragEnter && dragRow_ < 0) dragRow_ = Grid()->currentIndex().row();
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            // Below the last row indexAt gives an invalid index, whose row is -1; DropRowOn
            // ignores such a drop.
            const int target = Grid()->indexAt(e->position().toPoint()).row();
            e->acceptProposedAction();
            // The remembered row is cleared before the move is carried out, so that the next drag
            // starts by recording its own row.
            const int dragged = dragRow_;
            dragRow_ = -1;
            DropRowOn(dragged, target);
            return true;
        }
        default: break;
        }
    }
    if (watched == Grid()->viewport() && event->type() == QEvent::MouseButtonDblClick && sortMode_) {
        ShowTip(QStringLiteral("当前处于排序模式，不能编辑商品信息！"));
        return true;
    }
    return TfmBaseInfoForm::eventFilter(watched, event);
}

// --- import ---------------------------------------------------------------------------------------

void TfmGoodsInfo::ImportGoods(const QString& path) {
    Run([&] {
        // A list loaded by class gives its own class as the target; in the other query modes the
        // class chosen in the window is used. A negative id means there is none, and the import
        // stops before the file is read.
        const std::int64_t classId = Action().QueryMode == TkvQueryMode::ByClass ? Action().CurrentClassId : CurrentClassId();
        if (classId < 0) {
            ShowTip(QStringLiteral("请先在左边选择商品要导入的类别！"));
            throw TkvSilentAbort();
        }
        TkvGoodsImport parsed;
        {
            TkvWaitCursor wait;
            parsed = ParseGoodsRows(kv::client::ReadSpreadsheet(path));
            // All accepted goods go to the server in one call. When no row was accepted nothing is
            // sent, and the report still lists the refused ones.
            if (!parsed.goods.empty())
                ServiceProxy().GetBaseInfoService().BatchCreateGoodsInfo(GoodsImportXml(parsed.goods, classId).toStdString());
        }
        LoadClass(classId);
        QString report = QStringLiteral("导入完成：共导入%1个商品。").arg(parsed.goods.size());
        if (!parsed.refused.isEmpty())
            report += QStringLiteral("\n以下%1行未导入：\n").arg(parsed.refused.size()) + parsed.refused.join(QLatin1Char('\n'));
        ShowInformation(report, QStringLiteral("导入商品"));
    });
}

// --- registration ---------------------------------------------------------------------------------

void RegisterGoodsScreen() {
    for (const auto* screen : {&GoodsScreen(), &DressGoodsScreen()}) {
        Declare(*screen);
        // The inner functions run later, when a screen is opened. They capture the pointer by
        // value, and it stays valid because the screens are static objects.
        AddScreen(screen->Action(), [screen] {
            return std::make_unique<TkvGoodsInfoAction>(screen->config, [screen](TkvBaseInfoAction& action) -> QWidget* {
                auto* form = new TfmGoodsInfo(action, *screen);
                // Build is called on the finished object, when the overrides of TfmGoodsInfo are
                // in force; called from a base constructor they would not be.
                form->Build();
                return form;
            });
        });
    }
    BaseInfoEditors()[kGoodsBaseInfoType] = [] { return std::make_unique<TkvGoodsEditor>(); };
}

} // namespace kv::baseinfo
