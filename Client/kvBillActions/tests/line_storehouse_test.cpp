// One bill, goods of several storehouses: each line of a goods bill names the storehouse its goods
// leave or come into ("仓库", picked in the line's cell), the header's by default, and the header's
// storehouse chosen again moves every line. The line's storehouse is the one its batches, its goods
// selector and the stock window show; posting moves each line's stock at its own storehouse's cost.
// A sale ships from two storehouses and a return and exchange takes back into two, checked by plain
// SQL (stock, cost, vouchers) and on "库存分布查询".
#include "BillFixture.hpp"

#include "SplitGrids.hpp"
#include "fuBillDialogs.hpp"
#include "fuQueryAction.hpp"

#include <QComboBox>
#include <QLineEdit>

namespace {

using namespace kvbilltest;
using billmath::Num;

constexpr std::int64_t kShopStore = 10302, kReturns = 10303;
constexpr std::int64_t kDistributeAction = 0x0E0CB86800C7974C;
constexpr std::int64_t kExchangeAction = 0x098285A900D3D028;

class LineStorehouse : public BillClient {
protected:
    void SetUp() override {
        BillClient::SetUp();
        if (HasFatalFailure()) return;
        SetPermit(kClerk, kDistributeAction, 0xFF);
        SetPermit(kClerk, kExchangeAction, 0xFF);
        LoginAs("10101", "123456");
        UseModule("kvQueries");
    }
    static std::string Id(std::int64_t v) { return std::to_string(v); }
    double Stock(std::int64_t goods, std::int64_t store) {
        return std::stod(One("SELECT COALESCE(SUM(QTY), 0) FROM STOCK WHERE GOODSID = " + Id(goods) + " AND STOREHOUSE_ID = " + Id(store)));
    }
    double StockCost(std::int64_t goods, std::int64_t store) {
        return std::stod(One("SELECT COALESCE(MAX(COSTPRICE), 0) FROM STOCK WHERE GOODSID = " + Id(goods) + " AND STOREHOUSE_ID = " + Id(store)));
    }
    QString StoreName(std::int64_t store) { return QString::fromStdString(One("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = " + Id(store))); }
    // What posting moved, per line in the order entered: "storehouse|quantity|cost".
    std::vector<std::string> Moved(std::int64_t bill) {
        return Sql("SELECT I.STOREHOUSE_ID || '|' || CAST(SUM(I.QTY) AS NUMERIC(18,2)) || '|' || CAST(SUM(I.COSTSUM) AS NUMERIC(18,2)) "
                   "FROM STOCKIO I WHERE I.BILL_ID = " + Id(bill) + " GROUP BY I.BILLDETAIL_ID, I.STOREHOUSE_ID ORDER BY I.BILLDETAIL_ID");
    }
    // The bill's vouchers summed per account code, "code|debit|credit".
    std::vector<std::string> Vouchers(std::int64_t bill) {
        return Sql("SELECT A.CODE_, CAST(SUM(C.DEBIT) AS NUMERIC(18,2)), CAST(SUM(C.CREDIT) AS NUMERIC(18,2)) FROM CREDENCE C JOIN ACCOUNT A ON "
                   "A.ID_ = C.ACCOUNT_ID WHERE C.BILL_ID = " + Id(bill) + " GROUP BY A.CODE_ ORDER BY A.CODE_");
    }
    static std::string Money(double v) { return QString::number(v, 'f', 2).toStdString(); }
    // Picks a storehouse in a line's "仓库" cell as the clerk does: the drop-down opened on the
    // cell, the storehouse chosen by its name, the cell left.
    void PickLineStore(TkvBillGrid* grid, TkvBillLinesModel* lines, int row, std::int64_t store) {
        QCoreApplication::processEvents();
        const QModelIndex cell = lines->index(row, lines->ColumnOf(QStringLiteral("DESTSTOREHOUSE_ID")));
        ASSERT_TRUE(cell.isValid());
        ASSERT_TRUE(cell.flags() & Qt::ItemIsEditable) << "row " << row;
        ASSERT_FALSE(grid->isColumnHidden(cell.column())) << "the column is shown";
        grid->setFocus();
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        QCoreApplication::processEvents();
        auto* box = qobject_cast<QComboBox*>(grid->indexWidget(cell));
        ASSERT_TRUE(box) << "a drop-down of the storehouses";
        const int at = box->findText(StoreName(store));
        ASSERT_GE(at, 0);
        box->setCurrentIndex(at);
        grid->CommitEdit();
        QCoreApplication::processEvents();
        EXPECT_EQ(cell.data().toString(), StoreName(store));
    }
    // The list of a line's "仓库" cell once it has opened on the cell (the drop-down of its editor
    // shown); nullptr when it does not.
    static QComboBox* OpenList(TkvBillGrid* grid, const QModelIndex& cell) {
        const auto open = [&]() -> QComboBox* {
            auto* box = qobject_cast<QComboBox*>(grid->indexWidget(cell));
            return box && box->view()->isVisible() ? box : nullptr;
        };
        WaitFor([&] { return open() != nullptr; });
        return open();
    }
    // A storehouse chosen in an open list as the clerk does with its keys: its row, then Enter.
    void ChooseInList(QComboBox* box, std::int64_t store) {
        const int at = box->findText(StoreName(store));
        ASSERT_GE(at, 0);
        box->view()->setCurrentIndex(box->model()->index(at, 0));
        QTest::keyClick(box->view(), Qt::Key_Return);
    }
    // "库存分布" of the current line: the quantity "库存分布查询" shows of its goods in a storehouse
    // (the first storehouse in the screen's main fields, each other one in fields of its own). The
    // screen lists that goods alone, not the other goods of its class; `shots` names its screenshots.
    double Distributed(TfmBillWithGoodsActionForm* form, std::int64_t goods, std::int64_t store, const QString& shots = QString()) {
        form->UpdateActions();
        form->Run("actGoodsStockDistribute");
        QCoreApplication::processEvents();
        auto* opened = ActionController().OpenAction(QStringLiteral("库存分布查询"));
        auto* screen = opened ? qobject_cast<kv::queries::TfmQueryAction*>(opened->Form()) : nullptr;
        EXPECT_TRUE(screen) << dialogs.LastTip().toStdString();
        if (!screen) return -1;
        screen->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(screen->RowValue(QStringLiteral("OBJECTID")).toLongLong(), goods);
        EXPECT_EQ(screen->Rows().recordCount(), 1u) << "the line's goods alone";
        if (!shots.isEmpty()) ShotsAtTwoSizes(screen, shots);
        auto* stores = screen->findChild<QComboBox*>(QStringLiteral("cbStoreHouse"));
        EXPECT_TRUE(stores && stores->count() > 0);
        const bool first = stores && stores->count() > 0 && stores->model()->index(0, 0).data(Qt::UserRole).toLongLong() == store;
        const double shown = screen->RowValue(first ? QStringLiteral("ASTOCK_COUNT") : QStringLiteral("Qty%1").arg(store)).toDouble();
        ActionController().CloseAction(QStringLiteral("库存分布查询"), false);
        QApplication::setActiveWindow(form->window());
        return shown;
    }
};

// A sale of one goods from the main storehouse (2) and the shop's (3), and of a goods costed by hand
// from the batch the shop's storehouse keeps. The header storehouse chosen moves every line there
// and back; the line picked elsewhere takes that storehouse's batches, goods selector and stock
// window, and forgets the batch of the storehouse it left. Posting takes each line out of its own
// storehouse at that storehouse's cost, and books the two costs together.
TEST_F(LineStorehouse, ASaleShipsEachLineFromItsOwnStorehouseAtThatStorehousesCost) {
    const auto goods = SaleGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    const std::int64_t plain = goods[0].Id, byHand = goods[1].Id;
    // the shop's storehouse holds the goods at a cost of its own
    {
        TkvBillActionHandler in(PurchaseBill(), TkvBillServices::FromFramework(), TkvBillUser::FromFramework(PurchaseBill().ActionId));
        in.NewBill();
        in.SetHeader("PARTNER_ID", kSupplier);
        in.SetHeader("DESTSTOREHOUSE_ID", kShopStore);
        in.AddGoods({plain});
        in.SetLine(0, "QTY", Num(10.0));
        in.SetLine(0, "PRICE", Num(3.0));
        in.SaveBill();
        in.PostBill();
        ASSERT_EQ(in.State(), TkvBillState::Posted);
    }
    Execute("UPDATE GOODS SET COSTECC = 3 WHERE BASEGOODSID = " + Id(byHand));
    const std::int64_t mainBatch = PurchasedBatch(byHand, kStore, "LS-MAIN", QDate(2026, 10, 1));
    const std::int64_t shopBatch = PurchasedBatch(byHand, kShopStore, "LS-SHOP", QDate(2026, 10, 2));
    ASSERT_TRUE(mainBatch > 0 && shopBatch > 0);
    const double mainQty = Stock(plain, kStore), shopQty = Stock(plain, kShopStore);
    const double mainCost = StockCost(plain, kStore), shopCost = StockCost(plain, kShopStore);
    ASSERT_NE(Money(mainCost), Money(shopCost)) << "two costs tell the storehouses apart";
    const double byHandMain = Stock(byHand, kStore), byHandShop = Stock(byHand, kShopStore);

    auto* form = OpenBillScreen("销售出库单");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    PickHeader(form, "PARTNER_ID", QString::fromStdString(One("SELECT NAME_ FROM PARTNER WHERE ID_ = " + Id(kCustomer))));
    PickHeader(form, "DESTSTOREHOUSE_ID", StoreName(kStore));
    const struct {
        const DemoGoods& goods;
        const char* qty;
    } typed[] = {{goods[0], "2"}, {goods[0], "3"}, {goods[1], "1"}};
    for (int row = 0; row < 3; ++row) {
        TypeCell(form, row, "GOODSINPUT", QString::fromStdString(typed[row].goods.Code));
        TypeCell(form, row, "QTY", QString::fromLatin1(typed[row].qty));
        TypeCell(form, row, "PRICE", QStringLiteral("10"));
    }
    ASSERT_EQ(e.LineCount(), 3) << dialogs.LastTip().toStdString();
    const auto stores = [&] {
        std::vector<std::int64_t> out;
        for (int row = 0; row < e.LineCount(); ++row) out.push_back(e.Line(row, "DESTSTOREHOUSE_ID").asInt64());
        return out;
    };
    // the header's storehouse moves every line, there and back
    PickHeader(form, "DESTSTOREHOUSE_ID", StoreName(kShopStore));
    EXPECT_EQ(stores(), (std::vector<std::int64_t>{kShopStore, kShopStore, kShopStore}));
    PickHeader(form, "DESTSTOREHOUSE_ID", StoreName(kStore));
    EXPECT_EQ(stores(), (std::vector<std::int64_t>{kStore, kStore, kStore}));

    // the goods costed by hand leaves from a batch of its line's storehouse
    const auto codes = [&](int row) {
        QStringList out;
        for (const auto& b : e.StockBatches(row)) out << b.Code;
        return out;
    };
    EXPECT_EQ(codes(2), QStringList{QStringLiteral("LS-MAIN")});
    e.ChooseBatch(2, mainBatch);
    PickLineStore(form->GetDetailGrid(), form->Lines(), 2, kShopStore);
    EXPECT_TRUE(e.Line(2, "BATCH_ID").isNull()) << "the main storehouse's batch is not in the shop's";
    EXPECT_EQ(codes(2), QStringList{QStringLiteral("LS-SHOP")});
    e.ChooseBatch(2, shopBatch);
    PickLineStore(form->GetDetailGrid(), form->Lines(), 1, kShopStore);
    EXPECT_EQ(stores(), (std::vector<std::int64_t>{kStore, kShopStore, kShopStore}));
    // the goods selector of a line, and the stock window on it, show its storehouse
    EXPECT_EQ(form->Lines()->GoodsSelectorRequest(QString(), 0).StorehouseId, kStore);
    EXPECT_EQ(form->Lines()->GoodsSelectorRequest(QString(), 1).StorehouseId, kShopStore);
    EXPECT_EQ(form->Lines()->GoodsSelectorRequest(QString()).StorehouseId, kStore) << "a new line: the header's";
    form->GetDetailGrid()->setCurrentIndex(form->Lines()->index(1, 0));
    form->Run("actShowMiniStockInfo");
    auto* window = StockWindow();
    ASSERT_TRUE(window && window->isVisible());
    auto* stockGrid = window->findChild<QTableView*>();
    ASSERT_TRUE(stockGrid && stockGrid->model());
    EXPECT_EQ(stockGrid->model()->index(stockGrid->currentIndex().row(), 0).data().toString(), StoreName(kShopStore));
    form->GetDetailGrid()->setCurrentIndex(form->Lines()->index(0, 0));
    EXPECT_EQ(stockGrid->model()->index(stockGrid->currentIndex().row(), 0).data().toString(), StoreName(kStore));
    window->hide();
    form->GetDetailGrid()->scrollTo(form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("DESTSTOREHOUSE_ID"))));
    ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-sale-two-storehouses"));

    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Sql("SELECT DESTSTOREHOUSE_ID || '|' || COALESCE(BATCH_ID, 0) FROM BILLDETAIL WHERE BILL_ID = " + Id(e.BillId()) + " ORDER BY ID_"),
              (std::vector<std::string>{Id(kStore) + "|0", Id(kShopStore) + "|0", Id(kShopStore) + "|" + Id(shopBatch)}));
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    const std::int64_t bill = e.BillId();
    EXPECT_DOUBLE_EQ(Stock(plain, kStore), mainQty - 2);
    EXPECT_DOUBLE_EQ(Stock(plain, kShopStore), shopQty - 3);
    EXPECT_DOUBLE_EQ(Stock(byHand, kStore), byHandMain) << "the main storehouse keeps its batch";
    EXPECT_DOUBLE_EQ(Stock(byHand, kShopStore), byHandShop - 1);
    EXPECT_EQ(One("SELECT CAST(SUM(QTY) AS NUMERIC(18,2)) FROM STOCK_BATCH WHERE ID_ = " + Id(shopBatch)), "2.00");
    // each line at its own storehouse's cost (the batch's at its purchase price of 2)
    const double c0 = 2 * mainCost, c1 = 3 * shopCost, c2 = 2.0;
    const auto moved = Moved(bill);
    ASSERT_EQ(moved.size(), 3u);
    const std::pair<std::int64_t, double> expected[] = {{kStore, c0}, {kShopStore, c1}, {kShopStore, c2}};
    const double quantities[] = {-2, -3, -1};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto cells = QString::fromStdString(moved[static_cast<std::size_t>(i)]).split('|');
        EXPECT_EQ(cells[0].toLongLong(), expected[i].first);
        EXPECT_DOUBLE_EQ(cells[1].toDouble(), quantities[i]);
        EXPECT_NEAR(-cells[2].toDouble(), expected[i].second, 0.011);
    }
    const double cost = std::stod(One("SELECT CAST(-SUM(COSTSUM) AS NUMERIC(18,2)) FROM STOCKIO WHERE BILL_ID = " + Id(bill)));
    EXPECT_NEAR(cost, c0 + c1 + c2, 0.02);
    EXPECT_NEAR(std::stod(One("SELECT CAST(COSTSUM AS NUMERIC(18,2)) FROM BILL WHERE ID_ = " + Id(bill))), cost, 0.005);
    const auto vouchers = Vouchers(bill);
    EXPECT_NE(std::find(vouchers.begin(), vouchers.end(), "1243|0.00|" + Money(cost)), vouchers.end()) << ::testing::PrintToString(vouchers);
    EXPECT_NE(std::find(vouchers.begin(), vouchers.end(), "5401|" + Money(cost) + "|0.00"), vouchers.end()) << ::testing::PrintToString(vouchers);

    // "库存分布" shows what each storehouse keeps now, of the line's goods, though its class holds more
    ASSERT_GT(std::stoi(One("SELECT COUNT(*) FROM GOODS G JOIN GOODS P ON P.GOODSCLASS_ID = G.GOODSCLASS_ID WHERE G.ID_ = G.BASEGOODSID AND P.ID_ = " +
                            Id(plain))),
              1);
    form->GetDetailGrid()->setCurrentIndex(form->Lines()->index(0, 0));
    EXPECT_DOUBLE_EQ(Distributed(form, plain, kStore, QStringLiteral("kvBillActions-line-stock-distribute")), mainQty - 2);
    EXPECT_DOUBLE_EQ(Distributed(form, plain, kShopStore), shopQty - 3);
}

// A return and exchange whose two goods come back into two storehouses: the return side's
// storehouse as the header has it, the second line picked into the returns' storehouse; the goods
// handed out leave the main one. Posting brings each back into its line's storehouse and books the
// cost of what came and went.
TEST_F(LineStorehouse, AReturnAndExchangeTakesGoodsBackIntoTwoStorehouses) {
    const auto goods = SaleGoods(3);
    ASSERT_EQ(goods.size(), 3u);
    auto* form = OpenBillScreen("销售退换货单");
    ASSERT_TRUE(form);
    auto* grids = dynamic_cast<TkvExchangeGrids*>(form->Part());
    ASSERT_TRUE(grids);
    auto& e = form->Engine();
    PickHeader(form, "PARTNER_ID", QString::fromStdString(One("SELECT NAME_ FROM PARTNER WHERE ID_ = " + Id(kCustomer))));
    PickHeader(form, "SRCSTOREHOUSE_ID", StoreName(kShopStore));
    PickHeader(form, "DESTSTOREHOUSE_ID", StoreName(kStore));
    TypeCell(grids->LowerGrid(), grids->Lower(), 0, "GOODSINPUT", QString::fromStdString(goods[2].Code));
    TypeCell(grids->LowerGrid(), grids->Lower(), 0, "PRICE", QStringLiteral("40"));
    for (int i = 0; i < 2; ++i) {
        TypeCell(form, i, "GOODSINPUT", QString::fromStdString(goods[static_cast<std::size_t>(i)].Code));
        TypeCell(form, i, "PRICE", QStringLiteral("10"));
    }
    ASSERT_EQ(e.LineCount(), 3);
    const double before[] = {Stock(goods[0].Id, kShopStore), Stock(goods[1].Id, kReturns), Stock(goods[2].Id, kStore)};
    PickLineStore(form->GetDetailGrid(), form->Lines(), 1, kReturns);
    const auto storeOf = [&](std::int64_t g) {
        for (int line = 0; line < e.LineCount(); ++line)
            if (e.Line(line, "GOODS_ID").asInt64() == g) return e.Line(line, "DESTSTOREHOUSE_ID").asInt64();
        return std::int64_t(-1);
    };
    EXPECT_EQ(storeOf(goods[0].Id), kShopStore);
    EXPECT_EQ(storeOf(goods[1].Id), kReturns);
    EXPECT_EQ(storeOf(goods[2].Id), kStore);
    EXPECT_EQ(form->Lines()->GoodsSelectorRequest(QString(), form->Lines()->EngineRow(1)).StorehouseId, kReturns);
    e.SetPaid(Num(20.0));
    ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-sale-exchange-two-storehouses"));

    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    const std::int64_t bill = e.BillId();
    EXPECT_DOUBLE_EQ(Stock(goods[0].Id, kShopStore), before[0] + 1);
    EXPECT_DOUBLE_EQ(Stock(goods[1].Id, kReturns), before[1] + 1);
    EXPECT_DOUBLE_EQ(Stock(goods[2].Id, kStore), before[2] - 1);
    EXPECT_EQ(Sql("SELECT STOREHOUSE_ID || '|' || CAST(QTY AS NUMERIC(18,2)) FROM STOCKIO WHERE BILL_ID = " + Id(bill) + " ORDER BY QTY DESC, STOREHOUSE_ID"),
              (std::vector<std::string>{Id(kShopStore) + "|1.00", Id(kReturns) + "|1.00", Id(kStore) + "|-1.00"}));
    // the cost of goods: what went out less what came back, against the stock account
    const double out = std::stod(One("SELECT CAST(-SUM(COSTSUM) AS NUMERIC(18,2)) FROM STOCKIO WHERE QTY < 0 AND BILL_ID = " + Id(bill)));
    const double in = std::stod(One("SELECT CAST(SUM(COSTSUM) AS NUMERIC(18,2)) FROM STOCKIO WHERE QTY > 0 AND BILL_ID = " + Id(bill)));
    EXPECT_NEAR(std::stod(One("SELECT CAST(COSTSUM AS NUMERIC(18,2)) FROM BILL WHERE ID_ = " + Id(bill))), out - in, 0.005);
    EXPECT_NEAR(std::stod(One("SELECT COALESCE(SUM(C.DEBIT) - SUM(C.CREDIT), 0) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID "
                              "WHERE A.CODE_ = '1243' AND C.BILL_ID = " + Id(bill))),
                in - out, 0.005);
    // "库存分布" of the goods that came back into the returns' storehouse
    const int row = form->Lines()->ModelRow([&] {
        for (int line = 0; line < e.LineCount(); ++line)
            if (e.Line(line, "GOODS_ID").asInt64() == goods[1].Id) return line;
        return -1;
    }());
    form->GetDetailGrid()->setFocus();
    form->GetDetailGrid()->setCurrentIndex(form->Lines()->index(row, 0));
    EXPECT_DOUBLE_EQ(Distributed(form, goods[1].Id, kReturns), before[1] + 1);
}

// One click on a line's "仓库" cell opens its list of storehouses, and a storehouse chosen there
// (its row and Enter) is the line's at once: no second click to start the cell, no third to open its
// list. The same on every bill that picks a line's storehouse: a sale, a purchase and both
// storehouses of a move's line.
TEST_F(LineStorehouse, OneClickOnALinesStorehouseOpensItsList) {
    const auto goods = SaleGoods(1).at(0).Id;
    struct Case {
        const char* caption;
        const char* field;
    } cases[] = {{"销售出库单", "DESTSTOREHOUSE_ID"}, {"采购入库单", "DESTSTOREHOUSE_ID"}, {"调拨单", "SRCSTOREHOUSE_ID"}, {"调拨单", "DESTSTOREHOUSE_ID"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " " + c.field);
        auto* form = OpenBillScreen(c.caption);
        ASSERT_TRUE(form);
        QApplication::setActiveWindow(form);
        auto& e = form->Engine();
        if (form->HeaderEditor(QStringLiteral("SRCSTOREHOUSE_ID"))) e.SetHeader("SRCSTOREHOUSE_ID", kStore);
        e.SetHeader("DESTSTOREHOUSE_ID", form->HeaderEditor(QStringLiteral("SRCSTOREHOUSE_ID")) ? kShopStore : kStore);
        e.AddGoods({goods});
        QCoreApplication::processEvents();
        auto* grid = form->GetDetailGrid();
        const auto cell = [&] { return form->Lines()->index(0, form->Lines()->ColumnOf(QString::fromLatin1(c.field))); };
        ASSERT_FALSE(grid->isColumnHidden(cell().column()));
        grid->scrollTo(cell());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell()).center());
        auto* box = OpenList(grid, cell());
        ASSERT_TRUE(box) << "the list is open";
        ChooseInList(box, kReturns);
        ASSERT_TRUE(WaitFor([&] { return e.Line(0, c.field).asInt64() == kReturns; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(cell().data().toString(), StoreName(kReturns));
        EXPECT_FALSE(grid->Editing()) << "the cell is left";
        if (std::string(c.caption) == "销售出库单") ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-line-storehouse-picked"));
        ActionController().CloseAction(QString::fromUtf8(c.caption), false);
    }
}

// The same click while the clerk is typing a line's quantity: the quantity goes in and the one
// click opens the line's list of storehouses, on the line typed and on another one.
TEST_F(LineStorehouse, OneClickOnALinesStorehouseOpensItsListWhileAQuantityIsTyped) {
    const auto goods = SaleGoods(2);
    auto* form = OpenBillScreen("销售出库单");
    ASSERT_TRUE(form);
    QApplication::setActiveWindow(form);
    auto& e = form->Engine();
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    e.AddGoods({goods[0].Id, goods[1].Id});
    QCoreApplication::processEvents();
    auto* grid = form->GetDetailGrid();
    auto* lines = form->Lines();
    for (const int row : {0, 1}) {
        SCOPED_TRACE(row);
        const QModelIndex qty = lines->index(0, lines->ColumnOf(QStringLiteral("QTY")));
        grid->setFocus();
        grid->setCurrentIndex(qty);
        grid->edit(qty);
        QCoreApplication::processEvents();
        auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(qty));
        ASSERT_TRUE(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("%1").arg(3 + row));
        const QModelIndex store = lines->index(row, lines->ColumnOf(QStringLiteral("DESTSTOREHOUSE_ID")));
        grid->scrollTo(store);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(store).center());
        auto* box = OpenList(grid, store);
        ASSERT_TRUE(box) << "the list is open";
        EXPECT_DOUBLE_EQ(billmath::Num(e.Line(0, "QTY")).toDouble(), 3 + row) << "the quantity typed went in";
        box->hidePopup();
        grid->CommitEdit();
        QCoreApplication::processEvents();
    }
}

// A goods typed in the new line and not entered yet goes in when the clerk clicks elsewhere, and
// his click stands: one click on a line's "仓库" cell opens that line's list, on a line entered
// before and on the line the goods makes, on a sale and on a purchase; a click on another line's
// price leaves the cursor there. The goods entered does not move the cursor on from his click.
TEST_F(LineStorehouse, OneClickOnALinesStorehouseOpensItsListWhenItEntersTheGoodsTyped) {
    const auto goods = SaleGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    for (const char* caption : {"销售出库单", "采购入库单"})
        for (const char* clicked : {"DESTSTOREHOUSE_ID", "PRICE"})
            for (const int row : {0, 1}) {
                SCOPED_TRACE(std::string(caption) + " " + clicked + " " + std::to_string(row));
                auto* form = OpenBillScreen(caption);
                ASSERT_TRUE(form);
                QApplication::setActiveWindow(form);
                auto& e = form->Engine();
                e.SetHeader("DESTSTOREHOUSE_ID", kStore);
                auto* grid = form->GetDetailGrid();
                auto* lines = form->Lines();
                TypeCell(form, 0, "GOODSINPUT", QString::fromStdString(goods[0].Code));
                ASSERT_EQ(e.LineCount(), 1) << dialogs.LastTip().toStdString();
                // the second goods' code typed in the new line, no Enter
                const QModelIndex code = lines->index(1, lines->ColumnOf(QStringLiteral("GOODSINPUT")));
                grid->setFocus();
                grid->setCurrentIndex(code);
                grid->edit(code);
                QCoreApplication::processEvents();
                auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(code));
                ASSERT_TRUE(editor);
                editor->setFocus();
                QTest::keyClicks(editor, QString::fromStdString(goods[1].Code));
                const QModelIndex cell = lines->index(row, lines->ColumnOf(QString::fromLatin1(clicked)));
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
                ASSERT_EQ(e.LineCount(), 2) << "the goods typed went in";
                EXPECT_EQ(e.Line(1, "GOODS_ID").asInt64(), goods[1].Id);
                if (std::string(clicked) == "PRICE") {
                    QCoreApplication::processEvents();
                    QCoreApplication::processEvents();
                    EXPECT_EQ(grid->currentIndex(), cell) << "the cursor where the clerk clicked";
                    ActionController().CloseAction(QString::fromUtf8(caption), false);
                    continue;
                }
                auto* box = OpenList(grid, cell);
                ASSERT_TRUE(box) << "one click opens the list";
                ChooseInList(box, kReturns);
                ASSERT_TRUE(WaitFor([&] { return e.Line(row, "DESTSTOREHOUSE_ID").asInt64() == kReturns; }));
                EXPECT_EQ(e.Line(1 - row, "DESTSTOREHOUSE_ID").asInt64(), kStore) << "the other line keeps its storehouse";
                ActionController().CloseAction(QString::fromUtf8(caption), false);
            }
}

} // namespace
