// The login: the dialog asks for the server, the account set, the user and the password; the login
// object keeps what the status bar and a reconnect need. The password stays in memory only.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace kv::client {

struct TkvLoginInfo {
    QString ServerHost;
    int Port = 8099;
    bool ViaDirectory = false;
    QString DirectoryName;
    QString AccountSet;
    QString UserCode;  // what the user typed: the user id
    std::int64_t UserId = 0;
    QString UserName;
    QDateTime LoginTime;
};

// What a login attempt sends.
struct TkvLoginRequest {
    QString ServerHost;
    int Port = 8099;
    QString AccountSet;
    QString User;
    QString Password;
};

// The login dialog as the framework sees it: shown until a login succeeds or the user cancels.
// `attempt` tries one login and returns the server's refusal text, or nothing on success.
using TkvLoginAttempt = std::function<std::optional<QString>(const TkvLoginRequest&)>;
using TkvLoginDialog = std::function<bool(const TkvLoginRequest& initial, const TkvLoginAttempt& attempt)>;

class TkvLoginObject {
public:
    // Runs the dialog (SetLoginDialog) until a login succeeds (true) or the user cancels (false).
    bool Login();
    // Logs in without a dialog; the server's refusal text, or nothing on success.
    std::optional<QString> TryLogin(const TkvLoginRequest& request);
    // Ends the server session.
    void Logout();
    bool LoggedIn() const { return loggedIn_; }
    const TkvLoginInfo& GetLoginInfo() const { return info_; }

    void SetLoginDialog(TkvLoginDialog dialog) { dialog_ = std::move(dialog); }
    // A first value for the dialog (scripts/run fills the server and the account set).
    void SetInitialRequest(const TkvLoginRequest& request) { initial_ = request; }

    // The logout of the main window: keep the context, and give it back when the new login fails.
    void SetReLogin(bool on) { reLogin_ = on; }
    bool ReLogin() const { return reLogin_; }
    void SaveContext();
    bool RestoreContext();

    // The request of the current session, for logging in again after a reconnect.
    const std::optional<TkvLoginRequest>& CurrentRequest() const { return current_; }

private:
    TkvLoginDialog dialog_;
    TkvLoginRequest initial_;
    TkvLoginInfo info_;
    std::optional<TkvLoginRequest> current_;
    std::optional<TkvLoginRequest> savedRequest_;
    TkvLoginInfo savedInfo_;
    bool loggedIn_ = false;
    bool reLogin_ = false;
};

} // namespace kv::client
