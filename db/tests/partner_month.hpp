// A hand-worked July 2026 of two suppliers and two customers of shop 2, for the partner statements:
// opening balances, purchases partly paid and on credit, payments settled by hand, a purchase
// return, the reversal of a settled and of an unsettled purchase, and bills on the month's edges
// (the last second of June and of July, the first of July and of August). The bills are saved the
// way the bill service saves them; the caller posts, reverses and settles them, over the wire or
// through the procedures, in the order given here. B1 and C1 are carried by a logistics company
// (七月物流), with no logistics money of their own.
//
// The payable (what the shop owes, credit − debit on 2121) and the receivable, hand-worked:
//
//   supplier A (七月供应甲), opening 1000 owed
//     2026-06-30 23:59:59  A0  purchase 5 × 20 on credit           +100     1100 before July
//     2026-07-01 00:00:00  A1  purchase 10 × 20, 50 paid at once   +200 −50
//     2026-07-08           PAY1  payment 150 settling A1           −150
//     2026-07-10           AR  purchase return 1 × 20              −20
//     2026-07-15           A2  purchase 4 × 20 on credit           +80
//     2026-07-16           PAY2  payment 80 settling A2            −80
//     (reversal of A2, dated as A2)                               −80      1000 before August
//     2026-08-01 00:00:00  A3  purchase 7 × 10 on credit           +70      1070 stored
//   supplier B (七月供应乙), opening 500 owed
//     2026-07-05           B1  purchase 15 × 20 on credit          +300
//     2026-07-12           B2  purchase 3 × 10 on credit           +30, reversed −30
//     2026-07-31 23:59:59  B3  purchase 2 × 20, 10 paid at once    +40 −10  830 before August and stored
//   customer C (七月客户甲), opening 300 owed to the shop
//     2026-07-20           C1  sale 5 × 40 on credit               +200
//     2026-07-22           RC1 receipt 100                         −100     400
//   customer D (七月客户乙), opening 80
//     2026-07-31 23:59:59  D1  sale 2 × 30                         +60      140 before August
//     2026-08-01 00:00:00  D2  sale 1 × 25                         +25      165 stored
#pragma once

#include "posting_book.hpp"

#include "zembra/data/dataset.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace zembra::db::report {

struct PartnerMonth {
    static constexpr std::int64_t kStore = 10301;                          // the demo's main storehouse
    static constexpr std::int64_t kSupplierClass = 10405, kCustomerClass = 10403;
    static constexpr std::int64_t kOperator = 10103;                       // 王, who handles them all

    std::int64_t supplierA = 0, supplierB = 0, customerC = 0, customerD = 0, goods = 0, carrier = 0;
    std::int64_t a0 = 0, a1 = 0, pay1 = 0, aReturn = 0, a2 = 0, pay2 = 0, a2Copy = 0, a3 = 0;
    std::int64_t b1 = 0, b2 = 0, b2Copy = 0, b3 = 0;
    std::int64_t c1 = 0, receipt = 0, d1 = 0, d2 = 0;

    struct Hooks {
        std::function<void(std::int64_t bill)> post;
        std::function<std::int64_t(std::int64_t bill)> reverse;  // answers the red-word copy
        // a settlement row of a draft payment on a bill with `open` money left, as the settlement grid saves it
        std::function<void(std::int64_t payment, std::int64_t bill, double money, double open)> settle;
    };

    // A settlement row of `payment` taking `money` off a bill with `open` money left, added to the
    // payment's rows as the settlement grid adds it (their dataset as GetAssignedBill answers it).
    static void AddSettlement(zembra::data::Dataset& rows, std::int64_t id, std::int64_t payment, std::int64_t bill, double money,
                              double open) {
        rows.append();
        rows.setValue("ID_", id);
        rows.setValue("BILLID", payment);
        rows.setValue("REFBILLID", bill);
        rows.setValue("MONEY", money);
        rows.setValue("REFBILLMONEY", open);
        rows.setValue("OLDMONEY", 0.0);
        rows.setValue("REFBILLLEFTMONEY", open);
        rows.post();
    }

    void build(posting::Book& book, const Hooks& hooks) {
        using posting::num;
        const auto partner = [&](const char* name, std::int64_t cls, const char* receivable, const char* payable) {
            const std::int64_t id = book.partner(name);
            book.exec({"UPDATE PARTNER SET PARTNERCLASS_ID = " + num(cls) + " WHERE ID_ = " + num(id),
                       std::string("UPDATE PARTNERFINACIAL SET INIRECIEVE = ") + receivable + ", RECIEVE = " + receivable +
                           ", INIPAY = " + payable + ", PAY = " + payable + ", INIREMAIN = " + receivable + " - " + payable +
                           ", REMAIN = " + receivable + " - " + payable + " WHERE PARTNER_ID = " + num(id)});
            return id;
        };
        supplierA = partner("七月供应甲", kSupplierClass, "0", "1000");
        supplierB = partner("七月供应乙", kSupplierClass, "0", "500");
        customerC = partner("七月客户甲", kCustomerClass, "300", "0");
        customerD = partner("七月客户乙", kCustomerClass, "80", "0");
        goods = book.goods("七月货");
        carrier = book.flowCompany("七月物流");
        const std::int64_t cash = book.accountId("1001"), bank = book.accountId("1002");

        // a bill saved as the bill service saves it (its handler, its money paid at once) and posted
        const auto save = [&](posting::Bill bill, const std::string& paid = "0") {
            const std::int64_t id = book.save(bill);
            std::string sql = "UPDATE BILL SET OPERATOR_ID = " + num(kOperator) + ", BILLMAKER_ID = " + num(kOperator) +
                              ", CURMONEY = " + paid;
            if (paid != "0") sql += ", LEFTMONEY = LEFTMONEY - " + paid;
            book.exec({sql + " WHERE ID_ = " + num(id)});
            return id;
        };
        const auto posted = [&](posting::Bill bill, const std::string& paid = "0") {
            const std::int64_t id = save(std::move(bill), paid);
            hooks.post(id);
            return id;
        };
        const auto purchase = [&](const char* code, std::int64_t supplier, const char* date, double qty, const char* price,
                                  const std::string& paid = "0", std::int64_t company = 0) {
            posting::Bill bill{.type = "Purchase", .code = code, .partner = supplier, .store = kStore, .date = date,
                               .lines = {{.goods = goods, .qty = qty, .price = price, .inout = 1}}, .flowCompany = company};
            if (paid != "0") bill.payments = {{1, paid}};
            return posted(bill, paid);
        };
        const auto sale = [&](const char* code, std::int64_t customer, const char* date, double qty, const char* price,
                              std::int64_t company = 0) {
            return posted({.type = "Sale", .code = code, .partner = customer, .store = kStore, .date = date,
                           .lines = {{.goods = goods, .qty = qty, .price = price, .inout = -1}}, .flowCompany = company});
        };
        const auto payment = [&](const char* code, std::int64_t supplier, const char* date, const char* money, std::int64_t settled,
                                 double open) {
            const std::int64_t id = save({.type = "Pay", .code = code, .partner = supplier, .date = date,
                                          .lines = {{.price = "0", .total = money, .account = bank}}});
            hooks.settle(id, settled, std::stod(money), open);
            hooks.post(id);
            return id;
        };

        a0 = purchase("J7-A0", supplierA, "2026-06-30 23:59:59", 5, "20");
        a1 = purchase("J7-A1", supplierA, "2026-07-01 00:00:00", 10, "20", "50");
        b1 = purchase("J7-B1", supplierB, "2026-07-05 10:00:00", 15, "20", "0", carrier);
        pay1 = payment("J7-PAY1", supplierA, "2026-07-08 10:00:00", "150", a1, 150);
        aReturn = posted({.type = "PurchaseReturn", .code = "J7-AR", .partner = supplierA, .store = kStore, .date = "2026-07-10 10:00:00",
                          .lines = {{.goods = goods, .qty = 1, .price = "20", .inout = -1}}});
        b2 = purchase("J7-B2", supplierB, "2026-07-12 10:00:00", 3, "10");
        b2Copy = hooks.reverse(b2);
        a2 = purchase("J7-A2", supplierA, "2026-07-15 10:00:00", 4, "20");
        pay2 = payment("J7-PAY2", supplierA, "2026-07-16 10:00:00", "80", a2, 80);
        a2Copy = hooks.reverse(a2);
        c1 = sale("J7-C1", customerC, "2026-07-20 10:00:00", 5, "40", carrier);
        receipt = posted({.type = "Receive", .code = "J7-RC1", .partner = customerC, .date = "2026-07-22 10:00:00",
                          .lines = {{.price = "0", .total = "100", .account = cash}}});
        b3 = purchase("J7-B3", supplierB, "2026-07-31 23:59:59", 2, "20", "10");
        d1 = sale("J7-D1", customerD, "2026-07-31 23:59:59", 2, "30");
        a3 = purchase("J7-A3", supplierA, "2026-08-01 00:00:00", 7, "10");
        d2 = sale("J7-D2", customerD, "2026-08-01 00:00:00", 1, "25");
    }
};

} // namespace zembra::db::report
