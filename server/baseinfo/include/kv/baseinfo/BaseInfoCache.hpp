// TkvSrvBaseInfoManager: the master data that the server keeps at hand per account set. It holds
// the point-of-sale terminals (base-info kind 17); the master-data service refreshes them when a
// client saves or announces a change of "Pos", and they are read again once the set's database may
// have been replaced (the server started, the set restored, made anew or upgraded).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/transaction.hpp"

namespace kv::baseinfo {

inline constexpr int kBaseInfoPos = 17;

struct TkvCachedPos {
    std::int64_t Id = 0;
    std::string Code;
    std::string Name;
    std::int64_t ShopId = 0;
    friend bool operator==(const TkvCachedPos&, const TkvCachedPos&) = default;
};

class TkvSrvBaseInfoManager {
public:
    using PosLoader = std::function<std::vector<TkvCachedPos>()>;

    // Reloads the cached data of a base-info kind; kinds the cache does not hold are ignored.
    void RefreshBaseInfo(int baseInfoType, const PosLoader& loadPos);
    // Reloads what a logical name (a dataset or table name, any case) stands for: "Pos" the terminals.
    void RefreshBaseInfoByLogicalName(std::string_view logicalName, const PosLoader& loadPos);

    // The terminals as last loaded; loaded with `loadPos` on first use.
    std::vector<TkvCachedPos> Terminals(const PosLoader& loadPos);
    // How many times the terminals were loaded (for the tests of the refresh rules).
    std::size_t PosLoads() const;
    // Forgets what was read before the database epoch `epoch` (the server object's, per set).
    void KeepToEpoch(std::uint64_t epoch);

private:
    mutable std::mutex mutex_;
    std::uint64_t epoch_ = 0;
    bool posLoaded_ = false;
    std::size_t posLoads_ = 0;
    std::vector<TkvCachedPos> terminals_;
};

// The terminals as the account set stores them (POS), read in the caller's transaction.
std::vector<TkvCachedPos> ReadTerminals(zembra::fb::Attachment& att, zembra::fb::Transaction& tr);

// The cache of one account set (names compared without regard to case).
TkvSrvBaseInfoManager& ServerBaseInfoManager(std::string_view accountSet);

} // namespace kv::baseinfo
