#include "kv/ali/AliService.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/app/Administrator.hpp"
#include "kv/shared/Text.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/data/where.hpp"

#include <stdexcept>

namespace kv::ali {

namespace rm = zembra::remoting;
namespace data = zembra::data;
using W = data::WhereExpr;

namespace {

// Who may use the generic dataset operations on what: the platform's data and the orders are
// written through them by the administrator only (the order screens save through SaveOrderBill),
// and the access tokens are read by him alone.
struct GenericRight {
    const char* Dataset;  // nullptr: every dataset of the schema
    bool Read;            // the right concerns reading (else writing)
};
constexpr GenericRight kAdministratorOnlyRights[] = {
    {nullptr, false},
    {"ALI_TOKENS", true},
};

void Guard(const kv::app::TkvSuperService& service, std::string_view dataset, bool read) {
    if (service.SessionObject().UserId() == 0) return;
    for (const auto& right : kAdministratorOnlyRights)
        if (right.Read == read && (!right.Dataset || kv::SameText(right.Dataset, dataset))) throw std::runtime_error(kv::app::kAdministratorOnly);
}

// The order's four tables as SaveOrderBill applies them: order, lines, invoice, logistics.
constexpr const char* kOrderTables[] = {"ALI_ORDER", "ALI_ORDER_ENTRY", "ALI_ORDER_INVOICE", "ALI_ORDER_LOGISTICS"};

} // namespace

rm::Binary TkvAliService::GetOrderBill(const std::int64_t& AOrderId, const std::optional<::kvLibrary::StringArray>&) {
    data::DatasetStreamWriter out;
    TransactionScope scope(*this);
    for (const char* table : kOrderTables) {
        const data::SchemaDataset& ds = Schema().dataset(table);
        const char* key = std::string_view(table) == "ALI_ORDER" ? "ID_" : "ORDER_ID";
        data::streamDataset(out, Connection(), scope.Transaction(), ds, {}, W::condition(key, W::Op::Equal, AOrderId));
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
    TransactionScope scope(*this);
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("ALI_ORDER"), {}, W::allOf(std::move(where)));
    scope.Commit();
    return out.finish();
}

void TkvAliService::SaveOrderBill(const std::int64_t&, const rm::Binary& ADeltas) {
    std::vector<data::Delta> deltas = data::readDeltas(ADeltas);
    TransactionScope scope(*this);
    for (const char* table : kOrderTables) {
        const data::Delta* found = data::findDelta(deltas, table);
        if (!found) continue;
        data::Delta delta = *found;
        MakeBusinessProcessor(Schema().dataset(table)).apply(Connection(), scope.Transaction(), delta);
    }
    scope.Commit();
}

rm::Binary TkvAliService::GetData(const std::optional<::kvLibrary::StringArray>& aTableNameArray,
                                  const std::optional<::kvLibrary::TableRequestInfoArray>& aTableRequestInfoArray) {
    if (aTableNameArray)
        for (const auto& name : *aTableNameArray) Guard(*this, name, true);
    return TkvSuperService::GetData(aTableNameArray, aTableRequestInfoArray);
}

void TkvAliService::RegisterForDataChangeNotification(const std::string& aTableName) {
    Guard(*this, aTableName, true);
    TkvSuperService::RegisterForDataChangeNotification(aTableName);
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
