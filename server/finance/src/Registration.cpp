#include "kv/finance/FinanceService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvFinanceSchemas);

namespace kv::finance {

void RegisterFinanceServices() {
    kv::app::RegisterServiceClass("kvFinanceService", kv::app::ServiceClassOf<TkvFinanceService>(kvFinanceSchemas()));
}

KV_REGISTER_AT_START(RegisterFinanceServices)

} // namespace kv::finance
