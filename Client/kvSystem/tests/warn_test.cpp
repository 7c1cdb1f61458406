// Alarms against the demo account set: what the switches ask of the server, the window after login
// and on the action "系统报警", a line's details opened by caption with their parameters, and the
// start-up switch written back only when it changed.
#include "SystemFixture.hpp"

#include "fuWarnInfo.hpp"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

namespace kvsystemtest {
namespace {

// The server operations an alarm check may ask.
const std::vector<std::string> kWarnOperations = {
    "kvQueryService.CheckStockWarn", "kvQueryService.CheckPartnerAccountWarn", "kvQueryService.CheckOverLimitDayWarn",
    "kvBaseInfoService.GetVIPBirthPromptCount", "kvQueryService.CheckCompanyAccountWarn", "kvSystemService.HasOrderDaysOver"};

class Alarms : public SystemClient {
protected:
    void SetUp() override {
        SystemClient::SetUp();
        RestartModule();  // the framework's typed proxies are made anew, on the counted channel
        counting = std::make_unique<CountingChannel>(Framework().Channel());
        SystemGlobals().dmServices->SetChannel(counting.get());
        // No order is overdue in the demo once no partner has order days.
        server.Attach().executeImmediate("UPDATE PARTNER SET ORDERDAYS = NULL");
        Switches({});
        ClientConfig().SetDBValue("WarnOnStart", "true");
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TfmWarnInfo*>(w)) delete w;
        SystemClient::TearDown();
    }
    // The alarm switches of the configuration: those named on, the others off.
    void Switches(const QStringList& on) {
        for (const char* key : {"CanStockWarn", "CanPartnerAccountWarn", "CanOverLimitDayWarn", "VIPBirthPrompt", "CanCompanyAccountWarn"})
            ClientConfig().SetDBValue(key, on.contains(key) ? "true" : "false");
    }
    std::vector<std::string> Asked() const {
        std::vector<std::string> out;
        for (const auto& op : counting->operations)
            if (std::find(kWarnOperations.begin(), kWarnOperations.end(), op) != kWarnOperations.end()) out.push_back(op);
        return out;
    }
    static TfmWarnInfo* Window() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TfmWarnInfo*>(w); f && f->isVisible()) return f;
        return nullptr;
    }
    static QStringList Lines(TfmWarnInfo* w) {
        QStringList out;
        for (int i = 0; w && i < w->lvWarn->count(); ++i) out << w->lvWarn->item(i)->text();
        return out;
    }
    std::unique_ptr<CountingChannel> counting;
};

TEST_F(Alarms, AfterLoginNothingIsAskedWithoutTheSwitchOrTheRightAndNoWindowWhenNothingHolds) {
    Switches({"CanStockWarn", "CanPartnerAccountWarn"});
    ClientConfig().SetDBValue("WarnOnStart", "false");
    Framework().GetWarnInfoInterface().CheckWarnings(true);
    EXPECT_TRUE(Asked().empty());

    ClientConfig().SetDBValue("WarnOnStart", "true");
    UserPermit().Load(10106, {});  // a user without the right to open "系统报警"
    Framework().GetWarnInfoInterface().CheckWarnings(true);
    EXPECT_TRUE(Asked().empty());
    UserPermit().Load(0, {});

    // Every switch off: only the order-days alarm, which has none, is asked; it finds nothing.
    // The member-birthday alarm stays out while the retail module is not loaded, switch or not.
    Switches({"VIPBirthPrompt"});
    Framework().GetWarnInfoInterface().CheckWarnings(true);
    EXPECT_EQ(Asked(), std::vector<std::string>{"kvSystemService.HasOrderDaysOver"});
    QTest::qWait(50);
    EXPECT_EQ(Window(), nullptr);
}

TEST_F(Alarms, AConditionFoundAfterLoginOpensTheWindowAndItsLineOpensTheDetailsWithTheirParameters) {
    auto att = server.Attach();
    // One goods below its lower limit in one storehouse.
    att.executeImmediate("DELETE FROM STOCKLIMIT");
    const std::string storehouse = FirstValue(att, "SELECT FIRST 1 ID_ FROM STOREHOUSE WHERE ID_ > 0 AND SHOP_ID = " +
                                                       std::to_string(ClientConfig().ShopId) + " ORDER BY ID_ DESC");
    att.executeImmediate("INSERT INTO STOCKLIMIT (GOODS_ID, STOREHOUSE_ID, UPLIMIT, DOWNLIMIT) SELECT FIRST 1 ID_, " + storehouse +
                         ", 1000000000, 999999999 FROM GOODS ORDER BY ID_");
    Switches({"CanStockWarn", "CanCompanyAccountWarn"});
    // The detail screen, recording how it was opened.
    std::vector<TkvParams> opened;
    struct Details : TkvActionHandler {
        std::vector<TkvParams>* out;
        void ExecuteWithParams(const TkvParams& p) override { out->push_back(p); }
    };
    ActionRepository().RegisterAction(0x1234500001, "商品库存上下限报警", "TkvTest", "TfmTest", 0, [&] {
        auto d = std::make_unique<Details>();
        d->out = &opened;
        return d;
    });

    Framework().GetWarnInfoInterface().CheckWarnings(true);
    EXPECT_EQ(Asked(), (std::vector<std::string>{"kvQueryService.CheckStockWarn", "kvQueryService.CheckCompanyAccountWarn",
                                                 "kvSystemService.HasOrderDaysOver"}));
    ASSERT_TRUE(WaitFor([] { return Window() != nullptr; }, 60000));
    TfmWarnInfo* window = Window();
    const bool company = counting->Count("kvQueryService.CheckCompanyAccountWarn") == 1 &&
                         OtherClient(port).Service<::kvLibrary::IkvQueryService>("kvQueryService").CheckCompanyAccountWarn();
    EXPECT_EQ(Lines(window), company ? (QStringList{"商品库存上下限报警", "公司应收应付超额报警"}) : QStringList{"商品库存上下限报警"});
    EXPECT_EQ(window->windowTitle(), QStringLiteral("系统报警"));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->ckWarnOnStart->isChecked());
    ScreenshotOnScreens(window, QStringLiteral("kvSystem-warn-info"));

    window->btnDetails->click();  // no line focused: the first
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].Count(), 1);
    EXPECT_EQ(opened[0].Value("storehouseid").toLongLong(), std::stoll(storehouse));
    window->close();
    ActionRepository().Clear();
}

TEST_F(Alarms, TheActionShowsThatNothingWasFoundAndTheStartUpSwitchIsWrittenOnlyWhenChanged) {
    controller->RegisterModuleActions();
    ASSERT_TRUE(ActionController().ExecuteAction("系统报警"));
    TfmWarnInfo* window = Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Lines(window), QStringList{"系统当前没有发现任何报警信息！"});
    EXPECT_FALSE(window->btnDetails->isEnabled());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("系统报警"));
    EXPECT_EQ(Asked(), std::vector<std::string>{"kvSystemService.HasOrderDaysOver"});  // not the start-up check: no right or switch asked
    window->close();
    EXPECT_EQ(counting->Count("kvSystemService.SaveDBConfig"), 0);

    ASSERT_TRUE(ActionController().ExecuteAction("系统报警"));
    window = Window();
    ASSERT_NE(window, nullptr);
    window->ckWarnOnStart->setChecked(false);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(counting->Count("kvSystemService.SaveDBConfig"), 1);
    auto att = server.Attach();
    EXPECT_EQ(FirstValue(att, "SELECT CURVALUE FROM SYSCONFIG WHERE NAME_ = 'WarnOnStart' AND SHOPID = " +
                                              std::to_string(ClientConfig().ShopId)),
              "0");
    ActionRepository().Clear();
    SystemScreens().clear();
}


// Refuses the one operation it is given, passes every other on.
class FailingOne : public rm::IClientChannel {
public:
    FailingOne(rm::IClientChannel& inner, std::string operation) : inner_(inner), operation_(std::move(operation)) {}
    rm::Message dispatch(rm::Message request) override {
        const std::string op = request.interfaceName + "." + request.messageName;
        asked.push_back(op);
        if (op == operation_) throw std::runtime_error("服务器没有响应");
        return inner_.dispatch(std::move(request));
    }
    std::vector<std::string> asked;

private:
    rm::IClientChannel& inner_;
    std::string operation_;
};

TEST_F(Alarms, OneFailedCheckIsToldAndTheOthersStillRunAndOpenTheirScreenOrSayItIsMissing) {
    // A partner whose last posted sale is older than his order days: the order-days alarm holds.
    auto att = server.Attach();
    att.executeImmediate("UPDATE PARTNER SET ORDERDAYS = 1 WHERE ID_ = (SELECT FIRST 1 PARTNER_ID FROM BILL WHERE BILLTYPE_ID = 109 "
                         "AND BILLSTATUS = 1 ORDER BY BILLDATE)");
    Switches({"CanStockWarn"});
    FailingOne failing(Framework().Channel(), "kvQueryService.CheckStockWarn");
    SystemGlobals().dmServices->SetChannel(&failing);
    Recorder recorder;
    controller->RegisterModuleActions();
    ASSERT_TRUE(ActionController().ExecuteAction("系统报警"));
    TfmWarnInfo* window = Window();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(std::find(failing.asked.begin(), failing.asked.end(), "kvSystemService.HasOrderDaysOver"), failing.asked.end());
    EXPECT_EQ(Lines(window), QStringList{"往来单位订货日期超期提醒"});
    ASSERT_FALSE(recorder.tips.isEmpty());
    EXPECT_TRUE(recorder.tips.last().startsWith(QStringLiteral("以下报警检查失败：\n商品库存上下限报警："))) << recorder.tips.last().toStdString();
    // Its screen belongs to a module that is not loaded here: the button is off and a click on the
    // line tells the clerk which screen is missing.
    window->lvWarn->setCurrentRow(0);
    EXPECT_FALSE(window->btnDetails->isEnabled());
    QTest::mouseClick(window->lvWarn->viewport(), Qt::LeftButton, {}, window->lvWarn->visualItemRect(window->lvWarn->item(0)).center());
    EXPECT_EQ(recorder.tips.last(), QStringLiteral("找不到功能“往来单位订货超期提醒”，请确认提供它的模块已经安装。"));
    window->close();
    SystemGlobals().dmServices->SetChannel(counting.get());
    ActionRepository().Clear();
    SystemScreens().clear();
}

} // namespace
} // namespace kvsystemtest
