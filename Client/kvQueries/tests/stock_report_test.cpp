// "库存数量查询" against plain SQL over STOCK: for all storehouses and for one, in every price mode;
// hiding zero stock, the historical mode, the F8 price peek, the drill-downs' states and the
// screenshots of every screen of the module at the two screen sizes.
#include "QueriesFixture.hpp"

#include "kv/client/GridDisplay.hpp"

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QRadioButton>

namespace kvqueriestest {
namespace {

class StockReport : public QueriesClient {
protected:
    TfmTreeQuery* OpenStock() { return dynamic_cast<TfmTreeQuery*>(Open(QStringLiteral("库存数量查询"))); }
    static QComboBox* PriceMode(TfmQueryAction& form) { return form.findChild<QComboBox*>(QStringLiteral("edPriceMode")); }
    static QCheckBox* HideZero(TfmQueryAction& form) { return form.findChild<QCheckBox*>(QStringLiteral("cbxHideZeroStock")); }
    // The goods rows the screen shows: id, stock and what the price mode makes of it.
    static Rows GoodsRows(TfmQueryAction& form, bool priced) {
        Rows out;
        auto& ds = form.Rows();
        const int type = ds.fieldIndex("ISTYPE"), id = ds.fieldIndex("OBJECTID"), qty = ds.fieldIndex("ASTOCK_COUNT"),
                  price = ds.fieldIndex("ACOSTPRICE"), sum = ds.fieldIndex("ACOSTSUM");
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            const auto& row = ds.visibleRow(r).values;
            if (row[static_cast<std::size_t>(type)].asString() == "类") continue;
            out.push_back(row[static_cast<std::size_t>(id)].asString() + "|" + Norm(row[static_cast<std::size_t>(qty)].asString()) + "|" +
                          Norm(row[static_cast<std::size_t>(priced ? price : sum)].asString()));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(StockReport, EqualsPlainSqlOverStockForOneStorehouseAndForAllInEveryPriceMode) {
    auto* form = OpenStock();
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    form->SetLineMode(1);
    HideZero(*form)->setChecked(true);
    auto* combo = PriceMode(*form);
    ASSERT_GT(combo->count(), 1) << "the price lists follow the average cost";
    const std::string shop = std::to_string(ClientConfig().ShopId > 0 ? ClientConfig().ShopId : 2);
    const std::string main = std::to_string(zembra::db::report::Fixture::kMainStore);
    auto* store = form->LookupEdit(QStringLiteral("edStoreHouse"));
    for (const std::string where : {std::string(), " AND S.STOREHOUSE_ID = " + main}) {
        store->SetValue(where.empty() ? std::nullopt : std::optional<std::int64_t>(zembra::db::report::Fixture::kMainStore));
        for (int mode = 0; mode < combo->count(); ++mode) {
            const std::int64_t priceId = combo->itemData(mode).toLongLong();
            SCOPED_TRACE(combo->itemText(mode).toStdString() + where);
            // chosen as the clerk chooses it: the column takes its name and the query runs again
            combo->setCurrentIndex(mode);
            emit combo->activated(mode);
            ASSERT_TRUE(form->Result().Active()) << tips.join(' ').toStdString();
            EXPECT_EQ(form->gdQuery->model()->headerData(form->ColumnOf(QStringLiteral("ACOSTPRICE")), Qt::Horizontal).toString(),
                      combo->itemText(mode));
            EXPECT_EQ(form->ParamObject().Find(QStringLiteral("APRICEMODE"))->value.toLongLong(), priceId);
            const std::string figure =
                priceId == 0 ? "SUM(S.COSTSUM)"
                             : "(SELECT FIRST 1 P.PRICE FROM GOODSPRICES P WHERE P.GOODSID = S.GOODSID AND P.PRICEID = " +
                                   std::to_string(priceId) + " AND COALESCE(P.SHOPID, 2) = " + shop + " ORDER BY P.ID_)";
            Rows expected = Sql("SELECT S.GOODSID, SUM(S.QTY), " + figure + " FROM STOCK S JOIN STOREHOUSE H ON H.ID_ = S.STOREHOUSE_ID "
                                "WHERE COALESCE(H.SHOP_ID, 2) = " + shop + where + " GROUP BY S.GOODSID HAVING SUM(S.QTY) <> 0");
            for (auto& r : expected) {
                const auto a = r.find('|'), b = r.rfind('|');
                r = r.substr(0, a) + "|" + Norm(r.substr(a + 1, b - a - 1)) + "|" + Norm(r.substr(b + 1));
            }
            std::sort(expected.begin(), expected.end());
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(GoodsRows(*form, priceId != 0), expected);
            // the footers sum what is shown
            double stock = 0;
            for (const auto& r : expected) stock += std::stod(r.substr(r.find('|') + 1));
            EXPECT_NEAR(form->FooterText(QStringLiteral("ASTOCK_COUNT")).toDouble(), stock, 0.01);
        }
    }
    // all storehouses, tree mode: hiding zero stock keeps every class row and the goods with
    // stock; showing it again brings back every row of the procedure without a query
    store->SetValue(std::nullopt);
    form->SetLineMode(0);
    ASSERT_TRUE(form->RunQuery());
    const Rows all = Direct(*form);
    const auto classRows = [](const Rows& rows) {
        return std::count_if(rows.begin(), rows.end(), [](const std::string& r) { return r.rfind("类|", 0) == 0; });
    };
    const Rows visible = ShownRows(*form, true);
    EXPECT_EQ(classRows(visible), classRows(all));
    EXPECT_GT(classRows(all), 0);
    const auto zero = Column(*form, "ASTOCK_COUNT");
    const auto types = form->Rows().fieldIndex("ISTYPE");
    for (std::size_t r = 0; r < form->Rows().recordCount(); ++r)
        if (form->Rows().visibleRow(r).values[static_cast<std::size_t>(types)].asString() != "类") EXPECT_NE(zero[r], 0.0);
    HideZero(*form)->setChecked(false);
    EXPECT_EQ(ShownRows(*form, true), all);
}

TEST_F(StockReport, TreeModeHistoricalModeThePricePeekAndTheDrillDownStates) {
    auto* form = OpenStock();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(ShownRows(*form), Direct(*form));
    // at the root: the classes under the root class, the fixture's C among them
    ASSERT_TRUE(form->LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(fix.classC))));
    EXPECT_EQ(form->RowValue(QStringLiteral("ISTYPE")).toString(), QStringLiteral("类"));
    form->UpdateActions();
    EXPECT_FALSE(form->DrillAction(QStringLiteral("actShowDetail"))->isEnabled());
    EXPECT_FALSE(form->DrillAction(QStringLiteral("actStockBatch"))->isEnabled());
    EXPECT_TRUE(form->DrillAction(QStringLiteral("actStockDistribute"))->isEnabled());
    ASSERT_TRUE(form->FocusClass(fix.classC1));
    ASSERT_TRUE(form->LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(fix.x))));
    form->UpdateActions();
    EXPECT_TRUE(form->DrillAction(QStringLiteral("actShowDetail"))->isEnabled());
    // F8 on a goods row: its recent and average price, gone with the next key
    form->setFocus();
    QTest::keyPress(form, Qt::Key_F8);
    auto* peek = form->findChild<QLabel*>(QStringLiteral("lbPriceInfo"));
    ASSERT_NE(peek, nullptr);
    EXPECT_TRUE(peek->isVisible());
    EXPECT_TRUE(peek->text().startsWith(QStringLiteral("近：")));
    Screenshot(form, QStringLiteral("kvQueries-stock-f8"));
    QTest::keyRelease(form, Qt::Key_F8);
    EXPECT_FALSE(peek->isVisible());
    // without the serial-number module the command is not offered; its dialog lists a goods' numbers
    EXPECT_FALSE(form->actSequence->isVisible());
    TfmSequenceView serials(30310, 0, form);
    EXPECT_EQ(std::to_string(serials.Count()), Sql("SELECT COUNT(*) FROM SEQUENCESTOCK WHERE GOODSID = 30310").at(0));
    EXPECT_GT(serials.Count(), 0);
    serials.show();
    Screenshot(&serials, QStringLiteral("kvQueries-TfmSequenceView"));
    // the historical mode: the dates show and go with the query to its own procedure
    auto* history = form->findChild<QRadioButton*>(QStringLiteral("rbHistoryStock"));
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->text(), QStringLiteral("历史库存"));
    history->setChecked(true);
    EXPECT_FALSE(form->Result().Active());
    EXPECT_TRUE(form->plDateInput->isVisible());
    March(*form);
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(form->Result().LogicalName(), QStringLiteral("P_REPORT_STOCK_HISTORY"));
    EXPECT_EQ(form->ParamObject().Find(QStringLiteral("ABeginDate"))->value.toDate(), kMarchBegin);
    EXPECT_EQ(ShownRows(*form), Direct(*form));
    EXPECT_EQ(form->gdQuery->model()->headerData(form->ColumnOf(QStringLiteral("INIQTY")), Qt::Horizontal).toString(),
              QStringLiteral("此前数量"));
    form->findChild<QRadioButton*>(QStringLiteral("rbCurrentStock"))->setChecked(true);
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(form->ParamObject().Find(QStringLiteral("ABeginDate")), nullptr);
    EXPECT_EQ(form->Result().LogicalName(), QStringLiteral("P_REPORT_STOCK"));
    // hiding the multi-unit and available-stock columns sends 0 for them
    form->SetColumnVisible(QStringLiteral("MULTIUNITDESCRIPT"), false);
    form->SetColumnVisible(QStringLiteral("MULTIUNITQTY"), false);
    form->SetColumnVisible(QStringLiteral("AAVAILSTOCKQTY"), false);
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(form->ParamObject().Find(QStringLiteral("AMULTIUNITDESCRIPT"))->value.toInt(), 0);
    EXPECT_EQ(form->ParamObject().Find(QStringLiteral("QueryAvailStock"))->value.toInt(), 0);
}

// "分仓库存": the goods' stock in each storehouse of the shop, as STOCK holds it; its quantities add up
// to the report's row; offered on goods rows only.
TEST_F(StockReport, StockPerStorehouseListsEachStorehouseAndAddsUpToTheRow) {
    constexpr std::int64_t kBatchGoods = 30090;  // in two storehouses
    auto* form = OpenStock();
    ASSERT_NE(form, nullptr);
    form->SetLineMode(1);
    ASSERT_TRUE(form->RunQuery());
    auto* command = form->GetNamedAction(QStringLiteral("actStockDetail"));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(), QStringLiteral("分仓库存"));
    ASSERT_TRUE(form->LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(kBatchGoods))));
    form->UpdateActions();
    EXPECT_TRUE(command->isEnabled());
    // the command opens the dialog of the row's goods, modally; closing it loses nothing
    QString opened;
    QTimer::singleShot(0, [&opened] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            opened = dialog->windowTitle();
            dialog->accept();
        }
    });
    command->trigger();
    EXPECT_EQ(opened, QStringLiteral("分仓库存"));

    TfmStockDetail detail(kBatchGoods, form);
    Rows shown;
    const auto& ds = detail.Rows();
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        const auto& row = ds.visibleRow(r).values;
        std::string line;
        for (const char* f : {"STOREHOUSENAME", "GOODSUNIT", "INIQTY", "QTY", "COSTPRICE", "COSTSUM"})
            line += Norm(row[static_cast<std::size_t>(ds.fieldIndex(f))].asString()) + "|";
        shown.push_back(line);
    }
    Rows expected = Sql("SELECT H.NAME_, G.UNIT, S.INIQTY, S.QTY, S.COSTPRICE, S.COSTSUM FROM STOCK S JOIN STOREHOUSE H ON H.ID_ = S.STOREHOUSE_ID "
                        "JOIN GOODS G ON G.ID_ = S.GOODSID WHERE S.GOODSID = 30090 AND H.SHOP_ID = 2 AND H.ID_ > 0");
    for (auto& r : expected) {
        std::string line;
        std::size_t from = 0;
        for (;;) {
            const std::size_t bar = r.find('|', from);
            line += Norm(r.substr(from, bar == std::string::npos ? std::string::npos : bar - from)) + "|";
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        r = line;
    }
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_GE(expected.size(), 2u);
    EXPECT_EQ(shown, expected);
    // the quantity's sum under the grid is the report row's stock
    double qty = 0;
    for (std::size_t r = 0; r < ds.recordCount(); ++r) qty += ds.visibleRow(r).values[static_cast<std::size_t>(ds.fieldIndex("QTY"))].asDouble();
    EXPECT_NEAR(qty, form->RowValue(QStringLiteral("ASTOCK_COUNT")).toDouble(), 1e-6);
    EXPECT_EQ(detail.Footer()->Text(3), DisplayText(zembra::data::Value(qty), TkvNumberKind::Qty));
    detail.show();
    Screenshot(&detail, QStringLiteral("kvQueries-TfmStockDetail"));
    // a class row offers no per-storehouse stock
    form->SetLineMode(0);
    ASSERT_TRUE(form->LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(fix.classC))));
    form->UpdateActions();
    EXPECT_FALSE(command->isEnabled());
}

// At 1024x768 the goods, their unit, stock and its money lie inside the grid as the query shows them,
// classes in the tree and goods in the list, with no sideways scrolling.
TEST_F(StockReport, TheGoodsTheirStockAndItsMoneyShowAt1024WithoutScrolling) {
    auto* form = OpenStock();
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    form->resize(1024, 768);
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "树形" : "列表");
        form->SetLineMode(mode);
        form->RunQuery();
        QCoreApplication::processEvents();
        ASSERT_GT(form->gdQuery->model()->rowCount(), 0);
        auto* grid = form->gdQuery;
        const int right = grid->viewport()->width();
        for (const char* field : {"OBJECTCODE", "OBJECTNAME", "AGOODS_UNIT", "ASTOCK_COUNT", "ACOSTSUM"}) {
            const int column = form->ColumnOf(QString::fromLatin1(field));
            ASSERT_GE(column, 0) << field;
            EXPECT_FALSE(grid->isColumnHidden(column)) << field;
            const int left = grid->columnViewportPosition(column);
            EXPECT_TRUE(left >= 0 && left + grid->columnWidth(column) <= right)
                << field << " lies at " << left << ".." << left + grid->columnWidth(column) << " of " << right;
        }
    }
    ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-stock-report-goods"));
}

TEST_F(StockReport, ScreenshotsOfEveryScreenAtBothSizes) {
    std::vector<std::pair<QString, QString>> screens;
    for (const auto& s : QueryScreens()) screens.push_back({QString::fromUtf8(s.caption), QString::fromLatin1(s.formClass)});
    int n = 0;
    for (const auto& [caption, formClass] : screens) {
        auto* form = Open(caption);
        ASSERT_NE(form, nullptr) << caption.toStdString();
        if (!FindQueryScreen(caption)->conditionsLocked) March(*form);
        form->RunQuery();
        ++n;
        for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
            form->resize(size);
            QCoreApplication::processEvents();
            EXPECT_LE(form->minimumSizeHint().width(), size.width()) << caption.toStdString();
            Screenshot(form, QStringLiteral("kvQueries-%1-%2x%3").arg(formClass).arg(size.width()).arg(size.height()));
        }
        ActionController().CloseAction(caption, false);
    }
    EXPECT_EQ(n, static_cast<int>(screens.size()));  // every declared screen opened
}

} // namespace
} // namespace kvqueriestest
