/*
 * Edits the payment types directly in a grid. A static declaration gives the columns, the
 * mandatory fields and the pinyin source, and the form built on it adds an account picker to one
 * column and starting values to new rows. Edits stay in the action's main table until SaveExecute
 * has checked the rows together and calls Action().Save(). Closing goes through CanCloseForm,
 * which can route back into the same save, so a failed check also keeps the window open.
 */
#include "fuPaymentType.hpp"

#include "SessionShop.hpp"
#include "hckvBaseInfoController.hpp"

#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"

#include "kvLibrary.hpp"

#include <QDateTime>
#include <QHeaderView>

#include <set>

namespace kv::baseinfo {

using namespace kv::client;
using namespace kv::baseforms;
namespace zd = zembra::data;

// Returns the one static declaration. AddListScreen keeps a reference to it inside the action
// factory, so the object must outlive the registration call.
const TkvBaseInfoScreen& PaymentTypeScreen() {
    static const TkvBaseInfoScreen screen{
        .caption = "支付方式",
        .actionClass = "TkvPaymentTypeAction",
        .formClass = "TfmPaymentType",
        .actionId = 0x5616BE4401049FD0,
        .config = {QStringLiteral("PAYMENTTYPE"), QString(), 11, QString(), QString()},
        .gridName = "PayMentTypeGrid",
        .columns =
            {
                {.name = "clName", .caption = "支付方式名称", .field = "NAME_"},
                {.name = "clCode", .field = "Code_"},
                {.name = "clPYCode", .caption = "拼音码", .field = "PY_"},
                {.name = "clAccountName", .caption = "对应会计科目", .field = "Account_Id", .editor = TkvColumnEditor::Lookup, .lookup = "ACCOUNT"},
                {.name = "clIsDefault", .caption = "是否缺省支付方式", .field = "ISDEFAULT", .editor = TkvColumnEditor::Check},
                {.name = "clStoped", .caption = "停用标记", .field = "stoped", .editor = TkvColumnEditor::Check},
                {.name = "clRemark", .field = "Remark"},
            },
        .required =
            {
                {.field = "NAME_", .message = "请输入支付方式名称！"},
                {.field = "PY_", .message = "请输入拼音码！"},
                {.field = "ACCOUNT_ID", .message = "请输入对应会计科目！", .nonZero = true},
            },
        .pinyinSource = "NAME_",
        .toolbar = TkvToolbarKind::GridEdit,
    };
    return screen;
}

// Builds the pick list in two passes over the returned accounts: the first collects the ids that
// occur as a parent, the second keeps the rows whose own id is not among them. With rows 5 (no
// parent) and 6 (parent 5) the set is {5}, so 5 is dropped and 6 is offered. An answer with no
// dataset gives an empty list.
std::vector<TkvLookupItem> PaymentAccounts() {
    // the parent codes travel as a list of codes, never as SQL text
    const auto stream = ServiceProxy().GetBaseInfoService().GetChildAccountsByParentCodeList("1001,1002", 0, ClientConfig().ShopId, false);
    auto sets = zd::readDatasets(stream);
    std::vector<TkvLookupItem> items;
    if (sets.empty()) return items;
    const auto& ds = sets.front();
    const auto id = ds.requireField("ID_"), parent = ds.requireField("PARENT_ID"), code = ds.requireField("CODE_"),
               name = ds.requireField("NAME_"), py = ds.requireField("PY_");
    std::set<std::int64_t> parents;
    for (const auto& row : ds.rows())
        if (!row.values[parent].isNull()) parents.insert(row.values[parent].asInt64());
    for (const auto& row : ds.rows()) {
        const auto rowId = row.values[id].asInt64();
        if (parents.count(rowId)) continue;  // leaves only
        items.push_back({rowId, ValueText(row.values[code]), ValueText(row.values[name]), ValueText(row.values[py])});
    }
    // Codes are compared as text, so 100201 sorts before 1003.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.Code < b.Code; });
    return items;
}

TfmPaymentType::TfmPaymentType(TkvBaseInfoAction& action) : TfmBaseInfoForm(action, PaymentTypeScreen()) {
    const int account = Model().ColumnOfField(QStringLiteral("Account_Id"));
    // The view does not take ownership of a delegate, so the form is made its parent and deletes
    // it.
    Grid()->setItemDelegateForColumn(account, new TkvBaseInfoEditDelegate([] { return PaymentAccounts(); }, this));
    Grid()->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                            QAbstractItemView::SelectedClicked);
    Grid()->setSelectionBehavior(QAbstractItemView::SelectItems);
    Grid()->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Grid()->setColumnWidth(0, 160);
    Grid()->setColumnWidth(account, 160);
    Grid()->setColumnWidth(Model().ColumnOfField(QStringLiteral("ISDEFAULT")), 120);
    action.CloseQuery = [this] { return CanCloseForm(); };
    // Gives a new row its id, time stamps and shop, which have no column in the grid. Both flags
    // start at 0, so appending a row does not by itself break the one-default rule in SaveExecute.
    Model().OnNewRecord = [](zd::Dataset& ds) {
        ds.setValue("ID_", zd::Value(Framework().GetId()));
        ds.setValue("CD_", NowStamp());
        ds.setValue("MD_", NowStamp());
        ds.setValue("STOPED", zd::Value(std::int64_t{0}));
        ds.setValue("ISDEFAULT", zd::Value(std::int64_t{0}));
        ds.setValue("SHOP_ID", zd::Value(kv::baseforms::SessionShop()));  // the clerk's shop
    };
}

void TfmPaymentType::InitOnShow() { TfmBaseInfoForm::InitOnShow(); }

void TfmPaymentType::NewExecute() {
    Run([this] {
        if (!Action().MainTable().Active()) return;
        const int row = Model().AppendRow();
        Grid()->setFocus();
        Grid()->setCurrentIndex(Model().index(row, Model().ColumnOfField(QStringLiteral("NAME_"))));
    });
}

void TfmPaymentType::ModifyExecute() {
    QModelIndex current = Grid()->currentIndex();
    if (!current.isValid() && Model().rowCount() > 0) current = Model().index(0, 0);
    if (!current.isValid()) {
        ShowTip(QStringLiteral("没有可以修改的信息！"));
        return;
    }
    Grid()->setFocus();
    Grid()->setCurrentIndex(current);
    Grid()->edit(current);
}

void TfmPaymentType::RefreshExecute() {
    Run([this] { Action().Refresh(); });  // the pending rows are discarded first
}

// Checks the whole grid before anything is stored, because the one-default rule cannot be judged
// from a single row. A failed check throws out of the lambda, so Action().Save() is not reached.
// Flags 1, null, 0 give one default and pass; 1, 0, 1 stops at the third row; an empty grid ends
// with zero defaults and is refused too.
bool TfmPaymentType::SaveExecute() {
    return Run([this] {
        if (!CheckBeforeSave()) throw TkvSilentAbort();
        const auto& ds = Action().MainTable().Data();
        const auto isDefault = ds.requireField("ISDEFAULT"), account = ds.requireField("ACCOUNT_ID");
        int defaults = 0;
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            const auto& row = ds.visibleRow(r).values;
            if (!row[isDefault].isNull() && row[isDefault].asInt64() == 1) ++defaults;
            // every row needs its account, not only the current one
            if (row[account].isNull() || row[account].asInt64() == 0) {
                ShowTip(QStringLiteral("必须指定对应会计科目！"));
                throw TkvSilentAbort();
            }
            if (defaults > 1) {
                ShowTip(QStringLiteral("缺省支付方式只能有一个！"));
                throw TkvSilentAbort();
            }
        }
        if (defaults == 0) {
            ShowTip(QStringLiteral("请指定一个默认的支付方式！"));
            throw TkvSilentAbort();
        }
        Action().Save();
    });
}

// UpdateActions comes first so that aiSave reflects the present state; its enabled flag serves as
// the sign of unsaved changes. Yes closes only when SaveExecute succeeds, No drops the edits, and
// cancelling the question keeps the window.
bool TfmPaymentType::CanCloseForm() {
    UpdateActions();
    if (!aiSave->isEnabled()) return true;
    switch (AskYesNoCancel(QStringLiteral("支付方式已经修改，是否保存？"))) {
    case TkvAnswer::Yes: return SaveExecute();
    case TkvAnswer::No: Action().CancelEditing(); return true;
    default: return false;
    }
}

void RegisterPaymentTypeScreen() { AddListScreen<TfmPaymentType>(PaymentTypeScreen()); }

} // namespace kv::baseinfo
