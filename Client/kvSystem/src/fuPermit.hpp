// "系统授权": the administrator grants each user of the account set his rights on five pages: the
// screens' permit types (a check grid per group, built from what each registered action declares),
// the user's options, the price and discount lists, the storehouses and the partner classes. A
// user's rights load in one GetPermit call and are saved in one UpdateData call, so that the server
// applies them in one transaction or not at all.
#pragma once

#include "fuActionForm.hpp"
#include "fuPickDialog.hpp"

#include "kv/client/Actions.hpp"

#include <QDialog>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

namespace kv::client {
class TkvDataTable;
}

namespace kv::sysmodule {

// One registered action's rights being edited for the loaded user.
struct TkvActionPermitItem {
    std::int64_t ActionId = 0;
    QString Caption;
    std::uint8_t ActionType = 0;
    std::vector<std::uint8_t> PermitTypes;  // as the action declares them
    std::int64_t PermitFlags = 0;
    std::int64_t LoadedFlags = 0;              // PermitFlags as loaded: a save leaves the row alone while they agree
    std::optional<std::int64_t> StoredFlags;   // the user's row as read; none without one
    bool Declares(int type) const;
    // Every declared type granted.
    std::int64_t AllFlags() const;
    // What a save writes: the declared types as edited, the bits of types 0 to 10 the action does not
    // declare as stored (the editor neither shows nor changes them).
    std::int64_t FlagsToStore() const;
};

// Stored flags with the bits of types 0 to 10 that the action does not declare cleared; bits from
// 11 upward stay as stored.
std::int64_t NormalizePermitFlags(std::int64_t flags, const TkvActionPermitItem& item);

class TfmPermit;

class TkvPermitAction : public kv::client::TkvActionHandler {
public:
    void OnInit() override { BuildPermitItems(); }
    // Parameter 0, when given, is the user whose rights are shown.
    void ExecuteWithParams(const kv::client::TkvParams& params) override;
    // One item per registered action, in ascending (signed) id order.
    void BuildPermitItems();
    std::map<std::int64_t, TkvActionPermitItem>& Items() { return items_; }
    TfmPermit* PermitForm() const;

private:
    std::map<std::int64_t, TkvActionPermitItem> items_;
};

// One option of the page "其它权限".
struct TkvUserOptionRow {
    const char* control;
    const char* caption;
    const char* option;  // USERPERMIT.NAME_
    bool number;         // a number as text (else a flag "1"/"0")
    bool retailOnly;
};
extern const std::vector<TkvUserOptionRow> kUserOptions;

class TfmPermit : public kv::baseforms::TkvActionForm {
    Q_OBJECT
public:
    explicit TfmPermit(TkvPermitAction* action, QWidget* parent = nullptr);

    // The user list again (shown, "刷新"); the first user is loaded.
    void RefreshUsers();
    // Locates the user in the list, which loads his rights; false when he is not listed.
    bool LocateUser(std::int64_t userId);
    std::int64_t CurrentUser() const { return currentUser_; }
    void LoadUserPermits(std::int64_t userId);
    void ShowPermitGroup(int group);
    void StoreGridToItems();
    // "保存": false when a check refused it or the server did.
    bool Save();
    // "复制权限" to the user the picker returns (`chooseTarget` stands in for the picker in tests).
    void CopyPermit();
    std::function<std::int64_t(const QString& title)> ChooseTarget;

    // The check cell of the action's row and permit type in the grid on show; nullptr when absent.
    QTableWidgetItem* PermitCell(std::int64_t actionId, int type) const;
    void SetPermitCell(int row, int column, bool on);
    QCheckBox* OptionBox(const char* option) const;
    QDoubleSpinBox* OptionNumber(const char* option) const;
    // The text a save would store for the option as the page shows it: "1"/"0" for a flag, the number,
    // "" for "零售最高折让金额" shown without a maximum.
    QString OptionValue(const TkvUserOptionRow& option) const;
    QTreeWidgetItem* PartnerClassNode(std::int64_t classId) const;

    QTableWidget* grdUsers;
    QLabel* lbUserCount;
    QTabWidget* pcPermit;
    QListWidget* lbPermitType;
    QTableWidget* cvPermit_New;
    QWidget* tsStorehouse;
    QTableWidget* grdStorehouse;
    QTabWidget* pcPriceDisc;
    QTableWidget* grdPricePermit;
    QTableWidget* grdDiscPermit;
    QTreeWidget* tlPartner;
    QAction* actSave;
    QAction* actRefresh;
    QAction* actCopyPermit;
    QAction* actSelectRow;
    QAction* actSelectColumn;
    QAction* actUnselectRow;
    QAction* actUnselectColumn;
    QAction* actSelectAll;
    QAction* actUnselectAll;
    QAction* actGrantAll;
    QAction* actUnGrantAll;

    void UpdateActions() override;
    void AdjustForSmallScreen() override;

protected:
    void InitToolBar() override;
    void InitOnShow() override;

private:
    void BuildRightsPages();
    void BuildOtherRightsPage(QWidget* page);
    void UserChanged();
    void PermitCellChanged(QTableWidgetItem* cell);
    void SetAllCells(bool declaredOnly, bool on);
    void SetRowOrColumn(bool row, bool on);
    void ApplyViewOtherRule();
    void FillOtherRights();
    void FillPriceAndDiscLists();
    void FillStorehouses();
    void FillPartnerClasses();
    void SetPartnerCheck(QTreeWidgetItem* node, bool on);
    bool Validate();
    TkvPermitAction& Action() const;
    kv::client::TkvDataTable& Table(const char* name) const;

    std::map<QString, QWidget*> options_;
    std::map<QString, QString> shownOptions_;  // OptionValue of each option as loaded: a save writes only the others
    std::vector<std::int64_t> groupItems_;
    std::vector<int> columnTypes_;  // per grid column: the permit type, -1 for the fixed ones
    int currentGroup_ = 0;
    std::int64_t currentUser_ = -1;
    bool filling_ = false;
    bool usersLoaded_ = false;
};

// The single-choice list of the account set's users (the built-in administrator is never listed).
class TfmPickUser : public kv::baseforms::TkvPickDialog {
    Q_OBJECT
public:
    TfmPickUser(const QString& title, kv::client::TkvDataTable& users, QWidget* parent = nullptr);
    std::int64_t Chosen() const;
    QTableWidget* grdUsers;
};

} // namespace kv::sysmodule
