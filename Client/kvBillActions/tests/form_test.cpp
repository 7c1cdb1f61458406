// The bill screens driven as a clerk drives them, offscreen, against the demo server: the sale of
// twenty lines typed by code, pinyin and scanned bar code (the same rows as the engine stores for
// the same sale), the refusals with the server's texts, a purchase with a batch goods and serial
// numbers, a draft reopened from the bill search after another client changed it, closing with
// a cell still being typed, the header's own edits (the allowance's range, the remarks' hints, the
// due date emptied, the header's height kept), the batch drop-down of goods costed by hand and the
// origin, shelf life and expiry of a purchase line.
#include "BillFixture.hpp"
#include <algorithm>
#include <map>
#include <QImage>
#include <QTabWidget>

#include "fuActionForm.hpp"
#include "fuBillDialogs.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/GoodsSelector.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSettings>
#include <QDateEdit>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>

namespace {

using namespace kvbilltest;
using kvsystemtest::ModalSteps;
using kv::baseforms::InsideGrid;

class BillForm : public BillClient {
protected:
    TfmBillWithGoodsActionForm* Open(const char* caption, int width = 1024, int height = 768) {
        if (!ActionController().ExecuteAction(QString::fromUtf8(caption))) return nullptr;
        auto* action = dynamic_cast<TkvBillAction*>(ActionController().OpenAction(QString::fromUtf8(caption)));
        auto* form = action ? action->BillForm() : nullptr;
        if (form) {
            form->resize(width, height);
            form->show();
            QApplication::setActiveWindow(form);
            QCoreApplication::processEvents();
        }
        return form;
    }
    // Clicks the command's tool-bar button, or triggers it as its key does.
    void Click(TfmBillWithGoodsActionForm* form, const char* command) {
        QAction* a = form->CommandAction(command);
        ASSERT_TRUE(a) << command;
        form->UpdateActions();
        ASSERT_TRUE(a->isEnabled()) << command;
        if (auto* button = qobject_cast<QToolButton*>(form->ToolBar()->widgetForAction(a))) QTest::mouseClick(button, Qt::LeftButton);
        else a->trigger();
        QCoreApplication::processEvents();
    }
    // The partner and the main storehouse, picked by name.
    void PickPartnerAndStore(TfmBillWithGoodsActionForm* form, std::int64_t partner) {
        PickHeader(form, "PARTNER_ID", QString::fromStdString(One("SELECT NAME_ FROM PARTNER WHERE ID_ = " + std::to_string(partner))));
        PickHeader(form, "DESTSTOREHOUSE_ID", QString::fromStdString(One("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = 10301")));
    }
    // The sale screen with the customer, the main storehouse and a line of the goods typed in.
    TfmBillWithGoodsActionForm* SaleOf(const DemoGoods& goods) {
        auto* form = Open("销售出库单");
        if (!form) return nullptr;
        PickPartnerAndStore(form, kCustomer);
        TypeCell(form, 0, "GOODSINPUT", QString::fromStdString(goods.Code));
        return form;
    }
    // The purchase screen with the supplier, the main storehouse and a line of each goods typed in.
    TfmBillWithGoodsActionForm* PurchaseOf(const std::vector<DemoGoods>& goods) {
        auto* form = Open("采购入库单");
        if (!form) return nullptr;
        PickPartnerAndStore(form, 10501);
        for (std::size_t i = 0; i < goods.size(); ++i) TypeCell(form, static_cast<int>(i), "GOODSINPUT", QString::fromStdString(goods[i].Code));
        return form;
    }
    void TypeHeader(TfmBillWithGoodsActionForm* form, const char* field, const QString& text) {
        auto* edit = qobject_cast<QLineEdit*>(form->HeaderEditor(QString::fromLatin1(field)));
        ASSERT_TRUE(edit) << field;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    int LastRow(TfmBillWithGoodsActionForm* form) { return form->Lines()->rowCount() - 1; }
};

TEST_F(BillForm, AClerkEntersATwentyLineSaleSavesPostsAndReversesIt) {
    const auto goods = SaleGoods(20);
    ASSERT_EQ(goods.size(), 20u);
    const std::int64_t box = LargerUnit(goods[0].Id);
    auto* form = Open("销售出库单");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->Engine().State(), TkvBillState::New);
    EXPECT_EQ(form->StatusLabel()->text(), QStringLiteral("(未审核)"));
    // the colour the status label is drawn in
    const auto statusColour = [form] {
        form->StatusLabel()->ensurePolished();
        return form->StatusLabel()->palette().color(QPalette::WindowText);
    };
    EXPECT_EQ(statusColour(), QColor(Qt::black));
    Screenshot(form, QStringLiteral("kvBillActions-sale-empty-1024"));
    form->resize(1366, 768);
    Screenshot(form, QStringLiteral("kvBillActions-sale-empty-1366"));
    form->resize(1024, 768);

    const std::string receivable = One("SELECT RECIEVE FROM PARTNERFINACIAL WHERE PARTNER_ID = 10502 AND SHOP_ID = 2");
    PickPartnerAndStore(form, 10502);
    for (std::size_t i = 0; i < goods.size(); ++i) {
        const auto& g = goods[i];
        const std::string& typed = i % 3 == 0 ? g.Code : i % 3 == 1 ? g.PY : g.Barcode;
        TypeCell(form, LastRow(form), "GOODSINPUT", QString::fromStdString(typed));
        ASSERT_EQ(form->Engine().LineCount(), static_cast<int>(i + 1)) << typed << ": " << dialogs.LastTip().toStdString();
        TypeCell(form, static_cast<int>(i), "QTY", QStringLiteral("2"));
    }
    if (box) {
        // the larger unit from the unit cell's list
        auto* grid = form->GetDetailGrid();
        const QModelIndex unit = form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("GOODS_ID")));
        grid->setCurrentIndex(unit);
        grid->edit(unit);
        QCoreApplication::processEvents();
        auto* combo = qobject_cast<QComboBox*>(QApplication::focusWidget());
        ASSERT_TRUE(combo);
        combo->setCurrentIndex(combo->findData(QVariant::fromValue<qlonglong>(box)));
        QTest::keyClick(combo, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(form->Engine().Line(0, "GOODS_ID").asInt64(), box);
    }
    TypeCell(form, 19, "PRICE", QStringLiteral("0"));
    TypeHeader(form, "DISCRATE", QStringLiteral("95"));
    TypeHeader(form, "GIVEUPMONEY", QStringLiteral("5"));
    TypeHeader(form, "CURMONEY", QStringLiteral("100"));
    EXPECT_TRUE(form->Footer()->text().contains(QStringLiteral("共计20条明细"))) << form->Footer()->text().toStdString();
    Screenshot(form, QStringLiteral("kvBillActions-sale-filled-1024"));
    form->resize(1366, 768);
    Screenshot(form, QStringLiteral("kvBillActions-sale-filled-1366"));

    Click(form, "actSave");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    const auto formBill = form->Engine().BillId();
    EXPECT_EQ(dialogs.questions.filter(QStringLiteral("销售单价为空或等于0，是否继续？")).size(), 1);
    EXPECT_FALSE(qobject_cast<QLineEdit*>(form->HeaderEditor(QStringLiteral("CODE_")))->text().isEmpty());

    // the same sale through the engine alone stores the same rows
    TkvBillActionHandler engine(SaleBill(), TkvBillServices::FromFramework(), TkvBillUser::FromFramework(SaleBill().ActionId));
    EnterSale(engine, goods, box, [&](const std::string& t, std::int64_t id) {
        for (const auto& m : engine.FindGoods(QString::fromStdString(t)))
            if (m.Id == id) return m.Id;
        return std::int64_t(0);
    });
    engine.SaveBill();
    EXPECT_EQ(BillRows(formBill), BillRows(engine.BillId()));

    form->UpdateActions();
    EXPECT_TRUE(form->CommandAction("actPrint")->isEnabled());
    Click(form, "actAudit");
    EXPECT_EQ(form->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    EXPECT_EQ(form->StatusLabel()->text(), QStringLiteral("(已审核)"));
    EXPECT_EQ(statusColour(), QColor(Qt::blue));
    EXPECT_EQ(One("SELECT BILLSTATUS || '|' || IIF(LEFTMONEY = TOTALMONEY - 100, 1, 0) FROM BILL WHERE ID_ = " + std::to_string(formBill)),
              "1|1");
    EXPECT_EQ(One("SELECT COUNT(*) FROM STOCKIO WHERE BILL_ID = " + std::to_string(formBill)) != "0", true);
    // the voucher balances and the customer owes what was not received
    EXPECT_EQ(One("SELECT IIF(SUM(DEBIT) = SUM(CREDIT), 1, 0) || '|' || IIF(COUNT(*) > 0, 1, 0) FROM CREDENCE WHERE BILL_ID = " +
                  std::to_string(formBill)),
              "1|1");
    EXPECT_EQ(One("SELECT RECIEVE - " + receivable + " FROM PARTNERFINACIAL WHERE PARTNER_ID = 10502 AND SHOP_ID = 2"),
              One("SELECT LEFTMONEY FROM BILL WHERE ID_ = " + std::to_string(formBill)));
    form->UpdateActions();
    EXPECT_FALSE(form->CommandAction("actSave")->isEnabled());
    EXPECT_FALSE(form->CommandAction("actNewRecord")->isEnabled());
    Click(form, "actRedWord");
    EXPECT_EQ(form->StatusLabel()->text(), QStringLiteral("(已红冲)"));
    EXPECT_EQ(statusColour(), QColor(Qt::red));
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(formBill)), "2");
    EXPECT_EQ(One("SELECT SUM(QTY) FROM STOCKIO WHERE BILL_ID IN (SELECT ID_ FROM BILL WHERE ID_ = " + std::to_string(formBill) +
                  " OR SPECIAL_ID = " + std::to_string(formBill) + ")"),
              "0.0000");
    EXPECT_EQ(One("SELECT RECIEVE FROM PARTNERFINACIAL WHERE PARTNER_ID = 10502 AND SHOP_ID = 2"), receivable);
}

// A text that finds several goods opens the goods selector on it; the clerk ticks two, and the cursor
// goes to the code cell of the new line ("商品录入后立即跳行"), or with that option off to the next
// cell of the line. The code cell's button opens the selector on the text typed; cancelled, it adds
// nothing. The lines carry their goods' extended properties under the names the clerk gave them and
// their quantity in the goods' units.
TEST_F(BillForm, TheGoodsSelectorTakesSeveralGoodsAndTheCursorFollowsTheJumpOption) {
    Execute("UPDATE BASEINFOEXPPROPERTIES SET PROPERTYNAME1 = '颜色' WHERE BASEINFOTYPE = 0");
    Execute("UPDATE GOODS SET P6 = '透明' WHERE ID_ = 30010");
    Framework().GetLookupInterface().LoadAllLookups();
    auto* form = Open("销售出库单");
    ASSERT_TRUE(form);
    PickPartnerAndStore(form, 10502);
    auto* grid = form->GetDetailGrid();
    const int codeColumn = form->Lines()->ColumnOf(QStringLiteral("GOODSINPUT"));

    // "1001" is in the codes of many goods: the selector lists them, the clerk ticks two with Ctrl
    int listed = 0;
    ModalSteps pickTwo({[&](QWidget* dialog) {
        auto* selector = qobject_cast<TkvGoodsSelector*>(dialog);
        ASSERT_TRUE(selector);
        EXPECT_EQ(selector->SearchEdit()->text(), QStringLiteral("1001"));
        listed = selector->RowCount();
        Screenshot(selector, QStringLiteral("kvBillActions-goods-selector"));
        auto* view = selector->Grid();
        for (const char* code : {"100101", "100102"}) {
            const auto found = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, QString::fromLatin1(code), 1,
                                                    Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << code;
            view->scrollTo(found.front());
            const bool first = std::string(code) == "100101";
            QTest::mouseClick(view->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                              view->visualRect(found.front()).center());
        }
        ModalSteps::Later([dialog = QPointer<QWidget>(dialog)] {
            if (dialog) QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
    }});
    TypeCell(form, LastRow(form), "GOODSINPUT", QStringLiteral("1001"));
    QCoreApplication::processEvents();
    EXPECT_EQ(pickTwo.Done(), 1u);
    EXPECT_GT(listed, 2);
    ASSERT_EQ(form->Engine().LineCount(), 2) << dialogs.LastTip().toStdString();
    EXPECT_EQ(form->Engine().Line(0, "GOODS_ID").asInt64(), 30010);
    EXPECT_EQ(form->Engine().Line(1, "GOODS_ID").asInt64(), 30020);
    EXPECT_EQ(grid->currentIndex(), form->Lines()->index(2, codeColumn));

    // the extended property under its name, the quantity in boxes and bottles
    const int property = form->Lines()->ColumnOf(QStringLiteral("EXPPROPERTY1"));
    EXPECT_EQ(form->Lines()->headerData(property, Qt::Horizontal).toString(), QStringLiteral("颜色"));
    EXPECT_EQ(form->Lines()->index(0, property).data().toString(), QStringLiteral("透明"));
    TypeCell(form, 0, "QTY", QStringLiteral("30"));
    EXPECT_EQ(form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("MULTIUNITDESCRIPT"))).data().toString(),
              QStringLiteral("1箱=24瓶"));
    EXPECT_EQ(form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("MULTIUNITQTY"))).data().toString(), QStringLiteral("1箱6瓶"));

    // without the jump the next cell of the line takes the cursor: its unit
    ClientConfig().SetDBValue(QStringLiteral("NewRowAfterFillGoods"), QStringLiteral("0"));
    TypeCell(form, LastRow(form), "GOODSINPUT", QStringLiteral("100103"));
    QCoreApplication::processEvents();
    ASSERT_EQ(form->Engine().LineCount(), 3);
    EXPECT_EQ(grid->currentIndex(), form->Lines()->index(2, form->Lines()->ColumnOf(QStringLiteral("GOODS_ID"))));

    // the button of the code cell opens the selector on the typed text; cancelled, nothing changes
    ModalSteps cancel({[](QWidget* dialog) {
        auto* selector = qobject_cast<TkvGoodsSelector*>(dialog);
        ASSERT_TRUE(selector);
        EXPECT_EQ(selector->SearchEdit()->text(), QStringLiteral("KQS"));
        EXPECT_GE(selector->RowCount(), 2);  // the bottle and the box
        ModalSteps::Later([dialog = QPointer<QWidget>(dialog)] {
            if (dialog) QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
        });
    }});
    const QModelIndex empty = form->Lines()->index(LastRow(form), codeColumn);
    grid->setFocus();
    grid->setCurrentIndex(empty);
    grid->edit(empty);
    QCoreApplication::processEvents();
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(empty));
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, QStringLiteral("KQS"));
    auto* button = editor->findChild<QAction*>(QStringLiteral("actPickGoods"));
    ASSERT_TRUE(button);
    button->trigger();
    // the selector opens and is cancelled from the event loop
    EXPECT_TRUE(WaitFor([&] { return cancel.Done() == 1u && QApplication::activeModalWidget() == nullptr; }, 60000));
    EXPECT_EQ(form->Engine().LineCount(), 3);
    EXPECT_FALSE(grid->Editing());
    form->resize(1366, 768);
    Screenshot(form, QStringLiteral("kvBillActions-sale-selector-lines-1366"));
}

// The lines model stores what it is given: a goods-code cell takes the goods its editor found, and
// a text handed to the model straight finds nothing and asks nothing (the lookup and the selector
// belong to the cell's editor).
TEST_F(BillForm, TheLinesModelTakesTheGoodsFoundAndLooksNothingUpItself) {
    auto* form = Open("销售出库单");
    ASSERT_TRUE(form);
    PickPartnerAndStore(form, 10502);
    auto* lines = form->Lines();
    const int code = lines->ColumnOf(QStringLiteral("GOODSINPUT"));
    ModalSteps anyDialog({[](QWidget* dialog) {
        if (auto* d = qobject_cast<QDialog*>(dialog)) d->reject();
    }});
    const auto tips = dialogs.tips.size();
    struct Case {
        const char* what;
        QVariant value;
        bool stored;
        std::vector<std::int64_t> goods;  // the lines it adds
    };
    const Case cases[] = {
        {"a code many goods answer", QStringLiteral("1001"), false, {}},
        {"the code of one goods", QStringLiteral("100101"), false, {}},
        {"no goods", kv::billactions::GoodsIdsValue({}), false, {}},
        {"two goods found", kv::billactions::GoodsIdsValue({30010, 30020}), true, {30010, 30020}},
    };
    for (const auto& c : cases) {
        const int before = form->Engine().LineCount();
        EXPECT_EQ(lines->setData(lines->index(LastRow(form), code), c.value), c.stored) << c.what;
        ASSERT_EQ(form->Engine().LineCount(), before + static_cast<int>(c.goods.size())) << c.what;
        for (std::size_t i = 0; i < c.goods.size(); ++i)
            EXPECT_EQ(form->Engine().Line(before + static_cast<int>(i), "GOODS_ID").asInt64(), c.goods[i]) << c.what;
    }
    EXPECT_EQ(anyDialog.Done(), 0u) << "the model opened a dialog";
    EXPECT_EQ(dialogs.tips.size(), tips) << "the model showed: " << dialogs.LastTip().toStdString();
}

TEST_F(BillForm, RefusalsBelowTheMinimumPriceAndOverTheCreditLimitShowTheServersTexts) {
    SetOption(kClerk, "允许低于最低售价", "0");
    LoginAs("10101", "123456");
    Execute("UPDATE PARTNERFINACIAL SET MAXRECIEVE = 1 WHERE PARTNER_ID = 10502");
    auto* form = Open("销售出库单");
    ASSERT_TRUE(form);
    PickPartnerAndStore(form, 10502);
    TypeCell(form, 0, "GOODSINPUT", QStringLiteral("6900001001010"));  // 矿泉水 by its bar code
    ASSERT_EQ(form->Engine().LineCount(), 1);
    TypeCell(form, 0, "PRICE", QStringLiteral("1.5"));
    Click(form, "actSave");
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("销售单价不能低于此商品的最低售价\"1.70\""));
    EXPECT_EQ(form->GetDetailGrid()->currentIndex().column(), form->Lines()->ColumnOf(QStringLiteral("PRICE")));
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILL WHERE ID_ = " + std::to_string(form->Engine().BillId())), "0");

    TypeCell(form, 0, "PRICE", QStringLiteral("2"));
    Click(form, "actSave");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    Click(form, "actAudit");
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("往来单位<%1>超出信用额度！")
                                     .arg(QString::fromStdString(One("SELECT NAME_ FROM PARTNER WHERE ID_ = 10502"))));
    EXPECT_EQ(form->Engine().State(), TkvBillState::Saved);
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(form->Engine().BillId())), "0");
}

TEST_F(BillForm, APurchaseTakesABatchGoodsAndThreeSerialNumbersTypedFast) {
    SetOption(kClerk, "查看成本", "1");  // the buyer sees what he pays
    LoginAs("10101", "123456");
    ClientConfig().SequenceEnabled = true;
    const auto batch = QString::fromStdString(One("SELECT FIRST 1 CODE_ FROM GOODS WHERE COSTECC = 0 AND GUARANTEEDAYS > 0 AND ID_ = BASEGOODSID ORDER BY ID_"));
    const auto serial = QString::fromStdString(One("SELECT FIRST 1 CODE_ FROM GOODS WHERE SEQUENCEMANAGE = 1 AND ID_ = BASEGOODSID ORDER BY ID_"));
    const std::string payable = One("SELECT PAY FROM PARTNERFINACIAL WHERE PARTNER_ID = 10501 AND SHOP_ID = 2");
    auto* form = Open("采购入库单");
    ASSERT_TRUE(form);
    Screenshot(form, QStringLiteral("kvBillActions-purchase-empty-1024"));
    form->resize(1366, 768);
    Screenshot(form, QStringLiteral("kvBillActions-purchase-empty-1366"));
    form->resize(1024, 768);
    PickPartnerAndStore(form, 10501);
    TypeCell(form, 0, "GOODSINPUT", batch);
    TypeCell(form, 0, "QTY", QStringLiteral("6"));
    TypeCell(form, 0, "PRICE", QStringLiteral("4.5"));
    TypeCell(form, 0, "BATCH_CODE", QStringLiteral("B-FORM-01"));
    TypeCell(form, 1, "GOODSINPUT", serial);
    TypeCell(form, 1, "PRICE", QStringLiteral("1000"));
    ASSERT_EQ(form->Engine().LineCount(), 2);

    // F11 on the serial line: three codes typed (or scanned) one after the other
    form->GetDetailGrid()->setCurrentIndex(form->Lines()->index(1, 0));
    ModalSteps steps({[](QWidget* dialog) {
        auto* code = dialog->findChild<QLineEdit*>(QStringLiteral("edSequenceCode"));
        for (const char* c : {"SN-F-01", "SN-F-02", "SN-F-03"}) {
            QTest::keyClicks(code, QString::fromLatin1(c));
            QTest::keyClick(code, Qt::Key_Return);
        }
        EXPECT_EQ(dialog->findChild<QListWidget*>(QStringLiteral("lvSequence"))->count(), 3);
        ModalSteps::Later([dialog = QPointer<QWidget>(dialog)] {
            if (dialog) QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
    }});
    Click(form, "actSequenceFastInput");
    EXPECT_EQ(steps.Done(), 1u);
    EXPECT_EQ(form->Engine().Serials(1).size(), 3);
    EXPECT_EQ(form->Engine().Line(1, "QTY").asNumeric().toString(), "3.0000");
    Screenshot(form, QStringLiteral("kvBillActions-purchase-filled-1024"));
    form->resize(1366, 768);
    Screenshot(form, QStringLiteral("kvBillActions-purchase-filled-1366"));

    Click(form, "actSave");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    Click(form, "actAudit");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    const std::string b = std::to_string(form->Engine().BillId());
    EXPECT_EQ(One("SELECT IIF(CODE_ > '', 1, 0) FROM BILL WHERE ID_ = " + b), "1");
    EXPECT_EQ(One("SELECT TOTALMONEY || '|' || LEFTMONEY FROM BILL WHERE ID_ = " + b), "3027.0000|3027.0000");
    // due the supplier's 45 pay limit days after the bill date
    EXPECT_EQ(One("SELECT CAST(HOPEDATE AS DATE) - CAST(BILLDATE AS DATE) FROM BILL WHERE ID_ = " + b), "45");
    EXPECT_EQ(One("SELECT COUNT(*) FROM STOCK_BATCH WHERE BATCH_CODE = 'B-FORM-01' AND QTY = 6 AND STOREHOUSE_ID = 10301"), "1");
    EXPECT_EQ(One("SELECT COUNT(*) FROM SEQUENCESTOCK WHERE SEQUENCECODE STARTING WITH 'SN-F-0' AND STOREHOUSEID = 10301"), "3");
    EXPECT_EQ(One("SELECT IIF(SUM(DEBIT) = SUM(CREDIT), 1, 0) FROM CREDENCE WHERE BILL_ID = " + b), "1");
    EXPECT_EQ(One("SELECT PAY - " + payable + " FROM PARTNERFINACIAL WHERE PARTNER_ID = 10501 AND SHOP_ID = 2"), "3027.0000");
}

// The demo shop keeps its phones by serial number ("启用序列号管理" in 系统配置): a sale of one offers its
// numbers (查看序列号, F11) and is not saved without them; with two numbers picked it posts, and the
// storehouse keeps as many numbers as phones. A sale saved by a client with serial numbers off is
// refused at posting by the server and moves nothing.
TEST_F(BillForm, TheShopsSerialSwitchOffersAPhonesNumbersAndASaleWithoutThemIsNotPosted) {
    EXPECT_TRUE(ClientConfig().SequenceEnabled);
    const auto inStore = [this](bool numbers) {
        return std::stod(One(numbers ? "SELECT COUNT(*) FROM SEQUENCESTOCK WHERE GOODSID = 30310 AND STOREHOUSEID = 10302"
                                     : "SELECT QTY FROM STOCK WHERE GOODSID = 30310 AND STOREHOUSE_ID = 10302"));
    };
    const double phones = inStore(false), numbers = inStore(true);
    ASSERT_EQ(phones, numbers);
    const auto phoneSale = [this](const char* qty) {
        auto* form = Open("销售出库单");
        if (!form) return form;
        PickHeader(form, "PARTNER_ID", QString::fromStdString(One("SELECT NAME_ FROM PARTNER WHERE ID_ = 10502")));
        PickHeader(form, "DESTSTOREHOUSE_ID", QStringLiteral("门店仓"));
        TypeCell(form, 0, "GOODSINPUT", QStringLiteral("100501"));
        TypeCell(form, 0, "QTY", QString::fromLatin1(qty));
        form->GetDetailGrid()->setCurrentIndex(form->Lines()->index(0, 0));
        form->UpdateActions();
        return form;
    };
    auto* form = phoneSale("2");
    ASSERT_TRUE(form);
    ASSERT_EQ(form->Engine().LineCount(), 1);
    for (const char* command : {"actSequenceView", "actSequenceFastInput"}) {
        QAction* a = form->CommandAction(command);
        ASSERT_TRUE(a) << command;
        EXPECT_TRUE(a->isVisible()) << command;
        EXPECT_TRUE(a->isEnabled()) << command;
    }
    EXPECT_EQ(form->CommandAction("actSequenceView")->text(), QStringLiteral("查看序列号"));
    EXPECT_EQ(form->CommandAction("actSequenceFastInput")->shortcut(), QKeySequence(Qt::Key_F11));
    ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-sale-phone"));
    const std::string bills = One("SELECT COUNT(*) FROM BILL");
    Click(form, "actSave");
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("商品<智能手机 A1>的数量是2，只录入了0个序列号，还差2个！"));
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILL"), bills);

    // F11: the phone line takes two of the storehouse's numbers, scanned into the fast input
    Click(form, "actSequenceFastInput");
    auto* window = form->findChild<TfmSequenceFastInput*>();
    ASSERT_TRUE(window);
    for (const char* code : {"SN10050100006", "SN10050100007"}) {
        window->CodeEdit()->setText(QString::fromLatin1(code));
        QTest::keyClick(window->CodeEdit(), Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    window->close();
    QStringList serials;
    double qty = 0;
    for (int row = 0; row < form->Engine().LineCount(); ++row) {
        serials << form->Engine().Serials(row);
        qty += billmath::Num(form->Engine().Line(row, "QTY")).toDouble();
    }
    EXPECT_EQ(serials, (QStringList{"SN10050100006", "SN10050100007"}));
    EXPECT_EQ(qty, 2.0);
    Click(form, "actSave");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    Click(form, "actAudit");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    EXPECT_EQ(inStore(false), phones - 2);
    EXPECT_EQ(inStore(true), numbers - 2);
    EXPECT_EQ(One("SELECT COUNT(*) FROM SEQUENCESTOCK WHERE SEQUENCECODE IN ('SN10050100006', 'SN10050100007')"), "0");
    ActionController().CloseAction(QStringLiteral("销售出库单"), false);

    // a client with serial numbers off saves the sale of the last phone without its number; the
    // server does not post it
    ClientConfig().SequenceEnabled = false;
    form = phoneSale("1");
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->CommandAction("actSequenceFastInput")->isVisible());
    Click(form, "actSave");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    const std::string b = std::to_string(form->Engine().BillId());
    Click(form, "actAudit");
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("商品<智能手机 A1>是序列号商品，但在明细中没有录入序列号！"));
    EXPECT_EQ(form->Engine().State(), TkvBillState::Saved);
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + b), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM STOCKIO WHERE BILL_ID = " + b), "0");
    EXPECT_EQ(inStore(false), phones - 2);
    EXPECT_EQ(inStore(true), numbers - 2);
}

TEST_F(BillForm, ADraftReopenedFromTheSearchShowsAChangeAnotherClientSavedFirst) {
    const auto goods = SaleGoods(1);
    auto* form = Open("销售出库单");
    ASSERT_TRUE(form);
    PickPartnerAndStore(form, 10502);
    TypeCell(form, 0, "GOODSINPUT", QString::fromStdString(goods[0].Code));
    Click(form, "actSave");
    const auto bill = form->Engine().BillId();
    Click(form, "actNewBill");
    EXPECT_EQ(form->Engine().State(), TkvBillState::New);

    ModalSteps steps({[bill](QWidget* dialog) {
        auto* grid = dialog->findChild<QTableView*>(QStringLiteral("gridSearchBill"));
        ASSERT_TRUE(grid && grid->model());
        int found = -1;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 0).data().toString().startsWith(QStringLiteral("XSCKD-"))) found = r;
        ASSERT_GE(found, 0);
        grid->setCurrentIndex(grid->model()->index(found, 0));
        ModalSteps::Later([grid, found] { emit grid->doubleClicked(grid->model()->index(found, 0)); });
        (void)bill;
    }});
    Click(form, "actSearchBill");
    ASSERT_EQ(form->Engine().BillId(), bill);
    EXPECT_EQ(form->Engine().State(), TkvBillState::Loaded);

    // another client changes the same draft and saves first
    kvsystemtest::OtherClient second(port);
    TkvBillUser admin;
    admin.UserId = 0;
    admin.ShopId = ClientConfig().ShopId;
    admin.CanModifyOtherBill = admin.CanResupplyBill = admin.CanBelowMinSalePrice = true;
    admin.LowestDiscount = zd::Numeric(0, 0);
    TkvBillActionHandler theirs(SaleBill(),
                                {&second.Service<::kvLibrary::IkvBillService>("kvBillService"),
                                 &second.Service<::kvLibrary::IkvSystemService>("kvSystemService"),
                                 &second.Service<::kvLibrary::IkvBaseInfoService>("kvBaseInfoService"),
                                 &second.Service<::kvLibrary::IkvLookupService>("kvLookupService")},
                                admin);
    theirs.OpenBill(bill);
    theirs.SetLine(0, "QTY", billmath::Num(7.0));
    theirs.SaveBill();

    TypeCell(form, 0, "QTY", QStringLiteral("5"));
    Click(form, "actSave");
    EXPECT_TRUE(dialogs.LastTip().contains(QStringLiteral("单据已被其他用户修改，请刷新后再保存！"))) << dialogs.LastTip().toStdString();
    EXPECT_EQ(One("SELECT QTY FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(bill)), "7.0000");
    Click(form, "actRefresh");  // the clerk agrees to lose the typed change
    EXPECT_EQ(form->Engine().Line(0, "QTY").asNumeric().toString(), "7.0000");
}

TEST_F(BillForm, ClosingWithACellBeingTypedAsksAndLosesNothingSaved) {
    const auto goods = SaleGoods(1);
    auto* form = Open("销售出库单");
    ASSERT_TRUE(form);
    PickPartnerAndStore(form, 10502);
    TypeCell(form, 0, "GOODSINPUT", QString::fromStdString(goods[0].Code));
    // a cell left open, then the screen closed: "no" closes it unsaved, "yes" saves first
    auto* grid = form->GetDetailGrid();
    const QModelIndex qty = form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("QTY")));
    grid->setCurrentIndex(qty);
    grid->edit(qty);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("4"));
    dialogs.answers = {TkvAnswer::Cancel};
    EXPECT_FALSE(ActionController().CloseAction(QStringLiteral("销售出库单"), true));
    dialogs.answers = {TkvAnswer::Yes};
    EXPECT_TRUE(ActionController().CloseAction(QStringLiteral("销售出库单"), true));
    EXPECT_EQ(Sql("SELECT D.QTY FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID WHERE B.BILLMAKER_ID = 10101 AND B.BILLSTATUS = 0 "
                  "AND D.GOODS_ID = " + std::to_string(goods[0].Id) + " AND B.CD_ > CURRENT_DATE"),
              (std::vector<std::string>{"4.0000"}));
}

// "整单折让" lies between nothing and what the lines come to: a figure outside is refused with the
// range and the allowance typed before stays, on the screen and on the saved bill; an empty one is 0.
TEST_F(BillForm, AnAllowanceOutsideNothingAndTheLinesTotalIsRefusedAndTheOneBeforeStays) {
    auto* form = SaleOf(SaleGoods(1).at(0));
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    TypeCell(form, 0, "QTY", QStringLiteral("4"));
    TypeCell(form, 0, "PRICE", QStringLiteral("10"));
    e.SetLine(0, "TAXRATE", billmath::Num(0.0));
    ASSERT_EQ(billmath::Num(e.Header("TOTALMONEY")), billmath::Num(40.0));
    const QString range = QStringLiteral("输入金额错误，输入值应该在 0.00 和 40.00 之间!");
    auto* edit = qobject_cast<QLineEdit*>(form->HeaderEditor(QStringLiteral("GIVEUPMONEY")));
    ASSERT_TRUE(edit);
    struct Step {
        const char* typed;
        double kept;
        bool refused;
    } steps[] = {{"5", 5, false},    {"-1", 5, true},  {"40.01", 5, true}, {"100000", 5, true},
                 {"40", 40, false},  {"", 0, false},   {"7.5", 7.5, false}, {"41", 7.5, true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.typed);
        const int tipsBefore = static_cast<int>(dialogs.tips.size());
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);  // also what an empty figure needs
        QTest::keyClicks(edit, QString::fromLatin1(s.typed));
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(billmath::Num(e.Header("GIVEUPMONEY")), billmath::Num(s.kept));
        EXPECT_EQ(edit->text(), QString::number(s.kept, 'f', 2));
        if (s.refused) {
            EXPECT_EQ(dialogs.LastTip(), range);
            EXPECT_TRUE(edit->hasFocus());
        } else {
            EXPECT_EQ(static_cast<int>(dialogs.tips.size()), tipsBefore) << dialogs.LastTip().toStdString();
        }
    }
    Click(form, "actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    EXPECT_EQ(One("SELECT GIVEUPMONEY || '|' || TOTALMONEY FROM BILL WHERE ID_ = " + std::to_string(e.BillId())), "7.5000|32.5000");  // the final amount
}

// "新单" leaves the keys with the partner: a customer's code typed at once after the click lands in
// 往来单位, and the bill saved with a line is that customer's.
TEST_F(BillForm, ANewBillTakesThePartnersCodeTypedAtOnce) {
    auto* form = Open("销售出库单");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    const std::int64_t customer = 10503;
    const QString code = QString::fromStdString(One("SELECT CODE_ FROM PARTNER WHERE ID_ = " + std::to_string(customer)));
    ASSERT_FALSE(code.isEmpty());
    for (const int round : {1, 2}) {
        SCOPED_TRACE(round);
        Click(form, "actNewBill");
        auto* partner = qobject_cast<TdgBaseInfoEdit*>(form->HeaderEditor(QStringLiteral("PARTNER_ID")));
        ASSERT_TRUE(partner);
        EXPECT_EQ(QApplication::focusWidget(), partner->Editor());
        QWidget* to = QApplication::focusWidget();
        ASSERT_TRUE(to);
        QTest::keyClicks(to, code);
        QTest::keyClick(to, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(e.Header("PARTNER_ID").asInt64(), customer);
    }
    Screenshot(form, QStringLiteral("kvBillActions-sale-new-partner-1024"));
    form->resize(1366, 768);
    Screenshot(form, QStringLiteral("kvBillActions-sale-new-partner-1366"));
    TypeCell(form, 0, "GOODSINPUT", QString::fromStdString(SaleGoods(1).at(0).Code));
    PickHeader(form, "DESTSTOREHOUSE_ID", QString::fromStdString(One("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = 10301")));
    Click(form, "actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    EXPECT_EQ(One("SELECT PARTNER_ID FROM BILL WHERE ID_ = " + std::to_string(e.BillId())), std::to_string(customer));
}

// The remark's and the summary's hints read their whole text, typed or stored; Backspace in the due
// date empties it, and the bill is saved without one.
// A posted bill's header fields can no longer be typed into and look so: a text field is painted in
// the window's colour in place of a field's white, a picker is greyed; on a draft they look as
// fields. The look stays after the clerk goes to another tab and back while the window around the
// screen is restyled (a style sheet set on the tabs, as the main window's styles do).
TEST_F(BillForm, APostedBillsHeaderFieldsLookReadOnly) {
    auto* form = SaleOf(SaleGoods(1).at(0));
    ASSERT_TRUE(form);
    // what the edit's inside is painted in, most of it: the text takes only a little
    const auto paintedIn = [](QLineEdit* edit) {
        const QImage image = edit->grab().toImage();
        std::map<QRgb, int> count;
        for (int y = 4; y < image.height() - 4; ++y)
            for (int x = 4; x < image.width() - 4; ++x) ++count[image.pixel(x, y)];
        return QColor(std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
    };
    const auto looksReadOnly = [&](const char* field) {
        QWidget* w = form->HeaderEditor(QString::fromLatin1(field));
        if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->isReadOnly() && paintedIn(edit) == edit->palette().color(QPalette::Window);
        return w && !w->isEnabled();
    };
    const char* fields[] = {"REMARK", "REMARK2", "CUSTOMCODE", "PARTNER_ID", "DESTSTOREHOUSE_ID"};
    for (const char* f : fields) EXPECT_FALSE(looksReadOnly(f)) << f << " on a draft";
    EXPECT_TRUE(looksReadOnly("CODE_"));  // numbered by the system, never typed
    Click(form, "actSave");
    Click(form, "actAudit");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    for (const char* f : fields) EXPECT_TRUE(looksReadOnly(f)) << f << " on a posted bill";
    for (QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
        form->resize(size - QSize(0, 120));
        QCoreApplication::processEvents();
        Screenshot(form, QStringLiteral("kvBillActions-posted-sale-%1").arg(size.width()));
    }

    // the screen among tabs: away to another and back, the tabs restyled each time
    QTabWidget tabs;
    QWidget other;
    tabs.addTab(&other, QStringLiteral("业务向导"));
    tabs.addTab(form, QStringLiteral("销售出库单"));
    tabs.resize(1024, 768);
    tabs.show();
    for (int index : {0, 1}) {
        tabs.setCurrentIndex(index);
        tabs.setStyleSheet(QStringLiteral("QTabBar::tab { min-width: %1px; }").arg(120 + index));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(form->isVisible());
    for (const char* f : fields) EXPECT_TRUE(looksReadOnly(f)) << f << " after a tab change";
    EXPECT_TRUE(looksReadOnly("CODE_"));
    Screenshot(&tabs, QStringLiteral("kvBillActions-posted-sale-after-tab-change-1024"));
    tabs.removeTab(1);
    form->setParent(nullptr);
}

// "物流代收" opens the logistics company and amount to typing: on a new sale both wait for the tick;
// ticked, the clerk picks 顺达物流 and types 1.00, and the posted sale owes the company's collection
// (checked by SQL); a bill with logistics opens ticked, a new bill unticked, and on a posted bill the
// tick is read-only.
TEST_F(BillForm, TheLogisticsTickOpensTheLogisticsFieldsAndThePostedSaleBooksThem) {
    constexpr std::int64_t kCompany = 10601;  // 顺达物流
    auto* form = SaleOf(SaleGoods(1).at(0));
    ASSERT_TRUE(form);
    auto* tick = form->findChild<QCheckBox*>(QStringLiteral("ckEnableMaterialFlow"));
    ASSERT_TRUE(tick);
    EXPECT_EQ(tick->text(), QStringLiteral("物流代收"));
    auto* company = qobject_cast<TdgBaseInfoEdit*>(form->HeaderEditor(QStringLiteral("MATERIALFLOWCOMPANY_ID")));
    auto* money = qobject_cast<QLineEdit*>(form->HeaderEditor(QStringLiteral("MATERIALFLOWMONEY")));
    ASSERT_TRUE(company && money);
    const auto open = [&] { return company->isEnabled() && !money->isReadOnly(); };
    const auto shut = [&] { return !company->isEnabled() && money->isReadOnly(); };
    EXPECT_FALSE(tick->isChecked());
    EXPECT_TRUE(tick->isEnabled());
    EXPECT_TRUE(shut());
    ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-sale-logistics-unticked"));
    tick->click();
    EXPECT_TRUE(open());
    PickHeader(form, "MATERIALFLOWCOMPANY_ID", QString::fromStdString(One("SELECT NAME_ FROM MATERIALFLOWCOMPANY WHERE ID_ = " + std::to_string(kCompany))));
    TypeHeader(form, "MATERIALFLOWMONEY", QStringLiteral("1"));
    EXPECT_TRUE(tick->isChecked()) << "the clerk's tick stays while he types";
    tick->click();  // off again: the fields keep what was typed, closed
    EXPECT_TRUE(shut());
    tick->click();
    EXPECT_TRUE(open());
    ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-sale-logistics-ticked"));
    const std::string before = One("SELECT COALESCE(MAX(RECIEVE), 0) FROM MATERIALFLOWFINACIAL WHERE MATERIALFLOWCOMPANY_ID = " +
                                   std::to_string(kCompany) + " AND SHOP_ID = 2");
    Click(form, "actSave");
    Click(form, "actAudit");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    const std::string bill = std::to_string(form->Engine().BillId());
    EXPECT_EQ(One("SELECT MATERIALFLOWCOMPANY_ID || '|' || MATERIALFLOWMONEY FROM BILL WHERE ID_ = " + bill), std::to_string(kCompany) + "|1.0000");
    EXPECT_EQ(One("SELECT SUM(C.DEBIT - C.CREDIT) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID WHERE A.CODE_ = '11420003' AND C.BILL_ID = " + bill),
              "1.0000");
    EXPECT_NEAR(std::stod(One("SELECT RECIEVE FROM MATERIALFLOWFINACIAL WHERE MATERIALFLOWCOMPANY_ID = " + std::to_string(kCompany) + " AND SHOP_ID = 2")),
                std::stod(before) + 1, 0.00005);
    EXPECT_TRUE(tick->isChecked());  // the posted bill has logistics
    EXPECT_FALSE(tick->isEnabled());
    EXPECT_TRUE(shut());
    Click(form, "actNewBill");
    EXPECT_FALSE(tick->isChecked());
    EXPECT_TRUE(shut());
    form->OpenBill(std::stoll(bill));
    EXPECT_TRUE(tick->isChecked());
}

TEST_F(BillForm, RemarkHintsReadTheWholeTextAndBackspaceEmptiesTheDueDate) {
    Execute("UPDATE PARTNERFINACIAL SET RECIEVELIMITDAYS = 7 WHERE PARTNER_ID = " + std::to_string(kCustomer));
    Framework().GetLookupInterface().LoadAllLookups();
    auto* form = SaleOf(SaleGoods(1).at(0));
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    ASSERT_FALSE(e.Header("HOPEDATE").isNull()) << "the customer's seven days";

    const QString remark = QStringLiteral("送货前请先电话联系收货人，仓库东门卸货，周末不收货，发票随货同行");
    const QString summary = QStringLiteral("月结客户");
    for (const auto& [field, text] : {std::pair{"REMARK", remark}, std::pair{"REMARK2", summary}}) {
        auto* edit = qobject_cast<QLineEdit*>(form->HeaderEditor(QString::fromLatin1(field)));
        ASSERT_TRUE(edit) << field;
        edit->setFocus();
        edit->insert(text);  // Chinese comes through the input method, not as keys
        QTest::keyClick(edit, Qt::Key_Return);
    }
    EXPECT_EQ(form->HeaderEditor(QStringLiteral("REMARK"))->toolTip(), remark);
    EXPECT_EQ(form->HeaderEditor(QStringLiteral("REMARK2"))->toolTip(), summary);

    auto* due = qobject_cast<QDateEdit*>(form->HeaderEditor(QStringLiteral("HOPEDATE")));
    ASSERT_TRUE(due);
    due->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QCoreApplication::processEvents();
    EXPECT_TRUE(e.Header("HOPEDATE").isNull());
    EXPECT_EQ(due->date(), due->minimumDate()) << "shown empty";
    Click(form, "actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    const auto bill = e.BillId();
    EXPECT_EQ(One("SELECT IIF(HOPEDATE IS NULL, 'none', HOPEDATE) || '|' || REMARK || '|' || REMARK2 FROM BILL WHERE ID_ = " +
                  std::to_string(bill)),
              "none|" + remark.toStdString() + "|" + summary.toStdString());

    // opened again, after a new bill emptied both
    Click(form, "actNewBill");
    EXPECT_TRUE(form->HeaderEditor(QStringLiteral("REMARK"))->toolTip().isEmpty());
    form->OpenBill(bill);
    EXPECT_EQ(form->HeaderEditor(QStringLiteral("REMARK"))->toolTip(), remark);
    EXPECT_EQ(form->HeaderEditor(QStringLiteral("REMARK2"))->toolTip(), summary);
}

// The header's height is the clerk's, kept per bill screen: set, it is so again when the screen
// opens again, while another bill screen keeps its own; a stored height of 0 gives 161 pixels.
TEST_F(BillForm, TheHeaderHeightIsKeptPerBillScreen) {
    auto* sale = Open("销售出库单");
    ASSERT_TRUE(sale);
    const int natural = sale->HeaderHeight();
    ASSERT_GT(natural, 0);
    const int chosen = natural + 60;
    sale->SetHeaderHeight(chosen);
    QCoreApplication::processEvents();
    ASSERT_EQ(sale->HeaderHeight(), chosen);
    Screenshot(sale, QStringLiteral("kvBillActions-sale-tall-header-1024"));
    const QString file = sale->LayoutFile();
    CloseScreens();
    QCoreApplication::processEvents();
    {
        QSettings ini(file, QSettings::IniFormat);
        EXPECT_EQ(ini.value(QStringLiteral("GroupBoxHeight")).toInt(), chosen);
        EXPECT_GT(ini.value(QStringLiteral("SplitterTop")).toInt(), chosen) << "below the tool bar and the title, above the lines";
    }

    auto* purchase = Open("采购入库单");
    ASSERT_TRUE(purchase);
    EXPECT_NE(purchase->HeaderHeight(), chosen);
    sale = Open("销售出库单");
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->HeaderHeight(), chosen);
    CloseScreens();
    QCoreApplication::processEvents();

    QSettings(file, QSettings::IniFormat).setValue(QStringLiteral("GroupBoxHeight"), 0);
    sale = Open("销售出库单");
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->HeaderHeight(), 161);
    Screenshot(sale, QStringLiteral("kvBillActions-sale-header-161-1024"));
}

// "整单折扣(%)" shows while the lines' discount column does: hidden with the column, back with it.
TEST_F(BillForm, TheWholeBillDiscountShowsWithTheLinesDiscountColumn) {
    auto* form = Open("销售出库单");
    ASSERT_TRUE(form);
    auto* grid = form->GetDetailGrid();
    const int column = form->Lines()->ColumnOf(QStringLiteral("DISCRATE"));
    auto* discount = form->HeaderEditor(QStringLiteral("DISCRATE"));
    ASSERT_TRUE(discount);
    for (const bool hidden : {true, false, true}) {
        grid->setColumnHidden(column, hidden);
        form->UpdateActions();
        EXPECT_EQ(discount->isVisible(), !hidden) << hidden;
    }
    Screenshot(form, QStringLiteral("kvBillActions-sale-without-discount-1024"));
}

// A purchase line of goods costed by hand (cost method 3) offers in its batch cell the batches its
// storehouse keeps of the goods (a new code may still be typed); the chosen one is saved with the
// line. A goods on the moving average takes no batch at all.
TEST_F(BillForm, AGoodsCostedByHandPicksAStoredBatchOfItsStorehouse) {
    SetOption(kClerk, "查看成本", "1");
    LoginAs("10101", "123456");
    const auto goods = SaleGoods(2);
    const auto byHand = goods[0].Id;
    Execute("UPDATE GOODS SET COSTECC = 3 WHERE BASEGOODSID = " + std::to_string(byHand));
    const auto otherStore = std::stoll(One("SELECT FIRST 1 ID_ FROM STOREHOUSE WHERE ID_ > 0 AND ID_ <> 10301 ORDER BY ID_"));
    // batches of the goods coming in: two into the main storehouse, one elsewhere
    for (const auto& [store, batch] : std::vector<std::pair<std::int64_t, const char*>>{
             {kStore, "B-HAND-01"}, {kStore, "B-HAND-02"}, {otherStore, "B-ELSEWHERE"}})
        ASSERT_GT(PurchasedBatch(byHand, store, batch, QDate(2026, 11, 1)), 0) << batch;
    const auto kept = Sql("SELECT DISTINCT BATCH_CODE FROM STOCK_BATCH WHERE GOODSID = " + std::to_string(byHand) +
                          " AND STOREHOUSE_ID = 10301 AND BATCH_CODE > '' ORDER BY 1");
    ASSERT_EQ(kept, (std::vector<std::string>{"B-HAND-01", "B-HAND-02"}));

    auto* form = PurchaseOf(goods);
    ASSERT_TRUE(form);
    ASSERT_EQ(form->Engine().LineCount(), 2);
    TypeCell(form, 0, "PRICE", QStringLiteral("2.5"));

    auto* grid = form->GetDetailGrid();
    const int batchColumn = form->Lines()->ColumnOf(QStringLiteral("BATCH_CODE"));
    const QModelIndex batch = form->Lines()->index(0, batchColumn);
    grid->setFocus();
    grid->setCurrentIndex(batch);
    grid->edit(batch);
    QCoreApplication::processEvents();
    auto* box = qobject_cast<QComboBox*>(grid->indexWidget(batch));
    ASSERT_TRUE(box) << "a drop-down on the line costed by hand";
    EXPECT_TRUE(box->isEditable());
    QStringList offered;
    for (int i = 0; i < box->count(); ++i) offered << box->itemText(i);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("B-HAND-01"), QStringLiteral("B-HAND-02")}));
    box->setCurrentIndex(1);
    Screenshot(form, QStringLiteral("kvBillActions-purchase-batch-dropdown-1024"));
    grid->CommitEdit();

    // the average-cost goods: neither batch cell nor "批号"
    EXPECT_FALSE(form->Lines()->index(1, batchColumn).flags() & Qt::ItemIsEditable);
    grid->setCurrentIndex(form->Lines()->index(1, 0));
    form->UpdateActions();
    EXPECT_FALSE(form->CommandAction("actEditBatch")->isEnabled());
    grid->setCurrentIndex(form->Lines()->index(0, 0));
    form->UpdateActions();
    EXPECT_TRUE(form->CommandAction("actEditBatch")->isEnabled());

    Click(form, "actSave");
    Click(form, "actAudit");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Sql("SELECT GOODS_ID || '|' || COALESCE(BATCH_CODE, '') FROM BILLDETAIL WHERE BILL_ID = " +
                  std::to_string(form->Engine().BillId()) + " ORDER BY ID_"),
              (std::vector<std::string>{std::to_string(byHand) + "|B-HAND-02", std::to_string(goods[1].Id) + "|"}));
}

// A purchase line shows the goods' origin and shelf life; the expiry follows the made date typed
// and a shelf life changed on the line, and all of it is saved with the line. A goods on the moving
// average takes no dates, and the origin is never typed over.
TEST_F(BillForm, APurchaseLineShowsOriginAndShelfLifeAndWorksOutTheExpiry) {
    SetOption(kClerk, "查看成本", "1");
    LoginAs("10101", "123456");
    const auto goods = SaleGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    Execute("UPDATE GOODS SET COSTECC = 0, AREA = '云南普洱', GUARANTEEDAYS = 180 WHERE BASEGOODSID = " + std::to_string(goods[0].Id));
    Execute("UPDATE GOODS SET AREA = '浙江杭州', GUARANTEEDAYS = NULL WHERE BASEGOODSID = " + std::to_string(goods[1].Id));

    auto* form = PurchaseOf(goods);
    ASSERT_TRUE(form);
    ASSERT_EQ(form->Engine().LineCount(), 2);
    auto* lines = form->Lines();
    const auto cell = [&](int row, const char* field) { return lines->index(row, lines->ColumnOf(QString::fromLatin1(field))); };
    for (const auto& [field, caption] : std::vector<std::pair<const char*, QString>>{
             {"AREA", QStringLiteral("产地")}, {"GUARANTEEDAYS", QStringLiteral("保质期(天)")}, {"OVERDATE", QStringLiteral("到期日期")}}) {
        ASSERT_GE(lines->ColumnOf(QString::fromLatin1(field)), 0) << field;
        EXPECT_EQ(lines->headerData(lines->ColumnOf(QString::fromLatin1(field)), Qt::Horizontal, Qt::DisplayRole).toString(), caption);
        EXPECT_FALSE(form->GetDetailGrid()->isColumnHidden(lines->ColumnOf(QString::fromLatin1(field)))) << field;
    }
    EXPECT_EQ(cell(0, "AREA").data().toString(), QStringLiteral("云南普洱"));
    EXPECT_EQ(cell(1, "AREA").data().toString(), QStringLiteral("浙江杭州"));
    EXPECT_EQ(cell(0, "GUARANTEEDAYS").data().toString(), QStringLiteral("180"));
    EXPECT_EQ(cell(0, "OVERDATE").data().toString(), QString());
    // what each line lets the clerk type
    for (const auto& [row, field, editable] : std::vector<std::tuple<int, const char*, bool>>{
             {0, "AREA", false}, {0, "GUARANTEEDAYS", true}, {0, "OVERDATE", true},
             {1, "AREA", false}, {1, "MADE_DATE", false}, {1, "GUARANTEEDAYS", false}, {1, "OVERDATE", false}})
        EXPECT_EQ(bool(cell(row, field).flags() & Qt::ItemIsEditable), editable) << row << " " << field;

    TypeCell(form, 0, "BATCH_CODE", QStringLiteral("B-EXP-01"));
    TypeCell(form, 0, "MADE_DATE", QStringLiteral("2026-11-01"));
    EXPECT_EQ(cell(0, "OVERDATE").data().toString(), QStringLiteral("2027-04-30"));
    TypeCell(form, 0, "GUARANTEEDAYS", QStringLiteral("30"));
    EXPECT_EQ(cell(0, "OVERDATE").data().toString(), QStringLiteral("2026-12-01"));
    TypeCell(form, 0, "PRICE", QStringLiteral("2.5"));
    TypeCell(form, 1, "PRICE", QStringLiteral("3"));
    form->GetDetailGrid()->scrollTo(cell(0, "GOODSINPUT"));
    Screenshot(form, QStringLiteral("kvBillActions-purchase-expiry-1024"));
    form->resize(1366, 768);
    Screenshot(form, QStringLiteral("kvBillActions-purchase-expiry-1366"));

    Click(form, "actSave");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Sql("SELECT GOODS_ID || '|' || COALESCE(AREA, '') || '|' || COALESCE(GUARANTEEDAYS, '') || '|' || "
                  "COALESCE(CAST(CAST(MADE_DATE AS DATE) AS VARCHAR(10)), '') || '|' || "
                  "COALESCE(CAST(CAST(OVERDATE AS DATE) AS VARCHAR(10)), '') FROM BILLDETAIL WHERE BILL_ID = " +
                  std::to_string(form->Engine().BillId()) + " ORDER BY ID_"),
              (std::vector<std::string>{std::to_string(goods[0].Id) + "|云南普洱|30|2026-11-01|2026-12-01",
                                        std::to_string(goods[1].Id) + "|浙江杭州|||"}));
}

// The sale and the purchase return show a line's batch, made date, shelf life and expiry as the
// purchase does, but a line going out types none of them: for goods costed by hand its batch cell
// lists the batches its storehouse has in stock, and the made date, shelf life and expiry follow
// the batch chosen. Saved and posted, the line carries them and the goods leave that batch.
TEST_F(BillForm, ASaleAndAPurchaseReturnTakeTheirGoodsOutOfABatchPickedFromStock) {
    SetOption(kClerk, "查看成本", "1");
    LoginAs("10101", "123456");
    const auto goods = SaleGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    const std::string g = std::to_string(goods[0].Id);
    Execute("UPDATE GOODS SET COSTECC = 3, GUARANTEEDAYS = 180 WHERE BASEGOODSID = " + g);
    PurchasedBatch(goods[0].Id, kStore, "B-PICK-01", QDate(2026, 10, 1), 4);
    const std::int64_t picked = PurchasedBatch(goods[0].Id, kStore, "B-PICK-02", QDate(2026, 11, 1), 4);
    ASSERT_GT(picked, 0);
    const auto inStock = Sql("SELECT ID_ FROM STOCK_BATCH WHERE GOODSID = " + g + " AND STOREHOUSE_ID = 10301 AND QTY > 0 ORDER BY ID_");

    struct Screen {
        const char* caption;
        std::int64_t partner;
        const char* shot;
    };
    double left = 4;
    for (const auto& screen : {Screen{"销售出库单", kCustomer, "sale"}, Screen{"采购退货单", kSupplier, "purchase-return"}}) {
        SCOPED_TRACE(screen.caption);
        auto* form = Open(screen.caption);
        ASSERT_TRUE(form);
        auto* lines = form->Lines();
        const auto cell = [&](int row, const char* field) { return lines->index(row, lines->ColumnOf(QString::fromLatin1(field))); };
        for (const auto& [field, caption] : std::vector<std::pair<const char*, QString>>{{"BATCH_CODE", QStringLiteral("批号")},
                                                                                         {"MADE_DATE", QStringLiteral("生产日期")},
                                                                                         {"GUARANTEEDAYS", QStringLiteral("保质期(天)")},
                                                                                         {"OVERDATE", QStringLiteral("到期日期")}}) {
            ASSERT_GE(lines->ColumnOf(QString::fromLatin1(field)), 0) << field;
            EXPECT_EQ(lines->headerData(lines->ColumnOf(QString::fromLatin1(field)), Qt::Horizontal, Qt::DisplayRole).toString(), caption);
            EXPECT_FALSE(form->GetDetailGrid()->isColumnHidden(lines->ColumnOf(QString::fromLatin1(field)))) << field;
        }
        for (const int width : {1024, 1366}) {
            form->resize(width, 768);
            Screenshot(form, QStringLiteral("kvBillActions-%1-batch-empty-%2").arg(QString::fromLatin1(screen.shot)).arg(width));
        }
        form->resize(1024, 768);
        PickPartnerAndStore(form, screen.partner);
        TypeCell(form, 0, "GOODSINPUT", QString::fromStdString(goods[0].Code));
        TypeCell(form, 1, "GOODSINPUT", QString::fromStdString(goods[1].Code));
        ASSERT_EQ(form->Engine().LineCount(), 2);
        TypeCell(form, 0, "PRICE", QStringLiteral("6"));
        TypeCell(form, 1, "PRICE", QStringLiteral("6"));
        // only the batch of the line costed by hand is picked; nothing of a batch is typed
        for (const auto& [row, field, editable] : std::vector<std::tuple<int, const char*, bool>>{
                 {0, "BATCH_CODE", true}, {0, "MADE_DATE", false}, {0, "GUARANTEEDAYS", false}, {0, "OVERDATE", false},
                 {1, "BATCH_CODE", false}, {1, "MADE_DATE", false}, {1, "GUARANTEEDAYS", false}, {1, "OVERDATE", false}})
            EXPECT_EQ(bool(cell(row, field).flags() & Qt::ItemIsEditable), editable) << row << " " << field;
        Click(form, "actSave");
        if (screen.partner == kCustomer)
            EXPECT_EQ(dialogs.LastTip(), QStringLiteral("手工指定商品请选择出库批次!") + QString::fromStdString(goods[0].Name));
        if (screen.partner == kCustomer) EXPECT_EQ(form->GetDetailGrid()->currentIndex(), cell(0, "BATCH_CODE"));

        auto* grid = form->GetDetailGrid();
        grid->setFocus();
        grid->setCurrentIndex(cell(0, "BATCH_CODE"));
        grid->edit(cell(0, "BATCH_CODE"));
        QCoreApplication::processEvents();
        auto* box = qobject_cast<QComboBox*>(grid->indexWidget(cell(0, "BATCH_CODE")));
        ASSERT_TRUE(box) << "the batches in stock to pick from";
        EXPECT_EQ(box->objectName(), QStringLiteral("cbStockBatch"));
        EXPECT_FALSE(box->isEditable());
        std::vector<std::string> offered;
        for (int i = 0; i < box->count(); ++i) offered.push_back(std::to_string(box->itemData(i).toLongLong()));
        EXPECT_EQ(offered, inStock);
        const int at = box->findData(QVariant::fromValue<qlonglong>(picked));
        ASSERT_GE(at, 0);
        EXPECT_TRUE(box->itemText(at).startsWith(QStringLiteral("B-PICK-02  生产日期 2026-11-01  到期日期 2027-04-30  库存 "))) << box->itemText(at).toStdString();
        box->setCurrentIndex(at);
        box->showPopup();
        QCoreApplication::processEvents();
        Screenshot(form, QStringLiteral("kvBillActions-%1-batch-pick-1024").arg(QString::fromLatin1(screen.shot)));
        Screenshot(box->view()->window(), QStringLiteral("kvBillActions-%1-batch-list").arg(QString::fromLatin1(screen.shot)));
        box->hidePopup();
        grid->CommitEdit();
        QCoreApplication::processEvents();
        EXPECT_EQ(cell(0, "BATCH_CODE").data().toString(), QStringLiteral("B-PICK-02"));
        EXPECT_EQ(cell(0, "MADE_DATE").data().toString(), QStringLiteral("2026-11-01"));
        EXPECT_EQ(cell(0, "GUARANTEEDAYS").data().toString(), QStringLiteral("180"));
        EXPECT_EQ(cell(0, "OVERDATE").data().toString(), QStringLiteral("2027-04-30"));
        for (const int width : {1024, 1366}) {
            form->resize(width, 768);
            Screenshot(form, QStringLiteral("kvBillActions-%1-batch-filled-%2").arg(QString::fromLatin1(screen.shot)).arg(width));
        }

        Click(form, "actSave");
        ASSERT_EQ(form->Engine().State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
        Click(form, "actAudit");
        ASSERT_EQ(form->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
        EXPECT_EQ(One("SELECT BATCH_ID || '|' || BATCH_CODE || '|' || CAST(CAST(MADE_DATE AS DATE) AS VARCHAR(10)) || '|' || GUARANTEEDAYS "
                      "|| '|' || CAST(CAST(OVERDATE AS DATE) AS VARCHAR(10)) FROM BILLDETAIL WHERE BILL_ID = " +
                      std::to_string(form->Engine().BillId()) + " AND BASEGOODSID = " + g),
                  std::to_string(picked) + "|B-PICK-02|2026-11-01|180|2027-04-30");
        left -= 1;
        EXPECT_EQ(One("SELECT CAST(QTY AS NUMERIC(18,4)) FROM STOCK_BATCH WHERE ID_ = " + std::to_string(picked)),
                  QString::number(left, 'f', 4).toStdString());
        EXPECT_EQ(One("SELECT CAST(QTY AS NUMERIC(18,4)) FROM STOCK_BATCH WHERE BATCH_CODE = 'B-PICK-01'"), "4.0000");
        ActionController().CloseAction(QString::fromUtf8(screen.caption), false);
    }
}

// The discount right is an exact decimal in both of the screen's checks, the whole-bill discount
// typed into the header and a line's discount, as on the server: at the right's very edge
// (89.99 %) a discount is taken, a hundredth below it refused and the one before kept.
TEST_F(BillForm, BothDiscountChecksTakeTheRightsEdgeAndRefuseAHundredthBelow) {
    SetOption(kClerk, "最低销售折扣权限", "89.99");
    LoginAs("10101", "123456");
    const auto goods = SaleGoods(1);
    auto* form = SaleOf(goods[0]);
    ASSERT_TRUE(form);
    ASSERT_EQ(form->Engine().LineCount(), 1);
    TypeCell(form, 0, "PRICE", QStringLiteral("10"));
    const QString refusal = QStringLiteral("已超出该操作员的最高打折权限 ％89.99 !");
    const auto rate = [&] { return form->Engine().Line(0, "DISCRATE").asNumeric().toString(); };
    struct Case {
        const char* where;  // "header" or "line"
        const char* typed;
        bool taken;
        const char* rateAfter;
    };
    for (const auto& c : {Case{"header", "89.98", false, "100.0000"}, Case{"header", "89.99", true, "89.9900"},
                          Case{"line", "89.98", false, "89.9900"}, Case{"line", "95", true, "95.0000"},
                          Case{"line", "89.99", true, "89.9900"}}) {
        SCOPED_TRACE(std::string(c.where) + " " + c.typed);
        dialogs.tips.clear();
        if (QLatin1String(c.where) == QLatin1String("header")) TypeHeader(form, "DISCRATE", QString::fromLatin1(c.typed));
        else TypeCell(form, 0, "DISCRATE", QString::fromLatin1(c.typed));
        EXPECT_EQ(dialogs.LastTip(), c.taken ? QString() : refusal);
        EXPECT_EQ(rate(), c.rateAfter);
    }
    Click(form, "actSave");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    EXPECT_EQ(One("SELECT DISCRATE || '|' || TOTALMONEY FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(form->Engine().BillId())),
              "89.9900|9.0000");  // the discounted price in the money format
}

// The line grid's layout is the clerk's, kept per bill screen: a column hidden, one moved and one
// widened are so again when the screen opens again, and another bill screen keeps its own.
TEST_F(BillForm, TheLineGridsLayoutIsKeptPerBillScreen) {
    auto* sale = Open("销售出库单");
    ASSERT_TRUE(sale);
    const auto column = [](TfmBillWithGoodsActionForm* f, const char* field) { return f->Lines()->ColumnOf(QString::fromLatin1(field)); };
    auto* header = sale->GetDetailGrid()->horizontalHeader();
    sale->GetDetailGrid()->setColumnHidden(column(sale, "BARCODE"), true);
    header->moveSection(header->visualIndex(column(sale, "QTY")), 1);
    header->resizeSection(column(sale, "NAME"), 260);
    CloseScreens();
    QCoreApplication::processEvents();

    auto* purchase = Open("采购入库单");
    ASSERT_TRUE(purchase);
    EXPECT_FALSE(purchase->GetDetailGrid()->isColumnHidden(column(purchase, "BARCODE")));
    EXPECT_NE(purchase->GetDetailGrid()->horizontalHeader()->visualIndex(column(purchase, "QTY")), 1);
    sale = Open("销售出库单");
    ASSERT_TRUE(sale);
    header = sale->GetDetailGrid()->horizontalHeader();
    EXPECT_TRUE(sale->GetDetailGrid()->isColumnHidden(column(sale, "BARCODE")));
    EXPECT_EQ(header->visualIndex(column(sale, "QTY")), 1);
    EXPECT_EQ(header->sectionSize(column(sale, "NAME")), 260);
    // a bill loaded keeps it
    const auto goods = SaleGoods(1);
    PickPartnerAndStore(sale, kCustomer);
    TypeCell(sale, 0, "GOODSINPUT", QString::fromStdString(goods[0].Code));
    Click(sale, "actSave");
    ASSERT_EQ(sale->Engine().State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    const auto saved = sale->Engine().BillId();
    Click(sale, "actNewBill");
    sale->OpenBill(saved);
    ASSERT_EQ(sale->Engine().BillId(), saved);
    EXPECT_TRUE(sale->GetDetailGrid()->isColumnHidden(column(sale, "BARCODE")));
    EXPECT_EQ(header->visualIndex(column(sale, "QTY")), 1);
    Screenshot(sale, QStringLiteral("kvBillActions-sale-own-layout-1024"));
}

// At 1024x768 the figures a clerk works with lie inside the line grid as it opens, with no sideways
// scrolling: the goods' code, name and unit, the quantity, price and amount, and what the bill is
// about (the move's amounts out and in and their difference at "变价调拨", the cost change's stock and
// its prices, the stock take's counted, book and difference quantities, the batch change's codes);
// the figures line up on the right.
TEST_F(BillForm, TheFiguresOfEveryGoodsBillShowAt1024WithoutScrolling) {
    struct Case {
        const char* caption;
        std::vector<const char*> figures;
        const char* mode = nullptr;  // a header choice clicked first that shows more columns
    } cases[] = {
        {"销售出库单", {"QTY", "PRICE", "TOTALMONEY"}},
        {"销售退货单", {"QTY", "PRICE", "TOTALMONEY"}},
        {"销售订单", {"QTY", "PRICE", "TOTALMONEY"}},
        {"采购入库单", {"QTY", "PRICE", "TOTALMONEY"}},
        {"采购退货单", {"QTY", "PRICE", "TOTALMONEY"}},
        {"采购订单", {"QTY", "PRICE", "TOTALMONEY"}},
        {"报损单", {"QTY", "COSTPRICE", "TOTALMONEY"}},
        {"报溢单", {"QTY", "COSTPRICE", "TOTALMONEY"}},
        {"调拨单", {"COSTPRICE", "QTY", "PRICE", "TOTALMONEY", "TOTALMONEY2", "DETAILSUM"}, "变价调拨"},
        {"获赠单", {"QTY", "PRICE", "TOTALMONEY"}},
        {"赠送单", {"QTY", "COSTPRICE", "TOTALMONEY"}},
        {"其他入库单", {"QTY", "PRICE", "TOTALMONEY"}},
        {"其他出库单", {"QTY", "COSTPRICE", "TOTALMONEY"}},
        {"领料单", {"QTY", "COSTPRICE", "TOTALMONEY"}},
        {"成品入库单", {"QTY", "PRICE", "TOTALMONEY"}},
        {"退料单", {"QTY", "PRICE", "TOTALMONEY"}},
        {"成本调整单", {"QTY2", "COSTPRICE", "QTY", "COSTPRICE2", "TOTALMONEY"}},
        {"商品期初入库单", {"QTY", "PRICE", "TOTALMONEY"}},
        {"批次调整单", {"BATCH_CODE", "NEW_BATCHCODE", "QTY", "TOTALMONEY"}},
        {"盘点单", {"QTY", "QTY2", "QTY3", "COSTPRICE", "TOTALMONEY"}},
        {"拆装单", {"COSTPRICE", "QTY", "TOTALMONEY"}},
    };
    int aligned = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        auto* form = Open(c.caption, 1024, 768);
        ASSERT_TRUE(form);
        if (c.mode)
            for (auto* b : form->findChildren<QRadioButton*>())
                if (b->text() == QString::fromUtf8(c.mode)) b->click();
        QCoreApplication::processEvents();
        auto* grid = form->GetDetailGrid();
        const int right = grid->viewport()->width();
        std::vector<const char*> fields{"GOODSINPUT", "NAME", "GOODS_ID"};
        fields.insert(fields.end(), c.figures.begin(), c.figures.end());
        for (const char* field : fields) {
            const int column = form->Lines()->ColumnOf(QString::fromLatin1(field));
            ASSERT_GE(column, 0) << field;
            EXPECT_FALSE(grid->isColumnHidden(column)) << field;
            const int left = grid->columnViewportPosition(column);
            EXPECT_TRUE(left >= 0 && left + grid->columnWidth(column) <= right)
                << field << " lies at " << left << ".." << left + grid->columnWidth(column) << " of " << right;
        }
        // and the figures line up on the right, as figures do (on the new line a bill opens with;
        // the opening stock, refused while the books are open, has none)
        for (const char* field : c.figures) {
            if (QByteArray(field).contains("BATCH") || form->Lines()->rowCount() == 0) continue;
            ++aligned;
            const auto cell = form->Lines()->index(0, form->Lines()->ColumnOf(QString::fromLatin1(field)));
            EXPECT_TRUE(cell.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight) << field;
        }
        ActionController().CloseAction(QString::fromUtf8(c.caption), false);
    }
    EXPECT_GE(aligned, 60);
}

} // namespace
