#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace kv::server {

// The server's numbered locks, one of each kind for the whole server (all account sets).
enum TkvLockKind : int {
    lkPostBill = 1,       // posting (auditing) bills
    lkBillCode = 2,       // bill numbering and the bill service's activation
    lkRetailPost = 3,     // posting retail bills
    lkSaveBill = 4,       // saving bills
    lkCopyBillDraft = 5,  // copying bills to drafts
};

// Raised when a lock stays taken longer than the caller may wait; its text is the caller's busy
// message, meant for the user ("系统忙，请稍后再试！").
class EServerBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A lock is held by one thread at a time. The holding thread may take it again (each Lock then
// needs its Unlock), as a long operation that calls a shorter one under the same lock does.
class TkvServerLocks {
public:
    static constexpr int kMinKind = 1;
    static constexpr int kMaxKind = 5;
    static constexpr int kDefaultWaitMs = 5000;

    // Waits at most waitMs (the configured wait when not given) for the lock of that kind; on time-out
    // raises EServerBusy with busyMessage. A kind outside 1..5 raises std::invalid_argument.
    void Lock(int kind, const std::string& busyMessage, std::optional<int> waitMs = std::nullopt);
    // Releases one hold of the calling thread; a thread that does not hold the lock changes nothing.
    void Unlock(int kind);
    // True while some thread holds the lock of that kind.
    bool GetLockStatus(int kind) const;

    void SetDefaultWaitMs(int waitMs);
    int DefaultWaitMs() const;

private:
    struct Slot {
        std::thread::id owner;
        int depth = 0;
    };
    Slot& slot(int kind);
    const Slot& slot(int kind) const;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    Slot slots_[kMaxKind];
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
        : locks_(locks), kind_(kind) {
        locks_.Lock(kind, busyMessage, waitMs);
    }
    ServerLockGuard(const ServerLockGuard&) = delete;
    ServerLockGuard& operator=(const ServerLockGuard&) = delete;
    ~ServerLockGuard() { locks_.Unlock(kind_); }

private:
    TkvServerLocks& locks_;
    int kind_;
};

} // namespace kv::server
