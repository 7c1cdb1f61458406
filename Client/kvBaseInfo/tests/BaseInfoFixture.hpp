// What kvBaseInfo's tests share: the module client of ModuleClientFixture.hpp with kvBaseInfo
// started and its actions registered.
#pragma once

#include "ModuleClientFixture.hpp"

#include "fuPaymentType.hpp"
#include "hckvBaseInfoController.hpp"

namespace kvbaseinfotest {

using namespace kv::client;
using namespace kv::baseforms;
using namespace kv::baseinfo;
using kvsystemtest::Dialogs;
using kvsystemtest::SqlRows;
namespace fs = std::filesystem;
using kvclienttest::Screenshot;
using kvclienttest::WaitFor;
namespace zd = zembra::data;

class BaseInfoClient : public kvsystemtest::ModuleClient {
protected:
    // A question nobody answered is cancelled.
    BaseInfoClient() : ModuleClient(TkvAnswer::Cancel) {}
    void SetUp() override {
        ModuleClient::SetUp();
        if (HasFatalFailure()) return;
        auto* accounts = Framework().GetLookupInterface().GetTableByLogicalName(QStringLiteral("ACCOUNT"));
        if (!accounts || !accounts->Active()) Framework().GetLookupInterface().LoadAllLookups();
        controller->RegisterModuleActions();
        module = StartBaseInfoModule();
        module->RegisterModuleActions();
    }
    void TearDown() override {
        CloseScreens();
        StopBaseInfoModule();
        ModuleClient::TearDown();
    }
    TkvBaseInfoController* module = nullptr;
};

} // namespace kvbaseinfotest
