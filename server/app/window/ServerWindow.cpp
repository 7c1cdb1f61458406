#include "ServerWindow.hpp"

#include "ServerForm.hpp"

#include "kv/app/ServerDataModule.hpp"
#include "kv/app/ServerEvents.hpp"
#include "kv/app/Startup.hpp"
#include "kv/shared/AppVersion.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

namespace kv::app {

void ShowErrorBox(const std::string& text, int& argc, char** argv) {
    QApplication app(argc, argv);
    QMessageBox::critical(nullptr, QString::fromUtf8("错误"), QString::fromStdString(text));
}

namespace {

// The stop signals are blocked in every thread of kvServer; in windowed mode this thread waits for
// them and ends the application as "退出" would without users. Ends with the application.
class StopSignalWatcher {
public:
    StopSignalWatcher() {
        thread_ = std::thread([this] {
            kv::app::WaitForStopSignal();
            if (!ending_) QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        });
    }
    ~StopSignalWatcher() {
        ending_ = true;
        pthread_kill(thread_.native_handle(), SIGTERM);
        thread_.join();
    }

private:
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

} // namespace

int RunWindowed(const kv::server::TkvServerConfig& config, int& argc, char** argv) {
    QApplication app(argc, argv);
    StopSignalWatcher stopSignals;
    QApplication::setApplicationName("kvServer");
    kv::AppVersion().InitializeVersion(0);
    TServerEvents events;
    events.AttachToServerObject();
    int code = 0;
    {
        TServerDataModule module(config);
        TServerForm form(module, events);
        // The server starts minimised, in the notification area where there is one.
        if (QSystemTrayIcon::isSystemTrayAvailable()) form.hide();
        else form.showMinimized();
        code = app.exec();
    }
    events.DetachFromServerObject();
    return code;
}

} // namespace kv::app
