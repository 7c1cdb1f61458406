/*
 * Keeps the process-wide list of declared report screens and turns the caption table kQueryActions
 * into registered client actions. The caption is the only link between a table row and its
 * declaration, so the two must match exactly. StartQueriesModule fills the list before it makes
 * the controller, and RegisterModuleActions must run after that, since it skips a row whose
 * caption finds nothing.
 */
#include "hckvQueriesController.hpp"

#include "AccountStatements.hpp"
#include "QueryScreen.hpp"
#include "QuerySources.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/Framework.hpp"

#include <deque>
#include <optional>

namespace kv::queries {

using namespace kv::client;

namespace {

TkvQueriesController* g_controller = nullptr;

// A deque, because push_back leaves the addresses of earlier elements valid; with a vector, growth
// would break the pointers held by the action factories.
std::deque<TkvQueryScreen>& Screens() {
    static std::deque<TkvQueryScreen> screens;
    return screens;
}

} // namespace

void AddQueryScreen(TkvQueryScreen screen) { Screens().push_back(std::move(screen)); }
const std::deque<TkvQueryScreen>& QueryScreens() { return Screens(); }
// Leaves every pointer from FindQueryScreen dangling, including those inside factories already
// registered.
void ClearQueryScreens() { Screens().clear(); }

// Linear search in order of declaration: with two screens of one caption, the first is found. Null
// when there is none.
const TkvQueryScreen* FindQueryScreen(const QString& caption) {
    for (const auto& s : Screens())
        if (caption == QString::fromUtf8(s.caption)) return &s;
    return nullptr;
}

std::vector<TkvScreenListing> TkvQueriesController::ListScreens() const {
    // Same lookup order as RegisterModuleActions, query screen before statement, so the listing
    // describes the action that would be registered.
    return ListTable(kQueryActions, [](const TkvActionRow& row) -> std::optional<TkvActionDecl> {
        const QString caption = QString::fromUtf8(row.caption);
        if (const TkvQueryScreen* screen = FindQueryScreen(caption)) return screen->Action();
        if (const TkvStatementDecl* statement = FindStatement(caption)) return statement->Action();
        return std::nullopt;
    });
}

void TkvQueriesController::RegisterModuleActions() {
    for (const auto& row : kQueryActions) {
        const QString caption = QString::fromUtf8(row.caption);
        TkvActionDecl action;
        TkvActionFactory factory;
        bool standalone = true;
        if (const TkvQueryScreen* screen = FindQueryScreen(caption)) {
            RefuseUnknownSources(*screen);
            action = screen->Action();
            // Captures the pointer, not a copy: the screen is read each time the factory runs.
            factory = [screen] { return std::make_unique<TkvQueryAction>(*screen); };
            standalone = screen->standalone;
        } else if (const TkvStatementDecl* statement = FindStatement(caption)) {
            // the account statements have a form of their own
            action = statement->Action();
            factory = [statement] { return std::make_unique<TkvAccountDetailAction>(*statement); };
        } else {
            continue;  // its screen is not declared yet
        }
        // a second registration with the same caption and id changes nothing
        if (const auto* known = ActionRepository().FindAction(caption); known && known->Id == action.actionId) continue;
        RegisterDeclaredAction(action, std::move(factory)).Standalone = standalone;
    }
}

TkvQueriesController* StartQueriesModule() {
    if (g_controller) return g_controller;
    // declared once per process: the actions registered before keep pointing at them
    if (Screens().empty()) {
        DeclareTradeStatistics();
        DeclareTradeDetails();
        DeclareStockReport();
        DeclareStockDistribute();
        DeclareSaleByBill();
        DeclareStockBatchAndWarning();
        DeclareReceivables();
        DeclarePriceHistoryAndSaleRanks();
        DeclareBillDetailLists();
        DeclareStockBillReports();
        DeclareStockAnalysis();
        DeclareCashAndFees();
        DeclareBusinessAndProfit();
        DeclareBillSettlement();
        DeclareSaleGiveUp();
        DeclareBillSearch();
        // copies of the trade screens by goods, declared above
        DeclareDraftSaleReports();
        DeclareOrderReports();
        DeclareReconciliation();
    }
    g_controller = new TkvQueriesController;
    return g_controller;
}

// Harmless when not started, as deleting null does nothing; the reset lets the next start make a
// fresh controller.
void StopQueriesModule() {
    delete g_controller;
    g_controller = nullptr;
}

} // namespace kv::queries
