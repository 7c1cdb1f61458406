// The split bill as a clerk works it: one goods taken apart into three and three put together into
// one, typed into the two grids, each posting checked in the database and reversed; the checks of
// the two sides and a line's amount at its price or cost.
#include "BillFixture.hpp"

#include <QLabel>

#include "SplitGrids.hpp"

#include <QLineEdit>
#include <QTest>


using namespace kvbilltest;

namespace {

class SplitBills : public BillClient {
protected:
    void SetUp() override {
        BillClient::SetUp();
        if (HasFatalFailure()) return;
        SetOption(kClerk, "查看成本", "1");
        LoginAs("10101", "123456");
    }
    static constexpr std::int64_t kAfter = 10302;
    TkvBillActionHandler Engine() {
        return TkvBillActionHandler(SplitBill(), TkvBillServices::FromFramework(), TkvBillUser::FromFramework(SplitBill().ActionId));
    }
    // Types into a cell of a grid and presses Enter.
    std::string Stock(std::int64_t goods, std::int64_t store) {
        return One("SELECT COALESCE(SUM(QTY), 0) FROM STOCK WHERE GOODSID = " + std::to_string(goods) + " AND STOREHOUSE_ID = " + std::to_string(store));
    }
    // Posts the split, checks what it moved and that the cost went over whole, reverses it and
    // checks the stock back.
    void PostAndReverse(TkvBillActionHandler& e, const std::map<std::pair<std::int64_t, std::int64_t>, double>& moves) {
        std::map<std::pair<std::int64_t, std::int64_t>, double> before;
        for (const auto& [key, qty] : moves) before[key] = std::stod(Stock(key.first, key.second));
        e.PostBill();
        ASSERT_EQ(e.State(), TkvBillState::Posted);
        const std::string bill = std::to_string(e.BillId());
        for (const auto& [key, qty] : moves) EXPECT_EQ(std::stod(Stock(key.first, key.second)), before[key] + qty) << key.first;
        // what went out is what came in: no cost is lost in the split
        EXPECT_EQ(One("SELECT IIF(ABS(SUM(COSTSUM)) < 0.01, 1, 0) FROM STOCKIO WHERE BILL_ID = " + bill), "1");
        EXPECT_EQ(One("SELECT IIF(COUNT(*) = 0 OR SUM(DEBIT) = SUM(CREDIT), 1, 0) FROM CREDENCE WHERE BILL_ID = " + bill), "1");
        e.RedWordBill();
        EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + bill), "2");
        for (const auto& [key, qty] : moves) EXPECT_EQ(std::stod(Stock(key.first, key.second)), before[key]) << key.first;
    }
    Dialogs dialogs{TkvAnswer::Yes};
};

// One goods taken apart into three, typed into the two grids: the consumed line in the upper grid
// leaves the main storehouse at its cost, the three produced lines in the lower grid enter the
// shop's storehouse at the consumed goods' cost; the bill's amount is the produced less the
// consumed. Posted, the stock moves and the cost goes over whole; reversed, it all comes back.
TEST_F(SplitBills, OneGoodsTakenApartIntoThreeThroughTheTwoGrids) {
    const auto goods = SaleGoods(4);
    ASSERT_EQ(goods.size(), 4u);
    auto* form = OpenBillScreen("拆装单");
    ASSERT_TRUE(form);
    auto* part = dynamic_cast<TkvSplitGrids*>(form->Part());
    ASSERT_TRUE(part);
    Screenshot(form, QStringLiteral("kvBillActions-split-empty-1024"));
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblBillType"))->text(), QStringLiteral("商品拆分单"));
    auto& e = form->Engine();
    // a goods typed before the storehouse it leaves is refused, and no line is made
    TypeCell(form->GetDetailGrid(), form->Lines(), 0, "GOODSINPUT", QString::fromStdString(goods[0].Code));
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请先选择“拆装前仓库”！"));
    EXPECT_EQ(e.LineCount(), 0);
    e.SetHeader("SRCSTOREHOUSE_ID", kStore);
    e.SetHeader("DESTSTOREHOUSE_ID", kAfter);
    TypeCell(form->GetDetailGrid(), form->Lines(), 0, "GOODSINPUT", QString::fromStdString(goods[0].Code));
    ASSERT_EQ(e.LineCount(), 1) << dialogs.LastTip().toStdString();
    TypeCell(form->GetDetailGrid(), form->Lines(), 0, "QTY", QStringLiteral("2"));
    for (int i = 1; i <= 3; ++i) {
        TypeCell(part->ProducedGrid(), part->Produced(), i - 1, "GOODSINPUT", QString::fromStdString(goods[static_cast<std::size_t>(i)].Code));
        ASSERT_EQ(e.LineCount(), i + 1) << dialogs.LastTip().toStdString();
        TypeCell(part->ProducedGrid(), part->Produced(), i - 1, "QTY", QStringLiteral("4"));
    }
    // each grid shows its side and the empty row for the next goods
    EXPECT_EQ(form->Lines()->rowCount(), 2);
    EXPECT_EQ(part->Produced()->rowCount(), 4);
    double consumed = 0, produced = 0;
    for (int row = 0; row < 4; ++row) {
        const int io = static_cast<int>(e.Line(row, "INOUT").asInt64());
        EXPECT_EQ(io, row == 0 ? -1 : 1) << row;
        const double money = e.Line(row, "TOTALMONEY").asDouble();
        (io == 1 ? produced : consumed) += money;
        if (io == -1) {
            EXPECT_EQ(e.Line(row, "SRCSTOREHOUSE_ID").asInt64(), kStore);
            EXPECT_GT(e.Line(row, "COSTPRICE").asDouble(), 0);
            EXPECT_NEAR(money, 2 * e.Line(row, "COSTPRICE").asDouble(), 0.005);
        } else {
            EXPECT_EQ(e.Line(row, "DESTSTOREHOUSE_ID").asInt64(), kAfter);
            EXPECT_NEAR(money, 4 * e.Line(row, "PRICE").asDouble(), 0.005);
        }
    }
    EXPECT_NEAR(e.Header("TOTALMONEY").asDouble(), produced - consumed, 0.005);
    QCoreApplication::processEvents();
    Screenshot(form, QStringLiteral("kvBillActions-split-filled-1024"));
    form->resize(1366, 768);
    Screenshot(form, QStringLiteral("kvBillActions-split-filled-1366"));
    e.SaveBill();
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    PostAndReverse(e, {{{goods[0].Id, kStore}, -2}, {{goods[1].Id, kAfter}, 4}, {{goods[2].Id, kAfter}, 4}, {{goods[3].Id, kAfter}, 4}});
}

// Three goods put together into one within the main storehouse.
TEST_F(SplitBills, ThreeGoodsPutTogetherIntoOne) {
    const auto goods = SaleGoods(4);
    ASSERT_EQ(goods.size(), 4u);
    auto e = Engine();
    e.NewBill();
    e.SetHeader("SRCSTOREHOUSE_ID", kStore);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    e.NewLineInOut = -1;
    for (int i = 1; i <= 3; ++i) e.SetLine(e.AddGoods({goods[static_cast<std::size_t>(i)].Id}), "QTY", billmath::Num(3.0));
    e.NewLineInOut = 1;
    e.SetLine(e.AddGoods({goods[0].Id}), "QTY", billmath::Num(1.0));
    e.SaveBill();
    ASSERT_EQ(e.State(), TkvBillState::Saved);
    PostAndReverse(e, {{{goods[1].Id, kStore}, -3}, {{goods[2].Id, kStore}, -3}, {{goods[3].Id, kStore}, -3}, {{goods[0].Id, kStore}, 1}});
}

// A goods whose cost in the "before" storehouse is not a whole cent (three bought at 5.95 and four at
// 5.96) taken into the "after" storehouse by two splits, five and then the two left. The lines take
// the cost as the stock keeps it, at four places (the grids show it at the price's places): the
// consumed line's amount is to the cent what posting takes out of the stock, the produced line's,
// valued at that cost, what it brings in; the bill's amount, the one less the other, is nothing, and
// posting books nothing.
TEST_F(SplitBills, TheLinesShowToTheCentWhatPostingMoves) {
    constexpr std::int64_t before = 10303;
    const auto g = GoodsAtAnOddCost(before);
    if (HasFatalFailure()) return;
    const auto stock = [&](const char* field) { return StockFigure(g, before, field); };
    auto* form = OpenBillScreen("拆装单");
    ASSERT_TRUE(form);
    auto* part = dynamic_cast<TkvSplitGrids*>(form->Part());
    ASSERT_TRUE(part);
    auto& e = form->Engine();
    for (const bool rest : {false, true}) {
        SCOPED_TRACE(rest ? "the rest" : "five");
        const double held = stock("QTY"), worth = stock("COSTSUM");
        const double qty = rest ? held : 5;
        const double out = worth * qty / held;  // what the stock gives for it
        if (!rest) ASSERT_NE(Cent(Cent(worth / held) * qty), Cent(out)) << "the cost must not be a whole cent to show the fault";
        form->Run("actNewBill");
        e.SetHeader("SRCSTOREHOUSE_ID", before);
        e.SetHeader("DESTSTOREHOUSE_ID", kAfter);
        e.NewLineInOut = -1;
        e.SetLine(e.AddGoods({g}), "QTY", billmath::Num(qty));
        e.NewLineInOut = 1;
        e.SetLine(e.AddGoods({g}), "QTY", billmath::Num(qty));
        QCoreApplication::processEvents();
        const QString shown = QString::number(Cent(worth / held), 'f', 2);
        EXPECT_EQ(form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("COSTPRICE"))).data().toString(), shown);
        EXPECT_EQ(part->Produced()->index(0, part->Produced()->ColumnOf(QStringLiteral("PRICE"))).data().toString(), shown);
        for (const int line : {0, 1}) EXPECT_DOUBLE_EQ(e.Line(line, "TOTALMONEY").asDouble(), Cent(out)) << line;
        EXPECT_DOUBLE_EQ(e.Header("TOTALMONEY").asDouble(), 0);
        form->Run("actSave");
        ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
        form->Run("actAudit");
        ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
        const std::string bill = std::to_string(e.BillId());
        const auto moved = [&](std::int64_t store) {
            return std::stod(One("SELECT SUM(COSTSUM) FROM STOCKIO WHERE BILL_ID = " + bill + " AND STOREHOUSE_ID = " + std::to_string(store)));
        };
        const double taken = -moved(before), brought = moved(kAfter);
        EXPECT_NEAR(taken, worth - stock("COSTSUM"), 0.00005);
        EXPECT_NEAR(brought, taken, 0.00005);
        const auto amount = [&](const char* where) { return std::stod(One("SELECT TOTALMONEY FROM BILLDETAIL WHERE BILL_ID = " + bill + " AND " + where)); };
        EXPECT_DOUBLE_EQ(amount("INOUT = -1"), Cent(taken));
        EXPECT_DOUBLE_EQ(amount("INOUT = 1"), Cent(brought));
        EXPECT_DOUBLE_EQ(std::stod(One("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + bill)), Cent(brought) - Cent(taken));
        EXPECT_EQ(One("SELECT COUNT(*) FROM CREDENCE WHERE BILL_ID = " + bill), "0");
    }
    EXPECT_EQ(stock("QTY"), 0);
}

// The two sides' checks, and a line's amount at its price, else its cost.
TEST_F(SplitBills, BothSidesAndStorehousesAreRequiredAndAZeroPriceIsAsked) {
    const auto goods = SaleGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    struct Case {
        const char* name;
        bool src, dest;
        std::vector<int> sides;  // the INOUT of each line
        QString refusal;
    };
    const std::vector<Case> cases{
        {"no before storehouse", false, true, {-1, 1}, QStringLiteral("请选择“拆装前仓库”！")},
        {"no after storehouse", true, false, {-1, 1}, QStringLiteral("请选择“拆装后仓库”！")},
        {"consumed only", true, true, {-1}, QStringLiteral("“拆装后”明细不能为空！")},
        {"produced only", true, true, {1}, QStringLiteral("“拆装前”明细不能为空！")},
    };
    for (const auto& c : cases) {
        auto e = Engine();
        e.NewBill();
        if (c.src) e.SetHeader("SRCSTOREHOUSE_ID", kStore);
        if (c.dest) e.SetHeader("DESTSTOREHOUSE_ID", kAfter);
        for (std::size_t i = 0; i < c.sides.size(); ++i) {
            e.NewLineInOut = c.sides[i];
            // a consumed goods is costed in the before storehouse: chosen first
            EXPECT_EQ(RefusalOf([&] { e.AddGoods({goods[i].Id}); }),
                      !c.src && c.sides[i] == -1 ? QStringLiteral("请先选择“拆装前仓库”！") : QString()) << c.name;
        }
        EXPECT_EQ(RefusalOf([&] { e.SaveBill(); }), c.refusal) << c.name;
        EXPECT_EQ(e.State(), TkvBillState::New) << c.name;
    }
    // a produced line: 2 at price 0 and cost 5 is worth 10, at price 6 it is worth 12; a zero price is asked about
    auto e = Engine();
    e.NewBill();
    e.SetHeader("SRCSTOREHOUSE_ID", kStore);
    e.SetHeader("DESTSTOREHOUSE_ID", kAfter);
    e.NewLineInOut = -1;
    e.AddGoods({goods[0].Id});
    e.NewLineInOut = 1;
    const int row = e.AddGoods({goods[1].Id});
    e.SetLine(row, "QTY", billmath::Num(2.0));
    e.SetLine(row, "COSTPRICE", billmath::Num(5.0));
    e.SetLine(row, "PRICE", billmath::Num(0.0));
    EXPECT_EQ(e.Line(row, "TOTALMONEY").asDouble(), 10);
    dialogs.answers = {TkvAnswer::Cancel};
    EXPECT_EQ(RefusalOf([&] { e.SaveBill(); }), QString());
    EXPECT_EQ(dialogs.questions.filter(QStringLiteral("商品的单价为空或等于0，是否继续？")).size(), 1);
    EXPECT_EQ(e.State(), TkvBillState::New);
    e.SetLine(row, "PRICE", billmath::Num(6.0));
    EXPECT_EQ(e.Line(row, "TOTALMONEY").asDouble(), 12);
}

} // namespace
