// kvSystem's module controller and start-up: the fourteen data modules made once, in order, the
// remote services on the host's channel, the framework's service and definition hooks, the
// implementers of the client service interfaces and the module's actions.
#pragma once

#include "DataModules.hpp"
#include "duPrint.hpp"
#include "duLookup.hpp"
#include "duMessage.hpp"
#include "duServices.hpp"
#include "duUI.hpp"

#include "kv/client/ActionDecl.hpp"
#include "kv/client/Actions.hpp"
#include "kv/client/ModuleManager.hpp"
#include "kv/client/SystemInterfaces.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kv::sysmodule {

// The data modules, each kept in a global of its own.
struct TkvSystemGlobals {
    TdmServices* dmServices = nullptr;
    TdmSystem* dmSystem = nullptr;
    TdmUI* dmUI = nullptr;
    TdmLookup* dmLookup = nullptr;
    TdmPermit* dmPermit = nullptr;
    TdmQuery* dmQuery = nullptr;
    TdmPrint* dmPrint = nullptr;
    TdmBill* dmBill = nullptr;
    TkvDeclaredDataModule* dmRetail = nullptr;
    TdmMessage* dmMessage = nullptr;
    TdmPromotion* dmPromotion = nullptr;
    TdmBaseInfo* dmBaseInfo = nullptr;
    TdmGoods* dmGoods = nullptr;
    TdmSMS* dmSMS = nullptr;
};

// The module's rows in their groups' order (1 the system, 2 the rights, 3 the prices, 4 the help):
// a row is registered once its screen exists (RegisterSystemScreen), whose declaration says who it is.
inline constexpr kv::client::TkvActionRow kSystemActions[] = {
    {"修改密码", 1}, {"系统配置", 1}, {"开账", 1}, {"系统重建", 1}, {"系统报警", 1}, {"月结存", 1}, {"年结存", 1}, {"短信中心", 1},
    {"系统授权", 2}, {"售价/折扣自定义", 3}, {"物价管理", 3}, {"软件知识", 4},
};

// The screens of kvSystem's actions by caption; each screen's source registers itself.
struct TkvSystemScreen {
    kv::client::TkvActionDecl Action;
    kv::client::TkvActionFactory Factory;
    std::function<bool()> Available;  // when the action can run (none: always)
};
std::map<QString, TkvSystemScreen>& SystemScreens();
void RegisterSystemScreen(const kv::client::TkvActionDecl& action, kv::client::TkvActionFactory factory, std::function<bool()> uiStatus = {});
// Each screen's source registers its screens; the start-up calls these in the menu's order, so the
// controller needs none of the screens' headers.
void RegisterWarnInfoScreen();   // "系统报警" (fuWarnInfo.cpp)
void RegisterPasswordScreen();   // "修改密码" on the shared password dialog (fuChangePasswordAction.cpp)
void RegisterPermitScreen();     // "系统授权" (fuPermit.cpp)
void RegisterSysConfigScreen();  // "系统配置" (fuSysConfig.cpp)
void RegisterPeriodScreens();    // the books' periods (fuPeriods.cpp)
void RegisterPriceScreens();     // the price screens (fuPrices.cpp)
void RegisterSMSScreens();       // the SMS screens (fuSMSCenter.cpp)
// The alarms (fuWarnInfo.cpp): a check now, at start-up or on demand, and the end of the shared
// alarm controller with the module.
void CheckWarningsNow(bool atStartup);
void EndWarnController();

class TkvSystemController : public kv::client::TkvClientModuleController,
                            public kv::client::IkvClientLogin,
                            public kv::client::IkvWarnInfo {
public:
    TkvSystemController();
    ~TkvSystemController() override;

    QString ModuleName() const override { return QStringLiteral("kvSystem"); }
    int GetModuleIndex() const override { return 0; }
    // The implementers of the client service interfaces.
    void InitializeObject();
    // Every remote service on the framework's channel, every data module's adapter on its service.
    void WireDataAdapters();
    void RegisterModuleActions() override;
    std::vector<kv::client::TkvScreenListing> ListScreens() const override;
    void* QueryClientInterface(std::string_view name) override;

    bool ClientLogin(const QString& userId, const QString& password, const QString& accountSet, QString& errorMessage) override;
    void Logout() override;
    // The alarm check; `atStartup`: after login, when the user's right and the configuration allow it.
    void CheckWarnings(bool atStartup) override;

private:
    struct Implementers;
    std::unique_ptr<Implementers> impl_;
};

// The module's start-up, run once when it loads: the data modules whose globals are still empty, in
// order, then the controller and the framework's hooks. Returns the controller.
TkvSystemController* StartSystemModule();
TkvSystemGlobals& SystemGlobals();
// The data modules made so far, in the order they were made (class names).
const QStringList& CreatedDataModules();
// Ends the module (the framework's end, through HYStopModule; tests between cases): the hooks go,
// the controller and the data modules are freed.
void StopSystemModule();

} // namespace kv::sysmodule
