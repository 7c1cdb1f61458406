// kvPromotionService: promotions with their goods, partners and storehouses; the promotion goods
// and membership look-ups and the editor's conflict check, answered by the promotion procedures.
#pragma once

#include "kv/app/kvSuperService.hpp"

#include "kvLibrary.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kv::promotion {

// Registers the service's class and schema with the data module. Idempotent.
void RegisterPromotionService();

// The promotion list screen "促销设置": saving and deleting promotions needs the right to open it.
inline constexpr std::int64_t kPromotionAction = 0x353F14E300F49378;

class TkvPromotionService final : public kv::app::TkvSuperService, public ::kvLibrary::IkvPromotionService {
public:
    explicit TkvPromotionService(kv::app::TServerDataModule& module) : TkvSuperService(module, "kvPromotionService") {}

    zembra::remoting::Binary GetPromotion(const std::int64_t& APromotionId,
                                          const std::optional<::kvLibrary::StringArray>& aTableNameArray) override;
    zembra::remoting::Binary GetPromotionGoods(const std::int64_t& APromotionId) override;
    void SavePromotion(const std::int64_t& APromotionId, const zembra::remoting::Binary& ADataSetDeltas) override;
    zembra::remoting::Binary GetPromotions(const zembra::remoting::DateTime& AStartDate, const zembra::remoting::DateTime& AEndDate,
                                           const std::int64_t& AGoodsId, const std::int64_t& AStorehouseId,
                                           const std::int64_t& APartnerId, const std::int64_t& AShopId) override;
    std::optional<::kvLibrary::PromotionGoods> GetGoodsPromotion(const zembra::remoting::DateTime& ABillDate, const std::int64_t& AGoodsId,
                                                                 const std::int64_t& AStorehouseId, const std::int64_t& APartnerId,
                                                                 const std::int64_t& AShopId) override;
    void DeletePromotion(const std::int64_t& APromotionId) override;
    zembra::remoting::Binary QueryPromotionGoods(const std::int64_t& AGoodsId, const std::int64_t& AStorehouseId,
                                                 const std::int64_t& APartnerId, const std::int64_t& AShopId,
                                                 const std::int32_t& APromotionType) override;
    bool IsGoodsInPromotion(const std::int64_t& AShopId, const std::int64_t& AGoodsId, const std::int64_t& AStorehouseId,
                            const std::int64_t& APartnerId, const std::int32_t& APromotionType, std::int64_t& APromotionId,
                            std::string& APromotionName) override;
    zembra::remoting::Binary GoodsPromotionCheck(const std::int64_t& ASessionId, const std::int32_t& APromotionType,
                                                 const zembra::remoting::DateTime& ABeginDate,
                                                 const zembra::remoting::DateTime& AEndDate) override;

    // The editor writes its id lists for the conflict check (PROMOTION_IDS, new rows only) through
    // the generic update; promotions themselves are written by SavePromotion alone.
    zembra::remoting::Binary UpdateData(const zembra::remoting::Binary& aDelta) override;

private:
    void RequirePromotionRight(zembra::fb::Transaction& tr);
    // Whether PROMOTION_IDS holds rows of the list number.
    bool ListHasRows(zembra::fb::Transaction& tr, std::int64_t number);
};

} // namespace kv::promotion
