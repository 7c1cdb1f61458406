// The money owed between the firm and its partners and employees, as declarations: the receivable
// and payable balances per partner and per employee (with the reconciliation screens a row opens),
// the money collected by employee and by partner with their detail lists, and the two alarm lists
// (partners over their credit limit, bills past their due date) that the system's alarms open.
#include "QueryScreen.hpp"

namespace kv::queries {

namespace {

using F = TkvFooterKind;

// Per partner or per employee: the balances now, in the class tree of the kind.
TkvQueryScreen AccountScreen(const char* caption, const char* actionClass, const char* formClass, std::int64_t id, const char* procedure,
                             int treeKind, std::vector<TkvQueryColumn> columns, const char* objectParam, const char* type) {
    TkvQueryScreen s = NamedScreen({caption, actionClass, formClass, id, procedure}, 9);
    s.treeKind = treeKind;
    s.dates = false;
    s.params = {{"TREE_ID", "@tree"}, {"ShopId", "@shop"}};
    s.columns = std::move(columns);
    s.toolbar = TkvToolbarLayout::B;
    // a double click on an object row opens the reconciliation by bill
    s.drills = {{"actShowDetail", "往来对账(按单据)", "往来对账(按单据)", {type, objectParam}},
                {"actCheckByDetail", "往来对账(按明细)", "往来对账(按明细)", {type, objectParam}}};
    s.showChart = true;
    s.chartLabel = "NAME_";
    s.chartValues = {{"应收金额", "RECIEVE"}, {"应付金额", "PAY"}, {"核销后金额", "REMAIN"}};
    return s;
}

} // namespace

void DeclareReceivables() {
    // money collected per employee or partner in the period, drilled to the bills that collected it
    const std::vector<TkvQueryColumn> collected = {{"SALEMONEY", "销售金额", "StyleMoney", F::Sum}, {"BACKMONEY", "回款金额", "StyleMoney", F::Sum}};
    AddQueryScreen(PersonTotals({"职员回款统计", "TkvBackMoneyByEmployeeQueryAction", "TfmBackMoneyByEmployeeQuery", 0x7219FBBB010649E4,
                                 "P_REPORT_BACKMONEYBYEMPLOYEE"},
                                3, "经手人编码/部门编码", "经手人名称/部门名称", collected, "回款明细查询(按职员)", "EmployeeId=@row:OBJECTID"));
    AddQueryScreen(PersonTotals({"往来单位回款统计", "TkvBackMoneyByPartnerQueryAction", "TfmBackMoneyByPartnerQuery", 0x4E168BBB010649E4,
                                 "P_REPORT_BACKMONEYBYPARTNER"},
                                0, "单位编号/类编号", "单位名称/类名称", collected, "回款明细查询(按往来单位)", "PartnerId=@row:OBJECTID"));
    const std::vector<TkvQueryColumn> bills = {{"SALEMONEY", "销售金额", "StyleMoney"}, {"BACKMONEY", "回款金额", "StyleMoney"}};
    AddQueryScreen(PersonBills({"回款明细查询(按职员)", "TkvBackMoneyByEmployeeDetailQueryAction", "TfmBackMoneyByEmployeeDetailQuery",
                                0x4A154F3901064B2C, "P_REPORT_BKMONEYBYEMPLOYEE_DT"},
                               {"edEmployee", "经手人", TkvControlKind::Employee, true, nullptr, false, false, "请选择职员!"}, "EMPLOYEEID", bills));
    AddQueryScreen(PersonBills({"回款明细查询(按往来单位)", "TkvBackMoneyByPartnerDetailQueryAction", "TfmBackMoneyByPartnerDetailQuery",
                                0x07A35B3E01064B2C, "P_REPORT_BKMONEYBYPARTNER_DT"},
                               {"edPartner", "往来单位", TkvControlKind::Partner, true, nullptr, false, false, "请选择往来单位"}, "Partner_Id", bills));

    auto partner = AccountScreen("单位应收应付查询", "TkvPartnerAccountQueryAction", "TfmPartnerAccountQuery", 0x1566BECF010649EC,
                                 "P_REPORT_PARTNERACCOUNT", 0,
                                 {{"ISTYPE", "类标识"},
                                  {"CODE_", "单位编码"},
                                  {"NAME_", "单位全名", nullptr, F::Count, "共计0条记录"},
                                  {"RECIEVE", "应收余额", "StyleMoney", F::Sum},
                                  {"PAY", "应付余额", "StyleMoney", F::Sum},
                                  {"REMAIN", "核销后余额", "StyleMoney", F::Sum},
                                  {"LINKMAN", "联系人"},
                                  {"TELEPHONE1", "固定电话"},
                                  {"MOBILPHONE", "移动电话"},
                                  {"ADDRESS", "联系地址"}},
                                 "PartnerId=@row:OBJECTID", "Type=#Partner");
    // a partner shown from elsewhere is found in its class; an alarm's list runs the query
    partner.locateObject = "PartnerId";
    partner.queryOnIncoming = true;
    AddQueryScreen(std::move(partner));
    AddQueryScreen(AccountScreen("职员应收应付查询", "TkvEmployeeAccountQueryAction", "TfmEmployeeAccountQuery", 0x427489E601135078,
                                 "P_REPORT_EMPLOYEEACCOUNT", 3,
                                 {{"ISTYPE", "类标识"},
                                  {"CODE_", "经手人编码"},
                                  {"NAME_", "经手人姓名", nullptr, F::Count, "共计0条记录"},
                                  {"RECIEVE", "应收余额", "StyleMoney", F::Sum},
                                  {"PAY", "应付余额", "StyleMoney", F::Sum},
                                  {"REMAIN", "核销后余额", "StyleMoney", F::Sum},
                                  {"TELEPHONE1", "固定电话"},
                                  {"MOBILPHONE", "移动电话"},
                                  {"ADDRESS", "联系地址"}},
                                 "EmployeeId=@row:OBJECTID", "Type=#Employee"));

    // bills past the day they were to be paid: the dataset reads the session's shop
    TkvQueryScreen overdue =
        NamedScreen({"往来账超期报警", "TkvOverLimitDayWarnAction", "TfmOverLimitDayWarnReport", 0x4E8A6888011F5488, "OverLimitDayWarn"}, 9);
    overdue.method = "ExecuteQuery";
    overdue.dates = false;
    overdue.columns = {{"CODE_", "单据编号"},
                       {"NAME_", "往来单位", nullptr, F::Count, "共计0条记录"},
                       {"TOTALMONEY", "单据金额", "StyleMoney"},
                       {"LEFTMONEY", "剩余金额", "StyleMoney"},
                       {"BILLDATE", "单据日期", nullptr, F::None, nullptr, true, 0, true},
                       {"HOPEDATE", "收付款日期", nullptr, F::None, nullptr, true, 0, true},
                       {"OVERDAYS", "超期天数"},
                       {"WARNTYPE", "报警类型"}};
    overdue.rowFilters = {{"显示所有报警", ""}, {"只显示应收超期报警", "WarnType='应收超期'"}, {"只显示应付超期报警", "WarnType='应付超期'"}};
    overdue.queryOnIncoming = true;
    AddQueryScreen(std::move(overdue));

    // partners whose balances pass their credit limits, in the shop the client works in
    TkvQueryScreen credit = NamedScreen(
        {"往来单位信用额度报警", "TkvPartnerAccountWarnAction", "TfmPartnerAccountWarnReport", 0x6CFFF3E9011F5488, "PartnerAccountWarn"}, 9);
    credit.method = "ExecuteQuery";
    credit.dates = false;
    credit.params = {{"A.SHOP_ID", "@shop"}};
    credit.columns = {{"CODE_", "编码"},
                      {"NAME_", "往来单位", nullptr, F::Count, "共计0条记录"},
                      {"BANKCODE", "银行账号"},
                      {"TELEPHONE1", "联系电话"},
                      {"LINKMAN", "联系人"},
                      {"MAXRECIEVE", "应收信用额度", "StyleMoney"},
                      {"RECIEVE", "累计应收款", "StyleMoney"},
                      {"MAXPAY", "应付信用额度", "StyleMoney"},
                      {"PAY", "累计应付款", "StyleMoney"},
                      {"MAXDELTA", "核销后信用额度", "StyleMoney"},
                      {"DELTA", "核销后余额", "StyleMoney"},
                      {"WARNTYPE", "报警类型"}};
    credit.rowFilters = {{"显示应收应付报警", ""}, {"只显示应收报警", "WarnType like '%应收%'"}, {"只显示应付报警", "WarnType like '%应付%'"}};
    credit.queryOnIncoming = true;
    AddQueryScreen(std::move(credit));
}

} // namespace kv::queries
