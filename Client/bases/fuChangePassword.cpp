/*
 * Asks for a new login password twice, and for the old one unless it may be skipped, and leaves
 * the decision to the server. SetEmployeePassword runs the dialog modally; its confirming button
 * leads to actOkExecute, which compares the two entries, calls the service and accepts the dialog
 * once the call has returned without an exception. hideOld_ is settled in the constructor and
 * governs both the visible row and what is sent as the old password.
 */
#include "fuChangePassword.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"

#include "kvLibrary.hpp"

#include <QGridLayout>
#include <QHBoxLayout>

namespace kv::baseforms {

using namespace kv::client;

// Without a parent the dialog stands over the main window. User 0 with employee 5 hides the old
// password; user 0 with employee 0 is changing his own and must type it.
TfmChangePassword::TfmChangePassword(std::int64_t employeeId, QWidget* parent)
    : QDialog(parent ? parent : Framework().MainWidget()), employeeId_(employeeId),
      hideOld_(LoginObject().GetLoginInfo().UserId == 0 && employeeId != 0) {
    setObjectName(QStringLiteral("TfmChangePassword"));
    setWindowTitle(QStringLiteral("设置登录密码"));
    const auto row = [this](const char* name, const char* caption, QLabel*& label, QLineEdit*& edit, const char* editName) {
        label = new QLabel(QString::fromUtf8(caption), this);
        label->setObjectName(QString::fromLatin1(name));
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(editName));
        edit->setMaxLength(30);
        edit->setEchoMode(QLineEdit::Password);
        label->setBuddy(edit);
    };
    row("lbl1", "原有密码：", lbl1, edt1, "edt1");
    row("lbl2", "新密码：", lbl2, edt2, "edt2");
    row("lbl3", "请重复输入一次新密码：", lbl3, edt3, "edt3");
    btnOk = new QPushButton(QStringLiteral("确定[&O]"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消[&X]"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(lbl1, 0, 0);
    grid->addWidget(edt1, 0, 1);
    grid->addWidget(lbl2, 1, 0);
    grid->addWidget(edt2, 1, 1);
    grid->addWidget(lbl3, 2, 0);
    grid->addWidget(edt3, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    // The hidden label and edit still exist, so edt1 can be used whichever way hideOld_ went.
    lbl1->setVisible(!hideOld_);
    edt1->setVisible(!hideOld_);
    connect(btnOk, &QPushButton::clicked, this, &TfmChangePassword::actOkExecute);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmChangePassword::actOkExecute() {
    // the server compares exactly, so the repetition does too
    if (edt2->text() != edt3->text()) {
        ShowTip(QStringLiteral("您两次输入密码不一致，请重新输入！"));
        edt2->setFocus();
        return;
    }
    // A refusal arrives as an exception. The typed texts stay, and the cursor goes to the first
    // field the user can see.
    try {
        ServiceProxy().GetBaseInfoService().ChangePassword(employeeId_, edt2->text().toStdString(),
                                                           hideOld_ ? std::string() : edt1->text().toStdString());
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("修改密码失败：") + GetErrorMessage(e));
        (hideOld_ ? edt2 : edt1)->setFocus();
        return;
    }
    ShowTip(QStringLiteral("修改密码成功！"));
    accept();
}

bool SetEmployeePassword(std::int64_t employeeId, QWidget* parent) {
    TfmChangePassword dialog(employeeId, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace kv::baseforms
