// The report tests' books: the demo account set plus known bills of March 2026 of their own, posted
// through P_AUDITBILL_EX (units, discount, tax, a give-up, retail, sale-and-return, a red-word
// reversal, drafts, a held retail bill, a bill of another shop, the last evening of the month and
// the first moment of the next). Goods X (bottles, with a box of 24), Y and Z are new, in a class
// tree of their own, and bought at costs that keep every average whole: X 1.00, Y 2.00, Z 5.00.
#pragma once

#include "posting_book.hpp"

#include "zembra/db/temp_database.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zembra::db::report {

struct FixLine {
    std::int64_t goods = 0;
    double qty = 0;
    double price = 0;
    double discRate = 100;
    double taxRate = 0;
    int inout = -1;
};

struct Fixture {
    // demo master data
    static constexpr std::int64_t kSupplier = 10501, kSupplier2 = 10502;            // class 10405
    static constexpr std::int64_t kCustomer = 10511, kCustomer2 = 10512;            // class 10403
    static constexpr std::int64_t kGroupBuyer = 10513;                              // class 10404
    static constexpr std::int64_t kZhang = 10101, kLi = 10102, kWang = 10103, kChen = 10105;
    static constexpr std::int64_t kSalesDept = 10001, kShopDept = 10005, kBuyDept = 10002;
    static constexpr std::int64_t kMainStore = 10301, kShopStore = 10302;          // classes 10201, 10202

    // the fixture's own goods tree: C (under the root class 1) holds C1 (X), C2 (Y) and Z itself
    std::int64_t classC = 0, classC1 = 0, classC2 = 0;
    std::int64_t x = 0, xBox = 0, y = 0, z = 0;

    std::int64_t purchase = 0, purchase2 = 0, purchaseReturn = 0;
    std::int64_t sale = 0, saleGiveUp = 0, saleReturn = 0, retail = 0, retailReturn = 0, saleAndReturn = 0;
    std::int64_t reversed = 0, reversal = 0, lastEvening = 0, nextMonth = 0, otherShop = 0;
    std::int64_t draftSale = 0, draftReturn = 0, held = 0;

    // Builds it all in the account set.
    void build(posting::Book& book);

    // Saves a bill (status 0, or the given status without posting) and returns its id. The line
    // amounts follow the bill screens: DISCPRICE = PRICE x DISCRATE / 100, TAXPRICE = DISCPRICE x
    // (1 + TAXRATE / 100), TAX = QTY x (TAXPRICE - DISCPRICE), TOTALMONEY = QTY x TAXPRICE.
    static std::int64_t save(posting::Book& book, int type, const std::string& date, std::int64_t partner,
                             std::int64_t op, std::int64_t store, const std::vector<FixLine>& lines,
                             int status = 0, std::int64_t shop = 2, double giveUp = 0);
};

// A suite on its own demo account set with the fixture built once.
class ReportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = std::make_unique<TempDatabase>(TempDatabase::Options{.demo = true});
        att_ = db_->attach();
        book_ = std::make_unique<posting::Book>(att_);
        fix_ = Fixture{};
        fix_.build(*book_);
    }
    static void TearDownTestSuite() {
        book_.reset();
        att_.detach();
        db_.reset();
    }
    static posting::Book& book() { return *book_; }

    static inline std::unique_ptr<TempDatabase> db_;
    static inline fb::Attachment att_;
    static inline std::unique_ptr<posting::Book> book_;
    static inline Fixture fix_;
};

} // namespace zembra::db::report
