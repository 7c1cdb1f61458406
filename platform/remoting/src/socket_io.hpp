// Plain reads and writes on a non-blocking socket descriptor, waiting with poll() up to a deadline.
// Both ends of the TCP channel do their I/O on the thread that needs it, without hand-overs.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zembra::remoting::socket_io {

using Clock = std::chrono::steady_clock;

enum class Outcome { Done, Closed, TimedOut, Failed };

/// Milliseconds from now until `t` for poll(): -1 (no deadline) when `t` is empty, else 0 or more.
inline int pollWait(std::optional<Clock::time_point> t) {
  if (!t) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*t - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000'000));
}

/// Waits until the descriptor is ready for `events` or the deadline passes; false on the deadline.
inline bool waitFor(int fd, short events, std::optional<Clock::time_point> deadline) {
  for (;;) {
    int wait = pollWait(deadline);
    pollfd pfd{fd, events, 0};
    int n = ::poll(&pfd, 1, wait);
    if (n > 0) return true;  // ready, or hung up / failed: the next read or write tells which
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && wait != 0) continue;  // poll may wake early; the deadline decides
    return false;
  }
}

/// Writes all `n` bytes before `deadline`.
inline Outcome sendAll(int fd, const std::uint8_t* p, std::size_t n, Clock::time_point deadline, int& error) {
  while (n > 0) {
    ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
    if (sent > 0) {
      p += sent;
      n -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, deadline)) return Outcome::TimedOut;
      continue;
    }
    error = errno;
    return error == EPIPE || error == ECONNRESET ? Outcome::Closed : Outcome::Failed;
  }
  return Outcome::Done;
}

/// Reads a socket through a buffer, so that a frame's length and body usually come with one recv().
/// It waits with poll() before reading, since an answer or the next request is seldom there yet.
class BufferedReader {
 public:
  static constexpr std::size_t kCapacity = 64 * 1024;

  explicit BufferedReader(int fd) : fd_(fd), buffer_(kCapacity) {}

  const std::uint8_t* data() const { return buffer_.data() + begin_; }
  std::size_t available() const { return end_ - begin_; }
  void consume(std::size_t n) {
    begin_ += n;
    if (begin_ == end_) begin_ = end_ = 0;
  }

  /// Reads at least one more byte, waiting until `deadline` (none: as long as it takes).
  Outcome fill(std::optional<Clock::time_point> deadline, int& error) {
    if (begin_ > 0) {  // move what is left to the front
      std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_), buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
      end_ -= begin_;
      begin_ = 0;
    }
    for (;;) {
      if (!waitFor(fd_, POLLIN, deadline)) return Outcome::TimedOut;
      ssize_t got = ::recv(fd_, buffer_.data() + end_, buffer_.size() - end_, 0);
      if (got > 0) {
        end_ += static_cast<std::size_t>(got);
        return Outcome::Done;
      }
      if (got == 0) return Outcome::Closed;
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      error = errno;
      return error == ECONNRESET ? Outcome::Closed : Outcome::Failed;
    }
  }

 private:
  int fd_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

/// Reads exactly `n` bytes, waiting until `deadline` (none: as long as it takes).
inline Outcome recvAll(int fd, std::uint8_t* p, std::size_t n, std::optional<Clock::time_point> deadline, int& error) {
  while (n > 0) {
    ssize_t got = ::recv(fd, p, n, 0);
    if (got > 0) {
      p += got;
      n -= static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) return Outcome::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(fd, POLLIN, deadline)) return Outcome::TimedOut;
      continue;
    }
    error = errno;
    return error == ECONNRESET ? Outcome::Closed : Outcome::Failed;
  }
  return Outcome::Done;
}

}  // namespace zembra::remoting::socket_io
