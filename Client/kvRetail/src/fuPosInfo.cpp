/*
 * Lists the shop's POS terminals in a grid where rows are added and edited in place, then checked
 * and saved together. PosInfoScreen describes the columns and the delete rule, and the base form
 * builds the screen from it. Edits collect in the main table until SaveExecute runs CheckRow over
 * each changed row and hands them to the action. While edits are pending the grid holds the focus
 * on its row; restoring_ suspends that rule whenever the code itself moves the current cell.
 * CanCloseForm uses the same save path before the form goes.
 */
#include "SessionShop.hpp"
#include "fuPosInfo.hpp"

#include "RetailScreens.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"

#include <QHeaderView>
#include <QItemSelectionModel>

namespace kv::retail {

using namespace kv::client;
using namespace kv::baseforms;
namespace zd = zembra::data;

const TkvBaseInfoScreen& PosInfoScreen() {
    // One static description serves both the form's constructor and the registration. Its delete
    // rule asks the service whether the terminal is in use, and its lookup table 17 is the one
    // SaveExecute refreshes.
    static const TkvBaseInfoScreen screen{
        .caption = "Pos机管理",
        .actionClass = "TkvPosInfoAction",
        .formClass = "TfmPosInfo",
        .actionId = 0x2482060F00D3D028,
        .config = {.LogicalName = QStringLiteral("Pos"), .ClassLogicalName = QString(), .BaseInfoType = 17, .ClassIdField = QString(), .QueryFields = QString()},
        .gridName = "cvPos",
        .columns =
            {
                {.name = "clName", .caption = "POS机名称", .field = "NAME_"},
                {.name = "clCode", .field = "Code_"},
                {.name = "clPY", .caption = "拼音码", .field = "PY_"},
                {.name = "clRemark", .field = "Remark"},
            },
        .pinyinSource = "NAME_",
        .toolbar = TkvToolbarKind::GridEdit,
        .deleteRule = {.refusals = {{.holds = [](std::int64_t id) { return ServiceProxy().GetBaseInfoService().IsPosUsed(id); },
                                     .text = "该Pos机已被使用，不能删除！"}},
                       .lookupTable = 17},
    };
    return screen;
}

namespace {
// Trimming makes a field of blanks count as empty in CheckRow.
QString Text(const zd::Dataset& ds, const char* field) { return ValueText(ds.value(field)).trimmed(); }
}

TfmPosInfo::TfmPosInfo(TkvBaseInfoAction& action) : TfmBaseInfoForm(action, PosInfoScreen()) {
    setWindowTitle(QStringLiteral("POS机信息"));
    for (auto* a : {actPrint, actPrintPreview, actStyles}) a->setVisible(true);
    Grid()->setSelectionBehavior(QAbstractItemView::SelectItems);
    Grid()->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Grid()->setColumnWidth(0, 200);
    Grid()->setColumnWidth(1, 120);
    Grid()->setColumnWidth(2, 120);
    action.CloseQuery = [this] { return CanCloseForm(); };
    // Gives a new row the fields that have no column in the grid: its id, both stamps and the
    // session's shop.
    Model().OnNewRecord = [](zd::Dataset& ds) {
        ds.setValue("ID_", zd::Value(Framework().GetId()));
        ds.setValue("CD_", NowStamp());
        ds.setValue("MD_", NowStamp());
        ds.setValue("SHOP_ID", zd::Value(kv::baseforms::SessionShop()));
    };
    // while changes are unsent the focus stays on its row
    connect(Grid()->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& now, const QModelIndex& before) {
        if (restoring_) return;
        // Moving to another row is undone, moving along the same row is not. A click from row 2 to
        // row 5, column 1, ends on row 2, column 1.
        if (before.isValid() && now.isValid() && now.row() != before.row() && Saving()) {
            // Setting the current cell raises this same signal again; the flag makes the nested
            // call return at once.
            restoring_ = true;
            Grid()->setCurrentIndex(Model().index(before.row(), now.column()));
            restoring_ = false;
            return;
        }
        if (now.isValid()) lastRow_ = now.row();
    });
}

void TfmPosInfo::InitToolBar() {
    AddActionButtons({aiNew, aiModify, aiDelete, aiRefresh, aiSave});
    AddActionButtons({actPrint, actPrintPreview, actStyles}, true);
    AddActionButtons({actGridColumnCustomize, actExit}, true);
}

// Text in an open cell editor may not have reached the data set yet, so the open editor counts as
// a pending change too.
bool TfmPosInfo::Saving() const { return action_.IsEditing() || HasOpenEditor(grid_); }

void TfmPosInfo::UpdateActions() {
    // The base form decides first. Delete is then only narrowed further, whereas refresh is set
    // afresh from the rows and pending changes.
    TfmBaseInfoForm::UpdateActions();
    const bool rows = action_.MainTable().Active() && Model().rowCount() > 0;
    aiDelete->setEnabled(aiDelete->isEnabled() && rows && !Saving());
    aiRefresh->setEnabled(rows && !Saving());
}

void TfmPosInfo::NewExecute() {
    Run([this] {
        if (!Action().MainTable().Active()) return;
        // With changes pending, the current row must pass the checks before another is added.
        // CheckRow has already shown the reason, so the abort is silent.
        if (Saving() && !Action().MainTable().Data().empty() && !CheckRow()) throw TkvSilentAbort();
        restoring_ = true;  // the new row may take the focus
        const int row = Model().AppendRow();
        restoring_ = false;
        Grid()->setFocus();
        Grid()->setCurrentIndex(Model().index(row, Model().ColumnOfField(QStringLiteral("NAME_"))));
    });
}

void TfmPosInfo::ModifyExecute() {
    QModelIndex current = Grid()->currentIndex();
    // Without a current cell, editing starts at the first one; an empty grid leaves nothing to
    // edit.
    if (!current.isValid() && Model().rowCount() > 0) current = Model().index(0, 0);
    if (!current.isValid()) return;
    Grid()->setFocus();
    Grid()->setCurrentIndex(current);
    Grid()->edit(current);
}

void TfmPosInfo::RefreshExecute() {
    Run([this] { Action().Refresh(); });
}

// Checks the current row only, so the caller has to place the cursor first. The first failure
// shows its message, puts the focus on the field and returns false; the service is asked only once
// the required fields are filled.
bool TfmPosInfo::CheckRow() {
    auto& ds = Action().MainTable().Data();
    if (ds.mode() != zd::EditMode::Browse) ds.post();
    const auto refuse = [this](const QString& message, const char* field) {
        ShowTip(message);
        FocusField(QString::fromLatin1(field));
        return false;
    };
    if (Text(ds, "NAME_").isEmpty()) return refuse(QStringLiteral("请输入POS机名称！"), "NAME_");
    if (Text(ds, "PY_").isEmpty()) return refuse(QStringLiteral("请输入拼音码！"), "PY_");
    const QString code = Text(ds, "CODE_");
    if (code.isEmpty()) return refuse(QStringLiteral("请输入编码！"), "Code_");
    // the code the row had when it was read; a new row had none
    const auto& row = ds.currentRow();
    QString before;
    if (row.state == zd::RowState::Modified && !row.original.empty())
        before = ValueText(row.original[ds.requireField("CODE_")]).trimmed();
    // Case is ignored, so changing "pos1" to "POS1" counts as unchanged and skips both service
    // calls. A new row always counts as changed.
    const bool changed = row.state == zd::RowState::Inserted || code.compare(before, Qt::CaseInsensitive) != 0;
    if (!changed) return true;
    auto& service = ServiceProxy().GetBaseInfoService();
    if (row.state != zd::RowState::Inserted && service.IsPosUsed(ds.value("ID_").asInt64()))
        return refuse(QStringLiteral("该Pos机已在单据中使用，不能修改编码！"), "Code_");
    // Reached only by a new or altered code; an unaltered one would find the row itself and be
    // refused.
    if (service.BaseInfoObjectExistsByCode(code.toStdString(), "Pos"))
        return refuse(QStringLiteral("您所输入的POS机编号已经存在，请重新输入！"), "Code_");
    return true;
}

bool TfmPosInfo::SaveExecute() {
    return Run([this] {
        auto& ds = Action().MainTable().Data();
        if (ds.mode() != zd::EditMode::Browse) ds.post();
        // CheckRow works on the current row, so the loop moves the cursor; the position is
        // remembered to put it back once every row has passed.
        const int keep = ds.recNo();
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            if (ds.visibleRow(r).state == zd::RowState::Unchanged) continue;
            ds.moveTo(r);
            // Lets CheckRow put the focus on a faulty row although changes are pending, which the
            // grid's handler would otherwise undo. The abort leaves the cursor on that row.
            restoring_ = true;
            const bool ok = CheckRow();
            restoring_ = false;
            if (!ok) throw TkvSilentAbort();
        }
        if (keep >= 0 && static_cast<std::size_t>(keep) < ds.recordCount()) ds.moveTo(static_cast<std::size_t>(keep));
        Action().Save();
        // the cached terminals of every screen (the settings' terminal list)
        Framework().GetLookupInterface().RefreshTable(17, zembra::remoting::DateTime());
    });
}

bool TfmPosInfo::CanCloseForm() {
    // Text still in an editor is committed first and the actions updated after it, so that aiSave
    // reflects the last thing typed.
    CommitOpenEditors(this);
    UpdateActions();
    if (!aiSave->isEnabled()) return true;
    switch (AskYesNoCancel(QStringLiteral("POS信息已经修改，是否保存？"))) {
    // A save that fails keeps the form open with its changes; answering no discards them and
    // closes, and cancelling stays.
    case TkvAnswer::Yes: return SaveExecute();
    case TkvAnswer::No: Action().CancelEditing(); return true;
    default: return false;
    }
}

void RegisterPosInfoScreen() { AddRetailListScreen<TfmPosInfo>(PosInfoScreen()); }

} // namespace kv::retail
