/*
 * Serves the master-data calls of a client session: goods, partners, member cards, employees,
 * accounts and the lookups around them. Reads build a Query on a schema dataset, bind the client's
 * values as parameters, and go through Read for rows used here or Stream for a binary answer.
 * Writes decode deltas, check rights and passwords in PrepareDelta, apply them inside one
 * TransactionScope and commit. Where a change is announced, Notify and RefreshCache run after the
 * commit. Session, connection, current transaction and schema are state shared by all methods, so
 * helpers that use Transaction() need a scope opened by their caller.
 */
#include "kv/baseinfo/BaseInfoService.hpp"

#include "kv/baseinfo/BaseInfoCache.hpp"
#include "kv/baseinfo/BaseInfoRights.hpp"
#include "kv/baseinfo/WhereClause.hpp"

#include "kv/app/GoodsBaseInfo.hpp"
#include "kv/app/ValueConversion.hpp"
#include "kv/server/MessageBroker.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/server/SessionObjectList.hpp"
#include "kv/shared/PasswordHash.hpp"
#include "kv/shared/Text.hpp"

#include "zembra/data/business_processor.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/fb/error.hpp"
#include "zembra/fb/statement.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <strings.h>

namespace kv::baseinfo {

namespace fb = zembra::fb;
namespace data = zembra::data;
namespace rm = zembra::remoting;
namespace kvl = ::kvLibrary;

namespace {

// The shop every screen works in when the session names none.
constexpr std::int64_t kDefaultShop = 2;

// The sizes are compared first because strncasecmp looks at no more than a.size() bytes: without
// that test "GOODS" would equal the start of "GOODSCODES", and a string_view need not end in a
// zero byte.
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The lambda takes unsigned char because toupper is undefined for negative values, which the bytes
// of Chinese text would be where char is signed.
std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// These three helpers turn a NULL column into an empty text or a zero, so callers that must tell
// NULL from zero have to test the value themselves.
std::string Text(const data::Value& v) { return v.isNull() ? std::string() : v.asString(); }
std::int64_t Int(const data::Value& v) { return v.isNull() ? 0 : v.asInt64(); }
double Number(const data::Value& v) { return v.isNull() ? 0.0 : v.asDouble(); }

// The trip through Currency drops the digits that type cannot hold, so a figure sent as a double
// agrees with one sent as Currency.
double RoundCurrency(double v) { return rm::Currency::fromDouble(v).toDouble(); }

// The message the operator reads: a database exception's own text, else the error's.
std::string MessageOf(const std::exception& e) {
    // A user exception with an empty text falls through to what(), which keeps the cause in the
    // message.
    if (const auto* f = dynamic_cast<const fb::Error*>(&e); f && f->isUserException() && !f->userMessage().empty())
        return f->userMessage();
    return e.what();
}

// Whether the engine refused a delete because other rows refer to the record.
bool IsForeignKeyRefusal(const std::exception& e) {
    // The decision rests on the words of the message, in either upper or lower case, and not on an
    // error code.
    const std::string what = e.what();
    return what.find("FOREIGN KEY") != std::string::npos || what.find("foreign key") != std::string::npos;
}

// Pieces are trimmed and empty ones removed, so "NAME_; CODE_;;" split at ';' gives "NAME_" and
// "CODE_". An empty text gives an empty list, not a list with one empty item.
std::vector<std::string> SplitList(std::string_view text, char separator) {
    std::vector<std::string> out;
    std::string item;
    for (char c : text) {
        if (c == separator) {
            out.push_back(kv::Trim(item));
            item.clear();
        } else {
            item += c;
        }
    }
    out.push_back(kv::Trim(item));
    out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
    return out;
}

const char* kPasswordByDelta = "密码只能通过修改密码功能设置！";

} // namespace

// A read of one schema dataset: conditions written by this service with ":name" markers, and
// the values bound to them. Names from a client never reach the text except through the schema.
struct TkvBaseInfoService::Query {
    // The dataset is held by pointer and not owned, so it must outlive the query. A query made
    // without one can still number and hold values, but Column, Read and Stream dereference ds and
    // need a dataset.
    explicit Query(const data::SchemaDataset* dataset = nullptr) : ds(dataset) {}

    const data::SchemaDataset* ds = nullptr;
    std::string where;
    data::ParamValues params;

    // Each condition gets its own parentheses, so an OR inside it cannot reach its neighbours:
    // And("A = 1 OR B = 2").And("C = 3") gives "(A = 1 OR B = 2) AND (C = 3)". Callers rely on
    // this when they pass a bare OR list.
    Query& And(const std::string& condition) {
        where += (where.empty() ? "(" : " AND (") + condition + ")";
        return *this;
    }
    // A marker for a value.
    std::string Bind(data::Value v) {
        // The number is the count of parameters held so far, whoever added them. After two Param
        // calls the first Bind returns ":W2". As the list only grows, two Bind calls on one query
        // cannot return the same marker.
        std::string name = "W" + std::to_string(params.size());
        params.emplace_back(name, std::move(v));
        return ":" + name;
    }
    // Binds a value to a parameter that the dataset's own statement already names, so no condition
    // is added to the where text.
    Query& Param(const std::string& name, data::Value v) {
        params.emplace_back(name, std::move(v));
        return *this;
    }
    // The SQL expression of a dataset field named by a client; unknown names are refused.
    std::string Column(const std::string& field) const {
        // The returned text is the schema's source expression and not the client's spelling. This
        // is what allows callers to join it into SQL, where a name cannot be bound as a parameter.
        const auto* f = ds->findConditionColumn(field);
        if (!f) throw data::DataError("找不到字段：" + field);
        return f->source;
    }
};

// --- common pieces --------------------------------------------------------------------------

std::int64_t TkvBaseInfoService::ShopId() {
    // A session shop of zero or below counts as no shop and gives way to the default.
    const std::int64_t shop = SessionObject().GetShopId();
    return shop > 0 ? shop : kDefaultShop;
}

std::int64_t TkvBaseInfoService::AllowedShop(std::int64_t asked) {
    // A shop the user may not act for is replaced by the session's own shop without an error.
    // Asked for 7 in a session of shop 3, a user without shop 7 gets the figures of shop 3.
    return asked > 0 && MayActForShop(asked) ? asked : ShopId();
}

const data::SchemaDataset& TkvBaseInfoService::Dataset(const std::string& name) {
    // Three outcomes: a dataset that withholds nothing and one whose costs are open to this user
    // are returned as the schema's own object, and otherwise a masked copy is built once and
    // reused under the dataset's name. Queries keep a pointer to the result, so the entry in
    // asSent_ has to stay in place while they run.
    const data::SchemaDataset& ds = Schema().dataset(name);
    if (!ds.withholds()) return ds;
    const auto withheld = CostWithheld(ds);
    if (!withheld) return ds;
    auto it = asSent_.find(ds.name);
    if (it == asSent_.end()) it = asSent_.emplace(ds.name, AsSent(ds, *withheld)).first;
    return it->second;
}

namespace {
// The query's conditions with those of a grant.
void AddGrant(TkvBaseInfoService::GrantedRead grant, std::string& where, data::ParamValues& params) {
    // An empty grant adds no condition, which leaves the rows unrestricted by it. A filled one is
    // joined by AND, so it can only narrow what the query returns.
    if (grant.where.empty()) return;
    data::SqlWhere w = data::whereToSql(grant.Dataset(), grant.where, "RW");
    where += (where.empty() ? "(" : " AND (") + w.text + ")";
    for (auto& p : w.parameters) params.push_back(std::move(p));
}
} // namespace

// Starts a read whose dataset is chosen by the client. The grant's conditions and the session's
// parameters go in first, and whatever the calling method adds with And narrows the result
// further. Bind goes on counting from the parameters already present, so the calling method need
// not know how many there are.
TkvBaseInfoService::Query TkvBaseInfoService::Readable(const std::string& name) {
    Query q{&Dataset(name)};
    AddGrant(GrantRead(*q.ds), q.where, q.params);
    // its SESSIONUSERID and SESSIONSHOPID are the session's user and shop, as the generic GetData binds
    // them: a figure the statement reads for them (a partner's balance in the shop, a cost the user
    // may see) is read for who asks
    BindSessionParams(*q.ds, q.params);
    return q;
}

// Differs from Readable in two ways: the conditions come from BindRows instead of GrantRead, and
// the session parameters are not bound. It therefore suits a dataset whose statement does not ask
// for them.
TkvBaseInfoService::Query TkvBaseInfoService::BoundRows(const std::string& name) {
    Query q{&Dataset(name)};
    AddGrant(BindRows(*q.ds), q.where, q.params);
    return q;
}

// Runs the query and copies its rows into memory, so the result can be walked after the statement
// is closed and the scope committed. The dataset is left on its first row, which lets callers take
// a single record's values without calling first().
data::Dataset TkvBaseInfoService::Read(const Query& q) {
    // A condition on a dataset that cannot take one is refused, since running the statement
    // without it would return more rows than were asked for.
    if (!q.where.empty() && !q.ds->acceptsWhere()) throw data::DataError("数据集 " + q.ds->name + " 不能加条件");
    TransactionScope scope(*this);
    fb::Statement st(Connection(), scope.Transaction(), q.ds->selectSql(q.where));
    for (const auto& [name, value] : q.params) st.set(name, value);
    st.open(scope.Transaction());
    data::Dataset d(q.ds->name, q.ds->datasetFields());
    data::fillDataset(d, st);
    st.close();
    scope.Commit();
    d.first();
    return d;
}

// Writes the rows of several queries into one binary answer, in the order of the vector and inside
// one scope. Rows go straight from the statement to the writer without a Dataset in between. If a
// later query is refused or fails, the exception leaves before finish(), so the client gets no
// partial answer.
rm::Binary TkvBaseInfoService::Stream(const std::vector<Query>& queries) {
    data::DatasetStreamWriter out;
    TransactionScope scope(*this);
    for (const auto& q : queries) {
        if (!q.where.empty() && !q.ds->acceptsWhere()) throw data::DataError("数据集 " + q.ds->name + " 不能加条件");
        fb::Statement st(Connection(), scope.Transaction(), q.ds->selectSql(q.where));
        for (const auto& [name, value] : q.params) st.set(name, value);
        st.open(scope.Transaction());
        data::streamRows(out, q.ds->name, q.ds->datasetFields(), st);  // the answer's mask withholds its cost
        st.close();
    }
    scope.Commit();
    return out.finish();
}

// A negative id announces a change, any other id a deletion of that record. Errors are logged and
// not passed on, because the callers in this class that save or delete have committed by now and a
// failed notice must not look like a failed write.
void TkvBaseInfoService::Notify(const std::string& logicalName, std::int64_t deletedId) const {
    try {
        auto& broker = kv::server::ServerMessageBroker();
        if (deletedId < 0) broker.NotifyBaseInfoChangedByLogicalName(SessionObject().SessionId(), logicalName);
        else broker.NotifyBaseInfoDeleted(SessionObject().SessionId(), logicalName, deletedId);
    } catch (const std::exception& e) {
        LogIt(std::string("通知其它客户端失败：") + e.what());
    }
}

void TkvBaseInfoService::RefreshCache(const std::string& logicalName) {
    // The loader is only handed over here. RefreshBaseInfoByLogicalName calls it when the name is
    // POS in any letter case, and for other names the database is not read. It is called during
    // this call, so capturing this is enough.
    auto load = [this] {
        TransactionScope scope(*this);
        auto rows = ReadTerminals(Connection(), scope.Transaction());
        scope.Commit();
        return rows;
    };
    ServerBaseInfoManager(SessionObject().ConnectionName()).RefreshBaseInfoByLogicalName(logicalName, load);
}

bool TkvBaseInfoService::BusinessOpened() {
    // A missing row, a NULL or any value other than "1" counts as not opened; spaces around the
    // value are ignored.
    auto d = Read(Query{&Dataset("SYSCONFIG")}.And("NAME_ = 'BusinessOpened'"));
    return !d.empty() && kv::Trim(Text(d.value("CURVALUE"))) == "1";
}

// The rights a delta needs, the employee password it may not carry, and the card password it
// carries hashed; returns the delta's dataset.
const data::SchemaDataset& TkvBaseInfoService::PrepareDelta(data::Delta& delta) {
    // Must run inside an open scope, since the rights are read through Transaction(). It changes
    // the delta in place and should see each one once: a second pass would hand an already hashed
    // card password to HashPassword again. UpdateData calls it directly, the other savers through
    // ApplyInOrder.
    const auto& ds = Dataset(delta.name);
    // Collecting the kinds in a set means one rights query per kind and not per row: 200 inserted
    // and 3 changed rows cost two checks.
    std::set<WriteKind> kinds;
    for (const auto& c : delta.changes)
        kinds.insert(c.kind == data::ChangeKind::Insert   ? WriteKind::Insert
                     : c.kind == data::ChangeKind::Update ? WriteKind::Modify
                                                          : WriteKind::Delete);
    for (auto k : kinds) CheckWriteRight(Connection(), Transaction(), SessionObject().UserId(), ds.name, k);
    // A negative index means the delta carries no PASSWD field, so there is nothing more to
    // prepare.
    const int passwd = delta.fieldIndex("PASSWD");
    if (passwd < 0) return ds;
    // For employees the mere presence of the field is refused, whether or not its value changed.
    // ChangePassword is the way to set it, as it asks for the old password.
    if (SameText(ds.name, "EMPLOYEES")) throw std::runtime_error(kPasswordByDelta);
    // a member card's stored-value password is kept only as its hash
    for (auto& c : delta.changes)
        if (c.kind != data::ChangeKind::Delete && c.changed(static_cast<std::size_t>(passwd))) {
            // NULL and empty texts are left as they are, so a card's password can still be
            // cleared. Hashing an empty text would turn "no password" into a password.
            auto& v = c.newValues.at(static_cast<std::size_t>(passwd));
            if (!v.isNull() && !Text(v).empty()) v = kv::HashPassword(Text(v));
        }
    return ds;
}

// The deltas of the named datasets, in the order named, inside the caller's transaction.
void TkvBaseInfoService::ApplyInOrder(std::vector<data::Delta>& deltas, const std::vector<std::string>& order) {
    // The outer loop runs over the names, so a client that sends the figures before the partner
    // still has the partner applied first. Deltas whose name is not in the list are passed over
    // silently, which is why callers reject or filter foreign names beforehand.
    for (const auto& name : order)
        for (auto& delta : deltas)
            if (SameText(delta.name, name)) {
                const data::SchemaDataset& ds = PrepareDelta(delta);
                // Both checks, the rights in PrepareDelta and the guard here, come before
                // ApplyNoticed writes the delta. A refusal on a later delta throws out of the
                // caller's scope before its commit.
                GuardDelta(ds, delta);
                ApplyNoticed(ds, delta, MakeBusinessProcessor(ds));
            }
}

// --- generic operations -----------------------------------------------------------------------

rm::Binary TkvBaseInfoService::UpdateData(const rm::Binary& aDelta) {
    std::vector<data::Delta> deltas = data::readDeltas(aDelta);
    {
        // Every delta is checked in a scope of its own before ApplyDeltas is given any of them, so
        // a missing right on the last dataset stops the call before the first one is written.
        TransactionScope scope(*this);
        for (auto& delta : deltas) PrepareDelta(delta);
        scope.Commit();
    }
    return ApplyDeltas(deltas);
}

std::int32_t TkvBaseInfoService::ExecuteCommandEx(const std::string& aCommandName,
                                                  const std::optional<kvl::DataParameterArray>& aInputParameters,
                                                  std::optional<kvl::DataParameterArray>& aOutputParameters) {
    // The command name comes from the client and may be any in the schema, so the call is kept to
    // the administrator and not tied to the right of one screen.
    RequireAdministrator();
    return RunCommand(aCommandName, aInputParameters, aOutputParameters);
}

rm::Binary TkvBaseInfoService::GetBillTypes() { return Stream({Query{&Dataset("BILLTYPE")}}); }

rm::Binary TkvBaseInfoService::GetStoreHouses() { return Stream({Query{&Dataset("STOREHOUSE")}}); }

std::optional<kvl::kvBillTypes> TkvBaseInfoService::GetBillTypeList() {
    auto d = Read(Query{&Dataset("BILLTYPE")});
    kvl::kvBillTypes out;
    // NULL columns become 0 or an empty text through Int and Text, so each bill type gives a
    // complete entry.
    for (d.first(); !d.eof(); d.next())
        out.push_back({Int(d.value("ID_")), Text(d.value("CODE_")), Text(d.value("NAME_"))});
    return out;
}

rm::Binary TkvBaseInfoService::GetBaseInfoByClassId(const std::string& ALogicalName, const std::int64_t& AClassId) {
    Query q = Readable(ALogicalName);
    // Stays null for a dataset that is not listed below. Such a dataset is returned without a
    // class condition, so AClassId has no effect on it.
    const char* classField = nullptr;
    const std::string name = Upper(ALogicalName);
    if (name == "GOODS") classField = "GoodsClass_Id";
    else if (name == "PARTNER") classField = "PartnerClass_Id";
    else if (name == "EMPLOYEES") classField = "Department_Id";
    else if (name == "STOREHOUSE") classField = "StorehouseClass_Id";
    else if (name == "SCOREVIPCARD" || name == "VIPCARD") classField = "VIPCARDCLASS_ID";
    // The name goes through Column even though it is a constant here, because the schema's source
    // expression may carry an alias that the joined statement needs.
    if (classField) q.And(q.Column(classField) + " = " + q.Bind(AClassId));
    return Stream({q});
}

rm::Binary TkvBaseInfoService::GetGroupItemByGroupId(const std::int64_t& aGroupId, const std::string& aLogicName) {
    Query q = Readable(aLogicName);
    // Column throws when the dataset has no GROUPID field, so this call works for grouped datasets
    // and refuses others.
    q.And(q.Column("GROUPID") + " = " + q.Bind(aGroupId));
    return Stream({q});
}

// Returns the record and, for three kinds of dataset, a second dataset with its details: the
// colours or sizes of a group, or an employee's commission plans. The record comes first in the
// stream. The string array parameter is unnamed and has no influence on the result.
rm::Binary TkvBaseInfoService::GetBaseInfoById(const std::string& ALogicalName, const std::int64_t& AObjectId,
                                               const std::optional<kvl::StringArray>&) {
    std::vector<Query> qs;
    Query first = Readable(ALogicalName);
    first.And(first.Column("ID_") + " = " + first.Bind(AObjectId));
    qs.push_back(first);
    const std::string name = Upper(ALogicalName);
    if (name == "COLORGROUP" || name == "SIZESGROUP") {
        Query q{&Dataset(name == "COLORGROUP" ? "GROUPCOLORS" : "GROUPSIZES")};
        q.And("GROUPID = " + q.Bind(AObjectId));
        qs.push_back(q);
    } else if (name == "EMPLOYEES") {
        Query q{&Dataset("EMPLOYEEPUSHMONEYPLAN")};
        // A and B are aliases inside the dataset's own SELECT. Changing them in the schema breaks
        // this condition. The shop is the session's, so plans of other shops are left out.
        q.And("A.EMPLOYEEID = " + q.Bind(AObjectId)).And("B.SHOPID = " + q.Bind(ShopId()));
        qs.push_back(q);
    }
    return Stream(qs);
}

bool TkvBaseInfoService::CheckHasClasses(const std::string& AClassTypeName) {
    return !Read(Query{&Dataset(AClassTypeName)}).empty();
}

void TkvBaseInfoService::CheckBaseInfo(const bool& ACanSameName, const bool& ACanSameCode, const std::string& AName,
                                       const std::string& ACode, const std::int64_t& AID, const std::string& ATableName) {
    // Looks for a second record with the same name or code and throws on the first rule broken,
    // names before codes. Returning normally means no clash was found.
    const auto& ds = Dataset(ATableName);
    if (!ACanSameName) {
        Query q{&ds};
        // The record's own id is excluded, so saving it with an unchanged name passes. For a
        // record that is not stored yet the id matches no row and excludes nothing.
        q.And(q.Column("NAME_") + " = " + q.Bind(AName)).And(q.Column("ID_") + " <> " + q.Bind(AID));
        if (!Read(q).empty()) throw std::runtime_error("系统不允许设置重复的名称，请刷新后检查！");
    }
    if (ACanSameCode) return;
    // The blank test uses the trimmed code, so "  " is refused, while the comparison below uses
    // the code as given. With ACanSameCode set, neither test is reached and an empty code is
    // accepted.
    if (kv::Trim(ACode).empty()) throw std::runtime_error("在系统不允许设置重复的名称下编码不能为空值，请检查！");
    Query q{&ds};
    q.And(q.Column("CODE_") + " = " + q.Bind(ACode)).And(q.Column("ID_") + " <> " + q.Bind(AID));
    if (!Read(q).empty()) throw std::runtime_error("系统不允许设置重复的编码，请刷新后检查！");
}

bool TkvBaseInfoService::BaseInfoObjectExists(const std::int64_t& AObjectId, const std::string& ATableName) {
    Query q{&Dataset(ATableName)};
    q.And(q.Column("ID_") + " = " + q.Bind(AObjectId));
    return !Read(q).empty();
}

bool TkvBaseInfoService::BaseInfoObjectExistsByCode(const std::string& AObjectCode, const std::string& ATableName) {
    Query q{&Dataset(ATableName)};
    q.And(q.Column("CODE_") + " = " + q.Bind(AObjectCode));
    // The shop column is spelled in two ways among the datasets. The first spelling found limits
    // the search to the session's shop and ends the loop; a dataset with neither is searched
    // across all its rows.
    for (const char* shopField : {"SHOP_ID", "SHOPID"})
        if (q.ds->findConditionColumn(shopField)) {
            q.And(q.Column(shopField) + " = " + q.Bind(ShopId()));
            break;
        }
    return !Read(q).empty();
}

std::int64_t TkvBaseInfoService::GetBaseObjectClassId(const std::string& ATableName, const std::int64_t& AObjectId,
                                                      const std::string& AClassFieldId) {
    Query q = Readable(ATableName);
    // Resolved before the read so that an unknown field raises an error. Otherwise it could be
    // mistaken for the -1 that reports a missing record. A record that exists but has a NULL class
    // gives 0.
    const std::string column = q.Column(AClassFieldId);  // refused when the dataset has no such field
    q.And(q.Column("ID_") + " = " + q.Bind(AObjectId));
    auto d = Read(q);
    if (d.empty()) return -1;
    return Int(d.value(AClassFieldId));
}

rm::Binary TkvBaseInfoService::GetValidateBaseInfo(const std::string& ATableName, const std::int64_t& AObjectId) {
    Query q = Readable(ATableName);
    const std::string name = Upper(ATableName);
    // The two figures datasets are looked up by their owner and the session's shop, because
    // AObjectId is then the id of the partner or logistics company and not of the figures row.
    if (name == "PARTNERFINACIAL")
        q.And("PARTNER_ID = " + q.Bind(AObjectId)).And("SHOP_ID = " + q.Bind(ShopId()));
    else if (name == "MATERIALFLOWFINACIAL")
        q.And("MATERIALFLOWCOMPANY_ID = " + q.Bind(AObjectId)).And("SHOP_ID = " + q.Bind(ShopId()));
    else
        q.And(q.Column("ID_") + " = " + q.Bind(AObjectId));
    return Stream({q});
}

// Two kinds of search share this call. AQueryType 0 takes the condition as a record id; any other
// value takes it as a text to be found in the fields listed in AQueryFields. An empty text returns
// the readable rows without a search.
rm::Binary TkvBaseInfoService::GetBaseInfoPrintData(const std::string& ADataTableName, const std::int32_t& AQueryType,
                                                    const rm::Variant& AQueryCondition, const std::string& AQueryFields) {
    const std::string name = Upper(ADataTableName);
    // rfind from position 0 can only match at the start, so this tests the prefix. It keeps the
    // call to the print datasets, although the name comes from the client.
    if (name.rfind("PRINT_", 0) != 0) throw data::DataError("找不到数据集：" + ADataTableName);
    Query q = Readable(ADataTableName);  // a print of shop figures: the session's shop
    // Returned as it stands: query type, condition and field list are ignored for this dataset.
    if (name == "PRINT_MATERIALFLOWCOMPANY") return Stream({q});
    const bool goods = name == "PRINT_GOODS";
    const fb::Value condition = kv::app::ToDbValue(AQueryCondition);
    if (AQueryType == 0) {
        // A null condition is bound as NULL, and "S.ID_ = NULL" is not true for any row, so the
        // answer is empty and not the full list.
        q.And("S.ID_ = " + q.Bind(condition.isNull() ? fb::Value() : fb::Value(condition.asInt64())));
        if (goods) q.And("B.ID_ = B.BASEGOODSID");
        return Stream({q});
    }
    const std::string text = condition.isNull() ? std::string() : condition.asString();
    if (goods) q.And("B.ID_ = B.BASEGOODSID");
    if (text.empty()) return Stream({q});
    std::string any;
    // The pattern is bound once and its marker used for each column. With the text "ab" the bound
    // value is "%AB%", and the columns are upper-cased in the SQL to match it.
    const std::string pattern = q.Bind("%" + Upper(text) + "%");
    for (const auto& field : SplitList(AQueryFields, ';')) {
        std::string column = q.Column(field);  // only the dataset's own fields
        // A source without an alias is given "B.", since the joined statement could make a bare
        // column name ambiguous. Sources that already contain a dot are left alone, so "S.NAME_"
        // stays "S.NAME_" and "CODE_" becomes "B.CODE_".
        if (column.find('.') == std::string::npos) column = "B." + column;
        any += (any.empty() ? "" : " OR ") + std::string("UPPER(") + column + ") LIKE " + pattern;
    }
    if (!any.empty()) q.And(any);
    return Stream({q});
}

rm::Binary TkvBaseInfoService::QueryAnyBaseInfo(const std::string& ALogicalName, const std::string& AQueryFields,
                                                const std::string& AQueryStr, const std::string& AWhereClause) {
    // Combines up to three limits by AND: the grant put in by Readable, the text searched in any
    // of the listed fields, and the terms of the where clause. Because each goes through And, the
    // OR list of the text search cannot widen the other two.
    Query q = Readable(ALogicalName);
    const std::string text = kv::Trim(AQueryStr);
    if (!text.empty()) {
        const std::string pattern = q.Bind("%" + Upper(text) + "%");
        std::string any;
        for (const auto& field : SplitList(AQueryFields, ';'))
            any += (any.empty() ? "" : " OR ") + std::string("UPPER(") + q.Column(field) + ") LIKE " + pattern;
        if (!any.empty()) q.And(any);
    }
    // Each term is rebuilt instead of copied: the field becomes the schema's source, the operator
    // is one of the few the parser lets through, and the value is bound. For "RATE >= 2" only the
    // operator's text comes from the parsed clause.
    for (const auto& term : ParseWhereClause(AWhereClause)) {
        const auto* f = q.ds->findConditionColumn(term.Field);
        // Column is not used here because it throws another message. An unknown field reads to the
        // operator like any other malformed clause.
        if (!f) throw std::runtime_error(kBadWhereClause);
        q.And(f->source + " " + term.Op + " " + q.Bind(term.Value));
    }
    return Stream({q});
}

void TkvBaseInfoService::SaveBaseInfo(const std::string& ALogicalName, const rm::Binary& ADeltaBinary) {
    const auto& ds = Dataset(ALogicalName);
    // A dataset that belongs to no screen has no write right that could be granted, so only the
    // administrator may save it. This is settled before the deltas are decoded.
    if (!ScreenOf(ds.name)) RequireAdministrator();
    std::vector<data::Delta> deltas = data::readDeltas(ADeltaBinary);
    std::vector<data::Delta> mine;
    // Deltas of other datasets are dropped without an error. Both the name the client used and the
    // dataset's own name are accepted, as the two may differ.
    for (auto& d : deltas)
        if (SameText(d.name, ALogicalName) || SameText(d.name, ds.name)) mine.push_back(std::move(d));
    // With nothing to apply the call ends here, so no transaction is opened and other clients are
    // not told of a change.
    if (mine.empty()) return;
    // The names are made equal to the dataset's because ApplyInOrder picks deltas by name and is
    // given only ds.name.
    for (auto& d : mine) d.name = ds.name;
    TransactionScope scope(*this);
    ApplyInOrder(mine, {ds.name});
    scope.Commit();
    // After the commit, so that clients which read again on the notice find the new rows. The
    // cache is refreshed for the same reason only now.
    Notify(ALogicalName);
    RefreshCache(ALogicalName);
}

void TkvBaseInfoService::NotifyBaseInfoChanged(const std::string& ATableName, const std::int64_t& ADeleteId) {
    // Any negative id is reduced to -1, the mark for a change without a deletion.
    Notify(ATableName, ADeleteId < 0 ? -1 : ADeleteId);
    RefreshCache(ATableName);
}

bool TkvBaseInfoService::LockBaseInfoEditing(const std::int32_t& ABaseInfoType, const std::int64_t& AObjectId,
                                             std::string& ALockedUser) {
    std::string holder;
    const bool locked = kv::server::SessionObjectList().LockBaseInfoEditing(SessionObject(), ABaseInfoType, AObjectId, holder);
    // The out parameter is written in both cases. It is emptied on success, so a caller's old
    // value cannot be taken for the name of a holder.
    ALockedUser = locked ? std::string() : holder;
    return locked;
}

void TkvBaseInfoService::UnlockBaseInfoEditing() {
    // The lock on the session list is held while this session gives up its edit lock, because
    // LockBaseInfoEditing grants such locks through that shared list.
    kv::server::SessionListLock lock(kv::server::SessionObjectList());
    SessionObject().UnlockBaseInfoEditing();
}

bool TkvBaseInfoService::IsPosUsed(const std::int64_t& APosId) {
    Query q{&Dataset("CHECKPOSUSED")};
    q.Param("APOSID", APosId);
    auto d = Read(q);
    // The stored use is asked first. When the database shows none, the terminal still counts as
    // used if the server's list of this connection holds it at the moment.
    if (!d.empty() && Int(d.value("A")) > 0) return true;
    return kv::server::ServerObject().PosList(SessionObject().ConnectionName()).FindPos(APosId).has_value();
}

// --- goods --------------------------------------------------------------------------------------

std::optional<kvl::GoodsArray> TkvBaseInfoService::GetGoodsInfoList(
    const std::string& AGoodsIdList, const std::int64_t& APartnerId, const std::int64_t& AStoreHouseId,
    const rm::DateTime& ABillDate, const rm::DateTime& AStockCheckDate, const std::int64_t& AShopId,
    const std::int32_t& AInOutFlag, const bool& AGetRecentPrice, const bool& AGetTrackInfo, const bool& AGetOtherPriceInfo,
    const bool& AGetPromotionInfo, const bool& AGetStockInfo, const bool& AGetMultiUnitInfo, const double& AQTY,
    const bool& AUseDefaultUnit) {
    // Reads prices, stock and properties for a list of goods in one procedure call. The shop is
    // settled first, then the id list is stored and the procedure is given the number under which
    // to find it, so the ids do not appear in the SQL text.
    const std::int64_t shop = AllowedShop(AShopId);
    const std::int64_t list = InsertTmpGoodsIds(AGoodsIdList);
    kvl::GoodsArray out;
    const auto& ds = Dataset("P_GOODSINFO_LIST");
    TransactionScope scope(*this);
    fb::Statement st(Connection(), scope.Transaction(), ds.selectSql());
    // ASESSIONID receives the number of the stored id list, not the id of the client session. The
    // switches go over as 1 or 0, and they tell the procedure which groups of figures to work out.
    st.set("ASESSIONID", list).set("APARTNERID", APartnerId).set("ASHOPID", shop).set("AINOUTFLAG", AInOutFlag)
        .set("ASTOREHOUSEID", AStoreHouseId).set("ABILLDATE", kv::app::ToTimestamp(ABillDate))
        .set("ASTOCKCHECKDATE", kv::app::ToTimestamp(AStockCheckDate))
        .set("GETRECENTPRICE", AGetRecentPrice ? 1 : 0).set("GETTRACKINFO", AGetTrackInfo ? 1 : 0)
        .set("GETOTHERPRICEINFO", AGetOtherPriceInfo ? 1 : 0).set("GETPROMOTIONINFO", AGetPromotionInfo ? 1 : 0)
        .set("GETSTOCKINFO", AGetStockInfo ? 1 : 0).set("GETMULTIUNITINFO", AGetMultiUnitInfo ? 1 : 0)
        .set("QTY", AQTY).set("USEDEFAULTUNIT", AUseDefaultUnit ? 1 : 0);
    st.open(scope.Transaction());
    auto col = [&](const char* name) { return st.columnIndex(name); };
    // Column positions are looked up by name once, before the loop, so the order of the select
    // list is free and a long list of goods costs no repeated lookups. The EXPPROPERTY columns are
    // the exception, as the loop shows.
    const int cId = col("GOODSID"), cCode = col("CODE"), cName = col("GOODSNAME"), cBar = col("BARCODE"), cUnit = col("UNIT"),
              cSpecial = col("SPECIAL"), cRate = col("RATE"), cClass = col("GOODSCLASSID"), cClassName = col("GOODSCLASSNAME"),
              cBase = col("BASEGOODSID"), cBaseBar = col("BASEBARCODE"), cRecent = col("RECENTCOSTPRICE"),
              cRetail = col("RETAILPRICE"), cMember = col("MEMBERPRICE"), cMin = col("MINPRICE"),
              cTracked = col("TRACKEDPRICE"), cTrackedDisc = col("TRACKEDDISCOUNT"), cPre = col("PREPRICE"),
              cPreDisc = col("PREDISCOUNT"), cPromoDisc = col("PROMOTIONDISCOUNT"), cPromo = col("PROMOTIONPRICE"),
              cPreId = col("PREPRICEID"), cPreDiscId = col("PREDISCID"), cStock = col("STOCKQTY"), cCost = col("COSTPRICE"),
              cSeq = col("SEQUENCEMANAGE"), cP1 = col("EXPPROPERTY1"), cMulti = col("MULTIUNITDESCRIPT"),
              cMultiQty = col("MULTIUNITQTY"), cEcc = col("COSTECC"), cHelpUnit = col("HELPUNIT"), cHelpRate = col("HELPRATE"),
              cStockHelp = col("STOCKHELPQTY"), cArea = col("AREA"), cGuarantee = col("GUARANTEEDAYS"), cRemark = col("REMARK");
    auto text = [&](int c) { return st.isNull(c) ? std::string() : st.getString(c); };
    auto num = [&](int c) { return st.isNull(c) ? 0.0 : st.getDouble(c); };
    auto whole = [&](int c) { return st.isNull(c) ? std::int64_t(0) : st.getInt64(c); };
    // Prices that may be absent keep their NULL as a null variant. A client can then tell "no
    // tracked price" from a tracked price of 0, which num would merge.
    auto variant = [&](int c) { return st.isNull(c) ? rm::Variant(rm::Null{}) : rm::Variant(st.getDouble(c)); };
    while (st.fetch()) {
        kvl::GoodsInfo g;
        g.id = whole(cId);
        g.code = text(cCode);
        g.name = text(cName);
        g.barcode = text(cBar);
        g.unitname = text(cUnit);
        g.Special = text(cSpecial);
        g.UnitRate = num(cRate);
        g.GoodsClassId = whole(cClass);
        g.GoodsClassName = text(cClassName);
        g.BaseGoodsId = whole(cBase);
        g.BaseBarCode = text(cBaseBar);
        g.RecentCostPrice = num(cRecent);
        g.RetailPrice = num(cRetail);
        g.MemberPrice = num(cMember);
        g.MinPrice = num(cMin);
        g.TrackedPrice = variant(cTracked);
        g.TrackedDiscount = variant(cTrackedDisc);
        g.PrePrice = variant(cPre);
        g.PreDiscount = variant(cPreDisc);
        g.PromotionDiscount = variant(cPromoDisc);
        g.PromotionPrice = variant(cPromo);
        g.SelectedPrePriceId = whole(cPreId);
        g.SelectedPreDiscountId = whole(cPreDiscId);
        // Quantity and cost are rounded through Currency before they are sent; the other prices go
        // out as the database gave them.
        g.StockQty = RoundCurrency(num(cStock));
        g.StockPrice = RoundCurrency(num(cCost));
        // Only the value 1 switches serial numbers on; NULL and any other number count as off.
        g.SequenceManage = whole(cSeq) == 1;
        g.ExpProperty1 = text(cP1);
        // Only EXPPROPERTY1 is found by name, and the next three are taken from the positions
        // after it. The four columns must therefore stay side by side and in order in the
        // dataset's select list.
        g.ExpProperty2 = text(cP1 + 1);
        g.ExpProperty3 = text(cP1 + 2);
        g.ExpProperty4 = text(cP1 + 3);
        g.MULTIUNITDESCRIPT = text(cMulti);
        g.MULTIUNITQTY = text(cMultiQty);
        g.CostEcc = static_cast<std::int32_t>(whole(cEcc));
        g.HelpUnit2 = text(cHelpUnit);
        g.HelpRate2 = num(cHelpRate);
        g.StockHelpQty = num(cStockHelp);
        g.Area = text(cArea);
        g.GUARANTEEDAYS = static_cast<std::int32_t>(whole(cGuarantee));
        g.Remark = text(cRemark);
        out.push_back(std::move(g));
    }
    st.close();
    scope.Commit();
    return out;
}

std::optional<kvl::GoodsArray> TkvBaseInfoService::GetGoodsBaseInfoList(const std::int64_t& ABaseGoodsId, const std::int64_t& APartnerId,
                                                                      const std::int64_t& AStoreHouseId, const rm::DateTime& ABillDate,
                                                                      const std::int32_t& AInOutFlag) {
    Query q{&Dataset("GOODS")};
    // Finds the goods rows that share one base goods, the base row included, and passes their ids
    // on to GetGoodsInfoList.
    q.And("GOODS.BASEGOODSID = " + q.Bind(ABaseGoodsId));
    auto d = Read(q);
    std::string ids;
    // Builds the list format that is handed on: ids 11 and 12 become "~11~;~12~". The marks around
    // each number keep 1 from being found inside 11 when the text is searched.
    for (d.first(); !d.eof(); d.next()) ids += (ids.empty() ? "~" : ";~") + std::to_string(Int(d.value("ID_"))) + "~";
    const rm::DateTime today = kv::app::ToDateTime(fb::Timestamp::fromSysTime(
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())));
    // Of the optional groups only the other prices are asked for; recent price, tracking,
    // promotion, stock and multi-unit data stay off. The quantity is 1 and the default unit is not
    // forced, so each unit is priced as itself.
    return GetGoodsInfoList(ids, APartnerId, AStoreHouseId, ABillDate, today, ShopId(), AInOutFlag, false, false, true, false,
                            false, false, 1.0, false);
}

std::optional<kvl::GoodsBaseInfo> TkvBaseInfoService::GetGoodsBaseInfo(const std::int64_t& AGoodsId) {
    Query q{&Dataset("GOODSBASEINFO")};
    // ASHOPID is a parameter inside the dataset's statement, while the goods id is an added
    // condition, hence Param for one and And for the other.
    q.Param("ASHOPID", ShopId()).And("A.ID_ = " + q.Bind(AGoodsId));
    auto d = Read(q);
    // A missing goods is an error here, unlike GetGoodsStockInfo, which answers with no value.
    if (d.empty()) throw std::runtime_error("没有找到对应的商品！");
    return kv::app::ReadGoodsBaseInfo(d, kv::app::kGoodsTableColumns);
}

// Stock is kept for the base goods and converted to the unit asked for. The goods row supplies the
// base id and the unit's rate, and the procedure then gives the base figures. No value is returned
// for ids of zero or below, an unknown goods, a rate of 0 or an empty procedure result.
std::optional<kvl::goodsStockInfo> TkvBaseInfoService::GetGoodsStockInfo(const std::int64_t& AGoodsId, const std::int64_t& StoreHouseId,
                                                                        const rm::DateTime& AStockCheckDate, const std::int64_t& ABatchId) {
    if (AGoodsId <= 0 || StoreHouseId <= 0) return std::nullopt;
    Query goods{&Dataset("GOODS")};
    goods.And("GOODS.ID_ = " + goods.Bind(AGoodsId));
    auto g = Read(goods);
    if (g.empty()) return std::nullopt;
    const double rate = Number(g.value("RATE"));
    if (rate == 0) return std::nullopt;  // a unit without a rate has no stock of its own
    Query q{&Dataset("P_GETSTOCKINFO")};
    q.Param("ABASEGOODSID", Int(g.value("BASEGOODSID"))).Param("ASTOREHOUSEID", StoreHouseId)
        .Param("ADATE", kv::app::ToTimestamp(AStockCheckDate)).Param("ABATCHID", ABatchId)
        .Param("SESSIONUSERID", SessionObject().UserId());  // the cost only for a user who may see it
    auto s = Read(q);
    if (s.empty()) return std::nullopt;
    kvl::goodsStockInfo info;
    // One unit holds rate base units, so its cost is the base cost times the rate. With a base
    // cost of 2.5 and a rate of 12 the price is 30. The base cost is brought to Currency before
    // the multiplication and the product again after it.
    info.CostPrice = rm::Currency::fromDouble(rm::Currency::fromDouble(Number(s.value("COSTPRICE"))).toDouble() * rate);
    // The quantity goes the other way: 30 base pieces at a rate of 12 are 2.5 units, and 10 pieces
    // at a rate of 3 give 3.3333. Scaling by 10000 around the rounding keeps four decimals. A rate
    // of 0 has been turned away above, so the division is defined.
    info.Qty = std::nearbyint(Number(s.value("QTY")) / rate * 10000.0) / 10000.0;  // half to even
    info.HelpQty = Number(s.value("HELPQTY"));
    return info;
}

rm::Binary TkvBaseInfoService::GetGoodsClasses() { return Stream({Query{&Dataset("GoodsClasses")}}); }

rm::Binary TkvBaseInfoService::GetGoodsByClassId(const std::int64_t& AClassId, const bool& AShowPhoto) {
    Query q{&Dataset(AShowPhoto ? "GOODSWITHPHOTO" : "GOODS")};
    // RATE = 1 selects by the unit's rate, whereas GetBaseGoodsByClassId selects the rows that are
    // their own base goods.
    q.And("GOODS.GOODSCLASS_ID = " + q.Bind(AClassId)).And("GOODS.RATE = 1");
    return Stream({q});
}

rm::Binary TkvBaseInfoService::GetBaseGoodsByClassId(const std::int64_t& AClassId) {
    Query q{&Dataset("GOODS")};
    q.And("GOODS.GOODSCLASS_ID = " + q.Bind(AClassId)).And("GOODS.ID_ = GOODS.BASEGOODSID");
    return Stream({q});
}

rm::Binary TkvBaseInfoService::GetBaseGoodsById(const std::int64_t& AID) {
    Query q{&Dataset("GOODS")};
    // Both conditions must hold, so the id of a further unit gives an empty answer and not its
    // base goods. GetAnyGoodsById is the call without that limit.
    q.And("GOODS.ID_ = " + q.Bind(AID)).And("GOODS.BASEGOODSID = GOODS.ID_");
    return Stream({q});
}

rm::Binary TkvBaseInfoService::GetMutiGoodsByBaseGoodsId(const std::int64_t& ABaseGoodsId) {
    Query q{&Dataset("GOODS")};
    // The base row carries its own id as BASEGOODSID and would match the first condition; the
    // second removes it and leaves the further units.
    q.And("GOODS.BASEGOODSID = " + q.Bind(ABaseGoodsId)).And("GOODS.ID_ <> " + q.Bind(ABaseGoodsId));
    return Stream({q});
}

rm::Binary TkvBaseInfoService::GetAnyGoodsById(const std::int64_t& AGoodsId) {
    Query q{&Dataset("GOODS")};
    q.And("GOODS.ID_ = " + q.Bind(AGoodsId));
    return Stream({q});
}

rm::Binary TkvBaseInfoService::GetQueryAnyGoodsData(const std::string& AQueryStr, const bool& AShowPhoto) {
    Query q{&Dataset(AShowPhoto ? "GOODSWITHPHOTO" : "GOODS")};
    // An empty query text gives "%%", which matches any column that is not NULL, so the search
    // then lists the base goods instead of returning nothing.
    const std::string p = q.Bind("%" + Upper(AQueryStr) + "%");
    q.And("GOODS.ID_ = GOODS.BASEGOODSID")
        .And("UPPER(GOODS.NAME_) LIKE " + p + " OR UPPER(GOODS.PY_) LIKE " + p + " OR UPPER(GOODS.CODE_) LIKE " + p +
             " OR UPPER(GOODS.BARCODE) LIKE " + p);
    return Stream({q});
}

void TkvBaseInfoService::CheckGoodsInfo(const std::string& AObjectName, const std::string& AObjectValue, const std::int64_t& AId) {
    const std::string name = Upper(AObjectName);
    // Other names are let through without a check or an error. Past this line the name is one of
    // three fixed texts.
    if (name != "NAME_" && name != "CODE_" && name != "BARCODE") return;
    Query q{&Dataset("GOODS")};
    // Excludes the goods itself and the units that have it as their base, since those may share
    // its name or code. What remains is a real clash with another goods.
    q.And(q.Column(name) + " = " + q.Bind(AObjectValue))
        .And("GOODS.BASEGOODSID <> " + q.Bind(AId))
        .And("GOODS.ID_ <> " + q.Bind(AId));
    // the colour and size cells of a clothing style carry the style's name
    if (name == "NAME_")
        q.And("NOT EXISTS (SELECT 1 FROM GOODSMATRIX M WHERE M.STYLEID = " + q.Bind(AId) + " AND M.GOODSID = GOODS.ID_)");
    // The clash is known by now, and what follows only picks the message. For a code the value
    // decides: a filled one is reported as a duplicate, a blank one as a code that must not be
    // empty.
    if (Read(q).empty()) return;
    if (name == "NAME_") throw std::runtime_error("系统不允许设置重复的名称，请检查！");
    if (name == "BARCODE") throw std::runtime_error("系统不允许设置重复的条码，请检查！");
    if (!kv::Trim(AObjectValue).empty()) throw std::runtime_error("系统不允许设置重复的编码，请检查！");
    throw std::runtime_error("在系统不允许设置重复的名称下编码不能为空值，请检查！");
}

void TkvBaseInfoService::SortGoodsFirstTime(const bool& AResort) {
    TransactionScope scope(*this);
    // The sort changes stored goods, so it asks for the right to modify them. The check and the
    // command run in the same scope.
    CheckWriteRight(Connection(), scope.Transaction(), SessionObject().UserId(), "GOODS", WriteKind::Modify);
    data::executeCommand(Connection(), scope.Transaction(), Schema().command("P_SORTGOODS_FIRSTTIME"), {{"RESORT", AResort ? 1 : 0}});
    scope.Commit();
}

void TkvBaseInfoService::CheckSequenceProperty(const std::int64_t&, const bool&) {}

void TkvBaseInfoService::BatchCreateGoodsInfo(const std::string& AGoodsInfoXML) {
    pugi::xml_document doc;
    // pugixml reads no document type definitions and expands no entities of its own
    if (!doc.load_string(AGoodsInfoXML.c_str(), pugi::parse_default & ~pugi::parse_doctype))
        throw std::runtime_error("导入的商品资料格式不正确！");
    const auto root = doc.document_element();
    // Reads a number from an attribute that has the same name as its element, as in <MatchType
    // MatchType="1"/>. A missing element yields an empty text, which stoll rejects by throwing, so
    // missing and unreadable values end up on the same path.
    auto attr64 = [&](const char* element, bool required, std::int64_t fallback) {
        const auto a = root.child(element).attribute(element);
        const std::string v = kv::Trim(a.as_string());
        try {
            std::size_t used = 0;
            const std::int64_t n = std::stoll(v, &used);
            // stoll stops at the first character that is no digit and would read "12x" as 12.
            // Comparing the length used with the whole text refuses such values.
            if (used == v.size()) return n;
        } catch (const std::exception&) {
        }
        if (required) throw std::runtime_error(std::string("导入的商品资料缺少") + element + "！");
        return fallback;
    };
    const std::int64_t match = attr64("MatchType", true, 0);
    const std::int64_t goodsClass = attr64("GoodsClassId", true, 0);
    // Optional, with -1 passed on when the document gives none; the other two numbers are required
    // and throw.
    const std::int64_t session = attr64("SessionId", false, -1);
    TransactionScope scope(*this);
    const std::int64_t user = SessionObject().UserId();
    // Both rights are needed because the command may create a goods or change a matching one, and
    // which of them happens is not known at this point.
    CheckWriteRight(Connection(), scope.Transaction(), user, "GOODS", WriteKind::Insert);
    CheckWriteRight(Connection(), scope.Transaction(), user, "GOODS", WriteKind::Modify);
    const auto& command = Schema().command("P_CREATE_GOODSINFO");
    // Each element below GoodsList becomes one call of the command. Text and comment nodes are
    // skipped here and among its values.
    for (auto goods : root.child("GoodsList").children()) {
        if (goods.type() != pugi::node_element) continue;
        data::ParamValues params{{"AMATCHTYPE", match}, {"AGOODSCLASSID", goodsClass}, {"ASESSIONID", session}};
        for (auto value : goods.children()) {
            if (value.type() != pugi::node_element) continue;
            // The element's name with "A" in front is the parameter's name, so <CODE>X1</CODE> is
            // sent as ACODE with the value "X1".
            const std::string param = std::string("A") + value.name();
            // Names the command does not have are refused. The three parameters set by this method
            // are refused as well, so the document cannot supply them a second time with other
            // values.
            if (!command.findParam(param) || SameText(param, "AMATCHTYPE") || SameText(param, "AGOODSCLASSID") ||
                SameText(param, "ASESSIONID"))
                throw data::DataError("找不到参数：" + param);
            params.emplace_back(param, std::string(value.text().as_string()));
        }
        try {
            data::executeCommand(Connection(), scope.Transaction(), command, params);
        } catch (const std::exception&) {
            // The goods is named in the message by the first of name, code and bar code that is
            // filled, so that the operator can find it in his file. The cause of the failure is
            // not included.
            std::string label = goods.child("NAME").text().as_string();
            if (label.empty()) label = goods.child("CODE").text().as_string();
            if (label.empty()) label = goods.child("BARCODE").text().as_string();
            throw std::runtime_error("按插入商品<" + label + ">时发生错误！");
        }
    }
    // Reached only after the last goods. A failure on any of them throws before this line, so an
    // import is committed as a whole or not at all.
    scope.Commit();
    Notify("Goods");
}

// --- partners, logistics companies, member cards --------------------------------------------------

rm::Binary TkvBaseInfoService::GetPartnerByClassId(const std::int64_t& APartnerClassId) {
    Query q = BoundRows("PARTNER");
    // A negative class id asks for the partners without a class as well, which "=" alone could not
    // find, because NULL equals nothing in SQL.
    if (APartnerClassId < 0)
        q.And("PARTNERCLASS_ID IS NULL OR PARTNERCLASS_ID = " + q.Bind(APartnerClassId));
    else
        q.And("PARTNERCLASS_ID = " + q.Bind(APartnerClassId));
    return Stream({q});
}

rm::Binary TkvBaseInfoService::QueryPartner(const std::string& AQueryStr) {
    Query q = BoundRows("PARTNER");
    // A blank text adds no condition and lists the partners allowed by BoundRows. The blank test
    // trims, but the pattern is built from the text as typed, spaces included.
    if (!kv::Trim(AQueryStr).empty()) {
        const std::string p = q.Bind("%" + Upper(AQueryStr) + "%");
        std::string any;
        for (const char* f : {"NAME_", "CODE_", "PY_", "TELEPHONE1", "TELEPHONE2", "ADDRESS", "MOBILPHONE", "LINKMAN"})
            any += (any.empty() ? "" : " OR ") + std::string("UPPER(") + f + ") LIKE " + p;
        q.And(any);
    }
    return Stream({q});
}

rm::Binary TkvBaseInfoService::GetPartnerInfoById(const std::int64_t& APartnerId, const std::optional<kvl::StringArray>&) {
    // Two separate queries, each numbering its own markers from W0. They do not collide because
    // each is bound to its own statement in Stream.
    Query p{&Dataset("PARTNER")};
    p.And("ID_ = " + p.Bind(APartnerId));
    Query f{&Dataset("PARTNERFINACIAL")};
    f.And("PARTNER_ID = " + f.Bind(APartnerId));
    return Stream({p, f});
}

rm::Binary TkvBaseInfoService::GetPartnerFinancialData(const std::int64_t& APartnerId, const std::int64_t& AShopId) {
    Query q{&Dataset("PARTNERFINACIAL")};
    q.And("SHOP_ID = " + q.Bind(AllowedShop(AShopId)));
    // An id of zero or below asks for the figures of every partner in the shop.
    if (APartnerId > 0) q.And("PARTNER_ID = " + q.Bind(APartnerId));
    return Stream({q});
}

void TkvBaseInfoService::GetPartnerFinanceInfo(const std::int64_t& APartnerId, const std::int64_t& AShopId, rm::Currency& AReceive,
                                               rm::Currency& APay, rm::Currency& ARemain) {
    Query q{&Dataset("PARTNERFINACIAL")};
    q.And("PARTNER_ID = " + q.Bind(APartnerId)).And("SHOP_ID = " + q.Bind(AllowedShop(AShopId)));
    auto d = Read(q);
    // No row means the partner has no figures in that shop. The three amounts are then set to
    // zero, so the caller's previous values do not survive.
    if (d.empty()) {
        AReceive = APay = ARemain = rm::Currency();
        return;
    }
    AReceive = rm::Currency::fromDouble(Number(d.value("RECIEVE")));
    // the payable, and the balance less it, to who pays suppliers only (0 in their place)
    const bool payable = !PayableWithheld();
    APay = payable ? rm::Currency::fromDouble(Number(d.value("PAY"))) : rm::Currency();
    ARemain = payable ? rm::Currency::fromDouble(Number(d.value("REMAIN"))) : rm::Currency();
}

// Saves partners with their figures and, before the business is opened, brings the opening
// balances of two accounts into line. Deltas, checks and account writes share one scope and are
// committed together. Any error is rolled back and rethrown with a heading and the text meant for
// the operator.
void TkvBaseInfoService::SavePartner(const rm::Binary& ADeltas) {
    std::vector<data::Delta> deltas = data::readDeltas(ADeltas);
    const bool opened = BusinessOpened();
    TransactionScope scope(*this);
    try {
        // ApplyInOrder would pass over an unknown dataset silently. Checking the names first makes
        // the save fail instead of losing part of what the client sent.
        for (const auto& d : deltas)
            if (!SameText(d.name, "Partner") && !SameText(d.name, "PartnerFinacial"))
                throw data::DataError("找不到数据集：" + d.name);
        ApplyInOrder(deltas, {"Partner", "PartnerFinacial"});
        if (!opened) {
            const std::int64_t shop = ShopId();
            // Taken after the deltas have been applied. The shop's totals are then written as
            // whole amounts and not as differences, which is why both delta parameters of the
            // command are 0.
            auto totals = Read(Query{&Dataset("PartnerFinacialByShopId")}.Param("ShopId", shop));
            const double receive = Number(totals.value("INIRECEIVE")), pay = Number(totals.value("INIPAY"));
            const auto& write = Schema().command("P_WRITEACCOUNTS");
            auto run = [&](const char* code, double debit, double credit) {
                data::executeCommand(Connection(), scope.Transaction(), write,
                                     {{"ACCOUNTCODE", code}, {"SHOPID", shop}, {"INIDEBIT", debit}, {"INICREDIT", credit},
                                      {"DEBIT", 0.0}, {"CREDIT", 0.0}, {"INIFLAG", 1}, {"INIDEBITDELTA", 0.0},
                                      {"INICREDITDELTA", 0.0}, {"PARENTFLAG", 0}});
            };
            // The receivable total becomes an opening debit on one account and the payable total
            // an opening credit on the other. Totals of 500 and 200 write debit 500 and credit 0
            // to 1131, then debit 0 and credit 200 to 2121.
            run("1131", receive, 0.0);
            run("2121", 0.0, pay);
        }
        scope.Commit();
    } catch (const std::exception& e) {
        scope.Rollback();
        throw std::runtime_error("保存往来单位信息发生错误!" + MessageOf(e));
    }
    Notify("Partner");
}

bool TkvBaseInfoService::CanDeletePartner(const std::int64_t& APartnerId, std::string& AMessageText) {
    AMessageText.clear();
    Query q{&Dataset("PARTNERFINACIAL")};
    q.And("PARTNER_ID = " + q.Bind(APartnerId));
    auto d = Read(q);
    // every shop's row counts: money outstanding anywhere keeps the partner
    for (d.first(); !d.eof(); d.next()) {
        // The pairs are tried in this order and the first amount above zero names the reason, so
        // opening amounts are reported before accumulated ones. A negative amount does not hold
        // the partner back.
        for (const auto& [field, label] : {std::pair{"INIRECIEVE", "期初应收款"}, std::pair{"INIPAY", "期初应付款"},
                                           std::pair{"RECIEVE", "累计应收款"}, std::pair{"PAY", "累计应付款"}})
            if (rm::Currency::fromDouble(Number(d.value(field))).raw() > 0) {
                AMessageText = std::string("当前往来单位的") + label + "大于0,不能删除此往来单位！";
                return false;
            }
    }
    return true;
}

// Works in two steps. The first scope checks the right and collects the partner's name and whether
// a bill uses him; the reasons against deletion are then raised as EBaseInfoUsed. The second scope
// checks the figures rows and deletes. The name is read early because the exceptions carry it to
// the client.
void TkvBaseInfoService::DeletePartner(const std::int64_t& APartnerId) {
    std::string name;
    bool used = false;
    {
        TransactionScope scope(*this);
        CheckWriteRight(Connection(), scope.Transaction(), SessionObject().UserId(), "PARTNER", WriteKind::Delete);
        fb::Statement st(Connection(), scope.Transaction(), "select name_ from partner where id_ = :partnerid");
        st.set("partnerid", APartnerId).open(scope.Transaction());
        if (st.fetch() && !st.isNull(0)) name = st.getString(0);
        st.close();
        fb::Statement bill(Connection(), scope.Transaction(), "select first 1 1 from bill where partner_id = :partnerid");
        bill.set("partnerid", APartnerId).open(scope.Transaction());
        used = bill.fetch();
        bill.close();
        scope.Commit();
    }
    std::string message;
    // Outstanding money is tested before the use in bills, so a partner with both is reported with
    // the money reason.
    if (!CanDeletePartner(APartnerId, message)) throw kvl::EBaseInfoUsed(message, APartnerId, name);
    if (used) throw kvl::EBaseInfoUsed("该往来单位已经在单据中被使用，不能删除！", APartnerId, name);
    TransactionScope scope(*this);
    {
        // the partner goes with his figures in every shop: each a shop's record he may write
        std::vector<std::int64_t> figures;
        fb::Statement st(Connection(), scope.Transaction(), "SELECT ID_ FROM PARTNERFINACIAL WHERE PARTNER_ID = :P");
        st.set("P", APartnerId).open(scope.Transaction());
        while (st.fetch()) figures.push_back(st.getInt64(0));
        st.close();
        CheckRowsOf("PARTNERFINACIAL", figures);
    }
    try {
        // The figures refer to the partner and have to go first; deleting him while they remain
        // could be refused by the database. Both deletes share one commit.
        data::executeCommand(Connection(), scope.Transaction(), Schema().command("DeletePartnerFinancial"), {{"APARTNER_ID", APartnerId}});
        fb::Statement del(Connection(), scope.Transaction(), "delete from partner where id_ = :partnerid");
        del.set("partnerid", APartnerId).execute(scope.Transaction());
        scope.Commit();
    } catch (const std::exception& e) {
        scope.Rollback();
        // Some other table still refers to the partner. This becomes the same exception type as
        // the checks above, so the client can treat it as "in use" and not as a failure.
        if (IsForeignKeyRefusal(e)) throw kvl::EBaseInfoUsed("该往来单位已被其它资料引用，不能删除！", APartnerId, name);
        throw std::runtime_error("删除往来单位信息发生错误!" + MessageOf(e));
    }
    Notify("Partner", APartnerId);
}

rm::Binary TkvBaseInfoService::GetMaterialFlowCompanyInfoById(const std::int64_t& AMaterialFlowCompanyId,
                                                              const std::optional<kvl::StringArray>&) {
    Query c{&Dataset("MATERIALFLOWCOMPANY")};
    c.And("ID_ = " + c.Bind(AMaterialFlowCompanyId));
    Query f{&Dataset("MATERIALFLOWFINACIAL")};
    f.And("MATERIALFLOWCOMPANY_ID = " + f.Bind(AMaterialFlowCompanyId));
    return Stream({c, f});
}

void TkvBaseInfoService::SaveMaterialFlowCompany(const rm::Binary& ADeltas) {
    std::vector<data::Delta> deltas = data::readDeltas(ADeltas);
    TransactionScope scope(*this);
    try {
        for (const auto& d : deltas)
            if (!SameText(d.name, "MaterialFlowCompany") && !SameText(d.name, "MaterialFlowFinacial"))
                throw data::DataError("找不到数据集：" + d.name);
        // The company goes before its figures, because a new company's figures refer to it. As
        // kScreens lists neither dataset, PrepareDelta lets only user 0 pass here.
        ApplyInOrder(deltas, {"MaterialFlowCompany", "MaterialFlowFinacial"});
        scope.Commit();
    } catch (const std::exception& e) {
        scope.Rollback();
        throw std::runtime_error("保存物流公司信息发生错误!" + MessageOf(e));
    }
    Notify("MaterialFlowCompany");
}

// The common deletion for simple records: right, row check, delete, notice. The dataset names the
// schema entry and its table, while logicalName is what other clients are told. The failure text
// heads the message for errors other than a foreign key refusal.
void TkvBaseInfoService::DeleteRecord(const char* logicalName, const char* dataset, std::int64_t id, const char* failure) {
    const auto& ds = Dataset(dataset);
    TransactionScope scope(*this);
    CheckWriteRight(Connection(), scope.Transaction(), SessionObject().UserId(), ds.name, WriteKind::Delete);
    // The id is passed as a span of one element. This check and the rights check stand outside the
    // try block, so their messages reach the operator without the failure heading.
    CheckRowsOf(ds.table, std::span(&id, 1));
    try {
        // The table name cannot be a parameter, so it is joined in from the schema; the id is
        // bound.
        fb::Statement del(Connection(), scope.Transaction(), "DELETE FROM " + ds.table + " WHERE ID_ = :ID");
        del.set("ID", id).execute(scope.Transaction());
        scope.Commit();
    } catch (const std::exception& e) {
        scope.Rollback();
        // The record's name was not read, so the exception carries an empty one.
        if (IsForeignKeyRefusal(e)) throw kvl::EBaseInfoUsed("该资料已被其它资料或单据引用，不能删除！", id, std::string());
        throw std::runtime_error(failure + MessageOf(e));
    }
    Notify(logicalName, id);
}

void TkvBaseInfoService::DeleteMaterialFlowCompany(const std::int64_t& AMaterialFlowCompanyId) {
    {
        TransactionScope scope(*this);
        CheckWriteRight(Connection(), scope.Transaction(), SessionObject().UserId(), "MATERIALFLOWCOMPANY", WriteKind::Delete);
        // One statement answers two questions: a row comes back only if some bill uses the
        // company, and its single column holds the company's name. The same id is bound twice
        // because the statement has two markers.
        fb::Statement st(Connection(), scope.Transaction(),
                         "SELECT FIRST 1 (SELECT NAME_ FROM MATERIALFLOWCOMPANY WHERE ID_ = :C) FROM BILL WHERE MATERIALFLOWCOMPANY_ID = :B");
        st.set("C", AMaterialFlowCompanyId).set("B", AMaterialFlowCompanyId).open(scope.Transaction());
        const bool used = st.fetch();
        const std::string name = used && !st.isNull(0) ? st.getString(0) : std::string();
        st.close();
        scope.Commit();
        // Raised after the statement is closed and the reading scope committed. If no bill uses
        // the company, DeleteRecord checks the right again in a scope of its own and deletes.
        if (used) throw kvl::EBaseInfoUsed("该物流公司已经在单据中被使用，不能删除！", AMaterialFlowCompanyId, name);
    }
    DeleteRecord("MaterialFlowCompany", "MATERIALFLOWCOMPANY", AMaterialFlowCompanyId, "删除物流公司信息发生错误!");
}

void TkvBaseInfoService::DeleteVip(const std::int64_t& AVipCardId) {
    DeleteRecord("VipCard", "VIPCARD", AVipCardId, "删除VIP卡发生错误!");
}

void TkvBaseInfoService::DeleteVipCardType(const std::int64_t& AVipCardTypeId) {
    DeleteRecord("VipCardClass", "VIPCARDCLASS", AVipCardTypeId, "删除VIP卡类型发生错误!");
}

rm::Binary TkvBaseInfoService::GetVIPsByClassId(const std::int64_t& AClassId) {
    Query q{&Dataset("VIPCARD")};
    q.And("VIPCARDCLASS_ID = " + q.Bind(AClassId));
    return Stream({q});
}

rm::Binary TkvBaseInfoService::GetScoreVIPsByClassId(const std::int64_t& AClassId) {
    Query q{&Dataset("SCOREVIPCARD")};
    // The alias A belongs to this dataset's statement, so the column cannot be written bare as in
    // GetVIPsByClassId.
    q.And("A.VIPCARDCLASS_ID = " + q.Bind(AClassId));
    return Stream({q});
}

rm::Binary TkvBaseInfoService::GetQueryAnyVIPData(const std::string& AQueryStr) {
    Query q{&Dataset("VIPCARD")};
    const std::string p = q.Bind("%" + Upper(AQueryStr) + "%");
    // One bound pattern serves the three columns. The OR list is passed as a single condition and
    // is put in parentheses by And.
    q.And("UPPER(NAME_) LIKE " + p + " OR UPPER(PY_) LIKE " + p + " OR UPPER(CODE_) LIKE " + p);
    return Stream({q});
}

rm::Binary TkvBaseInfoService::GetQueryAnyScoreVIPData(const std::string& AQueryStr) {
    Query q{&Dataset("SCOREVIPCARD")};
    const std::string p = q.Bind("%" + Upper(AQueryStr) + "%");
    q.And("UPPER(A.NAME_) LIKE " + p + " OR UPPER(A.PY_) LIKE " + p + " OR UPPER(A.CODE_) LIKE " + p);
    return Stream({q});
}

std::optional<kvl::VIPInfo> TkvBaseInfoService::GetVIPCardInfo(const std::string& ACode) {
    Query q{&Dataset("VIPCARD")};
    q.And("CODE_ = " + q.Bind(ACode));
    auto d = Read(q);
    // An unknown code is an ordinary answer here and gives no value; NULL columns of a found card
    // become 0 or empty texts.
    if (d.empty()) return std::nullopt;
    return kvl::VIPInfo{Int(d.value("ID_")), Text(d.value("CODE_")), Text(d.value("NAME_")), Text(d.value("SEX")), Text(d.value("TEL"))};
}

bool TkvBaseInfoService::CheckVIPUniq(const std::string& CardCode, const std::int64_t& ASelfId) {
    Query q{&Dataset("VIPCARD")};
    // The card's own id is left out, so checking an unchanged code gives true. The result means
    // "not taken by another card".
    q.And("CODE_ = " + q.Bind(CardCode)).And("ID_ <> " + q.Bind(ASelfId));
    return Read(q).empty();
}

bool TkvBaseInfoService::CheckVIPCardUsed(const std::int64_t& ACardId) {
    TransactionScope scope(*this);
    // A card counts as used once it has a score history. An id without a card gives false, because
    // the outer select then has no row.
    fb::Statement st(Connection(), scope.Transaction(),
                     "SELECT 1 FROM VIPCARD A WHERE ID_ = :ID AND EXISTS(SELECT 1 FROM VIPSCOREHISTORY B WHERE A.ID_ = B.CARDID)");
    st.set("ID", ACardId).open(scope.Transaction());
    const bool used = st.fetch();
    st.close();
    scope.Commit();
    return used;
}

rm::Binary TkvBaseInfoService::GetVIPPhoto(const std::int64_t& AVIPID) {
    Query q{&Dataset("VIPPHOTO")};
    q.And("VIPID = " + q.Bind(AVIPID));
    return Stream({q});
}

// Gives a card's score as it stood at the start of a day: the initial score plus the changes
// recorded before that day. With an initial 100, a change of 20 the day before and one of 5 on the
// day itself, the result is 120.
double TkvBaseInfoService::GetPreScore(const std::int64_t& ACardId, const rm::DateTime& ABeginDate) {
    Query card{&Dataset("VIPCARD")};
    card.And("ID_ = " + card.Bind(ACardId));
    auto d = Read(card);
    double score = d.empty() ? 0.0 : Number(d.value("INISCORE"));
    const fb::Timestamp begin = kv::app::ToTimestamp(ABeginDate);
    TransactionScope scope(*this);
    fb::Statement st(Connection(), scope.Transaction(),
                     "SELECT SUM(DELTASCORE) FROM VIPSCOREHISTORY WHERE CD_ < :DAY AND CARDID = :ID");
    // The time part is replaced by an empty one, so a begin date of 15:30 cuts at the same point
    // as the bare date and changes made that morning are not counted.
    st.set("DAY", fb::Timestamp(begin.date(), fb::Time())).set("ID", ACardId).open(scope.Transaction());
    // SUM over no rows yields one row with NULL, so the NULL test and not the fetch is what covers
    // a card without history.
    if (st.fetch() && !st.isNull(0)) score += st.getDouble(0);
    st.close();
    scope.Commit();
    return score;
}

rm::Binary TkvBaseInfoService::GetVIPBirthPrompt(const std::int32_t& ABeforeDays) {
    Query q{&Dataset("VIPCARD")};
    q.And("COALESCE(BIRTHPROMPT, 0) = 1")
        .And("EXISTS (SELECT APROMPTDATE, ANEWBIRTHDAY FROM P_BIRTHDAY_PROMPTDATE(VIPCARD.BIRTHDAY, " + q.Bind(ABeforeDays) +
             ") WHERE APROMPTDATE <= CURRENT_DATE AND CURRENT_DATE <= ANEWBIRTHDAY)");
    return Stream({q});
}

std::int32_t TkvBaseInfoService::GetVIPBirthPromptCount(const std::int32_t& ABeforeDays) {
    auto d = Read(Query{&Dataset("VIPBIRTHPROMPTCOUNT")}.Param("ABEFOREDAYS", ABeforeDays));
    return static_cast<std::int32_t>(Int(d.value("VIPCOUNT")));
}

// --- employees, rights, accounts, report ------------------------------------------------------------

rm::Binary TkvBaseInfoService::GetEmployees() { return Stream({Query{&Dataset("EMPLOYEES")}}); }

rm::Binary TkvBaseInfoService::GetEmployeesByDeptId(const std::int64_t& ADeptId) {
    Query q{&Dataset("EMPLOYEES")};
    q.And("DEPARTMENT_ID = " + q.Bind(ADeptId));
    return Stream({q});
}

// Returns the operator's message for the first problem the procedure reports, or an empty text
// when there is none. It does not throw for a broken plan; SaveEmployee does that with the
// returned text.
std::string TkvBaseInfoService::ValidateEmployeePlans(std::int64_t employeeId) {
    Query q{&Dataset("P_VALIDATEPUSHMONEYPLAN")};
    q.Param("APLANID", nullptr).Param("AGOODSID", nullptr);
    // An id of zero or below is sent as NULL, like the plan and the goods above, so the procedure
    // is not limited to one employee.
    q.Param("AEMPLOYEEID", employeeId > 0 ? data::Value(employeeId) : data::Value());
    auto d = Read(q);
    if (d.empty()) return {};
    const std::string object = Text(d.value("OBJECTNAME"));
    switch (Int(d.value("FLAG"))) {
    case 1: return "上下限区间不连续或出现交叉";
    case 2: return "商品“" + object + "”已使用了此方案，提成类别不能改为职员方式!";
    case 3: return "商品所选的提成方案的起止日期有重叠!";
    case 4: return "职员“" + object + "”已使用了此方案，提成类别不能改为商品方式!";
    case 5: return "职员所选的提成方案的起止日期有重叠!";
    // FLAG values not listed above, and 0 for NULL, count as no problem.
    default: return {};
    }
}

// Replaces a user's grants by deleting the old rows and inserting one for each existing object, so
// a repeated call does not leave duplicates. It uses the caller's transaction and does not commit,
// so the caller must have opened a scope. The table name chooses a branch and is not joined into
// the SQL.
void TkvBaseInfoService::GrantAll(const char* permitTable, std::int64_t userId) {
    auto& tr = Transaction();
    auto run = [&](const std::string& sql) {
        fb::Statement st(Connection(), tr, sql);
        st.set("userid", userId);
        // Only some of the statements contain :shop, so it is bound just where the text has it.
        if (sql.find(":shop") != std::string::npos) st.set("shop", ShopId());
        st.execute(tr);
    };
    const std::string table = permitTable;
    if (table == "permit_partnerclass") {
        run("delete from permit_partnerclass where user_id = :userid");
        run("insert into permit_partnerclass(id_, cd_, md_, user_id, partnerclass_id) select gen_id(gen_kestrel_id, 1), "
            "current_timestamp, current_timestamp, :userid, id_ from sysclasses where classtype = 'PARTNERCLASS'");
    } else if (table == "permit_storehouse") {
        // only this shop's grants are replaced; the user keeps those of other shops
        run("delete from permit_storehouse where user_id = :userid and storehouse_id in "
            "(select id_ from storehouse where shop_id = :shop)");
        // Inserts for the same shop the statement above cleared. Widening one of the two without
        // the other would leave out grants or double them.
        run("insert into permit_storehouse(id_, cd_, md_, user_id, storehouse_id) select gen_id(gen_kestrel_id, 1), "
            "current_timestamp, current_timestamp, :userid, id_ from storehouse where shop_id = :shop");
    } else {
        // The branch for any other table name. Prices and discounts are granted together here, so
        // one call with "pricepermit" fills both tables.
        run("delete from pricepermit where userid = :userid");
        run("insert into pricepermit(id_, cd_, md_, userid, priceid) select gen_id(gen_kestrel_id, 1), current_timestamp, "
            "current_timestamp, :userid, id_ from pricenames");
        run("delete from discpermit where userid = :userid");
        run("insert into discpermit(id_, cd_, md_, userid, discid) select gen_id(gen_kestrel_id, 1), current_timestamp, "
            "current_timestamp, :userid, id_ from discnames");
    }
}

void TkvBaseInfoService::SaveEmployee(const std::int64_t& AId, const rm::Binary& ADeltas) {
    std::vector<data::Delta> deltas = data::readDeltas(ADeltas);
    for (const auto& d : deltas)
        if (!SameText(d.name, "Employees") && !SameText(d.name, "EmployeePushMoneyPlan"))
            throw data::DataError("找不到数据集：" + d.name);
    TransactionScope scope(*this);
    bool isNew = false;
    {
        fb::Statement st(Connection(), scope.Transaction(), "select id_ from employees where id_ = :id");
        st.set("id", AId).open(scope.Transaction());
        // Asked before the deltas are applied, since afterwards a new employee has a row as well
        // and could not be told from an old one.
        isNew = !st.fetch();
        st.close();
    }
    ApplyInOrder(deltas, {"Employees", "EmployeePushMoneyPlan"});
    // The plans are checked after they have been applied but before the commit. A reported problem
    // throws here, so the save ends uncommitted.
    if (const std::string problem = ValidateEmployeePlans(AId); !problem.empty()) throw std::runtime_error(problem);
    if (isNew) {
        // A new employee starts with grants on all partner classes, the storehouses of the
        // session's shop, and all prices and discounts. For an existing one these are left
        // untouched, as GrantAll would overwrite choices made since.
        GrantAll("permit_partnerclass", AId);
        GrantAll("permit_storehouse", AId);
        GrantAll("pricepermit", AId);
    }
    scope.Commit();
}

void TkvBaseInfoService::ChangePassword(const std::int64_t& AEmployeeId, const std::string& ANewPassword,
                                        const std::string& AOldPassword) {
    const std::int64_t user = SessionObject().UserId();
    TransactionScope scope(*this);
    // Changing one's own password asks for the old one, and that holds for user 0 too. Another
    // user's password may be changed by user 0 alone, and without the old one.
    if (AEmployeeId == user) {
        fb::Statement st(Connection(), scope.Transaction(), "SELECT PASSWD FROM EMPLOYEES WHERE ID_ = :ID");
        st.set("ID", AEmployeeId).open(scope.Transaction());
        const std::string stored = st.fetch() && !st.isNull(0) ? st.getString(0) : std::string();
        st.close();
        // an account without a password yet (NULL) takes its first one without the old
        if (!stored.empty() && !kv::VerifyPassword(stored, AOldPassword)) throw std::runtime_error("原密码不正确！");
    } else if (user != 0) {
        throw std::runtime_error("只有系统管理员可以修改其他用户的密码！");
    }
    fb::Statement exists(Connection(), scope.Transaction(), "SELECT COUNT(*) FROM EMPLOYEES WHERE ID_ = :ID");
    // The count is checked so that an unknown id is reported, instead of relying on the command to
    // complain when no employee matches.
    exists.set("ID", AEmployeeId).open(scope.Transaction());
    const bool found = exists.fetch() && exists.getInt64(0) > 0;
    exists.close();
    if (!found) throw std::runtime_error("找不到该职员！");
    data::executeCommand(Connection(), scope.Transaction(), Schema().command("ChangePassword"),
                         {{"NEWPASSWORD", kv::HashPassword(ANewPassword)}, {"EMPLOYEEID", AEmployeeId}});
    scope.Commit();
}

std::int64_t TkvBaseInfoService::GetUserDefaultPartner(const std::int64_t& AUserId) {
    Query q{&Dataset("EMPLOYEES")};
    q.And("ID_ = " + q.Bind(AUserId));
    auto d = Read(q);
    // 0 stands both for an unknown user and for one without a default partner.
    return d.empty() ? 0 : Int(d.value("DEFAULTPARTNER_ID"));
}

void TkvBaseInfoService::SetUserDefaultPartner(const std::int64_t& AUserId, const std::int64_t& APartnerId) {
    TransactionScope scope(*this);
    // Users may set their own default partner without further rights; for another's record the
    // right to modify employees is needed.
    if (AUserId != SessionObject().UserId()) {
        CheckWriteRight(Connection(), scope.Transaction(), SessionObject().UserId(), "EMPLOYEES", WriteKind::Modify);
        CheckRowsOf("EMPLOYEES", std::span(&AUserId, 1));  // another's record: of a shop he may act for, never the administrator's
    }
    fb::Statement st(Connection(), scope.Transaction(), "update employees set defaultpartner_id = :partnerid where id_ = :userid");
    // An id of zero or below clears the default by storing NULL, which GetUserDefaultPartner reads
    // back as 0.
    st.set("partnerid", APartnerId > 0 ? fb::Value(APartnerId) : fb::Value()).set("userid", AUserId).execute(scope.Transaction());
    scope.Commit();
}

rm::Binary TkvBaseInfoService::GetUserPartnerClassByUserId(const std::int64_t& AUserId) {
    Query q{&Dataset("USERPARTNERCLASS")};
    q.And("P.USER_ID = " + q.Bind(AUserId));
    return Stream({q});
}

void TkvBaseInfoService::GrantAllPartnerClassType(const std::int64_t& AUserId) {
    TransactionScope scope(*this);  // 系统授权, asked by the call gate
    GrantAll("permit_partnerclass", AUserId);
    scope.Commit();
}

void TkvBaseInfoService::GrantAllStorehouse(const std::int64_t& AUserId) {
    TransactionScope scope(*this);  // 系统授权, asked by the call gate
    GrantAll("permit_storehouse", AUserId);
    scope.Commit();
}

// The accounts of the codes (in the shop) or of the given ids, and every account below them, by
// one recursive query that stops at 32 levels.
std::vector<std::int64_t> TkvBaseInfoService::AccountSubtree(const std::vector<std::string>& codes, std::int64_t shop,
                                                             const std::vector<std::int64_t>& roots) {
    // This query has no dataset. It is used only to number the markers and hold the values, which
    // are set on the hand-written statement below, so Column and Read must not be called on it.
    Query q;
    std::string start;
    if (!codes.empty()) {
        std::string list;
        for (const auto& c : codes) list += (list.empty() ? "" : ", ") + q.Bind(c);
        // An account with shop NULL or 0 counts as one of shop 2: NULLIF turns 0 into NULL and
        // COALESCE turns NULL into 2. The same number is kDefaultShop, and the two have to agree.
        start = "CODE_ IN (" + list + ") AND COALESCE(NULLIF(SHOP_ID, 0), 2) = " + q.Bind(shop);
    } else {
        // The list must not be empty, as "ID_ IN ()" is not valid SQL. Callers therefore pass at
        // least one code or one root. The shop plays no part in this branch.
        std::string list;
        for (auto id : roots) list += (list.empty() ? "" : ", ") + q.Bind(id);
        start = "ID_ IN (" + list + ")";
    }
    // The start accounts have depth 0 and are part of the result. The depth limit also ends the
    // recursion if parent links form a circle, and DISTINCT then folds the ids that were reached
    // more than once.
    const std::string sql = "WITH RECURSIVE T (ID_, DEPTH) AS (SELECT ID_, 0 FROM ACCOUNT WHERE " + start +
                            " UNION ALL SELECT A.ID_, T.DEPTH + 1 FROM ACCOUNT A JOIN T ON A.PARENT_ID = T.ID_ "
                            "WHERE T.DEPTH < 32) SELECT DISTINCT ID_ FROM T";
    TransactionScope scope(*this);
    fb::Statement st(Connection(), scope.Transaction(), sql);
    for (const auto& [name, value] : q.params) st.set(name, value);
    st.open(scope.Transaction());
    std::vector<std::int64_t> ids;
    while (st.fetch()) ids.push_back(st.getInt64(0));
    st.close();
    scope.Commit();
    return ids;
}

// Lists accounts for a shop, either the whole chart or the subtrees of some codes, from the
// present accounts or from a stored month. A history id of 0 means the present. Leaves can be left
// out, which the present accounts do through a dataset of their own and the stored months through
// an added condition.
rm::Binary TkvBaseInfoService::GetChildAccountsByParentCodeList(const std::string& AParentCodeList, const std::int64_t& AHistoryId,
                                                                const std::int64_t& AShopId, const bool& AExcludeLeaf) {
    const std::int64_t shop = AllowedShop(AShopId);
    std::vector<std::string> codes;
    for (auto c : SplitList(AParentCodeList, ',')) {
        // Codes may arrive in SQL quotes, so "'1131','2121'" gives 1131 and 2121. The size test
        // keeps a lone quote mark from being taken as both the opening and the closing one.
        if (c.size() >= 2 && c.front() == '\'' && c.back() == '\'') c = c.substr(1, c.size() - 2);
        if (!c.empty()) codes.push_back(c);
    }
    const bool history = AHistoryId != 0;
    Query q{&Dataset(history ? "MONTHBALANCE" : (AExcludeLeaf ? "ACCOUNTWITHOUTLEAF" : "ACCOUNT"))};
    // Only the dataset without leaves has the alias A in its statement, so the prefix must follow
    // the same choice as the dataset above.
    const std::string id = AExcludeLeaf && !history ? "A.ID_" : "ID_";
    if (history) {
        // Limits the rows to one stored period. The leaf condition compares HISTORYID too, so a
        // child in another month does not make an account count as a parent in this one.
        q.And("HISTORYID = " + q.Bind(AHistoryId));
        if (AExcludeLeaf)
            q.And("EXISTS (SELECT 1 FROM MONTHBALANCE K WHERE K.PARENT_ID = MONTHBALANCE.ID_ AND K.HISTORYID = MONTHBALANCE.HISTORYID)");
    }
    // Without codes the shop is the limit. With codes the shop is already applied in
    // AccountSubtree, which picks the start accounts, so it is not repeated.
    if (codes.empty()) {
        q.And("COALESCE(NULLIF(" + std::string(AExcludeLeaf && !history ? "A." : "") + "SHOP_ID, 0), 2) = " + q.Bind(shop));
    } else {
        const auto ids = AccountSubtree(codes, shop, {});
        if (ids.empty()) {
            // Codes were given but none matched. The false condition makes the answer empty;
            // leaving it out would return accounts nobody asked for, and an empty IN list would
            // not parse.
            q.And("1 = 0");
        } else {
            std::string list;
            for (auto i : ids) list += (list.empty() ? "" : ", ") + std::to_string(i);  // ids read from the database
            q.And(id + " IN (" + list + ")");
        }
    }
    return Stream({q});
}

bool TkvBaseInfoService::AccountIdBelongTo(const std::int64_t& AChildId, const std::int64_t& AParentid) {
    // The root is part of its own subtree, so an account belongs to itself. The shop passed is 0
    // because it is unused when the search starts from ids.
    const auto ids = AccountSubtree({}, 0, {AParentid});
    return std::find(ids.begin(), ids.end(), AChildId) != ids.end();
}

bool TkvBaseInfoService::IsAccountUsed(const std::int64_t& AccountId) {
    return !Read(Query{&Dataset("AccountUsed")}.Param("accountid", AccountId)).empty();
}

// Guards a change to an account by throwing if something stands against it. Payment types that use
// the account matter only once the business is opened; bills on the intended parent matter at any
// time, since an account with postings must not become a parent.
void TkvBaseInfoService::CheckAccount(const std::int64_t& AId, const std::int64_t& AParentId) {
    const bool opened = BusinessOpened();
    TransactionScope scope(*this);
    // Tells whether the statement finds a row. Each statement passed in has the single marker :ID,
    // so the same helper serves all three.
    auto any = [&](const char* sql, std::int64_t id) {
        fb::Statement st(Connection(), scope.Transaction(), sql);
        st.set("ID", id).open(scope.Transaction());
        const bool found = st.fetch();
        st.close();
        return found;
    };
    if (opened && any("SELECT 1 FROM PAYMENTTYPE WHERE ACCOUNT_ID = :ID", AId))
        throw std::runtime_error("此科目已被基本信息中的支付方式所引用！");
    if (any("SELECT 1 FROM BILLDETAIL WHERE ACCOUNT_ID = :ID", AParentId) || any("SELECT 1 FROM BILL WHERE ACCOUNT_ID = :ID", AParentId))
        throw std::runtime_error("此科目的上级科目已被单据所引用！");
    scope.Commit();
}

void TkvBaseInfoService::ReCalcAccount() {
    TransactionScope scope(*this);
    CheckWriteRight(Connection(), scope.Transaction(), SessionObject().UserId(), "ACCOUNT", WriteKind::Modify);
    // the administrator recalculates the whole chart, any other user the accounts of each shop he may
    // act for: a shop's accounts are its records (docs/rights.md, Who writes a shop's records)
    const auto& recalc = Schema().command("P_ACCOUNT_RECALC");
    if (SessionObject().UserId() == 0)
        data::executeCommand(Connection(), scope.Transaction(), recalc, {{"ASHOP", data::Value()}});
    else
        for (const std::int64_t shop : ShopsOfUser()) data::executeCommand(Connection(), scope.Transaction(), recalc, {{"ASHOP", shop}});
    scope.Commit();
}

std::optional<kvl::CompanyReport> TkvBaseInfoService::GetCompanyReport() {
    // the money of the shops the user may act for
    auto d = Read(Query{&Dataset("P_COMPANYREPORT")}
                      .Param("SESSIONUSERID", SessionObject().UserId())
                      .Param("SESSIONSHOPID", SessionObject().GetShopId()));
    kvl::CompanyReport r;
    // With no row the report goes back as it was constructed.
    if (d.empty()) return r;
    r.EmployeeTotal = Number(d.value("EMPLOYEETOTAL"));
    r.PartnerTotal = Number(d.value("PARTNERTOTAL"));
    r.StoreHouseTotal = Number(d.value("STOREHOUSETOTAL"));
    r.GoodsTotal = Number(d.value("GOODSTOTAL"));
    // The counts above are sent to any caller. The amounts are filled only if the user may open
    // the balance screen; otherwise they keep their initial values and no error is raised.
    bool money = false;
    {
        TransactionScope scope(*this);
        money = MayOpen(Connection(), scope.Transaction(), SessionObject().UserId(), kAssetBalanceScreen);
        scope.Commit();
    }
    if (money) {
        r.CashTotal = Number(d.value("CASHTOTAL"));
        r.CashBankTotal = Number(d.value("CASHBANKTOTAL"));
        r.ReceiveTotal = Number(d.value("RECEIVETOTAL"));
        r.PayTotal = PayableWithheld() ? 0.0 : Number(d.value("PAYTOTAL"));  // suppliers' payables: who pays them
        r.CostTotal = Number(d.value("COSTTOTAL"));
        r.ProfitTotal = Number(d.value("PROFITTOTAL"));
    }
    return r;
}

} // namespace kv::baseinfo
