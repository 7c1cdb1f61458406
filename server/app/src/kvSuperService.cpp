/*
 * Serves a client session's data calls. Activate binds the session and refuses a barred user;
 * Deactivate drops what the call cached and returns its connection. In between, connection and
 * schema are fetched on first need, and nested TransactionScopes share one transaction that the
 * outermost ends. Dataset reads go through GrantRead, which checks rights and adds row conditions,
 * then StreamGranted, which withholds columns. ApplyDeltas guards its deltas before writing the
 * first, and change notices go out after the commit. User id 0 is the administrator, whom the
 * right, shop and cost checks let pass.
 */
#include "kv/app/kvSuperService.hpp"

#include <atomic>

#include "kv/app/Administrator.hpp"
#include "kv/app/ChangeNotice.hpp"
#include "kv/app/LoginService.hpp"

#include "kv/app/ServerEvents.hpp"
#include "kv/app/ValueConversion.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/shared/Text.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/report/limits.hpp"
#include "zembra/remoting/call_context.hpp"
#include "zembra/remoting/runtime_errors.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace kv::app {

namespace rm = zembra::remoting;
namespace fb = zembra::fb;
namespace data = zembra::data;

namespace {

constexpr std::size_t kGoodsIdsPerCall = 500;
constexpr std::size_t kSelectedIdsRowLength = 14999;
const char* kAccountMoneyWithheld = "您没有“查看成本”的权限，看不到这个科目的金额，不能修改它的金额！";
const char* kPayableWithheld = "您看不到往来单位的应付款，不能修改它！";

kv::Guid ToKvGuid(const rm::Guid& g) { return kv::Guid::fromBytes(g.bytes().data()); }

fb::Timestamp NowTimestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Firebird counts fractions of a second in units of 1/10000, so the microseconds are divided
    // by 100: 123456 becomes 1234.
    const auto frac = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000 / 100;
    return fb::Timestamp::fromFields(tm.tm_year + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday), unsigned(tm.tm_hour),
                                     unsigned(tm.tm_min), unsigned(tm.tm_sec), unsigned(frac));
}

data::ParamValues ToParamValues(const std::optional<::kvLibrary::DataParameterArray>& params) {
    data::ParamValues out;
    if (params)
        for (const auto& p : *params) out.emplace_back(p.Name, ToDbValue(p.Value));
    return out;
}

// Names separated by "," or ";", blanks trimmed, empty ones left out.
std::vector<std::string> NameList(std::string_view text) {
    std::vector<std::string> names;
    std::string current;
    // Closes the name collected so far. Trimming comes before the test for empty, so "A, B; ;C"
    // gives A, B and C.
    auto flush = [&] {
        auto t = kv::Trim(current);
        if (!t.empty()) names.push_back(t);
        current.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ';') flush();
        else current += c;
    }
    // The last name has no separator behind it, so it needs a flush of its own.
    flush();
    return names;
}

void WriteParams(pugi::xml_node node, const std::vector<data::SchemaParam>& params) {
    for (const auto& p : params) {
        auto e = node.append_child("param");
        e.append_attribute("name") = p.name.c_str();
        e.append_attribute("type") = data::toString(p.type);
        // Zero means the type has no size or scale of its own, and the attribute is left out; a
        // reader has to take a missing attribute as 0.
        if (p.size) e.append_attribute("size") = p.size;
        if (p.scale) e.append_attribute("scale") = p.scale;
    }
}

void WriteDataset(pugi::xml_node root, const data::SchemaDataset& d) {
    auto node = root.append_child("dataset");
    node.append_attribute("name") = d.name.c_str();
    if (!d.table.empty()) node.append_attribute("table") = d.table.c_str();
    WriteParams(node, d.params);
    for (const auto& f : d.datasetFields()) {
        auto e = node.append_child("field");
        e.append_attribute("name") = f.name.c_str();
        e.append_attribute("type") = data::toString(f.type);
        if (f.size) e.append_attribute("size") = f.size;
        if (f.scale) e.append_attribute("scale") = f.scale;
        if (f.key) e.append_attribute("key") = true;
        if (f.required) e.append_attribute("required") = true;
        if (f.readOnly) e.append_attribute("readonly") = true;
        // This flag is written when it is false and the others when they are true, so a field
        // without attributes is an ordinary, writable one that is part of the delta.
        if (!f.inDelta) e.append_attribute("in-delta") = false;
    }
}

void WriteCommand(pugi::xml_node root, const data::SchemaCommand& c) {
    auto node = root.append_child("command");
    node.append_attribute("name") = c.name.c_str();
    // For a procedure the text is its name. For another kind it is the SQL statement, so nothing
    // of it is written and the client sees just the name and the parameters.
    if (c.kind == data::CommandKind::Procedure) node.append_attribute("procedure") = c.text.c_str();
    WriteParams(node, c.params);
}

// The description of datasets and commands that a client reads to build its tables: names,
// fields with their types, parameters. Never the statements.
std::string DescribeSchema(const data::Schema& schema, const std::vector<const data::SchemaDataset*>& datasets,
                           const std::vector<const data::SchemaCommand*>& commands) {
    pugi::xml_document doc;
    auto root = doc.append_child("schema");
    root.append_attribute("service") = schema.service().c_str();
    for (const auto* d : datasets) WriteDataset(root, *d);
    for (const auto* c : commands) WriteCommand(root, *c);
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

// The class datasets over SYSCLASSES: each holds the classes of one kind, whose CLASSTYPE is the
// dataset's name.
bool IsClassDataset(const data::SchemaDataset& ds) {
    if (!data::equalsNoCase(ds.table, "SYSCLASSES")) return false;
    for (const char* kind : {"GOODSCLASS", "PARTNERCLASS", "STOREHOUSECLASS"})
        if (data::equalsNoCase(ds.name, kind)) return true;
    return false;
}

// A class dataset writes only classes of its own kind: an insert of its kind (the kind is set when
// the delta leaves it out), an update or delete of a stored class of its kind that keeps the kind.
void CheckClassKind(fb::Attachment& att, fb::Transaction& tr, const data::SchemaDataset& ds, data::Delta& delta) {
    // The dataset's name in capitals is the class kind, so the name in the schema and the stored
    // CLASSTYPE have to agree.
    const std::string kind = kv::UpperCaseAscii(ds.name);
    if (delta.fieldIndex("CLASSTYPE") < 0) {
        // A delta without the kind: new rows get it, other rows carry it unchanged.
        delta.fields.push_back(data::Field{.name = "CLASSTYPE", .type = data::FieldType::String, .size = 40});
        for (auto& change : delta.changes) {
            if (change.kind != data::ChangeKind::Delete) {
                // Growing the row first makes back() the new column's slot even when the row
                // carried fewer values than the delta has fields. Updates get the same kind in
                // their old and new values, so the column does not count as changed.
                change.newValues.resize(delta.fields.size());
                change.newValues.back() = data::Value(kind);
            }
            if (change.kind != data::ChangeKind::Insert) {
                change.oldValues.resize(delta.fields.size());
                change.oldValues.back() = data::Value(kind);
            }
        }
    }
    const int typeField = delta.fieldIndex("CLASSTYPE");
    const int keyField = delta.fieldIndex("ID_");
    const std::string refused = "类别数据集 " + ds.name + " 只能修改“" + kind + "”类别";
    for (auto& change : delta.changes) {
        // Changes that are no longer pending are left alone.
        if (change.status != data::ChangeStatus::Pending) continue;
        if (change.kind != data::ChangeKind::Delete && typeField >= 0) {
            auto& values = change.newValues;
            const auto i = static_cast<std::size_t>(typeField);
            // An update that leaves the kind untouched passes here, as its stored kind is tested
            // further down. An insert with NULL receives the kind, while an update that sets NULL
            // or another kind is refused.
            if (i < values.size() && (change.kind == data::ChangeKind::Insert || change.changed(i))) {
                if (values[i].isNull() && change.kind == data::ChangeKind::Insert) values[i] = data::Value(kind);
                else if (values[i].isNull() || !data::equalsNoCase(kv::Trim(values[i].asString()), kind))
                    throw data::DataError(refused);
            }
        }
        if (change.kind == data::ChangeKind::Insert) continue;
        const auto& keys = change.oldValues;
        // Without the old key the stored row cannot be looked up, so the change is refused instead
        // of being let through unchecked.
        if (keyField < 0 || static_cast<std::size_t>(keyField) >= keys.size()) throw data::DataError(refused);
        fb::Statement st(att, tr, "SELECT CLASSTYPE FROM SYSCLASSES WHERE ID_ = :ID");
        st.set("ID", keys[static_cast<std::size_t>(keyField)]).open(tr);
        // The kind is read from the stored row, since the delta's old values are merely what the
        // client sent. A row that does not exist or has no kind counts as foreign and is refused
        // too.
        const bool ours = st.fetch() && !st.isNull(0) && data::equalsNoCase(kv::Trim(st.getString(0)), kind);
        st.close();
        if (!ours) throw data::DataError(refused);
    }
}

// Screens whose rights govern reading the tables of rights, bills and vouchers.
constexpr std::int64_t kPermitScreen = 0x6DDE42950104A00C;    // 系统授权
constexpr std::int64_t kCredenceScreen = 0x24F93B5100FFC2E0;  // 会计凭证

bool TableIs(const data::SchemaDataset& ds, std::initializer_list<const char*> tables) {
    for (const char* t : tables)
        if (data::equalsNoCase(ds.table, t)) return true;
    return false;
}

void CheckNoDynamicWhere(const std::string& whereXml) {
    if (!kv::Trim(whereXml).empty())
        throw data::DataError("动态条件只能以数据集条件的形式传送，不接受 XML 文本");
}

} // namespace

// --- the call's life --------------------------------------------------------------------------

TkvSuperService::TkvSuperService(TServerDataModule& module, std::string serviceName)
    : module_(module), serviceName_(std::move(serviceName)) {}

// Deactivate may run a second time after a call has ended: it leaves the members empty and then
// finds nothing to do.
TkvSuperService::~TkvSuperService() { Deactivate(); }

// Finds the server's session object for the call's session and binds it. The members are assigned
// last, after the checks, so a refusal leaves this service without a session.
void TkvSuperService::DoActivate(const std::string&) {
    rm::CallContext& call = rm::CallContext::require();
    const auto& session = call.session();
    if (!session) throw rm::sessionNotFoundError(call.request().sessionId);
    auto object = kv::server::SessionObjectList().GetSessionObject(ToKvGuid(session->id()));
    if (!object) throw rm::sessionNotFoundError(session->id());
    // The session's values are read into the object once, by the first call that finds it
    // unloaded; later calls of the session reuse them.
    if (!object->Loaded()) object->Load([&](std::string_view name) { return session->text(name); });
    // A session without a user (none was proved at login) does no work.
    if (object->UserId() < 0) throw rm::sessionNotFoundError(session->id());
    session_ = std::move(object);
    sessionId_ = session->id();
}

void TkvSuperService::Activate() {
    const std::string operation = rm::CallContext::require().request().messageName;
    DoActivate(operation);
    try {
        // The check itself takes a connection for the call. If it refuses, Deactivate gives
        // connection and session back before the error travels on.
        RefuseBarredUser();
    } catch (...) {
        Deactivate();
        throw;
    }
    answerMask_.emplace(*this);
    if (module_.Config().LogCalls)
        PostLogLine(kv::FormatNow("%Y-%m-%d %H:%M:%S") + " 服务激活: " + serviceName_ + " 方法：" + operation + " 用户: " +
                    session_->UserName() + " ");
}

// Ends the call in a fixed order: cached answers, open transaction, watchdog, temporary id lists,
// connection, session. The steps before ReleaseConnection may still need the connection, and
// nothing may leave this method as an exception. The caches have to go because the next call can
// belong to another user.
void TkvSuperService::Deactivate() noexcept {
    changeNotices_.clear();
    answerMask_.reset();
    shopsOfUser_.reset();
    partnerScope_.reset();
    unusedStorehouses_.reset();
    grantedScopes_.clear();
    schema_.reset();
    mayViewCost_.reset();
    moneyWithheldTypes_.reset();
    payableWithheld_.reset();
    EndTransaction();
    // The watch stops before the clean-up below, so the watchdog cannot cancel the deletes.
    // Whether it had already cancelled something is kept for ReleaseConnection.
    const bool cancelled = StopWatching();
    // The id lists may have been committed by scopes of their own, so the rollback above does not
    // remove them. They are deleted in a separate transaction, and calls that made no list skip
    // this.
    if (lease_ && (!tmpGoodsLists_.empty() || !selectedLists_.empty())) {
        try {
            fb::Transaction tr(lease_->attachment());
            fb::Statement goods(lease_->attachment(), tr, "DELETE FROM TMPGOODSIDS WHERE SESSIONID = :id");
            for (auto id : tmpGoodsLists_) goods.set("id", id).execute(tr);
            fb::Statement selected(lease_->attachment(), tr, "DELETE FROM SELECTEDIDS WHERE SESSIONID = :id");
            for (auto id : selectedLists_) selected.set("id", id).execute(tr);
            tr.commit();
        } catch (const fb::Error& e) {
            // The lease is told of the database error, and the call's end goes on: a failed
            // clean-up is logged and does not spoil an answer that is already made.
            lease_->noteError(e);
            LogIt(std::string("清除临时编号失败：") + e.what());
        } catch (...) {
        }
    }
    tmpGoodsLists_.clear();
    selectedLists_.clear();
    ReleaseConnection(cancelled);
    session_.reset();
    sessionId_ = rm::Guid{};
}

// Asked at each activation, not just at login, so barring an employee also takes effect on
// sessions that are already open. The session is ended along with the refusal.
void TkvSuperService::RefuseBarredUser() {
    if (EmployeeMayLogIn(Connection(), SessionObject().UserId())) return;
    rm::CallContext::require().endSession();
    throw std::runtime_error(kLoginDisabled);
}

kv::server::TkvSessionObject& TkvSuperService::SessionObject() const {
    if (!session_) throw std::logic_error(serviceName_ + ": no session is bound outside a call");
    return *session_;
}

// Before DoActivate has bound the session object, the name is taken from the raw session of the
// current call; without a call it is empty.
std::string TkvSuperService::ConnectionName() const {
    if (session_) return session_->ConnectionName();
    if (auto* call = rm::CallContext::current(); call && call->session()) return call->session()->text("ConnectionName");
    return {};
}

// Trimmed and put in capitals, so that " demo" and "DEMO" come to the same lock scope, DEMO.
kv::server::LockScope TkvSuperService::AccountSetLocks() const {
    return {kv::UpperCaseAscii(kv::Trim(ConnectionName()))};
}

// The first use leases a connection and later uses in the call get the same one. A call without a
// known user passes an empty holder and so takes no user's share.
fb::Attachment& TkvSuperService::Connection() {
    // a user's calls hold their share of the pool, so that others always get a connection
    if (!lease_)
        UseConnection(module_.AcquireConnection(
            ConnectionName(), session_ && session_->UserId() != kv::server::TkvSessionObject::kNobody ? TServerDataModule::ConnectionHolder(session_->UserId()) : std::string()));
    return lease_->attachment();
}

void TkvSuperService::UseConnection(data::Lease lease) {
    lease_.emplace(std::move(lease));
    std::function<bool()> clientGone;
    std::string what = serviceName_;
    if (auto* call = rm::CallContext::current()) {
        // The function keeps a bare pointer to the call's transport. It must not be asked after
        // the call has ended, which is why the watch is stopped in Deactivate.
        clientGone = [transport = &call->transport()] { return transport->peerClosed(); };
        what += "." + call->request().messageName;
    }
    // The watch works on the raw handle of this lease, so it has to be stopped before the lease is
    // returned; otherwise a late cancel could hit the connection's next holder.
    watch_ = module_.CallWatchdog().Start(lease_->attachment().raw(), std::move(what), std::move(clientGone));
}

bool TkvSuperService::StopWatching() noexcept {
    // Read before the watch is replaced, since the answer is lost with it.
    const bool cancelled = watch_.Cancelled();
    watch_ = {};  // no cancel from here on
    return cancelled;
}

void TkvSuperService::ReleaseConnection(bool cancelled) noexcept {
    // A connection whose work was cancelled may still hold the cancel for its next statement.
    if (lease_ && cancelled) lease_->markBroken();
    lease_.reset();
}

// Whatever is still open here was not committed, so it is rolled back. A failing rollback is
// swallowed and the object is dropped either way, because this runs during clean-up.
void TkvSuperService::EndTransaction() noexcept {
    if (!transaction_) return;
    try {
        if (transaction_->active()) transaction_->rollback();
    } catch (...) {
    }
    transaction_.reset();
}

// Sets the call's own connection and watch aside and puts a round's connection in their place, so
// that the service's methods use it without knowing. The destructor puts the call's connection
// back.
TkvSuperService::RoundConnectionScope::RoundConnectionScope(TkvSuperService& service) : service_(service) {
    // An open transaction belongs to the connection it was begun on. With the lease exchanged
    // under it, its statements would be made on a different attachment.
    if (service_.InTransaction()) throw std::logic_error(service_.serviceName_ + ": a round's connection is taken outside a transaction");
    service_.EndTransaction();
    callLease_ = std::exchange(service_.lease_, std::nullopt);
    callWatch_ = std::move(service_.watch_);
    try {
        service_.UseConnection(service_.module_.AcquireRoundConnection(service_.ConnectionName()));
    } catch (...) {
        // When a constructor throws, its destructor does not run, so the call's own connection has
        // to be put back here.
        Restore();
        throw;
    }
}

TkvSuperService::RoundConnectionScope::~RoundConnectionScope() {
    // The round's transaction ends first, while its connection is still leased; then the watch
    // stops, the connection is released, and the call's own lease and watch return.
    service_.EndTransaction();
    service_.ReleaseConnection(service_.StopWatching());
    Restore();
}

void TkvSuperService::RoundConnectionScope::Restore() noexcept {
    service_.lease_ = std::exchange(callLease_, std::nullopt);
    service_.watch_ = std::move(callWatch_);
}

// One schema serves the whole call. Pointers and references to its datasets and commands, as the
// methods below keep them, may be used until Deactivate resets it.
const data::Schema& TkvSuperService::Schema() {
    if (!schema_) schema_ = module_.DescribedSchemaOf(serviceName_, ConnectionName(), Connection());
    return *schema_;
}

fb::Transaction& TkvSuperService::Transaction() {
    if (!InTransaction()) throw std::logic_error(serviceName_ + ": no transaction is open");
    return *transaction_;
}

// Begins a transaction if none is open and otherwise joins the open one. A joining scope does not
// change the access: asking for read-write inside a read-only transaction still leaves it
// read-only, so the outermost scope has to ask for what the inner ones need.
TkvSuperService::TransactionScope::TransactionScope(TkvSuperService& service, Access access) : service_(service) {
    if (!service_.InTransaction()) {
        service_.transaction_.emplace(service_.Connection(), access == Access::ReadOnly
                                                                 ? fb::TransactionOptions::readOnlySnapshot()
                                                                 : fb::TransactionOptions{});
        began_ = true;
    }
}

// A scope left without Commit, by an exception for instance, rolls back what it began. A scope
// that merely joined does nothing here, so an error inside it has to reach the outer scope; if it
// is swallowed, the outer Commit also writes the inner scope's work.
TkvSuperService::TransactionScope::~TransactionScope() {
    if (!done_) Rollback();
}

void TkvSuperService::TransactionScope::Commit() {
    // Just the scope that began the transaction commits it; in a joined scope Commit merely marks
    // the scope as done.
    if (began_ && !done_) {
        service_.transaction_->commit();
        service_.transaction_.reset();
        done_ = true;
        // Posted after the transaction is gone, so listeners hear of rows that are really stored
        // and a failing commit announces nothing.
        service_.PostChangeNotices();
    }
    done_ = true;
}

void TkvSuperService::TransactionScope::Rollback() noexcept {
    if (began_ && !done_) {
        try {
            if (service_.transaction_ && service_.transaction_->active()) service_.transaction_->rollback();
        } catch (...) {
        }
        service_.transaction_.reset();
        service_.changeNotices_.clear();  // nothing of it was written
    }
    done_ = true;
}

void TkvSuperService::PostChangeNotices() noexcept {
    // The list is taken out first, so a notice cannot be posted twice and one that is queued
    // during posting stays for the next commit.
    auto notices = std::exchange(changeNotices_, {});
    for (auto& notice : notices) {
        // The write is already committed at this point. A notice that fails is therefore logged,
        // and the remaining ones are still posted.
        try {
            notice.Post();
        } catch (const std::exception& e) {
            LogIt(std::string("变动通知未能送出：") + e.what());
        } catch (...) {
        }
    }
}

void TkvSuperService::LogIt(const std::string& text) const { kv::server::ServerObject().LogIt(text); }

void TkvSuperService::RaiseNotAvailable(std::string_view service, std::string_view operation) {
    throw rm::RemoteException(kNotAvailableClass, "服务器的这个版本还不提供 " + std::string(service) + "." +
                                                      std::string(operation) + "（not available in this version）");
}

void TkvSuperService::RequireAdministratorForSql() const { kv::app::RequireAdministrator(SessionObject().UserId(), kSqlAdministratorOnly); }

void TkvSuperService::RequireAdministrator(const char* refusal) const {
    kv::app::RequireAdministrator(SessionObject().UserId(), refusal ? refusal : kAdministratorOnly);
}

// PERMITFLAGS holds one bit per permit type, counted from 0: flags 5 (binary 101) grant types 0
// and 2 but not 1. If a user has several rows for an action, the one with the lowest ID_ counts;
// no row or NULL means no right.
bool TkvSuperService::HasPermit(std::int64_t actionId, int permitType) {
    const std::int64_t user = SessionObject().UserId();
    if (user == 0) return true;
    TransactionScope scope(*this, Access::ReadOnly);
    fb::Statement st(Connection(), scope.Transaction(),
                     "SELECT FIRST 1 PERMITFLAGS FROM PERMIT WHERE USER_ID = :U AND ACTIONID = :A "
                     "AND COALESCE(OWNER_TYPE, 0) = 0 ORDER BY ID_");
    st.set("U", user).set("A", actionId).open(scope.Transaction());
    const bool granted = st.fetch() && !st.isNull(0) && ((st.getInt64(0) >> permitType) & 1) != 0;
    st.close();
    scope.Commit();
    return granted;
}

// The session's shop comes first and the others follow by id: with own shop 5 and the rule
// admitting 2, 5 and 7, the result is 5, 2, 7. A session without a shop counts as shop 2. The list
// is kept until the call ends.
std::vector<std::int64_t> TkvSuperService::ShopsOfUser() {
    if (shopsOfUser_) return *shopsOfUser_;
    const std::int64_t own = SessionObject().GetShopId() > 0 ? SessionObject().GetShopId() : 2;
    std::vector<std::int64_t> shops{own};
    // the shops of the one rule every check asks (F_USER_MAY_ACT_FOR_SHOP), the session's first
    TransactionScope scope(*this, Access::ReadOnly);
    fb::Statement st(Connection(), scope.Transaction(),
                     "SELECT S.ID_ FROM SHOP S WHERE F_USER_MAY_ACT_FOR_SHOP(:U, :OWN, S.ID_) = 1 ORDER BY S.ID_");
    st.set("U", SessionObject().UserId()).set("OWN", SessionObject().GetShopId()).open(scope.Transaction());
    while (st.fetch())
        if (st.getInt64(0) != own) shops.push_back(st.getInt64(0));
    st.close();
    scope.Commit();
    shopsOfUser_ = shops;
    return shops;
}

// Asks the database anew each time it is called; code that loops over rows, such as CheckRowShops,
// has to remember the answers itself.
bool TkvSuperService::MayActForShop(std::int64_t shop) {
    if (SessionObject().UserId() == 0) return true;
    TransactionScope scope(*this, Access::ReadOnly);
    fb::Statement st(Connection(), scope.Transaction(), "SELECT F_USER_MAY_ACT_FOR_SHOP(:U, :S, :SHOP) FROM RDB$DATABASE");
    st.set("U", SessionObject().UserId()).set("S", SessionObject().GetShopId()).set("SHOP", shop).open(scope.Transaction());
    const bool may = st.fetch() && st.getInt64(0) == 1;
    st.close();
    scope.Commit();
    return may;
}

// Hands the shop back once it is allowed, so that the check can stand inside an expression, as in
// AskedShop.
std::int64_t TkvSuperService::CheckShopOfCall(std::int64_t shop) {
    if (!MayActForShop(shop)) throw data::DataError("您没有查看该门店数据的权限！");
    return shop;
}

std::int64_t TkvSuperService::SessionShop() {
    return SessionObject().GetShopId() > 0 ? SessionObject().GetShopId() : 2;
}

// Zero or a negative number stands for the session's own shop, which needs no check; a shop named
// by the caller does.
std::int64_t TkvSuperService::AskedShop(std::int64_t asked) {
    return asked > 0 ? CheckShopOfCall(asked) : SessionShop();
}

// Shop 2 also owns the rows that name no shop, by NULL or by 0. For shop 5 the condition is just
// column = 5; for shop 2 it has three alternatives. The SQL texts below express the same rule as
// COALESCE(NULLIF(x, 0), 2).
data::WhereExpr TkvSuperService::RowsOfShop(const std::string& column, std::int64_t shop) {
    using W = data::WhereExpr;
    W own = W::condition(column, W::Op::Equal, data::Value(shop));
    if (shop != 2) return own;
    return W::anyOf({std::move(own), W::isNull(column), W::condition(column, W::Op::Equal, data::Value(std::int64_t{0}))});
}

void TkvSuperService::checkAccess(std::span<const rm::AccessRight> rights, std::string_view refusal) {
    if (SessionObject().UserId() == 0) return;
    // One of the listed rights is enough. The message names the first of them, so the order of the
    // list decides what a refused user reads.
    for (const auto& r : rights)
        if (HasPermit(r.action, r.permit)) return;
    if (!refusal.empty()) throw data::DataError(std::string(refusal));
    // With no right listed the call is the administrator's alone. The code below takes the first
    // right, so it depends on this call throwing for other users.
    if (rights.empty()) RequireAdministrator();
    static const char* const names[] = {"", "新建", "修改", "删除", "打印", "打印预览", "审核", "红冲", "打印样式", "快速导出", "查看凭证"};
    const auto& first = rights.front();
    const std::string right = first.permit >= 0 && first.permit < static_cast<int>(std::size(names))
                                  ? names[first.permit] : std::to_string(first.permit);
    throw data::DataError("您没有“" + std::string(first.screen) + "”的" + right + "权限！");
}

namespace {
// Shared by the whole process and atomic, because it can be set and read on different threads.
// While it is null, AskBillRule refuses every user but the administrator.
std::atomic<TkvSuperService::BillReadRule> billReadRule{nullptr};
}

void TkvSuperService::SetBillReadRule(BillReadRule rule) { billReadRule = rule; }

namespace {
// While no rule is registered, PayableWithheld hides the payables from users who may not view
// costs.
std::atomic<TkvSuperService::SupplierPayerRule> supplierPayerRule{nullptr};
}

void TkvSuperService::SetSupplierPayerRule(SupplierPayerRule rule) { supplierPayerRule = rule; }

// Sends an id to the check for its scope. An id of 0 or less names nothing and passes. Shops,
// accounts and bills have methods of their own; storehouses and partners are asked of the database
// below.
void TkvSuperService::checkScope(rm::Scope scope, std::int64_t id) {
    if (id <= 0 || SessionObject().UserId() == 0) return;
    if (scope == rm::Scope::Shop) {
        CheckShopOfCall(id);
        return;
    }
    if (scope == rm::Scope::Account || scope == rm::Scope::AccountRows) {
        // The flag tells a request for one account's figure, which is refused if withheld, from a
        // request for rows, where just the account's shop is checked.
        checkAccount(id, scope == rm::Scope::Account);
        return;
    }
    if (scope == rm::Scope::Bill || scope == rm::Scope::BillDetail) {
        CheckBillOfCall(scope == rm::Scope::Bill ? id : BillOfLine(id));
        return;
    }
    if (scope == rm::Scope::BillShop) {
        CheckBillShopOfCall(id);
        return;
    }
    // a storehouse or a partner: the rule lives in the database (F_USER_MAY_USE_STOREHOUSE,
    // F_USER_MAY_USE_PARTNER), which the bill checks and the lists read as well
    const bool storehouse = scope == rm::Scope::Storehouse;
    const std::pair granted{scope, id};
    // Grants are remembered for the call, so the same storehouse or partner is looked up once. A
    // refusal throws and is not stored.
    if (std::find(grantedScopes_.begin(), grantedScopes_.end(), granted) != grantedScopes_.end()) return;
    TransactionScope tx(*this, Access::ReadOnly);
    fb::Statement st(Connection(), tx.Transaction(),
                     storehouse ? "SELECT F_USER_MAY_USE_STOREHOUSE(:U, :S, S.ID_), S.NAME_, "
                                  "(SELECT H.NAME_ FROM SHOP H WHERE H.ID_ = F_STOREHOUSE_SHOP(S.ID_)) FROM STOREHOUSE S WHERE S.ID_ = :ID"
                                : "SELECT F_USER_MAY_USE_PARTNER(:U, :S, P.ID_), P.NAME_, CAST(NULL AS VARCHAR(100)) FROM PARTNER P WHERE P.ID_ = :ID");
    st.set("U", SessionObject().UserId()).set("S", SessionObject().GetShopId()).set("ID", id).open(tx.Transaction());
    // An unknown id yields no row and passes, and is then remembered like a grant. The result is
    // denied when the rule answers 0.
    const bool denied = st.fetch() && st.getInt64(0) == 0;  // no such row: nothing of it to hand out
    const auto text = [&](int column) { return denied && !st.isNull(column) ? st.getString(column) : std::string(); };
    const std::string name = text(1), shopName = text(2);
    st.close();
    tx.Commit();
    if (!denied) {
        grantedScopes_.push_back(granted);
        return;
    }
    if (storehouse) throw data::DataError("仓库“" + name + "”属于门店“" + shopName + "”，您没有该门店的权限！");
    throw data::DataError("您没有使用往来单位\"" + name + "\"的权限！");
}

// Tells what must be kept out of an answer's dataset, by the dataset's name. An empty result means
// nothing is withheld; that also holds for a name the schema does not know and for the
// administrator.
std::optional<data::WithheldColumns> TkvSuperService::withheld(std::string_view name) {
    if (!session_ || SessionObject().UserId() == 0) return std::nullopt;
    const data::SchemaDataset* ds = Schema().findDataset(name);
    if (!ds) return std::nullopt;
    auto out = CostWithheld(*ds);
    if (!ds->shop.empty() && ds->findField(ds->shop)) {
        // a dataset of shop figures that names each row's shop: the rows of the user's shops
        if (!out) out.emplace();
        out->shopColumn = ds->shop;
        // This limit holds apart from the cost columns: a user who may view costs still gets just
        // the rows of his own shops.
        out->shops = ShopsOfUser();
    }
    return out;
}

void TkvSuperService::checkScope(rm::Scope scope, std::string_view code) {
    if (scope != rm::Scope::Account && scope != rm::Scope::AccountRows)
        throw std::logic_error("the call gate checks an account by its code, nothing else by a text");
    checkAccount(std::string(code), scope == rm::Scope::Account);
}

// Two rules apply: the account's shop must be open to the user, and with oneFigure its money must
// be visible to him. Without oneFigure the second rule does not refuse the call.
void TkvSuperService::checkAccount(std::int64_t id, bool oneFigure) {
    if (id <= 0 || SessionObject().UserId() == 0) return;
    TransactionScope tx(*this, Access::ReadOnly);
    fb::Statement st(Connection(), tx.Transaction(),
                     "SELECT COALESCE(NULLIF(SHOP_ID, 0), 2), F_ACCOUNT_MONEYVISIBLE(:U, CODE_), TRIM(CODE_) || ' ' || TRIM(NAME_) FROM ACCOUNT WHERE ID_ = :ID");
    st.set("U", SessionObject().UserId()).set("ID", id).open(tx.Transaction());
    const bool found = st.fetch();  // no such account: nothing of it to hand out
    const std::int64_t shop = found ? st.getInt64(0) : 2;
    const bool withheld = found && !st.isNull(1) && st.getInt64(1) == 0;
    const std::string name = found && !st.isNull(2) ? st.getString(2) : std::string();
    st.close();
    tx.Commit();
    if (!found) return;
    // Shop before money, so someone without rights in the shop is refused before the message with
    // the account's code and name can be made.
    CheckShopOfCall(shop);
    if (withheld && oneFigure) throw data::DataError(AccountFiguresRefusal(name));
}

void TkvSuperService::checkAccount(const std::string& code, bool oneFigure) {
    // a code names the account in every shop's chart: only its figures are in question
    if (!oneFigure || SessionObject().UserId() == 0 || MayViewCost()) return;
    TransactionScope tx(*this, Access::ReadOnly);
    fb::Statement st(Connection(), tx.Transaction(),
                     "SELECT F_ACCOUNT_MONEYVISIBLE(:U, :C), (SELECT FIRST 1 TRIM(A.CODE_) || ' ' || TRIM(A.NAME_) FROM ACCOUNT A "
                     "WHERE A.CODE_ = :C ORDER BY IIF(COALESCE(NULLIF(A.SHOP_ID, 0), 2) = :S, 0, 1)) FROM RDB$DATABASE");
    // The same code can exist in several shops. The session's shop is passed so that the account
    // name in the refusal comes from its chart first, and from another shop's if it has none.
    st.set("U", SessionObject().UserId()).set("C", code).set("S", SessionShop())
        .open(tx.Transaction());
    const bool withheld = st.fetch() && !st.isNull(0) && st.getInt64(0) == 0;
    const std::string name = withheld && !st.isNull(1) ? st.getString(1) : code;
    st.close();
    tx.Commit();
    if (withheld) throw data::DataError(AccountFiguresRefusal(name));
}

// Translates the scope word declared in the schema into a check of the value; NULL names nothing
// and passes. The word "account" is not handled here, because BindSessionParams has to tell codes
// from ids first.
void TkvSuperService::CheckScopeOf(std::string_view scope, const data::Value& value) {
    if (value.isNull()) return;
    if (scope == "storehouse") checkScope(rm::Scope::Storehouse, value.asInt64());
    else if (scope == "shop") checkScope(rm::Scope::Shop, value.asInt64());
    else if (scope == "partner") checkScope(rm::Scope::Partner, value.asInt64());
    else if (scope == "bill") CheckBillOfCall(value.asInt64());
    else if (scope == "billdetail" && value.asInt64() > 0 && SessionObject().UserId() != 0) CheckBillOfCall(BillOfLine(value.asInt64()));
}

// Gives the bill that a detail line belongs to, or 0 when the line does not exist. AskBillRule
// lets 0 pass, so an unknown line is not refused.
std::int64_t TkvSuperService::BillOfLine(std::int64_t line) {
    // an id naming no line names no bill: nothing of it to hand out
    if (line <= 0 || SessionObject().UserId() == 0) return 0;
    std::int64_t bill = 0;
    TransactionScope tx(*this, Access::ReadOnly);
    fb::Statement st(Connection(), tx.Transaction(), "SELECT BILL_ID FROM BILLDETAIL WHERE ID_ = :L");
    st.set("L", line).open(tx.Transaction());
    if (st.fetch() && !st.isNull(0)) bill = st.getInt64(0);
    st.close();
    tx.Commit();
    return bill;
}

namespace {
void AskBillRule(TkvSuperService& service, std::int64_t bill, bool screen) {
    if (bill <= 0 || service.SessionObject().UserId() == 0) return;
    // The pointer is copied once, so the test for null and the call use the same rule even if
    // another one is registered in between. A missing rule refuses the read.
    const TkvSuperService::BillReadRule rule = billReadRule;
    if (!rule) throw data::DataError("单据的读取规则没有登记，不能读取单据！");
    rule(service, bill, screen);
}
} // namespace

// Differs from CheckBillShopOfCall in nothing but the flag handed to the registered rule, which
// decides what the flag adds.
void TkvSuperService::CheckBillOfCall(std::int64_t bill) { AskBillRule(*this, bill, true); }

void TkvSuperService::CheckBillShopOfCall(std::int64_t bill) { AskBillRule(*this, bill, false); }

namespace {
// The permit types' names, as the rights editor shows them.
std::string PermitName(int permit) {
    // The position is the permit type: 2 gives 修改 and 6 gives 审核. A type outside the table is
    // shown as its number, so a new type still yields a message.
    static const char* const names[] = {"", "新建", "修改", "删除", "打印", "打印预览", "审核", "红冲", "打印样式", "快速导出", "查看凭证"};
    return permit >= 0 && permit < static_cast<int>(std::size(names)) ? names[permit] : std::to_string(permit);
}

// Joins ids for an SQL list: 3 and 8 give "3, 8". They are integers and need no quoting. An empty
// list gives an empty text, which SQL does not accept between the brackets of IN, so callers test
// for it first.
std::string IdList(const std::vector<std::int64_t>& ids) {
    std::string out;
    for (const auto id : ids) out += (out.empty() ? "" : ", ") + std::to_string(id);
    return out;
}
} // namespace

// Decides whether the user may read the dataset at all; which of its rows he gets is settled by
// ReadLimit and BindRows. One of the declared rights is enough.
void TkvSuperService::CheckMayRead(const data::ReadDeclaration& read, std::string_view what) {
    if (SessionObject().UserId() == 0 || read.kind == data::ReadDeclaration::Kind::Anyone) return;
    // one that declares no one is the administrator's alone, as one declared his
    if (read.kind != data::ReadDeclaration::Kind::Rights) throw data::DataError("只有系统管理员可以读取“" + std::string(what) + "”！");
    for (const auto& right : read.rights)
        if (HasPermit(right.action, right.permit)) return;
    // Taking the first right assumes that a declaration of kind Rights lists at least one.
    const auto& first = read.rights.front();
    throw data::DataError("您没有“" + first.screen + "”的" + PermitName(first.permit) + "权限，不能读取“" + std::string(what) + "”！");
}

// Returns a condition for the SQL text, or an empty text when no limit applies. With scope 3, user
// 7 and column P.ID_ it reads F_PARTNER_ID_IN_SCOPE(3, 7, P.ID_) = 1. The scope is read once a
// call, and 0, NULL or no row mean unrestricted.
std::string TkvSuperService::PartnerRowsOf(std::string_view column) {
    const std::int64_t user = SessionObject().UserId();
    if (user == 0) return {};
    if (!partnerScope_) {
        TransactionScope scope(*this, Access::ReadOnly);
        fb::Statement st(Connection(), scope.Transaction(), "SELECT F_USER_PARTNER_SCOPE(:U, :S) FROM RDB$DATABASE");
        st.set("U", user).set("S", SessionObject().GetShopId()).open(scope.Transaction());
        partnerScope_ = st.fetch() && !st.isNull(0) ? st.getInt64(0) : 0;
        st.close();
        scope.Commit();
    }
    if (*partnerScope_ == 0) return {};
    // a function of the row's column, never a sub-select: a column the statement names without its
    // table would be read as the sub-select's own
    return "F_PARTNER_ID_IN_SCOPE(" + std::to_string(*partnerScope_) + ", " + std::to_string(user) + ", " + std::string(column) + ") = 1";
}

// Works from the storehouses the user may not use, read once a call. No such storehouse means no
// condition.
std::string TkvSuperService::StorehouseRowsOf(std::string_view column) {
    const std::int64_t user = SessionObject().UserId();
    if (user == 0) return {};
    if (!unusedStorehouses_) {
        TransactionScope scope(*this, Access::ReadOnly);
        fb::Statement st(Connection(), scope.Transaction(),
                         "SELECT ID_ FROM STOREHOUSE WHERE F_USER_MAY_USE_STOREHOUSE(:U, :S, ID_) = 0 ORDER BY ID_");
        st.set("U", user).set("S", SessionObject().GetShopId()).open(scope.Transaction());
        unusedStorehouses_.emplace();
        while (st.fetch()) unusedStorehouses_->push_back(st.getInt64(0));
        st.close();
        scope.Commit();
    }
    if (unusedStorehouses_->empty()) return {};
    // a long list is asked row by row of the one rule instead
    if (unusedStorehouses_->size() > 1000)
        return "F_USER_MAY_USE_STOREHOUSE(" + std::to_string(user) + ", " + std::to_string(SessionObject().GetShopId()) + ", " +
               std::string(column) + ") = 1";
    // With storehouses 4 and 9 closed to him the text reads COALESCE(column, 0) NOT IN (4, 9).
    // Without COALESCE a NULL would make the comparison unknown and the row would vanish, although
    // it names no closed storehouse.
    return "COALESCE(" + std::string(column) + ", 0) NOT IN (" + IdList(*unusedStorehouses_) + ")";
}

std::string TkvSuperService::ShopRowsOf(std::string_view column) {
    const std::int64_t user = SessionObject().UserId();
    if (user == 0) return {};
    // A row with NULL or 0 as its shop is judged as one of shop 2, as in RowsOfShop.
    return "F_USER_MAY_ACT_FOR_SHOP(" + std::to_string(user) + ", " + std::to_string(SessionObject().GetShopId()) + ", COALESCE(NULLIF(" +
           std::string(column) + ", 0), 2)) = 1";
}

std::optional<data::WhereExpr> TkvSuperService::UsableStorehouses(const std::string& column) {
    // A text that is not empty also proves that unusedStorehouses_ is filled and has entries,
    // which the loop below relies on.
    if (StorehouseRowsOf(column).empty()) return std::nullopt;  // reads the ones he may not use, once a call
    std::vector<data::Value> unused;
    for (const auto id : *unusedStorehouses_) unused.emplace_back(id);
    return data::WhereExpr::negate(data::WhereExpr::isIn(column, std::move(unused)));
}

// The right to read comes first, so a user without it is refused before the limits are worked out.
TkvSuperService::GrantedRead TkvSuperService::GrantRead(const data::SchemaDataset& ds) {
    CheckMayRead(ds.read, ds.name);
    return BindRows(ds, ReadLimit(ds));
}

// Turns the dataset's partner and storehouse columns into conditions on top of the given limit.
// The schema's dataset is copied just when a column has to be added; otherwise the grant points to
// the declared one, which must outlive it.
TkvSuperService::GrantedRead TkvSuperService::BindRows(const data::SchemaDataset& ds, data::WhereExpr limit) {
    GrantedRead grant{.declared = &ds, .bound = std::nullopt, .where = {}};
    std::vector<data::WhereExpr> conditions;
    if (!limit.empty()) conditions.push_back(std::move(limit));
    // Pairs each list of columns with the method that makes the row condition for it, so both
    // kinds run through the same loop.
    const std::pair<const std::vector<std::string>*, std::string (TkvSuperService::*)(std::string_view)> bindings[] = {
        {&ds.partnerColumns, &TkvSuperService::PartnerRowsOf},
        {&ds.storehouseColumns, &TkvSuperService::StorehouseRowsOf}};
    for (const auto& [columns, rowsOf] : bindings)
        for (const auto& column : *columns) {
            const data::SchemaField* f = ds.findConditionColumn(column);
            // A declared column that the dataset lacks is an error. Skipping it would hand out
            // rows without their limit.
            if (!f) throw data::DataError("数据集 " + ds.name + " 没有行归属字段：" + column);
            const std::string kept = (this->*rowsOf)(f->source);
            if (kept.empty()) continue;
            if (!grant.bound) grant.bound = ds;
            // a condition column the server alone makes, asked to be 1
            const std::string name = "READ$" + std::to_string(grant.bound->conditionColumns.size());
            data::SchemaField bound;
            bound.field.name = name;
            bound.field.type = data::FieldType::Integer;
            // IIF makes a plain 1 or 0 of the condition. If the condition is unknown because of a
            // NULL, the result is 0 and the row stays out.
            bound.source = "IIF(" + kept + ", 1, 0)";
            grant.bound->conditionColumns.push_back(std::move(bound));
            conditions.push_back(data::WhereExpr::condition(name, data::WhereExpr::Op::Equal, data::Value(std::int64_t{1})));
        }
    // A single condition is used as it is; several are joined so that a row has to meet them all.
    // With none, where stays empty and the read is not limited.
    if (conditions.size() == 1) grant.where = std::move(conditions.front());
    else if (!conditions.empty()) grant.where = data::WhereExpr::allOf(std::move(conditions));
    return grant;
}

// First checks the values the caller gave, then fills in the parameters that the session alone
// determines. It has to run before the statement is bound, since it changes the list itself.
void TkvSuperService::BindSessionParams(const data::SchemaDataset& ds, data::ParamValues& params) {
    // a value the caller gives for a parameter the schema declares scope="..." names what he may act for
    for (const auto& [name, value] : params) {
        const data::SchemaParam* p = ds.findParam(name);
        if (!p || value.isNull()) continue;
        if (p->scope == "account") {
            // A text parameter holds an account code. A code belongs to no single shop and no
            // single figure is asked for here, so there is nothing to check; an id is checked for
            // its shop.
            if (p->type != data::FieldType::String) checkAccount(value.asInt64(), false);
        } else {
            CheckScopeOf(p->scope, value);
        }
    }
    const auto declared = [&ds](std::string_view name) {
        return std::any_of(ds.params.begin(), ds.params.end(), [name](const data::SchemaParam& p) { return kv::SameText(p.name, name); });
    };
    const bool user = declared(kSessionUserParam), shop = declared(kSessionShopParam), payable = declared(kSessionSeesPayableParam);
    if (!user && !shop && !payable) return;
    // Values the caller sent under these names are removed before the session's own are added.
    // Otherwise two values for one name would stand in the list and the caller's could be used.
    std::erase_if(params, [](const auto& p) {
        return kv::SameText(p.first, kSessionUserParam) || kv::SameText(p.first, kSessionShopParam) || kv::SameText(p.first, kSessionSeesPayableParam);
    });
    if (user) params.emplace_back(kSessionUserParam, data::Value(SessionObject().UserId()));
    if (shop) params.emplace_back(kSessionShopParam, data::Value(SessionObject().GetShopId() > 0 ? SessionObject().GetShopId() : std::int64_t{2}));
    // The parameter says whether payables are seen: 1 for yes, 0 when they are withheld.
    if (payable) params.emplace_back(kSessionSeesPayableParam, data::Value(std::int64_t{PayableWithheld() ? 0 : 1}));
}

// Asked once a call. A missing row or NULL counts as no, so an unclear answer hides the costs.
bool TkvSuperService::MayViewCost() {
    if (SessionObject().UserId() == 0) return true;
    if (!mayViewCost_) {
        TransactionScope scope(*this, Access::ReadOnly);
        fb::Statement st(Connection(), scope.Transaction(), "SELECT F_RPT_VIEWCOST(:U) FROM RDB$DATABASE");
        st.set("U", SessionObject().UserId()).open(scope.Transaction());
        mayViewCost_ = st.fetch() && !st.isNull(0) && st.getInt64(0) == 1;
        st.close();
        scope.Commit();
    }
    return *mayViewCost_;
}

std::optional<data::WithheldColumns> TkvSuperService::CostWithheld(const std::vector<std::string>& cost,
                                                                   const std::vector<std::string>& billMoney,
                                                                   const std::string& billType) {
    // An empty result means nothing is withheld. The lists are tested first, so datasets without
    // money columns do not cause a query.
    if ((cost.empty() && billMoney.empty()) || MayViewCost()) return std::nullopt;
    data::WithheldColumns withheld{.always = cost, .ofKinds = billMoney, .kindColumn = billType, .kinds = {}};
    if (!billMoney.empty()) {
        // The optional tells "not asked yet" from "asked, and no type is hidden", so an empty list
        // is not read again in the same call.
        if (!moneyWithheldTypes_) {
            TransactionScope scope(*this, Access::ReadOnly);
            fb::Statement st(Connection(), scope.Transaction(), "SELECT ID_ FROM BILLTYPE WHERE F_BILL_MONEYVISIBLE(:U, ID_) = 0");
            st.set("U", SessionObject().UserId()).open(scope.Transaction());
            moneyWithheldTypes_.emplace();
            while (st.fetch()) moneyWithheldTypes_->push_back(st.getInt64(0));
            st.close();
            scope.Commit();
        }
        withheld.kinds = *moneyWithheldTypes_;
    }
    return withheld;
}

std::optional<data::WithheldColumns> TkvSuperService::CostWithheld(const data::NumberKinds& kinds, std::optional<std::int64_t> billType) {
    auto withheld = CostWithheld(kinds.cost, kinds.billMoney, kinds.billType);
    // When the bill type is already known, the question is settled here instead of row by row. If
    // it is among the hidden types, the bill money columns join those that are always withheld; if
    // not, they are sent. Both leave nothing to decide by row.
    if (withheld && billType) {
        if (std::find(withheld->kinds.begin(), withheld->kinds.end(), *billType) != withheld->kinds.end())
            withheld->always.insert(withheld->always.end(), withheld->ofKinds.begin(), withheld->ofKinds.end());
        withheld->ofKinds.clear();
        withheld->kinds.clear();
    }
    // Here MayViewCost is asked again because an empty result above can also come from a dataset
    // without cost or bill money columns.
    if (!kinds.accountMoney.empty() && !MayViewCost()) {
        // the accounts whose figures hold a cost, by their ids and their codes; a closed month keeps
        // the id and the code of an account deleted since
        if (!withheld) withheld.emplace();
        withheld->ofAccounts = kinds.accountMoney;
        withheld->accountColumn = kinds.accountOf;
        TransactionScope scope(*this, Access::ReadOnly);
        fb::Statement st(Connection(), scope.Transaction(),
                         "SELECT ID_, CODE_ FROM ACCOUNT WHERE F_ACCOUNT_MONEYVISIBLE(:U, CODE_) = 0 UNION "
                         "SELECT DISTINCT M.ID_, M.CODE_ FROM MONTHBALANCE M WHERE NOT EXISTS (SELECT 1 FROM ACCOUNT A WHERE A.ID_ = M.ID_) "
                         "AND F_ACCOUNT_MONEYVISIBLE(:U, M.CODE_) = 0");
        st.set("U", SessionObject().UserId()).open(scope.Transaction());
        while (st.fetch()) {
            withheld->accountIds.push_back(st.getInt64(0));
            // Ids and codes are both collected, as AsSent matches a dataset's account column by
            // code if it is a text and by id otherwise.
            if (!st.isNull(1)) withheld->accountCodes.push_back(st.getString(1));
        }
        st.close();
        scope.Commit();
    }
    // Payables follow a rule of their own and are withheld in each row, whatever bill or account
    // it belongs to.
    if (!kinds.payable.empty() && PayableWithheld()) {
        if (!withheld) withheld.emplace();
        withheld->always.insert(withheld->always.end(), kinds.payable.begin(), kinds.payable.end());
    }
    return withheld;
}

// A user who may view costs sees payables as well. Anyone else needs the registered rule to say
// yes; its answer is kept for the rest of the call.
bool TkvSuperService::PayableWithheld() {
    if (MayViewCost()) return false;
    if (!payableWithheld_) {
        const SupplierPayerRule payer = supplierPayerRule;
        payableWithheld_ = !(payer && payer(*this));
    }
    return *payableWithheld_;
}

bool TkvSuperService::BillMoneyWithheld(std::int64_t billType) {
    // The two column names serve just to make CostWithheld load the hidden bill types. They do not
    // influence the result, which looks at kinds alone.
    const auto withheld = CostWithheld({}, {"TOTALMONEY"}, "BILLTYPE_ID");
    return withheld && std::find(withheld->kinds.begin(), withheld->kinds.end(), billType) != withheld->kinds.end();
}

// Returns a copy of the dataset in which withheld columns are NULL in the SQL itself. A filter on
// such a column then works on what the user is sent, so the rows returned do not give away the
// hidden value.
data::SchemaDataset TkvSuperService::AsSent(const data::SchemaDataset& ds, const data::WithheldColumns& withheld) {
    const auto named = [](const std::vector<std::string>& names, const std::string& field) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return data::equalsNoCase(n, field); });
    };
    const auto list = [](const auto& values, const auto& text) {
        std::string out;
        for (const auto& v : values) out += (out.empty() ? "" : ", ") + text(v);
        return out;
    };
    const data::SchemaField* kind = withheld.kindColumn.empty() ? nullptr : ds.findConditionColumn(withheld.kindColumn);
    const std::string kinds = list(withheld.kinds, [](std::int64_t k) { return std::to_string(k); });
    // an account named by its code (a text column) or by its id
    const data::SchemaField* account = withheld.accountColumn.empty() ? nullptr : ds.findConditionColumn(withheld.accountColumn);
    std::string accounts;
    // The codes go into the SQL as text, so a quote inside one is doubled: O'1 becomes 'O''1'.
    if (account && account->field.type == data::FieldType::String)
        accounts = list(withheld.accountCodes, [](const std::string& code) {
            std::string quoted = "'";
            for (char c : code) quoted += c == '\'' ? std::string("''") : std::string(1, c);
            return quoted + "'";
        });
    else if (account)
        accounts = list(withheld.accountIds, [](std::int64_t id) { return std::to_string(id); });
    const std::string accountSource = !account ? std::string() : account->field.type == data::FieldType::String ? "TRIM(" + account->source + ")" : account->source;
    // With hidden kinds 3 and 7 a money column B.TOTAL becomes IIF(B.KIND IN (3, 7), NULL,
    // B.TOTAL). A column in the always list wins over the two rules that depend on the row.
    std::vector<std::pair<std::string, std::string>> asSent;  // a withheld column's expression, what stands for it
    for (const auto* columns : {&ds.fields, &ds.conditionColumns})
        for (const auto& f : *columns) {
            // The condition is false in every row, so the value is NULL, but naming the source
            // keeps the column's SQL type for the client.
            if (named(withheld.always, f.field.name)) asSent.emplace_back(f.source, "IIF(1 = 0, " + f.source + ", NULL)");
            else if (named(withheld.ofKinds, f.field.name) && kind && !kinds.empty())
                asSent.emplace_back(f.source, "IIF(" + kind->source + " IN (" + kinds + "), NULL, " + f.source + ")");
            else if (named(withheld.ofAccounts, f.field.name) && account && !accounts.empty())
                asSent.emplace_back(f.source, "IIF(" + accountSource + " IN (" + accounts + "), NULL, " + f.source + ")");
        }
    data::SchemaDataset out = ds;
    std::vector<data::SchemaField> byExpression;  // a condition may name a column by its expression
    const auto replace = [&](data::SchemaField& f) {
        // Compared by expression, not by name, so a second column that reads the same source under
        // another name is replaced too.
        for (const auto& [from, to] : asSent)
            if (data::equalsNoCase(f.source, from)) {
                // The column is also registered under its old expression as a name. A condition
                // that uses the expression then finds the replaced source instead of the real one.
                byExpression.push_back(f);
                byExpression.back().field.name = f.source;
                byExpression.back().source = to;
                f.source = to;
                return;
            }
    };
    for (auto& f : out.fields) replace(f);
    for (auto& f : out.conditionColumns) replace(f);
    // Added after the loops, because growing conditionColumns while one of them walks through it
    // would invalidate its references.
    out.conditionColumns.insert(out.conditionColumns.end(), byExpression.begin(), byExpression.end());
    return out;
}

// Gives the rows a user may read of a dataset, or throws if he may read none. An empty expression
// means no limit from here. The first matching rule decides, so a dataset that declares a shop
// does not reach the table rules below.
data::WhereExpr TkvSuperService::ReadLimit(const data::SchemaDataset& ds) {
    if (SessionObject().UserId() == 0) return {};
    if (!ds.shop.empty()) {
        // A dataset of shop figures (the schema's shop="..."): the rows of the session's shop.
        return RowsOfShop(ds.shop, SessionShop());
    }
    if (TableIs(ds, {"PERMIT", "PERMIT_SHOP", "PERMIT_STOREHOUSE", "PERMIT_PARTNERCLASS", "USERPERMIT", "PRICEPERMIT",
                     "DISCPERMIT"})) {
        if (!HasPermit(kPermitScreen, 0)) throw data::DataError("您没有“系统授权”的权限，不能读取用户权限！");
        return {};
    }
    if (TableIs(ds, {"SYSCONFIG"}) && ds.findConditionColumn("SHOPID")) {
        // The configuration of the session's shop and of the shops granted to the user.
        std::vector<data::Value> shops;
        for (const auto s : ShopsOfUser()) shops.emplace_back(s);
        // A row without a shop belongs to the common configuration, so it is read in addition to
        // those of the user's shops.
        return data::WhereExpr::anyOf({data::WhereExpr::isNull("SHOPID"), data::WhereExpr::isIn("SHOPID", std::move(shops))});
    }
    // A dataset with a statement of its own is exempt from this rule and the next; they guard the
    // tables that are read whole.
    if (TableIs(ds, {"CREDENCE"}) && !ds.ownStatement) {
        if (!HasPermit(kCredenceScreen, 0)) throw data::DataError("您没有“会计凭证”的权限，不能读取凭证！");
        return {};
    }
    if (TableIs(ds, {"BILL", "BILLDETAIL", "BILLEXTRA", "BILLPAYMENT"}) && !ds.ownStatement) {
        // Every bill of every type: the right to open every bill screen. A type without a screen
        // is read by the administrator alone (as its bills are written), so while the account set
        // has one, no one else reads the bill tables whole.
        TransactionScope scope(*this, Access::ReadOnly);
        fb::Statement st(Connection(), scope.Transaction(),
                         "SELECT COUNT(*) FROM BILLTYPE T WHERE COALESCE(T.ACTIONID, 0) = 0 OR NOT EXISTS ("
                         "SELECT 1 FROM PERMIT P WHERE P.USER_ID = :U AND P.ACTIONID = T.ACTIONID "
                         "AND COALESCE(P.OWNER_TYPE, 0) = 0 AND BIN_AND(COALESCE(P.PERMITFLAGS, 0), 1) = 1)");
        st.set("U", SessionObject().UserId()).open(scope.Transaction());
        // The query counts the bill types that the user may not open, so just a count of 0 opens
        // the tables.
        const bool every = st.fetch() && st.getInt64(0) == 0;
        st.close();
        scope.Commit();
        if (!every) throw data::DataError("您没有查看全部单据的权限，请在单据界面中查看单据！");
    }
    return {};
}

// Reaching the limit is allowed, exceeding it is not: with a maximum of 100, a count of 100 passes
// and 101 is refused.
void TkvSuperService::CheckRequestCount(std::size_t count, std::size_t max, std::string_view what) {
    if (count > max)
        throw data::DataError("请求中的" + std::string(what) + "太多：" + std::to_string(count) + " 个，最多 " +
                              std::to_string(max) + " 个");
}

zembra::remoting::Variant TkvSuperService::SqlDataPacket(const std::string& sql) {
    // A transaction apart from the call's own one. As a snapshot it shows committed data, without
    // what an open TransactionScope has written so far.
    fb::Transaction tr(Connection(), fb::TransactionOptions::readOnlySnapshot());
    fb::Statement st(Connection(), tr, sql);
    if (!st.isSelect()) throw data::DataError("这里只能执行查询语句");
    st.open(tr);
    data::DatasetStreamWriter out;
    data::streamRows(out, "SQLData", data::resultFields(st), st);
    st.close();
    tr.commit();
    return rm::Variant(out.finish());
}

// --- ids --------------------------------------------------------------------------------------

std::int64_t TkvSuperService::GetId() { return GetGeneratorIds("GEN_KESTREL_ID", 1); }

std::int64_t TkvSuperService::GetIdBlock(std::int32_t count) { return GetGeneratorIds("GEN_KESTREL_ID", count); }

std::int64_t TkvSuperService::GetGeneratorIds(const std::string&, std::int32_t count) {
    // A count of 0 would read the generator without reserving anything, and a negative one would
    // move it back so that ids are handed out twice.
    if (count < 1) throw data::DataError("要取的编号个数必须大于 0：" + std::to_string(count));
    if (count > kMaxIdBlock)
        throw data::DataError("一次最多取 " + std::to_string(kMaxIdBlock) + " 个编号：" + std::to_string(count));
    // The generator writes its own page as it hands the ids out; a transaction of ours has nothing
    // to commit, so a read-only one takes them, whose end writes nothing more.
    TransactionScope scope(*this, Access::ReadOnly);
    fb::Statement st(Connection(), scope.Transaction(),
                     "select gen_id(gen_kestrel_id, " + std::to_string(count) + ") from rdb$database");
    st.open(scope.Transaction());
    if (!st.fetch()) throw data::DataError("读取编号生成器失败");
    const std::int64_t last = st.getInt64(0);
    st.close();
    scope.Commit();
    // The generator returns the last id of the block. From 100, a count of 5 gives 105, and the
    // caller gets 101 as the first of 101 to 105. Ids that are not used leave gaps, since a
    // rollback does not turn a generator back.
    return last - count + 1;
}

// Undoes the wrapping that InsertSelectedIds applies to ids: "~12~;~15~" becomes "12;15".
std::string TkvSuperService::RemoveTilde(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '~') out += c;
    return out;
}

// Stores a list of ids under a new list id and returns that id, by which statements can refer to
// the rows. Deactivate deletes them, so the list id is good for the current call.
std::int64_t TkvSuperService::InsertTmpGoodsIds(const std::string& idText) {
    const std::int64_t listId = GetId();
    TransactionScope scope(*this);
    fb::Statement st(Connection(), scope.Transaction(), "execute procedure P_INSERTTMPGOODSIDS(:asessionid, :aidtext)");
    // Noted before the first row is written, so the clean-up also covers a list that fails
    // halfway.
    tmpGoodsLists_.push_back(listId);
    std::string batch;
    std::size_t collected = 0, listed = 0;
    // Sends the collected ids in one procedure call. With 500 ids a call, 1200 ids take three
    // calls of 500, 500 and 200; the flush after the loop sends the last part.
    auto flush = [&] {
        st.set("asessionid", listId).set("aidtext", batch).execute(scope.Transaction());
        batch.clear();
        collected = 0;
    };
    for (const auto& raw : kv::CreateStringListFromString(RemoveTilde(idText))) {
        const std::string item = kv::Trim(raw);
        if (item.empty()) continue;
        if (collected) batch += ';';
        batch += item;
        // Counts the ids that are really listed, without the empty entries. Going over the limit
        // throws, and the batches already sent are rolled back if this scope began the
        // transaction.
        CheckRequestCount(++listed, kMaxIdsInList, "编号");
        if (++collected == kGoodsIdsPerCall) flush();
    }
    if (collected) flush();
    scope.Commit();
    return listId;
}

std::int64_t TkvSuperService::InsertSelectedIds(const std::string& idText) {
    const std::int64_t listId = GetId();
    // No rows are written for an empty text, yet the caller gets a valid list id that simply
    // matches nothing.
    if (idText.empty()) return listId;
    TransactionScope scope(*this);
    fb::Statement st(Connection(), scope.Transaction(), " INSERT INTO SELECTEDIDS(SESSIONID, IDTEXT)  VALUES (:SESSIONID,:IDTEXT)");
    selectedLists_.push_back(listId);
    std::string text;
    auto insert = [&] {
        st.set("SESSIONID", listId).set("IDTEXT", text).execute(scope.Transaction());
        text.clear();
    };
    const auto items = kv::CreateStringListFromString(idText);
    CheckRequestCount(items.size(), kMaxIdsInList, "编号");
    for (const auto& item : items) {
        if (!text.empty()) text += ';';
        // The marks on both sides delimit the id inside the long text, so a search for ~12~ does
        // not hit 112.
        text += '~' + item + '~';
        // Tested after the item has been added, so a row may exceed the length by part of one
        // item, and the column needs room for that. A text of 14998 characters is still extended;
        // the next item carries it over the limit and the row is written.
        if (text.size() > kSelectedIdsRowLength) insert();
    }
    if (!text.empty()) insert();
    scope.Commit();
    return listId;
}

// Commands spell this parameter in different ways. The first spelling found in this order is
// taken, and null means that the command has none; FindShopIdParam works alike.
const data::SchemaParam* TkvSuperService::FindSessionIdParam(const data::SchemaCommand& command) {
    for (const char* name : {"SESSION_ID", "SESSIONID", "ASESSION_ID", "ASESSIONID"})
        if (const auto* p = command.findParam(name)) return p;
    return nullptr;
}

const data::SchemaParam* TkvSuperService::FindShopIdParam(const data::SchemaCommand& command) {
    for (const char* name : {"ASHOPID", "SHOPID", "SHOP_ID", "ASHOP_ID"})
        if (const auto* p = command.findParam(name)) return p;
    return nullptr;
}

// --- deltas -----------------------------------------------------------------------------------

void TkvSuperService::StampChange(data::Delta& delta, data::DeltaChange& change) {
    if (change.kind == data::ChangeKind::Delete) return;
    const int md = delta.fieldIndex("MD_");
    // The creation time is set for new rows alone. An update changes MD_ and leaves CD_ as the
    // delta has it.
    const int cd = change.kind == data::ChangeKind::Insert ? delta.fieldIndex("CD_") : -1;
    if (md < 0 && cd < 0) return;
    // A row can carry fewer values than the delta has fields, and the stamps are written by index,
    // so it is lengthened first.
    if (change.newValues.size() < delta.fields.size()) change.newValues.resize(delta.fields.size());
    // One reading of the clock serves both columns, so a new row's two times are equal.
    const fb::Timestamp now = NowTimestamp();
    if (md >= 0) change.newValues[static_cast<std::size_t>(md)] = now;
    if (cd >= 0) change.newValues[static_cast<std::size_t>(cd)] = now;
}

void TkvSuperService::StampDeltaTimes(std::vector<data::Delta>& deltas) {
    for (auto& delta : deltas)
        for (auto& change : delta.changes)
            if (change.status == data::ChangeStatus::Pending) StampChange(delta, change);
}

// Gives a processor that stamps a change as it is applied. It suits writes that do not pass
// through ApplyDeltas, which stamps its deltas beforehand.
data::BusinessProcessor TkvSuperService::MakeBusinessProcessor(const data::SchemaDataset& dataset) const {
    data::BusinessProcessor processor(dataset);
    processor.setBeforeChange([](data::Delta& delta, data::DeltaChange& change) { StampChange(delta, change); });
    return processor;
}

// --- DataAbstractService ----------------------------------------------------------------------

std::string TkvSuperService::GetSchema(const std::string& aFilter) {
    std::vector<const data::SchemaDataset*> datasets;
    std::vector<const data::SchemaCommand*> commands;
    const auto names = NameList(aFilter);
    if (names.empty()) {
        for (const auto& d : Schema().datasets()) datasets.push_back(&d);
        for (const auto& c : Schema().commands()) commands.push_back(&c);
    } else {
        for (const auto& name : names) {
            // A name is looked up as a dataset first and as a command only if there is none, so a
            // dataset hides a command of the same name.
            if (const auto* d = Schema().findDataset(name)) datasets.push_back(d);
            else commands.push_back(&Schema().command(name));
        }
    }
    return DescribeSchema(Schema(), datasets, commands);
}

std::string TkvSuperService::GetTableSchema(const std::optional<::kvLibrary::StringArray>& aTableNameArray) {
    std::vector<const data::SchemaDataset*> datasets;
    if (aTableNameArray) CheckRequestCount(aTableNameArray->size(), kMaxNamesPerRequest, "数据集");
    if (aTableNameArray)
        for (const auto& name : *aTableNameArray) datasets.push_back(&Schema().dataset(name));
    return DescribeSchema(Schema(), datasets, {});
}

std::string TkvSuperService::GetCommandSchema(const std::optional<::kvLibrary::StringArray>& aCommandNameArray) {
    std::vector<const data::SchemaCommand*> commands;
    if (aCommandNameArray) CheckRequestCount(aCommandNameArray->size(), kMaxNamesPerRequest, "命令");
    if (aCommandNameArray)
        for (const auto& name : *aCommandNameArray) commands.push_back(&Schema().command(name));
    return DescribeSchema(Schema(), {}, commands);
}

rm::Binary TkvSuperService::GetData(const std::optional<::kvLibrary::StringArray>& aTableNameArray,
                                    const std::optional<::kvLibrary::TableRequestInfoArray>& aTableRequestInfoArray) {
    if (aTableNameArray) CheckRequestCount(aTableNameArray->size(), kMaxNamesPerRequest, "数据集");
    if (aTableRequestInfoArray) CheckRequestCount(aTableRequestInfoArray->size(), kMaxNamesPerRequest, "数据集请求");
    data::DatasetStreamWriter out;
    if (aTableNameArray && !aTableNameArray->empty()) {
        std::vector<const data::SchemaDataset*> wanted;
        // One dataset with a statement of its own makes the whole request read-write, because such
        // a statement may call procedures that write; the datasets share a single transaction and
        // thus one access.
        bool tablesOnly = true;  // statements made from a table only read it
        for (const auto& name : *aTableNameArray) {
            wanted.push_back(&Schema().dataset(name));
            tablesOnly = tablesOnly && !wanted.back()->ownStatement;
        }
        TransactionScope scope(*this, tablesOnly ? Access::ReadOnly : Access::ReadWrite);
        std::vector<GrantedRead> grants;
        for (const auto* ds : wanted) grants.push_back(GrantRead(*ds));  // every refusal before a row is read
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            std::int32_t max = -1;
            data::ParamValues params;
            // Requests belong to the names by position: the second request goes with the second
            // name. A name without one gets no parameters and the default maximum of -1.
            if (aTableRequestInfoArray && i < aTableRequestInfoArray->size()) {
                max = (*aTableRequestInfoArray)[i].MaxRecords;
                params = ToParamValues((*aTableRequestInfoArray)[i].Parameters);
            }
            StreamGranted(out, scope.Transaction(), grants[i], std::move(params), {}, max);
        }
        scope.Commit();
    }
    return out.finish();
}

// Reads one granted dataset into the stream, after binding the session's parameters and working
// out the withheld columns. The grant's condition is moved out, so a grant serves a single read.
void TkvSuperService::StreamGranted(data::DatasetStreamWriter& out, fb::Transaction& tr, GrantedRead& grant, data::ParamValues params,
                                    data::WhereExpr narrow, std::int32_t maxRecords) {
    BindSessionParams(*grant.declared, params);
    const auto withheld = CostWithheld(*grant.declared);
    // The caller's own condition is joined to the grant's and cannot replace it; it may narrow the
    // rows but not widen them.
    data::WhereExpr where = narrow.empty()         ? std::move(grant.where)
                            : grant.where.empty() ? std::move(narrow)
                                                  : data::WhereExpr::allOf({std::move(grant.where), std::move(narrow)});
    data::streamDataset(out, Connection(), tr, grant.Dataset(), params, where, maxRecords, withheld ? &*withheld : nullptr);
}

data::Dataset TkvSuperService::ReadAsAnswered(const std::string& name, data::WhereExpr narrow) {
    const data::SchemaDataset& ds = Schema().dataset(name);
    data::DatasetStreamWriter out;
    TransactionScope scope(*this, ds.ownStatement ? Access::ReadWrite : Access::ReadOnly);
    GrantedRead grant = GrantRead(ds);
    StreamGranted(out, scope.Transaction(), grant, {}, std::move(narrow), -1);
    scope.Commit();
    // The rows are read back from the finished packet, so the server's own code sees the same
    // limits and withheld columns as a client that asked for this dataset.
    auto sets = data::readDatasets(out.finish());
    return std::move(sets.at(0));
}

rm::Binary TkvSuperService::UpdateData(const rm::Binary& aDelta) {
    // Free writing to whatever dataset is named is left to the administrator. ApplyDeltas does not
    // ask who calls, so a method that uses it for others has to check their right itself.
    RequireAdministrator();
    return ApplyDeltas(aDelta);
}

rm::Binary TkvSuperService::ApplyDeltas(const rm::Binary& aDelta) { return ApplyDeltas(data::readDeltas(aDelta)); }

// Writes several deltas as one unit: names resolved, rows stamped, old state noted, guards passed,
// rows written. An error in one of them leaves none written.
rm::Binary TkvSuperService::ApplyDeltas(std::vector<data::Delta> deltas) {
    std::vector<const data::SchemaDataset*> targets;
    for (const auto& delta : deltas) targets.push_back(&Schema().dataset(delta.name));  // unknown ones refused before writing
    StampDeltaTimes(deltas);
    TChangeNotice notice(module_, sessionId_, targets, deltas);  // what each listener reads of the rows before
    {
        TransactionScope scope(*this);
        // The guards run through all deltas before the first is applied. They compare with stored
        // rows, which an earlier delta of the same request would otherwise already have changed.
        for (std::size_t i = 0; i < deltas.size(); ++i) GuardDelta(*targets[i], deltas[i]);
        for (std::size_t i = 0; i < deltas.size(); ++i)
            data::BusinessProcessor(*targets[i]).apply(Connection(), scope.Transaction(), deltas[i]);
        notice.Written(deltas);
        if (!notice.empty()) changeNotices_.push_back(std::move(notice));
        scope.Commit();  // the transaction that commits the write tells the listeners
    }
    // The deltas go back as applying left them, including the times stamped here and a class kind
    // added by the guard.
    return data::writeDeltas(deltas);
}

// For operations that write inside a transaction of their own. One must be open, since
// Transaction() throws otherwise, and the notice waits until the scope that began it commits.
// Neither GuardDelta nor a stamp is applied here; a stamp comes with a processor from
// MakeBusinessProcessor.
void TkvSuperService::ApplyNoticed(const data::SchemaDataset& dataset, data::Delta& delta, const data::BusinessProcessor& processor) {
    TChangeNotice notice(module_, sessionId_, {&dataset}, {delta});  // what each listener reads of the rows before
    processor.apply(Connection(), Transaction(), delta);
    notice.Written({delta});
    if (!notice.empty()) changeNotices_.push_back(std::move(notice));
}

// Refuses a delta that the user may not write, before anything of it is stored. It can also change
// the delta, as CheckClassKind may add a column, so it has to run before the delta is applied.
void TkvSuperService::GuardDelta(const data::SchemaDataset& dataset, data::Delta& delta) {
    // The logs are the server's record of who did what, written by its own operations only.
    if (TableIs(dataset, {"SYSLOG", "PRINTLOG"})) throw data::DataError("日志只能由服务器记录，不能修改：" + dataset.name);
    // A print style is read by every client that prints with it: one beyond the report layer's
    // bounds (an expression nested deep enough to run a client's stack out, or aggregates inside
    // aggregates that would keep a client computing) is refused here.
    if (TableIs(dataset, {"PRINTSTYLES"}))
        if (const int style = delta.fieldIndex("STYLE"); style >= 0)
            for (const auto& change : delta.changes) {
                if (change.kind == data::ChangeKind::Delete || static_cast<std::size_t>(style) >= change.newValues.size()) continue;
                const data::Value& v = change.newValues[static_cast<std::size_t>(style)];
                if (v.isNull()) continue;
                // The style may arrive as bytes or as text; both are brought to a string for the
                // same test.
                const std::string xml = v.kind() == fb::ValueKind::Bytes ? [&] {
                    const fb::Bytes b = v.asBytes();
                    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
                }() : v.asString();
                if (const std::string fault = zembra::report::templateBoundsFault(xml); !fault.empty())
                    throw data::DataError("打印样式不能保存：" + fault);
            }
    if (IsClassDataset(dataset)) {
        // Inside ApplyDeltas this joins the open transaction, so the check sees the state that the
        // write will meet.
        TransactionScope scope(*this);
        CheckClassKind(Connection(), scope.Transaction(), dataset, delta);
        scope.Commit();
    }
    if (TableIs(dataset, {"ACCOUNT", "MONTHBALANCE"}) && !MayViewCost()) CheckAccountMoneyKept(dataset, delta);
    // a payable he is not sent (NULL to him) is not his to write: a new row carries none, a change
    // leaves it as stored
    if (!dataset.payable.empty() && PayableWithheld())
        for (const auto& change : delta.changes)
            for (const auto& column : dataset.payable) {
                const int i = delta.fieldIndex(column);
                if (i < 0 || change.kind == data::ChangeKind::Delete) continue;
                const auto at = static_cast<std::size_t>(i);
                const data::Value& v = change.newValues.at(at);
                // A new row may carry NULL or 0, which says nothing about a hidden amount. In an
                // update a mere difference from the old value counts, so setting the payable to 0
                // is refused as well.
                const bool written = change.kind == data::ChangeKind::Insert ? !v.isNull() && v.asDouble() != 0 : change.changed(at);
                if (written) throw data::DataError(kPayableWithheld);
            }
    CheckRowShops(dataset, delta);
}

namespace {

constexpr const char* kAdministratorsRecord = "系统管理员的资料只有系统管理员本人可以修改！";
constexpr const char* kOwnRecord = "不能删除自己的资料，也不能修改自己的所属部门和登录权限！";

// The users' own records: the administrator's is his alone; no user deletes his own, nor changes
// his own department (his shop) or whether he may log in.
void CheckUserRow(std::int64_t user, const data::Delta& delta, const data::DeltaChange& change, const data::Value& storedId) {
    const int id = delta.fieldIndex("ID_");
    const auto isUser = [](const data::Value& v, std::int64_t u) { return !v.isNull() && v.asInt64() == u; };
    // The id the row would have afterwards. Testing it next to the stored one prevents a record
    // from being turned into the administrator's or inserted as his.
    const data::Value savedId = change.kind != data::ChangeKind::Delete && id >= 0 ? change.newValues.at(static_cast<std::size_t>(id))
                                                                                   : data::Value();
    if (isUser(storedId, 0) || isUser(savedId, 0)) throw data::DataError(kAdministratorsRecord);
    // For a new row the stored id is NULL, so the rules for a user's own record concern existing
    // rows alone.
    if (!isUser(storedId, user)) return;
    if (change.kind == data::ChangeKind::Delete) throw data::DataError(kOwnRecord);
    for (const char* own : {"DEPARTMENT_ID", "CANLOGIN"})
        if (const int i = delta.fieldIndex(own); i >= 0 && change.kind == data::ChangeKind::Update && change.changed(static_cast<std::size_t>(i)))
            throw data::DataError(kOwnRecord);
}

} // namespace

// A user has to be allowed in the shop a row belongs to now and in the shop it would belong to
// afterwards. Checking one side alone would let him pull rows out of a foreign shop or push them
// into one.
void TkvSuperService::CheckRowShops(const data::SchemaDataset& dataset, const data::Delta& delta) {
    const std::int64_t user = SessionObject().UserId();
    if (user == 0) return;
    const bool users = TableIs(dataset, {"EMPLOYEES"});
    std::vector<const data::RowShop*> shops;
    for (const auto& r : dataset.rowShops)
        if (r.bound()) shops.push_back(&r);
    if (shops.empty() && !users) return;
    // the stored row by the key the change was read by: its shop columns (and its id, for a user's record)
    std::vector<std::string> keyNames;
    for (const auto& f : dataset.fields)
        if (f.field.key) keyNames.push_back(f.field.name);
    // Without key flags on its fields, the dataset's separate list of key names is used.
    if (keyNames.empty()) keyNames = dataset.keyFields;
    std::vector<int> keys;
    for (const auto& k : keyNames) keys.push_back(delta.fieldIndex(k));
    const bool keyed = !keys.empty() && std::none_of(keys.begin(), keys.end(), [](int i) { return i < 0; });
    std::string columns = users ? "ID_" : "";
    // With fields SHOP_ID and key ID_ the statement becomes SELECT SHOP_ID FROM table WHERE ID_ =
    // :K0. For user records ID_ comes first, which moves the shop columns one place to the right.
    for (const auto* r : shops) columns += (columns.empty() ? "" : ", ") + r->field;
    std::string where;
    for (std::size_t i = 0; i < keyNames.size(); ++i) where += (i ? " AND " : "") + keyNames[i] + " = :K" + std::to_string(i);
    // Positions in the selected row: user records have their id at 0 and the shops from 1 on,
    // other tables have the shops from 0 on.
    const int userColumn = users ? 0 : -1, firstShop = users ? 1 : 0;

    TransactionScope scope(*this, Access::ReadOnly);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    std::map<std::int64_t, bool> may;  // a shop asked once per delta
    // Finds the shop that a column's value stands for. Either the value is the shop itself, or it
    // is the id of a row in another table whose field names the shop. NULL, 0 and a reference to a
    // missing row come to shop 2.
    const auto shopOf = [&](const data::RowShop& r, const data::Value& v) -> std::int64_t {
        data::Value shop = v;
        if (!r.throughTable.empty() && !v.isNull()) {
            fb::Statement st(att, tr, "SELECT " + r.throughField + " FROM " + r.throughTable + " WHERE ID_ = :ID");
            st.set("ID", v).open(tr);
            shop = st.fetch() ? st.getValue(0) : data::Value();
            st.close();
        } else if (!r.throughTable.empty()) {
            shop = data::Value();
        }
        const std::int64_t s = shop.isNull() ? 0 : shop.asInt64();
        return s > 0 ? s : 2;
    };
    const auto check = [&](std::int64_t shop) {
        auto found = may.find(shop);
        // The answer is stored before it is judged, so a delta with a thousand rows of one shop
        // asks the database once.
        if (found == may.end()) found = may.emplace(shop, MayActForShop(shop)).first;
        if (found->second) return;
        fb::Statement st(att, tr, "SELECT NAME_ FROM SHOP WHERE ID_ = :S");
        st.set("S", shop).open(tr);
        const std::string name = st.fetch() && !st.isNull(0) ? st.getString(0) : std::to_string(shop);
        st.close();
        throw data::DataError("这是门店“" + name + "”的记录，您没有该门店的权限！");
    };
    std::optional<fb::Statement> stored;
    // One statement is prepared for the whole delta and opened again for each stored row; it is
    // closed after each fetch so that it can be reopened.
    if (keyed && !columns.empty()) stored.emplace(att, tr, "SELECT " + columns + " FROM " + dataset.table + " WHERE " + where);
    for (const auto& change : delta.changes) {
        std::vector<data::Value> row;  // the stored row's columns; empty for a new row or one not found
        if (change.kind != data::ChangeKind::Insert && stored) {
            for (std::size_t i = 0; i < keys.size(); ++i)
                stored->set("K" + std::to_string(i), change.oldValues.at(static_cast<std::size_t>(keys[i])));
            stored->open(tr);
            if (stored->fetch())
                for (int c = 0; c < firstShop + static_cast<int>(shops.size()); ++c) row.push_back(stored->getValue(c));
            stored->close();
        }
        if (users) CheckUserRow(user, delta, change, row.empty() ? data::Value() : row[static_cast<std::size_t>(userColumn)]);
        for (std::size_t s = 0; s < shops.size(); ++s) {
            const data::RowShop& r = *shops[s];
            const data::Value storedShop = row.empty() ? data::Value() : row[static_cast<std::size_t>(firstShop) + s];
            if (!row.empty()) check(shopOf(r, storedShop));
            if (change.kind == data::ChangeKind::Delete) continue;
            const int i = delta.fieldIndex(r.field);
            // An update that leaves the column alone needs no second check, as the shop remains
            // the stored one tested above.
            const bool sent = i >= 0 && (change.kind == data::ChangeKind::Insert || change.changed(static_cast<std::size_t>(i)));
            if (sent) check(shopOf(r, change.newValues.at(static_cast<std::size_t>(i))));
            else if (change.kind == data::ChangeKind::Insert) check(shopOf(r, data::Value()));
        }
    }
    scope.Commit();
}

// Lets operations that change rows by id, without a client's delta, use the same shop rules. It
// makes a small dataset and a delta for the ids and passes them to CheckRowShops.
void TkvSuperService::CheckRowsOf(std::string_view table, std::span<const std::int64_t> ids) {
    if (SessionObject().UserId() == 0) return;
    // the table's rows by their ids, each kept as stored: the write finds them so
    data::SchemaDataset rows;
    rows.name = rows.table = std::string(table);
    data::Field id{.name = "ID_", .type = data::FieldType::BigInt, .key = true};
    rows.fields.push_back(data::SchemaField{.field = id, .source = "ID_"});
    // The shop rules of a table can be declared in different schemas. They are gathered from all
    // of them, and for each field the first one found is kept.
    for (const auto& schema : module_.Schemas().schemas())
        for (const auto& r : schema.rowShops())
            if (data::equalsNoCase(r.table, table) && !rows.findRowShop(r.field)) rows.rowShops.push_back(r);
    data::Delta delta{rows.name, {id}, {}};
    for (const std::int64_t i : ids) {
        data::DeltaChange kept;
        kept.kind = data::ChangeKind::Update;
        // Old and new values are equal, so nothing counts as changed and the test falls on the
        // stored rows' shops alone.
        kept.oldValues = kept.newValues = {data::Value(i)};
        delta.changes.push_back(std::move(kept));
    }
    CheckRowShops(rows, delta);
}

// An account whose figures a user is not sent (he reads them as NULL): a change of his writes none
// of them, and does not give the account a code whose figures he would be sent.
void TkvSuperService::CheckAccountMoneyKept(const data::SchemaDataset& dataset, const data::Delta& delta) {
    const int id = delta.fieldIndex("ID_"), code = delta.fieldIndex("CODE_");
    TransactionScope scope(*this, Access::ReadOnly);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    // The table name comes from the dataset; GuardDelta calls this for ACCOUNT and MONTHBALANCE,
    // which both have ID_ and CODE_.
    fb::Statement stored(att, tr, "SELECT CODE_ FROM " + dataset.table + " WHERE ID_ = :ID");
    fb::Statement visible(att, tr, "SELECT F_ACCOUNT_MONEYVISIBLE(:U, :C) FROM RDB$DATABASE");
    const auto withheld = [&](const data::Value& c) {
        // A row without a code has no hidden figures, which is the case for the stored side of an
        // insert.
        if (c.isNull()) return false;
        visible.set("U", SessionObject().UserId()).set("C", c.asString()).open(tr);
        const bool hidden = visible.fetch() && !visible.isNull(0) && visible.getInt64(0) == 0;
        visible.close();
        return hidden;
    };
    for (const auto& change : delta.changes) {
        if (change.kind == data::ChangeKind::Delete) continue;
        data::Value storedCode;
        if (change.kind == data::ChangeKind::Update && id >= 0) {
            stored.set("ID", change.oldValues.at(static_cast<std::size_t>(id))).open(tr);
            if (stored.fetch()) storedCode = stored.getValue(0);
            stored.close();
        }
        // The code the row will have after the write: the sent one for a new row or a changed
        // code, otherwise the stored one.
        const data::Value newCode = code >= 0 && (change.kind == data::ChangeKind::Insert || change.changed(static_cast<std::size_t>(code)))
                                        ? change.newValues.at(static_cast<std::size_t>(code))
                                        : storedCode;
        // Four cases: visible before and after passes freely; hidden before and visible after is
        // refused outright, since the stored figures would appear; in the two cases that end
        // hidden, the money columns must stay untouched, or NULL or 0 in a new row.
        const bool wasWithheld = withheld(storedCode), isWithheld = withheld(newCode);
        if (!wasWithheld && !isWithheld) continue;
        if (wasWithheld && !isWithheld) throw data::DataError(kAccountMoneyWithheld);
        for (const char* c : kAccountMoneyColumns) {
            const int i = delta.fieldIndex(c);
            if (i < 0) continue;
            const auto at = static_cast<std::size_t>(i);
            const data::Value& v = change.newValues.at(at);
            const bool written = change.kind == data::ChangeKind::Insert ? !v.isNull() && v.asDouble() != 0 : change.changed(at);
            if (written) throw data::DataError(kAccountMoneyWithheld);
        }
    }
    scope.Commit();
}

std::int32_t TkvSuperService::ExecuteCommand(const std::string& aCommandName,
                                             const std::optional<::kvLibrary::DataParameterArray>& aParameterArray) {
    std::optional<::kvLibrary::DataParameterArray> unused;
    // The command runs the same way with its output dropped, so the administrator check of
    // ExecuteCommandEx holds here too.
    return ExecuteCommandEx(aCommandName, aParameterArray, unused);
}

std::int32_t TkvSuperService::ExecuteCommandEx(const std::string& aCommandName,
                                               const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                               std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) {
    RequireAdministrator();
    return RunCommand(aCommandName, aInputParameters, aOutputParameters);
}

// Runs a command of the schema without asking who calls; that is up to the callers, as
// ExecuteCommandEx does.
std::int32_t TkvSuperService::RunCommand(const std::string& aCommandName,
                                         const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                         std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) {
    const data::SchemaCommand& command = Schema().command(aCommandName);
    TransactionScope scope(*this);
    fb::Statement st = data::executeCommand(Connection(), scope.Transaction(), command, ToParamValues(aInputParameters));
    const auto affected = static_cast<std::int32_t>(st.affectedRows());
    // Set even when nothing follows, so the caller gets an empty list, not a missing one. A
    // procedure's output columns fill it, each under its alias.
    aOutputParameters.emplace();
    if (command.kind == data::CommandKind::Procedure)
        for (int c = 0; c < st.columnCount(); ++c)
            aOutputParameters->push_back({st.columns()[static_cast<std::size_t>(c)].alias, ToVariant(st.getValue(c))});
    scope.Commit();
    return affected;
}

rm::Binary TkvSuperService::RunSql(const std::string& sql, std::int32_t maxRecords) {
    RequireAdministratorForSql();
    TransactionScope scope(*this);
    fb::Statement st(Connection(), scope.Transaction(), sql);
    // Asked before the statement is opened, so one that is not a query is refused without having
    // run.
    if (!st.isSelect()) throw data::DataError("这里只能执行查询语句");
    st.open(scope.Transaction());
    data::DatasetStreamWriter out;
    data::streamRows(out, "SQLData", data::resultFields(st), st, maxRecords);
    st.close();
    scope.Commit();
    return out.finish();
}

// Counterpart of RunSql for statements that return no rows: it gives the number of rows affected
// and commits before returning it.
std::int32_t TkvSuperService::ExecuteSql(const std::string& sql) {
    RequireAdministratorForSql();
    TransactionScope scope(*this);
    fb::Statement st(Connection(), scope.Transaction(), sql);
    st.execute(scope.Transaction());
    const auto affected = static_cast<std::int32_t>(st.affectedRows());
    scope.Commit();
    return affected;
}

rm::Binary TkvSuperService::SQLGetData(const std::string& aSQLText, const bool&, const std::int32_t& aMaxRecords) {
    return RunSql(aSQLText, aMaxRecords);
}

rm::Binary TkvSuperService::SQLGetDataEx(const std::string& aSQLText, const bool&, const std::int32_t& aMaxRecords,
                                         const std::string& aDynamicWhereXML) {
    // The dynamic condition is refused, not ignored, because running the statement without it
    // would return more rows than the client asked for.
    CheckNoDynamicWhere(aDynamicWhereXML);
    return RunSql(aSQLText, aMaxRecords);
}

std::int32_t TkvSuperService::SQLExecuteCommand(const std::string& aSQLText) { return ExecuteSql(aSQLText); }

std::int32_t TkvSuperService::SQLExecuteCommandEx(const std::string& aSQLText, const std::string& aDynamicWhereXML) {
    // Checked before execution: a statement run without its condition could change rows that were
    // meant to be left out.
    CheckNoDynamicWhere(aDynamicWhereXML);
    return ExecuteSql(aSQLText);
}

std::string TkvSuperService::GetDatasetScripts(const std::string& DatasetNames) {
    // The datasets of this server carry no client-side scripts: the answer is empty for every
    // dataset that the schema knows.
    for (const auto& name : NameList(DatasetNames)) (void)Schema().dataset(name);
    return {};
}

void TkvSuperService::RegisterForDataChangeNotification(const std::string& aTableName) {
    const data::SchemaDataset& ds = Schema().dataset(aTableName);
    const std::vector<std::string> keys = KeyFieldsOf(ds);
    // Notices arise from deltas written to a table, so a dataset without a table or key has
    // nothing that could trigger one.
    if (ds.table.empty() || keys.empty()) throw data::DataError("数据集" + ds.name + "不由数据写入修改，没有变动通知可登记");
    // refused as his read of the dataset is refused; a key is never NULL: no row is read
    (void)ReadAsAnswered(ds.name, data::WhereExpr::isNull(keys.front()));
    module_.RegisterForDataChange(sessionId_, serviceName_, ds.name, ds.table);
}

void TkvSuperService::UnregisterForDataChangeNotification(const std::string& aTableName) {
    // The name is taken from the schema's dataset, as at registration, so a client that spells it
    // differently this time still ends the same registration.
    module_.UnregisterForDataChange(sessionId_, serviceName_, Schema().dataset(aTableName).name);
}

} // namespace kv::app
