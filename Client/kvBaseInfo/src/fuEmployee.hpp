// "职员信息": the employees (the users of the system) by department, their login passwords, their
// rights in "系统授权", text messages to the selected ones; and the employee editor, which saves the
// employee and the commission plans in one call (a new employee gets every partner class and
// storehouse in the same transaction).
#pragma once

#include "fuBaseInfo.hpp"
#include "fuBaseInfoEdit.hpp"

#include <map>

namespace kv::baseinfo {

const kv::baseforms::TkvBaseInfoScreen& EmployeeScreen();
const kv::baseforms::TkvEditScreen& EmployeeEditScreen();

class TfmEmployee : public kv::baseforms::TfmBaseInfoForm {
    Q_OBJECT
public:
    explicit TfmEmployee(kv::client::TkvBaseInfoAction& action);

    QAction *aiPassword, *aiPermit, *actSendSMS;
    void UpdateActions() override;
    void RefreshExecute() override;
    // 修改密码 of the current employee; false when cancelled or refused.
    bool ChangeEmployeePassword();
    // 编辑权限: "系统授权" for the current employee.
    bool EditPermit();
    // The recipients of the selected rows, mobile to name: rows without either are left out, a
    // mobile met again takes the later name.
    std::map<QString, QString> SelectedRecipients() const;
    void SendSMS();
    // Who writes and sends the message to the recipients; tests answer in place of the clerk.
    static inline std::function<void(const std::map<QString, QString>&, QWidget*)> SmsSender;

protected:
    void InitToolBar() override;
    void InitOnShow() override;
};

class TkvEmployeeEditor : public kv::client::TkvBaseInfoEditor {
public:
    TkvEmployeeEditor();

protected:
    void DoNewRecord() override;
    void Validate() override;
    void StoreRecord() override;
    void DoCopyRecord() override;
    void DoPasteRecord() override;
    std::unique_ptr<kv::client::IkvBaseInfoEditForm> CreateForm() override;

private:
    zembra::data::Dataset* Plans();
    std::vector<std::vector<std::pair<std::string, zembra::data::Value>>> copiedPlans_;
};

// The message dialog: the recipients, the text, 发送 through the SMS service.
void SendSmsDialog(const std::map<QString, QString>& recipients, QWidget* parent);

} // namespace kv::baseinfo
