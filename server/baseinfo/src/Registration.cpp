/*
 * Registers TkvBaseInfoService with its schemas under the name kvBaseInfoService, at start or when
 * RegisterBaseInfoService is called.
 */
#include "kv/baseinfo/BaseInfoService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvBaseInfoSchemas);

namespace kv::baseinfo {

void RegisterBaseInfoService() {
    kv::app::RegisterServiceClass("kvBaseInfoService", kv::app::ServiceClassOf<TkvBaseInfoService>(kvBaseInfoSchemas()));
}

KV_REGISTER_AT_START(RegisterBaseInfoService)

} // namespace kv::baseinfo
