#pragma once

#include <memory>

namespace Firebird { class ITransaction; }

namespace zembra::fb {

class Attachment;
namespace detail {
struct AttachmentState;
// The engine's transaction, shared with the statements run in it so that they can tell when it
// has ended.
struct TransactionHandle {
    Firebird::ITransaction* tra = nullptr;
};
} // namespace detail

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

    bool active() const noexcept { return handle_ && handle_->tra; }
    void commit();
    // Commits and keeps the transaction (and its cursors) open.
    void commitRetaining();
    void rollback();
    void rollbackRetaining();

    Firebird::ITransaction* raw() const noexcept { return active() ? handle_->tra : nullptr; }
    const std::shared_ptr<detail::AttachmentState>& state() const { return state_; }
    const std::shared_ptr<detail::TransactionHandle>& handle() const { return handle_; }

private:
    void release() noexcept;
    Firebird::ITransaction* live() const;
    std::shared_ptr<detail::AttachmentState> state_;
    std::shared_ptr<detail::TransactionHandle> handle_;
};

} // namespace zembra::fb
