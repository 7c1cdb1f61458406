// "销售明细列表" and "采购明细列表": every line of the sale-side or purchase-side bills of a period,
// with goods, prices, discount, tax, amounts and remarks, narrowed by partner, employee, goods,
// storehouse and the kinds of bill; as declarations. A clerk who may not see other users' bills
// finds the sale list's employee set to himself.
#include "QueryScreen.hpp"

namespace kv::queries {

namespace {

using F = TkvFooterKind;

// One builder makes both lists, so the columns they share keep the same fields and the same order.
// The flag decides the identity, the kinds of bill, the styles of the prices and the columns that
// exist on the sale side alone; a change outside the branches on it reaches both lists.
TkvQueryScreen BillDetailList(bool sale) {
    TkvQueryScreen s = NamedScreen(sale ? TkvScreenName{.caption = "销售明细列表", .actionClass = "TkvSaleBillDetailQueryAction", .formClass = "TfmSaleBillDetailQuery",
                                                        .id = 0x392F6C3200D3D028, .logicalName = "P_REPORT_SALE_BILLDETAIL"}
                                        : TkvScreenName{.caption = "采购明细列表", .actionClass = "TkvPurchaseBillDetailQueryAction", .formClass = "TfmPurchaseBillDetailQuery",
                                                        .id = 0x122113CF00D3D028, .logicalName = "P_REPORT_PURCHASE_BILLDETAIL"},
                                   sale ? 7 : 6);
    // The shared lookups are assigned first and the checks for the kinds of bill are pushed behind
    // them. Assigning later would throw away whatever had been pushed; the same holds for the
    // parameters below.
    s.controls = BillLineLookups();
    s.params = {{.name = "STARTDATE", .source = "@begin"}, {.name = "ENDDATE", .source = "@end"}};
    if (sale) {
        // Checks and flags are taken with the same argument, so the two sets stay in step; change
        // both calls or neither.
        for (const auto& c : SaleKindChecks(false)) s.controls.push_back(c);
        for (const auto& p : SaleKindFlags(false)) s.params.push_back(p);
    } else {
        // Each check is paired with a parameter below whose source is the check's name. A check
        // renamed here alone would leave its parameter pointing at no control.
        s.controls.push_back({.name = "ckIncludePurchase", .caption = "采购入库", .kind = TkvControlKind::Check, .group = "统计项目"});
        s.controls.push_back({.name = "ckIncludePurchaseReturn", .caption = "采购退货", .kind = TkvControlKind::Check, .group = "统计项目"});
        s.params.push_back({.name = "IncludePurchaseBill", .source = "ckIncludePurchase"});
        s.params.push_back({.name = "IncludePurchaseReturnBill", .source = "ckIncludePurchaseReturn"});
    }
    for (const auto& p : BillLineIds()) s.params.push_back(p);
    s.params.push_back({.name = "AMULTIUNITDESCRIPT", .source = "@multiunit"});

    // the sale side prices at sale styles, the purchase side at cost
    const char* price = sale ? "StylePrice" : "StyleCostPrice";
    // Both styles are chosen once and used by the shared columns below. For the purchase side
    // PRICE, DISCPRICE and TAXPRICE get StyleCostPrice, while TAX and TOTALMONEY get StyleCostSum.
    const char* money = sale ? "StyleMoney" : "StyleCostSum";
    s.columns = {{.field = "BILLDATE", .dateOnly = true},
                 {.field = "BILLCODE", .footer = F::Count, .footerText = "共计:0条明细"},
                 {.field = "CUSTOMCODE"},
                 {.field = "BILLTYPENAME"},
                 {.field = "OPERATORNAME"},
                 {.field = "STOREHOUSENAME", .caption = "仓库"}};
    // Pushed between the fixed head and the shared columns, which puts the partner's code directly
    // before the partner's name.
    if (sale) s.columns.push_back({.field = "PARTNERCODE", .caption = "往来单位编码"});
    // The element type is spelled out on each entry because a loop over a braced list cannot
    // deduce it from bare braces.
    for (const auto& c : {TkvQueryColumn{.field = "PARTNERNAME"},
                          TkvQueryColumn{.field = "GOODSCODE"},
                          TkvQueryColumn{.field = "BARCODE"},
                          TkvQueryColumn{.field = "GOODSNAME"},
                          TkvQueryColumn{.field = "SPECAIL"},
                          TkvQueryColumn{.field = "UNIT"},
                          TkvQueryColumn{.field = "QTY", .caption = sale ? "销售数量" : "采购数量", .style = "StyleQty", .footer = F::Sum},
                          TkvQueryColumn{.field = "PRICE", .caption = sale ? "销售单价" : "采购单价", .style = price},
                          TkvQueryColumn{.field = "DISCRATE", .caption = "折扣率(%)", .style = "StyleRate"},
                          TkvQueryColumn{.field = "DISCPRICE", .caption = "折后价", .style = price},
                          TkvQueryColumn{.field = "TAXRATE", .caption = "税率(%)", .style = "StyleRate"},
                          TkvQueryColumn{.field = "TAXPRICE", .caption = "含税单价", .style = price},
                          TkvQueryColumn{.field = "TAX", .caption = "税额", .style = money, .footer = F::Sum},
                          TkvQueryColumn{.field = "TOTALMONEY", .caption = "小计", .style = money, .footer = F::Sum},
                          TkvQueryColumn{.field = "BILLSTATUS", .caption = "单据状态", .visible = false},
                          TkvQueryColumn{.field = "SPECIAL_ID", .caption = "红冲单据", .visible = false},
                          // the purchase list keeps the retail value out of sight
                          TkvQueryColumn{.field = "RETAILPRICE", .caption = "零售价", .style = "StylePrice", .visible = sale},
                          TkvQueryColumn{.field = "RETAILMONEY", .caption = "零售金额", .style = "StyleMoney", .footer = F::Sum, .visible = sale}})
        s.columns.push_back(c);
    // Profit carries the style of the cost sum and not StyleMoney, so whatever that style does to
    // the cost it does to the profit as well.
    if (sale)
        for (const auto& c : {TkvQueryColumn{.field = "COSTPRICE", .caption = "成本均价", .style = "StyleCostPrice"},
                              TkvQueryColumn{.field = "COSTSUM", .caption = "销售成本", .style = "StyleCostSum", .footer = F::Sum},
                              TkvQueryColumn{.field = "PROFIT", .caption = "销售毛利", .style = "StyleCostSum", .footer = F::Sum},
                              TkvQueryColumn{.field = "PROFITRATE", .caption = "毛利率(%)", .style = "StyleProfitRate"}})
            s.columns.push_back(c);
    s.columns.push_back({.field = "DETAILREMARK", .caption = "明细备注"});
    s.columns.push_back({.field = "MASTERREMARK", .caption = "表头备注"});
    // The four further line remarks follow the bill's own remark, so on the sale side they close
    // the list.
    if (sale)
        for (const auto& c : {TkvQueryColumn{.field = "REMARK1", .caption = "明细备注一"}, TkvQueryColumn{.field = "REMARK2", .caption = "明细备注二"},
                              TkvQueryColumn{.field = "REMARK3", .caption = "明细备注三"}, TkvQueryColumn{.field = "REMARK4", .caption = "明细备注四"}})
            s.columns.push_back(c);
    s.redWordFilter = true;
    s.showChart = true;
    s.chartLabel = "GOODSNAME";
    // The charted fields are all among the shared columns, so one set of fields serves both sides
    // and only the captions differ.
    s.chartValues = {{.caption = sale ? "销售数量" : "采购数量", .field = "QTY"}, {.caption = sale ? "销售金额" : "采购金额", .field = "TOTALMONEY"}, {.caption = "税额", .field = "TAX"}};
    s.firstFocus = "edGoods";
    // Set for the sale list alone; the purchase list leaves it as NamedScreen made it.
    if (sale) s.ownBillsEmployee = "edEmployee";
    return s;
}

} // namespace

// Builds and adds the two screens, the sale list first.
void DeclareBillDetailLists() {
    AddQueryScreen(BillDetailList(true));
    AddQueryScreen(BillDetailList(false));
}

} // namespace kv::queries
