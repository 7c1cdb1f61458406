// TRADELINE, the narrow copy of the trade lines that the trade reports read, against the bills,
// lines and stock movements it is kept from: after each way a bill is written, the copy holds
// exactly what plain SQL over BILL, BILLDETAIL and STOCKIO works out.
#include "report_fixture.hpp"

#include <functional>

namespace zembra::db::report {
namespace {

using posting::num;
using Rows = std::vector<std::vector<std::string>>;

// Each goods line of a trade bill with the rules of docs/reports.md written out over the tables.
const char* const kFromTheBills =
    "SELECT DID, BID, BILLDATE, BILLTYPE_ID, BILLSTATUS, SIGN, SHOP, PARTNER_ID, OPERATOR_ID, STORE, GOODS_ID, "
    "       BASEGOODS, RATE, LINEDIR * SIGN, IIF(LINEDIR * SIGN = IIF(BILLTYPE_ID IN (41, 107), -1, 1), 1, 0), QTY, "
    "       CAST(QTY * RATE AS NUMERIC(18,4)), CAST(QTY * PRICE AS NUMERIC(18,4)), MONEY - TAX, TAX, MONEY, "
    "       LINEDIR * COALESCE((SELECT SUM(IO.COSTSUM) FROM STOCKIO IO WHERE IO.BILLDETAIL_ID = DID), 0), "
    // the kind of line the statistics' flags choose
    "       CASE WHEN BILLTYPE_ID IN (41, 107, 1670, 1671) THEN DECODE(BILLTYPE_ID, 41, 6, 107, 7, 1670, 3, 4) "
    "            WHEN BILLTYPE_ID IN (109, 1672) AND LINEDIR * SIGN = -1 THEN 1 "
    "            WHEN BILLTYPE_ID IN (110, 1672) AND LINEDIR * SIGN = 1 THEN 2 ELSE 5 END, "
    // the goods a purchase line is found by for its goods' recent purchase price; none for others
    "       IIF(BILLTYPE_ID = 41, BASEGOODS, NULL) "
    "  FROM (SELECT D.ID_ AS DID, B.ID_ AS BID, B.BILLDATE, B.BILLTYPE_ID, B.BILLSTATUS, "
    "               IIF(B.BILLSTATUS = 1 AND B.SPECIAL_ID IS NOT NULL, -1, 1) AS SIGN, COALESCE(B.SRCSHOP_ID, 2) AS SHOP, "
    "               B.PARTNER_ID, B.OPERATOR_ID, COALESCE(D.DESTSTOREHOUSE_ID, B.DESTSTOREHOUSE_ID) AS STORE, D.GOODS_ID, "
    "               COALESCE(D.BASEGOODSID, D.GOODS_ID) AS BASEGOODS, COALESCE(D.GOODSRATE, 1) AS RATE, "
    "               COALESCE(NULLIF(D.INOUT, 0), IIF(B.BILLTYPE_ID IN (41, 110, 1671), 1, -1)) AS LINEDIR, "
    "               COALESCE(D.QTY, 0) AS QTY, COALESCE(D.PRICE, 0) AS PRICE, COALESCE(D.TOTALMONEY, 0) AS MONEY, "
    "               COALESCE(D.TAX, 0) AS TAX "
    "          FROM BILL B JOIN BILLDETAIL D ON D.BILL_ID = B.ID_ "
    "         WHERE B.BILLTYPE_ID IN (41, 107, 109, 110, 1670, 1671, 1672) AND D.GOODS_ID IS NOT NULL) L "
    " ORDER BY DID";

// The columns stand in the same order as in kFromTheBills, because rows are compared by position
// as text, and both queries sort by the line's id so that equal contents give equal vectors. A
// column added to one query must be added at the same place in the other. IOCOST is multiplied by
// LINEDIR here, so the column itself must hold the plain sum of the movements' COSTSUM, with 0 for
// a line that has none.
const char* const kTheCopy =
    "SELECT DETAILID, BILLID, BILLDATE, BILLTYPE_ID, RAWSTATUS, SIGN, SHOP_ID, PARTNER_ID, OPERATOR_ID, "
    "       STOREHOUSE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, DIR, ISRETURN, LINEQTY, BASEQTY, LINESALE, LINENET, "
    "       LINETAX, LINEMONEY, LINEDIR * IOCOST, LINEKIND, PURCHASEGOODS "
    "  FROM TRADELINE ORDER BY DETAILID";

class TradeLineCopy : public ReportTest {};

// The cases run in order on one book and each starts from what the earlier ones left, so they
// can't be reordered or run alone. After each case the whole copy is compared, which also shows
// damage to lines that the case did not mean to touch.
TEST_F(TradeLineCopy, StaysEqualToTheBillsWhateverWritesThem) {
    auto& b = book();
    const auto f = fix_;
    // These ids are filled in while the cases run and the lambdas capture them by reference. A
    // case placed before the one that sets its id would address bill 0 and change nothing.
    std::int64_t draft = 0, posted = 0, copy = 0;
    struct Case {
        const char* what;
        std::function<void()> write;
    };
    const std::vector<Case> cases = {
        {"the fixture: saved, posted, reversed, drafts, held, another shop", [] {}},
        {"a draft saved",
         [&] {
             draft = Fixture::save(b, 109, "2026-05-02 10:00:00", Fixture::kCustomer, Fixture::kZhang,
                                   Fixture::kMainStore, {{f.x, 3, 3}, {f.xBox, 1, 60}, {f.z, 1, 8}});
         }},
        {"a draft's lines changed: quantity, price, storehouse, direction, goods",
         [&] {
             // TOTALMONEY is written along with the quantity and price, 4 * 3.5 = 14, because the
             // expected query reads it from the line and does not work it out. INOUT = 0 means no
             // direction of its own: NULLIF turns it into null and the bill type decides, which
             // for type 109 gives -1.
             b.exec({"UPDATE BILLDETAIL SET QTY = 4, PRICE = 3.5, TOTALMONEY = 14 WHERE BILL_ID = " + num(draft) +
                         " AND GOODS_ID = " + num(f.x),
                     "UPDATE BILLDETAIL SET DESTSTOREHOUSE_ID = " + num(Fixture::kShopStore) + ", INOUT = 0 WHERE BILL_ID = " +
                         num(draft) + " AND GOODS_ID = " + num(f.xBox),
                     "UPDATE BILLDETAIL SET GOODS_ID = " + num(f.y) + ", BASEGOODSID = " + num(f.y) + " WHERE BILL_ID = " +
                         num(draft) + " AND GOODS_ID = " + num(f.z)});
         }},
        {"a draft's header changed: date, partner, operator, storehouse, shop",
         [&] {
             // Header values are repeated on each row of the copy, so one update here must reach
             // all of the bill's lines. The null shop has to appear as shop 2, and the new
             // storehouse counts only for lines that name none themselves.
             b.exec({"UPDATE BILL SET BILLDATE = '2026-05-03 11:00:00', PARTNER_ID = " + num(Fixture::kCustomer2) +
                     ", OPERATOR_ID = " + num(Fixture::kLi) + ", DESTSTOREHOUSE_ID = " + num(Fixture::kShopStore) +
                     ", SRCSHOP_ID = NULL WHERE ID_ = " + num(draft)});
         }},
        {"a line no longer of goods, a line added",
         [&] {
             // The old line loses its goods before the new one with the same goods is inserted;
             // the other way round, the update would blank both. A line without goods is outside
             // the expected query, so its row must leave the copy.
             b.exec({"UPDATE BILLDETAIL SET GOODS_ID = NULL WHERE BILL_ID = " + num(draft) + " AND GOODS_ID = " + num(f.y),
                     "INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, TOTALMONEY, INOUT) "
                     "VALUES (" + num(b.newId()) + ", " + num(draft) + ", " + num(f.y) + ", " + num(f.y) +
                         ", 1, 2, 4, 8, -1)"});
         }},
        {"the draft made a sale order and back into a sale",
         [&] {
             // Type 106 is not one of the trade types the expected query selects, so the change
             // has to empty the copy of this bill and the change back has to rebuild it from the
             // lines.
             b.exec({"UPDATE BILL SET BILLTYPE_ID = 106 WHERE ID_ = " + num(draft)});
             // The loop compares only when the case has ended, and by then the type is 109 again.
             // Without this check a copy that ignored both changes would pass.
             EXPECT_EQ(b.text("SELECT COUNT(*) FROM TRADELINE WHERE BILLID = " + num(draft)), "0");
             b.exec({"UPDATE BILL SET BILLTYPE_ID = 109 WHERE ID_ = " + num(draft)});
         }},
        {"the draft back to the main storehouse and posted: status and the movements' cost",
         [&] {
             // An earlier case left the header on the shop storehouse. Only the header moves back;
             // the box line keeps the storehouse written on the line itself.
             b.exec({"UPDATE BILL SET DESTSTOREHOUSE_ID = " + num(Fixture::kMainStore) + " WHERE ID_ = " + num(draft)});
             b.post(draft);
         }},
        {"a posted bill reversed: the cancelled bill, the copy and its movements", [&] { copy = b.redWord(draft); }},
        {"a purchase posted and a movement's cost changed, moved to another line, deleted",
         [&] {
             // Two lines are needed so that a movement can later pass from one line to the other.
             posted = Fixture::save(b, 41, "2026-05-04 09:00:00", Fixture::kSupplier, Fixture::kWang, Fixture::kMainStore,
                                    {{f.x, 20, 1, 100, 0, 1}, {f.y, 5, 2, 100, 0, 1}});
             b.post(posted);
             const std::string lines = "SELECT ID_ FROM BILLDETAIL WHERE BILL_ID = " + num(posted) + " ORDER BY ID_";
             const auto ids = b.rows(lines);
             // The second update has to take the cost off one line and add it to another. With one
             // movement a line, costing 20 and 10, the first line goes to 21.5 and then 31.5,
             // while the second falls to 0.
             b.exec({"UPDATE STOCKIO SET COSTSUM = COSTSUM + 1.5 WHERE BILLDETAIL_ID = " + ids[0][0],
                     "UPDATE STOCKIO SET BILLDETAIL_ID = " + ids[0][0] + " WHERE BILLDETAIL_ID = " + ids[1][0]});
             b.exec({"DELETE FROM STOCKIO WHERE ID_ = (SELECT MIN(ID_) FROM STOCKIO WHERE BILLDETAIL_ID = " + ids[0][0] + ")"});
         }},
        {"a line moved to another bill, a line deleted",
         [&] {
             // Date, type, partner and shop come from the header, so a moved line must take them
             // all from its new bill. Its kind and its PURCHASEGOODS follow the bill type too.
             b.exec({"UPDATE BILLDETAIL SET BILL_ID = " + num(f.saleReturn) + " WHERE ID_ = (SELECT MIN(ID_) FROM BILLDETAIL "
                     "WHERE BILL_ID = " + num(posted) + ")",
                     "DELETE FROM BILLDETAIL WHERE BILL_ID = " + num(f.sale) + " AND GOODS_ID = " + num(f.xBox)});
         }},
        {"a draft deleted with its lines", [&] { b.exec({"EXECUTE PROCEDURE P_BATCH_DELETEBILLS(" + num(f.draftSale) + ")"}); }},
        {"posted bills deleted with their movements (the year's close)",
         [&] {
             // Both bills were written by earlier cases, and the purchase has already lost a line
             // to another bill, so only the line it still has goes with it.
             b.exec({"EXECUTE PROCEDURE PERIOD_DELETEBILL(" + num(copy) + ")",
                     "EXECUTE PROCEDURE PERIOD_DELETEBILL(" + num(posted) + ")"});
         }},
    };
    // The checks are EXPECT, not ASSERT, so a mismatch is reported under the case's name and the
    // later cases still run. The size check keeps two empty results from passing as equal.
    for (const auto& c : cases) {
        c.write();
        const Rows expected = b.rows(kFromTheBills);
        EXPECT_EQ(b.rows(kTheCopy), expected) << c.what;
        EXPECT_GT(expected.size(), 10u) << c.what;
    }
    // the lines the cases wrote were there to be compared
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM TRADELINE WHERE BILLID = " + num(draft)), "3");
    // The reversing copy went in the last case, so none of its rows may remain. The draft keeps
    // three of its four lines, since the one whose goods were set to null does not count.
    EXPECT_EQ(b.text("SELECT COUNT(*) FROM TRADELINE WHERE BILLID = " + num(copy)), "0");
}

} // namespace
} // namespace zembra::db::report
