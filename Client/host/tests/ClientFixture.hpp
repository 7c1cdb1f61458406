// What the host's tests share: a temporary client data folder, module folders filled with fixture
// modules, a recorder that reads and answers every message and question, waiting on the event loop,
// screenshots, and a demo server with a client started against it.
#pragma once

// The server's headers come before Qt's, whose keyword macros (emit, signals) they must not see.
#include "kv/server/MessageBroker.hpp"
#include "kv/testsupport/DemoServer.hpp"

#include "ClientTestHelpers.hpp"
#include "kvClientAppInit.hpp"
#include "fuLogin.hpp"

#include "kv/client/Framework.hpp"
#include "zembra/data/dataset.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <asio.hpp>

#include <deque>
#include <filesystem>
#include <functional>
#include <random>
#include "zembra/testing/TestPaths.hpp"

// Readable failures for Qt texts.

namespace kvclienttest {

namespace fs = std::filesystem;
using namespace kv::client;

// A module folder holding copies of fixture modules: {file name in the folder, fixture file}.
inline void CopyFixture(const fs::path& folder, const std::string& as, const std::string& fixture) {
    fs::create_directories(folder);
    fs::copy_file(fs::path(zembra::testing::TestPath("FixtureModules")) / fixture, folder / as, fs::copy_options::overwrite_existing);
}

// Every message and question goes here; questions take the next answer given (default: yes).
class MessageRecorder {
public:
    MessageRecorder() {
        previous_ = SetMessageHook([this](const TkvMessage& m) {
            messages.push_back(m);
            if (m.kind != TkvMessageKind::Question && m.kind != TkvMessageKind::QuestionWithCancel) return TkvAnswer::Ok;
            if (answers.empty()) return TkvAnswer::Yes;
            const TkvAnswer a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~MessageRecorder() { SetMessageHook(previous_); }
    int Count(TkvMessageKind kind) const {
        int n = 0;
        for (const auto& m : messages) n += m.kind == kind;
        return n;
    }
    int Questions() const { return Count(TkvMessageKind::Question) + Count(TkvMessageKind::QuestionWithCancel); }
    bool HasText(const QString& text) const {
        for (const auto& m : messages)
            if (m.text == text) return true;
        return false;
    }
    std::vector<TkvMessage> messages;
    std::deque<TkvAnswer> answers;

private:
    TkvMessageHook previous_;
};

// A port that nobody listens on now.
inline int FreePort() {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
}

// Drives the login dialog once it is up: each step fills it and clicks "登录" or "取消".
struct LoginStep {
    QString password;
    bool cancel = false;
    QString user = QStringLiteral("0");
};

class LoginDriver : public QObject {
public:
    explicit LoginDriver(std::vector<LoginStep> steps) : steps_(std::move(steps)) {
        timer_.setInterval(30);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        timer_.start();
    }
    std::size_t Done() const { return next_; }
    // What the dialog showed after each step that kept it open.
    QStringList shown;

private:
    void Tick() {
        auto* dialog = qobject_cast<kv::host::TfmLogin*>(QApplication::activeModalWidget());
        if (!dialog || next_ >= steps_.size()) return;
        if (next_ > 0) shown << dialog->lbMessage->text();
        const LoginStep& step = steps_[next_++];
        Screenshot(dialog, next_ == 1 ? "login" : "login-refused");
        if (step.cancel) {
            QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
            return;
        }
        dialog->edUser->setText(step.user);
        dialog->edPassword->setText(step.password);
        QTest::mouseClick(dialog->btnLogin, Qt::LeftButton);
    }
    std::vector<LoginStep> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
};

// The demo server ("演示账套" on 127.0.0.1) and a client data folder of its own; `adjustOptions` may
// change the server module's options (a hook on every call served).
class DemoClientEnvironment {
public:
    explicit DemoClientEnvironment(int port = 0, const std::function<void(kv::app::TServerDataModuleOptions&)>& adjustOptions = {})
        : server("kvclient-"), data("kvclient-data-"), modules("kvclient-modules-") {
        qputenv("ZEMBRA_CLIENT_DATA", QByteArray::fromStdString(data.Path().string()));
        server.InstallDefaultMenus();
        server.MakeModule("", [port](kv::server::TkvServerConfig& c) { c.Port = port; }, adjustOptions);
        this->port = server.Serve();
    }
    kv::host::TkvClientOptions Options() const {
        kv::host::TkvClientOptions o;
        o.moduleFolder = modules.Path();
        o.login.ServerHost = "127.0.0.1";
        o.login.Port = port;
        o.login.AccountSet = QString::fromUtf8(kv::server::kDemoProfileName);
        o.login.User = "0";
        o.loginGiven = true;
        return o;
    }
    kv::testsupport::DemoServer server;
    TempFolder data;
    TempFolder modules;
    int port = 0;
};

} // namespace kvclienttest
