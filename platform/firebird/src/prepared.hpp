#pragma once

// Shared between the layer's sources only; never installed.

#include "zembra/fb/types.hpp"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Firebird {
class IStatement;
class IMessageMetadata;
} // namespace Firebird

namespace zembra::fb::detail {

struct AttachmentState;

// One parameter or column in the engine's message buffer.
struct Field {
    unsigned type = 0;
    int subType = 0;
    int places = 0;  // decimal places (the engine's scale, negated)
    unsigned length = 0;
    unsigned charSet = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

// What preparing one SQL text gives: the engine's statement, the description of its parameters and
// columns and their message buffers. One fb::Statement uses it at a time; between uses the
// attachment keeps it in its StatementCache.
struct Prepared {
    Prepared() = default;
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared();

    // Frees the engine's statement (its memory and its locks on tables and procedures) while the
    // attachment is open, otherwise only lets go of the interface.
    void discard(bool attached) noexcept;
    // Every parameter back to NULL, as a fresh statement has them.
    void clearParameters() noexcept;
    // Kinds whose statement is worth keeping: queries, INSERT/UPDATE/DELETE and EXECUTE PROCEDURE
    // (DDL and transaction control are prepared for one run).
    bool reusable() const noexcept;

    std::string sql;     // the text as written, with ":name" markers: the key of the cache
    std::string native;  // the text the engine prepares ("?" markers only)
    Firebird::IStatement* stmt = nullptr;
    Firebird::IMessageMetadata* inMeta = nullptr;
    Firebird::IMessageMetadata* outMeta = nullptr;
    unsigned type = 0;
    std::vector<Field> in, out;
    std::vector<ColumnInfo> inInfo, outInfo;
    std::vector<std::string> names;                               // per position
    std::vector<std::pair<std::string, std::vector<int>>> byName;  // upper-case name -> positions
    std::vector<unsigned char> inBuf, outBuf;
    std::uint64_t epoch = 0;  // the process's metadata epoch when it was prepared
};

// The prepared statements of one attachment not in use now, by their SQL text, the least recently
// used freed beyond the limit. A Statement takes one out while it lives, so two live statements of
// one text never share one; a text can have several kept when several were in use together.
//
// A prepared statement holds the engine's existence locks on the tables, indexes and procedures it
// uses, and a procedure altered by another attachment keeps running its old body in it (the engine
// reports nothing). So DDL run through this layer (see beginMetadataChange) first frees the kept
// statements of every attachment of the process to the same database (as its path is written), no
// statement is kept anywhere while the DDL is uncommitted, and every statement prepared before its
// end is freed when it comes back or is taken (the metadata epoch). The lock guards the kept
// statements against that freeing from the DDL's thread; the engine serialises the calls on one
// attachment.
class StatementCache {
public:
    StatementCache();
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The database of the attachment (its path as written), once attached.
    void setDatabase(std::string database);
    const std::string& database() const noexcept { return database_; }  // under the registry's lock

    // The prepared statement of this text, out of the cache; null when none is kept.
    std::unique_ptr<Prepared> take(std::string_view sql);
    // Keeps a prepared statement no longer in use (its cursor closed, its parameters NULL) and
    // frees the least recently used beyond the limit; frees it instead when it is not of a kind
    // worth keeping, the limit is 0, DDL is under way or was run since it was prepared.
    void put(std::unique_ptr<Prepared> prepared);
    // Frees every kept statement: before a detach, or while the attachment is still open
    // (`attached` false lets go of the engine's objects without a call).
    void clear(bool attached) noexcept;
    void setLimit(std::size_t limit);

    std::size_t size() const;
    std::size_t limit() const;
    // Statements prepared by the engine on this attachment, kept or not (for tests and benches).
    std::uint64_t prepares = 0;

    static constexpr std::size_t kDefaultLimit = 64;

private:
    using List = std::list<std::unique_ptr<Prepared>>;
    void trim();  // under the lock

    mutable std::mutex mutex_;
    List lru_;  // most recently returned first
    std::unordered_multimap<std::string_view, List::iterator> bySql_;  // keys view Prepared::sql
    std::size_t limit_ = kDefaultLimit;
    std::string database_;
};

// The process's metadata epoch: a statement prepared in an earlier one is not kept.
std::uint64_t metadataEpoch() noexcept;
// Whether a text run with executeImmediate may change metadata: everything but queries, data
// changes and savepoints (EXECUTE BLOCK and procedures may run DDL through EXECUTE STATEMENT).
bool mayChangeMetadata(std::string_view sql);
// Before DDL on an attachment: a new epoch, and the kept statements of every attachment to its
// database freed so that none holds a lock that the DDL waits for. Until endMetadataChange no
// statement is kept.
void beginMetadataChange(AttachmentState& state);
// When a transaction of an attachment that ran DDL ends (its DDL now carried out or undone): a new
// epoch, and the statements kept meanwhile freed. Does nothing for an attachment that ran none.
void endMetadataChange(AttachmentState& state) noexcept;

} // namespace zembra::fb::detail
