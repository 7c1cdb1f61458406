// A small thread-safe list of callbacks: the server's runtime announces sessions and connections
// through it, and any number of listeners (data module, event repository) may subscribe.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zembra::remoting {

template <class... Args>
class Signal {
 public:
  using Handler = std::function<void(Args...)>;

  /// Adds a handler; the number returned disconnects it.
  std::size_t connect(Handler handler) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<std::vector<Entry>>(handlers_ ? *handlers_ : std::vector<Entry>{});
    next->push_back({++lastId_, std::move(handler)});
    handlers_ = std::move(next);
    return lastId_;
  }

  /// Removes a handler. An emission already under way on another thread may still call it.
  void disconnect(std::size_t id) {
    std::lock_guard lock(mutex_);
    if (!handlers_) return;
    auto next = std::make_shared<std::vector<Entry>>();
    for (const auto& e : *handlers_)
      if (e.id != id) next->push_back(e);
    handlers_ = std::move(next);
  }

  /// Calls every handler in the order of connection, on the calling thread. A handler may connect
  /// further handlers; they are called from the next emission on. (Not named `emit`, which Qt
  /// defines as a macro: a file may see this header after Qt's.)
  void notify(Args... args) const {
    std::shared_ptr<const std::vector<Entry>> current;
    {
      std::lock_guard lock(mutex_);
      current = handlers_;
    }
    if (!current) return;
    for (const auto& e : *current) e.handler(args...);
  }

 private:
  struct Entry {
    std::size_t id;
    Handler handler;
  };
  mutable std::mutex mutex_;
  std::size_t lastId_ = 0;
  std::shared_ptr<const std::vector<Entry>> handlers_;
};

}  // namespace zembra::remoting
