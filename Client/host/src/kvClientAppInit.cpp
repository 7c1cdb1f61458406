/*
 * Takes the client from its command line to a running main window. ClientMain parses the arguments
 * and calls Start, which shows the splash, builds the data module and main window, sets up the
 * framework, loads the system modules and then asks for the login. Only after a successful login
 * are menus, status bar, shortcuts and news filled and the event loop entered. The framework and
 * the window both use the data module, so it is created before them and destroyed after them.
 */
#include "kvClientAppInit.hpp"

#include "fuLogin.hpp"

#include "kv/client/Application.hpp"
#include "kv/client/Framework.hpp"

#include "kvLibrary.hpp"

#include <pugixml.hpp>

#include <QApplication>
#include <QDebug>

namespace kv::host {

using namespace kv::client;

namespace {

// The server's text messages go to the main window.
class TkvServerMessages : public ::kvLibrary::ISendMessageSink {
public:
    // Receives what the event handler set up in InitClientFramework dispatches, and passes the
    // text on to the framework.
    void NotifyMessage(const std::string& xml) override { Framework().NotifyMessage(QString::fromStdString(xml)); }
};

} // namespace

TkvClientOptions ParseClientArguments(const QStringList& arguments) {
    TkvClientOptions o;
    o.login.ServerHost = QStringLiteral("127.0.0.1");
    // Starts after the program name and stops before the last argument, so an option without a
    // value is ignored. The extra step skips the value: after "--user", the next word is the user
    // even if it looks like an option.
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const QString value = arguments[i + 1];
        if (a == "--server") o.login.ServerHost = value, o.loginGiven = true, ++i;
        else if (a == "--port") o.login.Port = value.toInt(), o.loginGiven = true, ++i;
        else if (a == "--account-set") o.login.AccountSet = value, o.loginGiven = true, ++i;
        else if (a == "--user") o.login.User = value, ++i;
    }
    return o;
}

TkvClientApp::TkvClientApp(TkvClientOptions options) : options_(std::move(options)) {}

TkvClientApp::~TkvClientApp() {
    // The order matters: the window holds a reference to the data module, and the framework was
    // initialised with its pcmmMain, so dm_ goes last. The check covers a start that failed before
    // the framework existed.
    main_.reset();
    if (TkvFramework::Initialized()) TkvFramework::Done();
    dm_.reset();
}

void TkvClientApp::CreateSplash() { splash_ = std::make_unique<TfmSplash>(); }

void TkvClientApp::ShowSplash() {
    splash_->show();
    splash_->repaint();
}

void TkvClientApp::FreeSplash() {
    if (splash_) splashHistory_ = splash_->StatusHistory();
    // The data module holds a plain pointer to the splash, so it is cleared before the splash is
    // destroyed. Both checks allow a call when either object is absent.
    if (dm_) dm_->SetSplash(nullptr);
    splash_.reset();
}

bool TkvClientApp::CreateMainObjects() {
    dm_ = std::make_unique<TdmClient>(options_.moduleFolder);
    dm_->SetSplash(splash_.get());
    main_ = std::make_unique<TfmMain>(*dm_);
    return dm_ && main_;
}

void TkvClientApp::InitClientFramework() {
    TkvFramework::InitFramework(dm_->pcmmMain, 0);
    BindMainWindow();
    Framework().AppInit();
    if (options_.loginGiven) {
        // The command line replaces the remembered login as a whole: with just --server given, the
        // port keeps the default of the request, not LastPort.
        LoginObject().SetInitialRequest(options_.login);
    } else {
        const TkvClientConfig& c = ClientConfig();
        TkvLoginRequest r;
        r.ServerHost = c.LastServer;
        r.Port = c.LastPort;
        r.AccountSet = c.LastAccountSet;
        r.User = c.LastUser;
        LoginObject().SetInitialRequest(r);
    }
    LoginObject().SetLoginDialog(&RunLoginDialog);
    // Static, because the handler stays registered after this function returns and still needs the
    // sink.
    static TkvServerMessages serverMessages;
    Framework().AddEventHandler("SendMessageSink", [](const zembra::remoting::Message& event) {
        ::kvLibrary::TSendMessageSink_Invoker::dispatch(event, serverMessages);
    });
}

void TkvClientApp::BindMainWindow() {
    main_->nbNavigator()->setVisible(true);
    // One object fills all four parameters: TfmMain is a window and also implements three
    // interfaces of the client framework.
    Framework().SetMainWindow(main_.get(), main_.get(), main_.get(), main_.get());
    main_->RefreshCaption();
}

void TkvClientApp::SetupAfterLogin() {
    main_->RefreshCaption();
    main_->RefreshMenus();
    main_->RefreshStatusBar();
    FillShortcutList();
    main_->CreateNewsList();
    Framework().PostMessage(WM_NETSTATE, 1);
}

void TkvClientApp::FillShortcutList() { dm_->FillShortcutList(); }

void TkvClientApp::ExitAfterFailedLogin() {
    // Must come before close, so that the question before closing is already off when the close
    // event arrives.
    main_->SetAskBeforeClosing(false);
    main_->close();
    main_.reset();
}

bool TkvClientApp::Start() {
    CreateSplash();
    try {
        ShowSplash();
        if (!CreateMainObjects()) {
            FreeSplash();
            return false;
        }
        InitClientFramework();
        main_->show();
        main_->repaint();
        ModuleManager().LoadSysModules();
        FreeSplash();
    } catch (...) {
        // Removes the splash on any failure before the exception goes on to ClientMain, which
        // shows standard exceptions to the user.
        FreeSplash();
        throw;
    }
    // The connection check is off while the login runs and comes back on once it has succeeded.
    Framework().SetConnectionCheck(false);
    if (!LoginObject().Login()) {
        ExitAfterFailedLogin();
        return false;
    }
    Framework().SetConnectionCheck(true);
    SetupAfterLogin();
    // kvSystem's alarm check at start-up; without a module that gives alarms there is none.
    try {
        Framework().GetWarnInfoInterface().CheckWarnings(true);
    } catch (const TkvInterfaceError&) {
    } catch (const std::exception& e) {
        // Other failures of the alarm check are shown, but the start still counts as successful.
        ShowError(QString::fromUtf8(e.what()));
    }
    return true;
}

int TkvClientApp::Exec() { return QApplication::exec(); }

int ClientMain(int argc, char** argv) {
    // Declared before the client, so that it exists before the first widget and is destroyed after
    // the last one.
    TkvApplication app(argc, argv);
    QApplication::setApplicationName("kvClient");
    QApplication::setQuitOnLastWindowClosed(true);
    TkvClientApp client(ParseClientArguments(QApplication::arguments()));
    try {
        // A login that did not succeed ends the program with 0, like a normal exit; an exception
        // during the start gives 1.
        if (!client.Start()) return 0;
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
        return 1;
    }
    return client.Exec();
}

} // namespace kv::host
