// "系统配置": the shop's settings and this client's in one dialog with two pages. The general page
// is a declared table of controls and the configuration keys they edit; the advanced page holds the
// numbering rule of every bill type (with its preview), the display formats and the grid
// appearance dialog "界面设置". A save checks everything first and applies all or nothing.
#pragma once

#include "kv/client/DataTable.hpp"

#include <QDialog>

#include <map>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace kv::sysmodule {

// One control of the general page.
enum class TkvConfigKind { Flag, HiddenFlag, LocalFlag, Number, Whole, PostNumbering, Choice, Button };
struct TkvConfigControl {
    const char* group;
    const char* name;
    const char* caption;
    TkvConfigKind kind;
    const char* key;  // the configuration key (the client file's for LocalFlag)
    double low = 0, high = 0;
    const char* hint = nullptr;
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
    QWidget* BuildGeneralPage();
    QWidget* BuildAdvancedPage();
    void LoadBillTypes();
    void ShowRule();
    void RuleFieldChanged(const char* field, const QString& value);
    void ApplyToAllChanged(bool on);
    void PrefixByPYChanged(bool on);
    void RefreshSample();
    void ApplyNegativeStockRule();
    void WriteControls();
    // The configuration rows as the server stores them (flags "1"/"0").
    std::vector<std::pair<QString, QString>> StoredValues() const;
    QString RuleValue(const char* field) const;
    std::map<QString, QWidget*> controls_;
    bool loading_ = false;
};

// "界面设置": the colours of a focused edit and of grid rows, row height and line numbers.
class TfmUISetUp : public QDialog {
    Q_OBJECT
public:
    explicit TfmUISetUp(QWidget* parent = nullptr);
    void RestoreDefaults();
    // OK: the six values go into the configuration object.
    void Store();
    std::map<QString, QPushButton*> Colours;
    QSpinBox* edRowHeight;
    QCheckBox* ckShowLineNumber;

private:
    std::map<QString, int> colour_;
    void SetColour(const QString& name, int bgr);
};

void RegisterSysConfigScreen();

} // namespace kv::sysmodule
