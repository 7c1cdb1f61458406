// What a sale's lines open and take beside goods typed in: serial numbers scanned into a sale (the
// line of their goods found or made, a number under two goods chosen in the list), the stock window
// following the line, and the reports of the line's goods, partner and operator opened on the real
// report screens of kvQueries; a report whose screen is not there stays hidden.
#include "BillFixture.hpp"

#include "fuBillDialogs.hpp"
#include "fuQueryAction.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/GlobalActions.hpp"

#include <QApplication>
#include <QTableView>

#include <algorithm>
#include <map>
#include <QLineEdit>
#include <QPointer>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

namespace {

using namespace kvbilltest;
using billmath::Num;
using kvsystemtest::ModalSteps;

class SaleLines : public BillClient {
protected:
    void SetUp() override {
        BillClient::SetUp();
        ClientConfig().SequenceEnabled = true;
    }
    TfmBillWithGoodsActionForm* OpenSale() { return OpenBillScreen("销售出库单"); }
    // Types a code into the fast-input window and presses Enter.
    void Scan(TfmSequenceFastInput* window, const QString& code) {
        window->CodeEdit()->setText(code);
        QTest::keyClick(window->CodeEdit(), Qt::Key_Return);
        QCoreApplication::processEvents();
    }
};

// Two numbers scanned make one line of their goods with both; a third of another goods, the number
// two goods share (the clerk ticks the second goods' row with Space), and an unknown number refused.
// Posted, the numbers leave the stock.
TEST_F(SaleLines, SerialNumbersScannedIntoASaleFindTheirGoodsLinesAndLeaveTheStock) {
    const auto phone = std::stoll(One("SELECT FIRST 1 ID_ FROM GOODS WHERE SEQUENCEMANAGE = 1 AND ID_ = BASEGOODSID ORDER BY ID_"));
    const auto plain = SaleGoods(2);
    const auto other = plain[1].Id;
    Execute("UPDATE GOODS SET SEQUENCEMANAGE = 1 WHERE ID_ = " + std::to_string(other));
    BuySerials(phone, {QStringLiteral("SN-S-01"), QStringLiteral("SN-S-02"), QStringLiteral("SN-SHARED")});
    BuySerials(other, {QStringLiteral("SN-O-01"), QStringLiteral("SN-SHARED")});

    auto* form = OpenSale();
    ASSERT_TRUE(form);
    form->Engine().SetHeader("PARTNER_ID", kCustomer);
    form->Engine().AddGoods({plain[0].Id});
    form->Engine().SetHeader("DESTSTOREHOUSE_ID", zd::Value());
    QCoreApplication::processEvents();
    form->Run("actSequenceFastInput");
    auto* window = form->findChild<TfmSequenceFastInput*>();
    ASSERT_TRUE(window);
    Screenshot(window, QStringLiteral("kvBillActions-serial-fast-input"));
    Scan(window, QStringLiteral("SN-S-01"));
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("在快速录入序列号前请先选择仓库!"));
    form->Engine().SetHeader("DESTSTOREHOUSE_ID", kStore);

    Scan(window, QStringLiteral("SN-S-01"));
    Scan(window, QStringLiteral("SN-S-02"));
    ASSERT_EQ(form->Engine().LineCount(), 2) << dialogs.LastTip().toStdString();
    EXPECT_EQ(form->Engine().Line(1, "BASEGOODSID").asInt64(), phone);
    EXPECT_EQ(form->Engine().Serials(1), (QStringList{"SN-S-01", "SN-S-02"}));
    EXPECT_EQ(form->Engine().Line(1, "QTY").asNumeric().toString(), "2.0000");
    EXPECT_EQ(window->CodeEdit()->selectedText(), QStringLiteral("SN-S-02"));  // ready for the next code

    Scan(window, QStringLiteral("SN-NOWHERE"));
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("您录入的序列号不存在，可能在其它仓库中有库存！"));
    EXPECT_EQ(form->Engine().LineCount(), 2);

    // the shared number: nothing ticked keeps the list open; Space ticks the second goods' row
    ModalSteps choose({[&](QWidget* dialog) {
        auto* grid = dialog->findChild<QTableWidget*>(QStringLiteral("gridSequence"));
        ASSERT_TRUE(grid);
        ASSERT_EQ(grid->rowCount(), 2);
        Screenshot(dialog, QStringLiteral("kvBillActions-serial-choice"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请至少选择一个序列号！"));
        EXPECT_TRUE(dialog->isVisible());
        int row = 0;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 1)->text() == QString::fromStdString(One("SELECT NAME_ FROM GOODS WHERE ID_ = " + std::to_string(other))))
                row = r;
        grid->setFocus();
        grid->selectRow(row);
        QTest::keyClick(grid, Qt::Key_Space);
        EXPECT_EQ(grid->item(row, 0)->checkState(), Qt::Checked);
        ModalSteps::Later([dialog = QPointer<QWidget>(dialog)] {
            if (dialog) QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
    }});
    Scan(window, QStringLiteral("SN-SHARED"));
    EXPECT_EQ(choose.Done(), 1u);
    ASSERT_EQ(form->Engine().LineCount(), 3);
    EXPECT_EQ(form->Engine().Line(2, "BASEGOODSID").asInt64(), other);
    EXPECT_EQ(form->Engine().Serials(2), (QStringList{"SN-SHARED"}));
    window->close();
    QCoreApplication::processEvents();

    form->Run("actSave");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    form->Run("actAudit");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Sql("SELECT SEQUENCECODE || '|' || GOODSID FROM SEQUENCESTOCK WHERE STOREHOUSEID = 10301 AND (SEQUENCECODE STARTING WITH "
                  "'SN-S-' OR SEQUENCECODE STARTING WITH 'SN-O-' OR SEQUENCECODE = 'SN-SHARED') ORDER BY 1"),
              (std::vector<std::string>{"SN-O-01|" + std::to_string(other), "SN-SHARED|" + std::to_string(phone)}));
}

// 张伟 types a line of 2 phones and scans their numbers (F11). A line going out keeps the 2 he typed:
// one number short, 保存 says how many are missing and stores nothing, and the number scanned next
// lets it save; a third number scanned adds a phone. A line coming in is as many phones as the new
// numbers typed. Each stored line and its numbers are read by SQL, and posted, the numbers leave
// the stock or come into it.
TEST_F(SaleLines, ASerialLineGoingOutKeepsTheQuantityTypedAndIsNotSavedShortOfNumbers) {
    const std::string phone = One("SELECT FIRST 1 ID_ FROM GOODS WHERE SEQUENCEMANAGE = 1 AND ID_ = BASEGOODSID ORDER BY ID_");
    const QString code = QString::fromStdString(One("SELECT CODE_ FROM GOODS WHERE ID_ = " + phone));
    const QString name = QString::fromStdString(One("SELECT NAME_ FROM GOODS WHERE ID_ = " + phone));
    QStringList stock;
    for (int i = 1; i <= 7; ++i) stock << QStringLiteral("SN-OUT-%1").arg(i);
    BuySerials(std::stoll(phone), stock);
    struct Case {
        const char* screen;  // 销售出库单: numbers out of the stock; 采购入库单: new numbers in
        int scanned;         // numbers scanned onto the line typed at 2
        const char* qty;     // the line's quantity then
        bool short1;         // 保存 refused one number short; the next number scanned lets it save
    } cases[] = {
        {"销售出库单", 1, "2.0000", true},  {"销售出库单", 2, "2.0000", false}, {"销售出库单", 3, "3.0000", false},
        {"采购入库单", 1, "1.0000", false}, {"采购入库单", 2, "2.0000", false}, {"采购入库单", 3, "3.0000", false},
    };
    int taken = 0, made = 0;  // numbers of the stock scanned, new numbers typed
    for (const auto& c : cases) {
        const bool out = QString::fromUtf8(c.screen) == QStringLiteral("销售出库单");
        SCOPED_TRACE(std::string(c.screen) + " with " + std::to_string(c.scanned) + " numbers");
        auto* form = OpenBillScreen(c.screen);
        ASSERT_TRUE(form);
        auto& e = form->Engine();
        e.SetHeader("PARTNER_ID", out ? kCustomer : kSupplier);
        e.SetHeader("DESTSTOREHOUSE_ID", kStore);
        TypeCell(form, 0, "GOODSINPUT", code);
        TypeCell(form, 0, "QTY", QStringLiteral("2"));
        ASSERT_EQ(e.LineCount(), 1);
        ASSERT_EQ(e.Line(0, "QTY").asNumeric().toString(), "2.0000");
        form->GetDetailGrid()->setCurrentIndex(form->Lines()->index(0, 0));
        QStringList codes;
        TfmSequenceFastInput* window = nullptr;
        if (out) {
            form->Run("actSequenceFastInput");
            window = form->findChild<TfmSequenceFastInput*>();
            ASSERT_TRUE(window);
            for (int i = 0; i < c.scanned; ++i) {
                codes << stock.at(taken++);
                Scan(window, codes.back());
            }
        } else {
            for (int i = 0; i < c.scanned; ++i) codes << QStringLiteral("SN-IN-%1").arg(++made);
            ModalSteps typed({[&codes](QWidget* dialog) {
                auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("edSequenceCode"));
                ASSERT_TRUE(edit);
                for (const auto& number : codes) {
                    QTest::keyClicks(edit, number);
                    QTest::keyClick(edit, Qt::Key_Return);
                }
                ModalSteps::Later([dialog = QPointer<QWidget>(dialog)] {
                    if (dialog) QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
                });
            }});
            form->Run("actSequenceFastInput");
            EXPECT_EQ(typed.Done(), 1u);
        }
        EXPECT_EQ(e.Serials(0), codes);
        EXPECT_EQ(e.Line(0, "QTY").asNumeric().toString(), c.qty);
        if (c.short1) {
            ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-sale-serial-short"));
            const std::string bills = One("SELECT COUNT(*) FROM BILL");
            form->Run("actSave");
            EXPECT_EQ(dialogs.LastTip(), QStringLiteral("商品<%1>的数量是2，只录入了1个序列号，还差1个！").arg(name));
            EXPECT_EQ(One("SELECT COUNT(*) FROM BILL"), bills);
            codes << stock.at(taken++);
            Scan(window, codes.back());
            EXPECT_EQ(e.Line(0, "QTY").asNumeric().toString(), "2.0000");
        }
        if (window) window->close();
        QCoreApplication::processEvents();
        form->Run("actSave");
        ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
        const std::string b = std::to_string(e.BillId());
        EXPECT_EQ(One("SELECT D.QTY || '|' || (SELECT COUNT(*) FROM SEQUENCEDETAIL S WHERE S.BILLDETAILID = D.ID_) FROM BILLDETAIL D "
                      "WHERE D.BILL_ID = " + b),
                  std::string(c.qty) + "|" + std::to_string(codes.size()));
        form->Run("actAudit");
        ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
        std::string list;
        for (const auto& number : codes) list += (list.empty() ? "'" : ", '") + number.toStdString() + "'";
        EXPECT_EQ(One("SELECT COUNT(*) FROM SEQUENCESTOCK WHERE STOREHOUSEID = 10301 AND SEQUENCECODE IN (" + list + ")"),
                  out ? "0" : std::to_string(codes.size()));
        ASSERT_TRUE(ActionController().CloseAction(QString::fromUtf8(c.screen), false));
    }
}

// Serial numbers of goods costed by hand are sold from the batch each came in by: a number two
// goods share lists both rows, and each ticked row makes a line on its own goods and batch, with
// the batch's code and made date; posting takes each out of its batch.
TEST_F(SaleLines, EachTickedSerialNumberKeepsItsBatch) {
    const auto goods = SaleGoods(3);
    ASSERT_EQ(goods.size(), 3u);
    std::map<std::int64_t, QString> batchOf{{goods[0].Id, QStringLiteral("B-SN-A")}, {goods[1].Id, QStringLiteral("B-SN-B")}};
    for (const auto& [g, batch] : batchOf) {
        Execute("UPDATE GOODS SET SEQUENCEMANAGE = 1, COSTECC = 3 WHERE ID_ = " + std::to_string(g));
        BuySerials(g, {QStringLiteral("SN-BATCHED")}, batch);
    }
    auto* form = OpenSale();
    ASSERT_TRUE(form);
    form->Engine().SetHeader("PARTNER_ID", kCustomer);
    form->Engine().SetHeader("DESTSTOREHOUSE_ID", kStore);
    form->Engine().AddGoods({goods[2].Id});
    form->Run("actSequenceFastInput");
    auto* window = form->findChild<TfmSequenceFastInput*>();
    ASSERT_TRUE(window);
    ModalSteps choose({[&](QWidget* dialog) {
        auto* grid = dialog->findChild<QTableWidget*>(QStringLiteral("gridSequence"));
        ASSERT_TRUE(grid);
        ASSERT_EQ(grid->rowCount(), 2);
        for (int r = 0; r < grid->rowCount(); ++r) grid->item(r, 0)->setCheckState(Qt::Checked);
        ModalSteps::Later([dialog = QPointer<QWidget>(dialog)] {
            if (dialog) QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
    }});
    Scan(window, QStringLiteral("SN-BATCHED"));
    EXPECT_EQ(choose.Done(), 1u);
    window->close();
    QCoreApplication::processEvents();
    auto& e = form->Engine();
    ASSERT_EQ(e.LineCount(), 3) << dialogs.LastTip().toStdString();
    for (int row = 1; row < 3; ++row) {
        const std::int64_t g = e.Line(row, "BASEGOODSID").asInt64();
        ASSERT_TRUE(batchOf.count(g)) << g;
        EXPECT_EQ(e.Line(row, "BATCH_ID").asString(), One("SELECT ID_ FROM STOCK_BATCH WHERE GOODSID = " + std::to_string(g) +
                                                          " AND BATCH_CODE = '" + batchOf[g].toStdString() + "'"));
        EXPECT_EQ(QString::fromStdString(e.Line(row, "BATCH_CODE").asString()), batchOf[g]);
        EXPECT_EQ(e.Line(row, "MADE_DATE").asString().substr(0, 10), "2026-09-01");
        EXPECT_EQ(e.Serials(row), QStringList{QStringLiteral("SN-BATCHED")});
    }
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Sql("SELECT D.BATCH_CODE || '|' || CAST(S.QTY AS NUMERIC(18,4)) FROM BILLDETAIL D JOIN STOCK_BATCH S ON S.ID_ = D.BATCH_ID "
                  "WHERE D.BILL_ID = " + std::to_string(e.BillId()) + " AND D.BATCH_ID IS NOT NULL ORDER BY D.BATCH_CODE"),
              (std::vector<std::string>{"B-SN-A|0.0000", "B-SN-B|0.0000"}));
    EXPECT_EQ(One("SELECT COUNT(*) FROM SEQUENCESTOCK WHERE SEQUENCECODE = 'SN-BATCHED'"), "0");
}

// The choice among the goods a scanned number is held under, by keys: a double click does not close
// it (the ticked rows are the pick), Enter takes the row ticked with Space, Esc takes none and the
// sale stays as it was.
TEST_F(SaleLines, TheSerialChoiceTakesTheTickedRowOnEnterAndNoneOnEsc) {
    const auto goods = SaleGoods(3);
    ASSERT_EQ(goods.size(), 3u);
    for (const auto& g : {goods[0], goods[1]}) {
        Execute("UPDATE GOODS SET SEQUENCEMANAGE = 1 WHERE ID_ = " + std::to_string(g.Id));
        BuySerials(g.Id, {QStringLiteral("SN-KEY-1"), QStringLiteral("SN-KEY-2")});
    }
    const QString second = QString::fromStdString(One("SELECT NAME_ FROM GOODS WHERE ID_ = " + std::to_string(goods[1].Id)));
    auto* form = OpenSale();
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    e.SetHeader("PARTNER_ID", kCustomer);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    e.AddGoods({goods[2].Id});
    form->Run("actSequenceFastInput");
    auto* window = form->findChild<TfmSequenceFastInput*>();
    ASSERT_TRUE(window);

    ModalSteps byKeys({[&](QWidget* dialog) {
        EXPECT_EQ(dialog->objectName(), QStringLiteral("TfmSequenceList"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("序列号选择"));
        auto* grid = dialog->findChild<QTableWidget*>(QStringLiteral("gridSequence"));
        ASSERT_TRUE(grid);
        ASSERT_EQ(grid->rowCount(), 2);
        int row = -1;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 1)->text() == second) row = r;
        ASSERT_GE(row, 0);
        const QPoint at = grid->visualItemRect(grid->item(row, 1)).center();
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(dialog->isVisible());
        grid->setFocus();
        grid->selectRow(row);
        QTest::keyClick(grid, Qt::Key_Space);
        ASSERT_EQ(grid->item(row, 0)->checkState(), Qt::Checked);
        ModalSteps::Later([grid] { QTest::keyClick(grid, Qt::Key_Return); });
    }});
    Scan(window, QStringLiteral("SN-KEY-1"));
    EXPECT_EQ(byKeys.Done(), 1u);
    ASSERT_EQ(e.LineCount(), 2) << dialogs.LastTip().toStdString();
    EXPECT_EQ(e.Line(1, "BASEGOODSID").asInt64(), goods[1].Id);
    EXPECT_EQ(e.Serials(1), QStringList{QStringLiteral("SN-KEY-1")});

    ModalSteps none({[&](QWidget* dialog) {
        auto* grid = dialog->findChild<QTableWidget*>(QStringLiteral("gridSequence"));
        ASSERT_TRUE(grid);
        for (int r = 0; r < grid->rowCount(); ++r) grid->item(r, 0)->setCheckState(Qt::Checked);
        EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("btnExit"))->text(), QStringLiteral("退出"));
        ModalSteps::Later([grid] { QTest::keyClick(grid, Qt::Key_Escape); });
    }});
    Scan(window, QStringLiteral("SN-KEY-2"));
    EXPECT_EQ(none.Done(), 1u);
    EXPECT_EQ(e.LineCount(), 2);
    EXPECT_EQ(e.Serials(1), QStringList{QStringLiteral("SN-KEY-1")});
    window->close();
    QCoreApplication::processEvents();
}

// Serial numbers bought on a line of goods kept by batch are stored under the batch row the
// purchase's posting made for that line. Two of them scanned into a sale make a line on that batch,
// and posting takes them out of it; the other batch and the numbers left keep theirs.
TEST_F(SaleLines, SerialNumbersBoughtUnderABatchAreSoldFromThatBatch) {
    const auto goods = SaleGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    const std::string g = std::to_string(goods[0].Id);
    Execute("UPDATE GOODS SET SEQUENCEMANAGE = 1, COSTECC = 3 WHERE BASEGOODSID = " + g);
    BuySerials(goods[0].Id, {QStringLiteral("SN-BA-1"), QStringLiteral("SN-BA-2"), QStringLiteral("SN-BA-3")}, QStringLiteral("B-SN-FIRST"));
    BuySerials(goods[0].Id, {QStringLiteral("SN-BB-1")}, QStringLiteral("B-SN-LATER"));
    const auto batch = [&](const char* code) {
        return One("SELECT ID_ FROM STOCK_BATCH WHERE GOODSID = " + g + " AND BATCH_CODE = '" + code + "'");
    };
    const std::string first = batch("B-SN-FIRST"), later = batch("B-SN-LATER");
    ASSERT_NE(first, "<none>");
    ASSERT_NE(later, "<none>");
    const std::vector<std::string> bought{"SN-BA-1|" + first, "SN-BA-2|" + first, "SN-BA-3|" + first, "SN-BB-1|" + later};
    EXPECT_EQ(Sql("SELECT SEQUENCECODE || '|' || BATCH_ID FROM SEQUENCESTOCK WHERE GOODSID = " + g + " ORDER BY 1"), bought);
    EXPECT_EQ(Sql("SELECT SEQUENCECODE || '|' || BATCH_ID FROM SEQUENCESTOCKIO WHERE GOODSID = " + g + " ORDER BY 1"), bought);
    // the batch row is the one the number's own purchase line made
    EXPECT_EQ(One("SELECT COUNT(*) FROM SEQUENCESTOCK S JOIN STOCK_BATCH B ON B.ID_ = S.BATCH_ID JOIN SEQUENCEDETAIL Q "
                  "ON Q.BILLDETAILID = B.BILLDETAIL_ID AND Q.SEQUENCECODE = S.SEQUENCECODE WHERE S.GOODSID = " + g),
              "4");

    auto* form = OpenSale();
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    e.SetHeader("PARTNER_ID", kCustomer);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    e.AddGoods({goods[1].Id});
    QCoreApplication::processEvents();
    form->Run("actSequenceFastInput");
    auto* window = form->findChild<TfmSequenceFastInput*>();
    ASSERT_TRUE(window);
    Scan(window, QStringLiteral("SN-BA-1"));
    Scan(window, QStringLiteral("SN-BA-3"));
    window->close();
    QCoreApplication::processEvents();
    ASSERT_EQ(e.LineCount(), 2) << dialogs.LastTip().toStdString();
    EXPECT_EQ(e.Line(1, "BASEGOODSID").asString(), g);
    EXPECT_EQ(e.Line(1, "BATCH_ID").asString(), first);
    EXPECT_EQ(QString::fromStdString(e.Line(1, "BATCH_CODE").asString()), QStringLiteral("B-SN-FIRST"));
    EXPECT_EQ(e.Serials(1), (QStringList{QStringLiteral("SN-BA-1"), QStringLiteral("SN-BA-3")}));
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Sql("SELECT DISTINCT BATCHID FROM STOCKIO WHERE BILL_ID = " + std::to_string(e.BillId()) + " AND GOODS_ID = " + g),
              std::vector<std::string>{first});
    EXPECT_EQ(Sql("SELECT BATCH_CODE || '|' || CAST(QTY AS NUMERIC(18,4)) FROM STOCK_BATCH WHERE GOODSID = " + g + " ORDER BY ID_"),
              (std::vector<std::string>{"B-SN-FIRST|1.0000", "B-SN-LATER|1.0000"}));
    EXPECT_EQ(Sql("SELECT SEQUENCECODE || '|' || BATCH_ID FROM SEQUENCESTOCK WHERE GOODSID = " + g + " ORDER BY 1"),
              (std::vector<std::string>{"SN-BA-2|" + first, "SN-BB-1|" + later}));
}

// The stock window opens on the current line's goods and follows the line the clerk moves to; the
// bill saved, it closes; opened again and the bill posted, it shows the stock the bill left; it
// closes with the bill's screen.
TEST_F(SaleLines, TheStockWindowFollowsTheCurrentLine) {
    const auto goods = SaleGoods(2);
    auto* form = OpenSale();
    ASSERT_TRUE(form);
    form->Engine().SetHeader("DESTSTOREHOUSE_ID", kStore);
    form->Engine().AddGoods({goods[0].Id, goods[1].Id});
    QCoreApplication::processEvents();
    auto* grid = form->GetDetailGrid();
    grid->setCurrentIndex(form->Lines()->index(0, 0));
    form->Run("actShowMiniStockInfo");
    auto* window = StockWindow();
    ASSERT_TRUE(window && window->isVisible());
    const auto name = [&] { return window->findChildren<QLineEdit*>().value(0)->text().toStdString(); };
    EXPECT_EQ(name(), goods[0].Name);
    grid->setCurrentIndex(form->Lines()->index(1, 0));
    EXPECT_EQ(name(), goods[1].Name);
    auto* stock = window->findChild<QTableView*>();
    ASSERT_TRUE(stock && stock->model());
    bool main = false;
    for (int r = 0; r < stock->model()->rowCount(); ++r)
        main |= stock->model()->index(r, 0).data().toString().toStdString() == One("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = 10301");
    EXPECT_TRUE(main);
    const auto shownQty = [&] {
        for (int r = 0; r < stock->model()->rowCount(); ++r)
            if (stock->model()->index(r, 0).data().toString().toStdString() == One("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = 10301"))
                return stock->model()->index(r, 1).data(Qt::EditRole).toDouble();
        return -1.0;
    };
    const auto storedQty = [&] {
        return std::stod(One("SELECT QTY FROM STOCK WHERE STOREHOUSE_ID = 10301 AND GOODSID = " + std::to_string(goods[1].Id)));
    };
    const double before = shownQty();
    EXPECT_DOUBLE_EQ(before, storedQty());
    form->Engine().SetHeader("PARTNER_ID", kCustomer);
    form->Engine().SetLine(1, "QTY", Num(2.0));
    // saved, the lines it helped to type are stored: it closes
    form->Run("actSave");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    EXPECT_FALSE(window->isVisible());
    // opened again on the posted bill, it reads the stock again after 审核
    grid->setCurrentIndex(form->Lines()->index(1, 0));
    form->Run("actShowMiniStockInfo");
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(name(), goods[1].Name);
    form->Run("actAudit");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    EXPECT_DOUBLE_EQ(shownQty(), storedQty());
    EXPECT_DOUBLE_EQ(shownQty(), before - 2);
    kvsystemtest::ScreenshotOnScreens(window, QStringLiteral("kvBillActions-stock-window"));
    // the screen closed, its window goes too
    QPointer<QWidget> kept(window);
    ASSERT_TRUE(ActionController().CloseAction(QStringLiteral("销售出库单"), false));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(kept.isNull());
    EXPECT_EQ(StockWindow(), nullptr);
}

// The stock window goes with the screen that showed it: in the main window's tabs, another tab in
// front hides it and the sale's tab brings it back as it was; "实时库存" on a purchase opened beside
// takes it over, placed on the purchase and showing its line's goods, and from then on the purchase's
// tab shows it and the sale's does not.
TEST_F(SaleLines, TheStockWindowShowsOnlyWithTheScreenItBelongsTo) {
    const auto goods = SaleGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    QTabWidget window;
    window.addTab(new QWidget, QStringLiteral("业务向导"));
    window.resize(1024, 768);
    window.show();
    const auto dock = [&](TfmBillWithGoodsActionForm* form, const std::int64_t goodsId) {
        form->Engine().SetHeader("DESTSTOREHOUSE_ID", kStore);
        form->Engine().AddGoods({goodsId});
        window.setCurrentIndex(window.addTab(form, form->GetActionName()));
        QCoreApplication::processEvents();
        form->GetDetailGrid()->setCurrentIndex(form->Lines()->index(0, 0));
        form->Run("actShowMiniStockInfo");
        QCoreApplication::processEvents();
    };
    auto* sale = OpenSale();
    ASSERT_TRUE(sale);
    dock(sale, goods[0].Id);
    QPointer<QWidget> stock = StockWindow();
    ASSERT_TRUE(stock && stock->isVisible());
    const auto name = [&] { return stock->findChildren<QLineEdit*>().value(0)->text().toStdString(); };
    EXPECT_EQ(name(), goods[0].Name);
    const auto onRightEdge = [&](QWidget* form) {
        return std::abs(stock->frameGeometry().right() - form->mapToGlobal(QPoint(form->width(), 0)).x()) <= 40;
    };
    EXPECT_TRUE(onRightEdge(sale));
    // the window over its screen, as the clerk sees them, on both screen sizes
    for (const int width : {1366, 1024}) {
        window.resize(width, 768);
        stock->hide();
        QCoreApplication::processEvents();
        sale->Run("actShowMiniStockInfo");  // placed on the screen of that width
        QCoreApplication::processEvents();
        QPixmap shot = window.grab();
        QPainter painter(&shot);
        painter.drawPixmap(window.mapFromGlobal(stock->geometry().topLeft()), stock->grab());
        painter.end();
        QDir().mkpath(zembra::testing::TestPath("Screenshots"));
        shot.save(QString(zembra::testing::TestPath("Screenshots")) + QStringLiteral("/kvBillActions-stock-window-on-its-sale-%1.png").arg(width));
    }
    struct Step {
        const char* what;
        int tab;  // 0 the guide, 1 the sale, 2 the purchase
        bool shown;
    };
    for (const Step& step : {Step{"another tab in front", 0, false}, Step{"the sale's tab again", 1, true}}) {
        SCOPED_TRACE(step.what);
        window.setCurrentIndex(step.tab);
        QCoreApplication::processEvents();
        ASSERT_TRUE(stock);
        EXPECT_EQ(stock->isVisible(), step.shown);
    }
    EXPECT_EQ(name(), goods[0].Name);

    auto* purchase = OpenBillScreen("采购入库单");
    ASSERT_TRUE(purchase);
    stock->move(0, 0);  // the clerk moved it aside
    dock(purchase, goods[1].Id);
    ASSERT_TRUE(stock && stock->isVisible());
    EXPECT_EQ(stock.data(), StockWindow()) << "one window, taken over";
    EXPECT_EQ(name(), goods[1].Name);
    EXPECT_TRUE(onRightEdge(purchase));
    for (const Step& step : {Step{"the sale's tab", 1, false}, Step{"the guide", 0, false}, Step{"the purchase's tab", 2, true}}) {
        SCOPED_TRACE(step.what);
        window.setCurrentIndex(step.tab);
        QCoreApplication::processEvents();
        ASSERT_TRUE(stock);
        EXPECT_EQ(stock->isVisible(), step.shown);
    }
    // closed by the clerk, it stays closed when the purchase comes back
    stock->close();
    window.setCurrentIndex(0);
    window.setCurrentIndex(2);
    QCoreApplication::processEvents();
    ASSERT_TRUE(stock);
    EXPECT_FALSE(stock->isVisible());
    for (auto* form : {static_cast<QWidget*>(sale), static_cast<QWidget*>(purchase)}) {
        window.removeTab(window.indexOf(form));
        form->setParent(nullptr);
    }
}

// A recorder under a report's caption: what it was opened with.
struct OpenedReport : TkvActionHandler {
    static std::vector<std::pair<QString, TkvParams>>& Runs() {
        static std::vector<std::pair<QString, TkvParams>> runs;
        return runs;
    }
    void ExecuteWithParams(const TkvParams& params) override { Runs().emplace_back(ActionName(), params); }
};

// The goods', partner's and operator's sale statistics open on the real screens, each on the row of
// the line's goods, the bill's partner and its operator; the reports whose screens are not there
// stay hidden until a module registers them, and then open with the object and its class.
TEST_F(SaleLines, TheLinesReportsOpenOnTheirScreensWithTheLinesGoodsPartnerAndOperator) {
    const auto goods = SaleGoods(1);
    // a sale of this month, so that the statistics have rows for the goods, partner and operator
    TkvBillActionHandler sale(SaleBill(), TkvBillServices::FromFramework(), TkvBillUser::FromFramework(SaleBill().ActionId));
    sale.NewBill();
    sale.SetHeader("PARTNER_ID", kCustomer);
    sale.SetHeader("DESTSTOREHOUSE_ID", kStore);
    sale.AddGoods({goods[0].Id});
    sale.SaveBill();
    sale.PostBill();

    // the clerk may open the three statistics
    for (const std::int64_t screen : {0x3964B31F011770D8, 0x45E54A580119BD20, 0x40D8E829011770D8}) SetPermit(kClerk, screen, 0xFF);
    LoginAs("10101", "123456");
    UseModule("kvQueries");
    auto* form = OpenSale();
    ASSERT_TRUE(form);
    form->Engine().SetHeader("PARTNER_ID", kCustomer);
    form->Engine().SetHeader("DESTSTOREHOUSE_ID", kStore);
    form->Engine().AddGoods({goods[0].Id});
    QCoreApplication::processEvents();
    form->GetDetailGrid()->setCurrentIndex(form->Lines()->index(0, 0));
    form->UpdateActions();

    const struct {
        const char* command;
        const char* screen;
        std::int64_t row;
    } live[] = {{"actGoodsSaleReport", "销售统计(按商品)", goods[0].Id},
                {"actGoodsSalePartner", "销售统计(按客户)", kCustomer},
                {"actGoodsSaleUser", "销售统计(按职员)", kClerk}};
    for (const auto& r : live) {
        SCOPED_TRACE(r.command);
        auto* a = form->CommandAction(r.command);
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->isVisible());
        EXPECT_TRUE(a->isEnabled());
        EXPECT_TRUE(form->GetDetailGrid()->actions().contains(a));  // on the line's pop-up menu
        form->Run(r.command);
        QCoreApplication::processEvents();
        auto* opened = ActionController().OpenAction(QString::fromUtf8(r.screen));
        ASSERT_TRUE(opened && opened->Form()) << dialogs.LastTip().toStdString();
        auto* screen = qobject_cast<kv::queries::TfmQueryAction*>(opened->Form());
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->RowValue(QStringLiteral("OBJECTID")).toLongLong(), r.row);
        // shown (as the host docks it), the screen sets its dates and keeps the row
        screen->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(screen->RowValue(QStringLiteral("OBJECTID")).toLongLong(), r.row);
        ActionController().CloseAction(QString::fromUtf8(r.screen), false);
    }

    // not on main yet: hidden; a module bringing the screen makes the command live on the next screen
    for (const auto& row : ObjectReports())
        EXPECT_EQ(form->CommandAction(row.Command)->isVisible(), GlobalActions().Available(row.Report)) << row.Command;
    const std::pair<const char*, std::int64_t> recorders[] = {{"库存分布查询", 0x7000000000000011}, {"单位应收应付查询", 0x7000000000000012},
                                                              {"销售历史价格查询", 0x7000000000000013}};
    for (const auto& [caption, id] : recorders) {
        // a screen kvQueries has brought opens for real; the others are recorded
        const auto* known = ActionRepository().FindAction(QString::fromUtf8(caption));
        if (!known)
            ActionRepository().RegisterAction(id, QString::fromUtf8(caption), QStringLiteral("TkvTestReport"), QString(), 8,
                                              [] { return std::make_unique<OpenedReport>(); });
        SetPermit(kClerk, known ? known->Id : id, 0xFF);
    }
    LoginAs("10101", "123456");
    form = OpenSale();
    ASSERT_TRUE(form);
    form->Engine().SetHeader("PARTNER_ID", kCustomer);
    form->Engine().AddGoods({goods[0].Id});
    QCoreApplication::processEvents();
    form->GetDetailGrid()->setCurrentIndex(form->Lines()->index(0, 0));
    form->UpdateActions();
    OpenedReport::Runs().clear();
    for (const char* command : {"actGoodsStockDistribute", "actPartnerAccountQuery", "actSalePricesHistory"}) {
        ASSERT_TRUE(form->CommandAction(command)->isVisible()) << command;
        form->Run(command);
    }
    const auto goodsClass = One("SELECT GOODSCLASS_ID FROM GOODS WHERE ID_ = " + std::to_string(goods[0].Id));
    const auto partnerClass = One("SELECT PARTNERCLASS_ID FROM PARTNER WHERE ID_ = 10502");
    std::vector<std::string> seen;
    for (const auto& [caption, params] : OpenedReport::Runs()) {
        std::string line = caption.toStdString();
        for (const auto& p : params.Items()) line += " " + p.name.toStdString() + "=" + p.value.toString().toStdString();
        seen.push_back(line);
    }
    const std::vector<std::string> expected{"库存分布查询 ObjectId=" + std::to_string(goods[0].Id) + " TreeId=" + goodsClass,
                                            "单位应收应付查询 PartnerId=10502 TreeId=" + partnerClass,
                                            "销售历史价格查询 p0=" + std::to_string(goods[0].Id) + " p1=10502"};
    // a screen of kvQueries that has landed meanwhile opens for real and records nothing
    for (const auto& e : expected)
        if (std::find(seen.begin(), seen.end(), e) == seen.end())
            EXPECT_TRUE(dynamic_cast<kv::queries::TkvQueryAction*>(ActionController().OpenAction(QString::fromStdString(e.substr(0, e.find(' '))))))
                << e;
}

// Opened from a line that may change, the sale price history gives a row's price back into the
// line in the line's own unit (a larger unit: the base price times its rate), once, and the bill is
// in front again. For a clerk without "可修改销售单价" the history only lists.
TEST_F(SaleLines, APriceChosenInTheSaleHistoryGoesIntoTheLineInItsOwnUnit) {
    const auto larger = std::stoll(One("SELECT FIRST 1 ID_ FROM GOODS WHERE BASEGOODSID <> ID_ AND RATE > 1 AND COALESCE(STOPED, 0) = 0 ORDER BY ID_"));
    const auto base = std::stoll(One("SELECT BASEGOODSID FROM GOODS WHERE ID_ = " + std::to_string(larger)));
    const double rate = std::stod(One("SELECT RATE FROM GOODS WHERE ID_ = " + std::to_string(larger)));
    // the customer bought the goods once at 7.50 a base unit
    TkvBillActionHandler sale(SaleBill(), TkvBillServices::FromFramework(), TkvBillUser::FromFramework(SaleBill().ActionId));
    sale.NewBill();
    sale.SetHeader("PARTNER_ID", kCustomer);
    sale.SetHeader("DESTSTOREHOUSE_ID", kStore);
    sale.AddGoods({base});
    sale.SetLine(0, "PRICE", Num(7.5));
    sale.SaveBill();
    sale.PostBill();
    const QString code = sale.Code();

    SetPermit(kClerk, 0x44517A1600C7974C, 0xFF);  // 销售历史价格查询
    const auto history = [&](bool mayModifyPrice) -> kv::queries::TfmQueryAction* {
        SetOption(kClerk, "可修改销售单价", mayModifyPrice ? "1" : "0");
        LoginAs("10101", "123456");
        auto* form = OpenSale();
        if (!form) return nullptr;
        form->Engine().SetHeader("PARTNER_ID", kCustomer);
        form->Engine().SetHeader("DESTSTOREHOUSE_ID", kStore);
        form->Engine().AddGoods({larger});
        QCoreApplication::processEvents();
        form->GetDetailGrid()->setCurrentIndex(form->Lines()->index(0, 0));
        form->UpdateActions();
        form->Run("actSalePricesHistory");
        auto* opened = ActionController().OpenAction(QStringLiteral("销售历史价格查询"));
        auto* screen = opened ? qobject_cast<kv::queries::TfmQueryAction*>(opened->Form()) : nullptr;
        if (!screen) return nullptr;
        screen->resize(1024, 768);
        screen->show();
        QCoreApplication::processEvents();
        // on the row of that sale
        auto* rows = screen->gdQuery->model();
        for (int r = 0; r < rows->rowCount(); ++r) {
            screen->gdQuery->setCurrentIndex(rows->index(r, 0));
            if (screen->RowValue(QStringLiteral("BILLCODE")).toString() == code) break;
        }
        screen->UpdateActions();
        return screen;
    };
    UseModule("kvQueries");
    auto* screen = history(true);
    ASSERT_TRUE(screen) << dialogs.LastTip().toStdString();
    ASSERT_EQ(screen->RowValue(QStringLiteral("BILLCODE")).toString(), code);
    auto* choose = screen->GetNamedAction(QStringLiteral("actChoosePrice"));
    ASSERT_TRUE(choose);
    EXPECT_TRUE(choose->isEnabled());
    Screenshot(screen, QStringLiteral("kvBillActions-sale-price-history-1024"));
    choose->trigger();
    auto* form = dynamic_cast<TkvBillAction*>(ActionController().OpenAction(QStringLiteral("销售出库单")))->BillForm();
    EXPECT_EQ(form->Engine().Line(0, "PRICE").asNumeric().toString(), Num(7.5 * rate).toString());
    screen->UpdateActions();
    EXPECT_FALSE(choose->isEnabled());  // once per opening from the line
    ActionController().CloseAction(QStringLiteral("销售历史价格查询"), false);
    ActionController().CloseAction(QStringLiteral("销售出库单"), false);

    screen = history(false);
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->GetNamedAction(QStringLiteral("actChoosePrice"))->isEnabled());
}

// A posted sale opens its settlements on the query module's "单据结算明细查询", its number shown; a
// draft has none to show.
TEST_F(SaleLines, APostedSaleOpensItsSettlementDetail) {
    const auto goods = SaleGoods(1);
    SetPermit(kClerk, 0x631FE47000C7974C, 0xFF);  // 单据结算明细查询
    LoginAs("10101", "123456");
    UseModule("kvQueries");
    auto* form = OpenSale();
    ASSERT_TRUE(form);
    auto* command = form->CommandAction("actShowAssignDetail");
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->isVisible());
    form->Engine().SetHeader("PARTNER_ID", kCustomer);
    form->Engine().SetHeader("DESTSTOREHOUSE_ID", kStore);
    form->Engine().AddGoods({goods[0].Id});
    form->UpdateActions();
    EXPECT_FALSE(command->isEnabled());
    form->Run("actSave");
    form->Run("actAudit");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    form->UpdateActions();
    EXPECT_TRUE(command->isEnabled());
    form->Run("actShowAssignDetail");
    auto* opened = ActionController().OpenAction(QStringLiteral("单据结算明细查询"));
    auto* screen = opened ? qobject_cast<kv::queries::TfmQueryAction*>(opened->Form()) : nullptr;
    ASSERT_TRUE(screen) << dialogs.LastTip().toStdString();
    auto* code = screen->findChild<QLineEdit*>(QStringLiteral("edBillCode"));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->text(), form->Engine().Code());
    // at 1024 the numbers read whole, the one shown above and those of the settlements
    screen->resize(1024, 768);
    screen->show();
    QCoreApplication::processEvents();
    EXPECT_GE(code->width(), code->fontMetrics().horizontalAdvance(code->text()) + 8);
    const int column = screen->ColumnOf(QStringLiteral("BILLCODE"));
    ASSERT_GE(column, 0);
    for (int r = 0; r < screen->gdQuery->model()->rowCount(); ++r) {
        const QString text = screen->gdQuery->model()->index(r, column).data().toString();
        EXPECT_GE(screen->gdQuery->columnWidth(column), screen->gdQuery->fontMetrics().horizontalAdvance(text) + 4) << text.toStdString();
    }
    Screenshot(screen, QStringLiteral("kvBillActions-sale-settlement-detail-1024"));
    ActionController().CloseAction(QStringLiteral("单据结算明细查询"), false);
}

} // namespace
