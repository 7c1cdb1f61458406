// A goods' lines are found through lines waiting to be filed and lines filed (P_FILE_GOODSLINES
// moves the first into the second in the background). Every answer must be the same whether a
// line waits or is filed, after its goods changes and after it is deleted; and what the foreign
// key on the goods did (a line names a goods that exists, a goods with lines stays) still holds.
#include "posting_book.hpp"

#include "zembra/fb/error.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zembra::db::posting {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class GoodsLines : public PostingTest {
protected:
    // The lines P_GOODS_LINES finds for a goods, in id order.
    Rows lines(std::int64_t goods) {
        return book().rows("SELECT BILLDETAIL_ID FROM P_GOODS_LINES(" + num(goods) + ") ORDER BY 1");
    }
    Rows baseLines(std::int64_t base) {
        return book().rows("SELECT GOODS_ID, BILLDETAIL_ID FROM P_BASEGOODS_LINES(" + num(base) + ") ORDER BY 2");
    }
    std::string file() { return book().text("SELECT FILED FROM P_FILE_GOODSLINES"); }
    // Lines with a goods that the filed rows do not hold as they are (none once filing has run).
    std::string unfiled() {
        return book().text("SELECT COUNT(*) FROM BILLDETAIL D WHERE D.GOODS_ID IS NOT NULL AND NOT EXISTS("
                           "SELECT 1 FROM GOODSLINE L WHERE L.BILLDETAIL_ID = D.ID_ AND L.GOODS_ID = D.GOODS_ID)");
    }
    std::string ledgerReason(std::int64_t goods) {
        return book().text("SELECT AMESSAGE FROM P_GOODS_LEDGER_REASON(" + num(goods) + ", '计量单位')");
    }
};

TEST_F(GoodsLines, AGoodsFindsItsLinesWhetherTheyWaitOrAreFiledAfterAChangeAndADelete) {
    Book& b = book();
    const auto store = b.storehouse("明细仓");
    const auto tea = b.goods("明细绿茶"), box = b.unit(tea, "盒", 10), cup = b.goods("明细茶杯");
    Bill sale{.type = "Sale", .partner = b.partner("明细客户"), .store = store,
              .lines = {{.goods = tea, .qty = 1, .price = "5", .inout = -1},
                        {.goods = box, .qty = 1, .price = "45", .inout = -1},
                        {.goods = cup, .qty = 2, .price = "8", .inout = -1}}};
    b.save(sale);
    const std::string teaLine = num(sale.lines[0].id), boxLine = num(sale.lines[1].id), cupLine = num(sale.lines[2].id);

    struct State {
        const char* what;
        std::function<void()> step;
        Rows tea, cup, teaBase;
    };
    const std::vector<State> states{
        {"saved: the lines wait", [] {}, {{teaLine}}, {{cupLine}},
         {{num(tea), teaLine}, {num(box), boxLine}}},
        {"filed", [&] { EXPECT_NE(file(), "0"); EXPECT_EQ(unfiled(), "0"); }, {{teaLine}}, {{cupLine}},
         {{num(tea), teaLine}, {num(box), boxLine}}},
        {"a filed line changes its goods: the old goods loses it, the new one has it while it waits",
         [&] { b.exec({"UPDATE BILLDETAIL SET GOODS_ID = " + num(cup) + " WHERE ID_ = " + teaLine}); },
         {}, {{teaLine}, {cupLine}}, {{num(box), boxLine}}},
        {"and once it is filed", [&] { EXPECT_EQ(file(), "1"); EXPECT_EQ(unfiled(), "0"); },
         {}, {{teaLine}, {cupLine}}, {{num(box), boxLine}}},
        {"a waiting line changes its goods back and a filed line is deleted",
         [&] {
             b.exec({"UPDATE BILLDETAIL SET GOODS_ID = " + num(tea) + " WHERE ID_ = " + teaLine,
                     "DELETE FROM BILLDETAIL WHERE ID_ = " + cupLine});
         },
         {{teaLine}}, {}, {{num(tea), teaLine}, {num(box), boxLine}}},
        {"filed again: the deleted line's row is gone", [&] { file(); EXPECT_EQ(unfiled(), "0"); },
         {{teaLine}}, {}, {{num(tea), teaLine}, {num(box), boxLine}}},
    };
    for (const auto& s : states) {
        s.step();
        EXPECT_EQ(lines(tea), s.tea) << s.what;
        EXPECT_EQ(lines(cup), s.cup) << s.what;
        EXPECT_EQ(baseLines(tea), s.teaBase) << s.what;
    }
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM GOODSLINE WHERE BILLDETAIL_ID = " + cupLine), "0") << "the deleted line's row";
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM GOODSLINE_NEW"), "0");

    // the draft stops a change of units while its lines wait and once they are filed
    Bill other{.type = "Sale", .partner = b.partner("明细客户"), .store = store,
               .lines = {{.goods = cup, .qty = 1, .price = "8", .inout = -1}}};
    const auto otherId = b.save(other);
    EXPECT_EQ(ledgerReason(cup), "商品“明细茶杯”已用在未审核的单据中，不能更改计量单位！");
    file();
    EXPECT_EQ(ledgerReason(cup), "商品“明细茶杯”已用在未审核的单据中，不能更改计量单位！");
    b.exec({"DELETE FROM BILLDETAIL WHERE BILL_ID = " + num(otherId)});
    EXPECT_EQ(ledgerReason(cup), "");
}

// The check before a goods' units change finds an unposted bill of any unit of its goods through
// the unposted bills' index, which follows each bill's status as it changes.
TEST_F(GoodsLines, AChangeOfUnitsWaitsForEveryUnpostedBillOfTheGoodsAndForNoOther) {
    Book& b = book();
    const auto store = b.storehouse("未审仓");
    const auto pen = b.goods("未审钢笔"), penBox = b.unit(pen, "盒", 12), ink = b.goods("未审墨水");
    const auto customer = b.partner("未审客户");
    const std::string busy = "已用在未审核的单据中，不能更改计量单位！";
    const std::string penBusy = "商品“未审钢笔”" + busy, inkBusy = "商品“未审墨水”" + busy;

    Bill order{.type = "SaleOrder", .partner = customer, .store = store,
               .lines = {{.goods = pen, .qty = 3, .price = "6", .inout = -1}}};
    Bill inkDraft{.type = "Sale", .partner = customer, .store = store,
                  .lines = {{.goods = ink, .qty = 1, .price = "2", .inout = -1}}};
    Bill boxDraft{.type = "Sale", .partner = customer, .store = store,
                  .lines = {{.goods = penBox, .qty = 1, .price = "60", .inout = -1}}};
    std::int64_t boxBill = 0;

    struct State {
        const char* what;
        std::function<void()> step;
        std::string pen, penBox, ink;  // the reason asked with each goods id
    };
    const std::vector<State> states{
        {"no bill", [] {}, "", "", ""},
        {"a posted order of the pen", [&] { b.post(b.save(order)); }, "", "", ""},
        {"a draft of the ink", [&] { b.save(inkDraft); }, "", "", inkBusy},
        {"a draft of the pen's box: the pen and each unit of it", [&] { boxBill = b.save(boxDraft); },
         penBusy, penBusy, inkBusy},
        {"its lines filed", [&] { file(); }, penBusy, penBusy, inkBusy},
        {"the draft held at the till (status 3)", [&] { b.exec({"UPDATE BILL SET BILLSTATUS = 3 WHERE ID_ = " + num(boxBill)}); },
         penBusy, penBusy, inkBusy},
        {"its status 1 without a posting", [&] { b.exec({"UPDATE BILL SET BILLSTATUS = 1 WHERE ID_ = " + num(boxBill)}); },
         "", "", inkBusy},
        {"a draft again, its line moved to the ink",
         [&] {
             b.exec({"UPDATE BILL SET BILLSTATUS = 0 WHERE ID_ = " + num(boxBill),
                     "UPDATE BILLDETAIL SET GOODS_ID = " + num(ink) + " WHERE BILL_ID = " + num(boxBill)});
         },
         "", "", inkBusy},
        {"the ink's drafts deleted",
         [&] {
             b.exec({"DELETE FROM BILL WHERE BILLSTATUS = 0 AND ID_ IN (SELECT BILL_ID FROM BILLDETAIL WHERE GOODS_ID = " +
                     num(ink) + ")"});
         },
         "", "", ""},
    };
    for (const auto& s : states) {
        s.step();
        EXPECT_EQ(ledgerReason(pen), s.pen) << s.what;
        EXPECT_EQ(ledgerReason(penBox), s.penBox) << s.what;
        EXPECT_EQ(ledgerReason(ink), s.ink) << s.what;
    }
    // what the reason says is what the bills hold
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM BILL B JOIN BILLDETAIL D ON D.BILL_ID = B.ID_ WHERE B.BILLSTATUS IN (0, 3) "
                     "AND D.GOODS_ID IN (" + num(pen) + ", " + num(penBox) + ", " + num(ink) + ")"),
              "0");
}

TEST_F(GoodsLines, ALineNamesAGoodsThatExistsAndAGoodsWithLinesIsNotDeleted) {
    Book& b = book();
    const auto store = b.storehouse("删除仓");
    const auto kept = b.goods("删除保留"), gone = b.goods("删除可删");
    Bill sale{.type = "Sale", .partner = b.partner("删除客户"), .store = store,
              .lines = {{.goods = kept, .qty = 1, .price = "5", .inout = -1}}};
    const auto saleId = b.save(sale);
    const std::string line = num(sale.lines[0].id);
    const std::string missing = "9876543210";

    EXPECT_NE(b.refusal([&] { b.exec({"UPDATE BILLDETAIL SET GOODS_ID = " + missing + " WHERE ID_ = " + line}); })
                  .find("单据明细中的商品不存在"),
              std::string::npos);
    EXPECT_NE(b.refusal([&] {
                   b.exec({"INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, QTY, INOUT) VALUES (" + num(b.newId()) + ", " +
                           num(saleId) + ", " + missing + ", 1, -1)"});
               }).find("单据明细中的商品不存在"),
              std::string::npos);
    EXPECT_EQ(b.text("SELECT GOODS_ID FROM BILLDETAIL WHERE ID_ = " + line), num(kept)) << "the refused change left the line";

    const auto deleteKept = [&] { b.exec({"DELETE FROM GOODS WHERE ID_ = " + num(kept)}); };
    EXPECT_NE(b.refusal(deleteKept).find("商品“删除保留”已被单据使用，不能删除！"), std::string::npos) << "while its line waits";
    file();
    EXPECT_NE(b.refusal(deleteKept).find("商品“删除保留”已被单据使用，不能删除！"), std::string::npos) << "once it is filed";
    EXPECT_EQ(b.refusal([&] { b.exec({"DELETE FROM GOODS WHERE ID_ = " + num(gone)}); }), "") << "a goods without lines goes";

    b.exec({"DELETE FROM BILLDETAIL WHERE ID_ = " + line});
    EXPECT_EQ(b.refusal(deleteKept), "") << "its last line deleted, the goods goes";
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM GOODS WHERE ID_ IN (" + num(kept) + ", " + num(gone) + ")"), "0");
}

// What the goods' foreign keys on the waiting and filed lines hold that a look at committed rows
// cannot: a goods and a line naming it are never changed at once by two transactions.
TEST_F(GoodsLines, AGoodsIsNotDeletedWhileAnotherTransactionSavesALineNamingItNorTheOtherWayRound) {
    Book& b = book();
    const auto store = b.storehouse("并发仓");
    const auto sold = b.goods("并发已售"), dropped = b.goods("并发停用");
    Bill sale{.type = "Sale", .partner = b.partner("并发客户"), .store = store,
              .lines = {{.goods = b.goods("并发其他"), .qty = 1, .price = "5", .inout = -1}}};
    const auto saleId = b.save(sale);
    const auto line = [&](std::int64_t goods) {
        return "INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, QTY, INOUT) VALUES (" + num(b.newId()) + ", " + num(saleId) +
               ", " + num(goods) + ", 1, -1)";
    };
    const fb::TransactionOptions noWait{.wait = false};
    fb::Attachment saver = attach(), remover = attach();

    {
        fb::Transaction saving(saver, noWait);
        saver.executeImmediate(saving, line(sold));
        fb::Transaction removing(remover, noWait);
        EXPECT_THROW(remover.executeImmediate(removing, "DELETE FROM GOODS WHERE ID_ = " + num(sold)), fb::Error)
            << "the goods of a line not committed yet";
        removing.rollback();
        saving.commit();
    }
    {
        fb::Transaction removing(remover, noWait);
        remover.executeImmediate(removing, "DELETE FROM GOODS WHERE ID_ = " + num(dropped));
        fb::Transaction saving(saver, noWait);
        EXPECT_THROW(saver.executeImmediate(saving, line(dropped)), fb::Error) << "a line for a goods being deleted";
        saving.rollback();
        removing.commit();
    }
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM BILLDETAIL WHERE GOODS_ID = " + num(sold)), "1");
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM GOODS WHERE ID_ = " + num(sold)), "1");
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM BILLDETAIL D WHERE NOT EXISTS(SELECT 1 FROM GOODS G WHERE G.ID_ = D.GOODS_ID) "
                     "AND D.GOODS_ID IS NOT NULL"),
              "0");
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM GOODS WHERE ID_ = " + num(dropped)), "0");

    // a filing that meets a line being deleted leaves its row to the deletion and files the rest
    Bill next{.type = "Sale", .partner = b.partner("并发客户"), .store = store,
              .lines = {{.goods = sold, .qty = 1, .price = "5", .inout = -1}, {.goods = sold, .qty = 2, .price = "5", .inout = -1}}};
    b.save(next);
    const std::string deleted = num(next.lines[0].id), kept = num(next.lines[1].id);
    {
        fb::Transaction deleting(remover, noWait);
        remover.executeImmediate(deleting, "DELETE FROM BILLDETAIL WHERE ID_ = " + deleted);
        fb::Transaction filing(saver, noWait);
        fb::Statement file(saver, filing, "SELECT FILED FROM P_FILE_GOODSLINES");
        file.open(filing);
        ASSERT_TRUE(file.fetch());
        EXPECT_GE(file.getInt64(0), 1) << "the kept line among those filed";
        file.close();
        filing.commit();
        deleting.commit();
    }
    EXPECT_EQ(b.rows("SELECT BILLDETAIL_ID FROM GOODSLINE WHERE BILLDETAIL_ID IN (" + deleted + ", " + kept + ")"), (Rows{{kept}}));
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM GOODSLINE_NEW WHERE BILLDETAIL_ID IN (" + deleted + ", " + kept + ")"), "0");
    saver.detach();
    remover.detach();
}


// The readers that choose a goods' lines by partner, by date or by the orders they belong to (the
// tracked price, the stock at a date, the book stock before one, the stock detail from a day on, the
// open orders) read the filed lines by what the filing kept of each line's bill. Their answers must
// be what the bills say now, as plain SQL over the lines and bills finds them, whether the lines wait
// or are filed, and after a bill changes its date or partner or a line its direction once filed.
TEST_F(GoodsLines, APartnersTrackedPriceTheStockAtADateAndTheOpenOrdersAreWhatTheBillsSayWaitingOrFiled) {
    Book& b = book();
    const auto store = b.storehouse("跟踪仓");
    const auto tea = b.goods("跟踪绿茶"), box = b.unit(tea, "盒", 10);
    const auto mine = b.partner("跟踪老客户"), other = b.partner("跟踪新客户");
    b.buy(tea, store, 100, "3", "2026-10-01 09:00:00");
    const auto sell = [&](std::int64_t partner, std::int64_t goods, const char* date, const char* price) {
        Bill sale{.type = "Sale", .partner = partner, .store = store, .date = date,
                  .lines = {{.goods = goods, .qty = 1, .price = price, .inout = -1}}};
        const auto id = b.save(sale);
        b.post(id);
        return id;
    };
    // the customer's latest sale of the tea is older than the other customer's sales of it
    sell(mine, tea, "2026-11-01 10:00:00", "5");
    const auto minesLatest = sell(mine, tea, "2026-11-05 10:00:00", "5.5");
    const auto others = sell(other, tea, "2026-11-20 10:00:00", "7");
    sell(other, tea, "2026-11-21 10:00:00", "7.5");
    sell(mine, box, "2026-11-22 10:00:00", "48");
    // not the customer's price: a draft, a reversed sale, a bill of the other direction
    Bill draft{.type = "Sale", .partner = mine, .store = store, .date = "2026-11-25 10:00:00",
               .lines = {{.goods = tea, .qty = 1, .price = "9", .inout = -1}}};
    b.save(draft);
    b.redWord(sell(mine, tea, "2026-11-24 10:00:00", "8"));
    Bill bought{.type = "Purchase", .partner = mine, .store = store, .date = "2026-11-26 10:00:00",
                .lines = {{.goods = tea, .qty = 1, .price = "2.5", .inout = 1}}};
    b.post(b.save(bought));
    // an open sale order of 4 boxes
    Bill order{.type = "SaleOrder", .partner = other, .store = store, .date = "2026-11-23 10:00:00",
               .lines = {{.goods = box, .qty = 4, .price = "48", .inout = 0}}};
    b.post(b.save(order));

    const auto tracked = [&](std::int64_t goods, std::int64_t partner, int inout) {
        return b.text("SELECT PRICE FROM P_GOODS_TRACKEDLINE(" + num(goods) + ", " + num(partner) + ", " + std::to_string(inout) + ")");
    };
    const auto trackedBySql = [&](std::int64_t goods, std::int64_t partner, int inout) {
        return b.text("SELECT FIRST 1 D.PRICE FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID WHERE D.GOODS_ID = " + num(goods) +
                      " AND B.PARTNER_ID = " + num(partner) + " AND B.BILLSTATUS = 1 AND B.SPECIAL_ID IS NULL AND D.INOUT = " +
                      std::to_string(inout) + " ORDER BY B.BILLDATE DESC, B.ID_ DESC, D.ID_ DESC");
    };
    const auto stockAt = [&](const char* date) {
        return b.text("SELECT CAST(QTY AS NUMERIC(18,4)) FROM P_GETSTOCKINFO(" + num(tea) + ", " + num(store) + ", '" + date +
                      "', NULL)");
    };
    const auto stockAtBySql = [&](const char* date) {
        return b.text("SELECT CAST(S.QTY - COALESCE((SELECT SUM(IO.QTY) FROM STOCKIO IO JOIN BILL B ON B.ID_ = IO.BILL_ID "
                      "WHERE IO.GOODS_ID = S.GOODSID AND IO.STOREHOUSE_ID = S.STOREHOUSE_ID AND B.BILLDATE >= DATEADD(1 DAY TO "
                      "CAST(CAST(CAST('" + std::string(date) + "' AS TIMESTAMP) AS DATE) AS TIMESTAMP))), 0) AS NUMERIC(18,4)) FROM STOCK S WHERE S.GOODSID = " +
                      num(tea) + " AND S.STOREHOUSE_ID = " + num(store));
    };
    const auto stockDetail = [&](const char* from) {
        return b.text("SELECT COUNT(*) || '/' || CAST(COALESCE(SUM(AINCOUNT - AOUTCOUNT), 0) AS NUMERIC(18,4)) FROM "
                      "P_REPORT_STOCK_DETAIL('" + std::string(from) + "', NULL, " + num(tea) + ", " + num(store) + ", 2, 0)");
    };
    const auto stockDetailBySql = [&](const char* from) {
        return b.text("SELECT COUNT(*) || '/' || CAST(COALESCE(SUM(IO.QTY), 0) AS NUMERIC(18,4)) FROM STOCKIO IO JOIN BILL B ON "
                      "B.ID_ = IO.BILL_ID WHERE IO.GOODS_ID = " + num(tea) + " AND IO.STOREHOUSE_ID = " + num(store) +
                      " AND B.BILLTYPE_ID <> 1667 AND B.BILLDATE >= '" + from + "'");
    };
    // the book stock before a date: the opening stock and what the earlier bills moved
    const auto bookStock = [&](const char* date) {
        return b.text("SELECT QTY || '/' || COSTSUM FROM P_GETPREGOODSSTOCK(" + num(tea) + ", " + num(store) + ", 2, '" + date + "')");
    };
    const auto bookStockBySql = [&](const char* date) {
        const std::string earlier = "FROM STOCKIO IO JOIN BILL B ON B.ID_ = IO.BILL_ID WHERE IO.GOODS_ID = S.GOODSID AND "
                                    "IO.STOREHOUSE_ID = S.STOREHOUSE_ID AND B.BILLTYPE_ID <> 1667 AND B.BILLDATE < '" +
                                    std::string(date) + "'";
        return b.text("SELECT CAST(S.INIQTY + COALESCE((SELECT SUM(IO.QTY) " + earlier + "), 0) AS NUMERIC(18,4)) || '/' || "
                      "CAST(S.INICOSTSUM + COALESCE((SELECT SUM(IO.COSTSUM) " + earlier + "), 0) AS NUMERIC(18,4)) FROM STOCK S "
                      "WHERE S.GOODSID = " + num(tea) + " AND S.STOREHOUSE_ID = " + num(store));
    };
    const auto openOrders = [&] {
        return b.text("SELECT CAST(AVAILSTOCKQTY - STOCKQTY AS NUMERIC(18,4)) FROM P_GETGOODS_FOR_SELECT(NULL, NULL, " + num(store) +
                      ", 0, 0, 1) WHERE GOODS_ID = " + num(tea));
    };
    const auto openOrdersBySql = [&] {
        return b.text("SELECT CAST(-COALESCE(SUM(D.QTY * COALESCE(NULLIF(D.GOODSRATE, 0), 1)), 0) AS NUMERIC(18,4)) FROM BILLDETAIL D "
                      "JOIN BILL B ON B.ID_ = D.BILL_ID JOIN GOODS G ON G.ID_ = D.GOODS_ID WHERE G.BASEGOODSID = " + num(tea) +
                      " AND B.BILLTYPE_ID = 108 AND B.BILLSTATUS = 1");
    };

    struct State {
        const char* what;
        std::function<void()> step;
        const char* minesTea;  // the customer's tracked price of the tea
    };
    const std::vector<State> states{
        {"posted: the lines wait", [] {}, "5.5000"},
        {"filed", [&] { EXPECT_NE(file(), "0"); EXPECT_EQ(unfiled(), "0"); }, "5.5000"},
        {"a filed sale of the customer's moves after the other customer's",
         [&] { b.exec({"UPDATE BILL SET BILLDATE = '2026-11-21 12:00:00' WHERE ID_ = " + num(minesLatest)}); }, "5.5000"},
        {"the other customer's filed sale becomes the customer's",
         [&] { b.exec({"UPDATE BILL SET PARTNER_ID = " + num(mine) + ", BILLDATE = '2026-11-21 13:00:00' WHERE ID_ = " + num(others)}); },
         "7.0000"},
        {"and both are filed again", [&] { EXPECT_EQ(file(), "2"); EXPECT_EQ(unfiled(), "0"); }, "7.0000"},
        {"a filed line turns to the other direction",
         [&] { b.exec({"UPDATE BILLDETAIL SET INOUT = 1 WHERE BILL_ID = " + num(others)}); }, "5.5000"},
        {"and is filed again", [&] { EXPECT_EQ(file(), "1"); }, "5.5000"},
        {"a filed sale moves to the day after the stock's date",
         [&] { b.exec({"UPDATE BILL SET BILLDATE = '2026-12-02 10:00:00' WHERE ID_ = " + num(minesLatest)}); }, "5.5000"},
        {"filed there", [&] { EXPECT_EQ(file(), "1"); }, "5.5000"},
    };
    for (const auto& s : states) {
        s.step();
        EXPECT_EQ(tracked(tea, mine, -1), s.minesTea) << s.what;
        for (const auto goods : {tea, box})
            for (const auto partner : {mine, other})
                for (const int inout : {-1, 1})
                    EXPECT_EQ(tracked(goods, partner, inout), trackedBySql(goods, partner, inout))
                        << s.what << ": goods " << goods << ", partner " << partner << ", direction " << inout;
        for (const auto* date : {"2026-11-01 08:00:00", "2026-11-21 12:00:00", "2026-11-30 10:00:00", "2026-12-02 10:00:00"})
        {
            EXPECT_EQ(stockAt(date), stockAtBySql(date)) << s.what << ": stock at " << date;
            EXPECT_EQ(stockDetail(date), stockDetailBySql(date)) << s.what << ": stock detail from " << date;
            EXPECT_EQ(bookStock(date), bookStockBySql(date)) << s.what << ": book stock before " << date;
        }
        EXPECT_EQ(openOrders(), openOrdersBySql()) << s.what;
    }
    EXPECT_EQ(tracked(box, mine, -1), "48.0000");
    EXPECT_EQ(tracked(tea, other, -1), "7.5000");
    EXPECT_EQ(tracked(tea, mine, 1), "2.5000");
    EXPECT_EQ(openOrders(), "-40.0000") << "the open order's 4 boxes of 10";
    EXPECT_EQ(stockAt("2026-11-30 10:00:00"), "88.0000")
        << "100 bought, 15 sold (a box of 10 among them, one sale reversed), 1 bought back; one sale dated after the day";
}

// The partner's tracked price of a shop is read among that shop's lines: the work of finding the main
// shop's price does not grow with the sales another shop makes to the same customer afterwards
// (pages fetched, counted by the engine, not timed), and the answer of each shop, and of every shop,
// is the newest line plain SQL finds, waiting or filed, also after a bill changes its shop.
TEST_F(GoodsLines, APartnersTrackedPriceOfAShopReadsThatShopsLinesAlone) {
    Book& b = book();
    const auto store = b.storehouse("店价仓");
    const auto tea = b.goods("店价绿茶");
    const auto customer = b.partner("店价老客户");
    b.buy(tea, store, 1000, "3", "2026-10-01 09:00:00");
    Bill sale{.type = "Sale", .partner = customer, .store = store, .date = "2026-11-01 10:00:00",
              .lines = {{.goods = tea, .qty = 1, .price = "5", .inout = -1}}};
    b.post(b.save(sale));
    file();
    const auto fetches = [&] {
        return b.number("SELECT I.MON$PAGE_FETCHES FROM MON$ATTACHMENTS A JOIN MON$IO_STATS I ON I.MON$STAT_ID = A.MON$STAT_ID "
                        "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    };
    const auto tracked = [&](const std::string& shop) {
        return b.text("SELECT PRICE FROM P_GOODS_TRACKEDLINE(" + num(tea) + ", " + num(customer) + ", -1, " + shop + ")");
    };
    const auto trackedBySql = [&](const std::string& shop) {
        return b.text("SELECT FIRST 1 D.PRICE FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID WHERE D.GOODS_ID = " + num(tea) +
                      " AND B.PARTNER_ID = " + num(customer) + " AND B.BILLSTATUS = 1 AND B.SPECIAL_ID IS NULL AND D.INOUT = -1 AND (" +
                      shop + " IS NULL OR COALESCE(NULLIF(B.SRCSHOP_ID, 0), 2) = " + shop + ") ORDER BY B.BILLDATE DESC, B.ID_ DESC, D.ID_ DESC");
    };
    // the work of the main shop's price, read twice so that both reads find their pages the same way
    tracked("2");
    double before = fetches();
    EXPECT_EQ(tracked("2"), "5.0000");
    const double alone = fetches() - before;

    // the branch then sells the tea to the same customer 300 times, posted, newer than the main shop's sale
    b.exec({"UPDATE OR INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (7, '店价分店', '07') MATCHING (ID_)"});
    std::vector<std::string> branch;
    std::int64_t latest = 0;
    for (int i = 0; i < 300; ++i) {
        const std::int64_t bill = b.newId(), line = b.newId();
        latest = bill;
        branch.push_back("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, BILLSTATUS, "
                         "TOTALMONEY) VALUES (" + num(bill) + ", 'DJ" + num(bill) + "', DATEADD(" + std::to_string(i) +
                         " MINUTE TO TIMESTAMP '2026-11-10 09:00:00'), 109, 7, " + num(store) + ", " + num(customer) + ", 1, 8)");
        branch.push_back("INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, QTY, PRICE, TOTALMONEY, INOUT, GOODSRATE) VALUES (" +
                         num(line) + ", " + num(bill) + ", " + num(tea) + ", " + num(tea) + ", 1, 8, 8, -1, 1)");
    }
    b.exec(branch);
    const struct {
        const char* what;
        std::function<void()> step;
        const char* main;
    } states[] = {
        {"the branch's lines wait", [] {}, "5.0000"},
        {"filed", [&] { EXPECT_EQ(file(), "300"); }, "5.0000"},
        {"the branch's newest sale becomes the main shop's",
         [&] { b.exec({"UPDATE BILL SET SRCSHOP_ID = NULL WHERE ID_ = " + num(latest)}); }, "8.0000"},
        {"and is filed again", [&] { EXPECT_EQ(file(), "1"); }, "8.0000"},
        {"and goes back to the branch", [&] { b.exec({"UPDATE BILL SET SRCSHOP_ID = 7 WHERE ID_ = " + num(latest)}); }, "5.0000"},
        {"filed again", [&] { EXPECT_EQ(file(), "1"); }, "5.0000"},
    };
    for (const auto& s : states) {
        s.step();
        EXPECT_EQ(tracked("2"), s.main) << s.what;
        for (const std::string shop : {"2", "7", "NULL"}) EXPECT_EQ(tracked(shop), trackedBySql(shop)) << s.what << ", shop " << shop;
    }
    EXPECT_EQ(tracked("7"), "8.0000");
    EXPECT_EQ(tracked("NULL"), "8.0000") << "of every shop, the branch's newest";

    tracked("2");
    before = fetches();
    EXPECT_EQ(tracked("2"), "5.0000");
    EXPECT_LE(fetches() - before, alone + 10) << "the main shop's price read " << alone << " pages alone";
}

}  // namespace
}  // namespace zembra::db::posting
