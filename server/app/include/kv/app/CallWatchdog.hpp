// The watch over the statements of the calls being served. A call's connection is watched from its
// first statement to the end of the call; a thread of the watchdog asks the engine to cancel what the
// connection runs when the call has run longer than the call time-out, when its client has gone, or
// when the server stops. So no request keeps the engine busy after nobody waits for its answer, and
// the server stops within seconds whatever a statement is doing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Firebird {
class IAttachment;
}

namespace kv::app {

class TCallWatchdog {
public:
    using Clock = std::chrono::steady_clock;

    // `timeout` zero: calls are cancelled only when their client goes or the server stops.
    explicit TCallWatchdog(std::chrono::seconds timeout,
                           std::function<void(const std::string&)> log = {},
                           std::chrono::milliseconds checkEvery = std::chrono::milliseconds(200));
    ~TCallWatchdog();
    TCallWatchdog(const TCallWatchdog&) = delete;
    TCallWatchdog& operator=(const TCallWatchdog&) = delete;

    struct Entry;
    // Watches one call's connection for as long as it lives; the connection must outlive it.
    class Watch {
    public:
        Watch() = default;
        Watch(Watch&&) noexcept = default;
        Watch& operator=(Watch&&) noexcept;
        ~Watch();
        // Whether the watchdog cancelled the connection's work: it is then lent to nobody again.
        bool Cancelled() const;
        explicit operator bool() const { return entry_ != nullptr; }

    private:
        friend class TCallWatchdog;
        Watch(TCallWatchdog* owner, std::shared_ptr<Entry> entry) : owner_(owner), entry_(std::move(entry)) {}
        void Reset() noexcept;
        TCallWatchdog* owner_ = nullptr;
        std::shared_ptr<Entry> entry_;
    };

    // `clientGone` is asked from the watchdog's thread while the call lasts.
    Watch Start(Firebird::IAttachment* attachment, std::string what, std::function<bool()> clientGone);

    // The server stops: every call watched now and every one started from here on is cancelled.
    void CancelAll();
    // Calls are served again (the server started anew).
    void Resume();

    std::size_t Watched() const;

private:
    void Loop();
    void Check(Clock::time_point now);
    void Remove(const std::shared_ptr<Entry>& entry) noexcept;

    const std::chrono::seconds timeout_;
    const std::function<void(const std::string&)> log_;
    const std::chrono::milliseconds checkEvery_;
    mutable std::mutex mutex_;  // held while an attachment is cancelled: a call ends only after it
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Entry>> entries_;
    bool stopping_ = false;  // CancelAll
    bool ending_ = false;    // the destructor
    std::thread thread_;
};

} // namespace kv::app
