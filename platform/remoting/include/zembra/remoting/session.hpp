// Server-side sessions: made at login with an id that the server issues, kept in memory, dropped
// after an idle time or at logout. A client only ever names a session; it never chooses one.
#pragma once

#include "zembra/remoting/signal.hpp"
#include "zembra/remoting/values.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zembra::remoting {

/// The values of one logged-in client ("UserID", "ConnectionName", ...), readable and writable from
/// any thread.
class Session {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Session(const Guid& id);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Guid& id() const { return id_; }

  std::optional<Variant> value(std::string_view name) const;
  /// The value as text: a string value as it is, other kinds as their text; empty when absent.
  std::string text(std::string_view name) const;
  void setValue(std::string_view name, Variant value);
  void removeValue(std::string_view name);
  std::vector<std::string> valueNames() const;

  Clock::time_point lastAccess() const;
  void touch();
  /// Lets the session count as idle since `t` (logout ages a session so that the next sweep takes it).
  void setLastAccess(Clock::time_point t);

 private:
  const Guid id_;
  mutable std::mutex mutex_;
  std::map<std::string, Variant, std::less<>> values_;
  Clock::time_point lastAccess_;
};

struct SessionSettings {
  std::chrono::milliseconds idleTimeout = std::chrono::minutes(10);    ///< a session unused this long expires
  std::chrono::milliseconds checkInterval = std::chrono::minutes(10);  ///< how often the expiry sweep runs
};

/// Why a session ended.
enum class SessionEnd { Expired, Destroyed };

/// The in-memory session manager. Sessions are made only by create(); their ids are 128 random bits
/// from the system's secure generator. A background sweep deletes idle sessions every checkInterval;
/// find() also refuses (and deletes) a session that has outlived its idle time between two sweeps.
class SessionManager {
 public:
  explicit SessionManager(SessionSettings settings = {});
  ~SessionManager();
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  const SessionSettings& settings() const { return settings_; }

  std::shared_ptr<Session> create();
  /// The live session with that id, its last access refreshed; null when there is none (or it expired).
  std::shared_ptr<Session> find(const Guid& id);
  /// The same without refreshing it and without expiring it.
  std::shared_ptr<Session> peek(const Guid& id) const;
  /// Deletes the session; false when there was none.
  bool destroy(const Guid& id, SessionEnd reason = SessionEnd::Destroyed);
  /// Deletes every session idle for longer than the idle timeout; returns how many.
  std::size_t clearExpired();

  std::size_t count() const;
  std::vector<Guid> sessionIds() const;

  /// Raised on the thread that made, deletes or sweeps the session, outside the manager's lock.
  Signal<const std::shared_ptr<Session>&> sessionCreated;
  Signal<const std::shared_ptr<Session>&, SessionEnd> beforeDeleteSession;
  Signal<const Guid&, SessionEnd> sessionDeleted;

 private:
  bool isExpired(const Session& s, Session::Clock::time_point now) const;
  void remove(const std::shared_ptr<Session>& session, SessionEnd reason);
  void sweepLoop();

  SessionSettings settings_;
  mutable std::mutex mutex_;
  std::map<Guid, std::shared_ptr<Session>> sessions_;
  std::set<Guid> ending_;  ///< sessions whose deletion is under way
  std::mutex sweepMutex_;
  std::condition_variable sweepWake_;
  bool stopping_ = false;
  std::thread sweeper_;
};

/// 128 random bits from the system's secure generator, as a GUID.
Guid randomSessionId();

}  // namespace zembra::remoting
