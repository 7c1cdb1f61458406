/*
 * Builds test data in a Firebird database and runs it through the posting procedure: master rows
 * come first, then bills as drafts, then posting or reversal, then the readers that look at stock,
 * balances and vouchers. Ids come from one generator, and save() writes the line ids back into the
 * caller's Bill so that later steps can refer to them. Writes go through exec(), post() or
 * redWord(), each in a transaction of its own, so a later call works on committed rows. The
 * helpers work in shop 2, and the balance readers look there too, while a bill names its own shop.
 */
#include "posting_book.hpp"

#include "zembra/db/query_text.hpp"
#include "zembra/fb/error.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace zembra::db::posting {

// Doubles each single quote so the text stays one SQL literal: O'Neil becomes 'O''Neil'.
std::string sqlText(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

std::string num(std::int64_t v) { return std::to_string(v); }

// The limit is inclusive and the order of builtInSteps() is kept; a limit below the lowest step
// number gives an empty list.
std::vector<Step> stepsUpTo(int last) {
    std::vector<Step> steps;
    for (const Step& s : builtInSteps())
        if (s.number <= last) steps.push_back(s);
    return steps;
}

namespace {

// Ids of zero or less stand for "no reference" and are written as NULL, so the column doesn't
// point at a row 0.
std::string orNull(std::int64_t id) { return id > 0 ? num(id) : "NULL"; }
// Money arrives as text and is pasted in unquoted, so it has to be a valid SQL number; empty means
// NULL.
std::string orNull(const std::string& money) { return money.empty() ? "NULL" : money; }

// Fixed notation with four decimals, so 2.5 becomes 2.5000 and no exponent can reach the SQL.
std::string qtyText(double q) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", q);
    return buf;
}

} // namespace

std::vector<std::vector<std::string>> Book::rows(const std::string& sql) { return queryRows(att_, sql); }

std::string Book::text(const std::string& sql) { return queryText(att_, sql); }

// No row and a NULL both read as 0, which lets a SUM over no rows pass; other text that isn't a
// number makes std::stod throw.
double Book::number(const std::string& sql) {
    auto t = text(sql);
    if (t == "<none>" || t == "<null>") return 0;
    return std::stod(t);
}

// The statements run in list order and share one commit; if one throws, the commit is never
// reached, so a bill can't be committed with only part of its lines.
void Book::exec(const std::vector<std::string>& sql) {
    fb::Transaction tr(att_);
    for (const auto& s : sql) att_.executeImmediate(tr, s);
    tr.commit();
}

// A Firebird generator moves outside transaction control, so an id drawn for an insert that later
// fails is not handed out again and just leaves a gap.
std::int64_t Book::newId() {
    return std::stoll(text("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE"));
}

std::int64_t Book::storehouse(const std::string& name) {
    auto id = newId();
    exec({"INSERT INTO STOREHOUSE (ID_, NAME_, CODE_, SHOP_ID) VALUES (" + num(id) + ", " + sqlText(name) +
          ", " + sqlText("S" + num(id)) + ", 2)"});
    return id;
}

// The partner needs both rows: the balance readers and the opening balances set by UPDATE rely on
// the PARTNERFINACIAL row for shop 2. The limits are pasted as SQL numbers, and the column list
// takes MAXPAY before MAXRECIEVE, the reverse of the parameter order.
std::int64_t Book::partner(const std::string& name, const std::string& maxRecieve, const std::string& maxPay) {
    auto id = newId();
    exec({"INSERT INTO PARTNER (ID_, NAME_, CODE_) VALUES (" + num(id) + ", " + sqlText(name) + ", " +
              sqlText("P" + num(id)) + ")",
          "INSERT INTO PARTNERFINACIAL (ID_, SHOP_ID, PARTNER_ID, INIRECIEVE, INIPAY, INIREMAIN, RECIEVE, PAY, "
          "REMAIN, MAXPAY, MAXRECIEVE, MAXDELTA) VALUES (" + num(newId()) + ", 2, " + num(id) +
              ", 0, 0, 0, 0, 0, 0, " + maxPay + ", " + maxRecieve + ", 0)"});
    return id;
}

// A base unit is its own base: BASEGOODSID equals its own id and RATE is 1. unit() builds on this.
std::int64_t Book::goods(const std::string& name, int costEcc, bool serial, const std::string& unit) {
    auto id = newId();
    exec({"INSERT INTO GOODS (ID_, NAME_, CODE_, UNIT, BASEGOODSID, RATE, COSTECC, SEQUENCEMANAGE, GOODSCLASS_ID) "
          "VALUES (" + num(id) + ", " + sqlText(name) + ", " + sqlText("G" + num(id)) + ", " + sqlText(unit) + ", " +
          num(id) + ", 1, " + std::to_string(costEcc) + ", " + (serial ? "1" : "0") + ", 1)"});
    return id;
}

// Adds another unit as a GOODS row of its own, copying name, costing and serial handling from the
// base. BASEGOODSID takes the id passed in, so pass the base unit itself and not another derived
// unit. With a rate of 12, one of this unit counts as 12 base units.
std::int64_t Book::unit(std::int64_t base, const std::string& unit, double rate) {
    auto id = newId();
    exec({"INSERT INTO GOODS (ID_, NAME_, CODE_, UNIT, BASEGOODSID, RATE, COSTECC, SEQUENCEMANAGE, GOODSCLASS_ID) "
          "SELECT " + num(id) + ", NAME_, CODE_ || " + sqlText("-" + unit) + ", " + sqlText(unit) + ", ID_, " +
          qtyText(rate) + ", COSTECC, SEQUENCEMANAGE, GOODSCLASS_ID FROM GOODS WHERE ID_ = " + num(base)});
    return id;
}

std::int64_t Book::flowCompany(const std::string& name) {
    auto id = newId();
    exec({"INSERT INTO MATERIALFLOWCOMPANY (ID_, NAME_, CODE_) VALUES (" + num(id) + ", " + sqlText(name) + ", " +
          sqlText("W" + num(id)) + ")"});
    return id;
}

std::int64_t Book::accountId(const std::string& code) {
    return std::stoll(text("SELECT ID_ FROM ACCOUNT WHERE CODE_ = " + sqlText(code) + " AND COALESCE(NULLIF(SHOP_ID, 0), 2) = 2"));
}

// Collects all the inserts first and runs them together at the end, leaving an unposted bill with
// status 0. Stock and balances are left to post().
std::int64_t Book::save(Bill& bill) {
    auto id = newId();
    auto typeId = text("SELECT ID_ FROM BILLTYPE WHERE UPPER(CODE_) = UPPER(" + sqlText(bill.type) + ")");
    if (typeId == "<none>") throw std::invalid_argument("no bill type " + bill.type);
    std::vector<std::string> sql;
    double sum = 0;
    for (auto& l : bill.lines) {
        // Stored in the caller's Bill, so a later return can name this line through refLine; the
        // serial rows below need it too.
        l.id = newId();
        // A total given on the line wins over qty × price, which is how payment lines with price 0
        // carry their money. The sum adds up the rounded text, so it agrees with the stored lines:
        // 10 × 20 adds 200.0000.
        std::string total = l.total.empty() ? qtyText(l.qty * std::stod(l.price)) : l.total;
        sum += std::stod(total);
        auto rate = text("SELECT RATE FROM GOODS WHERE ID_ = " + num(l.goods));
        auto base = text("SELECT BASEGOODSID FROM GOODS WHERE ID_ = " + num(l.goods));
        // PRICE and DISCPRICE get the same value, so the line has no discount. QTY3 is the
        // difference of the two quantities and is filled for a StockCheck only.
        sql.push_back(
            "INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, QTY2, QTY3, "
            "PRICE, DISCPRICE, TOTALMONEY, TOTALMONEY2, COSTPRICE, COSTPRICE2, INOUT, DESTSTOREHOUSE_ID, "
            "SRCSTOREHOUSE_ID, BATCH_ID, BATCH_CODE, NEW_BATCHCODE, REFBILLDETAIL_ID, ACCOUNT_ID) VALUES (" +
            num(l.id) + ", " + num(id) + ", " + typeId + ", " + orNull(l.goods) + ", " +
            (l.goods > 0 ? base : "NULL") + ", " + (l.goods > 0 ? rate : "NULL") + ", " + qtyText(l.qty) + ", " +
            qtyText(l.qty2) + ", " + (bill.type == "StockCheck" ? qtyText(l.qty - l.qty2) : "NULL") + ", " +
            l.price + ", " + l.price + ", " + total + ", " + orNull(l.credit) + ", " + orNull(l.costPrice) + ", " +
            orNull(l.costPrice2) + ", " + std::to_string(l.inout) + ", " + orNull(l.store) + ", " +
            orNull(l.srcStore) + ", " + orNull(l.batch) + ", " +
            (l.batchCode.empty() ? "NULL" : sqlText(l.batchCode)) + ", " +
            (l.newBatchCode.empty() ? "NULL" : sqlText(l.newBatchCode)) + ", " + orNull(l.refLine) + ", " +
            orNull(l.account) + ")");
        // Serials hang on the base goods id, pasted in as read, so only a line with goods can
        // carry them.
        for (const auto& s : l.serials)
            sql.push_back("INSERT INTO SEQUENCEDETAIL (ID_, GOODSID, BILLID, BILLDETAILID, SEQUENCECODE) VALUES (" +
                          num(newId()) + ", " + base + ", " + num(id) + ", " + num(l.id) + ", " + sqlText(s) + ")");
    }
    // the bill's final amount (a receipt's or payment's allowance comes on top of the money that
    // moved), and what is left open of it once the logistics company's part is off, as the bill
    // service saves them
    std::string kind = bill.type;
    // The type was looked up without regard to case, so the comparisons below need one spelling.
    // The cast to unsigned char matters because toupper is undefined for negative values.
    for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // With lines of 200 and an allowance of 10, a sale comes to 190, while a receipt stays at 200.
    const double final = kind == "PAY" || kind == "RECEIVE" ? sum : sum - std::stod(bill.giveUp);
    // The meaning of TOTALMONEY depends on how far the database has been stepped: in the example
    // above it is 200 before this step and 190 from it on. LEFTMONEY uses the final amount either
    // way.
    const bool afterAllowance = std::stoi(text("SELECT MAX(STEP_NO) FROM DB_STEP")) >= kStepTotalAfterAllowance;
    std::string total = !bill.total.empty() ? bill.total : qtyText(afterAllowance ? final : sum);
    std::string left = "NULL";
    // Returns take the opposite sign: a purchase return of 1 × 20 without logistics money leaves
    // −20. Money paid at once is not taken off here; a caller who wants that updates LEFTMONEY, as
    // the July month does for A1 (200 − 50 = 150). Other types, and bills with a total of their
    // own, keep NULL.
    if (bill.total.empty() && (kind == "PURCHASE" || kind == "SALE" || kind == "SALEANDRETURN"))
        left = qtyText(final - std::stod(bill.flowMoney));
    else if (bill.total.empty() && (kind == "PURCHASERETURN" || kind == "SALERETURN"))
        left = qtyText(std::stod(bill.flowMoney) - final);
    // Put in front because exec() runs in list order and the detail rows refer to this bill.
    sql.insert(sql.begin(),
               "INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, SRCSTOREHOUSE_ID, DESTSTOREHOUSE_ID, "
               "PARTNER_ID, ACCOUNT_ID, BILLSTATUS, TOTALMONEY, GIVEUPMONEY, LEFTMONEY, MOVEMODE, BILLMAKER_ID, OPERATOR_ID, "
               "MATERIALFLOWCOMPANY_ID, MATERIALFLOWMONEY, HANDLEFEE) "
               "VALUES (" + num(id) + ", " + sqlText(bill.code.empty() ? "B" + num(id) : bill.code) + ", " +
                   sqlText(bill.date) + ", " + typeId + ", " + num(bill.shop) + ", " + orNull(bill.srcStore) + ", " +
                   orNull(bill.store) + ", " + orNull(bill.partner) + ", " + orNull(bill.account) + ", 0, " + total +
                   ", " + bill.giveUp + ", " + left + ", " + std::to_string(bill.moveMode) + ", 0, 0, " + orNull(bill.flowCompany) +
                   ", " + bill.flowMoney + ", " + bill.handleFee + ")");
    for (const auto& [type, money] : bill.payments)
        sql.push_back("INSERT INTO BILLPAYMENT (ID_, BILL_ID, PAYMENTTYPE_ID, MONEY) VALUES (" + num(newId()) + ", " +
                      num(id) + ", " + num(type) + ", " + money + ")");
    exec(sql);
    return id;
}

// Each call creates a new supplier, so purchases made this way never share a balance. Nothing is
// paid at once.
std::int64_t Book::buy(std::int64_t goods, std::int64_t store, double qty, const std::string& price,
                       const std::string& date) {
    Bill purchase{.type = "Purchase", .partner = partner("供应商"), .store = store, .date = date,
                  .lines = {{.goods = goods, .qty = qty, .price = price, .inout = 1}}};
    auto id = save(purchase);
    post(id);
    return id;
}

// A refusal by the procedure leaves as an exception before the commit; wrap the call in refusal()
// to get its text.
void Book::post(std::int64_t billId, int ignoreOverCredit, const std::string& code) {
    fb::Transaction tr(att_);
    fb::executeProcedure(att_, tr, "P_AUDITBILL_EX",
                         {fb::Value(billId), fb::Value(0), fb::Value(code), fb::Value(0), fb::Value(ignoreOverCredit)});
    tr.commit();
}

// Reverses a bill by posting a mirrored copy. Marking the original, copying its rows and running
// the procedure share one transaction, so a refusal leaves neither a changed status nor a stray
// copy committed. Returns the id of the copy.
std::int64_t Book::redWord(std::int64_t billId) {
    auto copy = newId();
    auto old = num(billId), red = num(copy);
    fb::Transaction tr(att_);
    att_.executeImmediate(tr, "UPDATE BILL SET BILLSTATUS = 2 WHERE ID_ = " + old);
    // The two column lists match by position, so a change to one must be made at the same place in
    // the other. The copy keeps the original's BILLDATE, so it falls in the same period, points
    // back through SPECIAL_ID, and starts with status 1 and no auditor.
    att_.executeImmediate(tr,
        "INSERT INTO BILL (ID_, CD_, MD_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, SRCSTOREHOUSE_ID, DESTSHOP_ID, "
        "DESTSTOREHOUSE_ID, REFBILL_ID, CARD_ID, BILLMAKER_ID, OPERATOR_ID, AUDITOR_ID, SPECIAL_ID, VENDOR_ID, "
        "CUSTOMER_ID, PARTNER_ID, ACCOUNT_ID, MATERIALFLOWCOMPANY_ID, BILLSTATUS, DISCRATE, TAXRATE, TOTALMONEY, "
        "GIVEUPMONEY, LEFTMONEY, CURMONEY, MATERIALFLOWMONEY, TAXMONEY, MOVEMODE, HOPEDATE, HANDLEFEE, REMARK, "
        "REMARK2, LINKMAN, LINKTEL, LINKADDR, REPAIRTYPE, TOTALMONEY1, STOREDMONEY) "
        // a second reversal must reach the procedure's refusal, so its copy takes a code of its own
        "SELECT " + red + ", CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, "
        "IIF(EXISTS(SELECT 1 FROM BILL R WHERE R.CODE_ = '红冲-' || BILL.CODE_), '红冲-' || CODE_ || '-' || " + red + ", '红冲-' || CODE_), "
        "BILLDATE, BILLTYPE_ID, "
        "SRCSHOP_ID, SRCSTOREHOUSE_ID, DESTSHOP_ID, DESTSTOREHOUSE_ID, REFBILL_ID, CARD_ID, BILLMAKER_ID, "
        "OPERATOR_ID, 0, ID_, VENDOR_ID, CUSTOMER_ID, PARTNER_ID, ACCOUNT_ID, MATERIALFLOWCOMPANY_ID, 1, DISCRATE, "
        "TAXRATE, TOTALMONEY, GIVEUPMONEY, LEFTMONEY, CURMONEY, MATERIALFLOWMONEY, TAXMONEY, MOVEMODE, HOPEDATE, "
        "HANDLEFEE, REMARK, REMARK2, LINKMAN, LINKTEL, LINKADDR, REPAIRTYPE, TOTALMONEY1, STOREDMONEY "
        "FROM BILL WHERE ID_ = " + old);
    // Only INOUT changes sign; quantities and money are copied as they are, so a purchase line of
    // 4 with INOUT 1 becomes 4 with −1. OLDID keeps the source line's id for the serial copy
    // below.
    att_.executeImmediate(tr,
        "INSERT INTO BILLDETAIL (ID_, BILL_ID, REFBILL_ID, REFBILLDETAIL_ID, OLDID, INOUT, DESTSTOREHOUSE_ID, "
        "SRCSTOREHOUSE_ID, ACCOUNT_ID, PARTNER_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, QTY2, QTY3, PRICE, "
        "DISCRATE, DISCPRICE, TAXRATE, TAXPRICE, TAX, COSTPRICE, COSTPRICE2, TOTALMONEY, TOTALMONEY2, BATCH_ID, "
        "BATCH_CODE, NEW_BATCHCODE, COSTECC, OLDSEQUENCECODE, NEWSEQUENCECODE, REMARK, BILLTYPE_ID) "
        "SELECT GEN_ID(GEN_KESTREL_ID, 1), " + red + ", BILL_ID, ID_, ID_, INOUT * -1, DESTSTOREHOUSE_ID, "
        "SRCSTOREHOUSE_ID, ACCOUNT_ID, PARTNER_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, QTY2, QTY3, PRICE, "
        "DISCRATE, DISCPRICE, TAXRATE, TAXPRICE, TAX, COSTPRICE, COSTPRICE2, TOTALMONEY, TOTALMONEY2, BATCH_ID, "
        "BATCH_CODE, NEW_BATCHCODE, COSTECC, OLDSEQUENCECODE, NEWSEQUENCECODE, REMARK, BILLTYPE_ID "
        "FROM BILLDETAIL WHERE BILL_ID = " + old);
    att_.executeImmediate(tr,
        "INSERT INTO BILLPAYMENT (ID_, BILL_ID, PAYMENTTYPE_ID, MONEY) SELECT GEN_ID(GEN_KESTREL_ID, 1), " + red +
        ", PAYMENTTYPE_ID, MONEY FROM BILLPAYMENT WHERE BILL_ID = " + old);
    // Has to follow the line copy: each serial finds its new line by matching OLDID to the line it
    // was on.
    att_.executeImmediate(tr,
        "INSERT INTO SEQUENCEDETAIL (ID_, GOODSID, BILLID, BILLDETAILID, SEQUENCECODE, REMARK, BATCH_ID) "
        "SELECT GEN_ID(GEN_KESTREL_ID, 1), S.GOODSID, " + red + ", D.ID_, S.SEQUENCECODE, S.REMARK, S.BATCH_ID "
        "FROM SEQUENCEDETAIL S JOIN BILLDETAIL D ON D.BILL_ID = " + red + " AND D.OLDID = S.BILLDETAILID "
        "WHERE S.BILLID = " + old);
    // Runs in the same transaction, so it sees the uncommitted copy. The second argument is 1 here
    // and 0 in post(), and the last one is passed as 1 so that credit limits are ignored.
    fb::executeProcedure(att_, tr, "P_AUDITBILL_EX",
                         {fb::Value(copy), fb::Value(1), fb::Value(""), fb::Value(0), fb::Value(1)});
    tr.commit();
    return copy;
}

// An empty result means the action went through. A user exception gives just its message, other
// database errors their full text; exceptions that aren't fb::Error, such as the one for an
// unknown bill type, pass through.
std::string Book::refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const fb::Error& e) {
        return e.isUserException() ? e.userMessage() : e.what();
    }
    return "";
}

double Book::stockQty(std::int64_t goods, std::int64_t store) {
    return number("SELECT SUM(QTY) FROM STOCK WHERE GOODSID = " + num(goods) + " AND STOREHOUSE_ID = " + num(store));
}

// Returned as text so that a test can compare the exact decimals without going through a double.
std::string Book::stockMoney(std::int64_t goods, std::int64_t store) {
    return text("SELECT COALESCE(SUM(COSTSUM), 0) FROM STOCK WHERE GOODSID = " + num(goods) +
                " AND STOREHOUSE_ID = " + num(store));
}

std::string Book::recieve(std::int64_t partner) {
    return text("SELECT RECIEVE FROM PARTNERFINACIAL WHERE SHOP_ID = 2 AND PARTNER_ID = " + num(partner));
}

std::string Book::pay(std::int64_t partner) {
    return text("SELECT PAY FROM PARTNERFINACIAL WHERE SHOP_ID = 2 AND PARTNER_ID = " + num(partner));
}

// Empty when the company has no balance row in shop 2, which a test can tell apart from a row of
// zeros; otherwise the order is RECIEVE, PAY, REMAIN.
std::vector<std::string> Book::flowBalance(std::int64_t company) {
    auto r = rows("SELECT RECIEVE, PAY, REMAIN FROM MATERIALFLOWFINACIAL WHERE SHOP_ID = 2 AND MATERIALFLOWCOMPANY_ID = " +
                  num(company));
    return r.empty() ? std::vector<std::string>{} : r.front();
}

// Debit minus credit, so a credit balance comes out negative: 100 credited to 2121 for a purchase
// reads as −100.
std::string Book::voucherNet(std::int64_t bill, const std::string& accountCode) {
    return text("SELECT COALESCE(SUM(C.DEBIT - C.CREDIT), 0) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID "
                "WHERE C.BILL_ID = " + num(bill) + " AND A.CODE_ = " + sqlText(accountCode));
}

// Compares text, so it relies on the sums carrying four decimals. A bill without voucher rows also
// counts as balanced.
bool Book::voucherBalanced(std::int64_t bill) {
    return text("SELECT COALESCE(SUM(DEBIT), 0) - COALESCE(SUM(CREDIT), 0) FROM CREDENCE WHERE BILL_ID = " +
                num(bill)) == "0.0000";
}

int Book::status(std::int64_t bill) {
    return std::stoi(text("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + num(bill)));
}

} // namespace zembra::db::posting
