#include "kv/sms/SmsService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvSmsSchemas);

namespace kv::sms {

void RegisterSmsService() {
    kv::app::RegisterServiceClass(
        "kvSMSService",
        {[](kv::app::TServerDataModule& m) { return std::unique_ptr<zembra::remoting::IService>(std::make_unique<TkvSMSService>(m)); },
         kvSmsSchemas()});
}

namespace {
// kvServer links this library whole, so the service is registered before main() makes the data
// module.
const bool registered = (RegisterSmsService(), true);
} // namespace

} // namespace kv::sms
