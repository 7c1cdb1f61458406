#include "kv/system/SystemService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvSystemSchemas);

namespace kv::system {

void RegisterSystemService() {
    kv::app::RegisterServiceClass(
        "kvSystemService",
        {[](kv::app::TServerDataModule& m) { return std::unique_ptr<zembra::remoting::IService>(std::make_unique<TkvSystemService>(m)); },
         kvSystemSchemas()});
}

namespace {
// kvServer links this library whole, so the service is registered before main() makes the data
// module.
const bool registered = (RegisterSystemService(), true);
} // namespace

} // namespace kv::system
