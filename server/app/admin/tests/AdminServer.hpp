// A server in the test process for the administration tests: a temporary data folder whose
// Data/Demo.QDB is a fresh demo database (so that the account-set list takes it in as "演示账套"),
// the data module on an ephemeral port of 127.0.0.1, and clients that talk to it over a socket.
#pragma once

#include "kv/app/ServerDataModule.hpp"
#include "kv/app/ServerEvents.hpp"
#include "kv/server/ProfileList.hpp"
#include "kv/server/ServerObject.hpp"

#include "kvLibrary.hpp"

#include "zembra/db/steps.hpp"
#include "zembra/fb/fb.hpp"
#include "zembra/remoting/tcp_client.hpp"

#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace kvadmintest {

namespace rm = zembra::remoting;
namespace fb = zembra::fb;

inline constexpr const char* kDemo = kv::server::kDemoProfileName;

struct AdminClient {
    explicit AdminClient(std::uint16_t port)
        : channel(rm::ClientChannelSettings{.port = port}),
          login(channel), admin(channel) {
        channel.connect();
    }
    // Demo users: the administrator "0" (password "admin") and "10101" (password "123456").
    void Login(const std::string& user, const std::string& password, const std::string& accountSet = kDemo) {
        std::string error;
        if (!login.ClientLogin(user, password, accountSet, error)) throw std::runtime_error("login refused: " + error);
    }
    rm::TcpClientChannel channel;
    ::kvLibrary::TLoginService_Proxy login;
    ::kvLibrary::TkvService_Proxy admin;
};

class AdminServer {
public:
    AdminServer() {
        std::random_device rd;
        folder_ = std::filesystem::temp_directory_path() / ("kvadmin-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(folder_ / "Data");
        zembra::db::createDatabase((folder_ / "Data" / "Demo.QDB").string(), true);
        config_.DataFolder = folder_;
        config_.Port = 0;
        kv::app::TServerDataModuleOptions options;
        options.listenAddress = "127.0.0.1";
        events_.AttachToServerObject();
        module_ = std::make_unique<kv::app::TServerDataModule>(config_, options);
    }
    ~AdminServer() {
        module_.reset();
        events_.DetachFromServerObject();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    AdminServer(const AdminServer&) = delete;
    AdminServer& operator=(const AdminServer&) = delete;

    const std::filesystem::path& Folder() const { return folder_; }
    const kv::server::TkvServerConfig& Config() const { return kv::server::ServerObject().Config(); }
    kv::app::TServerDataModule& Module() { return *module_; }
    kv::app::TServerEvents& Events() { return events_; }
    std::unique_ptr<AdminClient> Connect() {
        module_->Activate();
        return std::make_unique<AdminClient>(module_->Port());
    }

    // A text read from the database of an account set.
    static std::string Scalar(const std::string& profile, const std::string& sql) {
        fb::Attachment att = kv::server::ServerObject().GetProfileManager().OpenConnection(profile);
        fb::Transaction tr(att);
        fb::Statement st(att, tr, sql);
        st.open(tr);
        std::string v = st.fetch() && !st.isNull(0) ? st.getValue(0).asString() : std::string("<null>");
        st.close();
        tr.commit();
        return v;
    }
    static void Execute(const std::string& profile, const std::string& sql) {
        fb::Attachment att = kv::server::ServerObject().GetProfileManager().OpenConnection(profile);
        att.executeImmediate(sql);
    }

private:
    std::filesystem::path folder_;
    kv::server::TkvServerConfig config_;
    kv::app::TServerEvents events_;
    std::unique_ptr<kv::app::TServerDataModule> module_;
};

} // namespace kvadmintest
