// An id a caller gives selects nothing of another shop: over TCP, with a second shop (7 城东分店, its
// storehouse 17301 and its clerks) beside the demo's main shop 2. A bill named to a check before
// posting is read as its screen reads it; a storehouse, a partner or a user of 0 or −1 ("every one")
// is every one the caller may use; the company overview sums his shops; and the checks and balances
// that would tell a cost tell a clerk without "查看成本" nothing. Plain SQL says what each should answer.
#include "purchase_bill.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/baseinfo/BaseInfoService.hpp"
#include "kv/finance/FinanceService.hpp"
#include "kv/framework/FrameworkService.hpp"
#include "kv/goods/GoodsService.hpp"
#include "kv/posting/BillService.hpp"
#include "kv/query/QueryService.hpp"
#include "kv/retail/RetailService.hpp"
#include "kv/system/SystemService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <tuple>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

constexpr std::int64_t kMainStore = 10301, kBranchStore = 17301;
constexpr std::int64_t kGoods = 30010, kSupplier = 10501;
constexpr std::int64_t kBranchClerk = 17101;  // a clerk of the branch, with a demo clerk's rights
constexpr std::int64_t kBranchSees = 17102;   // the same, who may see cost and others' bills
constexpr std::int64_t kBlind = 10101;        // a clerk of the main shop without "查看成本"
constexpr std::int64_t kSeeing = 10102;       // a clerk of the main shop given "查看成本"
constexpr std::int64_t kAssetBalance = 0x3C79C76E00F5A018;  // 资产平衡表, whose right opens the company's money

const char* kOtherShopBill = "这是门店“鑫源商贸总店”的单据，您没有该门店的权限！";

struct IdsClient : kvtest::LoggedInChannel {
    IdsClient(std::uint16_t port, std::int64_t user)
        : LoggedInChannel(port, user), bill(channel), retail(channel), goods(channel), query(channel), finance(channel), baseInfo(channel) {}
    kvl::TkvBillService_Proxy bill;
    kvl::TkvRetailService_Proxy retail;
    kvl::TkvGoodsService_Proxy goods;
    kvl::TkvQueryService_Proxy query;
    kvl::TkvFinanceService_Proxy finance;
    kvl::TkvBaseInfoService_Proxy baseInfo;
};

std::string Money(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::round(v * 100) / 100 + 0.0);
    return text;
}

class ShopIdsTest : public ServerTest {
protected:
    void SetUp() override {
        kv::retail::RegisterRetailServices();
        kv::posting::RegisterBillServices();
        kv::query::RegisterQueryService();
        kv::baseinfo::RegisterBaseInfoService();
        kv::finance::RegisterFinanceServices();
        kv::goods::RegisterGoodsServices();
        kv::system::RegisterSystemService();
        kv::framework::RegisterFrameworkService();
        ServerTest::SetUp();
        AddBranchShop({kBranchClerk, kBranchSees});
        for (const std::int64_t user : {kBranchSees, kSeeing}) Option(user, "查看成本", "1");
        Option(kBranchSees, "查看其它人单据", "1");
        // the branch's partner figures (a customer's)
        Execute("INSERT INTO PARTNERFINACIAL (ID_, SHOP_ID, PARTNER_ID, RECIEVE, PAY) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 7, 10511, 7, 3)");
        // the branch's own stock, batch and serial number beside the main shop's
        Execute("INSERT INTO STOCK (ID_, GOODSID, STOREHOUSE_ID, QTY, COSTSUM, COSTPRICE) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 30010, 17301, 10, 12.5, 1.25)");
        for (const auto& [store, code] : {std::pair<std::int64_t, const char*>{kMainStore, "B-MAIN"}, {kBranchStore, "B-BRANCH"}}) {
            Execute("INSERT INTO STOCK_BATCH (ID_, STOREHOUSE_ID, GOODSID, INIQTY, QTY, COSTPRICE, COSTSUM, BATCH_CODE) VALUES "
                    "(GEN_ID(GEN_KESTREL_ID, 1), " + std::to_string(store) + ", 30010, 0, 4, 2, 8, '" + code + "')");
            Execute("INSERT INTO SEQUENCESTOCK (ID_, STOREHOUSEID, GOODSID, SEQUENCECODE) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                    std::to_string(store) + ", 30010, 'S-" + code + "')");
        }
    }

    void Option(std::int64_t user, const char* name, const char* value) {
        Execute("DELETE FROM USERPERMIT WHERE USERID = " + std::to_string(user) + " AND NAME_ = '" + name + "'");
        Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + std::to_string(user) + ", '" +
                name + "', '" + value + "')");
    }
    std::int64_t NewId() { return std::stoll(Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE")); }
    double Number(const std::string& sql) {
        const std::string v = Scalar(sql);
        return v == "<null>" ? 0 : std::stod(v);
    }
    // Every value of the first column, as text.
    std::set<std::string> Column(const std::string& sql) {
        fb::Attachment att = Attach();
        fb::Transaction tr(att, fb::TransactionOptions::readOnlySnapshot());
        fb::Statement st(att, tr, sql);
        st.open(tr);
        std::set<std::string> out;
        while (st.fetch()) out.insert(st.isNull(0) ? "<null>" : st.getValue(0).asString());
        return out;
    }
    static std::set<std::string> Values(const rm::Binary& stream, const char* column) {
        std::set<std::string> out;
        for (auto& ds : data::readDatasets(stream)) {
            if (ds.fieldIndex(column) < 0) continue;
            for (ds.first(); !ds.eof(); ds.next()) out.insert(ds.isNull(column) ? "<null>" : ds.value(column).asString());
        }
        return out;
    }
    // The storehouses `user` of `shop` may use, as an SQL condition on `column`.
    static std::string Usable(std::int64_t user, std::int64_t shop, const std::string& column) {
        return "F_USER_MAY_USE_STOREHOUSE(" + std::to_string(user) + ", " + std::to_string(shop) + ", " + column + ") = 1";
    }

    // A draft sale of one line of the demo goods (4 at `price`) in `store` of `shop`, made by `maker`.
    std::int64_t DraftSale(std::int64_t shop, std::int64_t store, std::int64_t maker, double price) {
        const std::int64_t bill = NewId(), line = NewId();
        const std::string b = std::to_string(bill), p = std::to_string(price);
        Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, BILLMAKER_ID, OPERATOR_ID, "
                "BILLSTATUS, TOTALMONEY, GIVEUPMONEY) VALUES (" + b + ", 'IDS-" + b + "', CURRENT_TIMESTAMP, 109, " + std::to_string(shop) + ", " +
                std::to_string(store) + ", 10511, " + std::to_string(maker) + ", " + std::to_string(maker) + ", 0, 4 * " + p + ", 0)");
        Execute("INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, DISCRATE, DISCPRICE, TOTALMONEY, "
                "INOUT, DESTSTOREHOUSE_ID, COSTECC) VALUES (" + std::to_string(line) + ", " + b + ", 109, 30010, 30010, 1, 4, " + p + ", 100, " + p +
                ", 4 * " + p + ", -1, " + std::to_string(store) + ", 2)");
        return bill;
    }
};

// A storehouse of 0 or −1 in a read of stock, batches, batch codes, serial numbers and cost prices is
// every storehouse the caller may use: the branch's clerk is answered his branch's, a main-shop clerk
// the main shop's, the administrator all of them, each as plain SQL sums and lists them.
TEST_F(ShopIdsTest, EveryStorehouseOfAReadOfStockIsOneTheCallerMayUse) {
    const struct Role {
        std::int64_t user, shop;
    } roles[] = {{kBranchSees, 7}, {kSeeing, 2}, {0, 2}};
    ASSERT_NE(Number("SELECT SUM(QTY) FROM STOCK WHERE GOODSID = 30010 AND STOREHOUSE_ID <> 17301"), 0) << "the main shop holds the goods";
    for (const Role& r : roles) {
        IdsClient c(module_->Port(), r.user);
        const std::string stock = "FROM STOCK WHERE GOODSID = 30010 AND " + Usable(r.user, r.shop, "STOREHOUSE_ID");
        const std::string batches = "FROM STOCK_BATCH WHERE GOODSID = 30010 AND " + Usable(r.user, r.shop, "STOREHOUSE_ID");
        for (const std::int64_t every : {std::int64_t{0}, std::int64_t{-1}}) {
            SCOPED_TRACE("user " + std::to_string(r.user) + ", storehouse " + std::to_string(every));
            EXPECT_EQ(Money(c.goods.GetGoodsStock(kGoods, every)), Money(Number("SELECT SUM(QTY) " + stock)));
            rm::Currency recent, cost;
            c.goods.GetCostPriceInfo(kGoods, every, recent, cost);
            EXPECT_EQ(Money(cost.toDouble()), Money(Number("SELECT SUM(COSTSUM) " + stock) / Number("SELECT SUM(QTY) " + stock)));
            EXPECT_EQ(Values(c.goods.GetGoodsBatch(kGoods, every, true), "ID_"), Column("SELECT ID_ " + batches));
            EXPECT_EQ(Values(c.goods.GetGoodsBatchCodes(kGoods, every), "BATCH_CODE"),
                      Column("SELECT DISTINCT BATCH_CODE " + batches + " AND BATCH_CODE IS NOT NULL"));
            EXPECT_EQ(Values(c.query.GetSequenceCode(kGoods, every), "SEQUENCECODE"),
                      Column("SELECT SEQUENCECODE FROM SEQUENCESTOCK WHERE GOODSID = 30010 AND " + Usable(r.user, r.shop, "STOREHOUSEID")));
        }
    }
    // the fixture tells the shops apart: the branch's clerk is answered the branch's ten alone
    IdsClient branch(module_->Port(), kBranchSees);
    EXPECT_EQ(branch.goods.GetGoodsStock(kGoods, 0), 10);
    EXPECT_EQ(Values(branch.goods.GetGoodsBatchCodes(kGoods, 0), "BATCH_CODE"), std::set<std::string>{"B-BRANCH"});
}

// The checks a bill screen asks before posting read the bill they name as its screen would: another
// shop's draft is refused to the branch's clerk, nothing of its lines sent; his own is answered.
TEST_F(ShopIdsTest, AChecksBillBeforePostingIsOneTheCallerMayRead) {
    const std::int64_t mainDraft = DraftSale(2, kMainStore, kBlind, 9);
    const std::int64_t ownDraft = DraftSale(7, kBranchStore, kBranchClerk, 9);
    IdsClient c(module_->Port(), kBranchClerk);
    const struct Check {
        const char* name;
        std::function<void(std::int64_t)> call;
    } checks[] = {
        {"PostBill_CheckBelowCostPrice", [&](std::int64_t b) { c.bill.PostBill_CheckBelowCostPrice(b, false); }},
        {"PostBill_CheckNoCostPrice", [&](std::int64_t b) { c.bill.PostBill_CheckNoCostPrice(b, false); }},
        {"PostBill_CheckNegativeStock", [&](std::int64_t b) { c.bill.PostBill_CheckNegativeStock(b, false); }},
        {"PostBill_CheckSequence", [&](std::int64_t b) { c.bill.PostBill_CheckSequence(b, false); }},
        {"PostBill_CheckMaterialFlow", [&](std::int64_t b) { c.bill.PostBill_CheckMaterialFlow(b, true); }},
        {"PostBill_CheckReceivePay", [&](std::int64_t b) { c.bill.PostBill_CheckReceivePay(b, false); }},
    };
    for (const Check& k : checks) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(Refusal([&] { k.call(mainDraft); }), kOtherShopBill);
        EXPECT_EQ(Refusal([&] { k.call(ownDraft); }), "<no error>");
    }
    // the lines a check answers of his own draft are his draft's
    EXPECT_EQ(Values(c.bill.PostBill_CheckNoCostPrice(ownDraft, false), "BILL_ID"),
              Column("SELECT BILL_ID FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(ownDraft)));
}

// The below-cost check cannot be asked for a cost: a clerk without "查看成本" who fills his draft's cost
// prices and halves his price toward it is answered no line at every price, above the cost or below
// it, so the search learns nothing; a clerk who may see cost is answered the line exactly while its
// price is below the cost plain SQL holds.
TEST_F(ShopIdsTest, TheBelowCostCheckTellsAClerkWhoMayNotSeeCostNothing) {
    for (const std::int64_t user : {kBlind, kSeeing}) {
        SCOPED_TRACE("user " + std::to_string(user));
        const std::int64_t draft = DraftSale(2, kMainStore, user, 100);
        IdsClient c(module_->Port(), user);
        c.bill.PostBill_FillCostPrice(draft, false);
        const double cost = Number("SELECT COSTPRICE FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(draft));
        ASSERT_GT(cost, 0) << "the cost filled from the stock";
        // the search: a price above the cost, halved while the line is not listed, raised while it is
        double low = 0, high = 100;
        std::set<std::size_t> answers;
        for (int step = 0; step < 20; ++step) {
            const double price = (low + high) / 2;
            Execute("UPDATE BILLDETAIL SET PRICE = " + std::to_string(price) + ", DISCPRICE = " + std::to_string(price) +
                    " WHERE BILL_ID = " + std::to_string(draft));
            auto lines = data::readDatasets(c.bill.PostBill_CheckBelowCostPrice(draft, false)).at(0);
            answers.insert(lines.recordCount());
            const double stored = Number("SELECT DISCPRICE FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(draft));
            if (user == kSeeing) EXPECT_EQ(lines.recordCount(), stored < cost ? 1u : 0u) << "at " << stored << ", cost " << cost;
            (lines.recordCount() > 0 ? low : high) = price;
        }
        if (user == kBlind) {
            EXPECT_EQ(answers, std::set<std::size_t>{0u}) << "one answer at every price";
            EXPECT_LT(high, 0.001) << "the search ends at nothing, whatever the cost";
        } else {
            EXPECT_EQ(answers, (std::set<std::size_t>{0u, 1u}));
            EXPECT_NEAR(high, cost, 0.001) << "who may see cost finds it as the check is meant to tell him";
        }
    }
}

// The held till bills a user picks up are of the shops he may act for: another maker's held bill of
// the main shop is not the branch's clerk's to pick up, even with "查看其它人单据", nor one of his own
// made in the main shop; the administrator picks up each.
TEST_F(ShopIdsTest, HeldTillBillsPickedUpAreOfTheShopsTheCallerMayActFor) {
    const auto held = [&](std::int64_t shop, std::int64_t maker) {
        const std::int64_t bill = NewId();
        const std::string b = std::to_string(bill);
        Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, BILLMAKER_ID, BILLSTATUS, TOTALMONEY) VALUES (" + b +
                ", 'HELD-" + b + "', CURRENT_TIMESTAMP, 1670, " + std::to_string(shop) + ", " + std::to_string(maker) + ", 3, 6)");
        Execute("INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, QTY, PRICE, DISCPRICE, TOTALMONEY) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + b +
                ", 30010, 3, 2, 2, 6)");
        Execute("INSERT INTO RETAILPAYMENT (ID_, BILL_ID, TOTALMONEY, ACTUALRECEIVE) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + b + ", 6, 6)");
        return b;
    };
    const std::string mainOfBlind = held(2, kBlind), mainOfBranch = held(2, kBranchSees), branchOfBranch = held(7, kBranchSees);
    const struct Case {
        std::int64_t caller, asked;
        std::set<std::string> bills;
    } cases[] = {
        {kBranchSees, kBlind, {}},
        {kBranchSees, kBranchSees, {branchOfBranch}},
        {kBlind, kBlind, {mainOfBlind}},
        {0, kBlind, {mainOfBlind}},
        {0, kBranchSees, {mainOfBranch, branchOfBranch}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("caller " + std::to_string(k.caller) + " asks " + std::to_string(k.asked));
        IdsClient c(module_->Port(), k.caller);
        const rm::Binary answer = c.retail.GetBillToPickup(k.asked, std::nullopt);
        auto sets = data::readDatasets(answer);
        ASSERT_EQ(sets.size(), 2u);
        std::set<std::string> bills, lines;
        for (sets[0].first(); !sets[0].eof(); sets[0].next()) bills.insert(sets[0].value("ID_").asString());
        for (sets[1].first(); !sets[1].eof(); sets[1].next()) lines.insert(sets[1].value("BILL_ID").asString());
        EXPECT_EQ(bills, k.bills);
        EXPECT_EQ(lines, k.bills);
        for (const auto& b : bills) EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + b), "3");
    }
}

// A partner's balance asked for every partner (−1) sums the partners the caller may use: a clerk held
// to the partners he made is answered those alone, as plain SQL sums their opening figures and
// their voucher lines on the receivable accounts; the administrator every partner.
TEST_F(ShopIdsTest, TheBalanceOfEveryPartnerSumsThePartnersOfTheCallersRule) {
    constexpr std::int64_t kOwn = 10103;
    Option(kOwn, "只允许使用本人创建的往来单位", "1");
    const std::string customer = Scalar("SELECT FIRST 1 P.ID_ FROM PARTNERFINACIAL F JOIN PARTNER P ON P.ID_ = F.PARTNER_ID "
                                        "WHERE F.SHOP_ID = 2 AND F.RECIEVE <> 0 ORDER BY P.ID_");
    ASSERT_NE(customer, "<null>");
    Execute("UPDATE PARTNER SET MAKERID = " + std::to_string(kOwn) + " WHERE ID_ = " + customer);
    const rm::DateTime late = rm::DateTime::fromCivil(2100, 1, 1);
    const auto receivable = [&](const std::string& partners) {
        return Number("SELECT SUM(INIRECIEVE) FROM PARTNERFINACIAL WHERE SHOP_ID = 2 AND " + partners) +
               Number("SELECT SUM(A.DELTASUM) FROM CREDENCE A JOIN BILL B ON B.ID_ = A.BILL_ID JOIN ACCOUNT C ON C.ID_ = A.ACCOUNT_ID "
                      "WHERE A.SHOP_ID = 2 AND C.CODE_ IN ('1131', '11420001') AND A." + partners);
    };
    const double own = receivable("PARTNER_ID = " + customer), all = receivable("PARTNER_ID > 0");
    ASSERT_NE(Money(own), Money(all)) << "other partners hold receivables too";
    for (const auto& [user, expected] : {std::pair<std::int64_t, double>{kOwn, own}, {0, all}}) {
        SCOPED_TRACE("user " + std::to_string(user));
        IdsClient c(module_->Port(), user);
        for (const std::int64_t every : {std::int64_t{-1}, std::int64_t{0}})
            EXPECT_EQ(Money(c.finance.GetPartnerAccountPremain(late, every, -1, 2)->Recieve.toDouble()), Money(expected));
    }
}

// The company overview sums the money of the shops the caller may act for: the branch's clerk who may
// open 资产平衡表 is answered the branch's cash and partners, never the main shop's; the administrator
// every shop's, each as plain SQL sums them.
TEST_F(ShopIdsTest, TheCompanyOverviewSumsTheShopsTheCallerMayActFor) {
    Execute("INSERT INTO ACCOUNT (ID_, CODE_, NAME_, SHOP_ID, TOTALREMAIN, DIRECTION) VALUES (GEN_ID(GEN_KESTREL_ID, 1), '1001', '分店现金', 7, 123.45, 1)");
    GrantScreens(kBranchSees, {kAssetBalance});
    const auto shops = [](std::int64_t user, std::int64_t shop, const std::string& column) {
        return "F_USER_MAY_ACT_FOR_SHOP(" + std::to_string(user) + ", " + std::to_string(shop) + ", COALESCE(NULLIF(" + column + ", 0), 2)) = 1";
    };
    for (const auto& [user, shop] : {std::pair<std::int64_t, std::int64_t>{kBranchSees, 7}, {0, 2}}) {
        SCOPED_TRACE("user " + std::to_string(user));
        IdsClient c(module_->Port(), user);
        const auto report = c.baseInfo.GetCompanyReport();
        ASSERT_TRUE(report);
        EXPECT_EQ(Money(report->CashTotal), Money(Number("SELECT SUM(TOTALREMAIN) FROM ACCOUNT WHERE CODE_ = '1001' AND " + shops(user, shop, "SHOP_ID"))));
        EXPECT_EQ(Money(report->CashBankTotal),
                  Money(Number("SELECT SUM(TOTALREMAIN) FROM ACCOUNT WHERE CODE_ IN ('1001', '1002') AND " + shops(user, shop, "SHOP_ID"))));
        EXPECT_EQ(Money(report->ReceiveTotal), Money(Number("SELECT SUM(RECIEVE) FROM PARTNERFINACIAL WHERE " + shops(user, shop, "SHOP_ID"))));
        EXPECT_EQ(Money(report->PayTotal), Money(Number("SELECT SUM(PAY) FROM PARTNERFINACIAL WHERE " + shops(user, shop, "SHOP_ID"))));
        EXPECT_EQ(Money(report->CostTotal), Money(Number("SELECT SUM(COSTSUM) FROM STOCK WHERE " + Usable(user, shop, "STOREHOUSE_ID"))));
        if (user == kBranchSees) {
            EXPECT_EQ(Money(report->CashTotal), "123.45");
            EXPECT_EQ(Money(report->ReceiveTotal), "7.00");
        }
    }
}

// A purchase order's prices are purchase prices: the lines a bill screen calls in (GetRefBillDetail)
// hold its price and what follows from it for who may see the order's money, and none of them for a
// clerk without "查看成本"; the purchase he builds from the call-in, its called line saved without the
// price he has not got, takes the order line's on the server (the price, the discounted and taxed
// price, the amount and the purchase's totals, as plain SQL reads the order), while a line he typed a
// price on keeps his; and he is sent none of it back.
TEST_F(ShopIdsTest, ACalledPurchaseOrdersPricesStayOnTheServerWhichCopiesThemIntoTheNewPurchase) {
    const std::string orderType = Scalar("SELECT ID_ FROM BILLTYPE WHERE UPPER(CODE_) = 'PURCHASEORDER'");
    const std::int64_t order = NewId(), orderLine = NewId();
    Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, BILLMAKER_ID, BILLSTATUS, TOTALMONEY, "
            "GIVEUPMONEY, REFCOMPLETED) VALUES (" + std::to_string(order) + ", 'PO-IDS', CURRENT_TIMESTAMP, " + orderType + ", 2, 10301, 10501, 0, 1, 45, 0, 0)");
    Execute("INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, QTY2, PRICE, DISCRATE, DISCPRICE, TAXRATE, "
            "TAXPRICE, TAX, TOTALMONEY, INOUT, DESTSTOREHOUSE_ID) VALUES (" + std::to_string(orderLine) + ", " + std::to_string(order) + ", " + orderType +
            ", 30010, 30010, 1, 10, 0, 5, 90, 4.5, 0, 4.5, 0, 45, 1, 10301)");
    const auto figure = [](const rm::Binary& sent, const char* field) {
        auto d = data::readDatasets(sent).at(0);
        d.first();
        return d.eof() ? std::string("<no row>") : d.isNull(field) ? std::string("null") : Money(d.value(field).asDouble());
    };
    for (const auto& [user, price, amount] : {std::tuple<std::int64_t, const char*, const char*>{kSeeing, "5.00", "45.00"}, {kBlind, "null", "null"}}) {
        SCOPED_TRACE("user " + std::to_string(user));
        IdsClient c(module_->Port(), user);
        const rm::Binary lines = c.bill.GetRefBillDetail(order);
        EXPECT_EQ(figure(lines, "PRICE"), price);
        EXPECT_EQ(figure(lines, "DISCPRICE"), user == kSeeing ? "4.50" : "null");
        EXPECT_EQ(figure(lines, "TOTALMONEY"), amount);
        EXPECT_EQ(figure(lines, "QTY"), "10.00");
    }

    // the clerk without the right builds a purchase of the order: a called line without a price, a
    // line of his own at his price
    IdsClient clerk(module_->Port(), kBlind);
    std::optional<kvl::BillInfo> info;
    auto tables = data::readDatasets(clerk.bill.NewBill("Purchase", info, std::nullopt));
    const std::int64_t id = info->BillId;
    auto& head = tables.at(0);
    auto& detail = tables.at(1);
    head.append();
    head.setValue("ID_", id);
    head.setValue("BILLDATE", fb::Timestamp::parse(Scalar("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE")));
    head.setValue("BILLTYPE_ID", info->BillTypeId);
    head.setValue("DESTSTOREHOUSE_ID", kMainStore);
    head.setValue("PARTNER_ID", kSupplier);
    head.setValue("BILLSTATUS", std::int64_t(0));
    head.setValue("REFBILL_ID", order);
    head.setValue("GIVEUPMONEY", 1.0);
    head.setValue("CURMONEY", 10.0);
    head.post();
    const auto addLine = [&](std::optional<double> price, double qty, double rate, bool called) {
        detail.append();
        detail.setValue("ID_", NewId());
        detail.setValue("BILL_ID", id);
        detail.setValue("BILLTYPE_ID", info->BillTypeId);
        detail.setValue("GOODS_ID", kGoods);
        detail.setValue("BASEGOODSID", kGoods);
        detail.setValue("GOODSRATE", 1.0);
        detail.setValue("QTY", qty);
        detail.setValue("DISCRATE", rate);
        detail.setValue("TAXRATE", 0.0);
        if (price) {
            detail.setValue("PRICE", *price);
            detail.setValue("DISCPRICE", *price * rate / 100);
            detail.setValue("TAXPRICE", *price * rate / 100);
            detail.setValue("TAX", 0.0);
            detail.setValue("TOTALMONEY", qty * *price * rate / 100);
        }
        if (called) {
            detail.setValue("REFBILL_ID", order);
            detail.setValue("REFBILLDETAIL_ID", orderLine);
        }
        detail.setValue("INOUT", std::int64_t(1));
        detail.setValue("DESTSTOREHOUSE_ID", kMainStore);
        detail.post();
    };
    addLine(std::nullopt, 4, 90, true);
    addLine(7.0, 3, 100, false);
    const std::vector<data::Delta> deltas{data::makeDelta(head), data::makeDelta(detail)};
    clerk.bill.SaveBillData(id, data::writeDeltas(deltas), false);
    const std::string b = std::to_string(id);
    EXPECT_EQ(Column("SELECT PRICE || '|' || DISCPRICE || '|' || TAXPRICE || '|' || TAX || '|' || TOTALMONEY FROM BILLDETAIL WHERE BILL_ID = " + b),
              (std::set<std::string>{"5.0000|4.5000|4.5000|0.0000|18.0000", "7.0000|7.0000|7.0000|0.0000|21.0000"}));
    // the lines' 39 less the allowance of 1; what the 10 paid now leaves
    EXPECT_EQ(Scalar("SELECT TOTALMONEY || '|' || TAXMONEY || '|' || LEFTMONEY FROM BILL WHERE ID_ = " + b), "38.0000|0.0000|28.0000");
    // and what he reads of his purchase holds none of it
    auto read = data::readDatasets(clerk.bill.GetBillData(id, std::nullopt));
    for (auto& ds : read)
        for (const char* field : {"PRICE", "TOTALMONEY"})
            if (ds.fieldIndex(field) >= 0)
                for (ds.first(); !ds.eof(); ds.next()) EXPECT_TRUE(ds.isNull(field)) << ds.name() << "." << field;
}

// A called quotation's prices are withheld only where its type's money is (F_BILL_MONEYVISIBLE): a
// sale quotation's are sale prices, sent to the clerk without "查看成本" as to the one with it, so that
// "调用报价单" fills a sale; a purchase quotation's are purchase prices, sent to the second alone.
TEST_F(ShopIdsTest, ACalledQuotationsPricesAreWithheldOnlyWhereItsTypesMoneyIs) {
    struct Case {
        const char* type;
        std::int64_t user;
        const char* price;  // PRICE, DISCPRICE, TAXPRICE, TOTALMONEY as sent
    } const cases[] = {
        {"SALEPRICE", kBlind, "6.00|5.40|5.94|32.40"},  {"SALEPRICE", kSeeing, "6.00|5.40|5.94|32.40"},
        {"PURCHASEPRICE", kBlind, "null|null|null|null"}, {"PURCHASEPRICE", kSeeing, "6.00|5.40|5.94|32.40"},
    };
    std::map<std::string, std::int64_t> quotations;
    for (const char* type : {"SALEPRICE", "PURCHASEPRICE"}) {
        const std::string typeId = Scalar(std::string("SELECT ID_ FROM BILLTYPE WHERE UPPER(CODE_) = '") + type + "'");
        const std::int64_t bill = NewId();
        Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, PARTNER_ID, BILLMAKER_ID, BILLSTATUS, TOTALMONEY) VALUES (" +
                std::to_string(bill) + ", 'Q-" + type + "', CURRENT_TIMESTAMP, " + typeId + ", 2, " + std::to_string(kSupplier) + ", 0, 1, 32.4)");
        Execute("INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, DISCRATE, DISCPRICE, TAXRATE, "
                "TAXPRICE, TAX, TOTALMONEY, INOUT) VALUES (" + std::to_string(NewId()) + ", " + std::to_string(bill) + ", " + typeId +
                ", 30010, 30010, 1, 6, 6, 90, 5.4, 10, 5.94, 3.24, 32.4, 0)");
        quotations[type] = bill;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " as " + std::to_string(c.user));
        IdsClient client(module_->Port(), c.user);
        auto d = data::readDatasets(client.bill.GetRefBillDetail(quotations[c.type])).at(0);
        d.first();
        ASSERT_FALSE(d.eof());
        std::string sent;
        for (const char* field : {"PRICE", "DISCPRICE", "TAXPRICE", "TOTALMONEY"})
            sent += (sent.empty() ? "" : "|") + (d.isNull(field) ? std::string("null") : Money(d.value(field).asDouble()));
        EXPECT_EQ(sent, c.price);
    }
}

// The conversions of a bill's id and number find a bill of the shops the caller may act for: to the
// branch's clerk the main shop's sale is no bill by its id or its number through either service or
// the generic conversion of the BILL table, his own draft is; the administrator finds both.
TEST_F(ShopIdsTest, ABillsIdAndNumberConvertOnlyForABillOfTheCallersShops) {
    const std::int64_t mainDraft = DraftSale(2, kMainStore, kBlind, 9), ownDraft = DraftSale(7, kBranchStore, kBranchClerk, 9);
    const auto codeOf = [&](std::int64_t bill) { return Scalar("SELECT CODE_ FROM BILL WHERE ID_ = " + std::to_string(bill)); };
    for (const auto& [user, bill, found] : {std::tuple<std::int64_t, std::int64_t, bool>{kBranchClerk, mainDraft, false},
                                            {kBranchClerk, ownDraft, true}, {0, mainDraft, true}, {0, ownDraft, true}}) {
        SCOPED_TRACE("user " + std::to_string(user) + ", bill " + std::to_string(bill));
        LoggedInChannel c(module_->Port(), user);
        kvl::TkvBillServiceEx_Proxy ex(c.channel);
        kvl::TkvFrameworkService_Proxy framework(c.channel);
        const std::string code = codeOf(bill), id = std::to_string(bill);
        const std::string none = "单据Id：" + id + "不存在！";
        EXPECT_EQ(Refusal([&] { EXPECT_EQ(ex.BillIdToCode(bill), code); }), found ? "<no error>" : none);
        EXPECT_EQ(Refusal([&] { EXPECT_EQ(ex.BillCodeToId(code), bill); }), found ? "<no error>" : "单据编号：" + code + "不存在！");
        EXPECT_EQ(framework.BillIdToCode(bill), found ? code : "");
        EXPECT_EQ(framework.ObjectIdToCode("BILL", bill), found ? code : "");
        EXPECT_EQ(framework.BillCodeToId(code), found ? bill : -1);
        EXPECT_EQ(framework.ObjectCodeToId("Bill", code), found ? bill : -1);
    }
}

} // namespace
