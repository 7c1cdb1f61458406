#include "kv/web/WebServer.hpp"

namespace kv::web {

// The web page starts with the service channel.
KV_REGISTER_AT_START(RegisterWebServer)

} // namespace kv::web
