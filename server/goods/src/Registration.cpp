#include "kv/goods/GoodsService.hpp"
#include "kv/goods/LookupService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvGoodsSchemas);

namespace kv::goods {

void RegisterGoodsServices() {
    const auto schemas = kvGoodsSchemas();
    kv::app::RegisterServiceClass(
        "kvGoodsService", {[](kv::app::TServerDataModule& m) { return std::unique_ptr<zembra::remoting::IService>(std::make_unique<TkvGoodsService>(m)); },
                           schemas});
    kv::app::RegisterServiceClass(
        "kvLookupService", {[](kv::app::TServerDataModule& m) { return std::unique_ptr<zembra::remoting::IService>(std::make_unique<TkvLookupService>(m)); },
                            {}});
}

namespace {
// kvServer links this library whole, so the services are registered before main() makes the
// data module.
const bool registered = (RegisterGoodsServices(), true);
} // namespace

} // namespace kv::goods
