// The bill types the bill engine runs, each a declaration (kv/client/BillConfig.hpp): a new bill
// type is a function in its family's file (TradeBills.cpp, ...), listed by BillDeclarations(); who it
// is (action id, classes, bill type code) is its row of kBillActionRows, not a new form.
#pragma once

#include "kv/client/BillConfig.hpp"

#include <QString>

#include <source_location>
#include <vector>

namespace kv::billactions {

// A declaration that knows only who its bill type is, from the row of that caption, and where it is
// declared (the caller).
kv::client::TkvBillDeclaration DeclarationOf(const char* caption, std::source_location where = std::source_location::current());

// The trade bills (TradeBills.cpp).
kv::client::TkvBillDeclaration SaleBill();
kv::client::TkvBillDeclaration PurchaseBill();
kv::client::TkvBillDeclaration PurchaseOrderBill();
kv::client::TkvBillDeclaration PurchaseReturnBill();
kv::client::TkvBillDeclaration SaleOrderBill();
kv::client::TkvBillDeclaration SaleReturnBill();
kv::client::TkvBillDeclaration PurchasePriceBill();
kv::client::TkvBillDeclaration SalePriceBill();
kv::client::TkvBillDeclaration SaleAndReturnBill();

// The stock take and the split bill (StockCheckAndSplit.cpp).
kv::client::TkvBillDeclaration StockCheckBill();
kv::client::TkvBillDeclaration SplitBill();

// The stock bills (StockBills.cpp).
kv::client::TkvBillDeclaration LossBill();
kv::client::TkvBillDeclaration MoveBill();
kv::client::TkvBillDeclaration OverflowBill();
kv::client::TkvBillDeclaration SendInBill();
kv::client::TkvBillDeclaration SendOutBill();
kv::client::TkvBillDeclaration OtherInBill();
kv::client::TkvBillDeclaration OtherOutBill();
kv::client::TkvBillDeclaration MaterialRequestBill();
kv::client::TkvBillDeclaration EndProductInBill();
kv::client::TkvBillDeclaration MaterialReturnBill();
kv::client::TkvBillDeclaration CostChangeBill();
kv::client::TkvBillDeclaration OpeningStockBill();
kv::client::TkvBillDeclaration BatchChangeBill();

// The bills of money (FinanceBills.cpp).
kv::client::TkvBillDeclaration CommonFeeBill();
kv::client::TkvBillDeclaration OtherIncomeBill();
kv::client::TkvBillDeclaration IncreaseMoneyBill();
kv::client::TkvBillDeclaration DecreaseMoneyBill();
kv::client::TkvBillDeclaration ShiftMoneyBill();
kv::client::TkvBillDeclaration PayIncreaseBill();
kv::client::TkvBillDeclaration PayDecreaseBill();
kv::client::TkvBillDeclaration RecieveIncreaseBill();
kv::client::TkvBillDeclaration RecieveDecreaseBill();
kv::client::TkvBillDeclaration EquipmentBuyBill();
kv::client::TkvBillDeclaration EquipmentSaleBill();
kv::client::TkvBillDeclaration EquipmentDepreciationBill();
kv::client::TkvBillDeclaration ShareFeeIncreaseBill();
kv::client::TkvBillDeclaration ShareFeeDecreaseBill();
kv::client::TkvBillDeclaration BorrowMoneyBill();
kv::client::TkvBillDeclaration ReturnMoneyBill();
kv::client::TkvBillDeclaration VoucherBill();
kv::client::TkvBillDeclaration ReceiveBill();
kv::client::TkvBillDeclaration PayBill();

// Every declared bill type; the one of a caption, or nullptr.
const std::vector<kv::client::TkvBillDeclaration>& BillDeclarations();
const kv::client::TkvBillDeclaration* FindBillDeclaration(const QString& caption);

} // namespace kv::billactions
