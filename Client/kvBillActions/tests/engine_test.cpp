// The bill engine with no window, over TCP against the demo server: a sale entered, saved, posted
// and reversed; what each command does in each state; the checks of the rights on the client and
// again on the server; a purchase with a batch goods and serial numbers; a change another client
// saved in between.
#include "BillFixture.hpp"

namespace {

using namespace kvbilltest;
using billmath::Num;

class BillEngine : public BillClient {
protected:
    // A second session on a connection of its own, with the administrator's bill rights.
    struct SecondSession {
        explicit SecondSession(int port)
            : client(port),
              services{&client.Service<::kvLibrary::IkvBillService>("kvBillService"), &client.Service<::kvLibrary::IkvSystemService>("kvSystemService"),
                       &client.Service<::kvLibrary::IkvBaseInfoService>("kvBaseInfoService"),
                       &client.Service<::kvLibrary::IkvLookupService>("kvLookupService")} {
            admin.UserId = 0;
            admin.ShopId = ClientConfig().ShopId;
            admin.CanModifyOtherBill = admin.CanResupplyBill = admin.CanBelowMinSalePrice = true;
            admin.LowestDiscount = zd::Numeric(0, 0);
        }
        kvsystemtest::OtherClient client;
        TkvBillServices services;
        TkvBillUser admin;
    };
    std::unique_ptr<TkvBillActionHandler> Engine(const TkvBillDeclaration& d) {
        return std::make_unique<TkvBillActionHandler>(d, TkvBillServices::FromFramework(), TkvBillUser::FromFramework(d.ActionId));
    }
    // A draft sale of one goods to the customer from the main storehouse, saved by whoever is logged in.
    std::unique_ptr<TkvBillActionHandler> SavedSale(std::int64_t goods) {
        auto e = Engine(SaleBill());
        e->NewBill();
        e->SetHeader("PARTNER_ID", kCustomer);
        e->SetHeader("DESTSTOREHOUSE_ID", kStore);
        e->AddGoods({goods});
        e->SaveBill();
        return e;
    }
    double Stock(std::int64_t goods) {
        const auto v = One("SELECT SUM(QTY) FROM STOCK WHERE STOREHOUSE_ID = 10301 AND GOODSID = " + std::to_string(goods));
        return v == "<null>" || v == "<none>" ? 0.0 : std::stod(v);
    }
    std::int64_t Choose(TkvBillActionHandler& e, const std::string& text, std::int64_t wanted) {
        const auto found = e.FindGoods(QString::fromStdString(text));
        for (const auto& m : found)
            if (m.Id == wanted) return m.Id;
        ADD_FAILURE() << text << " did not find " << wanted << " (" << found.size() << " found)";
        return wanted;
    }
};

TEST_F(BillEngine, ASaleEnteredWithoutAWindowIsSavedPostedAndReversedAsPostingSays) {
    const auto goods = SaleGoods(20);
    ASSERT_EQ(goods.size(), 20u);
    const std::int64_t box = LargerUnit(goods[0].Id);
    auto e = Engine(SaleBill());
    std::map<std::int64_t, double> before;
    for (const auto& g : goods) before[g.Id] = Stock(g.Id);
    const std::string receivable = One("SELECT RECIEVE FROM PARTNERFINACIAL WHERE PARTNER_ID = 10502 AND SHOP_ID = 2");

    const auto bill = EnterSale(*e, goods, box, [&](const std::string& t, std::int64_t id) { return Choose(*e, t, id); });
    EXPECT_EQ(e->State(), TkvBillState::New);
    EXPECT_EQ(e->LineCount(), 20);
    // the give-away line is asked about once and saved at price 0
    e->SaveBill();
    EXPECT_EQ(dialogs.questions.filter(QStringLiteral("销售单价为空或等于0，是否继续？")).size(), 1);
    EXPECT_EQ(e->State(), TkvBillState::Saved);
    const std::string b = std::to_string(bill);
    EXPECT_EQ(One("SELECT IIF(CODE_ STARTING WITH 'XSCKD-', 1, 0) FROM BILL WHERE ID_ = " + b), "1");
    EXPECT_EQ(One("SELECT BILLSTATUS || '|' || BILLMAKER_ID || '|' || SRCSHOP_ID || '|' || DISCRATE FROM BILL WHERE ID_ = " + b),
              "0|10101|" + std::to_string(ClientConfig().ShopId) + "|95.0000");
    // one block of ids for the lines, numbered from its start
    EXPECT_EQ(One("SELECT COUNT(*) || '|' || (MAX(ID_) - MIN(ID_)) FROM BILLDETAIL WHERE BILL_ID = " + b), "20|19");
    // the figures: every line at 95 %, the header the lines' sum less the allowance of 5
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILLDETAIL WHERE DISCRATE <> 95 AND BILL_ID = " + b), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILLDETAIL WHERE TOTALMONEY <> QTY * DISCPRICE AND BILL_ID = " + b), "0");
    EXPECT_EQ(One("SELECT CAST(SUM(D.TOTALMONEY) - B.TOTALMONEY AS NUMERIC(18,4)) || '|' || B.GIVEUPMONEY FROM BILLDETAIL D "
                  "JOIN BILL B ON B.ID_ = D.BILL_ID WHERE B.ID_ = " + b + " GROUP BY B.TOTALMONEY, B.GIVEUPMONEY"),
              "5.0000|5.0000");
    EXPECT_EQ(One("SELECT PRICE || '|' || TOTALMONEY FROM BILLDETAIL WHERE BILL_ID = " + b + " ORDER BY ID_ DESC ROWS 1"), "0.0000|0.0000");
    if (box) EXPECT_EQ(One("SELECT GOODS_ID FROM BILLDETAIL WHERE BILL_ID = " + b + " ORDER BY ID_ ROWS 1"), std::to_string(box));
    EXPECT_EQ(One("SELECT PAYMENTTYPE_ID || '|' || MONEY FROM BILLPAYMENT WHERE BILL_ID = " + b), "1|100.0000");
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILLEXTRA WHERE BILL_ID = " + b), "1");

    e->PostBill();
    EXPECT_EQ(e->State(), TkvBillState::Posted);
    EXPECT_EQ(One("SELECT BILLSTATUS || '|' || AUDITOR_ID || '|' || IIF(LEFTMONEY = TOTALMONEY - 100, 1, 0) FROM BILL WHERE ID_ = " + b),
              "1|10101|1");
    const double rate = box ? std::stod(One("SELECT RATE FROM GOODS WHERE ID_ = " + std::to_string(box))) : 1.0;
    for (std::size_t i = 0; i < goods.size(); ++i)
        EXPECT_DOUBLE_EQ(Stock(goods[i].Id), before[goods[i].Id] - (i == 0 ? 2 * rate : 2)) << goods[i].Name;
    EXPECT_EQ(One("SELECT IIF(SUM(DEBIT) = SUM(CREDIT), 1, 0) || '|' || IIF(COUNT(*) > 0, 1, 0) FROM CREDENCE WHERE BILL_ID = " + b), "1|1");
    EXPECT_EQ(One("SELECT RECIEVE - " + receivable + " FROM PARTNERFINACIAL WHERE PARTNER_ID = 10502 AND SHOP_ID = 2"),
              One("SELECT LEFTMONEY FROM BILL WHERE ID_ = " + b));

    e->RedWordBill();
    EXPECT_EQ(e->State(), TkvBillState::Reversed);
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + b), "2");
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILL WHERE SPECIAL_ID = " + b + " AND CODE_ STARTING WITH '红冲-' AND BILLSTATUS = 1"), "1");
    for (const auto& g : goods) EXPECT_DOUBLE_EQ(Stock(g.Id), before[g.Id]) << g.Name;
    EXPECT_EQ(One("SELECT RECIEVE FROM PARTNERFINACIAL WHERE PARTNER_ID = 10502 AND SHOP_ID = 2"), receivable);
}

// A clerk of a second shop (the shop of the clerk's department) saves, posts and reverses a sale:
// the bill and its red-word copy, their vouchers, their trade lines and the customer's balance are
// that shop's; the first shop's balance is left as it was.
TEST_F(BillEngine, ASaleIsBookedToTheShopTheClerkIsLoggedInAt) {
    const auto goods = SaleGoods(3);
    ASSERT_EQ(goods.size(), 3u);
    Execute("INSERT INTO SHOP (ID_, NAME_, PY_, CODE_, SHOPTYPE, COMPANY_ID) VALUES (7, '东城分店', 'DCFD', '07', 1, 1)");
    Execute("INSERT INTO DEPARTMENT (ID_, CODE_, NAME_, PY_, PARENTID, SHOP_ID) VALUES (90701, '0701', '东城销售部', 'DCXSB', NULL, 7)");
    Execute("UPDATE EMPLOYEES SET DEPARTMENT_ID = 90701 WHERE ID_ = 10101");
    // the storehouse the sale takes from is the second shop's: a clerk uses his own shop's storehouses
    Execute("UPDATE STOREHOUSE SET SHOP_ID = 7 WHERE ID_ = " + std::to_string(kStore));
    LoginAs("10101", "123456");
    ASSERT_EQ(ClientConfig().ShopId, 7);
    Framework().GetLookupInterface().LoadAllLookups();
    const std::string atFirstShop = One("SELECT RECIEVE FROM PARTNERFINACIAL WHERE PARTNER_ID = 10502 AND SHOP_ID = 2");

    auto e = Engine(SaleBill());
    e->NewBill();
    e->SetHeader("PARTNER_ID", kCustomer);
    e->SetHeader("DESTSTOREHOUSE_ID", kStore);
    e->AddGoods({goods[0].Id, goods[1].Id, goods[2].Id});
    for (int row = 0; row < 3; ++row) {
        e->SetLine(row, "QTY", Num(2.0));
        e->SetLine(row, "PRICE", Num(8.0));  // the new shop has no prices of its own
    }
    e->SetPaid(Num(10.0), 1);
    const auto bill = e->BillId();
    e->SaveBill();
    e->PostBill();
    ASSERT_EQ(e->State(), TkvBillState::Posted);
    const std::string b = std::to_string(bill);
    EXPECT_EQ(One("SELECT SRCSHOP_ID FROM BILL WHERE ID_ = " + b), "7");
    EXPECT_EQ(Sql("SELECT DISTINCT SHOP_ID FROM CREDENCE WHERE BILL_ID = " + b), std::vector<std::string>{"7"});
    EXPECT_EQ(Sql("SELECT DISTINCT SHOP_ID FROM TRADELINE WHERE BILLID = " + b), std::vector<std::string>{"7"});
    EXPECT_EQ(One("SELECT COUNT(*) FROM TRADELINE WHERE BILLID = " + b), "3");
    EXPECT_EQ(One("SELECT IIF(F.RECIEVE = B.LEFTMONEY, 1, 0) FROM PARTNERFINACIAL F, BILL B WHERE F.PARTNER_ID = 10502 "
                  "AND F.SHOP_ID = 7 AND B.ID_ = " + b),
              "1");
    EXPECT_EQ(One("SELECT RECIEVE FROM PARTNERFINACIAL WHERE PARTNER_ID = 10502 AND SHOP_ID = 2"), atFirstShop);

    e->RedWordBill();
    ASSERT_EQ(e->State(), TkvBillState::Reversed);
    const std::string red = One("SELECT ID_ FROM BILL WHERE SPECIAL_ID = " + b);
    EXPECT_EQ(One("SELECT SRCSHOP_ID FROM BILL WHERE ID_ = " + red), "7");
    EXPECT_EQ(Sql("SELECT DISTINCT SHOP_ID FROM CREDENCE WHERE BILL_ID IN (" + b + ", " + red + ")"), std::vector<std::string>{"7"});
    EXPECT_EQ(Sql("SELECT DISTINCT SHOP_ID FROM TRADELINE WHERE BILLID IN (" + b + ", " + red + ")"), std::vector<std::string>{"7"});
    EXPECT_EQ(One("SELECT RECIEVE FROM PARTNERFINACIAL WHERE PARTNER_ID = 10502 AND SHOP_ID = 7"), "0.0000");
    EXPECT_EQ(One("SELECT RECIEVE FROM PARTNERFINACIAL WHERE PARTNER_ID = 10502 AND SHOP_ID = 2"), atFirstShop);
}

TEST_F(BillEngine, EachCommandRunsOnlyInTheStatesItsRuleNames) {
    const auto goods = SaleGoods(2);
    auto e = Engine(SaleBill());
    // nothing open: only new and open run
    EXPECT_THROW(e->SaveBill(), TkvBillError);
    EXPECT_THROW(e->PostBill(), TkvBillError);
    e->NewBill();
    e->SetHeader("PARTNER_ID", kCustomer);
    e->SetHeader("DESTSTOREHOUSE_ID", kStore);
    e->AddGoods({goods[0].Id, goods[1].Id});
    EXPECT_EQ(RefusalOf([&] { e->PostBill(); }), QStringLiteral("请先保存单据再审核！"));
    e->SaveBill();
    e->SetLine(0, "QTY", Num(3.0));
    EXPECT_EQ(e->State(), TkvBillState::Changed);
    EXPECT_FALSE(e->Allows(TkvBillCommand::Post));
    e->SaveBill();
    e->PostBill();
    for (auto c : {TkvBillCommand::Save, TkvBillCommand::Post, TkvBillCommand::Discard, TkvBillCommand::EditLines})
        EXPECT_FALSE(e->Allows(c)) << static_cast<int>(c);
    EXPECT_TRUE(e->Allows(TkvBillCommand::RedWord));
    EXPECT_THROW(e->SetLine(0, "QTY", Num(9.0)), TkvBillError);
    EXPECT_EQ(One("SELECT QTY FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(e->BillId()) + " ORDER BY ID_ ROWS 1"), "3.0000");

    // a draft discarded is gone, rows and all; a new one discarded leaves nothing
    e->NewBill();
    e->SetHeader("PARTNER_ID", kCustomer);
    e->SetHeader("DESTSTOREHOUSE_ID", kStore);
    e->AddGoods({goods[0].Id});
    e->SaveBill();
    const std::string draft = std::to_string(e->BillId());
    e->DiscardBill();
    EXPECT_EQ(e->State(), TkvBillState::Discarded);
    EXPECT_EQ(One("SELECT (SELECT COUNT(*) FROM BILL WHERE ID_ = " + draft + ") + (SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = " +
                  draft + ") FROM RDB$DATABASE"),
              "0");
    EXPECT_FALSE(e->Allows(TkvBillCommand::Save));
}

// A quantity typed gives the count quantity in the goods' count unit: quantity × the line's unit
// rate ÷ the count-unit rate, 0 for goods counted in none; saved with the line.
TEST_F(BillEngine, AQuantityGivesTheCountQuantityInTheCountUnit) {
    const auto goods = SaleGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    const std::int64_t box = LargerUnit(goods[0].Id);
    ASSERT_GT(box, 0);
    Execute("UPDATE GOODS SET HELPUNIT = '包', HELPRATE = 4 WHERE BASEGOODSID = " + std::to_string(goods[0].Id));
    Execute("UPDATE GOODS SET HELPRATE = 0 WHERE BASEGOODSID = " + std::to_string(goods[1].Id));
    const double boxRate = std::stod(One("SELECT RATE FROM GOODS WHERE ID_ = " + std::to_string(box)));
    auto e = Engine(SaleBill());
    e->NewBill();
    e->SetHeader("PARTNER_ID", kCustomer);
    e->SetHeader("DESTSTOREHOUSE_ID", kStore);
    e->AddGoods({goods[0].Id, goods[0].Id, goods[1].Id});
    e->ChangeUnit(1, box);
    for (int row = 0; row < 3; ++row) e->SetLine(row, "QTY", Num(3.0));
    const double expected[] = {0.75, 3.0 * boxRate / 4, 0.0};
    for (int row = 0; row < 3; ++row) EXPECT_DOUBLE_EQ(e->Line(row, "HELPQTY").asDouble(), expected[row]) << row;
    e->SaveBill();
    EXPECT_EQ(Sql("SELECT CAST(HELPQTY AS DOUBLE PRECISION) FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(e->BillId()) + " ORDER BY ID_"),
              (std::vector<std::string>{"0.75", QString::number(3.0 * boxRate / 4).toStdString(), "0"}));
}

TEST_F(BillEngine, TheUsersRightsAreCheckedOnTheClientAndAgainByTheServer) {
    SetOption(kClerk, "最低销售折扣权限", "90");
    SetOption(kClerk, "允许低于最低售价", "0");
    SetOption(kClerk, "可补单", "0");
    LoginAs("10101", "123456");
    const auto goods = SaleGoods(1);
    auto e = Engine(SaleBill());
    e->NewBill();
    e->SetHeader("PARTNER_ID", kCustomer);
    e->SetHeader("DESTSTOREHOUSE_ID", kStore);
    e->AddGoods({30010});  // 矿泉水: minimum sale price 1.70
    e->SetLine(0, "QTY", Num(10.0));
    e->SetLine(0, "DISCRATE", Num(100.0));

    // a line discount below the right is refused at once and the line keeps its discount
    EXPECT_EQ(RefusalOf([&] { e->SetLine(0, "DISCRATE", Num(85.0)); }), QStringLiteral("已超出该操作员的最高打折权限 ％90.00 !"));
    EXPECT_EQ(e->Line(0, "DISCRATE").asNumeric().toString(), "100.0000");

    struct Refusal {
        const char* what;
        std::function<void()> enter;
        QString text;
    };
    const std::vector<Refusal> refusals{
        {"a price below the minimum", [&] { e->SetLine(0, "PRICE", Num(1.5)); }, QStringLiteral("销售单价不能低于此商品的最低售价\"1.70\"")},
        {"a discounted price below the minimum",
         [&] {
             e->SetLine(0, "PRICE", Num(1.8));
             e->SetLine(0, "DISCRATE", Num(90.0));
         },
         QStringLiteral("折后单价不能低于此商品的最低售价\"1.70\"")},
        {"an allowance past the discount right",
         [&] {
             e->SetLine(0, "PRICE", Num(3.0));
             e->SetLine(0, "DISCRATE", Num(100.0));
             e->SetHeader("GIVEUPMONEY", Num(4.0));
         },
         QStringLiteral("已超出该操作员的最高打折权限，整单折让最多只能为 ￥3.00 ！")},
        {"more received than the bill's total",
         [&] {
             e->SetHeader("GIVEUPMONEY", Num(0.0));
             e->SetPaid(Num(30.01));
         },
         QStringLiteral("收款金额￥30.01, 不能大于最终成交金额￥30.00，请检查！")},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        r.enter();
        EXPECT_EQ(RefusalOf([&] { e->SaveBill(); }), r.text);
        EXPECT_EQ(One("SELECT COUNT(*) FROM BILL WHERE ID_ = " + std::to_string(e->BillId())), "0");
    }
    e->SetPaid(Num(0.0));

    // the same refusals come from the server when a client skips its own checks
    e->User().CanBelowMinSalePrice = true;
    e->User().LowestDiscount = zd::Numeric(0, 0);
    const std::vector<Refusal> server{
        {"a price below the minimum", [&] { e->SetLine(0, "PRICE", Num(1.5)); }, QStringLiteral("销售单价不能低于此商品的最低售价\"1.70\"")},
        {"a line discount below the right",
         [&] {
             e->SetLine(0, "PRICE", Num(3.0));
             e->SetLine(0, "DISCRATE", Num(85.0));
         },
         QStringLiteral("对不起，单品折扣超出您的最低打折权限 90.00％")},
        {"an allowance past the right",
         [&] {
             e->SetLine(0, "DISCRATE", Num(100.0));
             e->SetHeader("GIVEUPMONEY", Num(4.0));
         },
         QStringLiteral("已超出该操作员的最高打折权限，整单折让最多只能为 ￥3.00 ！")},
    };
    for (const auto& r : server) {
        SCOPED_TRACE(r.what);
        r.enter();
        const QString refusal = RefusalOf([&] { e->SaveBill(); });
        EXPECT_TRUE(refusal.contains(r.text)) << refusal.toStdString();
        EXPECT_EQ(One("SELECT COUNT(*) FROM BILL WHERE ID_ = " + std::to_string(e->BillId())), "0");
    }
    e->SetHeader("GIVEUPMONEY", Num(0.0));

    // back-dating without "可补单": the client keeps the date, the server refuses it too
    e->User().CanResupplyBill = true;
    e->SetHeader("BILLDATE", zd::Timestamp::parse("2026-01-02"));
    const QString backDated = RefusalOf([&] { e->SaveBill(); });
    EXPECT_TRUE(backDated.contains(QStringLiteral("您没有调整单据日期的权限！"))) << backDated.toStdString();

    // a sale saved while the clerk's rights allowed it is refused at posting once they do not
    SetOption(kClerk, "最低销售折扣权限", "0");
    SetOption(kClerk, "允许低于最低售价", "1");
    LoginAs("10101", "123456");
    auto saved = Engine(SaleBill());
    saved->NewBill();
    saved->SetHeader("PARTNER_ID", kCustomer);
    saved->SetHeader("DESTSTOREHOUSE_ID", kStore);
    saved->AddGoods({30010});
    saved->SetLine(0, "PRICE", Num(1.5));
    saved->SetLine(0, "DISCRATE", Num(85.0));
    saved->SaveBill();
    const std::string bill = std::to_string(saved->BillId());
    SetOption(kClerk, "最低销售折扣权限", "90");
    SetOption(kClerk, "允许低于最低售价", "0");
    LoginAs("10101", "123456");
    const auto post = [&] {
        auto poster = Engine(SaleBill());
        poster->OpenBill(saved->BillId());
        return RefusalOf([&] { poster->PostBill(); });
    };
    EXPECT_TRUE(post().contains(QStringLiteral("对不起，单品折扣超出您的最低打折权限 90.00％")));
    Execute("UPDATE BILLDETAIL SET DISCRATE = 100, DISCPRICE = PRICE, TAXPRICE = PRICE, TOTALMONEY = PRICE * QTY WHERE BILL_ID = " + bill);
    Execute("UPDATE BILL SET TOTALMONEY = 1.5, LEFTMONEY = 1.5 WHERE ID_ = " + bill);
    EXPECT_TRUE(post().contains(QStringLiteral("销售单价不能低于此商品的最低售价\"1.70\"")));
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + bill), "0");
    SetOption(kClerk, "允许低于最低售价", "1");
    LoginAs("10101", "123456");
    EXPECT_EQ(post(), QString());
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + bill), "1");
}

TEST_F(BillEngine, AnotherUsersBillIsTheirsUnlessTheRightSaysOtherwise) {
    const auto goods = SaleGoods(1);
    auto e = SavedSale(goods[0].Id);
    const auto bill = e->BillId();

    SetOption(10102, "修改其它人单据", "0");
    LoginAs("10102", "123456");
    auto other = Engine(SaleBill());
    other->OpenBill(bill);
    EXPECT_FALSE(other->CanModifyBill());
    // skipping the client's check, the server refuses the save and the posting
    other->User().CanModifyOtherBill = true;
    other->SetLine(0, "QTY", Num(4.0));
    const QString saved = RefusalOf([&] { other->SaveBill(); });
    EXPECT_TRUE(saved.contains(QStringLiteral("您没有修改其他人单据的权限！"))) << saved.toStdString();
    other->Refresh();
    const QString posted = RefusalOf([&] { other->PostBill(); });
    EXPECT_TRUE(posted.contains(QStringLiteral("您没有修改其他人单据的权限！"))) << posted.toStdString();
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(bill)), "0");

    // nobody logged in may change nothing
    TkvBillUser nobody;
    TkvBillActionHandler none(SaleBill(), TkvBillServices::FromFramework(), nobody);
    EXPECT_FALSE(none.CanModifyBill());
}

TEST_F(BillEngine, AChangeAnotherClientSavedInBetweenIsShownNotOverwritten) {
    const auto goods = SaleGoods(1);
    auto e = SavedSale(goods[0].Id);
    const auto bill = e->BillId();

    // a second client opens and saves the draft first
    SecondSession second(port);
    TkvBillActionHandler theirs(SaleBill(), second.services, second.admin);
    theirs.OpenBill(bill);
    theirs.SetLine(0, "QTY", Num(7.0));
    theirs.SaveBill();

    e->SetLine(0, "QTY", Num(5.0));
    const QString refusal = RefusalOf([&] { e->SaveBill(); });
    EXPECT_TRUE(refusal.contains(QStringLiteral("单据已被其他用户修改，请刷新后再保存！"))) << refusal.toStdString();
    EXPECT_EQ(One("SELECT QTY FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(bill)), "7.0000");
    e->Refresh();
    EXPECT_EQ(e->Line(0, "QTY").asNumeric().toString(), "7.0000");
}

// A draft open here and posted, reversed or discarded in another session: the server refuses the
// command given here, and the bill is read again as the server has it.
TEST_F(BillEngine, ABillChangedInAnotherSessionIsReadAgainWhenTheServerRefusesACommandOnIt) {
    const auto goods = SaleGoods(1);
    SecondSession second(port);
    struct Case {
        const char* name;
        std::function<void(TkvBillActionHandler&)> elsewhere;  // what the other session does to the stored draft
        std::function<void(TkvBillActionHandler&)> here;       // what is asked here, and refused
        TkvBillState after;
    };
    const Case cases[] = {
        {"posted elsewhere, posted here", [](auto& b) { b.PostBill(); }, [](auto& e) { e.PostBill(); }, TkvBillState::Posted},
        {"discarded elsewhere, posted here", [](auto& b) { b.DiscardBill(); }, [](auto& e) { e.PostBill(); }, TkvBillState::Discarded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = SavedSale(goods[0].Id);
        ASSERT_EQ(e->State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
        TkvBillActionHandler theirs(SaleBill(), second.services, second.admin);
        theirs.OpenBill(e->BillId());
        c.elsewhere(theirs);
        EXPECT_FALSE(RefusalOf([&] { c.here(*e); }).isEmpty());
        EXPECT_EQ(e->State(), c.after);
    }
    // a bill posted here while it was reversed elsewhere: the red-word is refused, the reversal shown
    auto e = SavedSale(goods[0].Id);
    e->PostBill();
    TkvBillActionHandler theirs(SaleBill(), second.services, second.admin);
    theirs.OpenBill(e->BillId());
    theirs.RedWordBill();
    ASSERT_EQ(e->State(), TkvBillState::Posted);
    EXPECT_FALSE(RefusalOf([&] { e->RedWordBill(); }).isEmpty());
    EXPECT_EQ(e->State(), TkvBillState::Reversed);
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILL WHERE SPECIAL_ID = " + std::to_string(e->BillId())), "1");
}

TEST_F(BillEngine, APurchaseOfABatchGoodsAndASerialGoodsMovesStockBatchesAndNumbers) {
    const auto batchGoods = One("SELECT FIRST 1 ID_ FROM GOODS WHERE COSTECC = 0 AND GUARANTEEDAYS > 0 AND ID_ = BASEGOODSID ORDER BY ID_");
    const auto serialGoods = One("SELECT FIRST 1 ID_ FROM GOODS WHERE SEQUENCEMANAGE = 1 AND ID_ = BASEGOODSID ORDER BY ID_");
    ASSERT_NE(batchGoods, "<none>");
    ASSERT_NE(serialGoods, "<none>");
    auto e = Engine(PurchaseBill());
    e->NewBill();
    e->SetHeader("PARTNER_ID", kSupplier);
    e->SetHeader("DESTSTOREHOUSE_ID", kStore);
    e->AddGoods({std::stoll(batchGoods), std::stoll(serialGoods)});
    e->SetLine(0, "QTY", Num(6.0));
    e->SetLine(0, "PRICE", Num(4.5));
    e->SetLine(1, "PRICE", Num(1000.0));
    // a serial goods needs as many numbers as its quantity
    const QString refusal = RefusalOf([&] { e->SaveBill(); });
    EXPECT_TRUE(refusal.contains(QStringLiteral("的数量是1，只录入了0个序列号，还差1个！"))) << refusal.toStdString();
    e->SetBatch(0, QStringLiteral("B20261215"), QDate(2026, 12, 1));
    e->SetSerials(1, {QStringLiteral("SN-A-0001"), QStringLiteral("SN-A-0002"), QStringLiteral("SN-A-0003")});
    EXPECT_EQ(e->Line(1, "QTY").asNumeric().toString(), "3.0000");
    EXPECT_THROW(e->SetSerials(1, {QStringLiteral("X"), QStringLiteral("X")}), TkvBillError);
    e->SaveBill();
    e->PostBill();
    const std::string b = std::to_string(e->BillId());
    EXPECT_EQ(One("SELECT BILLSTATUS || '|' || TOTALMONEY FROM BILL WHERE ID_ = " + b), "1|3027.0000");
    EXPECT_EQ(One("SELECT COUNT(*) FROM STOCK_BATCH WHERE BATCH_CODE = 'B20261215' AND QTY = 6"), "1");
    EXPECT_EQ(Sql("SELECT SEQUENCECODE FROM SEQUENCESTOCK WHERE SEQUENCECODE STARTING WITH 'SN-A-' AND STOREHOUSEID = 10301 "
                  "ORDER BY SEQUENCECODE"),
              (std::vector<std::string>{"SN-A-0001", "SN-A-0002", "SN-A-0003"}));
}

// A sale line of goods costed by hand leaves from a batch the clerk chooses among those its
// storehouse has in stock, and takes the batch's code, made date, shelf life and expiry; without
// one the sale is refused. A batch of another storehouse is refused, and a line whose storehouse or
// goods change forgets its batch. Posting takes the goods out of that batch only.
TEST_F(BillEngine, ASaleLineOfGoodsCostedByHandLeavesFromTheBatchChosen) {
    const auto goods = SaleGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    const std::int64_t byHand = goods[0].Id;
    const std::string g = std::to_string(byHand);
    Execute("UPDATE GOODS SET COSTECC = 3, GUARANTEEDAYS = 180 WHERE BASEGOODSID = " + g);
    Execute("UPDATE GOODS SET GUARANTEEDAYS = NULL WHERE BASEGOODSID = " + std::to_string(goods[1].Id));
    const auto otherStore = std::stoll(One("SELECT FIRST 1 ID_ FROM STOREHOUSE WHERE ID_ > 0 AND ID_ <> 10301 ORDER BY ID_"));
    const std::int64_t older = PurchasedBatch(byHand, kStore, "B-OUT-01", QDate(2026, 10, 1), 4);
    const std::int64_t newer = PurchasedBatch(byHand, kStore, "B-OUT-02", QDate(2026, 11, 1), 4);
    const std::int64_t elsewhere = PurchasedBatch(byHand, otherStore, "B-OUT-X", QDate(2026, 11, 1), 4);
    ASSERT_TRUE(older > 0 && newer > 0 && elsewhere > 0);

    auto e = Engine(SaleBill());
    e->NewBill();
    e->SetHeader("PARTNER_ID", kCustomer);
    e->SetHeader("DESTSTOREHOUSE_ID", kStore);
    e->AddGoods({byHand, goods[1].Id});
    EXPECT_TRUE(e->ChoosesBatch(0));
    EXPECT_FALSE(e->ChoosesBatch(1)) << "goods on the moving average leave from no batch";
    EXPECT_TRUE(e->StockBatches(1).empty());
    std::vector<std::string> offered;
    for (const auto& b : e->StockBatches(0))
        offered.push_back(std::to_string(b.Id) + "|" + b.Code.toStdString() + "|" + b.MadeDate.toString(Qt::ISODate).toStdString() + "|" +
                          b.OverDate.toString(Qt::ISODate).toStdString() + "|" + QString::number(b.Qty, 'f', 4).toStdString());
    EXPECT_EQ(offered, Sql("SELECT ID_ || '|' || COALESCE(BATCH_CODE, '') || '|' || COALESCE(CAST(CAST(MADE_DATE AS DATE) AS VARCHAR(10)), '') "
                           "|| '|' || COALESCE(CAST(CAST(OVERDATE AS DATE) AS VARCHAR(10)), '') || '|' || CAST(QTY AS NUMERIC(18,4)) "
                           "FROM STOCK_BATCH WHERE GOODSID = " + g + " AND STOREHOUSE_ID = 10301 AND QTY > 0 ORDER BY ID_"));
    EXPECT_EQ(offered.size(), 2u);
    e->SetLine(0, "QTY", Num(3.0));
    EXPECT_EQ(RefusalOf([&] { e->SaveBill(); }), QStringLiteral("手工指定商品请选择出库批次!") + QString::fromStdString(goods[0].Name));
    EXPECT_EQ(RefusalOf([&] { e->ChooseBatch(0, elsewhere); }), QStringLiteral("所选批次在该仓库已没有库存，请重新选择批次！"));

    // the line's batch id ("-" none), code, made date, shelf life and expiry
    const auto batchOf = [&](int row) {
        const auto day = [&](const char* f) { return e->Line(row, f).asString().substr(0, 10); };
        return (e->Line(row, "BATCH_ID").isNull() ? std::string("-") : e->Line(row, "BATCH_ID").asString()) + "|" +
               e->Line(row, "BATCH_CODE").asString() + "|" + day("MADE_DATE") + "|" + e->Line(row, "GUARANTEEDAYS").asString() + "|" +
               day("OVERDATE");
    };
    const std::string chosen = std::to_string(newer) + "|B-OUT-02|2026-11-01|180|2027-04-30";
    e->ChooseBatch(0, newer);
    EXPECT_EQ(batchOf(0), chosen);
    // another storehouse: the batch is chosen anew there; the shelf life is the goods'
    e->SetHeader("DESTSTOREHOUSE_ID", otherStore);
    EXPECT_EQ(batchOf(0), "-|||180|");
    e->SetHeader("DESTSTOREHOUSE_ID", kStore);
    e->ChooseBatch(0, newer);
    // other goods on the line: their own batch, if any
    e->AddGoods({goods[1].Id}, 0);
    EXPECT_EQ(batchOf(0), "-||||");
    e->AddGoods({byHand}, 0);
    e->SetLine(0, "QTY", Num(3.0));
    e->ChooseBatch(0, newer);
    EXPECT_EQ(batchOf(0), chosen);

    e->SaveBill();
    // a stored line without its batch (written so elsewhere) is refused at posting, naming its goods
    Execute("UPDATE BILLDETAIL SET BATCH_ID = NULL WHERE BILL_ID = " + std::to_string(e->BillId()) + " AND BASEGOODSID = " + g);
    e->OpenBill(e->BillId());
    EXPECT_EQ(RefusalOf([&] { e->PostBill(); }), QStringLiteral("商品<%1>是手工指定商品，请选择出库批次！").arg(QString::fromStdString(goods[0].Name)));
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(e->BillId())), "0");
    Execute("UPDATE BILLDETAIL SET BATCH_ID = " + std::to_string(newer) + " WHERE BILL_ID = " + std::to_string(e->BillId()) + " AND BASEGOODSID = " + g);
    e->OpenBill(e->BillId());
    e->PostBill();
    ASSERT_EQ(e->State(), TkvBillState::Posted);
    EXPECT_EQ(One("SELECT BATCH_ID || '|' || BATCH_CODE || '|' || CAST(CAST(MADE_DATE AS DATE) AS VARCHAR(10)) || '|' || GUARANTEEDAYS "
                  "|| '|' || CAST(CAST(OVERDATE AS DATE) AS VARCHAR(10)) FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(e->BillId()) +
                  " AND BASEGOODSID = " + g),
              chosen);
    EXPECT_EQ(Sql("SELECT BATCH_CODE || '|' || CAST(QTY AS NUMERIC(18,4)) FROM STOCK_BATCH WHERE GOODSID = " + g +
                  " AND BATCH_CODE STARTING WITH 'B-OUT-' ORDER BY ID_"),
              (std::vector<std::string>{"B-OUT-01|4.0000", "B-OUT-02|1.0000", "B-OUT-X|4.0000"}));
}

} // namespace
