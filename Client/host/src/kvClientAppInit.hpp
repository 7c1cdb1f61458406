// kvClient's start-up: splash, data module and main window, the framework, the modules, the login,
// the set-up after it, and the message loop.
#pragma once

#include "duClient.hpp"
#include "fMain.hpp"
#include "fuSplash.hpp"

#include "kv/client/Login.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace kv::host {

struct TkvClientOptions {
    std::filesystem::path moduleFolder = kv::client::TkvModuleManager::DefaultModuleFolder();
    // What the login dialog starts with (scripts/run fills server, port and account set).
    kv::client::TkvLoginRequest login;
    bool loginGiven = false;
};

// Reads --server HOST, --port N, --account-set NAME, --user ID from the command line.
TkvClientOptions ParseClientArguments(const QStringList& arguments);

// The program's objects; one per process.
class TkvClientApp {
public:
    explicit TkvClientApp(TkvClientOptions options);
    ~TkvClientApp();

    // Steps up to the login; false when the program should end (code in ExitCode). Throws what a
    // module load throws.
    bool Start();
    // Runs the message loop; returns the program's exit code.
    int Exec();

    void CreateSplash();
    void ShowSplash();
    void FreeSplash();
    bool CreateMainObjects();
    void InitClientFramework();
    void BindMainWindow();
    void SetupAfterLogin();
    void FillShortcutList();
    void ExitAfterFailedLogin();

    TdmClient* dmClient() const { return dm_.get(); }
    TfmMain* fmMain() const { return main_.get(); }
    TfmSplash* fmSplash() const { return splash_.get(); }
    // What the splash window showed, in order (kept after it is freed).
    const QStringList& SplashHistory() const { return splashHistory_; }

private:
    TkvClientOptions options_;
    std::unique_ptr<TfmSplash> splash_;
    std::unique_ptr<TdmClient> dm_;
    std::unique_ptr<TfmMain> main_;
    QStringList splashHistory_;
};

// The program body.
int ClientMain(int argc, char** argv);

} // namespace kv::host
