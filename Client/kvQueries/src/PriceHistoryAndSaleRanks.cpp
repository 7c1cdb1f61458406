// "销售历史价格查询" and "采购历史价格查询" (the prices a goods went at to or from partners, line by
// line; opened from a bill line that may change, a row's price goes back into the line), "畅销商品统计"
// and "滞销商品统计" (per goods sale totals beside the opening stock and the purchases), as declarations. The slow-selling screen adds its two local filters: goods never sold,
// and goods sold at most a count the clerk types.
#include "QueryScreen.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/GlobalActions.hpp"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::queries {

using namespace kv::client;

// "低销量设置": the sale count below which goods count as slow; digits only.
class TfmSetSaleCount : public QDialog {
    Q_OBJECT
public:
    explicit TfmSetSaleCount(QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("TfmSetSaleCount"));
        setWindowTitle(QStringLiteral("低销量设置"));
        setMinimumWidth(240);
        auto* layout = new QVBoxLayout(this);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("销售量低于")));
        cxTextEdit1 = new QLineEdit;
        cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
        cxTextEdit1->installEventFilter(this);
        row->addWidget(cxTextEdit1);
        layout->addLayout(row);
        auto* buttons = new QHBoxLayout;
        cxButton1 = new QPushButton(QStringLiteral("查询"));
        cxButton1->setObjectName(QStringLiteral("cxButton1"));
        cxButton1->setDefault(true);
        cxButton2 = new QPushButton(QStringLiteral("取消"));
        cxButton2->setObjectName(QStringLiteral("cxButton2"));
        buttons->addStretch();
        buttons->addWidget(cxButton1);
        buttons->addWidget(cxButton2);
        layout->addLayout(buttons);
        connect(cxButton1, &QPushButton::clicked, this, &QDialog::accept);
        connect(cxButton2, &QPushButton::clicked, this, [this] {
            cxTextEdit1->clear();
            reject();
        });
    }
    QLineEdit* cxTextEdit1;
    QPushButton* cxButton1;
    QPushButton* cxButton2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == cxTextEdit1 && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const QString text = key->text();
            // keys that type nothing (arrows, Tab, Enter, Esc) keep their meaning
            const bool typing = !text.isEmpty() && text.at(0).isPrint();
            if (typing && !(text.size() == 1 && text.at(0) >= u'0' && text.at(0) <= u'9')) {
                ShowTip(QStringLiteral("请输入正确的数量!"));
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }
};

namespace {

class TfmUnmarketableGoodsReport : public TfmQueryAction {
public:
    TfmUnmarketableGoodsReport(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmQueryAction(action, screen) {
        auto* popup = GridPopupMenu();
        popup->addSeparator();
        auto* never = popup->addAction(QStringLiteral("未销售商品"));
        never->setObjectName(QStringLiteral("miUnsold"));
        auto* low = popup->addAction(QStringLiteral("低销量商品"));
        low->setObjectName(QStringLiteral("miLowSales"));
        connect(never, &QAction::triggered, this, [this] { ShowUnsold(); });
        connect(low, &QAction::triggered, this, [this] { ShowLowSales(); });
    }

    // "未销售商品": only the goods without sales.
    void ShowUnsold() {
        if (!Result().Active() || Rows().rows().empty()) return;
        SetFilter("SALE_COUNT = 0");
    }

    // "低销量商品": the dialog asks for the count; goods sold at most that many stay. Cancelled, the
    // filter stays as it was.
    void ShowLowSales() {
        if (!Result().Active() || Rows().rows().empty()) return;
        TfmSetSaleCount dialog(this);
        dialog.exec();
        const QString count = dialog.cxTextEdit1->text().trimmed();
        if (count.isEmpty()) return;
        SetFilter("SALE_COUNT <> 0 AND SALE_COUNT <= " + count.toStdString());
    }

private:
    void SetFilter(const std::string& filter) {
        auto& ds = Rows();
        ds.setFiltered(false);
        ds.setFilter(filter);
        ds.setFiltered(true);
        RefreshGrid();
    }
};

// A price history opened from a bill line that may change: "选用价格", a double-click or Enter on a
// row takes the row's price (in the row's unit) back into the line, and the bill screen is in front
// again. Opened otherwise, a double-click opens the row's bill as on the other reports.
class TfmPriceHistoryReport : public TfmQueryAction {
public:
    TfmPriceHistoryReport(TkvQueryAction& action, const TkvQueryScreen& screen, TkvObjectReport report)
        : TfmQueryAction(action, screen), report_(report) {
        actChoosePrice = NewAction(QStringLiteral("actChoosePrice"), QStringLiteral("选用价格"));
        connect(actChoosePrice, &QAction::triggered, this, [this] { ChoosePrice(); });
        GridPopupMenu()->addSeparator();
        GridPopupMenu()->addAction(actChoosePrice);
    }
    QAction* actChoosePrice;

    // The current row's price into the line; false when there is none to take or the line refused.
    bool ChoosePrice() {
        if (!CanChoose()) return false;
        return GlobalActions().TakePrice(report_, RowValue(QStringLiteral("PRICE")).toDouble(), RowValue(QStringLiteral("UNIT")).toString());
    }
    void UpdateActions() override {
        TfmQueryAction::UpdateActions();
        actChoosePrice->setEnabled(CanChoose());
    }

protected:
    void InitToolBar() override {
        TfmQueryAction::InitToolBar();
        // in a group of its own before "退出"
        ToolBar()->insertAction(actExit, actChoosePrice);
        ToolBar()->insertSeparator(actExit);
    }
    void GridDoubleClicked(const QModelIndex& index) override {
        if (CanChoose()) ChoosePrice();
        else TfmQueryAction::GridDoubleClicked(index);
    }
    void GridKey(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && CanChoose()) ChoosePrice();
        else TfmQueryAction::GridKey(event);
    }

private:
    bool CanChoose() { return GlobalActions().CanTakePrice(report_) && Result().Active() && Rows().recordCount() > 0; }
    TkvObjectReport report_;
};

using F = TkvFooterKind;

TkvQueryScreen PriceHistory(bool sale) {
    TkvQueryScreen s = NamedScreen(sale ? TkvScreenName{"销售历史价格查询", "TkvSalePriceHistoryReportAction", "TfmSalePriceHistoryReport",
                                                        0x44517A1600C7974C, "P_REPORT_SALEPRICEHISTORY"}
                                        : TkvScreenName{"采购历史价格查询", "TkvPurchasePriceHistoryReportAction", "TfmPurchasePriceHistoryReport",
                                                        0x77D5045401135078, "P_REPORT_PURCHASEPRICEHISTORY"},
                                   11);
    s.controls = {{"edGoods", "商品名称", TkvControlKind::Goods}, {"edPartner", "往来单位", TkvControlKind::Partner}};
    s.params = {{"STARTDATE", "@begin"}, {"ENDDATE", "@end"}, {"AGoodsId", "edGoods"}, {"APARTNERID", "edPartner"}};
    s.columns = {{"BILLDATE", sale ? "销售日期" : "采购日期", nullptr, F::None, nullptr, true, 0, true},
                 {"BILLCODE", "单据编号"},
                 {"BILLTYPENAME", "单据类型"},
                 {"OPERATORNAME", "经手人"},
                 {"BARCODE", "商品条码", nullptr, F::Count, "共计0条明细"},
                 {"CODE_", "商品编码"},
                 {"GOODSNAME", "商品名称"},
                 {"UNIT", "单位"},
                 {"SPECIAL", "规格"},
                 {"PRICE", "单价", "StylePrice"},
                 {"DISCRATE", "折扣率(%)", "StyleRate"},
                 {"DISCPRICE", "折后价", "StylePrice"},
                 {"TAXRATE", "税率", "StyleRate"},
                 {"TAXPRICE", "税后价", "StylePrice"},
                 {"PARTNERNAME", "往来单位"},
                 {"MASTERREMARK", "表头备注"},
                 {"DETAILREMARK", "明细备注"}};
    // a bill line opens the goods' history with its partner
    s.drillIn = {"edGoods", "edPartner"};
    s.firstFocus = "edGoods";
    s.fastDate = 6;  // 本年
    const auto report = sale ? TkvObjectReport::GoodsSalePrices : TkvObjectReport::GoodsPurchasePrices;
    s.makeForm = [report](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* {
        return new TfmPriceHistoryReport(action, screen, report);
    };
    return s;
}

TkvQueryScreen SaleRank(bool brisk) {
    TkvQueryScreen s = NamedScreen(brisk ? TkvScreenName{"畅销商品统计", "TkvBriskSaleReportAction", "TfmBriskSaleReport", 0x19F3B50501244E48,
                                                         "P_REPORT_BRISKSALE"}
                                         : TkvScreenName{"滞销商品统计", "TkvUnmarketableGoodsReportAction", "TfmUnmarketableGoodsReport",
                                                         0x6D1818A501244E48, "P_REPORT_UNMARKETABLEGOODS"},
                                   7);
    s.controls = {{"edPartner", "往来单位", TkvControlKind::Partner},
                  {"edEmployeeId", "经手人", TkvControlKind::Employee},
                  {"edStoreHouseId", "仓库", TkvControlKind::Storehouse}};
    for (const auto& c : SaleKindChecks(true)) s.controls.push_back(c);
    s.params = {{"STARTDATE", "@begin"}, {"ENDDATE", "@end"}};
    for (const auto& p : SaleKindFlags(true)) s.params.push_back(p);
    for (const auto& p : {TkvParamDecl{"Partner_Id", "edPartner"}, TkvParamDecl{"EMPLOYEE_ID", "edEmployeeId"},
                          TkvParamDecl{"STOREHOUSE_ID", "edStoreHouseId"}, TkvParamDecl{"AMULTIUNITDESCRIPT", "@multiunit"}})
        s.params.push_back(p);
    s.columns = {{"OBJECTCODE", "商品编码"},
                 {"BARCODE", "商品条码"},
                 {"OBJECTNAME", "商品名称"},
                 {"SPECAIL", "规格", nullptr, F::None, nullptr, true, 0, false, 84},
                 {"AREA", "产地", nullptr, F::None, nullptr, true, 0, false, 99},
                 {"UNIT", "单位", nullptr, F::None, nullptr, true, 0, false, 53},
                 {"SEND_COUNT", "零销价数量", "StyleQty"},
                 {"SALE_COUNT", "销售数量", "StyleQty"},
                 {"INI_QTY", "期初库存", "StyleQty"},
                 {"PURCHASE_QTY", "进货数量", "StyleQty"},
                 {"SALE_PRICE", "销售均价", "StylePrice"},
                 {"SUM_SALE", "折前金额", "StyleMoney"},
                 {"PRICE_DISCOUNT", "折后均价", "StylePrice"},
                 {"SUM_WITHDISCOUNT", "折后金额", "StyleMoney"},
                 {"SUM_DISCOUNT", "折扣额", "StyleMoney"},
                 {"PRICE_WITHTAX", "含税价", "StylePrice"},
                 {"SUM_WITHTAX", "含税金额", "StyleMoney"},
                 {"SUM_TAX", "税额", "StyleMoney"},
                 {"COSTPRICE", "成本均价", "StyleCostPrice"},
                 {"SUM_COST", "成本金额", "StyleCostSum"},
                 {"PROFIT", "毛利", "StyleCostSum"},
                 {"PROFIT_RATE", "毛利率(%)", "StyleProfitRate"},
                 {"SALE_PERCENT", "销售比重(%)", "StyleRate"},
                 {"PROFIT_PERCENT", "毛利比重(%)", "StyleRate"}};
    s.toolbar = TkvToolbarLayout::B;
    s.drills = {{"actShowDetail", "明细查询", "销售明细查询(按商品)",
                 {"edPartner", "@row:OBJECTID", "edEmployeeId", "edStoreHouseId", "ckIncludeSale", "ckIncludeSaleReturn", "ckIncludeRetail",
                  "ckIncludeRetailReturn", "@begin", "@end"}}};
    s.showChart = true;
    s.chartLabel = "OBJECTNAME";
    s.chartValues = {{"销售数量", "SALE_COUNT"}, {"折后金额", "SUM_WITHDISCOUNT"}, {"税额", "SUM_TAX"}};
    s.firstFocus = "edPartner";
    if (!brisk)
        s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* {
            return new TfmUnmarketableGoodsReport(action, screen);
        };
    return s;
}

} // namespace

void DeclarePriceHistoryAndSaleRanks() {
    AddQueryScreen(SaleRank(true));
    AddQueryScreen(SaleRank(false));
    AddQueryScreen(PriceHistory(true));
    AddQueryScreen(PriceHistory(false));
}

} // namespace kv::queries

#include "PriceHistoryAndSaleRanks.moc"
