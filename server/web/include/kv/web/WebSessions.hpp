// The web stock page's sessions: kept on the server, named to the browser only by an opaque random
// 128-bit id in one cookie. Each session carries a form token that every form posted in it must
// return, and ends after an idle time, at the end of its lifetime counted from the login, at logout,
// or when its user is barred from logging in (WebServer.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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
    // `now` tells the time (the steady clock when empty; a test's own clock otherwise).
    TWebSessionList(std::chrono::milliseconds idleTimeout, std::chrono::milliseconds lifetime, std::function<Clock::time_point()> now = {})
        : idleTimeout_(idleTimeout), lifetime_(lifetime), now_(now ? std::move(now) : [] { return Clock::now(); }) {}

    // A new session with fresh ids; sessions idle or alive too long are swept first.
    WebSession Create(std::string profileName, std::int64_t userId, std::string userName, std::int64_t shopId);
    // The live session of that id, its idle time started again; none for an unknown or ended id.
    std::optional<WebSession> Find(const std::string& id);
    void Remove(const std::string& id);
    std::size_t Count();

private:
    struct Entry {
        WebSession session;
        Clock::time_point lastUse;
        Clock::time_point created;
        bool Ended(Clock::time_point now, const TWebSessionList& list) const {
            return now - lastUse > list.idleTimeout_ || now - created > list.lifetime_;
        }
    };
    void SweepLocked(Clock::time_point now);

    std::chrono::milliseconds idleTimeout_;
    std::chrono::milliseconds lifetime_;
    std::function<Clock::time_point()> now_;
    std::mutex mutex_;
    std::map<std::string, Entry> sessions_;
};

} // namespace kv::web
