#include "kv/posting/BillService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvPostingSchemas);

namespace kv::posting {

void RegisterBillServices() {
    kv::app::RegisterServiceClass("kvBillService", kv::app::ServiceClassOf<TkvBillService>(kvPostingSchemas()));
    kv::app::RegisterServiceClass("kvBillServiceEx", kv::app::ServiceClassOf<TkvBillServiceEx>());
}

KV_REGISTER_AT_START(RegisterBillServices)

} // namespace kv::posting
