// The lines of one sale bill with their cost and gross profit ("销售成本明细"), opened from a row of
// the sale list by bill: the figures of the known March sale worked out by hand and by plain SQL,
// the cost equal to what posting moved out of stock, a return's lines negative, the chart's
// choice of figure, and a user who may not see cost getting the quantities and money only.
#include "QueriesFixture.hpp"

#include <QRadioButton>

namespace kvqueriestest {
namespace {

using zembra::db::report::Fixture;

constexpr std::int64_t kSaleByBill = 0x3DC5CCB301054B2C, kSaleCost = 0x5E39E0FF01054B2C;

class SaleCost : public QueriesClient {
protected:
    // Opens the sale list of March and the cost detail of the row of `bill`.
    TfmQueryAction* OpenCostOf(std::int64_t bill) {
        auto* list = Open(QStringLiteral("销售统计(按单据)"));
        if (!list) return nullptr;
        March(*list);
        if (!list->RunQuery() || !list->LocateRow(QStringLiteral("BILLID"), QVariant(qint64(bill)))) return nullptr;
        if (!list->RunDrill(QStringLiteral("actShowCostDetail"))) return nullptr;
        return Shown(QStringLiteral("销售成本明细"));
    }
    // code|qty|money|cost price|cost|profit of every line shown, in the order shown.
    static Rows Lines(TfmQueryAction& form) {
        Rows out;
        auto& ds = form.Rows();
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            std::string line = ds.visibleRow(r).values[static_cast<std::size_t>(ds.fieldIndex("GOODSCODE"))].asString();
            for (const char* f : {"QTY", "TOTALMONEY", "COSTPRICE", "COSTSUM", "PROFIT"})
                line += "|" + Norm(ds.visibleRow(r).values[static_cast<std::size_t>(ds.fieldIndex(f))].asString());
            out.push_back(line);
        }
        return out;
    }
    // The same, by plain SQL from the bill's lines: going out counts positive.
    Rows Expected(std::int64_t bill) {
        Rows rows = Sql("SELECT G.CODE_, D.QTY * -D.INOUT, (D.TOTALMONEY - D.TAX) * -D.INOUT, D.COSTPRICE, D.QTY * D.COSTPRICE * -D.INOUT, "
                        "(D.TOTALMONEY - D.TAX - D.QTY * D.COSTPRICE) * -D.INOUT FROM BILLDETAIL D JOIN GOODS G ON G.ID_ = D.GOODS_ID "
                        "WHERE D.BILL_ID = " + std::to_string(bill) + " ORDER BY D.ID_");
        for (auto& r : rows) {
            // the code as it is, the figures normalised
            const std::size_t code = r.find('|');
            r = r.substr(0, code) + "|" + NormRow(r.substr(code + 1));
        }
        return rows;
    }
    static Rows Sorted(Rows rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    double Number(const std::string& sql) {
        const auto rows = Sql(sql);
        return rows.empty() || rows.front() == "<null>" ? 0.0 : std::stod(rows.front());
    }
};

TEST_F(SaleCost, TheSalesLinesWithTheCostPostingMovedAndTheirProfit) {
    auto* form = OpenCostOf(fix.sale);
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    ASSERT_TRUE(form->Result().Active()) << tips.join(' ').toStdString();
    EXPECT_EQ(form->ParamObject().Find(QStringLiteral("A.Bill_Id"))->value.toLongLong(), fix.sale);
    EXPECT_FALSE(form->plDateInput->isVisible()) << "one bill, no period";
    // ten bottles at 3.00 (cost 1.00) and a box at 60 less 10 % plus 10 % tax (cost 24 bottles)
    EXPECT_EQ(Sorted(Lines(*form)), Sorted({"9901001|10.0000|30.0000|1.0000|10.0000|20.0000", "9901001-24|1.0000|54.0000|24.0000|24.0000|30.0000"}));
    EXPECT_EQ(Lines(*form), Expected(fix.sale));
    // the cost is what the bill took out of stock
    EXPECT_NEAR(Sum(*form, "COSTSUM"), -Number("SELECT SUM(COSTSUM) FROM STOCKIO WHERE BILL_ID = " + std::to_string(fix.sale)), 1e-4);
    // the sums under the grid
    for (const auto& [field, sum] : {std::pair{"QTY", "11"}, std::pair{"TOTALMONEY", "84"}, std::pair{"COSTSUM", "34"}, std::pair{"PROFIT", "50"}})
        EXPECT_EQ(form->FooterText(QString::fromLatin1(field)).remove(QLatin1Char(',')).toDouble(), std::stod(sum)) << field;
    // the chart: quantities by goods, or the cost
    ASSERT_EQ(form->ChartValueButtons.size(), 2u);
    EXPECT_EQ(form->ChartValueButtons[0]->text(), QStringLiteral("销售数量"));
    EXPECT_EQ(form->ChartValueButtons[1]->text(), QStringLiteral("成本金额"));
    ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-sale-cost"));

    // a return's lines come back: negative quantity, money, cost and profit
    ActionController().CloseAction(QStringLiteral("销售成本明细"), false);
    auto* back = OpenCostOf(fix.saleReturn);
    ASSERT_NE(back, nullptr) << tips.join(' ').toStdString();
    EXPECT_EQ(Lines(*back), Rows{"9901001|-2.0000|-6.0000|1.0000|-2.0000|-4.0000"});
    EXPECT_EQ(Lines(*back), Expected(fix.saleReturn));

    // opened without a bill it shows none, its sums 0
    ActionController().CloseAction(QStringLiteral("销售成本明细"), false);
    ASSERT_TRUE(ActionController().ExecuteAction(QStringLiteral("销售成本明细")));
    auto* empty = Shown(QStringLiteral("销售成本明细"));
    ASSERT_NE(empty, nullptr);
    ASSERT_TRUE(empty->RunQuery()) << tips.join(' ').toStdString();
    EXPECT_EQ(empty->Rows().recordCount(), 0u);
    EXPECT_FALSE(empty->FooterText(QStringLiteral("COSTSUM")).isEmpty());
    EXPECT_EQ(empty->FooterText(QStringLiteral("COSTSUM")).toDouble(), 0.0);
}

// Without "查看成本" the list and the lines keep their quantities and money; cost and profit come
// empty from the server and read "***", and so do their sums.
TEST_F(SaleCost, AUserWhoMayNotSeeCostGetsNoCostOrProfit) {
    SetOption(Fixture::kLi, "查看成本", "0");
    LoginAs(Fixture::kLi, {kSaleByBill, kSaleCost});
    auto* form = OpenCostOf(fix.sale);
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    ASSERT_EQ(form->Rows().recordCount(), 2u);
    EXPECT_NEAR(Sum(*form, "QTY"), 11, 1e-9);
    EXPECT_NEAR(Sum(*form, "TOTALMONEY"), 84, 1e-9);
    auto& ds = form->Rows();
    for (std::size_t r = 0; r < ds.recordCount(); ++r)
        for (const char* f : {"COSTPRICE", "COSTSUM", "PROFIT"}) EXPECT_TRUE(ds.visibleRow(r).values[static_cast<std::size_t>(ds.fieldIndex(f))].isNull()) << f;
    EXPECT_EQ(form->FooterText(QStringLiteral("PROFIT")), QStringLiteral("***")) << "withheld, not 0";
    EXPECT_EQ(form->FooterText(QStringLiteral("COSTSUM")), QStringLiteral("***"));
    for (const char* f : {"COSTPRICE", "COSTSUM", "PROFIT"})
        EXPECT_EQ(form->gdQuery->model()->index(0, form->ColumnOf(QString::fromLatin1(f))).data().toString(), QStringLiteral("***")) << f;
    auto* list = Shown(QStringLiteral("销售统计(按单据)"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->LocateRow(QStringLiteral("BILLID"), QVariant(qint64(fix.sale))));
    EXPECT_NEAR(list->RowValue(QStringLiteral("TOTALMONEY")).toDouble(), 84, 1e-9);
    EXPECT_TRUE(list->RowValue(QStringLiteral("COSTSUM")).isNull());
    EXPECT_TRUE(list->RowValue(QStringLiteral("PROFITSUM")).isNull());
    ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-sale-cost-no-cost"));
}

} // namespace
} // namespace kvqueriestest
