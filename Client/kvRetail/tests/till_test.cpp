// The till driven by keys against the demo server: a sale saved and posted, held bills, returns and
// their right, the terminal held by one client, the refusals of the keyboard, a members' promotion on
// its days. Every case is checked by plain SQL on the account set.
#include "TillFixture.hpp"

namespace {

using namespace kvretailtest;

class Till : public TillClient {};

TEST_F(Till, ASaleRungUpByKeysIsSavedAndPostedAsOneTillBill) {
    const auto goods = ShopGoods(5);
    ASSERT_EQ(goods.size(), 5u);
    const double pointsBefore = Number("SELECT CURSCORE FROM VIPCARD WHERE CODE_ = 'VIP0001'");
    std::vector<double> stockBefore;
    for (const auto& g : goods) stockBefore.push_back(Stock(g.Id));

    auto* s = OpenTill();
    ASSERT_TRUE(s);
    Screenshot(s, QStringLiteral("kvRetail-till-empty-1024"));
    s->resize(1366, 768);
    Screenshot(s, QStringLiteral("kvRetail-till-empty-1366"));
    s->resize(1024, 768);
    EXPECT_EQ(s->lbBillType->text(), "零售单");
    EXPECT_FALSE(s->edBillCode->text().isEmpty());
    const std::int64_t billId = Bill().GetBillId();

    // the member card before the first line, then five goods by code and bar code, one twice
    Type(s, QStringLiteral("VIP0001"));
    Key(s, Qt::Key_F3);
    EXPECT_EQ(s->edVIPNo->text(), "VIP0001");
    EXPECT_EQ(s->edInput->text(), "");
    for (std::size_t i = 0; i < goods.size(); ++i) Scan(s, i % 2 ? goods[i].Barcode : goods[i].Code);
    Scan(s, goods[0].Code);
    ASSERT_EQ(Bill().GetLineCount(), 5);
    EXPECT_EQ(Bill().Goods().Lines()[0].Qty, zd::Numeric(2, 0));
    // quantity 3 on the current (first) line: typed, then its key; "3/" the same
    Key(s, Qt::Key_Up);
    Key(s, Qt::Key_Up);
    Key(s, Qt::Key_Up);
    Key(s, Qt::Key_Up);
    EXPECT_EQ(Bill().CurrentLine()->GoodsId, goods[0].Id);
    Type(s, QStringLiteral("3/"));
    Key(s, Qt::Key_F2);
    EXPECT_EQ(Bill().Goods().Lines()[0].Qty, zd::Numeric(3, 0));
    EXPECT_EQ(s->edInput->text(), "");
    // a line discount of 80 on the second line
    Key(s, Qt::Key_Down);
    const auto retail = Bill().CurrentLine()->RetailPrice;
    Type(s, QStringLiteral("80"));
    Key(s, Qt::Key_F4);
    EXPECT_EQ(Bill().CurrentLine()->DiscRate, zd::Numeric(80, 0));
    EXPECT_EQ(Bill().CurrentLine()->DiscPrice, billmath::Percent(retail, zd::Numeric(80, 0), 2));
    const auto total = Bill().GetTotal();
    EXPECT_EQ(s->edTotalMoney->text(), QString::fromStdString(total.rescaled(2).toString()));
    Screenshot(s, QStringLiteral("kvRetail-till-sale-1024"));
    s->resize(1366, 768);
    Screenshot(s, QStringLiteral("kvRetail-till-sale-1366"));

    // settled by keys: Enter on the empty line, 50 in cash, Enter
    ASSERT_LT(total, zd::Numeric(50, 0));
    Answer({QStringLiteral("50"), QString()});
    Key(s, Qt::Key_Return);
    EXPECT_EQ(shownDue, MoneyText(total)) << (dialogs.tips + dialogs.questions).join('\n').toStdString();
    EXPECT_EQ(summaryChange, MoneyText(zd::Numeric(50, 0) - total)) << (dialogs.tips + dialogs.questions).join('\n').toStdString();
    EXPECT_NE(Bill().GetBillId(), billId);  // the next bill is on the screen
    const std::string b = std::to_string(billId);
    EXPECT_EQ(One("SELECT BILLSTATUS, BILLTYPE_ID, POSID, CARD_ID, BILLMAKER_ID FROM BILL WHERE ID_ = " + b),
              "1|1670|" + std::to_string(kPos) + "|10911|" + std::to_string(kCashier));
    EXPECT_EQ(Number("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + b), total.toDouble());
    EXPECT_EQ(Number("SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = " + b), 5);
    EXPECT_EQ(Number("SELECT SUM(TOTALMONEY) FROM BILLDETAIL WHERE BILL_ID = " + b), total.toDouble());
    EXPECT_EQ(One("SELECT QTY, DISCRATE, INOUT FROM BILLDETAIL WHERE BILL_ID = " + b + " AND GOODS_ID = " + std::to_string(goods[0].Id)),
              "3.0000|100.0000|-1");
    EXPECT_EQ(Number("SELECT RECEIVED FROM RETAILPAYMENT WHERE BILL_ID = " + b), 50);
    EXPECT_EQ(Number("SELECT \"CHANGE\" FROM RETAILPAYMENT WHERE BILL_ID = " + b), 50 - total.toDouble());
    for (std::size_t i = 0; i < goods.size(); ++i)
        EXPECT_EQ(Stock(goods[i].Id), stockBefore[i] - (i == 0 ? 3 : 1)) << goods[i].Code.toStdString();
    EXPECT_GT(Number("SELECT CURSCORE FROM VIPCARD WHERE CODE_ = 'VIP0001'"), pointsBefore);
    // the vouchers: the cash into the cash payment type's account, the lines as sales income, balanced,
    // nothing owed by the partner
    const std::string voucher = " FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID WHERE C.BILL_ID = " + b;
    EXPECT_EQ(Number("SELECT SUM(C.DEBIT) - SUM(C.CREDIT)" + voucher), 0);
    EXPECT_EQ(Number("SELECT SUM(C.DEBIT - C.CREDIT)" + voucher + " AND C.ACCOUNT_ID = (SELECT ACCOUNT_ID FROM PAYMENTTYPE WHERE ID_ = " +
                     std::to_string(kCashType) + ")"),
              total.toDouble());
    EXPECT_EQ(Number("SELECT SUM(C.CREDIT - C.DEBIT)" + voucher + " AND A.CODE_ = '5101'"), total.toDouble());
    EXPECT_EQ(Number("SELECT COUNT(*)" + voucher + " AND A.CODE_ = '1131'"), 0);

    // the saved bill opened again by its key: Enter only empties the line; a new bill follows by its key
    Key(s, Qt::Key_PageUp);
    ASSERT_EQ(Bill().GetBillId(), billId) << dialogs.tips.join('\n').toStdString();
    EXPECT_FALSE(Bill().Editing());
    Type(s, QStringLiteral("123"));
    Key(s, Qt::Key_Return);
    EXPECT_EQ(s->edInput->text(), "");
    Key(s, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(Bill().Editing());
    EXPECT_NE(Bill().GetBillId(), billId);
    EXPECT_EQ(Bill().GetLineCount(), 0);
}

TEST_F(Till, TheKeyboardRefusesWhatTheBillCannotTake) {
    const auto goods = ShopGoods(1);
    ASSERT_EQ(goods.size(), 1u);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    // Enter on an empty line of a bill without lines
    Key(s, Qt::Key_Return);
    EXPECT_EQ(dialogs.LastTip(), "还未录入商品，不能结算此单！");
    // quantities: no line yet only empties the input
    Scan(s, goods[0].Code);
    for (const char* bad : {"0", "-1", "abc"}) {
        Type(s, QString::fromUtf8(bad));
        Key(s, Qt::Key_F2);
        EXPECT_EQ(dialogs.LastTip(), "请输入正确的商品数量！") << bad;
    }
    Type(s, QStringLiteral("100000000.5"));
    Key(s, Qt::Key_F2);
    EXPECT_EQ(dialogs.LastTip(), "对不起，您输入的数量过大！");
    Type(s, QStringLiteral("100000000"));
    Key(s, Qt::Key_F2);
    EXPECT_EQ(Bill().Goods().Lines()[0].Qty, zd::Numeric(100000000, 0));
    // a member card after the first line
    Type(s, QStringLiteral("VIP0001"));
    Key(s, Qt::Key_F3);
    EXPECT_EQ(dialogs.LastTip(), "已经录入商品，不能输入会员卡！");
    // plain letters and digits never run a command, even when the key table binds one
    WriteKeys({{"新单", "A"}});
    Bill().Shortcuts().LoadShortcuts();
    const std::int64_t bill = Bill().GetBillId();
    Type(s, QStringLiteral("A"));
    EXPECT_EQ(Bill().GetBillId(), bill);
    EXPECT_EQ(Bill().GetLineCount(), 1);
    // a whole-bill discount above 100 is refused, 100.5 on a line too
    s->edInput->clear();
    Type(s, QStringLiteral("100.5"));
    Key(s, Qt::Key_F4);
    EXPECT_EQ(dialogs.LastTip(), "折扣比例输入不正确，请输入0－100之间的数值！");
    // a key nothing is bound to does nothing
    const int tips = dialogs.tips.size();
    Key(s, Qt::Key_F11);
    EXPECT_EQ(dialogs.tips.size(), tips);
    // closing with an unsettled bill asks first; no keeps the till open
    dialogs.answers = {TkvAnswer::No};
    EXPECT_FALSE(ActionController().CloseAction(QStringLiteral("零售单"), true));
    EXPECT_EQ(dialogs.questions.last(), "当前单据没有结算，是否退出?");
    // nothing of the unsettled bill reached the server
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILL WHERE ID_ = " + std::to_string(Bill().GetBillId())), "0");
}

TEST_F(Till, AHeldBillIsPickedUpByItsCashierAndNotOnAnotherTerminal) {
    const auto goods = ShopGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    Scan(s, goods[0].Code);
    Scan(s, goods[1].Barcode);
    const std::int64_t held = Bill().GetBillId();
    Key(s, Qt::Key_F5);
    EXPECT_EQ(One("SELECT BILLSTATUS, POSID FROM BILL WHERE ID_ = " + std::to_string(held)), "3|" + std::to_string(kPos));
    EXPECT_EQ(Number("SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(held)), 2);
    EXPECT_NE(Bill().GetBillId(), held);
    EXPECT_EQ(Bill().GetLineCount(), 0);

    // picked up on this terminal: the held bill comes back editable with its lines
    ModalSteps pick({[&](QWidget* w) {
        auto* d = qobject_cast<TfmPickBill*>(w);
        ASSERT_TRUE(d);
        Screenshot(d, QStringLiteral("kvRetail-pickbill"));
        EXPECT_EQ(d->cvRetail->model()->rowCount(), 1);
        EXPECT_EQ(d->cvDetail->model()->rowCount(), 2);
        ModalSteps::Later([d] { d->Confirm(); });
    }});
    Key(s, Qt::Key_F6);
    EXPECT_EQ(pick.Done(), 1u);
    EXPECT_EQ(Bill().GetBillId(), held);
    EXPECT_TRUE(Bill().Editing());
    EXPECT_EQ(Bill().GetLineCount(), 2);
    PayCashAndSave("500");
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(held)), "1");

    // held again, then another cashier on the second terminal finds nothing to pick up
    Key(s, Qt::Key_N, Qt::ControlModifier);
    Scan(s, goods[0].Code);
    const std::int64_t second = Bill().GetBillId();
    Key(s, Qt::Key_F5);
    ActionController().CloseAction(QStringLiteral("零售单"), false);
    WriteSettings(kSecondPos);
    LoginAs(kOtherCashier);
    s = OpenTill();
    ASSERT_TRUE(s);
    ModalSteps other({[&](QWidget* w) {
        auto* d = qobject_cast<TfmPickBill*>(w);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->cvRetail->model()->rowCount(), 0);
        d->Confirm();
        EXPECT_EQ(dialogs.LastTip(), "没有可选择的零售挂单！");
        ModalSteps::Later([d] { d->reject(); });
    }});
    Key(s, Qt::Key_F6);
    EXPECT_EQ(other.Done(), 1u);
    EXPECT_TRUE(Bill().Editing());
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(second)), "3");
}

TEST_F(Till, TheExitDeletesTheTerminalsHeldBillsAndFreesTheTerminal) {
    const auto goods = ShopGoods(1);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    Scan(s, goods[0].Code);
    const std::int64_t held = Bill().GetBillId();
    Key(s, Qt::Key_F5);
    ASSERT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(held)), "3");
    s->actExit->trigger();
    EXPECT_EQ(ActionController().OpenAction(QStringLiteral("零售单")), nullptr);
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILL WHERE ID_ = " + std::to_string(held)), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(held)), "0");
    kvsystemtest::OtherClient other(port);
    EXPECT_NO_THROW(other.Service<::kvLibrary::IkvRetailService>("kvRetailService").RegisterPos(kPos));
}

TEST_F(Till, AReturnNeedsItsRightAndPutsTheGoodsBack) {
    const auto goods = ShopGoods(1);
    ASSERT_EQ(goods.size(), 1u);
    const double before = Stock(goods[0].Id);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    Key(s, Qt::Key_F7);
    EXPECT_TRUE(TillAction()->IsReturn());
    EXPECT_EQ(s->lbBillType->text(), "零售退货单");
    EXPECT_EQ(s->lbStorehouse->text(), "入库仓库：");
    Scan(s, goods[0].Code);
    const std::int64_t ret = Bill().GetBillId();
    Screenshot(s, QStringLiteral("kvRetail-till-return-1024"));
    s->resize(1366, 768);
    Screenshot(s, QStringLiteral("kvRetail-till-return-1366"));
    PayCashAndSave("0");
    EXPECT_EQ(One("SELECT BILLSTATUS, BILLTYPE_ID FROM BILL WHERE ID_ = " + std::to_string(ret)), "1|1671");
    EXPECT_EQ(One("SELECT INOUT FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(ret)), "1");
    EXPECT_EQ(Stock(goods[0].Id), before + 1);

    // switching back with lines asks; no keeps the return
    Key(s, Qt::Key_N, Qt::ControlModifier);
    Scan(s, goods[0].Code);
    dialogs.answers = {TkvAnswer::No};
    Key(s, Qt::Key_F7);
    EXPECT_EQ(dialogs.questions.last(), "单据尚未保存，是否放弃当前数据并切换模式?");
    EXPECT_TRUE(TillAction()->IsReturn());
    EXPECT_EQ(Bill().GetLineCount(), 1);

    // without the right the key is refused and the till stays in sale mode
    ActionController().CloseAction(QStringLiteral("零售单"), false);
    SetOption(kCashier, "允许零售退货", "0");
    LoginAs(kCashier);
    s = OpenTill();
    ASSERT_TRUE(s);
    Key(s, Qt::Key_F7);
    EXPECT_EQ(dialogs.LastTip(), "您没有权限执行此功能：切换零售/退货模式");
    EXPECT_FALSE(TillAction()->IsReturn());
}

TEST_F(Till, ATerminalServesOneClientAtATime) {
    // another client holds the terminal: the till does not open, and says who holds it
    kvsystemtest::OtherClient other(port);
    other.Service<::kvLibrary::IkvRetailService>("kvRetailService").RegisterPos(kPos);
    EXPECT_EQ(OpenTill(), nullptr);
    EXPECT_TRUE(dialogs.tips.filter(QStringLiteral("您当前配置的POS机已经被用户<")).size() == 1) << dialogs.tips.join('\n').toStdString();
    EXPECT_EQ(ActionController().OpenAction(QStringLiteral("零售单")), nullptr);
    // freed, the terminal serves this client, and the till's close frees it again
    other.Service<::kvLibrary::IkvRetailService>("kvRetailService").UnregisterPos(kPos);
    ASSERT_TRUE(OpenTill());
    std::string holder;
    EXPECT_THROW(other.Service<::kvLibrary::IkvRetailService>("kvRetailService").RegisterPos(kPos), std::exception);
    ActionController().CloseAction(QStringLiteral("零售单"), false);
    other.Service<::kvLibrary::IkvRetailService>("kvRetailService").RegisterPos(kPos);
}

TEST_F(Till, IncompleteSettingsKeepTheTillClosed) {
    std::filesystem::remove(TkvRetailConfig::ConfigFile());
    EXPECT_EQ(OpenTill(), nullptr);
    EXPECT_EQ(dialogs.tips, (QStringList{"零售缺省出库仓库没有配置！", "零售功能没有正确配置，请先配置再使用！"}));
}

class TillPromotion : public TillClient {};

// A retail promotion for members, on the week day of today (the server's clock) and the shop's
// storehouse, as the promotion wizard writes it: a till sale with a member card takes its price, one
// without a card the usual price, and once the promotion runs on another week day the card does not
// bring it either.
TEST_F(TillPromotion, AMembersPromotionRunsForCardsOnItsDaysOnly) {
    const auto goods = ShopGoods(1);
    ASSERT_EQ(goods.size(), 1u);
    const int today = QDate::currentDate().dayOfWeek() % 7;  // 0 Sunday, as the promotion counts
    Execute("INSERT INTO PROMOTION (ID_, NAME_, PROMOTIONTYPE, OPERATOR, SHOPID, BEGINDATE, ENDDATE, BEGINTIME, ENDTIME, DATEKIND, FLAG, "
            "WEEK_DAYS, MONTHDAYS) VALUES (77001, '会员日', 1, 10101, 2, CURRENT_DATE - 1, CURRENT_DATE + 1, '1899-12-30 00:00:00', "
            "'1899-12-29 23:59:59', 1, 1, '@" + std::to_string(today) + "@', '')");
    Execute("INSERT INTO PROMOTIONWITHSTOREHOUSE (ID_, PROMOTIONID, STOREHOUSEID) VALUES (77002, 77001, " + std::to_string(kShopStore) + ")");
    Execute("INSERT INTO PROMOTIONWITHGOODS (ID_, PROMOTIONID, GOODSID, PRICE, DISCOUNT, VIPONLY) VALUES (77003, 77001, " +
            std::to_string(goods[0].Id) + ", 0.01, 100, 1)");

    auto* s = OpenTill();
    ASSERT_TRUE(s);
    Type(s, QStringLiteral("VIP0001"));
    Key(s, Qt::Key_F3);
    ASSERT_EQ(s->edVIPNo->text(), "VIP0001");
    Scan(s, goods[0].Code);
    ASSERT_EQ(Bill().GetLineCount(), 1);
    const std::int64_t bill = Bill().GetBillId();
    const auto retail = Bill().CurrentLine()->RetailPrice;
    ASSERT_GT(retail.toDouble(), 0.01);
    EXPECT_DOUBLE_EQ(Bill().CurrentLine()->DiscPrice.toDouble(), 0.01);
    PayCashAndSave("500");
    EXPECT_EQ(Number("SELECT DISCPRICE FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(bill)), 0.01);

    // another week day: the card brings the promotion no more
    Execute("UPDATE PROMOTION SET WEEK_DAYS = '@" + std::to_string((today + 1) % 7) + "@' WHERE ID_ = 77001");
    Key(s, Qt::Key_N, Qt::ControlModifier);
    Type(s, QStringLiteral("VIP0001"));
    Key(s, Qt::Key_F3);
    ASSERT_EQ(s->edVIPNo->text(), "VIP0001");
    Scan(s, goods[0].Code);
    ASSERT_EQ(Bill().GetLineCount(), 1);
    EXPECT_GT(Bill().CurrentLine()->DiscPrice.toDouble(), 0.01);

    // its day again, without a card: the members' promotion is not given
    Execute("UPDATE PROMOTION SET WEEK_DAYS = '@" + std::to_string(today) + "@' WHERE ID_ = 77001");
    Key(s, Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(s->edVIPNo->text(), "");
    Scan(s, goods[0].Code);
    ASSERT_EQ(Bill().GetLineCount(), 1);
    EXPECT_EQ(Bill().CurrentLine()->DiscPrice, retail);
}

} // namespace
