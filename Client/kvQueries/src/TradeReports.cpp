// The trade statistics (purchase, purchase return, sale, sale return by employee, goods, partner and
// storehouse) and the detail lists they drill into, as declarations.
#include "QueryScreen.hpp"

#include <map>
#include <string>

namespace kv::queries {

namespace {

// Expands one table of sixteen entries into thirty-two query screens and adds two separate ones
// for sales by bill. Each entry of TradeScreens pairs a statistic with its detail list;
// StatisticScreen and DetailScreen expand the two halves, choosing columns, captions, styles and
// parameters by family and kind. Both halves take their drill-down values from DrillValues, which
// keeps the sending order and the receiving order alike. The Declare functions at the end build
// the screens and register them with AddQueryScreen.
enum class Family { Purchase, PurchaseReturn, Sale, SaleReturn };
// The kinds serve as the statistic's treeKind, as the test for captions and as the bit position in
// KindBit. Renumbering them would change the class trees as well as the column masks.
constexpr int kPartner = 0, kGoods = 1, kStorehouse = 2, kEmployee = 3;

using F = TkvFooterKind;

// The measure columns of a family's statistics.
std::vector<TkvQueryColumn> Measures(Family family, int kind) {
    // Each family returns from its own case, and its field names stay the same for all kinds; only
    // captions vary. Quantities and sums get a footer, while prices and rates get none because
    // they do not add up: rows with 10% and 50% do not make 60%.
    switch (family) {
    case Family::Purchase:
        // The quantity is 采购数量 in the statistic by goods and 进货数量 in the other three. ChartValues
        // makes the same choice, so the chart and the column agree.
        return {{.field = "PURCHASE_COUNT", .caption = kind == kGoods ? "采购数量" : "进货数量", .style = "StyleQty", .footer = F::Sum},
                {.field = "PURCHASE_PRICE", .caption = "进货均价", .style = "StyleCostPrice"},
                {.field = "SUM_PURCHASE", .caption = "进货金额", .style = "StyleCostSum", .footer = F::Sum},
                {.field = "PRICE_WITHTAX", .caption = kind == kEmployee ? "含税单价" : "含税进价", .style = "StyleCostPrice"},
                {.field = "SUM_WITHTAX", .caption = "含税金额", .style = "StyleCostSum", .footer = F::Sum},
                {.field = "SUM_TAX", .caption = "税额", .style = "StyleCostSum", .footer = F::Sum}};
    case Family::PurchaseReturn:
        // The whole purchase comes first, then the part of it that was returned, then the two
        // rates between them.
        return {{.field = "QTY_PURCHASE", .caption = "采购数量", .style = "StyleQty", .footer = F::Sum},
                {.field = "DISCOUNTSUM_PURCHASE", .caption = "采购金额", .style = "StyleCostSum", .footer = F::Sum},
                {.field = "QTY_RETURN", .caption = "其中退货数量", .style = "StyleQty", .footer = F::Sum},
                {.field = "DISCOUNTSUM_RETURN", .caption = "退货金额", .style = "StyleCostSum", .footer = F::Sum},
                {.field = "RETURNRATE_QTY", .caption = "退货率(数量)", .style = "StyleRate"},
                {.field = "RETURNRATE_MONEY", .caption = "退货率(金额)", .style = "StyleRate"}};
    case Family::Sale:
        // COSTPRICE, SUM_COST and PROFIT take cost styles, the sale's own prices and amounts
        // StylePrice and StyleMoney. The profit belongs with the cost because it gives the cost
        // away: a sale of 100 with a profit of 30 cost 70.
        return {{.field = "SEND_COUNT", .caption = "零销价数量", .style = "StyleQty", .footer = F::Sum},
                {.field = "SALE_COUNT", .caption = "销售数量", .style = "StyleQty", .footer = F::Sum},
                {.field = "SALE_PRICE", .caption = "销售均价", .style = "StylePrice"},
                {.field = "SUM_SALE", .caption = "折前金额", .style = "StyleMoney", .footer = F::Sum},
                {.field = "PRICE_DISCOUNT", .caption = "折后均价", .style = "StylePrice"},
                {.field = "SUM_WITHDISCOUNT", .caption = "折后金额", .style = "StyleMoney", .footer = F::Sum},
                {.field = "SUM_DISCOUNT", .caption = "折扣额", .style = "StyleMoney", .footer = F::Sum},
                {.field = "PRICE_WITHTAX", .caption = "含税价", .style = "StylePrice"},
                {.field = "SUM_WITHTAX", .caption = "含税金额", .style = "StyleMoney", .footer = F::Sum},
                {.field = "SUM_TAX", .caption = "税额", .style = "StyleMoney", .footer = F::Sum},
                {.field = "COSTPRICE", .caption = "成本均价", .style = "StyleCostPrice"},
                {.field = "SUM_COST", .caption = "成本金额", .style = "StyleCostSum", .footer = F::Sum},
                {.field = "PROFIT", .caption = "毛利", .style = "StyleCostSum", .footer = F::Sum},
                {.field = "PROFIT_RATE", .caption = "毛利率(%)", .style = "StyleProfitRate"},
                {.field = "SALE_PERCENT", .caption = "销售比重(%)", .style = "StyleRate"},
                {.field = "PROFIT_PERCENT", .caption = "毛利比重(%)", .style = "StyleRate"}};
    case Family::SaleReturn:
        // Laid out like the purchase returns, but the amounts are sale money and not cost, hence
        // StyleMoney.
        return {{.field = "QTY_SALE", .caption = "销售数量", .style = "StyleQty", .footer = F::Sum},
                {.field = "DISCOUNTSUM_SALE", .caption = "销售金额", .style = "StyleMoney", .footer = F::Sum},
                {.field = "QTY_RETURN", .caption = "其中退货数量", .style = "StyleQty", .footer = F::Sum},
                {.field = "DISCOUNTSUM_RETURN", .caption = "退货金额", .style = "StyleMoney", .footer = F::Sum},
                {.field = "RETURNRATE_QTY", .caption = "退货率%(数量)", .style = "StyleRate"},
                {.field = "RETURNRATE_MONEY", .caption = "退货率%(金额)", .style = "StyleRate"}};
    }
    // Reached only by a value outside the enumeration, which then yields no measure columns.
    return {};
}

// The series of a statistic's chart. Each field must be one that Measures lists for the same
// family. The captions are written again here, so a caption changed in one place has to be changed
// in the other.
std::vector<TkvChartValue> ChartValues(Family family, int kind) {
    switch (family) {
    case Family::Purchase:
        return {{.caption = kind == kGoods ? "采购数量" : "进货数量", .field = "PURCHASE_COUNT"}, {.caption = kind == kGoods ? "采购金额" : "进货金额", .field = "SUM_PURCHASE"}, {.caption = "税额", .field = "SUM_TAX"}};
    case Family::Sale: return {{.caption = "销售数量", .field = "SALE_COUNT"}, {.caption = "折后金额", .field = "SUM_WITHDISCOUNT"}, {.caption = "税额", .field = "SUM_TAX"}};
    // Both return families come here: they name the returned quantity and amount alike, so one
    // list serves them.
    default: return {{.caption = "退货数量", .field = "QTY_RETURN"}, {.caption = "退货金额", .field = "DISCOUNTSUM_RETURN"}};
    }
}

// The first columns of a statistic: the class mark, code and name captioned by the kind, the
// goods' own columns.
std::vector<TkvQueryColumn> Head(Family family, int kind) {
    // The partner captions are the starting values, so kPartner needs no test below; the other
    // three kinds overwrite both.
    const char* code = "往来单位编码/类编码";
    const char* name = "往来单位名称/类名称";
    // The comma joins both assignments into one statement, so the if governs the two of them.
    if (kind == kGoods) code = "商品编码/类编码", name = "商品名称/类名称";
    if (kind == kStorehouse) code = "仓库编码/类编码", name = "仓库名称/类名称";
    // Purchase returns call the employee 职员, the other three families 经手人. The class level is the
    // department in both cases.
    if (kind == kEmployee) {
        const bool staff = family == Family::PurchaseReturn;
        code = staff ? "职员编码/部门编码" : "经手人编码/部门编码";
        name = staff ? "职员名称/部门名称" : "经手人名称/部门名称";
    }
    // These three columns open every statistic. The count of entries sits on the name column, so
    // it is there whatever the kind.
    std::vector<TkvQueryColumn> columns = {{.field = "ISTYPE", .caption = "类标识"},
                                           {.field = "OBJECTCODE", .caption = code},
                                           {.field = "OBJECTNAME", .caption = name, .footer = F::Count, .footerText = "共计：0 个条目"}};
    if (kind == kGoods) {
        const bool returns = family == Family::PurchaseReturn || family == Family::SaleReturn;
        columns.push_back({.field = "BARCODE"});
        // The field has two spellings: SPECIAL for the two return families, SPECAIL for purchases
        // and sales. A column is tied to its data by this name, so making the spellings alike
        // would ask for a different field.
        columns.push_back({.field = returns ? "SPECIAL" : "SPECAIL"});
        columns.push_back({.field = "AREA"});
        columns.push_back({.field = "UNIT"});
        columns.push_back({.field = "MULTIUNITDESCRIPT", .caption = "多单位"});
        columns.push_back({.field = "MULTIUNITQTY", .caption = "多单位数量"});
    }
    return columns;
}

// The conditions a statistic can offer, in the order in which the forms get them. StatisticScreen
// picks from this list by name. The lambda runs once, on the first call, and the static list lives
// on, so the returned reference stays valid.
const std::vector<TkvConditionControl>& AllControls() {
    static const std::vector<TkvConditionControl> controls = [] {
        std::vector<TkvConditionControl> c = {
            {.name = "edPartner", .caption = "往来单位:", .kind = TkvControlKind::Partner},
            {.name = "edGoods", .caption = "商品:", .kind = TkvControlKind::Goods},
            {.name = "edEmployeeId", .caption = "经手人:", .kind = TkvControlKind::Employee},
            {.name = "edStoreHouseId", .caption = "仓库:", .kind = TkvControlKind::Storehouse},
            {.name = "ckWithReturn", .caption = "是否统计退货", .kind = TkvControlKind::Check},
        };
        // The sale checks come last. Like the other controls, one of them reaches a form only when
        // a parameter of the statistic names it as its source.
        for (const auto& check : SaleKindChecks(true)) c.push_back(check);
        return c;
    }();
    return controls;
}

// A statistic: its registration, the parameters of its own conditions, the first control and the
// incoming object.
struct Statistic {
    TkvScreenName name;
    // Holds only what goes beyond the dates and the tree, which StatisticScreen adds to every
    // statistic. The sources named here also decide which controls the form gets.
    std::vector<TkvParamDecl> own;
    // Null where no control is named, as in the four sale return statistics.
    const char* firstFocus;
    // Set for the sales by partner, by employee and by goods; the other entries leave it null.
    const char* locate = nullptr;
};

// Where the four objects stand in a detail list's drill-down values (1 to 4): the statistic sends
// them in this order and the detail fills its lookups from them (other screens drill into the
// details the same way). The kinds of bill counted and the dates follow them.
struct DrillPositions {
    // The four numbers must be a permutation of 1 to 4. DrillValues writes to the position minus
    // 1, so a repeated number would leave one slot null, and a 0 or a 5 would make at() throw.
    int partner = 1;
    int goods = 2;
    int employee = 3;
    int storehouse = 4;
};

// A detail list: its registration and the order of its drill-down values.
struct Detail {
    TkvScreenName name;
    // Left out, this means partner, goods, employee, storehouse. Four entries of TradeScreens give
    // another order.
    DrillPositions positions = {};
};

// A statistic by one kind of object and the detail list it drills into.
struct TradeScreen {
    // Together with kind this selects columns, captions, styles and drill values for both halves
    // of the entry.
    Family family;
    int kind;
    Statistic statistic;
    Detail detail;
};

// Each object of a drill-down: the kind of statistic that sends it as its row's object, the
// statistic's lookup that sends it otherwise, the detail's lookup it fills and its position.
struct DrillObject {
    int kind;
    // The two sides may name the same object differently: edEmployeeId in the statistic is
    // edEmployee in the detail, and edStoreHouseId is edStoreHouse.
    const char* statistic;
    const char* detail;
    // A pointer to a member, so that one table serves all screens: applied to an entry's
    // positions, it reads that entry's own number.
    int DrillPositions::*position;
};
// The order of the rows is free, since the position decides where a value goes. There must be one
// row for each field of DrillPositions, because the size of this table sets the number of slots.
constexpr DrillObject kDrillObjects[] = {
    {.kind = kPartner, .statistic = "edPartner", .detail = "edPartner", .position = &DrillPositions::partner},
    {.kind = kGoods, .statistic = "edGoods", .detail = "edGoods", .position = &DrillPositions::goods},
    {.kind = kEmployee, .statistic = "edEmployeeId", .detail = "edEmployee", .position = &DrillPositions::employee},
    {.kind = kStorehouse, .statistic = "edStoreHouseId", .detail = "edStoreHouse", .position = &DrillPositions::storehouse},
};

// The drill-down values from the statistic (`out`) or as the detail reads them: the four objects in
// the detail's order, the purchases' with-returns flag or the sales' four kinds, the dates.
std::vector<const char*> DrillValues(const TradeScreen& t, bool out) {
    // Starts as four null slots; with valid positions the loop below fills each of them once.
    std::vector<const char*> values(std::size(kDrillObjects));
    // Purchases by employee have partner 1, goods 3, employee 2 and storehouse 4. Going out, the
    // slots become edPartner, @row:OBJECTID, edGoods, edStoreHouseId; as the detail reads them,
    // they are edPartner, edEmployee, edGoods, edStoreHouse. The row's object fills the slot of
    // the statistic's own kind, for which its form has no lookup.
    for (const auto& o : kDrillObjects)
        values.at(static_cast<std::size_t>(t.detail.positions.*o.position - 1)) = !out ? o.detail : o.kind == t.kind ? "@row:OBJECTID" : o.statistic;
    // The return families add no flags, so their lists have six values, those of the purchases
    // seven and those of the sales ten.
    if (t.family == Family::Purchase) values.push_back(out ? "ckWithReturn" : "@field:IsWithReturn");
    // One pair holds both names of a flag, so the check that is sent and the field that receives
    // it keep the same place.
    if (t.family == Family::Sale)
        for (const auto& [check, field] : {std::pair{"ckIncludeSale", "@field:IncludeSaleBill"}, std::pair{"ckIncludeSaleReturn", "@field:IncludeSaleReturnBill"},
                                           std::pair{"ckIncludeRetail", "@field:IncludeRetailBill"}, std::pair{"ckIncludeRetailReturn", "@field:IncludeRetailReturnBill"}})
            values.push_back(out ? check : field);
    // The dates stand after a number of values that depends on the family, so a new flag has to go
    // in before them on both sides. Adding it in this method does that.
    values.push_back("@begin");
    values.push_back("@end");
    return values;
}

// The two purchase families share one type and the two sale families the other, so a statistic and
// its detail list get the same one.
int ActionType(Family family) { return family == Family::Purchase || family == Family::PurchaseReturn ? 6 : 7; }

// Puts the sale flags in front of a statistic's own conditions. As they become part of own,
// StatisticScreen sends them and finds their controls in the same way as for the rest.
std::vector<TkvParamDecl> WithFlags(std::vector<TkvParamDecl> own) {
    std::vector<TkvParamDecl> all = SaleKindFlags(true);
    all.insert(all.end(), own.begin(), own.end());
    return all;
}

// Expands the first half of an entry. What differs between statistics comes from the entry or from
// the methods that switch on family and kind; the two exceptions, told by logical name, stand
// below.
TkvQueryScreen StatisticScreen(const TradeScreen& t) {
    const Statistic& s = t.statistic;
    TkvQueryScreen screen = NamedScreen(s.name, ActionType(t.family));
    // The class tree is of the same kind as the rows, and the node chosen in it goes out as
    // TREE_ID.
    screen.treeKind = t.kind;
    screen.params = {{.name = "STARTDATE", .source = "@begin"}, {.name = "ENDDATE", .source = "@end"}, {.name = "TREE_ID", .source = "@tree"}};
    // The entry's own parameters follow the three common ones, in the order in which the entry
    // lists them.
    screen.params.insert(screen.params.end(), s.own.begin(), s.own.end());
    // the controls the screen's parameters read
    for (const auto& c : AllControls())
        for (const auto& p : s.own)
            if (std::string(p.source) == c.name) {
                // The outer loop runs over AllControls, so the forms keep one order of controls
                // whatever the order of the parameters. Purchases by goods list partner, employee,
                // returns, storehouse and @multiunit; they get edPartner, edEmployeeId,
                // edStoreHouseId and ckWithReturn. @multiunit matches no control. The break keeps
                // a control that two parameters read from being added twice.
                screen.controls.push_back(c);
                break;
            }
    screen.columns = Head(t.family, t.kind);
    for (auto& m : Measures(t.family, t.kind)) screen.columns.push_back(m);
    // Comes before the two extra columns below, so those are not among the columns handed to it.
    ShowExtendedColumns(screen.columns, false);
    // Builds a string because logicalName is a C string, and comparing pointers would not compare
    // the text. The case has to match too. The added column starts hidden.
    if (std::string(s.name.logicalName) == "P_REPORT_PURCHASE_STOREHOUSE") screen.columns.push_back({.field = "GOODSUNIT", .visible = false});
    if (std::string(s.name.logicalName) == "P_REPORT_PURCHASE_VENDOR") screen.columns.push_back({.field = "GOODSID", .caption = "单位", .visible = false});
    screen.toolbar = TkvToolbarLayout::B;
    const bool purchase = t.family == Family::Purchase;
    // The target is the caption of the detail list in the same entry, so a renamed list is still
    // found.
    screen.drills = {{.action = "actShowDetail", .caption = purchase ? "显示明细" : "明细查询", .target = t.detail.name.caption, .params = DrillValues(t, true)}};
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
// The bit follows the place in the enumeration: Purchase 1, PurchaseReturn 2, Sale 4, SaleReturn
// 8, together 0xF. A fifth family would need a wider kAllFamilies.
constexpr unsigned FamilyBit(Family f) { return 1u << static_cast<unsigned>(f); }
// Gives partner 1, goods 2, storehouse 4 and employee 8, together 0xF.
constexpr unsigned KindBit(int kind) { return 1u << static_cast<unsigned>(kind); }
// 1 | 4 = 5, the families whose lists show quantities in and out separately.
constexpr unsigned kTrade = FamilyBit(Family::Purchase) | FamilyBit(Family::Sale);
// 2 | 8 = 10, the rest of kAllFamilies beside kTrade, so a family is in exactly one of the two
// masks.
constexpr unsigned kReturns = FamilyBit(Family::PurchaseReturn) | FamilyBit(Family::SaleReturn);
// 2 | 1 = 3. The other two kinds get no quantity or price column, only the amount.
constexpr unsigned kLines = KindBit(kGoods) | KindBit(kPartner);  // the lists by goods and by partner show lines

// One possible column of the detail lists. A list has it only if the bit of its family and the bit
// of its kind are both set.
struct DetailColumnRule {
    const char* field;
    // Reads field, which therefore has to stay declared above it, since members are initialised in
    // the order of their declaration. A rule that sets its own caption does not use this default.
    const char* caption = kv::client::CaptionOf(field);
    // Null means that the return lists use the normal caption too.
    const char* returnCaption;
    unsigned families;
    unsigned kinds;
};

// PARTNERNAME stands twice with kinds that do not overlap, so no list shows it twice: it comes
// before STOREHOUSENAME in the lists by employee and after it in those by goods. A list leaves out
// the name of its own object; for the operator, 0xF without 8 leaves 7, all kinds but the
// employee. Purchases by employee thus show date, code, bill type, partner, storehouse and amount.
const DetailColumnRule kDetailColumns[] = {
    {.field = "BILLDATE", .returnCaption = nullptr, .families = kAllFamilies, .kinds = kAllKinds},
    {.field = "BILLCODE", .returnCaption = nullptr, .families = kAllFamilies, .kinds = kAllKinds},
    {.field = "BILLTYPENAME", .returnCaption = nullptr, .families = kTrade | FamilyBit(Family::SaleReturn), .kinds = kAllKinds},
    {.field = "OPERATORNAME", .returnCaption = nullptr, .families = kAllFamilies, .kinds = kAllKinds & ~KindBit(kEmployee)},
    {.field = "PARTNERNAME", .returnCaption = nullptr, .families = kAllFamilies, .kinds = KindBit(kEmployee)},
    {.field = "STOREHOUSENAME", .caption = "仓库", .returnCaption = nullptr, .families = kAllFamilies, .kinds = kAllKinds & ~KindBit(kStorehouse)},
    {.field = "PARTNERNAME", .returnCaption = nullptr, .families = kAllFamilies, .kinds = KindBit(kGoods) | KindBit(kStorehouse)},
    {.field = "GOODSNAME", .returnCaption = nullptr, .families = kTrade, .kinds = KindBit(kPartner)},
    {.field = "OUTQTY", .caption = "出库数量", .returnCaption = nullptr, .families = kTrade, .kinds = kLines},
    {.field = "INQTY", .caption = "入库数量", .returnCaption = nullptr, .families = kTrade, .kinds = kLines},
    {.field = "QTY", .caption = "退货数量", .returnCaption = nullptr, .families = kReturns, .kinds = kLines},
    {.field = "PRICE", .caption = "单价", .returnCaption = "退货均价", .families = kAllFamilies, .kinds = kLines},
    {.field = "TOTALMONEY", .caption = "金额", .returnCaption = "退货金额", .families = kAllFamilies, .kinds = kAllKinds},
};

// The columns of a detail list: the rules' columns of its family and kind with their styles and
// footers, then the hidden state columns.
std::vector<TkvQueryColumn> DetailColumns(Family family, int kind) {
    // The two flags are independent: purchase picks the cost styles, returns picks the return
    // captions, and a purchase return list has both.
    const bool purchase = family == Family::Purchase || family == Family::PurchaseReturn;
    const bool returns = (FamilyBit(family) & kReturns) != 0;
    std::vector<TkvQueryColumn> columns;
    for (const auto& rule : kDetailColumns) {
        // QTY has the families 10 and the kinds 3. For purchases by goods, 10 & 1 is 0 and the
        // rule is passed over; for sale returns by goods, 10 & 8 and 3 & 2 are both nonzero and
        // the column is taken.
        if (!(rule.families & FamilyBit(family)) || !(rule.kinds & KindBit(kind))) continue;
        // PRICE, for example, reads 单价 in the sale lists and 退货均价 in the sale return lists.
        TkvQueryColumn c{.field = rule.field, .caption = returns && rule.returnCaption ? rule.returnCaption : rule.caption};
        // A string, so that the tests below compare text; with the bare pointers they would
        // compare addresses.
        const std::string f = rule.field;
        if (f == "BILLDATE") c.dateOnly = true;
        if (f == "BILLCODE") c.footer = F::Count, c.footerText = "共计:0条明细";
        if (f == "OUTQTY" || f == "INQTY" || f == "QTY") c.footer = F::Sum, c.style = "StyleQty";
        // The price on a purchase is what the goods cost, so it takes the cost style; the price on
        // a sale does not.
        if (f == "PRICE") c.style = purchase ? "StyleCostPrice" : "StylePrice";
        if (f == "TOTALMONEY") {
            // The footer sum holds for every list; the exception below concerns the style alone.
            c.footer = F::Sum;
            // the purchase list by storehouse keeps the framework's formats
            if (!(family == Family::Purchase && kind == kStorehouse)) c.style = purchase ? "StyleCostSum" : "StyleMoney";
        }
        columns.push_back(c);
    }
    columns.push_back({.field = "BILLSTATUS", .caption = "单据状态", .visible = false});
    columns.push_back({.field = "SPECIAL_ID", .caption = "红冲单据", .visible = false});
    // The sale return lists alone declare the bill's id here.
    if (family == Family::SaleReturn) columns.push_back({.field = "BILLID", .caption = "单据", .visible = false});
    return columns;
}

// Expands the second half of an entry. It works out its drill-down order from the same positions
// as the statistic, so a change of order is made in the entry alone.
TkvQueryScreen DetailScreen(const TradeScreen& t) {
    const Detail& d = t.detail;
    TkvQueryScreen screen = NamedScreen(d.name, ActionType(t.family));
    // The drill-down fills these lookups by name, so their names have to be the ones in the detail
    // column of kDrillObjects.
    screen.controls = BillLineLookups();
    screen.params = {{.name = "STARTDATE", .source = "@begin"}, {.name = "ENDDATE", .source = "@end"}};
    // The branch for employeeFirst below addresses the entries 0 to 3 one by one, so there must be
    // at least four.
    const std::vector<TkvParamDecl> ids = BillLineIds();
    switch (t.family) {
    // the kinds of bill counted: the statistic's, or as its check boxes open when the clerk opens the
    // list by itself
    case Family::Purchase: screen.params.push_back({.name = "IsWithReturn", .source = "@field:IsWithReturn??1"}); break;
    case Family::Sale:
        for (const auto& [name, field] : {std::pair{"IncludeSaleBill", "@field:IncludeSaleBill??1"},
                                          std::pair{"IncludeSaleReturnBill", "@field:IncludeSaleReturnBill??1"},
                                          std::pair{"IncludeRetailBill", "@field:IncludeRetailBill??1"},
                                          std::pair{"IncludeRetailReturnBill", "@field:IncludeRetailReturnBill??1"}})
            screen.params.push_back({.name = name, .source = field});
        break;
    // The return families have no such flags; DrillValues sends none for them either.
    default: break;
    }
    // the two return lists by partner send the employee first
    const bool employeeFirst = (FamilyBit(t.family) & kReturns) && t.kind == kPartner;
    // Only the first two change places: the ids 0, 1, 2, 3 go out as 1, 0, 2, 3.
    if (employeeFirst) {
        screen.params.push_back(ids[1]);
        screen.params.push_back(ids[0]);
        screen.params.push_back(ids[2]);
        screen.params.push_back(ids[3]);
    } else {
        screen.params.insert(screen.params.end(), ids.begin(), ids.end());
    }
    screen.columns = DetailColumns(t.family, t.kind);
    // The values arrive by position, so this list has to match the one the statistic sends, slot
    // by slot. Calling DrillValues with the same entry ensures it.
    screen.drillIn = DrillValues(t, false);
    screen.conditionsLocked = true;
    screen.redWordFilter = true;
    screen.standalone = false;
    return screen;
}

// Each statistic beside the detail list it drills into. The statistic's own parameters read the
// conditions p (partner), g (goods), e (employee), s (storehouse) and w (with returns); its
// drill-down sends the detail's values (DrillValues), the detail keeping the kinds of bill counted
// in its fields (@field:...).
const std::vector<TradeScreen>& TradeScreens() {
    // These pointers refer to string literals, which last as long as the program, so the static
    // table can keep them after this call has returned. Their text must equal the names in
    // AllControls, or the statistic would get no such control.
    const char* p = "edPartner";
    const char* g = "edGoods";
    const char* e = "edEmployeeId";
    const char* s = "edStoreHouseId";
    const char* w = "ckWithReturn";
    // Four families by four kinds, built once on the first call. No statistic has a condition for
    // its own kind: the ones by goods take partner, employee and storehouse, and the goods come
    // from the tree or the current row. The statistics by goods also send AMULTIUNITDESCRIPT.
    // Where positions are written out, they bring the row's object to slot 2; the other entries
    // keep the default order.
    static const std::vector<TradeScreen> screens = {
        {.family = Family::Purchase, .kind = kEmployee,
         .statistic = {.name = {.caption = "采购统计(按职员)", .actionClass = "TkvEmployeePurchaseReportAction", .formClass = "TfmPurchaseReport_Employes", .id = 0x3B70BFFD01254814, .logicalName = "P_REPORT_PURCHASE_EMPLOYEE"},
          .own = {{.name = "PARTNER_ID", .source = p}, {.name = "GOODS_ID", .source = g}, {.name = "STOREHOUSE_ID", .source = s}, {.name = "IsWithReturn", .source = w}},
          .firstFocus = "edGoods"},
         .detail = {.name = {.caption = "采购明细查询(按职员)", .actionClass = "TkvPurchaseEmployeeDetailQueryAction", .formClass = "TfmPurchaseDetailReport_Employee", .id = 0x0041CA3201054B2C, .logicalName = "P_REPORT_PURCHASE_EMPLOYEE_DT"}, .positions = {.partner = 1, .goods = 3, .employee = 2, .storehouse = 4}}},
        {.family = Family::Purchase, .kind = kGoods,
         .statistic = {.name = {.caption = "采购统计(按商品)", .actionClass = "TkvGoodsPurchaseReportAction", .formClass = "TfmPurchaseReport_Goods", .id = 0x4CD25A3401254814, .logicalName = "P_REPORT_PURCHASE_GOODS"},
          .own = {{.name = "PARTNER_ID", .source = p}, {.name = "EMPLOYEE_ID", .source = e}, {.name = "IsWithReturn", .source = w}, {.name = "STOREHOUSE_ID", .source = s}, {.name = "AMULTIUNITDESCRIPT", .source = "@multiunit"}},
          .firstFocus = "edPartner"},
         .detail = {.name = {.caption = "采购明细查询(按商品)", .actionClass = "TkvPurchaseGoodsDetailQueryAction", .formClass = "TfmPurchaseDetailReport_Goods", .id = 0x4960D86701054B2C, .logicalName = "P_REPORT_PURCHASE_GOODS_DT"}}},
        {.family = Family::Purchase, .kind = kStorehouse,
         .statistic = {.name = {.caption = "采购统计(按仓库)", .actionClass = "TkvStoreHousePurchaseReportAction", .formClass = "TfmPurchaseReport_Storehouse", .id = 0x045F428F01064B2C, .logicalName = "P_REPORT_PURCHASE_STOREHOUSE"},
          .own = {{.name = "PARTNER_ID", .source = p}, {.name = "EMPLOYEE_ID", .source = e}, {.name = "GOODS_ID", .source = g}, {.name = "IsWithReturn", .source = w}},
          .firstFocus = "edGoods"},
         .detail = {.name = {.caption = "采购明细查询(按仓库)", .actionClass = "TkvPurchaseStoreHouseDetailQueryAction", .formClass = "TfmPurchaseDetailReport_StoreHouse", .id = 0x56BD927901054B2C, .logicalName = "P_REPORT_PURCHASE_STOREHOUSE_DT"}, .positions = {.partner = 1, .goods = 3, .employee = 4, .storehouse = 2}}},
        {.family = Family::Purchase, .kind = kPartner,
         .statistic = {.name = {.caption = "采购统计(按供应商)", .actionClass = "TkvVendorPurchaseReportAction", .formClass = "TfmPurchaseReport_Vendor", .id = 0x2B07C27401254814, .logicalName = "P_REPORT_PURCHASE_VENDOR"},
          .own = {{.name = "EMPLOYEE_ID", .source = e}, {.name = "GOODS_ID", .source = g}, {.name = "STOREHOUSE_ID", .source = s}, {.name = "IsWithReturn", .source = w}},
          .firstFocus = "edGoods"},
         .detail = {.name = {.caption = "采购明细查询(按供应商)", .actionClass = "TkvPurchasePartnerDetailQueryAction", .formClass = "TfmPurchaseDetailReport_Partner", .id = 0x7C1D1B2D01054B2C, .logicalName = "P_REPORT_PURCHASE_PARTNER_DT"}}},
        {.family = Family::PurchaseReturn, .kind = kEmployee,
         .statistic = {.name = {.caption = "采购退货统计(按职员)", .actionClass = "TkvEmployeePurchaseReturnReportAction", .formClass = "TfmPurchaseReturnReport_Employee", .id = 0x7DDC9ECB01054B2C, .logicalName = "P_REPORT_PCRETURN_EMPLOYEE"},
          .own = {{.name = "Partner_Id", .source = p}, {.name = "Goods_Id", .source = g}, {.name = "STOREHOUSE_ID", .source = s}},
          .firstFocus = "edGoods"},
         .detail = {.name = {.caption = "采购退货明细查询(按职员)", .actionClass = "TkvPurchaseReturnEmployeeDetailQueryAction", .formClass = "TfmPurchaseReturnDetailReport_Employee", .id = 0x459B4B7401054B2C, .logicalName = "P_REPORT_PCRETURN_EMPLOYEE_DT"}}},
        {.family = Family::PurchaseReturn, .kind = kGoods,
         .statistic = {.name = {.caption = "采购退货统计(按商品)", .actionClass = "TkvGoodsPurchaseReturnReportAction", .formClass = "TfmPurchaseReturnReport_Goods", .id = 0x32472DDA01054B2C, .logicalName = "P_REPORT_PURCHASERETURN_GOODS"},
          .own = {{.name = "Partner_Id", .source = p}, {.name = "EMPLOYEE_ID", .source = e}, {.name = "STOREHOUSE_ID", .source = s}, {.name = "AMULTIUNITDESCRIPT", .source = "@multiunit"}},
          .firstFocus = "edPartner"},
         .detail = {.name = {.caption = "采购退货明细查询(按商品)", .actionClass = "TkvPurchaseReturnGoodsDetailQueryAction", .formClass = "TfmPurchaseReturnDetailReport_Goods", .id = 0x4DD1C30701054B2C, .logicalName = "P_REPORT_PCRETURN_GOODS_DT"}}},
        {.family = Family::PurchaseReturn, .kind = kPartner,
         .statistic = {.name = {.caption = "采购退货统计(按供应商)", .actionClass = "TkvPartnerPurchaseReturnReportAction", .formClass = "TfmPurchaseReturnReport_Partner", .id = 0x5CE7371F01054B2C, .logicalName = "P_REPORT_PURCHASERETURN_PARTNER"},
          .own = {{.name = "Goods_Id", .source = g}, {.name = "EMPLOYEE_ID", .source = e}, {.name = "STOREHOUSE_ID", .source = s}},
          .firstFocus = "edGoods"},
         .detail = {.name = {.caption = "采购退货明细查询(按供应商)", .actionClass = "TkvPurchaseReturnPartnerDetailQueryAction", .formClass = "TfmPurchaseReturnDetailReport_Partner", .id = 0x141A486501054B2C, .logicalName = "P_REPORT_PCRETURN_PARTNER_DT"}}},
        {.family = Family::PurchaseReturn, .kind = kStorehouse,
         .statistic = {.name = {.caption = "采购退货统计(按仓库)", .actionClass = "TkvStoreHousePurchaseReturnReportAction", .formClass = "TfmPurchaseReturnReport_StoreHouse", .id = 0x5A42C45201054B2C, .logicalName = "P_REPORT_PCRETURN_STOREHOUSE"},
          .own = {{.name = "Partner_Id", .source = p}, {.name = "EMPLOYEE_ID", .source = e}, {.name = "Goods_Id", .source = g}},
          .firstFocus = "edGoods"},
         .detail = {.name = {.caption = "采购退货明细查询(按仓库)", .actionClass = "TkvPurchaseReturnStoreHouseDetailQueryAction", .formClass = "TfmPurchaseReturnDetailReport_StoreHouse", .id = 0x6FE5175201054B2C, .logicalName = "P_REPORT_PCRETURN_STOREHOUSE_DT"}}},
        {.family = Family::Sale, .kind = kPartner,
         .statistic = {.name = {.caption = "销售统计(按客户)", .actionClass = "TkvCustomerSaleReportAction", .formClass = "TfmSaleReport_Customer", .id = 0x45E54A580119BD20, .logicalName = "P_REPORT_SALE_Customer"},
          .own = WithFlags({{.name = "Goods_Id", .source = g}, {.name = "EMPLOYEE_ID", .source = e}, {.name = "STOREHOUSE_ID", .source = s}}),
          .firstFocus = "edGoods", .locate = "PartnerId"},
         .detail = {.name = {.caption = "销售明细查询(按客户)", .actionClass = "TkvSalePartnerDetailQueryAction", .formClass = "TfmSaleDetailReport_Partner", .id = 0x2729066B01054B2C, .logicalName = "P_REPORT_SALE_PARTNER_DT"}}},
        {.family = Family::Sale, .kind = kEmployee,
         .statistic = {.name = {.caption = "销售统计(按职员)", .actionClass = "TkvEmployeeSaleReportAction", .formClass = "TfmSaleReport_Employee", .id = 0x40D8E829011770D8, .logicalName = "P_REPORT_SALE_Employee"},
          .own = WithFlags({{.name = "Partner_Id", .source = p}, {.name = "Goods_Id", .source = g}, {.name = "STOREHOUSE_ID", .source = s}}),
          .firstFocus = "edGoods", .locate = "UserId"},
         .detail = {.name = {.caption = "销售明细查询(按职员)", .actionClass = "TkvSaleEmployeeDetailQueryAction", .formClass = "TfmSaleDetailReport_Employee", .id = 0x46E326CB01054B2C, .logicalName = "P_REPORT_SALE_EMPLOYEE_DT"}, .positions = {.partner = 1, .goods = 3, .employee = 2, .storehouse = 4}}},
        {.family = Family::Sale, .kind = kGoods,
         .statistic = {.name = {.caption = "销售统计(按商品)", .actionClass = "TkvGoodsSaleReportAction", .formClass = "TfmSaleReport_Goods", .id = 0x3964B31F011770D8, .logicalName = "P_REPORT_SALE_GOODS"},
          .own = WithFlags({{.name = "Partner_Id", .source = p}, {.name = "EMPLOYEE_ID", .source = e}, {.name = "STOREHOUSE_ID", .source = s}, {.name = "AMULTIUNITDESCRIPT", .source = "@multiunit"}}),
          .firstFocus = "edPartner", .locate = "GoodsId"},
         .detail = {.name = {.caption = "销售明细查询(按商品)", .actionClass = "TkvSaleGoodsDetailQueryAction", .formClass = "TfmSaleDetailReport_Goods", .id = 0x4D3A1A2101054B2C, .logicalName = "P_REPORT_SALE_GOODS_DT"}}},
        {.family = Family::Sale, .kind = kStorehouse,
         .statistic = {.name = {.caption = "销售统计(按仓库)", .actionClass = "TkvStoreHouseSaleReportAction", .formClass = "TfmSaleReport_StoreHouse", .id = 0x71E52C4F011770D8, .logicalName = "P_REPORT_SALE_StoreHouse"},
          .own = WithFlags({{.name = "Partner_Id", .source = p}, {.name = "EMPLOYEE_ID", .source = e}, {.name = "Goods_Id", .source = g}}),
          .firstFocus = "edGoods"},
         .detail = {.name = {.caption = "销售明细查询(按仓库)", .actionClass = "TkvSaleStoreHouseDetailQueryAction", .formClass = "TfmSaleDetailReport_StoreHouse", .id = 0x4F08DAF901054B2C, .logicalName = "P_REPORT_SALE_STOREHOUSE_DT"}, .positions = {.partner = 1, .goods = 3, .employee = 4, .storehouse = 2}}},
        {.family = Family::SaleReturn, .kind = kEmployee,
         .statistic = {.name = {.caption = "销售退货统计(按职员)", .actionClass = "TkvEmployeeSaleReturnReportAction", .formClass = "TfmSaleReturnReport_Employee", .id = 0x53CEBF0201054B2C, .logicalName = "P_REPORT_SALERETURN_EMPLOYEE"},
          .own = {{.name = "Partner_Id", .source = p}, {.name = "Goods_Id", .source = g}, {.name = "STOREHOUSE_ID", .source = s}},
          .firstFocus = nullptr},
         .detail = {.name = {.caption = "销售退货明细查询(按职员)", .actionClass = "TkvSaleReturnEmployeeDetailQueryAction", .formClass = "TfmSaleReturnDetailReport_Employee", .id = 0x6BCAA0AD01054B2C, .logicalName = "P_REPORT_SALERETURN_EMPLOYEE_DT"}}},
        {.family = Family::SaleReturn, .kind = kGoods,
         .statistic = {.name = {.caption = "销售退货统计(按商品)", .actionClass = "TkvGoodsSaleReturnReportAction", .formClass = "TfmSaleReturnReport_Goods", .id = 0x2EF6534301054B2C, .logicalName = "P_REPORT_SALERETURN_GOODS"},
          .own = {{.name = "Partner_Id", .source = p}, {.name = "EMPLOYEE_ID", .source = e}, {.name = "STOREHOUSE_ID", .source = s}, {.name = "AMULTIUNITDESCRIPT", .source = "@multiunit"}},
          .firstFocus = nullptr},
         .detail = {.name = {.caption = "销售退货明细查询(按商品)", .actionClass = "TkvSaleReturnGoodsDetailQueryAction", .formClass = "TfmSaleReturnDetailReport_Goods", .id = 0x35A6B79B01054B2C, .logicalName = "P_REPORT_SALERETURN_GOODS_DT"}}},
        {.family = Family::SaleReturn, .kind = kPartner,
         .statistic = {.name = {.caption = "销售退货统计(按客户)", .actionClass = "TkvPartnerSaleReturnReportAction", .formClass = "TfmSaleReturnReport_Partner", .id = 0x47ADB81B01054B2C, .logicalName = "P_REPORT_SALERETURN_PARTNER"},
          .own = {{.name = "Goods_Id", .source = g}, {.name = "EMPLOYEE_ID", .source = e}, {.name = "STOREHOUSE_ID", .source = s}},
          .firstFocus = nullptr},
         .detail = {.name = {.caption = "销售退货明细查询(按客户)", .actionClass = "TkvSaleReturnPartnerDetailQueryAction", .formClass = "TfmSaleReturnDetailReport_Partner", .id = 0x7634B11501054B2C, .logicalName = "P_REPORT_SALERETURN_PARTNER_DT"}}},
        {.family = Family::SaleReturn, .kind = kStorehouse,
         .statistic = {.name = {.caption = "销售退货统计(按仓库)", .actionClass = "TkvStoreHouseSaleReturnReportAction", .formClass = "TfmSaleReturnReport_StoreHouse", .id = 0x23D7442201054B2C, .logicalName = "P_REPORT_SALERETURN_STOREHOUSE"},
          .own = {{.name = "Partner_Id", .source = p}, {.name = "EMPLOYEE_ID", .source = e}, {.name = "Goods_Id", .source = g}},
          .firstFocus = nullptr},
         .detail = {.name = {.caption = "销售退货明细查询(按仓库)", .actionClass = "TkvSaleReturnStoreHouseDetailQueryAction", .formClass = "TfmSaleReturnDetailReport_StoreHouse", .id = 0x28C34B1A01054B2C, .logicalName = "P_REPORT_SLRETURN_STOREHOUSE_DT"}}},
    };
    return screens;
}

} // namespace

// Registers the first halves. Their drills name the detail lists only by caption, so drilling down
// also needs DeclareTradeDetails to have registered those lists.
void DeclareTradeStatistics() {
    for (const auto& t : TradeScreens()) AddQueryScreen(StatisticScreen(t));
}

// Walks the same entries again for the second halves, so each statistic has its detail list.
void DeclareTradeDetails() {
    for (const auto& t : TradeScreens()) AddQueryScreen(DetailScreen(t));
}

// Registers two linked screens: the sales bill by bill, and the cost of the lines of one bill.
// They belong to no family or kind and are therefore built directly, outside TradeScreens.
void DeclareSaleByBill() {
    TkvQueryScreen s{.caption = "销售统计(按单据)", .actionClass = "TkvSaleReport_BillAction", .formClass = "TfmSaleReport_Bill", .actionType = 7, .id = 0x3DC5CCB301054B2C, .logicalName = "SALEREPORT_BILL",
                     .method = "ExecuteQuery"};
    s.controls = {{.name = "edPartner", .caption = "往来单位:", .kind = TkvControlKind::Partner}, {.name = "edEmployee", .caption = "经手人:", .kind = TkvControlKind::Employee}};
    // The names are columns with a table prefix, such as A.PARTNER_ID, unlike the plain parameter
    // names of the statistics. The period is a single condition on the bill date, taken from
    // @range, where the statistics send a start and an end.
    s.params = {{.name = "A.SRCShop_Id", .source = "@shop"}, {.name = "A.PARTNER_ID", .source = "edPartner"}, {.name = "A.Operator_Id", .source = "edEmployee"}, {.name = "a.BILLDATE", .source = "@range"}};
    // BILLID is hidden from the clerk; the drill below reads that field from the row to tell which
    // bill to open.
    s.columns = {{.field = "BILLDATE", .dateOnly = true},
                 {.field = "BILLCODE", .footer = F::Count, .footerText = "共计0张单据"},
                 {.field = "CUSTOMCODE"},
                 {.field = "BILLTYPENAME"},
                 {.field = "OPERATORNAME"},
                 {.field = "PARTNERNAME"},
                 {.field = "TOTALMONEY", .caption = "销售收入", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "COSTSUM", .caption = "销售成本", .style = "StyleCostSum", .footer = F::Sum},
                 {.field = "PROFITSUM", .caption = "销售毛利", .style = "StyleCostSum", .footer = F::Sum},
                 {.field = "REMARK"},
                 {.field = "BILLID", .caption = "单据", .visible = false}};
    s.toolbar = TkvToolbarLayout::B;
    // The target is the caption of the screen declared below. The one value sent, the bill's id,
    // arrives there as @field:BillId.
    s.drills = {{.action = "actShowCostDetail", .caption = "成本明细", .target = "销售成本明细", .params = {"@row:BILLID"}, .objectRowsOnly = false, .fromZero = true}};
    s.enterOpensBill = true;
    s.firstFocus = "edPartner";
    AddQueryScreen(std::move(s));

    // The lines of the bill a row of the list above opens, with their cost and gross profit (empty
    // for a user who may not see cost); opened without a bill it shows none.
    TkvQueryScreen cost = NamedScreen({.caption = "销售成本明细", .actionClass = "TkvSaleCostReportAction", .formClass = "TfmSaleCostReport", .id = 0x5E39E0FF01054B2C, .logicalName = "SALECOSTREPORT"}, 7);
    cost.method = "ExecuteQuery";
    // The lines are chosen by their bill, so this screen has no period and sends no dates.
    cost.dates = false;
    // BillId is the field that drillIn below fills, so the two names have to stay alike. Without a
    // value the parameter is 0.
    cost.params = {{.name = "A.Bill_Id", .source = "@field:BillId??0"}};
    // QTY, TOTALMONEY, COSTSUM and PROFIT are summed in the footer, the two unit prices are not.
    // Cost and profit take the cost styles, as in the sale statistics.
    cost.columns = {{.field = "GOODSCODE", .caption = "商品编号"},
                    {.field = "BARCODE"},
                    {.field = "GOODSNAME", .width = 160},
                    {.field = "UNIT"},
                    {.field = "QTY", .caption = "销售数量", .style = "StyleQty", .footer = F::Sum},
                    {.field = "PRICE", .caption = "销售单价", .style = "StylePrice"},
                    {.field = "TOTALMONEY", .caption = "销售金额", .style = "StyleMoney", .footer = F::Sum},
                    {.field = "COSTPRICE", .caption = "成本单价", .style = "StyleCostPrice"},
                    {.field = "COSTSUM", .caption = "成本金额", .style = "StyleCostSum", .footer = F::Sum},
                    {.field = "PROFIT", .caption = "毛利", .style = "StyleCostSum", .footer = F::Sum}};
    // Has to come after the columns are assigned, since the assignment replaces the whole list.
    ShowExtendedColumns(cost.columns, false);
    // One entry, matching the single value in the drill's params above; a second value there would
    // need its field here.
    cost.drillIn = {"@field:BillId"};
    cost.showChart = true;
    cost.chartLabel = "GOODSNAME";
    cost.chartValues = {{.caption = "销售数量", .field = "QTY"}, {.caption = "成本金额", .field = "COSTSUM"}};
    cost.standalone = false;
    AddQueryScreen(std::move(cost));
}

} // namespace kv::queries
