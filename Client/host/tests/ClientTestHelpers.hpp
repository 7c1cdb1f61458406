// Helpers of the client tests (the host's and the modules'): a folder that goes away, waiting on the
// event loop, screenshots under the build folder (the test path "Screenshots").
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include "zembra/testing/TestPaths.hpp"

// How a failed expectation prints Qt's strings: as their text, not their bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << "[" << l.join(", ").toStdString() << "]"; }

namespace kvclienttest {

namespace fs = std::filesystem;

// A folder that goes away at the end.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix) {
        std::random_device rd;
        path_ = fs::temp_directory_path() / (prefix + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Runs the event loop until the condition holds or the time is up; returns the condition.
inline bool WaitFor(const std::function<bool()>& condition, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}

// Saves a picture of the widget under the build folder (screenshots/client/<name>.png).
inline void Screenshot(QWidget* widget, const QString& name) {
    QDir().mkpath(zembra::testing::TestPath("Screenshots"));
    QCoreApplication::processEvents();
    widget->grab().save(QString(zembra::testing::TestPath("Screenshots")) + "/" + name + ".png");
}

} // namespace kvclienttest
