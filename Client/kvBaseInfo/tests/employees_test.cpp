// "职员信息" and the employee editor against the demo account set: the list's columns and commands,
// the delete refusals for the system account and a logged-in user, text-message recipients, the
// rights screen for the row's employee; an employee made, copied and saved with a commission plan,
// and the grants a new employee gets with its first save; every case checked by plain SQL.
#include "BaseInfoFixture.hpp"

#include "fuEmployee.hpp"

#include "kv/client/Host.hpp"

#include "kv/client/Params.hpp"

#include "kvLibrary.hpp"

#include <QComboBox>
#include <QTableWidget>

namespace kvbaseinfotest {
namespace {

// Records the messages posted to the main window.
class MessageRecorder : public IkvMessageTarget {
public:
    // Keeps the message number alone, in order of arrival, so a test can check which messages came
    // and also how often; the two numbers and the text that come with it are dropped.
    void HandleUserMessage(int message, qint64, qint64, const QString&) override { messages.push_back(message); }
    std::vector<int> messages;
};

class Employees : public BaseInfoClient {
protected:
    // SmsSender is a static of the form class and outlives the test that sets it. It is cleared
    // here because the function put into it refers to a local variable of its test.
    void TearDown() override {
        TfmEmployee::SmsSender = nullptr;
        BaseInfoClient::TearDown();
    }
    // Returns null when the screen does not open, so callers assert on the result before using it.
    // The action states are refreshed once by hand, because the tests read them straight after
    // opening.
    TfmEmployee* OpenList() {
        auto* list = Open<TfmEmployee>("职员信息");
        if (list) list->UpdateActions();
        return list;
    }
    // Shows the employees the search finds and selects the first.
    void Search(TfmEmployee& list, const QString& text) {
        // The search box is used on page 1 of the index switch, so the page is changed before the
        // text goes in.
        list.pcIndexMode->setCurrentIndex(1);
        list.edQueryAny->setText(text);
        list.QueryAnyExecute();
        // Row 0 becomes the current row as well as the selected one. A search that finds nothing
        // leaves no row to select, and for that reason the callers check the id or the row count
        // before they act.
        list.Grid()->selectRow(0);
        list.UpdateActions();
    }
    // The name must be that of an existing QLineEdit: the cast gives null for any other control,
    // and the callers use the result without checking it.
    static QLineEdit* Line(TfmBaseInfoEdit& form, const char* name) { return qobject_cast<QLineEdit*>(form.Control(QString::fromLatin1(name))); }
};

TEST_F(Employees, TheListShowsItsColumnsAndRefusesToDeleteTheSystemAccountAndALoggedInUser) {
    auto* list = OpenList();
    ASSERT_NE(list, nullptr) << dialogs.LastTip().toStdString();
    QStringList shown;
    // Collects the captions of the visible columns only; the count of 17 checked afterwards
    // includes the hidden ones.
    for (int c = 0; c < list->Model().columnCount(); ++c)
        if (!list->Grid()->isColumnHidden(c)) shown << list->Model().headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(list->Model().columnCount(), 17);
    EXPECT_EQ(shown.mid(0, 6), (QStringList{"职员姓名", "职员编码", "拼音码", "性别", "允许登录", "移动电话"}));
    Shots(list, QStringLiteral("kvBaseInfo-employees"));

    // the system account: no rights command, no delete
    const QString admin = QString::fromStdString(Sql("SELECT NAME_ FROM EMPLOYEES WHERE ID_ = 0").at(0));
    // The name is read from the database, so the test does not depend on what the demo calls the
    // account with id 0.
    Search(*list, admin);
    // A search by name could bring another employee to the first row. The id is settled here,
    // before a delete is tried on that row.
    ASSERT_EQ(list->Action().MainTable().Data().value("Id_").asInt64(), 0);
    EXPECT_FALSE(list->aiPermit->isEnabled());
    // Only the rights command is closed for this account; its password can still be changed.
    EXPECT_TRUE(list->aiPassword->isEnabled());
    dialogs.tips.clear();
    list->DeleteExecute();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("警告！此职员为系统账户，不能删除！"));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM EMPLOYEES WHERE ID_ = 0").at(0), "1");

    // a clerk logged in at another client
    kvsystemtest::OtherClient clerk(port, "10101", "123456");
    // The clerk's session is a local of this test and stays open to its end, so the clerk still
    // counts as logged in when the delete is tried.
    Search(*list, QString::fromStdString(Sql("SELECT NAME_ FROM EMPLOYEES WHERE ID_ = 10101").at(0)));
    ASSERT_EQ(list->Action().MainTable().Data().value("Id_").asInt64(), 10101);
    dialogs.tips.clear();
    // The confirmation is answered with yes, so what keeps the row is the refusal and not the
    // user's own no.
    dialogs.answers = {TkvAnswer::Yes};
    list->DeleteExecute();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("此用户正在登录，不能删除"));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM EMPLOYEES WHERE ID_ = 10101").at(0), "1");

    // 编辑权限 opens kvSystem's "系统授权" on the row's employee
    EXPECT_TRUE(list->aiPermit->isEnabled());
    // Works on the current row of the list, which is still the clerk's because the delete before
    // it was refused.
    EXPECT_TRUE(list->EditPermit());
    auto* permits = ActionController().OpenAction(QStringLiteral("系统授权"));
    ASSERT_NE(permits, nullptr) << dialogs.LastTip().toStdString();
    // the editor's user list has the employee's row current
    auto* users = permits->Form() ? permits->Form()->findChild<QTableWidget*>(QStringLiteral("grdUsers")) : nullptr;
    ASSERT_NE(users, nullptr);
    // currentRow is -1 when no row is current, and item would then return null, so this has to
    // hold before the cell is read.
    ASSERT_GE(users->currentRow(), 0);
    EXPECT_EQ(users->item(users->currentRow(), 0)->text().toStdString(), Sql("SELECT CODE_ FROM EMPLOYEES WHERE ID_ = 10101").at(0));
}

// Four selected rows give two recipients: 9601 and 9602 share a mobile, 9603 has only a space, and
// 9604 has a number of its own. The recipients are a map from mobile to name, so a shared number
// can appear once only.
TEST_F(Employees, TextMessagesGoToEachMobileOnceUnderItsLaterName) {
    const std::string dept = Sql("SELECT MIN(ID_) FROM DEPARTMENT").at(0);
    const auto add = [&](int id, const char* name, const char* mobile) {
        // The id is repeated inside the code, so the four codes DX9601 to DX9604 stay distinct,
        // while the pinyin code is the same for all.
        Execute("INSERT INTO EMPLOYEES (ID_, NAME_, PY_, CODE_, DEPARTMENT_ID, PHONE2, CANLOGIN) VALUES (" + std::to_string(id) + ", '" + name +
                "', 'DX', 'DX" + std::to_string(id) + "', " + dept + ", " + (mobile ? "'" + std::string(mobile) + "'" : "NULL") + ", 0)");
    };
    add(9601, "短信甲", "13900000001");
    add(9602, "短信乙", "13900000001");
    // A mobile of a single space has to count as none: this employee is missing from the expected
    // recipients.
    add(9603, "短信丙", " ");
    add(9604, "短信丁", "13900000004");
    auto* list = OpenList();
    ASSERT_NE(list, nullptr);
    Search(*list, QStringLiteral("短信"));
    ASSERT_EQ(list->Model().rowCount(), 4);
    list->Grid()->selectAll();
    // The selection has grown from one row to four since Search refreshed the commands, so their
    // states are worked out again.
    list->UpdateActions();
    EXPECT_TRUE(list->actSendSMS->isEnabled());
    std::map<QString, QString> sent;
    // Stands in for the sending and just copies what it is given. It must be set before the
    // command is triggered.
    TfmEmployee::SmsSender = [&](const std::map<QString, QString>& recipients, QWidget*) { sent = recipients; };
    list->actSendSMS->trigger();
    const auto& ds = list->Action().MainTable().Data();
    // the later of the two rows with one mobile, in the list's order
    const QString later = ValueText(ds.visibleRow(0).values[ds.requireField("NAME_")]) == QStringLiteral("短信甲") ? QStringLiteral("短信乙")
                                                                                                             : QStringLiteral("短信甲");
    // If the list shows 短信甲 before 短信乙, the shared number 13900000001 must carry the name 短信乙, and
    // the other way round if the order is reversed. 短信丁 stands under its own number.
    EXPECT_EQ(sent, (std::map<QString, QString>{{QStringLiteral("13900000001"), later}, {QStringLiteral("13900000004"), QStringLiteral("短信丁")}}));
}

// One editor goes through four steps that build on each other: a first save, a second save of the
// same record, a copy saved as another employee, and a save that is refused.
TEST_F(Employees, ANewEmployeeIsSavedWithItsPlanAndGrantsAndCopiedWithThem) {
    const std::int64_t dept = std::stoll(Sql("SELECT MIN(ID_) FROM DEPARTMENT").at(0));
    // The plan has to exist before the employee is saved, since the detail row added below refers
    // to it by its id 9701.
    Execute("INSERT INTO PUSHMONEYPLAN (ID_, NAME_, MAKERID, BEGINDATE, ENDDATE, \"TYPE\", SHOPID) VALUES (9701, '春季提成', 0, "
            "'2026-01-01', '2027-01-01', 2, 2)");
    TkvEmployeeEditor editor;
    // The preset is set before Open, because opening with -1 makes the new record; the department
    // checked after the save is this one.
    editor.ClassPreset = dept;
    auto& form = dynamic_cast<TfmBaseInfoEdit&>(editor.Open(-1));
    form.show();
    // The new record has its id before it is stored, so the plan row can point to it already.
    const std::int64_t id = editor.Table().value("Id_").asInt64();
    EXPECT_EQ(editor.Table().value("CanLogin").asInt64(), 1);
    Line(form, "edFullName")->setText(QStringLiteral("王小明"));
    EXPECT_EQ(Line(form, "edPYCode")->text(), QStringLiteral("WXM"));
    Line(form, "edCode")->setText(QStringLiteral("E901"));
    Line(form, "edPhone2")->setText(QStringLiteral("13800000009"));
    // 性别 offers its two texts and stores the one chosen
    auto* sex = qobject_cast<QComboBox*>(form.Control(QStringLiteral("edSex")));
    ASSERT_NE(sex, nullptr);
    EXPECT_EQ((QStringList{sex->itemText(0), sex->itemText(1)}), (QStringList{QStringLiteral("男"), QStringLiteral("女")}));
    sex->setCurrentIndex(1);
    // a commission plan beside the record
    auto* plans = editor.DetailTable(QStringLiteral("EmployeePushMoneyPlan"));
    ASSERT_NE(plans, nullptr);
    // The detail row is built field by field and then posted, so that it is complete in the table
    // when the form saves.
    plans->append();
    plans->setValue("ID_", zd::Value(Framework().GetId()));
    plans->setValue("EMPLOYEEID", zd::Value(id));
    plans->setValue("PLANID", zd::Value(std::int64_t{9701}));
    plans->post();
    Shots(&form, QStringLiteral("kvBaseInfo-employee-editor"));
    form.actSave->trigger();
    // A save that went through leaves the editor unmodified; the queries after this make sense
    // only in that case.
    ASSERT_FALSE(editor.Modified()) << dialogs.LastTip().toStdString();
    const std::string self = std::to_string(id);
    EXPECT_EQ(Sql("SELECT NAME_, PY_, CODE_, DEPARTMENT_ID, CANLOGIN, PHONE2, SEX FROM EMPLOYEES WHERE ID_ = " + self).at(0),
              "王小明|WXM|E901|" + std::to_string(dept) + "|1|13800000009|女");
    EXPECT_EQ(Sql("SELECT PLANID FROM EMPLOYEEPUSHMONEYPLAN WHERE EMPLOYEEID = " + self), std::vector<std::string>{"9701"});
    // every partner class and storehouse of the shop, once
    const auto grants = [&] {
        // RDB$DATABASE is Firebird's table of one row, so both counts come back as a single text
        // such as 5|3.
        return Sql("SELECT (SELECT COUNT(*) FROM PERMIT_PARTNERCLASS WHERE USER_ID = " + self + "), (SELECT COUNT(*) FROM PERMIT_STOREHOUSE WHERE USER_ID = " +
                   self + ") FROM RDB$DATABASE").at(0);
    };
    EXPECT_EQ(grants(), Sql("SELECT (SELECT COUNT(*) FROM SYSCLASSES WHERE CLASSTYPE = 'PARTNERCLASS'), (SELECT COUNT(*) FROM STOREHOUSE WHERE SHOP_ID = 2) FROM RDB$DATABASE").at(0));
    // The second save of the same employee must not grant anything again: the counts are compared
    // with the same totals once more afterwards.
    Line(form, "edAddress")->setText(QStringLiteral("东街 1 号"));
    form.actSave->trigger();
    EXPECT_EQ(Sql("SELECT ADDRESS FROM EMPLOYEES WHERE ID_ = " + self).at(0), "东街 1 号");
    EXPECT_EQ(grants(), Sql("SELECT (SELECT COUNT(*) FROM SYSCLASSES WHERE CLASSTYPE = 'PARTNERCLASS'), (SELECT COUNT(*) FROM STOREHOUSE WHERE SHOP_ID = 2) FROM RDB$DATABASE").at(0));

    // copied and new: the plan goes with the copy, under new ids and the new employee
    form.actCopyAndNew->trigger();
    // The editor now holds the copy, so the id is read anew; the text kept in self still means the
    // first employee.
    const std::int64_t copy = editor.Table().value("Id_").asInt64();
    ASSERT_NE(copy, id);
    Line(form, "edFullName")->setText(QStringLiteral("王小红"));
    Line(form, "edCode")->setText(QStringLiteral("E902"));
    form.actSave->trigger();
    ASSERT_FALSE(editor.Modified()) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Sql("SELECT NAME_, PHONE2, DEPARTMENT_ID FROM EMPLOYEES WHERE ID_ = " + std::to_string(copy)).at(0),
              "王小红|13800000009|" + std::to_string(dept));
    const auto copiedPlans = Sql("SELECT ID_, PLANID FROM EMPLOYEEPUSHMONEYPLAN WHERE EMPLOYEEID = " + std::to_string(copy));
    ASSERT_EQ(copiedPlans.size(), 1u);
    // Cuts off the plan row's own id, so that a text such as 812|9701 is compared as |9701.
    EXPECT_EQ(copiedPlans[0].substr(copiedPlans[0].find('|')), "|9701");
    // Both texts end in the same plan id, so they can differ only in the id of the row itself.
    EXPECT_NE(copiedPlans[0], Sql("SELECT ID_, PLANID FROM EMPLOYEEPUSHMONEYPLAN WHERE EMPLOYEEID = " + self).at(0));

    // the input checks of the window
    form.actNew->trigger();
    dialogs.tips.clear();
    Line(form, "edFullName")->setText(QStringLiteral("李四"));
    // The department is emptied by hand while the name is filled in, so the missing department is
    // what the save has to object to.
    qobject_cast<TdgBaseInfoEdit*>(form.Control(QStringLiteral("edDepartment")))->SetValue(std::nullopt);
    form.actSave->trigger();
    EXPECT_TRUE(dialogs.LastTip().contains(QStringLiteral("请输入所属部门！"))) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM EMPLOYEES WHERE NAME_ = '李四'").at(0), "0");
}

TEST_F(Employees, TheUsersOwnRecordRenamedShowsInTheMainWindowAndALoadedSexIsShownAsText) {
    Execute("UPDATE EMPLOYEES SET SEX = '男' WHERE ID_ = 10102");
    TkvEmployeeEditor other;
    auto& otherForm = dynamic_cast<TfmBaseInfoEdit&>(other.Open(10102));
    EXPECT_EQ(qobject_cast<QComboBox*>(otherForm.Control(QStringLiteral("edSex")))->currentText(), QStringLiteral("男"));

    // The recorder is a local object that the framework is handed by pointer, so it is taken out
    // again before the test ends.
    MessageRecorder main;
    auto& fw = Framework();
    // Only the message target changes; the main widget, the window and the host are passed back as
    // they are.
    fw.SetMainWindow(fw.MainWidget(), &main, fw.MainWindow(), fw.GetAppHost());
    const std::int64_t self = ClientConfig().UserId;
    TkvEmployeeEditor editor;
    auto& form = dynamic_cast<TfmBaseInfoEdit&>(editor.Open(self));
    Line(form, "edFullName")->setText(QStringLiteral("店长老周"));
    form.actSave->trigger();
    // Lets messages still waiting in the queue arrive while the recorder is in place.
    QCoreApplication::processEvents();
    fw.SetMainWindow(fw.MainWidget(), nullptr, fw.MainWindow(), fw.GetAppHost());
    EXPECT_EQ(Sql("SELECT NAME_ FROM EMPLOYEES WHERE ID_ = " + std::to_string(self)).at(0), "店长老周") << dialogs.LastTip().toStdString();
    EXPECT_EQ(ClientConfig().UserName, QStringLiteral("店长老周"));
    // The whole list is compared, so the refresh must come exactly once and nothing else with it.
    EXPECT_EQ(main.messages, std::vector<int>{WM_REFRESHSTATUS});
}

} // namespace
} // namespace kvbaseinfotest
