// Errors of the remoting runtime: the remote exception classes the server's runtime answers with,
// and the transport errors a client channel raises.
#pragma once

#include "zembra/remoting/channel.hpp"
#include "zembra/remoting/errors.hpp"
#include "zembra/remoting/values.hpp"

#include <string>

namespace zembra::remoting {

namespace error_class {
/// The call names no live session (never logged in, expired, logged out) and its operation needs one.
inline constexpr const char* kSessionNotFound = "ESessionNotFound";
/// Every instance of a pooled service is serving another call.
inline constexpr const char* kPoolExhausted = "EPoolExhausted";
}  // namespace error_class

/// The remote exception answering a call whose session id names no live session.
RemoteException sessionNotFoundError(const Guid& sessionId);

/// The connection to the server is closed: the server went away, the network broke, or the channel was
/// never connected or was disconnected. Calls fail at once until the caller connects again.
class ConnectionClosedError : public ChannelError {
 public:
  using ChannelError::ChannelError;
};

/// No answer came within the channel's time-out. The connection stays usable; a late answer is dropped.
class ChannelTimeoutError : public ChannelError {
 public:
  using ChannelError::ChannelError;
};

}  // namespace zembra::remoting
