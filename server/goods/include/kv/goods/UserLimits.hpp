// What a user may see in the lookup tables, as conditions on the datasets: one table of which
// dataset is limited by what, read from the rights tables once per call. The administrator
// (user 0) is never limited.
//
//   limit            | switched on by                                      | condition
//   partner classes  | the shop's "PARTNERCONTROL" = 1                      | class in the user's PERMIT_PARTNERCLASS
//   own partners     | the user's "只允许使用本人创建的往来单位" (not 0)      | MAKERID = the user
//   price lists      | always                                              | ID_ in the user's PRICEPERMIT
//   discount lists   | always                                              | ID_ in the user's DISCPERMIT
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

enum class LimitKind { PartnerClasses, OwnPartners, PriceLists, DiscLists };

struct DatasetLimit {
    std::string_view dataset;  // the schema dataset (any case)
    LimitKind kind;
    std::string_view column;   // the dataset column the condition names
};

// The datasets of the lookup service that carry limits, and which.
inline constexpr DatasetLimit kDatasetLimits[] = {
    {"PARTNER", LimitKind::PartnerClasses, "PARTNERCLASS_ID"},
    {"PARTNER", LimitKind::OwnPartners, "MAKERID"},
    {"VENDOR", LimitKind::PartnerClasses, "PARTNERCLASS_ID"},
    {"VENDOR", LimitKind::OwnPartners, "MAKERID"},
    {"CONSUMER", LimitKind::PartnerClasses, "PARTNERCLASS_ID"},
    {"CONSUMER", LimitKind::OwnPartners, "MAKERID"},
    {"PRICENAMES", LimitKind::PriceLists, "ID_"},
    {"DISCNAMES", LimitKind::DiscLists, "ID_"},
};

inline constexpr const char* kOwnPartnersOption = "只允许使用本人创建的往来单位";

class UserLimits {
public:
    UserLimits(std::int64_t userId, std::int64_t shopId) : userId_(userId), shopId_(shopId) {}

    // The conditions that limit `dataset` for this user (empty: none). Reads the rights tables on
    // first need, in the caller's transaction.
    zembra::data::WhereExpr For(const zembra::data::SchemaDataset& dataset, zembra::fb::Attachment& att,
                                zembra::fb::Transaction& tr);

private:
    struct Loaded {
        bool partnerControl = false;
        bool ownPartners = false;
        std::vector<zembra::data::Value> partnerClasses, priceLists, discLists;
    };
    const Loaded& Load(zembra::fb::Attachment& att, zembra::fb::Transaction& tr);

    std::int64_t userId_;
    std::int64_t shopId_;
    std::optional<Loaded> loaded_;
};

// A where expression of all the given ones (the empty ones left out).
zembra::data::WhereExpr AllOf(std::vector<zembra::data::WhereExpr> parts);

} // namespace kv::goods
