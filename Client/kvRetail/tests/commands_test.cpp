// The till's commands beyond the plain sale: discounts, prices, allowance, deleting and special
// prices, discarding, browsing saved bills and opening one from another screen, batches, the user
// without a code, and the server's refusal leaving nothing half saved. Checked by plain SQL.
#include "TillFixture.hpp"

namespace {

using namespace kvretailtest;

class TillCommands : public TillClient {};

// One bill goes through every change of price, then the saved rows are compared with what the till
// showed before saving.
TEST_F(TillCommands, DiscountsPricesAndTheAllowanceReachTheSavedBill) {
    const auto goods = ShopGoods(3);
    ASSERT_EQ(goods.size(), 3u);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    // Scanned in order, goods[2] becomes the last and current line, the one the price and
    // special-price keys below act on.
    for (const auto& g : goods) Scan(s, g.Code);
    // the whole bill at 90
    Type(s, QStringLiteral("90"));
    // Alt+D is 整单折扣 in kTestKeys. The number waiting in the input line is a percentage: 90 leaves
    // nine tenths of the retail price.
    Key(s, Qt::Key_D, Qt::AltModifier);
    for (const auto& l : Bill().Goods().Lines()) EXPECT_EQ(l.DiscRate, zd::Numeric(90, 0)) << l.GoodsCode.toStdString();
    // a price typed for the current (last) line: its rate follows
    const auto retail = Bill().CurrentLine()->RetailPrice;
    Type(s, QStringLiteral("1.5"));
    Key(s, Qt::Key_F2, Qt::ShiftModifier);
    // Numeric takes the digits and the number of decimals, so (15, 1) is 1.5.
    EXPECT_EQ(Bill().CurrentLine()->DiscPrice, zd::Numeric(15, 1));
    // The rate is the typed price as a percentage of the retail price, 1.5 × 100 / retail, hence
    // the 150. A retail price of 3.00 would give 50.
    EXPECT_EQ(Bill().CurrentLine()->DiscRate, billmath::Div(zd::Numeric(150, 0), retail, 4));
    // the special-price mark of the line toggles
    Key(s, Qt::Key_W, Qt::ControlModifier);
    // delete the first line after the question
    Key(s, Qt::Key_Up);
    // Two steps up lead from the third line to the first.
    Key(s, Qt::Key_Up);
    // Kept before the delete, because the saved bill is searched for this goods further down.
    const std::int64_t deleted = Bill().CurrentLine()->GoodsId;
    Key(s, Qt::Key_Delete);
    // The fixture answers yes to questions, so the line is gone after this one.
    EXPECT_EQ(dialogs.questions.last(), "确认删除此商品吗？");
    ASSERT_EQ(Bill().GetLineCount(), 2);
    // the allowance: more than the total is refused in the dialog, then 1
    const auto total = Bill().GetTotal();
    // The step has to be in place before F8 opens the dialog.
    ModalSteps allowance({[&](QWidget* w) {
        auto* d = qobject_cast<TfmRetailInput*>(w);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->lbPrompt->text(), "请输入整单折让的金额:");
        Screenshot(d, QStringLiteral("kvRetail-input"));
        // The total plus 0.01 is the smallest excess in cents, so it tests the limit itself.
        QTest::keyClicks(d->edInput, QString::fromStdString((total + zd::Numeric(1, 2)).toString()));
        QTest::keyClick(d->edInput, Qt::Key_Return);
        EXPECT_EQ(dialogs.LastTip(), "整单折让金额不能大于本单总金额！");
        EXPECT_TRUE(d->isVisible());
        d->edInput->setText(QStringLiteral("1"));
        // The Enter that closes the dialog is handed to Later instead of being sent from inside
        // the step. The refused one above can be sent directly, since the dialog stays open.
        ModalSteps::Later([d] { QTest::keyClick(d->edInput, Qt::Key_Return); });
    }});
    Key(s, Qt::Key_F8);
    EXPECT_EQ(allowance.Done(), 1u);
    EXPECT_EQ(Bill().Money().GiveupMoney, zd::Numeric(1, 0));
    EXPECT_EQ(s->edGiveupMoney->text(), "1.00");
    const std::int64_t id = Bill().GetBillId();
    // PayCashAndSave skips the payment dialog: it sets 100 as paid, and 100 less the total after
    // the allowance as change.
    PayCashAndSave("100");
    const std::string b = std::to_string(id);
    EXPECT_EQ(One("SELECT GIVEUPMONEY FROM BILL WHERE ID_ = " + b), "1.0000");
    EXPECT_EQ(Number("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + b), (total - zd::Numeric(1, 0)).toDouble());
    // ACTUALRECEIVE is the amount due, not the 100 handed over.
    EXPECT_EQ(Number("SELECT ACTUALRECEIVE FROM RETAILPAYMENT WHERE BILL_ID = " + b), (total - zd::Numeric(1, 0)).toDouble());
    EXPECT_EQ(Number("SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = " + b + " AND GOODS_ID = " + std::to_string(deleted)), 0);
    // The price typed for this line replaced the 90 percent, and the 1 shows that Ctrl+W switched
    // the special-price mark on.
    EXPECT_EQ(One("SELECT DISCPRICE, ISSPECIALPRICE FROM BILLDETAIL WHERE BILL_ID = " + b + " AND GOODS_ID = " + std::to_string(goods[2].Id)),
              "1.5000|1");
    // Only goods[1] is left beside goods[2]. Its 90 shows that the typed price changed no other
    // line.
    EXPECT_EQ(One("SELECT MIN(DISCRATE) FROM BILLDETAIL WHERE BILL_ID = " + b + " AND GOODS_ID <> " + std::to_string(goods[2].Id)), "90.0000");
}

TEST_F(TillCommands, DiscardingStartsANewBillAndSavesNothing) {
    const auto goods = ShopGoods(1);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    // With no goods on the bill the key gives a tip and asks nothing.
    Key(s, Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dialogs.LastTip(), "还未录入商品，不能作废此单！");
    Scan(s, goods[0].Code);
    const std::int64_t dropped = Bill().GetBillId();
    Key(s, Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
    // The whole list is compared, so a question asked for the empty bill, or a second one after
    // this, would fail here.
    EXPECT_EQ(dialogs.questions, (QStringList{"您确认要作废当前零售单吗？"}));  // no unsaved-bill question after it
    EXPECT_NE(Bill().GetBillId(), dropped);
    EXPECT_EQ(Bill().GetLineCount(), 0);
    // The dropped id never reached the table: a bill is written when it is saved, not when its
    // first line is scanned.
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILL WHERE ID_ = " + std::to_string(dropped)), "0");
}

// Saves a sale and then a return, and walks back and forth between them with the paging keys.
TEST_F(TillCommands, SavedBillsAreBrowsedAndOpenedReadOnly) {
    const auto goods = ShopGoods(2);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    Scan(s, goods[0].Code);
    const std::int64_t first = Bill().GetBillId();
    PayCashAndSave("50");
    Key(s, Qt::Key_N, Qt::ControlModifier);
    // a return saved too
    Key(s, Qt::Key_F7);
    Scan(s, goods[1].Code);
    const std::int64_t ret = Bill().GetBillId();
    PayCashAndSave("0");
    // Back in sale mode, so the return mode seen after PageUp can only come from the saved bill.
    Key(s, Qt::Key_F7);
    ASSERT_FALSE(TillAction()->IsReturn());
    // the previous bill of the new one is the return: the mode follows it, read-only
    Key(s, Qt::Key_PageUp);
    EXPECT_EQ(Bill().GetBillId(), ret);
    EXPECT_TRUE(TillAction()->IsReturn());
    EXPECT_FALSE(Bill().Editing());
    EXPECT_FALSE(s->edPartner->isEnabled());
    ASSERT_EQ(Bill().GetLineCount(), 1);
    EXPECT_EQ(Bill().Goods().Lines()[0].GoodsId, goods[1].Id);
    // Column 4 of the grid holds the goods' name. Reading it through the model checks what the
    // cashier sees, not only the bill behind it.
    EXPECT_EQ(s->RetailGrid->model()->data(s->RetailGrid->model()->index(0, 4)).toString(), Bill().Goods().Lines()[0].GoodsName);
    Key(s, Qt::Key_PageUp);
    EXPECT_EQ(Bill().GetBillId(), first);
    EXPECT_FALSE(TillAction()->IsReturn());
    // read-only: a quantity key is refused
    Type(s, QStringLiteral("2"));
    // A command that is off for a read-only bill answers with the permission tip, although the
    // same cashier may change quantities on a bill being edited.
    Key(s, Qt::Key_F2);
    EXPECT_EQ(dialogs.LastTip(), "您没有权限执行此功能：修改数量");
    // The saved bills run first, then ret. One step down reaches ret, and the next finds nothing
    // after it.
    Key(s, Qt::Key_PageDown);
    EXPECT_EQ(Bill().GetBillId(), ret);
    Key(s, Qt::Key_PageDown);
    EXPECT_EQ(dialogs.LastTip(), "没有下一张单据！");
    // another screen opens a saved bill in the till
    TkvParams params;
    // The till is already open here, so the parameter has to change the bill of the running
    // screen.
    params.AddParam(QStringLiteral("BillId"), QVariant::fromValue<qlonglong>(first));
    EXPECT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("零售单"), params));
    EXPECT_EQ(Bill().GetBillId(), first);
    EXPECT_EQ(s->edBillCode->text().toStdString(), One("SELECT CODE_ FROM BILL WHERE ID_ = " + std::to_string(first)));
}

TEST_F(TillCommands, AGoodsCostedByHandIsSoldFromTheChosenBatch) {
    // ShopGoods takes only goods with COSTECC 2, costed on average. This one is set to 3, so the
    // sale has to name a batch.
    Execute("UPDATE GOODS SET COSTECC = 3 WHERE ID_ = 30050");
    // The lowest id with stock left at the shop's storehouse is the batch expected first in the
    // offer.
    const std::string batch = One("SELECT FIRST 1 ID_ FROM STOCK_BATCH WHERE GOODSID = 30050 AND STOREHOUSE_ID = " +
                                  std::to_string(kShopStore) + " AND QTY > 0 ORDER BY ID_");
    ASSERT_NE(batch, "<none>");
    const double before = Number("SELECT QTY FROM STOCK_BATCH WHERE ID_ = " + batch);
    std::vector<TkvBatchChoice> offered;
    // The picker stands in for the dialog and returns positions in the offered list, so {0}
    // chooses the first batch.
    SetBatchPicker([&](const std::vector<TkvBatchChoice>& choices, QWidget*) {
        offered = choices;
        return std::vector<int>{0};
    });
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    Scan(s, QStringLiteral("100105"));
    // Taken out once the scan is done, because the lambda holds a reference to the local offered.
    SetBatchPicker(nullptr);
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front().Id, std::stoll(batch));
    // the cashier may not see cost: the server sends the batch's none
    EXPECT_EQ(One("SELECT COUNT(*) FROM USERPERMIT WHERE NAME_ = '查看成本' AND \"VALUE\" = '1' AND USERID = " + std::to_string(kCashier)), "0");
    // The count of 0 above secures the premise: this cashier lacks the cost permission, so the
    // masked text is what has to arrive.
    EXPECT_EQ(offered.front().CostPrice, QStringLiteral("***"));
    ASSERT_EQ(Bill().GetLineCount(), 1);
    const std::int64_t id = Bill().GetBillId();
    PayCashAndSave("20");
    EXPECT_EQ(One("SELECT BATCH_ID FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(id)), batch);
    // WriteSettings turns ImmediatePost on, so the save also posts the bill: its status is 1 and
    // the batch falls by the one piece scanned.
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(id)), "1");
    EXPECT_EQ(Number("SELECT QTY FROM STOCK_BATCH WHERE ID_ = " + batch), before - 1);
}

TEST_F(TillCommands, TheServersRefusalLeavesTheBillEditableAndNothingSaved) {
    const auto goods = ShopGoods(1);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    Scan(s, goods[0].Code);
    Type(s, QStringLiteral("10"));
    // F2 is 修改数量, so the typed 10 becomes the quantity of the line.
    Key(s, Qt::Key_F2);
    // the user's allowance limit lowered on the server after the login: the till does not know it yet
    SetOption(kCashier, "零售最高折让金额", "1");
    // Set on the bill directly, past the allowance dialog. The 2 is over the new limit of 1, and
    // the refusal has to come from the save.
    Bill().Money().GiveupMoney = zd::Numeric(2, 0);
    // The same id is looked up after the refusal and again after the successful save.
    const std::int64_t id = Bill().GetBillId();
    std::string refusal;
    // The refusal arrives as an exception out of the save. Should none come, refusal stays empty
    // and the comparison below fails.
    try {
        PayCashAndSave("100");
    } catch (const std::exception& e) {
        refusal = e.what();
    }
    EXPECT_EQ(refusal, "您输入的折让金额已超过您的零售折让最高金额！");
    EXPECT_TRUE(Bill().Editing());
    // Bill, lines and payment are counted separately, since a save broken off halfway could leave
    // rows in just one of the tables.
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILL WHERE ID_ = " + std::to_string(id)), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(id)), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM RETAILPAYMENT WHERE BILL_ID = " + std::to_string(id)), "0");
    // within the limit the same bill goes through
    Bill().Money().GiveupMoney = zd::Numeric(1, 0);
    // PayCashAndSave works out the amount due afresh, so the change now follows the allowance of
    // 1.
    PayCashAndSave("100");
    EXPECT_EQ(One("SELECT BILLSTATUS, GIVEUPMONEY FROM BILL WHERE ID_ = " + std::to_string(id)), "1|1.0000");
    // Exactly one payment: the refused attempt added none.
    EXPECT_EQ(One("SELECT COUNT(*) FROM RETAILPAYMENT WHERE BILL_ID = " + std::to_string(id)), "1");
}

TEST_F(TillCommands, AUserWithoutACodeCannotOpenTheTill) {
    Execute("UPDATE EMPLOYEES SET CODE_ = '' WHERE ID_ = " + std::to_string(kCashier));
    // SetUp logged the cashier in while the code was still there, so the login is repeated after
    // the change.
    LoginAs(kCashier);
    EXPECT_EQ(OpenTill(), nullptr);
    EXPECT_EQ(dialogs.LastTip(), "当前用户没有编码，不能执行零售功能或打开零售单！");
    // The refused opening leaves no action behind under the caption.
    EXPECT_EQ(ActionController().OpenAction(QStringLiteral("零售单")), nullptr);
}

} // namespace

namespace {

using namespace kvretailtest;

class TillSerials : public TillClient {};

TEST_F(TillSerials, ASerialNumberedGoodsAsksEachNumberAndKeepsOneLinePerNumber) {
    Execute("UPDATE GOODS SET SEQUENCEMANAGE = 1 WHERE ID_ = 30010");
    // Only these two numbers are put in stock, which makes SN-9999 below an unknown one.
    for (const char* sn : {"SN-0001", "SN-0002"})
        Execute(std::string("INSERT INTO SEQUENCESTOCK (ID_, STOREHOUSEID, GOODSID, SEQUENCECODE) VALUES (GEN_ID(GEN_KESTREL_ID, 1), ") +
                std::to_string(kShopStore) + ", 30010, '" + sn + "')");
    ClientConfig().SequenceEnabled = true;
    // kTestKeys has no key for 输入序列号, so a copy with F9 is written before the till opens.
    auto keys = kTestKeys;
    keys[QStringLiteral("输入序列号")] = QStringLiteral("F9");
    WriteKeys(keys);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    // the scan asks the number
    ModalSteps first({[&](QWidget* w) {
        auto* d = qobject_cast<TfmRetailInput*>(w);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->lbPrompt->text(), "请输入商品序列号，按回车键确定，按ESC键取消");
        d->edInput->setText(QStringLiteral("SN-0001"));
        ModalSteps::Later([d] { QTest::keyClick(d->edInput, Qt::Key_Return); });
    }});
    Scan(s, QStringLiteral("100101"));
    EXPECT_EQ(first.Done(), 1u);
    ASSERT_EQ(Bill().GetLineCount(), 1);
    EXPECT_EQ(Bill().Goods().Lines()[0].SequenceCode, "SN-0001");
    // by its key: a number twice, and one not in stock, are refused in the dialog
    ModalSteps second({[&](QWidget* w) {
        auto* d = qobject_cast<TfmRetailInput*>(w);
        ASSERT_TRUE(d);
        // A number already on the bill, one not in stock and an empty one are each refused with
        // their own tip. The dialog stays open throughout, so a single step can try all three.
        for (const auto& [serial, refusal] : {std::pair{"SN-0001", "您输入的序列号在本单已经存在，不能再次输入！"},
                                              std::pair{"SN-9999", "您输入的序列号在库存中不存在，请重新输入！"},
                                              std::pair{"", "序列号不能为空，请重新输入！"}}) {
            d->edInput->setText(QString::fromUtf8(serial));
            QTest::keyClick(d->edInput, Qt::Key_Return);
            EXPECT_EQ(dialogs.LastTip(), QString::fromUtf8(refusal));
            EXPECT_TRUE(d->isVisible());
        }
        d->edInput->setText(QStringLiteral("SN-0002"));
        ModalSteps::Later([d] { QTest::keyClick(d->edInput, Qt::Key_Return); });
    }});
    Key(s, Qt::Key_F9);
    EXPECT_EQ(second.Done(), 1u);
    // The second number of the same goods makes a line of its own instead of raising the quantity
    // to 2.
    ASSERT_EQ(Bill().GetLineCount(), 2);
    // a serial-numbered line's quantity stays 1
    Type(s, QStringLiteral("5"));
    Key(s, Qt::Key_F2);
    EXPECT_EQ(dialogs.LastTip(), "序列号商品不能直接修改数量！");
    const std::int64_t id = Bill().GetBillId();
    PayCashAndSave("10");
    // The join goes through BILLDETAILID, so each number has to hang on an existing line.
    // Comparing all rows also shows that no refused number was saved.
    const auto rows = Sql("SELECT S.SEQUENCECODE, D.GOODS_ID FROM SEQUENCEDETAIL S JOIN BILLDETAIL D ON D.ID_ = S.BILLDETAILID "
                          "WHERE S.BILLID = " + std::to_string(id) + " ORDER BY S.SEQUENCECODE");
    EXPECT_EQ(rows, (std::vector<std::string>{"SN-0001|30010", "SN-0002|30010"}));
    ClientConfig().SequenceEnabled = false;
}

} // namespace

namespace {

using namespace kvretailtest;

class TillScan : public TillClient {};

TEST_F(TillScan, PinyinFindsTheBaseUnitAndSeveralGoodsAreOfferedToPick) {
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    // "KQS" names 矿泉水 in bottles and in boxes: the base unit is taken
    Scan(s, QStringLiteral("KQS"));
    ASSERT_EQ(Bill().GetLineCount(), 1);
    EXPECT_EQ(Bill().Goods().Lines()[0].GoodsId, 30010);
    // "YL" holds several drinks: the cashier picks; a cancelled pick adds nothing
    std::vector<TkvGoodsChoice> offered;
    // Minus one stands for a cancelled pick; any other result is a position in the offered list.
    SetGoodsPicker([&](const std::vector<TkvGoodsChoice>& choices, QWidget*) {
        offered = choices;
        return -1;
    });
    Scan(s, QStringLiteral("YL"));
    EXPECT_GT(offered.size(), 1u);
    EXPECT_EQ(Bill().GetLineCount(), 1);
    EXPECT_EQ(s->edInput->text(), "YL");  // the text stays for the cashier to correct
    s->edInput->clear();
    SetGoodsPicker([&](const std::vector<TkvGoodsChoice>& choices, QWidget*) {
        // Looked up by id and turned into a position, so the test does not depend on the order of
        // the offer.
        const auto tea = std::find_if(choices.begin(), choices.end(), [](const auto& c) { return c.Id == 30020; });  // 绿茶饮料
        return tea == choices.end() ? -1 : int(tea - choices.begin());
    });
    Scan(s, QStringLiteral("YL"));
    SetGoodsPicker(nullptr);
    ASSERT_EQ(Bill().GetLineCount(), 2);
    EXPECT_EQ(Bill().Goods().Lines()[1].GoodsId, 30020);
    // a text that finds nothing adds nothing and says nothing
    const int tips = dialogs.tips.size();
    Scan(s, QStringLiteral("NO-SUCH-GOODS"));
    EXPECT_EQ(Bill().GetLineCount(), 2);
    EXPECT_EQ(s->edInput->text(), "NO-SUCH-GOODS");
    // The tips are counted because LastTip would still return an older one.
    EXPECT_EQ(dialogs.tips.size(), tips);
}

} // namespace
