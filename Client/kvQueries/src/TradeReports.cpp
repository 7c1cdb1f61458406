// The trade statistics (purchase, purchase return, sale, sale return by employee, goods, partner and
// storehouse) and the detail lists they drill into, as declarations.
#include "QueryScreen.hpp"

#include <map>
#include <string>

namespace kv::queries {

namespace {

enum class Family { Purchase, PurchaseReturn, Sale, SaleReturn };
constexpr int kPartner = 0, kGoods = 1, kStorehouse = 2, kEmployee = 3;

using F = TkvFooterKind;

// The measure columns of a family's statistics.
std::vector<TkvQueryColumn> Measures(Family family, int kind) {
    switch (family) {
    case Family::Purchase:
        return {{"PURCHASE_COUNT", kind == kGoods ? "采购数量" : "进货数量", "StyleQty", F::Sum},
                {"PURCHASE_PRICE", "进货均价", "StyleCostPrice"},
                {"SUM_PURCHASE", "进货金额", "StyleCostSum", F::Sum},
                {"PRICE_WITHTAX", kind == kEmployee ? "含税单价" : "含税进价", "StyleCostPrice"},
                {"SUM_WITHTAX", "含税金额", "StyleCostSum", F::Sum},
                {"SUM_TAX", "税额", "StyleCostSum", F::Sum}};
    case Family::PurchaseReturn:
        return {{"QTY_PURCHASE", "采购数量", "StyleQty", F::Sum},
                {"DISCOUNTSUM_PURCHASE", "采购金额", "StyleCostSum", F::Sum},
                {"QTY_RETURN", "其中退货数量", "StyleQty", F::Sum},
                {"DISCOUNTSUM_RETURN", "退货金额", "StyleCostSum", F::Sum},
                {"RETURNRATE_QTY", "退货率(数量)", "StyleRate"},
                {"RETURNRATE_MONEY", "退货率(金额)", "StyleRate"}};
    case Family::Sale:
        return {{"SEND_COUNT", "零销价数量", "StyleQty", F::Sum},
                {"SALE_COUNT", "销售数量", "StyleQty", F::Sum},
                {"SALE_PRICE", "销售均价", "StylePrice"},
                {"SUM_SALE", "折前金额", "StyleMoney", F::Sum},
                {"PRICE_DISCOUNT", "折后均价", "StylePrice"},
                {"SUM_WITHDISCOUNT", "折后金额", "StyleMoney", F::Sum},
                {"SUM_DISCOUNT", "折扣额", "StyleMoney", F::Sum},
                {"PRICE_WITHTAX", "含税价", "StylePrice"},
                {"SUM_WITHTAX", "含税金额", "StyleMoney", F::Sum},
                {"SUM_TAX", "税额", "StyleMoney", F::Sum},
                {"COSTPRICE", "成本均价", "StyleCostPrice"},
                {"SUM_COST", "成本金额", "StyleCostSum", F::Sum},
                {"PROFIT", "毛利", "StyleCostSum", F::Sum},
                {"PROFIT_RATE", "毛利率(%)", "StyleProfitRate"},
                {"SALE_PERCENT", "销售比重(%)", "StyleRate"},
                {"PROFIT_PERCENT", "毛利比重(%)", "StyleRate"}};
    case Family::SaleReturn:
        return {{"QTY_SALE", "销售数量", "StyleQty", F::Sum},
                {"DISCOUNTSUM_SALE", "销售金额", "StyleMoney", F::Sum},
                {"QTY_RETURN", "其中退货数量", "StyleQty", F::Sum},
                {"DISCOUNTSUM_RETURN", "退货金额", "StyleMoney", F::Sum},
                {"RETURNRATE_QTY", "退货率%(数量)", "StyleRate"},
                {"RETURNRATE_MONEY", "退货率%(金额)", "StyleRate"}};
    }
    return {};
}

std::vector<TkvChartValue> ChartValues(Family family, int kind) {
    switch (family) {
    case Family::Purchase:
        return {{kind == kGoods ? "采购数量" : "进货数量", "PURCHASE_COUNT"}, {kind == kGoods ? "采购金额" : "进货金额", "SUM_PURCHASE"}, {"税额", "SUM_TAX"}};
    case Family::Sale: return {{"销售数量", "SALE_COUNT"}, {"折后金额", "SUM_WITHDISCOUNT"}, {"税额", "SUM_TAX"}};
    default: return {{"退货数量", "QTY_RETURN"}, {"退货金额", "DISCOUNTSUM_RETURN"}};
    }
}

// The first columns of a statistic: the class mark, code and name captioned by the kind, the
// goods' own columns.
std::vector<TkvQueryColumn> Head(Family family, int kind) {
    const char* code = "往来单位编码/类编码";
    const char* name = "往来单位名称/类名称";
    if (kind == kGoods) code = "商品编码/类编码", name = "商品名称/类名称";
    if (kind == kStorehouse) code = "仓库编码/类编码", name = "仓库名称/类名称";
    if (kind == kEmployee) {
        const bool staff = family == Family::PurchaseReturn;
        code = staff ? "职员编码/部门编码" : "经手人编码/部门编码";
        name = staff ? "职员名称/部门名称" : "经手人名称/部门名称";
    }
    std::vector<TkvQueryColumn> columns = {{"ISTYPE", "类标识"},
                                           {"OBJECTCODE", code},
                                           {"OBJECTNAME", name, nullptr, F::Count, "共计：0 个条目"}};
    if (kind == kGoods) {
        const bool returns = family == Family::PurchaseReturn || family == Family::SaleReturn;
        columns.push_back({"BARCODE", "商品条码"});
        columns.push_back({returns ? "SPECIAL" : "SPECAIL", "规格"});
        columns.push_back({"AREA", "产地"});
        columns.push_back({"UNIT", "单位"});
        columns.push_back({"MULTIUNITDESCRIPT", "多单位", nullptr, F::None, nullptr, true, 1});
        columns.push_back({"MULTIUNITQTY", "多单位数量", nullptr, F::None, nullptr, true, 1});
    }
    return columns;
}

const std::vector<TkvConditionControl>& AllControls() {
    static const std::vector<TkvConditionControl> controls = [] {
        std::vector<TkvConditionControl> c = {
            {"edPartner", "往来单位:", TkvControlKind::Partner},
            {"edGoods", "商品:", TkvControlKind::Goods},
            {"edEmployeeId", "经手人:", TkvControlKind::Employee},
            {"edStoreHouseId", "仓库:", TkvControlKind::Storehouse},
            {"ckWithReturn", "是否统计退货", TkvControlKind::Check, true},
        };
        for (const auto& check : SaleKindChecks(true)) c.push_back(check);
        return c;
    }();
    return controls;
}

// A statistic: its registration, the parameters of its own conditions, the positions of the
// drill-down list to its detail (each a value source), the first control and the incoming object.
struct Statistic {
    TkvScreenName name;
    std::vector<TkvParamDecl> own;
    std::vector<const char*> drill;
    const char* firstFocus;
    const char* locate = nullptr;
};

// A detail list: its registration and what the positions of an incoming list fill.
struct Detail {
    TkvScreenName name;
    std::vector<const char*> drillIn;
};

// A statistic by one kind of object and the detail list it drills into.
struct TradeScreen {
    Family family;
    int kind;
    Statistic statistic;
    Detail detail;
};

int ActionType(Family family) { return family == Family::Purchase || family == Family::PurchaseReturn ? 6 : 7; }

std::vector<TkvParamDecl> WithFlags(std::vector<TkvParamDecl> own) {
    std::vector<TkvParamDecl> all = SaleKindFlags(true);
    all.insert(all.end(), own.begin(), own.end());
    return all;
}

TkvQueryScreen StatisticScreen(const TradeScreen& t) {
    const Statistic& s = t.statistic;
    TkvQueryScreen screen = NamedScreen(s.name, ActionType(t.family));
    screen.treeKind = t.kind;
    screen.params = {{"STARTDATE", "@begin"}, {"ENDDATE", "@end"}, {"TREE_ID", "@tree"}};
    screen.params.insert(screen.params.end(), s.own.begin(), s.own.end());
    // the controls the screen's parameters read
    for (const auto& c : AllControls())
        for (const auto& p : s.own)
            if (std::string(p.source) == c.name) {
                screen.controls.push_back(c);
                break;
            }
    screen.columns = Head(t.family, t.kind);
    for (auto& m : Measures(t.family, t.kind)) screen.columns.push_back(m);
    ShowExtendedColumns(screen.columns, false);
    if (std::string(s.name.logicalName) == "P_REPORT_PURCHASE_STOREHOUSE") screen.columns.push_back({"GOODSUNIT", "单位", nullptr, F::None, nullptr, false});
    if (std::string(s.name.logicalName) == "P_REPORT_PURCHASE_VENDOR") screen.columns.push_back({"GOODSID", "单位", nullptr, F::None, nullptr, false});
    screen.toolbar = TkvToolbarLayout::B;
    const bool purchase = t.family == Family::Purchase;
    screen.drills = {{"actShowDetail", purchase ? "显示明细" : "明细查询", t.detail.name.caption, s.drill}};
    screen.showChart = true;
    screen.chartLabel = "OBJECTNAME";
    screen.chartValues = ChartValues(t.family, t.kind);
    screen.firstFocus = s.firstFocus;
    screen.locateObject = s.locate;
    return screen;
}

// The columns of the detail lists in their order, each on the lists of the families and kinds it
// names (bit masks); a return list captions it by `returnCaption` where one is given.
constexpr unsigned kAllFamilies = 0xF, kAllKinds = 0xF;
constexpr unsigned FamilyBit(Family f) { return 1u << static_cast<unsigned>(f); }
constexpr unsigned KindBit(int kind) { return 1u << static_cast<unsigned>(kind); }
constexpr unsigned kTrade = FamilyBit(Family::Purchase) | FamilyBit(Family::Sale);
constexpr unsigned kReturns = FamilyBit(Family::PurchaseReturn) | FamilyBit(Family::SaleReturn);
constexpr unsigned kLines = KindBit(kGoods) | KindBit(kPartner);  // the lists by goods and by partner show lines

struct DetailColumnRule {
    const char* field;
    const char* caption;
    const char* returnCaption;
    unsigned families;
    unsigned kinds;
};

const DetailColumnRule kDetailColumns[] = {
    {"BILLDATE", "单据日期", nullptr, kAllFamilies, kAllKinds},
    {"BILLCODE", "单据编号", nullptr, kAllFamilies, kAllKinds},
    {"BILLTYPENAME", "单据类型", nullptr, kTrade | FamilyBit(Family::SaleReturn), kAllKinds},
    {"OPERATORNAME", "经手人", nullptr, kAllFamilies, kAllKinds & ~KindBit(kEmployee)},
    {"PARTNERNAME", "往来单位", nullptr, kAllFamilies, KindBit(kEmployee)},
    {"STOREHOUSENAME", "仓库", nullptr, kAllFamilies, kAllKinds & ~KindBit(kStorehouse)},
    {"PARTNERNAME", "往来单位", nullptr, kAllFamilies, KindBit(kGoods) | KindBit(kStorehouse)},
    {"GOODSNAME", "商品名称", nullptr, kTrade, KindBit(kPartner)},
    {"OUTQTY", "出库数量", nullptr, kTrade, kLines},
    {"INQTY", "入库数量", nullptr, kTrade, kLines},
    {"QTY", "退货数量", nullptr, kReturns, kLines},
    {"PRICE", "单价", "退货均价", kAllFamilies, kLines},
    {"TOTALMONEY", "金额", "退货金额", kAllFamilies, kAllKinds},
};

// The columns of a detail list: the rules' columns of its family and kind with their styles and
// footers, then the hidden state columns.
std::vector<TkvQueryColumn> DetailColumns(Family family, int kind) {
    const bool purchase = family == Family::Purchase || family == Family::PurchaseReturn;
    const bool returns = (FamilyBit(family) & kReturns) != 0;
    std::vector<TkvQueryColumn> columns;
    for (const auto& rule : kDetailColumns) {
        if (!(rule.families & FamilyBit(family)) || !(rule.kinds & KindBit(kind))) continue;
        TkvQueryColumn c{rule.field, returns && rule.returnCaption ? rule.returnCaption : rule.caption};
        const std::string f = rule.field;
        if (f == "BILLDATE") c.dateOnly = true;
        if (f == "BILLCODE") c.footer = F::Count, c.footerText = "共计:0条明细";
        if (f == "OUTQTY" || f == "INQTY" || f == "QTY") c.footer = F::Sum, c.style = "StyleQty";
        if (f == "PRICE") c.style = purchase ? "StyleCostPrice" : "StylePrice";
        if (f == "TOTALMONEY") {
            c.footer = F::Sum;
            // the purchase list by storehouse keeps the framework's formats
            if (!(family == Family::Purchase && kind == kStorehouse)) c.style = purchase ? "StyleCostSum" : "StyleMoney";
        }
        columns.push_back(c);
    }
    columns.push_back({"BILLSTATUS", "单据状态", nullptr, F::None, nullptr, false});
    columns.push_back({"SPECIAL_ID", "红冲单据", nullptr, F::None, nullptr, false});
    if (family == Family::SaleReturn) columns.push_back({"BILLID", "单据", nullptr, F::None, nullptr, false});
    return columns;
}

TkvQueryScreen DetailScreen(const TradeScreen& t) {
    const Detail& d = t.detail;
    TkvQueryScreen screen = NamedScreen(d.name, ActionType(t.family));
    screen.controls = BillLineLookups();
    screen.params = {{"STARTDATE", "@begin"}, {"ENDDATE", "@end"}};
    const std::vector<TkvParamDecl> ids = BillLineIds();
    switch (t.family) {
    case Family::Purchase: screen.params.push_back({"IsWithReturn", "@field:IsWithReturn"}); break;
    case Family::Sale:
        for (const auto& [name, field] : {std::pair{"IncludeSaleBill", "@field:IncludeSaleBill"},
                                          std::pair{"IncludeSaleReturnBill", "@field:IncludeSaleReturnBill"},
                                          std::pair{"IncludeRetailBill", "@field:IncludeRetailBill"},
                                          std::pair{"IncludeRetailReturnBill", "@field:IncludeRetailReturnBill"}})
            screen.params.push_back({name, field});
        break;
    default: break;
    }
    // the two return lists by partner send the employee first
    const bool employeeFirst = (FamilyBit(t.family) & kReturns) && t.kind == kPartner;
    if (employeeFirst) {
        screen.params.push_back(ids[1]);
        screen.params.push_back(ids[0]);
        screen.params.push_back(ids[2]);
        screen.params.push_back(ids[3]);
    } else {
        screen.params.insert(screen.params.end(), ids.begin(), ids.end());
    }
    screen.columns = DetailColumns(t.family, t.kind);
    screen.drillIn = d.drillIn;
    screen.conditionsLocked = true;
    screen.redWordFilter = true;
    screen.standalone = false;
    return screen;
}

// Each statistic beside the detail list it drills into. The statistic's own parameters read the
// conditions p (partner), g (goods), e (employee), s (storehouse), w (with returns) and the sale
// flags f1-f4; its drill-down list fills the detail's positions in the detail's order, where the
// detail reads the statistic's values through the fields it keeps (@field:...).
const std::vector<TradeScreen>& TradeScreens() {
    const char* p = "edPartner";
    const char* g = "edGoods";
    const char* e = "edEmployeeId";
    const char* s = "edStoreHouseId";
    const char* w = "ckWithReturn";
    const char* row = "@row:OBJECTID";
    const char* b = "@begin";
    const char* en = "@end";
    const char* f1 = "ckIncludeSale";
    const char* f2 = "ckIncludeSaleReturn";
    const char* f3 = "ckIncludeRetail";
    const char* f4 = "ckIncludeRetailReturn";
    // the detail's own conditions
    const char* dp = "edPartner";
    const char* dg = "edGoods";
    const char* de = "edEmployee";
    const char* ds = "edStoreHouse";
    const char* dw = "@field:IsWithReturn";
    const char* d1 = "@field:IncludeSaleBill";
    const char* d2 = "@field:IncludeSaleReturnBill";
    const char* d3 = "@field:IncludeRetailBill";
    const char* d4 = "@field:IncludeRetailReturnBill";
    static const std::vector<TradeScreen> screens = {
        {Family::Purchase, kEmployee,
         {{"采购统计(按职员)", "TkvEmployeePurchaseReportAction", "TfmPurchaseReport_Employes", 0x3B70BFFD01254814, "P_REPORT_PURCHASE_EMPLOYEE"},
          {{"PARTNER_ID", p}, {"GOODS_ID", g}, {"STOREHOUSE_ID", s}, {"IsWithReturn", w}},
          {p, row, g, s, w, b, en}, "edGoods"},
         {{"采购明细查询(按职员)", "TkvPurchaseEmployeeDetailQueryAction", "TfmPurchaseDetailReport_Employee", 0x0041CA3201054B2C, "P_REPORT_PURCHASE_EMPLOYEE_DT"}, {dp, de, dg, ds, dw, b, en}}},
        {Family::Purchase, kGoods,
         {{"采购统计(按商品)", "TkvGoodsPurchaseReportAction", "TfmPurchaseReport_Goods", 0x4CD25A3401254814, "P_REPORT_PURCHASE_GOODS"},
          {{"PARTNER_ID", p}, {"EMPLOYEE_ID", e}, {"IsWithReturn", w}, {"STOREHOUSE_ID", s}, {"AMULTIUNITDESCRIPT", "@multiunit"}},
          {p, row, e, s, w, b, en}, "edPartner"},
         {{"采购明细查询(按商品)", "TkvPurchaseGoodsDetailQueryAction", "TfmPurchaseDetailReport_Goods", 0x4960D86701054B2C, "P_REPORT_PURCHASE_GOODS_DT"}, {dp, dg, de, ds, dw, b, en}}},
        {Family::Purchase, kStorehouse,
         {{"采购统计(按仓库)", "TkvStoreHousePurchaseReportAction", "TfmPurchaseReport_Storehouse", 0x045F428F01064B2C, "P_REPORT_PURCHASE_STOREHOUSE"},
          {{"PARTNER_ID", p}, {"EMPLOYEE_ID", e}, {"GOODS_ID", g}, {"IsWithReturn", w}},
          {p, row, g, e, w, b, en}, "edGoods"},
         {{"采购明细查询(按仓库)", "TkvPurchaseStoreHouseDetailQueryAction", "TfmPurchaseDetailReport_StoreHouse", 0x56BD927901054B2C, "P_REPORT_PURCHASE_STOREHOUSE_DT"}, {dp, ds, dg, de, dw, b, en}}},
        {Family::Purchase, kPartner,
         {{"采购统计(按供应商)", "TkvVendorPurchaseReportAction", "TfmPurchaseReport_Vendor", 0x2B07C27401254814, "P_REPORT_PURCHASE_VENDOR"},
          {{"EMPLOYEE_ID", e}, {"GOODS_ID", g}, {"STOREHOUSE_ID", s}, {"IsWithReturn", w}},
          {row, g, e, s, w, b, en}, "edGoods"},
         {{"采购明细查询(按供应商)", "TkvPurchasePartnerDetailQueryAction", "TfmPurchaseDetailReport_Partner", 0x7C1D1B2D01054B2C, "P_REPORT_PURCHASE_PARTNER_DT"}, {dp, dg, de, ds, dw, b, en}}},
        {Family::PurchaseReturn, kEmployee,
         {{"采购退货统计(按职员)", "TkvEmployeePurchaseReturnReportAction", "TfmPurchaseReturnReport_Employee", 0x7DDC9ECB01054B2C, "P_REPORT_PCRETURN_EMPLOYEE"},
          {{"Partner_Id", p}, {"Goods_Id", g}, {"STOREHOUSE_ID", s}},
          {p, g, row, s, b, en}, "edGoods"},
         {{"采购退货明细查询(按职员)", "TkvPurchaseReturnEmployeeDetailQueryAction", "TfmPurchaseReturnDetailReport_Employee", 0x459B4B7401054B2C, "P_REPORT_PCRETURN_EMPLOYEE_DT"}, {dp, dg, de, ds, b, en}}},
        {Family::PurchaseReturn, kGoods,
         {{"采购退货统计(按商品)", "TkvGoodsPurchaseReturnReportAction", "TfmPurchaseReturnReport_Goods", 0x32472DDA01054B2C, "P_REPORT_PURCHASERETURN_GOODS"},
          {{"Partner_Id", p}, {"EMPLOYEE_ID", e}, {"STOREHOUSE_ID", s}, {"AMULTIUNITDESCRIPT", "@multiunit"}},
          {p, row, e, s, b, en}, "edPartner"},
         {{"采购退货明细查询(按商品)", "TkvPurchaseReturnGoodsDetailQueryAction", "TfmPurchaseReturnDetailReport_Goods", 0x4DD1C30701054B2C, "P_REPORT_PCRETURN_GOODS_DT"}, {dp, dg, de, ds, b, en}}},
        {Family::PurchaseReturn, kPartner,
         {{"采购退货统计(按供应商)", "TkvPartnerPurchaseReturnReportAction", "TfmPurchaseReturnReport_Partner", 0x5CE7371F01054B2C, "P_REPORT_PURCHASERETURN_PARTNER"},
          {{"Goods_Id", g}, {"EMPLOYEE_ID", e}, {"STOREHOUSE_ID", s}},
          {row, g, e, s, b, en}, "edGoods"},
         {{"采购退货明细查询(按供应商)", "TkvPurchaseReturnPartnerDetailQueryAction", "TfmPurchaseReturnDetailReport_Partner", 0x141A486501054B2C, "P_REPORT_PCRETURN_PARTNER_DT"}, {dp, dg, de, ds, b, en}}},
        {Family::PurchaseReturn, kStorehouse,
         {{"采购退货统计(按仓库)", "TkvStoreHousePurchaseReturnReportAction", "TfmPurchaseReturnReport_StoreHouse", 0x5A42C45201054B2C, "P_REPORT_PCRETURN_STOREHOUSE"},
          {{"Partner_Id", p}, {"EMPLOYEE_ID", e}, {"Goods_Id", g}},
          {p, g, e, row, b, en}, "edGoods"},
         {{"采购退货明细查询(按仓库)", "TkvPurchaseReturnStoreHouseDetailQueryAction", "TfmPurchaseReturnDetailReport_StoreHouse", 0x6FE5175201054B2C, "P_REPORT_PCRETURN_STOREHOUSE_DT"}, {dp, dg, de, ds, b, en}}},
        {Family::Sale, kPartner,
         {{"销售统计(按客户)", "TkvCustomerSaleReportAction", "TfmSaleReport_Customer", 0x45E54A580119BD20, "P_REPORT_SALE_Customer"},
          WithFlags({{"Goods_Id", g}, {"EMPLOYEE_ID", e}, {"STOREHOUSE_ID", s}}),
          {row, g, e, s, f1, f2, f3, f4, b, en}, "edGoods", "PartnerId"},
         {{"销售明细查询(按客户)", "TkvSalePartnerDetailQueryAction", "TfmSaleDetailReport_Partner", 0x2729066B01054B2C, "P_REPORT_SALE_PARTNER_DT"}, {dp, dg, de, ds, d1, d2, d3, d4, b, en}}},
        {Family::Sale, kEmployee,
         {{"销售统计(按职员)", "TkvEmployeeSaleReportAction", "TfmSaleReport_Employee", 0x40D8E829011770D8, "P_REPORT_SALE_Employee"},
          WithFlags({{"Partner_Id", p}, {"Goods_Id", g}, {"STOREHOUSE_ID", s}}),
          {p, row, g, s, f1, f2, f3, f4, b, en}, "edGoods", "UserId"},
         {{"销售明细查询(按职员)", "TkvSaleEmployeeDetailQueryAction", "TfmSaleDetailReport_Employee", 0x46E326CB01054B2C, "P_REPORT_SALE_EMPLOYEE_DT"}, {dp, de, dg, ds, d1, d2, d3, d4, b, en}}},
        {Family::Sale, kGoods,
         {{"销售统计(按商品)", "TkvGoodsSaleReportAction", "TfmSaleReport_Goods", 0x3964B31F011770D8, "P_REPORT_SALE_GOODS"},
          WithFlags({{"Partner_Id", p}, {"EMPLOYEE_ID", e}, {"STOREHOUSE_ID", s}, {"AMULTIUNITDESCRIPT", "@multiunit"}}),
          {p, row, e, s, f1, f2, f3, f4, b, en}, "edPartner", "GoodsId"},
         {{"销售明细查询(按商品)", "TkvSaleGoodsDetailQueryAction", "TfmSaleDetailReport_Goods", 0x4D3A1A2101054B2C, "P_REPORT_SALE_GOODS_DT"}, {dp, dg, de, ds, d1, d2, d3, d4, b, en}}},
        {Family::Sale, kStorehouse,
         {{"销售统计(按仓库)", "TkvStoreHouseSaleReportAction", "TfmSaleReport_StoreHouse", 0x71E52C4F011770D8, "P_REPORT_SALE_StoreHouse"},
          WithFlags({{"Partner_Id", p}, {"EMPLOYEE_ID", e}, {"Goods_Id", g}}),
          {p, row, g, e, f1, f2, f3, f4, b, en}, "edGoods"},
         {{"销售明细查询(按仓库)", "TkvSaleStoreHouseDetailQueryAction", "TfmSaleDetailReport_StoreHouse", 0x4F08DAF901054B2C, "P_REPORT_SALE_STOREHOUSE_DT"}, {dp, ds, dg, de, d1, d2, d3, d4, b, en}}},
        {Family::SaleReturn, kEmployee,
         {{"销售退货统计(按职员)", "TkvEmployeeSaleReturnReportAction", "TfmSaleReturnReport_Employee", 0x53CEBF0201054B2C, "P_REPORT_SALERETURN_EMPLOYEE"},
          {{"Partner_Id", p}, {"Goods_Id", g}, {"STOREHOUSE_ID", s}},
          {p, g, row, s, b, en}, nullptr},
         {{"销售退货明细查询(按职员)", "TkvSaleReturnEmployeeDetailQueryAction", "TfmSaleReturnDetailReport_Employee", 0x6BCAA0AD01054B2C, "P_REPORT_SALERETURN_EMPLOYEE_DT"}, {dp, dg, de, ds, b, en}}},
        {Family::SaleReturn, kGoods,
         {{"销售退货统计(按商品)", "TkvGoodsSaleReturnReportAction", "TfmSaleReturnReport_Goods", 0x2EF6534301054B2C, "P_REPORT_SALERETURN_GOODS"},
          {{"Partner_Id", p}, {"EMPLOYEE_ID", e}, {"STOREHOUSE_ID", s}, {"AMULTIUNITDESCRIPT", "@multiunit"}},
          {p, row, e, s, b, en}, nullptr},
         {{"销售退货明细查询(按商品)", "TkvSaleReturnGoodsDetailQueryAction", "TfmSaleReturnDetailReport_Goods", 0x35A6B79B01054B2C, "P_REPORT_SALERETURN_GOODS_DT"}, {dp, dg, de, ds, b, en}}},
        {Family::SaleReturn, kPartner,
         {{"销售退货统计(按客户)", "TkvPartnerSaleReturnReportAction", "TfmSaleReturnReport_Partner", 0x47ADB81B01054B2C, "P_REPORT_SALERETURN_PARTNER"},
          {{"Goods_Id", g}, {"EMPLOYEE_ID", e}, {"STOREHOUSE_ID", s}},
          {row, g, e, s, b, en}, nullptr},
         {{"销售退货明细查询(按客户)", "TkvSaleReturnPartnerDetailQueryAction", "TfmSaleReturnDetailReport_Partner", 0x7634B11501054B2C, "P_REPORT_SALERETURN_PARTNER_DT"}, {dp, dg, de, ds, b, en}}},
        {Family::SaleReturn, kStorehouse,
         {{"销售退货统计(按仓库)", "TkvStoreHouseSaleReturnReportAction", "TfmSaleReturnReport_StoreHouse", 0x23D7442201054B2C, "P_REPORT_SALERETURN_STOREHOUSE"},
          {{"Partner_Id", p}, {"EMPLOYEE_ID", e}, {"Goods_Id", g}},
          {p, g, e, row, b, en}, nullptr},
         {{"销售退货明细查询(按仓库)", "TkvSaleReturnStoreHouseDetailQueryAction", "TfmSaleReturnDetailReport_StoreHouse", 0x28C34B1A01054B2C, "P_REPORT_SLRETURN_STOREHOUSE_DT"}, {dp, dg, de, ds, b, en}}},
    };
    return screens;
}

} // namespace

void DeclareTradeStatistics() {
    for (const auto& t : TradeScreens()) AddQueryScreen(StatisticScreen(t));
}

void DeclareTradeDetails() {
    for (const auto& t : TradeScreens()) AddQueryScreen(DetailScreen(t));
}

void DeclareSaleByBill() {
    TkvQueryScreen s{"销售统计(按单据)", "TkvSaleReport_BillAction", "TfmSaleReport_Bill", 7, 0x3DC5CCB301054B2C, "SALEREPORT_BILL",
                     "ExecuteQuery"};
    s.controls = {{"edPartner", "往来单位:", TkvControlKind::Partner}, {"edEmployee", "经手人:", TkvControlKind::Employee}};
    s.params = {{"A.SRCShop_Id", "=2"}, {"A.PARTNER_ID", "edPartner"}, {"A.Operator_Id", "edEmployee"}, {"a.BILLDATE", "@range"}};
    s.columns = {{"BILLDATE", "单据日期", nullptr, F::None, nullptr, true, 0, true},
                 {"BILLCODE", "单据编号", nullptr, F::Count, "共计0张单据"},
                 {"CUSTOMCODE", "自定义编号"},
                 {"BILLTYPENAME", "单据类型"},
                 {"OPERATORNAME", "经手人"},
                 {"PARTNERNAME", "往来单位"},
                 {"TOTALMONEY", "销售收入", "StyleMoney", F::Sum},
                 {"COSTSUM", "销售成本", "StyleCostSum", F::Sum},
                 {"PROFITSUM", "销售毛利", "StyleCostSum", F::Sum},
                 {"REMARK", "备注"},
                 {"BILLID", "单据", nullptr, F::None, nullptr, false}};
    s.toolbar = TkvToolbarLayout::B;
    s.drills = {{"actShowCostDetail", "成本明细", "销售成本明细", {"@row:BILLID"}, false, true}};
    s.enterOpensBill = true;
    s.firstFocus = "edPartner";
    AddQueryScreen(std::move(s));

    // The lines of the bill a row of the list above opens, with their cost and gross profit (empty
    // for a user who may not see cost); opened without a bill it shows none.
    TkvQueryScreen cost = NamedScreen({"销售成本明细", "TkvSaleCostReportAction", "TfmSaleCostReport", 0x5E39E0FF01054B2C, "SALECOSTREPORT"}, 7);
    cost.method = "ExecuteQuery";
    cost.dates = false;
    cost.params = {{"A.Bill_Id", "@field:BillId??0"}};
    cost.columns = {{"GOODSCODE", "商品编号"},
                    {"BARCODE", "商品条码"},
                    {"GOODSNAME", "商品名称", nullptr, F::None, nullptr, true, 0, false, 160},
                    {"UNIT", "单位"},
                    {"QTY", "销售数量", "StyleQty", F::Sum},
                    {"PRICE", "销售单价", "StylePrice"},
                    {"TOTALMONEY", "销售金额", "StyleMoney", F::Sum},
                    {"COSTPRICE", "成本单价", "StyleCostPrice"},
                    {"COSTSUM", "成本金额", "StyleCostSum", F::Sum},
                    {"PROFIT", "毛利", "StyleCostSum", F::Sum}};
    ShowExtendedColumns(cost.columns, false);
    cost.drillIn = {"@field:BillId"};
    cost.showChart = true;
    cost.chartLabel = "GOODSNAME";
    cost.chartValues = {{"销售数量", "QTY"}, {"成本金额", "COSTSUM"}};
    cost.standalone = false;
    AddQueryScreen(std::move(cost));
}

} // namespace kv::queries
