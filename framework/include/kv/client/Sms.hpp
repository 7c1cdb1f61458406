// Text messages from a screen: the number a partner or an employee is reached at, whether the user
// may send, and the dialog "发送短信" that sends one message through kvSMSService as a new SMSLOG
// row (the numbers and the text); the server checks the sender's option, sends through its gateway
// and keeps the log.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kv::client {

struct TkvSmsRecipient {
    QString phone;
    QString name;
};

enum class TkvSmsKind { Partner, Employee };

// The user's option "允许发送短信" (allowed while it is not set; the administrator always), as the
// server reads it.
bool CanSendSMS();

// The mobile number and name of a partner or employee from the SMS service's recipient lists; none
// for an unknown id or one without a number.
std::optional<TkvSmsRecipient> SmsRecipient(TkvSmsKind kind, std::int64_t id);

// Sends the text to the numbers as one message; the server's refusal is thrown with its text.
void SendSMS(const QStringList& phones, const QString& content);

// "发送短信": the recipients, the text with its length, "发送" and "取消".
class TfmSendSMS : public QDialog {
public:
    TfmSendSMS(std::vector<TkvSmsRecipient> recipients, QWidget* parent = nullptr);
    QLabel* lbRecipients;
    QPlainTextEdit* edContent;
    QLabel* lbCount;
    QPushButton* btnSend;
    // Sends and closes; false when nothing was sent (the reason shown).
    bool Send();

private:
    std::vector<TkvSmsRecipient> recipients_;
};

// The dialog for the partner or employee `id`; a tip when it has no number. Returns whether a
// message went.
bool SendSMSTo(TkvSmsKind kind, std::int64_t id, QWidget* parent);

} // namespace kv::client
