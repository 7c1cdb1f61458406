// The web stock page's sessions: kept on the server, named to the browser only by an opaque random
// 128-bit id in one cookie. Each session carries a form token that every form posted in it must
// return, and ends after an idle time or at logout.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kv::web {

struct WebSession {
    std::string Id;         // 32 hex digits, the cookie's value
    std::string FormToken;  // 32 hex digits, a hidden field of every form
    std::string ProfileName;
    std::int64_t UserId = -1;
    std::int64_t ShopId = 2;  // the shop of the user's department, as a login of the client takes it
    std::string UserName;
    std::string LoginTime;  // "yyyy-mm-dd hh:mm:ss"
};

// 32 lower-case hex digits of 16 random bytes from the system's generator.
std::string RandomId128();

class TWebSessionList {
public:
    using Clock = std::chrono::steady_clock;
    explicit TWebSessionList(std::chrono::milliseconds idleTimeout) : idleTimeout_(idleTimeout) {}

    // A new session with fresh ids; sessions idle too long are swept first.
    WebSession Create(std::string profileName, std::int64_t userId, std::string userName, std::int64_t shopId);
    // The live session of that id, its idle time started again; none for an unknown or expired id.
    std::optional<WebSession> Find(const std::string& id);
    void Remove(const std::string& id);
    std::size_t Count();

private:
    struct Entry {
        WebSession session;
        Clock::time_point lastUse;
    };
    void SweepLocked(Clock::time_point now);

    std::chrono::milliseconds idleTimeout_;
    std::mutex mutex_;
    std::map<std::string, Entry> sessions_;
};

} // namespace kv::web
