#include "kv/framework/FrameworkService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvFrameworkSchemas);

namespace kv::framework {

void RegisterFrameworkService() {
    kv::app::RegisterServiceClass(
        "kvFrameworkService",
        {[](kv::app::TServerDataModule& m) { return std::unique_ptr<zembra::remoting::IService>(std::make_unique<TkvFrameworkService>(m)); },
         kvFrameworkSchemas()});
}

namespace {
// kvServer links this library whole, so the service is registered before main() makes the data
// module.
const bool registered = (RegisterFrameworkService(), true);
} // namespace

} // namespace kv::framework
