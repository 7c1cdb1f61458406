#include "kv/posting/BillService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvPostingSchemas);

namespace kv::posting {

void RegisterBillServices() {
    kv::app::RegisterServiceClass(
        "kvBillService", {[](kv::app::TServerDataModule& m) { return std::unique_ptr<zembra::remoting::IService>(std::make_unique<TkvBillService>(m)); },
                          kvPostingSchemas()});
    kv::app::RegisterServiceClass(
        "kvBillServiceEx", {[](kv::app::TServerDataModule& m) { return std::unique_ptr<zembra::remoting::IService>(std::make_unique<TkvBillServiceEx>(m)); },
                            {}});
}

namespace {
// kvServer links this library whole, so the services are registered before main() makes the
// data module.
const bool registered = (RegisterBillServices(), true);
} // namespace

} // namespace kv::posting
