// The finance screens' service, kvFinanceService: an account's credences, the bills a receipt or
// payment settles and its settlement rows, balances before a date, one money column of an
// account, the month-balance history. Settlement rows are written through the inherited UpdateData.
#pragma once

#include "kv/app/kvSuperService.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/data/where.hpp"

#include "kvLibrary.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace kv::finance {

// Registers the service's class and schema with the data module; idempotent.
void RegisterFinanceServices();

class TkvFinanceService final : public kv::app::TkvSuperService, public ::kvLibrary::IkvFinanceService {
public:
    explicit TkvFinanceService(kv::app::TServerDataModule& module) : TkvSuperService(module, "kvFinanceService") {}

    zembra::remoting::Binary GetCredenceData(const std::int64_t& AccountId, const zembra::remoting::DateTime& ABeginDate,
                                             const zembra::remoting::DateTime& AEndDate) override;
    zembra::remoting::Binary GetAssignedBill(const std::int64_t& ABillId) override;
    zembra::remoting::Binary GetAssignedMaterialFlowBill(const std::int64_t& ABillId) override;
    zembra::remoting::Binary GetBillForAssign(const std::int64_t& APartnerId, const std::int64_t& AShopId,
                                              const std::string& AAccountCode, const std::int64_t& ACurBillId) override;
    zembra::remoting::Binary GetMaterialFlowBillForAssign(const std::int64_t& APartnerId, const std::int64_t& AMaterialFlowCompanyId,
                                                          const std::int64_t& AShopId, const std::string& AAccountCode,
                                                          const std::int64_t& ACurBillId) override;
    double GetOtherBillPayMoney(const std::int64_t& ARefBillId, const std::int64_t& ABillId) override;
    double GetOtherMaterialFlowBillPayMoney(const std::int64_t& ARefBillId, const std::int64_t& ABillId) override;
    zembra::remoting::Currency GetAccountFieldValue(const std::string& AFieldName, const std::string& AAccountCode,
                                                    const std::int64_t& AHistoryId, const std::int64_t& AShopId) override;
    zembra::remoting::Currency GetPreRemain(const std::int64_t& AccountId, const zembra::remoting::DateTime& ADate,
                                            const std::int32_t& ADirection) override;
    std::optional<::kvLibrary::PartnerAccountPreremain> GetPartnerAccountPremain(const zembra::remoting::DateTime& ADate,
                                                                                 const std::int64_t& APartnerId,
                                                                                 const std::int64_t& AEmployeeId,
                                                                                 const std::int64_t& AShopId) override;
    std::optional<::kvLibrary::PartnerAccountPreremain> GetMaterialFlowAccountPremain(const zembra::remoting::DateTime& ADate,
                                                                                      const std::int64_t& AMaterialFlowCompanyId,
                                                                                      const std::int64_t& AShopId) override;
    std::optional<::kvLibrary::MonthBalanceInfoArray> GetMonthBalanceInfo() override;

    // Only settlement rows are written: a receipt's or payment's (logistics ones included), not
    // reversed, that the caller may save, settling bills of its partner; the caller is the operator.
    zembra::remoting::Binary UpdateData(const zembra::remoting::Binary& aDelta) override;
    std::int32_t ExecuteCommandEx(const std::string& aCommandName,
                                  const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                  std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) override;

private:
    // The shop a call names: the session's (2 for a session without one) or one PERMIT_SHOP grants.
    std::int64_t PermittedShop(std::int64_t shop);
    // Bills a call names (their settlements, their open money) are answered only for a shop the
    // caller may act for ("这是门店“%s”的单据，您没有该门店的权限！"); an id of no bill names none.
    void CheckBillShops(std::initializer_list<std::int64_t> bills);
    // A bill's settlement rows are read as the bill is: in the screen of its type ("您没有此单据的使用权限！"),
    // of a shop the caller may act for.
    void CheckBillRowsRead(std::int64_t bill);
    // What is open of bills of type `settled`, settled by rows of `table` (their money, what was
    // paid of them): the caller may open the screen of a type that settles them ("您没有此单据的使用权限！").
    void CheckSettlingScreen(const char* table, std::int64_t settled);
    // A list of the bills open for settlement, `settled` a type among them: CheckSettlingScreen; the
    // bills `current` already settles are listed too, so it is read as CheckBillRowsRead says.
    void CheckOpenBillsRead(const char* table, std::int64_t settled, std::int64_t current);
    // The settled purchases' figures a user who may not see a purchase's money is not sent in the
    // rows of a bill of the type `payment`; none for another bill.
    std::optional<zembra::data::WithheldColumns> PurchaseFiguresOf(std::int64_t bill, std::int64_t payment);
    zembra::remoting::Binary Stream(const char* dataset, const zembra::data::ParamValues& params, const zembra::data::WhereExpr& where,
                                    const std::optional<zembra::data::WithheldColumns>& withheld = std::nullopt);
    double OtherPayMoney(const char* table, std::int64_t refBill, std::int64_t bill, bool ownPayment);
};

} // namespace kv::finance
