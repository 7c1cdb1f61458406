/*
 * Keeps sessions with their named values and ends them on demand or when idle too long. find()
 * renews a session's access time and peek() does not; both hide a session whose end has begun.
 * Every end goes through remove(), which notifies once before and once after the session leaves
 * the map. A background thread calls clearExpired() at each check interval until the destructor
 * stops it. The signals are raised without the manager's mutex held, so handlers can call back
 * into it.
 */
#include "zembra/remoting/session.hpp"

#include <openssl/rand.h>

#include <stdexcept>

namespace zembra::remoting {

Guid randomSessionId() {
  Guid::Bytes b{};
  // RAND_bytes returns 1 only on success; failing here is better than handing out a predictable
  // id.
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) throw std::runtime_error("no random bytes for a session id");
  return Guid(b);
}

Session::Session(const Guid& id) : id_(id), lastAccess_(Clock::now()) {}

// Returns a copy, which stays valid when another thread changes or removes the value.
std::optional<Variant> Session::value(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

// A missing value gives an empty string, as does a type without a branch below. A double gets six
// decimals: 1.5 becomes "1.500000".
std::string Session::text(std::string_view name) const {
  auto v = value(name);
  if (!v) return {};
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) return x;
        else if constexpr (std::is_same_v<T, bool>) return x ? "True" : "False";
        else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) return std::to_string(x);
        else if constexpr (std::is_same_v<T, Guid> || std::is_same_v<T, Currency> || std::is_same_v<T, Decimal> ||
                           std::is_same_v<T, DateTime>)
          return x.toString();
        else if constexpr (std::is_same_v<T, double>) return std::to_string(x);
        else return std::string();
      },
      v->value());
}

void Session::setValue(std::string_view name, Variant value) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(name);
  // The key string is built only for a new name.
  if (it == values_.end()) values_.emplace(std::string(name), std::move(value));
  else it->second = std::move(value);
}

void Session::removeValue(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(name);
  if (it != values_.end()) values_.erase(it);
}

std::vector<std::string> Session::valueNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, v] : values_) names.push_back(name);
  return names;
}

Session::Clock::time_point Session::lastAccess() const {
  std::lock_guard lock(mutex_);
  return lastAccess_;
}

void Session::touch() { setLastAccess(Clock::now()); }

void Session::setLastAccess(Clock::time_point t) {
  std::lock_guard lock(mutex_);
  lastAccess_ = t;
}

SessionManager::SessionManager(SessionSettings settings) : settings_(settings) {
  if (settings_.idleTimeout <= std::chrono::milliseconds::zero() || settings_.checkInterval <= std::chrono::milliseconds::zero())
    throw std::invalid_argument("session idle timeout and check interval must be positive");
  // Started after the check, because destroying a thread that is still running when the
  // constructor throws would terminate the program.
  sweeper_ = std::thread([this] { sweepLoop(); });
}

SessionManager::~SessionManager() {
  {
    // The flag is set under the mutex the sweeper waits with, so the wake-up cannot fall between
    // its test and its wait. The join then waits for a sweep in progress.
    std::lock_guard lock(sweepMutex_);
    stopping_ = true;
  }
  sweepWake_.notify_all();
  sweeper_.join();
}

std::shared_ptr<Session> SessionManager::create() {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    Guid id;
    // Drawn under the lock, so no other thread can take the same id before it is stored.
    do id = randomSessionId();
    while (id.isNil() || sessions_.contains(id));
    session = std::make_shared<Session>(id);
    sessions_.emplace(id, session);
  }
  sessionCreated.notify(session);
  return session;
}

bool SessionManager::isExpired(const Session& s, Session::Clock::time_point now) const {
  // A session idle for exactly the timeout is still alive.
  return now - s.lastAccess() > settings_.idleTimeout;
}

std::shared_ptr<Session> SessionManager::find(const Guid& id) {
  if (id.isNil()) return nullptr;
  std::shared_ptr<Session> session = peek(id);
  if (!session) return nullptr;
  // Tested before touch(), which would otherwise revive an overdue session that the sweeper has
  // not reached yet.
  if (isExpired(*session, Session::Clock::now())) {
    remove(session, SessionEnd::Expired);
    return nullptr;
  }
  session->touch();
  return session;
}

std::shared_ptr<Session> SessionManager::peek(const Guid& id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  // An ending session stays in the map until its first notification is over, and count() and
  // sessionIds() still include it.
  if (it == sessions_.end() || ending_.contains(id)) return nullptr;
  return it->second;
}

// True means the session was there when asked; another thread may still be the one that ends it.
bool SessionManager::destroy(const Guid& id, SessionEnd reason) {
  std::shared_ptr<Session> session = peek(id);
  if (!session) return false;
  remove(session, reason);
  return true;
}

void SessionManager::remove(const std::shared_ptr<Session>& session, SessionEnd reason) {
  // Only the caller that claims the session announces its end, so that two threads expiring or
  // destroying the same session raise the events once.
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(session->id());
    // The insertion is the claim: it fails for the second thread, which leaves without notifying.
    if (it == sessions_.end() || it->second != session || !ending_.insert(session->id()).second) return;
  }
  beforeDeleteSession.notify(session, reason);
  {
    std::lock_guard lock(mutex_);
    sessions_.erase(session->id());
    ending_.erase(session->id());
  }
  sessionDeleted.notify(session->id(), reason);
}

std::size_t SessionManager::clearExpired() {
  auto now = Session::Clock::now();
  // Collected first and removed after the lock is released, since remove() takes the same mutex.
  std::vector<std::shared_ptr<Session>> expired;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, s] : sessions_)
      if (isExpired(*s, now)) expired.push_back(s);
  }
  for (const auto& s : expired) remove(s, SessionEnd::Expired);
  return expired.size();
}

std::size_t SessionManager::count() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

std::vector<Guid> SessionManager::sessionIds() const {
  std::lock_guard lock(mutex_);
  std::vector<Guid> ids;
  ids.reserve(sessions_.size());
  for (const auto& [id, s] : sessions_) ids.push_back(id);
  return ids;
}

void SessionManager::sweepLoop() {
  std::unique_lock lock(sweepMutex_);
  while (!stopping_) {
    if (sweepWake_.wait_for(lock, settings_.checkInterval, [this] { return stopping_; })) break;
    // Released during the sweep, so the destructor can set the stop flag meanwhile; the loop sees
    // it before waiting again.
    lock.unlock();
    clearExpired();
    lock.lock();
  }
}

}  // namespace zembra::remoting
