/*
 * Reads, saves and deletes promotions with their goods, partner and storehouse links, and checks
 * whether promotions collide over the same goods. Reads stream rows or stored procedure results
 * into a binary reply, while a save decodes deltas, checks them against the user's right, shops
 * and promotion, applies them, and then has the database look for conflicts. The work runs in a
 * TransactionScope that is committed explicitly at the end, so an exception on the way leaves that
 * scope uncommitted. The conflict check an editor asks for takes two calls: UpdateData uploads id
 * lists under a number and ties it to the session, then GoodsPromotionCheck uses those lists and
 * deletes them.
 */
#include "kv/promotion/PromotionService.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/query/ScreenRight.hpp"
#include "kv/query/QueryWhere.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/fb/statement.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>

ZEMBRA_DECLARE_SCHEMAS(kvPromotionSchemas);

namespace kv::promotion {

namespace data = zembra::data;
namespace fb = zembra::fb;
namespace rm = zembra::remoting;
using Op = data::WhereExpr::Op;

namespace {

// The deltas of a save, in the order they are applied, and the column that ties a row to its promotion.
struct SavedTable {
    const char* name;
    const char* promotionColumn;
};
// SavePromotion walks this list rather than the order in which the client sent its deltas.
// PROMOTION comes first so that the link rows of a new promotion find their parent row already
// written.
constexpr std::array<SavedTable, 4> kSaveOrder = {{
    {"PROMOTION", "ID_"},
    {"PROMOTIONWITHPARTNER", "PROMOTIONID"},
    {"PROMOTIONWITHSTOREHOUSE", "PROMOTIONID"},
    {"PROMOTIONWITHGOODS", "PROMOTIONID"},
}};

data::SqlWhere Where(const data::SchemaDataset& ds, const data::WhereExpr& e) {
    return data::whereToSql(ds, e, "PW");
}

data::Value At(const rm::DateTime& t) { return data::Value(kv::app::ToTimestamp(t)); }

// Thrown from three places in SavePromotion. The tests compare the exact text, so a changed
// wording has to be changed there too.
const char* kOtherPromotion = "只能保存本促销的数据！";
const char* kOtherSessionList = "编号列表不属于当前会话！";

} // namespace

// Works in the caller's transaction, so the right is read in the same transaction as the work it
// guards. It returns nothing and throws on refusal; callers place it ahead of their writes.
void TkvPromotionService::RequirePromotionRight(fb::Transaction& tr) {
    if (!kv::query::MayOpenScreen(Connection(), tr, SessionObject().UserId(), {kPromotionAction}))
        throw std::runtime_error("您没有促销设置的权限！");
}

rm::Binary TkvPromotionService::GetPromotion(const std::int64_t& APromotionId, const std::optional<::kvLibrary::StringArray>&) {
    // A negative id gives an empty binary with no datasets in it, and no transaction is opened.
    // This differs from a promotion without links, which still gives four datasets, some of them
    // without rows.
    if (APromotionId < 0) return {};
    data::DatasetStreamWriter out;
    TransactionScope scope(*this);
    // Readers may pick the datasets by position, as the tests do, so this order is part of the
    // reply's format. It differs from kSaveOrder. A weekly promotion without partners still has
    // its storehouses at index 3, because the empty partner dataset keeps its place.
    const std::array<std::pair<const char*, const char*>, 4> reads = {{
        {"PROMOTION", "ID_"},
        {"PROMOTIONWITHGOODS", "PROMOTIONID"},
        {"PROMOTIONWITHPARTNER", "PROMOTIONID"},
        {"PROMOTIONWITHSTOREHOUSE", "PROMOTIONID"},
    }};
    for (const auto& [name, column] : reads) {
        const auto& ds = Schema().dataset(name);
        fb::Statement st = kv::query::OpenWhere(Connection(), scope.Transaction(), ds,
                                                Where(ds, data::WhereExpr::condition(column, Op::Equal, data::Value(APromotionId))));
        data::streamRows(out, ds.name, ds.datasetFields(), st);
    }
    scope.Commit();
    return out.finish();
}

rm::Binary TkvPromotionService::GetPromotionGoods(const std::int64_t& APromotionId) {
    TransactionScope scope(*this);
    data::DatasetStreamWriter out;
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("P_GETPROMOTIONGOODS"),
                        {{"APROMOTIONID", data::Value(APromotionId)}});
    scope.Commit();
    return out.finish();
}

// Everything from the right check to the conflict check shares one transaction, committed on the
// last line. A refusal at any step, even after some tables were applied, therefore stores nothing
// of the promotion.
void TkvPromotionService::SavePromotion(const std::int64_t& APromotionId, const rm::Binary& ADataSetDeltas) {
    std::vector<data::Delta> all = data::readDeltas(ADataSetDeltas);
    const std::int64_t user = SessionObject().UserId();
    TransactionScope scope(*this);
    fb::Attachment& att = Connection();
    RequirePromotionRight(scope.Transaction());
    // the promotion as stored is of a shop the user may act for, and so is every row saved
    CheckRowsOf("PROMOTION", std::span(&APromotionId, 1));
    // Only names known to the schema can be checked for shops. Names outside kSaveOrder are not
    // applied by the loop below, which looks each of its four tables up by name, ignoring case.
    for (const auto& delta : all)
        if (const auto* ds = Schema().findDataset(delta.name)) CheckRowShops(*ds, delta);
    for (const auto& table : kSaveOrder) {
        auto it = std::find_if(all.begin(), all.end(), [&](const data::Delta& d) { return data::equalsNoCase(d.name, table.name); });
        if (it == all.end()) continue;
        data::Delta& delta = *it;
        const data::SchemaDataset& ds = Schema().dataset(table.name);
        const int key = delta.fieldIndex("ID_");
        // For PROMOTION the owner column is ID_ itself, so key and owner are the same index and
        // the tests below compare the row's own id with APromotionId. For the link tables they
        // differ: ID_ finds the row, PROMOTIONID names its promotion.
        const int owner = delta.fieldIndex(table.promotionColumn);
        if (key < 0) throw std::runtime_error("修改数据“" + delta.name + "”缺少关键字段 ID_");
        // Every row belongs to the promotion being saved: as the delta says, and as stored.
        for (const auto& change : delta.changes) {
            // Both sides are compared so that an update can neither take a row from another
            // promotion nor hand one over. When saving promotion 5, a change from 5 to 7 fails on
            // its new value and one from 7 to 5 on its old value.
            for (const auto* values : {&change.oldValues, &change.newValues})
                if (owner >= 0 && static_cast<std::size_t>(owner) < values->size() && !(*values)[static_cast<std::size_t>(owner)].isNull() &&
                    (*values)[static_cast<std::size_t>(owner)].asInt64() != APromotionId)
                    throw std::runtime_error(kOtherPromotion);
            // An insert has no stored row to look up, so the column in the delta is the only thing
            // that ties it to the promotion and must be present.
            if (change.kind == data::ChangeKind::Insert) {
                if (owner < 0) throw std::runtime_error(kOtherPromotion);
                continue;
            }
            // The old values hold the key under which the row is stored; the new ones may carry a
            // changed key. They serve only when the delta has no old values.
            const auto& keyValues = change.oldValues.empty() ? change.newValues : change.oldValues;
            if (static_cast<std::size_t>(key) >= keyValues.size()) continue;
            // Asks the database, because the delta's own PROMOTIONID is merely what the client
            // claims. In the tests a delete names the caller's promotion but the ID_ of another
            // promotion's goods row, and is refused here. The table and column names come from
            // kSaveOrder, and the key is bound as a parameter.
            fb::Statement st(att, scope.Transaction(),
                             std::string("SELECT ") + table.promotionColumn + " FROM " + table.name + " WHERE ID_ = :K");
            st.set("K", keyValues[static_cast<std::size_t>(key)]).open(scope.Transaction());
            if (st.fetch() && (st.isNull(0) || st.getInt64(0) != APromotionId)) throw std::runtime_error(kOtherPromotion);
        }
        // The maker is the session's user, whatever the editor sent.
        if (table.promotionColumn == std::string("ID_")) {
            int op = delta.fieldIndex("OPERATOR");
            if (op < 0) {
                // The client may leave OPERATOR out, so the column is added from the schema at the
                // end. With 9 fields sent, it becomes index 9 and each filled value list grows to
                // 10, keeping values and fields aligned.
                delta.fields.push_back(ds.findField("OPERATOR")->field);
                op = static_cast<int>(delta.fields.size()) - 1;
                for (auto& change : delta.changes) {
                    // An empty list means that the change has no such side, which the choice of
                    // key values above relies on, so it must stay empty.
                    if (!change.oldValues.empty()) change.oldValues.resize(delta.fields.size());
                    if (!change.newValues.empty()) change.newValues.resize(delta.fields.size());
                }
            }
            for (auto& change : delta.changes)
                if (change.kind != data::ChangeKind::Delete) {
                    change.newValues.resize(delta.fields.size());
                    // Updates are stamped as well as inserts, so the column names whoever saved
                    // last. In the tests the client sends 10105 while user 10101 is logged in, and
                    // 10101 is stored.
                    change.newValues[static_cast<std::size_t>(op)] = data::Value(user);
                }
        }
        // Has to come before the conflict query: P_PROMOTION_CONFLICTS receives just the
        // promotion's id, so the new rows must already be in this transaction for it to judge
        // them.
        MakeBusinessProcessor(ds).apply(att, scope.Transaction(), delta);
    }
    // Whatever the editor checked: a running promotion never shares a goods with another running
    // promotion of its kind in the same days, storehouses and (wholesale) partners.
    data::Dataset conflicts = data::openDataset(att, scope.Transaction(), Schema().dataset("P_PROMOTION_CONFLICTS"),
                                                {{"APROMOTIONID", data::Value(APromotionId)}});
    // Collects one line per conflict instead of stopping at the first, so the user learns of all
    // clashing goods in one attempt. A missing name is shown as empty text.
    std::string refused;
    for (conflicts.first(); !conflicts.eof(); conflicts.next()) {
        const data::Value goods = conflicts.value("AGOODSNAME"), other = conflicts.value("APROMOTIONNAME");
        if (!refused.empty()) refused += "\n";
        refused += "商品：(" + (goods.isNull() ? std::string() : goods.asString()) + ")在促销设置<" +
                   (other.isNull() ? std::string() : other.asString()) + ">中正在促销，不能再次对此商品进行促销！";
    }
    if (!refused.empty()) throw std::runtime_error(refused);
    scope.Commit();
}

rm::Binary TkvPromotionService::GetPromotions(const rm::DateTime& AStartDate, const rm::DateTime& AEndDate, const std::int64_t& AGoodsId,
                                              const std::int64_t& AStorehouseId, const std::int64_t& APartnerId, const std::int64_t&) {
    const auto& ds = Schema().dataset("PROMOTION");
    // Both ends of the period are included. These two conditions are present in each call, which
    // is why link can append its text starting with AND.
    data::SqlWhere where = Where(ds, data::WhereExpr::allOf({data::WhereExpr::condition("P.CD_", Op::GreaterOrEqual, At(AStartDate)),
                                                             data::WhereExpr::condition("P.CD_", Op::LessOrEqual, At(AEndDate))}));
    // A negative id means any; 0 is a real filter.
    auto link = [&](std::int64_t id, const char* table, const char* column) {
        // Uses EXISTS rather than a join, so a promotion with several matching link rows is still
        // listed once. The filters add up: goods 30010 with storehouse 10301 lists promotions
        // having both. Goods 0 is looked up literally, and in the tests it matches nothing.
        if (id < 0) return;
        // The running parameter count makes each name unique, since every added filter also adds a
        // parameter. With two parameters from the dates, goods becomes PL2 and storehouse PL3; if
        // goods is skipped, storehouse gets PL2. The PL prefix keeps clear of the PW given to
        // whereToSql.
        const std::string name = "PL" + std::to_string(where.parameters.size());
        where.text += std::string(" AND EXISTS (SELECT 1 FROM ") + table + " L WHERE L.PROMOTIONID = P.ID_ AND L." + column + " = :" + name + ")";
        where.parameters.emplace_back(name, data::Value(id));
    };
    link(AGoodsId, "PROMOTIONWITHGOODS", "GOODSID");
    link(AStorehouseId, "PROMOTIONWITHSTOREHOUSE", "STOREHOUSEID");
    link(APartnerId, "PROMOTIONWITHPARTNER", "PARTNERID");
    TransactionScope scope(*this);
    data::DatasetStreamWriter out;
    fb::Statement st = kv::query::OpenWhere(Connection(), scope.Transaction(), ds, where);
    data::streamRows(out, ds.name, ds.datasetFields(), st);
    st.close();
    scope.Commit();
    return out.finish();
}

std::optional<::kvLibrary::PromotionGoods> TkvPromotionService::GetGoodsPromotion(const rm::DateTime&, const std::int64_t&,
                                                                                  const std::int64_t&, const std::int64_t&,
                                                                                  const std::int64_t&) {
    return ::kvLibrary::PromotionGoods{};
}

void TkvPromotionService::DeletePromotion(const std::int64_t& APromotionId) {
    TransactionScope scope(*this);
    RequirePromotionRight(scope.Transaction());
    CheckRowsOf("PROMOTION", std::span(&APromotionId, 1));
    // Names only PROMOTION. The link rows are removed by the database along with it, which the
    // tests confirm for the goods.
    fb::Statement st(Connection(), scope.Transaction(), "delete from promotion where id_ = :ID");
    st.set("ID", APromotionId).execute(scope.Transaction());
    scope.Commit();
}

rm::Binary TkvPromotionService::QueryPromotionGoods(const std::int64_t& AGoodsId, const std::int64_t& AStorehouseId,
                                                    const std::int64_t& APartnerId, const std::int64_t& AShopId,
                                                    const std::int32_t& APromotionType) {
    TransactionScope scope(*this);
    data::DatasetStreamWriter out;
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("P_QUERYPROMOTIONGOODS"),
                        {{"ASHOPID", data::Value(AShopId)},
                         {"ASTOREHOUSEID", data::Value(AStorehouseId)},
                         {"APARTNERID", data::Value(APartnerId)},
                         {"AGOODSID_IN", data::Value(AGoodsId)},
                         {"APROMOTIONTYPE", data::Value(APromotionType)}});
    scope.Commit();
    return out.finish();
}

bool TkvPromotionService::IsGoodsInPromotion(const std::int64_t& AShopId, const std::int64_t& AGoodsId, const std::int64_t& AStorehouseId,
                                             const std::int64_t& APartnerId, const std::int32_t& APromotionType,
                                             std::int64_t& APromotionId, std::string& APromotionName) {
    TransactionScope scope(*this);
    data::Dataset ds = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("P_GOODS_INPROMOTION"),
                                         {{"AGOODSID", data::Value(AGoodsId)},
                                          {"ASHOPID", data::Value(AShopId)},
                                          {"ASTOREHOUSEID", data::Value(AStorehouseId)},
                                          {"APARTNERID", data::Value(APartnerId)},
                                          {"APROMOTIONTYPE", data::Value(APromotionType)}});
    // The rows are already held in the dataset, so they can be read after the commit.
    scope.Commit();
    // The two output arguments are written only when the answer is true. On false the caller's
    // values stay as passed in: the tests send -7 and get -7 back.
    if (ds.recordCount() == 0) return false;
    const data::Value in = ds.value("AINPROMOTION");
    if (in.isNull() || in.asInt64() != 1) return false;
    APromotionId = ds.value("APROMOTIONID").asInt64();
    const data::Value name = ds.value("APROMOTIONNAME");
    APromotionName = name.isNull() ? std::string() : name.asString();
    return true;
}

rm::Binary TkvPromotionService::GoodsPromotionCheck(const std::int64_t& ASessionId, const std::int32_t& APromotionType,
                                                    const rm::DateTime& ABeginDate, const rm::DateTime& AEndDate) {
    TransactionScope scope(*this);
    // The id lists of a number are the session's that uploaded them: no other session checks
    // against them or deletes them.
    if (!SessionObject().IssuedNumber(ASessionId) && ListHasRows(scope.Transaction(), ASessionId))
        throw std::runtime_error(kOtherSessionList);
    // The check must be streamed before the lists are deleted, as the procedure is given only the
    // session number and the lists are stored under it.
    data::DatasetStreamWriter out;
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("P_PROMOTION_CHECK"),
                        {{"ASESSIONID", data::Value(ASessionId)},
                         {"APROMOTIONTYPE", data::Value(APromotionType)},
                         {"ABEGINDATE", At(ABeginDate)},
                         {"AENDDATE", At(AEndDate)}});
    // The editor's id lists have served: they are removed with the check.
    fb::Statement clear(Connection(), scope.Transaction(), "DELETE FROM PROMOTION_IDS WHERE SESSION_ID = :S");
    // Shares the check's transaction, so if the check throws, the delete is not committed either.
    // After a success the number has no list left, and another check needs a new upload.
    clear.set("S", ASessionId).execute(scope.Transaction());
    scope.Commit();
    return out.finish();
}

// Tells whether a number is already in use, stopping at the first row found. Both callers ask only
// when the session does not hold the number itself, so a number with no rows passes as unused.
bool TkvPromotionService::ListHasRows(fb::Transaction& tr, std::int64_t number) {
    fb::Statement st(Connection(), tr, "SELECT FIRST 1 1 FROM PROMOTION_IDS WHERE SESSION_ID = :S");
    st.set("S", number).open(tr);
    const bool rows = st.fetch();
    st.close();
    return rows;
}

// Accepts nothing but new PROMOTION_IDS rows. Promotion tables sent this way would bypass the
// ownership, operator and conflict checks of SavePromotion. All deltas are examined before
// anything is written, so one bad row refuses the whole upload.
rm::Binary TkvPromotionService::UpdateData(const rm::Binary& aDelta) {
    std::vector<data::Delta> deltas = data::readDeltas(aDelta);
    // A set, because the rows of one upload usually repeat their number: three ids under one
    // session number cost a single look-up below.
    std::set<std::int64_t> numbers;
    for (const auto& delta : deltas) {
        if (!data::equalsNoCase(delta.name, "PROMOTION_IDS")) throw std::runtime_error("促销数据只能通过保存促销修改！");
        const int number = delta.fieldIndex("SESSION_ID");
        for (const auto& change : delta.changes) {
            // An update or delete could reach rows already stored under another session's number,
            // which the check of new values below would not notice.
            if (change.kind != data::ChangeKind::Insert) throw std::runtime_error("促销数据只能通过保存促销修改！");
            if (number < 0 || static_cast<std::size_t>(number) >= change.newValues.size() ||
                change.newValues[static_cast<std::size_t>(number)].isNull())
                throw std::runtime_error("编号列表缺少 SESSION_ID");
            numbers.insert(change.newValues[static_cast<std::size_t>(number)].asInt64());
        }
    }
    {
        // The conflict check's lists are uploaded by the promotion editor: its right, and a number
        // that no other session's list uses yet.
        TransactionScope scope(*this, Access::ReadOnly);
        RequirePromotionRight(scope.Transaction());
        for (const auto n : numbers)
            if (!SessionObject().IssuedNumber(n) && ListHasRows(scope.Transaction(), n)) throw std::runtime_error(kOtherSessionList);
        scope.Commit();
    }
    // Runs after all numbers have passed, so a refused upload adopts none. Adoption is what lets
    // this session through in GoodsPromotionCheck later, when the number has rows and would
    // otherwise be refused.
    for (const auto n : numbers) SessionObject().AdoptNumber(n);
    return ApplyDeltas(std::move(deltas));
}

// Makes the class available under the service name together with its schemas. The test fixture
// also calls it directly before starting its server.
void RegisterPromotionService() {
    kv::app::RegisterServiceClass("kvPromotionService", kv::app::ServiceClassOf<TkvPromotionService>(kvPromotionSchemas()));
}

KV_REGISTER_AT_START(RegisterPromotionService)

} // namespace kv::promotion
