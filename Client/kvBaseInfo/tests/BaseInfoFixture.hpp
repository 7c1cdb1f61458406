// What kvBaseInfo's tests share: kvSystem's logged-in client (SystemFixture.hpp) with kvBaseInfo
// started and its actions registered, the message boxes answered from a queue, plain SQL on the
// account set and the screens opened as the clerk opens them.
#pragma once

#include "SystemFixture.hpp"

#include "fuPaymentType.hpp"
#include "hckvBaseInfoController.hpp"

#include <deque>

namespace kvbaseinfotest {

using namespace kv::client;
using namespace kv::baseforms;
using namespace kv::baseinfo;
using kvsystemtest::SqlRows;
namespace fs = std::filesystem;
using kvclienttest::Screenshot;
using kvclienttest::WaitFor;
namespace zd = zembra::data;

// Every message goes to `tips`; questions take the next answer of `answers` (none left: cancel).
class Dialogs {
public:
    Dialogs() {
        previous_ = SetMessageHook([this](const TkvMessage& m) {
            if (m.kind != TkvMessageKind::Question && m.kind != TkvMessageKind::QuestionWithCancel) {
                tips << m.text;
                return TkvAnswer::Ok;
            }
            questions << m.text;
            if (answers.empty()) return TkvAnswer::Cancel;
            const TkvAnswer a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~Dialogs() { SetMessageHook(previous_); }
    QString LastTip() const { return tips.isEmpty() ? QString() : tips.last(); }
    QStringList tips, questions;
    std::deque<TkvAnswer> answers;

private:
    TkvMessageHook previous_;
};

class BaseInfoClient : public kvsystemtest::SystemClient {
protected:
    void SetUp() override {
        kvsystemtest::SystemClient::SetUp();
        if (HasFatalFailure()) return;
        auto* accounts = Framework().GetLookupInterface().GetTableByLogicalName(QStringLiteral("ACCOUNT"));
        if (!accounts || !accounts->Active()) Framework().GetLookupInterface().LoadAllLookups();
        controller->RegisterModuleActions();
        module = StartBaseInfoModule();
        module->RegisterModuleActions();
    }
    void TearDown() override {
        ActionController().CloseAll();
        for (const auto& a : ActionController().OpenActionNames()) ActionController().CloseAction(a, false);
        StopBaseInfoModule();
        kvsystemtest::SystemClient::TearDown();
    }
    std::vector<std::string> Sql(const std::string& sql) {
        auto att = server.Attach();
        return SqlRows(att, sql);
    }
    void Execute(const std::string& sql) {
        auto att = server.Attach();
        zembra::fb::Transaction tr(att);
        att.executeImmediate(tr, sql);
        tr.commit();
    }
    // The user's screen right on an action: its PERMITFLAGS, or no row at all for -1.
    void SetPermit(std::int64_t user, std::int64_t actionId, std::int64_t flags) {
        Execute("DELETE FROM PERMIT WHERE USER_ID = " + std::to_string(user) + " AND ACTIONID = " + std::to_string(actionId));
        if (flags >= 0)
            Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                    std::to_string(user) + ", " + std::to_string(actionId) + ", 0, " + std::to_string(flags) + ")");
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
    TkvBaseInfoController* module = nullptr;
};

} // namespace kvbaseinfotest
