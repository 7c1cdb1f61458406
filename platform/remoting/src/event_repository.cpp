/*
 * Keeps a bounded queue of events for each session until they are taken. The posting functions
 * make one shared copy of an event and pass it to queue() for each target session; take() hands
 * events out from the front, oldest first. One mutex guards the queues. A handler on the session
 * manager's deletion signal drops the queue of a session that ended, so no queue is left behind.
 */
#include "zembra/remoting/event_repository.hpp"

#include <algorithm>
#include <stdexcept>

namespace zembra::remoting {

EventRepository::EventRepository(SessionManager& sessions, EventRepositorySettings settings)
    : sessions_(sessions), settings_(settings) {
  // With a limit of zero, queue() would drop each event right after adding it.
  if (settings_.maxQueuedPerSession == 0) throw std::invalid_argument("an event queue needs room for one event");
  deletedHandler_ = sessions_.sessionDeleted.connect([this](const Guid& id, SessionEnd) {
    std::lock_guard lock(mutex_);
    queues_.erase(id);
  });
}

// The handler captures this, so it is disconnected before the mutex and the queues go away.
EventRepository::~EventRepository() { sessions_.sessionDeleted.disconnect(deletedHandler_); }

Message EventRepository::makeEvent(std::string_view library, std::string_view sink, std::string_view event,
                                   std::uint32_t signature, Binary parameters) {
  Message m;
  m.kind = MessageKind::Event;
  m.library = library;
  m.interfaceName = sink;
  m.messageName = event;
  m.signature = signature;
  m.body = std::move(parameters);
  return m;
}

// Makes the one copy that all target queues point to, so posting to many sessions copies the body
// once.
std::shared_ptr<const Message> EventRepository::shared(const Message& event) {
  if (event.kind != MessageKind::Event) throw std::invalid_argument("only event messages go into the event repository");
  auto copy = std::make_shared<Message>(event);
  copy->sessionId = Guid{};  // the event goes to its session; it does not carry the id
  return copy;
}

namespace {

bool sameEvent(const Message& a, const Message& b) {
  return a.signature == b.signature && a.body == b.body && a.messageName == b.messageName &&
         a.interfaceName == b.interfaceName && a.library == b.library;
}

}  // namespace

// Ends the duplicate check for an event that leaves the queue, so that an equal one can be queued
// again. Events queued with Once::No have no entry, and nothing happens for them.
void EventRepository::forget(Queue& q, const Message* event) {
  auto it = std::find_if(q.once.begin(), q.once.end(), [&](const Queue::Waiting& w) { return w.event == event; });
  if (it != q.once.end()) q.once.erase(it);
}

void EventRepository::queue(const Guid& session, const std::shared_ptr<const Message>& event, Once once,
                            std::string_view kind) {
  std::lock_guard lock(mutex_);
  // Checked under the lock: a session deleted after this point has its queue removed by the handler.
  if (!sessions_.peek(session)) return;
  auto& q = queues_[session];
  if (once != Once::No) {
    // SameKind compares the kind alone: a new notice is dropped while an older one of its kind
    // waits, even if their contents differ. SameText looks only at entries without a kind.
    const auto waiting = [&](const Queue::Waiting& w) {
      return once == Once::SameKind ? w.kind == kind : w.kind.empty() && sameEvent(*w.event, *event);
    };
    if (std::any_of(q.once.begin(), q.once.end(), waiting)) return;
    q.once.push_back({event.get(), std::string(once == Once::SameKind ? kind : std::string_view{})});
  }
  q.events.push_back(event);
  while (q.events.size() > settings_.maxQueuedPerSession) {
    // Must come before the pop: the entry holds a raw pointer that the queued event keeps alive.
    // With a limit of 3, adding d to a, b, c drops a.
    forget(q, q.events.front().get());
    q.events.pop_front();
  }
}

void EventRepository::post(const Message& event, std::span<const Guid> sessions) {
  const auto one = shared(event);
  for (const Guid& id : sessions) queue(id, one, Once::No);
}

void EventRepository::postOnce(const Message& event, std::span<const Guid> sessions) {
  const auto one = shared(event);
  for (const Guid& id : sessions) queue(id, one, Once::SameText);
}

void EventRepository::postOnce(const Message& event, std::span<const Guid> sessions, std::string_view kind) {
  if (kind.empty()) throw std::invalid_argument("a notice told apart by its kind needs a kind");
  const auto one = shared(event);
  for (const Guid& id : sessions) queue(id, one, Once::SameKind, kind);
}

void EventRepository::postToAll(const Message& event, std::span<const Guid> except) {
  const auto one = shared(event);
  // Works on a snapshot of the ids; queue() skips a session that has ended since.
  for (const Guid& id : sessions_.sessionIds())
    if (std::find(except.begin(), except.end(), id) == except.end()) queue(id, one, Once::No);
}

// Removes what it returns, so an event is handed out once. An unknown session or an empty queue
// gives an empty vector.
std::vector<Message> EventRepository::take(const Guid& session, std::size_t max) {
  std::lock_guard lock(mutex_);
  std::vector<Message> out;
  auto it = queues_.find(session);
  if (it == queues_.end()) return out;
  auto& q = it->second;
  std::size_t n = std::min(max, q.events.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(*q.events.front());
    forget(q, q.events.front().get());
    q.events.pop_front();
  }
  if (q.events.empty()) queues_.erase(it);
  return out;
}

std::size_t EventRepository::pending(const Guid& session) const {
  std::lock_guard lock(mutex_);
  auto it = queues_.find(session);
  return it == queues_.end() ? 0 : it->second.events.size();
}

}  // namespace zembra::remoting
