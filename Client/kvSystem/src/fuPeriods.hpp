// The period operations of the whole account set: "开账" (open the books at a date), "系统重建"
// (back to the opening state), "月结存" (month close, its undo and history) and "年结存" (year
// close). Each runs only with every other screen closed, asks before it acts, shows its progress,
// leaves the work to the system service (one transaction there) and reloads the configuration after
// a success; the menus follow whether the books are opened.
#pragma once

#include "kv/client/DataTable.hpp"

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace kv::sysmodule {

// "开账": the date the books open at.
class TfmOpenBusinessDate : public QDialog {
    Q_OBJECT
public:
    explicit TfmOpenBusinessDate(QWidget* parent = nullptr);
    QDateEdit* edDate;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

// "系统重建" and "年结存": the hint, the warning and the options.
class TfmPeriodOptions : public QDialog {
    Q_OBJECT
public:
    // `options`: caption and object name of each box, in order.
    TfmPeriodOptions(const QString& caption, const QString& hint, const QString& warning,
                     const std::vector<std::pair<const char*, const char*>>& options, QWidget* parent = nullptr);
    QCheckBox* Option(const char* name) const;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

// "月结存": the close, its undo and the history on three pages.
class TfmMonthBalance : public QDialog {
    Q_OBJECT
public:
    explicit TfmMonthBalance(QWidget* parent = nullptr);
    // The main button's command of the page on show.
    void RunPage();
    void MonthBalance();
    void UnMonthBalance();
    // Reads the history; fills the undo page from the last close in force.
    void LoadHistory();

    QTabWidget* pcMonth;
    QDateEdit* edEndDate;
    QLineEdit* edName;
    QLineEdit* edRemark;
    QLabel* lbBeginDate;
    QLineEdit* edUnBeginDate;
    QLineEdit* edUnEndDate;
    QLineEdit* edUnName;
    QLineEdit* edUnRemark;
    QTableWidget* grdHistory;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    kv::client::TkvDataTable History{QStringLiteral("cdsMonthBalanceHistory"), QStringLiteral("MonthBalanceHistory")};

private:
    void PageChanged(int page);
    void ShowBeginDate();
    std::int64_t lastCloseId_ = 0;
};

} // namespace kv::sysmodule
