// The period operations against the demo account set: each refuses while another screen is open,
// the menus follow whether the books are opened, a month is closed and undone as docs/periods.md
// says (every account's balance unchanged, the period start moving and coming back), and a year
// close is followed by opening the books again.
#include "ModuleClientFixture.hpp"

#include "fuPeriods.hpp"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

namespace kvsystemtest {
namespace {


// The shared base of the period tests. Operations run by caption or on the dialog itself, and the
// outcome is read back both from the database, with Sql or Config, and from the client's own
// ClientConfig. A question without a prepared answer gets Cancel, so an operation goes ahead where
// a test has queued Yes.
class Periods : public SystemClient {
protected:
    void SetUp() override {
        SystemClient::SetUp();
        // A failed ASSERT in the base SetUp returns from that method alone, so without this check
        // the next line could use a controller that was not made.
        if (HasFatalFailure()) return;
        controller->RegisterModuleActions();
    }
    void TearDown() override {
        // Open actions are closed before the repository is cleared, and both before the base class
        // takes the client down.
        for (const auto& a : ActionController().OpenActionNames()) ActionController().CloseAction(a, false);
        ActionRepository().Clear();
        SystemClient::TearDown();
    }
    std::string Config(const char* key) {
        const auto rows = Sql(std::string("SELECT CURVALUE FROM SYSCONFIG WHERE SHOPID = 2 AND NAME_ = '") + key + "'");
        return rows.empty() ? "<none>" : rows.front();
    }
    // Days counted from 30 December 1899, the zero day of Delphi's TDateTime, as the settings
    // store a date: 1 January 1900 gives "2".
    static std::string DayNumber(const QDate& d) { return std::to_string(QDate(1899, 12, 30).daysTo(d)); }
    Dialogs dialogs{TkvAnswer::Cancel};
};

TEST_F(Periods, EachOperationRefusesWhileAnotherScreenIsOpen) {
    ASSERT_TRUE(ActionController().ExecuteAction(QStringLiteral("系统授权")));
    const struct {
        const char *caption, *message;
    } cases[] = {
        {"开账", "开账前请关闭所有功能窗口！"},
        {"系统重建", "系统重建前请关闭所有窗体！"},
        {"月结存", "月结存前请关闭所有窗体！"},
        {"年结存", "年结存前请关闭所有窗体！"},
    };
    const auto history = Sql("SELECT COUNT(*) FROM MONTHBALANCEHISTORY");
    for (const auto& c : cases) {
        ActionController().ExecuteAction(QString::fromUtf8(c.caption));
        // The refusal shows in the tip. No modal window may be left and, after the loop, no
        // question may have been asked, so the operation must stop before its dialogs.
        EXPECT_EQ(dialogs.LastTip(), QString::fromUtf8(c.message)) << c.caption;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM MONTHBALANCEHISTORY"), history);
    EXPECT_EQ(Config("BusinessOpened"), "1");
}

TEST_F(Periods, TheMenusOfferOpeningOnlyWhileTheBooksAreClosedAndTheRestOnlyWhileOpened) {
    for (bool opened : {true, false}) {
        // The flag is set in the client's memory alone, and CanRun follows it: with true, 开账 is
        // barred and the other three are offered; with false, the reverse.
        ClientConfig().BooksOpened = opened;
        EXPECT_EQ(TkvMenuController::CanRun(QStringLiteral("开账")), !opened);
        for (const char* caption : {"系统重建", "月结存", "年结存"}) EXPECT_EQ(TkvMenuController::CanRun(QString::fromUtf8(caption)), opened);
    }
}

TEST_F(Periods, AMonthIsClosedAndUndoneLeavingEveryBalanceAsItWas) {
    // One "code:balance" string per account in code order, so the two later reads can be compared
    // with this one as whole vectors.
    const auto balances = Sql("SELECT CODE_ || ':' || TOTALREMAIN FROM ACCOUNT WHERE SHOP_ID = 2 ORDER BY CODE_");
    const QDate begin = ClientConfig().PeriodBeginDate;
    ASSERT_TRUE(begin.isValid());
    TfmMonthBalance dialog;
    dialog.show();
    EXPECT_EQ(dialog.edName->text(), QStringLiteral("%1月").arg(QDate::currentDate().month()));
    ScreenshotOnScreens(&dialog, QStringLiteral("kvSystem-month-balance"));
    // A day before the period's start is refused, a blank name too; the start itself is taken.
    dialog.edEndDate->setDate(begin.addDays(-1));
    dialog.MonthBalance();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("本期结束日期不能小于开始日期！"));
    dialog.edEndDate->setDate(begin);
    // The date is valid by now, so the refusal that follows comes from the name; three spaces
    // count as blank.
    dialog.edName->setText(QStringLiteral("   "));
    dialog.MonthBalance();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请输入本期月结存名称！"));
    dialog.edName->setText(QStringLiteral("一月"));
    dialogs.answers = {TkvAnswer::No};
    dialog.MonthBalance();
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM MONTHBALANCEHISTORY WHERE NAME_ = '一月'"), std::vector<std::string>{"0"});
    dialogs.answers = {TkvAnswer::Yes};
    dialog.MonthBalance();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("月结存成功!"));
    // MOTION 0 marks a close in force. The cast drops the time of day, so with a start of
    // 2024-03-01 the row reads "0|2024-03-01".
    EXPECT_EQ(Sql("SELECT MOTION || '|' || CAST(ENDDATE AS DATE) FROM MONTHBALANCEHISTORY WHERE NAME_ = '一月'"),
              std::vector<std::string>{"0|" + begin.toString("yyyy-MM-dd").toStdString()});
    // The end date was the period's first day, so this was a one-day period and the next one
    // starts a day later. The stored setting, the client's copy and the dialog's label must agree.
    EXPECT_EQ(Config("PeromidBeginDate"), DayNumber(begin.addDays(1)));
    EXPECT_EQ(ClientConfig().PeriodBeginDate, begin.addDays(1));
    EXPECT_TRUE(dialog.lbBeginDate->text().startsWith(begin.addDays(1).toString("yyyy-MM-dd")));
    EXPECT_EQ(Sql("SELECT CODE_ || ':' || TOTALREMAIN FROM ACCOUNT WHERE SHOP_ID = 2 ORDER BY CODE_"), balances);

    // The undo page shows the close just made; undoing it brings the period's start back.
    dialog.pcMonth->setCurrentIndex(1);
    EXPECT_EQ(dialog.btnOk->text(), QStringLiteral("反月结存[&Y]"));
    EXPECT_EQ(dialog.edUnName->text(), QStringLiteral("一月"));
    ScreenshotOnScreens(&dialog, QStringLiteral("kvSystem-month-balance-undo"));
    dialogs.answers = {TkvAnswer::Yes};
    dialog.RunPage();
    EXPECT_EQ(dialogs.questions.last(), QStringLiteral("您确认要对“一月”作反月结存吗？"));
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("反月结成功！"));
    // Undoing deletes nothing: the close turns to MOTION 1 and a second row of the same name
    // points to it through UNBALANCEID. If the close has ID_ 500, the rows read "1|0" and "1|500".
    // COALESCE is needed because joining a null to text gives null in SQL.
    EXPECT_EQ(Sql("SELECT MOTION || '|' || COALESCE(UNBALANCEID, 0) FROM MONTHBALANCEHISTORY WHERE NAME_ = '一月' ORDER BY CD_, ID_"),
              (std::vector<std::string>{"1|0", "1|" + Sql("SELECT ID_ FROM MONTHBALANCEHISTORY WHERE NAME_ = '一月' AND "
                                                          "COALESCE(UNBALANCEID, 0) = 0").front()}));
    EXPECT_EQ(Config("PeromidBeginDate"), DayNumber(begin));
    EXPECT_EQ(ClientConfig().PeriodBeginDate, begin);
    EXPECT_EQ(Sql("SELECT CODE_ || ':' || TOTALREMAIN FROM ACCOUNT WHERE SHOP_ID = 2 ORDER BY CODE_"), balances);

    // The history: the undone close blue, the undo red.
    dialog.pcMonth->setCurrentIndex(2);
    EXPECT_FALSE(dialog.btnOk->isVisible());
    // The last two rows are read next, so the count is checked first. The newest entry is at the
    // bottom: the undo last, its close just before it.
    ASSERT_GE(dialog.grdHistory->rowCount(), 3);
    const int last = dialog.grdHistory->rowCount() - 1;
    EXPECT_EQ(dialog.grdHistory->item(last, 1)->text(), QStringLiteral("反月结存"));
    EXPECT_EQ(dialog.grdHistory->item(last, 1)->foreground().color(), QColor(Qt::red));
    EXPECT_EQ(dialog.grdHistory->item(last - 1, 1)->foreground().color(), QColor(Qt::blue));
    ScreenshotOnScreens(&dialog, QStringLiteral("kvSystem-month-balance-history"));
}

TEST_F(Periods, WithoutACloseInForceTheUndoSaysSoAndAsksNothing) {
    auto att = server.Attach();
    // Marks the closes as undone. The commit has to come before the dialog is made, or the
    // dialog's reads would not see the change.
    zembra::fb::Transaction tr(att);
    att.executeImmediate(tr, "UPDATE MONTHBALANCEHISTORY SET MOTION = 1");
    tr.commit();
    TfmMonthBalance dialog;
    dialog.pcMonth->setCurrentIndex(1);
    EXPECT_TRUE(dialog.edUnName->text().isEmpty());
    dialog.RunPage();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("没有最近的月结存记录，您可能还未作过月结存\r或所有月结存都已被反月结存了，请确认！"));
    EXPECT_TRUE(dialogs.questions.isEmpty());
}

TEST_F(Periods, AYearCloseEndsTheBooksAndOpeningThemAgainTakesTheChosenDay) {
    // The options dialog: every box unchecked, OK; then the question.
    dialogs.answers = {TkvAnswer::Yes};
    // The steps are set up before ExecuteAction because that call does not return until the dialog
    // is closed. The click is handed to Later, so the step ends before the dialog does.
    ModalSteps year({[](QWidget* top) {
        auto* options = qobject_cast<TfmPeriodOptions*>(top);
        ASSERT_NE(options, nullptr);
        for (const char* name : {"ckRemainDraft", "ckRemainOrderBill", "ckRemainPromotion", "ckRemainPriceBill"})
            EXPECT_FALSE(options->Option(name)->isChecked()) << name;
        options->Option("ckRemainDraft")->setChecked(true);
        ScreenshotOnScreens(options, QStringLiteral("kvSystem-year-balance"));
        ModalSteps::Later([options] { options->btnOk->click(); });
    }});
    ActionController().ExecuteAction(QStringLiteral("年结存"));
    ASSERT_EQ(dialogs.LastTip(), QStringLiteral("年结存成功,　请重新开账！")) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Config("BusinessOpened"), "0");
    EXPECT_FALSE(ClientConfig().BooksOpened);
    EXPECT_TRUE(TkvMenuController::CanRun(QStringLiteral("开账")));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM BILL WHERE BILLSTATUS > 0 AND SRCSHOP_ID = 2"), std::vector<std::string>{"0"});

    // The dialog's day is left as offered, so today is expected. Unlike a month close, the chosen
    // day itself becomes the period's start, with no day added.
    const QDate day = QDate::currentDate();
    dialogs.answers = {TkvAnswer::Yes};
    ModalSteps open({[](QWidget* top) {
        auto* dialog = qobject_cast<TfmOpenBusinessDate*>(top);
        ASSERT_NE(dialog, nullptr);
        ScreenshotOnScreens(dialog, QStringLiteral("kvSystem-open-business"));
        ModalSteps::Later([dialog] { dialog->btnOk->click(); });
    }});
    ActionController().ExecuteAction(QStringLiteral("开账"));
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("开账成功！"));
    EXPECT_EQ(dialogs.questions.last(), QStringLiteral("是否要执行开账操作？"));
    EXPECT_EQ(Config("BusinessOpened"), "1");
    EXPECT_EQ(Config("PeromidBeginDate"), DayNumber(day));
    EXPECT_TRUE(ClientConfig().BooksOpened);
    EXPECT_FALSE(TkvMenuController::CanRun(QStringLiteral("开账")));
}

TEST_F(Periods, ARebuildTheServerRefusesChangesNothingAndSaysWhy) {
    // A second client in the account set: the server refuses the rebuild.
    OtherClient other(port);
    // The second client lives to the end of the test, so it is still connected when the rebuild is
    // tried. Yes lets the operation get as far as the server's refusal.
    dialogs.answers = {TkvAnswer::Yes};
    ModalSteps reset({[](QWidget* top) {
        auto* options = qobject_cast<TfmPeriodOptions*>(top);
        ASSERT_NE(options, nullptr);
        ScreenshotOnScreens(options, QStringLiteral("kvSystem-profile-reset"));
        ModalSteps::Later([options] { options->btnOk->click(); });
    }});
    ActionController().ExecuteAction(QStringLiteral("系统重建"));
    EXPECT_EQ(dialogs.LastTip(),
              QStringLiteral("系统重建失败！\r系统检查到有其它客户端程序正在操作本账套，不能进行重建操作！"));
    EXPECT_EQ(Config("BusinessOpened"), "1");
    EXPECT_TRUE(ClientConfig().BooksOpened);
}

} // namespace
} // namespace kvsystemtest
