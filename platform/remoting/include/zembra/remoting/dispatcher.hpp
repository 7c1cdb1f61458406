// The server's dispatcher: takes a decoded request, finds the service's class factory by interface
// name, checks the caller's session, borrows an instance, runs the invoker and returns the answer.
#pragma once

#include "zembra/remoting/call_context.hpp"
#include "zembra/remoting/class_factory.hpp"
#include "zembra/remoting/event_repository.hpp"
#include "zembra/remoting/library.hpp"
#include "zembra/remoting/session.hpp"

#include <functional>

namespace zembra::remoting {

struct DispatcherSettings {
  std::size_t maxEventsPerPoll = 1000;  ///< most events one poll answer carries
  /// Asked before a poll hands out the session's events: it throws to refuse them (a user barred since
  /// he logged in). The answer is then that error, and the session ends as a refused call's does.
  std::function<void(const Session&)> admitPoll;
};

class Dispatcher {
 public:
  Dispatcher(const LibraryInfo& library, ServiceRegistry& registry, SessionManager& sessions, EventRepository& events,
             DispatcherSettings settings = {});

  /// Serves one request; never throws: every failure is an exception answer. The answer's session id is
  /// the one the client is to use from now on: the caller's, the one a login made, or nil when the
  /// caller's session is unknown or has just ended.
  Message dispatch(const Message& request, const ServerTransport& transport) const;

  const LibraryInfo& library() const { return library_; }

 private:
  Message serveRuntime(const Message& request) const;

  const LibraryInfo& library_;
  ServiceRegistry& registry_;
  SessionManager& sessions_;
  EventRepository& events_;
  DispatcherSettings settings_;
};

}  // namespace zembra::remoting
