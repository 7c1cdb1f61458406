// kvLookupService: the clients' pick lists and cached lookup tables. Goods lists come from
// P_GETGOODS_FOR_SELECT; the named lookup datasets come from the schema, limited on every path
// (the operations below and the inherited GetData) by the user's limits of UserLimits.hpp.
#pragma once

#include "kv/app/kvSuperService.hpp"

#include "kvLibrary.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/data/where.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::goods {

class TkvLookupService final : public kv::app::TkvSuperService, public ::kvLibrary::IkvLookupService {
public:
    explicit TkvLookupService(kv::app::TServerDataModule& module) : TkvSuperService(module, "kvLookupService") {}

    zembra::remoting::Binary GetGoodsByClassId(const std::int64_t& AClassId, const std::int64_t& AStoreHouseId,
                                               const bool& AShowVirtualStock) override;
    zembra::remoting::Binary GetGoodsByName(const std::string& AGoodsName, const bool& AIsBarCodeFirst,
                                            const std::int64_t& AStoreHouseId, const bool& AShowVirtualStock) override;
    zembra::remoting::Binary GetLookups(const std::optional<::kvLibrary::StringArray>& ADataSetNames,
                                        const std::optional<::kvLibrary::StringArray>& aTableNameArray) override;
    zembra::remoting::Binary GetBaseGoodsByName(const std::string& AGoodsName, const bool& AIsBarCodeFirst,
                                                const std::int64_t& AStoreHouseId, const bool& AShowVirtualStock) override;
    zembra::remoting::Binary GetBaseGoodsByClassId(const std::int64_t& AClassId, const std::int64_t& AStoreHouseId,
                                                   const bool& AShowVirtualStock) override;
    zembra::remoting::Binary GetLookupIncremental(const std::string& ALogicalName,
                                                  const zembra::remoting::DateTime& ALastUpdateTime) override;
    zembra::remoting::Binary GetPartnerIncremental(const zembra::remoting::DateTime& ALastUpdateTime) override;
    zembra::remoting::Binary GetPartnerById(const std::int64_t& APartnerId) override;
    zembra::remoting::Binary GetLookupByLogicalName(const std::string& ALogicalName) override;

    // The plain fetch of a lookup table keeps the same limits as the operations above.
    zembra::remoting::Binary GetData(const std::optional<::kvLibrary::StringArray>& aTableNameArray,
                                     const std::optional<::kvLibrary::TableRequestInfoArray>& aTableRequestInfoArray) override;
    // The same for a change event's rows.
    zembra::data::Dataset ReadAsAnswered(const std::string& name, zembra::data::WhereExpr narrow) override;
    // Lookup tables are written by the master-data screens; a delta sent here directly is the
    // administrator's, in one transaction.
    zembra::remoting::Binary UpdateData(const zembra::remoting::Binary& aDelta) override;

private:
    struct GoodsQuery {
        std::optional<std::string> search{};
        std::optional<std::int64_t> classId{};
        bool onlyBase = false;
        bool barCodeFirst = false;
        std::int64_t storehouse = 0;
        bool virtualStock = false;
    };
    zembra::remoting::Binary GoodsForSelect(const GoodsQuery& query);

    // One lookup dataset of a call: its name, parameters and the call's own condition.
    struct LookupRequest {
        std::string name;
        zembra::data::ParamValues params{};
        zembra::data::WhereExpr where{};
        std::int64_t maxRows = -1;
    };
    zembra::remoting::Binary Lookups(std::vector<LookupRequest> requests, bool nameErrors = false);
};

} // namespace kv::goods
