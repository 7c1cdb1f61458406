#pragma once

// What the end-to-end benchmarks share: the demo account set in a temporary folder, served by the
// data module on an ephemeral port of 127.0.0.1, and a client channel logged in as the demo clerk.

#include "kv/app/ServerDataModule.hpp"
#include "kv/server/ProfileManager.hpp"
#include "kv/server/ServerObject.hpp"

#include "kvLibrary.hpp"

#include "zembra/data/schema.hpp"
#include "zembra/db/steps.hpp"
#include "zembra/remoting/tcp_client.hpp"

#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string>

namespace zembra::bench {

struct DemoServer {
    std::filesystem::path folder;
    std::string path;  // the account set's database
    std::unique_ptr<kv::app::TServerDataModule> module;
    std::unique_ptr<remoting::TcpClientChannel> channel;

    // Creates the account set's database; the server starts with start().
    explicit DemoServer(const std::string& prefix) {
        std::random_device rd;
        folder = std::filesystem::temp_directory_path() / (prefix + std::to_string(rd()));
        std::filesystem::create_directories(folder / "Data");
        path = (folder / "Data" / "Demo.QDB").string();
        db::createDatabase(path, true);
    }

    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    ~DemoServer() {
        channel.reset();
        module.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // Serves the account set with the schemas and logs a client channel in.
    void start(std::span<const data::SchemaResource> schemas = {}) {
        kv::server::TkvServerConfig config;
        config.DataFolder = folder;
        config.Port = 0;
        kv::app::TServerDataModuleOptions options;
        options.listenAddress = "127.0.0.1";
        module = std::make_unique<kv::app::TServerDataModule>(config, options);
        kv::server::ServerObject().GetProfileManager().AddProfile("Demo", path, true);
        if (!schemas.empty()) module->AddSchemas(schemas);
        module->Activate();
        channel = std::make_unique<remoting::TcpClientChannel>(remoting::ClientChannelSettings{.port = module->Port()});
        channel->connect();
        ::kvLibrary::TLoginService_Proxy login(*channel);
        std::string error;
        if (!login.ClientLogin("10101", "123456", "Demo", error)) throw std::runtime_error("login: " + error);
    }
};

} // namespace zembra::bench
