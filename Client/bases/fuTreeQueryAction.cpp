// The tree base of the statistics: the class tree of the statistic's kind in step with the grid.
#include "DatasetTree.hpp"
#include "SessionShop.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "zembra/data/stream.hpp"

#include <QGroupBox>
#include <QTabBar>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

namespace kv::queries {

using namespace kv::client;
namespace zd = zembra::data;

namespace {
// Holds the class id on column 0 of each tree item; GetCurrentClassId, FocusClass and GridKey read
// it back from there.
constexpr int kIdRole = Qt::UserRole + 1;
// The class panel's least width on a screen of 1280 pixels and more, and on a narrower one.
constexpr int kWidePanel = 220, kNarrowPanel = 150, kWideScreen = 1280;
const QString kIllegal = QStringLiteral("查询内容中包含非法字符，请不要输入(%,'')等字符");
// One such character anywhere in the text is enough to refuse it; an empty text passes, since
// searching without a keyword is allowed.
bool HasIllegal(const QString& text) { return text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('\'')); }
} // namespace

// Builds the class panel and wires its signals to RunQuery. The order in which the tabs are added
// is a contract: BindQueryParams picks its parameters by page index, 0 for the tree, 1 for the
// keyword and 2 for the exact search.
TfmTreeQuery::TfmTreeQuery(TkvQueryAction& action, const TkvQueryScreen& screen, QWidget* parent)
    : TfmQueryAction(action, screen, parent) {
    auto* panel = panel_ = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel2"));
    panel->setFixedWidth(kWidePanel);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    pcType = new QTabWidget(panel);
    pcType->setObjectName(QStringLiteral("pcType"));
    // 类别检索
    auto* tsType = new QWidget;
    auto* typeLayout = new QVBoxLayout(tsType);
    TypeTree = new QTreeWidget;
    TypeTree->setObjectName(QStringLiteral("TypeTree"));
    TypeTree->setHeaderHidden(true);
    TypeTree->setColumnCount(2);
    TypeTree->hideColumn(1);
    typeLayout->addWidget(TypeTree, 1);
    auto* edLineMode = new QGroupBox(QStringLiteral("统计方式"));
    edLineMode->setObjectName(QStringLiteral("edLineMode"));
    auto* modes = new QHBoxLayout(edLineMode);
    rbTreeMode = new QRadioButton(QStringLiteral("树形"));
    rbListMode = new QRadioButton(QStringLiteral("列表"));
    rbTreeMode->setChecked(true);
    modes->addWidget(rbTreeMode);
    modes->addWidget(rbListMode);
    typeLayout->addWidget(edLineMode);
    pcType->addTab(tsType, QStringLiteral("类别检索"));
    // 名称检索
    auto* tsItem = new QWidget;
    auto* itemLayout = new QVBoxLayout(tsItem);
    itemLayout->addWidget(new QLabel(QStringLiteral("请输入查询关键字：")));
    edQueryStr = new QLineEdit;
    edQueryStr->setObjectName(QStringLiteral("edQueryStr"));
    edQueryStr->setProperty(kv::baseforms::kKeepWidth, true);
    itemLayout->addWidget(edQueryStr);
    itemLayout->addWidget(new QLabel(QStringLiteral("提示：不输入关键字\n可以查询所有信息")));
    itemLayout->addStretch();
    pcType->addTab(tsItem, QStringLiteral("名称检索"));
    // 精确查找 (goods only)
    // owned by the form even where its tab is left out (the editors below stay valid and die with it)
    auto* tsSearch = new QWidget(this);
    auto* searchLayout = new QVBoxLayout(tsSearch);
    const auto line = [searchLayout](const QString& caption, const char* name) {
        searchLayout->addWidget(new QLabel(caption));
        auto* e = new QLineEdit;
        e->setObjectName(QString::fromLatin1(name));
        e->setProperty(kv::baseforms::kKeepWidth, true);
        searchLayout->addWidget(e);
        return e;
    };
    edQueryName = line(QStringLiteral("商品名称："), "edQueryName");
    edQueryUnit = line(QStringLiteral("商品规格："), "edQueryUnit");
    edQueryCode = line(QStringLiteral("商品编码："), "edQueryCode");
    cxBtnQuery = new QPushButton(QStringLiteral("查找"));
    cxBtnQuery->setObjectName(QStringLiteral("cxBtnQuery"));
    searchLayout->addWidget(cxBtnQuery);
    searchLayout->addWidget(new QLabel(QStringLiteral("提示：不输入关键字\n可以查询所有信息")));
    searchLayout->addStretch();
    // Page index 2 exists for tree kind 1 only, so the other kinds never reach that case in
    // BindQueryParams.
    if (screen.treeKind == 1) pcType->addTab(tsSearch, QStringLiteral("精确查找"));
    else tsSearch->hide();
    // every tab reads whole: the panel is never narrower than they are
    pcType->setElideMode(Qt::ElideNone);
    pcType->setUsesScrollButtons(false);
    panelLayout->addWidget(pcType);
    // Index 0 puts the panel ahead of whatever the base class has placed in the body layout.
    BodyLayout()->insertWidget(0, panel);

    // Key presses of the tree reach eventFilter through this, which replaces the tree's own
    // handling of the Left key.
    TypeTree->installEventFilter(this);
    kv::baseforms::FollowClassNodeIcons(TypeTree);
    // InitTree, FocusClass and GridKey raise quiet_ while they move the current item, so this
    // handler leaves the query to them or to their callers. A move made without it, such as the
    // clerk's pick or the Left key in eventFilter, runs the query here.
    connect(TypeTree, &QTreeWidget::currentItemChanged, this, [this] {
        if (quiet_) return;
        if (TkvFramework::Initialized()) Framework().CheckConnection(true);
        RunQuery();
    });
    // The two radio buttons exclude each other, so this one toggles on a switch in either
    // direction; connecting rbTreeMode as well would run the query twice.
    connect(rbListMode, &QRadioButton::toggled, this, [this] { RunQuery(); });
    connect(edQueryStr, &QLineEdit::returnPressed, this, [this] {
        RunQuery();
        edQueryStr->setFocus();
    });
    connect(pcType, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == 1) edQueryStr->setFocus();
    });
    connect(cxBtnQuery, &QPushButton::clicked, this, [this] {
        // The loop stops at the first editor with a refused character, so the clerk gets one tip
        // and no query runs.
        for (auto* e : {edQueryName, edQueryUnit, edQueryCode})
            if (HasIllegal(e->text())) {
                ShowTip(kIllegal);
                edQueryName->setFocus();
                return;
            }
        RunQuery();
        edQueryName->setFocus();
    });
}

// The tree is loaded before the panel is fitted, because the fit measures the class names. The
// flag keeps a tree that LocateClassAndObject has loaded before the first show.
void TfmTreeQuery::InitOnShow() {
    if (!treeLoaded_) InitTree();
    FitClassPanel(width());
    TfmQueryAction::InitOnShow();
    pcType->setCurrentIndex(0);
}

void TfmTreeQuery::InitTree() {
    // Set before the load, so a load that brings no dataset is not repeated by the next InitOnShow
    // or LocateClassAndObject.
    treeLoaded_ = true;
    // Clearing the tree and choosing its first item both change the current item; without the flag
    // each could start a query in the middle of the load.
    quiet_ = true;
    TypeTree->clear();
    RunCommand([&] {
        // the account tree: the accounts below the screen's own, each of those a root
        const bool accounts = Screen().treeKind == 4;
        // A list such as "101,,102" gives the two codes 101 and 102; a doubled or trailing comma
        // adds no empty code.
        const QStringList roots = QString::fromUtf8(Screen().accountRoots ? Screen().accountRoots : "").split(QLatin1Char(','), Qt::SkipEmptyParts);
        const std::int64_t shop = kv::baseforms::SessionShop();
        auto sets = zd::readDatasets(accounts ? ServiceProxy().GetBaseInfoService().GetChildAccountsByParentCodeList(
                                                    roots.join(QLatin1Char(',')).toStdString(), 0, shop, false)
                                              : ServiceProxy().GetQueryService().GetTreeDataSet(Screen().treeKind));
        if (!sets.empty()) {
            const auto& ds = sets.front();
            // The two services name the parent column differently, so the field is chosen by the
            // same flag as the call.
            const int id = ds.fieldIndex("ID_"), parent = ds.fieldIndex(accounts ? "PARENT_ID" : "PARENTID"), name = ds.fieldIndex("NAME_"),
                      code = ds.fieldIndex("CODE_");
            // Two passes build the tree: the first makes an item for each row and indexes it by
            // id, the second hangs the items up, when each possible parent exists.
            std::map<std::int64_t, QTreeWidgetItem*> items;
            std::vector<std::pair<std::int64_t, QTreeWidgetItem*>> pending;
            for (std::size_t r = 0; r < ds.recordCount(); ++r) {
                const auto& row = ds.visibleRow(r).values;
                // the code in a hidden second column orders the classes as the grid orders them
                auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(row[static_cast<std::size_t>(name)].asString()),
                                                             QString::fromStdString(row[static_cast<std::size_t>(code)].asString())});
                const std::int64_t classId = row[static_cast<std::size_t>(id)].asInt64();
                item->setData(0, kIdRole, QVariant(qint64(classId)));
                item->setToolTip(0, QString::fromStdString(row[static_cast<std::size_t>(code)].asString()));
                items[classId] = item;
                const auto& p = row[static_cast<std::size_t>(parent)];
                // An account named in the screen's list goes to the top even if its row has a
                // parent. The code is trimmed so that padding does not spoil the match.
                const bool root = accounts && roots.contains(QString::fromStdString(row[static_cast<std::size_t>(code)].asString()).trimmed());
                // -1 stands for no parent; the lookup below finds nothing for it as long as no row
                // carries that id.
                pending.push_back({p.isNull() || root ? -1 : p.asInt64(), item});
            }
            // parents before children whatever the order of the rows; a parent not in the tree is the root
            for (const auto& [parentId, item] : pending) {
                auto it = items.find(parentId);
                // A row that names itself as its parent goes to the top instead of under itself.
                // Rows 5 (parent 2), 2 (no parent) and 7 (parent 7) give 2 and 7 at the top, with
                // 5 under 2.
                if (it != items.end() && it->second != item) it->second->addChild(item);
                else TypeTree->addTopLevelItem(item);
            }
            // Codes compare as text, so "10" sorts before "9"; the codes need equal widths per
            // level to come out in number order.
            TypeTree->sortItems(1, Qt::AscendingOrder);
            // Depth 0 opens the top items only, so their direct children show and deeper classes
            // stay folded.
            TypeTree->expandToDepth(0);
            for (QTreeWidgetItemIterator it(TypeTree); *it; ++it) kv::baseforms::UpdateClassNodeIcon(*TypeTree, *it);
            // Comes after the sort, so the first item is the one with the lowest code. It is
            // chosen while quiet_ is set and therefore starts no query by itself.
            if (TypeTree->topLevelItemCount() > 0) TypeTree->setCurrentItem(TypeTree->topLevelItem(0));
        }
    });
    quiet_ = false;
}

// Both constants must name the same item role; changing one alone stops the build.
static_assert(TfmTreeQuery::kImageRole == kv::baseforms::kClassImageRole);

int TfmTreeQuery::NodeImage(const QTreeWidgetItem* item) const { return kv::baseforms::ClassNodeImage(*TypeTree, item); }

bool TfmTreeQuery::eventFilter(QObject* watched, QEvent* event) {
    // Left folds the focused class's parent away (the class's own sub-classes keep their state)
    // and the focus goes up to it
    if (watched == TypeTree && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Left) {
        // The selected item is preferred, and the current one serves when nothing is selected.
        const auto selected = TypeTree->selectedItems();
        QTreeWidgetItem* first = selected.isEmpty() ? TypeTree->currentItem() : selected.front();
        if (first && first->parent()) {
            first->parent()->setExpanded(false);
            // quiet_ is not set here, so moving to the parent also queries the parent class
            // through the currentItemChanged handler.
            TypeTree->setCurrentItem(first->parent());
        }
        // The key is swallowed on a top item too, where nothing moves, so the tree's own Left
        // handling never runs.
        return true;
    }
    return TfmQueryAction::eventFilter(watched, event);
}

// An empty tree or one without a current item gives -1 instead of an invalid variant.
QVariant TfmTreeQuery::GetCurrentClassId() const {
    auto* item = TypeTree->currentItem();
    return item ? item->data(0, kIdRole) : QVariant(qint64(-1));
}

int TfmTreeQuery::LineMode() const { return rbListMode->isChecked() ? 1 : 0; }

// Checking the other button fires the toggled signal and so runs the query; asking for the mode
// already set does neither. A value other than 1 selects the tree mode.
void TfmTreeQuery::SetLineMode(int mode) {
    if (mode == LineMode()) return;
    (mode == 1 ? rbListMode : rbTreeMode)->setChecked(true);
}

// Returning false refuses the query. The keyword is tested whichever tab is open, and the trimmed
// copy serves the test only: the text is sent as typed.
bool TfmTreeQuery::BindQueryParams(TkvQueryParamObject& params) {
    const QString text = edQueryStr->text().trimmed();
    if (!text.isEmpty() && HasIllegal(text)) {
        ShowTip(kIllegal);
        edQueryStr->setFocus();
        return false;
    }
    // An invalid variant fills the parameters that the open tab does not use, so they are still
    // passed by name.
    const QVariant none;
    switch (pcType->currentIndex()) {
    case 1: params.AddParamMap(QStringLiteral("QueryStr"), TkvCondition::Equal, edQueryStr->text()); break;
    case 2:
        params.AddParamMap(QStringLiteral("ASEARCH"), TkvCondition::Equal, 1);
        params.AddParamMap(QStringLiteral("QueryGOODSNAME"), TkvCondition::Equal, edQueryName->text());
        params.AddParamMap(QStringLiteral("QueryGOODSCODE"), TkvCondition::Equal, edQueryCode->text());
        params.AddParamMap(QStringLiteral("QueryGOODSSPECIAL"), TkvCondition::Equal, edQueryUnit->text());
        params.AddParamMap(QStringLiteral("QueryStr"), TkvCondition::Equal, none);
        break;
    default:
        params.AddParamMap(QStringLiteral("ASEARCH"), TkvCondition::Equal, 0);
        for (const char* n : {"QueryGOODSNAME", "QueryGOODSCODE", "QueryGOODSSPECIAL", "QueryStr"})
            params.AddParamMap(QString::fromLatin1(n), TkvCondition::Equal, none);
    }
    // The line mode goes along with each of the tabs; the base class then adds its own parameters
    // and has the last word on the result.
    params.AddParamMap(QStringLiteral("LineMode"), TkvCondition::Equal, LineMode());
    return TfmQueryAction::BindQueryParams(params);
}

// Makes the class current and queries it. The query is run here and not by the signal, because a
// class that is already current sends no change signal; quiet_ prevents a second run when it does
// change. An unknown id returns false and leaves tree and grid as they were.
bool TfmTreeQuery::FocusClass(std::int64_t classId) {
    QTreeWidgetItemIterator it(TypeTree);
    for (; *it; ++it)
        if ((*it)->data(0, kIdRole).toLongLong() == classId) {
            quiet_ = true;
            TypeTree->setCurrentItem(*it);
            quiet_ = false;
            RunQuery();
            return true;
        }
    return false;
}

// True means the row has been dealt with and the caller must stop; false leaves it to the caller,
// as for an object row.
bool TfmTreeQuery::Descend() {
    if (!HasField(QStringLiteral("ISTYPE"))) return false;
    if (IsObjectRow()) return false;
    if (!HasField(QStringLiteral("OBJECTID"))) {
        ShowError(QStringLiteral("存贮过程 \"%1\" 中没有使用 \"ObjectId\" 参数作为每行的ID!").arg(Result().LogicalName()));
        // Counts as dealt with, so that the callers do not go on to treat the class row as an
        // object.
        return true;
    }
    FocusClass(RowValue(QStringLiteral("OBJECTID")).toLongLong());
    return true;
}

void TfmTreeQuery::GridDoubleClicked(const QModelIndex& index) {
    // Descend also answers false when ISTYPE is missing, which would otherwise look like an object
    // row and pass to the base class.
    if (!HasField(QStringLiteral("ISTYPE"))) return;
    if (Descend()) return;
    TfmQueryAction::GridDoubleClicked(index);
}

void TfmTreeQuery::GridKey(QKeyEvent* event) {
    if (event->key() == Qt::Key_Backspace) {
        auto* item = TypeTree->currentItem();
        if (!item || !item->parent()) return;
        // The id is read before the move, since it is needed afterwards to find the class just
        // left. Going up from class 12 to its parent 3 queries 3 and then looks for the row whose
        // OBJECTID is 12.
        const QVariant from = item->data(0, kIdRole);
        quiet_ = true;
        TypeTree->setCurrentItem(item->parent());
        quiet_ = false;
        RunQuery();
        LocateRow(QStringLiteral("OBJECTID"), from);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!HasField(QStringLiteral("ISTYPE"))) return;
        if (Descend()) return;
        TfmQueryAction::GridKey(event);
    }
}

void TfmTreeQuery::LocateClassAndObject(std::int64_t classId, std::int64_t objectId) {
    // a screen opened with an object before it was first shown has its tree still to load
    if (!treeLoaded_) InitTree();
    // FocusClass has already run the query when it finds the class; otherwise it runs here, so
    // that LocateRow searches fresh rows in both cases.
    if (!FocusClass(classId)) RunQuery();
    LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(objectId)));
    gdQuery->setFocus();
}

void TfmTreeQuery::resizeEvent(QResizeEvent* event) {
    // The new width is taken from the event and handed on, so the panel is fitted before the base
    // class handles the resize.
    FitClassPanel(event->size().width());
    TfmQueryAction::resizeEvent(event);
}

// Chooses the panel's width and the side its tabs sit on, from the form's width and what the
// contents need.
void TfmTreeQuery::FitClassPanel(int formWidth) {
    const int least = formWidth < kWideScreen ? kNarrowPanel : kWidePanel;
    // the classes shown, each after its depth's indent and its folder, the scroll bar beside them
    auto* bar = TypeTree->verticalScrollBar();
    // The size hint is negative when there is nothing to measure, hence the floor of 0. The cast
    // is needed because QTreeView declares this method protected while its base has it public.
    const int names = std::max(static_cast<const QAbstractItemView*>(TypeTree)->sizeHintForColumn(0), 0) + 2 * TypeTree->frameWidth() +
                      (bar->isVisible() ? bar->width() : 0);
    // what the panel takes with its tabs across or down its side: the tabs, the pages' labels and
    // choices, and the class names whole
    const auto takes = [&](QTabWidget::TabPosition at) {
        pcType->setTabPosition(at);
        // The name width is forced only while the panel is measured; left in place it would stop
        // the tree from shrinking in a narrow form.
        TypeTree->setMinimumWidth(names);
        const int w = panel_->minimumSizeHint().width();
        TypeTree->setMinimumWidth(0);
        return w;
    };
    // Each call moves the tabs as a side effect, so the final position has to be set again below.
    const int down = takes(QTabWidget::West), across = takes(QTabWidget::North);
    // the tabs side by side where that takes no more than the panel's width anyway; a quarter of
    // the screen at most, so that the grid keeps the rest
    const bool sideBySide = across <= std::max(least, down);
    // A form 1600 wide has a least width of 220 and a cap of 400. If the tabs need 260 down and
    // 240 across, they go across at width 240; if they need 300 across, they go down the side at
    // 260.
    const int width = std::min(std::max(least, sideBySide ? across : down), std::max(least, formWidth / 4));
    // The cap can overrule the first choice: at form width 1000 the cap is 250, so tabs needing
    // 280 down and 270 across get 250, too little for them across, and go down the side.
    pcType->setTabPosition(sideBySide && across <= width ? QTabWidget::North : QTabWidget::West);
    panel_->setFixedWidth(width);
}

} // namespace kv::queries
