/*
 * Checks how SQL text with :name and ? markers becomes a prepared statement whose parameters are
 * set by name or by position. The first test calls the parser alone and needs no database; the
 * fixture tests run real statements on a table of five rows. There the order is to construct a
 * Statement, set its values, then open and fetch a query or execute a change. Values stay set
 * between runs, so a test may change one of them and run again.
 */
#include "sql_text.hpp"
#include "test_database.hpp"

namespace zembra::fb {
namespace {

// A quoted literal, a comment, a double colon and a colon before a digit are not markers and stay
// in the native text. In EXECUTE BLOCK the search ends at the body, where :p is a variable, and
// CREATE PROCEDURE text passes unchanged.
TEST(ParameterText, MarkersOutsideLiteralsAndCommentsOnly) {
    struct Case {
        const char* sql;
        const char* native;
        // Holds one entry per marker in text order, with an empty name for a plain ?. Spelling is
        // kept and repeats are not merged, so :x and :X give x and X.
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"select * from t where a = :A and b = :b_2$", "select * from t where a = ? and b = ?", {"A", "b_2$"}},
        {"update t set x = :x where x <> :X", "update t set x = ? where x <> ?", {"x", "X"}},
        {"select ':a', \":b\" from t where c = :c", "select ':a', \":b\" from t where c = ?", {"c"}},
        {"select 'it''s :a' from t where c = ?", "select 'it''s :a' from t where c = ?", {""}},
        {"select 1 -- :a\nfrom t /* :b */ where c = :c", "select 1 -- :a\nfrom t /* :b */ where c = ?", {"c"}},
        {"select q'{ :a' }' from t where d = :d", "select q'{ :a' }' from t where d = ?", {"d"}},
        {"select x::y, a :1 from t", "select x::y, a :1 from t", {}},
        {"insert into t values (?, :n, ?)", "insert into t values (?, ?, ?)", {"", "n", ""}},
        {"execute block (p int = :p) returns (r int) as declare x int; begin x = :p; r = :x; suspend; end",
         "execute block (p int = ?) returns (r int) as declare x int; begin x = :p; r = :x; suspend; end", {"p"}},
        {"  /* c */ CREATE PROCEDURE P AS BEGIN x = :y; END", "  /* c */ CREATE PROCEDURE P AS BEGIN x = :y; END", {}},
    };
    for (const Case& c : cases) {
        detail::ParsedSql p = detail::parseParameters(c.sql);
        EXPECT_EQ(p.native, c.native) << c.sql;
        EXPECT_EQ(p.names, c.names) << c.sql;
    }
}

class Parameters : public test::DatabaseTest {
protected:
    void SetUp() override {
        ddl("create table t (id integer not null primary key, a varchar(20), b integer)");
        Transaction tr(att);
        Statement ins(att, tr, "insert into t (id, a, b) values (:id, :a, :b)");
        for (int i = 1; i <= 5; ++i) ins.set("id", i).set("A", "row" + std::to_string(i)).set("b", i * 10).execute(tr);
        tr.commit();
    }
};

TEST_F(Parameters, RepeatedAndMixedCaseNamesAreSetOnce) {
    Transaction tr(att);
    Statement st(att, tr, "select id from t where b = :Val or id = :VAL or a = :name order by id");
    EXPECT_EQ(st.parameterCount(), 3);
    EXPECT_TRUE(st.hasParameter("val"));
    EXPECT_TRUE(st.hasParameter(":NAME"));
    EXPECT_FALSE(st.hasParameter("other"));
    // One call must fill both the :Val and the :VAL marker. b = 2 matches no row, so id 2 in the
    // result proves the second marker was set; row4 adds id 4.
    st.set("val", 2).set("NaMe", "row4");
    st.open(tr);
    std::vector<std::int64_t> ids;
    while (st.fetch()) ids.push_back(st.getInt64(0));
    EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 4}));

    // Run again with other values: the statement is prepared once.
    st.set("VAL", 30).setNull("name");
    // Now id = 30 matches nothing and b = 30 finds row 3, which proves the first marker. The
    // comparison with NULL selects no row.
    st.open(tr);
    ids.clear();
    while (st.fetch()) ids.push_back(st.getInt64(0));
    EXPECT_EQ(ids, (std::vector<std::int64_t>{3}));
}

TEST_F(Parameters, PositionsAndNamesMixAndLiteralsStayText) {
    Transaction tr(att);
    Statement st(att, tr, "select ':id -- /* ' || a, b from t where id = ? and b > :min -- :ignored\n");
    ASSERT_EQ(st.parameterCount(), 2);
    EXPECT_EQ(st.parameterName(0), "");
    EXPECT_EQ(st.parameterName(1), "min");
    st.set(0, 3).set("min", 0);
    st.open(tr);
    ASSERT_TRUE(st.fetch());
    EXPECT_EQ(st.getString(0), ":id -- /* row3");
    EXPECT_EQ(st.get<int>("B"), 30);
    EXPECT_FALSE(st.fetch());
    // Fetching past the end gives false again rather than an error.
    EXPECT_FALSE(st.fetch());
}

TEST_F(Parameters, ExecuteBlockBodyKeepsItsVariables) {
    Transaction tr(att);
    Statement st(att, tr,
                 "execute block (p integer = :p) returns (r integer) as declare x integer; "
                 "begin x = :p * 2; r = :x; suspend; end");
    ASSERT_EQ(st.parameterCount(), 1);
    st.set("P", 21);
    st.open(tr);
    ASSERT_TRUE(st.fetch());
    EXPECT_EQ(st.getInt64(0), 42);
}

TEST_F(Parameters, MistakesAreReportedNotIgnored) {
    Transaction tr(att);
    Statement st(att, tr, "update t set a = :a where id = :id");
    EXPECT_THROW(st.set("nope", 1), Error);
    // Positions count from zero, so the two markers are 0 and 1.
    EXPECT_THROW(st.set(2, 1), Error);
    EXPECT_THROW(st.set(-1, 1), Error);
    try {
        st.set("a", std::string(81, 'x'));  // VARCHAR(20) in UTF8 holds at most 80 bytes
        FAIL() << "a text longer than the parameter was accepted";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(":a"), std::string::npos) << e.what();
    }
    st.set("a", std::string(21, 'x')).set("id", 1);  // fits the bytes, not the 20 characters
    EXPECT_THROW(st.execute(tr), Error);
    EXPECT_THROW(st.set("id", "not a number"), Error);
    EXPECT_THROW(st.set("id", 4'000'000'000LL), Error);  // beyond INTEGER
    EXPECT_THROW(st.open(tr), Error);                     // not a SELECT

    // The refused values and the failed run leave the statement usable.
    st.set("a", "changed").set("id", 2).execute(tr);
    EXPECT_EQ(st.affectedRows(), 1u);
    // Matching no row is a successful run with a count of 0.
    st.set("id", 99).execute(tr);
    EXPECT_EQ(st.affectedRows(), 0u);
    Statement bad(att, tr, "select id from t");
    EXPECT_THROW(bad.execute(tr), Error);
    EXPECT_THROW(bad.getInt64(0), Error);  // no current row
    // The text is prepared in the constructor, so an unknown table fails there.
    EXPECT_THROW(Statement(att, tr, "select nothing from nowhere"), Error);
}

} // namespace
} // namespace zembra::fb
