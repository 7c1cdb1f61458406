/*
 * Keeps one in-memory list of POS terminals per account set, so that sessions can share it instead
 * of reading the table again. ServerBaseInfoManager finds or makes the account set's manager and
 * first matches it to the current database epoch. Terminals then answers from the list, or fills
 * it through the caller's loader when nothing is loaded yet. The list, its loaded flag and the
 * counters are shared state under mutex_.
 */
#include "kv/baseinfo/BaseInfoCache.hpp"

#include "kv/server/ServerObject.hpp"
#include "zembra/fb/statement.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

namespace kv::baseinfo {

namespace {
std::string Upper(std::string_view s) {
    std::string u(s);
    std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return u;
}
} // namespace

std::vector<TkvCachedPos> ReadTerminals(zembra::fb::Attachment& att, zembra::fb::Transaction& tr) {
    std::vector<TkvCachedPos> rows;
    zembra::fb::Statement st(att, tr, "SELECT ID_, CODE_, NAME_, SHOP_ID FROM POS ORDER BY ID_");
    st.open(tr);
    while (st.fetch())
        rows.push_back({st.getInt64(0), st.isNull(1) ? "" : st.getString(1), st.isNull(2) ? "" : st.getString(2),
                        st.isNull(3) ? 0 : st.getInt64(3)});
    st.close();
    return rows;
}

void TkvSrvBaseInfoManager::RefreshBaseInfo(int baseInfoType, const PosLoader& loadPos) {
    if (baseInfoType != kBaseInfoPos) return;
    // The loader runs before the mutex is taken, so a slow query does not block readers of the
    // present list.
    auto rows = loadPos();
    std::lock_guard lock(mutex_);
    terminals_ = std::move(rows);
    posLoaded_ = true;
    ++posLoads_;
}

void TkvSrvBaseInfoManager::RefreshBaseInfoByLogicalName(std::string_view logicalName, const PosLoader& loadPos) {
    if (Upper(logicalName) == "POS") RefreshBaseInfo(kBaseInfoPos, loadPos);
}

std::vector<TkvCachedPos> TkvSrvBaseInfoManager::Terminals(const PosLoader& loadPos) {
    {
        std::lock_guard lock(mutex_);
        if (posLoaded_) return terminals_;
    }
    RefreshBaseInfo(kBaseInfoPos, loadPos);
    std::lock_guard lock(mutex_);
    return terminals_;
}

void TkvSrvBaseInfoManager::KeepToEpoch(std::uint64_t epoch) {
    std::lock_guard lock(mutex_);
    // A changed epoch drops the list, and the next Terminals call loads it anew.
    if (epoch == epoch_) return;
    epoch_ = epoch;
    posLoaded_ = false;
    terminals_.clear();
}

std::size_t TkvSrvBaseInfoManager::PosLoads() const {
    std::lock_guard lock(mutex_);
    return posLoads_;
}

TkvSrvBaseInfoManager& ServerBaseInfoManager(std::string_view accountSet) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<TkvSrvBaseInfoManager>> managers;
    std::lock_guard lock(mutex);
    // The upper-cased key lets "Main" and "MAIN" share one manager. Entries are not erased, so the
    // returned reference stays valid.
    auto& slot = managers[Upper(accountSet)];
    if (!slot) slot = std::make_unique<TkvSrvBaseInfoManager>();
    slot->KeepToEpoch(kv::server::ServerObject().DatabaseEpoch(accountSet));
    return *slot;
}

} // namespace kv::baseinfo
