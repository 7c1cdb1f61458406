// What the tests of a client module that builds on kvSystem share: kvSystem's logged-in client
// (SystemFixture.hpp, which reads and writes the account set by plain SQL), message boxes answered
// from a queue, a user's screen rights and options set by SQL, logging in again as another user,
// another module's screens brought in as the host brings them, and a screen opened as the clerk
// opens it. A module's fixture starts its module in SetUp and stops it in TearDown after
// CloseScreens().
#pragma once

#include "SystemFixture.hpp"

#include "kv/app/admin/AdminFiles.hpp"
#include "kv/client/ModuleManager.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/sms/SmsService.hpp"

#include "zembra/testing/TestPaths.hpp"

#include <deque>

namespace kvtest {
class StandInGateway;
}

namespace kvsystemtest {

// Every message goes to `tips`; questions take the next answer of `answers`, and `whenNoneLeft`
// once the queue is empty.
class Dialogs {
public:
    explicit Dialogs(TkvAnswer whenNoneLeft) : whenNoneLeft_(whenNoneLeft) {
        previous_ = SetMessageHook([this](const TkvMessage& m) {
            if (m.kind != TkvMessageKind::Question && m.kind != TkvMessageKind::QuestionWithCancel) {
                tips << m.text;
                return TkvAnswer::Ok;
            }
            questions << m.text;
            if (answers.empty()) return whenNoneLeft_;
            const TkvAnswer a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~Dialogs() { SetMessageHook(previous_); }
    Dialogs(const Dialogs&) = delete;
    Dialogs& operator=(const Dialogs&) = delete;
    QString LastTip() const { return tips.isEmpty() ? QString() : tips.last(); }
    QStringList tips, questions;
    std::deque<TkvAnswer> answers;

private:
    TkvAnswer whenNoneLeft_;
    TkvMessageHook previous_;
};

class ModuleClient : public SystemClient {
protected:
    explicit ModuleClient(TkvAnswer whenNoneLeft) : dialogs(whenNoneLeft) {}

    // Closes every screen, asking nothing.
    void CloseScreens() {
        ActionController().CloseAll();
        for (const auto& a : ActionController().OpenActionNames()) ActionController().CloseAction(a, false);
    }
    // The first row of a plain read, "<none>" when there is none.
    std::string One(const std::string& sql) {
        const auto rows = Sql(sql);
        return rows.empty() ? std::string("<none>") : rows.front();
    }
    // The user's screen right on an action: its PERMITFLAGS, or no row at all for -1.
    void SetPermit(std::int64_t user, std::int64_t actionId, std::int64_t flags) {
        Execute("DELETE FROM PERMIT WHERE USER_ID = " + std::to_string(user) + " AND ACTIONID = " + std::to_string(actionId));
        if (flags >= 0)
            Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                    std::to_string(user) + ", " + std::to_string(actionId) + ", 0, " + std::to_string(flags) + ")");
    }
    // A user's option (USERPERMIT), replacing any earlier row.
    void SetOption(std::int64_t user, const std::string& name, const std::string& value) {
        Execute("DELETE FROM USERPERMIT WHERE USERID = " + std::to_string(user) + " AND NAME_ = '" + name + "'");
        Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), '" + name + "', '" + value +
                "', " + std::to_string(user) + ")");
    }
    // A second shop beside the demo's main shop 2: shop 7 "城东分店" with its department 17001, its
    // storehouse 17301 "分店仓", the main shop's settings, and its clerk 17101 "赵刚" with the
    // password, the rights and the options of the demo clerk 10101.
    void AddBranchShop() {
        for (const char* sql : {
                 "INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (7, '城东分店', '07')",
                 "INSERT INTO DEPARTMENT (ID_, NAME_, CODE_, PARENTID, SHOP_ID) VALUES (17001, '分店门店', '71', 1, 7)",
                 "INSERT INTO STOREHOUSE (ID_, CODE_, NAME_, PY_, SHOP_ID, STOREHOUSECLASS_ID) "
                 "SELECT 17301, '71', '分店仓', 'FDC', 7, STOREHOUSECLASS_ID FROM STOREHOUSE WHERE ID_ = 10301",
                 "INSERT INTO EMPLOYEES (ID_, NAME_, CODE_, PY_, DEPARTMENT_ID, PASSWD, CANLOGIN) "
                 "SELECT 17101, '赵刚', '7101', 'ZG', 17001, PASSWD, 1 FROM EMPLOYEES WHERE ID_ = 10101",
                 "INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) "
                 "SELECT GEN_ID(GEN_KESTREL_ID, 1), 17101, ACTIONID, OWNER_TYPE, PERMITFLAGS FROM PERMIT WHERE USER_ID = 10101",
                 "INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) "
                 "SELECT GEN_ID(GEN_KESTREL_ID, 1), NAME_, \"VALUE\", 17101 FROM USERPERMIT WHERE USERID = 10101"})
            Execute(sql);
    }
    // Closes every screen and logs in again as the user.
    void LoginAs(const char* user, const char* password) {
        ActionController().CloseAll();
        TkvLoginRequest r;
        r.ServerHost = "127.0.0.1";
        r.Port = port;
        r.AccountSet = QString::fromUtf8(kv::server::kDemoProfileName);
        r.User = QString::fromUtf8(user);
        r.Password = QString::fromUtf8(password);
        LoginObject().Logout();
        const auto refusal = LoginObject().TryLogin(r);
        ASSERT_FALSE(refusal.has_value()) << refusal->toStdString();
    }
    // Another module's screens for this test, brought as the host brings them: the module's own file
    // from the build's module folder (the program names the folder "Modules" and builds the module
    // first), loaded once for the program, for modules stay loaded, and its screens registered with
    // this test's framework. So no test of a module includes another module's headers.
    static void UseModule(const char* name) {
        static TkvModuleManager modules{std::filesystem::path(zembra::testing::TestPath("Modules"))};
        const QString module = QString::fromLatin1(name);
        if (!modules.IsLoaded(module)) {
            // that module alone: the program has the others of its own
            modules.OnBeforeLoadModule = [module](const QString& m, bool& goOn) { goOn = m == module; };
            modules.LoadSysModules();  // which registers its screens
            ASSERT_TRUE(modules.IsLoaded(module)) << name << " is not in " << modules.ModuleFolder();
            return;
        }
        for (auto* controller : modules.Controllers())
            if (controller->ModuleName() == module) {
                ActionRepository().SetRegisteringModule(module);
                controller->RegisterModuleActions();
                ActionRepository().SetRegisteringModule(QString());
            }
    }
    // Opens a screen by its caption and shows it; nullptr when it did not open.
    template <class Form>
    Form* Open(const char* caption) {
        if (!ActionController().ExecuteAction(QString::fromUtf8(caption))) return nullptr;
        auto* action = ActionController().OpenAction(QString::fromUtf8(caption));
        auto* form = action ? dynamic_cast<Form*>(action->Form()) : nullptr;
        if (form) {
            form->resize(1000, 600);
            form->show();
        }
        return form;
    }

    Dialogs dialogs;
};

// A client of the demo server whose SMS service sends through a stand-in gateway on 127.0.0.1
// (server/sms/tests/SmsGatewayStandIn.hpp, which the test includes): the server learns the
// gateway's address before `Client`'s SetUp starts it, and the shop's SMS account is stored once
// it runs.
template <class Client, class Gateway = kvtest::StandInGateway>
class WithSmsGateway : public Client {
protected:
    using Client::Client;
    void SetUp() override {
        kv::sms::RegisterSmsService();
        this->serverConfig = [this](kv::server::TkvServerConfig& c) {
            c.SmsServer = gateway.Address();
            c.SmsTimeoutSeconds = 2;
        };
        Client::SetUp();
        if (this->HasFatalFailure()) return;
        kv::app::TkvSmsSettings(kv::server::ServerObject().Config()).Write({"shop-account", "gw-secret", "小店"});
    }
    Gateway gateway;
};

} // namespace kvsystemtest
