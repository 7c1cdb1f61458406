// The functions and checks several services share: the day of a date-time, the days between two
// dates and the validation of sales commission plans, read straight from the database.
#include "posting_book.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zembra::db::posting {
namespace {

using SharedFunctions = PostingTest;

// The database evaluates each expression itself: RDB$DATABASE holds a single row, so the SELECT
// yields exactly one value to compare as text.
TEST_F(SharedFunctions, ExtractDateAndDaysBetween) {
    struct Case {
        const char* expression;
        const char* expected;
    };
    // Days are counted by calendar date, not by elapsed hours: 23:59 to 00:01 is two minutes but
    // gives 1, while 00:01 to 23:59 on one day gives 0. The result is second date minus first, so
    // 10 March to 2 March gives -8, and a null on either side gives null.
    const std::vector<Case> cases = {
        {"EXTRACTDATE(TIMESTAMP '2026-03-05 17:45:12')", "2026-03-05 00:00:00"},
        {"EXTRACTDATE(TIMESTAMP '2026-03-05 00:00:00')", "2026-03-05 00:00:00"},
        {"EXTRACTDATE(NULL)", "<null>"},
        {"DAYSBETWEEN(TIMESTAMP '2026-03-05 23:59:00', TIMESTAMP '2026-03-06 00:01:00')", "1"},
        {"DAYSBETWEEN(TIMESTAMP '2026-03-05 00:01:00', TIMESTAMP '2026-03-05 23:59:00')", "0"},
        {"DAYSBETWEEN(TIMESTAMP '2026-02-27 08:00:00', TIMESTAMP '2026-03-02 08:00:00')", "3"},
        {"DAYSBETWEEN(TIMESTAMP '2026-03-10 08:00:00', TIMESTAMP '2026-03-02 08:00:00')", "-8"},
        {"DAYSBETWEEN(NULL, TIMESTAMP '2026-03-02 08:00:00')", "<null>"},
        {"DAYSBETWEEN(TIMESTAMP '2026-03-02 08:00:00', NULL)", "<null>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        auto value = book().text(std::string("SELECT ") + c.expression + " FROM RDB$DATABASE");
        // A date-time as "2026-03-05 00:00:00" takes 19 characters, so the cut drops any fraction
        // of a second after it. Shorter answers such as "-8" or "<null>" pass through whole.
        EXPECT_EQ(value.substr(0, 19), c.expected);
    }
}

// A plan, its ranges and what uses it, then the validation's answer for it.
class PushMoneyPlans : public PostingTest {
protected:
    // Both bounds are pasted into the INSERT as bare SQL, so they must be number literals or the
    // word NULL.
    struct Range {
        const char* low;
        const char* high;   // "NULL": open
    };
    // Returns the new plan's id. The id is drawn before any SQL is built because the detail rows
    // have to name it as PLANID.
    std::int64_t plan(int type, const char* begin, const char* end, const std::vector<Range>& ranges) {
        auto id = book().newId();
        std::vector<std::string> sql = {"INSERT INTO PUSHMONEYPLAN (ID_, NAME_, MAKERID, BEGINDATE, ENDDATE, \"TYPE\", SHOPID) "
                                        "VALUES (" + num(id) + ", '方案', 0, '" + begin + "', '" + end + "', " +
                                        std::to_string(type) + ", 2)"};
        // The type picks the pair of columns that holds the bounds: 0 uses quantities, 3 uses
        // BACKMONEY, and 1 and 2 share MONEY. The other pairs are left out of the INSERT.
        const std::string low = type == 0 ? "QTY1" : type == 3 ? "BACKMONEY1" : "MONEY1";
        const std::string high = type == 0 ? "QTY2" : type == 3 ? "BACKMONEY2" : "MONEY2";
        // Rows are written in the caller's order, which the out-of-order case depends on.
        for (const auto& r : ranges)
            sql.push_back("INSERT INTO PUSHMONEYPLANDETAIL (ID_, PLANID, " + low + ", " + high + ", PUSHRATE) VALUES (" +
                          num(book().newId()) + ", " + num(id) + ", " + r.low + ", " + r.high + ", 0.01)");
        book().exec(sql);
        return id;
    }
    // Adds a link and leaves earlier ones in place, so calling it twice for the same goods puts
    // them on two plans.
    void attachGoods(std::int64_t goods, std::int64_t plan) {
        book().exec({"INSERT INTO GOODSPUSHMONEYPLAN (ID_, GOODSID, PLANID) VALUES (" + num(book().newId()) + ", " +
                     num(goods) + ", " + num(plan) + ")"});
    }
    std::int64_t employee(const std::string& name) {
        auto id = book().newId();
        book().exec({"INSERT INTO EMPLOYEES (ID_, NAME_) VALUES (" + num(id) + ", " + sqlText(name) + ")"});
        return id;
    }
    void attachEmployee(std::int64_t employee, std::int64_t plan) {
        book().exec({"INSERT INTO EMPLOYEEPUSHMONEYPLAN (ID_, EMPLOYEEID, PLANID) VALUES (" + num(book().newId()) +
                     ", " + num(employee) + ", " + num(plan) + ")"});
    }
    // An id of 0 stands for "not given" and reaches the procedure as NULL.
    static std::string arg(std::int64_t id) { return id > 0 ? num(id) : "NULL"; }
    // Gives the answer as {FLAG, OBJECTNAME}. A row count other than one fails the test without
    // stopping it, and with no row the result is an empty vector, on which a caller's at(0) throws
    // instead of reading past the end.
    std::vector<std::string> validate(std::int64_t plan, std::int64_t goods = 0, std::int64_t employee = 0) {
        auto rows = book().rows("SELECT FLAG, OBJECTNAME FROM P_VALIDATEPUSHMONEYPLAN(" + arg(plan) + ", " + arg(goods) +
                                ", " + arg(employee) + ")");
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? std::vector<std::string>{} : rows.front();
    }
};

TEST_F(PushMoneyPlans, RangesFollowEachOtherWithoutGapOrOverlap) {
    struct Case {
        const char* name;
        int type;
        std::vector<Range> ranges;
        const char* flag;
    };
    // Once ordered by low bound, each range has to start where the one before ends: 100-200
    // entered ahead of 0-100 still passes, while 0-10 followed by 20-30 leaves 10 to 20 uncovered
    // and gives flag 1.
    const std::vector<Case> cases = {
        {"no ranges", 0, {}, "0"},
        {"adjoining, last open", 0, {{"0", "10"}, {"10", "50"}, {"50", "NULL"}}, "0"},
        {"adjoining, entered out of order", 1, {{"100", "200"}, {"0", "100"}}, "0"},
        {"gap", 0, {{"0", "10"}, {"20", "30"}}, "1"},
        {"overlap", 2, {{"0", "100"}, {"50", "150"}}, "1"},
        {"empty range", 0, {{"0", "10"}, {"10", "10"}}, "1"},
        {"reversed range", 3, {{"10", "0"}}, "1"},
        {"open range before another", 0, {{"0", "NULL"}, {"0", "NULL"}}, "1"},
        // the bounds a plan's type does not count play no part
        {"receipts plan reads the receipt bounds", 3, {{"0", "500"}, {"500", "NULL"}}, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is attached to these plans, so the flag depends on the ranges alone. Plans from
        // earlier cases stay in the book with the same dates.
        auto id = plan(c.type, "2026-01-01", "2026-12-31", c.ranges);
        EXPECT_EQ(validate(id).at(0), c.flag);
    }
}

// The blocks build on one another: plans and links made early are used again later, so their order
// and the deletes between them matter. Every plan starts with one open range from 0, which keeps
// flag 1 out of the way until the end.
TEST_F(PushMoneyPlans, TypeAndDatesOfTheGoodsAndEmployeesThatUseAPlan) {
    Book& b = book();
    auto goods = b.goods("提成商品");
    auto other = b.goods("提成商品二");
    auto clerk = employee("提成职员");

    // goods on an employee plan, and an employee on a goods plan
    auto byEmployee = plan(2, "2026-01-01", "2026-06-30", {{"0", "NULL"}});
    attachGoods(goods, byEmployee);
    EXPECT_EQ(validate(byEmployee), (std::vector<std::string>{"2", "提成商品"}));
    EXPECT_EQ(validate(0, goods), (std::vector<std::string>{"2", "提成商品"}));
    // Without this delete the goods would still be on the employee plan when they get their two
    // goods plans below.
    b.exec({"DELETE FROM GOODSPUSHMONEYPLAN WHERE GOODSID = " + num(goods)});

    auto byGoods = plan(0, "2026-01-01", "2026-06-30", {{"0", "NULL"}});
    attachEmployee(clerk, byGoods);
    EXPECT_EQ(validate(byGoods), (std::vector<std::string>{"4", "提成职员"}));
    EXPECT_EQ(validate(0, 0, clerk), (std::vector<std::string>{"4", "提成职员"}));
    // byGoods is used again below and has to pass there, so the clerk's link, which gives flag 4,
    // must go first.
    b.exec({"DELETE FROM EMPLOYEEPUSHMONEYPLAN WHERE EMPLOYEEID = " + num(clerk)});

    // goods with two plans: dates that touch overlap, following days do not
    auto july = plan(1, "2026-07-01", "2026-12-31", {{"0", "NULL"}});
    attachGoods(goods, byGoods);
    attachGoods(goods, july);
    // These goods share byGoods but have no second plan, so they still pass once the first goods'
    // dates collide.
    attachGoods(other, byGoods);
    EXPECT_EQ(validate(byGoods), (std::vector<std::string>{"0", "<null>"}));
    EXPECT_EQ(validate(0, goods), (std::vector<std::string>{"0", "<null>"}));
    // byGoods ends on 2026-06-30, so both plans now cover that one day. The check on byGoods turns
    // to 3 although its own row has not changed.
    b.exec({"UPDATE PUSHMONEYPLAN SET BEGINDATE = '2026-06-30' WHERE ID_ = " + num(july)});
    EXPECT_EQ(validate(byGoods), (std::vector<std::string>{"3", "提成商品"}));
    EXPECT_EQ(validate(0, goods), (std::vector<std::string>{"3", "提成商品"}));
    EXPECT_EQ(validate(0, other), (std::vector<std::string>{"0", "<null>"}));

    // employees the same way
    auto byClerk = plan(3, "2026-01-01", "2026-03-31", {{"0", "NULL"}});
    auto spring = plan(2, "2026-04-01", "2026-05-31", {{"0", "NULL"}});
    attachEmployee(clerk, byClerk);
    attachEmployee(clerk, spring);
    EXPECT_EQ(validate(0, 0, clerk), (std::vector<std::string>{"0", "<null>"}));
    // 15 April falls inside spring's 1 April to 31 May, so the clerk's two plans now overlap.
    b.exec({"UPDATE PUSHMONEYPLAN SET ENDDATE = '2026-04-15' WHERE ID_ = " + num(byClerk)});
    EXPECT_EQ(validate(spring), (std::vector<std::string>{"5", "提成职员"}));
    EXPECT_EQ(validate(0, 0, clerk), (std::vector<std::string>{"5", "提成职员"}));

    // the plan's ranges come first, and no ids at all give one row that passes
    b.exec({"INSERT INTO PUSHMONEYPLANDETAIL (ID_, PLANID, MONEY1, MONEY2) VALUES (" + num(b.newId()) + ", " +
            num(spring) + ", 5, 1)"});
    // The clerk's overlap is still there and gave 5 above, yet the reversed range 5 to 1 is what
    // gets reported.
    EXPECT_EQ(validate(spring).at(0), "1");
    EXPECT_EQ(validate(0), (std::vector<std::string>{"0", "<null>"}));
}

} // namespace
} // namespace zembra::db::posting
