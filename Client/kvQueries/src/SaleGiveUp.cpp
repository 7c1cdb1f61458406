// The money given up on sale bills: the statistics by employee and by customer and the bill lists
// they drill into, as declarations over the query service's datasets. Every screen counts the
// bills of the session's shop.
#include "QueryScreen.hpp"

namespace kv::queries {

namespace {

using F = TkvFooterKind;

// The three amounts every give-up screen shows, summed under the grid.
std::vector<TkvQueryColumn> Amounts() {
    return {{"TOTALTAXMONEY", "含税金额", "StyleMoney", F::Sum},
            {"GIVEUPMONEY", "优惠金额", "StyleMoney", F::Sum},
            {"TOTALMONEY", "优惠后金额", "StyleMoney", F::Sum}};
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
    s.columns = {{"CODE_", pair.codeCaption}, {"NAME_", pair.nameCaption, nullptr, F::Count, "共计：0 个条目"}};
    for (auto& c : Amounts()) s.columns.push_back(c);
    s.columns.push_back({"GIVEUPRATE", "优惠率", "StyleRate"});
    s.columns.push_back({"ID_", "编号", nullptr, F::None, nullptr, false});
    s.toolbar = TkvToolbarLayout::B;
    // any row of a result that is not empty: the row's object and the period
    s.drills = {{"actShowDetail", "明细查询", pair.detail.caption, {"@row:ID_", "@begin", "@end"}, false}};
    return s;
}

TkvQueryScreen Detail(const GiveUpPair& pair) {
    TkvQueryScreen s = pair.detail;
    s.method = "ExecuteQuery";
    // the object and the period it was opened with, whatever the dates show now; opened without
    // them, the object 0: no bill
    s.params = {{"A.SRCShop_Id", "@shop"},
                {pair.objectColumn, "@field:ObjectId??0"},
                {"A.BILLDATE", "@range:@field:BeginDate,@field:EndDate"}};
    s.columns = {{"BILLDATE", "单据日期", nullptr, F::None, nullptr, true, 0, true},
                 {"BILLCODE", "单据编号", nullptr, F::Count, "共计:0条明细"},
                 {pair.otherField, pair.otherCaption}};
    for (auto& c : Amounts()) s.columns.push_back(c);
    s.columns.push_back({"BILLID", "单据", nullptr, F::None, nullptr, false});
    s.drillIn = {"@field:ObjectId", "@field:BeginDate", "@field:EndDate"};
    s.conditionsLocked = true;
    s.sortable = false;
    s.standalone = false;
    return s;
}

} // namespace

void DeclareSaleGiveUp() {
    TkvQueryScreen byEmployee = NamedScreen({"销售优惠统计(按职员)", "TkvSaleGiveUpByEmployeeQueryAction", "TfmSaleGiveUpByEmployeeQuery",
                                             0x558ECC2F01054B2C, "SALEGIVEUPBYEMPLOYEE"}, 7);
    byEmployee.controls = {{"edPartner", "往来单位", TkvControlKind::Partner}};
    byEmployee.params = {{"A.SRCShop_Id", "@shop"}, {"A.Partner_Id", "edPartner"}, {"A.BILLDATE", "@range"}};
    byEmployee.firstFocus = "edPartner";
    TkvQueryScreen byPartner = NamedScreen({"销售优惠统计(按客户)", "TkvSaleGiveUpByPartnerQueryAction", "TfmSaleGiveUpByPartnerQuery",
                                            0x6A6096FC01054B2C, "SALEGIVEUPBYPARTNER"}, 7);
    byPartner.params = {{"A.SRCShop_Id", "@shop"}, {"A.BILLDATE", "@range"}};
    byPartner.firstFocus = "edFastDate";
    const GiveUpPair pairs[] = {
        {byEmployee, "经手人编码", "经手人名称",
         NamedScreen({"销售优惠明细(按职员)", "TkvSaleGiveUpByEmployeeDetailQueryAction", "TfmSaleGiveUpByEmployeeDetailQuery",
                      0x43B8BFE601054B2C, "SaleGiveUpByEmployeeDetail"}, 7),
         "A.OPERATOR_Id", "PARTNERNAME", "往来单位"},
        {byPartner, "往来单位编码", "往来单位名称",
         NamedScreen({"销售优惠明细(按客户)", "TkvSaleGiveUpByPartnerDetailQueryAction", "TfmSaleGiveUpByPartnerDetailQuery",
                      0x6C70B67301054B2C, "SaleGiveUpByPartnerDetail"}, 7),
         "A.Partner_Id", "OPERATORNAME", "经手人"},
    };
    for (const auto& pair : pairs) {
        AddQueryScreen(Statistic(pair));
        AddQueryScreen(Detail(pair));
    }
}

} // namespace kv::queries
