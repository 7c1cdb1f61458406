// The procedures of the master-data service, each checked against the tables it reads or writes:
// stock at a date, account openings and their recalculation after posting, the company report,
// goods numbering and import, and birthday reminders.
#include "posting_book.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zembra::db::posting {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Each test sets up its own goods, storehouses and bills through book(), runs a procedure and
// compares the rows it returns, or the tables it changed, as text. Accounts and goods are tables
// the tests share, so a check on them measures a change from a reading taken first, or works out
// its expected figure with plain SQL.
class BaseInfoProcedures : public PostingTest {
protected:
    // An empty date and a batch of 0 are passed as NULL. The casts fix four decimals, so that
    // expected rows can be written as exact text such as "6.0000".
    Rows stock(std::int64_t goods, std::int64_t store, const std::string& date, std::int64_t batch = 0) {
        return book().rows("SELECT CAST(QTY AS NUMERIC(18,4)), CAST(COSTSUM AS NUMERIC(18,4)), CAST(COSTPRICE AS NUMERIC(18,4)) "
                           "FROM P_GETSTOCKINFO(" + num(goods) + ", " + num(store) + ", " +
                           (date.empty() ? "NULL" : sqlText(date)) + ", " + (batch ? num(batch) : "NULL") + ")");
    }
    // Every figure of every account, as text, to compare whole charts.
    Rows accounts() {
        // The order by id lines up two snapshots row by row; without it equal books could compare
        // as different.
        return book().rows("SELECT CODE_, SHOP_ID, INIDEBIT, INICREDIT, INIREMAIN, DEBIT, CREDIT, TOTALSUM, TOTALREMAIN "
                           "FROM ACCOUNT ORDER BY ID_");
    }
};

TEST_F(BaseInfoProcedures, StockInfoIsTheBookStockAtTheEndOfTheDayOrTheBatchLayer) {
    Book& b = book();
    auto store = b.storehouse("日期仓"), other = b.storehouse("另一仓");
    auto g = b.goods("日期商品");
    // Both purchases cost 3, so the sale of 4 below takes 12 off the cost: 10 for 30 becomes 6 for
    // 18, and the unit cost stays 3.
    b.buy(g, store, 10, "3", "2026-11-01 09:00:00");
    b.buy(g, other, 5, "3", "2026-11-02 09:00:00");
    Bill sale{.type = "Sale", .partner = b.partner("客户"), .store = store, .date = "2026-11-10 15:00:00",
              .lines = {{.goods = g, .qty = 4, .price = "9", .inout = -1}}};
    b.post(b.save(sale));

    struct Case {
        const char* what;
        std::int64_t store;
        std::string date;
        Rows expected;
    };
    // The second date is 08:00 and the sale is at 15:00 that day, yet the sale is counted: the
    // date stands for its whole day. Storehouse 0 adds up the storehouses, 10 + 5 = 15 for 45. A
    // storehouse without the goods gives no row at all, not a row of zeros.
    const std::vector<Case> cases{
        {"before the sale", store, "2026-11-09 23:00:00", {{"10.0000", "30.0000", "3.0000"}}},
        {"the sale's own day counts", store, "2026-11-10 08:00:00", {{"6.0000", "18.0000", "3.0000"}}},
        {"no date: today's stock", store, "", {{"6.0000", "18.0000", "3.0000"}}},
        {"every storehouse", 0, "2026-11-05 00:00:00", {{"15.0000", "45.0000", "3.0000"}}},
        {"a storehouse that never held it", b.storehouse("空仓"), "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(stock(g, c.store, c.date), c.expected) << c.what;

    // goods costed first in, first out keep layers
    auto layered = b.goods("批次商品", 0);
    // Two layers at different costs show which one the sale draws on: 4 from the older leaves 6 at
    // 3 and 10 at 5.
    b.buy(layered, store, 10, "3", "2026-11-01 09:00:00");
    b.buy(layered, store, 10, "5", "2026-11-02 09:00:00");
    Bill out{.type = "Sale", .partner = b.partner("客户"), .store = store, .date = "2026-11-10 15:00:00",
             .lines = {{.goods = layered, .qty = 4, .price = "9", .inout = -1}}};
    b.post(b.save(out));
    // The lowest id is the layer of the first purchase, the one the sale has drawn on.
    auto batch = b.text("SELECT FIRST 1 ID_ FROM STOCK_BATCH WHERE GOODSID = " + num(layered) + " AND STOREHOUSE_ID = " +
                        num(store) + " ORDER BY ID_");
    // The date lies before the sale, when the layer still held 10; the answer is nevertheless the
    // 6 left now.
    EXPECT_EQ(stock(layered, store, "2026-11-01 00:00:00", std::stoll(batch)), (Rows{{"6.0000", "18.0000", "3.0000"}}))
        << "a batch is its layer as it stands, whatever the date";
    // Without a batch the layers are added up: 6 + 10 = 16, 18 + 50 = 68, and the unit cost is the
    // average, 68 / 16 = 4.25.
    EXPECT_EQ(stock(layered, store, ""), (Rows{{"16.0000", "68.0000", "4.2500"}}));
}

TEST_F(BaseInfoProcedures, WriteAccountsSetsOrAddsOpeningsAndCarriesThemUpOnlyWhenAsked) {
    Book& b = book();
    // Sets the debit side and leaves the credit arguments at 0. With iniFlag 1 the opening is ini,
    // with 0 it grows by delta; debit is added to the running debit either way.
    auto write = [&](const std::string& code, const std::string& ini, int iniFlag, const std::string& delta, int parent,
                     const std::string& debit = "0") {
        b.exec({"EXECUTE PROCEDURE P_WRITEACCOUNTS('" + code + "', 2, " + ini + ", 0, " + debit + ", 0, " +
                std::to_string(iniFlag) + ", " + delta + ", 0, " + std::to_string(parent) + ")"});
    };
    auto figures = [&](const std::string& code) {
        return b.rows("SELECT INIDEBIT, INIREMAIN, DEBIT, TOTALSUM, TOTALREMAIN FROM ACCOUNT WHERE CODE_ = '" + code + "'").at(0);
    };
    // the suite's other tests may have posted to the account: its running debit is taken as found
    b.exec({"UPDATE ACCOUNT SET DEBIT = 40, CREDIT = 0 WHERE CODE_ = '1131'"});
    // Read before the first write, since both checks on the parent compare with this state.
    const auto top = figures("01");
    write("1131", "500", 1, "0", 0);
    // The opening is replaced by 500 and the running debit stays 40, so the closing balance is 500
    // + 40 = 540.
    EXPECT_EQ(figures("1131"), (std::vector<std::string>{"500.0000", "500.0000", "40.0000", "40.0000", "540.0000"}));
    EXPECT_EQ(figures("01"), top) << "PARENTFLAG 0 leaves the accounts above alone";

    // The 999 must have no effect: the opening goes from 500 to 525 by the delta, the debit from
    // 40 to 50, and the balance to 525 + 50 = 575.
    write("1131", "999", 0, "25", 1, "10");
    EXPECT_EQ(figures("1131"), (std::vector<std::string>{"525.0000", "525.0000", "50.0000", "50.0000", "575.0000"}))
        << "INIFLAG 0 adds the delta, not the opening given";
    // Compared as a difference because the parent's opening depends on what its other children
    // hold.
    EXPECT_DOUBLE_EQ(std::stod(figures("01")[0]), std::stod(top[0]) + 25) << "PARENTFLAG 1 carries the change up";

    // A credit account keeps its balance with the sign of its direction.
    b.exec({"EXECUTE PROCEDURE P_WRITEACCOUNTS('2121', 2, 0, 300, 0, 0, 1, 0, 0, 0)"});
    EXPECT_EQ(b.text("SELECT INIREMAIN FROM ACCOUNT WHERE CODE_ = '2121'"), "300.0000");

    // refusal() hands back the error's message, so the whole text is checked, including the code
    // put into it.
    EXPECT_EQ(b.refusal([&] { write("9999", "1", 1, "0", 0); }), "找不到会计科目<9999>！");
}

TEST_F(BaseInfoProcedures, RecalculationAgreesWithPostingAndCountsOnlyThePeriod) {
    Book& b = book();
    auto store = b.storehouse("科目仓");
    auto g = b.goods("科目商品");
    b.buy(g, store, 20, "4", "2026-11-01 09:00:00");
    Bill sale{.type = "Sale", .partner = b.partner("科目客户"), .store = store, .date = "2026-11-20 10:00:00",
              .lines = {{.goods = g, .qty = 5, .price = "10", .inout = -1}}};
    auto saleId = b.save(sale);
    b.post(saleId);
    // The same sale is saved as a second bill and reversed, so that the recalculation also has a
    // reversed bill to deal with.
    auto reversed = b.save(sale);
    b.post(reversed);
    b.redWord(reversed);

    // The first recalculation gives a common starting point. Figures that other tests wrote
    // straight into ACCOUNT would otherwise be corrected by the second one and look like a
    // disagreement with posting.
    b.exec({"EXECUTE PROCEDURE P_ACCOUNT_RECALC"});
    const Rows settled = accounts();
    b.post(b.save(sale));
    const Rows posted = accounts();
    // Makes sure that the sale moved some account; otherwise the comparison after the next
    // recalculation would prove nothing.
    EXPECT_NE(posted, settled);
    b.exec({"EXECUTE PROCEDURE P_ACCOUNT_RECALC"});
    EXPECT_EQ(accounts(), posted) << "posting and the recalculation keep the same books";

    // Vouchers of bills dated before the period are not this period's.
    b.exec({"UPDATE SYSCONFIG SET CURVALUE = '46336' WHERE NAME_ = 'PeromidBeginDate'"});  // 2026-11-10
    // The setting holds a day number: 46336 days after 1899-12-30 is 2026-11-10. The purchase of 1
    // November falls before the period, the sales of 20 November inside it.
    b.exec({"EXECUTE PROCEDURE P_ACCOUNT_RECALC"});
    // Summed from the vouchers instead of written as a figure, since bills of other tests may fall
    // into the period too.
    const double inPeriod = b.number("SELECT SUM(C.DEBIT) FROM CREDENCE C JOIN BILL B ON B.ID_ = C.BILL_ID "
                                     "JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID WHERE A.CODE_ = '1243' "
                                     "AND B.BILLSTATUS IN (1, 2) AND B.BILLDATE >= '2026-11-10'");
    EXPECT_DOUBLE_EQ(b.number("SELECT DEBIT FROM ACCOUNT WHERE CODE_ = '1243'"), inPeriod);
    // Takes the November start away again before the checks on openings below and for the tests
    // that share this setting.
    b.exec({"UPDATE SYSCONFIG SET CURVALUE = '' WHERE NAME_ = 'PeromidBeginDate'"});

    // Before the business is opened, the openings of parents are their children's and the
    // opening balance follows the direction.
    b.exec({"UPDATE ACCOUNT SET INIDEBIT = 70, INICREDIT = 0, INIREMAIN = 0 WHERE CODE_ = '1001'",
            "UPDATE ACCOUNT SET INIDEBIT = 0, INICREDIT = 40, INIREMAIN = 0 WHERE CODE_ = '2121'",
            "EXECUTE PROCEDURE P_ACCOUNT_RECALC"});
    // INIREMAIN was set to 0 above, so the 70 can come only from the recalculation: debit less
    // credit here, credit less debit for 2121 in the next check.
    EXPECT_EQ(b.text("SELECT INIREMAIN FROM ACCOUNT WHERE CODE_ = '1001'"), "70.0000");
    EXPECT_EQ(b.text("SELECT INIREMAIN FROM ACCOUNT WHERE CODE_ = '2121'"), "40.0000");
    // The sum covers the direct children, and the cast gives it the four decimals of the column,
    // as the two are compared as text.
    EXPECT_EQ(b.text("SELECT INIDEBIT FROM ACCOUNT WHERE CODE_ = '01'"),
              b.text("SELECT CAST(SUM(INIDEBIT) AS NUMERIC(18,4)) FROM ACCOUNT WHERE PARENT_ID = (SELECT ID_ FROM ACCOUNT WHERE CODE_ = '01')"));
    EXPECT_EQ(b.text("SELECT CAST(TOTALREMAIN - INIREMAIN - TOTALSUM AS NUMERIC(18,4)) FROM ACCOUNT WHERE CODE_ = '1131'"), "0.0000");
}

TEST_F(BaseInfoProcedures, CompanyReportIsThePlainSums) {
    Book& b = book();
    auto store = b.storehouse("报表仓");
    auto g = b.goods("报表商品");
    b.buy(g, store, 8, "5");
    // Taken before the sale because the profit covers whatever the accounts already hold.
    const double profitBefore = std::stod(b.text("SELECT PROFITTOTAL FROM P_COMPANYREPORT(0, 2)"));
    Bill sale{.type = "Sale", .partner = b.partner("报表客户"), .store = store,
              .lines = {{.goods = g, .qty = 3, .price = "12", .inout = -1}}};
    b.post(b.save(sale));
    const auto report = b.rows("SELECT * FROM P_COMPANYREPORT(0, 2)");
    ASSERT_EQ(report.size(), 1u);
    // In the order of the report's columns, as SELECT * returns them; a column added or moved
    // there must be followed here. Goods are counted by their base row, so further units of a
    // goods do not add to the count.
    const Rows expected{{b.text("SELECT COUNT(*) FROM EMPLOYEES WHERE ID_ <> 0"), b.text("SELECT COUNT(*) FROM PARTNER"),
                         b.text("SELECT COUNT(*) FROM STOREHOUSE WHERE ID_ > 0"),
                         b.text("SELECT COUNT(*) FROM GOODS WHERE ID_ = BASEGOODSID"),
                         b.text("SELECT SUM(TOTALREMAIN) FROM ACCOUNT WHERE CODE_ = '1001'"),
                         b.text("SELECT SUM(TOTALREMAIN) FROM ACCOUNT WHERE CODE_ IN ('1001', '1002')"),
                         b.text("SELECT SUM(RECIEVE) FROM PARTNERFINACIAL"), b.text("SELECT SUM(PAY) FROM PARTNERFINACIAL"),
                         b.text("SELECT SUM(COSTSUM) FROM STOCK"),
                         b.text("SELECT (SELECT CREDIT - DEBIT FROM ACCOUNT WHERE CODE_ = '03') - "
                                "(SELECT DEBIT - CREDIT FROM ACCOUNT WHERE CODE_ = '04') FROM RDB$DATABASE")}};
    // Stops the test here if the report has another number of columns, since the loop below
    // indexes both rows by the same i.
    ASSERT_EQ(report[0].size(), expected[0].size());
    for (std::size_t i = 0; i < expected[0].size(); ++i)
        EXPECT_DOUBLE_EQ(std::stod(report[0][i]), std::stod(expected[0][i])) << "column " << i;
    // Column 9 is the profit: 3 sold at 12 bring 36 and cost 3 x 5 = 15, so it rises by 21.
    EXPECT_DOUBLE_EQ(std::stod(report[0][9]) - profitBefore, 36.0 - 15.0) << "the sale's income less its cost";
}

TEST_F(BaseInfoProcedures, SortGoodsNumbersByClassAndCodeAllOrOnlyTheUnnumbered) {
    Book& b = book();
    b.exec({"UPDATE GOODS SET POSINDEX = NULL"});
    auto g1 = b.goods("排序甲"), g2 = b.goods("排序乙"), g3 = b.goods("排序丙");
    b.exec({"UPDATE GOODS SET CODE_ = 'B' WHERE ID_ = " + num(g1), "UPDATE GOODS SET CODE_ = 'A' WHERE ID_ = " + num(g2),
            "UPDATE GOODS SET CODE_ = 'C', GOODSCLASS_ID = NULL WHERE ID_ = " + num(g3)});
    // Rows come in id order, that is g1, g2, g3, not in order of position.
    auto positions = [&] {
        return b.rows("SELECT CAST(POSINDEX AS INTEGER) FROM GOODS WHERE ID_ IN (" + num(g1) + ", " + num(g2) + ", " +
                      num(g3) + ") ORDER BY ID_");
    };
    b.exec({"EXECUTE PROCEDURE P_SORTGOODS_FIRSTTIME(1)"});
    // Also the highest number given out, as the goods are numbered 1 to total without gaps; the
    // second half counts on from it, so it is read before g4 exists.
    const auto total = b.text("SELECT COUNT(*) FROM GOODS");
    // g3 has no class and gets 1, then code A (g2) gets 2 and code B (g1) gets 3.
    EXPECT_EQ(positions(), (Rows{{"3"}, {"2"}, {"1"}})) << "no class first, then by code";
    EXPECT_EQ(b.text("SELECT MAX(POSINDEX) FROM GOODS"), total + ".0000");

    auto g4 = b.goods("排序丁");
    // A position of 0 counts as unnumbered, like that of the newly made g4. With 10 goods before,
    // g2 gets 11 and g4 gets 12, while the 2 that g2 gave up is not filled again.
    b.exec({"UPDATE GOODS SET POSINDEX = 0 WHERE ID_ = " + num(g2), "EXECUTE PROCEDURE P_SORTGOODS_FIRSTTIME(0)"});
    EXPECT_EQ(positions(), (Rows{{"3"}, {std::to_string(std::stoi(total) + 1)}, {"1"}}))
        << "only the unnumbered move, after the highest";
    EXPECT_EQ(b.text("SELECT CAST(POSINDEX AS INTEGER) FROM GOODS WHERE ID_ = " + num(g4)), std::to_string(std::stoi(total) + 2));
}

TEST_F(BaseInfoProcedures, CreateGoodsInfoUpdatesAMatchOrMakesABaseGoodsAndRecordsIt) {
    Book& b = book();
    auto known = b.goods("导入旧名");
    b.exec({"UPDATE GOODS SET CODE_ = 'IMP-1', BARCODE = '690001' WHERE ID_ = " + num(known)});
    // match chooses the field compared: 0 the code, 1 the bar code, 2 the name. Empty texts are
    // passed as NULL.
    auto create = [&](const std::string& name, const std::string& code, const std::string& bar, int match, int session) {
        b.exec({"EXECUTE PROCEDURE P_CREATE_GOODSINFO(" + (name.empty() ? std::string("NULL") : sqlText(name)) + ", " +
                (code.empty() ? std::string("NULL") : sqlText(code)) + ", '瓶', " +
                (bar.empty() ? std::string("NULL") : sqlText(bar)) + ", NULL, NULL, NULL, NULL, NULL, NULL, " +
                std::to_string(match) + ", 1, " + std::to_string(session) + ")"});
    };
    const auto before = b.text("SELECT COUNT(*) FROM GOODS");
    create("导入新名", "IMP-1", "", 0, 71);      // by code: the known goods
    create("", "", "690001", 1, 71);              // by bar code: the known goods again
    create("导入旧名X", "", "", 2, 71);           // by name: none, a new goods
    // The second call matched the same goods with no name given, and the name set by the first
    // call is still there: NULL does not overwrite it.
    EXPECT_EQ(b.text("SELECT NAME_ FROM GOODS WHERE ID_ = " + num(known)), "导入新名");
    EXPECT_EQ(std::stoi(b.text("SELECT COUNT(*) FROM GOODS")), std::stoi(before) + 1);
    // Each of the three calls leaves a record, and two of them point to the known goods, hence two
    // distinct ids.
    EXPECT_EQ(b.rows("SELECT COUNT(*), COUNT(DISTINCT GOODSID) FROM IMPORT_GOODS_TEMP WHERE SESSION_ID = 71"),
              (Rows{{"3", "2"}}));
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM GOODS WHERE NAME_ = '导入旧名X' AND BASEGOODSID = ID_ AND RATE = 1 "
                     "AND GOODSCLASS_ID = 1"), "1");
    // A name is required only when a goods has to be made; the bar code call above matched and
    // passed without one.
    EXPECT_EQ(b.refusal([&] { create("", "IMP-NEW", "", 0, 71); }), "商品名称不能为空！");
    EXPECT_EQ(b.refusal([&] { create("x", "", "", 7, 71); }), "导入商品的匹配方式不正确！");
}

TEST_F(BaseInfoProcedures, BirthdayPromptIsTheComingBirthdayWithFebruary29AsThe28th) {
    using namespace std::chrono;
    const year_month_day today{floor<days>(system_clock::now())};
    auto text = [](year_month_day d) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
        return std::string(buf);
    };
    // Goes through a day count, so that a shift across the end of a month or year gives a real
    // date.
    auto shifted = [&](int n) { return year_month_day{sys_days(today) + days(n)}; };
    // 1990 is not a leap year, so 29 February would be no valid date in it; safe() keeps the
    // neighbouring days clear of that.
    auto birthdayIn = [&](year_month_day d) { return year_month_day{year(1990), d.month(), d.day()}; };
    // A date of the same day and month that is valid in 1990 (the day shifted from 29 February).
    auto safe = [&](int n) {
        // On 28 February 2028, for example, tomorrow is the 29th and is replaced by the 28th.
        auto d = shifted(n);
        return d.month() == February && d.day() == day(29) ? shifted(n - 1) : d;
    };
    const auto tomorrow = safe(1), yesterday = safe(-1);
    const auto feb28 = year_month_day{today.year(), February, day(28)};
    // 28 February itself still counts as coming; from 1 March on it is next year's.
    const auto nextFeb28 = sys_days(feb28) < sys_days(today) ? year_month_day{today.year() + years(1), February, day(28)} : feb28;
    struct Case {
        std::string birthday;
        Rows expected;
    };
    // Each row is the prompt date, three days before, and the coming birthday. On 10 June 2027 a
    // birthday on the 11th gives 8 and 11 June, today's gives 7 and 10 June although the prompt
    // date is past, and yesterday's moves on to 6 and 9 June 2028.
    const std::vector<Case> cases{
        {text(birthdayIn(tomorrow)), {{text(year_month_day{sys_days(tomorrow) - days(3)}), text(tomorrow)}}},
        {text(birthdayIn(today)), {{text(shifted(-3)), text(today)}}},
        {text(birthdayIn(yesterday)),
         {{text(year_month_day{sys_days(year_month_day{yesterday.year() + years(1), yesterday.month(), yesterday.day()}) - days(3)}),
           text(year_month_day{yesterday.year() + years(1), yesterday.month(), yesterday.day()})}}},
        {"1992-02-29", {{text(year_month_day{sys_days(nextFeb28) - days(3)}), text(nextFeb28)}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(book().rows("SELECT APROMPTDATE, ANEWBIRTHDAY FROM P_BIRTHDAY_PROMPTDATE('" + c.birthday + "', 3)"), c.expected)
            << c.birthday;
    // An unknown birthday gives no row, rather than a row of NULLs.
    EXPECT_TRUE(book().rows("SELECT * FROM P_BIRTHDAY_PROMPTDATE(NULL, 3)").empty());
}

} // namespace
} // namespace zembra::db::posting
