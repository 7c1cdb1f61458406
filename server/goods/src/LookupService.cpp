#include "kv/goods/LookupService.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/goods/GoodsCommon.hpp"
#include "kv/goods/UserLimits.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/data/stream.hpp"

#include <stdexcept>

namespace kv::goods {

namespace rm = zembra::remoting;
namespace data = zembra::data;
using Op = data::WhereExpr::Op;

namespace {

// A lookup dataset opened for the caller: its shop parameter, the user's limits and the call's
// own conditions.
struct LookupRequest {
    const data::SchemaDataset& dataset;
    data::ParamValues params;
    data::WhereExpr where;
};

// The shop parameter of a dataset under any of its customary names, set to the caller's shop.
void SetShopParam(const data::SchemaDataset& dataset, std::int64_t shop, data::ParamValues& params) {
    for (const char* name : {"AShopId", "AShop_Id", "ShopId", "Shop_Id"})
        if (const auto* p = dataset.findParam(name)) {
            for (auto it = params.begin(); it != params.end();)
                it = data::equalsNoCase(it->first, p->name) ? params.erase(it) : it + 1;
            params.emplace_back(p->name, shop);
            return;
        }
}

} // namespace

rm::Binary TkvLookupService::GoodsForSelect(const GoodsQuery& q) {
    const data::SchemaDataset& ds = Schema().dataset("P_GETGOODS_FOR_SELECT");
    data::ParamValues params{
        {"ASEARCHSTR", q.search ? data::Value(*q.search) : data::Value()},
        {"AGOODSCLASS_ID", q.classId ? data::Value(*q.classId) : data::Value()},
        {"ASTOREHOUSE_ID", q.storehouse > 0 ? data::Value(q.storehouse) : data::Value()},
        {"AONLYBASEGOODS", std::int64_t(q.onlyBase ? 1 : 0)},
        {"ABARCODEFIRST", q.barCodeFirst ? data::Value(std::int64_t(1)) : data::Value()},
        {"ASHOWVIRTUALSTOCK", std::int64_t(q.virtualStock ? 1 : 0)},
    };
    TransactionScope scope(*this);
    data::DatasetStreamWriter out;
    data::streamDataset(out, Connection(), scope.Transaction(), ds, params);
    scope.Commit();
    return out.finish();
}

rm::Binary TkvLookupService::GetGoodsByClassId(const std::int64_t& AClassId, const std::int64_t& AStoreHouseId,
                                               const bool& AShowVirtualStock) {
    return GoodsForSelect({.classId = AClassId > 0 ? std::optional(AClassId) : std::nullopt,
                           .storehouse = AStoreHouseId, .virtualStock = AShowVirtualStock});
}

rm::Binary TkvLookupService::GetBaseGoodsByClassId(const std::int64_t& AClassId, const std::int64_t& AStoreHouseId,
                                                   const bool& AShowVirtualStock) {
    return GoodsForSelect({.classId = AClassId > 0 ? std::optional(AClassId) : std::nullopt, .onlyBase = true,
                           .storehouse = AStoreHouseId, .virtualStock = AShowVirtualStock});
}

rm::Binary TkvLookupService::GetGoodsByName(const std::string& AGoodsName, const bool& AIsBarCodeFirst,
                                            const std::int64_t& AStoreHouseId, const bool& AShowVirtualStock) {
    return GoodsForSelect({.search = AGoodsName.empty() ? std::nullopt : std::optional(AGoodsName),
                           .barCodeFirst = AIsBarCodeFirst, .storehouse = AStoreHouseId,
                           .virtualStock = AShowVirtualStock});
}

rm::Binary TkvLookupService::GetBaseGoodsByName(const std::string& AGoodsName, const bool& AIsBarCodeFirst,
                                                const std::int64_t& AStoreHouseId, const bool& AShowVirtualStock) {
    return GoodsForSelect({.search = AGoodsName.empty() ? std::nullopt : std::optional(AGoodsName), .onlyBase = true,
                           .barCodeFirst = AIsBarCodeFirst, .storehouse = AStoreHouseId,
                           .virtualStock = AShowVirtualStock});
}

// Every path that reads a lookup dataset comes here: the caller's shop, the user's limits, and
// the path's own condition.
namespace {

template <class Service>
void StreamLookup(Service& service, data::DatasetStreamWriter& out, UserLimits& limits, const std::string& name,
                  data::ParamValues params, data::WhereExpr where, zembra::fb::Transaction& tr, std::int64_t maxRows = -1) {
    const data::SchemaDataset& ds = service.Schema().dataset(name);
    SetShopParam(ds, ShopOf(service.SessionObject()), params);
    data::WhereExpr limit = limits.For(ds, service.Connection(), tr);
    data::streamDataset(out, service.Connection(), tr, ds, params, AllOf({std::move(limit), std::move(where)}), maxRows);
}

} // namespace

rm::Binary TkvLookupService::GetLookups(const std::optional<::kvLibrary::StringArray>& ADataSetNames,
                                        const std::optional<::kvLibrary::StringArray>&) {
    UserLimits limits(SessionObject().UserId(), ShopOf(SessionObject()));
    data::DatasetStreamWriter out;
    TransactionScope scope(*this);
    if (ADataSetNames)
        for (const auto& name : *ADataSetNames) {
            try {
                StreamLookup(*this, out, limits, name, {}, {}, scope.Transaction());
            } catch (const std::exception& e) {
                throw std::runtime_error(name + e.what());
            }
        }
    scope.Commit();
    return out.finish();
}

rm::Binary TkvLookupService::GetLookupByLogicalName(const std::string& ALogicalName) {
    UserLimits limits(SessionObject().UserId(), ShopOf(SessionObject()));
    data::DatasetStreamWriter out;
    TransactionScope scope(*this);
    StreamLookup(*this, out, limits, ALogicalName, {}, {}, scope.Transaction());
    scope.Commit();
    return out.finish();
}

rm::Binary TkvLookupService::GetLookupIncremental(const std::string& ALogicalName, const rm::DateTime& ALastUpdateTime) {
    const data::SchemaDataset& ds = Schema().dataset(ALogicalName);
    data::WhereExpr changed;
    if (ds.findField("MD_"))
        changed = data::WhereExpr::condition("MD_", Op::GreaterOrEqual, kv::app::ToTimestamp(ALastUpdateTime));
    UserLimits limits(SessionObject().UserId(), ShopOf(SessionObject()));
    data::DatasetStreamWriter out;
    TransactionScope scope(*this);
    StreamLookup(*this, out, limits, ALogicalName, {}, std::move(changed), scope.Transaction());
    scope.Commit();
    return out.finish();
}

rm::Binary TkvLookupService::GetPartnerIncremental(const rm::DateTime& ALastUpdateTime) {
    const auto since = kv::app::ToTimestamp(ALastUpdateTime);
    data::WhereExpr changed = data::WhereExpr::anyOf({data::WhereExpr::condition("MD_", Op::GreaterOrEqual, since),
                                                      data::WhereExpr::condition("FINANCIAL_MD_", Op::GreaterOrEqual, since)});
    UserLimits limits(SessionObject().UserId(), ShopOf(SessionObject()));
    data::DatasetStreamWriter out;
    TransactionScope scope(*this);
    StreamLookup(*this, out, limits, "PARTNER", {}, std::move(changed), scope.Transaction());
    scope.Commit();
    return out.finish();
}

rm::Binary TkvLookupService::GetPartnerById(const std::int64_t& APartnerId) {
    UserLimits limits(SessionObject().UserId(), ShopOf(SessionObject()));
    data::DatasetStreamWriter out;
    TransactionScope scope(*this);
    StreamLookup(*this, out, limits, "PARTNER", {}, data::WhereExpr::condition("ID_", Op::Equal, APartnerId),
                 scope.Transaction());
    scope.Commit();
    return out.finish();
}

rm::Binary TkvLookupService::GetData(const std::optional<::kvLibrary::StringArray>& aTableNameArray,
                                     const std::optional<::kvLibrary::TableRequestInfoArray>& aTableRequestInfoArray) {
    UserLimits limits(SessionObject().UserId(), ShopOf(SessionObject()));
    data::DatasetStreamWriter out;
    if (aTableNameArray && !aTableNameArray->empty()) {
        for (const auto& name : *aTableNameArray) (void)Schema().dataset(name);  // unknown names refused first
        TransactionScope scope(*this);
        for (std::size_t i = 0; i < aTableNameArray->size(); ++i) {
            std::int64_t max = -1;
            data::ParamValues params;
            if (aTableRequestInfoArray && i < aTableRequestInfoArray->size()) {
                const auto& request = (*aTableRequestInfoArray)[i];
                max = request.MaxRecords;
                if (request.Parameters)
                    for (const auto& p : *request.Parameters) params.emplace_back(p.Name, kv::app::ToDbValue(p.Value));
            }
            StreamLookup(*this, out, limits, (*aTableNameArray)[i], std::move(params), {}, scope.Transaction(), max);
        }
        scope.Commit();
    }
    return out.finish();
}

rm::Binary TkvLookupService::UpdateData(const rm::Binary& aDelta) {
    if (SessionObject().UserId() != 0) throw data::DataError("查找数据只能在各自的资料界面中修改！");
    return TkvSuperService::UpdateData(aDelta);
}

} // namespace kv::goods
