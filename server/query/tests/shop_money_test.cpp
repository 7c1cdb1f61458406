// Two shops' money over TCP as each user reads it: bills of a March posted in the main shop and in a
// branch made as the tests make it (SQL), then the cash and bank table, the expense table and the
// detail of an account, asked by the administrator, a main-shop clerk with "查看成本", a branch
// clerk with it and one without, each for the shop of his session: every figure the hand-worked
// one of his shop, the other shop's accounts refused, a cost account's figures withheld from the
// clerk without the right; and the balance of an account before a day (GetPreRemain) as each reads
// it in his session's shop, the same after a month close.
#include "posting_book.hpp"
#include "query_client.hpp"
#include "server_fixture.hpp"

#include "kv/finance/FinanceService.hpp"
#include "kv/query/QueryService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace shopmoney {

using namespace kvtest;
namespace kvl = ::kvLibrary;
using zembra::db::posting::Bill;
using zembra::db::posting::Book;

constexpr std::int64_t kAdmin = 0;
constexpr std::int64_t kMoneyMainClerk = 10101;     // a demo clerk, given "查看成本"
constexpr std::int64_t kMoneyBranchClerk = 17101;   // the branch's clerk, given "查看成本"
constexpr std::int64_t kMoneyBranchBlind = 17102;   // the branch's clerk without it

const rm::DateTime kMarchFrom = rm::DateTime::fromCivil(2027, 3, 1);
const rm::DateTime kMarchTo = rm::DateTime::fromCivil(2027, 3, 31);

// The named columns of a result's rows, money with two decimals, "<null>" for a figure withheld.
Rows Columns(const rm::Binary& stream, const std::vector<std::string>& names) {
    auto sets = data::readDatasets(stream);
    Rows out;
    auto& ds = sets.at(0);
    for (ds.first(); !ds.eof(); ds.next()) {
        std::vector<std::string> row;
        for (const auto& name : names) {
            const data::Value v = ds.value(name);
            if (v.isNull()) row.push_back("<null>");
            else if (name == "OBJECTCODE" || name == "BILLCODE") row.push_back(v.asString());
            else {
                char text[32];
                std::snprintf(text, sizeof text, "%.2f", std::round(v.asDouble() * 100) / 100 + 0.0);
                row.push_back(text);
            }
        }
        out.push_back(std::move(row));
    }
    return out;
}

class ShopMoneyTest : public ServerTest {
protected:
    void SetUp() override {
        kv::query::RegisterQueryService();
        kv::finance::RegisterFinanceServices();
        ServerTest::SetUp();
        AddBranchShop({kMoneyBranchClerk, kMoneyBranchBlind});
        Execute("DELETE FROM USERPERMIT WHERE NAME_ = '查看成本' AND USERID IN (10101, 17101, 17102)");
        Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") SELECT GEN_ID(GEN_KESTREL_ID, 1), ID_, '查看成本', '1' "
                "FROM EMPLOYEES WHERE ID_ IN (10101, 17101)");
        // 现金银行余额表, 费用统计表, 现金银行明细查询
        for (const auto user : {kMoneyMainClerk, kMoneyBranchClerk, kMoneyBranchBlind})
            GrantScreens(user, {0x7360C52400C7974C, 0x33A8DFD500C7974C, 0x3276442100C7974C});
    }

    std::string Id(const std::string& shop, const std::string& code) {
        return Scalar("SELECT ID_ FROM ACCOUNT WHERE SHOP_ID = " + shop + " AND CODE_ = '" + code + "'");
    }
    Rows Table(std::int64_t user, const char* procedure, int lineMode) {
        QueryClient c(module_->Port(), user);
        return Columns(c.query.ExecuteQueryBySP(procedure, kvl::kvQueryParamList{Param("ASEARCH", 0), Param("QueryGOODSNAME", rm::Variant()),
                                                            Param("QueryGOODSCODE", rm::Variant()), Param("QueryGOODSSPECIAL", rm::Variant()),
                                                            Param("QueryStr", rm::Variant()), Param("LineMode", lineMode),
                                                            Param("STARTDATE", kMarchFrom, 4), Param("ENDDATE", kMarchTo, 5),
                                                            Param("TREE_ID", std::int64_t{-1})}),
                       {"OBJECTCODE", "PRESUM", "DELTASUM", "TOTALSUM"});
    }
    Rows Detail(std::int64_t user, const std::string& account) {
        QueryClient c(module_->Port(), user);
        return Columns(c.query.ExecuteQueryBySP("P_REPORT_CREDENCE_DT", kvl::kvQueryParamList{Param("STARTDATE", kMarchFrom, 4), Param("ENDDATE", kMarchTo, 5),
                                                                         Param("ACCOUNT_ID", std::int64_t{std::stoll(account)})}),
                       {"BILLCODE", "INCMONEY", "DECMONEY"});
    }
};

TEST_F(ShopMoneyTest, EachUserReadsTheMoneyOfHisShopAsWorkedByHand) {
    fb::Attachment att = Attach();
    Book b(att);
    const std::string mainCash = Id("2", "1001"), branchCash = Id("7", "1001"), branchStock = Id("7", "1243");
    // the main shop's cash before March, as plain SQL reads it
    const double before = std::stod(Scalar("SELECT TOTALREMAIN FROM ACCOUNT WHERE ID_ = " + mainCash));
    const auto g = b.goods("两店月商品");
    const auto customer = b.partner("两店月客户");
    const auto fee = std::stoll(Id("2", "55060002"));
    const auto post = [&](Bill bill) { b.post(b.save(bill)); };
    // the main shop: a receipt of 20 into cash, an expense of 11 paid from it
    post({.type = "Receive", .code = "YSK1", .partner = customer, .date = "2027-03-05 10:00:00",
          .lines = {{.qty = 0, .price = "0", .total = "20", .account = std::stoll(mainCash)}}});
    post({.type = "CommonFee", .code = "YFY1", .account = std::stoll(mainCash), .date = "2027-03-06 10:00:00",
          .lines = {{.qty = 0, .price = "0", .total = "11", .account = fee}}});
    // the branch: 5 bought at 6, 2 sold at 9 with 10 paid in cash, an expense of 7 paid from cash
    post({.type = "Purchase", .code = "FCG1", .partner = b.partner("两店月供应商"), .store = 17301, .shop = 7, .date = "2027-03-02 10:00:00",
          .lines = {{.goods = g, .qty = 5, .price = "6", .inout = 1}}});
    post({.type = "Sale", .code = "FXS1", .partner = customer, .store = 17301, .shop = 7, .date = "2027-03-08 10:00:00",
          .payments = {{1, "10"}}, .lines = {{.goods = g, .qty = 2, .price = "9", .inout = -1}}});
    post({.type = "CommonFee", .code = "FFY1", .account = std::stoll(branchCash), .shop = 7, .date = "2027-03-21 10:00:00",
          .lines = {{.qty = 0, .price = "0", .total = "7", .account = std::stoll(Id("7", "55060002"))}}});

    char mainBefore[32], mainAfter[32];
    std::snprintf(mainBefore, sizeof mainBefore, "%.2f", before);
    std::snprintf(mainAfter, sizeof mainAfter, "%.2f", before + 9);
    const std::string bank = Scalar("SELECT CAST(TOTALREMAIN AS NUMERIC(18,2)) FROM ACCOUNT WHERE SHOP_ID = 2 AND CODE_ = '1002'");
    const Rows mainTable{{"1001", mainBefore, "9.00", mainAfter}, {"1002", bank, "0.00", bank}};
    const Rows branchTable{{"1001", "0.00", "3.00", "3.00"}, {"1002", "0.00", "0.00", "0.00"}};
    const std::string refused = "您没有查看该门店数据的权限！";
    struct Case {
        const char* who;
        std::int64_t user;
        Rows cash;
        std::string ownCash, otherCash;
        Rows cashDetail;
    };
    const Case cases[] = {
        {"the administrator, in the main shop", kAdmin, mainTable, mainCash, "", {{"YSK1", "20.00", "0.00"}, {"YFY1", "0.00", "11.00"}}},
        {"the main shop's clerk with 查看成本", kMoneyMainClerk, mainTable, mainCash, branchCash, {{"YSK1", "20.00", "0.00"}, {"YFY1", "0.00", "11.00"}}},
        {"the branch's clerk with it", kMoneyBranchClerk, branchTable, branchCash, mainCash, {{"FXS1", "10.00", "0.00"}, {"FFY1", "0.00", "7.00"}}},
        {"the branch's clerk without it", kMoneyBranchBlind, branchTable, branchCash, mainCash, {{"FXS1", "10.00", "0.00"}, {"FFY1", "0.00", "7.00"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        EXPECT_EQ(Table(c.user, "P_REPORT_CASHBANK", 0), c.cash);
        EXPECT_EQ(Detail(c.user, c.ownCash), c.cashDetail);
        if (!c.otherCash.empty()) EXPECT_EQ(Refusal([&] { Detail(c.user, c.otherCash); }), refused);
        const Rows fees = Table(c.user, "P_REPORT_FEE", 1);
        const auto row = std::find_if(fees.begin(), fees.end(), [](const auto& r) { return r.at(0) == "55060002"; });
        ASSERT_NE(row, fees.end());
        EXPECT_EQ(row->at(2), c.user == kMoneyBranchClerk || c.user == kMoneyBranchBlind ? "7.00" : "11.00");
    }
    // the branch's stock account: the purchase in, the sale's cost out, withheld from the clerk
    // without the right
    EXPECT_EQ(Detail(kMoneyBranchClerk, branchStock), (Rows{{"FCG1", "30.00", "0.00"}, {"FXS1", "0.00", "12.00"}}));
    EXPECT_EQ(Detail(kMoneyBranchBlind, branchStock), (Rows{{"FCG1", "<null>", "<null>"}, {"FXS1", "<null>", "<null>"}}));
}

// The balance of an account before a day (GetPreRemain, the ledgers' 上期余额) is that of the account
// of its code in the session's shop, of that shop's lines: the main shop's clerk reads his cash, the
// branch's clerks theirs, the administrator in the branch the branch's whichever shop's cash he names,
// the branch's clerk is refused the main shop's; and a month close, which carries the month's lines
// into the opening, changes none of them.
TEST_F(ShopMoneyTest, AnAccountsBalanceBeforeADayIsItsSessionShopsAndStaysThroughAMonthClose) {
    fb::Attachment att = Attach();
    Book b(att);
    const std::string mainCash = Id("2", "1001"), branchCash = Id("7", "1001");
    const auto g = b.goods("两店余额商品");
    const auto customer = b.partner("两店余额客户");
    const auto post = [&](Bill bill) { b.post(b.save(bill)); };
    post({.type = "Receive", .code = "YSK1", .partner = customer, .date = "2027-03-05 10:00:00",
          .lines = {{.qty = 0, .price = "0", .total = "20", .account = std::stoll(mainCash)}}});
    post({.type = "Purchase", .code = "FCG1", .partner = b.partner("两店余额供应商"), .store = 17301, .shop = 7, .date = "2027-03-02 10:00:00",
          .lines = {{.goods = g, .qty = 5, .price = "6", .inout = 1}}});
    post({.type = "Sale", .code = "FXS1", .partner = customer, .store = 17301, .shop = 7, .date = "2027-03-08 10:00:00",
          .payments = {{1, "10"}}, .lines = {{.goods = g, .qty = 2, .price = "9", .inout = -1}}});
    post({.type = "CommonFee", .code = "YFY1", .account = std::stoll(mainCash), .date = "2027-03-20 10:00:00",
          .lines = {{.qty = 0, .price = "0", .total = "11", .account = std::stoll(Id("2", "55060002"))}}});
    post({.type = "CommonFee", .code = "FFY1", .account = std::stoll(branchCash), .shop = 7, .date = "2027-03-21 10:00:00",
          .lines = {{.qty = 0, .price = "0", .total = "7", .account = std::stoll(Id("7", "55060002"))}}});

    // plain SQL: the opening of the shop's account of the code and its shop's lines before the day
    const auto stored = [&](const std::string& shop, const char* day) {
        return std::stod(Scalar("SELECT A.INIREMAIN + COALESCE((SELECT SUM(C.DEBIT - C.CREDIT) FROM CREDENCE C JOIN BILL L ON L.ID_ = C.BILL_ID "
                                "WHERE C.ACCOUNT_ID = A.ID_ AND C.SHOP_ID = " + shop + " AND L.BILLDATE < '" + day + "'), 0) FROM ACCOUNT A "
                                "WHERE A.SHOP_ID = " + shop + " AND A.CODE_ = '1001'"));
    };
    struct Case {
        const char* who;
        std::function<std::unique_ptr<LoggedInChannel>()> login;
        std::string named, shop;
    };
    const Case cases[] = {
        {"the main shop's clerk", [&] { return std::make_unique<LoggedInChannel>(module_->Port(), kMoneyMainClerk); }, mainCash, "2"},
        {"the branch's clerk with 查看成本", [&] { return std::make_unique<LoggedInChannel>(module_->Port(), kMoneyBranchClerk); }, branchCash, "7"},
        {"the branch's clerk without it", [&] { return std::make_unique<LoggedInChannel>(module_->Port(), kMoneyBranchBlind); }, branchCash, "7"},
        {"the administrator in the branch, naming its cash",
         [&] { return std::make_unique<LoggedInChannel>(module_->Port(), kAdmin, LoggedInChannel::AtShop{7}); }, branchCash, "7"},
        {"the administrator in the branch, naming the main shop's cash",
         [&] { return std::make_unique<LoggedInChannel>(module_->Port(), kAdmin, LoggedInChannel::AtShop{7}); }, mainCash, "7"},
    };
    std::vector<std::vector<double>> expected;
    for (const auto& c : cases) expected.push_back({stored(c.shop, "2027-03-15"), stored(c.shop, "2027-03-25")});
    ASSERT_NE(expected[0][0], expected[0][1]);
    ASSERT_EQ(expected[1], (std::vector<double>{10, 3}));
    const auto read = [&](const Case& c) {
        const auto session = c.login();
        kvl::TkvFinanceService_Proxy finance(session->channel);
        return std::vector<double>{finance.GetPreRemain(std::stoll(c.named), rm::DateTime::fromCivil(2027, 3, 15), 1).toDouble(),
                                   finance.GetPreRemain(std::stoll(c.named), rm::DateTime::fromCivil(2027, 3, 25), 1).toDouble()};
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(read(cases[i]), expected[i]) << cases[i].who;
    EXPECT_EQ(Refusal([&] {
                  LoggedInChannel c(module_->Port(), kMoneyBranchClerk);
                  kvl::TkvFinanceService_Proxy(c.channel).GetPreRemain(std::stoll(mainCash), rm::DateTime::fromCivil(2027, 3, 15), 1);
              }),
              "您没有查看该门店数据的权限！");

    // each shop's month close to the 10th: the lines before it now in the opening, the figures the same
    b.exec({"EXECUTE PROCEDURE P_MONTHBALANCE('2027-03-10', 2, '三月上旬', '')", "EXECUTE PROCEDURE P_MONTHBALANCE('2027-03-10', 7, '三月上旬', '')"});
    ASSERT_NE(Scalar("SELECT INIREMAIN FROM ACCOUNT WHERE ID_ = " + branchCash), "0.0000");
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(read(cases[i]), expected[i]) << cases[i].who << ", after the close";
}

} // namespace shopmoney
