/*
 * Checks an employee's password against an account set and opens the session that later calls run
 * in. Prove does the checking under the login throttle; LoginServiceLogin then settles the shop,
 * creates the session and lists it, and the published login methods turn its optional refusal text
 * into a result flag. Asking for the shops of a login goes through Prove too but creates no
 * session. The database helpers use read-only transactions, and those that lease a connection
 * report engine errors to the lease before passing them on.
 */
#include "kv/app/LoginService.hpp"

#include "kv/shared/PasswordHash.hpp"
#include "kv/app/ServerDataModule.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/server/SessionObjectList.hpp"
#include "kv/shared/Text.hpp"

#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"
#include "zembra/remoting/call_context.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace kv::app {

namespace rm = zembra::remoting;
namespace fb = zembra::fb;
using kv::server::ServerObject;

namespace {

// Replaces the first %s and nothing else: "a%sb" with "x" gives "axb". A pattern without %s comes
// back unchanged, and percent signs inside the value have no effect.
std::string Format(const char* pattern, const std::string& value) {
    const std::string_view text = pattern;
    const auto at = text.find("%s");
    if (at == std::string_view::npos) return std::string(text);
    return std::string(text.substr(0, at)) + value + std::string(text.substr(at + 2));
}

// The whole trimmed text must be a decimal number that fits 64 bits, otherwise this throws. "42"
// gives 42, while "42a" and an empty text are rejected because the parser has to stop exactly at
// the end. A minus sign is accepted.
std::int64_t ParseUserId(const std::string& text) {
    const std::string t = kv::Trim(text);
    std::int64_t id = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), id);
    if (t.empty() || r.ec != std::errc{} || r.ptr != t.data() + t.size())
        throw std::invalid_argument("'" + text + "' is not a valid user id");
    return id;
}

// A stored password of the usual strength that no one knows: what an unknown id is checked against.
const std::string& DummyPasswordHash() {
    // Made once, on first use, even if several logins arrive together; later unknown ids cost a
    // verification but no new hash.
    static const std::string hash = kv::HashPassword(kv::RandomPassword(32));
    return hash;
}

// The name of a shop, empty for one that does not exist.
std::string ShopName(TServerDataModule& module, const std::string& accountSet, std::int64_t shop) {
    zembra::data::Lease lease = module.AcquireConnection(accountSet);
    try {
        fb::Transaction tr(lease.attachment(), fb::TransactionOptions::readOnlySnapshot());
        // A shop whose name is null answers with its code. One with neither gives the same empty
        // text as a missing shop, and the login then reports it by its number.
        fb::Statement st(lease.attachment(), tr, "SELECT COALESCE(NAME_, CODE_, '') FROM SHOP WHERE ID_ = :S");
        st.set("S", shop).open(tr);
        const std::string name = st.fetch() && !st.isNull(0) ? st.getString(0) : std::string();
        st.close();
        tr.commit();
        return name;
    } catch (const fb::Error& e) {
        lease.noteError(e);
        throw;
    }
}

} // namespace

// Leaves out the master account set, in step with Prove, which refuses logins to it.
std::vector<std::string> ClientAccountSetNames() {
    std::vector<std::string> names;
    for (const auto& p : ServerObject().GetProfileList().Items())
        if (!kv::SameText(p.Name, kv::server::kMasterProfileName)) names.push_back(p.Name);
    return names;
}

// Returns a refusal in the result rather than throwing; exceptions are left for database trouble.
// Code, name and shop are filled whenever the employee exists, even if the login is then refused.
EmployeeLoginCheck CheckEmployeeLogin(TServerDataModule& module, const std::string& accountSet, std::int64_t userId,
                                      std::string_view password) {
    EmployeeLoginCheck result;
    std::string passwd;
    bool found = false, canLogin = false;
    {
        // The lease lives in this inner block so that it ends before the password is hashed; a
        // slow hash then does not keep a pooled connection busy.
        zembra::data::Lease lease = module.AcquireConnection(accountSet);
        try {
            fb::Transaction tr(lease.attachment(), fb::TransactionOptions::readOnlySnapshot());
            fb::Statement st(lease.attachment(), tr,
                             "select e.id_, e.code_, e.name_, e.passwd, e.CanLogin, F_USER_HOME_SHOP(e.id_) "
                             "from employees e where e.id_ = :id");
            st.set("id", userId);
            st.open(tr);
            if (st.fetch()) {
                found = true;
                result.code = st.isNull(1) ? std::string() : st.getString(1);
                result.name = st.isNull(2) ? std::string() : st.getString(2);
                passwd = st.isNull(3) ? std::string() : st.getString(3);
                // A null counts as barred, the same reading as in EmployeeMayLogIn.
                canLogin = !st.isNull(4) && st.getInt64(4) != 0;
                result.shopId = st.isNull(5) ? 0 : st.getInt64(5);
            }
            st.close();
            tr.commit();
        } catch (const fb::Error& e) {
            lease.noteError(e);
            throw;
        }
    }
    // The password is hashed whatever the user, so that the time of an answer does not tell
    // which ids exist.
    const bool passwordHolds = VerifyPassword(found ? passwd : DummyPasswordHash(), password) && found;
    // The order decides what is reported: a disabled employee gets Disabled whether or not the
    // password was right.
    if (!found) result.refusal = LoginRefusal::UnknownUser;
    else if (!canLogin) result.refusal = LoginRefusal::Disabled;
    else if (!passwordHolds) result.refusal = LoginRefusal::WrongPassword;
    return result;
}

// A missing row, a null and 0 all give false, so an employee deleted after logging in is barred
// just like a disabled one.
bool EmployeeMayLogIn(fb::Attachment& att, std::int64_t userId) {
    // read committed and read-only: the cheapest transaction there is, as every call starts with it
    fb::Transaction tr(att, fb::TransactionOptions{.readOnly = true, .isolation = fb::Isolation::ReadCommitted});
    fb::Statement st(att, tr, "SELECT CANLOGIN FROM EMPLOYEES WHERE ID_ = :ID");
    st.set("ID", userId).open(tr);
    const bool may = st.fetch() && !st.isNull(0) && st.getInt64(0) != 0;
    st.close();
    tr.commit();
    return may;
}

// Leases a connection for callers that hold none, such as the poll check of the data module.
bool EmployeeMayLogIn(TServerDataModule& module, const std::string& accountSet, std::int64_t userId) {
    zembra::data::Lease lease = module.AcquireConnection(accountSet);
    try {
        return EmployeeMayLogIn(lease.attachment(), userId);
    } catch (const fb::Error& e) {
        lease.noteError(e);
        throw;
    }
}

// Lists the shops the user may act for, the home shop first and the rest by id: with home shop 5
// and permitted shops 2, 5 and 9 the order is 5, 2, 9. The database function decides on each shop,
// so the home shop appears only if it passes that test too.
std::vector<LoginShop> ShopsOfLogin(TServerDataModule& module, const std::string& accountSet, std::int64_t userId,
                                    std::int64_t homeShop) {
    std::vector<LoginShop> shops;
    zembra::data::Lease lease = module.AcquireConnection(accountSet);
    try {
        fb::Transaction tr(lease.attachment(), fb::TransactionOptions::readOnlySnapshot());
        fb::Statement st(lease.attachment(), tr,
                         "SELECT S.ID_, S.CODE_, S.NAME_ FROM SHOP S WHERE F_USER_MAY_ACT_FOR_SHOP(:U, :HOME, S.ID_) = 1 "
                         "ORDER BY IIF(S.ID_ = :HOME, 0, 1), S.ID_");
        st.set("U", userId).set("HOME", homeShop).open(tr);
        while (st.fetch())
            shops.push_back({st.getInt64(0), st.isNull(1) ? std::string() : st.getString(1), st.isNull(2) ? std::string() : st.getString(2)});
        st.close();
        tr.commit();
    } catch (const fb::Error& e) {
        lease.noteError(e);
        throw;
    }
    return shops;
}

// Gives either the proven id and employee or the refusal text. The account set and the form of the
// id are checked before the throttle comes in, so neither an unknown account set nor a malformed
// id counts as a failed attempt; the malformed id throws instead of returning a refusal.
std::variant<TLoginService::Proven, std::string> TLoginService::Prove(const std::string& userId, const std::string& password,
                                                                     const std::string& connectionName) {
    rm::CallContext& call = rm::CallContext::require();
    // The master account set holds no business data and takes no client logins.
    if (!ServerObject().GetProfileList().Exists(connectionName) || kv::SameText(kv::Trim(connectionName), kv::server::kMasterProfileName))
        return Format(kUnknownAccountSet, connectionName);
    const std::int64_t id = ParseUserId(userId);
    const std::string peer = call.clientAddress();
    // May block here until earlier attempts from the same address or user are done. The account
    // set is trimmed and upper-cased so that its spellings share one count: "demo" with user 7
    // gives "DEMO/7". The object has to live until the password is checked, because its destructor
    // passes the turn on.
    TLoginThrottle::Attempt attempt(module_.LoginThrottle(), peer, kv::UpperCaseAscii(kv::Trim(connectionName)) + "/" + std::to_string(id));
    auto fail = [&](const char* reason) -> std::string {
        attempt.Failed();
        ServerObject().LogIt("登录失败：账套<" + connectionName + "> 用户<" + std::to_string(id) + "> 来自 " + peer + "：" + reason);
        return reason;
    };
    // A database error leaves here as an exception with neither Failed nor Succeeded called, so
    // the failure counts stay as they were.
    Proven proven{id, CheckEmployeeLogin(module_, connectionName, id, password)};
    switch (proven.employee.refusal) {
    case LoginRefusal::UnknownUser: return fail(kUnknownUser);
    case LoginRefusal::Disabled: return fail(kLoginDisabled);
    case LoginRefusal::WrongPassword: return fail(kWrongPassword);
    case LoginRefusal::None: break;
    }
    // Marks the password as proven, nothing more; the login can still be refused over the shop or
    // a held account set.
    attempt.Succeeded();
    return proven;
}

std::optional<std::string> TLoginService::LoginServiceLogin(const std::string& userId, const std::string& password,
                                                            const std::string& connectionName, std::int64_t shop,
                                                            ::kvLibrary::UserInfo& info) {
    rm::CallContext& call = rm::CallContext::require();
    // Every refusal goes through here so that the caller is not left with a session. It is also
    // used after the new session has been created, when the account set turns out to be held.
    auto refuse = [&](std::string reason) -> std::optional<std::string> {
        call.endSession();
        return reason;
    };
    auto proof = Prove(userId, password, connectionName);
    if (auto* refusal = std::get_if<std::string>(&proof)) return refuse(*refusal);
    // These names refer into proof, which must stay unchanged while they are in use.
    const auto& [id, employee] = std::get<Proven>(proof);
    const std::string peer = call.clientAddress();

    // The shop he chose must be one of his (never the client's word); none chosen is his own.
    std::int64_t sessionShop = employee.shopId;
    // Zero or less means that no shop was chosen, and the employee's own shop needs no lookup.
    // With own shop 3, asking for 0 or 3 gives 3, while 8 must be found among the permitted shops.
    if (shop > 0 && shop != employee.shopId) {
        const auto shops = ShopsOfLogin(module_, connectionName, id, employee.shopId);
        const auto chosen = std::find_if(shops.begin(), shops.end(), [&](const LoginShop& s) { return s.id == shop; });
        if (chosen == shops.end()) {
            // Fetched just to word the refusal: an existing shop is named, an unknown one is shown
            // by its number.
            const std::string name = ShopName(module_, connectionName, shop);
            ServerObject().LogIt("登录被拒：账套<" + connectionName + "> 用户<" + std::to_string(id) + "> 来自 " + peer + "：门店<" +
                                 std::to_string(shop) + ">");
            return refuse(name.empty() ? Format(kUnknownShop, std::to_string(shop)) : Format(kShopNotPermitted, name));
        }
        sessionShop = shop;
    }
    ServerObject().LogIt("登录：账套<" + connectionName + "> 用户<" + std::to_string(id) + "> 来自 " + peer + " 门店<" +
                         std::to_string(sessionShop) + ">");

    // Proven: only now does the caller get a session, with an id the server chose.
    std::shared_ptr<rm::Session> session = call.createSession();
    // These values must be set before the session object is loaded below, since it reads them back
    // from the session by name. Both ids are stored as text.
    session->setValue("ClientAddress", rm::Variant(call.clientAddress()));
    session->setValue("ConnectionName", rm::Variant(connectionName));
    session->setValue("UserID", rm::Variant(std::to_string(id)));
    session->setValue("UserCode", rm::Variant(employee.code));
    session->setValue("UserName", rm::Variant(employee.name));
    session->setValue("ShopID", rm::Variant(std::to_string(sessionShop)));

    // Takes over the bytes of the session's id, so that the object can later be found from the
    // session.
    auto object = std::make_shared<kv::server::TkvSessionObject>(kv::Guid::fromBytes(session->id().bytes().data()));
    object->Load([&](std::string_view name) { return session->text(name); });
    // While a month or year close, an opening or a rebuild holds the account set, nobody logs in
    // to it; the check and the new session's entry in the list are one step under the list's lock.
    bool held = false;
    {
        kv::server::SessionListLock lock(kv::server::SessionObjectList());
        held = kv::server::SessionObjectList().AccountSetHeld(connectionName);
        if (!held) kv::server::SessionObjectList().Add(object);
    }
    // The refusal comes after the list's lock is released; the object was not added, so just the
    // session remains to be ended.
    if (held) return refuse(kAccountSetHeld);

    // Filled on success alone; after a refusal the structure is as the caller passed it.
    info.SessionID = session->id().toString();
    info.UserID = std::to_string(id);
    ServerObject().PostMessage(kv::server::WM_SESSIONS_CHANGED);
    return std::nullopt;
}

// Shop 0 stands for no choice, which logs in to the employee's own shop.
bool TLoginService::ClientLogin(const std::string& AUserId, const std::string& APassword,
                                const std::string& AConnectionName, std::string& AErrorMessage) {
    return ClientLoginToShop(AUserId, APassword, AConnectionName, 0, AErrorMessage);
}

// Discards the filled UserInfo and reports just the flag. The message is written on refusal and
// left untouched on success; a malformed user id still comes out as an exception.
bool TLoginService::ClientLoginToShop(const std::string& AUserId, const std::string& APassword, const std::string& AConnectionName,
                                      const std::int64_t& AShopId, std::string& AErrorMessage) {
    ::kvLibrary::UserInfo info;
    if (auto reason = LoginServiceLogin(AUserId, APassword, AConnectionName, AShopId, info)) {
        AErrorMessage = *reason;
        return false;
    }
    return true;
}

bool TLoginService::GetLoginShops(const std::string& AUserId, const std::string& APassword, const std::string& AConnectionName,
                                  std::optional<::kvLibrary::LoginShopArray>& AShops, std::string& AErrorMessage) {
    // Set to an empty array first, so the result holds a value even when the login is refused.
    AShops.emplace();
    auto proof = Prove(AUserId, APassword, AConnectionName);
    // this call makes no session: one the call came with stays as it was
    if (auto* refusal = std::get_if<std::string>(&proof)) {
        AErrorMessage = *refusal;
        return false;
    }
    const auto& [id, employee] = std::get<Proven>(proof);
    for (const auto& shop : ShopsOfLogin(module_, AConnectionName, id, employee.shopId)) {
        ::kvLibrary::Entity e;
        e.id = shop.id;
        e.code = shop.code;
        e.name = shop.name;
        AShops->push_back(e);
    }
    return true;
}

bool TLoginService::Login(const std::string& aUserID, const std::string& aPassword, const std::string& aConnectionName,
                          std::optional<::kvLibrary::UserInfo>& aUserInfo) {
    // The structure is present on refusal as well: this method has no message parameter, so the
    // reason travels as the single element of Attributes.
    aUserInfo.emplace();
    if (auto reason = LoginServiceLogin(aUserID, aPassword, aConnectionName, 0, *aUserInfo)) {
        aUserInfo->Attributes = ::kvLibrary::VariantArray{rm::Variant(*reason)};
        return false;
    }
    return true;
}

void TLoginService::Logout() {
    // The session is deleted when the call ends; the data module's session events then remove its
    // session object and refresh the online users.
    rm::CallContext::require().endSession();
}

// Asks by user id alone; the account set plays no part.
bool TLoginService::IsUserLogin(const std::int64_t& AUserId) {
    return kv::server::SessionObjectList().GetSessionObjectByUserId(AUserId) != nullptr;
}

::kvLibrary::StringArray TLoginService::GetConnectionNames() const {
    const auto names = ClientAccountSetNames();
    return ::kvLibrary::StringArray(names.begin(), names.end());
}

// The first name in profile order, or an empty text when there is no account set for clients.
std::string TLoginService::GetDefaultConnectionName() const {
    const auto names = GetConnectionNames();
    return names.empty() ? std::string() : names.front();
}

} // namespace kv::app
