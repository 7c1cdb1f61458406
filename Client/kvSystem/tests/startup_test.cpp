// kvClient with the built kvSystem module: after the login the host runs kvSystem's alarm check,
// which opens "系统报警" when a condition holds and the configuration's "启动时检查" is on.
#include "ClientFixture.hpp"

#include <QListWidget>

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
        fs::copy_file(fs::path(ZEMBRA_MODULE_DIR) / "kvSystem.so", env.modules.Path() / "kvSystem.so");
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

} // namespace
} // namespace kvclienttest
