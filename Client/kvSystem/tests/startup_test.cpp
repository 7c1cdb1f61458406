// kvClient with the built kvSystem module: after the login the host runs kvSystem's alarm check,
// which opens "系统报警" when a condition holds and the configuration's "启动时检查" is on. With every
// built module loaded and each alarm's condition planted, the window lists all six and each line
// opens its screen with its parameters (the screen showing what plain SQL finds for the planted
// condition) or, while no module gives that screen, keeps "查看详情[&V]" off and tells which screen
// is missing.
#include "ClientFixture.hpp"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QPushButton>
#include <QTableView>
#include "zembra/testing/TestPaths.hpp"

namespace kvclienttest {
namespace {

// The visible alarm window of the loaded module (its classes are the module's own copies).
QWidget* AlarmWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && QString::fromLatin1(w->metaObject()->className()) == QLatin1String("kv::sysmodule::TfmWarnInfo")) return w;
    return nullptr;
}

TEST(ClientStartupWithSystem, TheHostChecksTheAlarmsAfterLoginWhenTheConfigurationSaysSo) {
    for (const bool warnOnStart : {true, false}) {
        DemoClientEnvironment env;
        fs::copy_file(fs::path(zembra::testing::TestPath("Modules")) / "kvSystem.so", env.modules.Path() / "kvSystem.so");
        auto att = env.server.Attach();
        // One goods below its lower limit, the stock alarm on.
        att.executeImmediate("DELETE FROM STOCKLIMIT");
        att.executeImmediate("INSERT INTO STOCKLIMIT (GOODS_ID, STOREHOUSE_ID, UPLIMIT, DOWNLIMIT) SELECT FIRST 1 G.ID_, S.ID_, "
                             "1000000000, 999999999 FROM GOODS G CROSS JOIN STOREHOUSE S WHERE S.ID_ > 0 ORDER BY G.ID_, S.ID_");
        att.executeImmediate("UPDATE SYSCONFIG SET CURVALUE = '1' WHERE NAME_ = 'CanStockWarn'");
        att.executeImmediate(std::string("UPDATE SYSCONFIG SET CURVALUE = '") + (warnOnStart ? "1" : "0") + "' WHERE NAME_ = 'WarnOnStart'");
        MessageRecorder recorder;
        kv::host::TkvClientApp app(env.Options());
        LoginDriver login({{"admin"}});
        ASSERT_TRUE(app.Start());
        app.fmMain()->SetAskBeforeClosing(false);
        QTest::qWait(50);
        QWidget* window = AlarmWindow();
        EXPECT_EQ(window != nullptr, warnOnStart);
        if (window) {
            auto* list = window->findChild<QListWidget*>();
            ASSERT_NE(list, nullptr);
            ASSERT_GE(list->count(), 1);
            EXPECT_EQ(list->item(0)->text(), QStringLiteral("商品库存上下限报警"));
            Screenshot(window, "warn-info-after-login");
        }
        EXPECT_EQ(recorder.Count(TkvMessageKind::Error), 0);
    }
}

// The five built modules in the client's module folder.
void CopyEveryModule(DemoClientEnvironment& env) {
    for (const char* module : {"kvSystem", "kvBaseInfo", "kvBillActions", "kvQueries", "kvRetail"})
        fs::copy_file(fs::path(zembra::testing::TestPath("Modules")) / (std::string(module) + ".so"), env.modules.Path() / (std::string(module) + ".so"));
}

// The rows the screen's grid shows: the grid of that name, else the fullest grid of the screen.
int ShownRows(QWidget* form, const char* gridName) {
    int most = -1;
    for (auto* grid : form->findChildren<QTableView*>()) {
        if (!grid->model()) continue;
        if (gridName && grid->objectName() == QLatin1String(gridName)) return grid->model()->rowCount();
        most = std::max(most, grid->model()->rowCount());
    }
    return most;
}

TEST(AlarmScreens, EachLineOpensItsScreenOnThePlantedConditionOrTellsWhichScreenIsMissing) {
    DemoClientEnvironment env;
    CopyEveryModule(env);
    auto att = env.server.Attach();
    const auto one = [&](const std::string& sql) { return kv::testsupport::FirstValue(att, sql); };
    // The stock alarm: one goods under its lower limit in the shop's last storehouse.
    att.executeImmediate("DELETE FROM STOCKLIMIT");
    const std::string storehouse = one("SELECT FIRST 1 ID_ FROM STOREHOUSE WHERE ID_ > 0 AND SHOP_ID = 2 ORDER BY ID_ DESC");
    att.executeImmediate("INSERT INTO STOCKLIMIT (GOODS_ID, STOREHOUSE_ID, UPLIMIT, DOWNLIMIT) SELECT FIRST 1 ID_, " + storehouse +
                         ", 1000000000, 999999999 FROM GOODS ORDER BY ID_");
    // A partner's receivable over his limit, which also takes the company's receivables over its own.
    att.executeImmediate("UPDATE PARTNERFINACIAL SET RECIEVE = 500, MAXRECIEVE = 100 WHERE ID_ = (SELECT FIRST 1 F.ID_ FROM "
                         "PARTNERFINACIAL F JOIN PARTNER P ON P.ID_ = F.PARTNER_ID WHERE F.SHOP_ID = 2 AND COALESCE(P.STOPED, 0) <> 1 "
                         "ORDER BY F.ID_)");
    att.executeImmediate("UPDATE COMPANY SET RECEIVELIMIT = 1");
    // A posted sale left unpaid ten days past the day its payment was hoped for.
    att.executeImmediate("UPDATE BILL SET HOPEDATE = DATEADD(-10 DAY TO CURRENT_DATE), LEFTMONEY = 10 WHERE ID_ = (SELECT FIRST 1 B.ID_ "
                         "FROM BILL B JOIN PARTNERFINACIAL F ON F.PARTNER_ID = B.PARTNER_ID WHERE B.BILLTYPE_ID = 109 AND "
                         "B.BILLSTATUS = 1 AND B.SRCSHOP_ID = 2 ORDER BY B.ID_)");
    // A member whose birthday is today.
    att.executeImmediate("UPDATE VIPCARD SET BIRTHPROMPT = 1, BIRTHDAY = DATEADD(-30 YEAR TO CURRENT_DATE) WHERE ID_ = "
                         "(SELECT FIRST 1 ID_ FROM VIPCARD ORDER BY ID_)");
    // A partner whose last posted sale is older than his order days.
    att.executeImmediate("UPDATE PARTNER SET ORDERDAYS = 1 WHERE ID_ = (SELECT FIRST 1 PARTNER_ID FROM BILL WHERE BILLTYPE_ID = 109 "
                         "AND BILLSTATUS = 1 ORDER BY BILLDATE)");
    att.executeImmediate("UPDATE SYSCONFIG SET CURVALUE = '1' WHERE SHOPID = 2 AND NAME_ IN ('WarnOnStart', 'CanStockWarn', "
                         "'CanPartnerAccountWarn', 'CanOverLimitDayWarn', 'VIPBirthPrompt', 'CanCompanyAccountWarn')");
    const std::string days = one("SELECT CURVALUE FROM SYSCONFIG WHERE SHOPID = 2 AND NAME_ = 'VIPBirthPromptBeforeDays'");

    struct Line {
        const char* caption;
        const char* screen;
        const char* grid;       // the screen's grid, when known
        std::string shownRows;  // plain SQL's count of what the screen shows (empty: at least one row)
    };
    const Line lines[] = {
        {"商品库存上下限报警", "商品库存上下限报警", "cvQuery", "SELECT COUNT(*) FROM V_STOCKWARN WHERE STOREHOUSE_ID = " + storehouse},
        {"往来单位信用额度报警", "往来单位信用额度报警", nullptr, ""},
        {"往来账超期报警", "往来账超期报警", nullptr, ""},
        {"会员生日提示", "VIP管理", "cvVIP",
         "SELECT COUNT(*) FROM VIPCARD WHERE COALESCE(BIRTHPROMPT, 0) = 1 AND EXISTS (SELECT 1 FROM P_BIRTHDAY_PROMPTDATE(BIRTHDAY, " +
             days + ") WHERE APROMPTDATE <= CURRENT_DATE AND CURRENT_DATE <= ANEWBIRTHDAY)"},
        {"公司应收应付超额报警", "单位应收应付查询", nullptr, ""},
        {"往来单位订货日期超期提醒", "往来单位订货超期提醒", "cvQuery",
         "SELECT COUNT(*) FROM (SELECT B.PARTNER_ID FROM BILL B JOIN PARTNER P ON P.ID_ = B.PARTNER_ID WHERE B.BILLTYPE_ID = 109 AND "
         "B.BILLSTATUS = 1 AND P.ORDERDAYS > 0 GROUP BY B.PARTNER_ID, P.ORDERDAYS "
         "HAVING DATEDIFF(DAY FROM CAST(MAX(B.BILLDATE) AS DATE) TO CURRENT_DATE) > P.ORDERDAYS)"},
    };

    MessageRecorder recorder;
    kv::host::TkvClientApp app(env.Options());
    LoginDriver login({{"admin"}});
    ASSERT_TRUE(app.Start());
    app.fmMain()->SetAskBeforeClosing(false);
    ASSERT_TRUE(ModuleManager().RetailLoaded());
    ASSERT_TRUE(WaitFor([] { return AlarmWindow() != nullptr; }, 60000));
    QWidget* window = AlarmWindow();
    auto* list = window->findChild<QListWidget*>();
    QPushButton* details = nullptr;
    for (auto* b : window->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("查看详情[&V]")) details = b;
    ASSERT_TRUE(list && details);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
    QStringList expected;
    for (const auto& l : lines) expected << QString::fromUtf8(l.caption);
    ASSERT_EQ(shown, expected);
    Screenshot(window, "warn-info-every-alarm");

    for (int i = 0; i < list->count(); ++i) {
        const Line& line = lines[i];
        SCOPED_TRACE(line.caption);
        const QString screen = QString::fromUtf8(line.screen);
        const bool installed = ActionRepository().FindAction(screen) != nullptr;
        list->setCurrentRow(i);
        EXPECT_EQ(details->isEnabled(), installed);
        recorder.messages.clear();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
        if (!installed) {
            EXPECT_TRUE(recorder.HasText(QStringLiteral("找不到功能“%1”，请确认提供它的模块已经安装。").arg(screen)));
            EXPECT_EQ(ActionController().OpenAction(screen), nullptr);
            continue;
        }
        TkvActionHandler* action = ActionController().OpenAction(screen);
        ASSERT_NE(action, nullptr);
        ASSERT_NE(action->Form(), nullptr);
        EXPECT_EQ(recorder.Count(TkvMessageKind::Error), 0);
        const int rows = ShownRows(action->Form(), line.grid);
        if (line.shownRows.empty()) EXPECT_GT(rows, 0);
        else {
            EXPECT_GT(rows, 0);
            EXPECT_EQ(std::to_string(rows), one(line.shownRows));
        }
        Screenshot(action->Form(), QStringLiteral("warn-details-%1").arg(i + 1));
        ActionController().CloseAction(screen, false);
    }
    window->close();
}

// The rights editor of the host with every module loaded (the till's options shown): a demo clerk
// without option rows sees each option as the server reads a missing row, and his first save is
// taken and writes nothing he did not change; a right given then writes that one row alone.
TEST(RightsEditorInTheHost, ADemoClerksFirstSaveIsTakenAndWritesOnlyWhatWasChanged) {
    DemoClientEnvironment env;
    CopyEveryModule(env);
    auto att = env.server.Attach();
    const std::string clerk = "10104";  // 刘洋: no option rows in the demo
    const auto rows = [&](const std::string& sql) {
        std::vector<std::string> out;
        for (const auto& r : zembra::db::queryRows(att, sql)) out.push_back(r.empty() ? std::string() : r.front());
        return out;
    };
    const std::string options = "SELECT NAME_ || '=' || \"VALUE\" FROM USERPERMIT WHERE USERID = " + clerk + " ORDER BY NAME_";
    const std::string rights = "SELECT ACTIONID || '=' || PERMITFLAGS FROM PERMIT WHERE USER_ID = " + clerk + " AND PERMITFLAGS <> 0 ORDER BY ACTIONID";
    ASSERT_TRUE(rows(options).empty());
    const auto rightsBefore = rows(rights);

    MessageRecorder recorder;
    kv::host::TkvClientApp app(env.Options());
    LoginDriver login({{"admin"}});
    ASSERT_TRUE(app.Start());
    app.fmMain()->SetAskBeforeClosing(false);
    ASSERT_TRUE(ModuleManager().RetailLoaded());
    ASSERT_TRUE(ActionController().ExecuteAction(QStringLiteral("系统授权")));
    QWidget* form = ActionController().OpenAction(QStringLiteral("系统授权"))->Form();
    auto* users = form->findChild<QTableWidget*>(QStringLiteral("grdUsers"));
    ASSERT_NE(users, nullptr);
    for (int r = 0; r < users->rowCount(); ++r)
        if (users->item(r, 0)->text() == QLatin1String("1004")) users->setCurrentCell(r, 1);
    QCoreApplication::processEvents();
    const auto box = [&](const char* name) { return form->findChild<QCheckBox*>(QString::fromLatin1(name)); };
    const auto number = [&](const char* name) { return form->findChild<QDoubleSpinBox*>(QString::fromLatin1(name)); };
    // as the server reads a missing row
    const struct {
        const char* control;
        bool on;
    } flags[] = {{"cbxViewCost", false},          {"cbxResupplyBill", true},        {"cbModifySalePrice", true},
                 {"ckCanBelowMinSalePrice", true}, {"cbxCanRetailGiveup", true},     {"cbxCanModifyRetailPrice", true},
                 {"cbxRetailReturn", true},        {"cbxViewOtherBill", true},       {"cbxModifyOtherBill", true},
                 {"cbOnlyMyPartner", false},       {"cbxCanSendSMS", true}};
    for (const auto& f : flags) {
        ASSERT_NE(box(f.control), nullptr) << f.control;
        EXPECT_EQ(box(f.control)->isChecked(), f.on) << f.control;
        EXPECT_FALSE(box(f.control)->isHidden()) << f.control;  // the till's options too: the till is loaded
    }
    EXPECT_EQ(number("edMinSaleDiscrate")->text(), QStringLiteral("0.0"));
    EXPECT_EQ(number("edMaxRetailGiveupMoney")->text(), QStringLiteral("不限"));
    auto* pages = form->findChild<QTabWidget*>(QStringLiteral("pcPermit"));
    pages->setCurrentIndex(1);
    for (QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
        form->resize(size - QSize(0, 120));
        Screenshot(form, QStringLiteral("kvSystem-permit-demo-clerk-options-%1").arg(size.width()));
    }

    auto* save = form->findChild<QAction*>(QStringLiteral("actSave"));
    ASSERT_NE(save, nullptr);
    save->trigger();
    EXPECT_FALSE(recorder.HasText(QStringLiteral("零售折让最高金额不能小于或等于零！")));
    EXPECT_EQ(recorder.Count(TkvMessageKind::Error), 0);
    EXPECT_TRUE(rows(options).empty());
    EXPECT_EQ(rows(rights), rightsBefore);

    // one option changed: that row alone; a maximum typed for the give-up is kept with its tick
    box("cbxViewCost")->setChecked(true);
    save->trigger();
    EXPECT_EQ(rows(options), std::vector<std::string>{"查看成本=1"});
    number("edMaxRetailGiveupMoney")->setValue(0);
    number("edMaxRetailGiveupMoney")->setValue(20);
    save->trigger();
    EXPECT_EQ(rows(options), (std::vector<std::string>{"查看成本=1", "零售最高折让金额=20.0"}));
    // a maximum of nothing with the give-up allowed is refused and nothing is written
    number("edMaxRetailGiveupMoney")->setValue(0);
    recorder.messages.clear();
    save->trigger();
    EXPECT_TRUE(recorder.HasText(QStringLiteral("零售折让最高金额不能小于或等于零！")));
    EXPECT_EQ(rows(options), (std::vector<std::string>{"查看成本=1", "零售最高折让金额=20.0"}));
    EXPECT_EQ(rows(rights), rightsBefore);
    ActionController().CloseAction(QStringLiteral("系统授权"), false);
}

} // namespace
} // namespace kvclienttest
