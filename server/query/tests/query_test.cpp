// The query service over TCP with the generated proxies, on a fresh demo account set: report
// datasets and allowed procedures against plain SQL of their statements, refused conditions and
// procedures, stock and account warnings after posted bills, bill search by user, and the
// reconciliation mark with its right.
#include "posting_book.hpp"
#include "query_client.hpp"
#include "server_fixture.hpp"

#include "kv/posting/BillService.hpp"
#include "kv/query/QueryService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/db/query_text.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <cstdlib>
#include <functional>
#include <tuple>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

constexpr std::int64_t kStore = 10301;
constexpr std::int64_t kCustomer = 10511;

// Texts that are numbers compare as numbers (a float field against a NUMERIC column).
bool SameCell(const std::string& a, const std::string& b) {
    if (a == b) return true;
    char* ea = nullptr;
    char* eb = nullptr;
    const double x = std::strtod(a.c_str(), &ea), y = std::strtod(b.c_str(), &eb);
    return !a.empty() && !b.empty() && *ea == 0 && *eb == 0 && std::fabs(x - y) < 1e-6;
}

void ExpectSameRows(const Rows& got, const Rows& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t r = 0; r < got.size(); ++r) {
        ASSERT_EQ(got[r].size(), want[r].size()) << what;
        for (std::size_t c = 0; c < got[r].size(); ++c)
            EXPECT_TRUE(SameCell(got[r][c], want[r][c])) << what << " row " << r << " col " << c << ": " << got[r][c]
                                                         << " vs " << want[r][c];
    }
}

kvl::kvQueryParam Range(std::string name, rm::DateTime from, rm::DateTime to, bool endDay = true) {
    kvl::kvQueryParam p;
    p.ParamName = std::move(name);
    p.IsBetween = true;
    p.ParamValue = from;
    p.ParamValue_2 = to;
    p.IsDateField = endDay;
    return p;
}

kvl::kvQueryParam Text(std::string text) {
    kvl::kvQueryParam p;
    p.IsTextCondition = true;
    p.ParamValue = std::move(text);
    return p;
}

class QueryTest : public ServerTest {
protected:
    void SetUp() override {
        kv::query::RegisterQueryService();
        kv::posting::RegisterBillServices();  // the rule a report's bill argument is read by
        ServerTest::SetUp();
        client_ = std::make_unique<QueryClient>(module_->Port());
    }
    void TearDown() override {
        client_.reset();
        admin_.reset();
        ServerTest::TearDown();
    }
    // The clerk of client_ given "查看成本" and logged in again, for a test that compares the stored
    // figures of purchases, which a clerk without it is not sent (docs/rights.md, A supplier's figures).
    void ClerkSeesCost() {
        Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), 10101, '查看成本', '1')");
        client_ = std::make_unique<QueryClient>(module_->Port());
    }
    // The clerk of client_ (or `clerks`) may open every report screen, for a test that reads what they read.
    void ClerkMayOpenEveryReport(std::initializer_list<std::int64_t> clerks = {10101}) {
        for (const auto clerk : clerks) GrantScreensReadingAll(clerk, {"kvQueryService"}, EveryReportProcedure());
    }
    // Who reads `dataset` by its name here: the clerk of client_, or the administrator where the
    // dataset declares no one (no screen of a clerk reads it so).
    QueryClient& ReaderOf(const std::string& dataset) {
        using Kind = data::ReadDeclaration::Kind;
        const Kind kind = module_->SchemaOf("kvQueryService").dataset(dataset).read.kind;
        if (kind == Kind::Anyone || kind == Kind::Rights) return *client_;
        if (!admin_) admin_ = std::make_unique<QueryClient>(module_->Port(), 0);
        return *admin_;
    }
    Rows Sql(const std::string& sql) {
        fb::Attachment att = Attach();
        return zembra::db::queryRows(att, sql);
    }
    // The dataset's statement with a condition in place of {WHERE}, run directly (as the query
    // client's user 10101 where it names the session's user).
    Rows Statement(const std::string& dataset, const std::string& where) {
        std::string sql = module_->SchemaOf("kvQueryService").dataset(dataset).selectSql(where);
        for (auto at = sql.find(":SESSIONUSERID"); at != std::string::npos; at = sql.find(":SESSIONUSERID")) sql.replace(at, 14, "10101");
        return Sql(sql);
    }
    std::int64_t NewId() { return std::stoll(Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE")); }
    // The client's user 10101 made one who may see cost, where a test compares every figure with plain SQL.
    void ClientSeesCost() {
        Execute("DELETE FROM USERPERMIT WHERE NAME_ = '查看成本' AND USERID = 10101");
        Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (" + std::to_string(NewId()) + ", '查看成本', '1', 10101)");
    }
    // A sale of `qty` × `price` of a goods from the main storehouse to a partner, less an allowance,
    // posted (a sale return, type 110, brings the goods back).
    std::int64_t PostSale(std::int64_t partner, std::int64_t goods, double qty, double price, const std::string& hope = "NULL",
                          const std::string& giveUp = "0", std::int64_t type = 109) {
        const std::int64_t bill = NewId(), line = NewId();
        const std::string lines = std::to_string(qty * price), total = std::to_string(qty * price - std::stod(giveUp));
        fb::Attachment att = Attach();
        fb::Transaction tr(att);
        att.executeImmediate(tr, "INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, BILLMAKER_ID, "
                                 "OPERATOR_ID, PARTNER_ID, BILLSTATUS, DISCRATE, TAXRATE, TOTALMONEY, CURMONEY, LEFTMONEY, GIVEUPMONEY, "
                                 "MOVEMODE, HOPEDATE) VALUES (" + std::to_string(bill) + ", 'QT-" + std::to_string(bill) +
                                     "', CURRENT_TIMESTAMP, " + std::to_string(type) + ", 2, " + std::to_string(kStore) + ", 10101, 10101, " +
                                     std::to_string(partner) + ", 0, 100, 0, " + total + ", 0, " + total + ", " + giveUp + ", 0, " + hope + ")");
        att.executeImmediate(tr, "INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, DESTSTOREHOUSE_ID, QTY, PRICE, DISCPRICE, "
                                 "TAXPRICE, TOTALMONEY, TAX, INOUT, GOODSRATE, DISCRATE, TAXRATE) VALUES (" + std::to_string(line) +
                                     ", " + std::to_string(bill) + ", " + std::to_string(goods) + ", " + std::to_string(goods) + ", " +
                                     std::to_string(kStore) + ", " + std::to_string(qty) + ", " + std::to_string(price) + ", " +
                                     std::to_string(price) + ", " + std::to_string(price) + ", " + lines + ", 0, " + (type == 110 ? "1" : "-1") +
                                     ", 1, 100, 0)");
        fb::executeProcedure(att, tr, "P_AUDITBILL_EX", {fb::Value(bill), fb::Value(0), fb::Value(std::string()), fb::Value(0), fb::Value(1)});
        tr.commit();
        return bill;
    }

    std::unique_ptr<QueryClient> client_, admin_;
};

const rm::DateTime kFrom = rm::DateTime::fromCivil(2026, 1, 1);
const rm::DateTime kTo = rm::DateTime::fromCivil(2026, 12, 31);

TEST_F(QueryTest, ReportDatasetsEqualTheirStatementsWithADateRangeAndAnId) {
    ClerkMayOpenEveryReport();
    ClientSeesCost();
    struct Case {
        const char* dataset;
        const char* dateColumn;   // ranged over 2026 with the whole end day
        const char* idColumn;
        std::int64_t id;
    };
    const Case cases[] = {
        {"SALECOSTREPORT", "B.BILLDATE", "B.SRCSHOP_ID", 2},
        {"SALEREPORT_BILL", "A.BILLDATE", "A.SRCSHOP_ID", 2},
        {"SALEREPORT_BILL", "A.BILLDATE", "A.PARTNER_ID", kCustomer},
        {"SPLITDETAILREPORT", "B.BILLDATE", "B.SRCSHOP_ID", 2},
        {"SPLITREPORT", "B.BILLDATE", "B.SRCSHOP_ID", 2},
        {"COSTCHANGEDETAIL", "B.BILLDATE", "B.SRCSHOP_ID", 2},
        {"COSTCHANGEREPORT", "B.BILLDATE", "B.SRCSHOP_ID", 2},
        {"SALEGIVEUPBYPARTNER", "A.BILLDATE", "A.SRCSHOP_ID", 2},
        {"SALEGIVEUPBYPARTNERDETAIL", "A.BILLDATE", "A.PARTNER_ID", kCustomer},
        {"SALEGIVEUPBYEMPLOYEE", "A.BILLDATE", "A.SRCSHOP_ID", 2},
        {"SALEGIVEUPBYEMPLOYEEDETAIL", "A.BILLDATE", "A.OPERATOR_ID", 10101},
        {"ORDERBILLREFBILLDETAIL", "B.BILLDATE", "B.SRCSHOP_ID", 2},
        {"ORDERBILL", "A.BILLDATE", "A.SRCSHOP_ID", 2},
        {"ORDER", "C.BILLDATE", "C.SRCSHOP_ID", 2},
        {"OrderDaysOver", nullptr, "b.SRCSHOP_ID", 2},
        {"BillSearch", "a.billdate", "a.partner_id", kCustomer},
        {"PriceBillQuery", "b.billdate", "b.srcshop_id", 2},
        {"MATERIALFLOWBILLPAYMENT", "BILL.BILLDATE", "BILL.SRCSHOP_ID", 2},
        {"BILLPAYMENT", "BILL.BILLDATE", "BILL.PARTNER_ID", kCustomer},
        {"CheckMaterFlowAccountByBill", "A.BILLDATE", "A.SRCSHOP_ID", 2},
        {"CheckPartnerAccountByBill", "B.BILLDATE", "A.PARTNER_ID", kCustomer},
        {"PUSHMONEYPLAN", "A.CD_", "A.SHOPID", 2},
        {"V_STOCKWARN", nullptr, "SHOP_ID", 2},
    };
    // Rows for the reports that the demo's bills leave empty: a sale with money given up, a stock
    // limit crossed, a commission plan.
    PostSale(kCustomer, 30010, 2, 9.5, "NULL", "1.5");
    Execute("INSERT INTO STOCKLIMIT (GOODS_ID, STOREHOUSE_ID, UPLIMIT, DOWNLIMIT) VALUES (30020, 10301, 100000, 99999)");
    Execute("INSERT INTO PUSHMONEYPLAN (ID_, CD_, NAME_, MAKERID, BEGINDATE, ENDDATE, \"TYPE\", SHOPID) VALUES (" +
            std::to_string(NewId()) + ", '2026-06-01 10:00:00', '提成方案', 10101, '2026-01-01', '2026-12-31', 0, 2)");
    std::set<std::string> withRows;
    for (const auto& c : cases) {
        kvl::kvQueryParamList list;
        std::string where;
        if (c.dateColumn) {
            list.push_back(Range(c.dateColumn, kFrom, kTo));
            where = std::string(c.dateColumn) + " >= '2026-01-01' AND " + c.dateColumn + " < '2027-01-01' AND ";
        }
        list.push_back(Param(c.idColumn, c.id));
        where += std::string(c.idColumn) + " = " + std::to_string(c.id);
        const Rows got = Decode(ReaderOf(c.dataset).query.ExecuteQuery(c.dataset, list));
        if (!got.empty()) withRows.insert(c.dataset);
        ExpectSameRows(got, Statement(c.dataset, where), c.dataset);
    }
    for (const char* filled : {"SALECOSTREPORT", "SALEREPORT_BILL", "SALEGIVEUPBYPARTNER", "SALEGIVEUPBYPARTNERDETAIL",
                               "SALEGIVEUPBYEMPLOYEE", "SALEGIVEUPBYEMPLOYEEDETAIL", "ORDERBILL", "ORDER", "BillSearch", "BILLPAYMENT",
                               "CheckMaterFlowAccountByBill", "CheckPartnerAccountByBill", "PUSHMONEYPLAN", "V_STOCKWARN"})
        EXPECT_TRUE(withRows.count(filled)) << filled << " compared no rows";
    // The sale report holds the sale just posted.
    EXPECT_FALSE(Decode(client_->query.ExecuteQuery("SALEREPORT_BILL", kvl::kvQueryParamList{Param("A.PARTNER_ID", kCustomer)})).empty());
}

// A bill keeps its final amount in TOTALMONEY, net of the allowance beside it, a goods bill as a
// till bill; the give-up reports, the bill lists and the bill's print show the money before and
// after the allowance as posting booked them (5101, 55060004), for either kind.
TEST_F(QueryTest, ReportsShowABillsMoneyBeforeAndAfterItsAllowanceAsPostingBookedIt) {
    ClerkMayOpenEveryReport();
    const std::int64_t sale = PostSale(kCustomer, 30010, 2, 9.5, "NULL", "1.5");
    const std::int64_t saleReturn = PostSale(kCustomer, 30010, 1, 9.5, "NULL", "0.5", 110);
    const std::int64_t till = NewId();
    {
        fb::Attachment att = Attach();
        fb::Transaction tr(att);
        const std::string id = std::to_string(till);
        att.executeImmediate(tr, "INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, BILLMAKER_ID, "
                                 "OPERATOR_ID, POSID, BILLSTATUS, DISCRATE, TAXRATE, TOTALMONEY, CURMONEY, LEFTMONEY, GIVEUPMONEY, "
                                 "MOVEMODE) VALUES (" + id + ", 'LS-" + id + "', CURRENT_TIMESTAMP, 1670, 2, 10302, 10101, 10101, "
                                 "10951, 0, 100, 0, 17.5, 17.5, 0, 1.5, 0)");
        att.executeImmediate(tr, "INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, DESTSTOREHOUSE_ID, QTY, PRICE, DISCPRICE, "
                                 "TAXPRICE, TOTALMONEY, TAX, INOUT, GOODSRATE, DISCRATE, TAXRATE) VALUES (" + std::to_string(NewId()) +
                                 ", " + id + ", 30010, 30010, 10302, 2, 9.5, 9.5, 9.5, 19, 0, -1, 1, 100, 0)");
        att.executeImmediate(tr, "INSERT INTO BILLPAYMENT (ID_, BILL_ID, PAYMENTTYPE_ID, MONEY) VALUES (" + std::to_string(NewId()) +
                                 ", " + id + ", 1, 17.5)");
        fb::executeProcedure(att, tr, "P_AUDITBILL_EX", {fb::Value(till), fb::Value(0), fb::Value(std::string()), fb::Value(0), fb::Value(1)});
        tr.commit();
    }
    const auto booked = [&](std::int64_t bill, const char* account) {
        return std::stod(Scalar("SELECT COALESCE(SUM(C.DEBIT - C.CREDIT), 0) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID "
                                "WHERE C.BILL_ID = " + std::to_string(bill) + " AND A.CODE_ = '" + account + "'"));
    };
    struct Posted {
        double before, allowance;   // signed as the reports count them: a return negative
    };
    std::map<std::int64_t, Posted> posted;
    for (std::int64_t bill : {sale, saleReturn, till}) posted[bill] = {-booked(bill, "5101"), booked(bill, "55060004")};
    // What posting booked, written out, so that a posting that lost the allowance fails here too.
    EXPECT_NEAR(posted[sale].before, 19, 1e-9);
    EXPECT_NEAR(posted[sale].allowance, 1.5, 1e-9);
    EXPECT_NEAR(posted[saleReturn].before, -9.5, 1e-9);
    EXPECT_NEAR(posted[saleReturn].allowance, -0.5, 1e-9);
    EXPECT_NEAR(posted[till].before, 19, 1e-9);
    EXPECT_NEAR(posted[till].allowance, 1.5, 1e-9);

    const auto money = [](data::Dataset& ds, const char* field) { return std::stod(ds.value(field).asString()); };
    const auto read = [&](const char* dataset, kvl::kvQueryParamList params) {
        auto sets = data::readDatasets(ReaderOf(dataset).query.ExecuteQuery(dataset, params));
        EXPECT_FALSE(sets.empty()) << dataset;
        return sets.empty() ? data::Dataset("none") : std::move(sets.front());
    };
    for (const char* detail : {"SALEGIVEUPBYEMPLOYEEDETAIL", "SALEGIVEUPBYPARTNERDETAIL"}) {
        auto ds = read(detail, {Param("A.OPERATOR_ID", 10101)});
        std::set<std::int64_t> seen;
        for (ds.first(); !ds.eof(); ds.next()) {
            const std::int64_t bill = std::stoll(ds.value("BILLID").asString());
            ASSERT_TRUE(posted.count(bill)) << detail << " " << bill;
            seen.insert(bill);
            EXPECT_NEAR(money(ds, "TOTALTAXMONEY"), posted[bill].before, 1e-9) << detail << " " << bill;
            EXPECT_NEAR(money(ds, "GIVEUPMONEY"), posted[bill].allowance, 1e-9) << detail << " " << bill;
            EXPECT_NEAR(money(ds, "TOTALMONEY"), posted[bill].before - posted[bill].allowance, 1e-9) << detail << " " << bill;
        }
        EXPECT_EQ(seen.size(), 3u) << detail;
    }
    for (const char* statistic : {"SALEGIVEUPBYEMPLOYEE", "SALEGIVEUPBYPARTNER"}) {
        auto ds = read(statistic, {Param("A.OPERATOR_ID", 10101)});
        double before = 0, allowance = 0;
        for (ds.first(); !ds.eof(); ds.next()) {
            before += money(ds, "TOTALTAXMONEY");
            allowance += money(ds, "GIVEUPMONEY");
            EXPECT_NEAR(money(ds, "TOTALMONEY"), money(ds, "TOTALTAXMONEY") - money(ds, "GIVEUPMONEY"), 1e-9) << statistic;
            // the rate of the figures shown: a return's allowance counts against the sales'
            EXPECT_NEAR(money(ds, "GIVEUPRATE"), money(ds, "GIVEUPMONEY") * 100 / money(ds, "TOTALTAXMONEY"), 1e-6) << statistic;
        }
        EXPECT_NEAR(before, 19 - 9.5 + 19, 1e-9) << statistic;
        EXPECT_NEAR(allowance, 1.5 - 0.5 + 1.5, 1e-9) << statistic;
    }
    // The bill lists and the print show a bill's money before the allowance, unsigned as stored.
    for (std::int64_t bill : {sale, saleReturn, till}) {
        for (const char* list : {"SEARCHBILL", "BillSearch"}) {
            auto ds = read(list, {Param("a.id_", bill)});
            ASSERT_EQ(ds.recordCount(), 1u) << list << " " << bill;
            ds.first();
            EXPECT_NEAR(money(ds, "TOTALMONEY"), std::fabs(posted[bill].before), 1e-9) << list << " " << bill;
        }
        std::string print = module_->SchemaOf("kvBillService").dataset("BILL_PRINT").selectSql("1 = 1");
        print.replace(print.find(":ABILLID"), 8, std::to_string(bill));
        const Rows rows = Sql("SELECT TOTALSUM FROM (" + print + ")");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NEAR(std::stod(rows[0][0]), std::fabs(posted[bill].before), 1e-9) << "BILL_PRINT " << bill;
    }
}

// 单据结算查询 (BILLPAYMENT) shows the open money posting and settlement keep on each bill, with the
// sign of the bill's money, and leaves a reversed bill and its red-word copy out.
TEST_F(QueryTest, TheSettlementListShowsTheStoredOpenMoneyAndLeavesReversedBillsOut) {
    ClerkSeesCost();
    fb::Attachment att = Attach();
    zembra::db::posting::Book book(att);
    const std::int64_t partner = book.partner("结算客户"), goods = book.goods("结算品", 2);
    using zembra::db::posting::Bill;
    auto post = [&](Bill bill) {
        bill.partner = partner;
        bill.store = kStore;
        const auto id = book.save(bill);   // saved without a received amount
        book.post(id);
        return id;
    };
    const auto purchase = post({.type = "Purchase", .lines = {{.goods = goods, .qty = 10, .price = "2", .inout = 1}}});
    const auto reversed = post({.type = "Purchase", .lines = {{.goods = goods, .qty = 10, .price = "2", .inout = 1}}});
    const auto copy = book.redWord(reversed);
    const auto sale = post({.type = "Sale", .lines = {{.goods = goods, .qty = 5, .price = "10", .inout = -1}}});
    const auto saleReturn = post({.type = "SaleReturn", .lines = {{.goods = goods, .qty = 1, .price = "10", .inout = 1}}});
    const std::string partnerText = std::to_string(partner);

    auto sets = data::readDatasets(client_->query.ExecuteQuery("BILLPAYMENT", kvl::kvQueryParamList{Param("BILL.PARTNER_ID", partner)}));
    ASSERT_FALSE(sets.empty());
    std::map<std::int64_t, double> open;
    for (auto& ds = sets.front(); !ds.eof(); ds.next())
        open[std::stoll(ds.value("BILLID").asString())] = ds.value("LEFTMONEY").isNull() ? -1e9 : std::stod(ds.value("LEFTMONEY").asString());
    EXPECT_EQ(open.count(reversed) + open.count(copy), 0u) << "a reversed bill and its copy";
    ASSERT_EQ(open.size(), 3u);
    // as stored: a return's open money is kept negative and shown with its bill's sign
    for (const auto bill : {purchase, sale, saleReturn}) {
        const std::string id = std::to_string(bill);
        EXPECT_NEAR(open[bill], std::fabs(std::stod(Scalar("SELECT LEFTMONEY FROM BILL WHERE ID_ = " + id))), 1e-9) << id;
    }
    EXPECT_NEAR(open[sale], 50, 1e-9);
    EXPECT_NEAR(open[saleReturn], 10, 1e-9);
    EXPECT_NEAR(open[purchase], 20, 1e-9);
    // the list's open money of the sales is what the stored open money sums to
    EXPECT_NEAR(open[sale] - open[saleReturn],
                std::stod(Scalar("SELECT SUM(LEFTMONEY) FROM BILL WHERE PARTNER_ID = " + partnerText +
                                 " AND BILLTYPE_ID IN (109, 110) AND BILLSTATUS = 1 AND SPECIAL_ID IS NULL")),
                1e-9);
}

TEST_F(QueryTest, TextConditionsOfTheScreensAreTakenAsComparisonsOfDeclaredColumns) {
    ClerkMayOpenEveryReport();
    ClerkSeesCost();
    PostSale(kCustomer, 30010, 1, 12);
    struct Case {
        const char* dataset;
        const char* text;
        const char* sql;   // the same condition written directly
    };
    const Case cases[] = {
        {"CheckPartnerAccountByBill", " And A.PARTNER_ID > 0 ", "A.PARTNER_ID > 0"},
        {"CheckPartnerAccountByBill", " and D.Code_ in ('2121', '1131', '11420001', '21230001')",
         "D.CODE_ IN ('2121', '1131', '11420001', '21230001')"},
        {"BillSearch", "and exists (select 1 from billdetail z where z.bill_id = a.id_ and z.goods_id = 30010)",
         "exists (select 1 from billdetail z where z.bill_id = a.id_ and z.goods_id = 30010)"},
        {"BillSearch", "and (a.partner_id = 10511 or a.billmaker_id = 10103) and not a.billstatus = 0",
         "(a.partner_id = 10511 or a.billmaker_id = 10103) and not a.billstatus = 0"},
        {"BillSearch", "and a.remark containing 'x' or a.code_ like 'XS%'", "a.remark containing 'x' or a.code_ like 'XS%'"},
    };
    for (const auto& c : cases)
        ExpectSameRows(Decode(client_->query.ExecuteQuery(c.dataset, kvl::kvQueryParamList{Text(c.text)})), Statement(c.dataset, c.sql),
                       c.text);
}

TEST_F(QueryTest, UnknownColumnsSubSelectsAndSemicolonsAreRefusedBeforeAnyStatement) {
    const std::string bills = Scalar("SELECT COUNT(*) FROM BILL");
    const std::string posted = Scalar("SELECT COUNT(*) FROM BILL WHERE BILLSTATUS = 1");
    struct Case {
        kvl::kvQueryParam param;
        const char* message;
    };
    const Case cases[] = {
        {Param("A.PASSWD", "x"), "找不到字段：A.PASSWD"},
        {Param("1=1) OR (1", 1), "找不到字段：1=1) OR (1"},
        {Text(" and A.BILLTYPE_ID in (select ID_ from BILLTYPE)"), "找不到字段："},
        {Text(" and A.BILLTYPE_ID = 109; delete from BILL"), "找不到字段："},
        {Text(" and A.PASSWD = 'x'"), "找不到字段：A.PASSWD"},
        {Text(" and A.BILLTYPE_ID = 109 -- comment"), "找不到字段："},
    };
    for (const auto& c : cases) {
        const std::string message =
            Refusal([&] { client_->query.ExecuteQuery("SALEREPORT_BILL", kvl::kvQueryParamList{Param("A.SRCSHOP_ID", 2), c.param}); });
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    }
    EXPECT_EQ(Refusal([&] { client_->query.ExecuteQuery("NOSUCHSET", {}); }), "找不到名为NOSUCHSET的数据集！");
    EXPECT_EQ(Refusal([&] { client_->query.ExecuteQuery("BillSearch$EXISTS", {}); }), "找不到名为BillSearch$EXISTS的数据集！");

    // Only the procedures of the list run; the posting procedure is not one of them.
    kvl::kvQueryParamList audit{Param("ABILLID", std::int64_t{41100}), Param("AISREDWORD", 0)};
    EXPECT_EQ(Refusal([&] { client_->query.ExecuteQueryBySP("P_AUDITBILL_EX", audit); }), "找不到名为P_AUDITBILL_EX的数据集！");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL"), bills);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL WHERE BILLSTATUS = 1"), posted);
}

TEST_F(QueryTest, AllowedProceduresEqualADirectSelectAndTakeTheSessionUser) {
    ClerkMayOpenEveryReport();
    const std::int64_t sale = PostSale(kCustomer, 30010, 4, 25);
    const std::int64_t receipt = NewId();
    Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, OPERATOR_ID, PARTNER_ID, BILLSTATUS, TOTALMONEY) VALUES (" +
            std::to_string(receipt) + ", 'SK-1', '2026-12-05 10:00:00', 1621, 2, 10101, " + std::to_string(kCustomer) + ", 1, 60)");
    Execute("INSERT INTO BILLASSIGN (ID_, BILLID, REFBILLID, MONEY, REFBILLMONEY, AUDITED, REFRESHING) VALUES (" +
            std::to_string(NewId()) + ", " + std::to_string(receipt) + ", " + std::to_string(sale) + ", 60, 100, 1, 1)");
    kvl::kvQueryParamList history{Param("ABILLID", sale), Param("STARTDATE", rm::DateTime::fromCivil(2026, 12, 1)),
                                  Param("ENDDATE", rm::DateTime::fromCivil(2026, 12, 31)), Param("NOSUCHPARAM", 1)};
    const Rows rows = Decode(client_->query.ExecuteQueryBySP("p_billpaymenthistory", history));
    ExpectSameRows(rows, Sql("SELECT * FROM P_BILLPAYMENTHISTORY(" + std::to_string(sale) + ", '2026-12-01', '2026-12-31')"), "history");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(SameCell(rows[0][6], "40")) << rows[0][6];   // 100 open before, 60 settled

    // Retail drafts (what the batch audit posts): the terminal's drafts of the cashier the list names
    // (none named: every cashier's); a user who may see only his own bills gets his own, whatever it names.
    const std::int64_t pos = NewId(), mine = NewId(), other = NewId();
    Execute("INSERT INTO POS (ID_, NAME_, CODE_, SHOP_ID) VALUES (" + std::to_string(pos) + ", '收银台', 'POS9', 2)");
    for (auto [id, op] : {std::pair{mine, 10101}, std::pair{other, 10102}})
        Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, OPERATOR_ID, POSID, BILLSTATUS, TOTALMONEY) VALUES (" +
                std::to_string(id) + ", 'LS-" + std::to_string(id) + "', '2026-12-05 10:00:00', 1670, 2, " + std::to_string(op) + ", " +
                std::to_string(pos) + ", 0, 10)");
    const auto drafts = [&](std::optional<std::int64_t> cashier) {
        kvl::kvQueryParamList list{Param("APOSID", pos), Param("ASTARTDATE", rm::DateTime::fromCivil(2026, 12, 1)),
                                   Param("AENDDATE", rm::DateTime::fromCivil(2026, 12, 5))};
        if (cashier) list.push_back(Param("AOPERATORID", *cashier));
        std::vector<std::string> ids;
        for (const auto& row : Decode(client_->query.ExecuteQueryBySP("P_GETRETAILDRAFT", list))) ids.push_back(row[0]);
        return ids;
    };
    const std::string mineId = std::to_string(mine), otherId = std::to_string(other);
    const Rows direct = Sql("SELECT * FROM P_GETRETAILDRAFT(" + std::to_string(pos) + ", 10102, '2026-12-01', '2026-12-05')");
    kvl::kvQueryParamList named{Param("APOSID", pos), Param("AOPERATORID", std::int64_t{10102}),
                                Param("ASTARTDATE", rm::DateTime::fromCivil(2026, 12, 1)), Param("AENDDATE", rm::DateTime::fromCivil(2026, 12, 5))};
    ExpectSameRows(Decode(client_->query.ExecuteQueryBySP("P_GETRETAILDRAFT", named)), direct, "drafts");
    EXPECT_EQ(drafts(10102), std::vector<std::string>{otherId}) << "the end date counts its whole day";
    EXPECT_EQ(drafts(std::nullopt), (std::vector<std::string>{mineId, otherId}));
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (" + std::to_string(NewId()) + ", '查看其它人单据', '0', 10101)");
    EXPECT_EQ(drafts(10102), std::vector<std::string>{mineId});
    EXPECT_EQ(drafts(std::nullopt), std::vector<std::string>{mineId});
}

// Report procedures run in a read-only snapshot; one that writes a table of the database is
// refused there and runs read-write instead, once per call, its answer and its writes intact.
TEST_F(QueryTest, AProcedureThatWritesATableRunsReadWriteOncePerCall) {
    Execute("CREATE OR ALTER PROCEDURE P_BILLPAYMENTHISTORY (ABILLID BIGINT, STARTDATE TIMESTAMP, ENDDATE TIMESTAMP) "
            "RETURNS (ASUCCESSED SMALLINT) AS BEGIN "
            "UPDATE SHOP SET PY_ = COALESCE(PY_, '') || 'X' WHERE ID_ = 2; ASUCCESSED = 7; SUSPEND; END");
    const std::string before = Scalar("SELECT COALESCE(PY_, '') FROM SHOP WHERE ID_ = 2");
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        const Rows rows = Decode(client_->query.ExecuteQueryBySP("P_BILLPAYMENTHISTORY", kvl::kvQueryParamList{}));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], "7");
        EXPECT_EQ(Scalar("SELECT COALESCE(PY_, '') FROM SHOP WHERE ID_ = 2"), before + std::string(call, 'X'));
    }
}

TEST_F(QueryTest, StockWarningsCountAMissingStockRowAsZeroAndAgreeWithTheView) {
    // A goods with no stock row at all, under its storehouse and its shop-wide lower limits.
    const std::int64_t goods = NewId();
    Execute("INSERT INTO GOODS (ID_, NAME_, CODE_, UNIT, BASEGOODSID, RATE, COSTECC, GOODSCLASS_ID) VALUES (" + std::to_string(goods) +
            ", '缺货商品', 'QH1', '个', " + std::to_string(goods) + ", 1, 2, 1)");
    Execute("INSERT INTO STOCKLIMIT (GOODS_ID, STOREHOUSE_ID, UPLIMIT, DOWNLIMIT) VALUES (" + std::to_string(goods) + ", 10302, 50, 5)");
    Execute("INSERT INTO STOCKLIMIT (GOODS_ID, STOREHOUSE_ID, UPLIMIT, DOWNLIMIT) VALUES (" + std::to_string(goods) + ", -2, 100, 10)");

    const Rows store = Decode(client_->query.GetStockWarnData(10302, 2));
    const Rows wantStore = Sql("SELECT GOODSNAME, GOODSCODE, BARCODE, GOODSUNIT, SPECIAL, STOCKQTY, WARNQTY, WARNTYPENAME FROM V_STOCKWARN "
                               "WHERE STOREHOUSE_ID = 10302 ORDER BY GOODS_ID");
    ASSERT_FALSE(wantStore.empty());
    std::vector<std::string> names;
    for (const auto& r : store) names.push_back(r[0]);
    std::vector<std::string> wantNames;
    for (const auto& r : wantStore) wantNames.push_back(r[0]);
    std::sort(names.begin(), names.end());
    std::sort(wantNames.begin(), wantNames.end());
    EXPECT_EQ(names, wantNames);
    EXPECT_NE(std::find(names.begin(), names.end(), "缺货商品"), names.end());

    const Rows shop = Decode(client_->query.GetStockWarnData(-2, 2));
    const Rows wantShop = Sql("SELECT GOODSNAME FROM V_STOCKWARN WHERE STOREHOUSE_ID = -2");
    EXPECT_EQ(shop.size(), wantShop.size());
    EXPECT_EQ(Sql("SELECT WARNTYPE, WARNTYPENAME, STOCKQTY, WARNQTY FROM V_STOCKWARN WHERE STOREHOUSE_ID = -2 AND GOODS_ID = " +
                  std::to_string(goods)),
              (Rows{{"1", "下限报警", "0.0000", "10.0000"}}));
    // Through the generic report path too, the administrator's by its name (the alarm's screens read
    // it through the operations above).
    EXPECT_EQ(Refusal([&] { client_->query.ExecuteQuery("V_STOCKWARN", kvl::kvQueryParamList{Param("SHOP_ID", 2)}); }),
              "只有系统管理员可以读取“V_STOCKWARN”！");
    QueryClient admin(module_->Port(), 0);
    ExpectSameRows(Decode(admin.query.ExecuteQuery("V_STOCKWARN", kvl::kvQueryParamList{Param("SHOP_ID", 2)})),
                   Statement("V_STOCKWARN", "SHOP_ID = 2"), "V_STOCKWARN");

    const std::int64_t first = client_->query.CheckStockWarn(2);
    EXPECT_NE(first, 0);
    if (first > 0) EXPECT_FALSE(Decode(client_->query.GetStockWarnData(first, 2)).empty());
}

// A limit of 0 above and 0 below is no limit: a goods holding stock under it raises no alarm, for a
// storehouse or for the shop as a whole; a goods above its upper limit and one below its lower limit
// do, in the view, its report procedure and the alarm's datasets alike.
TEST_F(QueryTest, AStockLimitOfZeroAndZeroIsNoLimit) {
    Execute("DELETE FROM STOCKLIMIT");
    // four base goods holding stock in the main storehouse, each with its storehouse and whole stock
    const Rows goods = Sql("SELECT FIRST 4 S.GOODSID, CAST(S.QTY AS INTEGER), (SELECT CAST(SUM(T.QTY) AS INTEGER) FROM STOCK T "
                           "WHERE T.GOODSID = S.GOODSID), G.CODE_ FROM STOCK S JOIN GOODS G ON G.ID_ = S.GOODSID AND G.ID_ = G.BASEGOODSID "
                           "WHERE S.STOREHOUSE_ID = 10301 AND S.QTY >= 10 ORDER BY S.GOODSID");
    ASSERT_EQ(goods.size(), 4u);
    struct Case {
        const char* name;
        // the limits from the stock they apply to
        std::function<std::pair<long, long>(long stock)> limits;
        const char* warning;  // "" for none
    };
    const Case cases[] = {
        {"0 and 0", [](long) { return std::pair{0L, 0L}; }, ""},
        {"upper limit below the stock", [](long q) { return std::pair{q - 1, 0L}; }, "上限报警"},
        {"lower limit above the stock", [](long q) { return std::pair{q + 100, q + 1}; }, "下限报警"},
        {"the stock within its limits", [](long q) { return std::pair{q + 1, q - 1}; }, ""},
    };
    std::map<std::string, std::string> wantStore, wantShop;  // goods code -> warning
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string& id = goods[i][0];
        const auto [up, down] = cases[i].limits(std::stol(goods[i][1]));
        const auto [shopUp, shopDown] = cases[i].limits(std::stol(goods[i][2]));
        Execute("INSERT INTO STOCKLIMIT (GOODS_ID, STOREHOUSE_ID, UPLIMIT, DOWNLIMIT) VALUES (" + id + ", 10301, " + std::to_string(up) +
                ", " + std::to_string(down) + ")");
        Execute("INSERT INTO STOCKLIMIT (GOODS_ID, STOREHOUSE_ID, UPLIMIT, DOWNLIMIT) VALUES (" + id + ", -2, " + std::to_string(shopUp) +
                ", " + std::to_string(shopDown) + ")");
        if (*cases[i].warning) wantStore[goods[i][3]] = wantShop[goods[i][3]] = cases[i].warning;
    }
    const auto byCode = [](const Rows& rows, std::size_t code, std::size_t warning) {
        std::map<std::string, std::string> out;
        for (const auto& r : rows) out[r[code]] = r[warning];
        return out;
    };
    EXPECT_EQ(byCode(Sql("SELECT GOODSCODE, WARNTYPENAME FROM V_STOCKWARN WHERE STOREHOUSE_ID = 10301"), 0, 1), wantStore);
    EXPECT_EQ(byCode(Sql("SELECT GOODSCODE, WARNTYPENAME FROM V_STOCKWARN WHERE STOREHOUSE_ID = -2"), 0, 1), wantShop);
    EXPECT_EQ(byCode(Sql("SELECT GOODSCODE, WARNTYPENAME FROM P_REPORT_STOCKWARN(10301, 2)"), 0, 1), wantStore);
    EXPECT_EQ(byCode(Sql("SELECT GOODSCODE, WARNTYPENAME FROM P_REPORT_STOCKWARN(-1, 2)"), 0, 1), wantShop);
    // the alarm's datasets: NAME_, CODE_, BARCODE, UNIT, SPECIAL, QTY, WARNQTY, WARNTYPE
    EXPECT_EQ(byCode(Decode(client_->query.GetStockWarnData(10301, 2)), 1, 7), wantStore);
    EXPECT_EQ(byCode(Decode(client_->query.GetStockWarnData(-2, 2)), 1, 7), wantShop);

    // with only the 0-and-0 rows left, nothing is alarmed
    Execute("DELETE FROM STOCKLIMIT WHERE GOODS_ID <> " + goods[0][0]);
    EXPECT_EQ(client_->query.CheckStockWarn(2), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM V_STOCKWARN"), "0");
}

TEST_F(QueryTest, AccountWarningsTurnTrueOnAPostedSale) {
    ClerkMayOpenEveryReport();
    const std::int64_t partner = NewId();
    Execute("INSERT INTO PARTNER (ID_, NAME_, CODE_, PARTNERCLASS_ID) VALUES (" + std::to_string(partner) + ", '警示客户', 'JS1', 10405)");
    Execute("INSERT INTO PARTNERFINACIAL (ID_, SHOP_ID, PARTNER_ID, INIRECIEVE, INIPAY, INIREMAIN, RECIEVE, PAY, REMAIN, MAXPAY, MAXRECIEVE, "
            "MAXDELTA) VALUES (" + std::to_string(NewId()) + ", 2, " + std::to_string(partner) + ", 0, 0, 0, 0, 0, 0, 0, 100, 0)");
    Execute("UPDATE COMPANY SET RECEIVELIMIT = (SELECT COALESCE(SUM(RECIEVE), 0) + 100 FROM PARTNERFINACIAL), PAYLIMIT = 0, DELTALIMIT = 0");
    auto partnerRows = [&] {
        return Decode(client_->query.ExecuteQuery("PartnerAccountWarn", kvl::kvQueryParamList{Param("A.PARTNER_ID", partner)}));
    };
    EXPECT_TRUE(partnerRows().empty());
    EXPECT_FALSE(client_->query.CheckCompanyAccountWarn());
    EXPECT_FALSE(client_->query.CheckOverLimitDayWarn(2));

    // One sale of 150 on credit, due yesterday: over the partner's limit, the company's, and overdue.
    PostSale(partner, 30010, 1, 150, "CURRENT_DATE - 1");
    EXPECT_TRUE(client_->query.CheckPartnerAccountWarn(2));
    EXPECT_TRUE(client_->query.CheckCompanyAccountWarn());
    EXPECT_TRUE(client_->query.CheckOverLimitDayWarn(2));
    const Rows warn = partnerRows();
    ASSERT_EQ(warn.size(), 1u);
    EXPECT_EQ(warn[0][11], "应收");
    // the overdue list, asked without a shop, lists the bill of the session's shop
    const Rows overdue = Decode(client_->query.ExecuteQuery("OverLimitDayWarn", kvl::kvQueryParamList{}));
    EXPECT_EQ(std::count_if(overdue.begin(), overdue.end(), [](const auto& r) { return r[0] == "警示客户" && r[10] == "应收超期"; }), 1);
}

TEST_F(QueryTest, BillSearchShowsOtherMakersBillsOnlyWithTheOption) {
    // Two sale drafts by different makers; the codes are matched without regard to case.
    for (auto [id, maker] : {std::pair{NewId(), 10102}, std::pair{NewId(), 10103}})
        Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, BILLMAKER_ID, OPERATOR_ID, BILLSTATUS, TOTALMONEY, GIVEUPMONEY) "
                "VALUES (" + std::to_string(id) + ", 'SB-" + std::to_string(id) + "', '2026-11-20 10:00:00', 109, 2, " + std::to_string(maker) +
                ", " + std::to_string(maker) + ", 0, 1, 0)");
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (" + std::to_string(NewId()) + ", '查看其它人单据', '1', 10103)");
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (" + std::to_string(NewId()) + ", '查看其它人单据', '0', 10102)");
    auto makers = [&](std::int64_t user, const std::string& code, std::int64_t claimed) {
        QueryClient c(module_->Port(), user);
        std::set<std::string> out;
        for (const auto& r : Decode(c.query.DoSearchBill(rm::DateTime::fromCivil(2026, 11, 20), rm::DateTime::fromCivil(2026, 11, 21), claimed, code)))
            out.insert(r[23]);   // Y_BILLMAKER
        return out;
    };
    struct Case {
        std::int64_t user;
        const char* code;
        std::int64_t claimed;   // the user id the client sends: not taken
        std::set<std::string> makers;
    };
    const Case cases[] = {
        {10102, "Sale", 0, {"10102"}},               // option off: his own bills, whatever id is sent
        {10102, "SALE", 10103, {"10102"}},
        {10103, "sale", 10103, {"10102", "10103"}},  // option on: every maker
        {10101, "Sale", 10101, {"10102", "10103"}},  // no row: every maker, as the reports read it
        {10103, "NoSuchType", 10103, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(makers(c.user, c.code, c.claimed), c.makers) << c.user << " " << c.code;
}

// The money of a bill whose money is a purchase price or a cost reaches only a user who may see
// cost: the bill search gives it null, and a condition on it finds none of those bills; every
// other kind's money is everyone's.
TEST_F(QueryTest, BillSearchWithholdsTheMoneyOfCostBillsFromAUserWhoMayNotSeeCost) {
    ClerkMayOpenEveryReport({10102, 10103});
    // 1668 the purchase quotation, whose prices are purchase prices; 1669 the sale quotation
    const std::set<int> costKinds = {41, 106, 107, 1601, 1602, 1603, 1604, 1605, 1606, 1658, 1660, 1667, 1668};
    const int kinds[] = {41, 106, 107, 1601, 1602, 1603, 1604, 1605, 1606, 1658, 1660, 1667, 1668, 109, 110, 108, 1621, 1623, 1669, 1670};
    for (int kind : kinds)
        Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, BILLMAKER_ID, OPERATOR_ID, BILLSTATUS, TOTALMONEY, "
                "GIVEUPMONEY) VALUES (" + std::to_string(NewId()) + ", 'CB-" + std::to_string(kind) + "', '2026-11-20 10:00:00', " +
                std::to_string(kind) + ", 2, 10102, 10102, 0, 123.5, 0)");
    Execute("DELETE FROM USERPERMIT WHERE NAME_ = '查看成本' AND USERID IN (10102, 10103)");
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (" + std::to_string(NewId()) + ", '查看成本', '1', 10103)");
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (" + std::to_string(NewId()) + ", '查看成本', '0', 10102)");
    const auto day = [] {
        return kvl::kvQueryParamList{Range("a.billdate", rm::DateTime::fromCivil(2026, 11, 20), rm::DateTime::fromCivil(2026, 11, 20)),
                                     Param("SRCSHOP_ID", std::int64_t{2})};
    };
    for (const auto& [user, mayView] : {std::pair{std::int64_t{10102}, false}, std::pair{std::int64_t{10103}, true}}) {
        SCOPED_TRACE(user);
        QueryClient c(module_->Port(), user);
        const Rows rows = Decode(c.query.ExecuteQuery("BillSearch", day()));
        ASSERT_EQ(rows.size(), std::size(kinds));
        for (const auto& r : rows) {
            const int kind = std::stoi(r[16]);   // Y_BILLTYPE
            const bool shown = mayView || !costKinds.count(kind);
            EXPECT_EQ(r[10] != "<null>", shown) << kind;   // TOTALMONEY
            EXPECT_EQ(r[22] != "<null>", shown) << kind;   // Y_TOTALMONEY
            if (shown) EXPECT_TRUE(SameCell(r[10], "123.5")) << kind << " " << r[10];
        }
        // asking by the money finds only the bills whose money the user may read
        auto byMoney = day();
        byMoney.push_back(Param("Y_TOTALMONEY", 123.5));
        EXPECT_EQ(Decode(c.query.ExecuteQuery("BillSearch", byMoney)).size(), mayView ? std::size(kinds) : std::size(kinds) - costKinds.size());
        auto byRawMoney = day();
        byRawMoney.push_back(Param("a.totalmoney", 123.5));
        EXPECT_EQ(Refusal([&] { c.query.ExecuteQuery("BillSearch", byRawMoney); }), "找不到字段：a.totalmoney");
    }
}

// A sale's cost and gross profit, per bill and per line, reach only a user who may see cost; its
// money and quantities reach everyone, and a condition on the cost finds nothing for the others.
TEST_F(QueryTest, TheSaleCostListsWithholdCostAndProfitFromAUserWhoMayNotSeeCost) {
    ClerkMayOpenEveryReport({10102, 10103});
    const std::int64_t sale = PostSale(kCustomer, 30010, 3, 12);
    Execute("DELETE FROM USERPERMIT WHERE NAME_ = '查看成本' AND USERID IN (10102, 10103)");
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (" + std::to_string(NewId()) + ", '查看成本', '1', 10103)");
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (" + std::to_string(NewId()) + ", '查看成本', '0', 10102)");
    const std::string cost = Scalar("SELECT SUM(QTY * COSTPRICE) FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(sale));
    ASSERT_GT(std::stod(cost), 0.0);
    struct Case {
        const char* dataset;
        const char* idColumn;
        std::vector<const char*> costFields;
        const char* money;
    };
    const Case cases[] = {{"SALECOSTREPORT", "A.BILL_ID", {"COSTPRICE", "COSTSUM", "PROFIT"}, "TOTALMONEY"},
                          {"SALEREPORT_BILL", "A.ID_", {"COSTSUM", "PROFITSUM"}, "TOTALMONEY"}};
    for (const auto& [user, mayView] : {std::pair{std::int64_t{10102}, false}, std::pair{std::int64_t{10103}, true}})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.dataset) + " " + std::to_string(user));
            QueryClient client(module_->Port(), user);
            auto sets = data::readDatasets(client.query.ExecuteQuery(c.dataset, kvl::kvQueryParamList{Param(c.idColumn, sale)}));
            ASSERT_EQ(sets.size(), 1u);
            auto& ds = sets.front();
            ASSERT_EQ(ds.recordCount(), 1u);
            ds.first();
            EXPECT_NEAR(ds.value(c.money).asDouble(), 36, 1e-9);
            for (const char* f : c.costFields) EXPECT_EQ(!ds.isNull(f), mayView) << f;
            if (mayView) EXPECT_NEAR(ds.value("COSTSUM").asDouble(), std::stod(cost), 1e-6);
            // asking by the cost finds the line only for a user who may read it
            kvl::kvQueryParamList byCost{Param(c.idColumn, sale), Param("COSTSUM", std::stod(cost))};
            if (std::string(c.dataset) == "SALECOSTREPORT") byCost.back() = Param("COSTPRICE", std::stod(Scalar(
                "SELECT COSTPRICE FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(sale))));
            EXPECT_EQ(Decode(client.query.ExecuteQuery(c.dataset, byCost)).size(), mayView ? 1u : 0u);
        }
}

// The bill form's search ("单据查询", DoSearchBill) gives a purchase-side bill's money only to a user
// who may see cost, however the client spells the bill type; a sale's money goes to everyone.
TEST_F(QueryTest, TheBillFormsSearchSendsAPurchasesMoneyOnlyToAUserWhoMaySeeCost) {
    for (std::int64_t type : {41, 106, 107, 109})
        Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, BILLMAKER_ID, OPERATOR_ID, BILLSTATUS, TOTALMONEY, GIVEUPMONEY) "
                "VALUES (" + std::to_string(NewId()) + ", 'CB-" + std::to_string(type) + "', '2026-11-22 10:00:00', " + std::to_string(type) +
                ", 2, 10102, 10102, 0, 88, 0)");
    Execute("DELETE FROM USERPERMIT WHERE NAME_ IN ('查看成本', '查看其它人单据') AND USERID IN (10102, 10103)");
    for (auto [user, cost] : {std::pair{10102, "0"}, std::pair{10103, "1"}}) {
        Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (" + std::to_string(NewId()) + ", '查看其它人单据', '1', " +
                std::to_string(user) + ")");
        Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (" + std::to_string(NewId()) + ", '查看成本', '" + cost + "', " +
                std::to_string(user) + ")");
    }
    // TOTALMONEY and Y_TOTALMONEY of the day's bills of the type, as the user gets them
    const auto money = [&](std::int64_t user, const char* code) {
        QueryClient c(module_->Port(), user);
        std::vector<std::string> out;
        for (auto& ds : data::readDatasets(
                 c.query.DoSearchBill(rm::DateTime::fromCivil(2026, 11, 22), rm::DateTime::fromCivil(2026, 11, 23), user, code)))
            for (ds.first(); !ds.eof(); ds.next())
                for (const char* f : {"TOTALMONEY", "Y_TOTALMONEY"}) out.push_back(ds.isNull(f) ? "<null>" : ds.value(f).asString());
        return out;
    };
    const std::vector<std::string> hidden(2, "<null>"), shown(2, "88.0000");
    struct Case {
        const char* code;
        std::int64_t user;
        const std::vector<std::string>& money;
    };
    const Case cases[] = {
        {"Purchase", 10102, hidden},       {"purchase", 10103, shown},      {"PurchaseOrder", 10102, hidden},
        {"PURCHASERETURN", 10102, hidden}, {"PurchaseReturn", 10103, shown}, {"Sale", 10102, shown},
    };
    for (const auto& c : cases) EXPECT_EQ(money(c.user, c.code), c.money) << c.code << " " << c.user;
}

TEST_F(QueryTest, ReconciliationMarksNeedTheRightOfAReconciliationScreen) {
    // a clerk without either reconciliation screen (the demo's sales clerk holds them)
    Execute("DELETE FROM PERMIT WHERE USER_ID = 10101 AND ACTIONID IN (" + std::to_string(kv::query::kCheckByBillAction) + ", " +
            std::to_string(kv::query::kCheckByDetailAction) + ")");
    const std::int64_t credence = std::stoll(Scalar("SELECT FIRST 1 ID_ FROM CREDENCE ORDER BY ID_"));
    EXPECT_EQ(Refusal([&] { client_->query.SetCheckedFlag(1, credence, 3); }).rfind("设置对账错误!", 0), 0u);
    EXPECT_EQ(Refusal([&] { client_->query.SetCheckedFlag(1, credence, 2); }), "设置对账错误!您没有往来对账的权限！");
    EXPECT_NE(Scalar("SELECT COALESCE(ISCHECKED, 0) FROM CREDENCE WHERE ID_ = " + std::to_string(credence)), "1");
    // The screen's "保存对账标志" writes the same mark through the generic update.
    auto markDelta = [&](const std::string& dataset, std::int64_t id, int flag) {
        data::Delta d;
        d.name = dataset;
        d.fields = {data::Field{.name = "ID_", .type = data::FieldType::BigInt, .key = true},
                    data::Field{.name = "ISCHECKED", .type = data::FieldType::SmallInt}};
        data::DeltaChange c;
        c.kind = data::ChangeKind::Update;
        c.oldValues.resize(d.fields.size());
        c.newValues.resize(d.fields.size());
        c.oldValues[static_cast<std::size_t>(d.fieldIndex("ID_"))] = data::Value(id);
        c.newValues[static_cast<std::size_t>(d.fieldIndex("ID_"))] = data::Value(id);
        c.oldValues[static_cast<std::size_t>(d.fieldIndex("ISCHECKED"))] = data::Value(0);
        c.newValues[static_cast<std::size_t>(d.fieldIndex("ISCHECKED"))] = data::Value(flag);
        d.changes.push_back(c);
        return data::writeDeltas(std::vector<data::Delta>{d});
    };
    const std::string bill = Scalar("SELECT FIRST 1 ID_ FROM BILL ORDER BY ID_");
    EXPECT_EQ(Refusal([&] { client_->query.UpdateData(markDelta("CheckMaterFlowAccountByBill", std::stoll(bill), 1)); }),
              "设置对账错误!您没有往来对账的权限！");
    EXPECT_EQ(Refusal([&] { client_->query.UpdateData(markDelta("SYSCLASS", 1, 1)); }).rfind("查询数据只能读取", 0), 0u);

    Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (" + std::to_string(NewId()) + ", 10101, " +
            std::to_string(kv::query::kCheckByBillAction) + ", 0, 1)");
    client_->query.SetCheckedFlag(1, credence, 2);
    EXPECT_EQ(Scalar("SELECT ISCHECKED FROM CREDENCE WHERE ID_ = " + std::to_string(credence)), "1");
    client_->query.UpdateData(markDelta("CheckMaterFlowAccountByBill", std::stoll(bill), 1));
    EXPECT_EQ(Scalar("SELECT ISCHECKED FROM BILL WHERE ID_ = " + bill), "1");

    // A mark is checked or not, and stays on the row it was read from: by either road.
    const std::string other = Scalar("SELECT FIRST 1 ID_ FROM BILL WHERE ID_ <> " + bill + " ORDER BY ID_");
    const auto moved = [&] {
        auto d = data::readDeltas(markDelta("CheckMaterFlowAccountByBill", std::stoll(bill), 0));
        d.at(0).changes.at(0).newValues.at(0) = data::Value(std::stoll(other));
        return data::writeDeltas(d);
    };
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"a mark of its own by the update", [&] { client_->query.UpdateData(markDelta("CheckMaterFlowAccountByBill", std::stoll(bill), 2)); },
         "字段ISCHECKED的值2不在允许的取值（0、1）之内！"},
        {"a mark of its own by the voucher line's tick", [&] { client_->query.SetCheckedFlag(5, credence, 2); },
         "设置对账错误!字段ISCHECKED的值5不在允许的取值（0、1）之内！"},
        {"a mark moved onto another bill", [&] { client_->query.UpdateData(moved()); }, "字段ID_是关键字段，不能修改！"},
    };
    const std::string marks = "SELECT (SELECT LIST(COALESCE(ISCHECKED, 0)) FROM BILL) || '/' || (SELECT LIST(COALESCE(ISCHECKED, 0)) FROM CREDENCE) "
                              "FROM RDB$DATABASE";
    const std::string before = Scalar(marks);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refusal(c.call), c.refusal);
        EXPECT_EQ(Scalar(marks), before);
    }
}

// An order is executed line by line: a bill built from it refers to its lines, and posting adds the
// bill's quantities to them. The execution detail lists the posted bills that did, with what each
// executed in the order lines' units, so that the rows add up to the order's executed quantities; a
// draft built from the order is not listed.
TEST_F(QueryTest, AnOrdersExecutionDetailListsThePostedBillsThatTookOverItsLines) {
    ClientSeesCost();
    const std::int64_t order = NewId();
    const std::string o = std::to_string(order);
    Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, BILLMAKER_ID, OPERATOR_ID, PARTNER_ID, "
            "BILLSTATUS, DISCRATE, TAXRATE, TOTALMONEY, CURMONEY, LEFTMONEY, GIVEUPMONEY) VALUES (" + o +
            ", 'CGDD-T', CURRENT_TIMESTAMP, 106, 2, 10301, 10101, 10101, 10501, 0, 100, 0, 82, 0, 0, 0)");
    for (const auto& [goods, qty, price] : {std::tuple{30010, 10, 5}, std::tuple{30020, 4, 8}})
        Execute("INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, DESTSTOREHOUSE_ID, QTY, PRICE, DISCPRICE, TAXPRICE, "
                "TOTALMONEY, TAX, INOUT, GOODSRATE, DISCRATE, TAXRATE) VALUES (" + std::to_string(NewId()) + ", " + o + ", " +
                std::to_string(goods) + ", " + std::to_string(goods) + ", 10301, " + std::to_string(qty) + ", " + std::to_string(price) +
                ", " + std::to_string(price) + ", " + std::to_string(price) + ", " + std::to_string(qty * price) + ", 0, 0, 1, 100, 0)");
    const auto post = [&](std::int64_t bill) {
        fb::Attachment att = Attach();
        fb::Transaction tr(att);
        fb::executeProcedure(att, tr, "P_AUDITBILL_EX", {fb::Value(bill), fb::Value(0), fb::Value(std::string()), fb::Value(0), fb::Value(1)});
        tr.commit();
    };
    post(order);
    // six of the first goods received and posted; the rest built into a draft
    const std::int64_t received = NewId(), draft = NewId();
    const std::string r = std::to_string(received);
    Execute("EXECUTE PROCEDURE P_BUILDBILLFROMORDERBILL(" + r + ", " + o + ", 41, 10101, 0, 1)");
    Execute("DELETE FROM BILLDETAIL WHERE BILL_ID = " + r + " AND GOODS_ID = 30020");
    Execute("UPDATE BILLDETAIL SET QTY = 6, TOTALMONEY = 30 WHERE BILL_ID = " + r);
    Execute("UPDATE BILL SET CODE_ = 'CGRKD-T', TOTALMONEY = 30, LEFTMONEY = 30 WHERE ID_ = " + r);
    post(received);
    Execute("EXECUTE PROCEDURE P_BUILDBILLFROMORDERBILL(" + std::to_string(draft) + ", " + o + ", 41, 10101, 0, 1)");
    ASSERT_EQ(Scalar("SELECT SUM(QTY2) FROM BILLDETAIL WHERE BILL_ID = " + o), "6.0000");

    const Rows rows = Decode(client_->query.ExecuteQuery(
        "ORDERBILLREFBILLDETAIL", kvl::kvQueryParamList{Param("B.SRCShop_Id", 2), Param("B.REFORDERBILL_Id", order)}));
    ASSERT_EQ(rows.size(), 1u);
    ExpectSameRows({{rows[0][0], rows[0][1], rows[0][6], rows[0][7]}}, {{r, "CGRKD-T", "6", "30"}}, "execution detail");
    EXPECT_TRUE(Decode(client_->query.ExecuteQuery(
                           "ORDERBILLREFBILLDETAIL", kvl::kvQueryParamList{Param("B.SRCShop_Id", 2), Param("B.REFORDERBILL_Id", received)}))
                    .empty());

    // a quotation whoever made it, for whatever partner, is listed
    const std::int64_t quote = NewId();
    Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, BILLSTATUS, TOTALMONEY) VALUES (" + std::to_string(quote) +
            ", 'XSBJD-T', CURRENT_TIMESTAMP, 1669, 2, 0, 9)");
    Execute("INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, QTY, PRICE, TOTALMONEY, GOODSRATE, MULTIUNITDESCRIPT) VALUES (" +
            std::to_string(NewId()) + ", " + std::to_string(quote) + ", 30010, 30010, 1, 9, 9, 1, '1箱=24瓶')");
    const Rows quotes = Decode(client_->query.ExecuteQuery("PriceBillQuery", kvl::kvQueryParamList{Param("b.billtype_id", 1669)}));
    const auto listed = std::find_if(quotes.begin(), quotes.end(), [&](const auto& q) { return q[0] == std::to_string(quote); });
    ASSERT_NE(listed, quotes.end());
    EXPECT_NE(std::find(listed->begin(), listed->end(), "1箱=24瓶"), listed->end());
}

TEST_F(QueryTest, FixedQueriesReadTheirTables) {
    EXPECT_EQ(Decode(client_->query.GetTreeDataSet(3)).size(), std::stoul(Scalar("SELECT COUNT(*) FROM DEPARTMENT")));
    EXPECT_EQ(Decode(client_->query.GetTreeDataSet(1)).size(),
              std::stoul(Scalar("SELECT COUNT(*) FROM SYSCLASSES WHERE CLASSTYPE = 'GOODSCLASS'")));
    EXPECT_NE(Refusal([&] { client_->query.GetTreeDataSet(4); }), "<no error>");
    EXPECT_EQ(client_->query.GetRecentSaleBillId(999999999), -1);
    const std::int64_t sale = PostSale(kCustomer, 30010, 1, 1);
    EXPECT_EQ(client_->query.GetRecentSaleBillId(kCustomer), sale);
    EXPECT_EQ(Decode(client_->query.ExecuteQuery("", {})).size(), 0u);

    const auto info = client_->query.GetPreGoodsStockInfo(30010, kStore, 2, rm::DateTime::fromCivil(2030, 1, 1));
    ASSERT_TRUE(info);
    const double want = std::stod(Sql("SELECT COALESCE(SUM(INIQTY), 0) FROM STOCK WHERE GOODSID = 30010 AND STOREHOUSE_ID = 10301")[0][0]) +
                        std::stod(Sql("SELECT COALESCE(SUM(A.QTY), 0) FROM STOCKIO A JOIN BILL B ON B.ID_ = A.BILL_ID WHERE A.GOODS_ID = 30010 "
                                      "AND A.STOREHOUSE_ID = 10301 AND B.SRCSHOP_ID = 2")[0][0]);
    EXPECT_NEAR(info->Qty, want, 1e-6);
}

} // namespace
