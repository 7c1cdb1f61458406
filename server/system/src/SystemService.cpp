/*
 * Checks what the caller may do and then runs the administrative work of a shop in database
 * transactions. User 0 is the administrator and passes the screen checks; others are judged by
 * their PERMIT rows, by the shop or storehouse a call names and, in generic writes, by the dataset
 * written. A typical call checks, opens a TransactionScope, runs a schema command or streams
 * datasets into a packet, and commits. Closing, opening and rebuilding the books go through
 * PeriodOperation, which also holds the account set. Saved configuration, opening and rebuild are
 * announced to other clients only after their commit.
 */
#include "kv/system/SystemService.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/app/Administrator.hpp"
#include "kv/server/MessageBroker.hpp"
#include "kv/server/ProfileManager.hpp"
#include "kv/server/ServerLocks.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/server/SessionObjectList.hpp"
#include "kv/shared/Text.hpp"
#include "kv/system/DBConfig.hpp"

#include "zembra/data/business_processor.hpp"
#include "zembra/data/fill.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/data/where.hpp"
#include "zembra/fb/statement.hpp"

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>

namespace kv::system {

namespace rm = zembra::remoting;
namespace fb = zembra::fb;
namespace data = zembra::data;
using W = data::WhereExpr;

namespace {

// --- rights ------------------------------------------------------------------------------------

// A screen of the client whose right to open (permit type 0 of its PERMIT row) the server asks.
struct Screen {
    // Put by Deny into the refusal the operator reads.
    const char* Caption;
    // Compared with PERMIT.ACTIONID, so it must equal the id under which the rights were granted.
    std::int64_t ActionId;
};
// These objects are also identified by address: kDatasetRights points at them, and UpdateData
// recognises the stock limit screen by its pointer. A copy of a screen would not match.
const Screen kPermitScreen{"系统授权", 0x6DDE42950104A00C};
const Screen kConfigScreen{"系统配置", 0x6DE94DEF00FFC2B4};
const Screen kPriorityScreen{"价格/折扣优先级设置", 0x5EA80EA400C7974C};
const Screen kStockLimitScreen{"商品库存上下限报警设置", 0x6BFFB944011F5488};
const Screen kOpenScreen{"开账", 0x7E424E3300F5A0AC};
const Screen kResetScreen{"系统重建", 0x2B7E45D800EF9FC0};
const Screen kMonthScreen{"月结存", 0x5F49A3D601244804};
const Screen kYearScreen{"年结存", 0x084EC10100D3D028};

using kv::app::kAdministratorOnly;
const char* kSqlAdministratorOnly = "只有系统管理员可以直接执行 SQL 语句！";
const char* kConfigDenied = "您没有修改系统配置的权限！";

// Who may write a dataset of the schema through the generic update: the open right of the screen
// that edits it. A dataset not listed is the administrator's; the logs are written by the server's
// own operations only (SaveSysLog, LogPrint), the print layouts by the rule below.
struct DatasetRight {
    const char* Dataset;
    const Screen* Owner;   // none: the administrator only
};
// A list of what is allowed: UpdateData refuses a dataset found neither here nor in
// kScreenOwnedDatasets to everyone but user 0, so a dataset newly added to the schema starts
// closed.
const DatasetRight kDatasetRights[] = {
    {"PERMIT", &kPermitScreen},          {"PERMIT_SHOP", &kPermitScreen},       {"PERMIT_STOREHOUSE", &kPermitScreen},
    {"PERMIT_PARTNERCLASS", &kPermitScreen}, {"USERPERMIT", &kPermitScreen},    {"PRICEPERMIT", &kPermitScreen},
    {"DISCPERMIT", &kPermitScreen},      {"BILLTYPE", &kConfigScreen},          {"SYSCONFIG", &kConfigScreen},
    {"STOCKLIMIT", &kStockLimitScreen},
};

// Print layouts and the field captions of reports belong to a screen (PRINTSTYLES.OWNER,
// REPORT_ALIASES.ACTION_ID): writing them needs that screen's right "打印样式" (permit type 5), for
// the screen a row names as sent and as stored.
struct OwnedDataset {
    const char* Dataset;
    // The column holding the screen's action id. CheckOwnedRows joins it into the text of a query,
    // so it must remain a constant of this table and never come from a request.
    const char* OwnerField;
};
// UpdateData looks here before kDatasetRights, because the right for these datasets depends on
// each row and not on the dataset alone.
const OwnedDataset kScreenOwnedDatasets[] = {{"PRINTSTYLES", "OWNER"}, {"REPORT_ALIASES", "ACTION_ID"}};
constexpr int kPrintStylePermit = 5;

// The price priorities a user with the priority screen's right may change, and the alarm
// window's start-up switch that every user may change.
const std::set<std::string> kPriorityKeys = {"PromotionPricePriority", "TracePricePriority", "PrePricePriority"};
// Compared by exact spelling, like kPriorityKeys. That works because ReadConfigDocument returns
// each name as the key table spells it, whatever the client sent.
const char* kAnyoneKey = "WarnOnStart";

// The single-client guard's messages; each operation keeps its own last mark.
const char* kMonthBusy = "系统检查到有其它客户端程序正在操作本账套，不能进行月结操作!";
const char* kUnMonthBusy = "系统检查到有其它客户端程序正在操作本账套，不能进行反月结操作";
const char* kYearBusy = "系统检查到有其它客户端程序正在操作本账套，不能进行年结存操作！";
const char* kOpenBusy = "系统检查到有其它客户端程序正在操作本账套，不能进行开账操作!";
const char* kResetBusy = "系统检查到有其它客户端程序正在操作本账套，不能进行重建操作！";

// The free SQL other users may run: the rights screen's clean-up of rights on deleted partner
// classes, and its copy of one user's rights to another.
const char* kPartnerClassCleanUp =
    "delete from PERMIT_PARTNERCLASS pp where not exists (select 1 from sysclasses c where c.CLASSTYPE = "
    "'PARTNERCLASS' and pp.PARTNERCLASS_ID = c.ID_)";
// Only plain digits pass as arguments, with blanks around them and one closing semicolon. Eighteen
// digits always fit a 64-bit integer, so the std::stoll calls in RunSql cannot overflow.
const std::regex kPermitCopy(R"(^\s*execute\s+procedure\s+p_permit_copy\s*\(\s*(\d{1,18})\s*,\s*(\d{1,18})\s*\)\s*;?\s*$)",
                             std::regex::icase);

// Validation results of a commission plan by FLAG.
const std::map<int, const char*> kPlanMessages = {
    {1, "上下限区间不连续或出现交叉, 请检查!"},
    {2, "商品“%s”已使用了此方案，提成类别不能改为职员方式!"},
    {3, "商品“%s”已使用了此方案，且与此商品使用的其它方案的起止日期有重叠!"},
    {4, "职员“%s”已使用了此方案，提成类别不能改为商品方式!"},
    {5, "职员“%s”已使用了此方案，且与此职员使用的其它方案的起止日期有重叠!"},
};

// Replaces the first %s only and does not look at the inserted value again, so a name containing
// "%s" stays as it is. A pattern without a placeholder, such as plan message 1, comes back
// unchanged.
std::string Fill(const char* pattern, const std::string& value) {
    std::string text = pattern;
    if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

// Blanks collapsed and the ends trimmed, for comparing statements.
std::string Collapse(std::string_view text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // A run of blanks is only remembered here and written as one space once another
            // character follows. At the start of the text nothing is remembered, which drops
            // leading blanks.
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    while (!out.empty() && out.back() == ';') out.pop_back();
    // Removing the semicolon can expose a blank before it: "a  b ;" is first "a b ;", then "a b "
    // and after this trim "a b".
    return kv::Trim(out);
}

// Decides by the lowest ID_ when a user has several rows for the screen. Bit 0 of PERMITFLAGS is
// the right to open: flags 5 (binary 101) grant it, flags 4 do not. No row or null flags mean no
// right, and a null OWNER_TYPE counts as 0. The query runs in the caller's transaction, which must
// be open.
bool HasScreenRight(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, const Screen& screen) {
    if (userId == 0) return true;
    fb::Statement st(att, tr,
                     "SELECT FIRST 1 PERMITFLAGS FROM PERMIT WHERE USER_ID = :U AND ACTIONID = :A "
                     "AND COALESCE(OWNER_TYPE, 0) = 0 ORDER BY ID_");
    st.set("U", userId).set("A", screen.ActionId).open(tr);
    const bool granted = st.fetch() && !st.isNull(0) && (st.getInt64(0) & 1) != 0;
    st.close();
    return granted;
}

const OwnedDataset* FindOwned(const std::string& dataset) {
    for (const auto& o : kScreenOwnedDatasets)
        if (kv::SameText(dataset, o.Dataset)) return &o;
    return nullptr;
}

// Collects the screens touched by the delta and then asks for the print right on each one once. An
// insert counts the screen it sends, a delete the stored one, an update both: moving a layout from
// screen A to screen B needs the right on A and on B.
void CheckOwnedRows(kv::app::TkvSuperService& service, const data::SchemaDataset& dataset, const data::Delta& delta, const char* ownerField) {
    const int owner = delta.fieldIndex(ownerField);
    const int key = delta.fieldIndex("ID_");
    std::set<std::int64_t> screens;
    // A row that lacks the owner column or has null in it is refused, since there would be no
    // screen whose right could be asked. An update must therefore send its owner too.
    auto add = [&](const std::vector<data::Value>& values, int field) {
        if (field < 0 || static_cast<std::size_t>(field) >= values.size() || values[static_cast<std::size_t>(field)].isNull())
            throw std::runtime_error("打印样式必须属于一个界面：" + dataset.name);
        screens.insert(values[static_cast<std::size_t>(field)].asInt64());
    };
    for (const auto& change : delta.changes) {
        if (change.kind != data::ChangeKind::Delete) add(change.newValues, owner);
        // An insert has no stored row to look up.
        if (change.kind == data::ChangeKind::Insert) continue;
        // The stored row's screen, whatever the delta says of it.
        if (key < 0 || static_cast<std::size_t>(key) >= change.oldValues.size()) throw std::runtime_error(kAdministratorOnly);
        kv::app::TkvSuperService::TransactionScope scope(service, kv::app::TkvSuperService::Access::ReadOnly);
        // Column and table names cannot be bound as parameters, so they are joined in from
        // kScreenOwnedDatasets and the schema. The key, which does come from the client, is bound.
        fb::Statement st(service.Connection(), scope.Transaction(),
                         "SELECT " + std::string(ownerField) + " FROM " + dataset.table + " WHERE ID_ = :ID");
        st.set("ID", change.oldValues[static_cast<std::size_t>(key)]).open(scope.Transaction());
        const bool found = st.fetch();
        const std::optional<std::int64_t> stored = found && !st.isNull(0) ? std::optional(st.getInt64(0)) : std::nullopt;
        st.close();
        scope.Commit();
        if (!found) continue;  // the business processor reports the missing row
        // A stored row without a screen has no right to ask for, which leaves it to the
        // administrator.
        if (!stored) throw std::runtime_error(kAdministratorOnly);
        screens.insert(*stored);
    }
    for (const auto screen : screens)
        if (!service.HasPermit(screen, kPrintStylePermit)) throw std::runtime_error("您没有此界面的“打印样式”权限！");
}

[[noreturn]] void Deny(const Screen& screen) { throw std::runtime_error(Fill("您没有“%s”的权限！", screen.Caption)); }

// Keeps the calendar day and puts a default time in place of the time of day, so the hour at which
// a client picked a closing or opening date does not reach the procedures.
fb::Timestamp DateOnly(const rm::DateTime& t) {
    const fb::Timestamp stamp = kv::app::ToTimestamp(t);
    return fb::Timestamp(stamp.date(), fb::Time());
}

// An empty result means there is nobody to notify, and the callers then skip the notice. Only the
// lookup of the broker is guarded here; an error while sending a notice still reaches the caller.
std::optional<kv::server::IServerMessageBroker*> Broker() {
    try {
        return &kv::server::ServerMessageBroker();
    } catch (const std::logic_error&) {
        return std::nullopt;  // a server without clients to tell
    }
}

// Holds the caller's account set for a whole-set operation: refused with the operation's message
// while another client works in the set; while held, nobody else logs in to it.
class AccountSetHold {
public:
    // When the hold is refused the constructor throws, so the destructor never runs and a hold
    // that was not obtained is not released.
    AccountSetHold(std::string accountSet, const char* busyMessage) : accountSet_(std::move(accountSet)) {
        if (!kv::server::SessionObjectList().HoldAccountSet(accountSet_)) throw std::runtime_error(busyMessage);
    }
    // Runs on every way out of the operation, an exception included; otherwise the account set
    // would stay closed to logins.
    ~AccountSetHold() { kv::server::SessionObjectList().ReleaseAccountSet(accountSet_); }
    // A copy would release the same account set a second time.
    AccountSetHold(const AccountSetHold&) = delete;
    AccountSetHold& operator=(const AccountSetHold&) = delete;

private:
    std::string accountSet_;
};

// Writes the datasets in the order of the vector. The pointers refer to its elements and are used
// only during this call.
rm::Binary WriteAll(const std::vector<data::Dataset>& datasets) {
    std::vector<const data::Dataset*> pointers;
    for (const auto& d : datasets) pointers.push_back(&d);
    return data::writeDatasets(pointers);
}

} // namespace

// --- helpers -----------------------------------------------------------------------------------

std::int64_t TkvSystemService::SessionShop() {
    // Zero and negative ids count as no shop. YearBalance, whose call names no shop, works in the
    // one returned here.
    const std::int64_t shop = SessionObject().GetShopId();
    return shop > 0 ? shop : 2;  // a session without a shop works in the shop every screen uses
}

// A shop the caller names must be the session's or one its PERMIT_SHOP rows grant; the
// administrator may name any.
void TkvSystemService::CheckShop(std::int64_t shopId) {
    // Throws instead of returning a result, so the callers place it before their first access to
    // the shop's data.
    if (!MayActForShop(shopId)) throw std::runtime_error("您没有操作门店<" + std::to_string(shopId) + ">的权限！");
}

// --- free SQL, ids, time -----------------------------------------------------------------------

rm::Variant TkvSystemService::GetDataSet(const std::string& ASQLString) {
    // Must come first, as the next line passes the client's text on as it came.
    RequireAdministratorForSql();
    return SqlDataPacket(ASQLString);
}

// Both ExecuteSQL calls end here. The administrator's text runs as sent; another user's text is
// only compared with two known statements, and what then runs is built from the server's own
// constant or schema command. A refusal throws before the commit.
void TkvSystemService::RunSql(const std::string& sql) {
    const std::int64_t user = SessionObject().UserId();
    TransactionScope scope(*this);
    if (user == 0) {
        fb::Statement st(Connection(), scope.Transaction(), sql);
        st.execute(scope.Transaction());
    } else if (kv::SameText(Collapse(sql), kPartnerClassCleanUp)) {
        // Runs the constant and not the caller's text. The comparison ignores case and the amount
        // of blanks, even inside quotes, so a text that matches need not be identical.
        fb::Statement st(Connection(), scope.Transaction(), kPartnerClassCleanUp);
        st.execute(scope.Transaction());
    } else if (std::smatch m; std::regex_match(sql, m, kPermitCopy)) {
        // From "execute procedure p_permit_copy(12, 15);" the groups give source 12 and target 15.
        const std::int64_t source = std::stoll(m[1].str()), target = std::stoll(m[2].str());
        // User 0 is the administrator, who is never judged by PERMIT rows.
        if (target == 0 || target == source) throw std::runtime_error("不能把权限复制给系统管理员或用户自己！");
        if (!HasScreenRight(Connection(), scope.Transaction(), user, kPermitScreen)) Deny(kPermitScreen);
        // The two numbers travel as parameters of the schema's command; nothing of the client's
        // text is executed.
        data::executeCommand(Connection(), scope.Transaction(), Schema().command("P_PERMIT_COPY"),
                             {{"ASRCUSERID", source}, {"ADESTUSERID", target}});
    } else {
        throw data::DataError(kSqlAdministratorOnly);
    }
    scope.Commit();
}

void TkvSystemService::ExecuteSQL(const std::string& ASQLString) { RunSql(ASQLString); }

// Does the same as ExecuteSQL, because RunSql always works in a transaction of its own.
void TkvSystemService::ExecuteSQLWithTransaction(const std::string& ASQLString) { RunSql(ASQLString); }

// The qualified name is needed: an unqualified call would find this method again and recurse
// without end.
std::int64_t TkvSystemService::GetId() { return TkvSuperService::GetId(); }

std::int64_t TkvSystemService::GetStepId(const std::int32_t& AStep) { return GetIdBlock(AStep); }

rm::DateTime TkvSystemService::GetServerTime() { return rm::DateTime::now(); }

bool TkvSystemService::IsPostingBill() { return kv::server::ServerLocks().GetLockStatus(kv::server::lkPostBill, AccountSetLocks()); }

std::optional<::kvLibrary::kvQueryParamList> TkvSystemService::GetQueryParamObject(const std::int32_t& AParamCount) {
    // As many entries as a query screen's conditions, which the query service takes at most.
    const auto most = static_cast<std::size_t>(kv::server::ServerObject().Config().QueryTextMaxTerms);
    // A negative count is raised to 0 before the cast; -1 would otherwise become a huge unsigned
    // number. The limit is checked before the list is allocated, so an oversized request costs no
    // memory.
    CheckRequestCount(static_cast<std::size_t>(std::max(AParamCount, 0)), most, "查询条件");
    return ::kvLibrary::kvQueryParamList(static_cast<std::size_t>(std::max(AParamCount, 0)));
}

std::optional<::kvLibrary::StringArray> TkvSystemService::GetTableFields(const std::string& ATableName) {
    // A name longer than six characters loses its first six: "ABCDEFGOODS" asks for the fields of
    // GOODS. A shorter name is used whole.
    const std::string name = ATableName.size() > 6 ? ATableName.substr(6) : ATableName;
    TransactionScope scope(*this);
    auto fields = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("RDB_FIELDSINFO"), {},
                                    W::condition("RDB$RELATION_NAME", W::Op::Equal, name));
    // The rows are walked after the commit, which relies on openDataset returning a dataset that
    // already holds them. HasOrderDaysOver and CheckPushMoneyPlanUsed do the same.
    scope.Commit();
    ::kvLibrary::StringArray names;
    for (fields.first(); !fields.eof(); fields.next()) names.push_back(fields.value("RDB$FIELD_NAME").asString());
    return names;
}

bool TkvSystemService::HasOrderDaysOver() {
    TransactionScope scope(*this);
    // The dataset itself carries the condition for an overdue order; one row is enough for a yes.
    auto rows = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("OrderDaysOver"));
    scope.Commit();
    return rows.recordCount() > 0;
}

void TkvSystemService::NotifyBaseInfoChanged(const std::string& ALogicalName) {
    // Does nothing on a server without a broker.
    if (auto broker = Broker()) (*broker)->NotifyBaseInfoChangedByLogicalName(SessionObject().SessionId(), ALogicalName);
}

void TkvSystemService::SaveSysLog(const std::string& ALogText) {
    const std::int64_t id = GetId();
    TransactionScope scope(*this);
    // The client supplies the text only. Time and user are taken from the server and the session,
    // so an entry cannot be written in another user's name.
    data::executeCommand(Connection(), scope.Transaction(), Schema().command("SaveSYSLOG"),
                         {{"ID_", id}, {"CD_", kv::app::ToTimestamp(rm::DateTime::now())},
                          {"USERID", SessionObject().UserId()}, {"LOGTEXT", ALogText}});
    scope.Commit();
}

// --- configuration and bill types --------------------------------------------------------------

std::string TkvSystemService::LoadDBConfig(const std::int64_t& AShopId) {
    CheckShop(AShopId);
    // A read-only snapshot gives one consistent state of the rows, even if another client saves
    // its configuration meanwhile.
    fb::Transaction tr(Connection(), fb::TransactionOptions::readOnlySnapshot());
    fb::Statement st(Connection(), tr,
                     "SELECT NAME_, CURVALUE FROM SYSCONFIG WHERE SHOPID = :S AND CONFIGTYPE = 0 ORDER BY ID_");
    st.set("S", AShopId).open(tr);
    std::vector<std::pair<std::string, std::string>> rows;
    while (st.fetch()) rows.emplace_back(st.isNull(0) ? std::string() : st.getString(0), st.isNull(1) ? std::string() : st.getString(1));
    st.close();
    tr.commit();
    // A null name was turned into empty text, which matches no key and is left out. A null value
    // became empty text and is written as the default of its type.
    return WriteConfigDocument(rows);
}

// Works in a fixed order: parse the document, drop the values that are already stored, check the
// right for what remains, store it, commit, then tell the other clients. The comparison must
// precede the check, because the right needed depends on which keys really change.
void TkvSystemService::SaveDBConfig(const std::int64_t& AShopId, const std::string& AValues) {
    CheckShop(AShopId);
    std::vector<std::pair<std::string, std::string>> values;
    try {
        values = ReadConfigDocument(AValues);
    } catch (const std::invalid_argument& e) {
        // Keeps the parser's text but changes the exception type to the data layer's own.
        throw data::DataError(e.what());
    }
    const std::int64_t user = SessionObject().UserId();
    {
        TransactionScope scope(*this);
        auto& att = Connection();
        auto& tr = scope.Transaction();
        // Only what differs from the stored value (as its key's type reads it) is a change: a save
        // of what was loaded changes nothing, needs no right and tells nobody.
        std::map<std::string, std::string> stored;
        // Descending order makes the row with the lowest ID_ win when a key is stored twice, since
        // later assignments overwrite earlier ones: of rows 25 and 10, row 10 remains in the map.
        fb::Statement st(att, tr, "SELECT NAME_, CURVALUE FROM SYSCONFIG WHERE SHOPID = :S AND CONFIGTYPE = 0 ORDER BY ID_ DESC");
        st.set("S", AShopId).open(tr);
        while (st.fetch())
            if (!st.isNull(0))
                if (const ConfigKey* key = FindConfigKey(st.getString(0)))
                    stored[key->Name] = StoredText(*key, st.isNull(1) ? std::string() : st.getString(1));
        st.close();
        // Both sides have passed through StoredText, so a stored "true" equals a sent "1". A key
        // without a stored row is kept as a change even if its value is the default.
        std::erase_if(values, [&](const auto& v) {
            auto it = stored.find(v.first);
            return it != stored.end() && it->second == v.second;
        });
        if (values.empty()) {
            scope.Commit();
            return;
        }
        if (!HasScreenRight(att, tr, user, kConfigScreen)) {
            // Without the configuration screen's right only the keys other screens own may change.
            bool priorities = false, askedPriorities = false;
            // Every changed key must be allowed. One refused key throws before the first value is
            // stored, so no part of the document is saved.
            for (const auto& [name, value] : values) {
                if (name == kAnyoneKey) continue;
                if (kPriorityKeys.contains(name)) {
                    // The priority right is queried at most once, and only if a priority key has
                    // changed.
                    if (!askedPriorities) priorities = HasScreenRight(att, tr, user, kPriorityScreen);
                    askedPriorities = true;
                    if (priorities) continue;
                }
                throw std::runtime_error(kConfigDenied);
            }
        }
        const auto& command = Schema().command("P_SAVEDBCONFIG");
        for (const auto& [name, value] : values)
            data::executeCommand(att, tr, command, {{"ASHOPID", AShopId}, {"AKEYNAME", name}, {"AVALUE", value}});
        // The commit has to precede the notice, or a client reloading at once could still read the
        // old values.
        scope.Commit();
    }
    // Changed: the other clients of the shop reload their configuration. Bill numbering reads its
    // rules from BILLTYPE each time, so no cached rule needs clearing.
    try {
        if (auto broker = Broker()) (*broker)->NotifyConfigSaved(SessionObject().SessionId(), AShopId);
    } catch (const std::exception& e) {
        // The values are already committed at this point. Passing the error on would report a
        // failed save to the client although it took effect, so it is only logged.
        LogIt(std::string("通知其它客户端重新读取系统配置失败：") + e.what());
    }
}

rm::Binary TkvSystemService::GetBillTypeData(const std::int64_t& AShopId) {
    CheckShop(AShopId);
    TransactionScope scope(*this);
    data::DatasetStreamWriter out;
    // Bill types 1670 and 1671 are withheld from the client. YearBalance refers to the first of
    // them as the type of retail bills.
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("BILLTYPE"), {},
                        W::allOf({W::condition("SHOP_ID", W::Op::Equal, AShopId),
                                  W::negate(W::isIn("ID_", {std::int64_t(1670), std::int64_t(1671)}))}));
    // The rows must be streamed while the transaction is open; finish only closes the packet that
    // has been written.
    scope.Commit();
    return out.finish();
}

// --- rights ------------------------------------------------------------------------------------

rm::Binary TkvSystemService::GetPermit(const std::int64_t& AUserId, const std::optional<::kvLibrary::StringArray>&) {
    const std::int64_t user = SessionObject().UserId();
    TransactionScope scope(*this);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    // Reading one's own rights needs no permission; only another user's need the rights screen.
    if (AUserId != user && !HasScreenRight(att, tr, user, kPermitScreen)) Deny(kPermitScreen);
    data::DatasetStreamWriter out;
    // The column is passed along because USERPERMIT names its user column USERID and the other
    // tables USER_ID.
    const auto byUser = [&](const char* dataset, const char* column) {
        data::streamDataset(out, att, tr, Schema().dataset(dataset), {}, W::condition(column, W::Op::Equal, AUserId));
    };
    // These calls fix the order of the datasets in the packet. The client's list of table names is
    // not consulted, so the same seven are sent each time.
    byUser("PERMIT", "USER_ID");
    byUser("PERMIT_SHOP", "USER_ID");
    byUser("PERMIT_STOREHOUSE", "USER_ID");
    byUser("USERPERMIT", "USERID");
    // Storehouses and partner classes are sent whole, not filtered by user, next to the rows that
    // grant them.
    data::streamDataset(out, att, tr, Schema().dataset("STOREHOUSE"));
    data::streamDataset(out, att, tr, Schema().dataset("PARTNERCLASS"));
    byUser("PERMIT_PARTNERCLASS", "USER_ID");
    scope.Commit();
    return out.finish();
}

void TkvSystemService::SetUserPermit(const std::int64_t& AUserId, const std::string& APermitName, const rm::Variant& AValue) {
    const std::int64_t user = SessionObject().UserId();
    TransactionScope scope(*this);
    // Another user's options, and one's own (they widen what the user may do), are the rights screen's.
    if (!HasScreenRight(Connection(), scope.Transaction(), user, kPermitScreen)) Deny(kPermitScreen);
    // The procedure receives the value as text, whatever type the client sent. Null stays null and
    // does not become an empty text.
    const fb::Value value = kv::app::ToDbValue(AValue);
    data::executeCommand(Connection(), scope.Transaction(), Schema().command("P_SET_USERPERMIT"),
                         {{"AUSERID", AUserId}, {"APERMITNAME", APermitName},
                          {"APERMITVALUE", value.isNull() ? data::Value() : data::Value(value.asString())}});
    scope.Commit();
}

bool TkvSystemService::HasPartnerPermit(const std::int64_t& APartnerClassId, const bool& AIsClassId) {
    const std::int64_t user = SessionObject().UserId();
    if (user == 0) return true;
    fb::Transaction tr(Connection(), fb::TransactionOptions::readOnlySnapshot());
    std::int64_t classId = APartnerClassId;
    // The id names either a partner class or a single partner. For a partner the class is looked
    // up first, and an unknown partner is an error, not a refusal.
    if (!AIsClassId) {
        fb::Statement st(Connection(), tr, "select partnerclass_id from partner where id_ = :partnerId");
        st.set("partnerId", APartnerClassId).open(tr);
        if (!st.fetch()) throw std::runtime_error("往来单位信息不存在！");
        // A partner without a class is checked as class 0.
        classId = st.isNull(0) ? 0 : st.getInt64(0);
        st.close();
    }
    // The existence of a row is the right; its columns are not read.
    fb::Statement st(Connection(), tr, "Select * from permit_partnerclass where user_id = :userid and partnerclass_id = :partnerClassId");
    st.set("userid", user).set("partnerClassId", classId).open(tr);
    const bool found = st.fetch();
    st.close();
    tr.commit();
    return found;
}

// --- periods -----------------------------------------------------------------------------------

namespace {

// A whole-set operation: the screen's right, then the hold, then the work in one transaction.
template <class Work>
void PeriodOperation(TkvSystemService& service, const Screen& screen, const char* busyMessage, Work work) {
    {
        // The right is checked in a transaction of its own, finished before the account set is
        // held, so a user without the right never shuts others out and the work starts with its
        // own transaction.
        TkvSystemService::TransactionScope scope(service);
        if (!HasScreenRight(service.Connection(), scope.Transaction(), service.SessionObject().UserId(), screen)) Deny(screen);
        scope.Commit();
    }
    // Lives to the end of the function, which is after the work has committed or thrown. The set
    // is therefore not open to others while the work is half done.
    AccountSetHold hold(service.SessionObject().ConnectionName(), busyMessage);
    try {
        work();
    } catch (const fb::Error& e) {
        // a procedure's own refusal reaches the operator as its text
        if (e.isUserException() && !e.userMessage().empty()) throw std::runtime_error(e.userMessage());
        // Any other database error goes on unchanged, with its type and details.
        throw;
    }
}

// The check of goods after a year close or a rebuild: its message, empty when all is well.
std::string CheckGoods(fb::Attachment& att, fb::Transaction& tr, const data::Schema& schema) {
    // Called before the commit in the transaction that did the work, so it judges the new state.
    // YearBalance and ProfileReset throw its message and so never reach their commit. Only the
    // first row is reported, and a null message counts as none.
    auto rows = data::openDataset(att, tr, schema.dataset("P_CHECKGOODS_AFTERINI"));
    if (rows.empty()) return {};
    rows.first();
    const auto& v = rows.value("AMESSAGE");
    return v.isNull() ? std::string() : v.asString();
}

// Announces the partner data under both logical names that clients may have loaded it by. It is
// called after PeriodOperation returns, so the new data is committed and the account set released
// by then.
void NotifyPartnersChanged(const kv::server::TkvSessionObject& session) {
    if (auto broker = Broker()) {
        (*broker)->NotifyBaseInfoChangedByLogicalName(session.SessionId(), "Partner");
        (*broker)->NotifyBaseInfoChangedByLogicalName(session.SessionId(), "MaterialFlowCompany");
    }
}

} // namespace

void TkvSystemService::MonthBalance(const std::string& AName, const rm::DateTime& AEndDate, const std::string& ARemark,
                                    const std::int64_t& AShopId) {
    CheckShop(AShopId);
    // The lambda captures by reference, which is sound because PeriodOperation calls it before
    // returning and does not keep it.
    PeriodOperation(*this, kMonthScreen, kMonthBusy, [&] {
        TransactionScope scope(*this);
        data::executeCommand(Connection(), scope.Transaction(), Schema().command("P_MONTHBALANCE"),
                             {{"AENDDATE", DateOnly(AEndDate)}, {"ASHOPID", AShopId}, {"ANAME", AName}, {"AREMARK", ARemark}});
        scope.Commit();
    });
}

void TkvSystemService::UnMonthBalance(const std::int64_t& AHistoryId, const std::int64_t& AShopId) {
    CheckShop(AShopId);
    // Undoing a month close asks for the same screen right as making one; only the busy message
    // differs.
    PeriodOperation(*this, kMonthScreen, kUnMonthBusy, [&] {
        TransactionScope scope(*this);
        data::executeCommand(Connection(), scope.Transaction(), Schema().command("P_UNMONTHBALANCE"),
                             {{"AHISTORYID", AHistoryId}, {"ASHOPID", AShopId}});
        scope.Commit();
    });
}

void TkvSystemService::YearBalance(const bool& ARemainDraft, const bool& AREMAINORDERBILL, const bool& AREMAINPROMOTIONRULES,
                                   const bool& AREMAINPRICEBILL) {
    // Read once, before the hold, so the draft check and the procedure work on the same shop.
    const std::int64_t shop = SessionShop();
    PeriodOperation(*this, kYearScreen, kYearBusy, [&] {
        {
            // Looks for retail bills (type 1670) still in status 0, which block the close. As the
            // account set is already held, no other client can log in and add one between this
            // check and the close.
            fb::Transaction tr(Connection(), fb::TransactionOptions::readOnlySnapshot());
            fb::Statement st(Connection(), tr, "Select 1 from Bill where BillType_Id = 1670 and BillStatus = 0 and F_RPT_SHOP(SRCSHOP_ID) = :S");
            st.set("S", shop).open(tr);
            const bool draftRetail = st.fetch();
            st.close();
            tr.commit();
            if (draftRetail) throw std::runtime_error("系统检查到有未审核的零售单，不能进行年结存操作！");
        }
        // The backup comes after the draft check, so a refused close does not cost one, and before
        // the transaction, so it shows the books as they were. If it throws, the close has not
        // begun.
        kv::server::ServerObject().GetProfileManager().BackupProfile(SessionObject().ConnectionName());
        TransactionScope scope(*this);
        // The procedure takes its switches as numbers: true is sent as 1 and false as 0.
        data::executeCommand(Connection(), scope.Transaction(), Schema().command("P_YEARBALANCE"),
                             {{"ASHOPID", shop}, {"AREMAINDRAFT", std::int64_t(ARemainDraft)},
                              {"AREMAINORDERBILL", std::int64_t(AREMAINORDERBILL)},
                              {"AREMAINPROMOTIONRULES", std::int64_t(AREMAINPROMOTIONRULES)},
                              {"AREMAINPRICEBILL", std::int64_t(AREMAINPRICEBILL)}});
        if (auto message = CheckGoods(Connection(), scope.Transaction(), Schema()); !message.empty())
            throw std::runtime_error(message);
        // Reached only when CheckGoods had nothing to report.
        scope.Commit();
    });
}

void TkvSystemService::OpenBusiness(const std::int64_t& AShopId, const rm::DateTime& AOpenBusinessDate) {
    CheckShop(AShopId);
    PeriodOperation(*this, kOpenScreen, kOpenBusy, [&] {
        TransactionScope scope(*this);
        data::executeCommand(Connection(), scope.Transaction(), Schema().command("P_OPENBUSINESS"),
                             {{"ASHOPID", AShopId}, {"AOPENBUSINESSDATE", DateOnly(AOpenBusinessDate)}});
        scope.Commit();
    });
    // Stands outside PeriodOperation: a refused or failed opening throws before this line and
    // tells nobody.
    NotifyPartnersChanged(SessionObject());
}

void TkvSystemService::ProfileReset(const std::int64_t& AShopId, const bool& ARemainIni, const bool& AReaminDraft,
                                    const bool& ARemainOrderBill, const bool& ARemainPriceInfo) {
    CheckShop(AShopId);
    // Unlike YearBalance, a rebuild makes no backup of the account set here and has no check for
    // drafts.
    PeriodOperation(*this, kResetScreen, kResetBusy, [&] {
        TransactionScope scope(*this);
        data::executeCommand(Connection(), scope.Transaction(), Schema().command("P_PROFILERESET"),
                             {{"ASHOPID", AShopId}, {"AREMAININI", std::int64_t(ARemainIni)},
                              {"AREMAINDRAFT", std::int64_t(AReaminDraft)}, {"AREMAINORDERBILL", std::int64_t(ARemainOrderBill)},
                              {"AREMAINPRICEINFO", std::int64_t(ARemainPriceInfo)}});
        // A complaint about the goods stops the rebuild before its commit.
        if (auto message = CheckGoods(Connection(), scope.Transaction(), Schema()); !message.empty())
            throw std::runtime_error(message);
        scope.Commit();
    });
    NotifyPartnersChanged(SessionObject());
}

rm::Binary TkvSystemService::GetMonthBalanceHistoryData(const std::int64_t& AShopId) {
    CheckShop(AShopId);
    TransactionScope scope(*this);
    data::DatasetStreamWriter out;
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("MONTHBALANCEHISTORY"), {},
                        W::condition("SHOPID", W::Op::Equal, AShopId));
    scope.Commit();
    return out.finish();
}

rm::Binary TkvSystemService::GetAccountHistoryData(const std::string& AAcountCode, const std::int64_t& AShopId) {
    CheckShop(AShopId);
    TransactionScope scope(*this);
    data::DatasetStreamWriter out;
    // Account and shop go in as parameters of the dataset's own query, where the month history is
    // narrowed by an added condition.
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("ACCOUNTHISTORY"),
                        {{"AACCOUNTCODE", AAcountCode}, {"ASHOPID", AShopId}});
    scope.Commit();
    return out.finish();
}

// --- printing ----------------------------------------------------------------------------------

namespace {

// Serves the reads that need one dataset under one condition, each in a transaction of its own. It
// checks no rights, so a caller that needs a check must make it first, as GetStockLimitGoods does.
rm::Binary OneDataset(TkvSystemService& service, const char* dataset, const W& where) {
    TkvSystemService::TransactionScope scope(service);
    data::DatasetStreamWriter out;
    data::streamDataset(out, service.Connection(), scope.Transaction(), service.Schema().dataset(dataset), {}, where);
    scope.Commit();
    return out.finish();
}

} // namespace

rm::Binary TkvSystemService::GetStyles(const std::int64_t& AObjectId) {
    // OWNER holds the action id of a screen, the same id on which CheckOwnedRows asks the print
    // right when a layout is written.
    return OneDataset(*this, "PRINTSTYLES", W::condition("OWNER", W::Op::Equal, AObjectId));
}

rm::Binary TkvSystemService::GetStyle(const std::int64_t& AStyleId) {
    return OneDataset(*this, "PRINTSTYLES", W::condition("ID_", W::Op::Equal, AStyleId));
}

rm::Binary TkvSystemService::GetReportAliasesDataSet(const std::string& ATableName) {
    // The name is matched as sent, while GetBaseInfoPrintAliases converts it first.
    return OneDataset(*this, "REPORT_ALIASES", W::condition("TABLENAME", W::Op::Equal, ATableName));
}

rm::Binary TkvSystemService::GetBaseInfoPrintAliases(const std::string& ATableName) {
    // Converted to capitals before the lookup, so "goods" finds the captions stored under GOODS.
    return OneDataset(*this, "REPORT_ALIASES", W::condition("TABLENAME", W::Op::Equal, kv::UpperCaseAscii(ATableName)));
}

rm::Binary TkvSystemService::GetBillPrintAliases(const std::int64_t& AActionId, const std::optional<::kvLibrary::StringArray>&) {
    TransactionScope scope(*this);
    const auto& aliases = Schema().dataset("REPORT_ALIASES");
    std::vector<data::Dataset> sets;
    const auto table = [](const char* name) { return W::condition("TABLENAME", W::Op::Equal, std::string(name)); };
    const auto action = W::condition("ACTION_ID", W::Op::Equal, AActionId);
    // All four parts come from REPORT_ALIASES. Captions of the bill and its lines belong to one
    // screen and are narrowed by its action id; those of the partner and the extra fields are
    // shared by all screens.
    const std::pair<const char*, W> parts[] = {
        {"BillAliases", W::allOf({action, table("BILL")})},
        {"DetailAliases", W::allOf({action, table("BILLDETAIL")})},
        {"PartnerAliases", table("BILLPARTNER")},
        {"ExtraAliases", table("BILLEXTRA")},
    };
    for (const auto& [name, where] : parts) {
        sets.push_back(data::openDataset(Connection(), scope.Transaction(), aliases, {}, where));
        // All four were opened from the same schema dataset, so each needs its own name for the
        // client to tell them apart in the packet.
        sets.back().setName(name);
    }
    scope.Commit();
    return WriteAll(sets);
}

void TkvSystemService::LogPrint(const std::int64_t&, const std::int64_t& ABillId, const std::string& AActionName) {
    TransactionScope scope(*this);
    // The operator is the session's user, whoever the client names.
    data::executeCommand(Connection(), scope.Transaction(), Schema().command("INSERTPRINTLOG"),
                         {{"OPERATORID", SessionObject().UserId()}, {"ACTIONNAME", AActionName}, {"BILLID", ABillId}});
    scope.Commit();
}

std::int32_t TkvSystemService::GetBillPrintCount(const std::int64_t& ABillId) {
    fb::Transaction tr(Connection(), fb::TransactionOptions::readOnlySnapshot());
    fb::Statement st(Connection(), tr, "select count(1) from printlog where bill_id = :B");
    st.set("B", ABillId).open(tr);
    // The count is narrowed from 64 to 32 bits for the interface. A bill that was never printed
    // gives 0.
    const auto count = st.fetch() ? static_cast<std::int32_t>(st.getInt64(0)) : 0;
    st.close();
    tr.commit();
    return count;
}

// --- stock limits and the price manager --------------------------------------------------------

void TkvSystemService::CheckStockLimitShop(std::int64_t storehouseId, bool writing) {
    if (SessionObject().UserId() == 0) return;
    // A negative id stands for a whole shop: -3 means the limits of shop 3, so the sign is turned
    // before the shop is checked. Zero goes on to the storehouse lookup.
    if (storehouseId < 0) {
        CheckShopOfCall(-storehouseId);
        return;
    }
    bool found = false, may = true;
    {
        // a storehouse of a shop the user may act for (F_USER_MAY_USE_STOREHOUSE, as the call gate asks)
        TransactionScope scope(*this, Access::ReadOnly);
        fb::Statement st(Connection(), scope.Transaction(), "SELECT F_USER_MAY_USE_STOREHOUSE(:U, :S, ID_) FROM STOREHOUSE WHERE ID_ = :ID");
        st.set("U", SessionObject().UserId()).set("S", SessionObject().GetShopId()).set("ID", storehouseId).open(scope.Transaction());
        found = st.fetch();
        // A missing storehouse is not treated as forbidden, which keeps the two cases apart: a
        // read of it passes, and a write is refused below with a message of its own.
        may = !found || st.getInt64(0) == 1;
        st.close();
        scope.Commit();
    }
    if (!found && writing) throw data::DataError("库存上下限的仓库不存在：" + std::to_string(storehouseId));
    if (!may) throw data::DataError("您没有查看该门店数据的权限！");
}

// Every limit row a delta writes, as sent and as stored (its key names the stored row's storehouse).
void TkvSystemService::CheckStockLimitDelta(const data::Delta& delta) {
    const int store = delta.fieldIndex("STOREHOUSE_ID");
    // Without this column no row could be assigned to a shop, so the whole delta is refused.
    if (store < 0) throw data::DataError("修改数据“" + delta.name + "”缺少关键字段 STOREHOUSE_ID");
    const auto at = static_cast<std::size_t>(store);
    std::set<std::int64_t> storehouses;
    for (const auto& change : delta.changes) {
        // An insert has only new values, a delete only old ones, an update both. Moving a limit
        // from storehouse 4 to storehouse 7 therefore needs the right for 4 and for 7.
        for (const auto* values : {&change.oldValues, &change.newValues}) {
            if (values == &change.oldValues && change.kind == data::ChangeKind::Insert) continue;
            if (values == &change.newValues && change.kind == data::ChangeKind::Delete) continue;
            if (at >= values->size() || (*values)[at].isNull()) continue;  // the business processor refuses it
            storehouses.insert((*values)[at].asInt64());
        }
    }
    // The set makes each storehouse cost one check, however many of its rows the delta changes.
    for (const auto id : storehouses) CheckStockLimitShop(id, true);
}

rm::Binary TkvSystemService::GetStockLimitGoods(const std::int64_t& AStoreHouseId, const std::int64_t& AGoodsClassId,
                                                const std::string& AQueryStr) {
    CheckStockLimitShop(AStoreHouseId, false);
    W where;
    // Without a search text the goods class selects the rows, stopped goods included. With one the
    // class is ignored, stopped goods are left out, and a match in one of the listed columns is
    // enough.
    if (AQueryStr.empty()) {
        where = W::allOf({W::condition("STOREHOUSE_ID", W::Op::Equal, AStoreHouseId),
                          W::condition("GOODSCLASS_ID", W::Op::Equal, AGoodsClassId)});
    } else {
        std::vector<W> any;
        for (const char* column : {"NAME_", "PY_", "CODE_", "BARCODE", "UNIT", "SPECIAL"})
            any.push_back(W::condition(column, W::Op::Contains, AQueryStr));
        where = W::allOf({W::condition("STOPED", W::Op::Equal, std::int64_t(0)),
                          W::condition("STOREHOUSE_ID", W::Op::Equal, AStoreHouseId), W::anyOf(std::move(any))});
    }
    return OneDataset(*this, "STOCKLIMIT", where);
}

rm::Binary TkvSystemService::FillStockLimitGoods(const std::int64_t& AStoreHouseId, const std::int64_t& AGoodsClassId,
                                                 const std::string& AQueryStr) {
    CheckStockLimitShop(AStoreHouseId, false);
    TransactionScope scope(*this);
    data::DatasetStreamWriter out;
    // Chooses between class and search text as GetStockLimitGoods does, but each way has a dataset
    // of its own that takes the choice as parameters.
    if (AQueryStr.empty())
        data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("STOCKLIMITGOODSFROMGOODSINFO"),
                            {{"GOODSCLASSID", AGoodsClassId}, {"STOREHOUSEID", AStoreHouseId}});
    else
        data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("STOCKLIMITGOODSFROMGOODSBYQUERYANY"),
                            {{"QUERYSTR", AQueryStr}, {"STOREHOUSEID", AStoreHouseId}});
    scope.Commit();
    return out.finish();
}

rm::Binary TkvSystemService::GetGoodsForPriceManager(const std::int64_t& AGoodsClassId, const std::string& AQueryStr,
                                                     const bool& ALineMode, const bool& AOnlyBaseGoods) {
    TransactionScope scope(*this);
    data::DatasetStreamWriter out;
    // An empty search text is sent as null, which the procedure can tell from a text to search
    // for. The two modes go in as 1 or 0.
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("P_GETGOODS"),
                        {{"AGOODSCLASS_ID", AGoodsClassId},
                         {"QUERYSTR", AQueryStr.empty() ? data::Value() : data::Value(AQueryStr)},
                         {"ASESSIONID", SessionObject().GenSessionId()},
                         {"LINEMODE", std::int64_t(ALineMode ? 1 : 0)},
                         {"ONLYBASEGOODS", std::int64_t(AOnlyBaseGoods ? 1 : 0)}});
    scope.Commit();
    return out.finish();
}

// --- commission plans --------------------------------------------------------------------------

rm::Binary TkvSystemService::GetPushMoneyPlan(const std::int64_t& APlanId, const std::optional<::kvLibrary::StringArray>&) {
    TransactionScope scope(*this);
    data::DatasetStreamWriter out;
    // The plan comes first and its ranges second, both read in one transaction. The client's list
    // of table names is not consulted.
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("PUSHMONEYPLAN"), {},
                        W::condition("ID_", W::Op::Equal, APlanId));
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("PUSHMONEYPLANDETAIL"), {},
                        W::condition("PLANID", W::Op::Equal, APlanId));
    scope.Commit();
    return out.finish();
}

void TkvSystemService::DeletePushMoneyPlan(const std::int64_t& APlanId) {
    RequireAdministrator();
    TransactionScope scope(*this);
    // The plan goes with its ranges and its attachments to goods and employees.
    for (const char* sql : {"DELETE FROM PUSHMONEYPLANDETAIL WHERE PLANID = :P", "DELETE FROM GOODSPUSHMONEYPLAN WHERE PLANID = :P",
                            "DELETE FROM EMPLOYEEPUSHMONEYPLAN WHERE PLANID = :P", "DELETE FROM PUSHMONEYPLAN WHERE ID_ = :P"}) {
        // The plan's own row goes last, after the rows that refer to it by PLANID, and all four
        // deletions share one transaction, so a failure cannot leave a plan half removed.
        fb::Statement st(Connection(), scope.Transaction(), sql);
        st.set("P", APlanId).execute(scope.Transaction());
    }
    scope.Commit();
}

void TkvSystemService::SavePushMoneyPlan(const std::int64_t& APlanId, const rm::Binary& ADeltas) {
    RequireAdministrator();
    std::vector<data::Delta> deltas = data::readDeltas(ADeltas);
    TransactionScope scope(*this);
    // The outer loop runs over the names, so the plan is applied before its ranges whatever their
    // order in the packet, and a new range finds its plan in place. Deltas of other datasets are
    // ignored.
    for (const char* name : {"PushMoneyPlan", "PushMoneyPlanDetail"})
        for (auto& delta : deltas)
            if (kv::SameText(delta.name, name))
                MakeBusinessProcessor(Schema().dataset(name)).apply(Connection(), scope.Transaction(), delta);
    // The zeros mean that no single goods item or employee is meant. A message throws before the
    // commit, so a plan with a gap between its ranges is not kept.
    if (auto message = ValidatePlan(APlanId, 0, 0); !message.empty()) throw std::runtime_error(message);
    scope.Commit();
}

bool TkvSystemService::CheckPushMoneyPlanUsed(const std::int64_t& AId, const std::int32_t& AType) {
    // Types 0 and 1 are plans attached to goods; any other type is looked up among the employees.
    const char* dataset = AType == 0 || AType == 1 ? "GOODSPUSHMONEYPLAN" : "EMPLOYEEPUSHMONEYPLAN";
    TransactionScope scope(*this);
    auto rows = data::openDataset(Connection(), scope.Transaction(), Schema().dataset(dataset), {},
                                  W::condition("PLANID", W::Op::Equal, AId));
    scope.Commit();
    return rows.recordCount() > 0;
}

std::string TkvSystemService::ValidatePlan(std::int64_t planId, std::int64_t goodsId, std::int64_t employeeId) {
    // Ids of zero or below are sent as null, meaning not given.
    const auto id = [](std::int64_t v) { return v > 0 ? data::Value(v) : data::Value(); };
    TransactionScope scope(*this);
    auto rows = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("P_VALIDATEPUSHMONEYPLAN"),
                                  {{"APLANID", id(planId)}, {"AGOODSID", id(goodsId)}, {"AEMPLOYEEID", id(employeeId)}});
    scope.Commit();
    if (rows.empty()) return {};
    rows.first();
    const auto& flag = rows.value("FLAG");
    const auto& name = rows.value("OBJECTNAME");
    // A flag without an entry in the table, 0 and null among them, gives an empty text, which
    // SavePushMoneyPlan takes as valid. Flag 2 with the name "A" puts A between the quotes of the
    // second message. Only the first row is reported.
    auto it = kPlanMessages.find(flag.isNull() ? 0 : static_cast<int>(flag.asInt64()));
    return it == kPlanMessages.end() ? std::string() : Fill(it->second, name.isNull() ? std::string() : name.asString());
}

std::string TkvSystemService::ValidatePushMoneyPlan(const std::int64_t& APlanId, const std::int64_t& AGoodsId,
                                                    const std::int64_t& AEmployeeId) {
    // Returns the message for the client to show, where SavePushMoneyPlan throws it.
    return ValidatePlan(APlanId, AGoodsId, AEmployeeId);
}

// --- generic writes ----------------------------------------------------------------------------

rm::Binary TkvSystemService::UpdateData(const rm::Binary& aDelta) {
    // All deltas are checked before the first one is applied, so a packet with one forbidden
    // dataset changes nothing. The administrator skips the checks.
    std::vector<data::Delta> deltas = data::readDeltas(aDelta);
    const std::int64_t user = SessionObject().UserId();
    if (user != 0) {
        TransactionScope scope(*this, Access::ReadOnly);
        for (const auto& delta : deltas) {
            // The rights are looked up by the schema's name for the dataset, not by the spelling
            // in the delta.
            const auto& dataset = Schema().dataset(delta.name);
            if (const auto* owned = FindOwned(dataset.name)) {
                CheckOwnedRows(*this, dataset, delta, owned->OwnerField);
                continue;
            }
            const DatasetRight* right = nullptr;
            for (const auto& r : kDatasetRights)
                if (kv::SameText(dataset.name, r.Dataset)) right = &r;
            if (!right || !right->Owner) throw std::runtime_error(kAdministratorOnly);
            // Asked for each delta, since one packet may touch datasets of different screens.
            if (!HasScreenRight(Connection(), scope.Transaction(), user, *right->Owner)) Deny(*right->Owner);
            // The right to open the screen does not say for which shops, so the storehouses in the
            // rows are checked as well.
            if (right->Owner == &kStockLimitScreen) CheckStockLimitDelta(delta);
        }
        // Ends the read-only transaction of the checks before ApplyDeltas begins to write.
        scope.Commit();
    }
    return ApplyDeltas(std::move(deltas));
}

std::int32_t TkvSystemService::ExecuteCommandEx(const std::string& aCommandName,
                                                const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                                std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) {
    // Commands have no owning screen, as datasets have in kDatasetRights, so this one check covers
    // them all.
    RequireAdministrator();
    return RunCommand(aCommandName, aInputParameters, aOutputParameters);
}

} // namespace kv::system
