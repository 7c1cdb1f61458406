/*
 * Keeps named, re-entrant locks keyed by scope name and kind, all guarded by one mutex and one
 * condition variable. A thread that finds its slot busy queues a ticket and waits until the slot
 * is free and its ticket is at the front, which gives first-come order. Slots are created on
 * demand and erased once nobody holds or awaits them. Each successful Lock needs its own Unlock
 * from the same thread.
 */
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
    Slot& slot = slots_[key];  // a map's nodes stay put: the reference outlives other slots' changes
    // The owner re-enters at once, even past queued waiters; queueing it would make it wait for
    // itself.
    if (slot.held && slot.owner == self) {
        ++slot.depth;
        return;
    }
    // A free slot with a queue still counts as busy, otherwise a newcomer could overtake a woken
    // waiter.
    if (slot.held || !slot.waiting.empty()) {
        const std::uint64_t ticket = nextTicket_++;
        slot.waiting.push_back(ticket);
        const auto wait = std::chrono::milliseconds(std::max(0, waitMs.value_or(defaultWaitMs_)));
        // Every release wakes all waiters of all slots, so the predicate picks the right one. A
        // wait of 0 ms, also used for negative values, still tests it once before giving up.
        if (!released_.wait_for(lock, wait, [&] { return !slot.held && slot.waiting.front() == ticket; })) {
            slot.waiting.erase(std::find(slot.waiting.begin(), slot.waiting.end(), ticket));
            if (!slot.held && slot.waiting.empty()) slots_.erase(key);
            else released_.notify_all();  // the next in line may be first now
            throw EServerBusy(busyMessage, kind);
        }
        slot.waiting.pop_front();
    }
    slot.held = true;
    slot.owner = self;
    slot.depth = 1;
}

void TkvServerLocks::Unlock(int kind, const LockScope& scope) {
    CheckKind(kind);
    {
        std::lock_guard lock(mutex_);
        auto it = slots_.find(std::make_pair(scope.Name, kind));
        // Unlocking a slot that is absent, free or owned by another thread does nothing.
        if (it == slots_.end() || !it->second.held || it->second.owner != std::this_thread::get_id()) return;
        if (--it->second.depth > 0) return;
        it->second.held = false;
        // With waiters the slot must stay, because they hold a reference to it.
        if (it->second.waiting.empty()) {
            slots_.erase(it);
            return;
        }
    }
    released_.notify_all();
}

bool TkvServerLocks::GetLockStatus(int kind, const LockScope& scope) const {
    CheckKind(kind);
    std::lock_guard lock(mutex_);
    const auto it = slots_.find(std::make_pair(scope.Name, kind));
    return it != slots_.end() && it->second.held;
}

int TkvServerLocks::WaitingCount(int kind, const LockScope& scope) const {
    CheckKind(kind);
    std::lock_guard lock(mutex_);
    const auto it = slots_.find(std::make_pair(scope.Name, kind));
    return it == slots_.end() ? 0 : static_cast<int>(it->second.waiting.size());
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
