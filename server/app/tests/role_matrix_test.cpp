// The role matrix: each role of docs/rights.md (a clerk without "查看成本", a clerk of a second shop, a
// user who may only make drafts) calls every read operation of the contract over TCP with the demo
// set's arguments, and no answer holds a cost figure for a role that may not see cost, nor a row of a
// storehouse or shop the role may not act for. The operations come from the contract itself
// (kvLibrary::reflect::operationCalls), so an operation is in the matrix the day it is added: a read
// is called, a write is left to its write half (role_writes_test.cpp), and one that is neither by its name, or a read that
// cannot be called sensibly, is listed below with its reason.
#include "role_operations.hpp"
#include "server_fixture.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/query/ProcedureList.hpp"
#include "kvLibrary_Reflect.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/remoting/body.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <tuple>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

constexpr std::int64_t kBlind = 10101;       // a clerk of the main shop without "查看成本"
constexpr std::int64_t kBranchClerk = 17101;  // a clerk of the second shop, with a demo clerk's rights
constexpr std::int64_t kDraftsOnly = 10106;   // drafts only on the bill screens
constexpr std::int64_t kOwnPartners = 10102;  // held to the partners he made ("只允许使用本人创建的往来单位")
constexpr std::int64_t kSeesCost = 10103;     // a clerk with "查看成本"
constexpr std::int64_t kPaysNoSupplier = 19107;  // the demo clerk's rights but 付款单's: sent no supplier's payable

// Reads and writes by their names; what neither rule tells is listed in kListed.
const std::regex kRead("^(Get|Query|Check|Is|Has|Can|Load|Fill|Validate|DoSearch|Next|Prev|ExecuteQuery|SQLGetData|"
                       "BaseInfoObjectExists|AccountIdBelongTo|GoodsPromotionCheck)|To(Id|Code|Name)$");
// Reads by their names that the matrix does not call, each with its reason.
const std::map<std::string, std::string> kListed = {
    {"GetMessages", "waits for the session's messages"},
};

// Datasets whose rows name every shop's storehouses or shops as master data, each with its reason.
const std::map<std::string, std::string> kEveryShops = {
    {"STOREHOUSE", "master data: the storehouse list names every shop's storehouses, as the settings do (docs/rights.md)"},
    {"DEPARTMENT", "master data: the employees' departments of every shop, which the employee and SMS screens pick from"},
    {"PAYMENTTYPE", "master data: the payment types and the shop each is for, which the payment type editor lists"},
    {"POS", "master data: the tills and the shop each stands in, which the till settings list"},
    {"BILLTYPE", "settings: a bill type's numbering and the shop it numbers for"},
    {"PROMOTIONWITHSTOREHOUSE", "settings: the storehouses a promotion is for, read by who may open 促销设置"},
};

// The services whose datasets the walks read by name.
const char* const kServices[] = {"kvBaseInfoService", "kvBillService", "kvBillServiceEx", "kvQueryService", "kvLookupService",
                                 "kvSystemService", "kvFinanceService", "kvPromotionService", "kvRetailService", "kvGoodsService",
                                 "kvFrameworkService", "kvAliService", "kvSMSService", "kvService"};

// A name that says it holds a cost, as the walk of the declarations reads it (declared_gate_test.cpp).
bool LikeCost(const std::string& name) {
    static const std::regex cost("COST|PROFIT|STOCKPRICE|RECENTPRICE", std::regex::icase);
    return std::regex_search(name, cost);
}
// A name that says it holds a supplier's payable or the balance less it.
bool LikePayable(const std::string& name) {
    static const std::regex payable("^(PAY|PAYTOTAL|DELTARECIEVE)$", std::regex::icase);
    return std::regex_search(name, payable);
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
    bool seesPayable = true;  // sent suppliers' payables (he may see cost or open 付款单)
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

// One server and account set for every case of the matrix: the demo set with a second shop.
class RoleMatrixTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        demo_ = new kv::testsupport::DemoServer("kvrolematrix-");
        module_ = &demo_->MakeModule();
        module_->AddSchemas(serverTestSchemas());
        demo_->Serve();
        // A second shop beside the demo's main shop 2: shop 7 with its department and storehouse 17301,
        // and its clerk with the rights and password of the demo clerk 10101.
        Execute("INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (7, '城东分店', '07')");
        Execute("INSERT INTO DEPARTMENT (ID_, NAME_, CODE_, PARENTID, SHOP_ID) VALUES (17001, '分店门店', '71', 1, 7)");
        Execute("INSERT INTO STOREHOUSE (ID_, CODE_, NAME_, SHOP_ID, STOREHOUSECLASS_ID) "
                "SELECT 17301, '71', '分店仓', 7, STOREHOUSECLASS_ID FROM STOREHOUSE WHERE ID_ = 10301");
        Execute("INSERT INTO EMPLOYEES (ID_, NAME_, CODE_, DEPARTMENT_ID, PASSWD, CANLOGIN) SELECT " + std::to_string(kBranchClerk) +
                ", '分店员', '" + std::to_string(kBranchClerk) + "', 17001, PASSWD, 1 FROM EMPLOYEES WHERE ID_ = 10101");
        Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) SELECT GEN_ID(GEN_KESTREL_ID, 1), " +
                std::to_string(kBranchClerk) + ", ACTIONID, OWNER_TYPE, PERMITFLAGS FROM PERMIT WHERE USER_ID = 10101");
        // stock in the branch, so that its own reads hand figures
        Execute("INSERT INTO STOCK (ID_, GOODSID, STOREHOUSE_ID, QTY, COSTSUM, COSTPRICE) VALUES "
                "(GEN_ID(GEN_KESTREL_ID, 1), 30010, 17301, 10, 12.5, 1.25)");
        // the clerk who pays no supplier: the demo clerk's rights but the payment screen's
        Execute("INSERT INTO EMPLOYEES (ID_, NAME_, CODE_, DEPARTMENT_ID, PASSWD, CANLOGIN) SELECT " + std::to_string(kPaysNoSupplier) +
                ", '不付款员', '" + std::to_string(kPaysNoSupplier) + "', DEPARTMENT_ID, PASSWD, 1 FROM EMPLOYEES WHERE ID_ = 10101");
        Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) SELECT GEN_ID(GEN_KESTREL_ID, 1), " +
                std::to_string(kPaysNoSupplier) + ", ACTIONID, OWNER_TYPE, PERMITFLAGS FROM PERMIT WHERE USER_ID = 10101 "
                "AND ACTIONID IS DISTINCT FROM (SELECT ACTIONID FROM BILLTYPE WHERE ID_ = 1622)");
        // the user held to the partners he made (he made none)
        Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + std::to_string(kOwnPartners) +
                ", '只允许使用本人创建的往来单位', '1')");
    }
    static void TearDownTestSuite() {
        delete demo_;
        demo_ = nullptr;
        module_ = nullptr;
    }

    static void Execute(const std::string& sql) {
        fb::Attachment att = demo_->Attach();
        att.executeImmediate(sql);
    }
    // The first column of the first row as text; "<null>" when it is NULL or there is no row.
    static std::string Scalar(const std::string& sql) {
        fb::Attachment att = demo_->Attach();
        return kv::testsupport::FirstValue(att, sql);
    }
    // Every value of the first column, as text.
    static std::set<std::string> Column(const std::string& sql) {
        fb::Attachment att = demo_->Attach();
        fb::Transaction tr(att, fb::TransactionOptions::readOnlySnapshot());
        fb::Statement st(att, tr, sql);
        st.open(tr);
        std::set<std::string> out;
        while (st.fetch()) out.insert(st.isNull(0) ? "<null>" : st.getValue(0).asString());
        return out;
    }

    // The roles the reads by name and the change events are walked as.
    static std::vector<Role> RolesByName() {
        const auto viewCost = [](std::int64_t user) { return Scalar("SELECT F_RPT_VIEWCOST(" + std::to_string(user) + ") FROM RDB$DATABASE") == "1"; };
        return {
            {kBlind, "the clerk without 查看成本", viewCost(kBlind), {2}, 2, 10301},
            {kBranchClerk, "the second shop's clerk", viewCost(kBranchClerk), {7}, 7, 17301},
            {kDraftsOnly, "the drafts-only user", viewCost(kDraftsOnly), {2}, 2, 10301},
            {kOwnPartners, "the user held to his own partners", viewCost(kOwnPartners), {2}, 2, 10301},
            {kPaysNoSupplier, "the clerk who pays no supplier", viewCost(kPaysNoSupplier), {2}, 2, 10301, false},
        };
    }

    // The columns the declarations list under one kind of number, of every dataset and report
    // procedure: "DATASET.COLUMN".
    static std::set<std::string> DeclaredAs(std::vector<std::string> data::NumberKinds::*kind) {
        std::set<std::string> columns;
        for (const auto& service : kServices)
            for (const auto& ds : module_->SchemaOf(service).datasets())
                for (const auto& c : ds.*kind) columns.insert(Upper(ds.name) + "." + Upper(c));
        for (const auto& p : kv::query::QueryProcedures().Entries())
            for (const auto& c : p.numbers.*kind) columns.insert(p.name + "." + c);
        return columns;
    }
    // What the declarations call harmless (of the cost-named columns, what holds no cost), and what
    // they call a supplier's payable.
    static std::set<std::string> Harmless() { return DeclaredAs(&data::NumberKinds::harmless); }
    static std::set<std::string> Payable() { return DeclaredAs(&data::NumberKinds::payable); }

    // The shop of a storehouse, from the database.
    std::int64_t ShopOfStore(std::int64_t store) {
        if (!shopOfStore_.count(store)) {
            const std::string s = Scalar("SELECT COALESCE(SHOP_ID, 2) FROM STOREHOUSE WHERE ID_ = " + std::to_string(store));
            shopOfStore_[store] = s == "<null>" ? 0 : std::stoll(s);
        }
        return shopOfStore_[store];
    }
    std::map<std::int64_t, std::int64_t> shopOfStore_;

    static kv::testsupport::DemoServer* demo_;
    static kv::app::TServerDataModule* module_;
};

kv::testsupport::DemoServer* RoleMatrixTest::demo_ = nullptr;
kv::app::TServerDataModule* RoleMatrixTest::module_ = nullptr;

// What a role was sent that it may not see: "service.operation: what".
struct Findings {
    const Role* role;
    std::string where;
    std::set<std::string> costDeclaredHarmless;  // "DATASET.COLUMN" a schema or procedure line says holds no cost
    std::set<std::string> found;
    std::function<std::int64_t(std::int64_t)> shopOfStore;
    std::set<std::string> payable = {};  // "DATASET.COLUMN" a schema or procedure line says is a supplier's payable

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
                    if (!role->seesPayable && (payable.count(name + "." + column) || (LikePayable(column) && !costDeclaredHarmless.count(name + "." + column)))) {
                        const auto kind = v.kind();
                        const bool number = kind == fb::ValueKind::Int || kind == fb::ValueKind::Numeric || kind == fb::ValueKind::Double;
                        if (!number || v.asDouble() != 0) found.insert(where + ": a supplier's payable " + name + "." + column);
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
        {kPaysNoSupplier, "the clerk who pays no supplier", viewCost(kPaysNoSupplier), {2}, 2, 10301, false},
    };
    ASSERT_FALSE(roles[0].seesCost) << "the demo clerk may not see cost";

    const std::set<std::string> harmless = Harmless();

    std::set<std::string> unclassified;
    std::size_t called = 0, answered = 0;
    std::set<std::string> found;
    for (const Role& role : roles) {
        LoggedInChannel login(module_->Port(), role.user);
        DemoArgs args{.role = &role, .bill = sale};
        Findings findings{&role, {}, harmless, {}, [this](std::int64_t store) { return ShopOfStore(store); }, Payable()};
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

namespace {

// Reads whose answer is of every shop's records by what it is, each with its reason.
const std::map<std::string, std::string> kEveryShopsAnswer = {
    {"kvBaseInfoService.CanDeletePartner",
     "whether a partner may be deleted: a partner is every shop's master data, kept while any shop holds a figure of his; a yes "
     "and the kind of figure, never an amount, to who may delete partners"},
};

// The arguments the id walk sends: a role's own (DemoArgs), with one id argument of one operation
// replaced at a time; each Int64 argument asked for is recorded, so the walk learns an operation's ids
// from its first call.
struct VariedArgs : DemoArgs {
    std::string operation, argument;  // "service.operation" and the argument replaced ("" none)
    std::int64_t value = 0;
    std::vector<std::string>* recorded = nullptr;  // the Int64 arguments of the call, while learning

    template <class T>
    T get(std::string_view service, std::string_view op, std::string_view name) {
        if constexpr (std::is_same_v<T, std::int64_t>) {
            if (recorded) recorded->emplace_back(name);
            if (!argument.empty() && name == argument && operation == std::string(service) + "." + std::string(op)) return value;
        }
        return DemoArgs::get<T>(service, op, name);
    }
};

// A fingerprint of everything a call answers, or of its refusal: the answer's values as the wire
// writes them.
struct Fingerprint {
    rm::BodyWriter out;
    template <class T>
    void operator()(std::string_view, T& value) {
        if constexpr (requires { out.put(value); }) out.put(value);
    }
    std::string take() {
        const rm::Binary b = out.take();
        return std::string(b.begin(), b.end());
    }
};

// The records of the shop a role may not act for, by what an argument names: the walk sends them for
// an argument whose name says it names one (a storehouse, shop, bill or a bill's line, user, till,
// account), and 0 and −1 for every id.
struct OtherShop {
    std::int64_t shop, store, bill, line, user, pos, account;
    std::int64_t Named(std::string_view argument) const {
        const std::string a = Upper(std::string(argument));
        const auto has = [&a](const char* part) { return a.find(part) != std::string::npos; };
        if (has("STOREHOUSE")) return store;
        if (has("SHOP")) return shop;
        if (has("ACCOUNT")) return account;
        if (has("BILLTYPE") || has("CLASS")) return 0;
        if (has("DETAIL")) return line;
        if (has("BILL") && !has("MAKER")) return bill;
        if (has("USER") || has("OPERATOR") || has("EMPLOYEE") || has("MAKER") || has("AUDITOR")) return user;
        if (has("POS")) return pos;
        return 0;
    }
};

// Changes every figure of the rows of `shop` (its stock and batches, its bills, their lines and till
// payments, its accounts, partner figures and voucher lines) by `delta`, and the codes of its bills
// and batches (a "#" added); the same call with -delta puts them back.
void MoveFiguresOfShop(fb::Attachment& att, std::int64_t shop, double delta) {
    const std::string s = std::to_string(shop), d = std::to_string(delta);
    const auto marked = [&](const std::string& table, const std::string& column, const std::string& rows) {
        return delta > 0 ? "UPDATE " + table + " SET " + column + " = " + column + " || '#' WHERE " + column + " IS NOT NULL AND " + rows
                         : "UPDATE " + table + " SET " + column + " = LEFT(" + column + ", CHAR_LENGTH(" + column + ") - 1) WHERE " + column +
                               " LIKE '%#' AND " + rows;
    };
    const std::string bills = "(SELECT B.ID_ FROM BILL B WHERE COALESCE(NULLIF(B.SRCSHOP_ID, 0), 2) = " + s + ")";
    const std::string stores = "(SELECT H.ID_ FROM STOREHOUSE H WHERE COALESCE(NULLIF(H.SHOP_ID, 0), 2) = " + s + ")";
    const std::string ofShop = "COALESCE(NULLIF(SHOP_ID, 0), 2) = " + s;
    for (const std::string& sql :
         {"UPDATE STOCK SET QTY = QTY + " + d + ", COSTSUM = COSTSUM + " + d + ", COSTPRICE = COSTPRICE + " + d + " WHERE STOREHOUSE_ID IN " + stores,
          "UPDATE STOCK_BATCH SET QTY = QTY + " + d + ", COSTSUM = COSTSUM + " + d + " WHERE STOREHOUSE_ID IN " + stores,
          "UPDATE BILL SET TOTALMONEY = TOTALMONEY + " + d + ", CURMONEY = CURMONEY + " + d + " WHERE ID_ IN " + bills,
          "UPDATE BILLDETAIL SET QTY = QTY + " + d + ", PRICE = PRICE + " + d + ", DISCPRICE = DISCPRICE + " + d + ", TOTALMONEY = TOTALMONEY + " +
              d + ", COSTPRICE = COSTPRICE + " + d + " WHERE BILL_ID IN " + bills,
          "UPDATE RETAILPAYMENT SET TOTALMONEY = TOTALMONEY + " + d + ", ACTUALRECEIVE = ACTUALRECEIVE + " + d + " WHERE BILL_ID IN " + bills,
          "UPDATE ACCOUNT SET TOTALREMAIN = TOTALREMAIN + " + d + ", DEBIT = DEBIT + " + d + " WHERE " + ofShop,
          "UPDATE PARTNERFINACIAL SET RECIEVE = RECIEVE + " + d + ", PAY = PAY + " + d + ", INIRECIEVE = INIRECIEVE + " + d + ", INIPAY = INIPAY + " +
              d + " WHERE " + ofShop,
          "UPDATE CREDENCE SET DELTASUM = DELTASUM + " + d + ", DEBIT = DEBIT + " + d + " WHERE " + ofShop,
          marked("BILL", "CODE_", "ID_ IN " + bills), marked("STOCK_BATCH", "BATCH_CODE", "STOREHOUSE_ID IN " + stores)})
        att.executeImmediate(sql);
}

// The walk: every read of the contract as `role`, with its own arguments and then each Int64 argument
// in turn as `other` names the other shop's record, as 0 and as −1; each call made twice to know its
// answer (one that differs by itself, such as the time, is left out), then again once every figure of
// the other shop's rows has moved, and once more when they are back. An answer that moved with them
// and back selected the other shop's rows: "service.operation(argument=value)". `planted` adds calls
// beside the contract's; kEveryShopsAnswer lists the reads that answer of every shop by what they are.
std::set<std::string> IdsSelectingAnotherShop(rm::IClientChannel& channel, const Role& role, const OtherShop& other,
                                              std::int64_t bill, const std::map<std::string, std::function<void(VariedArgs&, Fingerprint&)>>& planted,
                                              const std::function<void(double)>& move) {
    VariedArgs args;
    args.role = &role;
    args.bill = bill;
    Fingerprint print;
    struct Call {
        std::string name;
        std::function<void()> run;
        std::string operation, argument;
        std::int64_t value = 0;
        std::string first;
    };
    std::vector<Call> calls;
    const auto answer = [&](const Call& c) {
        args.operation = c.operation;
        args.argument = c.argument;
        args.value = c.value;
        print = Fingerprint{};
        try {
            c.run();
        } catch (const std::exception& e) {
            return std::string("refused: ") + e.what();
        }
        return print.take();
    };
    auto contract = kvl::reflect::operationCalls(channel, args, print);
    std::vector<std::pair<std::string, std::function<void()>>> operations;
    for (auto& op : contract) {
        const std::string name(op.operation);
        if (kListed.count(name) || std::regex_search(name, kWriteOperation) || !std::regex_search(name, kRead)) continue;
        operations.emplace_back(std::string(op.service) + "." + name, op.call);
    }
    for (const auto& [name, call] : planted)
        operations.emplace_back(name, [&args, &print, call = call] { call(args, print); });
    for (const auto& [name, run] : operations) {
        std::vector<std::string> ids;
        args.recorded = &ids;
        answer({name, run, name, "", 0, {}});
        args.recorded = nullptr;
        calls.push_back({name, run, name, "", 0, {}});
        for (const auto& id : std::set<std::string>(ids.begin(), ids.end()))
            for (const std::int64_t value : std::set<std::int64_t>{other.Named(id), 0, -1})
                if (value != args.Id(id)) calls.push_back({name + "(" + id + "=" + std::to_string(value) + ")", run, name, id, value, {}});
    }
    std::vector<Call*> stable;
    for (auto& c : calls) {
        c.first = answer(c);
        if (answer(c) == c.first) stable.push_back(&c);
    }
    std::vector<Call*> moved;
    move(1000.5);
    for (Call* c : stable)
        if (answer(*c) != c->first) moved.push_back(c);
    move(-1000.5);
    // moved with the rows, and back with them (one that moved by itself, with the clock, stays moved)
    std::set<std::string> found;
    for (Call* c : moved)
        if (answer(*c) == c->first && !kEveryShopsAnswer.count(c->operation)) found.insert(c->name);
    EXPECT_GT(stable.size(), calls.size() / 2) << "most calls answer the same twice";
    EXPECT_GT(calls.size(), 700u) << "the walk sends every read with each of its ids varied";
    return found;
}

} // namespace

// No id a caller gives selects another shop's rows: the branch's clerk and a main-shop clerk call every
// read of the contract with their own arguments and, argument by argument, with an id of the other
// shop's record, 0 and −1; no answer moves when every figure of the other shop's rows moves. A call
// planted beside the contract's (the administrator's read of the stock of every storehouse, sent
// with the role's arguments) is what the walk finds.
TEST_F(RoleMatrixTest, NoIdOfAnotherShopNorZeroNorMinusOneSelectsAnotherShopsRows) {
    fb::Attachment att = demo_->Attach();
    const std::string mainSale = Scalar("SELECT FIRST 1 ID_ FROM BILL WHERE BILLTYPE_ID = 109 AND BILLSTATUS = 1 ORDER BY ID_");
    const std::string mainLine = Scalar("SELECT FIRST 1 ID_ FROM BILLDETAIL WHERE BILL_ID = " + mainSale + " ORDER BY ID_");
    const std::string mainCash = Scalar("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '1001' AND COALESCE(SHOP_ID, 2) = 2");
    // the branch's own records beside its stock: a draft sale and a held till bill with their lines,
    // a cash account, a partner's figures and a till; put away at the end
    const std::int64_t draft = std::stoll(Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE"));
    const std::int64_t held = draft + 1000000, line = draft + 2000000, heldLine = draft + 3000000;
    const std::int64_t cash = draft + 4000000, till = draft + 5000000;
    const std::string u = std::to_string(kBranchClerk);
    for (const auto& [id, type, status] : {std::tuple<std::int64_t, int, int>{draft, 109, 0}, {held, 1670, 3}})
        Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, BILLMAKER_ID, OPERATOR_ID, BILLSTATUS, "
                "TOTALMONEY, CURMONEY) VALUES (" + std::to_string(id) + ", 'W-" + std::to_string(id) + "', CURRENT_TIMESTAMP, " + std::to_string(type) +
                ", 7, 17301, 10511, " + u + ", " + u + ", " + std::to_string(status) + ", 40, 0)");
    for (const auto& [id, bill] : {std::pair<std::int64_t, std::int64_t>{line, draft}, {heldLine, held}})
        Execute("INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, DISCRATE, DISCPRICE, TOTALMONEY, "
                "COSTPRICE, INOUT, DESTSTOREHOUSE_ID, COSTECC) VALUES (" + std::to_string(id) + ", " + std::to_string(bill) +
                ", 109, 30010, 30010, 1, 4, 10, 100, 10, 40, 1.25, -1, 17301, 2)");
    Execute("INSERT INTO RETAILPAYMENT (ID_, BILL_ID, TOTALMONEY, ACTUALRECEIVE) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + std::to_string(held) + ", 40, 40)");
    Execute("INSERT INTO ACCOUNT (ID_, CODE_, NAME_, SHOP_ID, TOTALREMAIN, DEBIT, DIRECTION) VALUES (" + std::to_string(cash) +
            ", '1001', '分店现金', 7, 88, 88, 1)");
    Execute("INSERT INTO PARTNERFINACIAL (ID_, SHOP_ID, PARTNER_ID, RECIEVE, PAY, INIRECIEVE, INIPAY) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 7, 10511, 5, 6, 1, 2)");
    Execute("INSERT INTO POS (ID_, CODE_, NAME_, SHOP_ID) VALUES (" + std::to_string(till) + ", 'W7', '分店收银', 7)");
    const auto putAway = [&] {
        for (const char* sql : {"DELETE FROM RETAILPAYMENT WHERE BILL_ID IN (SELECT ID_ FROM BILL WHERE SRCSHOP_ID = 7)",
                                "DELETE FROM BILLDETAIL WHERE BILL_ID IN (SELECT ID_ FROM BILL WHERE SRCSHOP_ID = 7)",
                                "DELETE FROM BILL WHERE SRCSHOP_ID = 7", "DELETE FROM ACCOUNT WHERE SHOP_ID = 7",
                                "DELETE FROM PARTNERFINACIAL WHERE SHOP_ID = 7", "DELETE FROM POS WHERE SHOP_ID = 7"})
            Execute(sql);
    };
    struct PutAway {
        std::function<void()> away;
        ~PutAway() { away(); }
    } away{putAway};

    const auto viewCost = [&](std::int64_t user) { return Scalar("SELECT F_RPT_VIEWCOST(" + std::to_string(user) + ") FROM RDB$DATABASE") == "1"; };
    const Role branch{kBranchClerk, "the second shop's clerk", viewCost(kBranchClerk), {7}, 7, 17301};
    const Role mainClerk{kBlind, "the clerk without 查看成本", viewCost(kBlind), {2}, 2, 10301};
    const OtherShop mainShop{2, 10301, std::stoll(mainSale), std::stoll(mainLine), kBlind, 10951, std::stoll(mainCash)};
    const OtherShop branchShop{7, 17301, draft, line, kBranchClerk, till, cash};

    // planted: an operation whose storehouse argument is read unchecked, as the administrator answers it
    LoggedInChannel admin(module_->Port(), 0);
    kvl::TkvGoodsService_Proxy adminGoods(admin.channel);
    const std::map<std::string, std::function<void(VariedArgs&, Fingerprint&)>> planted = {
        {"planted.GetGoodsStock", [&](VariedArgs& a, Fingerprint& p) {
             double stock = adminGoods.GetGoodsStock(a.get<std::int64_t>("planted", "GetGoodsStock", "AGoodsId"),
                                                     a.get<std::int64_t>("planted", "GetGoodsStock", "AStorehouseId"));
             p("", stock);
         }}};

    std::set<std::string> found;
    for (const auto& [role, other] : {std::pair<const Role*, const OtherShop*>{&branch, &mainShop}, {&mainClerk, &branchShop}}) {
        LoggedInChannel login(module_->Port(), role->user);
        for (const auto& f : IdsSelectingAnotherShop(login.channel, *role, *other, role->shop == 7 ? draft : std::stoll(mainSale), planted,
                                                     [&](double delta) { MoveFiguresOfShop(att, other->shop, delta); }))
            found.insert(f + " as " + role->name);
    }
    const std::set<std::string> expected = {
        "planted.GetGoodsStock(AStorehouseId=10301) as the second shop's clerk", "planted.GetGoodsStock(AStorehouseId=0) as the second shop's clerk",
        "planted.GetGoodsStock(AStorehouseId=-1) as the second shop's clerk", "planted.GetGoodsStock(AStorehouseId=17301) as the clerk without 查看成本",
        "planted.GetGoodsStock(AStorehouseId=0) as the clerk without 查看成本", "planted.GetGoodsStock(AStorehouseId=-1) as the clerk without 查看成本"};
    std::string named;
    for (const auto& f : found)
        if (!expected.count(f)) named += "\n  " + f;
    EXPECT_EQ(named, "") << "calls whose answer moved with the other shop's rows:";
    for (const auto& f : expected) EXPECT_TRUE(found.count(f)) << "the walk misses the planted " << f;
}

namespace {

// A read by name as a client sends it: the datasets answered, or the refusal.
struct ReadAnswer {
    std::vector<data::Dataset> sets;
    std::string refusal;
};
template <class F>
ReadAnswer Answer(F&& call) {
    ReadAnswer a;
    try {
        a.sets = data::readDatasets(call());
    } catch (const std::exception& e) {
        a.refusal = e.what();
    }
    return a;
}

using Params = std::vector<std::pair<std::string, rm::Variant>>;

// The generic GetData of one dataset of `service`, with parameters.
rm::Binary GetDataOf(rm::IClientChannel& channel, const std::string& service, const std::string& dataset, const Params& params = {}) {
    kvl::TDataAbstractService_Proxy generic(channel, service);
    kvl::TableRequestInfo request;
    request.MaxRecords = -1;
    kvl::DataParameterArray values;
    for (const auto& [name, value] : params) values.push_back({name, value});
    request.Parameters = values;
    return generic.GetData(kvl::StringArray{dataset}, kvl::TableRequestInfoArray{request});
}

// A report procedure through ExecuteQueryBySP, with its inputs.
rm::Binary ReportOf(rm::IClientChannel& channel, const std::string& procedure, const Params& params = {}) {
    kvl::TkvQueryService_Proxy query(channel);
    kvl::kvQueryParamList list;
    for (const auto& [name, value] : params) {
        kvl::kvQueryParam p;
        p.ParamName = name;
        p.ParamValue = value;
        list.push_back(p);
    }
    return query.ExecuteQueryBySP(procedure, list);
}

} // namespace

// The reads by name the sixth audit sent, each as the role it sent it with and with another shop's
// or a withheld figure's arguments: each is refused, or answers no row that plain SQL lists as one
// the role may not have (another shop's, a purchase's money, a partner outside his rule).
TEST_F(RoleMatrixTest, ReadsByNameHandNoOtherShopsRowsNoWithheldMoneyAndNoPartnerOutsideTheRule) {
    const std::string sale = Scalar("SELECT FIRST 1 ID_ FROM BILL WHERE BILLTYPE_ID = 109 AND BILLSTATUS = 1 ORDER BY ID_");
    const std::string till = Scalar("SELECT FIRST 1 ID_ FROM BILL WHERE BILLTYPE_ID = 1670 ORDER BY ID_");
    const std::int64_t saleId = std::stoll(sale), tillId = std::stoll(till);
    const rm::Variant wide = rm::Variant(rm::DateTime::fromCivil(2000, 1, 1)), late = rm::Variant(rm::DateTime::fromCivil(2100, 1, 1));
    const auto of = [](const char* service, const char* dataset, Params params = {}) {
        return [=](rm::IClientChannel& c) { return GetDataOf(c, service, dataset, params); };
    };
    const struct Case {
        const char* what;
        std::int64_t user;
        std::function<rm::Binary(rm::IClientChannel&)> read;
        std::string foreign;  // plain SQL: the values of `column` the role may not be sent
        const char* column;
        bool adminSees = false;  // the administrator's answer holds such rows
    } cases[] = {
        // A1: a purchase's money to a clerk without 查看成本
        {"BillInfo: the purchases' money", kBlind, of("kvBillService", "BillInfo"),
         "SELECT ID_ FROM BILL WHERE BILLTYPE_ID = 41", "ID_", true},
        {"HISTORYPRICES of the purchases", kBlind,
         of("kvFrameworkService", "HISTORYPRICES", {{"BILLTYPEID", rm::Variant(std::int64_t{41})}, {"STARTDATE", wide}, {"ENDDATE", late}}),
         "SELECT ID_ FROM BILL WHERE BILLTYPE_ID = 41", "BILLID"},
        // A1: the main shop's bills, stock and money to the second shop's clerk
        {"BillInfo of the main shop", kBranchClerk, of("kvBillService", "BillInfo"),
         "SELECT ID_ FROM BILL WHERE COALESCE(NULLIF(SRCSHOP_ID, 0), 2) <> 7", "ID_", true},
        {"BillForAssign of the main shop", kBranchClerk,
         of("kvFinanceService", "BillForAssign",
            {{"ASHOP", rm::Variant(std::int64_t{2})}, {"APARTNER", rm::Variant(std::int64_t{10511})}, {"ARECEIVABLE", rm::Variant(std::int32_t{1})}}),
         "SELECT ID_ FROM BILL WHERE COALESCE(NULLIF(SRCSHOP_ID, 0), 2) <> 7", "REFBILLID"},
        {"BILL_PRINT of a main shop's sale", kBranchClerk, of("kvBillService", "BILL_PRINT", {{"ABILLID", rm::Variant(saleId)}}),
         "SELECT CODE_ FROM BILL WHERE ID_ = " + sale, "CODE_", true},
        {"BILLDETAIL_PRINT of a main shop's sale", kBranchClerk, of("kvBillService", "BILLDETAIL_PRINT", {{"ABILLID", rm::Variant(saleId)}}),
         "SELECT ID_ FROM BILLDETAIL WHERE BILL_ID = " + sale, "ID_", true},
        {"RETAIL_PRINT of a main shop's till bill", kBranchClerk, of("kvRetailService", "RETAIL_PRINT", {{"ABILLID", rm::Variant(tillId)}}),
         "SELECT CODE_ FROM BILL WHERE ID_ = " + till, "CODE_", true},
        {"RETAILDETAIL_PRINT of a main shop's till bill", kBranchClerk,
         of("kvRetailService", "RETAILDETAIL_PRINT", {{"ABILLID", rm::Variant(tillId)}}), "SELECT ID_ FROM BILLDETAIL WHERE BILL_ID = " + till, "ID_", true},
        {"RetailGoods of a main shop's till bill", kBranchClerk, of("kvRetailService", "RetailGoods", {{"ABILL_ID", rm::Variant(tillId)}}),
         "SELECT ID_ FROM BILLDETAIL WHERE BILL_ID = " + till, "ITEMID"},
        {"STOCK of the goods service", kBranchClerk, of("kvGoodsService", "STOCK"), "SELECT ID_ FROM STOCK WHERE STOREHOUSE_ID <> 17301", "ID_", true},
        {"STOCK of the master-data service", kBranchClerk, of("kvBaseInfoService", "STOCK"), "SELECT ID_ FROM STOCK WHERE STOREHOUSE_ID <> 17301",
         "ID_", true},
        {"STOCK of the framework service", kBranchClerk, of("kvFrameworkService", "STOCK"), "SELECT ID_ FROM STOCK WHERE STOREHOUSE_ID <> 17301",
         "ID_", true},
        {"ACCOUNT of the lookups", kBranchClerk, of("kvLookupService", "ACCOUNT"),
         "SELECT ID_ FROM ACCOUNT WHERE COALESCE(NULLIF(SHOP_ID, 0), 2) <> 7", "ID_", true},
        {"ACCOUNT of the master-data service", kBranchClerk, of("kvBaseInfoService", "ACCOUNT"),
         "SELECT ID_ FROM ACCOUNT WHERE COALESCE(NULLIF(SHOP_ID, 0), 2) <> 7", "ID_", true},
        {"ACCOUNT of the framework service", kBranchClerk, of("kvFrameworkService", "ACCOUNT"),
         "SELECT ID_ FROM ACCOUNT WHERE COALESCE(NULLIF(SHOP_ID, 0), 2) <> 7", "ID_", true},
        {"RefBill of the main shop", kBranchClerk, of("kvBillService", "RefBill"),
         "SELECT ID_ FROM BILL WHERE COALESCE(NULLIF(SRCSHOP_ID, 0), 2) <> 7", "ID_"},
        {"P_BILLPAYMENTHISTORY of a main shop's bill", kBranchClerk,
         [&](rm::IClientChannel& c) { return ReportOf(c, "P_BILLPAYMENTHISTORY", {{"ABILLID", rm::Variant(saleId)}}); },
         "SELECT CODE_ FROM BILL", "BILLCODE"},
        // A6: the partners of a user held to his own (he made none)
        {"PARTNER of the master-data service", kOwnPartners, of("kvBaseInfoService", "PARTNER"),
         "SELECT ID_ FROM PARTNER WHERE MAKERID IS DISTINCT FROM " + std::to_string(kOwnPartners), "ID_", true},
        {"PARTNER of the framework service", kOwnPartners, of("kvFrameworkService", "PARTNER"),
         "SELECT ID_ FROM PARTNER WHERE MAKERID IS DISTINCT FROM " + std::to_string(kOwnPartners), "ID_", true},
        {"PARTNER of the bill service", kOwnPartners, of("kvBillService", "PARTNER"),
         "SELECT ID_ FROM PARTNER WHERE MAKERID IS DISTINCT FROM " + std::to_string(kOwnPartners), "ID_", true},
        {"PARTNER of the promotion service", kOwnPartners, of("kvPromotionService", "PARTNER"),
         "SELECT ID_ FROM PARTNER WHERE MAKERID IS DISTINCT FROM " + std::to_string(kOwnPartners), "ID_", true},
        {"the SMS recipients", kOwnPartners,
         [](rm::IClientChannel& c) { return kvl::TkvSMSService_Proxy(c).GetSelectDataByName("Partner", ""); },
         "SELECT ID_ FROM PARTNER WHERE MAKERID IS DISTINCT FROM " + std::to_string(kOwnPartners), "ID_", true},
        {"the partners' print", kOwnPartners,
         [](rm::IClientChannel& c) { return kvl::TkvBaseInfoService_Proxy(c).GetBaseInfoPrintData("PRINT_PARTNER", 1, rm::Variant(std::string()), ""); },
         "SELECT CODE_ FROM PARTNER WHERE MAKERID IS DISTINCT FROM " + std::to_string(kOwnPartners), "CODE_", true},
    };
    std::map<std::int64_t, std::unique_ptr<LoggedInChannel>> logins;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& login = logins[c.user];
        if (!login) login = std::make_unique<LoggedInChannel>(module_->Port(), c.user);
        const std::set<std::string> foreign = Column(c.foreign);
        ASSERT_FALSE(foreign.empty()) << "plain SQL lists rows the role may not have: " << c.foreign;
        ReadAnswer a = Answer([&] { return c.read(login->channel); });
        std::set<std::string> sent;
        for (auto& d : a.sets) {
            const int column = d.fieldIndex(c.column);
            if (column < 0) continue;
            for (d.first(); !d.eof(); d.next())
                if (!d.isNull(c.column) && foreign.count(d.value(c.column).asString())) sent.insert(d.value(c.column).asString());
        }
        EXPECT_TRUE(sent.empty()) << c.what << ": " << sent.size() << " row(s) it may not have, such as " << *sent.begin();
        if (a.refusal.empty()) {
            EXPECT_FALSE(a.sets.empty()) << c.what << ": neither refused nor answered";
        }
        // nothing over-withheld: the administrator is answered the rows plain SQL lists
        if (c.adminSees) {
            auto& admin = logins[0];
            if (!admin) admin = std::make_unique<LoggedInChannel>(module_->Port(), 0);
            ReadAnswer all = Answer([&] { return c.read(admin->channel); });
            EXPECT_EQ(all.refusal, "") << c.what;
            std::size_t seen = 0;
            for (auto& d : all.sets) {
                if (d.fieldIndex(c.column) < 0) continue;
                for (d.first(); !d.eof(); d.next()) seen += !d.isNull(c.column) && foreign.count(d.value(c.column).asString());
            }
            EXPECT_GT(seen, 0u) << c.what << ": the administrator is answered none of the rows plain SQL lists";
        }
    }
}

namespace {

// The main shop's records the walks name: a posted sale, and the cost-of-sales account 5401 (by its
// id) and the stock account 1243 (by its code), whose figures hold a cost.
struct MainShop {
    std::int64_t sale = 0;
    std::int64_t costOfSales = 0;
};

// The value a role sends for a parameter or a procedure input, by its name: another shop's storehouse,
// shop and bill, the main shop's accounts whose figures hold a cost (another shop's to the second
// shop's clerk, withheld from a clerk without 查看成本), a partner outside the rule of the user held to
// his own, the demo goods. A role of the second shop (7) names the main shop's records: those are what
// a user of the main shop reads as his own.
rm::Variant ForeignArgument(const std::string& name, std::int64_t roleShop, const MainShop& main) {
    const std::string n = Upper(name);
    const bool branch = roleShop == 7;
    if (n.find("ACCOUNT") != std::string::npos)
        return n.find("CODE") != std::string::npos ? rm::Variant(std::string("1243")) : rm::Variant(main.costOfSales);
    if (n.find("STOREHOUSE") != std::string::npos) return rm::Variant(std::int64_t{branch ? 10301 : 17301});
    if (n.find("SHOP") != std::string::npos && n.find("SESSION") == std::string::npos) return rm::Variant(std::int64_t{branch ? 2 : 7});
    if (n.find("PARTNER") != std::string::npos && n.find("CLASS") == std::string::npos) return rm::Variant(std::int64_t{10501});
    if (n.find("GOODS") != std::string::npos && n.find("CLASS") == std::string::npos) return rm::Variant(std::int64_t{30010});
    if (n.find("BILLTYPE") != std::string::npos) return rm::Variant(std::int64_t{109});
    if (n.find("BILL") != std::string::npos) return rm::Variant(main.sale);
    if (n.find("DATE") != std::string::npos || n.find("BEGIN") != std::string::npos) return rm::Variant(rm::DateTime::fromCivil(2000, 1, 1));
    if (n.find("END") != std::string::npos) return rm::Variant(rm::DateTime::fromCivil(2100, 1, 1));
    return rm::Variant(rm::Null{});
}

// A read by name as a role sends it: a dataset of each service through the generic GetData and through
// the operations that read one by its name (ExecuteQuery, GetLookups, GetLookupByLogicalName,
// QueryAnyBaseInfo, GetBaseInfoPrintData, GetSelectDataByName), a report procedure through
// ExecuteQueryBySP; with the statement plain SQL reads the same rows by and what its parameters take.
struct ReadByName {
    std::string what;
    std::function<rm::Binary(rm::IClientChannel&)> call;
    std::string sql;                                // the dataset's or the procedure's statement whole
    std::map<std::string, rm::Variant> values;      // the parameters the caller sets (upper case)
    std::set<std::string> userInputs, shopInputs;   // the parameters the server sets to the session's user, shop
    bool whole = false;                             // what the administrator is sent is the statement whole
    std::int64_t shop = 2;                          // the shop the server reads: the main shop of both users' sessions,
                                                    // or that of the storehouse a report names (docs/reports.md)
};

// The first of a read's parameters that the query and lookup services set to the session's shop.
std::string SessionShopParameter(const std::vector<std::string>& names) {
    for (const char* shop : {"ASHOPID", "SHOPID", "SHOP_ID", "ASHOP_ID"})
        for (const auto& n : names)
            if (Upper(n) == shop) return shop;
    return {};
}

// Every read by name of every service and every report procedure, with the arguments a role of
// `roleShop` sends (ForeignArgument).
std::vector<ReadByName> ReadsByName(kv::app::TServerDataModule& module, fb::Attachment& att, std::int64_t roleShop,
                                    const MainShop& main) {
    std::vector<ReadByName> reads;
    const auto named = [&](const data::SchemaDataset& ds, std::string what, std::function<rm::Binary(rm::IClientChannel&)> call) {
        ReadByName r{std::move(what), std::move(call), ds.selectSql(), {}, {"SESSIONUSERID"}, {"SESSIONSHOPID"}, false};
        return r;
    };
    const char* const selectNames[][2] = {{"Partner", "PARTNER"}, {"VIP", "VIPCARD"}, {"Employee", "EMPLOYEES"}};
    for (const std::string service : kServices) {
        const auto schema = module.DescribedSchemaOf(service, "Demo", att);
        for (const auto& ds : schema->datasets()) {
            const std::string name = ds.name;
            std::vector<std::string> paramNames;
            for (const auto& p : ds.params) paramNames.push_back(p.name);
            // the generic GetData with every parameter set
            Params params;
            ReadByName all = named(ds, service + ".GetData(" + name + ")", nullptr);
            for (const auto& p : ds.params) {
                params.emplace_back(p.name, ForeignArgument(p.name, roleShop, main));
                all.values[Upper(p.name)] = params.back().second;
            }
            all.call = [service, name, params](rm::IClientChannel& c) { return GetDataOf(c, service, name, params); };
            all.whole = true;
            // the operations that read a dataset by its name set only the session's parameters; the
            // lookups read the session's shop whatever shop a caller names
            const std::string shop = SessionShopParameter(paramNames);
            if (service == "kvLookupService" && !shop.empty()) all.shopInputs.insert(shop);
            reads.push_back(std::move(all));
            if (service == "kvQueryService") {
                ReadByName r = named(ds, "kvQueryService.ExecuteQuery(" + name + ")", [name](rm::IClientChannel& c) {
                    return kvl::TkvQueryService_Proxy(c).ExecuteQuery(name, kvl::kvQueryParamList{});
                });
                if (!shop.empty()) r.shopInputs.insert(shop);
                reads.push_back(std::move(r));
            }
            if (service == "kvLookupService") {
                ReadByName r = named(ds, "kvLookupService.GetLookups(" + name + ")", [name](rm::IClientChannel& c) {
                    return kvl::TkvLookupService_Proxy(c).GetLookups(kvl::StringArray{name}, kvl::StringArray{});
                });
                if (!shop.empty()) r.shopInputs.insert(shop);
                ReadByName logical = r;
                logical.what = "kvLookupService.GetLookupByLogicalName(" + name + ")";
                logical.call = [name](rm::IClientChannel& c) { return kvl::TkvLookupService_Proxy(c).GetLookupByLogicalName(name); };
                reads.push_back(std::move(r));
                reads.push_back(std::move(logical));
            }
            if (service == "kvBaseInfoService") {
                reads.push_back(named(ds, "kvBaseInfoService.QueryAnyBaseInfo(" + name + ")", [name](rm::IClientChannel& c) {
                    return kvl::TkvBaseInfoService_Proxy(c).QueryAnyBaseInfo(name, "", "", "");
                }));
                if (Upper(name).starts_with("PRINT_"))
                    reads.push_back(named(ds, "kvBaseInfoService.GetBaseInfoPrintData(" + name + ")", [name](rm::IClientChannel& c) {
                        return kvl::TkvBaseInfoService_Proxy(c).GetBaseInfoPrintData(name, 1, rm::Variant(std::string()), "");
                    }));
            }
            if (service == "kvSMSService")
                for (const auto& [select, dataset] : selectNames)
                    if (Upper(name) == dataset)
                        reads.push_back(named(ds, std::string("kvSMSService.GetSelectDataByName(") + select + ")",
                                              [select = std::string(select)](rm::IClientChannel& c) {
                                                  return kvl::TkvSMSService_Proxy(c).GetSelectDataByName(select, "");
                                              }));
        }
    }
    for (const auto& p : kv::query::QueryProcedures().Entries()) {
        ReadByName r{"kvQueryService.ExecuteQueryBySP(" + p.name + ")", nullptr, "SELECT * FROM " + p.name, {}, {}, {}, true};
        fb::Transaction tr(att, fb::TransactionOptions::readOnlySnapshot());
        fb::Statement inputs(att, tr, "SELECT TRIM(RDB$PARAMETER_NAME) FROM RDB$PROCEDURE_PARAMETERS WHERE RDB$PACKAGE_NAME IS NULL AND "
                                      "RDB$PROCEDURE_NAME = '" + p.name + "' AND RDB$PARAMETER_TYPE = 0 ORDER BY RDB$PARAMETER_NUMBER");
        inputs.open(tr);
        std::vector<std::string> names;
        while (inputs.fetch()) names.push_back(Upper(inputs.getString(0)));
        inputs.close();
        tr.commit();
        Params params;
        std::string list;
        for (const auto& input : names) {
            list += (list.empty() ? "(:" : ", :") + input;
            params.emplace_back(input, ForeignArgument(input, roleShop, main));
            r.values[input] = params.back().second;
        }
        r.sql += list.empty() ? "" : list + ")";
        if (const std::string shop = SessionShopParameter(names); !shop.empty()) r.shopInputs.insert(shop);
        std::vector<std::int64_t> storehouseShops;  // a report of a storehouse reads its shop, the session's among them first
        for (const auto& input : names)
            if (const auto* id = r.values[input].get<std::int64_t>(); p.ScopeOf(input) == "storehouse" && id && *id > 0)
                if (const std::string of = kv::testsupport::FirstValue(att, "SELECT F_STOREHOUSE_SHOP(" + std::to_string(*id) + ") FROM RDB$DATABASE");
                    of != "<null>")
                    storehouseShops.push_back(std::stoll(of));
        if (!storehouseShops.empty() && std::find(storehouseShops.begin(), storehouseShops.end(), 2) == storehouseShops.end())
            r.shop = storehouseShops.front();
        for (const auto& input : p.userParameters) r.userInputs.insert(Upper(input));
        r.call = [name = p.name, params](rm::IClientChannel& c) { return ReportOf(c, name, params); };
        reads.push_back(std::move(r));
    }
    return reads;
}

} // namespace

// Every dataset of every service read by its name (the generic GetData and the operations that read a
// dataset by name), and every report procedure through ExecuteQueryBySP, as each role with another
// shop's arguments: each is refused, or answers no cost figure to a role that may not see cost, no row
// of a shop or a storehouse the role may not act for, and no partner outside the rule of the user held
// to his own.
TEST_F(RoleMatrixTest, EveryDatasetAndReportByNameAnswersARoleOnlyWhatItMayHave) {
    const MainShop main{std::stoll(Scalar("SELECT FIRST 1 ID_ FROM BILL WHERE BILLTYPE_ID = 109 AND BILLSTATUS = 1 ORDER BY ID_")),
                        std::stoll(Scalar("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '5401' AND SHOP_ID = 2"))};
    const std::vector<Role> roles = RolesByName();
    const std::set<std::string> ownPartners = Column("SELECT ID_ FROM PARTNER WHERE MAKERID = " + std::to_string(kOwnPartners));
    const std::set<std::string> harmless = Harmless();

    fb::Attachment att = demo_->Attach();
    std::set<std::string> found;
    std::size_t read = 0;
    for (const Role& role : roles) {
        LoggedInChannel login(module_->Port(), role.user);
        Findings findings{&role, {}, harmless, {}, [this](std::int64_t store) { return ShopOfStore(store); }, Payable()};
        const auto partnersOf = [&](const rm::Binary& stream) {
            if (role.user != kOwnPartners) return;
            for (auto& d : data::readDatasets(stream))
                for (const char* column : {"PARTNER_ID", "PARTNERID", "APARTNERID"}) {
                    if (d.fieldIndex(column) < 0) continue;
                    for (d.first(); !d.eof(); d.next())
                        if (!d.isNull(column) && !ownPartners.count(d.value(column).asString()))
                            findings.found.insert(findings.where + ": a partner outside his rule in " + d.name() + "." + column);
                }
        };
        for (const auto& r : ReadsByName(*module_, att, role.shop, main)) {
            findings.where = r.what + " as " + role.name;
            try {
                const rm::Binary answer = r.call(login.channel);
                ++read;
                findings.Stream(answer);
                partnersOf(answer);
            } catch (const std::exception&) {
                // refused: nothing was sent
            }
        }
        found.insert(findings.found.begin(), findings.found.end());
    }
    std::string named;
    for (const auto& f : found) named += "\n  " + f;
    EXPECT_TRUE(found.empty()) << named;
    EXPECT_GT(read, 100u) << "the declared reads answer the roles";
}

// The walk above fails on a supplier's payable sent to a clerk who pays no supplier: the
// administrator's answers of the stored balances, of 单位应收应付查询 and of the partners' lookup,
// handed to that clerk as a leak would hand them, are found; handed to the demo clerk, who pays
// suppliers, they are not.
TEST_F(RoleMatrixTest, TheWithheldFigureWalkFindsASuppliersPayableSentToAClerkWhoPaysNoSupplier) {
    LoggedInChannel admin(module_->Port(), 0);
    kvl::TkvQueryService_Proxy query(admin.channel);
    kvl::kvQueryParamList tree;
    for (const auto& [name, value] : {std::pair<const char*, rm::Variant>{"TREE_ID", rm::Variant(std::int64_t{10405})}, {"LINEMODE", rm::Variant(1)},
                                      {"SHOPID", rm::Variant(std::int64_t{2})}}) {
        kvl::kvQueryParam p;
        p.ParamName = name;
        p.ParamValue = value;
        tree.push_back(p);
    }
    const struct Planted {
        const char* what;
        rm::Binary answer;
        const char* found;
    } planted[] = {
        {"the stored balances", GetDataOf(admin.channel, "kvBaseInfoService", "PARTNERFINACIAL"), "PARTNERFINACIAL.PAY"},
        {"单位应收应付查询", query.ExecuteQueryBySP("P_REPORT_PARTNERACCOUNT", tree), "P_REPORT_PARTNERACCOUNT.REMAIN"},
        {"the partners' lookup", GetDataOf(admin.channel, "kvLookupService", "PARTNER", {{"ASHOPID", rm::Variant(std::int64_t{2})}}), "PARTNER.DELTARECIEVE"},
    };
    const Role payer{kBlind, "the demo clerk, who pays suppliers", false, {2}, 2, 10301};
    const Role other{kPaysNoSupplier, "the clerk who pays no supplier", false, {2}, 2, 10301, false};
    for (const auto& p : planted) {
        SCOPED_TRACE(p.what);
        for (const Role* role : {&payer, &other}) {
            Findings findings{role, "planted", Harmless(), {}, [this](std::int64_t store) { return ShopOfStore(store); }, Payable()};
            findings.Stream(p.answer);
            if (role == &payer) {
                EXPECT_TRUE(findings.found.empty()) << *findings.found.begin();
            } else {
                EXPECT_TRUE(findings.found.count(std::string("planted: a supplier's payable ") + p.found)) << findings.found.size() << " found";
            }
        }
    }
}

namespace {

bool IsNumber(data::FieldType type) {
    return type == data::FieldType::SmallInt || type == data::FieldType::Integer || type == data::FieldType::BigInt ||
           type == data::FieldType::Numeric || type == data::FieldType::Double;
}

// A figure as text: four places, NULL as "<null>".
std::string FigureText(bool null, double value) {
    char text[48] = "<null>";
    if (!null) std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// The figures of an answer's row: every number of its columns "NAME=value ", in the answer's order.
std::string FiguresOfRow(const data::Dataset& ds) {
    std::string out;
    for (std::size_t i = 0; i < ds.fields().size(); ++i)
        if (IsNumber(ds.fields()[i].type))
            out += Upper(ds.fields()[i].name) + "=" + FigureText(ds.value(i).isNull(), ds.value(i).isNull() ? 0 : ds.value(i).asDouble()) + " ";
    return out;
}

} // namespace

// Nothing is over-withheld: the reads by name the matrix sends the restricted roles (the same reads,
// with the arguments it sends: the main shop's storehouse, shop, sale and its accounts 1243 and 5401,
// whose figures hold a cost, and the second shop's), sent as the administrator and as a clerk of the
// main shop who may see cost and open the screens whose reads they are, answer every figure as plain
// SQL reads it for the same arguments: the administrator every row of a dataset or a report read
// whole, the clerk each row he is sent with its money, cost and quantity as the books hold them, no
// NULL, 0 or *** in their place.
TEST_F(RoleMatrixTest, TheAdministratorAndAClerkWhoMaySeeCostAreSentEveryFigureAsPlainSqlReadsIt) {
    constexpr std::int64_t kSeeing = 19902;  // a clerk of the main shop with 查看成本, every screen's reads and the bills of others
    Execute("INSERT INTO EMPLOYEES (ID_, NAME_, CODE_, DEPARTMENT_ID, PASSWD, CANLOGIN) SELECT " + std::to_string(kSeeing) +
            ", '全权员', '" + std::to_string(kSeeing) + "', DEPARTMENT_ID, PASSWD, 1 FROM EMPLOYEES WHERE ID_ = 10101");
    Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) SELECT GEN_ID(GEN_KESTREL_ID, 1), " +
            std::to_string(kSeeing) + ", ACTIONID, OWNER_TYPE, -1 FROM PERMIT WHERE USER_ID = 10101");
    for (const char* option : {"查看成本", "查看其它人单据"})
        Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + std::to_string(kSeeing) +
                ", '" + option + "', '1')");
    std::set<std::int64_t> screens;
    for (const auto& service : kServices)
        for (const auto& ds : module_->SchemaOf(service).datasets())
            for (const auto& right : ds.read.rights) screens.insert(right.action);
    for (const auto& p : kv::query::QueryProcedures().Entries())
        for (const auto& right : p.read.rights) screens.insert(right.action);
    for (const auto action : screens) {
        Execute("DELETE FROM PERMIT WHERE USER_ID = " + std::to_string(kSeeing) + " AND ACTIONID = " + std::to_string(action));
        Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                std::to_string(kSeeing) + ", " + std::to_string(action) + ", 0, -1)");
    }
    ASSERT_EQ(Scalar("SELECT F_RPT_VIEWCOST(" + std::to_string(kSeeing) + ") FROM RDB$DATABASE"), "1");
    const MainShop main{std::stoll(Scalar("SELECT FIRST 1 ID_ FROM BILL WHERE BILLTYPE_ID = 109 AND BILLSTATUS = 1 ORDER BY ID_")),
                        std::stoll(Scalar("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '5401' AND SHOP_ID = 2"))};

    fb::Attachment att = demo_->Attach();
    // the figures of each row plain SQL reads of `r` as `user` of the main shop, in the answer's columns
    const auto stored = [&](const ReadByName& r, std::int64_t user, const data::Dataset& answer) {
        fb::Transaction tr(att, fb::TransactionOptions::readOnlySnapshot());
        fb::Statement st(att, tr, r.sql);
        for (int i = 0; i < st.parameterCount(); ++i) {
            const std::string name = Upper(st.parameterName(i));
            const auto given = r.values.find(name);
            if (r.userInputs.count(name)) st.set(i, user);
            else if (r.shopInputs.count(name)) st.set(i, r.shop);
            else if (given != r.values.end()) st.set(i, kv::app::ToDbValue(given->second));
            else st.setNull(i);
        }
        st.open(tr);
        std::multiset<std::string> rows;
        while (st.fetch()) {
            std::string out;
            for (const auto& f : answer.fields()) {
                if (!IsNumber(f.type)) continue;
                const auto column = st.findColumn(f.name);
                out += Upper(f.name) + "=" +
                       (!column ? std::string("<not read>") : FigureText(st.isNull(*column), st.isNull(*column) ? 0 : st.getValue(*column).asDouble())) +
                       " ";
            }
            rows.insert(out);
        }
        st.close();
        tr.commit();
        return rows;
    };

    std::vector<std::string> differences;
    std::size_t comparedRows = 0;
    std::map<std::int64_t, std::size_t> answered;
    for (const std::int64_t user : {std::int64_t{0}, kSeeing}) {
        LoggedInChannel login(module_->Port(), user);
        const std::string as = user == 0 ? " as the administrator" : " as the clerk who may see cost";
        // the arguments the matrix sends: the administrator both shops', the clerk the main shop's
        for (const std::int64_t roleShop : user == 0 ? std::vector<std::int64_t>{2, 7} : std::vector<std::int64_t>{7})
            for (const auto& r : ReadsByName(*module_, att, roleShop, main)) {
                std::vector<data::Dataset> sets;
                try {
                    sets = data::readDatasets(r.call(login.channel));
                } catch (const std::exception&) {
                    continue;  // refused, or an argument the read does not take: nothing was sent
                }
                ++answered[user];
                if (sets.empty()) continue;
                auto& ds = sets.front();
                std::multiset<std::string> rows = stored(r, user, ds);
                const std::size_t sqlRows = rows.size();
                for (ds.first(); !ds.eof(); ds.next()) {
                    const auto at = rows.find(FiguresOfRow(ds));
                    if (at == rows.end()) {
                        differences.push_back(r.what + as + ": " + FiguresOfRow(ds));
                        continue;
                    }
                    rows.erase(at);
                    ++comparedRows;
                }
                // the administrator's read of a statement whole is every row of it
                if (user == 0 && r.whole && ds.recordCount() != sqlRows)
                    differences.push_back(r.what + as + ": " + std::to_string(ds.recordCount()) + " rows, plain SQL " + std::to_string(sqlRows));
            }
    }
    std::string named;
    for (const auto& d : differences) named += "\n  " + d;
    EXPECT_TRUE(differences.empty()) << differences.size() << " differences:" << named;
    EXPECT_GT(comparedRows, 1000u) << "the reads compared rows";
    EXPECT_GT(answered[kSeeing], 100u) << "the clerk who may see cost is answered the reads of his screens";
}

namespace {

// A row as a role is sent it: "FIELD=value;" of each field, in the order of `fields`, or of a dataset's
// own.
std::string RowText(const std::vector<data::Field>& fields, const std::vector<data::Value>& values) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i)
        out += Upper(fields[i].name) + "=" + (i >= values.size() || values[i].isNull() ? std::string("<null>") : values[i].asString()) + ";";
    return out;
}
// The key of a row: the values of the fields marked key ("ID_" where none is marked).
std::string KeyText(const std::vector<data::Field>& fields, const std::vector<data::Value>& values) {
    std::string out;
    bool marked = false;
    for (const auto& f : fields) marked = marked || f.key;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (marked ? fields[i].key : Upper(fields[i].name) == "ID_")
            out += (i >= values.size() || values[i].isNull() ? std::string("<null>") : values[i].asString()) + ";";
    return out;
}

// A role's read of a dataset by its name (the generic GetData), as rows by their keys; empty when refused.
struct RoleRead {
    std::string refusal = "<no error>";
    std::map<std::string, std::string> rows;  // KeyText -> RowText
};
RoleRead ReadRows(rm::IClientChannel& channel, const std::string& service, const std::string& dataset) {
    RoleRead read;
    try {
        auto sets = data::readDatasets(GetDataOf(channel, service, dataset));
        auto& ds = sets.at(0);
        for (ds.first(); !ds.eof(); ds.next()) read.rows[KeyText(ds.fields(), ds.currentRow().values)] = RowText(ds.fields(), ds.currentRow().values);
    } catch (const std::exception& e) {
        read.refusal = e.what();
    }
    return read;
}

// A role's reads of the datasets he registered for, by the dataset's name: a session registered for
// datasets of one name with several services is sent an event of that name for each.
using RoleReads = std::map<std::string, std::vector<RoleRead>>;

// What a role was sent that his read does not answer: each change's new row against his read after the
// write, its old row against his read before it, every value as one of his reads of a dataset of that
// name has it ("where: dataset key: what").
std::vector<std::string> EventDifferences(const std::string& where, const std::vector<ChangeEvents::Event>& events, const RoleReads& before,
                                          const RoleReads& after) {
    std::vector<std::string> found;
    for (const auto& e : events)
        for (const auto& c : e.delta.changes) {
            const auto check = [&](const std::vector<data::Value>& values, const RoleReads& reads, const char* when) {
                const std::string key = KeyText(e.delta.fields, values), row = RowText(e.delta.fields, values);
                const std::string at = where + ": " + e.dataset + " " + key + " ";
                const auto read = reads.find(Upper(e.dataset));
                std::string nearest = "sent of a dataset his read does not answer " + std::string(when);
                if (read != reads.end())
                    for (const auto& r : read->second) {
                        if (r.refusal != "<no error>") continue;
                        const auto answered = r.rows.find(key);
                        if (answered == r.rows.end()) nearest = "a row his read does not answer " + std::string(when);
                        else if (answered->second == row) return;
                        else nearest = "values his read does not answer " + std::string(when) + ": sent " + row + " read " + answered->second;
                    }
                found.push_back(at + nearest);
            };
            if (c.kind != data::ChangeKind::Delete) check(c.newValues, after, "after the write");
            if (c.kind != data::ChangeKind::Insert) check(c.oldValues, before, "before the write");
        }
    return found;
}

// Every service whose datasets a generic write reaches.
std::vector<std::string> WrittenServices() {
    std::vector<std::string> services(std::begin(kServices), std::end(kServices));
    services.push_back("kvService");
    services.push_back("kvBusinessService");
    return services;
}

// A role's session with what it is sent of the changes it registered for.
struct Listening {
    const Role* role;
    LoggedInChannel login;
    ChangeEvents events;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> registered;  // TABLE -> (service, dataset)
    Listening(std::uint16_t port, const Role& r) : role(&r), login(port, r.user), events(login.channel) {}

    // His reads of every dataset he registered for over `table`.
    RoleReads ReadsOf(const std::string& table) {
        RoleReads reads;
        for (const auto& [service, dataset] : registered[table]) reads[Upper(dataset)].push_back(ReadRows(login.channel, service, dataset));
        return reads;
    }
};

} // namespace

// The change events of every dataset a generic write reaches: each role registers for every dataset
// with a table of every service (refused exactly where his read of it by its name is refused); the
// administrator then writes rows of each dataset through its service's UpdateData (a new stamp of each
// of up to 30 rows), and every change each role is sent is compared with what his own read answers
// before and after the write: no value his read withholds (a cost or an account's money), no row of a
// shop, storehouse or partner his read leaves out.
TEST_F(RoleMatrixTest, EveryChangeEventARoleIsSentIsWhatHisReadAnswers) {
    const std::vector<Role> roles = RolesByName();
    std::vector<std::unique_ptr<Listening>> listening;
    for (const Role& role : roles) listening.push_back(std::make_unique<Listening>(module_->Port(), role));

    std::vector<std::string> found;
    std::size_t registered = 0;
    for (auto& l : listening)
        for (const auto& service : WrittenServices())
            for (const auto& ds : module_->SchemaOf(service).datasets()) {
                if (ds.table.empty()) continue;
                kvl::TDataAbstractService_Proxy generic(l->login.channel, service);
                const std::string refusal = Refusal([&] { generic.RegisterForDataChangeNotification(ds.name); });
                if (refusal.find("没有变动通知可登记") != std::string::npos) continue;
                const std::string read = Refusal([&] { (void)GetDataOf(l->login.channel, service, ds.name); });
                if ((refusal == "<no error>") != (read == "<no error>"))
                    found.push_back(service + "." + ds.name + " as " + l->role->name + ": registration " + refusal + ", read " + read);
                if (refusal != "<no error>") continue;
                l->registered[Upper(ds.table)].emplace_back(service, ds.name);
                ++registered;
            }

    LoggedInChannel admin(module_->Port(), 0);
    std::size_t written = 0, sent = 0;
    for (const auto& service : WrittenServices())
        for (const auto& ds : module_->SchemaOf(service).datasets()) {
            const std::string table = Upper(ds.table);
            if (table.empty() ||
                std::none_of(listening.begin(), listening.end(), [&](const auto& l) { return l->registered.count(table) > 0; }))
                continue;
            kvl::TDataAbstractService_Proxy generic(admin.channel, service);
            kvl::TableRequestInfo request;
            request.MaxRecords = 30;
            std::vector<data::Dataset> sets;
            try {
                sets = data::readDatasets(generic.GetData(kvl::StringArray{ds.name}, kvl::TableRequestInfoArray{request}));
            } catch (const std::exception&) {
                continue;
            }
            auto& rows = sets.at(0);
            if (rows.fieldIndex("MD_") < 0 || rows.empty()) continue;
            std::vector<RoleReads> before;
            for (auto& l : listening) before.push_back(l->ReadsOf(table));
            for (rows.first(); !rows.eof(); rows.next()) {
                rows.edit();
                rows.setValue("MD_", data::Value(fb::Timestamp::fromFields(2031, 1, 1, 8, 0, 0)));
                rows.post();
            }
            const data::Delta delta = data::makeDelta(rows);
            if (Refusal([&] { (void)generic.UpdateData(data::writeDeltas(std::span<const data::Delta>(&delta, 1))); }) != "<no error>") {
                for (auto& l : listening) (void)l->events.Take();  // a write refused: nothing was written
                continue;
            }
            ++written;
            for (std::size_t i = 0; i < listening.size(); ++i) {
                auto& l = *listening[i];
                const auto events = l.events.Take();
                for (const auto& e : events) sent += e.delta.changes.size();
                const auto differences =
                    EventDifferences(service + "." + ds.name + " written, as " + l.role->name, events, before[i], l.ReadsOf(table));
                found.insert(found.end(), differences.begin(), differences.end());
            }
        }
    std::string named;
    for (const auto& f : found) named += "\n  " + f;
    EXPECT_TRUE(found.empty()) << found.size() << " differences:" << named;
    EXPECT_GT(registered, 100u) << "the roles registered for the datasets they read";
    EXPECT_GT(written, 30u) << "the administrator's generic writes reached the datasets";
    EXPECT_GT(sent, 100u) << "the roles were sent the changes of what they read";
}

// The walk above fails on an event that carries more than the role's read: the administrator's delta
// of the stock account 1243 (its TOTALREMAIN, withheld from a clerk without 查看成本) and of the main
// shop's accounts (to the second shop's clerk), queued as such an event would be.
TEST_F(RoleMatrixTest, TheEventWalkFindsAPlantedEventOfAWithheldFigureOrAnotherShopsRow) {
    const Role blind{kBlind, "the clerk without 查看成本", false, {2}, 2, 10301};
    const Role branch{kBranchClerk, "the second shop's clerk", false, {7}, 7, 17301};
    LoggedInChannel admin(module_->Port(), 0);
    auto sets = data::readDatasets(GetDataOf(admin.channel, "kvBaseInfoService", "ACCOUNT"));
    auto& accounts = sets.at(0);
    const std::string stock = Scalar("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '1243' AND SHOP_ID = 2");
    ASSERT_TRUE(accounts.locate("ID_", data::Value(std::stoll(stock))));
    ASSERT_FALSE(accounts.isNull("TOTALREMAIN"));
    accounts.edit();
    accounts.setValue("NAME_", data::Value(accounts.value("NAME_").asString() + "（改）"));
    accounts.post();
    const data::Delta raw = data::makeDelta(accounts);

    for (const Role* role : {&blind, &branch}) {
        SCOPED_TRACE(role->name);
        Listening l(module_->Port(), *role);
        l.registered["ACCOUNT"].emplace_back("kvBaseInfoService", "ACCOUNT");
        const auto before = l.ReadsOf("ACCOUNT");
        const rm::Guid session = l.login.channel.sessionId();
        module_->EventRepository().post(
            kvl::TDataChangeNotification_Writer::OnDataTableChanged("ACCOUNT", data::writeDeltas(std::span<const data::Delta>(&raw, 1))),
            std::span<const rm::Guid>(&session, 1));
        const auto differences = EventDifferences(role->name, l.events.Take(), before, l.ReadsOf("ACCOUNT"));
        ASSERT_FALSE(differences.empty());
        const std::string expected = role == &blind ? "values his read does not answer" : "a row his read does not answer";
        EXPECT_NE(differences.front().find(expected), std::string::npos) << differences.front();
    }
}
