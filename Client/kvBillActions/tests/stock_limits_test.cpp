// "商品库存上下限报警设置" against the demo server: limits typed for all storehouses and for one are
// stored (only the edited goods), raise the alarm and the warning report's rows; the batch setting
// changes every shown row; the checks refuse with their words and keep the screen as it was.
#include "BillFixture.hpp"

#include "DatasetTree.hpp"
#include "fuStockWarnConfig.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Progress.hpp"

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

using namespace kvbilltest;

constexpr std::int64_t kScreenId = 0x6BFFB944011F5488;

class StockLimits : public BillClient {
protected:
    void SetUp() override {
        BillClient::SetUp();
        if (HasFatalFailure()) return;
        SetPermit(kClerk, kScreenId, 0xFF);
        LoginAs("10101", "123456");
        Framework().GetLookupInterface().LoadAllLookups();
        Execute("DELETE FROM STOCKLIMIT");
    }
    TfmStockWarnConfig* OpenScreen(int width = 1024) {
        auto* form = Open<TfmStockWarnConfig>("商品库存上下限报警设置");
        if (form) {
            form->resize(width, 768);
            QCoreApplication::processEvents();
        }
        return form;
    }
    // Shows the goods of a class, as a click on its node does.
    void ShowClass(TfmStockWarnConfig* form, std::int64_t classId) {
        auto* node = kv::baseforms::FindItem(form->tlGoodsClass, classId);
        ASSERT_NE(node, nullptr) << classId;
        form->tlGoodsClass->setCurrentItem(node);
    }
    int RowOf(TfmStockWarnConfig* form, std::int64_t goods) {
        for (std::size_t i = 0; i < form->Rows().size(); ++i)
            if (form->Rows()[i].GoodsId == goods) return static_cast<int>(i);
        return -1;
    }
    // Types into a limit cell as the clerk does.
    void Type(TfmStockWarnConfig* form, int row, int column, const char* text) {
        form->cvGoods->item(row, column)->setText(QString::fromLatin1(text));
    }
    std::string Limits(std::int64_t store) {
        const auto rows = Sql("SELECT GOODS_ID || ':' || CAST(UPLIMIT AS NUMERIC(18,2)) || '/' || CAST(DOWNLIMIT AS NUMERIC(18,2)) FROM STOCKLIMIT "
                              "WHERE STOREHOUSE_ID = " + std::to_string(store) + " ORDER BY GOODS_ID");
        std::string out;
        for (const auto& r : rows) out += (out.empty() ? "" : ";") + r;
        return out;
    }
    // The goods the alarm and the warning report give for a storehouse (or the shop's all): "code:type".
    std::set<std::string> Warned(std::int64_t store) {
        std::set<std::string> out;
        auto sets = zembra::data::readDatasets(ServiceProxy().GetQueryService().GetStockWarnData(store, ClientConfig().ShopId));
        if (sets.empty()) return out;
        auto& d = sets.front();
        for (d.first(); !d.eof(); d.next()) out.insert(d.value("CODE_").asString() + ":" + d.value("WARNTYPE").asString());
        return out;
    }
    static constexpr int kUp = 5, kDown = 6;
};

// The class tree shows each class as a folder: open on the focused class and on an expanded one,
// closed on the others, and it follows the clerk's moves.
TEST_F(StockLimits, TheClassTreeShowsEachClassAsAnOpenOrClosedFolder) {
    auto* form = OpenScreen();
    ASSERT_NE(form, nullptr);
    auto* tree = form->tlGoodsClass;
    ASSERT_GT(tree->topLevelItemCount(), 0);
    const auto expectFolders = [tree] {
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            const bool open = *it == tree->currentItem() || (*it)->isExpanded();
            EXPECT_FALSE((*it)->icon(0).isNull()) << (*it)->text(0).toStdString();
            EXPECT_EQ((*it)->data(0, kv::baseforms::kClassImageRole).toInt(), open ? 12 : 11) << (*it)->text(0).toStdString();
        }
    };
    expectFolders();
    QTreeWidgetItem* first = tree->currentItem();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->data(0, kv::baseforms::kClassImageRole).toInt(), 12);
    tree->expandItem(first);
    expectFolders();
    tree->collapseItem(first);
    QTreeWidgetItem* other = tree->topLevelItemCount() > 1 ? tree->topLevelItem(1) : first->child(0);
    ASSERT_NE(other, nullptr);
    tree->setCurrentItem(other);
    expectFolders();
    EXPECT_EQ(first->data(0, kv::baseforms::kClassImageRole).toInt(), first->isExpanded() ? 12 : 11);
    for (const int width : {1024, 1366}) {
        form->resize(width, 768);
        QCoreApplication::processEvents();
        Screenshot(form, QStringLiteral("kvBillActions-stock-limits-tree-%1").arg(width));
    }
}

// A limit for all storehouses and one for the main storehouse, typed in the grid: only those two
// goods are stored, under -2 and under the storehouse; the alarm finds them and the warning report
// lists each with its kind; the untouched goods of the class stay without limits.
TEST_F(StockLimits, TypedLimitsAreStoredForAllStorehousesAndForOneAndRaiseTheAlarm) {
    const auto goods = SaleGoods(2);  // each with at least 50 in the main storehouse
    const std::int64_t classId = std::stoll(One("SELECT GOODSCLASS_ID FROM GOODS WHERE ID_ = " + std::to_string(goods[0].Id)));
    auto* form = OpenScreen();
    ASSERT_NE(form, nullptr) << dialogs.LastTip().toStdString();
    EXPECT_TRUE(form->ckAllStoreHouse->isChecked());
    EXPECT_FALSE(form->edStoreHouse->isEnabled());
    EXPECT_EQ(form->StorehouseId(), -2);
    ShowClass(form, classId);
    const auto offered = One("SELECT COUNT(*) FROM GOODS WHERE GOODSCLASS_ID = " + std::to_string(classId) +
                             " AND ID_ = BASEGOODSID AND STOPED = 0");
    ASSERT_EQ(std::to_string(form->Rows().size()), offered);
    EXPECT_EQ(form->lbFooter->text(), QStringLiteral("本类商品合计：%1,个品种").arg(QString::fromStdString(offered)));

    // above the upper limit across the shop
    const int row = RowOf(form, goods[0].Id);
    ASSERT_GE(row, 0);
    Type(form, row, kUp, "20");
    Type(form, row, kDown, "5");
    EXPECT_TRUE(form->HasChanges());
    ASSERT_TRUE(form->Save()) << dialogs.LastTip().toStdString();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("保存成功!"));
    EXPECT_EQ(Limits(-2), std::to_string(goods[0].Id) + ":20.00/5.00");
    EXPECT_EQ(One("SELECT COUNT(*) FROM STOCKLIMIT"), "1") << "the goods nobody touched are not stored";
    EXPECT_FALSE(form->HasChanges());
    EXPECT_EQ(std::to_string(form->Rows().size()), offered) << "the saved goods is shown once";

    // below the lower limit in the main storehouse
    form->ckAllStoreHouse->setChecked(false);
    EXPECT_TRUE(form->Rows().empty());
    EXPECT_TRUE(form->edStoreHouse->isEnabled());
    form->edStoreHouse->SetValue(kStore);
    ASSERT_EQ(std::to_string(form->Rows().size()), offered);
    const int second = RowOf(form, goods[1].Id);
    ASSERT_GE(second, 0);
    EXPECT_EQ(form->cvGoods->item(second, kUp)->text().toDouble(), 0.0);
    Type(form, second, kUp, "100000");
    Type(form, second, kDown, "99999");
    ASSERT_TRUE(form->Save());
    EXPECT_EQ(Limits(kStore), std::to_string(goods[1].Id) + ":100000.00/99999.00");
    EXPECT_EQ(Limits(-2), std::to_string(goods[0].Id) + ":20.00/5.00");

    // the alarm line finds a storehouse with warnings; the report lists each goods with its kind
    const auto alarm = ServiceProxy().GetQueryService().CheckStockWarn(ClientConfig().ShopId);
    EXPECT_TRUE(alarm == kStore || alarm == -2) << alarm;
    EXPECT_EQ(Warned(kStore), (std::set<std::string>{goods[1].Code + ":下限报警"}));
    EXPECT_EQ(Warned(-2), (std::set<std::string>{goods[0].Code + ":上限报警"}));

    // a stored limit edited again is updated, not added
    form->ckAllStoreHouse->setChecked(true);
    const int again = RowOf(form, goods[0].Id);
    ASSERT_GE(again, 0);
    EXPECT_EQ(form->cvGoods->item(again, kUp)->text().toDouble(), 20.0);
    Type(form, again, kUp, "900000");
    Type(form, again, kDown, "800000");
    ASSERT_TRUE(form->Save());
    EXPECT_EQ(Limits(-2), std::to_string(goods[0].Id) + ":900000.00/800000.00");
    EXPECT_EQ(Warned(-2), (std::set<std::string>{goods[0].Code + ":下限报警"}));
}

// "批量设置" gives every shown goods the two limits (0 and 0 too, which marks them all to be kept);
// the search narrows the rows by its text; 撤销 puts back what was loaded.
TEST_F(StockLimits, BatchSettingChangesEveryShownRowAndUndoPutsThemBack) {
    const auto goods = SaleGoods(1);
    auto* form = OpenScreen(1366);
    ASSERT_NE(form, nullptr);
    form->pcQueryMode->setCurrentIndex(1);
    form->edQueryByGoods->setText(QString::fromStdString(goods[0].PY));
    form->actQueryAny->trigger();
    ASSERT_EQ(form->Rows().size(), 1u);
    EXPECT_EQ(form->Rows()[0].GoodsId, goods[0].Id);

    // an empty search is every goods
    form->edQueryByGoods->clear();
    form->actQueryAny->trigger();
    const auto all = One("SELECT COUNT(*) FROM GOODS WHERE ID_ = BASEGOODSID AND STOPED = 0");
    ASSERT_EQ(std::to_string(form->Rows().size()), all);
    Screenshot(form, QStringLiteral("kvBillActions-stock-limits-1366"));

    form->edUpLimit->setText(QStringLiteral("0"));
    form->edDownLimit->setText(QStringLiteral("0"));
    dialogs.answers = {TkvAnswer::Yes};
    form->actSetup->trigger();
    EXPECT_EQ(dialogs.questions.value(0), QStringLiteral("批量设置将会覆盖表格中的数据，是否继续？"));
    for (const auto& r : form->Rows()) ASSERT_TRUE(r.Changed);
    form->edUpLimit->setText(QStringLiteral("30"));
    form->edDownLimit->setText(QStringLiteral("3"));
    form->actSetup->trigger();
    for (int row = 0; row < form->cvGoods->rowCount(); ++row) {
        ASSERT_EQ(form->cvGoods->item(row, kUp)->text().toDouble(), 30.0);
        ASSERT_EQ(form->cvGoods->item(row, kDown)->text().toDouble(), 3.0);
    }
    form->UpdateActions();
    EXPECT_TRUE(form->actCancel->isEnabled());
    form->actCancel->trigger();
    for (const auto& r : form->Rows()) ASSERT_EQ(r.UpLimit, 0.0);
    EXPECT_FALSE(form->HasChanges());

    form->actSetup->trigger();
    ASSERT_TRUE(form->Save());
    EXPECT_EQ(One("SELECT COUNT(*) || '|' || MIN(UPLIMIT) || '|' || MAX(DOWNLIMIT) FROM STOCKLIMIT WHERE STOREHOUSE_ID = -2"),
              all + "|30.0000|3.0000");
}

// Each refusal has its words, asks the server nothing more and leaves the limits as they were.
TEST_F(StockLimits, WrongLimitsAndSearchTextsAreRefusedWithTheirWords) {
    const auto goods = SaleGoods(1);
    const std::int64_t classId = std::stoll(One("SELECT GOODSCLASS_ID FROM GOODS WHERE ID_ = " + std::to_string(goods[0].Id)));
    auto* form = OpenScreen();
    ASSERT_NE(form, nullptr);
    ShowClass(form, classId);
    const int row = RowOf(form, goods[0].Id);
    ASSERT_GE(row, 0);

    struct Batch {
        const char *up, *down, *refusal;
    } batches[] = {
        {"", "1", "请输入库存上限！"},
        {"1", "", "请输入库存下限！"},
        {"10", "10", "输入错误，库存下限不能大于或等于上限！"},
        {"0", "5", "输入错误，库存下限不能大于或等于上限！"},
    };
    for (const auto& b : batches) {
        SCOPED_TRACE(b.up + std::string("/") + b.down);
        form->edUpLimit->setText(QString::fromLatin1(b.up));
        form->edDownLimit->setText(QString::fromLatin1(b.down));
        form->actSetup->trigger();
        EXPECT_EQ(dialogs.LastTip(), QString::fromUtf8(b.refusal));
        EXPECT_FALSE(form->HasChanges());
    }
    // a question answered no changes nothing
    form->edUpLimit->setText(QStringLiteral("9"));
    form->edDownLimit->setText(QStringLiteral("1"));
    dialogs.answers = {TkvAnswer::No};
    form->actSetup->trigger();
    EXPECT_FALSE(form->HasChanges());

    Type(form, row, kUp, "10");
    Type(form, row, kDown, "10");
    dialogs.tips.clear();
    EXPECT_FALSE(form->Save());
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("库存下限不能大于或等于库存上限，请检查！"));
    EXPECT_EQ(One("SELECT COUNT(*) FROM STOCKLIMIT"), "0");
    EXPECT_TRUE(form->HasChanges()) << "the typed limits stay on screen";

    for (const char* text : {"50%", "a'b"}) {
        SCOPED_TRACE(text);
        form->pcQueryMode->setCurrentIndex(1);
        form->edQueryByGoods->setText(QString::fromLatin1(text));
        const auto before = form->Rows().size();
        form->actQueryAny->trigger();
        EXPECT_EQ(dialogs.LastTip(), QStringLiteral("查询内容中包含非法字符，请不要输入(%,'')等字符"));
        EXPECT_EQ(form->Rows().size(), before);
    }

    // no storehouse chosen: nothing is loaded nor set
    form->ckAllStoreHouse->setChecked(false);
    form->actSetup->trigger();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请选择仓库！"));
    form->edQueryByGoods->clear();
    form->actQueryAny->trigger();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请先选择仓库!"));
}

// Closing with limits typed and an editor open asks, and saving keeps them; a clerk without the
// screen's right is refused by the server and the rows stay on screen.
TEST_F(StockLimits, ClosingAsksAndARefusedSaveKeepsTheRows) {
    const auto goods = SaleGoods(1);
    const std::int64_t classId = std::stoll(One("SELECT GOODSCLASS_ID FROM GOODS WHERE ID_ = " + std::to_string(goods[0].Id)));
    auto* form = OpenScreen();
    ASSERT_NE(form, nullptr);
    Screenshot(form, QStringLiteral("kvBillActions-stock-limits-1024"));
    ShowClass(form, classId);
    const int row = RowOf(form, goods[0].Id);
    ASSERT_GE(row, 0);

    SetPermit(kClerk, kScreenId, -1);
    Type(form, row, kUp, "8");
    Type(form, row, kDown, "2");
    EXPECT_FALSE(form->Save());
    EXPECT_TRUE(dialogs.LastTip().startsWith(QStringLiteral("保存设置出错："))) << dialogs.LastTip().toStdString();
    EXPECT_EQ(One("SELECT COUNT(*) FROM STOCKLIMIT"), "0");
    EXPECT_EQ(form->cvGoods->item(row, kUp)->text().toDouble(), 8.0);

    SetPermit(kClerk, kScreenId, 0xFF);
    form->cvGoods->setCurrentCell(row, kDown);
    form->cvGoods->editItem(form->cvGoods->item(row, kDown));
    dialogs.answers = {TkvAnswer::Yes};
    EXPECT_TRUE(ActionController().CloseAction(QStringLiteral("商品库存上下限报警设置"), true));
    EXPECT_EQ(dialogs.questions.value(0), QStringLiteral("库存上下限已修改，是否保存？"));
    EXPECT_EQ(Limits(-2), std::to_string(goods[0].Id) + ":8.00/2.00");
}

// On opening, before any goods are shown, 编码 and 条码 are wide enough for a full bar code, and the
// goods of a class show theirs whole; after "保存成功!" no progress window is left up: the tip comes
// once it is gone.
TEST_F(StockLimits, CodesReadWholeOnOpeningAndTheSavingWindowIsGoneWhenTheTipShows) {
    const auto goods = SaleGoods(1);
    const std::int64_t classId = std::stoll(One("SELECT GOODSCLASS_ID FROM GOODS WHERE ID_ = " + std::to_string(goods[0].Id)));
    for (const int width : {1366, 1024}) {
        auto* form = OpenScreen(width);
        ASSERT_NE(form, nullptr);
        Screenshot(form, QStringLiteral("kvBillActions-stock-limits-opened-%1").arg(width));
        const auto& metrics = form->cvGoods->fontMetrics();
        const int barCode = metrics.horizontalAdvance(QStringLiteral("6900000000000"));
        for (int c : {0, 1}) EXPECT_GT(form->cvGoods->columnWidth(c), barCode) << width << " column " << c;
        ShowClass(form, classId);
        ASSERT_GE(RowOf(form, goods[0].Id), 0);
        for (int row = 0; row < form->cvGoods->rowCount(); ++row)
            for (int c : {0, 1}) {
                const QString text = form->cvGoods->item(row, c)->text();
                EXPECT_LT(metrics.horizontalAdvance(text), form->cvGoods->columnWidth(c)) << text.toStdString();
            }
        Screenshot(form, QStringLiteral("kvBillActions-stock-limits-class-%1").arg(width));
        if (width == 1024) break;
        ActionController().CloseAction(QStringLiteral("商品库存上下限报警设置"), false);
    }
    auto* form = dynamic_cast<TfmStockWarnConfig*>(ActionController().OpenAction(QStringLiteral("商品库存上下限报警设置"))->Form());
    ASSERT_NE(form, nullptr);
    const int row = RowOf(form, goods[0].Id);
    Type(form, row, kUp, "9");
    Type(form, row, kDown, "3");
    bool progressAtTip = true;
    TkvMessageHook previous;
    previous = SetMessageHook([&](const TkvMessage& m) {
        if (m.text == QStringLiteral("保存成功!")) progressAtTip = TkvProgress::Active();
        return previous(m);
    });
    const bool saved = form->Save();
    SetMessageHook(previous);
    ASSERT_TRUE(saved) << dialogs.LastTip().toStdString();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("保存成功!"));
    EXPECT_FALSE(progressAtTip) << "the progress window was still up behind the tip";
    EXPECT_EQ(Limits(-2), std::to_string(goods[0].Id) + ":9.00/3.00");
}

} // namespace
