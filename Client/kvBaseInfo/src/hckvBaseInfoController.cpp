/*
 * Joins the module's fixed tables of actions and editors with the screens that have been added at
 * run time. Start-up first lets the screen sources fill two maps, by caption and by base-info
 * type; the tables are then walked and a row is registered when the map has an entry for it. The
 * tables decide the order, and g_controller marks whether the module has been started.
 */
#include "hckvBaseInfoController.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/Framework.hpp"

namespace kv::baseinfo {

using namespace kv::client;

namespace {
TkvBaseInfoController* g_controller = nullptr;
}

// A negative series fits every shop. For series 1 the row with series 0 is left out and the one
// with series 1 kept. The pointers refer to the static table and stay valid.
std::vector<const TkvActionRow*> ActionRowsForSeries(int series) {
    std::vector<const TkvActionRow*> rows;
    for (const auto& row : kBaseInfoActions)
        if (row.series < 0 || row.series == series) rows.push_back(&row);
    return rows;
}

std::map<QString, TkvScreenEntry>& BaseInfoScreens() {
    static std::map<QString, TkvScreenEntry> screens;
    return screens;
}

void AddScreen(const kv::baseforms::TkvActionDecl& action, TkvActionFactory factory) {
    // The caption is the key, so adding a second screen with the same caption replaces the first.
    BaseInfoScreens()[QString::fromUtf8(action.caption)] = TkvScreenEntry{action, std::move(factory)};
}

std::map<int, TkvBaseInfoEditorFactory::Maker>& BaseInfoEditors() {
    static std::map<int, TkvBaseInfoEditorFactory::Maker> editors;
    return editors;
}

void TkvBaseInfoController::RegisterModuleActions() {
    for (const auto* row : ActionRowsForSeries(Framework().GoodsSeries())) {
        auto screen = BaseInfoScreens().find(QString::fromUtf8(row->caption));
        if (screen == BaseInfoScreens().end()) continue;  // its screen is not built yet
        RegisterDeclaredAction(screen->second.action, screen->second.factory);
    }
}

std::vector<TkvScreenListing> TkvBaseInfoController::ListScreens() const {
    return ListTable(kBaseInfoActions, [](const TkvActionRow& row) -> const TkvActionDecl* {
        const auto screen = BaseInfoScreens().find(QString::fromUtf8(row.caption));
        return screen == BaseInfoScreens().end() ? nullptr : &screen->second.action;
    });
}

bool BusinessOpened() { return ClientConfig().DBValue(QStringLiteral("BusinessOpened")) == QLatin1String("1"); }

TkvBaseInfoController* StartBaseInfoModule() {
    if (g_controller) return g_controller;
    // The maps must be filled before the loop below, which skips types without a maker.
    RegisterPaymentTypeScreen();
    RegisterExpPropertiesScreen();
    RegisterStorehouseScreen();
    RegisterGoodsScreen();
    RegisterPartnerScreen();
    RegisterClassTreeScreens();
    RegisterAccountScreen();
    RegisterCompanyScreen();
    RegisterEmployeeScreen();
    for (const auto& row : kBaseInfoEditors) {
        auto maker = BaseInfoEditors().find(row.baseInfoType);
        if (maker == BaseInfoEditors().end()) continue;
        BaseInfoEditorFactory().RegisterEditor(row.baseInfoType, QString::fromLatin1(row.editorClass),
                                               QString::fromLatin1(row.actionClass), maker->second);
    }
    g_controller = new TkvBaseInfoController;
    return g_controller;
}

// Clearing the pointer lets a later start build the module again; the two maps keep their entries.
void StopBaseInfoModule() {
    for (const auto& row : kBaseInfoEditors) BaseInfoEditorFactory().Unregister(row.baseInfoType);
    delete g_controller;
    g_controller = nullptr;
}

} // namespace kv::baseinfo
