// Text conditions of the query screens against a small schema: what parses becomes SQL of the
// declared sources with every literal bound; everything else is refused by name.
#include "kv/query/QueryWhere.hpp"

#include "zembra/data/schema.hpp"

#include "text_condition_schema.hpp"

#include <gtest/gtest.h>

namespace {

namespace data = zembra::data;

// Runs condition texts through TextCondition and compares the outcome with a table of expected SQL
// or expected refusals. Each test loads its own schema from the shared text, picks dataset R and
// loops over its cases, so the tests share no state beyond that constant. Accepted texts are
// checked by exact SQL, and in the first test by parameter count as well; refused texts must
// throw. The streamed case text tells which row failed, because the EXPECT macros let the loop go
// on.
const char* kSchema = kvtest::kTextConditionSchema;

TEST(QueryWhere, TextConditionsBecomeBoundComparisonsOfDeclaredColumns) {
    const data::Schema schema = data::Schema::load(kSchema, "test");
    const auto& ds = schema.dataset("R");
    struct Case {
        const char* text;
        const char* sql;
        std::size_t bound;
    };
    // Parameter names join the prefix passed in ("T"), the number of the comparison and the number
    // of the value within it. An IN list of three is therefore one comparison with T1_1 to T1_3,
    // and BETWEEN becomes two bounds under the same number. IS NULL binds nothing, which is why
    // the REMARK row expects a single parameter.
    const Case cases[] = {
        {" And A.PARTNER_ID > 0 ", "(A.PARTNER_ID > :T1_1)", 1},
        {"and a.partner_id in (1, 2,3)", "(A.PARTNER_ID IN (:T1_1, :T1_2, :T1_3))", 3},
        {"and (A.REMARK containing 'it''s' or not A.PARTNER_ID is null)",
         "((A.REMARK CONTAINING :T1_1) OR (NOT (A.PARTNER_ID IS NULL)))", 1},
        {"and A.PARTNER_ID between 1 and 5", "((A.PARTNER_ID >= :T1_1) AND (A.PARTNER_ID <= :T1_2))", 2},
        {"and exists (select 1 from billdetail z where z.bill_id = a.id_ and z.goods_id = 7)",
         "EXISTS (select 1 from billdetail z where z.bill_id = a.id_ and (z.goods_id = :T1_1))", 1},
    };
    for (const auto& c : cases) {
        const data::SqlWhere w = kv::query::TextCondition(schema, ds, c.text, "T");
        EXPECT_EQ(w.text, c.sql) << c.text;
        EXPECT_EQ(w.parameters.size(), c.bound) << c.text;
    }
    // The doubled quote is undone before binding, so the parameter holds four characters, not the
    // five written between the outer quotes.
    EXPECT_EQ(kv::query::TextCondition(schema, ds, "and A.REMARK = 'it''s'", "T").parameters.at(0).second.asString(), "it's");
}

TEST(QueryWhere, AnythingButThoseFormsIsRefusedAsAnUnknownField) {
    const data::Schema schema = data::Schema::load(kSchema, "test");
    const auto& ds = schema.dataset("R");
    // A leading "and" is accepted, but a leading "or" is not.
    const char* refused[] = {
        "and A.PASSWD = 1",                                                // undeclared column
        "and A.PARTNER_ID in (select ID_ from PARTNER)",                   // sub-select
        "and A.PARTNER_ID = 1; drop table BILL",                           // a second statement
        "and A.PARTNER_ID = 1 -- x",                                       // a comment
        "and A.PARTNER_ID = A.ID_",                                        // a column for a value
        "and A.PARTNER_ID = :P",                                           // a parameter
        "and \"A\".PARTNER_ID = 1",                                        // a quoted name
        "and exists (select 1 from billdetail z where 1 = 1)",             // not the declared sub-select
        "and exists (select 1 from billdetail z where z.bill_id = a.id_ and A.PARTNER_ID = 1)",
        "and A.REMARK = 'open",                                            // unterminated text
        "or A.PARTNER_ID = 1",                                             // widening the screen's own conditions
    };
    for (const char* text : refused) {
        try {
            kv::query::TextCondition(schema, ds, text, "T");
            ADD_FAILURE() << "taken: " << text;
        } catch (const std::exception& e) {
            // With a start position of 0, rfind can match only at index 0, so this is a prefix
            // test; the rest of the message is left open.
            EXPECT_EQ(std::string(e.what()).rfind("找不到字段：", 0), 0u) << text << " -> " << e.what();
        }
    }
}

TEST(QueryWhere, ChainsOfOrAndAreOneGroupAndANotStandsOnlyWhereWritten) {
    const data::Schema schema = data::Schema::load(kSchema, "test");
    const auto& ds = schema.dataset("R");
    struct Case {
        const char* text;
        const char* sql;
    };
    // AND binds tighter than OR, operators of one kind share a single flat group, and redundant
    // brackets vanish while a doubled NOT is kept. Here the first number in a name counts
    // comparisons: T1_1, T2_1, T3_1.
    const Case cases[] = {
        {"A.PARTNER_ID = 1 or A.PARTNER_ID = 2 or A.PARTNER_ID = 3",
         "((A.PARTNER_ID = :T1_1) OR (A.PARTNER_ID = :T2_1) OR (A.PARTNER_ID = :T3_1))"},
        {"A.PARTNER_ID = 1 and A.PARTNER_ID = 2 or A.PARTNER_ID = 3 and A.PARTNER_ID = 4",
         "(((A.PARTNER_ID = :T1_1) AND (A.PARTNER_ID = :T2_1)) OR ((A.PARTNER_ID = :T3_1) AND (A.PARTNER_ID = :T4_1)))"},
        {"not not A.PARTNER_ID = 1", "(NOT (NOT (A.PARTNER_ID = :T1_1)))"},
        {"((A.PARTNER_ID = 1))", "(A.PARTNER_ID = :T1_1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(kv::query::TextCondition(schema, ds, c.text, "T").text, c.sql) << c.text;
}

TEST(QueryWhere, TextsBeyondTheirLengthTermsOrDepthAreRefusedWithTheirOwnMessage) {
    const data::Schema schema = data::Schema::load(kSchema, "test");
    const auto& ds = schema.dataset("R");
    // Limits this small let short texts reach them, and each bound is inclusive: five terms or
    // three levels pass, six or four do not.
    const kv::query::TextConditionLimits limits{.MaxLength = 200, .MaxTerms = 5, .MaxDepth = 3};
    auto repeat = [](const std::string& piece, int n, const std::string& separator) {
        std::string out;
        for (int i = 0; i < n; ++i) out += (i ? separator : "") + piece;
        return out;
    };
    struct Case {
        std::string text;
        const char* refusal;  // nullptr: taken
    };
    // Terms count values rather than comparisons: six IN values exceed five, and two BETWEENs plus
    // two equalities make 2 + 2 + 1 + 1 = 6. The long text is 12 + 190 + 1 = 203 bytes.
    const Case cases[] = {
        {"not not not A.PARTNER_ID = 1", nullptr},
        {"not not not not A.PARTNER_ID = 1", "查询条件的括号和 NOT 嵌套太深，最多 3 层"},
        {"(((A.PARTNER_ID = 1)))", nullptr},
        {"((((A.PARTNER_ID = 1))))", "查询条件的括号和 NOT 嵌套太深，最多 3 层"},
        {repeat("A.PARTNER_ID = 1", 5, " or "), nullptr},
        {repeat("A.PARTNER_ID = 1", 6, " or "), "查询条件的比较项太多，最多 5 项"},
        {"A.PARTNER_ID in (1, 2, 3, 4, 5, 6)", "查询条件的比较项太多，最多 5 项"},
        {"A.PARTNER_ID between 1 and 2 or A.PARTNER_ID between 3 and 4 or A.PARTNER_ID = 5 or A.PARTNER_ID = 6",
         "查询条件的比较项太多，最多 5 项"},
        {"A.REMARK = '" + std::string(190, 'x') + "'", "查询条件太长：203 字节，最多 200 字节"},
        {"A.PARTNER_ID = 1.2.3", "查询条件中的数值无效：1.2.3"},
        {"A.PARTNER_ID = 99999999999999999999", "查询条件中的数值无效：99999999999999999999"},
    };
    for (const auto& c : cases) {
        try {
            kv::query::TextCondition(schema, ds, c.text, "T", limits);
            EXPECT_EQ(c.refusal, nullptr) << c.text;
        } catch (const data::DataError& e) {
            EXPECT_STREQ(e.what(), c.refusal ? c.refusal : "<taken>") << c.text;
        }
    }
}

} // namespace
