#include "kv/posting/BillChecks.hpp"
#include "kv/posting/BillService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvPostingSchemas);

namespace kv::posting {

namespace {

// What a bill argument of any operation passes at the call gate: as a read of the bill in its own
// screen asks, or its shop alone (`screen` false). An id that names no bill passes; the operation
// answers nothing of it.
void CheckBillArgument(kv::app::TkvSuperService& service, std::int64_t billId, bool screen) {
    kv::app::TkvSuperService::TransactionScope scope(service, kv::app::TkvSuperService::Access::ReadOnly);
    auto& att = service.Connection();
    const std::int64_t type = BillTypeOfBill(att, scope.Transaction(), billId);
    if (type != 0) {
        CheckBillShop(att, scope.Transaction(), service.SessionObject().UserId(), service.SessionObject().GetShopId(), billId);
        if (screen) CheckBillRead(att, scope.Transaction(), service.SessionObject().UserId(), type, BillRead::OwnScreen);
    }
    scope.Commit();
}

} // namespace

void RegisterBillServices() {
    kv::app::TkvSuperService::SetBillReadRule(&CheckBillArgument);
    kv::app::RegisterServiceClass("kvBillService", kv::app::ServiceClassOf<TkvBillService>(kvPostingSchemas()));
    kv::app::RegisterServiceClass("kvBillServiceEx", kv::app::ServiceClassOf<TkvBillServiceEx>());
}

KV_REGISTER_AT_START(RegisterBillServices)

} // namespace kv::posting
