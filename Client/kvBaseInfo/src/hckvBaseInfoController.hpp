// kvBaseInfo's module controller: the thirteen master-data actions in their order (with the goods
// series rule) and the record editors by base-info type, all as data. A row goes live when its
// screen (or editor) is built: each screen's source adds itself to the maps below at start-up.
#pragma once

#include "kv/client/ActionDecl.hpp"
#include "kv/client/Actions.hpp"
#include "kv/client/BaseInfo.hpp"
#include "kv/client/ModuleManager.hpp"

#include "BaseInfoScreen.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kv::baseinfo {

// The module's rows in registration order (with the goods series rule). Who each screen is (its
// action id, classes and type) its declaration says: a row goes live when a screen of that caption
// is added (AddScreen), each screen's source adding itself at start-up.
inline constexpr kv::client::TkvActionRow kBaseInfoActions[] = {
    {"会计科目"}, {"部门信息"}, {"仓库信息"}, {"职员信息"}, {"往来单位"}, {"支付方式"}, {"公司信息"},
    {"商品类别"}, {"往来单位类别"}, {"仓库类别"}, {.caption = "商品信息", .series = 0}, {.caption = "服装商品信息", .series = 1},
    {"基本信息扩展属性"},
};

struct TkvBaseInfoEditorRow {
    int baseInfoType;
    const char* editorClass;
    const char* actionClass;
};

inline constexpr TkvBaseInfoEditorRow kBaseInfoEditors[] = {
    {7, "TkvGoodsEditor", "TkvGoodsInfoAction"},
    {8, "TkvPartnerEditor", "TkvPartnerAction"},
    {9, "TkvStorehouseEditor", "TkvStorehouseAction"},
    {2, "TkvEmployeeEditor", "TkvEmployeeAction"},
};

// The rows a goods series registers, in order.
std::vector<const kv::client::TkvActionRow*> ActionRowsForSeries(int series);

// A built screen: who it is, from its declaration, and how its action is made.
struct TkvScreenEntry {
    kv::baseforms::TkvActionDecl action;
    kv::client::TkvActionFactory factory;
};
// The built screens by caption and editors by base-info type.
std::map<QString, TkvScreenEntry>& BaseInfoScreens();
void AddScreen(const kv::baseforms::TkvActionDecl& action, kv::client::TkvActionFactory factory);
// A master-data list screen run by the engine: its declaration made known (Declare) and its action
// a TkvBaseInfoAction whose form is `Form(action)`, built once.
template <class Form>
void AddListScreen(const kv::baseforms::TkvBaseInfoScreen& screen) {
    kv::baseforms::Declare(screen);
    AddScreen(screen.Action(), [&screen] {
        return std::make_unique<kv::client::TkvBaseInfoAction>(screen.config, [](kv::client::TkvBaseInfoAction& action) -> QWidget* {
            auto* form = new Form(action);
            form->Build();
            return form;
        });
    });
}
std::map<int, kv::client::TkvBaseInfoEditorFactory::Maker>& BaseInfoEditors();

class TkvBaseInfoController : public kv::client::TkvClientModuleController {
public:
    QString ModuleName() const override { return QStringLiteral("kvBaseInfo"); }
    int GetModuleIndex() const override { return 1; }
    void RegisterModuleActions() override;
    std::vector<kv::client::TkvScreenListing> ListScreens() const override;
};

// Whether the books are open (the shop's "BusinessOpened"): opening amounts are typed only before.
bool BusinessOpened();

// The module's start-up: screens and editors made known, editors registered, the controller made.
TkvBaseInfoController* StartBaseInfoModule();
void StopBaseInfoModule();

// The screens of the module (each in its own source).
void RegisterPaymentTypeScreen();
void RegisterExpPropertiesScreen();
void RegisterStorehouseScreen();
void RegisterGoodsScreen();
void RegisterPartnerScreen();
void RegisterClassTreeScreens();
void RegisterAccountScreen();
void RegisterCompanyScreen();
void RegisterEmployeeScreen();

} // namespace kv::baseinfo
