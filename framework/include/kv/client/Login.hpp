// The login: the dialog asks for the server, the account set, the user and the password; the login
// object keeps what the status bar and a reconnect need. The password stays in memory only.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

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
    std::int64_t ShopId = 0;  // the session's shop, as the server answers it
    QString ShopName;
    QDateTime LoginTime;
};

// What a login attempt sends.
struct TkvLoginRequest {
    QString ServerHost;
    int Port = 8099;
    QString AccountSet;
    QString User;
    QString Password;
    // The shop to work in: one of the user's (LoginShops); 0 his own. The server checks it.
    std::int64_t ShopId = 0;
};

// A shop the user may log in to.
struct TkvLoginShop {
    std::int64_t Id = 0;
    QString Code, Name;
};

// The shops the user of the request may log in to, his own first, once the server has proven his
// password (a wrong one counts as a failed login); the server's refusal text otherwise.
std::variant<std::vector<TkvLoginShop>, QString> LoginShops(const TkvLoginRequest& request);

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
