// What the retail tests share: kvSystem's logged-in client (SystemFixture.hpp) with kvRetail started
// and its actions registered, message boxes answered from a queue, and plain SQL on the account set.
#pragma once

#include "SystemFixture.hpp"

#include "duRetail.hpp"
#include "fuBalance.hpp"
#include "hckvRetailController.hpp"

#include <deque>

namespace kvretailtest {

using namespace kv::client;
using namespace kv::retail;
using kvsystemtest::SqlRows;
using kvclienttest::Screenshot;
using kvclienttest::WaitFor;
namespace zd = zembra::data;

// The demo account set's till people and things.
constexpr std::int64_t kCashier = 10105;  // 陈静
constexpr std::int64_t kOtherCashier = 10104;
constexpr std::int64_t kShopStore = 10302;
constexpr std::int64_t kDefaultPartner = 10511;
constexpr std::int64_t kPos = 10951, kSecondPos = 10952;
constexpr std::int64_t kCashType = 1, kCardType = 2;

// Every message goes to `tips`; questions take the next answer of `answers` (none left: yes).
class Dialogs {
public:
    Dialogs() {
        previous_ = SetMessageHook([this](const TkvMessage& m) {
            if (m.kind != TkvMessageKind::Question && m.kind != TkvMessageKind::QuestionWithCancel) {
                tips << m.text;
                return TkvAnswer::Ok;
            }
            questions << m.text;
            if (answers.empty()) return TkvAnswer::Yes;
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

class RetailClient : public kvsystemtest::SystemClient {
protected:
    void SetUp() override {
        kvsystemtest::SystemClient::SetUp();
        if (HasFatalFailure()) return;
        module = StartRetailModule();
        module->RegisterModuleActions();
        // the till's modal dialogs (settings, payment, summary) are closed unless a test answers them
        SetModalHook([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
    }
    void TearDown() override {
        if (TkvFramework::Initialized()) {
            ActionController().CloseAll();
            for (const auto& a : ActionController().OpenActionNames()) ActionController().CloseAction(a, false);
        }
        SetModalHook(nullptr);
        StopRetailModule();
        kvsystemtest::SystemClient::TearDown();
    }
    std::vector<std::string> Sql(const std::string& sql) {
        auto att = server.Attach();
        return SqlRows(att, sql);
    }
    std::string One(const std::string& sql) {
        const auto rows = Sql(sql);
        return rows.empty() ? std::string("<none>") : rows.front();
    }
    void Execute(const std::string& sql) {
        auto att = server.Attach();
        zembra::fb::Transaction tr(att);
        att.executeImmediate(tr, sql);
        tr.commit();
    }
    Dialogs dialogs;
    TkvRetailController* module = nullptr;
};

} // namespace kvretailtest
