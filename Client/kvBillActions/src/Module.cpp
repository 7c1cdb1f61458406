// The plug-in exports of kvBillActions: the module starts when the host loads
// it and stops at the framework's end.
#include "hckvBillActionsController.hpp"

KV_DEFINE_MODULE_EXPORTS(kv::billactions::StartBillActionsModule(), kv::billactions::StopBillActionsModule)
