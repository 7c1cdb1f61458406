#include "test_database.hpp"

#include "zembra/fb/statement_cache.hpp"

#include <string>
#include <vector>

namespace zembra::fb {
namespace {

// An attachment keeps the statements it prepared, by their text, and hands them to later
// statements of the same text.
class StatementCache : public test::DatabaseTest {
protected:
    void SetUp() override {
        ddl("create table t (id integer not null primary key, v integer, memo blob sub_type text)");
        ddl("create index t_v on t (v)");
        ddl("create procedure p (x integer) returns (y integer) as begin y = x + 1; suspend; end");
        ddl("insert into t (id, v) select r, r * 10 from (select 1 r from rdb$database union all select 2 from rdb$database"
            " union all select 3 from rdb$database)");
    }

    std::uint64_t prepares() { return statementCache(att).prepares; }

    // Statements the engine holds for `att` (the only other attachment), seen from one of its own.
    std::int64_t engineStatements() {
        Attachment observer = Attachment::attach(att.settings());
        return one(observer, "select count(*) from mon$statements where mon$attachment_id <> current_connection");
    }

    std::int64_t one(Attachment& a, const std::string& sql) {
        Transaction tr(a);
        Statement st(a, tr, sql);
        st.open(tr);
        EXPECT_TRUE(st.fetch()) << sql;
        std::int64_t v = st.getInt64(0);
        tr.commit();
        return v;
    }
};

TEST_F(StatementCache, ATextIsPreparedOnceAndRunsInLaterTransactionsWithItsParametersNull) {
    std::vector<std::string> seen;
    att.setStatementHook([&](const MonitorEvent& e) {
        seen.push_back(std::string(e.sql) + (e.parameters.empty() ? "" : " " + e.parameters[0].value));
    });
    const std::string sql = "select v from t where id = :id";
    const std::uint64_t before = prepares();
    for (int id : {1, 2, 3}) {
        Transaction tr(att);  // each run in a transaction of its own, the one it was prepared in committed
        Statement st(att, tr, sql);
        st.set("id", id).open(tr);
        ASSERT_TRUE(st.fetch());
        EXPECT_EQ(st.getInt64(0), id * 10);
        tr.commit();
    }
    EXPECT_EQ(prepares() - before, 1u);
    EXPECT_EQ(statementCache(att).kept, 1u);
    // The monitor is told of every run, reused or not.
    EXPECT_EQ(seen, (std::vector<std::string>{sql + " 1", sql + " 2", sql + " 3"}));

    // A statement taken from the cache starts with every parameter NULL, whatever the last one set.
    Transaction tr(att);
    Statement st(att, tr, sql);
    st.open(tr);
    EXPECT_FALSE(st.fetch());
    EXPECT_EQ(prepares() - before, 1u);
    Statement ins(att, tr, "insert into t (id, v) values (:id, :v)");
    ins.set("id", 4).set("v", 40).execute(tr);
    ins = Statement(att, tr, "insert into t (id, v) values (:id, :v)");
    ins.set("id", 5).execute(tr);
    Statement v5(att, tr, "select v from t where id = 5");
    v5.open(tr);
    ASSERT_TRUE(v5.fetch());
    EXPECT_TRUE(v5.isNull(0));
}

TEST_F(StatementCache, TwoLiveStatementsOfOneTextEachHaveTheirOwn) {
    const std::string sql = "select id from t order by id";
    const std::uint64_t before = prepares();
    for (int round = 0; round < 2; ++round) {
        Transaction tr(att);
        std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
        Statement outer(att, tr, sql);
        outer.open(tr);
        while (outer.fetch()) {
            Statement inner(att, tr, sql);
            inner.open(tr);
            while (inner.fetch()) pairs.emplace_back(outer.getInt64(0), inner.getInt64(0));
        }
        EXPECT_EQ(pairs.size(), 9u);
        EXPECT_EQ(pairs.front(), std::make_pair(std::int64_t{1}, std::int64_t{1}));
        EXPECT_EQ(pairs.back(), std::make_pair(std::int64_t{3}, std::int64_t{3}));
    }
    // Two prepared in the first round, both kept and reused in the second.
    EXPECT_EQ(prepares() - before, 2u);
    EXPECT_EQ(statementCache(att).kept, 2u);
}

TEST_F(StatementCache, KeepsTheMostRecentlyUsedUpToItsLimitAndFreesTheRestInTheEngine) {
    setStatementCacheLimit(att, 3);
    auto text = [](int i) { return "select " + std::to_string(i) + " from t where id = 1"; };
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(one(att, text(i)), i);
    EXPECT_EQ(statementCache(att).kept, 3u);
    EXPECT_EQ(engineStatements(), 3);

    std::uint64_t before = prepares();
    one(att, text(5));
    one(att, text(3));
    EXPECT_EQ(prepares(), before);  // the three most recent are kept
    one(att, text(1));
    EXPECT_EQ(prepares(), before + 1);  // the least recent was freed
    one(att, text(5));
    EXPECT_EQ(prepares(), before + 1);  // 5 was used after 4, so 4 went to make room for 1

    setStatementCacheLimit(att, 0);
    EXPECT_EQ(statementCache(att).kept, 0u);
    EXPECT_EQ(engineStatements(), 0);
    before = prepares();
    one(att, text(1));
    one(att, text(1));
    EXPECT_EQ(prepares(), before + 2);
}

TEST_F(StatementCache, DdlOfAnotherAttachmentWaitsForNoKeptStatementAndStaleOnesArePreparedAgain) {
    ddl("create table u (id integer)");
    EXPECT_EQ(one(att, "select y from p(1)"), 2);
    EXPECT_EQ(one(att, "select id from t where v = 20"), 2);  // its plan uses T_V
    EXPECT_EQ(one(att, "select count(*) from u"), 0);
    ASSERT_EQ(statementCache(att).kept, 3u);

    // One statement is in use while the other attachment changes the procedure.
    Transaction reading(att);
    auto live = std::make_unique<Statement>(att, reading, "select y from p(1)");

    Attachment other = Attachment::attach(att.settings());  // as the database is named for `att`
    TransactionOptions waitBriefly;
    waitBriefly.lockTimeout = 3;  // a kept statement in the way fails the test instead of hanging it
    for (const char* sql : {"alter procedure p (x integer) returns (y integer) as begin y = x + 100; suspend; end",
                            "drop index t_v", "drop table u"}) {
        Transaction tr(other, waitBriefly);
        other.executeImmediate(tr, sql);
        EXPECT_NO_THROW(tr.commit()) << sql;
    }
    EXPECT_EQ(statementCache(att).kept, 0u);

    // The statement in use was prepared before the change; given back, it is not kept.
    live.reset();
    reading.commit();
    EXPECT_EQ(statementCache(att).kept, 0u);
    const std::uint64_t before = prepares();
    EXPECT_EQ(one(att, "select y from p(1)"), 101);
    EXPECT_EQ(one(att, "select id from t where v = 20"), 2);
    EXPECT_EQ(prepares() - before, 2u);
    EXPECT_THROW(one(att, "select count(*) from u"), Error);

    // DDL of the attachment itself is not held up by what it keeps either.
    EXPECT_EQ(one(att, "select count(*) from t"), 3);
    ddl("drop table t");
    EXPECT_THROW(one(att, "select count(*) from t"), Error);
}

TEST_F(StatementCache, OnlyTextsThatMayChangeMetadataFreeTheKeptStatements) {
    struct Case {
        const char* sql;
        bool frees;
    };
    const Case cases[] = {
        {"savepoint s2", false},
        {"rollback to savepoint s1", false},
        {"release savepoint s1", false},
        {"  update t set v = v where id = 1", false},
        {"/* a comment */ -- and another\n insert into t (id) values (20)", false},
        {"delete from t where id = 20", false},
        {"execute block as begin end", true},  // may run DDL through EXECUTE STATEMENT
        {"create table w (id integer)", true},
        {"comment on table w is 'w'", true},
        {"set statistics index t_v", true},
    };
    for (const Case& c : cases) {
        Transaction tr(att);
        att.executeImmediate(tr, "savepoint s1");
        one(att, "select count(*) from t");
        ASSERT_GE(statementCache(att).kept, 1u);
        att.executeImmediate(tr, c.sql);
        tr.commit();
        EXPECT_EQ(statementCache(att).kept == 0, c.frees) << c.sql;
    }
}

TEST_F(StatementCache, AFailedRunLeavesTheStatementUsableAndKept) {
    const std::string insert = "insert into t (id, v) values (:id, :v)";
    const std::string divide = "select 100 / (v - 20) from t order by id";
    const std::uint64_t before = prepares();
    for (int round = 0; round < 2; ++round) {
        Transaction tr(att);
        Statement ins(att, tr, insert);
        EXPECT_THROW(ins.set("id", 1).set("v", 0).execute(tr), Error);  // duplicate key
        ins.set("id", 10 + round).execute(tr);
        Statement div(att, tr, divide);
        div.open(tr);
        ASSERT_TRUE(div.fetch());
        EXPECT_EQ(div.getInt64(0), -10);
        EXPECT_THROW(div.fetch(), Error);  // 100 / 0 on the second row
        tr.commit();
    }
    EXPECT_EQ(prepares() - before, 2u);
    EXPECT_EQ(one(att, "select count(*) from t where id >= 10 and v = 0"), 2);
}

TEST_F(StatementCache, BlobParametersAndColumnsAfterReuse) {
    const std::string write = "update t set memo = :memo where id = :id";
    const std::string read = "select memo from t where id = :id";
    const std::string big(100000, 'x');
    const std::uint64_t before = prepares();
    {
        Transaction tr(att);
        Statement(att, tr, write).set("memo", big).set("id", 1).execute(tr);
        Statement(att, tr, write).set("memo", "短的说明").set("id", 2).execute(tr);
        Statement(att, tr, write).set("id", 3).execute(tr);  // the BLOB of the last run is not written again
        tr.commit();
    }
    for (auto [id, memo] : std::vector<std::pair<int, std::optional<std::string>>>{{1, big}, {2, "短的说明"}, {3, std::nullopt}}) {
        Transaction tr(att);
        Statement st(att, tr, read);
        st.set("id", id).open(tr);
        ASSERT_TRUE(st.fetch());
        EXPECT_EQ(st.get<std::optional<std::string>>(0), memo) << id;
    }
    EXPECT_EQ(prepares() - before, 2u);
}

} // namespace
} // namespace zembra::fb
