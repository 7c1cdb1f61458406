/*
 * Keeps the web logins in memory, keyed by a random id and guarded by one mutex. Create adds an
 * entry, Find returns a copy and renews its last use, and ended entries are erased when they are
 * looked up or swept.
 */
#include "kv/web/WebSessions.hpp"

#include <openssl/rand.h>

#include <array>
#include <ctime>
#include <iterator>
#include <stdexcept>

namespace kv::web {

std::string RandomId128() {
    std::array<unsigned char, 16> bytes{};
    // Fails outright rather than hand out an id that could be guessed.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) throw std::runtime_error("no random bytes for a session id");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char b : bytes) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

namespace {
std::string NowText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}
} // namespace

WebSession TWebSessionList::Create(std::string profileName, std::int64_t userId, std::string userName, std::int64_t shopId) {
    WebSession s;
    s.Id = RandomId128();
    s.FormToken = RandomId128();
    s.ProfileName = std::move(profileName);
    s.UserId = userId;
    // A shop id of 0 or below becomes 2; 5 stays 5.
    s.ShopId = shopId > 0 ? shopId : 2;
    s.UserName = std::move(userName);
    s.LoginTime = NowText();
    const auto now = now_();
    std::lock_guard lock(mutex_);
    // Find erases only the entry it is asked for, so abandoned sessions are cleared at each new
    // login.
    SweepLocked(now);
    sessions_[s.Id] = Entry{s, now, now};
    return s;
}

std::optional<WebSession> TWebSessionList::Find(const std::string& id) {
    const auto now = now_();
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    if (it == sessions_.end()) return std::nullopt;
    if (it->second.Ended(now, *this)) {
        sessions_.erase(it);
        return std::nullopt;
    }
    // Renewing here makes the idle limit count from the latest request.
    it->second.lastUse = now;
    return it->second.session;
}

void TWebSessionList::Remove(const std::string& id) {
    std::lock_guard lock(mutex_);
    sessions_.erase(id);
}

std::size_t TWebSessionList::Count() {
    std::lock_guard lock(mutex_);
    SweepLocked(now_());
    return sessions_.size();
}

// The caller must already hold mutex_.
void TWebSessionList::SweepLocked(Clock::time_point now) {
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = it->second.Ended(now, *this) ? sessions_.erase(it) : std::next(it);
}

} // namespace kv::web
