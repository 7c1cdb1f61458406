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

// One row of the module's actions: a row is registered once its screen exists (RegisterSystemScreen).
struct TkvSystemActionRow {
    int group;
    const char* caption;
    const char* actionClass;
    const char* formClass;
    int actionType;
    std::int64_t id;
};

inline constexpr TkvSystemActionRow kSystemActions[] = {
    {1, "修改密码", "TkvChangePasswordAction", "TfmChangePassword", 0, 0x552CB00E00FFC2E0},
    {1, "系统配置", "TkvSysConfigAction", "TfmSysConfig", 0, 0x6DE94DEF00FFC2B4},
    {1, "开账", "TkvOpenBusinessAction", "TkvActionForm", 0, 0x7E424E3300F5A0AC},
    {1, "系统重建", "TkvProfileResetAction", "TfmProfileReset", 0, 0x2B7E45D800EF9FC0},
    {1, "系统报警", "TkvWarnInfoAction", "TfmWarnInfo", 0, 0x527B6136011F5488},
    {1, "月结存", "TkvMonthBalanceAction", "TfmMonthBalance", 0, 0x5F49A3D601244804},
    {1, "年结存", "TkvYearBalanceAction", "TfmYearBalance", 0, 0x084EC10100D3D028},
    {1, "短信中心", "TkvSMSCenterAction", "TfmSMSCenter", 0, 0x48A0452C021C4E48},
    {2, "系统授权", "TkvPermitAction", "TfmPermit", 0, 0x6DDE42950104A00C},
    {3, "售价/折扣自定义", "TkvPriceAndDiscListsAction", "TfmPriceAndDiscLists", 11, 0x567DB1D101135078},
    {3, "物价管理", "TkvPricesManagerAction", "TfmPricesManager", 11, 0x5C66486B01135078},
    {4, "软件知识", "TkvKnowledgeAction", "TfmKnowledge", 0, 0x46EFB57B016C4DF8},
};

// The screens of kvSystem's actions by caption; each screen's source registers itself.
struct TkvSystemScreen {
    kv::client::TkvActionFactory Factory;
    std::function<bool()> Available;  // when the action can run (none: always)
};
std::map<QString, TkvSystemScreen>& SystemScreens();
void RegisterSystemScreen(const QString& caption, kv::client::TkvActionFactory factory, std::function<bool()> uiStatus = {});
// "修改密码" on the shared password dialog.
void RegisterPasswordScreen();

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
// Ends the module (tests): the hooks go, the controller and the data modules are freed.
void StopSystemModule();

} // namespace kv::sysmodule
