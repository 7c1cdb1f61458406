#include "kv/finance/FinanceService.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/posting/BillChecks.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/data/where.hpp"
#include "zembra/fb/statement.hpp"

#include <stdexcept>

namespace kv::finance {

namespace fb = zembra::fb;
namespace data = zembra::data;
namespace rm = zembra::remoting;
using namespace kv::posting::checks;
using W = data::WhereExpr;
using Op = W::Op;

namespace {

W Eq(std::string column, data::Value value) { return W::condition(std::move(column), Op::Equal, std::move(value)); }

// The money columns of ACCOUNT and MONTHBALANCE that GetAccountFieldValue reads.
constexpr const char* kMoneyColumns[] = {"INIDEBIT", "INICREDIT", "INIREMAIN", "DEBIT", "CREDIT", "TOTALSUM", "TOTALREMAIN"};

// The settlement datasets: the bill types whose rows they hold, and whether the settled bill must
// also be of the settling bill's logistics company.
struct Settlement {
    const char* Dataset;
    std::int64_t Types[2];
    bool Logistics;
};
constexpr Settlement kSettlements[] = {{"BILLASSIGN", {1621, 1622}, false}, {"MaterialFlowBillAssign", {1674, 1675}, true}};

const char* kOnlySettlements = "财务数据只能通过单据的保存和审核操作修改！";
const char* kNotSettling = "结算记录只能属于未红冲的收款单或付款单！";
const char* kForeignRef = "结算的单据不属于该单据的往来单位！";

std::int64_t ValueOf(const data::Delta& delta, const data::DeltaChange& change, const char* field) {
    const int i = delta.fieldIndex(field);
    if (i < 0) return 0;
    const auto at = static_cast<std::size_t>(i);
    return AsId(change.kind == data::ChangeKind::Delete ? change.oldValues.at(at) : change.newValues.at(at));
}

// A money column of the dataset's current row; null counts as 0.
rm::Currency MoneyOf(const data::Dataset& ds, const char* field) {
    return ds.isNull(field) ? rm::Currency() : rm::Currency::fromDouble(ds.value(field).asDouble());
}

// A balance before a date: the opening figures (INIRECIEVE, INIPAY) of the first row when there is
// one, plus the sums moved before it (RECIEVESUM, PAYSUM).
void AddOpening(::kvLibrary::PartnerAccountPreremain& result, data::Dataset& opening) {
    opening.first();
    if (opening.eof()) return;
    result.Recieve = MoneyOf(opening, "INIRECIEVE");
    result.Pay = MoneyOf(opening, "INIPAY");
}
void AddMoved(::kvLibrary::PartnerAccountPreremain& result, data::Dataset& moved) {
    moved.first();
    if (moved.eof()) return;
    result.Recieve = result.Recieve + MoneyOf(moved, "RECIEVESUM");
    result.Pay = result.Pay + MoneyOf(moved, "PAYSUM");
}

} // namespace

std::int64_t TkvFinanceService::PermittedShop(std::int64_t shop) {
    const std::int64_t own = SessionObject().GetShopId() > 0 ? SessionObject().GetShopId() : 2;
    if (shop == own || SessionObject().UserId() == 0) return shop;
    TransactionScope scope(*this, Access::ReadOnly);
    fb::Statement st(Connection(), scope.Transaction(), "SELECT COUNT(*) FROM PERMIT_SHOP WHERE USER_ID = :U AND SHOP_ID = :S");
    st.set("U", SessionObject().UserId()).set("S", shop).open(scope.Transaction());
    const bool granted = st.fetch() && st.getInt64(0) > 0;
    st.close();
    scope.Commit();
    if (!granted) throw std::runtime_error("您没有查看该门店数据的权限！");
    return shop;
}

rm::Binary TkvFinanceService::Stream(const char* dataset, const data::ParamValues& params, const W& where) {
    TransactionScope scope(*this, Access::ReadOnly);
    data::DatasetStreamWriter out;
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset(dataset), params, where);
    scope.Commit();
    return out.finish();
}

rm::Binary TkvFinanceService::GetCredenceData(const std::int64_t& AccountId, const rm::DateTime& ABeginDate, const rm::DateTime& AEndDate) {
    std::vector<W> terms{Eq("ACCOUNT_ID", AccountId)};
    if (ABeginDate > rm::DateTime::fromCivil(1900, 1, 1))
        terms.push_back(W::condition("BILLDATE", Op::GreaterOrEqual, kv::app::ToTimestamp(ABeginDate)));
    const auto end = kv::app::ToTimestamp(AEndDate);
    const fb::Timestamp dayAfter(fb::Date(end.date().sysDays() + std::chrono::days(1)), fb::Time());
    terms.push_back(W::condition("BILLDATE", Op::Less, dayAfter));
    return Stream("Credences", {}, W::allOf(std::move(terms)));
}

rm::Binary TkvFinanceService::GetAssignedBill(const std::int64_t& ABillId) { return Stream("BILLASSIGN", {}, Eq("BILLID", ABillId)); }

rm::Binary TkvFinanceService::GetAssignedMaterialFlowBill(const std::int64_t& ABillId) {
    return Stream("MaterialFlowBillAssign", {}, Eq("BILLID", ABillId));
}

rm::Binary TkvFinanceService::GetBillForAssign(const std::int64_t& APartnerId, const std::int64_t& AShopId, const std::string& AAccountCode,
                                               const std::int64_t& ACurBillId) {
    return Stream("BillForAssign",
                  {{"ACURBILL", ACurBillId},
                   {"ARECEIVABLE", std::int64_t(AAccountCode == "1131" ? 1 : 0)},
                   {"ASHOP", PermittedShop(AShopId)},
                   {"APARTNER", APartnerId}},
                  {});
}

rm::Binary TkvFinanceService::GetMaterialFlowBillForAssign(const std::int64_t& APartnerId, const std::int64_t& AMaterialFlowCompanyId,
                                                           const std::int64_t& AShopId, const std::string& AAccountCode,
                                                           const std::int64_t& ACurBillId) {
    return Stream("MaterialFlowBillForAssign",
                  {{"ACURBILL", ACurBillId},
                   {"ARECEIVABLE", std::int64_t(AAccountCode == "1131" ? 1 : 0)},
                   {"ASHOP", PermittedShop(AShopId)},
                   {"APARTNER", APartnerId},
                   {"ACOMPANY", AMaterialFlowCompanyId}},
                  {});
}

double TkvFinanceService::OtherPayMoney(const char* table, std::int64_t refBill, std::int64_t bill, bool ownPayment) {
    TransactionScope scope(*this, Access::ReadOnly);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    fb::Statement st(att, tr,
                     std::string("SELECT SUM(MONEY) FROM ") + table + " WHERE AUDITED = 1 AND REFBILLID = :REF AND BILLID <> :BILL");
    st.set("REF", refBill).set("BILL", bill).open(tr);
    double money = st.fetch() && !st.isNull(0) ? st.getDouble(0) : 0.0;
    st.close();
    if (ownPayment) {
        fb::Statement own(att, tr, "SELECT CASE WHEN BILLTYPE_ID IN (107, 110) THEN -CURMONEY ELSE CURMONEY END FROM BILL WHERE ID_ = :REF");
        own.set("REF", refBill).open(tr);
        if (own.fetch() && !own.isNull(0)) money += own.getDouble(0);
        own.close();
    }
    scope.Commit();
    return money;
}

double TkvFinanceService::GetOtherBillPayMoney(const std::int64_t& ARefBillId, const std::int64_t& ABillId) {
    return OtherPayMoney("BILLASSIGN", ARefBillId, ABillId, true);
}

double TkvFinanceService::GetOtherMaterialFlowBillPayMoney(const std::int64_t& ARefBillId, const std::int64_t& ABillId) {
    return OtherPayMoney("MATERIALFLOWBILLASSIGN", ARefBillId, ABillId, false);
}

rm::Currency TkvFinanceService::GetAccountFieldValue(const std::string& AFieldName, const std::string& AAccountCode,
                                                     const std::int64_t& AHistoryId, const std::int64_t& AShopId) {
    std::string field;
    for (const char* c : kMoneyColumns)
        if (SameText(AFieldName, c)) field = c;
    if (field.empty()) throw std::runtime_error("找不到字段：" + AFieldName);
    std::vector<W> terms{Eq("SHOP_ID", PermittedShop(AShopId)), Eq("CODE_", AAccountCode)};
    if (AHistoryId != 0) terms.push_back(Eq("HISTORYID", AHistoryId));
    TransactionScope scope(*this, Access::ReadOnly);
    auto ds = data::openDataset(Connection(), scope.Transaction(), Schema().dataset(AHistoryId != 0 ? "MONTHBALANCE" : "ACCOUNT"), {},
                                W::allOf(std::move(terms)));
    scope.Commit();
    ds.first();
    return ds.eof() ? rm::Currency() : MoneyOf(ds, field.c_str());
}

// The opening balance plus what moved on the account before the date, a debit counting with
// ADirection.
rm::Currency TkvFinanceService::GetPreRemain(const std::int64_t& AccountId, const rm::DateTime& ADate, const std::int32_t& ADirection) {
    TransactionScope scope(*this, Access::ReadOnly);
    auto ds = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("AccountPreRemain"),
                                {{"AACCOUNTID", AccountId}, {"ADATE", kv::app::ToTimestamp(ADate)}});
    scope.Commit();
    ds.first();
    if (ds.eof()) return rm::Currency();
    const rm::Currency moved = MoneyOf(ds, "MOVED");
    return MoneyOf(ds, "INIREMAIN") + (ADirection < 0 ? -moved : moved);
}

// Receivable and payable before the date: the opening figures (left out when only an employee's
// bills are asked, APartnerId -1) plus the credences of the receivable and payable accounts.
std::optional<::kvLibrary::PartnerAccountPreremain> TkvFinanceService::GetPartnerAccountPremain(const rm::DateTime& ADate,
                                                                                                const std::int64_t& APartnerId,
                                                                                                const std::int64_t& AEmployeeId,
                                                                                                const std::int64_t& AShopId) {
    const std::int64_t shop = PermittedShop(AShopId);
    TransactionScope scope(*this, Access::ReadOnly);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    ::kvLibrary::PartnerAccountPreremain result;
    if (!(APartnerId == -1 && AEmployeeId > 0)) {
        auto opening = data::openDataset(att, tr, Schema().dataset("PartnerIniRemain"), {{"APARTNERID", APartnerId}, {"ASHOPID", shop}});
        AddOpening(result, opening);
    }
    auto moved = data::openDataset(att, tr, Schema().dataset("PartnerPreRemain"),
                                   {{"APARTNERID", APartnerId},
                                    {"AEMPLOYEEID", AEmployeeId},
                                    {"ADATE", kv::app::ToTimestamp(ADate)},
                                    {"ASHOPID", shop}});
    scope.Commit();
    AddMoved(result, moved);
    return result;
}

std::optional<::kvLibrary::PartnerAccountPreremain> TkvFinanceService::GetMaterialFlowAccountPremain(const rm::DateTime& ADate,
                                                                                                     const std::int64_t& AMaterialFlowCompanyId,
                                                                                                     const std::int64_t& AShopId) {
    const std::int64_t shop = PermittedShop(AShopId);
    TransactionScope scope(*this, Access::ReadOnly);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    ::kvLibrary::PartnerAccountPreremain result;
    auto opening = data::openDataset(att, tr, Schema().dataset("MATERIALFLOWFINACIAL"), {},
                                     W::allOf({Eq("MATERIALFLOWCOMPANY_ID", AMaterialFlowCompanyId), Eq("SHOP_ID", shop)}));
    AddOpening(result, opening);
    auto moved = data::openDataset(att, tr, Schema().dataset("MaterialFlowPreRemain"),
                                   {{"ACOMPANY", AMaterialFlowCompanyId}, {"ASHOP", shop}, {"ADATE", kv::app::ToTimestamp(ADate)}});
    scope.Commit();
    AddMoved(result, moved);
    return result;
}

std::optional<::kvLibrary::MonthBalanceInfoArray> TkvFinanceService::GetMonthBalanceInfo() {
    const std::int64_t shop = SessionObject().GetShopId() > 0 ? SessionObject().GetShopId() : 2;
    TransactionScope scope(*this, Access::ReadOnly);
    auto ds = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("MONTHBALANCEHISTORY"), {}, Eq("SHOPID", shop));
    scope.Commit();
    ::kvLibrary::MonthBalanceInfoArray out;
    for (ds.first(); !ds.eof() && out.size() < 12; ds.next()) {
        ::kvLibrary::MonthBalanceInfo info;
        info.Name = ds.isNull("NAME_") ? std::string() : ds.value("NAME_").asString();
        if (!ds.isNull("BEGINDATE")) info.BeginDate = kv::app::ToDateTime(ds.value("BEGINDATE").asTimestamp());
        if (!ds.isNull("ENDDATE")) info.EndDate = kv::app::ToDateTime(ds.value("ENDDATE").asTimestamp());
        out.push_back(std::move(info));
    }
    return out;
}

rm::Binary TkvFinanceService::UpdateData(const rm::Binary& aDelta) {
    std::vector<data::Delta> deltas = data::readDeltas(aDelta);
    const std::int64_t user = SessionObject().UserId();
    TransactionScope scope(*this);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    fb::Statement bill(att, tr, "SELECT BILLTYPE_ID, BILLSTATUS, SPECIAL_ID, PARTNER_ID, MATERIALFLOWCOMPANY_ID FROM BILL WHERE ID_ = :ID");
    struct BillRow {
        std::int64_t type = 0, status = 0, special = 0, partner = 0, company = 0;
        bool found = false;
    };
    const auto read = [&](std::int64_t id) {
        BillRow r;
        bill.set("ID", id).open(tr);
        if (bill.fetch()) {
            r.found = true;
            r.type = bill.isNull(0) ? 0 : bill.getInt64(0);
            r.status = bill.isNull(1) ? 0 : bill.getInt64(1);
            r.special = bill.isNull(2) ? 0 : bill.getInt64(2);
            r.partner = bill.isNull(3) ? 0 : bill.getInt64(3);
            r.company = bill.isNull(4) ? 0 : bill.getInt64(4);
        }
        bill.close();
        return r;
    };
    for (auto& delta : deltas) {
        const Settlement* settlement = nullptr;
        for (const auto& s : kSettlements)
            if (SameText(delta.name, s.Dataset)) settlement = &s;
        if (!settlement) {
            if (user != 0) throw std::runtime_error(kOnlySettlements);
            continue;
        }
        const auto& dataset = Schema().dataset(settlement->Dataset);
        fb::Statement stored(att, tr, "SELECT BILLID FROM " + dataset.table + " WHERE ID_ = :ID");
        const int operatorColumn = delta.fieldIndex("OPERATOR");
        for (auto& change : delta.changes) {
            // the settling bill as sent and, for a stored row, as stored
            std::vector<std::int64_t> settling{ValueOf(delta, change, "BILLID")};
            if (change.kind != data::ChangeKind::Insert) {
                stored.set("ID", ValueOf(delta, change, "ID_")).open(tr);
                settling.push_back(stored.fetch() && !stored.isNull(0) ? stored.getInt64(0) : 0);
                stored.close();
            }
            for (const auto id : settling) {
                const BillRow b = read(id);
                if (!b.found || (b.type != settlement->Types[0] && b.type != settlement->Types[1]) || b.status == 2 || b.special > 0)
                    throw std::runtime_error(kNotSettling);
                CheckBillRight(att, tr, user, b.type, kSaveRight);
                if (change.kind == data::ChangeKind::Delete) continue;
                const BillRow ref = read(ValueOf(delta, change, "REFBILLID"));
                if (!ref.found || ref.partner != b.partner || (settlement->Logistics && ref.company != b.company))
                    throw std::runtime_error(kForeignRef);
            }
            if (change.kind != data::ChangeKind::Delete && operatorColumn >= 0)
                change.newValues.at(static_cast<std::size_t>(operatorColumn)) = data::Value(user);
        }
    }
    auto answer = ApplyDeltas(deltas);
    scope.Commit();
    return answer;
}

std::int32_t TkvFinanceService::ExecuteCommandEx(const std::string& aCommandName,
                                                 const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                                 std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) {
    if (SessionObject().UserId() != 0) throw std::runtime_error(kOnlySettlements);
    return RunCommand(aCommandName, aInputParameters, aOutputParameters);
}

} // namespace kv::finance
