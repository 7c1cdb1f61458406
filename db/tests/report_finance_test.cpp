// The finance, retail and member report procedures on the demo account set plus a month of known
// bills (April 2026) handled by an employee and partners of their own: a table of cases against
// sums worked out by hand, and tie-outs against the ledgers (ACCOUNT, PARTNERFINACIAL, VIPCARD)
// in plain SQL over the whole account set.
#include "posting_book.hpp"

#include <cmath>

namespace zembra::db::posting {
namespace {

struct Known {
    std::int64_t store = 0, goods = 0;
    std::int64_t customer = 0, supplier = 0, partnerClass = 0;
    std::int64_t department = 0, employee = 0;
    std::int64_t pos = 0, card = 0;
    std::int64_t sale = 0, retail = 0, draft = 0, held = 0;
};

class FinanceReports : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = std::make_unique<TempDatabase>(TempDatabase::Options{.demo = true});
        fb::Attachment att = db_->attach();
        Book book(att);
        Known& k = known_;
        k.store = book.storehouse("财务报表仓");
        k.goods = book.goods("财务报表品", 2);
        k.customer = book.partner("报表客户甲");
        k.supplier = book.partner("报表供应商乙");
        k.partnerClass = book.newId();
        k.department = book.newId();
        k.employee = book.newId();
        k.pos = book.newId();
        k.card = book.newId();
        book.exec({
            "INSERT INTO SYSCLASSES (ID_, NAME_, CODE_, PARENTID, CLASSTYPE) VALUES (" + num(k.partnerClass) +
                ", '报表往来类', 'RP', 2, 'PARTNERCLASS')",
            "UPDATE PARTNER SET PARTNERCLASS_ID = " + num(k.partnerClass) + " WHERE ID_ IN (" + num(k.customer) + ", " +
                num(k.supplier) + ")",
            "INSERT INTO DEPARTMENT (ID_, NAME_, CODE_, PARENTID) VALUES (" + num(k.department) + ", '报表部', 'RD', 1)",
            "INSERT INTO EMPLOYEES (ID_, NAME_, CODE_, DEPARTMENT_ID) VALUES (" + num(k.employee) + ", '报表员', 'RE', " +
                num(k.department) + ")",
            "INSERT INTO POS (ID_, NAME_, CODE_, SHOP_ID) VALUES (" + num(k.pos) + ", '报表收银台', 'RPOS', 2)",
            "INSERT INTO VIPCARD (ID_, CODE_, NAME_, VIPCARDCLASS_ID, INISCORE, DELTASCORE, MODIFIEDSCORE, CURSCORE, SHOPID) "
            "VALUES (" + num(k.card) + ", 'RVIP', '报表会员', 10901, 0, 0, 0, 0, 2)",
        });
        const std::int64_t cash = book.accountId("1001");
        auto post = [&](Bill bill, const std::string& extra = "") {
            const auto id = book.save(bill);
            book.exec({"UPDATE BILL SET OPERATOR_ID = " + num(k.employee) + extra + " WHERE ID_ = " + num(id)});
            book.post(id);
            return id;
        };
        post({.type = "Purchase", .partner = k.supplier, .store = k.store, .date = "2026-04-01 09:00:00",
              .lines = {{.goods = k.goods, .qty = 10, .price = "4", .inout = 1}}});
        k.sale = post({.type = "Sale", .partner = k.customer, .store = k.store, .date = "2026-04-02 09:00:00",
                       .payments = {{1, "20"}}, .lines = {{.goods = k.goods, .qty = 5, .price = "10", .inout = -1}}});
        post({.type = "Receive", .partner = k.customer, .date = "2026-04-03 09:00:00",
              .lines = {{.price = "0", .total = "10", .account = cash}}});
        post({.type = "SaleReturn", .partner = k.customer, .store = k.store, .date = "2026-04-04 09:00:00",
              .lines = {{.goods = k.goods, .qty = 1, .price = "10", .inout = 1}}});
        post({.type = "Pay", .partner = k.supplier, .date = "2026-04-05 09:00:00",
              .lines = {{.price = "0", .total = "15", .account = cash}}});
        post({.type = "CommonFee", .partner = k.supplier, .account = cash, .date = "2026-04-06 09:00:00",
              .lines = {{.price = "0", .total = "7", .account = book.accountId("55060001")}}});
        post({.type = "BorrowMoney", .partner = k.customer, .date = "2026-04-07 09:00:00", .moveMode = 0,
              .lines = {{.price = "0", .total = "100", .account = cash}}});
        const auto reversed = post({.type = "Receive", .partner = k.customer, .date = "2026-04-08 09:00:00",
                                    .lines = {{.price = "0", .total = "5", .account = cash}}});
        book.redWord(reversed);
        k.retail = post({.type = "RETAIL", .store = k.store, .date = "2026-04-09 09:00:00",
                         .payments = {{1, "30"}, {2, "20"}}, .lines = {{.goods = k.goods, .qty = 5, .price = "10", .inout = -1}}},
                        ", CARD_ID = " + num(k.card) + ", POSID = " + num(k.pos));
        // points: 50 for the retail sale, 5 taken off by hand (today)
        book.exec({"EXECUTE PROCEDURE P_DEALWITHVIPSCORE(" + num(k.card) + ", 50, " + num(k.retail) + ", " + num(k.employee) +
                       ", 50, '零售积分')",
                   "EXECUTE PROCEDURE P_DEALWITHVIPSCORE(" + num(k.card) + ", -5, -1, " + num(k.employee) + ", 0, '手工扣减')"});
        // a retail draft and a held retail bill on the terminal: neither is posted
        for (auto [status, slot] : {std::pair{0, &k.draft}, std::pair{3, &k.held}}) {
            Bill b{.type = "RETAIL", .store = k.store, .date = "2026-04-10 09:00:00",
                   .lines = {{.goods = k.goods, .qty = 1, .price = "10", .inout = -1}}};
            *slot = book.save(b);
            book.exec({"UPDATE BILL SET BILLSTATUS = " + std::to_string(status) + ", OPERATOR_ID = " + num(k.employee) +
                       ", POSID = " + num(k.pos) + ", CARD_ID = " + num(k.card) + " WHERE ID_ = " + num(*slot)});
        }
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        att_ = db_->attach();
        book_ = std::make_unique<Book>(att_);
    }
    void TearDown() override {
        book_.reset();
        att_.detach();
    }
    Book& book() { return *book_; }
    static const Known& k() { return known_; }

    static inline std::unique_ptr<TempDatabase> db_;
    static inline Known known_;
    fb::Attachment att_;
    std::unique_ptr<Book> book_;
};

bool Near(const std::string& got, double want) {
    return got != "<none>" && got != "<null>" && std::fabs(std::stod(got) - want) < 1e-6;
}

struct Case {
    const char* what;
    std::string select;
    double want;
};

TEST_F(FinanceReports, KnownBillsGiveTheHandComputedSums) {
    const std::string e = num(k().employee), c = num(k().customer), s = num(k().supplier), dept = num(k().department);
    const std::string pc = num(k().partnerClass), card = num(k().card), pos = num(k().pos);
    const std::string april = "'2026-04-01', '2026-04-30'";
    const std::string tree = "NULL, 0, NULL, NULL, NULL, ";
    const std::vector<Case> cases = {
        // by employee: the sale 50 less the return 10, and the retail sale 50
        {"employee's sales", "ASALESUM FROM P_REPORT_PROFIT_EMPLOYEE(" + tree + "0, " + april + ", " + dept + ", 2) WHERE OBJECTID = " + e, 90},
        {"employee's cost: 5 + 5 sold at 4, 1 back", "ACOSTSUM FROM P_REPORT_PROFIT_EMPLOYEE(" + tree + "0, " + april + ", " + dept + ", 2) WHERE OBJECTID = " + e, 36},
        {"employee's expenses", "AFEESUM FROM P_REPORT_PROFIT_EMPLOYEE(" + tree + "0, " + april + ", " + dept + ", 2) WHERE OBJECTID = " + e, 7},
        {"employee's profit made", "APROFITSUM FROM P_REPORT_PROFIT_EMPLOYEE(" + tree + "0, " + april + ", " + dept + ", 2) WHERE OBJECTID = " + e, 47},
        {"the department's class row", "ASALESUM FROM P_REPORT_PROFIT_EMPLOYEE(" + tree + "0, " + april + ", 1, 2) WHERE ISTYPE = '类' AND OBJECTID = " + dept, 90},
        {"customer's profit", "APROFIT FROM P_REPORT_PROFIT_PARTNER(" + tree + "0, " + april + ", " + pc + ", 2) WHERE OBJECTID = " + c, 24},
        {"money collected from the customer: 20 paid at once, a receipt of 10, a reversed one", "BACKMONEY FROM P_REPORT_BACKMONEYBYPARTNER(" + tree + "0, " + pc + ", 2, " + april + ") WHERE OBJECTID = " + c, 30},
        // the till's 50 is paid at once and never owed: it does not pass the receivables
        {"money collected by the employee", "BACKMONEY FROM P_REPORT_BACKMONEYBYEMPLOYEE(" + tree + "0, " + dept + ", 2, " + april + ") WHERE OBJECTID = " + e, 30},
        {"the partner class row", "SALEMONEY FROM P_REPORT_BACKMONEYBYPARTNER(" + tree + "0, 2, 2, " + april + ") WHERE ISTYPE = '类' AND OBJECTID = " + pc, 40},
        {"expenses of the supplier", "FEE FROM P_REPORT_FEEBYPARTNER(" + tree + "0, " + pc + ", 2, " + april + ") WHERE OBJECTID = " + s, 7},
        {"expense bills of the employee", "COUNT(*) FROM P_REPORT_FEEBYEMPLOYEE_DT(" + e + ", " + april + ", 2)", 1},
        {"the customer's receivable with the loan", "RECIEVE FROM P_REPORT_PARTNERACCOUNT(" + tree + "1, " + pc + ", 2) WHERE OBJECTID = " + c, 110},
        {"the supplier's payable", "PAY FROM P_REPORT_PARTNERACCOUNT(" + tree + "1, " + pc + ", 2) WHERE OBJECTID = " + s, 25},
        {"the employee's partner balance", "REMAIN FROM P_REPORT_EMPLOYEEACCOUNT(" + tree + "1, " + dept + ", 2) WHERE OBJECTID = " + e, 85},
        {"the customer before the loan", "RECIEVE FROM P_GETPARTNERPREREMAIN('2026-04-07', " + c + ", -1, 2)", 10},
        {"the employee's bills before the loan", "RECIEVE FROM P_GETPARTNERPREREMAIN('2026-04-07', -1, " + e + ", 2)", 10},
        {"reconciliation rows of the customer sum to his movements", "SUM(RECEIVESUM) FROM P_REPORT_PARTNERACCOUNTBYDETAIL(" + april + ", " + c + ", NULL, 0, 2)", 110},
        {"one row per goods line or bill", "COUNT(*) FROM P_REPORT_PARTNERACCOUNTBYDETAIL(" + april + ", " + c + ", NULL, 0, 2)", 6},
        {"the first day's sales", "SALEINCOME FROM P_REPORT_BUSINESSPERDAY(2, 0, '2026-04-02', '2026-04-02')", 50},
        {"the first day's money back", "BACKMONEY FROM P_REPORT_BUSINESSPERDAY(2, 0, '2026-04-02', '2026-04-02')", 20},
        {"the fifth day's payment", "PAY FROM P_REPORT_BUSINESSPERDAY(2, 0, '2026-04-05', '2026-04-05')", 15},
        {"cash movement in April", "DELTASUM FROM P_REPORT_CASHBANK(" + tree + "0, " + april + ", -1, 2) WHERE OBJECTCODE = '1001'", -62},
        {"cash chosen in the tree, a leaf: its own row", "DELTASUM FROM P_REPORT_CASHBANK(" + tree + "0, " + april + ", " + num(book().accountId("1001")) + ", 2)", -62},
        {"bank movement in April", "DELTASUM FROM P_REPORT_CASHBANK(" + tree + "0, " + april + ", -1, 2) WHERE OBJECTCODE = '1002'", 20},
        {"cash lines: in less out", "SUM(INCMONEY - DECMONEY) FROM P_REPORT_CREDENCE_DT(" + april + ", " + num(book().accountId("1001")) + ", 2)", -62},
        {"stock losses account in April", "DELTASUM FROM P_REPORT_FEE(" + tree + "1, " + april + ", -1, 2) WHERE OBJECTCODE = '55060001'", 7},
        {"takings in cash", "CASHTOTAL FROM P_REPORT_RETAILMONEY(" + april + ", " + pos + ", NULL, 2)", 30},
        {"takings by card", "BANKMONEYTOTAL FROM P_REPORT_RETAILMONEY(" + april + ", " + pos + ", " + e + ", 2)", 20},
        {"takings, the draft and the held bill left out", "COUNT(*) FROM P_REPORT_RETAILDETAILMONEY(" + april + ", " + pos + ", NULL, 2)", 1},
        {"drafts listed for the till: the draft only", "COUNT(*) FROM P_GETRETAILDRAFT(" + pos + ", " + e + ", '2026-04-01', '2026-04-30')", 1},
        {"member's retail money", "RETAILSUM FROM P_REPORT_VIPCONSUME(" + april + ", NULL, 1, " + card + ", 2)", 50},
        {"member's profit", "PROFIT FROM P_REPORT_VIPCONSUME(" + april + ", 'rvip', 1, 0, 2)", 30},
        {"member's sales", "BILLQTY FROM P_REPORT_VIPCONSUME(" + april + ", 'RVIP', 1, 0, 2)", 1},
        {"member's goods", "QTY FROM P_REPORT_CONSUMEDGOODSDETAIL(" + april + ", " + card + ", 1, 0, 2)", 5},
        {"member's bills", "SUM(TOTALMONEY) FROM P_REPORT_CONSUMEDBILLDETAIL(" + april + ", " + card + ", 1, 2)", 50},
        {"points before April", "ASCORE FROM P_GETPRESCORE(" + card + ", '2026-04-01')", 0},
        // posting the retail sale earned the card its type's points too: 5 for the 50 received
        {"points in April", "SUM(INCSCORE - DECSCORE) FROM P_REPORT_SCOREDETAIL(" + april + ", " + card + ")", 55},
        {"points before today", "ASCORE FROM P_GETPRESCORE(" + card + ", CURRENT_DATE)", 55},
    };
    for (const auto& c : cases) EXPECT_TRUE(Near(book().text("SELECT " + c.select), c.want)) << c.what << ": " << book().text("SELECT " + c.select);

    // The draft is what the till lists: its id, not the held bill's.
    EXPECT_EQ(book().text("SELECT BILLID FROM P_GETRETAILDRAFT(" + pos + ", " + e + ", NULL, NULL)"), num(k().draft));
}

// Money collected is what the customer paid, bill by bill in May, each on a day of its own: an
// exchange that owes the customer 1.00 and pays nothing collects nothing (it counted 1.00, the
// credit its negative receivable books on 1131), one that pays him 1.00 back collects -1.00, one he
// pays 5.00 for collects 5.00, a sale of 10.00 paid 4.00 at once 4.00; reversed, a bill collects
// nothing. The day's summary, the customer's and his bills' money collected agree.
TEST_F(FinanceReports, MoneyCollectedIsWhatTheCustomerPaid) {
    const std::int64_t customer = book().partner("回款换货客户");
    const std::int64_t store = book().storehouse("回款换货仓"), goods = book().goods("回款换货品", 2);
    book().buy(goods, store, 20, "4", "2026-05-01 09:00:00");
    struct Case {
        const char* what;
        const char* day;
        const char* type;
        std::string total;
        std::vector<std::pair<std::int64_t, std::string>> payments;
        bool reversed;
        double collected;
    } cases[] = {
        {"an exchange owing the customer 1.00, nothing paid", "2026-05-11", "SaleAndReturn", "-1", {}, false, 0},
        {"an exchange paying the customer 1.00 back", "2026-05-12", "SaleAndReturn", "-1", {{1, "-1"}}, false, -1},
        {"an exchange the customer pays 5.00 for", "2026-05-13", "SaleAndReturn", "5", {{1, "5"}}, false, 5},
        {"a sale of 10.00 paid 4.00 at once", "2026-05-14", "Sale", "10", {{1, "4"}}, false, 4},
        {"a sale paid at once, reversed", "2026-05-15", "Sale", "10", {{1, "10"}}, true, 0},
    };
    double month = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool exchange = std::string(c.type) == "SaleAndReturn";
        Bill bill{.type = c.type, .partner = customer, .store = store, .date = std::string(c.day) + " 09:00:00", .total = c.total,
                  .payments = c.payments};
        if (exchange) {
            const double back = 10, out = 10 + std::stod(c.total);  // 1 back at 10.00, 1 out at the rest
            bill.lines = {{.goods = goods, .qty = 1, .price = std::to_string(back), .inout = 1},
                          {.goods = goods, .qty = 1, .price = std::to_string(out), .inout = -1}};
        } else {
            bill.lines = {{.goods = goods, .qty = 1, .price = c.total, .inout = -1}};
        }
        const auto id = book().save(bill);
        book().post(id);
        if (c.reversed) book().redWord(id);
        const std::string day = "'" + std::string(c.day) + "', '" + c.day + "'";
        EXPECT_TRUE(Near(book().text("SELECT BACKMONEY FROM P_REPORT_BUSINESSPERDAY(2, 0, " + day + ")"), c.collected))
            << book().text("SELECT BACKMONEY FROM P_REPORT_BUSINESSPERDAY(2, 0, " + day + ")");
        EXPECT_TRUE(Near(book().text("SELECT COALESCE(SUM(BACKMONEY), 0) FROM P_REPORT_BKMONEYBYPARTNER_DT(" + num(customer) + ", " + day + ", 2)"),
                         c.collected));
        month += c.collected;
    }
    EXPECT_TRUE(Near(book().text("SELECT BACKMONEY FROM P_REPORT_BACKMONEYBYPARTNER(NULL, 0, NULL, NULL, NULL, 1, 2, 2, '2026-05-01', "
                                 "'2026-05-31') WHERE OBJECTID = " + num(customer)),
                     month));
    EXPECT_EQ(month, 8);
}

// The summaries and the profit statistics carry the cost of sales and what is worked out from it
// only for a user who may see cost: the employee without "查看成本" gets them null and everything
// else as it is; given the option, the figures come. The day of the sale: 50 sold at a cost of 20.
TEST_F(FinanceReports, CostFiguresOnlyForAUserWhoMaySeeCost) {
    const std::string e = num(k().employee), dept = num(k().department);
    const std::string day = "SELECT SALEINCOME, INCOMETOTAL, COSTSUM, OUTCOMETOTAL, PROFIT, BACKMONEY, SALEPROFIT, SALEPROFITPERCENT "
                            "FROM P_REPORT_BUSINESSPERDAY(2, 0, '2026-04-02', '2026-04-02', ";
    const std::string month = "SELECT SUM(SALEINCOME), COUNT(COSTSUM), COUNT(OUTCOMETOTAL), COUNT(PROFIT), COUNT(SALEPROFIT) "
                              "FROM P_REPORT_BUSINESSPERMONTH(2, 0, ";
    const std::string profit = "SELECT ASALESUM, ACOSTSUM, APROFIT, AFEESUM, APROFITSUM FROM P_REPORT_PROFIT_EMPLOYEE(NULL, 0, NULL, NULL, NULL, 0, "
                               "'2026-04-01', '2026-04-30', " + dept + ", 2, ";
    using R = std::vector<std::vector<std::string>>;
    struct Who {
        const char* what;
        std::string user;
        R day, profit;
    };
    const R seenDay = {{"50.0000", "50.0000", "20.0000", "20.0000", "30.0000", "20.0000", "30.0000", "60.0000"}};
    const R seenProfit = {{"90.0000", "36.0000", "54.0000", "7.0000", "47.0000"}};
    const std::vector<Who> cases = {
        {"a direct call", "NULL", seenDay, seenProfit},
        {"the administrator", "0", seenDay, seenProfit},
        {"an employee without the option", e, {{"50.0000", "50.0000", "<null>", "<null>", "<null>", "20.0000", "<null>", "<null>"}},
         {{"90.0000", "<null>", "<null>", "7.0000", "<null>"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(book().rows(day + c.user + ")"), c.day) << c.what;
        EXPECT_EQ(book().rows(profit + c.user + ") WHERE OBJECTID = " + e), c.profit) << c.what;
        const auto m = book().rows(month + c.user + ")");
        ASSERT_EQ(m.size(), 1u);
        const bool hidden = c.user == e;
        const std::string rowsOfMonth = book().text("SELECT COUNT(*) FROM P_REPORT_BUSINESSPERMONTH(2, 0, NULL)");
        EXPECT_EQ(m[0][1], hidden ? "0" : rowsOfMonth) << c.what;
        EXPECT_EQ(m[0][4], hidden ? "0" : rowsOfMonth) << c.what;
    }
    book().exec({"EXECUTE PROCEDURE P_SET_USERPERMIT(" + e + ", '查看成本', '1')"});
    EXPECT_EQ(book().rows(day + e + ")"), seenDay) << "given the option";
    EXPECT_EQ(book().rows(profit + e + ") WHERE OBJECTID = " + e), seenProfit) << "given the option";
    book().exec({"EXECUTE PROCEDURE P_SET_USERPERMIT(" + e + ", '查看成本', '0')"});
}

TEST_F(FinanceReports, SettlementHistoryCountsEarlierSettlements) {
    // Two receipts settle the April sale (its 50 saved without money received): 10 in April, 15 in
    // May; May's history shows the one settlement and the 25 left after both.
    const std::string sale = num(k().sale);
    for (auto [date, money] : {std::pair{"2026-04-20 10:00:00", "10"}, std::pair{"2026-05-20 10:00:00", "15"}}) {
        const auto receipt = book().newId();
        book().exec({"INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, OPERATOR_ID, PARTNER_ID, BILLSTATUS, TOTALMONEY) "
                     "VALUES (" + num(receipt) + ", 'RSK-" + num(receipt) + "', '" + date + "', 1621, 2, 0, " + num(k().customer) + ", 1, " + money + ")",
                     "INSERT INTO BILLASSIGN (ID_, BILLID, REFBILLID, MONEY, REFBILLMONEY, AUDITED, REFRESHING) VALUES (" +
                         num(book().newId()) + ", " + num(receipt) + ", " + sale + ", " + money + ", 50, 1, 1)"});
    }
    EXPECT_EQ(book().rows("SELECT MONEY, LEFTMONEY FROM P_BILLPAYMENTHISTORY(" + sale + ", '2026-05-01', '2026-05-31')"),
              (std::vector<std::vector<std::string>>{{"15.0000", "25.0000"}}));
}

// The reconciliation by detail in June: a credit sale of the last one in stock at 30 to the customer and its red-word
// copy. The copy's quantities are negative like its receivable; each row carries its movement
// (DELTASUM) and the running balances from the 110 he owed before June (RECEIVE, PAY, DELTAREMAIN).
TEST_F(FinanceReports, ReconciliationByDetailSignsACopyAndRunsTheBalances) {
    Bill sale{.type = "Sale", .partner = k().customer, .store = k().store, .date = "2026-06-02 09:00:00",
              .lines = {{.goods = k().goods, .qty = 1, .price = "30", .inout = -1}}};
    const auto id = book().save(sale);
    book().exec({"UPDATE BILL SET OPERATOR_ID = " + num(k().employee) + " WHERE ID_ = " + num(id)});
    book().post(id);
    const auto copy = book().redWord(id);
    const std::string cols = "SELECT BILLID, BILLSTATUS, QTY, BASEQTY, RECEIVESUM, PAYSUM, DELTASUM, RECEIVE, PAY, DELTAREMAIN "
                             "FROM P_REPORT_PARTNERACCOUNTBYDETAIL('2026-06-01', '2026-06-30', ";
    const std::vector<std::vector<std::string>> want = {
        {num(id), "2", "1.0000", "1.0000", "30.0000", "0.0000", "30.0000", "140.0000", "0.0000", "140.0000"},
        {num(copy), "2", "-1.0000", "-1.0000", "-30.0000", "0.0000", "-30.0000", "110.0000", "0.0000", "110.0000"},
    };
    EXPECT_EQ(book().rows(cols + num(k().customer) + ", NULL, 0, 2)"), want);
    // the employee's bills: the same two, from the balances of the bills he handled before June,
    // the supplier's 25 payable among them
    const std::vector<std::vector<std::string>> his = {
        {num(id), "2", "1.0000", "1.0000", "30.0000", "0.0000", "30.0000", "140.0000", "25.0000", "115.0000"},
        {num(copy), "2", "-1.0000", "-1.0000", "-30.0000", "0.0000", "-30.0000", "110.0000", "25.0000", "85.0000"},
    };
    EXPECT_EQ(book().rows(cols + "NULL, " + num(k().employee) + ", 0, 2)"), his);
    // every partner: the balances run over all of them and end at the partners' balances now
    const auto last = book().rows("SELECT FIRST 1 R.RECEIVE, R.PAY FROM (SELECT ROW_NUMBER() OVER () N, D.RECEIVE, D.PAY FROM "
                                  "P_REPORT_PARTNERACCOUNTBYDETAIL('2026-06-01', NULL, NULL, NULL, 0, 2) D) R ORDER BY R.N DESC");
    const auto now = book().rows("SELECT COALESCE(SUM(RECIEVE), 0), COALESCE(SUM(PAY), 0) FROM PARTNERFINACIAL WHERE COALESCE(SHOP_ID, 2) = 2");
    EXPECT_EQ(last, now);
}

// The reports against the ledgers, over everything the account set holds.
TEST_F(FinanceReports, ReportsTieOutToTheLedgers) {
    const std::string tree = "NULL, 0, NULL, NULL, NULL, 1, ";
    // each cash, bank and expense account: PRESUM + DELTASUM = TOTALSUM = ACCOUNT.TOTALREMAIN, DELTASUM = its lines
    for (const std::string proc : {"P_REPORT_CASHBANK", "P_REPORT_FEE"}) {
        const std::string rows = "FROM " + proc + "(" + tree + "'2026-01-02', CURRENT_DATE, -1, 2) R JOIN ACCOUNT A ON A.ID_ = R.OBJECTID ";
        EXPECT_NE(book().text("SELECT COUNT(*) " + rows), "0") << proc;
        EXPECT_EQ(book().text("SELECT COUNT(*) " + rows + "WHERE R.PRESUM + R.DELTASUM <> R.TOTALSUM OR R.TOTALSUM <> A.TOTALREMAIN "
                              "OR R.DELTASUM <> (SELECT COALESCE(SUM(D.INCMONEY - D.DECMONEY), 0) "
                              "FROM P_REPORT_CREDENCE_DT('2026-01-02', CURRENT_DATE, R.OBJECTID, 2) D)"),
                  "0")
            << proc;
    }
    // the books balance: 01 = 02 + 05 + 03 - 04, from the balances before tomorrow
    EXPECT_EQ(book().text("SELECT SUM(IIF(A.CODE_ = '01', 1, -1) * IIF(A.CODE_ = '04', -1, 1) * P.AREMAIN) FROM ACCOUNT A "
                          "CROSS JOIN P_GETPREREMAIN(A.ID_, DATEADD(1 DAY TO CURRENT_DATE), NULL) P WHERE A.CODE_ IN ('01', '02', '03', '04', '05')"),
              "0.0000");
    // the summaries are the accounts' movements
    const auto moved = [&](const std::string& code, const std::string& sign) {
        return book().text("SELECT " + sign + "COALESCE(SUM(C.DELTASUM), 0) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID "
                           "WHERE A.CODE_ STARTING WITH '" + code + "'");
    };
    EXPECT_EQ(book().text("SELECT SUM(SALEINCOME) || '/' || SUM(OTHERINCOME) || '/' || SUM(COSTSUM) || '/' || SUM(FEEOUTCOME) "
                          "FROM P_REPORT_BUSINESSPERDAY(2, 0, NULL, NULL)"),
              moved("5101", "-") + "/" + moved("5104", "-") + "/" + moved("5401", "") + "/" + moved("5506", ""));
    EXPECT_EQ(book().text("SELECT SUM(SALEINCOME) FROM P_REPORT_BUSINESSPERMONTH(2, 0)"), moved("5101", "-"));
    EXPECT_EQ(book().text("SELECT SUM(ASALESUM) FROM P_REPORT_PROFIT_EMPLOYEE(" + tree + "NULL, NULL, -1, 2)"), moved("5101", "-"));
    // receivables and payables are PARTNERFINACIAL, partner by partner
    EXPECT_EQ(book().text("SELECT COUNT(*) FROM P_REPORT_PARTNERACCOUNT(" + tree + "-1, 2) R JOIN PARTNERFINACIAL F "
                          "ON F.PARTNER_ID = R.OBJECTID AND F.SHOP_ID = 2 WHERE R.RECIEVE <> F.RECIEVE OR R.PAY <> F.PAY"),
              "0");
    EXPECT_EQ(book().text("SELECT COUNT(*) FROM PARTNERFINACIAL F WHERE F.SHOP_ID = 2 AND (SELECT P.RECIEVE FROM "
                          "P_GETPARTNERPREREMAIN('2026-01-05', F.PARTNER_ID, -1, 2) P) + (SELECT COALESCE(SUM(D.RECEIVESUM), 0) FROM "
                          "P_REPORT_PARTNERACCOUNTBYDETAIL('2026-01-05', NULL, F.PARTNER_ID, NULL, 0, 2) D) <> F.RECIEVE"),
              "0");
    // money collected: each row is its detail's bills summed
    EXPECT_EQ(book().text("SELECT COUNT(*) FROM P_REPORT_BACKMONEYBYEMPLOYEE(" + tree + "-1, 2, NULL, NULL) R WHERE R.BACKMONEY <> "
                          "(SELECT COALESCE(SUM(D.BACKMONEY), 0) FROM P_REPORT_BKMONEYBYEMPLOYEE_DT(R.OBJECTID, NULL, NULL, 2) D)"),
              "0");
    EXPECT_EQ(book().text("SELECT COUNT(*) FROM P_REPORT_FEEBYPARTNER(" + tree + "-1, 2, NULL, NULL) R WHERE R.FEE <> "
                          "(SELECT COALESCE(SUM(D.FEE), 0) FROM P_REPORT_FEEBYPARTNER_DT(R.OBJECTID, NULL, NULL, 2) D)"),
              "0");
    // takings: the cash of the till's bills is their cash vouchers
    EXPECT_EQ(book().text("SELECT SUM(CASHTOTAL) FROM P_REPORT_RETAILMONEY(NULL, NULL, NULL, NULL, 2)"),
              book().text("SELECT COALESCE(SUM(C.DELTASUM), 0) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID "
                          "JOIN BILL B ON B.ID_ = C.BILL_ID WHERE A.CODE_ STARTING WITH '1001' AND B.BILLTYPE_ID IN (1670, 1671)"));
    // points before a date plus the rows from it are the card's, card by card
    EXPECT_EQ(book().text("SELECT COUNT(*) FROM VIPCARD V WHERE V.CURSCORE <> (SELECT P.ASCORE FROM P_GETPRESCORE(V.ID_, '2026-01-05') P) + "
                          "(SELECT COALESCE(SUM(D.INCSCORE - D.DECSCORE), 0) FROM P_REPORT_SCOREDETAIL('2026-01-05', NULL, V.ID_) D)"),
              "0");
    // and they are the card's opening points plus every change it has had, the opening points not twice
    EXPECT_EQ(book().text("SELECT COUNT(*) FROM VIPCARD V WHERE V.CURSCORE <> COALESCE(V.INISCORE, 0) + "
                          "(SELECT COALESCE(SUM(H.DELTASCORE), 0) FROM VIPSCOREHISTORY H WHERE H.CARDID = V.ID_)"),
              "0");
}

} // namespace
} // namespace zembra::db::posting
