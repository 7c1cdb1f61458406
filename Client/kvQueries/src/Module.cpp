// The plug-in exports of kvQueries: the module starts when the host loads
// it and stops at the framework's end.
#include "hckvQueriesController.hpp"

KV_DEFINE_MODULE_EXPORTS(kv::queries::StartQueriesModule(), kv::queries::StopQueriesModule)
