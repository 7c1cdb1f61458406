// The plug-in exports of kvSystem; the module starts when the host loads it.
#include "hckvSystemController.hpp"

KV_DEFINE_MODULE_EXPORTS(kv::sysmodule::StartSystemModule())
