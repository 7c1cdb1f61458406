// "会计科目": the chart of accounts as a tree with opening and current amounts. New accounts go
// only below or beside the child accounts of the fixed parents; system accounts stay as they are.
#pragma once

#include "BaseInfoScreen.hpp"
#include "fuActionForm.hpp"

#include "kv/client/BaseInfo.hpp"

#include <QDialog>
#include <QTreeWidget>

#include <set>

namespace kv::baseinfo {

const kv::baseforms::TkvBaseInfoScreen& AccountScreen();

// The parents below which the chart takes new accounts, in their order.
inline constexpr const char* kFixedParentCodes[] = {"1501", "1001", "1002", "5506", "5104", "1800", "2800"};

// The display kinds of the list: every account, or the accounts below some fixed parents.
struct TkvAccountKind {
    const char* name;     // the command's name
    const char* caption;
    const char* codes;    // the parents' codes, comma-separated; none for every account
};
inline constexpr TkvAccountKind kAccountKinds[] = {
    {"actShowAll", "全部", nullptr},
    {"actShowCashBank", "现金银行类", "1001,1002"},
    {"actShowIncom", "其它收入类", "5104"},
    {"actShowFee", "其它费用类", "5506"},
    {"actShowEquipment", "固定资产类", "1501"},
};

// The account list's action: the record table loaded whole or below some parents, and the child
// accounts of the fixed parents, which decide where accounts may be added.
class TkvAccountAction : public kv::client::TkvBaseInfoAction {
public:
    explicit TkvAccountAction(FormFactory makeForm);
    void LoadAccountsByParentCodes(const QString& codes);
    void LoadChildAccounts();
    const zembra::data::Dataset& ChildAccounts() const { return childAccounts_; }
    // Accounts made since the screen opened: a new sibling may go beside them at once.
    std::set<std::int64_t> Created;

private:
    zembra::data::Dataset childAccounts_;
};

class TfmAccount : public kv::baseforms::TkvActionForm {
    Q_OBJECT
public:
    TfmAccount(TkvAccountAction& action, QWidget* parent = nullptr);

    QTreeWidget* tlAccount;
    QAction *aiNewBrother, *actNewSon, *aiModify, *aiDelete, *aiRefresh, *aiSave, *aiCancel, *aiExpand, *aICollaps;
    std::vector<QAction*> KindActions;

    // The rules of where accounts may be added, on the focused account.
    bool CanAddSiblingAccount() const;
    bool IsFixedParentAccount() const;
    bool CanAddChildAccount() const;
    bool IsUsedByPaymentType() const;

    // The commands; false when refused, cancelled or failed (after the message).
    bool NewSiblingAccount();
    bool NewChildAccount();
    bool ModifyAccount();
    bool DeleteAccount();
    // The save: the server's account check (a refusal goes back to `before`, when given), the
    // record table's changes, the totals recomputed, the list and the cached accounts read again.
    bool SaveAccounts(const zembra::data::Dataset* before = nullptr);
    void RefreshExecute();
    void ShowAccountKind(int kind);
    int AccountKind() const { return kind_; }

    bool Pending() const { return action_.IsEditing(); }
    std::int64_t CurrentId() const;
    bool Locate(std::int64_t id);
    void UpdateActions() override;
    // The dialog the new and modify commands run; tests answer it in place of a clerk.
    static inline std::function<int(QDialog&)> RunDialog = [](QDialog& d) { return d.exec(); };

protected:
    void InitToolBar() override;
    void InitOnShow() override;
    QWidget* GetFirstFocusControl() override { return tlAccount; }

private:
    bool NewAccount(bool child);
    // Runs the dialog on the current row (in edit or insert state); true on OK.
    bool EditInDialog(const QString& caption);
    void Rebuild(std::int64_t focus);
    // The record table again, as the display kind shows it; pending changes are discarded.
    void Reload();
    const zembra::data::Value& Current(const char* field) const;
    bool CurrentIsSystem() const;

    TkvAccountAction& action_;
    int kind_ = 0;
};

void RegisterAccountScreen();

} // namespace kv::baseinfo
