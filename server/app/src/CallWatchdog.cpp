/*
 * Keeps a list of database calls in progress and cancels those that run too long, whose client has
 * gone, or that a server stop catches. Start adds an entry and returns a Watch, whose Reset or
 * destructor takes it out again. A background thread runs Check at intervals, and CancelAll runs
 * it at once. mutex_ guards the list and the flags.
 */
#include "kv/app/CallWatchdog.hpp"

#include <firebird/Interface.h>

#include <algorithm>
#include <utility>

namespace kv::app {

namespace {

// Asks the engine to cancel what the attachment runs now; its next statement fails with "operation
// was cancelled". Allowed from any thread: that is what it is for. A status of its own, since the
// attachment's belongs to the thread using it.
void CancelOperation(Firebird::IAttachment* attachment) noexcept {
    if (!attachment) return;
    static Firebird::IMaster* master = Firebird::fb_get_master_interface();
    Firebird::IStatus* status = master->getStatus();
    Firebird::CheckStatusWrapper wrapper(status);
    attachment->cancelOperation(&wrapper, fb_cancel_raise);
    status->dispose();
}

} // namespace

struct TCallWatchdog::Entry {
    Firebird::IAttachment* attachment = nullptr;
    std::string what;
    std::function<bool()> clientGone;
    Clock::time_point started;
    bool cancelled = false;
};

// The thread starts inside the initializer list, so the members Loop uses must be declared before
// thread_ in the class.
TCallWatchdog::TCallWatchdog(std::chrono::seconds timeout, std::function<void(const std::string&)> log,
                             std::chrono::milliseconds checkEvery)
    : timeout_(timeout), log_(std::move(log)), checkEvery_(checkEvery), thread_([this] { Loop(); }) {}

TCallWatchdog::~TCallWatchdog() {
    {
        // Set under the lock, so that Loop cannot test ending_ and then miss the notify before it
        // sleeps.
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

TCallWatchdog::Watch& TCallWatchdog::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        Reset();
        // Clearing other.owner_ keeps other's destructor from removing the entry taken over here.
        owner_ = std::exchange(other.owner_, nullptr);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

TCallWatchdog::Watch::~Watch() { Reset(); }

void TCallWatchdog::Watch::Reset() noexcept {
    if (owner_ && entry_) owner_->Remove(entry_);
    owner_ = nullptr;
    entry_.reset();
}

bool TCallWatchdog::Watch::Cancelled() const {
    if (!owner_ || !entry_) return false;
    std::lock_guard lock(owner_->mutex_);
    return entry_->cancelled;
}

TCallWatchdog::Watch TCallWatchdog::Start(Firebird::IAttachment* attachment, std::string what,
                                          std::function<bool()> clientGone) {
    auto entry = std::make_shared<Entry>();
    entry->attachment = attachment;
    entry->what = std::move(what);
    entry->clientGone = std::move(clientGone);
    entry->started = Clock::now();
    std::lock_guard lock(mutex_);
    if (stopping_) {
        // The server is stopping: the call's first statement fails at once.
        CancelOperation(attachment);
        // Marked, so that each later Check repeats the cancel, without a log line.
        entry->cancelled = true;
    }
    entries_.push_back(entry);
    return Watch(this, std::move(entry));
}

// Check cancels with the same mutex held, so once this returns it no longer touches the
// attachment; the Watch must therefore go before the attachment does.
void TCallWatchdog::Remove(const std::shared_ptr<Entry>& entry) noexcept {
    std::lock_guard lock(mutex_);
    std::erase(entries_, entry);
}

void TCallWatchdog::CancelAll() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    Check(Clock::now());
}

void TCallWatchdog::Resume() {
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

std::size_t TCallWatchdog::Watched() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void TCallWatchdog::Loop() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        wake_.wait_for(lock, checkEvery_, [this] { return ending_; });
        if (ending_) break;
        lock.unlock();
        Check(Clock::now());
        lock.lock();
    }
}

void TCallWatchdog::Check(Clock::time_point now) {
    std::vector<std::string> lines;
    {
        // clientGone runs with this lock held, so a slow one holds up Start, Remove and Cancelled.
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            if (e->cancelled) {
                // Again, for as long as the call goes on: a cancel reaches only what runs now.
                CancelOperation(e->attachment);
                continue;
            }
            const char* why = nullptr;
            // The first match wins. A timeout of 0 turns the time limit off; with 30 seconds, a
            // call at exactly 30 still goes on.
            if (stopping_) why = "服务器正在停止";
            else if (timeout_.count() > 0 && now - e->started > timeout_) why = "执行时间超过限制";
            else if (e->clientGone && e->clientGone()) why = "客户端已断开";
            if (!why) continue;
            CancelOperation(e->attachment);
            e->cancelled = true;
            lines.push_back(std::string("取消调用 ") + e->what + "：" + why);
        }
    }
    // Logged after the lock is released, so a slow log holds up no call; an exception leaving the
    // thread would end the process.
    if (log_)
        for (const auto& line : lines) {
            try {
                log_(line);
            } catch (...) {
            }
        }
}

} // namespace kv::app
