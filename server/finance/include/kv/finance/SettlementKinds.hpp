// Which bills settle which (docs/rights.md, Settlement rows): a settling bill whose type is in no
// kind is refused. Every bill type of the account set takes a part here, as a settling or a settled
// type of a kind, or is declared with the reason it takes none (BillRulesTest walks BILLTYPE).
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace kv::finance {

// One kind of settlement: its dataset and table, the bill types that settle and the bill types
// they may settle, and whether the settled bill must also be of the settling bill's logistics company.
struct SettlementKind {
    const char* Dataset;
    const char* Table;
    std::initializer_list<std::int64_t> Settling;
    std::initializer_list<std::int64_t> Settled;
    bool Logistics;
};

// A receipt settles sales, sale returns, till sales and sales with return; a payment purchases and
// purchase returns (the open bills each lists); a logistics receipt or payment the logistics money
// of any purchase or sale.
inline const SettlementKind kSettlementKinds[] = {
    {"BILLASSIGN", "BILLASSIGN", {1621}, {109, 110, 1670, 1672}, false},
    {"BILLASSIGN", "BILLASSIGN", {1622}, {41, 107}, false},
    {"MaterialFlowBillAssign", "MATERIALFLOWBILLASSIGN", {1674, 1675}, {41, 107, 109, 110, 1670, 1672}, true},
};

// A bill type that neither settles nor is settled, and why.
struct NotSettled {
    std::int64_t Type;
    const char* Reason;
};

namespace settlement_reasons {
inline constexpr const char* kOrder = "an order or a quotation owes nothing: the bills made from it do";
inline constexpr const char* kStock = "moves goods or their cost inside the shop: owes no partner";
inline constexpr const char* kAccounts = "books money by the accounts of its lines: leaves no open bill to settle";
} // namespace settlement_reasons

inline constexpr NotSettled kNotSettled[] = {
    {106, settlement_reasons::kOrder},   // PurchaseOrder
    {108, settlement_reasons::kOrder},   // SaleOrder
    {1668, settlement_reasons::kOrder},  // PurchasePrice
    {1669, settlement_reasons::kOrder},  // SalePrice
    {1671, "a till return pays the customer back at the till as it is rung up: no receipt lists it"},  // RETAILRETURN
    {1676, "records a customer's item for repair: owes nothing"},                                       // RepairIn
    {1677, "the materials a repair uses: owes nothing"},                                                // DoRepair
    {1678, "a repair charge: not among the open bills a receipt lists (BillForAssign)"},               // RepairOver
    {1605, "goods received as a gift: owes nothing"},                                                   // SendIn
    {1606, "goods given away: owed nothing"},                                                           // SendOut
    {1658, settlement_reasons::kStock},  // SPLIT
    {1660, settlement_reasons::kStock},  // COSTCHANGE
    {1667, settlement_reasons::kStock},  // IniGoodsStock
    {1673, settlement_reasons::kStock},  // SequenceChange
    {1601, settlement_reasons::kStock},  // Loss
    {1602, settlement_reasons::kStock},  // MOVEGOODS
    {1603, settlement_reasons::kStock},  // OVERFLOW
    {1604, settlement_reasons::kStock},  // StockCheck
    {1607, settlement_reasons::kStock},  // OtherIn
    {1608, settlement_reasons::kStock},  // OTHEROUT
    {1609, settlement_reasons::kStock},  // MATERIALREQUEST
    {1610, settlement_reasons::kStock},  // ENDPRODUCTIN
    {1611, settlement_reasons::kStock},  // MATERIALRETURN
    {1612, settlement_reasons::kStock},  // GOODSBATCHCHANGE
    {1620, settlement_reasons::kAccounts},  // AccountCredence
    {1623, settlement_reasons::kAccounts},  // CommonFee
    {1624, settlement_reasons::kAccounts},  // OtherIncome
    {1625, settlement_reasons::kAccounts},  // IncreaseMoney
    {1626, settlement_reasons::kAccounts},  // DecreaseMoney
    {1627, settlement_reasons::kAccounts},  // ShiftMoney
    {1628, settlement_reasons::kAccounts},  // RecieveIncrease
    {1629, settlement_reasons::kAccounts},  // RecieveDecrease
    {1630, settlement_reasons::kAccounts},  // PayIncrease
    {1631, settlement_reasons::kAccounts},  // PayDecrease
    {1632, settlement_reasons::kAccounts},  // EquipmentBuy
    {1633, settlement_reasons::kAccounts},  // EquipmentDepreciation
    {1634, settlement_reasons::kAccounts},  // EquipmentSale
    {1635, settlement_reasons::kAccounts},  // ShareFeeIncrease
    {1636, settlement_reasons::kAccounts},  // ShareFeeDeCrease
    {1637, settlement_reasons::kAccounts},  // BorrowMoney
    {1638, settlement_reasons::kAccounts},  // ReturnMoney
};

// Whether a bill type settles or is settled in some kind.
inline bool TakesPartInSettlement(std::int64_t type) {
    const auto in = [type](std::initializer_list<std::int64_t> list) { return std::find(list.begin(), list.end(), type) != list.end(); };
    return std::any_of(std::begin(kSettlementKinds), std::end(kSettlementKinds),
                       [&](const SettlementKind& k) { return in(k.Settling) || in(k.Settled); });
}

// The bill types that settle a bill of type `settled` by rows of `table` (a receipt for a sale's
// BILLASSIGN rows): whose screens may list such bills with what is left open on them.
inline std::vector<std::int64_t> SettlingTypesOf(std::string_view table, std::int64_t settled) {
    std::vector<std::int64_t> types;
    for (const auto& k : kSettlementKinds)
        if (k.Table == table && std::find(k.Settled.begin(), k.Settled.end(), settled) != k.Settled.end())
            types.insert(types.end(), k.Settling.begin(), k.Settling.end());
    return types;
}

// The declaration of a type that takes no part; nullptr for any other.
inline const NotSettled* FindNotSettled(std::int64_t type) {
    for (const auto& n : kNotSettled)
        if (n.Type == type) return &n;
    return nullptr;
}

} // namespace kv::finance
