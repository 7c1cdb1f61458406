// Posting bills with P_AUDITBILL_EX and reversing them, checked by reading the stock, cost, balance
// and voucher tables directly. The tests share one account set; each makes its own goods,
// storehouses and partners, so that they do not depend on each other.
#include "posting_book.hpp"

#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zembra::db::posting {
namespace {

// The tests build bills as plain structs, save them as drafts through the shared Book, post them,
// and then compare rows and sums read back with SQL against figures worked out by hand. Saving
// fills in the line ids inside the struct, which later queries and order references use. Status
// runs from 0 for a draft to 1 once posted, and to 2 when a red bill has reversed it. Amounts are
// compared as text with four decimals, and net voucher amounts are debit minus credit, so a credit
// shows as negative. Refused postings are caught as messages, after which the tests check that
// nothing moved.
class Posting : public PostingTest {};

// One purchase, one sale and one reversal run in sequence on the same goods, so every figure
// depends on the step before it. The pad is sold out completely to cover stock reaching zero and
// coming back from it.
TEST_F(Posting, PurchaseSaleAndRedWordReversalMoveStockCostAndBalances) {
    Book& b = book();
    auto store = b.storehouse("主仓");
    auto supplier = b.partner("供应商甲");
    auto customer = b.partner("客户乙");
    auto pen = b.goods("钢笔"), ink = b.goods("墨水"), pad = b.goods("本子");

    // The line values are 10 × 12.5 = 125, 20 × 3 = 60 and 5 × 8 = 40. Their sum, 225, is what the
    // supplier is owed, what account 1243 is debited and what 2121 is credited.
    Bill purchase{.type = "Purchase", .code = "CG-0001", .partner = supplier, .store = store,
                  .lines = {{.goods = pen, .qty = 10, .price = "12.5", .inout = 1},
                            {.goods = ink, .qty = 20, .price = "3", .inout = 1},
                            {.goods = pad, .qty = 5, .price = "8", .inout = 1}}};
    auto purchaseId = b.save(purchase);
    b.post(purchaseId);

    EXPECT_EQ(b.stockQty(pen, store), 10);
    EXPECT_EQ(b.stockQty(ink, store), 20);
    EXPECT_EQ(b.stockQty(pad, store), 5);
    // The query names only the goods and no storehouse. That gives one row because these goods are
    // made in this test and lie in a single storehouse.
    EXPECT_EQ(b.text("SELECT COSTPRICE FROM STOCK WHERE GOODSID = " + num(pen)), "12.5000");
    EXPECT_EQ(b.text("SELECT COSTPRICE FROM STOCK WHERE GOODSID = " + num(ink)), "3.0000");
    EXPECT_EQ(b.stockMoney(pad, store), "40.0000");
    EXPECT_EQ(b.pay(supplier), "225.0000");
    EXPECT_EQ(b.voucherNet(purchaseId, "1243"), "225.0000");
    EXPECT_EQ(b.voucherNet(purchaseId, "2121"), "-225.0000");
    EXPECT_EQ(b.status(purchaseId), 1);

    // Revenue is 4 × 20 + 10 × 5 + 5 × 10 = 180, while cost is 4 × 12.5 + 10 × 3 + 5 × 8 = 120.
    // The two totals differ on purpose, so a mix-up of price and cost would show in the vouchers.
    Bill sale{.type = "Sale", .partner = customer, .store = store,
              .lines = {{.goods = pen, .qty = 4, .price = "20", .inout = -1},
                        {.goods = ink, .qty = 10, .price = "5", .inout = -1},
                        {.goods = pad, .qty = 5, .price = "10", .inout = -1}}};
    auto saleId = b.save(sale);
    // The sale was saved without a code; the one handed over here at posting ends up in CODE_ and
    // later forms the tail of the red bill's code.
    b.post(saleId, 1, "XS-0001");

    EXPECT_EQ(b.stockQty(pen, store), 6);
    EXPECT_EQ(b.stockQty(ink, store), 10);
    EXPECT_EQ(b.stockQty(pad, store), 0);
    EXPECT_EQ(b.stockMoney(pen, store), "75.0000");
    EXPECT_EQ(b.stockMoney(pad, store), "0.0000");
    // Cost of goods sold: on the lines, on the bill and in the vouchers.
    EXPECT_EQ(b.rows("SELECT COSTPRICE FROM BILLDETAIL WHERE BILL_ID = " + num(saleId) + " ORDER BY ID_"),
              (std::vector<std::vector<std::string>>{{"12.5000"}, {"3.0000"}, {"8.0000"}}));
    // COSTSUM on the bill is the sum over its lines, 50 + 30 + 40, and must match what the
    // vouchers move from stock (1243) to cost (5401).
    EXPECT_EQ(b.text("SELECT COSTSUM FROM BILL WHERE ID_ = " + num(saleId)), "120.0000");
    EXPECT_EQ(b.voucherNet(saleId, "5401"), "120.0000");
    EXPECT_EQ(b.voucherNet(saleId, "1243"), "-120.0000");
    EXPECT_EQ(b.voucherNet(saleId, "5101"), "-180.0000");
    EXPECT_EQ(b.voucherNet(saleId, "1131"), "180.0000");
    EXPECT_EQ(b.recieve(customer), "180.0000");
    EXPECT_EQ(b.text("SELECT CODE_ FROM BILL WHERE ID_ = " + num(saleId)), "XS-0001");
    EXPECT_EQ(b.number("SELECT COUNT(*) FROM STOCKIO WHERE BILL_ID = " + num(saleId)), 3);

    // The reversal is a bill of its own with its own id. It is posted with status 1, points back
    // to the sale through SPECIAL_ID, and leaves the sale in place with status 2.
    auto redId = b.redWord(saleId);

    EXPECT_EQ(b.stockQty(pen, store), 10);
    EXPECT_EQ(b.stockQty(ink, store), 20);
    EXPECT_EQ(b.stockQty(pad, store), 5);
    EXPECT_EQ(b.stockMoney(pen, store), "125.0000");
    EXPECT_EQ(b.stockMoney(pad, store), "40.0000");
    EXPECT_EQ(b.recieve(customer), "0.0000");
    EXPECT_EQ(b.status(saleId), 2);
    EXPECT_EQ(b.status(redId), 1);
    EXPECT_EQ(b.text("SELECT CODE_ FROM BILL WHERE ID_ = " + num(redId)), "红冲-XS-0001");
    EXPECT_EQ(b.text("SELECT SPECIAL_ID FROM BILL WHERE ID_ = " + num(redId)), num(saleId));
    // Each red line refers to its original through OLDID and carries the opposite direction, so
    // goods that went out with -1 come back with 1.
    EXPECT_EQ(b.rows("SELECT D.INOUT, O.INOUT FROM BILLDETAIL D JOIN BILLDETAIL O ON O.ID_ = D.OLDID "
                     "WHERE D.BILL_ID = " + num(redId) + " ORDER BY D.ID_"),
              (std::vector<std::vector<std::string>>{{"1", "-1"}, {"1", "-1"}, {"1", "-1"}}));
    // The red-ink vouchers cancel the sale's: every account is back where it was.
    EXPECT_EQ(b.voucherNet(redId, "1131"), "-180.0000");
    EXPECT_EQ(b.voucherNet(redId, "5401"), "-120.0000");
    // Red-ink entries stay on the same side with a negative amount instead of swapping debit and
    // credit. The sale debited 180 to 1131 and 120 to 5401, so the red debits add up to -300;
    // swapped sides would give a positive sum.
    EXPECT_EQ(b.text("SELECT SUM(DEBIT) FROM CREDENCE WHERE BILL_ID = " + num(redId)), "-300.0000");
    EXPECT_TRUE(b.voucherBalanced(redId));

    // Only the start of the message is fixed, since the time of the reversal follows the quote.
    // The comparisons with rfind at position 0 therefore test for a prefix.
    const std::string already = "此单已经被红冲！红冲时间 \"";
    auto again = b.refusal([&] { b.redWord(saleId); });
    EXPECT_EQ(again.rfind(already, 0), 0u) << again;
    // Posting the cancelled bill itself as a reversal is refused the same way.
    auto direct = b.refusal([&] {
        // This calls the procedure directly, without redWord creating a red bill first. The 1
        // after the bill id asks for a reversal; a normal posting passes 0 there.
        fb::Transaction tr(b.attachment());
        fb::executeProcedure(b.attachment(), tr, "P_AUDITBILL_EX",
                             {fb::Value(saleId), fb::Value(1), fb::Value(""), fb::Value(0), fb::Value(1)});
    });
    EXPECT_EQ(direct.rfind(already, 0), 0u) << direct;
    // Nothing of the refused attempts stayed.
    EXPECT_EQ(b.number("SELECT COUNT(*) FROM BILL WHERE SPECIAL_ID = " + num(saleId)), 1);
    EXPECT_EQ(b.stockQty(pen, store), 10);
    EXPECT_EQ(b.recieve(customer), "0.0000");

    // The purchase is still posted with status 1, so a second posting must be refused, or its
    // stock and payable would count twice. The next check uses a fresh id that no bill was saved
    // under.
    EXPECT_EQ(b.refusal([&] { b.post(purchaseId); }), "单据已经审核，不能重复审核！");
    EXPECT_EQ(b.refusal([&] { b.post(b.newId()); }), "指定的审核单据不存在！");
}

// What each bill type does to stock, partner balances and vouchers. Every case starts from a
// storehouse holding 10 units of a goods bought at 6 (cost 60) and a second, empty storehouse.
struct TypeCase {
    // Only labels a failing case. It differs from the type where one type has several cases, as
    // with the two stock checks.
    const char* name;
    // Written to the bill exactly as spelled here, including the mixed use of capitals, since
    // posting chooses its behaviour by this text.
    std::string type;
    // Direction of the line: 1 brings goods in, -1 takes them out, 2 moves them between
    // storehouses, and 0 is used where the line itself gives no direction, as in stock checks and
    // cost changes.
    int inout;
    // For a stock check this is the counted quantity, not the change: 12 against a book quantity
    // of 10 is a gain of 2.
    double qty;
    // For a cost change this is the new unit cost. Types that take goods out at cost pass 0, which
    // shows that the booked amount comes from the stock and not from the line.
    std::string price;
    double stockAfter;          // first storehouse
    double otherAfter;          // second storehouse
    std::string stockMoneyAfter;
    std::string recieve;
    std::string pay;
    // Accounts not listed are not compared one by one; the test's balance check still covers them
    // in total. With an empty list, only that balance check applies.
    std::vector<std::pair<std::string, std::string>> vouchers;   // account code, net amount
};

// The table is built once, on the first call, and handed out by reference, so a caller can keep
// references to its rows for as long as the tests run.
const std::vector<TypeCase>& typeCases() {
    // Goods leave at their cost of 6, whatever the line's price. A purchase return of 4 at 7 takes
    // 24 from stock and 28 off the payable, and the 4 between them goes to 5104. A sale return of
    // 2 at 10 comes back at cost too, giving 60 + 12 = 72. Purchases and gifts received enter at
    // the line's price, so 1 at 9 gives 69. The cost change revalues 10 units from 6 to 7.5, which
    // books 15.
    static const std::vector<TypeCase> cases = {
        TypeCase{"Purchase", "Purchase", 1, 5, "8", 15, 0, "100.0000", "0.0000", "40.0000",
                 {{"1243", "40.0000"}, {"2121", "-40.0000"}}},
        TypeCase{"PurchaseReturn", "PurchaseReturn", -1, 4, "7", 6, 0, "36.0000", "0.0000", "-28.0000",
                 {{"1243", "-24.0000"}, {"2121", "28.0000"}, {"5104", "-4.0000"}}},
        TypeCase{"Sale", "Sale", -1, 3, "10", 7, 0, "42.0000", "30.0000", "0.0000",
                 {{"1131", "30.0000"}, {"5101", "-30.0000"}, {"5401", "18.0000"}, {"1243", "-18.0000"}}},
        TypeCase{"Retail", "RETAIL", -1, 1, "10", 9, 0, "54.0000", "10.0000", "0.0000",
                 {{"5101", "-10.0000"}, {"5401", "6.0000"}}},
        TypeCase{"SaleReturn", "SaleReturn", 1, 2, "10", 12, 0, "72.0000", "-20.0000", "0.0000",
                 {{"1131", "-20.0000"}, {"5101", "20.0000"}, {"5401", "-12.0000"}, {"1243", "12.0000"}}},
        TypeCase{"Loss", "Loss", -1, 2, "0", 8, 0, "48.0000", "0.0000", "0.0000",
                 {{"1243", "-12.0000"}, {"55060001", "12.0000"}}},
        TypeCase{"Overflow", "OVERFLOW", 1, 2, "6", 12, 0, "72.0000", "0.0000", "0.0000",
                 {{"1243", "12.0000"}, {"51040001", "-12.0000"}}},
        TypeCase{"SendIn", "SendIn", 1, 1, "9", 11, 0, "69.0000", "0.0000", "0.0000",
                 {{"1243", "9.0000"}, {"51040002", "-9.0000"}}},
        TypeCase{"SendOut", "SendOut", -1, 1, "0", 9, 0, "54.0000", "0.0000", "0.0000",
                 {{"1243", "-6.0000"}, {"55060002", "6.0000"}}},
        TypeCase{"OtherOut", "OTHEROUT", -1, 5, "0", 5, 0, "30.0000", "0.0000", "0.0000",
                 {{"1243", "-30.0000"}, {"55060001", "30.0000"}}},
        TypeCase{"MaterialRequest", "MATERIALREQUEST", -1, 1, "0", 9, 0, "54.0000", "0.0000", "0.0000", {}},
        TypeCase{"EndProductIn", "ENDPRODUCTIN", 1, 1, "7", 11, 0, "67.0000", "0.0000", "0.0000", {}},
        TypeCase{"Move", "MOVEGOODS", 2, 4, "6", 6, 4, "36.0000", "0.0000", "0.0000", {}},
        TypeCase{"StockCheckGain", "StockCheck", 0, 12, "0", 12, 0, "72.0000", "0.0000", "0.0000",
                 {{"1243", "12.0000"}, {"51040001", "-12.0000"}}},
        TypeCase{"StockCheckLoss", "StockCheck", 0, 7, "0", 7, 0, "42.0000", "0.0000", "0.0000",
                 {{"1243", "-18.0000"}, {"55060001", "18.0000"}}},
        TypeCase{"CostChange", "COSTCHANGE", 0, 10, "7.5", 10, 0, "75.0000", "0.0000", "0.0000",
                 {{"1243", "15.0000"}, {"51040003", "-15.0000"}}}};
    return cases;
}

// Every pass makes new storehouses, partners and goods. The expected figures start from 10 units
// worth 60 and from zero balances, so anything left over from an earlier case would spoil them.
TEST_F(Posting, EachBillTypeMovesStockAndBalancesAndItsReversalRestoresThem) {
    Book& b = book();
    for (const TypeCase& c : typeCases()) {
        SCOPED_TRACE(c.name);
        auto store = b.storehouse("一仓"), other = b.storehouse("二仓");
        auto partner = b.partner("往来单位");
        auto g = b.goods("商品");
        // The opening stock is bought from a partner other than the one under test. Otherwise its
        // payable of 60 would be mixed into the balance compared below.
        Bill opening{.type = "Purchase", .partner = b.partner("进货商"), .store = store,
                     .lines = {{.goods = g, .qty = 10, .price = "6", .inout = 1}}};
        b.post(b.save(opening));

        Bill bill{.type = c.type, .partner = partner, .store = store,
                  .lines = {{.goods = g, .qty = c.qty, .price = c.price, .inout = c.inout}}};
        // A move takes goods from srcStore and brings them to store. The first storehouse has to
        // become the source here, so that stockAfter still describes the one holding the opening
        // stock.
        if (c.type == "MOVEGOODS") {
            bill.srcStore = store;
            bill.store = other;
        }
        // For a stock check qty2 holds the book quantity that the count is set against. A count of
        // 7 against 10 gives a loss of 3, booked as 3 × 6 = 18.
        if (c.type == "StockCheck") bill.lines[0].qty2 = 10;
        // A cost change reads the old and new unit cost from costPrice and costPrice2. The case
        // keeps its new cost in the price field, so it is copied over and the line's own price is
        // cleared.
        if (c.type == "COSTCHANGE") {
            bill.lines[0].costPrice = "6";
            bill.lines[0].costPrice2 = c.price;
            bill.lines[0].price = "0";
        }
        auto id = b.save(bill);
        b.post(id);

        EXPECT_DOUBLE_EQ(b.stockQty(g, store), c.stockAfter);
        EXPECT_DOUBLE_EQ(b.stockQty(g, other), c.otherAfter);
        EXPECT_EQ(b.stockMoney(g, store), c.stockMoneyAfter);
        EXPECT_EQ(b.recieve(partner), c.recieve);
        EXPECT_EQ(b.pay(partner), c.pay);
        for (const auto& [code, net] : c.vouchers) EXPECT_EQ(b.voucherNet(id, code), net) << code;
        EXPECT_TRUE(b.voucherBalanced(id));

        // Reversal brings everything back.
        b.redWord(id);
        EXPECT_DOUBLE_EQ(b.stockQty(g, store), 10);
        EXPECT_DOUBLE_EQ(b.stockQty(g, other), 0);
        // The value has to return as well as the quantity. For the cost change the quantity never
        // moved, so this is the check that notices a missing reversal there.
        EXPECT_EQ(b.stockMoney(g, store), "60.0000");
        EXPECT_EQ(b.recieve(partner), "0.0000");
        EXPECT_EQ(b.pay(partner), "0.0000");
    }
}

// With moveMode 1 the goods arrive at the line's price instead of their cost. Four units leave at
// 5, taking 20 from the first storehouse, and arrive at 6, adding 24 to the second. The 4 gained
// is credited to 51040003.
TEST_F(Posting, MoveAtANewPriceBooksTheDifference) {
    Book& b = book();
    auto a = b.storehouse("甲仓"), c = b.storehouse("乙仓");
    auto g = b.goods("调拨商品");
    b.buy(g, a, 10, "5");
    Bill move{.type = "MOVEGOODS", .store = c, .srcStore = a, .moveMode = 1,
              .lines = {{.goods = g, .qty = 4, .price = "6", .inout = 2}}};
    auto id = b.save(move);
    b.post(id);
    EXPECT_EQ(b.stockMoney(g, a), "30.0000");
    EXPECT_EQ(b.stockMoney(g, c), "24.0000");
    // Both storehouses post to the same stock account, so its net is only the change in value: 24
    // in less 20 out.
    EXPECT_EQ(b.voucherNet(id, "1243"), "4.0000");
    EXPECT_EQ(b.voucherNet(id, "51040003"), "-4.0000");
}

// The direction of a line tells consumed goods (-1) from produced ones (1). The prices of the
// produced lines serve only as weights for sharing out the consumed cost; they do not set the new
// cost themselves.
TEST_F(Posting, SplitGivesTheConsumedCostToTheProducedGoods) {
    Book& b = book();
    auto s = b.storehouse("拆装仓");
    auto box = b.goods("礼盒"), cup = b.goods("杯子"), plate = b.goods("盘子");
    b.buy(box, s, 2, "50");
    Bill split{.type = "SPLIT", .store = s, .srcStore = s,
               .lines = {{.goods = box, .qty = 1, .price = "0", .inout = -1},
                         {.goods = cup, .qty = 2, .price = "15", .inout = 1},
                         {.goods = plate, .qty = 1, .price = "10", .inout = 1}}};
    auto id = b.save(split);
    b.post(id);
    EXPECT_EQ(b.stockQty(box, s), 1);
    // 50 shared 30 : 10 by the produced lines' values.
    EXPECT_EQ(b.stockMoney(cup, s), "37.5000");
    EXPECT_EQ(b.stockMoney(plate, s), "12.5000");
    // The total stock value stays at 100, now spread as 50 for the remaining box, 37.5 and 12.5.
    // No account changes, so no voucher is written.
    EXPECT_EQ(b.number("SELECT COUNT(*) FROM CREDENCE WHERE BILL_ID = " + num(id)), 0);
}

TEST_F(Posting, ExchangeAndSerialChangeAndReversalOfADraft) {
    Book& b = book();
    auto s = b.storehouse("换货仓");
    auto customer = b.partner("换货客户");
    auto g = b.goods("换货商品");
    b.buy(g, s, 10, "6");
    // Three go out at 10, one comes back at 10: the customer owes 20.
    Bill exchange{.type = "SaleAndReturn", .partner = customer, .store = s, .total = "20",
                  .lines = {{.goods = g, .qty = 3, .price = "10", .inout = -1},
                            {.goods = g, .qty = 1, .price = "10", .inout = 1}}};
    auto x = b.save(exchange);
    b.post(x);
    EXPECT_EQ(b.stockQty(g, s), 8);
    EXPECT_EQ(b.recieve(customer), "20.0000");
    EXPECT_EQ(b.voucherNet(x, "5101"), "-20.0000");
    EXPECT_EQ(b.voucherNet(x, "5401"), "12.0000");
    // Cost is netted like revenue: three out at 6 make 18, one back makes 6, which leaves 12 on
    // the bill and in 5401.
    EXPECT_EQ(b.text("SELECT COSTSUM FROM BILL WHERE ID_ = " + num(x)), "12.0000");

    // The third argument makes the goods tracked by serial number, so each unit has its own row in
    // SEQUENCESTOCK with its own cost.
    auto phone = b.goods("换号手机", 2, true, "台");
    Bill purchase{.type = "Purchase", .partner = b.partner("供"), .store = s,
                  .lines = {{.goods = phone, .qty = 1, .price = "700", .inout = 1, .serials = {"OLD-1"}}}};
    b.post(b.save(purchase));
    Bill change{.type = "SequenceChange", .store = s, .lines = {{.goods = phone, .qty = 1, .price = "0"}}};
    auto c = b.save(change);
    // The old and new serials are written straight to the draft's line. This must happen before
    // posting, which reads them to rename the stock row.
    b.exec({"UPDATE BILLDETAIL SET OLDSEQUENCECODE = 'OLD-1', NEWSEQUENCECODE = 'NEW-1' WHERE BILL_ID = " + num(c)});
    b.post(c);
    // The query runs again at each call, so the same helper shows the state after the change and
    // after its reversal. The cost of 700 must stay with the unit through both.
    auto codes = [&] {
        return b.rows("SELECT SEQUENCECODE, COSTPRICE FROM SEQUENCESTOCK WHERE GOODSID = " + num(phone));
    };
    EXPECT_EQ(codes(), (std::vector<std::vector<std::string>>{{"NEW-1", "700.0000"}}));
    b.redWord(c);
    EXPECT_EQ(codes(), (std::vector<std::vector<std::string>>{{"OLD-1", "700.0000"}}));

    // Nothing has been posted for a draft, so there is nothing to reverse. The refusal must also
    // leave it at status 0, still open for a normal posting.
    Bill draft{.type = "Sale", .partner = customer, .store = s,
               .lines = {{.goods = g, .qty = 1, .price = "10", .inout = -1}}};
    auto d = b.save(draft);
    EXPECT_EQ(b.refusal([&] { b.redWord(d); }), "未审核的单据不能红冲！");
    EXPECT_EQ(b.status(d), 0);
}

// Posting must not commit by itself. A caller may combine it with other work in one transaction
// and has to be able to undo everything together.
TEST_F(Posting, PostingRunsInTheCallersTransaction) {
    Book& b = book();
    auto s = b.storehouse("事务仓");
    auto g = b.goods("事务商品");
    // The box is a separate goods id tied to the base goods at a rate of 12. Bills may name the
    // box, while stock is kept under the base goods.
    auto box = b.unit(g, "箱", 12);
    b.buy(g, s, 30, "2");
    // One box is 12 base units; its cost is that of 12 units.
    Bill sale{.type = "Sale", .partner = b.partner("客"), .store = s,
              .lines = {{.goods = box, .qty = 1, .price = "40", .inout = -1}}};
    auto id = b.save(sale);
    {
        fb::Transaction tr(b.attachment());
        fb::executeProcedure(b.attachment(), tr, "P_AUDITBILL_EX",
                             {fb::Value(id), fb::Value(0), fb::Value("XS-T"), fb::Value(0), fb::Value(1)});
        // Ends the transaction without keeping the posting. If the procedure had committed on its
        // own, the reads below would still find its stock movement and vouchers.
        tr.rollback();
    }
    // The caller rolled back: nothing of the posting stayed.
    EXPECT_EQ(b.stockQty(g, s), 30);
    EXPECT_EQ(b.status(id), 0);
    EXPECT_EQ(b.number("SELECT COUNT(*) FROM CREDENCE WHERE BILL_ID = " + num(id)), 0);
    EXPECT_EQ(b.number("SELECT COUNT(*) FROM STOCKIO WHERE BILL_ID = " + num(id)), 0);

    // The same bill posts normally now, which also shows that the rollback left it a draft. Stock
    // goes from 30 to 18, since one box takes 12 base units.
    b.post(id);
    EXPECT_EQ(b.stockQty(g, s), 18);
    // The bill line keeps the cost per unit sold, 12 × 2 = 24 for the box. The movement record is
    // in base units instead: the base goods, -12 pieces, -24 in cost.
    EXPECT_EQ(b.text("SELECT COSTPRICE FROM BILLDETAIL WHERE BILL_ID = " + num(id)), "24.0000");
    EXPECT_EQ(b.rows("SELECT GOODS_ID, QTY, COSTSUM FROM STOCKIO WHERE BILL_ID = " + num(id)),
              (std::vector<std::vector<std::string>>{{num(g), "-12.0000", "-24.0000"}}));
}

TEST_F(Posting, GiveUpMoneyAndPaymentsOnTheBill) {
    Book& b = book();
    auto s = b.storehouse("仓");
    auto supplier = b.partner("供应商"), customer = b.partner("客户");
    auto g = b.goods("商品");
    // The 10 given up lowers the payable and is credited to 5104, but the goods still enter stock
    // at the full 100. A payment is a pair of type and amount; type 1 lands in account 1001 here,
    // and type 2 in 1002 on the sale below.
    Bill purchase{.type = "Purchase", .partner = supplier, .store = s, .giveUp = "10",
                  .payments = {{1, "50"}}, .lines = {{.goods = g, .qty = 10, .price = "10", .inout = 1}}};
    auto p = b.save(purchase);
    b.post(p);
    EXPECT_EQ(b.pay(supplier), "40.0000");            // 100 − 10 given up − 50 paid in cash
    EXPECT_EQ(b.voucherNet(p, "1001"), "-50.0000");
    EXPECT_EQ(b.voucherNet(p, "5104"), "-10.0000");
    EXPECT_EQ(b.stockMoney(g, s), "100.0000");

    // On a sale the money given up is an expense, debited to 55060004, and revenue is not reduced.
    // The debits 65 + 30 + 5 cover the 100 of revenue, and the cost entries balance among
    // themselves.
    Bill sale{.type = "Sale", .partner = customer, .store = s, .giveUp = "5",
              .payments = {{2, "30"}}, .lines = {{.goods = g, .qty = 5, .price = "20", .inout = -1}}};
    auto id = b.save(sale);
    b.post(id);
    EXPECT_EQ(b.recieve(customer), "65.0000");        // 100 − 5 − 30 into the bank
    EXPECT_EQ(b.voucherNet(id, "1002"), "30.0000");
    EXPECT_EQ(b.voucherNet(id, "55060004"), "5.0000");
    EXPECT_TRUE(b.voucherBalanced(id));
}

TEST_F(Posting, FinanceBillsMoveCashAndBalances) {
    Book& b = book();
    auto partner = b.partner("往来");
    auto cash = b.accountId("1001"), bank = b.accountId("1002");
    auto fee = b.accountId("55060001"), income = b.accountId("51040001");
    // One finance bill of 100 each. The expected receivable and payable are running balances after
    // the bill, not the effect of that bill alone.
    struct Case {
        std::string type;
        // The other side of the entry for bills between two accounts, such as a fee paid from
        // cash. It is 0 for the types that book against the partner's balance.
        std::int64_t headerAccount;
        std::int64_t lineAccount;
        std::string recieve, pay;
        std::string lineNet;
    };
    // The order of the rows matters, because all bills share one partner. The receivable goes to
    // 100, back to 0 with the receipt, and to -100 with the decrease; the payable follows the same
    // pattern. The last three types shift money between accounts and must leave both at -100.
    std::vector<Case> cases = {
        {"RecieveIncrease", 0, income, "100.0000", "0.0000", "-100.0000"},
        {"Receive", 0, cash, "0.0000", "0.0000", "100.0000"},
        {"PayIncrease", 0, fee, "0.0000", "100.0000", "100.0000"},
        {"Pay", 0, bank, "0.0000", "0.0000", "-100.0000"},
        {"RecieveDecrease", 0, fee, "-100.0000", "0.0000", "100.0000"},
        {"PayDecrease", 0, income, "-100.0000", "-100.0000", "-100.0000"},
        {"CommonFee", cash, fee, "-100.0000", "-100.0000", "100.0000"},
        {"OtherIncome", bank, income, "-100.0000", "-100.0000", "-100.0000"},
        {"ShiftMoney", cash, bank, "-100.0000", "-100.0000", "100.0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Finance lines have no goods. The amount stands in total and the price stays 0.
        Bill bill{.type = c.type, .partner = partner, .account = c.headerAccount,
                  .lines = {{.price = "0", .total = "100", .account = c.lineAccount}}};
        auto id = b.save(bill);
        b.post(id);
        EXPECT_EQ(b.recieve(partner), c.recieve);
        EXPECT_EQ(b.pay(partner), c.pay);
        EXPECT_EQ(b.text("SELECT SUM(DEBIT - CREDIT) FROM CREDENCE WHERE BILL_ID = " + num(id) +
                         " AND ACCOUNT_ID = " + num(c.lineAccount)), c.lineNet);
        EXPECT_TRUE(b.voucherBalanced(id));
    }
    // A voucher entered by hand: each line as written; a receivable line moves the partner.
    Bill voucher{.type = "AccountCredence", .partner = partner,
                 .lines = {{.price = "0", .total = "30", .account = b.accountId("1131")},
                           {.price = "0", .total = "0", .account = cash, .credit = "30"}}};
    auto v = b.save(voucher);
    b.post(v);
    // The hand-written debit of 30 to 1131 raises the receivable left by the loop from -100 to
    // -70. The cash line carries its 30 in credit, with a total of 0.
    EXPECT_EQ(b.recieve(partner), "-70.0000");
    // Fixed assets bought partly on credit; money lent to a partner.
    auto other = b.partner("设备商");
    Bill equipment{.type = "EquipmentBuy", .partner = other, .account = cash,
                   .lines = {{.price = "0", .total = "1000", .account = b.accountId("1501")}}};
    auto e = b.save(equipment);
    // CURMONEY is the part paid at once and has to be set before posting. With 400 of 1000 paid
    // from the header's cash account, the remaining 600 becomes a payable to the partner.
    b.exec({"UPDATE BILL SET CURMONEY = 400 WHERE ID_ = " + num(e)});
    b.post(e);
    EXPECT_EQ(b.voucherNet(e, "1501"), "1000.0000");
    EXPECT_EQ(b.voucherNet(e, "1001"), "-400.0000");
    EXPECT_EQ(b.voucherNet(e, "2121"), "-600.0000");
    EXPECT_EQ(b.pay(other), "600.0000");
    // With moveMode 0 this is money lent: cash goes down by 200, 11420002 is debited, and the
    // partner's receivable rises by the same amount.
    Bill lend{.type = "BorrowMoney", .partner = other, .moveMode = 0,
              .lines = {{.price = "0", .total = "200", .account = cash}}};
    auto l = b.save(lend);
    b.post(l);
    EXPECT_EQ(b.voucherNet(l, "11420002"), "200.0000");
    EXPECT_EQ(b.voucherNet(l, "1001"), "-200.0000");
    EXPECT_EQ(b.recieve(other), "200.0000");

    // Debits of 30 against credits of 20 must be refused as a whole, with the bill left a draft.
    // No partner is needed, as neither line is a receivable or payable.
    Bill unbalanced{.type = "AccountCredence",
                    .lines = {{.price = "0", .total = "30", .account = cash},
                              {.price = "0", .total = "0", .account = bank, .credit = "20"}}};
    auto u = b.save(unbalanced);
    EXPECT_EQ(b.refusal([&] { b.post(u); }), "凭证借贷不平衡！");
    EXPECT_EQ(b.status(u), 0);
}

TEST_F(Posting, CostingMethodsTakeTheirLayers) {
    Book& b = book();
    auto s = b.storehouse("批次仓");
    auto supplier = b.partner("供"), customer = b.partner("客");
    // Method 0 takes the oldest layer first: 10 × 10 + 5 × 20 = 200. Method 1 takes the newest
    // first: 10 × 20 + 5 × 10 = 250. Method 2 uses the average of 15: 15 × 15 = 225. What is left
    // is 300 less that cost.
    struct Case { int costEcc; std::string cogs; std::string left; };
    // Bought 10 at 10, then 10 at 20; 15 sold.
    for (const Case& c : {Case{0, "200.0000", "100.0000"}, Case{1, "250.0000", "50.0000"},
                          Case{2, "225.0000", "75.0000"}}) {
        SCOPED_TRACE(c.costEcc);
        auto g = b.goods("计价" + std::to_string(c.costEcc), c.costEcc);
        // The two purchases carry different times so that their layers have a clear order, and
        // different batch codes so that the layers can be told apart after the reversal.
        Bill first{.type = "Purchase", .partner = supplier, .store = s, .date = "2026-11-01 09:00:00",
                   .lines = {{.goods = g, .qty = 10, .price = "10", .inout = 1, .batchCode = "B1"}}};
        Bill second{.type = "Purchase", .partner = supplier, .store = s, .date = "2026-11-02 09:00:00",
                    .lines = {{.goods = g, .qty = 10, .price = "20", .inout = 1, .batchCode = "B2"}}};
        b.post(b.save(first));
        b.post(b.save(second));
        Bill sale{.type = "Sale", .partner = customer, .store = s,
                  .lines = {{.goods = g, .qty = 15, .price = "30", .inout = -1}}};
        auto id = b.save(sale);
        b.post(id);
        EXPECT_EQ(b.text("SELECT COSTSUM FROM BILL WHERE ID_ = " + num(id)), c.cogs);
        EXPECT_EQ(b.stockMoney(g, s), c.left);
        // Average costing keeps no layers at all. For the other methods the count stays at 2
        // although the sale empties one of them, so a used-up layer remains as a row with quantity
        // 0.
        EXPECT_EQ(b.number("SELECT COUNT(*) FROM STOCK_BATCH WHERE GOODSID = " + num(g)), c.costEcc == 2 ? 0 : 2);
        if (c.costEcc != 2) {
            EXPECT_EQ(b.text("SELECT SUM(COSTSUM) FROM STOCK_BATCH WHERE GOODSID = " + num(g)), c.left);
        }
        // The reversal puts the same layers back.
        b.redWord(id);
        EXPECT_EQ(b.stockMoney(g, s), "300.0000");
        if (c.costEcc != 2) {
            EXPECT_EQ(b.rows("SELECT BATCH_CODE, QTY FROM STOCK_BATCH WHERE GOODSID = " + num(g) + " ORDER BY ID_"),
                      (std::vector<std::vector<std::string>>{{"B1", "10.0000"}, {"B2", "10.0000"}}));
        }
    }

    // By hand: the line must name its layer.
    auto g = b.goods("手工指定", 3);
    Bill in1{.type = "Purchase", .partner = supplier, .store = s,
             .lines = {{.goods = g, .qty = 10, .price = "10", .inout = 1},
                       {.goods = g, .qty = 10, .price = "20", .inout = 1}}};
    auto inId = b.save(in1);
    b.post(inId);
    // Posting stores the id of the new layer on the purchase line. The second line's layer, bought
    // at 20, is taken so that a fallback to the oldest layer would give a cost of 50 instead of
    // 100.
    auto second = b.text("SELECT BATCH_ID FROM BILLDETAIL WHERE ID_ = " + num(in1.lines[1].id));
    Bill noBatch{.type = "Sale", .partner = customer, .store = s,
                 .lines = {{.goods = g, .qty = 5, .price = "30", .inout = -1}}};
    auto nb = b.save(noBatch);
    EXPECT_EQ(b.refusal([&] { b.post(nb); }), "商品<手工指定>按批次管理，请选择批次！");
    Bill chosen{.type = "Sale", .partner = customer, .store = s,
                .lines = {{.goods = g, .qty = 5, .price = "30", .inout = -1, .batch = std::stoll(second)}}};
    auto ch = b.save(chosen);
    b.post(ch);
    EXPECT_EQ(b.text("SELECT COSTSUM FROM BILL WHERE ID_ = " + num(ch)), "100.0000");
    EXPECT_EQ(b.text("SELECT QTY FROM STOCK_BATCH WHERE ID_ = " + second), "5.0000");
}

TEST_F(Posting, NegativeStockIsRefusedUnlessTheShopAllowsIt) {
    Book& b = book();
    auto s = b.storehouse("小仓");
    auto customer = b.partner("客");
    auto g = b.goods("紧俏货");
    b.buy(g, s, 3, "10");
    Bill sale{.type = "Sale", .partner = customer, .store = s,
              .lines = {{.goods = g, .qty = 5, .price = "20", .inout = -1}}};
    auto id = b.save(sale);

    // Asked before posting: the goods, the stock and what would be left.
    auto neg = b.rows("SELECT GOODSID, STOREHOUSE_ID, CAST(STOCKQTY AS NUMERIC(18,4)), "
                      "CAST(BILLQTY AS NUMERIC(18,4)), CAST(RESULTQTY AS NUMERIC(18,4)) FROM P_NEGATIVESTOCKDETAIL(" +
                      num(id) + ", 0)");
    ASSERT_EQ(neg.size(), 1u);
    // The row lists the stock, the signed quantity of the bill and the result: 3 - 5 = -2. The
    // casts fix the text at four decimals, so that it can be compared directly.
    EXPECT_EQ(neg[0], (std::vector<std::string>{num(g), num(s), "3.0000", "-5.0000", "-2.0000"}));
    EXPECT_TRUE(b.rows("SELECT * FROM P_NEGATIVESTOCKDETAIL(" + num(id) + ", 1)").empty());

    // The check during posting must hold by itself, whether or not the caller asked beforehand.
    // The refusal leaves stock, status and the customer's balance untouched.
    EXPECT_EQ(b.refusal([&] { b.post(id); }), "商品<紧俏货>在仓库<小仓>中库存不足！");
    EXPECT_EQ(b.stockQty(g, s), 3);
    EXPECT_EQ(b.status(id), 0);
    EXPECT_EQ(b.recieve(customer), "0.0000");

    // Goods cannot move without a storehouse.
    Bill nowhere{.type = "Loss", .lines = {{.goods = g, .qty = 1, .price = "0", .inout = -1}}};
    auto n = b.save(nowhere);
    EXPECT_EQ(b.refusal([&] { b.post(n); }), "商品<紧俏货>没有指定仓库！");

    // A shop that allows negative stock posts it.
    b.exec({"INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (3, '三号店', '03')",
            "UPDATE SYSCONFIG SET CURVALUE = '1' WHERE SHOPID = 3 AND NAME_ = 'CanNegtiveStock'"});
    // The permission follows the bill's shop, not the storehouse: the same storehouse refused this
    // quantity a moment ago. The refused sale took nothing, so 3 - 5 gives -2.
    Bill allowed{.type = "Sale", .partner = customer, .store = s, .shop = 3,
                 .lines = {{.goods = g, .qty = 5, .price = "20", .inout = -1}}};
    b.post(b.save(allowed));
    EXPECT_EQ(b.stockQty(g, s), -2);
}

// Four were bought and three sold, so only one is left and the reversal cannot take four back out.
// The purchase must stay posted, without a red bill left behind.
TEST_F(Posting, ReversingAPurchaseWhoseGoodsAreSoldIsRefused) {
    Book& b = book();
    auto s = b.storehouse("仓");
    auto g = b.goods("先进先出", 0);
    auto p = b.buy(g, s, 4, "10");
    Bill sale{.type = "Sale", .partner = b.partner("客"), .store = s,
              .lines = {{.goods = g, .qty = 3, .price = "20", .inout = -1}}};
    b.post(b.save(sale));
    auto refused = b.refusal([&] { b.redWord(p); });
    EXPECT_NE(refused.find("库存不足"), std::string::npos) << refused;
    EXPECT_EQ(b.status(p), 1);
    EXPECT_EQ(b.number("SELECT COUNT(*) FROM BILL WHERE SPECIAL_ID = " + num(p)), 0);
    EXPECT_EQ(b.stockQty(g, s), 1);
}

TEST_F(Posting, CreditLimitsRefuseUnlessIgnored) {
    Book& b = book();
    auto s = b.storehouse("仓");
    auto customer = b.partner("赊账客户", "100");
    auto g = b.goods("商品");
    b.buy(g, s, 10, "10");
    // The sale of 6 × 20 = 120 exceeds the partner's limit of 100, which was given when the
    // partner was made. Passing 0 as the second argument of post enforces the limit; 1 ignores it,
    // and the same draft then goes through.
    Bill sale{.type = "Sale", .partner = customer, .store = s,
              .lines = {{.goods = g, .qty = 6, .price = "20", .inout = -1}}};
    auto id = b.save(sale);
    EXPECT_EQ(b.refusal([&] { b.post(id, 0); }), "往来单位<赊账客户>超出信用额度！");
    EXPECT_EQ(b.recieve(customer), "0.0000");
    b.post(id, 1);
    EXPECT_EQ(b.recieve(customer), "120.0000");
    // A receipt lowers the receivable and is never refused for the limit.
    Bill receipt{.type = "Receive", .partner = customer,
                 .lines = {{.price = "0", .total = "10", .account = b.accountId("1001")}}};
    b.post(b.save(receipt), 0);
    // The balance of 110 is still above the limit of 100, although this posting enforced the
    // limit. What counts is the direction of the change, or a customer over the limit could not
    // pay the debt down.
    EXPECT_EQ(b.recieve(customer), "110.0000");
}

TEST_F(Posting, SerialNumbersComeInGoOutAndComeBack) {
    Book& b = book();
    auto a = b.storehouse("甲"), c = b.storehouse("乙");
    auto customer = b.partner("客");
    auto phone = b.goods("手机", 2, true, "台");
    Bill purchase{.type = "Purchase", .partner = b.partner("供"), .store = a,
                  .lines = {{.goods = phone, .qty = 2, .price = "1000", .inout = 1, .serials = {"SN1", "SN2"}}}};
    b.post(b.save(purchase));
    // Lists the serials lying in one storehouse, sorted so that the comparison does not depend on
    // the order of insertion.
    auto serials = [&](std::int64_t store) {
        return b.rows("SELECT SEQUENCECODE FROM SEQUENCESTOCK WHERE GOODSID = " + num(phone) +
                      " AND STOREHOUSEID = " + num(store) + " ORDER BY SEQUENCECODE");
    };
    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(serials(a), (Rows{{"SN1"}, {"SN2"}}));
    EXPECT_EQ(b.text("SELECT COSTPRICE FROM SEQUENCESTOCK WHERE SEQUENCECODE = 'SN1'"), "1000.0000");

    // SN2 is still in stock from the first purchase, and one serial cannot stand for two units.
    // The check procedure and the posting must give the same message, so that a warning shown
    // beforehand matches the later refusal.
    Bill again{.type = "Purchase", .partner = b.partner("供2"), .store = a,
               .lines = {{.goods = phone, .qty = 1, .price = "900", .inout = 1, .serials = {"SN2"}}}};
    auto againId = b.save(again);
    EXPECT_EQ(b.text("SELECT AMESSAGE FROM P_CHECKSEQUENCECODE(" + num(again.lines[0].id) + ", " + num(a) +
                     ", 1, 'Purchase', 0)"),
              "商品<手机>的序列号<SN2>已有库存记录！");
    EXPECT_EQ(b.refusal([&] { b.post(againId); }), "商品<手机>的序列号<SN2>已有库存记录！");

    Bill sale{.type = "Sale", .partner = customer, .store = a,
              .lines = {{.goods = phone, .qty = 1, .price = "1500", .inout = -1, .serials = {"SN1"}}}};
    auto saleId = b.save(sale);
    // An empty message means that the serials fit. The third argument is the direction: a sale
    // needs its serial in stock, whereas a purchase needs it to be absent.
    EXPECT_EQ(b.text("SELECT AMESSAGE FROM P_CHECKSEQUENCECODE(" + num(sale.lines[0].id) + ", " + num(a) +
                     ", -1, 'Sale', 0)"), "");
    b.post(saleId);
    EXPECT_EQ(serials(a), (Rows{{"SN2"}}));
    Bill twice{.type = "Sale", .partner = customer, .store = a,
               .lines = {{.goods = phone, .qty = 1, .price = "1500", .inout = -1, .serials = {"SN1"}}}};
    auto twiceId = b.save(twice);
    EXPECT_EQ(b.text("SELECT AMESSAGE FROM P_CHECKSEQUENCECODE(" + num(twice.lines[0].id) + ", " + num(a) +
                     ", -1, 'Sale', 0)"), "商品<手机>的序列号<SN1>已无库存！");
    EXPECT_EQ(b.refusal([&] { b.post(twiceId); }), "商品<手机>的序列号<SN1>已无库存！");

    Bill move{.type = "MOVEGOODS", .store = c, .srcStore = a,
              .lines = {{.goods = phone, .qty = 1, .price = "0", .inout = 2, .serials = {"SN2"}}}};
    b.post(b.save(move));
    EXPECT_TRUE(serials(a).empty());
    EXPECT_EQ(serials(c), (Rows{{"SN2"}}));
    EXPECT_EQ(b.text("SELECT GOODSID FROM P_GETSEQUENCEGOODSINFOLIST('SN2', " + num(c) + ")"), num(phone));
    EXPECT_EQ(b.text("SELECT GOODSID FROM P_GETSEQUENCEGOODSINFOLIST('SN2', " + num(a) + ")"), "<none>");

    b.redWord(saleId);
    EXPECT_EQ(serials(a), (Rows{{"SN1"}}));
    // The printed text comes from what the purchase line recorded, so it still names both serials
    // although SN2 has since moved to the other storehouse.
    EXPECT_EQ(b.text("SELECT SEQTEXT FROM P_BILLPRINT_SEQTEXT(" + num(purchase.lines[0].id) + ")"), "SN1,SN2");
}

TEST_F(Posting, BatchesKeepTheirCodesThroughMovesAndBatchChanges) {
    Book& b = book();
    auto a = b.storehouse("甲"), c = b.storehouse("乙");
    auto milk = b.goods("牛奶", 0);
    Bill purchase{.type = "Purchase", .partner = b.partner("供"), .store = a, .date = "2026-10-01 08:00:00",
                  .lines = {{.goods = milk, .qty = 10, .price = "4", .inout = 1, .batchCode = "L20261001"}}};
    b.post(b.save(purchase));
    auto layer = b.text("SELECT BATCH_ID FROM BILLDETAIL WHERE ID_ = " + num(purchase.lines[0].id));
    EXPECT_EQ(b.rows("SELECT BATCH_CODE, QTY, COSTPRICE, STOREHOUSE_ID FROM STOCK_BATCH WHERE ID_ = " + layer),
              (std::vector<std::vector<std::string>>{{"L20261001", "10.0000", "4.0000", num(a)}}));

    Bill move{.type = "MOVEGOODS", .store = c, .srcStore = a,
              .lines = {{.goods = milk, .qty = 6, .price = "0", .inout = 2}}};
    b.post(b.save(move));
    // The move creates a layer in the target storehouse that keeps the batch code and the original
    // stock date, so its age is not reset. Its cost is 6 × 4 = 24, although the move line has a
    // price of 0.
    EXPECT_EQ(b.rows("SELECT BATCH_CODE, QTY, COSTSUM, CAST(CAST(STOCKDATE AS DATE) AS VARCHAR(10)) FROM STOCK_BATCH WHERE GOODSID = " +
                     num(milk) + " AND STOREHOUSE_ID = " + num(c)),
              (std::vector<std::vector<std::string>>{{"L20261001", "6.0000", "24.0000", "2026-10-01"}}));
    auto moved = b.text("SELECT ID_ FROM STOCK_BATCH WHERE GOODSID = " + num(milk) + " AND STOREHOUSE_ID = " + num(c));

    // A batch change works within one storehouse: it takes the quantity from the layer named by
    // batch and puts it, at the same cost, into a layer with the new code. It therefore needs the
    // id of the moved layer read above.
    Bill change{.type = "GOODSBATCHCHANGE", .store = c,
                .lines = {{.goods = milk, .qty = 6, .price = "0", .inout = 2, .batch = std::stoll(moved),
                           .newBatchCode = "L-NEW"}}};
    b.post(b.save(change));
    // Leaves out layers with quantity 0, so the emptied source layer does not appear next to the
    // new one.
    EXPECT_EQ(b.rows("SELECT BATCH_CODE, QTY, COSTSUM FROM STOCK_BATCH WHERE GOODSID = " + num(milk) +
                     " AND STOREHOUSE_ID = " + num(c) + " AND QTY <> 0"),
              (std::vector<std::vector<std::string>>{{"L-NEW", "6.0000", "24.0000"}}));
    EXPECT_EQ(b.stockQty(milk, c), 6);
    EXPECT_NE(b.text("SELECT NEWBATCHID FROM BILLDETAIL WHERE ID_ = " + num(change.lines[0].id)), "<null>");
}

TEST_F(Posting, SaleFromAnOrderExecutesIt) {
    Book& b = book();
    auto s = b.storehouse("仓");
    auto customer = b.partner("订货客户");
    auto g = b.goods("订货商品");
    b.buy(g, s, 20, "5");
    // Order lines have direction 0: posting an order changes its status but moves no stock. They
    // become outgoing or incoming only in the bill built from them.
    Bill order{.type = "SaleOrder", .partner = customer, .store = s,
               .lines = {{.goods = g, .qty = 10, .price = "9", .inout = 0}}};
    auto orderId = b.save(order);
    b.post(orderId);
    EXPECT_EQ(b.status(orderId), 1);
    EXPECT_EQ(b.stockQty(g, s), 20);

    // A sale draft built from the order takes its open quantity and refers to its line.
    auto draft = b.newId();
    b.exec({"EXECUTE PROCEDURE P_BUILDBILLFROMORDERBILL(" + num(draft) + ", " + num(orderId) + ", 109, 0, 0, 1)"});
    EXPECT_EQ(b.rows("SELECT GOODS_ID, QTY, INOUT, REFBILLDETAIL_ID, TOTALMONEY FROM BILLDETAIL WHERE BILL_ID = " +
                     num(draft)),
              (std::vector<std::vector<std::string>>{{num(g), "10.0000", "-1", num(order.lines[0].id), "90.0000"}}));
    // The customer takes only 6 of the 10. Quantity, line total and bill total are changed
    // together to keep the draft consistent at 6 × 9 = 54.
    b.exec({"UPDATE BILLDETAIL SET QTY = 6, TOTALMONEY = 54 WHERE BILL_ID = " + num(draft),
            "UPDATE BILL SET TOTALMONEY = 54 WHERE ID_ = " + num(draft)});
    b.post(draft);
    // On an order line QTY2 is the quantity executed so far and QTY3 what is still open; together
    // they make the ordered 10. REFCOMPLETED turns to 1 once nothing is open.
    auto orderLine = [&] {
        return b.rows("SELECT D.QTY2, D.QTY3, B.REFCOMPLETED FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID "
                      "WHERE D.ID_ = " + num(order.lines[0].id)).front();
    };
    EXPECT_EQ(orderLine(), (std::vector<std::string>{"6.0000", "4.0000", "0"}));
    EXPECT_EQ(b.refusal([&] {
        fb::Transaction tr(b.attachment());
        fb::executeProcedure(b.attachment(), tr, "P_AUDITBILL_EX",
                             {fb::Value(orderId), fb::Value(1), fb::Value(""), fb::Value(0), fb::Value(1)});
    }), "订单已经执行，不能红冲！");

    // refLine ties this sale to the order line, of which only 4 are open. Five are therefore
    // reported as too many, and the report is empty once the quantity is cut to 4.
    Bill rest{.type = "Sale", .partner = customer, .store = s,
              .lines = {{.goods = g, .qty = 5, .price = "9", .inout = -1, .refLine = order.lines[0].id}}};
    auto restId = b.save(rest);
    auto over = b.rows("SELECT DETAILID, MESSAGE FROM P_AUDITBILL_CHECKQTY(" + num(restId) + ", 0)");
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0][1], "商品<订货商品>的数量超出订单未执行数量！");
    b.exec({"UPDATE BILLDETAIL SET QTY = 4 WHERE BILL_ID = " + num(restId)});
    EXPECT_TRUE(b.rows("SELECT * FROM P_AUDITBILL_CHECKQTY(" + num(restId) + ", 0)").empty());
    b.post(restId);
    EXPECT_EQ(orderLine(), (std::vector<std::string>{"10.0000", "0.0000", "1"}));

    b.redWord(restId);
    // Reversing the sale gives its 4 back to the order and clears the completed mark, so the order
    // can be executed again.
    EXPECT_EQ(orderLine(), (std::vector<std::string>{"6.0000", "4.0000", "0"}));

    // Two orders merged into one purchase draft; without a reference the lines execute nothing.
    Bill o1{.type = "PurchaseOrder", .partner = customer, .store = s,
            .lines = {{.goods = g, .qty = 2, .price = "5", .inout = 0}}};
    Bill o2{.type = "PurchaseOrder", .partner = customer, .store = s,
            .lines = {{.goods = g, .qty = 3, .price = "5", .inout = 0}}};
    auto i1 = b.save(o1), i2 = b.save(o2);
    auto merged = b.newId();
    b.exec({"EXECUTE PROCEDURE P_BUILDBILLFROMORDERBILL(" + num(merged) + ", " + num(i1) + ", 41, 0, 1, 0)",
            "EXECUTE PROCEDURE P_BUILDBILLFROMORDERBILL(" + num(merged) + ", " + num(i2) + ", 41, 0, 1, 0)"});
    // Both calls add their lines to the same draft, sorted here by quantity to make the order
    // certain. The bill total must add up as well: 2 × 5 + 3 × 5 = 25.
    EXPECT_EQ(b.rows("SELECT QTY, INOUT, REFBILLDETAIL_ID FROM BILLDETAIL WHERE BILL_ID = " + num(merged) +
                     " ORDER BY QTY"),
              (std::vector<std::vector<std::string>>{{"2.0000", "1", "<null>"}, {"3.0000", "1", "<null>"}}));
    EXPECT_EQ(b.text("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + num(merged)), "25.0000");

    // An order nothing has been taken from goes back to a draft when reversed.
    Bill untouched{.type = "PurchaseOrder", .partner = customer, .store = s,
                   .lines = {{.goods = g, .qty = 3, .price = "5", .inout = 0}}};
    auto u = b.save(untouched);
    b.post(u);
    // An order is reversed by calling the procedure on the order itself, without a red bill, and
    // returns to status 0 instead of 2. The commit has to come before the status is read.
    fb::Transaction tr(b.attachment());
    fb::executeProcedure(b.attachment(), tr, "P_AUDITBILL_EX",
                         {fb::Value(u), fb::Value(1), fb::Value(""), fb::Value(0), fb::Value(1)});
    tr.commit();
    EXPECT_EQ(b.status(u), 0);
}

// The customer's item taken in for repair is not the shop's stock: it moves nothing through the
// repair bills. Materials used by a repair leave stock at cost; the finished repair bills the
// customer. Reversals give both back.
TEST_F(Posting, RepairBillsUseMaterialsFromStockAndBillTheCustomer) {
    using Rows = std::vector<std::vector<std::string>>;
    Book& b = book();
    auto s = b.storehouse("维修间");
    auto customer = b.partner("送修人");
    auto phone = b.goods("送修手机", 2, true);
    auto screen = b.goods("屏幕总成");
    b.buy(screen, s, 10, "50");

    // Direction 0 keeps the customer's phone out of stock although it is serial-tracked. The
    // line's id is kept because the repair and the finished bill are both built from it.
    Bill repairIn{.type = "RepairIn", .partner = customer, .store = s,
                  .lines = {{.goods = phone, .qty = 1, .price = "0", .inout = 0, .serials = {"RP-1"}}}};
    auto in = b.save(repairIn);
    b.post(in);
    EXPECT_EQ(b.status(in), 1);
    auto line = repairIn.lines[0].id;

    auto repair = b.newId();
    b.exec({"EXECUTE PROCEDURE P_REPAIR_BUILDDOREPAIRBILL(" + num(repair) + ", 3, " + num(line) + ")",
            // the material as the repair screen adds it, without a direction
            "INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, TOTALMONEY, INOUT) "
            "VALUES (" + num(b.newId()) + ", " + num(repair) + ", " + num(screen) + ", " + num(screen) +
                ", 1, 1, 120, 120, 0)"});
    // The material was added with direction 0, and posting has to turn it into -1, or the screen
    // would never leave stock. The phone's line on the same bill must stay at 0 and without a
    // cost.
    b.post(repair);
    EXPECT_DOUBLE_EQ(b.stockQty(screen, s), 9);
    EXPECT_EQ(b.stockMoney(screen, s), "450.0000");
    EXPECT_EQ(b.voucherNet(repair, "5401"), "50.0000");
    EXPECT_EQ(b.voucherNet(repair, "1243"), "-50.0000");
    EXPECT_TRUE(b.voucherBalanced(repair));
    EXPECT_EQ(b.rows("SELECT GOODS_ID, INOUT, COSTPRICE FROM BILLDETAIL WHERE BILL_ID = " + num(repair) +
                     " ORDER BY GOODS_ID"),
              (Rows{{num(phone), "0", "<null>"}, {num(screen), "-1", "50.0000"}}));
    // The material's price of 120 is not charged here; only its cost of 50 is booked. The customer
    // is billed by the finished repair alone.
    EXPECT_EQ(b.recieve(customer), "0.0000");

    auto over = b.newId();
    b.exec({"EXECUTE PROCEDURE P_REPAIR_BUILDREPAIROVERBILL(" + num(over) + ", 3, " + num(line) + ")",
            "UPDATE BILL SET TOTALMONEY = 200 WHERE ID_ = " + num(over),
            "INSERT INTO BILLPAYMENT (ID_, BILL_ID, PAYMENTTYPE_ID, MONEY) VALUES (" + num(b.newId()) + ", " +
                num(over) + ", 1, 50)"});
    // Of the 200 charged, 50 is paid at once into 1001 and the remaining 150 becomes the
    // receivable. The amount and the payment have to be in place before posting, which splits the
    // sum between them.
    b.post(over);
    EXPECT_EQ(b.recieve(customer), "150.0000");
    EXPECT_EQ(b.voucherNet(over, "5101"), "-200.0000");
    EXPECT_EQ(b.voucherNet(over, "1131"), "150.0000");
    EXPECT_EQ(b.voucherNet(over, "1001"), "50.0000");
    EXPECT_TRUE(b.voucherBalanced(over));
    // the customer's phone never entered stock
    EXPECT_EQ(b.number("SELECT COUNT(*) FROM STOCKIO WHERE GOODS_ID = " + num(phone)), 0);
    EXPECT_EQ(b.number("SELECT COUNT(*) FROM SEQUENCESTOCK WHERE SEQUENCECODE = 'RP-1'"), 0);

    b.redWord(over);
    EXPECT_EQ(b.recieve(customer), "0.0000");
    // Reversing the finished bill cleared only the customer's debt. The material comes back with
    // this second reversal, which returns one screen at its cost of 50.
    auto red = b.redWord(repair);
    EXPECT_DOUBLE_EQ(b.stockQty(screen, s), 10);
    EXPECT_EQ(b.stockMoney(screen, s), "500.0000");
    EXPECT_EQ(b.voucherNet(red, "5401"), "-50.0000");
}

} // namespace
} // namespace zembra::db::posting
