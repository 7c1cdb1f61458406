// kvQueries' module controller: the captions of the module's report screens in their order of
// registration. Who each screen is, its declaration says (QueryScreen.hpp, or the account statements'
// TkvStatementDecl); a row goes live when its screen is declared.
#pragma once

#include "kv/client/ActionDecl.hpp"
#include "kv/client/ModuleManager.hpp"


namespace kv::queries {

// In registration order, group by group.
extern const kv::client::TkvActionRow kQueryActions[115];

class TkvQueriesController : public kv::client::TkvClientModuleController {
public:
    QString ModuleName() const override { return QStringLiteral("kvQueries"); }
    int GetModuleIndex() const override { return 3; }
    void RegisterModuleActions() override;
    std::vector<kv::client::TkvScreenListing> ListScreens() const override;
};

// The module's start-up: the screens declared, the controller made.
TkvQueriesController* StartQueriesModule();
void StopQueriesModule();

} // namespace kv::queries
