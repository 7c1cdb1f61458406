/*
 * Answers two questions from the rights tables: whether a user may perform a kind of write, and
 * which price lists the user may touch. Both run in the caller's transaction and let user 0
 * through without reading a table.
 */
#include "kv/goods/GoodsRights.hpp"

#include "zembra/fb/statement.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kv::goods {

namespace fb = zembra::fb;

void CheckGoodsRight(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, const GoodsRight& right) {
    if (userId == 0) return;
    fb::Statement st(att, tr,
                     "SELECT FIRST 1 PERMITFLAGS FROM PERMIT WHERE USER_ID = :U AND ACTIONID = :A "
                     "AND COALESCE(OWNER_TYPE, 0) = 0 ORDER BY ID_");
    for (const auto& screen : right.screens) {
        st.set("U", userId).set("A", static_cast<std::int64_t>(screen.id)).open(tr);
        const auto flags = static_cast<std::uint64_t>(st.fetch() && !st.isNull(0) ? st.getInt64(0) : 0);
        st.close();
        // The permit type is a bit position, so permit 2 tests mask 4: flags 6 grant permits 1 and
        // 2 but not 3. A missing row or null flags count as 0 and grant nothing.
        if (flags & (std::uint64_t(1) << right.permit)) return;
    }
    throw std::runtime_error("您没有" + std::string(right.screens.front().caption) + "的" + std::string(right.name) + "权限！");
}

bool PriceListsOfUser::Allows(std::int64_t priceId) const {
    return all || std::find(ids.begin(), ids.end(), priceId) != ids.end();
}

PriceListsOfUser PriceListsOf(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId) {
    PriceListsOfUser lists;
    if (userId == 0) {
        lists.all = true;
        return lists;
    }
    fb::Statement st(att, tr, "SELECT PRICEID FROM PRICEPERMIT WHERE USERID = :U AND PRICEID IS NOT NULL");
    st.set("U", userId).open(tr);
    while (st.fetch()) lists.ids.push_back(st.getInt64(0));
    st.close();
    return lists;
}

} // namespace kv::goods
