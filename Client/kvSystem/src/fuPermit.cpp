/*
 * Edits the rights of one user at a time: screens, options, price and discount lists, storehouses
 * and partner classes. Choosing a user loads his tables, and the pages are filled from them.
 * Screen rights are bit masks held in the action's items; the grid shows one group of them and is
 * written back when the group changes or a save starts. Save compares the pages with the loaded
 * rows, sends all changes in one call and then renews what the next comparison uses. The flag
 * filling_ keeps change handlers quiet while code, not the user, sets cells.
 */
#include "fuPermit.hpp"

#include "ScreenHelpers.hpp"
#include "fuWarnInfo.hpp"
#include "hckvSystemController.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/Permit.hpp"
#include "kv/client/RunCommand.hpp"

#include "zembra/data/stream.hpp"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace kv::sysmodule {

using namespace kv::client;
namespace zd = zembra::data;
namespace rm = zembra::remoting;

namespace {

const char* const kPermitCaption = "系统授权";
// Columns 0 and 1 are hidden, column 2 holds the caption, and the rights start at 3. columnTypes_
// keeps -1 in its first three places, so one index serves both the grid and the list.
constexpr int kFirstPermitColumn = 3;
// Holds 0 or 1 beside the check state. StoreGridToItems reads this role and not the check, so each
// change of a check has to update it too.
constexpr int kValueRole = Qt::UserRole;
constexpr int kIdRole = kRecordIdRole;
// Price lists whose rights rows every save leaves as they are.
const std::set<std::int64_t> kKeptPriceLists = {5, 6, 7};

::kvLibrary::IkvSystemService& SystemService() {
    return SystemGlobals().dmServices->GetServiceByName(QStringLiteral("kvSystemService")).As<::kvLibrary::IkvSystemService>();
}

// Fills the tables through the plain fetch of the adapter's service with one parameter for each.
void FillWithParam(TkvRemoteDataAdapter& adapter, const std::vector<TkvDataTable*>& tables, const char* param, std::int64_t value) {
    ::kvLibrary::StringArray names;
    ::kvLibrary::TableRequestInfoArray requests;
    // Names and requests are built in step, and every table gets the same single parameter. The
    // answer is matched to the tables by position, not by name.
    for (auto* t : tables) {
        names.push_back(t->LogicalName().toStdString());
        ::kvLibrary::TableRequestInfo r;
        r.MaxRecords = -1;
        r.Parameters = ::kvLibrary::DataParameterArray{{param, rm::Variant(value)}};
        requests.push_back(r);
    }
    const rm::Binary stream = adapter.Service().As<::kvLibrary::IDataAbstractService>().GetData(names, requests);
    auto sets = adapter.DataStreamer().Read(stream);
    // Checked before the first Fill, so an answer with the wrong number of tables changes none of
    // them.
    if (sets.size() != tables.size()) throw std::runtime_error("服务器的应答缺少数据表");
    for (std::size_t i = 0; i < tables.size(); ++i) tables[i]->Fill(std::move(sets[i]));
}

// The rows of a rights table that grant: the value of `field` of every row.
std::set<std::int64_t> Granted(zd::Dataset& d, const char* field) {
    std::set<std::int64_t> out;
    // A right is granted by the row's existence; there is no flag in it to test. Duplicate rows
    // collapse in the set.
    for (d.first(); !d.eof(); d.next()) out.insert(FieldId(d, field));
    return out;
}

// A row to add to a rights table once the ids are reserved.
struct NewRow {
    // Points into a table of the permit data module and does not own it. The row waits here
    // because its id is known only once Save has counted all new rows.
    zd::Dataset* table;
    std::vector<std::pair<const char*, zd::Value>> values;
};

// Makes the table grant exactly `wanted` through `field` (rows of `kept` stay whatever is wanted).
void SyncGrants(zd::Dataset& d, const char* field, const std::set<std::int64_t>& wanted, const std::set<std::int64_t>& kept,
                std::vector<NewRow>& added, std::vector<std::pair<const char*, zd::Value>> fixed) {
    // Compares the rows with the wanted ids. With rows 1, 2 and 5, wanted {2, 3} and kept {5}, row
    // 1 is removed, 2 and 5 stay untouched, and a row for 3 is queued in added. Rows that stay are
    // not rewritten, so they cause no change to send.
    std::set<std::int64_t> present;
    d.first();
    while (!d.eof()) {
        const std::int64_t id = FieldId(d, field);
        if (!wanted.contains(id) && !kept.contains(id)) {
            // No next() after a removal: the loop counts on the cursor then standing on the
            // following row, and a further step would skip that one.
            d.remove();
            continue;
        }
        present.insert(id);
        d.next();
    }
    for (std::int64_t id : wanted)
        if (!present.contains(id)) {
            // Each queued row starts with a copy of the fixed fields, such as the user id, and
            // then gets its own id.
            NewRow row{&d, fixed};
            row.values.emplace_back(field, id);
            added.push_back(std::move(row));
        }
}

// Sets every check of a one-check-column grid.
void CheckAll(QTableWidget* grid, int column, bool on) {
    // The current cell is remembered and put back in the check column, so the mass change does not
    // move the user's place in the list. With no current row nothing is restored.
    const int current = grid->currentRow();
    for (int r = 0; r < grid->rowCount(); ++r) grid->item(r, column)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    if (current >= 0) grid->setCurrentCell(current, column);
}

std::set<std::int64_t> CheckedIds(QTableWidget* grid, int column) {
    std::set<std::int64_t> out;
    // Both the check and the id are read from the same cell. The fill methods must therefore store
    // the id on the check cell and not on the name beside it.
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, column)->checkState() == Qt::Checked) out.insert(grid->item(r, column)->data(kIdRole).toLongLong());
    return out;
}

} // namespace

// What a missing row shows is what the server reads it as (UserPermitDefaultValue).
const std::vector<TkvUserOptionRow> kUserOptions = {
    {"cbxViewCost", "允许查看成本", "查看成本", false, false},
    {"cbxResupplyBill", "允许调整单据日期", "可补单", false, false},
    {"edMinSaleDiscrate", "最低销售折扣权限(%)：", "最低销售折扣权限", true, false},
    {"cbModifySalePrice", "允许修改售价", "可修改销售单价", false, false},
    {"ckCanBelowMinSalePrice", "允许低于最低售价", "允许低于最低售价", false, false},
    {"cbxCanRetailGiveup", "允许零售折让", "允许零售折让", false, true},
    {"edMaxRetailGiveupMoney", "零售最高折让金额（元）：", "零售最高折让金额", true, true},
    {"cbxCanModifyRetailPrice", "零售价格修改", "零售价格修改", false, true},
    {"cbxRetailReturn", "允许零售退货", "允许零售退货", false, true},
    {"cbxViewOtherBill", "查看其它人单据", "查看其它人单据", false, false},
    {"cbxModifyOtherBill", "修改其它人单据", "修改其它人单据", false, false},
    {"cbOnlyMyPartner", "只允许使用本人创建的往来单位", "只允许使用本人创建的往来单位", false, false},
    {"cbxCanSendSMS", "允许发送短信", "允许发送短信", false, false},
};

namespace {
const TkvUserOptionRow& OptionRow(const char* option) {
    for (const auto& o : kUserOptions)
        if (std::string_view(o.option) == option) return o;
    // The names come from this code and not from user input, so a miss is a programming error and
    // is thrown instead of returned.
    throw std::logic_error(std::string("no user option ") + option);
}
const char* const kNoMaximum = "不限";
} // namespace

bool TkvActionPermitItem::Declares(int type) const {
    return std::find(PermitTypes.begin(), PermitTypes.end(), static_cast<std::uint8_t>(type)) != PermitTypes.end();
}

std::int64_t TkvActionPermitItem::AllFlags() const {
    std::int64_t flags = 0;
    // One bit for each declared type: types 0, 2 and 5 give 1 + 4 + 32 = 37.
    for (auto t : PermitTypes) flags |= std::int64_t(1) << t;
    return flags;
}

std::int64_t TkvActionPermitItem::FlagsToStore() const {
    // Bits 0 to 10 that the action does not declare are taken from the stored row, everything else
    // from the edited flags. With types 0 and 1 declared, 13 stored and 2 edited, 13 contributes
    // 12 and the result is 14. So rights the editor cannot show survive a save.
    std::int64_t undeclared = 0;
    for (int t = 0; t <= 10; ++t)
        if (!Declares(t)) undeclared |= std::int64_t(1) << t;
    return (StoredFlags.value_or(0) & undeclared) | (PermitFlags & ~undeclared);
}

std::int64_t NormalizePermitFlags(std::int64_t flags, const TkvActionPermitItem& item) {
    // Clears the undeclared bits 0 to 10 so that the flags in memory hold only what the grid can
    // show: 13 with types 0 and 1 declared becomes 1. Bits above 10 pass unchanged.
    for (int t = 0; t <= 10; ++t)
        if (!item.Declares(t)) flags &= ~(std::int64_t(1) << t);
    return flags;
}

// --- the action -----------------------------------------------------------------------------------

void TkvPermitAction::BuildPermitItems() {
    // Starts again from the registered actions with no rights set. An action that is not
    // registered gets no item, so LoadUserPermits passes over its row and Save leaves it alone.
    items_.clear();
    for (const auto& a : ActionRepository().GetFullActionList()) {
        TkvActionPermitItem item;
        item.ActionId = a.Id;
        item.Caption = a.Caption;
        item.ActionType = static_cast<std::uint8_t>(a.ActionType);
        item.PermitTypes = a.PermitTypes;
        items_[a.Id] = std::move(item);
    }
}

TfmPermit* TkvPermitAction::PermitForm() const { return qobject_cast<TfmPermit*>(Form()); }

void TkvPermitAction::ExecuteWithParams(const TkvParams& params) {
    if (!Form()) {
        auto* form = new TfmPermit(this);
        form->Build();
        // The form has to be set before PermitForm() is used below, since that method casts
        // Form(). The users are loaded last, when all pages exist to be filled.
        SetForm(form);
        form->RefreshUsers();
    }
    // The first parameter is taken as a user id whatever its name. This also runs when the form
    // already exists, so a second call moves it to another user.
    if (params.Count() > 0) PermitForm()->LocateUser(params.Items().front().value.toLongLong());
}

// --- the form -------------------------------------------------------------------------------------

TfmPermit::TfmPermit(TkvPermitAction* action, QWidget* parent) : TkvActionForm(action, QStringLiteral("fmPermit"), parent) {
    actSave = NewAction(QStringLiteral("actSave"), QStringLiteral("保存"), QKeySequence(Qt::CTRL | Qt::Key_S));
    actRefresh = NewAction(QStringLiteral("actRefresh"), QStringLiteral("刷新"), QKeySequence(Qt::CTRL | Qt::Key_R));
    actCopyPermit = NewAction(QStringLiteral("actCopyPermit"), QStringLiteral("复制权限"));
    actSelectRow = NewAction(QStringLiteral("actSelectRow"), QStringLiteral("全选中此行"));
    actSelectColumn = NewAction(QStringLiteral("actSelectColumn"), QStringLiteral("全选中此列"));
    actUnselectRow = NewAction(QStringLiteral("actUnselectRow"), QStringLiteral("取消选中此行"));
    actUnselectColumn = NewAction(QStringLiteral("actUnselectColumn"), QStringLiteral("取消选中此列"));
    actSelectAll = NewAction(QStringLiteral("actSelectAll"), QStringLiteral("全部选中"));
    actUnselectAll = NewAction(QStringLiteral("actUnselectAll"), QStringLiteral("全部取消"));
    actGrantAll = NewAction(QStringLiteral("actGrantAll"), QStringLiteral("授予此用户全部权限"));
    actUnGrantAll = NewAction(QStringLiteral("actUnGrantAll"), QStringLiteral("撤销此用户全部权限"));
    // The icons come from the application host; without an initialized framework the actions
    // simply have none.
    if (auto* host = TkvFramework::Initialized() ? Framework().GetAppHost() : nullptr) {
        actSave->setIcon(host->Image(7));
        actRefresh->setIcon(host->Image(13));
        actCopyPermit->setIcon(host->Image(30));
    }
    connect(actSave, &QAction::triggered, this, [this] {
        RunCommand([this] {
            // A false result means Validate has already told the user why, so nothing more is
            // shown. Errors of the save are thrown and reach RunCommand.
            if (Save()) ShowTip(QStringLiteral("保存成功！"));
        });
    });
    connect(actRefresh, &QAction::triggered, this, [this] { RunCommand([this] { RefreshUsers(); }); });
    connect(actCopyPermit, &QAction::triggered, this, [this] { RunCommand([this] { CopyPermit(); }); });
    connect(actSelectRow, &QAction::triggered, this, [this] { SetRowOrColumn(true, true); });
    connect(actUnselectRow, &QAction::triggered, this, [this] { SetRowOrColumn(true, false); });
    connect(actSelectColumn, &QAction::triggered, this, [this] { SetRowOrColumn(false, true); });
    connect(actUnselectColumn, &QAction::triggered, this, [this] { SetRowOrColumn(false, false); });
    connect(actSelectAll, &QAction::triggered, this, [this] { SetAllCells(true, true); });
    connect(actUnselectAll, &QAction::triggered, this, [this] { SetAllCells(false, false); });
    connect(actGrantAll, &QAction::triggered, this, [this] {
        // SetAllCells reaches only the group on show. The loop then adds the declared bits to
        // every item, including those of groups not visible. Both are needed: on the next store
        // the grid overwrites the items of its own group.
        SetAllCells(true, true);
        for (auto& [id, item] : Action().Items()) item.PermitFlags |= item.AllFlags();
    });
    connect(actUnGrantAll, &QAction::triggered, this, [this] {
        SetAllCells(false, false);
        // Takes away only declared rights. Undeclared bits are kept apart in StoredFlags and
        // return through FlagsToStore.
        for (auto& [id, item] : Action().Items()) item.PermitFlags &= ~item.AllFlags();
    });
    BuildRightsPages();
}

// The constructor accepts nothing but a TkvPermitAction, so the cast needs no check of the type.
TkvPermitAction& TfmPermit::Action() const { return *static_cast<TkvPermitAction*>(GetActionObject()); }

TkvDataTable& TfmPermit::Table(const char* name) const {
    auto* t = SystemGlobals().dmPermit->Table(QString::fromLatin1(name));
    // A wrong table name fails here with the name in the message, not later as a null pointer.
    if (!t) throw std::logic_error(std::string("no data table ") + name);
    return *t;
}

void TfmPermit::InitToolBar() {
    AddActionButtons({actSave, actRefresh, actCopyPermit});
    AddActionButton(actExit, true);
}

void TfmPermit::BuildRightsPages() {
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout()->addWidget(splitter);

    // The users.
    auto* users = new QTabWidget(splitter);
    auto* usersPage = new QWidget(users);
    auto* usersLayout = new QVBoxLayout(usersPage);
    grdUsers = NewGrid(usersPage, {QStringLiteral("用户编码"), QStringLiteral("用户名称")});
    grdUsers->setObjectName(QStringLiteral("grdUsers"));
    grdUsers->setSelectionMode(QAbstractItemView::SingleSelection);
    lbUserCount = new QLabel(QStringLiteral("总共0位职员"), usersPage);
    usersLayout->addWidget(grdUsers);
    usersLayout->addWidget(lbUserCount);
    users->addTab(usersPage, QStringLiteral("用户列表"));
    connect(grdUsers, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        // The signal also comes when only the column changes; reloading the user then would throw
        // away edits not yet saved.
        if (row != previous) UserChanged();
    });

    pcPermit = new QTabWidget(splitter);
    pcPermit->setObjectName(QStringLiteral("pcPermit"));
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 760});

    // "功能权限": the groups beside the check grid of their actions.
    auto* actionsPage = new QWidget(pcPermit);
    auto* actionsLayout = new QHBoxLayout(actionsPage);
    lbPermitType = new QListWidget(actionsPage);
    lbPermitType->setObjectName(QStringLiteral("lbPermitType"));
    lbPermitType->addItems(PermitGroupCaptions());
    lbPermitType->setFixedWidth(120);
    // The row is set before the signal is connected. ShowPermitGroup works on cvPermit_New, which
    // is created only further down.
    lbPermitType->setCurrentRow(0);
    connect(lbPermitType, &QListWidget::currentRowChanged, this, [this](int group) {
        // The list reports -1 when it has no current row, and there is no group to show for that.
        if (group < 0) return;
        TkvWaitCursor wait;
        ShowPermitGroup(group);
    });
    auto* gridSide = new QVBoxLayout;
    cvPermit_New = new QTableWidget(actionsPage);
    cvPermit_New->setObjectName(QStringLiteral("cvPermit_New"));
    cvPermit_New->verticalHeader()->setVisible(false);
    cvPermit_New->verticalHeader()->setDefaultSectionSize(22);
    cvPermit_New->setSelectionMode(QAbstractItemView::SingleSelection);
    cvPermit_New->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* gridMenu = new QMenu(cvPermit_New);
    gridMenu->addActions({actSelectRow, actSelectColumn, actUnselectRow, actUnselectColumn});
    gridMenu->addSeparator();
    gridMenu->addActions({actSelectAll, actUnselectAll});
    gridMenu->addSeparator();
    gridMenu->addActions({actGrantAll, actUnGrantAll});
    // A scroll area reports the position relative to its viewport, so the viewport, not the table
    // itself, has to map it to the screen.
    connect(cvPermit_New, &QWidget::customContextMenuRequested, this,
            [this, gridMenu](const QPoint& at) { gridMenu->popup(cvPermit_New->viewport()->mapToGlobal(at)); });
    // itemChanged fires for changes made by code as well as by the user. Code that fills or sets
    // cells therefore raises filling_ first, and the handler leaves at once.
    connect(cvPermit_New, &QTableWidget::itemChanged, this, &TfmPermit::PermitCellChanged);
    gridSide->addWidget(cvPermit_New);
    auto* gridButtons = new QHBoxLayout;
    auto* button1 = new QPushButton(actSelectAll->text(), actionsPage);
    auto* button2 = new QPushButton(actUnselectAll->text(), actionsPage);
    connect(button1, &QPushButton::clicked, actSelectAll, &QAction::trigger);
    connect(button2, &QPushButton::clicked, actUnselectAll, &QAction::trigger);
    gridButtons->addStretch();
    gridButtons->addWidget(button1);
    gridButtons->addWidget(button2);
    gridSide->addLayout(gridButtons);
    actionsLayout->addWidget(lbPermitType);
    actionsLayout->addLayout(gridSide, 1);
    pcPermit->addTab(actionsPage, QStringLiteral("功能权限"));

    auto* otherPage = new QWidget(pcPermit);
    BuildOtherRightsPage(otherPage);
    pcPermit->addTab(otherPage, QStringLiteral("其它权限"));

    // "售价/折扣权限": two lists with their checks, tabs on the left.
    auto* pricePage = new QWidget(pcPermit);
    auto* priceLayout = new QVBoxLayout(pricePage);
    pcPriceDisc = new QTabWidget(pricePage);
    pcPriceDisc->setTabPosition(QTabWidget::West);
    grdPricePermit = NewGrid(pcPriceDisc, {QStringLiteral("价格名称"), QStringLiteral("有权使用")});
    grdDiscPermit = NewGrid(pcPriceDisc, {QStringLiteral("折扣名称"), QStringLiteral("有权使用")});
    grdPricePermit->setObjectName(QStringLiteral("grdPricePermit"));
    grdDiscPermit->setObjectName(QStringLiteral("grdDiscPermit"));
    pcPriceDisc->addTab(grdPricePermit, QStringLiteral("售价权限"));
    pcPriceDisc->addTab(grdDiscPermit, QStringLiteral("折扣权限"));
    priceLayout->addWidget(pcPriceDisc);
    auto* priceButtons = new QHBoxLayout;
    auto* button3 = new QPushButton(QStringLiteral("全部选中"), pricePage);
    auto* button4 = new QPushButton(QStringLiteral("全部取消"), pricePage);
    // Evaluated at each click, so the pair of buttons acts on whichever of the two lists is in
    // front at that moment.
    const auto onShow = [this] { return pcPriceDisc->currentIndex() == 0 ? grdPricePermit : grdDiscPermit; };
    connect(button3, &QPushButton::clicked, this, [onShow] { CheckAll(onShow(), 1, true); });
    connect(button4, &QPushButton::clicked, this, [onShow] { CheckAll(onShow(), 1, false); });
    priceButtons->addStretch();
    priceButtons->addWidget(button3);
    priceButtons->addWidget(button4);
    priceLayout->addLayout(priceButtons);
    pcPermit->addTab(pricePage, QStringLiteral("售价/折扣权限"));

    // "仓库权限", only while the configuration turns storehouse rights on.
    tsStorehouse = new QWidget(pcPermit);
    auto* storeLayout = new QVBoxLayout(tsStorehouse);
    grdStorehouse = NewGrid(tsStorehouse, {QStringLiteral("仓库名称"), QStringLiteral("有权使用")});
    grdStorehouse->setObjectName(QStringLiteral("grdStorehouse"));
    storeLayout->addWidget(grdStorehouse);
    // Without storehouse control the page has no tab, yet its grid still exists. FillStorehouses
    // and Save use it in either case, so the stored rights pass through a save.
    if (ConfigFlag(QStringLiteral("StorehouseControl"))) pcPermit->addTab(tsStorehouse, QStringLiteral("仓库权限"));
    else tsStorehouse->hide();

    // "往来单位权限": the class tree; a check goes down to every class below.
    auto* partnerPage = new QWidget(pcPermit);
    auto* partnerLayout = new QVBoxLayout(partnerPage);
    tlPartner = new QTreeWidget(partnerPage);
    tlPartner->setObjectName(QStringLiteral("tlPartner"));
    tlPartner->setHeaderLabels({QStringLiteral("往来单位类别"), QStringLiteral("有权使用")});
    tlPartner->header()->resizeSection(0, 260);
    connect(tlPartner, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int column) {
        // Setting the children below raises itemChanged again. The flag stops those calls, as this
        // one already walks the whole branch. Column 0 is ignored because icon changes report
        // there.
        if (filling_ || column != 1) return;
        filling_ = true;
        const bool on = node->checkState(1) == Qt::Checked;
        std::function<void(QTreeWidgetItem*)> down = [&](QTreeWidgetItem* n) {
            for (int i = 0; i < n->childCount(); ++i) {
                // The check spreads downwards only. Unticking one class clears those below it but
                // leaves its parent as it was, so a parent may be granted without all of its
                // children.
                n->child(i)->setCheckState(1, on ? Qt::Checked : Qt::Unchecked);
                down(n->child(i));
            }
        };
        down(node);
        tlPartner->setCurrentItem(node);
        filling_ = false;
    });
    const auto setIcons = [this](QTreeWidgetItem* node) {
        const QList<QIcon>* images = SystemGlobals().dmUI ? &SystemGlobals().dmUI->SmallIL() : nullptr;
        if (!images || images->isEmpty()) return;
        const bool open = node->isExpanded() || node == tlPartner->currentItem();
        // The modulo keeps the index inside a short image list: with 5 images, 12 becomes 2 and 11
        // becomes 1. An empty list was turned away above, which also avoids a division by zero.
        node->setIcon(0, images->value((open ? 12 : 11) % static_cast<int>(images->size())));
    };
    connect(tlPartner, &QTreeWidget::itemExpanded, this, setIcons);
    connect(tlPartner, &QTreeWidget::itemCollapsed, this, setIcons);
    connect(tlPartner, &QTreeWidget::currentItemChanged, this, [setIcons](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        if (now) setIcons(now);
        // The icon depends on being the current node, so the node that was left needs a new one as
        // well as the node that was entered.
        if (before) setIcons(before);
    });
    partnerLayout->addWidget(tlPartner);
    auto* partnerButtons = new QHBoxLayout;
    auto* button5 = new QPushButton(QStringLiteral("全部选中"), partnerPage);
    auto* button6 = new QPushButton(QStringLiteral("全部取消"), partnerPage);
    const auto all = [this](bool on) {
        // The loop visits every node itself, so the downward spreading of each check is switched
        // off to avoid walking the branches again and again.
        filling_ = true;
        for (QTreeWidgetItemIterator it(tlPartner); *it; ++it) (*it)->setCheckState(1, on ? Qt::Checked : Qt::Unchecked);
        filling_ = false;
    };
    connect(button5, &QPushButton::clicked, this, [all] { all(true); });
    connect(button6, &QPushButton::clicked, this, [all] { all(false); });
    partnerButtons->addStretch();
    partnerButtons->addWidget(button5);
    partnerButtons->addWidget(button6);
    partnerLayout->addLayout(partnerButtons);
    pcPermit->addTab(partnerPage, QStringLiteral("往来单位权限"));
}

void TfmPermit::BuildOtherRightsPage(QWidget* page) {
    auto* grid = new QGridLayout(page);
    // Decides only what is visible. Retail options are built in any case, because the fill, the
    // rules and OptionValue look up every row of kUserOptions.
    const bool retail = TkvFramework::Initialized() && ModuleManager().RetailLoaded();
    int row = 0;
    for (const auto& o : kUserOptions) {
        QWidget* control;
        if (o.number) {
            auto* edit = new QDoubleSpinBox(page);
            edit->setRange(0, 100);
            edit->setDecimals(1);
            edit->setFixedWidth(100);
            // "不限" stands for a maximum the user has no row for; a value typed replaces it
            connect(edit, &QDoubleSpinBox::valueChanged, this, [this, edit] {
                // A spin box shows its special text while it stands at the minimum. Once a change
                // by hand has removed it, 0 means zero and no longer "no maximum". During filling
                // the text has to stay as FillOtherRights set it.
                if (!filling_) edit->setSpecialValueText(QString());
            });
            auto* label = new QLabel(QString::fromUtf8(o.caption), page);
            grid->addWidget(label, row, 0);
            grid->addWidget(edit, row, 1, Qt::AlignLeft);
            label->setVisible(!o.retailOnly || retail);
            control = edit;
        } else {
            auto* box = new QCheckBox(QString::fromUtf8(o.caption), page);
            grid->addWidget(box, row, 0, 1, 2);
            control = box;
        }
        control->setObjectName(QString::fromLatin1(o.control));
        control->setVisible(!o.retailOnly || retail);
        // The key is the name under which the option is stored, not the object name of the
        // control. All later lookups use that stored name.
        options_[QString::fromUtf8(o.option)] = control;
        ++row;
        if (QLatin1String(o.control) == QLatin1String("cbxViewCost")) {
            auto* note = new QLabel(QStringLiteral("允许查看成本价，成本金额，毛利，毛利率"), page);
            note->setIndent(20);
            // The note takes a grid row of its own, hence the second increase of the counter.
            grid->addWidget(note, row++, 0, 1, 2);
        }
    }
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(2, 1);
    // Fetched after the loop, when every control is registered; before that the lookup could give
    // null.
    auto* view = OptionBox("查看其它人单据");
    connect(view, &QCheckBox::toggled, this, [this] { ApplyViewOtherRule(); });
    connect(OptionBox("允许零售折让"), &QCheckBox::toggled, this, [this](bool on) {
        // This also fires while FillOtherRights sets the boxes. The stored maximum still ends up
        // on screen, because its row comes after this box in kUserOptions and is set later.
        if (!on) OptionNumber("零售最高折让金额")->setValue(0);
    });
}

QCheckBox* TfmPermit::OptionBox(const char* option) const {
    auto it = options_.find(QString::fromUtf8(option));
    // Null for an unknown name, and also for an option that is a number field, since the cast then
    // fails. OptionNumber works the same way the other way round.
    return it == options_.end() ? nullptr : qobject_cast<QCheckBox*>(it->second);
}

QDoubleSpinBox* TfmPermit::OptionNumber(const char* option) const {
    auto it = options_.find(QString::fromUtf8(option));
    return it == options_.end() ? nullptr : qobject_cast<QDoubleSpinBox*>(it->second);
}

void TfmPermit::ApplyViewOtherRule() {
    auto* modify = OptionBox("修改其它人单据");
    const bool view = OptionBox("查看其它人单据")->isChecked();
    // Modifying other people's bills requires seeing them. Taking the view right away clears the
    // dependent box and locks it; giving it back only unlocks the box and does not tick it.
    if (!view) modify->setChecked(false);
    modify->setEnabled(view);
}

void TfmPermit::InitOnShow() {
    pcPermit->setCurrentIndex(0);
    // Brings the lock on the dependent box in line with its partner, as no toggle may have
    // happened by the time the form appears.
    ApplyViewOtherRule();
    grdUsers->setFocus();
}

void TfmPermit::AdjustForSmallScreen() {
    TkvActionForm::AdjustForSmallScreen();
    lbPermitType->setFixedWidth(100);
}

void TfmPermit::UpdateActions() {
    TkvActionForm::UpdateActions();
    const bool rows = cvPermit_New->rowCount() > 0;
    // The row and column commands need a current cell in a rights column. On the name column they
    // stay disabled, which matches the early return in SetRowOrColumn.
    const bool permitColumn = rows && cvPermit_New->currentColumn() >= kFirstPermitColumn;
    for (QAction* a : {actSelectRow, actSelectColumn, actUnselectRow, actUnselectColumn}) a->setEnabled(permitColumn);
    for (QAction* a : {actSelectAll, actUnselectAll}) a->setEnabled(rows);
    actCopyPermit->setEnabled(grdUsers->rowCount() > 0 && grdUsers->currentRow() >= 0);
}

// --- users -----------------------------------------------------------------------------------------

void TfmPermit::RefreshUsers() {
    TkvWaitCursor wait;
    auto& users = Table("cdsUsers");
    auto& adapter = *SystemGlobals().dmPermit->Adapter(QStringLiteral("DataAdapter"));
    // The adapter is shared with LoadUserPermits, which calls another method with a parameter.
    // Method and parameters are set again here, so the fetch does not depend on what ran before.
    adapter.DataRequest.MethodName = QStringLiteral("GetData");
    adapter.DataRequest.RefreshParams();
    adapter.Fill({&users});
    // Id 0 is the super user, as the refusal in CopyPermit says; his rights are not edited here.
    users.SetFilter(QStringLiteral("ID_ > 0"));
    const std::int64_t previous = currentUser_;
    // Rebuilding the list would otherwise emit changes of the current cell and load users halfway
    // through. The one load wanted is started by hand at the end.
    QSignalBlocker block(grdUsers);
    grdUsers->setRowCount(0);
    auto& d = users.Data();
    int row = 0;
    for (d.first(); !d.eof(); d.next(), ++row) {
        grdUsers->insertRow(row);
        auto* code = ReadOnlyItem(QString::fromStdString(d.value("CODE_").asString()));
        code->setData(kIdRole, QVariant::fromValue<qlonglong>(FieldId(d, "ID_")));
        grdUsers->setItem(row, 0, code);
        grdUsers->setItem(row, 1, ReadOnlyItem(QString::fromStdString(d.value("NAME_").asString())));
    }
    lbUserCount->setText(QStringLiteral("总共%1位职员").arg(grdUsers->rowCount()));
    usersLoaded_ = true;
    // Makes UserChanged see a different user even if the same one is chosen again, so a refresh
    // also reads his rights afresh. With an empty list it stays -1, and Validate then refuses to
    // save.
    currentUser_ = -1;
    if (grdUsers->rowCount() == 0) return;
    // LocateUser loads the user it finds. Only when there was no earlier user, or he is no longer
    // in the list, does the first row take over.
    if (previous <= 0 || !LocateUser(previous)) {
        grdUsers->setCurrentCell(0, 0);
        UserChanged();
    }
}

bool TfmPermit::LocateUser(std::int64_t userId) {
    for (int r = 0; r < grdUsers->rowCount(); ++r)
        if (grdUsers->item(r, 0)->data(kIdRole).toLongLong() == userId) {
            {
                // Blocked so that the load happens once through the call below, whether or not
                // setCurrentCell changes the row.
                QSignalBlocker block(grdUsers);
                grdUsers->setCurrentCell(r, 0);
            }
            UserChanged();
            grdUsers->setFocus();
            return true;
        }
    return false;
}

void TfmPermit::UserChanged() {
    const int row = grdUsers->currentRow();
    if (row < 0) return;
    const std::int64_t id = grdUsers->item(row, 0)->data(kIdRole).toLongLong();
    // A user already loaded is not read again, so edits in progress stay. Code that needs a fresh
    // read has to reset currentUser_ first, as RefreshUsers does.
    if (id == currentUser_) return;
    LoadUserPermits(id);
}

void TfmPermit::LoadUserPermits(std::int64_t userId) {
    TkvWaitCursor wait;
    auto& items = Action().Items();
    // Starts from no rights: an action without a row for this user must not keep the flags of the
    // user before.
    for (auto& [id, item] : items) item.PermitFlags = 0;
    auto& adapter = *SystemGlobals().dmPermit->Adapter(QStringLiteral("DataAdapter"));
    adapter.DataRequest.MethodName = QStringLiteral("GetPermit");
    adapter.DataRequest.RefreshParams();
    adapter.DataRequest.SetParam("AUserId", rm::Variant(userId));
    adapter.Fill({&Table("cdsPermits"), &Table("cdsShopPermit"), &Table("cdsStorehousePermit"), &Table("cdsUserPermit"),
                  &Table("cdsStorehouse"), &Table("cdsPartnerClass"), &Table("cdsPERMITPartner")});
    // Puts the shared adapter back to its usual method, so a later fetch does not repeat the
    // request for this user.
    adapter.DataRequest.MethodName = QStringLiteral("GetData");
    adapter.DataRequest.RefreshParams();
    currentUser_ = userId;
    auto& permits = Table("cdsPermits").Data();
    for (auto& [id, item] : items) {
        item.LoadedFlags = 0;
        // An empty StoredFlags says that the user has no row for the action. That differs from a
        // stored 0: Save adds the missing row but leaves an unchanged 0 alone.
        item.StoredFlags.reset();
    }
    for (permits.first(); !permits.eof(); permits.next()) {
        auto it = items.find(FieldId(permits, "ACTIONID"));
        if (it == items.end()) continue;  // an action of a module that is not loaded
        it->second.StoredFlags = FieldId(permits, "PERMITFLAGS");
        // The grid edits PermitFlags while LoadedFlags stays as the mark for comparison.
        // StoredFlags keeps the raw value with its undeclared bits for FlagsToStore.
        it->second.PermitFlags = it->second.LoadedFlags = NormalizePermitFlags(*it->second.StoredFlags, it->second);
    }
    const int group = currentGroup_;
    currentGroup_ = -1;  // shown again without storing the grid of the previous user
    groupItems_.clear();
    ShowPermitGroup(group);
    // The price and discount rights come through a separate fetch. It has to finish before
    // FillPriceAndDiscLists, which decides the checks from these two tables.
    FillWithParam(adapter, {&Table("cdsPricePermit"), &Table("cdsDiscPermit")}, "AUSERID", userId);
    FillOtherRights();
    FillStorehouses();
    FillPartnerClasses();
    FillPriceAndDiscLists();
    UpdateActions();
}

// --- the action rights grid -------------------------------------------------------------------------

void TfmPermit::ShowPermitGroup(int group) {
    // Leaving a group saves its ticks into the items, because the grid is about to be cleared.
    // Drawing the same group again stores nothing, and a group of -1 means the grid holds nothing
    // to keep.
    if (group != currentGroup_ && currentGroup_ >= 0) StoreGridToItems();
    currentGroup_ = group;
    groupItems_.clear();
    // The set sorts the types and drops repeats. Two actions with types {0, 2} and {0, 1} give the
    // types 0, 1 and 2 in grid columns 3, 4 and 5.
    std::set<int> types;
    for (const auto& [id, item] : Action().Items())
        if (item.ActionType == group) {
            groupItems_.push_back(id);
            for (auto t : item.PermitTypes) types.insert(t);
        }
    // Every setItem and setData below would otherwise call PermitCellChanged, whose rules would
    // alter rights while they are being drawn.
    filling_ = true;
    cvPermit_New->setUpdatesEnabled(false);
    cvPermit_New->clear();
    cvPermit_New->setRowCount(0);
    columnTypes_ = {-1, -1, -1};
    for (int t : types) columnTypes_.push_back(t);
    cvPermit_New->setColumnCount(static_cast<int>(columnTypes_.size()));
    QStringList headers{QStringLiteral("ID"), QString(), QStringLiteral("功能名称")};
    for (std::size_t c = kFirstPermitColumn; c < columnTypes_.size(); ++c) headers << PermitTypeCaption(columnTypes_[c]);
    cvPermit_New->setHorizontalHeaderLabels(headers);
    cvPermit_New->setColumnHidden(0, true);
    cvPermit_New->setColumnHidden(1, true);
    const QFontMetrics metrics(cvPermit_New->font());
    // the screens' names read whole ("销售退货明细查询(按商品)(草稿)")
    int nameWidth = metrics.horizontalAdvance(headers[2]);
    for (std::int64_t id : groupItems_) nameWidth = std::max(nameWidth, metrics.horizontalAdvance(Action().Items().at(id).Caption));
    // Wide enough for the longest caption of the group plus the style's margins, and never below
    // 150 pixels.
    cvPermit_New->setColumnWidth(2, std::max(150, nameWidth + 2 * cvPermit_New->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 12));
    // Half as wide again as the header text, with 48 as the least: 60 pixels of text give 90,
    // while 20 pixels would give 30 and end at 48.
    for (std::size_t c = kFirstPermitColumn; c < columnTypes_.size(); ++c)
        cvPermit_New->setColumnWidth(static_cast<int>(c),
                                     std::max(48, static_cast<int>(std::lround(metrics.horizontalAdvance(headers[static_cast<int>(c)]) * 1.5))));
    int row = 0;
    for (std::int64_t id : groupItems_) {
        const auto& item = Action().Items().at(id);
        cvPermit_New->insertRow(row);
        auto* idCell = ReadOnlyItem(QString::number(id));
        // The id is kept as a number on the hidden cell. The readers below use this role and not
        // the text, so the displayed form does not matter to them.
        idCell->setData(kIdRole, QVariant::fromValue<qlonglong>(id));
        cvPermit_New->setItem(row, 0, idCell);
        cvPermit_New->setItem(row, 1, ReadOnlyItem(QStringLiteral("0")));
        auto* caption = ReadOnlyItem(item.Caption);
        caption->setFlags(Qt::ItemIsEnabled);
        cvPermit_New->setItem(row, 2, caption);
        for (std::size_t c = kFirstPermitColumn; c < columnTypes_.size(); ++c) {
            const int type = columnTypes_[c];
            // Type t is bit t of the flags, the same layout that StoreGridToItems writes back.
            const bool on = (item.PermitFlags >> type) & 1;
            QTableWidgetItem* cell;
            if (item.Declares(type)) {
                cell = CheckItem(on);
            } else {
                cell = new QTableWidgetItem;
                cell->setFlags(Qt::NoItemFlags);  // not this action's: empty, never focused
            }
            // Set for cells without a box as well, so that storing the grid can read every right
            // column in the same way.
            cell->setData(kValueRole, on ? 1 : 0);
            cvPermit_New->setItem(row, static_cast<int>(c), cell);
        }
        ++row;
    }
    cvPermit_New->setUpdatesEnabled(true);
    filling_ = false;
    if (lbPermitType->currentRow() != group) {
        // When the group is set from code, the list follows. Blocking keeps that from calling this
        // method a second time.
        QSignalBlocker block(lbPermitType);
        lbPermitType->setCurrentRow(group);
    }
}

void TfmPermit::StoreGridToItems() {
    // the grid's columns as ticked; the bits the grid has no column for stay as they are
    std::int64_t shown = 0;
    // The mask of bits the grid has columns for. With types 0 and 1 on show the mask is 3; an item
    // with 38 and only type 0 ticked becomes (38 & ~3) | 1 = 37.
    for (std::size_t c = kFirstPermitColumn; c < columnTypes_.size(); ++c) shown |= std::int64_t(1) << columnTypes_[c];
    auto& items = Action().Items();
    for (int r = 0; r < cvPermit_New->rowCount(); ++r) {
        std::int64_t flags = 0;
        for (std::size_t c = kFirstPermitColumn; c < columnTypes_.size(); ++c)
            if (cvPermit_New->item(r, static_cast<int>(c))->data(kValueRole).toInt() != 0) flags |= std::int64_t(1) << columnTypes_[c];
        auto it = items.find(cvPermit_New->item(r, 0)->data(kIdRole).toLongLong());
        if (it != items.end()) it->second.PermitFlags = (it->second.PermitFlags & ~shown) | flags;
    }
}

QTableWidgetItem* TfmPermit::PermitCell(std::int64_t actionId, int type) const {
    // The search begins after the three -1 entries, so the hidden and caption columns cannot
    // match. Null comes back when the group on show lacks the type or the action.
    const auto column = std::find(columnTypes_.begin() + kFirstPermitColumn, columnTypes_.end(), type);
    if (column == columnTypes_.end()) return nullptr;
    for (int r = 0; r < cvPermit_New->rowCount(); ++r)
        if (cvPermit_New->item(r, 0)->data(kIdRole).toLongLong() == actionId)
            return cvPermit_New->item(r, static_cast<int>(column - columnTypes_.begin()));
    return nullptr;
}

void TfmPermit::SetPermitCell(int row, int column, bool on) {
    auto* cell = cvPermit_New->item(row, column);
    if (!cell) return;
    // The old state is put back instead of false, because callers may already be filling; clearing
    // the flag would wake the handler in the middle of their work.
    const bool was = filling_;
    filling_ = true;
    // Both copies of the state are set here, the value role for storing and the check for the eye.
    // A cell without a box takes only the value.
    cell->setData(kValueRole, on ? 1 : 0);
    if (cell->flags() & Qt::ItemIsUserCheckable) cell->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    filling_ = was;
}

void TfmPermit::PermitCellChanged(QTableWidgetItem* cell) {
    // Leaves changes made by code, the caption columns and cells without a box alone. What remains
    // is a click on a right the action has.
    if (filling_ || !cell || cell->column() < kFirstPermitColumn || !(cell->flags() & Qt::ItemIsUserCheckable)) return;
    const bool on = cell->checkState() == Qt::Checked;
    const int row = cell->row();
    // The click changed only the check state; this brings the value role into line, and
    // StoreGridToItems reads that role.
    SetPermitCell(row, cell->column(), on);
    const int type = columnTypes_[static_cast<std::size_t>(cell->column())];
    if (type == ptOpen && !on) {
        // Without the right to open, no other right of the screen means anything.
        for (int c = kFirstPermitColumn; c < cvPermit_New->columnCount(); ++c) SetPermitCell(row, c, false);
    } else if (on && cell->column() != kFirstPermitColumn) {
        // Any other right brings the first right column with it, the one with the lowest type
        // number of the group.
        SetPermitCell(row, kFirstPermitColumn, true);
    }
}

void TfmPermit::SetAllCells(bool declaredOnly, bool on) {
    for (int r = 0; r < cvPermit_New->rowCount(); ++r)
        for (int c = kFirstPermitColumn; c < cvPermit_New->columnCount(); ++c) {
            // Having a box is the mark of a declared right in this grid. With declaredOnly set,
            // ticking passes over the other cells; clearing reaches them all in either mode.
            const bool declared = cvPermit_New->item(r, c)->flags() & Qt::ItemIsUserCheckable;
            SetPermitCell(r, c, on && (declared || !declaredOnly));
        }
}

void TfmPermit::SetRowOrColumn(bool row, bool on) {
    const int r0 = cvPermit_New->currentRow(), c0 = cvPermit_New->currentColumn();
    // Without a current cell among the right columns there is nothing to act on.
    if (r0 < 0 || c0 < kFirstPermitColumn) return;
    if (row)
        for (int c = kFirstPermitColumn; c < cvPermit_New->columnCount(); ++c) SetPermitCell(r0, c, on);
    else
        for (int r = 0; r < cvPermit_New->rowCount(); ++r) SetPermitCell(r, c0, on);
}

// --- the other pages ------------------------------------------------------------------------------------

void TfmPermit::FillOtherRights() {
    auto& rows = Table("cdsUserPermit").Data();
    // Keyed by option name, so the order of the rows does not matter; if a name came twice, the
    // later row would count.
    std::map<QString, QString> stored;
    for (rows.first(); !rows.eof(); rows.next())
        stored[QString::fromStdString(rows.value("NAME_").asString())] = QString::fromStdString(rows.value("VALUE").asString());
    filling_ = true;
    for (const auto& o : kUserOptions) {
        const QString name = QString::fromUtf8(o.option);
        auto it = stored.find(name);
        // A missing row shows the default the program applies to it, so the page reflects what the
        // user can do and not just what is stored.
        const QString value = it == stored.end() ? UserPermitDefaultValue(name) : it->second.trimmed();
        if (o.number) {
            auto* edit = OptionNumber(o.option);
            // The special text must be in place before OptionValue is read below: at the minimum
            // it is what tells "no maximum" from a plain 0.
            edit->setSpecialValueText(value.isEmpty() ? QString::fromUtf8(kNoMaximum) : QString());
            edit->setValue(value.toDouble());
        } else {
            // Only the text "1" ticks the box; any other stored text counts as off.
            OptionBox(o.option)->setChecked(value == QLatin1String("1"));
        }
    }
    filling_ = false;
    // Comes before the values are recorded. A stored modify right without the view right is shown
    // as off, and since that is also what gets recorded, it does not count as a change of the
    // user's.
    ApplyViewOtherRule();
    shownOptions_.clear();
    // Records what the controls show, not what was stored. A stored 33.33 appears as 33.3 and is
    // recorded as such, so Save does not take the rounding for an edit.
    for (const auto& o : kUserOptions) shownOptions_[QString::fromUtf8(o.option)] = OptionValue(o);
}

QString TfmPermit::OptionValue(const TkvUserOptionRow& o) const {
    if (!o.number) return OptionBox(o.option)->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // With the give-up switched off its maximum counts as 0, whatever the field or its special
    // text says.
    if (std::string_view(o.option) == "零售最高折让金额" && !OptionBox("允许零售折让")->isChecked()) return QStringLiteral("0");
    const auto* edit = OptionNumber(o.option);
    // The special text at the minimum means no limit and is stored as an empty text.
    // FillOtherRights turns the same empty text back into that display.
    if (!edit->specialValueText().isEmpty() && edit->value() == edit->minimum()) return QString();
    return QLocale::c().toString(edit->value(), 'f', edit->decimals());
}

void TfmPermit::FillStorehouses() {
    const std::set<std::int64_t> granted = Granted(Table("cdsStorehousePermit").Data(), "STOREHOUSE_ID");
    auto& stores = Table("cdsStorehouse").Data();
    grdStorehouse->setRowCount(0);
    int row = 0;
    for (stores.first(); !stores.eof(); stores.next(), ++row) {
        const std::int64_t id = FieldId(stores, "ID_");
        grdStorehouse->insertRow(row);
        grdStorehouse->setItem(row, 0, ReadOnlyItem(QString::fromStdString(stores.value("NAME_").asString())));
        auto* check = CheckItem(granted.contains(id));
        // The id goes on the check cell, where CheckedIds looks for it.
        check->setData(kIdRole, QVariant::fromValue<qlonglong>(id));
        grdStorehouse->setItem(row, 1, check);
    }
}

void TfmPermit::FillPartnerClasses() {
    const std::set<std::int64_t> granted = Granted(Table("cdsPERMITPartner").Data(), "PARTNERCLASS_ID");
    auto& classes = Table("cdsPartnerClass").Data();
    filling_ = true;
    tlPartner->clear();
    std::map<std::int64_t, QTreeWidgetItem*> nodes;
    // Parents are resolved in a second pass, because a class may arrive before its parent and the
    // map is complete only after the first.
    std::vector<std::pair<std::int64_t, QTreeWidgetItem*>> pending;
    for (classes.first(); !classes.eof(); classes.next()) {
        const std::int64_t id = FieldId(classes, "ID_");
        auto* node = new QTreeWidgetItem({QString::fromStdString(classes.value("NAME_").asString())});
        node->setData(0, kIdRole, QVariant::fromValue<qlonglong>(id));
        node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
        // Two sources tick a class: a row in the user's rights, or the text "Check" in CANUSE of
        // the class row, compared without regard to case.
        const bool on = granted.contains(id) || QString::fromStdString(classes.value("CANUSE").asString()).compare(
                                                    QLatin1String("Check"), Qt::CaseInsensitive) == 0;
        node->setCheckState(1, on ? Qt::Checked : Qt::Unchecked);
        nodes[id] = node;
        pending.emplace_back(classes.isNull("PARENTID") ? -1 : FieldId(classes, "PARENTID"), node);
    }
    for (auto& [parent, node] : pending) {
        auto it = nodes.find(parent);
        // A class whose parent is null, unknown or the class itself becomes a top node, so it
        // still appears. With rows 2 under 1, 1 without a parent and 3 under an unknown 9, class 2
        // hangs below 1 while 1 and 3 stand at the top.
        if (it != nodes.end() && it->second != node) it->second->addChild(node);
        else tlPartner->addTopLevelItem(node);
    }
    tlPartner->expandAll();
    filling_ = false;
}

QTreeWidgetItem* TfmPermit::PartnerClassNode(std::int64_t classId) const {
    // Walks the whole tree for each lookup, and Save calls it once for every class row.
    for (QTreeWidgetItemIterator it(tlPartner); *it; ++it)
        if ((*it)->data(0, kIdRole).toLongLong() == classId) return *it;
    return nullptr;
}

void TfmPermit::FillPriceAndDiscLists() {
    auto& adapter = *SystemGlobals().dmPermit->Adapter(QStringLiteral("DataAdapter1"));
    adapter.DataRequest.MethodName = QStringLiteral("GetData");
    adapter.Fill({&Table("cdsPriceNames"), &Table("cdsDiscNames")});
    // One routine serves both lists, since each has the same two columns and differs only in its
    // names table and its granted ids.
    const auto fill = [](QTableWidget* grid, zd::Dataset& names, const std::set<std::int64_t>& granted) {
        grid->setRowCount(0);
        int row = 0;
        for (names.first(); !names.eof(); names.next(), ++row) {
            const std::int64_t id = FieldId(names, "ID_");
            grid->insertRow(row);
            grid->setItem(row, 0, ReadOnlyItem(QString::fromStdString(names.value("NAME_").asString())));
            auto* check = CheckItem(granted.contains(id));
            check->setData(kIdRole, QVariant::fromValue<qlonglong>(id));
            grid->setItem(row, 1, check);
        }
    };
    // The rows come from the table of names and the ticks from the user's rights, so a list he may
    // not use is still there to be granted.
    fill(grdPricePermit, Table("cdsPriceNames").Data(), Granted(Table("cdsPricePermit").Data(), "PRICEID"));
    fill(grdDiscPermit, Table("cdsDiscNames").Data(), Granted(Table("cdsDiscPermit").Data(), "DISCID"));
}

// --- saving -------------------------------------------------------------------------------------------

bool TfmPermit::Validate() {
    // No users, or none loaded: there is nobody the rows could be written for.
    if (grdUsers->rowCount() == 0 || currentUser_ < 0) {
        ShowTip(QStringLiteral("请先在基本信息中添加职员!"));
        return false;
    }
    auto* minDiscount = OptionNumber("最低销售折扣权限");
    // Takes over text still being typed, so the check sees what is on screen even if the field has
    // not lost the focus.
    minDiscount->interpretText();
    if (minDiscount->value() < 0) {
        minDiscount->setFocus();
        ShowTip(QStringLiteral("销售折扣权限不能小于0"));
        return false;
    }
    // A give-up allowed without a maximum is how the server reads a user who has neither row: only
    // a change of the two asks for a maximum above zero.
    const bool retail = TkvFramework::Initialized() && ModuleManager().RetailLoaded();
    const auto changed = [this](const char* option) {
        // Compares with the record made at the last load or save, in the same text form, so typing
        // a value and putting it back counts as no change.
        return OptionValue(OptionRow(option)) != shownOptions_[QString::fromUtf8(option)];
    };
    const QString most = OptionValue(OptionRow("零售最高折让金额"));
    // Ticking the give-up with a maximum of 0.0 is refused. An empty text means no maximum and
    // passes, and so does a stored pair that was not touched, even with 0.
    if (retail && OptionBox("允许零售折让")->isChecked() && (changed("允许零售折让") || changed("零售最高折让金额")) &&
        !most.isEmpty() && most.toDouble() <= 0) {
        ShowTip(QStringLiteral("零售折让最高金额不能小于或等于零！"));
        return false;
    }
    return true;
}

bool TfmPermit::Save() {
    if (!Validate()) return false;
    TkvWaitCursor wait;
    // One id is used for all rows and for the check on the logged-in user at the end.
    const std::int64_t user = currentUser_;
    // Collects the new rows of all tables, so that a single request can reserve their ids further
    // down.
    std::vector<NewRow> added;
    const zd::Value userValue(user);

    // Rights on partner classes that are gone go for every user, before this user's are written.
    SystemService().ExecuteSQL(
        "delete from PERMIT_PARTNERCLASS  pp where not exists (select 1 from sysclasses c where c.CLASSTYPE = 'PARTNERCLASS' "
        "and pp.PARTNERCLASS_ID = c.ID_)");

    // Price and discount lists: each list granted exactly once.
    auto& prices = Table("cdsPricePermit").Data();
    auto& discs = Table("cdsDiscPermit").Data();
    // Rows of the lists in kKeptPriceLists survive even when unticked, while ticking one of them
    // still adds a row.
    SyncGrants(prices, "PRICEID", CheckedIds(grdPricePermit, 1), kKeptPriceLists, added, {{"USERID", userValue}});
    SyncGrants(discs, "DISCID", CheckedIds(grdDiscPermit, 1), {}, added, {{"USERID", userValue}});

    // Screens: a row for every registered action, flags 0 included; a row the editor did not change
    // stays as it is.
    StoreGridToItems();
    auto& permits = Table("cdsPermits").Data();
    for (const auto& [id, item] : Action().Items()) {
        // Passes over an item only if it has a row and was not changed. An action without a row
        // goes on even when its flags are 0, so it gets one.
        if (item.StoredFlags && item.PermitFlags == item.LoadedFlags) continue;
        const std::int64_t flags = item.FlagsToStore();
        if (permits.locate("ACTIONID", zd::Value(id))) {
            // The edit may have touched only undeclared bits, which FlagsToStore takes out again;
            // then nothing is left to write. A null needs a test of its own to be replaced.
            if (FieldId(permits, "PERMITFLAGS") == flags && !permits.isNull("PERMITFLAGS")) continue;
            permits.edit();
            permits.setValue("PERMITFLAGS", zd::Value(flags));
            permits.post();
        } else {
            added.push_back({&permits, {{"ACTIONID", id}, {"USER_ID", userValue}, {"PERMITFLAGS", flags}, {"OWNER_TYPE", 0}}});
        }
    }

    // Options.
    const bool retail = TkvFramework::Initialized() && ModuleManager().RetailLoaded();
    auto& options = Table("cdsUserPermit").Data();
    for (const auto& o : kUserOptions) {
        // Hidden retail options are not written while the module is absent, so they stay as they
        // were when it is loaded again.
        if (o.retailOnly && !retail) continue;
        const QString value = OptionValue(o);
        if (value == shownOptions_[QString::fromUtf8(o.option)]) continue;  // not changed here: stays as stored, or missing
        const std::string text = value.toStdString();
        // Rows are found by option name. A changed option without a row gets a new one through the
        // list of added rows.
        if (options.locate("NAME_", zd::Value(std::string(o.option)))) {
            if (options.value("VALUE").asString() == text) continue;
            options.edit();
            options.setValue("VALUE", zd::Value(text));
            options.post();
        } else {
            added.push_back({&options, {{"USERID", userValue}, {"NAME_", std::string(o.option)}, {"VALUE", text}}});
        }
    }

    // Storehouses and partner classes: every row of the tables, whatever the tree shows.
    SyncGrants(Table("cdsStorehousePermit").Data(), "STOREHOUSE_ID", CheckedIds(grdStorehouse, 1), {}, added,
               {{"USER_ID", userValue}});
    std::set<std::int64_t> classes;
    auto& classRows = Table("cdsPartnerClass").Data();
    // The classes are taken from the table and looked up in the tree, where the node supplies the
    // tick. A class without a node counts as not granted.
    for (classRows.first(); !classRows.eof(); classRows.next())
        if (auto* node = PartnerClassNode(FieldId(classRows, "ID_")); node && node->checkState(1) == Qt::Checked)
            classes.insert(FieldId(classRows, "ID_"));
    SyncGrants(Table("cdsPERMITPartner").Data(), "PARTNERCLASS_ID", classes, {}, added, {{"USER_ID", userValue}});

    // New rows take a block of ids.
    if (!added.empty()) {
        // One request for all tables together. For 3 new rows and a start of 101 the ids are 101,
        // 102 and 103, handed out in the order in which the rows were queued.
        std::int64_t next = Framework().GetStepId(static_cast<int>(added.size()));
        for (auto& row : added) {
            row.table->append();
            row.table->setValue("ID_", zd::Value(next++));
            for (auto& [field, value] : row.values) row.table->setValue(field, value);
            row.table->post();
        }
    }

    // One call, one transaction on the server.
    std::vector<std::pair<TkvDataTable*, zd::Dataset*>> tables;
    // The tables that hold rights of this user. The lists of names, storehouses and classes are
    // only read and have no place here.
    for (const char* name : {"cdsPricePermit", "cdsDiscPermit", "cdsPermits", "cdsUserPermit", "cdsStorehousePermit", "cdsPERMITPartner"})
        tables.emplace_back(&Table(name), &Table(name).Data());
    std::vector<zd::Delta> deltas;
    // Only tables with changes are sent; each delta carries the logical name by which its result
    // is found again.
    for (auto& [table, data] : tables)
        if (data->hasChanges()) deltas.push_back(NamedDelta(*data, table->LogicalName().toStdString()));
    try {
        for (const auto& result : ApplyDeltas(SystemGlobals().dmServices->GetServiceByName(QStringLiteral("kvSystemService")), deltas))
            for (auto& [table, data] : tables)
                if (zd::equalsNoCase(result.name, table->LogicalName().toStdString())) zd::mergeDeltaResult(*data, result);
    } catch (...) {
        // Nothing was stored: the rows go back to what was read, the screen keeps what was typed.
        for (auto& [table, data] : tables) data->cancelUpdates();
        throw;
    }
    // what is stored now is what the next save compares with
    for (auto& [id, item] : Action().Items()) {
        if (item.StoredFlags && item.PermitFlags == item.LoadedFlags) continue;
        // Must be computed before LoadedFlags is renewed and with the same test as in the write
        // loop above, so that exactly the items written there move on. StoredFlags then equals the
        // row on the server.
        item.StoredFlags = item.FlagsToStore();
        item.LoadedFlags = item.PermitFlags;
    }
    for (const auto& o : kUserOptions)
        if (!o.retailOnly || retail) shownOptions_[QString::fromUtf8(o.option)] = OptionValue(o);
    SystemService().NotifyBaseInfoChanged("PriceNames");
    SystemService().NotifyBaseInfoChanged("DiscNames");
    // One's own rights take effect at once: menus and navigator follow.
    if (TkvFramework::Initialized() && user == LoginObject().GetLoginInfo().UserId) {
        // Read back from the server instead of being built from the screen, so the client works
        // with the rights as they were stored. The message follows the load, because what it
        // refreshes depends on them.
        const rm::Binary stream = SystemService().GetPermit(user, std::nullopt);
        UserPermit().Load(user, stream);
        Framework().PostMessage(1133);
    }
    return true;
}

// --- copying ------------------------------------------------------------------------------------------

void TfmPermit::CopyPermit() {
    const int row = grdUsers->currentRow();
    if (row < 0) return;
    const std::int64_t source = grdUsers->item(row, 0)->data(kIdRole).toLongLong();
    const QString sourceName = grdUsers->item(row, 1)->text();
    const QString title = QStringLiteral("复制权限的目标用户");
    std::int64_t target = -1;
    // If a chooser is set it replaces the dialog and gets the same title; otherwise the picker
    // lists the loaded users.
    if (ChooseTarget) {
        target = ChooseTarget(title);
    } else {
        TfmPickUser picker(title, Table("cdsUsers"), this);
        if (picker.exec() == QDialog::Accepted) target = picker.Chosen();
    }
    // Covers both a cancelled dialog and a picker without a chosen row, as each leaves -1.
    if (target < 0) return;
    if (target == source) return ShowTip(QStringLiteral("不能复制权限到自身！"));
    // The picker leaves out id 0, so this can only come from ChooseTarget.
    if (target == 0) return ShowTip(QStringLiteral("不能复制权限到超级用户！"));
    const QString targetName = Table("cdsUsers").NameOf(target);
    if (!Ask(QStringLiteral("确认要将用户<%1>的权限复制到<%2>吗?\r目标用户的原有权限数据将被覆盖。").arg(sourceName, targetName),
             QStringLiteral("确认复制权限")))
        return;
    // Only the two ids are sent and the copying happens in the database. Ticks of the source user
    // that were not saved are therefore not copied.
    SystemService().ExecuteSQLWithTransaction("execute procedure p_permit_copy(" + std::to_string(source) + ", " +
                                              std::to_string(target) + ")");
    // The target differs from the user on show, so this reads his rights from the server and
    // displays what the copy has produced.
    LocateUser(target);
}

TfmPickUser::TfmPickUser(const QString& title, TkvDataTable& users, QWidget* parent)
    : TkvPickDialog(parent, QStringLiteral("确 定"), QStringLiteral("取 消")) {
    setWindowTitle(title);
    resize(360, 420);
    grdUsers = NewGrid(this, {QStringLiteral("用户编码"), QStringLiteral("用户名称")});
    grdUsers->setSelectionMode(QAbstractItemView::SingleSelection);
    auto& d = users.Data();
    int row = 0;
    for (d.first(); !d.eof(); d.next()) {
        const std::int64_t id = FieldId(d, "ID_");
        // Skipped rows must not raise the counter, which is why it moves on only where the last
        // cell of a row is set. The super user cannot be a target and is left out here.
        if (id <= 0) continue;
        grdUsers->insertRow(row);
        auto* code = ReadOnlyItem(QString::fromStdString(d.value("CODE_").asString()));
        code->setData(kIdRole, QVariant::fromValue<qlonglong>(id));
        grdUsers->setItem(row, 0, code);
        grdUsers->setItem(row++, 1, ReadOnlyItem(QString::fromStdString(d.value("NAME_").asString())));
    }
    SetRows(grdUsers);
    // Preselects the first user, so accepting at once gives a valid id. An empty list has no
    // current row, and Chosen() then returns -1.
    if (row > 0) grdUsers->setCurrentCell(0, 0);
}

std::int64_t TfmPickUser::Chosen() const {
    const int row = grdUsers->currentRow();
    // The id is read from the code cell in column 0, the place where the constructor stored it.
    return row < 0 ? -1 : grdUsers->item(row, 0)->data(kIdRole).toLongLong();
}

void RegisterPermitScreen() {
    RegisterSystemScreen({.caption = kPermitCaption, .actionClass = "TkvPermitAction", .formClass = "TfmPermit", .actionId = 0x6DDE42950104A00C},
                         [] { return std::make_unique<TkvPermitAction>(); });
}

} // namespace kv::sysmodule
