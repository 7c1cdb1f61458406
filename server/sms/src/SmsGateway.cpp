/*
 * Splits the configured address once, at construction, then posts each message as a form over a
 * connection of its own. Send hands the reply to ParseAnswer, which returns a count or throws.
 * Failures surface as ESmsGatewayError, and those built from the reply's text pass through
 * WithoutSecret first.
 */
#include "kv/sms/SmsGateway.hpp"

#include "kv/shared/Text.hpp"

#include <httplib.h>

#include <charconv>

namespace kv::sms {

namespace {

constexpr std::size_t kShownAnswer = 200;  // bytes of an unexpected answer shown to the user

// The text without the password, should a gateway echo it.
std::string WithoutSecret(std::string text, const std::string& secret) {
    // An empty secret matches at every position, so the loop below would never end.
    if (secret.empty()) return text;
    // The search resumes after the three asterisks, so a password made of asterisks cannot match
    // its own mask forever.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) text.replace(at, secret.size(), "***");
    return text;
}

} // namespace

TkvSmsGateway::TkvSmsGateway(std::string address, std::chrono::seconds timeout) : timeout_(timeout) {
    address = kv::Trim(address);
    if (address.empty()) throw ESmsGatewayError("没有设置短信网关的地址（服务器设置 Server/SmsServer）！");
    if (address.find("://") == std::string::npos) address = "http://" + address;
    const auto scheme = address.find("://");
    const auto slash = address.find('/', scheme + 3);
    base_ = slash == std::string::npos ? address : address.substr(0, slash);
    path_ = slash == std::string::npos ? "/" : address.substr(slash);
}

int TkvSmsGateway::ParseAnswer(int status, const std::string& body) {
    const std::string text = kv::Trim(body);
    if (status == 200 && text.rfind("OK ", 0) == 0) {
        const std::string number = kv::Trim(text.substr(3));
        int count = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
        // The whole remainder must be one non-negative int: "OK 3" gives 3, while "OK 3x", "OK -1"
        // or an overflowing number falls through to the unrecognised answer.
        if (error == std::errc() && end == number.data() + number.size() && count >= 0) return count;
    }
    if (status == 200 && text.rfind("ERR", 0) == 0) {
        const std::string reason = kv::Trim(text.substr(3));
        throw ESmsGatewayError("短信网关拒绝发送：" + (reason.empty() ? std::string("（没有说明）") : reason));
    }
    throw ESmsGatewayError("短信网关的回答无法识别（HTTP " + std::to_string(status) + "）：" + text.substr(0, kShownAnswer));
}

int TkvSmsGateway::Send(const kv::app::TkvSmsAccount& account, const std::string& mobiles, const std::string& content) const {
    httplib::Client client(base_);
    if (!client.is_valid()) throw ESmsGatewayError("短信网关的地址无效：" + base_);
    // The limit applies to connecting, reading and writing separately, so one call can outlast
    // timeout_.
    client.set_connection_timeout(timeout_);
    client.set_read_timeout(timeout_);
    client.set_write_timeout(timeout_);
    const httplib::Params form{{"account", account.UserName}, {"password", account.Password}, {"signature", account.Signature},
                               {"mobile", mobiles},           {"content", content}};
    const auto result = client.Post(path_, form);
    if (!result) {
        if (result.error() == httplib::Error::Read || result.error() == httplib::Error::Write ||
            result.error() == httplib::Error::ConnectionTimeout)
            throw ESmsGatewayError("短信网关没有在 " + std::to_string(timeout_.count()) + " 秒内回答，短信没有发送。");
        throw ESmsGatewayError("连接短信网关失败：" + httplib::to_string(result.error()));
    }
    try {
        return ParseAnswer(result->status, result->body);
    } catch (const ESmsGatewayError& e) {
        // Both a refusal's reason and an unrecognised body quote the gateway, which may echo the
        // form.
        throw ESmsGatewayError(WithoutSecret(e.what(), account.Password));
    }
}

} // namespace kv::sms
