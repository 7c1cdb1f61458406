// "发送短信": one text message to the chosen mobile numbers. The message goes to the SMS service as
// one new log row (the numbers joined by commas); the server checks the sender's right and limits,
// sends it through its gateway and keeps the row only when the gateway took it.
#pragma once

#include "kv/client/Sms.hpp"

#include <QDialog>
#include <QLabel>
#include <QList>
#include <QPair>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

namespace kv::baseforms {

// The longest message the log keeps.
inline constexpr int kMaxSmsLength = 400;

class TfmSendSMS : public QDialog {
    Q_OBJECT
public:
    // recipients: mobile number and name
    TfmSendSMS(const QList<QPair<QString, QString>>& recipients, QWidget* parent = nullptr);

    QTableWidget* lvRecipients;
    QPlainTextEdit* edContent;
    QLabel* lblCount;
    QPushButton *btnSend, *btnCancel;

    // Sends the message to the numbers still listed; true when the service took it (the dialog
    // closes), false after a message saying why.
    bool Send();
    QStringList Numbers() const;

private:
    void ShowCount();
};

// "发送短信到往来单位/经手人/制单人": the dialog for the one partner or employee, on the number the
// SMS service lists for it; a tip and nothing sent when it has none. True when the message went.
bool SendSMSTo(kv::client::TkvSmsKind kind, std::int64_t id, QWidget* parent);

} // namespace kv::baseforms
