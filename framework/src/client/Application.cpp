/*
 * Sets up the Qt application of the client and guards its event handling. Construction loads Qt's
 * own Chinese translations and then installs the look; later, exceptions that escape an event
 * handler end in notify, where they are logged and, if they carry a text, shown.
 */
#include "kv/client/Application.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/UILook.hpp"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <exception>

namespace kv::client {

QStringList LoadQtTranslations() {
    static QStringList loaded;
    static bool done = false;
    // Before an application object exists nothing is marked as done, so a later call can still
    // load; after that the first result is returned.
    if (done || !QCoreApplication::instance()) return loaded;
    done = true;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalogue : {"qtbase_zh_CN", "qt_zh_CN"}) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QString::fromLatin1(catalogue), folder) && QCoreApplication::installTranslator(translator)) {
            loaded << QString::fromLatin1(catalogue);
        } else {
            delete translator;
        }
    }
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    return loaded;
}

TkvApplication::TkvApplication(int& argc, char** argv) : QApplication(argc, argv) {
    LoadQtTranslations();
    InstallUILook();
}

bool TkvApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const TkvSilentAbort&) {
        // A deliberate abort ends the event without a log entry or a message.
        return false;
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("未处理的异常：%1").arg(GetErrorMessage(e)));
        ShowError(GetErrorMessage(e));
        return false;
    } catch (...) {
        WriteLog(QStringLiteral("未处理的异常"));
        return false;
    }
}

} // namespace kv::client
