#include "zembra/remoting/tcp_server.hpp"

#include "zembra/remoting/memory.hpp"

#include "channel_wire.hpp"
#include "socket_io.hpp"

#include <asio.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace zembra::remoting {

using asio::ip::tcp;
using socket_io::Clock;
using socket_io::Outcome;

class ServerConnection;

struct TcpServerChannel::Impl {
  TcpServerChannel& owner;
  RequestHandler handler;
  ServerChannelSettings settings;
  MessageLimits limits;       // once the connection has shown a live session
  MessageLimits guestLimits;  // before that
  MessageOptions options;

  std::unique_ptr<asio::io_context> io;  // the listener's
  std::thread listenerThread;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::atomic<bool> running{false};
  std::atomic<std::uint16_t> boundPort{0};

  struct Served {
    std::shared_ptr<ServerConnection> connection;
    std::thread thread;
  };
  mutable std::mutex mutex;
  std::map<Guid, Served> connections;  // accepted and not yet closed
  std::map<std::string, std::size_t> perPeer;  // connections per peer address that have not shown a session
  std::vector<std::thread> finished;    // threads of closed connections, joined later

  std::mutex logMutex;
  std::map<std::string, Clock::time_point> lastLogged;  // per peer address

  Impl(TcpServerChannel& o, RequestHandler h, ServerChannelSettings s) : owner(o), handler(std::move(h)), settings(std::move(s)) {
    limits.maxFrameSize = settings.maxPackageSize;
    limits.maxBodySize = settings.maxBodySize;
    guestLimits.maxFrameSize = std::min(settings.maxGuestFrameSize, settings.maxPackageSize);
    guestLimits.maxBodySize = std::min(settings.maxGuestFrameSize, settings.maxBodySize);
    options.compress = settings.compress;
  }

  void accept();
  /// Logs a refusal, at most once a minute per peer, so that a flood does not flood the log.
  void logRefusal(const std::string& peer, const std::string& what);
  void joinFinished();
  void connected(ServerConnection& c);
  /// The connection has shown a live session: it no longer counts against its address's cap.
  void admitted(ServerConnection& c);
  void closed(ServerConnection& c, bool wasConnected, bool wasAdmitted);
  void releasePeer(const std::string& peer);  // under the mutex
};

/// One client connection, served on a thread of its own: it reads a request, serves it and writes the
/// answer, then reads the next. Waiting on the socket is done with poll(), so the thread wakes as soon
/// as the bytes are there and answers from where it stands.
class ServerConnection final : public ServerTransport {
 public:
  ServerConnection(TcpServerChannel::Impl& server, tcp::socket socket)
      : server_(server), socket_(std::move(socket)), clientId_(Guid::random()) {
    asio::error_code ec;
    auto endpoint = socket_.remote_endpoint(ec);
    if (!ec) address_ = endpoint.address().to_string();
    socket_.set_option(tcp::no_delay(true), ec);
    socket_.native_non_blocking(true, ec);
    fd_ = socket_.native_handle();
    reader_.emplace(fd_);
  }

  // ServerTransport
  std::string clientAddress() const override { return address_; }
  Guid clientId() const override { return clientId_; }
  std::string_view kind() const override { return "tcp"; }
  bool peerClosed() const override {
    pollfd p{fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  ConnectionInfo info() const {
    std::lock_guard lock(sessionMutex_);
    return ConnectionInfo{clientId_, address_, sessionId_};
  }
  bool isConnected() const { return connected_.load(); }
  const std::string& address() const { return address_; }

  /// From any thread: shuts the socket, which ends the connection's thread once the call it may be
  /// serving returns. The client learns of it at once.
  void close() {
    std::lock_guard lock(fdMutex_);
    if (!fdClosed_) ::shutdown(fd_, SHUT_RDWR);
  }

  void run() {
    if (greet()) {
      connected_ = true;
      server_.connected(*this);
      while (serveOne()) {
      }
    }
    {
      std::lock_guard lock(fdMutex_);
      asio::error_code ignored;
      socket_.shutdown(tcp::socket::shutdown_both, ignored);
      socket_.close(ignored);
      fdClosed_ = true;
    }
    server_.closed(*this, connected_.exchange(false), admitted_);
  }

 private:
  Clock::time_point ackDeadline() const { return Clock::now() + server_.settings.ackWait; }

  bool greet() {
    channel_wire::ClientHello hello{};
    // A stranger that connects and says nothing holds its place for the guest idle time at most.
    auto deadline = ackDeadline();
    if (server_.settings.guestIdleTimeout.count() > 0)
      deadline = std::min(deadline, Clock::now() + server_.settings.guestIdleTimeout);
    if (socket_io::recvAll(fd_, hello.data(), hello.size(), deadline, error_) != Outcome::Done) return false;
    if (!channel_wire::isValidClientHello(hello)) {
      server_.logRefusal(address_, "not a client of this server: its greeting is wrong");
      const auto& text = channel_protocol::kInvalidConnection;
      finalWords(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
      return false;
    }
    auto reply = channel_wire::serverHello(server_.limits, clientId_);
    return socket_io::sendAll(fd_, reply.data(), reply.size(), ackDeadline(), error_) == Outcome::Done;
  }

  /// The wait for the next frame: the idle time-out while no byte of it has come, the
  /// acknowledgement wait once it has started.
  std::optional<Clock::time_point> nextFrameDeadline() const {
    if (reader_->available() > 0) return ackDeadline();
    const auto idle = admitted_ ? server_.settings.idleTimeout : server_.settings.guestIdleTimeout;
    if (idle.count() <= 0) return std::nullopt;
    return Clock::now() + idle;
  }

  /// Reads, serves and answers one request; false when the connection is over.
  bool serveOne() {
    while (reader_->available() < 4)
      if (reader_->fill(nextFrameDeadline(), error_) != Outcome::Done) return false;
    const auto begun = Clock::now();
    // A stranger may send only small frames: nothing is read or unpacked on its word beyond them.
    const MessageLimits& limits = admitted_ ? server_.limits : server_.guestLimits;
    std::size_t total;
    try {
      total = *frameSize(std::span(reader_->data(), 4), limits);  // checked before a byte more is read
    } catch (const MessageFormatError& e) {
      return fail(e.what());
    }
    // The frame grows only with the bytes that really arrive.
    Binary frame;
    frame.reserve(std::min(total, channel_wire::kReadChunk));
    auto deadline = ackDeadline();
    for (;;) {
      std::size_t take = std::min(reader_->available(), total - frame.size());
      frame.insert(frame.end(), reader_->data(), reader_->data() + take);
      reader_->consume(take);
      if (frame.size() == total) break;
      if (reader_->fill(deadline, error_) != Outcome::Done) return false;
    }
    Message request;
    try {
      request = decodeMessage(frame, limits);
    } catch (const MessageFormatError& e) {
      return fail(e.what());
    }
    Binary().swap(frame);
    if (request.kind != MessageKind::Request) return fail("only requests travel from a client to the server");

    Message answer;
    try {
      answer = server_.handler(request, *this);
    } catch (const std::exception& e) {
      answer = exceptionMessage(request, error_class::kGeneric, e.what());
      answer.sessionId = request.sessionId;
    }
    Binary out;
    try {
      out = encodeMessage(answer, server_.options);
    } catch (const std::exception& e) {
      Message fallback = exceptionMessage(request, error_class::kMessageFormat, std::string("the answer could not be written: ") + e.what());
      fallback.sessionId = answer.sessionId;
      out = encodeMessage(fallback, server_.options);
    }
    noteSession(request.sessionId, answer.sessionId);
    if (!admitted_ && !answer.sessionId.isNil() && server_.settings.isLiveSession) {
      admitted_ = server_.settings.isLiveSession(answer.sessionId);
      if (admitted_) server_.admitted(*this);
    }
    if (socket_io::sendAll(fd_, out.data(), out.size(), ackDeadline(), error_) != Outcome::Done) return false;
    if (server_.settings.served) server_.settings.served(request, answer, Clock::now() - begun);
    return true;
  }

  void noteSession(const Guid& sent, const Guid& answered) {
    std::lock_guard lock(sessionMutex_);
    if (!answered.isNil() || sent == sessionId_) sessionId_ = answered;
  }

  /// A fault of the connection itself: tell the client why (an exception message with request id 0), then close.
  bool fail(const std::string& why) {
    server_.logRefusal(address_, why);
    Binary bytes = encodeMessage(channel_wire::connectionError(why), server_.options);
    finalWords(bytes.data(), bytes.size());
    return false;
  }

  /// Writes the last bytes, stops sending, and reads and drops what the client still sends for a
  /// moment, so that closing with unread bytes does not reset the connection before the client has
  /// read why it is closed.
  void finalWords(const std::uint8_t* bytes, std::size_t n) {
    if (socket_io::sendAll(fd_, bytes, n, ackDeadline(), error_) != Outcome::Done) return;
    ::shutdown(fd_, SHUT_WR);
    auto deadline = Clock::now() + std::min(server_.settings.ackWait, std::chrono::milliseconds(2000));
    std::array<std::uint8_t, 64 * 1024> sink;
    for (;;) {
      if (Clock::now() >= deadline) return;  // also while a stranger keeps sending
      ssize_t got = ::recv(fd_, sink.data(), sink.size(), 0);
      if (got > 0 || (got < 0 && errno == EINTR)) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && socket_io::waitFor(fd_, POLLIN, deadline)) continue;
      return;
    }
  }

  TcpServerChannel::Impl& server_;
  tcp::socket socket_;
  int fd_ = -1;
  std::optional<socket_io::BufferedReader> reader_;
  const Guid clientId_;
  std::string address_;
  int error_ = 0;

  std::atomic<bool> connected_{false};
  bool admitted_ = false;  // a call of this connection has found a live session
  std::mutex fdMutex_;  // close() may shut the socket from another thread until run() closes it
  bool fdClosed_ = false;
  mutable std::mutex sessionMutex_;
  Guid sessionId_;
};

void TcpServerChannel::Impl::accept() {
  acceptor->async_accept([this](const asio::error_code& ec, tcp::socket socket) {
    if (!running || !acceptor->is_open()) return;
    if (!ec) {
      joinFinished();
      asio::error_code peerError;
      const auto endpoint = socket.remote_endpoint(peerError);
      const std::string peer = peerError ? std::string() : endpoint.address().to_string();
      std::unique_lock lock(mutex);
      const char* full = connections.size() >= settings.maxConnections ? "the server's"
                         : perPeer[peer] >= settings.maxConnectionsPerPeer ? "this address's"
                                                                           : nullptr;
      if (full) {
        if (perPeer[peer] == 0) perPeer.erase(peer);
        lock.unlock();
        asio::error_code ignored;
        socket.close(ignored);  // no room: refused before a thread is spent on it
        logRefusal(peer, std::string("connection refused: ") + full + " connections are all in use");
        return accept();
      }
      auto c = std::make_shared<ServerConnection>(*this, std::move(socket));
      auto& served = connections[c->clientId()];
      served.connection = c;
      ++perPeer[c->address()];
      try {
        served.thread = std::thread([c] { c->run(); });
      } catch (const std::system_error&) {  // no thread to be had: this client is refused, the rest go on
        connections.erase(c->clientId());
        releasePeer(c->address());
      }
    }
    accept();  // also after an error such as too many open files: the listener keeps listening
  });
}

void TcpServerChannel::Impl::logRefusal(const std::string& peer, const std::string& what) {
  if (!settings.log) return;
  const auto now = Clock::now();
  {
    std::lock_guard lock(logMutex);
    if (lastLogged.size() > 10000) std::erase_if(lastLogged, [&](const auto& e) { return now - e.second >= std::chrono::minutes(1); });
    auto [it, fresh] = lastLogged.try_emplace(peer, now);
    if (!fresh && now - it->second < std::chrono::minutes(1)) return;
    it->second = now;
  }
  try {
    settings.log((peer.empty() ? std::string("unknown peer") : peer) + ": " + what);
  } catch (const std::exception&) {
    // a log that fails must not take the listener down
  }
}

void TcpServerChannel::Impl::joinFinished() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mutex);
    done.swap(finished);
  }
  for (auto& t : done) t.join();
}

void TcpServerChannel::Impl::connected(ServerConnection& c) { owner.clientConnected.notify(c.info()); }

void TcpServerChannel::Impl::releasePeer(const std::string& peer) {
  if (auto it = perPeer.find(peer); it != perPeer.end() && --it->second == 0) perPeer.erase(it);
}

void TcpServerChannel::Impl::admitted(ServerConnection& c) {
  std::lock_guard lock(mutex);
  releasePeer(c.address());
}

void TcpServerChannel::Impl::closed(ServerConnection& c, bool wasConnected, bool wasAdmitted) {
  if (wasConnected) owner.clientDisconnected.notify(c.info());
  bool last = false;
  {
    std::lock_guard lock(mutex);
    auto it = connections.find(c.clientId());
    if (it == connections.end()) return;
    finished.push_back(std::move(it->second.thread));  // this very thread: joined by another one later
    if (!wasAdmitted) releasePeer(c.address());
    auto keep = std::move(it->second.connection);      // freed when this thread's own reference goes
    connections.erase(it);
    last = connections.empty();
  }
  // The last client gone: what the connections' threads freed goes back to the system.
  if (last) returnFreedMemory();
}

TcpServerChannel::TcpServerChannel(RequestHandler handler, ServerChannelSettings settings)
    : impl_(std::make_unique<Impl>(*this, std::move(handler), std::move(settings))) {
  if (!impl_->handler) throw std::invalid_argument("a server channel needs a request handler");
}

TcpServerChannel::~TcpServerChannel() { stop(); }

void TcpServerChannel::start() {
  Impl& d = *impl_;
  if (d.running) return;
  d.io = std::make_unique<asio::io_context>();
  tcp::endpoint endpoint(asio::ip::make_address(d.settings.address), d.settings.port);
  d.acceptor = std::make_unique<tcp::acceptor>(*d.io);
  d.acceptor->open(endpoint.protocol());
  d.acceptor->set_option(tcp::acceptor::reuse_address(true));
  d.acceptor->bind(endpoint);
  d.acceptor->listen(d.settings.listenBacklog);
  d.boundPort = d.acceptor->local_endpoint().port();
  d.running = true;
  d.accept();
  d.listenerThread = std::thread([io = d.io.get()] { io->run(); });
}

void TcpServerChannel::stop() {
  Impl& d = *impl_;
  if (!d.running.exchange(false)) return;
  asio::post(*d.io, [&d] {
    asio::error_code ignored;
    d.acceptor->close(ignored);
  });
  d.listenerThread.join();  // no connection is accepted from here on
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(d.mutex);
    for (auto& [id, served] : d.connections) served.connection->close();
  }
  // Each connection's thread ends once the call it serves (if any) returns; it then moves its own
  // thread object to the finished list, until none is left.
  for (;;) {
    d.joinFinished();
    std::lock_guard lock(d.mutex);
    if (d.connections.empty() && d.finished.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  d.acceptor.reset();
  d.io.reset();
}

bool TcpServerChannel::active() const { return impl_->running; }

std::uint16_t TcpServerChannel::port() const { return impl_->running ? impl_->boundPort.load() : impl_->settings.port; }

const ServerChannelSettings& TcpServerChannel::settings() const { return impl_->settings; }

std::size_t TcpServerChannel::connectionCount() const {
  std::lock_guard lock(impl_->mutex);
  std::size_t n = 0;
  for (const auto& [id, served] : impl_->connections) n += served.connection->isConnected() ? 1 : 0;
  return n;
}

std::vector<ConnectionInfo> TcpServerChannel::connections() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<ConnectionInfo> out;
  for (const auto& [id, served] : impl_->connections)
    if (served.connection->isConnected()) out.push_back(served.connection->info());
  return out;
}

}  // namespace zembra::remoting
