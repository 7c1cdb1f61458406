// kvServer: checks the database engine, guards against a second instance on the same data
// folder, then runs windowed (a display and no --service) or headless until stopped.
#include "kv/app/Startup.hpp"
#include "kv/server/ServerObject.hpp"
#include "zembra/remoting/memory.hpp"

#ifdef KVSERVER_HAVE_WINDOW
#include "ServerWindow.hpp"
#endif

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace kv::app;
    zembra::remoting::keepFreedMemoryForReuse();
    BlockStopSignals();  // before any thread starts, so that every thread leaves them to the service loop

    TCommandLine cl;
    try {
        cl = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "kvServer: " << e.what() << "\n" << Usage();
        return kExitUsage;
    }
    for (const auto& a : cl.ignored) std::cerr << "kvServer: ignoring the argument " << a << std::endl;
    const bool hasDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
#ifdef KVSERVER_HAVE_WINDOW
    const bool windowed = !cl.service && hasDisplay;
#else
    const bool windowed = false;
    (void)hasDisplay;
#endif

    kv::server::TkvServerConfig config;
    try {
        config = LoadServerConfig(cl.dataFolder.empty() ? ProgramFolder() : cl.dataFolder);
        // A second kvServer on the same data folder ends at once and says nothing.
        static std::optional<TInstanceLock> lock = TInstanceLock::TryAcquire(config.DataFolder);
        if (!lock) return kExitAlreadyRunning;
        kv::server::ServerObject().Initialize(config);
        // the master account set beside the others, made on the first start
        if (!cl.upgradeDemo) kv::server::ServerObject().GetProfileManager().EnsureMasterDatabase();
    } catch (const std::exception& e) {
        std::cerr << "kvServer: " << e.what() << std::endl;
        return kExitCheckFailed;
    }

    const EngineCheckResult check = CheckDatabaseEngine(config);
    if (check.status != EngineCheck::Ok) {
        const std::string message = EngineCheckMessage(check.status);
        if (!message.empty()) {
#ifdef KVSERVER_HAVE_WINDOW
            if (windowed) ShowErrorBox(message, argc, argv);
#endif
            std::cerr << message << std::endl;
        }
        std::cerr << "kvServer: " << check.detail << std::endl;
        return kExitCheckFailed;
    }

    if (cl.upgradeDemo) {
        try {
            std::cout << UpgradeDemoAccountSet(config) << std::endl;
            return kExitOk;
        } catch (const std::exception& e) {
            std::cerr << "kvServer: " << e.what() << std::endl;
            return kExitCheckFailed;
        }
    }

    try {
#ifdef KVSERVER_HAVE_WINDOW
        if (windowed) return RunWindowed(config, argc, argv);
#endif
        return RunService(config);
    } catch (const std::exception& e) {
        std::cerr << "kvServer: " << e.what() << std::endl;
        return kExitCheckFailed;
    }
}
