// A deadline for one kind of socket operation. Its handler runs on the given executor and acts only
// when the deadline really passed: a disarmed timer has its expiry at the far end of time.
#pragma once

#include <asio.hpp>

#include <chrono>

namespace zembra::remoting {

class Deadline {
 public:
  template <class Executor>
  explicit Deadline(const Executor& executor) : timer_(executor) {}

  template <class OnExpiry>
  void arm(std::chrono::milliseconds after, OnExpiry onExpiry) {
    timer_.expires_after(after);
    timer_.async_wait([this, onExpiry = std::move(onExpiry)](const asio::error_code& ec) {
      if (!ec && timer_.expiry() <= asio::steady_timer::clock_type::now()) onExpiry();
    });
  }
  void disarm() { timer_.expires_at(asio::steady_timer::time_point::max()); }

 private:
  asio::steady_timer timer_;
};

}  // namespace zembra::remoting
