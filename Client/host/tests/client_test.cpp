// kvClient against a real kvServer (the in-process demo server on 127.0.0.1): start-up, login, the
// main window and its messages, and the reconnect after the server dropped the connection.
#include "ClientFixture.hpp"

#include "fuAbout.hpp"
#include "fuSplash.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/Permit.hpp"
#include "kv/client/RemoteRequest.hpp"

#include <QMenuBar>
#include <QStatusBar>

namespace kvclienttest {
namespace {

namespace rm = zembra::remoting;

void InstallModules(const fs::path& folder) {
    for (const char* m : {"kvSystem.so", "kvBaseInfo.so", "kvBillActions.so", "kvRetail.so"}) CopyFixture(folder, m, m);
}

QStringList TopMenus(QMenuBar* bar) {
    QStringList list;
    for (QAction* a : bar->actions())
        if (a->isVisible()) list << a->text();
    return list;
}

QAction* MenuEntry(QMenuBar* bar, const QString& menu, const QString& entry) {
    for (QAction* a : bar->actions())
        if (a->text() == menu && a->menu())
            for (QAction* e : a->menu()->actions())
                if (e->text() == entry) return e;
    return nullptr;
}

TEST(ClientStartup, SplashThenLoginUntilTheRightPasswordThenTheServersMenusAndStatus) {
    DemoClientEnvironment env;
    InstallModules(env.modules.Path());
    MessageRecorder recorder;
    kv::host::TkvClientApp app(env.Options());
    LoginDriver login({{"wrong"}, {"admin"}});
    ASSERT_TRUE(app.Start());
    EXPECT_EQ(login.Done(), 2u);

    // The splash named each module as it loaded, in order (kvQueries is not installed).
    EXPECT_EQ(app.SplashHistory(),
              (QStringList{"正在载入 kvSystem...", "模块 kvSystem载入完成", "正在载入 kvBaseInfo...", "模块 kvBaseInfo载入完成",
                           "正在载入 kvBillActions...", "模块 kvBillActions载入完成", "正在载入 kvRetail...", "模块 kvRetail载入完成"}));
    // The wrong password: the server's refusal as it came, and the dialog stayed for the second try.
    EXPECT_TRUE(recorder.HasText(QStringLiteral("登录密码不正确！")));
    EXPECT_EQ(login.shown, QStringList{QStringLiteral("登录密码不正确！")});
    EXPECT_EQ(recorder.Questions(), 0);

    kv::host::TfmMain* main = app.fmMain();
    main->resize(1280, 800);
    ASSERT_TRUE(WaitFor([&] { return main->StatusItem("NetState")->text() == QStringLiteral("网络状态：已连接"); }));
    EXPECT_EQ(main->StatusItem("AccountSet")->text(), QStringLiteral("账套：演示账套"));
    EXPECT_EQ(main->StatusItem("User")->text(), QStringLiteral("登录人员：系统管理员"));
    EXPECT_EQ(main->StatusItem("Server")->text(), QStringLiteral("服务器：127.0.0.1:%1(TCP)").arg(env.port));
    EXPECT_TRUE(main->StatusItem("LoginTime")->text().startsWith(QStringLiteral("登录时间：")));
    EXPECT_TRUE(main->windowTitle().startsWith(QStringLiteral("Zembra 商务管理系统  ")));

    // The server's menus, before the window's own; entries of actions no module registered are disabled.
    EXPECT_EQ(TopMenus(main->menuBar()),
              (QStringList{"基础资料(&B)", "进货管理(&P)", "销售管理(&X)", "库存管理(&K)", "财务管理(&C)", "零售管理(&R)", "系统维护(&M)",
                           "窗口(&W)", "帮助(&H)"}));
    ASSERT_NE(MenuEntry(main->menuBar(), "基础资料(&B)", "商品信息"), nullptr);
    EXPECT_TRUE(MenuEntry(main->menuBar(), "基础资料(&B)", "商品信息")->isEnabled());
    EXPECT_FALSE(MenuEntry(main->menuBar(), "基础资料(&B)", "会计科目")->isEnabled());
    EXPECT_TRUE(MenuEntry(main->menuBar(), "零售管理(&R)", "VIP管理")->isEnabled());
    // Navigator items and pictures follow the same rule.
    for (QToolButton* p : main->Pictures())
        EXPECT_EQ(p->isEnabled(), ActionRepository().FindAction(p->text()) != nullptr) << p->text().toStdString();
    EXPECT_EQ(app.dmClient()->mdsActions().recordCount(), 15u);  // the fixtures' listed actions, their drill-down report too

    // A menu entry runs its action, which docks as a tab.
    MenuEntry(main->menuBar(), "基础资料(&B)", "商品信息")->trigger();
    EXPECT_EQ(ActionController().OpenActionNames(), QStringList{"商品信息"});

    // Screenshots of the window, each navigator page and the about box.
    main->ShowGuide();
    const QSize shown = main->size();
    for (int i = 0; i < main->nbNavigator()->count(); ++i) {
        main->nbNavigator()->setCurrentIndex(i);
        Screenshot(main, QStringLiteral("main-%1").arg(i + 1));
        for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
            main->resize(size);
            Screenshot(main, QStringLiteral("main-%1-%2x%3").arg(i + 1).arg(size.width()).arg(size.height()));
        }
        main->resize(shown);
    }
    main->pcMain()->setCurrentIndex(1);
    Screenshot(main, "main-screen-open");
    kv::host::TfmAbout about(QStringLiteral("Zembra 商务管理系统"), main);
    about.show();
    Screenshot(&about, "about");
    EXPECT_TRUE(about.lbVersion->text().startsWith(QStringLiteral("Zembra 商务管理系统 版本号：")));
    kv::host::TfmSplash splash;
    splash.SetStatus(QStringLiteral("正在载入 kvBaseInfo..."));
    splash.show();
    Screenshot(&splash, "splash");

    // Closing asks first; "no" keeps the window.
    recorder.answers = {TkvAnswer::No};
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(recorder.HasText(QStringLiteral("确认退出本系统吗？")));
    main->SetAskBeforeClosing(false);
}

// An employee's login reads his rights and his shop's settings from the system service: what the
// framework then answers equals the tables.
TEST(ClientStartup, AnEmployeesRightsAndHisShopsSettingsComeFromTheSystemService) {
    DemoClientEnvironment env;
    InstallModules(env.modules.Path());
    zembra::fb::Attachment att = env.server.Attach();
    att.executeImmediate("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (-70001, '查看其它人单据', '0', 10101)");
    att.executeImmediate("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (-70002, '允许零售退货', '1', 10101)");
    MessageRecorder recorder;
    kv::host::TkvClientApp app(env.Options());
    LoginDriver login({{"123456", false, "10101"}});
    ASSERT_TRUE(app.Start());
    app.fmMain()->SetAskBeforeClosing(false);
    ASSERT_EQ(UserPermit().UserId(), 10101);
    EXPECT_FALSE(UserPermit().IsAdministrator());

    const auto rows = [&](const std::string& sql) { return zembra::db::queryRows(att, sql); };
    const auto flags = rows("SELECT ACTIONID, PERMITFLAGS FROM PERMIT WHERE USER_ID = 10101 AND ACTIONID IS NOT NULL");
    ASSERT_FALSE(flags.empty());
    for (const auto& r : flags) EXPECT_EQ(UserPermit().PermitFlags(std::stoll(r[0])), std::stoll(r[1])) << "action " << r[0];
    const auto options = rows("SELECT NAME_, \"VALUE\" FROM USERPERMIT WHERE USERID = 10101 AND NAME_ IS NOT NULL");
    ASSERT_FALSE(options.empty());
    for (const auto& r : options)
        EXPECT_EQ(UserPermit().UserOption(QString::fromStdString(r[0]), "<none>"), QString::fromStdString(r[1])) << r[0];
    EXPECT_EQ(UserPermit().UserOption(QStringLiteral("允许零售折让"), "<none>"), QStringLiteral("<none>"));
    for (const auto& r : rows("SELECT ID_, (SELECT COUNT(*) FROM PERMIT_STOREHOUSE P WHERE P.USER_ID = 10101 AND P.STOREHOUSE_ID = S.ID_) "
                              "FROM STOREHOUSE S"))
        EXPECT_EQ(UserPermit().HasStorehouse(std::stoll(r[0])), r[1] != "0") << "storehouse " << r[0];

    // The shop's settings: every key of his shop as the table holds it.
    const auto shop = rows("SELECT COALESCE(D.SHOP_ID, (SELECT MIN(ID_) FROM SHOP)) FROM EMPLOYEES E "
                           "LEFT JOIN DEPARTMENT D ON D.ID_ = E.DEPARTMENT_ID WHERE E.ID_ = 10101");
    ASSERT_EQ(shop.size(), 1u);
    const auto settings = rows("SELECT NAME_, CURVALUE FROM SYSCONFIG WHERE CONFIGTYPE = 0 AND NAME_ IS NOT NULL AND CURVALUE IS NOT NULL "
                               "AND SHOPID = " + shop[0][0]);
    ASSERT_FALSE(settings.empty());
    // Switches travel as true/false, every other key as stored; keys the document does not know stay out.
    int known = 0;
    for (const auto& r : settings) {
        const QString got = ClientConfig().DBValue(QString::fromStdString(r[0]), "<none>");
        if (got == "<none>") continue;
        ++known;
        const QString stored = QString::fromStdString(r[1]);
        const QString expected = got == "true" || got == "false" ? (stored == "1" ? "true" : "false") : stored;
        EXPECT_EQ(got, expected) << r[0];
    }
    EXPECT_GT(known, 10);
    EXPECT_EQ(recorder.Count(TkvMessageKind::Error), 0);
}

TEST(ClientStartup, ACancelledLoginEndsTheProgramWithoutAQuestion) {
    DemoClientEnvironment env;
    InstallModules(env.modules.Path());
    MessageRecorder recorder;
    kv::host::TkvClientApp app(env.Options());
    LoginDriver login({{"", true}});
    EXPECT_FALSE(app.Start());
    EXPECT_EQ(login.Done(), 1u);
    EXPECT_EQ(app.fmMain(), nullptr);  // closed and freed
    EXPECT_EQ(recorder.messages.size(), 0u);
}

// A logged-in client with the fixture modules, for the tests of the main window's behaviour.
class LoggedInClient : public ::testing::Test {
protected:
    explicit LoggedInClient(int port = 0) : env(port) {}
    void SetUp() override {
        InstallModules(env.modules.Path());
        app = std::make_unique<kv::host::TkvClientApp>(env.Options());
        LoginDriver login({{"admin"}});
        ASSERT_TRUE(app->Start());
        main = app->fmMain();
        main->SetAskBeforeClosing(false);
    }
    void TearDown() override { app.reset(); }
    DemoClientEnvironment env;
    std::unique_ptr<kv::host::TkvClientApp> app;
    kv::host::TfmMain* main = nullptr;
};

TEST_F(LoggedInClient, ServerMessagesNewsAndLogoutWithAScreenOpen) {
    MessageRecorder recorder;
    // A broadcast from the server's message window.
    kv::server::ServerMessageBroker().BroadcastMessageText(kv::SysGUID, "今天下午五点盘点，请提前结束开单。");
    ASSERT_TRUE(WaitFor([&] { return !recorder.messages.empty(); }));
    EXPECT_EQ(recorder.messages[0].caption, QStringLiteral("来自服务器的消息"));
    EXPECT_EQ(recorder.messages[0].text, QStringLiteral("今天下午五点盘点，请提前结束开单。"));

    // News A, B, C: the button shows A, B, C, A.
    main->SetNewsList({"新品到货=https://example.com/a", "春节放假通知=https://example.com/b", "盘点安排=https://example.com/c"});
    QStringList shown;
    for (int i = 0; i < 4; ++i) {
        main->ShowNextNews();
        shown << main->dsbMessages()->text();
    }
    EXPECT_EQ(shown, (QStringList{"新品到货", "春节放假通知", "盘点安排", "新品到货"}));
    // Message 1140 on a fresh ticker shows the first item and at once the second.
    main->CreateNewsList();
    Framework().PostMessage(WM_NEWS, 0, 0, "甲=https://example.com/1\r\n乙=https://example.com/2\r\n丙=https://example.com/3");
    ASSERT_TRUE(WaitFor([&] { return main->dsbMessages()->text() == QStringLiteral("乙"); }));
    EXPECT_EQ(main->NewsIndex(), 2);
    // Message 1131 with 3 and 5.
    Framework().PostMessage(WM_QUERYTIME, 3, 5);
    ASSERT_TRUE(WaitFor([&] { return main->StatusItem("QueryTime")->text() == QStringLiteral("查询用时: 3.05 秒"); }));

    // A screen receives the parameters it was opened with.
    TkvParams params;
    params.AddParam("StoreHouseId", 10001, TkvParamType::ptInput);
    params.AddParam("RunQuery", true);
    ASSERT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("测试参数"), params));
    auto* screen = qobject_cast<QLabel*>(ActionController().OpenAction(QStringLiteral("测试参数"))->Form());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->text(), QStringLiteral("功能：测试参数\nStoreHouseId=10001\nRunQuery=true"));

    // Logout with a screen open is refused and the session stays.
    recorder.messages.clear();
    main->Logout();
    EXPECT_TRUE(recorder.HasText(QStringLiteral("注销用户前，请先关闭所有已经打开的功能！")));
    EXPECT_TRUE(LoginObject().LoggedIn());
    EXPECT_NO_THROW(ServiceProxy().GetKvService().GetMenuData("", ""));
    // With the screens closed the logout shows the login again; a user change shows in the status bar.
    ASSERT_TRUE(ActionController().CloseAll());
    LoginDriver relogin({{"123456", false, "10101"}});
    main->Logout();
    EXPECT_EQ(relogin.Done(), 1u);
    EXPECT_EQ(LoginObject().GetLoginInfo().UserId, 10101);
    EXPECT_NE(main->StatusItem("User")->text(), QStringLiteral("登录人员：系统管理员"));
}

// Another client saves the shop's configuration (收付款单选择往来单位后显示结算明细 turned on, then off):
// the server tells the others, and this client reads it again at once, without a new login.
TEST_F(LoggedInClient, AConfigurationSavedByAnotherClientIsReadAgainAtOnce) {
    const auto on = [] {
        const QString v = ClientConfig().DBValue(QStringLiteral("ShowDetailForAssign")).trimmed();
        return v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    };
    auto att = env.server.Attach();
    for (const bool wanted : {!on(), on()}) {
        SCOPED_TRACE(wanted ? "turned on" : "turned off");
        att.executeImmediate(std::string("EXECUTE PROCEDURE P_SAVEDBCONFIG(2, 'ShowDetailForAssign', '") + (wanted ? "1" : "0") + "')");
        kv::server::ServerMessageBroker().BroadcastMessageByType(kv::SysGUID, kv::server::IServerMessageBroker::kConfigSavedMessage, {});
        EXPECT_TRUE(WaitFor([&] { return on() == wanted; }));
    }
    EXPECT_TRUE(LoginObject().LoggedIn());
}

// A server that sends a client many configuration messages at once (one that does not hold them
// back, or a stranger's burst): the client reads its configuration once for the poll that brought
// them, not once per message, and again for a later poll.
TEST_F(LoggedInClient, ManyConfigurationMessagesOfOnePollAreReadOnce) {
    // Counts the configuration reads on their way to the server.
    struct Counting : rm::IClientChannel {
        explicit Counting(rm::IClientChannel& inner) : inner(inner) {}
        rm::Message dispatch(rm::Message request) override {
            if (request.messageName == "LoadDBConfig") ++loads;
            return inner.dispatch(std::move(request));
        }
        rm::IClientChannel& inner;
        std::atomic<int> loads{0};
    } counting(Framework().Channel());
    ServiceProxy().SetServiceHook([&](const std::string& service) -> rm::IClientChannel* {
        return service == "kvSystemService" ? &counting : nullptr;
    });
    Framework().StopEvents();  // the test polls
    for (const int burst : {100, 1}) {
        SCOPED_TRACE(burst);
        counting.loads = 0;
        for (int i = 0; i < burst; ++i)
            kv::server::ServerMessageBroker().BroadcastMessageByType(kv::SysGUID, kv::server::IServerMessageBroker::kConfigSavedMessage, {});
        EXPECT_GE(Framework().Events()->poll(), static_cast<std::size_t>(burst));
        ASSERT_TRUE(WaitFor([&] { return counting.loads > 0; }));
        QCoreApplication::sendPostedEvents();  // whatever the poll handed out
        EXPECT_EQ(counting.loads, 1);
    }
    EXPECT_TRUE(LoginObject().LoggedIn());
}

class ReconnectingClient : public LoggedInClient {
protected:
    ReconnectingClient() : LoggedInClient(FreePort()) {}
    // The server goes away and comes back on the same port: the connection and its session are gone.
    void DropConnection() {
        env.server.Module().Deactivate();
        env.server.Module().Activate();
    }
};

TEST_F(ReconnectingClient, YesConnectsAndLogsInAgainAndNoEndsTheProgram) {
    MessageRecorder recorder;
    bool terminated = false;
    Framework().SetTerminateHandler([&] { terminated = true; });
    Framework().StopEvents();  // the calls below see the drop first, not the poll

    DropConnection();
    recorder.answers = {TkvAnswer::Yes};
    EXPECT_THROW(ServiceProxy().GetKvService().GetMenuData("", ""), rm::ChannelError);
    EXPECT_THROW(ServiceProxy().GetKvService().GetServerTime(), rm::ChannelError);
    ASSERT_TRUE(WaitFor([&] { return recorder.Questions() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return main->StatusItem("NetState")->text() == QStringLiteral("网络状态：已连接"); }));
    EXPECT_EQ(recorder.Questions(), 1);
    EXPECT_EQ(recorder.messages[0].caption, QStringLiteral("确认"));
    EXPECT_EQ(recorder.messages[0].text, ReconnectQuestion());
    // Connected again and logged in again: calls that need the session work.
    EXPECT_FALSE(ServiceProxy().GetKvService().GetMenuData("", "").empty());
    EXPECT_FALSE(terminated);

    // Failures on the poll thread prompt on the GUI thread, once however many polls fail.
    Framework().StartEvents();
    recorder.messages.clear();
    recorder.answers = {TkvAnswer::No};
    DropConnection();
    ASSERT_TRUE(WaitFor([&] { return terminated; }, 60000));
    QTest::qWait(2500);  // more polls fail meanwhile
    EXPECT_EQ(recorder.Questions(), 1);
}

TEST_F(LoggedInClient, ARequestByNameAnswersAsTheTypedCall) {
    const auto typed = ServiceProxy().GetKvService().IsDemoProfile("演示账套");
    const auto byName = CallRemote(Framework().Channel(), "kvservice", "isdemoprofile", {{"aprofilename", rm::Variant("演示账套")}});
    EXPECT_EQ(byName.Value("Result"), rm::Variant(typed));
    EXPECT_EQ(byName.Value("Result"), rm::Variant(true));
    // Out and InOut values come back under their names.
    const auto login = CallRemote(Framework().Channel(), "LoginService", "ClientLogin",
                                  {{"AUserId", rm::Variant("10101")}, {"APassword", rm::Variant("nope")},
                                   {"AConnectionName", rm::Variant("演示账套")}});
    EXPECT_EQ(login.Value("Result"), rm::Variant(false));
    EXPECT_EQ(login.Value("AErrorMessage"), rm::Variant("登录密码不正确！"));
}

// kvClient started, ended and started again in one process over the five built modules: each start
// logs in and opens screens of three modules, and each end stops the modules, so nothing of a start
// (kvSystem's service definition, its hooks into the framework) outlives it.
TEST(ClientRestart, TheBuiltModulesStartAgainAfterTheFrameworksEnd) {
    DemoClientEnvironment env;
    kv::host::TkvClientOptions options = env.Options();
    options.moduleFolder = fs::path(zembra::testing::TestPath("Modules"));
    const QStringList screens{"商品信息", "销售出库单", "销售明细查询(按商品)"};
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        MessageRecorder recorder;
        {
            kv::host::TkvClientApp app(options);
            LoginDriver login({{"admin"}});
            ASSERT_TRUE(app.Start());
            app.fmMain()->SetAskBeforeClosing(false);
            ASSERT_EQ(ModuleManager().LoadedModules().size(), 5);
            for (const QString& caption : screens) EXPECT_TRUE(ActionController().ExecuteAction(caption)) << caption.toStdString();
            EXPECT_EQ(ActionController().OpenActionNames(), screens);
            EXPECT_EQ(app.fmMain()->pcMain()->count(), 4);
            // requests by name resolve against the definition the server sent, kept by kvSystem
            EXPECT_NE(CurrentServiceDefinition(), TkvServiceDefinition::BuiltIn());
            EXPECT_EQ(CallRemote(Framework().Channel(), "kvservice", "isdemoprofile", {{"aprofilename", rm::Variant("演示账套")}}).Value("Result"),
                      rm::Variant(true));
        }
        EXPECT_FALSE(TkvFramework::Initialized());
        EXPECT_EQ(CurrentServiceDefinition(), TkvServiceDefinition::BuiltIn());  // kvSystem's went with it
        for (const auto& m : recorder.messages) EXPECT_NE(m.kind, TkvMessageKind::Error) << m.text.toStdString();
    }
}

} // namespace
} // namespace kvclienttest
