/*
 * Answers generic requests on the account set. A table named by the client is first looked up in
 * the database catalogue, and its stored name then goes quoted into the SQL; the values of the
 * conversions are bound as parameters. IdOf and TextOf do the work of the code, name and bill
 * conversions. Guard comes first in the administrator's operations, before a transaction is
 * opened. A method that opens a TransactionScope commits it after its last database step, so an
 * exception on the way skips the commit. The menu calls use the server's menu file instead of the
 * database.
 */
#include "kv/framework/FrameworkService.hpp"

#include "kv/app/admin/AdminFiles.hpp"
#include "kv/app/Administrator.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/shared/Text.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/fb/statement.hpp"

#include <stdexcept>

namespace kv::framework {

namespace rm = zembra::remoting;
namespace fb = zembra::fb;
namespace data = zembra::data;

namespace {

using kv::app::kAdministratorOnly;
using kv::app::kSqlAdministratorOnly;

// Who may call what: the operations below are the administrator's, each refused to every other
// user with its text. Free SQL reaches any table; the writes reach PERMIT, EMPLOYEES, BILL,
// CREDENCE and STOCK through the schema; the menu file is every client's menu.
struct AdminRight {
    // Compared as text with the name passed to Guard, so the two spellings must agree exactly.
    const char* Operation;
    const char* Refusal;
};
constexpr AdminRight kAdminRights[] = {
    {"ExecuteSQL", kSqlAdministratorOnly},       {"GetDataSet", kSqlAdministratorOnly},
    {"GetDataSetWithCondition", kSqlAdministratorOnly},
    {"UpdateMultiData", kAdministratorOnly},     {"UpdateData", kAdministratorOnly},
    {"ExecuteCommandEx", kAdministratorOnly},    {"SaveMenuContent", kAdministratorOnly},
};

// Fills the first two "%s" of a message in turn: "数据表%s没有字段%s" with STOCK and NAME_ gives
// "数据表STOCK没有字段NAME_".
std::string Fill(std::string pattern, const std::string& a, const std::string& b = {}) {
    if (auto at = pattern.find("%s"); at != std::string::npos) pattern.replace(at, 2, a);
    if (auto at = pattern.find("%s"); at != std::string::npos) pattern.replace(at, 2, b);
    return pattern;
}

// A table name from a client becomes SQL only as the quoted name of a user table of the account
// set that has the columns asked for: system tables, views and anything else are refused.
std::string QuotedUserTable(fb::Attachment& att, fb::Transaction& tr, const std::string& name,
                            std::initializer_list<const char*> columns) {
    // Unquoted names are stored in upper case, so " department " becomes DEPARTMENT and matches. A
    // table created under a quoted lower-case name is not found this way.
    const std::string wanted = kv::UpperCaseAscii(kv::Trim(name));
    // The name is bound as a value, so "BILL; DELETE FROM BILL" is just a name that no relation
    // has. The catalogue pads names with blanks, hence the TRIM; a NULL system flag counts as a
    // user table.
    fb::Statement table(att, tr,
                        "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :N "
                        "AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL");
    table.set("N", wanted).open(tr);
    const bool found = table.fetch();
    const std::string stored = found ? table.getString(0) : std::string();
    table.close();
    // A blank name is refused whatever the query answered. The message shows the name as the
    // client sent it, before trimming.
    if (!found || wanted.empty()) throw std::runtime_error(Fill("找不到数据表：%s", name));
    // An empty column list checks the table alone, as GetDataSetWithCondition does. The columns
    // are tested in the order given, and the first one missing is the one reported.
    for (const char* column : columns) {
        fb::Statement field(att, tr,
                            "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :T AND RDB$FIELD_NAME = :F");
        field.set("T", stored).set("F", std::string(column)).open(tr);
        const bool has = field.fetch() && field.getInt64(0) > 0;
        field.close();
        if (!has) throw std::runtime_error(Fill("数据表%s没有字段%s", name, column));
    }
    // A double quote inside the name is doubled, so it cannot end the quoted identifier: A"B
    // becomes "A""B".
    std::string quoted = "\"";
    for (char c : stored) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// User id 0 is the administrator and passes at once. For other users an operation without a row in
// kAdminRights passes too, so a new restricted operation needs both its row there and a Guard call
// at its start.
void Guard(const kv::app::TkvSuperService& service, std::string_view operation) {
    if (service.SessionObject().UserId() == 0) return;
    for (const auto& right : kAdminRights)
        if (operation == right.Operation) throw std::runtime_error(right.Refusal);
}

} // namespace

// --- free SQL and ids ---------------------------------------------------------------------------

void TkvFrameworkService::ExecuteSQL(const std::string& ASQLText) {
    Guard(*this, "ExecuteSQL");
    TransactionScope scope(*this);
    fb::Statement st(Connection(), scope.Transaction(), ASQLText);
    st.execute(scope.Transaction());
    scope.Commit();
}

// The qualified name matters: a plain GetId() would call this override again without end.
std::int64_t TkvFrameworkService::GetId() { return TkvSuperService::GetId(); }

rm::Variant TkvFrameworkService::GetDataSet(const std::string& ASQLText) {
    Guard(*this, "GetDataSet");
    return SqlDataPacket(ASQLText);
}

// Only the table name goes through the catalogue check. The condition is placed in the statement
// as SQL text, so it cannot be empty: the statement would end in "where" and fail.
rm::Binary TkvFrameworkService::GetDataSetWithCondition(const std::string& ADataSetName, const std::string& AConditionText) {
    Guard(*this, "GetDataSetWithCondition");
    TransactionScope scope(*this);
    const std::string table = QuotedUserTable(Connection(), scope.Transaction(), ADataSetName, {});
    fb::Statement st(Connection(), scope.Transaction(), "select * from " + table + " where " + AConditionText);
    if (!st.isSelect()) throw data::DataError("这里只能执行查询语句");
    st.open(scope.Transaction());
    data::DatasetStreamWriter out;
    // The dataset carries the name the client asked for, not the stored table name: "account"
    // stays "account". The rows are read from the open statement, so it is closed only afterwards.
    data::streamRows(out, ADataSetName, data::resultFields(st), st);
    st.close();
    scope.Commit();
    return out.finish();
}

// --- conversions --------------------------------------------------------------------------------

// A bill of a shop the user may not act for is none to him: the conversions find a bill of his shops.
std::string TkvFrameworkService::RowsOf(const std::string& table) {
    const std::string shops = kv::SameText(table, "BILL") ? ShopRowsOf("SRCSHOP_ID") : std::string();
    // The leading " and " means the result can only follow an existing condition, as it does in
    // IdOf and TextOf. No shop condition adds nothing.
    return shops.empty() ? std::string() : " and " + shops;
}

// The column becomes part of the SQL text, so callers must pass a literal of their own; only the
// value is bound. For "account", CODE_ and "1001" the statement is: select id_ from "ACCOUNT"
// where CODE_ = :V. There is no order by, so with duplicate codes or names the row returned is not
// defined.
std::int64_t TkvFrameworkService::IdOf(const std::string& table, const char* column, const std::string& value) {
    TransactionScope scope(*this);
    const std::string quoted = QuotedUserTable(Connection(), scope.Transaction(), table, {"ID_", column});
    fb::Statement st(Connection(), scope.Transaction(), "select id_ from " + quoted + " where " + column + " = :V" + RowsOf(table));
    st.set("V", value).open(scope.Transaction());
    const std::int64_t id = st.fetch() && !st.isNull(0) ? st.getInt64(0) : -1;
    st.close();
    scope.Commit();
    return id;
}

// The reverse of IdOf, with the same catalogue check and the same rule for the column. A missing
// row and a NULL column both give the empty text, so the caller cannot tell them apart.
std::string TkvFrameworkService::TextOf(const std::string& table, const char* column, std::int64_t id) {
    TransactionScope scope(*this);
    const std::string quoted = QuotedUserTable(Connection(), scope.Transaction(), table, {"ID_", column});
    fb::Statement st(Connection(), scope.Transaction(), std::string("select ") + column + " from " + quoted + " where id_ = :I" + RowsOf(table));
    st.set("I", id).open(scope.Transaction());
    std::string text = st.fetch() && !st.isNull(0) ? st.getString(0) : std::string();
    st.close();
    scope.Commit();
    return text;
}

std::int64_t TkvFrameworkService::ObjectCodeToId(const std::string& ATableName, const std::string& ACode) {
    return IdOf(ATableName, "CODE_", ACode);
}

std::int64_t TkvFrameworkService::ObjectNameToId(const std::string& ATableName, const std::string& AName) {
    return IdOf(ATableName, "NAME_", AName);
}

std::string TkvFrameworkService::ObjectIdToCode(const std::string& ATableName, const std::int64_t& AId) {
    return TextOf(ATableName, "CODE_", AId);
}

// The id comes first here, while ObjectIdToCode takes the table first.
std::string TkvFrameworkService::ObjectIdToName(const std::int64_t& AObjectId, const std::string& ATableName) {
    return TextOf(ATableName, "NAME_", AObjectId);
}

// Takes the path of a client-named table, so the catalogue check and RowsOf take part here too.
std::int64_t TkvFrameworkService::BillCodeToId(const std::string& ACode) { return ObjectCodeToId("Bill", ACode); }

std::string TkvFrameworkService::BillIdToCode(const std::int64_t& ABillId) { return ObjectIdToCode("Bill", ABillId); }

// Looks at direct children only. The table is one of two literals, chosen by the flag, so it needs
// no catalogue check; the same id can have children in one tree and none in the other.
bool TkvFrameworkService::HasChildClass(const std::int64_t& AClassId, const bool& AIsDepartment) {
    TransactionScope scope(*this);
    fb::Statement st(Connection(), scope.Transaction(),
                     std::string("select count(*) from ") + (AIsDepartment ? "DEPARTMENT" : "SYSCLASSES") + " where parentid = :ID");
    st.set("ID", AClassId).open(scope.Transaction());
    const bool children = st.fetch() && st.getInt64(0) > 0;
    st.close();
    scope.Commit();
    return children;
}

// --- definition and menus -----------------------------------------------------------------------

rm::Binary TkvFrameworkService::GetServerRODL() {
    const std::string_view text = ::kvLibrary::library().definition;
    return rm::Binary(text.begin(), text.end());
}

// Product code and version are ignored: every caller gets the same menu.
std::string TkvFrameworkService::GetMenuContent(const std::string&, const std::string&) {
    return kv::app::TkvMenuFile(kv::server::ServerObject().Config()).Read();
}

// As in GetMenuContent, product code and version play no part, so a save under one product code
// replaces the menu of them all.
void TkvFrameworkService::SaveMenuContent(const std::string&, const std::string&, const std::string& AMenuContent) {
    Guard(*this, "SaveMenuContent");
    kv::app::TkvMenuFile(kv::server::ServerObject().Config()).Write(AMenuContent);
}

// --- deltas -------------------------------------------------------------------------------------

void TkvFrameworkService::UpdateMultiData(const rm::Binary& ADeltas) {
    Guard(*this, "UpdateMultiData");
    // An empty packet is a valid request with nothing to do, and it returns before the reader sees
    // it.
    if (ADeltas.empty()) return;
    std::vector<data::Delta> deltas = data::readDeltas(ADeltas);
    TransactionScope scope(*this);
    // The deltas are applied in the order sent, so a delta with bills must come before the one
    // whose lines refer to them. An unknown dataset may turn up after earlier deltas were applied;
    // the throw then skips the single commit below and none of them remains.
    for (auto& delta : deltas) {
        const data::SchemaDataset* target = Schema().findDataset(delta.name);
        if (!target) throw data::DataError("找不到数据集：" + delta.name);
        GuardDelta(*target, delta);
        MakeBusinessProcessor(*target).apply(Connection(), scope.Transaction(), delta);
    }
    scope.Commit();
}

// Adds the administrator check in front of the inherited way of applying deltas.
rm::Binary TkvFrameworkService::UpdateData(const rm::Binary& aDelta) {
    Guard(*this, "UpdateData");
    return ApplyDeltas(aDelta);
}

std::int32_t TkvFrameworkService::ExecuteCommandEx(const std::string& aCommandName,
                                                   const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                                   std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) {
    Guard(*this, "ExecuteCommandEx");
    return RunCommand(aCommandName, aInputParameters, aOutputParameters);
}

} // namespace kv::framework
