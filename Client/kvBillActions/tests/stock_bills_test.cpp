// The stock bills against the demo server: a move between two storehouses at a new price and at the
// same price, a loss and an overflow at the cost "刷新成本" reads again, each posted and reversed and
// checked by SQL (stock per storehouse, costs, vouchers); what each refuses; the demo's loss and move
// opened from "单据查询" and from the loss report, and a bill whose type has no screen yet.
#include "BillFixture.hpp"

#include "fuQueryAction.hpp"
#include "fuQueryAction.hpp"

#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QRadioButton>
#include <QTableView>

#include <cmath>

namespace {

using namespace kvbilltest;
using billmath::Num;

constexpr std::int64_t kShop = 10302;     // 门店仓
constexpr std::int64_t kReturns = 10303;  // 退货仓

class StockBills : public BillClient {
protected:
    void SetUp() override {
        BillClient::SetUp();
        if (HasFatalFailure()) return;
        SetOption(kClerk, "查看成本", "1");  // the storekeeper sees the costs his bills take
    }
    std::unique_ptr<TkvBillActionHandler> Engine(const TkvBillDeclaration& d) {
        return std::make_unique<TkvBillActionHandler>(d, TkvBillServices::FromFramework(), TkvBillUser::FromFramework(d.ActionId));
    }
    static std::string Id(std::int64_t v) { return std::to_string(v); }
    // A storehouse's stock of a goods: "QTY|COSTSUM" (none: "0|0").
    std::string Stock(std::int64_t goods, std::int64_t store) {
        const auto v = One("SELECT CAST(QTY AS NUMERIC(18,4)) || '|' || CAST(COSTSUM AS NUMERIC(18,4)) FROM STOCK WHERE GOODSID = " +
                           Id(goods) + " AND STOREHOUSE_ID = " + Id(store));
        return v == "<none>" ? "0|0" : v;
    }
    double StockQty(std::int64_t goods, std::int64_t store) { return std::stod(Stock(goods, store)); }
    double StockSum(std::int64_t goods, std::int64_t store) {
        const auto s = Stock(goods, store);
        return std::stod(s.substr(s.find('|') + 1));
    }
    // The stock's cost per unit as a new line takes it (the four places the stock keeps).
    double StockCost(std::int64_t goods, std::int64_t store) {
        return StockFigure(goods, store, "COSTPRICE");
    }
    bool Balanced(std::int64_t bill) { return One("SELECT IIF(SUM(DEBIT) = SUM(CREDIT), 1, 0) FROM CREDENCE WHERE BILL_ID = " + Id(bill)) == "1"; }
    // The red-word copy of a reversed bill.
    std::int64_t CopyOf(std::int64_t bill) {
        return std::stoll(One("SELECT ID_ FROM BILL WHERE BILLSTATUS = 1 AND SPECIAL_ID = " + Id(bill)));
    }
    // Saves and posts a one-storehouse bill of one goods line; the main storehouse's stock moves by
    // `qty` worth `worth` (signed), booked on 1243 against `account`; the reversal gives it all back.
    void PostedAndReversed(TkvBillActionHandler& e, std::int64_t g, double qty, double worth, const char* account) {
        const std::string before = Stock(g, kStore);
        e.SaveBill();
        e.PostBill();
        ASSERT_EQ(e.State(), TkvBillState::Posted);
        const auto bill = e.BillId();
        EXPECT_DOUBLE_EQ(StockQty(g, kStore), std::stod(before) + qty);
        const double moved = StockSum(g, kStore) - std::stod(before.substr(before.find('|') + 1));
        EXPECT_NEAR(moved, worth, 0.05);
        EXPECT_NEAR(Booked(bill, "1243"), moved, 0.0001);
        EXPECT_NEAR(Booked(bill, account), -moved, 0.0001);
        e.RedWordBill();
        EXPECT_EQ(Stock(g, kStore), before);
        EXPECT_NEAR(Booked(CopyOf(bill), account), moved, 0.0001);
    }
    // The shop's books opened or not, on the server and as the client knows it.
    void BooksOpened(bool opened) {
        const char* v = opened ? "1" : "0";
        Execute(std::string("EXECUTE PROCEDURE P_SAVEDBCONFIG(2, 'BusinessOpened', '") + v + "')");
        ClientConfig().SetDBValue(QStringLiteral("BusinessOpened"), QString::fromLatin1(v));
    }
    // A goods kept first in first out, costed by layers.
    std::int64_t LayeredGoods() {
        return std::stoll(One("SELECT FIRST 1 ID_ FROM GOODS WHERE ID_ = BASEGOODSID AND COSTECC = 0 AND SEQUENCEMANAGE = 0 ORDER BY ID_"));
    }
};

// Three goods moved from the main storehouse into the shop's at a new price: the source gives its
// cost, the destination takes the new price and the difference is booked as a cost-change gain; one
// goods moved at the same price books nothing and moves its cost. Each reversal puts both storehouses
// back as they were.
TEST_F(StockBills, AMoveTakesGoodsFromItsSourceIntoItsDestinationAndBooksTheDifferenceOnlyAtANewPrice) {
    const auto goods = SaleGoods(4);
    ASSERT_EQ(goods.size(), 4u);
    auto e = Engine(MoveBill());
    e->NewBill();
    EXPECT_EQ(e->Header("MOVEMODE").asInt64(), 0);
    EXPECT_EQ(RefusalOf([&] { e->AddGoods({goods[0].Id}); }), QStringLiteral("请先选择调出仓库,如果您是多选商品请选择表头的调出仓库!"));
    e->SetHeader("SRCSTOREHOUSE_ID", kStore);
    e->SetHeader("DESTSTOREHOUSE_ID", kShop);
    e->AddGoods({goods[0].Id, goods[1].Id, goods[2].Id});
    std::map<std::int64_t, std::string> source, dest;
    for (int row = 0; row < 3; ++row) {
        const auto g = goods[std::size_t(row)].Id;
        source[g] = Stock(g, kStore);
        dest[g] = Stock(g, kShop);
        EXPECT_EQ(e->Line(row, "INOUT").asInt64(), 2);
        EXPECT_EQ(e->Line(row, "SRCSTOREHOUSE_ID").asInt64(), kStore);
        EXPECT_EQ(e->Line(row, "DESTSTOREHOUSE_ID").asInt64(), kShop);
        EXPECT_DOUBLE_EQ(Num(e->Line(row, "COSTPRICE")).toDouble(), StockCost(g, kStore));
        EXPECT_EQ(e->Line(row, "PRICE"), e->Line(row, "COSTPRICE"));  // the new price starts at the cost
        e->SetLine(row, "QTY", Num(5.0));
    }
    e->SetHeader("MOVEMODE", std::int64_t(1));
    struct Refusal {
        const char* what;
        std::function<void()> enter;
        QString text;
    } refusals[] = {
        {"no price at a new price", [&] { e->SetLine(0, "PRICE", Num(0.0)); }, QStringLiteral("调拨单价输入不正确，请输入大于0的价格！")},
        {"into the storehouse it leaves",
         [&] {
             for (int row = 0; row < 3; ++row) e->SetLine(row, "PRICE", Num(Num(e->Line(row, "COSTPRICE")).toDouble() + 1));
             e->SetLine(1, "DESTSTOREHOUSE_ID", kStore);
         },
         QStringLiteral("调出仓库与调入仓库不能相同！")},
        {"a line without a destination", [&] { e->SetLine(1, "DESTSTOREHOUSE_ID", zd::Value()); }, QStringLiteral("请选择调入仓库！")},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        r.enter();
        EXPECT_EQ(RefusalOf([&] { e->SaveBill(); }), r.text);
    }
    e->SetLine(1, "DESTSTOREHOUSE_ID", kShop);
    EXPECT_EQ(Num(e->Header("TOTALMONEY")), Num(15.0));  // three lines of 5 at one yuan above cost
    e->SaveBill();
    e->PostBill();
    ASSERT_EQ(e->State(), TkvBillState::Posted);
    const auto bill = e->BillId();
    for (int row = 0; row < 3; ++row) {
        const auto g = goods[std::size_t(row)].Id;
        const double cost = StockCost(g, kStore);
        EXPECT_DOUBLE_EQ(StockQty(g, kStore), std::stod(source[g]) - 5);
        EXPECT_DOUBLE_EQ(StockQty(g, kShop), std::stod(dest[g]) + 5);
        EXPECT_NEAR(StockSum(g, kShop), std::stod(dest[g].substr(dest[g].find('|') + 1)) + (cost + 1) * 5, 0.05);
    }
    EXPECT_DOUBLE_EQ(Booked(bill, "51040003"), -15);
    EXPECT_DOUBLE_EQ(Booked(bill, "1243"), 15);
    EXPECT_TRUE(Balanced(bill));
    e->RedWordBill();
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + Id(bill)), "2");
    const auto copy = CopyOf(bill);
    EXPECT_DOUBLE_EQ(Booked(copy, "51040003"), 15);
    for (const auto& g : {goods[0].Id, goods[1].Id, goods[2].Id}) {
        EXPECT_EQ(Stock(g, kStore), source[g]);
        EXPECT_EQ(Stock(g, kShop), dest[g]);
    }

    // at the same price: no price, no difference, the cost moves with the goods
    const auto g = goods[3].Id;
    const std::string from = Stock(g, kStore), to = Stock(g, kShop);
    const double cost = StockCost(g, kStore);
    e->NewBill();
    e->SetHeader("SRCSTOREHOUSE_ID", kStore);
    e->SetHeader("DESTSTOREHOUSE_ID", kShop);
    e->AddGoods({g});
    e->SetLine(0, "QTY", Num(4.0));
    e->SetLine(0, "PRICE", Num(cost + 3));
    EXPECT_EQ(Num(e->Header("TOTALMONEY")), Num(0.0));
    e->SaveBill();
    e->PostBill();
    const auto same = e->BillId();
    EXPECT_DOUBLE_EQ(StockQty(g, kStore), std::stod(from) - 4);
    EXPECT_NEAR(StockSum(g, kShop) - std::stod(to.substr(to.find('|') + 1)), std::stod(from.substr(from.find('|') + 1)) - StockSum(g, kStore), 0.0001);
    EXPECT_DOUBLE_EQ(Booked(same, "51040003") + Booked(same, "55060003"), 0);
    e->RedWordBill();
    EXPECT_EQ(Stock(g, kStore), from);
    EXPECT_EQ(Stock(g, kShop), to);
}

// A move at a new price of a goods whose cost is not a whole cent (three bought at 5.95 and four at
// 5.96): "调出金额" is the quantity times the stock's cost as the stock keeps it, so that the bill
// shows what the source's stock gives and the ledger books, to the cent, for a part of the stock and
// for all of it; the difference on the bill is the difference booked.
TEST_F(StockBills, AMoveAtANewPriceShowsTheCostItBooksToTheCent) {
    const auto g = GoodsAtAnOddCost(kReturns);
    if (HasFatalFailure()) return;
    const double held = StockQty(g, kReturns);
    ASSERT_GT(held, 5);
    for (const double qty : {5.0, held - 5}) {
        SCOPED_TRACE(qty);
        const double before = StockSum(g, kReturns), left = StockQty(g, kReturns);
        const double out = before * qty / left;  // what the stock gives for it
        if (qty == 5.0) ASSERT_NE(Cent(Cent(before / left) * qty), Cent(out)) << "the cost must not be a whole cent to show the fault";
        auto e = Engine(MoveBill());
        e->NewBill();
        e->SetHeader("MOVEMODE", std::int64_t(1));
        e->SetHeader("SRCSTOREHOUSE_ID", kReturns);
        e->SetHeader("DESTSTOREHOUSE_ID", kShop);
        e->AddGoods({g});
        e->SetLine(0, "QTY", Num(qty));
        e->SetLine(0, "PRICE", Num(7.0));
        EXPECT_DOUBLE_EQ(Num(e->Line(0, "TOTALMONEY")).toDouble(), Cent(out));
        EXPECT_DOUBLE_EQ(Num(e->Header("TOTALMONEY")).toDouble(), Cent(7 * qty) - Cent(out));
        e->SaveBill();
        e->PostBill();
        ASSERT_EQ(e->State(), TkvBillState::Posted);
        const auto bill = e->BillId();
        const double booked = std::stod(One("SELECT -SUM(COSTSUM) FROM STOCKIO WHERE BILL_ID = " + Id(bill) + " AND STOREHOUSE_ID = " + Id(kReturns)));
        EXPECT_NEAR(booked, before - StockSum(g, kReturns), 0.00005);
        EXPECT_EQ(Cent(booked), Cent(std::stod(One("SELECT TOTALMONEY FROM BILLDETAIL WHERE BILL_ID = " + Id(bill)))));
        EXPECT_EQ(Cent(-Booked(bill, "51040003")), Cent(std::stod(One("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + Id(bill)))));
    }
    EXPECT_NEAR(StockQty(g, kReturns), 0, 0.00005);
}

// A loss takes goods out at the stock's cost and an overflow brings them in at it; "刷新成本" reads
// the cost again after a purchase changed it. The loss is booked as a stock loss, the overflow as a
// stock gain; each reversal gives the storehouse back its stock.
TEST_F(StockBills, ALossAndAnOverflowGoAtTheCostRefreshedFromStock) {
    const auto goods = SaleGoods(1);
    const auto g = goods[0].Id;
    struct Case {
        const char* what;
        TkvBillDeclaration declaration;
        double qty;        // signed as the stock moves
        const char* account;  // booked against 1243
    } cases[] = {
        {"loss", LossBill(), -3, "55060001"},
        {"overflow", OverflowBill(), 2, "51040001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = Engine(c.declaration);
        e->NewBill();
        e->SetHeader("DESTSTOREHOUSE_ID", kStore);
        e->AddGoods({g});
        e->SetLine(0, "QTY", Num(std::abs(c.qty)));
        EXPECT_DOUBLE_EQ(Num(e->Line(0, "COSTPRICE")).toDouble(), StockCost(g, kStore));
        Bought(g, 10, StockCost(g, kStore) + 7);  // the cost rises meanwhile
        const double cost = StockCost(g, kStore);
        e->RefreshGoodsCostPrice();
        EXPECT_DOUBLE_EQ(Num(e->Line(0, "COSTPRICE")).toDouble(), cost);
        EXPECT_EQ(Num(e->Line(0, "TOTALMONEY")), billmath::Round(Num(cost * std::abs(c.qty)), 2));
        EXPECT_EQ(e->Header("TOTALMONEY"), e->Line(0, "TOTALMONEY"));
        PostedAndReversed(*e, g, c.qty, c.qty * cost, c.account);
    }
}

// Gifts in from a partner and out to a customer, the other receipts and issues and production's
// materials and finished goods: each moves the storehouse's stock by its direction, goods coming in
// at the price typed and going out at the stock's cost, books that against its own account, and is
// reversed once.
TEST_F(StockBills, EachOneStorehouseStockBillMovesStockAndBooksItsAccount) {
    const auto goods = SaleGoods(1);
    const auto g = goods[0].Id;
    struct Case {
        TkvBillDeclaration declaration;
        double qty;           // signed as the stock moves
        const char* account;  // booked against 1243
        std::int64_t partner = 0;
    } cases[] = {
        {SendInBill(), 4, "51040002", kSupplier},   {SendOutBill(), -2, "55060002", kCustomer}, {OtherInBill(), 3, "51040001"},
        {OtherOutBill(), -3, "55060001"},           {MaterialRequestBill(), -5, "55060001"},    {EndProductInBill(), 6, "51040001"},
        {MaterialReturnBill(), 2, "51040001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declaration.Caption.toStdString());
        auto e = Engine(c.declaration);
        e->NewBill();
        if (c.partner) e->SetHeader("PARTNER_ID", c.partner);
        e->SetHeader("DESTSTOREHOUSE_ID", kStore);
        e->AddGoods({g});
        EXPECT_EQ(e->Line(0, "INOUT").asInt64(), c.qty > 0 ? 1 : -1);
        const double cost = StockCost(g, kStore);
        // a chosen goods starts at the stock's cost: as its cost going out, as its price coming in
        if (!c.declaration.Options.StockCostFields.isEmpty())
            EXPECT_DOUBLE_EQ(Num(e->Line(0, c.declaration.Options.StockCostFields[0].toLatin1().constData())).toDouble(), cost);
        e->SetLine(0, "QTY", Num(std::abs(c.qty)));
        if (c.qty > 0) e->SetLine(0, "PRICE", Num(3.5));
        const double amount = c.qty > 0 ? 3.5 * c.qty : cost * -c.qty;
        EXPECT_NEAR(Num(e->Header("TOTALMONEY")).toDouble(), amount, 0.005);
        PostedAndReversed(*e, g, c.qty, c.qty > 0 ? amount : -amount, c.account);
    }
}

// A gift typed into 获赠单 is offered at what the goods cost in the storehouse it comes into, not at
// its retail price: 白砂糖 comes in at the main storehouse's cost, posted it leaves that cost as it
// was; in the shop's storehouse the price is that storehouse's cost. A price the clerk types stands.
TEST_F(StockBills, AGiftComesInAtTheGoodsCostNotItsRetailPrice) {
    const std::int64_t sugar = std::stoll(One("SELECT ID_ FROM GOODS WHERE CODE_ = '100305'"));
    const double retail = std::stod(One("SELECT PRICE FROM GOODSPRICES WHERE GOODSID = " + Id(sugar) + " AND PRICEID = 5 AND SHOPID = 2"));
    const double cost = StockCost(sugar, kStore);
    ASSERT_GT(StockQty(sugar, kStore), 0);
    ASSERT_GT(std::abs(retail - cost), 0.5) << "the retail price and the cost must differ to tell them apart";
    auto* form = OpenBillScreen("获赠单");
    ASSERT_TRUE(form);
    QApplication::setActiveWindow(form);
    PickHeader(form, "PARTNER_ID", QString::fromStdString(One("SELECT NAME_ FROM PARTNER WHERE ID_ = " + Id(kSupplier))));
    PickHeader(form, "DESTSTOREHOUSE_ID", QString::fromStdString(One("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = " + Id(kStore))));
    TypeCell(form, 0, "GOODSINPUT", QStringLiteral("BST"));
    auto& e = form->Engine();
    ASSERT_EQ(e.LineCount(), 1) << dialogs.LastTip().toStdString();
    EXPECT_DOUBLE_EQ(Num(e.Line(0, "PRICE")).toDouble(), cost);
    EXPECT_DOUBLE_EQ(Num(e.Line(0, "PRICE2")).toDouble(), retail);  // the retail price shows beside it
    TypeCell(form, 0, "QTY", QStringLiteral("10"));
    EXPECT_NEAR(Num(e.Header("TOTALMONEY")).toDouble(), 10 * cost, 0.005);
    ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-send-in-at-cost"));
    const double qty = StockQty(sugar, kStore), sum = StockSum(sugar, kStore);
    form->Run("actSave");
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    EXPECT_EQ(One("SELECT PRICE FROM BILLDETAIL WHERE BILL_ID = " + Id(e.BillId())), QString::number(cost, 'f', 4).toStdString());
    EXPECT_DOUBLE_EQ(StockQty(sugar, kStore), qty + 10);
    EXPECT_NEAR(StockSum(sugar, kStore), sum + 10 * cost, 0.005);
    EXPECT_DOUBLE_EQ(StockCost(sugar, kStore), cost);

    // into another storehouse: its own cost; a typed price is kept
    Bought(sugar, 4, cost + 3, kShop);
    const double shopCost = StockCost(sugar, kShop);
    form->Run("actNewBill");
    PickHeader(form, "PARTNER_ID", QString::fromStdString(One("SELECT NAME_ FROM PARTNER WHERE ID_ = " + Id(kSupplier))));
    PickHeader(form, "DESTSTOREHOUSE_ID", QString::fromStdString(One("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = " + Id(kShop))));
    TypeCell(form, 0, "GOODSINPUT", QStringLiteral("BST"));
    ASSERT_EQ(e.LineCount(), 1) << dialogs.LastTip().toStdString();
    EXPECT_DOUBLE_EQ(Num(e.Line(0, "PRICE")).toDouble(), shopCost);
    TypeCell(form, 0, "PRICE", QStringLiteral("7.25"));
    EXPECT_DOUBLE_EQ(Num(e.Line(0, "PRICE")).toDouble(), 7.25);
}

// A cost change of a goods kept by batch works on the batch it picks: the batch's stock and cost come
// with it, the quantities adjusted of one batch stay within its stock, and posting moves the cost of
// that batch and of the storehouse, booked as a cost-change gain; the reversal takes it back.
TEST_F(StockBills, ACostChangeOfABatchGoodsMovesTheCostOfThatBatch) {
    const auto g = LayeredGoods();
    const auto batch = PurchasedBatch(g, kStore, "CC-1", QDate(2026, 5, 1), 6);  // six at 2
    ASSERT_GT(batch, 0);
    const std::string name = One("SELECT NAME_ FROM GOODS WHERE ID_ = " + Id(g));
    auto e = Engine(CostChangeBill());
    e->NewBill();
    EXPECT_EQ(RefusalOf([&] { e->AddGoods({g}); }), QStringLiteral("请先选择仓库！"));
    e->SetHeader("DESTSTOREHOUSE_ID", kReturns);  // keeps none of it
    EXPECT_EQ(RefusalOf([&] { e->AddGoods({g}); }),
              QStringLiteral("\"%1\" 在指定仓库中没有库存,不能作成本调整!").arg(QString::fromStdString(name)));
    EXPECT_EQ(e->LineCount(), 0);
    e->SetHeader("DESTSTOREHOUSE_ID", kStore);
    e->AddGoods({g});
    EXPECT_EQ(Num(e->Line(0, "QTY2")).toDouble(), StockQty(g, kStore));  // the storehouse's, until a batch is picked
    e->SetLine(0, "COSTPRICE2", Num(3.0));
    EXPECT_EQ(RefusalOf([&] { e->SaveBill(); }), QStringLiteral("按照批次管理的商品，请选择批次！"));
    ASSERT_TRUE(e->ChoosesBatch(0));
    e->ChooseBatch(0, batch);
    EXPECT_EQ(Num(e->Line(0, "QTY2")), Num(6.0));
    EXPECT_EQ(Num(e->Line(0, "QTY")), Num(6.0));
    EXPECT_EQ(Num(e->Line(0, "COSTPRICE")), Num(2.0));
    EXPECT_EQ(Num(e->Line(0, "TOTALMONEY")), Num(6.0));  // (3 − 2) × 6
    // two lines of the batch may not adjust more than it holds
    e->AddGoods({g});
    e->ChooseBatch(1, batch);
    e->SetLine(1, "COSTPRICE2", Num(3.0));
    e->SetLine(0, "QTY", Num(4.0));
    e->SetLine(1, "QTY", Num(3.0));
    EXPECT_EQ(RefusalOf([&] { e->SaveBill(); }), QStringLiteral("调整数量不能大于库存数量！"));
    e->DeleteLine(1);
    e->SetLine(0, "QTY", Num(6.0));
    e->SetLine(0, "COSTPRICE2", Num(-1.0));
    EXPECT_EQ(RefusalOf([&] { e->SaveBill(); }), QStringLiteral("请输入正确的调后价格！"));
    e->SetLine(0, "COSTPRICE2", Num(3.0));
    const double stockSum = StockSum(g, kStore);
    e->SaveBill();
    e->PostBill();
    ASSERT_EQ(e->State(), TkvBillState::Posted);
    const auto bill = e->BillId();
    EXPECT_EQ(One("SELECT QTY || '|' || COSTSUM FROM STOCK_BATCH WHERE ID_ = " + Id(batch)), "6.0000|18.0000");
    EXPECT_NEAR(StockSum(g, kStore), stockSum + 6, 0.0001);
    EXPECT_NEAR(Booked(bill, "51040003"), -6, 0.0001);
    EXPECT_NEAR(Booked(bill, "1243"), 6, 0.0001);
    e->RedWordBill();
    EXPECT_EQ(One("SELECT QTY || '|' || COSTSUM FROM STOCK_BATCH WHERE ID_ = " + Id(batch)), "6.0000|12.0000");
    EXPECT_NEAR(StockSum(g, kStore), stockSum, 0.0001);
}

// Opening stock is in force from its saving, while the books are not opened; an amount typed gives
// the price. Once the books are opened nothing of it changes: no new bill, no line, no save (the
// server refuses a client that still thinks them closed).
TEST_F(StockBills, OpeningStockIsEnteredBeforeTheBooksOpenAndRefusedAfter) {
    const auto goods = SaleGoods(1);
    const auto g = goods[0].Id;
    const std::string demoOpened = One("SELECT CURVALUE FROM SYSCONFIG WHERE SHOPID = 2 AND NAME_ = 'BusinessOpened'");
    BooksOpened(false);
    const double before = StockQty(g, kReturns), beforeSum = StockSum(g, kReturns);
    auto e = Engine(OpeningStockBill());
    e->NewBill();
    e->SetHeader("DESTSTOREHOUSE_ID", kReturns);
    e->AddGoods({g});
    e->SetLine(0, "QTY", Num(4.0));
    e->SetLine(0, "PRICE", Num(10.0));
    e->SetLine(0, "TOTALMONEY", Num(50.0));
    EXPECT_EQ(Num(e->Line(0, "PRICE")), Num(12.5));
    e->SaveBill();
    EXPECT_DOUBLE_EQ(StockQty(g, kReturns), before + 4);
    EXPECT_NEAR(StockSum(g, kReturns), beforeSum + 50, 0.0001);
    const auto bill = e->BillId();

    BooksOpened(true);
    EXPECT_FALSE(e->Allows(TkvBillCommand::NewBill));
    EXPECT_FALSE(e->Editable());
    const QString refusal = QStringLiteral("已经开账，不能再录入或修改期初库存！");
    EXPECT_EQ(RefusalOf([&] { e->NewBill(); }), refusal);
    EXPECT_EQ(RefusalOf([&] { e->SetLine(0, "QTY", Num(5.0)); }), refusal);
    ClientConfig().SetDBValue(QStringLiteral("BusinessOpened"), QStringLiteral("0"));  // a client behind the times
    e->SetLine(0, "QTY", Num(5.0));
    EXPECT_EQ(RefusalOf([&] { e->SaveBill(); }), refusal);
    EXPECT_EQ(One("SELECT QTY FROM BILLDETAIL WHERE BILL_ID = " + Id(bill)), "4.0000");
    EXPECT_DOUBLE_EQ(StockQty(g, kReturns), before + 4);
    BooksOpened(demoOpened == "1");
}

// A batch change gives a batch of a goods kept by batch a new code: the layer moves whole into a new
// layer of that code in the same storehouse at the same cost; goods on the moving average have no
// batch to change. The reversal gives the old batch back.
TEST_F(StockBills, ABatchChangeMovesABatchUnderItsNewCode) {
    const auto average = SaleGoods(1);
    const auto g = LayeredGoods();
    const auto batch = PurchasedBatch(g, kStore, "BC-1", QDate(2026, 4, 1), 3);
    auto e = Engine(BatchChangeBill());
    e->NewBill();
    e->SetHeader("DESTSTOREHOUSE_ID", kStore);
    EXPECT_EQ(RefusalOf([&] { e->AddGoods({average[0].Id}); }),
              QStringLiteral("“%1”不是批次批号管理商品！").arg(QString::fromStdString(average[0].Name)));
    e->AddGoods({g});
    EXPECT_EQ(e->Line(0, "INOUT").asInt64(), 2);
    EXPECT_EQ(RefusalOf([&] { e->SaveBill(); }), QStringLiteral("按照批次管理的商品，请选择批次！"));
    e->ChooseBatch(0, batch);
    EXPECT_EQ(e->Line(0, "BATCH_CODE").asString(), "BC-1");
    EXPECT_EQ(Num(e->Line(0, "COSTPRICE")), Num(2.0));
    e->SetLine(0, "QTY", Num(3.0));
    e->SetLine(0, "NEW_BATCHCODE", std::string("BC-2"));
    const std::string stock = Stock(g, kStore);
    e->SaveBill();
    e->PostBill();
    ASSERT_EQ(e->State(), TkvBillState::Posted);
    const auto layers = [&] {
        return Sql("SELECT BATCH_CODE || '|' || QTY || '|' || COSTSUM FROM STOCK_BATCH WHERE GOODSID = " + Id(g) +
                   " AND STOREHOUSE_ID = 10301 AND BATCH_CODE IN ('BC-1', 'BC-2') AND QTY <> 0 ORDER BY BATCH_CODE");
    };
    EXPECT_EQ(layers(), (std::vector<std::string>{"BC-2|3.0000|6.0000"}));
    EXPECT_EQ(Stock(g, kStore), stock);
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILLDETAIL WHERE NEWBATCHID > 0 AND BILL_ID = " + Id(e->BillId())), "1");
    e->RedWordBill();
    EXPECT_EQ(layers(), (std::vector<std::string>{"BC-1|3.0000|6.0000"}));
    EXPECT_EQ(Stock(g, kStore), stock);
}

// What each stock bill refuses: goods before its storehouse, a save without it, without lines; an
// overflow of goods kept in layers needs a cost, one on the moving average may come in at none; the
// prices of goods coming in.
TEST_F(StockBills, EachStockBillRefusesWithItsOwnWords) {
    const auto goods = SaleGoods(1);
    struct Case {
        TkvBillDeclaration declaration;
        QString goodsFirst, noStorehouse;
    } cases[] = {
        {LossBill(), QStringLiteral("请先选择报损仓库！"), QStringLiteral("请选择报损仓库！")},
        {OverflowBill(), QStringLiteral("请先选择报溢仓库！"), QStringLiteral("请选择报溢仓库！")},
        {SendOutBill(), QStringLiteral("请先选择出货仓库！"), QStringLiteral("请选择出货仓库！")},
        {OtherInBill(), QStringLiteral("请先选择入库仓库！"), QStringLiteral("请选择入库仓库！")},
        {OtherOutBill(), QStringLiteral("请先选择出库仓库！"), QStringLiteral("请选择出库仓库！")},
        {MaterialRequestBill(), QStringLiteral("请先选择领料仓库！"), QStringLiteral("请选择领料仓库！")},
        {MaterialReturnBill(), QStringLiteral("请先选择退料仓库！"), QStringLiteral("请选择退料仓库！")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declaration.Caption.toStdString());
        auto e = Engine(c.declaration);
        e->NewBill();
        for (const auto& f : c.declaration.Header)
            if (QLatin1String(f.Field) == QLatin1String("PARTNER_ID")) e->SetHeader("PARTNER_ID", kCustomer);
        EXPECT_EQ(RefusalOf([&] { e->AddGoods({goods[0].Id}); }), c.goodsFirst);
        EXPECT_EQ(e->LineCount(), 0);
        e->SetHeader("DESTSTOREHOUSE_ID", kStore);
        if (!c.declaration.EmptyLinesMessage.isEmpty()) EXPECT_EQ(RefusalOf([&] { e->SaveBill(); }), c.declaration.EmptyLinesMessage);
        e->AddGoods({goods[0].Id});
        e->SetHeader("DESTSTOREHOUSE_ID", zd::Value());
        EXPECT_EQ(RefusalOf([&] { e->SaveBill(); }), c.noStorehouse);
    }
    // found in a storehouse that keeps none of them: no cost
    auto e = Engine(OverflowBill());
    e->NewBill();
    e->SetHeader("DESTSTOREHOUSE_ID", kReturns);
    e->AddGoods({LayeredGoods()});
    EXPECT_EQ(Num(e->Line(0, "COSTPRICE")), Num(0.0));
    EXPECT_EQ(RefusalOf([&] { e->SaveBill(); }), QStringLiteral("请输入正确的成本价！"));
    e->SetLine(0, "COSTPRICE", Num(2.5));
    EXPECT_EQ(Num(e->Line(0, "TOTALMONEY")), Num(2.5));
    e->SaveBill();
    e->NewBill();
    e->SetHeader("DESTSTOREHOUSE_ID", kReturns);
    e->AddGoods({goods[0].Id});
    e->SetLine(0, "COSTPRICE", Num(0.0));
    EXPECT_EQ(RefusalOf([&] { e->SaveBill(); }), QString());

    // prices of goods coming in: a material return takes none at or below 0; the others ask about 0
    // (yes: a line at 0) and refuse a negative one
    struct Price {
        TkvBillDeclaration declaration;
        double price;
        QString refusal, question;
    } prices[] = {
        {MaterialReturnBill(), 0, QStringLiteral("请输入大于零的退料价格！"), {}},
        {MaterialReturnBill(), -1, QStringLiteral("请输入大于零的退料价格！"), {}},
        {OtherInBill(), -1, QStringLiteral("入库单价输入不正确，价格不能小于 0 ！"), {}},
        {OtherInBill(), 0, {}, QStringLiteral("入库单价为空或等于0，是否继续？")},
        {SendInBill(), -1, QStringLiteral("单价输入不正确！"), {}},
        {SendInBill(), 0, {}, QStringLiteral("单价为空或等于0，是否继续？")},
    };
    for (const auto& p : prices) {
        SCOPED_TRACE(p.declaration.Caption.toStdString() + " at " + std::to_string(p.price));
        auto in = Engine(p.declaration);
        in->NewBill();
        in->SetHeader("PARTNER_ID", kSupplier);
        in->SetHeader("DESTSTOREHOUSE_ID", kStore);
        in->AddGoods({goods[0].Id});
        in->SetLine(0, "PRICE", Num(p.price));
        dialogs.questions.clear();
        EXPECT_EQ(RefusalOf([&] { in->SaveBill(); }), p.refusal);
        EXPECT_EQ(dialogs.questions.value(0), p.question);
    }
}

// Each stock bill asks for its storehouse by the word its header shows (the cost change and the
// opening stock by their own), and refuses goods before it unless its goods may come first.
TEST_F(StockBills, EachStockBillAsksForItsStorehouseByName) {
    struct Case {
        TkvBillDeclaration declaration;
        QString noStorehouse, goodsFirst;
    } cases[] = {
        {LossBill(), QStringLiteral("请选择报损仓库！"), QStringLiteral("请先选择报损仓库！")},
        {OverflowBill(), QStringLiteral("请选择报溢仓库！"), QStringLiteral("请先选择报溢仓库！")},
        {SendInBill(), QStringLiteral("请选择入货仓库！"), {}},
        {SendOutBill(), QStringLiteral("请选择出货仓库！"), QStringLiteral("请先选择出货仓库！")},
        {OtherInBill(), QStringLiteral("请选择入库仓库！"), QStringLiteral("请先选择入库仓库！")},
        {OtherOutBill(), QStringLiteral("请选择出库仓库！"), QStringLiteral("请先选择出库仓库！")},
        {MaterialRequestBill(), QStringLiteral("请选择领料仓库！"), QStringLiteral("请先选择领料仓库！")},
        {EndProductInBill(), QStringLiteral("请选择入库仓库！"), QStringLiteral("请先选择入库仓库！")},
        {MaterialReturnBill(), QStringLiteral("请选择退料仓库！"), QStringLiteral("请先选择退料仓库！")},
        {CostChangeBill(), QStringLiteral("请选择仓库！"), QStringLiteral("请先选择仓库！")},
        {OpeningStockBill(), QStringLiteral("请选择入库仓库！"), {}},
        {BatchChangeBill(), QStringLiteral("请选择仓库！"), QStringLiteral("请先选择仓库！")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declaration.Caption.toStdString());
        EXPECT_EQ(c.declaration.StorehouseMessage, c.noStorehouse);
        EXPECT_EQ(c.declaration.StorehouseFirstMessage, c.goodsFirst);
    }
}

class StockBillForms : public StockBills {
protected:
    void SetUp() override {
        StockBills::SetUp();
        if (HasFatalFailure()) return;
        UseModule("kvQueries");
        // the clerk may search bills and read the loss report
        for (const char* caption : {"单据查询", "报损明细查询"})
            if (const auto* a = ActionRepository().FindAction(QString::fromUtf8(caption))) SetPermit(kClerk, a->Id, 1);
        LoginAs("10101", "123456");
        Framework().GetLookupInterface().LoadAllLookups();
    }
    void TearDown() override {
        CloseScreens();
        StockBills::TearDown();
    }
    // A query screen opened over January 2026.
    kv::queries::TfmQueryAction* Query(const char* caption) {
        TkvParams params;
        params.AddParam(QStringLiteral("StartDate"), QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
        params.AddParam(QStringLiteral("EndDate"), QDateTime(QDate::currentDate(), QTime(0, 0)));
        if (!ActionController().ExecuteWithParams(QString::fromUtf8(caption), params)) return nullptr;
        auto* action = ActionController().OpenAction(QString::fromUtf8(caption));
        return action ? qobject_cast<kv::queries::TfmQueryAction*>(action->Form()) : nullptr;
    }
    TfmBillWithGoodsActionForm* Screen(const char* caption) {
        auto* action = dynamic_cast<TkvBillAction*>(ActionController().OpenAction(QString::fromUtf8(caption)));
        return action ? action->BillForm() : nullptr;
    }
    bool ColumnShown(TfmBillWithGoodsActionForm* form, const char* field) {
        const int c = form->Lines()->ColumnOf(QString::fromLatin1(field));
        return c >= 0 && !form->GetDetailGrid()->isColumnHidden(c);
    }
};

// The demo's draft loss and move open from "单据查询"; the loss, posted on its screen, opens from the
// loss detail report; a bill whose type has no screen yet says which type it is.
TEST_F(StockBillForms, DemoStockBillsOpenFromTheBillSearchAndTheLossReport) {
    auto* search = Query("单据查询");
    ASSERT_NE(search, nullptr) << dialogs.LastTip().toStdString();
    struct Case {
        std::int64_t bill;
        const char* screen;
    } cases[] = {{42100, "报损单"}, {42200, "调拨单"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        ASSERT_TRUE(search->LocateRow(QStringLiteral("Y_ID"), QVariant(qint64(c.bill))));
        ASSERT_TRUE(search->OpenCurrentBill()) << dialogs.LastTip().toStdString();
        auto* form = Screen(c.screen);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->Engine().BillId(), c.bill);
        EXPECT_EQ(form->Engine().LineCount(), std::stoi(One("SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = " + Id(c.bill))));
    }
    auto* move = Screen("调拨单");
    EXPECT_EQ(move->Engine().Line(0, "SRCSTOREHOUSE_ID").isNull() ? move->Engine().Header("SRCSTOREHOUSE_ID").asInt64()
                                                                  : move->Engine().Line(0, "SRCSTOREHOUSE_ID").asInt64(),
              kStore);
    auto* loss = Screen("报损单");
    loss->Run("actAudit");
    ASSERT_EQ(loss->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    ActionController().CloseAction(QStringLiteral("报损单"), false);

    auto* report = Query("报损明细查询");
    ASSERT_NE(report, nullptr);
    report->edBeginDate->setDate(QDate(2026, 1, 1));
    report->edEndDate->setDate(QDate::currentDate());
    ASSERT_TRUE(report->RunQuery());
    ASSERT_TRUE(report->LocateRow(QStringLiteral("BILLID"), QVariant(qint64(42100))));
    ASSERT_TRUE(report->OpenCurrentBill()) << dialogs.LastTip().toStdString();
    ASSERT_NE(Screen("报损单"), nullptr);
    EXPECT_EQ(Screen("报损单")->Engine().BillId(), 42100);
    EXPECT_EQ(Screen("报损单")->Engine().State(), TkvBillState::Posted);

    // the first demo bill whose type no declaration serves
    std::string unserved;
    for (const auto& row : Sql("SELECT B.ID_, T.CODE_, T.NAME_ FROM BILL B JOIN BILLTYPE T ON T.ID_ = B.BILLTYPE_ID ORDER BY B.ID_")) {
        const auto cells = QString::fromStdString(row).split('|');
        bool served = false;
        for (const auto& d : BillDeclarations()) served = served || d.Code.compare(cells[1], Qt::CaseInsensitive) == 0;
        if (!served) {
            unserved = row;
            break;
        }
    }
    ASSERT_FALSE(unserved.empty());
    const auto cells = QString::fromStdString(unserved).split('|');
    dialogs.tips.clear();
    EXPECT_FALSE(ActionController().OpenBill(cells[0].toLongLong()));
    ASSERT_EQ(dialogs.tips.size(), 1);
    EXPECT_TRUE(dialogs.tips[0].contains(QStringLiteral("“%1”").arg(cells[2]))) << dialogs.tips[0].toStdString();
}

// What a new stock bill's tool bar offers is what the bill does: the stock window on every one, the
// move and the cost change too; no voucher where posting books none (the batch change); neither
// posting, reversal nor voucher on the opening stock, which is in force from its saving. Stepping
// past the first or the last bill of a type says so.
TEST_F(StockBillForms, ANewStockBillsToolBarOffersWhatTheBillDoes) {
    const auto shown = [](TfmBillWithGoodsActionForm* form) {
        form->UpdateActions();
        QCoreApplication::processEvents();
        QStringList texts;
        for (auto* b : form->ToolBar()->findChildren<QToolButton*>())
            if (b->isVisibleTo(form->ToolBar()) && !b->text().isEmpty()) texts << b->text();
        return texts;
    };
    struct Case {
        const char* caption;
        const char* file;
        QStringList offered, absent;
    } cases[] = {
        {"调拨单", "move", {"实时库存", "审核", "红冲", "查看凭证"}, {}},
        {"成本调整单", "cost-change", {"实时库存", "审核", "红冲", "查看凭证"}, {}},
        {"报损单", "loss", {"实时库存", "审核", "红冲", "查看凭证"}, {}},
        {"批次调整单", "batch-change", {"实时库存", "审核", "红冲"}, {"查看凭证", "结算明细"}},
        {"商品期初入库单", "opening-stock", {"保存", "作废"}, {"审核", "红冲", "查看凭证", "结算明细"}},
    };
    BooksOpened(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        auto* form = OpenBillScreen(c.caption);
        ASSERT_NE(form, nullptr);
        const QStringList texts = shown(form);
        for (const QString& t : c.offered) EXPECT_TRUE(texts.contains(t)) << t.toStdString() << " in " << texts.join(' ').toStdString();
        for (const QString& t : c.absent) EXPECT_FALSE(texts.contains(t)) << t.toStdString() << " in " << texts.join(' ').toStdString();
        EXPECT_TRUE(form->CommandAction("actShowMiniStockInfo")->isEnabled());
        ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-stock-%1-toolbar").arg(QString::fromLatin1(c.file)));
    }
    // the batch change has no bill of its own yet: a new one has none before it and none after it
    auto* batch = OpenBillScreen("批次调整单");
    dialogs.tips.clear();
    batch->Run("actPrevBill");
    ASSERT_FALSE(dialogs.tips.isEmpty());
    EXPECT_EQ(dialogs.tips.last(), QStringLiteral("没有上一张单据！"));
    batch->Run("actNextBill");
    EXPECT_EQ(dialogs.tips.last(), QStringLiteral("没有下一张单据！"));
    EXPECT_EQ(batch->Engine().State(), TkvBillState::New);
    // the demo's draft move, posted, shows its stock movements beside the stock window
    auto* move = OpenBillScreen("调拨单");
    move->OpenBill(42200);
    move->Run("actAudit");
    ASSERT_EQ(move->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    move->GetDetailGrid()->setCurrentIndex(move->Lines()->index(0, 0));
    const QStringList texts = shown(move);
    EXPECT_TRUE(texts.contains(QStringLiteral("实时库存"))) << texts.join(' ').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("出入库记录"))) << texts.join(' ').toStdString();
    EXPECT_TRUE(move->CommandAction("actShowBatchDetail")->isEnabled());
    ShotsAtTwoSizes(move, QStringLiteral("kvBillActions-stock-move-posted-toolbar"));
}

// Each stock bill's screen, empty and filled, at both widths; the move's "调拨方式" hides its price
// and difference at the same price; "刷新成本" runs on a draft only.
TEST_F(StockBillForms, StockBillScreensEmptyAndFilled) {
    const auto goods = SaleGoods(3);
    struct Case {
        const char* caption;
        const char* file;
        const char* storehouseField = "DESTSTOREHOUSE_ID";
        std::int64_t partner = 0;
    } cases[] = {{"报损单", "loss"},
                 {"报溢单", "overflow"},
                 {"调拨单", "move", "SRCSTOREHOUSE_ID"},
                 {"获赠单", "send-in", "DESTSTOREHOUSE_ID", kSupplier},
                 {"赠送单", "send-out", "DESTSTOREHOUSE_ID", kCustomer},
                 {"其他入库单", "other-in"},
                 {"其他出库单", "other-out"},
                 {"领料单", "material-request"},
                 {"成品入库单", "end-product-in"},
                 {"退料单", "material-return"},
                 {"成本调整单", "cost-change"},
                 {"商品期初入库单", "opening-stock"},
                 {"批次调整单", "batch-change"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        BooksOpened(false);  // the demo's are: opening stock waits for a shop that has not opened them
        for (int width : {1024, 1366}) {
            auto* form = OpenBillScreen(c.caption, width);
            ASSERT_NE(form, nullptr);
            const QString name = QStringLiteral("kvBillActions-stock-%1-%2").arg(QString::fromLatin1(c.file)).arg(width);
            Screenshot(form, name + QStringLiteral("-empty"));
            auto& e = form->Engine();
            e.SetHeader(c.storehouseField, kStore);
            if (c.partner) e.SetHeader("PARTNER_ID", c.partner);
            if (QLatin1String(c.file) == QLatin1String("move")) e.SetHeader("DESTSTOREHOUSE_ID", kShop);
            if (e.Config().LayerGoodsOnly) {
                // a batch of its own to give a new code
                const auto g = LayeredGoods();
                const auto batch = PurchasedBatch(g, kStore, width == 1024 ? "F-1024" : "F-1366", QDate(2026, 6, 1), 3);
                e.AddGoods({g});
                e.ChooseBatch(0, batch);
                e.SetLine(0, "NEW_BATCHCODE", std::string(width == 1024 ? "N-1024" : "N-1366"));
            } else {
                e.AddGoods({goods[0].Id, goods[1].Id, goods[2].Id});
                for (int row = 0; row < 3; ++row) {
                    e.SetLine(row, "QTY", Num(row + 2.0));
                    if (e.Config().InOut == 1) e.SetLine(row, "PRICE", Num(row + 1.5));
                    if (e.Config().StockQtyLines) e.SetLine(row, "COSTPRICE2", Num(row + 1.5));
                }
            }
            QCoreApplication::processEvents();
            auto* refresh = form->CommandAction("actRefreshCost");
            ASSERT_EQ(refresh != nullptr, e.Config().RefreshCost);
            form->UpdateActions();
            if (refresh) EXPECT_TRUE(refresh->isVisible() && refresh->isEnabled());
            if (QLatin1String(c.file) == QLatin1String("move")) {
                EXPECT_FALSE(ColumnShown(form, "PRICE"));
                EXPECT_FALSE(ColumnShown(form, "DETAILSUM"));
                QRadioButton* changed = nullptr;
                for (auto* b : form->findChildren<QRadioButton*>())
                    if (b->text() == QStringLiteral("变价调拨")) changed = b;
                ASSERT_TRUE(changed);
                changed->click();
                QCoreApplication::processEvents();
                EXPECT_EQ(e.Header("MOVEMODE").asInt64(), 1);
                EXPECT_TRUE(ColumnShown(form, "PRICE"));
                EXPECT_TRUE(ColumnShown(form, "DETAILSUM"));
                e.SetLine(0, "PRICE", Num(Num(e.Line(0, "COSTPRICE")).toDouble() + 2));
                QCoreApplication::processEvents();
                EXPECT_EQ(form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("DETAILSUM"))).data().toString(),
                          QStringLiteral("4.00"));
            }
            Screenshot(form, name + QStringLiteral("-filled"));
            form->Run("actSave");
            if (e.Config().OpeningStock) {
                // in force from its saving: nothing to post
                ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
                EXPECT_FALSE(form->CommandAction("actAudit")->isVisible());
                Screenshot(form, name + QStringLiteral("-saved"));
                ActionController().CloseAction(QString::fromUtf8(c.caption), false);
                continue;
            }
            form->Run("actAudit");
            ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
            form->UpdateActions();
            QCoreApplication::processEvents();  // the tool bar laid out for the posted bill's commands
            if (refresh) EXPECT_FALSE(refresh->isEnabled());
            // posted: a batch change books no voucher to view; the cost change and the move show a
            // line's stock movements on the tool bar, and they list what the line moved
            const bool batchChange = QLatin1String(c.file) == QLatin1String("batch-change");
            EXPECT_EQ(form->CommandAction("actCredenceView")->isVisible(), !batchChange);
            auto* movements = form->CommandAction("actShowBatchDetail");
            QWidget* button = form->ToolBar()->widgetForAction(movements);
            const bool onBar = QLatin1String(c.file) == QLatin1String("cost-change") || QLatin1String(c.file) == QLatin1String("move");
            EXPECT_EQ(button && button->isVisible(), onBar);
            if (onBar) {
                form->GetDetailGrid()->setCurrentIndex(form->Lines()->index(0, 1));
                form->UpdateActions();
                ASSERT_TRUE(movements->isVisible() && movements->isEnabled());
                int listed = -1;
                kvsystemtest::ModalSteps list({[&](QWidget* dialog) {
                    if (auto* grid = dialog->findChild<QTableView*>(QStringLiteral("gridStockMovements"))) listed = grid->model()->rowCount();
                    if (width == 1024) Screenshot(dialog, name + QStringLiteral("-movements"));
                    kvsystemtest::ModalSteps::Later([dialog = QPointer<QWidget>(dialog)] {
                        if (auto* d = qobject_cast<QDialog*>(dialog.data())) d->reject();
                    });
                }});
                QTest::mouseClick(button, Qt::LeftButton);
                EXPECT_EQ(list.Done(), 1u);
                EXPECT_GE(listed, 1) << "the line's movements";
            }
            Screenshot(form, name + QStringLiteral("-posted"));
            ActionController().CloseAction(QString::fromUtf8(c.caption), false);
        }
    }
}


// Opening stock asked for after the books are opened: the screen opens on the newest opening stock
// of the clerk's shop, read only, and says nothing: no new bill, no line, no save, no discard, no
// import; "上一单" shows the one before. Before the books are opened the screen opens a new bill, as
// any other.
TEST_F(StockBillForms, OpeningStockAfterTheBooksOpenShowsTheNewestReadOnly) {
    const auto goods = SaleGoods(2);
    BooksOpened(false);
    std::vector<std::int64_t> saved;
    for (std::size_t i = 0; i < 2; ++i) {
        auto e = Engine(OpeningStockBill());
        e->NewBill();
        e->SetHeader("DESTSTOREHOUSE_ID", kReturns);
        e->AddGoods({goods[i].Id});
        e->SetLine(0, "QTY", Num(3.0 + double(i)));
        e->SetLine(0, "PRICE", Num(2.0));
        e->SaveBill();
        saved.push_back(e->BillId());
    }
    const std::string newest = One("SELECT FIRST 1 ID_ FROM BILL WHERE BILLTYPE_ID = 1667 AND BILLMAKER_ID = 10101 AND SRCSHOP_ID = 2 "
                                   "ORDER BY BILLDATE DESC, ID_ DESC");
    ASSERT_EQ(newest, Id(saved[1]));
    const std::string bills = One("SELECT COUNT(*) || '|' || SUM(D.QTY) FROM BILL B JOIN BILLDETAIL D ON D.BILL_ID = B.ID_ WHERE B.BILLTYPE_ID = 1667");

    for (const bool opened : {true, false}) {
        SCOPED_TRACE(opened ? "books opened" : "books not opened");
        BooksOpened(opened);
        for (const int width : {1024, 1366}) {
            dialogs.tips.clear();
            auto* form = OpenBillScreen("商品期初入库单", width);
            ASSERT_NE(form, nullptr);
            auto& e = form->Engine();
            if (!opened) {
                EXPECT_EQ(e.State(), TkvBillState::New);
                form->UpdateActions();
                EXPECT_TRUE(form->CommandAction("actNewBill")->isEnabled());
                ActionController().CloseAction(QStringLiteral("商品期初入库单"), false);
                continue;
            }
            EXPECT_TRUE(WaitFor([&] { return e.BillId() == saved[1]; })) << dialogs.LastTip().toStdString();
            EXPECT_EQ(e.State(), TkvBillState::Loaded);
            EXPECT_FALSE(e.Editable());
            ASSERT_EQ(e.LineCount(), 1);
            const QModelIndex qty = form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("QTY")));
            EXPECT_EQ(qty.data().toString().toDouble(), 4.0);
            EXPECT_FALSE(form->Lines()->flags(qty) & Qt::ItemIsEditable);
            EXPECT_EQ(form->Lines()->rowCount(), 1) << "no empty row to type a new line into";
            form->UpdateActions();
            for (const char* command : {"actNewBill", "actSave", "actDiscard", "actNewRecord", "actDeleteRecord", "actImportBill"})
                EXPECT_FALSE(form->CommandAction(command)->isEnabled()) << command;
            EXPECT_TRUE(form->CommandAction("actPrevBill")->isEnabled());
            Screenshot(form, QStringLiteral("kvBillActions-stock-opening-stock-books-opened-%1").arg(width));
            form->Run("actPrevBill");
            EXPECT_EQ(e.BillId(), saved[0]);
            EXPECT_FALSE(e.Editable());
            QCoreApplication::processEvents();
            EXPECT_TRUE(dialogs.tips.isEmpty()) << dialogs.tips.join(' ').toStdString();
            ActionController().CloseAction(QStringLiteral("商品期初入库单"), false);
        }
    }
    // opened and looked through, nothing of the opening stock was made or changed
    EXPECT_EQ(One("SELECT COUNT(*) || '|' || SUM(D.QTY) FROM BILL B JOIN BILLDETAIL D ON D.BILL_ID = B.ID_ WHERE B.BILLTYPE_ID = 1667"), bills);
    BooksOpened(true);  // as the demo has them
}

// A stock bill opens with the cursor in its first storehouse (the move's and the split's source),
// or in the partner where it has one, so that a storehouse typed first goes to the header and not
// into a goods code.
TEST_F(StockBillForms, AStockBillOpensWithTheCursorInItsFirstHeaderField) {
    const struct {
        const char* caption;
        const char* field;
    } cases[] = {{"报损单", "DESTSTOREHOUSE_ID"},  {"调拨单", "SRCSTOREHOUSE_ID"},   {"成本调整单", "DESTSTOREHOUSE_ID"},
                 {"批次调整单", "DESTSTOREHOUSE_ID"}, {"其他入库单", "DESTSTOREHOUSE_ID"}, {"盘点单", "DESTSTOREHOUSE_ID"},
                 {"拆装单", "SRCSTOREHOUSE_ID"},   {"获赠单", "PARTNER_ID"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        auto* form = OpenBillScreen(c.caption);
        ASSERT_NE(form, nullptr);
        QApplication::setActiveWindow(form->window());
        auto* lookup = qobject_cast<TdgBaseInfoEdit*>(form->HeaderEditor(QString::fromLatin1(c.field)));
        ASSERT_TRUE(lookup);
        EXPECT_EQ(form->GetFirstFocusControl(), lookup->Editor());
        EXPECT_TRUE(kvclienttest::WaitFor([&] { return QApplication::focusWidget() == lookup->Editor(); }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        ActionController().CloseAction(QString::fromUtf8(c.caption), false);
    }
}

// A goods kept in layers typed into a batch change opens the list of its storehouse's batches at
// once; with two batches in stock it offers both and asks for one.
TEST_F(StockBillForms, ABatchGoodsAsksForItsBatchWhenEntered) {
    const auto g = LayeredGoods();
    const auto first = PurchasedBatch(g, kStore, "BE-1", QDate(2026, 6, 1), 3);
    const auto second = PurchasedBatch(g, kStore, "BE-2", QDate(2026, 6, 2), 3);
    ASSERT_TRUE(first > 0 && second > 0);
    auto* form = OpenBillScreen("批次调整单", 1366);
    ASSERT_NE(form, nullptr);
    form->Engine().SetHeader("DESTSTOREHOUSE_ID", kStore);
    TypeCell(form, 0, "GOODSINPUT", QString::fromStdString(One("SELECT CODE_ FROM GOODS WHERE ID_ = " + Id(g))));
    ASSERT_EQ(form->Engine().LineCount(), 1) << dialogs.LastTip().toStdString();
    auto* grid = form->GetDetailGrid();
    const QModelIndex cell = form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("BATCH_CODE")));
    QComboBox* box = nullptr;
    ASSERT_TRUE(kvclienttest::WaitFor([&] {
        box = qobject_cast<QComboBox*>(grid->indexWidget(cell));
        return box && box->view()->isVisible();
    })) << "the batch list opens on the line";
    QStringList offered;
    for (int i = 0; i < box->count(); ++i) offered << QString::number(box->itemData(i).toLongLong());
    EXPECT_TRUE(offered.contains(QString::number(first)) && offered.contains(QString::number(second))) << offered.join(' ').toStdString();
    EXPECT_EQ(box->placeholderText(), QStringLiteral("请选择批次"));
    Screenshot(form, QStringLiteral("kvBillActions-stock-batch-change-asks-batch-1366"));
    box->setCurrentIndex(box->findData(QVariant::fromValue<qlonglong>(second)));
    box->hidePopup();
    grid->CommitEdit();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Engine().Line(0, "BATCH_ID").asInt64(), second);
}

} // namespace
