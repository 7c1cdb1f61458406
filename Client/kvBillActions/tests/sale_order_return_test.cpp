// The sale order and the sale return on their screens as a clerk uses them, against the demo server
// and checked by plain SQL: an order of five goods shipped in part by a sale that calls it, what its
// execution and the order reports then show, the sale reversed and the order stopped by hand; the
// order reports over a sale order as over a purchase order, executed in part and ended; a
// return of part of a posted sale, at the sale's cost, with money paid back, and its reversal; the
// demo's draft return opened; the refusals of both.
#include "BillFixture.hpp"

#include "fuQueryAction.hpp"

#include <QAction>
#include <QLabel>

namespace {

using namespace kvbilltest;
using billmath::Num;

constexpr std::int64_t kSaleOrderAction = 0x63282BDC01049FD0;
constexpr std::int64_t kSaleReturnAction = 0x071DB69101049FD0;
constexpr std::int64_t kExecutionDetail = 0x1DEF1DC101054B2C;
constexpr std::int64_t kSaleOrderAnalysis = 0x6A0A24DE01054B2C;

class SaleOrderAndReturn : public BillClient {
protected:
    void SetUp() override {
        BillClient::SetUp();
        if (HasFatalFailure()) return;
        for (const auto action : {kSaleOrderAction, kSaleReturnAction, kExecutionDetail, kSaleOrderAnalysis}) SetPermit(kClerk, action, 0xFF);
    }
    std::unique_ptr<TkvBillActionHandler> Engine(const TkvBillDeclaration& d) {
        return std::make_unique<TkvBillActionHandler>(d, TkvBillServices::FromFramework(), TkvBillUser::FromFramework(d.ActionId));
    }
    // The partner and the main storehouse picked on the screen, a line of each goods typed in by
    // code with its quantity and price.
    void Enter(TfmBillWithGoodsActionForm* form, std::int64_t partner, const std::vector<DemoGoods>& goods, const std::vector<double>& prices,
               double qty) {
        PickHeader(form, "PARTNER_ID", QString::fromStdString(One("SELECT NAME_ FROM PARTNER WHERE ID_ = " + std::to_string(partner))));
        PickHeader(form, "DESTSTOREHOUSE_ID", QString::fromStdString(One("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = 10301")));
        for (std::size_t i = 0; i < goods.size(); ++i) {
            const int row = static_cast<int>(i);
            TypeCell(form, row, "GOODSINPUT", QString::fromStdString(goods[i].Code));
            TypeCell(form, row, "QTY", QString::number(qty));
            TypeCell(form, row, "PRICE", QString::number(prices[i]));
        }
    }
    // Each order line's shipped and open quantities, and whether the order is complete and stopped.
    std::string Execution(std::int64_t order) {
        std::string out;
        for (const auto& r : Sql("SELECT QTY2 || '/' || QTY3 FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(order) + " ORDER BY ID_")) out += r + " ";
        return out + One("SELECT 'completed ' || REFCOMPLETED || ' stopped ' || COALESCE(FORCESTOPED, 0) FROM BILL WHERE ID_ = " + std::to_string(order));
    }
    std::string ColumnCaption(TfmBillWithGoodsActionForm* form, const char* field) {
        return form->Lines()->headerData(form->Lines()->ColumnOf(QString::fromLatin1(field)), Qt::Horizontal).toString().toStdString();
    }
    double StockQty(std::int64_t goods) { return std::stod(One("SELECT COALESCE(SUM(QTY), 0) FROM STOCK WHERE STOREHOUSE_ID = 10301 AND GOODSID = " + std::to_string(goods))); }
    double StockMoney(std::int64_t goods) { return std::stod(One("SELECT COALESCE(SUM(COSTSUM), 0) FROM STOCK WHERE STOREHOUSE_ID = 10301 AND GOODSID = " + std::to_string(goods))); }
    double Receivable() { return std::stod(One("SELECT COALESCE(SUM(RECIEVE), 0) FROM PARTNERFINACIAL WHERE SHOP_ID = 2 AND PARTNER_ID = " + std::to_string(kCustomer))); }
    // The rows a query screen lists in those fields, "|"-joined.
    static std::vector<std::string> Listed(kv::queries::TfmQueryAction& q, const std::vector<const char*>& fields) {
        std::vector<std::string> out;
        auto& rows = q.Rows();
        for (std::size_t r = 0; r < rows.recordCount(); ++r) {
            std::string line;
            for (const char* f : fields) {
                const int i = rows.fieldIndex(f);
                const auto& v = rows.visibleRow(r).values.at(static_cast<std::size_t>(i));
                line += (line.empty() ? "" : "|") + (v.isNull() ? std::string("null") : v.asString());
            }
            out.push_back(line);
        }
        return out;
    }
    // A command of a report screen by its action's name, as its menu runs it.
    static void Trigger(kv::queries::TfmQueryAction& q, const char* name) {
        auto* action = q.findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
    }
    kv::queries::TfmQueryAction* Query(const char* caption) {
        auto* action = ActionController().OpenAction(QString::fromUtf8(caption));
        return action ? qobject_cast<kv::queries::TfmQueryAction*>(action->Form()) : nullptr;
    }
};

// Five goods ordered, ten each: the order screen refuses what it must, saves every line open and
// moves no stock when posted; a sale calls three of its lines and ships four, ten and ten; "执行情况"
// and the sale order analysis show that sale and those quantities; reversing the sale opens the
// lines again, and "终止订单" ends the order, after which it cannot be stopped again.
TEST_F(SaleOrderAndReturn, ASaleOrderShippedInPartByASaleIsStoppedByHand) {
    UseModule("kvQueries");
    LoginAs("10101", "123456");
    const auto goods = SaleGoods(5);
    ASSERT_EQ(goods.size(), 5u);
    const std::vector<double> prices{12, 7.5, 3, 20, 9};
    auto* form = OpenBillScreen("销售订单");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblBillType"))->text(), QStringLiteral("销售订单"));
    ASSERT_TRUE(form->OrderStatusLabel());
    EXPECT_EQ(ColumnCaption(form, "PRICE"), "销售单价");
    EXPECT_EQ(ColumnCaption(form, "QTY2"), "已发货数量");
    EXPECT_EQ(ColumnCaption(form, "QTY3"), "未发货数量");
    EXPECT_EQ(form->HeaderEditor(QStringLiteral("CURMONEY")), nullptr) << "an order takes no money";
    for (const char* hidden : {"actRedWord", "actCredenceView", "actRefBill"}) EXPECT_FALSE(form->CommandAction(hidden)->isVisible()) << hidden;
    EXPECT_EQ(form->CommandAction("actRefPriceBill")->text(), QStringLiteral("调用报价单"));
    EXPECT_TRUE(form->CommandAction("actStopOrder")->isVisible());

    Enter(form, kCustomer, goods, prices, 10);
    ASSERT_EQ(e.LineCount(), 5);
    struct Refusal {
        const char* what;
        std::function<void()> enter, undo;
        QString message;
    } refusals[] = {
        {"no customer", [&] { e.SetHeader("PARTNER_ID", zd::Value()); }, [&] { e.SetHeader("PARTNER_ID", kCustomer); }, QStringLiteral("请选择往来单位!")},
        {"a negative price", [&] { e.SetLine(2, "PRICE", Num(-3.0)); }, [&] { e.SetLine(2, "PRICE", Num(3.0)); },
         QStringLiteral("销售单价输入不正确，价格不能小于 0 ！")},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        r.enter();
        form->Run("actSave");
        EXPECT_EQ(dialogs.LastTip(), r.message);
        EXPECT_EQ(e.State(), TkvBillState::New);
        r.undo();
    }
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    const std::int64_t order = e.BillId();
    const std::string o = std::to_string(order);
    EXPECT_EQ(Execution(order), "0.0000/10.0000 0.0000/10.0000 0.0000/10.0000 0.0000/10.0000 0.0000/10.0000 completed 0 stopped 0");
    EXPECT_EQ(One("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + o), "515.0000");
    form->UpdateActions();
    EXPECT_FALSE(form->CommandAction("actStopOrder")->isEnabled()) << "a draft is not stopped";
    const double stock0 = StockQty(goods[0].Id);
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    EXPECT_DOUBLE_EQ(StockQty(goods[0].Id), stock0);
    EXPECT_EQ(One("SELECT COUNT(*) FROM CREDENCE WHERE BILL_ID = " + o), "0");
    QCoreApplication::processEvents();
    EXPECT_EQ(form->OrderStatusLabel()->text(), QStringLiteral("（未完成）"));
    ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-sale-order"));

    // a sale calls the first three lines and ships four of the first ten
    auto* sale = OpenBillScreen("销售出库单");
    ASSERT_TRUE(sale);
    sale->Engine().SetHeader("PARTNER_ID", zd::Value());
    {
        auto steps = ChooseInDialogs(order, {0, 1, 2});
        sale->Run("actRefBill");
        EXPECT_EQ(steps->Done(), 2u);
    }
    ASSERT_EQ(sale->Engine().LineCount(), 3) << dialogs.LastTip().toStdString();
    EXPECT_EQ(sale->Engine().Header("PARTNER_ID").asInt64(), kCustomer);
    TypeCell(sale, 0, "QTY", QStringLiteral("4"));
    sale->Run("actSave");
    sale->Run("actAudit");
    ASSERT_EQ(sale->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    const std::int64_t shipped = sale->Engine().BillId();
    EXPECT_EQ(Execution(order), "4.0000/6.0000 10.0000/0.0000 10.0000/0.0000 0.0000/10.0000 0.0000/10.0000 completed 0 stopped 0");
    EXPECT_DOUBLE_EQ(StockQty(goods[0].Id), stock0 - 4);

    // "执行情况": the sale and what it shipped of each line
    form->Engine().Refresh();
    form->UpdateActions();
    ASSERT_TRUE(form->CommandAction("actShowRefDetail")->isVisible());
    form->Run("actShowRefDetail");
    QCoreApplication::processEvents();
    auto* detail = Query("订单执行明细");
    ASSERT_TRUE(detail) << dialogs.LastTip().toStdString();
    ASSERT_TRUE(detail->Result().Active());
    const auto executed = Listed(*detail, {"BILLID", "QTY"});
    ASSERT_EQ(executed.size(), 1u);
    const auto cells = QString::fromStdString(executed[0]).split('|');
    EXPECT_EQ(cells[0].toLongLong(), shipped);
    EXPECT_DOUBLE_EQ(cells[1].toDouble(), 24);
    ActionController().CloseAction(QStringLiteral("订单执行明细"), false);
    // the sale order analysis: the order's money, what was shipped of it and what is open
    ASSERT_TRUE(ActionController().ExecuteAction(QStringLiteral("销售订单执行分析")));
    auto* analysis = Query("销售订单执行分析");
    ASSERT_TRUE(analysis);
    ASSERT_TRUE(analysis->RunQuery()) << dialogs.LastTip().toStdString();
    const std::string code = One("SELECT CODE_ FROM BILL WHERE ID_ = " + o);
    int found = 0;
    for (const auto& row : Listed(*analysis, {"CODE_", "TOTALMONEY", "TOTALMONEY2", "TOTALMONEY3", "REFCOMPLETED"})) {
        const auto cells = QString::fromStdString(row).split('|');
        if (cells[0].toStdString() != code) continue;
        ++found;
        // shipped: 4 × 12 + 10 × 7.5 + 10 × 3
        EXPECT_DOUBLE_EQ(cells[1].toDouble(), 515);
        EXPECT_DOUBLE_EQ(cells[2].toDouble(), 153);
        EXPECT_DOUBLE_EQ(cells[3].toDouble(), 362);
        EXPECT_EQ(cells[4].toInt(), 0);
    }
    EXPECT_EQ(found, 1);
    ActionController().CloseAction(QStringLiteral("销售订单执行分析"), false);

    // the sale reversed: the order's lines are open again
    sale->UpdateActions();
    sale->Run("actRedWord");
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(shipped)), "2");
    EXPECT_EQ(Execution(order), "0.0000/10.0000 0.0000/10.0000 0.0000/10.0000 0.0000/10.0000 0.0000/10.0000 completed 0 stopped 0");
    EXPECT_DOUBLE_EQ(StockQty(goods[0].Id), stock0);

    // "终止订单" ends it
    form->Engine().Refresh();
    form->UpdateActions();
    ASSERT_TRUE(form->CommandAction("actStopOrder")->isEnabled());
    form->Run("actStopOrder");
    EXPECT_TRUE(dialogs.questions.contains(QStringLiteral("终止订单将强行将订单状态置为已完成，是否继续？")));
    EXPECT_EQ(Execution(order), "0.0000/10.0000 0.0000/10.0000 0.0000/10.0000 0.0000/10.0000 0.0000/10.0000 completed 1 stopped 1");
    QCoreApplication::processEvents();
    EXPECT_EQ(form->OrderStatusLabel()->text(), QStringLiteral("（已强行完成）"));
    form->UpdateActions();
    EXPECT_FALSE(form->CommandAction("actStopOrder")->isEnabled());
    ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-sale-order-stopped"));
}

// Two goods sold, five each at 20; a return calls the sale, takes back two of the first and pays 10
// back: the goods come in at the cost the sale took them out with, 30 of the receivable is gone and
// the return's open money is −30; its vouchers balance. Reversed, all is as before the return.
TEST_F(SaleOrderAndReturn, ASaleReturnBringsGoodsBackAtTheSaleCostAndLowersTheReceivable) {
    const auto goods = SaleGoods(2);
    auto s = Engine(SaleBill());
    s->NewBill();
    s->SetHeader("PARTNER_ID", kCustomer);
    s->SetHeader("DESTSTOREHOUSE_ID", kStore);
    s->AddGoods({goods[0].Id, goods[1].Id});
    for (int row = 0; row < 2; ++row) {
        s->SetLine(row, "QTY", Num(5.0));
        s->SetLine(row, "PRICE", Num(20.0));
    }
    s->SaveBill();
    s->PostBill();
    ASSERT_EQ(s->State(), TkvBillState::Posted);
    const std::string saleCost = One("SELECT CAST(COSTPRICE AS NUMERIC(18,4)) FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(s->BillId()) +
                                     " AND GOODS_ID = " + std::to_string(goods[0].Id));
    // the stock's cost moves away from the sale's, so that a return at the stock's cost would show
    Execute("UPDATE STOCK SET COSTSUM = COSTSUM + QTY WHERE STOREHOUSE_ID = 10301 AND GOODSID = " + std::to_string(goods[0].Id));

    auto* form = OpenBillScreen("销售退货单");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblBillType"))->text(), QStringLiteral("销售退货单"));
    EXPECT_EQ(form->CommandAction("actRefBill")->text(), QStringLiteral("调用销售单"));
    EXPECT_FALSE(form->CommandAction("actRefPriceBill")->isVisible());
    EXPECT_EQ(ColumnCaption(form, "PRICE"), "退货单价");
    {
        auto steps = ChooseInDialogs(s->BillId(), {0}, QStringLiteral("kvBillActions-sale-return-call"));
        form->Run("actRefBill");
        EXPECT_EQ(steps->Done(), 2u);
    }
    EXPECT_EQ(dialogCaptions, QStringList{QStringLiteral("调用销售单")});
    ASSERT_EQ(e.LineCount(), 1) << dialogs.LastTip().toStdString();
    EXPECT_EQ(e.Line(0, "INOUT").asInt64(), 1);
    EXPECT_EQ(e.Header("PARTNER_ID").asInt64(), kCustomer);
    TypeCell(form, 0, "QTY", QStringLiteral("2"));
    EXPECT_EQ(Num(e.Header("TOTALMONEY")), Num(40.0));

    struct Refusal {
        const char* what;
        std::function<void()> enter, undo;
        QString message;
    } refusals[] = {
        {"no customer", [&] { e.SetHeader("PARTNER_ID", zd::Value()); }, [&] { e.SetHeader("PARTNER_ID", kCustomer); },
         QStringLiteral("请选择退货往来单位！")},
        {"more paid back than the return", [&] { e.SetPaid(Num(41.0)); }, [&] { e.SetPaid(Num(10.0)); },
         QStringLiteral("付款金额￥41.00, 不能大于最终成交金额￥40.00，请检查！")},
        {"an allowance beyond the clerk's discount right",
         [&] {
             e.User().LowestDiscount = Num(90.0);
             e.SetHeader("GIVEUPMONEY", Num(5.0));
         },
         [&] {
             e.User().LowestDiscount = Num(0.0);
             e.SetHeader("GIVEUPMONEY", Num(0.0));
         },
         QStringLiteral("对不起,根据您的最低折扣权限 90.00％ ,您最多只能折让￥4.00")},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        r.enter();
        form->Run("actSave");
        EXPECT_EQ(dialogs.LastTip(), r.message);
        EXPECT_EQ(e.State(), TkvBillState::New);
        r.undo();
    }
    ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-sale-return"));
    const double qty = StockQty(goods[0].Id), money = StockMoney(goods[0].Id), receivable = Receivable();
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    const std::string r = std::to_string(e.BillId());
    EXPECT_EQ(One("SELECT TOTALMONEY || '|' || CURMONEY || '|' || LEFTMONEY FROM BILL WHERE ID_ = " + r), "40.0000|10.0000|-30.0000");
    EXPECT_EQ(One("SELECT REFBILLDETAIL_ID FROM BILLDETAIL WHERE BILL_ID = " + r),
              One("SELECT ID_ FROM BILLDETAIL WHERE GOODS_ID = " + std::to_string(goods[0].Id) + " AND BILL_ID = " + std::to_string(s->BillId())));
    EXPECT_EQ(One("SELECT CAST(COSTPRICE AS NUMERIC(18,4)) FROM BILLDETAIL WHERE BILL_ID = " + r), saleCost);
    EXPECT_DOUBLE_EQ(StockQty(goods[0].Id), qty + 2);
    EXPECT_NEAR(StockMoney(goods[0].Id), money + 2 * std::stod(saleCost), 0.00005);
    EXPECT_NEAR(Receivable(), receivable - 30, 0.00005);
    EXPECT_EQ(One("SELECT IIF(SUM(DEBIT) = SUM(CREDIT), 1, 0) FROM CREDENCE WHERE BILL_ID = " + r), "1");
    EXPECT_EQ(One("SELECT CAST(SUM(C.DEBIT) AS NUMERIC(18,4)) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID WHERE A.CODE_ = '1243' AND C.BILL_ID = " + r),
              One("SELECT CAST(2 * " + saleCost + " AS NUMERIC(18,4)) FROM RDB$DATABASE"));

    form->UpdateActions();
    form->Run("actRedWord");
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + r), "2");
    EXPECT_DOUBLE_EQ(StockQty(goods[0].Id), qty);
    EXPECT_NEAR(StockMoney(goods[0].Id), money, 0.00005);
    EXPECT_NEAR(Receivable(), receivable, 0.00005);
}

// The demo's posted return (110) opens on the return screen with its customer, storehouse and line.
TEST_F(SaleOrderAndReturn, TheDemoSaleReturnOpens) {
    auto* form = OpenBillScreen("销售退货单");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    e.OpenBill(41700);
    ASSERT_EQ(e.State(), TkvBillState::Posted);
    EXPECT_EQ(e.Header("PARTNER_ID").asInt64(), 10511);
    EXPECT_EQ(e.Header("DESTSTOREHOUSE_ID").asInt64(), kStore);
    ASSERT_EQ(e.LineCount(), 1);
    EXPECT_EQ(e.Line(0, "GOODS_ID").asInt64(), 30020);
    EXPECT_EQ(Num(e.Line(0, "QTY")), Num(5.0));
}

// The order reports show a sale order as they show a purchase order. Each is ordered on its screen,
// three goods, ten of each at 12, 7.5 and 3; the bill that calls it ("调用采购订单", "调用销售订单")
// executes four of the first and all ten of the second; then "终止订单" ends it. The statistics list
// each goods with what was ordered, done and open, the analysis the order's money so split, its
// "执行明细" the bill that executed it; ended, the open rest is the stopped part and the order counts
// as completed.
TEST_F(SaleOrderAndReturn, TheOrderReportsShowASaleOrderAsTheyShowAPurchaseOrder) {
    UseModule("kvQueries");
    for (const auto action : {0x12443A0E01054B2C, 0x4C3D6F3101054B2C, 0x594B798201054B2C}) SetPermit(kClerk, action, 0xFF);
    SetOption(kClerk, "查看成本", "1");  // purchase money is a cost
    LoginAs("10101", "123456");
    const auto goods = SaleGoods(3);
    ASSERT_EQ(goods.size(), 3u);
    struct Kind {
        const char *order, *bill, *call, *statistics, *analysis;
        std::int64_t partner;
        const char *doneCaption, *openCaption;
    };
    const Kind kinds[] = {
        {"采购订单", "采购入库单", "调用采购订单", "采购订单统计", "采购订单执行分析", kSupplier, "已到货数量", "未到货数量"},
        {"销售订单", "销售出库单", "调用销售订单", "销售订单统计", "销售订单执行分析", kCustomer, "已发货数量", "未发货数量"},
    };
    // numbers as numbers ("10.0000" and 10 alike), text as it stands
    const auto shown = [](kv::queries::TfmQueryAction& q, const std::vector<const char*>& fields) {
        std::vector<std::string> rows;
        for (const auto& row : Listed(q, fields)) {
            QStringList cells = QString::fromStdString(row).split('|');
            for (auto& c : cells) {
                bool number = false;
                const double v = c.toDouble(&number);
                if (number) c = QString::number(v);
            }
            rows.push_back(cells.join('|').toStdString());
        }
        return rows;
    };
    const auto header = [](kv::queries::TfmQueryAction& q, const char* field) {
        return q.gdQuery->model()->headerData(q.ColumnOf(QString::fromLatin1(field)), Qt::Horizontal).toString().toStdString();
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.order);
        auto* form = OpenBillScreen(k.order);
        ASSERT_TRUE(form);
        Enter(form, k.partner, goods, {12, 7.5, 3}, 10);
        form->Run("actSave");
        form->Run("actAudit");
        ASSERT_EQ(form->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
        const std::int64_t order = form->Engine().BillId();

        auto* bill = OpenBillScreen(k.bill);
        ASSERT_TRUE(bill);
        EXPECT_EQ(bill->CommandAction("actRefBill")->text(), QString::fromUtf8(k.call));
        bill->Engine().SetHeader("PARTNER_ID", zd::Value());
        {
            auto steps = ChooseInDialogs(order, {0, 1});
            bill->Run("actRefBill");
            EXPECT_EQ(steps->Done(), 2u);
        }
        ASSERT_EQ(bill->Engine().LineCount(), 2) << dialogs.LastTip().toStdString();
        TypeCell(bill, 0, "QTY", QStringLiteral("4"));
        bill->Run("actSave");
        bill->Run("actAudit");
        ASSERT_EQ(bill->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
        const std::int64_t executed = bill->Engine().BillId();
        const std::string billCode = One("SELECT CODE_ FROM BILL WHERE ID_ = " + std::to_string(executed));
        const std::string codes[] = {goods[0].Code, goods[1].Code, goods[2].Code};

        // what the reports show of the order, before and after "终止订单"
        struct Stage {
            const char* what;
            std::vector<std::string> statistics;  // per goods: ordered|done|open|stopped|completed
            std::string analysis;                 // ordered|done|open|stopped money, completed
            std::vector<std::string> completedGoods;
        };
        const Stage stages[] = {
            {"executed in part",
             {codes[0] + "|10|4|6|0|0", codes[1] + "|10|10|0|0|1", codes[2] + "|10|0|10|0|0"},
             "225|123|102|0|0",
             {codes[1]}},
            {"ended",
             {codes[0] + "|10|4|6|6|0", codes[1] + "|10|10|0|0|1", codes[2] + "|10|0|10|10|0"},
             "225|123|102|102|1",
             {codes[1]}},
        };
        for (const auto& stage : stages) {
            SCOPED_TRACE(stage.what);
            if (&stage != &stages[0]) {
                form->Engine().Refresh();
                form->UpdateActions();
                ASSERT_TRUE(form->CommandAction("actStopOrder")->isEnabled());
                form->Run("actStopOrder");
                ASSERT_EQ(One("SELECT REFCOMPLETED || FORCESTOPED FROM BILL WHERE ID_ = " + std::to_string(order)), "11");
            }
            ASSERT_TRUE(ActionController().ExecuteAction(QString::fromUtf8(k.statistics)));
            auto* stats = Query(k.statistics);
            ASSERT_TRUE(stats);
            stats->LookupEdit(QStringLiteral("edPartner"))->SetValue(k.partner);
            ASSERT_TRUE(stats->RunQuery()) << dialogs.LastTip().toStdString();
            EXPECT_EQ(header(*stats, "QTY2"), k.doneCaption);
            EXPECT_EQ(header(*stats, "QTY3"), k.openCaption);
            auto rows = shown(*stats, {"CODE_", "QTY", "QTY2", "QTY3", "STOPEDQTY", "COMPLETED"});
            std::sort(rows.begin(), rows.end());
            auto expected = stage.statistics;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(rows, expected);
            Trigger(*stats, "actShowCompleted");
            EXPECT_EQ(shown(*stats, {"CODE_"}), stage.completedGoods);
            Trigger(*stats, "actShowAll");
            if (k.partner == kCustomer && &stage == &stages[0]) ShotsAtTwoSizes(stats, QStringLiteral("kvBillActions-sale-order-report-statistics"));
            ActionController().CloseAction(QString::fromUtf8(k.statistics), false);

            ASSERT_TRUE(ActionController().ExecuteAction(QString::fromUtf8(k.analysis)));
            auto* analysis = Query(k.analysis);
            ASSERT_TRUE(analysis);
            analysis->LookupEdit(QStringLiteral("edPartner"))->SetValue(k.partner);
            ASSERT_TRUE(analysis->RunQuery()) << dialogs.LastTip().toStdString();
            ASSERT_TRUE(analysis->LocateRow(QStringLiteral("BILL_ID"), QVariant(qint64(order))));
            EXPECT_EQ(shown(*analysis, {"TOTALMONEY", "TOTALMONEY2", "TOTALMONEY3", "STOPEDMONEY", "REFCOMPLETED"}),
                      std::vector<std::string>{stage.analysis});
            Trigger(*analysis, "actShowUnCompleted");
            EXPECT_EQ(analysis->Rows().recordCount(), &stage == &stages[0] ? 1u : 0u) << "an ended order is no longer open";
            Trigger(*analysis, "actShowAll");
            if (k.partner == kCustomer) ShotsAtTwoSizes(analysis, QStringLiteral("kvBillActions-sale-order-report-analysis-") + (&stage == &stages[0] ? "open" : "ended"));
            // its execution detail: the one bill, fourteen of the order's goods for 123
            ASSERT_TRUE(analysis->LocateRow(QStringLiteral("BILL_ID"), QVariant(qint64(order))));
            ASSERT_TRUE(analysis->RunDrill(QStringLiteral("actShowRefDetail"))) << dialogs.LastTip().toStdString();
            QCoreApplication::processEvents();
            auto* detail = Query("订单执行明细");
            ASSERT_TRUE(detail && detail->Result().Active()) << dialogs.LastTip().toStdString();
            EXPECT_EQ(shown(*detail, {"BILLCODE", "BILLTYPENAME", "QTY", "TOTALMONEY"}), std::vector<std::string>{billCode + "|" + k.bill + "|14|123"});
            if (k.partner == kCustomer && &stage == &stages[0]) ShotsAtTwoSizes(detail, QStringLiteral("kvBillActions-sale-order-report-execution-detail"));
            {
                // at 1024 the executing bill's number reads whole
                const int code = detail->ColumnOf(QStringLiteral("BILLCODE"));
                ASSERT_GE(code, 0);
                const QString text = detail->gdQuery->model()->index(0, code).data().toString();
                EXPECT_EQ(text.toStdString(), billCode);
                EXPECT_GE(detail->gdQuery->columnWidth(code), detail->gdQuery->fontMetrics().horizontalAdvance(text) + 4) << billCode;
            }
            ActionController().CloseAction(QStringLiteral("订单执行明细"), false);
            ActionController().CloseAction(QString::fromUtf8(k.analysis), false);
        }
        ActionController().CloseAction(QString::fromUtf8(k.bill), false);
        ActionController().CloseAction(QString::fromUtf8(k.order), false);
    }
}

} // namespace
