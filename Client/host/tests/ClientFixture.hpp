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

// Drives the login dialog once it is up: each step fills it and clicks "登录" or "取消". A step
// with a shop goes to the shop list as the clerk does (which asks the server for his shops), notes
// what it offers and picks the shop of that name before "登录".
struct LoginStep {
    QString password;
    bool cancel = false;
    QString user = QStringLiteral("0");
    QString shop;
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
    // The shops the list offered at the last step with a shop.
    QStringList offered;
    // Called with the dialog once a step's shop is picked, before "登录" (screenshots).
    std::function<void(kv::host::TfmLogin*)> onShopPicked;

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
        if (!step.shop.isEmpty()) {
            QTest::mouseClick(dialog->cbShop, Qt::LeftButton);  // the list asks the server for his shops
            offered.clear();
            for (int i = 0; i < dialog->cbShop->count(); ++i) offered << dialog->cbShop->itemText(i);
            dialog->cbShop->setCurrentIndex(dialog->cbShop->findText(step.shop));
            if (onShopPicked) onShopPicked(dialog);
            dialog->cbShop->hidePopup();
        }
        QTest::mouseClick(dialog->btnLogin, Qt::LeftButton);
    }
    std::vector<LoginStep> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
};

// A shop beside the demo's main shop 2, made as the server's tests make it (what else a shop needs
// the database gives it): shop 7 "城东分店" with its department 17001, its storehouse 17301 "分店仓",
// its till 17951 "分店收银台" and its clerk 17101 "赵刚" with the password, the rights and the options of
// the demo clerk 张伟 (10101); and the demo's first purchase (bill 41100) bought again by him into
// 分店仓 and posted, so that the branch holds stock.
inline void AddBranchShop(zembra::fb::Attachment& att) {
    for (const char* sql : {
             "INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (7, '城东分店', '07')",
             "INSERT INTO DEPARTMENT (ID_, NAME_, CODE_, PARENTID, SHOP_ID) VALUES (17001, '分店门店', '71', 1, 7)",
             "INSERT INTO STOREHOUSE (ID_, CODE_, NAME_, SHOP_ID, STOREHOUSECLASS_ID) "
             "SELECT 17301, '71', '分店仓', 7, STOREHOUSECLASS_ID FROM STOREHOUSE WHERE ID_ = 10302",
             "INSERT INTO POS (ID_, CODE_, NAME_, PY_, SHOP_ID) VALUES (17951, '71', '分店收银台', 'FDSYT', 7)",
             "INSERT INTO EMPLOYEES (ID_, NAME_, CODE_, PY_, DEPARTMENT_ID, PASSWD, CANLOGIN) "
             "SELECT 17101, '赵刚', '7101', 'ZG', 17001, PASSWD, 1 FROM EMPLOYEES WHERE ID_ = 10101",
             "INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) "
             "SELECT GEN_ID(GEN_KESTREL_ID, 1), 17101, ACTIONID, OWNER_TYPE, PERMITFLAGS FROM PERMIT WHERE USER_ID = 10101",
             "INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) "
             "SELECT GEN_ID(GEN_KESTREL_ID, 1), NAME_, \"VALUE\", 17101 FROM USERPERMIT WHERE USERID = 10101",
             "INSERT INTO BILL (ID_, CD_, MD_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, BILLMAKER_ID, OPERATOR_ID, "
             "PARTNER_ID, BILLSTATUS, DISCRATE, TAXRATE, TOTALMONEY, CURMONEY, LEFTMONEY, GIVEUPMONEY, MOVEMODE) "
             "SELECT 47100, CD_, MD_, 'CGRKD-20260103-0701', BILLDATE, BILLTYPE_ID, 7, 17301, 17101, 17101, PARTNER_ID, 0, DISCRATE, "
             "TAXRATE, TOTALMONEY, 0, TOTALMONEY, GIVEUPMONEY, MOVEMODE FROM BILL WHERE ID_ = 41100",
             "INSERT INTO BILLDETAIL (ID_, CD_, MD_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, PRICE2, DISCRATE, "
             "DISCPRICE, TAXRATE, TAXPRICE, TAX, TOTALMONEY, INOUT, DESTSTOREHOUSE_ID, BATCH_CODE) "
             "SELECT ID_ + 6000, CD_, MD_, 47100, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, PRICE2, DISCRATE, DISCPRICE, "
             "TAXRATE, TAXPRICE, TAX, TOTALMONEY, INOUT, 17301, BATCH_CODE FROM BILLDETAIL WHERE BILL_ID = 41100",
             "EXECUTE PROCEDURE P_AUDITBILL_EX(47100, 0, 'CGRKD-20260103-0701', 17101, 1)",
         })
        att.executeImmediate(sql);
}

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
