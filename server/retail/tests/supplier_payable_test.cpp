// A supplier's payable is his who pays suppliers: over TCP, every path that reads the stored payable
// balance (PARTNERFINACIAL.PAY) or works a figure out of it sends it, as plain SQL reads it, to the
// administrator, to a clerk with "查看成本" and to a clerk without it who may open 付款单 (he settles
// what is open of each purchase and is sent it), and withholds it (NULL in a dataset, 0 in a single
// value, no limit warning it would decide) from a clerk who has neither. The receivable is sent to
// all four.
#include "purchase_bill.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/baseinfo/BaseInfoService.hpp"
#include "kv/finance/FinanceService.hpp"
#include "kv/goods/GoodsService.hpp"
#include "kv/posting/BillService.hpp"
#include "kv/query/QueryService.hpp"
#include "kv/retail/RetailService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <cmath>
#include <functional>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

constexpr std::int64_t kSupplier = 10501, kCustomer = 10511, kSupplierClass = 10405, kCustomerClass = 10403;
constexpr std::int64_t kMainStore = 10301, kGoods = 30010;
constexpr std::int64_t kSeeing = 10102;   // a demo clerk given "查看成本"
constexpr std::int64_t kPayer = 10101;    // a demo clerk without it, who may open every bill screen (付款单 too)
constexpr std::int64_t kNeither = 10199;  // the demo clerk's rights but 付款单's, without "查看成本"
// the screens whose reads the paths are: 单位应收应付查询, 职员应收应付查询, 往来单位信用额度报警, 往来单位, 资产平衡表
constexpr std::int64_t kReadScreens[] = {0x1566BECF010649EC, 0x427489E601135078, 0x6CFFF3E9011F5488, 0x1F6A1E0101049F8C, 0x3C79C76E00F5A018};

struct PayableClient : kvtest::LoggedInChannel {
    PayableClient(std::uint16_t port, std::int64_t user)
        : LoggedInChannel(port, user), bill(channel), query(channel), finance(channel), baseInfo(channel) {}
    kvl::TkvBillService_Proxy bill;
    kvl::TkvQueryService_Proxy query;
    kvl::TkvFinanceService_Proxy finance;
    kvl::TkvBaseInfoService_Proxy baseInfo;
};

std::string Money(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::round(v * 100) / 100 + 0.0);
    return text;
}

// The figure `column` of the first row of an answer whose `key` column holds `id`: "null", "<no row>"
// or the money.
std::string FigureOf(const rm::Binary& answer, const char* key, std::int64_t id, const char* column) {
    for (auto& ds : data::readDatasets(answer)) {
        if (ds.fieldIndex(key) < 0 || ds.fieldIndex(column) < 0) continue;
        for (ds.first(); !ds.eof(); ds.next())
            if (!ds.isNull(key) && ds.value(key).asInt64() == id) return ds.isNull(column) ? "null" : Money(ds.value(column).asDouble());
    }
    return "<no row>";
}

kvl::kvQueryParam Param(const char* name, rm::Variant value) {
    kvl::kvQueryParam p;
    p.ParamName = name;
    p.ParamValue = std::move(value);
    return p;
}

rm::Binary GetDataOf(rm::IClientChannel& channel, const std::string& service, const std::string& dataset,
                     std::vector<std::pair<std::string, rm::Variant>> params = {}) {
    kvl::TDataAbstractService_Proxy generic(channel, service);
    kvl::TableRequestInfo request;
    request.MaxRecords = -1;
    kvl::DataParameterArray values;
    for (auto& [name, value] : params) values.push_back({name, value});
    request.Parameters = values;
    return generic.GetData(kvl::StringArray{dataset}, kvl::TableRequestInfoArray{request});
}

class SupplierPayableTest : public ServerTest {
protected:
    void SetUp() override {
        kv::retail::RegisterRetailServices();
        kv::posting::RegisterBillServices();
        kv::query::RegisterQueryService();
        kv::baseinfo::RegisterBaseInfoService();
        kv::finance::RegisterFinanceServices();
        kv::goods::RegisterGoodsServices();
        ServerTest::SetUp();
        Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + std::to_string(kSeeing) +
                ", '查看成本', '1')");
        // the clerk who pays no supplier: the demo clerk's rights but the payment screen's
        const std::string neither = std::to_string(kNeither);
        Execute("INSERT INTO EMPLOYEES (ID_, NAME_, CODE_, DEPARTMENT_ID, PASSWD, CANLOGIN) SELECT " + neither + ", '不付款员', '" + neither +
                "', DEPARTMENT_ID, PASSWD, 1 FROM EMPLOYEES WHERE ID_ = 10101");
        Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) SELECT GEN_ID(GEN_KESTREL_ID, 1), " + neither +
                ", ACTIONID, OWNER_TYPE, PERMITFLAGS FROM PERMIT WHERE USER_ID = 10101 AND ACTIONID IS DISTINCT FROM "
                "(SELECT ACTIONID FROM BILLTYPE WHERE ID_ = 1622)");
        for (const std::int64_t user : {kSeeing, kPayer, kNeither})
            GrantScreens(user, std::set<std::int64_t>(std::begin(kReadScreens), std::end(kReadScreens)));
    }

    // A purchase of the supplier in the main shop saved by `bill`'s user (at 5 a piece), handled by
    // the demo clerk.
    std::int64_t Purchase(kvl::TkvBillService_Proxy& bill, double qty) {
        const std::int64_t id = SavePurchase(bill, [this](const std::string& sql) { return Scalar(sql); },
                                             {.shop = 2, .store = kMainStore, .partner = kSupplier, .goods = kGoods, .qty = qty});
        Execute("UPDATE BILL SET OPERATOR_ID = " + std::to_string(kPayer) + " WHERE ID_ = " + std::to_string(id));
        return id;
    }
    void Post(kvl::TkvBillService_Proxy& bill, std::int64_t id) {
        kvl::BillPostInfo post;
        post.BillId = id;
        post.IgnorOverCredit = true;
        post.BillDate = rm::DateTime::fromCivil(2026, 1, 15);
        post.PeromidBeginDate = rm::DateTime::fromCivil(1900, 1, 1);
        bill.PostBill(post);
    }
    std::string SqlMoney(const std::string& sql) {
        const std::string v = Scalar(sql);
        return v == "<null>" ? "null" : Money(std::stod(v));
    }
};

// Every path a supplier's payable travels, as each user reads it: the administrator, the clerk with
// "查看成本" and the payer without it are sent what plain SQL reads; the clerk with neither right the
// path's withheld answer. The receivable and the payable's own limits reach all four.
TEST_F(SupplierPayableTest, EveryPathSendsASuppliersPayableToWhoPaysSuppliersAndToNoOtherClerk) {
    {
        PayableClient admin(module_->Port(), 0);
        Post(admin.bill, Purchase(admin.bill, 7));
    }
    // a payable limit the supplier's payable passes, which the credit warning lists
    Execute("UPDATE PARTNERFINACIAL SET MAXPAY = 1 WHERE SHOP_ID = 2 AND PARTNER_ID = " + std::to_string(kSupplier));
    const std::string supplier = std::to_string(kSupplier), customer = std::to_string(kCustomer), payer = std::to_string(kPayer);
    const std::string stored = "FROM PARTNERFINACIAL WHERE SHOP_ID = 2 AND PARTNER_ID = ";
    ASSERT_NE(SqlMoney("SELECT PAY " + stored + supplier), "0.00");

    const auto tree = [](std::int64_t cls) {
        return kvl::kvQueryParamList{Param("TREE_ID", rm::Variant(cls)), Param("LINEMODE", rm::Variant(1)), Param("SHOPID", rm::Variant(std::int64_t{2}))};
    };
    const rm::DateTime later = rm::DateTime::fromCivil(2100, 1, 1);
    // the supplier's payable, or the balance less it, as GetPartnerFinanceInfo answers them
    const auto financeInfo = [](PayableClient& c, bool balance) {
        rm::Currency receive, pay, remain;
        c.baseInfo.GetPartnerFinanceInfo(kSupplier, 2, receive, pay, remain);
        return Money((balance ? remain : pay).toDouble());
    };
    struct Path {
        std::string what;
        std::function<std::string(PayableClient&)> read;
        std::string sql;       // what plain SQL reads (a money, unless `text`)
        const char* withheld;  // what the clerk with neither right is answered; nullptr: shown to him too
        bool text = false;     // `sql` reads the answer as text
    };
    const Path paths[] = {
        {"kvBaseInfoService PARTNERFINACIAL.PAY", [&](PayableClient& c) { return FigureOf(GetDataOf(c.channel, "kvBaseInfoService", "PARTNERFINACIAL"), "PARTNER_ID", kSupplier, "PAY"); },
         "SELECT PAY " + stored + supplier, "null"},
        {"kvBaseInfoService PARTNERFINACIAL.REMAIN", [&](PayableClient& c) { return FigureOf(GetDataOf(c.channel, "kvBaseInfoService", "PARTNERFINACIAL"), "PARTNER_ID", kSupplier, "REMAIN"); },
         "SELECT REMAIN " + stored + supplier, "null"},
        {"kvFinanceService PARTNERFINACIAL.PAY", [&](PayableClient& c) { return FigureOf(GetDataOf(c.channel, "kvFinanceService", "PARTNERFINACIAL"), "PARTNER_ID", kSupplier, "PAY"); },
         "SELECT PAY " + stored + supplier, "null"},
        {"kvLookupService PARTNERFINACIAL.PAY", [&](PayableClient& c) { return FigureOf(GetDataOf(c.channel, "kvLookupService", "PARTNERFINACIAL"), "PARTNER_ID", kSupplier, "PAY"); },
         "SELECT PAY " + stored + supplier, "null"},
        {"kvLookupService PARTNER.PAY",
         [&](PayableClient& c) { return FigureOf(GetDataOf(c.channel, "kvLookupService", "PARTNER", {{"ASHOPID", rm::Variant(std::int64_t{2})}}), "ID_", kSupplier, "PAY"); },
         "SELECT PAY " + stored + supplier, "null"},
        {"kvLookupService PARTNER.DELTARECIEVE",
         [&](PayableClient& c) { return FigureOf(GetDataOf(c.channel, "kvLookupService", "PARTNER", {{"ASHOPID", rm::Variant(std::int64_t{2})}}), "ID_", kSupplier, "DELTARECIEVE"); },
         "SELECT RECIEVE - PAY " + stored + supplier, "null"},
        {"the partner card (GetPartnerInfoById)", [&](PayableClient& c) { return FigureOf(c.baseInfo.GetPartnerInfoById(kSupplier, kvl::StringArray{}), "PARTNER_ID", kSupplier, "PAY"); },
         "SELECT PAY " + stored + supplier, "null"},
        {"GetPartnerFinancialData", [&](PayableClient& c) { return FigureOf(c.baseInfo.GetPartnerFinancialData(kSupplier, 2), "PARTNER_ID", kSupplier, "PAY"); },
         "SELECT PAY " + stored + supplier, "null"},
        {"GetValidateBaseInfo", [&](PayableClient& c) { return FigureOf(c.baseInfo.GetValidateBaseInfo("PARTNERFINACIAL", kSupplier), "PARTNER_ID", kSupplier, "PAY"); },
         "SELECT PAY " + stored + supplier, "null"},
        {"GetPartnerFinanceInfo's payable", [&](PayableClient& c) { return financeInfo(c, false); }, "SELECT PAY " + stored + supplier, "0.00"},
        {"GetPartnerFinanceInfo's balance", [&](PayableClient& c) { return financeInfo(c, true); }, "SELECT REMAIN " + stored + supplier, "0.00"},
        {"the partners' print (PRINT_PARTNER)",
         [&](PayableClient& c) {
             const rm::Binary rows = c.baseInfo.GetBaseInfoPrintData("PRINT_PARTNER", 1, rm::Variant(std::string()), "");
             for (auto& ds : data::readDatasets(rows))
                 for (ds.first(); !ds.eof(); ds.next())
                     if (ds.value("CODE_").asString() == "G001") return ds.isNull("PAY") ? std::string("null") : Money(ds.value("PAY").asDouble());
             return std::string("<no row>");
         },
         "SELECT PAY " + stored + supplier, "null"},
        {"单位应收应付查询's PAY", [&](PayableClient& c) { return FigureOf(c.query.ExecuteQueryBySP("P_REPORT_PARTNERACCOUNT", tree(kSupplierClass)), "OBJECTID", kSupplier, "PAY"); },
         "SELECT PAY " + stored + supplier, "null"},
        {"单位应收应付查询's REMAIN", [&](PayableClient& c) { return FigureOf(c.query.ExecuteQueryBySP("P_REPORT_PARTNERACCOUNT", tree(kSupplierClass)), "OBJECTID", kSupplier, "REMAIN"); },
         "SELECT REMAIN " + stored + supplier, "null"},
        {"职员应收应付查询's PAY",
         [&](PayableClient& c) {
             return FigureOf(c.query.ExecuteQueryBySP("P_REPORT_EMPLOYEEACCOUNT", kvl::kvQueryParamList{Param("TREE_ID", rm::Variant(std::int64_t{1})), Param("LINEMODE", rm::Variant(1)), Param("SHOPID", rm::Variant(std::int64_t{2}))}),
                             "OBJECTID", kPayer, "PAY");
         },
         "SELECT PAY FROM P_GETPARTNERPREREMAIN(NULL, NULL, " + payer + ", 2)", "null"},
        {"往来单位信用额度报警 (a payable over its limit)",
         [&](PayableClient& c) {
             const rm::Binary rows = c.query.ExecuteQuery("PartnerAccountWarn", kvl::kvQueryParamList{});
             for (auto& ds : data::readDatasets(rows))
                 for (ds.first(); !ds.eof(); ds.next())
                     if (ds.value("CODE_").asString() == "G001") return ds.value("WARNTYPE").asString() + " " + Money(ds.value("PAY").asDouble());
             return std::string("<no row>");
         },
         "SELECT '应付 ' || CAST(PAY AS NUMERIC(18, 2)) " + stored + supplier, "<no row>", true},
        {"the company overview's payables (GetCompanyReport)", [&](PayableClient& c) { return Money(c.baseInfo.GetCompanyReport()->PayTotal); },
         "SELECT SUM(PAY) FROM PARTNERFINACIAL WHERE COALESCE(NULLIF(SHOP_ID, 0), 2) = 2", "0.00"},
        {"the payable before a date (GetPartnerAccountPremain)", [&](PayableClient& c) { return Money(c.finance.GetPartnerAccountPremain(later, kSupplier, -1, 2)->Pay.toDouble()); },
         "SELECT PAY FROM P_GETPARTNERPREREMAIN('2100-01-01', " + supplier + ", -1, 2)", "0.00"},
        // the receivable side: shown to every one of them
        {"单位应收应付查询's RECIEVE", [&](PayableClient& c) { return FigureOf(c.query.ExecuteQueryBySP("P_REPORT_PARTNERACCOUNT", tree(kCustomerClass)), "OBJECTID", kCustomer, "RECIEVE"); },
         "SELECT RECIEVE " + stored + customer, nullptr},
        {"kvLookupService PARTNER.RECIEVE",
         [&](PayableClient& c) { return FigureOf(GetDataOf(c.channel, "kvLookupService", "PARTNER", {{"ASHOPID", rm::Variant(std::int64_t{2})}}), "ID_", kCustomer, "RECIEVE"); },
         "SELECT RECIEVE " + stored + customer, nullptr},
        {"the receivable before a date", [&](PayableClient& c) { return Money(c.finance.GetPartnerAccountPremain(later, kCustomer, -1, 2)->Recieve.toDouble()); },
         "SELECT RECIEVE " + stored + customer, nullptr},
        {"the supplier's opening payable (INIPAY)", [&](PayableClient& c) { return FigureOf(c.baseInfo.GetPartnerFinancialData(kSupplier, 2), "PARTNER_ID", kSupplier, "INIPAY"); },
         "SELECT INIPAY " + stored + supplier, nullptr},
    };
    struct User {
        std::int64_t id;
        const char* who;
        bool sent;
    };
    for (const User& user : {User{0, "the administrator", true}, User{kSeeing, "the clerk with 查看成本", true},
                             User{kPayer, "the payer without 查看成本", true}, User{kNeither, "the clerk with neither", false}}) {
        PayableClient c(module_->Port(), user.id);
        for (const Path& path : paths) {
            SCOPED_TRACE(path.what + " as " + user.who);
            const std::string expected = !user.sent && path.withheld ? std::string(path.withheld) : path.text ? Scalar(path.sql) : SqlMoney(path.sql);
            EXPECT_EQ(path.read(c), expected);
        }
    }
}

// A supplier's payable before a date sums what his purchases left to pay: just before and just after
// a purchase it differs, to who pays suppliers, by what the purchase left to pay as its voucher lines
// on the payables accounts hold it (what he settles of it, and more, he is sent); to a clerk who
// neither pays suppliers nor may see cost it is 0 both times, so the two tell him nothing.
TEST_F(SupplierPayableTest, APayableJustBeforeAndAfterAPurchaseTellsOnlyWhoPaysSuppliersWhatItLeftToPay) {
    PayableClient admin(module_->Port(), 0);
    const std::int64_t purchase = Purchase(admin.bill, 7);
    Post(admin.bill, purchase);
    const std::string id = std::to_string(purchase);
    const std::string unpaid = SqlMoney("SELECT -SUM(A.DELTASUM) FROM CREDENCE A JOIN ACCOUNT C ON C.ID_ = A.ACCOUNT_ID WHERE A.BILL_ID = " + id +
                                        " AND C.CODE_ IN ('2121', '21230001')");
    ASSERT_NE(unpaid, "0.00");
    const fb::Timestamp at = fb::Timestamp::parse(Scalar("SELECT BILLDATE FROM BILL WHERE ID_ = " + id));
    const rm::DateTime before = kv::app::ToDateTime(at);
    const rm::DateTime after = kv::app::ToDateTime(fb::Timestamp::parse(Scalar("SELECT BILLDATE + 1 FROM BILL WHERE ID_ = " + id)));
    for (const std::int64_t user : {kNeither, kPayer, kSeeing}) {
        SCOPED_TRACE("user " + std::to_string(user));
        PayableClient c(module_->Port(), user);
        const auto was = c.finance.GetPartnerAccountPremain(before, kSupplier, -1, 2);
        const auto is = c.finance.GetPartnerAccountPremain(after, kSupplier, -1, 2);
        if (user == kNeither) {
            EXPECT_EQ(Money(was->Pay.toDouble()), "0.00");
            EXPECT_EQ(Money(is->Pay.toDouble()), "0.00");
        } else {
            EXPECT_EQ(Money(is->Pay.toDouble() - was->Pay.toDouble()), unpaid);
        }
        EXPECT_EQ(Money(is->Recieve.toDouble()), Money(was->Recieve.toDouble()));
    }
}

// Whether the payables pass a limit, asked again after each change of the limit or of the amount of
// a purchase typed, would find them: the check before posting (the supplier's payable limit) and the
// company's warning at the start (the payables' total against the company's limit) answer it to who
// pays suppliers, and never to a clerk who neither pays them nor may see cost (the receivable limits
// still asked).
TEST_F(SupplierPayableTest, TheLimitChecksAskThePayablesOnlyForWhoPaysSuppliers) {
    Execute("UPDATE PARTNERFINACIAL SET MAXPAY = 1 WHERE SHOP_ID = 2 AND PARTNER_ID = " + std::to_string(kSupplier));
    Execute("UPDATE COMPANY SET RECEIVELIMIT = 0, PAYLIMIT = 1, DELTALIMIT = 0");
    ASSERT_EQ(Scalar("SELECT ASUCCESSED FROM P_CHECKCOMPANYACCOUNTWARN"), "1");
    for (const auto& [user, pays] : {std::pair{kPayer, true}, std::pair{kSeeing, true}, std::pair{kNeither, false}}) {
        SCOPED_TRACE("user " + std::to_string(user));
        PayableClient c(module_->Port(), user);
        const std::int64_t draft = Purchase(c.bill, 1);
        EXPECT_EQ(c.bill.PostBill_CheckReceivePay(draft, false), pays ? kvl::BillOverPayReceive::boprOverPay : kvl::BillOverPayReceive::boprNone);
        EXPECT_EQ(c.query.CheckCompanyAccountWarn(), pays);
    }
    // the receivable limit reaches the clerk with neither right too
    Execute("UPDATE COMPANY SET RECEIVELIMIT = 1, PAYLIMIT = 0, DELTALIMIT = 0");
    ASSERT_EQ(Scalar("SELECT ASUCCESSED FROM P_CHECKCOMPANYACCOUNTWARN"), "1");
    PayableClient neither(module_->Port(), kNeither);
    EXPECT_TRUE(neither.query.CheckCompanyAccountWarn());
}

} // namespace
