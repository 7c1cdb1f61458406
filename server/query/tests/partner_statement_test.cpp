// A partner's statement over TCP on a hand-worked July (db/tests/partner_month.hpp), posted and
// settled through the bill and finance services: the balances before a date, the reconciliation by
// bill and by detail and the receivable/payable list (单位应收应付查询) against the hand-worked
// figures and the stored balances, for the administrator, a clerk with "查看成本" and one without.
#include "partner_month.hpp"
#include "query_client.hpp"
#include "server_fixture.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/finance/FinanceService.hpp"
#include "kv/posting/BillService.hpp"
#include "kv/query/QueryService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <cmath>
#include <cstdio>
#include <map>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;
using zembra::db::report::PartnerMonth;

constexpr std::int64_t kAdmin = 0;
constexpr std::int64_t kSeeing = 10102;  // a demo clerk given "查看成本"
constexpr std::int64_t kBlind = 10101;   // a demo clerk without it, who pays no supplier (付款单 is not his here)

struct StatementClient : LoggedInChannel {
    StatementClient(std::uint16_t port, std::int64_t user) : LoggedInChannel(port, user), bill(channel), finance(channel), query(channel) {}
    kvl::TkvBillService_Proxy bill;
    kvl::TkvFinanceService_Proxy finance;
    kvl::TkvQueryService_Proxy query;
};

// A figure as the statements compare it: two decimals, "<null>" for one withheld.
std::string Money(const data::Value& v) {
    if (v.isNull()) return "<null>";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::round(v.asDouble() * 100) / 100 + 0.0);
    return text;
}
std::string Money(double v) { return Money(data::Value(v)); }

rm::DateTime Day(const char* date) { return kv::app::ToDateTime(fb::Timestamp::parse(date)); }

kvl::kvQueryParam Text(const std::string& text) {
    kvl::kvQueryParam p;
    p.ParamName = text;
    p.IsTextCondition = true;
    return p;
}

// The month is posted once for the suite: every test reads it.
class PartnerStatementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kv::posting::RegisterBillServices();
        kv::finance::RegisterFinanceServices();
        kv::query::RegisterQueryService();
        demo_ = std::make_unique<kv::testsupport::DemoServer>("kvserver-statement-");
        auto& module = demo_->MakeModule();
        demo_->Serve();
        att_ = demo_->Attach();
        att_.executeImmediate("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), 10102, '查看成本', '1')");
        // both clerks may open every report screen (the lists and the bill search read their datasets and
        // procedures by name), so that what tells them apart is "查看成本" alone
        std::set<std::int64_t> screens;
        for (const auto& ds : module.SchemaOf("kvQueryService").datasets())
            for (const auto& right : ds.read.rights) screens.insert(right.action);
        for (const auto* read : EveryReportProcedure())
            for (const auto& right : read->rights) screens.insert(right.action);
        for (const std::int64_t clerk : {kBlind, kSeeing})
            for (const auto action : screens) {
                const std::string user = std::to_string(clerk), id = std::to_string(action);
                att_.executeImmediate("DELETE FROM PERMIT WHERE USER_ID = " + user + " AND ACTIONID = " + id);
                att_.executeImmediate("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                                      user + ", " + id + ", 0, -1)");
            }
        // the payment screen taken from the clerk without 查看成本: a supplier's payable is not his
        att_.executeImmediate("DELETE FROM PERMIT WHERE USER_ID = " + std::to_string(kBlind) +
                              " AND ACTIONID = (SELECT ACTIONID FROM BILLTYPE WHERE ID_ = 1622)");
        StatementClient admin(module.Port(), kAdmin);
        zembra::db::posting::Book book(att_);
        const auto newId = [&] { return book.newId(); };
        month_.build(book, {.post =
                                [&](std::int64_t id) {
                                    kvl::BillPostInfo info;
                                    info.BillId = id;
                                    info.IgnorOverCredit = true;
                                    admin.bill.PostBill(info);
                                },
                            .reverse =
                                [&](std::int64_t id) {
                                    kvl::BillPostInfo info;
                                    info.BillId = id;
                                    info.IsRedWord = true;
                                    info.RedWordBillId = newId();
                                    info.IgnorOverCredit = true;
                                    admin.bill.PostBill(info);
                                    return info.RedWordBillId;
                                },
                            .settle =
                                [&](std::int64_t payment, std::int64_t bill, double money, double open) {
                                    auto rows = data::readDatasets(admin.finance.GetAssignedBill(payment)).at(0);
                                    PartnerMonth::AddSettlement(rows, newId(), payment, bill, money, open);
                                    admin.finance.UpdateData(data::writeDeltas(std::vector<data::Delta>{data::makeDelta(rows)}));
                                }});
    }
    static void TearDownTestSuite() {
        att_.detach();
        demo_.reset();
    }
    static std::uint16_t Port() { return demo_->Module().Port(); }
    static std::string Sql(const std::string& sql) { return kv::testsupport::FirstValue(att_, sql); }

    // The reconciliation by bill of one partner over July, as its screen asks it: each row "code
    // receivable-movement payable-movement", sorted.
    static std::vector<std::string> ByBill(StatementClient& c, std::int64_t partner) {
        kvl::kvQueryParam period;
        period.ParamName = "B.BILLDATE";
        period.IsBetween = true;
        period.IsDateField = true;
        period.ParamValue = rm::Variant(Day("2026-07-01"));
        period.ParamValue_2 = rm::Variant(Day("2026-07-31"));
        auto sets = data::readDatasets(c.query.ExecuteQuery(
            "CheckPartnerAccountByBill", kvl::kvQueryParamList{period, Param("A.Shop_Id", rm::Variant(std::int64_t{2})),
                                                               Text(" And A.PARTNER_ID = " + std::to_string(partner)),
                                                               Text(" and D.Code_ in ('2121', '1131', '11420001', '21230001')")}));
        std::vector<std::string> rows;
        auto& ds = sets.at(0);
        for (ds.first(); !ds.eof(); ds.next())
            rows.push_back(ds.value("BILLCODE").asString() + " " + Money(ds.value("RECIEVESUM")) + " " + Money(ds.value("PAYSUM")));
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    static inline std::unique_ptr<kv::testsupport::DemoServer> demo_;
    static inline fb::Attachment att_;
    static inline PartnerMonth month_;
};

const std::int64_t kRoles[] = {kAdmin, kSeeing, kBlind};

// A partner's balance before a date is the same by every path and for every role: the hand-worked
// figure, and at a date after every bill the stored balance and the receivable/payable list's; the
// payable before a date is a supplier's payable, which a clerk who neither may see cost nor pays
// suppliers is not sent: it is 0 to him at every date (two of them a second apart would tell a
// purchase), and the list's payable is withheld from him.
TEST_F(PartnerStatementTest, APartnersBalanceBeforeADateIsTheHandWorkedOneForEveryRole) {
    struct Case {
        const char* what;
        std::int64_t PartnerMonth::*partner;
        const char* date;
        double receivable, payable;
    };
    const Case cases[] = {
        {"A before July (the last second of June counted)", &PartnerMonth::supplierA, "2026-07-01 00:00:00", 0, 1100},
        {"A before its July purchase's second is over", &PartnerMonth::supplierA, "2026-07-01 00:00:01", 0, 1250},
        {"A before August", &PartnerMonth::supplierA, "2026-08-01 00:00:00", 0, 1000},
        {"A now", &PartnerMonth::supplierA, "2030-01-01 00:00:00", 0, 1070},
        {"B before July", &PartnerMonth::supplierB, "2026-07-01 00:00:00", 0, 500},
        {"B before the last second of July", &PartnerMonth::supplierB, "2026-07-31 23:59:59", 0, 800},
        {"B before August", &PartnerMonth::supplierB, "2026-08-01 00:00:00", 0, 830},
        {"C before July", &PartnerMonth::customerC, "2026-07-01 00:00:00", 300, 0},
        {"C before August", &PartnerMonth::customerC, "2026-08-01 00:00:00", 400, 0},
        {"D before August", &PartnerMonth::customerD, "2026-08-01 00:00:00", 140, 0},
        {"D now", &PartnerMonth::customerD, "2030-01-01 00:00:00", 165, 0},
    };
    for (const std::int64_t role : kRoles) {
        StatementClient c(Port(), role);
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + ", user " + std::to_string(role));
            const auto got = c.finance.GetPartnerAccountPremain(Day(k.date), month_.*k.partner, -1, 2);
            ASSERT_TRUE(got);
            EXPECT_EQ(Money(got->Recieve.toDouble()), Money(k.receivable));
            EXPECT_EQ(Money(got->Pay.toDouble()), Money(role == kBlind ? 0 : k.payable));
        }
        // after every bill: the stored balances, as the receivable/payable list shows them
        std::map<std::int64_t, std::string> listed;
        for (const std::int64_t cls : {PartnerMonth::kSupplierClass, PartnerMonth::kCustomerClass}) {
            auto list = data::readDatasets(c.query.ExecuteQueryBySP(
                "P_REPORT_PARTNERACCOUNT", kvl::kvQueryParamList{Param("QUERYSTR", rm::Variant(std::string("七月"))), Param("LINEMODE", rm::Variant(1)),
                                                                 Param("TREE_ID", rm::Variant(cls)), Param("SHOPID", rm::Variant(std::int64_t{2}))}));
            auto& ds = list.at(0);
            for (ds.first(); !ds.eof(); ds.next())
                if (ds.value("ISTYPE").asString().find("类") == std::string::npos)  // a partner's row, not a class's
                    listed[ds.value("OBJECTID").asInt64()] = Money(ds.value("RECIEVE")) + " " + Money(ds.value("PAY"));
        }
        for (const auto partner : {month_.supplierA, month_.supplierB, month_.customerC, month_.customerD}) {
            SCOPED_TRACE("partner " + std::to_string(partner) + ", user " + std::to_string(role));
            const std::string stored = Money(std::stod(Sql("SELECT RECIEVE FROM PARTNERFINACIAL WHERE SHOP_ID = 2 AND PARTNER_ID = " + std::to_string(partner)))) +
                                       " " + Money(std::stod(Sql("SELECT PAY FROM PARTNERFINACIAL WHERE SHOP_ID = 2 AND PARTNER_ID = " + std::to_string(partner))));
            EXPECT_EQ(listed[partner], role == kBlind ? stored.substr(0, stored.find(' ')) + " <null>" : stored);
            const auto now = c.finance.GetPartnerAccountPremain(Day("2030-01-01"), partner, -1, 2);
            if (role == kBlind) EXPECT_EQ(Money(now->Recieve.toDouble()) + " " + Money(now->Pay.toDouble()), stored.substr(0, stored.find(' ')) + " 0.00");
            else EXPECT_EQ(Money(now->Recieve.toDouble()) + " " + Money(now->Pay.toDouble()), stored);
        }
    }
    EXPECT_EQ(Sql("SELECT PAY FROM PARTNERFINACIAL WHERE PARTNER_ID = " + std::to_string(month_.supplierA)), "1070.0000");
    EXPECT_EQ(Sql("SELECT PAY FROM PARTNERFINACIAL WHERE PARTNER_ID = " + std::to_string(month_.supplierB)), "830.0000");
}

// The reconciliation by bill books a supplier's movements as the payable moves: a purchase on
// credit up, what is paid of it, a payment, a return and a reversal down; the July rows run the
// balance before July to the one before August.
TEST_F(PartnerStatementTest, TheReconciliationByBillBooksASuppliersMovementsAsThePayableMoves) {
    struct Case {
        const char* what;
        std::int64_t PartnerMonth::*partner;
        std::vector<std::string> rows;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"supplier A", &PartnerMonth::supplierA,
         {"J7-A1 0.00 -50.00", "J7-A1 0.00 200.00", "J7-A2 0.00 80.00", "J7-AR 0.00 -20.00", "J7-PAY1 0.00 -150.00", "J7-PAY2 0.00 -80.00",
          "红冲-J7-A2 0.00 -80.00"},
         "2026-07-01", "2026-08-01"},
        {"supplier B", &PartnerMonth::supplierB,
         {"J7-B1 0.00 300.00", "J7-B2 0.00 30.00", "J7-B3 0.00 -10.00", "J7-B3 0.00 40.00", "红冲-J7-B2 0.00 -30.00"}, "2026-07-01",
         "2026-08-01"},
        {"customer C", &PartnerMonth::customerC, {"J7-C1 200.00 0.00", "J7-RC1 -100.00 0.00"}, "2026-07-01", "2026-08-01"},
    };
    for (const std::int64_t role : {kAdmin, kSeeing}) {
        StatementClient c(Port(), role);
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + ", user " + std::to_string(role));
            const std::int64_t partner = month_.*k.partner;
            const auto rows = ByBill(c, partner);
            EXPECT_EQ(rows, k.rows);
            double receivable = 0, payable = 0;
            for (const auto& row : rows) {
                const auto at = row.find(' ');
                receivable += std::stod(row.substr(at + 1));
                payable += std::stod(row.substr(row.rfind(' ') + 1));
            }
            const auto before = c.finance.GetPartnerAccountPremain(Day(k.before), partner, -1, 2);
            const auto after = c.finance.GetPartnerAccountPremain(Day(k.after), partner, -1, 2);
            EXPECT_EQ(Money(before->Recieve.toDouble() + receivable), Money(after->Recieve.toDouble()));
            EXPECT_EQ(Money(before->Pay.toDouble() + payable), Money(after->Pay.toDouble()));
        }
    }
}

// A list of July's bills over the wire: each row as "column column ...", figures as Money.
struct ListRead {
    const char* what;
    std::function<rm::Binary(StatementClient&)> read;
    std::vector<const char*> columns;
    bool sorted = true;  // the rows sorted (a list whose order is not the point), else as received
};

std::vector<std::string> Lines(const rm::Binary& stream, const ListRead& list) {
    auto sets = data::readDatasets(stream);
    std::vector<std::string> rows;
    auto& ds = sets.at(0);
    for (ds.first(); !ds.eof(); ds.next()) {
        std::string row;
        for (const char* c : list.columns) {
            const auto& v = ds.value(c);
            const auto kind = v.kind();
            const bool figure = !v.isNull() && (kind == fb::ValueKind::Numeric || kind == fb::ValueKind::Double);
            row += (row.empty() ? "" : " ") + (v.isNull() ? std::string("<null>") : figure ? Money(v) : v.asString());
        }
        rows.push_back(row);
    }
    if (list.sorted) std::sort(rows.begin(), rows.end());
    return rows;
}

// A clerk without "查看成本" is sent no purchase's own money on any list of bills: its total and
// open money in the settlement list, what is left open after each settlement of it, its lines'
// prices and its movements in both reconciliations, nor a figure a list works out from them (a
// balance after a withheld movement, or any stored balance a row carries); a sale's, a payment's
// and a receipt's money he is sent, and the administrator and the clerk with the right everything.
TEST_F(PartnerStatementTest, AClerkWithoutTheCostRightIsSentNoPurchasesMoneyOnAnyListOfBills) {
    const auto july = [](const char* column) {
        kvl::kvQueryParam p;
        p.ParamName = column;
        p.IsBetween = true;
        p.IsDateField = true;
        p.ParamValue = rm::Variant(Day("2026-07-01"));
        p.ParamValue_2 = rm::Variant(Day("2026-07-31"));
        return p;
    };
    const auto partner = [](std::int64_t id) { return Param("BILL.PARTNER_ID", rm::Variant(id)); };
    const auto A = month_.supplierA, C = month_.customerC;
    const auto detail = [&](std::int64_t id) {
        return kvl::kvQueryParamList{Param("BeginDate", rm::Variant(Day("2026-07-01"))), Param("EndDate", rm::Variant(Day("2026-07-31"))),
                                     Param("PartnerId", rm::Variant(id)), Param("AMULTIUNITDESCRIPT", rm::Variant(0)),
                                     Param("ShopId", rm::Variant(std::int64_t{2}))};
    };
    const auto history = [&](std::int64_t bill) {
        return kvl::kvQueryParamList{Param("ABILLID", rm::Variant(bill)), Param("STARTDATE", rm::Variant(Day("2026-07-01"))),
                                     Param("ENDDATE", rm::Variant(Day("2026-07-31")))};
    };
    const std::vector<ListRead> lists = {
        {"单据结算查询 of supplier A",
         [&](StatementClient& c) { return c.query.ExecuteQuery("BILLPAYMENT", kvl::kvQueryParamList{july("BILL.BILLDATE"), partner(A)}); },
         {"BILLCODE", "TOTALMONEY", "LEFTMONEY"}},
        {"单据结算查询 of customer C",
         [&](StatementClient& c) { return c.query.ExecuteQuery("BILLPAYMENT", kvl::kvQueryParamList{july("BILL.BILLDATE"), partner(C)}); },
         {"BILLCODE", "TOTALMONEY", "LEFTMONEY"}},
        {"物流 settlement list",
         [&](StatementClient& c) {
             return c.query.ExecuteQuery("MATERIALFLOWBILLPAYMENT",
                                         kvl::kvQueryParamList{july("BILL.BILLDATE"), Param("BILL.MATERIALFLOWCOMPANY_ID", rm::Variant(month_.carrier))});
         },
         {"BILLCODE", "TOTALMONEY", "MATERIALFLOWMONEY", "LEFTMONEY"}},
        {"单据结算明细查询 of A1",
         [&](StatementClient& c) { return c.query.ExecuteQueryBySP("P_BILLPAYMENTHISTORY", history(month_.a1)); },
         {"BILLCODE", "MONEY", "LEFTMONEY"}},
        {"the settlement history's dataset of A1",
         [&](StatementClient& c) {
             kvl::TableRequestInfo request;
             request.MaxRecords = -1;
             request.Parameters = kvl::DataParameterArray{{"ABILLID", rm::Variant(month_.a1)}};
             return c.query.GetData(kvl::StringArray{"P_BILLPAYMENTHISTORY"}, kvl::TableRequestInfoArray{request});
         },
         {"BILLCODE", "MONEY", "LEFTMONEY"}},
        {"往来对账(按单据) of supplier A",
         [&](StatementClient& c) {
             return c.query.ExecuteQuery("CheckPartnerAccountByBill",
                                         kvl::kvQueryParamList{july("B.BILLDATE"), Text(" And A.PARTNER_ID = " + std::to_string(A)),
                                                               Text(" and D.Code_ in ('2121', '1131', '11420001', '21230001')")});
         },
         {"BILLCODE", "RECIEVESUM", "PAYSUM", "PARTNERPAY"}},
        {"往来对账(按明细) of supplier A", [&](StatementClient& c) { return c.query.ExecuteQueryBySP("P_REPORT_PARTNERACCOUNTBYDETAIL", detail(A)); },
         {"BILLCODE", "DISCPRICE", "RECEIVESUM", "PAYSUM", "DELTASUM", "RECEIVE", "PAY", "DELTAREMAIN"}, false},
        {"往来对账(按明细) of customer C", [&](StatementClient& c) { return c.query.ExecuteQueryBySP("P_REPORT_PARTNERACCOUNTBYDETAIL", detail(C)); },
         {"BILLCODE", "DISCPRICE", "RECEIVESUM", "PAYSUM", "DELTASUM", "RECEIVE", "PAY", "DELTAREMAIN"}, false},
    };
    // the hand-worked rows as the administrator reads them, and as the clerk without the right does
    const std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> expected = {
        {"单据结算查询 of supplier A", {{"J7-A1 200.00 0.00", "J7-AR 20.00 20.00"}, {"J7-A1 <null> <null>", "J7-AR <null> <null>"}}},
        {"单据结算查询 of customer C", {{"J7-C1 200.00 200.00"}, {"J7-C1 200.00 200.00"}}},
        {"物流 settlement list", {{"J7-B1 300.00 0.00 0.00", "J7-C1 200.00 0.00 0.00"}, {"J7-B1 <null> <null> <null>", "J7-C1 200.00 0.00 0.00"}}},
        {"单据结算明细查询 of A1", {{"J7-PAY1 150.00 0.00"}, {"J7-PAY1 150.00 <null>"}}},
        {"the settlement history's dataset of A1", {{"J7-PAY1 150.00 0.00"}, {"J7-PAY1 150.00 <null>"}}},
        {"往来对账(按单据) of supplier A",
         {{"J7-A1 0.00 -50.00 1250.00", "J7-A1 0.00 200.00 1300.00", "J7-A2 0.00 80.00 1160.00", "J7-AR 0.00 -20.00 1080.00",
           "J7-PAY1 0.00 -150.00 1100.00", "J7-PAY2 0.00 -80.00 1080.00", "红冲-J7-A2 0.00 -80.00 1000.00"},
          {"J7-A1 0.00 <null> <null>", "J7-A1 0.00 <null> <null>", "J7-A2 0.00 <null> <null>", "J7-AR 0.00 <null> <null>",
           "J7-PAY1 0.00 -150.00 <null>", "J7-PAY2 0.00 -80.00 <null>", "红冲-J7-A2 0.00 <null> <null>"}}},
        {"往来对账(按明细) of supplier A",
         {{"J7-A1 20.00 0.00 150.00 -150.00 0.00 1250.00 -1250.00", "J7-PAY1 <null> 0.00 -150.00 150.00 0.00 1100.00 -1100.00",
           "J7-AR 20.00 0.00 -20.00 20.00 0.00 1080.00 -1080.00", "J7-A2 20.00 0.00 80.00 -80.00 0.00 1160.00 -1160.00",
           "红冲-J7-A2 20.00 0.00 -80.00 80.00 0.00 1080.00 -1080.00", "J7-PAY2 <null> 0.00 -80.00 80.00 0.00 1000.00 -1000.00"},
          {"J7-A1 <null> 0.00 <null> <null> 0.00 <null> <null>", "J7-PAY1 <null> 0.00 -150.00 150.00 0.00 <null> <null>",
           "J7-AR <null> 0.00 <null> <null> 0.00 <null> <null>", "J7-A2 <null> 0.00 <null> <null> 0.00 <null> <null>",
           "红冲-J7-A2 <null> 0.00 <null> <null> 0.00 <null> <null>", "J7-PAY2 <null> 0.00 -80.00 80.00 0.00 <null> <null>"}}},
        {"往来对账(按明细) of customer C",
         {{"J7-C1 40.00 200.00 0.00 200.00 500.00 0.00 500.00", "J7-RC1 <null> -100.00 0.00 -100.00 400.00 0.00 400.00"},
          {"J7-C1 40.00 200.00 0.00 200.00 500.00 0.00 500.00", "J7-RC1 <null> -100.00 0.00 -100.00 400.00 0.00 400.00"}}},
    };
    // by their names the logistics settlement list and the settlement history's dataset are the
    // administrator's (no screen of a clerk reads them so)
    const std::set<std::string> administrators = {"物流 settlement list", "the settlement history's dataset of A1"};
    for (const std::int64_t role : kRoles) {
        StatementClient c(Port(), role);
        for (const ListRead& list : lists) {
            SCOPED_TRACE(std::string(list.what) + ", user " + std::to_string(role));
            const auto& [all, blind] = expected.at(list.what);
            if (role != kAdmin && administrators.count(list.what)) {
                EXPECT_NE(Refusal([&] { list.read(c); }).find("只有系统管理员可以读取"), std::string::npos);
                continue;
            }
            EXPECT_EQ(Lines(list.read(c), list), role == kBlind ? blind : all);
        }
    }
    // the figures withheld from him are the bills' stored ones (plain SQL), as the others read them
    for (const auto& [bill, row] : {std::pair<std::int64_t, const char*>{month_.a1, "J7-A1 200.00 0.00 0.00"},
                                    {month_.aReturn, "J7-AR 20.00 -20.00 0.00"}, {month_.b1, "J7-B1 300.00 300.00 0.00"}}) {
        const std::string where = " FROM BILL WHERE ID_ = " + std::to_string(bill);
        EXPECT_EQ(Sql("SELECT CODE_" + where) + " " + Money(std::stod(Sql("SELECT TOTALMONEY" + where))) + " " +
                      Money(std::stod(Sql("SELECT COALESCE(LEFTMONEY, 0)" + where))) + " " +
                      Money(std::stod(Sql("SELECT COALESCE(MATERIALFLOWMONEY, 0)" + where))),
                  row);
    }
}

// The advanced bill search's conditions on a bill's lines see what the user is sent of them: a
// line's cost, and a purchase line's price and money, are NULL to a clerk without "查看成本", so
// that no comparison with them finds a bill he could not read them on; a sale's price they find.
TEST_F(PartnerStatementTest, TheBillSearchsLineConditionsSeeOnlyWhatTheUserIsSent) {
    struct Case {
        const char* condition;
        std::int64_t PartnerMonth::*partner;
        std::vector<std::string> all, blind;  // the bills found
    };
    const Case cases[] = {
        {"Z_COSTPRICE > 0", &PartnerMonth::customerC, {"J7-C1"}, {}},
        {"Z_COSTPRICE IS NULL", &PartnerMonth::customerC, {"J7-RC1"}, {"J7-C1", "J7-RC1"}},  // a receipt's line has no cost
        {"Z_PRICE = 20", &PartnerMonth::supplierA, {"J7-A0", "J7-A1", "J7-A2", "J7-AR", "红冲-J7-A2"}, {}},
        {"Z_TOTALMONEY > 100", &PartnerMonth::supplierA, {"J7-A1", "J7-PAY1"}, {"J7-PAY1"}},  // a payment's money is his
        {"Z_PRICE = 40", &PartnerMonth::customerC, {"J7-C1"}, {"J7-C1"}},
        {"Z_TOTALMONEY >= 200", &PartnerMonth::customerC, {"J7-C1"}, {"J7-C1"}},
        {"A_GIVEUPMONEY = 0", &PartnerMonth::supplierB, {"J7-B1", "J7-B2", "J7-B3", "红冲-J7-B2"}, {}},
    };
    for (const std::int64_t role : kRoles) {
        StatementClient c(Port(), role);
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.condition) + ", user " + std::to_string(role));
            const bool subSelect = std::string(k.condition).rfind("Z_", 0) == 0;
            const std::string text = subSelect ? std::string("exists (select 1 from billdetail z where z.bill_id = a.id_ and ") + k.condition + ")"
                                               : std::string(k.condition);
            const auto rows = Decode(c.query.ExecuteQuery(
                "BillSearch", kvl::kvQueryParamList{Param("Y_PARTNER", rm::Variant(month_.*k.partner)), Text(text)}));
            std::vector<std::string> found;
            for (const auto& r : rows) found.push_back(r.at(0));  // BILLCODE
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, role == kBlind ? k.blind : k.all);
        }
    }
}

} // namespace
