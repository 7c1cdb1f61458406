// The server's event repository: events for chosen sessions wait here until each client fetches them
// with the runtime's poll operation. An event is an event message: the sink's name as interface name,
// the event's name as message name, its parameters written by the codec as the body.
#pragma once

#include "zembra/remoting/message.hpp"
#include "zembra/remoting/session.hpp"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::remoting {

struct EventRepositorySettings {
  /// Events kept per session; when a client stops fetching, the oldest are dropped beyond this.
  std::size_t maxQueuedPerSession = 10000;
};

class EventRepository {
 public:
  explicit EventRepository(SessionManager& sessions, EventRepositorySettings settings = {});
  ~EventRepository();
  EventRepository(const EventRepository&) = delete;
  EventRepository& operator=(const EventRepository&) = delete;

  /// An event message of `library`'s sink `sink`.
  static Message makeEvent(std::string_view library, std::string_view sink, std::string_view event,
                           std::uint32_t signature, Binary parameters);

  /// Queues the event for each of these sessions that is alive.
  void post(const Message& event, std::span<const Guid> sessions);
  /// The same for an event that only says that something changed (the client reads it again when it
  /// comes): a session that has an equal event of this kind waiting gets no second one, so that a
  /// client that fetches seldom or never does not collect one per change.
  void postOnce(const Message& event, std::span<const Guid> sessions);
  /// The same for a notice of a kind whose text differs from one to the next (a time, a sender): a
  /// session that has a notice of this `kind` waiting, whatever its text, gets no second one.
  void postOnce(const Message& event, std::span<const Guid> sessions, std::string_view kind);
  /// Queues the event for every live session except those listed (e.g. the sender's).
  void postToAll(const Message& event, std::span<const Guid> except = {});

  /// Takes at most `max` of the session's events, oldest first.
  std::vector<Message> take(const Guid& session, std::size_t max);
  std::size_t pending(const Guid& session) const;

 private:
  struct Queue {
    std::deque<std::shared_ptr<const Message>> events;
    // Those of `events` posted with postOnce, still waiting, with their kind (empty: told apart by
    // their text).
    struct Waiting {
      const Message* event;
      std::string kind;
    };
    std::vector<Waiting> once;
  };
  enum class Once { No, SameText, SameKind };
  void queue(const Guid& session, const std::shared_ptr<const Message>& event, Once once, std::string_view kind = {});
  static void forget(Queue& q, const Message* event);
  static std::shared_ptr<const Message> shared(const Message& event);

  SessionManager& sessions_;
  EventRepositorySettings settings_;
  std::size_t deletedHandler_;
  mutable std::mutex mutex_;
  // One copy of an event however many sessions wait for it: a queue holds a pointer per event, so
  // that an event for every session of a busy server costs its bytes once and a pointer each.
  std::map<Guid, Queue> queues_;
};

}  // namespace zembra::remoting
