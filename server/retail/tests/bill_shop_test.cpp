// A bill belongs to its shop: over TCP, a clerk of a second shop (made by SQL) is refused every
// operation on the main shop's goods bills and till bills, and does them all in his own shop; a
// user granted the main shop in the shop rights acts for it. The shop's stock limits and split
// templates are bound the same way. Plain SQL shows what each call did.
#include "purchase_bill.hpp"

#include "kv/baseinfo/BaseInfoService.hpp"
#include "kv/goods/GoodsService.hpp"
#include "kv/posting/BillService.hpp"
#include "kv/retail/RetailService.hpp"
#include "kv/system/SystemService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include "zembra/db/query_text.hpp"

#include <functional>
#include <set>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

constexpr std::int64_t kMainShop = 2, kBranch = 7;
constexpr std::int64_t kMainStore = 10301, kBranchStore = 17301;
constexpr std::int64_t kSupplier = 10501, kTillPartner = 10511, kPos = 10951;
constexpr std::int64_t kGoods = 30010;
constexpr std::int64_t kBranchClerk = 17101;   // a clerk of the branch, with every screen right
constexpr std::int64_t kGrantedClerk = 17102;  // a clerk of the branch granted the main shop
constexpr std::int64_t kDemoClerk = 10101;     // a clerk of the main shop

struct ShopClient : kvtest::LoggedInChannel {
    ShopClient(std::uint16_t port, std::int64_t user)
        : LoggedInChannel(port, user), bill(channel), retail(channel), system(channel), lookup(channel), baseInfo(channel), goods(channel) {}
    kvl::TkvBillService_Proxy bill;
    kvl::TkvRetailService_Proxy retail;
    kvl::TkvSystemService_Proxy system;
    kvl::TkvLookupService_Proxy lookup;
    kvl::TkvBaseInfoService_Proxy baseInfo;
    kvl::TkvGoodsService_Proxy goods;
};

const char* kOtherShopBill = "这是门店“鑫源商贸总店”的单据，您没有该门店的权限！";
const char* kOtherShopData = "您没有查看该门店数据的权限！";

class BillShopTest : public ServerTest {
public:
    using ServerTest::Execute;
    using ServerTest::Scalar;
    std::uint16_t Port() const { return module_->Port(); }

protected:
    void SetUp() override {
        kv::retail::RegisterRetailServices();
        kv::posting::RegisterBillServices();
        kv::system::RegisterSystemService();
        kv::goods::RegisterGoodsServices();
        kv::baseinfo::RegisterBaseInfoService();
        ServerTest::SetUp();
        // The branch: a shop, a department, a storehouse, and two clerks with the rights of a demo
        // clerk (the same password); the second may act for the main shop too.
        AddBranchShop({kBranchClerk, kGrantedClerk});
        Execute("INSERT INTO PERMIT_SHOP (ID_, USER_ID, SHOP_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 17102, 2)");
        admin_ = std::make_unique<ShopClient>(module_->Port(), 0);
        // stock in the branch for its till sales
        admin_->bill.PostBill(PostInfo(SaveBill(*admin_, kBranch, kBranchStore, 100)));
    }
    void TearDown() override {
        admin_.reset();
        ServerTest::TearDown();
    }

public:
    std::int64_t NewId() { return std::stoll(Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE")); }

    // A purchase as the bill screen saves it, naming a shop and a storehouse.
    // `lineStore`: the line's own storehouse (0: the header's)
    std::int64_t SaveBill(ShopClient& c, std::int64_t shop, std::int64_t store, double qty = 10, std::int64_t lineStore = 0) {
        return SavePurchase(c.bill, [this](const std::string& sql) { return Scalar(sql); },
                            {.shop = shop, .store = store, .partner = kSupplier, .goods = kGoods, .qty = qty, .lineStore = lineStore});
    }

    // A till sale of one goods as the till saves it, posted when asked.
    std::int64_t SaveTill(ShopClient& c, std::int64_t shop, std::int64_t store, bool post) {
        return SaveTillSale(c.retail, admin_->retail, [this](const std::string& sql) { return Scalar(sql); },
                            {.shop = shop, .store = store, .partner = kTillPartner, .goods = kGoods, .pos = kPos, .post = post});
    }

    kvl::BillPostInfo PostInfo(std::int64_t billId, bool redWord = false) {
        kvl::BillPostInfo p;
        p.BillId = billId;
        p.IsRedWord = redWord;
        p.RedWordBillId = redWord ? NewId() : 0;
        p.IgnorOverCredit = true;
        p.BillDate = rm::DateTime::fromCivil(2026, 1, 15);
        p.PeromidBeginDate = rm::DateTime::fromCivil(1900, 1, 1);
        return p;
    }

    // The tables of a bill with every row deleted, as the bill screen discards a draft (read by the
    // administrator: the caller may not be allowed to read it).
    rm::Binary Discarded(std::int64_t id) {
        auto tables = data::readDatasets(admin_->bill.GetBillData(id, std::nullopt));
        std::vector<data::Delta> deltas;
        for (auto& t : tables) {
            while (!t.empty()) {
                t.first();
                t.remove();
            }
            deltas.push_back(data::makeDelta(t));
        }
        return data::writeDeltas(deltas);
    }

    // Everything a call could have written: the bills, their lines and the stock.
    std::string Books() {
        return Scalar("SELECT (SELECT COUNT(*) FROM BILL) || '/' || (SELECT COALESCE(SUM(BILLSTATUS), 0) FROM BILL) || '/' || "
                      "(SELECT COUNT(*) FROM BILLDETAIL) || '/' || (SELECT LIST(REMARK) FROM BILL) || '/' || "
                      "(SELECT COALESCE(SUM(QTY), 0) FROM STOCK) || '/' || (SELECT COUNT(*) FROM CREDENCE) FROM RDB$DATABASE");
    }

    std::unique_ptr<ShopClient> admin_;
};

// One operation on a bill of a shop: what it needs made first, the call, and the SQL that answers
// "1" once it has taken effect.
enum class Needs { Nothing, Draft, Posted, TillDraft, TillPosted };
struct Operation {
    const char* name;
    Needs needs;
    std::function<void(BillShopTest&, ShopClient&, std::int64_t shop, std::int64_t store, std::int64_t bill)> run;
    std::function<std::string(std::int64_t bill)> done;
};

std::string Id(std::int64_t id) { return std::to_string(id); }

const std::vector<Operation>& Operations() {
    using T = BillShopTest;
    static const std::vector<Operation> operations = {
        {"save a new bill", Needs::Nothing, [](T&, ShopClient&, std::int64_t, std::int64_t, std::int64_t) {}, nullptr},
        {"save a draft", Needs::Draft,
         [](T& t, ShopClient& c, std::int64_t, std::int64_t, std::int64_t bill) {
             auto tables = data::readDatasets(t.admin_->bill.GetBillData(bill, std::nullopt));
             auto& head = tables.at(0);
             head.first();
             head.edit();
             head.setValue("REMARK", std::string("改过"));
             head.post();
             const std::vector<data::Delta> deltas{data::makeDelta(head)};
             c.bill.SaveBillData(bill, data::writeDeltas(deltas), false);
         },
         [](std::int64_t bill) { return "SELECT IIF(REMARK = '改过', 1, 0) FROM BILL WHERE ID_ = " + Id(bill); }},
        {"post a draft", Needs::Draft, [](T& t, ShopClient& c, std::int64_t, std::int64_t, std::int64_t bill) { c.bill.PostBill(t.PostInfo(bill)); },
         [](std::int64_t bill) { return "SELECT BILLSTATUS FROM BILL WHERE ID_ = " + Id(bill); }},
        {"reverse a posted bill", Needs::Posted,
         [](T& t, ShopClient& c, std::int64_t, std::int64_t, std::int64_t bill) { c.bill.PostBill(t.PostInfo(bill, true)); },
         [](std::int64_t bill) { return "SELECT BILLSTATUS - 1 FROM BILL WHERE ID_ = " + Id(bill); }},
        {"discard a draft", Needs::Draft,
         [](T& t, ShopClient& c, std::int64_t, std::int64_t, std::int64_t bill) { c.bill.SaveDiscardedBillData(bill, t.Discarded(bill)); },
         [](std::int64_t bill) { return "SELECT 1 - COUNT(*) FROM BILL WHERE ID_ = " + Id(bill); }},
        {"delete a draft", Needs::Draft,
         [](T&, ShopClient& c, std::int64_t, std::int64_t, std::int64_t bill) { c.bill.BatchDeleteBills(kvl::LargeIntArray{bill}); },
         [](std::int64_t bill) { return "SELECT 1 - COUNT(*) FROM BILL WHERE ID_ = " + Id(bill); }},
        {"read a bill", Needs::Posted,
         [](T& t, ShopClient& c, std::int64_t, std::int64_t, std::int64_t bill) {
             const auto tables = data::readDatasets(c.bill.GetBillData(bill, std::nullopt));
             if (tables.at(0).recordCount() != 1 || tables.at(1).recordCount() != 1) throw std::runtime_error("bill not read");
             t.Execute("UPDATE BILL SET REMARK = '读过' WHERE ID_ = " + Id(bill));  // what the SQL below reads
         },
         [](std::int64_t bill) { return "SELECT IIF(REMARK = '读过', 1, 0) FROM BILL WHERE ID_ = " + Id(bill); }},
        {"read a bill's summary", Needs::Posted,
         [](T& t, ShopClient& c, std::int64_t, std::int64_t, std::int64_t bill) {
             const auto info = c.bill.GetBillInfo(bill);
             if (!info || info->BillId != bill) throw std::runtime_error("summary not read");
             t.Execute("UPDATE BILL SET REMARK = '读过' WHERE ID_ = " + Id(bill));
         },
         [](std::int64_t bill) { return "SELECT IIF(REMARK = '读过', 1, 0) FROM BILL WHERE ID_ = " + Id(bill); }},
        {"read a bill's type", Needs::Posted,
         [](T& t, ShopClient& c, std::int64_t, std::int64_t, std::int64_t bill) {
             if (c.bill.GetBillTypeIdByBillId(bill) <= 0) throw std::runtime_error("type not read");
             t.Execute("UPDATE BILL SET REMARK = '读过' WHERE ID_ = " + Id(bill));
         },
         [](std::int64_t bill) { return "SELECT IIF(REMARK = '读过', 1, 0) FROM BILL WHERE ID_ = " + Id(bill); }},
        {"read a bill's voucher", Needs::Posted,
         [](T& t, ShopClient& c, std::int64_t, std::int64_t, std::int64_t bill) {
             if (data::readDatasets(c.bill.GetBillCredence(bill)).at(0).recordCount() == 0) throw std::runtime_error("voucher not read");
             t.Execute("UPDATE BILL SET REMARK = '读过' WHERE ID_ = " + Id(bill));
         },
         [](std::int64_t bill) { return "SELECT IIF(REMARK = '读过', 1, 0) FROM BILL WHERE ID_ = " + Id(bill); }},
        {"save a new till bill", Needs::Nothing, [](T&, ShopClient&, std::int64_t, std::int64_t, std::int64_t) {}, nullptr},
        {"post a till draft", Needs::TillDraft,
         [](T&, ShopClient& c, std::int64_t, std::int64_t, std::int64_t bill) { c.retail.PostRetailBill(bill, "", 0); },
         [](std::int64_t bill) { return "SELECT BILLSTATUS FROM BILL WHERE ID_ = " + Id(bill); }},
        {"reverse a till bill", Needs::TillPosted,
         [](T& t, ShopClient& c, std::int64_t, std::int64_t, std::int64_t bill) { c.bill.PostBill(t.PostInfo(bill, true)); },
         [](std::int64_t bill) { return "SELECT BILLSTATUS - 1 FROM BILL WHERE ID_ = " + Id(bill); }},
        {"discard a till draft", Needs::TillDraft,
         [](T& t, ShopClient& c, std::int64_t, std::int64_t, std::int64_t bill) { c.bill.SaveDiscardedBillData(bill, t.Discarded(bill)); },
         [](std::int64_t bill) { return "SELECT 1 - COUNT(*) FROM BILL WHERE ID_ = " + Id(bill); }},
        {"delete a till draft", Needs::TillDraft,
         [](T&, ShopClient& c, std::int64_t, std::int64_t, std::int64_t bill) { c.bill.BatchDeleteBills(kvl::LargeIntArray{bill}); },
         [](std::int64_t bill) { return "SELECT 1 - COUNT(*) FROM BILL WHERE ID_ = " + Id(bill); }},
        {"read a till bill", Needs::TillPosted,
         [](T& t, ShopClient& c, std::int64_t, std::int64_t, std::int64_t bill) {
             const auto tables = data::readDatasets(c.retail.GetRetailBill(bill, std::nullopt));
             if (tables.at(0).recordCount() != 1 || tables.at(1).recordCount() != 1) throw std::runtime_error("bill not read");
             t.Execute("UPDATE BILL SET REMARK = '读过' WHERE ID_ = " + Id(bill));
         },
         [](std::int64_t bill) { return "SELECT IIF(REMARK = '读过', 1, 0) FROM BILL WHERE ID_ = " + Id(bill); }},
    };
    return operations;
}

// Runs one operation as `user` on a bill of `shop` (made by the administrator); a new bill is
// saved by the user himself. Returns the refusal ("<no error>" when the call went through) and
// checks that the call took effect exactly when it went through.
std::string RunAs(BillShopTest& t, const Operation& op, std::int64_t user, std::int64_t shop, std::int64_t store) {
    ShopClient caller(t.Port(), user);
    std::int64_t bill = 0;
    switch (op.needs) {
    case Needs::Draft: bill = t.SaveBill(*t.admin_, shop, store); break;
    case Needs::Posted:
        bill = t.SaveBill(*t.admin_, shop, store);
        t.admin_->bill.PostBill(t.PostInfo(bill));
        break;
    case Needs::TillDraft: bill = t.SaveTill(*t.admin_, shop, store, false); break;
    case Needs::TillPosted: bill = t.SaveTill(*t.admin_, shop, store, true); break;
    case Needs::Nothing: break;
    }
    const std::string before = t.Books();
    std::string refusal;
    if (op.needs == Needs::Nothing) {
        const std::string bills = t.Scalar("SELECT COUNT(*) FROM BILL WHERE SRCSHOP_ID = " + Id(shop));
        const bool till = std::string(op.name).find("till") != std::string::npos;
        refusal = Refusal([&] { till ? t.SaveTill(caller, shop, store, true) : t.SaveBill(caller, shop, store); });
        const std::string after = t.Scalar("SELECT COUNT(*) FROM BILL WHERE SRCSHOP_ID = " + Id(shop));
        EXPECT_EQ(after == bills, refusal != "<no error>") << op.name << ": " << refusal;
    } else {
        refusal = Refusal([&] { op.run(t, caller, shop, store, bill); });
        const std::string effect = t.Scalar(op.done(bill));
        EXPECT_EQ(effect == "1", refusal == "<no error>") << op.name << " took effect " << effect << ", refusal: " << refusal;
    }
    if (refusal != "<no error>") {
        EXPECT_EQ(t.Books(), before) << op.name << " was refused yet wrote";
    }
    return refusal;
}

TEST_F(BillShopTest, AClerkOfAnotherShopIsRefusedEveryOperationOnTheMainShopsBills) {
    for (const auto& op : Operations()) {
        const std::string refusal = RunAs(*this, op, kBranchClerk, kMainShop, kMainStore);
        EXPECT_NE(refusal.find(kOtherShopBill), std::string::npos) << op.name << ": " << refusal;
    }
}

TEST_F(BillShopTest, AClerkDoesEveryOperationInHisOwnShopAndAGrantedOneInTheGrantedShop) {
    struct Actor {
        std::int64_t user, shop, store;
    };
    for (const Actor a : {Actor{kBranchClerk, kBranch, kBranchStore}, Actor{kGrantedClerk, kMainShop, kMainStore},
                          Actor{kGrantedClerk, kBranch, kBranchStore}, Actor{kDemoClerk, kMainShop, kMainStore}})
        for (const auto& op : Operations())
            EXPECT_EQ(RunAs(*this, op, a.user, a.shop, a.store), "<no error>") << op.name << " as " << a.user << " in shop " << a.shop;
}

// The storehouse is the shop's as much as the bill: a bill of the clerk's own shop that names a
// storehouse of another is refused, in the header or in a line, saved or posted.
TEST_F(BillShopTest, AStorehouseOfAnotherShopIsRefusedInTheClerksOwnBills) {
    ShopClient clerk(module_->Port(), kBranchClerk);
    const std::string before = Books();
    const char* refusal = "仓库“总仓”属于门店“鑫源商贸总店”，您没有该门店的权限！";
    EXPECT_NE(Refusal([&] { SaveBill(clerk, kBranch, kMainStore); }).find(refusal), std::string::npos);
    EXPECT_NE(Refusal([&] { SaveBill(clerk, kBranch, kBranchStore, 10, kMainStore); }).find(refusal), std::string::npos) << "a line's own";
    EXPECT_NE(Refusal([&] { SaveTill(clerk, kBranch, kMainStore, true); }).find(refusal), std::string::npos);
    EXPECT_EQ(Books(), before);

    // a draft of the branch whose line the administrator moved to the main shop's storehouse
    const std::int64_t draft = SaveBill(*admin_, kBranch, kBranchStore);
    Execute("UPDATE BILLDETAIL SET DESTSTOREHOUSE_ID = 10301 WHERE BILL_ID = " + Id(draft));
    EXPECT_NE(Refusal([&] { clerk.bill.PostBill(PostInfo(draft)); }).find(refusal), std::string::npos);
    EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + Id(draft)), "0");

    // the line back in the branch's storehouse, but taking its goods from the main shop's: one line
    // of many, read and posted through the lines' source as through their destination
    Execute("UPDATE BILLDETAIL SET DESTSTOREHOUSE_ID = 17301 WHERE BILL_ID = " + Id(draft));
    EXPECT_EQ(Refusal([&] { clerk.bill.GetBillData(draft, std::nullopt); }), "<no error>");
    const std::int64_t many = SaveBill(*admin_, kBranch, kBranchStore);
    Execute("INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, TOTALMONEY, INOUT, "
            "DESTSTOREHOUSE_ID) SELECT GEN_ID(GEN_KESTREL_ID, 1), BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, "
            "TOTALMONEY, INOUT, DESTSTOREHOUSE_ID FROM BILLDETAIL WHERE BILL_ID = " + Id(many));
    Execute("UPDATE BILLDETAIL SET SRCSTOREHOUSE_ID = 10301 WHERE ID_ = (SELECT MAX(ID_) FROM BILLDETAIL WHERE BILL_ID = " + Id(many) + ")");
    EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT COALESCE(SRCSTOREHOUSE_ID, 0)) FROM BILLDETAIL WHERE BILL_ID = " + Id(many)), "2");
    EXPECT_NE(Refusal([&] { clerk.bill.GetBillData(many, std::nullopt); }).find(refusal), std::string::npos);
    EXPECT_NE(Refusal([&] { clerk.bill.PostBill(PostInfo(many)); }).find(refusal), std::string::npos);
    EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + Id(many)), "0");

    // the read itself, past the call gate (as when the bill changes between the gate's check and the
    // read): the lines' storehouses, gathered as the lines are read, refuse it as well
    kvtest::InProcessCall call(module_->SessionManager(), clerk.channel.sessionId(), "GetBillData");
    kv::posting::TkvBillService service(*module_);
    service.Activate();
    EXPECT_NE(Refusal([&] { service.GetBillData(many, std::nullopt); }).find(refusal), std::string::npos);
    EXPECT_EQ(Refusal([&] { service.GetBillData(draft, std::nullopt); }), "<no error>");
    service.Deactivate();
}

// The till's "上一单" and "下一单" step among the till bills of the shops the user may act for, as the
// bill screens do: the branch's clerk is not led to the main shop's bills, which he may not open.
// Plain SQL names the till bill before or after, among the shops each user may act for.
TEST_F(BillShopTest, TheTillStepsAmongTheBillsOfTheClerksShops) {
    const std::int64_t main1 = SaveTill(*admin_, kMainShop, kMainStore, true);
    const std::int64_t branch = SaveTill(*admin_, kBranch, kBranchStore, true);
    const std::int64_t main2 = SaveTill(*admin_, kMainShop, kMainStore, true);
    const std::int64_t fresh = NewId();  // the new bill on the till, not saved yet
    const struct {
        const char* who;
        std::int64_t user;
        const char* shops;  // the shops he may act for
        std::int64_t from;
        bool next;
    } cases[] = {
        {"the branch's clerk from a new bill", kBranchClerk, "7", fresh, false},
        {"the branch's clerk before his first", kBranchClerk, "7", branch, false},
        {"the branch's clerk after his last", kBranchClerk, "7", branch, true},
        {"the branch's clerk after a main shop's", kBranchClerk, "7", main1, true},
        {"the clerk granted the main shop", kGrantedClerk, "2, 7", main2, false},
        {"the main shop's clerk before its last", kDemoClerk, "2", main2, false},
        {"the main shop's clerk after its first", kDemoClerk, "2", main1, true},
        {"the administrator", 0, "2, 7", main2, false},
    };
    for (const auto& c : cases) {
        const std::string want = Scalar(std::string("SELECT COALESCE(") + (c.next ? "MIN" : "MAX") +
                                        "(ID_), -1) FROM BILL WHERE BILLTYPE_ID IN (SELECT ID_ FROM BILLTYPE WHERE CODE_ IN ('RETAIL', "
                                        "'RETAILRETURN')) AND ID_ " + (c.next ? ">" : "<") + " " + Id(c.from) +
                                        " AND COALESCE(NULLIF(SRCSHOP_ID, 0), 2) IN (" + c.shops + ")");
        ShopClient client(Port(), c.user);
        const std::int64_t got = c.next ? client.retail.GetNextBillId(c.from, true, true) : client.retail.GetPrevBillId(c.from, true, true);
        EXPECT_EQ(Id(got), want) << c.who;
    }
    ShopClient clerk(Port(), kBranchClerk);
    EXPECT_EQ(clerk.retail.GetPrevBillId(fresh, true, true), branch);
    EXPECT_EQ(clerk.retail.GetPrevBillId(branch, true, true), -1);
}

// The stock of a storehouse and the prices of a shop, as the goods pick list, the goods info of the
// bill lines and the stock figures hand them: a clerk is sent his own shops' and refused another's
// storehouse or shop; the pick list of no storehouse counts the stock of his shops' storehouses only.
TEST_F(BillShopTest, TheGoodsStockAndPricesOfAnotherShopNeverLeaveTheServer) {
    const std::string name = Scalar("SELECT NAME_ FROM GOODS WHERE ID_ = " + Id(kGoods));
    const auto day = rm::DateTime::fromCivil(2030, 1, 1);
    // the goods' stock quantity as each read hands it; only the goods info takes a shop
    const struct {
        const char* name;
        std::function<double(ShopClient&, std::int64_t store, std::int64_t shop)> stock;
    } reads[] = {
        {"the pick list",
         [&](ShopClient& c, std::int64_t store, std::int64_t) {
             auto sets = data::readDatasets(c.lookup.GetBaseGoodsByName(name, false, store, true));
             auto& d = sets.at(0);
             for (d.first(); !d.eof(); d.next())
                 if (d.value("GOODS_ID").asInt64() == kGoods) return d.value("STOCKQTY").asDouble();
             throw std::runtime_error("not listed");
         }},
        {"the goods info",
         [&](ShopClient& c, std::int64_t store, std::int64_t shop) {
             return c.baseInfo.GetGoodsInfoList("~" + Id(kGoods) + "~", 0, store, day, day, shop, 1, true, false, true, false, true, false, 1,
                                                false)
                 ->at(0)
                 .StockQty;
         }},
        {"the stock info",
         [&](ShopClient& c, std::int64_t store, std::int64_t) { return c.baseInfo.GetGoodsStockInfo(kGoods, store, day, 0)->Qty; }},
        {"the goods stock", [&](ShopClient& c, std::int64_t store, std::int64_t) { return c.goods.GetGoodsStock(kGoods, store); }},
    };
    const char* otherStore = "仓库“总仓”属于门店“鑫源商贸总店”，您没有该门店的权限！";
    const struct {
        std::int64_t user, store, shop;
        const char* refusal;  // nullptr: the stock of the storehouse, as SQL counts it
    } cases[] = {
        {kBranchClerk, kBranchStore, kBranch, nullptr},    {kBranchClerk, kMainStore, kBranch, otherStore},
        {kBranchClerk, kBranchStore, kMainShop, kOtherShopData}, {kGrantedClerk, kMainStore, kMainShop, nullptr},
        {kGrantedClerk, kBranchStore, kBranch, nullptr},   {kDemoClerk, kMainStore, kMainShop, nullptr},
        {kDemoClerk, kBranchStore, kMainShop, "仓库“分店仓”属于门店“城东分店”，您没有该门店的权限！"},
    };
    for (const auto& c : cases) {
        ShopClient client(Port(), c.user);
        for (const auto& r : reads) {
            const std::string where = std::string(r.name) + " as " + Id(c.user) + " of storehouse " + Id(c.store) + ", shop " + Id(c.shop);
            const bool takesShop = std::string(r.name) == "the goods info";
            if (c.refusal && (takesShop || c.refusal != kOtherShopData)) {
                EXPECT_NE(Refusal([&] { r.stock(client, c.store, c.shop); }).find(c.refusal), std::string::npos) << where;
                continue;
            }
            const double want = std::stod(Scalar("SELECT COALESCE(SUM(QTY), 0) FROM STOCK WHERE GOODSID = " + Id(kGoods) +
                                                 " AND STOREHOUSE_ID = " + Id(c.store)));
            EXPECT_GT(want, 0.0) << where;
            try {
                EXPECT_DOUBLE_EQ(r.stock(client, c.store, c.shop), want) << where;
            } catch (const std::exception& e) {
                ADD_FAILURE() << where << ": " << e.what();
            }
        }
    }
    // no storehouse: the pick list counts the storehouses of the clerk's shops
    for (const auto& [user, shops] : {std::pair{kBranchClerk, std::string("7")}, std::pair{kGrantedClerk, std::string("2, 7")},
                                      std::pair{kDemoClerk, std::string("2")}}) {
        ShopClient client(Port(), user);
        const double want = std::stod(Scalar("SELECT COALESCE(SUM(T.QTY), 0) FROM STOCK T JOIN STOREHOUSE S ON S.ID_ = T.STOREHOUSE_ID "
                                             "WHERE T.GOODSID = " + Id(kGoods) + " AND S.SHOP_ID IN (" + shops + ")"));
        EXPECT_DOUBLE_EQ(reads[0].stock(client, 0, 0), want) << "no storehouse, as " << user;
    }
}

// The latest purchase price and the supplier's tracked price of a bill line are those of the shop
// asked for: the branch bought from the supplier first, the main shop later at another price; each
// shop's clerk gets his own shop's prices, with the lines waiting to be filed and once filed.
TEST_F(BillShopTest, ABillLinesRecentAndTrackedPricesAreThoseOfTheShopAsked) {
    const std::int64_t mainBuy = SaveBill(*admin_, kMainShop, kMainStore);
    Execute("UPDATE BILLDETAIL SET PRICE = 4.2, DISCPRICE = 4.2, DISCRATE = 0.9 WHERE BILL_ID = " + Id(mainBuy));
    admin_->bill.PostBill(PostInfo(mainBuy));
    const auto day = rm::DateTime::fromCivil(2030, 1, 1);
    // the clerks may see cost: the purchase price is not withheld
    for (const std::int64_t clerk : {kBranchClerk, kGrantedClerk, kDemoClerk})
        Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + Id(clerk) + ", '查看成本', '1')");
    // the shop's newest posted purchase line of the goods from the supplier, by plain SQL
    const auto newest = [&](std::int64_t shop, const std::string& column) {
        return Scalar("SELECT FIRST 1 D." + column + " FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID WHERE D.GOODS_ID = " +
                      Id(kGoods) + " AND B.BILLTYPE_ID = 41 AND B.BILLSTATUS = 1 AND B.SPECIAL_ID IS NULL AND B.PARTNER_ID = " +
                      Id(kSupplier) + " AND COALESCE(B.SRCSHOP_ID, 2) = " + Id(shop) + " ORDER BY B.BILLDATE DESC, B.ID_ DESC, D.ID_ DESC");
    };
    const auto asText = [&](const rm::Variant& v) {
        return v.get<double>() ? Scalar("SELECT CAST(" + std::to_string(*v.get<double>()) + " AS NUMERIC(18,4)) FROM RDB$DATABASE")
                               : std::string("<null>");
    };
    ASSERT_NE(newest(kMainShop, "DISCPRICE"), newest(kBranch, "DISCPRICE"));
    ASSERT_EQ(Scalar("SELECT FIRST 1 COALESCE(SRCSHOP_ID, 2) FROM BILL WHERE BILLTYPE_ID = 41 AND BILLSTATUS = 1 ORDER BY BILLDATE DESC, "
                     "ID_ DESC"),
              Id(kMainShop))
        << "the main shop's purchase is the newest of all";
    const struct {
        std::int64_t user, shop;
    } cases[] = {{kBranchClerk, kBranch}, {kGrantedClerk, kBranch}, {kGrantedClerk, kMainShop}, {kDemoClerk, kMainShop}};
    for (const char* lines : {"waiting", "filed"}) {
        if (std::string(lines) == "filed") Execute("EXECUTE BLOCK AS DECLARE N INTEGER; BEGIN SELECT FILED FROM P_FILE_GOODSLINES INTO N; END");
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(lines) + ", as " + Id(c.user) + " for shop " + Id(c.shop));
            ShopClient client(Port(), c.user);
            const auto got = client.baseInfo.GetGoodsInfoList("~" + Id(kGoods) + "~", kSupplier, 0, day, day, c.shop, 1, true, true,
                                                              false, false, false, false, 1, false);
            ASSERT_EQ(got->size(), 1u);
            const auto& g = got->at(0);
            EXPECT_DOUBLE_EQ(g.RecentCostPrice, std::stod(newest(c.shop, "DISCPRICE")));
            EXPECT_EQ(asText(g.TrackedPrice), newest(c.shop, "PRICE"));
            EXPECT_EQ(asText(g.TrackedDiscount), newest(c.shop, "DISCRATE"));
        }
    }
}

// A save cannot move a bill into another shop, nor out of one: the shop is checked as the bill was
// stored and as it is saved; a new bill without a shop is the clerk's.
TEST_F(BillShopTest, ASaveNeitherMovesABillIntoAnotherShopNorTakesOneOut) {
    ShopClient clerk(module_->Port(), kBranchClerk);
    const auto move = [&](std::int64_t bill, std::int64_t shop, std::int64_t store) {
        auto tables = data::readDatasets(admin_->bill.GetBillData(bill, std::nullopt));
        auto& head = tables.at(0);
        head.first();
        head.edit();
        head.setValue("SRCSHOP_ID", shop);
        head.setValue("DESTSTOREHOUSE_ID", store);
        head.post();
        auto& lines = tables.at(1);
        lines.first();
        lines.edit();
        lines.setValue("DESTSTOREHOUSE_ID", store);
        lines.post();
        const std::vector<data::Delta> deltas{data::makeDelta(head), data::makeDelta(lines)};
        return Refusal([&] { clerk.bill.SaveBillData(bill, data::writeDeltas(deltas), false); });
    };
    const std::int64_t own = SaveBill(clerk, kBranch, kBranchStore);
    const std::int64_t theirs = SaveBill(*admin_, kMainShop, kMainStore);
    EXPECT_NE(move(own, kMainShop, kMainStore).find(kOtherShopBill), std::string::npos);
    EXPECT_NE(move(theirs, kBranch, kBranchStore).find(kOtherShopBill), std::string::npos);
    EXPECT_EQ(Scalar("SELECT SRCSHOP_ID || '/' || DESTSTOREHOUSE_ID FROM BILL WHERE ID_ = " + Id(own)), "7/17301");
    EXPECT_EQ(Scalar("SELECT SRCSHOP_ID || '/' || DESTSTOREHOUSE_ID FROM BILL WHERE ID_ = " + Id(theirs)), "2/10301");

    const std::int64_t unnamed = SaveBill(clerk, 0, kBranchStore);
    EXPECT_EQ(Scalar("SELECT SRCSHOP_ID FROM BILL WHERE ID_ = " + Id(unnamed)), "7");
    // one stored without a shop is the main shop's, as posting takes it
    Execute("UPDATE BILL SET SRCSHOP_ID = NULL WHERE ID_ = " + Id(unnamed));
    EXPECT_NE(Refusal([&] { clerk.bill.PostBill(PostInfo(unnamed)); }).find(kOtherShopBill), std::string::npos);
}

// The stock table read by its name is the administrator's: a clerk of either shop is refused it (his
// screens read the stock through their operations), the administrator reads every shop's rows as
// plain SQL lists them.
TEST_F(BillShopTest, TheStockReadByItsNameIsTheAdministratorsAlone) {
    // a clerk reads the stock through the operations of his screens; by its name it is the administrator's
    for (const auto user : {kBranchClerk, kDemoClerk}) {
        ShopClient c(Port(), user);
        EXPECT_EQ(Refusal([&] { c.bill.GetData(kvl::StringArray{"STOCK"}, std::nullopt); }), "只有系统管理员可以读取“STOCK”！") << user;
    }
    // the administrator reads every shop's rows
    ShopClient admin(Port(), 0);
    auto tables = data::readDatasets(admin.bill.GetData(kvl::StringArray{"STOCK"}, std::nullopt));
    std::multiset<std::string> got;
    for (auto& stock = tables.at(0); !stock.eof(); stock.next()) got.insert(stock.value("ID_").asString());
    std::multiset<std::string> want;
    fb::Attachment att = Attach();
    for (const auto& row : zembra::db::queryRows(att, "SELECT ID_ FROM STOCK")) want.insert(row.at(0));
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(got, want);
}

// --- a shop's stock limits and split templates ------------------------------------------------


// The delta of the first dataset of a stream after `change`.
data::Delta Changed(const rm::Binary& stream, const std::function<void(data::Dataset&)>& change) {
    auto sets = data::readDatasets(stream);
    auto& d = sets.at(0);
    change(d);
    return data::makeDelta(d);
}
rm::Binary Deltas(std::vector<data::Delta> deltas) { return data::writeDeltas(deltas); }

// Edits the row whose `key` is `id`.
void EditRow(data::Dataset& d, const char* key, std::int64_t id, const char* field, data::Value value) {
    for (d.first(); !d.eof(); d.next())
        if (d.value(key).asInt64() == id) {
            d.edit();
            d.setValue(field, std::move(value));
            d.post();
            return;
        }
    throw std::runtime_error("no row " + std::to_string(id));
}
void RemoveRow(data::Dataset& d, const char* key, std::int64_t id) {
    for (d.first(); !d.eof(); d.next())
        if (d.value(key).asInt64() == id) return d.remove();
    throw std::runtime_error("no row " + std::to_string(id));
}

// A clerk reads and writes the stock limits of his own shop's storehouses and of his shop as a
// whole (stored under the negated shop id), and none of another shop's, by reading, by a delta
// naming them as sent or as stored; one granted the main shop does both shops'.
TEST_F(BillShopTest, StockLimitsAreReadAndWrittenForTheClerksOwnShop) {
    constexpr std::int64_t kClass = 10702;  // the class of the goods below
    for (const std::int64_t clerk : {kBranchClerk, kGrantedClerk})  // the stock-limit screen's right
        Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + Id(clerk) +
                ", 7782142382847251592, 0, 1)");
    Execute("DELETE FROM STOCKLIMIT");
    for (const char* row : {"10301, 400, 50", "-2, 900, 90", "17301, 9, 1", "-7, 8, 2"})
        Execute(std::string("INSERT INTO STOCKLIMIT (GOODS_ID, STOREHOUSE_ID, UPLIMIT, DOWNLIMIT, GOODSCLASS_ID) VALUES (30010, ") + row +
                ", 10702)");
    const std::string limits = "SELECT LIST(STOREHOUSE_ID || ':' || GOODS_ID || ':' || CAST(UPLIMIT AS INTEGER) || '/' || "
                               "CAST(DOWNLIMIT AS INTEGER), ' ') FROM (SELECT * FROM STOCKLIMIT ORDER BY STOREHOUSE_ID, GOODS_ID)";
    ASSERT_EQ(Scalar(limits), "-7:30010:8/2 -2:30010:900/90 10301:30010:400/50 17301:30010:9/1");
    const auto read = [&](ShopClient& c, std::int64_t store) { return c.system.GetStockLimitGoods(store, kClass, ""); };
    const auto rows = [](const rm::Binary& stream) { return data::readDatasets(stream).at(0).recordCount(); };

    ShopClient clerk(Port(), kBranchClerk), granted(Port(), kGrantedClerk);
    // reading: his shop's storehouse and his shop as a whole, not the main shop's
    for (const std::int64_t store : {kBranchStore, -kBranch}) {
        EXPECT_EQ(rows(read(clerk, store)), 1u) << store;
        EXPECT_EQ(Refusal([&] { clerk.system.FillStockLimitGoods(store, kClass, ""); }), "<no error>") << store;
    }
    for (const std::int64_t store : {kMainStore, -kMainShop}) {
        // a storehouse is refused by the call gate, naming it; the shop as a whole by the limits' own check
        const std::string refusal = store > 0 ? "仓库“总仓”属于门店“鑫源商贸总店”，您没有该门店的权限！" : kOtherShopData;
        EXPECT_EQ(Refusal([&] { read(clerk, store); }), refusal) << store;
        EXPECT_EQ(Refusal([&] { clerk.system.FillStockLimitGoods(store, kClass, "绿"); }), refusal) << store;
        EXPECT_EQ(rows(read(granted, store)), 1u) << store;
    }
    // the generic read hands him his own shop's rows
    auto generic = data::readDatasets(clerk.system.GetData(kvl::StringArray{"STOCKLIMIT"}, std::nullopt)).at(0);
    std::multiset<std::int64_t> stores;
    for (generic.first(); !generic.eof(); generic.next()) stores.insert(generic.value("STOREHOUSE_ID").asInt64());
    EXPECT_EQ(stores, (std::multiset<std::int64_t>{-kBranch, kBranchStore}));

    // writing: each delta as the screen would send it, the main shop's rows read by the administrator
    struct Write {
        const char* name;
        std::function<rm::Binary()> delta;
    };
    const auto setUp = [&](std::int64_t store, double up) {
        return Deltas({Changed(read(*admin_, store), [&](data::Dataset& d) { EditRow(d, "GOODS_ID", kGoods, "UPLIMIT", up); })});
    };
    const auto insertUnder = [&](std::int64_t store) {
        return Deltas({Changed(read(*admin_, kBranchStore), [&](data::Dataset& d) {
            d.first();
            d.append();
            d.setValue("GOODS_ID", std::int64_t(30020));
            d.setValue("STOREHOUSE_ID", store);
            d.setValue("UPLIMIT", 5.0);
            d.setValue("DOWNLIMIT", 1.0);
            d.setValue("GOODSCLASS_ID", kClass);
            d.post();
        })});
    };
    const std::vector<Write> refused = {
        {"a limit of the main shop's storehouse changed", [&] { return setUp(kMainStore, 401); }},
        {"the main shop's limit of all storehouses changed", [&] { return setUp(-kMainShop, 901); }},
        {"a limit of the main shop's storehouse deleted",
         [&] { return Deltas({Changed(read(*admin_, kMainStore), [&](data::Dataset& d) { RemoveRow(d, "GOODS_ID", kGoods); })}); }},
        {"a limit added under the main shop's storehouse", [&] { return insertUnder(kMainStore); }},
        {"a limit added for the main shop as a whole", [&] { return insertUnder(-kMainShop); }},
        {"a limit added under a storehouse that does not exist", [&] { return insertUnder(99999); }},
        {"his own limit moved to the main shop's storehouse", [&] {
             return Deltas({Changed(read(clerk, kBranchStore), [&](data::Dataset& d) {
                 EditRow(d, "GOODS_ID", kGoods, "STOREHOUSE_ID", kMainStore);
             })});
         }},
    };
    const std::string before = Scalar(limits);
    for (const auto& w : refused) {
        const std::string refusal = Refusal([&] { clerk.system.UpdateData(w.delta()); });
        EXPECT_TRUE(refusal == kOtherShopData || refusal.find("不存在") != std::string::npos) << w.name << ": " << refusal;
        EXPECT_EQ(Scalar(limits), before) << w.name;
    }
    // his own shop's limits are his to change; the granted clerk changes the main shop's
    EXPECT_EQ(Refusal([&] { clerk.system.UpdateData(setUp(kBranchStore, 19)); }), "<no error>");
    EXPECT_EQ(Refusal([&] { clerk.system.UpdateData(setUp(-kBranch, 18)); }), "<no error>");
    EXPECT_EQ(Refusal([&] { clerk.system.UpdateData(insertUnder(kBranchStore)); }), "<no error>");
    EXPECT_EQ(Refusal([&] { granted.system.UpdateData(setUp(kMainStore, 401)); }), "<no error>");
    EXPECT_EQ(Refusal([&] { granted.system.UpdateData(setUp(-kMainShop, 901)); }), "<no error>");
    EXPECT_EQ(Scalar(limits), "-7:30010:18/2 -2:30010:901/90 10301:30010:401/50 17301:30010:19/1 17301:30020:5/1");
}

// A split template is its shop's: a clerk of the branch reads, changes and deletes the branch's
// templates and their lines, and none of the main shop's, whether he names its template or moves a
// template or a line of his into it; a new template of his is the branch's. Plain SQL shows each.
TEST_F(BillShopTest, SplitTemplatesAreReadAndWrittenForTheClerksOwnShop) {
    const auto add = [&](std::int64_t id, std::int64_t shop, std::int64_t line) {
        Execute("INSERT INTO SPLITTEMPLETE (ID_, NAME_, SHOPID, OPERATORID) VALUES (" + Id(id) + ", '模板" + Id(id) + "', " + Id(shop) +
                ", 10101)");
        Execute("INSERT INTO SPLITTEMPLETEDETAIL (ID_, TEMPLETEID, GOODSID, QTY, INOUT) VALUES (" + Id(line) + ", " + Id(id) + ", " +
                Id(kGoods) + ", 2, -1)");
    };
    constexpr std::int64_t kMainTemplate = 900001, kMainLine = 900011, kBranchTemplate = 900002, kBranchLine = 900012;
    add(kMainTemplate, kMainShop, kMainLine);
    add(kBranchTemplate, kBranch, kBranchLine);
    const std::string templates = "SELECT LIST(T.ID_ || ':' || T.NAME_ || ':' || COALESCE(T.SHOPID, 0) || ':' || "
                                  "COALESCE((SELECT LIST(D.ID_ || '=' || CAST(D.QTY AS INTEGER)) FROM SPLITTEMPLETEDETAIL D "
                                  "WHERE D.TEMPLETEID = T.ID_), ''), ' ') FROM (SELECT * FROM SPLITTEMPLETE ORDER BY ID_) T";
    ASSERT_EQ(Scalar(templates), "900001:模板900001:2:900011=2 900002:模板900002:7:900012=2");
    ShopClient clerk(Port(), kBranchClerk), granted(Port(), kGrantedClerk);
    const auto list = [](const rm::Binary& stream) {
        auto d = data::readDatasets(stream).at(0);
        std::set<std::int64_t> ids;
        for (d.first(); !d.eof(); d.next()) ids.insert(d.value("ID_").asInt64());
        return ids;
    };

    // reading: the branch's template list and lines, never the main shop's lines, also not generically
    EXPECT_EQ(list(clerk.bill.GetSplitTemplete()), (std::set<std::int64_t>{kBranchTemplate}));
    EXPECT_EQ(list(clerk.bill.GetSplitTempleteDetail(kBranchTemplate)), (std::set<std::int64_t>{kBranchLine}));
    EXPECT_EQ(Refusal([&] { clerk.bill.GetSplitTempleteDetail(kMainTemplate); }), kOtherShopData);
    // by their names the tables are the administrator's: the dialog reads them through the operations
    for (const char* table : {"SPLITTEMPLETE", "SPLITTEMPLETEDETAIL"})
        EXPECT_EQ(Refusal([&] { clerk.bill.GetData(kvl::StringArray{table}, std::nullopt); }),
                  std::string("只有系统管理员可以读取“") + table + "”！");
    EXPECT_EQ(list(granted.bill.GetSplitTempleteDetail(kMainTemplate)), (std::set<std::int64_t>{kMainLine}));

    // writing, as the template dialog saves (the main shop's rows read by the administrator)
    const auto heads = [&] { return admin_->bill.GetData(kvl::StringArray{"SPLITTEMPLETE"}, std::nullopt); };
    const auto lines = [&](std::int64_t id) { return admin_->bill.GetSplitTempleteDetail(id); };
    const auto newTemplate = [&](std::optional<std::int64_t> shop, std::int64_t id) {
        return Changed(heads(), [&](data::Dataset& d) {
            d.append();
            d.setValue("ID_", id);
            d.setValue("NAME_", std::string("新模板"));
            if (shop) d.setValue("SHOPID", *shop);
            d.post();
        });
    };
    const auto newLine = [&](std::int64_t templateId, std::int64_t id) {
        return Changed(lines(kBranchTemplate), [&](data::Dataset& d) {
            d.append();
            d.setValue("ID_", id);
            d.setValue("TEMPLETEID", templateId);
            d.setValue("GOODSID", kGoods);
            d.setValue("QTY", 3.0);
            d.setValue("INOUT", std::int64_t(1));
            d.post();
        });
    };
    struct Write {
        const char* name;
        std::function<rm::Binary()> deltas;
    };
    const std::vector<Write> refused = {
        {"the main shop's template renamed",
         [&] { return Deltas({Changed(heads(), [&](data::Dataset& d) { EditRow(d, "ID_", kMainTemplate, "NAME_", std::string("改")); })}); }},
        {"the main shop's template deleted",
         [&] { return Deltas({Changed(heads(), [&](data::Dataset& d) { RemoveRow(d, "ID_", kMainTemplate); })}); }},
        {"a line of the main shop's template changed",
         [&] { return Deltas({Changed(lines(kMainTemplate), [&](data::Dataset& d) { EditRow(d, "ID_", kMainLine, "QTY", 9.0); })}); }},
        {"a line of the main shop's template deleted",
         [&] { return Deltas({Changed(lines(kMainTemplate), [&](data::Dataset& d) { RemoveRow(d, "ID_", kMainLine); })}); }},
        {"a line added to the main shop's template", [&] { return Deltas({newLine(kMainTemplate, 900021)}); }},
        {"his line moved into the main shop's template", [&] {
             return Deltas({Changed(lines(kBranchTemplate), [&](data::Dataset& d) {
                 EditRow(d, "ID_", kBranchLine, "TEMPLETEID", kMainTemplate);
             })});
         }},
        {"his template moved to the main shop", [&] {
             return Deltas({Changed(heads(), [&](data::Dataset& d) { EditRow(d, "ID_", kBranchTemplate, "SHOPID", kMainShop); })});
         }},
        {"a new template of the main shop with a line", [&] { return Deltas({newTemplate(kMainShop, 900003), newLine(900003, 900023)}); }},
    };
    const std::string before = Scalar(templates);
    for (const auto& w : refused) {
        EXPECT_EQ(Refusal([&] { clerk.bill.SaveSplitTemplete(w.deltas()); }), kOtherShopData) << w.name;
        EXPECT_EQ(Scalar(templates), before) << w.name;
    }
    // his own shop's templates are his; a new one saved without a shop is the branch's
    EXPECT_EQ(Refusal([&] {
                  clerk.bill.SaveSplitTemplete(Deltas({Changed(lines(kBranchTemplate), [&](data::Dataset& d) {
                      EditRow(d, "ID_", kBranchLine, "QTY", 4.0);
                  })}));
              }),
              "<no error>");
    EXPECT_EQ(Refusal([&] { clerk.bill.SaveSplitTemplete(Deltas({newTemplate(std::nullopt, 900004), newLine(900004, 900014)})); }),
              "<no error>");
    EXPECT_EQ(Refusal([&] {
                  granted.bill.SaveSplitTemplete(Deltas({Changed(lines(kMainTemplate), [&](data::Dataset& d) {
                      EditRow(d, "ID_", kMainLine, "QTY", 5.0);
                  })}));
              }),
              "<no error>");
    EXPECT_EQ(Scalar(templates), "900001:模板900001:2:900011=5 900002:模板900002:7:900012=4 900004:新模板:7:900014=3");
}

} // namespace
