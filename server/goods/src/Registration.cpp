/*
 * Registers the goods and lookup services by name at program start; only the goods service is
 * handed the schemas declared in this unit.
 */
#include "kv/goods/GoodsService.hpp"
#include "kv/goods/LookupService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvGoodsSchemas);

namespace kv::goods {

void RegisterGoodsServices() {
    kv::app::RegisterServiceClass("kvGoodsService", kv::app::ServiceClassOf<TkvGoodsService>(kvGoodsSchemas()));
    kv::app::RegisterServiceClass("kvLookupService", kv::app::ServiceClassOf<TkvLookupService>());
}

KV_REGISTER_AT_START(RegisterGoodsServices)

} // namespace kv::goods
