/*
 * Makes the call being served reachable from its own thread and tracks the session it works with.
 * CallScope sets the thread's context and puts the previous one back, so scopes can nest.
 */
#include "zembra/remoting/call_context.hpp"

#include <stdexcept>

namespace zembra::remoting {

namespace {
thread_local CallContext* currentContext = nullptr;
}

CallContext::CallContext(const Message& request, const ServerTransport& transport, SessionManager& sessions)
    : request_(request), transport_(transport), sessions_(sessions) {}

CallContext* CallContext::current() { return currentContext; }

CallContext& CallContext::require() {
  if (!currentContext) throw std::logic_error("no remote call is being served on this thread");
  return *currentContext;
}

std::shared_ptr<Session> CallContext::createSession() {
  if (session_) sessions_.destroy(session_->id());
  session_ = sessions_.create();
  ending_ = false;
  return session_;
}

// Only marks the session: the dispatcher destroys it once the call has returned, and a later
// createSession or bindSession clears the mark.
void CallContext::endSession() { ending_ = true; }

void CallContext::bindSession(std::shared_ptr<Session> session) {
  session_ = std::move(session);
  ending_ = false;
}

CallScope::CallScope(CallContext& context) : previous_(currentContext) { currentContext = &context; }
CallScope::~CallScope() { currentContext = previous_; }

}  // namespace zembra::remoting
