// TLoginService: logs a user in to an account set. The server makes the session only when the
// user id, the account set and the password have all proved valid, and issues its id; a refused
// login leaves no session.
#pragma once

#include "kvLibrary.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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
inline constexpr const char* kShopNotPermitted = "您没有门店“%s”的权限，不能登录到该门店！";
inline constexpr const char* kUnknownShop = "要登录的门店不存在：%s";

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
    std::int64_t shopId = 0; // his own shop (F_USER_HOME_SHOP): his department's, else the account set's first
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

// The shops a user may log in to, his own shop first and the others by id: those the one shop rule
// grants him (F_USER_MAY_ACT_FOR_SHOP: his own, his PERMIT_SHOP rows, every shop for the
// administrator).
struct LoginShop {
    std::int64_t id = 0;
    std::string code, name;
};
std::vector<LoginShop> ShopsOfLogin(TServerDataModule& module, const std::string& accountSet, std::int64_t userId,
                                    std::int64_t homeShop);

class TLoginService final : public ::kvLibrary::ILoginService {
public:
    explicit TLoginService(TServerDataModule& module) : module_(module) {}

    bool ClientLogin(const std::string& AUserId, const std::string& APassword, const std::string& AConnectionName,
                     std::string& AErrorMessage) override;
    bool IsUserLogin(const std::int64_t& AUserId) override;
    // The shops the user may log in to, once his password is proven (a refusal counts as a failed
    // login); no session is made.
    bool GetLoginShops(const std::string& AUserId, const std::string& APassword, const std::string& AConnectionName,
                       std::optional<::kvLibrary::LoginShopArray>& AShops, std::string& AErrorMessage) override;
    // ClientLogin into the shop he chose (0: his own); a shop he may not act for is refused and no
    // session is made.
    bool ClientLoginToShop(const std::string& AUserId, const std::string& APassword, const std::string& AConnectionName,
                           const std::int64_t& AShopId, std::string& AErrorMessage) override;
    bool Login(const std::string& aUserID, const std::string& aPassword, const std::string& aConnectionName,
               std::optional<::kvLibrary::UserInfo>& aUserInfo) override;
    void Logout() override;

    // The account sets a client may log in to (the master account set "Kovra" left out) and the
    // one offered first.
    ::kvLibrary::StringArray GetConnectionNames() const;
    std::string GetDefaultConnectionName() const;

private:
    // Proves the user (the account set, the id, the password, through the login throttle); the
    // refusal reason otherwise. Makes and ends no session.
    struct Proven {
        std::int64_t id = 0;
        EmployeeLoginCheck employee;
    };
    std::variant<Proven, std::string> Prove(const std::string& userId, const std::string& password,
                                            const std::string& connectionName);
    // Checks the user and, on success, makes the session in the shop he chose (0: his own);
    // returns the refusal reason otherwise.
    std::optional<std::string> LoginServiceLogin(const std::string& userId, const std::string& password,
                                                 const std::string& connectionName, std::int64_t shop,
                                                 ::kvLibrary::UserInfo& info);

    TServerDataModule& module_;
};

} // namespace kv::app
