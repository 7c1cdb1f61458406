// A shop's own books: a shop gets the main shop's chart of accounts, price and discount lists and
// configuration when it is made (P_SHOP_SETUP, run by the trigger on SHOP), and the step that brought
// it gives a shop made before it what it lacks, leaving the main shop's figures as they were.
#include "posting_book.hpp"

#include "zembra/db/steps.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zembra::db::posting {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The step that makes a new shop's books.
constexpr int kStepShopSetup = 312;

// A shop's chart as the tree it is: each account's code, name, direction, kind, level and the code
// of its parent in the same shop ("-" for a top account, "?" for a parent of another shop).
Rows chart(Book& b, const std::string& shop) {
    return b.rows("SELECT A.CODE_, A.NAME_, A.PY_, A.DIRECTION, A.ISSYSACCOUNT, A.LVL, "
                  "COALESCE((SELECT P.CODE_ || IIF(COALESCE(NULLIF(P.SHOP_ID, 0), 2) = " + shop + ", '', '?') FROM ACCOUNT P "
                  "WHERE P.ID_ = A.PARENT_ID), '-') FROM ACCOUNT A WHERE COALESCE(NULLIF(A.SHOP_ID, 0), 2) = " + shop +
                  " ORDER BY A.CODE_");
}
// Every figure of a shop's accounts, by code.
Rows figures(Book& b, const std::string& shop) {
    return b.rows("SELECT CODE_, INIDEBIT, INICREDIT, INIREMAIN, DEBIT, CREDIT, TOTALSUM, TOTALREMAIN FROM ACCOUNT "
                  "WHERE COALESCE(NULLIF(SHOP_ID, 0), 2) = " + shop + " ORDER BY CODE_");
}
Rows prices(Book& b, const std::string& shop) {
    return b.rows("SELECT 'P', GOODSID, PRICEID, PRICE FROM GOODSPRICES WHERE COALESCE(NULLIF(SHOPID, 0), 2) = " + shop +
                  " UNION ALL SELECT 'D', GOODSID, DISCID, DISCRATE FROM GOODSDISCS WHERE COALESCE(NULLIF(SHOPID, 0), 2) = " + shop +
                  " ORDER BY 1, 2, 3");
}
Rows settings(Book& b, const std::string& shop) {
    return b.rows("SELECT UPPER(NAME_), CURVALUE, COALESCE(CONFIGTYPE, 0) FROM SYSCONFIG WHERE COALESCE(NULLIF(SHOPID, 0), 2) = " + shop +
                  " ORDER BY 1, 3");
}

class ShopSetup : public PostingTest {};

// A shop inserted by plain SQL has the main shop's chart (its tree and codes, new ids, no balances),
// prices, discounts and settings; an account, a price or a key of no shop counts as the main shop's;
// what a shop had before it was made it keeps, and it gets only what it lacks.
TEST_F(ShopSetup, AShopMadeHasTheMainShopsChartPricesAndSettings) {
    Book& b = book();
    const auto g = b.goods("定价商品");
    const auto cash = b.accountId("1001");
    b.exec({"INSERT INTO ACCOUNT (ID_, CODE_, NAME_, PY_, SHOP_ID, PARENT_ID, INIREMAIN, DEBIT, TOTALSUM, TOTALREMAIN, DIRECTION, "
            "ISSYSACCOUNT, LVL) VALUES (" + num(b.newId()) + ", '100101', '前台现金', 'QTXJ', 2, " + num(cash) + ", 50, 20, 20, 70, 1, 0, 3)",
            "INSERT INTO ACCOUNT (ID_, CODE_, NAME_, PY_, SHOP_ID, PARENT_ID, DIRECTION, ISSYSACCOUNT, LVL) VALUES (" + num(b.newId()) +
                ", '10010101', '零钱', 'LQ', NULL, (SELECT ID_ FROM ACCOUNT WHERE CODE_ = '100101'), 1, 0, 4)",
            "UPDATE ACCOUNT SET DEBIT = 500, TOTALSUM = 500, TOTALREMAIN = 500 WHERE SHOP_ID = 2 AND CODE_ IN ('1002', '01')",
            "INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (" + num(b.newId()) + ", " + num(g) + ", 1, 12.5, 2)",
            "INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (" + num(b.newId()) + ", " + num(g) + ", 2, 11, NULL)",
            "INSERT INTO GOODSDISCS (ID_, GOODSID, DISCID, DISCRATE, SHOPID) VALUES (" + num(b.newId()) + ", " + num(g) + ", 1, 90, 2)",
            "INSERT INTO SYSCONFIG (ID_, NAME_, CURVALUE, SHOPID, CONFIGTYPE) VALUES (" + num(b.newId()) + ", 'SmsSign', '鑫源', NULL, 0)",
            // what shop 9 holds before it is made
            "INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (" + num(b.newId()) + ", " + num(g) + ", 1, 13, 9)",
            "INSERT INTO SYSCONFIG (ID_, NAME_, CURVALUE, SHOPID, CONFIGTYPE) VALUES (" + num(b.newId()) + ", 'cannegtivestock', '1', 9, 0)"});
    const Rows mainChart = chart(b, "2"), mainPrices = prices(b, "2"), mainSettings = settings(b, "2");
    ASSERT_EQ(b.text("SELECT COUNT(*) FROM ACCOUNT WHERE CODE_ STARTING WITH '100101'"), "2");
    ASSERT_EQ(mainPrices.size(), 3u);

    b.exec({"INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (7, '城东分店', '07')",
            "INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (9, '城西分店', '09')"});

    struct Case {
        const char* what;
        Rows got, expected;
    };
    Rows ninePrices = mainPrices, nineSettings = mainSettings;
    for (auto& r : ninePrices)
        if (r.at(0) == "P" && r.at(2) == "1") r.at(3) = "13.0000";
    for (auto& r : nineSettings)
        if (r.at(0) == "CANNEGTIVESTOCK") r.at(1) = "1";
    const std::vector<Case> cases{
        {"the new shop's chart is the main shop's tree", chart(b, "7"), mainChart},
        {"another new shop's too", chart(b, "9"), mainChart},
        {"its prices and discounts", prices(b, "7"), mainPrices},
        {"a price the shop had it keeps", prices(b, "9"), ninePrices},
        {"its settings, a key of no shop among them", settings(b, "7"), mainSettings},
        {"a key the shop had it keeps", settings(b, "9"), nineSettings},
        {"no balance comes with the chart",
         b.rows("SELECT COUNT(*) FROM ACCOUNT WHERE SHOP_ID IN (7, 9) AND (INIDEBIT <> 0 OR INICREDIT <> 0 OR INIREMAIN <> 0 OR "
                "DEBIT <> 0 OR CREDIT <> 0 OR TOTALSUM <> 0 OR TOTALREMAIN <> 0)"),
         {{"0"}}},
        {"every account is new", b.rows("SELECT COUNT(*) FROM ACCOUNT A WHERE A.SHOP_ID = 7 AND A.ID_ IN (SELECT ID_ FROM ACCOUNT WHERE SHOP_ID = 2)"),
         {{"0"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_EQ(b.text("SELECT CURVALUE FROM SYSCONFIG WHERE SHOPID = 7 AND NAME_ = 'SmsSign'"), "鑫源");

    // run again, it adds nothing; an account the main shop gains later the shop gets when it runs
    const auto count = b.text("SELECT COUNT(*) FROM ACCOUNT") + "/" + b.text("SELECT COUNT(*) FROM GOODSPRICES") + "/" +
                       b.text("SELECT COUNT(*) FROM SYSCONFIG");
    b.exec({"EXECUTE PROCEDURE P_SHOP_SETUP(7)", "EXECUTE PROCEDURE P_SHOP_SETUP(2)", "EXECUTE PROCEDURE P_SHOP_SETUP(NULL)"});
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM ACCOUNT") + "/" + b.text("SELECT COUNT(*) FROM GOODSPRICES") + "/" +
                  b.text("SELECT COUNT(*) FROM SYSCONFIG"),
              count);
    b.exec({"INSERT INTO ACCOUNT (ID_, CODE_, NAME_, SHOP_ID, PARENT_ID, DIRECTION, LVL) VALUES (" + num(b.newId()) +
                ", '55060101', '房租', 2, (SELECT ID_ FROM ACCOUNT WHERE CODE_ = '5506' AND SHOP_ID = 2), 1, 3)",
            "EXECUTE PROCEDURE P_SHOP_SETUP(7)"});
    EXPECT_EQ(chart(b, "7"), chart(b, "2"));
}

// An account set made before the step, with a branch made then (no chart of its own, its bill
// booked on the main shop's accounts as posting did then): the step gives the branch its chart,
// prices and settings and leaves every figure of the main shop as plain SQL read it before.
TEST(ShopSetupStep, AShopMadeBeforeTheStepGetsItsBooksAndTheMainShopsFiguresStay) {
    TempDatabase db(TempDatabase::Options{.demo = false, .steps = false});
    fb::Attachment att = db.attach();
    applySteps(att, stepsUpTo(kStepShopSetup - 1));
    Book b(att);
    const auto store = b.storehouse("总店仓");
    const auto g = b.goods("老商品");
    const auto customer = b.partner("老客户");
    b.buy(g, store, 10, "4");
    b.exec({"INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (" + num(b.newId()) + ", " + num(g) + ", 1, 9, 2)",
            "INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (7, '城东分店', '07')",
            "INSERT INTO STOREHOUSE (ID_, NAME_, CODE_, SHOP_ID) VALUES (" + num(b.newId()) + ", '分店仓', 'FD', 7)"});
    const auto branchStore = b.text("SELECT ID_ FROM STOREHOUSE WHERE SHOP_ID = 7");
    Bill sale{.type = "Sale", .partner = customer, .store = store, .payments = {{1, "18"}},
              .lines = {{.goods = g, .qty = 2, .price = "9", .inout = -1}}};
    b.post(b.save(sale));
    Bill move{.type = "MOVEGOODS", .store = std::stoll(branchStore), .srcStore = store,
              .lines = {{.goods = g, .qty = 3, .price = "4", .inout = 2}}};
    b.post(b.save(move));
    ASSERT_EQ(b.text("SELECT COUNT(*) FROM ACCOUNT WHERE SHOP_ID = 7"), "0");

    const auto mainFigures = [&] {
        Rows all = figures(b, "2");
        for (auto& r : b.rows("SELECT ACCOUNT_ID, BILL_ID, DEBIT, CREDIT, SHOP_ID FROM CREDENCE ORDER BY ID_")) all.push_back(r);
        for (auto& r : b.rows("SELECT PARTNER_ID, RECIEVE, PAY, REMAIN FROM PARTNERFINACIAL WHERE SHOP_ID = 2 ORDER BY ID_")) all.push_back(r);
        for (auto& r : b.rows("SELECT STOREHOUSE_ID, GOODSID, QTY, COSTSUM FROM STOCK ORDER BY ID_")) all.push_back(r);
        for (auto& r : prices(b, "2")) all.push_back(r);
        for (auto& r : settings(b, "2")) all.push_back(r);
        return all;
    };
    const Rows before = mainFigures();
    const Rows mainChart = chart(b, "2");

    const UpgradeResult upgrade = applySteps(att, builtInSteps());
    ASSERT_FALSE(upgrade.applied.empty());
    EXPECT_EQ(upgrade.applied.front(), kStepShopSetup);

    EXPECT_EQ(mainFigures(), before);
    EXPECT_EQ(chart(b, "2"), mainChart);
    EXPECT_EQ(chart(b, "7"), mainChart);
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM ACCOUNT WHERE SHOP_ID = 7 AND (INIREMAIN <> 0 OR DEBIT <> 0 OR CREDIT <> 0 OR TOTALREMAIN <> 0)"), "0");
    EXPECT_EQ(prices(b, "7"), prices(b, "2"));
    EXPECT_EQ(settings(b, "7"), settings(b, "2"));
}

} // namespace
} // namespace zembra::db::posting
