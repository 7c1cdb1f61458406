// The plug-in exports of kvRetail; the module starts when the host loads it.
#include "hckvRetailController.hpp"

KV_DEFINE_MODULE_EXPORTS(kv::retail::StartRetailModule())
