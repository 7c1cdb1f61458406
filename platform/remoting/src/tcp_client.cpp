#include "zembra/remoting/tcp_client.hpp"

#include "channel_wire.hpp"
#include "socket_io.hpp"

#include <asio.hpp>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <optional>

namespace zembra::remoting {

using asio::ip::tcp;

/// One TCP connection. It has no thread of its own: a caller writes its request itself, and while it
/// waits, one of the waiting callers at a time reads the socket and hands each answer to its caller.
class TcpClientChannel::Connection {
 public:
  using Clock = socket_io::Clock;

  explicit Connection(const ClientChannelSettings& settings) : settings_(settings), socket_(io_) {
    limits_.maxFrameSize = settings.maxPackageSize;
    limits_.maxBodySize = settings.maxBodySize;
  }
  ~Connection() {
    close(std::make_exception_ptr(ConnectionClosedError("the channel was disconnected")));
    asio::error_code ignored;
    socket_.close(ignored);
  }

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
      io_.restart();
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
    socket_.set_option(tcp::no_delay(true));
    socket_.native_non_blocking(true);
    fd_ = socket_.native_handle();
    reader_.emplace(fd_);
  }

  const channel_wire::ServerHelloInfo& server() const { return server_; }

  /// Open, as far as the socket tells without waiting: a server that went away while no call was
  /// waiting shows here.
  bool isOpen() {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      if (reading_) return true;
    }
    pollfd pfd{fd_, POLLRDHUP, 0};
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
      close(std::make_exception_ptr(ConnectionClosedError("the server closed the connection")));
      return false;
    }
    return true;
  }

  /// Fails every waiting call with `reason` and shuts the socket; the descriptor is closed with the connection.
  void close(std::exception_ptr reason) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      reason_ = reason;
    }
    answered_.notify_all();
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }

  /// Sends one request frame and waits for the answer with its request id until `deadline`.
  Message call(std::uint64_t requestId, const Binary& frame, Clock::time_point deadline, const std::string& what) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) std::rethrow_exception(reason_);
      waiting_[requestId];
    }
    try {
      send(frame);
    } catch (...) {
      std::lock_guard lock(mutex_);
      waiting_.erase(requestId);
      throw;
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      auto it = waiting_.find(requestId);
      if (it->second) {
        Message answer = std::move(*it->second);
        waiting_.erase(it);
        return answer;
      }
      if (closed_) {
        waiting_.erase(it);
        std::rethrow_exception(reason_);
      }
      if (Clock::now() >= deadline) {
        waiting_.erase(it);  // an answer that comes later is dropped
        throw ChannelTimeoutError("no answer to " + what + " within " + std::to_string(settings_.callTimeout.count()) + " ms");
      }
      if (reading_) {
        answered_.wait_until(lock, deadline);
        continue;
      }
      reading_ = true;
      lock.unlock();
      std::optional<Message> answer;
      std::exception_ptr failure;
      try {
        answer = readFrame(deadline);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      reading_ = false;
      if (failure) {
        lock.unlock();
        close(failure);
        lock.lock();
      } else if (answer) {
        deliver(std::move(*answer), lock);
      }
      answered_.notify_all();
    }
  }

 private:
  /// Writes a whole frame, one frame at a time. The socket is non-blocking: when the server does not
  /// take the bytes for ackWait, the connection is given up.
  void send(const Binary& frame) {
    std::lock_guard lock(writeMutex_);
    int error = 0;
    switch (socket_io::sendAll(fd_, frame.data(), frame.size(), Clock::now() + settings_.ackWait, error)) {
      case socket_io::Outcome::Done: return;
      case socket_io::Outcome::TimedOut:
        giveUp(ConnectionClosedError("the server did not take a request within " + std::to_string(settings_.ackWait.count()) + " ms"));
      default: giveUp(lostError(error));
    }
  }

  [[noreturn]] void giveUp(const ConnectionClosedError& reason) {
    close(std::make_exception_ptr(reason));
    std::lock_guard lock(mutex_);
    std::rethrow_exception(reason_);
  }

  /// As the reader: reads until one whole answer is in (returned) or the caller's deadline passes
  /// (nullopt; what was read so far stays for the next reader). Throws when the connection fails.
  std::optional<Message> readFrame(Clock::time_point deadline) {
    for (;;) {
      if (total_ == 0 && reader_->available() >= 4) {
        total_ = *frameSize(std::span(reader_->data(), 4), limits_);  // checked before the rest is read
        frameStarted_ = Clock::now();
        frame_.reserve(std::min(total_, channel_wire::kReadChunk));
      }
      if (total_ > 0) {
        std::size_t take = std::min(reader_->available(), total_ - frame_.size());
        frame_.insert(frame_.end(), reader_->data(), reader_->data() + take);
        reader_->consume(take);
        if (frame_.size() == total_) {
          Message answer = decodeMessage(frame_, limits_);
          total_ = 0;
          Binary().swap(frame_);
          return answer;
        }
      }
      // More bytes are needed: wait for them, for the caller's deadline, or for a started answer's ackWait.
      auto until = deadline;
      if (total_ > 0) until = std::min(until, frameStarted_ + settings_.ackWait);
      int error = 0;
      switch (reader_->fill(until, error)) {
        case socket_io::Outcome::Done: break;
        case socket_io::Outcome::Closed: throw ConnectionClosedError("the server closed the connection");
        case socket_io::Outcome::Failed: throw lostError(error);
        case socket_io::Outcome::TimedOut:
          if (total_ > 0 && Clock::now() >= frameStarted_ + settings_.ackWait)
            throw ConnectionClosedError("an answer stopped arriving for " + std::to_string(settings_.ackWait.count()) + " ms");
          return std::nullopt;  // the caller's deadline; what was read stays for the next reader
      }
    }
  }

  /// Hands an answer to its caller (under the lock). A connection-level exception (request id 0)
  /// closes the connection with the server's reason.
  void deliver(Message answer, std::unique_lock<std::mutex>& lock) {
    if (answer.requestId == 0 && answer.kind == MessageKind::Exception) {
      std::exception_ptr reason;
      try {
        ExceptionBody e = readExceptionBody(answer);
        reason = std::make_exception_ptr(RemoteException(e.className, e.text));
      } catch (const MessageFormatError&) {
        reason = std::make_exception_ptr(ConnectionClosedError("the server closed the connection"));
      }
      lock.unlock();
      close(reason);
      lock.lock();
      return;
    }
    auto it = waiting_.find(answer.requestId);
    if (it != waiting_.end()) it->second = std::move(answer);  // else: its call timed out
  }

  static ConnectionClosedError lostError(int error) {
    if (error == ECONNRESET || error == EPIPE) return ConnectionClosedError("the server closed the connection");
    return ConnectionClosedError(std::string("the connection to the server broke: ") + std::strerror(error));
  }

  const ClientChannelSettings& settings_;
  MessageLimits limits_;
  asio::io_context io_;  // for connecting only
  tcp::socket socket_;
  int fd_ = -1;
  channel_wire::ServerHelloInfo server_;
  std::mutex writeMutex_;

  // The reader's state, touched only by the caller that reads.
  std::optional<socket_io::BufferedReader> reader_;
  std::size_t total_ = 0;
  Binary frame_;
  Clock::time_point frameStarted_;

  std::mutex mutex_;
  std::condition_variable answered_;
  bool closed_ = false;
  bool reading_ = false;
  std::exception_ptr reason_;
  std::map<std::uint64_t, std::optional<Message>> waiting_;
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
  if (old) old->close(std::make_exception_ptr(ConnectionClosedError("the channel connected again")));
}

void TcpClientChannel::disconnect() {
  std::shared_ptr<Connection> old;
  {
    std::lock_guard lock(mutex_);
    old = std::move(connection_);
  }
  if (old) old->close(std::make_exception_ptr(ConnectionClosedError("the channel was disconnected")));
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
  Message answer = c->call(request.requestId, frame, Connection::Clock::now() + settings_.callTimeout,
                           request.interfaceName + "." + request.messageName);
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
