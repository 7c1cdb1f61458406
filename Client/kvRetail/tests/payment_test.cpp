// The payment dialog "结算" (the change while typing, the checks before it closes, the arrows and
// Enter, a return paid in cash), the summary window, and the cash drawer's pulse sent to a printer
// stand-in on 127.0.0.1.
#include "RetailFixture.hpp"

#include "RetailDevices.hpp"
#include "fuBalance.hpp"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

using namespace kvretailtest;

Money M(const char* text) { return Money::parse(text); }

// Each row goes straight to TkvPayment without a dialog: the change is worked out first, then
// handed to Check together with the amounts. The limits are tried from both sides. With 0.01 due,
// cash of 100.01 leaves 100.00 and is refused, while 100.00 leaves 99.99 and closes.
TEST(Payment, TheChangeAndTheChecksFollowTheAmountsTyped) {
    const struct {
        const char* due;
        const char* cash;
        const char* card;
        bool typingCard;
        const char* change;
        const char* refusal;  // nullptr: the payment closes
    } cases[] = {
        {"36.50", "40.00", "0", false, "3.50", nullptr},
        {"36.50", "20.00", "16.50", true, "0.00", nullptr},
        {"36.50", "0", "40.00", true, "0.00", "银行卡支付金额不能大于本单总金额！"},
        {"36.50", "30.00", "0", false, "0.00", "输入金额不足，收款金额不能小于实际金额！"},
        {"0.01", "100.01", "0", false, "100.00", "找零售金额过大，找零金额不能大于等于100！"},
        {"0.01", "100.00", "0", false, "99.99", nullptr},
        {"31.50", "50.00", "10.00", true, "28.50", nullptr},
        {"31.50", "0", "31.50", true, "0.00", nullptr},
    };
    for (const auto& c : cases) {
        TkvPayment p{M(c.due), M(c.cash), M(c.card)};
        // The change stops at zero: 30.00 in cash against 36.50 due gives "0.00", not -6.50. The
        // shortage therefore can't be read from the change, and Check has to find it from the
        // amounts paid.
        const Money change = c.typingCard ? p.ChangeForCard() : p.ChangeForCash();
        EXPECT_EQ(MoneyText(change), QString::fromLatin1(c.change)) << c.due << " " << c.cash << " " << c.card;
        const auto refusal = p.Check(change);
        // An absent refusal and a nullptr in the table both become an empty string, so one
        // comparison covers the payments that close and those that don't.
        EXPECT_EQ(refusal.value_or(QString()), c.refusal ? QString::fromUtf8(c.refusal) : QString()) << c.cash << " " << c.card;
    }
    // a negative card is refused before its size is compared
    TkvPayment negative{M("10.00"), M("20.00"), M("-5.00")};
    // Cash of 20.00 with a card of -5.00 still covers 10.00 and leaves 5.00, so neither the
    // shortage nor the limit on change would stop it. The sign has to be checked by itself.
    EXPECT_EQ(negative.Check(M("5.00")).value_or(QString()), QStringLiteral("银行卡支付金额不能小于零！"));
}

// Catches the messages that the dialogs raise and answers Ok at once, so no message box waits for
// a click while a test sends keys.
class PaymentDialog : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = SetMessageHook([this](const TkvMessage& m) {
            tips << m.text;
            return TkvAnswer::Ok;
        });
    }
    // The hook holds a pointer to this fixture, so the earlier hook must be back in place before
    // the fixture is destroyed.
    void TearDown() override { SetMessageHook(previous_); }
    // Message texts in the order they came; last() is the newest.
    QStringList tips;

private:
    TkvMessageHook previous_;
};

TEST_F(PaymentDialog, TheClerkTypesCashMovesToTheCardWithTheArrowsAndSettlesWithEnter) {
    TfmBalance dialog(M("36.50"), false);
    dialog.show();
    // The dialog is opened with show(), which returns at once, so the test must wait for the
    // window before it relies on focus and visibility.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.edTotalMoney->text(), QStringLiteral("36.50"));
    EXPECT_TRUE(dialog.edCard->isVisible());
    EXPECT_EQ(dialog.Panel1->text(), QStringLiteral("通过上下键可以切换输入，输入金额后按“回车键”立即进行结算"));
    EXPECT_EQ(QApplication::focusWidget(), dialog.edCash);
    QTest::keyClicks(dialog.edCash, QStringLiteral("20"));
    EXPECT_EQ(dialog.edChange->text(), QStringLiteral("0.00"));
    // the card entered by key takes the digits typed, in place of its "0.00"
    QTest::keyClick(dialog.edCash, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), dialog.edCard);
    QTest::keyClicks(dialog.edCard, QStringLiteral("40"));
    EXPECT_EQ(dialog.edCard->text(), QStringLiteral("40"));
    // 20.00 + 40.00 - 36.50 = 23.50. The change follows the typing even while the card exceeds the
    // bill; the refusal comes with Enter.
    EXPECT_EQ(dialog.edChange->text(), QStringLiteral("23.50"));
    Screenshot(&dialog, "kvRetail-payment");
    // too much on the card: Enter refuses and the dialog stays
    QTest::keyClick(dialog.edCard, Qt::Key_Return);
    ASSERT_FALSE(tips.isEmpty());
    EXPECT_EQ(tips.last(), QStringLiteral("银行卡支付金额不能大于本单总金额！"));
    EXPECT_TRUE(dialog.isVisible());
    // the refused amount is still the one being typed, selected for the next
    EXPECT_EQ(QApplication::focusWidget(), dialog.edCard);
    // These digits replace the refused "40" because it is still selected; otherwise they would be
    // added to it. Now 20.00 + 16.50 meets 36.50 exactly.
    QTest::keyClicks(dialog.edCard, QStringLiteral("16.5"));
    QTest::keyClick(dialog.edCard, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), dialog.edCash);
    QTest::keyClick(dialog.edCash, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(MoneyText(dialog.Cash()), QStringLiteral("20.00"));
    EXPECT_EQ(MoneyText(dialog.Card()), QStringLiteral("16.50"));
    EXPECT_EQ(MoneyText(dialog.Change()), QStringLiteral("0.00"));
}

TEST_F(PaymentDialog, AReturnIsPaidBackInCashAtOnceAndALargeChangeTurnsRed) {
    TfmBalance refund(M("12.80"), true);
    refund.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&refund));
    EXPECT_FALSE(refund.edCard->isVisible());
    EXPECT_EQ(refund.height(), 179);
    EXPECT_EQ(refund.edCash->text(), QStringLiteral("12.80"));
    EXPECT_EQ(refund.Panel1->text(), QStringLiteral("输入金额后按“回车键”立即进行结算"));
    QTest::keyClick(refund.edCash, Qt::Key_Down);  // there is no card to go to
    EXPECT_EQ(QApplication::focusWidget(), refund.edCash);
    // A return starts with its whole amount filled in as cash, so Enter settles it with nothing
    // typed.
    QTest::keyClick(refund.edCash, Qt::Key_Return);
    EXPECT_EQ(refund.result(), QDialog::Accepted);
    EXPECT_EQ(MoneyText(refund.Cash()), QStringLiteral("12.80"));

    TfmBalance sale(M("0.50"), false);
    sale.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sale));
    EXPECT_EQ(sale.height(), 243);
    // Selecting the old text lets the new digits replace it. With 0.50 due, 100.50 leaves 100.00,
    // the amount at which Check refuses, and turns red; 100.49 leaves 99.99 and goes back to
    // black.
    sale.edCash->selectAll();
    QTest::keyClicks(sale.edCash, QStringLiteral("100.5"));
    EXPECT_EQ(sale.edChange->text(), QStringLiteral("100.00"));
    EXPECT_EQ(sale.edChange->palette().color(QPalette::Text), QColor(Qt::red));
    sale.edCash->selectAll();
    QTest::keyClicks(sale.edCash, QStringLiteral("100.49"));
    EXPECT_EQ(sale.edChange->text(), QStringLiteral("99.99"));
    EXPECT_EQ(sale.edChange->palette().color(QPalette::Text), QColor(Qt::black));
    QTest::keyClick(sale.edCash, Qt::Key_Escape);
    EXPECT_EQ(sale.result(), QDialog::Rejected);

    TfmRetailSummary summary(M("36.50"), M("40.00"), M("3.50"));
    summary.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&summary));
    EXPECT_EQ(summary.lbChange->text(), QStringLiteral("3.50"));
    Screenshot(&summary, "kvRetail-summary");
    QTest::keyClick(&summary, Qt::Key_Space);
    EXPECT_EQ(summary.result(), QDialog::Accepted);
}

// A receipt printer's port on 127.0.0.1 that keeps what it is sent.
class PrinterStandIn {
public:
    // Port 0 lets the system choose a free port. A failed listen isn't reported here, so the test
    // asserts isListening() first. Bytes are collected by the event loop, and nothing arrives
    // unless it runs.
    PrinterStandIn() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (auto* socket = server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { received += socket->readAll(); });
        });
    }
    // Valid while the server listens; after close() the port reads as 0.
    QString Target() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()); }
    QTcpServer server;
    QByteArray received;
};

TEST_F(PaymentDialog, TheDrawerPulseReachesThePrinterAndAMissingDrawerIsReported) {
    PrinterStandIn printer;
    ASSERT_TRUE(printer.server.isListening());
    EXPECT_TRUE(OpenCashDrawerOn(printer.Target()));
    // The pulse may come in several pieces, so the test waits for seven bytes before comparing the
    // whole.
    ASSERT_TRUE(WaitFor([&] { return printer.received.size() >= 7; }));
    EXPECT_EQ(printer.received.toHex(' '), QByteArray("1b 70 00 12 16 0d 0a"));
    EXPECT_TRUE(tips.isEmpty());

    // The port is noted before close() forgets it. Nothing listens there afterwards, which gives
    // an address that refuses the connection.
    const quint16 closed = printer.server.serverPort();
    printer.server.close();
    for (const QString& target : {QStringLiteral("tcp://127.0.0.1:%1").arg(closed), QStringLiteral("/nonexistent/lp9")}) {
        // Emptied for each target, so the comparison below proves one message per failure.
        tips.clear();
        EXPECT_FALSE(OpenCashDrawerOn(target));
        EXPECT_EQ(tips, QStringList{QStringLiteral("钱箱操作失败，请检查钱箱连接是否正常")}) << target.toStdString();
    }
}

} // namespace
