/*
 * Ties the service name kvSystemService to its class and schema, at start-up or by explicit call.
 */
#include "kv/system/SystemService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvSystemSchemas);

namespace kv::system {

void RegisterSystemService() {
    kv::app::RegisterServiceClass("kvSystemService", kv::app::ServiceClassOf<TkvSystemService>(kvSystemSchemas()));
}

KV_REGISTER_AT_START(RegisterSystemService)

} // namespace kv::system
