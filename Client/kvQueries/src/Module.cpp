// The plug-in exports of kvQueries; the module starts when the host loads it.
#include "hckvQueriesController.hpp"

KV_DEFINE_MODULE_EXPORTS(kv::queries::StartQueriesModule())
