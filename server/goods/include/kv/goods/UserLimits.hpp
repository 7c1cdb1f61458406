// What a user may see in the lookup tables, as conditions on the datasets: one table of which
// dataset is limited by what, read from the rights tables once per call. The administrator
// (user 0) is never limited.
//
//   limit            | switched on by | condition
//   price lists      | always         | ID_ in the user's PRICEPERMIT
//   discount lists   | always         | ID_ in the user's DISCPERMIT
// The partners (PARTNER, VENDOR, CONSUMER) are limited by their schema datasets themselves, to the
// ones the user may use (F_USER_MAY_USE_PARTNER, as the call gate and the bill checks ask).
#pragma once

#include "zembra/data/schema.hpp"
#include "zembra/data/where.hpp"
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/transaction.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kv::goods {

enum class LimitKind { PriceLists, DiscLists };

struct DatasetLimit {
    std::string_view dataset;  // the schema dataset (any case)
    LimitKind kind;
    std::string_view column;   // the dataset column the condition names
};

// The datasets of the lookup service that carry limits, and which.
inline constexpr DatasetLimit kDatasetLimits[] = {
    {"PRICENAMES", LimitKind::PriceLists, "ID_"},
    {"DISCNAMES", LimitKind::DiscLists, "ID_"},
};

class UserLimits {
public:
    explicit UserLimits(std::int64_t userId) : userId_(userId) {}

    // The conditions that limit `dataset` for this user (empty: none). Reads the rights tables on
    // first need, in the caller's transaction.
    zembra::data::WhereExpr For(const zembra::data::SchemaDataset& dataset, zembra::fb::Attachment& att,
                                zembra::fb::Transaction& tr);

private:
    struct Loaded {
        std::vector<zembra::data::Value> priceLists, discLists;
    };
    const Loaded& Load(zembra::fb::Attachment& att, zembra::fb::Transaction& tr);

    std::int64_t userId_;
    std::optional<Loaded> loaded_;
};

// A where expression of all the given ones (the empty ones left out).
zembra::data::WhereExpr AllOf(std::vector<zembra::data::WhereExpr> parts);

} // namespace kv::goods
