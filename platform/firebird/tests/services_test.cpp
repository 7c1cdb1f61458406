/*
 * Backs up a database through the service manager, restores it to a second file and reads the rows
 * back, then checks versions and a failing backup. The server writes the backup and the test looks
 * for it under the same path, so both must see the same folder.
 */
#include "test_database.hpp"

namespace zembra::fb {
namespace {

// The underscore keeps the fixture apart from the Services class that its test constructs.
class Services_ : public test::DatabaseTest {};

TEST_F(Services_, BackupAndRestoreKeepTheData) {
    ddl("create table t (id integer not null primary key, name varchar(20), amount numeric(18,4), memo blob sub_type text)");
    {
        // The inner scope ends the statement and the transaction before the attachment they use is
        // detached.
        Transaction tr(att);
        Statement ins(att, tr, "insert into t values (:id, :name, :amount, :memo)");
        ins.set("id", 1).set("name", "备份测试").set("amount", Numeric::parse("-12.3456")).set("memo", std::string(70000, 'm')).execute(tr);
        ins.set("id", 2).set("name", "第二行").set("amount", nullptr).set("memo", nullptr).execute(tr);
        tr.commit();
    }
    att.detach();

    Services svc(db::testServices());
    const std::string backup = (folder() / "Test.QBK").string();
    const std::string restored = (folder() / "Restored.QDB").string();
    EXPECT_FALSE(svc.backup(path(), backup).empty());
    ASSERT_TRUE(std::filesystem::exists(backup));
    svc.restore(backup, restored);
    EXPECT_THROW(svc.restore(backup, restored), Error);  // exists, and no replace asked
    // Replaces the file of the first restore; the page size is read back from mon$database below.
    svc.restore(backup, restored, RestoreOptions{.replace = true, .pageSize = 8192});

    Attachment back = Attachment::attach(db::onTestServer(restored));
    Transaction tr(back);
    Statement st(back, tr, "select id, name, amount, memo, (select mon$page_size from mon$database) from t order by id");
    st.open(tr);
    ASSERT_TRUE(st.fetch());
    EXPECT_EQ(st.getString(1), "备份测试");
    EXPECT_EQ(st.getNumeric(2).toString(), "-12.3456");
    EXPECT_EQ(st.getString(3), std::string(70000, 'm'));
    EXPECT_EQ(st.getInt64(4), 8192);
    ASSERT_TRUE(st.fetch());
    EXPECT_TRUE(st.isNull(2));
    EXPECT_TRUE(st.isNull(3));
    EXPECT_FALSE(st.fetch());
}

TEST(ServicesInfo, VersionsOfServerAndClient) {
    const Services services(db::testServices());
    EXPECT_NE(services.serverVersion().find("Firebird 3"), std::string::npos) << services.serverVersion();
    // rfind with position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(clientVersion().rfind("3.", 0), 0u) << clientVersion();
    EXPECT_THROW(services.backup("/nonexistent/folder/x.fdb", "/nonexistent/folder/x.fbk"), Error);
}

} // namespace
} // namespace zembra::fb
