/*
 * Opens the reports on one goods, partner or employee from anywhere in the client by running
 * registered actions with parameters. The report table gives each report its Target caption, by
 * which the action is found in the repository and run through ActionController. An id that is not
 * positive, or a report whose action is not registered, gives false and runs nothing. The two
 * price histories also keep a callback in takers_, through which TakePrice later hands one price
 * back to whoever opened the report.
 */
#include "kv/client/GlobalActions.hpp"

#include "kv/client/Actions.hpp"
#include "kv/client/BaseInfo.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/Params.hpp"

#include <stdexcept>

namespace kv::client {

const std::vector<TkvObjectReportRow>& ObjectReports() {
    // Built on the first call and kept for the whole run: ObjectReportRow hands out references
    // into this vector.
    static const std::vector<TkvObjectReportRow> rows{
        {TkvObjectReport::GoodsSale, "actGoodsSaleReport", "商品销售情况", "销售统计(按商品)"},
        {TkvObjectReport::PartnerSale, "actGoodsSalePartner", "客户销售统计", "销售统计(按客户)"},
        {TkvObjectReport::UserSale, "actGoodsSaleUser", "经手人销售统计", "销售统计(按职员)"},
        {TkvObjectReport::GoodsStockDistribute, "actGoodsStockDistribute", "库存分布", "库存分布查询"},
        {TkvObjectReport::PartnerAccount, "actPartnerAccountQuery", "应收应付查询", "单位应收应付查询"},
        {TkvObjectReport::GoodsPurchasePrices, "actPurchasePricesHistory", "历史采购价格", "采购历史价格查询"},
        {TkvObjectReport::GoodsSalePrices, "actSalePricesHistory", "历史销售价格", "销售历史价格查询"},
    };
    return rows;
}

// A report value without a row throws, so a new TkvObjectReport needs its row above before it is
// used here.
const TkvObjectReportRow& ObjectReportRow(TkvObjectReport report) {
    for (const auto& r : ObjectReports())
        if (r.Report == report) return r;
    throw std::logic_error("unknown object report");
}

namespace {

QString Target(TkvObjectReport report) { return QString::fromUtf8(ObjectReportRow(report).Target); }

// The class of a partner (its class tree) or an employee (the department tree), from the lookups.
std::int64_t ClassOf(const char* table, const char* field, std::int64_t id) {
    // 0 stands for "class unknown" throughout: Open then leaves TreeId out instead of sending a
    // wrong class.
    if (!TkvFramework::Initialized()) return 0;
    auto* t = Framework().GetLookupInterface().GetTableByLogicalName(QString::fromLatin1(table));
    const auto* v = t ? t->Lookup(id, QString::fromLatin1(field)) : nullptr;
    return v && !v->isNull() ? v->asInt64() : 0;
}

// Opens a report on one object: its id under `idParam` and its class as "TreeId".
bool Open(TkvObjectReport report, const char* idParam, std::int64_t id, std::int64_t classId) {
    // The callers work out classId with ClassOf before this check, so the lookup also runs for an
    // id of 0.
    if (id <= 0 || !GlobalActions().Available(report)) return false;
    TkvParams params;
    params.AddParam(QString::fromLatin1(idParam), QVariant::fromValue<qlonglong>(id));
    // Goods 15 in class 3 are sent as GoodsId=15 and TreeId=3; with class 0 only GoodsId=15 goes.
    if (classId > 0) params.AddParam(QStringLiteral("TreeId"), QVariant::fromValue<qlonglong>(classId));
    return ActionController().ExecuteWithParams(Target(report), params);
}

// The price histories take the goods and the partner in that order.
bool OpenPrices(TkvObjectReport report, std::int64_t partnerId, std::int64_t baseGoodsId) {
    if (partnerId <= 0 || baseGoodsId <= 0 || !GlobalActions().Available(report)) return false;
    TkvParams params;
    // The arguments arrive partner first but are sent goods first: partner 7 and goods 42 become
    // p0=42 and p1=7.
    params.AddParam(QStringLiteral("p0"), QVariant::fromValue<qlonglong>(baseGoodsId));
    params.AddParam(QStringLiteral("p1"), QVariant::fromValue<qlonglong>(partnerId));
    return ActionController().ExecuteWithParams(Target(report), params);
}

} // namespace

bool TkvGlobalActions::Available(TkvObjectReport report) const {
    // The framework is asked first, so the repository is not touched before start-up is through.
    return TkvFramework::Initialized() && ActionRepository().FindAction(Target(report)) != nullptr;
}

bool TkvGlobalActions::ShowGoodsSaleReport(std::int64_t baseGoodsId, std::int64_t goodsClassId) {
    return Open(TkvObjectReport::GoodsSale, "GoodsId", baseGoodsId, goodsClassId);
}

namespace {
constexpr int kPartnerCard = 8;  // the partners' base-info type: their record editor
} // namespace

bool TkvGlobalActions::CanEditPartner() const { return BaseInfoEditorFactory().Has(kPartnerCard); }

bool TkvGlobalActions::EditPartner(std::int64_t partnerId) {
    if (partnerId <= 0 || !CanEditPartner()) return false;
    // The true that follows says only that the editor was run, not that the record was changed.
    BaseInfoEditorFactory().Create(kPartnerCard)->Execute(partnerId);
    return true;
}

bool TkvGlobalActions::ShowPartnerSaleReport(std::int64_t partnerId) {
    return Open(TkvObjectReport::PartnerSale, "PartnerId", partnerId, ClassOf("PARTNER", "PARTNERCLASS_ID", partnerId));
}

bool TkvGlobalActions::ShowUserSaleReport(std::int64_t employeeId) {
    return Open(TkvObjectReport::UserSale, "UserId", employeeId, ClassOf("EMPLOYEES", "DEPARTMENT_ID", employeeId));
}

bool TkvGlobalActions::ShowGoodsStockDistribute(std::int64_t baseGoodsId, std::int64_t goodsClassId) {
    return Open(TkvObjectReport::GoodsStockDistribute, "ObjectId", baseGoodsId, goodsClassId);
}

bool TkvGlobalActions::ShowPartnerAccountQuery(std::int64_t partnerId) {
    return Open(TkvObjectReport::PartnerAccount, "PartnerId", partnerId, ClassOf("PARTNER", "PARTNERCLASS_ID", partnerId));
}

bool TkvGlobalActions::ShowGoodsPurchasePriceHis(std::int64_t partnerId, std::int64_t baseGoodsId, TkvPriceTaker taker) {
    // Stored before the report opens, so that its screen finds the taker at once. A new taker
    // replaces the earlier one of the same report, and an empty one means that no price can be
    // taken.
    takers_[TkvObjectReport::GoodsPurchasePrices] = std::move(taker);
    return OpenPrices(TkvObjectReport::GoodsPurchasePrices, partnerId, baseGoodsId);
}

bool TkvGlobalActions::ShowGoodsSalePriceHis(std::int64_t partnerId, std::int64_t baseGoodsId, TkvPriceTaker taker) {
    takers_[TkvObjectReport::GoodsSalePrices] = std::move(taker);
    return OpenPrices(TkvObjectReport::GoodsSalePrices, partnerId, baseGoodsId);
}

bool TkvGlobalActions::CanTakePrice(TkvObjectReport report) const {
    auto it = takers_.find(report);
    // Finding the entry is not enough: TakePrice leaves it in the map with an empty function.
    return it != takers_.end() && it->second;
}

bool TkvGlobalActions::TakePrice(TkvObjectReport report, double price, const QString& unit) {
    auto it = takers_.find(report);
    if (it == takers_.end() || !it->second) return false;
    // Taken out and cleared before the call, so one opening yields at most one price. Clearing it
    // afterwards would wipe out a new taker if the callback itself opened the same report again.
    auto taker = std::move(it->second);
    it->second = nullptr;
    return taker(price, unit);
}

TkvGlobalActions& GlobalActions() {
    static TkvGlobalActions actions;
    return actions;
}

} // namespace kv::client
