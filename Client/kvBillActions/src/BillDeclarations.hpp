// The bill types the bill engine runs, each a declaration (kv/client/BillConfig.hpp): a new bill
// type of a family is a new function here and a row of kBillActionRows, not a new form.
#pragma once

#include "kv/client/BillConfig.hpp"

#include <QString>

#include <vector>

namespace kv::billactions {

kv::client::TkvBillDeclaration SaleBill();
kv::client::TkvBillDeclaration PurchaseBill();
kv::client::TkvBillDeclaration PurchaseOrderBill();
kv::client::TkvBillDeclaration PurchaseReturnBill();

// Every declared bill type; the one of a caption, or nullptr.
const std::vector<kv::client::TkvBillDeclaration>& BillDeclarations();
const kv::client::TkvBillDeclaration* FindBillDeclaration(const QString& caption);

// The lookup table (kvSystem's, by LogicalName) that names the ids of a header field of that kind
// ("PARTNER", "STOREHOUSE", "EMPLOYEES"); nullptr for a field that is no lookup.
const char* LookupTableOf(kv::client::TkvBillFieldKind kind);

} // namespace kv::billactions
