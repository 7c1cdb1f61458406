/*
 * Opens, creates, detaches and drops Firebird databases and runs transactions on them. open()
 * builds a parameter block, attaches through the dispatcher and hands back an AttachmentState, on
 * which the Attachment and its Transactions then work together. Engine errors land in the status
 * of that state and become exceptions through check(), except in cleanup, which must not throw.
 * DDL is bracketed: executeImmediate() calls beginMetadataChange() before it runs, and the end of
 * the transaction, a detach or a drop calls endMetadataChange(). Kept statements have to be freed
 * before the attachment closes.
 */
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/statement_cache.hpp"
#include "zembra/fb/transaction.hpp"

#include "internal.hpp"

#include <cctype>
#include <utility>

namespace zembra::fb {

namespace detail {

// The static is set on the first call and reused after that; C++ makes this initialisation
// thread-safe.
Firebird::IMaster* master() {
    static Firebird::IMaster* m = Firebird::fb_get_master_interface();
    return m;
}

Firebird::IUtil* util() {
    static Firebird::IUtil* u = master()->getUtilInterface();
    return u;
}

// The order matters: an open metadata change is ended first, then the kept statements are freed
// while the attachment can still take the calls, then it is detached, and the provider goes last.
// The status member is still alive here, because members are destroyed after this body.
AttachmentState::~AttachmentState() {
    endMetadataChange(*this);
    statements.clear(att != nullptr);
    if (att) {
        att->detach(&status.w);
        // A successful detach gives up the interface itself; after a failed one the reference is
        // still ours and has to be released.
        if (status.w.getState() & Firebird::IStatus::STATE_ERRORS) att->release();
        att = nullptr;
    }
    if (provider) provider->release();
}

// Works byte by byte, so the length stays the same. The cast to unsigned char is needed because
// std::toupper has undefined behaviour for a negative char, as bytes above 127 can be.
std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Equal sizes are checked first, which is what makes indexing b with a's range valid.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace detail

namespace {

using detail::AttachmentState;

// The embedded engine collects old record versions in the attachment that meets them
// ("cooperative") instead of in a collector thread of its own. That thread can end on an error
// while it holds a page latch, and the cache flush of the last detach then waits for it for ever;
// cooperative collection has no such thread. The setting travels in the connect block rather
// than in a configuration folder of our own (the FIREBIRD variable), which would have to carry
// the engine's plug-ins, messages and character sets too and would change every Firebird program
// the process starts.
constexpr const char* kEmbeddedConfig = "GCPolicy = cooperative";

// Whether the embedded engine of this process opens the database: a path that begins with "/" or
// names no host.
bool embedded(const std::string& database) {
    // The leading slash is tested first, so "/data/a:b.fdb" still counts as embedded, while
    // "host:/data/a.fdb" does not. A bare name such as "employee" has no colon and counts as
    // embedded.
    return !database.empty() && (database.front() == '/' || database.find(':') == std::string::npos);
}

// Builds the parameter block of an attach or create.
std::vector<unsigned char> connectBlock(const ConnectSettings& s, const CreateOptions* create) {
    detail::Status st;
    Firebird::IXpbBuilder* b = detail::util()->getXpbBuilder(&st.w, Firebird::IXpbBuilder::DPB, nullptr, 0);
    st.check();
    // Disposes of the builder on each way out, also when a check below throws.
    struct Dispose { Firebird::IXpbBuilder* b; ~Dispose() { b->dispose(); } } guard{b};
    if (!s.user.empty()) b->insertString(&st.w, isc_dpb_user_name, s.user.c_str());
    if (!s.password.empty()) b->insertString(&st.w, isc_dpb_password, s.password.c_str());
    if (!s.role.empty()) b->insertString(&st.w, isc_dpb_sql_role_name, s.role.c_str());
    b->insertString(&st.w, isc_dpb_lc_ctype, "UTF8");
    if (embedded(s.database)) b->insertString(&st.w, isc_dpb_config, kEmbeddedConfig);
    // A create takes forced writes from its own options and ignores the connect setting. An attach
    // sends the tag only when the setting has a value; otherwise the database keeps what it has
    // stored.
    if (create) {
        b->insertInt(&st.w, isc_dpb_page_size, static_cast<int>(create->pageSize));
        b->insertString(&st.w, isc_dpb_set_db_charset, create->defaultCharset.c_str());
        b->insertInt(&st.w, isc_dpb_sql_dialect, 3);
        b->insertInt(&st.w, isc_dpb_force_write, create->forcedWrites ? 1 : 0);
    } else if (s.forcedWrites) {
        b->insertInt(&st.w, isc_dpb_force_write, *s.forcedWrites ? 1 : 0);
    }
    st.check();
    const unsigned char* p = b->getBuffer(&st.w);
    unsigned len = b->getBufferLength(&st.w);
    st.check();
    // The bytes are copied because the buffer belongs to the builder, which the guard disposes of
    // on return.
    return std::vector<unsigned char>(p, p + len);
}

std::shared_ptr<AttachmentState> open(const ConnectSettings& settings, const CreateOptions* create) {
    if (settings.database.empty()) throw Error("no database given");
    // The state exists before the attach, so if a later step throws, its destructor releases the
    // provider.
    auto state = std::make_shared<AttachmentState>();
    state->settings = settings;
    state->provider = detail::master()->getDispatcher();
    std::vector<unsigned char> dpb = connectBlock(settings, create);
    auto& st = state->status;
    if (create)
        state->att = state->provider->createDatabase(&st.w, settings.database.c_str(),
                                                     static_cast<unsigned>(dpb.size()), dpb.data());
    else
        state->att = state->provider->attachDatabase(&st.w, settings.database.c_str(),
                                                     static_cast<unsigned>(dpb.size()), dpb.data());
    st.check();
    // Set only after the attach has succeeded; DDL uses this path to find the caches of other
    // attachments to the same database.
    state->statements.setDatabase(settings.database);
    return state;
}

} // namespace

Attachment::Attachment(std::shared_ptr<detail::AttachmentState> state) : state_(std::move(state)) {}
// Moving leaves the source with a null state, which attached(), raw() and settings() test for.
Attachment::Attachment(Attachment&&) noexcept = default;
Attachment& Attachment::operator=(Attachment&&) noexcept = default;
Attachment::~Attachment() = default;

Attachment Attachment::attach(const ConnectSettings& settings) { return Attachment(open(settings, nullptr)); }

Attachment Attachment::create(const ConnectSettings& settings, const CreateOptions& options) {
    return Attachment(open(settings, &options));
}

bool Attachment::attached() const noexcept { return state_ && state_->att; }

// Does nothing when already detached. If the engine refuses, check() throws before the pointer is
// cleared, so the attachment still counts as open and the destructor tries again.
void Attachment::detach() {
    if (!attached()) return;
    detail::endMetadataChange(*state_);
    state_->statements.clear(true);
    auto& st = state_->status;
    state_->att->detach(&st.w);
    st.check();
    state_->att = nullptr;
}

// Unlike detach(), this throws when nothing is open. The pointer is cleared only after success, so
// a failed drop leaves the attachment usable and still to be detached.
void Attachment::drop() {
    Firebird::IAttachment* att = state_ ? state_->attachment() : nullptr;
    if (!att) throw Error("the attachment is not open");
    detail::endMetadataChange(*state_);
    state_->statements.clear(true);
    auto& st = state_->status;
    att->dropDatabase(&st.w);
    st.check();
    state_->att = nullptr;
}

void Attachment::executeImmediate(Transaction& tr, std::string_view sql) {
    auto& s = *state_;
    // The hook sees the text before it runs, so statements that then fail are reported too.
    if (s.hook) {
        std::vector<MonitorParameter> none;
        s.hook(MonitorEvent{sql, none});
    }
    // Must come before the execute: kept statements hold existence locks that the DDL would wait
    // for.
    if (detail::mayChangeMetadata(sql)) detail::beginMetadataChange(s);
    // A string_view need not end in a zero byte, and the length 0 passed below tells the engine to
    // read up to one.
    std::string text(sql);
    s.attachment()->execute(&s.status.w, tr.raw(), 0, text.c_str(), SQL_DIALECT_V6, nullptr, nullptr,
                            nullptr, nullptr);
    s.status.check();
}

// Runs in a transaction of its own. If the statement throws, commit() is not reached and the
// destructor of tr rolls back.
void Attachment::executeImmediate(std::string_view sql) {
    Transaction tr(*this);
    executeImmediate(tr, sql);
    tr.commit();
}

void Attachment::setStatementHook(StatementHook hook) {
    if (!state_) throw Error("the attachment is not open");
    state_->hook = std::move(hook);
}

const ConnectSettings& Attachment::settings() const {
    if (!state_) throw Error("the attachment is not open");
    return state_->settings;
}

Firebird::IAttachment* Attachment::raw() const { return state_ ? state_->att : nullptr; }

// ---------------------------------------------------------------- statement cache

StatementCacheFigures statementCache(const Attachment& attachment) {
    if (!attachment.state()) throw Error("the attachment is not open");
    const auto& c = attachment.state()->statements;
    return {c.prepares, c.size(), c.limit()};
}

void setStatementCacheLimit(Attachment& attachment, std::size_t limit) {
    if (!attachment.state()) throw Error("the attachment is not open");
    attachment.state()->statements.setLimit(limit);
}

// ---------------------------------------------------------------- Transaction

namespace {

// The version byte has to come first; the tags for access, isolation and waiting follow it.
std::vector<unsigned char> transactionBlock(const TransactionOptions& o) {
    std::vector<unsigned char> tpb{isc_tpb_version3};
    tpb.push_back(o.readOnly ? isc_tpb_read : isc_tpb_write);
    switch (o.isolation) {
    case Isolation::Snapshot: tpb.push_back(isc_tpb_concurrency); break;
    case Isolation::Consistency: tpb.push_back(isc_tpb_consistency); break;
    case Isolation::ReadCommitted:
        tpb.push_back(isc_tpb_read_committed);
        // Reads the latest committed version of a record even when a newer uncommitted one exists.
        tpb.push_back(isc_tpb_rec_version);
        break;
    }
    if (o.wait) {
        tpb.push_back(isc_tpb_wait);
        // Without a positive timeout no tag is sent, and the wait has no limit of its own.
        if (o.lockTimeout > 0) {
            tpb.push_back(isc_tpb_lock_timeout);
            tpb.push_back(4);
            // The value follows its length byte, lowest byte first: a timeout of 300 gives 2C 01
            // 00 00.
            for (int i = 0; i < 4; ++i) tpb.push_back(static_cast<unsigned char>(o.lockTimeout >> (8 * i)));
        }
    } else {
        tpb.push_back(isc_tpb_nowait);
    }
    return tpb;
}

} // namespace

Transaction::Transaction(Attachment& attachment, const TransactionOptions& options)
    : state_(attachment.state()), handle_(std::make_shared<detail::TransactionHandle>()) {
    if (!state_) throw Error("the attachment is not open");
    std::vector<unsigned char> tpb = transactionBlock(options);
    handle_->tra = state_->attachment()->startTransaction(&state_->status.w, static_cast<unsigned>(tpb.size()), tpb.data());
    state_->status.check();
}

Transaction::Transaction(Transaction&& other) noexcept = default;

// The transaction held so far is rolled back before the other is taken over. The self-test keeps
// an assignment to itself from rolling back its own work.
Transaction& Transaction::operator=(Transaction&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
        handle_ = std::move(other.handle_);
    }
    return *this;
}

Transaction::~Transaction() { release(); }

// Rolls back what was not committed and swallows errors. The handle is emptied first, so whoever
// shares it sees the transaction as ended. When the attachment is already closed or the rollback
// fails, only the interface reference is released.
void Transaction::release() noexcept {
    if (!active()) return;
    Firebird::ITransaction* tra = std::exchange(handle_->tra, nullptr);
    bool done = false;
    if (state_->att) {
        detail::Status st;  // a fresh status: the destructor may run while an error is in flight
        tra->rollback(&st.w);
        done = !(st.w.getState() & Firebird::IStatus::STATE_ERRORS);
    }
    if (!done) tra->release();
    detail::endMetadataChange(*state_);
}

Firebird::ITransaction* Transaction::live() const {
    if (!active()) throw Error("the transaction is not active");
    return handle_->tra;
}

// The handle is emptied only after the check, so a failed commit leaves the transaction active and
// the caller can still roll it back. On success the engine gives up the interface, so no release
// follows.
void Transaction::commit() {
    live()->commit(&state_->status.w);
    state_->status.check();
    handle_->tra = nullptr;
    detail::endMetadataChange(*state_);  // DDL run in it is now carried out or undone
}

// The handle stays, as the transaction goes on in the same context; DDL run so far is committed,
// so the metadata change ends here.
void Transaction::commitRetaining() {
    live()->commitRetaining(&state_->status.w);
    state_->status.check();
    detail::endMetadataChange(*state_);
}

void Transaction::rollback() {
    live()->rollback(&state_->status.w);
    state_->status.check();
    handle_->tra = nullptr;
    detail::endMetadataChange(*state_);  // DDL run in it is now carried out or undone
}

// Undoes the work so far but keeps the transaction active for further statements.
void Transaction::rollbackRetaining() {
    live()->rollbackRetaining(&state_->status.w);
    state_->status.check();
    detail::endMetadataChange(*state_);
}

} // namespace zembra::fb
