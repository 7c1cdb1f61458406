// The role matrix: each role of docs/rights.md (a clerk without "查看成本", a clerk of a second shop, a
// user who may only make drafts) calls every read operation of the contract over TCP with the demo
// set's arguments, and no answer holds a cost figure for a role that may not see cost, nor a row of a
// storehouse or shop the role may not act for. The operations come from the contract itself
// (kvLibrary::reflect::operationCalls), so an operation is in the matrix the day it is added: a read
// is called, a write is left to its write half (role_writes_test.cpp), and one that is neither by its name, or a read that
// cannot be called sensibly, is listed below with its reason.
#include "role_operations.hpp"
#include "server_fixture.hpp"

#include "kv/query/ProcedureList.hpp"
#include "kvLibrary_Reflect.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

constexpr std::int64_t kBlind = 10101;       // a clerk of the main shop without "查看成本"
constexpr std::int64_t kBranchClerk = 17101;  // a clerk of the second shop, with a demo clerk's rights
constexpr std::int64_t kDraftsOnly = 10106;   // drafts only on the bill screens

// Reads and writes by their names; what neither rule tells is listed in kListed.
const std::regex kRead("^(Get|Query|Check|Is|Has|Can|Load|Fill|Validate|DoSearch|Next|Prev|ExecuteQuery|SQLGetData|"
                       "BaseInfoObjectExists|AccountIdBelongTo|GoodsPromotionCheck)|To(Id|Code|Name)$");
// Reads by their names that the matrix does not call, each with its reason.
const std::map<std::string, std::string> kListed = {
    {"GetBillCode", "numbers a bill: writes BILLNO (BillShopTest holds its shop)"},
    {"GetMessages", "waits for the session's messages"},
};

// Datasets whose rows name every shop's storehouses or shops as master data, each with its reason.
const std::map<std::string, std::string> kEveryShops = {
    {"STOREHOUSE", "master data: the storehouse list names every shop's storehouses, as the settings do (docs/rights.md)"},
};

// A name that says it holds a cost, as the walk of the declarations reads it (declared_gate_test.cpp).
bool LikeCost(const std::string& name) {
    static const std::regex cost("COST|PROFIT|STOCKPRICE|RECENTPRICE", std::regex::icase);
    return std::regex_search(name, cost);
}
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

struct Role {
    std::int64_t user;
    const char* name;
    bool seesCost;
    std::set<std::int64_t> shops;
    std::int64_t shop, store;
};

// The demo set's arguments, by the argument's name, for a role.
struct DemoArgs {
    const Role* role = nullptr;
    std::int64_t goods = 30010, partner = 10501, bill = 0, billType = 109;

    std::int64_t Id(std::string_view argument) const {
        const std::string a = Upper(std::string(argument));
        if (a.find("STOREHOUSE") != std::string::npos) return role->store;
        if (a.find("SHOP") != std::string::npos) return role->shop;
        if (a.find("PARTNER") != std::string::npos && a.find("CLASS") == std::string::npos) return partner;
        if (a.find("GOODS") != std::string::npos) return goods;
        if (a.find("BILLTYPE") != std::string::npos) return billType;
        if (a.find("BILL") != std::string::npos) return bill;
        if (a.find("USER") != std::string::npos || a.find("OPERATOR") != std::string::npos || a.find("EMPLOYEE") != std::string::npos)
            return role->user;
        return 0;
    }
    template <class T>
    T get(std::string_view, std::string_view, std::string_view argument) {
        if constexpr (std::is_same_v<T, std::int64_t>) return Id(argument);
        else if constexpr (std::is_same_v<T, std::int32_t>) return static_cast<std::int32_t>(Id(argument));
        else if constexpr (std::is_same_v<T, rm::DateTime>) return rm::DateTime::fromCivil(2030, 1, 1);
        else if constexpr (std::is_same_v<T, std::string>) {
            const std::string a = Upper(std::string(argument));
            if (a.find("GOODSIDLIST") != std::string::npos || a.find("IDLIST") != std::string::npos) return "~" + std::to_string(goods) + "~";
            return std::string();
        } else return T{};
    }
};

class RoleMatrixTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        AddBranchShop({kBranchClerk});
        // stock in the branch, so that its own reads hand figures
        Execute("INSERT INTO STOCK (ID_, GOODSID, STOREHOUSE_ID, QTY, COSTSUM, COSTPRICE) VALUES "
                "(GEN_ID(GEN_KESTREL_ID, 1), 30010, 17301, 10, 12.5, 1.25)");
    }

    // The shop of a storehouse, from the database.
    std::int64_t ShopOfStore(std::int64_t store) {
        if (!shopOfStore_.count(store)) {
            const std::string s = Scalar("SELECT COALESCE(SHOP_ID, 2) FROM STOREHOUSE WHERE ID_ = " + std::to_string(store));
            shopOfStore_[store] = s.empty() ? 0 : std::stoll(s);
        }
        return shopOfStore_[store];
    }
    std::map<std::int64_t, std::int64_t> shopOfStore_;
};

// What a role was sent that it may not see: "service.operation: what".
struct Findings {
    const Role* role;
    std::string where;
    std::set<std::string> costDeclaredHarmless;  // "DATASET.COLUMN" a schema or procedure line says holds no cost
    std::set<std::string> found;
    std::function<std::int64_t(std::int64_t)> shopOfStore;

    void Stream(const rm::Binary& stream) {
        std::vector<data::Dataset> sets;
        try {
            sets = data::readDatasets(stream);
        } catch (const std::exception&) {
            return;  // not a dataset stream
        }
        for (auto& ds : sets) {
            const std::string name = Upper(ds.name());
            const bool everyShops = kEveryShops.count(name) > 0;
            for (ds.first(); !ds.eof(); ds.next())
                for (std::size_t i = 0; i < ds.fields().size(); ++i) {
                    const std::string column = Upper(ds.fields()[i].name);
                    const data::Value& v = ds.value(i);
                    if (v.isNull()) continue;
                    if (!role->seesCost && LikeCost(column) && !costDeclaredHarmless.count(name + "." + column)) {
                        const auto kind = v.kind();
                        const bool number = kind == fb::ValueKind::Int || kind == fb::ValueKind::Numeric || kind == fb::ValueKind::Double;
                        if (!number || v.asDouble() != 0) found.insert(where + ": cost " + name + "." + column);
                    }
                    if (everyShops) continue;
                    if (column == "STOREHOUSE_ID" || column == "STOREHOUSEID" || column == "SRCSTOREHOUSE_ID" ||
                        column == "DESTSTOREHOUSE_ID") {
                        const std::int64_t store = v.asInt64();
                        if (store > 0 && !role->shops.count(shopOfStore(store)))
                            found.insert(where + ": another shop's storehouse in " + name + "." + column);
                    }
                    if (column == "SHOP_ID" || column == "SRCSHOP_ID") {
                        if (!role->shops.count(v.asInt64())) found.insert(where + ": another shop's row in " + name + "." + column);
                    }
                }
        }
    }

    template <class T>
    void operator()(std::string_view argument, T& value) {
        if constexpr (std::is_same_v<T, rm::Binary>) Stream(value);
        else if constexpr (requires { kvl::withholdCost(value); }) {
            if (role->seesCost) return;
            T copy = value;
            kvl::withholdCost(copy);
            if (!(copy == value)) found.insert(where + ": a cost field in " + std::string(argument.empty() ? "the result" : argument));
        }
    }
};

TEST_F(RoleMatrixTest, NoRoleIsSentACostFigureOrARowOfAShopItMayNotActFor) {
    const std::int64_t sale = std::stoll(Scalar("SELECT FIRST 1 ID_ FROM BILL WHERE BILLTYPE_ID = 109 AND BILLSTATUS = 1 ORDER BY ID_"));
    const auto viewCost = [&](std::int64_t user) {
        return Scalar("SELECT F_RPT_VIEWCOST(" + std::to_string(user) + ") FROM RDB$DATABASE") == "1";
    };
    const Role roles[] = {
        {kBlind, "the clerk without 查看成本", viewCost(kBlind), {2}, 2, 10301},
        {kBranchClerk, "the second shop's clerk", viewCost(kBranchClerk), {7}, 7, 17301},
        {kDraftsOnly, "the drafts-only user", viewCost(kDraftsOnly), {2}, 2, 10301},
    };
    ASSERT_FALSE(roles[0].seesCost) << "the demo clerk may not see cost";

    // what the declarations call harmless of a dataset's or a procedure's cost-named columns
    std::set<std::string> harmless;
    for (const auto& service : {"kvBaseInfoService", "kvBillService", "kvBillServiceEx", "kvQueryService", "kvLookupService",
                                "kvSystemService", "kvFinanceService", "kvPromotionService", "kvRetailService", "kvGoodsService",
                                "kvFrameworkService", "kvAliService", "kvSMSService"})
        for (const auto& ds : module_->SchemaOf(service).datasets())
            for (const auto& c : ds.harmless) harmless.insert(Upper(ds.name) + "." + Upper(c));
    for (const auto& p : kv::query::QueryProcedures().Entries())
        for (const auto& c : p.numbers.harmless) harmless.insert(p.name + "." + c);

    std::set<std::string> unclassified;
    std::size_t called = 0, answered = 0;
    std::set<std::string> found;
    for (const Role& role : roles) {
        LoggedInChannel login(module_->Port(), role.user);
        DemoArgs args{.role = &role, .bill = sale};
        Findings findings{&role, {}, harmless, {}, [this](std::int64_t store) { return ShopOfStore(store); }};
        for (auto& op : kvl::reflect::operationCalls(login.channel, args, findings)) {
            const std::string name(op.operation);
            if (kListed.count(name) || std::regex_search(name, kWriteOperation)) continue;
            if (!std::regex_search(name, kRead)) {
                unclassified.insert(std::string(op.service) + "." + name);
                continue;
            }
            findings.where = std::string(op.service) + "." + name + " as " + role.name;
            ++called;
            try {
                op.call();
                ++answered;
            } catch (const std::exception&) {
                // a refusal or an argument the operation does not take: nothing was sent
            }
        }
        found.insert(findings.found.begin(), findings.found.end());
    }
    std::string named;
    for (const auto& f : found) named += "\n  " + f;
    EXPECT_TRUE(found.empty()) << named;
    std::string open;
    for (const auto& u : unclassified) open += "\n  " + u;
    EXPECT_TRUE(unclassified.empty()) << "neither a read nor a write by its name; list it with its reason:" << open;
    EXPECT_GT(called, 400u);
    EXPECT_GT(answered, called / 2) << "most reads answer the demo set's arguments";
}

} // namespace
