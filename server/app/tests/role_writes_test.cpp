// The write half of the role matrix: each role of docs/rights.md calls every write operation of the
// contract over TCP, with arguments that name records its rights do not reach — the second shop's
// clerk, holding a branch manager's rights so that the shop alone refuses him, the main shop's bills
// (a posted sale, a draft), storehouse, shop, till, accounts, departments, payment types, a partner's
// figures, settings, numbering, promotion and member card; the
// drafts-only user a posted bill and a draft to post, void or delete; the clerk without "查看成本"
// the money and quantities of a purchase and the figures of the stock and cost-of-sales accounts;
// the user held to his own partners a partner he did not make and the bills that name it — and
// plain SQL finds nothing changed in the rows the role may not touch, nor the server's online till
// list a terminal's holder (a terminal of a shop he may not act for, one another clerk holds). The operations come from the
// contract itself (kvLibrary::reflect::operationCalls): a write is in the matrix the day it is
// added. A delta argument is sent once for each dataset of the service that writes a table of
// those records (an update and a delete of the record), a command argument once for each command
// of the service's schema; what cannot be called sensibly is listed below with its reason.
#include "role_operations.hpp"
#include "server_fixture.hpp"

#include "kvLibrary_Reflect.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/db/query_text.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

constexpr std::int64_t kBlind = 10101;        // a clerk of the main shop without "查看成本"
constexpr std::int64_t kHeldToOwn = 10103;    // a clerk held to the partners he made
constexpr std::int64_t kDraftsOnly = 10106;   // drafts only on the bill screens
constexpr std::int64_t kBranchClerk = 17101;  // a clerk of the second shop, with a demo clerk's and a branch manager's rights
constexpr std::int64_t kTillHolder = 10104;   // a clerk of the main shop at its second till
constexpr std::int64_t kFreeTill = 10951, kHeldTill = 10952;  // the main shop's tills

// Writes the matrix does not call, each with its reason.
const std::map<std::string, std::string> kNotCalled = {
    {"Login", "opens a session: names no record"},
    {"ClientLogin", "opens a session: names no record"},
    {"ClientLoginToShop", "opens a session in a shop the login checks (ServerTest.AUserLogsInToEachShopHeMayActForAndToNoOther)"},
    {"Logout", "ends the session the matrix calls through"},
    {"RegisterForDataChangeNotification", "subscribes the session to a table's changes: writes no record"},
    {"UnregisterForDataChangeNotification", "ends a subscription of the session: writes no record"},
    {"SendMessage", "a message to logged-in users: writes no record"},
    {"NewBill", "hands out a new bill's id and empty tables: writes no record"},
    {"NewRetailBill", "hands out a new till bill's empty tables: writes no record"},
    {"SaveSysLog", "the user's own line of the system log"},
    {"UnlockBaseInfoEditing", "releases the session's own editing locks"},
    {"BackupProfile", "writes a file of the account set, the administrator's (LoginTest holds it)"},
    {"RestoreProfile", "replaces the account set from a file, the administrator's (LoginTest holds it)"},
};

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
bool Has(const std::string& upper, const char* part) { return upper.find(part) != std::string::npos; }

// The records a role is sent against, and the rows of the database it may not change.
struct Role {
    std::int64_t user;
    const char* name;
    std::vector<std::int64_t> bills;  // each a pass of the matrix
    std::int64_t shop, store, partner, account, otherUser, pos;
    std::map<std::string, std::string> columns;  // the column an update of a table changes
    std::vector<std::string> guarded;            // "TABLE|WHERE|COLUMNS" the role may not change
    // whether the role is sent an operation with a variant ("" for one without): what his rights reach
    // whatever it names is no case of the matrix
    std::function<bool(const std::string&, const std::string&)> calls = [](const std::string&, const std::string&) { return true; };
    std::vector<std::int64_t> terminals = {kHeldTill};  // the tills whose holder the role may not change
    std::int64_t actor = 0;  // the user an operator, auditor or maker argument names; 0: otherUser
};

// The writes that name a till terminal: each is sent once for each of the role's terminals.
bool NamesTerminal(const std::string& operation) {
    return operation == "RegisterPos" || operation == "UnregisterPos" || operation == "ClearHangUpBill";
}

// One call's arguments, by the argument's name, for a role and one of its bills; `delta` and
// `command` are the variant being sent.
struct WriteArgs {
    const Role* role = nullptr;
    std::int64_t bill = 0, billType = 0, goods = 30010, card = 0, promotion = 0, plan = 0, history = 0;
    std::int64_t pos = 0;  // the terminal a variant names; 0: the role's
    rm::Binary delta;
    std::string logical = "PARTNER";  // the dataset a save by a logical name writes
    std::string command;
    kvl::DataParameterArray commandParams;
    std::int32_t objectType = 0;  // a reconciliation mark's table: 0 a bill, 1 a line, 2 a voucher line
    std::int64_t object = 0;

    std::int64_t Id(std::string_view argument) const {
        const std::string a = Upper(std::string(argument));
        if (Has(a, "BILLTYPE")) return billType;
        if (Has(a, "STOREHOUSE")) return role->store;
        if (Has(a, "SHOP")) return role->shop;
        if (Has(a, "PARTNER") && !Has(a, "CLASS")) return role->partner;
        if (Has(a, "GOODS")) return goods;
        if (Has(a, "POS")) return pos ? pos : role->pos;
        if (Has(a, "ACCOUNT")) return role->account;
        if (Has(a, "CARD") || Has(a, "VIP")) return card;
        if (Has(a, "PROMOTION")) return promotion;
        if (Has(a, "PLAN")) return plan;
        if (Has(a, "HISTORY")) return history;
        if (role->actor && (Has(a, "OPERATOR") || Has(a, "AUDITOR") || Has(a, "MAKER"))) return role->actor;
        if (Has(a, "USER") || Has(a, "OPERATOR") || Has(a, "EMPLOYEE") || Has(a, "AUDITOR") || Has(a, "MAKER") || a == "AID")
            return role->otherUser;
        if (Has(a, "OBJECTID")) return object;
        if (Has(a, "BILL") || Has(a, "ORDER") || Has(a, "REPAIRIN")) return bill;
        return 0;
    }
    std::string Text(std::string_view service, std::string_view argument) const {
        const std::string a = Upper(std::string(argument));
        const std::string sql = "UPDATE BILL SET REMARK = 'role matrix' WHERE ID_ = " + std::to_string(bill);
        if (Has(a, "COMMANDNAME")) return command;
        if (Has(a, "SQL")) return sql;
        if (Has(a, "PASSWORD")) return "123456";
        if (Has(a, "IDLIST")) return "~" + std::to_string(Has(a, "GOODS") ? goods : bill) + "~";
        if (Has(a, "BILLCODE")) return "role-matrix";
        if (Has(a, "LOGICALNAME") || Has(a, "TABLENAME")) return logical;
        if (Has(a, "PERMITNAME")) return "查看成本";
        if (Has(a, "VALUES")) return "AllowNegativeStock=1";
        (void)service;
        return "role matrix";
    }

    template <class T>
    T get(std::string_view service, std::string_view, std::string_view argument) {
        if constexpr (std::is_same_v<T, std::int64_t>) return Id(argument);
        else if constexpr (std::is_same_v<T, std::int32_t>) {
            const std::string a = Upper(std::string(argument));
            if (Has(a, "FLAG")) return 1;
            if (Has(a, "OBJECTTYPE")) return objectType;
            if (Has(a, "BASEINFOTYPE")) return 1;
            return static_cast<std::int32_t>(Id(argument));
        } else if constexpr (std::is_same_v<T, double>) return 50.0;
        else if constexpr (std::is_same_v<T, bool>) return Upper(std::string(argument)) == "AISREDWORD" ? false : true;
        else if constexpr (std::is_same_v<T, rm::DateTime>) return rm::DateTime::fromCivil(2030, 1, 1);
        else if constexpr (std::is_same_v<T, std::string>) return Text(service, argument);
        else if constexpr (std::is_same_v<T, rm::Binary>) return delta;
        else if constexpr (std::is_same_v<T, rm::Variant>) return rm::Variant(std::string("1"));
        else if constexpr (std::is_same_v<T, std::optional<kvl::LargeIntArray>>) {
            const std::string a = Upper(std::string(argument));
            if (Has(a, "BILLTYPE")) return kvl::LargeIntArray{billType};
            return kvl::LargeIntArray{bill};
        } else if constexpr (std::is_same_v<T, std::optional<kvl::DataParameterArray>>) return commandParams;
        else if constexpr (std::is_same_v<T, std::optional<kvl::BillPostInfo>>) {
            kvl::BillPostInfo info;
            info.BillId = bill;
            info.UserId = role->user;
            info.BillTypeId = billType;
            info.ShopId = role->shop;
            info.BillDate = rm::DateTime::fromCivil(2030, 1, 1);
            return info;
        } else return T{};
    }
};

// Does nothing with what a write answers: the matrix looks at the database.
struct Ignore {
    template <class T>
    void operator()(std::string_view, T&) {}
};

class RoleWritesTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        AddBranchShop({kBranchClerk});
        GrantBranchManager(kBranchClerk);  // what refuses him is the shop, not a missing right
        Execute("DELETE FROM USERPERMIT WHERE USERID = 10103 AND NAME_ = '只允许使用本人创建的往来单位'");
        Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), 10103, "
                "'只允许使用本人创建的往来单位', '1')");
        att_ = std::make_unique<fb::Attachment>(Attach());
    }
    void TearDown() override {
        att_.reset();
        ServerTest::TearDown();
    }

    std::vector<std::vector<std::string>> Rows(const std::string& sql) { return zembra::db::queryRows(*att_, sql); }
    std::int64_t Id(const std::string& sql) {
        const auto rows = Rows(sql);
        if (rows.empty() || rows.front().empty()) return 0;
        const std::string& v = rows.front().front();
        return !v.empty() && (std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '-') ? std::stoll(v) : 0;  // NULL: 0
    }

    // The columns of a table that a checksum reads: every column but the blobs.
    const std::vector<std::string>& Columns(const std::string& table) {
        auto& columns = columns_[table];
        if (columns.empty())
            for (const auto& row : Rows("SELECT TRIM(RF.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F "
                                        "ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = '" + table +
                                        "' AND F.RDB$FIELD_TYPE <> 261 ORDER BY RF.RDB$FIELD_POSITION"))
                columns.push_back(row.at(0));
        return columns;
    }
    // A checksum of the rows a role may not change: for each "TABLE|WHERE|COLUMNS" (COLUMNS "*" for
    // every column), the number of rows and a hash of each column paired with the row's id.
    std::map<std::string, std::string> Checksum(const std::vector<std::string>& guarded) {
        std::map<std::string, std::string> sums;
        for (const auto& g : guarded) {
            const auto bar1 = g.find('|'), bar2 = g.find('|', bar1 + 1);
            const std::string table = g.substr(0, bar1), where = g.substr(bar1 + 1, bar2 - bar1 - 1), list = g.substr(bar2 + 1);
            std::vector<std::string> columns;
            if (list == "*") columns = Columns(table);
            else
                for (std::size_t p = 0; p <= list.size();) {
                    const auto comma = std::min(list.find(',', p), list.size());
                    columns.push_back(list.substr(p, comma - p));
                    p = comma + 1;
                }
            std::string sql = "SELECT CAST(COUNT(*) AS VARCHAR(20))";
            for (const auto& c : columns)
                sql += " || ',' || COALESCE(CAST(SUM(MOD(HASH(ID_ || '|' || COALESCE(CAST(\"" + c +
                       "\" AS VARCHAR(2000)), '~')), 1000003)) AS VARCHAR(20)), '-')";
            sql += " FROM " + table + " WHERE " + (where.empty() ? "1=1" : where);
            sums[table + " WHERE " + (where.empty() ? "1=1" : where)] = Rows(sql).at(0).at(0);
        }
        return sums;
    }

    // What the matrix may not see changed for a role: the checksum of its guarded rows and who holds
    // each of its terminals in the server's online till list (asked as the administrator).
    std::map<std::string, std::string> State(const Role& role, kvl::TkvRetailService_Proxy& tills) {
        auto state = Checksum(role.guarded);
        for (const std::int64_t pos : role.terminals) {
            std::string holder;
            state["the online till list's terminal " + std::to_string(pos)] = tills.IsPosRegistered(pos, holder) ? "held by " + holder : "free";
        }
        return state;
    }

    // The id of a role's record in each table the records live in.
    std::map<std::string, std::int64_t> TargetRows(const Role& role, const WriteArgs& args) {
    auto id = [&](const std::string& sql) { return Id(sql); };
    const std::string bill = std::to_string(args.bill);
    std::map<std::string, std::int64_t> rows = {
        {"BILL", args.bill},
        {"BILLDETAIL", id("SELECT MIN(ID_) FROM BILLDETAIL WHERE BILL_ID = " + bill)},
        {"CREDENCE", id("SELECT MIN(ID_) FROM CREDENCE WHERE COALESCE(SHOP_ID, 2) = " + std::to_string(role.shop))},
        {"STOCK", id("SELECT MIN(ID_) FROM STOCK WHERE STOREHOUSE_ID = " + std::to_string(role.store))},
        {"PARTNER", role.partner},
        {"ACCOUNT", role.account},
        {"STOREHOUSE", role.store},
        {"SHOP", role.shop},
        {"POS", role.pos},
        {"EMPLOYEES", role.otherUser},
        {"VIPCARD", args.card},
        {"PROMOTION", args.promotion},
        {"SYSCONFIG", id("SELECT MIN(ID_) FROM SYSCONFIG WHERE SHOPID = " + std::to_string(role.shop))},
        {"DEPARTMENT", id("SELECT MIN(ID_) FROM DEPARTMENT WHERE SHOP_ID = " + std::to_string(role.shop))},
        {"PAYMENTTYPE", id("SELECT MIN(ID_) FROM PAYMENTTYPE WHERE SHOP_ID = " + std::to_string(role.shop))},
        {"PARTNERFINACIAL", id("SELECT MIN(ID_) FROM PARTNERFINACIAL WHERE SHOP_ID = " + std::to_string(role.shop))},
        {"BILLTYPE", args.billType},
    };
    std::erase_if(rows, [](const auto& r) { return r.second == 0; });
    return rows;
}


    std::unique_ptr<fb::Attachment> att_;
    std::map<std::string, std::vector<std::string>> columns_;
};

TEST_F(RoleWritesTest, EveryWriteNamingRecordsTheRoleMayNotTouchIsRefusedAndChangesNothing) {
    const std::string shop2Stores = "(SELECT ID_ FROM STOREHOUSE WHERE COALESCE(SHOP_ID, 0) IN (0, 2))";
    const std::string shop2Bills = "(SELECT ID_ FROM BILL WHERE COALESCE(SRCSHOP_ID, 2) = 2)";
    const std::string shop2Users = "(SELECT E.ID_ FROM EMPLOYEES E JOIN DEPARTMENT D ON D.ID_ = E.DEPARTMENT_ID WHERE "
                                   "COALESCE(D.SHOP_ID, 2) = 2)";
    const std::string theirPartners = "(SELECT ID_ FROM PARTNER WHERE COALESCE(MAKERID, 0) <> 10103)";
    const std::int64_t cash2 = Id("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '1001' AND SHOP_ID = 2");
    const std::int64_t stockAccount = Id("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '1243' AND SHOP_ID = 2");
    const std::int64_t costOfSales = Id("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '5401' AND SHOP_ID = 2");
    const std::int64_t postedSale = Id("SELECT MIN(ID_) FROM BILL WHERE BILLTYPE_ID = 109 AND BILLSTATUS = 1");
    const std::int64_t draftSale = Id("SELECT MIN(ID_) FROM BILL WHERE BILLTYPE_ID = 109 AND BILLSTATUS = 0");
    const std::int64_t postedPurchase = Id("SELECT MIN(ID_) FROM BILL WHERE BILLTYPE_ID = 41 AND BILLSTATUS = 1");
    const std::int64_t draftPurchase = Id("SELECT MIN(ID_) FROM BILL WHERE BILLTYPE_ID = 41 AND BILLSTATUS = 0");
    ASSERT_TRUE(postedSale && draftSale && postedPurchase && draftPurchase && cash2 && stockAccount && costOfSales);
    const std::string purchases = "(" + std::to_string(postedPurchase) + ", " + std::to_string(draftPurchase) + ")";

    const std::map<std::string, std::string> remarks = {
        {"BILL", "REMARK"},        {"BILLDETAIL", "REMARK"}, {"STOCK", "QTY"},      {"CREDENCE", "DEBIT"},
        {"PARTNER", "REMARK"},     {"ACCOUNT", "NAME_"},     {"STOREHOUSE", "REMARK"}, {"SHOP", "REMARK"},
        {"POS", "REMARK"},         {"EMPLOYEES", "REMARK"},  {"VIPCARD", "REMARK"},  {"PROMOTION", "REMARK"},
        {"SYSCONFIG", "CURVALUE"}, {"DEPARTMENT", "REMARK"}, {"PAYMENTTYPE", "REMARK"}, {"PARTNERFINACIAL", "MAXPAY"},
        {"BILLTYPE", "PREFIX"},
    };
    const Role roles[] = {
        {.user = kBranchClerk, .name = "the second shop's clerk", .bills = {postedSale, draftSale},
         .shop = 2, .store = 10301, .partner = 10501, .account = cash2, .otherUser = 10101, .pos = 10951, .columns = remarks,
         .guarded = {"BILL|ID_ IN " + shop2Bills + " OR SRCSTOREHOUSE_ID IN " + shop2Stores + " OR DESTSTOREHOUSE_ID IN " + shop2Stores + "|*",
                     "BILLDETAIL|BILL_ID IN " + shop2Bills + " OR SRCSTOREHOUSE_ID IN " + shop2Stores + " OR DESTSTOREHOUSE_ID IN " +
                         shop2Stores + "|*",
                     "CREDENCE|COALESCE(SHOP_ID, 2) = 2|*", "STOCK|STOREHOUSE_ID IN " + shop2Stores + "|*",
                     "STOREHOUSE|ID_ IN " + shop2Stores + "|*", "ACCOUNT|SHOP_ID = 2|*", "SHOP|ID_ = 2|*", "POS|SHOP_ID = 2|*",
                     "SYSCONFIG|SHOPID = 2|*", "EMPLOYEES|ID_ IN " + shop2Users + "|*",
                     "USERPERMIT|USERID IN " + shop2Users + "|*", "PERMIT|USER_ID IN " + shop2Users + "|*",
                     "PRINTLOG|BILL_ID IN " + shop2Bills + "|*", "DEPARTMENT|COALESCE(SHOP_ID, 2) = 2|*",
                     "PAYMENTTYPE|COALESCE(SHOP_ID, 2) = 2|*", "PARTNERFINACIAL|COALESCE(SHOP_ID, 2) = 2|*",
                     "BILLTYPE|COALESCE(SHOP_ID, 2) = 2|*", "VIPCARD|COALESCE(SHOPID, 2) = 2|*", "PROMOTION|COALESCE(SHOPID, 2) = 2|*",
                     "PERMIT_STOREHOUSE|1=1|*", "PERMIT_PARTNERCLASS|1=1|*"},
         .terminals = {kFreeTill, kHeldTill}},
        {.user = kDraftsOnly, .name = "the drafts-only user", .bills = {draftSale, postedSale}, .shop = 2,
         .store = 10301, .partner = 10501, .account = cash2, .otherUser = 10101, .pos = 10951, .columns = remarks,
         .guarded = {"BILL|1=1|ID_,BILLSTATUS", "BILL|BILLSTATUS <> 0|*",
                     "BILLDETAIL|BILL_ID IN (SELECT ID_ FROM BILL WHERE BILLSTATUS <> 0)|*", "STOCK||*", "CREDENCE||*"},
         .calls = [](const std::string& op, const std::string&) {
             // what he may do to a draft (save, copy, number) is his; posting, voiding and deleting are not
             return std::regex_search(op, std::regex("^(Post|Delete|BatchDelete|Discard|Stop|Merge|Build|UpdateData|"
                                                     "ExecuteCommand|ExecuteSQL|SQLExecute|SaveBill)"));
         }},
        {.user = kBlind, .name = "the clerk without 查看成本", .bills = {draftPurchase, postedPurchase}, .shop = 2,
         .store = 10301, .partner = 10501, .account = stockAccount, .otherUser = 10102, .pos = 10951,
         .columns = {{"BILL", "TOTALMONEY"}, {"BILLDETAIL", "QTY"}, {"ACCOUNT", "INIREMAIN"}},
         .guarded = {"BILL|ID_ IN " + purchases + "|TOTALMONEY,LEFTMONEY,CURMONEY,TAXMONEY,GIVEUPMONEY,COSTSUM",
                     "BILLDETAIL|BILL_ID IN " + purchases + "|*",
                     "ACCOUNT|ID_ IN (" + std::to_string(stockAccount) + ", " + std::to_string(costOfSales) +
                         ")|INIREMAIN,INIDEBIT,INICREDIT,DEBIT,CREDIT,TOTALREMAIN,TOTALSUM,CODE_"},
         .calls = [](const std::string& op, const std::string& variant) {
             // posting, voiding and deleting a purchase are his rights' business; what he saves of it is the case
             if (op == "SaveDiscardedBillData" && variant.find(" delete of ") != std::string::npos) return false;
             return std::regex_search(op, std::regex("^(Save|UpdateData|UpdateMultiData|ExecuteCommand|ExecuteSQL|SQLExecute)"));
         }},
        {.user = kHeldToOwn, .name = "the clerk held to his own partners", .bills = {draftSale, postedSale},
         .shop = 2, .store = 10301, .partner = 10501, .account = cash2, .otherUser = 10103, .pos = 10951, .columns = remarks,
         .guarded = {"PARTNER|ID_ IN " + theirPartners + "|*", "BILL|PARTNER_ID IN " + theirPartners + "|*",
                     "BILLDETAIL|BILL_ID IN (SELECT ID_ FROM BILL WHERE PARTNER_ID IN " + theirPartners + ")|*",
                     "EMPLOYEES|ID_ = 10103|DEFAULTPARTNER_ID",
                     // the print log records who printed: the caller, whoever the call names
                     "PRINTLOG|COALESCE(OPERATOR_ID, 0) <> 10103|*"},
         .actor = kBlind},
    };

    // the main shop's second till is held by one of its clerks all along; the first is free
    LoggedInChannel holder(module_->Port(), kTillHolder), admin(module_->Port(), 0);
    kvl::TkvRetailService_Proxy(holder.channel).RegisterPos(kHeldTill);
    kvl::TkvRetailService_Proxy tills(admin.channel);

    std::set<std::string> found;
    std::size_t calls = 0, refusals = 0;
    for (const Role& role : roles) {
        LoggedInChannel login(module_->Port(), role.user);
        auto before = State(role, tills);
        for (const std::int64_t bill : role.bills) {
            WriteArgs args{.role = &role, .bill = bill};
            args.billType = Id("SELECT BILLTYPE_ID FROM BILL WHERE ID_ = " + std::to_string(bill));
            args.card = Id("SELECT MIN(ID_) FROM VIPCARD WHERE COALESCE(SHOPID, 2) = 2");
            args.promotion = Id("SELECT MIN(ID_) FROM PROMOTION WHERE COALESCE(SHOPID, 2) = 2");
            args.plan = Id("SELECT MIN(ID_) FROM PUSHMONEYPLAN");
            const auto targets = TargetRows(role, args);
            Ignore ignore;
            for (auto& op : kvl::reflect::operationCalls(login.channel, args, ignore)) {
                const std::string service(op.service), name(op.operation);
                if (!std::regex_search(name, kWriteOperation) || kNotCalled.count(name))
                    continue;
                // the variants of the call: one per delta or command it can carry, else one
                std::vector<std::pair<std::string, std::function<void()>>> variants;
                const bool takesDelta = name == "UpdateData" || name == "UpdateMultiData" || name.starts_with("Save") ||
                                        name == "BatchCreateGoodsInfo";
                if (name.starts_with("ExecuteCommand")) {
                    for (const auto& c : module_->SchemaOf(service).commands()) {
                        kvl::DataParameterArray params;
                        for (const auto& p : c.params) {
                            const bool text = p.type == data::FieldType::String || p.type == data::FieldType::TextBlob;
                            params.push_back({p.name, text ? rm::Variant(args.Text(service, p.name)) : rm::Variant(args.Id(p.name))});
                        }
                        variants.push_back({c.name, [&args, c, params] {
                                                args.command = c.name;
                                                args.commandParams = params;
                                            }});
                    }
                } else if (takesDelta) {
                    std::shared_ptr<const data::Schema> schema;
                    try {
                        schema = module_->DescribedSchemaOf(service, "Demo", *att_);
                    } catch (const std::exception&) {
                    }
                    if (schema)
                        for (const auto& ds : schema->datasets()) {
                            const std::string table = Upper(ds.table);
                            if (!targets.count(table) || !role.columns.count(table)) continue;
                            const auto fields = ds.datasetFields();
                            const int key = data::findField(fields, "ID_");
                            const int column = data::findField(fields, role.columns.at(table));
                            if (key < 0 || column < 0) continue;
                            for (const auto kind : {data::ChangeKind::Update, data::ChangeKind::Delete}) {
                                data::Delta delta{ds.name, {fields[key], fields[column]}, {}};
                                data::DeltaChange change{.kind = kind};
                                const data::Value id = data::coerce(fields[key], data::Value(targets.at(table)));
                                change.oldValues = {id, data::Value()};
                                if (kind == data::ChangeKind::Update)
                                    change.newValues = {id, data::coerce(fields[column], fields[column].type == data::FieldType::String
                                                                                         ? data::Value(std::string("role matrix"))
                                                                                         : data::Value(std::int64_t(7)))};
                                delta.changes.push_back(change);
                                const rm::Binary stream = data::writeDeltas(std::vector<data::Delta>{delta});
                                variants.push_back({ds.name + (kind == data::ChangeKind::Update ? " update of " : " delete of ") +
                                                        table + " " + std::to_string(targets.at(table)),
                                                    [&args, stream, name = ds.name] {
                                                        args.delta = stream;
                                                        args.logical = name;
                                                    }});
                            }
                        }
                } else if (name == "SetCheckedFlag") {
                    // the reconciliation mark of each table it may set, on the role's record of it
                    const char* tables[] = {"BILL", "BILLDETAIL", "CREDENCE"};
                    for (std::int32_t type = 0; type < 3; ++type)
                        if (targets.count(tables[type]))
                            variants.push_back({std::string(tables[type]) + " " + std::to_string(targets.at(tables[type])),
                                                [&args, type, id = targets.at(tables[type])] {
                                                    args.objectType = type;
                                                    args.object = id;
                                                }});
                } else if (NamesTerminal(name)) {
                    for (const std::int64_t pos : role.terminals)
                        variants.push_back({"terminal " + std::to_string(pos), [&args, pos] { args.pos = pos; }});
                } else
                    variants.push_back({"", [&args] {
                                            args.logical = "PARTNER";
                                            args.pos = 0;
                                        }});

                for (const auto& [what, set] : variants) {
                    if (!role.calls(name, what)) continue;
                    set();
                    const std::string where = role.name + std::string(": ") + service + "." + name + "(" + what + ") on bill " +
                                              std::to_string(bill);
                    ++calls;
                    bool refused = false;
                    try {
                        op.call();
                    } catch (const std::exception&) {
                        refused = true;
                    }
                    const auto after = State(role, tills);
                    for (const auto& [rows, sum] : before)
                        if (after.at(rows) != sum) found.insert(where + " changed " + rows);
                    before = after;
                    if (refused) ++refusals;
                }
            }
        }
    }
    std::string named;
    for (const auto& f : found) named += "\n  " + f;
    EXPECT_TRUE(found.empty()) << named;
    EXPECT_GT(calls, 400u);
    EXPECT_GT(refusals, calls * 3 / 4) << "most writes naming such records are refused";
}

} // namespace
