#include "kv/client/ModuleManager.hpp"

#include "kv/client/Framework.hpp"

#include <QDebug>

#include <dlfcn.h>
#include <unistd.h>

namespace kv::client {

void TkvClientModuleController::RegisterActions(std::initializer_list<std::function<void()>> registrations) {
    for (const auto& r : registrations) r();
}

TkvModuleManager::TkvModuleManager(std::filesystem::path moduleFolder) : folder_(std::move(moduleFolder)) {}

std::filesystem::path TkvModuleManager::DefaultModuleFolder() {
    // The folder of the running program itself, never the working directory.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::path("/nonexistent") : exe.parent_path()) / "modules";
}

std::filesystem::path TkvModuleManager::ModuleFile(const QString& module) const {
    return folder_ / (module.toStdString() + ".so");
}

void TkvModuleManager::LoadSysModules() {
    LoadModule(kSystemModule);
    for (const QString& m : ModulesToLoad()) LoadModule(m);
}

void TkvModuleManager::LoadModule(const QString& name) {
    if (IsLoaded(name)) return;
    const std::filesystem::path file = ModuleFile(name);
    std::error_code ec;
    if (!file.is_absolute() || !std::filesystem::is_regular_file(file, ec)) {
        const QString line = QStringLiteral("模块 %1 未安装（%2），已跳过").arg(name, QString::fromStdString(file.string()));
        log_ << line;
        qInfo().noquote() << line;
        return;
    }
    bool goOn = true;
    if (OnBeforeLoadModule) OnBeforeLoadModule(name, goOn);
    if (!goOn) {
        log_ << QStringLiteral("模块 %1 未载入").arg(name);
        return;
    }
    // An absolute path: dlopen searches no library path and no working directory.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        throw TkvModuleLoadError(QStringLiteral("无法载入模块 %1：%2").arg(name, QString::fromUtf8(why ? why : "")).toStdString());
    }
    auto getController = reinterpret_cast<HYGetModuleControllerFunction>(::dlsym(handle, "HYGetModuleController"));
    auto getModule = reinterpret_cast<HYGetCrossPlatformModuleFunction>(::dlsym(handle, "HYGetCrossPlatformModule"));
    auto stop = reinterpret_cast<HYStopModuleFunction>(::dlsym(handle, "HYStopModule"));
    const char* missing = !getController ? "HYGetModuleController"
                          : !getModule   ? "HYGetCrossPlatformModule"
                          : !stop        ? "HYStopModule"
                                         : nullptr;
    if (missing) {
        ::dlclose(handle);
        throw TkvModuleLoadError(QStringLiteral("模块 %1 不是本系统的模块：缺少导出函数 %2").arg(name, missing).toStdString());
    }
    IkvCrossPlatformModule* module = nullptr;
    getModule(&module);
    TkvClientModuleController* controller = getController();
    if (!module || !controller || module->ContractVersion() != kModuleContractVersion) {
        if (controller) stop();
        ::dlclose(handle);
        throw TkvModuleLoadError(QStringLiteral("模块 %1 与本程序的版本不符").arg(name).toStdString());
    }
    // Modules stay mapped until the program ends: what they registered (actions, forms, event
    // handlers) may hold code of the module past its stop.
    loaded_.push_back({name, handle, controller, stop});
    controller->SetHost(host_);
    if (TkvFramework::Initialized()) {
        // A declaration the module's registration refuses (a report reading a value it has no control
        // for, a caption or id twice) refuses the module: none of its screens stays half registered,
        // and the message names the module and the fault. The library stays mapped: its code may
        // already be referenced by what it registered elsewhere.
        ActionRepository().SetRegisteringModule(name);
        try {
            controller->RegisterModuleActions();
        } catch (const std::exception& e) {
            ActionRepository().RemoveModuleActions(name);
            ActionRepository().SetRegisteringModule(QString());
            loaded_.pop_back();
            stop();  // what its start made goes with it
            const QString line = QStringLiteral("模块 %1 的声明有误，未载入：%2").arg(name, QString::fromUtf8(e.what()));
            log_ << line;
            throw TkvModuleLoadError(line.toStdString());
        }
        ActionRepository().SetRegisteringModule(QString());
    }
    if (OnAfterLoadModule) OnAfterLoadModule(name);
}

void TkvModuleManager::StopModules() {
    while (!loaded_.empty()) {
        const Loaded last = loaded_.back();
        loaded_.pop_back();
        last.stop();
    }
}

bool TkvModuleManager::IsLoaded(const QString& module) const {
    for (const auto& l : loaded_)
        if (l.name == module) return true;
    return false;
}

QStringList TkvModuleManager::LoadedModules() const {
    QStringList names;
    for (const auto& l : loaded_) names << l.name;
    return names;
}

std::vector<TkvClientModuleController*> TkvModuleManager::Controllers() const {
    std::vector<TkvClientModuleController*> list;
    for (const auto& l : loaded_) list.push_back(l.controller);
    return list;
}

bool TkvModuleManager::SequenceLoaded() const { return IsLoaded("kvBillActions"); }
bool TkvModuleManager::SequenceEnabled() const {
    return SequenceLoaded() && TkvFramework::Initialized() && ClientConfig().SequenceEnabled;
}
bool TkvModuleManager::MaterialFlowLoaded() const { return IsLoaded("kvBillActions"); }
bool TkvModuleManager::MaterialFlowEnabled() const {
    return MaterialFlowLoaded() && TkvFramework::Initialized() && ClientConfig().MaterialFlowEnabled;
}

} // namespace kv::client
