#include "zembra/remoting/event_repository.hpp"

#include <algorithm>
#include <stdexcept>

namespace zembra::remoting {

EventRepository::EventRepository(SessionManager& sessions, EventRepositorySettings settings)
    : sessions_(sessions), settings_(settings) {
  if (settings_.maxQueuedPerSession == 0) throw std::invalid_argument("an event queue needs room for one event");
  deletedHandler_ = sessions_.sessionDeleted.connect([this](const Guid& id, SessionEnd) {
    std::lock_guard lock(mutex_);
    queues_.erase(id);
  });
}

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

std::shared_ptr<const Message> EventRepository::shared(const Message& event) {
  if (event.kind != MessageKind::Event) throw std::invalid_argument("only event messages go into the event repository");
  auto copy = std::make_shared<Message>(event);
  copy->sessionId = Guid{};  // the event goes to its session; it does not carry the id
  return copy;
}

void EventRepository::queue(const Guid& session, const std::shared_ptr<const Message>& event) {
  std::lock_guard lock(mutex_);
  // Checked under the lock: a session deleted after this point has its queue removed by the handler.
  if (!sessions_.peek(session)) return;
  auto& q = queues_[session];
  q.push_back(event);
  while (q.size() > settings_.maxQueuedPerSession) q.pop_front();
}

void EventRepository::post(const Message& event, std::span<const Guid> sessions) {
  const auto one = shared(event);
  for (const Guid& id : sessions) queue(id, one);
}

void EventRepository::postToAll(const Message& event, std::span<const Guid> except) {
  const auto one = shared(event);
  for (const Guid& id : sessions_.sessionIds())
    if (std::find(except.begin(), except.end(), id) == except.end()) queue(id, one);
}

std::vector<Message> EventRepository::take(const Guid& session, std::size_t max) {
  std::lock_guard lock(mutex_);
  std::vector<Message> out;
  auto it = queues_.find(session);
  if (it == queues_.end()) return out;
  auto& q = it->second;
  std::size_t n = std::min(max, q.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(*q.front());
    q.pop_front();
  }
  if (q.empty()) queues_.erase(it);
  return out;
}

std::size_t EventRepository::pending(const Guid& session) const {
  std::lock_guard lock(mutex_);
  auto it = queues_.find(session);
  return it == queues_.end() ? 0 : it->second.size();
}

}  // namespace zembra::remoting
