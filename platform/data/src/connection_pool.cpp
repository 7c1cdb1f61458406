/*
 * Lends database connections to callers and takes them back, capping the total and how many one
 * holder has at once. ConnectionManager finds a pool by name; the pool's acquire hands out a
 * Lease, which returns its slot through giveBack when released or destroyed. One mutex per pool
 * guards the idle list, the counters and the counts per holder, and returned_ wakes waiting calls.
 * Connecting, closing and calling the listener happen with that mutex released, so pool state can
 * change across those points.
 */
#include <zembra/data/connection_pool.hpp>

#include <algorithm>
#include <utility>

namespace zembra::data {

// The generation is the pool's number when opening began, which giveBack compares with the current
// one. An empty holder is not counted against any share.
struct Lease::Slot {
    fb::Attachment attachment;
    std::uint64_t generation = 0;
    std::string holder;
};

struct ConnectionPool::Idle {
    std::unique_ptr<Lease::Slot> slot;
    std::chrono::steady_clock::time_point since;
};

// --- Lease ---

Lease::Lease(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Slot> slot)
    : pool_(std::move(pool)), slot_(std::move(slot)) {}

// Defaulted here, where Slot is a complete type, as unique_ptr needs for its deletion. The
// moved-from lease has no slot left, so its destructor returns nothing.
Lease::Lease(Lease&&) noexcept = default;

Lease& Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // Returns the connection held now while broken_ still describes it; the assignments below
        // overwrite that flag.
        release();
        pool_ = std::move(other.pool_);
        slot_ = std::move(other.slot_);
        broken_ = other.broken_;
    }
    return *this;
}

Lease::~Lease() { release(); }

// May be called repeatedly: moving slot_ out leaves it null, so a second call or the destructor
// returns nothing. pool_ stays set, so name still works afterwards.
void Lease::release() noexcept {
    if (slot_ && pool_) pool_->giveBack(std::move(slot_), broken_);
    slot_.reset();
}

fb::Attachment& Lease::attachment() {
    if (!slot_) throw DataError("数据库连接已经归还");
    return slot_->attachment;
}

const std::string& Lease::name() const noexcept { return pool_->name(); }

// Marks the lease and leaves the connection open; giveBack closes it instead of making it idle.
void Lease::noteError(const fb::Error& error) noexcept {
    if (isConnectionLost(error)) broken_ = true;
}

bool isConnectionLost(const fb::Error& error) noexcept {
    // isc_network_error, isc_net_read_err, isc_net_write_err, isc_lost_db_connection,
    // isc_shutdown, isc_att_shutdown, isc_conn_lost (engine error codes).
    static constexpr std::intptr_t lost[] = {335544721, 335544726, 335544727, 335544741,
                                             335544528, 335544856, 335545051};
    return std::any_of(std::begin(lost), std::end(lost), [&](std::intptr_t code) { return error.hasGds(code); });
}

// --- ConnectionPool ---

ConnectionPool::ConnectionPool(std::string name, fb::ConnectSettings settings, PoolSettings pool)
    : name_(std::move(name)), settings_(std::move(settings)), pool_(std::move(pool)) {}

ConnectionPool::~ConnectionPool() = default;

// Keeps one connection out of a single holder's reach when the pool has more than one: with
// maxConnections 10 and maxPerHolder 20 the share is 9. The result is at least 1, even for a
// maxPerHolder of 0, so a holder can get a connection.
std::size_t ConnectionPool::share() const noexcept {
    const std::size_t most = pool_.maxConnections > 1 ? pool_.maxConnections - 1 : 1;
    return std::max<std::size_t>(1, std::min(pool_.maxPerHolder, most));
}

Lease ConnectionPool::acquire(const std::string& holder) {
    // Declared before the lock so that, when an exception leaves the function, the lock is
    // released first and these connections close outside it.
    std::vector<std::unique_ptr<Idle>> expired;
    std::unique_lock lock(mutex_);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + pool_.acquireTimeout;
    // Capped at the deadline so that a call with room to open one tries that at its last moment
    // rather than failing.
    const auto openAt = std::min(start + pool_.openAfter, deadline);
    // The holder's count includes the connection being opened for it, so that its other calls
    // cannot pass its share meanwhile.
    const auto count = [&](int by) {
        if (holder.empty()) return;
        auto& n = held_[holder];
        // For -1 the cast wraps to the largest value and the unsigned sum comes out one lower, so
        // 3 becomes 2. Entries that reach 0 are erased, which limits the map to current holders.
        n += static_cast<std::size_t>(by);
        if (n == 0) held_.erase(holder);
    };
    for (;;) {
        takeExpired(expired);
        if (!holder.empty()) {
            auto it = held_.find(holder);
            if (it != held_.end() && it->second >= share()) {
                // at its share: one of its own must come back first, however many others are idle
                if (std::chrono::steady_clock::now() >= deadline)
                    throw DataError("您已有 " + std::to_string(share()) + " 个操作正在使用数据库连接（每个用户同时最多 " +
                                    std::to_string(share()) + " 个），请等它们完成后再试");
                ++waiting_;
                // Tells giveBack to wake everyone, since this waiter cannot use a connection
                // returned by another holder.
                ++waitingForShare_;
                returned_.wait_until(lock, deadline);
                --waitingForShare_;
                --waiting_;
                continue;
            }
        }
        if (!idle_.empty()) {
            // The most recently returned connection: the others may then age out.
            std::unique_ptr<Lease::Slot> slot = std::move(idle_.back()->slot);
            idle_.pop_back();
            ++lent_;
            count(+1);
            slot->holder = holder;
            notify(lock);
            lock.unlock();
            expired.clear();  // closed outside the lock
            return Lease(shared_from_this(), std::move(slot));
        }
        // Every connection is lent. Beyond the first few, the call first waits a moment for one to
        // come back, which in a crowd of short calls is mostly sooner than an opening; then opens
        // one, one at a time: while it opens, other calls wait for it or for one to come back. A
        // burst therefore opens as many connections as it lasts opening times beyond the wait,
        // not one per call in it.
        const auto now = std::chrono::steady_clock::now();
        // Openings under way count as taken, so that several calls together cannot pass the
        // maximum.
        const bool room = lent_ + opening_ < pool_.maxConnections;
        const bool waited = lent_ + opening_ < pool_.openAtOnce || now >= openAt;
        // A zero timeout leaves no time to wait, so such a call opens at once even while another
        // opening is under way.
        if (room && ((opening_ == 0 && waited) || pool_.acquireTimeout.count() == 0)) break;
        if (now >= deadline)
            throw DataError("数据库连接已全部占用（账套“" + name_ + "”最多 " + std::to_string(pool_.maxConnections) +
                            " 个连接），请稍后再试");
        ++waiting_;
        // If this call could open one itself, it wakes at openAt to do so; otherwise it sleeps
        // until notified or out of time. The loop then checks everything again, so a spurious
        // wakeup does no harm.
        returned_.wait_until(lock, room && opening_ == 0 ? openAt : deadline);
        --waiting_;
    }
    ++opening_;
    count(+1);
    // Read before unlocking: if clear runs while the connection is being opened, the slot keeps
    // the older number and is closed when it comes back.
    const std::uint64_t generation = generation_;
    lock.unlock();
    expired.clear();
    auto slot = std::make_unique<Lease::Slot>();
    try {
        slot->attachment = pool_.connect(settings_);
    } catch (...) {
        // Undoes the reservation made before connecting, then wakes the waiters, because one of
        // them may now open.
        lock.lock();
        --opening_;
        count(-1);
        returned_.notify_all();
        throw;
    }
    slot->generation = generation;
    slot->holder = holder;
    lock.lock();
    // The slot passes from opening to lent under one lock, so lent_ + opening_ does not dip and
    // let an extra opening through.
    --opening_;
    ++lent_;
    returned_.notify_all();  // a waiter past its wait may open the next
    notify(lock);
    return Lease(shared_from_this(), std::move(slot));
}

void ConnectionPool::giveBack(std::unique_ptr<Lease::Slot> slot, bool broken) noexcept {
    std::unique_lock lock(mutex_);
    --lent_;
    if (!slot->holder.empty())
        if (auto it = held_.find(slot->holder); it != held_.end() && --it->second == 0) held_.erase(it);
    // A connection opened in generation 0 and returned after one clear meets generation 1 here and
    // is closed rather than lent again.
    if (broken || !slot->attachment.attached() || slot->generation != generation_) {
        lock.unlock();
        slot.reset();  // closes it
        lock.lock();
        returned_.notify_all();  // room to open one: for whichever waiter may
    } else {
        idle_.push_back(std::make_unique<Idle>(Idle{std::move(slot), pool_.now()}));
        // a holder waiting for its share may be woken first and leave the connection to the others
        if (waitingForShare_ > 0) returned_.notify_all();
        else returned_.notify_one();
    }
    notify(lock);
}

// The caller must hold mutex_. Connections are moved out, not closed, so that the caller can close
// them after unlocking.
void ConnectionPool::takeExpired(std::vector<std::unique_ptr<Idle>>& out) {
    const auto now = pool_.now();
    for (auto it = idle_.begin(); it != idle_.end();) {
        if (now - (*it)->since >= pool_.idleTimeout) {
            out.push_back(std::move(*it));
            it = idle_.erase(it);
        } else {
            ++it;
        }
    }
}

void ConnectionPool::dropIdle() {
    std::vector<std::unique_ptr<Idle>> expired;
    std::unique_lock lock(mutex_);
    takeExpired(expired);
    if (expired.empty()) return;
    lock.unlock();
    expired.clear();
    lock.lock();
    notify(lock);
}

void ConnectionPool::clear() {
    std::unique_lock lock(mutex_);
    // Idle connections are closed now, while lent ones keep working and are closed by giveBack
    // because their generation no longer matches.
    ++generation_;
    auto closing = std::move(idle_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    idle_.clear();
    lock.unlock();
    closing.clear();
    lock.lock();
    notify(lock);
}

std::size_t ConnectionPool::idleCount() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

std::size_t ConnectionPool::lentCount() const {
    std::lock_guard lock(mutex_);
    return lent_;
}

std::size_t ConnectionPool::heldBy(const std::string& holder) const {
    std::lock_guard lock(mutex_);
    auto it = held_.find(holder);
    return it == held_.end() ? 0 : it->second;
}

std::size_t ConnectionPool::waitingCount() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

void ConnectionPool::setCountListener(std::function<void(std::size_t)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

// Needs the lock held and returns with it held, but releases it around the call so that the
// listener can query the pool. Callers must not rely on state they read before it. Connections
// still being opened are not in the count.
void ConnectionPool::notify(std::unique_lock<std::mutex>& lock) {
    if (!listener_) return;
    auto listener = listener_;
    const std::size_t count = lent_ + idle_.size();
    lock.unlock();
    try {
        listener(count);
    } catch (...) {
        // A listener only reports; its failure must not break lending.
    }
    lock.lock();
}

// --- ConnectionManager ---

ConnectionManager::ConnectionManager(PoolSettings pool)
    : settings_(std::move(pool)), listener_(std::make_shared<std::function<void(std::size_t)>>()) {}

// Leases can keep a pool alive longer than the manager, and the listener set by define captures
// this, so it is removed here.
ConnectionManager::~ConnectionManager() {
    std::lock_guard lock(mutex_);
    for (auto& [name, pool] : pools_) pool->setCountListener({});
}

void ConnectionManager::define(const std::string& name, const fb::ConnectSettings& settings) {
    if (name.empty()) throw DataError("数据库连接定义的名称不能为空");
    auto pool = std::make_shared<ConnectionPool>(name, settings, settings_);
    // The pool's own count is ignored, as the outer listener gets the total over the pools.
    // connectionCount locks mutex_ itself, hence the inner block that releases it first.
    pool->setCountListener([this](std::size_t) {
        std::function<void(std::size_t)> listener;
        {
            std::lock_guard lock(mutex_);
            listener = *listener_;
        }
        if (listener) listener(connectionCount());
    });
    std::shared_ptr<ConnectionPool> old;
    {
        std::lock_guard lock(mutex_);
        auto& slot = pools_[upperAscii(name)];
        old = std::exchange(slot, std::move(pool));
    }
    if (old) {
        // Done after mutex_ is released, because clear reports through the listener, which locks
        // it again. The listener is detached afterwards so that this last report still goes out.
        // Leases from the old pool remain usable and keep it alive.
        old->clear();
        old->setCountListener({});
    }
}

void ConnectionManager::remove(std::string_view name) {
    std::shared_ptr<ConnectionPool> old;
    {
        std::lock_guard lock(mutex_);
        auto it = pools_.find(upperAscii(name));
        if (it == pools_.end()) return;
        old = std::move(it->second);
        pools_.erase(it);
    }
    old->clear();
    old->setCountListener({});
}

// Returns null for an unknown name, where pool throws. The shared pointer keeps the pool alive
// even if it is removed meanwhile.
std::shared_ptr<ConnectionPool> ConnectionManager::find(std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = pools_.find(upperAscii(name));
    return it == pools_.end() ? nullptr : it->second;
}

bool ConnectionManager::has(std::string_view name) const { return find(name) != nullptr; }

std::shared_ptr<ConnectionPool> ConnectionManager::pool(std::string_view name) const {
    auto p = find(name);
    if (!p) throw DataError("找不到数据库连接定义：" + std::string(name));
    return p;
}

Lease ConnectionManager::acquire(std::string_view name, const std::string& holder) { return pool(name)->acquire(holder); }

// Copies the pool list first so that mutex_ is not held while the pools' own locks are taken. The
// counts are read one after another, so the sum is not a snapshot of a single moment.
std::size_t ConnectionManager::connectionCount() const {
    std::vector<std::shared_ptr<ConnectionPool>> pools;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [n, p] : pools_) pools.push_back(p);
    }
    std::size_t count = 0;
    for (const auto& p : pools) count += p->idleCount() + p->lentCount();
    return count;
}

void ConnectionManager::setCountListener(std::function<void(std::size_t)> listener) {
    std::lock_guard lock(mutex_);
    *listener_ = std::move(listener);
}

void ConnectionManager::dropIdle() {
    std::vector<std::shared_ptr<ConnectionPool>> pools;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [n, p] : pools_) pools.push_back(p);
    }
    for (const auto& p : pools) p->dropIdle();
}

} // namespace zembra::data
