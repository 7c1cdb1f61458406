// "系统配置": the shop's settings and this client's in one dialog with two pages, both built, filled
// and read back from one declared table of controls and what they edit. The general page holds the
// configuration's switches and numbers; the advanced page the numbering rule of every bill type
// (beside their list, with its preview), the display formats and the grid appearance dialog
// "界面设置". A save checks everything first and applies all or nothing.
#pragma once

#include "kv/client/ClientConfig.hpp"
#include "kv/client/DataTable.hpp"

#include <QDialog>

#include <map>
#include <optional>

class QButtonGroup;
class QGridLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace kv::sysmodule {

// One control of the dialog, on either page, and what it edits:
//  - Flag, HiddenFlag (loaded and saved unchanged, not shown), Number, Whole, PostNumbering (two
//    radio buttons giving one flag) and Choice (radio buttons, stored as the chosen one's position):
//    a key of the shop's configuration;
//  - LocalFlag: a flag of the client's file, the configuration object's member `localFlag`;
//  - Format: a display format, the configuration object's member `text`, stored under `key` too;
//    `hint` is the message of a blank one;
//  - RuleText, RuleList (the values `items`; `aside` shown for an empty field) and RuleChoice: the
//    field `key` of the current bill type's numbering rule;
//  - Button: opens a dialog.
// A caption "title|a|b" gives a choice's title and its buttons (no title for PostNumbering).
enum class TkvConfigKind { Flag, HiddenFlag, LocalFlag, Number, Whole, PostNumbering, Choice, Format, RuleText, RuleList, RuleChoice, Button };
struct TkvConfigControl {
    int page;  // 0 " 常 规 ", 1 " 高 级 "
    const char* group;
    const char* name;
    const char* caption;
    TkvConfigKind kind;
    const char* key = "";
    double low = 0, high = 0;
    const char* hint = nullptr;
    const char* aside = nullptr;  // a number's unit; a rule list's value for an empty field
    const QStringList* items = nullptr;
    bool kv::client::TkvClientConfig::*localFlag = nullptr;
    QString kv::client::TkvClientConfig::*text = nullptr;
};
extern const std::vector<TkvConfigControl> kConfigControls;

// The bill-number preview of a rule, for the date `day`.
QString BillNumberSample(const QString& prefix, const QString& delimiter1, const QString& dateFormat, const QString& delimiter2,
                         const QString& numberFormat, const QDate& day);

class TfmSysConfig : public QDialog {
    Q_OBJECT
public:
    explicit TfmSysConfig(QWidget* parent = nullptr);

    // Fills the controls from the configuration and loads the bill types.
    void InitForm();
    // "保 存[&S]": true when everything was saved (the dialog then closes).
    bool Save();
    QWidget* Control(const char* name) const;
    QCheckBox* Box(const char* name) const;

    QTabWidget* pcConfig;
    QListWidget* lbBillTypes;
    QLineEdit* edPrefix;
    QComboBox* edDelimiter1;
    QComboBox* edDataFormat;
    QComboBox* edDelimiter2;
    QComboBox* edNumberFormat;
    QButtonGroup* rgResetMode;
    QLabel* lbSample;
    QCheckBox* ckApplyToAll;
    QCheckBox* ckPrefixedByPY;
    QLineEdit* edPriceFormat;
    QLineEdit* edMoneyFormat;
    QLineEdit* edQtyFormat;
    QPushButton* btnUISetup;
    QPushButton* btnSave;
    QPushButton* btnCancel;
    kv::client::TkvDataTable BillTypes{QStringLiteral("cdsBillType"), QStringLiteral("BILLTYPE")};

protected:
    void done(int result) override;

private:
    // Every control of the table into its group box of its page.
    void BuildControls(const std::map<QString, QGridLayout*>& groups);
    QWidget* BuildGeneralPage(std::map<QString, QGridLayout*>& groups);
    QWidget* BuildAdvancedPage(std::map<QString, QGridLayout*>& groups);
    void LoadBillTypes();
    void ShowRule();
    void RuleFieldChanged(const char* field, const QString& value);
    void ApplyToAllChanged(bool on);
    void PrefixByPYChanged(bool on);
    void RefreshSample();
    void ApplyNegativeStockRule();
    void WriteControls();
    // A configuration control's value as the configuration object holds it (flags "true"/"false")
    // or, `stored`, as the server stores it (flags "1"/"0"); none for rule fields and buttons.
    std::optional<QString> ControlValue(const TkvConfigControl& c, bool stored) const;
    // The configuration rows as the server stores them.
    std::vector<std::pair<QString, QString>> StoredValues() const;
    QString RuleValue(const char* field) const;
    std::map<QString, QWidget*> controls_;
    bool loading_ = false;
    // What "界面设置" chose; it takes effect with the save, with everything else.
    kv::client::TkvClientConfig look_;
};

// "界面设置": the colours of a focused edit and of grid rows, row height and line numbers, each a
// row of a declared table over the configuration object's members.
class TfmUISetUp : public QDialog {
    Q_OBJECT
public:
    // Shows the look of `from`.
    explicit TfmUISetUp(const kv::client::TkvClientConfig& from, QWidget* parent = nullptr);
    // "恢复为默认值": the controls show the defaults (nothing is stored until OK).
    void RestoreDefaults();
    // OK: the six values go into `into`.
    void Store(kv::client::TkvClientConfig& into) const;
    // The six values of `from` copied into `to`.
    static void CopyLook(const kv::client::TkvClientConfig& from, kv::client::TkvClientConfig& to);
    // The colour of the button `name` (a 24-bit colour, red in the low byte), as a pick shows it.
    void SetColour(const QString& name, int bgr);
    std::map<QString, QPushButton*> Colours;
    QSpinBox* edRowHeight;
    QCheckBox* ckShowLineNumber;

private:
    void Show(const kv::client::TkvClientConfig& from);
    std::map<QString, int> colour_;
};

} // namespace kv::sysmodule
