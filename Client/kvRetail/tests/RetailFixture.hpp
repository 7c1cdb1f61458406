// What the retail tests share: the module client of ModuleClientFixture.hpp (logged in, plain SQL on
// the account set, message boxes answered from a queue, yes once it is empty) with kvRetail started,
// its actions registered and its modal dialogs closed unless a test answers them.
#pragma once

#include "ModuleClientFixture.hpp"

#include "duRetail.hpp"
#include "fuBalance.hpp"
#include "hckvRetailController.hpp"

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

class RetailClient : public kvsystemtest::ModuleClient {
protected:
    RetailClient() : ModuleClient(TkvAnswer::Yes) {}
    void SetUp() override {
        ModuleClient::SetUp();
        if (HasFatalFailure()) return;
        module = StartRetailModule();
        module->RegisterModuleActions();
        // the till's modal dialogs (settings, payment, summary) are closed unless a test answers them
        SetModalHook([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
    }
    void TearDown() override {
        if (TkvFramework::Initialized()) CloseScreens();
        SetModalHook(nullptr);
        StopRetailModule();
        ModuleClient::TearDown();
    }
    TkvRetailController* module = nullptr;
};

} // namespace kvretailtest
