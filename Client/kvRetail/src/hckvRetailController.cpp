/*
 * Registers the module's screens with the client and keeps the one running controller. Screens are
 * collected in a map keyed by caption, and only the rows of kRetailActionRows whose caption is in
 * that map become actions. StartRetailModule fills the map and then makes the controller, so a
 * later RegisterModuleActions finds the screens. RetailData and RetailPrintData go through the
 * running controller and throw std::logic_error when there is none.
 */
#include "hckvRetailController.hpp"

#include "RetailQueries.hpp"
#include "RetailScreens.hpp"
#include "duRetail.hpp"
#include "fuRetailAction.hpp"

#include "kv/client/Framework.hpp"

#include <stdexcept>

namespace kv::retail {

using namespace kv::client;

namespace {
TkvRetailController* g_controller = nullptr;
}

std::map<QString, TkvRetailScreen>& RetailScreens() {
    // Made at the first call, so a caller in another source file finds the map constructed
    // whatever the order of static initialisation.
    static std::map<QString, TkvRetailScreen> screens;
    return screens;
}

void AddRetailScreen(const TkvActionDecl& action, TkvActionFactory factory) {
    // A caption added again replaces its entry. StopRetailModule leaves the map filled, so a
    // second start overwrites rather than duplicates.
    RetailScreens()[QString::fromUtf8(action.caption)] = TkvRetailScreen{action, std::move(factory)};
}

std::vector<const TkvActionRow*> LiveRetailRows() {
    std::vector<const TkvActionRow*> rows;
    for (const auto& row : kRetailActionRows)
        if (RetailScreens().count(QString::fromUtf8(row.caption))) rows.push_back(&row);
    return rows;
}

std::vector<TkvScreenListing> TkvRetailController::ListScreens() const {
    return ListTable(kRetailActionRows, [](const TkvActionRow& row) -> const TkvActionDecl* {
        const auto screen = RetailScreens().find(QString::fromUtf8(row.caption));
        // Null marks a row whose screen is not built.
        return screen == RetailScreens().end() ? nullptr : &screen->second.action;
    });
}

TkvRetailController::TkvRetailController() : retail_(std::make_unique<TdmRetail>()), print_(std::make_unique<TdmRetailPrint>()) {}

TkvRetailController::~TkvRetailController() = default;

void TkvRetailController::RegisterModuleActions() {
    TkvClientModuleController::RegisterModuleActions();
    // the screens, then the queries: each group in its rows' order
    for (int group : {1, 2})
        for (const auto* row : LiveRetailRows()) {
            if (row->group != group) continue;
            // at() cannot throw here: LiveRetailRows kept only captions found in this same map.
            const auto& screen = RetailScreens().at(QString::fromUtf8(row->caption));
            auto& info = RegisterDeclaredAction(screen.action, screen.factory);
            const QString actionClass = QString::fromLatin1(screen.action.actionClass);
            if (actionClass == QLatin1String("TkvRetailAction")) {  // the till: a bill action with goods lines
                info.BillTypeCode = QStringLiteral("RETAIL");
                info.GoodsBill = true;
                // Read at each call, not at registration, so the answer follows BooksOpened when
                // it changes.
                info.Available = [] { return ClientConfig().BooksOpened; };
            }
            if (actionClass == QLatin1String("TkvRetailBatchAuditAction"))  // posts: once the books are open
                info.Available = [] { return ClientConfig().BooksOpened; };
        }
}

TkvRetailController* StartRetailModule() {
    if (g_controller) return g_controller;
    RegisterMemberScreens();
    RegisterRetailScreen();
    RegisterRetailQueries();
    g_controller = new TkvRetailController;
    return g_controller;
}

void StopRetailModule() {
    if (g_controller) UnregisterMemberEditors();
    delete g_controller;
    g_controller = nullptr;
}

TdmRetail& RetailData() {
    if (!g_controller) throw std::logic_error("kvRetail is not started");
    return g_controller->Retail();
}

TdmRetailPrint& RetailPrintData() {
    if (!g_controller) throw std::logic_error("kvRetail is not started");
    return g_controller->RetailPrint();
}

} // namespace kv::retail
