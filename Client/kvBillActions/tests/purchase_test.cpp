// The purchase bills on the engine and their screens, against the demo server: the purchase with a
// logistics company paid through it, the purchase return with its negative open money, the purchase
// order that moves no stock and is stopped by hand, and the cost figures a user without "查看成本"
// does not see.
#include "BillFixture.hpp"

#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>

namespace {

using namespace kvbilltest;
using billmath::Num;

constexpr std::int64_t kCompany = 10601;  // 顺达物流

class PurchaseBills : public BillClient {
protected:
    std::unique_ptr<TkvBillActionHandler> Engine(const TkvBillDeclaration& d) {
        return std::make_unique<TkvBillActionHandler>(d, TkvBillServices::FromFramework(), TkvBillUser::FromFramework(d.ActionId));
    }
    // A new bill with the supplier, the main storehouse and one line of `qty` goods at `price`.
    void Start(TkvBillActionHandler& e, std::int64_t goods, double qty, double price) {
        e.NewBill();
        e.SetHeader("PARTNER_ID", kSupplier);
        e.SetHeader("DESTSTOREHOUSE_ID", kStore);
        e.AddGoods({goods});
        e.SetLine(0, "QTY", Num(qty));
        e.SetLine(0, "PRICE", Num(price));
    }
    double Stock(std::int64_t goods) {
        const auto v = One("SELECT SUM(QTY) FROM STOCK WHERE STOREHOUSE_ID = 10301 AND GOODSID = " + std::to_string(goods));
        return v == "<null>" || v == "<none>" ? 0.0 : std::stod(v);
    }
    std::string Payable() { return One("SELECT PAY FROM PARTNERFINACIAL WHERE PARTNER_ID = 10501 AND SHOP_ID = 2"); }
    // The price of the goods on the supplier's last posted purchase, as SQL.
    static std::string LastPriceSql(std::int64_t goods) {
        return "SELECT FIRST 1 D.PRICE FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID WHERE B.BILLSTATUS = 1 AND B.BILLTYPE_ID = 41 AND "
               "B.PARTNER_ID = " + std::to_string(kSupplier) + " AND D.GOODS_ID = " + std::to_string(goods) + " ORDER BY B.ID_ DESC";
    }
};

// 1000 of goods, 600 paid now and 400 paid through the logistics company: nothing left to pay the
// supplier; one more yuan paid is refused with the sum; a company and its amount come together.
TEST_F(PurchaseBills, APurchasePaidPartlyThroughALogisticsCompanyLeavesNothingOpen) {
    const auto goods = SaleGoods(1);
    auto e = Engine(PurchaseBill());
    Start(*e, goods[0].Id, 10, 100);
    e->SetPaid(Num(601.0));
    e->SetHeader("MATERIALFLOWCOMPANY_ID", kCompany);
    e->SetHeader("MATERIALFLOWMONEY", Num(400.0));
    struct Case {
        const char* what;
        std::function<void()> enter;
        QString refusal;
    } cases[] = {
        {"more paid than the bill", [] {}, QStringLiteral("付款金额与物流代付金额之和￥1001.00, 不能大于最终成交金额￥1000.00，请检查！")},
        {"an amount without a company",
         [&] {
             e->SetPaid(Num(600.0));
             e->SetHeader("MATERIALFLOWCOMPANY_ID", zd::Value());
         },
         QStringLiteral("请选择物流公司！")},
        {"a company without an amount",
         [&] {
             e->SetHeader("MATERIALFLOWCOMPANY_ID", kCompany);
             e->SetHeader("MATERIALFLOWMONEY", Num(0.0));
         },
         QStringLiteral("请输入物流代付金额！")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.enter();
        EXPECT_EQ(RefusalOf([&] { e->SaveBill(); }), c.refusal);
        EXPECT_EQ(One("SELECT COUNT(*) FROM BILL WHERE ID_ = " + std::to_string(e->BillId())), "0");
    }
    e->SetHeader("MATERIALFLOWMONEY", Num(400.0));
    const std::string before = Payable();
    e->SaveBill();
    e->PostBill();
    const std::string b = std::to_string(e->BillId());
    EXPECT_EQ(One("SELECT TOTALMONEY || '|' || CURMONEY || '|' || MATERIALFLOWMONEY || '|' || LEFTMONEY || '|' || LEFTMATERIALFLOWMONEY "
                  "FROM BILL WHERE ID_ = " + b),
              "1000.0000|600.0000|400.0000|0.0000|400.0000");
    EXPECT_EQ(Payable(), before);
    EXPECT_EQ(One("SELECT PAY FROM MATERIALFLOWFINACIAL WHERE MATERIALFLOWCOMPANY_ID = 10601 AND SHOP_ID = 2"), "400.0000");
}

// A return of 300 with 100 received back leaves −200 open; the goods leave the storehouse and the
// payable to the supplier falls by the 200. Its first price is the one a purchase of the goods from
// the same supplier starts at.
TEST_F(PurchaseBills, APurchaseReturnTakesGoodsOutAndLeavesTheMoneyOwedBackNegative) {
    const auto goods = SaleGoods(1);
    auto purchase = Engine(PurchaseBill());
    purchase->NewBill();
    purchase->SetHeader("PARTNER_ID", kSupplier);
    purchase->AddGoods({goods[0].Id});
    auto e = Engine(PurchaseReturnBill());
    e->NewBill();
    e->SetHeader("PARTNER_ID", kSupplier);
    e->AddGoods({goods[0].Id});
    EXPECT_EQ(e->Line(0, "PRICE"), purchase->Line(0, "PRICE"));
    EXPECT_EQ(e->Line(0, "INOUT").asInt64(), -1);

    e->SetHeader("DESTSTOREHOUSE_ID", kStore);
    e->SetLine(0, "QTY", Num(3.0));
    e->SetLine(0, "PRICE", Num(100.0));
    e->SetPaid(Num(300.01));
    EXPECT_EQ(RefusalOf([&] { e->SaveBill(); }), QStringLiteral("收款金额￥300.01, 不能大于最终成交金额￥300.00，请检查！"));
    e->SetPaid(Num(100.0));
    const double stock = Stock(goods[0].Id);
    const double payable = std::stod(Payable());
    e->SaveBill();
    const std::string b = std::to_string(e->BillId());
    EXPECT_EQ(One("SELECT TOTALMONEY || '|' || CURMONEY || '|' || LEFTMONEY FROM BILL WHERE ID_ = " + b), "300.0000|100.0000|-200.0000");
    e->PostBill();
    EXPECT_EQ(One("SELECT BILLSTATUS || '|' || LEFTMONEY FROM BILL WHERE ID_ = " + b), "1|-200.0000");
    EXPECT_DOUBLE_EQ(Stock(goods[0].Id), stock - 3);
    EXPECT_DOUBLE_EQ(std::stod(Payable()), payable - 200);
    EXPECT_EQ(One("SELECT IIF(SUM(DEBIT) = SUM(CREDIT), 1, 0) FROM CREDENCE WHERE BILL_ID = " + b), "1");
}

// An order saves its lines with nothing received and all still open, moves no stock when posted, and
// is stopped by hand only once posted and only once.
TEST_F(PurchaseBills, APurchaseOrderMovesNoStockAndIsStoppedByHandOnce) {
    const auto goods = SaleGoods(1);
    auto e = Engine(PurchaseOrderBill());
    Start(*e, goods[0].Id, 8, 5);
    const double stock = Stock(goods[0].Id);
    e->SaveBill();
    const std::string b = std::to_string(e->BillId());
    EXPECT_EQ(One("SELECT QTY || '|' || QTY2 || '|' || QTY3 FROM BILLDETAIL WHERE BILL_ID = " + b), "8.0000|0.0000|8.0000");
    EXPECT_FALSE(RefusalOf([&] { e->StopOrder(); }).isEmpty());  // a draft is not stopped
    e->PostBill();
    EXPECT_DOUBLE_EQ(Stock(goods[0].Id), stock);
    EXPECT_EQ(One("SELECT BILLSTATUS || '|' || COALESCE(FORCESTOPED, 0) FROM BILL WHERE ID_ = " + b), "1|0");
    EXPECT_FALSE(e->OrderCompleted());
    e->StopOrder();
    EXPECT_TRUE(e->OrderCompleted());
    EXPECT_EQ(One("SELECT FORCESTOPED || '|' || REFCOMPLETED FROM BILL WHERE ID_ = " + b), "1|1");
    EXPECT_FALSE(RefusalOf([&] { e->StopOrder(); }).isEmpty());
}

class PurchaseForms : public PurchaseBills {
protected:
    TfmBillWithGoodsActionForm* Open(const char* caption, int width = 1024) { return OpenBillScreen(caption, width); }
    QString HeaderText(TfmBillWithGoodsActionForm* form, const char* field) {
        auto* edit = qobject_cast<QLineEdit*>(form->HeaderEditor(QString::fromLatin1(field)));
        return edit ? edit->text() : QStringLiteral("<none>");
    }
    QString Cell(TfmBillWithGoodsActionForm* form, int row, const char* field) {
        return form->Lines()->index(row, form->Lines()->ColumnOf(QString::fromLatin1(field))).data().toString();
    }
    // What "查询" lists as the money of the screen's bills of today, and the footer.
    QStringList SearchedMoney(TfmBillWithGoodsActionForm* form, const QString& screenshot) {
        QStringList seen;
        kvsystemtest::ModalSteps search({[&](QWidget* dialog) {
            auto* grid = dialog->findChild<QTableView*>(QStringLiteral("gridSearchBill"));
            if (grid && grid->model())
                for (int c = 0; c < grid->model()->columnCount(); ++c)
                    if (grid->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("单据金额"))
                        for (int r = 0; r < grid->model()->rowCount(); ++r) {
                            seen << grid->model()->index(r, c).data().toString();
                            // an amount, or the mark in its place, lines up on the right
                            EXPECT_TRUE(grid->model()->index(r, c).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
                        }
            if (auto* footer = dialog->findChild<QLabel*>(QStringLiteral("lblCount"))) seen << footer->text();
            Screenshot(dialog, screenshot);
            kvsystemtest::ModalSteps::Later([dialog = QPointer<QWidget>(dialog)] {
                if (auto* d = qobject_cast<QDialog*>(dialog.data())) d->reject();
            });
        }});
        form->Run("actSearchBill");
        EXPECT_EQ(search.Done(), 1u);
        return seen;
    }
};

// A posted order shows "（未完成）"; "终止订单" asks, stops it on the server, shows "（已强行完成）" and
// is then disabled. Orders have no red-word reversal and no voucher.
TEST_F(PurchaseForms, AnOrderStoppedByHandShowsItAndCannotBeStoppedAgain) {
    const auto goods = SaleGoods(1);
    auto* form = Open("采购订单");
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->OrderStatusLabel());
    EXPECT_FALSE(form->CommandAction("actRedWord")->isVisible());
    EXPECT_FALSE(form->CommandAction("actCredenceView")->isVisible());
    EXPECT_EQ(form->HeaderEditor(QStringLiteral("CURMONEY")), nullptr);
    Screenshot(form, QStringLiteral("kvBillActions-purchase-order-empty-1024"));
    form->Engine().SetHeader("PARTNER_ID", kSupplier);
    form->Engine().AddGoods({goods[0].Id});
    form->Engine().SetLine(0, "PRICE", Num(5.0));
    form->Run("actSave");
    form->Run("actAudit");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->OrderStatusLabel()->text(), QStringLiteral("（未完成）"));
    form->UpdateActions();
    EXPECT_TRUE(form->CommandAction("actStopOrder")->isEnabled());
    form->Run("actStopOrder");
    EXPECT_TRUE(dialogs.questions.contains(QStringLiteral("终止订单将强行将订单状态置为已完成，是否继续？")));
    EXPECT_EQ(form->OrderStatusLabel()->text(), QStringLiteral("（已强行完成）"));
    form->UpdateActions();
    EXPECT_FALSE(form->CommandAction("actStopOrder")->isEnabled());
    EXPECT_EQ(One("SELECT FORCESTOPED FROM BILL WHERE ID_ = " + std::to_string(form->Engine().BillId())), "1");
    form->resize(1366, 768);
    Screenshot(form, QStringLiteral("kvBillActions-purchase-order-stopped-1366"));
}

// Without "查看成本" a stored purchase shows "***" for its money and its line prices, and the engine
// names the header's cost fields; a new one he types shows them none. With the right, the figures.
// What is typed over "***" still goes in.
TEST_F(PurchaseForms, APurchaseHidesItsCostFiguresFromAUserWithoutTheCostRight) {
    const auto goods = SaleGoods(1);
    SetOption(kClerk, "查看成本", "0");
    LoginAs("10101", "123456");
    auto* form = Open("采购退货单");
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->Engine().CostPermitFields().isEmpty());  // a new bill he types in full
    form->Engine().SetHeader("PARTNER_ID", kSupplier);
    form->Engine().SetHeader("DESTSTOREHOUSE_ID", kStore);
    form->Engine().AddGoods({goods[0].Id});
    form->Engine().SetLine(0, "PRICE", Num(12.0));
    QCoreApplication::processEvents();
    EXPECT_EQ(Cell(form, 0, "PRICE"), QStringLiteral("12.00"));
    EXPECT_EQ(HeaderText(form, "TOTALMONEY"), QStringLiteral("12.00"));
    form->Run("actSave");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Engine().CostPermitFields(),
              (QStringList{"TOTALMONEY", "GIVEUPMONEY", "LEFTMONEY", "CURMONEY", "TOTALSUM", "TOTALQTY"}));
    EXPECT_EQ(HeaderText(form, "TOTALMONEY"), QStringLiteral("***"));
    EXPECT_EQ(HeaderText(form, "CURMONEY"), QStringLiteral("***"));
    EXPECT_EQ(Cell(form, 0, "PRICE"), QStringLiteral("***"));
    EXPECT_EQ(Cell(form, 0, "TOTALMONEY"), QStringLiteral("***"));
    EXPECT_FALSE(form->Footer()->text().contains(QStringLiteral("12.00"))) << form->Footer()->text().toStdString();
    EXPECT_NE(Cell(form, 0, "QTY"), QStringLiteral("***"));  // quantities are no cost
    const QModelIndex price = form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("PRICE")));
    EXPECT_EQ(price.data(Qt::EditRole).toString(), QString());
    EXPECT_TRUE(form->Lines()->setData(price, QStringLiteral("15")));
    EXPECT_EQ(form->Engine().Line(0, "PRICE").asNumeric().toString(), "15.0000");
    Screenshot(form, QStringLiteral("kvBillActions-purchase-return-nocost-1024"));
    // the bill search lists its money as "***" (the server sent none), the sum too
    EXPECT_EQ(SearchedMoney(form, QStringLiteral("kvBillActions-purchase-search-nocost")), (QStringList{"***", "总共 1 张单据    单据金额合计：***"}));
    ActionController().CloseAction(QStringLiteral("采购退货单"), false);

    SetOption(kClerk, "查看成本", "1");
    LoginAs("10101", "123456");
    auto e = Engine(PurchaseBill());
    EXPECT_TRUE(e->CostPermitFields().isEmpty());
    form = Open("采购入库单", 1366);
    ASSERT_TRUE(form);
    form->Engine().AddGoods({goods[0].Id});
    form->Engine().SetLine(0, "PRICE", Num(12.0));
    QCoreApplication::processEvents();
    EXPECT_EQ(Cell(form, 0, "PRICE"), QStringLiteral("12.00"));
    EXPECT_NE(HeaderText(form, "TOTALMONEY"), QStringLiteral("***"));
    Screenshot(form, QStringLiteral("kvBillActions-purchase-costs-1366"));
    form->Engine().SetHeader("PARTNER_ID", kSupplier);
    form->Engine().SetHeader("DESTSTOREHOUSE_ID", kStore);
    form->Run("actSave");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    EXPECT_EQ(SearchedMoney(form, QStringLiteral("kvBillActions-purchase-search")), (QStringList{"12.00", "总共 1 张单据    单据金额合计：12.00"}));
}

// The purchases' list of "查询" as 张伟 without "查看成本" uses it: a day without a purchase totals
// 0.00 (nothing is withheld in an empty list), a query of every purchase since 2000 after it and a
// third one of the same shows each bill's number, date and supplier whole; the money "***" and its
// sum too.
TEST_F(PurchaseForms, TheBillListReadsWholeQueryAfterQueryAndAnEmptyOneTotalsNothing) {
    Bought(SaleGoods(1).at(0).Id, 2, 2.35);
    SetOption(kClerk, "查看成本", "0");
    LoginAs("10101", "123456");
    auto* form = Open("采购入库单");
    ASSERT_TRUE(form);
    QStringList footers;
    QStringList cut;
    kvsystemtest::ModalSteps search({[&](QWidget* dialog) {
        auto* begin = dialog->findChild<QDateEdit*>(QStringLiteral("edBeginDate"));
        auto* end = dialog->findChild<QDateEdit*>(QStringLiteral("edEndDate"));
        auto* button = dialog->findChild<QPushButton*>(QStringLiteral("btnSearch"));
        auto* grid = dialog->findChild<QTableView*>(QStringLiteral("gridSearchBill"));
        auto* footer = dialog->findChild<QLabel*>(QStringLiteral("lblCount"));
        if (!begin || !end || !button || !grid || !footer) {
            ADD_FAILURE() << "not the bill list";
            return;
        }
        const auto query = [&](QDate from, QDate to) {
            begin->setDate(from);
            end->setDate(to);
            QTest::mouseClick(button, Qt::LeftButton);
            QCoreApplication::processEvents();
            footers << footer->text();
        };
        query(QDate(2001, 1, 1), QDate(2001, 1, 2));
        for (int pass = 0; pass < 2; ++pass) {
            query(QDate(2000, 1, 1), QDate::currentDate());
            auto* m = grid->model();
            for (int c = 0; c < m->columnCount(); ++c) {
                const QString title = m->headerData(c, Qt::Horizontal).toString();
                if (title != QStringLiteral("单据编号") && title != QStringLiteral("单据日期") && title != QStringLiteral("往来单位")) continue;
                for (int r = 0; r < m->rowCount(); ++r)
                    if (grid->fontMetrics().horizontalAdvance(m->index(r, c).data().toString()) + 6 > grid->columnWidth(c)) {
                        cut << QStringLiteral("%1 %2: %3").arg(pass).arg(title, m->index(r, c).data().toString());
                        break;
                    }
            }
        }
        for (const int width : {1024, 1366}) {
            dialog->resize(width * 820 / 1024, 480);
            Screenshot(dialog, QStringLiteral("kvBillActions-purchase-list-%1").arg(width));
        }
        kvsystemtest::ModalSteps::Later([dialog = QPointer<QWidget>(dialog)] {
            if (auto* d = qobject_cast<QDialog*>(dialog.data())) d->reject();
        });
    }});
    form->Run("actSearchBill");
    EXPECT_EQ(search.Done(), 1u);
    ASSERT_EQ(footers.size(), 3);
    EXPECT_EQ(footers[0], QStringLiteral("总共 0 张单据    单据金额合计：0.00"));
    EXPECT_TRUE(footers[1].endsWith(QStringLiteral("张单据    单据金额合计：***")) && !footers[1].startsWith(QStringLiteral("总共 0 "))) << footers[1].toStdString();
    EXPECT_EQ(footers[2], footers[1]);
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
}

// 张伟 without "查看成本" types a purchase in full. He is sent neither the supplier's last price nor
// the recent cost, so the line opens without a price (not at a 0.00 that was never the price); the
// quantity and price he types show with what they make, in the line, the footer and the header; the
// line's cost price stays "***". Saved, the purchase is stored as he typed it and shows "***" as
// the server sends it; a price typed over that is refused by the server, and the stored money stays.
TEST_F(PurchaseForms, AClerkWithoutTheCostRightSeesThePricesOfTheNewPurchaseHeTypes) {
    const auto goods = SaleGoods(1).at(0);
    SetOption(kClerk, "查看成本", "1");
    LoginAs("10101", "123456");
    Bought(goods.Id, 2, 2.35);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(One(LastPriceSql(goods.Id)), "2.3500");
    SetOption(kClerk, "查看成本", "0");
    LoginAs("10101", "123456");
    auto* form = Open("采购入库单");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    e.SetHeader("PARTNER_ID", kSupplier);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    TypeCell(form, 0, "GOODSINPUT", QString::fromStdString(goods.Code));
    ASSERT_EQ(e.LineCount(), 1);
    EXPECT_TRUE(e.Line(0, "PRICE").isNull());
    EXPECT_EQ(Cell(form, 0, "PRICE"), QString());
    TypeCell(form, 0, "QTY", QStringLiteral("3"));
    TypeCell(form, 0, "PRICE", QStringLiteral("2.5"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(e.CostPermitFields().isEmpty());
    const struct {
        const char* field;
        const char* shown;
    } typed[] = {{"PRICE", "2.50"}, {"DISCPRICE", "2.50"}, {"TOTALMONEY", "7.50"}, {"COSTPRICE", "***"}};
    for (const auto& t : typed) EXPECT_EQ(Cell(form, 0, t.field), QString::fromLatin1(t.shown)) << t.field;
    EXPECT_EQ(HeaderText(form, "TOTALMONEY"), QStringLiteral("7.50"));
    EXPECT_TRUE(form->Footer()->text().contains(QStringLiteral("7.50"))) << form->Footer()->text().toStdString();
    ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-purchase-new-nocost"));

    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    QCoreApplication::processEvents();
    const std::string stored = "SELECT B.TOTALMONEY || '/' || D.QTY || 'x' || D.PRICE || '=' || D.TOTALMONEY FROM BILL B JOIN BILLDETAIL D "
                               "ON D.BILL_ID = B.ID_ WHERE B.ID_ = " + std::to_string(e.BillId());
    EXPECT_EQ(One(stored), "7.5000/3.0000x2.5000=7.5000");
    EXPECT_TRUE(e.MoneyWithheld());
    for (const char* field : {"PRICE", "TOTALMONEY", "PRICE2"}) EXPECT_EQ(Cell(form, 0, field), QStringLiteral("***")) << field;
    EXPECT_EQ(HeaderText(form, "TOTALMONEY"), QStringLiteral("***"));
    EXPECT_FALSE(form->Footer()->text().contains(QStringLiteral("7.50"))) << form->Footer()->text().toStdString();
    ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-purchase-stored-nocost"));

    TypeCell(form, 0, "PRICE", QStringLiteral("3"));
    form->Run("actSave");
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("您没有“查看成本”的权限，看不到这张单据的金额，不能修改它的金额、数量和商品行！"));
    EXPECT_EQ(One(stored), "7.5000/3.0000x2.5000=7.5000");
}

// A clerk without "查看成本" opens a stored purchase (its money withheld by the server), changes only
// its remark and saves: the save goes through and the money stays as the buyer who may see it
// entered it, header and lines alike.
TEST_F(PurchaseForms, AClerkWithoutTheCostRightChangesAStoredPurchasesRemarkAndLeavesItsMoney) {
    const auto goods = SaleGoods(2);
    SetOption(kClerk, "查看成本", "1");
    LoginAs("10101", "123456");
    auto buyer = Engine(PurchaseBill());
    Start(*buyer, goods[0].Id, 3, 12);
    const int second = buyer->AddGoods({goods[1].Id});
    buyer->SetLine(second, "QTY", Num(2.0));
    buyer->SetLine(second, "PRICE", Num(7.5));
    buyer->SetHeader("GIVEUPMONEY", Num(1.0));
    buyer->SaveBill();
    ASSERT_EQ(buyer->State(), TkvBillState::Saved);
    const std::string id = std::to_string(buyer->BillId());
    const std::string money = "SELECT B.TOTALMONEY || '/' || B.GIVEUPMONEY || '/' || COALESCE(B.CURMONEY, 0) || '/' || COALESCE(B.LEFTMONEY, 0) || "
                              "'/' || (SELECT LIST(D.QTY || 'x' || D.PRICE || '=' || D.DISCPRICE || ':' || D.TOTALMONEY, ' ') FROM "
                              "(SELECT * FROM BILLDETAIL WHERE BILL_ID = B.ID_ ORDER BY ID_) D) FROM BILL B WHERE B.ID_ = " + id;
    const std::string before = One(money);
    ASSERT_EQ(before.substr(0, 8), "50.0000/") << before;  // 3 x 12 + 2 x 7.5 less 1

    SetOption(kClerk, "查看成本", "0");
    LoginAs("10101", "123456");
    ASSERT_TRUE(ActionController().OpenBill(buyer->BillId()));
    auto* action = dynamic_cast<TkvBillAction*>(ActionController().OpenAction(QStringLiteral("采购入库单")));
    ASSERT_TRUE(action && action->BillForm());
    auto* form = action->BillForm();
    form->resize(1024, 768);
    form->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(form->Engine().BillId(), buyer->BillId());
    EXPECT_EQ(HeaderText(form, "TOTALMONEY"), QStringLiteral("***"));
    EXPECT_EQ(Cell(form, 0, "PRICE"), QStringLiteral("***"));
    auto* remark = qobject_cast<QLineEdit*>(form->HeaderEditor(QStringLiteral("REMARK")));
    ASSERT_TRUE(remark);
    remark->setFocus();
    remark->clear();
    remark->insert(QStringLiteral("到货后补发票"));  // Chinese comes through the input method
    QTest::keyClick(remark, Qt::Key_Tab);
    QCoreApplication::processEvents();
    Screenshot(form, QStringLiteral("kvBillActions-purchase-remark-nocost-1024"));
    form->Run("actSave");
    EXPECT_EQ(form->Engine().State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    EXPECT_FALSE(dialogs.LastTip().contains(QStringLiteral("查看成本"))) << dialogs.LastTip().toStdString();
    EXPECT_EQ(One("SELECT REMARK FROM BILL WHERE ID_ = " + id), "到货后补发票");
    EXPECT_EQ(One(money), before);
}

// A purchase line opens at the supplier's last price of the goods, else at the goods' recent cost:
// 华东食品 bought one goods at 2.35 before and gets it at that price; 绿茶饮料 and 可乐, which nobody
// has bought in their units, open at the cost their goods records give (1.90, 1.60), whichever
// supplier the bill names. Each figure is read by SQL, and the saved lines keep them.
TEST_F(PurchaseForms, APurchaseLineOpensAtTheSuppliersLastPriceElseTheRecentCost) {
    const auto bought = SaleGoods(1).at(0);
    SetOption(kClerk, "查看成本", "1");
    LoginAs("10101", "123456");
    Bought(bought.Id, 2, 2.35);
    ASSERT_FALSE(HasFatalFailure());
    const auto price = [this](const std::string& sql) { return std::stod(One(sql)); };
    const auto places = [](double v, int n) { return QString::number(v, 'f', n).toStdString(); };
    const std::string lastPrice = LastPriceSql(bought.Id);
    const auto recentCost = [](const char* code) { return std::string("SELECT RECENTPRICE FROM GOODS WHERE CODE_ = '") + code + "'"; };
    // nobody has bought 绿茶饮料 or 可乐 in these units: no last price, no purchase to take a cost from
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID JOIN GOODS G ON G.ID_ = D.GOODS_ID WHERE "
                  "B.BILLTYPE_ID = 41 AND B.BILLSTATUS <> 0 AND G.CODE_ IN ('100102', '100104')"),
              "0");
    struct Case {
        std::int64_t partner;
        std::string goodsCode;
        std::string figure;  // the SQL that reads the price the line opens at
    };
    const Case cases[] = {
        {kSupplier, bought.Code, lastPrice},
        {kSupplier, "100102", recentCost("100102")},
        {kSupplier, "100104", recentCost("100104")},
        {10503, "100102", recentCost("100102")},
    };
    for (const std::int64_t partner : {kSupplier, std::int64_t(10503)}) {
        SCOPED_TRACE(partner);
        auto* form = Open("采购入库单", partner == kSupplier ? 1366 : 1024);
        ASSERT_TRUE(form);
        auto& e = form->Engine();
        PickHeader(form, "PARTNER_ID", QString::fromStdString(One("SELECT NAME_ FROM PARTNER WHERE ID_ = " + std::to_string(partner))));
        PickHeader(form, "DESTSTOREHOUSE_ID", QString::fromStdString(One("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = " + std::to_string(kStore))));
        ASSERT_EQ(e.Header("PARTNER_ID").asInt64(), partner);
        std::vector<double> expected;
        for (const auto& c : cases) {
            if (c.partner != partner) continue;
            const int row = e.LineCount();
            TypeCell(form, row, "GOODSINPUT", QString::fromStdString(c.goodsCode));
            ASSERT_EQ(e.LineCount(), row + 1) << c.goodsCode << " " << dialogs.LastTip().toStdString();
            TypeCell(form, row, "QTY", QStringLiteral("10"));
            expected.push_back(price(c.figure));
            EXPECT_EQ(places(Num(e.Line(row, "PRICE")).toDouble(), 4), places(expected.back(), 4)) << c.goodsCode;
            EXPECT_EQ(Cell(form, row, "PRICE").toStdString(), places(expected.back(), 2)) << c.goodsCode;
            EXPECT_EQ(places(Num(e.Line(row, "TOTALMONEY")).toDouble(), 2), places(expected.back() * 10, 2)) << c.goodsCode;
        }
        ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-purchase-opening-prices-%1").arg(partner));
        form->Run("actSave");
        ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
        std::vector<std::string> stored;
        for (const double p : expected) stored.push_back(places(p, 4));
        EXPECT_EQ(Sql("SELECT PRICE FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(e.BillId()) + " ORDER BY ID_"), stored);
        CloseScreens();
    }
}

// Figures typed by keyboard along a purchase line: the quantity and Tab, which opens the price with
// its figure chosen, then the new price at once and Enter. The price typed replaces the one the cell
// showed, also after the screen has shown the line's new amount meanwhile, and the bill is saved
// with it.
TEST_F(PurchaseForms, APriceTypedRightAfterTheQuantitysTabReplacesTheShownPrice) {
    SetOption(kClerk, "查看成本", "1");
    LoginAs("10101", "123456");
    auto* form = Open("采购入库单");
    ASSERT_TRUE(form);
    QApplication::setActiveWindow(form);
    auto& e = form->Engine();
    e.SetHeader("PARTNER_ID", kSupplier);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    TypeCell(form, 0, "GOODSINPUT", QStringLiteral("100102"));
    ASSERT_EQ(e.LineCount(), 1) << dialogs.LastTip().toStdString();
    ASSERT_NE(Num(e.Line(0, "PRICE")).units(), 0) << "the line opens at a price to type over";
    auto* grid = form->GetDetailGrid();
    auto* lines = form->Lines();
    const auto keys = [](const QString& text) {
        for (const QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    };
    grid->setFocus();
    grid->setCurrentIndex(lines->index(0, lines->ColumnOf(QStringLiteral("QTY"))));
    keys(QStringLiteral("12"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(WaitFor([&] { return grid->currentIndex().column() == lines->ColumnOf(QStringLiteral("PRICE")) && grid->Editing(); }));
    // the window shows what the quantity changed before the clerk's next key comes
    QCoreApplication::processEvents();
    keys(QStringLiteral("2.5"));
    Screenshot(form, QStringLiteral("kvBillActions-purchase-price-typed-after-tab-1024"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Sql("SELECT QTY || '|' || PRICE || '|' || TOTALMONEY FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(e.BillId())),
              std::vector<std::string>{"12.0000|2.5000|30.0000"});
}

} // namespace
