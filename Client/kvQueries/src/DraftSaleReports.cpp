// The sale statistics and details by goods over draft bills: the sale and sale-return statistics by
// goods and their detail lists, each the trade screen of the same kind read from its draft
// procedure, registered under its own caption and id.
#include "QueryScreen.hpp"

#include <QString>

#include <string_view>

namespace kv::queries {

namespace {

// A copy of a declared trade screen under another identity and procedure.
TkvQueryScreen Like(const char* tradeCaption, const TkvScreenName& name) {
    const TkvQueryScreen* trade = FindQueryScreen(QString::fromUtf8(tradeCaption));
    TkvQueryScreen s = trade ? *trade : NamedScreen(name, 7);
    s.caption = name.caption;
    s.actionClass = name.actionClass;
    s.formClass = name.formClass;
    s.id = name.id;
    s.logicalName = name.logicalName;
    return s;
}

// The trade statistic's columns in the order given, then its hidden multi-unit and extended
// columns; a name it lacks is left out.
std::vector<TkvQueryColumn> Ordered(const std::vector<TkvQueryColumn>& columns, std::initializer_list<std::string_view> order) {
    std::vector<TkvQueryColumn> out;
    for (auto name : order)
        for (const auto& c : columns)
            if (name == c.field) out.push_back(c);
    for (const auto& c : columns)
        if (!c.visible) {
            bool listed = false;
            for (auto name : order) listed = listed || name == c.field;
            if (!listed) out.push_back(c);
        }
    return out;
}

// A statistic over drafts: no chart, no object to locate, its detail the draft one.
TkvQueryScreen DraftStatistic(TkvQueryScreen s, const char* detail, std::initializer_list<std::string_view> order) {
    s.columns = Ordered(s.columns, order);
    s.showChart = false;
    s.chartLabel = nullptr;
    s.chartValues.clear();
    s.locateObject = nullptr;
    for (auto& d : s.drills) d.target = detail;
    return s;
}

} // namespace

void DeclareDraftSaleReports() {
    const char* saleDetail = "销售明细查询(按商品)(草稿)";
    const char* returnDetail = "销售退货明细查询(按商品)(草稿)";
    AddQueryScreen(DraftStatistic(Like("销售统计(按商品)", {.caption = "销售统计(按商品)(草稿)", .actionClass = "TkvGoodsSaleReportAction_Draft", .formClass = "TfmSaleReport_Goods_Draft",
                                                           .id = 0x7D69C40F01135078, .logicalName = "CUSTOMIZE_SALE_GOODS"}),
                                  saleDetail,
                                  {"ISTYPE", "OBJECTCODE", "BARCODE", "OBJECTNAME", "SPECAIL", "UNIT", "SEND_COUNT", "SALE_COUNT",
                                   "SALE_PRICE", "SUM_SALE", "PRICE_DISCOUNT", "SUM_WITHDISCOUNT", "SUM_DISCOUNT", "PRICE_WITHTAX",
                                   "SUM_WITHTAX", "SUM_TAX", "COSTPRICE", "SUM_COST", "PROFIT", "PROFIT_RATE", "SALE_PERCENT",
                                   "PROFIT_PERCENT"}));
    AddQueryScreen(DraftStatistic(Like("销售退货统计(按商品)", {.caption = "销售退货统计(按商品)(草稿)", .actionClass = "TkvGoodsSaleReturnReportAction_Draft",
                                                               .formClass = "TfmSaleReturnReport_Goods_Draft", .id = 0x4D0212E801135078, .logicalName = "CUSTOMIZE_SALERETURN_GOODS"}),
                                  returnDetail,
                                  {"ISTYPE", "OBJECTCODE", "BARCODE", "SPECIAL", "OBJECTNAME", "UNIT", "QTY_SALE", "DISCOUNTSUM_SALE",
                                   "QTY_RETURN", "DISCOUNTSUM_RETURN", "RETURNRATE_QTY", "RETURNRATE_MONEY"}));
    AddQueryScreen(Like("销售明细查询(按商品)", {.caption = saleDetail, .actionClass = "TkvSaleGoodsDetailQueryAction_Draft", .formClass = "TfmSaleDetailReport_Goods_Draft",
                                                 .id = 0x4C648E9901135078, .logicalName = "CUSTOMIZE_SALE_GOODS_DT"}));
    AddQueryScreen(Like("销售退货明细查询(按商品)", {.caption = returnDetail, .actionClass = "TkvSaleReturnGoodsDetailQueryAction_Draft",
                                                     .formClass = "TfmSaleReturnDetailReport_Goods_Draft", .id = 0x1B3E886801135078, .logicalName = "CUSTOMIZE_SALERETURN_GOODS_DT"}));
}

} // namespace kv::queries
