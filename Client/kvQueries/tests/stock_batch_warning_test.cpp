// "库存批次查询", "商品库存上下限报警" and "商品保质期到期查询": each screen's rows equal a direct select of its procedure
// with the parameters it sent, over a table of conditions; the zero-stock box, the storehouse left
// empty, the limit filters and the lists a drill-down hands in.
#include "QueriesFixture.hpp"

#include <QRadioButton>

#include <set>

namespace kvqueriestest {
namespace {

constexpr std::int64_t kBatchGoods = 30090, kStore = 10301;  // kept in batches; the main storehouse

class StockBatchAndWarning : public QueriesClient {
protected:
    void SetUp() override {
        QueriesClient::SetUp();
        if (HasFatalFailure()) return;
        // two goods over and under their limits in the main storehouse, one over in the shop's storehouse
        Execute("DELETE FROM STOCKLIMIT");
        Execute("INSERT INTO STOCKLIMIT (GOODS_ID, STOREHOUSE_ID, UPLIMIT, DOWNLIMIT) VALUES (30090, 10301, 10, 0)");
        Execute("INSERT INTO STOCKLIMIT (GOODS_ID, STOREHOUSE_ID, UPLIMIT, DOWNLIMIT) VALUES (30010, 10301, 1000000, 999999)");
        Execute("INSERT INTO STOCKLIMIT (GOODS_ID, STOREHOUSE_ID, UPLIMIT, DOWNLIMIT) VALUES (30090, 10302, 10, 0)");
        // and a limit over the whole shop (storehouse -2)
        Execute("INSERT INTO STOCKLIMIT (GOODS_ID, STOREHOUSE_ID, UPLIMIT, DOWNLIMIT) VALUES (30010, -2, 1000000, 999999)");
    }
};

TEST_F(StockBatchAndWarning, EachScreenShowsWhatItsProcedureAnswersForItsConditions) {
    struct Case {
        const char* screen;
        const char* what;
        std::function<void(TfmQueryAction&)> set;
        std::string expectedCount;  // plain SQL's count of the rows, on the data itself (none: a tree's class rows)
    };
    const Case cases[] = {
        {"库存批次查询", "one goods, every storehouse, empty batches too",
         [](TfmQueryAction& f) { f.LookupEdit(QStringLiteral("edGoods"))->SetValue(kBatchGoods); },
         "SELECT COUNT(*) FROM STOCK_BATCH B JOIN STOREHOUSE H ON H.ID_ = B.STOREHOUSE_ID WHERE B.GOODSID = 30090 AND H.SHOP_ID = 2"},
        {"库存批次查询", "one goods in one storehouse, empty batches hidden",
         [](TfmQueryAction& f) {
             f.LookupEdit(QStringLiteral("edGoods"))->SetValue(kBatchGoods);
             f.LookupEdit(QStringLiteral("edStorehouse"))->SetValue(kStore);
             f.CheckBox(QStringLiteral("cbxHideZeroQty"))->setChecked(true);
         },
         "SELECT COUNT(*) FROM STOCK_BATCH WHERE GOODSID = 30090 AND STOREHOUSE_ID = 10301 AND QTY <> 0"},
        {"商品库存上下限报警", "one storehouse", [](TfmQueryAction& f) { f.LookupEdit(QStringLiteral("edStoreHouse"))->SetValue(kStore); },
         "SELECT COUNT(*) FROM V_STOCKWARN WHERE STOREHOUSE_ID = 10301"},
        {"商品库存上下限报警", "no storehouse: the shop's totals", [](TfmQueryAction&) {},
         "SELECT COUNT(*) FROM V_STOCKWARN WHERE STOREHOUSE_ID < 0 AND SHOP_ID = 2"},
        {"商品保质期到期查询", "list mode, every storehouse: each batch whose date falls within the period",
         [](TfmQueryAction& f) {
             static_cast<TfmTreeQuery&>(f).SetLineMode(1);
             f.edBeginDate->setDate(QDate(2025, 12, 1));
             f.edEndDate->setDate(QDate(2026, 1, 31));
         },
         "SELECT COUNT(*) FROM STOCK_BATCH B JOIN STOREHOUSE H ON H.ID_ = B.STOREHOUSE_ID "
         "WHERE H.SHOP_ID = 2 AND B.QTY > 0 AND COALESCE(B.OVERDATE, DATEADD(B.GUARANTEEDAYS DAY TO B.MADE_DATE)) "
         "BETWEEN '2025-12-01' AND '2026-01-31 23:59:59'"},
        {"商品保质期到期查询", "tree mode, one storehouse", [](TfmQueryAction& f) {
             static_cast<TfmTreeQuery&>(f).SetLineMode(0);
             f.LookupEdit(QStringLiteral("edStoreHouseId"))->SetValue(kStore);
             f.edBeginDate->setDate(QDate(2025, 12, 1));
             f.edEndDate->setDate(QDate(2026, 1, 31));
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + ": " + c.what);
        auto* form = Open(QString::fromUtf8(c.screen));
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        c.set(*form);
        ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
        const Rows shown = ShownRows(*form);
        EXPECT_EQ(shown, Direct(*form));
        if (!c.expectedCount.empty()) EXPECT_EQ(std::to_string(shown.size()), Sql(c.expectedCount).at(0));
        EXPECT_FALSE(shown.empty());
        ActionController().CloseAction(QString::fromUtf8(c.screen), false);
    }
    // the storehouse left empty goes as -1
    auto* warn = Open(QStringLiteral("商品库存上下限报警"));
    ASSERT_TRUE(warn->RunQuery());
    EXPECT_EQ(warn->ParamObject().Find(QStringLiteral("ASTOREHOUSE_ID"))->value.toLongLong(), -1);
}

// 商品保质期到期查询 lists the batches whose shelf life runs out within the period it is given, no
// batch that ran out before it, and tells a batch kept in two storehouses apart by its storehouse:
// the demo's yoghurt ran out on 2025-12-12 and on 2026-01-11, each batch in both storehouses.
TEST_F(StockBatchAndWarning, ShelfLifeListsTheBatchesOfThePeriodEachWithItsStorehouse) {
    auto* form = static_cast<TfmTreeQuery*>(Open(QStringLiteral("商品保质期到期查询")));
    ASSERT_NE(form, nullptr);
    form->SetLineMode(1);
    form->edBeginDate->setDate(QDate(2026, 1, 1));
    form->edEndDate->setDate(QDate(2026, 1, 31));
    ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
    EXPECT_EQ(ShownRows(*form), Direct(*form));
    auto& ds = form->Rows();
    const auto text = [&](std::size_t r, const char* field) {
        return ds.visibleRow(r).values[static_cast<std::size_t>(ds.fieldIndex(field))].asString();
    };
    std::vector<std::string> listed, expected;
    double qty = 0;
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        listed.push_back(text(r, "BATCHID") + "|" + text(r, "STOREHOUSENAME"));
        qty += std::stod(text(r, "QTY"));
    }
    for (const auto& row : Sql("SELECT B.ID_ || '|' || H.NAME_ FROM STOCK_BATCH B JOIN STOREHOUSE H ON H.ID_ = B.STOREHOUSE_ID "
                               "WHERE H.SHOP_ID = 2 AND B.QTY > 0 AND COALESCE(B.OVERDATE, DATEADD(B.GUARANTEEDAYS DAY TO B.MADE_DATE)) "
                               "BETWEEN '2026-01-01' AND '2026-01-31 23:59:59' ORDER BY B.ID_"))
        expected.push_back(row);
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    EXPECT_DOUBLE_EQ(qty, std::stod(Sql("SELECT SUM(B.QTY) FROM STOCK_BATCH B JOIN STOREHOUSE H ON H.ID_ = B.STOREHOUSE_ID "
                                        "WHERE H.SHOP_ID = 2 AND B.QTY > 0 AND COALESCE(B.OVERDATE, DATEADD(B.GUARANTEEDAYS DAY TO "
                                        "B.MADE_DATE)) BETWEEN '2026-01-01' AND '2026-01-31 23:59:59'").at(0)));
    // the yoghurt's January batch in the main storehouse and in the shop's, its December one in neither
    std::set<std::string> yoghurt;
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        EXPECT_NE(text(r, "BATCHID"), "20203");
        EXPECT_NE(text(r, "BATCHID"), "20206");
        if (text(r, "OBJECTID") == "30060") yoghurt.insert(text(r, "BATCHCODE") + " " + text(r, "STOREHOUSENAME"));
    }
    EXPECT_EQ(yoghurt, (std::set<std::string>{"2025122102 " + Sql("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = 10301").at(0),
                                              "2025122102 " + Sql("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = 10302").at(0)}));
    // the grid shows whose storehouse and how much
    QStringList captions;
    for (int c = 0; c < form->gdQuery->model()->columnCount(); ++c)
        if (!form->gdQuery->isColumnHidden(c)) captions << form->gdQuery->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_TRUE(captions.contains(QStringLiteral("仓库"))) << captions.join(',').toStdString();
    EXPECT_TRUE(captions.contains(QStringLiteral("库存数量"))) << captions.join(',').toStdString();
    ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-shelf-life-january"));
}

// 商品库存上下限报警 says whose stock each row weighs: "所有仓库" for the limits over the shop's
// storehouses as a whole (no storehouse chosen), else the storehouse's name, in a column of its own.
TEST_F(StockBatchAndWarning, TheStockWarningNamesTheStorehouseOfEachRow) {
    auto* warn = Open(QStringLiteral("商品库存上下限报警"));
    ASSERT_NE(warn, nullptr);
    const std::string mainStore = Sql("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = 10301").at(0);
    for (const auto& [store, name] : {std::pair<std::int64_t, std::string>{0, "所有仓库"}, {kStore, mainStore}}) {
        SCOPED_TRACE(name);
        warn->LookupEdit(QStringLiteral("edStoreHouse"))->SetValue(store > 0 ? std::optional<std::int64_t>(store) : std::nullopt);
        ASSERT_TRUE(warn->RunQuery()) << tips.join(' ').toStdString();
        EXPECT_EQ(ShownRows(*warn), Direct(*warn));
        auto& ds = warn->Rows();
        ASSERT_GT(ds.recordCount(), 0u);
        for (std::size_t r = 0; r < ds.recordCount(); ++r)
            EXPECT_EQ(ds.visibleRow(r).values[static_cast<std::size_t>(ds.fieldIndex("STOREHOUSENAME"))].asString(), name);
        int column = -1;
        for (int c = 0; c < warn->gdQuery->model()->columnCount(); ++c)
            if (warn->gdQuery->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("仓库")) column = c;
        ASSERT_GE(column, 0);
        EXPECT_FALSE(warn->gdQuery->isColumnHidden(column));
        EXPECT_EQ(warn->gdQuery->model()->index(0, column).data().toString(), QString::fromStdString(name));
        ScreenshotsAtBothSizes(warn, QStringLiteral("kvQueries-stock-warning-%1").arg(store > 0 ? "one-storehouse" : "all-storehouses"));
    }
}

TEST_F(StockBatchAndWarning, TheLimitFiltersAndTheListsADrillDownHandsIn) {
    auto* warn = Open(QStringLiteral("商品库存上下限报警"));
    ASSERT_NE(warn, nullptr);
    // the system's stock check hands in the storehouse; the query runs at once
    TkvParams store;
    store.AddParam(QStringLiteral("StoreHouseId"), QVariant(qint64(10301)));
    ActionController().ExecuteWithParams(QStringLiteral("商品库存上下限报警"), store);
    ASSERT_TRUE(warn->Result().Active());
    EXPECT_EQ(warn->Rows().recordCount(), 2u);
    ASSERT_EQ(warn->RowFilterButtons.size(), 3u);
    struct Filter {
        int button;
        std::vector<std::string> types;
    };
    for (const auto& f : {Filter{1, {"上限报警"}}, Filter{2, {"下限报警"}}, Filter{0, {"上限报警", "下限报警"}}}) {
        warn->RowFilterButtons[static_cast<std::size_t>(f.button)]->setChecked(true);
        std::vector<std::string> types;
        auto& ds = warn->Rows();
        for (std::size_t r = 0; r < ds.recordCount(); ++r)
            types.push_back(ds.visibleRow(r).values[static_cast<std::size_t>(ds.fieldIndex("WARNTYPENAME"))].asString());
        std::sort(types.begin(), types.end());
        std::vector<std::string> expected = f.types;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(types, expected) << warn->RowFilterButtons[static_cast<std::size_t>(f.button)]->text().toStdString();
    }
    // the filter holds for the next query too
    warn->RowFilterButtons[1]->setChecked(true);
    ASSERT_TRUE(warn->RunQuery());
    EXPECT_EQ(warn->Rows().recordCount(), 1u);

    // the stock report's "库存批次" hands in the storehouse and the goods by name
    auto* batch = Open(QStringLiteral("库存批次查询"));
    ASSERT_NE(batch, nullptr);
    TkvParams goods;
    goods.AddParam(QStringLiteral("GoodsId"), QVariant(qint64(30090)));
    goods.AddParam(QStringLiteral("StorehouseId"), QVariant(qint64(10302)));
    ActionController().ExecuteWithParams(QStringLiteral("库存批次查询"), goods);
    ASSERT_TRUE(batch->Result().Active());
    EXPECT_EQ(*batch->LookupEdit(QStringLiteral("edGoods"))->Value(), 30090);
    EXPECT_EQ(*batch->LookupEdit(QStringLiteral("edStorehouse"))->Value(), 10302);
    EXPECT_EQ(ShownRows(*batch), Direct(*batch));
    EXPECT_EQ(std::to_string(batch->Rows().recordCount()),
              Sql("SELECT COUNT(*) FROM STOCK_BATCH WHERE GOODSID = 30090 AND STOREHOUSE_ID = 10302").at(0));
    // and the stock report's own command opens it on its row's goods and chosen storehouse
    ActionController().CloseAction(QStringLiteral("库存批次查询"), false);
    auto* stock = Open(QStringLiteral("库存数量查询"));
    ASSERT_NE(stock, nullptr);
    static_cast<TfmTreeQuery*>(stock)->SetLineMode(1);
    stock->LookupEdit(QStringLiteral("edStoreHouse"))->SetValue(kStore);
    ASSERT_TRUE(stock->RunQuery());
    ASSERT_TRUE(stock->LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(kBatchGoods))));
    ASSERT_TRUE(stock->RunDrill(QStringLiteral("actStockBatch")));
    batch = Shown(QStringLiteral("库存批次查询"));
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(*batch->LookupEdit(QStringLiteral("edGoods"))->Value(), kBatchGoods);
    EXPECT_EQ(*batch->LookupEdit(QStringLiteral("edStorehouse"))->Value(), kStore);
    ASSERT_TRUE(batch->Result().Active());
    EXPECT_EQ(ShownRows(*batch), Direct(*batch));
    double qty = 0;
    for (double v : Column(*batch, "QTY")) qty += v;
    EXPECT_NEAR(qty, stock->RowValue(QStringLiteral("ASTOCK_COUNT")).toDouble(), 1e-6) << "the batches add up to the row";
    for (auto* form : {warn, batch})
        for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
            form->resize(size);
            QCoreApplication::processEvents();
            Screenshot(form, QStringLiteral("kvQueries-%1-%2").arg(form->objectName()).arg(size.width()));
        }
}

} // namespace
} // namespace kvqueriestest
