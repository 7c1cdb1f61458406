#include "kv/retail/RetailService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvRetailSchemas);

namespace kv::retail {

void RegisterRetailServices() {
    kv::app::RegisterServiceClass(
        "kvRetailService",
        {[](kv::app::TServerDataModule& m) { return std::unique_ptr<zembra::remoting::IService>(std::make_unique<TkvRetailService>(m)); },
         kvRetailSchemas()});
}

namespace {
// kvServer links this library whole, so the service is registered before main() makes the data
// module.
const bool registered = (RegisterRetailServices(), true);
} // namespace

} // namespace kv::retail
