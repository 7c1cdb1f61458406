// The master-data service over TCP with the generated proxies on a fresh demo account set: the
// goods information of bill lines checked by plain SQL, partner openings and the accounts, the
// company report, the refusals (names, where texts, rights, passwords), accounts, grants and the
// master-data cache.
#include "server_fixture.hpp"

#include "../../../db/tests/posting_book.hpp"

#include "kv/baseinfo/BaseInfoCache.hpp"
#include "kv/baseinfo/BaseInfoRights.hpp"
#include "kv/baseinfo/BaseInfoService.hpp"
#include "kv/baseinfo/WhereClause.hpp"
#include "kv/system/SystemService.hpp"
#include "kv/shared/PasswordHash.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <pugixml.hpp>

#include <cmath>
#include <functional>
#include <set>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;
using Book = zembra::db::posting::Book;

// The partner the sales and price checks use. Several SQL texts below spell 10511 out, so a change
// here must be made there too.
constexpr std::int64_t kCustomer = 10511;
// A storehouse of shop 2. The stock and promotion statements repeat 10301 as text and have to stay
// in step with this constant.
constexpr std::int64_t kStore = 10301;

// A logged-in connection with the master-data proxy on top. The base class is constructed before
// the member, so channel exists by the time base is built on it.
struct BaseClient : kvtest::LoggedInChannel {
    BaseClient(std::uint16_t port, const std::string& user, const std::string& password)
        : LoggedInChannel(port, user, password), base(channel) {}
    kvl::TkvBaseInfoService_Proxy base;
};

// Gives each test a running server and two sessions on it: the administrator, and clerk 10101,
// whose missing rights the refusal tests depend on. Expected values are read by SQL past the
// service, so an answer is compared with the tables and not with another answer of the service.
class BaseInfoTest : public ServerTest {
protected:
    void SetUp() override {
        // The service is registered before the base class sets the server up, and the clients
        // follow last because they need the port of module_.
        kv::baseinfo::RegisterBaseInfoService();
        ServerTest::SetUp();
        admin_ = std::make_unique<BaseClient>(module_->Port(), "0", "admin");
        clerk_ = std::make_unique<BaseClient>(module_->Port(), "10101", "123456");
    }
    void TearDown() override {
        // The clients are closed first, while the server they are connected to still stands.
        // Resetting an already empty pointer does nothing, so a test may drop a client early.
        clerk_.reset();
        admin_.reset();
        ServerTest::TearDown();
    }
    // Reads one SQL value as a double. Scalar writes a null as <null>, which becomes 0.0 here, so
    // a sum over no rows compares as zero; tests that must tell the two apart add a check that the
    // value is above zero.
    double Number(const std::string& sql) {
        const std::string v = Scalar(sql);
        return v == "<null>" ? 0.0 : std::stod(v);
    }
    // Adds one PERMIT row for the user and the action. The flags are bits that can be combined, as
    // in 2 | 4 | 8. The row is inserted next to whatever is there, not merged with an earlier
    // grant.
    void Grant(std::int64_t user, std::int64_t action, std::int64_t flags) {
        Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                std::to_string(user) + ", " + std::to_string(action) + ", 0, " + std::to_string(flags) + ")");
    }
    // A sale to a partner, saved and posted by the database as the bill service posts it.
    std::int64_t PostSale(std::int64_t partner, std::int64_t goods, double qty, const std::string& price, const std::string& disc) {
        fb::Attachment att = Attach();
        Book book(att);
        zembra::db::posting::Bill sale{.type = "Sale", .partner = partner, .store = kStore, .date = "2026-06-01 10:00:00",
                                       .lines = {{.goods = goods, .qty = qty, .price = price, .inout = -1}}};
        const auto id = book.save(sale);
        // The discount is written between saving and posting, so that posting already works with
        // it. The bill has a single line, hence the update by BILL_ID alone.
        book.exec({"UPDATE BILLDETAIL SET DISCRATE = " + disc + " WHERE BILL_ID = " + std::to_string(id)});
        book.post(id);
        return id;
    }
    // Asks for goods as the administrator, in shop 2 and for a bill of 2 June 2026, one day after
    // the date PostSale uses. The flag bits are unpacked in the order of the service's parameters
    // and must match the constants declared below the fixture. An absent answer comes back as an
    // empty array, so callers cannot tell it from a list without hits.
    kvl::GoodsArray Goods(const std::string& ids, std::int64_t partner, unsigned flags, bool defaultUnit = false, double qty = 2) {
        auto got = admin_->base.GetGoodsInfoList(ids, partner, kStore, rm::DateTime::fromCivil(2026, 6, 2),
                                                 rm::DateTime::fromCivil(2030, 1, 1), 2, -1, flags & 1, flags & 2, flags & 4,
                                                 flags & 8, flags & 16, flags & 32, qty, defaultUnit);
        return got.value_or(kvl::GoodsArray{});
    }
    std::vector<zembra::data::Dataset> Tables(const rm::Binary& stream) { return zembra::data::readDatasets(stream); }

    // Held by pointer, which lets a test end one session early; KeptTrackedPrices does this with
    // clerk_.
    std::unique_ptr<BaseClient> admin_, clerk_;
};

// One bit for each group of figures a caller can ask for. Goods tests the same bits as plain
// numbers, so a value changed here must be changed there as well.
constexpr unsigned kRecent = 1, kTrack = 2, kOther = 4, kPromotion = 8, kStock = 16, kMulti = 32;

// Runs one table of requests against the same prepared goods. Each case asks for one group of
// figures or one form of the id list, and the common loop then checks that the groups left out
// stayed empty.
TEST_F(BaseInfoTest, GoodsInfoListAnswersEachAskedGroupAsPlainSqlReadsIt) {
    // the customer's preset price list 1 and discount list 1, with the goods' values in them
    Execute("UPDATE PARTNERFINACIAL SET SALEPRICEID = 1, SALEDISCID = 1 WHERE PARTNER_ID = 10511 AND SHOP_ID = 2");
    // The price 1.88 and the discount 0.9 differ from the sale's 2.35 and 0.95, so a figure taken
    // from the wrong source shows up in the comparison.
    Execute("INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 30010, 1, 1.88, 2)");
    Execute("INSERT INTO GOODSDISCS (ID_, GOODSID, DISCID, DISCRATE, SHOPID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 30010, 1, 0.9, 2)");
    // Makes 30071 the one default unit among the units of 30070. The case that asks for 30070 with
    // defaultUnit set therefore expects 30071 back.
    Execute("UPDATE GOODS SET ISDEFAULTUNIT = IIF(ID_ = 30071, 1, 0) WHERE BASEGOODSID = 30070");
    // This sale is what the tracked-price case reads back: price 2.35 and discount 0.95 for the
    // same partner and goods.
    PostSale(kCustomer, 30010, 3, "2.35", "0.95");
    // a wholesale promotion of the goods through June
    Execute("INSERT INTO PROMOTION (ID_, CD_, NAME_, PROMOTIONTYPE, SHOPID, BEGINDATE, ENDDATE, DATEKIND, FLAG) "
            "VALUES (990001, '2026-05-30 08:00:00', '六月促销', 0, 2, '2026-06-01', '2026-06-30', 0, 1)");
    // The promotion's discount is stored as 95, while the sale and the discount list use fractions
    // such as 0.95. The case below expects 95.0, so the service hands the figure on without
    // scaling it.
    Execute("INSERT INTO PROMOTIONWITHGOODS (ID_, PROMOTIONID, GOODSID, PRICE, DISCOUNT, VIPONLY, GOODSNAME) "
            "VALUES (990002, 990001, 30010, 1.5, 95, 0, '矿泉水')");
    // The promotion is tied to the storehouse and the partner that Goods asks with; the dates of
    // the promotion enclose the bill date of 2 June.
    Execute("INSERT INTO PROMOTIONWITHSTOREHOUSE (ID_, PROMOTIONID, STOREHOUSEID) VALUES (990003, 990001, 10301)");
    Execute("INSERT INTO PROMOTIONWITHPARTNER (ID_, PROMOTIONID, PARTNERID) VALUES (990004, 990001, 10511)");

    // Reads a price list of goods 30010 in shop 2. Lists 5, 6 and 7 are the ones expected in
    // RetailPrice, MemberPrice and MinPrice.
    auto price = [&](int list) {
        return Number("SELECT PRICE FROM GOODSPRICES WHERE GOODSID = 30010 AND SHOPID = 2 AND PRICEID = " + std::to_string(list));
    };
    // A group that was not asked for may arrive as a null or as an empty variant, and both count
    // as absent.
    auto isNull = [](const rm::Variant& v) { return v.isNull() || v.isEmpty(); };
    // A variant without a double becomes -1.0, which none of the expected figures equals, so a
    // missing value fails the comparison and is not dereferenced.
    auto asDouble = [](const rm::Variant& v) { return v.get<double>() ? *v.get<double>() : -1.0; };
    // One request and its expectation. The ids are compared once for the whole answer, while check
    // runs for each row returned; a case with no rows is therefore judged by its ids alone.
    struct Case {
        const char* what;
        std::string ids;
        unsigned flags;
        bool defaultUnit;
        std::vector<std::int64_t> expectedIds;
        std::function<void(const kvl::GoodsInfo&)> check;
    };
    // The checks capture local helpers by reference and run inside this test. An id list may be
    // separated by semicolons, with or without ~ around an id; the order and the repeats of the
    // list are part of the expected answer, and an unknown id simply yields no row.
    const std::vector<Case> cases{
        {"recent price alone", "30010", kRecent, false, {30010},
         [&](const kvl::GoodsInfo& g) {
             // The expected figure is the discounted price on the latest purchase of status 1 or
             // 2. Bills of the same date are ordered by the higher id, which keeps the choice
             // definite.
             EXPECT_DOUBLE_EQ(g.RecentCostPrice,
                              Number("SELECT FIRST 1 D.DISCPRICE FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID "
                                     "JOIN BILLTYPE T ON T.ID_ = B.BILLTYPE_ID WHERE D.GOODS_ID = 30010 AND T.CODE_ = 'Purchase' "
                                     "AND B.BILLSTATUS IN (1, 2) ORDER BY B.BILLDATE DESC, B.ID_ DESC"));
             // Number turns a null into 0, so without this line two missing prices would pass as
             // equal.
             EXPECT_GT(g.RecentCostPrice, 0.0);
         }},
        {"recent price of a unit nobody has bought: its goods record's", "30020", kRecent, false, {30020},
         [&](const kvl::GoodsInfo& g) {
             // Establishes the premise of the case: no purchase line names this unit. Should the
             // demo data gain one, this fails first and explains why the next comparison no longer
             // holds.
             EXPECT_EQ(Number("SELECT COUNT(*) FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID WHERE D.GOODS_ID = 30020 AND "
                              "B.BILLTYPE_ID = 41 AND B.BILLSTATUS IN (1, 2)"),
                       0.0);
             // With no purchase to read, the price has to come from RECENTPRICE of the goods' own
             // record.
             EXPECT_DOUBLE_EQ(g.RecentCostPrice, Number("SELECT RECENTPRICE FROM GOODS WHERE ID_ = 30020"));
             EXPECT_GT(g.RecentCostPrice, 0.0);
         }},
        {"tracked price of the sale just posted", "30010", kTrack, false, {30010},
         [&](const kvl::GoodsInfo& g) {
             EXPECT_DOUBLE_EQ(asDouble(g.TrackedPrice), 2.35);
             EXPECT_DOUBLE_EQ(asDouble(g.TrackedDiscount), 0.95);
         }},
        {"other prices with the preset lists", "30010", kOther, false, {30010},
         [&](const kvl::GoodsInfo& g) {
             // These three come from fixed price lists, while PrePrice and PreDiscount below come
             // from the lists set on the partner's finance row for shop 2.
             EXPECT_DOUBLE_EQ(g.RetailPrice, price(5));
             EXPECT_DOUBLE_EQ(g.MemberPrice, price(6));
             EXPECT_DOUBLE_EQ(g.MinPrice, price(7));
             EXPECT_DOUBLE_EQ(asDouble(g.PrePrice), 1.88);
             EXPECT_DOUBLE_EQ(asDouble(g.PreDiscount), 0.9);
             // The answer also names the preset lists it used, which are the ids written to
             // PARTNERFINACIAL at the top of the test.
             EXPECT_EQ(g.SelectedPrePriceId, 1);
             EXPECT_EQ(g.SelectedPreDiscountId, 1);
         }},
        {"the promotion running at the bill date", "30010", kPromotion, false, {30010},
         [&](const kvl::GoodsInfo& g) {
             EXPECT_DOUBLE_EQ(asDouble(g.PromotionPrice), 1.5);
             EXPECT_DOUBLE_EQ(asDouble(g.PromotionDiscount), 95.0);
         }},
        {"stock of a 12-unit in its own unit", "30071", kStock, false, {30071},
         [&](const kvl::GoodsInfo& g) {
             // Stock is kept under the base goods 30070 and counted in base units, so the figures
             // for 30071 have to be converted by its rate of 12.
             const double qty = Number("SELECT QTY FROM STOCK WHERE GOODSID = 30070 AND STOREHOUSE_ID = 10301");
             const double cost = Number("SELECT COSTSUM / QTY FROM STOCK WHERE GOODSID = 30070 AND STOREHOUSE_ID = 10301");
             EXPECT_GT(qty, 0.0);
             EXPECT_DOUBLE_EQ(g.UnitRate, 12.0);
             // Quantity is divided by the rate and cost multiplied by it. The tolerance is half a
             // unit of the fourth decimal, which leaves room for a quantity rounded to four
             // places.
             EXPECT_NEAR(g.StockQty, qty / 12, 0.00005);
             EXPECT_NEAR(g.StockPrice, cost * 12, 0.0001);
         }},
        {"unit relation of the line's quantity", "30071", kMulti, false, {30071},
         [&](const kvl::GoodsInfo& g) {
             // The procedure is given 24 because Goods asks for a quantity of 2 and the unit holds
             // 12 base units. The service must make the same conversion before it describes the
             // quantity.
             EXPECT_EQ(g.MULTIUNITDESCRIPT, Scalar("SELECT RELATIONDESCRIPT FROM P_BUILDUNITSRELATION_EX(0, 30071, 24)"));
             EXPECT_EQ(g.MULTIUNITQTY, "2箱");
         }},
        {"the default unit replaces a base unit", "30070", 0, true, {30071}, [](const kvl::GoodsInfo&) {}},
        {"~ and bare ids keep the list's order, repeats included", "~30020~;30010;~30071~;30020", 0, false,
         {30020, 30010, 30071, 30020}, [](const kvl::GoodsInfo&) {}},
        {"unknown ids are left out", "999999;30010", 0, false, {30010}, [](const kvl::GoodsInfo&) {}},
        {"an empty list", "", kRecent | kOther, false, {}, [](const kvl::GoodsInfo&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rows = Goods(c.ids, kCustomer, c.flags, c.defaultUnit);
        std::vector<std::int64_t> ids;
        for (const auto& g : rows) ids.push_back(g.id);
        // Vectors are compared, not sets, so a changed order, a lost repeat or an extra row each
        // fails.
        EXPECT_EQ(ids, c.expectedIds);
        for (const auto& g : rows) {
            c.check(g);
            // the groups not asked for stay empty
            if (!(c.flags & kRecent)) EXPECT_EQ(g.RecentCostPrice, 0.0);
            // Groups whose figures can be unknown stay null, while plain numbers stay 0 and the
            // unit text stays empty. A group that leaks into a request that did not name it is
            // caught here.
            if (!(c.flags & kTrack)) EXPECT_TRUE(isNull(g.TrackedPrice));
            if (!(c.flags & kOther)) EXPECT_TRUE(isNull(g.PrePrice) && g.RetailPrice == 0 && g.MinPrice == 0);
            if (!(c.flags & kPromotion)) EXPECT_TRUE(isNull(g.PromotionPrice));
            if (!(c.flags & kStock)) EXPECT_EQ(g.StockQty, 0.0);
            if (!(c.flags & kMulti)) EXPECT_EQ(g.MULTIUNITDESCRIPT, "");
            // The name is expected whatever the flags are, including a request with no group at
            // all.
            EXPECT_EQ(g.name, Scalar("SELECT NAME_ FROM GOODS WHERE ID_ = " + std::to_string(g.id)));
        }
    }
    // A shop the user has no grant for is refused (its prices are that shop's); no shop is his own.
    Execute("INSERT INTO SHOP (ID_, NAME_) VALUES (3, '分店')");
    // The clerk asks for the other-prices group only, and the shop is the one thing that varies
    // between the two calls.
    const auto asked = [&](std::int64_t shop) {
        return clerk_->base.GetGoodsInfoList("30010", kCustomer, kStore, rm::DateTime::fromCivil(2026, 6, 2),
                                             rm::DateTime::fromCivil(2030, 1, 1), shop, -1, false, false, true, false, false, false, 1,
                                             false);
    };
    try {
        asked(3);
        // Reached only if the call did not throw. ADD_FAILURE records the failure and lets the
        // rest of the test run on.
        ADD_FAILURE() << "another shop's prices were sent";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "您没有查看该门店数据的权限！");
    }
    // Shop 0 stands for the caller's own shop, so the retail price must be the one of list 5 in
    // shop 2.
    auto own = asked(0);
    ASSERT_EQ(own->size(), 1u);
    EXPECT_DOUBLE_EQ(own->at(0).RetailPrice, price(5));
}

// A year close and a rebuild delete the bills; the price a customer last got stays his tracked
// price through the price they keep of the shop (TRACKEDPRICE), and a rebuild that keeps no price
// information leaves him none. Another shop's kept price is not his.
class KeptTrackedPrices : public BaseInfoTest {
protected:
    // The second service is registered ahead of the base set-up, for the same reason as the first:
    // registration comes before the server is brought up.
    void SetUp() override {
        kv::system::RegisterSystemService();
        BaseInfoTest::SetUp();
    }
};

TEST_F(KeptTrackedPrices, ACustomersTrackedPriceOutlivesTheBillsAYearCloseOrARebuildDeletes) {
    clerk_.reset();  // a year close is refused while another client works on the set
    // Built on the administrator's existing channel, so both proxies work in one session and no
    // second client is connected.
    kvl::TkvSystemService_Proxy system(admin_->channel);
    PostSale(kCustomer, 30010, 3, "2.35", "0.95");
    // Gives the tracked price and discount as one text. The cast to NUMERIC(18,4) in the database
    // turns 2.35 into 2.3500, the form in which the kept row is read, so the two can be compared
    // as strings. A missing row and a missing price get different words, which makes a failure
    // readable.
    const auto tracked = [&] {
        const auto rows = Goods("30010", kCustomer, kTrack);
        if (rows.size() != 1) return std::string("no row");
        const auto& g = rows.at(0);
        if (!g.TrackedPrice.get<double>()) return std::string("none");
        return Scalar("SELECT CAST(" + std::to_string(*g.TrackedPrice.get<double>()) + " AS NUMERIC(18,4)) || '/' || CAST(" +
                      std::to_string(g.TrackedDiscount.get<double>() ? *g.TrackedDiscount.get<double>() : -1.0) +
                      " AS NUMERIC(18,4)) FROM RDB$DATABASE");
    };
    // Reads the kept price straight from its table for shop 2. With no such row Scalar answers
    // <null>, which the loop expects after the rebuild that keeps nothing.
    const std::string kept = "SELECT PRICE || '/' || DISCRATE FROM TRACKEDPRICE WHERE SHOP_ID = 2 AND PARTNER_ID = 10511 AND "
                             "GOODS_ID = 30010 AND INOUT = -1";
    // Counts the posted lines a tracked price could be taken from. It has to be 0 after each step;
    // otherwise the price might still come from a bill and the test would prove nothing about the
    // kept row.
    const std::string postedLines = "SELECT COUNT(*) FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID WHERE B.PARTNER_ID = 10511 "
                                    "AND D.GOODS_ID = 30010 AND D.INOUT = -1 AND B.BILLSTATUS = 1";
    ASSERT_EQ(tracked(), "2.3500/0.9500") << "the posted sale's";

    // The steps build on each other: no new sale is posted between them, so the second step has
    // only the kept row of the first to preserve. Changing their order changes what they show.
    const struct {
        const char* what;
        std::function<void()> run;
        std::string expected;  // the tracked price after it: the kept row's, or "none"
    } steps[] = {
        {"year close", [&] { system.YearBalance(true, false, true, false); }, "2.3500/0.9500"},
        {"rebuild keeping price information", [&] { system.ProfileReset(2, true, true, false, true); }, "2.3500/0.9500"},
        {"rebuild without it",
         [&] {
             // The last argument is the one that differs from the step before. The row for shop 7
             // is added after the rebuild, so that it is present when the price is asked for and
             // must be passed over.
             system.ProfileReset(2, true, true, false, false);
             // a price kept for another shop is that shop's
             Execute("INSERT INTO TRACKEDPRICE (ID_, SHOP_ID, PARTNER_ID, GOODS_ID, INOUT, PRICE, DISCRATE, BILLDATE) VALUES "
                     "(GEN_ID(GEN_KESTREL_ID, 1), 7, 10511, 30010, -1, 9.99, 0.5, '2026-06-01')");
         },
         "none"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        EXPECT_EQ(Scalar(postedLines), "0") << "the bills are gone";
        // The table and the service are checked separately: the row may be kept correctly and
        // still not be used, or the other way round.
        EXPECT_EQ(Scalar(kept), step.expected == "none" ? "<null>" : step.expected);
        EXPECT_EQ(tracked(), step.expected);
    }
}

// Works with 24 base units worth 48 in one storehouse. Unit 30071 holds 12, so the answer must be
// 2 units at a cost of 24 each.
TEST_F(BaseInfoTest, GoodsStockInfoConvertsToTheUnitAndRefusesWhatHasNoStock) {
    Execute("UPDATE STOCK SET QTY = 24, COSTSUM = 48, COSTPRICE = 2 WHERE GOODSID = 30070 AND STOREHOUSE_ID = 10301");
    // The STOCKIO rows of the goods are removed too, which leaves the STOCK row as the source of
    // the expected figures.
    Execute("DELETE FROM STOCKIO WHERE GOODS_ID = 30070");
    auto info = admin_->base.GetGoodsStockInfo(30071, kStore, rm::DateTime::fromCivil(2030, 1, 1), 0);
    ASSERT_TRUE(info);
    EXPECT_DOUBLE_EQ(info->Qty, 2.0);
    EXPECT_EQ(info->CostPrice.toString(), "24");
    Execute("UPDATE STOCK SET QTY = 4 WHERE GOODSID = 30070 AND STOREHOUSE_ID = 10301");
    // 4 base units are a third of a 12-unit; the exact 0.3333 shows that the service rounds the
    // quantity to four decimals.
    EXPECT_DOUBLE_EQ(admin_->base.GetGoodsStockInfo(30071, kStore, rm::DateTime::fromCivil(2030, 1, 1), 0)->Qty, 0.3333);
    // Storehouse 0 has no stock to report, and the answer is absent and not a record of zeros.
    EXPECT_FALSE(admin_->base.GetGoodsStockInfo(30071, 0, rm::DateTime::fromCivil(2030, 1, 1), 0));
    // A unit with rate 0 cannot be converted, since the quantity is divided by the rate. The
    // service answers with nothing here as well.
    Execute("UPDATE GOODS SET RATE = 0 WHERE ID_ = 30071");
    EXPECT_FALSE(admin_->base.GetGoodsStockInfo(30071, kStore, rm::DateTime::fromCivil(2030, 1, 1), 0)) << "rate 0";
}

TEST_F(BaseInfoTest, SavePartnerCarriesOpeningTotalsIntoTheAccountsOnlyBeforeTheBusinessOpens) {
    // Saves a new partner the way a client does: asks for id -1 to get datasets that have fields
    // but no rows, fills in one row of each, and sends the changes back as deltas. Returns the new
    // partner's id.
    auto savePartner = [&](const std::string& name, double receive, double pay) {
        auto tables = Tables(admin_->base.GetPartnerInfoById(-1, std::nullopt));
        auto& partner = tables.at(0);
        auto& money = tables.at(1);
        // The id is drawn from the database's generator before the save, because the money row has
        // to carry the same id in PARTNER_ID.
        const std::int64_t id = std::stoll(Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE"));
        partner.append();
        partner.setValue("ID_", id);
        partner.setValue("NAME_", name);
        partner.setValue("CODE_", "P" + std::to_string(id));
        // The row must be posted in the dataset before makeDelta can take it up as a change.
        partner.post();
        money.append();
        // The money row needs a key of its own; the offset keeps it apart from the partner's id
        // drawn just above.
        money.setValue("ID_", id + 1000000);
        money.setValue("PARTNER_ID", id);
        money.setValue("SHOP_ID", std::int64_t(2));
        money.setValue("INIRECIEVE", receive);
        money.setValue("INIPAY", pay);
        money.post();
        // The partner comes first and the money row that refers to it second, the order of the
        // tables in the stream that was read.
        const std::vector<zembra::data::Delta> deltas{zembra::data::makeDelta(partner), zembra::data::makeDelta(money)};
        admin_->base.SavePartner(zembra::data::writeDeltas(deltas));
        return id;
    };
    // Puts the opening debit and credit of accounts 1131 and 2121 into one text, so that a figure
    // booked on the wrong side is noticed too.
    auto accounts = [&] {
        return Scalar("SELECT INIDEBIT || '/' || INICREDIT FROM ACCOUNT WHERE CODE_ = '1131'") + " " +
               Scalar("SELECT INIDEBIT || '/' || INICREDIT FROM ACCOUNT WHERE CODE_ = '2121'");
    };
    Execute("UPDATE SYSCONFIG SET CURVALUE = '0' WHERE NAME_ = 'BusinessOpened'");
    const auto id = savePartner("开账前客户", 1000, 300);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PARTNERFINACIAL WHERE PARTNER_ID = " + std::to_string(id)), "1");
    // Receivables are expected on the debit side of 1131 and payables on the credit side of 2121,
    // with zeros opposite. The sums run over the partners of shop 2, not just the new one, so the
    // save must bring the accounts to the full total and not merely to 1000 and 300.
    EXPECT_EQ(accounts(), Scalar("SELECT SUM(INIRECIEVE) || '/0.0000 0.0000/' || SUM(INIPAY) FROM PARTNERFINACIAL WHERE SHOP_ID = 2"));

    Execute("UPDATE SYSCONFIG SET CURVALUE = '1' WHERE NAME_ = 'BusinessOpened'");
    const auto before = accounts();
    savePartner("开账后客户", 50, 60);
    // The amounts 50 and 60 may be stored with the partner, but once the business is open the
    // accounts must read exactly as before.
    EXPECT_EQ(accounts(), before);

    // A save that fails is rolled back whole and named.
    auto tables = Tables(admin_->base.GetPartnerInfoById(-1, std::nullopt));
    auto& partner = tables.at(0);
    partner.append();
    partner.setValue("ID_", kCustomer);  // taken
    partner.setValue("NAME_", std::string("重号"));
    partner.post();
    const std::vector<zembra::data::Delta> bad{zembra::data::makeDelta(partner)};
    // The deltas are built outside the service, from a dataset with no rows, so the taken id is
    // noticed only when the server writes it.
    const std::string refused = Refusal([&] { admin_->base.SavePartner(zembra::data::writeDeltas(bad)); });
    // Only the start of the message is compared; what follows it is left open and is printed if
    // the check fails.
    EXPECT_EQ(refused.rfind("保存往来单位信息发生错误!", 0), 0u) << refused;
}

TEST_F(BaseInfoTest, DeletePartnerLooksAtEveryShopAndAtBills) {
    Execute("INSERT INTO SHOP (ID_, NAME_) VALUES (3, '分店')");
    // The debt of 20 belongs to shop 3, while the administrator works in shop 2. A check limited
    // to the caller's own shop would let the partner be deleted.
    Execute("INSERT INTO PARTNERFINACIAL (ID_, SHOP_ID, PARTNER_ID, INIRECIEVE, INIPAY, RECIEVE, PAY) "
            "VALUES (GEN_ID(GEN_KESTREL_ID, 1), 3, 10505, 0, 0, 20, 0)");
    // Attempts the deletion for real and returns either the refusal or <deleted>. It catches only
    // EBaseInfoUsed, so another kind of error leaves the helper and fails the test; the object id
    // and name carried by the exception are checked on the way.
    auto deleteRefusal = [&](std::int64_t partner) -> std::string {
        try {
            admin_->base.DeletePartner(partner);
        } catch (const kvl::EBaseInfoUsed& e) {
            EXPECT_EQ(e.ObjectId, partner);
            EXPECT_EQ(e.ObjectName, Scalar("SELECT NAME_ FROM PARTNER WHERE ID_ = " + std::to_string(partner)));
            return e.what();
        }
        return "<deleted>";
    };
    EXPECT_EQ(deleteRefusal(10505), "当前往来单位的累计应收款大于0,不能删除此往来单位！");
    std::string message;
    // The question in advance gives the same reason as the deletion, but returns false with a text
    // where DeletePartner throws.
    EXPECT_FALSE(admin_->base.CanDeletePartner(10505, message));
    EXPECT_EQ(message, "当前往来单位的累计应收款大于0,不能删除此往来单位！");

    Execute("UPDATE PARTNERFINACIAL SET RECIEVE = 0 WHERE PARTNER_ID = 10505");
    // The debts are cleared first, so the bill is the one obstacle left. Its status is 0, which
    // shows that a bill counts before it is posted.
    Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, PARTNER_ID, BILLSTATUS) VALUES (980001, 'T-1', '2026-06-01', 109, 10505, 0)");
    EXPECT_EQ(deleteRefusal(10505), "该往来单位已经在单据中被使用，不能删除！");

    Execute("DELETE FROM BILL WHERE ID_ = 980001");
    EXPECT_EQ(deleteRefusal(10505), "<deleted>");
    // The finance rows have to go with the partner in each shop, including the row for shop 3
    // added above.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PARTNERFINACIAL WHERE PARTNER_ID = 10505"), "0");
    EXPECT_TRUE(admin_->base.CanDeletePartner(10505, message));
    // The variable still held the earlier refusal, so the empty text shows that a positive answer
    // clears it.
    EXPECT_EQ(message, "");
}

TEST_F(BaseInfoTest, AccountsAfterPostingAndTheCompanyReport) {
    // A first recalculation brings the chart to a settled state, so the later comparison concerns
    // only what the sale added.
    admin_->base.ReCalcAccount();
    // Joins the figures of each account, in id order, into one text. A single differing amount
    // anywhere in the chart then breaks the comparison.
    const std::string chart = "SELECT LIST(CODE_ || ':' || DEBIT || ':' || CREDIT || ':' || TOTALSUM || ':' || TOTALREMAIN, ' ') "
                              "FROM (SELECT * FROM ACCOUNT ORDER BY ID_)";
    PostSale(kCustomer, 30010, 2, "3", "1");
    const std::string posted = Scalar(chart);
    admin_->base.ReCalcAccount();
    // Posting updates the accounts as it goes, while the recalculation works them out anew. Both
    // must arrive at the same figures.
    EXPECT_EQ(Scalar(chart), posted) << "the recalculation finds the books as posting left them";

    const auto report = admin_->base.GetCompanyReport();
    ASSERT_TRUE(report);
    // The expected queries show what is counted: employee 0, which is the administrator, is left
    // out, and goods count by their base unit, so a 12-unit does not count again.
    EXPECT_DOUBLE_EQ(report->EmployeeTotal, Number("SELECT COUNT(*) FROM EMPLOYEES WHERE ID_ <> 0"));
    EXPECT_DOUBLE_EQ(report->GoodsTotal, Number("SELECT COUNT(*) FROM GOODS WHERE ID_ = BASEGOODSID"));
    EXPECT_DOUBLE_EQ(report->CashBankTotal, Number("SELECT SUM(TOTALREMAIN) FROM ACCOUNT WHERE CODE_ IN ('1001', '1002')"));
    EXPECT_DOUBLE_EQ(report->ReceiveTotal, Number("SELECT SUM(RECIEVE) FROM PARTNERFINACIAL"));
    EXPECT_DOUBLE_EQ(report->CostTotal, Number("SELECT SUM(COSTSUM) FROM STOCK"));
    // Only checked for not being 0. This matters for the clerk below, whose hidden profit is
    // expected to read 0.
    EXPECT_NE(report->ProfitTotal, 0.0);

    // Money totals only for users who may open the balance sheet, as the company screen says.
    auto clerk = clerk_->base.GetCompanyReport();
    EXPECT_DOUBLE_EQ(clerk->EmployeeTotal, report->EmployeeTotal);
    // Hidden totals arrive as 0 and not as an error, so the clerk can still read the head counts.
    EXPECT_EQ(clerk->CashBankTotal, 0.0);
    EXPECT_EQ(clerk->ProfitTotal, 0.0);
    Grant(10101, kv::baseinfo::kAccountScreen, 1);
    // The first grant alone must not reveal money. The second one is added afterwards, so the
    // change in the answer can be put down to it.
    EXPECT_EQ(clerk_->base.GetCompanyReport()->CashBankTotal, 0.0) << "the chart of accounts alone shows no money";
    Grant(10101, kv::baseinfo::kAssetBalanceScreen, 1);
    // The same session sees the new figure without logging in again, so rights are not fixed at
    // login.
    EXPECT_DOUBLE_EQ(clerk_->base.GetCompanyReport()->CashBankTotal, report->CashBankTotal);
    // The grant on the chart of accounts was given with flag 1 only, which does not cover changing
    // it.
    EXPECT_EQ(Refusal([&] { clerk_->base.ReCalcAccount(); }), "您没有“会计科目”的修改权限！");
}

TEST_F(BaseInfoTest, ChildAccountsComeFromOneTreeQuery) {
    // Collects the ids of the first table into a set, so the order of the rows does not matter to
    // the comparison.
    auto ids = [&](const rm::Binary& stream) {
        auto d = Tables(stream).at(0);
        std::set<std::int64_t> out;
        for (d.first(); !d.eof(); d.next()) out.insert(d.value("ID_").asInt64());
        return out;
    };
    auto sqlIds = [&](const std::string& sql) {
        fb::Attachment att = Attach();
        std::set<std::int64_t> out;
        for (const auto& row : zembra::db::queryRows(att, sql)) out.insert(std::stoll(row.at(0)));
        return out;
    };
    // Adds one account below cash and another below that one, so that the tree is deep enough to
    // tell a search of direct children from one of the whole branch.
    Execute("INSERT INTO ACCOUNT (ID_, CODE_, NAME_, SHOP_ID, PARENT_ID, DIRECTION) VALUES (950001, '100101', '零用金', 2, 183, 1)");
    Execute("INSERT INTO ACCOUNT (ID_, CODE_, NAME_, SHOP_ID, PARENT_ID, DIRECTION) VALUES (950002, '10010101', '前台', 2, 950001, 1)");
    // three levels hold every account below cash and bank
    const std::string below = "SELECT ID_ FROM ACCOUNT A WHERE (ID_ IN (183, 184) OR PARENT_ID IN (183, 184) OR PARENT_ID IN "
                              "(SELECT ID_ FROM ACCOUNT WHERE PARENT_ID IN (183, 184)))";
    const auto subtree = sqlIds(below);
    // Makes sure that the expected set reaches the deepest account; without it, both sides might
    // stop a level short and still agree.
    EXPECT_TRUE(subtree.count(950002));
    // The list of codes may mix quoted and bare entries; both forms name the same two accounts.
    EXPECT_EQ(ids(admin_->base.GetChildAccountsByParentCodeList("1001,'1002'", 0, 2, false)), subtree);
    // With the last argument true, the answer is narrowed to accounts that have children
    // themselves.
    EXPECT_EQ(ids(admin_->base.GetChildAccountsByParentCodeList("1001,1002", 0, 2, true)),
              sqlIds(below + " AND EXISTS (SELECT 1 FROM ACCOUNT K WHERE K.PARENT_ID = A.ID_)"));
    // An empty code list means the whole chart of the shop, whereas a code that matches nothing
    // gives an empty answer.
    EXPECT_EQ(ids(admin_->base.GetChildAccountsByParentCodeList("", 0, 2, false)),
              sqlIds("SELECT ID_ FROM ACCOUNT WHERE SHOP_ID = 2"));
    EXPECT_TRUE(ids(admin_->base.GetChildAccountsByParentCodeList("9999", 0, 2, false)).empty());
    EXPECT_TRUE(ids(admin_->base.GetChildAccountsByParentCodeList("1001", 424242, 2, false)).empty()) << "a history id filters";
    // An account belongs to an ancestor two levels up and also to itself, but not to the account
    // beside it.
    EXPECT_TRUE(admin_->base.AccountIdBelongTo(950002, 183));
    EXPECT_TRUE(admin_->base.AccountIdBelongTo(183, 183));
    EXPECT_FALSE(admin_->base.AccountIdBelongTo(184, 183));
}

// Puts the refusals into one table and proves with a single snapshot that none of them changed
// anything. Afterwards it performs permitted writes, so that the refusals cannot be explained by
// unusable data.
TEST_F(BaseInfoTest, RefusalsHaveTheirTextsAndWriteNothing) {
    // Gives each card a stored hash, so the later search for hashes in the streams has something
    // it could find.
    Execute("UPDATE VIPCARD SET PASSWD = '" + kv::HashPassword("1234", 1000) + "'");
    auto department = [&](zembra::data::Dataset& d) {
        return zembra::data::writeDeltas(std::vector<zembra::data::Delta>{zembra::data::makeDelta(d)});
    };
    // The data is read by the administrator even where the clerk sends the change. A refusal
    // therefore comes from the write and not from the reading before it.
    auto departments = [&] { return Tables(admin_->base.GetBaseInfoById("DEPARTMENT", 10001, std::nullopt)).at(0); };
    auto insertDept = [&] {
        auto d = departments();
        d.append();
        d.setValue("ID_", std::int64_t(60001));
        d.setValue("NAME_", std::string("新部门"));
        d.post();
        return department(d);
    };
    auto changeDept = [&] {
        auto d = departments();
        d.edit();
        d.setValue("NAME_", std::string("改名"));
        d.post();
        return department(d);
    };
    // A removal is recorded at once and needs no post, unlike the insert and the edit above.
    auto deleteDept = [&] {
        auto d = departments();
        d.remove();
        return department(d);
    };
    // Builds by hand a change that sets PASSWD. The streams deliver that column as null, so the
    // old value is null here as well, and the new text is the only change in the delta.
    auto passwdDelta = [] {
        zembra::data::Delta d;
        d.name = "EMPLOYEES";
        d.fields = {zembra::data::Field{.name = "ID_", .type = zembra::data::FieldType::BigInt},
                    zembra::data::Field{.name = "PASSWD", .type = zembra::data::FieldType::String, .size = 200}};
        zembra::data::DeltaChange c;
        c.kind = zembra::data::ChangeKind::Update;
        c.oldValues = {std::int64_t(10101), zembra::data::Value()};
        c.newValues = {std::int64_t(10101), std::string("x")};
        d.changes.push_back(c);
        return zembra::data::writeDeltas(std::vector<zembra::data::Delta>{d});
    };
    // Reduces departments, employees' passwords and settings to one text. RDB$DATABASE has exactly
    // one row, which makes it a convenient source for a single combined value.
    const std::string watched = "SELECT (SELECT LIST(ID_ || NAME_) FROM DEPARTMENT) || (SELECT LIST(PASSWD) FROM EMPLOYEES) || "
                                "(SELECT LIST(CURVALUE) FROM SYSCONFIG) FROM RDB$DATABASE";
    const std::string before = Scalar(watched);
    auto& a = admin_->base;
    auto& c = clerk_->base;
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    // Each call is stored and not yet run; the loop below makes them one after another. The
    // administrator's cases fail because of the request itself, as with an unknown name or a
    // condition that does not parse, and the clerk's mostly because a right is missing.
    const std::vector<Case> cases{
        {"unknown dataset", [&] { a.GetBaseInfoByClassId("NOSUCHSET", 1); }, "找不到数据集：NOSUCHSET"},
        {"unknown table", [&] { a.BaseInfoObjectExists(1, "RDB$DATABASE"); }, "找不到数据集：RDB$DATABASE"},
        {"unknown class field", [&] { a.GetBaseObjectClassId("GOODS", 30010, "1 FROM RDB$DATABASE --"); },
         "找不到字段：1 FROM RDB$DATABASE --"},
        {"a field the dataset lacks", [&] { a.GetGroupItemByGroupId(1, "GOODS"); }, "找不到字段：GROUPID"},
        {"print data of no print dataset", [&] { a.GetBaseInfoPrintData("EMPLOYEES", 1, rm::Variant("a"), "NAME_"); },
         "找不到数据集：EMPLOYEES"},
        {"print fields the dataset lacks", [&] { a.GetBaseInfoPrintData("PRINT_EMPLOYEE", 1, rm::Variant("a"), "PASSWD"); },
         "找不到字段：PASSWD"},
        {"where with OR", [&] { a.QueryAnyBaseInfo("GOODS", "NAME_", "", "ID_ = 1 OR 1 = 1"); }, "查询条件不正确！"},
        {"where with a second statement", [&] { a.QueryAnyBaseInfo("GOODS", "NAME_", "", "ID_ = 1; DELETE FROM GOODS"); },
         "查询条件不正确！"},
        {"where on a field the dataset lacks", [&] { a.QueryAnyBaseInfo("EMPLOYEES", "NAME_", "", "PASSWD = 'x'"); },
         "查询条件不正确！"},
        {"search fields the dataset lacks", [&] { a.QueryAnyBaseInfo("EMPLOYEES", "PASSWD", "x", ""); }, "找不到字段：PASSWD"},
        {"new without the right", [&] { c.SaveBaseInfo("Department", insertDept()); }, "您没有“部门信息”的新建权限！"},
        {"change without the right", [&] { c.SaveBaseInfo("Department", changeDept()); }, "您没有“部门信息”的修改权限！"},
        {"delete without the right", [&] { c.UpdateData(deleteDept()); }, "您没有“部门信息”的删除权限！"},
        {"a dataset without a screen", [&] { c.SaveBaseInfo("SYSCONFIG", rm::Binary{}); }, "只有系统管理员可以执行此操作！"},
        {"a schema command", [&] { c.ExecuteCommand("P_ACCOUNT_RECALC", std::nullopt); }, "只有系统管理员可以执行此操作！"},
        {"a password in a delta", [&] { a.UpdateData(passwdDelta()); }, "密码只能通过修改密码功能设置！"},
        {"a password in an employee save", [&] { a.SaveEmployee(10101, passwdDelta()); }, "密码只能通过修改密码功能设置！"},
        {"a wrong old password", [&] { c.ChangePassword(10101, "neu", "falsch"); }, "原密码不正确！"},
        {"another's password", [&] { c.ChangePassword(10102, "neu", "123456"); }, "只有系统管理员可以修改其他用户的密码！"},
        {"a grant without the right", [&] { c.GrantAllStorehouse(10102); }, "您没有“系统授权”的权限！"},
        {"a delete without the right", [&] { c.DeleteVip(1); }, "您没有“VIP管理”的删除权限！"},
    };
    // The comparison is exact, and a call that goes through yields <no error>, so a refusal that
    // no longer happens is reported by name.
    for (const auto& k : cases) EXPECT_EQ(Refusal(k.call), k.message) << k.what;
    EXPECT_EQ(Scalar(watched), before) << "nothing written";

    // With the right the same writes go through.
    Grant(10101, 0x4E98E80D01049F8C, 2 | 4 | 8);
    // The same kind of insert that was refused above now succeeds, and the grant is the one thing
    // that changed in between.
    c.SaveBaseInfo("Department", insertDept());
    EXPECT_EQ(Scalar("SELECT NAME_ FROM DEPARTMENT WHERE ID_ = 60001"), "新部门");

    // No stream carries a password, and a card password in a delta is stored hashed.
    std::vector<rm::Binary> streams{a.GetEmployees(), a.GetVIPsByClassId(Number("SELECT FIRST 1 VIPCARDCLASS_ID FROM VIPCARD")),
                                    a.GetData(kvl::StringArray{"EMPLOYEES", "VIPCARD", "SCOREVIPCARD", "PRINT_VIPCARD", "PRINT_EMPLOYEE"},
                                              std::nullopt),
                                    a.GetBaseInfoById("Employees", 10101, std::nullopt)};
    // Each stream is examined twice: its raw bytes must not contain the mark of a stored hash, and
    // wherever a dataset has the column PASSWD, each row must hold null. The second check also
    // finds a password that is not hashed.
    for (const auto& s : streams) {
        const std::string bytes(s.begin(), s.end());
        EXPECT_EQ(bytes.find("pbkdf2$"), std::string::npos);
        for (auto& d : Tables(s))
            if (d.fieldIndex("PASSWD") >= 0)
                for (d.first(); !d.eof(); d.next()) EXPECT_TRUE(d.isNull("PASSWD")) << d.name();
    }
    auto cards = Tables(a.GetVIPsByClassId(Number("SELECT FIRST 1 VIPCARDCLASS_ID FROM VIPCARD"))).at(0);
    const auto card = cards.value("ID_").asInt64();
    // The dataset just read stands on its first row, which is the card whose id was taken above.
    cards.edit();
    cards.setValue("PASSWD", std::string("8888"));
    cards.post();
    a.SaveBaseInfo("VipCard", zembra::data::writeDeltas(std::vector<zembra::data::Delta>{zembra::data::makeDelta(cards)}));
    // The stored text is checked with VerifyPassword and not by comparison, because the client
    // sent the plain 8888 and a hash is expected in its place.
    EXPECT_TRUE(kv::VerifyPassword(Scalar("SELECT PASSWD FROM VIPCARD WHERE ID_ = " + std::to_string(card)), "8888"));

    // Passwords change only through ChangePassword: one's own with the old one, another's by the administrator.
    c.ChangePassword(10101, "neu-1", "123456");
    EXPECT_TRUE(kv::VerifyPassword(Scalar("SELECT PASSWD FROM EMPLOYEES WHERE ID_ = 10101"), "neu-1"));
    // The administrator may leave the old password empty for another user; the clerk had to give
    // his own.
    a.ChangePassword(10102, "neu-2", "");
    // Logging in is the full proof: the constructor throws if the server does not accept the new
    // password.
    EXPECT_NO_THROW(BaseClient(module_->Port(), "10102", "neu-2"));
}

TEST_F(BaseInfoTest, ANewEmployeeGetsEveryGrantAndAnExistingOneNone) {
    // Saves an employee under a given id and decides by a count whether the row is added or
    // edited. Both ways end in the same SaveEmployee call, so the test can see whether the service
    // itself tells new from existing.
    auto save = [&](std::int64_t id, const std::string& name) {
        auto d = Tables(admin_->base.GetBaseInfoById("Employees", -1, std::nullopt)).at(0);
        if (Scalar("SELECT COUNT(*) FROM EMPLOYEES WHERE ID_ = " + std::to_string(id)) == "0") {
            d.append();
            d.setValue("ID_", id);
        } else {
            // The first read, for id -1, holds no row that could be edited, so the existing
            // employee is read again by his id.
            d = Tables(admin_->base.GetBaseInfoById("Employees", id, std::nullopt)).at(0);
            d.edit();
        }
        d.setValue("NAME_", name);
        d.post();
        admin_->base.SaveEmployee(id, zembra::data::writeDeltas(std::vector<zembra::data::Delta>{zembra::data::makeDelta(d)}));
    };
    // Puts the number of grants of four kinds into one text: partner classes, storehouses, price
    // names and discount names.
    auto grants = [&](std::int64_t id) {
        const std::string u = std::to_string(id);
        return Scalar("SELECT (SELECT COUNT(*) FROM PERMIT_PARTNERCLASS WHERE USER_ID = " + u + ") || '/' || "
                      "(SELECT COUNT(*) FROM PERMIT_STOREHOUSE WHERE USER_ID = " + u + ") || '/' || "
                      "(SELECT COUNT(*) FROM PRICEPERMIT WHERE USERID = " + u + ") || '/' || "
                      "(SELECT COUNT(*) FROM DISCPERMIT WHERE USERID = " + u + ") FROM RDB$DATABASE");
    };
    save(960001, "新职员");
    // Storehouses are counted for shop 2 only, while the other three kinds are expected in full.
    EXPECT_EQ(grants(960001), Scalar("SELECT (SELECT COUNT(*) FROM SYSCLASSES WHERE CLASSTYPE = 'PARTNERCLASS') || '/' || "
                                     "(SELECT COUNT(*) FROM STOREHOUSE WHERE SHOP_ID = 2) || '/' || "
                                     "(SELECT COUNT(*) FROM PRICENAMES) || '/' || (SELECT COUNT(*) FROM DISCNAMES) FROM RDB$DATABASE"));
    const std::string before = grants(10102);
    save(10102, "改名职员");
    EXPECT_EQ(Scalar("SELECT NAME_ FROM EMPLOYEES WHERE ID_ = 10102"), "改名职员");
    // The name did change, so the save was carried out; the grants stayed as they were, whatever
    // their number.
    EXPECT_EQ(grants(10102), before) << "an existing employee keeps his grants";
}

// A shop the administrator adds through the master-data service has, as it is saved, the main
// shop's chart of accounts (no balances), prices and settings: its clerk's first receipt finds its
// cash account, his first sale its prices.
TEST_F(BaseInfoTest, AShopTheAdministratorAddsHasItsBooksPricesAndSettingsAtOnce) {
    // Read for id -1 and used as an empty form with the right fields; the new shop then goes
    // through the same generic save as other master data.
    auto shops = Tables(admin_->base.GetValidateBaseInfo("SHOP", -1)).at(0);
    shops.append();
    shops.setValue("ID_", std::int64_t(8));
    shops.setValue("NAME_", std::string("城北分店"));
    shops.setValue("CODE_", std::string("08"));
    shops.post();
    admin_->base.SaveBaseInfo("SHOP", zembra::data::writeDeltas(std::vector<zembra::data::Delta>{zembra::data::makeDelta(shops)}));
    const auto count = [&](const std::string& table, const std::string& shopColumn, const std::string& shop) {
        return Scalar("SELECT COUNT(*) FROM " + table + " WHERE " + shopColumn + " = " + shop);
    };
    // The new shop must have as many rows as shop 2 in each of the four tables. Two of them call
    // the column SHOP_ID and the others SHOPID, so the name is passed along.
    for (const auto& [table, column] : std::vector<std::pair<std::string, std::string>>{
             {"ACCOUNT", "SHOP_ID"}, {"GOODSPRICES", "SHOPID"}, {"GOODSDISCS", "SHOPID"}, {"SYSCONFIG", "SHOPID"}})
        EXPECT_EQ(count(table, column, "8"), count(table, column, "2")) << table;
    // Equal counts would also be met by two empty charts, which this rules out.
    EXPECT_NE(count("ACCOUNT", "SHOP_ID", "8"), "0");
    // A copied account must hang under the copy of its parent. A parent id carried over unchanged
    // would still point into shop 2 and be counted here.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ACCOUNT A JOIN ACCOUNT P ON P.ID_ = A.PARENT_ID WHERE A.SHOP_ID = 8 AND P.SHOP_ID <> 8"), "0");
    // Absolute values are summed, since a debit and a credit of the same size would otherwise
    // cancel out and look like empty accounts.
    EXPECT_EQ(Scalar("SELECT SUM(ABS(TOTALREMAIN) + ABS(DEBIT) + ABS(CREDIT) + ABS(INIREMAIN)) FROM ACCOUNT WHERE SHOP_ID = 8"), "0.0000");
    // Counts alone would not notice wrong amounts, so the prices of one product are compared list
    // by list in a fixed order.
    EXPECT_EQ(Scalar("SELECT LIST(PRICE, ',') FROM (SELECT PRICE FROM GOODSPRICES WHERE SHOPID = 8 AND GOODSID = 30010 ORDER BY PRICEID)"),
              Scalar("SELECT LIST(PRICE, ',') FROM (SELECT PRICE FROM GOODSPRICES WHERE SHOPID = 2 AND GOODSID = 30010 ORDER BY PRICEID)"));
}

// The main shop's chart is every shop's: an account the administrator adds to it through the
// master-data service reaches the shops made before (the account of its code under each shop's own
// account of the parent's code, no balances), a move in the tree and a rename reach them too (a shop
// that named its account itself keeps its name), and a deletion takes the shops' accounts with it,
// refused while one of them holds money, and then nothing is deleted.
TEST_F(BaseInfoTest, AnAccountOfTheMainShopsChartIsEveryShopsAsItIsAddedMovedRenamedAndDeleted) {
    // These shops are inserted by SQL, past the service. The expectations below still require each
    // of them to have its own account 5506, under which the new one is placed.
    Execute("INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (7, '城东分店', '07')");
    Execute("INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (8, '城北分店', '08')");
    // Finds an account of shop 2 by its code. A code that does not exist gives <null>, on which
    // stoll throws, so a wrong code stops the test at once.
    const auto id = [&](const char* code) { return std::stoll(Scalar(std::string("SELECT ID_ FROM ACCOUNT WHERE SHOP_ID = 2 AND CODE_ = '") + code + "'")); };
    // Reads the account by its fixed id, lets the given function alter the dataset and saves the
    // difference. Before the first save the dataset is empty, and afterwards it holds the account
    // as last stored.
    const auto save = [&](const std::function<void(zembra::data::Dataset&)>& change) {
        auto d = Tables(admin_->base.GetBaseInfoById("ACCOUNT", 960101, std::nullopt)).at(0);
        change(d);
        admin_->base.SaveBaseInfo("ACCOUNT", zembra::data::writeDeltas(std::vector<zembra::data::Delta>{zembra::data::makeDelta(d)}));
    };
    const auto change = [](std::vector<std::pair<const char*, zembra::data::Value>> values) {
        // The values are captured by copy, because the returned function runs after the parameter
        // is gone. It adds a row if there is none and edits it otherwise, so one helper serves for
        // creating, moving and renaming.
        return [values](zembra::data::Dataset& d) {
            if (d.recordCount() == 0) d.append();
            else d.edit();
            for (const auto& [field, value] : values) d.setValue(field, value);
            d.post();
        };
    };
    // each shop's account of the code: shop, name, its parent's code and whether the parent is of the
    // same shop, its figures
    const auto accounts = [&] {
        // Lists the account once for each shop. A question mark after the parent's code would mean
        // that the parent belongs to another shop, and the last figure is the sum of absolute
        // balances, which must be zero for a new account.
        return Scalar("SELECT LIST(R, '; ') FROM (SELECT A.SHOP_ID || ' ' || A.NAME_ || ' under ' || P.CODE_ || "
                      "TRIM(IIF(P.SHOP_ID = A.SHOP_ID, '', '?')) || ' ' || CAST(ABS(COALESCE(A.INIREMAIN, 0)) + ABS(COALESCE(A.DEBIT, 0)) + ABS(COALESCE(A.CREDIT, 0)) + "
                      "ABS(COALESCE(A.TOTALREMAIN, 0)) AS NUMERIC(18,4)) AS R "
                      "FROM ACCOUNT A LEFT JOIN ACCOUNT P ON P.ID_ = A.PARENT_ID WHERE A.CODE_ = '55069901' ORDER BY A.SHOP_ID)");
    };
    save(change({{"ID_", std::int64_t{960101}}, {"CODE_", std::string("55069901")}, {"NAME_", std::string("杂费")}, {"PY_", std::string("ZF")},
                 {"SHOP_ID", std::int64_t{2}}, {"PARENT_ID", id("5506")}, {"DIRECTION", std::int64_t{1}}, {"ISSYSACCOUNT", std::int64_t{0}}}));
    EXPECT_EQ(accounts(), "2 杂费 under 5506 0.0000; 7 杂费 under 5506 0.0000; 8 杂费 under 5506 0.0000");

    // moved below 55060002, renamed: the branch that named its account itself keeps its name
    Execute("UPDATE ACCOUNT SET NAME_ = '城北杂费' WHERE SHOP_ID = 8 AND CODE_ = '55069901'");
    // The move and the rename are saved apart, so each delta carries one kind of change and each
    // has to reach the other shops by itself.
    save(change({{"PARENT_ID", id("55060002")}}));
    save(change({{"NAME_", std::string("杂项费用")}, {"PY_", std::string("ZXFY")}}));
    // Shop 8 follows the move but not the rename, because its name no longer matched the old name
    // of the main account.
    EXPECT_EQ(accounts(), "2 杂项费用 under 55060002 0.0000; 7 杂项费用 under 55060002 0.0000; 8 城北杂费 under 55060002 0.0000");
    EXPECT_EQ(Scalar("SELECT PY_ FROM ACCOUNT WHERE SHOP_ID = 7 AND CODE_ = '55069901'"), "ZXFY");

    // the branch's account holds money: the main shop's is not deleted, nor is any shop's
    Execute("UPDATE ACCOUNT SET DEBIT = 3, TOTALSUM = 3, TOTALREMAIN = 3 WHERE SHOP_ID = 7 AND CODE_ = '55069901'");
    // The refusal names the shop that stands in the way and the account as that shop calls it, so
    // the reader knows where the money lies.
    EXPECT_EQ(Refusal([&] { save([](zembra::data::Dataset& d) { d.remove(); }); }), "门店“城东分店”的科目“55069901 杂项费用”已有发生额，不能删除！");
    // Three rows are left, one for each shop, so the deletion did not stop halfway.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ACCOUNT WHERE CODE_ = '55069901'"), "3");
    // without it, every shop's account goes with the main shop's
    Execute("UPDATE ACCOUNT SET DEBIT = 0, TOTALSUM = 0, TOTALREMAIN = 0 WHERE SHOP_ID = 7 AND CODE_ = '55069901'");
    // The same deletion as before; only the amounts of shop 7 have been cleared in the meantime.
    save([](zembra::data::Dataset& d) { d.remove(); });
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ACCOUNT WHERE CODE_ = '55069901'"), "0");
}

// Pos机管理's list (the master-data read of POS, by name as the screen reads it): a clerk is handed
// the tills of his session's shop, one of no shop being the main shop's, and never another shop's;
// the administrator every shop's.
TEST_F(BaseInfoTest, TheTillListHandsAClerkHisShopsTillsAndTheAdministratorEveryShops) {
    // Provides shop 7 and its clerk 17101, who logs in below.
    AddBranchShop({17101});
    Execute("INSERT INTO POS (ID_, CODE_, NAME_, PY_, SHOP_ID) VALUES (960201, '71', '分店收银台', 'FDSYT', 7)");
    // A till without a shop. It must be shown to the main shop's clerk and withheld from the
    // branch's.
    Execute("INSERT INTO POS (ID_, CODE_, NAME_, PY_, SHOP_ID) VALUES (960202, '72', '旧收银台', 'JSYT', NULL)");
    BaseClient branch(module_->Port(), "17101", "123456");
    const auto ids = [&](const rm::Binary& stream) {
        std::set<std::int64_t> out;
        auto d = Tables(stream).at(0);
        for (d.first(); !d.eof(); d.next()) out.insert(d.value("ID_").asInt64());
        return out;
    };
    // Fetches the expected ids as a comma list and splits it. For 71,72 the first comma is at 2
    // and gives 71; the next search finds none, so the end is the length of the text and gives 72.
    // A result of <null> leaves the set empty.
    const auto sql = [&](const std::string& where) {
        std::set<std::int64_t> out;
        const std::string list = Scalar("SELECT LIST(ID_, ',') FROM POS WHERE " + where);
        for (std::size_t at = 0; list != "<null>" && at < list.size();) {
            const std::size_t end = std::min(list.find(',', at), list.size());
            out.insert(std::stoll(list.substr(at, end - at)));
            at = end + 1;
        }
        return out;
    };
    struct Case {
        const char* who;
        BaseClient& client;
        std::set<std::int64_t> tills;
    };
    // The expected sets are read from the table before a client asks. The first condition turns a
    // null or 0 into shop 2 and so counts tills of no shop as the main shop's.
    const Case cases[] = {
        {"the main shop's clerk", *clerk_, sql("COALESCE(NULLIF(SHOP_ID, 0), 2) = 2")},
        {"the branch's clerk", branch, sql("SHOP_ID = 7")},
        {"the administrator", *admin_, sql("1 = 1")},
    };
    // Confirms that the prepared data separates the two clerks; with overlapping or empty sets the
    // loop would prove little.
    ASSERT_TRUE(cases[0].tills.count(960202) && cases[1].tills == std::set<std::int64_t>{960201});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        // The same list can be read in two ways, and the limit by shop has to hold for both.
        EXPECT_EQ(ids(c.client.base.GetData(kvl::StringArray{"Pos"}, std::nullopt)), c.tills);
        EXPECT_EQ(ids(c.client.base.QueryAnyBaseInfo("Pos", "", "", "")), c.tills);
    }
    // Knowing the id does not help: a till outside the clerk's shop comes back as an empty table,
    // not as an error.
    EXPECT_EQ(ids(branch.base.GetBaseInfoById("Pos", 960202, std::nullopt)), std::set<std::int64_t>{}) << "the main shop's till";
}

TEST_F(BaseInfoTest, GrantsReplaceOnlyTheCallersShopAndCommitAlone) {
    Execute("INSERT INTO SHOP (ID_, NAME_) VALUES (3, '分店')");
    Execute("INSERT INTO STOREHOUSE (ID_, NAME_, SHOP_ID) VALUES (60301, '分店仓', 3)");
    // A grant for a storehouse of shop 3, given before the administrator of shop 2 grants his own.
    // It is the row that must survive.
    Execute("INSERT INTO PERMIT_STOREHOUSE (ID_, USER_ID, STOREHOUSE_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 10102, 60301)");
    admin_->base.GrantAllStorehouse(10102);
    // The inner query sorts the ids first, which gives the joined text a definite order. The three
    // storehouses of shop 2 are there, and 60301 is still among them.
    EXPECT_EQ(Scalar("SELECT LIST(STOREHOUSE_ID, ',') FROM (SELECT STOREHOUSE_ID FROM PERMIT_STOREHOUSE WHERE USER_ID = 10102 "
                     "ORDER BY STOREHOUSE_ID)"),
              "10301,10302,10303,60301");
    admin_->base.SetUserDefaultPartner(10102, kCustomer);
    EXPECT_EQ(Scalar("SELECT DEFAULTPARTNER_ID FROM EMPLOYEES WHERE ID_ = 10102"), std::to_string(kCustomer));
    EXPECT_EQ(admin_->base.GetUserDefaultPartner(10102), kCustomer);
    // An unknown user has no default partner, which is reported as 0 and not as an error.
    EXPECT_EQ(admin_->base.GetUserDefaultPartner(999999), 0);
}

TEST_F(BaseInfoTest, TerminalsAreReloadedWhenPosChangesAndEditingMarksAreExclusive) {
    // The server runs in the same process, so the test can look at its cache directly and count
    // the reloads.
    auto& cache = kv::baseinfo::ServerBaseInfoManager("Demo");
    // Later checks are relative to this count, because the cache may already have been loaded by
    // the time the test begins.
    const auto loads = cache.PosLoads();
    admin_->base.NotifyBaseInfoChanged("Goods", -1);
    EXPECT_EQ(cache.PosLoads(), loads);
    // The name is written in lower case here and as Pos in the save below; both must be recognised
    // as the terminals.
    admin_->base.NotifyBaseInfoChanged("pos", -1);
    EXPECT_EQ(cache.PosLoads(), loads + 1);
    auto pos = Tables(admin_->base.GetValidateBaseInfo("POS", -1)).at(0);
    pos.append();
    pos.setValue("ID_", std::int64_t(70001));
    pos.setValue("NAME_", std::string("收银一"));
    pos.setValue("SHOP_ID", std::int64_t(2));
    pos.post();
    admin_->base.SaveBaseInfo("Pos", zembra::data::writeDeltas(std::vector<zembra::data::Delta>{zembra::data::makeDelta(pos)}));
    // The save alone causes the second reload, without a separate notification from the client.
    EXPECT_EQ(cache.PosLoads(), loads + 2);
    // The loader passed in returns nothing. Finding terminal 70001 all the same shows that the
    // list came from what the cache already held.
    const auto terminals = cache.Terminals([] { return std::vector<kv::baseinfo::TkvCachedPos>{}; });
    EXPECT_TRUE(std::any_of(terminals.begin(), terminals.end(), [](const auto& t) { return t.Id == 70001 && t.Name == "收银一"; }));
    EXPECT_FALSE(admin_->base.IsPosUsed(70001));

    // Starts with a leftover text, so the check after the successful lock shows that the service
    // clears it.
    std::string holder = "stale";
    EXPECT_TRUE(admin_->base.LockBaseInfoEditing(7, 30010, holder));
    EXPECT_EQ(holder, "");
    // The clerk asks for the same pair of numbers and is refused, with the holder's name filled in
    // for his screen. After the administrator's unlock the same request succeeds.
    EXPECT_FALSE(clerk_->base.LockBaseInfoEditing(7, 30010, holder));
    EXPECT_EQ(holder, Scalar("SELECT NAME_ FROM EMPLOYEES WHERE ID_ = 0"));
    admin_->base.UnlockBaseInfoEditing();
    EXPECT_TRUE(clerk_->base.LockBaseInfoEditing(7, 30010, holder));
}

TEST_F(BaseInfoTest, ImportMakesAllGoodsOrNone) {
    // Builds an import of three goods. The first two are complete, and the third is supplied by
    // the caller, so an error in it comes after two that could be inserted.
    auto xml = [](const std::string& third) {
        return "<Goods><MatchType MatchType=\"0\"/><GoodsClassId GoodsClassId=\"1\"/><SessionId SessionId=\"5\"/><GoodsList>"
               "<G><NAME>导入一</NAME><CODE>IMP-A</CODE></G><G><NAME>导入二</NAME><CODE>IMP-B</CODE></G>"
               "<G>" + third + "</G></GoodsList></Goods>";
    };
    const auto count = Scalar("SELECT COUNT(*) FROM GOODS");
    EXPECT_EQ(Refusal([&] { admin_->base.BatchCreateGoodsInfo(xml("<CODE>IMP-C</CODE>")); }), "按插入商品<IMP-C>时发生错误！");
    // The count is back at its starting value, so the two goods before the faulty one were not
    // kept either.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM GOODS"), count);
    // The element PRICE is looked up as the parameter APRICE, which does not exist. The names of
    // the elements therefore decide which parameters are filled.
    EXPECT_EQ(Refusal([&] { admin_->base.BatchCreateGoodsInfo(xml("<NAME>x</NAME><PRICE>1</PRICE>")); }), "找不到参数：APRICE");
    // Codes IMP-A and IMP-B are used again here and accepted.
    admin_->base.BatchCreateGoodsInfo(xml("<NAME>导入三</NAME><CODE>IMP-C</CODE><BARCODE>69</BARCODE>"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM GOODS WHERE CODE_ STARTING WITH 'IMP-' AND ID_ = BASEGOODSID"), "3");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM IMPORT_GOODS_TEMP WHERE SESSION_ID = 5"), "3");
    // This document has no MatchType element, and the import ends with exactly that message.
    EXPECT_EQ(Refusal([&] { admin_->base.BatchCreateGoodsInfo("<!DOCTYPE g [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><g>&x;</g>"); }),
              "导入的商品资料缺少MatchType！");
}

TEST_F(BaseInfoTest, EveryDatasetOpensAndTheGenericReadsFollowTheSchema) {
    // every statement of the schema runs against the account set
    pugi::xml_document schema;
    // The list of datasets is taken from the schema the server sends, so a dataset added later is
    // covered without changing the test.
    ASSERT_TRUE(schema.load_string(admin_->base.GetSchema("").c_str()));
    std::vector<std::string> names;
    // Takes elements that have a name attribute and whose tag is table or contains ataset, which
    // fits both Dataset and dataset.
    for (auto d : schema.select_nodes("//*[@name]"))
        if (std::string(d.node().name()).find("ataset") != std::string::npos || std::string(d.node().name()) == "table")
            names.push_back(d.node().attribute("name").as_string());
    // An empty or badly filtered list would let the loop below pass without testing anything.
    ASSERT_GT(names.size(), 50u);
    for (const auto& name : names) {
        EXPECT_EQ(Refusal([&] { admin_->base.GetData(kvl::StringArray{name}, std::nullopt); }), "<no error>") << name;
    }

    auto rows = [&](const rm::Binary& s, std::size_t table = 0) { return Tables(s).at(table).recordCount(); };
    auto& a = admin_->base;
    // The dataset is named in lower case on purpose; names are accepted in either case.
    EXPECT_EQ(rows(a.GetBaseInfoByClassId("vipcard", 10901)), std::size_t(Number("SELECT COUNT(*) FROM VIPCARD WHERE VIPCARDCLASS_ID = 10901")));
    EXPECT_EQ(rows(a.GetBaseInfoByClassId("PAYMENTTYPE", 10901)), std::size_t(Number("SELECT COUNT(*) FROM PAYMENTTYPE")))
        << "a name without a class field is not filtered";
    const auto employee = Tables(a.GetBaseInfoById("Employees", 10101, std::nullopt));
    // An employee comes with a second table, while goods come alone. A client that reads by
    // position depends on this.
    ASSERT_EQ(employee.size(), 2u);
    EXPECT_EQ(employee[1].name(), "EMPLOYEEPUSHMONEYPLAN");
    EXPECT_EQ(Tables(a.GetBaseInfoById("Goods", 30010, std::nullopt)).size(), 1u);
    EXPECT_EQ(a.GetBaseObjectClassId("GOODS", 30010, "GOODSCLASS_ID"), std::stoll(Scalar("SELECT GOODSCLASS_ID FROM GOODS WHERE ID_ = 30010")));
    // An unknown object gives -1 as its class and does not raise an error.
    EXPECT_EQ(a.GetBaseObjectClassId("GOODS", -5, "GOODSCLASS_ID"), -1);
    EXPECT_TRUE(a.BaseInfoObjectExists(30010, "goods"));
    EXPECT_TRUE(a.BaseInfoObjectExistsByCode(Scalar("SELECT CODE_ FROM STOREHOUSE WHERE ID_ = 10301"), "STOREHOUSE"));
    // 30071 is a further unit and not a base unit, so the first method finds nothing and the
    // second finds it.
    EXPECT_EQ(rows(a.GetBaseGoodsById(30071)), 0u);
    EXPECT_EQ(rows(a.GetAnyGoodsById(30071)), 1u);
    EXPECT_EQ(rows(a.GetQueryAnyGoodsData("", false)), std::size_t(Number("SELECT COUNT(*) FROM GOODS WHERE ID_ = BASEGOODSID")));
    // Takes six characters from inside the barcode, so the search has to match in the middle of
    // the text and not just at its start.
    const std::string bar = Scalar("SELECT SUBSTRING(BARCODE FROM 3 FOR 6) FROM GOODS WHERE ID_ = 30010");
    auto found = Tables(a.GetQueryAnyGoodsData(bar, true)).at(0);
    EXPECT_GE(found.recordCount(), 1u);
    for (found.first(); !found.eof(); found.next()) EXPECT_EQ(found.value("ID_"), found.value("BASEGOODSID"));
    // With 0 as the second argument the value is a class id; with 1, as in the next check, it is a
    // text searched for in the listed fields.
    EXPECT_EQ(rows(a.GetBaseInfoPrintData("PRINT_GOODS", 0, rm::Variant(std::int64_t(1)), "")),
              std::size_t(Number("SELECT COUNT(*) FROM GOODS WHERE GOODSCLASS_ID = 1 AND ID_ = BASEGOODSID")));
    // The fields are separated by semicolons, and a hit in either of them is enough, hence the OR
    // in the comparison query.
    EXPECT_EQ(rows(a.GetBaseInfoPrintData("PRINT_PARTNER", 1, rm::Variant("138"), "MOBILPHONE;NAME_")),
              std::size_t(Number("SELECT COUNT(*) FROM PARTNER B LEFT JOIN PARTNERFINACIAL F ON B.ID_ = F.PARTNER_ID "
                                 "WHERE B.MOBILPHONE LIKE '%138%' OR B.NAME_ LIKE '%138%'")));
    EXPECT_EQ(rows(a.QueryPartner("  ")), std::size_t(Number("SELECT COUNT(*) FROM PARTNER")));
    // The searched text may match in any of the named fields, and the parsed conditions then
    // narrow the result; the brackets in the expected SQL show that order.
    EXPECT_EQ(rows(a.QueryAnyBaseInfo("GOODS", "NAME_;CODE_", "矿泉", "RATE = 1 AND GOODSCLASS_ID > 0")),
              std::size_t(Number("SELECT COUNT(*) FROM GOODS WHERE (NAME_ LIKE '%矿泉%' OR CODE_ LIKE '%矿泉%') AND RATE = 1 AND GOODSCLASS_ID > 0")));

    // The two flags say whether repeated names and repeated codes are allowed; the message is what
    // the check must answer.
    struct Check {
        bool sameName, sameCode;
        std::string name, code;
        std::string message;
    };
    // Name and code are taken from storehouse 10302, while the checks are made for 10301, so the
    // match is always with another record.
    const std::string taken = Scalar("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = 10302");
    const std::string takenCode = Scalar("SELECT CODE_ FROM STOREHOUSE WHERE ID_ = 10302");
    // Where names may repeat but codes may not, the code has to identify the record, so even a
    // code of one blank is refused as empty.
    for (const auto& k : std::vector<Check>{{true, true, taken, "", "<no error>"},
                                            {false, true, taken, "", "系统不允许设置重复的名称，请刷新后检查！"},
                                            {true, false, "新仓", " ", "在系统不允许设置重复的名称下编码不能为空值，请检查！"},
                                            {true, false, "新仓", takenCode, "系统不允许设置重复的编码，请刷新后检查！"},
                                            {false, false, "新仓", "NEW", "<no error>"}})
        EXPECT_EQ(Refusal([&] { a.CheckBaseInfo(k.sameName, k.sameCode, k.name, k.code, 10301, "STOREHOUSE"); }), k.message)
            << k.name << "/" << k.code;
    EXPECT_EQ(Refusal([&] { a.CheckGoodsInfo("BarCode", Scalar("SELECT BARCODE FROM GOODS WHERE ID_ = 30020"), 30010); }),
              "系统不允许设置重复的条码，请检查！");
    EXPECT_EQ(Refusal([&] { a.CheckGoodsInfo("Name_", Scalar("SELECT NAME_ FROM GOODS WHERE ID_ = 30011"), 30010); }), "<no error>")
        << "the goods' own units may share it";
}

// A partner's printed figures are those of the printing clerk's shop: the customer owes the main
// shop and the branch different sums, and each shop's clerk prints one row of him with his own
// shop's; a partner without figures in the shop is printed without them.
TEST_F(BaseInfoTest, APartnersPrintedFiguresAreThoseOfTheClerksShop) {
    AddBranchShop({17101});
    // both clerks may print the partners' list
    for (const std::int64_t clerk : {10101, 17101}) GrantScreensReading(clerk, "kvBaseInfoService", {"PRINT_PARTNER"});
    // 777.5 is the branch's figure for a partner who also has a row for shop 2. A join that
    // ignores the shop would print him twice.
    Execute("INSERT INTO PARTNERFINACIAL (ID_, SHOP_ID, PARTNER_ID, INIRECIEVE, RECIEVE, PAY, REMAIN) "
            "VALUES (GEN_ID(GEN_KESTREL_ID, 1), 7, 10511, 0, 777.5, 0, 777.5)");
    const std::string code = Scalar("SELECT CODE_ FROM PARTNER WHERE ID_ = 10511");
    // Looks for a partner with figures in shop 2 and none in shop 7, which is the case where the
    // branch must print him without a sum.
    const std::string lonely = Scalar("SELECT FIRST 1 CODE_ FROM PARTNER P WHERE NOT EXISTS (SELECT 1 FROM PARTNERFINACIAL F "
                                      "WHERE F.PARTNER_ID = P.ID_ AND F.SHOP_ID = 7) AND EXISTS (SELECT 1 FROM PARTNERFINACIAL F "
                                      "WHERE F.PARTNER_ID = P.ID_ AND F.SHOP_ID = 2) ORDER BY ID_");
    BaseClient branch(module_->Port(), "17101", "123456");
    const struct {
        BaseClient* client;
        std::int64_t shop;
    } cases[] = {{admin_.get(), 2}, {clerk_.get(), 2}, {&branch, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE("shop " + std::to_string(c.shop));
        for (const std::string& partner : {code, lonely}) {
            auto rows = Tables(c.client->base.GetBaseInfoPrintData("PRINT_PARTNER", 1, rm::Variant(partner), "CODE_")).at(0);
            // Collects each row of the partner, so a doubled row shows as a second entry. The
            // search also matches longer codes that contain this one, hence the exact comparison
            // below.
            std::vector<std::string> got;
            for (rows.first(); !rows.eof(); rows.next())
                if (rows.value("CODE_").asString() == partner)
                    got.push_back(rows.isNull("RECIEVE") ? "<null>" : Scalar("SELECT CAST(" + rows.value("RECIEVE").asString() +
                                                                               " AS NUMERIC(18,4)) FROM RDB$DATABASE"));
            // Exactly one entry is expected. Where the shop has no figures, Scalar gives <null>,
            // the same word the loop writes for a null column, so both partners share one
            // comparison.
            EXPECT_EQ(got, std::vector<std::string>{Scalar("SELECT RECIEVE FROM PARTNERFINACIAL P JOIN PARTNER B ON B.ID_ = P.PARTNER_ID "
                                                           "WHERE B.CODE_ = '" + partner + "' AND P.SHOP_ID = " + std::to_string(c.shop))})
                << partner;
        }
    }
}

TEST_F(BaseInfoTest, MemberCardsPointsBirthdaysAndAccountChecks) {
    const std::int64_t card = std::stoll(Scalar("SELECT FIRST 1 ID_ FROM VIPCARD ORDER BY ID_"));
    const std::string c = std::to_string(card);
    const std::string code = Scalar("SELECT CODE_ FROM VIPCARD WHERE ID_ = " + c);
    auto& a = admin_->base;
    EXPECT_TRUE(a.CheckVIPUniq(code, card)) << "a card keeps its own code";
    // With -1 there is no card to leave out of the comparison, so the code counts as taken.
    EXPECT_FALSE(a.CheckVIPUniq(code, -1));
    const auto info = a.GetVIPCardInfo(code);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Id, card);
    EXPECT_EQ(info->HolderName, Scalar("SELECT NAME_ FROM VIPCARD WHERE ID_ = " + c));
    EXPECT_FALSE(a.GetVIPCardInfo("no-such-card"));

    // points before a day: the opening points and the changes recorded before that day
    Execute("UPDATE VIPCARD SET INISCORE = 100 WHERE ID_ = " + c);
    // The history is emptied so that the card counts as unused and the sums below rest on the two
    // inserted rows alone.
    Execute("DELETE FROM VIPSCOREHISTORY WHERE CARDID = " + c);
    EXPECT_FALSE(a.CheckVIPCardUsed(card));
    Execute("INSERT INTO VIPSCOREHISTORY (ID_, CD_, CARDID, DELTASCORE) VALUES (GEN_ID(GEN_KESTREL_ID, 1), '2026-03-01 18:00:00', " + c + ", 30)");
    Execute("INSERT INTO VIPSCOREHISTORY (ID_, CD_, CARDID, DELTASCORE) VALUES (GEN_ID(GEN_KESTREL_ID, 1), '2026-03-02 09:00:00', " + c + ", 7)");
    EXPECT_TRUE(a.CheckVIPCardUsed(card));
    // Asked for 23:00 on 2 March, the answer is 100 + 30 = 130. The 7 points from 09:00 that day
    // are left out, so only the date counts and not the time.
    EXPECT_DOUBLE_EQ(a.GetPreScore(card, rm::DateTime::fromCivil(2026, 3, 2, 23, 0, 0)), 130.0);
    // The 30 points date from 1 March itself and so do not yet count for that day, which leaves
    // the opening 100.
    EXPECT_DOUBLE_EQ(a.GetPreScore(card, rm::DateTime::fromCivil(2026, 3, 1)), 100.0);

    // a birthday in two days is reminded of from 5 days before it, not from 1
    Execute("UPDATE VIPCARD SET BIRTHPROMPT = 0");
    Execute("UPDATE VIPCARD SET BIRTHPROMPT = 1, BIRTHDAY = DATEADD(2 DAY TO CURRENT_DATE) - 365 * 30 WHERE ID_ = " + c);
    const std::string sameDay = "SELECT COUNT(*) FROM VIPCARD WHERE ID_ = " + c +
                                " AND EXTRACT(MONTH FROM BIRTHDAY) = EXTRACT(MONTH FROM DATEADD(2 DAY TO CURRENT_DATE)) "
                                "AND EXTRACT(DAY FROM BIRTHDAY) = EXTRACT(DAY FROM DATEADD(2 DAY TO CURRENT_DATE))";
    if (Scalar(sameDay) == "1") {  // 29 February aside
        EXPECT_EQ(a.GetVIPBirthPromptCount(5), 1);
        EXPECT_EQ(Tables(a.GetVIPBirthPrompt(5)).at(0).recordCount(), 1u);
        EXPECT_EQ(a.GetVIPBirthPromptCount(1), 0);
    }

    // an account under a parent that bills use is refused; a payment type's account only once opened
    const std::string cashAccount = Scalar("SELECT FIRST 1 ACCOUNT_ID FROM PAYMENTTYPE WHERE ACCOUNT_ID IS NOT NULL");
    Execute("UPDATE SYSCONFIG SET CURVALUE = '1' WHERE NAME_ = 'BusinessOpened'");
    // The first argument is the account and the second its parent, as the two messages show: this
    // one speaks of the account itself, the later one of its parent.
    EXPECT_EQ(Refusal([&] { a.CheckAccount(std::stoll(cashAccount), 101); }), "此科目已被基本信息中的支付方式所引用！");
    Execute("UPDATE SYSCONFIG SET CURVALUE = '0' WHERE NAME_ = 'BusinessOpened'");
    EXPECT_EQ(Refusal([&] { a.CheckAccount(std::stoll(cashAccount), 101); }), "<no error>");
    const std::string used = Scalar("SELECT FIRST 1 ACCOUNT_ID FROM BILL WHERE ACCOUNT_ID IS NOT NULL");
    // Depends on the demo data having a bill with an account; without one there is no parent to
    // test with and the check is left out.
    if (used != "<null>") EXPECT_EQ(Refusal([&] { a.CheckAccount(1, std::stoll(used)); }), "此科目的上级科目已被单据所引用！");
    // The business is marked as not open at this point, yet the payment type's account still
    // counts as used, so this question does not depend on that setting.
    EXPECT_TRUE(a.IsAccountUsed(std::stoll(cashAccount)));
    EXPECT_FALSE(a.IsAccountUsed(-1));
}

TEST(BaseInfoWhereClause, OnlyAndJoinedFieldOpValueTermsAreTaken) {
    using kv::baseinfo::ParseWhereClause;
    using kv::baseinfo::WhereTerm;
    using V = zembra::fb::Value;
    // No condition is a valid condition: a text of blanks gives no terms and no error.
    EXPECT_TRUE(ParseWhereClause("  ").empty());
    // One text covers the tolerant side: keywords in lower case, a doubled quote, a name with a
    // prefix and != stored as <>. The values are compared with their type, so 5 must be a 64-bit
    // integer and -1.5 a double.
    EXPECT_EQ(ParseWhereClause("ID_ = 5 and name_ like 'a''b%' AND B.RATE >= -1.5 AND X != 'y'"),
              (std::vector<WhereTerm>{{"ID_", "=", V(std::int64_t(5))},
                                      {"name_", "LIKE", V(std::string("a'b%"))},
                                      {"B.RATE", ">=", V(-1.5)},
                                      {"X", "<>", V(std::string("y"))}}));
    // Each text breaks the form at one point. 1 = 1 does not start with a name, a closing AND has
    // no term after it, ID_ = ID_ has no literal on the right, and a semicolon or comment after a
    // complete term is not the AND that must follow.
    for (const char* bad : {"ID_ = 1 OR 1 = 1", "ID_ = 1;", "ID_ = (SELECT 1 FROM RDB$DATABASE)", "ID_ = 'open", "1 = 1",
                            "ID_ IN (1, 2)", "ID_ = 1 AND", "ID_ = 1.2.3", "A.B.C = 1", "ID_ = 1 -- x", "ID_ = ID_"})
        EXPECT_THROW(ParseWhereClause(bad), std::runtime_error) << bad;
}

} // namespace
