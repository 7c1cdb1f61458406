/*
 * Ties the retail service class to its schema under the name kvRetailService, by a registration
 * run at start.
 */
#include "kv/retail/RetailService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvRetailSchemas);

namespace kv::retail {

void RegisterRetailServices() {
    kv::app::RegisterServiceClass("kvRetailService", kv::app::ServiceClassOf<TkvRetailService>(kvRetailSchemas()));
}

KV_REGISTER_AT_START(RegisterRetailServices)

} // namespace kv::retail
