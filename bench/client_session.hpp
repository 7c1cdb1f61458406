#pragma once

// What the benchmarks of client screens share: the client framework with the system module,
// logged in as the demo administrator to a served account set, its lookups loaded; each benchmark
// then starts the module of its screen. Done() ends it.

#include "demo_server.hpp"

#include "hckvSystemController.hpp"

#include "kv/client/Framework.hpp"

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace zembra::bench {

class ClientSession {
public:
    explicit ClientSession(DemoServer& server) {
        using namespace kv::client;
        manager_ = std::make_unique<TkvModuleManager>(std::filesystem::path("/nonexistent"));
        TkvFramework::InitFramework(*manager_);
        Framework().SetServer("127.0.0.1", server.served.Module().Port());
        auto* system = kv::sysmodule::StartSystemModule();
        Framework().SetInterfaceProvider(system);
        TkvLoginRequest r{"127.0.0.1", server.served.Module().Port(), "Demo", "0", "admin"};
        if (auto refusal = LoginObject().TryLogin(r)) throw std::runtime_error(refusal->toStdString());
        Framework().StopEvents();
        Framework().GetLookupInterface().LoadAllLookups();
        system->RegisterModuleActions();
    }
    // After the benchmark's own module was stopped: the screens closed, the framework ended.
    void Done() {
        using namespace kv::client;
        Framework().SetInterfaceProvider(nullptr);
        kv::sysmodule::StopSystemModule();
        TkvFramework::Done();
    }

private:
    std::unique_ptr<kv::client::TkvModuleManager> manager_;
};

} // namespace zembra::bench
