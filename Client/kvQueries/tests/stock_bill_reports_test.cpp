// The stock and production bill reports, the stock detail, the in/out analysis and the in/out detail
// over known stock bills of March 2026 posted by the test: every statistic shows what its procedure
// (or dataset) answers, with the hand-worked figures of its goods; "明细查询" opens the detail list
// of the row's goods, whose lines add up to the row; the stock detail's running balance ends on the
// stock; the analysis's bands; the in/out detail of a batch.
#include "QueriesFixture.hpp"

#include "posting_book.hpp"

#include <QLineEdit>
#include <QRadioButton>

namespace kvqueriestest {
namespace {

using zembra::db::posting::Bill;
using zembra::db::posting::Book;

// Goods W is costed by moving average and every unit of it enters at 5, so that every amount of
// its bills is 5 × the quantity. The cost change and the split have goods of their own.
struct StockBills {
    std::int64_t w = 0, adjusted = 0, box = 0, cup = 0, plate = 0;
    std::int64_t lossReversed = 0, costChange = 0, split = 0;
};

class StockBillReports : public QueriesClient {
protected:
    static constexpr std::int64_t kMain = zembra::db::report::Fixture::kMainStore, kShop = zembra::db::report::Fixture::kShopStore;
    static constexpr std::int64_t kZhang = zembra::db::report::Fixture::kZhang;

    void SetUp() override {
        QueriesClient::SetUp();
        if (HasFatalFailure()) return;
        auto att = server.Attach();
        Book book(att);
        k.w = book.goods("出入库品", 2);
        k.adjusted = book.goods("调价品", 2);
        k.box = book.goods("礼盒", 2);
        k.cup = book.goods("杯子", 2);
        k.plate = book.goods("盘子", 2);
        Execute("UPDATE GOODS SET GOODSCLASS_ID = " + std::to_string(fix.classC) + " WHERE ID_ = " + std::to_string(k.w));
        const auto post = [&](Bill bill) {
            const auto id = book.save(bill);
            book.exec({"UPDATE BILL SET OPERATOR_ID = " + std::to_string(kZhang) + " WHERE ID_ = " + std::to_string(id)});
            book.post(id);
            return id;
        };
        const auto in = [&](const std::string& type, double qty, const std::string& date, std::int64_t partner = 0) {
            return post({.type = type, .partner = partner, .store = kMain, .date = date,
                         .lines = {{.goods = k.w, .qty = qty, .price = "5", .inout = 1, .costPrice = "5"}}});
        };
        const auto out = [&](const std::string& type, double qty, const std::string& date, std::int64_t partner = 0) {
            return post({.type = type, .partner = partner, .store = kMain, .date = date,
                         .lines = {{.goods = k.w, .qty = qty, .price = "5", .inout = -1}}});
        };
        post({.type = "Purchase", .partner = fix.kSupplier, .store = kMain, .date = "2026-03-01 08:00:00",
              .lines = {{.goods = k.w, .qty = 30, .price = "5", .inout = 1}}});
        out("Loss", 2, "2026-03-06 10:00:00");
        in("OVERFLOW", 1, "2026-03-07 10:00:00");
        post({.type = "MOVEGOODS", .store = kShop, .srcStore = kMain, .date = "2026-03-08 10:00:00",
              .lines = {{.goods = k.w, .qty = 3, .price = "5", .inout = 2}}});
        in("OtherIn", 2, "2026-03-09 09:00:00");
        out("OTHEROUT", 1, "2026-03-09 09:10:00");
        in("SendIn", 4, "2026-03-09 09:20:00", fix.kSupplier);
        out("SendOut", 1, "2026-03-09 09:30:00", fix.kCustomer);
        out("SendOut", 2, "2026-03-09 09:35:00", fix.kCustomer2);
        in("ENDPRODUCTIN", 1, "2026-03-09 09:40:00");
        out("MATERIALREQUEST", 1, "2026-03-09 09:50:00");
        in("MATERIALRETURN", 1, "2026-03-09 10:00:00");
        k.lossReversed = out("Loss", 1, "2026-03-10 23:30:00");
        book.redWord(k.lossReversed);
        // a cost change of 10 from 6 to 7.5, and a box split into two cups and a plate
        post({.type = "Purchase", .partner = fix.kSupplier, .store = kMain, .date = "2026-03-01 08:10:00",
              .lines = {{.goods = k.adjusted, .qty = 10, .price = "6", .inout = 1}}});
        k.costChange = post({.type = "COSTCHANGE", .store = kMain, .date = "2026-03-12 10:00:00",
              .lines = {{.goods = k.adjusted, .qty = 10, .price = "0", .inout = 0, .costPrice = "6", .costPrice2 = "7.5"}}});
        post({.type = "Purchase", .partner = fix.kSupplier, .store = kMain, .date = "2026-03-01 08:20:00",
              .lines = {{.goods = k.box, .qty = 2, .price = "50", .inout = 1}}});
        k.split = post({.type = "SPLIT", .store = kMain, .srcStore = kMain, .date = "2026-03-13 10:00:00",
              .lines = {{.goods = k.box, .qty = 1, .price = "0", .inout = -1},
                        {.goods = k.cup, .qty = 2, .price = "15", .inout = 1},
                        {.goods = k.plate, .qty = 1, .price = "10", .inout = 1}}});
    }

    StockBills k;
};

// Each statistic with the goods field its rows carry, W's (or the kind's own goods') hand-worked
// quantity and amount, and the detail it drills into with the fields that add up to them.
struct StatisticCase {
    const char* statistic;
    const char* goodsField;
    const char* qtyField;
    const char* sumField;
    double qty, sum;
    const char* detail;
    const char* detailQty;
    const char* detailSum;
    int goods;  // 0 W, 1 the adjusted goods, 2 the box
};

const StatisticCase kStatistics[] = {
    // a loss of 2, and one of 1 reversed
    {"报损单统计", "AGOODSID", "AQTY", "ASUM", 2, 10, "报损明细查询", "QTY", "TOTALMONEY", 0},
    {"报溢单统计", "AGOODSID", "AQTY", "ASUM", 1, 5, "报溢明细查询", "QTY", "TOTALMONEY", 0},
    {"获赠单统计", "AGOODSID", "AQTY", "ASUM", 4, 20, "获赠明细查询", "QTY", "TOTALMONEY", 0},
    {"赠送单统计", "AGOODSID", "AQTY", "ASUM", 3, 15, "赠送明细查询", "QTY", "TOTALMONEY", 0},
    {"其他入库单统计", "AGOODSID", "AQTY", "ASUM", 2, 10, "其他入库明细查询", "QTY", "TOTALMONEY", 0},
    {"其他出库单统计", "AGOODSID", "AQTY", "ASUM", 1, 5, "其他出库明细查询", "QTY", "TOTALMONEY", 0},
    {"成品入库单统计", "AGOODSID", "AQTY", "ASUM", 1, 5, "成品入库明细查询", "QTY", "TOTALMONEY", 0},
    {"领料单统计", "AGOODSID", "AQTY", "ASUM", 1, 5, "领料明细查询", "QTY", "TOTALMONEY", 0},
    {"退料单统计", "AGOODSID", "AQTY", "ASUM", 1, 5, "退料单明细查询", "QTY", "TOTALMONEY", 0},
    {"调拨单统计", "AGOODSID", "AQTY", "ASUM", 3, 15, "调拨明细查询", "QTY", "TOTALMONEY", 0},
    {"成本调价统计", "GOODS_ID", nullptr, "DELTASUM", 0, 15, "成本调价明细", nullptr, "DELTASUM", 1},
    {"拆装统计", "GOODSID", "OUTQTY", "OUTSUM", 1, 50, "拆装明细查询", "OUTQTY", "OUTSUM", 2},
};

TEST_F(StockBillReports, EachStatisticGivesTheHandWorkedFiguresAndDrillsIntoLinesThatAddUpToItsRow) {
    for (const auto& c : kStatistics) {
        SCOPED_TRACE(c.statistic);
        const std::int64_t goods = c.goods == 0 ? k.w : c.goods == 1 ? k.adjusted : k.box;
        auto* form = Open(QString::fromUtf8(c.statistic));
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        March(*form);
        ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
        const bool procedure = form->Screen().method == std::string("ExecuteQueryBySP");
        if (procedure) {
            EXPECT_EQ(ShownRows(*form), Direct(*form));
        }
        ASSERT_TRUE(form->LocateRow(QString::fromLatin1(c.goodsField), QVariant(qint64(goods))));
        if (c.qtyField) {
            EXPECT_NEAR(form->RowValue(QString::fromLatin1(c.qtyField)).toDouble(), c.qty, 1e-9);
        }
        EXPECT_NEAR(form->RowValue(QString::fromLatin1(c.sumField)).toDouble(), c.sum, 1e-9);
        // the footer counts the goods
        if (const int column = form->ColumnOf(QStringLiteral("AGOODSNAME")); column >= 0 && form->Screen().columns[2].footer == TkvFooterKind::Count)
            EXPECT_EQ(form->footer->Text(column), QStringLiteral("共计:%1个条目").arg(form->Rows().recordCount()));

        // "明细查询", as a double-click does
        ASSERT_TRUE(form->DrillAction(QStringLiteral("actShowDetail"))->isEnabled());
        ASSERT_TRUE(form->RunDrill(QStringLiteral("actShowDetail")));
        auto* detail = Shown(QString::fromUtf8(c.detail));
        ASSERT_NE(detail, nullptr);
        ASSERT_TRUE(detail->Result().Active()) << tips.join(' ').toStdString();
        EXPECT_EQ(*detail->LookupEdit(QStringLiteral("edGoods"))->Value(), goods);
        EXPECT_FALSE(detail->LookupEdit(QStringLiteral("edGoods"))->isEnabled()) << "the goods is the row's";
        EXPECT_EQ(detail->edBeginDate->date(), kMarchBegin);
        EXPECT_EQ(detail->edEndDate->date(), kMarchEnd);
        if (procedure) {
            EXPECT_EQ(ShownRows(*detail), Direct(*detail));
        }
        EXPECT_FALSE(detail->Rows().empty());
        if (c.detailQty) {
            EXPECT_NEAR(Sum(*detail, c.detailQty), c.qty, 1e-9);
        }
        EXPECT_NEAR(Sum(*detail, c.detailSum), c.sum, 1e-9);
        ActionController().CloseAction(QString::fromUtf8(c.detail), false);
        ActionController().CloseAction(QString::fromUtf8(c.statistic), false);
    }
}

// A reversed cost change and a reversed split cancel out: the copy counts against the bill it
// reverses, in the statistic and in the lines, and "不显示红冲" hides both.
TEST_F(StockBillReports, AReversedCostChangeAndSplitCancelOut) {
    {
        auto att = server.Attach();
        Book book(att);
        book.redWord(k.costChange);
        book.redWord(k.split);
    }
    struct Case {
        const char* statistic;
        const char* goodsField;
        std::int64_t goods;
        std::vector<const char*> figures;  // each 0 on the row and summed over the lines
        const char* detail;
    };
    for (const Case& c : {Case{"成本调价统计", "GOODS_ID", k.adjusted, {"DELTASUM"}, "成本调价明细"},
                          Case{"拆装统计", "GOODSID", k.box, {"OUTQTY", "OUTSUM", "INQTY", "INSUM"}, "拆装明细查询"},
                          Case{"拆装统计", "GOODSID", k.cup, {"OUTQTY", "OUTSUM", "INQTY", "INSUM"}, "拆装明细查询"}}) {
        SCOPED_TRACE(c.statistic);
        auto* form = Open(QString::fromUtf8(c.statistic));
        ASSERT_NE(form, nullptr);
        March(*form);
        ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
        ASSERT_TRUE(form->LocateRow(QString::fromLatin1(c.goodsField), QVariant(qint64(c.goods))));
        for (const char* f : c.figures) EXPECT_NEAR(form->RowValue(QString::fromLatin1(f)).toDouble(), 0, 1e-9) << f;
        ASSERT_TRUE(form->RunDrill(QStringLiteral("actShowDetail")));
        auto* detail = Shown(QString::fromUtf8(c.detail));
        ASSERT_NE(detail, nullptr);
        ASSERT_EQ(detail->Rows().recordCount(), 2u) << "the bill and its copy";
        for (const char* f : c.figures)
            if (detail->HasField(QString::fromLatin1(f))) {
                EXPECT_NEAR(Sum(*detail, f), 0, 1e-9) << f;
            }
        // the copy is red, and "不显示红冲" hides the pair
        ASSERT_EQ(detail->RowFilterButtons.size(), 2u);
        detail->RowFilterButtons[1]->setChecked(true);
        EXPECT_EQ(detail->Rows().recordCount(), 0u);
        detail->RowFilterButtons[0]->setChecked(true);
        EXPECT_EQ(detail->Rows().recordCount(), 2u);
        ActionController().CloseAction(QString::fromUtf8(c.detail), false);
        ActionController().CloseAction(QString::fromUtf8(c.statistic), false);
    }
}

// The conditions reach the lines: a gift statistic for one partner drills into that partner's lines
// only; the loss detail hides the reversed loss and its copy with "隐藏红冲单据", before and after a
// new query, and draws the copy red.
TEST_F(StockBillReports, ConditionsAndRedWordReachTheDetailLines) {
    auto* gifts = Open(QStringLiteral("赠送单统计"));
    ASSERT_NE(gifts, nullptr);
    March(*gifts);
    gifts->LookupEdit(QStringLiteral("edPartner"))->SetValue(fix.kCustomer2);
    ASSERT_TRUE(gifts->RunQuery());
    EXPECT_EQ(ShownRows(*gifts), Direct(*gifts));
    ASSERT_TRUE(gifts->LocateRow(QStringLiteral("AGOODSID"), QVariant(qint64(k.w))));
    EXPECT_NEAR(gifts->RowValue(QStringLiteral("AQTY")).toDouble(), 2, 1e-9);
    ASSERT_TRUE(gifts->RunDrill(QStringLiteral("actShowDetail")));
    auto* given = Shown(QStringLiteral("赠送明细查询"));
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->ParamObject().Find(QStringLiteral("PARTNER_ID"))->value.toLongLong(), fix.kCustomer2);
    EXPECT_EQ(ShownRows(*given), Direct(*given));
    EXPECT_NEAR(Sum(*given, "QTY"), 2, 1e-9);

    auto* loss = Open(QStringLiteral("报损单统计"));
    March(*loss);
    ASSERT_TRUE(loss->RunQuery());
    ASSERT_TRUE(loss->LocateRow(QStringLiteral("AGOODSID"), QVariant(qint64(k.w))));
    ASSERT_TRUE(loss->RunDrill(QStringLiteral("actShowDetail")));
    auto* detail = Shown(QStringLiteral("报损明细查询"));
    ASSERT_NE(detail, nullptr);
    const std::size_t all = detail->Rows().recordCount();
    ASSERT_EQ(all, 3u) << "the loss, the reversed loss and its copy";
    const int code = detail->ColumnOf(QStringLiteral("BILLCODE"));
    for (int r = 0; r < int(all); ++r) {
        const auto index = detail->gdQuery->model()->index(r, code);
        const QString text = index.data().toString();
        const QVariant colour = index.data(Qt::ForegroundRole);
        if (text.startsWith(QStringLiteral("红冲"))) {
            EXPECT_EQ(colour.value<QColor>(), QColor(Qt::red)) << text.toStdString();
        }
    }
    detail->ckShowUnRedWord->setChecked(true);
    EXPECT_EQ(detail->Rows().recordCount(), 1u);
    ASSERT_TRUE(detail->RunQuery());
    EXPECT_EQ(detail->Rows().recordCount(), 1u) << "the filter holds for a new query";
    EXPECT_EQ(detail->FooterText(QStringLiteral("BILLCODE")), QStringLiteral("共计:1条明细"));
    for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
        for (auto* form : {loss, detail}) {
            form->resize(size);
            QCoreApplication::processEvents();
            Screenshot(form, QStringLiteral("kvQueries-%1-%2").arg(form->objectName()).arg(size.width()));
        }
    }
}

// The transfer statistic's move mode: before a query a click does nothing; after one, another mode
// runs the query again with it, and the detail keeps the row's mode.
TEST_F(StockBillReports, TheTransferModeRunsTheQueryAgain) {
    auto* form = Open(QStringLiteral("调拨单统计"));
    ASSERT_NE(form, nullptr);
    March(*form);
    auto* diff = form->findChild<QRadioButton*>(QStringLiteral("rbDiffPrice"));
    auto* same = form->findChild<QRadioButton*>(QStringLiteral("rbSamePrice"));
    ASSERT_TRUE(diff && same);
    diff->click();
    EXPECT_FALSE(form->Result().Active()) << "no query before the first";
    form->findChild<QRadioButton*>(QStringLiteral("rbAll"))->click();
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(form->ParamObject().Find(QStringLiteral("AMOVEMODE"))->value.toInt(), 0);
    EXPECT_EQ(form->Rows().recordCount(), 1u);
    diff->click();
    EXPECT_EQ(form->ParamObject().Find(QStringLiteral("AMOVEMODE"))->value.toInt(), 2);
    EXPECT_EQ(ShownRows(*form), Direct(*form));
    EXPECT_EQ(form->Rows().recordCount(), 0u) << "W moved at the same price";
    same->click();
    EXPECT_EQ(form->ParamObject().Find(QStringLiteral("AMOVEMODE"))->value.toInt(), 1);
    ASSERT_TRUE(form->LocateRow(QStringLiteral("AGOODSID"), QVariant(qint64(k.w))));
    ASSERT_TRUE(form->RunDrill(QStringLiteral("actShowDetail")));
    auto* detail = Shown(QStringLiteral("调拨明细查询"));
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->ParamObject().Find(QStringLiteral("AMOVEMODE"))->value.toInt(), 1);
    EXPECT_EQ(ShownRows(*detail), Direct(*detail));
    EXPECT_NEAR(Sum(*detail, "QTY"), 3, 1e-9);
}

// "库存明细查询": without goods it asks for one; with it, the balance before the begin date and after
// each line, ending on the stock the ledger holds, whatever the begin date and whether the reversed
// lines show. The stock report opens it on its row with this month.
TEST_F(StockBillReports, TheStockDetailRunsItsBalanceFromTheOpeningToTheStock) {
    auto* form = Open(QStringLiteral("库存明细查询"));
    ASSERT_NE(form, nullptr);
    tips.clear();
    EXPECT_FALSE(form->RunQuery());
    EXPECT_TRUE(tips.contains(QStringLiteral("请选择商品")));
    EXPECT_FALSE(form->Result().Active());

    form->LookupEdit(QStringLiteral("edGoods"))->SetValue(k.w);
    form->LookupEdit(QStringLiteral("edStoreHouse"))->SetValue(kMain);
    const double stock = std::stod(Sql("SELECT QTY FROM STOCK WHERE GOODSID = " + std::to_string(k.w) + " AND STOREHOUSE_ID = " +
                                       std::to_string(kMain)).at(0));
    const double stockMoney = std::stod(Sql("SELECT COSTSUM FROM STOCK WHERE GOODSID = " + std::to_string(k.w) +
                                            " AND STOREHOUSE_ID = " + std::to_string(kMain)).at(0));
    struct Case {
        QDate begin;
        bool hideRedWord;
        double before;  // hand-worked: the stock at the start of the begin day
    };
    // 30 bought, 2 lost, 1 found, 3 moved out before the 9th
    for (const Case& c : {Case{kMarchBegin, false, 0}, Case{QDate(2026, 3, 9), false, 26}, Case{QDate(2026, 3, 9), true, 26}}) {
        SCOPED_TRACE(c.begin.toString(Qt::ISODate).toStdString() + (c.hideRedWord ? " red word hidden" : ""));
        form->edBeginDate->setDate(c.begin);
        form->edEndDate->setDate(kMarchEnd);
        form->ckShowUnRedWord->setChecked(c.hideRedWord);
        ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
        EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("edPreQty"))->text().toDouble(), c.before);
        // the rows but the balances are the procedure's
        auto& ds = form->Rows();
        double qty = c.before;
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            const auto& row = ds.visibleRow(r).values;
            const auto v = [&](const char* f) { return row[static_cast<std::size_t>(ds.fieldIndex(f))].isNull() ? 0.0 : row[static_cast<std::size_t>(ds.fieldIndex(f))].asDouble(); };
            qty += v("AINCOUNT") - v("AOUTCOUNT");
            EXPECT_NEAR(v("ARESTCOUNT"), qty, 1e-9) << "line " << r;
        }
        ASSERT_GT(ds.recordCount(), 0u);
        const auto last = [&](const char* f) { return ds.visibleRow(ds.recordCount() - 1).values[static_cast<std::size_t>(ds.fieldIndex(f))].asDouble(); };
        EXPECT_NEAR(last("ARESTCOUNT"), stock, 1e-9);
        EXPECT_NEAR(last("ARESTSUM"), stockMoney, 1e-9);
        const std::size_t lines = std::stoul(Sql("SELECT COUNT(*) FROM P_REPORT_STOCK_DETAIL('" + c.begin.toString(Qt::ISODate).toStdString() +
                                                 "', '2026-03-31', " + std::to_string(k.w) + ", " + std::to_string(kMain) +
                                                 ", 2, 0)" + (c.hideRedWord ? " WHERE ABILLSTATUS = 1" : "")).at(0));
        EXPECT_EQ(ds.recordCount(), lines);
    }
    for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
        form->resize(size);
        QCoreApplication::processEvents();
        Screenshot(form, QStringLiteral("kvQueries-stock-detail-%1").arg(size.width()));
    }
    ActionController().CloseAction(QStringLiteral("库存明细查询"), false);

    // the stock report's "明细查询": the row's goods and storehouse, this month
    auto* stockReport = static_cast<TfmTreeQuery*>(Open(QStringLiteral("库存数量查询")));
    ASSERT_NE(stockReport, nullptr);
    stockReport->SetLineMode(1);
    stockReport->LookupEdit(QStringLiteral("edStoreHouse"))->SetValue(kMain);
    ASSERT_TRUE(stockReport->RunQuery());
    ASSERT_TRUE(stockReport->LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(k.w))));
    ASSERT_TRUE(stockReport->RunDrill(QStringLiteral("actShowDetail")));
    form = Shown(QStringLiteral("库存明细查询"));
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->Result().Active());
    EXPECT_EQ(*form->LookupEdit(QStringLiteral("edGoods"))->Value(), k.w);
    EXPECT_EQ(*form->LookupEdit(QStringLiteral("edStoreHouse"))->Value(), kMain);
    const QDate today = QDate::currentDate();
    EXPECT_EQ(form->edBeginDate->date(), QDate(today.year(), today.month(), 1));
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("edPreQty"))->text().toDouble(), stock) << "nothing moved this month";
}

// A clerk who may not see cost finds the quantities and their running balance, without any amount.
TEST_F(StockBillReports, TheStockDetailOfAClerkWhoMayNotSeeCostHasNoAmounts) {
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), '查看成本', '0', 10101)");
    LoginAs(10101, {0x765A43B900EEC0FC});
    if (HasFatalFailure()) return;
    auto* form = Open(QStringLiteral("库存明细查询"));
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    March(*form);
    form->LookupEdit(QStringLiteral("edGoods"))->SetValue(k.w);
    form->LookupEdit(QStringLiteral("edStoreHouse"))->SetValue(kMain);
    ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
    auto& ds = form->Rows();
    ASSERT_GT(ds.recordCount(), 0u);
    const auto& last = ds.visibleRow(ds.recordCount() - 1).values;
    EXPECT_NEAR(last[static_cast<std::size_t>(ds.fieldIndex("ARESTCOUNT"))].asDouble(),
                std::stod(Sql("SELECT QTY FROM STOCK WHERE GOODSID = " + std::to_string(k.w) + " AND STOREHOUSE_ID = " + std::to_string(kMain)).at(0)),
                1e-9);
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        EXPECT_TRUE(ds.visibleRow(r).values[static_cast<std::size_t>(ds.fieldIndex("ACOSTSUM"))].isNull());
        EXPECT_TRUE(ds.visibleRow(r).values[static_cast<std::size_t>(ds.fieldIndex("ARESTSUM"))].isNull());
    }
    EXPECT_TRUE(form->findChild<QLineEdit*>(QStringLiteral("edPreRemain"))->text().isEmpty());
}

// "商品进销分析": each movement in one band, the closing balance the opening plus the receipts less
// the issues; its bands over the columns; "明细查询" opens the stock detail with the analysis's dates.
TEST_F(StockBillReports, TheInOutAnalysisBandsAndItsDrillToTheStockDetail) {
    auto* form = static_cast<TfmTreeQuery*>(Open(QStringLiteral("商品进销分析")));
    ASSERT_NE(form, nullptr);
    March(*form);
    form->SetLineMode(1);
    ASSERT_TRUE(form->FocusClass(fix.classC));
    ASSERT_TRUE(form->Result().Active()) << tips.join(' ').toStdString();
    EXPECT_EQ(ShownRows(*form), Direct(*form));
    ASSERT_TRUE(form->LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(k.w))));
    const auto v = [form](const char* f) { return form->RowValue(QString::fromLatin1(f)).toDouble(); };
    // every storehouse of the shop: the move is both in and out
    struct Figure {
        const char* field;
        double value;
    };
    for (const Figure& f : {Figure{"PREQTY", 0}, Figure{"PURCHASEQTY", 30}, Figure{"LOSSQTY", 2}, Figure{"OVERFLOWQTY", 1}, Figure{"MOVEINQTY", 3},
                            Figure{"MOVEOUTQTY", 3}, Figure{"OTHERINQTY", 2}, Figure{"OTHEROUTQTY", 1}, Figure{"SENDINQTY", 4},
                            Figure{"SENDOUTQTY", 3}, Figure{"ENDPRODUCTINQTY", 1}, Figure{"MATERIALREQUESTQTY", 1},
                            Figure{"MATERIALRETURNQTY", 1}, Figure{"LOSSMONEY", 10}})
        EXPECT_NEAR(v(f.field), f.value, 1e-9) << f.field;
    EXPECT_NEAR(v("CURQTY"), v("PREQTY") + v("TOTALINQTY") - v("TOTALOUTQTY"), 1e-9);
    const double stock = std::stod(Sql("SELECT SUM(S.QTY) FROM STOCK S JOIN STOREHOUSE H ON H.ID_ = S.STOREHOUSE_ID WHERE H.SHOP_ID = 2 AND S.GOODSID = " +
                                       std::to_string(k.w)).at(0));
    EXPECT_NEAR(v("CURQTY"), stock, 1e-9);
    // the bands: two rows over the columns
    ASSERT_EQ(form->BandBars.size(), 2u);
    struct BandCase {
        const char* field;
        const char* top;
        const char* band;
    };
    for (const BandCase& b : {BandCase{"OBJECTNAME", "商品信息", ""}, BandCase{"PREMONEY", "此前结余", ""},
                              BandCase{"PURCHASEQTY", "期间发生(入库)", "采购入库"}, BandCase{"MATERIALRETURNMONEY", "期间发生(入库)", "退料入库"},
                              BandCase{"TOTALINQTY", "期间发生(入库)", "入库合计"}, BandCase{"LOSSMONEY", "期间发生(出库)", "报损"},
                              BandCase{"TOTALOUTMONEY", "期间发生(出库)", "出库合计"}, BandCase{"CURQTY", "截止结余", ""}}) {
        const int column = form->ColumnOf(QString::fromLatin1(b.field));
        EXPECT_EQ(form->BandBars[0]->BandOf(column), QString::fromUtf8(b.top)) << b.field;
        EXPECT_EQ(form->BandBars[1]->BandOf(column), QString::fromUtf8(b.band)) << b.field;
    }
    EXPECT_EQ(form->gdQuery->model()->headerData(form->ColumnOf(QStringLiteral("LOSSQTY")), Qt::Horizontal).toString(), QStringLiteral("数量14"));
    // the chart offers the issues, or the receipts
    auto* receipts = form->findChild<QRadioButton*>(QStringLiteral("rbIn"));
    ASSERT_NE(receipts, nullptr);
    const auto shownChoices = [form] {
        QStringList out;
        for (auto* r : form->ChartValueButtons)
            if (!r->isHidden()) out << r->text();
        return out;
    };
    EXPECT_EQ(shownChoices().size(), 16);
    EXPECT_EQ(shownChoices().front(), QStringLiteral("销售出库数量"));
    receipts->setChecked(true);
    EXPECT_EQ(shownChoices().size(), 16);
    EXPECT_EQ(shownChoices().front(), QStringLiteral("采购入库数量"));
    EXPECT_TRUE(form->ChartValueButtons[16]->isChecked());
    // the receipts' quantity of purchases drawn as bars
    form->rbBar->setChecked(true);
    form->DrawChart();
    form->pcQuery->setCurrentIndex(1);
    for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
        form->resize(size);
        QCoreApplication::processEvents();
        EXPECT_LE(form->minimumSizeHint().height(), size.height());
        Screenshot(form, QStringLiteral("kvQueries-goods-io-analyze-chart-%1").arg(size.width()));
    }
    form->pcQuery->setCurrentIndex(0);
    for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
        form->resize(size);
        QCoreApplication::processEvents();
        Screenshot(form, QStringLiteral("kvQueries-goods-io-analyze-%1").arg(size.width()));
    }

    ASSERT_TRUE(form->RunDrill(QStringLiteral("actShowDetail")));
    auto* detail = Shown(QStringLiteral("库存明细查询"));
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(detail->Result().Active()) << tips.join(' ').toStdString();
    EXPECT_EQ(detail->edBeginDate->date(), kMarchBegin);
    EXPECT_EQ(detail->edEndDate->date(), kMarchEnd);
    auto& ds = detail->Rows();
    ASSERT_GT(ds.recordCount(), 0u);
    EXPECT_NEAR(ds.visibleRow(ds.recordCount() - 1).values[static_cast<std::size_t>(ds.fieldIndex("ARESTCOUNT"))].asDouble(), v("CURQTY"), 1e-9);
}

// "商品出入库明细表": the lines of the period as the procedure answers them; opened from a batch
// row it lists that batch's lines, until the goods changes.
TEST_F(StockBillReports, TheInOutDetailAndTheBatchItIsOpenedFrom) {
    auto* form = Open(QStringLiteral("商品出入库明细表"));
    ASSERT_NE(form, nullptr);
    March(*form);
    form->LookupEdit(QStringLiteral("edGoods"))->SetValue(k.w);
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(ShownRows(*form), Direct(*form));
    EXPECT_NEAR(Sum(*form, "INQTY") - Sum(*form, "OUTQTY"),
                std::stod(Sql("SELECT SUM(QTY) FROM STOCK WHERE GOODSID = " + std::to_string(k.w)).at(0)), 1e-9);
    EXPECT_EQ(form->ParamObject().Find(QStringLiteral("Batch_Id")), nullptr);
    for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
        form->resize(size);
        QCoreApplication::processEvents();
        Screenshot(form, QStringLiteral("kvQueries-goods-inout-detail-%1").arg(size.width()));
    }
    ActionController().CloseAction(QStringLiteral("商品出入库明细表"), false);

    // a batch of the demo's goods kept in batches, opened by a double-click on its row
    constexpr std::int64_t kBatchGoods = 30090;
    auto* batch = Open(QStringLiteral("库存批次查询"));
    ASSERT_NE(batch, nullptr);
    batch->LookupEdit(QStringLiteral("edGoods"))->SetValue(kBatchGoods);
    ASSERT_TRUE(batch->RunQuery());
    ASSERT_GT(batch->Rows().recordCount(), 0u);
    batch->SetCurrentRow(0);
    const std::int64_t batchId = batch->RowValue(QStringLiteral("BATCHID")).toLongLong();
    const std::int64_t store = batch->RowValue(QStringLiteral("STOREHOUSE_ID")).toLongLong();
    const QModelIndex cell = batch->gdQuery->model()->index(0, 1);
    emit batch->gdQuery->doubleClicked(cell);
    form = Shown(QStringLiteral("商品出入库明细表"));
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    ASSERT_TRUE(form->Result().Active()) << tips.join(' ').toStdString();
    EXPECT_EQ(*form->LookupEdit(QStringLiteral("edGoods"))->Value(), kBatchGoods);
    EXPECT_EQ(*form->LookupEdit(QStringLiteral("edStoreHouse"))->Value(), store);
    const auto* sent = form->ParamObject().Find(QStringLiteral("Batch_Id"));
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->value.toLongLong(), batchId);
    EXPECT_EQ(ShownRows(*form), Direct(*form));
    // another goods: the batch is dropped
    form->LookupEdit(QStringLiteral("edGoods"))->SetValue(k.w);
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(form->ParamObject().Find(QStringLiteral("Batch_Id")), nullptr);
}

} // namespace
} // namespace kvqueriestest
