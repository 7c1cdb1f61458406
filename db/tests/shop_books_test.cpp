// A shop's own books: a shop gets the main shop's chart of accounts, price and discount lists and
// configuration when it is made (P_SHOP_SETUP, run by the trigger on SHOP), and the step that brought
// it gives a shop made before it what it lacks, leaving the main shop's figures as they were; a bill
// posts on its own shop's chart, a move between two shops' storehouses on each shop's stock account.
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

    const UpgradeResult upgrade = applySteps(att, stepsUpTo(kStepShopSetup));
    ASSERT_EQ(upgrade.applied, std::vector<int>{kStepShopSetup});

    EXPECT_EQ(mainFigures(), before);
    EXPECT_EQ(chart(b, "2"), mainChart);
    EXPECT_EQ(chart(b, "7"), mainChart);
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM ACCOUNT WHERE SHOP_ID = 7 AND (INIREMAIN <> 0 OR DEBIT <> 0 OR CREDIT <> 0 OR TOTALREMAIN <> 0)"), "0");
    EXPECT_EQ(prices(b, "7"), prices(b, "2"));
    EXPECT_EQ(settings(b, "7"), settings(b, "2"));

    // a later step adds the inter-shop account to the main shop's chart, with no balance, and the
    // branch gets it too
    applySteps(att, builtInSteps());
    Rows after = mainFigures();
    const std::vector<std::string> interShop{"11420004", "0.0000", "0.0000", "0.0000", "0.0000", "0.0000", "0.0000", "0.0000"};
    ASSERT_EQ(std::erase(after, interShop), 1u);
    EXPECT_EQ(after, before);
    EXPECT_EQ(chart(b, "7"), chart(b, "2"));
}

// Two shops' bills on their own charts: each voucher line on an account of its bill's shop (a
// payment type's account and an account the bill names taken by their code in the bill's shop), the
// main shop's figures untouched by the branch's bills, and after every bill, a move between the
// shops' storehouses and its reversal included, each shop's stock account 1243 the stock value of its
// own storehouses, the two sides of a move on each shop's inter-shop account 11420004.
class ShopBooks : public PostingTest {
protected:
    // the balance of the account of `code` in `shop`
    std::string remain(const std::string& shop, const std::string& code) {
        return book().text("SELECT TOTALREMAIN FROM ACCOUNT WHERE SHOP_ID = " + shop + " AND CODE_ = " + sqlText(code));
    }
    // each shop's 1243 against the stock value of its storehouses, "shop:account/stock"
    std::vector<std::string> stockTies() {
        std::vector<std::string> out;
        for (const char* shop : {"2", "7"})
            out.push_back(std::string(shop) + ":" + remain(shop, "1243") + "/" +
                          book().text("SELECT CAST(COALESCE(SUM(K.COSTSUM), 0) AS NUMERIC(18,4)) FROM STOCK K JOIN STOREHOUSE H "
                                      "ON H.ID_ = K.STOREHOUSE_ID WHERE COALESCE(NULLIF(H.SHOP_ID, 0), 2) = " + std::string(shop)));
        return out;
    }
    std::vector<std::string> tied(const std::string& main, const std::string& branch) {
        return {"2:" + main + "/" + main, "7:" + branch + "/" + branch};
    }
};

TEST_F(ShopBooks, EachShopsBillsMoveItsOwnAccountsAndItsStockAccountIsItsStock) {
    Book& b = book();
    b.exec({"INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (7, '城东分店', '07')"});
    const auto main = b.storehouse("总店仓");
    const auto branch = b.newId();
    b.exec({"INSERT INTO STOREHOUSE (ID_, NAME_, CODE_, SHOP_ID) VALUES (" + num(branch) + ", '分店仓', 'FD', 7)"});
    const auto g = b.goods("两店商品");
    const auto supplier = b.partner("两店供应商"), customer = b.partner("两店客户");
    b.buy(g, main, 10, "4");
    const auto mainBooks = [&] { return b.rows("SELECT CODE_, DEBIT, CREDIT, TOTALREMAIN FROM ACCOUNT WHERE SHOP_ID = 2 ORDER BY CODE_"); };
    const auto before = mainBooks();
    ASSERT_EQ(stockTies(), tied("40.0000", "0.0000"));

    // the branch's own bills: a purchase, a sale paid in cash (the payment type names the main
    // shop's cash account), a receipt naming the main shop's bank account
    Bill purchase{.type = "Purchase", .partner = supplier, .store = branch, .shop = 7,
                  .lines = {{.goods = g, .qty = 5, .price = "6", .inout = 1}}};
    b.post(b.save(purchase));
    Bill sale{.type = "Sale", .partner = customer, .store = branch, .shop = 7, .payments = {{1, "10"}},
              .lines = {{.goods = g, .qty = 2, .price = "9", .inout = -1}}};
    b.post(b.save(sale));
    Bill receipt{.type = "Receive", .partner = customer, .shop = 7,
                 .lines = {{.qty = 0, .price = "0", .total = "5", .account = b.accountId("1002")}}};
    b.post(b.save(receipt));
    EXPECT_EQ(mainBooks(), before) << "the branch's bills move no account of the main shop";
    struct Case {
        const char* what;
        std::string got, expected;
    };
    const std::vector<Case> branchBooks{
        {"stock", remain("7", "1243"), "18.0000"},
        {"payables", remain("7", "2121"), "30.0000"},
        {"receivables: 18 sold, 10 paid at once, 5 received", remain("7", "1131"), "3.0000"},
        {"sales", remain("7", "5101"), "18.0000"},
        {"cost of sales", remain("7", "5401"), "12.0000"},
        {"the payment type's cash in the branch's cash", remain("7", "1001"), "10.0000"},
        {"the receipt's bank in the branch's bank", remain("7", "1002"), "5.0000"},
        {"every line on an account of its bill's shop",
         b.text("SELECT COUNT(*) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID WHERE C.SHOP_ID <> A.SHOP_ID"), "0"},
        {"the partners' balances in the branch",
         b.text("SELECT RECIEVE || '/' || (SELECT PAY FROM PARTNERFINACIAL WHERE SHOP_ID = 7 AND PARTNER_ID = " + num(supplier) +
                ") FROM PARTNERFINACIAL WHERE SHOP_ID = 7 AND PARTNER_ID = " + num(customer)),
         "3.0000/30.0000"},
    };
    for (const auto& c : branchBooks) EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_EQ(stockTies(), tied("40.0000", "18.0000"));

    // a move of the main shop from its storehouse into the branch's, at cost: 3 × 4 leave the main
    // shop's stock for the branch's, each side against its inter-shop account
    Bill move{.type = "MOVEGOODS", .store = branch, .srcStore = main, .lines = {{.goods = g, .qty = 3, .price = "4", .inout = 2}}};
    const auto moved = b.save(move);
    b.post(moved);
    EXPECT_EQ(stockTies(), tied("28.0000", "30.0000"));
    EXPECT_EQ(remain("2", "11420004") + " " + remain("7", "11420004"), "12.0000 -12.0000");
    EXPECT_TRUE(b.voucherBalanced(moved));
    // at a new price (5 a piece): the branch takes 15 into stock and owes 15, the main shop gains 3
    Bill priced{.type = "MOVEGOODS", .store = branch, .srcStore = main, .moveMode = 1,
                .lines = {{.goods = g, .qty = 3, .price = "5", .inout = 2}}};
    const auto sold = b.save(priced);
    b.post(sold);
    EXPECT_EQ(stockTies(), tied("16.0000", "45.0000"));
    EXPECT_EQ(remain("2", "11420004") + " " + remain("7", "11420004") + " " + remain("2", "51040003"), "27.0000 -27.0000 3.0000");
    // a move the branch makes back into the main shop's storehouse, and a reversal, each tie as well
    Bill back{.type = "MOVEGOODS", .store = main, .srcStore = branch, .shop = 7, .lines = {{.goods = g, .qty = 1, .price = "5", .inout = 2}}};
    b.post(b.save(back));
    EXPECT_EQ(stockTies(), tied("21.0000", "40.0000"));
    b.redWord(sold);
    EXPECT_EQ(stockTies(), tied("33.0000", "25.0000"));
    EXPECT_EQ(remain("2", "11420004") + " " + remain("7", "11420004") + " " + remain("2", "51040003"), "7.0000 -7.0000 0.0000");
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID WHERE C.SHOP_ID <> A.SHOP_ID"), "0");
}

// A bill of the branch whose account has no row in the branch's chart is refused with the code it
// lacks, and nothing of it is booked.
TEST_F(ShopBooks, ABillOfAShopWithoutTheAccountIsRefused) {
    Book& b = book();
    b.exec({"INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (8, '城北分店', '08')",
            "DELETE FROM ACCOUNT WHERE SHOP_ID = 8 AND CODE_ = '55060001'"});
    const auto branch = b.newId();
    b.exec({"INSERT INTO STOREHOUSE (ID_, NAME_, CODE_, SHOP_ID) VALUES (" + num(branch) + ", '北店仓', 'BD', 8)"});
    const auto g = b.goods("报损商品");
    Bill in{.type = "Purchase", .partner = b.partner("供应商"), .store = branch, .shop = 8, .lines = {{.goods = g, .qty = 2, .price = "3", .inout = 1}}};
    b.post(b.save(in));
    Bill loss{.type = "Loss", .store = branch, .shop = 8, .lines = {{.goods = g, .qty = 1, .price = "3", .inout = -1}}};
    const auto id = b.save(loss);
    EXPECT_EQ(b.refusal([&] { b.post(id); }), "找不到会计科目<55060001>！");
    EXPECT_EQ(b.status(id), 0);
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM CREDENCE WHERE BILL_ID = " + num(id)), "0");
}

// A month worked in two shops, by hand: purchases at two prices, a discounted and taxed sale with an
// allowance, a return, losses, a receipt and a payment, expenses, a red-word reversal, a draft, bills
// on the month's edges (the last moment before it, its first and last moments, the first moment
// after it), a move between the shops' storehouses and a till sale in the branch. Every money report of each shop answers the
// figures worked out by hand for that shop alone: the cash and bank table, the expense table, the
// cash detail (which sums to its table's movement), the balance before the month, the accounts the
// statements read, and each shop's month close, which leaves the other shop's books as they were.
class ShopMonth : public PostingTest {
protected:
    Rows table(const char* procedure, int lineMode, const std::string& from, const std::string& to, const std::string& shop) {
        return book().rows(std::string("SELECT OBJECTCODE, PRESUM, DELTASUM, TOTALSUM FROM ") + procedure + "(NULL, 0, NULL, NULL, NULL, " +
                           std::to_string(lineMode) + ", " + sqlText(from) + ", " + sqlText(to) + ", -1, " + shop + ") ORDER BY OBJECTCODE");
    }
    std::string account(const std::string& shop, const std::string& code) {
        return book().text("SELECT ID_ FROM ACCOUNT WHERE SHOP_ID = " + shop + " AND CODE_ = " + sqlText(code));
    }
    Rows detail(const std::string& shop, const std::string& code) {
        return book().rows("SELECT BILLCODE, INCMONEY, DECMONEY FROM P_REPORT_CREDENCE_DT('2026-03-01', '2026-03-31', " +
                           account(shop, code) + ", " + shop + ")");
    }
    // the figures the statements read: each account's balance by code
    Rows balances(const std::string& shop, const std::string& codes) {
        return book().rows("SELECT CODE_, TOTALREMAIN FROM ACCOUNT WHERE SHOP_ID = " + shop + " AND CODE_ IN (" + codes +
                           ") ORDER BY CODE_");
    }
};

TEST_F(ShopMonth, EveryMoneyReportOfEachShopAnswersItsOwnHandWorkedFigures) {
    Book& b = book();
    b.exec({"INSERT INTO ACCOUNT (ID_, CODE_, NAME_, SHOP_ID, PARENT_ID, DIRECTION, ISSYSACCOUNT, LVL) VALUES (" + num(b.newId()) +
                ", '55069001', '杂费', 2, (SELECT ID_ FROM ACCOUNT WHERE SHOP_ID = 2 AND CODE_ = '5506'), 1, 0, 3)",
            "INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (7, '城东分店', '07')",
            "UPDATE SYSCONFIG SET CURVALUE = '1' WHERE NAME_ = 'BusinessOpened'",
            "UPDATE SYSCONFIG SET CURVALUE = '46054' WHERE NAME_ = 'PeromidBeginDate'"});  // 2026-02-01
    const auto main = b.storehouse("总店仓");
    const auto branch = b.newId();
    b.exec({"INSERT INTO STOREHOUSE (ID_, NAME_, CODE_, SHOP_ID) VALUES (" + num(branch) + ", '分店仓', 'FD', 7)"});
    const auto g = b.goods("月度商品");
    const auto supplier = b.partner("月度供应商"), customer = b.partner("月度客户");
    // the branch's bills name the accounts as the main shop's screens would: posting takes their codes
    const auto cash = b.accountId("1001"), bank = b.accountId("1002"), fee = b.accountId("55069001");
    const auto post = [&](Bill bill) {
        const auto id = b.save(bill);
        b.post(id);
        return id;
    };
    const auto expense = [&](const char* code, std::int64_t shop, const char* date, const char* money) {
        post({.type = "CommonFee", .code = code, .account = cash, .shop = shop, .date = date,
              .lines = {{.qty = 0, .price = "0", .total = money, .account = fee}}});
    };
    const auto goods = [&](const char* type, const char* code, std::int64_t shop, std::int64_t partner, std::int64_t store, const char* date,
                           double qty, const char* price, int inout, std::string total = {}, std::string giveUp = "0") {
        return post({.type = type, .code = code, .partner = partner, .store = store, .shop = shop, .date = date, .giveUp = giveUp,
                     .lines = {{.goods = g, .qty = qty, .price = price, .inout = inout, .total = total}}});
    };
    expense("FY0", 2, "2026-02-28 23:59:59", "2");
    goods("Purchase", "CG1", 2, supplier, main, "2026-03-01 00:00:00", 10, "4", 1);
    goods("Purchase", "FCG1", 7, supplier, branch, "2026-03-02 10:00:00", 5, "6", 1);
    goods("Purchase", "CG2", 2, supplier, main, "2026-03-05 10:00:00", 10, "6", 1);
    post({.type = "Sale", .code = "FXS1", .partner = customer, .store = branch, .shop = 7, .date = "2026-03-08 10:00:00",
          .payments = {{1, "10"}}, .lines = {{.goods = g, .qty = 2, .price = "9", .inout = -1}}});
    // 4 at 10 less 10 % plus 5 % tax, 0.80 given up
    goods("Sale", "XS1", 2, customer, main, "2026-03-10 10:00:00", 4, "10", -1, "37.80", "0.80");
    goods("SaleReturn", "XT1", 2, customer, main, "2026-03-12 10:00:00", 1, "9.45", 1);
    goods("Loss", "BS1", 2, 0, main, "2026-03-15 10:00:00", 1, "5", -1);
    post({.type = "Receive", .code = "FSK1", .partner = customer, .shop = 7, .date = "2026-03-16 10:00:00",
          .lines = {{.qty = 0, .price = "0", .total = "5", .account = bank}}});
    post({.type = "Receive", .code = "SK1", .partner = customer, .date = "2026-03-18 10:00:00",
          .lines = {{.qty = 0, .price = "0", .total = "20", .account = cash}}});
    post({.type = "Pay", .code = "FK1", .partner = supplier, .date = "2026-03-20 10:00:00",
          .lines = {{.qty = 0, .price = "0", .total = "50", .account = bank}}});
    expense("FFY1", 7, "2026-03-21 10:00:00", "7");
    expense("FY1", 2, "2026-03-22 10:00:00", "11");
    b.redWord(goods("Sale", "XS2", 2, customer, main, "2026-03-24 10:00:00", 1, "9", -1));
    Bill draft{.type = "Sale", .code = "XS3", .partner = customer, .store = main, .date = "2026-03-25 10:00:00",
               .lines = {{.goods = g, .qty = 3, .price = "9", .inout = -1}}};
    b.save(draft);
    post({.type = "MOVEGOODS", .code = "DB1", .store = branch, .srcStore = main, .date = "2026-03-26 10:00:00",
          .lines = {{.goods = g, .qty = 2, .price = "5", .inout = 2}}});
    // the branch's till sells 1 at 9 for cash (its payment type names the main shop's cash account):
    // the branch's cash, income, stock (5 at 28.00, 5.60 each) and cost of sales
    post({.type = "RETAIL", .code = "FLS1", .store = branch, .shop = 7, .date = "2026-03-27 10:00:00", .payments = {{1, "9"}},
          .lines = {{.goods = g, .qty = 1, .price = "9", .inout = -1}}});
    expense("FY2", 2, "2026-03-31 23:59:59", "3");
    goods("Loss", "FBS1", 7, 0, branch, "2026-03-31 23:59:59", 1, "5.6", -1);
    expense("FY3", 2, "2026-04-01 00:00:00", "4");

    struct Case {
        const char* what;
        Rows got, expected;
    };
    // the expense accounts below 5506, each with its balance before March, its movement in March and the sum
    const Rows mainFees{{"55060001", "0.0000", "5.0000", "5.0000"}, {"55060002", "0.0000", "0.0000", "0.0000"},
                        {"55060003", "0.0000", "0.0000", "0.0000"}, {"55060004", "0.0000", "0.8000", "0.8000"},
                        {"55060005", "0.0000", "0.0000", "0.0000"}, {"55060006", "0.0000", "0.0000", "0.0000"},
                        {"55069001", "2.0000", "14.0000", "16.0000"}};
    const Rows branchFees{{"55060001", "0.0000", "5.6000", "5.6000"}, {"55060002", "0.0000", "0.0000", "0.0000"},
                          {"55060003", "0.0000", "0.0000", "0.0000"}, {"55060004", "0.0000", "0.0000", "0.0000"},
                          {"55060005", "0.0000", "0.0000", "0.0000"}, {"55060006", "0.0000", "0.0000", "0.0000"},
                          {"55069001", "0.0000", "7.0000", "7.0000"}};
    const auto withRoot = [](std::vector<std::string> root, Rows rows) {
        rows.insert(rows.begin(), std::move(root));
        return rows;
    };
    const std::string codes = "'1001', '1002', '1131', '1243', '11420004', '2121', '5101', '5401', '55060001', '55060004', '55069001'";
    const std::vector<Case> cases{
        {"the main shop's cash and bank", table("P_REPORT_CASHBANK", 0, "2026-03-01", "2026-03-31", "2"),
         {{"1001", "-2.0000", "6.0000", "4.0000"}, {"1002", "0.0000", "-50.0000", "-50.0000"}}},
        {"the branch's cash and bank", table("P_REPORT_CASHBANK", 0, "2026-03-01", "2026-03-31", "7"),
         {{"1001", "0.0000", "12.0000", "12.0000"}, {"1002", "0.0000", "5.0000", "5.0000"}}},
        {"the main shop's expenses", table("P_REPORT_FEE", 0, "2026-03-01", "2026-03-31", "2"),
         withRoot({"5506", "2.0000", "19.8000", "21.8000"}, mainFees)},
        {"the branch's expenses", table("P_REPORT_FEE", 0, "2026-03-01", "2026-03-31", "7"),
         withRoot({"5506", "0.0000", "12.6000", "12.6000"}, branchFees)},
        {"the main shop's expenses by account",
         table("P_REPORT_FEE", 1, "2026-03-01", "2026-03-31", "2"),
         mainFees},
        {"the branch's expenses by account",
         table("P_REPORT_FEE", 1, "2026-03-01", "2026-03-31", "7"),
         branchFees},
        {"the main shop's cash detail sums to its movement", detail("2", "1001"),
         {{"SK1", "20.0000", "0.0000"}, {"FY1", "0.0000", "11.0000"}, {"FY2", "0.0000", "3.0000"}}},
        {"the branch's cash detail", detail("7", "1001"),
         {{"FXS1", "10.0000", "0.0000"}, {"FFY1", "0.0000", "7.0000"}, {"FLS1", "9.0000", "0.0000"}}},
        {"the branch's bank detail", detail("7", "1002"), {{"FSK1", "5.0000", "0.0000"}}},
        {"the main shop's cash before the month",
         b.rows("SELECT AREMAIN FROM P_GETPREREMAIN(" + account("2", "1001") + ", '2026-03-01', NULL)"), {{"-2.0000"}}},
        {"the main shop's accounts", balances("2", codes),
         {{"1001", "0.0000"}, {"1002", "-50.0000"}, {"1131", "7.5500"}, {"11420004", "10.0000"}, {"1243", "70.0000"}, {"2121", "50.0000"},
          {"5101", "28.3500"}, {"5401", "15.0000"}, {"55060001", "5.0000"}, {"55060004", "0.8000"}, {"55069001", "20.0000"}}},
        {"the branch's accounts", balances("7", codes),
         {{"1001", "12.0000"}, {"1002", "5.0000"}, {"1131", "3.0000"}, {"11420004", "-10.0000"}, {"1243", "16.8000"}, {"2121", "30.0000"},
          {"5101", "27.0000"}, {"5401", "17.6000"}, {"55060001", "5.6000"}, {"55060004", "0.0000"}, {"55069001", "7.0000"}}},
        {"each shop's stock account is its stock",
         b.rows("SELECT H.SHOP_ID, CAST(SUM(K.COSTSUM) AS NUMERIC(18,4)), CAST(SUM(K.QTY) AS NUMERIC(18,4)) FROM STOCK K JOIN STOREHOUSE H ON H.ID_ = K.STOREHOUSE_ID "
                "WHERE K.GOODSID = " + num(g) + " GROUP BY H.SHOP_ID ORDER BY 1"),
         {{"2", "70.0000", "14.0000"}, {"7", "16.8000", "3.0000"}}},
        {"the partners' balances in each shop",
         b.rows("SELECT SHOP_ID, PARTNER_ID, RECIEVE, PAY FROM PARTNERFINACIAL WHERE PARTNER_ID IN (" + num(supplier) + ", " +
                num(customer) + ") ORDER BY SHOP_ID, PARTNER_ID"),
         {{"2", num(supplier), "0.0000", "50.0000"}, {"2", num(customer), "7.5500", "0.0000"},
          {"7", num(supplier), "0.0000", "30.0000"}, {"7", num(customer), "3.0000", "0.0000"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

    // each shop's month close freezes its own books: the main shop's moves its cash into the opening
    // and keeps April's expense as the new period's; the branch's books wait for its own close
    const auto opening = [&](const std::string& shop) {
        return b.rows("SELECT CODE_, INIREMAIN, DEBIT, CREDIT, TOTALREMAIN FROM ACCOUNT WHERE SHOP_ID = " + shop +
                      " AND CODE_ IN ('1001', '55069001') ORDER BY CODE_");
    };
    b.exec({"EXECUTE PROCEDURE P_MONTHBALANCE('2026-03-31', 2, '三月', '')"});
    EXPECT_EQ(opening("2"), (Rows{{"1001", "4.0000", "0.0000", "4.0000", "0.0000"}, {"55069001", "16.0000", "4.0000", "0.0000", "20.0000"}}));
    EXPECT_EQ(opening("7"), (Rows{{"1001", "0.0000", "19.0000", "7.0000", "12.0000"}, {"55069001", "0.0000", "7.0000", "0.0000", "7.0000"}}));
    EXPECT_EQ(table("P_REPORT_CASHBANK", 0, "2026-04-01", "2026-04-30", "2"),
              (Rows{{"1001", "4.0000", "-4.0000", "0.0000"}, {"1002", "-50.0000", "0.0000", "-50.0000"}}));
    b.exec({"EXECUTE PROCEDURE P_MONTHBALANCE('2026-03-31', 7, '三月', '')"});
    EXPECT_EQ(opening("7"), (Rows{{"1001", "12.0000", "0.0000", "0.0000", "12.0000"}, {"55069001", "7.0000", "0.0000", "0.0000", "7.0000"}}));
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM MONTHBALANCE WHERE SHOP_ID = 7"), b.text("SELECT COUNT(*) FROM ACCOUNT WHERE SHOP_ID = 7"));
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM MONTHBALANCE WHERE SHOP_ID = 2"), b.text("SELECT COUNT(*) FROM ACCOUNT WHERE SHOP_ID = 2"));
}

} // namespace
} // namespace zembra::db::posting
