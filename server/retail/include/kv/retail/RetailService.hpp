// The point of sale's service, kvRetailService: till bills made, saved, held, picked up, numbered
// and posted; their reads for the screen and the receipt; member cards and prices; the account
// set's online terminals.
#pragma once

#include "kv/app/kvSuperService.hpp"
#include "kv/baseinfo/BaseInfoCache.hpp"
#include "kv/server/ServerLocks.hpp"

#include "kvLibrary.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kv::retail {

// Registers the service's class and schema with the data module; idempotent.
void RegisterRetailServices();

class TkvRetailService final : public kv::app::TkvSuperService, public ::kvLibrary::IkvRetailService {
public:
    explicit TkvRetailService(kv::app::TServerDataModule& module) : TkvSuperService(module, "kvRetailService") {}

    zembra::remoting::Binary NewRetailBill(std::int64_t& ABillId, const std::optional<::kvLibrary::StringArray>& ATableNameArray) override;
    void SaveRetailBill(const std::int64_t& ABillId, const zembra::remoting::Binary& ABillData, const bool& APostFlag,
                        const std::string& ABillCode, const std::int64_t& AAuditorId) override;
    bool GetVIPPrice(const std::int64_t& AGoodsId, const std::int64_t& AVIPId, zembra::remoting::Currency& ARETAILPRICE,
                     zembra::remoting::Currency& AVIPPRICE, double& ADISCOUNTRATE) override;
    zembra::remoting::Binary GetRetailBillPrint(const std::int64_t& ABillId, const std::optional<::kvLibrary::StringArray>& ATableNameArray) override;
    void PostRetailBill(const std::int64_t& ABillId, const std::string& ABillCode, const std::int64_t& AAuditorId) override;
    zembra::remoting::Binary GetRetailBill(const std::int64_t& ABillId, const std::optional<::kvLibrary::StringArray>& ATableNameArray) override;
    zembra::remoting::Binary GetRetailGoods(const std::int64_t& ABillId) override;
    std::string GetRetailBillCode(const std::string& ACurrentBillCode, const std::int64_t& APosId, const bool& AIsReturn) override;
    zembra::remoting::Binary GetBillGoodsForSelect(const std::int64_t& ABillId) override;
    std::string GetOnlinePosList() override;
    void RegisterPos(const std::int64_t& APosId) override;
    void UnregisterPos(const std::int64_t& APosId) override;
    bool IsPosRegistered(const std::int64_t& APosId, std::string& AUserName) override;
    zembra::remoting::Binary GetBillToPickup(const std::int64_t& AUserId, const std::optional<::kvLibrary::StringArray>& ATableNameArray) override;
    void ClearHangUpBill(const std::int64_t& APosId) override;
    void GetRetailPriceInfo(const std::int64_t& AStorehouseId, const std::int64_t& AGoodsId, const std::int64_t& ACardId,
                            zembra::remoting::Currency& ARetailPrice, zembra::remoting::Currency& AVIPPrice,
                            zembra::remoting::Currency& APromotionPrice, double& ADiscountRate, std::int32_t& APriceType) override;
    std::int64_t GetPrevBillId(const std::int64_t& ACurrentBillId, const bool& ACanViewOtherBill, const bool& ACanDoReturn) override;
    std::int64_t GetNextBillId(const std::int64_t& ACurrentBillId, const bool& ACanViewOtherBill, const bool& ACanDoReturn) override;
    bool IsVIPUsed(const std::int64_t& AVIPCardId) override;
    zembra::remoting::Binary GetVipDataByCode(const std::string& ACode) override;

    // Till bills are written by the operations above, which check the user's rights; the generic
    // writes (deltas, schema commands) are the administrator's.
    zembra::remoting::Binary UpdateData(const zembra::remoting::Binary& aDelta) override;
    std::int32_t ExecuteCommandEx(const std::string& aCommandName,
                                  const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                  std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) override;

private:
    // Posts a saved till bill in the open transaction; the caller holds the locks. A save that
    // posts has already checked the bill's storehouses and partners in the same transaction.
    void PostInTransaction(std::int64_t billId, const std::string& clientCode, bool scopeChecked);
    std::int64_t Browse(std::int64_t current, bool canViewOther, bool canDoReturn, bool next);
    bool MayViewOthers();
    std::string HolderOf(std::int64_t posId);
    // A till the set holds, refused where it stands in a shop the user may not act for (the refusal
    // names the till and its shop); none for a till the set does not hold.
    std::optional<kv::baseinfo::TkvCachedPos> TillOfUsersShops(std::int64_t posId);
};

} // namespace kv::retail
