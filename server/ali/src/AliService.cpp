#include "kv/ali/AliService.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/app/Administrator.hpp"
#include "kv/posting/BillChecks.hpp"
#include "kv/shared/Text.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/data/where.hpp"
#include "zembra/fb/statement.hpp"

#include <stdexcept>

namespace kv::ali {

namespace rm = zembra::remoting;
namespace fb = zembra::fb;
namespace data = zembra::data;
namespace checks = kv::posting::checks;
using W = data::WhereExpr;

namespace {

// Who may use the generic dataset operations on what: the platform's data and the orders are
// written through them by the administrator only (the order screens save through SaveOrderBill),
// and the access tokens and the orders are read by him alone (every other user reads the orders
// through QueryOrder and GetOrderBill, which bind them to their shop).
struct GenericRight {
    const char* Dataset;  // nullptr: every dataset of the schema
    bool Read;            // the right concerns reading (else writing)
};
constexpr GenericRight kAdministratorOnlyRights[] = {
    {nullptr, false},
    {"ALI_TOKENS", true},
    {"ALI_ORDER", true},
    {"ALI_ORDER_ENTRY", true},
    {"ALI_ORDER_INVOICE", true},
    {"ALI_ORDER_LOGISTICS", true},
};

void Guard(const kv::app::TkvSuperService& service, std::string_view dataset, bool read) {
    if (service.SessionObject().UserId() == 0) return;
    for (const auto& right : kAdministratorOnlyRights)
        if (right.Read == read && (!right.Dataset || kv::SameText(right.Dataset, dataset))) throw std::runtime_error(kv::app::kAdministratorOnly);
}

// The order's four tables as SaveOrderBill applies them: order, lines, invoice, logistics.
constexpr const char* kOrderTables[] = {"ALI_ORDER", "ALI_ORDER_ENTRY", "ALI_ORDER_INVOICE", "ALI_ORDER_LOGISTICS"};

// An order taken on the platform is a sale: it is governed by the rights of the sale screen
// ("销售出库单", bill type Sale) and is tied to a sale bill of its shop. The type is named by its
// id, which no configuration renames.
constexpr std::int64_t kSaleBillType = 109;

const char* const kOtherShopOrder = "这是门店“%s”的网店订单，您没有该门店的权限！";
const char* const kPaidOrder = "网店订单已付款，不能修改它的金额！";
const char* const kSaleOfTheShop = "网店订单只能关联本门店的销售出库单！";

// An order as stored: its shop (the main shop 2 when it names none), whether the buyer has paid,
// the sale bill it is tied to and its money with its lines' (a text that changes with any of them).
struct StoredOrder {
    std::int64_t Shop = 2;
    std::string ShopName;
    bool Paid = false;
    std::int64_t SaleBill = 0;
    std::string Money;
};

std::optional<StoredOrder> ReadOrder(fb::Attachment& att, fb::Transaction& tr, std::int64_t orderId) {
    fb::Statement st(att, tr,
                     "SELECT COALESCE(NULLIF(O.SHOP_ID, 0), 2), (SELECT H.NAME_ FROM SHOP H WHERE H.ID_ = COALESCE(NULLIF(O.SHOP_ID, 0), 2)), "
                     "IIF(O.GMTPAYMENT IS NULL, 0, 1), COALESCE(O.SALEBILL_ID, 0), "
                     "COALESCE(CAST(O.SUMPAYMENT AS VARCHAR(40)), '') || '/' || COALESCE(CAST(O.DISCOUNT AS VARCHAR(40)), '') || '/' || "
                     "COALESCE(CAST(O.CARRIAGE AS VARCHAR(40)), '') || '/' || COALESCE(CAST(O.REFUNDPAYMENT AS VARCHAR(40)), '') || '/' || "
                     "COALESCE(CAST(O.GMTPAYMENT AS VARCHAR(40)), '') || '/' || COALESCE(CAST(O.ALIPAYTRADEID AS VARCHAR(40)), '') "
                     "FROM ALI_ORDER O WHERE O.ID_ = :ID");
    st.set("ID", orderId).open(tr);
    if (!st.fetch()) return std::nullopt;
    StoredOrder order;
    order.Shop = st.getInt64(0);
    order.ShopName = st.isNull(1) ? std::to_string(order.Shop) : st.getString(1);
    order.Paid = st.getInt64(2) == 1;
    order.SaleBill = st.getInt64(3);
    order.Money = st.getString(4);
    st.close();
    fb::Statement lines(att, tr,
                        "SELECT E.ID_ || ':' || COALESCE(CAST(E.PRICE AS VARCHAR(40)), '') || 'x' || COALESCE(CAST(E.QUANTITY AS VARCHAR(40)), '') "
                        "FROM ALI_ORDER_ENTRY E "
                        "WHERE E.ORDER_ID = :ID ORDER BY E.ID_");
    lines.set("ID", orderId).open(tr);
    while (lines.fetch()) order.Money += ";" + lines.getString(0);
    lines.close();
    return order;
}

// A stored order is of a shop the user may act for.
void CheckOrderShop(kv::app::TkvSuperService& service, const std::optional<StoredOrder>& order) {
    if (order && !service.MayActForShop(order->Shop)) throw std::runtime_error(checks::Fill(kOtherShopOrder, order->ShopName));
}

} // namespace

rm::Binary TkvAliService::GetOrderBill(const std::int64_t& AOrderId, const std::optional<::kvLibrary::StringArray>&) {
    data::DatasetStreamWriter out;
    TransactionScope scope(*this, Access::ReadOnly);
    const std::int64_t user = SessionObject().UserId();
    W rows;  // every row of the order
    if (user != 0) {
        checks::CheckBillRead(Connection(), scope.Transaction(), user, kSaleBillType, checks::BillRead::OwnScreen);
        const auto order = ReadOrder(Connection(), scope.Transaction(), AOrderId);
        CheckOrderShop(*this, order);
        if (!order) rows = W::isNull("ID_");  // lines without their order are of no shop
    }
    for (const char* table : kOrderTables) {
        const data::SchemaDataset& ds = Schema().dataset(table);
        const char* key = std::string_view(table) == "ALI_ORDER" ? "ID_" : "ORDER_ID";
        W where = W::condition(key, W::Op::Equal, AOrderId);
        if (!rows.empty()) where = W::allOf({std::move(where), rows});
        data::streamDataset(out, Connection(), scope.Transaction(), ds, {}, where);
    }
    scope.Commit();
    return out.finish();
}

rm::Binary TkvAliService::QueryOrder(const rm::DateTime& AStartDate, const rm::DateTime& AEndDate, const std::string& AStatus,
                                     const std::string& ABuyerId) {
    std::vector<W> where{W::condition("GMTCREATE", W::Op::GreaterOrEqual, kv::app::ToTimestamp(AStartDate)),
                         W::condition("GMTCREATE", W::Op::Less, kv::app::ToTimestamp(AEndDate))};
    // "all" and "(all)" exactly, capitals included, mean every status
    if (!AStatus.empty() && AStatus != "(all)" && AStatus != "all") where.push_back(W::condition("STATUS", W::Op::Equal, AStatus));
    if (!ABuyerId.empty()) where.push_back(W::condition("BUYERMEMBERID", W::Op::Equal, ABuyerId));
    data::DatasetStreamWriter out;
    TransactionScope scope(*this, Access::ReadOnly);
    if (const std::int64_t user = SessionObject().UserId(); user != 0) {
        checks::CheckBillRead(Connection(), scope.Transaction(), user, kSaleBillType, checks::BillRead::OwnScreen);
        std::vector<data::Value> shops;
        for (const auto s : ShopsOfUser()) shops.emplace_back(s);
        where.push_back(W::isIn("ORDERSHOP", std::move(shops)));
    }
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("ALI_ORDER"), {}, W::allOf(std::move(where)));
    scope.Commit();
    return out.finish();
}

void TkvAliService::SaveOrderBill(const std::int64_t& AOrderId, const rm::Binary& ADeltas) {
    std::vector<data::Delta> deltas = data::readDeltas(ADeltas);
    const std::int64_t user = SessionObject().UserId();
    TransactionScope scope(*this);
    fb::Attachment& att = Connection();
    fb::Transaction& tr = scope.Transaction();
    // Every row written is of the order named, as sent and as stored: the order itself by its key,
    // its lines, invoice and logistics by ORDER_ID.
    std::vector<std::pair<const data::SchemaDataset*, data::Delta>> writes;
    bool inserted = false, deleted = false, updated = false, lines = false;
    for (const char* table : kOrderTables) {
        const data::Delta* found = data::findDelta(deltas, table);
        if (!found || found->changes.empty()) continue;
        const data::SchemaDataset& ds = Schema().dataset(table);
        const bool order = std::string_view(table) == "ALI_ORDER";
        checks::CheckDeltaBelongsToBill(att, tr, ds, *found, order ? "ID_" : "ORDER_ID", AOrderId);
        for (const auto& change : found->changes) {
            inserted = inserted || (order && change.kind == data::ChangeKind::Insert);
            deleted = deleted || (order && change.kind == data::ChangeKind::Delete);
            updated = updated || (order && change.kind == data::ChangeKind::Update);
        }
        lines = lines || !order;
        writes.emplace_back(&ds, *found);
    }
    const auto before = ReadOrder(att, tr, AOrderId);
    if (user != 0) {
        // as a sale bill: a new order with its rows is made, a stored one changed (its rows too), or deleted
        if (inserted) checks::CheckBillRight(att, tr, user, kSaleBillType, checks::kNewRight);
        if (updated || (lines && !inserted && !deleted)) checks::CheckBillRight(att, tr, user, kSaleBillType, checks::kModifyRight);
        if (deleted) checks::CheckBillRight(att, tr, user, kSaleBillType, checks::kDeleteRight);
        CheckOrderShop(*this, before);
    }
    for (auto& [ds, delta] : writes) MakeBusinessProcessor(*ds).apply(att, tr, delta);

    // A new order saved without a shop is the session's.
    fb::Statement shop(att, tr, "UPDATE ALI_ORDER SET SHOP_ID = :S WHERE ID_ = :ID AND COALESCE(SHOP_ID, 0) = 0");
    shop.set("S", SessionObject().GetShopId() > 0 ? SessionObject().GetShopId() : std::int64_t{2}).set("ID", AOrderId).execute(tr);
    const auto after = ReadOrder(att, tr, AOrderId);
    if (!after && !writes.empty() && !deleted) throw std::runtime_error(checks::kForeignRow);  // lines of no order
    if (user != 0) {
        CheckOrderShop(*this, after);  // nor moved to another shop
        // What the buyer paid is the platform's record: after payment only the administrator, who
        // brings the platform's rows in, changes the order's money, its lines or the order whole.
        if (before && before->Paid && (!after || after->Money != before->Money)) throw std::runtime_error(kPaidOrder);
    }
    // An order is tied to a sale of its own shop that the user may read.
    if (after && after->SaleBill > 0 && (!before || before->SaleBill != after->SaleBill)) {
        fb::Statement bill(att, tr, "SELECT BILLTYPE_ID, COALESCE(NULLIF(SRCSHOP_ID, 0), 2) FROM BILL WHERE ID_ = :ID");
        bill.set("ID", after->SaleBill).open(tr);
        const bool sale = bill.fetch() && !bill.isNull(0) && bill.getInt64(0) == kSaleBillType && bill.getInt64(1) == after->Shop;
        bill.close();
        if (!sale) throw std::runtime_error(kSaleOfTheShop);
        checks::CheckBillShop(att, tr, user, SessionObject().GetShopId(), after->SaleBill);
        checks::CheckBillRead(att, tr, user, kSaleBillType, checks::BillRead::OwnScreen);
    }
    scope.Commit();
}

rm::Binary TkvAliService::GetData(const std::optional<::kvLibrary::StringArray>& aTableNameArray,
                                  const std::optional<::kvLibrary::TableRequestInfoArray>& aTableRequestInfoArray) {
    if (aTableNameArray)
        for (const auto& name : *aTableNameArray) Guard(*this, name, true);
    return TkvSuperService::GetData(aTableNameArray, aTableRequestInfoArray);
}

data::Dataset TkvAliService::ReadAsAnswered(const std::string& name, data::WhereExpr narrow) {
    Guard(*this, name, true);
    return TkvSuperService::ReadAsAnswered(name, std::move(narrow));
}

rm::Binary TkvAliService::UpdateData(const rm::Binary& aDelta) {
    Guard(*this, {}, false);
    return ApplyDeltas(aDelta);
}

std::int32_t TkvAliService::ExecuteCommandEx(const std::string& aCommandName,
                                             const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                             std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) {
    Guard(*this, {}, false);
    return RunCommand(aCommandName, aInputParameters, aOutputParameters);
}

} // namespace kv::ali
