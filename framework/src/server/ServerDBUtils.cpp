/*
 * Tells callers which Firebird client library is present and whether the configured database
 * server answers. Each version query opens a connection to the service manager with the configured
 * server, user and password. FirebirdInstalled and FirebirdVersion turn exceptions into false or
 * nullopt, while FBClientVersion lets them through.
 */
#include "kv/server/ServerDBUtils.hpp"

#include "zembra/fb/services.hpp"

#include <chrono>
#include <thread>

namespace kv::server::TkvServerDBUtils {

namespace fb = zembra::fb;

bool FirebirdInstalled() {
    try {
        return !fb::clientVersion().empty();
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::string> FirebirdVersion(const TkvServerConfig& config) {
    try {
        return fb::Services({config.DatabaseServer, config.DatabaseUser, config.DatabasePassword}).serverVersion();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Polls FirebirdVersion and launches nothing itself. The first probe precedes the deadline check,
// so seconds = 0 still makes one attempt; the last sleep or a slow probe can overrun the deadline.
bool StartFBService(const TkvServerConfig& config, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (true) {
        if (FirebirdVersion(config)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

std::string FBClientVersion() { return fb::clientVersion(); }

} // namespace kv::server::TkvServerDBUtils
