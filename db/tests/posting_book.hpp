// A small shop's books for the posting tests: master records, bills saved the way the bill service
// saves them, posting and red-word reversal through the database procedures, and plain reads of
// the tables that posting writes.
#pragma once

#include "zembra/db/steps.hpp"
#include "zembra/db/temp_database.hpp"
#include "zembra/fb/attachment.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zembra::db::posting {

// From this step on a bill's TOTALMONEY is its final amount, the lines' sum less the allowance
// (a receipt's or payment's, the money that moved); before it a goods bill kept the lines' sum.
constexpr int kStepTotalAfterAllowance = 270;

struct Line {
    std::int64_t goods = 0;
    double qty = 0;
    std::string price = "0";        // per line unit
    int inout = 0;
    std::string total{};              // line amount; empty: qty × price
    std::string costPrice{};          // empty: none given
    std::string costPrice2{};         // cost change: the new cost
    std::int64_t store = 0;         // line storehouse (destination); 0: the bill's
    std::int64_t srcStore = 0;      // line source storehouse; 0: the bill's
    std::int64_t batch = 0;
    std::string batchCode{};
    std::string newBatchCode{};
    std::vector<std::string> serials{};
    std::int64_t refLine = 0;       // the order line taken over
    std::int64_t account = 0;       // finance lines
    std::string credit{};             // voucher lines: the credit amount (TOTALMONEY2)
    double qty2 = 0;                // stock take: book stock
    std::int64_t id = 0;            // filled by save()
};

struct Bill {
    std::string type{};               // BILLTYPE.CODE_
    std::string code{};
    std::int64_t partner = 0;
    std::int64_t store = 0;         // DESTSTOREHOUSE_ID
    std::int64_t srcStore = 0;      // SRCSTOREHOUSE_ID
    std::int64_t account = 0;
    std::int64_t shop = 2;
    std::string date = "2026-12-01 10:00:00";
    std::string giveUp = "0";
    std::string total{};              // empty: what the bill service saves (kStepTotalAfterAllowance)
    int moveMode = 0;
    std::vector<std::pair<std::int64_t, std::string>> payments{};   // payment type, money
    std::vector<Line> lines{};
    std::int64_t flowCompany = 0;     // MATERIALFLOWCOMPANY_ID
    std::string flowMoney = "0";      // MATERIALFLOWMONEY: logistics money of a purchase or sale
    std::string handleFee = "0";      // HANDLEFEE: the logistics company's fee
};

class Book {
public:
    explicit Book(fb::Attachment& att) : att_(att) {}

    std::int64_t newId();
    std::int64_t storehouse(const std::string& name);
    std::int64_t partner(const std::string& name, const std::string& maxRecieve = "0",
                         const std::string& maxPay = "0");
    // A base goods; costEcc 0 FIFO, 1 LIFO, 2 moving average, 3 by hand.
    std::int64_t goods(const std::string& name, int costEcc = 2, bool serial = false,
                       const std::string& unit = "个");
    // A further unit of a base goods holding `rate` base units.
    std::int64_t unit(std::int64_t base, const std::string& unit, double rate);
    std::int64_t accountId(const std::string& code);
    std::int64_t flowCompany(const std::string& name);

    // Buys goods into a storehouse from a new supplier: a posted purchase; returns its id.
    std::int64_t buy(std::int64_t goods, std::int64_t store, double qty, const std::string& price,
                     const std::string& date = "2026-11-01 09:00:00");
    // Saves the bill (and fills the line ids) in a transaction of its own; returns its id.
    std::int64_t save(Bill& bill);
    // P_AUDITBILL_EX in a transaction of its own, committed; an error rolls back and is thrown.
    void post(std::int64_t billId, int ignoreOverCredit = 1, const std::string& code = "");
    // A red-word reversal as the bill service makes it: the cancelled bill gets status 2, the
    // reversing copy ("红冲-" + code, lines with INOUT negated, payments and serial numbers) is
    // built, then posted with ISREDWORD 1, all in one transaction. Returns the copy's id.
    std::int64_t redWord(std::int64_t billId);
    // Runs an action that must be refused and returns the text it was refused with (empty when
    // it was not refused).
    std::string refusal(const std::function<void()>& action);

    // Runs statements in one committed transaction.
    void exec(const std::vector<std::string>& sql);
    // The first column of the first row as text ("<none>" without a row, "<null>" for NULL).
    std::string text(const std::string& sql);
    double number(const std::string& sql);
    std::vector<std::vector<std::string>> rows(const std::string& sql);

    double stockQty(std::int64_t goods, std::int64_t store);
    std::string stockMoney(std::int64_t goods, std::int64_t store);   // STOCK.COSTSUM
    std::string recieve(std::int64_t partner);
    std::string pay(std::int64_t partner);
    // MATERIALFLOWFINACIAL of a logistics company in shop 2: RECIEVE, PAY, REMAIN.
    std::vector<std::string> flowBalance(std::int64_t company);
    // Net amount (debit − credit) of a bill's vouchers on one account code.
    std::string voucherNet(std::int64_t bill, const std::string& accountCode);
    // Whether the debits of a bill's vouchers equal their credits.
    bool voucherBalanced(std::int64_t bill);
    int status(std::int64_t bill);

    fb::Attachment& attachment() { return att_; }

private:
    fb::Attachment& att_;
};

// The steps up to one, as an account set made before a later step has them.
std::vector<Step> stepsUpTo(int last);

std::string sqlText(const std::string& s);   // 'quoted'
std::string num(std::int64_t v);

// The tests of a suite share one account set and keep apart by making their own goods,
// storehouses and partners.
class PostingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = std::make_unique<TempDatabase>(); }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        att_ = db_->attach();
        book_ = std::make_unique<Book>(att_);
    }
    void TearDown() override {
        book_.reset();
        att_.detach();
    }
    Book& book() { return *book_; }
    // Another attachment to the suite's database, for what two connections do at once.
    fb::Attachment attach() { return db_->attach(); }

private:
    static inline std::unique_ptr<TempDatabase> db_;
    fb::Attachment att_;
    std::unique_ptr<Book> book_;
};

} // namespace zembra::db::posting
