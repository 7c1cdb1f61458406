// An account of no shop (SHOP_ID NULL or 0, as charts made before a shop column was filled hold them)
// is the main shop's in every read of an account, as it is at the gate: its figure by code, the
// accounts below a code, its history, and the month close that freezes it and the undo that gives it
// back, and the year close that opens the new year with it. A read names the shop asked for, the
// session's when none is: a branch's clerk reads the account of the code in his own shop's chart.
// Over TCP on a fresh demo account set, each answer against plain SQL.
#include "server_fixture.hpp"

#include "kv/baseinfo/BaseInfoService.hpp"
#include "kv/finance/FinanceService.hpp"
#include "kv/system/SystemService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/db/query_text.hpp"

#include <set>

namespace account_shop_test {

using namespace kvtest;
namespace kvl = ::kvLibrary;

constexpr std::int64_t kMainClerk = 10101, kBranchClerk = 17101;
constexpr const char* kNoShop = "10010901";    // below 现金 1001, SHOP_ID NULL, holding 500
constexpr const char* kShopZero = "10010902";  // below 现金 1001, SHOP_ID 0, holding 300
constexpr const char* kOtherShop = "您没有查看该门店数据的权限！";

struct AccountClient : LoggedInChannel {
    AccountClient(std::uint16_t port, std::int64_t user) : LoggedInChannel(port, user), finance(channel), baseInfo(channel), system(channel) {}
    kvl::TkvFinanceService_Proxy finance;
    kvl::TkvBaseInfoService_Proxy baseInfo;
    kvl::TkvSystemService_Proxy system;
};

class AccountsOfNoShop : public ServerTest {
protected:
    void SetUp() override {
        kv::finance::RegisterFinanceServices();
        kv::baseinfo::RegisterBaseInfoService();
        kv::system::RegisterSystemService();
        ServerTest::SetUp();
        AddBranchShop({kBranchClerk});
        // two accounts of no shop in the main shop's chart, and the branch's account of the same code
        const auto account = [&](std::int64_t id, const std::string& code, const std::string& shop, const std::string& parent,
                                 const std::string& money) {
            Execute("INSERT INTO ACCOUNT (ID_, CODE_, NAME_, SHOP_ID, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN, DEBIT, CREDIT, TOTALSUM, "
                    "TOTALREMAIN, DIRECTION, ISSYSACCOUNT, LVL) VALUES (" + std::to_string(id) + ", '" + code + "', '备用金" + code + "', " + shop +
                    ", " + parent + ", " + money + ", 0, " + money + ", 0, 0, 0, " + money + ", 1, 0, 3)");
        };
        // the branch's own first: it keeps it when the main shop's chart gets the code
        account(kBranchId, kNoShop, "7", "NULL", "48");
        account(kNoShopId, kNoShop, "NULL", "183", "500");
        account(kShopZeroId, kShopZero, "0", "183", "300");
    }
    std::unique_ptr<AccountClient> As(std::int64_t user) { return std::make_unique<AccountClient>(module_->Port(), user); }
    double Money(const std::string& sql) { return std::stod(Scalar(sql)); }
    std::set<std::int64_t> Ids(const rm::Binary& stream) {
        std::set<std::int64_t> ids;
        auto sets = data::readDatasets(stream);
        if (!sets.empty())
            for (sets.front().first(); !sets.front().eof(); sets.front().next()) ids.insert(sets.front().value("ID_").asInt64());
        return ids;
    }
    std::set<std::int64_t> SqlIds(const std::string& sql) {
        std::set<std::int64_t> ids;
        fb::Attachment att = Attach();
        for (const auto& row : zembra::db::queryRows(att, sql)) ids.insert(std::stoll(row.at(0)));
        return ids;
    }
    static constexpr std::int64_t kNoShopId = 990001, kShopZeroId = 990002, kBranchId = 990003;
};

// The main shop's clerk reads the accounts of no shop as his shop's, whether his call names the shop
// or leaves it to his session; the branch's clerk reads his shop's account of the code and is refused
// the main shop's.
TEST_F(AccountsOfNoShop, AnAccountOfNoShopIsTheMainShopsInEveryRead) {
    auto main = As(kMainClerk);
    auto branch = As(kBranchClerk);
    const struct {
        const char* what;
        AccountClient* who;
        const char* code;
        std::int64_t shop;
        std::int64_t account;
    } figures[] = {
        {"no shop, the main shop asked", main.get(), kNoShop, 2, kNoShopId},
        {"no shop, the session's shop", main.get(), kNoShop, 0, kNoShopId},
        {"shop 0, the main shop asked", main.get(), kShopZero, 2, kShopZeroId},
        {"the branch's account, its shop asked", branch.get(), kNoShop, 7, kBranchId},
        {"the branch's account, the session's shop", branch.get(), kNoShop, 0, kBranchId},
    };
    for (const auto& f : figures) {
        const double stored = Money("SELECT TOTALREMAIN FROM ACCOUNT WHERE ID_ = " + std::to_string(f.account));
        ASSERT_NE(stored, 0) << f.what;
        EXPECT_EQ(f.who->finance.GetAccountFieldValue("TOTALREMAIN", f.code, 0, f.shop).toDouble(), stored) << f.what;
    }
    EXPECT_EQ(Refusal([&] { branch->finance.GetAccountFieldValue("TOTALREMAIN", kNoShop, 0, 2); }), kOtherShop);

    // the accounts below 1001, and the shop's whole chart, hold them, as the rule reads the table
    const std::string ofMainShop = "COALESCE(NULLIF(SHOP_ID, 0), 2) = 2";
    const auto below1001 = SqlIds("SELECT ID_ FROM ACCOUNT WHERE PARENT_ID = 183 OR ID_ = 183");
    ASSERT_TRUE(below1001.count(kNoShopId) && below1001.count(kShopZeroId));
    EXPECT_EQ(Ids(main->baseInfo.GetChildAccountsByParentCodeList("1001", 0, 2, false)), below1001);
    const auto chart = SqlIds("SELECT ID_ FROM ACCOUNT WHERE " + ofMainShop);
    EXPECT_EQ(Ids(main->baseInfo.GetChildAccountsByParentCodeList("", 0, 2, false)), chart);
    EXPECT_EQ(chart.count(kNoShopId) + chart.count(kShopZeroId), 2u);
    EXPECT_EQ(chart.count(kBranchId), 0u);

    // its history's open period (本期)
    auto history = data::readDatasets(main->system.GetAccountHistoryData(kNoShop, 2));
    ASSERT_FALSE(history.empty());
    double now = 0;
    int rows = 0;
    for (history.front().first(); !history.front().eof(); history.front().next(), ++rows)
        if (history.front().value("HISTORYID").asInt64() == 0) now = std::stod(history.front().value("TOTALREMAIN").asString());
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(now, 500);
}

// A month close freezes an account of no shop with the main shop's, so that its figure of the closed
// month is what it held, and the undo gives it back.
TEST_F(AccountsOfNoShop, AMonthCloseFreezesAnAccountOfNoShopAndItsUndoGivesItBack) {
    std::string closeId;
    {
        auto admin = As(0);  // alone: a close waits for no other client
        admin->system.MonthBalance("2026年1月", rm::DateTime::fromCivil(2026, 1, 31, 18), "", 2);
        closeId = Scalar("SELECT ID_ FROM MONTHBALANCEHISTORY WHERE NAME_ = '2026年1月' AND MOTION = 0");
    }
    const std::string frozen = "SELECT TOTALREMAIN FROM MONTHBALANCE WHERE HISTORYID = " + closeId + " AND ID_ = ";
    ASSERT_EQ(Scalar(frozen + std::to_string(kNoShopId)), "500.0000");
    ASSERT_EQ(Scalar(frozen + std::to_string(kShopZeroId)), "300.0000");
    EXPECT_EQ(Scalar(frozen + std::to_string(kBranchId)), "<null>") << "the branch's account is not the main shop's";
    {
        auto main = As(kMainClerk);
        EXPECT_EQ(main->finance.GetAccountFieldValue("TOTALREMAIN", kNoShop, std::stoll(closeId), 2).toDouble(), 500);
        EXPECT_EQ(main->finance.GetAccountFieldValue("INIREMAIN", kNoShop, 0, 2).toDouble(), 500) << "the next period opens with it";
    }
    // an undo puts back the frozen opening; the money stays the account's
    Execute("UPDATE ACCOUNT SET INIREMAIN = 0, TOTALREMAIN = 0 WHERE ID_ = " + std::to_string(kNoShopId));
    {
        auto admin = As(0);
        admin->system.UnMonthBalance(std::stoll(closeId), 2);
    }
    EXPECT_EQ(Scalar("SELECT INIREMAIN || '/' || TOTALREMAIN FROM ACCOUNT WHERE ID_ = " + std::to_string(kNoShopId)), "500.0000/500.0000");
    auto main = As(kMainClerk);
    EXPECT_EQ(main->finance.GetAccountFieldValue("TOTALREMAIN", kNoShop, 0, 0).toDouble(), 500);
}

// The year close of the main shop opens the new year with an account and a storehouse of no shop
// as its own: the account's movements go into its opening, the storehouse's stock into the opening
// stock, and the account's closed months go with the main shop's; the branch's books stay.
TEST_F(AccountsOfNoShop, AYearCloseOpensTheNewYearWithTheAccountsAndStorehousesOfNoShop) {
    {
        auto admin = As(0);
        admin->system.MonthBalance("2026年1月", rm::DateTime::fromCivil(2026, 1, 31, 18), "", 2);
    }
    const std::string noShop = std::to_string(kNoShopId), branch = std::to_string(kBranchId);
    ASSERT_NE(Scalar("SELECT COUNT(*) FROM MONTHBALANCE WHERE ID_ = " + noShop), "0") << "the month close froze it";
    // since then: 20 moved on the account, and 5 at 6.00 lie in a storehouse of no shop
    Execute("UPDATE ACCOUNT SET DEBIT = 20, TOTALSUM = 20, TOTALREMAIN = 520 WHERE ID_ = " + noShop);
    const std::string goods = Scalar("SELECT FIRST 1 ID_ FROM GOODS WHERE ID_ = BASEGOODSID AND COALESCE(SEQUENCEMANAGE, 0) = 0 "
                                     "AND COALESCE(COSTECC, 2) = 2 ORDER BY ID_");
    Execute("INSERT INTO STOREHOUSE (ID_, CODE_, NAME_, SHOP_ID) VALUES (990101, '99', '旧仓', NULL)");
    Execute("INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, INIQTY, INICOSTSUM, QTY, COSTPRICE, COSTSUM) VALUES (990102, 990101, " + goods +
            ", 0, 0, 5, 6, 30)");
    const std::string branchFigures = "SELECT INIREMAIN || '/' || DEBIT || '/' || TOTALREMAIN FROM ACCOUNT WHERE ID_ = " + branch;
    const std::string branchBefore = Scalar(branchFigures);
    {
        auto admin = As(0);
        admin->system.YearBalance(true, true, true, true);
    }
    EXPECT_EQ(Scalar("SELECT INIREMAIN || '/' || DEBIT || '/' || TOTALREMAIN FROM ACCOUNT WHERE ID_ = " + noShop), "520.0000/0.0000/520.0000");
    EXPECT_EQ(Scalar("SELECT INIQTY || '/' || INICOSTSUM || '/' || QTY FROM STOCK WHERE ID_ = 990102"), "5.0000/30.0000/5.0000");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM MONTHBALANCE WHERE ID_ = " + noShop), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM MONTHBALANCE WHERE COALESCE(NULLIF(SHOP_ID, 0), 2) = 2"), "0");
    EXPECT_EQ(Scalar(branchFigures), branchBefore) << "the branch's books wait for its own close";
    auto main = As(kMainClerk);
    EXPECT_EQ(main->finance.GetAccountFieldValue("INIREMAIN", kNoShop, 0, 2).toDouble(), 520) << "the new year opens with it";
}

} // namespace account_shop_test
