#include "kv/server/ServerLocks.hpp"

#include <algorithm>

namespace kv::server {

void TkvServerLocks::CheckKind(int kind) {
    if (kind < kMinKind || kind > kMaxKind)
        throw std::invalid_argument("unknown server lock kind " + std::to_string(kind));
}

void TkvServerLocks::Lock(int kind, const LockScope& scope, const std::string& busyMessage, std::optional<int> waitMs) {
    CheckKind(kind);
    const auto key = std::make_pair(scope.Name, kind);
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    if (auto it = slots_.find(key); it != slots_.end() && it->second.owner == self) {
        ++it->second.depth;
        return;
    }
    const auto wait = std::chrono::milliseconds(std::max(0, waitMs.value_or(defaultWaitMs_)));
    if (!released_.wait_for(lock, wait, [&] { return slots_.find(key) == slots_.end(); }))
        throw EServerBusy(busyMessage, kind);
    slots_.emplace(key, Slot{self, 1});
}

void TkvServerLocks::Unlock(int kind, const LockScope& scope) {
    CheckKind(kind);
    {
        std::lock_guard lock(mutex_);
        auto it = slots_.find(std::make_pair(scope.Name, kind));
        if (it == slots_.end() || it->second.owner != std::this_thread::get_id()) return;
        if (--it->second.depth > 0) return;
        slots_.erase(it);
    }
    released_.notify_all();
}

bool TkvServerLocks::GetLockStatus(int kind, const LockScope& scope) const {
    CheckKind(kind);
    std::lock_guard lock(mutex_);
    return slots_.count(std::make_pair(scope.Name, kind)) > 0;
}

void TkvServerLocks::SetDefaultWaitMs(int waitMs) {
    std::lock_guard lock(mutex_);
    defaultWaitMs_ = waitMs;
}

int TkvServerLocks::DefaultWaitMs() const {
    std::lock_guard lock(mutex_);
    return defaultWaitMs_;
}

TkvServerLocks& ServerLocks() {
    static TkvServerLocks locks;
    return locks;
}

} // namespace kv::server
