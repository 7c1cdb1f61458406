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
