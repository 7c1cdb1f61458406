// The sale with return and exchange ("销售退换货单") on its screen against the demo server, checked
// by plain SQL: two goods brought back into one storehouse and three handed out of another, the
// difference received, what posting moved and booked, and its reversal; the signed total's payment
// range, the sides' checks and the header storehouses that move the lines of their side.
#include "BillFixture.hpp"
#include <QLineEdit>
#include <QStyle>
#include "kv/client/ClientConfig.hpp"
#include "kv/client/EditStyles.hpp"
#include "SettlementGrid.hpp"

#include "PdfText.hpp"
#include "SplitGrids.hpp"
#include "fuBillDialogs.hpp"
#include "kv/client/Printing.hpp"

#include <QLabel>
#include <QHeaderView>
#include <QListWidget>
#include <QPointer>
#include <QPrinter>
#include <QToolButton>

namespace {

using namespace kvbilltest;
using billmath::Num;
using kvsystemtest::ModalSteps;

constexpr std::int64_t kExchangeAction = 0x098285A900D3D028;
constexpr std::int64_t kReturnStore = 10302;

class ReturnAndExchange : public BillClient {
protected:
    void SetUp() override {
        BillClient::SetUp();
        if (HasFatalFailure()) return;
        SetPermit(kClerk, kExchangeAction, 0xFF);
        LoginAs("10101", "123456");
    }
    double Stock(std::int64_t goods, std::int64_t store, const char* field = "QTY") {
        return std::stod(One(std::string("SELECT COALESCE(SUM(") + field + "), 0) FROM STOCK WHERE GOODSID = " + std::to_string(goods) +
                             " AND STOREHOUSE_ID = " + std::to_string(store)));
    }
    double Receivable() { return std::stod(One("SELECT COALESCE(SUM(RECIEVE), 0) FROM PARTNERFINACIAL WHERE SHOP_ID = 2 AND PARTNER_ID = " + std::to_string(kCustomer))); }
    // The bill's vouchers summed per account code, "code|debit|credit".
    std::vector<std::string> Vouchers(std::int64_t bill) {
        return Sql("SELECT A.CODE_, CAST(SUM(C.DEBIT) AS NUMERIC(18,2)), CAST(SUM(C.CREDIT) AS NUMERIC(18,2)) FROM CREDENCE C JOIN ACCOUNT A ON "
                   "A.ID_ = C.ACCOUNT_ID WHERE C.BILL_ID = " + std::to_string(bill) + " GROUP BY A.CODE_ ORDER BY A.CODE_");
    }
    TkvExchangeGrids* Grids(TfmBillWithGoodsActionForm* form) { return dynamic_cast<TkvExchangeGrids*>(form->Part()); }
    // An exchange screen opened for the customer, goods back into the second storehouse, out of the main one.
    TfmBillWithGoodsActionForm* OpenForCustomer() {
        auto* form = OpenBillScreen("销售退换货单");
        if (!form || !Grids(form)) return nullptr;
        PickHeader(form, "PARTNER_ID", QString::fromStdString(One("SELECT NAME_ FROM PARTNER WHERE ID_ = " + std::to_string(kCustomer))));
        PickHeader(form, "SRCSTOREHOUSE_ID", QString::fromStdString(One("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = " + std::to_string(kReturnStore))));
        PickHeader(form, "DESTSTOREHOUSE_ID", QString::fromStdString(One("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = " + std::to_string(kStore))));
        return form;
    }
};

// Every bill that shows "零售价" fills it with the goods' retail price (the shop's retail list) as a
// goods is typed in, and its "零售金额" follows the quantity: the sale, the sale return, the purchase,
// the two orders, both grids of the return and exchange, the move and the gifts.
TEST_F(ReturnAndExchange, EveryBillShowingTheRetailPriceFillsIt) {
    std::int64_t goodsId = 0;
    std::string code;
    double retail = 0;
    for (const auto& g : SaleGoods(30)) {
        const auto price = One("SELECT PRICE FROM GOODSPRICES WHERE PRICEID = 5 AND SHOPID = 2 AND GOODSID = " + std::to_string(g.Id));
        if (price != "<none>" && std::stod(price) > 0.005) {
            goodsId = g.Id, code = g.Code, retail = std::stod(price);
            break;
        }
    }
    ASSERT_GT(goodsId, 0) << "a goods with a retail price";
    std::vector<const TkvBillDeclaration*> showing;
    for (const auto& d : BillDeclarations())
        if (std::any_of(d.Columns.begin(), d.Columns.end(), [](const TkvBillColumn& c) { return qstrcmp(c.Field, "PRICE2") == 0 && c.Visible; })) {
            showing.push_back(&d);
            SetPermit(kClerk, d.ActionId, 0xFF);
        }
    ASSERT_EQ(showing.size(), 9u);
    LoginAs("10101", "123456");
    for (const auto* d : showing) {
        SCOPED_TRACE(d->Caption.toStdString());
        auto* form = OpenBillScreen(d->Caption.toUtf8().constData());
        ASSERT_TRUE(form);
        std::vector<std::pair<TkvBillGrid*, TkvBillLinesModel*>> grids{{form->GetDetailGrid(), form->Lines()}};
        if (auto* two = Grids(form)) grids.emplace_back(two->LowerGrid(), two->Lower());
        // one storehouse, or two of them: goods leave the main one
        const bool two = form->HeaderEditor(QStringLiteral("SRCSTOREHOUSE_ID")) != nullptr;
        if (two) form->Engine().SetHeader("SRCSTOREHOUSE_ID", kStore);
        form->Engine().SetHeader("DESTSTOREHOUSE_ID", two ? kReturnStore : kStore);
        for (auto [grid, lines] : grids) {
            TypeCell(grid, lines, 0, "GOODSINPUT", QString::fromStdString(code));
            TypeCell(grid, lines, 0, "QTY", QStringLiteral("3"));
            ASSERT_EQ(lines->rowCount() - 1, 1) << dialogs.LastTip().toStdString();  // the empty row aside
            ASSERT_EQ(form->Engine().Line(lines->EngineRow(0), "GOODS_ID").asInt64(), goodsId) << dialogs.LastTip().toStdString();
            // the cells under "零售价" and "零售金额"
            const auto shown = [&](const QString& caption) {
                for (int c = 0; c < lines->columnCount(); ++c)
                    if (lines->headerData(c, Qt::Horizontal).toString() == caption) return lines->data(lines->index(0, c)).toString();
                return QStringLiteral("<no column>");
            };
            EXPECT_EQ(shown(QStringLiteral("零售价")), FormatFloat(ClientConfig().PriceFormat, retail));
            EXPECT_EQ(shown(QStringLiteral("零售金额")), FormatFloat(ClientConfig().MoneyFormat, 3 * retail));
        }
        if (Grids(form)) ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-sale-exchange-retail"));
        if (d->Caption == QStringLiteral("销售退货单")) ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-sale-return-retail"));
        ActionController().CloseAction(d->Caption, false);
    }
}

// Two goods brought back, two of each at 10, into the second storehouse; three handed out of the
// main one, one each at 30, 20 and 10 (typed first): the customer pays the 20 of difference. Each
// grid's footer counts and sums its own lines. Posting brings the returned goods in and takes the
// exchanged ones out at their cost, leaves nothing owed and books the sale of 20 with its cost; the
// bill prints the goods brought back first; the reversal puts every figure back.
TEST_F(ReturnAndExchange, TwoGoodsBackAndThreeOutWithTheDifferencePaid) {
    const auto goods = SaleGoods(5);
    ASSERT_EQ(goods.size(), 5u);
    auto* form = OpenForCustomer();
    ASSERT_TRUE(form);
    auto* grids = Grids(form);
    auto& e = form->Engine();
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblUpper"))->text(), QStringLiteral("退货明细"));
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblLower"))->text(), QStringLiteral("换货明细"));
    EXPECT_EQ(form->Lines()->headerData(form->Lines()->ColumnOf(QStringLiteral("PRICE")), Qt::Horizontal).toString(), QStringLiteral("退货单价"));
    EXPECT_EQ(grids->Lower()->headerData(grids->Lower()->ColumnOf(QStringLiteral("PRICE")), Qt::Horizontal).toString(), QStringLiteral("换货单价"));
    for (const char* field : {"SRCSTOREHOUSE_ID", "DESTSTOREHOUSE_ID", "CURMONEY", "MATERIALFLOWCOMPANY_ID"})
        EXPECT_NE(form->HeaderEditor(QString::fromLatin1(field)), nullptr) << field;
    EXPECT_FALSE(form->CommandAction("actRefBill")->isVisible());
    for (auto* b : form->ToolBar()->findChildren<QToolButton*>()) EXPECT_NE(b->text(), QStringLiteral("导入导出")) << "no bill files";
    // each grid's goods selector shows the stock of its side's storehouse
    EXPECT_EQ(form->Lines()->GoodsSelectorRequest(QString()).StorehouseId, kReturnStore);
    EXPECT_EQ(grids->Lower()->GoodsSelectorRequest(QString()).StorehouseId, kStore);

    const double outPrices[] = {30, 20, 10};
    for (int i = 0; i < 3; ++i) {
        TypeCell(grids->LowerGrid(), grids->Lower(), i, "GOODSINPUT", QString::fromStdString(goods[static_cast<std::size_t>(i + 2)].Code));
        TypeCell(grids->LowerGrid(), grids->Lower(), i, "QTY", QStringLiteral("1"));
        TypeCell(grids->LowerGrid(), grids->Lower(), i, "PRICE", QString::number(outPrices[i]));
    }
    for (int i = 0; i < 2; ++i) {
        TypeCell(form, i, "GOODSINPUT", QString::fromStdString(goods[static_cast<std::size_t>(i)].Code));
        TypeCell(form, i, "QTY", QStringLiteral("2"));
        TypeCell(form, i, "PRICE", QStringLiteral("10"));
    }
    ASSERT_EQ(e.LineCount(), 5);
    EXPECT_EQ(form->Lines()->rowCount() - 1, 2) << "the grid's empty row aside";
    EXPECT_EQ(Num(e.Header("TOTALMONEY")), Num(20.0));
    const QString upperFooter = form->Footer()->text(), lowerFooter = form->findChild<QLabel*>(QStringLiteral("lblLowerFooter"))->text();
    EXPECT_TRUE(upperFooter.startsWith(QStringLiteral("共计2条明细")) && upperFooter.contains(QStringLiteral("￥40.00"))) << upperFooter.toStdString();
    EXPECT_TRUE(lowerFooter.startsWith(QStringLiteral("共计3条明细")) && lowerFooter.contains(QStringLiteral("￥60.00"))) << lowerFooter.toStdString();

    struct Refusal {
        const char* what;
        double paid;
        QString message;
    } refusals[] = {
        {"more than the difference", 25, QStringLiteral("收款金额25.00, 必须在0与20.00之间，请检查！")},
        {"money going the other way", -5, QStringLiteral("收款金额-5.00, 必须在0与20.00之间，请检查！")},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        e.SetPaid(Num(r.paid));
        form->Run("actSave");
        EXPECT_EQ(dialogs.LastTip(), r.message);
        EXPECT_EQ(One("SELECT COUNT(*) FROM BILL WHERE ID_ = " + std::to_string(e.BillId())), "0");
    }
    e.SetPaid(Num(20.0));
    for (auto* grid : {static_cast<QTableView*>(form->GetDetailGrid()), static_cast<QTableView*>(grids->LowerGrid())})
        grid->scrollTo(grid->model()->index(0, 0));  // the goods in view
    ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-sale-exchange"));

    std::vector<double> before;
    for (int i = 0; i < 5; ++i) before.push_back(Stock(goods[static_cast<std::size_t>(i)].Id, i < 2 ? kReturnStore : kStore));
    const double receivable = Receivable();
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    const std::int64_t bill = e.BillId();
    const std::string b = std::to_string(bill);
    EXPECT_EQ(One("SELECT TOTALMONEY || '|' || CURMONEY || '|' || LEFTMONEY || '|' || SRCSTOREHOUSE_ID || '|' || DESTSTOREHOUSE_ID FROM BILL WHERE ID_ = " + b),
              "20.0000|20.0000|0.0000|10302|10301");
    EXPECT_EQ(Sql("SELECT INOUT || '|' || DESTSTOREHOUSE_ID || '|' || QTY || '|' || PRICE FROM BILLDETAIL WHERE BILL_ID = " + b + " ORDER BY INOUT DESC, ID_"),
              (std::vector<std::string>{"1|10302|2.0000|10.0000", "1|10302|2.0000|10.0000", "-1|10301|1.0000|30.0000", "-1|10301|1.0000|20.0000",
                                        "-1|10301|1.0000|10.0000"}));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(Stock(goods[static_cast<std::size_t>(i)].Id, i < 2 ? kReturnStore : kStore), before[static_cast<std::size_t>(i)] + (i < 2 ? 2 : -1));
    }
    const std::string cost = One("SELECT CAST(COSTSUM AS NUMERIC(18,2)) FROM BILL WHERE ID_ = " + b);
    const std::string out = One("SELECT CAST(-SUM(COSTSUM) AS NUMERIC(18,2)) FROM STOCKIO WHERE QTY < 0 AND BILL_ID = " + b);
    const std::string in = One("SELECT CAST(SUM(COSTSUM) AS NUMERIC(18,2)) FROM STOCKIO WHERE QTY > 0 AND BILL_ID = " + b);
    EXPECT_NEAR(std::stod(cost), std::stod(out) - std::stod(in), 0.005) << "the cost of goods is what went out less what came back";
    EXPECT_NEAR(Receivable(), receivable, 0.00005) << "paid in full";
    // the sale of 20 and its payment, the cost of goods against the stock
    const double c = std::stod(cost);
    const auto money = [](double v) { return QString::number(v, 'f', 2).toStdString(); };
    EXPECT_EQ(Vouchers(bill), (std::vector<std::string>{"1001|20.00|0.00", "1131|20.00|20.00", "1243|0.00|" + money(c),
                                                        "5101|0.00|20.00", "5401|" + money(c) + "|0.00"}));

    // printed: the goods brought back, then those handed out, though typed the other way round
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    const QString file = QString::fromStdString((data.Path() / "sale-exchange.pdf").string());
    pdf.setOutputFileName(file);
    form->BillPrinter().PrintTo(pdf);
    const QString printed = zembra::report::testing::pdfText(file);
    std::vector<qsizetype> at;
    for (const int i : {0, 1, 2, 3, 4}) at.push_back(printed.indexOf(QString::fromStdString(goods[static_cast<std::size_t>(i)].Name)));
    EXPECT_TRUE(at[0] >= 0 && at[1] >= 0 && std::min(at[2], std::min(at[3], at[4])) > std::max(at[0], at[1])) << printed.toStdString();

    form->UpdateActions();
    form->Run("actRedWord");
    ASSERT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + b), "2") << dialogs.LastTip().toStdString();
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(Stock(goods[static_cast<std::size_t>(i)].Id, i < 2 ? kReturnStore : kStore), before[static_cast<std::size_t>(i)]) << i;
    EXPECT_NEAR(Receivable(), receivable, 0.00005);
    EXPECT_EQ(One("SELECT CAST(SUM(C.DEBIT) - SUM(C.CREDIT) AS NUMERIC(18,2)) FROM CREDENCE C JOIN BILL B ON B.ID_ = C.BILL_ID "
                  "WHERE B.ID_ = " + b + " OR B.SPECIAL_ID = " + b),
              "0.00");
}

// The engine's side of the bill: a return worth more than the exchange leaves money to pay back, so
// the received amount lies between that negative total and 0; both sides must hold lines; a bill
// dated before the period's start is refused; a zero price asks with its side's caption; a header
// storehouse changed asks to move its side's lines and moves only those, the same storehouse again
// asks nothing.
TEST_F(ReturnAndExchange, TheSignedTotalBoundsThePaymentAndEachSideKeepsItsStorehouse) {
    const auto goods = SaleGoods(2);
    TkvBillActionHandler e(SaleAndReturnBill(), TkvBillServices::FromFramework(), TkvBillUser::FromFramework(kExchangeAction));
    e.NewBill();
    e.SetHeader("PARTNER_ID", kCustomer);
    e.SetHeader("SRCSTOREHOUSE_ID", kReturnStore);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    e.NewLineInOut = 1;
    e.AddGoods({goods[0].Id});
    e.SetLine(0, "QTY", Num(10.0));
    e.SetLine(0, "PRICE", Num(10.0));
    EXPECT_EQ(e.Line(0, "DESTSTOREHOUSE_ID").asInt64(), kReturnStore);
    EXPECT_EQ(RefusalOf([&] { e.SaveBill(); }), QStringLiteral("“换货”明细不能为空！"));
    e.NewLineInOut = -1;
    e.AddGoods({goods[1].Id});
    e.SetLine(1, "QTY", Num(3.0));
    e.SetLine(1, "PRICE", Num(20.0));
    EXPECT_EQ(e.Line(1, "DESTSTOREHOUSE_ID").asInt64(), kStore);
    EXPECT_EQ(e.Line(1, "INOUT").asInt64(), -1);
    EXPECT_EQ(Num(e.Header("TOTALMONEY")), Num(-40.0));
    e.SetHeader("GIVEUPMONEY", Num(5.0));
    EXPECT_EQ(Num(e.Header("TOTALMONEY")), Num(-45.0)) << "the allowance comes off after the signed sum";
    e.SetHeader("GIVEUPMONEY", Num(0.0));

    struct Payment {
        double paid;
        QString refusal;
    } payments[] = {
        {10, QStringLiteral("收款金额10.00, 必须在0与-40.00之间，请检查！")},
        {-50, QStringLiteral("收款金额-50.00, 必须在0与-40.00之间，请检查！")},
        {-10, {}},
        {-40, {}},
    };
    for (const auto& p : payments) {
        SCOPED_TRACE(p.paid);
        e.SetPaid(Num(p.paid));
        if (p.refusal.isEmpty()) {
            EXPECT_EQ(RefusalOf([&] { e.SaveBill(); }), QString());
            EXPECT_EQ(One("SELECT TOTALMONEY || '|' || CURMONEY || '|' || LEFTMONEY FROM BILL WHERE ID_ = " + std::to_string(e.BillId())),
                      "-40.0000|" + QString::number(p.paid, 'f', 4).toStdString() + "|" + QString::number(-40 - p.paid, 'f', 4).toStdString());
        } else {
            EXPECT_EQ(RefusalOf([&] { e.SaveBill(); }), p.refusal);
        }
    }

    // dated before the period's start
    const QDate periodBegin = ClientConfig().PeriodBeginDate;
    const QDate today = QDate::currentDate(), yesterday = today.addDays(-1);
    ClientConfig().PeriodBeginDate = today;
    e.SetHeader("BILLDATE", zd::Timestamp::fromFields(yesterday.year(), unsigned(yesterday.month()), unsigned(yesterday.day())));
    EXPECT_EQ(RefusalOf([&] { e.SaveBill(); }),
              QStringLiteral("制单日期不能小于本期开始日期:\r“%1”!").arg(today.toString(QStringLiteral("yyyy-MM-dd"))));
    e.SetHeader("BILLDATE", zd::Timestamp::fromFields(today.year(), unsigned(today.month()), unsigned(today.day())));
    EXPECT_EQ(RefusalOf([&] { e.SaveBill(); }), QString()) << "the period's first day";
    ClientConfig().PeriodBeginDate = periodBegin;

    // the exchange storehouse moves the exchange line only, after asking
    dialogs.questions.clear();
    e.SetHeader("DESTSTOREHOUSE_ID", std::int64_t(10303));
    EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("是否批量修改换货明细中的仓库？")});
    EXPECT_EQ(e.Line(0, "DESTSTOREHOUSE_ID").asInt64(), kReturnStore);
    EXPECT_EQ(e.Line(1, "DESTSTOREHOUSE_ID").asInt64(), 10303);
    e.SetHeader("DESTSTOREHOUSE_ID", std::int64_t(10303));
    EXPECT_EQ(dialogs.questions.size(), 1) << "the same storehouse again asks nothing";
    dialogs.answers = {TkvAnswer::No};
    e.SetHeader("SRCSTOREHOUSE_ID", kStore);
    EXPECT_EQ(dialogs.questions.last(), QStringLiteral("是否批量修改退货明细中的仓库？"));
    EXPECT_EQ(e.Line(0, "DESTSTOREHOUSE_ID").asInt64(), kReturnStore) << "refused: the lines keep theirs";

    // a zero price asks with the caption of its side; no keeps the bill as it was saved
    e.SetLine(1, "PRICE", Num(0.0));
    dialogs.answers = {TkvAnswer::No};
    RefusalOf([&] { e.SaveBill(); });
    EXPECT_EQ(dialogs.questions.last(), QStringLiteral("换货单价为空或等于0，是否继续？"));
    EXPECT_EQ(One("SELECT PRICE FROM BILLDETAIL WHERE INOUT = -1 AND BILL_ID = " + std::to_string(e.BillId())), "20.0000");
}

// "删除明细" works in the grid the clerk is in, after asking; a grid left without lines takes a new
// one; the exchange grid's pop-up menu has the line commands.
TEST_F(ReturnAndExchange, ALineIsDeletedFromTheGridTheClerkIsInAfterAsking) {
    const auto goods = SaleGoods(3);
    ASSERT_EQ(goods.size(), 3u);
    auto* form = OpenForCustomer();
    ASSERT_TRUE(form);
    auto* grids = Grids(form);
    auto& e = form->Engine();
    TypeCell(form, 0, "GOODSINPUT", QString::fromStdString(goods[0].Code));
    for (int i = 0; i < 2; ++i)
        TypeCell(grids->LowerGrid(), grids->Lower(), i, "GOODSINPUT", QString::fromStdString(goods[static_cast<std::size_t>(i + 1)].Code));
    ASSERT_EQ(e.LineCount(), 3);
    EXPECT_TRUE(grids->LowerGrid()->actions().contains(form->CommandAction("actDeleteRecord")));
    EXPECT_TRUE(grids->LowerGrid()->actions().contains(form->CommandAction("actNewRecord")));

    const auto goodsLeft = [&] {
        std::vector<std::pair<std::int64_t, std::int64_t>> left;  // goods, direction
        for (int line = 0; line < e.LineCount(); ++line) left.emplace_back(e.Line(line, "GOODS_ID").asInt64(), e.Line(line, "INOUT").asInt64());
        return left;
    };
    const auto onLower = [&](int row) {
        grids->LowerGrid()->CancelEdit();
        grids->LowerGrid()->setFocus();
        grids->LowerGrid()->setCurrentIndex(grids->Lower()->index(row, grids->Lower()->ColumnOf(QStringLiteral("QTY"))));
        QCoreApplication::processEvents();
    };
    onLower(1);
    dialogs.questions.clear();
    dialogs.answers = {TkvAnswer::No};
    form->Run("actDeleteRecord");
    EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("是否确定删除当前明细信息?")});
    EXPECT_EQ(e.LineCount(), 3) << "no: the line stays";
    dialogs.answers = {TkvAnswer::Yes};
    form->Run("actDeleteRecord");
    EXPECT_EQ(goodsLeft(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{goods[0].Id, 1}, {goods[1].Id, -1}}));

    onLower(0);
    dialogs.answers = {TkvAnswer::Yes};
    form->Run("actDeleteRecord");
    EXPECT_EQ(goodsLeft(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{goods[0].Id, 1}}));
    EXPECT_TRUE(grids->LowerGrid()->Editing()) << "the emptied exchange grid takes a new line";
    EXPECT_EQ(grids->LowerGrid()->currentIndex().column(), grids->Lower()->ColumnOf(QStringLiteral("GOODSINPUT")));
    grids->LowerGrid()->CancelEdit();
}

// With several exchange lines chosen, "删除明细" deletes the current one only (the split's produced
// lines' grid deletes all it has chosen); the return side is untouched.
TEST_F(ReturnAndExchange, DeleteTakesTheCurrentExchangeLineEvenWithSeveralChosen) {
    const auto goods = SaleGoods(4);
    ASSERT_EQ(goods.size(), 4u);
    auto* form = OpenForCustomer();
    ASSERT_TRUE(form);
    auto* grids = Grids(form);
    auto* lower = grids->LowerGrid();
    auto& e = form->Engine();
    TypeCell(form, 0, "GOODSINPUT", QString::fromStdString(goods[0].Code));
    for (int i = 0; i < 3; ++i)
        TypeCell(lower, grids->Lower(), i, "GOODSINPUT", QString::fromStdString(goods[static_cast<std::size_t>(i + 1)].Code));
    lower->CancelEdit();
    ASSERT_EQ(e.LineCount(), 4);
    lower->setFocus();
    QCoreApplication::processEvents();
    const int qty = grids->Lower()->ColumnOf(QStringLiteral("QTY"));
    lower->setCurrentIndex(grids->Lower()->index(0, qty));
    lower->selectionModel()->select(grids->Lower()->index(2, qty), QItemSelectionModel::Select);
    dialogs.questions.clear();
    dialogs.answers = {TkvAnswer::Yes};
    form->Run("actDeleteRecord");
    EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("是否确定删除当前明细信息?")});
    ASSERT_EQ(e.LineCount(), 3);
    EXPECT_EQ(e.Line(0, "GOODS_ID").asInt64(), goods[0].Id);
    EXPECT_EQ(e.Line(0, "INOUT").asInt64(), 1);
    EXPECT_EQ(e.Line(1, "GOODS_ID").asInt64(), goods[2].Id);
    EXPECT_EQ(e.Line(1, "INOUT").asInt64(), -1);
    EXPECT_EQ(e.Line(2, "GOODS_ID").asInt64(), goods[3].Id);
    EXPECT_EQ(e.Line(2, "INOUT").asInt64(), -1);
}

// A serial-number goods both ways: the number the customer brings back is typed on the return side
// (F11) and comes into the return storehouse; the one handed out is scanned on the exchange side
// from the stock of the exchange storehouse (F11 there opens the stock window) and leaves it. Each
// line holds as many numbers as its quantity. The reversal puts the numbers back where they were.
TEST_F(ReturnAndExchange, SerialNumbersComeBackOnTheReturnSideAndLeaveFromTheExchangeSide) {
    ClientConfig().SequenceEnabled = true;
    const auto phone = std::stoll(One("SELECT FIRST 1 ID_ FROM GOODS WHERE SEQUENCEMANAGE = 1 AND ID_ = BASEGOODSID ORDER BY ID_"));
    BuySerials(phone, {QStringLiteral("SN-X-01"), QStringLiteral("SN-X-02")});
    auto* form = OpenForCustomer();
    ASSERT_TRUE(form);
    auto* grids = Grids(form);
    auto& e = form->Engine();
    const auto code = QString::fromStdString(One("SELECT CODE_ FROM GOODS WHERE ID_ = " + std::to_string(phone)));
    TypeCell(form, 0, "GOODSINPUT", code);
    ASSERT_EQ(e.LineCount(), 1);
    form->GetDetailGrid()->setFocus();
    form->GetDetailGrid()->setCurrentIndex(form->Lines()->index(0, 0));
    ModalSteps typed({[](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("edSequenceCode"));
        QTest::keyClicks(edit, QStringLiteral("SN-X-BACK"));
        QTest::keyClick(edit, Qt::Key_Return);
        ModalSteps::Later([dialog = QPointer<QWidget>(dialog)] {
            if (dialog) QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
    }});
    form->Run("actSequenceFastInput");
    EXPECT_EQ(typed.Done(), 1u);
    EXPECT_EQ(e.Serials(0), QStringList{QStringLiteral("SN-X-BACK")});

    QApplication::setActiveWindow(form->window());  // back from the dialog
    grids->LowerGrid()->setFocus();
    grids->LowerGrid()->setCurrentIndex(grids->Lower()->index(0, 0));
    QCoreApplication::processEvents();
    form->Run("actSequenceFastInput");
    auto* window = form->findChild<TfmSequenceFastInput*>();
    ASSERT_TRUE(window) << "the exchange side's numbers are found in stock";
    window->CodeEdit()->setText(QStringLiteral("SN-X-01"));
    QTest::keyClick(window->CodeEdit(), Qt::Key_Return);
    QCoreApplication::processEvents();
    window->close();
    ASSERT_EQ(e.LineCount(), 2) << dialogs.LastTip().toStdString();
    EXPECT_EQ(e.Line(1, "INOUT").asInt64(), -1);
    EXPECT_EQ(e.Serials(1), QStringList{QStringLiteral("SN-X-01")});
    EXPECT_EQ(e.Serials(0), QStringList{QStringLiteral("SN-X-BACK")}) << "the return line keeps its number";
    for (const int line : {0, 1}) e.SetLine(line, "PRICE", Num(100.0));

    e.SetLine(1, "QTY", Num(2.0));
    form->Run("actSave");
    EXPECT_TRUE(dialogs.LastTip().contains(QStringLiteral("的数量是2，只录入了1个序列号，还差1个！"))) << dialogs.LastTip().toStdString();
    e.SetLine(1, "QTY", Num(1.0));
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    const auto held = [&] {
        return Sql("SELECT SEQUENCECODE || '|' || STOREHOUSEID FROM SEQUENCESTOCK WHERE SEQUENCECODE STARTING WITH 'SN-X-' ORDER BY 1");
    };
    const std::string back = std::to_string(kReturnStore), main = std::to_string(kStore);
    EXPECT_EQ(held(), (std::vector<std::string>{"SN-X-02|" + main, "SN-X-BACK|" + back}));
    form->UpdateActions();
    form->Run("actRedWord");
    ASSERT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(e.BillId())), "2") << dialogs.LastTip().toStdString();
    EXPECT_EQ(held(), (std::vector<std::string>{"SN-X-01|" + main, "SN-X-02|" + main}));
}


// A goods typed (or scanned) with Enter into "换货明细" moves the cursor on, as in "退货明细", so the
// next scan makes a line of its own; at 1366x768 each grid shows at least six lines.
TEST_F(ReturnAndExchange, TheExchangeGridMovesOnAfterAGoodsAndBothGridsShowSixLines) {
    const auto goods = SaleGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    auto* form = OpenForCustomer();
    ASSERT_TRUE(form);
    form->resize(1366, 768);
    QCoreApplication::processEvents();
    auto* grids = Grids(form);
    for (int i = 0; i < 2; ++i) {
        TypeCell(grids->LowerGrid(), grids->Lower(), i, "GOODSINPUT", QString::fromStdString(goods[static_cast<std::size_t>(i)].Code));
        EXPECT_TRUE(kvclienttest::WaitFor([&] {
            const auto at = grids->LowerGrid()->currentIndex();
            return at.row() == i + 1 && at.column() == grids->Lower()->ColumnOf(QStringLiteral("GOODSINPUT"));
        })) << "after goods " << i;
    }
    EXPECT_EQ(form->Engine().LineCount(), 2) << "the second goods made a line of its own";
    for (auto* grid : {static_cast<QTableView*>(form->GetDetailGrid()), static_cast<QTableView*>(grids->LowerGrid())})
        EXPECT_GE(grid->viewport()->height() / grid->verticalHeader()->defaultSectionSize(), 6) << grid->objectName().toStdString();
    ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-sale-exchange-moves-on"));
}

// "换货明细" chooses several lines at once only while the bill may be changed: on a new bill and a
// stored draft, not once it is posted, nor after its reversal, nor on another clerk's draft that this
// one may not change; a choice of several lines narrows to the current one at posting. "退货明细"
// chooses several lines throughout, as it always has.
TEST_F(ReturnAndExchange, TheExchangeGridChoosesSeveralLinesOnlyWhileTheBillMayChange) {
    const auto goods = SaleGoods(3);
    ASSERT_EQ(goods.size(), 3u);
    auto* form = OpenForCustomer();
    ASSERT_TRUE(form);
    auto* lower = Grids(form)->LowerGrid();
    auto* upper = form->GetDetailGrid();
    auto& e = form->Engine();
    const auto modes = [&](QAbstractItemView::SelectionMode exchange) {
        return WaitFor([&] { return lower->selectionMode() == exchange; }) && upper->selectionMode() == QAbstractItemView::ExtendedSelection;
    };
    EXPECT_TRUE(modes(QAbstractItemView::ExtendedSelection)) << "a new bill";
    TypeCell(form, 0, "GOODSINPUT", QString::fromStdString(goods[0].Code));
    TypeCell(form, 0, "PRICE", QStringLiteral("10"));
    for (int i = 0; i < 2; ++i) {
        TypeCell(lower, Grids(form)->Lower(), i, "GOODSINPUT", QString::fromStdString(goods[static_cast<std::size_t>(i + 1)].Code));
        TypeCell(lower, Grids(form)->Lower(), i, "PRICE", QStringLiteral("10"));
    }
    lower->CancelEdit();
    e.SetPaid(Num(10.0));
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    const std::int64_t bill = e.BillId();
    EXPECT_TRUE(modes(QAbstractItemView::ExtendedSelection)) << "a stored draft";
    lower->setCurrentIndex(lower->model()->index(1, 0));
    lower->selectAll();
    ASSERT_GT(lower->selectionModel()->selectedRows().size(), 1);

    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    EXPECT_TRUE(modes(QAbstractItemView::SingleSelection)) << "posted";
    EXPECT_LE(lower->selectionModel()->selectedRows().size(), 1);
    form->UpdateActions();
    form->Run("actRedWord");
    ASSERT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(bill)), "2") << dialogs.LastTip().toStdString();
    EXPECT_TRUE(modes(QAbstractItemView::SingleSelection)) << "reversed";
    form->Run("actNewBill");
    EXPECT_TRUE(modes(QAbstractItemView::ExtendedSelection)) << "the next new bill";
    form->OpenBill(bill);
    EXPECT_TRUE(modes(QAbstractItemView::SingleSelection)) << "a reversed bill opened";

    // another clerk's draft
    auto& d = form->Engine();
    d.NewBill();
    d.SetHeader("PARTNER_ID", kCustomer);
    d.SetHeader("SRCSTOREHOUSE_ID", kReturnStore);
    d.SetHeader("DESTSTOREHOUSE_ID", kStore);
    d.NewLineInOut = 1;
    d.AddGoods({goods[0].Id});
    d.SetLine(0, "PRICE", Num(10.0));
    d.NewLineInOut = -1;
    d.AddGoods({goods[1].Id});
    d.SetLine(1, "PRICE", Num(10.0));
    d.SetPaid(Num(0.0));
    d.SaveBill();
    const std::int64_t draft = d.BillId();
    form->Run("actNewBill");
    form->OpenBill(draft);
    EXPECT_TRUE(modes(QAbstractItemView::ExtendedSelection)) << "the clerk's own draft opened";
    Execute("UPDATE BILL SET BILLMAKER_ID = 10102 WHERE ID_ = " + std::to_string(draft));
    SetOption(kClerk, "修改其它人单据", "0");
    LoginAs("10101", "123456");
    form = OpenForCustomer();
    ASSERT_TRUE(form);
    lower = Grids(form)->LowerGrid();
    upper = form->GetDetailGrid();
    EXPECT_TRUE(modes(QAbstractItemView::ExtendedSelection)) << "a new bill again";
    form->OpenBill(draft);
    EXPECT_TRUE(modes(QAbstractItemView::SingleSelection)) << "another clerk's draft";
}

// On a 1024-pixel screen an exchange's number ("XSTHHD-…", the longest of the trade bills') reads
// whole in its header, and in the settlement grid of the customer's receipt that lists it while
// the 20 of its difference is still owed.
TEST_F(ReturnAndExchange, AnExchangesNumberReadsWholeOnASmallScreen) {
    SetPermit(kClerk, 0x4BE325D600FFC2EC, 0xFF);  // 收款单
    ClientConfig().SetDBValue(QStringLiteral("ShowDetailForAssign"), QStringLiteral("1"));
    const auto goods = SaleGoods(2);
    auto* form = OpenForCustomer();
    ASSERT_TRUE(form);
    auto* grids = Grids(form);
    TypeCell(grids->LowerGrid(), grids->Lower(), 0, "GOODSINPUT", QString::fromStdString(goods[1].Code));
    TypeCell(grids->LowerGrid(), grids->Lower(), 0, "PRICE", QStringLiteral("30"));
    TypeCell(form, 0, "GOODSINPUT", QString::fromStdString(goods[0].Code));
    TypeCell(form, 0, "PRICE", QStringLiteral("10"));
    auto& e = form->Engine();
    e.SetPaid(Num(0.0));
    form->Run("actSave");
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    const QString code = e.Code();
    ASSERT_TRUE(code.startsWith(QStringLiteral("XSTHHD-"))) << code.toStdString();
    EXPECT_EQ(One("SELECT LEFTMONEY FROM BILL WHERE ID_ = " + std::to_string(e.BillId())), "20.0000");
    auto* number = qobject_cast<QLineEdit*>(form->HeaderEditor(QStringLiteral("CODE_")));
    ASSERT_TRUE(number);
    form->resize(1024, 768);
    QCoreApplication::processEvents();
    EXPECT_EQ(number->text(), code);
    EXPECT_GE(number->width(), number->fontMetrics().horizontalAdvance(code) + 8) << number->width();
    Screenshot(form, QStringLiteral("kvBillActions-sale-exchange-posted-1024"));

    auto* receipt = OpenBillScreen("收款单", 1024);
    ASSERT_TRUE(receipt);
    receipt->Engine().SetHeader("PARTNER_ID", kCustomer);
    QCoreApplication::processEvents();
    auto* part = dynamic_cast<TkvSettlementGrid*>(receipt->Part());
    ASSERT_TRUE(part);
    const int column = part->Model()->ColumnOf("REFBILLCODE");
    int row = -1;
    for (int r = 0; r < part->Model()->rowCount(); ++r)
        if (part->Model()->index(r, column).data().toString() == code) row = r;
    ASSERT_GE(row, 0) << "the exchange is open to settle";
    part->Grid()->scrollTo(part->Model()->index(row, column));
    const int margin = part->Grid()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, part->Grid()) + 1;
    EXPECT_GE(part->Grid()->columnWidth(column), part->Grid()->fontMetrics().horizontalAdvance(code) + 2 * margin);
    Screenshot(receipt, QStringLiteral("kvBillActions-receipt-lists-exchange-1024"));
    ActionController().CloseAction(QStringLiteral("收款单"), false);
}

// The administrator (employee 0) makes and handles a return and exchange on its screen as a clerk
// does: 制单人 and 经手人 read 系统管理员, and the bill is saved and posted with both his.
TEST_F(ReturnAndExchange, TheAdministratorSavesAndPostsAnExchangeAsHisOwn) {
    const auto goods = SaleGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    LoginAs("0", "admin");
    auto* form = OpenForCustomer();
    ASSERT_TRUE(form);
    auto* grids = Grids(form);
    auto& e = form->Engine();
    for (const char* field : {"BILLMAKER_ID", "OPERATOR_ID"}) {
        auto* edit = qobject_cast<TdgBaseInfoEdit*>(form->HeaderEditor(QString::fromLatin1(field)));
        ASSERT_TRUE(edit) << field;
        EXPECT_EQ(edit->Editor()->text(), QStringLiteral("系统管理员")) << field;
    }
    TypeCell(form, 0, "GOODSINPUT", QString::fromStdString(goods[0].Code));
    TypeCell(form, 0, "QTY", QStringLiteral("1"));
    TypeCell(form, 0, "PRICE", QStringLiteral("10"));
    TypeCell(grids->LowerGrid(), grids->Lower(), 0, "GOODSINPUT", QString::fromStdString(goods[1].Code));
    TypeCell(grids->LowerGrid(), grids->Lower(), 0, "QTY", QStringLiteral("1"));
    TypeCell(grids->LowerGrid(), grids->Lower(), 0, "PRICE", QStringLiteral("25"));
    ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-sale-exchange-administrator"));
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    EXPECT_EQ(One("SELECT BILLSTATUS || '|' || BILLMAKER_ID || '|' || OPERATOR_ID || '|' || AUDITOR_ID || '|' || TOTALMONEY FROM BILL WHERE ID_ = " +
                  std::to_string(e.BillId())),
              "1|0|0|0|15.0000");
    EXPECT_EQ(Sql("SELECT INOUT || '|' || GOODS_ID || '|' || QTY || '|' || PRICE FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(e.BillId()) +
                  " ORDER BY INOUT DESC"),
              (std::vector<std::string>{"1|" + std::to_string(goods[0].Id) + "|1.0000|10.0000", "-1|" + std::to_string(goods[1].Id) + "|1.0000|25.0000"}));
}

} // namespace
