// Every screen still answers its users. kvClient over the five built modules logs in as each role of
// the demo account set (the administrator, the clerks with and without "查看成本", the drafts-only
// user) and as the two roles added beside it (the second shop's clerk, a clerk held to the partners
// he made), and opens every screen of the server's menus that the role's rights allow (the entries
// the client enables): each screen's first load waited for, a report's query run with the conditions
// it opens with, a bill screen's bill list ("查询") shown and a posted bill opened from it, the till's
// last bill opened, then the screen closed. Every error the server answers meanwhile (its
// call-served hook sees each answer) and every error the client shows is collected with the screen
// and the call, and the role's test fails listing them all: a read the server closes must still be
// open to the clerk whose screen reads it.
#include "ClientFixture.hpp"

#include "fuActionForm.hpp"
#include "fuBillWithGoods.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/MenuController.hpp"

#include "zembra/remoting/runtime_errors.hpp"

#include <QAbstractItemModel>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QThread>

#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

namespace kvclienttest {
namespace {

namespace rm = zembra::remoting;

// Runs the event loop until the condition holds or ten seconds are up, looking again every half
// millisecond: a role's screens, seventy to two hundred, are opened one after the other, and longer
// waits between them would come to much of the test's time.
bool Await(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!condition()) QThread::usleep(500);
    }
    return true;
}

// A role of the demo account set (db/demo/0005–0008), or one of the two added beside it, and where
// his till stands: the storehouse, the terminal and the walk-in customer of his shop.
struct Role {
    const char* user;
    const char* password;
    const char* who;
    std::int64_t store, pos;
};

const Role kRoles[] = {
    {"0", "admin", "系统管理员", 10302, 10951},
    {"10101", "123456", "张伟: every bill, the sale reports, the promotions", 10302, 10951},
    {"10102", "123456", "李娜: every bill, the sale reports", 10302, 10951},
    {"10103", "123456", "王强: every bill, the purchase reports, sees cost", 10302, 10951},
    {"10104", "123456", "刘洋: every bill, the balances and the books", 10302, 10951},
    {"10105", "123456", "陈静: every bill, the till's reports", 10302, 10951},
    {"10106", "123456", "杨磊: drafts only, the stock reports", 10302, 10951},
    {"17101", "123456", "the second shop's clerk, with 张伟's rights", 17301, 17951},
    {"10107", "123456", "a clerk held to the partners he made (none), with 张伟's rights", 10302, 10951},
};

// The roles beside the demo's: a shop beside the main shop 2, shop 7 "城东分店" with its department,
// storehouse, till and settings, its clerk 17101 with the password and the rights of 张伟, and a
// posted purchase; and a clerk of the main shop, 10107, with the password and the rights of 张伟, held
// to the partners he made ("只允许使用本人创建的往来单位"), of which there are none.
void AddRoles(zembra::fb::Attachment& att) {
    AddBranchShop(att);
    for (const char* sql : {
             "INSERT INTO EMPLOYEES (ID_, NAME_, CODE_, PY_, DEPARTMENT_ID, PASSWD, CANLOGIN) "
             "SELECT 10107, '周敏', '1007', 'ZM', DEPARTMENT_ID, PASSWD, 1 FROM EMPLOYEES WHERE ID_ = 10101",
             "INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) "
             "SELECT GEN_ID(GEN_KESTREL_ID, 1), 10107, ACTIONID, OWNER_TYPE, PERMITFLAGS FROM PERMIT WHERE USER_ID = 10101",
             "INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) "
             "SELECT GEN_ID(GEN_KESTREL_ID, 1), NAME_, \"VALUE\", 10107 FROM USERPERMIT WHERE USERID = 10101",
             "INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) "
             "VALUES (GEN_ID(GEN_KESTREL_ID, 1), '只允许使用本人创建的往来单位', '1', 10107)",
         })
        att.executeImmediate(sql);
}

// The till as set up once on the role's machine (Config/kvRetail.xml of the client's data folder):
// his shop's storehouse and terminal, the walk-in customer, himself as its clerk, cash and card.
void SetUpTill(const fs::path& dataFolder, const Role& role) {
    fs::create_directories(dataFolder / "Config");
    const std::string operatorId = std::string(role.user) == "0" ? "10105" : role.user;
    std::ofstream(dataFolder / "Config" / "kvRetail.xml", std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RetailConfig><RetailConfig>"
        << "<DefaultStorehouseId>" << role.store << "</DefaultStorehouseId><DefaultPartnerId>10516</DefaultPartnerId>"
        << "<DefaultOperatorId>" << operatorId << "</DefaultOperatorId><DefaultCashPaymentTypeId>1</DefaultCashPaymentTypeId>"
        << "<DefaultCardPaymentTypeId>2</DefaultCardPaymentTypeId><PosId>" << role.pos << "</PosId>"
        << "</RetailConfig></RetailConfig>\n";
}

// One error: on which screen, in which call, with what message.
struct Finding {
    QString screen, call, message;
};

// Every error the server answers, as its call-served hook sees the answers (on the connection's
// thread, once each answer is written). A mark, a call no screen makes, is sent after a step: the
// server serves a connection's calls in their order, so once it has told of the mark it has told of
// every call of the step before it.
class ServedErrors {
public:
    void Told(const rm::Message& request, const rm::Message& answer) {
        std::lock_guard lock(mutex_);
        if (request.interfaceName == "kvService" && request.messageName == "IsDemoProfile") {
            ++marksTold_;
            return;
        }
        if (answer.kind != rm::MessageKind::Exception) return;
        std::string text;
        try {
            const rm::ExceptionBody body = rm::readExceptionBody(answer);
            text = body.className + ": " + body.text;
        } catch (const std::exception& e) {
            text = std::string("an unreadable error: ") + e.what();
        }
        errors_.push_back({request.interfaceName + "." + request.messageName, text});
    }
    // The calls answered with an error since the last time, each "service.operation" with its text.
    std::vector<std::pair<std::string, std::string>> Take() {
        ++marksSent_;
        try {
            ServiceProxy().GetKvService().IsDemoProfile(kv::server::kDemoProfileName);
        } catch (const std::exception&) {
            // refused or not: the server tells of it all the same
        }
        const bool told = Await([&] {
            std::lock_guard lock(mutex_);
            return marksTold_ == marksSent_;
        });
        std::lock_guard lock(mutex_);
        auto out = std::move(errors_);
        errors_.clear();
        if (!told) out.push_back({"kvService.IsDemoProfile", "the server told of no mark: the calls before it went unchecked"});
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> errors_;
    int marksTold_ = 0, marksSent_ = 0;
};

// Every message the client shows; questions are answered "no", so that nothing opened is kept or run.
class ShownMessages {
public:
    ShownMessages() {
        previous_ = SetMessageHook([this](const TkvMessage& m) {
            messages.push_back(m);
            return m.kind == TkvMessageKind::Question || m.kind == TkvMessageKind::QuestionWithCancel ? TkvAnswer::No : TkvAnswer::Ok;
        });
    }
    ~ShownMessages() { SetMessageHook(previous_); }
    std::vector<TkvMessage> Take() { return std::exchange(messages, {}); }
    std::vector<TkvMessage> messages;

private:
    TkvMessageHook previous_;
};

// Notes the first paint of a widget after it was asked for.
class PaintSeen : public QObject {
public:
    explicit PaintSeen(QWidget* widget) : widget_(widget) {
        widget->installEventFilter(this);
        widget->update();
    }
    ~PaintSeen() override {
        if (widget_) widget_->removeEventFilter(this);
    }
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }

private:
    QPointer<QWidget> widget_;
};

// The dialogs that come up modally while a screen opens, each taken once it has been painted and
// what its first paint handed to the event loop has run: the bill list goes to `billList` while it
// is set; any other (a screen that is a dialog of its own) is closed and its title noted. The login
// dialog is left to its driver.
class Dialogs : public QObject {
public:
    Dialogs() {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        timer_.start();
    }
    std::function<void(QDialog*)> billList;
    QStringList closed;

private:
    void Tick() {
        auto* top = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!top || qobject_cast<kv::host::TfmLogin*>(top)) return;
        if (top != current_) {
            current_ = top;
            taken_ = false;
            paint_ = std::make_unique<PaintSeen>(top);
            return;
        }
        if (taken_ || !paint_->painted) return;
        taken_ = true;
        QMetaObject::invokeMethod(
            top,
            [this, top = QPointer<QDialog>(top)] {
                if (!top) return;
                if (billList && top->objectName() == QStringLiteral("TfmBillSearch")) {
                    billList(top);
                    return;
                }
                closed << top->windowTitle();
                top->reject();
            },
            Qt::QueuedConnection);
    }
    QPointer<QDialog> current_;
    bool taken_ = false;
    std::unique_ptr<PaintSeen> paint_;
    QTimer timer_;
};

// The screen has been painted and what its first paint handed to the event loop has run: a call
// queued after the paint comes after that work.
bool FirstLoadDone(QWidget* form) {
    PaintSeen paint(form);
    if (!Await([&] { return paint.painted || !form->isVisible(); })) return false;
    bool reached = false;
    QMetaObject::invokeMethod(form, [&reached] { reached = true; }, Qt::QueuedConnection);
    return Await([&] { return reached; });
}

// What a report asks for before its query runs, chosen as the clerk chooses it: the first entry of
// each empty list of its conditions, the demo member's card where it asks for one.
void ChooseAskedConditions(kv::queries::TfmQueryAction* report) {
    for (auto* lookup : report->gbQueryConditions->findChildren<TdgBaseInfoEdit*>()) {
        if (lookup->Value() || !lookup->isVisibleTo(report) || !lookup->isEnabled()) continue;
        const auto& items = lookup->Items();
        if (!items.empty()) lookup->SetValue(items.front().Id);
    }
    for (auto* card : report->gbQueryConditions->findChildren<QLineEdit*>(QStringLiteral("edVIPCardNo")))
        if (card->text().isEmpty()) card->setText(QStringLiteral("VIP0002"));
}

// The action captions of the enabled entries of the menus, in menu order, each once.
void EnabledEntries(QMenu* menu, QStringList& out) {
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        if (a->menu()) EnabledEntries(a->menu(), out);
        else if (a->isEnabled() && !out.contains(a->data().toString())) out << a->data().toString();
    }
}

// The bill list of a bill screen as the clerk uses it: the list of the last month as it opens, then
// every bill from 2000 on, and the first posted one opened with a double click; without one the list
// is closed.
void OpenPostedBillFromList(QDialog* d, QString& opened) {
    auto* begin = d->findChild<QDateEdit*>(QStringLiteral("edBeginDate"));
    auto* search = d->findChild<QPushButton*>(QStringLiteral("btnSearch"));
    auto* grid = d->findChild<QTableView*>(QStringLiteral("gridSearchBill"));
    if (!begin || !search || !grid) {
        d->reject();
        return;
    }
    begin->setDate(QDate(2000, 1, 1));
    QTest::mouseClick(search, Qt::LeftButton);
    const QAbstractItemModel* m = grid->model();
    int status = -1;
    for (int c = 0; m && c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == QStringLiteral("单据状态")) status = c;
    for (int r = 0; m && status >= 0 && r < m->rowCount(); ++r) {
        if (m->index(r, status).data().toString() != QStringLiteral("已审核")) continue;
        const QModelIndex cell = m->index(r, 0);
        opened = cell.data().toString();
        grid->setCurrentIndex(cell);
        grid->scrollTo(cell);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        if (d->isVisible()) d->accept();
        return;
    }
    d->reject();
}

// One demo server with the branch and one client for the suite: each role logs in after the one
// before, through "注销", as clerks change places at one machine. CTest runs each role on its own.
class ScreensOfEachRole : public ::testing::TestWithParam<Role> {
protected:
    struct Shared {
        ServedErrors served;
        DemoClientEnvironment env{0, [this](kv::app::TServerDataModuleOptions& o) {
                                      o.callServed = [this](const rm::Message& request, const rm::Message& answer, std::chrono::nanoseconds) {
                                          served.Told(request, answer);
                                      };
                                  }};
        std::unique_ptr<kv::host::TkvClientApp> app;
        ShownMessages shown;
        Dialogs dialogs;
    };
    static void SetUpTestSuite() {
        shared_ = std::make_unique<Shared>();
        auto att = shared_->env.server.Attach();
        AddRoles(att);
    }
    static void TearDownTestSuite() { shared_.reset(); }
    static inline std::unique_ptr<Shared> shared_;
};

TEST_P(ScreensOfEachRole, EveryScreenOfTheMenusHeMayOpenAnswersWithoutAnError) {
    Shared& s = *shared_;
    const Role& role = GetParam();
    const QString who = QString::fromUtf8(role.user) + " " + QString::fromUtf8(role.who);
    std::vector<Finding> findings;
    QStringList tips;
    QElapsedTimer clock;
    clock.start();
    // what a step met: the server's errors and the errors shown
    const auto note = [&](const QString& screen) {
        for (const auto& [call, text] : s.served.Take())
            findings.push_back({screen, QString::fromStdString(call), QString::fromStdString(text)});
        for (const auto& m : s.shown.Take()) {
            if (m.kind == TkvMessageKind::Error) findings.push_back({screen, QStringLiteral("(shown)"), m.text});
            else tips << screen + QStringLiteral("：") + m.text;
        }
    };

    SetUpTill(s.env.data.Path(), role);
    LoginDriver login({{QString::fromUtf8(role.password), false, QString::fromUtf8(role.user)}});
    if (!s.app) {
        kv::host::TkvClientOptions options = s.env.Options();
        options.moduleFolder = fs::path(zembra::testing::TestPath("Modules"));
        s.app = std::make_unique<kv::host::TkvClientApp>(options);
        ASSERT_TRUE(s.app->Start());
        s.app->fmMain()->SetAskBeforeClosing(false);
        ASSERT_EQ(ModuleManager().LoadedModules().size(), 5);
    } else {
        s.app->fmMain()->Logout();
    }
    ASSERT_EQ(login.Done(), 1u);
    ASSERT_EQ(UserPermit().UserId(), QString::fromUtf8(role.user).toLongLong());
    note(QStringLiteral("(登录)"));

    QStringList screens;
    for (QMenu* menu : MenuController().Menus()) EnabledEntries(menu, screens);
    EXPECT_FALSE(screens.isEmpty()) << "he may open no screen";
    int reports = 0, chosen = 0, bills = 0, postedOpened = 0, tills = 0;
    for (const QString& caption : screens) {
        ActionController().ExecuteAction(caption);
        QWidget* form = nullptr;
        if (auto* action = ActionController().OpenAction(caption)) form = action->Form();
        if (form && !FirstLoadDone(form)) findings.push_back({caption, QStringLiteral("(screen)"), QStringLiteral("its first load did not end")});
        if (auto* report = dynamic_cast<kv::queries::TfmQueryAction*>(form)) {
            ++reports;
            if (!report->RunQuery()) {
                ChooseAskedConditions(report);
                if (report->RunQuery()) ++chosen;
                else findings.push_back({caption, QStringLiteral("查询"), QStringLiteral("the query did not run")});
            }
        } else if (auto* bill = dynamic_cast<kv::billactions::TfmBillWithGoodsActionForm*>(form)) {
            ++bills;
            QAction* list = bill->CommandAction("actSearchBill");
            if (list && list->isVisible()) {
                QString opened;
                s.dialogs.billList = [&opened](QDialog* d) { OpenPostedBillFromList(d, opened); };
                bill->Run("actSearchBill");
                s.dialogs.billList = nullptr;
                if (!opened.isEmpty()) {
                    if (bill->Engine().Status() == 1) ++postedOpened;
                    else findings.push_back({caption, QStringLiteral("查询"), opened + QStringLiteral(" was chosen but did not open")});
                }
            }
        } else if (auto* till = dynamic_cast<kv::baseforms::TkvActionForm*>(form); till && till->GetNamedAction(QStringLiteral("actPrevBill"))) {
            // the till: the last bill rung up, as "上一单" from the new one opens it
            till->GetNamedAction(QStringLiteral("actPrevBill"))->trigger();
            ++tills;
        }
        ActionController().CloseAll(false);
        note(caption);
    }
    std::cout << QStringLiteral("%1: %2 screens in %3 ms: %4 reports run (%5 after choosing what they ask for), %6 bill screens with "
                                "%7 posted bills opened, %8 tills with their last bill; dialogs closed: %9; told: %10")
                     .arg(who)
                     .arg(screens.size())
                     .arg(clock.elapsed())
                     .arg(reports)
                     .arg(chosen)
                     .arg(bills)
                     .arg(postedOpened)
                     .arg(tills)
                     .arg(s.dialogs.closed.join(QStringLiteral("、")))
                     .arg(tips.join(QStringLiteral("；")))
                     .toStdString()
              << "\n";
    s.dialogs.closed.clear();

    std::ostringstream list;
    for (const auto& f : findings)
        list << f.screen.toStdString() << " | " << f.call.toStdString() << " | " << f.message.toStdString() << "\n";
    EXPECT_TRUE(findings.empty()) << who.toStdString() << ": " << findings.size() << " refusals and errors (screen | call | message):\n"
                                  << list.str();
}

// A role as the test's name and its failures show it: its user id.
void PrintTo(const Role& role, std::ostream* out) { *out << role.user; }
std::string RoleName(const ::testing::TestParamInfo<Role>& info) { return std::string("User") + info.param.user; }

INSTANTIATE_TEST_SUITE_P(DemoRoles, ScreensOfEachRole, ::testing::ValuesIn(kRoles), RoleName);

} // namespace
} // namespace kvclienttest
