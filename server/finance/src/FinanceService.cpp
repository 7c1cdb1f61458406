#include "kv/finance/FinanceService.hpp"

#include "SettlementRows.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/finance/SettlementKinds.hpp"
#include "kv/posting/BillChecks.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/data/where.hpp"
#include "zembra/fb/statement.hpp"

#include <set>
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

const char* kOnlySettlements = "财务数据只能通过单据的保存和审核操作修改！";

// A payment settles purchases and purchase returns, whose money is a purchase price: a user who may
// not see it is sent, in the open-bills list and the payment's rows, what is open of each
// (REFBILLLEFTMONEY, CURLEFTMONEY: he pays it) and the amount he settles (MONEY, the payment's own),
// never the purchase's money or what was paid of it before (the two would give the money).
constexpr std::int64_t kSale = 109, kPurchase = 41, kPayment = 1622, kLogisticsPayment = 1675;
data::WithheldColumns PurchaseFigures() {
    return {.always = {"REFBILLMONEY", "REFBILLTOTALMONEY", "OLDMONEY"}, .ofKinds = {}, .kindColumn = {}, .kinds = {}};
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
    if (!MayActForShop(shop)) throw std::runtime_error("您没有查看该门店数据的权限！");
    return shop;
}

void TkvFinanceService::CheckBillShops(std::initializer_list<std::int64_t> bills) {
    if (SessionObject().UserId() == 0) return;
    TransactionScope scope(*this, Access::ReadOnly);
    for (const auto bill : bills) CheckBillShop(Connection(), scope.Transaction(), SessionObject().UserId(), SessionObject().GetShopId(), bill);
    scope.Commit();
}

void TkvFinanceService::CheckBillRowsRead(std::int64_t bill) {
    CheckBillShops({bill});
    const std::int64_t user = SessionObject().UserId();
    if (user == 0) return;
    TransactionScope scope(*this, Access::ReadOnly);
    CheckBillRead(Connection(), scope.Transaction(), user, BillTypeOfBill(Connection(), scope.Transaction(), bill), BillRead::OwnScreen);
    scope.Commit();
}

void TkvFinanceService::CheckSettlingScreen(const char* table, std::int64_t settled) {
    const std::int64_t user = SessionObject().UserId();
    if (user == 0) return;
    TransactionScope scope(*this, Access::ReadOnly);
    CheckAnyBillScreenOpen(Connection(), scope.Transaction(), user, SettlingTypesOf(table, settled));
    scope.Commit();
}

void TkvFinanceService::CheckOpenBillsRead(const char* table, std::int64_t settled, std::int64_t current) {
    CheckBillRowsRead(current);
    CheckSettlingScreen(table, settled);
}

rm::Binary TkvFinanceService::Stream(const char* dataset, const data::ParamValues& params, const W& where,
                                     const std::optional<data::WithheldColumns>& withheld) {
    TransactionScope scope(*this, Access::ReadOnly);
    data::DatasetStreamWriter out;
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset(dataset), params, where, -1, withheld ? &*withheld : nullptr);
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
    // the account (scope="account") is of the user's shops, checked at the gate
    return Stream("Credences", {{"SESSIONUSERID", SessionObject().UserId()}}, W::allOf(std::move(terms)));
}

// The purchase figures of a payment's settlement rows, withheld from a user who may not see them.
std::optional<data::WithheldColumns> TkvFinanceService::PurchaseFiguresOf(std::int64_t bill, std::int64_t payment) {
    if (!BillMoneyWithheld(kPurchase)) return std::nullopt;
    TransactionScope scope(*this, Access::ReadOnly);
    const bool paying = kv::posting::checks::BillTypeOfBill(Connection(), scope.Transaction(), bill) == payment;
    scope.Commit();
    return paying ? std::optional(PurchaseFigures()) : std::nullopt;
}

rm::Binary TkvFinanceService::GetAssignedBill(const std::int64_t& ABillId) {
    CheckBillRowsRead(ABillId);
    return Stream("BILLASSIGN", {}, Eq("BILLID", ABillId), PurchaseFiguresOf(ABillId, kPayment));
}

rm::Binary TkvFinanceService::GetAssignedMaterialFlowBill(const std::int64_t& ABillId) {
    CheckBillRowsRead(ABillId);
    // a logistics payment settles the logistics money of purchases, a purchase figure
    return Stream("MaterialFlowBillAssign", {}, Eq("BILLID", ABillId), PurchaseFiguresOf(ABillId, kLogisticsPayment));
}

rm::Binary TkvFinanceService::GetBillForAssign(const std::int64_t& APartnerId, const std::int64_t& AShopId, const std::string& AAccountCode,
                                               const std::int64_t& ACurBillId) {
    const bool receivable = AAccountCode == "1131";
    CheckOpenBillsRead("BILLASSIGN", receivable ? kSale : kPurchase, ACurBillId);
    return Stream("BillForAssign",
                  {{"ACURBILL", ACurBillId},
                   {"ARECEIVABLE", std::int64_t(receivable ? 1 : 0)},
                   {"ASHOP", PermittedShop(AShopId)},
                   {"APARTNER", APartnerId}},
                  {}, receivable || !BillMoneyWithheld(kPurchase) ? std::optional<data::WithheldColumns>() : PurchaseFigures());
}

rm::Binary TkvFinanceService::GetMaterialFlowBillForAssign(const std::int64_t& APartnerId, const std::int64_t& AMaterialFlowCompanyId,
                                                           const std::int64_t& AShopId, const std::string& AAccountCode,
                                                           const std::int64_t& ACurBillId) {
    CheckOpenBillsRead("MATERIALFLOWBILLASSIGN", AAccountCode == "1131" ? kSale : kPurchase, ACurBillId);
    return Stream("MaterialFlowBillForAssign",
                  {{"ACURBILL", ACurBillId},
                   {"ARECEIVABLE", std::int64_t(AAccountCode == "1131" ? 1 : 0)},
                   {"ASHOP", PermittedShop(AShopId)},
                   {"APARTNER", APartnerId},
                   {"ACOMPANY", AMaterialFlowCompanyId}},
                  {}, AAccountCode == "1131" || !BillMoneyWithheld(kPurchase) ? std::optional<data::WithheldColumns>() : PurchaseFigures());
}

double TkvFinanceService::OtherPayMoney(const char* table, std::int64_t refBill, std::int64_t bill, bool ownPayment) {
    // both bills of the user's shops: the gate's scope="billshop"
    TransactionScope scope(*this, Access::ReadOnly);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    // what was paid of a bill is read as its open money is listed; an id of no bill reads nothing
    const std::int64_t settled = BillTypeOfBill(att, tr, refBill);
    if (settled) CheckSettlingScreen(table, settled);
    // of a bill whose money the user may not see (a purchase), nothing: its rows' OLDMONEY is withheld too
    if (settled && BillMoneyWithheld(settled)) {
        scope.Commit();
        return 0.0;
    }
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
    // the account (scope="account"): one figure of a withheld account is refused at the gate, never 0
    // the account of the code in the shop asked (the session's when none is), one of no shop the main shop's
    std::vector<W> terms{RowsOfShop("SHOP_ID", AskedShop(AShopId)), Eq("CODE_", AAccountCode)};
    if (AHistoryId != 0) terms.push_back(Eq("HISTORYID", AHistoryId));
    TransactionScope scope(*this, Access::ReadOnly);
    auto ds = data::openDataset(Connection(), scope.Transaction(), Schema().dataset(AHistoryId != 0 ? "MONTHBALANCE" : "ACCOUNT"),
                                {{"SESSIONUSERID", SessionObject().UserId()}}, W::allOf(std::move(terms)));
    scope.Commit();
    ds.first();
    return ds.eof() ? rm::Currency() : MoneyOf(ds, field.c_str());
}

// The balance of the account before the date, as the money reports read it: the account of its code
// in the session's shop, now, less that shop's lines on it from the date on, a debit counting with
// ADirection.
rm::Currency TkvFinanceService::GetPreRemain(const std::int64_t& AccountId, const rm::DateTime& ADate, const std::int32_t& ADirection) {
    // the account (scope="account"): of the user's shops, refused at the gate where its figures are withheld
    TransactionScope scope(*this, Access::ReadOnly);
    auto ds = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("AccountPreRemain"),
                                {{"AACCOUNTID", AccountId},
                                 {"ADATE", kv::app::ToTimestamp(ADate)},
                                 {"ADIRECTION", std::int64_t{ADirection < 0 ? -1 : 1}},
                                 {"SESSIONUSERID", SessionObject().UserId()},
                                 {"SESSIONSHOPID", SessionObject().GetShopId()}});
    scope.Commit();
    ds.first();
    return ds.eof() ? rm::Currency() : MoneyOf(ds, "AREMAIN");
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
    // every partner (an id of 0 or less) is every one the user may use
    const data::ParamValues session{{"SESSIONUSERID", SessionObject().UserId()}, {"SESSIONSHOPID", SessionObject().GetShopId()}};
    const auto with = [&session](data::ParamValues values) {
        values.insert(values.end(), session.begin(), session.end());
        return values;
    };
    if (!(APartnerId == -1 && AEmployeeId > 0)) {
        auto opening = data::openDataset(att, tr, Schema().dataset("PartnerIniRemain"), with({{"APARTNERID", APartnerId}, {"ASHOPID", shop}}));
        AddOpening(result, opening);
    }
    auto moved = data::openDataset(att, tr, Schema().dataset("PartnerPreRemain"),
                                   with({{"APARTNERID", APartnerId},
                                         {"AEMPLOYEEID", AEmployeeId},
                                         {"ADATE", kv::app::ToTimestamp(ADate)},
                                         {"ASHOPID", shop}}));
    scope.Commit();
    AddMoved(result, moved);
    // the payable before the date: to who pays suppliers, as their stored payables (0 in its place)
    if (PayableWithheld()) result.Pay = rm::Currency();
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
    // a logistics company's payable before the date sums the logistics money of purchases: to who
    // may see cost
    if (!MayViewCost()) result.Pay = rm::Currency();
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
    std::set<std::int64_t> withheld;  // the settled types whose money the user is not sent
    for (const auto& k : kSettlementKinds)
        for (const auto type : k.Settled)
            if (BillMoneyWithheld(type)) withheld.insert(type);
    TransactionScope scope(*this);
    TkvSettlementRows rows(Connection(), scope.Transaction(), user, SessionObject().GetShopId(), std::move(withheld));
    for (auto& delta : deltas) {
        const SettlementKind* kind = nullptr;
        for (const auto& k : kSettlementKinds)
            if (SameText(delta.name, k.Dataset)) kind = &k;
        if (!kind) {
            if (user != 0) throw std::runtime_error(kOnlySettlements);
            continue;
        }
        for (auto& change : delta.changes) rows.Check(kind->Dataset, kind->Table, delta, change);
    }
    auto answer = ApplyDeltas(deltas);
    rows.CheckPayable();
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
