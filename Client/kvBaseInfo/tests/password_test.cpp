// The password dialog: the server checks the old password, the new one logs in and is stored as a
// hash, the repetition is compared exactly, and kvSystem's "修改密码" runs it.
#include "BaseInfoFixture.hpp"

#include "fuChangePassword.hpp"

#include "kv/shared/PasswordHash.hpp"

#include <QApplication>
#include <QTimer>

namespace kvbaseinfotest {
namespace {

// Fixture for the password tests. Besides the dialog's tips it checks two outside witnesses: a
// real login and the stored column.
class Password : public BaseInfoClient {
protected:
    // Logs into the demo account set on a channel of its own; the server's refusal, or "".
    std::string LogIn(const std::string& user, const std::string& password) {
        // A separate connection keeps these trial logins away from the session the dialog works
        // in.
        rm::ClientChannelSettings s;
        s.host = "127.0.0.1";
        s.port = static_cast<std::uint16_t>(port);
        rm::TcpClientChannel channel(s);
        channel.connect();
        auto login = ::kvLibrary::library().findService("LoginService")->createProxy(channel);
        std::string error;
        const bool ok = dynamic_cast<::kvLibrary::ILoginService&>(*login).ClientLogin(user, password, kv::server::kDemoProfileName, error);
        // A refusal without a text becomes "refused", so an empty result can be read as success.
        return ok ? std::string() : (error.empty() ? std::string("refused") : error);
    }
    std::string StoredPassword(const char* user) { return Sql(std::string("SELECT PASSWD FROM EMPLOYEES WHERE ID_ = ") + user).at(0); }
};

// After the refusal three things must be unchanged: the dialog is not accepted, the stored value
// is the same, and the old password still logs in.
TEST_F(Password, AWrongOldPasswordGetsTheServersRefusalAndTheDialogStays) {
    TfmChangePassword dialog(0);
    EXPECT_FALSE(dialog.OldPasswordHidden());  // one's own password needs the old one, the administrator's too
    const std::string before = StoredPassword("0");
    dialog.edt1->setText(QStringLiteral("wrong"));
    dialog.edt2->setText(QStringLiteral("n3w-pass"));
    dialog.edt3->setText(QStringLiteral("n3w-pass"));
    dialog.actOkExecute();
    ASSERT_EQ(dialog.result(), 0);
    ASSERT_EQ(dialogs.tips.size(), 1);
    // The tip is made of the dialog's own prefix and the server's reason, so both parts are looked
    // for and not the whole wording.
    EXPECT_TRUE(dialogs.tips.front().startsWith(QStringLiteral("修改密码失败："))) << dialogs.tips.front().toStdString();
    EXPECT_TRUE(dialogs.tips.front().contains(QStringLiteral("原密码不正确"))) << dialogs.tips.front().toStdString();
    EXPECT_EQ(StoredPassword("0"), before);
    EXPECT_EQ(LogIn("0", "admin"), "");
}

TEST_F(Password, AfterAChangeTheNewPasswordLogsInAndTheTableHoldsAHash) {
    TfmChangePassword dialog(0);
    dialog.edt1->setText(QStringLiteral("admin"));
    dialog.edt2->setText(QStringLiteral("Kassa#2026"));
    dialog.edt3->setText(QStringLiteral("Kassa#2026"));
    dialog.show();
    Screenshot(&dialog, "kvBaseInfo-change-password");
    dialog.actOkExecute();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialogs.tips, QStringList{QStringLiteral("修改密码成功！")});
    const std::string stored = StoredPassword("0");
    // The typed password may not appear anywhere in the column, not even as part of a longer
    // value.
    EXPECT_EQ(stored.find("Kassa#2026"), std::string::npos);
    EXPECT_TRUE(kv::VerifyPassword(stored, "Kassa#2026"));
    EXPECT_EQ(LogIn("0", "Kassa#2026"), "");
    // The text of the refusal is left open; anything but "" means that the old password no longer
    // works.
    EXPECT_NE(LogIn("0", "admin"), "");
}

// "Secret" and "secret" differ in one letter's case. The old password is right, so the repetition
// is the one thing left to refuse.
TEST_F(Password, ARepetitionThatDiffersInCaseIsRefused) {
    TfmChangePassword dialog(0);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.edt1->setText(QStringLiteral("admin"));
    dialog.edt2->setText(QStringLiteral("Secret"));
    dialog.edt3->setText(QStringLiteral("secret"));
    dialog.actOkExecute();
    EXPECT_EQ(dialogs.tips, QStringList{QStringLiteral("您两次输入密码不一致，请重新输入！")});
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(LogIn("0", "admin"), "");
}

// The dialog is opened for employee 10101 and not for the user logged in, which hides the old
// password box; edt1 is left empty and the change must still succeed.
TEST_F(Password, TheAdministratorSetsAnotherEmployeesPasswordWithoutTheOldOne) {
    TfmChangePassword dialog(10101);
    EXPECT_TRUE(dialog.OldPasswordHidden());
    EXPECT_TRUE(dialog.edt1->isHidden());
    dialog.edt2->setText(QStringLiteral("clerk-2"));
    dialog.edt3->setText(QStringLiteral("clerk-2"));
    dialog.actOkExecute();
    EXPECT_EQ(dialogs.tips, QStringList{QStringLiteral("修改密码成功！")});
    EXPECT_EQ(LogIn("10101", "clerk-2"), "");
}

// The command runs a modal dialog, so the check is scheduled first and runs while ExecuteAction is
// waiting. Rejecting the dialog lets that call return.
TEST_F(Password, TheSystemModulesPasswordCommandOpensTheDialogForTheLoggedInUser) {
    ASSERT_NE(ActionRepository().FindAction(QStringLiteral("修改密码")), nullptr);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfmChangePassword*>(QApplication::activeModalWidget());
        // A failed ASSERT leaves just this lambda, so the flag set after it tells the test body
        // whether the dialog was really met.
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_FALSE(dialog->OldPasswordHidden());
        dialog->reject();
    });
    ActionController().ExecuteAction(QStringLiteral("修改密码"));
    EXPECT_TRUE(seen);
}

} // namespace
} // namespace kvbaseinfotest
