// Settlement at the till, keys only: Enter on the empty input line opens "结算", the cash and card
// typed into it become the bill's payment lines, the bill is saved and posted by the server, the
// drawer's pulse and the receipt's ESC/POS go to printer stand-ins on 127.0.0.1, the summary shows,
// a new bill starts. Every figure is checked by plain SQL.
#include "TillFixture.hpp"

#include "RetailReceipt.hpp"
#include "RetailSettlement.hpp"
#include "fuBalance.hpp"

#include <QFile>
#include <QPrinterInfo>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include "zembra/testing/TestPaths.hpp"

namespace {

using namespace kvretailtest;

// A printer's port on 127.0.0.1 that keeps what each connection sent.
class PrinterStandIn {
public:
    PrinterStandIn() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (auto* socket = server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { received += socket->readAll(); });
        });
    }
    QString Target() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()); }
    QTcpServer server;
    QByteArray received;
};

class Settlement : public TillClient {
protected:
    void UsePrinters(bool drawer) {
        TkvRetailConfig c;
        c.ReceiptPrinter = receipt.Target();
        c.DrawerPort = till.Target();
        c.OpenDrawer = drawer;
        c.ReceiptPaper = 58;
        c.SaveConfig();
    }
    std::string BillOf(std::int64_t billId, const std::string& what) {
        return One("SELECT " + what + " FROM BILL WHERE ID_ = " + std::to_string(billId));
    }
    PrinterStandIn receipt, till;
};

TEST_F(Settlement, CashWithChangeSavesPostsOpensTheDrawerPrintsAndStartsANewBill) {
    UsePrinters(true);
    const auto goods = ShopGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    auto* s = OpenTill();
    ASSERT_TRUE(s) << dialogs.tips.join('\n').toStdString();
    Scan(s, goods[0].Barcode);
    Scan(s, goods[1].Code);
    const std::int64_t billId = Bill().BillId();
    const std::string before0 = One("SELECT QTY FROM STOCK WHERE GOODSID = " + std::to_string(goods[0].Id) + " AND STOREHOUSE_ID = " +
                                    std::to_string(kShopStore));
    // cash: the next whole ten above the total
    const auto total = Bill().GetTotal();
    const double due = total.toDouble();
    const int cash = (static_cast<int>(due) / 10 + 1) * 10;
    const QString change = MoneyText(zd::Numeric(cash, 0) - total);
    Answer({QString::number(cash), QString()});
    Key(s, Qt::Key_Return);  // the empty line settles
    EXPECT_EQ(shownDue, MoneyText(total));
    EXPECT_EQ(summaryChange, change);
    // the bill: saved, posted, one cash line of the money kept
    EXPECT_EQ(BillOf(billId, "BILLSTATUS"), "1") << dialogs.tips.join('\n').toStdString();
    EXPECT_EQ(One("SELECT PAYMENTTYPE_ID || '|' || CAST(MONEY AS NUMERIC(18,2)) FROM BILLPAYMENT WHERE BILL_ID = " + std::to_string(billId)),
              "1|" + MoneyText(total).toStdString());
    EXPECT_EQ(One("SELECT CAST(RECEIVED AS NUMERIC(18,2)) || '|' || CAST(\"CHANGE\" AS NUMERIC(18,2)) FROM RETAILPAYMENT WHERE BILL_ID = " +
                  std::to_string(billId)),
              QString::number(cash).toStdString() + ".00|" + change.toStdString());
    EXPECT_NE(One("SELECT QTY FROM STOCK WHERE GOODSID = " + std::to_string(goods[0].Id) + " AND STOREHOUSE_ID = " + std::to_string(kShopStore)),
              before0);
    // the drawer's pulse, then the receipt in ESC/POS
    ASSERT_TRUE(WaitFor([&] { return till.received.size() >= 7 && receipt.received.endsWith(QByteArray::fromHex("1d564200")); }));
    EXPECT_EQ(till.received.toHex(' '), QByteArray("1b 70 00 12 16 0d 0a"));
    const QByteArray& bytes = receipt.received;
    EXPECT_TRUE(bytes.startsWith(QByteArray::fromHex("1b401c26")));
    auto gb = QStringDecoder("GB18030");
    const QString text = gb(bytes);
    const std::string code = BillOf(billId, "CODE_");
    const QString shop = QString::fromStdString(One("SELECT NAME_ FROM SHOP WHERE ID_ = " + BillOf(billId, "SRCSHOP_ID")));
    ASSERT_FALSE(shop.isEmpty());
    for (const QString& part : {QStringLiteral("零售单"), QStringLiteral("门店：") + shop, QString::fromStdString(code), QStringLiteral("合计：") + MoneyText(total),
                                QStringLiteral("找零：") + change, QStringLiteral("现金：") + QString::number(cash) + ".00"})
        EXPECT_TRUE(text.contains(part)) << part.toStdString();
    const std::string name = One("SELECT NAME_ FROM GOODS WHERE ID_ = " + std::to_string(goods[0].Id));
    EXPECT_TRUE(text.contains(QString::fromStdString(name).left(4))) << name;
    // a new bill is on the screen
    EXPECT_NE(Bill().BillId(), billId);
    EXPECT_TRUE(dialogs.tips.isEmpty()) << dialogs.tips.join('\n').toStdString();
}

TEST_F(Settlement, AMixedPaymentWritesACashAndACardLine) {
    const auto goods = ShopGoods(1);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    Scan(s, goods[0].Barcode);
    Type(s, QStringLiteral("3"));
    Key(s, Qt::Key_F2);  // three of it
    const std::int64_t billId = Bill().BillId();
    const auto total = Bill().GetTotal();
    const auto cash = zd::Numeric(100, 2);  // 1.00
    ASSERT_GT(total, cash);
    const QString card = MoneyText(total - cash);
    Answer({QStringLiteral("1"), card});
    Key(s, Qt::Key_Return);
    EXPECT_EQ(summaryChange, QStringLiteral("0.00"));
    EXPECT_EQ(Sql("SELECT PAYMENTTYPE_ID || '|' || CAST(MONEY AS NUMERIC(18,2)) FROM BILLPAYMENT WHERE BILL_ID = " + std::to_string(billId) +
                  " ORDER BY PAYMENTTYPE_ID"),
              (std::vector<std::string>{"1|1.00", "2|" + card.toStdString()}));
    EXPECT_EQ(BillOf(billId, "BILLSTATUS"), "1");
}

// A split payment by keys alone, over the till: Down to the card and its amount typed; Enter with
// too little is refused (the message box takes the focus while it is up) and leaves the card ready
// for the next amount; Up to the cash, its amount typed, Enter settles with the change.
TEST_F(Settlement, CardTenAndCashFiveByKeysSettleWithTheRightChange) {
    UsePrinters(false);
    const auto goods = ShopGoods(1);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    Scan(s, goods[0].Barcode);
    Type(s, QStringLiteral("12.5"));
    Key(s, Qt::Key_F2, Qt::ShiftModifier);  // "修改价格"
    ASSERT_EQ(MoneyText(Bill().GetTotal()), QStringLiteral("12.50")) << dialogs.tips.join('\n').toStdString();
    const std::int64_t billId = Bill().BillId();
    QStringList tips;
    const TkvMessageHook previous = SetMessageHook([&](const TkvMessage& m) {
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        tips << m.text;
        return TkvAnswer::Ok;
    });
    QString focusAfterRefusal;  // the focused field's name: the dialog and its fields are gone when it is read
    SetModalHook([&](QDialog& d) {
        auto* balance = qobject_cast<TfmBalance*>(&d);
        if (!balance) {
            if (auto* summary = qobject_cast<TfmRetailSummary*>(&d)) summaryChange = summary->lbChange->text();
            return static_cast<int>(QDialog::Accepted);
        }
        QTimer::singleShot(10000, &d, &QDialog::reject);  // a step that went wrong ends the test, not the run
        QTimer::singleShot(0, &d, [&, balance] {
            const auto press = [](Qt::Key key) {
                if (QWidget* focused = QApplication::focusWidget()) QTest::keyClick(focused, key);
            };
            const auto type = [](const QString& text) {
                if (QWidget* focused = QApplication::focusWidget()) QTest::keyClicks(focused, text);
            };
            // the keys go where the clerk's would: to the dialog once it is the active window
            if (!QTest::qWaitFor([balance] { return QApplication::activeWindow() == balance; })) return;
            press(Qt::Key_Down);
            type(QStringLiteral("10"));
            press(Qt::Key_Return);
            if (QWidget* focused = QApplication::focusWidget()) focusAfterRefusal = focused->objectName();
            press(Qt::Key_Up);
            type(QStringLiteral("5"));
            kvsystemtest::ScreenshotOnScreens(balance, QStringLiteral("kvRetail-payment-split-by-keys"));
            press(Qt::Key_Return);
        });
        return d.exec();
    });
    Key(s, Qt::Key_Return);
    SetMessageHook(previous);
    EXPECT_EQ(tips, QStringList{QStringLiteral("输入金额不足，收款金额不能小于实际金额！")});
    EXPECT_EQ(focusAfterRefusal, QStringLiteral("edCard"));
    EXPECT_EQ(summaryChange, QStringLiteral("2.50"));
    EXPECT_EQ(BillOf(billId, "BILLSTATUS"), "1") << dialogs.tips.join('\n').toStdString();
    EXPECT_EQ(Sql("SELECT PAYMENTTYPE_ID || '|' || CAST(MONEY AS NUMERIC(18,2)) FROM BILLPAYMENT WHERE BILL_ID = " + std::to_string(billId) +
                  " ORDER BY PAYMENTTYPE_ID"),
              (std::vector<std::string>{"1|2.50", "2|10.00"}));
    EXPECT_EQ(One("SELECT CAST(RECEIVED AS NUMERIC(18,2)) || '|' || CAST(\"CHANGE\" AS NUMERIC(18,2)) FROM RETAILPAYMENT WHERE BILL_ID = " +
                  std::to_string(billId)),
              "15.00|2.50");
}

// A till without keys of its own works with the shipped ones: F1 opens the settings (their page
// "快捷键" lists the keys), F2 changes the quantity.
TEST_F(Settlement, ANewTillWorksWithTheShippedKeys) {
    std::filesystem::remove(TkvRetailShortcuts::ShortcutsFile());
    const auto goods = ShopGoods(1);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    QStringList shown;
    SetModalHook([&](QDialog& d) {
        shown << QString::fromLatin1(d.metaObject()->className());
        return static_cast<int>(QDialog::Rejected);
    });
    Key(s, Qt::Key_F1);
    EXPECT_EQ(shown, QStringList{QStringLiteral("kv::retail::TfmRetailSetup")});
    Scan(s, goods[0].Barcode);
    Type(s, QStringLiteral("2"));
    Key(s, Qt::Key_F2);
    EXPECT_EQ(Bill().GetTotalQty().toDouble(), 2.0) << dialogs.tips.join('\n').toStdString();
}

TEST_F(Settlement, ACancelledPaymentLeavesTheBillOnTheScreen) {
    const auto goods = ShopGoods(1);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    Scan(s, goods[0].Barcode);
    const std::int64_t billId = Bill().BillId();
    // Esc in the payment dialog, shown over the till: nothing is written
    SetModalHook([](QDialog& d) {
        QTimer::singleShot(50, &d, [&d] {
            QTest::keyClick(qobject_cast<TfmBalance*>(&d)->edCash, Qt::Key_Escape);
        });
        return d.exec();
    });
    Key(s, Qt::Key_Return);
    EXPECT_EQ(BillOf(billId, "COUNT(*)"), "0");
    EXPECT_EQ(Bill().BillId(), billId);
}

TEST_F(Settlement, TheReceiptOfA58And80MillimetreRollAndItsPreviewLayout) {
    const auto goods = ShopGoods(1);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    Scan(s, goods[0].Barcode);
    const std::int64_t billId = Bill().BillId();
    PayCashAndSave("100");
    ASSERT_EQ(BillOf(billId, "COUNT(*)"), "1");
    for (int paper : {58, 80}) {
        TkvRetailConfig c;
        c.ReceiptPaper = paper;
        TkvRetailPrinter printer(c, false);
        printer.FetchPrintData(billId);
        const auto report = printer.Prepare();
        ASSERT_EQ(report->pageCount(), 1);
        EXPECT_DOUBLE_EQ(report->reportTemplate().page.width, paper);
        // every line fits the roll's columns (a wide character takes two)
        const QByteArray bytes = printer.EscPos();
        const int columns = paper == 58 ? 32 : 48;
        for (const QByteArray& line : bytes.split('\n')) {
            QByteArray plain;
            for (char ch : line)
                if (static_cast<unsigned char>(ch) >= 0x20) plain += ch;
            EXPECT_LE(QString(QStringDecoder("GB18030")(plain)).size(), columns + 4) << paper;
        }
        report->pageImage(0, 150).save(QString(zembra::testing::TestPath("Screenshots")) + QStringLiteral("/kvRetail-receipt-%1mm.png").arg(paper));
    }
    // a reprint of the last receipt sends the same bytes again
    TkvRetailConfig c;
    c.ReceiptPrinter = receipt.Target();
    TkvRetailPrinter printer(c, false);
    ASSERT_TRUE(printer.PrintBill(billId));
    ASSERT_TRUE(WaitFor([&] { return receipt.received.endsWith(QByteArray::fromHex("1d564200")); }));
    const QByteArray first = receipt.received;
    receipt.received.clear();
    ASSERT_TRUE(printer.PrintBill(billId));
    ASSERT_TRUE(WaitFor([&] { return receipt.received.endsWith(QByteArray::fromHex("1d564200")); }));
    EXPECT_EQ(receipt.received, first);
}

// The receipt of a sale settled by keys, its number and date then fixed, sent to the printer stand-in
// on 127.0.0.1 for a 58 and an 80 mm roll: byte for byte the reference kept beside the tests
// (tests/data/receipt-<paper>mm.hex, the bytes in hex, one printed line a line). A reference that is
// not there yet is written and the test fails, to be looked at before it is kept.
TEST_F(Settlement, TheReceiptBytesOfASaleEqualTheReference) {
    const auto goods = ShopGoods(1);
    ASSERT_EQ(goods.size(), 1u);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    Scan(s, goods[0].Barcode);
    Type(s, QStringLiteral("2"));
    Key(s, Qt::Key_F2);
    const std::int64_t billId = Bill().BillId();
    Answer({QStringLiteral("10"), QString()});
    Key(s, Qt::Key_Return);
    ASSERT_EQ(BillOf(billId, "BILLSTATUS"), "1") << dialogs.tips.join('\n').toStdString();
    Execute("UPDATE BILL SET CODE_ = 'LSD01-20261201-0007', BILLDATE = '2026-12-01 09:30:00' WHERE ID_ = " + std::to_string(billId));
    for (int paper : {58, 80}) {
        TkvRetailConfig c;
        c.ReceiptPrinter = receipt.Target();
        c.ReceiptPaper = paper;
        TkvRetailPrinter printer(c, false);
        receipt.received.clear();
        ASSERT_TRUE(printer.PrintBill(billId));
        ASSERT_TRUE(WaitFor([&] { return receipt.received.endsWith(QByteArray::fromHex("1d564200")); }));
        QByteArray hex;
        for (const QByteArray& line : receipt.received.split('\n')) hex += line.toHex(' ') + '\n';
        QFile file((QString::fromUtf8(zembra::testing::TestPath("TestData")) + QStringLiteral("/receipt-%1mm.hex")).arg(paper));
        if (!file.exists()) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(hex);
            ADD_FAILURE() << "reference written: " << file.fileName().toStdString();
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(hex, file.readAll()) << paper << " mm:\n" << QString(QStringDecoder("GB18030")(receipt.received)).toStdString();
    }
    // no receipt printer named and none on the system: the clerk is told nothing came out
    if (QPrinterInfo::defaultPrinter().isNull()) {
        TkvRetailConfig c;
        TkvRetailPrinter printer(c, false);
        EXPECT_FALSE(printer.PrintBill(billId));
        EXPECT_EQ(dialogs.LastTip(), QStringLiteral("小票打印失败：没有可用的打印机"));
    }
}

} // namespace

namespace {

using namespace kvretailtest;

// A bill as the settlement sees it, with what the settlement did to it.
class RecordedBill : public IkvRetailSettlement {
public:
    RecordedBill() {
        payments = zd::Dataset("BillPayment", {{"ID_", zd::FieldType::BigInt},
                                               {"CD_", zd::FieldType::Timestamp},
                                               {"MD_", zd::FieldType::Timestamp},
                                               {"BILL_ID", zd::FieldType::BigInt},
                                               {"PAYMENTTYPE_ID", zd::FieldType::BigInt},
                                               {"MONEY", zd::FieldType::Numeric, 0, 4}});
        payments.loaded();
    }
    Numeric Total() override { return total; }
    Numeric GiveupMoney() override { return giveup; }
    bool IsReturnMode() override { return false; }
    const TkvRetailConfig& Config() override { return config; }
    void SetPayment(const Numeric& cash, const Numeric&, const Numeric& change) override { log << "pay " + MoneyText(cash) + " " + MoneyText(change); }
    std::int64_t BillId() override { return 77; }
    zd::Dataset& Payments() override { return payments; }
    void ClearPayments() override {
        payments.clear();
        log << "clear";
    }
    void SaveBill() override {
        log << "save";
        if (refuse) throw std::runtime_error("服务器拒绝保存");
    }
    void UpdateView() override { log << "view"; }
    void PrintReceipt() override { log << "print"; }
    void NewBill() override { log << "new"; }
    QWidget* Screen() override { return nullptr; }
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (std::size_t r = 0; r < payments.recordCount(); ++r) {
            const auto& v = payments.visibleRow(r).values;
            out.push_back(v[4].asString() + "|" + MoneyText(v[5].asNumeric()).toStdString());
        }
        return out;
    }
    TkvRetailConfig config;
    Numeric total = Numeric::parse("36.50"), giveup = Numeric(0, 2);
    zd::Dataset payments;
    QStringList log;
    bool refuse = false;
};

TEST_F(Settlement, TheSettlementRefusesUnsetPaymentTypesAndAnAllowanceAboveTheTotal) {
    RecordedBill bill;
    bill.config.PrintMode = TkvRetailPrintMode::rpmNone;
    bill.config.DefaultCardPaymentTypeId = -1;
    EXPECT_THROW(RunSettlement(bill), TkvSilentAbort);
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("支付方式没有正确配置，请先配置！"));
    bill.config.DefaultCardPaymentTypeId = kCardType;
    bill.giveup = Numeric::parse("36.51");
    EXPECT_THROW(RunSettlement(bill), TkvSilentAbort);
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("当前折让金额大于单据总金额，不能结算！"));
    EXPECT_TRUE(bill.log.isEmpty());

    // an allowance of 5.00: 31.50 is due, the cash line keeps cash less change
    bill.giveup = Numeric::parse("5.00");
    Answer({QStringLiteral("40"), QString()});
    EXPECT_TRUE(RunSettlement(bill));
    EXPECT_EQ(shownDue, QStringLiteral("31.50"));
    EXPECT_EQ(bill.Lines(), (std::vector<std::string>{"1|31.50"}));
    EXPECT_EQ(bill.log, (QStringList{"pay 40.00 8.50", "save", "view", "new"}));

    // a refused save empties the payment lines and goes on to the caller; nothing after it runs
    bill.log.clear();
    bill.refuse = true;
    EXPECT_THROW(RunSettlement(bill), std::runtime_error);
    EXPECT_EQ(bill.log, (QStringList{"pay 40.00 8.50", "save", "clear"}));
    EXPECT_TRUE(bill.Lines().empty());
}

} // namespace
