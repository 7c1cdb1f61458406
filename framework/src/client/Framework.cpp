/*
 * Holds the client's single framework object, which ties together the server connection, the
 * login, event polling and the parts shared by the screens. Proxy calls run through WatchedChannel
 * to the current TCP channel; a lost connection noticed there or by the event receiver leads to
 * one queued reconnect question, and a yes reconnects and logs in again. Event handlers are queued
 * onto the framework's own thread. InitFramework must come before the accessor functions at the
 * end, and Done takes everything down in a fixed order.
 */
#include "kv/client/Framework.hpp"
#include "kv/client/ClientMessages.hpp"

#include "zembra/remoting/runtime_errors.hpp"

#include <pugixml.hpp>

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QThread>

#include <stdexcept>
#include <utility>

namespace kv::client {

namespace rm = zembra::remoting;

namespace {
TkvFramework* g_framework = nullptr;
} // namespace

QString ReconnectQuestion() {
    return QStringLiteral("网络不稳定，与服务器连接中断，是否尝试重新连接？\r\n"
                          "选<是>尝试和服务器重新连接 \r\n"
                          "选<否>将会退出软件。");
}

// The proxies' channel: the TCP channel of the moment, whose failures go to the reconnect prompt.
class TkvFramework::WatchedChannel : public rm::IClientChannel {
public:
    explicit WatchedChannel(TkvFramework& framework) : framework_(framework) {}
    // Proxies hold this channel instead of the TCP channel, which is looked up at each call.
    // SetServer can therefore replace tcp_ without the proxies being rebuilt.
    rm::Message dispatch(rm::Message request) override {
        try {
            return framework_.TcpChannel().dispatch(std::move(request));
        } catch (const std::exception& e) {
            framework_.ReportChannelFailure(e);
            // The caller still gets the failure: the request was moved away and is not repeated,
            // even if the user later agrees to reconnect.
            throw;
        }
    }

private:
    TkvFramework& framework_;
};

void TkvFramework::InitFramework(TkvModuleManager& moduleManager, int goodsSeries) {
    if (g_framework) throw std::logic_error("the client framework is initialised already");
    // The pointer is set once the constructor has returned, so nothing that runs during
    // construction may call Framework().
    g_framework = new TkvFramework(moduleManager, goodsSeries);
}

void TkvFramework::Done() {
    // The pointer is cleared after the destructor, not before, so that modules being stopped can
    // still reach Framework().
    delete g_framework;
    g_framework = nullptr;
}

bool TkvFramework::Initialized() { return g_framework != nullptr; }

// Members are initialised in the order the class declares them, so actions_ must be declared
// before controller_, and channel_ before proxy_.
TkvFramework::TkvFramework(TkvModuleManager& moduleManager, int goodsSeries)
    : moduleManager_(moduleManager), goodsSeries_(goodsSeries), channel_(std::make_unique<WatchedChannel>(*this)),
      controller_(std::make_unique<TkvActionController>(actions_)),
      proxy_(std::make_unique<TkvServiceProxy>(*channel_)) {}

// The reverse of the start: the events, the open screens, the session, then the modules (kvSystem
// last) while the framework is still whole, for their stops unhook themselves from it.
TkvFramework::~TkvFramework() {
    // Switched off first, so that a connection failing during the shutdown raises no reconnect
    // question.
    connectionCheck_ = false;
    StopEvents();
    events_.reset();
    eventHandlers_.clear();
    controller_->CloseAll(false);
    // Logging out makes sense only over a live connection. Its failure is swallowed, because an
    // exception must not leave a destructor and the remaining steps still have to run.
    if (login_.LoggedIn() && tcp_ && tcp_->connected()) {
        try {
            proxy_->GetLoginService().Logout();
        } catch (const std::exception&) {
        }
    }
    moduleManager_.StopModules();
    interfaceProvider_ = nullptr;
    controller_.reset();
    proxy_.reset();
    tcp_.reset();
}

void TkvFramework::AppInit() { config_.LoadXMLConfig(false); }

void TkvFramework::SetMainWindow(QWidget* window, IkvMessageTarget* target, IkvMainWindow* mainWindow, IkvClientHost* host) {
    window_ = window;
    target_ = target;
    mainWindow_ = mainWindow;
    host_ = host;
    moduleManager_.SetHost(host);
}

// Queued even when called on the framework's own thread, so the message is handled after the
// current work. The target is tested at delivery, so one removed in the meantime is not called.
void TkvFramework::PostMessage(int message, qint64 p1, qint64 p2, const QString& text) {
    QMetaObject::invokeMethod(
        this,
        [this, message, p1, p2, text] {
            if (target_) target_->HandleUserMessage(message, p1, p2, text);
        },
        Qt::QueuedConnection);
}

// ------------------------------------------------------------------------------------------------
// Connection

void TkvFramework::SetServer(const QString& host, int port) {
    // The same address keeps the existing channel, and with it the connection and the session.
    if (tcp_ && tcp_->settings().host == host.toStdString() && tcp_->settings().port == port) return;
    // The event receiver was built on the old channel and must go before that channel is
    // destroyed. The next StartEvents makes a new one from eventHandlers_.
    StopEvents();
    events_.reset();
    rm::ClientChannelSettings s;
    s.host = host.toStdString();
    s.port = static_cast<std::uint16_t>(port);
    s.compress = true;
    // 6000000 ms lets a single call run for 100 minutes; the two waits below are 100 seconds each.
    s.callTimeout = std::chrono::milliseconds(6000000);
    s.ackWait = std::chrono::milliseconds(100000);
    s.connectTimeout = std::chrono::milliseconds(100000);
    s.maxPackageSize = 1048576000;
    tcp_ = std::make_unique<rm::TcpClientChannel>(s);
}

rm::TcpClientChannel& TkvFramework::TcpChannel() {
    // The first use without a chosen server takes the one from the configuration, so this needs
    // the configuration loaded beforehand.
    if (!tcp_) {
        const auto& c = config_;
        SetServer(c.LastServer, c.LastPort);
    }
    return *tcp_;
}

rm::IClientChannel& TkvFramework::Channel() { return *channel_; }

void TkvFramework::CheckConnection(bool onlyWhenLost) {
    // With the check off this returns without connecting. Otherwise the order matters: polling
    // stops before the channel under it is dropped, and the login follows the new connection. A
    // refused login throws, so the message that the network is back is not posted.
    if (!connectionCheck_) return;
    rm::TcpClientChannel& tcp = TcpChannel();
    if (onlyWhenLost && tcp.connected()) return;
    StopEvents();
    tcp.disconnect();
    tcp.connect();
    // The dropped connection ended the server session: the same user logs into the same account set.
    if (const auto& request = login_.CurrentRequest()) {
        // A copy, so that the request stays whole even if TryLogin changes the one kept in login_.
        const TkvLoginRequest again = *request;
        if (auto refusal = login_.TryLogin(again)) throw std::runtime_error(refusal->toStdString());
    }
    PostMessage(WM_NETSTATE, 1);
}

bool TkvFramework::IsConnectionLost(const std::exception& e) {
    // The exception type decides first; the text search catches losses that arrive as another type
    // with a known wording.
    if (dynamic_cast<const rm::ConnectionClosedError*>(&e)) return true;
    const QString text = QString::fromUtf8(e.what());
    return text.contains(QLatin1String("No Connection Available"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("gracefully"), Qt::CaseInsensitive);
}

void TkvFramework::ReportChannelFailure(const std::exception& e) {
    if (!connectionCheck_ || !IsConnectionLost(e)) return;
    // The exchange sets the flag and returns its old value in one atomic step, so of two calls
    // failing at once on different threads just one queues the question.
    if (prompting_.exchange(true)) return;  // one question until it is answered
    PostMessage(WM_NETSTATE, 0);
    // Always through the event loop, also from the GUI thread: the failing call still holds its
    // proxy, which the new login needs.
    QMetaObject::invokeMethod(this, [this] { Prompt(); }, Qt::QueuedConnection);
}

void TkvFramework::Prompt() {
    if (!Ask(ReconnectQuestion(), QStringLiteral("确认"))) {
        prompting_ = false;
        // Keeps calls that fail while the program is closing from asking again.
        connectionCheck_ = false;
        if (terminate_) terminate_();
        else QCoreApplication::exit(0);
        return;
    }
    try {
        // prompting_ is still true here, so a call failing during the reconnect ends in the error
        // box below and not in a second question. Once the flag is cleared, the next lost call may
        // ask again.
        CheckConnection(false);
        emit ConnectionRestored();
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("重新连接服务器失败：%1").arg(GetErrorMessage(e)));
    }
    prompting_ = false;
}

// ------------------------------------------------------------------------------------------------
// Events

void TkvFramework::MakeEventReceiver() {
    events_ = std::make_unique<rm::EventReceiver>(TcpChannel(), "kvLibrary");
    QPointer<TkvFramework> self(this);
    // Queues handlers onto the framework's thread. The QPointer turns null when the framework is
    // destroyed, so a late event is dropped instead of reaching a dead object.
    rm::CallbackExecutor onGui = [self](std::function<void()> f) {
        if (self) QMetaObject::invokeMethod(self.data(), std::move(f), Qt::QueuedConnection);
    };
    // The handlers live in eventHandlers_, so a receiver rebuilt after a change of server serves
    // the same ones.
    for (const auto& [sink, handler] : eventHandlers_) events_->addHandler(sink, handler, onGui);
    events_->onPolled([this] {
        if (std::exchange(configReloadWanted_, false)) ReloadDBConfig();
    }, onGui);
    events_->onFailure([this](const std::exception& e) { ReportChannelFailure(e); });
}

void TkvFramework::AddEventHandler(const std::string& sink, rm::EventHandler handler) {
    // Stored by copy because the handler is moved into the receiver below. Without a receiver the
    // stored copy is enough: MakeEventReceiver registers it later.
    eventHandlers_.emplace_back(sink, handler);
    if (events_) {
        QPointer<TkvFramework> self(this);
        events_->addHandler(sink, std::move(handler), [self](std::function<void()> f) {
            if (self) QMetaObject::invokeMethod(self.data(), std::move(f), Qt::QueuedConnection);
        });
    }
}

void TkvFramework::StartEvents() {
    if (!events_) MakeEventReceiver();
    if (!events_->running()) events_->start();
}

void TkvFramework::StopEvents() {
    // The receiver itself is kept, so StartEvents can start it again with its handlers in place.
    if (events_ && events_->running()) events_->stop();
}

// ------------------------------------------------------------------------------------------------
// Ids

std::int64_t TkvFramework::GetId() {
    // A lost connection is restored, login included, before the id is asked for; if that fails,
    // the exception reaches the caller.
    CheckConnection(true);
    return proxy_->GetSystemService().GetId();
}

std::int64_t TkvFramework::GetStepId(int count) {
    // Refused before any connection work, so a bad count costs no call to the server.
    if (count < 1) throw std::invalid_argument("GetStepId needs a count of at least 1");
    CheckConnection(true);
    return proxy_->GetSystemService().GetStepId(count);
}

// ------------------------------------------------------------------------------------------------
// Client service interfaces, server messages

void* TkvFramework::FindClientInterface(const char* name) {
    // Modules are asked in the manager's order and the first non-null answer wins; the provider
    // comes after them. Failure throws, so callers never get null, but they must cast the pointer
    // to the very interface the name stands for.
    for (TkvClientModuleController* c : moduleManager_.Controllers())
        if (void* found = c->QueryClientInterface(name)) return found;
    if (interfaceProvider_)
        if (void* found = interfaceProvider_->QueryClientInterface(name)) return found;
    throw TkvInterfaceError(std::string("没有模块提供客户端接口 ") + name);
}

void TkvFramework::NotifyMessage(const QString& messageXml) {
    // A broadcast of the server: <Message Type="0" ...>text</Message>; type 6 says another client
    // saved the shop's configuration; other kinds are the modules'.
    pugi::xml_document doc;
    const QByteArray xml = messageXml.toUtf8();
    if (!doc.load_buffer(xml.constData(), static_cast<std::size_t>(xml.size()))) return;
    const auto message = doc.child("Message");
    // A missing Message element or Type attribute reads as -1, which matches neither kind below,
    // so the message is dropped.
    const int type = message.attribute("Type").as_int(-1);
    if (type == kMessageConfigSaved) {
        // read once after the poll's events, however many of them ask
        if (events_) configReloadWanted_ = true;
        else ReloadDBConfig();
        return;
    }
    if (type != 0) return;
    PostMessage(WM_SERVERMESSAGE, 0, 0, QString::fromUtf8(message.text().get()));
}

void TkvFramework::ReloadDBConfig() {
    // the options take effect at their next use, the formats on every open screen now
    if (!login_.LoggedIn()) return;
    // A failed read is logged and leaves early, so open screens are not refreshed from a half-read
    // configuration.
    try {
        config_.LoadDBConfig();
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("重新读取系统配置失败：") + QString::fromUtf8(e.what()));
        return;
    }
    for (auto* action : controller_->OpenActions()) action->RefreshControlsEditingStyle();
}

// ------------------------------------------------------------------------------------------------
// Singletons

TkvFramework& Framework() {
    // The accessors below pass through this check, so each throws before InitFramework and after
    // Done. The references they return end with the framework, so do not keep them beyond Done.
    if (!g_framework) throw std::logic_error("the client framework is not initialised");
    return *g_framework;
}
TkvActionRepository& ActionRepository() { return Framework().actions_; }
TkvActionController& ActionController() { return *Framework().controller_; }
TkvModuleManager& ModuleManager() { return Framework().moduleManager_; }
TkvClientConfig& ClientConfig() { return Framework().config_; }
TkvLoginObject& LoginObject() { return Framework().login_; }
TkvUserPermit& UserPermit() { return Framework().permit_; }
TkvServiceProxy& ServiceProxy() { return *Framework().proxy_; }
TkvMenuController& MenuController() { return Framework().menus_; }
TkvBaseInfoSelectController& BaseInfoSelectController() { return Framework().selectors_; }

} // namespace kv::client
