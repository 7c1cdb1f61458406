/*
 * Turns a user's permitted price and discount lists into a filter for a dataset. For matches the
 * dataset's name against kDatasetLimits, Load reads the lists from the database and keeps them in
 * loaded_, and AllOf joins the resulting conditions.
 */
#include "kv/goods/UserLimits.hpp"

#include "zembra/fb/statement.hpp"

#include <string>

namespace kv::goods {

namespace data = zembra::data;
namespace fb = zembra::fb;

namespace {

// The user's price and discount lists in one round trip.
constexpr const char* kListsSql =
    "SELECT 1, PRICEID FROM PRICEPERMIT WHERE USERID = :P AND PRICEID IS NOT NULL "
    "UNION ALL SELECT 2, DISCID FROM DISCPERMIT WHERE USERID = :D AND DISCID IS NOT NULL";

} // namespace

data::WhereExpr AllOf(std::vector<data::WhereExpr> parts) {
    std::vector<data::WhereExpr> kept;
    for (auto& p : parts)
        if (!p.empty()) kept.push_back(std::move(p));
    // A single condition is returned bare, without a wrapper around it.
    if (kept.size() == 1) return std::move(kept.front());
    return data::WhereExpr::allOf(std::move(kept));
}

const UserLimits::Loaded& UserLimits::Load(fb::Attachment& att, fb::Transaction& tr) {
    // Once loaded_ is set, later calls are answered without a query, so permits changed since then
    // do not show.
    if (loaded_) return *loaded_;
    Loaded l;
    fb::Statement lists(att, tr, kListsSql);
    lists.set("P", userId_).set("D", userId_).open(tr);
    while (lists.fetch()) {
        const auto kind = lists.getInt64(0);
        auto& target = kind == 1 ? l.priceLists : l.discLists;
        target.emplace_back(lists.getInt64(1));
    }
    lists.close();
    // Stored after the fetch loop, so a query that throws leaves loaded_ unset and the next call
    // reads again.
    loaded_ = std::move(l);
    return *loaded_;
}

data::WhereExpr UserLimits::For(const data::SchemaDataset& dataset, fb::Attachment& att, fb::Transaction& tr) {
    // User 0 gets an empty expression, which means no limit.
    if (userId_ == 0) return {};
    std::vector<data::WhereExpr> parts;
    for (const auto& limit : kDatasetLimits) {
        if (!data::equalsNoCase(limit.dataset, dataset.name)) continue;
        const Loaded& l = Load(att, tr);
        const std::string column(limit.column);
        switch (limit.kind) {
        case LimitKind::PriceLists:
            parts.push_back(data::WhereExpr::isIn(column, l.priceLists));
            break;
        case LimitKind::DiscLists:
            parts.push_back(data::WhereExpr::isIn(column, l.discLists));
            break;
        }
    }
    return AllOf(std::move(parts));
}

} // namespace kv::goods
