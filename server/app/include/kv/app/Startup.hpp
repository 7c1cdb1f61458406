// kvServer's start-up: the command line, the configuration, the database engine checks, the
// single-instance lock, the demo upgrade and the headless service mode.
#pragma once

#include "kv/server/ServerConfig.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kv::app {

inline constexpr const char* kEngineNotInstalled = "数据库服务没有安装，系统不能运行！";
inline constexpr const char* kEngineNotStarted = "启动数据库服务失败，系统不能运行！";
inline constexpr const char* kServerStartedOnPort = "服务器已启动，使用端口：%d";
inline constexpr const char* kConfigFileName = "kvServer.ini";
inline constexpr const char* kInstanceLockName = "kvServer.Mutex";
inline constexpr const char* kDemoDatabase = "Data/Demo.QDB";

// Exit codes of kvServer.
enum ExitCode : int { kExitOk = 0, kExitCheckFailed = 1, kExitUsage = 2, kExitAlreadyRunning = 3 };

struct TCommandLine {
    bool upgradeDemo = false;  // "/u" or "-u" as the first argument, exactly
    bool service = false;      // "--service": headless
    std::filesystem::path dataFolder;  // "--data <folder>"; empty: the program's folder
    std::vector<std::string> ignored;  // arguments that mean nothing here ("/U", "/u" not first, ...)
};

// Throws std::invalid_argument for "--data" without a folder name.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string Usage();

// The program's own folder (where the data lives when no --data is given).
std::filesystem::path ProgramFolder();
// The configuration file "kvServer.ini" of the data folder; the data folder is the one given.
kv::server::TkvServerConfig LoadServerConfig(const std::filesystem::path& dataFolder);

// The database engine checks, in order: the engine is installed (embedded: its engine answers;
// a configured server: the client library is there), it runs (a configured server is waited for
// up to its StartWaitSeconds), and the functions that the procedures need are there.
enum class EngineCheck { Ok, NotInstalled, NotStarted, FunctionsMissing };
struct EngineCheckResult {
    EngineCheck status = EngineCheck::Ok;
    std::string detail;  // the engine's error, for the log
};
EngineCheckResult CheckDatabaseEngine(const kv::server::TkvServerConfig& config);
// The text the operator sees for a failed check; empty for FunctionsMissing, which ends silently.
std::string EngineCheckMessage(EngineCheck status);

// The single-instance guard: "kvServer.Mutex" in the data folder, held with flock for the life of
// the process (the system drops it when the process ends).
class TInstanceLock {
public:
    // Null when another process holds it.
    static std::optional<TInstanceLock> TryAcquire(const std::filesystem::path& dataFolder);
    TInstanceLock(TInstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TInstanceLock& operator=(TInstanceLock&&) = delete;
    ~TInstanceLock();

private:
    explicit TInstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// "/u": brings the demo account set Data/Demo.QDB of the data folder to the program's version.
// Returns what it did as one line for the operator; throws on failure.
std::string UpgradeDemoAccountSet(const kv::server::TkvServerConfig& config);

// Blocks SIGTERM and SIGINT in the calling thread (and the threads it starts later), so that the
// service loop can wait for them.
void BlockStopSignals();
// Waits until SIGTERM or SIGINT arrives (blocked before) and tells which.
int WaitForStopSignal();
// Headless: activates the data module, prints where it listens and the log lines, and runs until
// SIGTERM or SIGINT. Returns the exit code.
int RunService(const kv::server::TkvServerConfig& config);

} // namespace kv::app
