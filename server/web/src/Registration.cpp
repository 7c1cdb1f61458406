// Linked whole into kvServer, so that the web page starts with the service channel.
#include "kv/web/WebServer.hpp"

namespace {
const bool registered = (kv::web::RegisterWebServer(), true);
}
