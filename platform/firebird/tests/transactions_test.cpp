/*
 * Checks how transactions end, what they see of each other and how they wait for row locks,
 * against a real database that the fixture creates empty for each test. Every test starts from one
 * committed row, id 1 with v 10, and expected counts build on it. Results are mostly read through
 * a separate short transaction, so they show what was really committed and not what a writer still
 * holds. Tests that need a rival open further attachments to the same database.
 */
#include "test_database.hpp"

#include <atomic>
#include <thread>

namespace zembra::fb {
namespace {

class Transactions : public test::DatabaseTest {
protected:
    void SetUp() override {
        // The table must be committed before the insert is prepared, which ddl() ensures by
        // running in its own transaction.
        ddl("create table t (id integer not null primary key, v integer)");
        Transaction tr(att);
        Statement(att, tr, "insert into t values (1, 10)").execute(tr);
        tr.commit();
    }

    // The condition is pasted into the SQL text, and the default "1 = 1" keeps every row. A count
    // yields exactly one row, so a single fetch is enough.
    std::int64_t count(Attachment& a, const char* where = "1 = 1") {
        Transaction tr(a, TransactionOptions{.readOnly = true, .isolation = Isolation::ReadCommitted});
        Statement st(a, tr, std::string("select count(*) from t where ") + where);
        st.open(tr);
        st.fetch();
        return st.getInt64(0);
    }
};

TEST_F(Transactions, TheGuardRollsBackWhatWasNotCommitted) {
    {
        Transaction tr(att);
        Statement(att, tr, "insert into t values (2, 20)").execute(tr);
        Statement(att, tr, "update t set v = 11 where id = 1").execute(tr);
    }
    EXPECT_EQ(count(att), 1);
    // Finding v = 10 shows that the update was undone as well as the insert.
    EXPECT_EQ(count(att, "v = 10"), 1);

    // An exception on the way out rolls back too.
    try {
        Transaction tr(att);
        Statement(att, tr, "insert into t values (3, 30)").execute(tr);
        // Row 1 exists since SetUp, so this throws before the commit and takes row 3 down with it.
        Statement(att, tr, "insert into t values (1, 0)").execute(tr);  // duplicate key
        tr.commit();
    } catch (const Error&) {
    }
    EXPECT_EQ(count(att), 1);

    Transaction tr(att);
    Statement ins(att, tr, "insert into t values (:id, 0)");
    ins.set("id", 4).execute(tr);
    // Makes row 4 permanent while the transaction and the prepared insert stay usable, so the
    // later rollback reaches back only to here.
    tr.commitRetaining();
    ins.set("id", 5).execute(tr);  // the same transaction goes on
    tr.rollback();
    EXPECT_FALSE(tr.active());
    EXPECT_THROW(tr.commit(), Error);
    EXPECT_EQ(count(att), 2);  // 4 was committed, 5 rolled back
}

TEST_F(Transactions, IsolationReadOnlyAndLockWaits) {
    Attachment other = Attachment::attach(db::onTestServer(path()));

    // Both readers must start before the other attachment commits: the snapshot keeps the view
    // from its start and counts 1, while read committed picks up the new row and counts 2.
    Transaction snapshot(att, TransactionOptions{.isolation = Isolation::Snapshot});
    Transaction committed(att, TransactionOptions{.isolation = Isolation::ReadCommitted});
    {
        Transaction w(other);
        Statement(other, w, "insert into t values (2, 20)").execute(w);
        w.commit();
    }
    auto seen = [&](Transaction& tr) {
        Statement st(att, tr, "select count(*) from t");
        st.open(tr);
        st.fetch();
        return st.getInt64(0);
    };
    EXPECT_EQ(seen(snapshot), 1);
    EXPECT_EQ(seen(committed), 2);

    Transaction ro(att, TransactionOptions::readOnlySnapshot());
    EXPECT_THROW(Statement(att, ro, "delete from t").execute(ro), Error);

    // A row held by another transaction: no wait fails at once, a lock timeout after its wait,
    // and a plain wait goes through once the holder lets go.
    Transaction holder(other);
    // Left uncommitted on purpose, this update keeps row 1 locked for the three attempts below.
    Statement(other, holder, "update t set v = 0 where id = 1").execute(holder);
    Transaction nowait(att, TransactionOptions{.wait = false});
    EXPECT_THROW(Statement(att, nowait, "update t set v = 1 where id = 1").execute(nowait), Error);
    nowait.rollback();
    Transaction timed(att, TransactionOptions{.wait = true, .lockTimeout = 1});
    try {
        Statement(att, timed, "update t set v = 2 where id = 1").execute(timed);
        ADD_FAILURE() << "the update did not meet the lock";
    } catch (const Error& e) {
        // Checking the code tells a lock conflict from an unrelated error, which would land in the
        // same catch.
        EXPECT_TRUE(e.hasGds(isc_update_conflict)) << e.what();
    }
    timed.rollback();

    std::atomic<bool> updated{false};
    // The waiter works on att from its own thread, so the main thread must leave att alone until
    // the join.
    std::thread waiter([&] {
        Transaction patient(att, TransactionOptions{.wait = true});
        Statement(att, patient, "update t set v = 3 where id = 1").execute(patient);
        updated = true;
        patient.commit();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(updated);  // still waiting for the holder
    // Rolling back restores the committed row, so the waiting update finds no newer version to
    // conflict with.
    holder.rollback();
    waiter.join();
    EXPECT_TRUE(updated);
    EXPECT_EQ(count(other, "v = 3"), 1);
}

TEST_F(Transactions, ThreadsWorkOnTheirOwnAttachments) {
    constexpr int threads = 8, rows = 200;
    ddl("create sequence g_test");
    std::atomic<int> failures{0};
    std::vector<std::thread> pool;
    for (int n = 0; n < threads; ++n) {
        // n is captured by value because the loop goes on changing it while the threads run.
        pool.emplace_back([&, n] {
            try {
                Attachment a = Attachment::attach(db::onTestServer(path()));
                Transaction tr(a);
                // Keys start above 100, clear of row 1, and the shared sequence keeps them
                // distinct between threads.
                Statement ins(a, tr, "insert into t (id, v) values (next value for g_test + 100, :v)");
                for (int i = 0; i < rows; ++i) ins.set("v", n).execute(tr);
                Statement mine(a, tr, "select count(*) from t where v = :v");
                // This counts the thread's own uncommitted rows. The thread numbers 0 to 7 must
                // not include 10, the v of the first row, or one thread would count 201.
                mine.set("v", n).open(tr);
                mine.fetch();
                if (mine.getInt64(0) != rows) ++failures;
                tr.commit();
            } catch (const std::exception& e) {
                // An exception leaving a thread function would terminate the whole test program,
                // so it becomes a test failure here.
                ADD_FAILURE() << e.what();
                ++failures;
            }
        });
    }
    for (auto& t : pool) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(count(att), 1 + threads * rows);
    EXPECT_EQ(count(att, "id > 100"), threads * rows);
}

} // namespace
} // namespace zembra::fb
