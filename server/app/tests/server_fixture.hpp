// The server in the test process: a fresh demo account set "Demo" in a temporary folder, the data
// module listening on an ephemeral port of 127.0.0.1, and clients that talk to it through the
// generated proxies over a real socket. Every window message is recorded.
#pragma once

#include "kv/app/ServerDataModule.hpp"
#include "kv/app/ServerEvents.hpp"
#include "kv/app/kvSuperService.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/server/SessionObjectList.hpp"
#include "kv/testsupport/DemoServer.hpp"

#include "kvLibrary.hpp"

#include "zembra/fb/fb.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/remoting/call_context.hpp"
#include "zembra/remoting/event_receiver.hpp"
#include "zembra/remoting/tcp_client.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

ZEMBRA_DECLARE_SCHEMAS(serverTestSchemas);

namespace kvtest {

namespace rm = zembra::remoting;
namespace fb = zembra::fb;
namespace data = zembra::data;
using kv::app::ServerEvent;

// The message of a call that must fail; "<no error>" when it did not.
template <class F>
std::string Refusal(F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

// A connection logged in to the test server. A service test derives its client from it and declares
// the proxies it calls; they are made after the login. Demo users' passwords: "admin" for the
// administrator 0, "123456" for the employees.
struct LoggedInChannel {
    LoggedInChannel(std::uint16_t port, const std::string& user, const std::string& password,
                    const std::string& accountSet = "Demo")
        : channel(rm::ClientChannelSettings{.port = port}), login(channel) {
        channel.connect();
        std::string error;
        if (!login.ClientLogin(user, password, accountSet, error)) throw std::runtime_error("login: " + error);
    }
    LoggedInChannel(std::uint16_t port, std::int64_t user, const std::string& accountSet = "Demo")
        : LoggedInChannel(port, std::to_string(user), DemoPassword(user), accountSet) {}
    // Logged in to the shop `shop.id` he chose (ClientLoginToShop).
    struct AtShop {
        std::int64_t id;
    };
    LoggedInChannel(std::uint16_t port, std::int64_t user, AtShop shop)
        : channel(rm::ClientChannelSettings{.port = port}), login(channel) {
        channel.connect();
        std::string error;
        if (!login.ClientLoginToShop(std::to_string(user), DemoPassword(user), "Demo", shop.id, error))
            throw std::runtime_error("login: " + error);
    }
    static std::string DemoPassword(std::int64_t user) { return user == 0 ? "admin" : "123456"; }

    rm::TcpClientChannel channel;
    ::kvLibrary::TLoginService_Proxy login;
};

struct Client {
    explicit Client(std::uint16_t port)
        : channel(rm::ClientChannelSettings{.port = port}),
          login(channel), business(channel), baseInfo(channel) {
        channel.connect();
    }
    bool Login(const std::string& user, const std::string& password, const std::string& accountSet = "Demo") {
        std::string error;
        return login.ClientLogin(user, password, accountSet, error);
    }
    rm::TcpClientChannel channel;
    ::kvLibrary::TLoginService_Proxy login;
    ::kvLibrary::TkvBusinessService_Proxy business;
    ::kvLibrary::TkvBaseInfoService_Proxy baseInfo;
};

// The change events (DataChangeNotification.OnDataTableChanged) a session is sent, fetched over its
// channel with the runtime's poll as a client fetches them: each the dataset's name and its delta.
struct ChangeEvents final : ::kvLibrary::IDataChangeNotification {
    struct Event {
        std::string dataset;
        data::Delta delta;
    };
    explicit ChangeEvents(rm::TcpClientChannel& channel) : receiver(channel, "kvLibrary") {
        receiver.addHandler("DataChangeNotification",
                            [this](const rm::Message& e) { ::kvLibrary::TDataChangeNotification_Invoker::dispatch(e, *this); });
    }
    void OnDataTableChanged(const std::string& aTableName, const rm::Binary& aDelta) override {
        auto deltas = data::readDeltas(aDelta);
        for (auto& d : deltas) heard.push_back({aTableName, std::move(d)});
    }
    // Polls once (a refused poll throws); what the session was sent since the last time.
    std::vector<Event> Take() {
        receiver.poll();
        return std::exchange(heard, {});
    }
    rm::EventReceiver receiver;
    std::vector<Event> heard;
};

// A call served in the test's own thread, for the service-base operations that only descendants
// reach: the call context of a real session, as the dispatcher would install it.
class LocalTransport final : public rm::ServerTransport {
public:
    std::string clientAddress() const override { return "127.0.0.1"; }
    rm::Guid clientId() const override { return {}; }
    std::string_view kind() const override { return "local"; }
};

struct InProcessCall {
    InProcessCall(rm::SessionManager& sessions, const rm::Guid& session, const std::string& operation)
        : request(MakeRequest(session, operation)), context(request, transport, sessions), scope(context) {
        context.bindSession(sessions.find(session));
    }
    static rm::Message MakeRequest(const rm::Guid& session, const std::string& operation) {
        rm::Message m;
        m.sessionId = session;
        m.library = "kvLibrary";
        m.interfaceName = "kvBusinessService";
        m.messageName = operation;
        return m;
    }

    rm::Message request;
    LocalTransport transport;
    rm::CallContext context;
    rm::CallScope scope;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        demo_ = std::make_unique<kv::testsupport::DemoServer>("kvserver-test-");
        module_ = &demo_->MakeModule();
        module_->AddSchemas(serverTestSchemas());
        demo_->Events().Subscribe([this](const ServerEvent& e) {
            std::lock_guard lock(mutex_);
            recorded_.push_back(e);
        });
        demo_->AttachEvents();
        demo_->Serve();
    }

    void TearDown() override {
        module_ = nullptr;
        demo_.reset();
    }

    std::string DatabasePath() const { return demo_->DatabasePath(); }
    std::unique_ptr<Client> Connect() { return std::make_unique<Client>(module_->Port()); }
    fb::Attachment Attach() const { return demo_->Attach(); }

    void Execute(const std::string& sql) {
        fb::Attachment att = Attach();
        att.executeImmediate(sql);
    }
    // The first column of the first row as text; "<null>" when it is NULL or there is no row.
    std::string Scalar(const std::string& sql) {
        fb::Attachment att = Attach();
        return kv::testsupport::FirstValue(att, sql);
    }

    // A second shop beside the demo's main shop 2: shop 7 "城东分店" with its department 17001 and
    // storehouse 17301 "分店仓", and its clerks, each with the rights and password of the demo clerk
    // 10101.
    void AddBranchShop(std::initializer_list<std::int64_t> clerks) {
        Execute("INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (7, '城东分店', '07')");
        Execute("INSERT INTO DEPARTMENT (ID_, NAME_, CODE_, PARENTID, SHOP_ID) VALUES (17001, '分店门店', '71', 1, 7)");
        Execute("INSERT INTO STOREHOUSE (ID_, CODE_, NAME_, SHOP_ID, STOREHOUSECLASS_ID) "
                "SELECT 17301, '71', '分店仓', 7, STOREHOUSECLASS_ID FROM STOREHOUSE WHERE ID_ = 10301");
        for (const std::int64_t clerk : clerks) {
            const std::string id = std::to_string(clerk);
            Execute("INSERT INTO EMPLOYEES (ID_, NAME_, CODE_, DEPARTMENT_ID, PASSWD, CANLOGIN) SELECT " + id + ", '分店员" + id +
                    "', '" + id + "', 17001, PASSWD, 1 FROM EMPLOYEES WHERE ID_ = 10101");
            Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) SELECT GEN_ID(GEN_KESTREL_ID, 1), " + id +
                    ", ACTIONID, OWNER_TYPE, PERMITFLAGS FROM PERMIT WHERE USER_ID = 10101");
        }
    }

    // `user` may open the screens `actions` with every permit type (his PERMIT rows of them replaced).
    void GrantScreens(std::int64_t user, const std::set<std::int64_t>& actions) {
        fb::Attachment att = Attach();
        const std::string u = std::to_string(user);
        for (const auto action : actions) {
            const std::string a = std::to_string(action);
            att.executeImmediate("DELETE FROM PERMIT WHERE USER_ID = " + u + " AND ACTIONID = " + a + " AND COALESCE(OWNER_TYPE, 0) = 0");
            att.executeImmediate("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + u +
                                 ", " + a + ", 0, -1)");
        }
    }
    // The screens a branch manager keeps his shop's master data and settings with: the master-data
    // lists (storehouses, tills, accounts, departments, employees, partners, payment types, member
    // cards and their types and points), the system configuration, the stock limits and the
    // promotions. Held with every permit type, a shop's records refuse him by their shop alone.
    static constexpr std::int64_t kBranchManagerScreens[] = {
        0x097EF44901049F8C,  // 仓库信息
        0x2482060F00D3D028,  // Pos机管理
        0x039FB6AE01049F8C,  // 会计科目
        0x4E98E80D01049F8C,  // 部门信息
        0x3689B8DD01049F8C,  // 职员信息
        0x1F6A1E0101049F8C,  // 往来单位
        0x5616BE4401049FD0,  // 支付方式
        0x105346D900D3D028,  // VIP管理
        0x4F2328A300D3BFFC,  // VIP卡类型设置
        0x4B84B4C400D3D028,  // VIP积分管理
        0x6DE94DEF00FFC2B4,  // 系统配置
        0x6BFFB944011F5488,  // 商品库存上下限报警设置
        0x353F14E300F49378,  // 促销设置
    };
    void GrantBranchManager(std::int64_t user) {
        GrantScreens(user, std::set<std::int64_t>(std::begin(kBranchManagerScreens), std::end(kBranchManagerScreens)));
    }

    // The screens a read declaration lists: given to a clerk of a test about something else, he reads
    // what a screen of his reads by its name (docs/rights.md, Who may read a dataset or a report).
    static void ScreensOf(const data::ReadDeclaration& read, std::set<std::int64_t>& actions) {
        for (const auto& right : read.rights) actions.insert(right.action);
    }
    void GrantScreensOf(std::int64_t user, const data::ReadDeclaration& read) {
        std::set<std::int64_t> actions;
        ScreensOf(read, actions);
        GrantScreens(user, actions);
    }
    // ... of the datasets `names` of `service`'s schema.
    void GrantScreensReading(std::int64_t user, std::string_view service, std::initializer_list<std::string_view> names) {
        std::set<std::int64_t> actions;
        for (const auto name : names) ScreensOf(module_->SchemaOf(service).dataset(name).read, actions);
        GrantScreens(user, actions);
    }
    // ... of every dataset of each of `services` that a screen reads, and of `more`.
    void GrantScreensReadingAll(std::int64_t user, std::initializer_list<std::string_view> services,
                                const std::vector<const data::ReadDeclaration*>& more = {}) {
        std::set<std::int64_t> actions;
        for (const auto service : services)
            for (const auto& ds : module_->SchemaOf(service).datasets()) ScreensOf(ds.read, actions);
        for (const auto* read : more) ScreensOf(*read, actions);
        GrantScreens(user, actions);
    }

    std::vector<ServerEvent> Events(int message) {
        std::lock_guard lock(mutex_);
        std::vector<ServerEvent> out;
        for (const auto& e : recorded_)
            if (e.message == message) out.push_back(e);
        return out;
    }
    void ClearEvents() {
        std::lock_guard lock(mutex_);
        recorded_.clear();
    }

    std::unique_ptr<kv::testsupport::DemoServer> demo_;
    kv::app::TServerDataModule* module_ = nullptr;
    std::mutex mutex_;
    std::vector<ServerEvent> recorded_;
};

} // namespace kvtest
