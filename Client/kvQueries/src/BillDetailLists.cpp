// "销售明细列表" and "采购明细列表": every line of the sale-side or purchase-side bills of a period,
// with goods, prices, discount, tax, amounts and remarks, narrowed by partner, employee, goods,
// storehouse and the kinds of bill; as declarations. A clerk who may not see other users' bills
// finds the sale list's employee set to himself.
#include "QueryScreen.hpp"

namespace kv::queries {

namespace {

using F = TkvFooterKind;

TkvQueryScreen BillDetailList(bool sale) {
    TkvQueryScreen s = NamedScreen(sale ? TkvScreenName{"销售明细列表", "TkvSaleBillDetailQueryAction", "TfmSaleBillDetailQuery",
                                                        0x392F6C3200D3D028, "P_REPORT_SALE_BILLDETAIL"}
                                        : TkvScreenName{"采购明细列表", "TkvPurchaseBillDetailQueryAction", "TfmPurchaseBillDetailQuery",
                                                        0x122113CF00D3D028, "P_REPORT_PURCHASE_BILLDETAIL"},
                                   sale ? 7 : 6);
    s.controls = BillLineLookups();
    s.params = {{"STARTDATE", "@begin"}, {"ENDDATE", "@end"}};
    if (sale) {
        for (const auto& c : SaleKindChecks(false)) s.controls.push_back(c);
        for (const auto& p : SaleKindFlags(false)) s.params.push_back(p);
    } else {
        s.controls.push_back({"ckIncludePurchase", "采购入库", TkvControlKind::Check, true, "统计项目"});
        s.controls.push_back({"ckIncludePurchaseReturn", "采购退货", TkvControlKind::Check, true, "统计项目"});
        s.params.push_back({"IncludePurchaseBill", "ckIncludePurchase"});
        s.params.push_back({"IncludePurchaseReturnBill", "ckIncludePurchaseReturn"});
    }
    for (const auto& p : BillLineIds()) s.params.push_back(p);
    s.params.push_back({"AMULTIUNITDESCRIPT", "@multiunit"});

    // the sale side prices at sale styles, the purchase side at cost
    const char* price = sale ? "StylePrice" : "StyleCostPrice";
    const char* money = sale ? "StyleMoney" : "StyleCostSum";
    s.columns = {{"BILLDATE", "单据日期", nullptr, F::None, nullptr, true, 0, true},
                 {"BILLCODE", "单据编号", nullptr, F::Count, "共计:0条明细"},
                 {"CUSTOMCODE", "自定义编号"},
                 {"BILLTYPENAME", "单据类型"},
                 {"OPERATORNAME", "经手人"},
                 {"STOREHOUSENAME", "仓库"}};
    if (sale) s.columns.push_back({"PARTNERCODE", "往来单位编码"});
    for (const auto& c : {TkvQueryColumn{"PARTNERNAME", "往来单位"},
                          TkvQueryColumn{"GOODSCODE", "商品编码"},
                          TkvQueryColumn{"BARCODE", "商品条码"},
                          TkvQueryColumn{"GOODSNAME", "商品名称"},
                          TkvQueryColumn{"SPECAIL", "规格"},
                          TkvQueryColumn{"UNIT", "单位"},
                          TkvQueryColumn{"QTY", sale ? "销售数量" : "采购数量", "StyleQty", F::Sum},
                          TkvQueryColumn{"PRICE", sale ? "销售单价" : "采购单价", price},
                          TkvQueryColumn{"DISCRATE", "折扣率(%)", "StyleRate"},
                          TkvQueryColumn{"DISCPRICE", "折后价", price},
                          TkvQueryColumn{"TAXRATE", "税率(%)", "StyleRate"},
                          TkvQueryColumn{"TAXPRICE", "含税单价", price},
                          TkvQueryColumn{"TAX", "税额", money, F::Sum},
                          TkvQueryColumn{"TOTALMONEY", "小计", money, F::Sum},
                          TkvQueryColumn{"BILLSTATUS", "单据状态", nullptr, F::None, nullptr, false},
                          TkvQueryColumn{"SPECIAL_ID", "红冲单据", nullptr, F::None, nullptr, false},
                          // the purchase list keeps the retail value out of sight
                          TkvQueryColumn{"RETAILPRICE", "零售价", "StylePrice", F::None, nullptr, sale},
                          TkvQueryColumn{"RETAILMONEY", "零售金额", "StyleMoney", F::Sum, nullptr, sale}})
        s.columns.push_back(c);
    if (sale)
        for (const auto& c : {TkvQueryColumn{"COSTPRICE", "成本均价", "StyleCostPrice"},
                              TkvQueryColumn{"COSTSUM", "销售成本", "StyleCostSum", F::Sum},
                              TkvQueryColumn{"PROFIT", "销售毛利", "StyleCostSum", F::Sum},
                              TkvQueryColumn{"PROFITRATE", "毛利率(%)", "StyleProfitRate"}})
            s.columns.push_back(c);
    s.columns.push_back({"DETAILREMARK", "明细备注"});
    s.columns.push_back({"MASTERREMARK", "表头备注"});
    if (sale)
        for (const auto& c : {TkvQueryColumn{"REMARK1", "明细备注一"}, TkvQueryColumn{"REMARK2", "明细备注二"},
                              TkvQueryColumn{"REMARK3", "明细备注三"}, TkvQueryColumn{"REMARK4", "明细备注四"}})
            s.columns.push_back(c);
    s.redWordFilter = true;
    s.showChart = true;
    s.chartLabel = "GOODSNAME";
    s.chartValues = {{sale ? "销售数量" : "采购数量", "QTY"}, {sale ? "销售金额" : "采购金额", "TOTALMONEY"}, {"税额", "TAX"}};
    s.firstFocus = "edGoods";
    if (sale) s.ownBillsEmployee = "edEmployee";
    return s;
}

} // namespace

void DeclareBillDetailLists() {
    AddQueryScreen(BillDetailList(true));
    AddQueryScreen(BillDetailList(false));
}

} // namespace kv::queries
