#include "kv/server/ServerLocks.hpp"

#include <algorithm>

namespace kv::server {

TkvServerLocks::Slot& TkvServerLocks::slot(int kind) {
    if (kind < kMinKind || kind > kMaxKind)
        throw std::invalid_argument("unknown server lock kind " + std::to_string(kind));
    return slots_[kind - 1];
}

const TkvServerLocks::Slot& TkvServerLocks::slot(int kind) const {
    return const_cast<TkvServerLocks*>(this)->slot(kind);
}

void TkvServerLocks::Lock(int kind, const std::string& busyMessage, std::optional<int> waitMs) {
    std::unique_lock lock(mutex_);
    Slot& s = slot(kind);
    const auto self = std::this_thread::get_id();
    if (s.depth > 0 && s.owner == self) {
        ++s.depth;
        return;
    }
    const auto wait = std::chrono::milliseconds(std::max(0, waitMs.value_or(defaultWaitMs_)));
    if (!released_.wait_for(lock, wait, [&] { return s.depth == 0; })) throw EServerBusy(busyMessage);
    s.owner = self;
    s.depth = 1;
}

void TkvServerLocks::Unlock(int kind) {
    {
        std::lock_guard lock(mutex_);
        Slot& s = slot(kind);
        if (s.depth == 0 || s.owner != std::this_thread::get_id()) return;
        if (--s.depth > 0) return;
        s.owner = {};
    }
    released_.notify_all();
}

bool TkvServerLocks::GetLockStatus(int kind) const {
    std::lock_guard lock(mutex_);
    return slot(kind).depth > 0;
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
