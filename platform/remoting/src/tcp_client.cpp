#include "zembra/remoting/tcp_client.hpp"

#include "channel_wire.hpp"
#include "deadline.hpp"

#include <asio.hpp>

#include <deque>
#include <future>
#include <map>
#include <optional>
#include <thread>

namespace zembra::remoting {

using asio::ip::tcp;

/// One TCP connection with its own I/O thread, which reads every answer and writes every request.
class TcpClientChannel::Connection {
 public:
  explicit Connection(const ClientChannelSettings& settings)
      : settings_(settings), socket_(io_), writeDeadline_(io_.get_executor()), readDeadline_(io_.get_executor()) {
    limits_.maxFrameSize = settings.maxPackageSize;
    limits_.maxBodySize = settings.maxBodySize;
  }
  ~Connection() { stop(ConnectionClosedError("the channel was disconnected")); }

  void open() {
    const std::string where = settings_.host + ":" + std::to_string(settings_.port);
    tcp::resolver resolver(io_);
    asio::error_code ec;
    auto endpoints = resolver.resolve(settings_.host, std::to_string(settings_.port), ec);
    if (ec) throw ConnectionClosedError("cannot find the server " + where + ": " + ec.message());

    auto hello = channel_wire::clientHello();
    channel_wire::ServerHello reply{};
    std::size_t replied = 0;
    std::optional<asio::error_code> result;
    asio::async_connect(socket_, endpoints, [&](const asio::error_code& e, const tcp::endpoint&) {
      if (e) return void(result = e);
      socket_.set_option(tcp::no_delay(true));
      asio::async_write(socket_, asio::buffer(hello), [&](const asio::error_code& e2, std::size_t) {
        if (e2) return void(result = e2);
        asio::async_read(socket_, asio::buffer(reply), [&](const asio::error_code& e3, std::size_t n) {
          replied = n;
          result = e3;
        });
      });
    });
    io_.run_for(settings_.connectTimeout);
    if (!result) {
      asio::error_code ignored;
      socket_.close(ignored);
      io_.run();  // the aborted handlers finish while the locals they use still exist
      throw ConnectionClosedError("the server " + where + " did not answer within " +
                                  std::to_string(settings_.connectTimeout.count()) + " ms");
    }
    std::string_view text(reinterpret_cast<const char*>(reply.data()), replied);
    if (text.starts_with("ROSC:")) throw ConnectionClosedError("the server " + where + " refused the connection: " + std::string(text));
    if (*result) throw ConnectionClosedError("cannot connect to the server " + where + ": " + result->message());
    auto info = channel_wire::parseServerHello(reply);
    if (!info) throw ConnectionClosedError("the server " + where + " does not speak this channel's protocol");
    server_ = *info;

    io_.restart();
    work_.emplace(io_.get_executor());
    readLength();
    thread_ = std::thread([this] { io_.run(); });
  }

  /// Fails every waiting call with `reason` and ends the I/O thread.
  template <class Error>
  void stop(const Error& reason) {
    failAll(std::make_exception_ptr(reason));
    if (!thread_.joinable()) return;
    work_.reset();
    io_.stop();
    thread_.join();
    asio::error_code ignored;
    socket_.close(ignored);
  }

  bool isOpen() const {
    std::lock_guard lock(mutex_);
    return !closed_;
  }
  const channel_wire::ServerHelloInfo& server() const { return server_; }

  std::future<Message> expect(std::uint64_t requestId) {
    std::lock_guard lock(mutex_);
    if (closed_) std::rethrow_exception(reason_);
    return pending_[requestId].get_future();
  }

  void forget(std::uint64_t requestId) {
    std::lock_guard lock(mutex_);
    pending_.erase(requestId);
  }

  void send(Binary frame) {
    asio::post(io_, [this, frame = std::move(frame)]() mutable {
      if (!isOpen()) return;
      writes_.push_back(std::move(frame));
      if (writes_.size() == 1) writeNext();
    });
  }

 private:
  void writeNext() {
    writeDeadline_.arm(settings_.ackWait, [this] {
      closeWith(ConnectionClosedError("the server did not take a request within " + std::to_string(settings_.ackWait.count()) + " ms"));
    });
    asio::async_write(socket_, asio::buffer(writes_.front()), [this](const asio::error_code& ec, std::size_t) {
      writeDeadline_.disarm();
      if (ec) return closeWith(lostError(ec));
      writes_.pop_front();
      if (!writes_.empty()) writeNext();
    });
  }

  void readLength() {
    asio::async_read(socket_, asio::buffer(length_), [this](const asio::error_code& ec, std::size_t) {
      if (ec) return closeWith(lostError(ec));
      try {
        total_ = *frameSize(length_, limits_);
      } catch (const MessageFormatError& e) {
        return closeWith(e);
      }
      frame_.assign(length_.begin(), length_.end());
      readDeadline_.arm(settings_.ackWait, [this] {
        closeWith(ConnectionClosedError("an answer stopped arriving for " + std::to_string(settings_.ackWait.count()) + " ms"));
      });
      readChunk();
    });
  }

  void readChunk() {
    std::size_t have = frame_.size();
    std::size_t chunk = std::min(total_ - have, channel_wire::kReadChunk);
    frame_.resize(have + chunk);
    asio::async_read(socket_, asio::buffer(frame_.data() + have, chunk), [this](const asio::error_code& ec, std::size_t) {
      if (ec) return closeWith(lostError(ec));
      if (frame_.size() < total_) return readChunk();
      readDeadline_.disarm();
      onFrame();
    });
  }

  void onFrame() {
    Message answer;
    try {
      answer = decodeMessage(frame_, limits_);
    } catch (const MessageFormatError& e) {
      return closeWith(e);
    }
    if (frame_.capacity() > channel_wire::kReadChunk) Binary().swap(frame_);
    if (answer.requestId == 0 && answer.kind == MessageKind::Exception) {
      // The server reports a fault of the connection itself and closes it.
      std::string why = "the server closed the connection";
      try {
        ExceptionBody e = readExceptionBody(answer);
        return closeWith(RemoteException(e.className, e.text));
      } catch (const MessageFormatError&) {
        return closeWith(ConnectionClosedError(why));
      }
    }
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(answer.requestId);
      if (it != pending_.end()) {  // else: an answer that came after its call timed out
        it->second.set_value(std::move(answer));
        pending_.erase(it);
      }
    }
    readLength();
  }

  static ConnectionClosedError lostError(const asio::error_code& ec) {
    if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe)
      return ConnectionClosedError("the server closed the connection");
    return ConnectionClosedError("the connection to the server broke: " + ec.message());
  }

  template <class Error>
  void closeWith(const Error& reason) {
    failAll(std::make_exception_ptr(reason));
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    writeDeadline_.disarm();
    readDeadline_.disarm();
    writes_.clear();
  }

  void failAll(std::exception_ptr reason) {
    std::map<std::uint64_t, std::promise<Message>> waiting;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      reason_ = reason;
      waiting.swap(pending_);
    }
    for (auto& [id, p] : waiting) p.set_exception(reason);
  }

  const ClientChannelSettings& settings_;
  MessageLimits limits_;
  asio::io_context io_;
  tcp::socket socket_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
  Deadline writeDeadline_;
  Deadline readDeadline_;
  channel_wire::ServerHelloInfo server_;

  // On the I/O thread only.
  std::array<std::uint8_t, 4> length_{};
  std::size_t total_ = 0;
  Binary frame_;
  std::deque<Binary> writes_;

  mutable std::mutex mutex_;
  bool closed_ = false;
  std::exception_ptr reason_;
  std::map<std::uint64_t, std::promise<Message>> pending_;
};

TcpClientChannel::TcpClientChannel(ClientChannelSettings settings) : settings_(std::move(settings)) {}

TcpClientChannel::~TcpClientChannel() { disconnect(); }

void TcpClientChannel::connect() {
  auto fresh = std::make_shared<Connection>(settings_);
  fresh->open();
  std::shared_ptr<Connection> old;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(connection_, std::move(fresh));
  }
  if (old) old->stop(ConnectionClosedError("the channel connected again"));
}

void TcpClientChannel::disconnect() {
  std::shared_ptr<Connection> old;
  {
    std::lock_guard lock(mutex_);
    old = std::move(connection_);
  }
  if (old) old->stop(ConnectionClosedError("the channel was disconnected"));
}

bool TcpClientChannel::connected() const {
  auto c = current();
  return c && c->isOpen();
}

std::shared_ptr<TcpClientChannel::Connection> TcpClientChannel::current() const {
  std::lock_guard lock(mutex_);
  return connection_;
}

Guid TcpClientChannel::sessionId() const {
  std::lock_guard lock(mutex_);
  return sessionId_;
}

void TcpClientChannel::forgetSession() {
  std::lock_guard lock(mutex_);
  sessionId_ = Guid{};
}

Guid TcpClientChannel::clientId() const {
  auto c = current();
  return c && c->isOpen() ? c->server().clientId : Guid{};
}

Message TcpClientChannel::dispatch(Message request) {
  auto c = current();
  if (!c || !c->isOpen()) throw ConnectionClosedError("not connected to the server");
  Guid sent;
  {
    std::lock_guard lock(mutex_);
    request.requestId = nextRequestId_++;
    sent = sessionId_;
  }
  request.sessionId = sent;
  MessageOptions options;
  options.compress = settings_.compress;
  Binary frame = encodeMessage(request, options);
  if (frame.size() > c->server().limits.maxFrameSize)
    throw MessageFormatError("a request of " + std::to_string(frame.size()) + " bytes exceeds the server's limit of " +
                             std::to_string(c->server().limits.maxFrameSize) + " bytes");
  std::future<Message> answered = c->expect(request.requestId);
  c->send(std::move(frame));
  if (answered.wait_for(settings_.callTimeout) != std::future_status::ready) {
    c->forget(request.requestId);
    throw ChannelTimeoutError("no answer to " + request.interfaceName + "." + request.messageName + " within " +
                              std::to_string(settings_.callTimeout.count()) + " ms");
  }
  Message answer = answered.get();
  if (answer.kind != MessageKind::Response && answer.kind != MessageKind::Exception)
    throw MessageFormatError("the server answered with neither a response nor an exception");
  {
    // The answer names the session to use from now on; a login's new id or the end of the session
    // replaces ours only if no other call has changed it meanwhile.
    std::lock_guard lock(mutex_);
    if (answer.sessionId != sent && sessionId_ == sent) sessionId_ = answer.sessionId;
  }
  return answer;
}

}  // namespace zembra::remoting
