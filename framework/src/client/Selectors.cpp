/*
 * Keeps a list of selector setups, each pairing a table name with a refresh callback. Setups are
 * added and removed by their owner and looked up by table name.
 */
#include "kv/client/Selectors.hpp"

#include <algorithm>

namespace kv::client {

TkvSelectorSetup& TkvBaseInfoSelectController::Register(const QString& tableName, std::function<void(bool)> refresh) {
    setups_.push_back(std::make_unique<TkvSelectorSetup>(TkvSelectorSetup{tableName, std::move(refresh)}));
    return *setups_.back();
}

// Matches by address, so another setup with the same table name stays; the reference from Register
// is dead afterwards.
void TkvBaseInfoSelectController::Unregister(const TkvSelectorSetup& setup) {
    std::erase_if(setups_, [&](const auto& s) { return s.get() == &setup; });
}

TkvSelectorSetup* TkvBaseInfoSelectController::FindSelectorSetupByTableName(const QString& tableName) {
    for (auto& s : setups_)
        if (s->TableName.compare(tableName, Qt::CaseInsensitive) == 0) return s.get();
    return nullptr;
}

} // namespace kv::client
