#include "kv/query/QueryService.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/query/ProcedureList.hpp"
#include "kv/query/QueryWhere.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/shared/Text.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/fb/statement.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <set>
#include <stdexcept>

ZEMBRA_DECLARE_SCHEMAS(kvQuerySchemas);

namespace kv::query {

namespace data = zembra::data;
namespace fb = zembra::fb;
namespace rm = zembra::remoting;
using Op = data::WhereExpr::Op;

namespace {

std::string Fill(std::string pattern, const std::string& value) {
    if (auto at = pattern.find("%s"); at != std::string::npos) pattern.replace(at, 2, value);
    return pattern;
}

bool Listed(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return data::equalsNoCase(n, name); });
}

// The account (its id) a procedure's input naming one is given; none for NULL or an empty text. A
// value that is no whole number names no account and is refused.
std::optional<std::int64_t> AccountId(const data::Value& value, const std::string& input) {
    try {
        if (value.isNull()) return std::nullopt;
        if (value.kind() != fb::ValueKind::Text) return value.asInt64();
        std::string text = value.asString();
        text.erase(0, text.find_first_not_of(' '));
        text.erase(text.find_last_not_of(' ') + 1);
        if (text.empty()) return std::nullopt;
        std::size_t used = 0;
        const long long id = std::stoll(text, &used);
        if (used != text.size()) throw std::invalid_argument(text);
        return id;
    } catch (const std::exception&) {  // no whole number
        throw std::runtime_error("参数" + input + "应为科目的编号！");
    }
}

data::Value At(const rm::DateTime& t) { return data::Value(kv::app::ToTimestamp(t)); }

data::SqlWhere Where(const data::SchemaDataset& ds, const data::WhereExpr& e) {
    data::SqlWhere w = data::whereToSql(ds, e, "QW");
    if (!w.text.empty()) w.text = "(" + w.text + ")";
    return w;
}

data::WhereExpr Eq(std::string column, data::Value v) {
    return data::WhereExpr::condition(std::move(column), Op::Equal, std::move(v));
}

// Class types of the trees 0 to 2 (3 is the department tree).
constexpr std::array<const char*, 3> kTreeClassTypes = {"PARTNERCLASS", "GOODSCLASS", "STOREHOUSECLASS"};

// The tables whose reconciliation mark SetCheckedFlag sets, by object type.
constexpr std::array<const char*, 3> kCheckedTables = {"BILL", "BILLDETAIL", "CREDENCE"};

// The session-number and shop parameters of a procedure, in the order they are looked for.
constexpr std::array<const char*, 4> kSessionParams = {"SESSION_ID", "SESSIONID", "ASESSION_ID", "ASESSIONID"};
constexpr std::array<const char*, 4> kShopParams = {"ASHOPID", "SHOPID", "SHOP_ID", "ASHOP_ID"};

} // namespace

rm::Binary TkvQueryService::Write(const std::string& dataset, const data::SqlWhere& where, const data::ParamValues& params) {
    const data::SchemaDataset& ds = Schema().dataset(dataset);
    TransactionScope scope(*this);
    data::DatasetStreamWriter out;
    fb::Statement st = OpenWhere(Connection(), scope.Transaction(), ds, where, params);
    data::streamRows(out, ds.name, ds.datasetFields(), st);  // the answer's mask withholds its cost
    st.close();
    scope.Commit();
    return out.finish();
}

bool TkvQueryService::HasRow(const std::string& dataset, const data::SqlWhere& where, const data::ParamValues& params) {
    const data::SchemaDataset& ds = Schema().dataset(dataset);
    TransactionScope scope(*this);
    fb::Statement st = OpenWhere(Connection(), scope.Transaction(), ds, where, params);
    const bool any = st.fetch();
    st.close();
    scope.Commit();
    return any;
}

// --- the generic operations -------------------------------------------------------------------

rm::Binary TkvQueryService::ExecuteQuery(const std::string& ADataSetName,
                                         const std::optional<::kvLibrary::kvQueryParamList>& AParamList) {
    if (ADataSetName.empty()) return data::DatasetStreamWriter().finish();
    const data::SchemaDataset* ds = Schema().findDataset(ADataSetName);
    if (!ds || ADataSetName.find('$') != std::string::npos)
        throw std::runtime_error(Fill("找不到名为%s的数据集！", ADataSetName));
    // The whole list is checked before a statement is made.
    const auto& config = kv::server::ServerObject().Config();
    const TextConditionLimits limits{.MaxLength = std::size_t(config.QueryTextMaxLength),
                                     .MaxTerms = std::size_t(config.QueryTextMaxTerms),
                                     .MaxDepth = std::size_t(config.QueryTextMaxDepth)};
    // A dataset's rows are the session's shop's, as a procedure's are (the main shop 2 for a
    // session that names none): its shop column (the schema's shop="...") is the server's
    // condition, whatever the list says of it, and so is its shop parameter; its SESSIONUSERID is
    // the session's user (what that user may read, such as cost) and its SESSIONSEESPAYABLE whether
    // he is sent suppliers' payables; its other parameters stay null.
    const std::int64_t shop = SessionShop();
    // a condition on a cost figure the user is not sent sees what he is sent (the right read in
    // the transaction the rows are read in)
    TransactionScope scope(*this);
    // who may read it and the rows that are his, as its declaration says (the condition columns of
    // its row bindings in `grant`'s copy)
    const GrantedRead grant = GrantRead(*ds);
    const auto withheld = CostWithheld(*ds);
    const data::SchemaDataset asSent = withheld ? TkvSuperService::AsSent(grant.Dataset(), *withheld) : data::SchemaDataset{};
    const data::SchemaDataset& conditions = withheld ? asSent : grant.Dataset();
    const data::SchemaField* shopColumn = ds->shop.empty() ? nullptr : conditions.findConditionColumn(ds->shop);
    // a sub-select's conditions see its columns as this user is sent them, as the list's own do
    const SubSelectView subSelect = [this](const data::SchemaDataset& sub) {
        const auto subWithheld = CostWithheld(sub);
        return subWithheld ? TkvSuperService::AsSent(sub, *subWithheld) : sub;
    };
    data::SqlWhere where = ParamListToDAWhere(Schema(), conditions, AParamList, limits, shopColumn, subSelect);
    if (shopColumn) where = AndWhere(std::move(where), Where(*ds, RowsOfShop(ds->shop, shop)));
    if (!grant.where.empty()) {
        data::SqlWhere kept = data::whereToSql(grant.Dataset(), grant.where, "RW");
        kept.text = "(" + kept.text + ")";
        where = AndWhere(std::move(where), std::move(kept));
    }
    data::ParamValues params;
    for (const char* name : kShopParams)
        if (const data::SchemaParam* p = ds->findParam(name)) {
            params.emplace_back(p->name, data::Value(shop));
            break;
        }
    if (const data::SchemaParam* p = ds->findParam("SESSIONUSERID")) params.emplace_back(p->name, data::Value(SessionObject().UserId()));
    if (const data::SchemaParam* p = ds->findParam(kSessionSeesPayableParam))
        params.emplace_back(p->name, data::Value(std::int64_t{PayableWithheld() ? 0 : 1}));
    rm::Binary rows = Write(ds->name, where, params);
    scope.Commit();
    return rows;
}

// A report procedure that only reads (its work tables are global temporary tables, which a
// read-only transaction may fill) runs in a read-only snapshot, whose end waits for no disk; one
// that the engine refuses there, for it writes a table of the database, runs read-write from then on.
namespace {
constexpr std::intptr_t kReadOnlyTransactionRefused = 335544361;  // "attempted update during read-only transaction"

class WritingProcedures {
public:
    bool Contains(const std::string& name) const {
        std::lock_guard lock(mutex_);
        return names_.count(name) > 0;
    }
    void Add(const std::string& name) {
        std::lock_guard lock(mutex_);
        names_.insert(name);
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> names_;
};

WritingProcedures& ProceduresThatWrite() {
    static WritingProcedures procedures;
    return procedures;
}
} // namespace

std::optional<data::WithheldColumns> TkvQueryService::withheld(std::string_view name) {
    if (const AllowedProcedure* procedure = QueryProcedures().Find(name)) return CostWithheld(procedure->numbers);
    return TkvSuperService::withheld(name);
}

rm::Binary TkvQueryService::ExecuteQueryBySP(const std::string& ADataSetName,
                                             const std::optional<::kvLibrary::kvQueryParamList>& AParamList) {
    const AllowedProcedure* procedure = QueryProcedures().Find(ADataSetName);
    if (!procedure) throw std::runtime_error(Fill("找不到名为%s的数据集！", ADataSetName));
    CheckMayRead(procedure->read, procedure->name);
    if (AParamList)  // an input naming a storehouse, shop, partner or bill the caller may not read is refused
        for (const auto& p : *AParamList) CheckScopeOf(procedure->ScopeOf(p.ParamName), kv::app::ToDbValue(p.ParamValue));
    if (!ProceduresThatWrite().Contains(procedure->name)) {
        try {
            return SelectFromProcedure(*procedure, AParamList, Access::ReadOnly);
        } catch (const fb::Error& e) {
            if (!e.hasGds(kReadOnlyTransactionRefused)) throw;
            ProceduresThatWrite().Add(procedure->name);
        }
    }
    return SelectFromProcedure(*procedure, AParamList, Access::ReadWrite);
}

rm::Binary TkvQueryService::SelectFromProcedure(const AllowedProcedure& procedure,
                                                const std::optional<::kvLibrary::kvQueryParamList>& AParamList, Access access) {
    TransactionScope scope(*this, access);
    fb::Attachment& att = Connection();
    std::vector<std::string> inputs;
    {
        // The system index on the parameters starts with the package name: naming it (none) makes the
        // lookup an index read instead of a scan of every procedure's parameters.
        fb::Statement params(att, scope.Transaction(),
                             "SELECT TRIM(RDB$PARAMETER_NAME) FROM RDB$PROCEDURE_PARAMETERS "
                             "WHERE RDB$PACKAGE_NAME IS NULL AND RDB$PROCEDURE_NAME = :P AND RDB$PARAMETER_TYPE = 0 "
                             "ORDER BY RDB$PARAMETER_NUMBER");
        params.set("P", procedure.name).open(scope.Transaction());
        while (params.fetch()) inputs.push_back(params.getString(0));
    }
    std::string sql = "SELECT * FROM " + procedure.name + "(";
    for (std::size_t i = 0; i < inputs.size(); ++i) sql += (i ? ", :" : ":") + inputs[i];
    sql += ")";
    // the rows that are the user's, as the line's row bindings say
    std::string kept;
    const std::pair<const std::vector<std::string>*, std::string (TkvSuperService::*)(std::string_view)> bindings[] = {
        {&procedure.partnerColumns, &TkvSuperService::PartnerRowsOf},
        {&procedure.storehouseColumns, &TkvSuperService::StorehouseRowsOf}};
    for (const auto& [columns, rowsOf] : bindings)
        for (const auto& column : *columns)
            if (const std::string condition = (this->*rowsOf)(column); !condition.empty())
                kept += (kept.empty() ? " WHERE (" : " AND (") + condition + ")";
    sql += kept;

    fb::Statement st(att, scope.Transaction(), sql);
    for (const auto& name : inputs) st.setNull(name);
    auto findInput = [&](std::string_view name) -> const std::string* {
        for (const auto& i : inputs)
            if (i.size() == name.size() && std::equal(i.begin(), i.end(), name.begin(), [](char a, char b) {
                    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
                }))
                return &i;
        return nullptr;
    };
    // an input naming an account (PARAMETER=account) passes the account check, and the procedure runs
    // with the id checked
    std::vector<std::pair<std::string, data::Value>> accounts;
    if (AParamList)
        for (const auto& p : *AParamList)
            if (const std::string* input = findInput(p.ParamName)) {
                if (!Listed(procedure.accountParameters, *input)) {
                    st.set(*input, kv::app::ToDbValue(p.ParamValue));
                    continue;
                }
                const std::optional<std::int64_t> account = AccountId(kv::app::ToDbValue(p.ParamValue), *input);
                if (account) checkAccount(*account, false);
                const data::Value value = account ? data::Value(*account) : data::Value();
                st.set(*input, value);
                accounts.emplace_back(*input, value);
            }
    for (const char* name : kSessionParams)
        if (const std::string* input = findInput(name)) {
            st.set(*input, SessionObject().GenSessionId());
            break;
        }
    // A session that names no shop works in the main shop 2, as the bill services take it; a report
    // of a storehouse reads that storehouse's shop.
    std::vector<std::int64_t> storehouses;
    if (AParamList)
        for (const auto& p : *AParamList)
            if (procedure.ScopeOf(p.ParamName) == "storehouse")
                if (const data::Value value = kv::app::ToDbValue(p.ParamValue); !value.isNull()) storehouses.push_back(value.asInt64());
    const std::int64_t shop = ShopOfStorehouses(att, scope.Transaction(), SessionShop(), storehouses);
    for (const char* name : kShopParams)
        if (const std::string* input = findInput(name)) {
            st.set(*input, shop);
            break;
        }
    for (const auto& pinned : procedure.userParameters)
        if (const std::string* input = findInput(pinned)) st.set(*input, SessionObject().UserId());
    if (!procedure.ownUserParameters.empty()) {
        // A user whose option "查看其它人单据" is off sees his own bills only, whatever the list named.
        fb::Statement own = fb::executeProcedure(att, scope.Transaction(), "P_POST_ONLYOWNBILLS",
                                                 {fb::Value(SessionObject().UserId())});
        const bool onlyOwn = !own.isNull(0) && own.getInt64(0) == 1;
        if (onlyOwn)
            for (const auto& pinned : procedure.ownUserParameters)
                if (const std::string* input = findInput(pinned)) st.set(*input, SessionObject().UserId());
    }

    // A report of one account (account-of names an input): its figures are withheld whole where that
    // account's are, and where the list names none.
    std::optional<data::WithheldColumns> ofAccount;
    if (findInput(procedure.numbers.accountOf)) {
        ofAccount = CostWithheld(procedure.numbers);
        if (ofAccount && !ofAccount->ofAccounts.empty()) {
            data::Value account;
            if (AParamList)
                for (const auto& p : *AParamList)
                    if (kv::SameText(p.ParamName, procedure.numbers.accountOf)) account = kv::app::ToDbValue(p.ParamValue);
            for (const auto& [input, value] : accounts)
                if (kv::SameText(input, procedure.numbers.accountOf)) account = value;
            if (account.isNull() || ofAccount->accountWithheld(account))
                ofAccount->always.insert(ofAccount->always.end(), ofAccount->ofAccounts.begin(), ofAccount->ofAccounts.end());
            ofAccount->ofAccounts.clear();
            ofAccount->accountColumn.clear();
        }
    }
    // A report of one bill (bill-type names the input that holds the bill's id): its money is
    // withheld whole where that bill's type withholds it, and where the list names no bill.
    if (findInput(procedure.numbers.billType)) {
        ofAccount = ofAccount ? ofAccount : CostWithheld(procedure.numbers);
        if (ofAccount && !ofAccount->ofKinds.empty()) {
            data::Value bill;
            if (AParamList)
                for (const auto& p : *AParamList)
                    if (kv::SameText(p.ParamName, procedure.numbers.billType)) bill = kv::app::ToDbValue(p.ParamValue);
            std::optional<std::int64_t> type;
            if (!bill.isNull()) {
                fb::Statement of(att, scope.Transaction(), "SELECT BILLTYPE_ID FROM BILL WHERE ID_ = :ID");
                of.set("ID", bill).open(scope.Transaction());
                if (of.fetch() && !of.isNull(0)) type = of.getInt64(0);
            }
            if (!type || std::find(ofAccount->kinds.begin(), ofAccount->kinds.end(), *type) != ofAccount->kinds.end())
                ofAccount->always.insert(ofAccount->always.end(), ofAccount->ofKinds.begin(), ofAccount->ofKinds.end());
            ofAccount->ofKinds.clear();
            ofAccount->kindColumn.clear();
            ofAccount->kinds.clear();
        }
    }
    st.open(scope.Transaction());
    data::DatasetStreamWriter out;
    // the answer's mask withholds its cost
    data::streamRows(out, procedure.name, data::resultFields(st), st, -1, ofAccount ? &*ofAccount : nullptr);
    st.close();
    scope.Commit();
    return out.finish();
}

std::int64_t TkvQueryService::ShopOfStorehouses(fb::Attachment& att, fb::Transaction& tr, std::int64_t shop,
                                                const std::vector<std::int64_t>& storehouses) {
    std::optional<std::int64_t> first;
    for (const std::int64_t storehouse : storehouses) {
        if (storehouse <= 0) continue;
        fb::Statement st(att, tr, "SELECT F_STOREHOUSE_SHOP(:S) FROM RDB$DATABASE");
        st.set("S", storehouse).open(tr);
        const std::optional<std::int64_t> of = st.fetch() && !st.isNull(0) ? std::optional(st.getInt64(0)) : std::nullopt;
        st.close();
        if (of == shop) return shop;
        if (of && !first) first = of;
    }
    return first.value_or(shop);
}

// --- fixed queries ----------------------------------------------------------------------------

rm::Binary TkvQueryService::GetTreeDataSet(const std::int32_t& ATreeType) {
    if (ATreeType == 3) return Write("DEPARTMENT", {});
    if (ATreeType < 0 || ATreeType >= static_cast<std::int32_t>(kTreeClassTypes.size()))
        throw std::runtime_error("未知的树类型：" + std::to_string(ATreeType));
    const auto& ds = Schema().dataset("SYSCLASS");
    return Write(ds.name, Where(ds, Eq("CLASSTYPE", data::Value(kTreeClassTypes[static_cast<std::size_t>(ATreeType)]))));
}

// A negative storehouse names the shop's shop-wide limits; otherwise the storehouse's limits, where
// a goods without a stock row there counts as holding 0.
data::SqlWhere TkvQueryService::StockWarnWhere(std::int64_t storehouseId, std::int64_t shopId, std::string& dataset) {
    if (storehouseId < 0) {
        dataset = "STOCKWARNINALLSTOREHOUSE";
        return Where(Schema().dataset(dataset), Eq("B.SHOP_ID", data::Value(shopId)));
    }
    dataset = "STOCKWARNED";
    return Where(Schema().dataset(dataset), Eq("B.STOREHOUSE_ID", data::Value(storehouseId)));
}

rm::Binary TkvQueryService::GetStockWarnData(const std::int64_t& AStoreHouseId, const std::int64_t& AShopId) {
    CheckShopOfCall(AShopId);  // the storehouse: the call gate
    std::string dataset;
    data::SqlWhere where = StockWarnWhere(AStoreHouseId, AShopId, dataset);
    return Write(dataset, where);
}

std::int64_t TkvQueryService::CheckStockWarn(const std::int64_t& AShopId) {
    CheckShopOfCall(AShopId);
    std::vector<std::int64_t> storehouses;
    {
        const auto& ds = Schema().dataset("STOREHOUSE");
        TransactionScope scope(*this);
        fb::Statement st = OpenWhere(Connection(), scope.Transaction(), ds, Where(ds, Eq("SHOP_ID", data::Value(AShopId))));
        while (st.fetch()) storehouses.push_back(st.getInt64(0));
        st.close();
        scope.Commit();
    }
    std::string dataset;
    for (std::int64_t id : storehouses) {
        data::SqlWhere where = StockWarnWhere(id, AShopId, dataset);
        if (HasRow(dataset, where)) return id;
    }
    data::SqlWhere shopWide = StockWarnWhere(-1, AShopId, dataset);
    return HasRow(dataset, shopWide) ? -AShopId : 0;
}

rm::Binary TkvQueryService::DoSearchBill(const rm::DateTime& ABeginDate, const rm::DateTime& AEndDate, const std::int64_t&,
                                         const std::string& ABillTypeCode) {
    // The user is the session's: the client's user id is not taken. A user who may not see other
    // users' bills ("查看其它人单据" off) sees the bills he made; one who may not see cost gets
    // no money of a purchase bill.
    const std::int64_t user = SessionObject().UserId();
    const auto& ds = Schema().dataset("SEARCHBILL");
    TransactionScope scope(*this);
    fb::Attachment& att = Connection();
    std::int64_t billType = 0;
    {
        fb::Statement st(att, scope.Transaction(), "SELECT FIRST 1 ID_ FROM BILLTYPE WHERE UPPER(CODE_) = UPPER(:C) ORDER BY ID_");
        st.set("C", ABillTypeCode).open(scope.Transaction());
        if (st.fetch()) billType = st.getInt64(0);
    }
    std::vector<data::WhereExpr> parts{
        data::WhereExpr::condition("a.billdate", Op::GreaterOrEqual, At(ABeginDate)),
        data::WhereExpr::condition("a.billdate", Op::LessOrEqual, At(AEndDate)),
        Eq("a.billtype_id", data::Value(billType)),
    };
    if (user != 0) {
        fb::Statement st(att, scope.Transaction(),
                         "SELECT FIRST 1 \"VALUE\" FROM USERPERMIT WHERE NAME_ = '查看其它人单据' AND USERID = :U ORDER BY ID_");
        st.set("U", user).open(scope.Transaction());
        // switched off when stored "0" (or "False"); a user without the row sees every bill, as
        // P_POST_ONLYOWNBILLS reads it for the reports
        std::string value = st.fetch() && !st.isNull(0) ? st.getString(0) : std::string();
        value.erase(value.find_last_not_of(' ') + 1);
        const bool mayViewOthers = value != "0" && value != "False";
        st.close();
        if (!mayViewOthers) parts.push_back(Eq("a.billmaker_id", data::Value(user)));
    }
    data::DatasetStreamWriter out;
    fb::Statement rows = OpenWhere(att, scope.Transaction(), ds, Where(ds, data::WhereExpr::allOf(std::move(parts))),
                                   {{"SESSIONUSERID", data::Value(user)}});
    data::streamRows(out, ds.name, ds.datasetFields(), rows);
    rows.close();
    scope.Commit();
    return out.finish();
}

bool TkvQueryService::CheckPartnerAccountWarn(const std::int64_t& AShopId) {
    CheckShopOfCall(AShopId);
    const auto& ds = Schema().dataset("PartnerAccountWarn");
    return HasRow(ds.name, Where(ds, Eq("A.SHOP_ID", data::Value(AShopId))));
}

bool TkvQueryService::CheckOverLimitDayWarn(const std::int64_t& AShopId) {
    CheckShopOfCall(AShopId);
    return HasRow("OverLimitDayWarn", {}, {{"SHOPID", data::Value(AShopId)}});
}

std::optional<::kvLibrary::goodsStockInfo> TkvQueryService::GetPreGoodsStockInfo(const std::int64_t& AGoods_Id,
                                                                                 const std::int64_t& AStoreHouse_id,
                                                                                 const std::int64_t& AShopId,
                                                                                 const rm::DateTime& ABeginDate) {
    // The opening stock plus the movements of the bills dated before the day (the storehouse 0 or
    // less: every storehouse of the shop). Its cost only for a user who may see cost.
    CheckShopOfCall(AShopId);  // the storehouse: the call gate
    ::kvLibrary::goodsStockInfo info;
    double costSum = 0;
    {
        TransactionScope scope(*this);
        // a storehouse's stock is its shop's
        const std::int64_t shop = ShopOfStorehouses(Connection(), scope.Transaction(), AShopId, {AStoreHouse_id});
        fb::Statement st = OpenWhere(Connection(), scope.Transaction(), Schema().dataset("PREGOODSSTOCK"), {},
                                     {{"AGOODSID", data::Value(AGoods_Id)},
                                      {"ASTOREHOUSEID", data::Value(AStoreHouse_id)},
                                      {"ASHOPID", data::Value(shop)},
                                      {"ADATE", At(ABeginDate)},
                                      {"SESSIONUSERID", data::Value(SessionObject().UserId())}});
        if (st.fetch()) {
            if (!st.isNull(0)) info.Qty = st.getDouble(0);
            if (!st.isNull(1)) costSum = st.getDouble(1);
            if (!st.isNull(2)) info.HelpQty = st.getDouble(2);
        }
        st.close();
        scope.Commit();
    }
    if (info.Qty > 1e-9 || info.Qty < -1e-9) info.CostPrice = rm::Currency::fromDouble(costSum / info.Qty);
    info.CostSum = rm::Currency::fromDouble(costSum);
    return info;
}

rm::Binary TkvQueryService::GetPromotions(const rm::DateTime& AStartDate, const rm::DateTime& AEndDate,
                                          const std::int64_t& AStorehouseId, const std::int64_t& APartnerId,
                                          const std::int64_t& AGoodsId) {
    const auto& ds = Schema().dataset("PROMOTION");
    data::SqlWhere where = Where(ds, data::WhereExpr::allOf({data::WhereExpr::condition("CD_", Op::GreaterOrEqual, At(AStartDate)),
                                                             data::WhereExpr::condition("CD_", Op::LessOrEqual, At(AEndDate))}));
    // A negative id means any; 0 is a real filter.
    auto link = [&](std::int64_t id, const char* table, const char* column) {
        if (id < 0) return;
        const std::string name = "QL" + std::to_string(where.parameters.size());
        where.text += std::string(" AND EXISTS (SELECT 1 FROM ") + table + " L WHERE L.PROMOTIONID = PROMOTION.ID_ AND L." + column +
                      " = :" + name + ")";
        where.parameters.emplace_back(name, data::Value(id));
    };
    link(AStorehouseId, "PROMOTIONWITHSTOREHOUSE", "STOREHOUSEID");
    link(APartnerId, "PROMOTIONWITHPARTNER", "PARTNERID");
    link(AGoodsId, "PROMOTIONWITHGOODS", "GOODSID");
    return Write(ds.name, where);
}

rm::Binary TkvQueryService::GetSequenceCode(const std::int64_t& AGoodsId, const std::int64_t& AStoreHouseId) {
    const auto& ds = Schema().dataset("SequenceCode");
    std::vector<data::WhereExpr> parts{Eq("GOODSID", data::Value(AGoodsId))};
    if (AStoreHouseId > 0) parts.push_back(Eq("STOREHOUSEID", data::Value(AStoreHouseId)));
    else if (auto usable = UsableStorehouses("STOREHOUSEID")) parts.push_back(std::move(*usable));  // every one he may use
    return Write(ds.name, Where(ds, data::WhereExpr::allOf(std::move(parts))));
}

bool TkvQueryService::CheckCompanyAccountWarn() {
    // the payable and net limits to who is sent suppliers' payables only (docs/rights.md, A supplier's figures)
    const auto& ds = Schema().dataset(PayableWithheld() ? "CompanyReceivableWarn" : "P_CHECKCOMPANYACCOUNTWARN");
    TransactionScope scope(*this);
    fb::Statement st = OpenWhere(Connection(), scope.Transaction(), ds, {});
    const bool warn = st.fetch() && !st.isNull(0) && st.getInt64(0) == 1;
    st.close();
    scope.Commit();
    return warn;
}

void TkvQueryService::SetCheckedFlag(const std::int32_t& AFlag, const std::int64_t& AObjectId, const std::int32_t& AObjectType) {
    if (AObjectType < 0 || AObjectType >= static_cast<std::int32_t>(kCheckedTables.size()))
        throw std::runtime_error("设置对账错误!未知的对账对象类型：" + std::to_string(AObjectType));
    // the marked row's shop and partner, as for a read of the row: one the user may act for and use
    try {
        std::int64_t shop = 0, partner = 0;
        {
            static constexpr std::array<const char*, 3> kShopAndPartner = {
                "SELECT COALESCE(B.SRCSHOP_ID, 2), B.PARTNER_ID FROM BILL B WHERE B.ID_ = :ID",
                "SELECT COALESCE(B.SRCSHOP_ID, 2), COALESCE(D.PARTNER_ID, B.PARTNER_ID) FROM BILLDETAIL D "
                "JOIN BILL B ON B.ID_ = D.BILL_ID WHERE D.ID_ = :ID",
                "SELECT COALESCE(C.SHOP_ID, 2), C.PARTNER_ID FROM CREDENCE C WHERE C.ID_ = :ID"};
            TransactionScope read(*this, Access::ReadOnly);
            fb::Statement st(Connection(), read.Transaction(), kShopAndPartner[static_cast<std::size_t>(AObjectType)]);
            st.set("ID", AObjectId).open(read.Transaction());
            if (st.fetch()) {
                shop = st.getInt64(0);
                partner = st.isNull(1) ? 0 : st.getInt64(1);
            }
            st.close();
            read.Commit();
        }
        if (shop != 0) CheckShopOfCall(shop);
        checkScope(rm::Scope::Partner, partner);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("设置对账错误!") + e.what());
    }
    TransactionScope scope(*this);
    try {
        fb::Attachment& att = Connection();
        if (!MayOpenScreen(att, scope.Transaction(), SessionObject().UserId(), {kCheckByBillAction, kCheckByDetailAction}))
            throw std::runtime_error("您没有往来对账的权限！");
        const char* table = kCheckedTables[static_cast<std::size_t>(AObjectType)];
        if (const auto* marks = Schema().findDomain(table, "ISCHECKED"); marks && !marks->admits(data::Value(AFlag)))
            throw std::runtime_error(marks->refusal(data::Value(AFlag)));
        fb::Statement st(att, scope.Transaction(),
                         std::string("UPDATE ") + kCheckedTables[static_cast<std::size_t>(AObjectType)] +
                             " SET ISCHECKED = :F WHERE ID_ = :ID");
        st.set("F", AFlag).set("ID", AObjectId).execute(scope.Transaction());
        scope.Commit();
    } catch (const std::exception& e) {
        scope.Rollback();
        throw std::runtime_error(std::string("设置对账错误!") + e.what());
    }
}

rm::Binary TkvQueryService::GetPusMoneyhPlanUsedInfo(const std::int64_t& APlanId, const std::int32_t& AFlag) {
    return Write("P_PUSMONEYHPLANUSEDINFO", {}, {{"APLANID", data::Value(APlanId)}, {"AFLAG", data::Value(AFlag)}});
}

// The plan is fixed: with the statistics of a young account set the engine would read every sale.
std::int64_t TkvQueryService::GetRecentSaleBillId(const std::int64_t& APartnerId) {
    TransactionScope scope(*this);
    fb::Statement st(Connection(), scope.Transaction(),
                     "select first 1 id_ from bill where partner_id = :partnerid and billtype_id = 109 "
                     "plan sort (bill index (fk_bill_partner_id)) order by billdate desc");
    st.set("partnerid", APartnerId).open(scope.Transaction());
    const std::int64_t id = st.fetch() ? st.getInt64(0) : -1;
    st.close();
    scope.Commit();
    return id;
}

rm::Binary TkvQueryService::UpdateData(const rm::Binary& aDelta) {
    std::vector<data::Delta> deltas = data::readDeltas(aDelta);
    for (const auto& delta : deltas) {
        const data::SchemaDataset& ds = Schema().dataset(delta.name);
        const bool reconciliation = ds.name == "CheckPartnerAccountByBill" || ds.name == "CheckMaterFlowAccountByBill";
        if (!reconciliation) throw std::runtime_error("查询数据只能读取，不能修改：" + delta.name);
        for (const auto& change : delta.changes)
            if (change.kind != data::ChangeKind::Update) throw std::runtime_error("对账数据只能修改对账标志！");
        for (const auto& f : delta.fields)
            if (!data::equalsNoCase(f.name, "ID_") && !data::equalsNoCase(f.name, "ISCHECKED"))
                throw std::runtime_error("对账数据只能修改对账标志！");
    }
    TransactionScope scope(*this);
    if (!MayOpenScreen(Connection(), scope.Transaction(), SessionObject().UserId(), {kCheckByBillAction, kCheckByDetailAction}))
        throw std::runtime_error("设置对账错误!您没有往来对账的权限！");
    for (auto& delta : deltas) {
        // The mark, and only the mark, is written to the row's table through the gate of every save
        // (its key kept, its value one of the declared): the listing reads it as an expression.
        data::SchemaDataset marks = Schema().dataset(delta.name);
        for (auto& f : marks.fields)
            if (data::equalsNoCase(f.field.name, "ISCHECKED")) f.field.readOnly = false, f.field.inDelta = true;
        CheckRowShops(marks, delta);  // the rows of a shop he may act for
        MakeBusinessProcessor(marks).apply(Connection(), scope.Transaction(), delta);
    }
    scope.Commit();
    return data::writeDeltas(deltas);
}

void RegisterQueryService() {
    kv::app::RegisterServiceClass("kvQueryService", kv::app::ServiceClassOf<TkvQueryService>(kvQuerySchemas()));
}

KV_REGISTER_AT_START(RegisterQueryService)

} // namespace kv::query
