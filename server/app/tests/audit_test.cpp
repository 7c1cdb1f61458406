// What a second outside audit sent to a served demo account set over 127.0.0.1, each case as the
// attacker sent it: refused with a clear message or harmless, plain SQL unchanged, a real client
// still working and the server's memory bounded after every case. Beside it: every dataset of every
// service's schema is closed to a user without rights, the statements of a call end when its
// client goes, when it runs too long and when the server stops, and logged-in clients share one
// address while strangers hold theirs for seconds only.
#include "server_fixture.hpp"

#include "kv/app/kvSuperService.hpp"
#include "kv/shared/PasswordHash.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/remoting/channel_protocol.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kDraftsOnly = 10106;  // the audit's user: drafts on the bill screens, no more
constexpr std::int64_t kNoRights = 10190;    // a user with no right and no option at all
constexpr std::int64_t kStore = 10301;

std::string Refusal(const std::function<void()>& call) {
    try {
        call();
        return "<no error>";
    } catch (const std::exception& e) {
        return e.what();
    }
}
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

#if defined(__SANITIZE_ADDRESS__)
#define KV_AUDIT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_AUDIT_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef KV_AUDIT_ADDRESS_SANITIZER
extern "C" void __sanitizer_purge_allocator();
#endif

// The process's resident memory. Under AddressSanitizer its allocator first gives back the freed
// blocks it holds back to catch a use after free (some 480 MB after the cases below, against some
// 65 MB that the process keeps), so that the figure is what the server keeps, as in the plain build.
long ResidentKiB() {
#ifdef KV_AUDIT_ADDRESS_SANITIZER
    __sanitizer_purge_allocator();
#endif
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A client logged in as a demo user with the proxies the audit used.
struct AuditClient : LoggedInChannel {
    AuditClient(std::uint16_t port, std::int64_t user)
        : LoggedInChannel(port, user), system(channel), query(channel), goods(channel), promotion(channel), sms(channel),
          business(channel) {}
    AuditClient(std::uint16_t port, const std::string& user, const std::string& password)
        : LoggedInChannel(port, user, password), system(channel), query(channel), goods(channel), promotion(channel),
          sms(channel), business(channel) {}
    kvl::TkvSystemService_Proxy system;
    kvl::TkvQueryService_Proxy query;
    kvl::TkvGoodsService_Proxy goods;
    kvl::TkvPromotionService_Proxy promotion;
    kvl::TkvSMSService_Proxy sms;
    kvl::TkvBusinessService_Proxy business;
};

kvl::kvQueryParam TextCondition(std::string text) {
    kvl::kvQueryParam p;
    p.IsTextCondition = true;
    p.ParamValue = std::move(text);
    return p;
}

std::string Repeat(const std::string& piece, int times, const std::string& separator = "") {
    std::string out;
    for (int i = 0; i < times; ++i) out += (i ? separator : "") + piece;
    return out;
}

// One change of one dataset as a delta stream: the fields named, the values given.
rm::Binary Change(const std::string& dataset, data::ChangeKind kind, std::vector<std::pair<std::string, data::Value>> values,
                  std::vector<std::pair<std::string, data::Value>> old = {}) {
    data::Delta d{dataset, {}, {}};
    data::DeltaChange c{kind, 1, {}, {}};
    auto field = [&](const std::string& name, const data::Value& v) {
        int i = d.fieldIndex(name);
        if (i < 0) {
            data::FieldType type = data::FieldType::String;
            if (v.kind() == zembra::fb::ValueKind::Int) type = data::FieldType::BigInt;
            if (v.kind() == zembra::fb::ValueKind::Timestamp) type = data::FieldType::Timestamp;
            d.fields.push_back(data::Field{.name = name, .type = type, .size = 4000});
            c.oldValues.resize(d.fields.size());
            c.newValues.resize(d.fields.size());
            i = static_cast<int>(d.fields.size()) - 1;
        }
        return static_cast<std::size_t>(i);
    };
    for (auto& [name, v] : values) c.newValues[field(name, v)] = v;
    for (auto& [name, v] : old) c.oldValues[field(name, v)] = v;
    if (kind == data::ChangeKind::Delete) c.newValues.assign(d.fields.size(), data::Value());
    d.changes.push_back(std::move(c));
    return data::writeDeltas(std::span<const data::Delta>(&d, 1));
}

class AuditTest : public ServerTest {
public:
    using ServerTest::module_;
    using ServerTest::Scalar;
    using ServerTest::Execute;

    std::uint16_t Port() const { return module_->Port(); }
    std::unique_ptr<AuditClient> owner_;  // a session a case keeps alive across its parts

    void AddUserWithoutRights() {
        Execute("INSERT INTO EMPLOYEES (ID_, CODE_, NAME_, CANLOGIN, PASSWD) VALUES (" + std::to_string(kNoRights) +
                ", '1090', '无权限', 1, '" + kv::HashPassword("123456", 1000) + "')");
        // every option off, sending text messages included
        Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (-90001, '允许发送短信', '0', " +
                std::to_string(kNoRights) + ")");
    }

    // A real client after a case: logs in, reads its rights and a report, writes a log line.
    void RealClientStillWorks(const std::string& after) {
        SCOPED_TRACE("a real client after: " + after);
        AuditClient clerk(Port(), 10101);
        EXPECT_FALSE(data::readDatasets(clerk.system.GetPermit(10101, std::nullopt)).empty());
        const auto stores = data::readDatasets(clerk.query.ExecuteQuery("STOREHOUSE", kvl::kvQueryParamList{TextCondition("ID_ = 10301")}));
        ASSERT_EQ(stores.size(), 1u);
        EXPECT_EQ(stores[0].recordCount(), 1u);
        clerk.system.SaveSysLog("审计之后");
    }
};

// ---------------------------------------------------------------------------------------------
// The cases as the audit sent them.

struct Case {
    const char* what;
    // Sets the stage before `unchanged` is read (empty: nothing).
    std::function<void(AuditTest&)> prepare;
    // The SQL whose answer the case must not change (empty: none).
    std::string unchanged;
    // Sends the case; returns what the attacker got back.
    std::function<std::string(AuditTest&)> send;
    // A part of what the attacker must get.
    std::string expected;
};

TEST_F(AuditTest, WhatTheSecondAuditSentIsRefusedOrHarmlessAndARealClientStillWorks) {
    const long start = ResidentKiB();
    const std::string notText = Repeat("NOT ", 2000) + "ID_ = 10301";
    const Case cases[] = {
        {"2,000 NOTs (8 KB) of a drafts-only clerk", {}, "",
         [&](AuditTest& t) {
             AuditClient c(t.Port(), kDraftsOnly);
             return Refusal([&] { c.query.ExecuteQuery("STOREHOUSE", kvl::kvQueryParamList{TextCondition(notText)}); });
         },
         "查询条件的括号和 NOT 嵌套太深，最多 32 层"},
        {"10,000 NOTs (40 KB)", {}, "",
         [](AuditTest& t) {
             AuditClient c(t.Port(), kDraftsOnly);
             return Refusal([&] {
                 c.query.ExecuteQuery("STOREHOUSE", kvl::kvQueryParamList{TextCondition(Repeat("NOT ", 10000) + "ID_ = 10301")});
             });
         },
         "查询条件太长：40011 字节，最多 16384 字节"},
        {"8,000 ORs (120 KB)", {}, "",
         [](AuditTest& t) {
             AuditClient c(t.Port(), kDraftsOnly);
             return Refusal([&] {
                 c.query.ExecuteQuery("STOREHOUSE", kvl::kvQueryParamList{TextCondition(Repeat("ID_ = 10301", 8000, " OR "))});
             });
         },
         "查询条件太长"},
        {"600 ORs within the length, split over two entries of one list", {}, "",
         [](AuditTest& t) {
             AuditClient c(t.Port(), kDraftsOnly);
             return Refusal([&] {
                 c.query.ExecuteQuery("STOREHOUSE", kvl::kvQueryParamList{TextCondition(Repeat("ID_=1", 300, " OR ")),
                                                                          TextCondition(Repeat("ID_=1", 300, " OR "))});
             });
         },
         "查询条件的比较项太多，最多 500 项"},
        {"400 ORs, flat, as a screen may send them: answered", {}, "",
         [](AuditTest& t) {
             AuditClient c(t.Port(), kDraftsOnly);
             const auto sets = data::readDatasets(
                 c.query.ExecuteQuery("STOREHOUSE", kvl::kvQueryParamList{TextCondition(Repeat("ID_ = 10301", 400, " OR "))}));
             return std::to_string(sets.at(0).recordCount()) + " row";
         },
         "1 row"},
        {"GetQueryParamObject(4,000,000)", {}, "",
         [](AuditTest& t) {
             AuditClient c(t.Port(), kDraftsOnly);
             return Refusal([&] { c.system.GetQueryParamObject(4'000'000); }) + " | " +
                    Refusal([&] { c.system.GetQueryParamObject(2'147'483'647); });
         },
         "请求中的查询条件太多：4000000 个，最多 500 个 | 请求中的查询条件太多：2147483647 个，最多 500 个"},
        {"GetStepId(2^31-1)", {}, "SELECT GEN_ID(GEN_KESTREL_ID, 0) / 1000000 FROM RDB$DATABASE",
         [](AuditTest& t) {
             AuditClient c(t.Port(), kDraftsOnly);
             return Refusal([&] { c.system.GetStepId(2'147'483'647); });
         },
         "一次最多取 100000 个编号"},
        {"GetData of one dataset named 100,000 times", {}, "",
         [](AuditTest& t) {
             AuditClient c(t.Port(), kDraftsOnly);
             return Refusal([&] { c.business.GetData(kvl::StringArray(100000, "Department"), std::nullopt); });
         },
         "请求中的数据集太多：100000 个，最多 64 个"},
        {"a storehouse inserted through kvSystemService", {}, "SELECT COUNT(*) FROM STOREHOUSE",
         [](AuditTest& t) {
             AuditClient c(t.Port(), kDraftsOnly);
             return Refusal([&] {
                 c.system.UpdateData(Change("STOREHOUSE", data::ChangeKind::Insert,
                                            {{"ID_", std::int64_t(990001)}, {"NAME_", std::string("审计仓库")}, {"SHOP_ID", std::int64_t(2)}}));
             });
         },
         "只有系统管理员可以执行此操作！"},
        {"shop 2 renamed", {}, "SELECT NAME_ FROM SHOP WHERE ID_ = 2",
         [](AuditTest& t) {
             AuditClient c(t.Port(), kDraftsOnly);
             return Refusal([&] {
                 c.system.UpdateData(Change("SHOP", data::ChangeKind::Update, {{"ID_", std::int64_t(2)}, {"NAME_", std::string("被改名")}},
                                            {{"ID_", std::int64_t(2)}, {"NAME_", std::string("鑫源商贸总店")}}));
             });
         },
         "只有系统管理员可以执行此操作！"},
        {"the root goods class renamed through PARTNERCLASS", {}, "SELECT NAME_ || CLASSTYPE FROM SYSCLASSES WHERE ID_ = 1",
         [](AuditTest& t) {
             AuditClient c(t.Port(), kDraftsOnly);
             AuditClient admin(t.Port(), 0);
             const rm::Binary rename = Change("PARTNERCLASS", data::ChangeKind::Update, {{"ID_", std::int64_t(1)}, {"NAME_", std::string("改")}},
                                              {{"ID_", std::int64_t(1)}, {"NAME_", std::string("商品分类")}});
             // not even the administrator writes a goods class through the partner classes
             return Refusal([&] { c.system.UpdateData(rename); }) + " | " + Refusal([&] { admin.system.UpdateData(rename); });
         },
         "只有系统管理员可以执行此操作！ | 类别数据集 PARTNERCLASS 只能修改“PARTNERCLASS”类别"},
        {"a SYSLOG row in the administrator's name", {}, "SELECT COUNT(*) FROM SYSLOG",
         [](AuditTest& t) {
             AuditClient c(t.Port(), kDraftsOnly);
             AuditClient admin(t.Port(), 0);
             const rm::Binary forged = Change("SYSLOG", data::ChangeKind::Insert,
                                              {{"ID_", std::int64_t(990002)}, {"USERID", std::int64_t(0)}, {"LOGTEXT", std::string("管理员删除了全部单据")}});
             return Refusal([&] { c.system.UpdateData(forged); }) + " | " + Refusal([&] { admin.system.UpdateData(forged); });
         },
         "只有系统管理员可以执行此操作！ | 日志只能由服务器记录，不能修改：SYSLOG"},
        {"a back-dated PRINTLOG row", {}, "SELECT COUNT(*) FROM PRINTLOG",
         [](AuditTest& t) {
             AuditClient c(t.Port(), kDraftsOnly);
             return Refusal([&] {
                 c.system.UpdateData(Change("PRINTLOG", data::ChangeKind::Insert,
                                            {{"ID_", std::int64_t(990003)}, {"PRINTTIME", zembra::fb::Timestamp::parse("2020-01-01")},
                                             {"OPERATOR_ID", std::int64_t(10101)}}));
             });
         },
         "只有系统管理员可以执行此操作！"},
        {"every PERMIT row read", {}, "",
         [](AuditTest& t) {
             AuditClient c(t.Port(), kDraftsOnly);
             return Refusal([&] { c.system.GetData(kvl::StringArray{"PERMIT"}, std::nullopt); });
         },
         "您没有“系统授权”的权限，不能读取“PERMIT”！"},
        {"every shop's SYSCONFIG read",
         [](AuditTest& t) { t.Execute("INSERT INTO SYSCONFIG (ID_, NAME_, CURVALUE, SHOPID) VALUES (990004, 'SmsSign', '另一家店', 3)"); },
         "SELECT COUNT(*) FROM SYSCONFIG",
         [](AuditTest& t) {
             AuditClient c(t.Port(), kDraftsOnly);
             const auto sets = data::readDatasets(c.system.GetData(kvl::StringArray{"SYSCONFIG"}, std::nullopt));
             auto config = sets.at(0);
             std::size_t other = 0;
             for (config.first(); !config.eof(); config.next())
                 other += !config.value("SHOPID").isNull() && config.value("SHOPID").asInt64() != 2;
             return std::to_string(config.recordCount()) + " rows of shop 2, " + std::to_string(other) + " of another shop";
         },
         " rows of shop 2, 0 of another shop"},
        {"a price row of another goods saved through SaveGoodsInfo", {},
         "SELECT LIST(PRICE) FROM GOODSPRICES P JOIN GOODS G ON G.ID_ = P.GOODSID WHERE G.BASEGOODSID <> 30010",
         [](AuditTest& t) {
             // a price row of goods that is no unit of 30010, changed by its ID_ while the delta
             // names 30010 as its goods
             const std::int64_t row = std::stoll(t.Scalar(
                 "SELECT FIRST 1 P.ID_ FROM GOODSPRICES P JOIN GOODS G ON G.ID_ = P.GOODSID WHERE G.BASEGOODSID <> 30010 ORDER BY P.ID_"));
             AuditClient admin(t.Port(), 0);
             return Refusal([&] {
                 admin.goods.SaveGoodsInfo(30010, Change("GOODSPRICES", data::ChangeKind::Update,
                                                         {{"ID_", row}, {"GOODSID", std::int64_t(30010)}, {"PRICE", std::string("0.01")}},
                                                         {{"ID_", row}, {"GOODSID", std::int64_t(30010)}, {"PRICE", std::string("1")}}));
             });
         },
         "保存的数据不属于这个商品！"},
        {"the warnings of a shop not granted", {}, "",
         [](AuditTest& t) {
             AuditClient c(t.Port(), kDraftsOnly);
             const std::int64_t shop = 3;
             return Refusal([&] { c.query.GetStockWarnData(-1, shop); }) + " | " + Refusal([&] { c.query.CheckStockWarn(shop); }) +
                    " | " + Refusal([&] { c.query.CheckPartnerAccountWarn(shop); }) + " | " +
                    Refusal([&] { c.query.CheckOverLimitDayWarn(shop); }) + " | " +
                    Refusal([&] { c.query.GetPreGoodsStockInfo(30010, -1, shop, rm::DateTime::now()); });
         },
         "您没有查看该门店数据的权限！ | 您没有查看该门店数据的权限！ | 您没有查看该门店数据的权限！ | "
         "您没有查看该门店数据的权限！ | 您没有查看该门店数据的权限！"},
        {"another session's promotion id lists deleted",
         [](AuditTest& t) {
             t.owner_ = std::make_unique<AuditClient>(t.Port(), 0);
             t.owner_->promotion.UpdateData(Change("PROMOTION_IDS", data::ChangeKind::Insert,
                                                   {{"SESSION_ID", std::int64_t(990005)}, {"KEYID", std::int64_t(kStore)}, {"IDTYPE", std::int64_t(1)}}));
         },
         "SELECT COUNT(*) FROM PROMOTION_IDS WHERE SESSION_ID = 990005",
         [](AuditTest& t) {
             AuditClient c(t.Port(), kDraftsOnly);
             const std::string stolen = Refusal([&] {
                 c.promotion.GoodsPromotionCheck(990005, 0, rm::DateTime::now(), rm::DateTime::now());
             });
             const std::string appended = Refusal([&] {
                 c.promotion.UpdateData(Change("PROMOTION_IDS", data::ChangeKind::Insert,
                                               {{"SESSION_ID", std::int64_t(990005)}, {"KEYID", std::int64_t(1)}, {"IDTYPE", std::int64_t(3)}}));
             });
             return stolen + " | " + appended;
         },
         "编号列表不属于当前会话！ | 您没有促销设置的权限！"},
        {"400 paid text messages in one UpdateData", {}, "SELECT COUNT(*) FROM SMSLOG",
         [](AuditTest& t) {
             AuditClient c(t.Port(), 10101);
             data::Delta d{"SMSLOG", {data::Field{.name = "PHONENO", .type = data::FieldType::String, .size = 400},
                                      data::Field{.name = "CONTENT", .type = data::FieldType::String, .size = 400}}, {}};
             std::string phones;
             for (int i = 0; i < 40; ++i) phones += (i ? "," : "") + std::to_string(13800000000LL + i);
             for (std::uint32_t r = 0; r < 10; ++r) d.changes.push_back({data::ChangeKind::Insert, r, {}, {phones, std::string("促销")}});
             return Refusal([&] { c.sms.UpdateData(data::writeDeltas(std::span<const data::Delta>(&d, 1))); });
         },
         "一次最多发送 100 条短信，本次有 400 条"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.prepare) c.prepare(*this);
        const std::string before = c.unchanged.empty() ? std::string() : Scalar(c.unchanged);
        const std::string got = c.send(*this);
        const long now = ResidentKiB();
        std::printf("[audit] %s: %s (resident %+ld KiB)\n", c.what, got.c_str(), now - start);
        EXPECT_TRUE(Has(got, c.expected)) << got;
        if (!c.unchanged.empty()) EXPECT_EQ(Scalar(c.unchanged), before) << c.unchanged;
        EXPECT_LT(now - start, 200 * 1024) << "resident " << now << " KiB, at the start " << start << " KiB";
        RealClientStillWorks(c.what);
    }
}

// ---------------------------------------------------------------------------------------------
// Closed by default.

TEST_F(AuditTest, EveryDatasetOfEveryServiceIsClosedToAUserWithoutRights) {
    AddUserWithoutRights();
    AuditClient user(Port(), std::to_string(kNoRights), "123456");
    int walked = 0;
    for (const auto& entry : kv::app::ServiceFactoryOrder()) {
        const std::string service = entry.name;
        if (service == "LoginService") continue;
        kvl::TDataAbstractService_Proxy generic(user.channel, service);
        for (const auto& ds : module_->SchemaOf(service).datasets()) {
            if (ds.table.empty()) continue;
            SCOPED_TRACE(service + "." + ds.name);
            ++walked;
            const std::string count = "SELECT COUNT(*) FROM " + ds.table;
            const std::string rows = Scalar(count);
            // A new row, and the deletion of a stored one by its ID_ where the table has one.
            EXPECT_NE(Refusal([&] { generic.UpdateData(Change(ds.name, data::ChangeKind::Insert, {{"ID_", std::int64_t(-990100)}})); }),
                      "<no error>");
            const bool hasId = Scalar("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = UPPER('" + ds.table +
                                      "') AND RDB$FIELD_NAME = 'ID_'") == "1";
            const std::string some = hasId ? Scalar("SELECT FIRST 1 ID_ FROM " + ds.table + " ORDER BY 1") : "<null>";
            if (some != "<null>") {
                const std::int64_t id = std::stoll(some);
                EXPECT_NE(Refusal([&] { generic.UpdateData(Change(ds.name, data::ChangeKind::Delete, {}, {{"ID_", id}})); }),
                          "<no error>");
                EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + ds.table + " WHERE ID_ = " + some), "1");
            }
            EXPECT_EQ(Scalar(count), rows);
        }
    }
    EXPECT_GT(walked, 100);
}

// ---------------------------------------------------------------------------------------------
// The statements of a call end with it.

// A statement that runs for hours: the administrator's free SQL over a cross join.
constexpr const char* kEndless =
    "SELECT COUNT(*) FROM RDB$FIELDS A CROSS JOIN RDB$FIELDS B CROSS JOIN RDB$FIELDS C CROSS JOIN RDB$FIELDS D";

class WatchdogTest : public AuditTest {};

TEST_F(WatchdogTest, AStatementEndsWhenItsClientGoesAndWhenTheServerStops) {
    // The client goes: its statement is cancelled within a second or two, the connection is not
    // lent again, and the server serves others as before.
    {
        auto admin = std::make_unique<AuditClient>(Port(), 0);
        auto running = std::async(std::launch::async, [&] { return Refusal([&] { admin->business.SQLGetData(kEndless, false, -1); }); });
        const auto until = Clock::now() + std::chrono::seconds(60);  // the statement has started
        while (module_->CallWatchdog().Watched() == 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(module_->CallWatchdog().Watched(), 1u);
        const auto gone = Clock::now();
        admin->channel.disconnect();  // the socket shut, as when the program ends
        while (module_->CallWatchdog().Watched() != 0 && Clock::now() < gone + std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(module_->CallWatchdog().Watched(), 0u) << "the statement still ran 10 s after its client went";
        std::printf("[audit] a statement ended %lld ms after its client went\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - gone).count()));
        running.wait();
    }
    RealClientStillWorks("a client gone during its statement");

    // The server stops while a statement runs: the stop waits for nothing.
    auto admin = std::make_unique<AuditClient>(Port(), 0);
    auto running = std::async(std::launch::async, [&] { return Refusal([&] { admin->business.SQLGetData(kEndless, false, -1); }); });
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (module_->CallWatchdog().Watched() == 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(module_->CallWatchdog().Watched(), 1u);
    const auto stopping = Clock::now();
    module_->Deactivate();  // without the cancel it would wait for the statement, for hours
    std::printf("[audit] the server stopped %lld ms after it was asked while a statement ran\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopping).count()));
    EXPECT_NE(running.get(), "<no error>");
}

// The demo server with settings of the test's own.
class SettingsTest : public ::testing::Test {
protected:
    virtual void Adjust(kv::server::TkvServerConfig& config) = 0;
    void SetUp() override {
        demo_ = std::make_unique<kv::testsupport::DemoServer>("kvserver-settings-");
        demo_->MakeModule("Demo", [this](kv::server::TkvServerConfig& c) { Adjust(c); });
        demo_->Serve();
    }
    std::unique_ptr<kv::testsupport::DemoServer> demo_;
};

class CallTimeoutTest : public SettingsTest {
    void Adjust(kv::server::TkvServerConfig& c) override { c.CallTimeoutSeconds = 1; }
};

TEST_F(CallTimeoutTest, AStatementThatRunsPastTheCallTimeOutIsCancelled) {
    AuditClient admin(demo_->Module().Port(), 0);
    const std::string got = Refusal([&] { admin.business.SQLGetData(kEndless, false, -1); });
    EXPECT_TRUE(Has(got, "cancelled")) << got;
    // the client's next call runs on a database connection of its own, not on the cancelled one
    EXPECT_EQ(data::readDatasets(admin.business.SQLGetData("SELECT 1 FROM RDB$DATABASE", false, -1)).at(0).recordCount(), 1u);
}

// ---------------------------------------------------------------------------------------------
// One address, many clients.

TEST_F(AuditTest, TwoHundredClientsOfOneAddressAllWorkWithTheDefaultSettings) {
    ASSERT_EQ(module_->Config().MaxConnectionsPerPeer, 64);
    std::vector<std::unique_ptr<AuditClient>> clients(200);
    std::atomic<int> next{0}, failed{0};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 8; ++t)
        loggers.emplace_back([&] {
            for (int i; (i = next++) < 200;) {
                try {
                    clients[static_cast<std::size_t>(i)] = std::make_unique<AuditClient>(Port(), 10101 + i % 5);
                } catch (const std::exception&) {
                    ++failed;
                }
            }
        });
    for (auto& t : loggers) t.join();
    ASSERT_EQ(failed.load(), 0);
    EXPECT_EQ(module_->Channel().connectionCount(), 200u);
    std::atomic<int> answered{0};
    std::vector<std::thread> callers;
    for (auto& c : clients)
        callers.emplace_back([&, client = c.get()] {
            try {
                answered += data::readDatasets(client->business.GetData(kvl::StringArray{"Department"}, std::nullopt)).size() == 1;
            } catch (const std::exception&) {
            }
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(answered.load(), 200);
}

// A socket from 127.0.0.1 that greets and then says nothing.
class IdleGuest {
public:
    explicit IdleGuest(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) return;
        const std::uint8_t hello[] = {'Z', 'C', 'H', 'N', rm::channel_protocol::kVersion, 0, 0, 0};
        (void)::send(fd_, hello, sizeof hello, MSG_NOSIGNAL);
    }
    ~IdleGuest() { ::close(fd_); }
    IdleGuest(const IdleGuest&) = delete;
    IdleGuest& operator=(const IdleGuest&) = delete;

private:
    int fd_;
};

class GuestIdleTest : public SettingsTest {
    void Adjust(kv::server::TkvServerConfig& c) override { c.GuestIdleSeconds = 3; }
};

TEST_F(GuestIdleTest, ARealClientBehindThreeHundredIdleStrangersOfItsAddressLogsInWithinAMinute) {
    const std::uint16_t port = demo_->Module().Port();
    std::vector<std::unique_ptr<IdleGuest>> guests;
    for (int i = 0; i < 300; ++i) guests.push_back(std::make_unique<IdleGuest>(port));
    const auto start = Clock::now();
    std::string last;
    bool in = false;
    while (!in && Clock::now() - start < std::chrono::minutes(1)) {
        try {
            AuditClient clerk(port, 10101);
            in = !data::readDatasets(clerk.system.GetPermit(10101, std::nullopt)).empty();
        } catch (const std::exception& e) {
            last = e.what();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    EXPECT_TRUE(in) << last;
    std::printf("[audit] a real client behind 300 idle strangers logged in after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
}

class RefusalCostTest : public SettingsTest {
    void Adjust(kv::server::TkvServerConfig& c) override {
        c.MaxConnectionsPerPeer = 8;
        c.GuestIdleSeconds = 600;
    }
};

TEST_F(RefusalCostTest, TenThousandRefusedConnectionsCostTheServerNoMemory) {
    const std::uint16_t port = demo_->Module().Port();
    std::vector<std::unique_ptr<IdleGuest>> holders;
    for (int i = 0; i < 8; ++i) holders.push_back(std::make_unique<IdleGuest>(port));
    // the server takes connections on a thread of its own: the eight hold the address's places
    // once it has taken them, however busy the machine
    auto connections = [&](std::size_t n) {
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (demo_->Module().Channel().connectionCount() != n && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return demo_->Module().Channel().connectionCount();
    };
    ASSERT_EQ(connections(8), 8u);
    auto refuseMany = [&](int n) {
        for (int i = 0; i < n; ++i) IdleGuest refused(port);
    };
    refuseMany(1000);  // the allocator's first use of the path
    const long before = ResidentKiB();
    refuseMany(10000);
    EXPECT_EQ(connections(8), 8u);  // every refused one closed
    const long after = ResidentKiB();
    std::printf("[audit] 10,000 refused connections: resident %ld KiB before, %ld KiB after\n", before, after);
    RecordProperty("resident KiB before/after 10000 refusals", std::to_string(before) + "/" + std::to_string(after));
    EXPECT_LT(after - before, 8 * 1024);
}

} // namespace
