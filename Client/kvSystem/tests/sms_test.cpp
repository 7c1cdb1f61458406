// "短信中心" against the demo server, whose SMS gateway is a stand-in served by the test on
// 127.0.0.1: recipients from the picker and from files (without doubles), the numbers a send
// addresses, the message the gateway gets and the log row the server writes, the gateway's refusal,
// the sender's right and the log query.
#include "ModuleClientFixture.hpp"

#include "fuSMSCenter.hpp"

#include "SmsGatewayStandIn.hpp"

#include "kv/app/admin/AdminFiles.hpp"
#include "kv/server/ServerObject.hpp"

#include <xlsxwriter.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextBrowser>

#include <fstream>

namespace kvsystemtest {
namespace {


using kvtest::StandInGateway;

// The first two tests call the recipient functions directly, with no form or server. The others
// use the SMSCenter fixture, which opens the screen through its action and fills its list from
// files or the picker. They then drive the form's own buttons and methods and check the outcome in
// the dialogs' tips, the requests the gateway received, the tables and the stored settings. A
// modal window blocks the call that opens it, so the steps that operate it are set up beforehand.
TEST(SMSRecipients, EveryNumberOfATickedRowIsALineWithTheRowsName) {
    const std::vector<TkvSMSRecipient> list = {
        {1, "张三", 0, "13900000001；13800000002", true},
        {2, "李四", 1, "13700000003,13600000004;13500000005，13400000006", true},
        {std::nullopt, "王五", 3, "13300000007", false},  // not ticked: never addressed
        {std::nullopt, "赵六", 3, "13200000008", true},
    };
    // Four separators split a phone field: the comma and the semicolon, each in ASCII and in full
    // width. The ticked rows hold 2, 4 and 1 numbers, which makes these seven lines in list order.
    EXPECT_EQ(SMSRecipientLines(list),
              (QStringList{"13900000001=张三", "13800000002=张三", "13700000003=李四", "13600000004=李四", "13500000005=李四",
                           "13400000006=李四", "13200000008=赵六"}));
}

TEST(SMSRecipients, AnImportFindsTheNumberColumnAndSkipsHeadings) {
    const std::vector<QStringList> rows = {{"姓名", "手机"}, {"张三", "13900000001"}, {"", ""}, {"李四", "+86 138-0000-0002"}};
    const auto numbers = ImportedNumbers(rows);
    // Of the four rows the heading and the blank one hold no number, so two remain.
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_EQ(numbers[0], std::make_pair(QStringLiteral("13900000001"), QStringLiteral("张三")));
    // A number with a country code, a space and hyphens still counts as a number. Only the name is
    // compared, so this test does not fix the form in which such a number is kept.
    EXPECT_EQ(numbers[1].second, QStringLiteral("李四"));
}

// The form belongs to the open action and is only borrowed here, so it must not be used once
// TearDown has closed the actions.
class SMSCenter : public WithSmsGateway<SystemClient> {
protected:
    void SetUp() override {
        // Set before the base class starts the client, so an answer is ready from the beginning. A
        // test that needs another one calls Answer again before it sends.
        gateway.Answer("OK 2");
        WithSmsGateway::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the lines below would run on a half-built client.
        if (HasFatalFailure()) return;
        Lookup().LoadAllLookups();
        // The action has to be registered before ExecuteAction can find it by name.
        controller->RegisterModuleActions();
        ASSERT_TRUE(ActionController().ExecuteAction(QStringLiteral("短信中心"))) << dialogs.LastTip().toStdString();
        form = qobject_cast<TfmSMSCenter*>(ActionController().OpenAction(QStringLiteral("短信中心"))->Form());
        ASSERT_NE(form, nullptr);
        form->resize(1024, 700);
        form->show();
    }
    void TearDown() override {
        // Open screens are closed while their actions are still registered and the client is still
        // up; the repository is emptied next and the base is torn down last.
        for (const auto& a : ActionController().OpenActionNames()) ActionController().CloseAction(a, false);
        ActionRepository().Clear();
        SystemClient::TearDown();
    }
    QString File(const char* name) { return QString::fromStdString((data.Path() / name).string()); }
    // A text file and a workbook with two numbers, one number in both.
    void ImportBoth() {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before ImportFile reads it.
        std::ofstream(data.Path() / "numbers.txt") << "13900000001,张三\n13900000002,李四\n13900000001,张三\n";
        lxw_workbook* book = workbook_new(File("numbers.xlsx").toUtf8().constData());
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        worksheet_write_string(sheet, 0, 0, "姓名", nullptr);
        worksheet_write_string(sheet, 0, 1, "手机", nullptr);
        worksheet_write_string(sheet, 1, 0, "李四", nullptr);
        // A numeric cell, while the next row holds its number as text: the import must read both,
        // and this one as plain digits without exponent or decimals to match the number from the
        // text file.
        worksheet_write_number(sheet, 1, 1, 13900000002.0, nullptr);
        worksheet_write_string(sheet, 2, 0, "王五", nullptr);
        worksheet_write_string(sheet, 2, 1, "13900000003", nullptr);
        // workbook_close is what writes the file and frees the book, so it has to come before the
        // import.
        workbook_close(book);
        form->ImportFile(File("numbers.txt"));
        form->ImportFile(File("numbers.xlsx"));
    }
    Dialogs dialogs{TkvAnswer::Cancel};
    TfmSMSCenter* form = nullptr;
};

TEST_F(SMSCenter, TwoImportedNumbersArePickedOnceAndTheServerSendsAndLogsTheMessage) {
    ImportBoth();
    QStringList numbers;
    for (const auto& r : form->Recipients()) numbers << r.PhoneNo;
    // Five data rows come in, three from the text file and two from the workbook. The repeated
    // 13900000001 and 13900000002 fall away and the order of first appearance stays.
    EXPECT_EQ(numbers, (QStringList{"13900000001", "13900000002", "13900000003"}));
    EXPECT_EQ(form->lbCount->text(), QStringLiteral("共有3条记录"));
    EXPECT_EQ(form->grdList->item(2, 2)->text(), QStringLiteral("其他"));
    ScreenshotOnScreens(form, QStringLiteral("kvSystem-sms-centre"));
    // The third is unticked: two numbers are addressed.
    form->grdList->item(2, 0)->setCheckState(Qt::Unchecked);
    // Set up before the click, because btnSend opens TfmSMSSend modally and does not return until
    // that window closes.
    ModalSteps steps({[](QWidget* top) {
        auto* send = qobject_cast<TfmSMSSend*>(top);
        ASSERT_NE(send, nullptr);
        send->edContent->setPlainText(QStringLiteral("本周会员日，全场九折。"));
        ScreenshotOnScreens(send, QStringLiteral("kvSystem-sms-send"));
        // The click is put off so that this step returns before the send window starts to close.
        ModalSteps::Later([send] { send->btnSend->click(); });
    }});
    // Brings the button's state up to date after the change of ticks; click() on a disabled button
    // does nothing.
    form->UpdateActions();
    ASSERT_TRUE(form->btnSend->isEnabled());
    form->btnSend->click();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("短信已发送！"));
    const auto requests = gateway.Requests();
    // Both numbers travel in a single request, joined by a comma.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].at("mobile"), "13900000001,13900000002");
    EXPECT_EQ(requests[0].at("content"), "本周会员日，全场九折。");
    EXPECT_EQ(Sql("SELECT OPERATOR_ID || '|' || PHONENO || '|' || SMSCOUNT || '|' || CONTENT FROM SMSLOG"),
              std::vector<std::string>{"0|13900000001,13900000002|2|本周会员日，全场九折。"});

    // The log: every sender, the end day whole; another sender finds nothing.
    form->nbFunctions->setCurrentRow(3);
    // setCurrentRow does not emit itemClicked, so the signal is sent by hand to switch the page.
    emit form->nbFunctions->itemClicked(form->nbFunctions->item(3));
    EXPECT_EQ(form->pages->currentIndex(), 1);
    // The row was written moments ago, so an end date taken as the start of today would leave it
    // out.
    form->edEnd->setDate(QDate::currentDate());
    form->QueryLog();
    ASSERT_EQ(form->grdLog->rowCount(), 1);
    EXPECT_EQ(form->grdLog->item(0, 2)->text(), QStringLiteral("13900000001,13900000002"));
    EXPECT_EQ(form->grdLog->item(0, 3)->text(), QStringLiteral("2"));
    ScreenshotOnScreens(form, QStringLiteral("kvSystem-sms-log"));
    form->cbOperator->setCurrentIndex(form->cbOperator->count() - 1);
    form->QueryLog();
    EXPECT_EQ(form->grdLog->rowCount(), 0);
}

TEST_F(SMSCenter, TheGatewaysRefusalIsShownAndNothingIsLogged) {
    ImportBoth();
    gateway.Answer("ERR 余额不足");
    // Send is called directly, without the send window, so its result can be checked.
    EXPECT_FALSE(form->Send(QStringLiteral("测试")));
    EXPECT_TRUE(dialogs.tips.last().contains(QStringLiteral("余额不足"))) << dialogs.tips.last().toStdString();
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM SMSLOG"), std::vector<std::string>{"0"});
}

TEST_F(SMSCenter, APartnerPickedTwiceIsListedOnceAndRowsAreDeletedByTheirPlace) {
    // One step for each opening of the picker, and both tick the same first row.
    ModalSteps pick({[](QWidget* top) {
                         auto* picker = qobject_cast<TfmSMSRecipientPicker*>(top);
                         ASSERT_NE(picker, nullptr);
                         ASSERT_GT(picker->grdObjects->rowCount(), 1);
                         picker->grdObjects->item(0, 0)->setCheckState(Qt::Checked);
                         ScreenshotOnScreens(picker, QStringLiteral("kvSystem-sms-picker"));
                         ModalSteps::Later([picker] { picker->btnOk->click(); });
                     },
                     [](QWidget* top) {
                         auto* picker = qobject_cast<TfmSMSRecipientPicker*>(top);
                         ASSERT_NE(picker, nullptr);
                         picker->grdObjects->item(0, 0)->setCheckState(Qt::Checked);
                         ModalSteps::Later([picker] { picker->btnOk->click(); });
                     }});
    form->btnAdd->click();
    // Lets the events left over from the first picker run before the second one opens.
    QTest::qWait(100);
    form->btnAdd->click();
    ASSERT_EQ(form->Recipients().size(), 1u);
    EXPECT_EQ(form->Recipients()[0].ObjectType, 0);
    const QString partner = form->Recipients()[0].Name;
    // Imported rows have no id: the row chosen is the row deleted.
    ImportBoth();
    // The partner comes first, followed by the three imported numbers.
    ASSERT_EQ(form->Recipients().size(), 4u);
    form->grdList->clearSelection();
    // Row 2 is 李四, after the partner and 张三. A deletion that went by the missing id could not tell
    // the imported rows apart.
    form->grdList->selectRow(2);
    dialogs.answers = {TkvAnswer::Yes};
    form->DeleteSelected();
    QStringList left;
    for (const auto& r : form->Recipients()) left << r.Name;
    EXPECT_EQ(left, (QStringList{partner, "张三", "王五"}));
    // Refusing the question must leave the three remaining rows alone.
    dialogs.answers = {TkvAnswer::No};
    form->DeleteAll();
    EXPECT_EQ(form->Recipients().size(), 3u);
    dialogs.answers = {TkvAnswer::Yes};
    form->DeleteAll();
    EXPECT_TRUE(form->Recipients().empty());
    form->UpdateActions();
    EXPECT_FALSE(form->btnSend->isEnabled());
}

TEST_F(SMSCenter, WithoutTheRightToSendTheCommandStaysDisabled) {
    ImportBoth();
    Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), 10106, '允许发送短信', '0')");
    OtherClient admin(port);
    // The new row takes effect only once it is loaded: the permit is fetched from the server over
    // a second connection and put into the client's UserPermit(), which UpdateActions goes by.
    UserPermit().Load(10106, admin.Service<::kvLibrary::IkvSystemService>("kvSystemService").GetPermit(10106, std::nullopt));
    form->UpdateActions();
    EXPECT_FALSE(form->btnSend->isEnabled());
    // User 0 with no option rows gets the button back, so here a missing row does not withhold the
    // right.
    UserPermit().Load(0, {});
    form->UpdateActions();
    EXPECT_TRUE(form->btnSend->isEnabled());
}

TEST_F(SMSCenter, TheSettingsShowTheAccountButNeverItsPasswordAndKeepTheStoredPasswordUntilItIsRetyped) {
    // Reads the configuration anew on each call, so the checks see what Save stored and not what
    // the window holds.
    const auto stored = [] { return *kv::app::TkvSmsSettings(kv::server::ServerObject().Config()).Read(); };
    TfmSMSSetup setup(form);
    ASSERT_TRUE(setup.Load());
    EXPECT_EQ(setup.windowTitle(), QStringLiteral("短信设置"));
    EXPECT_EQ(setup.edUser->text(), QStringLiteral("shop-account"));
    EXPECT_EQ(setup.edSignature->text(), QStringLiteral("小店"));
    EXPECT_EQ(setup.lbServer->text(), QString::fromStdString(gateway.Address()));
    EXPECT_FALSE(setup.edPassword->text().isEmpty());
    // The field shows that a password exists without holding the real one.
    EXPECT_NE(setup.edPassword->text(), QStringLiteral("gw-secret"));
    ScreenshotOnScreens(&setup, QStringLiteral("kvSystem-sms-setup"));
    // a new account name, the password as shown: the stored one stays
    setup.edUser->setText(QStringLiteral(" other-account "));
    ASSERT_TRUE(setup.Save());
    // The blanks typed around the name are trimmed before it is stored.
    EXPECT_EQ(stored().UserName, "other-account");
    EXPECT_EQ(stored().Password, "gw-secret");
    EXPECT_EQ(stored().Signature, "小店");
    // retyped, it is replaced
    setup.edPassword->setText(QStringLiteral("new-secret"));
    setup.edSignature->setText(QStringLiteral("新店"));
    ASSERT_TRUE(setup.Save());
    EXPECT_EQ(stored().Password, "new-secret");
    EXPECT_EQ(stored().Signature, "新店");
}

TEST_F(SMSCenter, TheKnowledgePageIsAPlainReadOnlyPage) {
    ASSERT_TRUE(ActionController().ExecuteAction(QStringLiteral("软件知识")));
    auto* page = qobject_cast<TfmKnowledge*>(ActionController().OpenAction(QStringLiteral("软件知识"))->Form());
    ASSERT_NE(page, nullptr);
    page->resize(1024, 700);
    page->show();
    EXPECT_TRUE(page->wbKnowledge->isReadOnly());
    // With openLinks off, a QTextBrowser does not follow a clicked link.
    EXPECT_FALSE(page->wbKnowledge->openLinks());
    EXPECT_TRUE(page->wbKnowledge->toPlainText().contains(QStringLiteral("软件知识")));
    ScreenshotOnScreens(page, QStringLiteral("kvSystem-knowledge"));
}

} // namespace
} // namespace kvsystemtest
