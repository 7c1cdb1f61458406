#pragma once

#include <memory>

namespace Firebird { class ITransaction; }

namespace zembra::fb {

class Attachment;
namespace detail { struct AttachmentState; }

enum class Isolation {
    Snapshot,       // concurrency: one view of the database for the whole transaction
    ReadCommitted,  // read committed, record version
    Consistency,    // snapshot with table stability
};

struct TransactionOptions {
    bool readOnly = false;
    Isolation isolation = Isolation::ReadCommitted;
    bool wait = true;
    // Seconds to wait for a lock when `wait` is set; 0 waits without limit.
    unsigned lockTimeout = 0;

    static TransactionOptions readOnlySnapshot() { return {true, Isolation::Snapshot, true, 0}; }
};

// A transaction, and at the same time its guard: one that is neither committed nor rolled back
// when destroyed is rolled back (errors in that rollback are swallowed).
class Transaction {
public:
    explicit Transaction(Attachment& attachment, const TransactionOptions& options = {});
    Transaction(Transaction&&) noexcept;
    Transaction& operator=(Transaction&&) noexcept;
    ~Transaction();

    bool active() const noexcept { return tra_ != nullptr; }
    void commit();
    // Commits and keeps the transaction (and its cursors) open.
    void commitRetaining();
    void rollback();
    void rollbackRetaining();

    Firebird::ITransaction* raw() const noexcept { return tra_; }
    const std::shared_ptr<detail::AttachmentState>& state() const { return state_; }

private:
    void release() noexcept;
    std::shared_ptr<detail::AttachmentState> state_;
    Firebird::ITransaction* tra_ = nullptr;
};

} // namespace zembra::fb
