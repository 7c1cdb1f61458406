// The client's event receiver: polls the server for the session's events and hands each event to the
// handlers of its sink, on the thread each handler asked for.
#pragma once

#include "zembra/remoting/tcp_client.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zembra::remoting {

/// Runs a callback: a GUI program passes a function that posts it to its GUI thread; an empty
/// executor runs it at once on the poll thread.
using CallbackExecutor = std::function<void(std::function<void()>)>;

/// Handles one event message: interface name = the sink, message name = the event, body = its parameters.
using EventHandler = std::function<void(const Message& event)>;

struct EventReceiverSettings {
  std::chrono::milliseconds interval{1000};  ///< time between two polls
  std::int32_t maxEventsPerPoll = 1000;
};

class EventReceiver {
 public:
  EventReceiver(TcpClientChannel& channel, std::string library, EventReceiverSettings settings = {});
  ~EventReceiver();
  EventReceiver(const EventReceiver&) = delete;
  EventReceiver& operator=(const EventReceiver&) = delete;

  /// Registers a handler for the events of `sink`, run through `executor`.
  void addHandler(std::string sink, EventHandler handler, CallbackExecutor executor = {});
  /// Runs `handler` through `executor` after each poll that got an answer, once its events were handed
  /// out (through the same executor, so after theirs): where many events of a poll ask for the same
  /// work, the handlers note it and this does it once.
  void onPolled(std::function<void()> handler, CallbackExecutor executor = {});
  /// Called (on the polling thread) when a poll fails or a handler run at once throws; polling goes on.
  void onFailure(std::function<void(const std::exception&)> handler);

  void start();
  void stop();
  bool running() const;

  /// Polls once now, on the calling thread; returns the number of events handed out. Nothing is polled
  /// while the channel holds no session. Throws what the channel throws.
  std::size_t poll();

 private:
  struct Subscription {
    EventHandler handler;
    CallbackExecutor executor;
  };
  void handOut(const Subscription& s, const std::shared_ptr<const Message>& event) const;
  void loop();
  void report(const std::exception& e) const;

  TcpClientChannel& channel_;
  std::string library_;
  EventReceiverSettings settings_;
  mutable std::mutex mutex_;
  std::multimap<std::string, Subscription, std::less<>> handlers_;
  std::function<void(const std::exception&)> onFailure_;
  Subscription polled_;
  mutable std::mutex pollMutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zembra::remoting
