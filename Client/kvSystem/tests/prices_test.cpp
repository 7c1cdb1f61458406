// Price lists and the price manager against the demo account set: the rules' arithmetic, a batch
// rule applied to a class and saved into GOODSPRICES, typed prices (a zero in any spelling removes
// the price), the class tree's root, and the lists dialog with its refusals.
#include "ModuleClientFixture.hpp"

#include "fuPrices.hpp"

#include "kv/client/Printing.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

namespace kvsystemtest {
namespace {


TEST(PriceRules, OperatorsAndTheirEdges) {
    const struct {
        double base;
        const char* op;
        double operand, result;
    } cases[] = {
        {10, "+", 2.5, 12.5}, {10, "-", 2.5, 7.5}, {10, "*", 1.3, 13}, {10, "/", 4, 2.5},
        {10, "/", 0, 10},  // division by zero keeps the price
        {10, "", 99, 10},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ApplyPriceOperator(c.base, QString::fromUtf8(c.op), c.operand), c.result) << c.op;
}

TEST(PriceRules, RulesRunTopDownSkipNegativeResultsAndCountAnEmptyPriceAsZero) {
    const std::vector<TkvPriceRule> rules = {
        {5, kRecentPurchase, "*", 1.3},  // 零售价 = 进价 × 1.3
        {6, 5, "-", 1},                  // 会员价 = 零售价 - 1, with the 零售价 just worked out
        {7, 4, "-", 1},                  // from an empty list: -1, negative, left alone
        {1, kEqualTo, "", 8},
        {2, kKeepPrice, "+", 100},
        {3, 4, "+", 2},                  // an empty price counts as 0
    };
    const auto prices = ApplyPriceRules(rules, 10, {{2, 4.0}, {7, 9.0}});
    EXPECT_DOUBLE_EQ(prices.at(5), 13);
    EXPECT_DOUBLE_EQ(prices.at(6), 12);
    EXPECT_DOUBLE_EQ(prices.at(7), 9);
    EXPECT_DOUBLE_EQ(prices.at(1), 8);
    EXPECT_DOUBLE_EQ(prices.at(2), 4);
    EXPECT_DOUBLE_EQ(prices.at(3), 2);
    EXPECT_FALSE(prices.contains(4));
}

class PriceManager : public SystemClient {
protected:
    void SetUp() override {
        SystemClient::SetUp();
        if (HasFatalFailure()) return;
        Lookup().LoadAllLookups();
        controller->RegisterModuleActions();
        ASSERT_TRUE(ActionController().ExecuteAction(QStringLiteral("物价管理"))) << dialogs.LastTip().toStdString();
        form = qobject_cast<TfmPricesManager*>(ActionController().OpenAction(QStringLiteral("物价管理"))->Form());
        ASSERT_NE(form, nullptr);
        form->resize(1024, 700);
        form->show();
    }
    void TearDown() override {
        if (ActionController().OpenAction(QStringLiteral("物价管理"))) {
            dialogs.answers = {TkvAnswer::No};
            ActionController().CloseAction(QStringLiteral("物价管理"));
        }
        ActionRepository().Clear();
        SystemClient::TearDown();
    }
    // The goods class with the most base goods.
    std::int64_t BusiestClass() {
        return std::stoll(Sql("SELECT FIRST 1 GOODSCLASS_ID FROM GOODS WHERE ID_ = BASEGOODSID GROUP BY GOODSCLASS_ID "
                              "ORDER BY COUNT(*) DESC, GOODSCLASS_ID").front());
    }
    void SelectClass(std::int64_t id) {
        auto* node = form->ClassNode(id);
        ASSERT_NE(node, nullptr) << id;
        form->tvClasses->setCurrentItem(node);
    }
    Dialogs dialogs{TkvAnswer::Cancel};
    TfmPricesManager* form = nullptr;
};

TEST_F(PriceManager, TheClassRootIsTheTreesOwnAndNoClassIdCollidesWithIt) {
    // The demo's top goods class has the id 1: the root holds it, not the other way round.
    form->LoadGoodsClassTree();
    ASSERT_EQ(form->tvClasses->topLevelItemCount(), 1);
    auto* root = form->tvClasses->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("所有类别"));
    EXPECT_EQ(root->data(0, Qt::UserRole + 1).toLongLong(), -1);
    ASSERT_NE(form->ClassNode(1), nullptr);
    EXPECT_EQ(form->ClassNode(1)->parent(), root);
    int nodes = 0;
    for (QTreeWidgetItemIterator it(form->tvClasses); *it; ++it) ++nodes;
    EXPECT_EQ(std::to_string(nodes - 1), Sql("SELECT COUNT(*) FROM SYSCLASSES WHERE CLASSTYPE = 'GOODSCLASS'").front());
    // The root lists every base goods.
    form->tvClasses->setCurrentItem(root);
    form->ckLineMode->setChecked(true);
    EXPECT_EQ(std::to_string(form->grdPrices->rowCount()), Sql("SELECT COUNT(*) FROM GOODS WHERE ID_ = BASEGOODSID").front());
}

TEST_F(PriceManager, ARetailRuleFromThePurchasePriceIsSavedForTheClass) {
    const std::int64_t cls = BusiestClass();
    SelectClass(cls);
    ASSERT_GT(form->grdPrices->rowCount(), 0);
    EXPECT_EQ(form->lbFooter->text(), QStringLiteral("本类商品合计：%1,个品种").arg(form->grdPrices->rowCount()));
    ScreenshotOnScreens(form, QStringLiteral("kvSystem-prices-manager"));
    form->resize(1366, 700);
    Screenshot(form, QStringLiteral("kvSystem-prices-manager-wide"));
    ModalSteps steps({[](QWidget* top) {
        auto* rules = qobject_cast<TfmBatchAdjustPrices*>(top);
        ASSERT_NE(rules, nullptr);
        for (int r = 0; r < rules->grdRules->rowCount(); ++r)
            if (rules->grdRules->item(r, 0)->text() == QStringLiteral("零售价")) rules->SetRule(r, kRecentPurchase, "*", 1.3);
        ScreenshotOnScreens(rules, QStringLiteral("kvSystem-batch-adjust-prices"));
        ModalSteps::Later([rules] { rules->btnOk->click(); });
    }});
    form->actBatchAdjust->trigger();
    ASSERT_EQ(steps.Done(), 1u);
    ASSERT_TRUE(form->SavePrices()) << dialogs.LastTip().toStdString();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("保存成功！"));
    // Every listed goods with a positive recent purchase price now sells at 1.3 times it.
    int checked = 0;
    for (int r = 0; r < form->grdPrices->rowCount(); ++r) {
        const std::int64_t goods = form->grdPrices->item(r, 0)->data(Qt::UserRole + 1).toLongLong();
        const double recent = form->grdPrices->item(r, 5)->data(Qt::UserRole).toDouble();
        const auto stored = Sql("SELECT PRICE FROM GOODSPRICES WHERE SHOPID = 2 AND PRICEID = 5 AND GOODSID = " + std::to_string(goods));
        ASSERT_EQ(stored.size(), 1u) << goods;
        EXPECT_NEAR(std::stod(stored.front()), recent * 1.3, 1e-6) << goods;
        ++checked;
    }
    EXPECT_EQ(checked, form->grdPrices->rowCount());
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM GOODSPRICES GROUP BY GOODSID, PRICEID, SHOPID HAVING COUNT(*) > 1"), std::vector<std::string>{});

    // The printout is the sheet as shown: each goods' row with its code and its new retail price.
    const auto report = form->PricePrinter()->Prepare();
    const auto rows = report->rows();
    const int retail = form->PriceColumn(5);
    ASSERT_GE(retail, 0);
    for (int r = 0; r < form->grdPrices->rowCount(); ++r) {
        const QString code = form->grdPrices->item(r, 0)->text(), price = form->grdPrices->item(r, retail)->text();
        const bool printed = std::any_of(rows.begin(), rows.end(), [&](const zembra::report::CellRow& row) {
            const auto has = [&](const QString& t) { return std::any_of(row.begin(), row.end(), [&](const auto& c) { return c.text == t; }); };
            return has(code) && has(price);
        });
        EXPECT_TRUE(printed) << code.toStdString() << " " << price.toStdString();
    }
}

TEST_F(PriceManager, ZeroInAnySpellingRemovesAPriceAndLeavesNoZeroRow) {
    SelectClass(BusiestClass());
    ASSERT_GE(form->grdPrices->rowCount(), 3);
    std::vector<std::int64_t> goods;
    for (int r = 0; r < 3; ++r) goods.push_back(form->grdPrices->item(r, 0)->data(Qt::UserRole + 1).toLongLong());
    // Each goods gets a price, stored; then each spelling of nothing takes one away.
    for (auto g : goods) form->RecordPriceChange(g, 6, QStringLiteral("12.5"));
    ASSERT_TRUE(form->SavePrices());
    const char* nothing[] = {"0", "0.00", ""};
    for (std::size_t i = 0; i < goods.size(); ++i) form->RecordPriceChange(goods[i], 6, QString::fromUtf8(nothing[i]));
    // Where there is no price, a zero changes nothing.
    std::int64_t empty = 0;
    for (std::int64_t list = 1; list <= 7 && !empty; ++list)
        if (!form->Price(goods[0], list)) empty = list;
    ASSERT_NE(empty, 0);
    const auto pending = form->PriceRows.Data().changeCount();
    form->RecordPriceChange(goods[0], empty, QStringLiteral("0.00"));
    EXPECT_FALSE(form->Price(goods[0], empty).has_value());
    EXPECT_EQ(form->PriceRows.Data().changeCount(), pending);
    ASSERT_TRUE(form->SavePrices());
    for (auto g : goods)
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM GOODSPRICES WHERE PRICEID = 6 AND GOODSID = " + std::to_string(g)),
                  std::vector<std::string>{"0"})
            << g;
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM GOODSPRICES WHERE PRICE = 0"), std::vector<std::string>{"0"});
    // Typed into the grid the same way.
    const int column = form->PriceColumn(6);
    ASSERT_GE(column, 0);
    form->grdPrices->item(0, column)->setText(QStringLiteral("7"));
    EXPECT_EQ(form->Price(goods[0], 6), 7.0);
}

TEST_F(PriceManager, ClosingWithUnsavedPricesAsksAndKeepsTheScreenOnCancel) {
    SelectClass(BusiestClass());
    const std::int64_t goods = form->grdPrices->item(0, 0)->data(Qt::UserRole + 1).toLongLong();
    form->RecordPriceChange(goods, 6, QStringLiteral("3"));
    dialogs.answers = {TkvAnswer::Cancel};
    EXPECT_FALSE(ActionController().CloseAction(QStringLiteral("物价管理")));
    dialogs.answers = {TkvAnswer::Yes};
    EXPECT_TRUE(ActionController().CloseAction(QStringLiteral("物价管理")));
    EXPECT_EQ(Sql("SELECT PRICE FROM GOODSPRICES WHERE PRICEID = 6 AND GOODSID = " + std::to_string(goods)).front().substr(0, 1), "3");
}

class PriceLists : public SystemClient {
protected:
    Dialogs dialogs{TkvAnswer::Cancel};
};

TEST_F(PriceLists, ANewListIsStoredNeverPresetAndAPresetOrUsedListCannotGo) {
    TfmPriceAndDiscLists dialog;
    dialog.LoadLists();
    dialog.show();
    ScreenshotOnScreens(&dialog, QStringLiteral("kvSystem-price-and-disc-lists"));
    EXPECT_EQ(std::to_string(dialog.grdPrices->rowCount()), Sql("SELECT COUNT(*) FROM PRICENAMES").front());
    // A preset list cannot be deleted.
    dialog.grdPrices->setCurrentCell(0, 0);
    EXPECT_FALSE(dialog.btnDelete->isEnabled());
    // A new list without a name is refused, with one it is stored.
    dialog.AddList();
    const int row = dialog.grdPrices->rowCount() - 1;
    dialog.grdPrices->item(row, 0)->setText(QStringLiteral("   "));
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请输入名称"));
    dialog.grdPrices->item(row, 0)->setText(QStringLiteral("批发价"));
    dialog.SaveLists();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("保存成功!"));
    EXPECT_EQ(Sql("SELECT ISSYS FROM PRICENAMES WHERE NAME_ = '批发价'"), std::vector<std::string>{"0"});

    // A list a partner uses as its preset price: refused with its message, the discounts still saved.
    const std::string id = Sql("SELECT ID_ FROM PRICENAMES WHERE NAME_ = '批发价'").front();
    auto att = server.Attach();
    zembra::fb::Transaction tr(att);
    att.executeImmediate(tr, "UPDATE PARTNERFINACIAL SET SALEPRICEID = " + id + " WHERE PARTNER_ID = (SELECT FIRST 1 PARTNER_ID FROM PARTNERFINACIAL)");
    tr.commit();
    dialog.grdPrices->setCurrentCell(row, 0);
    EXPECT_TRUE(dialog.btnDelete->isEnabled());
    dialog.DeleteList();
    dialog.pcLists->setCurrentIndex(1);
    dialog.AddList();
    dialog.grdDiscs->item(dialog.grdDiscs->rowCount() - 1, 0)->setText(QStringLiteral("九折"));
    dialog.SaveLists();
    EXPECT_TRUE(dialogs.tips.contains(QStringLiteral("售价已被部分往来单位的预设售价使用，不能删除！")));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PRICENAMES WHERE ID_ = " + id), std::vector<std::string>{"1"});
    EXPECT_EQ(Sql("SELECT ISSYS FROM DISCNAMES WHERE NAME_ = '九折'"), std::vector<std::string>{"0"});
}

} // namespace
} // namespace kvsystemtest
