// The framework service over TCP with the generated proxies, on a fresh demo account set: the
// conversions on client-named tables, who may run free SQL and write deltas (one refusal table,
// checked against plain SQL), the multi-table deltas in one transaction, the menu file shared with
// kvService, and the free-SQL packet.
#include "server_fixture.hpp"

#include "kv/framework/FrameworkService.hpp"
#include "kv/app/ValueConversion.hpp"
#include "kv/shared/Files.hpp"
#include "kv/shared/Text.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/db/query_text.hpp"

#include <filesystem>
#include <functional>
#include <set>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;
// The base logs in first, so its channel exists when the proxy is built on it. User 0, the
// default, is the administrator.
struct Client : LoggedInChannel {
    explicit Client(std::uint16_t port, std::int64_t user = 0) : LoggedInChannel(port, user), service(channel) {}
    kvl::TkvFrameworkService_Proxy service;
};

constexpr std::int64_t kClerk = 10102;  // a demo employee without rights

// Both texts are written out again instead of taken from kv::app, so a changed wording in the
// server makes the refusal cases fail.
const char* kSqlAdministratorOnly = "只有系统管理员可以直接执行 SQL 语句！";
const char* kAdministratorOnly = "只有系统管理员可以执行此操作！";


// Runs each test with a logged-in administrator client; As opens further connections for other
// users.
class FrameworkTest : public ServerTest {
protected:
    // The service class is registered before the base sets up the server, and the administrator
    // logs in after it, when module_ can give its port.
    void SetUp() override {
        kv::framework::RegisterFrameworkService();
        ServerTest::SetUp();
        admin_ = std::make_unique<Client>(module_->Port());
    }
    void TearDown() override {
        // The client goes first, while the server it is connected to still exists.
        admin_.reset();
        ServerTest::TearDown();
    }
    std::unique_ptr<Client> As(std::int64_t user) { return std::make_unique<Client>(module_->Port(), user); }

    // Empty datasets of the schema with their fields, for building deltas.
    std::vector<data::Dataset> Empty(kvl::TkvFrameworkService_Proxy& f, const kvl::StringArray& names) {
        // One request entry is needed for each name. MaxRecords 0 asks for the fields without
        // rows, so the rows a test appends are the only ones in its delta.
        kvl::TableRequestInfoArray infos(names.size());
        for (auto& info : infos) info.MaxRecords = 0;
        return data::readDatasets(f.GetData(names, infos));
    }
    // A digest of what a refused call must not have changed.
    std::string Fingerprint() {
        // RDB$DATABASE has exactly one row, so the subselects come back as one text. The counts
        // show inserted or deleted rows; of changes made in place, only those to the passwords
        // show.
        return Scalar("SELECT (SELECT COUNT(*) FROM BILL) || '/' || (SELECT COUNT(*) FROM BILLDETAIL) || '/' || "
                      "(SELECT COUNT(*) FROM PERMIT) || '/' || (SELECT LIST(PASSWD) FROM EMPLOYEES) || '/' || "
                      "(SELECT COUNT(*) FROM STOCK) || '/' || (SELECT COUNT(*) FROM CREDENCE) FROM RDB$DATABASE");
    }

    std::unique_ptr<Client> admin_;
};

TEST_F(FrameworkTest, ConversionsFindRowsOfAnyUserTableAndAnswerNothingForUnknownRows) {
    // Doubled quotes are SQL escapes: the stored values are O'Neil部 and D'01. The second
    // department hangs under the first, which gives HasChildClass one parent and one leaf.
    Execute("INSERT INTO DEPARTMENT (ID_, NAME_, CODE_, PARENTID) VALUES (880001, 'O''Neil部', 'D''01', NULL)");
    Execute("INSERT INTO DEPARTMENT (ID_, NAME_, CODE_, PARENTID) VALUES (880002, '子部门', 'D02', 880001)");
    auto clerk = As(kClerk);  // the conversions are every user's
    auto& f = clerk->service;

    EXPECT_EQ(f.ObjectIdToCode("account", 183), "1001");
    EXPECT_EQ(f.ObjectNameToId("BillType", "销售出库单"), 109);
    EXPECT_EQ(f.ObjectIdToName(109, "BillType"), "销售出库单");
    EXPECT_EQ(f.ObjectCodeToId("account", "1001"), 183);
    // a quote inside a code or name is part of the value
    EXPECT_EQ(f.ObjectCodeToId("Department", "D'01"), 880001);
    // The blanks and the lower case belong to the table name and are normalised to DEPARTMENT; the
    // quote belongs to the value and must match as it is.
    EXPECT_EQ(f.ObjectNameToId(" department ", "O'Neil部"), 880001);
    // unknown rows
    EXPECT_EQ(f.ObjectCodeToId("account", "no-such-code"), -1);
    // Bound as a value, this text is compared whole with NAME_ and matches nothing. Pasted into
    // the statement it would make the condition true and return some row's id.
    EXPECT_EQ(f.ObjectNameToId("BillType", "' OR '1'='1"), -1);
    EXPECT_EQ(f.ObjectIdToCode("account", -5), "");
    EXPECT_EQ(f.ObjectIdToName(-5, "BillType"), "");

    const std::string bill = Scalar("SELECT FIRST 1 ID_ FROM BILL WHERE CODE_ IS NOT NULL ORDER BY ID_");
    // Scalar answers "<null>" when there is no value, which std::stoll could not convert below.
    ASSERT_NE(bill, "<null>") << "the demo set has bills";
    const std::string code = Scalar("SELECT CODE_ FROM BILL WHERE ID_ = " + bill);
    EXPECT_EQ(f.BillIdToCode(std::stoll(bill)), code);
    // Holds only if no other bill shares this code, as the lookup takes the first row it meets.
    EXPECT_EQ(f.BillCodeToId(code), std::stoll(bill));
    EXPECT_EQ(f.BillIdToCode(183), "") << "an account's id is no bill's";
    EXPECT_EQ(f.BillCodeToId("no-such-bill"), -1);

    EXPECT_TRUE(f.HasChildClass(880001, true));
    EXPECT_FALSE(f.HasChildClass(880002, true));
    const std::string parent = Scalar("SELECT FIRST 1 PARENTID FROM SYSCLASSES WHERE PARENTID IS NOT NULL");
    ASSERT_NE(parent, "<null>");
    EXPECT_TRUE(f.HasChildClass(std::stoll(parent), false));
    // The same id that has a child as a department is now looked up in SYSCLASSES.
    EXPECT_FALSE(f.HasChildClass(880001, false)) << "a department id is no class with children";
}

TEST_F(FrameworkTest, TableNamesFreeSqlAndWritesOfAPlainUserAreRefusedAndChangeNothing) {
    auto clerk = As(kClerk);
    auto& f = clerk->service;
    // Builds a well-formed insert with the administrator's client, so that the refusals below come
    // from who sends it, not from what it holds. Nothing is written here: the datasets are only
    // read and the delta stays in memory.
    auto deltaOfNewBill = [&] {
        auto sets = Empty(admin_->service, {"BILL"});
        sets[0].append();
        sets[0].setValue("ID_", std::int64_t(880010));
        sets[0].setValue("BILLDATE", zembra::fb::Timestamp::parse("2026-03-01 10:00:00"));
        sets[0].post();
        const data::Delta d = data::makeDelta(sets[0]);
        return data::writeDeltas(std::span<const data::Delta>(&d, 1));
    };
    const rm::Binary billDelta = deltaOfNewBill();
    // Taken before the first refused call and compared after the last, so a single changed count
    // or password fails the test.
    const std::string before = Fingerprint();
    const std::string menuFile = (demo_->Folder() / "Menus.dat").string();

    // One refused call with the exact text expected; the label names the case when the comparison
    // fails.
    struct Case {
        const char* label;
        std::function<void()> call;
        std::string refusal;
    };
    // The first five cases use conversions, which are open to the clerk, so it is the catalogue
    // check that refuses them. STOCK passes as a table and for ID_, then fails on NAME_. The
    // quoted name fails because its quotes are taken as part of the name. The remaining cases are
    // refused for the user; SQLExecuteCommand is not overridden by the framework service, so its
    // refusal comes from the inherited code.
    const std::vector<Case> cases = {
        {"statement in a table name", [&] { (void)f.ObjectCodeToId("BILL; DELETE FROM BILL", "x"); },
         "找不到数据表：BILL; DELETE FROM BILL"},
        {"system table", [&] { (void)f.ObjectIdToName(1, "RDB$PAGES"); }, "找不到数据表：RDB$PAGES"},
        {"unknown table", [&] { (void)f.ObjectIdToCode("NOSUCHTABLE", 1); }, "找不到数据表：NOSUCHTABLE"},
        {"table without the column", [&] { (void)f.ObjectNameToId("STOCK", "x"); }, "数据表STOCK没有字段NAME_"},
        {"quoted name", [&] { (void)f.ObjectNameToId("\"BILLTYPE\"", "x"); }, "找不到数据表：\"BILLTYPE\""},
        {"ExecuteSQL", [&] { f.ExecuteSQL("DELETE FROM BILLDETAIL"); }, kSqlAdministratorOnly},
        {"GetDataSet", [&] { (void)f.GetDataSet("SELECT PASSWD FROM EMPLOYEES"); }, kSqlAdministratorOnly},
        {"GetDataSetWithCondition", [&] { (void)f.GetDataSetWithCondition("EMPLOYEES", "1=1"); }, kSqlAdministratorOnly},
        {"UpdateMultiData", [&] { f.UpdateMultiData(billDelta); }, kAdministratorOnly},
        {"UpdateData", [&] { (void)f.UpdateData(billDelta); }, kAdministratorOnly},
        {"ExecuteCommand", [&] { (void)f.ExecuteCommand("ANY", std::nullopt); }, kAdministratorOnly},
        {"SaveMenuContent", [&] { f.SaveMenuContent("", "", "<?xml version=\"1.0\"?><Menus/>"); }, kAdministratorOnly},
        {"SQLExecuteCommand", [&] { (void)f.SQLExecuteCommand("DELETE FROM STOCK"); }, kSqlAdministratorOnly},
    };
    for (const auto& c : cases) EXPECT_EQ(Refusal(c.call), c.refusal) << c.label;
    EXPECT_EQ(Fingerprint(), before);
    // The demo set starts without a menu file, so its absence shows that the refused save wrote
    // nothing.
    EXPECT_FALSE(std::filesystem::exists(menuFile));

    // the administrator's own table names pass the same check
    EXPECT_EQ(Refusal([&] { (void)admin_->service.GetDataSetWithCondition("RDB$PAGES", "1=1"); }), "找不到数据表：RDB$PAGES");
    // The administrator passes Guard, so this refusal comes from the table lookup. The trailing
    // "--" would cut off the rest of the statement if the name were used as it is.
    EXPECT_EQ(Refusal([&] { (void)admin_->service.GetDataSetWithCondition("BILL; DELETE FROM BILL --", "1=1"); }),
              "找不到数据表：BILL; DELETE FROM BILL --");
    EXPECT_EQ(Fingerprint(), before);
}

TEST_F(FrameworkTest, EmployeesLeaveTheirPasswordsInTheDatabase) {
    // by its name the table is the administrator's (the screens list employees through the lookups)
    auto clerk = As(kClerk);
    EXPECT_EQ(Refusal([&] { clerk->service.GetData(kvl::StringArray{"EMPLOYEES"}, std::nullopt); }), "只有系统管理员可以读取“EMPLOYEES”！");
    auto sets = data::readDatasets(admin_->service.GetData(kvl::StringArray{"EMPLOYEES"}, std::nullopt));
    ASSERT_EQ(sets.size(), 1u);
    // An index of -1 means the dataset has no such field at all, even for the administrator. The
    // record count below shows that rows did arrive.
    EXPECT_EQ(sets[0].fieldIndex("PASSWD"), -1);
    EXPECT_GT(sets[0].recordCount(), 0u);
}

TEST_F(FrameworkTest, MultiDataAppliesEveryDeltaInOrderInOneTransaction) {
    auto& f = admin_->service;
    const std::int64_t bill = 880100, line = 880101;
    // Builds a bill and one line for it. The two arguments let a caller spoil only the second
    // delta, by a line id already in use or by an unknown dataset name, while the first stays
    // valid.
    auto deltas = [&](std::int64_t lineId, const std::string& secondName) {
        auto sets = Empty(f, {"BILL", "BILLDETAIL"});
        sets[0].append();
        sets[0].setValue("ID_", bill);
        sets[0].setValue("CODE_", std::string("MD-880100"));
        sets[0].setValue("BILLDATE", zembra::fb::Timestamp::parse("2026-03-01 10:00:00"));
        sets[0].setValue("BILLTYPE_ID", std::int64_t(109));
        sets[0].post();
        sets[1].append();
        sets[1].setValue("ID_", lineId);
        sets[1].setValue("BILL_ID", bill);  // refers to the row of the first delta
        sets[1].setValue("QTY", 2.0);
        sets[1].post();
        std::vector<data::Delta> list{data::makeDelta(sets[0]), data::makeDelta(sets[1])};
        // Only the name on the delta changes; its rows and fields remain those of BILLDETAIL.
        list[1].name = secondName;
        return data::writeDeltas(list);
    };
    const std::string taken = Scalar("SELECT FIRST 1 ID_ FROM BILLDETAIL");
    const std::string before = Fingerprint();
    // the second delta fails (its line id is taken, or its dataset unknown): neither remains
    EXPECT_NE(Refusal([&] { f.UpdateMultiData(deltas(std::stoll(taken), "BILLDETAIL")); }), "<no error>");
    EXPECT_EQ(Refusal([&] { f.UpdateMultiData(deltas(line, "NOSUCHSET")); }), "找不到数据集：NOSUCHSET");
    EXPECT_EQ(Fingerprint(), before);
    // Asks for the bill by its id, because the first delta had been applied before the second one
    // failed.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL WHERE ID_ = 880100"), "0");

    f.UpdateMultiData({});  // no deltas: nothing to do
    // The lower-case name shows that the dataset is found without regard to case. The bill id is
    // the one from the failed attempts, free again since neither was committed.
    f.UpdateMultiData(deltas(line, "billdetail"));
    // The join finds the line only if both rows were written and BILL_ID points to the new bill.
    // The quantity 2.0 comes back with the four decimals of its column.
    EXPECT_EQ(Scalar("SELECT B.CODE_ || '/' || D.QTY FROM BILL B JOIN BILLDETAIL D ON D.BILL_ID = B.ID_ WHERE D.ID_ = 880101"),
              "MD-880100/2.0000");
    // inserts get both times from the server
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL WHERE ID_ = 880100 AND CD_ IS NOT NULL AND MD_ IS NOT NULL "
                     "AND DATEDIFF(MINUTE, CD_, CURRENT_TIMESTAMP) BETWEEN -1 AND 1"),
              "1");
}

TEST_F(FrameworkTest, HistoryPricesListTheAuditedLinesOfOneBillTypeInThePeriod) {
    const auto row = [&](const char* sql) { return Scalar(sql); };
    // Takes type, goods and partner from one existing audited line, so the search below has at
    // least one match. Joining with a NULL would make the whole text NULL, hence the two IS NOT
    // NULL conditions.
    const std::string sample = row("SELECT FIRST 1 B.BILLTYPE_ID || ';' || D.BASEGOODSID || ';' || B.PARTNER_ID FROM BILL B "
                                   "JOIN BILLDETAIL D ON D.BILL_ID = B.ID_ WHERE B.BILLSTATUS = 1 AND B.PARTNER_ID IS NOT NULL "
                                   "AND D.BASEGOODSID IS NOT NULL ORDER BY B.ID_");
    ASSERT_NE(sample, "<null>") << "the demo set has audited bills with lines";
    const auto parts = kv::CreateStringListFromString(sample);
    const std::int64_t type = std::stoll(parts.at(0)), goods = std::stoll(parts.at(1)), partner = std::stoll(parts.at(2));
    // The period is wide enough to leave the date condition without effect, so the plain SQL in
    // expected can do without one.
    const rm::DateTime from = kv::app::ToDateTime(zembra::fb::Timestamp::parse("2000-01-01"));
    const rm::DateTime to = kv::app::ToDateTime(zembra::fb::Timestamp::parse("2100-01-01"));
    auto fetch = [&](rm::Variant goodsId, rm::Variant partnerId) {
        kvl::TableRequestInfoArray info(1);
        // -1 sets no limit on the rows, unlike the 0 used in Empty; a cut-off answer could not
        // equal the full list.
        info[0].MaxRecords = -1;
        info[0].Parameters = kvl::DataParameterArray{{"GoodsId", goodsId}, {"STARTDATE", rm::Variant(from)}, {"ENDDATE", rm::Variant(to)},
                                                      {"PARTNERID", partnerId}, {"BILLTYPEID", rm::Variant(type)}};
        auto sets = data::readDatasets(admin_->service.GetData(kvl::StringArray{"HISTORYPRICES"}, info));
        // Holds one entry for each line, not each bill: a bill with two matching lines appears
        // twice. A plain set would hide a lost or doubled line.
        std::multiset<std::int64_t> bills;
        for (sets.at(0).first(); !sets[0].eof(); sets[0].next()) bills.insert(sets[0].value("BILLID").asInt64());
        return bills;
    };
    // Computes the same list by plain SQL on a connection of its own, past the service. The extra
    // conditions must begin with " AND ", as they are appended to the where clause.
    auto expected = [&](const std::string& extra) {
        std::multiset<std::int64_t> bills;
        fb::Attachment att = Attach();
        for (const auto& r : zembra::db::queryRows(att, "SELECT B.ID_ FROM BILLDETAIL D JOIN BILL B ON D.BILL_ID = B.ID_ WHERE "
                                                        "B.BILLSTATUS = 1 AND B.BILLTYPE_ID = " + std::to_string(type) + extra))
            bills.insert(std::stoll(r.at(0)));
        return bills;
    };
    const auto one = fetch(rm::Variant(goods), rm::Variant(partner));
    // Without this, two empty lists would count as equal and the next check would show nothing.
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, expected(" AND D.BASEGOODSID = " + std::to_string(goods) + " AND B.PARTNER_ID = " + std::to_string(partner)));
    // A NULL parameter lifts the filter, but lines without goods and bills without a partner still
    // stay out, so the expected list excludes them.
    EXPECT_EQ(fetch(rm::Variant(rm::Null{}), rm::Variant(rm::Null{})), expected(" AND B.PARTNER_ID IS NOT NULL AND D.BASEGOODSID IS NOT NULL"))
        << "a NULL goods or partner matches every one";
}

TEST_F(FrameworkTest, MenuContentIsTheMenuFileOfKvService) {
    auto& f = admin_->service;
    const std::string first = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Menus><Menu Caption=\"采购\"/></Menus>";
    const std::string second = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Menus><Menu Caption=\"销售\"/></Menus>";
    EXPECT_EQ(f.GetMenuContent("kv", "3"), "") << "no menu file yet";

    // A second proxy on the administrator's channel, so it uses the same login.
    kvl::TkvService_Proxy kvService(admin_->channel);
    f.SaveMenuContent("kv", "3", first);
    EXPECT_EQ(kvService.GetMenuData("", ""), first);
    const std::string stored = kv::ReadWholeFile(demo_->Folder() / "Menus.dat");
    EXPECT_EQ(stored.find("<?xml"), std::string::npos) << "written encrypted";

    kvService.SaveMenuData("", "", second);
    // The content saved through the other service comes back although the product code and version
    // differ from those of the first save.
    EXPECT_EQ(f.GetMenuContent("other", "9"), second);
    EXPECT_EQ(As(kClerk)->service.GetMenuContent("", ""), second) << "every user reads the menus";

    // a plain XML file put there by hand is read as it is, trimmed
    kv::WriteFileAtomically(demo_->Folder() / "Menus.dat", "\r\n  " + first + "  \r\n", 0600);
    EXPECT_EQ(f.GetMenuContent("", ""), first);
}

TEST_F(FrameworkTest, FreeSqlAndDefinitionForTheAdministrator) {
    auto& f = admin_->service;
    // GetDataSet: the free-query packet, the same as kvSystemService's
    const rm::Variant packet = f.GetDataSet("SELECT ID_, CODE_, NAME_ FROM ACCOUNT WHERE ID_ IN (183, -1) ORDER BY ID_");
    // get returns null when the variant holds another type, so the check comes before the bytes
    // are read.
    const auto* bytes = packet.get<rm::Binary>();
    ASSERT_NE(bytes, nullptr) << "a Binary variant";
    auto sets = data::readDatasets(*bytes);
    ASSERT_EQ(sets.size(), 1u);
    // A free query has no table to name its dataset, so the packet has this fixed name.
    EXPECT_EQ(sets[0].name(), "SQLData");
    // The id -1 matches no account, so the one record must be 183.
    ASSERT_EQ(sets[0].recordCount(), 1u);
    EXPECT_EQ(sets[0].value("CODE_").asString(), "1001");
    // The administrator passes Guard here; the statement is refused because it is not a query.
    EXPECT_EQ(Refusal([&] { (void)f.GetDataSet("DELETE FROM BILL"); }), "这里只能执行查询语句");

    // The lower-case name is found as ACCOUNT, and the condition is used as written after "where".
    auto rows = data::readDatasets(f.GetDataSetWithCondition("account", "CODE_ = '1001'"));
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].recordCount(), 1u);
    EXPECT_EQ(rows[0].value("ID_").asInt64(), 183);
    EXPECT_NE(Refusal([&] { (void)f.GetDataSetWithCondition("account", ""); }), "<no error>") << "a text ending in where";

    f.ExecuteSQL("UPDATE ACCOUNT SET PY_ = 'XJ' WHERE ID_ = 183");
    // The new value is read back apart from the service call, so the change must have been
    // committed.
    EXPECT_EQ(Scalar("SELECT PY_ FROM ACCOUNT WHERE ID_ = 183"), "XJ");

    const rm::Binary rodl = f.GetServerRODL();
    const std::string text(rodl.begin(), rodl.end());
    // The definition must arrive byte for byte as the library linked into the test holds it.
    EXPECT_EQ(text, std::string(kvl::library().definition));
    EXPECT_NE(text.find("kvFrameworkService"), std::string::npos);
    EXPECT_GT(f.GetId(), 0);
}

} // namespace
