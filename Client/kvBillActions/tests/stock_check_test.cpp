// The stock take as a clerk works it: a storehouse counted with a scanner (code, Enter, quantity,
// Enter), its gains and losses, the stock not counted yet turned into lines, two counters' takes
// merged into one, the checks of the cut-off date; each posting checked in the database.
#include "BillFixture.hpp"

#include "StockCheckViews.hpp"
#include "fuStockCheckBillSelect.hpp"
#include "fuStockCheckSequence.hpp"

#include "SystemFixture.hpp"

#include "kv/client/Printing.hpp"
#include "zembra/report/report.hpp"
#include "zembra/testing/TestPaths.hpp"

#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

using namespace kvbilltest;
using kvsystemtest::ModalSteps;

namespace {

class StockCheck : public BillClient {
protected:
    // The counter sees cost: the amounts of gains and losses are his to check.
    void SetUp() override {
        BillClient::SetUp();
        if (HasFatalFailure()) return;
        SetOption(kClerk, "查看成本", "1");
        LoginAs("10101", "123456");
    }
    // Every goods the main storehouse keeps, of its base unit and without serial numbers, with at
    // least one in stock; as many as asked (0: all).
    std::vector<DemoGoods> StoreGoods(int count = 0) {
        return GoodsOf(std::string(count > 0 ? "FIRST " + std::to_string(count) : std::string()) +
                       " G.ID_, G.CODE_, G.NAME_ FROM GOODS G JOIN STOCK S ON S.GOODSID = G.ID_ AND S.STOREHOUSE_ID = 10301 "
                       "WHERE G.ID_ = G.BASEGOODSID AND G.SEQUENCEMANAGE = 0 AND S.QTY >= 1 AND COALESCE(G.STOPED, 0) = 0 ORDER BY G.ID_");
    }
    // New goods the storehouse has none of, loose ("散装") kinds of the first stock goods: their
    // codes are the others' with a "T" in front.
    std::vector<DemoGoods> NewGoods(int count) {
        Execute("INSERT INTO GOODS (ID_, NAME_, PY_, CODE_, SPECIAL, GOODSCLASS_ID, COSTECC, UNIT, BASEGOODSID, RATE, STOPED, "
                "SEQUENCEMANAGE) SELECT FIRST " + std::to_string(count) +
                " ID_ + 900000, NAME_ || '（散装）', 'T' || PY_, 'T' || CODE_, SPECIAL, GOODSCLASS_ID, 2, UNIT, ID_ + 900000, 1, 0, 0 "
                "FROM GOODS WHERE ID_ = BASEGOODSID AND SEQUENCEMANAGE = 0 ORDER BY ID_");
        return GoodsOf("G.ID_, G.CODE_, G.NAME_ FROM GOODS G WHERE G.ID_ > 900000 ORDER BY G.ID_");
    }
    std::vector<DemoGoods> GoodsOf(const std::string& select) {
        std::vector<DemoGoods> out;
        for (const auto& row : Sql("SELECT " + select)) {
            const auto cells = QString::fromStdString(row).split('|');
            out.push_back({cells[0].toLongLong(), cells[1].toStdString(), {}, {}, cells[2].toStdString()});
        }
        return out;
    }
    TfmBillWithGoodsActionForm* Open(int width = 1024) {
        auto* form = OpenBillScreen("盘点单", width);
        if (form) QApplication::setActiveWindow(form);
        return form;
    }
    TkvStockCheckViews* Views(TfmBillWithGoodsActionForm* form) { return dynamic_cast<TkvStockCheckViews*>(form->Part()); }
    void Click(TfmBillWithGoodsActionForm* form, const char* command) {
        QAction* a = form->CommandAction(command);
        ASSERT_TRUE(a) << command;
        form->UpdateActions();
        ASSERT_TRUE(a->isEnabled()) << command;
        a->trigger();
        QCoreApplication::processEvents();
    }
    void PickStore(TfmBillWithGoodsActionForm* form, std::int64_t store) {
        auto* lookup = qobject_cast<TdgBaseInfoEdit*>(form->HeaderEditor(QStringLiteral("DESTSTOREHOUSE_ID")));
        ASSERT_TRUE(lookup);
        lookup->Editor()->setFocus();
        lookup->Editor()->clear();
        lookup->Editor()->insert(QString::fromStdString(One("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = " + std::to_string(store))));
        ASSERT_TRUE(lookup->ValidateText());
        QCoreApplication::processEvents();
    }
    // Keys typed into whatever has the focus, then Enter, as a scanner or the clerk's keyboard does.
    void Type(const QString& text) {
        for (const QChar c : text) {
            QWidget* w = QApplication::focusWidget();
            ASSERT_TRUE(w) << "nothing has the focus typing " << text.toStdString();
            QTest::keyClick(w, c.toLatin1());
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // The book stock of goods in a storehouse today, by goods.
    std::map<std::int64_t, double> BookStock(std::int64_t store) {
        std::map<std::int64_t, double> book;
        for (const auto& row : Sql("SELECT GOODS_ID, QTY2 FROM P_BILLDETAILFROMSTOCK(CAST(CURRENT_DATE AS TIMESTAMP), " +
                                   std::to_string(store) + ")")) {
            const auto cells = QString::fromStdString(row).split('|');
            book[cells[0].toLongLong()] = cells[1].toDouble();
        }
        return book;
    }
    double Figure(TfmBillWithGoodsActionForm* form, int row, const char* field) { return form->Engine().Line(row, field).asDouble(); }
    // A stored draft take of the main storehouse with these goods and counts.
    std::int64_t SavedTake(const std::vector<std::pair<std::int64_t, double>>& counts) {
        TkvBillActionHandler e(StockCheckBill(), TkvBillServices::FromFramework(), TkvBillUser::FromFramework(StockCheckBill().ActionId));
        e.NewBill();
        e.SetHeader("DESTSTOREHOUSE_ID", kStore);
        for (const auto& [goods, qty] : counts) e.SetLine(e.AddGoods({goods}), "QTY", billmath::Num(qty));
        e.SaveBill();
        EXPECT_EQ(e.State(), TkvBillState::Saved);
        return e.BillId();
    }
    Dialogs dialogs{TkvAnswer::Yes};
};

// Fifty goods counted by keyboard alone: every goods of the main storehouse, every third found two
// more than the books hold and every third one short, and new goods it has none of found two of. The gains and losses views show those lines; posting leaves the book stock at the
// cut-off date equal to the counts, with the gains in at their cost and a balanced voucher; the
// reversal puts the stock back.
TEST_F(StockCheck, AClerkCountsAStorehouseByKeyboardPostsTheGainsAndLossesAndReversesThem) {
    auto goods = StoreGoods();
    ASSERT_GE(goods.size(), 40u);
    const int held = static_cast<int>(goods.size());
    for (auto& g : NewGoods(50 - held)) goods.push_back(g);
    ASSERT_EQ(goods.size(), 50u);
    const int count = static_cast<int>(goods.size());
    const auto before = BookStock(kStore);
    const auto book = [&](std::size_t i) { return before.count(goods[i].Id) ? before.at(goods[i].Id) : 0.0; };
    // what each count differs from the books by
    std::vector<double> step;
    for (int i = 0; i < count; ++i) step.push_back(i >= held ? 2.0 : std::vector<double>{2, -1, 0}[static_cast<std::size_t>(i % 3)]);
    const int gains = static_cast<int>(std::count(step.begin(), step.end(), 2.0)), losses = static_cast<int>(std::count(step.begin(), step.end(), -1.0));
    double difference = 0;
    for (const double d : step) difference += d;
    auto* form = Open();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->Engine().Header("HOPEDATE").isNull(), false);  // counted today
    Screenshot(form, QStringLiteral("kvBillActions-stockcheck-empty-1024"));
    PickStore(form, kStore);
    auto* grid = form->GetDetailGrid();
    grid->setFocus();
    grid->setCurrentIndex(form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("GOODSINPUT"))));
    for (std::size_t i = 0; i < goods.size(); ++i) {
        const double counted = book(i) + step[i];
        Type(QString::fromStdString(goods[i].Code));
        ASSERT_EQ(form->Engine().LineCount(), static_cast<int>(i + 1)) << goods[i].Code << ": " << dialogs.LastTip().toStdString();
        ASSERT_EQ(grid->currentIndex().column(), form->Lines()->ColumnOf(QStringLiteral("QTY"))) << "after the code of line " << i;
        Type(QString::number(counted));
        ASSERT_EQ(Figure(form, static_cast<int>(i), "QTY"), counted) << goods[i].Code;
    }
    for (int row = 0; row < count; ++row) {
        const double diff = step[static_cast<std::size_t>(row)];
        EXPECT_EQ(Figure(form, row, "QTY2"), book(static_cast<std::size_t>(row)));
        EXPECT_EQ(Figure(form, row, "QTY3"), diff);
        EXPECT_NEAR(Figure(form, row, "TOTALMONEY"), diff * Figure(form, row, "COSTPRICE"), 0.005);
    }
    Screenshot(form, QStringLiteral("kvBillActions-stockcheck-counted-1024"));
    form->resize(1366, 768);
    Screenshot(form, QStringLiteral("kvBillActions-stockcheck-counted-1366"));
    form->resize(1024, 768);

    // the views: the gains, the losses, all of them (and the empty row for the next goods)
    for (const auto& [command, rows] : std::vector<std::pair<const char*, int>>{{"actShowCheckWin", gains}, {"actShowCheckLost", losses}, {"actShowChecked", count}}) {
        Click(form, command);
        EXPECT_EQ(form->Lines()->rowCount(), rows + 1) << command;
    }
    Click(form, "actShowCheckWin");
    for (int r = 0; r < form->Lines()->rowCount() - 1; ++r) EXPECT_EQ(step[static_cast<std::size_t>(form->Lines()->EngineRow(r))], 2) << "row " << r;
    Click(form, "actShowChecked");

    Click(form, "actSave");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    const std::string bill = std::to_string(form->Engine().BillId());
    EXPECT_EQ(One("SELECT COUNT(*) || '|' || SUM(QTY3) || '|' || IIF(ABS(SUM(TOTALMONEY) - (SELECT TOTALMONEY FROM BILL WHERE ID_ = " + bill +
                  ")) < 0.005, 1, 0) FROM BILLDETAIL WHERE BILL_ID = " + bill),
              std::to_string(count) + "|" + std::to_string(static_cast<int>(difference)) + ".0000|1");
    Click(form, "actAudit");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    const auto after = BookStock(kStore);
    for (std::size_t i = 0; i < goods.size(); ++i) EXPECT_EQ(after.at(goods[i].Id), book(i) + step[i]) << goods[i].Code;
    // gains come in at the line's cost, losses leave; the voucher balances
    EXPECT_EQ(One("SELECT IIF(ABS(SUM(S.COSTSUM) - SUM(D.QTY3 * D.COSTPRICE)) < 0.01, 1, 0) FROM STOCKIO S JOIN BILLDETAIL D ON D.ID_ = "
                  "S.BILLDETAIL_ID WHERE S.BILL_ID = " + bill + " AND S.QTY > 0"),
              "1");
    EXPECT_EQ(One("SELECT SUM(QTY) FROM STOCKIO WHERE BILL_ID = " + bill), std::to_string(static_cast<int>(difference)) + ".0000");
    EXPECT_EQ(One("SELECT IIF(SUM(DEBIT) = SUM(CREDIT), 1, 0) || '|' || IIF(COUNT(*) > 0, 1, 0) FROM CREDENCE WHERE BILL_ID = " + bill), "1|1");

    Click(form, "actRedWord");
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + bill), "2");
    auto back = BookStock(kStore);
    std::erase_if(back, [&](const auto& g) { return g.second == 0 && !before.count(g.first); });
    EXPECT_EQ(back, before);
}

// The stock not counted yet: the goods the take has lines of are left out, save and post wait,
// the checks follow Space, "反选" and "全选", and the checked rows become lines counted 0 with
// their book stock; the gains and losses views then show the lines on each side.
TEST_F(StockCheck, UncountedStockBecomesLinesCountedZero) {
    const auto goods = StoreGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    const auto book = BookStock(kStore);
    auto* form = Open();
    ASSERT_TRUE(form);
    auto* views = Views(form);
    ASSERT_TRUE(views);
    PickStore(form, kStore);
    form->Engine().AddGoods({goods[0].Id, goods[1].Id});
    QCoreApplication::processEvents();
    Click(form, "actShowUnchecked");
    ASSERT_EQ(views->CurrentView(), TkvStockCheckViews::View::Uncounted);
    EXPECT_FALSE(form->findChild<QScrollArea*>(QStringLiteral("scrollHeader"))->isVisible());
    EXPECT_TRUE(views->UncountedGrid()->isVisible());
    EXPECT_FALSE(form->GetDetailGrid()->isVisible());
    auto& rows = views->Uncounted()->Rows();
    ASSERT_EQ(rows.size(), book.size() - 2);
    for (const auto& r : rows) EXPECT_TRUE(r.Stock.GoodsId != goods[0].Id && r.Stock.GoodsId != goods[1].Id);
    form->UpdateActions();
    for (const char* off : {"actSave", "actAudit"}) EXPECT_FALSE(form->CommandAction(off)->isEnabled()) << off;
    EXPECT_FALSE(form->CommandAction("actNewRecord")->isVisible());
    EXPECT_TRUE(form->CommandAction("actSelectAll")->isVisible());
    Screenshot(form, QStringLiteral("kvBillActions-stockcheck-uncounted-1024"));
    form->resize(1366, 768);
    Screenshot(form, QStringLiteral("kvBillActions-stockcheck-uncounted-1366"));
    form->resize(1024, 768);

    // Space on two selected rows, then all turned over twice, and all checked
    auto* grid = views->UncountedGrid();
    grid->selectionModel()->select(QItemSelection(grid->model()->index(0, 0), grid->model()->index(1, 0)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(grid, Qt::Key_Space);
    const auto checked = [&] { return std::count_if(rows.begin(), rows.end(), [](const TkvUncountedRow& r) { return r.Selected; }); };
    EXPECT_EQ(checked(), 2);
    Click(form, "actReverseAll");
    EXPECT_EQ(checked(), static_cast<long>(rows.size()) - 2);
    EXPECT_FALSE(rows[0].Selected);
    Click(form, "actReverseAll");
    EXPECT_EQ(checked(), 2);
    const auto taken = std::vector<TkvUncountedRow>{rows[0], rows[1]};
    Click(form, "actConvertToChecked");
    EXPECT_EQ(views->CurrentView(), TkvStockCheckViews::View::Counted);
    ASSERT_EQ(form->Engine().LineCount(), 4);
    for (int row = 2; row < 4; ++row) {
        const auto& stock = taken[static_cast<std::size_t>(row - 2)].Stock;
        EXPECT_EQ(form->Engine().Line(row, "BASEGOODSID").asInt64(), stock.GoodsId);
        EXPECT_EQ(Figure(form, row, "QTY"), 0);
        EXPECT_EQ(Figure(form, row, "QTY2"), stock.Qty.toDouble());
        EXPECT_EQ(Figure(form, row, "QTY3"), -stock.Qty.toDouble());
        EXPECT_NEAR(Figure(form, row, "TOTALMONEY"), -stock.Qty.toDouble() * stock.CostPrice.toDouble(), 0.01);
    }
    // one line above its book stock: a gain; the others below
    form->Engine().SetLine(0, "QTY", billmath::Num(book.at(goods[0].Id) + 1));
    QCoreApplication::processEvents();
    Click(form, "actShowCheckWin");
    EXPECT_EQ(form->Lines()->rowCount(), 2);
    Click(form, "actShowCheckLost");
    EXPECT_EQ(form->Lines()->rowCount(), 4);
    // the uncounted view again: the converted goods have lines now, all the rest may be checked
    Click(form, "actShowUnchecked");
    EXPECT_EQ(views->Uncounted()->Rows().size(), book.size() - 4);
    Click(form, "actSelectAll");
    EXPECT_EQ(checked(), static_cast<long>(rows.size()));
    // a new bill starts on all counted goods
    Click(form, "actShowChecked");
    Click(form, "actShowUnchecked");
    form->Run("actNewBill");
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(views->CurrentView(), TkvStockCheckViews::View::Counted);
}

// A take prints what its view shows, in its own columns: the losses view prints the goods found
// short only, the gains view the goods found over, all counted goods otherwise; each line with its
// book and counted quantities, their difference, the cost and the difference at cost, summed under
// them; no partner, price, allowance or balance as a trade bill has.
TEST_F(StockCheck, ThePrintShowsTheViewsLinesInTheTakesOwnColumns) {
    const auto goods = StoreGoods(3);
    ASSERT_EQ(goods.size(), 3u);
    const auto book = BookStock(kStore);
    // one found two over, one three short, one as the books have it
    const double step[] = {2, -3, 0};
    std::vector<std::pair<std::int64_t, double>> counts;
    for (std::size_t i = 0; i < 3; ++i) counts.push_back({goods[i].Id, book.at(goods[i].Id) + step[i]});
    const std::int64_t take = SavedTake(counts);
    const std::string t = std::to_string(take);
    auto* form = Open();
    ASSERT_TRUE(form);
    form->OpenBill(take);
    QCoreApplication::processEvents();
    ASSERT_EQ(form->Engine().BillId(), take);
    const auto costOf = [&](std::size_t i) {
        return std::stod(One("SELECT COSTPRICE FROM BILLDETAIL WHERE BILL_ID = " + t + " AND GOODS_ID = " + std::to_string(goods[i].Id)));
    };
    const auto money = [](double v) { return QString::number(v, 'f', 2); };
    struct Case {
        const char* command;
        const char* file;
        QString title;
        std::vector<std::size_t> printed;
    } cases[] = {
        {"actShowCheckLost", "losses", QStringLiteral("盘点单（盘亏）"), {1}},
        {"actShowCheckWin", "gains", QStringLiteral("盘点单（盘盈）"), {0}},
        {"actShowChecked", "all", QStringLiteral("盘点单"), {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Click(form, c.command);
        auto& printer = form->BillPrinter();
        const auto report = printer.Prepare();
        ASSERT_TRUE(report);
        QStringList lines;
        for (const auto& row : report->rows()) {
            QStringList cells;
            for (const auto& cell : row) cells << cell.text;
            lines << cells.join(QLatin1Char('|'));
        }
        const QString text = lines.join(QLatin1Char('\n'));
        EXPECT_TRUE(text.contains(c.title)) << text.toStdString();
        for (const char* caption : {"盘点仓库", "截止日期", "库存数量", "盘点数量", "盈亏数量", "成本价", "盈亏金额"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(caption))) << caption;
        for (const char* trade : {"往来单位", "整单折让", "本单余额", "单价"}) EXPECT_FALSE(text.contains(QString::fromUtf8(trade))) << trade;
        double total = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const bool printed = std::find(c.printed.begin(), c.printed.end(), i) != c.printed.end();
            const QString name = QString::fromStdString(goods[i].Name);
            const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(name); });
            ASSERT_EQ(line != lines.end(), printed) << goods[i].Name;
            if (!printed) continue;
            const double sum = step[i] * costOf(i);
            total += sum;
            // after the name and unit: book, counted, difference, cost and the difference at cost
            QStringList cells = line->split(QLatin1Char('|'));
            cells.removeAll(QString());
            const qsizetype n = cells.indexOf(name);
            ASSERT_GE(n, 0);
            ASSERT_GE(cells.size(), n + 7) << line->toStdString();
            EXPECT_EQ(cells.mid(n + 2, 5), (QStringList{QString::number(book.at(goods[i].Id)), QString::number(book.at(goods[i].Id) + step[i]),
                                                      QString::number(step[i]), money(costOf(i)), money(sum)}))
                << line->toStdString();
        }
        // the sum of the differences at cost under them
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return !l.contains(QString::fromStdString(goods[0].Name)) && l.endsWith(money(total)); }))
            << text.toStdString();
        report->pageImage(0, 100).save(QString(zembra::testing::TestPath("Screenshots")) + QStringLiteral("/kvBillActions-stockcheck-print-%1.png").arg(QString::fromLatin1(c.file)));
    }
    // a sale printed after the take's losses shows all its lines
    Click(form, "actShowCheckLost");
    form->BillPrinter();
    TkvBillActionHandler sale(SaleBill(), TkvBillServices::FromFramework(), TkvBillUser::FromFramework(SaleBill().ActionId));
    sale.NewBill();
    sale.SetHeader("PARTNER_ID", kCustomer);
    sale.SetHeader("DESTSTOREHOUSE_ID", kStore);
    sale.AddGoods({goods[0].Id, goods[1].Id, goods[2].Id});
    sale.SaveBill();
    ASSERT_EQ(sale.State(), TkvBillState::Saved);
    auto* saleForm = OpenBillScreen("销售出库单");
    ASSERT_TRUE(saleForm);
    saleForm->OpenBill(sale.BillId());
    QCoreApplication::processEvents();
    const auto printed = saleForm->BillPrinter().Prepare();
    int named = 0;
    for (const auto& row : printed->rows())
        for (const auto& cell : row)
            for (const auto& g : goods) named += cell.text == QString::fromStdString(g.Name);
    EXPECT_EQ(named, 3);
}

// Two counters' takes merged into a new one through "盘点单选择": the counts of a goods in both
// add up, the merged drafts are gone, and the posted result leaves the counted stock.
TEST_F(StockCheck, TwoCountersTakesMergeIntoOneAndPost) {
    const auto goods = StoreGoods(3);
    ASSERT_EQ(goods.size(), 3u);
    const auto before = BookStock(kStore);
    const std::int64_t first = SavedTake({{goods[0].Id, 5}, {goods[1].Id, 3}});
    const std::int64_t second = SavedTake({{goods[0].Id, 2}, {goods[2].Id, 4}});
    auto* form = Open();
    ASSERT_TRUE(form);
    PickStore(form, kStore);
    ModalSteps merge({[&](QWidget* top) {
        auto* dialog = qobject_cast<TfmStockCheckBillSelect*>(top);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("盘点单选择"));
        // nothing ticked: the dialog stays
        dialog->accept();
        EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请至少选择一张单据！"));
        EXPECT_TRUE(dialog->isVisible());
        int ticked = 0;
        for (auto& b : dialog->Bills()->Bills())
            if (b.Id == first || b.Id == second) {
                b.Chosen = true;
                ++ticked;
            }
        EXPECT_EQ(ticked, 2);
        dialog->Bills()->ChecksChanged();
        Screenshot(dialog, QStringLiteral("kvBillActions-stockcheck-merge"));
        dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    }});
    Click(form, "actRefBill");
    ASSERT_EQ(merge.Done(), 1u);
    auto& e = form->Engine();
    ASSERT_EQ(e.LineCount(), 3) << dialogs.LastTip().toStdString();
    std::map<std::int64_t, double> counted;
    for (int row = 0; row < 3; ++row) counted[e.Line(row, "GOODS_ID").asInt64()] = e.Line(row, "QTY").asDouble();
    EXPECT_EQ(counted, (std::map<std::int64_t, double>{{goods[0].Id, 7}, {goods[1].Id, 3}, {goods[2].Id, 4}}));
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(e.Line(row, "QTY2").asDouble(), before.at(e.Line(row, "GOODS_ID").asInt64()));
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILL WHERE ID_ IN (" + std::to_string(first) + ", " + std::to_string(second) + ")"), "0");
    Click(form, "actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    const auto after = BookStock(kStore);
    for (const auto& [id, qty] : counted) EXPECT_EQ(after.at(id), qty);
    Click(form, "actRedWord");
    EXPECT_EQ(BookStock(kStore), before);
}

// "盘点单选择" by the keys: Space and a double click tick the selected take (the dialog stays),
// "全 选" and "反 选" tick all and turn them over, Enter queries again, "确定" takes the ticked ones
// and Esc none.
TEST_F(StockCheck, TheTakesToMergeAreTickedByKeyAndMouseAndOnlyOkTakesThem) {
    const auto goods = StoreGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    const std::int64_t first = SavedTake({{goods[0].Id, 1}});
    const std::int64_t second = SavedTake({{goods[1].Id, 2}});
    TfmStockCheckBillSelect d;
    d.Query();
    d.show();
    auto& bills = d.Bills()->Bills();
    int row = -1;
    for (std::size_t r = 0; r < bills.size(); ++r)
        if (bills[r].Id == second) row = static_cast<int>(r);
    ASSERT_GE(row, 0);
    const auto ticked = [&] {
        std::vector<std::int64_t> ids;
        for (const auto& b : bills)
            if (b.Chosen && (b.Id == first || b.Id == second)) ids.push_back(b.Id);
        return ids;
    };
    auto* grid = d.Grid();
    grid->setFocus();
    grid->selectRow(row);
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(ticked(), std::vector<std::int64_t>{second});
    const QPoint at = grid->visualRect(d.Bills()->index(row, 1)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(ticked().empty()) << "a double click turns the tick over";
    EXPECT_TRUE(d.isVisible());
    QTest::keyClick(grid, Qt::Key_Space);
    ASSERT_EQ(ticked(), std::vector<std::int64_t>{second});
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible()) << "Enter picks nothing";
    EXPECT_EQ(ticked(), std::vector<std::int64_t>{second}) << "Enter in the list keeps the ticks";
    if (auto* remark = d.findChild<QLineEdit*>(QStringLiteral("edRemark"))) {
        QTest::keyClick(remark, Qt::Key_Return);
        EXPECT_TRUE(ticked().empty()) << "Enter in the conditions is 查询: the takes are read afresh";
    } else {
        ADD_FAILURE() << "no remark condition";
    }
    EXPECT_TRUE(d.isVisible());
    d.findChild<QPushButton*>(QStringLiteral("btnSelectAll"))->click();
    EXPECT_EQ(ticked().size(), 2u);
    d.findChild<QPushButton*>(QStringLiteral("btnReverseAll"))->click();
    EXPECT_TRUE(ticked().empty());
    grid->selectRow(row);
    QTest::keyClick(grid, Qt::Key_Space);
    d.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Chosen(), std::vector<std::int64_t>{second});
    d.show();
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // the buttons from left to right as the clerk knows them
    std::vector<QPushButton*> order;
    for (const char* name : {"btnSelectAll", "btnReverseAll", "btnOK", "btnExit"}) order.push_back(d.findChild<QPushButton*>(QString::fromLatin1(name)));
    for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1]->mapTo(&d, QPoint()).x(), order[i]->mapTo(&d, QPoint()).x()) << i;
}

// The book figures of a goods bought into an empty storehouse: 10 at 2.5, counted 8, make a loss of
// 2 worth 5.00; a goods the storehouse never held counts as a gain of all of it; a cut-off date
// before the purchase knows no stock. A take without a cut-off date, or one before the books'
// opening, is refused.
TEST_F(StockCheck, BookFiguresFollowTheStorehouseAndTheCutOffDate) {
    const auto goods = StoreGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    constexpr std::int64_t store = 10303;
    Bought(goods[0].Id, 10, 2.5, store);
    if (HasFatalFailure()) return;
    auto* form = Open();
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    e.AddGoods({goods[0].Id, goods[1].Id});
    e.SetLine(0, "QTY", billmath::Num(8.0));
    e.SetLine(1, "QTY", billmath::Num(3.0));
    // the storehouse chosen afterwards: the book figures are read there
    PickStore(form, store);
    EXPECT_EQ(e.Line(0, "DESTSTOREHOUSE_ID").asInt64(), store);
    EXPECT_EQ((std::vector<double>{Figure(form, 0, "QTY2"), Figure(form, 0, "COSTPRICE"), Figure(form, 0, "QTY3"), Figure(form, 0, "TOTALMONEY")}),
              (std::vector<double>{10, 2.5, -2, -5}));
    EXPECT_EQ((std::vector<double>{Figure(form, 1, "QTY2"), Figure(form, 1, "QTY3")}), (std::vector<double>{0, 3}));
    EXPECT_EQ(e.Header("TOTALMONEY").asDouble(), -5);
    // a day before the purchase: nothing was there
    e.SetHeader("HOPEDATE", zembra::data::Timestamp(zembra::data::Date(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) -
                                                                       std::chrono::days(1)),
                                                    zembra::data::Time()));
    EXPECT_EQ((std::vector<double>{Figure(form, 0, "QTY2"), Figure(form, 0, "QTY3")}), (std::vector<double>{0, 8}));

    struct Case {
        const char* name;
        zembra::data::Value cutOff;
        QString refusal;
    };
    const std::vector<Case> cases{
        {"no cut-off date", zembra::data::Value(), QStringLiteral("请录入截止日期！")},
        {"before the opening", zembra::data::Timestamp(zembra::data::Date(std::chrono::sys_days(std::chrono::year(2025) / 12 / 31)), zembra::data::Time()),
         QStringLiteral("截止日期不能小于开账日期“2026-01-01”！")},
    };
    for (const auto& c : cases) {
        e.SetHeader("HOPEDATE", c.cutOff);
        EXPECT_EQ(RefusalOf([&] { e.SaveBill(); }), c.refusal) << c.name;
        EXPECT_EQ(e.State(), TkvBillState::New) << c.name;
    }
    // "刷新成本" wants the cut-off date, and names a line without storehouse
    dialogs.tips.clear();
    e.SetHeader("HOPEDATE", zembra::data::Value());
    Click(form, "actRefreshCost");
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请先录入截止日期!"));
    e.SetHeader("HOPEDATE", zembra::data::Timestamp(zembra::data::Date(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())),
                                                    zembra::data::Time()));
    e.SetLine(1, "DESTSTOREHOUSE_ID", zembra::data::Value());
    Click(form, "actRefreshCost");
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("盘点仓库为空，商品“%1”成本刷新不成功！").arg(QString::fromStdString(goods[1].Name)));
    EXPECT_EQ((std::vector<double>{Figure(form, 0, "QTY2"), Figure(form, 0, "QTY3")}), (std::vector<double>{10, -2}));
}

// A goods whose cost in a storehouse is not a whole cent (three bought at 5.95 and four at 5.96)
// counted three times: five missed, two found, none left. The line takes the cost as the stock
// keeps it, at four places (the grid shows it at the price's places): a loss shows what the stock
// gives for it and a gain comes in at the storehouse's own cost, so that the take's amount is to the
// cent what posting moves and books, on 1243 and as the stock's loss or gain.
TEST_F(StockCheck, AGainOrALossShowsToTheCentWhatPostingMovesAndBooks) {
    constexpr std::int64_t store = 10303;
    const auto g = GoodsAtAnOddCost(store);
    if (HasFatalFailure()) return;
    const auto stock = [&](const char* field) { return StockFigure(g, store, field); };
    auto* form = Open();
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    const struct {
        const char* what;
        double step;  // the count against the books
        bool none;    // nothing found
    } cases[] = {{"five missed", -5, false}, {"two found", 2, false}, {"none left", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double held = stock("QTY"), worth = stock("COSTSUM");
        const double diff = c.none ? -held : c.step;
        const double moves = worth * diff / held;  // the stock's money for the difference
        if (diff == -5) ASSERT_NE(Cent(Cent(worth / held) * diff), Cent(moves)) << "the cost must not be a whole cent to show the fault";
        Click(form, "actNewBill");
        e.SetHeader("DESTSTOREHOUSE_ID", store);
        e.AddGoods({g});
        e.SetLine(0, "QTY", billmath::Num(held + diff));
        EXPECT_NEAR(Figure(form, 0, "COSTPRICE"), worth / held, 0.00005);
        EXPECT_EQ(form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("COSTPRICE"))).data().toString(),
                  QString::number(Cent(worth / held), 'f', 2));
        EXPECT_DOUBLE_EQ(Figure(form, 0, "TOTALMONEY"), Cent(moves));
        Click(form, "actSave");
        ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
        Click(form, "actAudit");
        ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
        const std::int64_t id = e.BillId();
        const std::string bill = std::to_string(id);
        const double moved = std::stod(One("SELECT SUM(COSTSUM) FROM STOCKIO WHERE BILL_ID = " + bill));
        EXPECT_NEAR(moved, stock("COSTSUM") - worth, 0.00005);
        const double total = std::stod(One("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + bill));
        EXPECT_DOUBLE_EQ(total, Cent(moved));
        EXPECT_DOUBLE_EQ(std::stod(One("SELECT TOTALMONEY FROM BILLDETAIL WHERE BILL_ID = " + bill)), total);
        EXPECT_DOUBLE_EQ(Cent(Booked(id, "1243")), total);
        EXPECT_DOUBLE_EQ(Cent(Booked(id, diff > 0 ? "51040001" : "55060001")), -total) << "the gain or the loss";
        if (diff > 0) EXPECT_NEAR(stock("COSTSUM") / stock("QTY"), worth / held, 0.00005) << "a gain keeps the storehouse's cost";
    }
    EXPECT_EQ(stock("QTY"), 0);
}

// A serial-number goods counted by its numbers: typed in, the counter lists the numbers the main
// storehouse holds; two of them are not found. The line counts the rest, posting takes the two
// missing numbers and their quantity out of the storehouse, and the reversal brings them back.
TEST_F(StockCheck, ASerialGoodsIsCountedByItsNumbersAndPostingTakesTheMissingOnesOut) {
    const std::string goods = One("SELECT FIRST 1 S.GOODSID FROM SEQUENCESTOCK S WHERE S.STOREHOUSEID = 10301 GROUP BY S.GOODSID "
                                  "HAVING COUNT(*) >= 3 ORDER BY S.GOODSID");
    ASSERT_NE(goods, "<none>");
    const auto serialsInStore = [&] {
        QStringList codes;
        for (const auto& c : Sql("SELECT SEQUENCECODE FROM SEQUENCESTOCK WHERE STOREHOUSEID = 10301 AND GOODSID = " + goods + " ORDER BY SEQUENCECODE"))
            codes << QString::fromStdString(c);
        return codes;
    };
    const QStringList before = serialsInStore();
    const double stock = BookStock(kStore).at(std::stoll(goods));
    ASSERT_EQ(stock, before.size());
    ClientConfig().SequenceEnabled = true;  // the client counts serial numbers
    auto* form = Open();
    ASSERT_TRUE(form);
    PickStore(form, kStore);
    auto* grid = form->GetDetailGrid();
    grid->setFocus();
    grid->setCurrentIndex(form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("GOODSINPUT"))));
    QStringList missing;
    ModalSteps count({[&](QWidget* top) {
        auto* d = qobject_cast<TfmStockCheckSequence*>(top);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("序列号盘点"));
        ASSERT_EQ(d->Grid()->rowCount(), before.size());
        EXPECT_TRUE(d->Found().isEmpty());
        d->findChild<QPushButton*>(QStringLiteral("btnAll"))->click();
        EXPECT_EQ(d->Found().size(), before.size());
        for (int r : {0, 2}) {
            d->Grid()->item(r, 1)->setCheckState(Qt::Unchecked);
            missing << d->Grid()->item(r, 0)->text();
        }
        Screenshot(d, QStringLiteral("kvBillActions-stockcheck-serials"));
        d->findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
    }});
    Type(QString::fromStdString(One("SELECT CODE_ FROM GOODS WHERE ID_ = " + goods)));
    ASSERT_TRUE(WaitFor([&] { return count.Done() == 1u && !QApplication::activeModalWidget(); }));
    QCoreApplication::processEvents();
    auto& e = form->Engine();
    ASSERT_EQ(e.LineCount(), 1) << dialogs.LastTip().toStdString();
    const double found = before.size() - 2;
    EXPECT_EQ((std::vector<double>{Figure(form, 0, "QTY"), Figure(form, 0, "QTY2"), Figure(form, 0, "QTY3")}),
              (std::vector<double>{found, stock, -2}));
    QStringList counted = e.Serials(0);
    counted.sort();
    QStringList expected = before;
    for (const auto& m : missing) expected.removeAll(m);
    EXPECT_EQ(counted, expected);
    // the counter again from its command: what was found is ticked; cancelled, nothing changes
    ModalSteps again({[&](QWidget* top) {
        auto* d = qobject_cast<TfmStockCheckSequence*>(top);
        ASSERT_TRUE(d);
        QStringList ticked = d->Found();
        ticked.sort();
        EXPECT_EQ(ticked, expected);
        d->MarkAll(false);
        d->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    }});
    grid->setCurrentIndex(form->Lines()->index(0, 0));
    Click(form, "actSeqCheck");
    EXPECT_EQ(again.Done(), 1u);
    EXPECT_EQ(e.Serials(0).size(), expected.size());
    // a count that does not match its numbers is refused
    e.SetLine(0, "QTY", billmath::Num(found + 1));
    EXPECT_NE(RefusalOf([&] { e.SaveBill(); }).indexOf(QStringLiteral("序列号，还差1个！")), -1);
    e.SetLine(0, "QTY", billmath::Num(found));

    Click(form, "actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    Click(form, "actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    EXPECT_EQ(serialsInStore(), expected);
    EXPECT_EQ(BookStock(kStore).at(std::stoll(goods)), found);
    const std::string bill = std::to_string(e.BillId());
    EXPECT_EQ(One("SELECT COUNT(*) || '|' || SUM(INOUT) FROM SEQUENCESTOCKIO WHERE BILL_ID = " + bill), "2|-2");
    Click(form, "actRedWord");
    EXPECT_EQ(serialsInStore(), before);
    EXPECT_EQ(BookStock(kStore).at(std::stoll(goods)), stock);
}

} // namespace
