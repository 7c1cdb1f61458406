/*
 * Builds the bill declarations and finds them by caption. DeclarationOf starts one from the table
 * row with the same caption, so identity data is kept in the table alone. BillDeclarations gathers
 * the declarations of the bill families into one list on its first call, and FindBillDeclaration
 * searches that list.
 */
#include "BillDeclarations.hpp"

#include "BillActionRows.hpp"

namespace kv::billactions {

using namespace kv::client;

// Who a bill type is comes from its row of the module's table.
TkvBillDeclaration DeclarationOf(const char* caption, std::source_location where) {
    TkvBillDeclaration d;
    // The source location is set even if no row matches; the fields copied from the row then keep
    // their defaults.
    d.Where = where;
    for (const auto& row : kBillActionRows)
        if (QString::fromUtf8(row.Caption) == QString::fromUtf8(caption)) {
            d.Caption = QString::fromUtf8(row.Caption);
            d.Code = QString::fromUtf8(row.BillTypeCode);
            d.SecondCode = QString::fromUtf8(row.SecondBillTypeCode);
            d.ActionClass = row.ActionClass;
            d.FormClass = row.FormClass;
            d.ActionId = row.ActionId;
            d.ActionType = row.ActionType;
        }
    return d;
}

// Every family of bill types adds its declarations here.
const std::vector<TkvBillDeclaration>& BillDeclarations() {
    // The list is built once, on first use, and never changes afterwards, so references and
    // pointers into it stay valid while the program runs.
    static const std::vector<TkvBillDeclaration> all{SaleBill(),     PurchaseBill(),     PurchaseOrderBill(),   PurchaseReturnBill(),
                                                     SaleOrderBill(), SaleReturnBill(), PurchasePriceBill(), SalePriceBill(), SaleAndReturnBill(),
                                                     StockCheckBill(), SplitBill(),      LossBill(),            MoveBill(),
                                                     OverflowBill(), SendInBill(),       SendOutBill(),         OtherInBill(),
                                                     OtherOutBill(), MaterialRequestBill(), EndProductInBill(), MaterialReturnBill(),
                                                     CostChangeBill(), OpeningStockBill(), BatchChangeBill(),
                                                     CommonFeeBill(), OtherIncomeBill(), IncreaseMoneyBill(), DecreaseMoneyBill(),
                                                     ShiftMoneyBill(), PayIncreaseBill(), PayDecreaseBill(), RecieveIncreaseBill(),
                                                     RecieveDecreaseBill(), EquipmentBuyBill(), EquipmentSaleBill(),
                                                     EquipmentDepreciationBill(), ShareFeeIncreaseBill(), ShareFeeDecreaseBill(),
                                                     BorrowMoneyBill(), ReturnMoneyBill(), VoucherBill(), ReceiveBill(), PayBill()};
    return all;
}

// The result points into the shared list, so the caller must not delete it. An unknown caption
// gives null.
const TkvBillDeclaration* FindBillDeclaration(const QString& caption) {
    for (const auto& d : BillDeclarations())
        if (d.Caption == caption) return &d;
    return nullptr;
}

} // namespace kv::billactions
