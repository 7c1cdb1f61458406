// The finance service over TCP with the generated proxies on a fresh demo account set, each answer
// against plain SQL on the same database.
#include "server_fixture.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/finance/FinanceService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/db/query_text.hpp"

#include <functional>
#include <tuple>

#include <set>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

struct FinanceClient : kvtest::LoggedInChannel {
    explicit FinanceClient(std::uint16_t port, std::int64_t user = 10105) : LoggedInChannel(port, user), finance(channel) {}
    kvl::TkvFinanceService_Proxy finance;
};

class FinanceTest : public ServerTest {
protected:
    void SetUp() override {
        kv::finance::RegisterFinanceServices();
        ServerTest::SetUp();
        client_ = std::make_unique<FinanceClient>(module_->Port());
    }
    void TearDown() override {
        client_.reset();
        ServerTest::TearDown();
    }
    double Number(const std::string& sql) {
        const std::string v = Scalar(sql);
        return v == "<null>" ? 0.0 : std::stod(v);
    }
    std::set<std::int64_t> Ids(const std::string& sql) {
        std::set<std::int64_t> ids;
        fb::Attachment att = Attach();
        for (const auto& row : zembra::db::queryRows(att, sql)) ids.insert(std::stoll(row.at(0)));
        return ids;
    }
    // A posted bill written straight into the tables (what posting leaves open: LEFTMONEY).
    std::int64_t Bill(std::int64_t type, std::int64_t partner, double total, double left, int status = 1) {
        const std::int64_t id = std::stoll(Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE"));
        Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, PARTNER_ID, BILLSTATUS, TOTALMONEY, LEFTMONEY) VALUES (" +
                std::to_string(id) + ", 'F" + std::to_string(id) + "', '2026-02-01', " + std::to_string(type) + ", 2, " +
                std::to_string(partner) + ", " + std::to_string(status) + ", " + std::to_string(total) + ", " + std::to_string(left) + ")");
        return id;
    }
    // A second shop "城东分店" (7) with a clerk of its own, and a clerk of the main shop who may save
    // receipts but not post them; both have the finance user's rights otherwise, and he may post
    // and reverse receipts.
    static constexpr std::int64_t kBranchClerk = 17101, kDraftsOnly = 17103;
    void AddClerks() {
        Execute("INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (7, '城东分店', '07')");
        Execute("INSERT INTO DEPARTMENT (ID_, NAME_, CODE_, PARENTID, SHOP_ID) VALUES (17001, '分店门店', '71', 1, 7)");
        for (const auto& [clerk, department] : {std::pair{kBranchClerk, "17001"}, std::pair{kDraftsOnly, "DEPARTMENT_ID"}}) {
            const std::string id = std::to_string(clerk);
            Execute("INSERT INTO EMPLOYEES (ID_, NAME_, CODE_, DEPARTMENT_ID, PASSWD, CANLOGIN) SELECT " + id + ", '职员" + id + "', '" + id +
                    "', " + department + ", PASSWD, 1 FROM EMPLOYEES WHERE ID_ = 10105");
            Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) SELECT GEN_ID(GEN_KESTREL_ID, 1), " + id +
                    ", ACTIONID, OWNER_TYPE, PERMITFLAGS FROM PERMIT WHERE USER_ID = 10105");
        }
        const std::string receipts = " AND ACTIONID IN (SELECT ACTIONID FROM BILLTYPE WHERE ID_ IN (1621, 1674))";
        Execute("UPDATE PERMIT SET PERMITFLAGS = BIN_OR(PERMITFLAGS, 64 + 128) WHERE USER_ID IN (10105, 17101)" + receipts);
        Execute("UPDATE PERMIT SET PERMITFLAGS = 7 WHERE USER_ID = 17103" + receipts);  // 使用, 新建, 修改
    }
    std::unique_ptr<FinanceClient> client_;
};

// The candidates the Part's rule gives, by plain SQL.
std::string Candidates(const std::string& types, std::int64_t partner, std::int64_t current) {
    const std::string p = std::to_string(partner), c = std::to_string(current);
    return "SELECT B.ID_ FROM BILL B WHERE ((ABS(B.TOTALMONEY - COALESCE(B.MATERIALFLOWMONEY, 0)) > COALESCE((SELECT SUM(ABS(MONEY)) "
           "FROM BILLASSIGN WHERE REFBILLID = B.ID_ AND BILLID <> " + c + " AND AUDITED = 1 AND ISREDWORD = 0), 0) AND B.BILLTYPE_ID IN (" +
           types + ") AND B.LEFTMONEY <> 0 AND B.BILLSTATUS IN (1, 2) AND B.SRCSHOP_ID = 2 AND B.SPECIAL_ID IS NULL) OR B.ID_ IN "
           "(SELECT REFBILLID FROM BILLASSIGN WHERE BILLID = " + c + ")) AND B.PARTNER_ID = " + p;
}

TEST_F(FinanceTest, SettlementCandidatesMatchPlainSql) {
    const std::int64_t customer = 10512, supplier = 10501;
    // the clerk may see cost: a purchase's money is listed to him
    Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), 10105, '查看成本', '1')");
    const auto sale = Bill(109, customer, 100, 60);
    const auto saleReturn = Bill(110, customer, 30, -30);
    const auto retailReturn = Bill(1671, customer, 8, -8);  // paid at once: never a candidate
    const auto closed = Bill(109, customer, 50, 10);  // closed by another receipt after this one settled it
    const auto purchase = Bill(41, supplier, 70, 70);
    const auto purchaseReturn = Bill(107, supplier, 20, -20);
    const auto receipt = Bill(1621, customer, 10, 0, 0);
    Execute("INSERT INTO BILLASSIGN (ID_, BILLID, REFBILLID, REFBILLMONEY, OLDMONEY, MONEY, AUDITED, ISREDWORD) VALUES (90500, " +
            std::to_string(receipt) + ", " + std::to_string(closed) + ", 10, 0, 10, 0, 0)");
    Execute("UPDATE BILL SET LEFTMONEY = 0 WHERE ID_ = " + std::to_string(closed));
    // remarks and dates that set the listing's order apart from the order of the ids
    Execute("UPDATE BILL SET REMARK = '月底对账 ' || ID_, BILLDATE = DATEADD(-ID_ + " + std::to_string(sale) +
            " DAY TO BILLDATE) WHERE ID_ IN (" + std::to_string(sale) + ", " + std::to_string(saleReturn) + ", " + std::to_string(closed) +
            ")");

    struct Case {
        const char* code;
        std::int64_t partner, current;
        std::string types;
        std::set<std::int64_t> mustHave, mustNot;
    };
    const Case cases[] = {
        {"1131", customer, 0, "109, 110, 1670, 1672", {sale, saleReturn}, {closed, retailReturn}},
        {"1131", customer, receipt, "109, 110, 1670, 1672", {sale, saleReturn, closed}, {retailReturn}},
        {"2121", supplier, 0, "41, 107", {purchase, purchaseReturn}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + "/" + std::to_string(c.current));
        auto ds = data::readDatasets(client_->finance.GetBillForAssign(c.partner, 2, c.code, c.current)).at(0);
        std::set<std::int64_t> got;
        std::vector<std::string> listed;  // id and remark, in the order listed
        double money = 0;
        for (ds.first(); !ds.eof(); ds.next()) {
            got.insert(ds.value("REFBILLID").asInt64());
            listed.push_back(std::to_string(ds.value("REFBILLID").asInt64()) + " " +
                             (ds.isNull("REMARK") ? std::string("<null>") : ds.value("REMARK").asString()));
            money += ds.value("REFBILLMONEY").asDouble();
            if (ds.value("REFBILLID").asInt64() == saleReturn || ds.value("REFBILLID").asInt64() == purchaseReturn) {
                EXPECT_LT(ds.value("REFBILLMONEY").asDouble(), 0);
                EXPECT_LT(ds.value("OLDMONEY").asDouble(), 0.0001);
            }
        }
        EXPECT_EQ(got, Ids(Candidates(c.types, c.partner, c.current)));
        for (auto id : c.mustHave) EXPECT_TRUE(got.count(id)) << id;
        for (auto id : c.mustNot) EXPECT_FALSE(got.count(id)) << id;
        const std::string ids = [&] {
            std::string s = "0";
            for (auto id : got) s += ", " + std::to_string(id);
            return s;
        }();
        EXPECT_NEAR(money, Number("SELECT COALESCE(SUM(IIF(BILLTYPE_ID IN (107, 110, 1671), -1, 1) * (TOTALMONEY - COALESCE(MATERIALFLOWMONEY, 0))), 0) "
                                  "FROM BILL WHERE ID_ IN (" + ids + ")"), 0.00005);
        std::vector<std::string> plain;
        fb::Attachment att = Attach();
        for (const auto& row : zembra::db::queryRows(att, "SELECT ID_, COALESCE(REMARK, '<null>') FROM BILL WHERE ID_ IN (" + ids +
                                                              ") ORDER BY BILLDATE, MD_"))
            plain.push_back(row.at(0) + " " + row.at(1));
        EXPECT_EQ(listed, plain);
    }
}

// A stored bill's settlement rows come back as stored, by the settled bills' dates, each with its
// own remark (a long one, an empty one), and a remark changed by the clerk is written back.
TEST_F(FinanceTest, StoredSettlementRowsMatchPlainSql) {
    struct Case {
        const char* table;
        const char* dataset;
        std::int64_t settlingType;
        std::function<zembra::remoting::Binary(std::int64_t)> read;
    };
    const Case cases[] = {
        {"BILLASSIGN", "BILLASSIGN", 1621, [&](std::int64_t bill) { return client_->finance.GetAssignedBill(bill); }},
        {"MATERIALFLOWBILLASSIGN", "MaterialFlowBillAssign", 1674,
         [&](std::int64_t bill) { return client_->finance.GetAssignedMaterialFlowBill(bill); }},
    };
    const std::int64_t customer = 10512;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string table = c.table;
        const auto settling = Bill(c.settlingType, customer, 90, 0, 0);
        const auto other = Bill(c.settlingType, customer, 5, 0, 0);  // its rows stay out
        Execute("UPDATE BILL SET MATERIALFLOWCOMPANY_ID = 1 WHERE ID_ IN (" + std::to_string(settling) + ", " + std::to_string(other) + ")");
        // rows whose dates run against their ids; remarks long, short and none
        const std::string longRemark(4000, 'x');
        const struct {
            const char* date;
            double money;
            std::string remark;
        } rows[] = {{"2026-03-05", 30, "'第三张'"}, {"2026-03-01", 0, "NULL"}, {"2026-03-03", 60, "'" + longRemark + "'"}};
        for (const auto& r : rows) {
            const auto settled = Bill(109, customer, 100, 100);
            Execute("UPDATE BILL SET MATERIALFLOWCOMPANY_ID = 1, LEFTMATERIALFLOWMONEY = 100 WHERE ID_ = " + std::to_string(settled));
            Execute("INSERT INTO " + table + " (ID_, BILLID, REFBILLID, REFBILLMONEY, OLDMONEY, MONEY, CURLEFTMONEY, REFBILLDATE, AUDITED, ISREDWORD, REMARK) "
                    "VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + std::to_string(settling) + ", " + std::to_string(settled) + ", 100, 0, " +
                    std::to_string(r.money) + ", " + std::to_string(100 - r.money) + ", '" + r.date + "', 0, 0, " + r.remark + ")");
        }
        Execute("INSERT INTO " + table + " (ID_, BILLID, REFBILLID, MONEY, REFBILLDATE, AUDITED, ISREDWORD) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                std::to_string(other) + ", " + std::to_string(settling) + ", 0, '2026-03-02', 0, 0)");

        const auto listed = [&] {
            std::vector<std::string> out;
            auto ds = data::readDatasets(c.read(settling)).at(0);
            for (ds.first(); !ds.eof(); ds.next())
                out.push_back(std::to_string(ds.value("ID_").asInt64()) + "|" + std::to_string(ds.value("REFBILLID").asInt64()) + "|" +
                              std::to_string(ds.value("MONEY").asDouble()) + "|" + std::to_string(ds.value("CURLEFTMONEY").asDouble()) +
                              "|" + (ds.isNull("REMARK") ? std::string("<null>") : ds.value("REMARK").asString()));
            return out;
        };
        const auto plain = [&] {
            std::vector<std::string> out;
            fb::Attachment att = Attach();
            for (const auto& row : zembra::db::queryRows(att, "SELECT ID_, REFBILLID, MONEY, CURLEFTMONEY, COALESCE(REMARK, '<null>') FROM " + table +
                                                                  " WHERE BILLID = " + std::to_string(settling) + " ORDER BY REFBILLDATE"))
                out.push_back(row.at(0) + "|" + row.at(1) + "|" + std::to_string(std::stod(row.at(2))) + "|" +
                              std::to_string(std::stod(row.at(3))) + "|" + row.at(4));
            return out;
        };
        const auto before = listed();
        ASSERT_EQ(before.size(), 3u);
        EXPECT_EQ(before, plain());
        EXPECT_NE(before.at(1).find(longRemark), std::string::npos);

        // the clerk's remark on the first row, sent as the settlement grid sends it
        auto ds = data::readDatasets(c.read(settling)).at(0);
        ds.setName(c.dataset);
        ds.first();
        ds.edit();
        ds.setValue("REMARK", std::string("月底对账已核"));
        ds.post();
        client_->finance.UpdateData(data::writeDeltas(std::vector<data::Delta>{data::makeDelta(ds)}));
        EXPECT_EQ(Scalar("SELECT REMARK FROM " + table + " WHERE BILLID = " + std::to_string(settling) + " AND REFBILLDATE = '2026-03-01'"),
                  "月底对账已核");
        EXPECT_EQ(listed(), plain());
    }
}

TEST_F(FinanceTest, BalancesBeforeADateMatchPlainSql) {
    // as a finance clerk who may see cost reads them (the payables before a date sum purchases,
    // withheld from one who may not: ShopIdsTest)
    Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), 10105, '查看成本', '1')");
    // the cash account: its opening balance plus what moved on it before the date (its balance now
    // keeps the ledger identity with the opening), a debit counting with the direction asked
    Execute("UPDATE ACCOUNT SET INIREMAIN = 500, TOTALREMAIN = 500 + (COALESCE(DEBIT, 0) - COALESCE(CREDIT, 0)) * DIRECTION WHERE ID_ = 183");
    for (const char* date : {"2026-01-08", "2030-01-01"})
        for (int dir : {1, -1}) {
            SCOPED_TRACE(std::string(date) + " " + std::to_string(dir));
            const auto got = client_->finance.GetPreRemain(183, kv::app::ToDateTime(fb::Timestamp::parse(date)), dir);
            const double plain = Number(
                "SELECT " + std::to_string(dir) + " * (A.INIREMAIN * A.DIRECTION + COALESCE((SELECT SUM(C.DEBIT - C.CREDIT) "
                "FROM CREDENCE C JOIN BILL B ON B.ID_ = C.BILL_ID WHERE C.ACCOUNT_ID = A.ID_ AND B.BILLDATE < '" + std::string(date) +
                "'), 0)) FROM ACCOUNT A WHERE A.ID_ = 183");
            EXPECT_NEAR(got.toDouble(), plain, 0.00005);
        }
    EXPECT_EQ(client_->finance.GetPreRemain(999999999, kv::app::ToDateTime(fb::Timestamp::parse("2030-01-01")), 1).raw(), 0);

    // partners: the opening figures (none when only an employee's bills are asked) plus the
    // receivable and payable credences of the shop before the date
    const std::int64_t partner = 10512;
    Execute("UPDATE PARTNERFINACIAL SET INIRECIEVE = 7, INIPAY = 3 WHERE PARTNER_ID = 10512 AND SHOP_ID = 2");
    const std::int64_t employee = std::stoll(Scalar("SELECT FIRST 1 OPERATOR_ID FROM BILL WHERE OPERATOR_ID IS NOT NULL AND BILLSTATUS = 1 "
                                                    "AND PARTNER_ID = 10512 ORDER BY ID_"));
    // the receivable moves by debit - credit, the payable by credit - debit
    const auto sums = [](const char* code, std::int64_t p, std::int64_t e, const char* date) {
        const bool payable = std::string(code).find("2121") != std::string::npos;
        return "COALESCE((SELECT SUM(" + std::string(payable ? "A.CREDIT - A.DEBIT" : "A.DEBIT - A.CREDIT") + ") FROM CREDENCE A JOIN BILL B ON A.BILL_ID = B.ID_ JOIN ACCOUNT C ON A.ACCOUNT_ID = C.ID_ "
               "WHERE C.CODE_ IN (" + std::string(code) + ") AND A.SHOP_ID = 2 AND B.BILLDATE < '" + date + "'" +
               (p > 0 ? " AND A.PARTNER_ID = " + std::to_string(p) : std::string()) +
               (e > 0 ? " AND B.OPERATOR_ID = " + std::to_string(e) : std::string()) + "), 0)";
    };
    const auto opening = [](const char* column, std::int64_t p) {
        return "COALESCE((SELECT SUM(" + std::string(column) + ") FROM PARTNERFINACIAL WHERE SHOP_ID = 2" +
               (p > 0 ? " AND PARTNER_ID = " + std::to_string(p) : std::string()) + "), 0)";
    };
    struct Case {
        std::int64_t partner, employee;
        bool withOpening;
    };
    for (const char* date : {"2026-01-08", "2030-01-01"})
        for (const Case c : {Case{partner, 0, true}, Case{0, 0, true}, Case{-1, employee, false}, Case{partner, employee, true},
                             Case{0, employee, true}}) {
            SCOPED_TRACE(std::string(date) + " partner " + std::to_string(c.partner) + " employee " + std::to_string(c.employee));
            const auto got = client_->finance.GetPartnerAccountPremain(kv::app::ToDateTime(fb::Timestamp::parse(date)), c.partner, c.employee, 2);
            const std::string recieve = sums("'1131', '11420001'", c.partner, c.employee, date);
            const std::string pay = sums("'2121', '21230001'", c.partner, c.employee, date);
            EXPECT_NEAR(got->Recieve.toDouble(),
                        Number("SELECT " + (c.withOpening ? opening("INIRECIEVE", c.partner) + " + " : std::string()) + recieve + " FROM RDB$DATABASE"),
                        0.00005);
            EXPECT_NEAR(got->Pay.toDouble(),
                        Number("SELECT " + (c.withOpening ? opening("INIPAY", c.partner) + " + " : std::string()) + pay + " FROM RDB$DATABASE"),
                        0.00005);
        }
    // a logistics company: its opening figures plus the logistics money of its bills before the date
    const std::int64_t company = std::stoll(Scalar("SELECT FIRST 1 ID_ FROM MATERIALFLOWCOMPANY ORDER BY ID_"));
    Execute("UPDATE OR INSERT INTO MATERIALFLOWFINACIAL (ID_, SHOP_ID, MATERIALFLOWCOMPANY_ID, INIRECIEVE, INIPAY) VALUES (90600, 2, " +
            std::to_string(company) + ", 5, 2) MATCHING (SHOP_ID, MATERIALFLOWCOMPANY_ID)");
    const auto sale = Bill(109, partner, 40, 0);
    const auto purchase = Bill(41, 10501, 40, 0);
    Execute("UPDATE BILL SET MATERIALFLOWCOMPANY_ID = " + std::to_string(company) + ", MATERIALFLOWMONEY = 3 WHERE ID_ = " + std::to_string(sale));
    Execute("UPDATE BILL SET MATERIALFLOWCOMPANY_ID = " + std::to_string(company) + ", MATERIALFLOWMONEY = 4 WHERE ID_ = " + std::to_string(purchase));
    for (const auto& [date, recieve, pay] : {std::tuple{"2026-02-01", 5.0, 2.0}, std::tuple{"2026-02-02", 8.0, 6.0}}) {
        SCOPED_TRACE(date);
        const auto got = client_->finance.GetMaterialFlowAccountPremain(kv::app::ToDateTime(fb::Timestamp::parse(date)), company, 2);
        const std::string before = " FROM BILL WHERE MATERIALFLOWCOMPANY_ID = " + std::to_string(company) +
                                   " AND SRCSHOP_ID = 2 AND BILLSTATUS IN (1, 2) AND BILLDATE < '" + date + "'";
        EXPECT_NEAR(got->Recieve.toDouble(), 5 + Number("SELECT COALESCE(SUM(IIF(BILLTYPE_ID IN (109, 1672, 107), MATERIALFLOWMONEY, 0)), 0)" + before), 0.00005);
        EXPECT_NEAR(got->Recieve.toDouble(), recieve, 0.00005);
        EXPECT_NEAR(got->Pay.toDouble(), pay, 0.00005);
    }
}

TEST_F(FinanceTest, RefusalsWriteNothing) {
    const auto sale = Bill(109, 10512, 100, 100);
    const auto other = Bill(109, 10511, 100, 100);
    const auto receipt = Bill(1621, 10512, 10, 0, 0);
    const auto settle = [&](std::int64_t bill, std::int64_t ref) {
        data::Dataset d = data::readDatasets(client_->finance.GetAssignedBill(-1)).at(0);
        d.append();
        d.setValue("ID_", std::stoll(Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE")));
        d.setValue("BILLID", bill);
        d.setValue("REFBILLID", ref);
        d.setValue("MONEY", 10.0);
        d.setValue("REFBILLMONEY", 100.0);  // what the candidate showed: all of it open
        d.setValue("OLDMONEY", 0.0);
        d.setValue("REFBILLLEFTMONEY", 100.0);
        d.setValue("OPERATOR", std::int64_t(0));
        d.post();
        client_->finance.UpdateData(data::writeDeltas(std::vector<data::Delta>{data::makeDelta(d)}));
    };
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unknown field", [&] { client_->finance.GetAccountFieldValue("CODE_", "1001", 0, 2); }, "找不到字段：CODE_"},
        {"a shop not granted", [&] { client_->finance.GetAccountFieldValue("DEBIT", "1001", 0, 3); }, "您没有查看该门店数据的权限！"},
        {"settled by a sale", [&] { settle(sale, other); }, "结算记录只能属于未红冲的收款单或付款单！"},
        {"another partner's bill", [&] { settle(receipt, other); }, "结算的单据不属于该单据的往来单位！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refusal(c.call), c.message);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILLASSIGN"), "0");
    }
    // a row of the receipt's own partner is stored, with the caller as its operator
    settle(receipt, sale);
    EXPECT_EQ(Scalar("SELECT OPERATOR FROM BILLASSIGN WHERE BILLID = " + std::to_string(receipt)), "10105");
    EXPECT_NEAR(client_->finance.GetAccountFieldValue("totalremain", "1001", 0, 2).toDouble(),
                Number("SELECT TOTALREMAIN FROM ACCOUNT WHERE CODE_ = '1001' AND SHOP_ID = 2"), 0.00005);
}

// Settlement rows over the wire meet the rules of the settlement screen and of the shops and rights,
// whatever the row says of itself: each refusal has its text and leaves the rows and every bill's
// open money as they were; then the rows that keep the rules are written and counted.
TEST_F(FinanceTest, SettlementRowsKeepShopsRightsAndOpenMoney) {
    constexpr std::int64_t customer = 10512;
    AddClerks();
    FinanceClient branch(module_->Port(), kBranchClerk), drafts(module_->Port(), kDraftsOnly);

    const auto sale = Bill(109, customer, 700, 618.56);
    const auto reversed = Bill(109, customer, 80, 0, 2);
    const auto draftSale = Bill(109, customer, 90, 90, 0);
    const auto purchase = Bill(41, customer, 60, 60);
    const auto posted = Bill(1621, customer, 5000, 0);      // shop 2's posted receipt
    const auto draft = Bill(1621, customer, 50, 0, 0);      // shop 2's draft receipt of 50
    const auto own = Bill(1621, customer, 5000, 0, 0);      // the branch clerk's own receipt
    Execute("UPDATE BILL SET SRCSHOP_ID = 7 WHERE ID_ = " + std::to_string(own));
    // logistics money of the sale owed by its company, and a posted logistics receipt of it
    const std::int64_t company = std::stoll(Scalar("SELECT FIRST 1 ID_ FROM MATERIALFLOWCOMPANY ORDER BY ID_"));
    const auto carrier = Bill(1674, customer, 5000, 0);
    Execute("UPDATE BILL SET MATERIALFLOWCOMPANY_ID = " + std::to_string(company) + ", LEFTMATERIALFLOWMONEY = 30 WHERE ID_ IN (" +
            std::to_string(sale) + ", " + std::to_string(reversed) + ", " + std::to_string(carrier) + ")");
    // a row the posted receipt already counts: 100 of the sale
    Execute("INSERT INTO BILLASSIGN (ID_, BILLID, REFBILLID, REFBILLMONEY, OLDMONEY, MONEY, AUDITED, REFRESHING) VALUES (90700, " +
            std::to_string(posted) + ", " + std::to_string(sale) + ", 618.56, 0, 100, 1, 0)");
    ASSERT_EQ(Number("SELECT LEFTMONEY FROM BILL WHERE ID_ = " + std::to_string(sale)), 518.56);

    // a row as the settlement grid sends it, with the figures of the open bill as listed
    struct Row {
        const char* dataset;
        std::int64_t bill, ref;
        double money, open;
        int refreshing = 0;
    };
    const auto send = [&](FinanceClient& c, const Row& r) {
        data::Dataset d = data::readDatasets(std::string(r.dataset) == "BILLASSIGN" ? c.finance.GetAssignedBill(-1)
                                                                                : c.finance.GetAssignedMaterialFlowBill(-1)).at(0);
        d.setName(r.dataset);
        d.append();
        d.setValue("ID_", std::stoll(Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE")));
        d.setValue("BILLID", r.bill);
        d.setValue("REFBILLID", r.ref);
        d.setValue("MONEY", r.money);
        d.setValue("REFBILLMONEY", r.open);
        d.setValue("OLDMONEY", 0.0);
        d.setValue("REFBILLLEFTMONEY", r.open);
        d.setValue("AUDITED", std::int64_t(1));
        d.setValue("REFRESHING", std::int64_t(r.refreshing));
        d.post();
        c.finance.UpdateData(data::writeDeltas(std::vector<data::Delta>{data::makeDelta(d)}));
    };
    // the stored row of the posted receipt, changed or deleted as the grid sends it
    const auto change = [&](FinanceClient& c, std::function<void(data::Dataset&)> edit) {
        data::Dataset d = data::readDatasets(client_->finance.GetAssignedBill(posted)).at(0);
        d.setName("BILLASSIGN");
        d.first();
        edit(d);
        c.finance.UpdateData(data::writeDeltas(std::vector<data::Delta>{data::makeDelta(d)}));
    };
    const char* otherShop = "这是门店“鑫源商贸总店”的单据，您没有该门店的权限！";
    const char* over = "结算金额超出了单据的未结金额！";
    const char* notOpen = "只能结算已审核、未红冲且有未结金额的单据！";
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a clerk of another shop on the shop's posted receipt", [&] { send(branch, {"BILLASSIGN", posted, sale, 10, 518.56}); }, otherShop},
        {"a clerk of another shop on his own receipt", [&] { send(branch, {"BILLASSIGN", own, sale, 10, 518.56}); }, otherShop},
        {"a clerk of another shop taking a row back", [&] { change(branch, [](data::Dataset& d) { d.remove(); }); }, otherShop},
        {"more than the sale leaves open", [&] { send(*client_, {"BILLASSIGN", posted, sale, 5000, 518.56}); }, over},
        {"more than open, as a refreshed row", [&] { send(*client_, {"BILLASSIGN", posted, sale, 5000, 518.56, 1}); }, over},
        {"a stored row raised past the open money", [&] { change(*client_, [](data::Dataset& d) { d.edit(); d.setValue("MONEY", 700.0); d.post(); }); }, over},
        {"the wrong sign", [&] { send(*client_, {"BILLASSIGN", posted, sale, -10, 518.56}); }, over},
        {"a flag outside its values", [&] { send(*client_, {"BILLASSIGN", posted, sale, 10, 518.56, 2}); },
         "字段REFRESHING的值2不在允许的取值（0、1）之内！"},
        {"logistics: a flag outside its values", [&] { send(*client_, {"MaterialFlowBillAssign", carrier, sale, 10, 30, -1}); },
         "字段REFRESHING的值-1不在允许的取值（0、1）之内！"},
        {"a drafts-only user settling on a posted receipt", [&] { send(drafts, {"BILLASSIGN", posted, sale, 10, 518.56}); }, "您没有此单据的审核权限！"},
        {"a drafts-only user changing a posted receipt's row", [&] { change(drafts, [](data::Dataset& d) { d.edit(); d.setValue("MONEY", 50.0); d.post(); }); }, "您没有此单据的审核权限！"},
        {"a drafts-only user taking a posted receipt's row back", [&] { change(drafts, [](data::Dataset& d) { d.remove(); }); }, "您没有此单据的审核权限！"},
        {"a reversed sale", [&] { send(*client_, {"BILLASSIGN", draft, reversed, 10, 80}); }, notOpen},
        {"a draft sale", [&] { send(*client_, {"BILLASSIGN", draft, draftSale, 10, 90}); }, notOpen},
        {"a purchase on a receipt", [&] { send(*client_, {"BILLASSIGN", draft, purchase, 10, 60}); }, notOpen},
        {"more than the receipt pays", [&] { send(*client_, {"BILLASSIGN", draft, sale, 60, 518.56}); }, "可结算金额不能小于0，请检查！"},
        {"logistics: a clerk of another shop", [&] { send(branch, {"MaterialFlowBillAssign", carrier, sale, 10, 30}); }, otherShop},
        {"logistics: more than the company owes", [&] { send(*client_, {"MaterialFlowBillAssign", carrier, sale, 40, 30}); }, over},
        {"logistics: a reversed sale", [&] { send(*client_, {"MaterialFlowBillAssign", carrier, reversed, 10, 0}); }, notOpen},
    };
    const std::string state = "SELECT (SELECT COUNT(*) || '/' || SUM(MONEY) FROM BILLASSIGN) || ' ' || (SELECT COUNT(*) FROM MATERIALFLOWBILLASSIGN) "
                              "|| ' ' || (SELECT SUM(LEFTMONEY) || '/' || SUM(LEFTMATERIALFLOWMONEY) FROM BILL WHERE PARTNER_ID = 10512) FROM RDB$DATABASE";
    const std::string before = Scalar(state);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refusal(c.call), c.message);
        EXPECT_EQ(Scalar(state), before);
    }

    // within the rules: the drafts-only user settles on the draft, the posting clerk on the posted
    // receipt (counted at once), and the logistics money of the sale
    send(drafts, {"BILLASSIGN", draft, sale, 50, 518.56});
    send(*client_, {"BILLASSIGN", posted, sale, 500, 518.56});
    send(*client_, {"MaterialFlowBillAssign", carrier, sale, 30, 30});
    EXPECT_NEAR(Number("SELECT LEFTMONEY FROM BILL WHERE ID_ = " + std::to_string(sale)), 18.56, 0.00005);
    EXPECT_NEAR(Number("SELECT LEFTMATERIALFLOWMONEY FROM BILL WHERE ID_ = " + std::to_string(sale)), 0, 0.00005);
    EXPECT_EQ(Scalar("SELECT LIST(OPERATOR) FROM (SELECT OPERATOR FROM BILLASSIGN WHERE ID_ <> 90700 ORDER BY ID_)"), "17103,10105");
}

// A settlement row is checked as the write finds it: by the key it was read with. One call that
// takes back one's own row and moves another's row onto its key, on one's own draft, is refused
// as a change of the other's row (its bill's rights and shop), and a key moved among rows one may
// all change is refused by the data layer; nothing is written, the counted rows stay counted.
TEST_F(FinanceTest, SettlementRowsAreCheckedByTheKeyTheWriteFindsThemBy) {
    constexpr std::int64_t customer = 10512;
    AddClerks();
    FinanceClient branch(module_->Port(), kBranchClerk), drafts(module_->Port(), kDraftsOnly);

    const auto sale = Bill(109, customer, 700, 700);
    const auto branchSale = Bill(109, customer, 700, 700);  // a sale of shop 7
    const auto posted = Bill(1621, customer, 5000, 0);      // shop 2's posted receipt
    const auto draft = Bill(1621, customer, 5000, 0, 0);    // shop 2's draft receipt
    const auto own = Bill(1621, customer, 5000, 0, 0);      // a draft receipt of shop 7
    const std::int64_t company = std::stoll(Scalar("SELECT FIRST 1 ID_ FROM MATERIALFLOWCOMPANY ORDER BY ID_"));
    const auto carrier = Bill(1674, customer, 5000, 0);     // shop 2's posted logistics receipt
    const auto carrierDraft = Bill(1674, customer, 5000, 0, 0);
    const auto ownCarrier = Bill(1674, customer, 5000, 0, 0);
    const auto ids = [](std::initializer_list<std::int64_t> list) {
        std::string out;
        for (const auto id : list) out += (out.empty() ? "" : ", ") + std::to_string(id);
        return out;
    };
    Execute("UPDATE BILL SET SRCSHOP_ID = 7 WHERE ID_ IN (" + ids({branchSale, own, ownCarrier}) + ")");
    Execute("UPDATE BILL SET MATERIALFLOWCOMPANY_ID = " + std::to_string(company) + ", LEFTMATERIALFLOWMONEY = 30 WHERE ID_ IN (" +
            ids({sale, branchSale, carrier, carrierDraft, ownCarrier}) + ")");
    // a counted row of each posted receipt, and a row of each draft (their open figures refreshed
    // by the database)
    const auto row = [&](const char* table, std::int64_t id, std::int64_t bill, std::int64_t ref, double money, int audited) {
        Execute(std::string("INSERT INTO ") + table + " (ID_, BILLID, REFBILLID, REFBILLMONEY, OLDMONEY, MONEY, AUDITED, REFRESHING) VALUES (" +
                ids({id, bill, ref}) + ", 700, 0, " + std::to_string(money) + ", " + std::to_string(audited) + ", 1)");
    };
    row("BILLASSIGN", 90700, posted, sale, 100, 1);
    row("BILLASSIGN", 90701, draft, sale, 10, 0);
    row("BILLASSIGN", 90702, own, branchSale, 10, 0);
    row("MATERIALFLOWBILLASSIGN", 90710, carrier, sale, 15, 1);
    row("MATERIALFLOWBILLASSIGN", 90711, carrierDraft, sale, 10, 0);
    row("MATERIALFLOWBILLASSIGN", 90712, ownCarrier, branchSale, 10, 0);
    ASSERT_EQ(Number("SELECT LEFTMONEY FROM BILL WHERE ID_ = " + std::to_string(sale)), 600);
    ASSERT_EQ(Number("SELECT LEFTMATERIALFLOWMONEY FROM BILL WHERE ID_ = " + std::to_string(sale)), 15);

    // In one call, as the settlement grid sends it: the caller's row `mine` taken back (when
    // `mine` is one), and the row `taken` moved onto that key and the caller's bill (and `ref`).
    struct Move {
        const char* dataset;
        std::int64_t taken, takenBill, mine, mineBill;
        std::int64_t ref = 0;
        bool deleteMine = true;
    };
    const auto send = [&](FinanceClient& c, const Move& m) {
        const bool logistics = std::string(m.dataset) != "BILLASSIGN";
        const auto rows = [&](FinanceClient& reader, std::int64_t bill, std::int64_t id) {
            data::Dataset d = data::readDatasets(logistics ? reader.finance.GetAssignedMaterialFlowBill(bill)
                                                           : reader.finance.GetAssignedBill(bill)).at(0);
            d.setName(m.dataset);
            if (!d.locate("ID_", data::Value(id))) throw std::runtime_error("no row " + std::to_string(id));
            return d;
        };
        std::vector<data::Delta> deltas;
        if (m.deleteMine) {
            data::Dataset mine = rows(c, m.mineBill, m.mine);
            mine.remove();
            deltas.push_back(data::makeDelta(mine));
        }
        data::Dataset taken = rows(*client_, m.takenBill, m.taken);
        taken.edit();
        taken.setValue("ID_", m.mine);
        taken.setValue("BILLID", m.mineBill);
        if (m.ref) taken.setValue("REFBILLID", m.ref);
        taken.post();
        deltas.push_back(data::makeDelta(taken));
        c.finance.UpdateData(data::writeDeltas(deltas));
    };
    const char* otherShop = "这是门店“鑫源商贸总店”的单据，您没有该门店的权限！";
    const char* noAudit = "您没有此单据的审核权限！";
    const char* keyMoved = "字段ID_是关键字段，不能修改！";
    struct Case {
        const char* name;
        FinanceClient* caller;
        Move move;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a drafts-only user takes a posted receipt's row onto his draft", &drafts, {"BILLASSIGN", 90700, posted, 90701, draft}, noAudit},
        {"a clerk of shop 7 takes shop 2's row onto his receipt", &branch, {"BILLASSIGN", 90700, posted, 90702, own, branchSale}, otherShop},
        {"a drafts-only user takes a posted logistics receipt's row", &drafts,
         {"MaterialFlowBillAssign", 90710, carrier, 90711, carrierDraft}, noAudit},
        {"a clerk of shop 7 takes a logistics row of shop 2", &branch,
         {"MaterialFlowBillAssign", 90710, carrier, 90712, ownCarrier, branchSale}, otherShop},
        {"the posting clerk moves a row onto another's key", client_.get(), {"BILLASSIGN", 90700, posted, 90701, draft}, keyMoved},
        {"the posting clerk gives a row a new key", client_.get(), {"BILLASSIGN", 90700, posted, 90799, posted, 0, false}, keyMoved},
        {"the posting clerk moves a logistics row onto another's key", client_.get(),
         {"MaterialFlowBillAssign", 90710, carrier, 90711, carrierDraft}, keyMoved},
    };
    const std::string state =
        "SELECT (SELECT LIST(ID_ || ':' || BILLID || ':' || MONEY || ':' || AUDITED) FROM (SELECT * FROM BILLASSIGN ORDER BY ID_)) || ' ' || "
        "(SELECT LIST(ID_ || ':' || BILLID || ':' || MONEY || ':' || AUDITED) FROM (SELECT * FROM MATERIALFLOWBILLASSIGN ORDER BY ID_)) || ' ' || "
        "(SELECT LIST(LEFTMONEY || '/' || LEFTMATERIALFLOWMONEY) FROM BILL WHERE ID_ IN (" + ids({sale, branchSale}) + ")) FROM RDB$DATABASE";
    const std::string before = Scalar(state);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refusal([&] { send(*c.caller, c.move); }), c.message);
        EXPECT_EQ(Scalar(state), before);
    }
}

// What a receipt settles, what was paid of a bill and the bills a receipt already settles are
// answered only for the shops the caller may act for: a clerk of another shop is refused each for
// the main shop's bills and is answered for his own.
TEST_F(FinanceTest, SettlementReadsAnswerOnlyForTheCallersShops) {
    constexpr std::int64_t customer = 10512;
    AddClerks();
    FinanceClient branch(module_->Port(), kBranchClerk);
    const auto sale = Bill(109, customer, 100, 60);
    const auto receipt = Bill(1621, customer, 40, 0, 0);
    const auto carrier = Bill(1674, customer, 40, 0, 0);
    const auto ownSale = Bill(109, customer, 100, 100);
    const auto ownReceipt = Bill(1621, customer, 40, 0, 0);
    Execute("UPDATE BILL SET SRCSHOP_ID = 7 WHERE ID_ IN (" + std::to_string(ownSale) + ", " + std::to_string(ownReceipt) + ")");
    Execute("UPDATE BILL SET CURMONEY = 3 WHERE ID_ = " + std::to_string(ownSale));
    for (const auto& [table, bill] : {std::pair{"BILLASSIGN", receipt}, std::pair{"MATERIALFLOWBILLASSIGN", carrier}})
        Execute(std::string("INSERT INTO ") + table + " (ID_, BILLID, REFBILLID, REFBILLMONEY, OLDMONEY, MONEY, AUDITED) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                std::to_string(bill) + ", " + std::to_string(sale) + ", 0, 0, 0, 1)");
    const auto rows = [](const zembra::remoting::Binary& stream) { return data::readDatasets(stream).at(0).recordCount(); };

    const char* otherShop = "这是门店“鑫源商贸总店”的单据，您没有该门店的权限！";
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const std::vector<Case> refused = {
        {"the rows of the shop's receipt", [&] { branch.finance.GetAssignedBill(receipt); }},
        {"the rows of the shop's logistics receipt", [&] { branch.finance.GetAssignedMaterialFlowBill(carrier); }},
        {"what was paid of the shop's sale", [&] { branch.finance.GetOtherBillPayMoney(sale, ownReceipt); }},
        {"what was paid of the shop's sale, from the shop's receipt", [&] { branch.finance.GetOtherBillPayMoney(ownSale, receipt); }},
        {"the logistics money paid of the shop's sale", [&] { branch.finance.GetOtherMaterialFlowBillPayMoney(sale, 0); }},
        {"the bills the shop's receipt settles", [&] { branch.finance.GetBillForAssign(customer, 7, "1131", receipt); }},
        {"the bills the shop's logistics receipt settles", [&] { branch.finance.GetMaterialFlowBillForAssign(customer, 0, 7, "1131", carrier); }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refusal(c.call), otherShop);
    }
    // his own shop's bills, and the main shop's to its own clerk
    EXPECT_EQ(rows(branch.finance.GetAssignedBill(ownReceipt)), 0u);
    EXPECT_NEAR(branch.finance.GetOtherBillPayMoney(ownSale, ownReceipt), 3, 0.00005);
    EXPECT_EQ(rows(branch.finance.GetBillForAssign(customer, 7, "1131", ownReceipt)), 1u);
    EXPECT_EQ(rows(client_->finance.GetAssignedBill(receipt)), 1u);
    EXPECT_EQ(rows(client_->finance.GetAssignedMaterialFlowBill(carrier)), 1u);
}

// The bills open for settlement and a bill's settlement rows, with their money, are listed to a user
// who may open a screen that settles them: a receipt's the sales, a payment's the purchases, a
// logistics receipt's or payment's the logistics money of either; a bill's own rows, and the bills
// it already settles, only to who may open the bill's own screen. A clerk without such a screen is
// refused, the administrator lists all.
TEST_F(FinanceTest, SettlementReadsAskTheRightOfASettlingScreen) {
    constexpr std::int64_t customer = 10512, supplier = 10501;
    constexpr std::int64_t admin = 0, receiptClerk = 17201, paymentClerk = 17202, noSettling = 17203;
    // the finance user's rights, but of the screens that settle bills only the one named (none: 0);
    // a logistics receipt or payment is made in the screen of the receipt or payment
    for (const auto& [clerk, screen] : {std::pair<std::int64_t, int>{receiptClerk, 1621}, {paymentClerk, 1622}, {noSettling, 0}}) {
        const std::string id = std::to_string(clerk), settling = "(SELECT ACTIONID FROM BILLTYPE WHERE ID_ IN (1621, 1622, 1674, 1675))";
        Execute("INSERT INTO EMPLOYEES (ID_, NAME_, CODE_, DEPARTMENT_ID, PASSWD, CANLOGIN) SELECT " + id + ", '职员" + id + "', '" + id +
                "', DEPARTMENT_ID, PASSWD, 1 FROM EMPLOYEES WHERE ID_ = 10105");
        Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) SELECT GEN_ID(GEN_KESTREL_ID, 1), " + id +
                ", ACTIONID, OWNER_TYPE, PERMITFLAGS FROM PERMIT WHERE USER_ID = 10105 AND ACTIONID NOT IN " + settling);
        Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) SELECT GEN_ID(GEN_KESTREL_ID, 1), " + id +
                ", ACTIONID, 0, IIF(ACTIONID = (SELECT ACTIONID FROM BILLTYPE WHERE ID_ = " + std::to_string(screen) +
                "), 255, 0) FROM (SELECT DISTINCT ACTIONID FROM BILLTYPE WHERE ACTIONID IN " + settling + ")");
        // who may see a purchase's money is CostFiguresTest's; here every clerk may
        Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + id + ", '查看成本', '1')");
    }
    const std::string company = Scalar("SELECT FIRST 1 ID_ FROM MATERIALFLOWCOMPANY ORDER BY ID_");
    const auto sale = Bill(109, customer, 100, 60);
    const auto purchase = Bill(41, supplier, 70, 70);
    const auto receipt = Bill(1621, customer, 40, 0, 0);
    const auto payment = Bill(1622, supplier, 40, 0, 0);
    const auto carrier = Bill(1674, customer, 40, 0, 0);
    Execute("UPDATE BILL SET MATERIALFLOWCOMPANY_ID = " + company + ", MATERIALFLOWMONEY = 30, LEFTMATERIALFLOWMONEY = 30, CURMONEY = 3 WHERE ID_ = " +
            std::to_string(sale));
    Execute("UPDATE BILL SET CURMONEY = 5 WHERE ID_ = " + std::to_string(purchase));
    for (const auto& [table, bill, ref] : {std::tuple{"BILLASSIGN", receipt, sale}, std::tuple{"BILLASSIGN", payment, purchase},
                                           std::tuple{"MATERIALFLOWBILLASSIGN", carrier, sale}})
        Execute(std::string("INSERT INTO ") + table + " (ID_, BILLID, REFBILLID, REFBILLMONEY, OLDMONEY, MONEY, AUDITED) VALUES " +
                "(GEN_ID(GEN_KESTREL_ID, 1), " + std::to_string(bill) + ", " + std::to_string(ref) + ", 0, 0, 0, 1)");

    const std::string sales = "109, 110, 1670, 1672", purchases = "41, 107";
    const auto settledBy = [](const char* table, std::int64_t bill) {
        return std::string("SELECT REFBILLID FROM ") + table + " WHERE BILLID = " + std::to_string(bill);
    };
    const auto logistics = [&](const std::string& types, std::int64_t current) {
        return "SELECT ID_ FROM BILL WHERE PARTNER_ID = " + std::to_string(customer) + " AND MATERIALFLOWCOMPANY_ID = " + company +
               " AND (BILLTYPE_ID IN (" + types + ") AND LEFTMATERIALFLOWMONEY <> 0 AND BILLSTATUS IN (1, 2) AND SRCSHOP_ID = 2 "
               "OR ID_ IN (" + settledBy("MATERIALFLOWBILLASSIGN", current) + "))";
    };
    const std::int64_t mf = std::stoll(company);
    struct Case {
        const char* name;
        std::function<zembra::remoting::Binary(FinanceClient&)> call;
        std::string expected;              // the settled bills listed, by plain SQL
        std::set<std::int64_t> allowed;    // the users answered
    };
    const std::vector<Case> cases = {
        {"a receipt's open sales", [&](FinanceClient& c) { return c.finance.GetBillForAssign(customer, 2, "1131", 0); },
         Candidates(sales, customer, 0), {admin, receiptClerk}},
        {"a payment's open purchases", [&](FinanceClient& c) { return c.finance.GetBillForAssign(supplier, 2, "2121", 0); },
         Candidates(purchases, supplier, 0), {admin, paymentClerk}},
        {"a receipt's open sales beside those a payment settles",
         [&](FinanceClient& c) { return c.finance.GetBillForAssign(supplier, 2, "1131", payment); }, Candidates(sales, supplier, payment), {admin}},
        {"the receipt's rows", [&](FinanceClient& c) { return c.finance.GetAssignedBill(receipt); }, settledBy("BILLASSIGN", receipt),
         {admin, receiptClerk}},
        {"the payment's rows", [&](FinanceClient& c) { return c.finance.GetAssignedBill(payment); }, settledBy("BILLASSIGN", payment),
         {admin, paymentClerk}},
        {"a logistics receipt's open sales", [&](FinanceClient& c) { return c.finance.GetMaterialFlowBillForAssign(customer, mf, 2, "1131", 0); },
         logistics(sales, 0), {admin, receiptClerk, paymentClerk}},
        {"a logistics payment's open purchases beside those the logistics receipt settles",
         [&](FinanceClient& c) { return c.finance.GetMaterialFlowBillForAssign(customer, mf, 2, "2121", carrier); },
         logistics(purchases, carrier), {admin, receiptClerk}},
        {"the logistics receipt's rows", [&](FinanceClient& c) { return c.finance.GetAssignedMaterialFlowBill(carrier); },
         settledBy("MATERIALFLOWBILLASSIGN", carrier), {admin, receiptClerk}},
    };
    // what was paid of a settled bill (its own payment at the counter, and what settlements took)
    struct Paid {
        const char* name;
        std::function<double(FinanceClient&)> call;
        std::string expected;
        std::set<std::int64_t> allowed;
    };
    const auto paidSql = [](const char* table, std::int64_t bill, bool ownPayment) {
        const std::string id = std::to_string(bill);
        return std::string("SELECT COALESCE((SELECT SUM(MONEY) FROM ") + table + " WHERE AUDITED = 1 AND REFBILLID = " + id + "), 0) + " +
               (ownPayment ? "COALESCE((SELECT CURMONEY FROM BILL WHERE ID_ = " + id + "), 0)" : std::string("0")) + " FROM RDB$DATABASE";
    };
    const std::vector<Paid> paid = {
        {"what was paid of the sale", [&](FinanceClient& c) { return c.finance.GetOtherBillPayMoney(sale, 0); }, paidSql("BILLASSIGN", sale, true),
         {admin, receiptClerk}},
        {"what was paid of the purchase", [&](FinanceClient& c) { return c.finance.GetOtherBillPayMoney(purchase, 0); },
         paidSql("BILLASSIGN", purchase, true), {admin, paymentClerk}},
        {"the logistics money paid of the sale", [&](FinanceClient& c) { return c.finance.GetOtherMaterialFlowBillPayMoney(sale, 0); },
         paidSql("MATERIALFLOWBILLASSIGN", sale, false), {admin, receiptClerk, paymentClerk}},
    };
    const auto listed = [](const zembra::remoting::Binary& stream) {
        data::Dataset d = data::readDatasets(stream).at(0);
        std::set<std::int64_t> ids;
        for (d.first(); !d.eof(); d.next()) ids.insert(d.value("REFBILLID").asInt64());
        return ids;
    };
    for (const std::int64_t user : {admin, receiptClerk, paymentClerk, noSettling}) {
        FinanceClient caller(module_->Port(), user);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " to user " + std::to_string(user));
            if (!c.allowed.count(user)) {
                EXPECT_EQ(Refusal([&] { c.call(caller); }), "您没有此单据的使用权限！");
                continue;
            }
            const auto expected = Ids(c.expected);
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(listed(c.call(caller)), expected);
        }
        for (const auto& p : paid) {
            SCOPED_TRACE(std::string(p.name) + " to user " + std::to_string(user));
            if (p.allowed.count(user)) EXPECT_NEAR(p.call(caller), Number(p.expected), 0.00005);
            else EXPECT_EQ(Refusal([&] { p.call(caller); }), "您没有此单据的使用权限！");
        }
    }
}

} // namespace
