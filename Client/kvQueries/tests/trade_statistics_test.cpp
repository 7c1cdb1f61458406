// The sixteen trade statistics over the known March: every screen in tree and list mode shows what
// a direct select of its procedure answers for the parameters it sent; the tree at the root stands
// at the root class; a drill-down from each object row opens its detail list with the row's
// conditions, and the list's total is the row's; the list drilled into keeps a tab of its own beside
// the one the clerk opens from the menu.
#include "QueriesFixture.hpp"

#include "kv/client/Host.hpp"
#include "kv/client/MenuController.hpp"

#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace kvqueriestest {
namespace {

class TradeStatistics : public QueriesClient {};

struct StatisticCase {
    const char* caption;
    const char* money;         // the row's money the detail's TOTALMONEY adds up to
    const char* detail;        // the list it drills into
    const char* objectParam;   // the detail's input the row's object goes to
};

const StatisticCase kStatistics[] = {
    {"采购统计(按职员)", "SUM_WITHTAX", "采购明细查询(按职员)", "EMPLOYEE_ID"},
    {"采购统计(按商品)", "SUM_WITHTAX", "采购明细查询(按商品)", "Goods_Id"},
    {"采购统计(按仓库)", "SUM_WITHTAX", "采购明细查询(按仓库)", "STOREHOUSE_ID"},
    {"采购统计(按供应商)", "SUM_WITHTAX", "采购明细查询(按供应商)", "Partner_Id"},
    {"采购退货统计(按职员)", "DISCOUNTSUM_RETURN", "采购退货明细查询(按职员)", "EMPLOYEE_ID"},
    {"采购退货统计(按商品)", "DISCOUNTSUM_RETURN", "采购退货明细查询(按商品)", "Goods_Id"},
    {"采购退货统计(按供应商)", "DISCOUNTSUM_RETURN", "采购退货明细查询(按供应商)", "Partner_Id"},
    {"采购退货统计(按仓库)", "DISCOUNTSUM_RETURN", "采购退货明细查询(按仓库)", "STOREHOUSE_ID"},
    {"销售统计(按客户)", "SUM_WITHTAX", "销售明细查询(按客户)", "Partner_Id"},
    {"销售统计(按职员)", "SUM_WITHTAX", "销售明细查询(按职员)", "EMPLOYEE_ID"},
    {"销售统计(按商品)", "SUM_WITHTAX", "销售明细查询(按商品)", "Goods_Id"},
    {"销售统计(按仓库)", "SUM_WITHTAX", "销售明细查询(按仓库)", "STOREHOUSE_ID"},
    {"销售退货统计(按职员)", "DISCOUNTSUM_RETURN", "销售退货明细查询(按职员)", "EMPLOYEE_ID"},
    {"销售退货统计(按商品)", "DISCOUNTSUM_RETURN", "销售退货明细查询(按商品)", "Goods_Id"},
    {"销售退货统计(按客户)", "DISCOUNTSUM_RETURN", "销售退货明细查询(按客户)", "Partner_Id"},
    {"销售退货统计(按仓库)", "DISCOUNTSUM_RETURN", "销售退货明细查询(按仓库)", "STOREHOUSE_ID"},
};

TfmTreeQuery* AsTree(TfmQueryAction* form) { return dynamic_cast<TfmTreeQuery*>(form); }

TEST_F(TradeStatistics, EachScreenShowsWhatItsProcedureAnswersInTreeAndListMode) {
    const std::string goodsClass = std::to_string(fix.classC);
    for (const auto& c : kStatistics) {
        SCOPED_TRACE(c.caption);
        auto* form = AsTree(Open(QString::fromUtf8(c.caption)));
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        March(*form);
        // the tree stands at the kind's root class, whose objects and sub-classes the rows are
        const QString root = form->GetCurrentClassId().toString();
        EXPECT_FALSE(root.isEmpty());
        for (int mode : {0, 1}) {
            SCOPED_TRACE(mode == 0 ? "tree" : "list");
            form->SetLineMode(mode);
            ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
            const Rows shown = ShownRows(*form);
            EXPECT_FALSE(shown.empty());
            EXPECT_EQ(shown, Direct(*form));
            EXPECT_EQ(form->ParamObject().Find(QStringLiteral("TREE_ID"))->value.toString(), root);
            EXPECT_EQ(form->ParamObject().Find(QStringLiteral("LineMode"))->value.toInt(), mode);
            // the root class itself is never a class row of its own tree
            EXPECT_FALSE(form->LocateRow(QStringLiteral("OBJECTID"), QVariant(root.toLongLong())) &&
                         form->RowValue(QStringLiteral("ISTYPE")).toString() == QStringLiteral("类"));
        }
        // the goods screens at a class below the root: the fixture's class C
        if (QString::fromUtf8(c.caption).contains(QStringLiteral("按商品"))) {
            form->SetLineMode(0);
            ASSERT_TRUE(form->FocusClass(fix.classC));
            EXPECT_EQ(form->ParamObject().Find(QStringLiteral("TREE_ID"))->value.toLongLong(), fix.classC);
            EXPECT_EQ(ShownRows(*form), Direct(*form));
        }
        ActionController().CloseAction(QString::fromUtf8(c.caption), false);
    }
}

// The class tree: the focused or an expanded class shows the open folder, the others the closed
// one; Left folds the focused class's parent and moves up to it (which runs its query), the class's
// own sub-classes keep their state.
// The class panel's labels read whole: "统计方式" and its choices, and the labels of each page.
void ExpectClassPanelLabelsWhole(TfmTreeQuery* form) {
    auto* modes = form->findChild<QGroupBox*>(QStringLiteral("edLineMode"));
    ASSERT_TRUE(modes);
    EXPECT_LE(modes->fontMetrics().horizontalAdvance(modes->title()), modes->width());
    for (auto* choice : {form->rbTreeMode, form->rbListMode}) {
        const int indicator = choice->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, choice) +
                              choice->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, choice);
        EXPECT_LE(indicator + choice->fontMetrics().horizontalAdvance(choice->text()), choice->width()) << choice->text().toStdString();
    }
    const int page = form->pcType->currentIndex();
    for (int t = 0; t < form->pcType->count(); ++t) {
        form->pcType->setCurrentIndex(t);
        QCoreApplication::processEvents();
        for (auto* label : form->pcType->widget(t)->findChildren<QLabel*>())
            for (const auto& line : label->text().split(QLatin1Char('\n')))
                EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->contentsRect().width()) << line.toStdString();
    }
    form->pcType->setCurrentIndex(page);
}

// Each class the tree shows (the kind's root and the classes below it) reads whole after its
// indent and its folder.
void ExpectClassNamesWhole(QTreeWidget* tree) {
    const int icon = tree->iconSize().isValid() ? tree->iconSize().width() : tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
    int shown = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->parent() && !(*it)->parent()->isExpanded()) continue;
        const QRect r = tree->visualItemRect(*it);
        // the folder, the name, and the margins either side of each
        EXPECT_LE(r.left() + icon + tree->fontMetrics().horizontalAdvance((*it)->text(0)) + 12, tree->viewport()->width())
            << (*it)->text(0).toStdString();
        ++shown;
    }
    EXPECT_GT(shown, 1) << "the root and its classes";
}

// At 1024 wide, before its first query, a statistic reads whole: each column at least as wide as
// its caption, the tabs of the class panel ("类别检索", "名称检索" and a goods report's "精确查找")
// each whole with no arrows: side by side where the narrow panel holds them, else down its side;
// at 1366 side by side; the panel's labels and the classes it shows whole, the grid three quarters
// of the screen.
TEST_F(TradeStatistics, AStatisticReadsWholeAt1024BeforeItsFirstQuery) {
    for (const char* caption : {"客户创利统计", "采购统计(按供应商)", "商品进销分析"}) {
        SCOPED_TRACE(caption);
        auto* form = AsTree(Open(QString::fromUtf8(caption), QSize(1024, 768)));
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        for (const int width : {1024, 1366}) {
            SCOPED_TRACE(width);
            form->resize(width, 768);
            QCoreApplication::processEvents();
            auto* grid = form->gdQuery;
            auto* header = grid->horizontalHeader();
            for (int c = 0; c < grid->model()->columnCount(); ++c) {
                if (grid->isColumnHidden(c)) continue;
                for (const auto& line : grid->model()->headerData(c, Qt::Horizontal).toString().split(QLatin1Char('\n')))
                    EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(line) + 8) << line.toStdString();
            }
            // side by side where they fit, else down the panel's side: each whole
            auto* tabs = form->pcType->tabBar();
            const bool across = form->pcType->tabPosition() == QTabWidget::North;
            for (int t = 0; t < tabs->count(); ++t) {
                const QRect r = tabs->tabRect(t);
                EXPECT_GE(across ? r.width() : r.height(), tabs->fontMetrics().horizontalAdvance(tabs->tabText(t))) << tabs->tabText(t).toStdString();
            }
            const QRect last = tabs->tabRect(tabs->count() - 1);
            EXPECT_LE(across ? last.right() : last.bottom(), across ? tabs->width() : tabs->height()) << "every tab on the bar";
            EXPECT_TRUE(across || width < 1280) << "side by side on a wide screen";
            for (auto* arrow : tabs->findChildren<QToolButton*>()) EXPECT_FALSE(arrow->isVisible()) << "a scroll arrow";
            ExpectClassPanelLabelsWhole(form);
            ExpectClassNamesWhole(form->TypeTree);
            EXPECT_LE(form->findChild<QWidget*>(QStringLiteral("Panel2"))->width(), width / 4) << "the grid keeps three quarters of the screen";
            Screenshot(form, QStringLiteral("kvQueries-before-query-%1-%2").arg(QString::fromUtf8(caption)).arg(width));
        }
    }
}

TEST_F(TradeStatistics, TheClassTreeShowsOpenAndClosedFoldersAndLeftFoldsTheParent) {
    auto* form = AsTree(Open(QStringLiteral("销售统计(按商品)")));
    ASSERT_NE(form, nullptr);
    March(*form);
    const auto item = [form](std::int64_t id) -> QTreeWidgetItem* {
        for (QTreeWidgetItemIterator it(form->TypeTree); *it; ++it)
            if ((*it)->data(0, Qt::UserRole + 1).toLongLong() == id) return *it;
        return nullptr;
    };
    const auto images = [form] {
        for (QTreeWidgetItemIterator it(form->TypeTree); *it; ++it) {
            const bool open = *it == form->TypeTree->currentItem() || (*it)->isExpanded();
            EXPECT_EQ((*it)->data(0, TfmTreeQuery::kImageRole).toInt(), open ? 12 : 11) << (*it)->text(0).toStdString();
            EXPECT_FALSE((*it)->icon(0).isNull());
        }
    };
    images();
    QTreeWidgetItem* c = item(fix.classC);
    QTreeWidgetItem* c1 = item(fix.classC1);
    ASSERT_TRUE(c && c1);
    ASSERT_EQ(c1->parent(), c);
    c->setExpanded(true);
    ASSERT_TRUE(form->FocusClass(fix.classC1));
    c1->setExpanded(true);
    images();
    EXPECT_EQ(c->data(0, TfmTreeQuery::kImageRole).toInt(), 12);
    // Left on C1: C folds, the focus is on C with C's rows, C1 stays expanded
    form->TypeTree->setFocus();
    QTest::keyClick(form->TypeTree, Qt::Key_Left);
    EXPECT_FALSE(c->isExpanded());
    EXPECT_TRUE(c1->isExpanded());
    EXPECT_EQ(form->TypeTree->currentItem(), c);
    EXPECT_EQ(form->ParamObject().Find(QStringLiteral("TREE_ID"))->value.toLongLong(), fix.classC);
    EXPECT_EQ(ShownRows(*form), Direct(*form));
    images();
    // at a top class there is no parent to fold
    QTreeWidgetItem* top = form->TypeTree->topLevelItem(0);
    form->TypeTree->setCurrentItem(top);
    const bool expanded = top->isExpanded();
    QTest::keyClick(form->TypeTree, Qt::Key_Left);
    EXPECT_EQ(form->TypeTree->currentItem(), top);
    EXPECT_EQ(top->isExpanded(), expanded);
    Screenshot(form, QStringLiteral("kvQueries-class-tree-folded"));
}

TEST_F(TradeStatistics, ADrillDownOpensItsDetailWithTheRowsConditionsAndTheDetailTotalEqualsTheRow) {
    for (const auto& c : kStatistics) {
        SCOPED_TRACE(c.caption);
        auto* form = AsTree(Open(QString::fromUtf8(c.caption)));
        ASSERT_NE(form, nullptr);
        March(*form);
        form->SetLineMode(1);
        ASSERT_TRUE(form->RunQuery());
        const int rows = static_cast<int>(form->Rows().recordCount());
        ASSERT_GT(rows, 0);
        for (int r = 0; r < rows; ++r) {
            form->SetCurrentRow(r);
            const qint64 object = form->RowValue(QStringLiteral("OBJECTID")).toLongLong();
            const double money = form->RowValue(QString::fromLatin1(c.money)).toDouble();
            // the card of the row's object on the goods, partner and employee statistics
            if (std::string(c.objectParam) == "Goods_Id") EXPECT_EQ(form->CardId(TfmQueryAction::TkvCard::Goods), object);
            if (std::string(c.objectParam) == "Partner_Id") EXPECT_EQ(form->CardId(TfmQueryAction::TkvCard::Partner), object);
            SCOPED_TRACE(object);
            ASSERT_TRUE(form->RunDrill(QStringLiteral("actShowDetail"))) << tips.join(' ').toStdString();
            auto* detail = Shown(QString::fromUtf8(c.detail));
            ASSERT_NE(detail, nullptr);
            // the row's object and the statistic's dates went with it, and the list cannot change them
            EXPECT_EQ(detail->ParamObject().Find(QString::fromLatin1(c.objectParam))->value.toLongLong(), object);
            EXPECT_EQ(detail->edBeginDate->date(), kMarchBegin);
            EXPECT_EQ(detail->edEndDate->date(), kMarchEnd);
            EXPECT_FALSE(detail->edBeginDate->isEnabled());
            EXPECT_NEAR(Sum(*detail, "TOTALMONEY"), money, 0.005);
            EXPECT_EQ(ShownRows(*detail), Direct(*detail));
            ActionController().CloseAction(QString::fromUtf8(c.detail), false);
        }
        ActionController().CloseAction(QString::fromUtf8(c.caption), false);
    }
}

// A detail list the clerk opens by itself (the menu, the shortcut search) takes its conditions like
// any query: its four objects and both dates are his to choose, and the March he picks lists March's
// lines, as the procedure answers them; drilled into from its statistic the same list shows the
// row's conditions fixed, and closed and opened by itself again they are his once more.
TEST_F(TradeStatistics, ADetailListOpenedByItselfTakesItsConditionsLikeAnyQuery) {
    const char* objects[] = {"edPartner", "edGoods", "edEmployee", "edStoreHouse"};
    const auto conditionsOpen = [&](TfmQueryAction& form) {
        for (const char* name : objects) EXPECT_TRUE(form.LookupEdit(QString::fromLatin1(name))->isEnabled()) << name;
        EXPECT_TRUE(form.edBeginDate->isEnabled());
        EXPECT_TRUE(form.edEndDate->isEnabled());
        EXPECT_TRUE(form.edFastDate->isVisibleTo(&form));
        EXPECT_FALSE(form.ConditionsLocked());
    };
    for (const auto& c : kStatistics) {
        SCOPED_TRACE(c.detail);
        auto* detail = Open(QString::fromUtf8(c.detail));
        ASSERT_NE(detail, nullptr);
        conditionsOpen(*detail);
        March(*detail);
        ASSERT_TRUE(detail->RunQuery()) << tips.join(' ').toStdString();
        const auto all = ShownRows(*detail);
        EXPECT_GT(all.size(), 0u);
        EXPECT_EQ(all, Direct(*detail));
        // one goods of March's lines
        detail->LookupEdit(QStringLiteral("edGoods"))->SetValue(fix.z);
        ASSERT_TRUE(detail->RunQuery());
        EXPECT_LE(ShownRows(*detail).size(), all.size());
        EXPECT_EQ(ShownRows(*detail), Direct(*detail));
        if (std::string(c.detail) == "销售明细查询(按商品)") ScreenshotsAtBothSizes(detail, QStringLiteral("kvQueries-sale-goods-detail-by-itself"));
        ActionController().CloseAction(QString::fromUtf8(c.detail), false);
    }

    auto* statistic = AsTree(Open(QStringLiteral("销售统计(按商品)")));
    ASSERT_NE(statistic, nullptr);
    March(*statistic);
    statistic->SetLineMode(1);
    ASSERT_TRUE(statistic->RunQuery());
    statistic->SetCurrentRow(0);
    ASSERT_TRUE(statistic->RunDrill(QStringLiteral("actShowDetail"))) << tips.join(' ').toStdString();
    auto* detail = Shown(QStringLiteral("销售明细查询(按商品)"));
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->ConditionsLocked());
    for (const char* name : objects) EXPECT_FALSE(detail->LookupEdit(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_FALSE(detail->edBeginDate->isEnabled());
    EXPECT_FALSE(detail->edFastDate->isVisibleTo(detail));
    // closed and opened by the clerk again, the list is his once more
    ActionController().CloseAction(QStringLiteral("销售明细查询(按商品)"), false);
    detail = Open(QStringLiteral("销售明细查询(按商品)"));
    ASSERT_NE(detail, nullptr);
    conditionsOpen(*detail);
}

// A main window of the test's own, as the client's docks screens: a tab each after the guide page,
// the server's menus in its menu bar.
class TabbedHost : public QMainWindow, public kv::client::IkvClientHost {
public:
    TabbedHost() : tabs_(new QTabWidget(this)), tools_(addToolBar(QStringLiteral("工具"))) {
        tabs_->addTab(new QWidget, QStringLiteral("业务向导"));
        setCentralWidget(tabs_);
    }
    QWidget* MainWidget() override { return this; }
    void DockForm(QWidget* form, const QString& caption) override { tabs_->setCurrentIndex(tabs_->addTab(form, caption)); }
    void ActivateForm(QWidget* form) override {
        if (const int at = tabs_->indexOf(form); at >= 0) tabs_->setCurrentIndex(at);
    }
    void RemoveForm(QWidget* form) override {
        if (const int at = tabs_->indexOf(form); at >= 0) tabs_->removeTab(at);
    }
    QWidget* ActiveForm() const override { return tabs_->currentIndex() > 0 ? tabs_->currentWidget() : nullptr; }
    QIcon Image(int) const override { return {}; }
    QMenuBar* MenuBar() override { return menuBar(); }
    QToolBar* ToolBar() override { return tools_; }
    QTabWidget* pcMain() const { return tabs_; }

private:
    QTabWidget* tabs_;
    QToolBar* tools_;
};

// A main window over the trade statistics with the server's menus: a detail list drilled into
// keeps a tab of its own, locked to the row, beside the tab the clerk opens from the menu.
class DetailTabs : public TradeStatistics {
protected:
    DetailTabs() { server.InstallDefaultMenus(); }
    void SetUp() override {
        TradeStatistics::SetUp();
        if (HasFatalFailure()) return;
        main = std::make_unique<TabbedHost>();
        Framework().SetMainWindow(main.get(), nullptr, nullptr, main.get());
        MenuController().SetMenuBar(main->menuBar(), nullptr);
        MenuController().BuildUI();
        main->resize(1024, 768);
        main->show();
    }
    void TearDown() override {
        CloseScreens();
        MenuController().SetMenuBar(nullptr, nullptr);
        Framework().SetMainWindow(nullptr, nullptr, nullptr, nullptr);
        main.reset();
        TradeStatistics::TearDown();
    }
    // Clicks the menu entry that opens the caption.
    void FromMenu(const QString& caption) {
        for (QAction* entry : main->menuBar()->findChildren<QAction*>())
            if (entry->data().toString() == caption) {
                ASSERT_TRUE(entry->isEnabled()) << caption.toStdString();
                entry->trigger();
                return;
            }
        FAIL() << caption.toStdString() << " is in no menu";
    }
    TfmQueryAction* Tab(int index) const { return qobject_cast<TfmQueryAction*>(main->pcMain()->widget(index)); }
    TfmQueryAction* Current() const { return qobject_cast<TfmQueryAction*>(main->pcMain()->currentWidget()); }
    std::unique_ptr<TabbedHost> main;
};

TEST_F(DetailTabs, TheMenuOpensTheClerksOwnListBesideTheDrilledOneAndSwitchesToItAfter) {
    const QString detailCaption = QStringLiteral("销售明细查询(按商品)");
    FromMenu(QStringLiteral("销售统计(按商品)"));
    auto* statistic = AsTree(Current());
    ASSERT_NE(statistic, nullptr);
    March(*statistic);
    statistic->SetLineMode(1);
    ASSERT_TRUE(statistic->RunQuery()) << tips.join(' ').toStdString();
    ASSERT_GT(statistic->Rows().recordCount(), 1u);
    const auto drill = [&](int row) {
        main->pcMain()->setCurrentWidget(statistic);
        statistic->SetCurrentRow(row);
        EXPECT_TRUE(statistic->RunDrill(QStringLiteral("actShowDetail"))) << tips.join(' ').toStdString();
        return statistic->RowValue(QStringLiteral("OBJECTID")).toLongLong();
    };
    const qint64 first = drill(0);
    ASSERT_EQ(main->pcMain()->count(), 3);
    TfmQueryAction* drilled = Tab(2);
    ASSERT_EQ(Current(), drilled);
    EXPECT_TRUE(drilled->ConditionsLocked());

    // the menu opens the list once more, the clerk's to query
    FromMenu(detailCaption);
    ASSERT_EQ(main->pcMain()->count(), 4);
    TfmQueryAction* own = Tab(3);
    ASSERT_EQ(Current(), own);
    EXPECT_EQ(main->pcMain()->tabText(3), detailCaption);
    EXPECT_FALSE(own->ConditionsLocked());
    EXPECT_TRUE(own->edBeginDate->isEnabled());
    EXPECT_TRUE(own->edFastDate->isVisibleTo(own));
    EXPECT_TRUE(own->LookupEdit(QStringLiteral("edGoods"))->isEnabled());
    EXPECT_FALSE(own->LookupEdit(QStringLiteral("edGoods"))->Value().has_value());
    March(*own);
    own->LookupEdit(QStringLiteral("edGoods"))->SetValue(fix.z);
    ASSERT_TRUE(own->RunQuery()) << tips.join(' ').toStdString();
    EXPECT_EQ(ShownRows(*own), Direct(*own));
    Screenshot(main.get(), QStringLiteral("kvQueries-detail-from-the-menu-beside-the-drilled-1024x768"));

    // the menu again switches to the clerk's list; a drill from another row goes to the drilled one
    main->pcMain()->setCurrentWidget(drilled);
    FromMenu(detailCaption);
    EXPECT_EQ(main->pcMain()->count(), 4);
    EXPECT_EQ(Current(), own);
    const qint64 second = drill(1);
    ASSERT_NE(second, first);
    EXPECT_EQ(main->pcMain()->count(), 4);
    EXPECT_EQ(Current(), drilled);
    EXPECT_TRUE(drilled->ConditionsLocked());
    EXPECT_EQ(drilled->LookupEdit(QStringLiteral("edGoods"))->Value(), second);
    EXPECT_EQ(ShownRows(*drilled), Direct(*drilled));
    EXPECT_FALSE(own->ConditionsLocked());
    EXPECT_EQ(own->LookupEdit(QStringLiteral("edGoods"))->Value(), fix.z);
    Screenshot(main.get(), QStringLiteral("kvQueries-detail-drilled-beside-the-menus-1024x768"));

    // the clerk's list's 退出 closes that tab, not the drilled one of the same caption before it
    own->actExit->trigger();
    ASSERT_EQ(main->pcMain()->count(), 3);
    EXPECT_EQ(Tab(1), statistic);
    EXPECT_EQ(Tab(2), drilled);
    EXPECT_EQ(ActionController().OpenActionNames(), (QStringList{"销售统计(按商品)", detailCaption}));
}

TEST_F(TradeStatistics, AClassRowDescendsOnceAndBackspaceComesBackToIt) {
    auto* form = AsTree(Open(QStringLiteral("销售统计(按商品)")));
    ASSERT_NE(form, nullptr);
    March(*form);
    ASSERT_TRUE(form->RunQuery());
    // the root's rows hold the fixture's class C as a class row: no drill-down there
    ASSERT_TRUE(form->LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(fix.classC))));
    EXPECT_EQ(form->RowValue(QStringLiteral("ISTYPE")).toString(), QStringLiteral("类"));
    form->UpdateActions();
    EXPECT_FALSE(form->DrillAction(QStringLiteral("actShowDetail"))->isEnabled());
    Screenshot(form, QStringLiteral("kvQueries-sale-goods-root"));
    // a double-click descends into C: C1, C2 and Z
    emit form->gdQuery->doubleClicked(form->gdQuery->currentIndex());
    EXPECT_EQ(form->GetCurrentClassId().toLongLong(), fix.classC);
    EXPECT_EQ(form->Rows().recordCount(), 3u);
    // Backspace goes up and makes C the current row
    QTest::keyClick(form->gdQuery, Qt::Key_Backspace);
    EXPECT_NE(form->GetCurrentClassId().toLongLong(), fix.classC);
    EXPECT_EQ(form->RowValue(QStringLiteral("OBJECTID")).toLongLong(), fix.classC);
    // a search with a quote is refused before any query
    form->pcType->setCurrentIndex(1);
    form->edQueryStr->setText(QStringLiteral("水'"));
    EXPECT_FALSE(form->RunQuery());
    EXPECT_EQ(tips.last(), QStringLiteral("查询内容中包含非法字符，请不要输入(%,'')等字符"));
    form->edQueryStr->setText(QStringLiteral("测试水"));
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(form->ParamObject().Find(QStringLiteral("QueryStr"))->value.toString(), QStringLiteral("测试水"));
    EXPECT_EQ(ShownRows(*form), Direct(*form));
    // opened by another screen with a goods: its class and row located
    TkvParams list;
    list.AddParam(QStringLiteral("GoodsId"), QVariant(qint64(fix.y)));
    list.AddParam(QStringLiteral("TreeId"), QVariant(qint64(fix.classC2)));
    form->pcType->setCurrentIndex(0);
    ASSERT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("销售统计(按商品)"), list));
    EXPECT_EQ(form->GetCurrentClassId().toLongLong(), fix.classC2);
    EXPECT_EQ(form->RowValue(QStringLiteral("OBJECTID")).toLongLong(), fix.y);
}

TEST_F(TradeStatistics, TheRedWordFilterAndColoursOfADetailList) {
    // Z's March: its sale reversed (the cancelled bill and its copy) and the evening sale
    TkvParams list;
    for (const QVariant& v : {QVariant(), QVariant(qint64(fix.z)), QVariant(), QVariant(), QVariant(1), QVariant(1), QVariant(1), QVariant(1),
                              QVariant(kMarchBegin), QVariant(kMarchEnd)})
        list.AddParam(QStringLiteral("p%1").arg(list.Count() + 1), v);
    ASSERT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("销售明细查询(按商品)"), list));
    auto* detail = Shown(QStringLiteral("销售明细查询(按商品)"));
    ASSERT_NE(detail, nullptr);
    ASSERT_EQ(detail->Rows().recordCount(), 3u);
    auto* model = detail->gdQuery->model();
    int red = 0, blue = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
        const auto color = model->index(r, 0).data(Qt::ForegroundRole).value<QColor>();
        red += color == QColor(Qt::red);
        blue += color == QColor(Qt::blue);
    }
    EXPECT_EQ(red, 1);
    EXPECT_EQ(blue, 1);
    EXPECT_EQ(detail->FooterText(QStringLiteral("BILLCODE")), QStringLiteral("共计:3条明细"));
    // the cards of a row without partner and people fields: its bill's; the goods card has no field here
    detail->SetCurrentRow(2);
    const std::string bill = std::to_string(detail->RowValue(QStringLiteral("BILLID")).toLongLong());
    EXPECT_EQ(std::to_string(detail->CardId(TfmQueryAction::TkvCard::Partner)), Sql("SELECT PARTNER_ID FROM BILL WHERE ID_ = " + bill).at(0));
    EXPECT_EQ(std::to_string(detail->CardId(TfmQueryAction::TkvCard::Operator)), Sql("SELECT OPERATOR_ID FROM BILL WHERE ID_ = " + bill).at(0));
    EXPECT_EQ(detail->CardId(TfmQueryAction::TkvCard::Goods), 0);
    Screenshot(detail, QStringLiteral("kvQueries-sale-goods-detail"));
    detail->ckShowUnRedWord->setChecked(true);
    EXPECT_EQ(detail->gdQuery->model()->rowCount(), 1);
    EXPECT_EQ(detail->FooterText(QStringLiteral("BILLCODE")), QStringLiteral("共计:1条明细"));
    // a new query keeps the filter
    ASSERT_TRUE(detail->RunQuery());
    EXPECT_EQ(detail->gdQuery->model()->rowCount(), 1);
    // a list shorter than the screen reads is refused: no query, nothing lost
    TkvParams shortList;
    shortList.AddParam(QStringLiteral("p1"), QVariant());
    const auto before = ShownRows(*detail);
    ActionController().ExecuteWithParams(QStringLiteral("销售明细查询(按商品)"), shortList);
    EXPECT_TRUE(tips.last().contains(QStringLiteral("参数个数不足")));
    EXPECT_EQ(ShownRows(*detail), before);
}

// "销售统计(按单据)": the posted sale-side bills of the range in shop 2, each with its income, cost
// and profit, as plain SQL over the bills and their lines gives them.
TEST_F(TradeStatistics, SaleByBillListsThePostedSaleBillsOfTheRange) {
    auto* form = Open(QStringLiteral("销售统计(按单据)"));
    ASSERT_NE(form, nullptr);
    March(*form);
    ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
    const auto* range = form->ParamObject().Find(QStringLiteral("a.BILLDATE"));
    ASSERT_NE(range, nullptr);
    EXPECT_TRUE(range->between);
    EXPECT_EQ(form->ParamObject().Find(QStringLiteral("A.SRCShop_Id"))->value.toLongLong(), 2);
    const auto lines = [](TfmQueryAction& f) {
        Rows out;
        auto& ds = f.Rows();
        const int id = ds.fieldIndex("BILLID"), money = ds.fieldIndex("TOTALMONEY"), cost = ds.fieldIndex("COSTSUM");
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            const auto& row = ds.visibleRow(r).values;
            out.push_back(row[static_cast<std::size_t>(id)].asString() + "|" + Norm(row[static_cast<std::size_t>(money)].asString()) + "|" +
                          Norm(row[static_cast<std::size_t>(cost)].asString()));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    Rows expected = Sql("SELECT A.ID_, SUM((F.TOTALMONEY - F.TAX) * -F.INOUT), SUM(F.COSTPRICE * F.QTY * -F.INOUT) FROM BILL A "
                        "JOIN BILLDETAIL F ON F.BILL_ID = A.ID_ WHERE A.BILLTYPE_ID IN (109, 110, 1670, 1671, 1672) AND A.BILLSTATUS = 1 "
                        "AND A.SRCSHOP_ID = 2 AND A.BILLDATE >= '2026-03-01' AND A.BILLDATE < '2026-04-01' GROUP BY A.ID_");
    for (auto& r : expected) {
        const auto a = r.find('|'), b = r.rfind('|');
        r = r.substr(0, a) + "|" + Norm(r.substr(a + 1, b - a - 1)) + "|" + Norm(r.substr(b + 1));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(lines(*form), expected);
    EXPECT_EQ(form->FooterText(QStringLiteral("BILLCODE")), QStringLiteral("共计%1张单据").arg(expected.size()));
    // a partner narrows the list; the cost detail is offered on any row once its screen is there
    form->LookupEdit(QStringLiteral("edPartner"))->SetValue(zembra::db::report::Fixture::kCustomer2);
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(std::to_string(form->Rows().recordCount()),
              Sql("SELECT COUNT(*) FROM BILL A WHERE A.BILLTYPE_ID IN (109, 110, 1670, 1671, 1672) AND A.BILLSTATUS = 1 AND A.SRCSHOP_ID = 2 "
                  "AND A.PARTNER_ID = " + std::to_string(zembra::db::report::Fixture::kCustomer2) +
                  " AND A.BILLDATE >= '2026-03-01' AND A.BILLDATE < '2026-04-01' AND EXISTS (SELECT 1 FROM BILLDETAIL F WHERE F.BILL_ID = A.ID_)").at(0));
    form->UpdateActions();
    EXPECT_EQ(form->DrillAction(QStringLiteral("actShowCostDetail"))->isEnabled(),
              ActionRepository().FindAction(QStringLiteral("销售成本明细")) != nullptr);
}

} // namespace
} // namespace kvqueriestest
