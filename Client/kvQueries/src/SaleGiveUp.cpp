// The money given up on sale bills: the statistics by employee and by customer and the bill lists
// they drill into, as declarations over the query service's datasets. Every screen counts the
// bills of the session's shop.
#include "QueryScreen.hpp"

namespace kv::queries {

namespace {

using F = TkvFooterKind;

// The three amounts every give-up screen shows, summed under the grid.
std::vector<TkvQueryColumn> Amounts() {
    return {{.field = "TOTALTAXMONEY", .caption = "含税金额", .style = "StyleMoney", .footer = F::Sum},
            {.field = "GIVEUPMONEY", .caption = "优惠金额", .style = "StyleMoney", .footer = F::Sum},
            {.field = "TOTALMONEY", .caption = "优惠后金额", .style = "StyleMoney", .footer = F::Sum}};
}

// A statistic by one kind of object and the bill list of one object it drills into.
struct GiveUpPair {
    TkvQueryScreen statistic;      // identity and dataset, its conditions and first control
    const char* codeCaption;
    const char* nameCaption;
    TkvQueryScreen detail;         // identity and dataset
    const char* objectColumn;      // the bill list's condition on the object
    const char* otherField;        // the bill list's column of the bill's other party
    const char* otherCaption;
};

TkvQueryScreen Statistic(const GiveUpPair& pair) {
    TkvQueryScreen s = pair.statistic;
    s.method = "ExecuteQuery";
    s.columns = {{.field = "CODE_", .caption = pair.codeCaption}, {.field = "NAME_", .caption = pair.nameCaption, .footer = F::Count, .footerText = "共计：0 个条目"}};
    for (auto& c : Amounts()) s.columns.push_back(c);
    s.columns.push_back({.field = "GIVEUPRATE", .caption = "优惠率", .style = "StyleRate"});
    s.columns.push_back({.field = "ID_", .caption = "编号", .visible = false});
    s.toolbar = TkvToolbarLayout::B;
    // any row of a result that is not empty: the row's object and the period
    s.drills = {{.action = "actShowDetail", .caption = "明细查询", .target = pair.detail.caption, .params = {"@row:ID_", "@begin", "@end"}, .objectRowsOnly = false}};
    return s;
}

TkvQueryScreen Detail(const GiveUpPair& pair) {
    TkvQueryScreen s = pair.detail;
    s.method = "ExecuteQuery";
    // the object and the period it was opened with, whatever the dates show now; opened without
    // them, the object 0: no bill
    s.params = {{.name = "A.SRCShop_Id", .source = "@shop"},
                {.name = pair.objectColumn, .source = "@field:ObjectId??0"},
                {.name = "A.BILLDATE", .source = "@range:@field:BeginDate,@field:EndDate"}};
    s.columns = {{.field = "BILLDATE", .dateOnly = true},
                 {.field = "BILLCODE", .footer = F::Count, .footerText = "共计:0条明细"},
                 {.field = pair.otherField, .caption = pair.otherCaption}};
    for (auto& c : Amounts()) s.columns.push_back(c);
    s.columns.push_back({.field = "BILLID", .caption = "单据", .visible = false});
    s.drillIn = {"@field:ObjectId", "@field:BeginDate", "@field:EndDate"};
    s.conditionsLocked = true;
    s.sortable = false;
    s.standalone = false;
    return s;
}

} // namespace

void DeclareSaleGiveUp() {
    TkvQueryScreen byEmployee = NamedScreen({.caption = "销售优惠统计(按职员)", .actionClass = "TkvSaleGiveUpByEmployeeQueryAction", .formClass = "TfmSaleGiveUpByEmployeeQuery",
                                             .id = 0x558ECC2F01054B2C, .logicalName = "SALEGIVEUPBYEMPLOYEE"}, 7);
    byEmployee.controls = {{.name = "edPartner", .kind = TkvControlKind::Partner}};
    byEmployee.params = {{.name = "A.SRCShop_Id", .source = "@shop"}, {.name = "A.Partner_Id", .source = "edPartner"}, {.name = "A.BILLDATE", .source = "@range"}};
    byEmployee.firstFocus = "edPartner";
    TkvQueryScreen byPartner = NamedScreen({.caption = "销售优惠统计(按客户)", .actionClass = "TkvSaleGiveUpByPartnerQueryAction", .formClass = "TfmSaleGiveUpByPartnerQuery",
                                            .id = 0x6A6096FC01054B2C, .logicalName = "SALEGIVEUPBYPARTNER"}, 7);
    byPartner.params = {{.name = "A.SRCShop_Id", .source = "@shop"}, {.name = "A.BILLDATE", .source = "@range"}};
    byPartner.firstFocus = "edFastDate";
    const GiveUpPair pairs[] = {
        {.statistic = byEmployee, .codeCaption = "经手人编码", .nameCaption = "经手人名称",
         .detail = NamedScreen({.caption = "销售优惠明细(按职员)", .actionClass = "TkvSaleGiveUpByEmployeeDetailQueryAction", .formClass = "TfmSaleGiveUpByEmployeeDetailQuery",
                      .id = 0x43B8BFE601054B2C, .logicalName = "SaleGiveUpByEmployeeDetail"}, 7),
         .objectColumn = "A.OPERATOR_Id", .otherField = "PARTNERNAME", .otherCaption = "往来单位"},
        {.statistic = byPartner, .codeCaption = "往来单位编码", .nameCaption = "往来单位名称",
         .detail = NamedScreen({.caption = "销售优惠明细(按客户)", .actionClass = "TkvSaleGiveUpByPartnerDetailQueryAction", .formClass = "TfmSaleGiveUpByPartnerDetailQuery",
                      .id = 0x6C70B67301054B2C, .logicalName = "SaleGiveUpByPartnerDetail"}, 7),
         .objectColumn = "A.Partner_Id", .otherField = "OPERATORNAME", .otherCaption = "经手人"},
    };
    for (const auto& pair : pairs) {
        AddQueryScreen(Statistic(pair));
        AddQueryScreen(Detail(pair));
    }
}

} // namespace kv::queries
