// The client's TCP channel: connects to the server channel, greets it, and carries the proxies'
// requests with the session id the server issued. Calls block until their answer comes or the
// time-out passes; several threads may call at once (answers are matched by request id).
#pragma once

#include "zembra/remoting/channel.hpp"
#include "zembra/remoting/runtime_errors.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace zembra::remoting {

struct ClientChannelSettings {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  std::chrono::milliseconds connectTimeout{10000};  ///< connecting and the greeting
  std::chrono::milliseconds callTimeout{300000};    ///< a call's answer
  std::chrono::milliseconds ackWait{50000};         ///< a request being written
  bool compress = true;
  std::uint32_t maxPackageSize = 1'048'576'000;            ///< largest answer frame accepted
  std::uint32_t maxBodySize = MessageLimits{}.maxBodySize;  ///< largest answer body after decompression
};

class TcpClientChannel : public IClientChannel {
 public:
  explicit TcpClientChannel(ClientChannelSettings settings);
  ~TcpClientChannel() override;
  TcpClientChannel(const TcpClientChannel&) = delete;
  TcpClientChannel& operator=(const TcpClientChannel&) = delete;

  /// Connects (again) and greets the server. Throws ConnectionClosedError when the server cannot be
  /// reached or does not answer the greeting. The session id is kept across connections.
  void connect();
  /// Closes the connection; calls waiting for an answer fail with ConnectionClosedError.
  void disconnect();
  bool connected() const;

  /// Carries `request` with the channel's session id and a new request id. Throws ConnectionClosedError
  /// when there is no connection or it closes before the answer, ChannelTimeoutError when no answer
  /// comes in time, MessageFormatError for a request larger than the server accepts (nothing is sent)
  /// or a malformed answer, RemoteException when the server refuses the connection's traffic.
  Message dispatch(Message request) override;

  /// The session the server issued at login; nil before login and after logout or expiry.
  Guid sessionId() const;
  void forgetSession();
  /// The server's id of the current connection (nil when not connected).
  Guid clientId() const;
  const ClientChannelSettings& settings() const { return settings_; }

 private:
  class Connection;
  std::shared_ptr<Connection> current() const;

  ClientChannelSettings settings_;
  mutable std::mutex mutex_;
  std::shared_ptr<Connection> connection_;
  Guid sessionId_;
  std::uint64_t nextRequestId_ = 1;
};

}  // namespace zembra::remoting
