// Text messages from a screen: the number a partner or an employee is reached at and whether the
// user may send (kvBaseForms' "发送短信" dialog sends the message through kvSMSService).
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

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

} // namespace kv::client
