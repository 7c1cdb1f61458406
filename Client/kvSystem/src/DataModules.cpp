/*
 * Each constructor describes its module as two row lists, one for adapters and one for tables, and
 * the shared base constructor turns every row into a child object. Adapter and Table then find
 * these children by component name. Construction connects no adapter to a service; WireAdapters
 * does that from the kept adapter rows and has to run before an adapter is used. FillByCall stands
 * apart and loads one table through an adapter of its own.
 */
#include "DataModules.hpp"

#include "duServices.hpp"

namespace kv::sysmodule {

using namespace kv::client;

// The adapter lives only for this call, so no module's adapter has its method or parameters
// overwritten. The table stays the caller's, and whatever Fill throws passes straight through.
void FillByCall(TkvRemoteService& service, const QString& method, std::map<std::string, TkvRemoteValue> params, TkvDataTable& table) {
    TkvRemoteDataAdapter adapter(QStringLiteral("DataAdapter"));
    adapter.SetRemoteService(&service);
    adapter.DataRequest.MethodName = method;
    adapter.DataRequest.Params = std::move(params);
    adapter.Fill({&table});
}

// The rows are copied into adapters_ but the strings they point to are not, so those strings must
// outlive the module, as the literals passed by the constructors below do.
TkvDeclaredDataModule::TkvDeclaredDataModule(const QString& name, std::initializer_list<TkvAdapterRow> adapters,
                                             std::initializer_list<TkvTableRow> tables, QObject* parent)
    : TkvDataModule(name, parent), adapters_(adapters) {
    for (const auto& a : adapters) new TkvRemoteDataAdapter(QString::fromLatin1(a.component), this);
    // Component searches direct children only, so a source left under its table would not be found
    // by the module's own lookup.
    for (const auto& t : tables) {
        auto* table = new TkvDataTable(QString::fromLatin1(t.component), QString::fromUtf8(t.logicalName), this);
        // The table's data source is a component of the module too.
        table->Source().setParent(this);
    }
}

// The constructor made one adapter for each of these rows, so the lookup result is used without a
// null check. In TdmPermit, for instance, DataAdapter gets kvSystemService and DataAdapter1 gets
// kvGoodsService.
void TkvDeclaredDataModule::WireAdapters(TdmServices& services) {
    for (const auto& a : adapters_)
        Adapter(QString::fromLatin1(a.component))->SetRemoteService(&services.GetServiceByName(QString::fromLatin1(a.service)));
}

// PERMIT, PERMIT_SHOP, PERMIT_STOREHOUSE and USERPERMIT are declared in TdmPermit as well, but as
// separate table objects: filling them in one module leaves the other's rows alone.
TdmSystem::TdmSystem(QObject* parent)
    : TkvDeclaredDataModule(QStringLiteral("dmSystem"), {{"DataAdapter", "kvSystemService"}},
                            {{"cdsStyles", "PRINTSTYLES"},
                             {"cdsShopPermit", "PERMIT_SHOP"},
                             {"cdsStorehousePermit", "PERMIT_STOREHOUSE"},
                             {"cdsUserPermit", "USERPERMIT"},
                             {"cdsPermit", "PERMIT"}},
                            parent) {}

TdmQuery::TdmQuery(QObject* parent)
    : TkvDeclaredDataModule(QStringLiteral("dmQuery"),
                            {{"QueryDataAdapter", "kvQueryService"}, {"TreeDataAdapter", "kvQueryService"}}, {}, parent),
      QueryReport(new TkvReport(QStringLiteral("QueryReport"), false, this)) {}

TdmBaseInfo::TdmBaseInfo(QObject* parent)
    : TkvDeclaredDataModule(QStringLiteral("dmBaseInfo"),
                            {{"BaseInfoDataAdapter", "kvBaseInfoService"}, {"TreeDataAdapter", "kvBaseInfoService"}},
                            {{"cdsBaseInfoReport", "BaseInfoReport"}, {"cdsAliases", "Aliases"}}, parent),
      Report(new TkvReport(QStringLiteral("Report"), true, this)) {
    // Set once here, after the base constructor has made the adapter, so users of the tree adapter
    // need only give parameters. BaseInfoDataAdapter gets no method here and needs one before its
    // first request.
    Adapter(QStringLiteral("TreeDataAdapter"))->DataRequest.MethodName = QStringLiteral("GetTreeDataSet");
}

TdmPromotion::TdmPromotion(QObject* parent)
    : TkvDeclaredDataModule(QStringLiteral("dmPromotion"), {{"DataAdapter", "kvPromotionService"}},
                            {{"cdsPromotion", "PROMOTION"},
                             {"cdsPromotionGoods", "PROMOTIONWITHGOODS"},
                             {"cdsPromotionPartner", "PROMOTIONWITHPARTNER"},
                             {"cdsPromotionStorehouse", "PROMOTIONWITHSTOREHOUSE"},
                             {"cdsGoodsInfo", "P_GETPROMOTIONGOODS"},
                             {"cdsStorehouse", "STOREHOUSES"},
                             {"cdsPartner", "PARTNERS"},
                             {"cdsIds", "PROMOTION_IDS"},
                             {"cdsPromotionCheck", "P_PROMOTION_CHECK"}},
                            parent) {
    // The wizard's controls bind to these two; the other tables' sources carry their own names.
    Table(QStringLiteral("cdsPromotion"))->Source().setObjectName(QStringLiteral("dsPromotion"));
    Table(QStringLiteral("cdsPromotionGoods"))->Source().setObjectName(QStringLiteral("dsPromotionGoods"));
}

// The return type is plain QObject because a table and a data source are different classes; the
// caller casts to the one it asked for.
QObject* TdmPromotion::GetDataTableByName(const QString& name) const { return AnyComponent(name); }

TdmBill::TdmBill(QObject* parent)
    : TkvDeclaredDataModule(QStringLiteral("dmBill"), {{"DataAdapter", "kvBillService"}}, {}, parent) {
    Adapter(QStringLiteral("DataAdapter"))->DataRequest.MethodName = QStringLiteral("GetBillPrintData");
}

TdmPermit::TdmPermit(QObject* parent)
    : TkvDeclaredDataModule(QStringLiteral("dmPermit"), {{"DataAdapter", "kvSystemService"}, {"DataAdapter1", "kvGoodsService"}},
                            {{"cdsUsers", "EMPLOYEES"},
                             {"cdsPermits", "PERMIT"},
                             {"cdsShopPermit", "PERMIT_SHOP"},
                             {"cdsStorehousePermit", "PERMIT_STOREHOUSE"},
                             {"cdsUserPermit", "USERPERMIT"},
                             {"cdsStorehouse", "STOREHOUSE"},
                             {"cdsPartnerClass", "PARTNERCLASS"},
                             {"cdsPERMITPartner", "PERMIT_PARTNERCLASS"},
                             {"cdsPricePermit", "PRICEPERMIT"},
                             {"cdsDiscPermit", "DISCPERMIT"},
                             {"cdsPriceNames", "PRICENAMES"},
                             {"cdsDiscNames", "DiscNames"}},
                            parent) {}

TdmSMS::TdmSMS(QObject* parent)
    : TkvDeclaredDataModule(QStringLiteral("dmSMS"), {{"DataAdapter", "kvSMSService"}}, {{"cdsSMSLog", "SMSLogReport"}}, parent) {}

TdmGoods::TdmGoods(QObject* parent)
    : TkvDeclaredDataModule(QStringLiteral("dmGoods"), {{"DataAdapter", "kvGoodsService"}},
                            {{"cdsGoodsPrices", "P_GetPrePrices"}, {"cdsGoodsDiscs", "P_GetPreDiscs"}}, parent) {
    Table(QStringLiteral("cdsGoodsPrices"))->Source().setObjectName(QStringLiteral("dsGoodsPrice"));
    Table(QStringLiteral("cdsGoodsDiscs"))->Source().setObjectName(QStringLiteral("dsGoodsDiscs"));
    Table(QStringLiteral("cdsGoodsPrices"))->SetKeyField(QStringLiteral("PriceId"));
    Table(QStringLiteral("cdsGoodsDiscs"))->SetKeyField(QStringLiteral("DiscId"));
}

} // namespace kv::sysmodule
