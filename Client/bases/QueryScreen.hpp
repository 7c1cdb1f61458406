// A report screen as data: caption and registration, the procedure or dataset it reads, the
// condition controls and how each becomes a parameter, the result columns with their styles and
// footers, the tool bar, the drill-downs out and the positions a drill-down in fills. One engine
// (TfmQueryAction, with the class tree of TfmTreeQuery when the screen totals by a kind of object)
// runs every declaration; a screen adds code only where it behaves differently.
//
// Value sources are short texts, so that a declaration reads as a table:
//   "edPartner"            a control of the conditions area: a lookup's id, a check box's 1 or 0
//   "@begin", "@end"       the begin and end date edits
//   "@range"               both, as one range on a dataset field (the end day whole)
//   "@range:FROM,TO"       the two sources FROM and TO as such a range ("@range:@field:Begin,@field:End")
//   "@tree"                the class focused in the class tree (-1 when the tree is empty)
//   "@multiunit"           1 when either multi-unit column is visible, else 0
//   "@visible:FIELD"       1 when the column of FIELD is visible, else 0
//   "@field:NAME"          a value the form keeps (a drill-down's flag), empty until one sets it
//   "@row:FIELD"           the current result row's FIELD (drill-downs out only)
//   "@class"               the ID_ of the current class-tree row (drill-downs out only)
//   "=N"                   the fixed integer N
//   "#TEXT"                the fixed text TEXT
//   "@shop"                the logged-in clerk's shop (SessionShop.hpp)
//   "@fastdate"            the entry of the fast-date list chosen (drill-downs out)
//   "!ckName"              a check box's 0 when checked, 1 when not
//   "source??N"            the source's value, the integer N when it is empty
// A drill-down in may also fill "@fastdate N" (that fixed entry, taking no item) or "@pickdate"
// (the item names a fast-date entry: chosen when it is one of the fixed periods 0 今天 to 6 本年).
// A drill-down value may be named: "Name=source", or "Name?=source" to send it only when it is an
// id above 0.
#pragma once

#include "kv/client/ActionDecl.hpp"
#include "kv/client/FieldCaptions.hpp"

#include <QString>

#include <cstdint>
#include <functional>
#include <source_location>
#include <deque>
#include <utility>
#include <vector>

namespace kv::queries {

class TkvQueryAction;
class TfmQueryAction;

// The comparison a parameter stands for in a dataset query's where clause.
enum class TkvCondition : int {
    Equal = 0, NotEqual = 1, Greater = 2, Less = 3, AtLeast = 4, AtMost = 5, Containing = 8, IsNull = 9, NotNull = 10
};

enum class TkvControlKind {
    Partner,            // 往来单位
    Goods,              // 商品 (base goods)
    Employee,           // 职员 / 经手人
    Storehouse,         // 仓库
    StorehouseOrClass,  // 仓库 or a storehouse class
    BillType,           // 单据类别
    Check,              // a check box, 1 when checked
    Account,            // 科目: a leaf account below the screen's `accountRoots`
};

struct TkvConditionControl {
    const char* name;
    const char* caption = kv::client::CaptionOf(name);  // left out: the dictionary's
    TkvControlKind kind;
    bool checked = true;           // Check: its state when the screen opens
    const char* group = nullptr;   // Check: the caption of the group box it sits in
    bool retailOnly = false;       // shown only with the retail module (hidden, it keeps its state)
    bool locked = false;           // shown, not changed: a drill-down fills it
    const char* required = nullptr;  // a lookup the query needs: the tip when it is empty
};

struct TkvParamDecl {
    const char* name;     // sent exactly as written
    const char* source;   // see the list at the top
};

enum class TkvFooterKind { None, Sum, Count };

struct TkvQueryColumn {
    const char* field;
    const char* caption = kv::client::CaptionOf(field);  // left out: the dictionary's (FieldCaptions.hpp)
    const char* style = nullptr;            // a named edit style ("StyleQty", "StyleMoney", ...)
    TkvFooterKind footer = TkvFooterKind::None;
    const char* footerText = nullptr;       // Count: the text, its "0" stands for the number; Sum: the text before it
    bool visible = true;
    bool dateOnly = false;                  // a date shown without its time
    int width = 0;                          // pixels the column keeps after each query; 0 fits its content
    bool check = false;                     // shown as a check box, ticked for 1
    bool editable = false;                  // check: a click ticks it in the result (TfmQueryAction::TickRow)
    bool computed = false;                  // the form works it out itself: no field of the procedure or dataset
    // An empty cell is a figure the server withheld from the user (a cost, a purchase's money: "查看成本"):
    // it shows "***", and so does the column's sum over it.
    bool withheld = false;
};

// A drill-down out: an action of the screen that opens another screen by caption with values. It is
// enabled only while its target screen is registered (the module that brings it may be missing).
struct TkvDrillDecl {
    const char* action;    // the action's name (actShowDetail)
    const char* caption;   // its caption (明细查询)
    const char* target;    // the caption of the screen it opens
    // The values, each "source" (named p1, p2, ... in order; "p0" first when `fromZero`) or
    // "Name=source" (named as given).
    std::vector<const char*> params;
    bool objectRowsOnly = true;   // enabled only on an object row (IsType empty)
    bool fromZero = false;
};

enum class TkvToolbarLayout {
    A,  // 打印 打印预览 打印样式 生成电子表格 | 导出 查询 | 定位 列配置 | 退出
    B,  // as A with the drill-downs between 查询 and 定位
};

// A band over the column headers: its caption and how many of the declared columns, in order, it
// spans (hidden ones included); an empty caption leaves its columns without a band title.
struct TkvBand {
    const char* caption;
    int columns;
};

struct TkvChartValue {
    const char* caption;
    const char* field;
};

// Every member has a default, so that a declaration names only what it sets.
struct TkvQueryScreen {
    const char* caption = nullptr;
    const char* actionClass = nullptr;
    const char* formClass = nullptr;
    int actionType = 0;
    std::int64_t id = 0;
    const char* logicalName = nullptr;              // the procedure or dataset
    const char* method = "ExecuteQueryBySP";
    int treeKind = -1;                              // -1 a flat list; 0 partner, 1 goods, 2 storehouse, 3 employee, 4 account
    // The accounts the account tree (kind 4) and an account lookup stand on: their codes, comma-separated
    // ("1001,1002"); each is a root of the tree, and the lookup offers the leaf accounts below them.
    const char* accountRoots = nullptr;
    std::vector<TkvConditionControl> controls{};
    std::vector<TkvParamDecl> params{};               // after the tree's own parameters
    std::vector<TkvQueryColumn> columns{};
    TkvToolbarLayout toolbar = TkvToolbarLayout::A;
    std::vector<TkvDrillDecl> drills{};               // "actShowDetail" among them is what double-click and Enter run
    // What item N of an incoming list fills; an entry "Name=target" takes the item of that name
    // (any case) when the list has one, wherever it stands.
    std::vector<const char*> drillIn{};
    bool conditionsLocked = false;                  // drilled into: the caller's conditions shown, not changed (opened by itself: the clerk's)
    bool redWordFilter = false;                     // the check box "隐藏红冲单据"
    // Radio buttons that narrow the rows shown (caption, filter; an empty filter shows every row),
    // the first chosen when the screen opens; applied after each query and on each choice.
    std::vector<std::pair<const char*, const char*>> rowFilters{};
    bool showChart = false;
    const char* chartLabel = nullptr;
    std::vector<TkvChartValue> chartValues{};
    const char* firstFocus = nullptr;
    const char* locateObject = nullptr;             // an incoming value of this name locates its row ("GoodsId")
    bool standalone = true;                         // useful without a caller's values
    bool enterOpensBill = false;                    // Enter in the grid opens the row's bill
    const char* settledField = nullptr;             // a row whose FIELD is 0 is drawn green and bold (settled)
    // A row whose FIELD is 1 is drawn orange and bold (reconciled); a reversed bill's blue and a
    // red-word copy's red still win over the orange.
    const char* checkedField = nullptr;
    int fastDate = 4;                               // the fast-date entry the screen opens with (本月)
    // The employee lookup that a user who may not see other users' bills finds set to himself and
    // locked.
    const char* ownBillsEmployee = nullptr;
    std::vector<TkvBand> bands{};                     // bands over the column headers
    std::vector<TkvBand> topBands{};                  // a row of wider bands over those
    bool dates = true;                              // the begin and end dates (false: a state now, no dates)
    bool queryOnIncoming = false;                   // any incoming list runs the query (an alarm's "RunQuery")
    bool sortable = true;                           // a click on a column header sorts the rows by it
    // The form of a screen that behaves differently; the engine's own form when empty.
    std::function<TfmQueryAction*(TkvQueryAction&, const TkvQueryScreen&)> makeForm{};
    std::source_location where = std::source_location::current();  // the declaring source

    // Who the screen is: the module controller registers it from this.
    kv::client::TkvActionDecl Action() const {
        return {.caption = caption, .actionClass = actionClass, .formClass = formClass, .actionId = id, .actionType = actionType,
                .permits = kv::client::TkvPermitSet::Report, .kind = kv::client::TkvScreenKind::Report, .where = where};
    }
};

// What a screen is registered by and reads: a family's table names its screens with these.
struct TkvScreenName {
    const char* caption;
    const char* actionClass;
    const char* formClass;
    std::int64_t id;
    const char* logicalName;  // the procedure or dataset
    std::source_location where = std::source_location::current();
};

// A screen of `name` and `actionType`, the rest of its declaration to fill.
inline TkvQueryScreen NamedScreen(const TkvScreenName& name, int actionType) {
    TkvQueryScreen screen{};
    screen.caption = name.caption;
    screen.actionClass = name.actionClass;
    screen.formClass = name.formClass;
    screen.actionType = actionType;
    screen.id = name.id;
    screen.logicalName = name.logicalName;
    screen.where = name.where;
    return screen;
}

// The goods' multi-unit columns (with `multiUnit`) and extended properties, shown.
inline void ShowExtendedColumns(std::vector<TkvQueryColumn>& columns, bool multiUnit) {
    if (multiUnit) {
        columns.push_back({.field = "MULTIUNITDESCRIPT", .caption = "多单位"});
        columns.push_back({.field = "MULTIUNITQTY", .caption = "多单位数量"});
    }
    for (const char* field : {"P6", "P7", "P8", "P9"}) columns.push_back({.field = field});
}

// The conditions of a list of bill lines: partner, employee, storehouse and goods, and their ids as
// the line procedures take them.
inline std::vector<TkvConditionControl> BillLineLookups() {
    return {{.name = "edPartner", .kind = TkvControlKind::Partner},
            {.name = "edEmployee", .kind = TkvControlKind::Employee},
            {.name = "edStoreHouse", .caption = "仓库", .kind = TkvControlKind::Storehouse},
            {.name = "edGoods", .caption = "商品名称", .kind = TkvControlKind::Goods}};
}
inline std::vector<TkvParamDecl> BillLineIds() {
    return {{.name = "Partner_Id", .source = "edPartner"}, {.name = "EMPLOYEE_ID", .source = "edEmployee"}, {.name = "Goods_Id", .source = "edGoods"}, {.name = "STOREHOUSE_ID", .source = "edStoreHouse"}};
}

// The totals of each partner or employee of the class tree of `treeKind` over a period (the money
// collected, the expenses: `figures`), each object row opening `detail` with its object
// (`objectParam`, "PartnerId=@row:OBJECTID") and the period.
inline TkvQueryScreen PersonTotals(const TkvScreenName& name, int treeKind, const char* codeCaption, const char* nameCaption,
                                   const std::vector<TkvQueryColumn>& figures, const char* detail, const char* objectParam) {
    TkvQueryScreen s = NamedScreen(name, 9);
    s.treeKind = treeKind;
    s.params = {{.name = "TREE_ID", .source = "@tree"}, {.name = "ShopId", .source = "@shop"}, {.name = "BEGINDATE", .source = "@begin"}, {.name = "ENDDATE", .source = "@end"}};
    s.columns = {{.field = "ISTYPE", .caption = "类标识"}, {.field = "CODE_", .caption = codeCaption}, {.field = "NAME_", .caption = nameCaption, .footer = TkvFooterKind::Count, .footerText = "共计:0个条目"}};
    s.columns.insert(s.columns.end(), figures.begin(), figures.end());
    s.toolbar = TkvToolbarLayout::B;
    s.drills = {{.action = "actShowDetail", .caption = "明细查询", .target = detail, .params = {objectParam, "BeginDate=@begin", "EndDate=@end"}}};
    return s;
}

// The bills of one partner or employee over a period behind a row of PersonTotals: the lookup of
// `person` (the query needs it) sent as `personParam`, the bills' `figures` between their type and
// remark, the red-word filter; a drill-down in fills the person and the dates.
inline TkvQueryScreen PersonBills(const TkvScreenName& name, const TkvConditionControl& person, const char* personParam,
                                  const std::vector<TkvQueryColumn>& figures) {
    TkvQueryScreen s = NamedScreen(name, 9);
    s.controls = {person};
    s.params = {{.name = personParam, .source = person.name}, {.name = "BEGINDATE", .source = "@begin"}, {.name = "ENDDATE", .source = "@end"}, {.name = "ShopId", .source = "@shop"}};
    s.columns = {{.field = "BILLDATE", .dateOnly = true},
                 {.field = "BILLCODE", .footer = TkvFooterKind::Count, .footerText = "共计:0条明细", .width = 150},
                 {.field = "BILLTYPENAME"}};
    s.columns.insert(s.columns.end(), figures.begin(), figures.end());
    s.columns.push_back({.field = "REMARK"});
    s.columns.push_back({.field = "BILLSTATUS", .caption = "BILLSTATUS", .visible = false});
    s.columns.push_back({.field = "SPECIAL_ID", .caption = "SPECIAL_ID", .visible = false});
    s.redWordFilter = true;
    s.drillIn = {person.name, "@begin", "@end"};
    s.firstFocus = person.name;
    return s;
}

// The kinds of sale bill a sale report counts: a check box each in the group "统计项目", checked
// when the screen opens, and the flag it sends (the statistics spell theirs in capitals).
struct TkvSaleKind {
    const char* check;
    const char* caption;
    const char* flag;
    const char* statisticFlag;
    bool retail;
};
inline constexpr TkvSaleKind kSaleKinds[] = {
    {.check = "ckIncludeSale", .caption = "销售出库", .flag = "IncludeSaleBill", .statisticFlag = "INCLUDESALEBILL", .retail = false},
    {.check = "ckIncludeSaleReturn", .caption = "销售退货", .flag = "IncludeSaleReturnBill", .statisticFlag = "INCLUDESALERETURNBILL", .retail = false},
    {.check = "ckIncludeRetail", .caption = "零售", .flag = "IncludeRetailBill", .statisticFlag = "INCLUDERETAILBILL", .retail = true},
    {.check = "ckIncludeRetailReturn", .caption = "零售退货", .flag = "IncludeRetailReturnBill", .statisticFlag = "INCLUDERETAILRETURNBILL", .retail = true},
};
// The four check boxes; `retailOnly` shows the retail pair only with the retail module.
inline std::vector<TkvConditionControl> SaleKindChecks(bool retailOnly) {
    std::vector<TkvConditionControl> checks;
    for (const auto& k : kSaleKinds) checks.push_back({.name = k.check, .caption = k.caption, .kind = TkvControlKind::Check, .group = "统计项目", .retailOnly = retailOnly && k.retail});
    return checks;
}
inline std::vector<TkvParamDecl> SaleKindFlags(bool statistic) {
    std::vector<TkvParamDecl> flags;
    for (const auto& k : kSaleKinds) flags.push_back({.name = statistic ? k.statisticFlag : k.flag, .source = k.check});
    return flags;
}

// The declared screens by caption (each family's source adds its own at start-up).
const TkvQueryScreen* FindQueryScreen(const QString& caption);
void AddQueryScreen(TkvQueryScreen screen);
const std::deque<TkvQueryScreen>& QueryScreens();
void ClearQueryScreens();

// The families.
void DeclareTradeStatistics();
void DeclareTradeDetails();
void DeclareStockReport();
void DeclareStockDistribute();
void DeclareSaleByBill();
void DeclareStockBatchAndWarning();
void DeclarePriceHistoryAndSaleRanks();
void DeclareBillDetailLists();
void DeclareStockBillReports();
void DeclareStockAnalysis();
void DeclareReceivables();
void DeclareCashAndFees();
void DeclareBusinessAndProfit();
void DeclareBillSettlement();
void DeclareBillSearch();
void DeclareSaleGiveUp();
void DeclareDraftSaleReports();
void DeclareOrderReports();
void DeclareReconciliation();

} // namespace kv::queries
