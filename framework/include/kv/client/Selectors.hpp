// The cached pick lists (selectors) of master data: each screen's selector registers under the table
// it lists, and a change event of that table tells it to load anew before its next pick.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kv::client {

struct TkvSelectorSetup {
    QString TableName;
    // Called with true when the selector's rows are stale.
    std::function<void(bool refresh)> Refresh;
};

class TkvBaseInfoSelectController {
public:
    // The returned set-up stays registered until Unregister.
    TkvSelectorSetup& Register(const QString& tableName, std::function<void(bool)> refresh);
    void Unregister(const TkvSelectorSetup& setup);
    // The set-up of that table name (any case), or nullptr.
    TkvSelectorSetup* FindSelectorSetupByTableName(const QString& tableName);

private:
    std::vector<std::unique_ptr<TkvSelectorSetup>> setups_;
};

} // namespace kv::client
