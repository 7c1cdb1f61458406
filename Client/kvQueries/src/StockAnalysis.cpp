// The reports that follow a goods' stock rather than one kind of bill: "库存明细查询" (every movement
// of one goods in a period, with the balance before it and a running balance after each line),
// "商品进销分析" (per class and goods the balance before the period, its receipts and issues by kind
// of bill in bands, the closing balance) and "商品出入库明细表" (every bill line that moved goods, with
// prices, tax, retail value, cost and profit; a batch's lines when the batch query opens it).
#include "QueryScreen.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/Permit.hpp"
#include "kv/client/ServiceProxy.hpp"

#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>
#include <deque>
#include <string>

namespace kv::queries {

using namespace kv::client;
namespace zd = zembra::data;

namespace {

using F = TkvFooterKind;

// "库存明细查询": the goods is required; after each query the balances before the begin date come
// from the server and each shown line carries the balance after it.
class TfmStockQueryDetail : public TfmQueryAction {
public:
    TfmStockQueryDetail(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmQueryAction(action, screen) {
        auto* totals = new QWidget;
        auto* layout = new QHBoxLayout(totals);
        layout->setContentsMargins(0, 0, 0, 0);
        const auto total = [&](const char* name, const char* caption) {
            auto* edit = new QLineEdit;
            edit->setObjectName(QString::fromLatin1(name));
            edit->setReadOnly(true);
            edit->setAlignment(Qt::AlignRight);
            edit->setMaximumWidth(120);
            layout->addWidget(new QLabel(QString::fromUtf8(caption)));
            layout->addWidget(edit);
            return edit;
        };
        edPreQty = total("edPreQty", "此前余量");
        edPreRemain = total("edPreRemain", "此前余额：");
        edPreHelpQty = total("edPreHelpQty", "此前余量(辅助核算单位)");
        layout->addStretch();
        auto* grid = ConditionsLayout();
        grid->addWidget(totals, grid->rowCount(), 0, 1, 6);
    }

    QLineEdit* edPreQty;
    QLineEdit* edPreRemain;
    QLineEdit* edPreHelpQty;

    // Opened with a goods (and a storehouse): this month, then the caller's dates when it names them.
    void ApplyIncoming(const TkvParams& params) override {
        ChooseFastDate(4);
        TfmQueryAction::ApplyIncoming(params);
    }

protected:
    bool BindQueryParams(TkvQueryParamObject& params) override {
        auto* goods = LookupEdit(QStringLiteral("edGoods"));
        if (!goods->Value()) {
            ShowTip(QStringLiteral("请选择商品"));
            goods->Editor()->setFocus();
            return false;
        }
        return TfmQueryAction::BindQueryParams(params);
    }

    void DoAfterQueryData() override {
        TfmQueryAction::DoAfterQueryData();
        const std::int64_t goods = *LookupEdit(QStringLiteral("edGoods"))->Value();
        const auto store = LookupEdit(QStringLiteral("edStoreHouse"))->Value();
        const QDate begin = edBeginDate->date();
        const std::int64_t shop = ClientConfig().ShopId > 0 ? ClientConfig().ShopId : 2;
        const auto before = ServiceProxy().GetQueryService().GetPreGoodsStockInfo(
            goods, store.value_or(0), shop, rm::DateTime::fromCivil(begin.year(), unsigned(begin.month()), unsigned(begin.day())));
        double qty = before ? before->Qty : 0, help = before ? before->HelpQty : 0;
        double amount = before ? before->CostSum.toDouble() : 0;
        // without the right to see cost the lines carry none, and neither does the balance
        const bool cost = MayViewCost();
        edPreQty->setText(DisplayText(zd::Value(qty), TkvNumberKind::Qty));
        edPreRemain->setText(cost ? DisplayText(zd::Value(amount), TkvNumberKind::Money) : QString());
        edPreHelpQty->setText(DisplayText(zd::Value(help), TkvNumberKind::Qty));
        // the running balances over the lines shown, in the order the server gave them
        auto& ds = Rows();
        const auto number = [&ds](std::size_t row, const char* field) {
            const int f = ds.fieldIndex(field);
            const auto& v = ds.visibleRow(row).values[static_cast<std::size_t>(f)];
            return v.isNull() ? 0.0 : v.asDouble();
        };
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            qty += number(r, "AINCOUNT") - number(r, "AOUTCOUNT");
            amount = std::round((amount + number(r, "ACOSTSUM")) * 10000) / 10000;
            help += number(r, "HELPQTYIN") - number(r, "HELPQTYOUT");
            ds.moveTo(r);
            ds.edit();
            ds.setValue("ARESTCOUNT", zd::Value(qty));
            ds.setValue("ARESTSUM", cost ? zd::Value(amount) : zd::Value());
            ds.setValue("HELPQTYREMAIN", zd::Value(help));
            ds.post();
        }
        RefreshGrid();
    }
};

// "商品进销分析": the chart chooses among the issues or the receipts.
class TfmGoodsIoAnalyzeReport : public TfmTreeQuery {
public:
    TfmGoodsIoAnalyzeReport(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmTreeQuery(action, screen) {
        auto* sides = new QWidget;
        auto* layout = new QHBoxLayout(sides);
        layout->setContentsMargins(0, 0, 0, 0);
        rbOut = new QRadioButton(QStringLiteral("出库"));
        rbIn = new QRadioButton(QStringLiteral("入库"));
        rbOut->setObjectName(QStringLiteral("rbOut"));
        rbIn->setObjectName(QStringLiteral("rbIn"));
        rbOut->setChecked(true);
        layout->addWidget(rbOut);
        layout->addWidget(rbIn);
        auto* values = ChartValueButtons.front()->parentWidget();
        if (auto* panel = qobject_cast<QVBoxLayout*>(values->parentWidget()->layout())) panel->insertWidget(0, sides);
        // a side's quantities and amounts in two columns, so that the page fits a low screen
        values->parentWidget()->setFixedWidth(260);
        delete values->layout();
        auto* grid = new QGridLayout(values);
        const std::size_t half = ChartValueButtons.size() / 2;
        for (std::size_t i = 0; i < ChartValueButtons.size(); ++i)
            grid->addWidget(ChartValueButtons[i], int((i % half) / 2), int(i % 2));
        connect(rbOut, &QRadioButton::toggled, this, [this] { ShowSide(); });
        ShowSide();
    }

    QRadioButton* rbOut;
    QRadioButton* rbIn;

private:
    // the first half of the chart's values are the issues, the second the receipts
    void ShowSide() {
        const std::size_t half = ChartValueButtons.size() / 2;
        for (std::size_t i = 0; i < ChartValueButtons.size(); ++i) ChartValueButtons[i]->setVisible((i < half) == rbOut->isChecked());
        ChartValueButtons[rbOut->isChecked() ? 0 : half]->setChecked(true);
    }
};

// "商品出入库明细表": opened from a batch, it lists that batch's lines until the clerk changes the
// goods or the storehouse.
class TfmGoodsInOutDetail : public TfmQueryAction {
public:
    TfmGoodsInOutDetail(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmQueryAction(action, screen) {
        for (const char* name : {"edGoods", "edStoreHouse"})
            connect(LookupEdit(QString::fromLatin1(name)), &TdgBaseInfoEdit::ValueChanged, this, [this] { fromBatch_ = false; });
    }

    void ApplyIncoming(const TkvParams& params) override {
        const auto id = [&params](const char* name) -> std::optional<std::int64_t> {
            const QVariant v = params.Value(QString::fromLatin1(name));
            return v.isValid() && !v.isNull() && v.toLongLong() != 0 ? std::optional<std::int64_t>(v.toLongLong()) : std::nullopt;
        };
        ChooseFastDate(Screen().fastDate);
        if (params.HasParam(QStringLiteral("goods_Id"))) LookupEdit(QStringLiteral("edGoods"))->SetValue(id("goods_Id"));
        if (params.HasParam(QStringLiteral("storehouse_id"))) LookupEdit(QStringLiteral("edStoreHouse"))->SetValue(id("storehouse_id"));
        if (params.HasParam(QStringLiteral("BatchId"))) batch_ = id("BatchId").value_or(0);
        fromBatch_ = true;
        RunQuery();
    }

    bool FromBatch() const { return fromBatch_; }

protected:
    bool BindQueryParams(TkvQueryParamObject& params) override {
        if (!TfmQueryAction::BindQueryParams(params)) return false;
        if (fromBatch_ && batch_ > 0) params.AddParamMap(QStringLiteral("Batch_Id"), TkvCondition::Equal, QVariant(qint64(batch_)));
        return true;
    }

private:
    std::int64_t batch_ = 0;
    bool fromBatch_ = false;
};

void DeclareStockDetail() {
    TkvQueryScreen s{"库存明细查询", "TkvStockQueryDetailAction", "TfmStockQueryDetail", 8, 0x765A43B900EEC0FC, "P_REPORT_STOCK_DETAIL",
                     "ExecuteQuerybySp"};
    s.controls = {{"edGoods", "商品", TkvControlKind::Goods}, {"edStoreHouse", "仓库", TkvControlKind::Storehouse}};
    s.params = {{"ASTARTDATE", "@begin"}, {"AENDDATE", "@end"}, {"AGOODSID", "edGoods"}, {"ASTOREHOUSE_ID", "edStoreHouse"}};
    s.columns = {{"AUDITDATE", "审核日期"},
                 {"ABILLDATE", "单据日期", nullptr, F::None, nullptr, true, 0, true},
                 {"ABILLCODE", "单据编号", nullptr, F::Count, "共计:0条明细"},
                 {"ABILLTYPENAME", "单据类型"},
                 {"AOPERATORNAME", "经手人"},
                 {"ASTOREHOUSENAME", "仓库"},
                 {"AINCOUNT", "入库数量", "StyleQty", F::Sum},
                 {"AOUTCOUNT", "出库数量", "StyleQty", F::Sum},
                 {"ARESTCOUNT", "库存余量", "StyleQty"},
                 {"ACOSTPRICE", "成本单价", "StyleCostPrice"},
                 {"ACOSTSUM", "发生金额", "StyleCostSum", F::Sum},
                 {"ARESTSUM", "当前余额", "StyleCostSum"},
                 {"HELPQTYIN", "入库辅助数量", "StyleQty"},
                 {"HELPQTYOUT", "出库辅助数量", "StyleQty"},
                 {"HELPQTYREMAIN", "辅助库存余量", "StyleQty"},
                 {"ABILLSTATUS", "单据状态", nullptr, F::None, nullptr, false},
                 {"ASPECIAL_ID", "红冲单据", nullptr, F::None, nullptr, false}};
    s.redWordFilter = true;
    // the stock report and the in/out analysis send the goods and the storehouse, the analysis its dates
    s.drillIn = {"edGoods", "edStoreHouse", "StartDate=@begin", "EndDate=@end"};
    s.firstFocus = "edGoods";
    s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* { return new TfmStockQueryDetail(action, screen); };
    AddQueryScreen(std::move(s));
}

void DeclareGoodsIoAnalyze() {
    TkvQueryScreen s{"商品进销分析", "TkvGoodsIoAnalyzeReportAction", "TfmGoodsIoAnalyzeReport", 8, 0x6FE74CB500D3D028, "P_REPORT_GOODSIOANALYZE"};
    s.treeKind = 1;
    s.controls = {{"edStoreHouse", "仓库", TkvControlKind::Storehouse}, {"edEmployeeId", "经手人", TkvControlKind::Employee}};
    s.params = {{"STARTDATE", "@begin"}, {"ENDDATE", "@end"}, {"TREE_ID", "@tree"}, {"STOREHOUSE_ID", "edStoreHouse"}, {"EMPLOYEE_ID", "edEmployeeId"}};
    s.columns = {{"ISTYPE", "类标识"},
                 {"OBJECTCODE", "商品编码/类编码", nullptr, F::Count, "共计0条明细"},
                 {"ABARCODE", "商品条码"},
                 {"OBJECTNAME", "商品名称/类名称"},
                 {"SPECIAL", "规格"},
                 {"AGOODS_UNIT", "单位"},
                 {"P6", "扩展属性一", nullptr, F::None, nullptr, true, 1},
                 {"P7", "扩展属性二", nullptr, F::None, nullptr, true, 1},
                 {"P8", "扩展属性三", nullptr, F::None, nullptr, true, 1},
                 {"P9", "扩展属性四", nullptr, F::None, nullptr, true, 1}};
    // each band of the period a quantity and an amount, "数量N" and "金额N"
    struct Band {
        const char* caption;
        const char* qty;
        const char* money;
        int number;
        bool footer;
    };
    const Band before{"此前结余", "PREQTY", "PREMONEY", 0, true};
    const Band in[] = {{"采购入库", "PURCHASEQTY", "PURCHASEMONEY", 1, true},
                       {"销售退货", "SALERETURNQTY", "SALERETURNMONEY", 2, true},
                       {"获赠", "SENDINQTY", "SENDINMONEY", 3, true},
                       {"调拨入库", "MOVEINQTY", "MOVEINMONEY", 4, true},
                       {"报溢", "OVERFLOWQTY", "OVERFLOWMONEY", 5, true},
                       {"拆装入库", "SPLITINQTY", "SPLITINMONEY", 6, true},
                       {"调价入库", "COSTCHANGEINQTY", "COSTCHANGEINMONEY", 7, true},
                       {"盘点入库", "CHECKSTOCKINQTY", "CHECKSTOCKINMONEY", 8, true},
                       {"其它入库", "OTHERINQTY", "OTHERINMONEY", 21, false},
                       {"成品入库", "ENDPRODUCTINQTY", "ENDPRODUCTINMONEY", 24, false},
                       {"退料入库", "MATERIALRETURNQTY", "MATERIALRETURNMONEY", 25, false},
                       {"入库合计", "TOTALINQTY", "TOTALINMONEY", 9, true}};
    const Band out[] = {{"销售出库", "SALEQTY", "SALEMONEY", 10, true},
                        {"采购退货", "PURCHASERETURNQTY", "PURCHASERETURNMONEY", 11, true},
                        {"赠送", "SENDOUTQTY", "SENDOUTMONEY", 12, true},
                        {"调拨出库", "MOVEOUTQTY", "MOVEOUTMONEY", 13, true},
                        {"报损", "LOSSQTY", "LOSSMONEY", 14, true},
                        {"拆装出库", "SPLITOUTQTY", "SPLITOUTMONEY", 15, true},
                        {"调价出库", "COSTCHANGEOUTQTY", "COSTCHANGEOUTMONEY", 16, true},
                        {"盘点出库", "CHECKSTOCKOUTQTY", "CHECKSTOCKOUTMONEY", 17, true},
                        {"其它出库", "OTHEROUTQTY", "OTHEROUTMONEY", 22, false},
                        {"领料出库", "MATERIALREQUESTQTY", "MATERIALREQUESTMONEY", 23, false},
                        {"出库合计", "TOTALOUTQTY", "TOTALOUTMONEY", 18, true}};
    const Band after{"截止结余", "CURQTY", "CURMONEY", 0, true};
    // the captions outlive the declaration: they are kept with the screens
    static std::deque<std::string> captions;
    const auto caption = [](const char* word, int n) { return captions.emplace_back(std::string(word) + std::to_string(n)).c_str(); };
    const auto add = [&](const Band& b, const char* qtyCaption, const char* moneyCaption) {
        const F sum = b.footer ? F::Sum : F::None;
        s.columns.push_back({b.qty, qtyCaption ? qtyCaption : caption("数量", b.number), "StyleQty", sum});
        s.columns.push_back({b.money, moneyCaption ? moneyCaption : caption("金额", b.number), "StyleCostSum", sum});
        s.bands.push_back({b.number ? b.caption : "", 2});
    };
    s.bands = {{"", 10}};
    add(before, "此前数量", "此前金额");
    for (const auto& b : in) add(b, nullptr, nullptr);
    for (const auto& b : out) add(b, nullptr, nullptr);
    add(after, "截止数量", "截止金额");
    s.topBands = {{"商品信息", 10},
                  {"此前结余", 2},
                  {"期间发生(入库)", int(std::size(in)) * 2},
                  {"期间发生(出库)", int(std::size(out)) * 2},
                  {"截止结余", 2}};
    s.toolbar = TkvToolbarLayout::B;
    s.drills = {{"actShowDetail", "明细查询", "库存明细查询", {"@row:OBJECTID", "edStoreHouse", "StartDate=@begin", "EndDate=@end"}}};
    s.showChart = true;
    s.chartLabel = "OBJECTNAME";
    // the issues, then the receipts (the chart page shows one side at a time)
    const auto chart = [&s](const Band& b) {
        if (!b.footer || std::string(b.caption).find("合计") != std::string::npos) return;
        s.chartValues.push_back({captions.emplace_back(std::string(b.caption) + "数量").c_str(), b.qty});
        s.chartValues.push_back({captions.emplace_back(std::string(b.caption) + "金额").c_str(), b.money});
    };
    for (const auto& b : out) chart(b);
    for (const auto& b : in) chart(b);
    s.firstFocus = "edStoreHouse";
    s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* {
        return new TfmGoodsIoAnalyzeReport(action, screen);
    };
    AddQueryScreen(std::move(s));
}

void DeclareGoodsInOutDetail() {
    TkvQueryScreen s{"商品出入库明细表", "TkvGoodsInOutDetailAction", "TfmGoodsInOutDetail", 10, 0x4EAA503200E54E48, "P_REPORT_GOODSINOUT_DETAIL"};
    s.controls = {{"edPartner", "往来单位", TkvControlKind::Partner},
                  {"edEmployee", "经手人", TkvControlKind::Employee},
                  {"edStoreHouse", "仓库", TkvControlKind::Storehouse},
                  {"edGoods", "商品名称", TkvControlKind::Goods}};
    s.params = {{"STARTDATE", "@begin"},        {"ENDDATE", "@end"},          {"Partner_Id", "edPartner"},
                {"EMPLOYEE_ID", "edEmployee"},   {"Goods_Id", "edGoods"},      {"STOREHOUSE_ID", "edStoreHouse"},
                {"AMULTIUNITDESCRIPT", "@multiunit"}};
    s.columns = {{"BILLDATE", "单据日期", nullptr, F::None, nullptr, true, 0, true},
                 {"BILLCODE", "单据编号", nullptr, F::Count, "共计:0条明细"},
                 {"CUSTOMCODE", "自定义编号"},
                 {"BILLTYPENAME", "单据类型"},
                 {"OPERATORNAME", "经手人"},
                 {"STOREHOUSENAME", "仓库"},
                 {"PARTNERNAME", "往来单位"},
                 {"GOODSCODE", "商品编码"},
                 {"BARCODE", "商品条码"},
                 {"GOODSNAME", "商品名称"},
                 {"SPECAIL", "规格"},
                 {"UNIT", "单位"},
                 {"INQTY", "入库数量", "StyleQty", F::Sum},
                 {"OUTQTY", "出库数量", "StyleQty", F::Sum},
                 {"PRICE", "单价", "StylePrice"},
                 {"DISCRATE", "折扣率(%)", "StyleRate"},
                 {"DISCPRICE", "折后价", "StylePrice"},
                 {"TAXRATE", "税率(%)", "StyleRate"},
                 {"TAXPRICE", "含税单价", "StylePrice"},
                 {"TAX", "税额", "StyleMoney", F::Sum},
                 {"TOTALMONEY", "小计", "StyleMoney", F::Sum},
                 {"RETAILPRICE", "零售价", "StylePrice"},
                 {"RETAILMONEY", "零售金额", "StyleMoney", F::Sum},
                 {"COSTPRICE", "成本均价", "StyleCostPrice"},
                 {"COSTSUM", "销售成本", "StyleCostSum", F::Sum},
                 {"PROFIT", "销售毛利", "StyleCostSum", F::Sum},
                 {"PROFITRATE", "毛利率(%)", "StyleProfitRate"},
                 {"DETAILREMARK", "明细备注"},
                 {"MASTERREMARK", "表头备注"},
                 {"REMARK1", "明细备注一"},
                 {"REMARK2", "明细备注二"},
                 {"REMARK3", "明细备注三"},
                 {"REMARK4", "明细备注四"},
                 {"MULTIUNITDESCRIPT", "多单位", nullptr, F::None, nullptr, true, 1},
                 {"MULTIUNITQTY", "多单位数量", nullptr, F::None, nullptr, true, 1},
                 {"P6", "扩展属性一", nullptr, F::None, nullptr, true, 1},
                 {"P7", "扩展属性二", nullptr, F::None, nullptr, true, 1},
                 {"P8", "扩展属性三", nullptr, F::None, nullptr, true, 1},
                 {"P9", "扩展属性四", nullptr, F::None, nullptr, true, 1},
                 {"BILLSTATUS", "单据状态", nullptr, F::None, nullptr, false},
                 {"SPECIAL_ID", "红冲单据", nullptr, F::None, nullptr, false}};
    s.redWordFilter = true;
    s.firstFocus = "edGoods";
    s.ownBillsEmployee = "edEmployee";
    s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* { return new TfmGoodsInOutDetail(action, screen); };
    AddQueryScreen(std::move(s));
}

} // namespace

void DeclareStockAnalysis() {
    DeclareStockDetail();
    DeclareGoodsIoAnalyze();
    DeclareGoodsInOutDetail();
}

} // namespace kv::queries
