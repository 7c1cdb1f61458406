/*
 * Ties the service name to its class and schema, and has this registration run when the program
 * starts.
 */
#include "kv/framework/FrameworkService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvFrameworkSchemas);

namespace kv::framework {

void RegisterFrameworkService() {
    kv::app::RegisterServiceClass("kvFrameworkService", kv::app::ServiceClassOf<TkvFrameworkService>(kvFrameworkSchemas()));
}

KV_REGISTER_AT_START(RegisterFrameworkService)

} // namespace kv::framework
