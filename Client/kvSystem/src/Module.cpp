// The plug-in exports of kvSystem: the module starts when the host loads
// it and stops at the framework's end.
#include "hckvSystemController.hpp"

KV_DEFINE_MODULE_EXPORTS(kv::sysmodule::StartSystemModule(), kv::sysmodule::StopSystemModule)
