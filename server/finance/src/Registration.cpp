#include "kv/finance/FinanceService.hpp"
#include "kv/finance/SettlementKinds.hpp"
#include "kv/posting/BillChecks.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvFinanceSchemas);

namespace kv::finance {

namespace {

// Who pays suppliers: one who may open a screen that settles a purchase or a purchase return by
// settlement rows (a payment), as the open-bills list of such a screen asks (CheckOpenBillsRead).
// The logistics payments settle a purchase's logistics money, which is no part of its supplier's
// payable.
bool PaysSuppliers(kv::app::TkvSuperService& service) {
    std::vector<std::int64_t> paying;
    for (const std::int64_t purchase : {41, 107})
        for (const auto type : SettlingTypesOf("BILLASSIGN", purchase))
            if (std::find(paying.begin(), paying.end(), type) == paying.end()) paying.push_back(type);
    kv::app::TkvSuperService::TransactionScope scope(service, kv::app::TkvSuperService::Access::ReadOnly);
    const bool pays = kv::posting::checks::MayOpenAnyBillScreen(service.Connection(), scope.Transaction(), service.SessionObject().UserId(), paying);
    scope.Commit();
    return pays;
}

} // namespace

void RegisterFinanceServices() {
    kv::app::TkvSuperService::SetSupplierPayerRule(&PaysSuppliers);
    kv::app::RegisterServiceClass("kvFinanceService", kv::app::ServiceClassOf<TkvFinanceService>(kvFinanceSchemas()));
}

KV_REGISTER_AT_START(RegisterFinanceServices)

} // namespace kv::finance
