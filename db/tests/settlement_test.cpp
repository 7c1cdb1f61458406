// Logistics money and the settlement of bills: what purchases and sales owe to or are owed by a
// logistics company, the logistics receipts and payments that settle it, and the settlement rows
// that lower the open money of the bills they settle, checked by reading the tables directly.
#include "posting_book.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zembra::db::posting {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class Settlement : public PostingTest {
protected:
    // A settlement row as the client saves it: made from the settled bill's figures (its money
    // and what was settled on it elsewhere) with the amount settled now.
    std::int64_t settle(const std::string& table, std::int64_t bill, std::int64_t refBill, const std::string& refMoney,
                        const std::string& oldMoney, const std::string& money, int audited = 0) {
        auto id = book().newId();
        book().exec({"INSERT INTO " + table +
                     " (ID_, BILLID, REFBILLID, ISREDWORD, SHOP_ID, REFBILLMONEY, REFBILLLEFTMONEY, OLDMONEY, MONEY, "
                     "CURLEFTMONEY, OPERATOR, AUDITED, REFRESHING) VALUES (" + num(id) + ", " + num(bill) + ", " +
                     num(refBill) + ", 0, 2, " + refMoney + ", " + refMoney + " - " + oldMoney + ", " + oldMoney +
                     ", " + money + ", " + refMoney + " - " + oldMoney + " - " + money + ", 0, " +
                     std::to_string(audited) + ", 0)"});
        return id;
    }
    std::string left(std::int64_t bill) { return book().text("SELECT LEFTMONEY FROM BILL WHERE ID_ = " + num(bill)); }
    std::string leftFlow(std::int64_t bill) {
        return book().text("SELECT LEFTMATERIALFLOWMONEY FROM BILL WHERE ID_ = " + num(bill));
    }
};

const std::string kStale = "剩余金额与原单剩余金额不符！";

// The logistics money of each kind of bill: the company collects from the customer (pays the
// customer back) on sales (sale returns), pays the supplier (collects from it) on purchases
// (purchase returns); that part is owed by or to the company instead of the partner.
TEST_F(Settlement, LogisticsMoneyOfPurchasesAndSalesIsOwedByOrToTheCompany) {
    struct Case {
        const char* type;
        int inout;
        double qty;
        const char* price;
        const char* flowMoney;
        const char* partnerRecieve;
        const char* partnerPay;
        std::vector<std::string> company;   // RECIEVE, PAY, REMAIN
        const char* flowCode;
        const char* flowNet;
        const char* leftMoney;
        const char* leftFlow;
    };
    const std::vector<Case> cases = {
        {"Sale", -1, 5, "20", "30", "70.0000", "0.0000", {"30.0000", "0.0000", "30.0000"}, "11420003", "30.0000",
         "70.0000", "30.0000"},
        {"SaleReturn", 1, 2, "20", "10", "-30.0000", "0.0000", {"0.0000", "10.0000", "-10.0000"}, "21230003",
         "-10.0000", "-30.0000", "-10.0000"},
        {"Purchase", 1, 5, "8", "15", "0.0000", "25.0000", {"0.0000", "15.0000", "-15.0000"}, "21230003", "-15.0000",
         "25.0000", "15.0000"},
        {"PurchaseReturn", -1, 2, "7", "4", "0.0000", "-10.0000", {"4.0000", "0.0000", "4.0000"}, "11420003",
         "4.0000", "-10.0000", "-4.0000"},
    };
    Book& b = book();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto store = b.storehouse("物流仓");
        auto g = b.goods("物流商品");
        b.buy(g, store, 10, "6");
        auto partner = b.partner("物流往来");
        auto company = b.flowCompany("快运");
        Bill bill{.type = c.type, .partner = partner, .store = store,
                  .lines = {{.goods = g, .qty = c.qty, .price = c.price, .inout = c.inout}},
                  .flowCompany = company, .flowMoney = c.flowMoney};
        auto id = b.save(bill);
        b.post(id);

        EXPECT_EQ(b.recieve(partner), c.partnerRecieve);
        EXPECT_EQ(b.pay(partner), c.partnerPay);
        EXPECT_EQ(b.flowBalance(company), c.company);
        EXPECT_EQ(b.voucherNet(id, c.flowCode), c.flowNet);
        // the voucher line names no partner: the partner balances stay the partner's own
        EXPECT_EQ(b.text("SELECT COUNT(*) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID WHERE C.BILL_ID = " +
                         num(id) + " AND A.CODE_ = '" + c.flowCode + "' AND C.PARTNER_ID IS NULL"),
                  "1");
        EXPECT_TRUE(b.voucherBalanced(id));
        EXPECT_EQ(left(id), c.leftMoney);
        EXPECT_EQ(leftFlow(id), c.leftFlow);

        b.redWord(id);
        EXPECT_EQ(b.recieve(partner), "0.0000");
        EXPECT_EQ(b.pay(partner), "0.0000");
        EXPECT_EQ(b.flowBalance(company), (std::vector<std::string>{"0.0000", "0.0000", "0.0000"}));
    }

    // Logistics money needs a logistics company that exists.
    auto store = b.storehouse("仓");
    auto g = b.goods("货");
    b.buy(g, store, 5, "6");
    for (std::int64_t company : {std::int64_t{0}, b.newId()}) {
        Bill sale{.type = "Sale", .partner = b.partner("客"), .store = store,
                  .lines = {{.goods = g, .qty = 1, .price = "10", .inout = -1}}, .flowCompany = company,
                  .flowMoney = "10"};
        auto id = b.save(sale);
        EXPECT_EQ(b.refusal([&] { b.post(id); }), "请选择物流公司！");
        EXPECT_EQ(b.status(id), 0);
        EXPECT_DOUBLE_EQ(b.stockQty(g, store), 5);
    }
}

TEST_F(Settlement, LogisticsReceiptAndPaymentSettleTheFreightAndReversalUndoesThem) {
    Book& b = book();
    auto store = b.storehouse("发货仓");
    auto g = b.goods("托运货");
    b.buy(g, store, 20, "5");
    auto customer = b.partner("到付客户"), supplier = b.partner("代付供应商");
    auto company = b.flowCompany("顺路物流");
    auto cash = b.accountId("1001"), bank = b.accountId("1002");

    auto sale = [&](const char* flowMoney) {
        Bill s{.type = "Sale", .partner = customer, .store = store,
               .lines = {{.goods = g, .qty = 5, .price = "40", .inout = -1}}, .flowCompany = company,
               .flowMoney = flowMoney};
        auto id = b.save(s);
        b.post(id);
        return id;
    };
    auto s1 = sale("100"), s2 = sale("50");
    Bill purchase{.type = "Purchase", .partner = supplier, .store = store,
                  .lines = {{.goods = g, .qty = 10, .price = "6", .inout = 1}}, .flowCompany = company,
                  .flowMoney = "60"};
    auto p = b.save(purchase);
    b.post(p);
    EXPECT_EQ(b.flowBalance(company), (std::vector<std::string>{"150.0000", "60.0000", "90.0000"}));

    // The company hands over what it collected on the first sale, less its fee of 5.
    Bill receipt{.type = "MaterialFlowReceive", .lines = {{.price = "0", .total = "95", .account = cash}},
                 .flowCompany = company, .handleFee = "5"};
    auto r = b.save(receipt);
    auto row = settle("MATERIALFLOWBILLASSIGN", r, s1, "100", "0", "100", 1);
    // a draft's settlement does not count yet, whatever the client marked
    EXPECT_EQ(b.text("SELECT AUDITED FROM MATERIALFLOWBILLASSIGN WHERE ID_ = " + num(row)), "0");
    EXPECT_EQ(leftFlow(s1), "100.0000");
    b.post(r);
    EXPECT_EQ(b.voucherNet(r, "1001"), "95.0000");
    EXPECT_EQ(b.voucherNet(r, "55060006"), "5.0000");
    EXPECT_EQ(b.voucherNet(r, "11420003"), "-100.0000");
    EXPECT_TRUE(b.voucherBalanced(r));
    EXPECT_EQ(b.flowBalance(company), (std::vector<std::string>{"50.0000", "60.0000", "-10.0000"}));
    EXPECT_EQ(b.text("SELECT AUDITED FROM MATERIALFLOWBILLASSIGN WHERE ID_ = " + num(row)), "1");
    EXPECT_EQ(leftFlow(s1), "0.0000");
    EXPECT_EQ(leftFlow(s2), "50.0000");
    EXPECT_EQ(b.recieve(customer), "250.0000");   // the customer owes the goods money less the logistics money

    // The shop pays the company what it paid the supplier plus a fee of 2, from the bill's bank
    // account (a bill without lines).
    Bill payment{.type = "MaterialFlowPay", .account = bank, .total = "62", .flowCompany = company,
                 .handleFee = "2"};
    auto y = b.save(payment);
    settle("MATERIALFLOWBILLASSIGN", y, p, "60", "0", "60");
    b.post(y);
    EXPECT_EQ(b.voucherNet(y, "1002"), "-62.0000");
    EXPECT_EQ(b.voucherNet(y, "55060006"), "2.0000");
    EXPECT_EQ(b.voucherNet(y, "21230003"), "60.0000");
    EXPECT_EQ(b.flowBalance(company), (std::vector<std::string>{"50.0000", "0.0000", "50.0000"}));
    EXPECT_EQ(leftFlow(p), "0.0000");

    // Reversal undoes the money, the balance and the settlement.
    b.redWord(r);
    EXPECT_EQ(b.flowBalance(company), (std::vector<std::string>{"150.0000", "0.0000", "150.0000"}));
    EXPECT_EQ(leftFlow(s1), "100.0000");
    EXPECT_EQ(b.number("SELECT COUNT(*) FROM MATERIALFLOWBILLASSIGN WHERE BILLID = " + num(r)), 0);
    EXPECT_EQ(b.text("SELECT DEBIT FROM ACCOUNT WHERE CODE_ = '55060006'"), "2.0000");
    b.redWord(y);
    EXPECT_EQ(b.flowBalance(company), (std::vector<std::string>{"150.0000", "60.0000", "90.0000"}));
    EXPECT_EQ(leftFlow(p), "60.0000");

    // A logistics bill names its company and where the money goes.
    Bill noCompany{.type = "MaterialFlowReceive", .lines = {{.price = "0", .total = "10", .account = cash}}};
    auto n = b.save(noCompany);
    EXPECT_EQ(b.refusal([&] { b.post(n); }), "请选择物流公司！");
    Bill noAccount{.type = "MaterialFlowPay", .total = "10", .flowCompany = company};
    auto a = b.save(noAccount);
    EXPECT_EQ(b.refusal([&] { b.post(a); }), "单据没有指定收付款账户！");
    EXPECT_EQ(b.flowBalance(company), (std::vector<std::string>{"150.0000", "60.0000", "90.0000"}));
}

// Two receipts settle the same sale from the same figures: the first posted wins, the second is
// refused as stale and writes nothing; refreshed, it settles what is left.
TEST_F(Settlement, AStaleSettlementIsRefusedAndWritesNothing) {
    Book& b = book();
    auto store = b.storehouse("结算仓");
    auto g = b.goods("结算货");
    b.buy(g, store, 10, "5");
    auto customer = b.partner("分次付款客户");
    auto cash = b.accountId("1001");
    Bill saleBill{.type = "Sale", .partner = customer, .store = store,
                  .lines = {{.goods = g, .qty = 10, .price = "10", .inout = -1}}};
    auto sale = b.save(saleBill);
    b.post(sale);
    EXPECT_EQ(left(sale), "100.0000");

    auto receipt = [&](const char* money) {
        Bill r{.type = "Receive", .partner = customer, .lines = {{.price = "0", .total = money, .account = cash}}};
        return b.save(r);
    };
    auto first = receipt("60"), second = receipt("50");
    auto firstRow = settle("BILLASSIGN", first, sale, "100", "0", "60");
    auto secondRow = settle("BILLASSIGN", second, sale, "100", "0", "50");
    EXPECT_EQ(left(sale), "100.0000");   // drafts settle nothing yet

    b.post(first);
    EXPECT_EQ(left(sale), "40.0000");
    EXPECT_EQ(b.recieve(customer), "40.0000");

    EXPECT_EQ(b.refusal([&] { b.post(second); }), kStale);
    EXPECT_EQ(b.status(second), 0);
    EXPECT_EQ(left(sale), "40.0000");
    EXPECT_EQ(b.recieve(customer), "40.0000");
    EXPECT_EQ(b.text("SELECT AUDITED FROM BILLASSIGN WHERE ID_ = " + num(secondRow)), "0");
    // Saving a stale row directly is refused the same way, and no row is added.
    EXPECT_EQ(b.refusal([&] { settle("BILLASSIGN", second, sale, "100", "0", "10"); }), kStale);
    EXPECT_EQ(b.number("SELECT COUNT(*) FROM BILLASSIGN WHERE REFBILLID = " + num(sale)), 2);

    // Re-settlement: the row refreshed takes the sale's present figures, then settles the rest.
    b.exec({"UPDATE BILLASSIGN SET REFRESHING = 1 WHERE ID_ = " + num(secondRow)});
    EXPECT_EQ(b.rows("SELECT OLDMONEY, REFBILLLEFTMONEY FROM BILLASSIGN WHERE ID_ = " + num(secondRow)),
              (Rows{{"60.0000", "40.0000"}}));
    b.exec({"UPDATE BILLASSIGN SET REFRESHING = 0, MONEY = 40 WHERE ID_ = " + num(secondRow),
            "UPDATE BILLDETAIL SET TOTALMONEY = 40 WHERE BILL_ID = " + num(second)});
    b.post(second);
    EXPECT_EQ(left(sale), "0.0000");
    EXPECT_EQ(b.recieve(customer), "0.0000");

    // A posted settlement changed later moves the open money by the difference, from fresh
    // figures; reversing a receipt gives its settlements back.
    b.exec({"UPDATE BILLASSIGN SET MONEY = 30 WHERE ID_ = " + num(secondRow)});
    EXPECT_EQ(left(sale), "10.0000");
    EXPECT_EQ(b.refusal([&] { b.exec({"UPDATE BILLASSIGN SET MONEY = 50 WHERE ID_ = " + num(firstRow)}); }), kStale);
    b.redWord(first);
    EXPECT_EQ(left(sale), "70.0000");
    EXPECT_EQ(b.number("SELECT COUNT(*) FROM BILLASSIGN WHERE BILLID = " + num(first)), 0);
}

// A payment settles a purchase return (amounts negative) and a purchase together.
TEST_F(Settlement, ReturnsAreSettledWithNegativeAmounts) {
    Book& b = book();
    auto store = b.storehouse("退货仓");
    auto g = b.goods("退货品");
    auto supplier = b.partner("供货商");
    Bill purchaseBill{.type = "Purchase", .partner = supplier, .store = store,
                      .lines = {{.goods = g, .qty = 10, .price = "10", .inout = 1}}};
    auto purchase = b.save(purchaseBill);
    b.post(purchase);
    Bill returnBill{.type = "PurchaseReturn", .partner = supplier, .store = store,
                    .lines = {{.goods = g, .qty = 3, .price = "10", .inout = -1}}};
    auto ret = b.save(returnBill);
    b.post(ret);
    EXPECT_EQ(left(ret), "-30.0000");
    EXPECT_EQ(b.pay(supplier), "70.0000");

    Bill payBill{.type = "Pay", .partner = supplier,
                 .lines = {{.price = "0", .total = "70", .account = b.accountId("1002")}}};
    auto pay = b.save(payBill);
    settle("BILLASSIGN", pay, ret, "-30", "0", "-30");
    settle("BILLASSIGN", pay, purchase, "100", "0", "100");
    b.post(pay);
    EXPECT_EQ(left(ret), "0.0000");
    EXPECT_EQ(left(purchase), "0.0000");
    EXPECT_EQ(b.pay(supplier), "0.0000");
}

} // namespace
} // namespace zembra::db::posting
