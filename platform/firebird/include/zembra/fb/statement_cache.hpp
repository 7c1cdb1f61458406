#pragma once

#include <cstddef>
#include <cstdint>

namespace zembra::fb {

class Attachment;

// An attachment keeps the statements it prepared for reuse, by their SQL text (see Statement).
struct StatementCacheFigures {
    std::uint64_t prepares = 0;  // statements the engine prepared on this attachment so far
    std::size_t kept = 0;        // prepared statements kept now, not in use
    std::size_t limit = 0;       // the most kept; beyond it the least recently used are freed
};

StatementCacheFigures statementCache(const Attachment& attachment);
// How many prepared statements the attachment keeps at most; 0 keeps none. Lowering it frees the
// least recently used at once.
void setStatementCacheLimit(Attachment& attachment, std::size_t limit);

} // namespace zembra::fb
