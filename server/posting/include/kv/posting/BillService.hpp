// The bill services: kvBillService (new, save, load, numbering, posting with red-word reversal,
// the pre-posting checks, reads and derived bills) and kvBillServiceEx (code and id conversion,
// navigation, the tables of one bill).
#pragma once

#include "kv/posting/BillCode.hpp"
#include "kv/posting/RoundLine.hpp"

#include "kv/app/kvSuperService.hpp"
#include "kv/server/ServerLocks.hpp"

#include "kvLibrary.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::posting {

// Registers both services' classes and schemas with the data module; called once before the
// data module is made (kvServer does it at start-up, tests in their set-up). Idempotent.
void RegisterBillServices();

class TkvBillService final : public kv::app::TkvSuperService, public ::kvLibrary::IkvBillService {
public:
    explicit TkvBillService(kv::app::TServerDataModule& module) : TkvSuperService(module, "kvBillService") {}

    std::string SaveBillData(const std::int64_t& ABillId, const zembra::remoting::Binary& ADeltas, const bool& AFillCode) override;
    zembra::remoting::Binary GetBillData(const std::int64_t& ABillId, const std::optional<::kvLibrary::StringArray>& aTableNameArray) override;
    zembra::remoting::Binary NewBill(const std::string& ABillTypeCode, std::optional<::kvLibrary::BillInfo>& ABillInfo,
                                     const std::optional<::kvLibrary::StringArray>& aTableNameArray) override;
    std::int64_t BillTypeCodeToId(const std::string& ATypeCode) override;
    std::int64_t NextBillId(const std::int64_t& ABillId, const std::string& ABillTypeCode) override;
    std::int64_t PrevBillId(const std::int64_t& ABillId, const std::string& ABillTypecode) override;
    std::optional<::kvLibrary::GoodsBaseInfoArray> GetBillGoodsInfo(const std::int64_t& ABillId) override;
    void PostBill(const std::optional<::kvLibrary::BillPostInfo>& ABillPostInfo) override;
    zembra::remoting::Binary GetBillPrintData(const std::int64_t& ABillId, const std::optional<::kvLibrary::StringArray>& aTableNameArray) override;
    std::optional<::kvLibrary::BillInfo> GetBillInfo(const std::int64_t& ABillId) override;
    zembra::remoting::Binary GetBillPaymentType(const std::int64_t& ABillId) override;
    zembra::remoting::Binary GetStyles(const std::int64_t& AObjectId) override;
    zembra::remoting::Binary GetStyle(const std::int64_t& AStyleId) override;
    zembra::remoting::Binary GetBillCredence(const std::int64_t& ABillId) override;
    bool CheckBillExists(const std::int64_t& ABillId) override;
    zembra::remoting::Binary GetRefBill(const std::string& ABillTypeCode, const zembra::remoting::DateTime& ABeginDate,
                                        const zembra::remoting::DateTime& AEnddate, const std::int64_t& AShopId,
                                        const std::int64_t& ABillMakerId, const std::int64_t& AOperatorId,
                                        const std::int64_t& APartnerId, const std::int32_t& ACompletedStatus,
                                        const std::string& ARemark, const std::int32_t& ABillStatus) override;
    zembra::remoting::Binary GetRefBillDetail(const std::int64_t& ARefBillId) override;
    zembra::remoting::Binary GetBillDataByStock(const std::int64_t& AStoreHouseId, const zembra::remoting::DateTime& AStockCheckDate) override;
    std::string GetBillCode(const std::int64_t& ABillId) override;
    void BuildBillFromOrderBill(const std::int64_t& ADestBillId, const std::int64_t& ASrcBillId, const std::int64_t& ADestBillTypeId,
                                const bool& AIsMerge, const bool& AIsNewBillCodeAfterSave, const std::int64_t& ABillMakerId,
                                const bool& AIsRefBill, const std::int64_t& AShopId) override;
    void SaveDiscardedBillData(const std::int64_t& ABillId, const zembra::remoting::Binary& ADeltas) override;
    void CopyBillToDraft(const std::int64_t& ADestBillId, const std::int64_t& ASrcBillId, const bool& ANeedBuildCode,
                         const std::int64_t& ABillTypeId) override;
    void CopyBillDraftBatch(const bool& ANeedFillCode, const std::optional<::kvLibrary::LargeIntArray>& ADestBillIds,
                            const std::optional<::kvLibrary::LargeIntArray>& ASrcBillIds,
                            const std::optional<::kvLibrary::LargeIntArray>& ABillTypeIds) override;
    std::optional<::kvLibrary::MultiUnitInfo> GetMultiInfo(const std::int64_t& ABaseGoodsId, const double& ABaseGoodsQty) override;
    void ModifyVIPScore(const std::int64_t& ACardID, const double& ADeltaScore, const std::int64_t& AOperatorId,
                        const std::string& AProcessDescript) override;
    std::int64_t GetBillTypeIdByBillId(const std::int64_t& ABillId) override;
    std::optional<::kvLibrary::SequenceGoodsArray> GetSequenceGoods(const std::string& ASequenceCode, const std::int64_t& AStoreHouseId) override;
    void StopOrderBill(const std::int64_t& ABillId) override;
    void BatchDeleteBills(const std::optional<::kvLibrary::LargeIntArray>& ABillIds) override;
    zembra::remoting::Binary GetSplitTemplete() override;
    zembra::remoting::Binary GetSplitTempleteDetail(const std::int64_t& ATempleteId) override;
    void SaveSplitTemplete(const zembra::remoting::Binary& ADeltas) override;
    void MergeStockCheckBill(const std::string& ABillIdListStr, const zembra::remoting::DateTime& AStockCheckDate,
                             const std::int64_t& ADestBillId, const bool& ANeedFillCode) override;
    std::optional<::kvLibrary::GoodsRepairInfo> GetGoodsRepairInfo(const std::int64_t& AGoodsId, const std::string& ASequenceCode) override;
    std::int64_t BuildDoRepairBill(const std::int64_t& ARepairInBillId, const std::int64_t& ARepairInBillDetailId, const bool& ANeedBuildCode) override;
    std::int64_t BuildRepairOverBill(const std::int64_t& ARepairInBillId, const std::int64_t& ARepairInBillDetailId, const bool& ANeedBuildCode) override;
    zembra::remoting::Binary GetMaterialsData(const std::int64_t& ARepairInBillDetailId) override;
    std::optional<::kvLibrary::GoodsBaseInfo> GetBillGoodsBaseInfo(const std::int64_t& ABillDetailId) override;
    std::optional<::kvLibrary::AuditedError> PostBill_CheckSequence(const std::int64_t& ABillId, const bool& AIsRedword) override;
    void PostBill_FillCostPrice(const std::int64_t& ABillId, const bool& AIsRedword) override;
    zembra::remoting::Binary PostBill_CheckNegativeStock(const std::int64_t& ABillId, const bool& AIsRedword) override;
    zembra::remoting::Binary PostBill_CheckNoCostPrice(const std::int64_t& ABillId, const bool& AIsRedword) override;
    zembra::remoting::Binary PostBill_CheckBelowCostPrice(const std::int64_t& ABillId, const bool& AIsRedword) override;
    bool PostBill_CheckMaterialFlow(const std::int64_t& ABillId, const bool& AIsRedword) override;
    ::kvLibrary::BillOverPayReceive PostBill_CheckReceivePay(const std::int64_t& ABillId, const bool& AIsRedword) override;
    zembra::remoting::Binary GetUserBillItems(const std::int64_t& AUserId, const std::int64_t& ABillTypeId) override;
    zembra::remoting::Binary LoadStore(const std::int64_t& AStoreHouseID) override;
    void ClearImportGoods(const std::int64_t& ASessionId) override;

    // Bills are written by the operations above, which check the user's rights; the data
    // service's generic writes (deltas, schema commands) are left to the administrator.
    zembra::remoting::Binary UpdateData(const zembra::remoting::Binary& aDelta) override;
    std::int32_t ExecuteCommandEx(const std::string& aCommandName,
                                  const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                  std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) override;

private:
    // What a posting changed that other clients are told of.
    struct PostingResult {
        std::int64_t Partner = 0;
        std::int64_t FlowCompany = 0;
    };
    // A caller's posting as a round makes it: the bill and the caller's user and shop.
    struct PostingRequest {
        ::kvLibrary::BillPostInfo Info;
        std::int64_t Auditor = 0;
        std::int64_t Shop = 0;
        PostingResult Result;  // filled in once it is made
    };
    using RoundTickets = std::vector<RoundTicket<PostingRequest>*>;
    static RoundLine<PostingRequest>& Postings();
    // Makes a round of postings (other callers' among them) in one transaction on this call's
    // connection, under the account set's posting lock, and commits it.
    void PostRound(const RoundTickets& tickets);
    // Posts (or reverses) one bill in the round's open transaction; throws, leaving the undoing to
    // the round, when the bill cannot be posted or met a concurrent change of a row it writes.
    PostingResult PostInRound(const PostingRequest& request, HeldBillNumbers& numbering);
    // Numbers the bill and writes BILLNO in the open transaction; `held` keeps the number taken
    // until the caller's transaction has ended (declare it before the transaction's scope). The
    // number is handed out in the account set's numbering line: a round numbers the bills waiting
    // at the same time in one short numbering transaction of its own, under the numbering lock.
    std::string NumberBill(std::int64_t billId, kv::posting::HeldBillNumbers& held);
    // The same without writing the bill: the caller writes BILLNO (and the code) itself.
    TakenBillNumber TakeNumber(std::int64_t billId, kv::posting::HeldBillNumbers& held);
    // The same with the bill's date and type as the caller read them in its transaction, when it did.
    TakenBillNumber TakeNumber(std::int64_t billId, const std::optional<BillToNumber>& read, kv::posting::HeldBillNumbers& held);
    struct NumberRequest {
        BillToNumber Bill;
        HeldBillNumbers* Held = nullptr;
        TakenBillNumber Taken;  // filled in once it is handed out
    };
    using NumberTickets = std::vector<RoundTicket<NumberRequest>*>;
    static RoundLine<NumberRequest>& Numbers();
    void NumberRound(const NumberTickets& tickets);
    void WriteBillCode(std::int64_t billId, const std::string& code);
    std::string BillTypeCodeOfBill(std::int64_t billId);
    std::int64_t BuildRepair(int type, const char* procedure, std::int64_t repairInBill, std::int64_t repairInLine, bool needCode);
    std::int64_t Scalar(const std::string& sql, std::int64_t id, std::int64_t none);
    zembra::remoting::Binary BillTables(std::int64_t billId, bool payments, bool serials);
    template <class Check> auto WithProcessor(std::int64_t billId, bool redWord, Check check);
};

class TkvBillServiceEx final : public kv::app::TkvSuperService, public ::kvLibrary::IkvBillServiceEx {
public:
    explicit TkvBillServiceEx(kv::app::TServerDataModule& module) : TkvSuperService(module, "kvBillServiceEx") {}

    zembra::remoting::Binary GetBillData(const std::int64_t& ABillId, const std::optional<::kvLibrary::StringArray>& aTableNameArray) override;
    std::int64_t GetNextBillId(const std::int64_t& ABillId, const std::string& ABillTypeCode) override;
    std::int64_t GetPrevBillId(const std::int64_t& ABillId, const std::string& ABillTypeCode) override;
    void SaveBill(const zembra::remoting::Binary& ABillDelta) override;
    std::string BillIdToCode(const std::int64_t& ABillId) override;
    std::int64_t BillCodeToId(const std::string& ABillCode) override;
    std::string BillTypeIdToCode(const std::int64_t& ABillTypeId) override;
    std::int64_t BillTypeCodeToId(const std::string& ABillTypeCode) override;
    void DiscardBill(const std::int64_t& ABillId) override;

    // Bills are written by the operations above, which check the user's rights; the data
    // service's generic writes (deltas, schema commands) are left to the administrator.
    zembra::remoting::Binary UpdateData(const zembra::remoting::Binary& aDelta) override;
    std::int32_t ExecuteCommandEx(const std::string& aCommandName,
                                  const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                  std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) override;
};

} // namespace kv::posting
