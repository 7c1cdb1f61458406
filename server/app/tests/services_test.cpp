// The data service base: datasets and deltas through the real channel, the time stamps, the SQL
// operations, record ids and the id work tables.
#include "server_fixture.hpp"

#include "kv/shared/Text.hpp"

#include "zembra/data/stream.hpp"

#include <algorithm>
#include <ctime>
#include <numeric>

namespace kvtest {
namespace {

// Gives the local wall clock cut to whole seconds. The lost fraction matters to the tests that
// compare with >=: a stamp made later in the same second still counts as not earlier. The struct
// tm fields need shifting, as tm_year counts from 1900 and tm_mon from 0.
fb::Timestamp LocalNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return fb::Timestamp::fromFields(tm.tm_year + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday), unsigned(tm.tm_hour),
                                     unsigned(tm.tm_min), unsigned(tm.tm_sec));
}

std::vector<data::Dataset> Read(const rm::Binary& stream) { return data::readDatasets(stream); }

// Row counts are checked against plain SQL on the same table, so the expected numbers follow the
// demo data instead of being fixed here.
TEST_F(ServerTest, GetDataServesSchemaDatasetsWithTheirParametersAndRowLimits) {
    auto client = Connect();
    ASSERT_TRUE(client->Login("10101", "123456"));
    const auto total = std::stoul(Scalar("SELECT COUNT(*) FROM DEPARTMENT"));
    // With at least three departments, the limit of 2 further down really cuts the result.
    ASSERT_GE(total, 3u);

    auto all = Read(client->business.GetData(::kvLibrary::StringArray{"Department"}, std::nullopt));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name(), "Department");
    EXPECT_EQ(all[0].recordCount(), total);

    ::kvLibrary::TableRequestInfo limited;
    limited.MaxRecords = 2;
    ::kvLibrary::TableRequestInfo ofShop;
    // -1 asks for all rows, so only the parameter narrows this dataset.
    ofShop.MaxRecords = -1;
    ofShop.Parameters = ::kvLibrary::DataParameterArray{{"ASHOPID", rm::Variant(std::int64_t{2})}};
    // Request infos pair with dataset names by position: the limit of 2 goes to Department, the
    // shop parameter to DepartmentsOfShop. Swapping one list without the other breaks the pairing.
    auto two = Read(client->business.GetData(::kvLibrary::StringArray{"Department", "DepartmentsOfShop"},
                                             ::kvLibrary::TableRequestInfoArray{limited, ofShop}));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].recordCount(), 2u);
    EXPECT_EQ(two[1].recordCount(), std::stoul(Scalar("SELECT COUNT(*) FROM DEPARTMENT WHERE SHOP_ID = 2")));

    // Only what the schema declares reaches SQL.
    EXPECT_THROW(client->business.GetData(::kvLibrary::StringArray{"EMPLOYEES"}, std::nullopt), rm::RemoteException);
    ::kvLibrary::TableRequestInfo stranger;
    stranger.MaxRecords = -1;
    // PASSWD is not a parameter of DepartmentsOfShop, and the whole request must fail instead of
    // dropping the unknown name.
    stranger.Parameters = ::kvLibrary::DataParameterArray{{"PASSWD", rm::Variant("x")}};
    EXPECT_THROW(client->business.GetData(::kvLibrary::StringArray{"DepartmentsOfShop"},
                                          ::kvLibrary::TableRequestInfoArray{stranger}),
                 rm::RemoteException);

    // Commands by name, with their declared parameters; a generic command is the administrator's
    // unless a service lets its screens run it.
    const ::kvLibrary::DataParameterArray rename{{"NEWNAME", rm::Variant("新销售部")}, {"DEPTID", rm::Variant(std::int64_t{10001})}};
    EXPECT_THROW(client->business.ExecuteCommand("RenameDepartment", rename), rm::RemoteException);
    // The exception alone would not show that nothing was written, so the row is read back before
    // the administrator runs the same command.
    EXPECT_NE(Scalar("SELECT NAME_ FROM DEPARTMENT WHERE ID_ = 10001"), "新销售部");
    auto admin = Connect();
    ASSERT_TRUE(admin->Login("0", "admin"));
    EXPECT_EQ(admin->business.ExecuteCommand("RenameDepartment", rename), 1);
    EXPECT_EQ(Scalar("SELECT NAME_ FROM DEPARTMENT WHERE ID_ = 10001"), "新销售部");
    EXPECT_NE(client->business.GetTableSchema(::kvLibrary::StringArray{"Department"}).find("MD_"), std::string::npos);
}

// A dataset read by its name is read as its declaration says: one that declares no one is the
// administrator's alone, one declared for a screen right is read by who holds it, and a partner
// binding leaves out the partners the reader may not use (plain SQL counts what each may have).
TEST_F(ServerTest, AReadByNameIsGrantedByTheDatasetsDeclarationAlone) {
    auto clerk = Connect();
    ASSERT_TRUE(clerk->Login("10101", "123456"));
    auto admin = Connect();
    ASSERT_TRUE(admin->Login("0", "admin"));
    // Counts the rows of one dataset read without any request info; at(0) throws if the answer
    // holds no dataset.
    const auto read = [](Client& c, const char* name) {
        return Read(c.business.GetData(::kvLibrary::StringArray{name}, std::nullopt)).at(0).recordCount();
    };
    // Returns the server's message, or an empty text when the read went through, so an unexpected
    // grant shows up as a failed comparison.
    const auto refusal = [](Client& c, const char* name) {
        try {
            c.business.GetData(::kvLibrary::StringArray{name}, std::nullopt);
        } catch (const rm::RemoteException& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    const auto departments = std::stoul(Scalar("SELECT COUNT(*) FROM DEPARTMENT"));

    EXPECT_EQ(refusal(*clerk, "DepartmentsUndeclared"), "只有系统管理员可以读取“DepartmentsUndeclared”！");
    EXPECT_EQ(read(*admin, "DepartmentsUndeclared"), departments);

    // Takes the right away by clearing the flags. If the account set holds no such row the update
    // changes nothing, and the clerk is without the right all the same.
    Execute("UPDATE PERMIT SET PERMITFLAGS = 0 WHERE USER_ID = 10101 AND ACTIONID = 5663531673967697804");
    EXPECT_EQ(refusal(*clerk, "DepartmentsByRight"), "您没有“部门信息”的权限，不能读取“DepartmentsByRight”！");
    // Deleting first leaves exactly one row for this user and action after the insert, whether or
    // not one existed. The clerk's session stays logged in throughout, so the new right has to
    // work without another login.
    Execute("DELETE FROM PERMIT WHERE USER_ID = 10101 AND ACTIONID = 5663531673967697804");
    Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 10101, "
            "5663531673967697804, 0, 1)");
    EXPECT_EQ(read(*clerk, "DepartmentsByRight"), departments);

    // held to the partners he made: those rows only, whatever the caller's conditions
    Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), 10101, '只允许使用本人创建的往来单位', '1')");
    // Gives the clerk at least one partner, so that his restricted read is not trivially empty.
    Execute("UPDATE PARTNER SET MAKERID = 10101 WHERE ID_ = (SELECT MIN(ID_) FROM PARTNER)");
    const auto all = std::stoul(Scalar("SELECT COUNT(*) FROM PARTNER"));
    // With a single partner, now his own, the restricted count and the full count would be equal
    // and prove nothing.
    ASSERT_GT(all, 1u);
    auto own = Connect();
    ASSERT_TRUE(own->Login("10101", "123456"));
    EXPECT_EQ(read(*own, "PartnersOfTheReader"), std::stoul(Scalar("SELECT COUNT(*) FROM PARTNER WHERE MAKERID = 10101")));
    EXPECT_EQ(read(*admin, "PartnersOfTheReader"), all);
}

TEST_F(ServerTest, UpdateDataStampsTheTimesThatTheDeltaCarries) {
    // Both datasets write DEPARTMENT, and the second round runs on the rows the first one left
    // behind.
    for (const std::string name : {"Department", "DepartmentNoCD"}) {
        SCOPED_TRACE(name);
        auto client = Connect();
        ASSERT_TRUE(client->Login("0", "admin"));
        const fb::Timestamp before = LocalNow();
        // Each round needs its own id, since the row inserted by the first is still in the table
        // during the second.
        const std::int64_t newId = name == "Department" ? 900001 : 900002;

        auto sets = Read(client->business.GetData(::kvLibrary::StringArray{name}, std::nullopt));
        ASSERT_EQ(sets.size(), 1u);
        data::Dataset& d = sets[0];
        ASSERT_TRUE(d.locate("ID_", data::Value(std::int64_t{10001})));
        d.edit();
        // The dataset's name makes the text differ between rounds; a fixed text would equal what
        // the first round stored, and the edit would change nothing.
        d.setValue("NAME_", data::Value("改名的部门" + name));
        d.post();
        d.append();
        d.setValue("ID_", data::Value(newId));
        d.setValue("NAME_", data::Value("新部门"));
        // A client time far in the past: if the server kept it, the comparisons with `before`
        // below would fail.
        d.setValue("MD_", data::Value(fb::Timestamp::fromFields(2001, 1, 1)));
        if (d.fieldIndex("CD_") >= 0) d.setValue("CD_", data::Value(fb::Timestamp::fromFields(2001, 1, 1)));
        d.post();
        const data::Delta delta = data::makeDelta(d);
        // One update and one insert, each of which must come back as applied.
        ASSERT_EQ(delta.changes.size(), 2u);

        auto answered = data::readDeltas(client->business.UpdateData(data::writeDeltas(std::span<const data::Delta>(&delta, 1))));
        ASSERT_EQ(answered.size(), 1u);
        for (const auto& change : answered[0].changes) EXPECT_EQ(change.status, data::ChangeStatus::Applied) << change.message;

        fb::Attachment att = Attach();
        fb::Transaction tr(att);
        // 10001 sorts before either new id, so the first fetch is the updated row and the second
        // the inserted one. Columns count from 0: CD_ is 1 and MD_ is 2.
        fb::Statement st(att, tr, "SELECT ID_, CD_, MD_ FROM DEPARTMENT WHERE ID_ IN (10001, :n) ORDER BY ID_");
        st.set("n", newId);
        st.open(tr);
        ASSERT_TRUE(st.fetch());  // the updated row: MD_ now, CD_ as it was
        EXPECT_GE(st.getTimestamp(2), before);
        EXPECT_EQ(st.getTimestamp(1), fb::Timestamp::fromFields(2026, 1, 1, 9));
        ASSERT_TRUE(st.fetch());  // the inserted row: MD_ now, and CD_ when the delta has it
        EXPECT_GE(st.getTimestamp(2), before);
        EXPECT_GE(st.getTimestamp(1), before);
        st.close();
        tr.commit();
    }
}

TEST_F(ServerTest, FreeSqlRunsForTheAdministratorOnly) {
    auto admin = Connect();
    ASSERT_TRUE(admin->Login("0", "admin"));
    auto rows = Read(admin->business.SQLGetData("SELECT ID_, NAME_ FROM DEPARTMENT ORDER BY ID_", true, 2));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].recordCount(), 2u);
    EXPECT_EQ(admin->business.SQLExecuteCommand("UPDATE DEPARTMENT SET REMARK = 'x' WHERE ID_ = 10001"), 1);
    // The Ex form with a where text is refused even to the administrator.
    EXPECT_THROW(admin->business.SQLGetDataEx("SELECT 1 FROM RDB$DATABASE", true, -1, "<where/>"), rm::RemoteException);

    auto clerk = Connect();
    ASSERT_TRUE(clerk->Login("10101", "123456"));
    // Each statement gets its own try, so the refusal of one does not keep the next from running.
    // ADD_FAILURE is reached only when a call returns normally.
    for (int i = 0; i < 3; ++i) {
        try {
            if (i == 0) clerk->business.SQLGetData("SELECT PASSWD FROM EMPLOYEES", true, -1);
            if (i == 1) clerk->business.SQLExecuteCommand("UPDATE EMPLOYEES SET CANLOGIN = 1");
            if (i == 2) clerk->business.SQLExecuteCommandEx("DELETE FROM DEPARTMENT", "");
            ADD_FAILURE() << "free SQL ran for a clerk (" << i << ")";
        } catch (const rm::RemoteException& e) {
            EXPECT_STREQ(e.what(), "只有系统管理员可以直接执行 SQL 语句！");
        }
    }
    // The administrator's remark is still there, which also shows that the clerk's DELETE did not
    // empty the table.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DEPARTMENT WHERE REMARK = 'x'"), "1");
}

// The operations that descendants call, in a call of a real session.
class ServiceBaseTest : public ServerTest {
protected:
    // The order matters: the login comes first because the in-process call takes over the session
    // id of the client's channel, and the service is activated only once that call exists.
    void SetUp() override {
        ServerTest::SetUp();
        client_ = Connect();
        ASSERT_TRUE(client_->Login("0", "admin"));
        call_ = std::make_unique<InProcessCall>(module_->SessionManager(), client_->channel.sessionId(), "Test");
        service_ = std::make_unique<kv::app::TkvBusinessService>(*module_);
        service_->Activate();
    }
    // Releases in reverse order of SetUp, before the base class tears down. Left to the
    // destructors, these members would outlive ServerTest::TearDown, although the service was
    // built on the module.
    void TearDown() override {
        service_.reset();
        call_.reset();
        client_.reset();
        ServerTest::TearDown();
    }
    std::unique_ptr<Client> client_;
    std::unique_ptr<InProcessCall> call_;
    std::unique_ptr<kv::app::TkvBusinessService> service_;
};

// With the generator at 100, a block of five is 101 to 105: the call returns the first id and
// leaves the generator on the last. GEN_ID with step 0 reads the value without moving it. A block
// of zero must throw and use up no id, so the generator stays at 106.
TEST_F(ServiceBaseTest, IdBlocksComeFromOneGeneratorStep) {
    Execute("ALTER SEQUENCE GEN_KESTREL_ID RESTART WITH 100");
    EXPECT_EQ(service_->GetIdBlock(5), 101);
    EXPECT_EQ(Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 0) FROM RDB$DATABASE"), "105");
    EXPECT_EQ(service_->GetId(), 106);
    EXPECT_THROW(service_->GetIdBlock(0), std::exception);
    EXPECT_EQ(Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 0) FROM RDB$DATABASE"), "106");
}

TEST_F(ServiceBaseTest, GoodsIdsGoToTheWorkProcedureFiveHundredAtATime) {
    // 1001 ids make two full batches of 500 and one of a single id, hence the three calls expected
    // below.
    std::vector<int> ids(1001);
    std::iota(ids.begin(), ids.end(), 70000);
    std::string text;
    // Builds ~70000~;~70001~ and so on, so the service has to accept ids wrapped in tildes.
    for (int id : ids) text += (text.empty() ? "~" : ";~") + std::to_string(id) + "~";
    module_->SetSqlMonitor(true);
    // Drops events recorded earlier; otherwise they could add to the count of procedure calls.
    ClearEvents();
    const std::int64_t list = service_->InsertTmpGoodsIds(text);
    module_->SetSqlMonitor(false);
    int calls = 0;
    for (const auto& e : Events(kv::server::WM_SQL_MONITOR))
        if (e.second.find("P_INSERTTMPGOODSIDS") != std::string::npos) ++calls;
    EXPECT_EQ(calls, 3);
    const std::string where = " FROM TMPGOODSIDS WHERE SESSIONID = " + std::to_string(list);
    EXPECT_EQ(Scalar("SELECT COUNT(*)" + where), "1001");
    EXPECT_EQ(Scalar("SELECT MIN(GOODSID)" + where), "70000");
    EXPECT_EQ(Scalar("SELECT MAX(GOODSID)" + where), "71000");

    // A list that is not made of ids fails whole, and the call's rows go when the call ends.
    EXPECT_THROW(service_->InsertTmpGoodsIds("1;x;3"), std::exception);
    // Scalar could see the rows above, so ending the call has to remove them. The count has no
    // session filter and therefore covers every list.
    service_->Deactivate();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TMPGOODSIDS"), "0");
}

TEST_F(ServiceBaseTest, SelectedIdsAreWrittenAsTildeListsOfAboutFifteenThousandCharacters) {
    struct Case {
        std::string text;
        std::size_t rows;
    };
    std::string many;
    // Each id has 13 digits, which makes 16 characters with two tildes and a separator. 2000 of
    // them come to about 32000, while two rows of at most 15016 hold 30032, so a third is needed.
    for (int i = 0; i < 2000; ++i) many += (many.empty() ? "" : ";") + std::to_string(1000000000000LL + i);
    const std::vector<Case> cases = {{"", 0}, {"5;6;7", 1}, {many, 3}};
    std::int64_t previous = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        const std::int64_t list = service_->InsertSelectedIds(c.text);
        EXPECT_GT(list, previous);  // a new list id even for an empty text
        previous = list;
        fb::Attachment att = Attach();
        fb::Transaction tr(att);
        fb::Statement st(att, tr, "SELECT IDTEXT FROM SELECTEDIDS WHERE SESSIONID = :s");
        st.set("s", list);
        st.open(tr);
        std::vector<std::string> rows;
        while (st.fetch()) rows.push_back(st.getString(0));
        st.close();
        tr.commit();
        EXPECT_EQ(rows.size(), c.rows);
        std::vector<std::string> written, expected;
        for (const auto& r : rows) {
            // The allowance of 16 lets one more item of this length cross the 15000 mark, since an
            // id is not split between rows.
            EXPECT_LE(r.size(), 15000u + 16u);
            for (const auto& item : kv::CreateStringListFromString(r)) written.push_back(item);
        }
        for (const auto& item : kv::CreateStringListFromString(c.text)) expected.push_back("~" + item + "~");
        // The query has no ORDER BY, so both sides are sorted before comparing. Vectors keep
        // duplicates, so an id written twice fails as surely as a lost one.
        std::sort(written.begin(), written.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(written, expected);
    }
    service_->Deactivate();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SELECTEDIDS"), "0");
}

TEST_F(ServiceBaseTest, AnOperationCommitsOnlyTheTransactionItBegan) {
    {
        kv::app::TkvSuperService::TransactionScope outer(*service_);
        // No transaction was open, so this scope began one and owns its end; InsertSelectedIds
        // then works inside it.
        ASSERT_TRUE(outer.Began());
        const std::int64_t list = service_->InsertSelectedIds("1;2");
        EXPECT_TRUE(service_->InTransaction());  // the caller's transaction is still open
        // Scalar does not see uncommitted work of the service, so a count of 0 means the insert
        // did not commit on its own.
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SELECTEDIDS WHERE SESSIONID = " + std::to_string(list)), "0");
        outer.Rollback();
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SELECTEDIDS WHERE SESSIONID = " + std::to_string(list)), "0");
    }
    EXPECT_FALSE(service_->InTransaction());
}

TEST(ServiceBaseHelpers, TildesParametersAndStamps) {
    EXPECT_EQ(kv::app::TkvSuperService::RemoveTilde("~1~;~2~"), "1;2");
    data::SchemaCommand command;
    // The preferred names stand after their alternatives: SESSION_ID must win over ASESSIONID and
    // SHOPID over ASHOP_ID, so the choice goes by name and not by position.
    command.params = {{"ASHOP_ID"}, {"SHOPID"}, {"ASESSIONID"}, {"SESSION_ID"}};
    EXPECT_EQ(kv::app::TkvSuperService::FindSessionIdParam(command)->name, "SESSION_ID");
    EXPECT_EQ(kv::app::TkvSuperService::FindShopIdParam(command)->name, "SHOPID");
    command.params = {{"X"}};
    // No match gives a null pointer, which callers have to check before using it.
    EXPECT_EQ(kv::app::TkvSuperService::FindSessionIdParam(command), nullptr);
    EXPECT_EQ(kv::app::TkvSuperService::FindShopIdParam(command), nullptr);

    data::Delta delta;
    delta.fields = {{.name = "ID_", .type = data::FieldType::BigInt}, {.name = "MD_", .type = data::FieldType::Timestamp}};
    data::DeltaChange removed;
    removed.kind = data::ChangeKind::Delete;
    removed.oldValues = {data::Value(1), data::Value()};
    // A delete carries old values only. Although the delta has MD_, stamping must leave newValues
    // empty and not write at the field's index.
    kv::app::TkvSuperService::StampChange(delta, removed);
    EXPECT_TRUE(removed.newValues.empty());
}

} // namespace
} // namespace kvtest

namespace kvtest {
namespace {

TEST_F(ServerTest, ChangesReachTheSessionsRegisteredForTheTableButNotTheSender) {
    auto watcher = Connect();
    auto other = Connect();
    auto writer = Connect();
    ASSERT_TRUE(watcher->Login("10103", "123456"));
    ASSERT_TRUE(other->Login("10101", "123456"));
    ASSERT_TRUE(writer->Login("0", "admin"));  // generic writes are the administrator's
    // Registered in lower case while the dataset is called Department: the table name must match
    // regardless of case.
    watcher->business.RegisterForDataChangeNotification("department");
    // The writer registers too, so its zero count below shows that the sender is left out, not
    // merely unregistered.
    writer->business.RegisterForDataChangeNotification("Department");
    EXPECT_THROW(other->business.RegisterForDataChangeNotification("EMPLOYEES"), rm::RemoteException);

    auto sets = data::readDatasets(writer->business.GetData(::kvLibrary::StringArray{"Department"}, std::nullopt));
    ASSERT_TRUE(sets[0].locate("ID_", data::Value(std::int64_t{10001})));
    sets[0].edit();
    sets[0].setValue("NAME_", data::Value("门市部"));
    sets[0].post();
    const data::Delta delta = data::makeDelta(sets[0]);
    writer->business.UpdateData(data::writeDeltas(std::span<const data::Delta>(&delta, 1)));

    auto& events = module_->EventRepository();
    // Events are counted in the server's repository, where they wait because no client here
    // fetches them.
    EXPECT_EQ(events.pending(watcher->channel.sessionId()), 1u);
    EXPECT_EQ(events.pending(other->channel.sessionId()), 0u);
    EXPECT_EQ(events.pending(writer->channel.sessionId()), 0u);

    watcher->business.UnregisterForDataChangeNotification("Department");
    writer->business.UpdateData(data::writeDeltas(std::span<const data::Delta>(&delta, 1)));
    // Still 1: unregistering, here with another spelling than at registration, stops new events
    // but keeps the one already waiting.
    EXPECT_EQ(events.pending(watcher->channel.sessionId()), 1u);
}

} // namespace
} // namespace kvtest
