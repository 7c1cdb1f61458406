// The trade report procedures over the fixture's March (report_fixture.hpp), against sums worked
// out by hand: flags on and off, each id, both tree modes, the end day, drafts only in the draft
// reports, a reversal cancelling out; every object row of a statistic against its drill-down
// detail summed; the sale statistics' grand totals against each other and against the vouchers.
#include "report_fixture.hpp"

#include <cmath>
#include <map>
#include <memory>
#include <sstream>

namespace zembra::db::report {
namespace {

using posting::num;
using Rows = std::vector<std::vector<std::string>>;
using Args = std::map<std::string, std::string>;   // input name (upper case) -> SQL literal

// The inputs that the cases start from. Values are SQL literals, hence the inner quotes around the
// dates and none around the shop. ENDDATE names a whole day: the sale at 23:30 on the 31st is in,
// the one at midnight of 1 April is out.
const Args kMarch = {{"STARTDATE", "'2026-03-01'"}, {"ENDDATE", "'2026-03-31'"}, {"ASHOPID", "2"}};

// base arrives by value, so kMarch and other shared maps stay as they are. Where both name an
// input, more wins: adding ENDDATE '2026-04-01' to the March set replaces the 31st.
Args with(Args base, const Args& more) {
    for (const auto& [k, v] : more) base[k] = v;
    return base;
}

// Turns named inputs into a query and its rows into comparable text: select puts the procedure
// call built by call after FROM and passes each cell through round2. The account set is built once
// for the suite and shared, so a test here must only read; a bill saved or posted by one test
// would change the sums of the next.
class ReportProcedures : public ReportTest {
protected:
    // "PROC(arg, ...)" with every input in its declared place, null unless given.
    static std::string call(const std::string& proc, const Args& args) {
        std::string sql = proc + "(";
        // Procedure arguments are positional, so the declared names are read from Firebird's
        // system table, where type 0 marks an input, and sorted by their number. TRIM takes off
        // the blank padding, which would keep a name from matching its key in args. proc has to be
        // in upper case, as the name is stored there.
        const Rows inputs = book().rows("SELECT TRIM(RDB$PARAMETER_NAME) FROM RDB$PROCEDURE_PARAMETERS WHERE "
                                        "RDB$PROCEDURE_NAME = '" + proc + "' AND RDB$PARAMETER_TYPE = 0 ORDER BY RDB$PARAMETER_NUMBER");
        // Counts the names in args that the procedure really declares. A misspelt one, say
        // STOREHOUSEID for STOREHOUSE_ID, would otherwise just leave that input NULL, and the case
        // would test the unfiltered report.
        std::size_t used = 0;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            auto it = args.find(inputs[i][0]);
            used += it != args.end();
            sql += (i ? ", " : "") + (it == args.end() ? std::string("NULL") : it->second);
        }
        // A mismatch marks the test as failed but does not stop it; the text is still returned and
        // the query still runs.
        EXPECT_EQ(used, args.size()) << proc << " lacks an input that the case names";
        return sql + ")";
    }
    // Columns of the rows that meet `where`, each rounded to two decimals when it is a number.
    static Rows select(const std::string& proc, const Args& args, const std::string& cols, const std::string& where = "1 = 1") {
        // No ORDER BY is added, so the rows stay in the order the procedure gives them and the
        // comparisons pin that order too. Aggregates in cols work on the rows that pass where and
        // yield a single row, even when none pass.
        Rows rows = book().rows("SELECT " + cols + " FROM " + call(proc, args) + " WHERE " + where);
        for (auto& r : rows)
            for (auto& c : r) c = round2(c);
        return rows;
    }
    // Evens out the scales of different columns, so that 33.0000 and 33.00 compare alike. Text
    // that is not wholly a number comes back unchanged, the "<null>" marker included, and so do
    // numbers without a decimal point, such as ids and statuses.
    static std::string round2(const std::string& text) {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != 0 || text.find('.') == std::string::npos) return text;
        std::ostringstream o;
        o.setf(std::ios::fixed);
        o.precision(2);
        // Anything below half a cent becomes a plain zero, since a tiny negative such as -0.001
        // would otherwise print as -0.00 and differ from 0.00.
        o << (std::fabs(v) < 0.005 ? 0.0 : v);
        return o.str();
    }
};

// One table of cases: a procedure with its inputs, the columns of the rows that meet a condition,
// and what they must be.
TEST_F(ReportProcedures, CasesAgainstHandWorkedSums) {
    // The ids as text serve twice: as SQL literals in inputs and conditions, and as the cells
    // expected under OBJECTID.
    const std::string x = num(fix_.x), y = num(fix_.y), z = num(fix_.z), c = num(fix_.classC), c1 = num(fix_.classC1),
                      c2 = num(fix_.classC2);
    // LINEMODE 1 lists the goods of the whole subtree of C, whichever class holds them: Z sits in
    // C itself, X in C1 and Y in C2. The box gets no row of its own; the one sold counts as 24
    // under X.
    const Args goodsList = with(kMarch, {{"TREE_ID", c}, {"LINEMODE", "1"}});
    // The sale statistics net returns against sales, while the return statistics keep the two
    // apart. X shows 33 in the first, but 37 sold and 4 returned in the second, which makes return
    // rates of 4 / 37 = 10.81 % by quantity and 12.00 / 98.40 = 12.20 % by money.
    struct Case {
        // Printed with the procedure's name on a mismatch, since many cases share one procedure.
        const char* what;
        std::string proc;
        // Inputs left out reach the procedure as NULL. For the INCLUDE flags of the sale statistic
        // that counts the kind in, and 0 drops it: X falls from 33 to 30 without retail, and to 3
        // - 2 - 1 - 1 = -1 without sales. Moving STARTDATE to 11 March turns the earlier bills
        // into opening stock, so X starts at 148 - 34 = 114.
        Args args;
        // Both go into the SQL as written, so a cell may be an expression: TAXPRICE * 1000 shows
        // the third decimal of 2.475, which round2 would lose. where filters what the procedure
        // has already worked out, so shares still refer to all its rows: X's SALE_PERCENT is 81 of
        // the 125 for X, Y and Z, or 64.80, although only its own row is picked.
        std::string cols, where;
        // Must match cell by cell and in row order. "<null>" is an SQL NULL and differs from the
        // empty ISTYPE of an object row; class rows carry "类". A net of zero still makes a row: up
        // to 30 March Z has only the reversed sale and its copy and shows 0.00, while a goods with
        // no line at all has no row.
        Rows want;
    };
    // The money columns of X in the first case build on each other. The sale gives 30 + 60 and
    // retail 9, and the three returns take off 6, 3 and 3, so SUM_SALE is 87. The box's 10 %
    // discount of 6 leaves 81, and its tax of 5.40 makes 86.40 with tax. PROFIT is taken before
    // tax: 81 less the cost of 33 is 48. The averages divide by the net quantity, as in 87 / 33 =
    // 2.64.
    const std::vector<Case> cases = {
        // sale statistics by goods (X: 33 sold, 10 + 24 + 3 out, 2 + 1 + 1 back; Z: the reversed
        // sale cancels, the evening of the 31st counts)
        {"sale by goods", "P_REPORT_SALE_GOODS", goodsList,
         "OBJECTID, ISTYPE, SALE_COUNT, SEND_COUNT, SUM_SALE, SUM_WITHDISCOUNT, SUM_DISCOUNT, SUM_TAX, SUM_WITHTAX, SUM_COST, PROFIT", "1 = 1",
         {{z, "", "1.00", "0.00", "8.00", "8.00", "0.00", "0.00", "8.00", "5.00", "3.00"},
          {x, "", "33.00", "0.00", "87.00", "81.00", "6.00", "5.40", "86.40", "33.00", "48.00"},
          {y, "", "10.00", "1.00", "36.00", "36.00", "0.00", "0.00", "36.00", "20.00", "16.00"}}},
        {"averages and shares", "P_REPORT_SALE_GOODS", goodsList,
         "SALE_PRICE, PRICE_DISCOUNT, PRICE_WITHTAX, COSTPRICE, PROFIT_RATE, SALE_PERCENT, PROFIT_PERCENT", "OBJECTID = " + x,
         {{"2.64", "2.45", "2.62", "1.00", "59.26", "64.80", "71.64"}}},
        {"without retail", "P_REPORT_SALE_GOODS", with(goodsList, {{"INCLUDERETAILBILL", "0"}}), "SALE_COUNT, SUM_WITHTAX",
         "OBJECTID = " + x, {{"30.00", "77.40"}}},
        {"without retail returns", "P_REPORT_SALE_GOODS", with(goodsList, {{"INCLUDERETAILRETURNBILL", "0"}}), "SALE_COUNT",
         "OBJECTID = " + x, {{"34.00"}}},
        {"without sale returns (the sale-and-return line back too)", "P_REPORT_SALE_GOODS",
         with(goodsList, {{"INCLUDESALERETURNBILL", "0"}}), "SALE_COUNT", "OBJECTID = " + x, {{"36.00"}}},
        {"without sales: Y had none left", "P_REPORT_SALE_GOODS", with(goodsList, {{"INCLUDESALEBILL", "0"}}), "OBJECTID, SALE_COUNT",
         "1 = 1", {{x, "-1.00"}}},
        {"a partner", "P_REPORT_SALE_GOODS", with(goodsList, {{"PARTNER_ID", num(Fixture::kCustomer2)}}), "OBJECTID, SALE_COUNT",
         "1 = 1", {{z, "1.00"}, {y, "6.00"}}},
        {"an employee", "P_REPORT_SALE_GOODS", with(goodsList, {{"EMPLOYEE_ID", num(Fixture::kChen)}}), "OBJECTID, SALE_COUNT",
         "1 = 1", {{x, "2.00"}}},
        {"another storehouse", "P_REPORT_SALE_GOODS", with(goodsList, {{"STOREHOUSE_ID", num(Fixture::kShopStore)}}), "OBJECTID",
         "1 = 1", {}},
        {"the day before the end day", "P_REPORT_SALE_GOODS", with(goodsList, {{"ENDDATE", "'2026-03-30'"}}), "SALE_COUNT",
         "OBJECTID = " + z, {{"0.00"}}},
        {"the next day", "P_REPORT_SALE_GOODS", with(goodsList, {{"ENDDATE", "'2026-04-01'"}}), "SALE_COUNT", "OBJECTID = " + z,
         {{"4.00"}}},
        {"another shop", "P_REPORT_SALE_GOODS", with(goodsList, {{"ASHOPID", "99"}}), "OBJECTID, SALE_COUNT", "1 = 1",
         {{x, "50.00"}}},
        {"tree mode: sub-classes, then the class's own goods", "P_REPORT_SALE_GOODS", with(kMarch, {{"TREE_ID", c}, {"LINEMODE", "0"}}),
         "ISTYPE, OBJECTID, SALE_COUNT, SUM_COST", "1 = 1",
         {{"类", c1, "33.00", "33.00"}, {"类", c2, "10.00", "20.00"}, {"", z, "1.00", "5.00"}}},
        {"tree mode at the root", "P_REPORT_SALE_GOODS", with(kMarch, {{"TREE_ID", "-1"}, {"LINEMODE", "0"}}),
         "ISTYPE, OBJECTID, SALE_COUNT, SUM_WITHTAX", "1 = 1", {{"类", c, "44.00", "130.40"}}},
        {"list mode at a sub-class", "P_REPORT_SALE_GOODS", with(kMarch, {{"TREE_ID", c2}, {"LINEMODE", "1"}}), "OBJECTID",
         "1 = 1", {{y}}},
        {"the name search", "P_REPORT_SALE_GOODS", with(goodsList, {{"QUERYSTR", "'测试水'"}}), "OBJECTID", "1 = 1", {{x}}},
        {"the precise search", "P_REPORT_SALE_GOODS",
         with(goodsList, {{"ASEARCH", "1"}, {"QUERYGOODSCODE", "'9902'"}, {"QUERYGOODSNAME", "'测试'"}}), "OBJECTID", "1 = 1", {{y}}},
        {"multi-unit texts", "P_REPORT_SALE_GOODS", with(goodsList, {{"AMULTIUNITDESCRIPT", "1"}}), "MULTIUNITDESCRIPT, MULTIUNITQTY",
         "OBJECTID = " + x, {{"1箱=24瓶", "1箱9瓶"}}},
        // the other sale statistics
        {"sale by customer (retail has no partner)", "P_REPORT_SALE_CUSTOMER", with(kMarch, {{"LINEMODE", "1"}}),
         "OBJECTID, SALE_COUNT, SUM_WITHTAX", "1 = 1",
         {{num(Fixture::kCustomer), "32.00", "83.40"}, {num(Fixture::kCustomer2), "7.00", "28.00"},
          {num(Fixture::kGroupBuyer), "3.00", "13.00"}}},
        {"sale by employee, departments", "P_REPORT_SALE_EMPLOYEE", with(kMarch, {{"TREE_ID", "1"}}), "ISTYPE, OBJECTID, SALE_COUNT, SUM_WITHTAX",
         "1 = 1", {{"类", num(Fixture::kSalesDept), "42.00", "124.40"}, {"类", num(Fixture::kShopDept), "2.00", "6.00"}}},
        {"sale by employee, a goods", "P_REPORT_SALE_EMPLOYEE", with(kMarch, {{"LINEMODE", "1"}, {"GOODS_ID", z}}), "OBJECTID, SALE_COUNT",
         "1 = 1", {{num(Fixture::kZhang), "1.00"}, {num(Fixture::kLi), "0.00"}}},
        {"sale by storehouse", "P_REPORT_SALE_STOREHOUSE", with(kMarch, {{"LINEMODE", "1"}}), "OBJECTID, SALE_COUNT, SUM_COST", "1 = 1",
         {{num(Fixture::kMainStore), "44.00", "58.00"}}},
        // sale returns: the sales and, within them, what came back
        {"sale returns by goods", "P_REPORT_SALERETURN_GOODS", goodsList,
         "OBJECTID, QTY_SALE, DISCOUNTSUM_SALE, QTY_RETURN, DISCOUNTSUM_RETURN, RETURNRATE_QTY, RETURNRATE_MONEY", "OBJECTID = " + x,
         {{x, "37.00", "98.40", "4.00", "12.00", "10.81", "12.20"}}},
        {"sale returns by customer", "P_REPORT_SALERETURN_PARTNER", with(kMarch, {{"LINEMODE", "1"}}), "OBJECTID, QTY_SALE, QTY_RETURN",
         "1 = 1", {{num(Fixture::kCustomer), "34.00", "2.00"}, {num(Fixture::kCustomer2), "7.00", "0.00"},
                   {num(Fixture::kGroupBuyer), "4.00", "1.00"}}},
        {"sale returns by employee", "P_REPORT_SALERETURN_EMPLOYEE", with(kMarch, {{"LINEMODE", "1"}}),
         "OBJECTID, QTY_SALE, QTY_RETURN, RETURNRATE_QTY", "1 = 1",
         {{num(Fixture::kZhang), "35.00", "2.00", "5.71"}, {num(Fixture::kLi), "10.00", "1.00", "10.00"},
          {num(Fixture::kChen), "3.00", "1.00", "33.33"}}},
        // purchases (X: 100 + two boxes of 24 with 8 tax)
        {"purchase by goods", "P_REPORT_PURCHASE_GOODS", goodsList,
         "OBJECTID, PURCHASE_COUNT, PURCHASE_PRICE, SUM_PURCHASE, PRICE_WITHTAX, SUM_WITHTAX, SUM_TAX", "1 = 1",
         {{z, "14.00", "5.00", "70.00", "5.00", "70.00", "0.00"}, {x, "148.00", "0.95", "140.00", "1.00", "148.00", "8.00"},
          {y, "40.00", "1.88", "75.00", "1.88", "75.00", "0.00"}}},
        {"purchase without returns", "P_REPORT_PURCHASE_GOODS", with(goodsList, {{"ISWITHRETURN", "0"}}), "PURCHASE_COUNT, SUM_WITHTAX",
         "OBJECTID = " + y, {{"50.00", "100.00"}}},
        {"purchase by supplier", "P_REPORT_PURCHASE_VENDOR", with(kMarch, {{"LINEMODE", "1"}}), "OBJECTID, PURCHASE_COUNT", "1 = 1",
         {{num(Fixture::kSupplier), "198.00"}, {num(Fixture::kSupplier2), "4.00"}}},
        {"purchase by storehouse, classes", "P_REPORT_PURCHASE_STOREHOUSE", with(kMarch, {{"TREE_ID", "3"}}),
         "ISTYPE, OBJECTID, PURCHASE_COUNT", "1 = 1", {{"类", "10201", "198.00"}, {"类", "10202", "4.00"}}},
        {"purchase by employee", "P_REPORT_PURCHASE_EMPLOYEE", with(kMarch, {{"LINEMODE", "1"}}), "OBJECTID, PURCHASE_COUNT", "1 = 1",
         {{num(Fixture::kWang), "198.00"}, {num(Fixture::kChen), "4.00"}}},
        {"purchase returns by goods", "P_REPORT_PURCHASERETURN_GOODS", goodsList,
         "OBJECTID, QTY_PURCHASE, DISCOUNTSUM_PURCHASE, QTY_RETURN, DISCOUNTSUM_RETURN, RETURNRATE_QTY, RETURNRATE_MONEY", "1 = 1",
         {{z, "14.00", "70.00", "0.00", "0.00", "0.00", "0.00"}, {x, "148.00", "148.00", "0.00", "0.00", "0.00", "0.00"},
          {y, "50.00", "100.00", "10.00", "25.00", "20.00", "25.00"}}},
        // drafts only in the draft reports, costed at the average stock cost
        {"draft sales less the draft return", "CUSTOMIZE_SALE_GOODS", goodsList, "OBJECTID, SALE_COUNT, SUM_WITHTAX, SUM_COST", "1 = 1",
         {{x, "5.00", "15.00", "5.00"}}},
        {"draft returns", "CUSTOMIZE_SALERETURN_GOODS", goodsList, "OBJECTID, QTY_SALE, QTY_RETURN", "1 = 1", {{x, "7.00", "2.00"}}},
        {"draft sale lines", "CUSTOMIZE_SALE_GOODS_DT", with(kMarch, {{"GOODS_ID", x}}), "BILLID, OUTQTY, INQTY, TOTALMONEY", "1 = 1",
         {{num(fix_.draftSale), "7.00", "0.00", "21.00"}, {num(fix_.draftReturn), "0.00", "2.00", "-6.00"}}},
        {"draft return lines", "CUSTOMIZE_SALERETURN_GOODS_DT", with(kMarch, {{"GOODS_ID", x}}), "BILLID, QTY, TOTALMONEY", "1 = 1",
         {{num(fix_.draftReturn), "2.00", "6.00"}}},
        // detail lists: the reversal and its copy cancel, the copy shows red (status 2, SPECIAL_ID)
        {"sale detail with a reversal", "P_REPORT_SALE_GOODS_DT", with(kMarch, {{"GOODS_ID", z}}),
         "BILLID, BILLSTATUS, SPECIAL_ID, OUTQTY, INQTY, PRICE, TOTALMONEY", "1 = 1",
         {{num(fix_.reversed), "2", "<null>", "2.00", "0.00", "8.00", "16.00"},
          {num(fix_.reversal), "2", num(fix_.reversed), "-2.00", "0.00", "8.00", "-16.00"},
          {num(fix_.lastEvening), "1", "<null>", "1.00", "0.00", "8.00", "8.00"}}},
        {"a sale detail by employee: one row a bill", "P_REPORT_SALE_EMPLOYEE_DT", with(kMarch, {{"EMPLOYEE_ID", num(Fixture::kZhang)}}),
         "BILLID, TOTALMONEY", "1 = 1",
         {{num(fix_.sale), "89.40"}, {num(fix_.saleReturn), "-6.00"}, {num(fix_.lastEvening), "8.00"}}},
        {"sale return detail by storehouse", "P_REPORT_SLRETURN_STOREHOUSE_DT", with(kMarch, {{"STOREHOUSE_ID", num(Fixture::kMainStore)}}),
         "BILLID, BILLTYPENAME, TOTALMONEY", "1 = 1",
         {{num(fix_.saleReturn), "销售退货单", "6.00"}, {num(fix_.retailReturn), "零售退货单", "3.00"},
          {num(fix_.saleAndReturn), "销售退换货单", "3.00"}}},
        {"purchase detail by supplier", "P_REPORT_PURCHASE_PARTNER_DT", with(kMarch, {{"PARTNER_ID", num(Fixture::kSupplier)}, {"GOODS_ID", y}}),
         "BILLID, GOODSNAME, INQTY, OUTQTY, PRICE, TOTALMONEY", "1 = 1",
         {{num(fix_.purchase), "测试茶", "50.00", "0.00", "2.00", "100.00"},
          {num(fix_.purchaseReturn), "测试茶", "0.00", "10.00", "2.50", "-25.00"}}},
        {"purchase return detail by goods", "P_REPORT_PCRETURN_GOODS_DT", with(kMarch, {{"GOODS_ID", y}}), "BILLID, QTY, PRICE, TOTALMONEY",
         "1 = 1", {{num(fix_.purchaseReturn), "10.00", "2.50", "25.00"}}},
        // bill-line lists, in base units (the box: 24 bottles at 2.50 less 10 %, with 10 % tax)
        {"sale bill lines", "P_REPORT_SALE_BILLDETAIL", with(kMarch, {{"GOODS_ID", num(fix_.xBox)}}),
         "BILLID, UNIT, QTY, PRICE, DISCRATE, DISCPRICE, TAXRATE, TAXPRICE * 1000, TAX, TOTALMONEY, COSTPRICE, COSTSUM, PROFIT", "1 = 1",
         {{num(fix_.sale), "瓶", "24.00", "2.50", "90.00", "2.25", "10.00", "2475.00", "5.40", "59.40", "1.00", "24.00", "30.00"}}},
        {"sale bill lines of one employee, returns negative", "P_REPORT_SALE_BILLDETAIL", with(kMarch, {{"EMPLOYEE_ID", num(Fixture::kChen)}}),
         "BILLID, QTY, TOTALMONEY, COSTSUM", "1 = 1", {{num(fix_.retail), "3.00", "9.00", "3.00"}, {num(fix_.retailReturn), "-1.00", "-3.00", "-1.00"}}},
        {"sale bill lines with no kind", "P_REPORT_SALE_BILLDETAIL",
         with(kMarch, {{"INCLUDESALEBILL", "0"}, {"INCLUDESALERETURNBILL", "0"}, {"INCLUDERETAILBILL", "0"}, {"INCLUDERETAILRETURNBILL", "0"}}),
         "BILLID", "1 = 1", {}},
        {"purchase bill lines, returns only", "P_REPORT_PURCHASE_BILLDETAIL", with(kMarch, {{"INCLUDEPURCHASEBILL", "0"}}),
         "BILLID, QTY, TOTALMONEY", "1 = 1", {{num(fix_.purchaseReturn), "-10.00", "-25.00"}}},
        {"purchase bill lines without returns", "P_REPORT_PURCHASE_BILLDETAIL",
         with(kMarch, {{"INCLUDEPURCHASERETURNBILL", "0"}, {"GOODS_ID", y}}), "BILLID, QTY", "1 = 1", {{num(fix_.purchase), "50.00"}}},
        // price history: lines as entered, the cancelled sale and its copy left out
        {"sale prices of X", "P_REPORT_SALEPRICEHISTORY", with(kMarch, {{"AGOODSID", x}}), "BILLID, UNIT, PRICE, DISCPRICE, TAXPRICE",
         "1 = 1", {{num(fix_.sale), "瓶", "3.00", "3.00", "3.00"}, {num(fix_.sale), "箱", "60.00", "54.00", "59.40"},
                   {num(fix_.retail), "瓶", "3.00", "3.00", "3.00"}}},
        {"sale prices of Z", "P_REPORT_SALEPRICEHISTORY", with(kMarch, {{"AGOODSID", z}}), "BILLID", "1 = 1", {{num(fix_.lastEvening)}}},
        {"sale prices to a customer", "P_REPORT_SALEPRICEHISTORY", with(kMarch, {{"AGOODSID", x}, {"APARTNERID", num(Fixture::kCustomer)}}),
         "BILLID", "1 = 1", {{num(fix_.sale)}, {num(fix_.sale)}}},
        {"purchase prices", "P_REPORT_PURCHASEPRICEHISTORY", with(kMarch, {{"AGOODSID", y}}), "BILLID, PRICE", "1 = 1",
         {{num(fix_.purchase), "2.00"}}},
        // brisk and slow-selling goods, with the stock before and the purchases in the period
        {"brisk goods", "P_REPORT_BRISKSALE", kMarch, "OBJECTID, SALE_COUNT, INI_QTY, PURCHASE_QTY, IIF(ISTYPE, 'T', 'F')",
         "OBJECTID IN (" + x + ", " + y + ", " + z + ")",
         {{x, "33.00", "0.00", "148.00", "F"}, {y, "10.00", "0.00", "40.00", "F"}, {z, "1.00", "0.00", "14.00", "F"}}},
        {"stock before a later start", "P_REPORT_BRISKSALE", with(kMarch, {{"STARTDATE", "'2026-03-11'"}}), "OBJECTID, SALE_COUNT, INI_QTY",
         "OBJECTID IN (" + x + ", " + y + ")", {{y, "10.00", "40.00"}, {x, "-1.00", "114.00"}}},
        {"slow-selling goods list the goods never sold", "P_REPORT_UNMARKETABLEGOODS", kMarch, "OBJECTID, SALE_COUNT",
         "OBJECTID IN (" + x + ", " + z + ", 30010)", {{"30010", "0.00"}, {z, "1.00"}, {x, "33.00"}}},
    };
    // A mismatch does not end the loop, so one run names each case that differs.
    for (const auto& k : cases) EXPECT_EQ(select(k.proc, k.args, k.cols, k.where), k.want) << k.what << " (" << k.proc << ")";
}

// Each object row of the sixteen statistics equals its drill-down detail's rows summed; a class
// row of the tree mode equals the list of its subtree summed.
TEST_F(ReportProcedures, StatisticRowsEqualTheirDetailsAndClassRowsTheirSubtrees) {
    // Pairs a statistic with the drill-down that must explain its rows. statCols and detailCols
    // match by position: both need the same number of columns with the same meaning, since the
    // results are compared as they stand.
    struct Family {
        const char* stat;
        const char* objectParam;   // the detail's input the row's object goes to
        const char* detail;
        std::string statCols, detailCols;
    };
    // the root class of each kind of tree: goods "商品分类", partners "往来单位分类", storehouses
    // "仓库分类", departments "总部"
    const std::map<std::string, std::string> rootClass = {
        {"GOODS_ID", "1"}, {"PARTNER_ID", "2"}, {"STOREHOUSE_ID", "3"}, {"EMPLOYEE_ID", "1"}};
    // the lists by goods and by partner show quantities, those by employee and storehouse one sum a
    // bill; an object without returns has an empty return list
    const std::string sale = "SUM(SALE_COUNT), SUM(SUM_WITHTAX)", saleDt = "SUM(OUTQTY) - SUM(INQTY), SUM(TOTALMONEY)";
    // The detail lists hold each direction in a column of its own, so the net is a difference
    // whose sign depends on the side: in less out for purchases, out less in for sales. For Y
    // bought that is 50 - 10 = 40. TOTALMONEY already carries its sign, 100 and -25, and is simply
    // summed.
    const std::string purchase = "SUM(PURCHASE_COUNT), SUM(SUM_WITHTAX)", purchaseDt = "SUM(INQTY) - SUM(OUTQTY), SUM(TOTALMONEY)";
    // Return lists show quantities and money as positive figures, so nothing is netted here. SUM
    // over no rows is NULL where the statistic shows 0.00, as for X in the purchase returns;
    // COALESCE brings the two together.
    const std::string ret = "SUM(QTY_RETURN), SUM(DISCOUNTSUM_RETURN)", retDt = "COALESCE(SUM(QTY), 0), COALESCE(SUM(TOTALMONEY), 0)";
    const std::string saleMoney = "SUM(SUM_WITHTAX)", purchaseMoney = "SUM(SUM_WITHTAX)", retMoney = "SUM(DISCOUNTSUM_RETURN)",
                      dtMoney = "COALESCE(SUM(TOTALMONEY), 0)";
    // The detail names follow no single pattern (P_REPORT_SALE_CUSTOMER goes with
    // P_REPORT_SALE_PARTNER_DT), so each pair is spelled out. The object input is also the key
    // into rootClass: a family with a new input needs an entry there, or at() throws.
    const std::vector<Family> families = {
        {"P_REPORT_SALE_CUSTOMER", "PARTNER_ID", "P_REPORT_SALE_PARTNER_DT", sale, saleDt},
        {"P_REPORT_SALE_EMPLOYEE", "EMPLOYEE_ID", "P_REPORT_SALE_EMPLOYEE_DT", saleMoney, dtMoney},
        {"P_REPORT_SALE_GOODS", "GOODS_ID", "P_REPORT_SALE_GOODS_DT", sale, saleDt},
        {"P_REPORT_SALE_STOREHOUSE", "STOREHOUSE_ID", "P_REPORT_SALE_STOREHOUSE_DT", saleMoney, dtMoney},
        {"P_REPORT_PURCHASE_VENDOR", "PARTNER_ID", "P_REPORT_PURCHASE_PARTNER_DT", purchase, purchaseDt},
        {"P_REPORT_PURCHASE_EMPLOYEE", "EMPLOYEE_ID", "P_REPORT_PURCHASE_EMPLOYEE_DT", purchaseMoney, dtMoney},
        {"P_REPORT_PURCHASE_GOODS", "GOODS_ID", "P_REPORT_PURCHASE_GOODS_DT", purchase, purchaseDt},
        {"P_REPORT_PURCHASE_STOREHOUSE", "STOREHOUSE_ID", "P_REPORT_PURCHASE_STOREHOUSE_DT", purchaseMoney, dtMoney},
        {"P_REPORT_PURCHASERETURN_PARTNER", "PARTNER_ID", "P_REPORT_PCRETURN_PARTNER_DT", ret, retDt},
        {"P_REPORT_PCRETURN_EMPLOYEE", "EMPLOYEE_ID", "P_REPORT_PCRETURN_EMPLOYEE_DT", retMoney, dtMoney},
        {"P_REPORT_PURCHASERETURN_GOODS", "GOODS_ID", "P_REPORT_PCRETURN_GOODS_DT", ret, retDt},
        {"P_REPORT_PCRETURN_STOREHOUSE", "STOREHOUSE_ID", "P_REPORT_PCRETURN_STOREHOUSE_DT", retMoney, dtMoney},
        {"P_REPORT_SALERETURN_PARTNER", "PARTNER_ID", "P_REPORT_SALERETURN_PARTNER_DT", ret, retDt},
        {"P_REPORT_SALERETURN_EMPLOYEE", "EMPLOYEE_ID", "P_REPORT_SALERETURN_EMPLOYEE_DT", retMoney, dtMoney},
        {"P_REPORT_SALERETURN_GOODS", "GOODS_ID", "P_REPORT_SALERETURN_GOODS_DT", ret, retDt},
        {"P_REPORT_SALERETURN_STOREHOUSE", "STOREHOUSE_ID", "P_REPORT_SLRETURN_STOREHOUSE_DT", retMoney, dtMoney},
    };
    for (const auto& f : families) {
        // With no TREE_ID the list is not narrowed to a class.
        const Args list = with(kMarch, {{"LINEMODE", "1"}});
        const Rows objects = book().rows("SELECT OBJECTID FROM " + call(f.stat, list));
        // An empty list would let the loop below pass without comparing anything. ASSERT leaves
        // the test at once, so the families after this one are not run.
        ASSERT_FALSE(objects.empty()) << f.stat;
        for (const auto& o : objects) {
            // The sums reduce the object's row to the same one-row shape as the summed detail.
            const Rows row = select(f.stat, list, f.statCols, "OBJECTID = " + o[0]);
            // Same shop and period, narrowed to the object by its id. For goods Z the detail lists
            // 2, -2 and 1 going out for 16, -16 and 8, which gives the 1.00 and 8.00 of the
            // statistic.
            const Rows detail = select(f.detail, with(kMarch, {{f.objectParam, o[0]}}), f.detailCols);
            EXPECT_EQ(row, detail) << f.stat << " object " << o[0] << " against " << f.detail;
        }
        // every class row against its subtree in list mode
        const Args root = with(kMarch, {{"LINEMODE", "0"}, {"TREE_ID", "-1"}});
        // ISTYPE picks out the class rows, because tree mode mixes them with the objects that the
        // node holds directly.
        for (const auto& cls : book().rows("SELECT OBJECTID FROM " + call(f.stat, root) + " WHERE ISTYPE = '类'")) {
            const Rows classRow = select(f.stat, root, f.statCols, "OBJECTID = " + cls[0]);
            // List mode reaches objects at any depth below the class. For C that is X 33 + Y 10 +
            // Z 1 = 44 in quantity and 86.40 + 36.00 + 8.00 = 130.40 in money, the same as its
            // single class row.
            const Rows subtree = select(f.stat, with(kMarch, {{"LINEMODE", "1"}, {"TREE_ID", cls[0]}}), f.statCols);
            EXPECT_EQ(classRow, subtree) << f.stat << " class " << cls[0];
        }
        // at the root the tree stands at the root class, as the stock and partner trees do: the
        // classes under it and its own objects, which hold every object of the list once
        const std::string top = rootClass.at(f.objectParam);
        // Checks which rows come and in what order; the amounts are left to the total below.
        EXPECT_EQ(select(f.stat, root, "ISTYPE, OBJECTID"),
                  select(f.stat, with(kMarch, {{"LINEMODE", "0"}, {"TREE_ID", top}}), "ISTYPE, OBJECTID"))
            << f.stat;
        // The root class must not appear as a branch of itself.
        EXPECT_EQ(select(f.stat, root, "COUNT(*)", "OBJECTID = " + top + " AND ISTYPE = '类'"), Rows{{"0"}}) << f.stat;
        // An object missing from the tree, or counted in two branches, would shift this total away
        // from the list's.
        EXPECT_EQ(select(f.stat, root, f.statCols), select(f.stat, list, f.statCols)) << f.stat;
    }
}

// The sale statistics by goods, employee and storehouse share their grand totals; their cost is
// the bills' 5401 movement and their money with tax the bills' 5101 credit.
TEST_F(ReportProcedures, SaleGrandTotalsTieOutToEachOtherAndTheVouchers) {
    // Sums without GROUP BY give exactly one row, so byGoods[0] exists even if no sale were found.
    const std::string cols = "SUM(SALE_COUNT), SUM(SUM_WITHTAX), SUM(SUM_COST)";
    const Args list = with(kMarch, {{"LINEMODE", "1"}});
    const Rows byGoods = select("P_REPORT_SALE_GOODS", list, cols);
    // X, Y and Z add up to 33 + 10 + 1 in quantity, 86.40 + 36.00 + 8.00 in money and 33 + 20 + 5
    // in cost. Fixed figures here keep the comparisons below from merely agreeing on a shared
    // wrong total.
    EXPECT_EQ(byGoods, (Rows{{"44.00", "130.40", "58.00"}}));
    // The statistic by customer cannot join this comparison: retail bills have no partner, so it
    // comes to only 42.00 and 124.40.
    EXPECT_EQ(select("P_REPORT_SALE_EMPLOYEE", list, cols), byGoods);
    EXPECT_EQ(select("P_REPORT_SALE_STOREHOUSE", list, cols), byGoods);
    // Selects the bills in plain SQL, apart from the report procedures. The half-open range takes
    // in 31 March 23:30 and leaves out 1 April 00:00. Statuses 1 and 2 leave out the drafts (0)
    // and the held bill (3) but keep both halves of the reversal, which cancel. The shop condition
    // is what drops the bill of shop 99, as that one has status 1; a bill without a shop counts
    // for shop 2.
    const std::string bills = "SELECT B.ID_ FROM BILL B WHERE B.BILLTYPE_ID IN (109, 110, 1670, 1671, 1672) AND B.BILLSTATUS IN (1, 2) "
                              "AND B.BILLDATE >= '2026-03-01' AND B.BILLDATE < '2026-04-01' AND COALESCE(B.SRCSHOP_ID, 2) = 2";
    // Sums the voucher lines of one account over those bills. The caller passes the sign
    // convention in expr, and round2 brings the result to the same text form as the cells from
    // select, since the two are compared as strings.
    auto voucher = [&](const std::string& code, const std::string& expr) {
        return round2(book().text("SELECT SUM(" + expr + ") FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID "
                                  "WHERE A.CODE_ = '" + code + "' AND C.BILL_ID IN (" + bills + ")"));
    };
    // Cost is kept as a debit balance, so debit less credit has to give the 58.00 of the
    // statistic.
    EXPECT_EQ(voucher("5401", "C.DEBIT - C.CREDIT"), byGoods[0][2]);
    // Sales stand on the credit side, hence the opposite difference. The 130.40 includes tax, and
    // the give-up of 2.00 does not lower it: that bill counts with the full 20.00 of its lines.
    EXPECT_EQ(voucher("5101", "C.CREDIT - C.DEBIT"), byGoods[0][1]);
}

} // namespace
} // namespace zembra::db::report
