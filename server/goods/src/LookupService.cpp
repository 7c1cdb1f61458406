/*
 * Answers lookup and goods pick-list requests with binary streams of datasets that the schema
 * declares. The pick-list methods differ only in the GoodsQuery they fill and meet in
 * GoodsForSelect, which maps it to procedure parameters. The other reading methods build
 * LookupRequest entries and meet in Lookups, which adds the caller's grant, shop and limits to
 * each dataset. Both routes stream inside a read-only transaction and return the bytes their
 * writer collected. UpdateData is the one path that changes data, and it asks for an administrator
 * first.
 */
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

// The shop parameter of a dataset under any of its customary names, set to the caller's shop.
void SetShopParam(const data::SchemaDataset& dataset, std::int64_t shop, data::ParamValues& params) {
    // The first name in this list that the dataset declares is the one set; a dataset that
    // declares none keeps its parameters unchanged.
    for (const char* name : {"AShopId", "AShop_Id", "ShopId", "Shop_Id"})
        if (const auto* p = dataset.findParam(name)) {
            // Entries already sent under that name, in any letter case, go first, so the caller's
            // shop is the only value left for it. The iterator advances only when nothing was
            // erased, because erase already returns the next element.
            for (auto it = params.begin(); it != params.end();)
                it = data::equalsNoCase(it->first, p->name) ? params.erase(it) : it + 1;
            params.emplace_back(p->name, shop);
            return;
        }
}

} // namespace

rm::Binary TkvLookupService::GoodsForSelect(const GoodsQuery& q) {
    const data::SchemaDataset& ds = Schema().dataset("P_GETGOODS_FOR_SELECT");
    // Unset filters travel as an empty Value, and a storehouse of 0 or below counts as unset. The
    // flags are sent as 0 or 1, except ABARCODEFIRST, which is either 1 or empty.
    data::ParamValues params{
        {"ASEARCHSTR", q.search ? data::Value(*q.search) : data::Value()},
        {"AGOODSCLASS_ID", q.classId ? data::Value(*q.classId) : data::Value()},
        {"ASTOREHOUSE_ID", q.storehouse > 0 ? data::Value(q.storehouse) : data::Value()},
        {"AONLYBASEGOODS", std::int64_t(q.onlyBase ? 1 : 0)},
        {"ABARCODEFIRST", q.barCodeFirst ? data::Value(std::int64_t(1)) : data::Value()},
        {"ASHOWVIRTUALSTOCK", std::int64_t(q.virtualStock ? 1 : 0)},
    };
    BindSessionParams(ds, params);  // no storehouse: those of the user's shops
    TransactionScope scope(*this, Access::ReadOnly);  // the lookup datasets and the pick list only read
    data::DatasetStreamWriter out;
    data::streamDataset(out, Connection(), scope.Transaction(), ds, params);
    scope.Commit();
    return out.finish();
}

rm::Binary TkvLookupService::GetGoodsByClassId(const std::int64_t& AClassId, const std::int64_t& AStoreHouseId,
                                               const bool& AShowVirtualStock) {
    // A class id of 0 or below means no class filter: 17 is passed on as 17, while 0 becomes
    // nullopt. The storehouse goes through as it is, since GoodsForSelect makes the same test for
    // it.
    return GoodsForSelect({.classId = AClassId > 0 ? std::optional(AClassId) : std::nullopt,
                           .storehouse = AStoreHouseId, .virtualStock = AShowVirtualStock});
}

rm::Binary TkvLookupService::GetBaseGoodsByClassId(const std::int64_t& AClassId, const std::int64_t& AStoreHouseId,
                                                   const bool& AShowVirtualStock) {
    // The designated initializers have to follow the declaration order of GoodsQuery, so
    // reordering its fields breaks these calls.
    return GoodsForSelect({.classId = AClassId > 0 ? std::optional(AClassId) : std::nullopt, .onlyBase = true,
                           .storehouse = AStoreHouseId, .virtualStock = AShowVirtualStock});
}

rm::Binary TkvLookupService::GetGoodsByName(const std::string& AGoodsName, const bool& AIsBarCodeFirst,
                                            const std::int64_t& AStoreHouseId, const bool& AShowVirtualStock) {
    // An empty name becomes nullopt, so the procedure receives an empty Value for the search and
    // not an empty string.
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

// Every path that reads lookup datasets comes here: each dataset with the caller's shop, the user's
// limits and the path's own condition, one after the other in one stream. With `nameErrors` a
// failure is raised again with the dataset's name in front.
rm::Binary TkvLookupService::Lookups(std::vector<LookupRequest> requests, bool nameErrors) {
    // The new exception is a plain runtime_error, so the original exception type does not survive
    // when names are added.
    const auto failed = [](const std::string& name, const std::exception& e) { return std::runtime_error(name + e.what()); };
    for (const auto& r : requests) {  // unknown names are refused before anything is read
        try {
            (void)Schema().dataset(r.name);
        } catch (const std::exception& e) {
            if (!nameErrors) throw;
            throw failed(r.name, e);
        }
    }
    // One limits object serves all datasets of the request.
    UserLimits limits(SessionObject().UserId());
    data::DatasetStreamWriter out;
    TransactionScope scope(*this, Access::ReadOnly);  // the lookup datasets and the pick list only read
    for (auto& r : requests) {
        try {
            const data::SchemaDataset& ds = Schema().dataset(r.name);
            GrantedRead grant = GrantRead(ds);  // its declaration: who reads it, the rows that are his
            // The shop is set after the session parameters, so it has the last word over values
            // from the request or from this binding.
            BindSessionParams(ds, r.params);  // a declared storehouse, shop or partner checked
            SetShopParam(ds, ShopOf(SessionObject()), r.params);
            // The limit is worked out inside the open transaction and then joined with the grant's
            // condition and the request's own, so a narrower request never replaces the other two.
            data::WhereExpr limit = limits.For(ds, Connection(), scope.Transaction());
            // the answer's mask withholds the cost (the stock and cost-of-sales accounts' figures)
            data::streamDataset(out, Connection(), scope.Transaction(), grant.Dataset(), r.params,
                                AllOf({std::move(grant.where), std::move(limit), std::move(r.where)}), r.maxRows);
        } catch (const std::exception& e) {
            if (!nameErrors) throw;
            throw failed(r.name, e);
        }
    }
    scope.Commit();
    return out.finish();
}

// A null name array gives an empty request list, and a name listed twice is read twice. The second
// argument is ignored.
rm::Binary TkvLookupService::GetLookups(const std::optional<::kvLibrary::StringArray>& ADataSetNames,
                                        const std::optional<::kvLibrary::StringArray>&) {
    std::vector<LookupRequest> requests;
    if (ADataSetNames) CheckRequestCount(ADataSetNames->size(), kMaxNamesPerRequest, "数据集");
    if (ADataSetNames)
        for (const auto& name : *ADataSetNames) requests.push_back({name});
    return Lookups(std::move(requests), true);
}

rm::Binary TkvLookupService::GetLookupByLogicalName(const std::string& ALogicalName) { return Lookups({{ALogicalName}}); }

rm::Binary TkvLookupService::GetLookupIncremental(const std::string& ALogicalName, const rm::DateTime& ALastUpdateTime) {
    // A dataset without an MD_ field is answered in full. The comparison includes the given
    // moment, so a row stamped exactly then is sent again and the receiver must expect rows it
    // already holds.
    LookupRequest request{ALogicalName};
    if (Schema().dataset(ALogicalName).findField("MD_"))
        request.where = data::WhereExpr::condition("MD_", Op::GreaterOrEqual, kv::app::ToTimestamp(ALastUpdateTime));
    return Lookups({std::move(request)});
}

// Either stamp is enough: with a since of 10:00, a partner with MD_ 09:00 and FINANCIAL_MD_ 11:00
// is returned.
rm::Binary TkvLookupService::GetPartnerIncremental(const rm::DateTime& ALastUpdateTime) {
    const auto since = kv::app::ToTimestamp(ALastUpdateTime);
    return Lookups({{"PARTNER", {},
                     data::WhereExpr::anyOf({data::WhereExpr::condition("MD_", Op::GreaterOrEqual, since),
                                             data::WhereExpr::condition("FINANCIAL_MD_", Op::GreaterOrEqual, since)})}});
}

rm::Binary TkvLookupService::GetPartnerById(const std::int64_t& APartnerId) {
    return Lookups({{"PARTNER", {}, data::WhereExpr::condition("ID_", Op::Equal, APartnerId)}});
}

rm::Binary TkvLookupService::GetData(const std::optional<::kvLibrary::StringArray>& aTableNameArray,
                                     const std::optional<::kvLibrary::TableRequestInfoArray>& aTableRequestInfoArray) {
    std::vector<LookupRequest> requests;
    if (aTableNameArray) CheckRequestCount(aTableNameArray->size(), kMaxNamesPerRequest, "数据集");
    if (aTableNameArray)
        for (std::size_t i = 0; i < aTableNameArray->size(); ++i) {
            LookupRequest r{(*aTableNameArray)[i]};
            // Names and request infos are paired by position. With three names and two infos, the
            // third dataset is read without parameters or a row limit of its own, and surplus
            // infos are ignored.
            if (aTableRequestInfoArray && i < aTableRequestInfoArray->size()) {
                const auto& info = (*aTableRequestInfoArray)[i];
                r.maxRows = info.MaxRecords;
                if (info.Parameters)
                    for (const auto& p : *info.Parameters) r.params.emplace_back(p.Name, kv::app::ToDbValue(p.Value));
            }
            requests.push_back(std::move(r));
        }
    return Lookups(std::move(requests));
}

// Reads one dataset back from the very stream a client would get, so server code sees it under the
// same grant, limits and shop. The narrow condition can only reduce those rows.
data::Dataset TkvLookupService::ReadAsAnswered(const std::string& name, data::WhereExpr narrow) {
    auto sets = data::readDatasets(Lookups({{name, {}, std::move(narrow)}}));
    return std::move(sets.at(0));
}

rm::Binary TkvLookupService::UpdateData(const rm::Binary& aDelta) {
    // This check has to stay ahead of ApplyDeltas, since nothing else here restricts who may
    // write.
    RequireAdministrator("查找数据只能在各自的资料界面中修改！");
    return ApplyDeltas(aDelta);
}

} // namespace kv::goods
