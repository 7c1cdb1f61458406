// A sale with an allowance as a clerk enters it on the sale screen: the screen, the printed bill,
// the bill's row, its vouchers, the customer's balance and the give-up report all give the same
// final amount, the lines' sum less the allowance.
#include "BillFixture.hpp"

#include "PdfText.hpp"
#include "fuQueryAction.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/Printing.hpp"
#include "zembra/testing/TestPaths.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QTest>
#include <QToolButton>

namespace {

using namespace kvbilltest;
using billmath::Num;

// Adds what the allowance sale needs beyond BillClient: the query module behind the report, and
// helpers that type into and read the sale screen's header editors through the widgets themselves.
class Allowance : public BillClient {
protected:
    void SetUp() override {
        BillClient::SetUp();
        // A fatal failure in the base SetUp returns only from that method, so it is checked again
        // here before another module is loaded.
        if (HasFatalFailure()) return;
        UseModule("kvQueries");
    }
    void TearDown() override {
        CloseScreens();
        BillClient::TearDown();
    }
    // Selecting the old text first makes the typed keys replace it, and Return ends the entry. A
    // failed assertion leaves only this helper; the test itself runs on.
    static void TypeHeader(TfmBillWithGoodsActionForm* form, const char* field, const QString& text) {
        auto* edit = qobject_cast<QLineEdit*>(form->HeaderEditor(QString::fromLatin1(field)));
        ASSERT_TRUE(edit) << field;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    // ASSERT_ macros need a void function, so a missing editor comes back as a marker text that
    // equals no amount and shows up in the failed comparison.
    static QString HeaderText(TfmBillWithGoodsActionForm* form, const char* field) {
        auto* edit = qobject_cast<QLineEdit*>(form->HeaderEditor(QString::fromLatin1(field)));
        return edit ? edit->text() : QStringLiteral("<no editor>");
    }
};

TEST_F(Allowance, ASaleShowsPrintsBooksAndReportsItsFinalAmount) {
    const auto goods = SaleGoods(1).at(0);
    auto* form = OpenBillScreen("销售出库单");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    // This is the engine the form itself shows, so values set here reach the header editors; only
    // the allowance and the money received are typed.
    e.SetHeader("PARTNER_ID", kCustomer);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    e.AddGoods({goods.Id});
    e.SetLine(0, "QTY", Num(2.0));
    // With no tax and no discount the line is plainly quantity times price: 2 × 107.20 = 214.40.
    e.SetLine(0, "TAXRATE", Num(0.0));
    e.SetLine(0, "DISCRATE", Num(100.0));
    e.SetLine(0, "PRICE", Num(107.2));
    QCoreApplication::processEvents();
    ASSERT_EQ(HeaderText(form, "TOTALMONEY"), QStringLiteral("214.40"));
    TypeHeader(form, "GIVEUPMONEY", QStringLiteral("4.40"));
    TypeHeader(form, "CURMONEY", QStringLiteral("100"));
    // The same field now shows the sum less the allowance: 214.40 − 4.40 = 210.00.
    EXPECT_EQ(HeaderText(form, "TOTALMONEY"), QStringLiteral("210.00"));
    EXPECT_EQ(HeaderText(form, "CURMONEY"), QStringLiteral("100.00"));
    for (const int width : {1024, 1366}) {
        form->resize(width, 768);
        QCoreApplication::processEvents();
        Screenshot(form, QStringLiteral("kvBillActions-sale-allowance-%1").arg(width));
    }

    // more received than the final amount is refused; the final amount itself goes through
    TypeHeader(form, "CURMONEY", QStringLiteral("210.01"));
    // One cent above the final amount is enough for a refusal, which is read back as the last tip.
    form->Run("actSave");
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("收款金额￥210.01, 不能大于最终成交金额￥210.00，请检查！"));
    // The later figures rest on 100 received, so the refused amount is replaced before saving.
    TypeHeader(form, "CURMONEY", QStringLiteral("100"));
    form->Run("actSave");
    // Posting needs a saved bill, hence a fatal check between the two commands.
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    // The id is kept as text of its own because the report step still needs it after the engine is
    // gone.
    const std::string bill = std::to_string(e.BillId());

    // What is left is the final amount less the money received: 210 − 100 = 110.
    EXPECT_EQ(One("SELECT TOTALMONEY || '|' || GIVEUPMONEY || '|' || CURMONEY || '|' || LEFTMONEY FROM BILL WHERE ID_ = " + bill),
              "210.0000|4.4000|100.0000|110.0000");
    // the customer owes 210 and paid 100 of it; the sale is income before the allowance
    const auto voucher = [&](const char* account) {
        return One("SELECT SUM(C.DEBIT) || '|' || SUM(C.CREDIT) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID WHERE C.BILL_ID = " +
                   bill + " AND A.CODE_ = '" + account + "'");
    };
    EXPECT_EQ(voucher("1131"), "210.0000|100.0000");
    EXPECT_EQ(voucher("5101"), "0.0000|214.4000");
    EXPECT_EQ(voucher("55060004"), "4.4000|0.0000");

    // the printed bill: the allowance, the final amount, what was received and what is left
    IkvBillPrint& print = Framework().GetBillPrintInterface();
    print.LoadBill(e.BillId());
    TkvPrinter& printer = print.BillPrinter(SaleBill().ActionId, QStringLiteral("销售出库单"));
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    const QString file = QString::fromStdString((data.Path() / "sale-allowance.pdf").string());
    pdf.setOutputFileName(file);
    printer.PrintTo(pdf);
    // All white space goes, line breaks included, so a label and its amount match however the
    // extraction splits them.
    const QString text = zembra::report::testing::pdfText(file).simplified().remove(QLatin1Char(' '));
    // The last text is the final amount, 210 yuan, in Chinese capital numerals.
    for (const char* shown : {"整单折让：4.40", "成交金额：210.00", "本次收付：100.00", "本单余额：110.00", "贰佰壹拾元整"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << " in " << text.toStdString();
    // The picture is only for viewing: the exit code is not checked, so the test does not depend
    // on the tool being installed.
    QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-singlefile"),
                                                   file, QString::fromUtf8(zembra::testing::TestPath("Screenshots")) +
                                                             QStringLiteral("/kvBillActions-sale-allowance-print")});

    // the give-up report (the clerk may open it); logging in again closes the sale screen and its engine: 214.40 before the allowance, 4.40 off, 210.00 after
    SetPermit(kClerk, 0x6C70B67301054B2C, 1);
    // From this login on, form and e must not be used.
    LoginAs("10101", "123456");
    Framework().GetLookupInterface().LoadAllLookups();
    kv::client::TkvParams params;
    params.AddParam(QStringLiteral("p1"), QVariant::fromValue<qlonglong>(kCustomer));
    // Both dates are today, since the sale was entered without setting a bill date.
    params.AddParam(QStringLiteral("p2"), QDate::currentDate());
    params.AddParam(QStringLiteral("p3"), QDate::currentDate());
    ASSERT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("销售优惠明细(按客户)"), params)) << dialogs.LastTip().toStdString();
    auto* action = ActionController().OpenAction(QStringLiteral("销售优惠明细(按客户)"));
    auto* report = action ? qobject_cast<kv::queries::TfmQueryAction*>(action->Form()) : nullptr;
    ASSERT_TRUE(report);
    // The row is found by bill id, as the customer may have other sales; the values below are read
    // from the row located here.
    ASSERT_TRUE(report->LocateRow(QStringLiteral("BILLID"), QVariant::fromValue<qlonglong>(std::stoll(bill))));
    EXPECT_DOUBLE_EQ(report->RowValue(QStringLiteral("TOTALTAXMONEY")).toDouble(), 214.40);
    EXPECT_DOUBLE_EQ(report->RowValue(QStringLiteral("GIVEUPMONEY")).toDouble(), 4.40);
    EXPECT_DOUBLE_EQ(report->RowValue(QStringLiteral("TOTALMONEY")).toDouble(), 210.00);
}

} // namespace
