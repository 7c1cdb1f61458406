// The master-data service kvBaseInfoService: goods, partners, logistics companies, member cards,
// employees and their rights, storehouses, bill types, accounts, terminals and editing marks.
// Every write asks the user's right on the screen that governs the data (BaseInfoRights.hpp).
#pragma once

#include "kv/app/kvSuperService.hpp"

#include "kvLibrary.hpp"

#include "zembra/data/fill.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kv::baseinfo {

// Registers the service's class and schema with the data module; called once before the data
// module is made (kvServer does it at start-up, tests in their set-up). Idempotent.
void RegisterBaseInfoService();

class TkvBaseInfoService final : public kv::app::TkvSuperService, public ::kvLibrary::IkvBaseInfoService {
public:
    explicit TkvBaseInfoService(kv::app::TServerDataModule& module) : TkvSuperService(module, "kvBaseInfoService") {}

    std::optional<::kvLibrary::GoodsArray> GetGoodsInfoList(const std::string& AGoodsIdList, const std::int64_t& APartnerId, const std::int64_t& AStoreHouseId, const zembra::remoting::DateTime& ABillDate, const zembra::remoting::DateTime& AStockCheckDate, const std::int64_t& AShopId, const std::int32_t& AInOutFlag, const bool& AGetRecentPrice, const bool& AGetTrackInfo, const bool& AGetOtherPriceInfo, const bool& AGetPromotionInfo, const bool& AGetStockInfo, const bool& AGetMultiUnitInfo, const double& AQTY, const bool& AUseDefaultUnit) override;
    zembra::remoting::Binary GetBillTypes() override;
    zembra::remoting::Binary GetGoodsClasses() override;
    std::optional<::kvLibrary::GoodsBaseInfo> GetGoodsBaseInfo(const std::int64_t& AGoodsId) override;
    std::optional<::kvLibrary::GoodsArray> GetGoodsBaseInfoList(const std::int64_t& ABaseGoodsId, const std::int64_t& APartnerId, const std::int64_t& AStoreHouseId, const zembra::remoting::DateTime& ABillDate, const std::int32_t& AInOutFlag) override;
    zembra::remoting::Binary GetGoodsByClassId(const std::int64_t& AClassId, const bool& AShowPhoto) override;
    zembra::remoting::Binary GetUserPartnerClassByUserId(const std::int64_t& AUserId) override;
    zembra::remoting::Binary GetGroupItemByGroupId(const std::int64_t& aGroupId, const std::string& aLogicName) override;
    zembra::remoting::Binary GetEmployees() override;
    zembra::remoting::Binary GetStoreHouses() override;
    zembra::remoting::Binary GetEmployeesByDeptId(const std::int64_t& ADeptId) override;
    std::optional<::kvLibrary::kvBillTypes> GetBillTypeList() override;
    zembra::remoting::Binary GetBaseGoodsById(const std::int64_t& AID) override;
    zembra::remoting::Binary GetBaseInfoByClassId(const std::string& ALogicalName, const std::int64_t& AClassId) override;
    zembra::remoting::Binary GetMutiGoodsByBaseGoodsId(const std::int64_t& ABaseGoodsId) override;
    zembra::remoting::Binary GetChildAccountsByParentCodeList(const std::string& AParentCodeList, const std::int64_t& AHistoryId, const std::int64_t& AShopId, const bool& AExcludeLeaf) override;
    zembra::remoting::Binary GetAnyGoodsById(const std::int64_t& AGoodsId) override;
    std::optional<::kvLibrary::goodsStockInfo> GetGoodsStockInfo(const std::int64_t& AGoodsId, const std::int64_t& StoreHouseId, const zembra::remoting::DateTime& AStockCheckDate, const std::int64_t& ABatchId) override;
    zembra::remoting::Binary GetBaseGoodsByClassId(const std::int64_t& AClassId) override;
    zembra::remoting::Binary GetPartnerFinancialData(const std::int64_t& APartnerId, const std::int64_t& AShopId) override;
    zembra::remoting::Binary GetPartnerByClassId(const std::int64_t& APartnerClassId) override;
    void SavePartner(const zembra::remoting::Binary& ADeltas) override;
    void SaveMaterialFlowCompany(const zembra::remoting::Binary& ADeltas) override;
    void ChangePassword(const std::int64_t& AEmployeeId, const std::string& ANewPassword, const std::string& AOldPassword) override;
    void CheckGoodsInfo(const std::string& AObjectName, const std::string& AObjectValue, const std::int64_t& AId) override;
    void CheckBaseInfo(const bool& ACanSameName, const bool& ACanSameCode, const std::string& AName, const std::string& ACode, const std::int64_t& AID, const std::string& ATableName) override;
    zembra::remoting::Binary GetQueryAnyGoodsData(const std::string& AQueryStr, const bool& AShowPhoto) override;
    bool CheckHasClasses(const std::string& AClassTypeName) override;
    void ReCalcAccount() override;
    void SaveBaseInfo(const std::string& ALogicalName, const zembra::remoting::Binary& ADeltaBinary) override;
    void SaveEmployee(const std::int64_t& AId, const zembra::remoting::Binary& ADeltas) override;
    bool CheckVIPUniq(const std::string& CardCode, const std::int64_t& ASelfId) override;
    zembra::remoting::Binary GetVIPsByClassId(const std::int64_t& AClassId) override;
    zembra::remoting::Binary GetScoreVIPsByClassId(const std::int64_t& AClassId) override;
    zembra::remoting::Binary GetQueryAnyVIPData(const std::string& AQueryStr) override;
    zembra::remoting::Binary GetQueryAnyScoreVIPData(const std::string& AQueryStr) override;
    zembra::remoting::Binary GetVIPPhoto(const std::int64_t& AVIPID) override;
    bool CheckVIPCardUsed(const std::int64_t& ACardId) override;
    std::optional<::kvLibrary::VIPInfo> GetVIPCardInfo(const std::string& ACode) override;
    double GetPreScore(const std::int64_t& ACardId, const zembra::remoting::DateTime& ABeginDate) override;
    bool IsPosUsed(const std::int64_t& APosId) override;
    void SortGoodsFirstTime(const bool& AResort) override;
    void NotifyBaseInfoChanged(const std::string& ATableName, const std::int64_t& ADeleteId) override;
    void GetPartnerFinanceInfo(const std::int64_t& APartnerId, const std::int64_t& AShopId, zembra::remoting::Currency& AReceive, zembra::remoting::Currency& APay, zembra::remoting::Currency& ARemain) override;
    bool IsAccountUsed(const std::int64_t& AccountId) override;
    bool BaseInfoObjectExists(const std::int64_t& AObjectId, const std::string& ATableName) override;
    zembra::remoting::Binary GetBaseInfoPrintData(const std::string& ADataTableName, const std::int32_t& AQueryType, const zembra::remoting::Variant& AQueryCondition, const std::string& AQueryFields) override;
    bool AccountIdBelongTo(const std::int64_t& AChildId, const std::int64_t& AParentid) override;
    zembra::remoting::Binary QueryPartner(const std::string& AQueryStr) override;
    void CheckSequenceProperty(const std::int64_t& ABaseGoodsId, const bool& AValue) override;
    zembra::remoting::Binary GetBaseInfoById(const std::string& ALogicalName, const std::int64_t& AObjectId, const std::optional<::kvLibrary::StringArray>& aTableNameArray) override;
    zembra::remoting::Binary GetPartnerInfoById(const std::int64_t& APartnerId, const std::optional<::kvLibrary::StringArray>& aTableNameArray) override;
    zembra::remoting::Binary GetMaterialFlowCompanyInfoById(const std::int64_t& AMaterialFlowCompanyId, const std::optional<::kvLibrary::StringArray>& aTableNameArray) override;
    void DeletePartner(const std::int64_t& APartnerId) override;
    void DeleteMaterialFlowCompany(const std::int64_t& AMaterialFlowCompanyId) override;
    void DeleteVipCardType(const std::int64_t& AVipCardTypeId) override;
    void DeleteVip(const std::int64_t& AVipCardId) override;
    bool CanDeletePartner(const std::int64_t& APartnerId, std::string& AMessageText) override;
    zembra::remoting::Binary QueryAnyBaseInfo(const std::string& ALogicalName, const std::string& AQueryFields, const std::string& AQueryStr, const std::string& AWhereClause) override;
    zembra::remoting::Binary GetVIPBirthPrompt(const std::int32_t& ABeforeDays) override;
    std::int32_t GetVIPBirthPromptCount(const std::int32_t& ABeforeDays) override;
    bool LockBaseInfoEditing(const std::int32_t& ABaseInfoType, const std::int64_t& AObjectId, std::string& ALockedUser) override;
    void UnlockBaseInfoEditing() override;
    bool BaseInfoObjectExistsByCode(const std::string& AObjectCode, const std::string& ATableName) override;
    void BatchCreateGoodsInfo(const std::string& AGoodsInfoXML) override;
    zembra::remoting::Binary GetValidateBaseInfo(const std::string& ATableName, const std::int64_t& AObjectId) override;
    std::optional<::kvLibrary::CompanyReport> GetCompanyReport() override;
    void CheckAccount(const std::int64_t& AId, const std::int64_t& AParentId) override;
    std::int64_t GetUserDefaultPartner(const std::int64_t& AUserId) override;
    void SetUserDefaultPartner(const std::int64_t& AUserId, const std::int64_t& APartnerId) override;
    void GrantAllPartnerClassType(const std::int64_t& AUserId) override;
    void GrantAllStorehouse(const std::int64_t& AUserId) override;
    std::int64_t GetBaseObjectClassId(const std::string& ATableName, const std::int64_t& AObjectId, const std::string& AClassFieldId) override;

    // The generic data operations ask the same rights as the service's own saves; schema commands
    // are the administrator's.
    zembra::remoting::Binary UpdateData(const zembra::remoting::Binary& aDelta) override;
    std::int32_t ExecuteCommandEx(const std::string& aCommandName,
                                  const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                  std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) override;

private:
    struct Query;
    // A read of a dataset by the name a caller gives: what its declaration grants the session's user
    // (who may read it, the rows that are his: TkvSuperService::GrantRead) as the query's conditions,
    // its session parameters bound to the session's user and shop.
    Query Readable(const std::string& name);
    // The rows of a dataset the service's own operation reads that are the user's (its row bindings,
    // as a read by name asks them: the partners he may use of a partner list).
    Query BoundRows(const std::string& name);
    std::int64_t ShopId();
    std::int64_t AllowedShop(std::int64_t asked);
    // A dataset of the schema by its logical name; for a user who is not sent its cost figures, as
    // his conditions see it (AsSent): a search or a where clause on a withheld column sees NULL.
    const zembra::data::SchemaDataset& Dataset(const std::string& name);
    zembra::remoting::Binary Stream(const std::vector<Query>& queries);
    zembra::data::Dataset Read(const Query& query);
    void Notify(const std::string& logicalName, std::int64_t deletedId = -1) const;
    void RefreshCache(const std::string& logicalName);
    const zembra::data::SchemaDataset& PrepareDelta(zembra::data::Delta& delta);
    // Applies deltas of the named datasets, in the order named, after the rights and password checks;
    // the sessions registered for their tables are told after the commit (ApplyNoticed).
    void ApplyInOrder(std::vector<zembra::data::Delta>& deltas, const std::vector<std::string>& order);
    void DeleteRecord(const char* logicalName, const char* dataset, std::int64_t id, const char* failure);
    void GrantAll(const char* permitTable, std::int64_t userId);
    std::string ValidateEmployeePlans(std::int64_t employeeId);
    bool BusinessOpened();
    std::vector<std::int64_t> AccountSubtree(const std::vector<std::string>& codes, std::int64_t shop,
                                             const std::vector<std::int64_t>& roots);

    std::map<std::string, zembra::data::SchemaDataset> asSent_;  // by dataset name, for this call's user
};

} // namespace kv::baseinfo
