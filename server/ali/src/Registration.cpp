/*
 * Registers the online-shop service class with its schemas under the name kvAliService, by which
 * it is created.
 */
#include "kv/ali/AliService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvAliSchemas);

namespace kv::ali {

void RegisterAliService() {
    kv::app::RegisterServiceClass("kvAliService", kv::app::ServiceClassOf<TkvAliService>(kvAliSchemas()));
}

KV_REGISTER_AT_START(RegisterAliService)

} // namespace kv::ali
