// Settlement: Enter on the till's empty input line runs the command "结算", which takes the payment
// (cash, bank card, change), writes the payment lines, saves the bill through "保存单据", opens the
// drawer, prints the receipt, shows the summary and starts a new bill. The till's bill controller
// gives the settlement what it needs through this interface.
#pragma once

#include "PosSettings.hpp"

#include "zembra/data/dataset.hpp"

#include <cstdint>

class QWidget;

namespace kv::retail {

class IkvRetailSettlement {
public:
    using Numeric = zembra::data::Numeric;
    virtual ~IkvRetailSettlement() = default;
    virtual Numeric Total() = 0;  // the rounded total, recomputed from the lines
    virtual Numeric GiveupMoney() = 0;
    virtual bool IsReturnMode() = 0;
    virtual const TkvRetailConfig& Config() = 0;
    // Cash, card and change taken: the money kept, the total rounded again.
    virtual void SetPayment(const Numeric& cash, const Numeric& card, const Numeric& change) = 0;
    virtual std::int64_t BillId() = 0;
    virtual zembra::data::Dataset& Payments() = 0;  // "BillPayment"
    virtual void ClearPayments() = 0;              // empties "BillPayment" and "RETAILPAYMENT"
    virtual void SaveBill() = 0;                   // "保存单据"; throws the server's refusal
    virtual void UpdateView() = 0;
    virtual void PrintReceipt() = 0;
    virtual void NewBill() = 0;                    // "新单"
    virtual QWidget* Screen() = 0;                 // the till screen, parent of the dialogs
};

// The settlement flow; the command's result.
bool RunSettlement(IkvRetailSettlement& bill);

// The receipt of the saved bill: printed, previewed, or its layout designed.
enum class TkvReceiptJob { Print, Preview, Design };
void RunReceipt(TkvReceiptJob job, IkvRetailSettlement& bill);

// The drawer-kick pulse to the drawer the settings name; a failure is reported and stops nothing.
void OpenCashDrawer(const TkvRetailConfig& config);

} // namespace kv::retail
