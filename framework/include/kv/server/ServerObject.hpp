#pragma once

#include "kv/server/ProfileList.hpp"
#include "kv/server/ProfileManager.hpp"
#include "kv/server/ServerConfig.hpp"
#include "kv/shared/PosList.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kv::server {

// Messages that server threads post to the main window (delivered on the window's thread).
enum TkvServerMessage : int {
    WM_SERVER_LOG = 1126,          // two log lines
    WM_SESSIONS_CHANGED = 1128,    // refresh the online users
    WM_PROFILES_CHANGED = 1129,    // refresh the account sets
    WM_SQL_MONITOR = 1134,         // time text and SQL text
    WM_DB_CONNECTIONS = 1139,      // database connection count (first text)
    WM_CHANNEL_CONNECTIONS = 1141, // channel connection count (first text)
};

// Where posted messages go: the main window's queue in windowed mode; nothing in service mode.
// Called from any thread; the texts are copies that the receiver owns.
using TkvMessageSink = std::function<void(int message, std::string first, std::string second)>;

// The server's settings, account sets, profile manager, per-account-set terminal lists and the
// main window's message sink.
class TkvServerObject {
public:
    // Loads the account-set list (creating it with the master account set when missing) and
    // applies the lock wait. Called once at start-up, before any service runs.
    void Initialize(const TkvServerConfig& config,
                    std::span<const zembra::db::Step> steps = zembra::db::builtInSteps());
    bool Initialized() const { return manager_ != nullptr; }

    const TkvServerConfig& Config() const { return config_; }
    int Port() const { return config_.Port; }
    TkvProfileList& GetProfileList();
    TkvProfileManager& GetProfileManager();

    // The online terminals of an account set (one list per name, without regard to case).
    TkvPosList& PosList(std::string_view accountSet);
    // A number that changes whenever an account set's database may have been replaced: at start-up
    // and when the set is made, attached, restored or upgraded. A cache of the set's rows keeps the
    // number it read them under and reads them again when it differs.
    std::uint64_t DatabaseEpoch(std::string_view accountSet) const;

    void SetMessageSink(TkvMessageSink sink);
    void PostMessage(int message, std::string first = {}, std::string second = {}) const;
    // A log line for the main window: the time "yyyy-mm-dd hh:mm:ss" and the text.
    void LogIt(const std::string& text) const;

private:
    TkvServerConfig config_;
    std::unique_ptr<TkvProfileList> list_;
    std::unique_ptr<TkvProfileManager> manager_;
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<TkvPosList>> posLists_;
    std::uint64_t epochs_ = 0;           // the last epoch handed out
    std::uint64_t startEpoch_ = 0;       // every set's since the start
    std::map<std::string, std::uint64_t> replacedEpochs_;  // a set's since its database was replaced
    TkvMessageSink sink_;
};

TkvServerObject& ServerObject();

} // namespace kv::server
