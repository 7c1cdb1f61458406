#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "kvLibrary.hpp"

namespace kv::server {

// The server's numbered locks. Each account set has its own lock of every kind (its bills are its
// own database), so that work on one account set never waits for another; the empty scope is a
// lock for the whole server. Lock order inside one call: 1 (posting), 4 (saving) or 5 (copying)
// before 2 (numbering), 1 before 3 (retail posting); never the other way round.
enum TkvLockKind : int {
    lkPostBill = 1,       // posting (auditing) bills
    lkBillCode = 2,       // bill numbering, held until the numbering transaction ends
    lkRetailPost = 3,     // posting retail bills
    lkSaveBill = 4,       // saving bills
    lkCopyBillDraft = 5,  // copying bills to drafts
};

// Which set of locks: an account set's name, or empty for the whole server.
struct LockScope {
    std::string Name;
};

// Raised when a lock stays taken longer than the caller may wait; its text is the caller's busy
// message, meant for the user ("系统忙，请稍后再试！"). It travels to the client as its own remote
// class "EServerBusy" with the lock's kind, so that a client can tell "try again" from a failure.
using EServerBusy = ::kvLibrary::EServerBusy;

// A lock is held by one thread at a time. The holding thread may take it again (each Lock then
// needs its Unlock), as a long operation that calls a shorter one under the same lock does.
// Waiters get a released lock in the order they came (a waiter whose wait ran out leaves the line),
// so that under a steady stream of saves none waits out its time while later ones pass it.
class TkvServerLocks {
public:
    static constexpr int kMinKind = 1;
    static constexpr int kMaxKind = 5;
    static constexpr int kDefaultWaitMs = 5000;

    // Waits at most waitMs (the configured wait when not given) for the lock of that kind in the
    // scope; on time-out raises EServerBusy with busyMessage. A kind outside 1..5 raises
    // std::invalid_argument. Without a scope: the whole server's lock.
    void Lock(int kind, const LockScope& scope, const std::string& busyMessage, std::optional<int> waitMs = std::nullopt);
    void Lock(int kind, const std::string& busyMessage, std::optional<int> waitMs = std::nullopt) {
        Lock(kind, LockScope{}, busyMessage, waitMs);
    }
    // Releases one hold of the calling thread; a thread that does not hold the lock changes nothing.
    void Unlock(int kind, const LockScope& scope = {});
    // True while some thread holds the lock of that kind in the scope.
    bool GetLockStatus(int kind, const LockScope& scope = {}) const;
    // How many threads wait for the lock of that kind in the scope.
    int WaitingCount(int kind, const LockScope& scope = {}) const;

    void SetDefaultWaitMs(int waitMs);
    int DefaultWaitMs() const;

private:
    struct Slot {
        bool held = false;
        std::thread::id owner;
        int depth = 0;
        std::deque<std::uint64_t> waiting;  // tickets of the waiters, first come first
    };
    static void CheckKind(int kind);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    // Only held or awaited locks have a slot; a slot nobody holds or waits for is removed.
    std::map<std::pair<std::string, int>, Slot> slots_;
    std::uint64_t nextTicket_ = 0;
    int defaultWaitMs_ = kDefaultWaitMs;
};

// The server's one set of locks.
TkvServerLocks& ServerLocks();

// Holds a server lock for its scope: takes it on construction (or raises the busy message),
// releases it on every path out.
class ServerLockGuard {
public:
    ServerLockGuard(int kind, const std::string& busyMessage, std::optional<int> waitMs = std::nullopt,
                    TkvServerLocks& locks = ServerLocks())
        : ServerLockGuard(kind, LockScope{}, busyMessage, waitMs, locks) {}
    ServerLockGuard(int kind, LockScope scope, const std::string& busyMessage, std::optional<int> waitMs = std::nullopt,
                    TkvServerLocks& locks = ServerLocks())
        : locks_(locks), kind_(kind), scope_(std::move(scope)) {
        locks_.Lock(kind, scope_, busyMessage, waitMs);
    }
    ServerLockGuard(const ServerLockGuard&) = delete;
    ServerLockGuard& operator=(const ServerLockGuard&) = delete;
    ~ServerLockGuard() { locks_.Unlock(kind_, scope_); }

private:
    TkvServerLocks& locks_;
    int kind_;
    LockScope scope_;
};

} // namespace kv::server
