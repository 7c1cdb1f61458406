/*
 * Polls the server for events on a thread of its own and hands each one to the handlers registered
 * for its interface. pollMutex_ guards the thread and its stop flag, mutex_ the handlers; neither
 * is held during a request or a handler call, so a handler may register others.
 */
#include "zembra/remoting/event_receiver.hpp"

#include "zembra/remoting/channel_protocol.hpp"

namespace zembra::remoting {

EventReceiver::EventReceiver(TcpClientChannel& channel, std::string library, EventReceiverSettings settings)
    : channel_(channel), library_(std::move(library)), settings_(settings) {}

EventReceiver::~EventReceiver() { stop(); }

void EventReceiver::addHandler(std::string sink, EventHandler handler, CallbackExecutor executor) {
  std::lock_guard lock(mutex_);
  handlers_.emplace(std::move(sink), Subscription{std::move(handler), std::move(executor)});
}

void EventReceiver::onFailure(std::function<void(const std::exception&)> handler) {
  std::lock_guard lock(mutex_);
  onFailure_ = std::move(handler);
}

void EventReceiver::onPolled(std::function<void()> handler, CallbackExecutor executor) {
  std::lock_guard lock(mutex_);
  polled_ = Subscription{[handler = std::move(handler)](const Message&) { handler(); }, std::move(executor)};
}

// Does nothing while the thread exists; after a stop it can start again.
void EventReceiver::start() {
  std::lock_guard lock(pollMutex_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { loop(); });
}

// Waits for a poll under way to finish. It must not be called from a handler that runs on the
// receiver's thread, because a thread cannot join itself.
void EventReceiver::stop() {
  {
    std::lock_guard lock(pollMutex_);
    if (!thread_.joinable()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined without the lock, which the loop needs to see the flag and leave.
  thread_.join();
}

bool EventReceiver::running() const {
  std::lock_guard lock(pollMutex_);
  return thread_.joinable();
}

void EventReceiver::report(const std::exception& e) const {
  std::function<void(const std::exception&)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = onFailure_;
  }
  if (handler) handler(e);
}

void EventReceiver::loop() {
  std::unique_lock lock(pollMutex_);
  // The first poll comes after one full interval. A stop during a poll is noticed here without
  // another wait, since the condition is tested first.
  while (!wake_.wait_for(lock, settings_.interval, [this] { return stopping_; })) {
    lock.unlock();
    try {
      poll();
    } catch (const std::exception& e) {
      report(e);
    }
    lock.lock();
  }
}

// Returns the number of deliveries, not of events: one event with three handlers counts 3, one
// without handlers 0. Without a session it sends nothing.
std::size_t EventReceiver::poll() {
  if (channel_.sessionId().isNil()) return 0;
  Message request;
  request.kind = MessageKind::Request;
  request.library = library_;
  request.interfaceName = channel_protocol::kRuntimeInterface;
  request.messageName = channel_protocol::kPollEvents;
  BodyWriter w;
  w.put(settings_.maxEventsPerPoll);
  request.body = w.take();
  Message answer = channel_.dispatch(std::move(request));
  if (answer.kind == MessageKind::Exception) {
    ExceptionBody e = readExceptionBody(answer);
    throw RemoteException(e.className, e.text);
  }
  BodyReader r(answer.body);
  std::optional<std::vector<Binary>> frames;
  r.get(frames);
  r.expectEnd();
  std::size_t handed = 0;
  for (const Binary& frame : frames.value_or(std::vector<Binary>{})) {
    // Shared, because an executor may run the handler after this poll has returned.
    auto event = std::make_shared<const Message>(decodeMessage(frame));
    if (event->kind != MessageKind::Event) throw MessageFormatError("a poll answer carries a message that is not an event");
    // Copied under the lock and called outside it; a handler that calls addHandler would otherwise
    // block on mutex_.
    std::vector<Subscription> subscribers;
    {
      std::lock_guard lock(mutex_);
      auto [from, to] = handlers_.equal_range(event->interfaceName);
      for (auto it = from; it != to; ++it) subscribers.push_back(it->second);
    }
    for (auto& s : subscribers) {
      handOut(s, event);
      ++handed;
    }
  }
  Subscription polled;
  {
    std::lock_guard lock(mutex_);
    polled = polled_;
  }
  // Runs after the events of the poll, even when there were none; the empty message only fits the
  // handler's signature.
  if (polled.handler) handOut(polled, std::make_shared<const Message>());
  return handed;
}

void EventReceiver::handOut(const Subscription& s, const std::shared_ptr<const Message>& event) const {
  if (s.executor) {
    // The task owns copies of handler and event, so it may still run after stop. Its exceptions
    // reach the executor, not report.
    s.executor([handler = s.handler, event] { handler(*event); });
    return;
  }
  try {  // a failing handler does not cost the other handlers their events
    s.handler(*event);
  } catch (const std::exception& e) {
    report(e);
  }
}

}  // namespace zembra::remoting
