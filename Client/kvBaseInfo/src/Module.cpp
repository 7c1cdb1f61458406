// The plug-in exports of kvBaseInfo: the module starts when the host loads
// it and stops at the framework's end.
#include "hckvBaseInfoController.hpp"

KV_DEFINE_MODULE_EXPORTS(kv::baseinfo::StartBaseInfoModule(), kv::baseinfo::StopBaseInfoModule)
