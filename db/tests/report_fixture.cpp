/*
 * Fills a demo account set with goods, purchases, sales and returns whose quantities, money and
 * costs are known in advance, so that report tests can compare against fixed sums. build creates
 * the class tree and the goods first, because bill lines copy their base goods and rate out of
 * GOODS, and then writes each bill through save. Bills that should take effect go on to book.post
 * at once, in the order written; the rest keep the status they were saved with. The ids land in
 * the fixture's members, from which tests form both their arguments and their expected rows.
 */
#include "report_fixture.hpp"

#include <cmath>
#include <cstdio>

namespace zembra::db::report {

using posting::num;
using posting::sqlText;

namespace {

std::string money(double v) {
    char buf[64];
    // Rounds to four decimals, halves away from zero, and prints a plain SQL number: 54 x 1.1
    // becomes 59.4000.
    std::snprintf(buf, sizeof buf, "%.4f", std::round(v * 10000) / 10000);
    return buf;
}

// Retail bills are saved with partner 0, which reaches PARTNER_ID as NULL.
std::string idOrNull(std::int64_t id) { return id > 0 ? num(id) : "NULL"; }

std::int64_t addClass(posting::Book& book, std::int64_t parent, const std::string& code, const std::string& name) {
    auto id = book.newId();
    book.exec({"INSERT INTO SYSCLASSES (ID_, CODE_, NAME_, PARENTID, CLASSTYPE) VALUES (" + num(id) + ", " +
               sqlText(code) + ", " + sqlText(name) + ", " + num(parent) + ", 'GOODSCLASS')"});
    return id;
}

std::int64_t addGoods(posting::Book& book, std::int64_t cls, const std::string& code, const std::string& name,
                      const std::string& unit, std::int64_t base = 0, int rate = 1) {
    auto id = book.newId();
    // A goods without a base is its own base: X points at itself with rate 1, the box at X with
    // rate 24. Through that link the reports count a box as 24 bottles of X.
    book.exec({"INSERT INTO GOODS (ID_, NAME_, CODE_, BARCODE, SPECIAL, AREA, UNIT, BASEGOODSID, RATE, COSTECC, "
               "SEQUENCEMANAGE, GOODSCLASS_ID, P6) VALUES (" + num(id) + ", " + sqlText(name) + ", " + sqlText(code) +
               ", " + sqlText("69" + code) + ", '500ml', '南京', " + sqlText(unit) + ", " + num(base ? base : id) +
               ", " + std::to_string(rate) + ", 2, 0, " + num(cls) + ", '扩展')"});
    return id;
}

} // namespace

std::int64_t Fixture::save(posting::Book& book, int type, const std::string& date, std::int64_t partner,
                           std::int64_t op, std::int64_t store, const std::vector<FixLine>& lines, int status,
                           std::int64_t shop, double giveUp) {
    auto id = book.newId();
    std::vector<std::string> sql;
    // For the sale-and-return bill, 4 Y at 4.00 going out (inout -1) add 16 and 1 X at 3.00 coming
    // back (inout 1) takes off 3, which leaves 13.
    double total = 0;
    for (const auto& l : lines) {
        const double discPrice = l.price * l.discRate / 100;
        const double taxPrice = discPrice * (1 + l.taxRate / 100);
        const double lineTotal = l.qty * taxPrice;
        const double tax = l.qty * (taxPrice - discPrice);
        // the bill's money: a sale-and-return nets its lines, every other bill adds them up
        total += type == 1672 ? -l.inout * lineTotal : lineTotal;
        // Base goods and rate come from the goods row itself, so a line cannot disagree with its
        // goods. The goods must already exist: the SELECT yields no line for an unknown id.
        sql.push_back(
            "INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, DISCRATE, "
            "DISCPRICE, TAXRATE, TAXPRICE, TAX, TOTALMONEY, INOUT, REMARK) SELECT " + num(book.newId()) + ", " + num(id) +
            ", " + std::to_string(type) + ", ID_, BASEGOODSID, RATE, " + money(l.qty) + ", " + money(l.price) + ", " +
            money(l.discRate) + ", " + money(discPrice) + ", " + money(l.taxRate) + ", " + money(taxPrice) + ", " +
            money(tax) + ", " + money(lineTotal) + ", " + std::to_string(l.inout) + ", '明细' FROM GOODS WHERE ID_ = " +
            num(l.goods));
    }
    // The header needs the total of the lines, so it is built last but placed first, ahead of the
    // details that carry its id. TOTALMONEY is net of the give-up: 5 x 4 + 1 x 0 less 2 stores 18.
    sql.insert(sql.begin(),
               "INSERT INTO BILL (ID_, CODE_, CUSTOMCODE, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, "
               "BILLSTATUS, TOTALMONEY, GIVEUPMONEY, CURMONEY, DISCRATE, TAXRATE, BILLMAKER_ID, OPERATOR_ID, REMARK) VALUES (" +
                   num(id) + ", " + sqlText("RPT-" + num(id)) + ", " + sqlText("Z" + num(id)) + ", " + sqlText(date) +
                   ", " + std::to_string(type) + ", " + num(shop) + ", " + num(store) + ", " + idOrNull(partner) + ", " +
                   std::to_string(status) + ", " + money(total - giveUp) + ", " + money(giveUp) + ", 0, 100, 0, " + num(op) +
                   ", " + num(op) + ", '表头')");
    book.exec(sql);
    return id;
}

void Fixture::build(posting::Book& book) {
    classC = addClass(book, 1, "99", "报表测试");
    classC1 = addClass(book, classC, "9901", "报表测试甲");
    classC2 = addClass(book, classC, "9902", "报表测试乙");
    x = addGoods(book, classC1, "9901001", "测试水", "瓶");
    // The box shares X's name, so a search by that name meets both goods, yet the statistics show
    // them as the one row of X.
    xBox = addGoods(book, classC1, "9901001-24", "测试水", "箱", x, 24);
    y = addGoods(book, classC2, "9902001", "测试茶", "瓶");
    z = addGoods(book, classC, "9900001", "测试酒", "瓶");

    // Posts straight after saving, so a bill meets the stock left by those before it; the
    // purchases therefore have to come first.
    auto post = [&](std::int64_t id) {
        book.post(id);
        return id;
    };
    // Purchases: X 148 bottles at 1.00 (two boxes at 25 less 20 % plus 20 % tax: 48 with 8 tax),
    // Y 50 at 2.00, Z 10 + 4 at 5.00; then 10 Y go back at 2.50.
    purchase = post(save(book, 41, "2026-03-01 09:00:00", kSupplier, kWang, kMainStore,
                         {{x, 100, 1, 100, 0, 1}, {xBox, 2, 25, 80, 20, 1}, {y, 50, 2, 100, 0, 1}, {z, 10, 5, 100, 0, 1}}));
    purchaseReturn = post(save(book, 107, "2026-03-05 10:00:00", kSupplier, kWang, kMainStore, {{y, 10, 2.5, 100, 0, -1}}));
    purchase2 = post(save(book, 41, "2026-03-06 10:00:00", kSupplier2, kChen, kShopStore, {{z, 4, 5, 100, 0, 1}}));

    // Sales: a box at 10 % off with 10 % tax, a gift line and a give-up, returns of every kind.
    sale = post(save(book, 109, "2026-03-10 10:00:00", kCustomer, kZhang, kMainStore,
                     {{x, 10, 3}, {xBox, 1, 60, 90, 10, -1}}));
    // The trailing 0, 2, 2 are status, shop and give-up; the first two repeat the defaults only to
    // reach the third.
    saleGiveUp = post(save(book, 109, "2026-03-11 10:00:00", kCustomer2, kLi, kMainStore, {{y, 5, 4}, {y, 1, 0}},
                           0, 2, 2));
    saleReturn = post(save(book, 110, "2026-03-12 10:00:00", kCustomer, kZhang, kMainStore, {{x, 2, 3, 100, 0, 1}}));
    retail = post(save(book, 1670, "2026-03-13 10:00:00", 0, kChen, kMainStore, {{x, 3, 3}}));
    retailReturn = post(save(book, 1671, "2026-03-14 10:00:00", 0, kChen, kMainStore, {{x, 1, 3, 100, 0, 1}}));
    saleAndReturn = post(save(book, 1672, "2026-03-15 10:00:00", kGroupBuyer, kLi, kMainStore,
                              {{y, 4, 4}, {x, 1, 3, 100, 0, 1}}));
    reversed = post(save(book, 109, "2026-03-20 10:00:00", kCustomer, kLi, kMainStore, {{z, 2, 8}}));
    // Gives the id of the copy that cancels the sale. Both bills then show status 2 in the reports
    // and net to nothing.
    reversal = book.redWord(reversed);
    lastEvening = post(save(book, 109, "2026-03-31 23:30:00", kCustomer2, kZhang, kMainStore, {{z, 1, 8}}));
    nextMonth = post(save(book, 109, "2026-04-01 00:00:00", kCustomer2, kZhang, kMainStore, {{z, 3, 8}}));

    // Never counted by the posted reports: drafts, a held retail bill, a bill of another shop.
    draftSale = save(book, 109, "2026-03-16 10:00:00", kCustomer, kZhang, kMainStore, {{x, 7, 3}});
    draftReturn = save(book, 110, "2026-03-16 11:00:00", kCustomer, kZhang, kMainStore, {{x, 2, 3, 100, 0, 1}});
    held = save(book, 1670, "2026-03-17 10:00:00", 0, kChen, kMainStore, {{x, 9, 3}}, 3);
    // Status 1 is written directly, so reports for shop 99 count these 50 bottles although
    // book.post never ran for the bill.
    otherShop = save(book, 109, "2026-03-10 11:00:00", kCustomer, kZhang, kMainStore, {{x, 50, 3}}, 1, 99);
}

} // namespace zembra::db::report
