// The sale give-up statistics and their bill lists against plain SQL over BILL (returns against the
// sales, only the session's shop, a detail that keeps the period it was opened with), and the sale
// statistics over drafts against their procedures, each drilling into its detail list.
#include "QueriesFixture.hpp"

#include <QHeaderView>

#include <map>

namespace kvqueriestest {
namespace {

class GiveUpAndDrafts : public QueriesClient {
protected:
    void SetUp() override {
        QueriesClient::SetUp();
        if (HasFatalFailure()) return;
        // allowances on a sale and its return (one employee, one customer), on a draft and on a bill
        // of another shop, which count nowhere; each comes off its bill's final amount
        for (const auto& [bill, giveUp] : {std::pair{fix.sale, "2"}, {fix.saleReturn, "0.5"}, {fix.draftSale, "3"}, {fix.otherShop, "1"}})
            Execute(std::string("UPDATE BILL SET GIVEUPMONEY = ") + giveUp + ", TOTALMONEY = TOTALMONEY - " + giveUp +
                    " WHERE ID_ = " + std::to_string(bill));
    }
    std::string Shop() const { return std::to_string(ClientConfig().ShopId > 0 ? ClientConfig().ShopId : 2); }
    // A bill's signed money before and after its allowance and the allowance, by the group `by`
    // (or by bill): sales, sale-and-returns and retail count up, sale returns down; posted bills and
    // retail bills in any state, of the shop, in March, with an allowance.
    std::map<std::int64_t, std::vector<double>> Expected(const std::string& by, const std::string& where = "") {
        const std::string sign = "IIF(A.BILLTYPE_ID IN (109, 1672, 1670), 1, -1)";
        const std::string gross = "(A.TOTALMONEY + A.GIVEUPMONEY)";
        std::map<std::int64_t, std::vector<double>> out;
        for (const auto& r : Sql("SELECT " + by + ", SUM(" + sign + " * " + gross + "), SUM(" + sign + " * A.GIVEUPMONEY) FROM BILL A " +
                                 "WHERE A.BILLTYPE_ID IN (109, 110, 1672, 1670) AND (A.BILLSTATUS = 1 OR A.BILLTYPE_ID = 1670) "
                                 "AND A.GIVEUPMONEY <> 0 AND A.SRCSHOP_ID = " + Shop() +
                                 " AND A.BILLDATE >= '2026-03-01' AND A.BILLDATE < '2026-04-01'" + where + " GROUP BY " + by)) {
            QStringList cells = QString::fromStdString(r).split(QLatin1Char('|'));
            const double gross = cells[1].toDouble(), giveUp = cells[2].toDouble();
            out[cells[0].toLongLong()] = {gross, giveUp, gross - giveUp};
        }
        return out;
    }
    static std::map<std::int64_t, std::vector<double>> Shown(TfmQueryAction& form, const char* key) {
        std::map<std::int64_t, std::vector<double>> out;
        for (int r = 0; r < static_cast<int>(form.Rows().recordCount()); ++r) {
            form.SetCurrentRow(r);
            out[form.RowValue(QString::fromLatin1(key)).toLongLong()] = {form.RowValue(QStringLiteral("TOTALTAXMONEY")).toDouble(),
                                                                         form.RowValue(QStringLiteral("GIVEUPMONEY")).toDouble(),
                                                                         form.RowValue(QStringLiteral("TOTALMONEY")).toDouble()};
        }
        return out;
    }
    static void ExpectSame(const std::map<std::int64_t, std::vector<double>>& shown, const std::map<std::int64_t, std::vector<double>>& want) {
        ASSERT_EQ(shown.size(), want.size());
        for (const auto& [id, figures] : want) {
            ASSERT_TRUE(shown.count(id)) << id;
            for (std::size_t i = 0; i < figures.size(); ++i) EXPECT_NEAR(shown.at(id)[i], figures[i], 1e-6) << id << " figure " << i;
        }
    }
};

struct GiveUpCase {
    const char* statistic;
    const char* detail;
    const char* group;       // the bill's column the statistic groups by
    const char* other;       // the detail's column of the other party
    const char* picture;     // the screenshots' name
};

const GiveUpCase kGiveUps[] = {
    {"销售优惠统计(按职员)", "销售优惠明细(按职员)", "A.OPERATOR_ID", "PARTNERNAME", "giveup-by-employee"},
    {"销售优惠统计(按客户)", "销售优惠明细(按客户)", "A.PARTNER_ID", "OPERATORNAME", "giveup-by-customer"},
};

// Each statistic shows the signed money of its groups and the rate of the figures shown; each row
// opens the bill list of its object and period, whose bills are the group's and add up to the row;
// the list keeps that period when its dates change, and opened without values it lists nothing.
TEST_F(GiveUpAndDrafts, GiveUpStatisticsAndTheirBillListsShowWhatPlainSqlFinds) {
    for (const auto& c : kGiveUps) {
        SCOPED_TRACE(c.statistic);
        auto* form = Open(QString::fromUtf8(c.statistic));
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        March(*form);
        ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
        const auto want = Expected(c.group);
        ASSERT_FALSE(want.empty());
        ExpectSame(Shown(*form, "ID_"), want);
        for (int r = 0; r < static_cast<int>(form->Rows().recordCount()); ++r) {
            form->SetCurrentRow(r);
            const std::int64_t object = form->RowValue(QStringLiteral("ID_")).toLongLong();
            SCOPED_TRACE(object);
            const auto& figures = want.at(object);
            const QVariant rate = form->RowValue(QStringLiteral("GIVEUPRATE"));
            if (figures[0] == 0) EXPECT_TRUE(rate.isNull());
            else EXPECT_NEAR(rate.toDouble(), figures[1] * 100 / figures[0], 1e-4);
            ASSERT_TRUE(form->RunDrill(QStringLiteral("actShowDetail"))) << tips.join(' ').toStdString();
            auto* detail = QueriesClient::Shown(QString::fromUtf8(c.detail));
            ASSERT_NE(detail, nullptr);
            const std::string where = std::string(" AND ") + c.group + " = " + std::to_string(object);
            const auto bills = Expected("A.ID_", where);
            ExpectSame(Shown(*detail, "BILLID"), bills);
            EXPECT_NEAR(Sum(*detail, "GIVEUPMONEY"), figures[1], 1e-6);
            EXPECT_NEAR(Sum(*detail, "TOTALTAXMONEY"), figures[0], 1e-6);
            EXPECT_GE(detail->ColumnOf(QString::fromLatin1(c.other)), 0);
            // the list keeps the server's order: a header click sorts nothing
            const std::int64_t first = detail->Rows().visibleRow(0).values[std::size_t(detail->Rows().fieldIndex("BILLID"))].asInt64();
            emit detail->gdQuery->horizontalHeader()->sectionClicked(detail->ColumnOf(QStringLiteral("TOTALMONEY")));
            EXPECT_EQ(detail->Rows().visibleRow(0).values[std::size_t(detail->Rows().fieldIndex("BILLID"))].asInt64(), first);
            // other dates on the screen: the same period is asked again
            detail->edBeginDate->setDate(QDate(2026, 4, 1));
            detail->edEndDate->setDate(QDate(2026, 4, 30));
            ASSERT_TRUE(detail->RunQuery());
            ExpectSame(Shown(*detail, "BILLID"), bills);
            if (r == 0) ScreenshotsAtBothSizes(detail, QStringLiteral("kvQueries-%1-detail").arg(QString::fromLatin1(c.picture)));
            ActionController().CloseAction(QString::fromUtf8(c.detail), false);
        }
        ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-%1").arg(QString::fromLatin1(c.picture)));
        // a bill list opened on its own: the object 0, no bill
        ASSERT_TRUE(ActionController().ExecuteAction(QString::fromUtf8(c.detail)));
        auto* alone = QueriesClient::Shown(QString::fromUtf8(c.detail));
        ASSERT_NE(alone, nullptr);
        ASSERT_TRUE(alone->RunQuery()) << tips.join(' ').toStdString();
        EXPECT_EQ(alone->Rows().recordCount(), 0u);
        ActionController().CloseAction(QString::fromUtf8(c.detail), false);
        ActionController().CloseAction(QString::fromUtf8(c.statistic), false);
    }
    // the statistic by employee narrowed to one customer
    auto* form = Open(QStringLiteral("销售优惠统计(按职员)"));
    ASSERT_NE(form, nullptr);
    March(*form);
    form->LookupEdit(QStringLiteral("edPartner"))->SetValue(fix.kCustomer);
    ASSERT_TRUE(form->RunQuery());
    ExpectSame(Shown(*form, "ID_"), Expected("A.OPERATOR_ID", " AND A.PARTNER_ID = " + std::to_string(fix.kCustomer)));
}

struct DraftCase {
    const char* statistic;
    const char* detail;
    const char* money;   // the row's money the detail's TOTALMONEY adds up to
    const char* picture;
};

const DraftCase kDrafts[] = {
    {"销售统计(按商品)(草稿)", "销售明细查询(按商品)(草稿)", "SUM_WITHTAX", "draft-sale-goods"},
    {"销售退货统计(按商品)(草稿)", "销售退货明细查询(按商品)(草稿)", "DISCOUNTSUM_RETURN", "draft-sale-return-goods"},
};

// The statistics over drafts show what their procedures answer (the drafts of March, no posted
// bill), a class row drills nowhere, and an object row opens the draft detail of its goods whose
// lines add up to the row.
TEST_F(GiveUpAndDrafts, DraftStatisticsShowTheirProceduresRowsAndDrillIntoTheirDetails) {
    for (const auto& c : kDrafts) {
        SCOPED_TRACE(c.statistic);
        auto* form = dynamic_cast<TfmTreeQuery*>(Open(QString::fromUtf8(c.statistic)));
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        March(*form);
        form->SetLineMode(0);
        ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
        EXPECT_EQ(ShownRows(*form), Direct(*form));
        ASSERT_TRUE(form->LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(fix.classC))));
        form->UpdateActions();
        EXPECT_FALSE(form->DrillAction(QStringLiteral("actShowDetail"))->isEnabled());
        ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-%1").arg(QString::fromLatin1(c.picture)));
        form->SetLineMode(1);
        ASSERT_TRUE(form->RunQuery());
        const Rows shown = ShownRows(*form);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown, Direct(*form));
        // the draft sale of X (7) and the draft return of X (2) are the month's drafts
        ASSERT_TRUE(form->LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(fix.x))));
        const double money = form->RowValue(QString::fromLatin1(c.money)).toDouble();
        EXPECT_GT(money, 0);
        ASSERT_TRUE(form->RunDrill(QStringLiteral("actShowDetail"))) << tips.join(' ').toStdString();
        auto* detail = QueriesClient::Shown(QString::fromUtf8(c.detail));
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->ParamObject().Find(QStringLiteral("Goods_Id"))->value.toLongLong(), fix.x);
        EXPECT_EQ(detail->edBeginDate->date(), kMarchBegin);
        EXPECT_EQ(ShownRows(*detail), Direct(*detail));
        EXPECT_NEAR(Sum(*detail, "TOTALMONEY"), money, 0.005);
        ScreenshotsAtBothSizes(detail, QStringLiteral("kvQueries-%1-detail").arg(QString::fromLatin1(c.picture)));
        for (double status : Column(*detail, "BILLSTATUS")) EXPECT_EQ(status, 0);
        ActionController().CloseAction(QString::fromUtf8(c.detail), false);
        ActionController().CloseAction(QString::fromUtf8(c.statistic), false);
    }
}

} // namespace
} // namespace kvqueriestest
