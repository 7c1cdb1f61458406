// RegisterDomain: tells the address directory (a setting: "http://host[:port][/path]") this
// server's name and port with an HTTP POST, so that clients can find it. An empty address turns
// it off; a failure is logged and tried again at the next tick.
#include "kv/app/ServerDataModule.hpp"

#include "kv/app/ServerEvents.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/shared/Text.hpp"

#include <unistd.h>

#ifdef KVSERVER_HAVE_HTTPLIB
#include <httplib.h>
#endif

namespace kv::app {

namespace {

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "kvServer";
    return name;
}

} // namespace

void TServerDataModule::RegisterDomain() {
    const std::string address = kv::Trim(config_.DomainAddress);
    if (address.empty()) return;
#ifdef KVSERVER_HAVE_HTTPLIB
    // split "scheme://host:port" from the path
    std::string base = address, path = "/";
    const auto scheme = address.find("://");
    const auto slash = address.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (slash != std::string::npos) {
        base = address.substr(0, slash);
        path = address.substr(slash);
    }
    try {
        httplib::Client client(base);
        client.set_connection_timeout(5);
        client.set_read_timeout(5);
        client.set_write_timeout(5);
        httplib::Params form{{"name", HostName()}, {"port", std::to_string(Port())}};
        auto result = client.Post(path, form);
        if (!result)
            kv::server::ServerObject().LogIt("注册服务器地址失败：" + httplib::to_string(result.error()));
        else if (result->status < 200 || result->status >= 300)
            kv::server::ServerObject().LogIt("注册服务器地址失败：HTTP " + std::to_string(result->status));
    } catch (const std::exception& e) {
        kv::server::ServerObject().LogIt(std::string("注册服务器地址失败：") + e.what());
    }
#else
    kv::server::ServerObject().LogIt("注册服务器地址失败：this build has no HTTP client");
#endif
}

} // namespace kv::app
