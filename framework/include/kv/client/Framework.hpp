// The client framework kvFWCore: one shared library that kvClient and every module link, so that each
// singleton below exists once in the process.
//
// TkvFramework::InitFramework makes the singletons, AppInit readies them. The framework reaches the
// server only through the generated proxies on its channel; a lost connection asks the clerk whether
// to connect again (once, however many calls fail, and always on the GUI thread).
#pragma once

#include "kv/client/Actions.hpp"
#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Host.hpp"
#include "kv/client/Login.hpp"
#include "kv/client/MenuController.hpp"
#include "kv/client/ModuleManager.hpp"
#include "kv/client/Params.hpp"
#include "kv/client/Permit.hpp"
#include "kv/client/ServiceProxy.hpp"
#include "kv/client/Selectors.hpp"
#include "kv/client/SystemInterfaces.hpp"

#include "zembra/remoting/event_receiver.hpp"
#include "zembra/remoting/tcp_client.hpp"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace kv::client {

// The three lines of the reconnect question, joined by CR LF, captioned "确认".
QString ReconnectQuestion();

class TkvFramework : public QObject {
    Q_OBJECT
public:
    // Makes the singletons around the host's module manager; goods series 0 ordinary, 1 clothing.
    static void InitFramework(TkvModuleManager& moduleManager, int goodsSeries = 0);
    // Ends them in the reverse order of the start: the events, the open screens, the session, the
    // loaded modules (kvSystem last), then the singletons. A framework may be made again after it
    // (the program's end; tests between cases).
    static void Done();
    static bool Initialized();

    void AppInit();
    int GoodsSeries() const { return goodsSeries_; }
    // Another series for the screens opened from now on (a test runs both).
    void SetGoodsSeries(int series) { goodsSeries_ = series; }

    // --- the main window ---
    void SetMainWindow(QWidget* window, IkvMessageTarget* target, IkvMainWindow* mainWindow, IkvClientHost* host);
    IkvClientHost* GetAppHost() const { return host_; }
    IkvMainWindow* MainWindow() const { return mainWindow_; }
    QWidget* MainWidget() const { return window_; }
    // Posts a user message to the main window (from any thread; delivered on the GUI thread).
    void PostMessage(int message, qint64 p1 = 0, qint64 p2 = 0, const QString& text = QString());

    // --- the connection ---
    // The server the channel talks to; a new address makes a new channel.
    void SetServer(const QString& host, int port);
    zembra::remoting::TcpClientChannel& TcpChannel();
    // The channel the proxies use: the TCP channel, watched for a lost connection.
    zembra::remoting::IClientChannel& Channel();
    // The connection-check switch: off during the login, on from the end of a successful one.
    void SetConnectionCheck(bool on) { connectionCheck_ = on; }
    bool ConnectionCheck() const { return connectionCheck_; }
    // With the switch on: connects again (and logs the same user into the same account set again)
    // when the connection is gone, or always when `onlyWhenLost` is false.
    void CheckConnection(bool onlyWhenLost = true);
    // Whether an error means the connection is lost: the channel's connection-closed error, or a
    // text holding "No Connection Available" or "gracefully" in any case.
    static bool IsConnectionLost(const std::exception& e);
    // A call or a poll failed: a lost connection (with the switch on) asks the reconnect question on
    // the GUI thread as soon as its event loop runs, once until it is answered (the failing call
    // itself fails). Yes connects again; no ends the program.
    void ReportChannelFailure(const std::exception& e);
    // Ends the program after "no" (default: the application's exit).
    void SetTerminateHandler(std::function<void()> handler) { terminate_ = std::move(handler); }

    // --- events: one receiver carries every sink ---
    void AddEventHandler(const std::string& sink, zembra::remoting::EventHandler handler);
    void StartEvents();
    void StopEvents();
    zembra::remoting::EventReceiver* Events() { return events_.get(); }

    // --- ids ---
    std::int64_t GetId();
    std::int64_t GetStepId(int count);

    // --- the client service interfaces of kvSystem (SystemInterfaces.hpp) ---
    // Asks the loaded modules' controllers (kvSystem first), then the controllers added here;
    // raises TkvInterfaceError naming the interface when none gives it.
    template <class I>
    I& GetClientInterface() {
        return *static_cast<I*>(FindClientInterface(I::kInterfaceName));
    }
    IkvBaseInfoLookupEx& GetLookupInterface() { return GetClientInterface<IkvBaseInfoLookupEx>(); }
    IkvClientSystem& GetSystemInterface() { return GetClientInterface<IkvClientSystem>(); }
    IkvBaseInfo& GetBaseInfoInterface() { return GetClientInterface<IkvBaseInfo>(); }
    IkvClientQuery& GetQueryInterface() { return GetClientInterface<IkvClientQuery>(); }
    IkvPromotion& GetPromotionInterface() { return GetClientInterface<IkvPromotion>(); }
    IkvGoodsUtils& GetGoodsUtilsInterface() { return GetClientInterface<IkvGoodsUtils>(); }
    IkvFrameworkSupport& GetFrameworkSupport() { return GetClientInterface<IkvFrameworkSupport>(); }
    IkvClientLogin& GetClientLogin() { return GetClientInterface<IkvClientLogin>(); }
    IkvBillSupport& GetBillSupportInterface() { return GetClientInterface<IkvBillSupport>(); }
    IkvBillPrint& GetBillPrintInterface() { return GetClientInterface<IkvBillPrint>(); }
    IkvWarnInfo& GetWarnInfoInterface() { return GetClientInterface<IkvWarnInfo>(); }
    void* FindClientInterface(const char* name);
    // A controller that answers interfaces without being a loaded module (tests of a module's
    // pieces); nullptr removes it.
    void SetInterfaceProvider(TkvClientModuleController* provider) { interfaceProvider_ = provider; }

    // --- server messages ---
    // A message of the server (SendMessageSink.NotifyMessage): a text goes to the main window; a
    // configuration saved by another client (type kMessageConfigSaved) is read again once the
    // events of its poll are handled, once however many of them say so.
    void NotifyMessage(const QString& messageXml);
    static constexpr int kMessageConfigSaved = 6;

signals:
    void ConnectionRestored();

private:
    void ReloadDBConfig();
    bool configReloadWanted_ = false;  // a poll's events asked for the configuration (GUI thread)
    TkvFramework(TkvModuleManager& moduleManager, int goodsSeries);
    ~TkvFramework() override;
    void Prompt();
    void MakeEventReceiver();

    class WatchedChannel;
    friend TkvFramework& Framework();
    friend TkvActionRepository& ActionRepository();
    friend TkvActionController& ActionController();
    friend TkvModuleManager& ModuleManager();
    friend TkvClientConfig& ClientConfig();
    friend TkvLoginObject& LoginObject();
    friend TkvUserPermit& UserPermit();
    friend TkvServiceProxy& ServiceProxy();
    friend TkvMenuController& MenuController();
    friend TkvBaseInfoSelectController& BaseInfoSelectController();

    TkvModuleManager& moduleManager_;
    int goodsSeries_;
    QWidget* window_ = nullptr;
    IkvMessageTarget* target_ = nullptr;
    IkvMainWindow* mainWindow_ = nullptr;
    IkvClientHost* host_ = nullptr;

    std::unique_ptr<zembra::remoting::TcpClientChannel> tcp_;
    std::unique_ptr<WatchedChannel> channel_;
    std::unique_ptr<zembra::remoting::EventReceiver> events_;
    std::vector<std::pair<std::string, zembra::remoting::EventHandler>> eventHandlers_;
    std::atomic<bool> connectionCheck_{false};
    std::atomic<bool> prompting_{false};
    std::function<void()> terminate_;

    TkvActionRepository actions_;
    std::unique_ptr<TkvActionController> controller_;
    TkvClientConfig config_;
    TkvLoginObject login_;
    TkvUserPermit permit_;
    std::unique_ptr<TkvServiceProxy> proxy_;
    TkvMenuController menus_;
    TkvBaseInfoSelectController selectors_;
    TkvClientModuleController* interfaceProvider_ = nullptr;
};

TkvFramework& Framework();
TkvActionRepository& ActionRepository();
TkvActionController& ActionController();
TkvModuleManager& ModuleManager();
TkvClientConfig& ClientConfig();
TkvLoginObject& LoginObject();
TkvUserPermit& UserPermit();
TkvServiceProxy& ServiceProxy();
TkvMenuController& MenuController();
TkvBaseInfoSelectController& BaseInfoSelectController();

} // namespace kv::client
