// The client's Qt application: Qt's own Chinese translations loaded, so that message boxes, pickers
// and file dialogs read 确定, 是, 否, 取消 instead of OK, Yes, No, Cancel; and an exception that a
// handler lets out of an event is caught at the event loop's door, logged and shown, never let
// through Qt (which would end the program).
#pragma once

#include <QApplication>
#include <QStringList>

namespace kv::client {

// Installs Qt's Chinese translations (qtbase_zh_CN, qt_zh_CN) from Qt's translations folder into
// the running application, once. Returns the catalogues it loaded (none when the package that ships
// them is missing).
QStringList LoadQtTranslations();

class TkvApplication : public QApplication {
public:
    TkvApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kv::client
