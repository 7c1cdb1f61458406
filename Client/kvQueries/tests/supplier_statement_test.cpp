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

namespace kvqueriestest {
namespace {

using zembra::db::report::PartnerMonth;
namespace posting = zembra::db::posting;

class SupplierStatement : public QueriesClient {
protected:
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

    PartnerMonth month;
};

// Both screens start from the balance before July and end at the one before August, row by row as
// the movements run, for each supplier and customer of the month.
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
        const auto shown = ShownRows(*byDetail);
        ASSERT_EQ(shown.size(), direct.size());
        EXPECT_EQ(shown, direct);
        EXPECT_NEAR(Column(*byDetail, "RECEIVE").back(), c.receivableAfter, 1e-4);
        EXPECT_NEAR(Column(*byDetail, "PAY").back(), c.payableAfter, 1e-4);
        CloseScreens();
    }
}

} // namespace
} // namespace kvqueriestest
