// The plug-in exports of kvRetail: the module starts when the host loads
// it and stops at the framework's end.
#include "hckvRetailController.hpp"

KV_DEFINE_MODULE_EXPORTS(kv::retail::StartRetailModule(), kv::retail::StopRetailModule)
