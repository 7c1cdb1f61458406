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
    // The split screen opened as the clerk does with a split typed and saved through it: one
    // consumed line of the first goods in the upper grid, a produced line of each further goods in
    // the lower; nullptr (a failure reported) when that did not go through.
    TfmBillWithGoodsActionForm* SavedSplit(const std::vector<DemoGoods>& goods) {
        auto* form = OpenBillScreen("拆装单");
        auto* part = form ? dynamic_cast<TkvSplitGrids*>(form->Part()) : nullptr;
        if (!part) {
            ADD_FAILURE() << "the split screen did not open";
            return nullptr;
        }
        auto& e = form->Engine();
        e.SetHeader("SRCSTOREHOUSE_ID", kStore);
        e.SetHeader("DESTSTOREHOUSE_ID", kAfter);
        TypeCell(form->GetDetailGrid(), form->Lines(), 0, "GOODSINPUT", QString::fromStdString(goods[0].Code));
        TypeCell(form->GetDetailGrid(), form->Lines(), 0, "QTY", QStringLiteral("1"));
        for (std::size_t i = 1; i < goods.size(); ++i) {
            const int row = static_cast<int>(i) - 1;
            TypeCell(part->ProducedGrid(), part->Produced(), row, "GOODSINPUT", QString::fromStdString(goods[i].Code));
            TypeCell(part->ProducedGrid(), part->Produced(), row, "QTY", QStringLiteral("2"));
        }
        part->ProducedGrid()->CancelEdit();
        EXPECT_EQ(e.LineCount(), static_cast<int>(goods.size())) << dialogs.LastTip().toStdString();
        form->Run("actSave");
        if (e.State() == TkvBillState::Saved) return form;
        ADD_FAILURE() << "not saved: " << dialogs.LastTip().toStdString();
        return nullptr;
    }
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

// The produced lines' grid chooses several lines at once exactly while the split is a draft: a
// stored draft and a new bill; once posted through the form, after its reversal and when a reversed
// bill is opened, one line at a time, a choice of several narrowing to the current one. The
// consumed lines' grid chooses several throughout.
TEST_F(SplitBills, TheProducedGridChoosesSeveralLinesOnlyOnADraft) {
    const auto goods = SaleGoods(3);
    ASSERT_EQ(goods.size(), 3u);
    auto* form = SavedSplit(goods);
    ASSERT_TRUE(form);
    auto* part = dynamic_cast<TkvSplitGrids*>(form->Part());
    auto* lower = part->ProducedGrid();
    auto& e = form->Engine();
    const std::int64_t bill = e.BillId();
    const auto modes = [&](QAbstractItemView::SelectionMode produced) {
        return WaitFor([&] { return lower->selectionMode() == produced; }) &&
               form->GetDetailGrid()->selectionMode() == QAbstractItemView::ExtendedSelection;
    };
    EXPECT_TRUE(modes(QAbstractItemView::ExtendedSelection)) << "a stored draft";
    lower->setCurrentIndex(part->Produced()->index(1, 0));
    lower->selectAll();
    ASSERT_GT(lower->selectionModel()->selectedRows().size(), 1);

    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    ASSERT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(bill)), "1");
    EXPECT_TRUE(modes(QAbstractItemView::SingleSelection)) << "posted";
    EXPECT_LE(lower->selectionModel()->selectedRows().size(), 1);
    form->Run("actRedWord");
    ASSERT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(bill)), "2") << dialogs.LastTip().toStdString();
    EXPECT_TRUE(modes(QAbstractItemView::SingleSelection)) << "reversed";
    form->Run("actNewBill");
    EXPECT_TRUE(modes(QAbstractItemView::ExtendedSelection)) << "a new bill";
    form->OpenBill(bill);
    EXPECT_TRUE(modes(QAbstractItemView::SingleSelection)) << "the reversed bill opened";
}

// "删除明细" in the produced lines' grid asks first and then deletes every line chosen there, not
// only the current one; the consumed side keeps its line. The grid emptied takes a new line. It
// does nothing for a clerk without the right to change splits, nor on another clerk's split
// without the right to change others' bills.
TEST_F(SplitBills, DeletingInTheProducedGridTakesEveryChosenLine) {
    const auto goods = SaleGoods(4);
    ASSERT_EQ(goods.size(), 4u);
    auto* form = SavedSplit(goods);
    ASSERT_TRUE(form);
    auto* part = dynamic_cast<TkvSplitGrids*>(form->Part());
    auto* lower = part->ProducedGrid();
    auto& e = form->Engine();
    const std::string bill = std::to_string(e.BillId());
    const auto stored = [&] {
        return Sql("SELECT GOODS_ID || ':' || INOUT FROM BILLDETAIL WHERE BILL_ID = " + bill + " ORDER BY INOUT, GOODS_ID");
    };
    const auto line = [](const DemoGoods& g, int io) { return std::to_string(g.Id) + ":" + std::to_string(io); };
    // the produced rows chosen, the current one the first
    const auto choose = [&](std::vector<int> rows) {
        lower->setFocus();
        QCoreApplication::processEvents();
        const int qty = part->Produced()->ColumnOf(QStringLiteral("QTY"));
        lower->setCurrentIndex(part->Produced()->index(rows.front(), qty));
        for (const int row : rows)
            lower->selectionModel()->select(part->Produced()->index(row, qty), QItemSelectionModel::Select);
    };
    choose({0, 2});
    ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-split-two-produced-chosen"));
    dialogs.questions.clear();
    dialogs.answers = {TkvAnswer::No};
    form->Run("actDeleteRecord");
    EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("是否确定删除当前明细信息?")});
    EXPECT_EQ(e.LineCount(), 4) << "no: the lines stay";
    dialogs.answers = {TkvAnswer::Yes};
    form->Run("actDeleteRecord");
    ASSERT_EQ(e.LineCount(), 2);
    EXPECT_EQ(e.Line(0, "GOODS_ID").asInt64(), goods[0].Id);
    EXPECT_EQ(e.Line(1, "GOODS_ID").asInt64(), goods[2].Id);
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    EXPECT_EQ(stored(), (std::vector<std::string>{line(goods[0], -1), line(goods[2], 1)}));

    // the last produced line deleted: the grid takes a new one to type
    choose({0});
    form->Run("actDeleteRecord");
    EXPECT_EQ(e.LineCount(), 1);
    EXPECT_TRUE(lower->Editing()) << "the emptied grid takes a new line";
    EXPECT_EQ(lower->currentIndex().column(), part->Produced()->ColumnOf(QStringLiteral("GOODSINPUT")));
    lower->CancelEdit();
    form->Run("actRefresh");
    ASSERT_EQ(e.LineCount(), 2);

    // refused: nothing asked, nothing deleted
    const auto refused = [&](const char* why) {
        auto* f = OpenBillScreen("拆装单");
        ASSERT_TRUE(f);
        auto* p = dynamic_cast<TkvSplitGrids*>(f->Part());
        f->OpenBill(std::stoll(bill));
        ASSERT_EQ(f->Engine().LineCount(), 2) << why;
        p->ProducedGrid()->setFocus();
        QCoreApplication::processEvents();
        p->ProducedGrid()->setCurrentIndex(p->Produced()->index(0, 0));
        dialogs.questions.clear();
        f->Run("actDeleteRecord");
        EXPECT_TRUE(dialogs.questions.isEmpty()) << why;
        EXPECT_EQ(f->Engine().LineCount(), 2) << why;
        EXPECT_EQ(stored(), (std::vector<std::string>{line(goods[0], -1), line(goods[2], 1)})) << why;
    };
    CloseScreens();
    SetPermit(kClerk, SplitBill().ActionId, 0x7FF & ~(1 << ptModify));
    LoginAs("10101", "123456");
    refused("no right to change splits");
    CloseScreens();
    SetPermit(kClerk, SplitBill().ActionId, 0x7FF);
    Execute("UPDATE BILL SET BILLMAKER_ID = 10102 WHERE ID_ = " + bill);
    SetOption(kClerk, "修改其它人单据", "0");
    LoginAs("10101", "123456");
    refused("another clerk's split");
}

} // namespace
