/*
 * Grants a screen when at least one of the given actions has bit 1 set in the user's permit flags.
 */
#include "kv/query/ScreenRight.hpp"

#include "zembra/fb/statement.hpp"

namespace kv::query {

bool MayOpenScreen(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId,
                   std::initializer_list<std::int64_t> actions) {
    if (userId == 0) return true;
    for (std::int64_t action : actions) {
        zembra::fb::Statement st(att, tr,
                                 "SELECT FIRST 1 PERMITFLAGS FROM PERMIT WHERE USER_ID = :U AND ACTIONID = :A "
                                 "AND COALESCE(OWNER_TYPE, 0) = 0 ORDER BY ID_");
        st.set("U", userId).set("A", action).open(tr);
        // Only the row with the lowest ID_ counts: flags 5 pass, 4 or null do not.
        if (st.fetch() && !st.isNull(0) && (st.getInt64(0) & 1) != 0) return true;
    }
    return false;
}

} // namespace kv::query
