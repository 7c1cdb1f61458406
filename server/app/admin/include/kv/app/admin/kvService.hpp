// TkvService: the administration service "kvService". A fresh instance serves each call.
//
// Who may call what:
//  - before login (no session): GetConnections, GetServerTime, GetServerRODL, GetServerVersionInfo,
//    IsDemoProfile, GetFBVersion: what a client needs to offer its login;
//  - a logged-in user: GetMenuData and the inherited dataset operations on the session's account set
//    (schema: the dataset SYSCONFIG), whose changes (UpdateData) only the administrator may send;
//  - the administrator (user 0) only: SaveMenuData, BackupProfile, RestoreProfile, GetUserInfosAsXML,
//    GetSMSLoginInfo, SaveSMSLoginInfo.
#pragma once

#include "kv/app/kvSuperService.hpp"
#include "kv/app/Administrator.hpp"

#include "kvLibrary.hpp"

#include "zembra/remoting/class_factory.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kv::app {

// The refusal of an operation on one account set to anyone but that set's administrator.
inline constexpr const char* kAccountSetAdministratorOnly = "只有账套<%s>的系统管理员可以执行此操作！";
// GetSMSLoginInfo answers this in place of a stored password; SaveSMSLoginInfo given it keeps the
// stored password.
inline constexpr const char* kSmsPasswordMask = "********";

class TkvService final : public TkvSuperService, public ::kvLibrary::IkvService {
public:
    explicit TkvService(TServerDataModule& module) : TkvSuperService(module, "kvService") {}

    // Binds the call: the inherited dataset operations need a logged-in session (bound like a
    // data service's, without the activation line); the own operations check their caller themselves.
    void PrepareCall(const std::string& operation);
    // The contract's access declarations: this service's own operations run without the data
    // services' session binding, so the caller's session decides; it declares no screen right.
    void checkAccess(std::span<const zembra::remoting::AccessRight> rights, std::string_view refusal) override;

    std::optional<::kvLibrary::StringArray> GetConnections() override;
    zembra::remoting::DateTime GetServerTime() override;
    std::string GetMenuData(const std::string& AProductCode, const std::string& AVersion) override;
    void SaveMenuData(const std::string& AProductCode, const std::string& AVersion, const std::string& AMenuData) override;
    std::string GetFBVersion() override;
    void BackupProfile(const std::string& AProfileName, const std::string& ABackupFileName) override;
    void RestoreProfile(const std::string& ABackupFileName, const std::string& AProfileName) override;
    zembra::remoting::Binary GetServerRODL() override;
    std::string GetUserInfosAsXML(const std::string& AProfileName) override;
    std::optional<::kvLibrary::ServerVersionInfo> GetServerVersionInfo(const std::string& AProfileName) override;
    bool IsDemoProfile(const std::string& AProfileName) override;
    void GetSMSLoginInfo(std::string& AUserName, std::string& APassword, std::string& ASignature,
                         std::string& ASMSServer) override;
    void SaveSMSLoginInfo(const std::string& AUserName, const std::string& APassword, const std::string& ASignature) override;

    // The configuration rows are changed by the administrator only.
    zembra::remoting::Binary UpdateData(const zembra::remoting::Binary& aDelta) override;

    // The operations served without a session.
    static const std::vector<std::string>& AnonymousOperations();

private:
    // The caller's session object; the session-not-found error without one.
    kv::server::TkvSessionObjectPtr CallerSession() const;
    // The administrator (user 0) of any account set: for what belongs to no set (menus, SMS).
    void RequireAdministratorSession() const;
    // The administrator of the account set `profile` itself: for that set's backup, restore, users.
    kv::server::TkvSessionObjectPtr RequireAdministratorOf(const std::string& profile) const;
};

// The per-call class factory of kvService; adds the service's schema (dataset SYSCONFIG) to the module.
std::shared_ptr<zembra::remoting::ClassFactory> CreateKvServiceFactory(TServerDataModule& module);
// Hands the data module kvService's factory and its operations open before login; runs at start.
void RegisterKvService();

// The users of an account set as XML (no passwords):
//   <Users Profile="name"><User Id="0" Code="admin" Name="系统管理员" PY="XTGLY" CanLogin="1"/>...</Users>
std::string UserListXml(TServerDataModule& module, const std::string& profileName);

} // namespace kv::app
