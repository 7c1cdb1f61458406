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
    // Builds the small modal dialog that ShowLowSales opens. Widgets are created without a parent
    // and get one when the layouts take them in, so the dialog deletes them with itself.
    explicit TfmSetSaleCount(QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("TfmSetSaleCount"));
        setWindowTitle(QStringLiteral("低销量设置"));
        setMinimumWidth(240);
        auto* layout = new QVBoxLayout(this);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("销售量低于")));
        cxTextEdit1 = new QLineEdit;
        cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
        // The dialog sees each key press before the edit does, which lets eventFilter refuse a
        // character before it reaches the text.
        cxTextEdit1->installEventFilter(this);
        row->addWidget(cxTextEdit1);
        layout->addLayout(row);
        auto* buttons = new QHBoxLayout;
        cxButton1 = new QPushButton(QStringLiteral("查询"));
        cxButton1->setObjectName(QStringLiteral("cxButton1"));
        // As the default button it also answers Enter: eventFilter lets that key through, and the
        // dialog then clicks this button.
        cxButton1->setDefault(true);
        cxButton2 = new QPushButton(QStringLiteral("取消"));
        cxButton2->setObjectName(QStringLiteral("cxButton2"));
        buttons->addStretch();
        buttons->addWidget(cxButton1);
        buttons->addWidget(cxButton2);
        layout->addLayout(buttons);
        connect(cxButton1, &QPushButton::clicked, this, &QDialog::accept);
        // ShowLowSales reads the text and not the result of exec(), so this button has to empty
        // the edit; an empty text is what tells the caller to leave the filter alone.
        connect(cxButton2, &QPushButton::clicked, this, [this] {
            cxTextEdit1->clear();
            reject();
        });
    }
    QLineEdit* cxTextEdit1;
    QPushButton* cxButton1;
    QPushButton* cxButton2;

protected:
    // Returning true swallows an event, returning false or the base result lets it go on. Only key
    // presses of cxTextEdit1 are examined.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == cxTextEdit1 && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // An arrow key has an empty text and Enter carries a control character, so neither
            // counts as typing. The empty test must come first, since at(0) needs at least one
            // character.
            const QString text = key->text();
            // keys that type nothing (arrows, Tab, Enter, Esc) keep their meaning
            const bool typing = !text.isEmpty() && text.at(0).isPrint();
            // Compares with '0' to '9' directly, so digits of other scripts are refused too. "7"
            // passes; "-", "." and a letter bring up the tip, as does a single key press that
            // delivers several characters.
            if (typing && !(text.size() == 1 && text.at(0) >= u'0' && text.at(0) <= u'9')) {
                ShowTip(QStringLiteral("请输入正确的数量!"));
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }
};

namespace {

// Both commands narrow the rows already fetched and send no new query. They share the one filter
// of the row set, so choosing one replaces the condition set by the other instead of adding to it.
class TfmUnmarketableGoodsReport : public TfmQueryAction {
public:
    TfmUnmarketableGoodsReport(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmQueryAction(action, screen) {
        // The menu belongs to the base form and may already hold its entries, so the two commands
        // are appended behind a separator.
        auto* popup = GridPopupMenu();
        popup->addSeparator();
        auto* never = popup->addAction(QStringLiteral("未销售商品"));
        never->setObjectName(QStringLiteral("miUnsold"));
        auto* low = popup->addAction(QStringLiteral("低销量商品"));
        low->setObjectName(QStringLiteral("miLowSales"));
        // Passing this as the context ties the connection to the form: it ends when the form is
        // destroyed, and the lambda can't run on a dead object.
        connect(never, &QAction::triggered, this, [this] { ShowUnsold(); });
        connect(low, &QAction::triggered, this, [this] { ShowLowSales(); });
    }

    // "未销售商品": only the goods without sales.
    void ShowUnsold() {
        // Before the first query there is no result to filter, and with no rows the command does
        // nothing.
        if (!Result().Active() || Rows().rows().empty()) return;
        SetFilter("SALE_COUNT = 0");
    }

    // "低销量商品": the dialog asks for the count; goods sold at most that many stay. Cancelled, the
    // filter stays as it was.
    void ShowLowSales() {
        if (!Result().Active() || Rows().rows().empty()) return;
        // The dialog lives on the stack until the function returns, so its edit can still be read
        // after exec() has closed it.
        TfmSetSaleCount dialog(this);
        dialog.exec();
        const QString count = dialog.cxTextEdit1->text().trimmed();
        if (count.isEmpty()) return;
        // Typing 5 gives "SALE_COUNT <> 0 AND SALE_COUNT <= 5": goods with 1 to 5 sold stay, while
        // 6 and 0 drop out. Zero is excluded because those goods have their own command,
        // ShowUnsold. A negative total would stay, as it is neither zero nor above the limit.
        SetFilter("SALE_COUNT <> 0 AND SALE_COUNT <= " + count.toStdString());
    }

private:
    // Filtering is switched off while the condition is exchanged and on again afterwards, so the
    // new text is applied as a whole. The grid is refreshed last because it has to show the rows
    // that are left.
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
    // The report kind is fixed for the life of the form and tells GlobalActions which kind of
    // price is offered. InitToolBar uses actChoosePrice, so it may run only after this constructor
    // has made the action.
    TfmPriceHistoryReport(TkvQueryAction& action, const TkvQueryScreen& screen, TkvObjectReport report)
        : TfmQueryAction(action, screen), report_(report) {
        actChoosePrice = NewAction(QStringLiteral("actChoosePrice"), QStringLiteral("选用价格"));
        connect(actChoosePrice, &QAction::triggered, this, [this] { ChoosePrice(); });
        GridPopupMenu()->addSeparator();
        GridPopupMenu()->addAction(actChoosePrice);
    }
    // One action serves both the popup menu and the toolbar, so enabling or disabling it in
    // UpdateActions changes both places at once.
    QAction* actChoosePrice;

    // The current row's price into the line; false when there is none to take or the line refused.
    bool ChoosePrice() {
        // Tested again here although the callers and the enabled state test it too: the bill line
        // may have stopped accepting a price since the last UpdateActions.
        if (!CanChoose()) return false;
        // Hands over PRICE, the price before discount and tax, not DISCPRICE or TAXPRICE. The unit
        // goes along because the price holds only for that unit: 120 for a box is not 120 for a
        // piece.
        return GlobalActions().TakePrice(report_, RowValue(QStringLiteral("PRICE")).toDouble(), RowValue(QStringLiteral("UNIT")).toString());
    }
    // The base class goes first; the state of the price command is then set from the same test
    // that ChoosePrice uses, so button and command agree.
    void UpdateActions() override {
        TfmQueryAction::UpdateActions();
        actChoosePrice->setEnabled(CanChoose());
    }

protected:
    // The base call must come first, because it provides the toolbar and the exit action that
    // serve as anchor below.
    void InitToolBar() override {
        TfmQueryAction::InitToolBar();
        // in a group of its own before "退出"
        ToolBar()->insertAction(actExit, actChoosePrice);
        // Both insertions go directly before actExit, so the later one ends up nearer to it: price
        // command, separator, exit.
        ToolBar()->insertSeparator(actExit);
    }
    // The answer of ChoosePrice is not used: if the line refuses the price, the double-click still
    // does not fall back to opening the bill.
    void GridDoubleClicked(const QModelIndex& index) override {
        if (CanChoose()) ChoosePrice();
        else TfmQueryAction::GridDoubleClicked(index);
    }
    // Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter, so both
    // are tested. When no price can be taken, Enter goes to the base class like the other keys.
    void GridKey(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && CanChoose()) ChoosePrice();
        else TfmQueryAction::GridKey(event);
    }

private:
    // The order matters: the rows are counted only once the result is known to be active. With an
    // empty result there is no current row whose price could be read.
    bool CanChoose() { return GlobalActions().CanTakePrice(report_) && Result().Active() && Rows().recordCount() > 0; }
    TkvObjectReport report_;
};

using F = TkvFooterKind;

// One declaration for both directions. Sale and purchase differ in their names and ids, the
// caption of the date column and the report kind given to the form; a change to anything else here
// affects both screens.
TkvQueryScreen PriceHistory(bool sale) {
    TkvQueryScreen s = NamedScreen(sale ? TkvScreenName{.caption = "销售历史价格查询", .actionClass = "TkvSalePriceHistoryReportAction", .formClass = "TfmSalePriceHistoryReport",
                                                        .id = 0x44517A1600C7974C, .logicalName = "P_REPORT_SALEPRICEHISTORY"}
                                        : TkvScreenName{.caption = "采购历史价格查询", .actionClass = "TkvPurchasePriceHistoryReportAction", .formClass = "TfmPurchasePriceHistoryReport",
                                                        .id = 0x77D5045401135078, .logicalName = "P_REPORT_PURCHASEPRICEHISTORY"},
                                   11);
    s.controls = {{.name = "edGoods", .caption = "商品名称", .kind = TkvControlKind::Goods}, {.name = "edPartner", .kind = TkvControlKind::Partner}};
    // A source starting with "@" is supplied by the engine, here the two ends of the period; the
    // others name a control above and must match its name exactly.
    s.params = {{.name = "STARTDATE", .source = "@begin"}, {.name = "ENDDATE", .source = "@end"}, {.name = "AGoodsId", .source = "edGoods"}, {.name = "APARTNERID", .source = "edPartner"}};
    s.columns = {{.field = "BILLDATE", .caption = sale ? "销售日期" : "采购日期", .dateOnly = true},
                 {.field = "BILLCODE"},
                 {.field = "BILLTYPENAME"},
                 {.field = "OPERATORNAME"},
                 {.field = "BARCODE", .footer = F::Count, .footerText = "共计0条明细"},
                 {.field = "CODE_", .caption = "商品编码"},
                 {.field = "GOODSNAME"},
                 {.field = "UNIT"},
                 {.field = "SPECIAL"},
                 {.field = "PRICE", .caption = "单价", .style = "StylePrice"},
                 {.field = "DISCRATE", .caption = "折扣率(%)", .style = "StyleRate"},
                 {.field = "DISCPRICE", .caption = "折后价", .style = "StylePrice"},
                 {.field = "TAXRATE", .caption = "税率", .style = "StyleRate"},
                 {.field = "TAXPRICE", .caption = "税后价", .style = "StylePrice"},
                 {.field = "PARTNERNAME"},
                 {.field = "MASTERREMARK", .caption = "表头备注"},
                 {.field = "DETAILREMARK", .caption = "明细备注"}};
    // a bill line opens the goods' history with its partner
    s.drillIn = {"edGoods", "edPartner"};
    s.firstFocus = "edGoods";
    s.fastDate = 6;  // 本年
    const auto report = sale ? TkvObjectReport::GoodsSalePrices : TkvObjectReport::GoodsPurchasePrices;
    // The report kind is captured by value, since the function object is called after this
    // function has returned and a reference would then dangle.
    s.makeForm = [report](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* {
        return new TfmPriceHistoryReport(action, screen, report);
    };
    return s;
}

// Both rankings share controls, parameters, columns, chart and drill; apart from their names and
// ids only the slow-selling one gets a form class of its own.
TkvQueryScreen SaleRank(bool brisk) {
    TkvQueryScreen s = NamedScreen(brisk ? TkvScreenName{.caption = "畅销商品统计", .actionClass = "TkvBriskSaleReportAction", .formClass = "TfmBriskSaleReport", .id = 0x19F3B50501244E48,
                                                         .logicalName = "P_REPORT_BRISKSALE"}
                                         : TkvScreenName{.caption = "滞销商品统计", .actionClass = "TkvUnmarketableGoodsReportAction", .formClass = "TfmUnmarketableGoodsReport",
                                                         .id = 0x6D1818A501244E48, .logicalName = "P_REPORT_UNMARKETABLEGOODS"},
                                   7);
    s.controls = {{.name = "edPartner", .kind = TkvControlKind::Partner},
                  {.name = "edEmployeeId", .kind = TkvControlKind::Employee},
                  {.name = "edStoreHouseId", .caption = "仓库", .kind = TkvControlKind::Storehouse}};
    // The sale kind boxes and, below, their flags come from a pair of helpers called with the same
    // argument; change both calls together so that each flag still finds its box.
    for (const auto& c : SaleKindChecks(true)) s.controls.push_back(c);
    s.params = {{.name = "STARTDATE", .source = "@begin"}, {.name = "ENDDATE", .source = "@end"}};
    for (const auto& p : SaleKindFlags(true)) s.params.push_back(p);
    for (const auto& p : {TkvParamDecl{.name = "Partner_Id", .source = "edPartner"}, TkvParamDecl{.name = "EMPLOYEE_ID", .source = "edEmployeeId"},
                          TkvParamDecl{.name = "STOREHOUSE_ID", .source = "edStoreHouseId"}, TkvParamDecl{.name = "AMULTIUNITDESCRIPT", .source = "@multiunit"}})
        s.params.push_back(p);
    // Other parts rely on these field names: the filters of TfmUnmarketableGoodsReport on
    // SALE_COUNT, the chart on OBJECTNAME and its three value fields. The drill also reads
    // OBJECTID from the row, which is not shown as a column.
    s.columns = {{.field = "OBJECTCODE", .caption = "商品编码"},
                 {.field = "BARCODE"},
                 {.field = "OBJECTNAME", .caption = "商品名称"},
                 {.field = "SPECAIL", .width = 84},
                 {.field = "AREA", .width = 99},
                 {.field = "UNIT", .width = 53},
                 {.field = "SEND_COUNT", .caption = "零销价数量", .style = "StyleQty"},
                 {.field = "SALE_COUNT", .caption = "销售数量", .style = "StyleQty"},
                 {.field = "INI_QTY", .caption = "期初库存", .style = "StyleQty"},
                 {.field = "PURCHASE_QTY", .caption = "进货数量", .style = "StyleQty"},
                 {.field = "SALE_PRICE", .caption = "销售均价", .style = "StylePrice"},
                 {.field = "SUM_SALE", .caption = "折前金额", .style = "StyleMoney"},
                 {.field = "PRICE_DISCOUNT", .caption = "折后均价", .style = "StylePrice"},
                 {.field = "SUM_WITHDISCOUNT", .caption = "折后金额", .style = "StyleMoney"},
                 {.field = "SUM_DISCOUNT", .caption = "折扣额", .style = "StyleMoney"},
                 {.field = "PRICE_WITHTAX", .caption = "含税价", .style = "StylePrice"},
                 {.field = "SUM_WITHTAX", .caption = "含税金额", .style = "StyleMoney"},
                 {.field = "SUM_TAX", .caption = "税额", .style = "StyleMoney"},
                 {.field = "COSTPRICE", .caption = "成本均价", .style = "StyleCostPrice"},
                 {.field = "SUM_COST", .caption = "成本金额", .style = "StyleCostSum"},
                 {.field = "PROFIT", .caption = "毛利", .style = "StyleCostSum"},
                 {.field = "PROFIT_RATE", .caption = "毛利率(%)", .style = "StyleProfitRate"},
                 {.field = "SALE_PERCENT", .caption = "销售比重(%)", .style = "StyleRate"},
                 {.field = "PROFIT_PERCENT", .caption = "毛利比重(%)", .style = "StyleRate"}};
    s.toolbar = TkvToolbarLayout::B;
    // Passes on the current choices together with the row's goods, so the detail list covers the
    // same period, partner, employee, storehouse and sale kinds as the total it was opened from.
    s.drills = {{.action = "actShowDetail", .caption = "明细查询", .target = "销售明细查询(按商品)",
                 .params = {"edPartner", "@row:OBJECTID", "edEmployeeId", "edStoreHouseId", "ckIncludeSale", "ckIncludeSaleReturn", "ckIncludeRetail",
                  "ckIncludeRetailReturn", "@begin", "@end"}}};
    s.showChart = true;
    s.chartLabel = "OBJECTNAME";
    s.chartValues = {{.caption = "销售数量", .field = "SALE_COUNT"}, {.caption = "折后金额", .field = "SUM_WITHDISCOUNT"}, {.caption = "税额", .field = "SUM_TAX"}};
    s.firstFocus = "edPartner";
    // The best-selling screen leaves makeForm unset and so has no local filter commands.
    if (!brisk)
        s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* {
            return new TfmUnmarketableGoodsReport(action, screen);
        };
    return s;
}

} // namespace

// Has to be called before the four screens can be found; the functions above only build
// declarations, and AddQueryScreen registers them.
void DeclarePriceHistoryAndSaleRanks() {
    AddQueryScreen(SaleRank(true));
    AddQueryScreen(SaleRank(false));
    AddQueryScreen(PriceHistory(true));
    AddQueryScreen(PriceHistory(false));
}

} // namespace kv::queries

#include "PriceHistoryAndSaleRanks.moc"
