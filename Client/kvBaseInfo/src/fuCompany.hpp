// "公司信息": the one company record of the account set in a form, its alarm limits, and a summary
// of the business whose money only a user who may open the balance sheet sees.
#pragma once

#include "BaseInfoScreen.hpp"
#include "fuActionForm.hpp"

#include "kv/client/BaseInfo.hpp"

#include <QGroupBox>
#include <QTableWidget>

#include <map>

namespace kv::baseinfo {

const kv::baseforms::TkvBaseInfoScreen& CompanyScreen();
const kv::baseforms::TkvEditScreen& CompanyEditScreen();

// The action that opens the screen: the inherited load, then a first row when there is none.
class TkvCompanyAction : public kv::client::TkvBaseInfoAction {
public:
    explicit TkvCompanyAction(FormFactory makeForm);
    // Loads the company; an account set without one gets a new row (saved with the first 保存).
    void OpenCompany();
};

class TfmCompany : public kv::baseforms::TkvActionForm {
    Q_OBJECT
public:
    TfmCompany(TkvCompanyAction& action, QWidget* parent = nullptr);

    QAction *aiRefresh, *aiSave, *aiCancel;
    QTableWidget* cvCompanyReport;
    QWidget* Control(const QString& name) const;

    void RefreshExecute();
    bool SaveExecute();
    void CancelExecute();
    // The summary from the server; the six money cells "***" for a user without the balance sheet.
    void FillCompanyReport();
    bool Pending() const;
    void UpdateActions() override;

protected:
    void InitToolBar() override;
    void InitOnShow() override;
    QWidget* GetFirstFocusControl() override { return Control(QStringLiteral("edFullName")); }

private:
    bool CheckBeforeSave();
    void ShowRecord();
    void Write(const QString& field, const zembra::data::Value& v);
    bool CanCloseForm();

    TkvCompanyAction& action_;
    std::map<QString, QWidget*> controls_;  // by field, upper case
    bool showing_ = false;
};

void RegisterCompanyScreen();

} // namespace kv::baseinfo
