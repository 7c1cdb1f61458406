// The client of the SMS gateway that the server sends text messages through. The gateway's
// address is the setting Server/SmsServer ("http://host[:port][/path]", or https); the account
// (user name, password, signature) is the administrator's "config/sms.ini". The password goes
// nowhere but into the body of the gateway request: never into a message, a log line or SQL.
//
// Wire form (docs/operations.md, "Text messages"): one HTTP POST to the address's path with an
// "application/x-www-form-urlencoded" UTF-8 body of the fields
//   account, password, signature, mobile (the numbers, separated by commas), content
// answered with status 200 and a text/plain body: "OK <count>" when the gateway took the message,
// <count> being the number of billed messages (long texts and several numbers count more than
// one), or "ERR <text>" when it refused it, <text> saying why.
#pragma once

#include "kv/app/admin/AdminFiles.hpp"

#include <chrono>
#include <stdexcept>
#include <string>

namespace kv::sms {

// A send that the gateway refused, did not answer in time, or answered in a form not the above;
// the text is the one the user sees, without the account's password.
class ESmsGatewayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TkvSmsGateway {
public:
    TkvSmsGateway(std::string address, std::chrono::seconds timeout);

    // Sends one message to the numbers; the gateway's count of billed messages.
    int Send(const kv::app::TkvSmsAccount& account, const std::string& mobiles, const std::string& content) const;

    // The answer's meaning, for the client and its tests: the count, or ESmsGatewayError.
    static int ParseAnswer(int status, const std::string& body);

private:
    std::string base_;  // scheme, host and port
    std::string path_;
    std::chrono::seconds timeout_;
};

} // namespace kv::sms
