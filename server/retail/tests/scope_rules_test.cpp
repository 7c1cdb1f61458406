// "May this user use this partner" and "may he use this storehouse" are each decided in one place
// (the database functions F_USER_MAY_USE_PARTNER and F_USER_MAY_USE_STOREHOUSE); every path that
// asks must answer alike. One table of cases, each driven over TCP through every path: the call
// gate, a bill save and a till sale (checked by plain SQL), the partner list, the lookups, the goods
// pick list and the stock take's book stock.
#include "purchase_bill.hpp"

#include "kv/baseinfo/BaseInfoService.hpp"
#include "kv/goods/GoodsService.hpp"
#include "kv/posting/BillService.hpp"
#include "kv/retail/RetailService.hpp"
#include "kv/system/SystemService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <functional>
#include <optional>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

constexpr std::int64_t kAdmin = 0;
constexpr std::int64_t kMainStore = 10301, kBranchStore = 17301, kShoplessStore = 17302;
constexpr std::int64_t kSupplier = 10501, kGoods = 30010, kPos = 10951;
constexpr std::int64_t kDemoClerk = 10101;     // a clerk of the main shop 2, granted partner classes 2, 10401..10407
constexpr std::int64_t kBranchClerk = 17101;   // a clerk of the branch shop 7
constexpr std::int64_t kGrantedClerk = 17102;  // a clerk of the branch granted the main shop
constexpr std::int64_t kShoplessClerk = 17103; // a clerk whose department names shop 0 (a session of no shop), granted the branch
// partners made for the cases
constexpr std::int64_t kOwnGranted = 17501;    // class 10401 (granted to the demo clerk), made by him
constexpr std::int64_t kOthersGranted = 17502; // class 10401, made by another
constexpr std::int64_t kOtherClass = 17503;    // class 17401 (granted to no one), made by another
constexpr std::int64_t kNoClass = 17504;       // no class, made by the demo clerk
const char* const kOwnPartnersOnly = "只允许使用本人创建的往来单位";

struct ScopeClient : kvtest::LoggedInChannel {
    ScopeClient(std::uint16_t port, std::int64_t user)
        : LoggedInChannel(port, user), bill(channel), retail(channel), lookup(channel), baseInfo(channel) {}
    kvl::TkvBillService_Proxy bill;
    kvl::TkvRetailService_Proxy retail;
    kvl::TkvLookupService_Proxy lookup;
    kvl::TkvBaseInfoService_Proxy baseInfo;
};

std::string Id(std::int64_t id) { return std::to_string(id); }

// Whether a call passed; a refusal must carry `refusal`.
template <class F>
bool Passes(F&& call, const std::string& refusal, const std::string& where) {
    const std::string message = Refusal(std::forward<F>(call));
    if (message == "<no error>") return true;
    EXPECT_NE(message.find(refusal), std::string::npos) << where << ": " << message;
    return false;
}

bool Holds(const rm::Binary& stream, const char* column, std::int64_t id) {
    auto sets = data::readDatasets(stream);
    auto& d = sets.at(0);
    for (d.first(); !d.eof(); d.next())
        if (!d.value(column).isNull() && d.value(column).asInt64() == id) return true;
    return false;
}

class ScopeRulesTest : public ServerTest {
protected:
    void SetUp() override {
        kv::retail::RegisterRetailServices();
        kv::posting::RegisterBillServices();
        kv::system::RegisterSystemService();
        kv::goods::RegisterGoodsServices();
        kv::baseinfo::RegisterBaseInfoService();
        ServerTest::SetUp();
        AddBranchShop({kBranchClerk, kGrantedClerk, kShoplessClerk});
        Execute("INSERT INTO DEPARTMENT (ID_, NAME_, CODE_, PARENTID, SHOP_ID) VALUES (17002, '外勤', '72', 1, 0)");
        Execute("UPDATE EMPLOYEES SET DEPARTMENT_ID = 17002 WHERE ID_ = " + Id(kShoplessClerk));
        Execute("INSERT INTO PERMIT_SHOP (ID_, USER_ID, SHOP_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 17102, 2)");
        Execute("INSERT INTO PERMIT_SHOP (ID_, USER_ID, SHOP_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 17103, 7)");
        Execute("INSERT INTO STOREHOUSE (ID_, CODE_, NAME_, SHOP_ID, STOREHOUSECLASS_ID) "
                "SELECT 17302, '73', '无店仓', NULL, STOREHOUSECLASS_ID FROM STOREHOUSE WHERE ID_ = 10301");
        Execute("INSERT INTO SYSCLASSES (ID_, NAME_, CODE_, CLASSTYPE, PARENTID) VALUES (17401, '外地客户', '74', 'PARTNERCLASS', 0)");
        const struct {
            std::int64_t id;
            const char* name;
            const char* partnerClass;
            std::int64_t maker;
        } partners[] = {{kOwnGranted, "本人的客户", "10401", kDemoClerk},
                        {kOthersGranted, "别人的客户", "10401", 10102},
                        {kOtherClass, "外地的客户", "17401", 10102},
                        {kNoClass, "无类的客户", "NULL", kDemoClerk}};
        for (const auto& p : partners)
            Execute("INSERT INTO PARTNER (ID_, CODE_, NAME_, PARTNERCLASS_ID, MAKERID) VALUES (" + Id(p.id) + ", '" + Id(p.id) + "', '" +
                    p.name + "', " + p.partnerClass + ", " + Id(p.maker) + ")");
        // stock in every storehouse of the cases, for the pick list and the book stock
        ScopeClient admin(module_->Port(), kAdmin);
        for (const auto& [shop, store] : {std::pair{std::int64_t{2}, kMainStore}, std::pair{std::int64_t{7}, kBranchStore},
                                          std::pair{std::int64_t{2}, kShoplessStore}})
            admin.bill.PostBill(PostInfo(SaveBill(admin, shop, store, kSupplier)));
    }

public:
    std::int64_t SaveBill(ScopeClient& c, std::int64_t shop, std::int64_t store, std::int64_t partner) {
        return SavePurchase(c.bill, [this](const std::string& sql) { return Scalar(sql); },
                            {.shop = shop, .store = store, .partner = partner, .goods = kGoods});
    }

    static kvl::BillPostInfo PostInfo(std::int64_t billId) {
        kvl::BillPostInfo p;
        p.BillId = billId;
        p.IgnorOverCredit = true;
        p.BillDate = rm::DateTime::fromCivil(2026, 1, 15);
        p.PeromidBeginDate = rm::DateTime::fromCivil(1900, 1, 1);
        return p;
    }

    // The shop and storehouse a user's bills are made in.
    static std::pair<std::int64_t, std::int64_t> HomeOf(std::int64_t user) {
        if (user == kBranchClerk || user == kGrantedClerk || user == kShoplessClerk) return {7, kBranchStore};
        return {2, kMainStore};
    }

    // A till sale of the user at the main shop's terminal, not posted.
    std::int64_t SaveTill(ScopeClient& c, std::int64_t user, std::int64_t partner) {
        ScopeClient admin(module_->Port(), kAdmin);  // the terminal's next code
        return SaveTillSale(c.retail, admin.retail, [this](const std::string& sql) { return Scalar(sql); },
                            {.shop = HomeOf(user).first, .store = HomeOf(user).second, .partner = partner, .goods = kGoods, .pos = kPos});
    }

    // A bill save of the user that names `partner` and `store` (a till sale: his home storehouse):
    // true when it was saved, checked by plain SQL; a refusal must carry `refusal` and leave no bill
    // behind.
    bool SavesABill(ScopeClient& c, std::int64_t user, std::int64_t store, std::int64_t partner, const std::string& refusal,
                    const std::string& where, bool till = false) {
        const std::string before = Scalar("SELECT COUNT(*) FROM BILL");
        std::int64_t id = 0;
        if (Passes([&] { id = till ? SaveTill(c, user, partner) : SaveBill(c, HomeOf(user).first, store, partner); }, refusal, where)) {
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL WHERE ID_ = " + Id(id) + " AND PARTNER_ID = " + Id(partner) +
                             " AND DESTSTOREHOUSE_ID = " + Id(store)),
                      "1")
                << where;
            return true;
        }
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL"), before) << where;
        return false;
    }

    // GetBillCode of a draft the administrator made in the user's shop naming `partner`: true when
    // it wrote the bill's number, checked by plain SQL; a refusal must carry `refusal` and write none.
    bool NumbersABill(ScopeClient& c, std::int64_t user, std::int64_t partner, const std::string& refusal, const std::string& where) {
        ScopeClient admin(module_->Port(), kAdmin);
        const std::int64_t bill = SaveBill(admin, HomeOf(user).first, HomeOf(user).second, partner);
        Execute("UPDATE BILL SET BILLNO = NULL WHERE ID_ = " + Id(bill));
        const bool numbered = Passes([&] { c.bill.GetBillCode(bill); }, refusal, where);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL WHERE BILLNO IS NOT NULL AND ID_ = " + Id(bill)), numbered ? "1" : "0") << where;
        return numbered;
    }

    void SetPartnerControl(const std::optional<std::string>& value) {
        Execute("DELETE FROM SYSCONFIG WHERE SHOPID = 2 AND UPPER(NAME_) = 'PARTNERCONTROL'");
        if (value) Execute("INSERT INTO SYSCONFIG (ID_, NAME_, CURVALUE, SHOPID, CONFIGTYPE) VALUES (50, 'PartnerControl', '" + *value + "', 2, 0)");
    }
    void SetOwnPartnersOnly(std::int64_t user, const std::optional<std::string>& value) {
        Execute("DELETE FROM USERPERMIT WHERE NAME_ = '" + std::string(kOwnPartnersOnly) + "'");
        if (value)
            Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + Id(user) + ", '" +
                    kOwnPartnersOnly + "', '" + *value + "')");
    }
};

// The session shop's "PartnerControl" (the shop of a session of none is the main shop 2) and the
// user's "只允许使用本人创建的往来单位", each read as a whole number: the gate, a bill save, the
// partner list and the lookups grant and refuse the same partners.
TEST_F(ScopeRulesTest, EveryPathUsesThePartnersTheRuleGrants) {
    const std::optional<std::string> none;
    const struct {
        const char* name;
        std::optional<std::string> partnerControl, ownPartnersOnly;
        std::int64_t user, partner;
        bool may;
    } cases[] = {
        {"both off", "0", "0", kDemoClerk, kOtherClass, true},
        {"switch on, class granted", "1", none, kDemoClerk, kOthersGranted, true},
        {"switch on, class not granted", "1", none, kDemoClerk, kOtherClass, false},
        {"switch on, a partner of no class", "1", none, kDemoClerk, kNoClass, false},
        {"switch with blanks around", " 1 ", none, kDemoClerk, kOtherClass, false},
        {"switch a number other than 1", "2", none, kDemoClerk, kOtherClass, true},
        {"no switch row", none, none, kDemoClerk, kOtherClass, true},
        {"own partners on, another's", "0", "1", kDemoClerk, kOthersGranted, false},
        {"own partners on, his own", "0", "1", kDemoClerk, kOwnGranted, true},
        {"own partners with blanks around", "0", " 1 ", kDemoClerk, kOthersGranted, false},
        {"own partners a number other than 1", "0", "2", kDemoClerk, kOthersGranted, false},
        {"own partners not a number", "0", "是", kDemoClerk, kOthersGranted, true},
        {"no option row", "0", none, kDemoClerk, kOthersGranted, true},
        {"both on, his own of a granted class", "1", "1", kDemoClerk, kOwnGranted, true},
        {"both on, his own of no class", "1", "1", kDemoClerk, kNoClass, false},
        {"the administrator", "1", "1", kAdmin, kOtherClass, true},
        {"a clerk of the branch, whose switch is off", "1", none, kBranchClerk, kOtherClass, true},
        {"a clerk of no shop answers to the main shop's switch", "1", none, kShoplessClerk, kOtherClass, false},
    };
    for (const auto& c : cases) {
        SetPartnerControl(c.partnerControl);
        SetOwnPartnersOnly(c.user, c.ownPartnersOnly);
        const std::string name = Scalar("SELECT NAME_ FROM PARTNER WHERE ID_ = " + Id(c.partner));
        const std::string refusal = "您没有使用往来单位\"" + name + "\"的权限！";
        ScopeClient client(module_->Port(), c.user);
        const struct {
            const char* name;
            std::function<bool()> may;
        } paths[] = {
            {"the call gate", [&] { return Passes([&] { client.baseInfo.GetPartnerInfoById(c.partner, std::nullopt); }, refusal, c.name); }},
            {"a bill save", [&] { return SavesABill(client, c.user, HomeOf(c.user).second, c.partner, refusal, c.name); }},
            // the till's walk-in customer is a partner as any other
            {"a till sale", [&] { return SavesABill(client, c.user, HomeOf(c.user).second, c.partner, refusal, c.name, true); }},
            {"numbering a bill of the partner", [&] { return NumbersABill(client, c.user, c.partner, refusal, c.name); }},
            {"the partner list", [&] { return Holds(client.baseInfo.QueryPartner(""), "ID_", c.partner); }},
            {"the partner list of a class",
             [&] {
                 const std::string cls = Scalar("SELECT COALESCE(PARTNERCLASS_ID, -1) FROM PARTNER WHERE ID_ = " + Id(c.partner));
                 return Holds(client.baseInfo.GetPartnerByClassId(std::stoll(cls)), "ID_", c.partner);
             }},
            {"the lookup by id", [&] { return Holds(client.lookup.GetPartnerById(c.partner), "ID_", c.partner); }},
            {"the vendor lookup", [&] { return Holds(client.lookup.GetLookupByLogicalName("VENDOR"), "ID_", c.partner); }},
        };
        for (const auto& p : paths) EXPECT_EQ(p.may(), c.may) << c.name << " through " << p.name;
    }
}

// A storehouse is of its shop (the main shop 2 when it names none); a user may use those of the
// shops he may act for (the session's, the main shop for a session of none, and his PERMIT_SHOP
// rows). The gate, a bill save, the goods pick list of no storehouse and the stock take's book
// stock of every storehouse grant and refuse the same storehouses.
TEST_F(ScopeRulesTest, EveryPathUsesTheStorehousesTheRuleGrants) {
    const struct {
        const char* name;
        std::int64_t user, store;
        bool may;
    } cases[] = {
        {"his own shop's", kDemoClerk, kMainStore, true},
        {"another shop's", kDemoClerk, kBranchStore, false},
        {"of no shop, for a clerk of the main shop", kDemoClerk, kShoplessStore, true},
        {"the main shop's, for a clerk of the branch", kBranchClerk, kMainStore, false},
        {"of no shop, for a clerk of the branch", kBranchClerk, kShoplessStore, false},
        {"his own branch's", kBranchClerk, kBranchStore, true},
        {"of a granted shop", kGrantedClerk, kMainStore, true},
        {"of no shop, for a clerk granted the main shop", kGrantedClerk, kShoplessStore, true},
        {"the main shop's, for a clerk of no shop", kShoplessClerk, kMainStore, true},
        {"of a shop granted to a clerk of no shop", kShoplessClerk, kBranchStore, true},
        {"the administrator", kAdmin, kBranchStore, true},
    };
    SetPartnerControl("0");  // the partners of the bills are not in question here
    SetOwnPartnersOnly(kAdmin, std::nullopt);
    const auto day = rm::DateTime::fromCivil(2030, 1, 1);
    const std::string goodsName = Scalar("SELECT NAME_ FROM GOODS WHERE ID_ = " + Id(kGoods));
    for (const auto& c : cases) {
        const std::string refusal = Scalar("SELECT '仓库“' || S.NAME_ || '”属于门店“' || H.NAME_ || '”，您没有该门店的权限！' FROM STOREHOUSE S "
                                           "JOIN SHOP H ON H.ID_ = COALESCE(S.SHOP_ID, 2) WHERE S.ID_ = " + Id(c.store));
        ScopeClient client(module_->Port(), c.user);
        // the pick list of no storehouse counts the storehouse's stock with the others the user may use
        const auto pickList = [&] {
            auto sets = data::readDatasets(client.lookup.GetBaseGoodsByName(goodsName, false, 0, false));
            auto& d = sets.at(0);
            double listed = -1;
            for (d.first(); !d.eof(); d.next())
                if (d.value("GOODS_ID").asInt64() == kGoods) listed = d.value("STOCKQTY").asDouble();
            const auto sum = [&](const std::string& stores) {
                return std::stod(Scalar("SELECT COALESCE(SUM(QTY), 0) FROM STOCK WHERE GOODSID = " + Id(kGoods) + " AND STOREHOUSE_ID IN (" +
                                        stores + ")"));
            };
            // the others of the case's user, by plain SQL: the storehouses of his shops, a shopless one the main shop's
            const std::string shops = c.user == kAdmin ? "SELECT ID_ FROM SHOP" :
                "SELECT COALESCE(NULLIF(D.SHOP_ID, 0), 2) FROM EMPLOYEES E JOIN DEPARTMENT D ON D.ID_ = E.DEPARTMENT_ID WHERE E.ID_ = " +
                Id(c.user) + " UNION SELECT SHOP_ID FROM PERMIT_SHOP WHERE USER_ID = " + Id(c.user);
            const std::string others = "SELECT ID_ FROM STOREHOUSE WHERE ID_ <> " + Id(c.store) + " AND COALESCE(SHOP_ID, 2) IN (" + shops + ")";
            const double without = sum(others), with = sum(others + " UNION SELECT " + Id(c.store) + " FROM RDB$DATABASE");
            EXPECT_NE(without, with) << c.name << ": the storehouse holds stock of the goods";
            if (listed == with) return true;
            EXPECT_EQ(listed, without) << c.name << " through the pick list";
            return false;
        };
        const struct {
            const char* name;
            std::function<bool()> may;
        } paths[] = {
            {"the call gate", [&] { return Passes([&] { client.lookup.GetGoodsByClassId(0, c.store, false); }, refusal, c.name); }},
            {"a bill save", [&] { return SavesABill(client, c.user, c.store, kSupplier, refusal, c.name); }},
            {"the pick list of no storehouse", pickList},
            {"the book stock of every storehouse",
             [&] { return Holds(client.bill.GetBillDataByStock(0, day), "DESTSTOREHOUSE_ID", c.store); }},
        };
        for (const auto& p : paths) EXPECT_EQ(p.may(), c.may) << c.name << " through " << p.name;
    }
}

} // namespace
