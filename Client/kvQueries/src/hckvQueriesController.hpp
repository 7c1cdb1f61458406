// kvQueries' module controller: every report screen of the module in its order of registration,
// as data. A row goes live when its screen is declared (QueryScreen.hpp).
#pragma once

#include "kv/client/ModuleManager.hpp"

#include <cstdint>

namespace kv::queries {

struct TkvQueryActionRow {
    const char* caption;
    const char* actionClass;
    const char* formClass;
    int actionType;
    std::int64_t id;
};

// In registration order, group by group; "其他出库明细查询" registers twice, as its class does.
extern const TkvQueryActionRow kQueryActions[116];

class TkvQueriesController : public kv::client::TkvClientModuleController {
public:
    QString ModuleName() const override { return QStringLiteral("kvQueries"); }
    int GetModuleIndex() const override { return 3; }
    void RegisterModuleActions() override;
};

// The module's start-up: the screens declared, the controller made.
TkvQueriesController* StartQueriesModule();
void StopQueriesModule();

} // namespace kv::queries
