// The client's side of the wire: the channel that carries a request to the server and brings back
// its answer, and an in-memory channel that serves requests in the same process.
#pragma once

#include "zembra/remoting/library.hpp"
#include "zembra/remoting/message.hpp"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace zembra::remoting {

/// The transport failed: no connection, the connection closed, no answer in time.
class ChannelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Contract of a client channel.
/// - dispatch() takes a request whose kind, library, interface and message names, signature and body
///   the proxy filled; the channel fills the session id and the request id, carries the request to the
///   server and returns the answer to exactly this request: a Response (possibly empty and flagged
///   no-result) or an Exception message. It does not raise the exception an answer carries; the proxy does.
/// - It throws ChannelError when the request cannot be delivered or no answer comes, and
///   MessageFormatError when the answer is malformed. After either the channel may be used again.
/// - It may be called from several threads at once; the channel serialises or multiplexes.
class IClientChannel {
 public:
  virtual ~IClientChannel() = default;
  virtual Message dispatch(Message request) = 0;
};

/// A channel that serves every request in the calling thread through serveRequest(), passing both
/// directions through the real encoder and decoder (compression and limits included).
class InMemoryChannel : public IClientChannel {
 public:
  InMemoryChannel(const LibraryInfo& library, ServiceSource source, MessageOptions options = {},
                  MessageLimits limits = {});
  Message dispatch(Message request) override;

  const Guid& sessionId() const { return sessionId_; }
  /// The encoded frames of the last exchange, for inspection.
  Binary lastRequestFrame() const;
  Binary lastAnswerFrame() const;

 private:
  const LibraryInfo& library_;
  ServiceSource source_;
  MessageOptions options_;
  MessageLimits limits_;
  Guid sessionId_ = Guid::random();
  std::atomic<std::uint64_t> nextRequestId_{1};
  mutable std::mutex lastMutex_;
  Binary lastRequest_, lastAnswer_;
};

}  // namespace zembra::remoting
