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
    // Holds what the two balance screens have in common. The caller supplies the names, the kind
    // of tree, the columns and the two values for the reconciliation drills.
    TkvQueryScreen s = NamedScreen({.caption = caption, .actionClass = actionClass, .formClass = formClass, .id = id, .logicalName = procedure}, 9);
    // The callers pass 0 for partners and 3 for employees, the same numbers the collected money
    // totals below use for these two.
    s.treeKind = treeKind;
    // The balances are those of now, so there is no period to choose, and the parameters name
    // neither "@begin" nor "@end".
    s.dates = false;
    s.params = {{.name = "TREE_ID", .source = "@tree"}, {.name = "ShopId", .source = "@shop"}};
    // The list was taken by value, so it can be moved into the declaration without a further copy;
    // columns must not be read after this line.
    s.columns = std::move(columns);
    s.toolbar = TkvToolbarLayout::B;
    // a double click on an object row opens the reconciliation by bill
    s.drills = {{.action = "actShowDetail", .caption = "往来对账(按单据)", .target = "往来对账(按单据)", .params = {type, objectParam}},
                {.action = "actCheckByDetail", .caption = "往来对账(按明细)", .target = "往来对账(按明细)", .params = {type, objectParam}}};
    s.showChart = true;
    s.chartLabel = "NAME_";
    // The chart finds its values by field name, so each column list passed in must contain NAME_,
    // RECIEVE, PAY and REMAIN, spelled as here. Both callers supply them.
    s.chartValues = {{.caption = "应收金额", .field = "RECIEVE"}, {.caption = "应付金额", .field = "PAY"}, {.caption = "核销后金额", .field = "REMAIN"}};
    return s;
}

} // namespace

// Registers eight screens: two totals with their two detail lists, two balance screens and two
// alarm lists. The totals name their detail lists by caption, so renaming one means changing the
// drill text as well.
void DeclareReceivables() {
    // money collected per employee or partner in the period, drilled to the bills that collected it
    const std::vector<TkvQueryColumn> collected = {{.field = "SALEMONEY", .caption = "销售金额", .style = "StyleMoney", .footer = F::Sum}, {.field = "BACKMONEY", .caption = "回款金额", .style = "StyleMoney", .footer = F::Sum}};
    // A row opens the detail list for its own employee: a row whose OBJECTID is 57 hands over
    // EmployeeId 57. The target text has to equal the caption of the employee detail list
    // registered below.
    AddQueryScreen(PersonTotals({.caption = "职员回款统计", .actionClass = "TkvBackMoneyByEmployeeQueryAction", .formClass = "TfmBackMoneyByEmployeeQuery", .id = 0x7219FBBB010649E4,
                                 .logicalName = "P_REPORT_BACKMONEYBYEMPLOYEE"},
                                3, "经手人编码/部门编码", "经手人名称/部门名称", collected, "回款明细查询(按职员)", "EmployeeId=@row:OBJECTID"));
    // The same totals seen by partner: tree kind 0 in place of 3, and the row's OBJECTID is handed
    // over as PartnerId.
    AddQueryScreen(PersonTotals({.caption = "往来单位回款统计", .actionClass = "TkvBackMoneyByPartnerQueryAction", .formClass = "TfmBackMoneyByPartnerQuery", .id = 0x4E168BBB010649E4,
                                 .logicalName = "P_REPORT_BACKMONEYBYPARTNER"},
                                0, "单位编号/类编号", "单位名称/类名称", collected, "回款明细查询(按往来单位)", "PartnerId=@row:OBJECTID"));
    // The same two fields as in the totals, but declared without a sum in the footer.
    const std::vector<TkvQueryColumn> bills = {{.field = "SALEMONEY", .caption = "销售金额", .style = "StyleMoney"}, {.field = "BACKMONEY", .caption = "回款金额", .style = "StyleMoney"}};
    // An employee must be chosen here, and the required text is the message for a missing choice.
    // Opened from a row of the totals, the screen gets its employee from that row.
    AddQueryScreen(PersonBills({.caption = "回款明细查询(按职员)", .actionClass = "TkvBackMoneyByEmployeeDetailQueryAction", .formClass = "TfmBackMoneyByEmployeeDetailQuery",
                                .id = 0x4A154F3901064B2C, .logicalName = "P_REPORT_BKMONEYBYEMPLOYEE_DT"},
                               {.name = "edEmployee", .kind = TkvControlKind::Employee, .required = "请选择职员!"}, "EMPLOYEEID", bills));
    AddQueryScreen(PersonBills({.caption = "回款明细查询(按往来单位)", .actionClass = "TkvBackMoneyByPartnerDetailQueryAction", .formClass = "TfmBackMoneyByPartnerDetailQuery",
                                .id = 0x07A35B3E01064B2C, .logicalName = "P_REPORT_BKMONEYBYPARTNER_DT"},
                               {.name = "edPartner", .kind = TkvControlKind::Partner, .required = "请选择往来单位"}, "Partner_Id", bills));

    // Kept in a variable because two more settings follow before it is registered. For a row with
    // OBJECTID 57 the drill carries PartnerId 57, while the Type value is fixed and tells the
    // shared reconciliation screens that the number is a partner's.
    auto partner = AccountScreen("单位应收应付查询", "TkvPartnerAccountQueryAction", "TfmPartnerAccountQuery", 0x1566BECF010649EC,
                                 "P_REPORT_PARTNERACCOUNT", 0,
                                 {{.field = "ISTYPE", .caption = "类标识"},
                                  {.field = "CODE_", .caption = "单位编码"},
                                  {.field = "NAME_", .caption = "单位全名", .footer = F::Count, .footerText = "共计0条记录"},
                                  {.field = "RECIEVE", .caption = "应收余额", .style = "StyleMoney", .footer = F::Sum},
                                  {.field = "PAY", .caption = "应付余额", .style = "StyleMoney", .footer = F::Sum},
                                  {.field = "REMAIN", .caption = "核销后余额", .style = "StyleMoney", .footer = F::Sum},
                                  {.field = "LINKMAN", .caption = "联系人"},
                                  {.field = "TELEPHONE1", .caption = "固定电话"},
                                  {.field = "MOBILPHONE", .caption = "移动电话"},
                                  {.field = "ADDRESS", .caption = "联系地址"}},
                                 "PartnerId=@row:OBJECTID", "Type=#Partner");
    // a partner shown from elsewhere is found in its class; an alarm's list runs the query
    partner.locateObject = "PartnerId";
    partner.queryOnIncoming = true;
    // Moved into the registry, so a further setting for this screen has to stand above this line.
    AddQueryScreen(std::move(partner));
    // Registered directly, without locateObject or queryOnIncoming, which only the partner screen
    // sets. The column list has no LINKMAN, and the Type value marks the drilled number as an
    // employee's.
    AddQueryScreen(AccountScreen("职员应收应付查询", "TkvEmployeeAccountQueryAction", "TfmEmployeeAccountQuery", 0x427489E601135078,
                                 "P_REPORT_EMPLOYEEACCOUNT", 3,
                                 {{.field = "ISTYPE", .caption = "类标识"},
                                  {.field = "CODE_", .caption = "经手人编码"},
                                  {.field = "NAME_", .caption = "经手人姓名", .footer = F::Count, .footerText = "共计0条记录"},
                                  {.field = "RECIEVE", .caption = "应收余额", .style = "StyleMoney", .footer = F::Sum},
                                  {.field = "PAY", .caption = "应付余额", .style = "StyleMoney", .footer = F::Sum},
                                  {.field = "REMAIN", .caption = "核销后余额", .style = "StyleMoney", .footer = F::Sum},
                                  {.field = "TELEPHONE1", .caption = "固定电话"},
                                  {.field = "MOBILPHONE", .caption = "移动电话"},
                                  {.field = "ADDRESS", .caption = "联系地址"}},
                                 "EmployeeId=@row:OBJECTID", "Type=#Employee"));

    // bills past the day they were to be paid: the dataset reads the session's shop
    TkvQueryScreen overdue =
        NamedScreen({.caption = "往来账超期报警", .actionClass = "TkvOverLimitDayWarnAction", .formClass = "TfmOverLimitDayWarnReport", .id = 0x4E8A6888011F5488, .logicalName = "OverLimitDayWarn"}, 9);
    // Both alarm lists are read through this method and carry a dataset name as logicalName, where
    // the other screens of this group name a P_REPORT procedure.
    overdue.method = "ExecuteQuery";
    // What is overdue is judged as of now, so no period is offered; this screen declares no
    // parameters at all.
    overdue.dates = false;
    // CODE_ holds a bill number here, while other screens use the same field for the code of a
    // partner or employee. The caption is therefore fetched from BILLCODE, which keeps it the same
    // as on the bill lists.
    overdue.columns = {{.field = "CODE_", .caption = kv::client::CaptionOf("BILLCODE")},
                       {.field = "NAME_", .caption = "往来单位", .footer = F::Count, .footerText = "共计0条记录"},
                       {.field = "TOTALMONEY", .caption = "单据金额", .style = "StyleMoney"},
                       {.field = "LEFTMONEY", .caption = "剩余金额", .style = "StyleMoney"},
                       {.field = "BILLDATE", .dateOnly = true},
                       {.field = "HOPEDATE", .caption = "收付款日期", .dateOnly = true},
                       {.field = "OVERDAYS", .caption = "超期天数"},
                       {.field = "WARNTYPE", .caption = "报警类型"}};
    // Each pair is a caption and a condition on the rows; the empty condition lets all rows
    // through. A row with the type '应付超期' shows under the first and third choice and is hidden by
    // the second.
    overdue.rowFilters = {{"显示所有报警", ""}, {"只显示应收超期报警", "WarnType='应收超期'"}, {"只显示应付超期报警", "WarnType='应付超期'"}};
    // The alarm opens the list to show what it warned about, so the query runs on arrival without
    // a click by the clerk.
    overdue.queryOnIncoming = true;
    AddQueryScreen(std::move(overdue));

    // partners whose balances pass their credit limits, in the shop the client works in
    TkvQueryScreen credit = NamedScreen(
        {.caption = "往来单位信用额度报警", .actionClass = "TkvPartnerAccountWarnAction", .formClass = "TfmPartnerAccountWarnReport", .id = 0x6CFFF3E9011F5488, .logicalName = "PartnerAccountWarn"}, 9);
    credit.method = "ExecuteQuery";
    credit.dates = false;
    // The name carries the prefix "A." as part of the parameter name; the value is the shop the
    // client works in.
    credit.params = {{.name = "A.SHOP_ID", .source = "@shop"}};
    // Limits and amounts stand in pairs to be compared across the row: MAXRECIEVE with RECIEVE,
    // MAXPAY with PAY, MAXDELTA with DELTA. CODE_ gives no caption of its own.
    credit.columns = {{.field = "CODE_"},
                      {.field = "NAME_", .caption = "往来单位", .footer = F::Count, .footerText = "共计0条记录"},
                      {.field = "BANKCODE", .caption = "银行账号"},
                      {.field = "TELEPHONE1", .caption = "联系电话"},
                      {.field = "LINKMAN", .caption = "联系人"},
                      {.field = "MAXRECIEVE", .caption = "应收信用额度", .style = "StyleMoney"},
                      {.field = "RECIEVE", .caption = "累计应收款", .style = "StyleMoney"},
                      {.field = "MAXPAY", .caption = "应付信用额度", .style = "StyleMoney"},
                      {.field = "PAY", .caption = "累计应付款", .style = "StyleMoney"},
                      {.field = "MAXDELTA", .caption = "核销后信用额度", .style = "StyleMoney"},
                      {.field = "DELTA", .caption = "核销后余额", .style = "StyleMoney"},
                      {.field = "WARNTYPE", .caption = "报警类型"}};
    // Matches with like, not with equality as in the overdue list, so one row can answer to both
    // choices: a type text containing both 应收 and 应付 shows under each. A text with neither shows
    // only under the first, whose condition is empty.
    credit.rowFilters = {{"显示应收应付报警", ""}, {"只显示应收报警", "WarnType like '%应收%'"}, {"只显示应付报警", "WarnType like '%应付%'"}};
    credit.queryOnIncoming = true;
    AddQueryScreen(std::move(credit));
}

} // namespace kv::queries
