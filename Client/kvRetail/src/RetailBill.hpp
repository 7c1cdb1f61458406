// The till's bill controller: the one retail bill a till screen is ringing up and what the commands
// need around it: the goods lines in memory, the money totals with the rounding of the total, the
// member card, the local settings with the key table, the two retail bill types, the bill's id and
// number, and whether the bill may still be changed. Money and quantities are exact decimals at four
// places (never binary floating point); the server prices each scanned goods and numbers, saves and
// posts the bill.
#pragma once

#include "PosSettings.hpp"
#include "RetailSettlement.hpp"
#include "RetailShortcuts.hpp"

#include "kv/client/BillReCalc.hpp"
#include "kv/client/Params.hpp"
#include "kv/client/Selectors.hpp"

#include "kvLibrary.hpp"
#include "zembra/data/dataset.hpp"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace kv::retail {

class TdmRetail;
class TkvRetailAction;

namespace bill {

using zembra::data::Numeric;

// The rounding of a bill total in yuan: `decimals` places kept (0 yuan, 1 jiao, 2 fen); `fraction`
// gets what was cut off (negative after rounding up). Up: a remainder below a tenth of the last kept
// unit is dropped, not rounded up.
Numeric RoundRetailAmount(TkvRetailRoundType type, int decimals, Numeric& fraction, const Numeric& amount);

// A batch of a goods costed by hand, as the batch choice gives it.
struct TkvGoodsBatchItem {
    std::int64_t Id = 0;
    QString BatchCode, Area;
    zembra::data::Value MadeDate;
    Numeric CostPrice;
};

// One goods line of the bill.
struct TkvRetailGoods {
    std::int64_t LineId = 0;  // the detail row's ID_
    std::int64_t GoodsId = 0, BaseGoodsId = 0, BatchId = 0;
    QString GoodsCode, GoodsName, BarCode, BatchCode, Area, UnitName, Special, SequenceCode;
    bool SequenceManage = false;
    zembra::data::Value MadeDate;
    Numeric UnitRate{10000, 4};
    Numeric DiscRate{1000000, 4};  // percent, 100 = none
    Numeric RetailPrice, DiscPrice, CostPrice;
    Numeric Qty{10000, 4};
    int CostEcc = 0;

    Numeric Amount() const;  // DiscPrice × Qty
    // DiscRate from the two prices (100 when the retail price is 0).
    void RecalcDiscRate();
};

// The member card of the bill; the null card (Id -1) stands in for a bill without one.
struct TkvRetailVIP {
    std::int64_t Id = -1;
    QString Code, Name;
    Numeric Money;
    zembra::data::Value ValidityDate;
    bool CanOweMoney = false;
    std::int64_t PartnerId = 0;
    Numeric CurScore;
    bool IsNull() const { return Id < 0; }
};

class TkvRetailGoodsList {
public:
    // A line from a goods record: quantity 1, no discount, the given line id.
    TkvRetailGoods& NewLine(const ::kvLibrary::GoodsInfo& goods, std::int64_t lineId);
    TkvRetailGoods* FindLine(std::int64_t lineId);
    TkvRetailGoods* FindGoodsLine(std::int64_t batchId, std::int64_t goodsId);
    void RemoveLine(std::int64_t lineId);
    void Clear() { lines_.clear(); }
    // Every line at that rate: DiscPrice = RetailPrice × rate / 100 at the money's places.
    void ApplyWholeDiscount(const Numeric& rate, int moneyDecimals);
    Numeric TotalAmount() const;
    Numeric TotalQty() const;
    int Count() const { return static_cast<int>(lines_.size()); }
    const std::vector<TkvRetailGoods>& Lines() const { return lines_; }
    // The lines of an opened bill from its "RetailGoods" rows, in their order.
    void BuildFromTable(zembra::data::Dataset& table);
    zembra::data::Dataset& Table() { return table_; }

private:
    std::vector<TkvRetailGoods> lines_;
    zembra::data::Dataset table_{"RetailGoods"};
};

// The money of the bill.
struct TkvRetailDataObject {
    Numeric Total;        // the rounded total
    Numeric CashMoney, CardMoney, ChangeMoney;
    Numeric Fraction;     // what the rounding cut off
    Numeric GiveupMoney;  // the whole-bill allowance (整单折让)
    Numeric WholeDiscountRate{1000000, 4};
    void Reset() { *this = TkvRetailDataObject(); }
};

// How the bill controller drives its till screen.
class IkvRetailForm {
public:
    virtual ~IkvRetailForm() = default;
    virtual void RefreshTotals() = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void ClearInput() = 0;
    virtual void SetHeaderReadOnly(bool readOnly) = 0;
    // The detail grid's current row moved (the commands move it; the grid follows).
    virtual void CurrentLineChanged() = 0;
    virtual QWidget* Widget() = 0;
};

class TkvRetailController : public IkvRetailSettlement {
public:
    // The settings and key table read, the two retail bill types looked up ("找不到零售单据类别！"
    // and a silent abort when one is missing).
    explicit TkvRetailController(TkvRetailAction& action);
    ~TkvRetailController() override;

    TkvRetailAction& Action() { return action_; }
    TdmRetail& Tables();
    TkvRetailConfig& Settings() { return *config_; }
    TkvRetailShortcuts& Shortcuts();
    TkvRetailDataObject& Money() { return money_; }
    TkvRetailGoodsList& Goods() { return goods_; }
    const TkvRetailVIP& Vip() const { return vip_; }
    void SetVip(TkvRetailVIP vip) { vip_ = std::move(vip); }
    void ResetVip() { vip_ = TkvRetailVIP(); }
    kv::client::TkvBillRounding Rounding() const { return rounding_; }
    // The configuration's display formats changed: amounts are rounded by them from now on.
    void RefreshRounding() { rounding_ = kv::client::TkvBillRounding::FromClientConfig(); }

    std::int64_t GetBillId() const { return billId_; }
    void SetBillId(std::int64_t id) { billId_ = id; }
    const QString& BillCode() const { return billCode_; }
    void SetBillCode(const QString& code) { billCode_ = code; }
    std::int64_t ShopId() const { return shopId_; }
    std::int64_t RetailTypeId() const { return retailTypeId_; }
    std::int64_t ReturnTypeId() const { return returnTypeId_; }
    bool Editing() const { return editing_; }
    void SetEditing(bool editing);
    bool Discarding = false;

    bool IsReturnMode() override;
    std::int64_t GetCurrentBillTypeId();
    std::int64_t GetStorehouseId();
    int GetLineCount() const { return goods_.Count(); }
    TkvRetailGoods* FindLine(std::int64_t lineId) { return goods_.FindLine(lineId); }
    // The line of the detail table's current row, or nullptr.
    TkvRetailGoods* CurrentLine();

    // The rounded total (recomputed from the lines), the unrounded one and the quantity.
    Numeric GetTotal();
    Numeric GetUnroundedTotal() const { return goods_.TotalAmount(); }
    Numeric GetTotalQty() const { return goods_.TotalQty(); }
    // Rounds the total as the settings say, keeping what was cut off in Fraction.
    void RoundTotal();

    // An empty bill: the null card, no lines, the money reset, no id or number, editable.
    void ClearBill();
    // Adds the scanned goods priced by the server for the storehouse and the card (a goods already on
    // the bill without serial number counts one more); the line's id.
    std::int64_t AddGoods(const ::kvLibrary::GoodsInfo& goods, const TkvGoodsBatchItem* batch, const QString& serial);
    // The goods a typed code, bar code, name or pinyin names: a code or bar code alone, else its base
    // units, else all that hold the text (the cashier picks among several); nothing when none or
    // cancelled. A code or bar code found alone is remembered for this till until goods change.
    std::optional<::kvLibrary::GoodsInfo> SelectGoods(const QString& text, QWidget* parent);
    // Brings the detail rows into line with the goods list (a row without its line goes).
    void SyncDetailRows();
    void Refresh() { SyncDetailRows(); }
    void UpdateView() override;
    // Asks the action to switch sale/return with the confirmation question.
    void ToggleMode();
    QString FetchBillCode();
    // An id for a row of the bill (line, payment summary, serial number) from the server's generator:
    // taken in blocks, so that a scan does not wait for a call of its own.
    std::int64_t NewRowId();
    // The shop's payment types into "PAYMENTTYPE".
    void OpenPaymentTypes();
    // The local settings dialog; the screen shows the new settings when it was confirmed.
    bool Setup();

    // Commands by key text (false: no command on that key) or by caption (false: none of that
    // caption, or the command's own result). A command that may not run: "您没有权限执行此功能：" and its
    // caption, and a silent abort.
    bool ExecuteCommandByShortcut(const QString& shortcutText, const kv::client::TkvParams* params);
    bool ExecuteCommand(const QString& caption, const kv::client::TkvParams* params = nullptr);
    void ShowNoRight(const QString& caption);
    IkvRetailForm* GetFormInterface();

    // --- what the settlement gets (IkvRetailSettlement) ---
    Numeric Total() override { return GetTotal(); }
    Numeric GiveupMoney() override { return money_.GiveupMoney; }
    const TkvRetailConfig& Config() override { return *config_; }
    void SetPayment(const Numeric& cash, const Numeric& card, const Numeric& change) override;
    std::int64_t BillId() override { return billId_; }
    zembra::data::Dataset& Payments() override;
    void ClearPayments() override;
    void SaveBill() override;
    void PrintReceipt() override;
    void NewBill() override;
    QWidget* Screen() override;

private:
    void LoadBillTypes();
    void AppendDetailRow(const TkvRetailGoods& line, const Numeric& qty);

    TkvRetailAction& action_;
    std::unique_ptr<TkvRetailConfig> config_;
    TkvRetailGoodsList goods_;
    TkvRetailVIP vip_;
    TkvRetailDataObject money_;
    kv::client::TkvBillRounding rounding_;
    std::int64_t billId_ = -1;
    std::int64_t nextRowId_ = 0, rowIdsLeft_ = 0;  // the block of row ids not yet handed out
    QString billCode_;
    std::int64_t shopId_ = 0;
    std::int64_t retailTypeId_ = 0, returnTypeId_ = 0;
    QString retailTypeCode_, returnTypeCode_;
    bool editing_ = true;
    std::map<QString, ::kvLibrary::GoodsInfo> scanned_;  // by the upper-case code or bar code
    kv::client::TkvSelectorSetup* goodsChanged_ = nullptr;
};

// Field helpers of the bill's tables: a value only where the table has that field.
void SetField(zembra::data::Dataset& d, std::string_view field, const zembra::data::Value& v);
Numeric NumField(const zembra::data::Dataset& d, std::string_view field);
std::int64_t IdField(const zembra::data::Dataset& d, std::string_view field, std::int64_t fallback = -1);
zembra::data::Value Now();

} // namespace bill
} // namespace kv::retail
