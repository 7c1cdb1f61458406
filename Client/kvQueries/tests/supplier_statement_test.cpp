// A supplier's side of both reconciliation screens on the hand-worked July of db/tests'
// partner_month.hpp, posted, reversed and settled through the services as the bill and payment
// screens do: the balance before July the screens start from, the balance after each row and
// after the last one, against the hand-worked figures and the report procedure's own balances.
#include "QueriesFixture.hpp"

#include "Reconciliation.hpp"
#include "partner_month.hpp"

#include "kv/client/ServiceProxy.hpp"

#include "zembra/data/stream.hpp"

#include <QLineEdit>
#include <QScrollBar>

#include <cmath>
#include <map>

namespace kvqueriestest {
namespace {

using zembra::db::report::PartnerMonth;
namespace posting = zembra::db::posting;

class SupplierStatement : public QueriesClient {
protected:
    static constexpr std::int64_t kByBill = 0x095A426301064B2C, kByDetail = 0x51F0D5BA01064B2C, kSettlement = 0x1B92D4CD01054B2C,
                                  kHistory = 0x631FE47000C7974C;
    void SetUp() override {
        Start(false);
        if (HasFatalFailure()) return;
        auto att = server.Attach();
        posting::Book book(att);
        month.build(book, {.post = [](std::int64_t id) { Post(id); },
                           .reverse = [](std::int64_t id) { return Post(id, true); },
                           .settle = [&](std::int64_t payment, std::int64_t bill, double money, double open) {
                               auto& finance = ServiceProxy().GetFinanceService();
                               auto rows = zembra::data::readDatasets(finance.GetAssignedBill(payment)).at(0);
                               PartnerMonth::AddSettlement(rows, book.newId(), payment, bill, money, open);
                               finance.UpdateData(zembra::data::writeDeltas(std::vector<zembra::data::Delta>{zembra::data::makeDelta(rows)}));
                           }});
        Framework().GetLookupInterface().LoadAllLookups();
    }
    // A reconciliation of one partner over July, as a receivable/payable screen's row opens it.
    template <class Form>
    Form* July(const char* caption, std::int64_t partner) {
        TkvParams list;
        list.AddParam(QStringLiteral("Type"), QStringLiteral("Partner"));
        list.AddParam(QStringLiteral("PartnerId"), QVariant(qint64(partner)));
        if (!ActionController().ExecuteWithParams(QString::fromUtf8(caption), list)) return nullptr;
        auto* form = dynamic_cast<Form*>(Shown(QString::fromUtf8(caption), {1200, 700}));
        if (!form) return nullptr;
        form->edBeginDate->setDate(QDate(2026, 7, 1));
        form->edEndDate->setDate(QDate(2026, 7, 31));
        return form->RunQuery() ? form : nullptr;
    }
    static double Figure(const QLineEdit* edit) { return QString(edit->text()).remove(QLatin1Char(',')).toDouble(); }
    // What a cell of the first row of a bill shows.
    static QString Cell(TfmQueryAction& form, const char* code, const char* field) {
        auto& ds = form.Rows();
        const int f = ds.fieldIndex("BILLCODE");
        for (std::size_t r = 0; f >= 0 && r < ds.recordCount(); ++r)
            if (ds.visibleRow(r).values[static_cast<std::size_t>(f)].asString() == code) {
                auto* model = form.gdQuery->model();
                return model->data(model->index(int(r), form.ColumnOf(QString::fromLatin1(field))), Qt::DisplayRole).toString();
            }
        return QStringLiteral("<no row>");
    }
    // A cell shows the figure (in any format) or the same text.
    static bool Shows(const QString& shown, const QString& expected) {
        bool figure = false, expectedFigure = false;
        const double x = QString(shown).remove(QLatin1Char(',')).toDouble(&figure), y = QString(expected).toDouble(&expectedFigure);
        return figure && expectedFigure ? std::abs(x - y) < 0.005 : shown == expected;
    }

    PartnerMonth month;
};

// Both screens start from the balance before July and end at the one before August, row by row as
// the movements run, for each supplier and customer of the month; 王, who may see cost, sees every
// row, figure and sum the administrator sees.
TEST_F(SupplierStatement, BothReconciliationsRunTheHandWorkedBalancesOfTheMonth) {
    struct Case {
        const char* what;
        std::int64_t PartnerMonth::*partner;
        double receivableBefore, payableBefore, receivableAfter, payableAfter;
    };
    const Case cases[] = {
        {"supplier A", &PartnerMonth::supplierA, 0, 1100, 0, 1000},
        {"supplier B", &PartnerMonth::supplierB, 0, 500, 0, 830},
        {"customer C", &PartnerMonth::customerC, 300, 0, 400, 0},
    };
    // what each screen shows of a partner: its rows, its sums and its balance before July
    struct Shown {
        Rows rows;
        std::vector<QString> texts;
        bool operator==(const Shown&) const = default;
    };
    const auto shown = [](TfmPartnerReconciliation& form, std::initializer_list<const char*> sums) {
        Shown s{ShownRows(form), {form.edPreRecieve->text(), form.edPrePay->text(), form.edPreRemain->text()}};
        for (const char* field : sums) s.texts.push_back(form.FooterText(QString::fromLatin1(field)));
        return s;
    };
    std::map<std::int64_t, std::pair<Shown, Shown>> administrators;
    for (const std::int64_t user : {std::int64_t(0), PartnerMonth::kOperator}) {
        SCOPED_TRACE(user ? "王, who may see cost" : "the administrator");
        if (user) {
            SetOption(user, "查看成本", "1");
            LoginAs(user, {kByBill, kByDetail});
            ASSERT_FALSE(HasFatalFailure());
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const std::int64_t partner = month.*c.partner;
            auto* byBill = July<TfmCheckPartnerAccountByBillQuery>("往来对账(按单据)", partner);
            ASSERT_NE(byBill, nullptr) << tips.join(' ').toStdString();
            auto* byDetail = July<TfmCheckPartnerAccountByDetailQuery>("往来对账(按明细)", partner);
            ASSERT_NE(byDetail, nullptr) << tips.join(' ').toStdString();
            for (TfmPartnerReconciliation* form : {static_cast<TfmPartnerReconciliation*>(byBill), static_cast<TfmPartnerReconciliation*>(byDetail)}) {
                SCOPED_TRACE(form->windowTitle().toStdString());
                EXPECT_NEAR(Figure(form->edPreRecieve), c.receivableBefore, 0.005);
                EXPECT_NEAR(Figure(form->edPrePay), c.payableBefore, 0.005);
                EXPECT_NEAR(Figure(form->edPreRemain), c.receivableBefore - c.payableBefore, 0.005);
            }
            EXPECT_NEAR(Column(*byBill, "PARTNERRECIEVE").back(), c.receivableAfter, 1e-4);
            EXPECT_NEAR(Column(*byBill, "PARTNERPAY").back(), c.payableAfter, 1e-4);
            EXPECT_NEAR(Column(*byBill, "REMAIN").back(), c.receivableAfter - c.payableAfter, 1e-4);
            // the detail's balances after each row are those the report procedure works out itself
            const auto direct = Direct(*byDetail);
            const auto detail = ShownRows(*byDetail);
            ASSERT_EQ(detail.size(), direct.size());
            EXPECT_EQ(detail, direct);
            EXPECT_NEAR(Column(*byDetail, "RECEIVE").back(), c.receivableAfter, 1e-4);
            EXPECT_NEAR(Column(*byDetail, "PAY").back(), c.payableAfter, 1e-4);
            const std::pair<Shown, Shown> seen{shown(*byBill, {"RECIEVESUM", "PAYSUM"}), shown(*byDetail, {"RECEIVESUM", "PAYSUM", "DELTASUM"})};
            if (!user) administrators[partner] = seen;
            else {
                EXPECT_TRUE(seen.first == administrators.at(partner).first) << "往来对账(按单据)";
                EXPECT_TRUE(seen.second == administrators.at(partner).second) << "往来对账(按明细)";
            }
            CloseScreens();
        }
    }
}

// A clerk without "查看成本" sees a purchase's money as "***" in both reconciliations and in
// 单据结算查询, and so every figure worked out from it (the balances after it, the sums); the
// receivable before July, a payment and a customer's side he sees as the administrator does. He
// pays no supplier (付款单 is not his), so the payable before July is withheld from him too.
TEST_F(SupplierStatement, AClerkWithoutTheCostRightSeesAPurchasesMoneyAsStarsAndWhatFollowsFromIt) {
    constexpr std::int64_t kClerk = 10101;
    SetOption(kClerk, "查看成本", "0");
    SetPermit(kClerk, TkvUserPermit::kPaymentScreenAction, -1);
    LoginAs(kClerk, {kByBill, kByDetail, kSettlement, kHistory});
    ASSERT_FALSE(HasFatalFailure());
    auto* byBill = July<TfmCheckPartnerAccountByBillQuery>("往来对账(按单据)", month.supplierA);
    ASSERT_NE(byBill, nullptr) << tips.join(' ').toStdString();
    auto* byDetail = July<TfmCheckPartnerAccountByDetailQuery>("往来对账(按明细)", month.supplierA);
    ASSERT_NE(byDetail, nullptr) << tips.join(' ').toStdString();
    auto* bills = Open(QStringLiteral("单据结算查询"));
    ASSERT_NE(bills, nullptr) << tips.join(' ').toStdString();
    bills->LookupEdit(QStringLiteral("edPartner"))->SetValue(month.supplierA);
    bills->edBeginDate->setDate(QDate(2026, 7, 1));
    bills->edEndDate->setDate(QDate(2026, 7, 31));
    ASSERT_TRUE(bills->RunQuery()) << tips.join(' ').toStdString();

    const QString stars = QStringLiteral("***");
    struct Case {
        TfmQueryAction* form;
        const char* code;
        const char* field;
        QString shown;
    };
    const Case cases[] = {
        {byBill, "J7-A1", "PAYSUM", stars},
        {byBill, "J7-A1", "PARTNERPAY", stars},
        {byBill, "J7-A1", "PARTNERRECIEVE", QStringLiteral("0")},
        {byBill, "J7-PAY1", "PAYSUM", QStringLiteral("-150")},
        {byBill, "J7-PAY1", "PARTNERPAY", stars},
        {byBill, "J7-PAY1", "REMAIN", stars},
        {byDetail, "J7-A1", "DISCPRICE", stars},
        {byDetail, "J7-A1", "PAYSUM", stars},
        {byDetail, "J7-A1", "DELTASUM", stars},
        {byDetail, "J7-PAY1", "DISCPRICE", QString()},
        {byDetail, "J7-PAY1", "PAYSUM", QStringLiteral("-150")},
        {byDetail, "J7-PAY1", "DELTASUM", QStringLiteral("150")},
        {byDetail, "J7-PAY1", "RECEIVE", QStringLiteral("0")},
        {byDetail, "J7-PAY1", "PAY", stars},
        {byDetail, "J7-PAY2", "DELTAREMAIN", stars},
        {bills, "J7-A1", "TOTALMONEY", stars},
        {bills, "J7-A1", "LEFTMONEY", stars},
        {bills, "J7-AR", "LEFTMONEY", stars},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Shows(Cell(*c.form, c.code, c.field), c.shown))
            << c.form->windowTitle().toStdString() << " " << c.code << " " << c.field << ": " << Cell(*c.form, c.code, c.field).toStdString();
    // by plain SQL: the detail's rows are what the report procedure answers this clerk, its NULLs
    // included, and a row of the reconciliation by bill withholds its voucher line's movement
    // where the bill's money is withheld from him and shows it otherwise
    EXPECT_EQ(ShownRows(*byDetail), Direct(*byDetail, kClerk));
    {
        auto& ds = byBill->Rows();
        const int id = ds.fieldIndex("ID_"), paid = ds.fieldIndex("PAYSUM");
        ASSERT_TRUE(id >= 0 && paid >= 0 && ds.recordCount() > 0);
        int withheld = 0;
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            const auto& row = ds.visibleRow(r).values;
            const auto stored = Sql("SELECT -A.DELTASUM, F_BILL_MONEYVISIBLE(" + std::to_string(kClerk) +
                                    ", B.BILLTYPE_ID) FROM CREDENCE A JOIN BILL B ON B.ID_ = A.BILL_ID JOIN ACCOUNT D ON D.ID_ = A.ACCOUNT_ID"
                                    " WHERE D.CODE_ = '2121' AND A.ID_ = " + row[std::size_t(id)].asString());
            ASSERT_EQ(stored.size(), 1u) << row[std::size_t(id)].asString();
            const auto bar = stored[0].find('|');
            if (stored[0].substr(bar + 1) == "0") {
                EXPECT_TRUE(row[std::size_t(paid)].isNull()) << stored[0];
                ++withheld;
            } else {
                EXPECT_NEAR(row[std::size_t(paid)].asDouble(), std::stod(stored[0].substr(0, bar)), 1e-4) << stored[0];
            }
        }
        EXPECT_GT(withheld, 0);
        EXPECT_LT(withheld, int(ds.recordCount()));
    }
    // a sum over a withheld cell is withheld; of the balance before the period the receivable is
    // shown, the payable (it sums the purchases' money: two of them a day apart would tell one) and
    // what is worked out of it are not, and the server sends it as 0
    for (const auto& [form, field] : {std::pair<TfmQueryAction*, const char*>{byBill, "PAYSUM"}, {byDetail, "PAYSUM"}, {byDetail, "DELTASUM"},
                                      {bills, "TOTALMONEY"}, {bills, "LEFTMONEY"}})
        EXPECT_EQ(form->FooterText(QString::fromLatin1(field)), stars) << form->windowTitle().toStdString() << " " << field;
    EXPECT_TRUE(Shows(byBill->FooterText(QStringLiteral("RECIEVESUM")), QStringLiteral("0")));
    for (auto* form : {static_cast<TfmPartnerReconciliation*>(byBill), static_cast<TfmPartnerReconciliation*>(byDetail)}) {
        EXPECT_NEAR(Figure(form->edPreRecieve), 0, 0.005);
        EXPECT_EQ(form->edPrePay->text(), stars);
        EXPECT_EQ(form->edPreRemain->text(), stars);
    }
    EXPECT_EQ(ServiceProxy().GetFinanceService().GetPartnerAccountPremain(rm::DateTime::fromCivil(2026, 7, 1), month.supplierA, -1, 2)->Pay,
              rm::Currency());
    ScreenshotsAtBothSizes(byBill, QStringLiteral("kvQueries-supplier-by-bill-without-cost"));
    ScreenshotsAtBothSizes(byDetail, QStringLiteral("kvQueries-supplier-by-detail-without-cost"));
    for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {  // its money columns, at the right end
        byDetail->resize(size);
        QCoreApplication::processEvents();
        byDetail->gdQuery->horizontalScrollBar()->setValue(byDetail->gdQuery->horizontalScrollBar()->maximum());
        QCoreApplication::processEvents();
        Screenshot(byDetail, QStringLiteral("kvQueries-supplier-by-detail-without-cost-money-%1x%2").arg(size.width()).arg(size.height()));
    }
    ScreenshotsAtBothSizes(bills, QStringLiteral("kvQueries-bill-settlement-without-cost"));

    // "结算明细" of the purchase: what each settlement paid, not what it left open of the purchase
    ASSERT_TRUE(bills->LocateRow(QStringLiteral("BILLID"), QVariant(qint64(month.a1))));
    ASSERT_TRUE(bills->RunDrill(QStringLiteral("actShowAssignDetail"))) << tips.join(' ').toStdString();
    auto* history = Shown(QStringLiteral("单据结算明细查询"));
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(Shows(Cell(*history, "J7-PAY1", "MONEY"), QStringLiteral("150")));
    EXPECT_EQ(Cell(*history, "J7-PAY1", "LEFTMONEY"), stars);
    ScreenshotsAtBothSizes(history, QStringLiteral("kvQueries-settlement-history-without-cost"));
    // what the stars stand for is there: the purchase's money and what the payment left of it
    auto att = server.Attach();
    EXPECT_EQ(kvsystemtest::SqlRows(att, "SELECT TOTALMONEY, LEFTMONEY FROM BILL WHERE ID_ = " + std::to_string(month.a1)),
              std::vector<std::string>{"200.0000|0.0000"});
    att.detach();

    // a customer's receivable side is his as the administrator's; the payable before the period, and
    // the balance after the receivable less it, stay withheld as for every partner
    auto* customer = July<TfmCheckPartnerAccountByBillQuery>("往来对账(按单据)", month.customerC);
    ASSERT_NE(customer, nullptr);
    EXPECT_TRUE(Shows(Cell(*customer, "J7-C1", "RECIEVESUM"), QStringLiteral("200")));
    EXPECT_TRUE(Shows(Cell(*customer, "J7-RC1", "PARTNERRECIEVE"), QStringLiteral("400")));
    EXPECT_TRUE(Shows(Cell(*customer, "J7-RC1", "REMAIN"), stars));
}

// A clerk without "查看成本" who pays suppliers (he may open 付款单, whose settlement grid shows him
// what is open of each purchase) sees the supplier's payable before July as the books hold it, and
// the balance after the receivable less it; a purchase's movement stays "***", and so does the
// payable run from it.
TEST_F(SupplierStatement, APayerWithoutTheCostRightSeesThePayableBeforeThePeriodAndNoPurchasesMoney) {
    constexpr std::int64_t kClerk = 10101;
    SetOption(kClerk, "查看成本", "0");
    SetPermit(kClerk, TkvUserPermit::kPaymentScreenAction, -1);
    SetPermit(kClerk, TkvUserPermit::kPaymentScreenAction, 1);
    LoginAs(kClerk, {kByBill, kByDetail});
    ASSERT_FALSE(HasFatalFailure());
    auto att = server.Attach();
    const auto before = kvsystemtest::SqlRows(att, "SELECT RECIEVE, PAY FROM P_GETPARTNERPREREMAIN('2026-07-01', " + std::to_string(month.supplierA) + ", -1, 2)");
    att.detach();
    ASSERT_EQ(before.size(), 1u);
    const double receive = std::stod(before[0].substr(0, before[0].find('|'))), pay = std::stod(before[0].substr(before[0].find('|') + 1));
    ASSERT_NE(pay, 0.0) << "the supplier owed something before July";
    for (auto* form : {static_cast<TfmPartnerReconciliation*>(July<TfmCheckPartnerAccountByBillQuery>("往来对账(按单据)", month.supplierA)),
                       static_cast<TfmPartnerReconciliation*>(July<TfmCheckPartnerAccountByDetailQuery>("往来对账(按明细)", month.supplierA))}) {
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        SCOPED_TRACE(form->windowTitle().toStdString());
        EXPECT_NEAR(Figure(form->edPrePay), pay, 0.005);
        EXPECT_NEAR(Figure(form->edPreRemain), receive - pay, 0.005);
    }
    auto* byBill = Shown(QStringLiteral("往来对账(按单据)"), {1200, 700});
    EXPECT_TRUE(Shows(Cell(*byBill, "J7-A1", "PAYSUM"), QStringLiteral("***")));
    EXPECT_TRUE(Shows(Cell(*byBill, "J7-A1", "PARTNERPAY"), QStringLiteral("***")));
    EXPECT_TRUE(Shows(Cell(*byBill, "J7-PAY1", "PARTNERPAY"), QStringLiteral("***")));
}

} // namespace
} // namespace kvqueriestest
