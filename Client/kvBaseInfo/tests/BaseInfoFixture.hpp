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
    // Pictures at both screen sizes: a dialog at its own size within the screen, a docked screen
    // as the main window's page.
    static void Shots(QWidget* w, const QString& name) {
        const QSize natural = w->size();
        for (const QSize screen : {QSize(1024, 768), QSize(1366, 768)}) {
            w->resize(w->inherits("QDialog") ? natural.boundedTo(screen - QSize(0, 40)) : screen - QSize(0, 120));
            Screenshot(w, name + QStringLiteral("-%1").arg(screen.width()));
        }
        w->resize(natural);
    }
    // The books opened or not, on the server and in the client's copy of the shop's configuration.
    void BooksOpen(bool open) {
        Execute(std::string("UPDATE SYSCONFIG SET CURVALUE = '") + (open ? "1" : "0") + "' WHERE NAME_ = 'BusinessOpened'");
        ClientConfig().SetDBValue(QStringLiteral("BusinessOpened"), open ? QStringLiteral("1") : QStringLiteral("0"));
    }
    TkvBaseInfoController* module = nullptr;
};

} // namespace kvbaseinfotest
