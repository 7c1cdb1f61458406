// kvQueryService: the named report datasets (ExecuteQuery), the allowed report procedures
// (ExecuteQueryBySP), the warnings the client checks after login, bill search, trees, a goods'
// stock before a date, promotions, serial numbers, the commission plan use and the reconciliation mark.
#pragma once

#include "kv/app/kvSuperService.hpp"
#include "kv/query/ScreenRight.hpp"

#include "kvLibrary.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/data/where.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace kv::query {

struct AllowedProcedure;

// Registers the service's class and schema with the data module; called before the data module is
// made (kvServer at start-up, tests in their set-up). Idempotent.
void RegisterQueryService();

// The screens whose right to open lets a user set reconciliation marks.
inline constexpr std::int64_t kCheckByBillAction = 0x095A426301064B2C;    // 往来对账(按单据)
inline constexpr std::int64_t kCheckByDetailAction = 0x51F0D5BA01064B2C;  // 往来对账(按明细)

class TkvQueryService final : public kv::app::TkvSuperService, public ::kvLibrary::IkvQueryService {
public:
    explicit TkvQueryService(kv::app::TServerDataModule& module) : TkvSuperService(module, "kvQueryService") {}

    // A report procedure's answer withholds the cost columns of its line of the procedure list.
    std::optional<zembra::data::WithheldColumns> withheld(std::string_view name) override;

    zembra::remoting::Binary ExecuteQuery(const std::string& ADataSetName,
                                          const std::optional<::kvLibrary::kvQueryParamList>& AParamList) override;
    zembra::remoting::Binary ExecuteQueryBySP(const std::string& ADataSetName,
                                              const std::optional<::kvLibrary::kvQueryParamList>& AParamList) override;
    zembra::remoting::Binary GetTreeDataSet(const std::int32_t& ATreeType) override;
    zembra::remoting::Binary GetStockWarnData(const std::int64_t& AStoreHouseId, const std::int64_t& AShopId) override;
    zembra::remoting::Binary DoSearchBill(const zembra::remoting::DateTime& ABeginDate, const zembra::remoting::DateTime& AEndDate,
                                          const std::int64_t& AUserId, const std::string& ABillTypeCode) override;
    std::int64_t CheckStockWarn(const std::int64_t& AShopId) override;
    bool CheckPartnerAccountWarn(const std::int64_t& AShopId) override;
    bool CheckOverLimitDayWarn(const std::int64_t& AShopId) override;
    std::optional<::kvLibrary::goodsStockInfo> GetPreGoodsStockInfo(const std::int64_t& AGoods_Id, const std::int64_t& AStoreHouse_id,
                                                                   const std::int64_t& AShopId,
                                                                   const zembra::remoting::DateTime& ABeginDate) override;
    zembra::remoting::Binary GetPromotions(const zembra::remoting::DateTime& AStartDate, const zembra::remoting::DateTime& AEndDate,
                                           const std::int64_t& AStorehouseId, const std::int64_t& APartnerId,
                                           const std::int64_t& AGoodsId) override;
    zembra::remoting::Binary GetSequenceCode(const std::int64_t& AGoodsId, const std::int64_t& AStoreHouseId) override;
    bool CheckCompanyAccountWarn() override;
    void SetCheckedFlag(const std::int32_t& AFlag, const std::int64_t& AObjectId, const std::int32_t& AObjectType) override;
    zembra::remoting::Binary GetPusMoneyhPlanUsedInfo(const std::int64_t& APlanId, const std::int32_t& AFlag) override;
    std::int64_t GetRecentSaleBillId(const std::int64_t& APartnerId) override;

    // Only the reconciliation mark of the two reconciliation datasets may be written, by a user who
    // may open a reconciliation screen.
    zembra::remoting::Binary UpdateData(const zembra::remoting::Binary& aDelta) override;

private:
    // Selects from an allowed procedure with the call's inputs, in a transaction of that access.
    zembra::remoting::Binary SelectFromProcedure(const AllowedProcedure& procedure,
                                                 const std::optional<::kvLibrary::kvQueryParamList>& AParamList, Access access);
    // One schema dataset with a condition, written as the call's one result dataset.
    zembra::remoting::Binary Write(const std::string& dataset, const zembra::data::SqlWhere& where,
                                   const zembra::data::ParamValues& params = {});
    // Whether the dataset with the condition has a row.
    bool HasRow(const std::string& dataset, const zembra::data::SqlWhere& where, const zembra::data::ParamValues& params = {});
    zembra::data::SqlWhere StockWarnWhere(std::int64_t storehouseId, std::int64_t shopId, std::string& dataset);
    // The shop a report of `storehouses` reads, in the caller's transaction: the storehouses' own
    // (F_STOREHOUSE_SHOP; the gate has checked that the user may act for it), so that a report of a
    // storehouse answers its shop's figures; of storehouses of several shops (a move's two ends) the
    // shop `shop` when it is one of theirs, else the first named one's; `shop` when none names a
    // storehouse (an id of 0 or less, of a storehouse class, of nothing).
    std::int64_t ShopOfStorehouses(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t shop,
                                   const std::vector<std::int64_t>& storehouses);
};

} // namespace kv::query
