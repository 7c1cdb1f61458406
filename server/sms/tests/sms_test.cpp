// The SMS service over TCP with the generated proxies, on a fresh demo account set, sending through
// a stand-in gateway served by the test on 127.0.0.1 (its port in Server/SmsServer): what the
// gateway receives, what the log keeps, what every refusal leaves, and the recipient and log reads
// against plain SQL. Nothing here reaches an outside address.
#include "server_fixture.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/app/admin/AdminFiles.hpp"
#include "kv/sms/SmsGateway.hpp"
#include "kv/sms/SmsService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/db/query_text.hpp"

#include "SmsGatewayStandIn.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;
// A logged-in connection with the SMS proxy on its channel. The base is initialised before the
// member, so the channel exists when the proxy takes it. User 0, the default, is the
// administrator: the service neither asks for his send option nor limits his log.
struct Client : LoggedInChannel {
    explicit Client(std::uint16_t port, std::int64_t user = 0) : LoggedInChannel(port, user), service(channel) {}
    kvl::TkvSMSService_Proxy service;
};
using zembra::fb::Timestamp;

// Not 0, so both the send option and the log limit apply to him.
constexpr std::int64_t kClerk = 10102;  // a demo employee
// A text distinct enough that finding it in an event or an answer can only mean the password got
// there.
const std::string kPassword = "gw-Pa55-secret";

// Turns a readable time into the remote date type QuerySMSLog takes; the service converts it back
// to a timestamp for its conditions.
rm::DateTime At(const std::string& text) { return kv::app::ToDateTime(Timestamp::parse(text)); }

// The ids in one dataset of a stream, as a set, so row order does not matter to the comparisons. A
// stream with too few datasets gives an empty set, the same as a dataset without rows; where that
// difference counts, a test has to check the number of datasets itself.
std::set<std::int64_t> Ids(const rm::Binary& stream, std::size_t index = 0) {
    auto sets = data::readDatasets(stream);
    std::set<std::int64_t> ids;
    if (sets.size() <= index) return ids;
    for (sets[index].first(); !sets[index].eof(); sets[index].next()) ids.insert(sets[index].value("ID_").asInt64());
    return ids;
}

// The gateway is a member and so already listens when SetUp runs. The time-out and the daily limit
// are members too, because SetUp reads them after all constructors have run: a derived fixture
// changes them in its constructor.
class SmsTest : public ServerTest {
protected:
    void SetUp() override {
        kv::sms::RegisterSmsService();
        // the server's settings name the stand-in and a short time-out
        demo_ = std::make_unique<kv::testsupport::DemoServer>("kvsms-test-");
        module_ = &demo_->MakeModule("Demo", [this](kv::server::TkvServerConfig& c) {
            c.SmsServer = gateway_.Address();
            c.SmsTimeoutSeconds = timeoutSeconds_;
            c.SmsMaxPerDay = maxPerDay_;
        });
        module_->AddSchemas(serverTestSchemas());
        // Subscribed before the server starts, so that events from the start on are recorded. The
        // lock pairs with the one in ExpectNoPasswordInEvents, which reads the same list.
        demo_->Events().Subscribe([this](const ServerEvent& e) {
            std::lock_guard lock(mutex_);
            recorded_.push_back(e);
        });
        demo_->AttachEvents();
        demo_->Serve();
        // UpdateData refuses every send while no account with a user name is stored, so one is
        // written before any test sends. The three values reach the gateway as account, password
        // and signature.
        kv::app::TkvSmsSettings(kv::server::ServerObject().Config()).Write({"shop-account", kPassword, "小店"});
        admin_ = std::make_unique<Client>(module_->Port());
    }
    // The administrator's connection is closed before the base fixture takes down the rest.
    void TearDown() override {
        admin_.reset();
        ServerTest::TearDown();
    }
    // Each call opens a session of its own, also for the same user; the limit test relies on this
    // to send from many sessions of one user.
    std::unique_ptr<Client> As(std::int64_t user) { return std::make_unique<Client>(module_->Port(), user); }

    // The delta of new log rows as the client framework's SMS object sends it: number, text, bill.
    rm::Binary Messages(kvl::TkvSMSService_Proxy& s, const std::vector<std::pair<std::string, std::string>>& messages) {
        // The log is read only to get a dataset with its fields; the rows appended below are the
        // changes that make up the delta.
        kvl::TableRequestInfoArray info(1);
        info[0].MaxRecords = 0;
        auto sets = data::readDatasets(s.GetData(kvl::StringArray{"SMSLOG"}, info));
        for (const auto& [phone, content] : messages) {
            sets[0].append();
            // The id is drawn from the database's generator. UpdateData keeps an id the client
            // gives and draws one itself only when the field is NULL.
            sets[0].setValue("ID_", std::stoll(Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE")));
            sets[0].setValue("PHONENO", phone);
            sets[0].setValue("CONTENT", content);
            sets[0].setValue("OPERATOR_ID", std::int64_t(10103));  // whatever the client says, the server decides
            // Differs from every count the tests expect, so a count taken over from the client
            // would show in the log.
            sets[0].setValue("SMSCOUNT", std::int64_t(99));
            sets[0].post();
        }
        const data::Delta d = data::makeDelta(sets[0]);
        return data::writeDeltas(std::span<const data::Delta>(&d, 1));
    }
    // Sets the user's stored send option: "1" allows, any other text, the empty one included,
    // refuses, and a null pointer leaves no row, which allows. The old row is deleted first
    // because the service reads just the first row it finds.
    void Option(std::int64_t user, const char* value) {
        Execute("DELETE FROM USERPERMIT WHERE USERID = " + std::to_string(user) + " AND NAME_ = '允许发送短信'");
        if (value)
            Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + std::to_string(user) +
                    ", '允许发送短信', '" + value + "')");
    }
    // Every text the server showed or answered must be free of the password.
    void ExpectNoPasswordInEvents() {
        // Looks through both texts of the events recorded up to now, so it belongs at the end of a
        // test.
        std::lock_guard lock(mutex_);
        for (const auto& e : recorded_) {
            EXPECT_EQ(e.first.find(kPassword), std::string::npos) << e.first;
            EXPECT_EQ(e.second.find(kPassword), std::string::npos) << e.second;
        }
    }

    StandInGateway gateway_;
    std::unique_ptr<Client> admin_;
    // In seconds; shorter than the 2.5 seconds the slow gateway case waits before it answers.
    int timeoutSeconds_ = 1;
    int maxPerDay_ = 500;
};

// Users held to 10 messages a day, whose sends the gateway holds as long as the test says.
class SmsLimitTest : public SmsTest {
protected:
    // Assigned in the constructor, since SetUp copies the values into the settings. The time-out
    // must outlast the 50 seconds the test may keep requests held, or waiting messages would be
    // refused as timed out instead of getting the answer the case sets.
    SmsLimitTest() {
        timeoutSeconds_ = 60;
        maxPerDay_ = 10;
    }
};

TEST_F(SmsTest, ASendGoesThroughTheGatewayAndLogsTheSenderAndTheGatewaysCount) {
    Option(kClerk, "1");
    auto clerk = As(kClerk);
    module_->SetSqlMonitor(true);
    // Two numbers go out but the gateway tells 3. The row is first kept with a count of 2, so a 3
    // in the log shows that the gateway's count replaced it.
    gateway_.Answer("OK 3");
    const rm::Binary answer = clerk->service.UpdateData(Messages(clerk->service, {{"13800000001,13800000002", "明天到货，欢迎光临"}}));
    module_->SetSqlMonitor(false);

    const auto requests = gateway_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Compared as a whole map, so a form field too many fails the test as well as a missing or
    // wrong one.
    const std::map<std::string, std::string> expected{{"account", "shop-account"}, {"password", kPassword}, {"signature", "小店"},
                                                      {"mobile", "13800000001,13800000002"}, {"content", "明天到货，欢迎光临"}};
    EXPECT_EQ(requests[0], expected);

    // With one row, each MIN is simply that row's value. The sender is the session's 10102, not
    // the 10103 in the client's delta, and the count is 3, not the client's 99.
    EXPECT_EQ(Scalar("SELECT COUNT(*) || '/' || MIN(OPERATOR_ID) || '/' || MIN(SMSCOUNT) || '/' || MIN(PHONENO) FROM SMSLOG"),
              "1/10102/3/13800000001,13800000002");
    // The client sends no time, so this checks the server's. DATEDIFF counts minute boundaries: a
    // row kept at 10:00:59 and read at 10:01:00 is already 1 apart, hence the margin.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SMSLOG WHERE DATEDIFF(MINUTE, CD_, CURRENT_TIMESTAMP) BETWEEN -1 AND 1"), "1");
    const std::string answered(answer.begin(), answer.end());
    EXPECT_EQ(answered.find(kPassword), std::string::npos);
    auto back = data::readDeltas(answer);
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0].changes.size(), 1u);
    // The returned delta is the server's own, with its own field order, so the position is looked
    // up there. UpdateData writes the count into it after storing it in the log.
    EXPECT_EQ(back[0].changes[0].newValues[static_cast<std::size_t>(back[0].fieldIndex("SMSCOUNT"))].asInt64(), 3);

    // the log reads it back with the sender's name
    auto log = data::readDatasets(clerk->service.QuerySMSLog(At("2000-01-01"), At("2100-01-01"), kClerk, "到货"));
    ASSERT_EQ(log.at(0).recordCount(), 1u);
    EXPECT_EQ(log[0].value("OPERATORNAME").asString(), Scalar("SELECT NAME_ FROM EMPLOYEES WHERE ID_ = 10102"));
    ExpectNoPasswordInEvents();
}

TEST_F(SmsTest, RefusalsTimeOutsAndOtherWritesLeaveNoRowAndSayWhy) {
    auto clerk = As(kClerk);
    // A row that was there before, so the cases can show that a refusal leaves older messages
    // alone too.
    const std::string existing = "INSERT INTO SMSLOG (ID_, OPERATOR_ID, PHONENO, CONTENT, SMSCOUNT) VALUES (880001, 10102, '1', '旧', 1)";
    Execute(existing);
    auto oldRow = [&] {  // a read log row, changed or deleted by the client
        auto sets = data::readDatasets(admin_->service.GetData(kvl::StringArray{"SMSLOG"}, std::nullopt));
        return sets;
    };
    // A delta with one update or one delete. UpdateData refuses both kinds before it asks for the
    // send option, so it does not matter who sends it.
    auto changed = [&](bool remove) {
        auto sets = oldRow();
        if (remove) sets[0].remove();
        else {
            sets[0].edit();
            sets[0].setValue("CONTENT", std::string("改过"));
            sets[0].post();
        }
        const data::Delta d = data::makeDelta(sets[0]);
        return data::writeDeltas(std::span<const data::Delta>(&d, 1));
    };
    // A proper change of a dataset the service can read; it is refused by the dataset's name
    // alone.
    auto otherDataset = [&] {
        auto sets = data::readDatasets(admin_->service.GetData(kvl::StringArray{"DEPARTMENT"}, std::nullopt));
        sets[0].edit();
        sets[0].setValue("NAME_", std::string("改名"));
        sets[0].post();
        const data::Delta d = data::makeDelta(sets[0]);
        return data::writeDeltas(std::span<const data::Delta>(&d, 1));
    };
    // One refused write: arrange runs first, then the delta is built, then it is sent by the clerk
    // or the administrator. The last field says how many requests reach the gateway; 0 means the
    // server stopped the write before that.
    struct Case {
        const char* label;
        std::function<void()> arrange;
        std::function<rm::Binary()> delta;
        bool asClerk;
        std::string refusal;
        std::size_t gatewayCalls;
    };
    // What a case arranges stays in force for those after it, so their order matters. "no number"
    // has to remove the clerk's empty option, or he would be refused for lacking the right before
    // his number is looked at. In the gateway cases the row is already committed when the gateway
    // fails, and it is ForgetMessages that takes it out again.
    const std::vector<Case> cases = {
        {"gateway refuses", [&] { gateway_.Answer("ERR 余额不足"); }, [&] { return Messages(admin_->service, {{"1380", "a"}}); }, false,
         "短信网关拒绝发送：余额不足", 1},
        {"gateway echoes the password", [&] { gateway_.Answer("ERR bad password " + kPassword); },
         [&] { return Messages(admin_->service, {{"1380", "a"}}); }, false, "短信网关拒绝发送：bad password ***", 1},
        {"gateway answers nonsense", [&] { gateway_.Answer("BUSY try later"); },
         [&] { return Messages(admin_->service, {{"1380", "a"}}); }, false, "短信网关的回答无法识别（HTTP 200）：BUSY try later", 1},
        {"gateway too slow",
         [&] { gateway_.Answer("OK 1", [] { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); }); },
         [&] { return Messages(admin_->service, {{"1380", "a"}}); }, false, "短信网关没有在 1 秒内回答，短信没有发送。", 1},
        {"option 0", [&] { Option(kClerk, "0"); }, [&] { return Messages(clerk->service, {{"1380", "a"}}); }, true, "您没有发送短信的权限！", 0},
        {"option empty", [&] { Option(kClerk, ""); }, [&] { return Messages(clerk->service, {{"1380", "a"}}); }, true, "您没有发送短信的权限！",
         0},
        {"no number", [&] { Option(kClerk, nullptr); }, [&] { return Messages(clerk->service, {{" ", "a"}}); }, true, "短信没有接收号码！", 0},
        {"log row changed", [] {}, [&] { return changed(false); }, true, "短信日志不能修改或删除！", 0},
        {"log row deleted", [] {}, [&] { return changed(true); }, false, "短信日志不能修改或删除！", 0},
        {"other dataset", [] {}, otherDataset, false, "短信服务的数据只能读取，短信日志只能由发送短信写入！", 0},
    };
    // Log and departments in one text, so a single comparison after each case covers both the
    // refused messages and the refused change of another dataset.
    const std::string before = Scalar("SELECT LIST(ID_ || ':' || CONTENT) FROM SMSLOG") + Scalar("SELECT LIST(NAME_) FROM DEPARTMENT");
    for (const auto& c : cases) {
        const std::size_t calls = gateway_.Requests().size();
        c.arrange();
        // Built outside the refusal check, so an error while reading or building the delta is not
        // taken for the refusal.
        const rm::Binary delta = c.delta();
        auto& s = c.asClerk ? clerk->service : admin_->service;
        EXPECT_EQ(Refusal([&] { (void)s.UpdateData(delta); }), c.refusal) << c.label;
        EXPECT_EQ(gateway_.Requests().size() - calls, c.gatewayCalls) << c.label;
        EXPECT_EQ(Scalar("SELECT LIST(ID_ || ':' || CONTENT) FROM SMSLOG") + Scalar("SELECT LIST(NAME_) FROM DEPARTMENT"), before)
            << c.label;
    }
    // The service runs this very command itself to store the gateway's count, yet a client may
    // not: ExecuteCommandEx throws for any name.
    EXPECT_EQ(Refusal([&] { (void)clerk->service.ExecuteCommand("SetSmsCount", std::nullopt); }),
              "短信服务的数据只能读取，短信日志只能由发送短信写入！");

    // Several messages in one delta: those before a refusal are sent and kept, the rest not.
    gateway_.Answer("OK 1");
    Option(kClerk, nullptr);  // no stored option: the default lets the user send
    (void)clerk->service.UpdateData(Messages(clerk->service, {{"139", "一"}, {"138", "二"}}));
    // Two messages in one delta become two rows. The older row is left out; a row left by one of
    // the refused cases would show up as an extra "a".
    EXPECT_EQ(Scalar("SELECT LIST(CONTENT, ',') FROM (SELECT CONTENT FROM SMSLOG WHERE ID_ <> 880001 ORDER BY CONTENT)"), "一,二");
    ExpectNoPasswordInEvents();
}

TEST_F(SmsTest, GatewayAnswersAreReadStrictly) {
    using kv::sms::TkvSmsGateway;
    // A line end after the count is accepted.
    EXPECT_EQ(TkvSmsGateway::ParseAnswer(200, "OK 2\r\n"), 2);
    // Zero is a valid count, unlike the negative one below.
    EXPECT_EQ(TkvSmsGateway::ParseAnswer(200, "OK 0"), 0);
    // The status must be right as well as the text: "OK 2" with a 500 is an error. So are a
    // missing count, characters after it and a lower-case "ok".
    for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{
             {200, "OK"}, {200, "OK -1"}, {200, "OK 2x"}, {500, "OK 2"}, {404, ""}, {200, "ok 2"}})
        EXPECT_THROW(TkvSmsGateway::ParseAnswer(status, body), kv::sms::ESmsGatewayError) << status << " " << body;
    // An empty address fails in the constructor. UpdateData creates the gateway before it reserves
    // messages, so in that case no row has been kept that would have to be removed.
    EXPECT_THROW(TkvSmsGateway("", std::chrono::seconds(1)), kv::sms::ESmsGatewayError);
}

TEST_F(SmsTest, RecipientsCarryTheirNumberAsPhoneAndLeaveSecretsInTheDatabase) {
    Execute("INSERT INTO SYSCLASSES (ID_, NAME_, CLASSTYPE) VALUES (880100, '短信客户', 'PARTNERCLASS')");
    Execute("INSERT INTO PARTNER (ID_, NAME_, PY_, CODE_, PARTNERCLASS_ID, MOBILPHONE) VALUES (880101, '短信甲', 'DXJ', 'SMS-01', 880100, '13911110000')");
    // One department in shop 3 and one in shop 2, to show that the class read filters by shop.
    Execute("INSERT INTO DEPARTMENT (ID_, NAME_, SHOP_ID) VALUES (880200, '分店部门', 3)");
    Execute("INSERT INTO DEPARTMENT (ID_, NAME_, SHOP_ID) VALUES (880201, '本店部门', 2)");
    // Puts the clerk into the new department of shop 2, so reading that department's employees
    // must find exactly him.
    Execute("UPDATE EMPLOYEES SET DEPARTMENT_ID = 880201, PHONE2 = '13922220000', PASSPORTID = 'X123' WHERE ID_ = 10102");
    Execute("INSERT INTO VIPCARDCLASS (ID_, NAME_) VALUES (880300, '金卡')");
    Execute("INSERT INTO VIPCARD (ID_, NAME_, PY_, CODE_, VIPCARDCLASS_ID, TEL, IDCARDCODE, PASSWD) "
            "VALUES (880301, '会员乙', 'HYY', 'VIP-01', 880300, '13933330000', '110101', 'pw')");
    auto clerk = As(kClerk);
    auto& s = clerk->service;

    struct Case {
        const char* name;
        std::int64_t classId;
        std::int64_t id;
        const char* phone;
    };
    // Two names differ in case from the service's table, because FindKind ignores case. The number
    // is stored in a different column for each kind, MOBILPHONE, TEL and PHONE2, but is read as
    // PHONE from all three.
    for (const Case& c : {Case{"Partner", 880100, 880101, "13911110000"}, Case{"vip", 880300, 880301, "13933330000"},
                          Case{"EMPLOYEE", 880201, 10102, "13922220000"}}) {
        auto sets = data::readDatasets(s.GetSelectDataByClassId(c.name, c.classId));
        // Fatal checks, because the lines after them use the first dataset and its current row.
        ASSERT_EQ(sets.size(), 1u) << c.name;
        ASSERT_EQ(sets[0].recordCount(), 1u) << c.name;
        EXPECT_EQ(sets[0].value("ID_").asInt64(), c.id) << c.name;
        EXPECT_EQ(sets[0].value("PHONE").asString(), c.phone) << c.name;
        EXPECT_EQ(sets[0].value("SELECTED").asInt64(), 0) << c.name;
        // -1 means the dataset has no such field at all, which is stricter than an empty value.
        for (const char* secret : {"PASSWD", "PASSPORTID", "IDCARDCODE"}) EXPECT_EQ(sets[0].fieldIndex(secret), -1) << c.name << secret;
    }
    // A name outside the three kinds is no error: the stream just holds no dataset.
    EXPECT_TRUE(data::readDatasets(s.GetSelectDataByClassId("Customer", 880100)).empty());
    EXPECT_TRUE(data::readDatasets(s.GetSelectDataByName("", "")).empty());

    // the name search: a bound containing test on name, initials or code, any case; empty: all
    struct Search {
        const char* name;
        const char* text;
        std::set<std::int64_t> expected;
    };
    const std::string allPartners = "SELECT ID_ FROM PARTNER";
    // "hy" finds the initials HYY, so the test is on a part and ignores case. The quote and the
    // percent sign find nothing, since the text is bound as a value and is not read as a pattern.
    for (const Search& c : {Search{"partner", "短信", {880101}}, Search{"Partner", "dxj", {880101}}, Search{"Partner", "sms-0", {880101}},
                            Search{"VIP", "hy", {880301}}, Search{"VIP", "' OR 1=1 --", {}}, Search{"Partner", "%", {}}})
        EXPECT_EQ(Ids(s.GetSelectDataByName(c.name, c.text)), c.expected) << c.name << " " << c.text;
    // An empty text adds no condition, so only the read grant could narrow the result; for this
    // clerk it leaves every partner.
    EXPECT_EQ(Ids(s.GetSelectDataByName("Partner", "")).size(), std::stoul(Scalar("SELECT COUNT(*) FROM PARTNER")));

    // the three class trees in their order; departments of the session's shop only
    auto trees = data::readDatasets(s.GetSelectClasses(kvl::StringArray{"ignored"}));
    ASSERT_EQ(trees.size(), 3u);
    EXPECT_EQ(trees[0].name(), "SYSCLASSES");
    EXPECT_EQ(trees[1].name(), "VIPCARDCLASS");
    EXPECT_EQ(trees[2].name(), "DEPARTMENT");
    EXPECT_EQ(Ids(s.GetSelectClasses(std::nullopt), 0).size(),
              std::stoul(Scalar("SELECT COUNT(*) FROM SYSCLASSES WHERE CLASSTYPE = 'PARTNERCLASS'")));
    // Index 2 is the department tree. 880201 belongs to shop 2 and must be there, 880200 belongs
    // to shop 3 and must not.
    const auto departments = Ids(s.GetSelectClasses(std::nullopt), 2);
    EXPECT_TRUE(departments.count(880201));
    EXPECT_FALSE(departments.count(880200));
}

TEST_F(SmsTest, TheLogIsReadOverItsPeriodWithoutTheEndPerSenderAndByContent) {
    const std::string insert = "INSERT INTO SMSLOG (ID_, CD_, OPERATOR_ID, PHONENO, CONTENT, SMSCOUNT) VALUES ";
    Execute(insert + "(1, '2026-03-01 00:00:00', 10102, '1', '开业大吉', 1)");
    Execute(insert + "(2, '2026-03-01 12:00:00', 10103, '2', '周年庆：全场八折', 1)");
    Execute(insert + "(3, '2026-03-02 00:00:00', 10102, '3', '到货通知', 1)");   // exactly at the end
    // Lies within the period of several cases but is expected in none: the report leaves out a
    // message whose sender has no employee row, even for the administrator.
    Execute(insert + "(4, '2026-03-01 08:00:00', 999999, '4', '离职者的短信', 1)");  // sender no longer an employee
    struct Case {
        const char* label;
        const char* start;
        const char* end;
        std::int64_t operatorId;
        const char* content;
        std::set<std::int64_t> expected;
    };
    // The start belongs to the period and the end does not: row 3, at midnight of March 2, is
    // missing when the period ends then and appears when it ends one second later. A sender of -1
    // and an empty content each add no condition.
    const Case cases[] = {
        {"every sender", "2026-03-01", "2026-03-02", -1, "", {1, 2}},
        {"one sender", "2026-03-01", "2026-03-02", 10103, "", {2}},
        {"end included next day", "2026-03-01", "2026-03-02 00:00:01", 10102, "", {1, 3}},
        {"start equal to end", "2026-03-01", "2026-03-01", -1, "", {}},
        {"content", "2026-03-01", "2026-03-03", -1, "八折", {2}},
        {"content is no pattern", "2026-03-01", "2026-03-03", -1, "%", {}},
        {"content with a quote", "2026-03-01", "2026-03-03", -1, "'", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ids(admin_->service.QuerySMSLog(At(c.start), At(c.end), c.operatorId, c.content)), c.expected) << c.label;
}

TEST_F(SmsLimitTest, TheDaysLimitHoldsForSessionsSendingAtOnce) {
    // Each case: one user's sessions send at once while the gateway holds what reaches it; once every
    // session has either reached the gateway or been answered, the gateway answers them all.
    struct Case {
        const char* label;
        std::int64_t user;
        int sessions;
        std::string numbers;  // of each session's one message
        std::string answer;   // the gateway's
        std::multiset<std::string> refusals;
        std::string kept;  // messages and their count in the log, by plain SQL
    };
    // Names what was counted before the refused message. It is 10 in every case because the
    // sessions that got through use up the whole day's limit.
    const std::string limit = "您今天已发送 10 条短信，每天最多 10 条";
    const std::string broke = "短信网关拒绝发送：余额不足";
    // Six sessions of two numbers want 12: five reserve 10, and the sixth is refused because 10 +
    // 2 exceeds 10. Twelve single numbers leave two refused. In the last case the five that got
    // through are refused by the gateway and their rows removed, which leaves 0/0. Each case has
    // its own user, since the day's count is kept per sender and the earlier rows stay in the log.
    const Case cases[] = {
        {"six sessions, two numbers each", 10102, 6, "13900000001,13900000002", "OK 2", {limit}, "5/10"},
        {"twelve sessions, one number each", 10103, 12, "13900000001", "OK 1", {limit, limit}, "10/10"},
        {"the gateway refuses what reached it", 10104, 6, "13900000001,13900000002", "ERR 余额不足",
         {limit, broke, broke, broke, broke, broke}, "0/0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Sessions and deltas are prepared before any thread starts, so that only the UpdateData
        // calls run at the same time.
        std::vector<std::unique_ptr<Client>> clients;
        std::vector<rm::Binary> deltas;
        for (int i = 0; i < c.sessions; ++i) {
            clients.push_back(As(c.user));
            deltas.push_back(Messages(clients.back()->service, {{c.numbers, "会员日八折"}}));
        }
        // Requests of the earlier cases are still in the list and must not count for this one.
        const std::size_t reached = gateway_.Requests().size();
        gateway_.Answer(c.answer);
        // Held before the first send. Otherwise an early refusal by the gateway could give back
        // its reservation before the last session counts, and that session would then get through.
        gateway_.Hold();
        std::mutex mutex;
        std::multiset<std::string> refusals;
        std::atomic<int> answered{0};
        std::vector<std::thread> sends;
        for (int i = 0; i < c.sessions; ++i)
            sends.emplace_back([&, i] {
                // Each thread uses its own session and delta; only the set of refusals and the
                // counter are shared.
                const std::string refusal = Refusal([&] { (void)clients[i]->service.UpdateData(deltas[i]); });
                if (refusal != "<no error>") {
                    std::lock_guard lock(mutex);
                    refusals.insert(refusal);
                }
                // Raised after the refusal is recorded, and also for a send that succeeds.
                ++answered;
            });
        // every session is at the gateway or answered (a bound only against a hang)
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
        // While the gateway holds, a session that reached it cannot have been answered yet, so no
        // session is counted twice: in the first case 5 waiting and 1 refused make 6.
        while (gateway_.Requests().size() - reached + static_cast<std::size_t>(answered.load()) < static_cast<std::size_t>(c.sessions) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        gateway_.Release();
        // After the joins no thread writes to the refusals any more, so they are read without the
        // lock.
        for (auto& t : sends) t.join();
        EXPECT_EQ(refusals, c.refusals);
        // Without COALESCE the sum over no rows would be NULL and make the whole text NULL, where
        // the last case expects "0/0".
        EXPECT_EQ(Scalar("SELECT COUNT(*) || '/' || COALESCE(SUM(SMSCOUNT), 0) FROM SMSLOG WHERE OPERATOR_ID = " + std::to_string(c.user)),
                  c.kept);
    }
    // What the gateway refused counts for nothing: that user still sends his ten.
    gateway_.Answer("OK 10");
    auto clerk = As(10104);
    (void)clerk->service.UpdateData(Messages(clerk->service, {{"1,2,3,4,5,6,7,8,9,10", "会员日八折"}}));
    // One message to ten numbers counts as ten: 0 + 10 does not exceed 10, so it goes out and is
    // kept as a single row.
    EXPECT_EQ(Scalar("SELECT COUNT(*) || '/' || SUM(SMSCOUNT) FROM SMSLOG WHERE OPERATOR_ID = 10104"), "1/10");
}

TEST_F(SmsTest, TheLogIsReadByItsSenderAndBySmsCentreUsersOfTheSendersShop) {
    AddBranchShop({17101, 17102, 17103});
    // Must equal the screen id the service passes to HasPermit; with another value these users
    // would be limited to their own messages like any clerk.
    constexpr std::int64_t kSmsCentre = 0x48A0452C021C4E48;
    // One user of the main shop and two of the branch get the SMS centre; 10102 and 17102 stay
    // without it and so read only what they sent.
    for (const std::int64_t user : {10101, 17101, 17103})
        Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                std::to_string(user) + ", " + std::to_string(kSmsCentre) + ", 0, -1)");
    // Gives 17103 the main shop besides his own, so his log should span both.
    Execute("INSERT INTO PERMIT_SHOP (ID_, USER_ID, SHOP_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 17103, 2)");
    const std::string insert = "INSERT INTO SMSLOG (ID_, CD_, OPERATOR_ID, PHONENO, CONTENT, SMSCOUNT) VALUES ";
    Execute(insert + "(1, '2026-03-01 09:00:00', 10102, '13900000001', '总店：到货通知', 1)");
    Execute(insert + "(2, '2026-03-01 10:00:00', 10103, '13900000002', '总店：对账提醒', 1)");
    Execute(insert + "(3, '2026-03-01 11:00:00', 17101, '13900000003', '分店：会员日', 1)");
    Execute(insert + "(4, '2026-03-01 12:00:00', 17102, '13900000004', '分店：生日祝福', 1)");
    // Finds the sender's shop through his department, independently of the SENDERSHOP field the
    // service filters by.
    const std::string ofShop = "SELECT L.ID_ FROM SMSLOG L JOIN EMPLOYEES E ON E.ID_ = L.OPERATOR_ID JOIN DEPARTMENT D ON D.ID_ = "
                               "E.DEPARTMENT_ID WHERE D.SHOP_ID IN ";
    using Read = std::function<rm::Binary(kvl::TkvSMSService_Proxy&)>;
    const Read everySender = [](kvl::TkvSMSService_Proxy& s) { return s.QuerySMSLog(At("2026-01-01"), At("2027-01-01"), -1, ""); };
    // Asks for one given sender. The limit is added to that condition and does not replace it, so
    // a user who may not read this sender gets no rows rather than his own.
    const Read mainShopsSender = [](kvl::TkvSMSService_Proxy& s) { return s.QuerySMSLog(At("2026-01-01"), At("2027-01-01"), 10103, ""); };
    const Read log = [](kvl::TkvSMSService_Proxy& s) { return s.GetData(kvl::StringArray{"SMSLOG"}, std::nullopt); };
    // Lower case on purpose: ReadLimit compares names without regard to case. Together with the
    // read above, this covers the log table and the report, the two names it limits.
    const Read report = [](kvl::TkvSMSService_Proxy& s) { return s.GetData(kvl::StringArray{"smslogreport"}, std::nullopt); };
    struct Case {
        const char* label;
        std::int64_t user;
        Read read;
        std::string sql;  // the rows answered, by plain SQL
    };
    const Case cases[] = {
        {"administrator, every sender", 0, everySender, "SELECT ID_ FROM SMSLOG"},
        {"administrator, the generic read", 0, log, "SELECT ID_ FROM SMSLOG"},
        {"SMS centre user of the main shop, every sender", 10101, everySender, ofShop + "(2)"},
        {"SMS centre user of the main shop, the generic read", 10101, log, ofShop + "(2)"},
        {"clerk without the SMS centre, every sender", 10102, everySender, "SELECT ID_ FROM SMSLOG WHERE OPERATOR_ID = 10102"},
        {"clerk without the SMS centre, another sender", 10102, mainShopsSender, "SELECT ID_ FROM SMSLOG WHERE 1 = 0"},
        {"clerk without the SMS centre, the generic reads", 10102, report, "SELECT ID_ FROM SMSLOG WHERE OPERATOR_ID = 10102"},
        {"SMS centre user of shop 7, every sender", 17101, everySender, ofShop + "(7)"},
        {"SMS centre user of shop 7, the main shop's sender", 17101, mainShopsSender, "SELECT ID_ FROM SMSLOG WHERE 1 = 0"},
        {"SMS centre user of shop 7, the generic reads", 17101, report, ofShop + "(7)"},
        {"clerk of shop 7 without the SMS centre", 17102, everySender, "SELECT ID_ FROM SMSLOG WHERE OPERATOR_ID = 17102"},
        {"SMS centre user of shop 7 granted the main shop", 17103, everySender, ofShop + "(2, 7)"},
    };
    // One session per user, opened at his first case and used again in later ones.
    std::map<std::int64_t, std::unique_ptr<Client>> clients;
    for (const auto& c : cases) {
        auto& client = clients[c.user];
        // The administrator's entry stays null; his cases use the fixture's own connection.
        if (!client) client = c.user == 0 ? nullptr : As(c.user);
        auto& s = c.user == 0 ? admin_->service : client->service;
        std::set<std::int64_t> expected;
        // The expected rows come straight from the database, past the service and its limits.
        fb::Attachment att = Attach();
        for (const auto& row : zembra::db::queryRows(att, c.sql)) expected.insert(std::stoll(row.at(0)));
        EXPECT_EQ(Ids(c.read(s)), expected) << c.label;
    }
}

} // namespace
