// A server in the test process for the administration tests: a temporary data folder whose
// Data/Demo.QDB is a fresh demo database (so that the account-set list takes it in as "演示账套"),
// the data module on an ephemeral port of 127.0.0.1, and clients that talk to it over a socket.
#pragma once

#include "kv/app/ServerDataModule.hpp"
#include "kv/app/ServerEvents.hpp"
#include "kv/server/ProfileList.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/testsupport/DemoServer.hpp"

#include "kvLibrary.hpp"

#include "zembra/fb/fb.hpp"
#include "zembra/remoting/tcp_client.hpp"

#include <filesystem>
#include <memory>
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
    // The window-message queue is attached before the module, whose start-up messages the tests read.
    AdminServer() : demo_("kvadmin-") {
        demo_.AttachEvents();
        demo_.MakeModule("");
    }

    const std::filesystem::path& Folder() const { return demo_.Folder(); }
    const kv::server::TkvServerConfig& Config() const { return kv::server::ServerObject().Config(); }
    kv::app::TServerDataModule& Module() { return demo_.Module(); }
    kv::app::TServerEvents& Events() { return demo_.Events(); }
    std::unique_ptr<AdminClient> Connect() { return std::make_unique<AdminClient>(demo_.Serve()); }

    // A text read from the database of an account set.
    static std::string Scalar(const std::string& profile, const std::string& sql) {
        fb::Attachment att = kv::server::ServerObject().GetProfileManager().OpenConnection(profile);
        return kv::testsupport::FirstValue(att, sql);
    }
    static void Execute(const std::string& profile, const std::string& sql) {
        fb::Attachment att = kv::server::ServerObject().GetProfileManager().OpenConnection(profile);
        att.executeImmediate(sql);
    }

private:
    kv::testsupport::DemoServer demo_;
};

} // namespace kvadmintest
