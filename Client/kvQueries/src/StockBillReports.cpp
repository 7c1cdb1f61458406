// The stock and production bill reports: for each kind of bill (cost change, loss, transfer,
// overflow, gifts received and given, assembly split, other receipts and issues, finished goods,
// material requests and returns) a statistic per goods over a period and the detail list of one
// goods' lines it drills into, as declarations from one table. The transfer statistic adds its move
// mode, which runs the query again when the clerk changes it.
#include "QueryScreen.hpp"
#include "fuQueryAction.hpp"

#include <QGridLayout>
#include <QRadioButton>

#include <string>

namespace kv::queries {

using namespace kv::client;

namespace {

using F = TkvFooterKind;

// "调拨单统计": the move mode (所有, 同价调拨, 变价调拨) is a parameter; once a query has run, choosing
// another mode runs it again.
class TfmMoveGoodsReport : public TfmQueryAction {
public:
    // The base constructor runs first and gives ConditionsLayout() its grid; the mode buttons are
    // then added under the declared conditions. The three buttons share one parent widget, so Qt
    // keeps exactly one of them checked without a button group.
    TfmMoveGoodsReport(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmQueryAction(action, screen) {
        // Created without a parent: adding it to the conditions grid below hands it to that grid's
        // widget, and the buttons go with it as its children.
        auto* modes = new QWidget;
        auto* layout = new QHBoxLayout(modes);
        layout->setContentsMargins(0, 0, 0, 0);
        rbAll = new QRadioButton(QStringLiteral("所有"));
        rbSamePrice = new QRadioButton(QStringLiteral("同价调拨"));
        rbDiffPrice = new QRadioButton(QStringLiteral("变价调拨"));
        rbAll->setObjectName(QStringLiteral("rbAll"));
        rbSamePrice->setObjectName(QStringLiteral("rbSamePrice"));
        rbDiffPrice->setObjectName(QStringLiteral("rbDiffPrice"));
        // Checked before the signals are connected, so the form opens on mode 0 and nothing runs
        // while it is being built.
        rbAll->setChecked(true);
        for (auto* r : {rbAll, rbSamePrice, rbDiffPrice}) {
            layout->addWidget(r);
            // Uses clicked rather than toggled: one change of mode toggles two buttons, the old
            // one off and the new one on, while clicked comes once and only from the clerk. A
            // click on the button already chosen also arrives here, and ModeClicked() drops it.
            connect(r, &QRadioButton::clicked, this, [this] { ModeClicked(); });
        }
        auto* grid = ConditionsLayout();
        // rowCount() is the row after the last one in use, so the buttons land below the controls
        // built from the declaration, however many there are, and span four columns.
        grid->addWidget(modes, grid->rowCount(), 0, 1, 4);
    }

    // Assigned in the constructor body, after the base is built. Virtual calls made during the
    // base's construction resolve to the base's own versions, so they do not reach Mode() while
    // these pointers are still unset.
    QRadioButton* rbAll;
    QRadioButton* rbSamePrice;
    QRadioButton* rbDiffPrice;

    // 0 for 所有, 1 for 同价调拨, 2 for 变价调拨. These numbers go to the query as AMOVEMODE, so they must
    // not be renumbered to follow a new order of the buttons. rbAll is not tested: it is what
    // remains when neither of the others is checked.
    int Mode() const { return rbDiffPrice->isChecked() ? 2 : rbSamePrice->isChecked() ? 1 : 0; }

    // Answers the one source name that exists only on this form, "@movemode", which both the query
    // parameter AMOVEMODE and the drill to the detail list use. Every other source falls through
    // to the base, so dates, controls and the multi-unit switch resolve as on the plain form.
    QVariant SourceValue(const QString& source) const override {
        if (source == QLatin1String("@movemode")) return Mode();
        return TfmQueryAction::SourceValue(source);
    }

protected:
    // Notes the mode at the moment the parameters are bound, so that ModeClicked() compares the
    // buttons with what the query was given and not with the previous click. The binding itself
    // and its result are the base's.
    bool BindQueryParams(TkvQueryParamObject& params) override {
        queried_ = Mode();
        return TfmQueryAction::BindQueryParams(params);
    }

private:
    // Runs the query again only if one has run and the mode differs from its mode. Before the
    // first query queried_ is -1 and a click merely sets the condition. After a query in mode 0, a
    // click on 同价调拨 gives 1 against 0 and reruns; a second click on it gives 1 against 1 and does
    // nothing.
    void ModeClicked() {
        if (queried_ != -1 && Mode() != queried_) RunQuery();
    }
    int queried_ = -1;  // the mode of the last query; -1 before the first
};

// The goods of a detail list: the statistic's row fills it, the clerk does not change it.
const TkvConditionControl kDrilledGoods{.name = "edGoods", .caption = "商品", .kind = TkvControlKind::Goods, .locked = true};

// A kind of stock bill: its statistic and detail list.
struct StockKind {
    // The identity of the statistic's screen; Statistic() builds everything else from the captions
    // and flags below.
    TkvScreenName statistic;
    // Its caption has a second use: Statistic() takes it as the drill's target. Both ends read
    // this one field, so renaming the detail list here keeps the double-click working.
    TkvScreenName detail;
    const char* qty;       // the quantity's caption
    const char* sum;       // the amount's caption
    // Touches both screens. The statistic gets a control, a parameter and one more value in its
    // drill; the detail list gets the matching entry in drillIn, a parameter and a visible partner
    // column. The two sides have to change together.
    bool partner = false;  // the gifts: a partner condition
    bool multiUnit = true; // the statistic sends AMULTIUNITDESCRIPT
    // Applies to the statistic and to the detail list alike: when false, the count and the sums
    // are set to None in both.
    bool footer = true;    // sums and counts under the grids
    // Independent of multiUnit: this one decides about columns, the other about a parameter. The
    // finished goods and material request rows switch the columns off and still send
    // AMULTIUNITDESCRIPT.
    bool extShown = true;  // the statistic shows the multi-unit and extended-property columns
};

// One row yields two screens, so a further kind with the same shape needs only a row here. Flags
// left out keep their defaults from StockKind: the loss row, for example, has no partner, sends
// the multi-unit parameter, and shows footers and extended columns. The rows are registered in
// this order.
const StockKind kKinds[] = {
    {.statistic = {.caption = "报损单统计", .actionClass = "TkvLossReportAction", .formClass = "TfmLossReport", .id = 0x4A00CED8010EC2E0, .logicalName = "P_REPORT_LOSS"},
     .detail = {.caption = "报损明细查询", .actionClass = "TkvLossDetailReportAction", .formClass = "TfmLossDetailReport", .id = 0x4C6B8A8900C7974C, .logicalName = "P_REPORT_LOSS_DT"},
     .qty = "报损数量", .sum = "报损金额"},
    {.statistic = {.caption = "报溢单统计", .actionClass = "TkvOverflowReportAction", .formClass = "TfmOverflowReport", .id = 0x79E7B1B4010EC2E0, .logicalName = "P_REPORT_OVERFLOW"},
     .detail = {.caption = "报溢明细查询", .actionClass = "TkvOverFlowDetailReportAction", .formClass = "TfmOverFlowDetailReport", .id = 0x6718167100C7974C, .logicalName = "P_REPORT_OVERFLOW_DT"},
     .qty = "报溢数量", .sum = "报溢金额"},
    {.statistic = {.caption = "获赠单统计", .actionClass = "TkvSendInReportAction", .formClass = "TfmSendInReport", .id = 0x764F5975010EC2E0, .logicalName = "P_REPORT_SENDIN"},
     .detail = {.caption = "获赠明细查询", .actionClass = "TkvSendInDetailReportAction", .formClass = "TfmSendInDetailReport", .id = 0x677FBE6900C7974C, .logicalName = "P_REPORT_SendIn_DT"},
     .qty = "获赠数量", .sum = "获赠金额", .partner = true},
    {.statistic = {.caption = "赠送单统计", .actionClass = "TkvSendOutReportAction", .formClass = "TfmSendOutReport", .id = 0x05CC4FA2010EC2E0, .logicalName = "P_REPORT_SENDOUT"},
     .detail = {.caption = "赠送明细查询", .actionClass = "TkvSendOutDetailReportAction", .formClass = "TfmSendOutDetailReport", .id = 0x4E81693F00C7974C, .logicalName = "P_REPORT_SENDOUT_DT"},
     .qty = "赠送数量", .sum = "赠送金额", .partner = true},
    {.statistic = {.caption = "其他入库单统计", .actionClass = "TkvOtherInReportAction", .formClass = "TfmOtherInReport", .id = 0x123C722B01244E48, .logicalName = "P_REPORT_OTHERIN"},
     .detail = {.caption = "其他入库明细查询", .actionClass = "TkvOtherInDetailReportAction", .formClass = "TfmOtherInDetailReport", .id = 0x0DECCC3501244E48, .logicalName = "P_REPORT_OTHERIN_DT"},
     .qty = "入库数量", .sum = "入库金额", .footer = false},
    {.statistic = {.caption = "其他出库单统计", .actionClass = "TkvOtherOutReportAction", .formClass = "TfmOtherOutReport", .id = 0x07DC2D6A01244E48, .logicalName = "P_REPORT_OTHEROUT"},
     .detail = {.caption = "其他出库明细查询", .actionClass = "TkvOtherOutDetailReportAction", .formClass = "TfmOtherOutDetailReport", .id = 0x6111AFFC01244E48, .logicalName = "P_REPORT_OTHEROUT_DT"},
     .qty = "出库数量", .sum = "出库金额", .footer = false},
    {.statistic = {.caption = "成品入库单统计", .actionClass = "TkvReportEndProductInAction", .formClass = "TfmReportEndProductIn", .id = 0x551E59F200E54E48, .logicalName = "P_REPORT_ENDPRODUCTIN "},
     .detail = {.caption = "成品入库明细查询", .actionClass = "TkvReportEndProductInDTAction", .formClass = "TfmReportEndProductInDT", .id = 0x6744DB2500E54E48, .logicalName = "P_REPORT_ENDPRODUCTIN_DT"},
     .qty = "入库数量", .sum = "入库金额", .footer = false, .extShown = false},
    {.statistic = {.caption = "领料单统计", .actionClass = "TkvReportMaterialRequestAction", .formClass = "TfmReportMaterialRequest", .id = 0x7672057800E54E48, .logicalName = "P_REPORT_MATERIALREQUEST"},
     .detail = {.caption = "领料明细查询", .actionClass = "TkvReportMaterialRequestDtAction", .formClass = "TfmReportMaterrialReQusetDT", .id = 0x40C80D0F00E54E48, .logicalName = "P_REPORT_MATERIALREQUEST_DT"},
     .qty = "领料数量", .sum = "领料金额", .footer = false, .extShown = false},
    {.statistic = {.caption = "退料单统计", .actionClass = "TkvMaterialReturnReportAction", .formClass = "TfmMaterialReturnReport", .id = 0x7023464B021C4DF8, .logicalName = "P_REPORT_MATERIAL_RETURN"},
     .detail = {.caption = "退料单明细查询", .actionClass = "TkvMaterialReturnDetailAction", .formClass = "TfmMaterialReturnReportDetail", .id = 0x0C3343DE02234DF8, .logicalName = "P_REPORT_MATERIALRETURN_DT"},
     .qty = "退料数量", .sum = "退料金额", .multiUnit = false, .footer = false},
};

// Builds the statistic from the parts common to all kinds and then adds what the row's flags ask
// for. The controls named here are referred to by that name in params, drills and firstFocus, so a
// renamed control has to be renamed in each of them.
TkvQueryScreen Statistic(const StockKind& k) {
    TkvQueryScreen s = NamedScreen(k.statistic, 8);
    s.controls = {{.name = "edEmployeeId", .kind = TkvControlKind::Employee}, {.name = "edStoreHouseId", .caption = "仓库", .kind = TkvControlKind::Storehouse}};
    s.params = {{.name = "ASTARTDATE", .source = "@begin"}, {.name = "AENDDATE", .source = "@end"}, {.name = "ASTOREHOUSE_ID", .source = "edStoreHouseId"}, {.name = "AEMPLOYEE_ID", .source = "edEmployeeId"}};
    // The values carry no names, so they pair by position with drillIn in Detail(): the row's
    // goods goes to edGoods, edEmployeeId to EMPLOYEE, edStoreHouseId to STOREHOUSE, then the two
    // dates. A change of order in one list needs the same change in the other.
    s.drills = {{.action = "actShowDetail", .caption = "明细查询", .target = k.detail.caption, .params = {"@row:AGOODSID", "edEmployeeId", "edStoreHouseId", "@begin", "@end"}}};
    if (k.partner) {
        s.controls.push_back({.name = "edPartner", .kind = TkvControlKind::Partner});
        s.params.push_back({.name = "APARTNER_ID", .source = "edPartner"});
        // Appended last, as the sixth value, because Detail() also appends PARTNER after the five
        // common entries.
        s.drills.front().params.push_back("edPartner");
    }
    if (k.multiUnit) s.params.push_back({.name = "AMULTIUNITDESCRIPT", .source = "@multiunit"});
    // Shared by the quantity and the amount, so the two are totalled together or not at all. The
    // goods name counts rows under the same flag.
    const F sum = k.footer ? F::Sum : F::None;
    s.columns = {{.field = "AGOODSCODE"},
                 {.field = "ABARCODE"},
                 {.field = "AGOODSNAME", .footer = k.footer ? F::Count : F::None, .footerText = "共计:0个条目"},
                 {.field = "AGOODSSPECIAL"},
                 {.field = "AGOODSUNIT"},
                 {.field = "AQTY", .caption = k.qty, .style = "StyleQty", .footer = sum},
                 {.field = "ASUM", .caption = k.sum, .style = "StyleCostSum", .footer = sum}};
    if (k.extShown) ShowExtendedColumns(s.columns, true);
    // Hidden, but needed: the drill reads the goods from it as "@row:AGOODSID".
    s.columns.push_back({.field = "AGOODSID", .caption = "商品", .visible = false});
    s.toolbar = TkvToolbarLayout::B;
    s.firstFocus = "edEmployeeId";
    return s;
}

// Builds the list of one goods' lines. Only the goods has a control, and that one is locked;
// employee, storehouse and, for the gifts, partner have none and are kept as fields that the drill
// fills. The period comes along in the same way.
TkvQueryScreen Detail(const StockKind& k) {
    TkvQueryScreen s = NamedScreen(k.detail, 8);
    s.controls = {kDrilledGoods};
    // The "@field:" names must be spelled as in drillIn below, which is where their values arrive.
    // The parameter names differ from the statistic's, which carry a leading A and other
    // spellings, so the two lists cannot be shared.
    s.params = {{.name = "STARTDATE", .source = "@begin"}, {.name = "ENDDATE", .source = "@end"}, {.name = "EMPLOYEE_ID", .source = "@field:EMPLOYEE"}, {.name = "STOREHOUSE_ID", .source = "@field:STOREHOUSE"},
                {.name = "Goods_Id", .source = "edGoods"}};
    // Receives the statistic's drill values in exactly this order: goods, employee, storehouse,
    // begin, end.
    s.drillIn = {"edGoods", "@field:EMPLOYEE", "@field:STOREHOUSE", "@begin", "@end"};
    if (k.partner) {
        // the statistic's partner narrows the lines too, so that they add up to its row
        s.params.push_back({.name = "PARTNER_ID", .source = "@field:PARTNER"});
        // Goes to the end to meet edPartner, which Statistic() also appends last. Both depend on
        // the same flag, so the two lists have five entries each, or six each for the gifts.
        s.drillIn.push_back("@field:PARTNER");
    }
    const F sum = k.footer ? F::Sum : F::None;
    s.columns = {{.field = "BILLDATE", .dateOnly = true},
                 {.field = "BILLCODE", .footer = k.footer ? F::Count : F::None, .footerText = "共计:0条明细"},
                 {.field = "OPERATORNAME"}};
    // The columns are pushed one at a time from here because the partner belongs between the
    // operator and the storehouse, and only the gifts have it.
    if (k.partner) s.columns.push_back({.field = "PARTNERNAME"});
    s.columns.push_back({.field = "STOREHOUSENAME", .caption = "仓库"});
    s.columns.push_back({.field = "QTY", .caption = k.qty, .style = "StyleQty", .footer = sum});
    s.columns.push_back({.field = "TOTALMONEY", .caption = k.sum, .style = "StyleCostSum", .footer = sum});
    s.columns.push_back({.field = "BILLSTATUS", .caption = "单据状态", .visible = false});
    s.columns.push_back({.field = "SPECIAL_ID", .caption = "红冲单据", .visible = false});
    s.redWordFilter = true;
    return s;
}

// Written out instead of taken from kKinds because a transfer has two storehouses, a move mode, an
// average price and a difference amount, and its statistic needs a form of its own.
void DeclareTransfers() {
    TkvQueryScreen s{.caption = "调拨单统计", .actionClass = "TkvMoveGoodsReportAction", .formClass = "TfmMoveGoodsReport", .actionType = 8, .id = 0x1597332C010EC2E0, .logicalName = "P_REPORT_MOVEGOODS"};
    s.controls = {{.name = "edEmployeeId", .kind = TkvControlKind::Employee},
                  {.name = "edSrcStoreHouseId", .caption = "调出仓库", .kind = TkvControlKind::Storehouse},
                  {.name = "edDestStoreHouseId", .caption = "调入仓库", .kind = TkvControlKind::Storehouse}};
    // "@movemode" is answered by TfmMoveGoodsReport::SourceValue, so this parameter depends on the
    // makeForm set below.
    s.params = {{.name = "ASTARTDATE", .source = "@begin"},         {.name = "AENDDATE", .source = "@end"},        {.name = "ASRCSTOREHOUSE_ID", .source = "edSrcStoreHouseId"},
                {.name = "ADSTSTOREHOUSE_ID", .source = "edDestStoreHouseId"}, {.name = "AEMPLOYEE_ID", .source = "edEmployeeId"}, {.name = "AMOVEMODE", .source = "@movemode"},
                {.name = "AMULTIUNITDESCRIPT", .source = "@multiunit"}};
    s.columns = {{.field = "AGOODSCODE"},
                 {.field = "ABARCODE"},
                 {.field = "AGOODSNAME", .footer = F::Count, .footerText = "共计:0个条目"},
                 {.field = "AGOODSSPECIAL"},
                 {.field = "AGOODSUNIT"},
                 {.field = "AMOVEPRICE", .caption = "调拨均价", .style = "StyleCostPrice"},
                 {.field = "AQTY", .caption = "调拨数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "ASUM", .caption = "调拨金额", .style = "StyleCostSum", .footer = F::Sum},
                 {.field = "ADELTASUM", .caption = "调拨差额", .style = "StyleCostSum", .footer = F::Sum}};
    ShowExtendedColumns(s.columns, true);
    // Kept out of sight for the drill, which takes the goods from "@row:AGOODSID".
    s.columns.push_back({.field = "AGOODSID", .caption = "商品", .visible = false});
    s.toolbar = TkvToolbarLayout::B;
    // the row's mode goes along, so that the lines add up to the row
    s.drills = {{.action = "actShowDetail", .caption = "明细查询", .target = "调拨明细查询",
                 .params = {"@row:AGOODSID", "edEmployeeId", "edSrcStoreHouseId", "edDestStoreHouseId", "@begin", "@end", "AMOVEMODE=@movemode"}}};
    s.firstFocus = "edEmployeeId";
    // Replaces the general form with the one that has the mode buttons. The lambda captures
    // nothing, so it stays valid after this function returns; the new form is handed to the
    // caller.
    s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* { return new TfmMoveGoodsReport(action, screen); };
    // s is moved from and must not be used afterwards. Its drill names 调拨明细查询, which is registered
    // only further down: the link is the caption's text, so that text has to stay equal to the
    // caption of d.
    AddQueryScreen(std::move(s));

    TkvQueryScreen d{.caption = "调拨明细查询", .actionClass = "TkvMoveGoodsDetailReportAction", .formClass = "TfmMoveGoodsDetailReport", .actionType = 8, .id = 0x56768A0100C7974C, .logicalName = "P_REPORT_MOVEGOODS_DT"};
    d.controls = {kDrilledGoods};
    // The source and destination storehouses stay separate conditions here as in the statistic, so
    // a row narrowed by both opens only the lines between those two.
    d.params = {{.name = "STARTDATE", .source = "@begin"},
                {.name = "ENDDATE", .source = "@end"},
                {.name = "EMPLOYEE_ID", .source = "@field:EMPLOYEE"},
                {.name = "SRCSTOREHOUSE_ID", .source = "@field:SRCSTOREHOUSE"},
                {.name = "DESTSTOREHOUSE_ID", .source = "@field:DESTSTOREHOUSE"},
                {.name = "Goods_Id", .source = "edGoods"},
                {.name = "AMOVEMODE", .source = "@field:MOVEMODE"}};
    // The first six entries follow the order of the statistic's drill. The seventh is written as a
    // pair on both sides: there "AMOVEMODE=@movemode" sends the number, here it lands in the field
    // MOVEMODE, from which the parameter AMOVEMODE is filled. With 变价调拨 chosen, 2 travels the
    // whole way.
    d.drillIn = {"edGoods", "@field:EMPLOYEE", "@field:SRCSTOREHOUSE", "@field:DESTSTOREHOUSE", "@begin", "@end", "AMOVEMODE=@field:MOVEMODE"};
    d.columns = {{.field = "BILLDATE", .dateOnly = true},
                 {.field = "BILLCODE", .footer = F::Count, .footerText = "共计:0条明细"},
                 {.field = "OPERATORNAME"},
                 {.field = "SRCSTOREHOUSENAME", .caption = "调出仓库"},
                 {.field = "DESTSTOREHOUSENAME", .caption = "调入仓库"},
                 {.field = "QTY", .caption = "数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "COSTPRICE", .caption = "原成本价", .style = "StyleCostPrice"},
                 {.field = "PRICE", .caption = "调拨单价", .style = "StyleCostPrice"},
                 {.field = "TOTALMONEY", .caption = "调拨金额", .style = "StyleCostSum", .footer = F::Sum},
                 {.field = "DELTASUM", .caption = "调拨差额", .style = "StyleCostSum", .footer = F::Sum},
                 {.field = "BILLSTATUS", .caption = "单据状态", .visible = false},
                 {.field = "SPECIAL_ID", .caption = "红冲单据", .visible = false}};
    d.redWordFilter = true;
    AddQueryScreen(std::move(d));
}

// The two read from datasets of the query service: their conditions are field expressions, the
// date a range on the bill date; the details choose between all lines and the unreversed ones.
const std::vector<std::pair<const char*, const char*>> kRedWordChoice = {{"显示所有", ""}, {"不显示红冲", "BillStatus = 1"}};

// Declares the cost change statistic and its detail list. Their parameters are named by qualified
// fields such as B.BILLDATE, with one "@range" source in place of a begin and an end parameter.
void DeclareCostChanges() {
    TkvQueryScreen s{.caption = "成本调价统计", .actionClass = "TkvCostChangeReportAction", .formClass = "TfmCostChangeReport", .actionType = 8, .id = 0x1536D37401054B2C, .logicalName = "CostChangeReport", .method = "ExecuteQuery"};
    s.controls = {{.name = "edStoreHouse", .caption = "调价仓库", .kind = TkvControlKind::Storehouse}, {.name = "edEmployee", .kind = TkvControlKind::Employee}};
    // the storehouse a cost change adjusts is its bill's
    s.params = {{.name = "B.SRCShop_Id", .source = "@shop"}, {.name = "B.DESTSTOREHOUSE_ID", .source = "edStoreHouse"}, {.name = "B.Operator_Id", .source = "edEmployee"}, {.name = "B.BILLDATE", .source = "@range"}};
    s.columns = {{.field = "CODE_", .caption = "商品编码"},
                 {.field = "BARCODE"},
                 {.field = "NAME_", .caption = "商品名称", .footer = F::Count, .footerText = "共计:0个条目"},
                 {.field = "UNIT"},
                 {.field = "DELTASUM", .caption = "调价差额", .style = "StyleCostSum", .footer = F::Sum}};
    ShowExtendedColumns(s.columns, false);
    // The hidden goods key that the drill below reads as "@row:GOODS_ID".
    s.columns.push_back({.field = "GOODS_ID", .caption = "商品", .visible = false});
    s.toolbar = TkvToolbarLayout::B;
    // The query takes the period as one range, but the drill still passes begin and end as two
    // values, because the detail's drillIn expects them as its fourth and fifth entries.
    s.drills = {{.action = "actShowDetail", .caption = "明细查询", .target = "成本调价明细", .params = {"@row:GOODS_ID", "edEmployee", "edStoreHouse", "@begin", "@end"}, .fromZero = true}};
    s.firstFocus = "edEmployee";
    AddQueryScreen(std::move(s));

    TkvQueryScreen d{.caption = "成本调价明细", .actionClass = "TkvCostChangeDetailQueryAction", .formClass = "TfmCostChangeDetailQuery", .actionType = 8, .id = 0x77C69CE6010551B0, .logicalName = "COSTCHANGEDETAIL",
                     .method = "ExecuteQuery"};
    d.controls = {kDrilledGoods};
    // The same shop and range conditions as in the statistic, with the goods added; employee and
    // storehouse come from the drill's fields, not from controls.
    d.params = {{.name = "B.SRCShop_Id", .source = "@shop"},
                {.name = "A.Goods_Id", .source = "edGoods"},
                {.name = "B.Operator_Id", .source = "@field:EMPLOYEE"},
                {.name = "B.DestStoreHouse_Id", .source = "@field:STOREHOUSE"},
                {.name = "B.BILLDATE", .source = "@range"}};
    // Matches the statistic's drill entry by entry: goods, employee, storehouse, begin, end.
    d.drillIn = {"edGoods", "@field:EMPLOYEE", "@field:STOREHOUSE", "@begin", "@end"};
    d.columns = {{.field = "BILLDATE", .dateOnly = true},
                 {.field = "BILLCODE", .footer = F::Count, .footerText = "共计:0条明细"},
                 {.field = "OPERATORNAME"},
                 {.field = "STOREHOUSENAME", .caption = "仓库名称"},
                 {.field = "GOODSNAME"},
                 {.field = "QTY", .caption = "调整数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "OLDCOSTPRICE", .caption = "原成本价", .style = "StyleCostPrice"},
                 {.field = "NEWCOSTPRICE", .caption = "调整价格", .style = "StyleCostPrice"},
                 {.field = "DELTASUM", .caption = "调价差额", .style = "StyleCostSum", .footer = F::Sum},
                 {.field = "AVGCOSTPRICE", .caption = "调后成本均价", .style = "StyleCostPrice"},
                 {.field = "BILLSTATUS", .caption = "单据状态", .visible = false},
                 {.field = "SPECIAL_ID", .caption = "红冲单据", .visible = false}};
    // The choice "BillStatus = 1" tests the hidden BILLSTATUS column above, so that column has to
    // stay in the list although it is not shown.
    d.rowFilters = kRedWordChoice;
    AddQueryScreen(std::move(d));
}

// A split bill moves goods out of one storehouse and into another, so each row carries an out pair
// and an in pair of quantity and amount, and both screens filter on both storehouses.
void DeclareSplits() {
    TkvQueryScreen s{.caption = "拆装统计", .actionClass = "TkvSplitReportAction", .formClass = "TfmSplitReport", .actionType = 8, .id = 0x287204B201054B2C, .logicalName = "SPLITREPORT", .method = "ExecuteQuery"};
    s.controls = {{.name = "edStoreHouse1", .caption = "出库仓库", .kind = TkvControlKind::Storehouse},
                  {.name = "edEmployee", .kind = TkvControlKind::Employee},
                  {.name = "edStoreHouse2", .caption = "入库仓库", .kind = TkvControlKind::Storehouse}};
    // edStoreHouse1 is the side the goods leave and edStoreHouse2 the side they enter. Swapping
    // them here would still give a valid query, but one that filters the wrong side.
    s.params = {{.name = "B.SRCShop_Id", .source = "@shop"},
                {.name = "B.SRCSTOREHOUSE_ID", .source = "edStoreHouse1"},
                {.name = "B.DESTSTOREHOUSE_ID", .source = "edStoreHouse2"},
                {.name = "B.Operator_Id", .source = "edEmployee"},
                {.name = "B.BILLDATE", .source = "@range"}};
    s.columns = {{.field = "GOODSCODE"},
                 {.field = "BARCODE", .caption = "条码"},
                 {.field = "GOODSNAME", .footer = F::Count, .footerText = "共计:0条明细"},
                 {.field = "GOODSSPECIAL"},
                 {.field = "UNIT"},
                 {.field = "OUTQTY", .caption = "出库数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "OUTSUM", .caption = "出库金额", .style = "StyleCostSum", .footer = F::Sum},
                 {.field = "INQTY", .caption = "入库数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "INSUM", .caption = "入库金额", .style = "StyleCostSum", .footer = F::Sum}};
    ShowExtendedColumns(s.columns, false);
    s.columns.push_back({.field = "GOODSID", .caption = "商品", .visible = false});
    s.toolbar = TkvToolbarLayout::B;
    // The order is that of the detail's drillIn, with the employee before the two storehouses, and
    // not the order of the controls above, where the employee stands between them.
    s.drills = {{.action = "actShowDetail", .caption = "明细查询", .target = "拆装明细查询", .params = {"@row:GOODSID", "edEmployee", "edStoreHouse1", "edStoreHouse2", "@begin", "@end"}, .fromZero = true}};
    s.firstFocus = "edStoreHouse1";
    AddQueryScreen(std::move(s));

    TkvQueryScreen d{.caption = "拆装明细查询", .actionClass = "TkvSplitDetailReportAction", .formClass = "TfmSplitDetailReport", .actionType = 8, .id = 0x2BA90BAB01054B2C, .logicalName = "SPLITDETAILREPORT", .method = "ExecuteQuery"};
    d.controls = {kDrilledGoods};
    d.params = {{.name = "B.SRCShop_Id", .source = "@shop"},
                {.name = "B.SRCSTOREHOUSE_ID", .source = "@field:SRCSTOREHOUSE"},
                {.name = "B.DESTSTOREHOUSE_ID", .source = "@field:DESTSTOREHOUSE"},
                {.name = "B.Operator_Id", .source = "@field:EMPLOYEE"},
                {.name = "A.Goods_Id", .source = "edGoods"},
                {.name = "B.BILLDATE", .source = "@range"}};
    // After goods and employee the outgoing storehouse comes before the incoming one, as in the
    // statistic's drill. Both are storehouse keys, so a swap would not show as an error, only as
    // wrong lines.
    d.drillIn = {"edGoods", "@field:EMPLOYEE", "@field:SRCSTOREHOUSE", "@field:DESTSTOREHOUSE", "@begin", "@end"};
    d.columns = {{.field = "BILLDATE", .dateOnly = true},
                 {.field = "BILLCODE", .footer = F::Count, .footerText = "共计:0条明细"},
                 {.field = "OPERATORNAME"},
                 {.field = "SRCSTOREHOUSENAME", .caption = "出库仓库"},
                 {.field = "OUTQTY", .caption = "出库数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "OUTSUM", .caption = "出库金额", .style = "StyleCostSum", .footer = F::Sum},
                 {.field = "DESTSTOREHOUSENAME", .caption = "入库仓库"},
                 {.field = "INQTY", .caption = "入库数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "INSUM", .caption = "入库金额", .style = "StyleCostSum", .footer = F::Sum},
                 {.field = "SPECIAL_ID", .caption = "红冲单据", .visible = false},
                 {.field = "BILLSTATUS", .caption = "单据状态", .visible = false}};
    // The bands take the columns by count from the left: 3 + 3 + 3 = 9 covers date, code and
    // operator, then storehouse, quantity and amount for out, then the same for in. The two hidden
    // columns come after these nine and belong to no band. A column added among the nine needs its
    // band's count raised.
    d.bands = {{.caption = "", .columns = 3}, {.caption = "出库", .columns = 3}, {.caption = "入库", .columns = 3}};
    d.rowFilters = kRedWordChoice;
    AddQueryScreen(std::move(d));
}

} // namespace

// Registers 24 screens: two for cost changes, two for each of the nine rows of kKinds, two for
// transfers and two for splits.
void DeclareStockBillReports() {
    DeclareCostChanges();
    // Each statistic is added just before the detail list it drills into; both are built from the
    // same row, which keeps the target caption and the partner entries in step.
    for (const auto& k : kKinds) {
        AddQueryScreen(Statistic(k));
        AddQueryScreen(Detail(k));
    }
    DeclareTransfers();
    DeclareSplits();
}

} // namespace kv::queries
