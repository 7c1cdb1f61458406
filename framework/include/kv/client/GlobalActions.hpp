// The reports of one goods, partner or employee that any screen opens for the object in front of
// the clerk (a bill's line, a list's row): each is a report screen found by its caption and handed
// the object's id, with its class so that a screen with a class tree opens on the object. A report
// whose screen no module has registered is not available, and the command that would open it stays
// hidden until a module brings the screen.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace kv::client {

enum class TkvObjectReport {
    GoodsSale,             // "商品销售情况": the goods' sales
    PartnerSale,           // "客户销售统计": what the partner bought
    UserSale,              // "经手人销售统计": what the employee sold
    GoodsStockDistribute,  // "库存分布": the goods' stock in each storehouse
    PartnerAccount,        // "应收应付查询": the partner's receivables and payables
    GoodsPurchasePrices,   // "历史采购价格": the goods' purchase prices from a partner
    GoodsSalePrices,       // "历史销售价格": the goods' sale prices to a partner
};

// A report and the screen that shows it.
struct TkvObjectReportRow {
    TkvObjectReport Report;
    const char* Command;  // the command of the screens that open it ("actGoodsSaleReport")
    const char* Caption;  // what the clerk reads ("商品销售情况")
    const char* Target;   // the report screen's caption ("销售统计(按商品)")
};
const std::vector<TkvObjectReportRow>& ObjectReports();
const TkvObjectReportRow& ObjectReportRow(TkvObjectReport report);

class TkvGlobalActions {
public:
    // The partner's record editor ("往来单位信息", the master-data module's); false when no module
    // has brought it or the id is not above 0.
    bool CanEditPartner() const;
    bool EditPartner(std::int64_t partnerId);
    // Whether a module has registered the report's screen.
    bool Available(TkvObjectReport report) const;
    // Each opens its report on the object; false when the screen is not there or the id is not above 0.
    bool ShowGoodsSaleReport(std::int64_t baseGoodsId, std::int64_t goodsClassId = 0);
    bool ShowPartnerSaleReport(std::int64_t partnerId);
    bool ShowUserSaleReport(std::int64_t employeeId);
    bool ShowGoodsStockDistribute(std::int64_t baseGoodsId, std::int64_t goodsClassId = 0);
    bool ShowPartnerAccountQuery(std::int64_t partnerId);
    // The prices a goods went at from (purchases) or to (sales) a partner. With a taker (a bill line
    // that may change), the clerk may take one row's price back from the history: the taker gets
    // the price and the unit it was given in, and says whether it took it. Without one the
    // history only lists.
    using TkvPriceTaker = std::function<bool(double price, const QString& unit)>;
    bool ShowGoodsPurchasePriceHis(std::int64_t partnerId, std::int64_t baseGoodsId, TkvPriceTaker taker = {});
    bool ShowGoodsSalePriceHis(std::int64_t partnerId, std::int64_t baseGoodsId, TkvPriceTaker taker = {});
    // The history screen: whether a price may be taken back now, and taking it (once: the taker is
    // gone afterwards, until the history is opened from a line again).
    bool CanTakePrice(TkvObjectReport report) const;
    bool TakePrice(TkvObjectReport report, double price, const QString& unit);

private:
    std::map<TkvObjectReport, TkvPriceTaker> takers_;
};
TkvGlobalActions& GlobalActions();

} // namespace kv::client
