// What the bill tests share: the module client of ModuleClientFixture.hpp with kvBillActions
// started and the clerk 张伟 (10101) logged in, demo goods picked by SQL, and the standard sale
// that the engine test and the form test both enter.
#pragma once

#include "ModuleClientFixture.hpp"

#include "BillDeclarations.hpp"
#include "fuBillWithGoods.hpp"
#include "hckvBillActionsController.hpp"
#include "fuActionForm.hpp"
#include "kv/client/BaseInfoEdit.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <cmath>
#include <filesystem>

#include "kv/client/BillHandler.hpp"
#include "kv/client/ModuleManager.hpp"

#include "zembra/testing/TestPaths.hpp"

namespace kvbilltest {

using namespace kv::client;
using namespace kv::billactions;
using kvsystemtest::Dialogs;
using kvsystemtest::SqlRows;
using kvclienttest::Screenshot;
using kvclienttest::WaitFor;
namespace zd = zembra::data;

constexpr std::int64_t kClerk = 10101;
constexpr std::int64_t kStore = 10301;
constexpr std::int64_t kCustomer = 10502;
constexpr std::int64_t kSupplier = 10501;

// The text a step was refused with; empty when it went through.
inline QString RefusalOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        return GetErrorMessage(e);
    }
    return {};
}

// An amount to the cent.
inline double Cent(double v) { return std::round(v * 100) / 100; }

// A demo goods as the clerk would type it.
struct DemoGoods {
    std::int64_t Id;
    std::string Code, PY, Barcode, Name;
};

class BillClient : public kvsystemtest::ModuleClient {
protected:
    // A question nobody answered is answered yes.
    BillClient() : ModuleClient(TkvAnswer::Yes) {}
    void SetUp() override {
        ModuleClient::SetUp();
        if (HasFatalFailure()) return;
        module = StartBillActionsModule();
        module->RegisterModuleActions();
        LoginAs("10101", "123456");
        Framework().GetLookupInterface().LoadAllLookups();
    }
    void TearDown() override {
        CloseScreens();
        StopBillActionsModule();
        ModuleClient::TearDown();
    }
    // Base goods kept in the main storehouse (at least 50 of them), costed on average, without serial
    // numbers, whose pinyin initials find no other goods.
    std::vector<DemoGoods> SaleGoods(int count) {
        std::vector<DemoGoods> out;
        for (const auto& row : Sql("SELECT FIRST " + std::to_string(count) +
                                   " G.ID_, G.CODE_, G.PY_, G.BARCODE, G.NAME_ FROM GOODS G JOIN STOCK S ON S.GOODSID = G.ID_ "
                                   "AND S.STOREHOUSE_ID = 10301 WHERE G.ID_ = G.BASEGOODSID AND G.SEQUENCEMANAGE = 0 AND "
                                   "G.COSTECC = 2 AND S.QTY >= 50 AND COALESCE(G.STOPED, 0) = 0 AND NOT EXISTS (SELECT 1 FROM GOODS H "
                                   "WHERE H.BASEGOODSID <> G.ID_ AND (UPPER(H.PY_) CONTAINING UPPER(G.PY_) OR UPPER(H.CODE_) "
                                   "CONTAINING UPPER(G.PY_) OR UPPER(H.NAME_) CONTAINING UPPER(G.PY_) OR H.BARCODE CONTAINING G.PY_)) "
                                   "ORDER BY G.ID_")) {
            const auto cells = QString::fromStdString(row).split('|');
            out.push_back({cells[0].toLongLong(), cells[1].toStdString(), cells[2].toStdString(), cells[3].toStdString(),
                           cells[4].toStdString()});
        }
        return out;
    }
    // The goods of a line's unit that is not the base unit (a box), or 0.
    std::int64_t LargerUnit(std::int64_t baseGoods) {
        const auto v = One("SELECT FIRST 1 ID_ FROM GOODS WHERE BASEGOODSID = " + std::to_string(baseGoods) + " AND ID_ <> BASEGOODSID ORDER BY RATE");
        return v == "<none>" ? 0 : std::stoll(v);
    }
    // The rows of a bill as posting.md names them, without ids, codes and times: what two ways of
    // entering the same bill must both store.
    std::vector<std::string> BillRows(std::int64_t bill) {
        const std::string b = std::to_string(bill);
        auto rows = Sql("SELECT BILLSTATUS, PARTNER_ID, DESTSTOREHOUSE_ID, TOTALMONEY, GIVEUPMONEY, CURMONEY, LEFTMONEY, DISCRATE, "
                        "TAXMONEY, SRCSHOP_ID, BILLMAKER_ID FROM BILL WHERE ID_ = " + b);
        for (const auto& r : Sql("SELECT GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, DISCRATE, DISCPRICE, TAXPRICE, TAX, TOTALMONEY, "
                                 "INOUT, DESTSTOREHOUSE_ID, PRICE2, TOTALMONEY2 FROM BILLDETAIL WHERE BILL_ID = " + b + " ORDER BY ID_"))
            rows.push_back(r);
        for (const auto& r : Sql("SELECT PAYMENTTYPE_ID, MONEY FROM BILLPAYMENT WHERE BILL_ID = " + b)) rows.push_back(r);
        return rows;
    }
    // One of a storehouse's stock figures of a goods ("QTY", "COSTSUM", "COSTPRICE") at the four places
    // the stock keeps.
    double StockFigure(std::int64_t goods, std::int64_t store, const char* field) {
        return std::stod(One(std::string("SELECT CAST(") + field + " AS NUMERIC(18,4)) FROM STOCK WHERE GOODSID = " + std::to_string(goods) +
                             " AND STOREHOUSE_ID = " + std::to_string(store)));
    }
    // What a bill's vouchers book on an account: debit − credit.
    double Booked(std::int64_t bill, const char* account) {
        const auto v = One("SELECT SUM(C.DEBIT - C.CREDIT) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID WHERE A.CODE_ = '" +
                           std::string(account) + "' AND C.BILL_ID = " + std::to_string(bill));
        return v == "<null>" || v == "<none>" ? 0.0 : std::stod(v);
    }
    // A posted purchase of `qty` of a goods into a storehouse under that batch code and made date;
    // the id of the stock batch it made.
    std::int64_t PurchasedBatch(std::int64_t goods, std::int64_t store, const char* code, const QDate& made, double qty = 3) {
        TkvBillActionHandler in(PurchaseBill(), TkvBillServices::FromFramework(), TkvBillUser::FromFramework(PurchaseBill().ActionId));
        in.NewBill();
        in.SetHeader("PARTNER_ID", kSupplier);
        in.SetHeader("DESTSTOREHOUSE_ID", store);
        const int row = in.AddGoods({goods});
        in.SetLine(row, "QTY", billmath::Num(qty));
        in.SetLine(row, "PRICE", billmath::Num(2.0));
        in.SetBatch(row, QString::fromLatin1(code), made);
        in.SaveBill();
        in.PostBill();
        EXPECT_EQ(in.State(), TkvBillState::Posted) << code;
        const auto id = One("SELECT FIRST 1 ID_ FROM STOCK_BATCH WHERE BATCH_CODE = '" + std::string(code) + "' AND STOREHOUSE_ID = " +
                            std::to_string(store) + " ORDER BY ID_ DESC");
        return id == "<none>" ? 0 : std::stoll(id);
    }
    // A posted purchase of `qty` of a goods into a storehouse (the main one unless said) at `price`
    // (the stock's cost moves).
    void Bought(std::int64_t goods, double qty, double price, std::int64_t store = kStore) {
        TkvBillActionHandler in(PurchaseBill(), TkvBillServices::FromFramework(), TkvBillUser::FromFramework(PurchaseBill().ActionId));
        in.NewBill();
        in.SetHeader("PARTNER_ID", kSupplier);
        in.SetHeader("DESTSTOREHOUSE_ID", store);
        in.AddGoods({goods});
        in.SetLine(0, "QTY", billmath::Num(qty));
        in.SetLine(0, "PRICE", billmath::Num(price));
        in.SaveBill();
        in.PostBill();
        ASSERT_EQ(in.State(), TkvBillState::Posted);
    }
    // A demo goods whose cost in a storehouse is not a whole cent: three bought into it at 5.95 and
    // four at 5.96 (the caller checks HasFatalFailure).
    std::int64_t GoodsAtAnOddCost(std::int64_t store) {
        const auto g = SaleGoods(1).at(0).Id;
        Bought(g, 3, 5.95, store);
        Bought(g, 4, 5.96, store);
        return g;
    }
    // Opens a bill screen by its caption as the clerk does and shows it at that width; nullptr when
    // it did not open.
    TfmBillWithGoodsActionForm* OpenBillScreen(const char* caption, int width = 1024) {
        if (!ActionController().ExecuteAction(QString::fromUtf8(caption))) return nullptr;
        auto* action = dynamic_cast<TkvBillAction*>(ActionController().OpenAction(QString::fromUtf8(caption)));
        auto* form = action ? action->BillForm() : nullptr;
        if (form) {
            form->resize(width, 768);
            form->show();
            QCoreApplication::processEvents();
        }
        return form;
    }
    // The reference dialogs of "调单" answered as a clerk does: the bill of that id chosen, the lines
    // with those indexes ticked (all when empty), OK in both; screenshots of both under `shot`;
    // `look` sees the line dialog's grid before the lines are ticked.
    std::unique_ptr<kvsystemtest::ModalSteps> ChooseInDialogs(std::int64_t bill, std::vector<int> tick = {}, const QString& shot = {},
                                                              std::function<void(QTableView*)> look = {}) {
        using kvsystemtest::ModalSteps;
        const QString code = QString::fromStdString(One("SELECT CODE_ FROM BILL WHERE ID_ = " + std::to_string(bill)));
        return std::make_unique<ModalSteps>(std::vector<ModalSteps::Step>{
            [this, code, shot](QWidget* d) {
                ASSERT_EQ(d->objectName(), QStringLiteral("fmBillSelect")) << d->windowTitle().toStdString();
                dialogCaptions << d->windowTitle();
                auto* bills = d->findChild<QTableView*>(QStringLiteral("cvResult"));
                auto* ok = d->findChild<QPushButton*>(QStringLiteral("btnOK"));
                ASSERT_TRUE(bills && ok);
                auto* m = bills->model();
                int row = -1;
                for (int r = 0; r < m->rowCount() && row < 0; ++r)
                    if (m->data(m->index(r, 0)).toString() == code) row = r;
                ASSERT_GE(row, 0) << code.toStdString() << " is not listed";
                bills->setCurrentIndex(m->index(row, 0));
                if (!shot.isEmpty()) Screenshot(d, shot + QStringLiteral("-bills"));
                ModalSteps::Later([ok] { ok->click(); });
            },
            [tick, shot, look](QWidget* d) {
                ASSERT_EQ(d->objectName(), QStringLiteral("fmBillDetailSelect")) << d->windowTitle().toStdString();
                auto* lines = d->findChild<QTableView*>(QStringLiteral("Grid"));
                auto* all = d->findChild<QPushButton*>(QStringLiteral("btnAll"));
                auto* ok = d->findChild<QPushButton*>(QStringLiteral("btnOK"));
                ASSERT_TRUE(lines && all && ok);
                if (look) look(lines);
                if (tick.empty()) all->click();
                // a double click on a line (off its box) ticks it
                for (int r : tick) emit lines->doubleClicked(lines->model()->index(r, 1));
                if (!shot.isEmpty()) Screenshot(d, shot + QStringLiteral("-lines"));
                ModalSteps::Later([ok] { ok->click(); });
            },
        });
    }
    // Buys serial numbers of a goods into the main storehouse (under a batch code when given).
    void BuySerials(std::int64_t goods, const QStringList& codes, const QString& batch = QString()) {
        TkvBillActionHandler e(PurchaseBill(), TkvBillServices::FromFramework(), TkvBillUser::FromFramework(PurchaseBill().ActionId));
        e.NewBill();
        e.SetHeader("PARTNER_ID", kSupplier);
        e.SetHeader("DESTSTOREHOUSE_ID", kStore);
        e.AddGoods({goods});
        e.SetLine(0, "PRICE", billmath::Num(10.0));
        e.SetSerials(0, codes);
        if (!batch.isEmpty()) e.SetBatch(0, batch, QDate(2026, 9, 1));
        e.SaveBill();
        e.PostBill();
    }
    // A form shown at 1024x768 and 1366x768, a screenshot of each named `name`-width; left at 1024.
    static void ShotsAtTwoSizes(QWidget* form, const QString& name) {
        for (const int width : {1024, 1366}) {
            form->resize(width, 768);
            QCoreApplication::processEvents();
            Screenshot(form, QStringLiteral("%1-%2").arg(name).arg(width));
        }
        form->resize(1024, 768);
    }
    // Types into a header lookup (partner, storehouse) as the clerk does and leaves with Enter.
    void PickHeader(TfmBillWithGoodsActionForm* form, const char* field, const QString& text) {
        auto* lookup = qobject_cast<TdgBaseInfoEdit*>(form->HeaderEditor(QString::fromLatin1(field)));
        ASSERT_TRUE(lookup) << field;
        lookup->Editor()->setFocus();
        lookup->Editor()->clear();
        lookup->Editor()->insert(text);  // Chinese comes through the input method, not as keys
        ASSERT_TRUE(lookup->ValidateText()) << field << " " << text.toStdString();
    }
    // Types into a line cell and presses Enter (a scanner does the same).
    void TypeCell(TfmBillWithGoodsActionForm* form, int row, const char* field, const QString& text) {
        QCoreApplication::processEvents();  // the lines the last entry made are shown first
        QApplication::setActiveWindow(form->window());  // back from a dialog
        TypeCell(form->GetDetailGrid(), form->Lines(), row, field, text);
    }
    // The same in a grid of the form's other lines (the second grid of a bill in two).
    void TypeCell(TkvBillGrid* grid, TkvBillLinesModel* lines, int row, const char* field, const QString& text) {
        QCoreApplication::processEvents();
        const QModelIndex index = lines->index(row, lines->ColumnOf(QString::fromLatin1(field)));
        ASSERT_TRUE(index.isValid()) << field;
        grid->setFocus();
        grid->setCurrentIndex(index);
        grid->edit(index);
        QCoreApplication::processEvents();
        auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(index));
        if (editor) editor->setFocus();
        ASSERT_TRUE(editor && kv::baseforms::InsideGrid(editor)) << "no editor on " << field << " editing " << grid->Editing() << " flags "
                                                 << int(index.flags()) << " focus "
                                                 << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    TkvBillActionsController* module = nullptr;
    QStringList dialogCaptions;  // the titles of the bill dialogs ChooseInDialogs answered
};

// The standard sale: twenty goods found by code, pinyin and bar code in turn and added in one go,
// the first line in its larger unit, the last given away, a whole-bill discount of 95 %, an
// allowance of 5 and 100 received in cash.
inline std::int64_t EnterSale(TkvBillActionHandler& e, const std::vector<DemoGoods>& goods, std::int64_t box,
                       const std::function<std::int64_t(const std::string&, std::int64_t)>& choose) {
    e.NewBill();
    e.SetHeader("PARTNER_ID", kCustomer);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < goods.size(); ++i) {
        const auto& g = goods[i];
        const std::string& typed = i % 3 == 0 ? g.Code : i % 3 == 1 ? g.PY : g.Barcode;
        ids.push_back(choose(typed, g.Id));
    }
    e.AddGoods(ids);
    for (int row = 0; row < e.LineCount(); ++row) e.SetLine(row, "QTY", billmath::Num(2.0));
    if (box) e.ChangeUnit(0, box);
    e.SetLine(e.LineCount() - 1, "PRICE", billmath::Num(0.0));
    e.SetHeader("DISCRATE", billmath::Num(95.0));
    e.SetHeader("GIVEUPMONEY", billmath::Num(5.0));
    e.SetPaid(billmath::Num(100.0), 1);
    return e.BillId();
}

} // namespace kvbilltest
