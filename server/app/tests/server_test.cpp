// Login, sessions, activation and the data module, through the real channel.
#include "server_fixture.hpp"

#include "kv/app/LoginService.hpp"
#include "kv/app/LoginThrottle.hpp"
#include "kv/shared/PasswordHash.hpp"

#include "zembra/remoting/runtime_errors.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

namespace kvtest {
namespace {

using kv::server::SessionObjectList;

TEST_F(ServerTest, DemoAdministratorLogsInAndOutWithAServerIssuedSession) {
    auto client = Connect();
    std::string error = "as sent";
    ASSERT_TRUE(client->login.ClientLogin("0", "admin", "Demo", error));
    EXPECT_EQ(error, "as sent");  // returned as it came on success
    const rm::Guid session = client->channel.sessionId();
    ASSERT_FALSE(session.isNil());
    EXPECT_EQ(module_->SessionManager().count(), 1u);

    auto object = SessionObjectList().GetSessionObject(kv::Guid::fromBytes(session.bytes().data()));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->UserId(), 0);
    EXPECT_EQ(object->UserCode(), "0000");
    EXPECT_EQ(object->UserName(), "系统管理员");
    EXPECT_EQ(object->ConnectionName(), "Demo");
    EXPECT_EQ(object->ClientAddress(), "127.0.0.1");
    EXPECT_TRUE(client->login.IsUserLogin(0));
    EXPECT_FALSE(client->login.IsUserLogin(10101));
    EXPECT_FALSE(Events(kv::server::WM_SESSIONS_CHANGED).empty());

    // The data framework's login answers with the new session's id as GUID text.
    auto second = Connect();
    std::optional<::kvLibrary::UserInfo> info;
    ASSERT_TRUE(second->login.Login("10101", "123456", "Demo", info));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->SessionID, second->channel.sessionId().toString());
    EXPECT_EQ(info->UserID, "10101");
    EXPECT_EQ(SessionObjectList().Count(), 2u);

    second->login.Logout();
    EXPECT_TRUE(second->channel.sessionId().isNil());
    EXPECT_EQ(module_->SessionManager().count(), 1u);
    EXPECT_EQ(SessionObjectList().Count(), 1u);
    EXPECT_FALSE(client->login.IsUserLogin(10101));
}

// A session works for the shop of its employee's department; an employee without one works for
// the account set's first shop.
TEST_F(ServerTest, ASessionWorksForItsEmployeesShop) {
    Execute("INSERT INTO SHOP (ID_, NAME_, CODE_, SHOPTYPE, COMPANY_ID) VALUES (7, '分店', '07', 1, 1)");
    Execute("INSERT INTO DEPARTMENT (ID_, CODE_, NAME_, PARENTID, SHOP_ID) VALUES (7001, '07', '分店门市', 1, 7)");
    Execute("UPDATE EMPLOYEES SET DEPARTMENT_ID = 7001 WHERE ID_ = 10102");
    Execute("UPDATE EMPLOYEES SET DEPARTMENT_ID = NULL WHERE ID_ = 10103");
    const struct {
        std::int64_t user;
        std::int64_t shop;
    } cases[] = {{0, 2}, {10101, 2}, {10102, 7}, {10103, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        LoggedInChannel client(module_->Port(), c.user);
        auto object = SessionObjectList().GetSessionObject(kv::Guid::fromBytes(client.channel.sessionId().bytes().data()));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetShopId(), c.shop);
    }
}

// A user works in the shop he chooses at login, one of his: his own, one his PERMIT_SHOP rows grant,
// any for the administrator. The server offers those shops once it has proven his password, makes
// the session in the one chosen (the client's LOGINUSER reads it back) and refuses any other
// without a session.
TEST_F(ServerTest, AUserLogsInToEachShopHeMayActForAndToNoOther) {
    AddBranchShop({17101});
    Execute("INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (8, '城西分店', '08')");
    Execute("INSERT INTO PERMIT_SHOP (ID_, USER_ID, SHOP_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 10102, 7)");
    const std::string main = "鑫源商贸总店";
    const auto notHis = [](const std::string& shop) { return "您没有门店“" + shop + "”的权限，不能登录到该门店！"; };
    struct Case {
        const char* label;
        std::int64_t user, shop;  // the shop chosen; 0 none
        std::int64_t session;     // the session's shop; 0: refused
        std::string refusal;
        std::vector<std::int64_t> offered;  // the shops the login offers him, his own first
    };
    const Case cases[] = {
        {"the administrator, no choice", 0, 0, 2, "", {2, 7, 8}},
        {"the administrator, the branch", 0, 7, 7, "", {2, 7, 8}},
        {"the administrator, a shop of no department", 0, 8, 8, "", {2, 7, 8}},
        {"a main-shop clerk, his own", 10101, 2, 2, "", {2}},
        {"a main-shop clerk, the branch", 10101, 7, 0, notHis("城东分店"), {2}},
        {"a main-shop clerk granted the branch, the branch", 10102, 7, 7, "", {2, 7}},
        {"a main-shop clerk granted the branch, another", 10102, 8, 0, notHis("城西分店"), {2, 7}},
        {"the branch's clerk, no choice", 17101, 0, 7, "", {7}},
        {"the branch's clerk, the main shop", 17101, 2, 0, notHis(main), {7}},
        {"a shop that does not exist", 0, 99, 0, "要登录的门店不存在：99", {2, 7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string user = std::to_string(c.user), password = LoggedInChannel::DemoPassword(c.user);
        auto client = Connect();
        std::optional<::kvLibrary::LoginShopArray> shops;
        std::string error;
        ASSERT_TRUE(client->login.GetLoginShops(user, password, "Demo", shops, error)) << error;
        std::vector<std::int64_t> offered;
        for (const auto& shop : shops.value_or(::kvLibrary::LoginShopArray{})) offered.push_back(shop.id);
        EXPECT_EQ(offered, c.offered);
        EXPECT_TRUE(client->channel.sessionId().isNil()) << "offering the shops makes no session";
        EXPECT_EQ(module_->SessionManager().count(), 0u);

        const bool in = client->login.ClientLoginToShop(user, password, "Demo", c.shop, error);
        if (c.session == 0) {
            EXPECT_FALSE(in);
            EXPECT_EQ(error, c.refusal);
            EXPECT_TRUE(client->channel.sessionId().isNil());
            EXPECT_EQ(module_->SessionManager().count(), 0u);
            continue;
        }
        ASSERT_TRUE(in) << error;
        auto object = SessionObjectList().GetSessionObject(kv::Guid::fromBytes(client->channel.sessionId().bytes().data()));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetShopId(), c.session);
        // what the client reads after its login: the session's shop and its name
        ::kvLibrary::TkvService_Proxy admin(client->channel);
        auto sets = data::readDatasets(admin.GetData(::kvLibrary::StringArray{"LOGINUSER"}, std::nullopt));
        ASSERT_EQ(sets.at(0).recordCount(), 1u);
        sets[0].first();
        EXPECT_EQ(sets[0].value("ID_").asInt64(), c.user);
        EXPECT_EQ(sets[0].value("SHOP_ID").asInt64(), c.session);
        EXPECT_EQ(sets[0].value("SHOPNAME").asString(), Scalar("SELECT NAME_ FROM SHOP WHERE ID_ = " + std::to_string(c.session)));
        client->login.Logout();
    }
    // a wrong password is refused as a login would be, and learns no shop
    auto client = Connect();
    std::optional<::kvLibrary::LoginShopArray> shops;
    std::string error;
    EXPECT_FALSE(client->login.GetLoginShops("0", "wrong", "Demo", shops, error));
    EXPECT_EQ(error, kv::app::kWrongPassword);
    EXPECT_TRUE(!shops || shops->empty());
    EXPECT_FALSE(client->login.ClientLoginToShop("0", "wrong", "Demo", 7, error));
    EXPECT_EQ(error, kv::app::kWrongPassword);
    EXPECT_EQ(module_->SessionManager().count(), 0u);
}

TEST_F(ServerTest, RefusedLoginsGetTheirReasonAndLeaveNoSession) {
    Execute("UPDATE EMPLOYEES SET CANLOGIN = 0 WHERE ID_ = 10102");
    struct Case {
        std::string user, password, accountSet, reason;
    };
    const std::vector<Case> cases = {
        {"0", "wrong", "Demo", kv::app::kWrongPassword},
        {"0", "Admin", "Demo", kv::app::kWrongPassword},  // letters' case counts
        {"0", "", "Demo", kv::app::kWrongPassword},
        {"99999", "admin", "Demo", kv::app::kUnknownUser},
        {"10102", "123456", "Demo", kv::app::kLoginDisabled},
        {"0", "admin", "没有这个账套", "指定名称的账套不存在，不能登录！没有这个账套"},
        {"0", "", "Kovra", "指定名称的账套不存在，不能登录！Kovra"},  // the master set takes no logins
        {"0", "admin", "kovra", "指定名称的账套不存在，不能登录！kovra"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user + "/" + c.password + "/" + c.accountSet);
        auto client = Connect();
        std::string error;
        EXPECT_FALSE(client->login.ClientLogin(c.user, c.password, c.accountSet, error));
        EXPECT_EQ(error, c.reason);
        EXPECT_TRUE(client->channel.sessionId().isNil());

        auto other = Connect();
        std::optional<::kvLibrary::UserInfo> info;
        EXPECT_FALSE(other->login.Login(c.user, c.password, c.accountSet, info));
        ASSERT_TRUE(info && info->Attributes && !info->Attributes->empty());
        ASSERT_NE((*info->Attributes)[0].get<std::string>(), nullptr);
        EXPECT_EQ(*(*info->Attributes)[0].get<std::string>(), c.reason);

        EXPECT_EQ(module_->SessionManager().count(), 0u);
        EXPECT_EQ(SessionObjectList().Count(), 0u);
    }
    // A user id that is no number is an error of the call, and makes no session either.
    auto client = Connect();
    std::string error;
    EXPECT_THROW(client->login.ClientLogin("abc", "admin", "Demo", error), rm::RemoteException);
    EXPECT_EQ(module_->SessionManager().count(), 0u);

    // A refused login ends the session that the caller held.
    auto admin = Connect();
    ASSERT_TRUE(admin->Login("0", "admin"));
    EXPECT_FALSE(admin->Login("0", "wrong"));
    EXPECT_EQ(module_->SessionManager().count(), 0u);
    EXPECT_EQ(SessionObjectList().Count(), 0u);
}

// A user barred from logging in after he logged in (the administrator's CANLOGIN 0, a cleared
// CANLOGIN, the employee deleted) is refused at his session's next call, whatever the service, and
// the session ends with it; the login refuses him too. Another user works on.
TEST_F(ServerTest, ABarredUsersOpenSessionIsRefusedAtItsNextCallAndEnds) {
    AddBranchShop({17101, 17102, 17103, 17104, 17105});
    struct Session : LoggedInChannel {
        Session(std::uint16_t port, std::int64_t user) : LoggedInChannel(port, user), business(channel), admin(channel) {}
        ::kvLibrary::TkvBusinessService_Proxy business;
        ::kvLibrary::TkvService_Proxy admin;
    };
    using Probe = std::function<std::string(Session&)>;
    const Probe dataService = [](Session& s) {
        auto sets = data::readDatasets(s.business.GetData(::kvLibrary::StringArray{"Department"}, std::nullopt));
        return std::to_string(sets.at(0).recordCount());
    };
    const Probe administration = [](Session& s) { return std::to_string(s.admin.GetMenuData("kvClient", "3.0").size()); };
    struct Case {
        const char* label;
        std::int64_t user;
        std::vector<std::string> bar;  // what the administrator does, in plain SQL
        Probe probe;
        std::string loginRefusal;  // empty: not barred
    };
    const std::string departments = Scalar("SELECT COUNT(*) FROM DEPARTMENT");
    const Case cases[] = {
        {"CANLOGIN 0, a data service", 17101, {"UPDATE EMPLOYEES SET CANLOGIN = 0 WHERE ID_ = 17101"}, dataService,
         kv::app::kLoginDisabled},
        {"CANLOGIN 0, the administration service", 17102, {"UPDATE EMPLOYEES SET CANLOGIN = 0 WHERE ID_ = 17102"}, administration,
         kv::app::kLoginDisabled},
        {"CANLOGIN cleared", 17103, {"UPDATE EMPLOYEES SET CANLOGIN = NULL WHERE ID_ = 17103"}, dataService, kv::app::kLoginDisabled},
        {"no longer an employee", 17104, {"DELETE FROM PERMIT WHERE USER_ID = 17104", "DELETE FROM EMPLOYEES WHERE ID_ = 17104"},
         dataService, kv::app::kUnknownUser},
        {"another user, not barred", 17105, {}, dataService, ""},
    };
    std::vector<std::unique_ptr<Session>> sessions;
    for (const auto& c : cases) {
        sessions.push_back(std::make_unique<Session>(module_->Port(), c.user));
        EXPECT_EQ(Refusal([&] { (void)c.probe(*sessions.back()); }), "<no error>") << c.label;
    }
    for (const auto& c : cases)
        for (const auto& sql : c.bar) Execute(sql);
    auto administrator = Connect();
    ASSERT_TRUE(administrator->Login("0", "admin"));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        Session& s = *sessions[i];
        if (c.loginRefusal.empty()) {
            std::string answer;
            EXPECT_EQ(Refusal([&] { answer = c.probe(s); }), "<no error>");
            EXPECT_EQ(answer, departments);
            EXPECT_TRUE(administrator->login.IsUserLogin(c.user));
            continue;
        }
        EXPECT_EQ(Refusal([&] { (void)c.probe(s); }), kv::app::kLoginDisabled);
        try {
            (void)dataService(s);
            ADD_FAILURE() << "the session lived on";
        } catch (const rm::RemoteException& e) {
            EXPECT_EQ(e.className(), rm::error_class::kSessionNotFound) << e.what();
        }
        EXPECT_FALSE(administrator->login.IsUserLogin(c.user));
        auto again = Connect();
        std::string refusal;
        EXPECT_FALSE(again->login.ClientLogin(std::to_string(c.user), "123456", "Demo", refusal));
        EXPECT_EQ(refusal, c.loginRefusal);
    }
}

// The log holds logins, refusals and errors whatever the settings; a line per call only with
// LogCalls (a busy day's calls would pass what journald keeps).
TEST_F(ServerTest, ALineForEachCallOnlyWithLogCallsAndLoginsAndRefusalsAlways) {
    auto logOf = [this](const std::function<void(Client&)>& calls) {
        auto client = Connect();
        ClearEvents();
        EXPECT_TRUE(client->Login("0", "admin"));
        calls(*client);
        std::vector<std::string> lines;
        for (const auto& e : Events(kv::server::WM_SERVER_LOG)) lines.push_back(e.first + (e.second.empty() ? "" : " " + e.second));
        return lines;
    };
    // a connection's calls are served one after the other: once the last is answered, the refused
    // call before it has been logged
    auto aRun = [](Client& c) {
        for (int i = 0; i < 20; ++i) c.business.GetData(::kvLibrary::StringArray{"Department"}, std::nullopt);
        EXPECT_THROW(c.business.GetData(::kvLibrary::StringArray{"NOSUCHDATASET"}, std::nullopt), rm::RemoteException);
        c.business.GetData(::kvLibrary::StringArray{"Department"}, std::nullopt);
    };
    auto count = [](const std::vector<std::string>& lines, const std::string& part) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    const auto quiet = logOf(aRun);
    EXPECT_EQ(count(quiet, "服务激活"), 0) << "no line per call by default";
    EXPECT_EQ(count(quiet, "登录：账套<Demo> 用户<0> 来自 127.0.0.1"), 1);
    EXPECT_EQ(count(quiet, "调用未完成：kvBusinessService.GetData："), 1) << "the refused call";
    EXPECT_EQ(quiet.size(), 2u);

    module_ = nullptr;
    demo_.reset();   // the server of the same account set with LogCalls on
    std::vector<std::string> lines;
    std::mutex mutex;
    kv::testsupport::DemoServer verbose("kvserver-logcalls-");   // told of its lines until it is gone
    verbose.MakeModule("Demo", [](kv::server::TkvServerConfig& c) { c.LogCalls = true; }).AddSchemas(serverTestSchemas());
    verbose.Events().Subscribe([&](const ServerEvent& e) {
        std::lock_guard lock(mutex);
        if (e.message == kv::server::WM_SERVER_LOG) lines.push_back(e.first + " " + e.second);
    });
    verbose.AttachEvents();
    {
        Client c(verbose.Serve());
        ASSERT_TRUE(c.Login("0", "admin"));
        aRun(c);
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(count(lines, "服务激活: kvBusinessService 方法：GetData 用户: 系统管理员"), 22) << "a line for each call";
    EXPECT_EQ(count(lines, "调用未完成：kvBusinessService.GetData："), 1);
}

TEST_F(ServerTest, CallsWithoutALiveSessionFailBeforeAnyWorkOrLogLine) {
    struct Case {
        const char* name;
        void (*lose)(kv::app::TServerDataModule&, const rm::Guid&);
    };
    const Case cases[] = {
        {"the session expired",
         [](kv::app::TServerDataModule& m, const rm::Guid& id) {
             m.SessionManager().peek(id)->setLastAccess(rm::Session::Clock::now() - std::chrono::hours(1));
         }},
        {"its session object is gone",
         [](kv::app::TServerDataModule&, const rm::Guid& id) {
             SessionObjectList().Delete(kv::Guid::fromBytes(id.bytes().data()));
         }},
        {"it was never logged in", [](kv::app::TServerDataModule&, const rm::Guid&) {}},
    };
    module_->SetSqlMonitor(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = Connect();
        if (std::string(c.name) != "it was never logged in") {
            ASSERT_TRUE(client->Login("0", "admin"));
            c.lose(*module_, client->channel.sessionId());
        }
        ClearEvents();
        try {
            client->business.GetData(::kvLibrary::StringArray{"Department"}, std::nullopt);
            ADD_FAILURE() << "the call went through";
        } catch (const rm::RemoteException& e) {
            EXPECT_EQ(e.className(), rm::error_class::kSessionNotFound) << e.what();
        }
        EXPECT_TRUE(Events(kv::server::WM_SERVER_LOG).empty());
        EXPECT_TRUE(Events(kv::server::WM_SQL_MONITOR).empty());
    }
}

TEST_F(ServerTest, AClientThatDropsItsConnectionLeavesTheOnlineUsersAtOnce) {
    auto client = Connect();
    ASSERT_TRUE(client->Login("0", "admin"));
    ASSERT_EQ(SessionObjectList().Count(), 1u);
    ClearEvents();
    client->channel.disconnect();
    for (int i = 0; i < 200 && (SessionObjectList().Count() != 0 || module_->SessionManager().count() != 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(SessionObjectList().Count(), 0u);
    EXPECT_EQ(module_->SessionManager().count(), 0u);
    for (int i = 0; i < 200 && Events(kv::server::WM_CHANNEL_CONNECTIONS).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_FALSE(Events(kv::server::WM_SESSIONS_CHANGED).empty());
    ASSERT_FALSE(Events(kv::server::WM_CHANNEL_CONNECTIONS).empty());
    EXPECT_EQ(Events(kv::server::WM_CHANNEL_CONNECTIONS).back().first, "0");
}

TEST_F(ServerTest, TheSixteenServicesHaveFactoriesAndUnwrittenOnesSaySo) {
    const auto names = module_->Registry().serviceNames();
    for (const auto& entry : kv::app::ServiceFactoryOrder())
        EXPECT_NE(std::find(names.begin(), names.end(), entry.name), names.end()) << entry.name;
    EXPECT_EQ(kv::app::ServiceFactoryOrder().size(), 16u);

    auto client = Connect();
    ASSERT_TRUE(client->Login("0", "admin"));
    try {
        client->baseInfo.GetBillTypes();
        ADD_FAILURE() << "an unwritten operation answered";
    } catch (const rm::RemoteException& e) {
        EXPECT_EQ(e.className(), kv::app::kNotAvailableClass);
        EXPECT_NE(std::string(e.what()).find("kvBaseInfoService.GetBillTypes"), std::string::npos) << e.what();
    }
    // Its inherited dataset operations are served all the same (it has no datasets yet).
    EXPECT_THROW(client->baseInfo.GetData(::kvLibrary::StringArray{"Goods"}, std::nullopt), rm::RemoteException);
    EXPECT_FALSE(client->baseInfo.GetSchema("").empty());
}

TEST(PasswordHash, VerifiesOnlyTheRightPasswordOfAWellFormedHash) {
    const std::string stored = kv::HashPassword("秘密 pass", 1000);
    EXPECT_TRUE(kv::VerifyPassword(stored, "秘密 pass"));
    EXPECT_NE(stored, kv::HashPassword("秘密 pass", 1000));  // a salt of its own
    for (const std::string& bad : {std::string(""), std::string("秘密 pass"), std::string("plain"), std::string("pbkdf2$1000$zz$00"),
                                  std::string("pbkdf2$0$00112233$") + std::string(64, '0'), stored.substr(0, stored.size() - 2)})
        EXPECT_FALSE(kv::VerifyPassword(bad, "秘密 pass")) << bad;
    EXPECT_FALSE(kv::VerifyPassword(stored, "秘密 Pass"));
}

} // namespace
} // namespace kvtest

namespace kvtest {
namespace {

// A burst of good logins from one address runs side by side; once the address or the user has
// failed, its attempts take turns. (A second attempt that waited for its turn while the first is
// held would never end: the test would hang rather than pass.)
TEST(LoginThrottle, CleanLoginsRunSideBySideAndThoseOfAnAddressOrUserThatFailedTakeTurns) {
    using Attempt = kv::app::TLoginThrottle::Attempt;
    kv::app::TLoginThrottle throttle(std::chrono::milliseconds(0));
    {
        Attempt first(throttle, "10.0.0.1", "DEMO/1");
        std::thread([&] { Attempt(throttle, "10.0.0.1", "DEMO/2").Succeeded(); }).join();
        first.Succeeded();
    }
    // in turn: the second gets in only after the first is done
    auto takeTurns = [&](const std::string& peer1, const std::string& user1, const std::string& peer2, const std::string& user2) {
        std::vector<std::string> order;
        std::mutex mutex;
        std::optional<Attempt> first(std::in_place, throttle, peer1, user1);
        std::thread second([&] {
            Attempt a(throttle, peer2, user2);
            std::lock_guard lock(mutex);
            order.push_back("second in");
        });
        for (int i = 0; i < 100; ++i) std::this_thread::yield();
        {
            std::lock_guard lock(mutex);
            order.push_back("first done");
        }
        first.reset();
        second.join();
        return order;
    };
    Attempt(throttle, "10.0.0.2", "DEMO/3").Failed();
    EXPECT_EQ(takeTurns("10.0.0.2", "DEMO/4", "10.0.0.2", "DEMO/5"), (std::vector<std::string>{"first done", "second in"}))
        << "an address that failed";
    EXPECT_EQ(takeTurns("10.0.0.3", "DEMO/3", "10.0.0.4", "DEMO/3"), (std::vector<std::string>{"first done", "second in"}))
        << "a user that failed, from clean addresses";
    // the other addresses and users stay side by side
    Attempt clean(throttle, "10.0.0.5", "DEMO/6");
    std::thread([&] { Attempt(throttle, "10.0.0.5", "DEMO/7").Succeeded(); }).join();
}

TEST(WithoutFilePaths, AClientLearnsAFileByItsNameOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"I/O error during \"open\" operation for file \"/srv/zembra/Data/Demo.QDB\"\nError while trying to open file",
         "I/O error during \"open\" operation for file \"Demo.QDB\"\nError while trying to open file"},
        {"/tmp/x/Backup/nightly.QBK: file exists", "nightly.QBK: file exists"},
        {"备份文件 (/var/lib/zembra/Backup/a.QBK) 无法写入", "备份文件 (a.QBK) 无法写入"},
        {"单价/数量 不能为空", "单价/数量 不能为空"},  // no path: as it was
        {"validation error for column \"BILLDETAIL\".\"ID_\"", "validation error for column \"BILLDETAIL\".\"ID_\""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(kv::app::WithoutFilePaths(text), expected) << text;
}

} // namespace
} // namespace kvtest
