// The plug-in exports of kvBaseInfo; the module starts when the host loads it.
#include "hckvBaseInfoController.hpp"

KV_DEFINE_MODULE_EXPORTS(kv::baseinfo::StartBaseInfoModule())
