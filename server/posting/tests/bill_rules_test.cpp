// What an outside audit of the bill service found a client could do over the wire, each as a table
// of calls by the roles it used (a clerk of the main shop who does not see cost, a clerk of a
// second shop, a user who may make drafts only): a call that breaks a rule is refused with its
// Chinese message and plain SQL shows that nothing changed; the call within the rule writes.
#include "server_fixture.hpp"

#include "kv/finance/SettlementKinds.hpp"
#include "kv/posting/BillAccounts.hpp"
#include "kv/posting/BillChecks.hpp"
#include "kv/posting/BillService.hpp"
#include "kv/posting/PreparePost.hpp"
#include "kv/system/SystemService.hpp"
#include "kv/testsupport/BillDraft.hpp"

#include <functional>
#include <optional>

namespace {
namespace rules {  // the test programs are built as one unit: names of their own

using namespace kvtest;
namespace kvl = ::kvLibrary;

constexpr std::int64_t kMainShop = 2, kBranch = 7;
constexpr std::int64_t kMainStore = 10301, kBranchStore = 17301;
constexpr std::int64_t kSupplier = 10501, kCustomer = 10502;
constexpr std::int64_t kGoods = 30010, kOtherGoods = 30020;
constexpr std::int64_t kAdmin = 0;
constexpr std::int64_t kClerk = 10101;         // a clerk of the main shop, without "查看成本"
constexpr std::int64_t kOtherClerk = 10105;    // another clerk of the main shop, with every right
constexpr std::int64_t kDraftsOnly = 10106;    // may open, make and change bills: no posting
constexpr std::int64_t kBranchClerk = 17101;   // a clerk of the second shop
constexpr std::int64_t kDemoSale = 41300;      // a posted sale of the demo
const char* kOtherShopBill = "这是门店“鑫源商贸总店”的单据，您没有该门店的权限！";

struct RulesClient : kvtest::LoggedInChannel {
    RulesClient(std::uint16_t port, std::int64_t user) : LoggedInChannel(port, user), bill(channel), system(channel) {}
    kvl::TkvBillService_Proxy bill;
    kvl::TkvSystemService_Proxy system;
};

struct Head {
    const char* type;
    std::int64_t partner = 0;
    std::int64_t shop = kMainShop;
    std::int64_t store = kMainStore;
    std::int64_t account = 0;  // the header's account; 0: none
};

struct Line {
    std::int64_t goods;
    double qty;
    double price;
    int inout;
    std::int64_t orderLine = 0;  // the order line it executes
    double discRate = 100;
    std::int64_t account = 0;    // the line's account; 0: none
    std::optional<double> rate = 1.0;  // GOODSRATE; none: NULL
    std::int64_t base = 0;       // BASEGOODSID; 0: the goods itself
};

// The serial-number row a save sends with its first line: naming that line, another line, or none.
struct Serial {
    std::optional<std::int64_t> line;  // none: the bill's first line
    bool named = true;
};

class BillRulesTest : public ServerTest {
protected:
    void SetUp() override {
        kv::posting::RegisterBillServices();
        kv::system::RegisterSystemService();
        ServerTest::SetUp();
        AddBranchShop({kBranchClerk});
        admin_ = std::make_unique<RulesClient>(module_->Port(), kAdmin);
    }
    void TearDown() override {
        admin_.reset();
        ServerTest::TearDown();
    }

    std::int64_t NewId() { return std::stoll(Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE")); }
    std::string Id(std::int64_t id) { return std::to_string(id); }

    void SetOption(std::int64_t user, const char* name, const char* value) {
        Execute("DELETE FROM USERPERMIT WHERE USERID = " + Id(user) + " AND NAME_ = '" + name + "'");
        if (*value)
            Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + Id(user) + ", '" +
                    name + "', '" + value + "')");
    }

    // A bill as the bill screen saves it: NewBill, the rows added to the empty tables, the deltas.
    std::int64_t Save(RulesClient& c, const Head& h, const std::vector<Line>& lines, const std::optional<Serial>& serial = {}) {
        kv::testsupport::TkvBillDraft draft(c.bill, h.type, serial ? std::optional(kvl::StringArray{"SequenceDetail"}) : std::nullopt);
        const std::int64_t id = draft.Id();
        double total = 0;
        for (const auto& l : lines) total += l.qty * l.price * l.discRate / 100 * (l.inout < 0 ? 1 : l.inout > 0 ? -1 : 0);
        // a return and exchange is worth what goes out less what comes back; the others their lines
        draft.Head({.date = fb::Timestamp::parse(Scalar("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE")),
                    .shop = h.shop,
                    .store = h.store,
                    .partner = h.partner,
                    .operatorId = kClerk,
                    .total = std::string(h.type) == "SaleAndReturn" || total > 0 ? total : -total})
            .setValue("SRCSTOREHOUSE_ID", h.store);
        if (h.account) draft.Table(0).setValue("ACCOUNT_ID", h.account);
        std::int64_t first = 0;
        for (const auto& l : lines) {
            const std::int64_t line = NewId();
            if (!first) first = line;
            auto& detail = draft.AddLine(line, {.goods = l.goods, .qty = l.qty, .price = l.price, .inout = l.inout, .store = h.store,
                                                .discRate = l.discRate});
            if (l.account) detail.setValue("ACCOUNT_ID", l.account);
            detail.setValue("GOODSRATE", l.rate ? data::Value(*l.rate) : data::Value());
            if (l.base) detail.setValue("BASEGOODSID", l.base);
            if (l.orderLine) {
                detail.setValue("REFBILLDETAIL_ID", l.orderLine);
                detail.setValue("REFBILL_ID", std::stoll(Scalar("SELECT BILL_ID FROM BILLDETAIL WHERE ID_ = " + Id(l.orderLine))));
            }
        }
        if (serial) {
            auto& serials = draft.Table(2);
            serials.append();
            serials.setValue("ID_", NewId());
            serials.setValue("BILLID", id);
            serials.setValue("GOODSID", lines.at(0).goods);
            if (serial->named) serials.setValue("BILLDETAILID", serial->line.value_or(first));
            serials.setValue("SEQUENCECODE", std::string("SN-") + Id(id));
        }
        draft.Save(true);
        return id;
    }

    kvl::BillPostInfo PostInfo(std::int64_t billId) {
        kvl::BillPostInfo p;
        p.BillId = billId;
        p.IgnorOverCredit = true;
        p.BillDate = rm::DateTime::fromCivil(2026, 1, 15);
        p.PeromidBeginDate = rm::DateTime::fromCivil(1900, 1, 1);
        return p;
    }

    // A posted purchase order of the main shop: 10 of the goods from the supplier, by the administrator.
    std::int64_t PostedOrder() {
        const std::int64_t order = Save(*admin_, {"PurchaseOrder", kSupplier}, {{kGoods, 10, 5, 1}});
        admin_->bill.PostBill(PostInfo(order));
        return order;
    }
    std::int64_t LineOf(std::int64_t bill) { return std::stoll(Scalar("SELECT MIN(ID_) FROM BILLDETAIL WHERE BILL_ID = " + Id(bill))); }

    // Everything a call could have written: bills, their state and money, their lines, serial rows,
    // stock and vouchers.
    std::string Books() {
        return Scalar(
            "SELECT (SELECT COUNT(*) || ',' || SUM(TOTALMONEY) || ',' || SUM(BILLSTATUS) || ',' || "
            "SUM(COALESCE(REFCOMPLETED, 0) + COALESCE(FORCESTOPED, 0)) FROM BILL) || '/' || "
            "(SELECT COUNT(*) || ',' || SUM(QTY) || ',' || SUM(COALESCE(QTY2, 0)) || ',' || SUM(INOUT) || ',' || SUM(BILL_ID) || ',' || "
            "SUM(COALESCE(PRICE, 0)) || ',' || SUM(COALESCE(REFBILLDETAIL_ID, 0)) FROM BILLDETAIL) || '/' || "
            "(SELECT COUNT(*) || ',' || COALESCE(SUM(BILLDETAILID), 0) FROM SEQUENCEDETAIL) || '/' || "
            "(SELECT SUM(QTY) FROM STOCK) || '/' || (SELECT COUNT(*) FROM CREDENCE) FROM RDB$DATABASE");
    }

    // Runs the call as the user: refused, the books are as they were; otherwise they moved.
    std::string Refused(std::int64_t user, const std::function<void(RulesClient&)>& call) {
        RulesClient caller(module_->Port(), user);
        const std::string before = Books();
        const std::string refusal = Refusal([&] { call(caller); });
        if (refusal != "<no error>") EXPECT_EQ(Books(), before) << "refused yet written: " << refusal;
        else EXPECT_NE(Books(), before) << "let through yet nothing written";
        return refusal;
    }

    std::unique_ptr<RulesClient> admin_;
};

// Merging stock takes writes into an existing destination only when it is a draft stock take the
// caller may change as he may save it (his shop; another's with "修改其它人单据"); the merged bills
// are draft stock takes of his shop. The audit merged a one-line take into a posted sale.
TEST_F(BillRulesTest, StockTakesMergeOnlyIntoADraftStockTakeTheCallerMayChange) {
    enum class Dest { New, OwnTake, OthersTake, BranchTake, PostedSale, DraftPurchase };
    enum class Source { OwnTake, PostedSale, BranchTake };
    struct Case {
        const char* name;
        Dest dest;
        Source source;
        const char* othersBills;  // the clerk's "修改其它人单据"; empty: no row
        const char* refusal;      // empty: merged
    };
    const Case cases[] = {
        {"into a new take", Dest::New, Source::OwnTake, "", ""},
        {"into his own draft take", Dest::OwnTake, Source::OwnTake, "0", ""},
        {"into another's draft take", Dest::OthersTake, Source::OwnTake, "1", ""},
        {"into another's draft take without the option", Dest::OthersTake, Source::OwnTake, "0", "发生错误:您没有修改其他人单据的权限！"},
        {"into a posted sale", Dest::PostedSale, Source::OwnTake, "", "发生错误:只能合并到未审核的盘点单！"},
        {"into a draft purchase", Dest::DraftPurchase, Source::OwnTake, "", "发生错误:只能合并到未审核的盘点单！"},
        {"into a take of the second shop", Dest::BranchTake, Source::OwnTake, "", "这是门店“城东分店”的单据，您没有该门店的权限！"},  // at the call gate
        {"a posted sale merged away", Dest::New, Source::PostedSale, "", "发生错误:只能合并未审核的盘点单！"},
        {"a take of the second shop merged away", Dest::OwnTake, Source::BranchTake, "", "发生错误:这是门店“城东分店”的单据，您没有该门店的权限！"},
    };
    const std::vector<Line> counted{{kGoods, 3, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RulesClient clerk(module_->Port(), kClerk);
        RulesClient other(module_->Port(), kOtherClerk);
        SetOption(kClerk, "修改其它人单据", "");
        std::int64_t dest = NewId();
        switch (c.dest) {
        case Dest::New: break;
        case Dest::OwnTake: dest = Save(clerk, {"StockCheck"}, {{kOtherGoods, 4, 0, 0}}); break;
        case Dest::OthersTake: dest = Save(other, {"StockCheck"}, {{kOtherGoods, 4, 0, 0}}); break;
        case Dest::BranchTake: dest = Save(*admin_, {"StockCheck", 0, kBranch, kBranchStore}, {{kOtherGoods, 4, 0, 0}}); break;
        case Dest::PostedSale: dest = kDemoSale; break;
        case Dest::DraftPurchase: dest = Save(*admin_, {"Purchase", kSupplier}, {{kOtherGoods, 4, 5, 1}}); break;
        }
        std::int64_t source = 0;
        switch (c.source) {
        case Source::OwnTake: source = Save(clerk, {"StockCheck"}, counted); break;
        case Source::PostedSale: source = kDemoSale; break;
        case Source::BranchTake: source = Save(*admin_, {"StockCheck", 0, kBranch, kBranchStore}, counted); break;
        }
        SetOption(kClerk, "修改其它人单据", c.othersBills);
        const std::string refusal = Refused(kClerk, [&](RulesClient& caller) {
            caller.bill.MergeStockCheckBill(Id(source), rm::DateTime::fromCivil(2026, 1, 15), dest, false);
        });
        EXPECT_EQ(refusal, *c.refusal ? c.refusal : "<no error>");
        if (!*c.refusal) {
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL WHERE ID_ = " + Id(source)), "0");
            EXPECT_EQ(Scalar("SELECT SUM(QTY) FROM BILLDETAIL WHERE GOODS_ID = " + Id(kGoods) + " AND BILL_ID = " + Id(dest)), "3.0000");
            EXPECT_EQ(Scalar("SELECT BILLTYPE_ID || '/' || BILLSTATUS FROM BILL WHERE ID_ = " + Id(dest)), "1604/0");
        }
    }
    // the audit's sale is as it was posted
    EXPECT_EQ(Scalar("SELECT COUNT(*) || '/' || SUM(INOUT) FROM BILLDETAIL WHERE BILL_ID = " + Id(kDemoSale)), "3/-3");
    EXPECT_EQ(Scalar("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + Id(kDemoSale)), "728.5600");
}

// A line executes an order line only when it is a line of a posted order, not stopped, of the bill's shop
// and partner, for the same goods, of the bill's kind: refused at the save, and at posting when the
// line was written past the save (by SQL here), the order as it was. The audit closed the main
// shop's purchase order with a purchase of the second shop.
TEST_F(BillRulesTest, AnOrderLineIsExecutedOnlyByABillOfItsShopPartnerGoodsAndKind) {
    enum class Order { Posted, Draft, Stopped };
    struct Case {
        const char* name;
        std::int64_t user;
        Head head;
        std::int64_t goods;
        Order order;
        const char* refusal;  // after "商品<goods>"; empty: executed
    };
    const Case cases[] = {
        {"a purchase of the order's shop, partner and goods", kClerk, {"Purchase", kSupplier}, kGoods, Order::Posted, ""},
        {"a purchase of the second shop", kBranchClerk, {"Purchase", kSupplier, kBranch, kBranchStore}, kGoods, Order::Posted,
         ">调用的订单属于其它门店，不能执行！"},
        {"a purchase from another partner", kClerk, {"Purchase", kCustomer}, kGoods, Order::Posted, ">调用的订单不是本单据往来单位的订单，不能执行！"},
        {"a purchase of other goods", kClerk, {"Purchase", kSupplier}, kOtherGoods, Order::Posted, ">与调用的订单明细不是同一商品，不能执行！"},
        {"a sale", kClerk, {"Sale", kSupplier}, kGoods, Order::Posted, ">调用的订单不能由本单据执行：采购单只能执行采购订单，销售单只能执行销售订单！"},
        {"a draft order", kClerk, {"Purchase", kSupplier}, kGoods, Order::Draft, ">调用的订单未审核或已经终止，不能执行！"},
        {"a stopped order", kClerk, {"Purchase", kSupplier}, kGoods, Order::Stopped, ">调用的订单未审核或已经终止，不能执行！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t order = c.order == Order::Draft ? Save(*admin_, {"PurchaseOrder", kSupplier}, {{kGoods, 10, 5, 1}}) : PostedOrder();
        if (c.order == Order::Stopped) admin_->bill.StopOrderBill(order);
        const std::int64_t orderLine = LineOf(order);
        const int inout = std::string(c.head.type) == "Sale" ? -1 : 1;
        const std::string refusal = *c.refusal ? "商品<" + Scalar("SELECT NAME_ FROM GOODS WHERE ID_ = " + Id(c.goods)) + c.refusal : "<no error>";
        const std::string orderState = "SELECT QTY2 || '/' || COALESCE(REFCOMPLETED, 0) FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID "
                                       "WHERE D.ID_ = " + Id(orderLine);
        const std::string open = Scalar(orderState);

        // saved
        std::int64_t bill = 0;
        EXPECT_EQ(Refused(c.user, [&](RulesClient& caller) { bill = Save(caller, c.head, {{c.goods, 10, 5, inout, orderLine}}); }), refusal);
        if (!*c.refusal) {
            RulesClient caller(module_->Port(), c.user);
            caller.bill.PostBill(PostInfo(bill));
            EXPECT_EQ(Scalar(orderState), "10.0000/1");
            continue;
        }
        // posted: the line names the order line after its save
        RulesClient caller(module_->Port(), c.user);
        bill = Save(caller, c.head, {{c.goods, 10, 5, inout}});
        Execute("UPDATE BILLDETAIL SET REFBILLDETAIL_ID = " + Id(orderLine) + " WHERE BILL_ID = " + Id(bill));
        EXPECT_EQ(Refused(kAdmin, [&](RulesClient& admin) { admin.bill.PostBill(PostInfo(bill)); }), refusal);
        EXPECT_EQ(Scalar(orderState), open);
    }
}

// A return and exchange hands goods out (every line of a negative INOUT, as posting takes them out of
// stock) within the sale limits of the one who saves it and of the one who posts it, with the
// sale's messages; the goods brought back are not held to them.
TEST_F(BillRulesTest, TheExchangeSideOfAReturnAndExchangeKeepsTheSaleLimits) {
    Execute("DELETE FROM GOODSPRICES WHERE PRICEID = 7 AND GOODSID IN (" + Id(kGoods) + ", " + Id(kOtherGoods) + ")");
    for (const auto& [goods, minimum] : {std::pair{kGoods, "3"}, std::pair{kOtherGoods, "1.70"}})
        Execute("INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + Id(goods) +
                ", 7, " + minimum + ", 2)");
    SetOption(kClerk, "允许低于最低售价", "0");
    SetOption(kClerk, "最低销售折扣权限", "80");
    struct Case {
        const char* name;
        Line back, out;
        const char* refusal;  // empty: saved and posted
    };
    const Case cases[] = {
        {"both sides within the limits", {kGoods, 1, 10, 1}, {kOtherGoods, 1, 10, -1, 0, 90}, ""},
        {"goods brought back below the minimum price and discount", {kGoods, 1, 2, 1, 0, 50}, {kOtherGoods, 1, 10, -1}, ""},
        {"goods handed out below the minimum price", {kGoods, 1, 10, 1}, {kOtherGoods, 1, 0.5, -1}, "销售单价不能低于此商品的最低售价\"1.70\""},
        {"goods handed out past the discount right", {kGoods, 1, 10, 1}, {kOtherGoods, 1, 10, -1, 0, 50}, "对不起，单品折扣超出您的最低打折权限 80.00％"},
        {"goods handed out on a line of INOUT -2 within the limits", {kGoods, 1, 10, 1}, {kOtherGoods, 1, 10, -2, 0, 90}, ""},
        {"goods handed out on a line of INOUT -2 below the minimum price", {kGoods, 1, 10, 1}, {kOtherGoods, 1, 0.5, -2},
         "销售单价不能低于此商品的最低售价\"1.70\""},
        {"goods handed out on a line of INOUT -2 past the discount right", {kGoods, 1, 10, 1}, {kOtherGoods, 1, 10, -2, 0, 50},
         "对不起，单品折扣超出您的最低打折权限 80.00％"},
    };
    const Head head{"SaleAndReturn", kCustomer};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = *c.refusal ? c.refusal : "<no error>";
        // saved by the clerk
        EXPECT_EQ(Refused(kClerk, [&](RulesClient& clerk) { Save(clerk, head, {c.back, c.out}); }), expected);
        // saved by the administrator, posted by the clerk
        const std::int64_t bill = Save(*admin_, head, {c.back, c.out});
        EXPECT_EQ(Refused(kClerk, [&](RulesClient& clerk) { clerk.bill.PostBill(PostInfo(bill)); }), expected);
        EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + Id(bill)), *c.refusal ? "0" : "1");
    }
}

// A goods line moves its quantity times its rate of its base goods: both must be its unit's, or
// the save is refused, and posting refuses a line written off them past the save. The audit sold a
// bottle at 2.00 with a rate of 50 as the clerk held to the minimum price of 1.70 (50 bottles left
// stock for 2.00), and one with a rate of -50 (50 bottles came into stock through a sale).
TEST_F(BillRulesTest, ALinesRateAndBaseGoodsAreThoseOfItsUnit) {
    constexpr std::int64_t kCase = 30011;  // a case of 24 bottles of kGoods
    SetOption(kClerk, "允许低于最低售价", "0");
    struct Case {
        const char* name;
        std::int64_t user;
        Line line;
        const char* refusal;  // empty: saved and posted
        int bottles = 0;      // what the posted sale takes out of stock
    };
    const Case cases[] = {
        {"a bottle at a rate of 50, by the clerk held to the minimum price", kClerk,
         {.goods = kGoods, .qty = 1, .price = 2, .inout = -1, .rate = 50}, "商品<矿泉水>的换算率50不是其单位“瓶”的换算率1！"},
        {"a bottle at a rate of -50", kOtherClerk, {.goods = kGoods, .qty = 1, .price = 2, .inout = -1, .rate = -50},
         "商品<矿泉水>的换算率-50不是其单位“瓶”的换算率1！"},
        {"a bottle at a rate of 0", kOtherClerk, {.goods = kGoods, .qty = 1, .price = 2, .inout = -1, .rate = 0},
         "商品<矿泉水>的换算率0不是其单位“瓶”的换算率1！"},
        {"a case at another rate", kOtherClerk, {.goods = kCase, .qty = 1, .price = 48, .inout = -1, .rate = 12, .base = kGoods},
         "商品<矿泉水>的换算率12不是其单位“箱”的换算率24！"},
        {"a case at the rate of a bottle", kOtherClerk, {.goods = kCase, .qty = 1, .price = 48, .inout = -1, .rate = 1, .base = kGoods},
         "商品\"矿泉水\"出现异常，请与厂商或代理商联系"},
        {"a bottle of other goods' base", kOtherClerk, {.goods = kGoods, .qty = 1, .price = 2, .inout = -1, .base = kOtherGoods},
         "商品矿泉水出现异常，其basegoodsid不正确！"},
        {"a bottle at its rate", kClerk, {.goods = kGoods, .qty = 1, .price = 2, .inout = -1}, "", 1},
        {"two cases at their rate", kClerk, {.goods = kCase, .qty = 2, .price = 48, .inout = -1, .rate = 24, .base = kGoods}, "", 48},
        {"a case without a rate, taken at its unit's", kClerk,
         {.goods = kCase, .qty = 1, .price = 48, .inout = -1, .rate = std::nullopt, .base = kGoods}, "", 24},
    };
    const std::string stock = "SELECT QTY FROM STOCK WHERE GOODSID = " + Id(kGoods) + " AND STOREHOUSE_ID = " + Id(kMainStore);
    const Head sale{"Sale", kCustomer};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double before = std::stod(Scalar(stock));
        std::int64_t bill = 0;
        EXPECT_EQ(Refused(c.user, [&](RulesClient& caller) { bill = Save(caller, sale, {c.line}); }),
                  *c.refusal ? c.refusal : "<no error>");
        if (!*c.refusal) {
            RulesClient caller(module_->Port(), c.user);
            caller.bill.PostBill(PostInfo(bill));
            EXPECT_DOUBLE_EQ(std::stod(Scalar(stock)), before - c.bottles);
            continue;
        }
        // posting: the line written off its unit after a save that kept to it
        Line kept = c.line;
        kept.rate = c.line.goods == kCase ? 24 : 1;
        kept.base = kGoods;
        bill = Save(*admin_, sale, {kept});
        Execute("UPDATE BILLDETAIL SET GOODSRATE = " + (c.line.rate ? std::to_string(*c.line.rate) : std::string("NULL")) +
                ", BASEGOODSID = " + Id(c.line.base ? c.line.base : c.line.goods) + " WHERE BILL_ID = " + Id(bill));
        EXPECT_EQ(Refused(c.user, [&](RulesClient& caller) { caller.bill.PostBill(PostInfo(bill)); }), c.refusal);
        EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + Id(bill)), "0");
    }
}

// A bill type keeps the code the bill rules know it by, and a switch of the configuration its name:
// a rename through the system service's generic save is refused as a key's change, for a holder of
// "系统配置" and the administrator alike, and nothing is renamed; a type's name still changes. The
// audit gave the sale's type (109) the gift's code and the gift's type (1606) the sale's: the clerk
// held to the minimum price then posted a sale-screen bill at 0.50 as a gift.
TEST_F(BillRulesTest, ABillTypeKeepsTheCodeItsRulesKnowItBy) {
    constexpr std::int64_t kSettings = 7919947108617011892;  // "系统配置" (0x6DE94DEF00FFC2B4)
    Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + Id(kOtherClerk) +
            ", " + Id(kSettings) + ", 0, -1)");
    SetOption(kClerk, "允许低于最低售价", "0");
    const char* keyMoved = "字段CODE_是关键字段，不能修改！";
    struct Change {
        std::int64_t row;
        const char* field;
        const char* value;
    };
    struct Case {
        const char* name;
        std::int64_t user;
        const char* dataset;  // of the system service, with the rows it hands the settings screen
        std::vector<Change> changes;
        const char* refusal;  // empty: saved
    };
    const Case cases[] = {
        {"the sale's and the gift's codes swapped by a holder of 系统配置", kOtherClerk, "BILLTYPE",
         {{109, "CODE_", "SendOut"}, {1606, "CODE_", "Sale"}}, keyMoved},
        {"the sale's code in capitals, by the administrator", kAdmin, "BILLTYPE", {{109, "CODE_", "SALE"}}, keyMoved},
        {"negative stock's switch renamed", kOtherClerk, "SYSCONFIG", {{3, "NAME_", "CanNegtiveStockOff"}},
         "字段NAME_是关键字段，不能修改！"},
        {"the sale's name", kOtherClerk, "BILLTYPE", {{109, "NAME_", "销售单"}}, ""},
    };
    const std::string stored = "SELECT (SELECT LIST(ID_ || ':' || TRIM(CODE_) || ':' || NAME_, ',') FROM (SELECT * FROM BILLTYPE "
                               "WHERE ID_ IN (109, 1606) ORDER BY ID_)) || '/' || (SELECT NAME_ FROM SYSCONFIG WHERE ID_ = 3) "
                               "FROM RDB$DATABASE";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RulesClient caller(module_->Port(), c.user);
        auto sets = data::readDatasets(std::string(c.dataset) == "BILLTYPE" ? caller.system.GetBillTypeData(kMainShop)
                                                                            : caller.system.GetData(kvl::StringArray{"SYSCONFIG"}, std::nullopt));
        auto& d = sets.at(0);
        for (const auto& change : c.changes) {
            ASSERT_TRUE(d.locate("ID_", data::Value(change.row))) << change.row;
            d.edit();
            d.setValue(change.field, std::string(change.value));
            d.post();
        }
        const std::string before = Scalar(stored);
        EXPECT_EQ(Refusal([&] { caller.system.UpdateData(data::writeDeltas(std::vector<data::Delta>{data::makeDelta(d)})); }),
                  *c.refusal ? c.refusal : "<no error>");
        if (*c.refusal) EXPECT_EQ(Scalar(stored), before);
        else EXPECT_EQ(Scalar("SELECT NAME_ FROM BILLTYPE WHERE ID_ = 109"), "销售单");
    }
    // a sale is still a sale to the rules: below the minimum price the clerk's is refused, nothing written
    EXPECT_EQ(Refused(kClerk, [&](RulesClient& clerk) { Save(clerk, {"Sale", kCustomer}, {{kGoods, 1, 0.5, -1}}); }),
              "销售单价不能低于此商品的最低售价\"1.70\"");
}

// A saved line keeps the key it was read by, and a line's direction and costing method are values
// posting knows: a second save of a draft that moves a line's key or sets one of them outside its
// values is refused and writes nothing, even the administrator's; the save within them writes.
TEST_F(BillRulesTest, ASavedBillKeepsItsKeysAndTheValuesPostingKnows) {
    const char* keyMoved = "字段ID_是关键字段，不能修改！";
    struct Case {
        const char* name;
        std::function<void(kv::testsupport::TkvBillDraft&)> change;  // on the saved draft's tables
        std::string refusal;
    };
    const auto line = [](kv::testsupport::TkvBillDraft& d) -> data::Dataset& {
        auto& lines = d.Table(1);
        lines.first();
        lines.edit();
        return lines;
    };
    const auto head = [](kv::testsupport::TkvBillDraft& d) -> data::Dataset& {
        auto& bill = d.Table(0);
        bill.first();
        bill.edit();
        return bill;
    };
    const std::vector<Case> cases = {
        {"a line given a new key", [&](auto& d) { line(d).setValue("ID_", NewId()); }, keyMoved},
        {"a line given the key of a line of another bill",
         [&](auto& d) { line(d).setValue("ID_", LineOf(kDemoSale)); }, keyMoved},
        {"a line going out three ways", [&](auto& d) { line(d).setValue("INOUT", std::int64_t(-3)); },
         "字段INOUT的值-3不在允许的取值（-2、-1、0、1、2）之内！"},
        {"a line coming in seven ways", [&](auto& d) { line(d).setValue("INOUT", std::int64_t(7)); },
         "字段INOUT的值7不在允许的取值（-2、-1、0、1、2）之内！"},
        {"a line costed by a method posting does not know", [&](auto& d) { line(d).setValue("COSTECC", std::int64_t(9)); },
         "字段COSTECC的值9不在允许的取值（0、1、2、3）之内！"},
        {"a line changed within the values, its key sent again", [&](auto& d) {
             auto& l = line(d);
             l.setValue("ID_", l.value("ID_").asInt64());
             l.setValue("QTY", 3.0);
             l.setValue("TOTALMONEY", 15.0);
             head(d).setValue("TOTALMONEY", 15.0);
         }, "<no error>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RulesClient clerk(module_->Port(), kAdmin);
        kv::testsupport::TkvBillDraft draft(clerk.bill, "Purchase");
        draft.Head({.date = fb::Timestamp::parse(Scalar("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE")), .shop = kMainShop, .store = kMainStore,
                    .partner = kSupplier, .operatorId = kClerk, .total = 10});
        draft.AddLine(NewId(), {.goods = kGoods, .qty = 2, .price = 5, .inout = 1, .store = kMainStore});
        draft.Save(false);
        draft.Table(0).mergeChangeLog();
        draft.Table(1).mergeChangeLog();
        EXPECT_EQ(Refused(kAdmin, [&](RulesClient&) {
                      c.change(draft);
                      draft.Save(false);
                  }),
                  c.refusal);
    }
    // a new bill with a line outside the directions is refused as well
    EXPECT_EQ(Refused(kClerk, [&](RulesClient& clerk) { Save(clerk, {"Sale", kCustomer}, {{kGoods, 1, 5, -4}}); }),
              "字段INOUT的值-4不在允许的取值（-2、-1、0、1、2）之内！");
}

// A bill's serial-number rows name lines of that bill: posting reads them by the line, so a row
// naming another bill's line, or none, is refused at the save.
TEST_F(BillRulesTest, ASerialNumberRowNamesALineOfTheBillItIsSavedWith) {
    const char* foreign = "保存的数据不属于当前单据，不能保存！";
    const std::int64_t draft = Save(*admin_, {"Sale", kCustomer}, {{kGoods, 1, 9, -1}});
    struct Case {
        const char* name;
        Serial serial;
        const char* refusal;
    };
    const Case cases[] = {
        {"its own line", {}, ""},
        {"a line of a posted sale", {41301}, foreign},
        {"a line of another draft", {LineOf(draft)}, foreign},
        {"no line", {std::nullopt, false}, foreign},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refused(kClerk, [&](RulesClient& clerk) { Save(clerk, {"Sale", kCustomer}, {{kGoods, 1, 9, -1}}, c.serial); }),
                  *c.refusal ? c.refusal : "<no error>");
    }
}

// "终止订单" stops only a posted order that is not complete, of the caller's shop, by a user who may
// post it (and, for another's order, with "修改其它人单据").
TEST_F(BillRulesTest, OnlyAPostedOpenOrderIsStoppedByAUserWhoMayPostIt) {
    enum class Bill { PostedOrder, DraftOrder, CompletedOrder, PostedSale };
    struct Case {
        const char* name;
        std::int64_t user;
        Bill bill;
        const char* othersBills;  // the user's "修改其它人单据"; empty: no row
        std::string refusal;      // empty: stopped
    };
    const std::string prefix = "订单终止错误:";
    const Case cases[] = {
        {"a posted order", kClerk, Bill::PostedOrder, "", ""},
        {"another's posted order with the option", kClerk, Bill::PostedOrder, "1", ""},
        {"another's posted order without it", kClerk, Bill::PostedOrder, "0", prefix + "您没有修改其他人单据的权限！"},
        {"a draft order", kClerk, Bill::DraftOrder, "", prefix + "只能终止已审核的订单！"},
        {"a completed order", kClerk, Bill::CompletedOrder, "", prefix + "订单已经完成，不能再终止！"},
        {"a posted sale", kClerk, Bill::PostedSale, "", prefix + "只能终止已审核的订单！"},
        {"by a user who may not post", kDraftsOnly, Bill::PostedOrder, "", prefix + "您没有此单据的审核权限！"},
        {"by a clerk of the second shop", kBranchClerk, Bill::PostedOrder, "", kOtherShopBill},  // at the call gate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t bill = kDemoSale;
        if (c.bill == Bill::DraftOrder) bill = Save(*admin_, {"PurchaseOrder", kSupplier}, {{kGoods, 10, 5, 1}});
        if (c.bill == Bill::PostedOrder || c.bill == Bill::CompletedOrder) bill = PostedOrder();
        if (c.bill == Bill::CompletedOrder) Execute("UPDATE BILL SET REFCOMPLETED = 1 WHERE ID_ = " + Id(bill));
        SetOption(c.user, "修改其它人单据", c.othersBills);
        EXPECT_EQ(Refused(c.user, [&](RulesClient& caller) { caller.bill.StopOrderBill(bill); }),
                  c.refusal.empty() ? "<no error>" : c.refusal);
        if (c.refusal.empty()) EXPECT_EQ(Scalar("SELECT REFCOMPLETED || '/' || FORCESTOPED FROM BILL WHERE ID_ = " + Id(bill)), "1/1");
    }
}

// Every bill type of a fresh account set has a row in each table that governs bill types by their
// code: the accounts its bills may name, the lines the sale limits bind, its pre-posting answers. A
// row may declare the type not governed, with the reason; a type is never left out, and no row
// names a type the account set does not have.
TEST_F(BillRulesTest, EveryBillTypeHasARowInEachTableThatGovernsBillTypes) {
    struct BillType {
        std::int64_t id;
        std::string code;
        bool screen;  // a screen's action id stored (BILLTYPE.ACTIONID)
    };
    struct Table {
        const char* name;
        std::function<std::optional<bool>(const BillType&)> row;  // none: no row; else whether it gives a rule or a reason
    };
    const auto given = [](const char* text) { return text && *text; };
    const Table tables[] = {
        {"account rules (BillAccounts.cpp)",
         [&](const BillType& t) -> std::optional<bool> {
             const auto* r = kv::posting::FindBillAccountRule(t.code);
             if (!r) return std::nullopt;
             return given(r->NotGoverned) != given(r->LineCaption);
         }},
        {"sale limits (BillChecks.cpp)",
         [&](const BillType& t) -> std::optional<bool> {
             const auto* k = kv::posting::checks::FindSaleLimitKind(t.code);
             if (!k) return std::nullopt;
             return given(k->NotGoverned) != given(k->Lines);
         }},
        {"pre-posting kinds (PreparePost.cpp)",
         [&](const BillType& t) -> std::optional<bool> {
             const auto* kind = kv::posting::FindPreparePostKind(t.code);
             const auto* declared = kv::posting::FindNoPreparePost(t.code);
             if (!kind && !declared) return std::nullopt;
             return (kind != nullptr) != (declared && given(declared->Reason));
         }},
        {"rights: a screen, or a type declared without one (BillChecks.cpp)",
         [&](const BillType& t) -> std::optional<bool> {
             const auto* declared = kv::posting::checks::FindBillTypeWithoutScreen(t.code);
             if (!t.screen && !declared) return std::nullopt;
             return t.screen != (declared && given(declared->Reason));
         }},
        {"settlement kinds (kv/finance/SettlementKinds.hpp)",
         [&](const BillType& t) -> std::optional<bool> {
             const bool settlement = kv::finance::TakesPartInSettlement(t.id);
             const auto* declared = kv::finance::FindNotSettled(t.id);
             if (!settlement && !declared) return std::nullopt;
             return settlement != (declared && given(declared->Reason));
         }},
    };
    const std::string list = Scalar("SELECT LIST(ID_ || ':' || IIF(ACTIONID IS NULL, 0, 1) || TRIM(CODE_), ',') FROM "
                                    "(SELECT ID_, ACTIONID, CODE_ FROM BILLTYPE ORDER BY ID_)");
    std::vector<BillType> types;
    for (std::size_t at = 0; at <= list.size();) {
        const auto comma = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, comma - at);
        const auto colon = item.find(':');
        types.push_back({std::stoll(item.substr(0, colon)), item.substr(colon + 2), item.at(colon + 1) == '1'});
        at = comma + 1;
    }
    ASSERT_EQ(std::to_string(types.size()), Scalar("SELECT COUNT(*) FROM BILLTYPE"));
    std::string faults;
    for (const auto& t : tables)
        for (const auto& type : types) {
            const auto row = t.row(type);
            if (!row) faults += std::string("\n") + t.name + ": no row for " + type.code;
            else if (!*row) faults += std::string("\n") + t.name + ": the row of " + type.code + " gives neither a rule nor a reason, or both";
        }
    EXPECT_EQ(faults, "");
    // a type no table knows is known to none of them
    for (const auto& t : tables) EXPECT_FALSE(t.row({1999, "NoSuchBillType", false})) << t.name;
}

// The repair bills (repair-in, repair, finished repair) have no screen, so no right a clerk may
// hold covers them: only the administrator writes them, until the shop gives their types a screen,
// whose rights then govern them as any bill screen's do. Each write of each type, by each role:
// refused with the right's name and nothing written, or written.
TEST_F(BillRulesTest, RepairBillsAreTheAdministratorsUntilTheirTypesHaveAScreen) {
    enum class Op { Save, Post, Delete, Build };
    struct Role {
        const char* name;
        std::int64_t user;
        bool screen;  // the repair types given a screen on which only the clerk holds a row, with every right
        bool refused;
    };
    const Role roles[] = {
        {"a clerk with every right on every screen", kClerk, false, true},
        {"the administrator", kAdmin, false, false},
        {"a clerk holding the rights of the screen the types were given", kClerk, true, false},
        {"a clerk without a row on that screen", kDraftsOnly, true, true},
    };
    struct Write {
        const char* type;
        Op op;
        const char* refusal;
    };
    const char* save = "您没有此单据的新建权限！";
    const char* post = "您没有此单据的审核权限！";
    const char* remove = "您没有此单据的删除权限！";
    const char* build = "发生错误:您没有此单据的新建权限！";
    const Write writes[] = {
        {"RepairIn", Op::Save, save},   {"RepairIn", Op::Post, post},   {"RepairIn", Op::Delete, remove},
        {"DoRepair", Op::Save, save},   {"DoRepair", Op::Post, post},   {"DoRepair", Op::Delete, remove},   {"DoRepair", Op::Build, build},
        {"RepairOver", Op::Save, save}, {"RepairOver", Op::Post, post}, {"RepairOver", Op::Delete, remove}, {"RepairOver", Op::Build, build},
    };
    const auto lineOf = [](const std::string& type) -> Line {
        if (type == "RepairIn") return {kGoods, 1, 0, 0};  // the customer's item
        return {kGoods, 1, type == "RepairOver" ? 50.0 : 0.0, -1};  // a material, charged when the repair is finished
    };
    const std::string screen = "4242";
    Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + Id(kClerk) +
            ", " + screen + ", 0, -1)");
    for (const std::int64_t user : {kClerk, kDraftsOnly}) SetOption(user, "修改其它人单据", "");
    for (const auto& role : roles) {
        Execute("UPDATE BILLTYPE SET ACTIONID = " + (role.screen ? screen : std::string("NULL")) + " WHERE ID_ IN (1676, 1677, 1678)");
        for (const auto& w : writes) {
            const char* verbs[] = {"saved", "posted", "deleted", "built"};
            SCOPED_TRACE(std::string(role.name) + ": " + w.type + " " + verbs[static_cast<int>(w.op)]);
            const Head head{w.type, kCustomer};
            std::function<void(RulesClient&)> call;
            switch (w.op) {
            case Op::Save: call = [&](RulesClient& caller) { Save(caller, head, {lineOf(w.type)}); }; break;
            case Op::Post: case Op::Delete: {
                const std::int64_t draft = Save(*admin_, head, {lineOf(w.type)});
                if (w.op == Op::Post) call = [=, this](RulesClient& caller) { caller.bill.PostBill(PostInfo(draft)); };
                else call = [=](RulesClient& caller) { caller.bill.BatchDeleteBills(kvl::LargeIntArray{draft}); };
                break;
            }
            case Op::Build: {
                const std::int64_t in = Save(*admin_, {"RepairIn", kCustomer}, {lineOf("RepairIn")});
                const std::int64_t line = LineOf(in);
                if (std::string(w.type) == "DoRepair") call = [=](RulesClient& caller) { caller.bill.BuildDoRepairBill(in, line, false); };
                else call = [=](RulesClient& caller) { caller.bill.BuildRepairOverBill(in, line, false); };
                break;
            }
            }
            EXPECT_EQ(Refused(role.user, call), role.refused ? w.refusal : "<no error>");
        }
    }
}

// A bill type that no table knows (a row added to BILLTYPE, none to the rules) is refused where a
// rule would have let it through: a bill of it naming an account, a clerk's bill of it, its
// pre-posting checks, its posting. What names nothing of that saves as a draft.
TEST_F(BillRulesTest, ABillTypeWithoutRulesIsRefusedWhereARuleWouldDecide) {
    Execute("INSERT INTO BILLTYPE (ID_, CODE_, NAME_, PY_, PREFIX, DATAFORMAT, NUMBERFORMAT, RESETMODE, DELIMITER1, DELIMITER2, "
            "CURNUMBER, SHOP_ID) VALUES (1999, 'NewKind', '新单据', 'XDJ', 'XDJ', 'YYYYMMDD', '0001', 0, '-', '-', 0, 2)");
    const std::int64_t cash = std::stoll(Scalar("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '1001'"));
    const char* noAccountRule = "单据类型<NewKind>没有科目规则，不能保存科目明细！";
    const char* noRightsRule = "单据类型<NewKind>没有权限规则！";
    struct Case {
        const char* name;
        std::int64_t user;
        Head head;
        Line line;
        const char* refusal;        // empty: saved
        const char* screen = "NULL";  // the type's ACTIONID for the case
    };
    const Case cases[] = {
        {"a line naming the cash account", kAdmin, {"NewKind", kCustomer}, {kGoods, 1, 10, -1, 0, 100, cash}, noAccountRule},
        {"a header naming the cash account", kAdmin, {"NewKind", kCustomer, kMainShop, kMainStore, cash}, {kGoods, 1, 10, -1}, noAccountRule},
        {"a clerk's bill", kClerk, {"NewKind", kCustomer}, {kGoods, 1, 10, -1}, noRightsRule},
        // the sale screen, on which the clerk holds every right
        {"a clerk's bill of the type given a screen", kClerk, {"NewKind", kCustomer}, {kGoods, 1, 10, -1},
         "单据类型<NewKind>没有销售限价规则，不能保存！", "1508621427539222480"},
        {"a bill naming no account", kAdmin, {"NewKind", kCustomer}, {kGoods, 1, 10, -1}, ""},
    };
    std::int64_t draft = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Execute(std::string("UPDATE BILLTYPE SET ACTIONID = ") + c.screen + " WHERE ID_ = 1999");
        EXPECT_EQ(Refused(c.user, [&](RulesClient& caller) { draft = Save(caller, c.head, {c.line}); }), *c.refusal ? c.refusal : "<no error>");
    }
    ASSERT_NE(draft, 0);
    EXPECT_EQ(Refused(kClerk, [&](RulesClient& clerk) { clerk.bill.PostBill(PostInfo(draft)); }), noRightsRule);
    EXPECT_EQ(Scalar("SELECT BILLTYPE_ID || '/' || BILLSTATUS FROM BILL WHERE ID_ = " + Id(draft)), "1999/0");
    EXPECT_EQ(Refused(kAdmin, [&](RulesClient& admin) { admin.bill.PostBill_CheckNegativeStock(draft, false); }),
              "单据类型<NewKind>没有审核前检查规则！");
    EXPECT_EQ(Refused(kAdmin, [&](RulesClient& admin) { admin.bill.PostBill(PostInfo(draft)); }), "单据类型<新单据>不能审核！");
}

} // namespace rules
} // namespace
