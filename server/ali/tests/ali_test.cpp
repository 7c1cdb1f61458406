// The online-shop service over TCP with the generated proxies, on a fresh demo account set: an order
// saved with its four tables and read back, the order list's period, status and buyer, who reads and
// writes which shop's orders (the sale screen's rights, the order's shop, the order id given, a paid
// order's money, the sale an order is tied to), and who may use the generic operations on the
// shop's tables and tokens.
#include "server_fixture.hpp"

#include "kv/ali/AliService.hpp"
#include "kv/app/ValueConversion.hpp"
#include "kv/server/ServerObject.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/db/query_text.hpp"

#include <functional>
#include <map>
#include <set>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;
// One logged-in connection with its proxy. The base is constructed first, so channel already
// exists when service is built on it. User 0, the default, is the administrator, whom the
// service's own checks let through.
struct Client : LoggedInChannel {
    explicit Client(std::uint16_t port, std::int64_t user = 0) : LoggedInChannel(port, user), service(channel) {}
    kvl::TkvAliService_Proxy service;
};
using zembra::fb::Timestamp;

constexpr std::int64_t kClerk = 10102;        // a demo clerk of the main shop 2, every right of the bill screens
constexpr std::int64_t kDraftsOnly = 10106;    // opens the bill screens, makes and changes drafts: no void, post, delete
constexpr std::int64_t kNoSaleScreen = 10104;  // every right but those of the sale screen (removed below)
constexpr std::int64_t kBranchClerk = 17101;   // the clerk of shop 7 (AddBranchShop)
constexpr std::int64_t kGrantedClerk = 17102;  // a clerk of shop 7 granted the main shop too
// This id is matched with PERMIT.ACTIONID in ShopOrders to take the sale screen away from
// kNoSaleScreen.
constexpr std::int64_t kSaleScreen = 0x14EFB33201049FD0;  // 销售出库单


// A text without a time of day is midnight: At("2026-03-04") as an end leaves out an order created
// at 2026-03-04 00:00:00.
rm::DateTime At(const char* text) { return kv::app::ToDateTime(Timestamp::parse(text)); }

// The ids of every row of every dataset of an answer.
std::set<std::int64_t> AllIds(const rm::Binary& stream) {
    // The tables' ids fall into one set, so the fixtures give every row an id of its own. Order
    // 2001 reads back as 2001, 2011, 2021 and 2031; an id used in two tables would hide a missing
    // row.
    std::set<std::int64_t> ids;
    for (auto& set : data::readDatasets(stream))
        for (set.first(); !set.eof(); set.next()) ids.insert(set.value("ID_").asInt64());
    return ids;
}

// The ids of the first dataset only, which is all that QueryOrder answers. An answer with no
// dataset makes at(0) throw and fails the test, where an empty set would look like an empty list.
std::set<std::int64_t> Ids(const rm::Binary& stream) {
    auto sets = data::readDatasets(stream);
    std::set<std::int64_t> ids;
    for (sets.at(0).first(); !sets.at(0).eof(); sets.at(0).next()) ids.insert(sets.at(0).value("ID_").asInt64());
    return ids;
}

// Fixture for the service's tests: rows are planted and checked by plain SQL, and the calls under
// test go through clients logged in as different users. The administrator's client stays open for
// the whole test, because other users' deltas are also built from what it reads.
class AliTest : public ServerTest {
protected:
    void SetUp() override {
        // The class is registered before the base set-up, and the administrator connects after it,
        // when module_ has a port to give.
        kv::ali::RegisterAliService();
        ServerTest::SetUp();
        admin_ = std::make_unique<Client>(module_->Port());
    }
    void TearDown() override {
        // The client goes first, as its channel is connected to the module that the base tears
        // down.
        admin_.reset();
        ServerTest::TearDown();
    }
    // Each call logs in anew, so the tests that loop over many cases keep one client per user.
    std::unique_ptr<Client> As(std::int64_t user) { return std::make_unique<Client>(module_->Port(), user); }

    // SHOP_ID and GMTPAYMENT stay null, which makes the order an unpaid one of the main shop. The
    // texts are spliced into the statement as they are, so they must not contain a quote.
    void Order(std::int64_t id, const char* created, const char* status, const char* buyer) {
        Execute("INSERT INTO ALI_ORDER (ID_, CD_, MD_, GMTCREATE, STATUS, BUYERMEMBERID) VALUES (" + std::to_string(id) +
                ", CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, '" + created + "', '" + status + "', '" + buyer + "')");
    }

    // The expected ids are taken from the first column over a separate attachment, past the
    // service and its rights. As a set they compare without regard to row order.
    std::set<std::int64_t> SqlIds(const std::string& sql) {
        std::set<std::int64_t> ids;
        fb::Attachment att = Attach();
        for (const auto& row : zembra::db::queryRows(att, sql)) ids.insert(std::stoll(row.at(0)));
        return ids;
    }

    // Orders of two shops: the main shop's paid order 2001 (99.00, one line, invoice and
    // logistics) and unpaid order 2002 stored without a shop, shop 7's unpaid order 7001, logistics
    // 9931 of no order; a draft sale 47300 of shop 7 beside the demo's posted sales of the main shop.
    void ShopOrders() {
        AddBranchShop({kBranchClerk, kGrantedClerk});
        // The grant comes on top of shop 7, so this clerk's order list covers both shops, while
        // kBranchClerk's covers shop 7 alone.
        Execute("INSERT INTO PERMIT_SHOP (ID_, USER_ID, SHOP_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 17102, 2)");
        // Only the sale screen's permits go. The user keeps the rest, so a refusal shows that
        // orders are governed by that screen and not by bill rights in general.
        Execute("DELETE FROM PERMIT WHERE USER_ID = 10104 AND ACTIONID = " + std::to_string(kSaleScreen));
        const std::string order = "INSERT INTO ALI_ORDER (ID_, CD_, MD_, GMTCREATE, GMTPAYMENT, STATUS, BUYERMEMBERID, BUYERPHONE, "
                                  "SUMPAYMENT, SHOP_ID) VALUES ";
        // GMTPAYMENT is what makes the order paid: ReadOrder looks at whether it is null and never
        // at STATUS.
        Execute(order + "(2001, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, '2026-03-01 09:00:00', '2026-03-01 09:05:00', "
                        "'waitsellersend', 'buyer-a', '13700000001', 99.00, 2)");
        // The null shop is deliberate: ReadOrder turns both null and 0 into shop 2, so this order
        // must behave like one of the main shop.
        Execute(order + "(2002, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, '2026-03-02 09:00:00', NULL, 'waitbuyerpay', 'buyer-b', "
                        "'13700000002', 50.00, NULL)");
        Execute(order + "(7001, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, '2026-03-03 09:00:00', NULL, 'waitbuyerpay', 'buyer-c', "
                        "'13700000003', 30.00, 7)");
        // Price and quantity are part of the money text that SaveOrderBill compares before and
        // after. For 2001 the line adds the id 2011, the price 99.00 and the quantity 1, so
        // repricing or removing the line changes the text even if the order row is untouched.
        const std::string line = "INSERT INTO ALI_ORDER_ENTRY (ID_, CD_, MD_, ORDER_ID, PRODUCTNAME, PRICE, QUANTITY) VALUES ";
        Execute(line + "(2011, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, 2001, '网店商品', 99.00, 1)");
        Execute(line + "(2012, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, 2002, '网店商品', 25.00, 2)");
        Execute(line + "(7011, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, 7001, '网店商品', 30.00, 1)");
        Execute("INSERT INTO ALI_ORDER_INVOICE (ID_, CD_, MD_, ORDER_ID, RECEIVEPHONE) VALUES (2021, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, "
                "2001, '13700000001')");
        Execute("INSERT INTO ALI_ORDER_LOGISTICS (ID_, CD_, MD_, ORDER_ID, TOMOBILE) VALUES (2031, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, "
                "2001, '13700000001')");
        // Order 9901 has no ALI_ORDER row, so no shop can be found for it. The administrator is
        // shown this row; any other user gets four empty tables, because GetOrderBill then adds a
        // condition that ID_ is null.
        Execute("INSERT INTO ALI_ORDER_LOGISTICS (ID_, CD_, MD_, ORDER_ID, TOMOBILE) VALUES (9931, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, "
                "9901, '13700000009')");
        // The sale is copied from bill 41300 so that the columns not under test hold plausible
        // values. Type 109 is the sale type the service asks for, so when a main shop order is
        // tied to this bill, the shop alone is the reason for the refusal.
        Execute("INSERT INTO BILL (ID_, CD_, MD_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, BILLMAKER_ID, OPERATOR_ID, "
                "PARTNER_ID, BILLSTATUS, DISCRATE, TAXRATE, TOTALMONEY, CURMONEY, LEFTMONEY, GIVEUPMONEY, MOVEMODE) "
                "SELECT 47300, CD_, MD_, 'XSCKD-7', BILLDATE, 109, 7, 17301, 17101, 17101, PARTNER_ID, 0, DISCRATE, TAXRATE, TOTALMONEY, "
                "CURMONEY, LEFTMONEY, GIVEUPMONEY, MOVEMODE FROM BILL WHERE ID_ = 41300");
    }
    // The delta of a stored order as the administrator reads it, after `edit`.
    rm::Binary Edited(std::int64_t order, const std::function<void(std::vector<data::Dataset>&)>& edit) {
        // Reading as the administrator lets a case build a delta for an order its user could not
        // read, so the test reaches the checks of SaveOrderBill itself. The edit gets the tables
        // in a fixed order: 0 the order, 1 its lines, 2 the invoice, 3 the logistics.
        auto tables = data::readDatasets(admin_->service.GetOrderBill(order, std::nullopt));
        edit(tables);
        std::vector<data::Delta> deltas;
        // Every table gets a delta, edited or not; SaveOrderBill passes over those without
        // changes.
        for (auto& t : tables) deltas.push_back(data::makeDelta(t));
        return data::writeDeltas(deltas);
    }
    // Every order and line as stored.
    std::string Orders() {
        // The text is a snapshot to compare before and after a refused save. Nullable columns
        // become '-' because one null would make the whole concatenation null and drop the row
        // from the list. Sorting keeps two snapshots of the same data equal. Invoices and
        // logistics are not part of it.
        return Scalar("SELECT LIST(T, ' | ') FROM (SELECT ID_ || ':' || COALESCE(SHOP_ID, '-') || ':' || COALESCE(SUMPAYMENT, '-') || ':' || "
                      "COALESCE(GMTPAYMENT, '-') || ':' || COALESCE(SALEBILL_ID, '-') || ':' || COALESCE(STATUS, '-') T FROM ALI_ORDER "
                      "UNION ALL SELECT ID_ || ':' || ORDER_ID || ':' || PRICE || 'x' || QUANTITY FROM ALI_ORDER_ENTRY ORDER BY 1)");
    }

    std::unique_ptr<Client> admin_;
};

// Changes one field of the first row, which is enough since the fixture's orders have one row per
// table. The change counts only after post, so makeDelta must come later.
void Set(data::Dataset& table, const char* field, data::Value value) {
    table.first();
    table.edit();
    table.setValue(field, std::move(value));
    table.post();
}

// Saves one order twice from the same builder, first with a line that must fail and then with a
// good one, and checks the stored rows by SQL as well as through GetOrderBill.
TEST_F(AliTest, AnOrderIsSavedWithItsFourTablesInOneTransactionAndReadBack) {
    auto clerk = As(kClerk);  // a clerk with the sale screen's rights
    auto& a = clerk->service;
    // No order has the id -1, yet the four datasets come back with their fields, so the same call
    // also supplies the blank tables that build appends to.
    auto tables = data::readDatasets(a.GetOrderBill(-1, std::nullopt));
    ASSERT_EQ(tables.size(), 4u) << "an unknown order gives its four tables empty";
    const std::vector<std::string> names{"ALI_ORDER", "ALI_ORDER_ENTRY", "ALI_ORDER_INVOICE", "ALI_ORDER_LOGISTICS"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tables[i].name(), names[i]);
        EXPECT_EQ(tables[i].recordCount(), 0u) << names[i];
    }
    const std::int64_t order = 880001;
    // The line's id is a parameter so that the same order can be sent once with an id already
    // taken and once with a free one. CD_, MD_ and SHOP_ID are left unset, as the service has to
    // fill them.
    auto build = [&](std::int64_t lineId) {
        auto t = data::readDatasets(a.GetOrderBill(-1, std::nullopt));
        t[0].append();
        t[0].setValue("ID_", order);
        t[0].setValue("STATUS", std::string("waitbuyerpay"));
        t[0].setValue("GMTCREATE", Timestamp::parse("2026-03-01 09:00:00"));
        t[0].post();
        const std::vector<std::pair<std::int64_t, const char*>> rows{{lineId, "PRODUCTNAME"}, {order + 2, "INVOICEID"},
                                                                     {order + 3, "LOGISTICSBILLNO"}};
        // Row i belongs to table i + 1, since table 0 is the order. Each writes its own text, 值0
        // to the line, 值1 to the invoice and 值2 to the logistics, so rows landing in the wrong
        // table would show.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto& d = t[i + 1];
            d.append();
            d.setValue("ID_", rows[i].first);
            d.setValue("ORDER_ID", order);
            d.setValue(rows[i].second, std::string("值") + std::to_string(i));
            d.post();
        }
        std::vector<data::Delta> deltas;
        for (auto& d : t) deltas.push_back(data::makeDelta(d));
        return data::writeDeltas(deltas);
    };
    // a failing line leaves nothing of the order behind
    Execute("INSERT INTO ALI_ORDER (ID_, CD_, MD_) VALUES (880900, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)");
    Execute("INSERT INTO ALI_ORDER_ENTRY (ID_, CD_, MD_, ORDER_ID) VALUES (880901, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, 880900)");
    // 880901 is already a line of order 880900. Which check refuses it does not matter here, so
    // any error text is accepted; the count below is the real test.
    EXPECT_NE(Refusal([&] { a.SaveOrderBill(order, build(880901)); }), "<no error>");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ALI_ORDER WHERE ID_ = 880001"), "0");

    // The line now gets 880002, next to invoice 880003 and logistics 880004. The order id is the
    // same as in the failed attempt, so this would also fail if that attempt had left a row.
    a.SaveOrderBill(order, build(order + 1));
    // All four tables are checked in one text. A missing line, invoice or logistics row would make
    // its subquery null and with it the whole result, so the comparison cannot pass with a part
    // absent.
    EXPECT_EQ(Scalar("SELECT (SELECT COUNT(*) FROM ALI_ORDER WHERE ID_ = 880001 AND CD_ IS NOT NULL AND MD_ IS NOT NULL) || '/' || "
                     "(SELECT PRODUCTNAME FROM ALI_ORDER_ENTRY WHERE ORDER_ID = 880001) || '/' || "
                     "(SELECT INVOICEID FROM ALI_ORDER_INVOICE WHERE ORDER_ID = 880001) || '/' || "
                     "(SELECT LOGISTICSBILLNO FROM ALI_ORDER_LOGISTICS WHERE ORDER_ID = 880001) FROM RDB$DATABASE"),
              "1/值0/值1/值2");
    tables = data::readDatasets(a.GetOrderBill(order, std::nullopt));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(tables[i].recordCount(), 1u) << names[i];
    EXPECT_EQ(tables[3].value("LOGISTICSBILLNO").asString(), "值2");
    // The builder sent no shop, so the value comes from the update that SaveOrderBill runs after
    // applying the deltas.
    EXPECT_EQ(Scalar("SELECT SHOP_ID FROM ALI_ORDER WHERE ID_ = 880001"), "2") << "a new order of no shop is the session's";
}

// Runs the list and single orders for users with different shops and rights. A permitted call must
// return exactly the ids that plain SQL finds, and a refused one must give the exact message,
// which tells a missing screen right from a foreign shop.
TEST_F(AliTest, OrdersAreReadByTheSaleScreensUsersOfTheOrdersShop) {
    ShopOrders();
    // The refusal quotes the shop's name, so it is read from the demo data rather than written
    // into the test.
    const std::string mainShop = Scalar("SELECT NAME_ FROM SHOP WHERE ID_ = 2");
    const std::string noOpen = "您没有此单据的使用权限！";
    auto otherShop = [](const std::string& shop) { return "这是门店“" + shop + "”的网店订单，您没有该门店的权限！"; };
    using Call = std::function<rm::Binary(kvl::TkvAliService_Proxy&)>;
    // The period covers all the planted orders, and neither status nor buyer narrows it, so any
    // difference between users comes from the shop condition.
    const Call list = [](kvl::TkvAliService_Proxy& a) { return a.QueryOrder(At("2026-01-01"), At("2027-01-01"), "all", ""); };
    // The inner function captures the id by value because it is called long after this one has
    // returned.
    auto order = [](std::int64_t id) -> Call { return [id](kvl::TkvAliService_Proxy& a) { return a.GetOrderBill(id, std::nullopt); }; };
    // The expectation repeats the service's rule for a missing shop: for "(2)" it finds 2001 and
    // also 2002, whose SHOP_ID is null; for "(7)" it finds 7001.
    const std::string ofShops = "SELECT ID_ FROM ALI_ORDER WHERE COALESCE(NULLIF(SHOP_ID, 0), 2) IN ";
    // Gives the ids of one order over its four tables: 2001, 2011, 2021 and 2031 for the paid
    // order, and only 9931 for 9901.
    auto rowsOf = [](std::int64_t id) {
        const std::string o = std::to_string(id);
        return "SELECT ID_ FROM ALI_ORDER WHERE ID_ = " + o + " UNION ALL SELECT ID_ FROM ALI_ORDER_ENTRY WHERE ORDER_ID = " + o +
               " UNION ALL SELECT ID_ FROM ALI_ORDER_INVOICE WHERE ORDER_ID = " + o +
               " UNION ALL SELECT ID_ FROM ALI_ORDER_LOGISTICS WHERE ORDER_ID = " + o;
    };
    struct Case {
        const char* label;
        std::int64_t user;
        Call call;
        std::string sql;      // the rows answered, by plain SQL
        std::string refusal;  // or the refusal
    };
    // The screen right is checked before the order is read, so kNoSaleScreen gets the screen's
    // message even for an order of a shop he may act for. The generic reads are refused by dataset
    // name whatever the shop, and the lower-case ali_order_entry shows that capitals in the name
    // make no difference.
    const Case cases[] = {
        {"list, administrator", 0, list, "SELECT ID_ FROM ALI_ORDER", ""},
        {"list, clerk of the main shop", kClerk, list, ofShops + "(2)", ""},
        {"list, drafts-only user", kDraftsOnly, list, ofShops + "(2)", ""},
        {"list, clerk of shop 7", kBranchClerk, list, ofShops + "(7)", ""},
        {"list, clerk of shop 7 granted the main shop", kGrantedClerk, list, ofShops + "(2, 7)", ""},
        {"list, clerk without the sale screen", kNoSaleScreen, list, "", noOpen},
        {"paid order, clerk of the main shop", kClerk, order(2001), rowsOf(2001), ""},
        {"order of no shop, clerk of the main shop", kClerk, order(2002), rowsOf(2002), ""},
        {"paid order, clerk of shop 7", kBranchClerk, order(2001), "", otherShop(mainShop)},
        {"paid order, clerk of shop 7 granted the main shop", kGrantedClerk, order(2001), rowsOf(2001), ""},
        {"paid order, clerk without the sale screen", kNoSaleScreen, order(2001), "", noOpen},
        {"order of shop 7, its clerk", kBranchClerk, order(7001), rowsOf(7001), ""},
        {"order of shop 7, clerk of the main shop", kClerk, order(7001), "", otherShop("城东分店")},
        {"logistics of no order, administrator", 0, order(9901), rowsOf(9901), ""},
        {"logistics of no order, clerk of the main shop", kClerk, order(9901), "SELECT ID_ FROM ALI_ORDER WHERE 1 = 0", ""},
        {"orders read generically", kClerk,
         [](kvl::TkvAliService_Proxy& a) { return a.GetData(kvl::StringArray{"ALI_ORDER"}, std::nullopt); }, "",
         "只有系统管理员可以执行此操作！"},
        {"lines read generically", kBranchClerk,
         [](kvl::TkvAliService_Proxy& a) { return a.GetData(kvl::StringArray{"ali_order_entry"}, std::nullopt); }, "",
         "只有系统管理员可以执行此操作！"},
    };
    // One login per user serves all his cases. A new map entry holds a null pointer, which is the
    // sign to log in.
    std::map<std::int64_t, std::unique_ptr<Client>> clients;
    for (const auto& c : cases) {
        auto& client = clients[c.user];
        if (!client) client = As(c.user);
        if (c.refusal.empty()) {
            std::set<std::int64_t> ids;
            // The call runs inside Refusal so that an unexpected error is reported with its text
            // and the case's label, and the remaining cases still run.
            EXPECT_EQ(Refusal([&] { ids = AllIds(c.call(client->service)); }), "<no error>") << c.label;
            EXPECT_EQ(ids, SqlIds(c.sql)) << c.label;
        } else {
            EXPECT_EQ(Refusal([&] { (void)c.call(client->service); }), c.refusal) << c.label;
        }
    }
}

// Sends deltas for stored and new orders and checks that each is either saved with the expected
// value or refused with every order and line unchanged. The message tells which rule stopped it:
// the bill right, the row's order, the shop, the payment or the tied sale.
TEST_F(AliTest, AnOrderIsWrittenAsASaleOfItsShopUnderTheIdGivenAndItsPaidMoneyIsThePlatformsRecord) {
    ShopOrders();
    const std::string mainShop = Scalar("SELECT NAME_ FROM SHOP WHERE ID_ = 2");
    const std::string foreign = "保存的数据不属于当前单据，不能保存！";
    const std::string paid = "网店订单已付款，不能修改它的金额！";
    const std::string notASale = "网店订单只能关联本门店的销售出库单！";
    // Returns a function instead of a delta, so the order is read only when its case runs and
    // includes what earlier cases saved. The arguments are captured by value to last until then.
    auto edit = [&](std::int64_t id, const char* field, data::Value value) {
        return [this, id, field, value] { return Edited(id, [&](auto& t) { Set(t[0], field, value); }); };
    };
    struct Case {
        const char* label;
        std::int64_t user;
        // Usually the order the delta was read from. Where the two differ, the rows do not belong
        // to the order named, and the save must be refused for that.
        std::int64_t orderId;  // the id the call names
        std::function<rm::Binary()> delta;
        std::string refusal;   // empty: saved
        std::string sql;       // then this query answers `stored`
        std::string stored;
    };
    // The cases share one database and run in this order, the refused ones first, so the stored
    // orders are still as planted when those run. Lowering 2001 from 99.00 to 0.01 changes its
    // money text. Clearing GMTPAYMENT does not help, because whether the order was paid is taken
    // from the state before the save. A new STATUS is not part of the money text, so shipping a
    // paid order passes. Bill 41300 is refused for order 7001 even to a clerk of both shops, since
    // the bill's shop 2 is not the order's shop 7.
    const Case cases[] = {
        {"drafts-only user lowers a paid order's sum", kDraftsOnly, 2001, edit(2001, "SUMPAYMENT", 0.01), paid},
        {"drafts-only user ties the paid order to a posted sale at a lower sum", kDraftsOnly, 2001,
         [&] { return Edited(2001, [](auto& t) { Set(t[0], "SALEBILL_ID", std::int64_t{41300}); Set(t[0], "SUMPAYMENT", 0.01); }); }, paid},
        {"clerk lowers a paid order's line", kClerk, 2001, [&] { return Edited(2001, [](auto& t) { Set(t[1], "PRICE", 0.01); }); }, paid},
        {"clerk deletes a paid order's line", kClerk, 2001, [&] { return Edited(2001, [](auto& t) { t[1].first(); t[1].remove(); }); },
         paid},
        {"clerk clears a paid order's payment", kClerk, 2001, edit(2001, "GMTPAYMENT", data::Value()), paid},
        {"clerk of shop 7 deletes the main shop's line", kBranchClerk, 2001,
         [&] { return Edited(2001, [](auto& t) { t[1].first(); t[1].remove(); }); }, "这是门店“" + mainShop + "”的网店订单，您没有该门店的权限！"},
        {"clerk of shop 7 deletes it under his own order's id", kBranchClerk, 7001,
         [&] { return Edited(2001, [](auto& t) { t[1].first(); t[1].remove(); }); }, foreign},
        {"clerk saves an order under another order's id", kClerk, 2001, edit(2002, "STATUS", std::string("success")), foreign},
        {"clerk of shop 7 moves his order to the main shop", kBranchClerk, 7001, edit(7001, "SHOP_ID", std::int64_t{2}),
         "这是门店“" + mainShop + "”的网店订单，您没有该门店的权限！"},
        {"clerk without the sale screen changes a status", kNoSaleScreen, 2002, edit(2002, "STATUS", std::string("success")),
         "您没有此单据的修改权限！"},
        {"drafts-only user deletes an unpaid order", kDraftsOnly, 2002,
         [&] { return Edited(2002, [](auto& t) { t[1].first(); t[1].remove(); t[0].first(); t[0].remove(); }); },
         "您没有此单据的删除权限！"},
        {"clerk ties an order to shop 7's sale", kClerk, 2002, edit(2002, "SALEBILL_ID", std::int64_t{47300}), notASale},
        {"clerk ties an order to a purchase", kClerk, 2002, edit(2002, "SALEBILL_ID", std::int64_t{41100}), notASale},
        {"clerk of shop 7 granted the main shop ties his order to its sale", kGrantedClerk, 7001,
         edit(7001, "SALEBILL_ID", std::int64_t{41300}), notASale},
        // what each may do
        {"drafts-only user reprices an unpaid order", kDraftsOnly, 2002, edit(2002, "SUMPAYMENT", 45.0), "",
         "SELECT SUMPAYMENT FROM ALI_ORDER WHERE ID_ = 2002", "45.0000"},
        {"clerk ties an order to a posted sale of its shop", kClerk, 2002, edit(2002, "SALEBILL_ID", std::int64_t{41300}), "",
         "SELECT SALEBILL_ID FROM ALI_ORDER WHERE ID_ = 2002", "41300"},
        {"clerk of shop 7 ties his order to his shop's sale", kBranchClerk, 7001, edit(7001, "SALEBILL_ID", std::int64_t{47300}), "",
         "SELECT SALEBILL_ID FROM ALI_ORDER WHERE ID_ = 7001", "47300"},
        {"clerk marks a paid order shipped", kClerk, 2001, edit(2001, "STATUS", std::string("waitbuyerreceive")), "",
         "SELECT STATUS || ':' || SUMPAYMENT FROM ALI_ORDER WHERE ID_ = 2001", "waitbuyerreceive:99.0000"},
        {"administrator brings in the platform's refund of a paid order", 0, 2001, edit(2001, "SUMPAYMENT", 89.0), "",
         "SELECT SUMPAYMENT FROM ALI_ORDER WHERE ID_ = 2001", "89.0000"},
        {"clerk of shop 7 takes a new order", kBranchClerk, 7002,
         [&] {
             // The order is built on blank tables and names no shop, so the expected 7 can come
             // only from the clerk's session. The main shop would be 2.
             auto t = data::readDatasets(admin_->service.GetOrderBill(-1, std::nullopt));
             t[0].append();
             t[0].setValue("ID_", std::int64_t{7002});
             t[0].setValue("STATUS", std::string("waitbuyerpay"));
             t[0].post();
             // Only the order's own delta is sent; SaveOrderBill skips a table it finds no delta
             // for.
             const data::Delta d = data::makeDelta(t[0]);
             return data::writeDeltas(std::span<const data::Delta>(&d, 1));
         },
         "", "SELECT SHOP_ID FROM ALI_ORDER WHERE ID_ = 7002", "7"},
    };
    std::map<std::int64_t, std::unique_ptr<Client>> clients;
    for (const auto& c : cases) {
        auto& client = clients[c.user];
        if (!client) client = As(c.user);
        // The delta is built outside Refusal, so a failure while preparing it cannot pass for the
        // service's refusal. It is applied only by the call below, hence the snapshot still shows
        // the state before the save.
        const rm::Binary delta = c.delta();
        const std::string before = Orders();
        EXPECT_EQ(Refusal([&] { client->service.SaveOrderBill(c.orderId, delta); }), c.refusal.empty() ? "<no error>" : c.refusal)
            << c.label;
        // The amounts are compared as the database prints them, with four decimals: 45.0 comes
        // back as 45.0000. After a refusal the snapshot must be equal to the earlier one, so a
        // change that was applied and then refused has to be rolled back.
        if (c.refusal.empty()) EXPECT_EQ(Scalar(c.sql), c.stored) << c.label;
        else EXPECT_EQ(Orders(), before) << c.label;
    }
}

// Four orders are placed on and between the limits of the periods, and each case lists the ids it
// must return, so a wrong comparison at either end shows as one id too many or too few.
TEST_F(AliTest, QueryOrderTakesThePeriodWithoutItsEndAndAllAsEveryStatus) {
    Order(1, "2026-03-01 00:00:00", "success", "buyer-a");
    Order(2, "2026-03-02 12:00:00", "waitbuyerpay", "buyer-b");
    Order(3, "2026-03-03 00:00:00", "All", "buyer-a");  // a status text that happens to read "All"
    Order(4, "2026-03-04 00:00:00", "success", "buyer-b");  // exactly at the end
    struct Case {
        const char* label;
        const char* start;
        const char* end;
        const char* status;
        const char* buyer;
        std::set<std::int64_t> expected;
    };
    // From 03-01 to 03-04 the list holds 1, created exactly at the start, but not 4, created
    // exactly at the end. With both limits at 12:00:00 on 03-02 nothing fits, and an end one
    // second later lets order 2 in.
    const Case cases[] = {
        {"all", "2026-03-01", "2026-03-04", "all", "", {1, 2, 3}},
        {"(all)", "2026-03-01", "2026-03-04", "(all)", "", {1, 2, 3}},
        {"empty status", "2026-03-01", "2026-03-04", "", "", {1, 2, 3}},
        {"All is a status text", "2026-03-01", "2026-03-04", "All", "", {3}},
        {"(ALL) is a status text", "2026-03-01", "2026-03-04", "(ALL)", "", {}},
        {"one status", "2026-03-01", "2026-03-05", "success", "", {1, 4}},
        {"one buyer", "2026-03-01", "2026-03-05", "all", "buyer-b", {2, 4}},
        {"status and buyer", "2026-03-01", "2026-03-05", "success", "buyer-b", {4}},
        {"end equal to the start", "2026-03-02 12:00:00", "2026-03-02 12:00:00", "all", "", {}},
        {"start included", "2026-03-02 12:00:00", "2026-03-02 12:00:01", "", "", {2}},
    };
    // A clerk is used instead of the administrator, so the filters are tested together with the
    // shop condition. The orders carry no shop and count as the main shop's, which is his.
    auto clerk = As(kClerk);
    for (const auto& c : cases)
        EXPECT_EQ(Ids(clerk->service.QueryOrder(At(c.start), At(c.end), c.status, c.buyer)), c.expected) << c.label;
}

// Tries the generic operations first as a clerk, who must be refused, and then as the
// administrator, with the same offer delta, so that the refusals cannot be put down to bad data.
TEST_F(AliTest, ShopTablesAreWrittenAndTokensReadByTheAdministratorAlone) {
    Execute("INSERT INTO ALI_TOKENS (ID_, CD_, MD_, USERID, ACCESSTOKEN, REFRESHTOKEN) VALUES "
            "(880001, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, 'shop', 'secret-access-1', 'secret-refresh-1')");
    auto clerk = As(kClerk);
    auto& a = clerk->service;
    // The administrator reads the empty table to get a dataset with its fields; the clerk's later
    // write then fails on his rights alone.
    auto goods = data::readDatasets(admin_->service.GetData(kvl::StringArray{"ALI_GOODS"}, std::nullopt));
    goods[0].append();
    goods[0].setValue("ID_", std::int64_t(880002));
    goods[0].setValue("SUBJECT", std::string("网店商品"));
    goods[0].post();
    const data::Delta d = data::makeDelta(goods[0]);
    const rm::Binary goodsDelta = data::writeDeltas(std::span<const data::Delta>(&d, 1));

    const char* refused = "只有系统管理员可以执行此操作！";
    struct Case {
        const char* label;
        std::function<void()> call;
    };
    // The command name need not exist: ExecuteCommandEx checks the user before it looks at the
    // command. Writing is closed for every dataset, so the offers are refused although ALI_GOODS
    // is not in the list of rights by name.
    const Case cases[] = {
        {"read tokens", [&] { (void)a.GetData(kvl::StringArray{"ALI_ORDER", "ali_tokens"}, std::nullopt); }},
        {"write offers", [&] { (void)a.UpdateData(goodsDelta); }},
        {"command", [&] { (void)a.ExecuteCommand("ANY", std::nullopt); }},
        {"told of token changes", [&] { a.RegisterForDataChangeNotification("ALI_TOKENS"); }},
    };
    for (const auto& c : cases) EXPECT_EQ(Refusal(c.call), refused) << c.label;
    // No offer was stored by the refused write, so the row found further down is the
    // administrator's.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ALI_GOODS"), "0");
    // the platform's other tables by their names too: no screen of a clerk reads them
    EXPECT_EQ(Refusal([&] { (void)a.GetData(kvl::StringArray{"ALI_MEMBER"}, std::nullopt); }), "只有系统管理员可以读取“ALI_MEMBER”！");
    // The administrator's read is answered with one dataset. The clerk's refusal above is worded
    // differently because ALI_MEMBER is not named in the service's own list, so it is the base
    // class that turns him away.
    EXPECT_EQ(data::readDatasets(admin_->service.GetData(kvl::StringArray{"ALI_MEMBER"}, std::nullopt)).size(), 1u);

    // The administrator writes the offers and reads and writes the tokens; the SQL monitor shows
    // the statements without the token values.
    module_->SetSqlMonitor(true);
    // Events from before this point are dropped, so those examined at the end belong to the
    // administrator's reads and writes below.
    ClearEvents();
    (void)admin_->service.UpdateData(goodsDelta);
    // The token is read and rewritten while the monitor is on, so both the old and the new value
    // have had the chance to appear in a statement.
    auto tokens = data::readDatasets(admin_->service.GetData(kvl::StringArray{"ALI_TOKENS"}, std::nullopt));
    ASSERT_EQ(tokens[0].recordCount(), 1u);
    EXPECT_EQ(tokens[0].value("ACCESSTOKEN").asString(), "secret-access-1");
    tokens[0].edit();
    tokens[0].setValue("ACCESSTOKEN", std::string("secret-access-2"));
    tokens[0].post();
    const data::Delta t = data::makeDelta(tokens[0]);
    (void)admin_->service.UpdateData(data::writeDeltas(std::span<const data::Delta>(&t, 1)));
    module_->SetSqlMonitor(false);
    EXPECT_EQ(Scalar("SELECT ACCESSTOKEN FROM ALI_TOKENS WHERE ID_ = 880001"), "secret-access-2");
    EXPECT_EQ(Scalar("SELECT SUBJECT FROM ALI_GOODS WHERE ID_ = 880002"), "网店商品");
    const auto monitored = Events(kv::server::WM_SQL_MONITOR);
    // Without this the loop below would pass on an empty list, for example if the monitor had
    // never been switched on.
    EXPECT_FALSE(monitored.empty());
    // All the token values, access and refresh, old and new, begin with "secret-", so one search
    // covers them.
    for (const auto& e : monitored) EXPECT_EQ(e.second.find("secret-"), std::string::npos) << e.second;
}

} // namespace
