// "短信中心": recipients (partners, employees, members or numbers imported from a file) collected in
// a list, the ticked ones addressed by one message that the server sends through its gateway, and
// the log of sent messages. "短信设置" edits the server's gateway account; "软件知识" is a plain
// read-only page of help articles.
#pragma once

#include "fuActionForm.hpp"

#include <QDialog>

#include <cstdint>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTextBrowser;

namespace kv::sysmodule {

// One recipient of the list.
struct TkvSMSRecipient {
    std::optional<std::int64_t> ObjectId;  // none for an imported number
    QString Name;
    int ObjectType = 3;  // 0 往来单位, 1 职员, 2 会员, 3 其他
    QString PhoneNo;
    bool Selected = true;
};

// The lines "number=name" of the ticked recipients: every number of a row (separated by "," "，"
// "；" or ";") on a line of its own with the row's name.
QStringList SMSRecipientLines(const std::vector<TkvSMSRecipient>& list);

// The numbers and names of an imported file: the number column is the first whose cells read as
// phone numbers, the name the first other column with text; rows without a number are skipped.
std::vector<std::pair<QString, QString>> ImportedNumbers(const std::vector<QStringList>& rows);

// Picks partners, employees or members, several at once.
class TfmSMSRecipientPicker : public QDialog {
    Q_OBJECT
public:
    explicit TfmSMSRecipientPicker(QWidget* parent = nullptr);
    void Search();
    std::vector<TkvSMSRecipient> Chosen() const;
    QComboBox* cbKind;
    QLineEdit* edSearch;
    QTableWidget* grdObjects;
    QPushButton* btnOk;
};

// The message and its recipients' count; OK sends.
class TfmSMSSend : public QDialog {
    Q_OBJECT
public:
    TfmSMSSend(int recipients, QWidget* parent = nullptr);
    QPlainTextEdit* edContent;
    QPushButton* btnSend;
};

// The server's gateway account (the administrator's).
class TfmSMSSetup : public QDialog {
    Q_OBJECT
public:
    explicit TfmSMSSetup(QWidget* parent = nullptr);
    // Reads the account; false when the server refused (the message was shown).
    bool Load();
    bool Save();
    QLineEdit* edUser;
    QLineEdit* edPassword;
    QLineEdit* edSignature;
    QLabel* lbServer;
};
// Shows the settings dialog (from the SMS centre and from the system configuration).
void ShowSMSSetup(QWidget* parent);

class TfmSMSCenter : public kv::baseforms::TkvActionForm {
    Q_OBJECT
public:
    explicit TfmSMSCenter(kv::client::TkvActionHandler* action, QWidget* parent = nullptr);

    void AddRecipients(const std::vector<TkvSMSRecipient>& chosen);
    // Reads a file and adds its numbers that are not listed yet, as "其他".
    void ImportFile(const QString& fileName);
    void SelectAll(bool on);
    // Deletes the rows selected in the grid (after the question).
    void DeleteSelected();
    void DeleteAll();
    // Sends `content` to the ticked recipients; false when nothing was sent.
    bool Send(const QString& content);
    void QueryLog();
    const std::vector<TkvSMSRecipient>& Recipients() const { return list_; }

    QListWidget* nbFunctions;
    QStackedWidget* pages;
    QTableWidget* grdList;
    QLabel* lbCount;
    QPushButton* btnAdd;
    QPushButton* btnSelectAll;
    QPushButton* btnUnselect;
    QPushButton* btnSend;
    QPushButton* btnImport;
    QDateEdit* edStart;
    QDateEdit* edEnd;
    QComboBox* cbOperator;
    QLineEdit* edContent;
    QPushButton* btnQuery;
    QTableWidget* grdLog;

    void UpdateActions() override;

protected:
    void InitToolBar() override { AddActionButton(actExit); }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowList();
    void FunctionChosen(int item);
    bool MaySend() const;
    std::vector<TkvSMSRecipient> list_;
    bool filling_ = false;
};

// "软件知识": the help articles, read only.
class TfmKnowledge : public kv::baseforms::TkvActionForm {
    Q_OBJECT
public:
    explicit TfmKnowledge(kv::client::TkvActionHandler* action, QWidget* parent = nullptr);
    QTextBrowser* wbKnowledge;

protected:
    void InitToolBar() override { AddActionButton(actExit); }
};

} // namespace kv::sysmodule
