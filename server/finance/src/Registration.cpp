#include "kv/finance/FinanceService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvFinanceSchemas);

namespace kv::finance {

void RegisterFinanceServices() {
    kv::app::RegisterServiceClass(
        "kvFinanceService",
        {[](kv::app::TServerDataModule& m) { return std::unique_ptr<zembra::remoting::IService>(std::make_unique<TkvFinanceService>(m)); },
         kvFinanceSchemas()});
}

namespace {
// kvServer links this library whole, so the service is registered before main() makes the data
// module.
const bool registered = (RegisterFinanceServices(), true);
} // namespace

} // namespace kv::finance
