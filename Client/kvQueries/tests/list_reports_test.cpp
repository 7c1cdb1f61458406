// The reports the goods list and the partner list open for their current row, with kvBaseInfo's
// lists and kvQueries' screens both loaded: each screen opens with the row's class focused and the
// row's object current, its rows are those of its procedure with what the screen sent, and the
// object's own figure is what the books hold.
#include "QueriesFixture.hpp"

#include "fuBaseInfo.hpp"

namespace kvqueriestest {
namespace {

using kv::baseforms::TfmBaseInfoForm;
using zembra::db::report::Fixture;

class ListReports : public QueriesClient {
protected:
    void SetUp() override {
        QueriesClient::SetUp();
        if (HasFatalFailure()) return;
        // the lists are the master-data module's, brought as the host brings them
        UseModule("kvBaseInfo");
    }

    // The list's class loaded and the row of `id` made current.
    static void SelectRow(TfmBaseInfoForm& list, std::int64_t classId, std::int64_t id) {
        list.LoadClass(classId);
        const auto& ds = list.Action().MainTable().Data();
        const int idField = ds.requireField("ID_");
        for (std::size_t r = 0; r < ds.recordCount(); ++r)
            if (ds.visibleRow(r).values[static_cast<std::size_t>(idField)].asInt64() == id) {
                list.Grid()->selectRow(static_cast<int>(r));
                list.UpdateActions();
                return;
            }
        ADD_FAILURE() << "the list of class " << classId << " has no row " << id;
    }

    // Runs the list's command and returns the screen it opened.
    TfmTreeQuery* OpenFromList(TfmBaseInfoForm& list, const char* command, const char* target) {
        QAction* action = nullptr;
        for (auto* a : list.reportActions)
            if (a->text() == QString::fromUtf8(command)) action = a;
        if (!action) {
            ADD_FAILURE() << "no command " << command;
            return nullptr;
        }
        EXPECT_TRUE(action->isEnabled()) << command;
        action->trigger();
        return dynamic_cast<TfmTreeQuery*>(Shown(QString::fromUtf8(target), {1366, 700}));
    }

    // The screen shows what its procedure gives for the conditions it sent.
    void ExpectRowsOfItsProcedure(TfmQueryAction& form) {
        const Rows shown = ShownRows(form), direct = Direct(form);
        EXPECT_FALSE(shown.empty());
        EXPECT_EQ(shown.size(), direct.size());
        for (std::size_t r = 0; r < std::min(shown.size(), direct.size()); ++r)
            if (shown[r] != direct[r]) {
                ADD_FAILURE() << "row " << r << "\nshown:  " << shown[r] << "\ndirect: " << direct[r];
                break;
            }
    }

    double Number(const std::string& sql) {
        const std::string v = Sql(sql).at(0);
        return v.empty() || v == "<null>" ? 0.0 : std::stod(v);
    }
};

TEST_F(ListReports, TheGoodsListsReportsOpenForItsCurrentGoods) {
    // two bottles sold today, the goods' only sale of this month
    const std::string today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    PostingBook().post(Fixture::save(PostingBook(), 109, today + " 10:00:00", Fixture::kCustomer, Fixture::kZhang, Fixture::kMainStore,
                                     {{fix.x, 2, 3}}));
    auto* list = ModuleClient::Open<TfmBaseInfoForm>("商品信息");
    ASSERT_NE(list, nullptr) << tips.join(' ').toStdString();
    // the goods' stock in the main shop's storehouses, by plain SQL
    const double stock = Number("SELECT SUM(S.QTY) FROM STOCK S JOIN STOREHOUSE H ON H.ID_ = S.STOREHOUSE_ID WHERE H.SHOP_ID = 2 AND S.GOODSID = " +
                                std::to_string(fix.x));
    EXPECT_NE(stock, 0.0);
    struct Case {
        const char* command;
        const char* target;
        const char* figure;  // the goods row's field
        double expected;
        const char* shot;
    };
    const Case cases[] = {
        {"库存查询", "库存数量查询", "ASTOCK_COUNT", stock, "kvQueries-goods-list-stock"},
        {"库存分布", "库存分布查询", "TotalQty", stock, "kvQueries-goods-list-stock-distribute"},
        {"销售情况", "销售统计(按商品)", "SALE_COUNT", 2, "kvQueries-goods-list-sales"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        SelectRow(*list, fix.classC1, fix.x);
        auto* form = OpenFromList(*list, c.command, c.target);
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        EXPECT_TRUE(form->Result().Active()) << tips.join(' ').toStdString();
        EXPECT_EQ(form->GetCurrentClassId().toLongLong(), fix.classC1);
        EXPECT_EQ(form->RowValue(QStringLiteral("OBJECTID")).toLongLong(), fix.x);
        EXPECT_NEAR(form->RowValue(QString::fromLatin1(c.figure)).toDouble(), c.expected, 1e-4);
        if (std::string(c.target) == "库存分布查询") {
            // each storehouse's pair of columns beside the first's: the goods' stock there
            for (const auto& r : Sql("SELECT STOREHOUSE_ID, SUM(QTY) FROM STOCK WHERE GOODSID = " + std::to_string(fix.x) + " GROUP BY STOREHOUSE_ID")) {
                const std::string store = r.substr(0, r.find('|'));
                const QString field = form->Rows().fieldIndex(("Qty" + store).c_str()) >= 0 ? QString::fromStdString("Qty" + store)
                                                                                            : QStringLiteral("ASTOCK_COUNT");
                EXPECT_NEAR(form->RowValue(field).toDouble(), std::stod(r.substr(r.find('|') + 1)), 1e-4) << store;
            }
        } else {
            ExpectRowsOfItsProcedure(*form);
        }
        ScreenshotsAtBothSizes(form, QString::fromLatin1(c.shot));
        ActionController().CloseAction(QString::fromUtf8(c.target), false);
    }
}

TEST_F(ListReports, ThePartnerListsBalancesOpenForItsCurrentPartner) {
    auto* list = ModuleClient::Open<TfmBaseInfoForm>("往来单位");
    ASSERT_NE(list, nullptr) << tips.join(' ').toStdString();
    const std::string partner = std::to_string(Fixture::kCustomer);
    const std::int64_t partnerClass = std::stoll(Sql("SELECT PARTNERCLASS_ID FROM PARTNER WHERE ID_ = " + partner).at(0));
    SelectRow(*list, partnerClass, Fixture::kCustomer);
    auto* form = OpenFromList(*list, "应收应付查询", "单位应收应付查询");
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    EXPECT_EQ(form->GetCurrentClassId().toLongLong(), partnerClass);
    EXPECT_EQ(form->RowValue(QStringLiteral("OBJECTID")).toLongLong(), Fixture::kCustomer);
    // the partner's row is its ledger in the shop
    const double recieve = Number("SELECT SUM(RECIEVE) FROM PARTNERFINACIAL WHERE SHOP_ID = 2 AND PARTNER_ID = " + partner);
    const double pay = Number("SELECT SUM(PAY) FROM PARTNERFINACIAL WHERE SHOP_ID = 2 AND PARTNER_ID = " + partner);
    EXPECT_NE(recieve, 0.0);
    EXPECT_NEAR(form->RowValue(QStringLiteral("RECIEVE")).toDouble(), recieve, 1e-4);
    EXPECT_NEAR(form->RowValue(QStringLiteral("PAY")).toDouble(), pay, 1e-4);
    ExpectRowsOfItsProcedure(*form);
    ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-partner-list-balances"));
}

} // namespace
} // namespace kvqueriestest
