// The web stock page's HTML, rendered on the server as UTF-8. Every text that comes from the
// database or the request is escaped here; the forms post without scripts.
#pragma once

#include "kv/web/StockData.hpp"
#include "kv/web/WebSessions.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::web {

// The page texts.
inline constexpr const char* kTitle = "Zembra";
inline constexpr const char* kChooseProfileAndUser = "请先选择账套并输入用户编号！";
inline constexpr const char* kUnknownUser = "您输入的用户不存在，请重新输入！";
inline constexpr const char* kWrongPassword = "您输入的密码不正确，请重新输入";
inline constexpr const char* kProfileNotFound = "找不到账套%s！";
inline constexpr const char* kInvalidSession = "非法的网络会话或会话过期。";
inline constexpr const char* kStatusLine = "登录账套：%s 登录时间：%s 用户：%s";

std::string HtmlEscape(std::string_view text);
// `pattern` with its "%s" markers replaced by `values` in order (not escaped).
std::string Fill(std::string_view pattern, const std::vector<std::string>& values);

struct LoginForm {
    std::vector<std::string> Profiles;
    std::string Profile;              // the chosen account set ("" for none)
    std::string User;                 // the user id as typed (a stranger sees no list of users)
    std::string Message;              // an information box, "" for none
};
std::string LoginPage(const LoginForm& form);

struct StockView {
    const WebSession* Session = nullptr;
    std::vector<GoodsClassEntry> Classes;
    std::int64_t ClassId = 0;
    std::optional<StorehouseEntry> Storehouse;  // none: every storehouse the user may see
    bool ViewCost = false;
    std::vector<StockRow> Rows;
};
std::string StockPage(const StockView& view);

struct StorehousePicker {
    const WebSession* Session = nullptr;
    std::vector<StorehouseEntry> Storehouses;
    std::int64_t Current = 0;  // the storehouse chosen before (0: none)
    std::int64_t ClassId = 0;
};
std::string StorehousePickerPage(const StorehousePicker& picker);

// A refused request: the message and the way back, nothing else.
std::string RefusalPage(const std::string& message);

// A request that failed inside the server: "应用程序发生异常:", the message and "重启应用程序".
std::string ExceptionPage(const std::string& message);

// The one style sheet of the pages.
std::string_view StyleSheet();

} // namespace kv::web
