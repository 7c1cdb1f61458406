/*
 * Covers the server program's life from command line to shutdown. Arguments give the data folder,
 * the folder gives the configuration, and the engine check, the demo upgrade and the service work
 * from that configuration. An advisory lock on a file in the data folder keeps a second instance
 * out. BlockStopSignals has to run before other threads start, since threads inherit the signal
 * mask and RunService collects SIGTERM or SIGINT with sigwait.
 */
#include "kv/app/Startup.hpp"

#include "kv/app/ServerDataModule.hpp"
#include "kv/app/ServerEvents.hpp"
#include "kv/server/ProfileManager.hpp"
#include "kv/server/ServerDBUtils.hpp"
#include "kv/server/ServerObject.hpp"

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/error.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace kv::app {

namespace fb = zembra::fb;

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine c;
    std::size_t i = 0;
    if (!args.empty() && (args[0] == "/u" || args[0] == "-u")) {
        c.upgradeDemo = true;
        i = 1;
    }
    // An option with a value moves i past that value, so {"--data", "/srv/kv", "/u"} yields the
    // folder /srv/kv and one ignored argument, /u.
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--service") c.service = true;
        else if (a == "--data") {
            if (i + 1 >= args.size() || args[i + 1].empty()) throw std::invalid_argument("--data needs a folder");
            c.dataFolder = args[++i];
        } else
            c.ignored.push_back(a);  // only the first argument upgrades; the rest starts normally
    }
    return c;
}

std::string Usage() {
    return "usage: kvServer [/u | -u] [--data <folder>] [--service]\n"
           "  /u, -u           upgrade the demo account set Data/Demo.QDB and end (first argument only)\n"
           "  --data <folder>  the data folder (account sets, kvServer.ini); default: the program's folder\n"
           "  --service        run headless until SIGTERM or SIGINT\n";
}

std::filesystem::path ProgramFolder() {
    std::error_code ec;
    // The link names the running executable, so the result does not depend on the working
    // directory; that directory is the fallback when the link cannot be read.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

kv::server::TkvServerConfig LoadServerConfig(const std::filesystem::path& dataFolder) {
    // Made absolute so that a later change of the working directory cannot move the data; a folder
    // set in the configuration file still wins below.
    const auto folder = std::filesystem::absolute(dataFolder);
    std::filesystem::create_directories(folder / "Data");
    auto config = kv::server::TkvServerConfig::Load(folder / kConfigFileName);
    if (config.DataFolder.empty()) config.DataFolder = folder;
    return config;
}

namespace {

// The built-in functions and the generator that the database procedures rely on.
constexpr const char* kFunctionsCheck =
    "SELECT GEN_ID(GEN_KESTREL_ID, 0), CHAR_LENGTH('编号'), POSITION(';' IN '1;2'), "
    "DATEADD(1 DAY TO CURRENT_DATE), CAST('12' AS BIGINT), LPAD('1', 3, '0'), TRIM(' a ') FROM RDB$DATABASE";

} // namespace

// The first account set that can be tried decides the result. Sets without a file are passed over,
// and with none left the engine counts as usable, so a fresh installation can start.
EngineCheckResult CheckDatabaseEngine(const kv::server::TkvServerConfig& config) {
    namespace db = kv::server::TkvServerDBUtils;
    if (!db::FirebirdInstalled()) return {EngineCheck::NotInstalled, "no Firebird client library"};
    // The embedded engine answers at once (nothing to start); a database server is waited for.
    if (!db::StartFBService(config, config.DatabaseStartWaitSeconds))
        return {EngineCheck::NotStarted, "the database engine did not answer within " +
                                             std::to_string(config.DatabaseStartWaitSeconds) + " s"};
    // The functions are checked on the first account set whose database is there.
    auto& manager = kv::server::ServerObject().GetProfileManager();
    for (const auto& profile : manager.ProfileList().Items()) {
        std::filesystem::path file;
        try {
            file = manager.GetDatabaseFile(profile.Name);
        } catch (const std::exception&) {
            continue;
        }
        std::error_code ec;
        // With a database server configured the path belongs to that server's disk, so its absence
        // here proves nothing and the set is tried anyway.
        if (config.DatabaseServer.empty() && !std::filesystem::exists(file, ec)) continue;
        try {
            fb::Attachment att = fb::Attachment::attach(manager.ConnectSettingsFor(file));
            fb::Transaction tr(att, fb::TransactionOptions::readOnlySnapshot());
            // GEN_ID with step 0 in this query reads the generator without advancing it, so the
            // check uses up no id.
            fb::Statement st(att, tr, kFunctionsCheck);
            st.open(tr);
            if (!st.fetch()) return {EngineCheck::FunctionsMissing, "the functions check returned no row"};
            st.close();
            tr.commit();
            return {};
        } catch (const std::exception& e) {
            return {EngineCheck::FunctionsMissing, profile.Name + ": " + e.what()};
        }
    }
    return {};
}

// FunctionsMissing has no fixed text and gives an empty string; its detail travels in the check
// result.
std::string EngineCheckMessage(EngineCheck status) {
    switch (status) {
    case EngineCheck::NotInstalled: return kEngineNotInstalled;
    case EngineCheck::NotStarted: return kEngineNotStarted;
    default: return {};
    }
}

// The kernel drops a flock when its descriptor is closed or the process dies, so a lock file left
// on disk does not stop the next start. An empty result means the lock was not obtained; failing
// to open the file throws.
std::optional<TInstanceLock> TInstanceLock::TryAcquire(const std::filesystem::path& dataFolder) {
    const auto path = dataFolder / kInstanceLockName;
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return TInstanceLock(fd);
}

TInstanceLock::~TInstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string UpgradeDemoAccountSet(const kv::server::TkvServerConfig& config) {
    const auto file = config.DataFolder / kDemoDatabase;
    auto result = kv::server::ServerObject().GetProfileManager().UpgradeProfileFile(file, false);
    if (result.applied.empty()) return "演示账套 " + file.string() + " 已是最新版本";
    return "演示账套 " + file.string() + " 已从步骤 " + std::to_string(result.from) + " 升级到步骤 " + std::to_string(result.to);
}

namespace {
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}
} // namespace

void BlockStopSignals() {
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForStopSignal() {
    const sigset_t set = StopSignals();
    int signal = 0;
    sigwait(&set, &signal);
    return signal;
}

int RunService(const kv::server::TkvServerConfig& config) {
    // Declared before the module and detached after the inner block, so log lines posted while the
    // module is destroyed are still printed.
    TServerEvents events;
    events.Subscribe([](const ServerEvent& e) {
        if (e.message != kv::server::WM_SERVER_LOG) return;
        std::string line = e.first;
        if (!e.second.empty()) line += (line.empty() ? "" : " ") + e.second;
        std::cout << line << std::endl;
    });
    events.AttachToServerObject();
    int code = kExitOk;
    {
        TServerDataModule module(config);
        module.Activate();
        char text[128];
        std::snprintf(text, sizeof text, kServerStartedOnPort, static_cast<int>(module.Port()));
        std::cout << text << std::endl;
        module.RegisterDomain();

        const int signal = WaitForStopSignal();
        std::cout << "kvServer: stopping (signal " << signal << ")" << std::endl;
        module.Deactivate();
    }
    events.DetachFromServerObject();
    return code;
}

} // namespace kv::app
