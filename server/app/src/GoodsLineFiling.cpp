/*
 * Runs one round that has the database of each account set file its logged goods lines through a
 * stored procedure. Account sets without a connection pool are passed over, and the last error of
 * each one is remembered so that a repeated failure is logged once.
 */
#include "kv/app/GoodsLineFiling.hpp"

#include "kv/app/ServerEvents.hpp"
#include "kv/server/ProfileManager.hpp"
#include "kv/server/ServerObject.hpp"

#include "zembra/fb/error.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

namespace kv::app {

namespace fb = zembra::fb;

namespace {

// Moves the database's log of goods lines into GOODSLINE, in a transaction of its own.
void FileGoodsLines(fb::Attachment& attachment) {
    // Without waiting, a lock conflict fails at once instead of holding up the round.
    fb::Transaction tr(attachment, {.readOnly = false, .isolation = fb::Isolation::ReadCommitted, .wait = false});
    fb::Statement st(attachment, tr, "SELECT FILED FROM P_FILE_GOODSLINES");
    st.open(tr);
    st.fetch();
    st.close();
    tr.commit();
}

} // namespace

void GoodsLineFiling::Run(const std::function<bool()>& stopping) {
    auto& profiles = kv::server::ServerObject().GetProfileManager();
    const auto held = profiles.TryHoldOperations();
    // While another operation holds the lock, the whole round is skipped and left to the next one.
    if (!held.owns_lock()) return;
    for (const auto& profile : profiles.ProfileList().Items()) {
        if (stopping()) return;
        if (!connections_.has(profile.Name)) continue;
        try {
            zembra::data::Lease lease = connections_.acquire(profile.Name);
            try {
                FileGoodsLines(lease.attachment());
            } catch (const fb::Error& e) {
                lease.noteError(e);
                throw;
            }
            // Success forgets the old error, so the same failure later is logged again.
            failures_.erase(profile.Name);
        } catch (const std::exception& e) {
            auto& last = failures_[profile.Name];
            if (last != e.what()) PostLogLine("商品明细归档未完成：账套<" + profile.Name + ">：" + e.what());
            last = e.what();
        }
    }
}

} // namespace kv::app
