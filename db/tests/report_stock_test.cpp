// The stock report procedures on the demo account set plus a month of known bills (March 2026):
// a table of cases against sums worked out by hand from those bills, and tie-outs of every report
// against the ledgers posting keeps (STOCK, STOCK_BATCH), in plain SQL over the whole account set.
#include "posting_book.hpp"

#include <cmath>
#include <map>
#include <tuple>

namespace zembra::db::posting {
namespace {

// The known bills. Goods W is costed by moving average and every unit of it enters at 5; F is
// first in first out, bought at 2 and then at 3. W sits in class C1, F in C2 below C1.
struct Known {
    // Movements of W and F are booked in A. B receives W through the one move, so B must give no
    // rows for losses or outgoing moves, and W over both storehouses is A's 8 plus B's 3.
    std::int64_t a = 0, b = 0;             // storehouses
    // The gift received is booked on the supplier and the gift given on the customer, so a partner
    // filter can be checked both on the side that has the bill and on the side that must come back
    // empty.
    std::int64_t supplier = 0, customer = 0;
    // C1 holds W directly and F through C2, which lets a report rooted at C1 show the difference
    // between list mode (both goods) and tree mode (W as a goods, F folded into C2's row).
    std::int64_t c1 = 0, c2 = 0;           // goods classes
    std::int64_t w = 0, f = 0;             // goods
    std::int64_t lossReversed = 0, draft = 0;
};

// The database and the known bills are built once for the suite, while each test opens its own
// attachment. What a test commits stays for the tests after it, so new tests should work on goods
// of their own and leave the rows of W and F alone, or the hand-computed sums elsewhere stop
// holding.
class StockReports : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = std::make_unique<TempDatabase>(TempDatabase::Options{.demo = true});
        // This attachment and its Book serve the seeding and end with this function; SetUp opens
        // fresh ones, so what is seeded here has to be committed for the tests to see it.
        fb::Attachment att = db_->attach();
        Book book(att);
        Known& k = known_;
        k.a = book.storehouse("报表仓A");
        k.b = book.storehouse("报表仓B");
        k.supplier = book.partner("报表供应商");
        k.customer = book.partner("报表客户");
        k.c1 = book.newId();
        k.c2 = book.newId();
        // C1 goes in before C2, which names it as parent. C1 itself hangs under class 1, the id a
        // later test passes as the root's own id in place of -1.
        book.exec({"INSERT INTO SYSCLASSES (ID_, NAME_, CODE_, PARENTID, CLASSTYPE) VALUES (" + num(k.c1) +
                       ", '报表类一', 'R1', 1, 'GOODSCLASS')",
                   "INSERT INTO SYSCLASSES (ID_, NAME_, CODE_, PARENTID, CLASSTYPE) VALUES (" + num(k.c2) +
                       ", '报表类二', 'R2', " + num(k.c1) + ", 'GOODSCLASS')"});
        // The second argument picks the costing: 2 goes with W, the moving average goods, and 0
        // with F, the first in first out goods. Swapping them would change F's cost figures of 35
        // sold and 15 left.
        k.w = book.goods("报表均价品", 2);
        k.f = book.goods("报表先进先出品", 0);
        // The goods are created first and placed in their classes afterwards by a direct update,
        // which also exercises the report's class rows on goods that change class after creation.
        book.exec({"UPDATE GOODS SET GOODSCLASS_ID = " + num(k.c1) + " WHERE ID_ = " + num(k.w),
                   "UPDATE GOODS SET GOODSCLASS_ID = " + num(k.c2) + " WHERE ID_ = " + num(k.f)});

        // Saves a bill, stamps the operator, then posts it and returns its id for a later
        // reversal. The stamp comes before posting so that the bill already carries operator 10101
        // when the ledgers are written; the loss cases filter on that operator and on 10102, which
        // must find nothing.
        auto post = [&](Bill bill) {
            const auto id = book.save(bill);
            book.exec({"UPDATE BILL SET OPERATOR_ID = 10101 WHERE ID_ = " + num(id)});
            book.post(id);
            return id;
        };
        // Receipts of W other than purchases. They state the cost price 5 themselves, equal to the
        // price, so the moving average stays at 5 whatever the order of the receipts and every
        // expected sum is simply quantity times 5.
        auto in = [&](const std::string& type, double qty, const std::string& date, std::int64_t partner = 0) {
            return post({.type = type, .partner = partner, .store = k.a, .date = date,
                         .lines = {{.goods = k.w, .qty = qty, .price = "5", .inout = 1, .costPrice = "5"}}});
        };
        // Issues of W. No cost price is given, because an issue takes its cost from the goods'
        // average; with all receipts at 5 an issue of 2 is expected to cost 10.
        auto out = [&](const std::string& type, double qty, const std::string& date, std::int64_t partner = 0) {
            return post({.type = type, .partner = partner, .store = k.a, .date = date,
                         .lines = {{.goods = k.w, .qty = qty, .price = "5", .inout = -1}}});
        };
        // W's opening receipt in the period. It is dated before the other movements of W, so there
        // is stock to issue from; the total of 10 is also the balance expected just before 03-06.
        post({.type = "Purchase", .partner = k.supplier, .store = k.a, .date = "2026-03-01 09:00:00",
              .lines = {{.goods = k.w, .qty = 10, .price = "5", .inout = 1}}});
        post({.type = "Purchase", .partner = k.supplier, .store = k.a, .date = "2026-03-01 10:00:00",
              .lines = {{.goods = k.f, .qty = 10, .price = "2", .inout = 1}}});
        // The second layer of F, at a different price from the first, so that a report which
        // averaged the layers or took them in the wrong order would give another cost.
        post({.type = "Purchase", .partner = k.supplier, .store = k.a, .date = "2026-03-02 10:00:00",
              .lines = {{.goods = k.f, .qty = 10, .price = "3", .inout = 1}}});
        // The sale crosses the layer boundary: 10 at 2 plus 5 at 3 cost 35, leaving 5 at 3, which
        // is 15. The sale price 6 would give 90, so a report that mixes up price and cost shows at
        // once.
        post({.type = "Sale", .partner = k.customer, .store = k.a, .date = "2026-03-05 10:00:00",
              .lines = {{.goods = k.f, .qty = 15, .price = "6", .inout = -1}}});
        out("Loss", 2, "2026-03-06 10:00:00");
        in("OVERFLOW", 1, "2026-03-07 10:00:00");
        // A move carries both storehouses and inout 2. It takes 3 from A and adds 3 to B at the
        // same price, so the move reports expect a value of 15 and a difference of 0.
        post({.type = "MOVEGOODS", .store = k.b, .srcStore = k.a, .date = "2026-03-08 10:00:00",
              .lines = {{.goods = k.w, .qty = 3, .price = "5", .inout = 2}}});
        // From here on, single movements of 1 or 2 units fill the remaining kinds of bill.
        // Together they add 2 - 1 + 2 - 1 + 1 - 1 + 1 = 3, taking W in A from 6 at the end of
        // 03-08 to 9.
        in("OtherIn", 2, "2026-03-09 09:00:00");
        out("OTHEROUT", 1, "2026-03-09 09:10:00");
        in("SendIn", 2, "2026-03-09 09:20:00", k.supplier);
        out("SendOut", 1, "2026-03-09 09:30:00", k.customer);
        in("ENDPRODUCTIN", 1, "2026-03-09 09:40:00");
        out("MATERIALREQUEST", 1, "2026-03-09 09:50:00");
        in("MATERIALRETURN", 1, "2026-03-09 10:00:00");
        // Half an hour before midnight on the last day of the tested period: a report that took
        // the end date as its first instant would lose this line and miss the reversal's three
        // detail lines.
        k.lossReversed = out("Loss", 1, "2026-03-10 23:30:00");
        // The reversal leaves two status 2 bills, the loss and its copy. Their quantities cancel
        // in the sums, yet both lines stay visible in the detail, which is why the loss reads 2
        // over three lines.
        book.redWord(k.lossReversed);
        // Exactly midnight of the next day, the first moment outside a period ending on 03-10. The
        // loss is 2 up to 03-10 and 3 up to 03-11, so the boundary is pinned from both sides.
        out("Loss", 1, "2026-03-11 00:00:00");
        // Saved but not posted, so no report may count it. If it were counted, the March loss
        // would read 7 in place of 2 and the stock detail 15 lines in place of 14.
        Bill draft{.type = "Loss", .store = k.a, .date = "2026-03-06 11:00:00",
                   .lines = {{.goods = k.w, .qty = 5, .price = "5", .inout = -1}}};
        k.draft = book.save(draft);
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        att_ = db_->attach();
        book_ = std::make_unique<Book>(att_);
    }
    // The Book works on att_, so it is released before the attachment is detached.
    void TearDown() override {
        book_.reset();
        att_.detach();
    }
    Book& book() { return *book_; }
    static const Known& k() { return known_; }

    // Static because gtest runs the suite's set-up and tear-down without a fixture object; inline
    // lets the definition stand in the class. SetUpTestSuite fills it and TearDownTestSuite drops
    // it after the last test.
    static inline std::unique_ptr<TempDatabase> db_;
    // Written once while seeding. Tests read it through k(), which hands out a const reference, so
    // a test cannot shift the ids another one depends on.
    static inline Known known_;
    // Declared ahead of book_, so that even without TearDown the members would be destroyed in the
    // right order: Book first, then the attachment it uses.
    fb::Attachment att_;
    std::unique_ptr<Book> book_;
};

// Compares a figure read as text with a number, within 1e-6, so that trailing zeros such as
// 26.5000 do not matter. The two markers are ruled out first because std::stod throws on text that
// does not start with a number; a missing value then fails the one case and the loop goes on.
bool Near(const std::string& got, double want) {
    return got != "<none>" && got != "<null>" && std::fabs(std::stod(got) - want) < 1e-6;
}

// One value of a procedure's row: `select` is "<column> FROM P(...)" with the row's condition.
struct Case {
    const char* what;
    // The loops put "SELECT " in front, so the text begins with the column and must yield one
    // value.
    std::string select;
    double want;
};

// Fixed figures first, then a comparison of each statistics report with its detail. The two parts
// need each other: the second would also pass if both reports were empty or wrong in the same way,
// and the first covers just the known bills.
TEST_F(StockReports, StockBillStatisticsAndDetailsGiveTheHandComputedSums) {
    const std::string w = num(k().w), a = num(k().a), b = num(k().b);
    // The two period arguments in one string, spliced in as the first parameters. Both days count
    // in full: the loss at 23:30 on 03-10 is in, the one at midnight on 03-11 is out.
    const std::string march = "'2026-03-01', '2026-03-10'";
    // Builds a case that reads one column of W's row. Where the expected answer is that W has no
    // row at all, the cases use COUNT(*) in its place, since an empty result gives no number for
    // Near to accept.
    auto stat = [&](const std::string& proc, const std::string& args, const std::string& col) {
        return col + " FROM " + proc + "(" + march + ", " + args + ") WHERE AGOODSID = " + w;
    };
    // Sums come from the seeded bills at 5 a unit: a loss of 2 is 10, an overflow of 1 is 5, a
    // gift of 2 is 10, a move of 3 is 15. Argument lists differ between procedures in length and
    // order, so a case cannot be copied to another report without checking its parameters.
    const std::vector<Case> cases = {
        {"loss", stat("P_REPORT_LOSS", "NULL, NULL, 0, 2", "AQTY"), 2},
        {"loss money", stat("P_REPORT_LOSS", "NULL, NULL, 0, 2", "ASUM"), 10},
        {"loss, the end day counted, the next day not", "AQTY FROM P_REPORT_LOSS('2026-03-01', '2026-03-11', NULL, NULL, 0, 2) WHERE AGOODSID = " + w, 3},
        {"loss in the operator's bills", stat("P_REPORT_LOSS", "NULL, 10101, 0, 2", "AQTY"), 2},
        {"loss in another operator's bills", "COUNT(*) FROM P_REPORT_LOSS(" + march + ", NULL, 10102, 0, 2) WHERE AGOODSID = " + w, 0},
        {"loss in the other storehouse", "COUNT(*) FROM P_REPORT_LOSS(" + march + ", " + b + ", NULL, 0, 2) WHERE AGOODSID = " + w, 0},
        {"overflow", stat("P_REPORT_OVERFLOW", a + ", NULL, 0, 2", "ASUM"), 5},
        {"other receipt", stat("P_REPORT_OTHERIN", "NULL, NULL, 0, 2", "AQTY"), 2},
        {"other issue", stat("P_REPORT_OTHEROUT", "NULL, NULL, 0, 2", "ASUM"), 5},
        {"gift received from the supplier", stat("P_REPORT_SENDIN", "NULL, NULL, " + num(k().supplier) + ", 0, 2", "ASUM"), 10},
        {"gift received from the customer", "COUNT(*) FROM P_REPORT_SENDIN(" + march + ", NULL, NULL, " + num(k().customer) + ", 0, 2) WHERE AGOODSID = " + w, 0},
        {"gift given", stat("P_REPORT_SENDOUT", "NULL, NULL, NULL, 0, 2", "AQTY"), 1},
        {"finished goods", stat("P_REPORT_ENDPRODUCTIN", "NULL, NULL, 0, 2", "AQTY"), 1},
        {"material request", stat("P_REPORT_MATERIALREQUEST", "NULL, NULL, 0, 2", "ASUM"), 5},
        {"material return", stat("P_REPORT_MATERIAL_RETURN", "NULL, NULL, 2", "AQTY"), 1},
        {"move quantity", stat("P_REPORT_MOVEGOODS", "NULL, NULL, NULL, 0, 0, 2", "AQTY"), 3},
        {"move value", stat("P_REPORT_MOVEGOODS", a + ", " + b + ", NULL, 1, 0, 2", "ASUM"), 15},
        {"move price", stat("P_REPORT_MOVEGOODS", "NULL, NULL, NULL, 0, 0, 2", "AMOVEPRICE"), 5},
        {"move difference", stat("P_REPORT_MOVEGOODS", "NULL, NULL, NULL, 0, 0, 2", "ADELTASUM"), 0},
        {"moves at a new price", "COUNT(*) FROM P_REPORT_MOVEGOODS(" + march + ", NULL, NULL, NULL, 2, 0, 2) WHERE AGOODSID = " + w, 0},
        {"moves out of the other storehouse", "COUNT(*) FROM P_REPORT_MOVEGOODS(" + march + ", " + b + ", NULL, NULL, 0, 0, 2) WHERE AGOODSID = " + w, 0},
        {"loss lines, the reversal and its copy among them", "COUNT(*) FROM P_REPORT_LOSS_DT(" + march + ", NULL, NULL, " + w + ", 2)", 3},
        {"the reversed loss and its copy are status 2", "COUNT(*) FROM P_REPORT_LOSS_DT(" + march + ", NULL, NULL, " + w + ", 2) WHERE BILLSTATUS = 2", 2},
        {"gift lines of one partner", "COUNT(*) FROM P_REPORT_SENDIN_DT(" + march + ", NULL, NULL, " + w + ", " + num(k().customer) + ", 2)", 0},
        {"move lines at the same price", "SUM(TOTALMONEY) FROM P_REPORT_MOVEGOODS_DT(" + march + ", NULL, NULL, NULL, " + w + ", 1, 2)", 15},
    };
    // The second query, in the message, runs only when the expectation fails, as gtest evaluates
    // the streamed operands just for a failure.
    for (const auto& c : cases) EXPECT_TRUE(Near(book().text("SELECT " + c.select), c.want)) << c.what << ": " << book().text("SELECT " + c.select);

    // Every statistics row is its detail's lines summed, for every kind and goods of the account set.
    struct Pair {
        const char* stat;
        const char* statArgs;
        const char* detail;
        // Refers to S, the alias the query below gives the statistics row, so the detail is asked
        // for that row's goods. Renaming the alias in one place breaks the other.
        const char* detailArgs;
    };
    // The period is left out here because the query adds it to both calls. The partner stands
    // before the mode in the gift statistics but after the goods in the gift details.
    const std::vector<Pair> pairs = {
        {"P_REPORT_LOSS", "NULL, NULL, 0, 2", "P_REPORT_LOSS_DT", "NULL, NULL, S.AGOODSID, 2"},
        {"P_REPORT_OVERFLOW", "NULL, NULL, 0, 2", "P_REPORT_OVERFLOW_DT", "NULL, NULL, S.AGOODSID, 2"},
        {"P_REPORT_SENDIN", "NULL, NULL, NULL, 0, 2", "P_REPORT_SENDIN_DT", "NULL, NULL, S.AGOODSID, NULL, 2"},
        {"P_REPORT_SENDOUT", "NULL, NULL, NULL, 0, 2", "P_REPORT_SENDOUT_DT", "NULL, NULL, S.AGOODSID, NULL, 2"},
        {"P_REPORT_OTHERIN", "NULL, NULL, 0, 2", "P_REPORT_OTHERIN_DT", "NULL, NULL, S.AGOODSID, 2"},
        {"P_REPORT_OTHEROUT", "NULL, NULL, 0, 2", "P_REPORT_OTHEROUT_DT", "NULL, NULL, S.AGOODSID, 2"},
        {"P_REPORT_ENDPRODUCTIN", "NULL, NULL, 0, 2", "P_REPORT_ENDPRODUCTIN_DT", "NULL, NULL, S.AGOODSID, 2"},
        {"P_REPORT_MATERIALREQUEST", "NULL, NULL, 0, 2", "P_REPORT_MATERIALREQUEST_DT", "NULL, NULL, S.AGOODSID, 2"},
        {"P_REPORT_MATERIAL_RETURN", "NULL, NULL, 2", "P_REPORT_MATERIALRETURN_DT", "NULL, NULL, S.AGOODSID, 2"},
    };
    for (const auto& p : pairs) {
        const std::string period = "'2026-01-01', '2026-12-31'";
        // Counts statistics rows whose quantity or money differs from the sum of their detail
        // lines. IS DISTINCT FROM matters: SUM over no lines is NULL, and a plain <> against NULL
        // is neither true nor false, so a row without any detail would slip through uncounted.
        const std::string sql = std::string("SELECT COUNT(*) FROM ") + p.stat + "(" + period + ", " + p.statArgs +
                                ") S WHERE S.AQTY IS DISTINCT FROM (SELECT SUM(D.QTY) FROM " + p.detail + "(" + period +
                                ", " + p.detailArgs + ") D) OR S.ASUM IS DISTINCT FROM (SELECT SUM(D.TOTALMONEY) FROM " +
                                p.detail + "(" + period + ", " + p.detailArgs + ") D)";
        EXPECT_EQ(book().text(sql), "0") << p.stat;
    }
    // Moves are checked apart from the pairs because both procedures take a further storehouse and
    // a price choice; here the money is compared, not the quantity.
    EXPECT_EQ(book().text("SELECT COUNT(*) FROM P_REPORT_MOVEGOODS('2026-01-01', '2026-12-31', NULL, NULL, NULL, 0, 0, 2) S "
                          "WHERE S.ASUM IS DISTINCT FROM (SELECT SUM(D.TOTALMONEY) FROM P_REPORT_MOVEGOODS_DT('2026-01-01', "
                          "'2026-12-31', NULL, NULL, NULL, S.AGOODSID, 0, 2) D)"),
              "0");
}

// Follows the balance through time as well as at its end, so a wrong date boundary shows even when
// the final stock is right: W in A is 10 before 03-06, 6 after the move on 03-08, 9 at the end of
// 03-10 and 8 now.
TEST_F(StockReports, StockNowAndAtDatesFollowTheKnownBills) {
    const std::string w = num(k().w), f = num(k().f), a = num(k().a), c1 = num(k().c1), c2 = num(k().c2);
    // Stops right before the mode argument, which each case supplies: 1 lists the goods of the
    // class and of the classes below it, 0 gives the tree with one row per subclass and the
    // class's own goods. After it come class, storehouse, multi-unit text, price list, available
    // stock, shop and user.
    const std::string now = "FROM P_REPORT_STOCK(NULL, 0, NULL, NULL, NULL, ";
    // The 6 at the end of 03-08 is 10 - 2 + 1 - 3; the draft of 5 dated 03-06 would pull it down
    // to 1. F's first layer is used up by the sale yet still listed when the third argument of the
    // batch report is 1, hence two layers but a quantity of 5.
    const std::vector<Case> cases = {
        // W in A: 10 - 2 + 1 - 3 + 2 - 1 + 2 - 1 + 1 - 1 + 1 + (1 - 1) - 1
        {"W in A", "ASTOCK_COUNT " + now + "1, " + c1 + ", " + a + ", 0, 0, 0, 2, NULL) WHERE OBJECTID = " + w, 8},
        {"W's cost in A", "ACOSTSUM " + now + "1, " + c1 + ", " + a + ", 0, 0, 0, 2, NULL) WHERE OBJECTID = " + w, 40},
        {"F in A: the later layer's five at 3", "ACOSTSUM " + now + "1, " + c1 + ", " + a + ", 0, 0, 0, 2, NULL) WHERE OBJECTID = " + f, 15},
        {"F's average cost", "ACOSTPRICE " + now + "1, " + c1 + ", " + a + ", 0, 0, 0, 2, NULL) WHERE OBJECTID = " + f, 3},
        {"F's recent purchase price", "ARECENTPRICE " + now + "1, " + c1 + ", " + a + ", 0, 0, 0, 2, NULL) WHERE OBJECTID = " + f, 3},
        {"tree: C2's class row", "ASTOCK_COUNT " + now + "0, " + c1 + ", " + a + ", 0, 0, 0, 2, NULL) WHERE ISTYPE = '类' AND OBJECTID = " + c2, 5},
        {"tree: W is C1's own goods", "COUNT(*) " + now + "0, " + c1 + ", NULL, 0, 0, 0, 2, NULL) WHERE ISTYPE = '' AND OBJECTID = " + w, 1},
        {"tree: F only inside its class row", "COUNT(*) " + now + "0, " + c1 + ", NULL, 0, 0, 0, 2, NULL) WHERE OBJECTID = " + f, 0},
        {"W in all storehouses", "ASTOCK_COUNT " + now + "1, " + c1 + ", NULL, 0, 0, 0, 2, NULL) WHERE OBJECTID = " + w, 11},
        {"the search text narrows", "COUNT(*) FROM P_REPORT_STOCK('先进先出', 0, NULL, NULL, NULL, 1, " + c1 + ", NULL, 0, 0, 0, 2, NULL)", 1},
        {"the precise search narrows", "COUNT(*) FROM P_REPORT_STOCK(NULL, 1, '均价', NULL, NULL, 1, -1, NULL, 0, 0, 0, 2, NULL)", 1},
        {"before 03-06, W in A", "INIQTY FROM P_REPORT_STOCK_HISTORY(NULL, 0, NULL, NULL, NULL, 1, '2026-03-06', '2026-03-08', " + c1 + ", " + a + ", 0, 0, 0, 2, NULL) WHERE OBJECTID = " + w, 10},
        {"at the end of 03-08, W in A", "ASTOCK_COUNT FROM P_REPORT_STOCK_HISTORY(NULL, 0, NULL, NULL, NULL, 1, '2026-03-06', '2026-03-08', " + c1 + ", " + a + ", 0, 0, 0, 2, NULL) WHERE OBJECTID = " + w, 6},
        {"at the end of 03-10 the reversed loss cancels", "ASTOCK_COUNT FROM P_REPORT_STOCK_HISTORY(NULL, 0, NULL, NULL, NULL, 1, NULL, '2026-03-10', " + c1 + ", " + a + ", 0, 0, 0, 2, NULL) WHERE OBJECTID = " + w, 9},
        {"F's layers", "COUNT(*) FROM P_REPORT_STOCKBATCH(" + f + ", " + a + ", 1, 2, NULL)", 2},
        {"F's layers with stock", "SUM(QTY) FROM P_REPORT_STOCKBATCH(" + f + ", " + a + ", 0, 2, NULL)", 5},
        {"stock detail: W's March lines in A, the draft left out", "COUNT(*) FROM P_REPORT_STOCK_DETAIL('2026-03-01', '2026-03-31', " + w + ", " + a + ", 2, NULL)", 14},
        {"stock detail: in less out", "SUM(AINCOUNT - AOUTCOUNT) FROM P_REPORT_STOCK_DETAIL('2026-03-01', '2026-03-31', " + w + ", " + a + ", 2, NULL)", 8},
    };
    for (const auto& c : cases) EXPECT_TRUE(Near(book().text("SELECT " + c.select), c.want)) << c.what << ": " << book().text("SELECT " + c.select);
}

// Each kind of bill must land in its own column, and the totals must be the sum of those columns.
// Receipts are 10 + 1 + 2 + 2 + 1 + 1 = 17 and issues 3 + 3 + 1 + 1 + 1 = 9, so from an opening 0
// the closing is 8.
TEST_F(StockReports, InOutAnalysisPutsEachMovementInOneBand) {
    // Ends at the open comparison so that each case appends the goods id; the column to read goes
    // in front.
    const std::string sql = "FROM P_REPORT_GOODSIOANALYZE(NULL, 0, NULL, NULL, NULL, 1, '2026-03-01', '2026-03-31', " +
                            num(k().c1) + ", " + num(k().a) + ", NULL, 2) WHERE OBJECTID = ";
    const std::string w = num(k().w), f = num(k().f);
    // The reversed loss and its copy cancel inside the loss column, so they add neither to the
    // receipts nor to the issues: counting the copy as a receipt would give 18 and 10 with the
    // same closing 8. F's sale is valued at cost, 35, not at the 90 it sold for.
    const std::vector<Case> cases = {
        {"purchase", "PURCHASEQTY " + sql + w, 10},
        {"loss, the reversed pair cancelling", "LOSSQTY " + sql + w, 3},
        {"overflow", "OVERFLOWMONEY " + sql + w, 5},
        {"move out", "MOVEOUTQTY " + sql + w, 3},
        {"other receipt", "OTHERINQTY " + sql + w, 2},
        {"other issue", "OTHEROUTQTY " + sql + w, 1},
        {"gift received", "SENDINQTY " + sql + w, 2},
        {"gift given", "SENDOUTQTY " + sql + w, 1},
        {"finished goods", "ENDPRODUCTINQTY " + sql + w, 1},
        {"material request", "MATERIALREQUESTQTY " + sql + w, 1},
        {"material return", "MATERIALRETURNMONEY " + sql + w, 5},
        {"receipts", "TOTALINQTY " + sql + w, 17},
        {"issues", "TOTALOUTQTY " + sql + w, 9},
        {"closing", "CURQTY " + sql + w, 8},
        {"F sold", "SALEQTY " + sql + f, 15},
        {"F's sale at cost", "SALEMONEY " + sql + f, 35},
        {"F closing", "CURMONEY " + sql + f, 15},
        {"before the period", "PREQTY " + sql + w, 0},
    };
    for (const auto& c : cases) EXPECT_TRUE(Near(book().text("SELECT " + c.select), c.want)) << c.what << ": " << book().text("SELECT " + c.select);
}

// The goods tree of the stock report follows the goods as they are made and moved between
// classes: each class row at the root equals the stock of the goods its subtree holds, as plain SQL
// over GOODS reads it, and a goods with a larger unit gets its multi-unit text.
TEST_F(StockReports, ClassRowsFollowTheGoodsAsTheyMoveBetweenClasses) {
    const std::int64_t g = book().goods("报表搬类品");
    // A larger unit is itself a row of GOODS tied to its base goods, which is why the end of the
    // test can remove it by deleting from that table.
    const std::int64_t box = book().unit(g, "箱", 6);
    const std::string a = num(k().a), c1 = num(k().c1), c2 = num(k().c2);
    // The stock is written straight into the ledger with INIQTY equal to QTY and INICOSTSUM equal
    // to COSTSUM, that is as opening stock. Without that match, stock rebuilt from opening and
    // movements would disagree with the ledger row in the tie-out test.
    book().exec({"UPDATE GOODS SET GOODSCLASS_ID = " + c2 + " WHERE ID_ = " + num(g),
                 "INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, INIQTY, INICOSTSUM, QTY, COSTPRICE, COSTSUM, INIHELPQTY, "
                 "HELPQTY) VALUES (" + num(book().newId()) + ", " + a + ", " + num(g) + ", 13, 26, 13, 2, 26, 0, 0)"});
    const std::string report = "FROM P_REPORT_STOCK(NULL, 0, NULL, NULL, NULL, ";
    // every class row of the root against the stock of the goods whose class lies in its subtree
    const std::string classRowsOff =
        "SELECT COUNT(*) " + report + "0, -1, " + a + ", 0, 0, 0, 2, NULL) R WHERE R.ISTYPE = '类' AND R.ASTOCK_COUNT <> "
        "(WITH RECURSIVE T (ID_) AS (SELECT R.OBJECTID FROM RDB$DATABASE UNION ALL "
        "SELECT C.ID_ FROM SYSCLASSES C JOIN T ON C.PARENTID = T.ID_ WHERE C.CLASSTYPE = 'GOODSCLASS') "
        "SELECT COALESCE(SUM(S.QTY), 0) FROM STOCK S JOIN GOODS G ON G.ID_ = S.GOODSID "
        "WHERE S.STOREHOUSE_ID = " + a + " AND G.GOODSCLASS_ID IN (SELECT ID_ FROM T))";
    // A lambda and not a stored value, so each call reads the report again after the class has
    // been changed.
    const auto inC2 = [&] {
        return book().text("SELECT ASTOCK_COUNT " + report + "0, " + c1 + ", " + a + ", 0, 0, 0, 2, NULL) WHERE ISTYPE = '类' "
                           "AND OBJECTID = " + c2);
    };
    // Counts g as a goods row directly under C1: 0 while it belongs to C2 and is part of that
    // class row, 1 once it has been moved up.
    const auto ownOfC1 = [&] {
        return book().text("SELECT COUNT(*) " + report + "0, " + c1 + ", " + a + ", 0, 0, 0, 2, NULL) WHERE ISTYPE = '' "
                           "AND OBJECTID = " + num(g));
    };
    EXPECT_EQ(book().text(classRowsOff), "0");
    // F's remaining 5 plus the 13 just planted.
    EXPECT_TRUE(Near(inC2(), 5 + 13)) << inC2();
    EXPECT_EQ(ownOfC1(), "0");
    // 13 in a unit of 6 is 2 boxes and 1 left over. The text is held against the units procedure
    // here; the fixed texts are spelt out in the multi-unit test.
    EXPECT_EQ(book().text("SELECT MULTIUNITQTY " + report + "1, " + c2 + ", " + a + ", 1, 0, 0, 2, NULL) WHERE OBJECTID = " +
                          num(g)),
              book().text("SELECT FIRST 1 QTYDESCRIPT FROM P_BUILDUNITSRELATION_EX(0, " + num(g) + ", 13)"));

    // Moving the goods up one level must take its 13 out of C2's row and make it appear as C1's
    // own, while the root's class rows still match the plain SQL.
    book().exec({"UPDATE GOODS SET GOODSCLASS_ID = " + c1 + " WHERE ID_ = " + num(g)});
    EXPECT_EQ(book().text(classRowsOff), "0");
    EXPECT_TRUE(Near(inC2(), 5)) << inC2();
    EXPECT_EQ(ownOfC1(), "1");
    // without its larger unit the goods reads its quantity in its own unit
    book().exec({"DELETE FROM GOODS WHERE ID_ = " + num(box)});
    EXPECT_EQ(book().text("SELECT MULTIUNITQTY " + report + "1, " + c1 + ", " + a + ", 1, 0, 0, 2, NULL) WHERE OBJECTID = " +
                          num(g)),
              "13个");
}

// A goods' stock spelt in its units: the larger units from the largest down, each taking what it
// holds of the rest, then the rest in the base unit; units smaller than the base unit take no part.
// The report's texts are those of P_BUILDUNITSRELATION_EX for every goods row, in every mode.
TEST_F(StockReports, MultiUnitTextsCountTheStockInTheLargerUnitsFirst) {
    // 55.5 bottles are 2 boxes of 24 (48), then 1 pack of 6 out of the remaining 7.5, then 1.5
    // bottles. The half unit of 0.5 must not appear, neither in the relation text nor in the
    // quantity.
    const std::int64_t bottles = book().goods("报表多单位品", 2, false, "瓶");
    book().unit(bottles, "箱", 24);
    book().unit(bottles, "包", 6);
    book().unit(bottles, "半", 0.5);
    // The base unit has an empty name and the larger one is fractional. For -7.25 the sign is
    // written once in front and the rest is split by size: 2 boxes of 2.5 are 5, leaving 2.25 with
    // no unit name after it.
    const std::int64_t boxed = book().goods("报表盒装品", 2, false, "");
    book().unit(boxed, "盒", 2.5);
    const std::int64_t single = book().goods("报表单单位品");
    const std::string a = num(k().a), b = num(k().b);
    // Opening stock without cost, as this test is about texts. INIQTY gets the same value as QTY,
    // so the ledger row agrees with a history that has no movements.
    auto stock = [&](std::int64_t goods, const std::string& qty) {
        return "INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, INIQTY, INICOSTSUM, QTY, COSTPRICE, COSTSUM, INIHELPQTY, HELPQTY) "
               "VALUES (" + num(book().newId()) + ", " + a + ", " + num(goods) + ", " + qty + ", 0, " + qty + ", 0, 0, 0, 0)";
    };
    book().exec({stock(bottles, "55.5"), stock(boxed, "-7.25"), stock(single, "-3")});

    struct Text {
        std::int64_t goods;
        std::string store, units, qty;
    };
    // The bottles have no stock row in B, yet the goods must still be listed there with its
    // relation text and a plain zero in the base unit.
    const std::vector<Text> cases = {
        {bottles, a, "1箱=24瓶,1包=6瓶", "2箱1包1.5瓶"},
        {bottles, b, "1箱=24瓶,1包=6瓶", "0瓶"},
        {boxed, a, "1盒=2.5", "-2盒2.25"},
        {single, a, "", "-3个"},
    };
    // Comparing whole result sets also requires that the goods comes back as exactly one row.
    for (const auto& c : cases)
        EXPECT_EQ(book().rows("SELECT MULTIUNITDESCRIPT, MULTIUNITQTY FROM P_REPORT_STOCK(NULL, 0, NULL, NULL, NULL, 1, -1, " +
                              c.store + ", 1, 0, 0, 2, NULL) WHERE OBJECTID = " + num(c.goods)),
                  (std::vector<std::vector<std::string>>{{c.units, c.qty}}))
            << c.goods << " in " << c.store;

    // Added behind a report call, so it begins with the alias R. Class rows are left out through
    // ISTYPE, as they carry no units of their own; IS DISTINCT FROM also catches a text that is
    // NULL on one side only.
    const std::string differs =
        " R WHERE R.ISTYPE = '' AND (R.MULTIUNITDESCRIPT IS DISTINCT FROM (SELECT FIRST 1 RELATIONDESCRIPT "
        "FROM P_BUILDUNITSRELATION_EX(0, R.OBJECTID, R.ASTOCK_COUNT)) OR R.MULTIUNITQTY IS DISTINCT FROM "
        "(SELECT FIRST 1 QTYDESCRIPT FROM P_BUILDUNITSRELATION_EX(0, R.OBJECTID, R.ASTOCK_COUNT)))";
    // The multi-unit flag is 1 in all four, across all storehouses and one, list and tree mode,
    // with and without a user, and the history report.
    const std::vector<std::string> reports = {
        "P_REPORT_STOCK(NULL, 0, NULL, NULL, NULL, 1, -1, NULL, 1, 0, 1, 2, NULL)",
        "P_REPORT_STOCK(NULL, 0, NULL, NULL, NULL, 1, -1, " + a + ", 1, 0, 0, 2, 10101)",
        "P_REPORT_STOCK(NULL, 0, NULL, NULL, NULL, 0, -1, " + a + ", 1, 0, 0, 2, NULL)",
        "P_REPORT_STOCK_HISTORY(NULL, 0, NULL, NULL, NULL, 1, '2026-03-01', CURRENT_DATE, -1, NULL, 1, 0, 0, 2, NULL)",
    };
    for (const auto& report : reports) EXPECT_EQ(book().text("SELECT COUNT(*) FROM " + report + differs), "0") << report;
}

// The list of the whole goods tree, which the screen opens on, is read by a way of its own: it gives
// the rows the class-by-class way gives (P_RPT_STOCKROWS, which the distribution and the other
// classes take), column for column and in the same order, whatever the screen asks.
TEST_F(StockReports, TheWholeTreesListGivesTheRowsOfTheClassByClassWay) {
    // a goods with larger units, one with a unit below its base, open orders on both, stock in two
    // storehouses and a price in list 5
    const std::int64_t cases = book().goods("报表整表品", 2, false, "瓶");
    book().unit(cases, "箱", 12);
    const std::int64_t halves = book().goods("报表半单位品");
    book().unit(halves, "半", 0.5);
    const std::string a = num(k().a), b = num(k().b);
    // COSTPRICE is left at 0 while COSTSUM is real, and the auxiliary quantities are not zero, so
    // a column taken from the wrong place tends to show when the two ways are compared.
    auto stock = [&](std::int64_t goods, const std::string& store, const std::string& qty, const std::string& cost) {
        return "INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, INIQTY, INICOSTSUM, QTY, COSTPRICE, COSTSUM, INIHELPQTY, HELPQTY) "
               "VALUES (" + num(book().newId()) + ", " + store + ", " + num(goods) + ", " + qty + ", " + cost + ", " + qty + ", 0, " + cost +
               ", 1.25, 1.25)";  // opening stock, as the ledgers keep it
    };
    book().exec({stock(cases, a, "30.5", "61"), stock(cases, b, "-4", "-8"), stock(halves, a, "0.125", "0.3333"),
                 "INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (" + num(book().newId()) + ", " + num(cases) +
                     ", 5, 7.5, 2)"});
    // The orders pull the available stock in opposite directions: 30.5 - 4 + 5 = 31.5 for the
    // purchase order's goods and 0.125 - 1.5 = -1.375 for the sale order's.
    for (const auto& [type, store, goods, qty] : {std::tuple{"PurchaseOrder", k().a, cases, 5.0}, std::tuple{"SaleOrder", k().b, halves, 1.5}}) {
        Bill order{.type = type, .partner = k().supplier, .store = store, .lines = {{.goods = goods, .qty = qty, .price = "1", .inout = 1}}};
        const auto id = book().save(order);
        // The orders are not posted through the book. Status 1 and a QTY3 equal to the ordered
        // quantity are set directly, and the available stock expected at the end moves by the full
        // 5 and 1.5.
        book().exec({"UPDATE BILL SET BILLSTATUS = 1 WHERE ID_ = " + num(id), "UPDATE BILLDETAIL SET QTY3 = QTY WHERE BILL_ID = " + num(id)});
    }
    // The storehouse parameter also accepts the id of a storehouse class; this picks an existing
    // class of shop 2 to try that form.
    const std::string storeClass = book().text("SELECT FIRST 1 STOREHOUSECLASS_ID FROM STOREHOUSE WHERE SHOP_ID = 2 AND ID_ > 0 "
                                               "AND STOREHOUSECLASS_ID IS NOT NULL ORDER BY ID_");

    // Each field is SQL text pasted into the call, so NULL and quoted strings are written as they
    // stand in the query. The screens below fill the fields by position: a new field has to go at
    // the end, or those initialisers shift.
    struct Screen {
        const char* what;
        std::string store, user = "NULL", multi = "1", price = "0", avail = "1", shop = "2", root = "-1";
        std::string query = "NULL", search = "0", name = "NULL", code = "NULL", special = "NULL";
    };
    const std::vector<Screen> screens = {
        {"every storehouse", "NULL"},
        {"one storehouse", a},
        {"the other storehouse, a clerk who may not see cost", b, "10101"},
        {"a storehouse class", storeClass},
        {"no texts, no available stock", a, "NULL", "0", "0", "0"},
        {"price list 5", "NULL", "NULL", "1", "5"},
        {"price list 5, a clerk", a, "10101", "1", "5"},
        {"another shop's storehouse", a, "NULL", "1", "0", "1", "3"},
        {"the root named by its id", a, "NULL", "1", "0", "1", "2", "1"},
        {"the root left empty", "NULL", "NULL", "1", "0", "1", "2", "NULL"},
        {"a search text", "NULL", "NULL", "1", "0", "1", "2", "-1", "'报表'"},
        {"a blank search text", a, "NULL", "1", "0", "1", "2", "-1", "'  '"},
        {"the precise search", "NULL", "NULL", "1", "0", "1", "2", "-1", "NULL", "1", "'整表'", "NULL", "NULL"},
        {"precise fields without the precise search", "NULL", "NULL", "1", "0", "1", "2", "-1", "NULL", "0", "'整表'", "'X'", "NULL"},
        {"a search nothing passes", a, "NULL", "1", "0", "1", "2", "-1", "'没有这样的商品'"},
    };
    for (const auto& s : screens) {
        // The same search arguments go to both procedures, but in different places: first in
        // P_REPORT_STOCK, after the root, storehouse and mode in P_RPT_STOCKROWS.
        const std::string search = s.query + ", " + s.search + ", " + s.name + ", " + s.code + ", " + s.special;
        // SELECT * is deliberate in effect: a column added, dropped or reordered in just one of
        // the two procedures makes the comparison fail, as does a different row order.
        const auto list = book().rows("SELECT * FROM P_REPORT_STOCK(" + search + ", 1, " + s.root + ", " + s.store + ", " + s.multi + ", " +
                                      s.price + ", " + s.avail + ", " + s.shop + ", " + s.user + ")");
        const auto byClass = book().rows("SELECT * FROM P_RPT_STOCKROWS(" + s.shop + ", " + s.user + ", " + s.root + ", " + s.store +
                                         ", 1, " + search + ", 0, NULL, NULL, " + s.price + ", " + s.multi + ", " + s.avail + ")");
        EXPECT_EQ(list, byClass) << s.what;
        // Two empty lists are equal too, so a screen that should show goods must also have rows.
        // The exception is found by the word "nothing" in the label and by the shop, so rewording
        // a label can switch this check on or off.
        if (std::string(s.what).find("nothing") == std::string::npos && s.shop == "2") EXPECT_FALSE(list.empty()) << s.what;
    }
    // the goods of the fixture as the screen shows them: texts, available stock, the price list's value
    EXPECT_EQ(book().rows("SELECT MULTIUNITDESCRIPT, MULTIUNITQTY, ASTOCK_COUNT, AAVAILSTOCKQTY FROM P_REPORT_STOCK(NULL, 0, NULL, NULL, NULL, "
                          "1, -1, NULL, 1, 0, 1, 2, NULL) WHERE OBJECTID IN (" + num(cases) + ", " + num(halves) + ") ORDER BY OBJECTID"),
              (std::vector<std::vector<std::string>>{{"1箱=12瓶", "2箱2.5瓶", "26.5000", "31.5000"}, {"", "0.125个", "0.1250", "-1.3750"}}));
    // With price list 5 the sum is the stock at the list price, 30.5 x 7.5 = 228.75, in place of
    // the ledger's cost of 61.
    EXPECT_EQ(book().text("SELECT ACOSTSUM FROM P_REPORT_STOCK(NULL, 0, NULL, NULL, NULL, 1, -1, " + a + ", 0, 5, 0, 2, NULL) WHERE OBJECTID = " +
                          num(cases)),
              "228.7500");
}

// The list of the whole tree against plain SQL over the goods and stock tables: every base goods
// in report order (position, code, id), the sums of its stock rows in the storehouses chosen (one,
// a class with the classes below it, every storehouse of the shop; none of another shop's), its
// cost only to a user who may see cost, and its quantity spelt as the units procedure spells it.
TEST_F(StockReports, TheWholeTreesListIsTheStockOfTheChosenStorehousesGoodsByGoods) {
    Book& b = book();
    const std::int64_t top = b.newId(), below = b.newId(), elsewhere = b.newId();
    b.exec({"INSERT INTO SYSCLASSES (ID_, NAME_, CODE_, PARENTID, CLASSTYPE) VALUES (" + num(top) + ", '列表仓类', 'LC', NULL, 'STOREHOUSECLASS')",
            "INSERT INTO SYSCLASSES (ID_, NAME_, CODE_, PARENTID, CLASSTYPE) VALUES (" + num(below) + ", '列表仓子类', 'LC1', " + num(top) +
                ", 'STOREHOUSECLASS')"});
    // The third storehouse belongs to shop 3 but will sit in the same class as the first. It gets
    // its row by hand because the shop has to differ from the 2 used in the reports.
    const std::int64_t inTop = b.storehouse("列表仓甲"), inBelow = b.storehouse("列表仓乙"), other = b.newId();
    // Choosing the class must reach the storehouse in the class below as well, and must leave out
    // the shop 3 storehouse although it carries the same class. The last class has no storehouses
    // and stands for a choice that matches nothing.
    b.exec({"UPDATE STOREHOUSE SET STOREHOUSECLASS_ID = " + num(top) + " WHERE ID_ = " + num(inTop),
            "UPDATE STOREHOUSE SET STOREHOUSECLASS_ID = " + num(below) + " WHERE ID_ = " + num(inBelow),
            "INSERT INTO STOREHOUSE (ID_, NAME_, CODE_, SHOP_ID, STOREHOUSECLASS_ID) VALUES (" + num(other) +
                ", '列表他店仓', 'LT', 3, " + num(top) + ")",
            "INSERT INTO SYSCLASSES (ID_, NAME_, CODE_, PARENTID, CLASSTYPE) VALUES (" + num(elsewhere) +
                ", '列表空仓类', 'LK', NULL, 'STOREHOUSECLASS')"});
    // two stock rows of one goods in one storehouse, quantities at several scales, a goods without
    // stock placed before the others, a larger unit with a stock row of its own (which no list counts)
    const std::int64_t twice = b.goods("列表两行品"), scales = b.goods("列表小数品"), none = b.goods("列表无货品", 2, false, "件");
    // The unit's own stock row is planted further down to prove that it adds nothing to the base
    // goods: were its 3 boxes counted, the goods would gain 18.
    const std::int64_t box = b.unit(twice, "箱", 6);
    // The report sorts by position first, so -1 brings this goods forward although it was created
    // last; a list sorted by id or code alone would differ.
    b.exec({"UPDATE GOODS SET POSINDEX = -1 WHERE ID_ = " + num(none)});
    // Opening and auxiliary quantities get values different from each other and from QTY, so that
    // swapped columns show. This also means that the rows do not agree with any movements, unlike
    // the opening stock other tests plant.
    auto stock = [&](std::int64_t goods, std::int64_t store, const std::string& qty, const std::string& cost) {
        return "INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, INIQTY, INICOSTSUM, QTY, COSTPRICE, COSTSUM, INIHELPQTY, HELPQTY) VALUES (" +
               num(b.newId()) + ", " + num(store) + ", " + num(goods) + ", 1.5, 3, " + qty + ", 0, " + cost + ", 0.25, 0.5)";
    };
    // Under the top class the first goods has 7 - 2.5 + 0.125 = 4.625 at a cost of 14.07 - 5 + 0.3
    // = 9.37, or 2.0259 each; being under 6 it is spelt without boxes. The second has 12.3456 -
    // 0.75 = 11.5956 at 18.5, or 1.5954 each. The 100 in the other shop must stay out.
    b.exec({stock(twice, inTop, "7", "14.07"), stock(twice, inTop, "-2.5", "-5"), stock(twice, inBelow, "0.125", "0.3"),
            stock(twice, other, "100", "100"), stock(scales, inTop, "-0.75", "-1.5"), stock(scales, inBelow, "12.3456", "20"),
            stock(box, inTop, "3", "30")});
    // The planted rows have no movements behind them: they leave with the test, so that the suite's
    // other cases still find the stock ledgers and the movements agreeing.
    struct Unplant {
        Book& b;
        std::string stores;
        // A destructor runs however the test ends, including an early return or an exception. It
        // clears stock by storehouse, which suffices because the planted rows lie in the three
        // storehouses made here; the goods and classes themselves stay.
        ~Unplant() { b.exec({"DELETE FROM STOCK WHERE STOREHOUSE_ID IN (" + stores + ")"}); }
    } unplant{b, num(inTop) + ", " + num(inBelow) + ", " + num(other)};

    // The bracket is left open on purpose: each choice adds its own condition and closes it.
    const std::string stores = "(SELECT ID_ FROM STOREHOUSE WHERE SHOP_ID = 2 AND ID_ > 0";
    // Yields the top class and all classes below it as C. A recursive WITH has to stand before the
    // whole statement, so it is carried separately from the subquery that refers to C.
    const std::string underTop = "WITH RECURSIVE C AS (SELECT ID_ FROM SYSCLASSES WHERE ID_ = " + num(top) +
                                 " UNION ALL SELECT S.ID_ FROM SYSCLASSES S JOIN C ON S.PARENTID = C.ID_) ";
    struct Choice {
        const char* what;
        std::string store, storesSql, with = "";
    };
    // Choices that match no storehouse use a subquery without rows. The report is then expected to
    // list all base goods with zero stock, not to come back empty.
    const std::vector<Choice> choices = {
        {"one storehouse", num(inTop), stores + " AND ID_ = " + num(inTop) + ")"},
        {"a storehouse class and the class below it", num(top), stores + " AND STOREHOUSECLASS_ID IN (SELECT ID_ FROM C))", underTop},
        {"the class below", num(below), stores + " AND STOREHOUSECLASS_ID = " + num(below) + ")"},
        {"a class without storehouses", num(elsewhere), "(SELECT ID_ FROM STOREHOUSE WHERE 1 = 0)"},
        {"every storehouse of the shop", "NULL", stores + ")"},
        {"another shop's storehouse", num(other), "(SELECT ID_ FROM STOREHOUSE WHERE 1 = 0)"},
    };
    for (const auto& c : choices) {
        const std::string sum = "SELECT SUM(S.%) FROM STOCK S WHERE S.GOODSID = G.ID_ AND S.STOREHOUSE_ID IN " + c.storesSql;
        // Puts a column name in place of the % and turns the sum into the form the report returns:
        // 0 for goods without stock rows, and four decimals, since the results are compared as
        // text and 7 would not equal 7.0000.
        auto figure = [&](const std::string& column) {
            std::string s = sum;
            s.replace(s.find('%'), 1, column);
            return "CAST(COALESCE((" + s + "), 0) AS NUMERIC(18,4))";
        };
        // Only base goods are selected, which drops the rows of larger units. A quantity of 0
        // gives a NULL price and avoids a division by zero. The columns must keep the order of the
        // report's select list below, and the ORDER BY is part of what is tested.
        const std::string perGoods = c.with + "SELECT G.ID_, " + figure("INIQTY") + ", " + figure("QTY") + ", " + figure("INIHELPQTY") +
                                     ", " + figure("HELPQTY") + ", " + figure("COSTSUM") + ", CAST(IIF(" + figure("QTY") + " = 0, NULL, " +
                                     figure("COSTSUM") + " / " + figure("QTY") + ") AS NUMERIC(18,4)), (SELECT FIRST 1 QTYDESCRIPT " +
                                     "FROM P_BUILDUNITSRELATION_EX(0, G.ID_, " + figure("QTY") + ")) FROM GOODS G " +
                                     "WHERE COALESCE(G.BASEGOODSID, G.ID_) = G.ID_ ORDER BY G.POSINDEX, G.CODE_, G.ID_";
        const std::string report = "FROM P_REPORT_STOCK(NULL, 0, NULL, NULL, NULL, 1, -1, " + c.store + ", 1, 0, 0, 2, ";
        const auto want = b.rows(perGoods);
        EXPECT_EQ(b.rows("SELECT OBJECTID, INIQTY, ASTOCK_COUNT, INIHELPQTY, HELPQTY, ACOSTSUM, ACOSTPRICE, MULTIUNITQTY " + report + "NULL)"),
                  want)
            << c.what;
        // a clerk without the right to see cost: the same rows, the money hidden
        std::vector<std::vector<std::string>> masked = want;
        // Positions 5 and 6 are ACOSTSUM and ACOSTPRICE in the select list; they have to be moved
        // along if a column is added before them. Everything else, quantities, texts and order,
        // must be the same for the clerk.
        for (auto& row : masked) row[5] = row[6] = "<null>";
        EXPECT_EQ(b.rows("SELECT OBJECTID, INIQTY, ASTOCK_COUNT, INIHELPQTY, HELPQTY, ACOSTSUM, ACOSTPRICE, MULTIUNITQTY " + report + "10101)"),
                  masked)
            << c.what;
    }
    // the fixture's goods as they stand in one storehouse class: the sums and their texts
    EXPECT_EQ(b.rows("SELECT ASTOCK_COUNT, ACOSTSUM, ACOSTPRICE, MULTIUNITQTY FROM P_REPORT_STOCK(NULL, 0, NULL, NULL, NULL, 1, -1, " + num(top) +
                     ", 1, 0, 0, 2, NULL) WHERE OBJECTID IN (" + num(twice) + ", " + num(scales) + ", " + num(none) + ") ORDER BY OBJECTID"),
              (std::vector<std::vector<std::string>>{{"4.6250", "9.3700", "2.0259", "4.625个"},
                                                     {"11.5956", "18.5000", "1.5954", "11.5956个"},
                                                     {"0.0000", "0.0000", "<null>", "0件"}}));
}

// The recent purchase price is the money per base unit of the latest posted purchase line before
// the report's end: a reversed purchase, a draft and a purchase of a larger unit (per base unit)
// each in their place.
TEST_F(StockReports, TheRecentPurchasePriceIsTheLatestPostedPurchaseBeforeTheEnd) {
    const std::int64_t r = book().goods("报表近价品");
    const std::int64_t box = book().unit(r, "箱", 4);
    book().buy(r, k().a, 3, "2", "2026-03-01 09:00:00");
    // Bought at 4 and then reversed. Although it is later than the purchase at 2, it must not set
    // the price, so a report ending on 03-09 still gives 2.
    book().redWord(book().buy(r, k().a, 3, "4", "2026-03-05 09:00:00"));
    // The line names the box, so its price of 20 covers 4 base units and the expected recent price
    // is 5. A result of 20 would mean that the price was not brought down to the base unit.
    Bill boxes{.type = "Purchase", .partner = k().supplier, .store = k().a, .date = "2026-03-10 09:00:00",
               .lines = {{.goods = box, .qty = 2, .price = "20", .inout = 1}}};
    book().post(book().save(boxes));
    // Later than the other purchases but left unposted: if drafts counted, the price now would be
    // 9.
    Bill draft{.type = "Purchase", .partner = k().supplier, .store = k().a, .date = "2026-03-20 09:00:00",
               .lines = {{.goods = r, .qty = 1, .price = "9", .inout = 1}}};
    book().save(draft);
    const std::string id = num(r);
    // The end date is passed with its SQL quotes. The query reads one value from the history
    // report with no start date.
    const auto at = [&](const std::string& end) {
        return book().text("SELECT ARECENTPRICE FROM P_REPORT_STOCK_HISTORY(NULL, 0, NULL, NULL, NULL, 1, NULL, " + end +
                           ", -1, NULL, 0, 0, 0, 2, NULL) WHERE OBJECTID = " + id);
    };
    const std::vector<Case> cases = {
        {"now: the boxes, 20 a box of 4", "ARECENTPRICE FROM P_REPORT_STOCK(NULL, 0, NULL, NULL, NULL, 1, -1, NULL, 0, 0, 0, 2, NULL) "
                                          "WHERE OBJECTID = " + id, 5},
        {"at the end of 03-09: the reversed purchase skipped", "ARECENTPRICE FROM P_REPORT_STOCK_HISTORY(NULL, 0, NULL, NULL, NULL, "
                                                              "1, NULL, '2026-03-09', -1, NULL, 0, 0, 0, 2, NULL) WHERE OBJECTID = " + id, 2},
        {"at the end of 03-10: the boxes' day counts", "ARECENTPRICE FROM P_REPORT_STOCK_HISTORY(NULL, 0, NULL, NULL, NULL, 1, NULL, "
                                                      "'2026-03-10', -1, NULL, 0, 0, 0, 2, NULL) WHERE OBJECTID = " + id, 5},
    };
    for (const auto& c : cases) EXPECT_TRUE(Near(book().text("SELECT " + c.select), c.want)) << c.what << ": " << book().text("SELECT " + c.select);
    // before any purchase the goods' own recent price stands in
    EXPECT_EQ(at("'2026-02-28'"), book().text("SELECT RECENTPRICE FROM GOODS WHERE ID_ = " + id));
}

// The reports against the ledgers, over everything the account set holds (demo bills included).
// 商品出入库明细表 over a month of its own (May): a sale of 5 at 6 from goods bought at 4, and a sale
// return of 1 and its reversal; every figure of a red-word copy carries the copy's sign, so that a
// reversed bill and its copy net to nothing and the month's totals are those of what stands.
TEST_F(StockReports, TheInOutDetailGivesACopyTheReversedBillsFiguresNegated) {
    // A goods and a storehouse of their own keep the cost at 4 a unit throughout, apart from the
    // stock the other tests use.
    const std::int64_t goods = book().goods("红冲毛利品", 2), store = book().storehouse("红冲毛利仓");
    auto post = [&](Bill bill) {
        const auto id = book().save(bill);
        book().post(id);
        return id;
    };
    post({.type = "Purchase", .partner = k().supplier, .store = store, .date = "2026-05-01 09:00:00",
          .lines = {{.goods = goods, .qty = 10, .price = "4", .inout = 1}}});
    // 5 at 6 is 30 in money and 20 in cost, so a profit of 10; its copy must show -5, -30, -20 and
    // -10.
    const auto sale = post({.type = "Sale", .partner = k().customer, .store = store, .date = "2026-05-02 10:00:00",
                            .lines = {{.goods = goods, .qty = 5, .price = "6", .inout = -1}}});
    const auto kept = post({.type = "Sale", .partner = k().customer, .store = store, .date = "2026-05-03 10:00:00",
                            .lines = {{.goods = goods, .qty = 2, .price = "7", .inout = -1}}});
    // A return comes in with positive money and cost, 6 and 4, while its profit is the loss of
    // what the sale earned, -2. The copy of the return therefore has quantity -1 and a profit of
    // +2.
    const auto back = post({.type = "SaleReturn", .partner = k().customer, .store = store, .date = "2026-05-04 10:00:00",
                            .lines = {{.goods = goods, .qty = 1, .price = "6", .inout = 1}}});
    // The reversals run after all the bills are posted, so the later sale and the return are
    // already in the books when the first sale is taken back.
    const auto saleCopy = book().redWord(sale);
    const auto backCopy = book().redWord(back);

    const std::string detail = " FROM P_REPORT_GOODSINOUT_DETAIL('2026-05-01', '2026-05-31', NULL, NULL, " + num(goods) + ", NULL, 0, NULL, 2, 0)";
    // at(0) throws when the detail has no line for the bill, so a missing row ends the test with
    // an error and is not read as an empty result.
    auto row = [&](std::int64_t bill) {
        return book().rows("SELECT INQTY, OUTQTY, TOTALMONEY, COSTSUM, PROFIT" + detail + " WHERE BILLID = " + num(bill)).at(0);
    };
    const struct {
        std::int64_t bill;
        double in, out, money, cost, profit;
    } cases[] = {
        {sale, 0, 5, 30, 20, 10},        {saleCopy, 0, -5, -30, -20, -10},
        {kept, 0, 2, 14, 8, 6},          {back, 1, 0, 6, 4, -2},
        {backCopy, -1, 0, -6, -4, 2},
    };
    for (const auto& c : cases) {
        const auto r = row(c.bill);
        EXPECT_TRUE(Near(r[0], c.in) && Near(r[1], c.out) && Near(r[2], c.money) && Near(r[3], c.cost) && Near(r[4], c.profit))
            << c.bill << ": " << r[0] << " " << r[1] << " " << r[2] << " " << r[3] << " " << r[4];
    }
    // the month nets the reversed bills out: what is left is the sale that stands, as posting booked it
    const std::string sales = " WHERE BILLID IN (" + num(sale) + ", " + num(saleCopy) + ", " + num(kept) + ", " + num(back) + ", " +
                              num(backCopy) + ")";
    // Out less in is 5 - 5 + 2 - 1 + 1 = 2, money 14, cost 8 and profit 6, the same as the kept
    // sale alone. The cost is read from the bill's head, which works because that bill has one
    // line; with two, the join would add it twice.
    EXPECT_EQ(book().rows("SELECT SUM(OUTQTY - INQTY), SUM(TOTALMONEY), SUM(COSTSUM), SUM(PROFIT)" + detail + sales),
              book().rows("SELECT SUM(D.QTY), SUM(D.TOTALMONEY), SUM(B.COSTSUM), SUM(D.TOTALMONEY - B.COSTSUM) FROM BILL B "
                          "JOIN BILLDETAIL D ON D.BILL_ID = B.ID_ WHERE B.ID_ = " + num(kept)));
}

// Compares whole reports with the ledger tables, so it also covers what earlier tests left in the
// database. Any stock planted by hand has to be true opening stock or be removed again; otherwise
// balances rebuilt from movements, as in the in/out analysis and the stock detail, no longer end
// at STOCK.
TEST_F(StockReports, ReportsTieOutToTheStockLedgers) {
    // Ends inside an open WHERE, so the queries can add their own conditions with AND. The shop
    // must match the 2 passed to the reports.
    const std::string stock = "FROM STOCK S JOIN STOREHOUSE H ON H.ID_ = S.STOREHOUSE_ID WHERE H.SHOP_ID = 2 AND H.ID_ > 0";
    // the stock report (root, list mode) is STOCK, now and at dates up to today
    EXPECT_EQ(book().text("SELECT SUM(ASTOCK_COUNT) || '/' || SUM(ACOSTSUM) FROM P_REPORT_STOCK(NULL, 0, NULL, NULL, NULL, 1, -1, NULL, 0, 0, 0, 2, NULL)"),
              book().text("SELECT SUM(S.QTY) || '/' || SUM(S.COSTSUM) " + stock));
    // Goods by goods and not in total, so that two errors which cancel each other out still show.
    // The COALESCE covers goods that are listed without a stock row in the shop.
    EXPECT_EQ(book().text("SELECT COUNT(*) FROM P_REPORT_STOCK_HISTORY(NULL, 0, NULL, NULL, NULL, 1, NULL, CURRENT_DATE, -1, NULL, 0, 0, 0, 2, NULL) R "
                          "WHERE R.ASTOCK_COUNT <> (SELECT COALESCE(SUM(S.QTY), 0) " + stock + " AND S.GOODSID = R.OBJECTID) "
                          "OR R.ACOSTSUM <> (SELECT COALESCE(SUM(S.COSTSUM), 0) " + stock + " AND S.GOODSID = R.OBJECTID)"),
              "0");
    // tree mode: the class rows and the root's own goods add up to the list
    EXPECT_EQ(book().text("SELECT SUM(ASTOCK_COUNT) FROM P_REPORT_STOCK(NULL, 0, NULL, NULL, NULL, 0, -1, NULL, 0, 0, 0, 2, NULL)"),
              book().text("SELECT SUM(S.QTY) " + stock));
    // the distribution shares the stock report's rows and order, storehouse by storehouse
    for (const auto& store : book().rows("SELECT ID_ FROM STOREHOUSE WHERE SHOP_ID = 2 AND ID_ > 0")) {
        // The arguments the two procedures share: tree mode, the root and one storehouse. The
        // stock report then takes its multi-unit, price and available stock settings before the
        // shop and user, which follow at once in the distribution.
        const std::string args = "NULL, 0, NULL, NULL, NULL, 0, -1, " + store[0];
        // The rows are compared without an ORDER BY, so the order in which the procedures return
        // them is part of the check.
        EXPECT_EQ(book().rows("SELECT OBJECTID, ASTOCK_COUNT, ACOSTSUM FROM P_REPORT_STOCK_DISTTRIBUTE(" + args + ", 2, NULL)"),
                  book().rows("SELECT OBJECTID, ASTOCK_COUNT, ACOSTSUM FROM P_REPORT_STOCK(" + args + ", 0, 0, 0, 2, NULL)"))
            << store[0];
    }
    // in/out analysis over the whole year: PRE + IN - OUT = CUR = STOCK for every goods
    EXPECT_EQ(book().text("SELECT COUNT(*) FROM P_REPORT_GOODSIOANALYZE(NULL, 0, NULL, NULL, NULL, 1, '2026-01-02', CURRENT_DATE, -1, NULL, NULL, 2) R "
                          "WHERE R.PREQTY + R.TOTALINQTY - R.TOTALOUTQTY <> R.CURQTY "
                          "OR R.PREMONEY + R.TOTALINMONEY - R.TOTALOUTMONEY <> R.CURMONEY "
                          "OR R.CURQTY <> (SELECT COALESCE(SUM(S.QTY), 0) " + stock + " AND S.GOODSID = R.OBJECTID)"),
              "0");
    // stock detail from its balance before ends at STOCK, goods by goods and storehouse by storehouse
    EXPECT_EQ(book().text("SELECT COUNT(*) " + stock + " AND (S.QTY <> (SELECT P.QTY + COALESCE((SELECT SUM(D.AINCOUNT - D.AOUTCOUNT) "
                          "FROM P_REPORT_STOCK_DETAIL('2026-01-05', NULL, S.GOODSID, S.STOREHOUSE_ID, 2, NULL) D), 0) "
                          "FROM P_GETPREGOODSSTOCK(S.GOODSID, S.STOREHOUSE_ID, 2, '2026-01-05') P) "
                          "OR S.COSTSUM <> (SELECT P.COSTSUM + COALESCE((SELECT SUM(D.ACOSTSUM) "
                          "FROM P_REPORT_STOCK_DETAIL('2026-01-05', NULL, S.GOODSID, S.STOREHOUSE_ID, 2, NULL) D), 0) "
                          "FROM P_GETPREGOODSSTOCK(S.GOODSID, S.STOREHOUSE_ID, 2, '2026-01-05') P))"),
              "0");
    // the batch report is STOCK_BATCH
    EXPECT_EQ(book().text("SELECT COUNT(*) || '/' || SUM(QTY) || '/' || SUM(COSTSUM) FROM P_REPORT_STOCKBATCH(NULL, NULL, 1, 2, NULL)"),
              book().text("SELECT COUNT(*) || '/' || SUM(B.QTY) || '/' || SUM(B.COSTSUM) FROM STOCK_BATCH B "
                          "JOIN STOREHOUSE H ON H.ID_ = B.STOREHOUSE_ID WHERE H.SHOP_ID = 2"));
}

} // namespace
} // namespace zembra::db::posting
