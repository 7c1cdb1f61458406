#pragma once

#include <zembra/data/field.hpp>

#include <zembra/fb/attachment.hpp>
#include <zembra/fb/error.hpp>

#include <chrono>
#include <condition_variable>
#include <vector>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zembra::data {

struct PoolSettings {
    // Connections of one definition, lent and idle together.
    std::size_t maxConnections = 50;
    // A connection not lent for this long is closed. Idle connections are lent most recently
    // returned first, so those beyond what the load needs at its peaks stay unused and reach this;
    // it is long, so that a pool under a steady load with its ups and downs keeps its connections
    // instead of closing some in a lull and opening new ones at the next peak (a new attachment
    // compiles again what it runs, and the engine keeps the memory of the closed one).
    std::chrono::milliseconds idleTimeout = std::chrono::minutes(10);
    // How long acquire() waits for a connection to come back when all are lent; after that it
    // refuses with "数据库连接已全部占用…". Zero refuses at once.
    std::chrono::milliseconds acquireTimeout = std::chrono::seconds(10);
    // Up to this many connections, a call that finds every connection lent has a new one opened
    // for it at once; beyond it, the call first waits up to `openAfter` for one to come back, and
    // only a call still waiting then makes the pool grow. Calls mostly return their connections
    // within milliseconds, so a small pool opens what a crowd of short calls needs and a larger
    // one serves the rarer crowds (and the calls piled up by a machine that stalled for a moment)
    // with the connections it has: every connection opened stays for the idle timeout with what
    // it compiled (a few MB), so without the wait the pool grows in rare steps to the most calls
    // that ever met at one moment. An `openAfter` of zero opens at once.
    std::size_t openAtOnce = 8;
    std::chrono::milliseconds openAfter = std::chrono::milliseconds(50);
    // Connections one holder (the server names a user of the account set) has lent at once. A call
    // of a holder at its share waits for one of the holder's own to come back, up to the acquire
    // timeout, and is then refused with "您已有 N 个操作正在使用数据库连接…"; so that others always
    // get one, a share of maxConnections or more counts as one less. A call without a holder (the
    // server's own work, a login) is not counted.
    std::size_t maxPerHolder = 16;
    // The clock that idle times are measured with (tests put their own).
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    // Opens a connection (tests may count or fail them); the default attaches.
    std::function<fb::Attachment(const fb::ConnectSettings&)> connect = [](const fb::ConnectSettings& s) {
        return fb::Attachment::attach(s);
    };
};

class ConnectionPool;

// One connection lent for one call. It goes back to its pool when the lease ends, unless it was
// marked broken, was detached, or its pool was cleared meanwhile: then it is closed.
class Lease {
public:
    Lease(Lease&&) noexcept;
    Lease& operator=(Lease&&) noexcept;
    ~Lease();

    fb::Attachment& attachment();
    fb::Attachment* operator->() { return &attachment(); }
    const std::string& name() const noexcept;

    // The connection must not be lent again.
    void markBroken() noexcept { broken_ = true; }
    // Marks the connection broken when the error says that it was lost (network error, shutdown).
    void noteError(const fb::Error& error) noexcept;
    // Returns the connection now instead of at the end of the lease.
    void release() noexcept;

private:
    friend class ConnectionPool;
    struct Slot;
    Lease(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Slot> slot);

    std::shared_ptr<ConnectionPool> pool_;
    std::unique_ptr<Slot> slot_;
    bool broken_ = false;
};

// Whether an engine error means that the connection is gone.
bool isConnectionLost(const fb::Error& error) noexcept;

// The connections of one connection definition (one account set).
class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
public:
    ConnectionPool(std::string name, fb::ConnectSettings settings, PoolSettings pool);
    ~ConnectionPool();

    const std::string& name() const noexcept { return name_; }
    // An idle connection; or, when every connection is lent, a new one while fewer than the
    // maximum exist and no other is being opened, beyond `openAtOnce` connections only after the
    // open-after wait, unless one comes back first; waits up to the acquire timeout in all. A
    // holder (empty: none) at its share first waits for one of its own to come back.
    Lease acquire(const std::string& holder = {});
    std::size_t idleCount() const;
    std::size_t lentCount() const;
    // Calls waiting in acquire() for a connection.
    std::size_t waitingCount() const;
    // Closes idle connections older than the idle timeout; acquire and release do it as well.
    void dropIdle();
    // Closes every idle connection; connections lent now are closed when they come back (used
    // before an account set is restored or removed).
    void clear();
    // Called with the number of open connections after every change.
    void setCountListener(std::function<void(std::size_t)> listener);
    // Connections lent to the holder now.
    std::size_t heldBy(const std::string& holder) const;

private:
    friend class Lease;
    struct Idle;
    void giveBack(std::unique_ptr<Lease::Slot> slot, bool broken) noexcept;
    // Moves idle connections past the idle timeout out of the pool (called under the lock).
    void takeExpired(std::vector<std::unique_ptr<Idle>>& out);
    void notify(std::unique_lock<std::mutex>& lock);
    std::size_t share() const noexcept;

    std::string name_;
    fb::ConnectSettings settings_;
    PoolSettings pool_;
    mutable std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<Idle>> idle_;
    std::size_t lent_ = 0;
    std::size_t opening_ = 0;
    std::size_t waiting_ = 0;
    std::size_t waitingForShare_ = 0;  // calls of holders at their share, among waiting_
    std::map<std::string, std::size_t> held_;  // lent connections per holder
    std::uint64_t generation_ = 0;
    std::function<void(std::size_t)> listener_;
};

// The connection definitions of the server: one per account set, named after it, each with its
// own pool.
class ConnectionManager {
public:
    explicit ConnectionManager(PoolSettings pool = {});
    ~ConnectionManager();
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // Adds or replaces the definition `name` (any case); a replaced one's pool is cleared.
    void define(const std::string& name, const fb::ConnectSettings& settings);
    void remove(std::string_view name);
    bool has(std::string_view name) const;
    // A connection of the definition `name` for `holder` (see ConnectionPool::acquire); throws
    // DataError "找不到数据库连接定义：NAME".
    Lease acquire(std::string_view name, const std::string& holder = {});
    std::shared_ptr<ConnectionPool> pool(std::string_view name) const;
    // Open connections of every pool.
    std::size_t connectionCount() const;
    // Called with connectionCount() whenever a pool opens or closes a connection.
    void setCountListener(std::function<void(std::size_t)> listener);
    // Closes idle connections past their timeout in every pool (for a timer).
    void dropIdle();

private:
    std::shared_ptr<ConnectionPool> find(std::string_view name) const;

    PoolSettings settings_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<ConnectionPool>> pools_;  // by upper-cased name
    std::shared_ptr<std::function<void(std::size_t)>> listener_;
};

} // namespace zembra::data
