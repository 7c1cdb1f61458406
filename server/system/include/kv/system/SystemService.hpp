// The system service (kvSystemService): the database configuration of a shop, bill types, record
// ids and free SQL for the administrator, users' rights, month and year close, opening and
// rebuild of the books, printing, stock limits, the price manager's goods and sales commission
// plans. The work on whole account sets is done by the database procedures of docs/periods.md.
#pragma once

#include "kv/app/kvSuperService.hpp"

#include "kvLibrary.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kv::system {

// Registers the service's class and schema with the data module; called once before the data
// module is made (kvServer does it at start-up, tests in their set-up). Idempotent.
void RegisterSystemService();

class TkvSystemService final : public kv::app::TkvSuperService, public ::kvLibrary::IkvSystemService {
public:
    explicit TkvSystemService(kv::app::TServerDataModule& module) : TkvSuperService(module, "kvSystemService") {}

    // free SQL, ids, time, locks
    zembra::remoting::Variant GetDataSet(const std::string& ASQLString) override;
    void ExecuteSQL(const std::string& ASQLString) override;
    void ExecuteSQLWithTransaction(const std::string& ASQLString) override;
    std::int64_t GetId() override;
    std::int64_t GetStepId(const std::int32_t& AStep) override;
    zembra::remoting::DateTime GetServerTime() override;
    bool IsPostingBill() override;
    std::optional<::kvLibrary::kvQueryParamList> GetQueryParamObject(const std::int32_t& AParamCount) override;
    std::optional<::kvLibrary::StringArray> GetTableFields(const std::string& ATableName) override;
    bool HasOrderDaysOver() override;
    void NotifyBaseInfoChanged(const std::string& ALogicalName) override;
    void SaveSysLog(const std::string& ALogText) override;

    // configuration and bill types
    std::string LoadDBConfig(const std::int64_t& AShopId) override;
    void SaveDBConfig(const std::int64_t& AShopId, const std::string& AValues) override;
    zembra::remoting::Binary GetBillTypeData(const std::int64_t& AShopId) override;

    // rights
    zembra::remoting::Binary GetPermit(const std::int64_t& AUserId, const std::optional<::kvLibrary::StringArray>& ATableNameArray) override;
    void SetUserPermit(const std::int64_t& AUserId, const std::string& APermitName, const zembra::remoting::Variant& AValue) override;
    bool HasPartnerPermit(const std::int64_t& APartnerClassId, const bool& AIsClassId) override;

    // periods
    void OpenBusiness(const std::int64_t& AShopId, const zembra::remoting::DateTime& AOpenBusinessDate) override;
    void ProfileReset(const std::int64_t& AShopId, const bool& ARemainIni, const bool& AReaminDraft, const bool& ARemainOrderBill,
                      const bool& ARemainPriceInfo) override;
    zembra::remoting::Binary GetMonthBalanceHistoryData(const std::int64_t& AShopId) override;
    void MonthBalance(const std::string& AName, const zembra::remoting::DateTime& AEndDate, const std::string& ARemark,
                      const std::int64_t& AShopId) override;
    zembra::remoting::Binary GetAccountHistoryData(const std::string& AAcountCode, const std::int64_t& AShopId) override;
    void UnMonthBalance(const std::int64_t& AHistoryId, const std::int64_t& AShopId) override;
    void YearBalance(const bool& ARemainDraft, const bool& AREMAINORDERBILL, const bool& AREMAINPROMOTIONRULES,
                     const bool& AREMAINPRICEBILL) override;

    // printing
    zembra::remoting::Binary GetStyles(const std::int64_t& AObjectId) override;
    zembra::remoting::Binary GetStyle(const std::int64_t& AStyleId) override;
    zembra::remoting::Binary GetReportAliasesDataSet(const std::string& ATableName) override;
    zembra::remoting::Binary GetBaseInfoPrintAliases(const std::string& ATableName) override;
    zembra::remoting::Binary GetBillPrintAliases(const std::int64_t& AActionId, const std::optional<::kvLibrary::StringArray>& aTableNameArray) override;
    void LogPrint(const std::int64_t& AOperatorId, const std::int64_t& ABillId, const std::string& AActionName) override;
    std::int32_t GetBillPrintCount(const std::int64_t& ABillId) override;

    // stock limits and the price manager
    zembra::remoting::Binary GetStockLimitGoods(const std::int64_t& AStoreHouseId, const std::int64_t& AGoodsClassId,
                                                const std::string& AQueryStr) override;
    zembra::remoting::Binary FillStockLimitGoods(const std::int64_t& AStoreHouseId, const std::int64_t& AGoodsClassId,
                                                 const std::string& AQueryStr) override;
    zembra::remoting::Binary GetGoodsForPriceManager(const std::int64_t& AGoodsClassId, const std::string& AQueryStr,
                                                     const bool& ALineMode, const bool& AOnlyBaseGoods) override;

    // commission plans
    zembra::remoting::Binary GetPushMoneyPlan(const std::int64_t& APlanId, const std::optional<::kvLibrary::StringArray>& aTableNameArray) override;
    void DeletePushMoneyPlan(const std::int64_t& APlanId) override;
    void SavePushMoneyPlan(const std::int64_t& APlanId, const zembra::remoting::Binary& ADeltas) override;
    bool CheckPushMoneyPlanUsed(const std::int64_t& AId, const std::int32_t& AType) override;
    std::string ValidatePushMoneyPlan(const std::int64_t& APlanId, const std::int64_t& AGoodsId, const std::int64_t& AEmployeeId) override;

    // The generic writes answer to the rights of the screen that owns each dataset (rights tables,
    // bill types, stock limits); the schema's commands are the administrator's.
    zembra::remoting::Binary UpdateData(const zembra::remoting::Binary& aDelta) override;
    std::int32_t ExecuteCommandEx(const std::string& aCommandName,
                                  const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                  std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) override;

private:
    void RunSql(const std::string& sql);
    std::string ValidatePlan(std::int64_t planId, std::int64_t goodsId, std::int64_t employeeId);
    std::int64_t SessionShop();
    void CheckShop(std::int64_t shopId);
    // Stock limits belong to the shop their storehouse names: a negative id is the shop itself (its
    // limits of all storehouses together, stored under the negated shop id), a positive one that
    // storehouse's shop. The caller must be able to act for it (CheckShopOfCall); a write must name
    // a storehouse that exists.
    void CheckStockLimitShop(std::int64_t storehouseId, bool writing);
    void CheckStockLimitDelta(const zembra::data::Delta& delta);
};

} // namespace kv::system
