/*
 * Answers the administration calls on menus, the SMS account, account sets and their users. The
 * factory makes an instance per call and lets PrepareCall activate the session for inherited
 * operations; the service's own operations that need a caller look him up through CallerSession,
 * directly or by way of the two Require methods. After that check the work goes to the file
 * classes, the profile manager or, for the user list, straight to the database. Registration at
 * start supplies the factory and the names open before login.
 */
#include "kv/app/admin/kvService.hpp"

#include "kv/app/LoginService.hpp"
#include "kv/app/admin/AdminFiles.hpp"
#include "kv/server/ProfileManager.hpp"
#include "kv/server/ServerDBUtils.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/shared/AppVersion.hpp"
#include "kv/shared/Text.hpp"

#include "zembra/fb/error.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"
#include "zembra/remoting/call_context.hpp"
#include "zembra/remoting/runtime_errors.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <sstream>
#include <stdexcept>

ZEMBRA_DECLARE_SCHEMAS(kvServiceSchemas);

namespace kv::app {

namespace rm = zembra::remoting;
namespace fb = zembra::fb;
using kv::server::ServerObject;

namespace {

// The operations of kvService's own interface; every other one is an inherited dataset operation.
const std::vector<std::string>& OwnOperations() {
    // PrepareCall tells the operations apart by this list, so a new own operation needs its name
    // here or it is activated like a dataset operation. UpdateData is left out although it is
    // overridden: it is activated first and then checks for the administrator.
    static const std::vector<std::string> names{
        "GetConnections", "GetServerTime",       "GetMenuData",          "SaveMenuData",  "GetFBVersion",
        "BackupProfile",  "RestoreProfile",      "GetServerRODL",        "GetUserInfosAsXML",
        "GetServerVersionInfo", "IsDemoProfile", "GetSMSLoginInfo",      "SaveSMSLoginInfo"};
    return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A fresh TkvService for each call, bound before the call and freed after it.
class KvServiceFactory final : public rm::ClassFactory {
public:
    explicit KvServiceFactory(TServerDataModule& module) : module_(module) {}
    std::shared_ptr<rm::IService> acquire() override {
        auto service = std::make_shared<TkvService>(module_);
        // The operation's name comes from the current call's request, so acquire works only inside
        // a call. If the preparation throws, no service is handed out.
        service->PrepareCall(rm::CallContext::require().request().messageName);
        return service;
    }

private:
    // Held by reference: the module must outlive the factory.
    TServerDataModule& module_;
};

} // namespace

// Each of these names is also in OwnOperations, so PrepareCall asks for no session, and none of
// the six methods calls CallerSession. An operation added here must keep to both.
const std::vector<std::string>& TkvService::AnonymousOperations() {
    static const std::vector<std::string> names{"GetConnections", "GetServerTime",  "GetServerRODL",
                                                "GetServerVersionInfo", "IsDemoProfile", "GetFBVersion"};
    return names;
}

void TkvService::PrepareCall(const std::string& operation) {
    if (Contains(OwnOperations(), operation)) return;
    DoActivate(operation);
    RefuseBarredUser();
}

// Finds the server's session object by the bytes of the call's session id, which both kinds of
// session share. A call without a session and a session without an object give the same kind of
// error. The login permission is looked up again on each use, so barring a user takes effect
// during his session.
kv::server::TkvSessionObjectPtr TkvService::CallerSession() const {
    rm::CallContext& call = rm::CallContext::require();
    const auto& session = call.session();
    if (!session) throw rm::sessionNotFoundError(call.request().sessionId);
    auto object = kv::server::SessionObjectList().GetSessionObject(kv::Guid::fromBytes(session->id().bytes().data()));
    if (!object) throw rm::sessionNotFoundError(session->id());
    // a user barred since his login is refused, as every data service refuses him
    if (!EmployeeMayLogIn(Module(), object->ConnectionName(), object->UserId())) {
        // Ended before the throw, so the barred user loses the session and not just this one call.
        call.endSession();
        throw std::runtime_error(kLoginDisabled);
    }
    return object;
}

void TkvService::checkAccess(std::span<const rm::AccessRight> rights, std::string_view refusal) {
    if (!rights.empty()) throw std::logic_error("kvService: an operation declares a screen right, which this service does not keep");
    // An empty refusal selects the standard text. The copy into a string is needed because a
    // string_view need not end in NUL, while a C string is passed on.
    const std::string text(refusal.empty() ? std::string_view(kv::app::kAdministratorOnly) : refusal);
    kv::app::RequireAdministrator(CallerSession()->UserId(), text.c_str());
}

void TkvService::RequireAdministratorSession() const {
    kv::app::RequireAdministrator(CallerSession()->UserId());
}

kv::server::TkvSessionObjectPtr TkvService::RequireAdministratorOf(const std::string& profile) const {
    auto caller = CallerSession();
    // User id 0 alone is not enough, since each account set has its own user 0: the administrator
    // of one set who names another is refused. The name is trimmed for the comparison only; the
    // message shows it as it was given.
    if (caller->UserId() != 0 || !kv::SameText(caller->ConnectionName(), kv::Trim(profile))) {
        const std::string text = kAccountSetAdministratorOnly;
        // Puts the name in place of "%s"; the + 2 skips those two characters, so "<%s>" becomes
        // "<分店>" for that set.
        throw std::runtime_error(text.substr(0, text.find("%s")) + profile + text.substr(text.find("%s") + 2));
    }
    return caller;
}

std::optional<::kvLibrary::StringArray> TkvService::GetConnections() {
    return TLoginService(Module()).GetConnectionNames();
}

rm::DateTime TkvService::GetServerTime() { return rm::DateTime::now(); }

// Any logged-in user may read the menus, so the session is looked up only for its checks. Product
// code and version are ignored: there is one menu text for all, empty while no file exists.
std::string TkvService::GetMenuData(const std::string&, const std::string&) {
    (void)CallerSession();
    return TkvMenuFile(ServerObject().Config()).Read();
}

void TkvService::SaveMenuData(const std::string&, const std::string&, const std::string& AMenuData) {
    RequireAdministratorSession();
    TkvMenuFile(ServerObject().Config()).Write(AMenuData);
}

std::string TkvService::GetFBVersion() { return kv::server::TkvServerDBUtils::FBClientVersion(); }

void TkvService::BackupProfile(const std::string& AProfileName, const std::string& ABackupFileName) {
    RequireAdministratorOf(AProfileName);
    ServerObject().GetProfileManager().BackupProfile(AProfileName, ABackupFileName);
}

void TkvService::RestoreProfile(const std::string& ABackupFileName, const std::string& AProfileName) {
    // Kept because the restore needs the session id, by which the manager can tell this caller
    // from the other clients.
    const auto caller = RequireAdministratorOf(AProfileName);
    // The profile manager refuses while other clients work in the account set (the administrator
    // restoring it is logged in to it) and drops its pooled connections before it starts.
    ServerObject().GetProfileManager().RestoreProfile(AProfileName, ABackupFileName, &caller->SessionId());
}

rm::Binary TkvService::GetServerRODL() {
    const std::string_view text = ::kvLibrary::library().definition;
    return rm::Binary(text.begin(), text.end());
}

std::string TkvService::GetUserInfosAsXML(const std::string& AProfileName) {
    (void)CallerSession();
    // The order decides the answer: without a session the caller gets the session error and does
    // not learn which sets exist, and a logged-in user who names an unknown set reads that it does
    // not exist instead of the administrator refusal.
    if (!ServerObject().GetProfileList().Exists(AProfileName)) throw std::runtime_error("账套<" + AProfileName + ">不存在！");
    RequireAdministratorOf(AProfileName);
    return UserListXml(Module(), AProfileName);
}

std::optional<::kvLibrary::ServerVersionInfo> TkvService::GetServerVersionInfo(const std::string& AProfileName) {
    ::kvLibrary::ServerVersionInfo info;
    info.Version = kv::TkvSysUtils::GetApplicationVersion();
    info.ProfileVersion = ServerObject().GetProfileManager().GetProfileVersion(AProfileName);
    return info;
}

// The database file decides, not the set's name: a set counts as the demo when its file is the
// demo file of the data folder. Both paths are normalised as text, so "a/./b" equals "a/b",
// without resolving links on the disk. An unknown name gives false before its file is asked for.
bool TkvService::IsDemoProfile(const std::string& AProfileName) {
    auto& manager = ServerObject().GetProfileManager();
    if (!manager.ProfileList().Exists(AProfileName)) return false;
    const auto file = manager.GetDatabaseFile(AProfileName).lexically_normal();
    const auto demo = (ServerObject().Config().DataFolder / kv::server::kDemoDatabaseFile).lexically_normal();
    return kv::SameText(file.string(), demo.string());
}

void TkvService::GetSMSLoginInfo(std::string& AUserName, std::string& APassword, std::string& ASignature,
                                 std::string& ASMSServer) {
    RequireAdministratorSession();
    // The parameters go in and out. User name and password are cleared first, so the caller's own
    // values never come back; without a stored account, signature and server stay as he sent them.
    AUserName.clear();
    APassword.clear();
    const auto account = TkvSmsSettings(ServerObject().Config()).Read();
    if (!account) return;
    AUserName = account->UserName;
    // The password stays on the server: the caller learns only that one is stored.
    if (!account->Password.empty()) APassword = kSmsPasswordMask;
    ASignature = account->Signature;
    ASMSServer = ServerObject().Config().SmsServer;
}

void TkvService::SaveSMSLoginInfo(const std::string& AUserName, const std::string& APassword, const std::string& ASignature) {
    RequireAdministratorSession();
    TkvSmsSettings settings(ServerObject().Config());
    TkvSmsAccount account{AUserName, APassword, ASignature};
    // A form saved unchanged sends the mask back, so the stored password must be read before Write
    // replaces it. If no file exists the password becomes empty. The mask itself can therefore not
    // be set as a password.
    if (APassword == kSmsPasswordMask) {
        const auto stored = settings.Read();
        account.Password = stored ? stored->Password : std::string();
    }
    settings.Write(account);
}

rm::Binary TkvService::UpdateData(const rm::Binary& aDelta) {
    // Comes before the deltas are applied, so a refused caller changes nothing.
    RequireAdministratorSession();
    return ApplyDeltas(aDelta);
}

std::shared_ptr<rm::ClassFactory> CreateKvServiceFactory(TServerDataModule& module) {
    module.AddSchemas(kvServiceSchemas());
    return std::make_shared<KvServiceFactory>(module);
}

void RegisterKvService() {
    // Passes the creating function rather than a factory, because a factory needs the module,
    // which is not at hand here.
    RegisterServiceClass("kvService", {.factory = CreateKvServiceFactory, .anonymousOperations = TkvService::AnonymousOperations()});
}

KV_REGISTER_AT_START(RegisterKvService)

std::string UserListXml(TServerDataModule& module, const std::string& profileName) {
    // Checks no caller itself; GetUserInfosAsXML does that before calling. An account set without
    // employees gives a Users element with no children.
    pugi::xml_document doc;
    auto root = doc.append_child("Users");
    root.append_attribute("Profile") = profileName.c_str();
    // Declared outside the try block so that the handler can still reach it.
    zembra::data::Lease lease = module.AcquireConnection(profileName);
    try {
        // The snapshot shows one consistent state of the table, even if users are changed during
        // the loop.
        fb::Transaction tr(lease.attachment(), fb::TransactionOptions::readOnlySnapshot());
        fb::Statement st(lease.attachment(), tr, "select ID_, CODE_, NAME_, PY_, CANLOGIN from EMPLOYEES order by ID_");
        st.open(tr);
        while (st.fetch()) {
            auto user = root.append_child("User");
            user.append_attribute("Id") = std::to_string(st.getInt64(0)).c_str();
            // A null column becomes an empty attribute. pugixml copies the value, so the temporary
            // string behind c_str() need only last to the end of the statement.
            user.append_attribute("Code") = st.isNull(1) ? "" : st.getString(1).c_str();
            user.append_attribute("Name") = st.isNull(2) ? "" : st.getString(2).c_str();
            user.append_attribute("PY") = st.isNull(3) ? "" : st.getString(3).c_str();
            // Null counts as not allowed: null and 0 give "0", any other number "1".
            user.append_attribute("CanLogin") = (!st.isNull(4) && st.getInt64(4) != 0) ? "1" : "0";
        }
        st.close();
        tr.commit();
    } catch (const fb::Error& e) {
        // Tells the lease of the database error while it still holds the connection, then lets the
        // error go on to the caller.
        lease.noteError(e);
        throw;
    }
    std::ostringstream out;
    // Raw format adds no indentation or line breaks; pugixml still puts an XML declaration in
    // front of the Users element.
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

} // namespace kv::app
