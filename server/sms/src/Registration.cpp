/*
 * Ties the name kvSMSService to its class and schemas, at start or by an explicit call.
 */
#include "kv/sms/SmsService.hpp"

#include "zembra/data/schema.hpp"

ZEMBRA_DECLARE_SCHEMAS(kvSmsSchemas);

namespace kv::sms {

void RegisterSmsService() {
    kv::app::RegisterServiceClass("kvSMSService", kv::app::ServiceClassOf<TkvSMSService>(kvSmsSchemas()));
}

KV_REGISTER_AT_START(RegisterSmsService)

} // namespace kv::sms
