/*
 * Keeps an attachment's prepared statements for reuse by SQL text and drops the longest unused
 * ones when over the limit. take() moves a statement out to the caller and put() hands it back at
 * the front of the list, so one in use sits outside the cache. Two process-wide atomics tie the
 * caches to DDL: put() refuses while a metadata change is under way, and both calls discard
 * statements of an older epoch. beginMetadataChange() and endMetadataChange() step these and empty
 * the caches of that database through the registry.
 */
#include "internal.hpp"
#include "prepared.hpp"
#include "sql_text.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <iterator>

namespace zembra::fb::detail {

Prepared::~Prepared() { discard(false); }

// free() gives up the interface itself when it succeeds; otherwise release() has to drop the
// reference. The pointers are nulled, so the destructor's second call does nothing.
void Prepared::discard(bool attached) noexcept {
    if (stmt) {
        Firebird::IStatement* s = std::exchange(stmt, nullptr);
        bool freed = false;
        if (attached) {
            Status st;  // a status of its own: this may run while an error is in flight
            s->free(&st.w);
            freed = !(st.w.getState() & Firebird::IStatus::STATE_ERRORS);
        }
        if (!freed) s->release();
    }
    if (inMeta) std::exchange(inMeta, nullptr)->release();
    if (outMeta) std::exchange(outMeta, nullptr)->release();
}

void Prepared::clearParameters() noexcept {
    for (const Field& f : in) {
        short null = -1;
        std::memcpy(inBuf.data() + f.nullOffset, &null, sizeof null);
    }
}

bool Prepared::reusable() const noexcept {
    switch (type) {
    case isc_info_sql_stmt_select:
    case isc_info_sql_stmt_select_for_upd:
    case isc_info_sql_stmt_insert:
    case isc_info_sql_stmt_update:
    case isc_info_sql_stmt_delete:
    case isc_info_sql_stmt_exec_procedure: return true;
    default: return false;
    }
}

namespace {

std::atomic<std::uint64_t> epoch{1};
std::atomic<int> changing{0};  // attachments with DDL under way

// Every statement cache of the process, so that DDL can free what the others keep. Never
// destroyed: attachments may outlive the statics of this file at exit.
std::mutex registryMutex;
std::vector<StatementCache*>& registry() {
    static auto* caches = new std::vector<StatementCache*>;
    return *caches;
}

// Frees what the attachments to `database` keep.
void clearCachesOf(const std::string& database) noexcept {
    // Locks are taken registry first, then the cache's own; code holding mutex_ must not reach for
    // this one.
    std::lock_guard lock(registryMutex);
    for (StatementCache* c : registry())
        if (c->database() == database) c->clear(true);
}

} // namespace

StatementCache::StatementCache() {
    std::lock_guard lock(registryMutex);
    registry().push_back(this);
}

void StatementCache::setDatabase(std::string database) {
    std::lock_guard lock(registryMutex);
    database_ = std::move(database);
}

StatementCache::~StatementCache() {
    {
        // Leaves the registry first, so that DDL elsewhere can't reach a cache being torn down.
        std::lock_guard lock(registryMutex);
        std::erase(registry(), this);
    }
    clear(false);
}

std::unique_ptr<Prepared> StatementCache::take(std::string_view sql) {
    std::unique_lock lock(mutex_);
    auto it = bySql_.find(sql);
    if (it == bySql_.end()) return nullptr;
    List::iterator at = it->second;
    bySql_.erase(it);
    std::unique_ptr<Prepared> p = std::move(*at);
    lru_.erase(at);
    // The discard below may call the server, so it runs unlocked.
    lock.unlock();
    // Kept from before DDL on another database path to the same file, say: prepared again.
    if (p->epoch != epoch.load()) {
        p->discard(true);
        return nullptr;
    }
    return p;
}

void StatementCache::put(std::unique_ptr<Prepared> prepared) {
    std::unique_lock lock(mutex_);
    if (limit_ == 0 || !prepared->reusable() || changing.load() > 0 || prepared->epoch != epoch.load()) {
        lock.unlock();
        prepared->discard(true);
        return;
    }
    prepared->clearParameters();
    lru_.push_front(std::move(prepared));
    bySql_.emplace(std::string_view(lru_.front()->sql), lru_.begin());
    trim();
}

void StatementCache::trim() {
    while (lru_.size() > limit_) {
        List::iterator last = std::prev(lru_.end());
        // The same SQL may be cached more than once; comparing list iterators removes the entry of
        // this very statement.
        auto [from, to] = bySql_.equal_range(std::string_view((*last)->sql));
        for (auto i = from; i != to; ++i)
            if (i->second == last) {
                bySql_.erase(i);
                break;
            }
        (*last)->discard(true);
        lru_.erase(last);
    }
}

void StatementCache::clear(bool attached) noexcept {
    std::lock_guard lock(mutex_);
    bySql_.clear();
    for (auto& p : lru_) p->discard(attached);
    lru_.clear();
}

void StatementCache::setLimit(std::size_t limit) {
    std::lock_guard lock(mutex_);
    limit_ = limit;
    trim();
}

std::size_t StatementCache::size() const {
    std::lock_guard lock(mutex_);
    return lru_.size();
}

std::size_t StatementCache::limit() const {
    std::lock_guard lock(mutex_);
    return limit_;
}

std::uint64_t metadataEpoch() noexcept { return epoch.load(); }

// Errs towards true: a word not listed, EXECUTE for one, counts as a possible change.
bool mayChangeMetadata(std::string_view sql) {
    const std::string word = upperAscii(leadingWords(sql).first);
    for (const char* safe : {"SELECT", "INSERT", "UPDATE", "DELETE", "MERGE", "SAVEPOINT", "RELEASE", "ROLLBACK", "COMMIT"})
        if (word == safe) return false;
    return true;
}

void beginMetadataChange(AttachmentState& state) {
    if (!state.changingMetadata) {
        state.changingMetadata = true;
        // Raised before the clearing: a put() already past its check holds mutex_, so clear()
        // waits and sweeps its statement too.
        ++changing;
    }
    ++epoch;
    clearCachesOf(state.settings.database);
}

void endMetadataChange(AttachmentState& state) noexcept {
    if (!state.changingMetadata) return;
    state.changingMetadata = false;
    // Stepped before `changing` drops: a statement prepared during the change at epoch 6 is stale
    // at 7 by the time put() accepts again.
    ++epoch;
    --changing;
    clearCachesOf(state.settings.database);
}

} // namespace zembra::fb::detail
