// The bill screen's commands around its header and its line grid: the defaults a clerk keeps for a
// bill type ("默认选择设置"), the partner's card, text messages to the bill's people, sorting the
// lines by a column, a stored line's stock movements ("出入库记录"), a line's cost price (F8) and the
// progress of goods filling several lines; against the demo server, checked by plain SQL and by what
// the screen shows.
#include "BillFixture.hpp"

#include "SmsGatewayStandIn.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/Progress.hpp"

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

using namespace kvbilltest;
using billmath::Num;
using kvsystemtest::ModalSteps;

class HeaderCommands : public kvsystemtest::WithSmsGateway<BillClient> {
protected:
    void SetUp() override {
        WithSmsGateway::SetUp();
        if (HasFatalFailure()) return;
        // the partner's card is the master-data module's; the settlements of a posted bill the query module's
        UseModule("kvBaseInfo");
        UseModule("kvQueries");
    }
    // What the header's editor of a lookup field holds (-1: none).
    static std::int64_t Shown(TfmBillWithGoodsActionForm* form, const char* field) {
        auto* edit = qobject_cast<TdgBaseInfoEdit*>(form->HeaderEditor(QString::fromLatin1(field)));
        return edit && edit->Value() ? *edit->Value() : -1;
    }
    // The tool bar's buttons that do not show (behind "»").
    static QStringList Hidden(TfmBillWithGoodsActionForm* form) {
        QStringList hidden;
        for (auto* a : form->ToolBar()->actions())
            if (!a->isSeparator() && a->isVisible() && !form->ToolBar()->widgetForAction(a)->isVisible()) hidden << a->text();
        return hidden;
    }
    static bool Enabled(TfmBillWithGoodsActionForm* form, const char* command) {
        form->UpdateActions();
        auto* a = form->CommandAction(command);
        return a && a->isVisible() && a->isEnabled();
    }
    std::string Defaults(std::int64_t user, const char* billType) {
        return One("SELECT COALESCE(PARTNER_ID, 0) || '|' || COALESCE(STOREHOUSE_ID, 0) || '|' || COALESCE(OPERATOR_ID, 0) FROM USERBILLITEMS "
                   "WHERE USER_ID = " + std::to_string(user) + " AND BILLTYPE_ID = (SELECT ID_ FROM BILLTYPE WHERE CODE_ = '" + billType + "')");
    }
};

// A clerk keeps the supplier, another storehouse and another operator for purchases: a new purchase
// starts with them, a sale and another clerk do not; the sale keeps its own; "取消默认选择设置"
// forgets the purchase's.
TEST_F(HeaderCommands, DefaultsKeptForABillTypeFillItsNewBillsOnly) {
    const auto store2 = std::stoll(One("SELECT FIRST 1 ID_ FROM STOREHOUSE WHERE ID_ <> 10301 ORDER BY ID_"));
    const auto colleague = std::stoll(One("SELECT FIRST 1 ID_ FROM EMPLOYEES WHERE ID_ NOT IN (0, 10101) AND CANLOGIN = 1 ORDER BY ID_"));
    auto* purchase = OpenBillScreen("采购入库单");
    ASSERT_TRUE(purchase);
    ASSERT_TRUE(Enabled(purchase, "actSaveBillDefaultItems"));
    auto& e = purchase->Engine();
    e.SetHeader("PARTNER_ID", kSupplier);
    e.SetHeader("DESTSTOREHOUSE_ID", store2);
    e.SetHeader("OPERATOR_ID", colleague);
    QCoreApplication::processEvents();
    purchase->Run("actSaveBillDefaultItems");
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("保存默认设置成功！"));
    EXPECT_EQ(Defaults(kClerk, "Purchase"), std::to_string(kSupplier) + "|" + std::to_string(store2) + "|" + std::to_string(colleague));

    purchase->Run("actNewBill");
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown(purchase, "PARTNER_ID"), kSupplier);
    EXPECT_EQ(Shown(purchase, "DESTSTOREHOUSE_ID"), store2);
    EXPECT_EQ(Shown(purchase, "OPERATOR_ID"), colleague);
    Screenshot(purchase, QStringLiteral("kvBillActions-purchase-defaults-1024"));

    // a storehouse cleared from the header keeps the one stored; the sale is untouched
    e.SetHeader("DESTSTOREHOUSE_ID", zd::Value());
    e.SetHeader("PARTNER_ID", kCustomer);
    purchase->Run("actSaveBillDefaultItems");
    EXPECT_EQ(Defaults(kClerk, "Purchase"), std::to_string(kCustomer) + "|" + std::to_string(store2) + "|" + std::to_string(colleague));
    EXPECT_EQ(Defaults(kClerk, "Sale"), "<none>");

    auto* sale = OpenBillScreen("销售出库单");
    ASSERT_TRUE(sale);
    EXPECT_NE(Shown(sale, "DESTSTOREHOUSE_ID"), store2);
    EXPECT_EQ(Shown(sale, "OPERATOR_ID"), kClerk);
    sale->Engine().SetHeader("PARTNER_ID", kCustomer);
    sale->Engine().SetHeader("DESTSTOREHOUSE_ID", kStore);
    sale->Run("actSaveBillDefaultItems");
    EXPECT_EQ(Defaults(kClerk, "Sale"), std::to_string(kCustomer) + "|" + std::to_string(kStore) + "|" + std::to_string(kClerk));

    // forgotten: a new purchase starts as before, the sale's stay
    purchase = OpenBillScreen("采购入库单");
    purchase->Run("actDiscardBillDefaultItems");
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("删除默认设置成功！"));
    EXPECT_EQ(Defaults(kClerk, "Purchase"), "<none>");
    purchase->Run("actNewBill");
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown(purchase, "PARTNER_ID"), -1);
    EXPECT_EQ(Shown(purchase, "OPERATOR_ID"), kClerk);
    EXPECT_EQ(Defaults(kClerk, "Sale"), std::to_string(kCustomer) + "|" + std::to_string(kStore) + "|" + std::to_string(kClerk));

    // the administrator's new sale knows nothing of the clerk's defaults
    LoginAs("0", "admin");
    sale = OpenBillScreen("销售出库单");
    ASSERT_TRUE(sale);
    EXPECT_EQ(Shown(sale, "DESTSTOREHOUSE_ID"), -1);
    EXPECT_EQ(Shown(sale, "OPERATOR_ID"), 0);
}

// The server keeps a user's defaults for the session's own user, whatever user the row names.
TEST_F(HeaderCommands, DefaultsAreWrittenForTheSessionsOwnUserOnly) {
    const auto typeId = std::stoll(One("SELECT ID_ FROM BILLTYPE WHERE CODE_ = 'Sale'"));
    auto& bill = ServiceProxy().GetBillService();
    auto rows = zd::readDatasets(bill.GetUserBillItems(0, typeId)).at(0);
    rows.append();
    rows.setValue("USER_ID", std::int64_t(0));
    rows.setValue("BILLTYPE_ID", typeId);
    rows.setValue("PARTNER_ID", kCustomer);
    rows.post();
    const zd::Delta delta = zd::makeDelta(rows);
    bill.UpdateData(zd::writeDeltas(std::span<const zd::Delta>(&delta, 1)));
    EXPECT_EQ(Defaults(kClerk, "Sale"), std::to_string(kCustomer) + "|0|0");
    EXPECT_EQ(Defaults(0, "Sale"), "<none>");
    // and no other table goes through that door
    ::kvLibrary::TableRequestInfo all;
    all.MaxRecords = -1;
    auto stock = zd::readDatasets(bill.GetData(::kvLibrary::StringArray{"BILLTYPE"}, ::kvLibrary::TableRequestInfoArray{all})).at(0);
    stock.first();
    stock.edit();
    stock.setValue("PREFIX", std::string("XX"));
    stock.post();
    const zd::Delta other = zd::makeDelta(stock);
    EXPECT_EQ(RefusalOf([&] { bill.UpdateData(zd::writeDeltas(std::span<const zd::Delta>(&other, 1))); }),
              QStringLiteral("单据数据只能通过单据的保存、作废和审核操作修改！"));
}

// "往来单位信息" opens the partner's card of the master-data module on the header's partner; a
// bill without a partner has it disabled.
TEST_F(HeaderCommands, PartnerInfoOpensThePartnersCard) {
    auto* sale = OpenBillScreen("销售出库单");
    ASSERT_TRUE(sale);
    sale->Engine().SetHeader("PARTNER_ID", zd::Value());
    EXPECT_FALSE(Enabled(sale, "actPartnerInfo"));
    sale->Engine().SetHeader("PARTNER_ID", kCustomer);
    ASSERT_TRUE(Enabled(sale, "actPartnerInfo"));
    const QString name = QString::fromStdString(One("SELECT NAME_ FROM PARTNER WHERE ID_ = " + std::to_string(kCustomer)));
    bool named = false;
    ModalSteps card({[&](QWidget* dialog) {
        for (auto* edit : dialog->findChildren<QLineEdit*>())
            if (edit->text() == name) named = true;
        Screenshot(dialog, QStringLiteral("kvBillActions-partner-card"));
        ModalSteps::Later([dialog = QPointer<QWidget>(dialog)] {
            if (auto* d = qobject_cast<QDialog*>(dialog.data())) d->reject();
        });
    }});
    sale->Run("actPartnerInfo");
    EXPECT_EQ(card.Done(), 1u);
    EXPECT_TRUE(named) << "the card shows " << name.toStdString();
}

// The three messages go to the partner's mobile number and to the operator's and the maker's, and
// are logged; a partner without a number gets a tip; a clerk who may not send has them disabled.
TEST_F(HeaderCommands, MessagesGoToTheBillsPartnerOperatorAndMaker) {
    const auto colleague = std::stoll(One("SELECT FIRST 1 ID_ FROM EMPLOYEES WHERE ID_ NOT IN (0, 10101) ORDER BY ID_"));
    Execute("UPDATE PARTNER SET MOBILPHONE = '13900000002' WHERE ID_ = " + std::to_string(kCustomer));
    Execute("UPDATE PARTNER SET MOBILPHONE = NULL WHERE ID_ = " + std::to_string(kSupplier));
    Execute("UPDATE EMPLOYEES SET PHONE2 = '13700000001' WHERE ID_ = 10101");
    Execute("UPDATE EMPLOYEES SET PHONE2 = '13700000002' WHERE ID_ = " + std::to_string(colleague));
    auto* sale = OpenBillScreen("销售出库单");
    ASSERT_TRUE(sale);
    sale->Engine().SetHeader("PARTNER_ID", kCustomer);
    sale->Engine().SetHeader("OPERATOR_ID", colleague);
    const auto send = [&](const char* command, const QString& text) {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            dialog->findChild<QPlainTextEdit*>(QStringLiteral("edContent"))->setPlainText(text);
            dialog->findChild<QPushButton*>(QStringLiteral("btnSend"))->click();
        });
        ASSERT_TRUE(Enabled(sale, command)) << command;
        sale->Run(command);
    };
    send("actSendSMSToPartner", QStringLiteral("您的货已发出"));
    send("actSendSMSToOperator", QStringLiteral("请跟进此单"));
    send("actSendSMSToBillMaker", QStringLiteral("单据已核对"));
    EXPECT_EQ(Sql("SELECT PHONENO || '|' || CONTENT FROM SMSLOG ORDER BY ID_"),
              (std::vector<std::string>{"13900000002|您的货已发出", "13700000002|请跟进此单", "13700000001|单据已核对"}));
    EXPECT_EQ(gateway.Requests().size(), 3u);

    sale->Engine().SetHeader("PARTNER_ID", kSupplier);
    sale->Run("actSendSMSToPartner");
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("该往来单位没有手机号码！"));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM SMSLOG").at(0), "3");

    SetOption(kClerk, "允许发送短信", "0");
    LoginAs("10101", "123456");
    sale = OpenBillScreen("销售出库单");
    sale->Engine().SetHeader("PARTNER_ID", kCustomer);
    for (const char* command : {"actSendSMSToPartner", "actSendSMSToOperator", "actSendSMSToBillMaker"})
        EXPECT_FALSE(Enabled(sale, command)) << command;
}

// A header click shows the lines by that column (again: the other way round); a line edited or
// deleted in the sorted view is the line the clerk sees; the bill keeps its lines in the order
// they were entered, and "取消排序" shows that order again.
TEST_F(HeaderCommands, SortingTheLinesOnlyOrdersTheView) {
    const auto goods = SaleGoods(4);
    auto* sale = OpenBillScreen("销售出库单");
    ASSERT_TRUE(sale);
    auto& e = sale->Engine();
    e.SetHeader("PARTNER_ID", kCustomer);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    e.AddGoods({goods[0].Id, goods[1].Id, goods[2].Id, goods[3].Id});
    const double quantities[] = {3, 1, 4, 2};
    for (int r = 0; r < 4; ++r) e.SetLine(r, "QTY", Num(quantities[r]));
    QCoreApplication::processEvents();
    EXPECT_FALSE(Enabled(sale, "actUnsort"));
    auto* lines = sale->Lines();
    auto* header = sale->GetDetailGrid()->horizontalHeader();
    const int qty = lines->ColumnOf(QStringLiteral("QTY"));
    const auto click = [&] {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(qty) + 5, header->height() / 2));
        QCoreApplication::processEvents();
    };
    const auto shownGoods = [&] {
        std::vector<std::int64_t> ids;
        for (int r = 0; r < e.LineCount(); ++r) ids.push_back(e.Line(lines->EngineRow(r), "BASEGOODSID").asInt64());
        return ids;
    };
    const auto shownQuantities = [&] {
        QStringList q;
        for (int r = 0; r < e.LineCount(); ++r) q << QString::number(lines->index(r, qty).data().toString().toDouble());
        return q;
    };
    sale->GetDetailGrid()->setCurrentIndex(lines->index(1, 0));
    click();
    ASSERT_TRUE(lines->Sorted());
    EXPECT_EQ(sale->GetDetailGrid()->selectionModel()->selectedIndexes().size(), 1) << "the click selects no column";
    EXPECT_EQ(lines->EngineRow(sale->GetDetailGrid()->currentIndex().row()), 1) << "the cursor stays on its line";
    EXPECT_EQ(shownGoods(), (std::vector<std::int64_t>{goods[1].Id, goods[3].Id, goods[0].Id, goods[2].Id}));
    EXPECT_TRUE(Enabled(sale, "actUnsort"));
    Screenshot(sale, QStringLiteral("kvBillActions-sale-sorted-1024"));
    click();
    EXPECT_EQ(shownGoods(), (std::vector<std::int64_t>{goods[2].Id, goods[0].Id, goods[3].Id, goods[1].Id}));

    // the quantity typed on the first row shown goes to that row's goods (which stays where it is);
    // the last row shown is the one deleted
    ASSERT_TRUE(lines->setData(lines->index(0, qty), QStringLiteral("7")));
    sale->GetDetailGrid()->setCurrentIndex(lines->index(3, qty));
    sale->Run("actDeleteRecord");
    QCoreApplication::processEvents();
    ASSERT_EQ(e.LineCount(), 3);
    EXPECT_EQ(shownGoods(), (std::vector<std::int64_t>{goods[2].Id, goods[0].Id, goods[3].Id}));
    EXPECT_EQ(shownQuantities(), (QStringList{"7", "3", "2"}));
    // a line added while sorted shows below the sorted ones
    e.AddGoods({goods[1].Id});
    QCoreApplication::processEvents();
    EXPECT_EQ(shownGoods().back(), goods[1].Id);

    sale->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    const std::string bill = std::to_string(e.BillId());
    EXPECT_EQ(Sql("SELECT BASEGOODSID || '|' || CAST(QTY AS INTEGER) FROM BILLDETAIL WHERE BILL_ID = " + bill + " ORDER BY ID_"),
              (std::vector<std::string>{std::to_string(goods[0].Id) + "|3", std::to_string(goods[2].Id) + "|7",
                                        std::to_string(goods[3].Id) + "|2", std::to_string(goods[1].Id) + "|1"}));
    // read back, still in the order of the click, then in the bill's order again
    QCoreApplication::processEvents();
    EXPECT_EQ(shownQuantities(), (QStringList{"7", "3", "2", "1"}));
    sale->Run("actUnsort");
    QCoreApplication::processEvents();
    EXPECT_FALSE(lines->Sorted());
    EXPECT_EQ(shownGoods(), (std::vector<std::int64_t>{goods[0].Id, goods[2].Id, goods[3].Id, goods[1].Id}));
    EXPECT_FALSE(Enabled(sale, "actUnsort"));
}

// "出入库记录" (F9) of a posted purchase line shows what it moved into stock, with its batch; after a
// red-word reversal the reversal's movement too; a draft has no such command; a clerk without
// "查看成本" sees no cost, and the server sends none.
TEST_F(HeaderCommands, StockMovementsOfAStoredLineShowWhatItMoved) {
    // a goods costed first in first out: what comes in makes a layer with its batch
    const auto goods = SaleGoods(1).at(0).Id;
    Execute("UPDATE GOODS SET COSTECC = 0 WHERE BASEGOODSID = " + std::to_string(goods));
    SetOption(kClerk, "查看成本", "1");
    LoginAs("10101", "123456");
    ClientConfig().SequenceEnabled = true;  // the serial-number buttons on the bar too
    auto* purchase = OpenBillScreen("采购入库单");
    ASSERT_TRUE(purchase);
    auto& e = purchase->Engine();
    e.SetHeader("PARTNER_ID", kSupplier);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    e.AddGoods({goods});
    e.SetLine(0, "QTY", Num(5.0));
    e.SetLine(0, "PRICE", Num(8.0));
    e.SetBatch(0, QStringLiteral("B-2026-01"), QDate(2026, 3, 1));
    QCoreApplication::processEvents();
    purchase->GetDetailGrid()->setCurrentIndex(purchase->Lines()->index(0, 1));
    purchase->UpdateActions();
    EXPECT_FALSE(purchase->CommandAction("actShowBatchDetail")->isVisible()) << "a draft moved nothing";
    purchase->Run("actSave");
    purchase->Run("actAudit");
    ASSERT_EQ(e.Status(), 1) << dialogs.LastTip().toStdString();
    QCoreApplication::processEvents();
    purchase->GetDetailGrid()->setCurrentIndex(purchase->Lines()->index(0, 1));
    ASSERT_TRUE(Enabled(purchase, "actShowBatchDetail"));
    // the whole tool bar of a posted purchase, with "结算明细", "出入库记录" and the serial numbers
    for (int width : {1024, 1366}) {
        purchase->resize(width, 768);
        QCoreApplication::processEvents();
        EXPECT_EQ(Hidden(purchase), QStringList()) << width;
        Screenshot(purchase, QStringLiteral("kvBillActions-purchase-posted-%1").arg(width));
    }
    EXPECT_EQ(purchase->CommandAction("actShowBatchDetail")->shortcut(), QKeySequence(Qt::Key_F9));

    const auto shown = [&](const QString& screenshot) {
        std::vector<QStringList> rows;
        ModalSteps list({[&](QWidget* dialog) {
            auto* grid = dialog->findChild<QTableView*>(QStringLiteral("gridStockMovements"));
            if (grid)
                for (int r = 0; r < grid->model()->rowCount(); ++r) {
                    QStringList row;
                    for (int c = 0; c < grid->model()->columnCount(); ++c)
                        row << grid->model()->headerData(c, Qt::Horizontal).toString() + "=" + grid->model()->index(r, c).data().toString();
                    rows.push_back(row);
                }
            Screenshot(dialog, screenshot);
            ModalSteps::Later([dialog = QPointer<QWidget>(dialog)] {
                if (auto* d = qobject_cast<QDialog*>(dialog.data())) d->reject();
            });
        }});
        purchase->Run("actShowBatchDetail");
        EXPECT_EQ(list.Done(), 1u);
        return rows;
    };
    const std::string line = std::to_string(e.Line(0, "ID_").asInt64());
    auto rows = shown(QStringLiteral("kvBillActions-stock-movements"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].contains(QStringLiteral("批号=B-2026-01"))) << rows[0].join(' ').toStdString();
    EXPECT_TRUE(rows[0].contains(QStringLiteral("生产日期=2026-03-01"))) << rows[0].join(' ').toStdString();
    EXPECT_TRUE(rows[0].contains(QStringLiteral("成本价=8.00"))) << rows[0].join(' ').toStdString();
    EXPECT_EQ(Sql("SELECT CAST(QTY AS INTEGER) FROM STOCKIO WHERE BILLDETAIL_ID = " + line), (std::vector<std::string>{"5"}));

    purchase->Run("actRedWord");
    ASSERT_EQ(e.Status(), 2) << dialogs.LastTip().toStdString();
    QCoreApplication::processEvents();
    purchase->GetDetailGrid()->setCurrentIndex(purchase->Lines()->index(0, 1));
    rows = shown(QStringLiteral("kvBillActions-stock-movements-reversed"));
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(One("SELECT COUNT(*) FROM STOCKIO WHERE BILLDETAIL_ID = " + line +
                  " OR BILLDETAIL_ID IN (SELECT ID_ FROM BILLDETAIL WHERE OLDID = " + line + ")"),
              "2");

    // without the cost right: no cost columns, and none sent
    SetOption(kClerk, "查看成本", "0");
    LoginAs("10101", "123456");
    purchase = OpenBillScreen("采购入库单");
    ASSERT_TRUE(purchase);
    purchase->OpenBill(std::stoll(One("SELECT BILL_ID FROM BILLDETAIL WHERE ID_ = " + line)));
    QCoreApplication::processEvents();
    auto moves = purchase->Engine().StockMovements(0);
    ASSERT_EQ(moves.recordCount(), 2u);
    moves.first();
    EXPECT_TRUE(moves.isNull("COSTPRICE"));
    EXPECT_TRUE(moves.isNull("COSTSUM"));
    purchase->GetDetailGrid()->setCurrentIndex(purchase->Lines()->index(0, 1));
    rows = shown(QStringLiteral("kvBillActions-stock-movements-nocost"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].join(' ').contains(QStringLiteral("成本"))) << rows[0].join(' ').toStdString();
}

// F8 on a sale line, also while a cell is being typed, shows the goods' cost price in the line's unit
// and storehouse after a posted purchase changed it: the stock row's figures, the larger unit's
// times its rate; the typed cell stays open and goes in afterwards. The empty row shows nothing. A
// clerk without "查看成本" reads "***", and the server sends him no cost.
TEST_F(HeaderCommands, F8ShowsALinesCostPriceInItsUnitAndStorehouse) {
    std::int64_t goods = 0, box = 0;
    for (const auto& g : SaleGoods(50))
        if (!box && (box = LargerUnit(g.Id))) goods = g.Id;
    ASSERT_GT(box, 0) << "no demo goods with a larger unit";
    const std::string base = std::to_string(goods);
    SetOption(kClerk, "查看成本", "1");
    LoginAs("10101", "123456");
    // a purchase at a price of its own moves the storehouse's average
    auto* purchase = OpenBillScreen("采购入库单");
    ASSERT_TRUE(purchase);
    auto& p = purchase->Engine();
    p.SetHeader("PARTNER_ID", kSupplier);
    p.SetHeader("DESTSTOREHOUSE_ID", kStore);
    p.AddGoods({goods});
    p.SetLine(0, "QTY", Num(7.0));
    p.SetLine(0, "PRICE", Num(13.37));
    purchase->Run("actSave");
    purchase->Run("actAudit");
    ASSERT_EQ(p.Status(), 1) << dialogs.LastTip().toStdString();

    auto* sale = OpenBillScreen("销售出库单");
    ASSERT_TRUE(sale);
    auto& e = sale->Engine();
    e.SetHeader("PARTNER_ID", kCustomer);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    e.AddGoods({goods, goods});
    e.ChangeUnit(0, box);
    QCoreApplication::processEvents();
    const auto format = e.ReCalc().Rounding();
    // what the window should show of a unit, from the stock row
    const auto expected = [&](std::int64_t unit) {
        const auto row = QString::fromStdString(One("SELECT (S.QTY / G.RATE) || '|' || (S.COSTSUM / S.QTY * G.RATE) || '|' || S.COSTSUM "
                                                    "FROM STOCK S JOIN GOODS G ON G.ID_ = " + std::to_string(unit) +
                                                    " WHERE S.GOODSID = " + base + " AND S.STOREHOUSE_ID = " + std::to_string(kStore)))
                             .split('|');
        return QStringList{QString::number(row[0].toDouble(), 'f', format.Qty), QString::number(row[1].toDouble(), 'f', format.Price),
                           QString::number(row[2].toDouble(), 'f', format.Money)};
    };
    const auto window = [&] { return sale->findChild<QWidget*>(QStringLiteral("TfmCostPriceMini")); };
    const auto shown = [&] {
        QStringList out;
        for (const char* f : {"lblQty", "lblCostPrice", "lblCostSum"}) out << window()->findChild<QLabel*>(QString::fromLatin1(f))->text();
        return out;
    };
    auto* grid = sale->GetDetailGrid();
    const int qtyColumn = sale->Lines()->ColumnOf(QStringLiteral("QTY"));
    QApplication::setActiveWindow(sale->window());

    // the base unit's line with its quantity being typed
    const QModelIndex qty = sale->Lines()->index(sale->Lines()->ModelRow(1), qtyColumn);
    grid->setCurrentIndex(qty);
    grid->edit(qty);
    QCoreApplication::processEvents();
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(qty));
    ASSERT_TRUE(editor);
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("3"));
    QCoreApplication::processEvents();
    ASSERT_EQ(editor->text(), QStringLiteral("3"));
    QTest::keyClick(editor, Qt::Key_F8);
    ASSERT_TRUE(window() && window()->isVisible());
    ASSERT_TRUE(grid->Editing()) << "the cell being typed stays open";
    EXPECT_EQ(editor->text(), QStringLiteral("3"));
    EXPECT_EQ(shown(), expected(goods));
    EXPECT_EQ(window()->findChild<QLabel*>(QStringLiteral("lblStorehouse"))->text(),
              QString::fromStdString(One("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = " + std::to_string(kStore))));
    EXPECT_EQ(window()->findChild<QLabel*>(QStringLiteral("lblUnit"))->text(),
              QString::fromStdString(One("SELECT UNIT FROM GOODS WHERE ID_ = " + base)));
    for (int width : {1024, 1366}) {
        sale->resize(width, 768);
        QCoreApplication::processEvents();
        Screenshot(sale, QStringLiteral("kvBillActions-sale-costprice-%1").arg(width));
    }
    Screenshot(window(), QStringLiteral("kvBillActions-costprice"));
    // closed with the cell still open: what was typed goes in
    QTest::mouseClick(window()->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
    EXPECT_FALSE(window()->isVisible());
    grid->CommitEdit();
    EXPECT_DOUBLE_EQ(e.Line(1, "QTY").asDouble(), 3.0);

    // the larger unit's line: its rate times the price, its stock in boxes
    QApplication::setActiveWindow(sale->window());
    grid->setFocus();
    grid->setCurrentIndex(sale->Lines()->index(sale->Lines()->ModelRow(0), qtyColumn));
    QTest::keyClick(grid, Qt::Key_F8);
    ASSERT_TRUE(window()->isVisible());
    EXPECT_EQ(shown(), expected(box));
    EXPECT_EQ(window()->findChild<QLabel*>(QStringLiteral("lblUnit"))->text(),
              QString::fromStdString(One("SELECT UNIT FROM GOODS WHERE ID_ = " + std::to_string(box))));
    QTest::mouseClick(window()->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
    // the empty row at the end: nothing, no window and no message
    const auto tips = dialogs.tips.size();
    QApplication::setActiveWindow(sale->window());
    grid->setFocus();
    grid->setCurrentIndex(sale->Lines()->index(sale->Lines()->rowCount() - 1, 1));
    QTest::keyClick(grid, Qt::Key_F8);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(dialogs.tips.size(), tips);
    sale->Run("actSave");
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(e.BillId()) + " AND QTY = 3 AND GOODS_ID = " + base),
              "1");

    // without the cost right: the stock, and "***" for the cost the server never sent
    const std::int64_t saleId = e.BillId();
    SetOption(kClerk, "查看成本", "0");
    LoginAs("10101", "123456");
    sale = OpenBillScreen("销售出库单");
    ASSERT_TRUE(sale);
    sale->OpenBill(saleId);
    QCoreApplication::processEvents();
    const auto hidden = sale->Engine().CostPrice(1);
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->CostPrice);
    EXPECT_FALSE(hidden->CostSum);
    QApplication::setActiveWindow(sale->window());
    sale->GetDetailGrid()->setFocus();
    sale->GetDetailGrid()->setCurrentIndex(sale->Lines()->index(sale->Lines()->ModelRow(1), qtyColumn));
    QTest::keyClick(sale->GetDetailGrid(), Qt::Key_F8);
    auto* masked = sale->findChild<QWidget*>(QStringLiteral("TfmCostPriceMini"));
    ASSERT_TRUE(masked && masked->isVisible());
    EXPECT_EQ(masked->findChild<QLabel*>(QStringLiteral("lblQty"))->text(), expected(goods)[0]);
    EXPECT_EQ(masked->findChild<QLabel*>(QStringLiteral("lblCostPrice"))->text(), QStringLiteral("***"));
    EXPECT_EQ(masked->findChild<QLabel*>(QStringLiteral("lblCostSum"))->text(), QStringLiteral("***"));
    Screenshot(masked, QStringLiteral("kvBillActions-costprice-nocost"));
}

// With "单据保存后立即开新单" a saved bill makes way for a new one; without it the saved bill stays.
TEST_F(HeaderCommands, SavingOpensANewBillWhenTheConfigurationSaysSo) {
    const auto goods = SaleGoods(1).at(0).Id;
    for (const bool newAfterSave : {true, false}) {
        ClientConfig().SetDBValue(QStringLiteral("NewBillAfterSave"), newAfterSave ? QStringLiteral("1") : QStringLiteral("0"));
        auto* sale = OpenBillScreen("销售出库单");
        ASSERT_TRUE(sale);
        auto& e = sale->Engine();
        e.NewBill();
        e.SetHeader("PARTNER_ID", kCustomer);
        e.SetHeader("DESTSTOREHOUSE_ID", kStore);
        e.AddGoods({goods});
        sale->Run("actSave");
        const std::string saved = One("SELECT MAX(B.ID_) FROM BILL B JOIN BILLDETAIL D ON D.BILL_ID = B.ID_ WHERE B.BILLSTATUS = 0 "
                                      "AND B.BILLMAKER_ID = 10101 AND D.GOODS_ID = " + std::to_string(goods));
        ASSERT_NE(saved, "<none>") << dialogs.LastTip().toStdString();
        EXPECT_EQ(e.IsNew(), newAfterSave);
        EXPECT_EQ(e.LineCount(), newAfterSave ? 0 : 1);
        EXPECT_EQ(std::to_string(e.BillId()) == saved, !newAfterSave);
        CloseScreens();
    }
}

// Goods filling several lines at once show the two steps of a progress window; one goods shows none.
TEST_F(HeaderCommands, SeveralGoodsFillTheirLinesUnderAProgressWindow) {
    const auto goods = SaleGoods(3);
    std::vector<std::pair<QString, int>> seen;
    auto previous = TkvProgress::SetHook([&](const TkvProgress& p) { seen.emplace_back(p.Title() + "/" + QString::number(p.Steps()), p.Position()); });
    TkvBillActionHandler e(SaleBill(), TkvBillServices::FromFramework(), TkvBillUser::FromFramework(SaleBill().ActionId));
    e.NewBill();
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    e.AddGoods({goods[0].Id, goods[1].Id, goods[2].Id});
    const std::vector<std::pair<QString, int>> expected{{QStringLiteral("正在从服务器获取商品信息.../0"), 0},
                                                        {QStringLiteral("正在填充商品,请稍候.../3"), 0},
                                                        {QStringLiteral("正在填充商品,请稍候.../3"), 1},
                                                        {QStringLiteral("正在填充商品,请稍候.../3"), 2},
                                                        {QStringLiteral("正在填充商品,请稍候.../3"), 3}};
    EXPECT_EQ(seen, expected);
    seen.clear();
    e.AddGoods({goods[0].Id});
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(e.LineCount(), 4);
    TkvProgress::SetHook(previous);
}

} // namespace
