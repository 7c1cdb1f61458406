/*
 * Runs statements with named and unnamed parameters and checks what the statement hook reports:
 * the SQL as written and the values as text, with password values masked.
 */
#include "test_database.hpp"

namespace zembra::fb {
namespace {

class Monitor : public test::DatabaseTest {};

TEST_F(Monitor, SeesStatementsWithValuesButNoPasswords) {
    // Created before the hook is set, so it isn't among the three counted below.
    ddl("create table users (name varchar(20), password_hash varchar(64), pin integer, memo blob sub_type text)");
    struct Seen {
        std::string sql;
        std::vector<MonitorParameter> params;
    };
    std::vector<Seen> seen;
    att.setStatementHook([&](const MonitorEvent& e) { seen.push_back({std::string(e.sql), e.parameters}); });

    Transaction tr(att);
    const std::string sql = "insert into users values (:name, :NewPassword, ?, :memo)";
    Statement st(att, tr, sql);
    // Names match in any case; the unnamed mark is set by position, counted from 0, and reported
    // as "?2".
    st.set("name", "张三").set("newpassword", "s3cret-值").set(2, 1234).set("memo", nullptr).execute(tr);
    Statement upd(att, tr, "update users set password_hash = :old_password where pin = :PIN");
    upd.set("OLD_PASSWORD", "hunter2").set("pin", 1234).execute(tr);
    att.executeImmediate(tr, "delete from users");

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].sql, sql);
    ASSERT_EQ(seen[0].params.size(), 4u);
    EXPECT_EQ(seen[0].params[0].name, "name");
    EXPECT_EQ(seen[0].params[0].value, "张三");
    EXPECT_EQ(seen[0].params[1].value, "***");
    EXPECT_EQ(seen[0].params[2].name, "?2");
    EXPECT_EQ(seen[0].params[2].value, "1234");
    EXPECT_EQ(seen[0].params[3].value, "NULL");
    EXPECT_EQ(seen[1].params[0].value, "***");
    EXPECT_EQ(seen[1].params[1].value, "1234");
    EXPECT_EQ(seen[2].sql, "delete from users");
    // Looks through all values, so a password reported under the wrong parameter is found too.
    for (const Seen& s : seen)
        for (const MonitorParameter& p : s.params) {
            EXPECT_EQ(p.value.find("s3cret"), std::string::npos);
            EXPECT_EQ(p.value.find("hunter2"), std::string::npos);
        }

    // An empty hook ends reporting; the count stays at 3.
    att.setStatementHook({});
    st.execute(tr);
    EXPECT_EQ(seen.size(), 3u);
}

} // namespace
} // namespace zembra::fb
