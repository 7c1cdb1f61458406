// The lookup service: the goods pick lists of P_GETGOODS_FOR_SELECT and the lookup datasets with
// the user's limits on every path, each answer checked against plain SQL.
#include "goods_fixture.hpp"

#include <array>
#include <functional>
#include <map>

namespace {

using namespace goodstest;
using zembra::data::Dataset;

// The rows of every unit of the goods whose units or extra codes hold the text, in SQL.
std::string MatchingRows(const std::string& text, bool onlyBase) {
    // The text goes into the SQL as it stands and is compared with upper-cased columns, so callers
    // pass Latin letters in capitals: the "kqs" case passes "KQS". A hit on one unit brings in
    // every unit with the same BASEGOODSID, so the extra code XK-880005 on 30011 also yields its
    // base 30010.
    const std::string base =
        "SELECT G.ID_ FROM GOODS G WHERE G.BASEGOODSID IN (SELECT M.BASEGOODSID FROM GOODS M WHERE UPPER(M.NAME_) LIKE '%" + text +
        "%' OR UPPER(M.CODE_) LIKE '%" + text + "%' OR UPPER(M.PY_) LIKE '%" + text + "%' OR UPPER(M.BARCODE) LIKE '%" + text +
        "%' UNION SELECT M.BASEGOODSID FROM GOODSCODES C JOIN GOODS M ON M.ID_ = C.GOODSID WHERE UPPER(C.GOODSCODE) LIKE '%" +
        text + "%')";
    // The outer WHERE is still open here, so the added condition narrows the result and not the
    // search: a base unit stays in even when only another of its units holds the text.
    return onlyBase ? base + " AND G.ID_ = G.BASEGOODSID" : base;
}

// The class is read from the base goods B and not from the unit's own row, so a unit follows its
// base whatever class it carries itself. The recursion starts at the class itself and adds its
// sub-classes at any depth.
std::string ClassRows(std::int64_t cls, bool onlyBase) {
    const std::string sql =
        "WITH RECURSIVE T AS (SELECT ID_ FROM SYSCLASSES WHERE ID_ = " + std::to_string(cls) +
        " UNION ALL SELECT C.ID_ FROM SYSCLASSES C JOIN T ON C.PARENTID = T.ID_) "
        "SELECT G.ID_ FROM GOODS G JOIN GOODS B ON B.ID_ = G.BASEGOODSID WHERE B.GOODSCLASS_ID IN (SELECT ID_ FROM T)";
    return onlyBase ? sql + " AND G.ID_ = G.BASEGOODSID" : sql;
}

// Shared by the tests below. Its check recomputes the figures from STOCK and BILLDETAIL, so that a
// pick list is never compared with another answer of the lookup service.
class LookupTest : public GoodsTest {
protected:
    // Each row's stock figures against the stock ledger: quantity in the row's unit, the average
    // cost per unit, and with virtual stock the open posted orders.
    void ExpectStockFigures(Dataset d, std::int64_t store, bool virtualStock, const std::string& label) {
        // A store of 0 leaves the condition out, and the sums then run over all storehouses.
        const std::string storeCond = store > 0 ? " AND S.STOREHOUSE_ID = " + std::to_string(store) : "";
        // A storehouse on the order line wins over the one on the bill. The lines inserted by the
        // pick list test name none, so there the bill's storehouse decides.
        const std::string orderStore =
            store > 0 ? " AND COALESCE(D.DESTSTOREHOUSE_ID, B.DESTSTOREHOUSE_ID) = " + std::to_string(store) : "";
        std::map<std::int64_t, std::array<double, 3>> ledger;  // base goods: quantity, cost, open orders
        // All three figures are in base units: the order part multiplies QTY3 by GOODSRATE, so 2
        // cases at 24 count as 48. Bill type 106 adds and 108 subtracts, and completed orders are
        // left out. COALESCE turns the null sum of a goods without rows into 0, which the number
        // parsing below needs.
        for (const auto& r : Rows("SELECT G.ID_, (SELECT COALESCE(SUM(S.QTY), 0) FROM STOCK S WHERE S.GOODSID = G.ID_" + storeCond +
                                  "), (SELECT COALESCE(SUM(S.COSTSUM), 0) FROM STOCK S WHERE S.GOODSID = G.ID_" + storeCond +
                                  "), (SELECT COALESCE(SUM(IIF(B.BILLTYPE_ID = 106, 1, -1) * D.QTY3 * D.GOODSRATE), 0) "
                                  "FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID WHERE B.BILLTYPE_ID IN (106, 108) "
                                  "AND B.BILLSTATUS = 1 AND COALESCE(B.REFCOMPLETED, 0) = 0 AND D.BASEGOODSID = G.ID_" +
                                  orderStore + ") FROM GOODS G WHERE G.ID_ = G.BASEGOODSID"))
            ledger[std::stoll(r[0])] = {std::stod(r[1]), std::stod(r[2]), std::stod(r[3])};
        for (d.first(); !d.eof(); d.next()) {
            // The ledger holds base goods only, so each unit's row finds its figures through
            // BASEGOODSID. A row whose base is not in the ledger makes at() throw, which fails the
            // test.
            const auto [qty, cost, orders] = ledger.at(d.value("BASEGOODSID").asInt64());
            const double open = virtualStock ? orders : 0;
            // RATE is the number of base units in this unit. Quantities are divided by it and the
            // cost is multiplied by it: 48 bottles are 2 cases at rate 24, and a cost of 2 a
            // bottle is 48 a case.
            const double rate = d.value("RATE").asDouble();
            const auto id = d.value("GOODS_ID").asInt64();
            EXPECT_NEAR(d.value("STOCKQTY").asDouble(), qty / rate, 1e-3) << label << " goods " << id;
            EXPECT_NEAR(d.value("AVAILSTOCKQTY").asDouble(), (qty + open) / rate, 1e-3) << label << " goods " << id;
            // With no quantity there is nothing to divide by, and the average cost is expected to
            // be 0, whatever cost sum the ledger still holds.
            EXPECT_NEAR(d.value("AVGCOSTPRICE").asDouble(), qty == 0 ? 0 : cost / qty * rate, 1e-3) << label << " goods " << id;
        }
    }
};

// Compares each kind of pick list with its SQL, first the rows and then their stock figures. All
// rows are written before the first call, because the expected sets are read from the same tables
// while the cases run.
TEST_F(LookupTest, PickListsMatchTheirPlainSqlAndCarryTheStockLedger) {
    // An open posted purchase order for 2 cases of water into 门店仓, and a sale order of 5 bottles
    // from 总仓, so that virtual stock has something to add and take.
    Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, BILLSTATUS) VALUES "
            "(880001, 'CGDD-T1', '2026-01-12', 106, 2, 10302, 1)");
    // The line is on the case unit 30011 but carries base 30010 and rate 24, so it counts as 2 *
    // 24 = 48 bottles. This proves that orders are converted to base units before they are added.
    Execute("INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, QTY2, QTY3, INOUT) VALUES "
            "(880002, 880001, 106, 30011, 30010, 24, 2, 0, 2, 0)");
    Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, BILLSTATUS) VALUES "
            "(880003, 'XSDD-T1', '2026-01-12', 108, 2, 10301, 1)");
    Execute("INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, QTY2, QTY3, INOUT) VALUES "
            "(880004, 880003, 108, 30010, 30010, 1, 5, 0, 5, 0)");
    // an extra code on the case unit, found through its goods
    Execute("INSERT INTO GOODSCODES (ID_, GOODSID, GOODSCODE) VALUES (880005, 30011, 'XK-880005')");
    // the searched texts follow the goods rows: one goods renamed after it was made, one deleted
    Execute("INSERT INTO GOODS (ID_, NAME_, PY_, CODE_, GOODSCLASS_ID, UNIT, BASEGOODSID, RATE) VALUES "
            "(880006, '临时货品甲', 'LSHPJ', 'T880006', 10702, '个', 880006, 1)");
    // Name and pinyin change together, so the cases below can look for the new value of each. A
    // search that still used the text from the insert would return 880006 for the old name, where
    // the SQL no longer finds it.
    Execute("UPDATE GOODS SET NAME_ = '新到货品乙', PY_ = 'XDHPY' WHERE ID_ = 880006");
    Execute("INSERT INTO GOODS (ID_, NAME_, CODE_, GOODSCLASS_ID, UNIT, BASEGOODSID, RATE) VALUES "
            "(880007, '待删货品', 'T880007', 10702, '个', 880007, 1)");
    Execute("DELETE FROM GOODS WHERE ID_ = 880007");

    auto& l = admin_->lookup;
    struct Case {
        const char* label;
        // The call is kept as a function so that it runs inside the loop, next to the query for
        // its expected rows. The lambdas hold l by reference, which outlives them in this test.
        std::function<zembra::remoting::Binary()> call;
        std::string expected;  // SQL of the expected GOODS_IDs
        std::int64_t store;
        bool virtualStock;
    };
    // The second argument of the name calls asks for a code match first. With a hit, only that
    // unit comes back, or its base unit from the base call: bar code 6900001001011 gives 30011 or
    // 30010. Without a hit the call searches as usual. An empty text or class 0 gives every goods
    // row. RDB$DATABASE is Firebird's one-row table, used here to turn a constant into a result.
    const std::vector<Case> cases = {
        {"name part", [&] { return l.GetGoodsByName("矿泉", false, 0, false); }, MatchingRows("矿泉", false), 0, false},
        {"pinyin, any case", [&] { return l.GetGoodsByName("kqs", false, 10301, false); }, MatchingRows("KQS", false), 10301, false},
        {"code part, base units", [&] { return l.GetBaseGoodsByName("1001", false, 0, false); }, MatchingRows("1001", true), 0, false},
        {"bar code contained", [&] { return l.GetGoodsByName("6900001001011", false, 0, false); },
         MatchingRows("6900001001011", false), 0, false},
        {"bar code first: that unit alone", [&] { return l.GetGoodsByName("6900001001011", true, 0, false); },
         "SELECT 30011 FROM RDB$DATABASE", 0, false},
        {"bar code first, base units", [&] { return l.GetBaseGoodsByName("6900001001011", true, 0, false); },
         "SELECT 30010 FROM RDB$DATABASE", 0, false},
        {"bar code first without a hit searches", [&] { return l.GetGoodsByName("矿泉", true, 0, false); },
         MatchingRows("矿泉", false), 0, false},
        {"extra code", [&] { return l.GetGoodsByName("xk-8800", false, 0, false); }, MatchingRows("XK-8800", false), 0, false},
        {"extra code first", [&] { return l.GetGoodsByName("XK-880005", true, 0, false); }, "SELECT 30011 FROM RDB$DATABASE", 0, false},
        {"class with sub-classes", [&] { return l.GetGoodsByClassId(10701, 10301, false); }, ClassRows(10701, false), 10301, false},
        {"class, base units", [&] { return l.GetBaseGoodsByClassId(10706, 0, false); }, ClassRows(10706, true), 0, false},
        {"no class: every row", [&] { return l.GetGoodsByClassId(0, 0, false); }, "SELECT ID_ FROM GOODS", 0, false},
        {"no text: every row", [&] { return l.GetGoodsByName("", true, 0, false); }, "SELECT ID_ FROM GOODS", 0, false},
        {"virtual stock, all storehouses", [&] { return l.GetGoodsByName("矿泉", false, 0, true); }, MatchingRows("矿泉", false), 0, true},
        {"virtual stock, one storehouse", [&] { return l.GetGoodsByClassId(10702, 10302, true); }, ClassRows(10702, false), 10302, true},
        {"renamed: the new name", [&] { return l.GetGoodsByName("新到货品", false, 0, false); }, MatchingRows("新到货品", false), 0, false},
        {"renamed: the new pinyin", [&] { return l.GetGoodsByName("xdhp", false, 0, false); }, MatchingRows("XDHP", false), 0, false},
        {"renamed: the old name no more", [&] { return l.GetGoodsByName("临时货品", false, 0, false); }, MatchingRows("临时货品", false), 0, false},
        {"deleted: gone", [&] { return l.GetGoodsByName("待删货品", false, 0, false); }, MatchingRows("待删货品", false), 0, false},
        {"nothing found", [&] { return l.GetGoodsByName("没有这种商品", false, 0, false); }, "SELECT ID_ FROM GOODS WHERE 1 = 0", 0, false},
    };
    for (const auto& c : cases) {
        auto sets = Read(c.call());
        // A fatal check, because the lines after it read sets[0].
        ASSERT_EQ(sets.size(), 1u) << c.label;
        // Both sides are multisets: the order of rows does not matter here, but a row returned
        // twice fails.
        EXPECT_EQ(Column(sets[0], "GOODS_ID"), Ids(c.expected)) << c.label;
        ExpectStockFigures(sets[0], c.store, c.virtualStock, c.label);
    }
    // The virtual stock moved where the orders are: +48 bottles in 门店仓, -5 in 总仓.
    auto water = Read(l.GetBaseGoodsByName("6900001001010", true, 10302, true)).at(0);
    // Taking the difference cancels the stock on hand, so the check needs only the orders. Each
    // storehouse must show its own order alone: a mix-up of the two would give 43 instead of 48 or
    // -5.
    EXPECT_NEAR(water.value("AVAILSTOCKQTY").asDouble() - water.value("STOCKQTY").asDouble(), 48, 1e-6);
    water = Read(l.GetBaseGoodsByName("6900001001010", true, 10301, true)).at(0);
    EXPECT_NEAR(water.value("AVAILSTOCKQTY").asDouble() - water.value("STOCKQTY").asDouble(), -5, 1e-6);
}

// The other pick list checks ignore order, so this test compares the ids as vectors, position by
// position.
TEST_F(LookupTest, PickListRowsComeByPositionWithEachGoodsUnitsAfterItsBase) {
    auto rows = Read(admin_->lookup.GetGoodsByClassId(10702, 0, false)).at(0);
    std::vector<std::int64_t> got;
    for (rows.first(); !rows.eof(); rows.next()) got.push_back(rows.value("GOODS_ID").asInt64());
    std::vector<std::int64_t> expected;
    // Sorting by the base's position, code and id keeps the units of one goods together even when
    // two goods share a position and a code; RATE then orders the units within it. The SQL takes
    // class 10702 alone while the call also takes sub-classes, so the two agree only as long as no
    // goods sit in a class below it.
    for (const auto& r : Rows("SELECT G.ID_ FROM GOODS G JOIN GOODS B ON B.ID_ = G.BASEGOODSID WHERE B.GOODSCLASS_ID = 10702 "
                              "ORDER BY B.POSINDEX, B.CODE_, B.ID_, G.RATE, G.CODE_, G.ID_"))
        expected.push_back(std::stoll(r.at(0)));
    EXPECT_EQ(got, expected);
}

// The limits, set up by plain SQL: 李娜 (10102) works under partner-class control with one class
// and two price lists; 王强 (10103) may use only the partners he made and no discount list.
class LookupLimitsTest : public LookupTest {
protected:
    // Each user's old grants are deleted before new ones go in, so the limits are exactly those
    // written here, whatever the base data held.
    void SetUp() override {
        LookupTest::SetUp();
        // Switches partner-class control on for shop 2. Without it the class grants below would
        // not be what narrows the partners.
        Execute("UPDATE SYSCONFIG SET CURVALUE = '1' WHERE UPPER(NAME_) = 'PARTNERCONTROL' AND SHOPID = 2");
        Execute("DELETE FROM PERMIT_PARTNERCLASS WHERE USER_ID IN (10102, 10103)");
        Execute("INSERT INTO PERMIT_PARTNERCLASS (ID_, USER_ID, PARTNERCLASS_ID) VALUES (881001, 10102, 10405)");
        // 10103 gets every partner class, so that only the rule about his own partners can narrow
        // what he sees. The new ids are derived from the class ids to stay distinct: class 10405
        // becomes 881105.
        Execute("INSERT INTO PERMIT_PARTNERCLASS (ID_, USER_ID, PARTNERCLASS_ID) "
                "SELECT 881100 + ID_ - 10400, 10103, ID_ FROM SYSCLASSES WHERE CLASSTYPE = 'PARTNERCLASS'");
        Execute("DELETE FROM PRICEPERMIT WHERE USERID IN (10102, 10103)");
        Execute("INSERT INTO PRICEPERMIT (ID_, USERID, PRICEID) VALUES (881201, 10102, 1)");
        Execute("INSERT INTO PRICEPERMIT (ID_, USERID, PRICEID) VALUES (881202, 10102, 5)");
        // Every price list is granted to 10103, which is why his expected prices below are the
        // whole of PRICENAMES, in contrast to the two lists of 10102.
        Execute("INSERT INTO PRICEPERMIT (ID_, USERID, PRICEID) SELECT 881300 + ID_, 10103, ID_ FROM PRICENAMES");
        // Nothing is inserted afterwards: having no rows has to mean no discount lists at all, not
        // all of them.
        Execute("DELETE FROM DISCPERMIT WHERE USERID = 10103");
        Execute("DELETE FROM USERPERMIT WHERE USERID = 10103 AND NAME_ = '只允许使用本人创建的往来单位'");
        Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (881401, 10103, '只允许使用本人创建的往来单位', '1')");
        // Gives 10103 partners of his own, so that his expected set is not empty and a path that
        // returned nothing would fail.
        Execute("UPDATE PARTNER SET MAKERID = 10103 WHERE ID_ IN (10502, 10511)");
    }
};

// Asks for the same data in several ways as three users and expects the same ids each time, so
// that a limit missing on one path shows up under that path's label.
TEST_F(LookupLimitsTest, EveryLookupPathKeepsTheUserLimits) {
    // The text ends inside the subquery; each user below adds the id and the closing bracket, and
    // 10103 also the condition on the maker.
    const std::string partnerControl = "SELECT ID_ FROM PARTNER WHERE PARTNERCLASS_ID IN "
                                       "(SELECT PARTNERCLASS_ID FROM PERMIT_PARTNERCLASS WHERE USER_ID = ";
    struct Who {
        std::string user;
        std::string partners, prices, discs;  // SQL of what the user sees
    };
    // User 0 is the administrator and sees everything, which shows that the tables hold more than
    // the limited users get.
    const std::vector<Who> users = {
        {"0", "SELECT ID_ FROM PARTNER", "SELECT ID_ FROM PRICENAMES", "SELECT ID_ FROM DISCNAMES"},
        {"10102", partnerControl + "10102)", "SELECT PRICEID FROM PRICEPERMIT WHERE USERID = 10102",
         "SELECT DISCID FROM DISCPERMIT WHERE USERID = 10102"},
        {"10103", partnerControl + "10103) AND MAKERID = 10103", "SELECT ID_ FROM PRICENAMES", "SELECT ID_ FROM PRICENAMES WHERE 1 = 0"},
    };
    // A time before any change in the data, so that the incremental calls return all the user may
    // see and can be compared with the full lists.
    const zembra::remoting::DateTime longAgo = kv::app::ToDateTime(fb::Timestamp::parse("2000-01-01"));
    for (const auto& who : users) {
        auto c = As(who.user);
        const std::map<std::string, std::string> expected = {
            {"PARTNER", who.partners}, {"VENDOR", who.partners}, {"CONSUMER", who.partners},
            {"PriceNames", who.prices}, {"DiscNames", who.discs}};
        // one call for all five, then each name on each path
        auto all = Read(c->lookup.GetLookups(kvl::StringArray{"PARTNER", "VENDOR", "CONSUMER", "PriceNames", "DiscNames"}, std::nullopt));
        ASSERT_EQ(all.size(), 5u);
        // The datasets come back in the order of the request, so i is right only while this loop
        // lists the names in the same order as the call above.
        std::size_t i = 0;
        for (const char* name : {"PARTNER", "VENDOR", "CONSUMER", "PriceNames", "DiscNames"}) {
            const auto want = Ids(expected.at(name));
            const std::string label = who.user + " " + name;
            EXPECT_EQ(Column(all[i++], "ID_"), want) << label << " GetLookups";
            EXPECT_EQ(Column(Read(c->lookup.GetLookupByLogicalName(name)).at(0), "ID_"), want) << label << " by name";
            EXPECT_EQ(Column(Read(c->lookup.GetLookupIncremental(name, longAgo)).at(0), "ID_"), want) << label << " incremental";
            EXPECT_EQ(Column(Read(c->lookup.GetData(kvl::StringArray{name}, std::nullopt)).at(0), "ID_"), want) << label << " GetData";
        }
        const auto partners = Ids(who.partners);
        EXPECT_EQ(Column(Read(c->lookup.GetPartnerIncremental(longAgo)).at(0), "ID_"), partners) << who.user << " partners changed";
        // Goes through all partners, hidden ones too: asking for a hidden one by its id gives an
        // empty dataset, not an error.
        for (const auto id : Ids("SELECT ID_ FROM PARTNER")) {
            auto one = Read(c->lookup.GetPartnerById(id)).at(0);
            EXPECT_EQ(one.recordCount(), partners.contains(id) ? 1u : 0u) << who.user << " partner " << id;
        }
    }
}

// The storehouse lookup names every shop's storehouses, each marked MAYUSE as the one rule has it
// for the session's user (F_USER_MAY_USE_STOREHOUSE): the branch's storehouse is the branch clerk's
// and not the main shop's clerk's until a PERMIT_SHOP row grants him the branch; a storehouse of no
// shop is the main shop's; the administrator's every one. Each row names the shop the rule takes
// it for (STORESHOP_ID: the main shop for the storehouse of no shop). So on each path that reads
// the lookup.
TEST_F(LookupTest, TheStorehouseLookupMarksTheStorehousesTheUserMayUse) {
    // Sets up the second shop, with 17101 as its clerk; the checks below know it as shop 7 with
    // storehouse 17301.
    AddBranchShop({17101});
    Execute("INSERT INTO STOREHOUSE (ID_, CODE_, NAME_, SHOP_ID, STOREHOUSECLASS_ID) "
            "SELECT 17302, '72', '无店仓', NULL, STOREHOUSECLASS_ID FROM STOREHOUSE WHERE ID_ = 10301");
    const zembra::remoting::DateTime longAgo = kv::app::ToDateTime(fb::Timestamp::parse("2000-01-01"));
    // Runs all the comparisons for one user and returns the ids marked for him, so that the caller
    // can also check them against fixed ids.
    const auto check = [&](const std::string& user, const std::string& shop, const std::string& label) {
        auto c = As(user);
        const std::string usable = "SELECT ID_ FROM STOREHOUSE WHERE ID_ > 0 AND F_USER_MAY_USE_STOREHOUSE(" + user + ", " + shop + ", ID_) = 1";
        const auto marked = [](const zembra::data::Dataset& d) {
            std::multiset<std::int64_t> out;
            // Walking the rows moves the cursor, which a const dataset does not allow, so the walk
            // is done on a copy.
            auto copy = d;
            for (copy.first(); !copy.eof(); copy.next())
                if (copy.value("MAYUSE").asInt64() == 1) out.insert(copy.value("ID_").asInt64());
            return out;
        };
        // The braces make an initializer_list, whose elements are const; this is why the helpers
        // take const datasets and copy them.
        const auto paths = {Read(c->lookup.GetLookups(kvl::StringArray{"STOREHOUSE"}, std::nullopt)).at(0),
                            Read(c->lookup.GetLookupByLogicalName("STOREHOUSE")).at(0),
                            Read(c->lookup.GetLookupIncremental("STOREHOUSE", longAgo)).at(0)};
        // each storehouse with the shop the rule takes it for, as one number: id * 100 + shop
        const auto shops = [](const zembra::data::Dataset& d) {
            std::multiset<std::int64_t> out;
            auto copy = d;
            // Joining both values in one number lets a single multiset check the pairs: storehouse
            // 17302 taken for shop 2 becomes 1730202. This is unambiguous as long as shop ids stay
            // below 100.
            for (copy.first(); !copy.eof(); copy.next()) out.insert(copy.value("ID_").asInt64() * 100 + copy.value("STORESHOP_ID").asInt64());
            return out;
        };
        for (const auto& d : paths) {
            // Storehouses the user may not use are still listed; only MAYUSE tells them apart.
            EXPECT_EQ(Column(d, "ID_"), Ids("SELECT ID_ FROM STOREHOUSE WHERE ID_ > 0")) << label << ": every shop's storehouses";
            EXPECT_EQ(marked(d), Ids(usable)) << label;
            EXPECT_EQ(shops(d), Ids("SELECT ID_ * 100 + F_STOREHOUSE_SHOP(ID_) FROM STOREHOUSE WHERE ID_ > 0")) << label;
        }
        return marked(Read(c->lookup.GetLookupByLogicalName("STOREHOUSE")).at(0));
    };
    const auto every = Ids("SELECT ID_ FROM STOREHOUSE WHERE ID_ > 0");
    EXPECT_EQ(check("0", "2", "administrator"), every);
    const auto mainClerk = check("10101", "2", "main shop's clerk");
    // The check above takes its expectation from the database function, so a wrong rule there
    // could agree with itself. These fixed ids pin down the rule independently.
    EXPECT_TRUE(mainClerk.contains(10301) && mainClerk.contains(17302));
    EXPECT_FALSE(mainClerk.contains(17301));
    const auto branchClerk = check("17101", "7", "branch clerk");
    EXPECT_EQ(branchClerk, (std::multiset<std::int64_t>{17301}));
    Execute("INSERT INTO PERMIT_SHOP (ID_, USER_ID, SHOP_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 10101, 7)");
    // The grant adds to what the clerk already had: his main shop's storehouses and the one of no
    // shop remain, and with the branch's they make up the full list.
    EXPECT_EQ(check("10101", "2", "main shop's clerk granted the branch"), every);
}

// Covers the form of the answer: one dataset for each requested name in the requested order, none
// for an empty request, and an error that starts with the name that could not be served.
TEST_F(LookupTest, GetLookupsStreamsTheNamesInOrderWithTheShopBalancesAndNamesTheOneThatFails) {
    const kvl::StringArray names = {"BILLTYPE", "CONSUMER", "DEPARTMENT", "EMPLOYEES", "GOODSCLASS", "PARTNER", "POS", "SHOP",
                                    "STOREHOUSE", "VENDOR", "ACCOUNT", "PAYMENTTYPE", "STOREHOUSECLASS", "PARTNERCLASS",
                                    "VIPCardClass", "BASEINFOEXPPROPERTIES", "MaterialFlowCompany", "PriceNames", "DiscNames"};
    // The second argument is filled here, while the other calls leave it empty; it must not change
    // the answer.
    auto sets = Read(admin_->lookup.GetLookups(names, kvl::StringArray{"ignored"}));
    ASSERT_EQ(sets.size(), names.size());
    // Names are compared without regard to case, since the request mixes spellings such as
    // BILLTYPE and VIPCardClass.
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(zembra::data::equalsNoCase(sets[i].name(), names[i])) << names[i];
    // the partners carry the shop's balance; storehouses of id 0 or below stay hidden
    auto& partners = sets[5];
    for (partners.first(); !partners.eof(); partners.next()) {
        const auto id = std::to_string(partners.value("ID_").asInt64());
        // The balance is what is to be received less what is to be paid, in shop 2 only. A partner
        // without finance rows there has to show 0.
        EXPECT_NEAR(partners.value("DELTARECIEVE").asDouble(),
                    Number("SELECT COALESCE(SUM(RECIEVE), 0) - COALESCE(SUM(PAY), 0) FROM PARTNERFINACIAL WHERE SHOP_ID = 2 AND PARTNER_ID = " + id),
                    1e-4) << id;
    }
    EXPECT_EQ(Column(sets[8], "ID_"), Ids("SELECT ID_ FROM STOREHOUSE WHERE ID_ > 0"));

    EXPECT_EQ(Read(admin_->lookup.GetLookups(kvl::StringArray{}, std::nullopt)).size(), 0u);
    // SHOP is a good name and comes first, so the refusal has to point at the second one. rfind
    // with position 0 matches only at the start of the text.
    const std::string refusal = Refusal([&] { admin_->lookup.GetLookups(kvl::StringArray{"SHOP", "PARTNRE"}, std::nullopt); });
    EXPECT_EQ(refusal.rfind("PARTNRE", 0), 0u) << refusal;
}

TEST_F(LookupTest, IncrementalReadsTakeRowsChangedAtOrAfterTheTimeAndTablesWithoutTimesWhole) {
    // The rows get exactly the time that is asked for below, so a read that took only later rows
    // would miss them.
    Execute("UPDATE PRICENAMES SET MD_ = '2030-02-01 10:00:00' WHERE ID_ = 2");
    // Only the finance row of 10503 changes, not the partner itself. He must still come back,
    // because the partner rows carry the balance computed from it.
    Execute("UPDATE PARTNERFINACIAL SET MD_ = '2030-02-01 10:00:00' WHERE PARTNER_ID = 10503 AND SHOP_ID = 2");
    Execute("UPDATE PARTNER SET MD_ = '2030-02-01 10:00:00' WHERE ID_ = 10504");
    const auto at = kv::app::ToDateTime(fb::Timestamp::parse("2030-02-01 10:00:00"));
    EXPECT_EQ(Column(Read(admin_->lookup.GetLookupIncremental("PRICENAMES", at)).at(0), "ID_"),
              Ids("SELECT ID_ FROM PRICENAMES WHERE MD_ >= '2030-02-01 10:00:00'"));
    // This table is read whole whatever the time, so the expected set has no condition on MD_.
    EXPECT_EQ(Column(Read(admin_->lookup.GetLookupIncremental("BASEINFOEXPPROPERTIES", at)).at(0), "ID_"),
              Ids("SELECT ID_ FROM BASEINFOEXPPROPERTIES"));
    // Each partner is expected once: 10503 through his finance row and 10504 through his own.
    EXPECT_EQ(Column(Read(admin_->lookup.GetPartnerIncremental(at)).at(0), "ID_"), (std::multiset<std::int64_t>{10503, 10504}));
}

// Sends the same change twice, first as an ordinary user and then as the administrator, so that
// the user alone explains the different outcome.
TEST_F(LookupTest, DirectWritesToLookupTablesAreTheAdministratorsAlone) {
    auto shops = Read(admin_->lookup.GetData(kvl::StringArray{"SHOP"}, std::nullopt)).at(0);
    shops.first();
    shops.edit();
    shops.setValue("NAME_", std::string("总店（改）"));
    shops.post();
    // The delta carries the edit made on the local dataset; nothing reaches the database until
    // UpdateData is called with it.
    const std::vector<zembra::data::Delta> deltas{zembra::data::makeDelta(shops)};
    auto user = As("10101");
    EXPECT_NE(Refusal([&] { user->lookup.UpdateData(zembra::data::writeDeltas(deltas)); }), "<no error>");
    // An error alone is not enough: the row is read again to show that the refused call left the
    // old name in place. This has to come before the administrator's write, which sets the new
    // name.
    EXPECT_NE(Scalar("SELECT NAME_ FROM SHOP WHERE ID_ = " + std::to_string(shops.value("ID_").asInt64())), "总店（改）");
    admin_->lookup.UpdateData(zembra::data::writeDeltas(deltas));
    EXPECT_EQ(Scalar("SELECT NAME_ FROM SHOP WHERE ID_ = " + std::to_string(shops.value("ID_").asInt64())), "总店（改）");
}

} // namespace
