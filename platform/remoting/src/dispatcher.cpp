/*
 * Turns a request into an answer and settles which session the client holds afterwards. Runtime
 * requests are answered here with queued events; others go through serveRequest, whose callback
 * finds the service, checks the session and acquires an instance. The answer's session id is set
 * after the service has run, since the call may have opened or ended a session.
 */
#include "zembra/remoting/dispatcher.hpp"

#include "zembra/remoting/channel_protocol.hpp"
#include "zembra/remoting/runtime_errors.hpp"

#include <algorithm>

namespace zembra::remoting {

RemoteException sessionNotFoundError(const Guid& sessionId) {
  return RemoteException(error_class::kSessionNotFound,
                         sessionId.isNil() ? std::string("This call needs a session: please log in first.")
                                           : "Session " + sessionId.toString() +
                                                 " could not be found (it expired or was closed): please log in again.");
}

Dispatcher::Dispatcher(const LibraryInfo& library, ServiceRegistry& registry, SessionManager& sessions,
                       EventRepository& events, DispatcherSettings settings)
    : library_(library), registry_(registry), sessions_(sessions), events_(events), settings_(settings) {}

Message Dispatcher::dispatch(const Message& request, const ServerTransport& transport) const {
  try {
    if (request.interfaceName == channel_protocol::kRuntimeInterface) return serveRuntime(request);

    CallContext context(request, transport, sessions_);
    // Tells a request that never got as far as the session lookup from one that ran without a
    // session; the context's session is empty in both cases.
    bool sessionChecked = false;
    Message answer;
    {
      CallScope scope(context);
      answer = serveRequest(library_, request, [&](const ServiceInfo& service) -> std::shared_ptr<IService> {
        auto registration = registry_.find(service.name);
        if (!registration)
          throw RemoteException(error_class::kUnknownService, "the server does not serve " + std::string(service.name));
        sessionChecked = true;
        std::shared_ptr<Session> session = sessions_.find(request.sessionId);
        // An anonymous operation goes on with a null session and may create one through the
        // context.
        if (!session && !registration->isAnonymous(request.messageName)) throw sessionNotFoundError(request.sessionId);
        // Bound before acquire, so that a creator run by the factory already finds the session in
        // the current context.
        context.bindSession(std::move(session));
        return registration->factory->acquire();
      });
    }
    if (!sessionChecked) {
      answer.sessionId = request.sessionId;  // refused before the session was looked at: nothing changes
    } else if (context.session() && !context.sessionEnding()) {
      answer.sessionId = context.session()->id();
    } else {
      // Destroyed only now, so that the service could use the session until it returned.
      if (context.session()) sessions_.destroy(context.session()->id());
      answer.sessionId = Guid{};
    }
    return answer;
  } catch (const std::exception& e) {
    Message answer = exceptionMessage(request, error_class::kGeneric, e.what());
    answer.sessionId = request.sessionId;
    return answer;
  }
}

// Checks the session and the poll's admission before it reads the body, and reads the body before
// it takes events, so a malformed poll takes none.
Message Dispatcher::serveRuntime(const Message& request) const {
  if (request.kind != MessageKind::Request || request.messageName != channel_protocol::kPollEvents) {
    Message a = exceptionMessage(request, error_class::kUnknownOperation, "unknown runtime operation " + request.messageName);
    a.sessionId = request.sessionId;
    return a;
  }
  std::shared_ptr<Session> session = sessions_.find(request.sessionId);
  if (!session) {
    RemoteException e = sessionNotFoundError(request.sessionId);
    Message a = exceptionMessage(request, e.className(), e.what());
    a.sessionId = Guid{};
    return a;
  }
  // Optional hook that refuses a poll by throwing. A refusal costs the client its session, and the
  // nil id in the answer says so.
  if (settings_.admitPoll) {
    try {
      settings_.admitPoll(*session);
    } catch (const std::exception& e) {
      // A RemoteException keeps its class name for the client; other exceptions go out as generic.
      const auto* remote = dynamic_cast<const RemoteException*>(&e);
      Message a = exceptionMessage(request, remote ? remote->className() : std::string(error_class::kGeneric), e.what());
      sessions_.destroy(session->id());
      a.sessionId = Guid{};
      return a;
    }
  }
  std::int32_t wanted = 0;
  try {
    BodyReader r(request.body);
    r.get(wanted);
    r.expectEnd();
  } catch (const MessageFormatError& e) {
    Message a = exceptionMessage(request, error_class::kMessageFormat, e.what());
    a.sessionId = session->id();
    return a;
  }
  // A wanted count of 0 or -5 becomes 1, and 500 under a maximum of 100 becomes 100. The maximum
  // must be at least 1, as clamp needs its bounds in order.
  std::size_t most = std::clamp<std::size_t>(wanted > 0 ? static_cast<std::size_t>(wanted) : 1, 1, settings_.maxEventsPerPoll);
  // Engaged from the start, so a poll without events answers with an empty array and not with nil.
  std::optional<std::vector<Binary>> frames(std::in_place);
  MessageOptions plain;
  plain.compress = false;  // the answer as a whole is compressed by the channel
  for (const Message& event : events_.take(session->id(), most)) frames->push_back(encodeMessage(event, plain));
  Message answer = answerTo(request, MessageKind::Response);
  BodyWriter w;
  w.put(frames);
  answer.body = w.take();
  answer.sessionId = session->id();
  return answer;
}

}  // namespace zembra::remoting
