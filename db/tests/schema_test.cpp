// The account-set database as the steps build it: tables and columns, keys, the rows every
// account set starts with, the rules that keep used master records, and the demo data.
#include "expected_columns.hpp"

#include "kv/shared/PasswordHash.hpp"

#include "zembra/db/query_text.hpp"
#include "zembra/db/temp_database.hpp"
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/error.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zembra::db {
namespace {

// Runs one statement inside the caller's transaction, so nothing lasts until the caller commits. A
// refused statement leaves as an fb::Error, which the delete tests below catch.
void exec(fb::Attachment& att, fb::Transaction& tr, const std::string& sql) {
    att.executeImmediate(tr, sql);
}

// One database per suite for the tests that only read: every step, and the demo data when asked.
template <bool WithDemo>
class SharedDatabase : public ::testing::Test {
protected:
    // The static member belongs to each instance of the template, so Template and Demo build
    // separate databases. The tests of one suite share theirs and must not write to it, or their
    // results would depend on the order they run in.
    static void SetUpTestSuite() { db_ = std::make_unique<TempDatabase>(TempDatabase::Options{.demo = WithDemo}); }
    // Runs after the last test of the suite, when the attachments, which are locals of the tests,
    // have already closed.
    static void TearDownTestSuite() { db_.reset(); }
    fb::Attachment attach() { return db_->attach(); }
    static inline std::unique_ptr<TempDatabase> db_;
};
using Template = SharedDatabase<false>;
using Demo = SharedDatabase<true>;

// Reads the catalogue once into a map of table to columns and looks up the expected names in it.
// Columns beyond the expected ones are accepted, so the schema may grow without a change here.
TEST_F(Template, EveryTableHasTheColumnsTheProgramsUse) {
    fb::Attachment att = attach();
    std::map<std::string, std::set<std::string>> actual;
    for (auto& r : queryRows(att, "SELECT RDB$RELATION_NAME, RDB$FIELD_NAME FROM RDB$RELATION_FIELDS "
                             "WHERE RDB$SYSTEM_FLAG = 0"))
        actual[r[0]].insert(r[1]);

    // Gaps are collected and reported together at the end, so one run shows everything that is
    // missing.
    std::vector<std::string> missing;
    for (const auto& t : testing::expectedColumns()) {
        auto it = actual.find(std::string(t.table));
        if (it == actual.end()) {
            // A missing table gets one entry instead of one for each column. The continue is
            // needed as well, because the end iterator must not be dereferenced below.
            missing.push_back(std::string(t.table) + " (table)");
            continue;
        }
        for (auto c : t.columns)
            if (!it->second.count(std::string(c))) missing.push_back(std::string(t.table) + "." + std::string(c));
    }
    EXPECT_TRUE(missing.empty()) << "missing: " << ::testing::PrintToString(missing);
}

// Only tables whose expected columns include ID_ are held to this rule. The key must contain ID_,
// and a table that is absent altogether is listed as unkeyed too.
TEST_F(Template, TablesWithAnIdAreKeyedOnIt) {
    fb::Attachment att = attach();
    std::set<std::string> keyed;
    for (auto& r : queryRows(att, "SELECT c.RDB$RELATION_NAME FROM RDB$RELATION_CONSTRAINTS c "
                             "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = c.RDB$INDEX_NAME "
                             "WHERE c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' AND s.RDB$FIELD_NAME = 'ID_'"))
        keyed.insert(r[0]);
    std::vector<std::string> unkeyed;
    for (const auto& t : testing::expectedColumns()) {
        bool hasId = false;
        for (auto c : t.columns) hasId = hasId || c == "ID_";
        if (hasId && !keyed.count(std::string(t.table))) unkeyed.push_back(std::string(t.table));
    }
    EXPECT_TRUE(unkeyed.empty()) << ::testing::PrintToString(unkeyed);
}

// Only the first column of an index counts, because Firebird can't search a compound index by a
// later column alone. An index on (BILL_ID, GOODS_ID) would serve BILLDETAIL.BILL_ID but not a
// search by goods. Indexes behind primary and foreign keys are in RDB$INDICES as well, so they
// satisfy the rule.
TEST_F(Template, SearchedAndJoinedColumnsAreIndexed) {
    fb::Attachment att = attach();
    std::set<std::string> leading;  // "TABLE.COLUMN" of every index's first column
    for (auto& r : queryRows(att, "SELECT i.RDB$RELATION_NAME, s.RDB$FIELD_NAME FROM RDB$INDICES i "
                             "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
                             "WHERE s.RDB$FIELD_POSITION = 0"))
        leading.insert(r[0] + "." + r[1]);
    // A base goods' bill lines are read through its goods (GOODS.BASEGOODSID, then the goods' filed
    // lines, GOODSLINE.GOODS_ID): an index of the lines by goods cost every sale a leaf write per goods.
    const char* needed[] = {
        "BILL.BILLDATE",         "BILL.CODE_",         "BILL.BILLTYPE_ID",    "BILL.PARTNER_ID",
        "BILL.SPECIAL_ID",       "BILLDETAIL.BILL_ID", "GOODSLINE.GOODS_ID",
        "GOODS.CODE_",           "GOODS.BARCODE",      "GOODS.BASEGOODSID",   "GOODS.GOODSCLASS_ID",
        "PARTNER.CODE_",         "STOCK.GOODSID",      "STOCK_BATCH.GOODSID", "SEQUENCESTOCK.GOODSID",
        "CREDENCE.ACCOUNT_ID",   "BILLASSIGN.REFBILLID", "SELECTEDIDS.SESSIONID", "SYSCONFIG.SHOPID",
        "PARTNERFINACIAL.PARTNER_ID", "VIPCARD.CODE_", "SYSCLASSES.CLASSTYPE", "ACCOUNT.CODE_",
    };
    // The names must match the "TABLE.COLUMN" form built above exactly, in upper case as the
    // catalogue stores them.
    for (const char* n : needed) EXPECT_TRUE(leading.count(n)) << n << " has no index";
}

TEST_F(Template, BillTypesCarryTheirCodesAndANumberingRule) {
    fb::Attachment att = attach();
    // These types are checked by number because SQL refers to them by number, as the trade line
    // query does with 41 and 109. Renumbering one would change which bills such queries select.
    const std::pair<int, const char*> known[] = {
        {41, "Purchase"},      {106, "PurchaseOrder"}, {107, "PurchaseReturn"}, {108, "SaleOrder"},
        {109, "Sale"},         {110, "SaleReturn"},    {1658, "SPLIT"},         {1660, "COSTCHANGE"},
        {1668, "PurchasePrice"}, {1669, "SalePrice"},  {1670, "RETAIL"},        {1671, "RETAILRETURN"},
        {1672, "SaleAndReturn"}, {1673, "SequenceChange"}, {1674, "MaterialFlowReceive"},
        {1675, "MaterialFlowPay"},
    };
    // The comparison is exact, so the mixed spelling of the codes matters: "Sale" and "SPLIT" must
    // be stored just like this.
    for (auto [id, code] : known)
        EXPECT_EQ(queryText(att, "SELECT CODE_ FROM BILLTYPE WHERE ID_ = " + std::to_string(id)), code) << id;

    // For these types only the code is fixed and the id is left open. A count of exactly 1 catches
    // a missing type and a doubled one alike.
    const char* codes[] = {"IniGoodsStock", "Loss", "MOVEGOODS", "OVERFLOW", "StockCheck", "SendIn", "SendOut",
                           "OtherIn", "OTHEROUT", "MATERIALREQUEST", "ENDPRODUCTIN", "MATERIALRETURN",
                           "GOODSBATCHCHANGE", "AccountCredence", "Receive", "Pay", "CommonFee", "OtherIncome",
                           "IncreaseMoney", "DecreaseMoney", "ShiftMoney", "RecieveIncrease", "RecieveDecrease",
                           "PayIncrease", "PayDecrease", "EquipmentBuy", "EquipmentDepreciation", "EquipmentSale",
                           "ShareFeeIncrease", "ShareFeeDeCrease", "BorrowMoney", "ReturnMoney"};
    for (const char* code : codes)
        EXPECT_EQ(queryText(att, std::string("SELECT COUNT(*) FROM BILLTYPE WHERE CODE_ = '") + code + "'"), "1")
            << code;

    // every type of the shop can be numbered, and no two share a prefix
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM BILLTYPE WHERE SHOP_ID <> 2 OR PREFIX IS NULL OR PREFIX = '' "
                          "OR DATAFORMAT IS NULL OR NUMBERFORMAT IS NULL OR RESETMODE NOT IN (0, 1, 2) "
                          "OR NAME_ IS NULL OR PY_ IS NULL"),
              "0");
    // Upper-casing makes prefixes that differ only in case count as the same, so "xs" and "XS"
    // would be a clash. GROUP BY 1 groups by the first selected column.
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM (SELECT UPPER(PREFIX) AS P FROM BILLTYPE GROUP BY 1 HAVING COUNT(*) > 1)"),
              "0");
    // Codes must also stay distinct without regard to case, although they are stored in mixed
    // spelling.
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM (SELECT UPPER(CODE_) AS C FROM BILLTYPE GROUP BY 1 HAVING COUNT(*) > 1)"),
              "0");
}

// Each listed account is found by its code within shop 2 and checked against its parent's code, so
// the test does not depend on ids, apart from the two accounts whose ids are fixed.
TEST_F(Template, ChartOfAccountsHoldsTheAccountsThatPostingAndStatementsUse) {
    fb::Attachment att = attach();
    // "<null>" is the text the query helper gives for an SQL null. It marks the five top groups,
    // which have no parent.
    const std::pair<const char*, const char*> fixed[] = {
        {"01", "<null>"}, {"02", "<null>"}, {"03", "<null>"}, {"04", "<null>"}, {"05", "<null>"},
        {"1001", "01"}, {"1002", "01"}, {"1131", "01"}, {"11420001", "1142"}, {"11420002", "1142"},
        {"1243", "01"}, {"1501", "01"}, {"1800", "01"}, {"2121", "02"}, {"21230001", "2123"},
        {"21230002", "2123"}, {"2800", "02"}, {"5104", "03"}, {"5506", "04"}, {"3142", "05"},
    };
    for (auto [code, parent] : fixed) {
        // The left join keeps accounts without a parent. An inner join would return no row for
        // "01" to "05" and the size check would fail for them.
        auto r = queryRows(att, std::string("SELECT p.CODE_ FROM ACCOUNT a LEFT JOIN ACCOUNT p ON p.ID_ = a.PARENT_ID "
                                       "WHERE a.SHOP_ID = 2 AND a.CODE_ = '") + code + "'");
        // This must be an ASSERT, since the next line reads r[0][0] and an empty result has no
        // first row.
        ASSERT_EQ(r.size(), 1u) << code;
        EXPECT_EQ(r[0][0], parent) << code;
    }
    // the cash and bank parents have the ids the retail payment check uses
    EXPECT_EQ(queryText(att, "SELECT CODE_ FROM ACCOUNT WHERE ID_ = 183"), "1001");
    EXPECT_EQ(queryText(att, "SELECT CODE_ FROM ACCOUNT WHERE ID_ = 184"), "1002");
    // every parent exists, and a debit counts with the sign of the group
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM ACCOUNT a WHERE a.PARENT_ID IS NOT NULL "
                          "AND NOT EXISTS (SELECT 1 FROM ACCOUNT p WHERE p.ID_ = a.PARENT_ID)"),
              "0");
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM ACCOUNT WHERE DIRECTION NOT IN (1, -1)"), "0");
    // One account from each side shows the rule: a debit of 100 raises the balance of 1131 by 100
    // and lowers that of 2121 by 100.
    EXPECT_EQ(queryText(att, "SELECT DIRECTION FROM ACCOUNT WHERE CODE_ = '1131'"), "1");
    EXPECT_EQ(queryText(att, "SELECT DIRECTION FROM ACCOUNT WHERE CODE_ = '2121'"), "-1");
    // payment types post to cash or bank
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM PAYMENTTYPE WHERE ACCOUNT_ID NOT IN (183, 184)"), "0");
    // Exactly one default is required; none or two would both fail.
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM PAYMENTTYPE WHERE ISDEFAULT = 1"), "1");
}

TEST_F(Template, ShopConfigurationAdministratorAndRoots) {
    fb::Attachment att = attach();
    // Shop 2 is the shop the seeded accounts, bill types and settings belong to, and the trade
    // line query falls back to it for a bill without a shop.
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM SHOP WHERE ID_ = 2"), "1");
    const char* keys[] = {
        "BusinessOpened", "CanMultiInfo", "CanNegtiveStock", "DefaultTaxRate", "CanPrintScreen", "DisplayStock",
        "DisplayPartnerFinancial", "CanSameName", "CanSameCode", "CanSameBarCode", "TipWhenBelowCostPrice",
        "TipWhenOverCredit", "CanStockWarn", "NewBillAfterPost", "NewBillNumberAfterPost",
        "LastOpenBusinessDateTime", "WarnOnStart", "CanOverLimitDayWarn", "CanPartnerAccountWarn",
        "PeromidBeginDate", "NewBaseInfoAfterSave", "NewBillAfterSave", "CanPriceTrack", "CanDiscountTrack",
        "BarCodeFirst", "NewRowAfterFillGoods", "PriceFormat", "QtyFormat", "MoneyFormat", "TipWhenNegativeStock",
        "PromotionPricePriority", "TracePricePriority", "PrePricePriority", "StorehouseControl", "VIPBirthPrompt",
        "VIPBirthPromptBeforeDays", "BillPrintPrompt", "BillPrintCountForPrompt", "CanViewOtherBill",
        "CanModifyOtherBill", "ShowDetailForAssign", "CanSaleWithZeroCost", "CanCompanyAccountWarn",
        "DefaultGoodsUnit", "RefGoodsRemark", "AutoCostChange", "HideStoppedGoods", "BillPrintOverLimitOption",
        "PrintBottomMargin", "PartnerControl"};
    // Each setting must exist exactly once for the shop with CONFIGTYPE 0, since a second row of
    // the same name would leave it open which value applies.
    for (const char* key : keys)
        EXPECT_EQ(queryText(att, std::string("SELECT COUNT(*) FROM SYSCONFIG WHERE SHOPID = 2 AND CONFIGTYPE = 0 "
                                          "AND NAME_ = '") + key + "'"),
                  "1")
            << key;
    // A fresh account set has not opened its books yet. The demo data opens them, and its own test
    // expects "1" for the same setting.
    EXPECT_EQ(queryText(att, "SELECT CURVALUE FROM SYSCONFIG WHERE NAME_ = 'BusinessOpened'"), "0");
    // the name that the configuration load deletes on every call is not one of the stored keys
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM SYSCONFIG WHERE NAME_ = 'AUTOCOSTCHANGE'"), "0");

    // user 0 is the administrator; without a password set it cannot log in yet
    EXPECT_EQ(queryRows(att, "SELECT CANLOGIN, PASSWD FROM EMPLOYEES WHERE ID_ = 0"),
              (std::vector<std::vector<std::string>>{{"1", "<null>"}}));

    // Each class tree needs a single root, which is the row without a parent. Two roots of one
    // type would fail just as none would.
    for (const char* type : {"GOODSCLASS", "PARTNERCLASS", "STOREHOUSECLASS"})
        EXPECT_EQ(queryText(att, std::string("SELECT COUNT(*) FROM SYSCLASSES WHERE PARENTID IS NULL AND CLASSTYPE = '")
                                  + type + "'"),
                  "1")
            << type;
    // Price list 7 holds the minimum sale price, and the demo test looks up minimum prices under
    // this same number.
    EXPECT_EQ(queryText(att, "SELECT NAME_ FROM PRICENAMES WHERE ID_ = 7"), "最低售价");
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM BASEINFOEXPPROPERTIES"), "5");
    // the steps ran with forced writes off; the account set is left with them on
    EXPECT_EQ(queryText(att, "SELECT MON$FORCED_WRITES FROM MON$DATABASE"), "1");
    // ids the programs take come after every seeded id
    EXPECT_GT(std::stoll(queryText(att, "SELECT GEN_ID(GEN_KESTREL_ID, 0) FROM RDB$DATABASE")), 999999);
}

// A database of its own for the tests that write.
TEST(SchemaRules, MasterRecordsUsedInBillsCannotBeDeletedAndBillRowsGoWithTheirBill) {
    // The database is declared before the attachment, so the attachment is destroyed first and the
    // database is no longer in use when it goes.
    TempDatabase db;
    fb::Attachment att = db.attach();
    {
        fb::Transaction tr(att);
        exec(att, tr, "INSERT INTO PARTNER (ID_, CODE_, NAME_) VALUES (5001, 'K1', '测试客户')");
        // The two presets tie price list 1 and discount list 2 to this partner, which is what the
        // refusals for those lists rest on.
        exec(att, tr, "INSERT INTO PARTNERFINACIAL (ID_, PARTNER_ID, SHOP_ID, SALEPRICEID, SALEDISCID) VALUES (5002, 5001, 2, 1, 2)");
        // PREDISCRATE points to discount list 3. It differs from the partner's list, so each
        // refusal can name only one of the two tables.
        exec(att, tr, "INSERT INTO VIPCARDCLASS (ID_, NAME_, PREDISCRATE) VALUES (5003, '金卡', 3)");
        exec(att, tr, "INSERT INTO STOREHOUSE (ID_, CODE_, NAME_, SHOP_ID) VALUES (5004, '09', '测试仓', 2)");
        // The quantity is 0 on purpose for the storehouse case: the row alone must hold the
        // storehouse. It goes in before goods 5010 exists, which works only while GOODSID is not a
        // foreign key, because Firebird checks keys at each statement.
        exec(att, tr, "INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, QTY) VALUES (5005, 5004, 5010, 0)");
        exec(att, tr, "INSERT INTO GOODS (ID_, CODE_, NAME_, UNIT, BASEGOODSID, RATE) VALUES (5010, 'G1', '测试商品', '个', 5010, 1)");
        exec(att, tr, "INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (5011, 5010, 5, 9.9, 2)");
        // This second goods has a price but appears in no bill, so it shows that the refusal
        // depends on use and that prices alone don't block a delete.
        exec(att, tr, "INSERT INTO GOODS (ID_, CODE_, NAME_, UNIT, BASEGOODSID, RATE) VALUES (5020, 'G2', '未用商品', '个', 5020, 1)");
        exec(att, tr, "INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (5021, 5020, 5, 1, 2)");
        // The bill is only a draft, with status 0, and must still hold its partner and its bill
        // type.
        exec(att, tr, "INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, PARTNER_ID, BILLSTATUS) "
                      "VALUES (5100, 'XS-1', CURRENT_TIMESTAMP, 109, 5001, 0)");
        exec(att, tr, "INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, QTY, PRICE) VALUES (5101, 5100, 5010, 5010, 2, 9.9)");
        exec(att, tr, "INSERT INTO BILLPAYMENT (ID_, BILL_ID, PAYMENTTYPE_ID, MONEY) VALUES (5102, 5100, 1, 19.8)");
        // This voucher entry is what ties up account 111, and it names the bill and the partner
        // too.
        exec(att, tr, "INSERT INTO CREDENCE (ID_, BILL_ID, ACCOUNT_ID, PARTNER_ID, DEBIT, CREDIT) VALUES (5103, 5100, 111, 5001, 19.8, 0)");
        // The rows must be committed here, since each refused delete below runs in a transaction
        // of its own that is rolled back.
        tr.commit();
    }
    // what may not go while it is used, and the table the refusal names (the price-list screen
    // tells a partner's preset from a card type's by it); a goods' lines are no foreign key, and
    // its refusal says so in words
    struct Refused {
        const char* what;
        const char* sql;
        const char* names;
    };
    // The table names are matched with their quotes, as Firebird writes them in its foreign key
    // message. Without the quotes, BILL would also be found in "BILLPAYMENT" and STOCK in
    // "STOCK_BATCH". The goods entry looks for a Chinese message instead, which says that the
    // goods is used by bills and can't be deleted.
    const Refused refused[] = {
        {"partner used in a bill", "DELETE FROM PARTNER WHERE ID_ = 5001", "\"BILL\""},
        {"goods used in a bill line", "DELETE FROM GOODS WHERE ID_ = 5010", "已被单据使用，不能删除"},
        {"bill type of a bill", "DELETE FROM BILLTYPE WHERE ID_ = 109", "\"BILL\""},
        {"payment type of a bill", "DELETE FROM PAYMENTTYPE WHERE ID_ = 1", "\"BILLPAYMENT\""},
        {"price list a partner presets", "DELETE FROM PRICENAMES WHERE ID_ = 1", "\"PARTNERFINACIAL\""},
        {"discount list a partner presets", "DELETE FROM DISCNAMES WHERE ID_ = 2", "\"PARTNERFINACIAL\""},
        {"discount list a card type presets", "DELETE FROM DISCNAMES WHERE ID_ = 3", "\"VIPCARDCLASS\""},
        {"account of a payment type", "DELETE FROM ACCOUNT WHERE ID_ = 183", "\"PAYMENTTYPE\""},
        {"account of a voucher", "DELETE FROM ACCOUNT WHERE ID_ = 111", "\"CREDENCE\""},
        {"storehouse with stock", "DELETE FROM STOREHOUSE WHERE ID_ = 5004", "\"STOCK\""},
    };
    for (const auto& r : refused) {
        // Each attempt has its own transaction, so one refusal can't affect the next.
        fb::Transaction tr(att);
        try {
            exec(att, tr, r.sql);
            // Reached only when the delete did not throw. It records the failure without leaving
            // the loop, so the remaining cases are still tried.
            ADD_FAILURE() << r.what << " was deleted";
        } catch (const fb::Error& e) {
            EXPECT_NE(std::string(e.what()).find(r.names), std::string::npos)
                << r.what << ": " << e.what();
        }
        // The rollback runs on both paths. If a delete did get through, its row is restored and
        // the later cases still find the data they need.
        tr.rollback();
    }
    {
        // an unused goods goes with its prices
        fb::Transaction tr(att);
        // The row names itself as its base goods, and this self-reference must not stop the
        // delete.
        exec(att, tr, "DELETE FROM GOODS WHERE ID_ = 5020");
        tr.commit();
    }
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM GOODSPRICES WHERE GOODSID = 5020"), "0");
    {
        // a bill goes with its lines and payments, and then its partner and goods may go
        fb::Transaction tr(att);
        // The order matters. The voucher entry goes first because it names both the bill and the
        // partner, then the bill takes its lines and payment with it, and only then are the
        // partner and the goods free to go.
        exec(att, tr, "DELETE FROM CREDENCE WHERE ID_ = 5103");
        exec(att, tr, "DELETE FROM BILL WHERE ID_ = 5100");
        exec(att, tr, "DELETE FROM PARTNER WHERE ID_ = 5001");
        exec(att, tr, "DELETE FROM STOCK WHERE ID_ = 5005");
        exec(att, tr, "DELETE FROM GOODS WHERE ID_ = 5010");
        tr.commit();
    }
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = 5100"), "0");
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM BILLPAYMENT WHERE BILL_ID = 5100"), "0");
    // No statement above deletes this row; it has to go together with its partner.
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM PARTNERFINACIAL WHERE PARTNER_ID = 5001"), "0");
}

// The texts go in through bound parameters and are read back after the commit, so the test covers
// both whether a column accepts the length and whether it keeps all of it.
TEST(SchemaRules, LongTextsFitTheirColumns) {
    TempDatabase db;
    fb::Attachment att = db.attach();
    // a bill line's remarks, a selection row of about 15000 characters of ids, a salted password hash
    std::string ids;
    while (ids.size() < 15000) ids += "~1234567890123~;";
    // Each of these characters takes three bytes in UTF-8, so the text is 4000 characters but
    // 12000 bytes. A column sized for 4000 bytes would be too small.
    std::string chinese;
    for (int i = 0; i < 4000; ++i) chinese += "备";
    // The text has the layout of a real hash: method, rounds, salt and digest separated by '$'.
    // That makes 14 + 32 + 1 + 64 = 111 characters.
    std::string hash = "pbkdf2$600000$" + std::string(32, 'a') + "$" + std::string(64, 'b');
    fb::Transaction tr(att);
    fb::Statement sel(att, tr, "INSERT INTO SELECTEDIDS (SESSIONID, IDTEXT) VALUES (1, :t)");
    sel.set("t", ids).execute(tr);
    // The name :r stands twice in the statement, so the single set below fills both remark
    // columns. One row must therefore hold two texts of full length.
    fb::Statement line(att, tr, "INSERT INTO BILLDETAIL (ID_, REMARK, REMARK1) VALUES (1, :r, :r)");
    line.set("r", chinese).execute(tr);
    fb::Statement emp(att, tr, "INSERT INTO EMPLOYEES (ID_, NAME_, PASSWD) VALUES (7, '张三', :p)");
    emp.set("p", hash).execute(tr);
    tr.commit();
    // Each piece of the id text is 16 characters, and the loop stops at the first length not below
    // 15000, which is 938 pieces or 15008 characters.
    EXPECT_EQ(queryText(att, "SELECT CHAR_LENGTH(IDTEXT) FROM SELECTEDIDS"), std::to_string(ids.size()));
    // CHAR_LENGTH counts characters, not bytes, so 4000 is expected here and not 12000.
    EXPECT_EQ(queryText(att, "SELECT CHAR_LENGTH(REMARK) FROM BILLDETAIL WHERE ID_ = 1"), "4000");
    // The whole value is compared, because a hash that lost even its last character could no
    // longer be verified.
    EXPECT_EQ(queryText(att, "SELECT PASSWD FROM EMPLOYEES WHERE ID_ = 7"), hash);
}

// ---- the demo account set -------------------------------------------------------------------

TEST_F(Demo, PasswordsAreSaltedHashesOfTheDocumentedValues) {
    fb::Attachment att = attach();
    auto users = queryRows(att, "SELECT ID_, PASSWD FROM EMPLOYEES ORDER BY ID_");
    // The loop below would pass without checking anything if no users were found, so the minimum
    // is asserted first.
    ASSERT_GE(users.size(), 5u);
    std::set<std::string> salts;
    for (auto& u : users) {
        // The administrator, user 0, has a password of its own, and the other demo users share
        // one.
        const std::string password = u[0] == "0" ? "admin" : "123456";
        EXPECT_TRUE(kv::VerifyPassword(u[1], password)) << "user " << u[0];
        // The wrong passwords are near misses: one differs only in the case of a letter and the
        // other has one digit more. Ignoring case or comparing only the beginning would be
        // noticed.
        EXPECT_FALSE(kv::VerifyPassword(u[1], u[0] == "0" ? "Admin" : "1234567")) << "user " << u[0];
        // A field of the stored text must not begin with the password itself, which would mean it
        // was kept readable after a separator.
        EXPECT_EQ(u[1].find(password == "admin" ? "$admin" : "$123456"), std::string::npos);
        // Everything before the last '$' is method, rounds and salt, without the digest. When two
        // users have the same method and rounds, these parts can differ only by the salt.
        salts.insert(u[1].substr(0, u[1].rfind('$')));
    }
    // A set drops duplicates, so two users with one salt would make it smaller than the list. This
    // matters here because most of the users share a password and would otherwise have equal
    // hashes.
    EXPECT_EQ(salts.size(), users.size()) << "each user has a salt of its own";
    for (auto& c : queryRows(att, "SELECT CODE_, PASSWD FROM VIPCARD")) EXPECT_TRUE(kv::VerifyPassword(c[1], "123456")) << c[0];
}

TEST_F(Demo, BooksOpenOnTheFirstDayAndBalanceAfterTheFirstPostedBills) {
    fb::Attachment att = attach();
    // Reads the current balance of one account by its code. The value is turned into a double,
    // which is why the comparisons below allow a difference of 0.005, half of the smallest coin.
    auto remain = [&](const char* code) {
        return std::stod(queryText(att, std::string("SELECT TOTALREMAIN FROM ACCOUNT WHERE CODE_ = '") + code + "'"));
    };
    EXPECT_EQ(queryText(att, "SELECT CURVALUE FROM SYSCONFIG WHERE NAME_ = 'BusinessOpened'"), "1");
    // The setting holds a day number counted from 1899-12-30, not a date text.
    EXPECT_EQ(queryText(att, "SELECT CURVALUE FROM SYSCONFIG WHERE NAME_ = 'PeromidBeginDate'"), "46023");  // 2026-01-01
    // the opening balances balance
    EXPECT_NEAR(std::stod(queryText(att, "SELECT SUM(INIREMAIN) FROM ACCOUNT WHERE CODE_ = '01'")),
                std::stod(queryText(att, "SELECT SUM(INIREMAIN) FROM ACCOUNT WHERE CODE_ IN ('02', '05')")), 0.005);
    // purchases, sales, retail, a return, a receipt, a payment, a fee, a loss and a move are posted
    EXPECT_GE(std::stoi(queryText(att, "SELECT COUNT(*) FROM BILL WHERE BILLSTATUS = 1")), 10);
    // The nine types are the nine kinds of business listed above, so a kind that fails to post
    // shows up even when the number of posted bills is still high enough.
    EXPECT_EQ(queryText(att, "SELECT COUNT(DISTINCT BILLTYPE_ID) FROM BILL WHERE BILLSTATUS = 1"), "9");
    // No tolerance is needed here, because the database adds the amounts as exact decimals. The
    // result is compared as text, so its four decimal places are part of the expected value.
    EXPECT_EQ(queryText(att, "SELECT SUM(DEBIT) - SUM(CREDIT) FROM CREDENCE"), "0.0000");
    // assets and costs equal liabilities, income and equity
    EXPECT_NEAR(remain("01") + remain("04"), remain("02") + remain("03") + remain("05"), 0.005);
    // the ledgers agree: receivables and payables with the partners, stock goods with the stock rows
    EXPECT_NEAR(remain("1131"), std::stod(queryText(att, "SELECT SUM(RECIEVE) FROM PARTNERFINACIAL")), 0.005);
    EXPECT_NEAR(remain("2121"), std::stod(queryText(att, "SELECT SUM(PAY) FROM PARTNERFINACIAL")), 0.005);
    // The stock side is summed over every storehouse, so moving goods between storehouses must
    // leave this total unchanged, while a loss has to lower both sides.
    EXPECT_NEAR(remain("1243"), std::stod(queryText(att, "SELECT SUM(COSTSUM) FROM STOCK")), 0.005);
    // a parent holds the sum of its children
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM ACCOUNT p WHERE EXISTS (SELECT 1 FROM ACCOUNT c WHERE c.PARENT_ID = p.ID_) "
                             "AND p.TOTALREMAIN <> (SELECT SUM(c.TOTALREMAIN) FROM ACCOUNT c WHERE c.PARENT_ID = p.ID_)"),
              "0");
}

TEST_F(Demo, GoodsUnitsStockBatchesSerialsAndClothing) {
    fb::Attachment att = attach();
    // A goods row whose base is itself is a base unit; the other rows are larger or different
    // units of such a goods.
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM GOODS WHERE ID_ = BASEGOODSID"), "50");
    // every unit row points to a base row of rate 1 in the same class
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM GOODS g LEFT JOIN GOODS b ON b.ID_ = g.BASEGOODSID "
                          "WHERE b.ID_ IS NULL OR b.RATE <> 1 OR b.ID_ <> b.BASEGOODSID OR b.GOODSCLASS_ID <> g.GOODSCLASS_ID"),
              "0");
    // Larger units must really be present, or the check of the unit rows above would have only
    // base rows to look at.
    EXPECT_GE(std::stoi(queryText(att, "SELECT COUNT(*) FROM GOODS WHERE RATE > 1")), 5);
    // stock is held on base units only; batches and serial numbers add up to it
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM STOCK s JOIN GOODS g ON g.ID_ = s.GOODSID WHERE g.ID_ <> g.BASEGOODSID"),
              "0");
    // Only goods with a guarantee period are kept by batch. Their batches are summed per goods and
    // storehouse, so a quantity booked to the batch of another storehouse is found even when the
    // overall total agrees.
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM STOCK s JOIN GOODS g ON g.ID_ = s.GOODSID WHERE g.GUARANTEEDAYS > 0 "
                          "AND s.QTY <> (SELECT SUM(b.QTY) FROM STOCK_BATCH b WHERE b.GOODSID = s.GOODSID "
                          "AND b.STOREHOUSE_ID = s.STOREHOUSE_ID)"),
              "0");
    // Each serial number stands for one piece, so the rows are counted and not summed: a stock of
    // 5 needs five serial rows in the same storehouse.
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM STOCK s JOIN GOODS g ON g.ID_ = s.GOODSID WHERE g.SEQUENCEMANAGE = 1 "
                          "AND s.QTY <> (SELECT COUNT(*) FROM SEQUENCESTOCK q WHERE q.GOODSID = s.GOODSID "
                          "AND q.STOREHOUSEID = s.STOREHOUSE_ID)"),
              "0");
    EXPECT_GE(std::stoi(queryText(att, "SELECT COUNT(*) FROM GOODS WHERE SEQUENCEMANAGE = 1")), 5);
    // The difference is 0 only when no code repeats and none is null. Ten rows with one code used
    // twice would give 9 - 10 = -1.
    EXPECT_EQ(queryText(att, "SELECT COUNT(DISTINCT SEQUENCECODE) - COUNT(*) FROM SEQUENCESTOCK"), "0");
    // The check that follows looks for colours without sizes and would pass on an empty table, so
    // a minimum of goods with colours is required first.
    EXPECT_GE(std::stoi(queryText(att, "SELECT COUNT(DISTINCT GOODSID) FROM GOODSCOLOS")), 5);
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM GOODSCOLOS c WHERE NOT EXISTS (SELECT 1 FROM GOODSSIZES s WHERE s.GOODSID = c.GOODSID)"),
              "0");
    // every unit row has a retail price and a minimum price in the shop
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM GOODS g WHERE NOT EXISTS (SELECT 1 FROM GOODSPRICES p WHERE p.GOODSID = g.ID_ "
                          "AND p.PRICEID = 5 AND p.SHOPID = 2) OR NOT EXISTS (SELECT 1 FROM GOODSPRICES p "
                          "WHERE p.GOODSID = g.ID_ AND p.PRICEID = 7 AND p.SHOPID = 2)"),
              "0");
    // the draft bills total their lines
    EXPECT_EQ(queryText(att, "SELECT COUNT(*) FROM BILL b WHERE b.BILLSTATUS = 0 AND b.TOTALMONEY <> "
                          "(SELECT SUM(d.TOTALMONEY) FROM BILLDETAIL d WHERE d.BILL_ID = b.ID_)"),
              "0");
    // Minimums are used here and not exact counts, so cards and tills can be added to the demo
    // data without changing the test.
    EXPECT_GE(std::stoi(queryText(att, "SELECT COUNT(*) FROM VIPCARD")), 5);
    EXPECT_GE(std::stoi(queryText(att, "SELECT COUNT(*) FROM POS")), 1);
}

} // namespace
} // namespace zembra::db
