/*
 * Shows the accounts as a tree drawn from the action's record table and runs the commands that
 * add, change, delete and save them. The table and the tree hold the same rows: selecting an item
 * moves the table's cursor, and Rebuild redraws the tree from the table and puts the focus back by
 * id. A second set, the child accounts of the fixed parents, decides which commands are enabled,
 * so it has to be loaded before a Rebuild. A save posts the row, has the server check it, writes
 * it, has the totals recomputed and then reads everything again.
 */
#include "fuAccount.hpp"

#include "BandedHeader.hpp"
#include "DatasetTree.hpp"
#include "fuAccountEditor.hpp"
#include "hckvBaseInfoController.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/EditStyles.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"

#include "kvLibrary.hpp"

#include "zembra/data/stream.hpp"

#include <QHeaderView>
#include <QStyle>
#include <QVBoxLayout>

namespace kv::baseinfo {

using namespace kv::client;
using namespace kv::baseforms;
namespace zd = zembra::data;
namespace fb = zembra::fb;
namespace rm = zembra::remoting;

// The order of the columns not marked hidden matters beyond this table: the header bands, the
// width list, the delegates and Rebuild all count shown columns by position. Adding, hiding or
// moving one shifts every number after it. The static is built on first use, so the action's
// constructor can already read its config.
const TkvBaseInfoScreen& AccountScreen() {
    static const TkvBaseInfoScreen screen{
        .caption = "会计科目",
        .actionClass = "TkvAccountAction",
        .formClass = "TfmAccount",
        .actionId = 0x039FB6AE01049F8C,
        .config = {QStringLiteral("Account"), QString(), 10, QString(), QString()},
        .gridName = "tlAccount",
        .columns =
            {
                {.name = "tlAccountcode_", .caption = "科目编码", .field = "code_"},
                {.name = "tlAccountname_", .caption = "科目名称", .field = "name_"},
                {.name = "tlAccountpy_", .caption = "拼音码", .field = "py_"},
                {.name = "tlAccountISSYSACCOUNT", .caption = "是否系统科目", .field = "ISSYSACCOUNT", .editor = TkvColumnEditor::Check},
                {.name = "tlAccountINIDEBIT", .caption = "期初借方", .field = "INIDEBIT", .style = "StyleMoneyEx"},
                {.name = "tlAccountINICREDIT", .caption = "期初贷方", .field = "INICREDIT", .style = "StyleMoneyEx"},
                {.name = "tlAccountDEBIT", .caption = "借方", .field = "DEBIT", .style = "StyleMoneyEx"},
                {.name = "tlAccountCREDIT", .caption = "贷方", .field = "CREDIT", .style = "StyleMoneyEx"},
                {.name = "tlAccountTOTALREMAIN", .caption = "科目余额", .field = "TOTALREMAIN", .style = "StyleMoneyEx"},
                {.name = "tlAccountINIREMAIN", .caption = "期初余额", .field = "INIREMAIN", .style = "StyleMoneyEx"},
                {.name = "tlAccountid_", .caption = "id_", .field = "id_", .hidden = true},
                {.name = "tlAccountparent_id", .caption = "parent_id", .field = "parent_id", .hidden = true},
                {.name = "tlAccountTOTALSUM", .caption = "TOTALSUM", .field = "TOTALSUM", .hidden = true},
            },
    };
    return screen;
}

namespace {

// The two rows of the tree's header: the bands over the shown columns (in the declaration's order).
const std::vector<TkvHeaderBand>& AccountBands() {
    // The bounds are shown column positions, both ends included: 0 to 3 is code to system flag, 4
    // to 9 is the six amounts, ten columns in all.
    static const std::vector<TkvHeaderBand> bands{{QStringLiteral("基本信息"), 0, 3}, {QStringLiteral("金　　额"), 4, 9}};
    return bands;
}

// A null amount counts as zero, so the rules below treat an account without figures like one with
// a zero balance.
fb::Numeric Amount(const zd::Value& v) { return v.isNull() ? fb::Numeric(0, 4) : v.asNumeric(); }
bool IsZero(const zd::Value& v) { return Amount(v) == fb::Numeric(0, 0); }

// Gives "1501,1001,1002,5506,5104,1800,2800", the same comma-separated form as the codes in
// kAccountKinds.
QString FixedParentList() {
    QStringList codes;
    for (const char* c : kFixedParentCodes) codes << QString::fromLatin1(c);
    return codes.join(QLatin1Char(','));
}

} // namespace

// --- the action ----------------------------------------------------------------------------------

TkvAccountAction::TkvAccountAction(FormFactory makeForm) : TkvBaseInfoAction(AccountScreen().config, std::move(makeForm)) {}

void TkvAccountAction::LoadAccountsByParentCodes(const QString& codes) {
    // the codes travel as a plain list; the server reads them as codes, never as SQL
    Fill(QStringLiteral("GetChildAccountsByParentCodeList"),
         {{"AParentCodeList", rm::Variant(codes.toStdString())},
          {"AHistoryId", rm::Variant(std::int64_t{0})},
          {"AShopId", rm::Variant(ClientConfig().ShopId)},
          {"AExcludeLeaf", rm::Variant(false)}});
}

// Calls the service directly instead of through Fill, so the record table and the tree stay as
// they are. A reply without sets leaves an empty dataset, and then only accounts in Created pass
// CanAddSiblingAccount.
void TkvAccountAction::LoadChildAccounts() {
    const auto stream =
        ServiceProxy().GetBaseInfoService().GetChildAccountsByParentCodeList(FixedParentList().toStdString(), 0, ClientConfig().ShopId, false);
    auto sets = zd::readDatasets(stream);
    childAccounts_ = sets.empty() ? zd::Dataset() : std::move(sets.front());
}

// --- the window ----------------------------------------------------------------------------------

TfmAccount::TfmAccount(TkvAccountAction& action, QWidget* parent)
    : TkvActionForm(&action, QStringLiteral("TfmAccount"), parent), action_(action) {
    aiNewBrother = NewAction(QStringLiteral("aiNewBrother"), QStringLiteral("添加同级科目"));
    actNewSon = NewAction(QStringLiteral("actNewSon"), QStringLiteral("添加子科目"), QKeySequence(Qt::CTRL | Qt::Key_N));
    aiModify = NewAction(QStringLiteral("aiModify"), QStringLiteral("修改"), QKeySequence(Qt::CTRL | Qt::Key_E));
    aiDelete = NewAction(QStringLiteral("aiDelete"), QStringLiteral("删除"), QKeySequence(Qt::CTRL | Qt::Key_D));
    aiRefresh = NewAction(QStringLiteral("aiRefresh"), QStringLiteral("刷新"), QKeySequence(Qt::CTRL | Qt::Key_R));
    aiSave = NewAction(QStringLiteral("aiSave"), QStringLiteral("保存"), QKeySequence(Qt::CTRL | Qt::Key_S));
    aiCancel = NewAction(QStringLiteral("aiCancel"), QStringLiteral("撤销"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    aiExpand = NewAction(QStringLiteral("aiExpand"), QStringLiteral("展开"));
    aICollaps = NewAction(QStringLiteral("aICollaps"), QStringLiteral("折叠"));
    // The position in kAccountKinds is the kind number that ShowAccountKind stores and Reload uses
    // as an index. InitToolBar takes KindActions 0 to 4 by number, so the table may not shrink
    // below five entries without changing it too.
    for (std::size_t k = 0; k < std::size(kAccountKinds); ++k) {
        auto* a = NewAction(QString::fromLatin1(kAccountKinds[k].name), QString::fromUtf8(kAccountKinds[k].caption));
        connect(a, &QAction::triggered, this, [this, k] { ShowAccountKind(static_cast<int>(k)); });
        KindActions.push_back(a);
    }
    connect(aiNewBrother, &QAction::triggered, this, [this] { NewSiblingAccount(); });
    connect(actNewSon, &QAction::triggered, this, [this] { NewChildAccount(); });
    connect(aiModify, &QAction::triggered, this, [this] { ModifyAccount(); });
    connect(aiDelete, &QAction::triggered, this, [this] { DeleteAccount(); });
    connect(aiRefresh, &QAction::triggered, this, [this] { RefreshExecute(); });
    connect(aiSave, &QAction::triggered, this, [this] { SaveAccounts(); });
    connect(aiCancel, &QAction::triggered, this, [this] {
        const std::int64_t id = CurrentId();
        action_.CancelEditing();
        Rebuild(id);
    });

    tlAccount = new QTreeWidget(this);
    tlAccount->setObjectName(QStringLiteral("tlAccount"));
    tlAccount->setHeader(new TkvBandedHeader(AccountBands(), tlAccount));
    tlAccount->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tlAccount->setUniformRowHeights(true);
    tlAccount->setAlternatingRowColors(true);
    // grid lines; a selected row keeps the selection's colours
    tlAccount->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }"
                                            "QTreeView::item:selected { background: palette(highlight); color: palette(highlighted-text); }"));
    QStringList headers;
    // Hidden columns get no header, so tree column numbers run over the shown ones only and differ
    // from positions in the declaration once a hidden one comes earlier.
    for (const auto& c : AccountScreen().columns)
        if (!c.hidden) headers << QString::fromUtf8(c.caption);
    tlAccount->setColumnCount(static_cast<int>(headers.size()));
    tlAccount->setHeaderLabels(headers);
    tlAccount->header()->setSectionResizeMode(QHeaderView::Interactive);
    // the columns fit a screen 1024 wide
    const int widths[] = {150, 110, 64, 80, 88, 88, 88, 88, 88, 88};
    for (int c = 0; c < tlAccount->columnCount() && c < static_cast<int>(std::size(widths)); ++c) tlAccount->setColumnWidth(c, widths[c]);
    // Keeps the table's cursor on the selected account, which Current and the commands rely on.
    // While a row is being edited or inserted the cursor stays put, since moving it would leave
    // the row the dialog works on.
    connect(tlAccount, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        auto& ds = action_.MainTable().Data();
        if (!item || ds.mode() != zd::EditMode::Browse) return;
        const zd::Value id(ItemId(item));
        ds.locate("ID_", std::span<const zd::Value>(&id, 1));
        UpdateActions();
    });
    // Only accounts without children open for editing on a double click, which leaves the tree's
    // own expand and collapse to the folders. Testing aiModify applies the same rights and place
    // rules as the command itself.
    connect(tlAccount, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item && item->childCount() == 0 && aiModify->isEnabled()) ModifyAccount();
    });
    // The cast relies on the base form having a QVBoxLayout. The stretch of 1 gives the tree the
    // height the other widgets leave.
    static_cast<QVBoxLayout*>(layout())->addWidget(tlAccount, 1);
}

void TfmAccount::InitToolBar() {
    AddActionButtons({aiNewBrother, actNewSon});
    AddActionButtons({aiModify, aiDelete, aiRefresh, aiSave}, true);
    AddActionButtons({aiExpand, aICollaps}, true);
    AddSubItem(QStringLiteral("显示内容"), {KindActions[0], KindActions[1], KindActions[2], KindActions[3], KindActions[4]}, true);
    AddActionButtons({actExit}, true);
    connect(aiExpand, &QAction::triggered, tlAccount, &QTreeWidget::expandAll);
    connect(aICollaps, &QAction::triggered, tlAccount, &QTreeWidget::collapseAll);
}

void TfmAccount::InitOnShow() {
    TkvActionForm::InitOnShow();
    // Counts shown columns only, to match the numbering of the tree's headers and of Rebuild.
    int column = 0;
    for (const auto& c : AccountScreen().columns) {
        if (c.hidden) continue;
        if (c.style)
            if (const auto* style = Framework().GetSystemInterface().GetBillRepositoryItem(QString::fromLatin1(c.style)))
                tlAccount->setItemDelegateForColumn(column, style->CreateDelegate(tlAccount));
        ++column;
    }
    // The child accounts are loaded before Rebuild because it ends in UpdateActions, which looks
    // the focused account up among them. The focus of -1 matches no account, so the first
    // top-level one is taken.
    Run([this] {
        action_.OpenDataSet();
        action_.LoadChildAccounts();
        Rebuild(-1);
    });
}

// Redraws the whole tree from the record table without asking the server for the accounts. Callers
// pass an id and not an item, because an id still means something after the items are refilled.
void TfmAccount::Rebuild(std::int64_t focus) {
    const auto& ds = action_.MainTable().Data();
    // Field positions are looked up once here rather than for each row; a field the dataset lacks
    // gives a negative position and its cell stays blank.
    std::vector<std::pair<int, const TkvColumnDecl*>> shown;
    for (const auto& c : AccountScreen().columns)
        if (!c.hidden) shown.emplace_back(ds.fieldIndex(c.field), &c);
    // Without the blocker, filling the tree could fire currentItemChanged and move the table's
    // cursor while its rows are being read.
    const QSignalBlocker quiet(tlAccount);
    FillDatasetTree(tlAccount, ds, "ID_", "PARENT_ID", [&](QTreeWidgetItem& item, const std::vector<zd::Value>& row) {
        for (std::size_t col = 0; col < shown.size(); ++col) {
            const auto [at, decl] = shown[col];
            if (at < 0) continue;
            const auto& v = row[static_cast<std::size_t>(at)];
            // Only the value 1 ticks the box; null and other numbers leave it clear. Amounts go in
            // as numbers so that the column's delegate can format them, and the conversion to
            // double serves display only, as the rules compare the exact decimals.
            if (decl->editor == TkvColumnEditor::Check) item.setCheckState(static_cast<int>(col), !v.isNull() && v.asInt64() == 1 ? Qt::Checked : Qt::Unchecked);
            else if (decl->style && !v.isNull()) item.setData(static_cast<int>(col), Qt::DisplayRole, Amount(v).toDouble());
            else item.setText(static_cast<int>(col), ValueText(v));
        }
    });
    // folders for accounts with children, a sheet for the others
    for (QTreeWidgetItemIterator it(tlAccount); *it; ++it)
        (*it)->setIcon(0, style()->standardIcon((*it)->childCount() > 0 ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
    tlAccount->expandAll();
    // The wanted account may be missing because it was deleted, refused or lies outside the chosen
    // display kind; the first top-level account then takes the focus. An empty table leaves no
    // focus at all.
    if (!Locate(focus) && tlAccount->topLevelItemCount() > 0) Locate(ItemId(tlAccount->topLevelItem(0)));
    UpdateActions();
}

std::int64_t TfmAccount::CurrentId() const { return ItemId(tlAccount->currentItem()); }

// Moves the table's cursor and the tree's focus together. The item is sought first, so an unknown
// or negative id returns false with nothing touched. A row still in edit or insert state is posted
// before the cursor leaves it, which is why the commands cancel an abandoned row before they
// rebuild.
bool TfmAccount::Locate(std::int64_t id) {
    auto* item = id < 0 ? nullptr : FindItem(tlAccount, id);
    if (!item) return false;
    auto& ds = action_.MainTable().Data();
    if (ds.mode() != zd::EditMode::Browse) ds.post();
    const zd::Value key(id);
    ds.locate("ID_", std::span<const zd::Value>(&key, 1));
    // The selection handler is silenced because the cursor has just been moved here; UpdateActions
    // therefore has to be called by hand.
    const QSignalBlocker quiet(tlAccount);
    tlAccount->setCurrentItem(item);
    tlAccount->scrollToItem(item);
    UpdateActions();
    return true;
}

// Reads the table's current row, which the selection handler and Locate keep equal to the focused
// item. With no rows, no focus or no such field it returns a shared null value, so callers need
// only test for null.
const zd::Value& TfmAccount::Current(const char* field) const {
    static const zd::Value none;
    const auto& ds = action_.MainTable().Data();
    if (ds.empty() || !tlAccount->currentItem()) return none;
    const int at = ds.fieldIndex(field);
    return at < 0 ? none : ds.value(static_cast<std::size_t>(at));
}

bool TfmAccount::CurrentIsSystem() const {
    const auto& v = Current("ISSYSACCOUNT");
    return !v.isNull() && v.asInt64() == 1;
}

// --- where accounts may be added ---------------------------------------------------------------------

bool TfmAccount::CanAddSiblingAccount() const {
    // True when the focused account is among the child accounts of the fixed parents, whichever
    // display kind is shown, or was made since the screen opened. The system flag is not tested
    // here; UpdateActions adds that.
    const std::int64_t id = CurrentId();
    if (id < 0) return false;
    const auto& children = action_.ChildAccounts();
    const int at = children.fieldIndex("ID_");
    for (std::size_t r = 0; at >= 0 && r < children.recordCount(); ++r) {
        const auto& v = children.visibleRow(r).values[static_cast<std::size_t>(at)];
        if (!v.isNull() && v.asInt64() == id) return true;
    }
    return action_.Created.count(id) > 0;
}

// The whole code has to match: 1001 is a fixed parent, an account 100101 below it is not.
bool TfmAccount::IsFixedParentAccount() const {
    const QString code = ValueText(Current("CODE_"));
    return std::any_of(std::begin(kFixedParentCodes), std::end(kFixedParentCodes), [&](const char* c) { return code == QLatin1String(c); });
}

bool TfmAccount::CanAddChildAccount() const {
    // A leaf with a balance of 500 is refused, while an account that already has children may take
    // more whatever its balance. With no focused account both amounts read as null and the answer
    // is true, so NewAccount checks for a focus first.
    if (IsZero(Current("INIREMAIN")) && IsZero(Current("TOTALREMAIN"))) return true;
    const auto* item = tlAccount->currentItem();
    return item && item->childCount() > 0;
}

// Searches the payment types held by the lookup interface and does not ask the server. A missing
// table or field counts as not used.
bool TfmAccount::IsUsedByPaymentType() const {
    const std::int64_t id = CurrentId();
    auto* types = Framework().GetLookupInterface().GetTableByLogicalName(QStringLiteral("PAYMENTTYPE"));
    if (!types || id < 0) return false;
    const auto& ds = types->Data();
    const int at = ds.fieldIndex("Account_Id");
    for (std::size_t r = 0; at >= 0 && r < ds.recordCount(); ++r) {
        const auto& v = ds.visibleRow(r).values[static_cast<std::size_t>(at)];
        if (!v.isNull() && v.asInt64() == id) return true;
    }
    return false;
}

// The commands each rule governs: the right it needs and the place it needs.
enum class TkvAccountPlace {
    Sibling,               // an account beside which new ones may go, not a system account
    SiblingOrFixedParent,  // that, or a fixed parent
    SiblingOrInserting,    // that, or a new account being entered
};
// The member pointer lets one constant table serve any window instance; UpdateActions applies it
// with this->*.
struct TkvAccountRule {
    QAction* TfmAccount::*action;
    TkvPermitType permit;
    TkvAccountPlace place;
};
constexpr TkvAccountRule kAccountRules[] = {
    {&TfmAccount::aiNewBrother, ptNew, TkvAccountPlace::Sibling},
    {&TfmAccount::actNewSon, ptNew, TkvAccountPlace::SiblingOrFixedParent},
    {&TfmAccount::aiDelete, ptDelete, TkvAccountPlace::SiblingOrInserting},
    {&TfmAccount::aiModify, ptModify, TkvAccountPlace::SiblingOrInserting},
    {&TfmAccount::aiSave, ptModify, TkvAccountPlace::SiblingOrInserting},
    {&TfmAccount::aiCancel, ptModify, TkvAccountPlace::SiblingOrInserting},
};

// Enables each command in the table when its right and its place both hold. It has to run after a
// change of focus, of edit state or of the child accounts, as all three feed the rules.
void TfmAccount::UpdateActions() {
    TkvActionForm::UpdateActions();
    const bool sibling = CanAddSiblingAccount() && !CurrentIsSystem();
    // This value already includes the right to add, so the places built on it depend on that right
    // as well as on the one named in the rule.
    const bool brother = HasPermit(ptNew) && sibling;
    const bool inserting = action_.MainTable().Data().mode() == zd::EditMode::Insert;
    for (const auto& rule : kAccountRules) {
        bool place = false;
        switch (rule.place) {
        case TkvAccountPlace::Sibling: place = sibling; break;
        case TkvAccountPlace::SiblingOrFixedParent: place = brother || IsFixedParentAccount(); break;
        case TkvAccountPlace::SiblingOrInserting: place = brother || inserting; break;
        }
        (this->*rule.action)->setEnabled(HasPermit(rule.permit) && place);
    }
}

// --- commands ------------------------------------------------------------------------------------

bool TfmAccount::EditInDialog(const QString& caption) {
    // The dialog works on the record table itself, so after a cancel it is the caller that has to
    // undo the open edit or insert.
    TfmAccountEditor dialog(action_.MainTable().Data(), caption, this);
    return RunDialog(dialog) == QDialog::Accepted;
}

// Adds an account below the focused one or beside it. The early returns leave the result false
// after their tip, and the row is appended only once the checks have passed.
bool TfmAccount::NewAccount(bool child) {
    bool done = false;
    Run([&] {
        if (!action_.MainTable().Active()) return;
        auto& ds = action_.MainTable().Data();
        const std::int64_t current = CurrentId();
        if (current < 0) return;
        if (child && !CanAddChildAccount()) {
            ShowTip(QStringLiteral("不能在“科目余额”或“期初余额”不为零的子科目上添加新的科目！"));
            return;
        }
        if (child && IsUsedByPaymentType()) {
            ShowTip(QStringLiteral("此科目已被基本信息中的支付方式所引用，不能添加子科目！"));
            return;
        }
        const auto& parentOfCurrent = Current("PARENT_ID");
        // A child takes the focused account as its parent, a sibling takes that account's own
        // parent. Beside an account whose PARENT_ID is null the new one gets -1.
        const std::int64_t parent = child ? current : (parentOfCurrent.isNull() ? -1 : parentOfCurrent.asInt64());
        // Copied now, because append makes the new, empty row the current one and Current would
        // then read from that.
        const zd::Value direction = Current("DIRECTION");
        const zd::Dataset before = ds;  // a refused save goes back to it; other pending changes stay
        const std::int64_t id = Framework().GetId();
        ds.append();
        const zd::Value stamp = NowStamp(), zero(fb::Numeric(0, 4));
        ds.setValue("ID_", zd::Value(id));
        ds.setValue("CD_", stamp);
        ds.setValue("MD_", stamp);
        ds.setValue("PARENT_ID", zd::Value(parent));
        ds.setValue("DIRECTION", direction);
        for (const char* f : {"INIDEBIT", "DEBIT", "INICREDIT", "CREDIT", "INIREMAIN", "TOTALSUM", "TOTALREMAIN"}) ds.setValue(f, zero);
        ds.setValue("ISSYSACCOUNT", zd::Value(std::int64_t{0}));
        ds.setValue("SHOP_ID", zd::Value(ClientConfig().ShopId));
        // The table is now in insert state, which satisfies the SiblingOrInserting place.
        UpdateActions();
        if (!EditInDialog(QStringLiteral("新建会计科目"))) {
            if (ds.mode() != zd::EditMode::Browse) ds.cancel();
            Rebuild(current);
            return;
        }
        if (!SaveAccounts(&before)) {
            Rebuild(id);  // kept when the server failed, gone when refused
            // A refused account is no longer in the table, so Rebuild has fallen back to the first
            // top-level one; this returns to where the user was.
            if (CurrentId() != id) Locate(current);
            return;
        }
        action_.Created.insert(id);
        if (!child) ServiceProxy().GetBaseInfoService().ReCalcAccount();
        // SaveAccounts has rebuilt around the account focused in the tree before; this moves the
        // focus to the new one. Created is filled first so that the commands are judged with it.
        Rebuild(id);
        done = true;
    });
    return done;
}

bool TfmAccount::NewSiblingAccount() { return NewAccount(false); }
bool TfmAccount::NewChildAccount() { return NewAccount(true); }

bool TfmAccount::ModifyAccount() {
    bool done = false;
    Run([&] {
        auto& ds = action_.MainTable().Data();
        if (ds.empty() || CurrentId() < 0) {
            ShowTip(QStringLiteral("没有可以修改的信息！"));
            return;
        }
        const std::int64_t id = CurrentId();
        // The copy is taken before edit, so a refusal by the server's check can put the whole
        // table back to it.
        const zd::Dataset before = ds;
        ds.edit();
        if (!EditInDialog(QStringLiteral("修改会计科目"))) {
            if (ds.mode() != zd::EditMode::Browse) ds.cancel();
        } else if (ds.hasChanges()) {
            done = SaveAccounts(&before);
        }
        Rebuild(id);
    });
    return done;
}

// Returns false when the check refuses or a later step throws. The save command passes no copy, so
// there a refused change stays in the table.
bool TfmAccount::SaveAccounts(const zd::Dataset* before) {
    return Run([&] {
        auto& ds = action_.MainTable().Data();
        if (ds.mode() != zd::EditMode::Browse) ds.post();
        const std::int64_t id = CurrentId();
        const auto& parent = Current("PARENT_ID");
        // The check refuses by throwing. Any exception from the call is handled as a refusal, and
        // nothing has been written at that point.
        try {
            ServiceProxy().GetBaseInfoService().CheckAccount(id, parent.isNull() ? -1 : parent.asInt64());
        } catch (const std::exception& e) {
            // the refused change goes; whatever else was pending stays
            if (before) ds = *before;
            emit action_.MainTable().Changed();
            ShowError(GetErrorMessage(e));
            throw TkvSilentAbort();
        }
        // The order matters: the totals are recomputed from saved rows, and the list is read after
        // that to show the new figures. Reload discards pending changes, so it may not come before
        // the save.
        action_.Save();
        ServiceProxy().GetBaseInfoService().ReCalcAccount();
        Reload();
        action_.LoadChildAccounts();
        // the cached accounts, which other screens' pickers show
        Framework().GetLookupInterface().RefreshTable(10, zembra::remoting::DateTime());
        Rebuild(id);
    });
}

void TfmAccount::Reload() {
    // A kind without codes, the first one, reads every account. Only the table changes here, so
    // callers follow with Rebuild to bring the tree in line.
    const char* codes = kAccountKinds[kind_].codes;
    action_.CancelEditing();
    if (codes) action_.LoadAccountsByParentCodes(QString::fromLatin1(codes));
    else action_.OpenDataSet();
}

// Tests what the window already knows before asking the server whether the account is in use. A
// refusal returns at once and leaves table and tree alone; once the question has been put, the
// list is read again whatever the answer.
bool TfmAccount::DeleteAccount() {
    auto* item = tlAccount->currentItem();
    if (!item) return false;
    const std::int64_t id = ItemId(item);
    bool deleted = false;
    Run([&] {
        if (item->childCount() > 0) {
            ShowTip(QStringLiteral("当前科目包含有子科目，不能删除！"));
            return;
        }
        if (CurrentIsSystem()) {
            ShowTip(QStringLiteral("当前科目是系统科目，不能删除！"));
            return;
        }
        if (ServiceProxy().GetBaseInfoService().IsAccountUsed(id)) {
            ShowTip(QStringLiteral("当前科目已经被引用，不能被删除！"));
            return;
        }
        // amounts compare as the exact decimals they are
        for (const char* f : {"CREDIT", "DEBIT", "INICREDIT", "INIDEBIT"})
            if (!IsZero(Current(f))) {
                ShowTip(QStringLiteral("当前会计科目具有金额值，不能删除，请先将金额清零后再删除！"));
                return;
            }
        // the focus afterwards: the previous sibling, else the next one, else the parent
        QTreeWidgetItem* parent = item->parent();
        const int index = parent ? parent->indexOfChild(item) : tlAccount->indexOfTopLevelItem(item);
        const int count = parent ? parent->childCount() : tlAccount->topLevelItemCount();
        const auto at = [&](int i) -> QTreeWidgetItem* {
            if (i < 0 || i >= count) return nullptr;
            return parent ? parent->child(i) : tlAccount->topLevelItem(i);
        };
        // Of four siblings, deleting number 2 focuses number 1, and deleting number 0 focuses
        // number 1. An only child gives the focus to its parent.
        QTreeWidgetItem* next = at(index - 1) ? at(index - 1) : (at(index + 1) ? at(index + 1) : parent);
        // Taken as an id while the items still exist, since the rebuild below refills the tree.
        const std::int64_t focus = ItemId(next);
        if (Ask(QStringLiteral("确定要删除此条会计科目信息吗？"), QStringLiteral("确认"))) {
            auto& ds = action_.MainTable().Data();
            const zd::Dataset before = ds;
            ds.remove();
            try {
                action_.Save();
                ServiceProxy().GetBaseInfoService().ReCalcAccount();
                deleted = true;
            } catch (const std::exception&) {
                ds = before;
                ShowTip(QStringLiteral("该信息已经在业务单据或其它基本信息中使用，不能删除！"));
            }
        }
        Reload();
        Rebuild(deleted ? focus : id);
    });
    return deleted;
}

// Pending changes are lost, as Reload discards them. The child accounts are read again too, so the
// command rules follow changes made elsewhere.
void TfmAccount::RefreshExecute() {
    const std::int64_t id = CurrentId();
    Run([&] {
        Reload();
        action_.LoadChildAccounts();
        Rebuild(id);
    });
}

void TfmAccount::ShowAccountKind(int kind) {
    // Choosing the current kind again does nothing, so it costs no pending changes; reading the
    // same kind anew is the refresh command's work.
    if (kind == kind_ || kind < 0 || kind >= static_cast<int>(std::size(kAccountKinds))) return;
    const std::int64_t id = CurrentId();
    Run([&] {
        // Set before Reload, which picks the codes by it. The child accounts do not depend on the
        // kind and are not read again.
        kind_ = kind;
        Reload();
        Rebuild(id);
    });
}

void RegisterAccountScreen() {
    Declare(AccountScreen());
    Declare(AccountEditScreen());
    // The action is made when the screen is asked for, and the inner function makes its window.
    // The downcast holds because that function is handed only to a TkvAccountAction.
    AddScreen(AccountScreen().Action(), [] {
        return std::make_unique<TkvAccountAction>([](TkvBaseInfoAction& action) -> QWidget* {
            auto* form = new TfmAccount(static_cast<TkvAccountAction&>(action));
            form->Build();
            return form;
        });
    });
}

} // namespace kv::baseinfo
