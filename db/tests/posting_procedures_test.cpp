// The procedures around posting: goods checks, opening stock, navigation, goods and unit texts,
// book stock for a stock take, draft copies, merged stock takes, repair bills, deleting bills and
// member points; checked by reading the tables.
#include "posting_book.hpp"

#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zembra::db::posting {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class PostingProcedures : public PostingTest {
protected:
    // A storehouse holding `qty` of a new goods bought at `price`.
    std::int64_t stocked(std::int64_t store, const std::string& name, double qty, const std::string& price,
                         int costEcc = 2) {
        auto g = book().goods(name, costEcc);
        book().buy(g, store, qty, price);
        return g;
    }
};

TEST_F(PostingProcedures, GoodsCheckRowsForTheCheckedStorehouse) {
    Book& b = book();
    auto a = b.storehouse("甲"), c = b.storehouse("乙");
    auto g = stocked(a, "检查商品", 5, "8");
    auto box = b.unit(g, "盒", 2);
    Bill move{.type = "MOVEGOODS", .store = c, .srcStore = a,
              .lines = {{.goods = box, .qty = 4, .price = "0", .inout = 2}}};
    auto id = b.save(move);

    auto sessionRows = [&](int red, int type) {
        auto session = b.text("SELECT SESSIONID FROM P_PREPARE_GOODSCHECK(" + num(id) + ", " + std::to_string(red) +
                              ", " + std::to_string(type) + ")");
        return b.rows("SELECT GOODSID, BASEGOODSID, STOREHOUSE_ID, CAST(BILLQTY AS NUMERIC(18,4)), STOCKQTY, "
                      "STOCKPRICE FROM BILLGOODSCHECK WHERE SESSION_ID = " + session);
    };
    // The move takes 8 base units out of the source, which holds 5 (at 8 each, 16 a box).
    EXPECT_EQ(sessionRows(0, 1), (Rows{{num(box), num(g), num(a), "-8.0000", "5.0000", "16.0000"}}));
    // Checked as a reversal it takes them out of the destination, which holds none.
    EXPECT_EQ(sessionRows(1, 0), (Rows{{num(box), num(g), num(c), "-8.0000", "0.0000", "0.0000"}}));

    auto neg = b.rows("SELECT STOREHOUSE_ID, CAST(RESULTQTY AS NUMERIC(18,4)) FROM P_NEGATIVESTOCKDETAIL(" +
                      num(id) + ", 0)");
    EXPECT_EQ(neg, (Rows{{num(a), "-3.0000"}}));

    // Quantities: a goods line without one cannot be posted.
    Bill empty{.type = "Loss", .store = a, .lines = {{.goods = g, .qty = 0, .price = "0", .inout = -1}}};
    auto e = b.save(empty);
    EXPECT_EQ(b.rows("SELECT MESSAGE FROM P_AUDITBILL_CHECKQTY(" + num(e) + ", 0)"),
              (Rows{{"商品<检查商品>的数量不能为零！"}}));
}

TEST_F(PostingProcedures, OpeningStockFollowsItsSavedBills) {
    Book& b = book();
    // A shop of its own, so that other tests' opening stock is not touched.
    const std::int64_t shop = 5;
    auto s = b.storehouse("期初仓");
    auto g = b.goods("期初商品", 0);
    auto phone = b.goods("期初手机", 2, true);
    Bill opening{.type = "IniGoodsStock", .store = s, .shop = shop,
                 .lines = {{.goods = g, .qty = 10, .price = "3", .inout = 1, .costPrice = "3", .batchCode = "Q1"},
                           {.goods = phone, .qty = 1, .price = "500", .inout = 1, .costPrice = "500",
                            .serials = {"IMEI-1"}}}};
    // The bill service frames the save with the two procedures.
    b.exec({"EXECUTE PROCEDURE P_BEFORE_SAVEINISTOCK(" + num(shop) + ")"});
    auto id = b.save(opening);
    EXPECT_EQ(b.text("SELECT AMESSAGE FROM P_CHECKSEQUENCECODE(" + num(opening.lines[1].id) + ", " + num(s) +
                     ", 1, 'INIGOODSSTOCK', 0)"), "");
    b.exec({"EXECUTE PROCEDURE P_AFTER_SAVEINISTOCK(" + num(shop) + ")"});
    EXPECT_EQ(b.rows("SELECT QTY, INIQTY, COSTSUM, INICOSTSUM FROM STOCK WHERE GOODSID = " + num(g)),
              (Rows{{"10.0000", "10.0000", "30.0000", "30.0000"}}));
    EXPECT_EQ(b.text("SELECT SEQUENCECODE FROM SEQUENCESTOCK WHERE GOODSID = " + num(phone)), "IMEI-1");
    // The serial number is this bill's own: saving the bill again passes the check.
    EXPECT_EQ(b.text("SELECT AMESSAGE FROM P_CHECKSEQUENCECODE(" + num(opening.lines[1].id) + ", " + num(s) +
                     ", 1, 'INIGOODSSTOCK', 0)"), "");

    // Some is sold from the opening layer; then the opening quantity is corrected to 12.
    Bill sale{.type = "Sale", .partner = b.partner("客"), .store = s,
              .lines = {{.goods = g, .qty = 4, .price = "5", .inout = -1}}};
    b.post(b.save(sale));
    b.exec({"EXECUTE PROCEDURE P_BEFORE_SAVEINISTOCK(" + num(shop) + ")",
            "UPDATE BILLDETAIL SET QTY = 12 WHERE ID_ = " + num(opening.lines[0].id),
            "EXECUTE PROCEDURE P_AFTER_SAVEINISTOCK(" + num(shop) + ")"});
    EXPECT_EQ(b.rows("SELECT QTY, INIQTY, COSTSUM FROM STOCK WHERE GOODSID = " + num(g)),
              (Rows{{"8.0000", "12.0000", "24.0000"}}));
    // The same layer serves: one layer, 12 in, 8 left.
    EXPECT_EQ(b.rows("SELECT BATCH_CODE, INIQTY, QTY FROM STOCK_BATCH WHERE GOODSID = " + num(g)),
              (Rows{{"Q1", "12.0000", "8.0000"}}));
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM SEQUENCESTOCK WHERE GOODSID = " + num(phone)), "1");

    // Posting the opening bill marks it audited and moves nothing more.
    b.post(id);
    EXPECT_EQ(b.status(id), 1);
    EXPECT_EQ(b.stockQty(g, s), 8);

    // Deleting an opening bill takes its stock away (a draft one; posted bills are not deleted).
    Bill more{.type = "IniGoodsStock", .store = s, .shop = shop,
              .lines = {{.goods = g, .qty = 5, .price = "3", .inout = 1, .costPrice = "3"}}};
    b.exec({"EXECUTE PROCEDURE P_BEFORE_SAVEINISTOCK(" + num(shop) + ")"});
    auto m = b.save(more);
    b.exec({"EXECUTE PROCEDURE P_AFTER_SAVEINISTOCK(" + num(shop) + ")"});
    EXPECT_EQ(b.stockQty(g, s), 13);
    b.exec({"EXECUTE PROCEDURE P_BATCH_DELETEBILLS(" + num(m) + ")"});
    EXPECT_EQ(b.stockQty(g, s), 8);
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM BILL WHERE ID_ = " + num(m)), "0");
}

// Stepping through the bills of a type goes over the bills of shops the user may not act for: a
// branch's bill between two of the main shop's, for a clerk of either shop, one granted the branch
// and the administrator.
TEST_F(PostingProcedures, NavigationStaysInTheShopsTheUserMayActFor) {
    Book& b = book();
    auto s = b.storehouse("分店导航仓");
    auto g = b.goods("分店导航商品");
    std::vector<std::int64_t> bills;  // main shop, branch 7, main shop, one a day
    for (const auto& [day, shop] : {std::pair{2, 2}, {3, 7}, {4, 2}}) {
        Bill gift{.type = "SendOut", .store = s, .shop = shop, .date = "2026-10-0" + std::to_string(day) + " 10:00:00",
                  .lines = {{.goods = g, .qty = 1, .price = "4", .inout = -1}}};
        bills.push_back(b.save(gift));
    }
    b.exec({"INSERT INTO PERMIT_SHOP (ID_, USER_ID, SHOP_ID) VALUES (" + num(b.newId()) + ", 18, 7)"});
    const auto step = [&](const char* procedure, std::int64_t from, int user, const char* shop) {
        return b.text(std::string("SELECT RESULTID FROM ") + procedure + "(" + num(from) + ", 'SendOut', " + std::to_string(user) + ", " +
                      shop + ")");
    };
    struct Case {
        const char* who;
        int user;
        const char* shop;  // the session's
        std::int64_t nextOfFirst, prevOfLast, nextOfBranch;
    };
    const Case cases[] = {
        {"a main-shop clerk", 17, "2", bills[2], bills[0], bills[2]},
        {"a clerk of no shop's session: the main shop's", 17, "NULL", bills[2], bills[0], bills[2]},
        {"a main-shop clerk in a session of the branch: both, his own shop stays his", 17, "7", bills[1], bills[1], bills[2]},
        {"a main-shop clerk granted the branch", 18, "2", bills[1], bills[1], bills[2]},
        {"the administrator", 0, "2", bills[1], bills[1], bills[2]},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(step("P_NEXTBILLID_EX", bills[0], c.user, c.shop), num(c.nextOfFirst)) << c.who;
        EXPECT_EQ(step("P_PREVBILLID_EX", bills[2], c.user, c.shop), num(c.prevOfLast)) << c.who;
        EXPECT_EQ(step("P_NEXTBILLID_EX", bills[1], c.user, c.shop), num(c.nextOfBranch)) << c.who;
    }
}

TEST_F(PostingProcedures, NavigationGoodsInfoUnitsAndBookStock) {
    Book& b = book();
    auto s = b.storehouse("导航仓");
    auto g = stocked(s, "整箱商品", 30, "2");
    auto box = b.unit(g, "箱", 12);
    b.unit(g, "包", 6);
    b.exec({"INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (" + num(b.newId()) + ", " +
            num(box) + ", 7, 30, 2)"});

    EXPECT_EQ(b.rows("SELECT RELATIONDESCRIPT, QTYDESCRIPT FROM P_BUILDUNITSRELATION_EX(1, " + num(g) + ", 29)"),
              (Rows{{"1箱=12个,1包=6个", "2箱5个"}}));
    EXPECT_EQ(b.text("SELECT QTYDESCRIPT FROM P_BUILDUNITSRELATION_EX(1, " + num(g) + ", 18)"), "1箱1包");

    // Three gifts of the goods, one per day; the user 7 may see only his own bills.
    std::vector<std::int64_t> sales;
    for (int day = 2; day <= 4; ++day) {
        Bill sale{.type = "SendOut", .store = s,
                  .date = "2026-11-0" + std::to_string(day) + " 10:00:00",
                  .lines = {{.goods = box, .qty = 1, .price = "40", .inout = -1}}};
        sales.push_back(b.save(sale));
    }
    b.exec({"UPDATE BILL SET BILLMAKER_ID = 7 WHERE ID_ IN (" + num(sales[0]) + ", " + num(sales[2]) + ")",
            "INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (" + num(b.newId()) +
                ", 7, '查看其它人单据', '0')"});
    auto next = [&](std::int64_t id, int user) {
        return b.text("SELECT RESULTID FROM P_NEXTBILLID_EX(" + num(id) + ", 'sendout', " + std::to_string(user) + ")");
    };
    auto prev = [&](std::int64_t id, int user) {
        return b.text("SELECT RESULTID FROM P_PREVBILLID_EX(" + num(id) + ", 'SendOut', " + std::to_string(user) + ")");
    };
    EXPECT_EQ(next(sales[0], 0), num(sales[1]));
    EXPECT_EQ(next(sales[0], 7), num(sales[2]));
    EXPECT_EQ(prev(sales[2], 0), num(sales[1]));
    EXPECT_EQ(next(sales[2], 0), num(sales[2]));
    // A bill not saved yet steps back to the latest one.
    auto unsaved = b.newId();
    EXPECT_EQ(prev(unsaved, 0), num(sales[2]));

    EXPECT_EQ(b.rows("SELECT GOODSID, BASEGOODSID, UNITNAME, MINPRICE, COSTECC FROM P_BILL_GOODSINFO(" +
                     num(sales[0]) + ")"),
              (Rows{{num(box), num(g), "箱", "30.0000", "2"}}));

    // Book stock at a date: the purchase of 30 on 11-01, two boxes given away on 11-02 and 11-03.
    for (int i = 0; i < 2; ++i) b.post(sales[i]);
    auto book1 = [&](const std::string& date) {
        return b.rows("SELECT GOODS_ID, CAST(QTY2 AS NUMERIC(18,4)), COSTPRICE FROM P_BILLDETAILFROMSTOCK('" + date +
                      "', " + num(s) + ")");
    };
    EXPECT_EQ(book1("2026-11-01 23:59:59"), (Rows{{num(g), "30.0000", "2.0000"}}));
    EXPECT_EQ(book1("2026-11-02 23:59:59"), (Rows{{num(g), "18.0000", "2.0000"}}));
    EXPECT_EQ(book1("2026-11-30 00:00:00"), (Rows{{num(g), "6.0000", "2.0000"}}));
    EXPECT_TRUE(book1("2026-10-31 00:00:00").empty());
}

TEST_F(PostingProcedures, DraftCopiesAndDeletion) {
    Book& b = book();
    auto s = b.storehouse("复制仓");
    auto g = b.goods("复制商品", 2, true);
    Bill purchase{.type = "Purchase", .partner = b.partner("供"), .store = s, .payments = {{1, "10"}},
                  .lines = {{.goods = g, .qty = 1, .price = "100", .inout = 1, .serials = {"C-1"}}}};
    auto src = b.save(purchase);
    b.post(src);

    auto draft = b.newId();
    b.exec({"EXECUTE PROCEDURE P_COPYBILLDRAFT(" + num(src) + ", " + num(draft) + ", 7, 'CG-COPY')"});
    EXPECT_EQ(b.rows("SELECT BILLSTATUS, CODE_, BILLMAKER_ID, TOTALMONEY FROM BILL WHERE ID_ = " + num(draft)),
              (Rows{{"0", "CG-COPY", "7", "100.0000"}}));
    EXPECT_EQ(b.rows("SELECT D.GOODS_ID, D.QTY, D.OLDID, S.SEQUENCECODE FROM BILLDETAIL D "
                     "JOIN SEQUENCEDETAIL S ON S.BILLDETAILID = D.ID_ WHERE D.BILL_ID = " + num(draft)),
              (Rows{{num(g), "1.0000", num(purchase.lines[0].id), "C-1"}}));
    EXPECT_EQ(b.text("SELECT MONEY FROM BILLPAYMENT WHERE BILL_ID = " + num(draft)), "10.0000");
    // A source that does not exist copies nothing.
    b.exec({"EXECUTE PROCEDURE P_COPYBILLDRAFT(" + num(b.newId()) + ", " + num(b.newId()) + ", 0, '')"});

    EXPECT_EQ(b.refusal([&] { b.exec({"EXECUTE PROCEDURE P_BATCH_DELETEBILLS(" + num(src) + ")"}); }),
              "已审核的单据不能删除！");
    b.exec({"EXECUTE PROCEDURE P_BATCH_DELETEBILLS(" + num(draft) + ")"});
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM BILL WHERE ID_ = " + num(draft)), "0");
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = " + num(draft)), "0");
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM SEQUENCEDETAIL WHERE BILLID = " + num(draft)), "0");
}

TEST_F(PostingProcedures, MergedStockTakesSumCountsAgainstBookStock) {
    Book& b = book();
    auto s = b.storehouse("盘点仓");
    auto g = stocked(s, "盘点商品", 10, "4");
    auto h = stocked(s, "另一商品", 3, "1");
    Bill first{.type = "StockCheck", .store = s,
               .lines = {{.goods = g, .qty = 6, .price = "0", .inout = 0, .store = s}}};
    Bill second{.type = "StockCheck", .store = s,
                .lines = {{.goods = g, .qty = 5, .price = "0", .inout = 0, .store = s},
                          {.goods = h, .qty = 3, .price = "0", .inout = 0, .store = s}}};
    auto f = b.save(first), sc = b.save(second);
    auto dest = b.newId();
    b.exec({"EXECUTE PROCEDURE P_MERGESTOCKCHECKBILL('" + num(f) + "," + num(sc) + "', '2026-11-30 23:59:59', " +
            num(dest) + ", 0)"});
    EXPECT_EQ(b.rows("SELECT GOODS_ID, QTY, QTY2, QTY3, COSTPRICE FROM BILLDETAIL WHERE BILL_ID = " + num(dest) +
                     " ORDER BY GOODS_ID"),
              (Rows{{num(g), "11.0000", "10.0000", "1.0000", "4.0000"}, {num(h), "3.0000", "3.0000", "0.0000", "1.0000"}}));
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM BILL WHERE ID_ IN (" + num(f) + ", " + num(sc) + ")"), "0");
    b.post(dest);
    EXPECT_EQ(b.stockQty(g, s), 11);

    // Only drafts are merged.
    Bill posted{.type = "StockCheck", .store = s, .lines = {{.goods = h, .qty = 3, .price = "0", .qty2 = 3}}};
    auto p = b.save(posted);
    b.post(p);
    EXPECT_EQ(b.refusal([&] {
        b.exec({"EXECUTE PROCEDURE P_MERGESTOCKCHECKBILL('" + num(p) + "', '2026-11-30', " + num(b.newId()) + ", 0)"});
    }), "只能合并未审核的盘点单！");
}

TEST_F(PostingProcedures, RepairBillsAndRepairInformation) {
    Book& b = book();
    auto s = b.storehouse("维修仓");
    auto customer = b.partner("送修客户");
    auto phone = b.goods("维修手机", 2, true);
    b.exec({"UPDATE GOODS SET WARRANTY = 365 WHERE ID_ = " + num(phone)});
    Bill purchase{.type = "Purchase", .partner = b.partner("供"), .store = s,
                  .lines = {{.goods = phone, .qty = 1, .price = "800", .inout = 1, .serials = {"R-77"}}}};
    b.post(b.save(purchase));
    Bill sale{.type = "Sale", .code = "XS-R", .partner = customer, .store = s, .date = "2026-11-05 10:00:00",
              .lines = {{.goods = phone, .qty = 1, .price = "999", .inout = -1, .serials = {"R-77"}}}};
    b.post(b.save(sale));
    EXPECT_EQ(b.rows("SELECT CAST(CAST(ABUYDATE AS DATE) AS VARCHAR(10)), AWARRANTY, AINVOICE FROM "
                     "P_GOODSREPAIRINFO(" + num(phone) + ", 'R-77')"),
              (Rows{{"2026-11-05", "365", "XS-R"}}));
    EXPECT_TRUE(b.rows("SELECT * FROM P_GOODSREPAIRINFO(" + num(phone) + ", 'NONE')").empty());

    Bill repairIn{.type = "RepairIn", .partner = customer, .store = s,
                  .lines = {{.goods = phone, .qty = 1, .price = "0", .inout = 0, .serials = {"R-77"}}}};
    auto in = b.save(repairIn);
    auto line = repairIn.lines[0].id;
    auto repair = b.newId();
    b.exec({"EXECUTE PROCEDURE P_REPAIR_BUILDDOREPAIRBILL(" + num(repair) + ", 3, " + num(line) + ")"});
    EXPECT_EQ(b.rows("SELECT BILLTYPE_ID, REFBILL_ID, REFORDERBILL_ID, PARTNER_ID, BILLSTATUS FROM BILL WHERE ID_ = " +
                     num(repair)),
              (Rows{{"1677", num(in), num(line), num(customer), "0"}}));
    EXPECT_EQ(b.text("SELECT S.SEQUENCECODE FROM SEQUENCEDETAIL S WHERE S.BILLID = " + num(repair)), "R-77");
    // A part used for the repair is a further line of the repair bill.
    auto part = b.goods("屏幕");
    b.exec({"INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, TOTALMONEY, INOUT) "
            "VALUES (" + num(b.newId()) + ", " + num(repair) + ", " + num(part) + ", " + num(part) +
            ", 1, 1, 120, 120, -1)"});
    EXPECT_EQ(b.rows("SELECT GOODS_ID, CAST(QTY AS NUMERIC(18,4)), TOTALMONEY FROM P_GETMATERIALS(" + num(line) + ")"),
              (Rows{{num(part), "1.0000", "120.0000"}}));

    auto over = b.newId();
    b.exec({"EXECUTE PROCEDURE P_REPAIR_BUILDREPAIROVERBILL(" + num(over) + ", 3, " + num(line) + ")"});
    EXPECT_EQ(b.text("SELECT BILLTYPE_ID FROM BILL WHERE REFORDERBILL_ID = " + num(line) + " AND ID_ = " + num(over)),
              "1678");
}

TEST_F(PostingProcedures, MemberPointsChangeWithHistory) {
    Book& b = book();
    auto card = b.newId();
    b.exec({"INSERT INTO VIPCARD (ID_, NAME_, CODE_, CURSCORE) VALUES (" + num(card) + ", '会员', 'V1', 10)"});
    b.exec({"EXECUTE PROCEDURE P_DEALWITHVIPSCORE(" + num(card) + ", -10, -1, 3, 0, '兑换礼品')"});
    EXPECT_EQ(b.text("SELECT CURSCORE FROM VIPCARD WHERE ID_ = " + num(card)), "0.00");
    EXPECT_EQ(b.rows("SELECT DELTASCORE, BILLID, OPERATORID, PROCESSDESCRIPT FROM VIPSCOREHISTORY WHERE CARDID = " +
                     num(card)),
              (Rows{{"-10.00", "-1", "3", "兑换礼品"}}));
    EXPECT_EQ(b.refusal([&] {
        b.exec({"EXECUTE PROCEDURE P_DEALWITHVIPSCORE(" + num(card) + ", -0.5, -1, 3, 0, '')"});
    }), "手工冲减积分出现负数!");
    EXPECT_EQ(b.refusal([&] {
        b.exec({"EXECUTE PROCEDURE P_DEALWITHVIPSCORE(" + num(b.newId()) + ", 1, -1, 3, 0, '')"});
    }), "该VIP已被删除，请刷新重试！");
}

} // namespace
} // namespace zembra::db::posting
