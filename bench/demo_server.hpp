#pragma once

// What the end-to-end benchmarks share: the demo account set in a temporary folder, served by the
// data module on an ephemeral port of 127.0.0.1, and a client channel logged in as the demo clerk.

#include "kv/testsupport/DemoServer.hpp"

#include "kvLibrary.hpp"

#include "zembra/data/schema.hpp"
#include "zembra/remoting/tcp_client.hpp"

#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace zembra::bench {

struct DemoServer {
    kv::testsupport::DemoServer served;
    std::string path;  // the account set's database
    std::unique_ptr<remoting::TcpClientChannel> channel;

    // Creates the account set's database; the server starts with start().
    explicit DemoServer(const std::string& prefix) : served(prefix), path(served.DatabasePath()) {}

    ~DemoServer() { channel.reset(); }

    // Serves the account set with the schemas and logs a client channel in.
    void start(std::span<const data::SchemaResource> schemas = {}) {
        kv::app::TServerDataModule& module = served.MakeModule();
        if (!schemas.empty()) module.AddSchemas(schemas);
        channel = std::make_unique<remoting::TcpClientChannel>(remoting::ClientChannelSettings{.port = served.Serve()});
        channel->connect();
        ::kvLibrary::TLoginService_Proxy login(*channel);
        std::string error;
        if (!login.ClientLogin("10101", "123456", "Demo", error)) throw std::runtime_error("login: " + error);
    }
};

} // namespace zembra::bench
