/*
 * Logs the user in and out of the server and fills the client with what a session needs. TryLogin
 * connects, asks the login service and, once accepted, sets the login info, the rights, the
 * configuration and the lookup tables, then starts the events. A refusal comes back as text for
 * the dialog, whereas a failure to read the name, the rights or the settings afterwards is logged
 * and the login stands. SaveContext keeps the current request, and RestoreContext logs in with it
 * again.
 */
#include "kv/client/Login.hpp"

#include "kv/client/Framework.hpp"

#include "zembra/data/stream.hpp"

#include <QDebug>

namespace kv::client {

namespace rm = zembra::remoting;

namespace {

// The user's name and the session's shop (kvService's dataset LOGINUSER).
void ReadUser(TkvLoginInfo& info, TkvClientConfig& config) {
    ::kvLibrary::TableRequestInfo request;
    request.MaxRecords = 1;
    const rm::Binary stream = ServiceProxy().GetKvService().GetData(::kvLibrary::StringArray{"LOGINUSER"},
                                                                   ::kvLibrary::TableRequestInfoArray{request});
    auto sets = zembra::data::readDatasets(stream);
    // Without a record the values set by TryLogin remain: the user code as the name and the
    // requested shop.
    if (sets.empty() || sets[0].recordCount() == 0) return;
    auto& user = sets[0];
    user.first();
    if (!user.isNull("NAME_")) info.UserName = QString::fromStdString(user.value("NAME_").asString());
    // The shop the server reports replaces the requested one, both in the login info and in the
    // configuration.
    if (!user.isNull("SHOP_ID")) info.ShopId = config.ShopId = user.value("SHOP_ID").asInt64();
    if (!user.isNull("SHOPNAME")) info.ShopName = QString::fromStdString(user.value("SHOPNAME").asString());
}

// Connects to the request's server; the refusal text when it cannot.
std::optional<QString> Connect(const TkvLoginRequest& request) {
    try {
        TkvFramework& fw = Framework();
        fw.SetServer(request.ServerHost, request.Port);
        rm::TcpClientChannel& tcp = fw.TcpChannel();
        // LoginShops and TryLogin both come through here, so a channel that is still open is used
        // again.
        if (!tcp.connected()) tcp.connect();
    } catch (const rm::ChannelError& e) {
        return QStringLiteral("无法连接服务器 %1:%2（%3）").arg(request.ServerHost).arg(request.Port).arg(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

} // namespace

bool TkvLoginObject::Login() {
    TkvLoginRequest initial = initial_;
    // Logging in again offers the server and account set in use now; the other fields come from
    // initial_.
    if (current_) {
        initial.ServerHost = current_->ServerHost;
        initial.Port = current_->Port;
        initial.AccountSet = current_->AccountSet;
    }
    // Without a dialog there is one attempt and the refusal text is dropped. A dialog gets
    // TryLogin as a callback, so it can show the text and let the user try again.
    if (!dialog_) return !TryLogin(initial).has_value();
    return dialog_(initial, [this](const TkvLoginRequest& r) { return TryLogin(r); });
}

// An empty optional means success, a text is the reason for the refusal. Blank fields are refused
// before a connection is tried.
std::optional<QString> TkvLoginObject::TryLogin(const TkvLoginRequest& request) {
    TkvFramework& fw = Framework();
    if (request.User.trimmed().isEmpty()) return QStringLiteral("请输入用户编号！");
    if (request.AccountSet.trimmed().isEmpty()) return QStringLiteral("请选择账套！");
    if (auto refusal = Connect(request)) return refusal;
    bool refused = false;
    QString reason;
    try {
        std::string error;
        if (!ServiceProxy().GetLoginService().ClientLoginToShop(request.User.trimmed().toStdString(), request.Password.toStdString(),
                                                               request.AccountSet.toStdString(), request.ShopId, error)) {
            refused = true;
            reason = error.empty() ? QStringLiteral("登录失败！") : QString::fromStdString(error);
        }
    } catch (const rm::ChannelError& e) {
        return QStringLiteral("无法连接服务器 %1:%2（%3）").arg(request.ServerHost).arg(request.Port).arg(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    if (refused) return reason;

    TkvClientConfig& config = ClientConfig();
    // Up to here the object is unchanged, so a refused attempt leaves the previous current_ and
    // info_ as they were.
    loggedIn_ = true;
    current_ = request;
    info_ = TkvLoginInfo{};
    info_.ServerHost = request.ServerHost;
    info_.Port = request.Port;
    info_.AccountSet = request.AccountSet;
    info_.UserCode = request.User.trimmed();
    // A code that is not a number gives 0: "0015" becomes 15, "A01" becomes 0.
    info_.UserId = info_.UserCode.toLongLong();
    // The code serves as the name until ReadUser finds a better one.
    info_.UserName = info_.UserCode;
    info_.ShopId = request.ShopId;
    info_.LoginTime = QDateTime::currentDateTime();
    config.UserId = info_.UserId;
    try {
        ReadUser(info_, config);
    } catch (const std::exception& e) {
        qWarning().noquote() << "the user's name could not be read:" << e.what();
    }
    // Has to follow ReadUser, or the configuration would get the code even when the name was read.
    config.UserName = info_.UserName;
    try {
        const rm::Binary permits = ServiceProxy().GetSystemService().GetPermit(info_.UserId, ::kvLibrary::StringArray{});
        UserPermit().Load(info_.UserId, permits);
    } catch (const std::exception& e) {
        // Without the rights only the administrator may work; everybody else sees every command disabled.
        qWarning().noquote() << "the user's rights could not be read:" << e.what();
        UserPermit().Load(info_.UserId, {});
    }
    try {
        config.LoadDBConfig();
    } catch (const std::exception& e) {
        qWarning().noquote() << "the shop's configuration could not be read:" << e.what();
    }
    // Remembered only after an accepted login, so a mistyped server or user does not become the
    // next proposal. The password is not among these fields.
    config.LastServer = request.ServerHost;
    config.LastPort = request.Port;
    config.LastAccountSet = request.AccountSet;
    config.LastUser = info_.UserCode;
    config.SaveXMLConfig();
    // The lookup tables of kvSystem, when it is loaded; screens work without them, so a failure is
    // only logged.
    try {
        // A TkvInterfaceError is dropped without a log entry and other failures are logged; either
        // way the login goes on.
        fw.GetLookupInterface().LoadAllLookups();
    } catch (const TkvInterfaceError&) {
    } catch (const std::exception& e) {
        qWarning().noquote() << "the lookup tables could not be loaded:" << e.what();
    }
    // Comes last, so that an event finds the user, the rights and the configuration already set.
    fw.StartEvents();
    return std::nullopt;
}

// Gives the shops on success and otherwise the text to show; an empty list is a success too. It
// makes the connection but leaves the login state alone.
std::variant<std::vector<TkvLoginShop>, QString> LoginShops(const TkvLoginRequest& request) {
    if (request.User.trimmed().isEmpty()) return QStringLiteral("请输入用户编号！");
    if (request.AccountSet.trimmed().isEmpty()) return QStringLiteral("请选择账套！");
    if (auto refusal = Connect(request)) return *refusal;
    try {
        std::optional<::kvLibrary::LoginShopArray> shops;
        std::string error;
        if (!ServiceProxy().GetLoginService().GetLoginShops(request.User.trimmed().toStdString(), request.Password.toStdString(),
                                                           request.AccountSet.toStdString(), shops, error))
            return error.empty() ? QStringLiteral("登录失败！") : QString::fromStdString(error);
        std::vector<TkvLoginShop> list;
        for (const auto& s : shops.value_or(::kvLibrary::LoginShopArray{}))
            list.push_back({s.id, QString::fromStdString(s.code), QString::fromStdString(s.name)});
        return list;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

void TkvLoginObject::Logout() {
    if (!loggedIn_) return;
    TkvFramework& fw = Framework();
    // Events stop before the session is given up, so that none is handled halfway through the
    // logout.
    fw.StopEvents();
    try {
        ServiceProxy().GetLoginService().Logout();
    } catch (const std::exception& e) {
        // A server that cannot be reached does not keep the user logged in here: the local state
        // is cleared all the same.
        qWarning().noquote() << "logout:" << e.what();
    }
    // Dropped only after the server was told, as the Logout call belongs to this session.
    fw.TcpChannel().forgetSession();
    loggedIn_ = false;
    // With no current request the next Login proposes the server from initial_ again.
    current_.reset();
    UserPermit().Clear();
}

void TkvLoginObject::SaveContext() {
    // Before any login current_ is empty, and RestoreContext then returns false.
    savedRequest_ = current_;
    savedInfo_ = info_;
}

bool TkvLoginObject::RestoreContext() {
    if (!savedRequest_) return false;
    // Copied, because the reset destroys the stored request. Each save serves one restore, even
    // when that restore fails.
    const TkvLoginRequest request = *savedRequest_;
    savedRequest_.reset();
    if (auto refusal = TryLogin(request)) {
        qWarning().noquote() << "the previous login could not be restored:" << *refusal;
        return false;
    }
    return true;
}

} // namespace kv::client
