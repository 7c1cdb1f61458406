// What kvSystem's tests share: the demo server on 127.0.0.1, a client data folder of its own, the
// framework logged in as the administrator, kvSystem started and answering the framework's getters,
// a recorder of messages and log lines, waiting on the event loop and screenshots.
#pragma once

// The server's headers come before Qt's, whose keyword macros they must not see.
#include "kv/server/MessageBroker.hpp"
#include "kv/testsupport/DemoServer.hpp"

#include "ClientTestHelpers.hpp"
#include "hckvSystemController.hpp"

#include "kv/client/Framework.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <random>
#include "zembra/testing/TestPaths.hpp"


namespace kvsystemtest {

namespace fs = std::filesystem;
using namespace kv::client;
using namespace kv::sysmodule;
namespace rm = zembra::remoting;
using kv::testsupport::FirstValue;

using kvclienttest::Screenshot;
using kvclienttest::TempFolder;
using kvclienttest::WaitFor;

// A dialog as it sits centred on screens of 1024x768 and 1366x768: one picture each, named
// <name>-1024 and <name>-1366.
inline void ScreenshotOnScreens(QWidget* dialog, const QString& name) {
    QDir().mkpath(zembra::testing::TestPath("Screenshots"));
    QCoreApplication::processEvents();
    const QPixmap shot = dialog->grab();
    for (QSize screen : {QSize(1024, 768), QSize(1366, 768)}) {
        QPixmap canvas(screen);
        canvas.fill(QColor(90, 110, 140));
        QPainter painter(&canvas);
        painter.drawPixmap((screen.width() - shot.width()) / 2, (screen.height() - shot.height()) / 2, shot);
        painter.end();
        canvas.save(QString(zembra::testing::TestPath("Screenshots")) + "/" + name + "-" + QString::number(screen.width()) + ".png");
    }
}

// Every message box and every diagnostic log line goes here.
class Recorder {
public:
    Recorder() {
        previousMessages_ = SetMessageHook([this](const TkvMessage& m) {
            tips << m.text;
            return TkvAnswer::Ok;
        });
        previousLog_ = SetLogHook([this](const QString& line) { log << line; });
    }
    ~Recorder() {
        SetMessageHook(previousMessages_);
        SetLogHook(previousLog_);
    }
    QStringList tips;
    QStringList log;

private:
    TkvMessageHook previousMessages_;
    TkvLogHook previousLog_;
};

// The rows of a plain SQL read, each row's columns as text joined by "|".
inline std::vector<std::string> SqlRows(zembra::fb::Attachment& att, const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& row : zembra::db::queryRows(att, sql)) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i];
        out.push_back(line);
    }
    return out;
}

// Passes every request on and notes its service and operation; with `fail` set it refuses instead.
class CountingChannel : public rm::IClientChannel {
public:
    explicit CountingChannel(rm::IClientChannel& inner) : inner_(inner) {}
    rm::Message dispatch(rm::Message request) override {
        operations.push_back(request.interfaceName + "." + request.messageName);
        if (fail) throw std::runtime_error("服务器没有响应");
        return inner_.dispatch(std::move(request));
    }
    int Count(const std::string& operation) const {
        return static_cast<int>(std::count(operations.begin(), operations.end(), operation));
    }
    std::vector<std::string> operations;
    bool fail = false;

private:
    rm::IClientChannel& inner_;
};

// A second client of the same account set: its own channel and session (the administrator's, or
// the user's given).
class OtherClient {
public:
    explicit OtherClient(int port, const char* user = "0", const char* password = "admin") {
        rm::ClientChannelSettings s;
        s.host = "127.0.0.1";
        s.port = static_cast<std::uint16_t>(port);
        channel = std::make_unique<rm::TcpClientChannel>(s);
        channel->connect();
        auto login = ::kvLibrary::library().findService("LoginService")->createProxy(*channel);
        std::string error;
        if (!dynamic_cast<::kvLibrary::ILoginService&>(*login).ClientLogin(user, password, kv::server::kDemoProfileName, error))
            throw std::runtime_error(error);
    }
    template <class I>
    I& Service(const std::string& name) {
        auto& p = proxies[name];
        if (!p) p = ::kvLibrary::library().findService(name)->createProxy(*channel);
        return dynamic_cast<I&>(*p);
    }
    std::unique_ptr<rm::TcpClientChannel> channel;
    std::map<std::string, std::unique_ptr<rm::IService>> proxies;
};

// Answers the modal dialogs that come up, one step per dialog in turn: each step gets the dialog on
// top and acts on it. A click that opens a further dialog goes through Later, so that the step
// returns first and the next dialog's own loop runs.
class ModalSteps : public QObject {
public:
    using Step = std::function<void(QWidget*)>;
    explicit ModalSteps(std::vector<Step> steps) : steps_(std::move(steps)) {
        timer_.setInterval(30);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        timer_.start();
        clock_.start();
    }
    static void Later(std::function<void()> action) { QTimer::singleShot(0, std::move(action)); }
    std::size_t Done() const { return next_; }

private:
    void Tick() {
        QWidget* top = QApplication::activeModalWidget();
        // A dialog nobody answers fails the test instead of hanging it.
        if (top && clock_.elapsed() > 60000) {
            ADD_FAILURE() << "a dialog was left open: " << top->windowTitle().toStdString();
            if (auto* d = qobject_cast<QDialog*>(top)) d->reject();
            return;
        }
        if (!top || next_ >= steps_.size() || top == last_) return;
        last_ = top;
        steps_[next_++](top);
    }
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QPointer<QWidget> last_;
    QTimer timer_;
    QElapsedTimer clock_;
};

// The framework logged in to the demo server as the administrator, with kvSystem started.
class SystemClient : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("ZEMBRA_CLIENT_DATA", QByteArray::fromStdString(data.Path().string()));
        server.MakeModule("Demo", serverConfig);
        port = server.Serve();
        TkvFramework::InitFramework(manager);
        Framework().SetServer("127.0.0.1", port);
        controller = StartSystemModule();
        Framework().SetInterfaceProvider(controller);
        TkvLoginRequest r;
        r.ServerHost = "127.0.0.1";
        r.Port = port;
        r.AccountSet = QString::fromUtf8(kv::server::kDemoProfileName);
        r.User = "0";
        r.Password = "admin";
        const auto refusal = LoginObject().TryLogin(r);
        ASSERT_FALSE(refusal.has_value()) << refusal->toStdString();
    }
    void TearDown() override {
        Framework().SetInterfaceProvider(nullptr);
        StopSystemModule();
        TkvFramework::Done();
    }
    // Plain SQL on the account set: the rows of a read, and a statement committed at once.
    std::vector<std::string> Sql(const std::string& sql) {
        auto att = server.Attach();
        return SqlRows(att, sql);
    }
    void Execute(const std::string& sql) {
        auto att = server.Attach();
        zembra::fb::Transaction tr(att);
        att.executeImmediate(tr, sql);
        tr.commit();
    }
    TdmLookup& Lookup() { return *SystemGlobals().dmLookup; }
    // A new start of the module (its data modules and controller made anew) on the same login.
    void RestartModule() {
        Framework().SetInterfaceProvider(nullptr);
        StopSystemModule();
        controller = StartSystemModule();
        Framework().SetInterfaceProvider(controller);
    }

    TempFolder data{"kvsystem-data-"};
    // What a suite changes in the server's settings before it starts (set before SetUp runs).
    std::function<void(kv::server::TkvServerConfig&)> serverConfig;
    kv::testsupport::DemoServer server{"kvsystem-"};
    int port = 0;
    TkvModuleManager manager{fs::path("/nonexistent")};
    TkvSystemController* controller = nullptr;
};

} // namespace kvsystemtest
