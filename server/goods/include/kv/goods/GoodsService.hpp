// kvGoodsService: goods records with their units, prices, discounts, extra codes and commission
// plans (the goods editor's load and save), deletion, class change, preset prices and discounts,
// the shop's price list, and the stock, batch and serial-number reads of the bill screens.
#pragma once

#include "kv/app/kvSuperService.hpp"

#include "kvLibrary.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/data/where.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace kv::goods {

// Registers the goods and lookup services' classes and schemas with the data module; kvServer
// does it at start-up, tests in their set-up. Idempotent.
void RegisterGoodsServices();

class TkvGoodsService final : public kv::app::TkvSuperService, public ::kvLibrary::IkvGoodsService {
public:
    explicit TkvGoodsService(kv::app::TServerDataModule& module) : TkvSuperService(module, "kvGoodsService") {}

    // goods records and prices
    zembra::remoting::Binary GetGoodsPriceInfo(const std::int64_t& AGoodsid, const std::int64_t& AShopId) override;
    zembra::remoting::Binary GetGoodsInfoById(const std::int64_t& AGoodsId,
                                              const std::optional<::kvLibrary::StringArray>& aTableNameArray) override;
    void SaveGoodsInfo(const std::int64_t& AGoodsId, const zembra::remoting::Binary& ADeltas) override;
    void DeleteGoods(const std::int64_t& AGoodsId) override;
    double HasCode(const std::string& sCode) override;
    zembra::remoting::Binary GetGoodsByName(const std::string& AGoodsName) override;
    double GetNewGoodsPosIndex() override;
    void ChangeGoodsClass(const std::string& AGoodsIdList, const std::int64_t& ANewClassId) override;
    bool CanChangeSequenceFlag(const std::int64_t& AGoodsId, const bool& ANewCan, std::string& AMessage) override;
    bool IsGoodsUsed(const std::int64_t& AGoodsId) override;
    zembra::remoting::Binary GetPrePrices(const std::int64_t& AGoodsId) override;
    zembra::remoting::Binary GetPreDiscs(const std::int64_t& AGoodsId) override;
    zembra::remoting::Binary GetAllGoodsPrices() override;
    void SaveAdjustedPrices(const zembra::remoting::Binary& ABinary) override;
    zembra::remoting::Binary GetGoodsPhoto(const std::int64_t& AGoodsId) override;
    bool CanChangeCostEcc(const std::int64_t& AGoodsId, std::string& AMessage) override;
    std::int32_t BatchDeleteGoods(const std::optional<::kvLibrary::LargeIntArray>& AGoodsIdArray) override;

    // stock, batches and serial numbers
    zembra::remoting::Binary GetGoodsBatch(const std::int64_t& AGoodsId, const std::int64_t& AStorehouseId,
                                           const bool& AIncludeZeroQty) override;
    zembra::remoting::Binary GetGoodsBatchForSelect(const std::int64_t& AGoodsId, const std::int64_t& AStorehouse_id) override;
    void GetGoodsBatchInfos(const std::int64_t& AGoodsId, const std::int64_t& AStorehouseId, std::string& ABatchCodeList,
                            std::string& AAreaList, std::string& AMadeDateList) override;
    zembra::remoting::Binary GetSequenceBatch(const std::int64_t& AGoodsId, const std::int64_t& AStorehouseId,
                                              const std::int64_t& ABatchId) override;
    std::optional<::kvLibrary::GoodsBatchInfo> GetGoodsBatchInfoById(const std::int64_t& abatchid) override;
    std::optional<::kvLibrary::GoodsInfo> GetGoodsInfoBySeqCode(const std::string& ASeqCode, const std::int64_t& AStorehouseId) override;
    double GetGoodsStock(const std::int64_t& AGoodsId, const std::int64_t& AStorehouseId) override;
    zembra::remoting::Binary GetGoodsBatchForStockCheck(const std::int64_t& AGoodsID, const std::int64_t& AStoreHouse_ID) override;
    zembra::remoting::Binary GetGoodsSeqFromStock(const std::int64_t& AGoodsID, const std::int64_t& AStoreHouse_ID) override;
    zembra::remoting::Binary GetSeqDetail(const std::int64_t& AGoodsID, const std::int64_t& ABillID,
                                          const std::int64_t& ABillDetailID) override;
    void GetCostPriceInfo(const std::int64_t& AGoodsId, const std::int64_t& AStorehouseId,
                          zembra::remoting::Currency& ARecentPrice, zembra::remoting::Currency& ACostPrice) override;
    zembra::remoting::Binary GetGoodsBatchCodes(const std::int64_t& AGoodsId, const std::int64_t& AStorehouseId) override;

    // The goods tables are written by the operations above; a delta sent directly may change only
    // the price and discount lists and a goods photo, each under its screen's right.
    zembra::remoting::Binary UpdateData(const zembra::remoting::Binary& aDelta) override;
    std::int32_t ExecuteCommandEx(const std::string& aCommandName,
                                  const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                  std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) override;

    // The message of the commission-plan check for a plan, a goods and an employee (each only when
    // greater than 0); empty when the plans are valid. Runs in the open transaction.
    std::string ValidatePushMoneyPlan(std::int64_t planId, std::int64_t goodsId, std::int64_t employeeId);

private:
    // Who else edits the goods: the user name of another session of this account set holding the
    // goods' editing mark, or none.
    std::optional<std::string> EditedElsewhere(std::int64_t goodsId) const;
    bool GoodsUsed(std::int64_t goodsId);
    std::string GoodsName(std::int64_t goodsId);
    // Every price row of the delta, as sent and as stored, is of the session's shop and in a price
    // list of the user's PRICEPERMIT ("只能调整本店的价格！", "您没有使用此价格的权限！").
    void CheckPriceRows(const zembra::data::Delta& prices);
    // The colour and size matrix rows of a save: colours, sizes, cells and their links all belong
    // to the style; a cell a bill uses is not deleted. Runs in the open transaction.
    void CheckMatrixRows(const std::vector<zembra::data::Delta>& deltas, std::int64_t styleId);
    // The goods rows of a style's matrix cells.
    std::vector<std::int64_t> MatrixCells(std::int64_t styleId);
    // The ids the one-column query with the parameter ID answers, in the open transaction.
    std::set<std::int64_t> IdsOf(const std::string& sql, std::int64_t id);
    // The storehouses a read of stock names: the one given, or for 0 or less every one the user may use.
    zembra::data::WhereExpr Storehouses(std::int64_t storehouse);
    zembra::remoting::Binary Stream(const char* dataset, const zembra::data::WhereExpr& where,
                                    const zembra::data::ParamValues& params = {});
};

} // namespace kv::goods
