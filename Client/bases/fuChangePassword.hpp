// The login password dialog: the old password, the new one and its repetition. The server checks
// the old password against its hash (ChangePassword); the dialog compares nothing with a stored
// password. Only the administrator (user 0) setting another employee's password skips the old one.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdint>

namespace kv::baseforms {

class TfmChangePassword : public QDialog {
    Q_OBJECT
public:
    // For the employee `employeeId`; the old-password row is hidden when the administrator sets
    // another employee's password.
    explicit TfmChangePassword(std::int64_t employeeId, QWidget* parent = nullptr);

    QLabel *lbl1, *lbl2, *lbl3;
    QLineEdit *edt1, *edt2, *edt3;
    QPushButton *btnOk, *btnCancel;
    bool OldPasswordHidden() const { return hideOld_; }

    // The repetition must equal the new password exactly; then ChangePassword. On success
    // "修改密码成功！" and the dialog closes; a refusal shows "修改密码失败：" and the server's reason
    // and the dialog stays.
    void actOkExecute();

private:
    std::int64_t employeeId_;
    bool hideOld_;
};

// Runs the dialog for an employee; true when the password was changed.
bool SetEmployeePassword(std::int64_t employeeId, QWidget* parent = nullptr);

} // namespace kv::baseforms
