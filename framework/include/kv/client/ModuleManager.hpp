// The client modules: shared libraries loaded with dlopen from the module folder beside the program,
// only those of a fixed list, each exporting HYGetModuleController, HYGetCrossPlatformModule and
// HYStopModule.
#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kv::client {

class IkvClientHost;
class TkvActionRepository;

// The version of the contract between the host and its modules; a module built against another
// one is refused.
inline constexpr int kModuleContractVersion = 1;

// What HYGetCrossPlatformModule hands out.
class IkvCrossPlatformModule {
public:
    virtual ~IkvCrossPlatformModule() = default;
    virtual QString ModuleName() const = 0;
    virtual int ContractVersion() const { return kModuleContractVersion; }
};

// What kind of screen an action opens: a master-data list, a bill, a report, or a screen of its own.
enum class TkvScreenKind { Screen, MasterData, Bill, Report };

// One row of a module's registration table for the list of every screen (docs/screens.md): its
// caption, kind and declaring source file (from the declaration), and whether its screen is built
// (a row still waiting has only its caption).
struct TkvScreenListing {
    QString caption;
    TkvScreenKind kind = TkvScreenKind::Screen;
    QString declaredIn;
    bool built = false;
};

// The base of every module's controller (one global object per module).
class TkvClientModuleController : public IkvCrossPlatformModule {
public:
    // Position among the modules: kvSystem 0, kvBaseInfo 1, kvBillActions 2, kvQueries 3, kvRetail 4.
    virtual int GetModuleIndex() const = 0;
    void SetHost(IkvClientHost* host) { host_ = host; }
    IkvClientHost* Host() const { return host_; }
    // Registers the module's actions; called once after the host is set.
    virtual void RegisterModuleActions() {}
    // Every row of the module's registration table in its order, built or waiting (under any goods
    // series).
    virtual std::vector<TkvScreenListing> ListScreens() const { return {}; }
    // The client service interface of that name (IkvLookup, ...) as a pointer to that interface
    // class, or nullptr when the module gives none.
    virtual void* QueryClientInterface(std::string_view name) {
        (void)name;
        return nullptr;
    }

protected:
    // Runs each registration function in order (each calls ActionRepository().RegisterAction).
    void RegisterActions(std::initializer_list<std::function<void()>> registrations);

private:
    IkvClientHost* host_ = nullptr;
};

// The module's exports, all plain C functions. The first starts the module (its controller and what
// it hooks into the framework) and hands out the controller; HYStopModule ends what it started.
using HYGetModuleControllerFunction = TkvClientModuleController* (*)();
using HYGetCrossPlatformModuleFunction = void (*)(IkvCrossPlatformModule** module);
using HYStopModuleFunction = void (*)();

class TkvModuleLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TkvModuleManager {
public:
    // Modules come from `moduleFolder` only; by default the folder "modules" beside the program.
    explicit TkvModuleManager(std::filesystem::path moduleFolder = DefaultModuleFolder());
    static std::filesystem::path DefaultModuleFolder();

    // The system module, then these, in order.
    static constexpr const char* kSystemModule = "kvSystem";
    QStringList ModulesToLoad() const { return {"kvBaseInfo", "kvBillActions", "kvQueries", "kvRetail"}; }
    std::filesystem::path ModuleFile(const QString& module) const;
    const std::filesystem::path& ModuleFolder() const { return folder_; }

    void SetHost(IkvClientHost* host) { host_ = host; }
    // Before a module loads (name; set goOn false to skip it) and after it loaded.
    std::function<void(const QString& module, bool& goOn)> OnBeforeLoadModule;
    std::function<void(const QString& module)> OnAfterLoadModule;

    // Loads kvSystem and then ModulesToLoad: a module whose file is not in the folder is skipped and
    // logged; one that fails to load, lacks an export or was built against another contract throws
    // TkvModuleLoadError naming it. Each loaded module's controller gets the host and registers
    // its actions.
    void LoadSysModules();
    // Stops the loaded modules, the last loaded first (kvSystem last), each through its HYStopModule,
    // and forgets them: a later LoadSysModules starts them anew. The framework's end runs it while
    // the framework is still whole; the libraries stay mapped.
    void StopModules();
    bool IsLoaded(const QString& module) const;
    QStringList LoadedModules() const;
    // The controllers of the loaded modules, in load order (kvSystem first).
    std::vector<TkvClientModuleController*> Controllers() const;
    // What the loading logged (skipped modules).
    const QStringList& LoadLog() const { return log_; }

    bool RetailLoaded() const { return IsLoaded("kvRetail"); }
    // Serial numbers and logistics are client settings (ClientConfig), loaded with the core modules.
    bool SequenceLoaded() const;
    bool SequenceEnabled() const;
    bool MaterialFlowLoaded() const;
    bool MaterialFlowEnabled() const;

private:
    struct Loaded {
        QString name;
        void* handle;
        TkvClientModuleController* controller;
        HYStopModuleFunction stop;
    };
    void LoadModule(const QString& name);
    std::filesystem::path folder_;
    IkvClientHost* host_ = nullptr;
    std::vector<Loaded> loaded_;
    QStringList log_;
};

} // namespace kv::client

// A module defines its exports with this, naming its controller object (whose expression starts the
// module) and the function that stops it.
#define KV_DEFINE_MODULE_EXPORTS(controllerExpression, stopFunction)                                 \
    extern "C" __attribute__((visibility("default"))) kv::client::TkvClientModuleController*         \
    HYGetModuleController() {                                                                        \
        return (controllerExpression);                                                               \
    }                                                                                                \
    extern "C" __attribute__((visibility("default"))) void HYGetCrossPlatformModule(                \
        kv::client::IkvCrossPlatformModule** module) {                                               \
        *module = nullptr;                                                                           \
        *module = (controllerExpression);                                                            \
    }                                                                                                \
    extern "C" __attribute__((visibility("default"))) void HYStopModule() { stopFunction(); }
