// "调单" on the bill screens against the demo server: a posted order called into a purchase or a
// sale through the reference dialogs, what the new bill keeps of the order so that posting executes
// it (and what the order reports then read), a quotation's prices taken, the call cancelled, what
// is refused, and the cost figures a clerk without "查看成本" is not sent.
#include "BillFixture.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ServiceProxy.hpp"
#include "kv/client/SystemInterfaces.hpp"

#include <QApplication>
#include <QTest>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <chrono>

namespace {

using namespace kvbilltest;
using billmath::Num;
using kvsystemtest::ModalSteps;

// A part of a reference dialog ("单据选择" fmBillSelect, "单据明细选择" fmBillDetailSelect) by its name.
template <class Part>
Part* RefDialogPart(QWidget* dialog, const char* name) {
    auto* part = dialog->findChild<Part*>(QString::fromLatin1(name));
    EXPECT_NE(part, nullptr) << dialog->objectName().toStdString() << " has no " << name;
    return part;
}

QDate ToDate(const zd::Value& v) {
    if (v.isNull()) return {};
    const std::chrono::year_month_day ymd(v.asTimestamp().date().sysDays());
    return QDate(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
}

constexpr std::int64_t kSaleOrderAction = 0x63282BDC01049FD0;
constexpr std::int64_t kSalePriceAction = 0x7E7257ED00C79B24;
constexpr std::int64_t kPurchasePriceAction = 0x3D9D181800C7974C;

class RefBills : public BillClient {
protected:
    // The buyer sees what he pays: a called purchase order's prices reach him (the clerk without
    // "查看成本" has a test of his own).
    void SetUp() override {
        BillClient::SetUp();
        if (HasFatalFailure()) return;
        SetOption(kClerk, "查看成本", "1");
        LoginAs("10101", "123456");
    }
    std::unique_ptr<TkvBillActionHandler> Engine(const TkvBillDeclaration& d) {
        return std::make_unique<TkvBillActionHandler>(d, TkvBillServices::FromFramework(), TkvBillUser::FromFramework(d.ActionId));
    }
    struct Line {
        std::int64_t goods;
        double qty, price, discount = 100;
    };
    // A bill of the declaration with the partner and lines, saved and posted; its id.
    std::int64_t Posted(const TkvBillDeclaration& d, std::int64_t partner, std::int64_t store, const std::vector<Line>& lines) {
        auto e = Engine(d);
        e->NewBill();
        e->SetHeader("PARTNER_ID", partner);
        if (store) e->SetHeader("DESTSTOREHOUSE_ID", store);
        for (const auto& l : lines) {
            const int row = e->AddGoods({l.goods});
            e->SetLine(row, "QTY", Num(l.qty));
            e->SetLine(row, "PRICE", Num(l.price));
            e->SetLine(row, "DISCRATE", Num(l.discount));
        }
        e->SaveBill();
        e->PostBill();
        EXPECT_EQ(e->State(), TkvBillState::Posted);
        return e->BillId();
    }
    std::unique_ptr<ModalSteps> ChooseInDialogs(std::int64_t bill, std::vector<int> tick = {}, const char* shot = nullptr) {
        return BillClient::ChooseInDialogs(bill, std::move(tick), shot ? QStringLiteral("kvBillActions-refbill-%1").arg(QString::fromUtf8(shot)) : QString());
    }
    // Runs the screen's call command with the dialogs answered as ChooseInDialogs says; both answered.
    void CallThroughDialogs(TfmBillWithGoodsActionForm* form, const char* command, std::int64_t bill, std::vector<int> tick,
                            const char* shot) {
        auto steps = ChooseInDialogs(bill, std::move(tick), shot);
        form->Run(command);
        EXPECT_EQ(steps->Done(), 2u);
    }
    static void ShotsAtTwoSizes(QWidget* form, const QString& name) { BillClient::ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-refbill-") + name); }
    // The lines of a bill as posting and the order reports read them: goods, quantity, price,
    // discount, the bill and line they came from.
    std::vector<std::string> LinesOf(std::int64_t bill) {
        return Sql("SELECT GOODS_ID, QTY, PRICE, DISCRATE, COALESCE(REFBILL_ID, 0), COALESCE(REFBILLDETAIL_ID, 0) FROM BILLDETAIL "
                   "WHERE BILL_ID = " + std::to_string(bill) + " ORDER BY ID_");
    }
    std::vector<std::string> OrderLineIds(std::int64_t order) {
        return Sql("SELECT ID_ FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(order) + " ORDER BY ID_");
    }
    // The order's lines: received (or shipped) and still open, and whether the order is complete.
    std::string Execution(std::int64_t order) {
        std::string out;
        for (const auto& r : Sql("SELECT D.QTY2 || '/' || D.QTY3 FROM BILLDETAIL D WHERE D.BILL_ID = " + std::to_string(order) + " ORDER BY D.ID_"))
            out += r + " ";
        return out + "completed " + One("SELECT REFCOMPLETED FROM BILL WHERE ID_ = " + std::to_string(order));
    }
    // What "订单执行明细" lists for the order: the executing bills and their quantities in the order's units.
    std::vector<std::string> ExecutedBy(std::int64_t order) {
        return Sql("SELECT X.ID_, CAST(SUM(A.QTY * COALESCE(NULLIF(A.GOODSRATE, 0), 1) / COALESCE(NULLIF(O.GOODSRATE, 0), 1)) AS NUMERIC(18,4)) "
                   "FROM BILLDETAIL A JOIN BILLDETAIL O ON O.ID_ = A.REFBILLDETAIL_ID JOIN BILL X ON X.ID_ = A.BILL_ID "
                   "WHERE X.BILLSTATUS = 1 AND COALESCE(X.SPECIAL_ID, 0) = 0 AND O.BILL_ID = " + std::to_string(order) +
                   " GROUP BY X.ID_ ORDER BY X.ID_");
    }
};

// A purchase order of two goods (one in its larger unit) posted, then called into a purchase on its
// screen through "调用采购订单": the purchase takes the supplier, the storehouse, the due date from the
// supplier's pay limit days and both lines with their units, prices and discounts, each referring
// to its order line. Six of the ten received and posted: the order shows them received and stays
// open; a second purchase calls in only the four still open and completes it.
TEST_F(RefBills, APurchaseOrderCalledIntoPurchasesIsReceivedAsTheyArePosted) {
    const auto goods = SaleGoods(2);
    const std::int64_t box = LargerUnit(goods[1].Id);
    const std::int64_t boxGoods = box ? box : goods[1].Id;
    Execute("UPDATE PARTNERFINACIAL SET PAYLIMITDAYS = 15 WHERE PARTNER_ID = " + std::to_string(kSupplier));
    Framework().GetLookupInterface().LoadAllLookups();
    const std::int64_t order = Posted(PurchaseOrderBill(), kSupplier, kStore, {{goods[0].Id, 10, 5, 90}, {boxGoods, 2, 48}});
    const auto orderLines = OrderLineIds(order);
    ASSERT_EQ(orderLines.size(), 2u);
    EXPECT_EQ(Execution(order), "0.0000/10.0000 0.0000/2.0000 completed 0");

    auto* form = OpenBillScreen("采购入库单");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    ASSERT_EQ(e.State(), TkvBillState::New);
    auto* command = form->CommandAction("actRefBill");
    EXPECT_EQ(command->text(), QStringLiteral("调用采购订单"));
    form->UpdateActions();
    ASSERT_TRUE(command->isEnabled());
    CallThroughDialogs(form, "actRefBill", order, {}, "purchase-order");
    EXPECT_EQ(dialogCaptions, QStringList{QStringLiteral("调用采购订单")});
    ASSERT_EQ(e.LineCount(), 2) << dialogs.LastTip().toStdString();
    EXPECT_EQ(e.Header("PARTNER_ID").asInt64(), kSupplier);
    EXPECT_EQ(e.Header("DESTSTOREHOUSE_ID").asInt64(), kStore);
    EXPECT_EQ(e.Header("REFBILL_ID").asInt64(), order);
    EXPECT_EQ(ToDate(e.Header("HOPEDATE")), QDate::currentDate().addDays(15));
    struct Expected {
        std::int64_t goods;
        double qty, price, discount, total;
    } expected[] = {{goods[0].Id, 10, 5, 90, 45}, {boxGoods, 2, 48, 100, 96}};
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(e.Line(row, "GOODS_ID").asInt64(), expected[row].goods);
        EXPECT_EQ(Num(e.Line(row, "QTY")), Num(expected[row].qty));
        EXPECT_EQ(Num(e.Line(row, "PRICE")), Num(expected[row].price));
        EXPECT_EQ(Num(e.Line(row, "DISCRATE")), Num(expected[row].discount));
        EXPECT_EQ(Num(e.Line(row, "TOTALMONEY")), Num(expected[row].total));
        EXPECT_EQ(e.Line(row, "REFBILLDETAIL_ID").asInt64(), std::stoll(orderLines[static_cast<std::size_t>(row)]));
    }
    EXPECT_EQ(Num(e.Header("TOTALMONEY")), Num(141.0));
    form->GetDetailGrid()->setFocus();
    ShotsAtTwoSizes(form, "purchase-filled");

    e.SetLine(0, "QTY", Num(6.0));
    form->Run("actSave");
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    const std::int64_t first = e.BillId();
    const std::string o = std::to_string(order), f = std::to_string(first);
    EXPECT_EQ(LinesOf(first), (std::vector<std::string>{
                                  std::to_string(goods[0].Id) + "|6.0000|5.0000|90.0000|" + o + "|" + orderLines[0],
                                  std::to_string(boxGoods) + "|2.0000|48.0000|100.0000|" + o + "|" + orderLines[1]}));
    EXPECT_EQ(One("SELECT REFBILL_ID FROM BILL WHERE ID_ = " + f), o);
    EXPECT_EQ(Execution(order), "6.0000/4.0000 2.0000/0.0000 completed 0");
    EXPECT_EQ(ExecutedBy(order), std::vector<std::string>{f + "|8.0000"});

    // the rest: only the open four of the first line come, the second has nothing open
    auto second = Engine(PurchaseBill());
    second->NewBill();
    second->ChooseRefBill = [&](const QString& code, TkvRefBillTarget& target) {
        EXPECT_EQ(code, QStringLiteral("PurchaseOrder"));
        return Framework().GetBillSupportInterface().SelectRefBill(code, target);
    };
    {
        auto steps = ChooseInDialogs(order);
        ASSERT_TRUE(second->RefBill(PurchaseBill().Options.RefBillTypes));
    }
    ASSERT_EQ(second->LineCount(), 1);
    EXPECT_EQ(Num(second->Line(0, "QTY")), Num(4.0));
    second->SaveBill();
    second->PostBill();
    const std::string s = std::to_string(second->BillId());
    EXPECT_EQ(Execution(order), "10.0000/0.0000 2.0000/0.0000 completed 1");
    EXPECT_EQ(ExecutedBy(order), (std::vector<std::string>{f + "|8.0000", s + "|4.0000"}));
    // the completed order is no longer among the open ones the dialog lists first
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILL WHERE ID_ = " + o + " AND REFCOMPLETED = 0"), "0");
}

// A sale order saved and posted through the bill service, called into a sale on its screen:
// "调用销售订单" brings the customer and the lines; posting the sale ships them.
TEST_F(RefBills, ASaleOrderCalledIntoASaleIsShippedWhenTheSaleIsPosted) {
    SetPermit(kClerk, kSaleOrderAction, 0xFF);
    const auto goods = SaleGoods(2);
    const std::int64_t order = Posted(SaleOrderBill(), kCustomer, kStore, {{goods[0].Id, 3, 12}, {goods[1].Id, 5, 7, 95}});
    const auto orderLines = OrderLineIds(order);
    Execute("UPDATE PARTNERFINACIAL SET RECIEVELIMITDAYS = 7 WHERE PARTNER_ID = " + std::to_string(kCustomer));
    Framework().GetLookupInterface().LoadAllLookups();

    auto* form = OpenBillScreen("销售出库单");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    e.SetHeader("PARTNER_ID", zd::Value());
    EXPECT_EQ(form->CommandAction("actRefBill")->text(), QStringLiteral("调用销售订单"));
    CallThroughDialogs(form, "actRefBill", order, {1}, "sale-order");
    EXPECT_EQ(dialogCaptions, QStringList{QStringLiteral("调用销售订单")});
    ASSERT_EQ(e.LineCount(), 1) << "only the ticked line";
    EXPECT_EQ(e.Header("PARTNER_ID").asInt64(), kCustomer);
    EXPECT_EQ(ToDate(e.Header("HOPEDATE")), QDate::currentDate().addDays(7));
    EXPECT_EQ(e.Line(0, "INOUT").asInt64(), -1);
    ShotsAtTwoSizes(form, "sale-filled");
    form->Run("actSave");
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    EXPECT_EQ(LinesOf(e.BillId()), std::vector<std::string>{std::to_string(goods[1].Id) + "|5.0000|7.0000|95.0000|" + std::to_string(order) +
                                                            "|" + orderLines[1]});
    EXPECT_EQ(Execution(order), "0.0000/3.0000 5.0000/0.0000 completed 0");
    EXPECT_EQ(ExecutedBy(order), std::vector<std::string>{std::to_string(e.BillId()) + "|5.0000"});
}

// "调用报价单" on a sale: refused without a storehouse (nothing asked of the server); with one, the
// quotation's price and discount go onto the line of the same goods (its quantity kept) and its
// other goods come as new lines; a quotation is not executed, so no line refers to it.
TEST_F(RefBills, AQuotationGivesItsPricesToTheSale) {
    SetPermit(kClerk, kSalePriceAction, 0xFF);
    const auto goods = SaleGoods(2);
    const std::int64_t quotation = Posted(SalePriceBill(), kCustomer, 0, {{goods[0].Id, 0, 7.5, 90}, {goods[1].Id, 4, 3}});

    auto* form = OpenBillScreen("销售出库单");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    e.SetHeader("PARTNER_ID", kCustomer);
    e.AddGoods({goods[0].Id});
    e.SetLine(0, "QTY", Num(2.0));
    e.SetHeader("DESTSTOREHOUSE_ID", zd::Value());
    auto* command = form->CommandAction("actRefPriceBill");
    EXPECT_EQ(command->text(), QStringLiteral("调用报价单"));
    form->UpdateActions();
    ASSERT_TRUE(command->isEnabled());
    form->Run("actRefPriceBill");
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("引用报价单前请先选择仓库！"));
    EXPECT_EQ(e.LineCount(), 1);

    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    CallThroughDialogs(form, "actRefPriceBill", quotation, {}, "sale-quotation");
    EXPECT_EQ(dialogCaptions, QStringList{QStringLiteral("调用销售报价单")});
    ASSERT_EQ(e.LineCount(), 2) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Num(e.Line(0, "QTY")), Num(2.0));
    EXPECT_EQ(Num(e.Line(0, "PRICE")), Num(7.5));
    EXPECT_EQ(Num(e.Line(0, "DISCRATE")), Num(90.0));
    EXPECT_EQ(Num(e.Line(0, "TOTALMONEY")), Num(13.5));
    EXPECT_EQ(e.Line(1, "GOODS_ID").asInt64(), goods[1].Id);
    EXPECT_EQ(Num(e.Line(1, "QTY")), Num(4.0));
    EXPECT_EQ(Num(e.Line(1, "PRICE")), Num(3.0));
    EXPECT_EQ(e.Header("DESTSTOREHOUSE_ID").asInt64(), kStore) << "a quotation has no storehouse to bring";
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    EXPECT_EQ(LinesOf(e.BillId()), (std::vector<std::string>{std::to_string(goods[0].Id) + "|2.0000|7.5000|90.0000|0|0",
                                                             std::to_string(goods[1].Id) + "|4.0000|3.0000|100.0000|0|0"}));
    EXPECT_EQ(One("SELECT COALESCE(REFBILL_ID, 0) FROM BILL WHERE ID_ = " + std::to_string(e.BillId())), "0");
}

// A sale quotation's prices are sale prices: the clerk without "查看成本" calls one into a sale and
// sees them as the clerk with the right does, on the line of the same goods and on the new line; the
// line grid shows them, not "***", and the sale is saved at them.
TEST_F(RefBills, AClerkWithoutCostCallsAQuotationIntoASaleAtItsPrices) {
    SetPermit(kClerk, kSalePriceAction, 0xFF);
    const auto goods = SaleGoods(2);
    const std::int64_t quotation = Posted(SalePriceBill(), kCustomer, 0, {{goods[0].Id, 0, 7.5, 90}, {goods[1].Id, 4, 3}});
    SetOption(kClerk, "查看成本", "0");
    LoginAs("10101", "123456");

    auto* form = OpenBillScreen("销售出库单");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    e.SetHeader("PARTNER_ID", kCustomer);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    e.AddGoods({goods[0].Id});
    e.SetLine(0, "QTY", Num(2.0));
    QStringList linesShown;
    ModalSteps steps({[&](QWidget* d) {
                          ASSERT_EQ(d->objectName(), QStringLiteral("fmBillSelect"));
                          auto* bills = RefDialogPart<QTableView>(d, "cvResult");
                          auto* m = bills->model();
                          const QString code = QString::fromStdString(One("SELECT CODE_ FROM BILL WHERE ID_ = " + std::to_string(quotation)));
                          for (int r = 0; r < m->rowCount(); ++r)
                              if (m->data(m->index(r, 0)).toString() == code) bills->setCurrentIndex(m->index(r, 0));
                          ModalSteps::Later([ok = RefDialogPart<QPushButton>(d, "btnOK")] { ok->click(); });
                      },
                      [&](QWidget* d) {
                          ASSERT_EQ(d->objectName(), QStringLiteral("fmBillDetailSelect"));
                          auto* m = RefDialogPart<QTableView>(d, "Grid")->model();
                          for (int c = 0; c < m->columnCount(); ++c)
                              if (m->headerData(c, Qt::Horizontal).toString() == QStringLiteral("单价")) linesShown << m->data(m->index(0, c)).toString();
                          RefDialogPart<QPushButton>(d, "btnAll")->click();
                          ModalSteps::Later([ok = RefDialogPart<QPushButton>(d, "btnOK")] { ok->click(); });
                      }});
    form->Run("actRefPriceBill");
    EXPECT_EQ(steps.Done(), 2u);
    ASSERT_EQ(linesShown.size(), 1);
    EXPECT_NE(linesShown.front(), QStringLiteral("***")) << "a sale quotation's price is no cost";
    ASSERT_EQ(e.LineCount(), 2) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Num(e.Line(0, "PRICE")), Num(7.5));
    EXPECT_EQ(Num(e.Line(0, "DISCRATE")), Num(90.0));
    EXPECT_EQ(Num(e.Line(0, "TOTALMONEY")), Num(13.5));
    EXPECT_EQ(Num(e.Line(1, "PRICE")), Num(3.0));
    EXPECT_EQ(Num(e.Line(1, "TOTALMONEY")), Num(12.0));
    QCoreApplication::processEvents();
    const auto cell = [&](int row, const char* field) {
        return form->Lines()->index(row, form->Lines()->ColumnOf(QString::fromLatin1(field))).data().toString();
    };
    for (const char* field : {"PRICE", "TOTALMONEY"})
        for (int row : {0, 1}) EXPECT_NE(cell(row, field), QStringLiteral("***")) << field << " of line " << row;
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    EXPECT_EQ(LinesOf(e.BillId()), (std::vector<std::string>{std::to_string(goods[0].Id) + "|2.0000|7.5000|90.0000|0|0",
                                                             std::to_string(goods[1].Id) + "|4.0000|3.0000|100.0000|0|0"}));
}

// Cancelling either dialog leaves the bill as it was: its lines, its partner and whether it was
// changed (the line dialog's exit goes back to the bill dialog, left in turn).
// After "调用采购订单" the line grid has the keys: the first called line's quantity is the current
// cell, so that a quantity typed at once lands there, and a click on a quantity followed at once by
// typing keeps every digit (the order's 10 and 2 become a receipt of 48 and 6).
TEST_F(RefBills, AfterTheCallTheLineGridTakesAQuantityTypedAtOnce) {
    const auto goods = SaleGoods(2);
    const std::int64_t order = Posted(PurchaseOrderBill(), kSupplier, kStore, {{goods[0].Id, 10, 5}, {goods[1].Id, 2, 48}});
    auto* form = OpenBillScreen("采购入库单");
    ASSERT_TRUE(form);
    QApplication::setActiveWindow(form);
    auto& e = form->Engine();
    CallThroughDialogs(form, "actRefBill", order, {}, nullptr);
    ASSERT_EQ(e.LineCount(), 2) << dialogs.LastTip().toStdString();
    QApplication::setActiveWindow(form);  // back from the dialogs
    QCoreApplication::processEvents();
    auto* grid = form->GetDetailGrid();
    const int qty = form->Lines()->ColumnOf(QStringLiteral("QTY"));
    EXPECT_EQ(QApplication::focusWidget(), grid);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(grid->currentIndex().column(), qty);
    // each key goes where the keys are at that moment, as a keyboard's do
    const auto typeHere = [](const char* text) {
        for (const char* c = text; *c; ++c) {
            ASSERT_TRUE(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), *c);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
    };
    typeHere("48");
    EXPECT_EQ(Num(e.Line(0, "QTY")), Num(48.0));

    // the second line's quantity: clicked, then typed before a double-click could have come
    const QModelIndex second = form->Lines()->index(1, qty);
    grid->setCurrentIndex(second);
    grid->setFocus();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(second).center());
    typeHere("6");
    EXPECT_EQ(Num(e.Line(1, "QTY")), Num(6.0));
    ShotsAtTwoSizes(form, "purchase-typed");

    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Sql("SELECT QTY FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(e.BillId()) + " ORDER BY ID_"),
              (std::vector<std::string>{"48.0000", "6.0000"}));
}

TEST_F(RefBills, CancellingTheCallLeavesTheBillUntouched) {
    const auto goods = SaleGoods(2);
    const std::int64_t order = Posted(PurchaseOrderBill(), kSupplier, kStore, {{goods[0].Id, 10, 5}});
    auto* form = OpenBillScreen("采购入库单");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    e.SetHeader("PARTNER_ID", 10503);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    e.AddGoods({goods[1].Id});
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    const auto before = BillRows(e.BillId());
    const std::vector<ModalSteps::Step> exitFirst{[](QWidget* w) { RefDialogPart<QPushButton>(w, "btnExit")->click(); }};
    const std::vector<ModalSteps::Step> exitSecond{
        [&](QWidget* w) {
            ASSERT_EQ(w->objectName(), QStringLiteral("fmBillSelect"));
            auto* bills = RefDialogPart<QTableView>(w, "cvResult");
            auto* m = bills->model();
            for (int r = 0; r < m->rowCount(); ++r)
                if (m->data(m->index(r, 0)).toString().toStdString() == One("SELECT CODE_ FROM BILL WHERE ID_ = " + std::to_string(order)))
                    bills->setCurrentIndex(m->index(r, 0));
            ModalSteps::Later([ok = RefDialogPart<QPushButton>(w, "btnOK")] { ok->click(); });
        },
        [](QWidget* w) {
            ASSERT_EQ(w->objectName(), QStringLiteral("fmBillDetailSelect"));
            RefDialogPart<QPushButton>(w, "btnAll")->click();
            ModalSteps::Later([exit = RefDialogPart<QPushButton>(w, "btnExit")] { exit->click(); });
        },
        // back in the bill dialog, which the clerk leaves too
        [](QWidget* w) { RefDialogPart<QPushButton>(w, "btnExit")->click(); }};
    for (const auto* steps : {&exitFirst, &exitSecond}) {
        SCOPED_TRACE(steps->size());
        ModalSteps run(*steps);
        form->Run("actRefBill");
        EXPECT_EQ(run.Done(), steps->size());
        EXPECT_EQ(e.State(), TkvBillState::Saved);
        EXPECT_EQ(e.LineCount(), 1);
        EXPECT_EQ(e.Header("PARTNER_ID").asInt64(), 10503);
        EXPECT_TRUE(e.Header("REFBILL_ID").isNull());
    }
    EXPECT_EQ(BillRows(e.BillId()), before);
}

// What is refused: the commands on a posted bill and on another clerk's bill, a call of lines this
// bill already holds or an order already executed, and posting a second bill that would receive
// more than the order still has open (the server's text, the order untouched).
TEST_F(RefBills, CallsAndPostingsBeyondTheOrderAreRefused) {
    const auto goods = SaleGoods(1);
    const std::int64_t order = Posted(PurchaseOrderBill(), kSupplier, kStore, {{goods[0].Id, 10, 5}});
    // the dialogs' choice without the dialogs: the order with all its lines as the server lists them
    const auto choose = [&](const QString&, TkvRefBillTarget& target) {
        auto& bill = ServiceProxy().GetBillService();
        const auto today = QDate::currentDate();
        const auto day = [](QDate d) { return zembra::remoting::DateTime::fromCivil(d.year(), unsigned(d.month()), unsigned(d.day())); };
        auto bills = zd::readDatasets(bill.GetRefBill("PurchaseOrder", day(today.addDays(-30)), day(today.addDays(1)), ClientConfig().ShopId,
                                                      -1, -1, -1, 2, "", 1)).at(0);
        target.Bill = zd::Dataset(bills.name(), bills.fields());
        for (std::size_t i = 0; i < bills.recordCount(); ++i)
            if (bills.visibleRow(i).values[bills.requireField("ID_")].asInt64() == order) target.Bill.appendLoadedRow(bills.visibleRow(i).values);
        target.Bill.loaded();
        target.Lines = zd::readDatasets(bill.GetRefBillDetail(order)).at(0);
        return target.Bill.recordCount() == 1;
    };
    auto a = Engine(PurchaseBill()), b = Engine(PurchaseBill());
    for (auto* e : {a.get(), b.get()}) {
        e->ChooseRefBill = choose;
        e->NewBill();
        ASSERT_TRUE(e->RefBill({QStringLiteral("PurchaseOrder")}));
        ASSERT_EQ(e->LineCount(), 1);
    }
    EXPECT_EQ(RefusalOf([&] { a->RefBill({QStringLiteral("PurchaseOrder")}); }), QStringLiteral("所选明细已经全部调入本单或已执行完毕！"));
    EXPECT_EQ(a->LineCount(), 1) << "the same order line is not called twice";
    a->SaveBill();
    b->SaveBill();
    a->PostBill();
    EXPECT_EQ(Execution(order), "10.0000/0.0000 completed 1");
    EXPECT_EQ(RefusalOf([&] { b->PostBill(); }), QStringLiteral("商品<%1>的数量超出订单未执行数量！").arg(QString::fromStdString(goods[0].Name)));
    EXPECT_EQ(b->State(), TkvBillState::Saved);
    EXPECT_EQ(Execution(order), "10.0000/0.0000 completed 1");
    // a bill's two lines on one order line are checked together, however the bill came to hold them
    Execute("UPDATE BILLDETAIL SET QTY2 = 6, QTY3 = 4 WHERE BILL_ID = " + std::to_string(order));
    Execute("UPDATE BILL SET REFCOMPLETED = 0 WHERE ID_ = " + std::to_string(order));
    Execute("UPDATE BILLDETAIL SET QTY = 3, TOTALMONEY = 15 WHERE BILL_ID = " + std::to_string(b->BillId()));
    Execute("INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, DISCRATE, TAXRATE, DISCPRICE, TAXPRICE, "
            "TAX, TOTALMONEY, INOUT, BILLTYPE_ID, DESTSTOREHOUSE_ID, REFBILL_ID, REFBILLDETAIL_ID) SELECT GEN_ID(GEN_KESTREL_ID, 1), "
            "BILL_ID, GOODS_ID, BASEGOODSID, GOODSRATE, 3, PRICE, DISCRATE, TAXRATE, DISCPRICE, TAXPRICE, TAX, 15, INOUT, BILLTYPE_ID, "
            "DESTSTOREHOUSE_ID, REFBILL_ID, REFBILLDETAIL_ID FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(b->BillId()));
    b->Refresh();
    ASSERT_EQ(b->LineCount(), 2);
    EXPECT_EQ(RefusalOf([&] { b->PostBill(); }), QStringLiteral("商品<%1>的数量超出订单未执行数量！").arg(QString::fromStdString(goods[0].Name)));
    EXPECT_EQ(Execution(order), "6.0000/4.0000 completed 0");

    // neither call on a posted bill nor on another clerk's draft
    auto* form = OpenBillScreen("采购入库单");
    ASSERT_TRUE(form);
    form->OpenBill(a->BillId());
    form->UpdateActions();
    EXPECT_FALSE(form->CommandAction("actRefBill")->isEnabled());
    EXPECT_FALSE(form->CommandAction("actRefPriceBill")->isEnabled());
    Execute("UPDATE BILL SET BILLMAKER_ID = 10102 WHERE ID_ = " + std::to_string(b->BillId()));
    SetOption(kClerk, "修改其它人单据", "0");
    LoginAs("10101", "123456");
    form = OpenBillScreen("采购入库单");
    ASSERT_TRUE(form);
    form->OpenBill(b->BillId());
    form->UpdateActions();
    EXPECT_FALSE(form->CommandAction("actRefBill")->isEnabled());
    form->Run("actNewBill");
    form->UpdateActions();
    EXPECT_TRUE(form->CommandAction("actRefBill")->isEnabled());
}

// Which calls each bill screen offers under "调单", with the captions of its bill type.
TEST_F(RefBills, EachScreenOffersTheCallsOfItsBillType) {
    const struct {
        const char* screen;
        const char* refBill;  // nullptr: none
        bool quotation;
    } cases[] = {
        {"销售出库单", "调用销售订单", true},
        {"采购入库单", "调用采购订单", true},
        {"采购订单", nullptr, true},
        {"采购退货单", "调用采购单", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        auto* form = OpenBillScreen(c.screen);
        ASSERT_TRUE(form);
        auto* refBill = form->CommandAction("actRefBill");
        EXPECT_EQ(refBill->isVisible(), c.refBill != nullptr);
        if (c.refBill) {
            EXPECT_EQ(refBill->text(), QString::fromUtf8(c.refBill));
        }
        EXPECT_EQ(form->CommandAction("actRefPriceBill")->isVisible(), c.quotation);
        auto* menu = form->findChild<QToolButton*>(QStringLiteral("btnRefBills"));
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->text(), QStringLiteral("调单"));
        QStringList entries;
        for (auto* a : menu->menu()->actions()) entries << a->text();
        QStringList want;
        if (c.quotation) want << QStringLiteral("调用报价单");
        if (c.refBill) want << QString::fromUtf8(c.refBill);
        EXPECT_EQ(entries, want);
        ActionController().CloseAction(QString::fromUtf8(c.screen), false);
    }
}

// A purchase return calls a posted purchase: its lines with the batches they came in by, each
// referring to the purchase line; the purchase itself is no order and is not changed by the return.
TEST_F(RefBills, APurchaseReturnCallsThePurchaseWithItsBatches) {
    const auto goods = SaleGoods(1);
    const std::int64_t purchase = Posted(PurchaseBill(), kSupplier, kStore, {{goods[0].Id, 5, 6}});
    const auto purchaseLine = OrderLineIds(purchase).at(0);
    const std::string batch = One("SELECT COALESCE(BATCH_ID, 0) FROM BILLDETAIL WHERE ID_ = " + purchaseLine);
    auto* form = OpenBillScreen("采购退货单");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    CallThroughDialogs(form, "actRefBill", purchase, {}, "purchase-return");
    EXPECT_EQ(dialogCaptions, QStringList{QStringLiteral("调用采购单")});
    ASSERT_EQ(e.LineCount(), 1) << dialogs.LastTip().toStdString();
    EXPECT_EQ(e.Header("PARTNER_ID").asInt64(), kSupplier);
    EXPECT_EQ(e.Line(0, "INOUT").asInt64(), -1);
    e.SetLine(0, "QTY", Num(2.0));
    form->Run("actSave");
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    EXPECT_EQ(One("SELECT QTY || '|' || PRICE || '|' || REFBILL_ID || '|' || REFBILLDETAIL_ID FROM BILLDETAIL WHERE BILL_ID = " +
                  std::to_string(e.BillId())),
              "2.0000|6.0000|" + std::to_string(purchase) + "|" + purchaseLine);
    if (batch != "0") {  // a goods kept in batches goes back out of the one it came in
        EXPECT_EQ(One("SELECT BATCH_ID FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(e.BillId())), batch);
    }
    EXPECT_EQ(One("SELECT COALESCE(QTY2, 0) FROM BILLDETAIL WHERE ID_ = " + purchaseLine), "0.0000");
}

// A clerk without "查看成本" is sent no cost figure over TCP: a purchase order's money in the bill
// list, its lines' amounts, any line's cost price, a goods' stock cost and its recent and average
// cost prices; a sale order's money is his. The purchase order's line price still comes (the
// purchase takes it): he calls the order into a purchase, the dialogs showing "***", and the
// purchase is saved at the order's prices. With the right every figure comes.
TEST_F(RefBills, AClerkWithoutCostRightsIsSentNoCostFiguresYetCallsAPurchaseOrderAtItsPrices) {
    SetOption(kClerk, "查看成本", "0");
    LoginAs("10101", "123456");
    SetPermit(kClerk, kSaleOrderAction, 0xFF);
    const auto goods = SaleGoods(1);
    const std::int64_t g = goods[0].Id;
    const std::int64_t order = Posted(PurchaseOrderBill(), kSupplier, kStore, {{g, 10, 5, 90}});
    const std::int64_t saleOrder = Posted(SaleOrderBill(), kCustomer, kStore, {{g, 3, 12}});
    Execute("UPDATE BILLDETAIL SET COSTPRICE = 3.25 WHERE BILL_ID = " + std::to_string(order));
    Execute("UPDATE BILLDETAIL SET COSTPRICE = 6.5 WHERE BILL_ID = " + std::to_string(saleOrder));
    const std::string gs = std::to_string(g);
    const std::string stockCost = One("SELECT CAST(COSTPRICE AS NUMERIC(18,4)) FROM P_GETSTOCKINFO(" + gs + ", 10301, '2030-01-01', 0)");
    const std::string stockQty = One("SELECT CAST(QTY AS NUMERIC(18,4)) FROM P_GETSTOCKINFO(" + gs + ", 10301, '2030-01-01', 0)");
    const std::string recent = One("SELECT CAST(RECENTPRICE AS NUMERIC(18,4)) FROM GOODS WHERE ID_ = " + gs);
    const std::string average =
        One("SELECT CAST(SUM(COSTSUM) / SUM(QTY) AS NUMERIC(18,4)) FROM STOCK WHERE GOODSID = " + gs + " AND STOREHOUSE_ID = 10301");
    ASSERT_NE(stockCost, "0.0000");
    ASSERT_NE(recent, "0.0000");

    const auto fixed = [](double v) { return QString::number(v, 'f', 4).toStdString(); };
    // a figure of a row the server sent, "null" when it sent none
    const auto figure = [&](const zembra::remoting::Binary& sent, std::int64_t id, const char* field) -> std::string {
        auto d = zd::readDatasets(sent).at(0);
        for (d.first(); !d.eof(); d.next())
            if (d.value("ID_").asInt64() == id) return d.isNull(field) ? "null" : fixed(d.value(field).asDouble());
        return "<no row>";
    };
    const auto listed = [&](const char* type, std::int64_t bill) {
        const auto today = QDate::currentDate();
        const auto day = [](QDate d) { return zembra::remoting::DateTime::fromCivil(d.year(), unsigned(d.month()), unsigned(d.day())); };
        return figure(ServiceProxy().GetBillService().GetRefBill(type, day(today.addDays(-1)), day(today.addDays(1)), ClientConfig().ShopId,
                                                                 -1, -1, -1, 2, "", 1),
                      bill, "TOTALMONEY");
    };
    const auto line = [&](std::int64_t bill, const char* field) {
        return figure(ServiceProxy().GetBillService().GetRefBillDetail(bill), std::stoll(OrderLineIds(bill).at(0)), field);
    };
    const auto stock = [&](bool cost) {
        const auto info = ServiceProxy().GetBaseInfoService().GetGoodsStockInfo(g, kStore, zembra::remoting::DateTime::fromCivil(2030, 1, 1), 0);
        return info ? fixed(cost ? info->CostPrice.toDouble() : info->Qty) : std::string("none");
    };
    const auto costPrices = [&](bool recentOne) {
        zembra::remoting::Currency r, c;
        ServiceProxy().GetGoodsService().GetCostPriceInfo(g, kStore, r, c);
        return fixed(recentOne ? r.toDouble() : c.toDouble());
    };
    struct Figure {
        const char* what;
        std::function<std::string()> read;
        std::string without, with;
    };
    const std::vector<Figure> figures{
        {"purchase order's money in the list", [&] { return listed("PurchaseOrder", order); }, "null", "45.0000"},
        {"sale order's money in the list", [&] { return listed("SaleOrder", saleOrder); }, "36.0000", "36.0000"},
        {"purchase order line's price", [&] { return line(order, "PRICE"); }, "null", "5.0000"},
        {"purchase order line's discounted price", [&] { return line(order, "DISCPRICE"); }, "null", "4.5000"},
        {"purchase order line's amount", [&] { return line(order, "TOTALMONEY"); }, "null", "45.0000"},
        {"purchase order line's cost price", [&] { return line(order, "COSTPRICE"); }, "null", "3.2500"},
        {"sale order line's amount", [&] { return line(saleOrder, "TOTALMONEY"); }, "36.0000", "36.0000"},
        {"sale order line's cost price", [&] { return line(saleOrder, "COSTPRICE"); }, "null", "6.5000"},
        {"stock cost (GetGoodsStockInfo)", [&] { return stock(true); }, "0.0000", stockCost},
        {"stock quantity (GetGoodsStockInfo)", [&] { return stock(false); }, stockQty, stockQty},
        {"recent cost price (GetCostPriceInfo)", [&] { return costPrices(true); }, "0.0000", recent},
        {"average cost price (GetCostPriceInfo)", [&] { return costPrices(false); }, "0.0000", average},
    };
    for (const auto& f : figures) EXPECT_EQ(f.read(), f.without) << f.what << ", without the right";

    // the purchase still takes the order's prices, the save copying them on the server; the dialogs
    // show none of them
    auto* form = OpenBillScreen("采购入库单");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    const QString code = QString::fromStdString(One("SELECT CODE_ FROM BILL WHERE ID_ = " + std::to_string(order)));
    const auto cellsOf = [](QAbstractItemModel* m, int row, const QStringList& captions) {
        QStringList out;
        for (int c = 0; c < m->columnCount(); ++c)
            if (captions.contains(m->headerData(c, Qt::Horizontal).toString())) out << m->data(m->index(row, c)).toString();
        return out;
    };
    QStringList listShown, linesShown;
    ModalSteps steps({[&](QWidget* d) {
                          ASSERT_EQ(d->objectName(), QStringLiteral("fmBillSelect"));
                          auto* bills = RefDialogPart<QTableView>(d, "cvResult");
                          auto* m = bills->model();
                          for (int r = 0; r < m->rowCount(); ++r)
                              if (m->data(m->index(r, 0)).toString() == code) {
                                  bills->setCurrentIndex(m->index(r, 0));
                                  listShown = cellsOf(m, r, {QStringLiteral("单据金额")});
                              }
                          Screenshot(d, QStringLiteral("kvBillActions-refbill-no-cost-bills"));
                          ModalSteps::Later([ok = RefDialogPart<QPushButton>(d, "btnOK")] { ok->click(); });
                      },
                      [&](QWidget* d) {
                          ASSERT_EQ(d->objectName(), QStringLiteral("fmBillDetailSelect"));
                          linesShown = cellsOf(RefDialogPart<QTableView>(d, "Grid")->model(), 0,
                                               {QStringLiteral("单价"), QStringLiteral("折后价"), QStringLiteral("金额")});
                          RefDialogPart<QPushButton>(d, "btnAll")->click();
                          Screenshot(d, QStringLiteral("kvBillActions-refbill-no-cost-lines"));
                          ModalSteps::Later([ok = RefDialogPart<QPushButton>(d, "btnOK")] { ok->click(); });
                      }});
    form->Run("actRefBill");
    EXPECT_EQ(steps.Done(), 2u);
    EXPECT_EQ(listShown, QStringList{QStringLiteral("***")});
    EXPECT_EQ(linesShown, (QStringList{QStringLiteral("***"), QStringLiteral("***"), QStringLiteral("***")}));
    ASSERT_EQ(e.LineCount(), 1) << dialogs.LastTip().toStdString();
    // nor does the new purchase show the order's prices and what they come to, though it is his to type
    QCoreApplication::processEvents();
    const auto cell = [&](const char* field) { return form->Lines()->index(0, form->Lines()->ColumnOf(QString::fromLatin1(field))).data().toString(); };
    for (const char* field : {"PRICE", "DISCPRICE", "TOTALMONEY"}) EXPECT_EQ(cell(field), QStringLiteral("***")) << field;
    auto* total = qobject_cast<QLineEdit*>(form->HeaderEditor(QStringLiteral("TOTALMONEY")));
    ASSERT_TRUE(total);
    EXPECT_EQ(total->text(), QStringLiteral("***"));
    EXPECT_FALSE(form->Footer()->text().contains(QStringLiteral("45.00"))) << form->Footer()->text().toStdString();
    EXPECT_TRUE(e.Line(0, "PRICE").isNull()) << "the screen had no price to send";
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    EXPECT_EQ(LinesOf(e.BillId()), std::vector<std::string>{gs + "|10.0000|5.0000|90.0000|" + std::to_string(order) + "|" + OrderLineIds(order).at(0)});
    EXPECT_EQ(One("SELECT DISCPRICE || '|' || TOTALMONEY FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(e.BillId())), "4.5000|45.0000");
    EXPECT_EQ(One("SELECT TOTALMONEY || '|' || LEFTMONEY FROM BILL WHERE ID_ = " + std::to_string(e.BillId())), "45.0000|45.0000");

    SetOption(kClerk, "查看成本", "1");
    LoginAs("10101", "123456");
    for (const auto& f : figures) EXPECT_EQ(f.read(), f.with) << f.what << ", with the right";
}

// A purchase quotation's prices are purchase prices: a clerk without "查看成本" is sent none of its
// money over TCP wherever the bill lists withhold a cost bill's money (the bills "调单" lists, the
// amounts of their lines, the bill screen's search), while a sale quotation's money stays his. With
// the right every figure comes. (The query module's bill search is held to the same kinds in the
// query service's own test.)
TEST_F(RefBills, APurchaseQuotationsMoneyReachesOnlyAUserWhoMaySeeCost) {
    SetPermit(kClerk, kPurchasePriceAction, 0xFF);
    SetPermit(kClerk, kSalePriceAction, 0xFF);
    const auto goods = SaleGoods(1);
    const std::int64_t g = goods[0].Id;
    const std::int64_t asked = Posted(PurchasePriceBill(), kSupplier, 0, {{g, 4, 5, 90}});
    const std::int64_t offered = Posted(SalePriceBill(), kCustomer, 0, {{g, 3, 12}});
    ASSERT_EQ(One("SELECT BILLTYPE_ID FROM BILL WHERE ID_ = " + std::to_string(asked)), "1668");
    for (const std::int64_t bill : {asked, offered})
        Execute("UPDATE BILLDETAIL SET TAXRATE = 10, TAXPRICE = PRICE * 1.1, TAX = TOTALMONEY * 0.1 WHERE BILL_ID = " + std::to_string(bill));

    const auto fixed = [](double v) { return QString::number(v, 'f', 4).toStdString(); };
    // a figure of the row with that id of what the server sent, "null" when it sent none
    const auto figure = [&](const zembra::remoting::Binary& sent, const char* idField, std::int64_t id, const char* field) -> std::string {
        auto sets = zd::readDatasets(sent);
        if (sets.empty()) return "<nothing sent>";
        auto& d = sets.front();
        for (d.first(); !d.eof(); d.next())
            if (d.value(idField).asInt64() == id) return d.isNull(field) ? "null" : fixed(d.value(field).asDouble());
        return "<no row>";
    };
    const auto today = QDate::currentDate();
    const auto day = [](QDate d) { return zembra::remoting::DateTime::fromCivil(d.year(), unsigned(d.month()), unsigned(d.day())); };
    const auto listed = [&](const char* type, std::int64_t bill, const char* field) {
        return figure(ServiceProxy().GetBillService().GetRefBill(type, day(today.addDays(-1)), day(today.addDays(1)), ClientConfig().ShopId,
                                                                 -1, -1, -1, 2, "", 1),
                      "ID_", bill, field);
    };
    const auto line = [&](std::int64_t bill, const char* field) {
        return figure(ServiceProxy().GetBillService().GetRefBillDetail(bill), "ID_", std::stoll(OrderLineIds(bill).at(0)), field);
    };
    const auto searched = [&](const char* type, std::int64_t bill, const char* field) {
        return figure(ServiceProxy().GetQueryService().DoSearchBill(day(today.addDays(-1)), day(today.addDays(1)), kClerk, type), "Y_ID",
                      bill, field);
    };
    struct Figure {
        const char* what;
        std::function<std::string()> read;
        std::string without, with;
    };
    const std::vector<Figure> figures{
        {"purchase quotation's money in the call list", [&] { return listed("PurchasePrice", asked, "TOTALMONEY"); }, "null", "18.0000"},
        {"purchase quotation's allowance in the call list", [&] { return listed("PurchasePrice", asked, "GIVEUPMONEY"); }, "null", "0.0000"},
        {"purchase quotation line's discounted price", [&] { return line(asked, "DISCPRICE"); }, "null", "4.5000"},
        {"purchase quotation line's tax price", [&] { return line(asked, "TAXPRICE"); }, "null", "5.5000"},
        {"purchase quotation line's tax", [&] { return line(asked, "TAX"); }, "null", "1.8000"},
        {"purchase quotation line's amount", [&] { return line(asked, "TOTALMONEY"); }, "null", "18.0000"},
        {"purchase quotation's money in the bill search", [&] { return searched("PurchasePrice", asked, "TOTALMONEY"); }, "null", "18.0000"},
        {"purchase quotation's money in the bill search's key", [&] { return searched("PurchasePrice", asked, "Y_TOTALMONEY"); }, "null", "18.0000"},
        {"sale quotation's money in the call list", [&] { return listed("SalePrice", offered, "TOTALMONEY"); }, "36.0000", "36.0000"},
        {"sale quotation line's amount", [&] { return line(offered, "TOTALMONEY"); }, "36.0000", "36.0000"},
        {"sale quotation's money in the bill search", [&] { return searched("SalePrice", offered, "TOTALMONEY"); }, "36.0000", "36.0000"},
    };
    SetOption(kClerk, "查看成本", "0");
    LoginAs("10101", "123456");
    for (const auto& f : figures) EXPECT_EQ(f.read(), f.without) << f.what << ", without the right";
    SetOption(kClerk, "查看成本", "1");
    LoginAs("10101", "123456");
    for (const auto& f : figures) EXPECT_EQ(f.read(), f.with) << f.what << ", with the right";
}

} // namespace
