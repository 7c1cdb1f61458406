// TLoginService: logs a user in to an account set. The server makes the session only when the
// user id, the account set and the password have all proved valid, and issues its id; a refused
// login leaves no session.
#pragma once

#include "kvLibrary.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::fb {
class Attachment;
}

namespace kv::app {

class TServerDataModule;

// The refusal texts of a login.
inline constexpr const char* kUnknownAccountSet = "指定名称的账套不存在，不能登录！%s";
inline constexpr const char* kUnknownUser = "登录用户名不存在！";
inline constexpr const char* kLoginDisabled = "已被禁止登录，请与管理员联系！";
inline constexpr const char* kWrongPassword = "登录密码不正确！";
inline constexpr const char* kAccountSetHeld = "账套正在进行期间处理，请稍后再登录！";

// The account sets a client may log in to: the server's list in its order, without the master
// account set "Kovra" (any case). The login service and the web stock page offer the same list.
std::vector<std::string> ClientAccountSetNames();

// The checks of an employee's login, shared by the login service and the web stock page: the
// employee by id in the account set's database (through the account set's pool), not disabled
// (CANLOGIN), and the password verified against the stored salted hash. Each front end words the
// refusal itself.
enum class LoginRefusal { None, UnknownUser, Disabled, WrongPassword };
struct EmployeeLoginCheck {
    LoginRefusal refusal = LoginRefusal::None;
    std::string code, name;  // the employee's, when found
    std::int64_t shopId = 0; // the shop of the employee's department, else the account set's first shop
};
EmployeeLoginCheck CheckEmployeeLogin(TServerDataModule& module, const std::string& accountSet, std::int64_t userId,
                                      std::string_view password);

// Whether the user of a session may still work in its account set: an employee there who is not
// barred from logging in (CANLOGIN set and not 0), as a login asks. Every call of a session asks
// it before any work, the web page at every request: a user barred since he logged in is refused
// with kLoginDisabled and his session ends. The first form reads through the caller's connection
// to the account set, the second takes one from the account set's pool.
bool EmployeeMayLogIn(zembra::fb::Attachment& att, std::int64_t userId);
bool EmployeeMayLogIn(TServerDataModule& module, const std::string& accountSet, std::int64_t userId);

class TLoginService final : public ::kvLibrary::ILoginService {
public:
    explicit TLoginService(TServerDataModule& module) : module_(module) {}

    bool ClientLogin(const std::string& AUserId, const std::string& APassword, const std::string& AConnectionName,
                     std::string& AErrorMessage) override;
    bool IsUserLogin(const std::int64_t& AUserId) override;
    bool Login(const std::string& aUserID, const std::string& aPassword, const std::string& aConnectionName,
               std::optional<::kvLibrary::UserInfo>& aUserInfo) override;
    void Logout() override;

    // The account sets a client may log in to (the master account set "Kovra" left out) and the
    // one offered first.
    ::kvLibrary::StringArray GetConnectionNames() const;
    std::string GetDefaultConnectionName() const;

private:
    // Checks the user and, on success, makes the session; returns the refusal reason otherwise.
    std::optional<std::string> LoginServiceLogin(const std::string& userId, const std::string& password,
                                                 const std::string& connectionName, ::kvLibrary::UserInfo& info);

    TServerDataModule& module_;
};

} // namespace kv::app
