// The TCP server channel: accepts clients on an Asio listener and serves each connection on a thread
// of its own, which checks the greeting, reads request frames within the package limits, serves them
// and writes the answers. Different connections are served at the same time; one connection's
// requests are served one after the other, in the order they arrive (a client may send several
// without waiting: they queue in the socket). Every byte is described in docs/protocol.md, section
// "Channel".
#pragma once

#include "zembra/remoting/call_context.hpp"
#include "zembra/remoting/message.hpp"
#include "zembra/remoting/signal.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zembra::remoting {

struct ServerChannelSettings {
  std::string address = "0.0.0.0";
  std::uint16_t port = 0;  ///< 0: an ephemeral port (read it back with port())
  int listenBacklog = 500;
  /// Connections served at once (each has a thread); a connection beyond this is closed at once.
  std::size_t maxConnections = 1000;
  /// Connections from one peer address that have not shown a live session yet (greeted or not); one
  /// beyond is closed at once. Connections that have shown one count against maxConnections alone,
  /// so any number of logged-in clients may share an address (a terminal server, a NAT).
  std::size_t maxConnectionsPerPeer = 64;
  bool compress = true;  ///< answers larger than the codec's threshold are compressed
  /// A greeting, a started frame and an answer being written must each complete within this time;
  /// otherwise the connection is closed.
  std::chrono::milliseconds ackWait{50000};
  /// A connection with no call under way and no byte of a next frame for this long is closed (zero:
  /// never). A logged-in client polls its events, so it is never idle for long.
  std::chrono::milliseconds idleTimeout{std::chrono::minutes(5)};
  /// The same for a connection that has not shown a live session yet; it also bounds the wait for
  /// the greeting. A stranger holds a place of its address for this long at most without a login.
  std::chrono::milliseconds guestIdleTimeout{std::chrono::seconds(10)};
  std::uint32_t maxPackageSize = 1'048'576'000;            ///< largest frame, checked before it is read
  std::uint32_t maxBodySize = MessageLimits{}.maxBodySize;  ///< largest body after decompression
  /// Until a call of the connection has found a live session, its frames and their bodies after
  /// decompression are held to this size (a login is small); the limits above apply from then on.
  std::uint32_t maxGuestFrameSize = 64 * 1024;
  /// Whether a session id names a live session: a connection whose answer carries such an id has
  /// shown a session. Without it the guest limit holds for the connection's whole life.
  std::function<bool(const Guid&)> isLiveSession;
  /// Where refusals of the channel (connection caps, oversized or malformed frames) are logged, at
  /// most once a minute per peer address; nothing when empty.
  std::function<void(const std::string&)> log;
  /// Told of every request served, on the connection's thread once its answer is written: the
  /// request, its answer (an exception answer for a call that failed) and the server's own time for it, from its frame's first bytes read to the answer's
  /// last bytes handed to the socket (what the client waits beyond that is the network and the
  /// scheduling of the two ends). Must be quick and must not throw; nothing when empty.
  std::function<void(const Message& request, const Message& answer, std::chrono::nanoseconds serverTime)> served;
};

/// A client connection as the data module sees it.
struct ConnectionInfo {
  Guid clientId;        ///< issued by the server for this connection
  std::string address;  ///< the client's IP address
  Guid sessionId;       ///< the session the client holds on this connection now; nil before login
};

/// Serves one decoded request (the dispatcher). Called on the connection's thread; must not throw.
using RequestHandler = std::function<Message(const Message& request, const ServerTransport& transport)>;

class TcpServerChannel {
 public:
  explicit TcpServerChannel(RequestHandler handler, ServerChannelSettings settings = {});
  ~TcpServerChannel();
  TcpServerChannel(const TcpServerChannel&) = delete;
  TcpServerChannel& operator=(const TcpServerChannel&) = delete;

  /// Binds, listens and starts the threads. Throws std::system_error when the port cannot be bound.
  void start();
  /// Closes the listener and every connection, waits for the calls being served, joins the threads.
  /// Not to be called from a handler of this channel.
  void stop();
  bool active() const;

  /// The bound port while active (the configured one otherwise).
  std::uint16_t port() const;
  const ServerChannelSettings& settings() const;
  /// Clients connected (greeting accepted) now.
  std::size_t connectionCount() const;
  std::vector<ConnectionInfo> connections() const;

  /// Raised on an I/O thread when a client's greeting is accepted and when its connection closes.
  Signal<const ConnectionInfo&> clientConnected;
  Signal<const ConnectionInfo&> clientDisconnected;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zembra::remoting
