#include "zembra/remoting/tcp_server.hpp"

#include "channel_wire.hpp"
#include "deadline.hpp"

#include <asio.hpp>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace zembra::remoting {

namespace {

using asio::ip::tcp;
using Strand = asio::strand<asio::io_context::executor_type>;

}  // namespace

class ServerConnection;

struct TcpServerChannel::Impl {
  TcpServerChannel& owner;
  RequestHandler handler;
  ServerChannelSettings settings;
  MessageLimits limits;
  MessageOptions options;

  std::unique_ptr<asio::io_context> io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::unique_ptr<asio::thread_pool> workers;
  std::vector<std::thread> ioThreads;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::atomic<bool> running{false};
  std::atomic<std::uint16_t> boundPort{0};

  mutable std::mutex mutex;
  std::map<Guid, std::shared_ptr<ServerConnection>> connections;  // accepted and not yet closed

  Impl(TcpServerChannel& o, RequestHandler h, ServerChannelSettings s) : owner(o), handler(std::move(h)), settings(std::move(s)) {
    limits.maxFrameSize = settings.maxPackageSize;
    limits.maxBodySize = settings.maxBodySize;
    options.compress = settings.compress;
  }

  void accept();
  void connected(const std::shared_ptr<ServerConnection>& c);
  void closed(const std::shared_ptr<ServerConnection>& c, bool wasConnected);
};

class ServerConnection : public std::enable_shared_from_this<ServerConnection>, public ServerTransport {
 public:
  ServerConnection(TcpServerChannel::Impl& server, tcp::socket socket)
      : server_(server),
        socket_(std::move(socket)),
        strand_(asio::make_strand(*server.io)),
        readDeadline_(strand_),
        writeDeadline_(strand_),
        clientId_(Guid::random()) {
    asio::error_code ec;
    auto endpoint = socket_.remote_endpoint(ec);
    if (!ec) address_ = endpoint.address().to_string();
    socket_.set_option(tcp::no_delay(true), ec);
  }

  // ServerTransport
  std::string clientAddress() const override { return address_; }
  Guid clientId() const override { return clientId_; }
  std::string_view kind() const override { return "tcp"; }

  ConnectionInfo info() const {
    std::lock_guard lock(sessionMutex_);
    return ConnectionInfo{clientId_, address_, sessionId_};
  }
  bool isConnected() const { return connected_.load(); }

  void start() {
    asio::dispatch(strand_, [self = shared_from_this()] { self->readHello(); });
  }

  void close() {
    asio::post(strand_, [self = shared_from_this()] { self->shutdown(); });
  }

 private:
  void readHello() {
    readDeadline_.arm(server_.settings.ackWait, [this] { shutdown(); });
    asio::async_read(socket_, asio::buffer(hello_),
                     asio::bind_executor(strand_, [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                       self->onHello(ec);
                     }));
  }

  void onHello(const asio::error_code& ec) {
    readDeadline_.disarm();
    if (ec || closed_) return shutdown();
    if (!channel_wire::isValidClientHello(hello_)) {
      const auto& text = channel_protocol::kInvalidConnection;
      send(Binary(text.begin(), text.end()), true);
      return;
    }
    auto reply = channel_wire::serverHello(server_.limits, clientId_);
    send(Binary(reply.begin(), reply.end()), false);
    connected_ = true;
    server_.connected(shared_from_this());
    readLength();
  }

  void readLength() {
    if (closed_ || closing_) return;
    asio::async_read(socket_, asio::buffer(length_),
                     asio::bind_executor(strand_, [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                       self->onLength(ec);
                     }));
  }

  void onLength(const asio::error_code& ec) {
    if (ec || closed_) return shutdown();
    try {
      total_ = *frameSize(length_, server_.limits);  // the size is checked here, before a byte more is read
    } catch (const MessageFormatError& e) {
      return fail(e.what());
    }
    frame_.assign(length_.begin(), length_.end());
    readDeadline_.arm(server_.settings.ackWait, [this] { shutdown(); });
    readChunk();
  }

  void readChunk() {
    std::size_t have = frame_.size();
    std::size_t chunk = std::min(total_ - have, channel_wire::kReadChunk);
    frame_.resize(have + chunk);
    asio::async_read(socket_, asio::buffer(frame_.data() + have, chunk),
                     asio::bind_executor(strand_, [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                       self->onChunk(ec);
                     }));
  }

  void onChunk(const asio::error_code& ec) {
    if (ec || closed_) return shutdown();
    if (frame_.size() < total_) return readChunk();
    readDeadline_.disarm();
    onFrame();
  }

  void onFrame() {
    Message request;
    try {
      request = decodeMessage(frame_, server_.limits);
    } catch (const MessageFormatError& e) {
      return fail(e.what());
    }
    if (frame_.capacity() > channel_wire::kReadChunk) Binary().swap(frame_);
    if (request.kind != MessageKind::Request) return fail("only requests travel from a client to the server");
    ++inFlight_;
    asio::post(*server_.workers, [self = shared_from_this(), request = std::move(request)] { self->serve(request); });
    if (inFlight_ < server_.settings.maxRequestsPerConnection) readLength();
    else readPaused_ = true;
  }

  // On a worker thread.
  void serve(const Message& request) {
    Message answer;
    try {
      answer = server_.handler(request, *this);
    } catch (const std::exception& e) {
      answer = exceptionMessage(request, error_class::kGeneric, e.what());
      answer.sessionId = request.sessionId;
    }
    Binary frame;
    try {
      frame = encodeMessage(answer, server_.options);
    } catch (const std::exception& e) {
      Message fallback = exceptionMessage(request, error_class::kMessageFormat, std::string("the answer could not be written: ") + e.what());
      fallback.sessionId = answer.sessionId;
      frame = encodeMessage(fallback, server_.options);
    }
    noteSession(request.sessionId, answer.sessionId);
    asio::post(strand_, [self = shared_from_this(), frame = std::move(frame)]() mutable {
      --self->inFlight_;
      self->send(std::move(frame), false);
      if (self->readPaused_ && self->inFlight_ < self->server_.settings.maxRequestsPerConnection) {
        self->readPaused_ = false;
        self->readLength();
      }
    });
  }

  void noteSession(const Guid& sent, const Guid& answered) {
    std::lock_guard lock(sessionMutex_);
    if (!answered.isNil() || sent == sessionId_) sessionId_ = answered;
  }

  /// A fault of the connection itself: tell the client why, then close.
  void fail(const std::string& why) {
    if (closing_ || closed_) return;
    send(encodeMessage(channel_wire::connectionError(why), server_.options), true);
  }

  void send(Binary bytes, bool closeAfter) {
    if (closed_ || closing_) return;
    if (closeAfter) closing_ = true;
    writes_.push_back(std::move(bytes));
    if (writes_.size() == 1) writeNext();
  }

  void writeNext() {
    writeDeadline_.arm(server_.settings.ackWait, [this] { shutdown(); });
    asio::async_write(socket_, asio::buffer(writes_.front()),
                      asio::bind_executor(strand_, [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                        self->onWritten(ec);
                      }));
  }

  void onWritten(const asio::error_code& ec) {
    writeDeadline_.disarm();
    if (ec || closed_) return shutdown();
    writes_.pop_front();
    if (!writes_.empty()) return writeNext();
    if (closing_) drainThenClose();
  }

  // After the last frame: no more sending, and what the client still sends is read and dropped for a
  // moment, so that closing with unread bytes does not reset the connection before the client has
  // read why it is closed.
  void drainThenClose() {
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    readDeadline_.arm(std::min(server_.settings.ackWait, std::chrono::milliseconds(2000)), [this] { shutdown(); });
    frame_.resize(64 * 1024);
    drainSome();
  }

  void drainSome() {
    socket_.async_read_some(asio::buffer(frame_),
                            asio::bind_executor(strand_, [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                              if (ec || self->closed_) return self->shutdown();
                              self->drainSome();
                            }));
  }

  void shutdown() {
    if (closed_) return;
    closed_ = true;
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    readDeadline_.disarm();
    writeDeadline_.disarm();
    writes_.clear();
    server_.closed(shared_from_this(), connected_.exchange(false));
  }

  TcpServerChannel::Impl& server_;
  tcp::socket socket_;
  Strand strand_;
  Deadline readDeadline_;
  Deadline writeDeadline_;
  const Guid clientId_;
  std::string address_;

  // Touched only on the strand.
  channel_wire::ClientHello hello_{};
  std::array<std::uint8_t, 4> length_{};
  std::size_t total_ = 0;
  Binary frame_;
  std::deque<Binary> writes_;
  unsigned inFlight_ = 0;
  bool readPaused_ = false;
  bool closing_ = false;  // a last frame is being written, then the connection closes
  bool closed_ = false;

  std::atomic<bool> connected_{false};
  mutable std::mutex sessionMutex_;
  Guid sessionId_;
};

void TcpServerChannel::Impl::accept() {
  acceptor->async_accept(asio::make_strand(*io), [this](const asio::error_code& ec, tcp::socket socket) {
    if (!running || !acceptor->is_open()) return;
    if (!ec) {
      auto c = std::make_shared<ServerConnection>(*this, std::move(socket));
      {
        std::lock_guard lock(mutex);
        connections.emplace(c->clientId(), c);
      }
      c->start();
    }
    accept();  // also after an error such as too many open files: the listener keeps listening
  });
}

void TcpServerChannel::Impl::connected(const std::shared_ptr<ServerConnection>& c) { owner.clientConnected.emit(c->info()); }

void TcpServerChannel::Impl::closed(const std::shared_ptr<ServerConnection>& c, bool wasConnected) {
  {
    std::lock_guard lock(mutex);
    connections.erase(c->clientId());
  }
  if (wasConnected) owner.clientDisconnected.emit(c->info());
}

TcpServerChannel::TcpServerChannel(RequestHandler handler, ServerChannelSettings settings)
    : impl_(std::make_unique<Impl>(*this, std::move(handler), std::move(settings))) {
  if (!impl_->handler) throw std::invalid_argument("a server channel needs a request handler");
  if (impl_->settings.ioThreads == 0 || impl_->settings.workerThreads == 0 || impl_->settings.maxRequestsPerConnection == 0)
    throw std::invalid_argument("a server channel needs one I/O thread, one worker and one request per connection at least");
}

TcpServerChannel::~TcpServerChannel() { stop(); }

void TcpServerChannel::start() {
  Impl& d = *impl_;
  if (d.running) return;
  d.io = std::make_unique<asio::io_context>();
  d.workers = std::make_unique<asio::thread_pool>(d.settings.workerThreads);
  tcp::endpoint endpoint(asio::ip::make_address(d.settings.address), d.settings.port);
  d.acceptor = std::make_unique<tcp::acceptor>(*d.io);
  d.acceptor->open(endpoint.protocol());
  d.acceptor->set_option(tcp::acceptor::reuse_address(true));
  d.acceptor->bind(endpoint);
  d.acceptor->listen(d.settings.listenBacklog);
  d.boundPort = d.acceptor->local_endpoint().port();
  d.running = true;
  d.work.emplace(d.io->get_executor());
  d.accept();
  for (unsigned i = 0; i < d.settings.ioThreads; ++i) d.ioThreads.emplace_back([io = d.io.get()] { io->run(); });
}

void TcpServerChannel::stop() {
  Impl& d = *impl_;
  if (!d.running.exchange(false)) return;
  asio::post(*d.io, [&d] {
    asio::error_code ignored;
    d.acceptor->close(ignored);
  });
  std::vector<std::shared_ptr<ServerConnection>> open;
  {
    std::lock_guard lock(d.mutex);
    for (const auto& [id, c] : d.connections) open.push_back(c);
  }
  for (const auto& c : open) c->close();
  d.workers->join();  // the calls being served finish; their answers find their connections closed
  d.work.reset();     // the I/O threads end once the closed connections' handlers have run
  for (auto& t : d.ioThreads) t.join();
  d.ioThreads.clear();
  {
    std::lock_guard lock(d.mutex);
    d.connections.clear();
  }
  d.acceptor.reset();
  d.workers.reset();
  d.io.reset();
}

bool TcpServerChannel::active() const { return impl_->running; }

std::uint16_t TcpServerChannel::port() const { return impl_->running ? impl_->boundPort.load() : impl_->settings.port; }

const ServerChannelSettings& TcpServerChannel::settings() const { return impl_->settings; }

std::size_t TcpServerChannel::connectionCount() const {
  std::lock_guard lock(impl_->mutex);
  std::size_t n = 0;
  for (const auto& [id, c] : impl_->connections) n += c->isConnected() ? 1 : 0;
  return n;
}

std::vector<ConnectionInfo> TcpServerChannel::connections() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<ConnectionInfo> out;
  for (const auto& [id, c] : impl_->connections)
    if (c->isConnected()) out.push_back(c->info());
  return out;
}

}  // namespace zembra::remoting
