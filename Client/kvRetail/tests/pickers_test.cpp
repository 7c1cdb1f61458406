// The till's pick-from-list dialogs as the cashier drives them: the held bills ("提单"), the goods a
// typed text found and the batches of a goods costed by hand. Enter or "确定" takes the chosen row
// (a double click the goods), Esc or "取消" takes none; what was picked is checked in the bill and,
// once saved, by plain SQL.
#include "TillFixture.hpp"

#include <QListWidget>
#include <QPushButton>
#include <QTableView>

namespace {

using namespace kvretailtest;

class TillPickers : public TillClient {
protected:
    // Double-clicks the row of a list as a mouse does.
    static void DoubleClick(QListWidget* list, int row) {
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    static QPushButton* Button(QWidget* dialog, const QString& caption) {
        for (auto* b : dialog->findChildren<QPushButton*>())
            if (b->text() == caption) return b;
        return nullptr;
    }
};

// Two held bills: the one chosen in the list (by its two lines below it) is picked up with Enter;
// Esc picks up nothing and leaves the other held.
TEST_F(TillPickers, TheHeldBillChosenInTheListIsPickedUpWithEnterAndEscPicksNone) {
    const auto goods = ShopGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    Scan(s, goods[0].Code);
    const std::int64_t one = Bill().GetBillId();
    Key(s, Qt::Key_F5);
    Scan(s, goods[0].Code);
    Scan(s, goods[1].Code);
    const std::int64_t two = Bill().GetBillId();
    Key(s, Qt::Key_F5);
    ASSERT_EQ(One("SELECT COUNT(*) FROM BILL WHERE BILLSTATUS = 3 AND ID_ IN (" + std::to_string(one) + ", " + std::to_string(two) + ")"),
              "2");

    ModalSteps pick({[&](QWidget* w) {
        auto* d = qobject_cast<TfmPickBill*>(w);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->cvRetail->model()->rowCount(), 2);
        int twoLines = -1;
        for (int r = 0; r < 2; ++r) {
            d->cvRetail->selectRow(r);
            if (d->cvDetail->model()->rowCount() == 2) twoLines = r;
        }
        ASSERT_GE(twoLines, 0);
        d->cvRetail->setFocus();
        d->cvRetail->selectRow(twoLines);
        EXPECT_EQ(d->SelectedBillId(), two);
        ModalSteps::Later([d] { QTest::keyClick(d->cvRetail, Qt::Key_Return); });
    }});
    Key(s, Qt::Key_F6);
    EXPECT_EQ(pick.Done(), 1u);
    EXPECT_EQ(Bill().GetBillId(), two);
    EXPECT_TRUE(Bill().Editing());
    EXPECT_EQ(Bill().GetLineCount(), 2);

    ModalSteps none({[&](QWidget* w) {
        auto* d = qobject_cast<TfmPickBill*>(w);
        ASSERT_TRUE(d);
        ModalSteps::Later([d] { QTest::keyClick(d->cvRetail, Qt::Key_Escape); });
    }});
    Key(s, Qt::Key_F6);
    EXPECT_EQ(none.Done(), 1u);
    EXPECT_EQ(Bill().GetBillId(), two);
    EXPECT_EQ(Bill().GetLineCount(), 2);
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(one)), "3");
}

// "YL" finds several drinks: a double click on one adds it, Enter on another adds that one, Esc adds
// none and leaves the text for the cashier to correct.
TEST_F(TillPickers, OneOfSeveralGoodsIsPickedByDoubleClickOrEnterAndEscPicksNone) {
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    const auto rowOf = [](QListWidget* list, const QString& code) {
        for (int r = 0; r < list->count(); ++r)
            if (list->item(r)->text().startsWith(code + QStringLiteral("  "))) return r;
        return -1;
    };
    const auto code = [&](std::int64_t id) { return QString::fromStdString(One("SELECT CODE_ FROM GOODS WHERE ID_ = " + std::to_string(id))); };
    const QString tea = code(30020);
    std::int64_t other = 0;
    ModalSteps byMouse({[&](QWidget* w) {
        auto* list = w->findChild<QListWidget*>();
        ASSERT_TRUE(list);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("选择商品"));
        ASSERT_GT(list->count(), 1);
        const int row = rowOf(list, tea);
        ASSERT_GE(row, 0);
        ModalSteps::Later([list, row] { DoubleClick(list, row); });
    }});
    Scan(s, QStringLiteral("YL"));
    EXPECT_EQ(byMouse.Done(), 1u);
    ASSERT_EQ(Bill().GetLineCount(), 1);
    EXPECT_EQ(Bill().Goods().Lines()[0].GoodsId, 30020);

    ModalSteps byKey({[&](QWidget* w) {
        auto* list = w->findChild<QListWidget*>();
        ASSERT_TRUE(list);
        const int row = rowOf(list, tea) == 0 ? 1 : 0;
        other = std::stoll(One("SELECT ID_ FROM GOODS WHERE CODE_ = '" + list->item(row)->text().section(QStringLiteral("  "), 0, 0).toStdString() + "'"));
        list->setFocus();
        list->setCurrentRow(row);
        ModalSteps::Later([list] { QTest::keyClick(list, Qt::Key_Return); });
    }});
    Scan(s, QStringLiteral("YL"));
    EXPECT_EQ(byKey.Done(), 1u);
    ASSERT_EQ(Bill().GetLineCount(), 2);
    EXPECT_EQ(Bill().Goods().Lines()[1].GoodsId, other);

    ModalSteps cancelled({[&](QWidget* w) {
        auto* list = w->findChild<QListWidget*>();
        ASSERT_TRUE(list);
        ModalSteps::Later([list] { QTest::keyClick(list, Qt::Key_Escape); });
    }});
    Scan(s, QStringLiteral("YL"));
    EXPECT_EQ(cancelled.Done(), 1u);
    EXPECT_EQ(Bill().GetLineCount(), 2);
    EXPECT_EQ(s->edInput->text(), "YL");
}

// A goods costed by hand: the batch list takes the rows selected on "确定" (a double click only
// selects its row); "取消" sells from none and adds no line. Saved, the line carries the batch.
TEST_F(TillPickers, TheBatchSelectedInTheListIsSoldFromOnOkAndCancelAddsNone) {
    Execute("UPDATE GOODS SET COSTECC = 3 WHERE ID_ = 30050");
    const auto batches = Sql("SELECT ID_ || '|' || BATCH_CODE FROM STOCK_BATCH WHERE GOODSID = 30050 AND STOREHOUSE_ID = " +
                             std::to_string(kShopStore) + " AND QTY > 0 ORDER BY ID_");
    ASSERT_FALSE(batches.empty());
    auto* s = OpenTill();
    ASSERT_TRUE(s);

    ModalSteps cancelled({[&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("选择批次"));
        auto* cancel = Button(w, QStringLiteral("取消"));
        ASSERT_TRUE(cancel);
        ModalSteps::Later([cancel] { QTest::mouseClick(cancel, Qt::LeftButton); });
    }});
    Scan(s, QStringLiteral("100105"));
    EXPECT_EQ(cancelled.Done(), 1u);
    EXPECT_EQ(Bill().GetLineCount(), 0);
    s->edInput->clear();

    std::string chosen;
    ModalSteps pick({[&](QWidget* w) {
        auto* list = w->findChild<QListWidget*>();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->count(), int(batches.size()));
        const int row = list->count() - 1;
        DoubleClick(list, row);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(list->selectedItems(), QList<QListWidgetItem*>{list->item(row)});
        chosen = batches[std::size_t(row)].substr(0, batches[std::size_t(row)].find('|'));
        EXPECT_TRUE(list->item(row)->text().contains(QString::fromStdString(batches[std::size_t(row)].substr(chosen.size() + 1))));
        auto* ok = Button(w, QStringLiteral("确定"));
        ASSERT_TRUE(ok);
        ModalSteps::Later([ok] { QTest::mouseClick(ok, Qt::LeftButton); });
    }});
    Scan(s, QStringLiteral("100105"));
    EXPECT_EQ(pick.Done(), 1u);
    ASSERT_EQ(Bill().GetLineCount(), 1);
    const std::int64_t id = Bill().GetBillId();
    PayCashAndSave("20");
    EXPECT_EQ(One("SELECT BATCH_ID FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(id)), chosen);
}

} // namespace
