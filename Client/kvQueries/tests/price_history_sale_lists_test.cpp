// The price histories, the brisk and slow-selling goods and the two bill-line lists over the known
// March: each screen shows what a direct select of its procedure answers for the parameters it
// sent; a bill line opens a price history by caption; the brisk list drills into the sale detail
// by goods, whose total is the row's; the slow-selling filters; the sale list of a clerk who may
// not see other users' bills.
#include "QueriesFixture.hpp"

#include <QHeaderView>
#include <QLineEdit>
#include <cmath>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

namespace kvqueriestest {
namespace {

class PriceHistoryAndSaleLists : public QueriesClient {};

void NoRetail(TfmQueryAction& f) {
    f.CheckBox(QStringLiteral("ckIncludeRetail"))->setChecked(false);
    f.CheckBox(QStringLiteral("ckIncludeRetailReturn"))->setChecked(false);
}

TEST_F(PriceHistoryAndSaleLists, EachScreenShowsWhatItsProcedureAnswers) {
    const std::int64_t x = fix.x, customer = fix.kCustomer, supplier = fix.kSupplier;
    struct Case {
        const char* screen;
        const char* what;
        std::function<void(TfmQueryAction&)> set;
        std::vector<std::pair<const char*, QVariant>> sent;  // what the screen must have sent
        bool rows = true;                                     // the fixture has rows for it
        // hand-worked from the fixture's bills: the sums of QTY and TOTALMONEY (base units; returns
        // and red-word copies negative); none where NAN
        double qty = NAN, money = NAN;
    };
    const Case cases[] = {
        {"销售历史价格查询", "one goods, every partner", [x](TfmQueryAction& f) { f.LookupEdit(QStringLiteral("edGoods"))->SetValue(x); },
         {{"AGoodsId", QVariant(qint64(x))}, {"APARTNERID", QVariant()}}},
        {"销售历史价格查询", "one goods, one customer",
         [x, customer](TfmQueryAction& f) {
             f.LookupEdit(QStringLiteral("edGoods"))->SetValue(x);
             f.LookupEdit(QStringLiteral("edPartner"))->SetValue(customer);
         },
         {{"APARTNERID", QVariant(qint64(customer))}}},
        {"采购历史价格查询", "one goods, one supplier",
         [x, supplier](TfmQueryAction& f) {
             f.LookupEdit(QStringLiteral("edGoods"))->SetValue(x);
             f.LookupEdit(QStringLiteral("edPartner"))->SetValue(supplier);
         },
         {{"AGoodsId", QVariant(qint64(x))}}},
        {"畅销商品统计", "every kind of bill", [](TfmQueryAction&) {},
         {{"INCLUDESALEBILL", 1}, {"INCLUDERETAILRETURNBILL", 1}, {"AMULTIUNITDESCRIPT", 0}}},
        {"畅销商品统计", "without retail, one customer",
         [customer](TfmQueryAction& f) {
             NoRetail(f);
             f.LookupEdit(QStringLiteral("edPartner"))->SetValue(customer);
         },
         {{"INCLUDERETAILBILL", 0}, {"INCLUDERETAILRETURNBILL", 0}, {"Partner_Id", QVariant(qint64(customer))}}},
        {"滞销商品统计", "every goods", [](TfmQueryAction&) {}, {{"INCLUDESALEBILL", 1}}},
        {"销售明细列表", "every kind of bill", [](TfmQueryAction&) {}, {{"IncludeSaleBill", 1}, {"EMPLOYEE_ID", QVariant()}}},
        {"销售明细列表", "no kind of bill: four zeros",
         [](TfmQueryAction& f) {
             NoRetail(f);
             f.CheckBox(QStringLiteral("ckIncludeSale"))->setChecked(false);
             f.CheckBox(QStringLiteral("ckIncludeSaleReturn"))->setChecked(false);
         },
         {{"IncludeSaleBill", 0}, {"IncludeSaleReturnBill", 0}, {"IncludeRetailBill", 0}, {"IncludeRetailReturnBill", 0}}, false},
        // X: 10 and a box of 24 (60 at 90 % with 10 % tax: 59.40) sold, 2 back, 3 at the till, 1 back
        // there, 1 back within a sale-and-return bill
        {"销售明细列表", "one goods, a multi-unit column shown",
         [x](TfmQueryAction& f) {
             f.LookupEdit(QStringLiteral("edGoods"))->SetValue(x);
             f.SetColumnVisible(QStringLiteral("MULTIUNITQTY"), true);
         },
         {{"Goods_Id", QVariant(qint64(x))}, {"AMULTIUNITDESCRIPT", 1}}, true, 33, 86.4},
        {"采购明细列表", "purchases only",
         [](TfmQueryAction& f) { f.CheckBox(QStringLiteral("ckIncludePurchaseReturn"))->setChecked(false); },
         {{"IncludePurchaseBill", 1}, {"IncludePurchaseReturnBill", 0}}},
        // 100 X at 1, two boxes of 24 at 25 less 20 % plus 20 % tax (48), 50 Y at 2, 10 Z at 5; 10 Y back at 2.5
        {"采购明细列表", "one supplier", [supplier](TfmQueryAction& f) { f.LookupEdit(QStringLiteral("edPartner"))->SetValue(supplier); },
         {{"Partner_Id", QVariant(qint64(supplier))}}, true, 198, 273},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + ": " + c.what);
        auto* form = Open(QString::fromUtf8(c.screen));
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        March(*form);
        c.set(*form);
        ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
        const Rows shown = ShownRows(*form);
        EXPECT_EQ(shown, Direct(*form));
        EXPECT_EQ(shown.empty(), !c.rows);
        if (!std::isnan(c.qty)) {
            EXPECT_NEAR(Sum(*form, "QTY"), c.qty, 1e-6);
            EXPECT_NEAR(Sum(*form, "TOTALMONEY"), c.money, 1e-6);
        }
        for (const auto& [name, value] : c.sent) {
            const auto* e = form->ParamObject().Find(QString::fromLatin1(name));
            ASSERT_NE(e, nullptr) << name;
            EXPECT_EQ(e->value.isNull() || !e->value.isValid(), value.isNull() || !value.isValid()) << name;
            if (value.isValid() && !value.isNull()) {
                EXPECT_EQ(e->value.toLongLong(), value.toLongLong()) << name;
            }
        }
        ActionController().CloseAction(QString::fromUtf8(c.screen), false);
    }
}

// A bill line opens the goods' price history by caption with its goods and partner: the history
// of this year runs at once; without a partner it runs over every partner.
TEST_F(PriceHistoryAndSaleLists, ABillLineOpensThePriceHistoryOfItsGoodsAndPartner) {
    for (const bool withPartner : {true, false}) {
        SCOPED_TRACE(withPartner ? "goods and partner" : "goods, partner empty");
        TkvParams line;
        line.AddParam(QStringLiteral("p1"), QVariant(qint64(fix.x)));
        line.AddParam(QStringLiteral("p2"), withPartner ? QVariant(qint64(fix.kCustomer)) : QVariant());
        ASSERT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("销售历史价格查询"), line));
        auto* form = Shown(QStringLiteral("销售历史价格查询"));
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(form->Result().Active()) << tips.join(' ').toStdString();
        EXPECT_EQ(*form->LookupEdit(QStringLiteral("edGoods"))->Value(), fix.x);
        EXPECT_EQ(form->LookupEdit(QStringLiteral("edPartner"))->Value().has_value(), withPartner);
        // this year, not this month
        const QDate today = QDate::currentDate();
        EXPECT_EQ(form->edBeginDate->date(), QDate(today.year(), 1, 1));
        EXPECT_EQ(form->edEndDate->date(), today);
        const Rows shown = ShownRows(*form);
        EXPECT_EQ(shown, Direct(*form));
        EXPECT_FALSE(shown.empty());
        const auto* partner = form->ParamObject().Find(QStringLiteral("APARTNERID"));
        ASSERT_NE(partner, nullptr);
        EXPECT_EQ(partner->value.isValid() && !partner->value.isNull(), withPartner);
        // every line is of that goods; with the partner, every line is of that partner
        const std::string partnerName = Sql("SELECT NAME_ FROM PARTNER WHERE ID_ = " + std::to_string(fix.kCustomer)).at(0);
        auto& ds = form->Rows();
        for (std::size_t r = 0; r < ds.recordCount(); ++r)
            if (withPartner) {
                EXPECT_EQ(ds.visibleRow(r).values[static_cast<std::size_t>(ds.fieldIndex("PARTNERNAME"))].asString(), partnerName);
            }
        if (withPartner)
            for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
                form->resize(size);
                QCoreApplication::processEvents();
                Screenshot(form, QStringLiteral("kvQueries-price-history-%1").arg(size.width()));
            }
        ActionController().CloseAction(QStringLiteral("销售历史价格查询"), false);
    }
}

// "明细查询" of a brisk or slow-selling goods row opens the sale detail by goods with the row's
// conditions; its total is the row's money with tax.
TEST_F(PriceHistoryAndSaleLists, AGoodsRowDrillsIntoItsSaleDetail) {
    for (const char* caption : {"畅销商品统计", "滞销商品统计"}) {
        SCOPED_TRACE(caption);
        auto* form = Open(QString::fromUtf8(caption));
        ASSERT_NE(form, nullptr);
        March(*form);
        NoRetail(*form);
        ASSERT_TRUE(form->RunQuery());
        ASSERT_TRUE(form->LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(fix.x))));
        ASSERT_TRUE(form->DrillAction(QStringLiteral("actShowDetail"))->isEnabled());
        const double money = form->RowValue(QStringLiteral("SUM_WITHTAX")).toDouble();
        ASSERT_TRUE(form->RunDrill(QStringLiteral("actShowDetail")));
        auto* detail = Shown(QStringLiteral("销售明细查询(按商品)"));
        ASSERT_NE(detail, nullptr);
        ASSERT_TRUE(detail->Result().Active()) << tips.join(' ').toStdString();
        EXPECT_EQ(*detail->LookupEdit(QStringLiteral("edGoods"))->Value(), fix.x);
        EXPECT_EQ(detail->edBeginDate->date(), kMarchBegin);
        EXPECT_EQ(detail->edEndDate->date(), kMarchEnd);
        EXPECT_EQ(detail->ParamObject().Find(QStringLiteral("IncludeRetailBill"))->value.toInt(), 0);
        EXPECT_EQ(detail->ParamObject().Find(QStringLiteral("IncludeSaleBill"))->value.toInt(), 1);
        EXPECT_NEAR(Sum(*detail, "TOTALMONEY"), money, 1e-6);
        // the goods' size, unit and origin keep their widths
        for (const auto& [field, width] : {std::pair{"SPECAIL", 84}, std::pair{"UNIT", 53}, std::pair{"AREA", 99}})
            EXPECT_EQ(form->gdQuery->horizontalHeader()->sectionSize(form->ColumnOf(QString::fromLatin1(field))), width) << field;
        ActionController().CloseAction(QStringLiteral("销售明细查询(按商品)"), false);
        if (std::string(caption) == "畅销商品统计")
            for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
                form->resize(size);
                QCoreApplication::processEvents();
                Screenshot(form, QStringLiteral("kvQueries-brisk-%1").arg(size.width()));
            }
        ActionController().CloseAction(QString::fromUtf8(caption), false);
    }
}

// The slow-selling screen's pop-up: "未销售商品" keeps the goods never sold; "低销量商品" asks for a
// count (digits only) and keeps the goods sold at most that many; cancelled, the filter stays; a new
// query shows every goods again; on an empty result neither does anything.
TEST_F(PriceHistoryAndSaleLists, TheSlowSellingFilters) {
    auto* form = Open(QStringLiteral("滞销商品统计"));
    ASSERT_NE(form, nullptr);
    auto* unsold = form->findChild<QAction*>(QStringLiteral("miUnsold"));
    auto* low = form->findChild<QAction*>(QStringLiteral("miLowSales"));
    ASSERT_TRUE(unsold && low);
    ASSERT_TRUE(form->GridPopupMenu()->actions().contains(unsold));
    // answers the count dialog: types the keys, then presses the button
    const auto answer = [this](const QString& keys, const char* button, QString* shown = nullptr) {
        QTimer::singleShot(0, [this, keys, button, shown] {
            auto* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("低销量设置"));
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("cxTextEdit1"));
            tips.clear();
            QTest::keyClicks(edit, keys);
            if (shown) *shown = edit->text();
            Screenshot(dialog, QStringLiteral("kvQueries-TfmSetSaleCount"));
            dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        });
    };
    const auto counts = [form] { return Column(*form, "SALE_COUNT"); };

    // nothing to filter before a query
    unsold->trigger();
    EXPECT_FALSE(form->Result().Active());

    March(*form);
    ASSERT_TRUE(form->RunQuery());
    const std::size_t all = form->Rows().recordCount();
    const std::vector<double> before = counts();
    ASSERT_GT(all, 0u);
    const auto expected = [&before](double from, double to) {
        std::size_t n = 0;
        for (double v : before) n += v >= from && v <= to ? 1 : 0;
        return n;
    };
    ASSERT_GT(expected(0, 0), 0u) << "the fixture has goods never sold in March";
    ASSERT_GT(expected(1e-9, 5), 0u) << "and goods sold at most 5";

    unsold->trigger();
    EXPECT_EQ(form->Rows().recordCount(), expected(0, 0));
    for (double v : counts()) EXPECT_EQ(v, 0);

    // a letter is refused with the tip; the digits make 5
    QString typed;
    answer(QStringLiteral("5a"), "cxButton1", &typed);
    low->trigger();
    EXPECT_EQ(typed, QStringLiteral("5"));
    EXPECT_TRUE(tips.contains(QStringLiteral("请输入正确的数量!")));
    EXPECT_EQ(form->Rows().recordCount(), expected(1e-9, 5));
    for (double v : counts()) EXPECT_TRUE(v != 0 && v <= 5) << v;

    // cancelled: the filter stays
    const std::size_t lowRows = form->Rows().recordCount();
    answer(QStringLiteral("1"), "cxButton2");
    low->trigger();
    EXPECT_EQ(form->Rows().recordCount(), lowRows);

    // a new query shows every goods again
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(form->Rows().recordCount(), all);
    EXPECT_EQ(ShownRows(*form, true), Direct(*form));
}

// A clerk who may not see other users' bills finds the sale list's employee set to himself and
// locked; the list holds his bills only.
TEST_F(PriceHistoryAndSaleLists, TheSaleListOfAClerkWhoMayNotSeeOthersBills) {
    constexpr std::int64_t kClerk = 10101;
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), '查看其它人单据', '0', 10101)");
    // he may see cost, so that his list is the plain select's figure for figure
    Execute("DELETE FROM USERPERMIT WHERE NAME_ = '查看成本' AND USERID = 10101");
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), '查看成本', '1', 10101)");
    // he handled one of March's sales
    Execute("UPDATE BILL SET OPERATOR_ID = 10101 WHERE ID_ = " + std::to_string(fix.sale));
    LoginAs(kClerk, {0x392F6C3200D3D028, 0x122113CF00D3D028});
    if (HasFatalFailure()) return;

    auto* sale = Open(QStringLiteral("销售明细列表"));
    ASSERT_NE(sale, nullptr) << tips.join(' ').toStdString();
    auto* employee = sale->LookupEdit(QStringLiteral("edEmployee"));
    EXPECT_FALSE(employee->isEnabled());
    ASSERT_TRUE(employee->Value().has_value());
    EXPECT_EQ(*employee->Value(), kClerk);
    March(*sale);
    ASSERT_TRUE(sale->RunQuery()) << tips.join(' ').toStdString();
    EXPECT_EQ(sale->ParamObject().Find(QStringLiteral("EMPLOYEE_ID"))->value.toLongLong(), kClerk);
    const Rows shown = ShownRows(*sale);
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(shown, Direct(*sale));
    const std::string name = Sql("SELECT NAME_ FROM EMPLOYEES WHERE ID_ = 10101").at(0);
    auto& ds = sale->Rows();
    for (std::size_t r = 0; r < ds.recordCount(); ++r)
        EXPECT_EQ(ds.visibleRow(r).values[static_cast<std::size_t>(ds.fieldIndex("OPERATORNAME"))].asString(), name);
    for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
        sale->resize(size);
        QCoreApplication::processEvents();
        Screenshot(sale, QStringLiteral("kvQueries-sale-bill-lines-%1").arg(size.width()));
    }
    // the purchase list has no such lock
    auto* purchase = Open(QStringLiteral("采购明细列表"));
    ASSERT_NE(purchase, nullptr);
    EXPECT_TRUE(purchase->LookupEdit(QStringLiteral("edEmployee"))->isEnabled());
    EXPECT_FALSE(purchase->LookupEdit(QStringLiteral("edEmployee"))->Value().has_value());
}

} // namespace
} // namespace kvqueriestest
