#include "kv/baseinfo/BaseInfoService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvBaseInfoSchemas);

namespace kv::baseinfo {

void RegisterBaseInfoService() {
    kv::app::RegisterServiceClass(
        "kvBaseInfoService",
        {[](kv::app::TServerDataModule& m) { return std::unique_ptr<zembra::remoting::IService>(std::make_unique<TkvBaseInfoService>(m)); },
         kvBaseInfoSchemas()});
}

namespace {
// kvServer links this library whole, so the service is registered before main() makes the data
// module.
const bool registered = (RegisterBaseInfoService(), true);
} // namespace

} // namespace kv::baseinfo
