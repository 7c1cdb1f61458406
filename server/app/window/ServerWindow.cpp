#include "ServerWindow.hpp"

#include "ServerForm.hpp"

#include "kv/app/ServerDataModule.hpp"
#include "kv/app/ServerEvents.hpp"
#include "kv/shared/AppVersion.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>

namespace kv::app {

void ShowErrorBox(const std::string& text, int& argc, char** argv) {
    QApplication app(argc, argv);
    QMessageBox::critical(nullptr, QString::fromUtf8("错误"), QString::fromStdString(text));
}

int RunWindowed(const kv::server::TkvServerConfig& config, int& argc, char** argv) {
    QApplication app(argc, argv);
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
