// The reports that follow a goods' stock rather than one kind of bill: "库存明细查询" (every movement
// of one goods in a period, with the balance before it and a running balance after each line),
// "商品进销分析" (per class and goods the balance before the period, its receipts and issues by kind
// of bill in bands, the closing balance) and "商品出入库明细表" (every bill line that moved goods, with
// prices, tax, retail value, cost and profit; a batch's lines when the batch query opens it).
#include "SessionShop.hpp"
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
    // Adds a line of three read-only totals under the conditions. They stay empty until the first
    // query has run, because only `DoAfterQueryData` writes them.
    TfmStockQueryDetail(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmQueryAction(action, screen) {
        auto* totals = new QWidget;
        auto* layout = new QHBoxLayout(totals);
        layout->setContentsMargins(0, 0, 0, 0);
        // Adds a caption and its field to the row and returns the field for the member to keep.
        // The layout is already installed on `totals`, which therefore becomes the parent of both
        // widgets.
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
        // `rowCount()` is the first row after those in use, so the totals land below whatever
        // conditions the base form has laid out, however many there are.
        grid->addWidget(totals, grid->rowCount(), 0, 1, 6);
    }

    QLineEdit* edPreQty;
    // Left blank, not 0, for a user who may not see cost, so that a hidden amount is not mistaken
    // for an empty stock value.
    QLineEdit* edPreRemain;
    QLineEdit* edPreHelpQty;

    // Opened with a goods (and a storehouse): this month, then the caller's dates when it names them.
    void ApplyIncoming(const TkvParams& params) override {
        // The preset comes first because it sets the dates; called after the base form's method,
        // it would overwrite the dates the caller has sent.
        ChooseFastDate(4);
        TfmQueryAction::ApplyIncoming(params);
    }

protected:
    // Refuses the query while no goods is chosen and puts the cursor where the choice is to be
    // made. `DoAfterQueryData` relies on this: it dereferences the goods' value without testing it
    // again.
    bool BindQueryParams(TkvQueryParamObject& params) override {
        auto* goods = LookupEdit(QStringLiteral("edGoods"));
        if (!goods->Value()) {
            ShowTip(QStringLiteral("请选择商品"));
            goods->Editor()->setFocus();
            return false;
        }
        return TfmQueryAction::BindQueryParams(params);
    }

    // Starts from the balances before the begin date and carries them down the lines. With 10 in
    // stock before, a line receiving 5 shows 15 and the next one issuing 3 shows 12. Three
    // balances run side by side: quantity, amount and auxiliary quantity.
    void DoAfterQueryData() override {
        TfmQueryAction::DoAfterQueryData();
        const std::int64_t goods = *LookupEdit(QStringLiteral("edGoods"))->Value();
        const auto store = LookupEdit(QStringLiteral("edStoreHouse"))->Value();
        const QDate begin = edBeginDate->date();
        const std::int64_t shop = kv::baseforms::SessionShop();
        // A storehouse left empty is sent as 0. If the service gives no result, the three balances
        // start from 0.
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
        // A null cell counts as 0, so a line that fills just one of the two quantity columns still
        // moves the balance by the right figure.
        const auto number = [&ds](std::size_t row, const char* field) {
            const int f = ds.fieldIndex(field);
            const auto& v = ds.visibleRow(row).values[static_cast<std::size_t>(f)];
            return v.isNull() ? 0.0 : v.asDouble();
        };
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            // Receipts and issues come in separate columns, hence the subtraction.
            qty += number(r, "AINCOUNT") - number(r, "AOUTCOUNT");
            // ACOSTSUM has no separate column for issues and is added with its own sign: from 100,
            // a line of 50 leads to 150 and a following line of -36 to 114. The sum is rounded to
            // four decimals at each step so that binary remainders do not grow with the number of
            // lines.
            amount = std::round((amount + number(r, "ACOSTSUM")) * 10000) / 10000;
            help += number(r, "HELPQTYIN") - number(r, "HELPQTYOUT");
            ds.moveTo(r);
            ds.edit();
            ds.setValue("ARESTCOUNT", zd::Value(qty));
            // Without the right to see cost a null is written, so the cell stays empty instead of
            // showing a sum built from lines that carry no cost.
            ds.setValue("ARESTSUM", cost ? zd::Value(amount) : zd::Value());
            ds.setValue("HELPQTYREMAIN", zd::Value(help));
            ds.post();
        }
        // The base form's part ran at the top of this method, before the balances existed, so the
        // grid has to be refreshed once they are in the rows.
        RefreshGrid();
    }
};

// "商品进销分析": the chart chooses among the issues or the receipts.
class TfmGoodsIoAnalyzeReport : public TfmTreeQuery {
public:
    // Rebuilds the chart page's list of values that the base form has made: a choice of side goes
    // on top, and the buttons move into a grid of two columns. The base constructor must have
    // created the buttons by then, and there must be at least one, since the first is used to find
    // their parent.
    TfmGoodsIoAnalyzeReport(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmTreeQuery(action, screen) {
        auto* sides = new QWidget;
        auto* layout = new QHBoxLayout(sides);
        layout->setContentsMargins(0, 0, 0, 0);
        rbOut = new QRadioButton(QStringLiteral("出库"));
        rbIn = new QRadioButton(QStringLiteral("入库"));
        rbOut->setObjectName(QStringLiteral("rbOut"));
        rbIn->setObjectName(QStringLiteral("rbIn"));
        // Ticked before the signal is connected, so this sets the starting side without a call;
        // the explicit `ShowSide()` at the end does the first update.
        rbOut->setChecked(true);
        layout->addWidget(rbOut);
        layout->addWidget(rbIn);
        auto* values = ChartValueButtons.front()->parentWidget();
        // The choice of side is inserted above the values, which works only in a vertical box; the
        // cast checks for that.
        if (auto* panel = qobject_cast<QVBoxLayout*>(values->parentWidget()->layout())) panel->insertWidget(0, sides);
        // a side's quantities and amounts in two columns, so that the page fits a low screen
        values->parentWidget()->setFixedWidth(260);
        // A widget can have one layout only, so the old one has to go before the grid can be
        // installed. Deleting a layout does not delete its widgets: the buttons remain children of
        // `values` and are placed anew below.
        delete values->layout();
        auto* grid = new QGridLayout(values);
        // Both sides use the same cells, as one of them is hidden at any time. With 32 buttons
        // `half` is 16: button 0 goes to row 0, column 0, button 3 to row 1, column 1, and button
        // 16, the first receipt, again to row 0, column 0.
        const std::size_t half = ChartValueButtons.size() / 2;
        for (std::size_t i = 0; i < ChartValueButtons.size(); ++i)
            grid->addWidget(ChartValueButtons[i], int((i % half) / 2), int(i % 2));
        // One connection is enough: the two radio buttons share a parent and exclude each other,
        // so choosing either of them toggles this one.
        connect(rbOut, &QRadioButton::toggled, this, [this] { ShowSide(); });
        ShowSide();
    }

    QRadioButton* rbOut;
    QRadioButton* rbIn;

private:
    // the first half of the chart's values are the issues, the second the receipts
    void ShowSide() {
        // The split is by count alone, so the chart values must come as issues first, then as many
        // receipts. A value added to one side only would shift the border and show a button under
        // the wrong side.
        const std::size_t half = ChartValueButtons.size() / 2;
        for (std::size_t i = 0; i < ChartValueButtons.size(); ++i) ChartValueButtons[i]->setVisible((i < half) == rbOut->isChecked());
        // Selects the first value of the side now shown; otherwise the chart could keep drawing a
        // value whose button has just been hidden.
        ChartValueButtons[rbOut->isChecked() ? 0 : half]->setChecked(true);
    }
};

// "商品出入库明细表": opened from a batch, it lists that batch's lines until the clerk changes the
// goods or the storehouse.
class TfmGoodsInOutDetail : public TfmQueryAction {
public:
    // A change in either lookup ends the batch view. `batch_` itself is kept, but
    // `BindQueryParams` ignores it once the flag is off, so the next query goes by the conditions
    // on the screen.
    TfmGoodsInOutDetail(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmQueryAction(action, screen) {
        for (const char* name : {"edGoods", "edStoreHouse"})
            connect(LookupEdit(QString::fromLatin1(name)), &TdgBaseInfoEdit::ValueChanged, this, [this] { fromBatch_ = false; });
    }

    void ApplyIncoming(const TkvParams& params) override {
        // Reads an id from the parameters; one that is missing, null, 0 or not a number gives
        // none.
        const auto id = [&params](const char* name) -> std::optional<std::int64_t> {
            const QVariant v = params.Value(QString::fromLatin1(name));
            return v.isValid() && !v.isNull() && v.toLongLong() != 0 ? std::optional<std::int64_t>(v.toLongLong()) : std::nullopt;
        };
        ChooseFastDate(Screen().fastDate);
        // A parameter that is absent leaves its lookup alone, while one that is present with 0
        // clears it. That is why `HasParam` is asked before the value is read.
        if (params.HasParam(QStringLiteral("goods_Id"))) LookupEdit(QStringLiteral("edGoods"))->SetValue(id("goods_Id"));
        if (params.HasParam(QStringLiteral("storehouse_id"))) LookupEdit(QStringLiteral("edStoreHouse"))->SetValue(id("storehouse_id"));
        if (params.HasParam(QStringLiteral("BatchId"))) batch_ = id("BatchId").value_or(0);
        // Must come after the lookups are set: a `ValueChanged` from `SetValue` would run the slot
        // connected in the constructor and switch the flag off again. It must also precede
        // `RunQuery`, whose parameters depend on it.
        fromBatch_ = true;
        RunQuery();
    }

    bool FromBatch() const { return fromBatch_; }

protected:
    bool BindQueryParams(TkvQueryParamObject& params) override {
        if (!TfmQueryAction::BindQueryParams(params)) return false;
        // Adds to the declared conditions and replaces none of them: goods, storehouse and period
        // still apply when a batch is listed. A batch id of 0 means no batch and adds nothing.
        if (fromBatch_ && batch_ > 0) params.AddParamMap(QStringLiteral("Batch_Id"), TkvCondition::Equal, QVariant(qint64(batch_)));
        return true;
    }

private:
    // The batch last received through `ApplyIncoming`, 0 for none. It counts only while
    // `fromBatch_` is true.
    std::int64_t batch_ = 0;
    bool fromBatch_ = false;
};

void DeclareStockDetail() {
    TkvQueryScreen s{.caption = "库存明细查询", .actionClass = "TkvStockQueryDetailAction", .formClass = "TfmStockQueryDetail", .actionType = 8, .id = 0x765A43B900EEC0FC, .logicalName = "P_REPORT_STOCK_DETAIL",
                     .method = "ExecuteQuerybySp"};
    s.controls = {{.name = "edGoods", .caption = "商品", .kind = TkvControlKind::Goods}, {.name = "edStoreHouse", .caption = "仓库", .kind = TkvControlKind::Storehouse}};
    // AGOODSID comes from the lookup that the form insists on; the storehouse may stay empty.
    s.params = {{.name = "ASTARTDATE", .source = "@begin"}, {.name = "AENDDATE", .source = "@end"}, {.name = "AGOODSID", .source = "edGoods"}, {.name = "ASTOREHOUSE_ID", .source = "edStoreHouse"}};
    // ARESTCOUNT, ARESTSUM and HELPQTYREMAIN are overwritten by the form after each query. They
    // have no footer, since adding up running balances would give a figure without meaning,
    // whereas the movements beside them are summed.
    s.columns = {{.field = "AUDITDATE", .caption = "审核日期"},
                 {.field = "ABILLDATE", .dateOnly = true},
                 {.field = "ABILLCODE", .footer = F::Count, .footerText = "共计:0条明细"},
                 {.field = "ABILLTYPENAME", .caption = "单据类型"},
                 {.field = "AOPERATORNAME"},
                 {.field = "ASTOREHOUSENAME", .caption = "仓库"},
                 {.field = "AINCOUNT", .caption = "入库数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "AOUTCOUNT", .caption = "出库数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "ARESTCOUNT", .caption = "库存余量", .style = "StyleQty"},
                 {.field = "ACOSTPRICE", .caption = "成本单价", .style = "StyleCostPrice"},
                 {.field = "ACOSTSUM", .caption = "发生金额", .style = "StyleCostSum", .footer = F::Sum},
                 {.field = "ARESTSUM", .caption = "当前余额", .style = "StyleCostSum"},
                 {.field = "HELPQTYIN", .caption = "入库辅助数量", .style = "StyleQty"},
                 {.field = "HELPQTYOUT", .caption = "出库辅助数量", .style = "StyleQty"},
                 {.field = "HELPQTYREMAIN", .caption = "辅助库存余量", .style = "StyleQty"},
                 {.field = "ABILLSTATUS", .caption = "单据状态", .visible = false},
                 {.field = "ASPECIAL_ID", .caption = "红冲单据", .visible = false}};
    s.redWordFilter = true;
    // the stock report and the in/out analysis send the goods and the storehouse, the analysis its dates
    s.drillIn = {"edGoods", "edStoreHouse", "StartDate=@begin", "EndDate=@end"};
    s.firstFocus = "edGoods";
    // The form is needed for more than looks: it requires the goods and fills the three balance
    // columns. A plain query form would do neither.
    s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* { return new TfmStockQueryDetail(action, screen); };
    AddQueryScreen(std::move(s));
}

// Builds the widest screen of the three from two tables of bands, so that columns, band captions,
// top bands and chart values are all derived from the same entries. A new kind of bill is one more
// entry in `in` or `out`, as long as the chart keeps as many issues as receipts.
void DeclareGoodsIoAnalyze() {
    TkvQueryScreen s{.caption = "商品进销分析", .actionClass = "TkvGoodsIoAnalyzeReportAction", .formClass = "TfmGoodsIoAnalyzeReport", .actionType = 8, .id = 0x6FE74CB500D3D028, .logicalName = "P_REPORT_GOODSIOANALYZE"};
    s.treeKind = 1;
    s.controls = {{.name = "edStoreHouse", .caption = "仓库", .kind = TkvControlKind::Storehouse}, {.name = "edEmployeeId", .kind = TkvControlKind::Employee}};
    s.params = {{.name = "STARTDATE", .source = "@begin"}, {.name = "ENDDATE", .source = "@end"}, {.name = "TREE_ID", .source = "@tree"}, {.name = "STOREHOUSE_ID", .source = "edStoreHouse"}, {.name = "EMPLOYEE_ID", .source = "edEmployeeId"}};
    // These ten columns stand before the bands; the first entry of `bands` and that of `topBands`
    // both say 10 and have to change along with this list.
    s.columns = {{.field = "ISTYPE", .caption = "类标识"},
                 {.field = "OBJECTCODE", .caption = "商品编码/类编码", .footer = F::Count, .footerText = "共计0条明细"},
                 {.field = "ABARCODE"},
                 {.field = "OBJECTNAME", .caption = "商品名称/类名称"},
                 {.field = "SPECIAL"},
                 {.field = "AGOODS_UNIT"},
                 {.field = "P6"},
                 {.field = "P7"},
                 {.field = "P8"},
                 {.field = "P9"}};
    // each band of the period a quantity and an amount, "数量N" and "金额N"
    struct Band {
        const char* caption;
        const char* qty;
        const char* money;
        // The suffix of the two column captions: 1 gives "数量1" and "金额1". With 0 the band gets an
        // empty caption, and its column captions have to be passed to `add` explicitly.
        int number;
        // Decides two things: whether the two columns are summed in the footer and whether the
        // band may appear in the chart.
        bool footer;
    };
    const Band before{.caption = "此前结余", .qty = "PREQTY", .money = "PREMONEY", .number = 0, .footer = true};
    // The order here is the order on the screen and does not follow the numbers: 21, 24 and 25
    // stand before the total, which has 9. A band can be inserted without renumbering the others.
    const Band in[] = {{.caption = "采购入库", .qty = "PURCHASEQTY", .money = "PURCHASEMONEY", .number = 1, .footer = true},
                       {.caption = "销售退货", .qty = "SALERETURNQTY", .money = "SALERETURNMONEY", .number = 2, .footer = true},
                       {.caption = "获赠", .qty = "SENDINQTY", .money = "SENDINMONEY", .number = 3, .footer = true},
                       {.caption = "调拨入库", .qty = "MOVEINQTY", .money = "MOVEINMONEY", .number = 4, .footer = true},
                       {.caption = "报溢", .qty = "OVERFLOWQTY", .money = "OVERFLOWMONEY", .number = 5, .footer = true},
                       {.caption = "拆装入库", .qty = "SPLITINQTY", .money = "SPLITINMONEY", .number = 6, .footer = true},
                       {.caption = "调价入库", .qty = "COSTCHANGEINQTY", .money = "COSTCHANGEINMONEY", .number = 7, .footer = true},
                       {.caption = "盘点入库", .qty = "CHECKSTOCKINQTY", .money = "CHECKSTOCKINMONEY", .number = 8, .footer = true},
                       {.caption = "其它入库", .qty = "OTHERINQTY", .money = "OTHERINMONEY", .number = 21, .footer = false},
                       {.caption = "成品入库", .qty = "ENDPRODUCTINQTY", .money = "ENDPRODUCTINMONEY", .number = 24, .footer = false},
                       {.caption = "退料入库", .qty = "MATERIALRETURNQTY", .money = "MATERIALRETURNMONEY", .number = 25, .footer = false},
                       {.caption = "入库合计", .qty = "TOTALINQTY", .money = "TOTALINMONEY", .number = 9, .footer = true}};
    const Band out[] = {{.caption = "销售出库", .qty = "SALEQTY", .money = "SALEMONEY", .number = 10, .footer = true},
                        {.caption = "采购退货", .qty = "PURCHASERETURNQTY", .money = "PURCHASERETURNMONEY", .number = 11, .footer = true},
                        {.caption = "赠送", .qty = "SENDOUTQTY", .money = "SENDOUTMONEY", .number = 12, .footer = true},
                        {.caption = "调拨出库", .qty = "MOVEOUTQTY", .money = "MOVEOUTMONEY", .number = 13, .footer = true},
                        {.caption = "报损", .qty = "LOSSQTY", .money = "LOSSMONEY", .number = 14, .footer = true},
                        {.caption = "拆装出库", .qty = "SPLITOUTQTY", .money = "SPLITOUTMONEY", .number = 15, .footer = true},
                        {.caption = "调价出库", .qty = "COSTCHANGEOUTQTY", .money = "COSTCHANGEOUTMONEY", .number = 16, .footer = true},
                        {.caption = "盘点出库", .qty = "CHECKSTOCKOUTQTY", .money = "CHECKSTOCKOUTMONEY", .number = 17, .footer = true},
                        {.caption = "其它出库", .qty = "OTHEROUTQTY", .money = "OTHEROUTMONEY", .number = 22, .footer = false},
                        {.caption = "领料出库", .qty = "MATERIALREQUESTQTY", .money = "MATERIALREQUESTMONEY", .number = 23, .footer = false},
                        {.caption = "出库合计", .qty = "TOTALOUTQTY", .money = "TOTALOUTMONEY", .number = 18, .footer = true}};
    const Band after{.caption = "截止结余", .qty = "CURQTY", .money = "CURMONEY", .number = 0, .footer = true};
    // the captions outlive the declaration: they are kept with the screens
    static std::deque<std::string> captions;
    // The column keeps just a pointer, so the text must neither move nor die. The deque is static,
    // and adding at its end leaves earlier elements where they are; a vector would move its
    // strings as it grows and leave the pointers to short ones dangling.
    const auto caption = [](const char* word, int n) { return captions.emplace_back(std::string(word) + std::to_string(n)).c_str(); };
    // Appends one band as two columns, quantity then amount, together with a band entry of width
    // 2. Doing both in one place keeps the band widths in step with the columns.
    const auto add = [&](const Band& b, const char* qtyCaption, const char* moneyCaption) {
        const F sum = b.footer ? F::Sum : F::None;
        s.columns.push_back({.field = b.qty, .caption = qtyCaption ? qtyCaption : caption("数量", b.number), .style = "StyleQty", .footer = sum});
        s.columns.push_back({.field = b.money, .caption = moneyCaption ? moneyCaption : caption("金额", b.number), .style = "StyleCostSum", .footer = sum});
        s.bands.push_back({.caption = b.number ? b.caption : "", .columns = 2});
    };
    s.bands = {{.caption = "", .columns = 10}};
    // The calls follow the order of the top bands below: before, receipts, issues, after. The
    // first and the last pass their own captions because their number is 0.
    add(before, "此前数量", "此前金额");
    for (const auto& b : in) add(b, nullptr, nullptr);
    for (const auto& b : out) add(b, nullptr, nullptr);
    add(after, "截止数量", "截止金额");
    // The widths must add up to the number of columns: 10 + 2 + 12 × 2 + 11 × 2 + 2 = 60, which is
    // the ten leading columns plus 25 bands of two. The two middle widths are taken from the
    // arrays and follow them on their own.
    s.topBands = {{.caption = "商品信息", .columns = 10},
                  {.caption = "此前结余", .columns = 2},
                  {.caption = "期间发生(入库)", .columns = int(std::size(in)) * 2},
                  {.caption = "期间发生(出库)", .columns = int(std::size(out)) * 2},
                  {.caption = "截止结余", .columns = 2}};
    s.toolbar = TkvToolbarLayout::B;
    // The first two values are matched by position with the `drillIn` list of the stock detail
    // screen: the row's object goes to its goods, the storehouse to its storehouse. The dates are
    // passed by name.
    s.drills = {{.action = "actShowDetail", .caption = "明细查询", .target = "库存明细查询", .params = {"@row:OBJECTID", "edStoreHouse", "StartDate=@begin", "EndDate=@end"}}};
    s.showChart = true;
    s.chartLabel = "OBJECTNAME";
    // the issues, then the receipts (the chart page shows one side at a time)
    const auto chart = [&s](const Band& b) {
        // Leaves out the bands without a footer and the totals, which are recognised by "合计" in
        // their caption. Of the 12 receipt bands and the 11 issue bands, 8 remain on each side, so
        // each side has 16 chart values.
        if (!b.footer || std::string(b.caption).find("合计") != std::string::npos) return;
        s.chartValues.push_back({.caption = captions.emplace_back(std::string(b.caption) + "数量").c_str(), .field = b.qty});
        s.chartValues.push_back({.caption = captions.emplace_back(std::string(b.caption) + "金额").c_str(), .field = b.money});
    };
    // Issues have to come first: the form shows the first half of the values under "出库" and the
    // second half under "入库", and knows them by position only.
    for (const auto& b : out) chart(b);
    for (const auto& b : in) chart(b);
    s.firstFocus = "edStoreHouse";
    s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* {
        return new TfmGoodsIoAnalyzeReport(action, screen);
    };
    AddQueryScreen(std::move(s));
}

void DeclareGoodsInOutDetail() {
    TkvQueryScreen s{.caption = "商品出入库明细表", .actionClass = "TkvGoodsInOutDetailAction", .formClass = "TfmGoodsInOutDetail", .actionType = 10, .id = 0x4EAA503200E54E48, .logicalName = "P_REPORT_GOODSINOUT_DETAIL"};
    s.controls = {{.name = "edPartner", .kind = TkvControlKind::Partner},
                  {.name = "edEmployee", .kind = TkvControlKind::Employee},
                  {.name = "edStoreHouse", .caption = "仓库", .kind = TkvControlKind::Storehouse},
                  {.name = "edGoods", .caption = "商品名称", .kind = TkvControlKind::Goods}};
    // The batch is missing from this list because it has no control; the form adds Batch_Id itself
    // while it shows a batch.
    s.params = {{.name = "STARTDATE", .source = "@begin"},        {.name = "ENDDATE", .source = "@end"},          {.name = "Partner_Id", .source = "edPartner"},
                {.name = "EMPLOYEE_ID", .source = "edEmployee"},   {.name = "Goods_Id", .source = "edGoods"},      {.name = "STOREHOUSE_ID", .source = "edStoreHouse"},
                {.name = "AMULTIUNITDESCRIPT", .source = "@multiunit"}};
    s.columns = {{.field = "BILLDATE", .dateOnly = true},
                 {.field = "BILLCODE", .footer = F::Count, .footerText = "共计:0条明细"},
                 {.field = "CUSTOMCODE"},
                 {.field = "BILLTYPENAME"},
                 {.field = "OPERATORNAME"},
                 {.field = "STOREHOUSENAME", .caption = "仓库"},
                 {.field = "PARTNERNAME"},
                 {.field = "GOODSCODE"},
                 {.field = "BARCODE"},
                 {.field = "GOODSNAME"},
                 {.field = "SPECAIL"},
                 {.field = "UNIT"},
                 {.field = "INQTY", .caption = "入库数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "OUTQTY", .caption = "出库数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "PRICE", .caption = "单价", .style = "StylePrice"},
                 {.field = "DISCRATE", .caption = "折扣率(%)", .style = "StyleRate"},
                 {.field = "DISCPRICE", .caption = "折后价", .style = "StylePrice"},
                 {.field = "TAXRATE", .caption = "税率(%)", .style = "StyleRate"},
                 {.field = "TAXPRICE", .caption = "含税单价", .style = "StylePrice"},
                 {.field = "TAX", .caption = "税额", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "TOTALMONEY", .caption = "小计", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "RETAILPRICE", .caption = "零售价", .style = "StylePrice"},
                 {.field = "RETAILMONEY", .caption = "零售金额", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "COSTPRICE", .caption = "成本均价", .style = "StyleCostPrice"},
                 {.field = "COSTSUM", .caption = "销售成本", .style = "StyleCostSum", .footer = F::Sum},
                 {.field = "PROFIT", .caption = "销售毛利", .style = "StyleCostSum", .footer = F::Sum},
                 {.field = "PROFITRATE", .caption = "毛利率(%)", .style = "StyleProfitRate"},
                 {.field = "DETAILREMARK", .caption = "明细备注"},
                 {.field = "MASTERREMARK", .caption = "表头备注"},
                 {.field = "REMARK1", .caption = "明细备注一"},
                 {.field = "REMARK2", .caption = "明细备注二"},
                 {.field = "REMARK3", .caption = "明细备注三"},
                 {.field = "REMARK4", .caption = "明细备注四"},
                 {.field = "MULTIUNITDESCRIPT", .caption = "多单位"},
                 {.field = "MULTIUNITQTY", .caption = "多单位数量"},
                 {.field = "P6"},
                 {.field = "P7"},
                 {.field = "P8"},
                 {.field = "P9"},
                 {.field = "BILLSTATUS", .caption = "单据状态", .visible = false},
                 {.field = "SPECIAL_ID", .caption = "红冲单据", .visible = false}};
    s.redWordFilter = true;
    s.firstFocus = "edGoods";
    // Has to be the name of the employee control declared above, which is "edEmployee" on this
    // screen and not "edEmployeeId" as on the analysis.
    s.ownBillsEmployee = "edEmployee";
    // This form carries the batch handling; with a plain query form a batch id sent by the caller
    // would not reach the query.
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
