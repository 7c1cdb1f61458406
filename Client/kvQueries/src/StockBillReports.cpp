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
    TfmMoveGoodsReport(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmQueryAction(action, screen) {
        auto* modes = new QWidget;
        auto* layout = new QHBoxLayout(modes);
        layout->setContentsMargins(0, 0, 0, 0);
        rbAll = new QRadioButton(QStringLiteral("所有"));
        rbSamePrice = new QRadioButton(QStringLiteral("同价调拨"));
        rbDiffPrice = new QRadioButton(QStringLiteral("变价调拨"));
        rbAll->setObjectName(QStringLiteral("rbAll"));
        rbSamePrice->setObjectName(QStringLiteral("rbSamePrice"));
        rbDiffPrice->setObjectName(QStringLiteral("rbDiffPrice"));
        rbAll->setChecked(true);
        for (auto* r : {rbAll, rbSamePrice, rbDiffPrice}) {
            layout->addWidget(r);
            connect(r, &QRadioButton::clicked, this, [this] { ModeClicked(); });
        }
        auto* grid = ConditionsLayout();
        grid->addWidget(modes, grid->rowCount(), 0, 1, 4);
    }

    QRadioButton* rbAll;
    QRadioButton* rbSamePrice;
    QRadioButton* rbDiffPrice;

    int Mode() const { return rbDiffPrice->isChecked() ? 2 : rbSamePrice->isChecked() ? 1 : 0; }

    QVariant SourceValue(const QString& source) const override {
        if (source == QLatin1String("@movemode")) return Mode();
        return TfmQueryAction::SourceValue(source);
    }

protected:
    bool BindQueryParams(TkvQueryParamObject& params) override {
        queried_ = Mode();
        return TfmQueryAction::BindQueryParams(params);
    }

private:
    void ModeClicked() {
        if (queried_ != -1 && Mode() != queried_) RunQuery();
    }
    int queried_ = -1;  // the mode of the last query; -1 before the first
};

// The goods of a detail list: the statistic's row fills it, the clerk does not change it.
const TkvConditionControl kDrilledGoods{"edGoods", "商品", TkvControlKind::Goods, true, nullptr, false, true};

// A kind of stock bill: its statistic and detail list.
struct StockKind {
    TkvScreenName statistic;
    TkvScreenName detail;
    const char* qty;       // the quantity's caption
    const char* sum;       // the amount's caption
    bool partner = false;  // the gifts: a partner condition
    bool multiUnit = true; // the statistic sends AMULTIUNITDESCRIPT
    bool footer = true;    // sums and counts under the grids
    bool extShown = true;  // the statistic shows the multi-unit and extended-property columns
};

const StockKind kKinds[] = {
    {{"报损单统计", "TkvLossReportAction", "TfmLossReport", 0x4A00CED8010EC2E0, "P_REPORT_LOSS"},
     {"报损明细查询", "TkvLossDetailReportAction", "TfmLossDetailReport", 0x4C6B8A8900C7974C, "P_REPORT_LOSS_DT"},
     "报损数量", "报损金额"},
    {{"报溢单统计", "TkvOverflowReportAction", "TfmOverflowReport", 0x79E7B1B4010EC2E0, "P_REPORT_OVERFLOW"},
     {"报溢明细查询", "TkvOverFlowDetailReportAction", "TfmOverFlowDetailReport", 0x6718167100C7974C, "P_REPORT_OVERFLOW_DT"},
     "报溢数量", "报溢金额"},
    {{"获赠单统计", "TkvSendInReportAction", "TfmSendInReport", 0x764F5975010EC2E0, "P_REPORT_SENDIN"},
     {"获赠明细查询", "TkvSendInDetailReportAction", "TfmSendInDetailReport", 0x677FBE6900C7974C, "P_REPORT_SendIn_DT"},
     "获赠数量", "获赠金额", true},
    {{"赠送单统计", "TkvSendOutReportAction", "TfmSendOutReport", 0x05CC4FA2010EC2E0, "P_REPORT_SENDOUT"},
     {"赠送明细查询", "TkvSendOutDetailReportAction", "TfmSendOutDetailReport", 0x4E81693F00C7974C, "P_REPORT_SENDOUT_DT"},
     "赠送数量", "赠送金额", true},
    {{"其他入库单统计", "TkvOtherInReportAction", "TfmOtherInReport", 0x123C722B01244E48, "P_REPORT_OTHERIN"},
     {"其他入库明细查询", "TkvOtherInDetailReportAction", "TfmOtherInDetailReport", 0x0DECCC3501244E48, "P_REPORT_OTHERIN_DT"},
     "入库数量", "入库金额", false, true, false},
    {{"其他出库单统计", "TkvOtherOutReportAction", "TfmOtherOutReport", 0x07DC2D6A01244E48, "P_REPORT_OTHEROUT"},
     {"其他出库明细查询", "TkvOtherOutDetailReportAction", "TfmOtherOutDetailReport", 0x6111AFFC01244E48, "P_REPORT_OTHEROUT_DT"},
     "出库数量", "出库金额", false, true, false},
    {{"成品入库单统计", "TkvReportEndProductInAction", "TfmReportEndProductIn", 0x551E59F200E54E48, "P_REPORT_ENDPRODUCTIN "},
     {"成品入库明细查询", "TkvReportEndProductInDTAction", "TfmReportEndProductInDT", 0x6744DB2500E54E48, "P_REPORT_ENDPRODUCTIN_DT"},
     "入库数量", "入库金额", false, true, false, false},
    {{"领料单统计", "TkvReportMaterialRequestAction", "TfmReportMaterialRequest", 0x7672057800E54E48, "P_REPORT_MATERIALREQUEST"},
     {"领料明细查询", "TkvReportMaterialRequestDtAction", "TfmReportMaterrialReQusetDT", 0x40C80D0F00E54E48, "P_REPORT_MATERIALREQUEST_DT"},
     "领料数量", "领料金额", false, true, false, false},
    {{"退料单统计", "TkvMaterialReturnReportAction", "TfmMaterialReturnReport", 0x7023464B021C4DF8, "P_REPORT_MATERIAL_RETURN"},
     {"退料单明细查询", "TkvMaterialReturnDetailAction", "TfmMaterialReturnReportDetail", 0x0C3343DE02234DF8, "P_REPORT_MATERIALRETURN_DT"},
     "退料数量", "退料金额", false, false, false},
};

TkvQueryScreen Statistic(const StockKind& k) {
    TkvQueryScreen s = NamedScreen(k.statistic, 8);
    s.controls = {{"edEmployeeId", "经手人", TkvControlKind::Employee}, {"edStoreHouseId", "仓库", TkvControlKind::Storehouse}};
    s.params = {{"ASTARTDATE", "@begin"}, {"AENDDATE", "@end"}, {"ASTOREHOUSE_ID", "edStoreHouseId"}, {"AEMPLOYEE_ID", "edEmployeeId"}};
    s.drills = {{"actShowDetail", "明细查询", k.detail.caption, {"@row:AGOODSID", "edEmployeeId", "edStoreHouseId", "@begin", "@end"}}};
    if (k.partner) {
        s.controls.push_back({"edPartner", "往来单位", TkvControlKind::Partner});
        s.params.push_back({"APARTNER_ID", "edPartner"});
        s.drills.front().params.push_back("edPartner");
    }
    if (k.multiUnit) s.params.push_back({"AMULTIUNITDESCRIPT", "@multiunit"});
    const F sum = k.footer ? F::Sum : F::None;
    s.columns = {{"AGOODSCODE", "商品编码"},
                 {"ABARCODE", "商品条码"},
                 {"AGOODSNAME", "商品名称", nullptr, k.footer ? F::Count : F::None, "共计:0个条目"},
                 {"AGOODSSPECIAL", "规格"},
                 {"AGOODSUNIT", "单位"},
                 {"AQTY", k.qty, "StyleQty", sum},
                 {"ASUM", k.sum, "StyleCostSum", sum}};
    if (k.extShown) ShowExtendedColumns(s.columns, true);
    s.columns.push_back({"AGOODSID", "商品", nullptr, F::None, nullptr, false});
    s.toolbar = TkvToolbarLayout::B;
    s.firstFocus = "edEmployeeId";
    return s;
}

TkvQueryScreen Detail(const StockKind& k) {
    TkvQueryScreen s = NamedScreen(k.detail, 8);
    s.controls = {kDrilledGoods};
    s.params = {{"STARTDATE", "@begin"}, {"ENDDATE", "@end"}, {"EMPLOYEE_ID", "@field:EMPLOYEE"}, {"STOREHOUSE_ID", "@field:STOREHOUSE"},
                {"Goods_Id", "edGoods"}};
    s.drillIn = {"edGoods", "@field:EMPLOYEE", "@field:STOREHOUSE", "@begin", "@end"};
    if (k.partner) {
        // the statistic's partner narrows the lines too, so that they add up to its row
        s.params.push_back({"PARTNER_ID", "@field:PARTNER"});
        s.drillIn.push_back("@field:PARTNER");
    }
    const F sum = k.footer ? F::Sum : F::None;
    s.columns = {{"BILLDATE", "单据日期", nullptr, F::None, nullptr, true, 0, true},
                 {"BILLCODE", "单据编号", nullptr, k.footer ? F::Count : F::None, "共计:0条明细"},
                 {"OPERATORNAME", "经手人"}};
    if (k.partner) s.columns.push_back({"PARTNERNAME", "往来单位"});
    s.columns.push_back({"STOREHOUSENAME", "仓库"});
    s.columns.push_back({"QTY", k.qty, "StyleQty", sum});
    s.columns.push_back({"TOTALMONEY", k.sum, "StyleCostSum", sum});
    s.columns.push_back({"BILLSTATUS", "单据状态", nullptr, F::None, nullptr, false});
    s.columns.push_back({"SPECIAL_ID", "红冲单据", nullptr, F::None, nullptr, false});
    s.redWordFilter = true;
    return s;
}

void DeclareTransfers() {
    TkvQueryScreen s{"调拨单统计", "TkvMoveGoodsReportAction", "TfmMoveGoodsReport", 8, 0x1597332C010EC2E0, "P_REPORT_MOVEGOODS"};
    s.controls = {{"edEmployeeId", "经手人", TkvControlKind::Employee},
                  {"edSrcStoreHouseId", "调出仓库", TkvControlKind::Storehouse},
                  {"edDestStoreHouseId", "调入仓库", TkvControlKind::Storehouse}};
    s.params = {{"ASTARTDATE", "@begin"},         {"AENDDATE", "@end"},        {"ASRCSTOREHOUSE_ID", "edSrcStoreHouseId"},
                {"ADSTSTOREHOUSE_ID", "edDestStoreHouseId"}, {"AEMPLOYEE_ID", "edEmployeeId"}, {"AMOVEMODE", "@movemode"},
                {"AMULTIUNITDESCRIPT", "@multiunit"}};
    s.columns = {{"AGOODSCODE", "商品编码"},
                 {"ABARCODE", "商品条码"},
                 {"AGOODSNAME", "商品名称", nullptr, F::Count, "共计:0个条目"},
                 {"AGOODSSPECIAL", "规格"},
                 {"AGOODSUNIT", "单位"},
                 {"AMOVEPRICE", "调拨均价", "StyleCostPrice"},
                 {"AQTY", "调拨数量", "StyleQty", F::Sum},
                 {"ASUM", "调拨金额", "StyleCostSum", F::Sum},
                 {"ADELTASUM", "调拨差额", "StyleCostSum", F::Sum}};
    ShowExtendedColumns(s.columns, true);
    s.columns.push_back({"AGOODSID", "商品", nullptr, F::None, nullptr, false});
    s.toolbar = TkvToolbarLayout::B;
    // the row's mode goes along, so that the lines add up to the row
    s.drills = {{"actShowDetail", "明细查询", "调拨明细查询",
                 {"@row:AGOODSID", "edEmployeeId", "edSrcStoreHouseId", "edDestStoreHouseId", "@begin", "@end", "AMOVEMODE=@movemode"}}};
    s.firstFocus = "edEmployeeId";
    s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* { return new TfmMoveGoodsReport(action, screen); };
    AddQueryScreen(std::move(s));

    TkvQueryScreen d{"调拨明细查询", "TkvMoveGoodsDetailReportAction", "TfmMoveGoodsDetailReport", 8, 0x56768A0100C7974C, "P_REPORT_MOVEGOODS_DT"};
    d.controls = {kDrilledGoods};
    d.params = {{"STARTDATE", "@begin"},
                {"ENDDATE", "@end"},
                {"EMPLOYEE_ID", "@field:EMPLOYEE"},
                {"SRCSTOREHOUSE_ID", "@field:SRCSTOREHOUSE"},
                {"DESTSTOREHOUSE_ID", "@field:DESTSTOREHOUSE"},
                {"Goods_Id", "edGoods"},
                {"AMOVEMODE", "@field:MOVEMODE"}};
    d.drillIn = {"edGoods", "@field:EMPLOYEE", "@field:SRCSTOREHOUSE", "@field:DESTSTOREHOUSE", "@begin", "@end", "AMOVEMODE=@field:MOVEMODE"};
    d.columns = {{"BILLDATE", "单据日期", nullptr, F::None, nullptr, true, 0, true},
                 {"BILLCODE", "单据编号", nullptr, F::Count, "共计:0条明细"},
                 {"OPERATORNAME", "经手人"},
                 {"SRCSTOREHOUSENAME", "调出仓库"},
                 {"DESTSTOREHOUSENAME", "调入仓库"},
                 {"QTY", "数量", "StyleQty", F::Sum},
                 {"COSTPRICE", "原成本价", "StyleCostPrice"},
                 {"PRICE", "调拨单价", "StyleCostPrice"},
                 {"TOTALMONEY", "调拨金额", "StyleCostSum", F::Sum},
                 {"DELTASUM", "调拨差额", "StyleCostSum", F::Sum},
                 {"BILLSTATUS", "单据状态", nullptr, F::None, nullptr, false},
                 {"SPECIAL_ID", "红冲单据", nullptr, F::None, nullptr, false}};
    d.redWordFilter = true;
    AddQueryScreen(std::move(d));
}

// The two read from datasets of the query service: their conditions are field expressions, the
// date a range on the bill date; the details choose between all lines and the unreversed ones.
const std::vector<std::pair<const char*, const char*>> kRedWordChoice = {{"显示所有", ""}, {"不显示红冲", "BillStatus = 1"}};

void DeclareCostChanges() {
    TkvQueryScreen s{"成本调价统计", "TkvCostChangeReportAction", "TfmCostChangeReport", 8, 0x1536D37401054B2C, "CostChangeReport", "ExecuteQuery"};
    s.controls = {{"edStoreHouse", "调价仓库", TkvControlKind::Storehouse}, {"edEmployee", "经手人", TkvControlKind::Employee}};
    // the storehouse a cost change adjusts is its bill's
    s.params = {{"B.SRCShop_Id", "=2"}, {"B.DESTSTOREHOUSE_ID", "edStoreHouse"}, {"B.Operator_Id", "edEmployee"}, {"B.BILLDATE", "@range"}};
    s.columns = {{"CODE_", "商品编码"},
                 {"BARCODE", "商品条码"},
                 {"NAME_", "商品名称", nullptr, F::Count, "共计:0个条目"},
                 {"UNIT", "单位"},
                 {"DELTASUM", "调价差额", "StyleCostSum", F::Sum}};
    ShowExtendedColumns(s.columns, false);
    s.columns.push_back({"GOODS_ID", "商品", nullptr, F::None, nullptr, false});
    s.toolbar = TkvToolbarLayout::B;
    s.drills = {{"actShowDetail", "明细查询", "成本调价明细", {"@row:GOODS_ID", "edEmployee", "edStoreHouse", "@begin", "@end"}, true, true}};
    s.firstFocus = "edEmployee";
    AddQueryScreen(std::move(s));

    TkvQueryScreen d{"成本调价明细", "TkvCostChangeDetailQueryAction", "TfmCostChangeDetailQuery", 8, 0x77C69CE6010551B0, "COSTCHANGEDETAIL",
                     "ExecuteQuery"};
    d.controls = {kDrilledGoods};
    d.params = {{"B.SRCShop_Id", "=2"},
                {"A.Goods_Id", "edGoods"},
                {"B.Operator_Id", "@field:EMPLOYEE"},
                {"B.DestStoreHouse_Id", "@field:STOREHOUSE"},
                {"B.BILLDATE", "@range"}};
    d.drillIn = {"edGoods", "@field:EMPLOYEE", "@field:STOREHOUSE", "@begin", "@end"};
    d.columns = {{"BILLDATE", "单据日期", nullptr, F::None, nullptr, true, 0, true},
                 {"BILLCODE", "单据编号", nullptr, F::Count, "共计:0条明细"},
                 {"OPERATORNAME", "经手人"},
                 {"STOREHOUSENAME", "仓库名称"},
                 {"GOODSNAME", "商品名称"},
                 {"QTY", "调整数量", "StyleQty", F::Sum},
                 {"OLDCOSTPRICE", "原成本价", "StyleCostPrice"},
                 {"NEWCOSTPRICE", "调整价格", "StyleCostPrice"},
                 {"DELTASUM", "调价差额", "StyleCostSum", F::Sum},
                 {"AVGCOSTPRICE", "调后成本均价", "StyleCostPrice"},
                 {"BILLSTATUS", "单据状态", nullptr, F::None, nullptr, false},
                 {"SPECIAL_ID", "红冲单据", nullptr, F::None, nullptr, false}};
    d.rowFilters = kRedWordChoice;
    AddQueryScreen(std::move(d));
}

void DeclareSplits() {
    TkvQueryScreen s{"拆装统计", "TkvSplitReportAction", "TfmSplitReport", 8, 0x287204B201054B2C, "SPLITREPORT", "ExecuteQuery"};
    s.controls = {{"edStoreHouse1", "出库仓库", TkvControlKind::Storehouse},
                  {"edEmployee", "经手人", TkvControlKind::Employee},
                  {"edStoreHouse2", "入库仓库", TkvControlKind::Storehouse}};
    s.params = {{"B.SRCShop_Id", "=2"},
                {"B.SRCSTOREHOUSE_ID", "edStoreHouse1"},
                {"B.DESTSTOREHOUSE_ID", "edStoreHouse2"},
                {"B.Operator_Id", "edEmployee"},
                {"B.BILLDATE", "@range"}};
    s.columns = {{"GOODSCODE", "商品编码"},
                 {"BARCODE", "条码"},
                 {"GOODSNAME", "商品名称", nullptr, F::Count, "共计:0条明细"},
                 {"GOODSSPECIAL", "规格"},
                 {"UNIT", "单位"},
                 {"OUTQTY", "出库数量", "StyleQty", F::Sum},
                 {"OUTSUM", "出库金额", "StyleCostSum", F::Sum},
                 {"INQTY", "入库数量", "StyleQty", F::Sum},
                 {"INSUM", "入库金额", "StyleCostSum", F::Sum}};
    ShowExtendedColumns(s.columns, false);
    s.columns.push_back({"GOODSID", "商品", nullptr, F::None, nullptr, false});
    s.toolbar = TkvToolbarLayout::B;
    s.drills = {{"actShowDetail", "明细查询", "拆装明细查询", {"@row:GOODSID", "edEmployee", "edStoreHouse1", "edStoreHouse2", "@begin", "@end"}, true,
                 true}};
    s.firstFocus = "edStoreHouse1";
    AddQueryScreen(std::move(s));

    TkvQueryScreen d{"拆装明细查询", "TkvSplitDetailReportAction", "TfmSplitDetailReport", 8, 0x2BA90BAB01054B2C, "SPLITDETAILREPORT", "ExecuteQuery"};
    d.controls = {kDrilledGoods};
    d.params = {{"B.SRCShop_Id", "=2"},
                {"B.SRCSTOREHOUSE_ID", "@field:SRCSTOREHOUSE"},
                {"B.DESTSTOREHOUSE_ID", "@field:DESTSTOREHOUSE"},
                {"B.Operator_Id", "@field:EMPLOYEE"},
                {"A.Goods_Id", "edGoods"},
                {"B.BILLDATE", "@range"}};
    d.drillIn = {"edGoods", "@field:EMPLOYEE", "@field:SRCSTOREHOUSE", "@field:DESTSTOREHOUSE", "@begin", "@end"};
    d.columns = {{"BILLDATE", "单据日期", nullptr, F::None, nullptr, true, 0, true},
                 {"BILLCODE", "单据编号", nullptr, F::Count, "共计:0条明细"},
                 {"OPERATORNAME", "经手人"},
                 {"SRCSTOREHOUSENAME", "出库仓库"},
                 {"OUTQTY", "出库数量", "StyleQty", F::Sum},
                 {"OUTSUM", "出库金额", "StyleCostSum", F::Sum},
                 {"DESTSTOREHOUSENAME", "入库仓库"},
                 {"INQTY", "入库数量", "StyleQty", F::Sum},
                 {"INSUM", "入库金额", "StyleCostSum", F::Sum},
                 {"SPECIAL_ID", "红冲单据", nullptr, F::None, nullptr, false},
                 {"BILLSTATUS", "单据状态", nullptr, F::None, nullptr, false}};
    d.bands = {{"", 3}, {"出库", 3}, {"入库", 3}};
    d.rowFilters = kRedWordChoice;
    AddQueryScreen(std::move(d));
}

} // namespace

void DeclareStockBillReports() {
    DeclareCostChanges();
    for (const auto& k : kKinds) {
        AddQueryScreen(Statistic(k));
        AddQueryScreen(Detail(k));
    }
    DeclareTransfers();
    DeclareSplits();
}

} // namespace kv::queries
