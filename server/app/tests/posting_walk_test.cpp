// What posting trusts, walked from a fresh account set's own description of its routines: the
// routines that post a bill and every procedure and function they call (RDB$DEPENDENCIES), the
// table columns they read or write, and the texts they hold between quotes. Two rules are held
// against it, each walk failing on a gap planted in it:
// - a column posting looks rows up by or branches on, as its texts show ('SALE' of a bill type's
//   code, '1243' of an account's, 'CanNegtiveStock' of a switch's name), is kept by every save as a
//   key is (<rule-key>, docs/schemas.md): renaming the row would move the rule onto another one;
// - every column of the bill tables that posting reads has a domain (<domain>), is a key, or has a
//   rule the save applies declared with it (<column-rule>).
#include "zembra/data/schema.hpp"
#include "zembra/db/temp_database.hpp"
#include "zembra/fb/statement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

ZEMBRA_DECLARE_SCHEMAS(allServiceSchemas);

namespace {
namespace walk {  // the test programs are built as one unit: names of their own

namespace data = zembra::data;
namespace fb = zembra::fb;

// The routines the bill and retail services run to post a bill, and the order lines' checks that
// posting asks beside it (BillService.cpp, RetailService.cpp).
const std::vector<std::string> kPostingRoots = {"P_AUDITBILL_EX", "P_AUDITBILL_CHECKQTY", "P_ORDERLINE_REFUSAL"};
// The tables a bill's save writes: the bill service's SaveBillData, the till's SaveRetailBill.
const std::set<std::string> kBillTables = {"BILL", "BILLDETAIL", "BILLPAYMENT", "BILLEXTRA", "RETAILPAYMENT", "SEQUENCEDETAIL"};

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Trimmed(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The rows of a statement with one parameter :P, each column as text ("" for NULL).
std::vector<std::vector<std::string>> Rows(fb::Attachment& att, fb::Transaction& tr, const std::string& sql,
                                           const std::string& param = {}) {
    fb::Statement st(att, tr, sql);
    if (st.hasParameter("P")) st.set("P", param);
    st.open(tr);
    std::vector<std::vector<std::string>> out;
    while (st.fetch()) {
        std::vector<std::string> row;
        for (int i = 0; i < st.columnCount(); ++i) row.push_back(st.isNull(i) ? std::string() : Trimmed(st.getString(i)));
        out.push_back(std::move(row));
    }
    st.close();
    return out;
}

struct Posting {
    std::set<std::string> routines;
    std::map<std::string, std::set<std::string>> columns;  // table: the columns the routines read or write
    std::set<std::string> texts;                          // between quotes: trimmed, upper case, three characters or more
};

// The routines reached from `roots` with what they read and hold.
Posting Walk(fb::Attachment& att, fb::Transaction& tr, const std::vector<std::string>& roots) {
    Posting p;
    std::vector<std::string> next = roots;
    static const std::regex quoted("'((?:[^']|'')*)'");
    while (!next.empty()) {
        const std::string routine = next.back();
        next.pop_back();
        if (!p.routines.insert(routine).second) continue;
        for (const auto& d : Rows(att, tr,
                                  "SELECT RDB$DEPENDED_ON_NAME, RDB$FIELD_NAME, CAST(RDB$DEPENDED_ON_TYPE AS VARCHAR(5)) FROM RDB$DEPENDENCIES "
                                  "WHERE RDB$DEPENDENT_NAME = :P AND RDB$DEPENDED_ON_TYPE IN (0, 5, 15)",
                                  routine)) {
            if (d[2] == "0") {
                if (!d[1].empty()) p.columns[d[0]].insert(d[1]);
            } else {
                next.push_back(d[0]);  // a procedure or a function it calls
            }
        }
        const auto source = Rows(att, tr,
                                 "SELECT RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = :P UNION ALL "
                                 "SELECT RDB$FUNCTION_SOURCE FROM RDB$FUNCTIONS WHERE RDB$FUNCTION_NAME = :P",
                                 routine);
        EXPECT_EQ(source.size(), 1u) << routine << " is no routine of the account set";
        for (const auto& s : source)
            for (std::sregex_iterator m(s[0].begin(), s[0].end(), quoted), end; m != end; ++m) {
                std::string text = Upper(Trimmed(std::regex_replace((*m)[1].str(), std::regex("''"), "'")));
                if (text.size() >= 3) p.texts.insert(text);
            }
    }
    return p;
}

// The columns posting looks rows up by: a text column it reads whose stored value (trimmed, any
// case) is one of its texts. "TABLE.COLUMN" with the text found.
std::map<std::string, std::string> KeyedColumns(fb::Attachment& att, fb::Transaction& tr, const Posting& p) {
    std::map<std::string, std::string> keyed;
    for (const auto& [table, columns] : p.columns)
        for (const auto& column : columns) {
            const auto type = Rows(att, tr,
                                   "SELECT CAST(F.RDB$FIELD_TYPE AS VARCHAR(5)) FROM RDB$RELATION_FIELDS R JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
                                   "R.RDB$FIELD_SOURCE WHERE R.RDB$RELATION_NAME = '" + table + "' AND R.RDB$FIELD_NAME = :P",
                                   column);
            if (type.empty() || (type[0][0] != "14" && type[0][0] != "37")) continue;  // CHAR, VARCHAR
            for (const auto& v : Rows(att, tr, "SELECT DISTINCT UPPER(TRIM(" + column + ")) FROM " + table))
                if (p.texts.count(v[0])) {
                    keyed.emplace(table + "." + column, v[0]);
                    break;
                }
        }
    return keyed;
}

// "TABLE.COLUMN" of each declaration of the kind, from every schema of the set.
template <class Of> std::set<std::string> Declared(const data::SchemaSet& set, Of of) {
    std::set<std::string> out;
    for (const auto& s : set.schemas())
        for (const auto& d : of(s)) out.insert(Upper(d.table + "." + d.field));
    return out;
}

struct Account {
    zembra::db::TempDatabase db;
    fb::Attachment att = db.attach();
    const data::SchemaSet set{allServiceSchemas()};
    // A routine planted beside posting's own, made and committed.
    void Plant(const std::string& ddl) { att.executeImmediate(ddl); }
};

// A column posting looks rows up by is a rule key of the schema set, which every save keeps as a key
// (ServiceSchemas.EveryWrittenDatasetKeepsTheColumnsRulesAreKeyedOn): a holder of "系统配置" who gave
// the sale's type the gift's code would have had his sales posted as gifts.
TEST(PostingWalk, EveryColumnPostingLooksRowsUpByIsAKeyNoSaveMoves) {
    Account a;
    const auto keys = Declared(a.set, [](const data::Schema& s) { return s.ruleKeys(); });
    const auto gaps = [&](const std::vector<std::string>& roots, const std::set<std::string>& declared) {
        fb::Transaction tr(a.att, {.readOnly = true});
        std::set<std::string> out;
        for (const auto& [column, text] : KeyedColumns(a.att, tr, Walk(a.att, tr, roots)))
            if (!declared.count(column)) out.insert(column + " ('" + text + "')");
        return out;
    };
    EXPECT_EQ(gaps(kPostingRoots, keys), std::set<std::string>{});

    // the walk finds the keys it stands on: taken away, each is a gap
    for (const char* column : {"BILLTYPE.CODE_", "ACCOUNT.CODE_"}) {
        auto fewer = keys;
        ASSERT_EQ(fewer.erase(column), 1u) << column << " is declared";
        const auto found = gaps(kPostingRoots, fewer);
        ASSERT_EQ(found.size(), 1u) << column;
        EXPECT_EQ(found.begin()->rfind(column, 0), 0u) << *found.begin();
    }
    // planted: a routine of posting that finds a payment type by its name
    a.Plant("CREATE PROCEDURE P_PLANTED_CASH RETURNS (ID BIGINT) AS BEGIN "
            "SELECT FIRST 1 ID_ FROM PAYMENTTYPE WHERE NAME_ = '现金' INTO :ID; SUSPEND; END");
    auto planted = kPostingRoots;
    planted.push_back("P_PLANTED_CASH");
    EXPECT_EQ(gaps(planted, keys), std::set<std::string>{"PAYMENTTYPE.NAME_ ('现金')"});
}

// Every column of the bill tables that posting reads has a domain, is a key of the datasets that
// write it, or is declared with the rule the save applies to it (or why it needs none); a column
// rule names a column posting reads and has no domain beside it.
TEST(PostingWalk, EveryBillColumnPostingReadsHasADomainOrARuleTheSaveApplies) {
    Account a;
    const auto domains = Declared(a.set, [](const data::Schema& s) { return s.domains(); });
    const auto rules = Declared(a.set, [](const data::Schema& s) { return s.columnRules(); });
    std::set<std::string> keys;
    for (const auto& s : a.set.schemas())
        for (const auto& d : s.datasets())
            if (kBillTables.count(Upper(d.table)))
                for (const auto& k : d.keyFields) keys.insert(Upper(d.table + "." + k));
    const auto read = [&](const std::vector<std::string>& roots) {
        fb::Transaction tr(a.att, {.readOnly = true});
        std::set<std::string> out;
        for (const auto& [table, columns] : Walk(a.att, tr, roots).columns)
            if (kBillTables.count(table))
                for (const auto& c : columns) out.insert(table + "." + c);
        return out;
    };
    const auto gaps = [&](const std::set<std::string>& columns, const std::set<std::string>& declared) {
        std::set<std::string> out;
        for (const auto& c : columns)
            if (!domains.count(c) && !keys.count(c) && !declared.count(c)) out.insert(c);
        return out;
    };
    const auto posting = read(kPostingRoots);
    ASSERT_TRUE(posting.count("BILLDETAIL.GOODSRATE")) << "the walk reads what posting reads";
    EXPECT_EQ(gaps(posting, rules), std::set<std::string>{});
    for (const auto& r : rules) {
        EXPECT_TRUE(posting.count(r)) << r << ": a rule for a column posting does not read";
        EXPECT_FALSE(domains.count(r)) << r << ": both a domain and a rule";
    }

    // planted: a declaration taken away, and a routine of posting that reads a column without one
    auto fewer = rules;
    ASSERT_EQ(fewer.erase("BILLDETAIL.GOODSRATE"), 1u);
    EXPECT_EQ(gaps(posting, fewer), std::set<std::string>{"BILLDETAIL.GOODSRATE"});
    a.Plant("CREATE PROCEDURE P_PLANTED_REMARK (ABILLID BIGINT) RETURNS (R VARCHAR(4000)) AS BEGIN "
            "SELECT FIRST 1 REMARK FROM BILLDETAIL WHERE BILL_ID = :ABILLID INTO :R; SUSPEND; END");
    auto planted = kPostingRoots;
    planted.push_back("P_PLANTED_REMARK");
    EXPECT_EQ(gaps(read(planted), rules), std::set<std::string>{"BILLDETAIL.REMARK"});
}

} // namespace walk
} // namespace
