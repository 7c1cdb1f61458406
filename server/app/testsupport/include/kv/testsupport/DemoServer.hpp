// A fresh demo account set in a temporary folder (its database is Data/Demo.QDB) and the data
// module that serves it on an ephemeral port of 127.0.0.1, for tests and benchmarks that talk to
// a real server over a real socket. Everything goes when it is destroyed.
#pragma once

#include "kv/app/ServerDataModule.hpp"
#include "kv/app/ServerEvents.hpp"
#include "kv/server/ProfileManager.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/testsupport/DefaultMenus.hpp"

#include "zembra/db/query_text.hpp"
#include "zembra/db/steps.hpp"
#include "zembra/db/temp_database.hpp"
#include "zembra/fb/fb.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace kv::testsupport {

// The first column of the first row of a query as text; "<null>" when it is NULL or there is no row.
inline std::string FirstValue(zembra::fb::Attachment& att, const std::string& sql) {
    auto rows = zembra::db::queryRows(att, sql);
    return rows.empty() || rows.front().empty() ? std::string("<null>") : rows.front().front();
}

class DemoServer {
public:
    // Creates the folder and the demo database; the module comes with MakeModule.
    explicit DemoServer(const std::string& folderPrefix) {
        std::random_device rd;
        folder_ = std::filesystem::temp_directory_path() / (folderPrefix + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(folder_ / "Data");
        zembra::db::makeTestAccountSet(DatabasePath(), true);
    }
    ~DemoServer() {
        module_.reset();
        if (eventsAttached_) events_.DetachFromServerObject();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    // Puts the client's default menus (server/app/admin/data/Menus.xml) in the data folder, as
    // scripts/run does.
    void InstallDefaultMenus() { std::ofstream(folder_ / "Menus.dat", std::ios::binary) << kDefaultMenus; }

    // The window-message queue of the server object; attach it before the module when the module's
    // own start-up messages matter.
    kv::app::TServerEvents& Events() { return events_; }
    void AttachEvents() {
        events_.AttachToServerObject();
        eventsAttached_ = true;
    }

    // Makes the data module, not yet listening. With a name the database joins the account-set list
    // under it; with none the list finds it in the data folder under the demo set's own name.
    // Failed logins wait only a few milliseconds, so that tests of refusals stay quick, and no call
    // is logged as slow, so that the log a test reads holds what it sent whatever the machine's
    // speed (under a sanitizer a call may take seconds); `adjust` may change any setting,
    // `adjustOptions` the module's options.
    kv::app::TServerDataModule& MakeModule(const std::string& accountSet = "Demo",
                                           const std::function<void(kv::server::TkvServerConfig&)>& adjust = {},
                                           const std::function<void(kv::app::TServerDataModuleOptions&)>& adjustOptions = {}) {
        kv::server::TkvServerConfig config;
        config.DataFolder = folder_;
        config.Port = 0;
        config.WebPort = 0;  // a test that wants the web page serves it on a port of its own
        config.LoginDelayMs = 5;
        config.SlowCallMs = 0;
        if (adjust) adjust(config);
        kv::app::TServerDataModuleOptions options;
        options.listenAddress = "127.0.0.1";
        if (adjustOptions) adjustOptions(options);
        // the old module (its timer thread among it) goes before the new one replaces what the
        // server object holds, the account-set list among it
        module_.reset();
        module_ = std::make_unique<kv::app::TServerDataModule>(config, options);
        if (!accountSet.empty()) kv::server::ServerObject().GetProfileManager().AddProfile(accountSet, DatabasePath(), true);
        return *module_;
    }
    kv::app::TServerDataModule& Module() { return *module_; }
    // Stops serving and drops the module, so that another (of this set or of another in another
    // folder) can be made: the server object serves one data folder at a time.
    void StopModule() { module_.reset(); }
    // Starts listening (once) and tells the port.
    std::uint16_t Serve() {
        module_->Activate();
        return module_->Port();
    }

    const std::filesystem::path& Folder() const { return folder_; }
    std::string DatabasePath() const { return (folder_ / "Data" / "Demo.QDB").string(); }
    zembra::fb::Attachment Attach() const { return zembra::fb::Attachment::attach(DatabasePath()); }

private:
    std::filesystem::path folder_;
    kv::app::TServerEvents events_;
    bool eventsAttached_ = false;
    std::unique_ptr<kv::app::TServerDataModule> module_;
};

} // namespace kv::testsupport
