// The report helpers of db/steps (docs/reports.md) over the fixture's March: which lines count,
// their signs, base units and cost, and where a class falls in a statistic's tree.
#include "report_fixture.hpp"

#include <memory>

namespace zembra::db::report {
namespace {

using posting::num;

class ReportHelpers : public ReportTest {
protected:
    // The sale-side lines of March of shop 2 (drafts with 1), summed per bill: signed base
    // quantity, money with tax, cost, and the reported status.
    static std::vector<std::vector<std::string>> perBill(const std::string& side, int drafts,
                                                         const std::string& more = "") {
        return book().rows("SELECT BILLID, MAX(BILLSTATUS), MIN(SIGN), CAST(SUM(QTY) AS NUMERIC(18,2)), "
                           "CAST(SUM(TOTALMONEY) AS NUMERIC(18,2)), CAST(SUM(COSTSUM) AS NUMERIC(18,2)) "
                           "FROM P_REPORT_TRADELINES(2, '2026-03-01', '2026-03-31', " + side + ", " +
                           std::to_string(drafts) + ", NULL, NULL, NULL, NULL) " + more + " GROUP BY BILLID ORDER BY BILLID");
    }
};

TEST_F(ReportHelpers, TradeLinesCountPostedBillsOfTheShopAndPeriodWithTheirSigns) {
    using Row = std::vector<std::string>;
    const auto id = [](std::int64_t v) { return num(v); };
    // bill, reported status, sign, base quantity, money, cost (X costs 1.00, Y 2.00, Z 5.00)
    const std::vector<Row> expected = {
        {id(fix_.sale), "1", "1", "34.00", "89.40", "34.00"},          // 10 bottles and a box of 24
        {id(fix_.saleGiveUp), "1", "1", "6.00", "20.00", "12.00"},     // the gift line costs too
        {id(fix_.saleReturn), "1", "1", "2.00", "6.00", "2.00"},
        {id(fix_.retail), "1", "1", "3.00", "9.00", "3.00"},
        {id(fix_.retailReturn), "1", "1", "1.00", "3.00", "1.00"},
        {id(fix_.saleAndReturn), "1", "1", "5.00", "19.00", "9.00"},
        {id(fix_.reversed), "2", "1", "2.00", "16.00", "10.00"},
        {id(fix_.reversal), "2", "-1", "-2.00", "-16.00", "-10.00"},   // the copy cancels its original
        {id(fix_.lastEvening), "1", "1", "1.00", "8.00", "5.00"},      // 23:30 of the end day counts
    };
    EXPECT_EQ(perBill("1", 0), expected);

    // Drafts only, at the storehouse's average cost; the held retail bill never comes.
    EXPECT_EQ(perBill("1", 1), (std::vector<Row>{{id(fix_.draftSale), "0", "1", "7.00", "21.00", "7.00"},
                                                 {id(fix_.draftReturn), "0", "1", "2.00", "6.00", "2.00"}}));

    // The purchase side: the return goes back (ISRETURN 1), its cost is what left the stock.
    EXPECT_EQ(book().rows("SELECT BILLID, ISRETURN, CAST(SUM(QTY) AS NUMERIC(18,2)), CAST(SUM(SUMDISCOUNTED) AS "
                          "NUMERIC(18,2)), CAST(SUM(TAX) AS NUMERIC(18,2)), CAST(SUM(COSTSUM) AS NUMERIC(18,2)) "
                          "FROM P_REPORT_TRADELINES(2, '2026-03-01', '2026-03-31', 0, 0, NULL, NULL, NULL, NULL) "
                          "GROUP BY BILLID, ISRETURN ORDER BY BILLID"),
              (std::vector<Row>{{id(fix_.purchase), "0", "208.00", "290.00", "8.00", "298.00"},
                                {id(fix_.purchaseReturn), "1", "10.00", "25.00", "0.00", "20.00"},
                                {id(fix_.purchase2), "0", "4.00", "20.00", "0.00", "20.00"}}));
}

TEST_F(ReportHelpers, TradeLinesDirectionsAndConditions) {
    // The sale-and-return bill: the line coming back is a return, the one going out is not; the
    // copy of the reversed sale keeps its original's direction.
    EXPECT_EQ(book().rows("SELECT GOODS_ID, DIR, ISRETURN FROM P_REPORT_TRADELINES(NULL, NULL, NULL, 1, 0, NULL, NULL, "
                          "NULL, NULL) WHERE BILLID IN (" + num(fix_.saleAndReturn) + ", " + num(fix_.reversal) +
                          ") ORDER BY BILLID, DIR"),
              (std::vector<std::vector<std::string>>{{num(fix_.y), "-1", "0"}, {num(fix_.x), "1", "1"},
                                                     {num(fix_.z), "-1", "0"}}));
    struct Case {
        const char* what;
        std::string args;  // shop, start, end, side, drafts, partner, employee, goods, storehouse
        std::string count;
    };
    const std::vector<Case> cases = {
        {"the end day whole, not the next", "2, '2026-03-31', '2026-03-31', 1, 0, NULL, NULL, NULL, NULL", "1"},
        {"the first moment of the next month", "2, '2026-04-01', '2026-04-01', 1, 0, NULL, NULL, NULL, NULL", "1"},
        {"another shop's bill in its own shop only", "99, NULL, NULL, 1, 0, NULL, NULL, NULL, NULL", "1"},
        {"a partner", "2, '2026-03-01', '2026-03-31', 1, 0, " + num(Fixture::kCustomer) + ", NULL, NULL, NULL", "5"},
        {"an operator", "2, '2026-03-01', '2026-03-31', 1, 0, NULL, " + num(Fixture::kChen) + ", NULL, NULL", "2"},
        {"a base goods takes its box too", "2, '2026-03-01', '2026-03-31', 1, 0, NULL, NULL, " + num(fix_.x) + ", NULL", "6"},
        {"a unit goods alone", "2, '2026-03-01', '2026-03-31', 1, 0, NULL, NULL, " + num(fix_.xBox) + ", NULL", "1"},
        {"a storehouse", "2, '2026-03-01', '2026-03-31', 0, 0, NULL, NULL, NULL, " + num(Fixture::kShopStore), "1"},
        {"ids of 0 and below set no limit", "2, '2026-03-01', '2026-03-31', 1, 0, 0, -1, 0, -1", "12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(book().text("SELECT COUNT(*) FROM P_REPORT_TRADELINES(" + c.args + ")"), c.count) << c.what;
}

TEST_F(ReportHelpers, ClassTreeAndBranches) {
    // Under C: C itself in branch 0, C1 and C2 each their own branch.
    EXPECT_EQ(book().rows("SELECT CLASSID, BRANCHID FROM P_REPORT_CLASSTREE(1, " + num(fix_.classC) + ") ORDER BY CLASSID"),
              (std::vector<std::vector<std::string>>{{num(fix_.classC), "0"},
                                                     {num(fix_.classC1), num(fix_.classC1)},
                                                     {num(fix_.classC2), num(fix_.classC2)}}));
    // At the root the walk starts at the root class "商品分类" (1), as the stock reports' does: C is a
    // branch of its own, the root class is the root's.
    EXPECT_EQ(book().rows("SELECT CLASSID, BRANCHID FROM P_REPORT_CLASSTREE(1, -1) WHERE CLASSID IN (1, " + num(fix_.classC) +
                          ", " + num(fix_.classC1) + ") ORDER BY CLASSID"),
              (std::vector<std::vector<std::string>>{{"1", "0"},
                                                     {num(fix_.classC), num(fix_.classC)},
                                                     {num(fix_.classC1), num(fix_.classC)}}));
    struct Case {
        int kind;
        std::string cls, tree, branch;
    };
    const std::vector<Case> cases = {
        {1, num(fix_.classC1), num(fix_.classC), num(fix_.classC1)},  // a class directly under the node
        {1, num(fix_.classC), num(fix_.classC), "0"},                 // the node itself
        {1, num(fix_.classC1), "-1", num(fix_.classC)},               // at the root: the class under the root class
        {1, "1", "-1", "0"},                                          // the root class itself is the root's
        {1, num(fix_.classC2), num(fix_.classC1), "<null>"},          // outside the node
        {1, "NULL", "-1", "0"},                                       // no class: an object of the root
        {1, "NULL", num(fix_.classC), "<null>"},
        {0, "10403", "2", "10401"},                                   // partner classes
        {0, "10403", "10402", "<null>"},
        {3, num(Fixture::kSalesDept), "1", num(Fixture::kSalesDept)},  // departments
        {3, num(Fixture::kSalesDept), "-1", num(Fixture::kSalesDept)},
        {3, "1", "-1", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(book().text("SELECT F_REPORT_BRANCH(" + std::to_string(c.kind) + ", " + c.cls + ", " + c.tree +
                              ") FROM RDB$DATABASE"),
                  c.branch)
            << c.kind << " " << c.cls << " under " << c.tree;
    EXPECT_EQ(book().text("SELECT F_REPORT_OBJECTCLASS(1, " + num(fix_.xBox) + ") FROM RDB$DATABASE"), num(fix_.classC1));
    EXPECT_EQ(book().text("SELECT F_REPORT_OBJECTCLASS(3, " + num(Fixture::kChen) + ") FROM RDB$DATABASE"),
              num(Fixture::kShopDept));
}

} // namespace
} // namespace zembra::db::report
