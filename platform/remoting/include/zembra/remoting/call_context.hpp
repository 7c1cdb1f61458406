// What a service learns about the call it serves: the caller's session, its address and the transport.
// The dispatcher installs a context on the serving thread for the length of one call.
#pragma once

#include "zembra/remoting/message.hpp"
#include "zembra/remoting/session.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace zembra::remoting {

/// The connection a call came through.
class ServerTransport {
 public:
  virtual ~ServerTransport() = default;
  virtual std::string clientAddress() const = 0;  ///< the peer's IP address as text, e.g. "127.0.0.1"
  virtual Guid clientId() const = 0;              ///< the connection's id, issued by the server
  virtual std::string_view kind() const = 0;      ///< "tcp"
  /// Whether the peer has closed the connection or it broke; asked from another thread while a call
  /// of the connection is being served.
  virtual bool peerClosed() const { return false; }
};

class CallContext {
 public:
  CallContext(const Message& request, const ServerTransport& transport, SessionManager& sessions);
  CallContext(const CallContext&) = delete;
  CallContext& operator=(const CallContext&) = delete;

  /// The context of the call the current thread serves; null outside a call.
  static CallContext* current();
  /// The same, or std::logic_error outside a call.
  static CallContext& require();

  const Message& request() const { return request_; }
  const ServerTransport& transport() const { return transport_; }
  std::string clientAddress() const { return transport_.clientAddress(); }
  SessionManager& sessions() const { return sessions_; }

  /// The caller's session; null for an operation served before login.
  const std::shared_ptr<Session>& session() const { return session_; }

  /// Login: makes a new session for this caller (deleting the one the call came with, if any). The
  /// answer's header carries the new id, which the client channel adopts for its next calls.
  std::shared_ptr<Session> createSession();
  /// Refused login or logout: the call's session is deleted when the call ends and the answer tells
  /// the client to forget its id.
  void endSession();

  /// The dispatcher's side.
  void bindSession(std::shared_ptr<Session> session);
  bool sessionEnding() const { return ending_; }

 private:
  friend class CallScope;
  const Message& request_;
  const ServerTransport& transport_;
  SessionManager& sessions_;
  std::shared_ptr<Session> session_;
  bool ending_ = false;
};

/// Installs a context as the current one for its lifetime.
class CallScope {
 public:
  explicit CallScope(CallContext& context);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  CallContext* previous_;
};

}  // namespace zembra::remoting
