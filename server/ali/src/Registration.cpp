#include "kv/ali/AliService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvAliSchemas);

namespace kv::ali {

void RegisterAliService() {
    kv::app::RegisterServiceClass(
        "kvAliService",
        {[](kv::app::TServerDataModule& m) { return std::unique_ptr<zembra::remoting::IService>(std::make_unique<TkvAliService>(m)); },
         kvAliSchemas()});
}

namespace {
// kvServer links this library whole, so the service is registered before main() makes the data
// module.
const bool registered = (RegisterAliService(), true);
} // namespace

} // namespace kv::ali
