// The system service over TCP with the generated proxies, on a fresh demo account set: the
// configuration document, ids and the common reads, who may do what (one refusal table), the
// period operations read back by plain SQL, and commission plans.
#include "server_fixture.hpp"

#include "kv/system/DBConfig.hpp"
#include "kv/posting/BillService.hpp"
#include "kv/system/SystemService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/remoting/event_receiver.hpp"

#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <map>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

constexpr std::int64_t kClerk = 10102;     // a demo employee without rights on the system screens
constexpr std::int64_t kManager = 10103;   // given rights by the tests

// The base class is constructed before the member, so the proxy is built on a channel whose login
// has already run. A refused login therefore throws out of this constructor, and the guard test
// catches that as a refusal of As(10105). Without a user argument the client logs in as user 0,
// whom the tests treat as the administrator.
struct SystemClient : kvtest::LoggedInChannel {
    explicit SystemClient(std::uint16_t port, std::int64_t user = 0) : LoggedInChannel(port, user), system(channel) {}
    kvl::TkvSystemService_Proxy system;
};

// Shared helpers for the tests below. They read and write the database by plain SQL beside the
// service, so what a call reports can be checked against what is really stored.
class SystemTest : public ServerTest {
protected:
    // Both services are registered before the base fixture sets up. The bill service is needed as
    // well because the period test posts a bill over the same channel as its system calls.
    void SetUp() override {
        kv::system::RegisterSystemService();
        kv::posting::RegisterBillServices();
        ServerTest::SetUp();
    }
    // Each call is a separate login on a connection of its own, so two calls for one user give two
    // sessions. The session tests count on this: a client kept in a variable counts as a client of
    // the account set, and one that logged out and was reset does not.
    std::unique_ptr<SystemClient> As(std::int64_t user) { return std::make_unique<SystemClient>(module_->Port(), user); }

    // Grants the user the open right of a screen.
    void Grant(std::int64_t user, std::int64_t actionId) {
        // The tests insert this row both before a login and in the middle of a session.
        // GenericWrites grants the right to a clerk who is already logged in and expects his next
        // call to pass, so a right must take effect without a new login.
        Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                std::to_string(user) + ", " + std::to_string(actionId) + ", 0, 1)");
    }
    // Reads the main shop 2 only. Values of the branch shop 7 or of shop 0 need their own query,
    // as at the end of the message test. The key goes into the SQL as it stands, so it must not
    // contain a quote.
    std::string Config(const std::string& key) {
        return Scalar("SELECT CURVALUE FROM SYSCONFIG WHERE SHOPID = 2 AND CONFIGTYPE = 0 AND NAME_ = '" + key + "'");
    }
    // A digest of what a refused call must not have changed.
    std::string Fingerprint() {
        // Counts show rows added or removed, while the configuration list and the sum of balances
        // also show changed values. RDB$DATABASE has exactly one row, which makes the subselects
        // one scalar. A test that needs the values of other columns appends its own list, as
        // GenericWrites does for PREFIX and UPLIMIT.
        return Scalar("SELECT (SELECT COUNT(*) FROM BILL) || '/' || (SELECT COUNT(*) FROM MONTHBALANCEHISTORY) || '/' || "
                      "(SELECT COUNT(*) FROM PERMIT) || '/' || (SELECT COUNT(*) FROM USERPERMIT) || '/' || "
                      "(SELECT LIST(CURVALUE, ',') FROM SYSCONFIG) || '/' || (SELECT SUM(TOTALREMAIN) FROM ACCOUNT) || '/' || "
                      "(SELECT COUNT(*) FROM PUSHMONEYPLAN) FROM RDB$DATABASE");
    }
    // The backups lie beside the folder of the database file, not inside it: a database at
    // root/data/x.fdb gives root/Backup.
    std::filesystem::path BackupFolder() { return std::filesystem::path(DatabasePath()).parent_path().parent_path() / "Backup"; }
    std::size_t Backups() {
        // With the error_code overload a folder that does not exist yet gives a count of 0 instead
        // of an exception. The year-close test needs that when it checks that a refused close made
        // no backup.
        std::error_code ec;
        std::size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(BackupFolder(), ec); !ec && it != std::filesystem::directory_iterator(); ++it) ++n;
        return n;
    }
};

// The right behind the refusal that names “系统授权”. Both ids fit a signed 64-bit value and stay
// positive, so Grant can write them in decimal.
constexpr std::int64_t kPermitAction = 0x6DDE42950104A00C;    // 系统授权
constexpr std::int64_t kPriorityAction = 0x5EA80EA400C7974C;  // 价格/折扣优先级设置

// --- the configuration document ------------------------------------------------------------------

TEST(DBConfigDocument, StoredValuesReadAsTheirTypeOrTheirDefault) {
    // One value followed both ways: the stored text becomes the document text, and that document
    // text becomes the stored text again. The last column differs from the first where the value
    // was not in its normal form.
    struct Case {
        const char* key;
        const char* stored;
        const char* document;
        const char* storedBack;
    };
    // A boolean is true for "1" alone, so a stored "2" reads as false and is saved back as "0".
    // Numbers that do not parse become 0. Dates are day numbers with the time as a fraction,
    // 46023.75 being 18:00 on 2026-01-01, and a date that is zero or unreadable becomes empty
    // instead of a default day.
    const std::vector<Case> cases = {
        {"CanNegtiveStock", "1", "true", "1"},
        {"CanNegtiveStock", "2", "false", "0"},
        {"CanNegtiveStock", "", "false", "0"},
        {"PromotionPricePriority", "3", "3", "3"},
        {"PromotionPricePriority", "three", "0", "0"},
        {"DefaultTaxRate", "13.5", "13.5", "13.5"},
        {"DefaultTaxRate", "13,5", "0", "0"},   // never read by a locale
        {"PeromidBeginDate", "46023", "46023", "46023"},
        {"PeromidBeginDate", "46023.75", "46023.75", "46023.75"},
        {"PeromidBeginDate", "2026-01-01", "", ""},
        {"PeromidBeginDate", "0", "", ""},
        {"PriceFormat", "0.00", "0.00", "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = '" + c.stored + "'");
        const auto* key = kv::system::FindConfigKey(c.key);
        // An assertion and not an expectation, because the next two lines dereference the pointer.
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(kv::system::DocumentText(*key, c.stored), c.document);
        EXPECT_EQ(kv::system::StoredText(*key, c.document), c.storedBack);
    }
    // The lookup ignores case and returns the key in its own spelling, while an unknown name gives
    // a null pointer. SaveDBConfig is tested for the same tolerance below with canSameName.
    EXPECT_EQ(kv::system::FindConfigKey("AUTOCOSTCHANGE")->Name, std::string("AutoCostChange"));
    EXPECT_EQ(kv::system::FindConfigKey("NoSuchKey"), nullptr);
    // A wrong root element and a root that is never closed end in the same exception type, so a
    // caller needs only one handler for a bad document.
    EXPECT_THROW(kv::system::ReadConfigDocument("<Other/>"), std::invalid_argument);
    EXPECT_THROW(kv::system::ReadConfigDocument("<Root>"), std::invalid_argument);
}

TEST_F(SystemTest, SaveThenLoadRoundTripsEveryKeyTypeAndLoadWritesNothing) {
    auto admin = As(0);
    // This key is set by SQL and left out of the document below. It must still be 1 after the
    // save, which shows that a save touches only the keys it is given.
    Execute("UPDATE SYSCONFIG SET CURVALUE = '1' WHERE NAME_ = 'AutoCostChange'");
    // Besides one value for each key type, the document has an unknown key, which must be skipped
    // without an error, and canSameName in a different case, which must land in the row
    // CanSameName.
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root><CanNegtiveStock>true</CanNegtiveStock><BarCodeFirst>0</BarCodeFirst>"
        "<VIPBirthPromptBeforeDays>7</VIPBirthPromptBeforeDays><DefaultTaxRate>3.25</DefaultTaxRate>"
        "<LastOpenBusinessDateTime>46100.5</LastOpenBusinessDateTime><PriceFormat>0.000</PriceFormat>"
        "<DefaultGoodsUnit>箱</DefaultGoodsUnit><NoSuchKey>x</NoSuchKey><canSameName>1</canSameName></Root>";
    admin->system.SaveDBConfig(2, doc);
    const std::map<std::string, std::string> stored = {
        {"CanNegtiveStock", "1"}, {"BarCodeFirst", "0"},    {"VIPBirthPromptBeforeDays", "7"}, {"DefaultTaxRate", "3.25"},
        {"LastOpenBusinessDateTime", "46100.5"}, {"PriceFormat", "0.000"}, {"DefaultGoodsUnit", "箱"}, {"CanSameName", "1"},
    };
    for (const auto& [key, value] : stored) EXPECT_EQ(Config(key), value) << key;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SYSCONFIG WHERE UPPER(NAME_) = 'NOSUCHKEY'"), "0");

    // The digest takes the row ids and MD_ along with the values, so a load that rewrote a row
    // could show up even when the value stayed the same.
    const std::string before = Scalar("SELECT LIST(ID_ || '=' || CURVALUE || '@' || MD_, ';') FROM SYSCONFIG");
    const std::string loaded = admin->system.LoadDBConfig(2);
    EXPECT_EQ(Scalar("SELECT LIST(ID_ || '=' || CURVALUE || '@' || MD_, ';') FROM SYSCONFIG"), before) << "a load writes nothing";
    EXPECT_EQ(Config("AutoCostChange"), "1");
    // The document has the typed form, not the stored one: BarCodeFirst was sent as 0 and comes
    // back as false. AutoCostChange and PeromidBeginDate were not in the saved document, so a load
    // returns more than the last save contained.
    for (const char* element : {"<CanNegtiveStock>true</CanNegtiveStock>", "<BarCodeFirst>false</BarCodeFirst>",
                                "<VIPBirthPromptBeforeDays>7</VIPBirthPromptBeforeDays>", "<DefaultTaxRate>3.25</DefaultTaxRate>",
                                "<LastOpenBusinessDateTime>46100.5</LastOpenBusinessDateTime>", "<PriceFormat>0.000</PriceFormat>",
                                "<DefaultGoodsUnit>箱</DefaultGoodsUnit>", "<AutoCostChange>true</AutoCostChange>",
                                "<PeromidBeginDate>46023</PeromidBeginDate>"})
        EXPECT_NE(loaded.find(element), std::string::npos) << element;
    EXPECT_NE(loaded.find("encoding=\"UTF-8\""), std::string::npos);

    // what was loaded saves back unchanged; a shop made starts with the main shop's values, and a
    // shop without rows has the root alone
    admin->system.SaveDBConfig(2, loaded);
    EXPECT_EQ(admin->system.LoadDBConfig(2), loaded);
    // The shop is inserted by plain SQL, and its configuration rows come with that insert and not
    // with the load: once they are deleted, the next load returns the bare root and does not make
    // them again. The equal texts also show that the document does not name its shop.
    Execute("INSERT INTO SHOP (ID_, NAME_) VALUES (77, '分店')");
    EXPECT_EQ(admin->system.LoadDBConfig(77), loaded);
    Execute("DELETE FROM SYSCONFIG WHERE SHOPID = 77");
    EXPECT_EQ(admin->system.LoadDBConfig(77), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root/>");
    // The element is never closed, so the document is refused as a whole. Only the mention of XML
    // is checked, not the full wording.
    EXPECT_NE(Refusal([&] { admin->system.SaveDBConfig(2, "<Root><CanNegtiveStock>1</Root>"); }).find("XML"), std::string::npos);
}

// Another client learns of a saved configuration by a message of type 6 and reads it again. Only a
// save that changes a value tells anyone; it tells the sessions that work in the shop whose values
// changed (all of them for a value of no shop), and a session that has not read its message yet
// gets no second one however many saves follow. Each row: the saves, what each listening session
// then has waiting, and whether the stored configuration changed.
TEST_F(SystemTest, ASavedConfigurationTellsTheShopsOtherSessionsOnceAndOnlyWhenAValueChanged) {
    AddBranchShop({17101});
    auto admin = As(0);
    auto clerk = As(kClerk);
    // Whoever listens: a session of the main shop 2 and one of the branch shop 7, each polling its
    // events over its own connection as a client does.
    struct Listener {
        // The parameter is empty after the move, so the receiver must take its channel from the
        // member, which is initialised first because it is declared first. The handler keeps the
        // address of this object, so a Listener must stay where it was built and must not be moved
        // or copied.
        explicit Listener(std::unique_ptr<SystemClient> c) : client(std::move(c)), events(client->channel, "kvLibrary") {
            events.addHandler("SendMessageSink", [this](const rm::Message& event) { kvl::TSendMessageSink_Invoker::dispatch(event, sink); });
        }
        // The configuration messages waiting for the session.
        int Waiting() {
            // Polling takes the waiting messages away, so two calls in a row do not report the
            // same message twice. The case loop uses this to empty both sessions before each row.
            sink.configSaved = 0;
            events.poll();
            return sink.configSaved;
        }
        struct Sink : kvl::ISendMessageSink {
            int configSaved = 0;
            void NotifyMessage(const std::string& xml) override {
                // Messages of other types may arrive on the same sink and are not counted.
                if (xml.find("Type=\"6\"") != std::string::npos) ++configSaved;
            }
        } sink;
        std::unique_ptr<SystemClient> client;
        rm::EventReceiver events;
    };
    Listener mainShop(As(kManager)), branch(As(17101));
    const auto stored = [&] { return Scalar("SELECT LIST(ID_ || '=' || CURVALUE || '@' || MD_, ';') FROM SYSCONFIG"); };
    // Read once before the table runs. The row that saves it back is a clerk's save of unchanged
    // values, which must pass without the right and tell nobody.
    const std::string loaded = clerk->system.LoadDBConfig(2);
    // The returned closure keeps its own copies of the count and the callable, because the lambda
    // passed in is a temporary that is gone by the time the case runs. The index goes to each save
    // so that a row can alternate its value.
    const auto times = [](int n, const std::function<void(int)>& save) { return [n, save] { for (int i = 0; i < n; ++i) save(i); }; };
    const auto flag = [](const char* key, bool on) { return "<Root><" + std::string(key) + ">" + (on ? "true" : "false") + "</" + key + "></Root>"; };

    struct Case {
        const char* name;
        std::function<void()> saves;
        std::string refusal;       // empty: none
        int toMainShop, toBranch;  // messages waiting afterwards
        bool changes;
    };
    // The rows run in order on one database and build on each other: the last one repeats the save
    // before it and so must change nothing. In the row of 100 changes the value is true for even i
    // and false for odd i. It ends at i = 99 with false, and the listener has still only one
    // message waiting.
    const Case cases[] = {
        {"100 empty saves of a clerk without the right", times(100, [&](int) { clerk->system.SaveDBConfig(2, "<Root/>"); }), "", 0, 0, false},
        {"what was loaded, saved back", times(3, [&](int) { clerk->system.SaveDBConfig(2, loaded); }), "", 0, 0, false},
        {"a change without the right", [&] { clerk->system.SaveDBConfig(2, flag("CanNegtiveStock", true)); }, "您没有修改系统配置的权限！", 0, 0, false},
        {"100 changes of the start-up switch, which is anyone's",
         times(100, [&](int i) { clerk->system.SaveDBConfig(2, flag("WarnOnStart", i % 2 == 0)); }), "", 1, 0, true},
        {"a change of the main shop's values", [&] { admin->system.SaveDBConfig(2, flag("CanNegtiveStock", true)); }, "", 1, 0, true},
        {"a change of the branch's values", [&] { admin->system.SaveDBConfig(7, flag("CanNegtiveStock", true)); }, "", 0, 1, true},
        {"a change of no shop's values", [&] { admin->system.SaveDBConfig(0, flag("CanNegtiveStock", true)); }, "", 1, 1, true},
        {"the same saved again", [&] { admin->system.SaveDBConfig(0, flag("CanNegtiveStock", true)); }, "", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties both sessions first, so that the counts below belong to this row alone and a
        // message left unread does not hold back the next one.
        mainShop.Waiting();
        branch.Waiting();
        const std::string before = stored();
        // Refusal returns the text "<no error>" when the call goes through, so a row without a
        // message is compared with that text.
        EXPECT_EQ(Refusal(c.saves), c.refusal.empty() ? "<no error>" : c.refusal);
        EXPECT_EQ(mainShop.Waiting(), c.toMainShop);
        EXPECT_EQ(branch.Waiting(), c.toBranch);
        if (c.changes) EXPECT_NE(stored(), before);
        else EXPECT_EQ(stored(), before);
    }
    EXPECT_EQ(Config("WarnOnStart"), "0");
    EXPECT_EQ(Config("CanNegtiveStock"), "1");
    EXPECT_EQ(Scalar("SELECT CURVALUE FROM SYSCONFIG WHERE SHOPID = 7 AND NAME_ = 'CanNegtiveStock'"), "1");
    EXPECT_EQ(Scalar("SELECT CURVALUE FROM SYSCONFIG WHERE SHOPID = 0 AND NAME_ = 'CanNegtiveStock'"), "1");
}

// One user logged in many times over, each call slow (it waits for a row another transaction
// holds): his calls hold his share of the account set's pooled connections and no more; his next
// call waits for one of his own, while another user's call is served at once. Once the rows are
// free every call of his is served, the waiting one too.
TEST_F(SystemTest, OneUsersSlowCallsHoldTheirShareOfThePoolAndAnotherUserIsStillServed) {
    const auto share = static_cast<std::size_t>(module_->Config().MaxConnectionsPerUser);
    // The test opens share + 1 logins and threads and needs as many switches, so a large
    // configured share stops it here.
    ASSERT_LT(share, 50u);
    // each call turns over a switch of its own, whose row the test holds
    std::vector<std::pair<std::string, bool>> switches;
    {
        // The block ends this reading transaction and its attachment before the rows are locked
        // further down.
        fb::Attachment att = Attach();
        fb::Transaction tr(att);
        fb::Statement st(att, tr, "SELECT NAME_, CURVALUE FROM SYSCONFIG WHERE SHOPID = 2 AND CONFIGTYPE = 0 AND CURVALUE IN ('0', '1')");
        st.open(tr);
        while (st.fetch() && switches.size() <= share) {
            // Other key types can also hold 0 or 1, so the key's type is checked too. The
            // comparison through Config makes sure that the key's own spelling finds the same row.
            // Each pair keeps the opposite of the stored value, so every save is a real change
            // that has to write its row.
            const auto* key = kv::system::FindConfigKey(st.getString(0));
            if (key && key->Type == kv::system::ConfigKeyType::Boolean && Config(key->Name) == st.getString(1))
                switches.emplace_back(key->Name, st.getString(1) == "0");
        }
    }
    ASSERT_EQ(switches.size(), share + 1);
    std::vector<std::unique_ptr<SystemClient>> admins;
    // All logins are made before the rows are held, so only the saves have to wait and a slow
    // login cannot blur the counts.
    for (std::size_t i = 0; i <= share; ++i) admins.push_back(As(0));
    auto clerk = As(kClerk);
    const auto pool = module_->Connections().pool("Demo");
    const std::string admin = kv::app::TServerDataModule::ConnectionHolder(0);

    // A future from std::async waits for its thread in its destructor. Locals are destroyed in
    // reverse order, so the holding transaction goes first and frees the rows. Declared the other
    // way round, a failed assertion would leave the test waiting for saves that can never finish.
    std::vector<std::future<std::string>> saves;  // ends after the holding transaction (a failed check rolls it back)
    fb::Attachment att = Attach();
    fb::Transaction holding(att);
    // Setting each value to itself changes nothing but makes this transaction the writer of every
    // row of shop 2. A save from another connection must then wait until the transaction ends.
    att.executeImmediate(holding, "UPDATE SYSCONFIG SET CURVALUE = CURVALUE WHERE SHOPID = 2");
    // Each thread has its own client and its own switch, so the saves share no channel and do not
    // wait for each other's rows. The index is captured by value because the loop variable moves
    // on while the threads run.
    for (std::size_t i = 0; i <= share; ++i)
        saves.push_back(std::async(std::launch::async, [&, i] {
            const auto& [key, on] = switches[i];
            return Refusal([&] { admins[i]->system.SaveDBConfig(2, "<Root><" + key + ">" + (on ? "true" : "false") + "</" + key + "></Root>"); });
        }));
    // his share lent, and one more call of his waiting for it
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a bound, not a measure
    // Both counts must hold in the same pass: with a share of 4, five calls are running, four of
    // them holding a connection and one waiting. When the deadline passes the loop just ends, and
    // the assertions below report which count was wrong.
    while (!(pool->heldBy(admin) == share && pool->waitingCount() == 1) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(pool->heldBy(admin), share);
    ASSERT_EQ(pool->waitingCount(), 1u);
    // A load only reads, so the held rows do not stop it. It needs only a connection, which the
    // waiting call of the other user must not keep from it. The two counts that follow show that
    // serving it moved nothing for the first user.
    EXPECT_NE(clerk->system.LoadDBConfig(2).find("<Root>"), std::string::npos) << "another user is served";
    EXPECT_EQ(pool->heldBy(admin), share);
    EXPECT_EQ(pool->waitingCount(), 1u);

    // The rollback leaves no new row version behind, so the waiting saves go on without a
    // conflict. The call still queued gets its connection when one of the others gives its own
    // back.
    holding.rollback();
    for (auto& save : saves) EXPECT_EQ(save.get(), "<no error>");
    EXPECT_EQ(pool->heldBy(admin), 0u);
    for (const auto& [key, on] : switches) EXPECT_EQ(Config(key), on ? "1" : "0") << key;
}

// --- common operations ---------------------------------------------------------------------------

TEST_F(SystemTest, IdsTimeFieldsAndBillTypes) {
    auto clerk = As(kClerk);
    // GetStepId returns the first id of a block and reserves the rest. If the block starts at 100,
    // the ids 100 to 104 belong to the caller, the next call gives 105 and GetId gives 106.
    // Anything else drawing ids between these calls would break the sums.
    const auto block = clerk->system.GetStepId(5);
    EXPECT_EQ(clerk->system.GetStepId(1), block + 5);
    EXPECT_EQ(clerk->system.GetId(), block + 6);

    const auto now = rm::DateTime::now().millis();
    // Client and server run on one clock here, and the minute of tolerance only allows for a slow
    // run.
    EXPECT_NEAR(double(clerk->system.GetServerTime().millis()), double(now), 60000.0);
    EXPECT_FALSE(clerk->system.IsPostingBill());
    EXPECT_EQ(clerk->system.GetQueryParamObject(0)->size(), 0u);
    EXPECT_EQ(clerk->system.GetQueryParamObject(3)->size(), 3u);

    // the first six characters are a prefix the client adds; shorter names are used whole
    const auto fields = *clerk->system.GetTableFields("TABLE_SHOP");
    EXPECT_EQ(fields.front(), "ID_");
    EXPECT_NE(std::find(fields.begin(), fields.end(), "TELEPHONE02"), fields.end());
    EXPECT_EQ(clerk->system.GetTableFields("ACTIONS")->size(), 0u) << "seven characters leave only \"S\"";
    EXPECT_EQ(clerk->system.GetTableFields("SHOP")->size(), fields.size());

    auto types = data::readDatasets(clerk->system.GetBillTypeData(2));
    ASSERT_EQ(types.size(), 1u);
    EXPECT_GT(types[0].recordCount(), 40u);
    // Types 1670 and 1671 must not be offered in this list. The year-close test below uses 1670
    // for its draft retail bill.
    for (types[0].first(); !types[0].eof(); types[0].next()) {
        const auto id = types[0].value("ID_").asInt64();
        EXPECT_NE(id, 1670);
        EXPECT_NE(id, 1671);
    }

    clerk->system.SaveSysLog("关闭了月结存窗口");
    EXPECT_EQ(Scalar("SELECT USERID || ':' || LOGTEXT FROM SYSLOG"), std::to_string(kClerk) + ":关闭了月结存窗口");
    clerk->system.LogPrint(0, 41100, "销售出库单");
    clerk->system.LogPrint(0, 41100, "销售出库单");
    EXPECT_EQ(clerk->system.GetBillPrintCount(41100), 2);
    EXPECT_EQ(clerk->system.GetBillPrintCount(41200), 0);
    EXPECT_EQ(Scalar("SELECT LIST(DISTINCT OPERATOR_ID) FROM PRINTLOG"), std::to_string(kClerk)) << "the operator is the session's user";
}

TEST_F(SystemTest, PriceManagerStockLimitsPrintCaptionsAndPartnerRights) {
    auto clerk = As(kClerk);
    // Gives the record count as text, so that it compares directly with the text Scalar returns.
    const auto rows = [](const rm::Binary& stream, std::size_t at = 0) {
        return std::to_string(data::readDatasets(stream).at(at).recordCount());
    };
    struct Goods {
        std::int64_t classId;
        const char* text;
        bool lineMode;
        bool onlyBase;
        const char* expected;   // the same selection in plain SQL
    };
    // A class of -1 means no class filter. With lineMode a class includes its subclasses, so 10701
    // also brings 10702 to 10704, while without it only the goods directly in the class count. The
    // text matches PY_ without regard to case, any part of the name, or the barcode.
    const std::vector<Goods> goods = {
        {-1, "", false, false, "SELECT COUNT(*) FROM GOODS"},
        {-1, "", false, true, "SELECT COUNT(*) FROM GOODS WHERE ID_ = BASEGOODSID"},
        {10701, "", false, false, "SELECT COUNT(*) FROM GOODS WHERE GOODSCLASS_ID = 10701"},
        {10701, "", true, false, "SELECT COUNT(*) FROM GOODS WHERE GOODSCLASS_ID IN (10701, 10702, 10703, 10704)"},
        {-1, "kqs", false, false, "SELECT COUNT(*) FROM GOODS WHERE PY_ = 'KQS'"},
        {-1, "kqs", false, true, "SELECT COUNT(*) FROM GOODS WHERE PY_ = 'KQS' AND ID_ = BASEGOODSID"},
        {-1, "矿泉", false, false, "SELECT COUNT(*) FROM GOODS WHERE NAME_ LIKE '%矿泉%'"},
        {-1, "6900001001020", false, false, "SELECT COUNT(*) FROM GOODS WHERE BARCODE = '6900001001020'"},
        {10706, "100101", true, false, "SELECT 0 FROM RDB$DATABASE"},
    };
    for (const auto& g : goods) {
        SCOPED_TRACE(std::to_string(g.classId) + " '" + g.text + "'");
        EXPECT_EQ(rows(clerk->system.GetGoodsForPriceManager(g.classId, g.text, g.lineMode, g.onlyBase)), Scalar(g.expected));
    }
    // Guards the lineMode row above: were the subclasses empty, that row would pass even if
    // lineMode did nothing.
    EXPECT_NE(Scalar("SELECT COUNT(*) FROM GOODS WHERE GOODSCLASS_ID IN (10702, 10703, 10704)"), "0");

    // stock limits: by class with no text, by text across classes without stopped goods
    Execute("DELETE FROM STOCKLIMIT");
    // Two limits in class 10702, one of which belongs to goods that are stopped right after.
    // Without text the class lists both, and its parent 10701 lists none because the call does not
    // go down the tree. With text the class is ignored and the stopped goods drop out, so "kqs"
    // finds one and "绿茶" none.
    Execute("INSERT INTO STOCKLIMIT (GOODS_ID, STOREHOUSE_ID, UPLIMIT, DOWNLIMIT, GOODSCLASS_ID) VALUES (30010, 10301, 100, 5, 10702)");
    Execute("INSERT INTO STOCKLIMIT (GOODS_ID, STOREHOUSE_ID, UPLIMIT, DOWNLIMIT, GOODSCLASS_ID) VALUES (30020, 10301, 100, 5, 10702)");
    Execute("UPDATE GOODS SET STOPED = 1 WHERE ID_ = 30020");
    EXPECT_EQ(rows(clerk->system.GetStockLimitGoods(10301, 10702, "")), "2");
    EXPECT_EQ(rows(clerk->system.GetStockLimitGoods(10301, 10701, "")), "0");
    EXPECT_EQ(rows(clerk->system.GetStockLimitGoods(10301, 10701, "kqs")), "1");
    EXPECT_EQ(rows(clerk->system.GetStockLimitGoods(10301, 10701, "绿茶")), "0");
    // The fill offers goods that have no limit yet: base goods of the class that are not stopped.
    // 30010 is left out because it has its limit, and 30020 by being stopped.
    EXPECT_EQ(rows(clerk->system.FillStockLimitGoods(10301, 10702, "")),
              Scalar("SELECT COUNT(*) FROM GOODS WHERE GOODSCLASS_ID = 10702 AND ID_ = BASEGOODSID AND STOPED = 0 AND ID_ <> 30010"));
    EXPECT_EQ(rows(clerk->system.FillStockLimitGoods(10301, 0, "kqs")), "0") << "the goods has its limit already";

    // print captions: per action for the bill and its lines, for every action for partner and extra
    for (const char* row : {"5, 'BILL'", "5, 'BILLDETAIL'", "6, 'BILL'", "6, 'BILLPARTNER'", "7, 'BILLEXTRA'", "8, 'GOODS'"})
        Execute(std::string("INSERT INTO REPORT_ALIASES (ID_, ACTION_ID, TABLENAME, FIELDNAME, CAPTION) VALUES "
                            "(GEN_ID(GEN_KESTREL_ID, 1), ") + row + ", 'NAME_', '名称')");
    auto aliases = data::readDatasets(clerk->system.GetBillPrintAliases(5, std::nullopt));
    std::vector<std::string> got;
    for (const auto& d : aliases) got.push_back(d.name() + ":" + std::to_string(d.recordCount()));
    // Asked for action 5, the call leaves out the BILL caption of action 6, so BillAliases has one
    // row and not two. The partner and extra captions come from actions 6 and 7 and still appear.
    EXPECT_EQ(got, (std::vector<std::string>{"BillAliases:1", "DetailAliases:1", "PartnerAliases:1", "ExtraAliases:1"}));
    EXPECT_EQ(rows(clerk->system.GetBaseInfoPrintAliases("goods")), "1");
    EXPECT_EQ(rows(clerk->system.GetReportAliasesDataSet("goods")), "0");

    // partner rights: the administrator may use any, even one that does not exist
    auto admin = As(0);
    EXPECT_TRUE(admin->system.HasPartnerPermit(999999, false));
    EXPECT_EQ(Refusal([&] { clerk->system.HasPartnerPermit(999999, false); }), "往来单位信息不存在！");
    const std::string partnerClass = Scalar("SELECT PARTNERCLASS_ID FROM PARTNER WHERE ID_ = 10501");
    // The right is held per partner class, not per partner, so granting the partner's class is
    // enough. With true as the second argument the id is itself a class id and no partner is
    // looked up.
    Execute("DELETE FROM PERMIT_PARTNERCLASS WHERE USER_ID = " + std::to_string(kClerk));
    EXPECT_FALSE(clerk->system.HasPartnerPermit(10501, false));
    Execute("INSERT INTO PERMIT_PARTNERCLASS (ID_, USER_ID, PARTNERCLASS_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
            std::to_string(kClerk) + ", " + partnerClass + ")");
    EXPECT_TRUE(clerk->system.HasPartnerPermit(10501, false));
    EXPECT_TRUE(clerk->system.HasPartnerPermit(std::stoll(partnerClass), true));

    // a partner that has gone longer without a posted sale than its order interval
    Execute("UPDATE PARTNER SET ORDERDAYS = NULL");
    EXPECT_FALSE(clerk->system.HasOrderDaysOver());
    Execute("UPDATE PARTNER SET ORDERDAYS = 2 WHERE ID_ = (SELECT FIRST 1 PARTNER_ID FROM BILL WHERE BILLTYPE_ID = 109 AND BILLSTATUS = 1)");
    EXPECT_TRUE(clerk->system.HasOrderDaysOver());
}

// --- who may do what -------------------------------------------------------------------------------

TEST_F(SystemTest, RefusalsWriteNothing) {
    // Both clients stay logged in for the whole test. The administrator's whole-set operations
    // fail because of the clerk's session, while the clerk's own attempts report the missing right
    // instead, so the right is checked before the number of clients.
    auto admin = As(0);
    auto clerk = As(kClerk);
    const auto date = rm::DateTime::fromCivil(2026, 1, 31);
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    const std::string notAdmin = "只有系统管理员可以直接执行 SQL 语句！";
    // The last two rows mark the border of free SQL. A lone p_permit_copy call is recognised and
    // asks only for the rights screen's right, but with a second statement behind it the text
    // counts as free SQL and is left to the administrator.
    const std::vector<Case> cases = {
        // a second client works in the account set: each whole-set operation keeps its own last mark
        {"month close", [&] { admin->system.MonthBalance("一月", date, "", 2); },
         "系统检查到有其它客户端程序正在操作本账套，不能进行月结操作!"},
        {"undo", [&] { admin->system.UnMonthBalance(20654, 2); }, "系统检查到有其它客户端程序正在操作本账套，不能进行反月结操作"},
        {"year close", [&] { admin->system.YearBalance(true, true, true, true); },
         "系统检查到有其它客户端程序正在操作本账套，不能进行年结存操作！"},
        {"opening", [&] { admin->system.OpenBusiness(2, date); }, "系统检查到有其它客户端程序正在操作本账套，不能进行开账操作!"},
        {"rebuild", [&] { admin->system.ProfileReset(2, true, true, true, true); },
         "系统检查到有其它客户端程序正在操作本账套，不能进行重建操作！"},
        // screen rights
        {"month close without the right", [&] { clerk->system.MonthBalance("一月", date, "", 2); }, "您没有“月结存”的权限！"},
        {"year close without the right", [&] { clerk->system.YearBalance(true, true, true, true); }, "您没有“年结存”的权限！"},
        {"another user's rights", [&] { clerk->system.GetPermit(kManager, std::nullopt); }, "您没有“系统授权”的权限！"},
        {"one's own options", [&] { clerk->system.SetUserPermit(kClerk, "查看成本", rm::Variant(std::string("1"))); },
         "您没有“系统授权”的权限！"},
        {"configuration", [&] { clerk->system.SaveDBConfig(2, "<Root><CanNegtiveStock>true</CanNegtiveStock></Root>"); },
         "您没有修改系统配置的权限！"},
        {"price priorities without their right",
         [&] { clerk->system.SaveDBConfig(2, "<Root><PrePricePriority>1</PrePricePriority></Root>"); }, "您没有修改系统配置的权限！"},
        {"another shop", [&] { clerk->system.LoadDBConfig(3); }, "您没有查看该门店数据的权限！"},  // the call gate's
        {"commission plan", [&] { clerk->system.DeletePushMoneyPlan(1); }, "只有系统管理员可以执行此操作！"},
        {"schema command", [&] { clerk->system.ExecuteCommand("P_MONTHBALANCE", std::nullopt); }, "只有系统管理员可以执行此操作！"},
        // free SQL
        {"select", [&] { clerk->system.GetDataSet("SELECT * FROM EMPLOYEES"); }, notAdmin},
        {"statement", [&] { clerk->system.ExecuteSQL("UPDATE SYSCONFIG SET CURVALUE = '1'"); }, notAdmin},
        {"copy without the right", [&] { clerk->system.ExecuteSQLWithTransaction("execute procedure p_permit_copy(10101, 10103)"); },
         "您没有“系统授权”的权限！"},
        {"copy with more", [&] { clerk->system.ExecuteSQL("execute procedure p_permit_copy(10101, 10103); delete from bill"); }, notAdmin},
    };
    // Taken once and compared after every row, so a row that wrote something is named by its
    // trace. All later rows would then fail as well, and the first failure is the one to read.
    const std::string before = Fingerprint();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refusal(c.call), c.message);
        EXPECT_EQ(Fingerprint(), before);
    }
    // GetDataSet runs queries only, even for the administrator, and a result set arrives as a
    // binary stream inside the variant.
    EXPECT_EQ(admin->system.GetDataSet("SELECT 1 AS ONE FROM RDB$DATABASE").kind(), rm::Variant::Kind::Binary);
    EXPECT_EQ(Refusal([&] { admin->system.GetDataSet("DELETE FROM BILL"); }), "这里只能执行查询语句");

    // the alarm window's start-up switch is anyone's; its value reaches the table
    clerk->system.SaveDBConfig(2, "<Root><WarnOnStart>false</WarnOnStart><CanNegtiveStock>false</CanNegtiveStock></Root>");
    EXPECT_EQ(Config("WarnOnStart"), "0");
}

TEST_F(SystemTest, ARightsManagerCopiesRightsAndTheGuardHoldsLoginsOff) {
    Grant(kManager, kPermitAction);
    Grant(kManager, kPriorityAction);
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), '查看成本', '1', 10101)");
    auto manager = As(kManager);
    // The copy runs from the first user id to the second and covers both the screen rights and the
    // named options. The manager sends it in capitals and other calls in lower case, and both
    // spellings are recognised.
    manager->system.ExecuteSQLWithTransaction("EXECUTE PROCEDURE P_PERMIT_COPY(10101, 10104)");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PERMIT WHERE USER_ID = 10104"), Scalar("SELECT COUNT(*) FROM PERMIT WHERE USER_ID = 10101"));
    EXPECT_EQ(Scalar("SELECT \"VALUE\" FROM USERPERMIT WHERE USERID = 10104 AND NAME_ = '查看成本'"), "1");
    // User 0 as the target is refused even to someone who holds the right.
    EXPECT_EQ(Refusal([&] { manager->system.ExecuteSQL("execute procedure p_permit_copy(10101, 0)"); }),
              "不能把权限复制给系统管理员或用户自己！");
    // A fixed clean-up statement that a rights manager may run without being the administrator. It
    // removes partner class rights whose class no longer exists.
    manager->system.ExecuteSQL("delete from PERMIT_PARTNERCLASS  pp where not exists (select 1 from sysclasses c where "
                               "c.CLASSTYPE = 'PARTNERCLASS' and pp.PARTNERCLASS_ID = c.ID_)");
    manager->system.SetUserPermit(10104, "允许零售退货", rm::Variant(std::string("0")));
    EXPECT_EQ(Scalar("SELECT \"VALUE\" FROM USERPERMIT WHERE USERID = 10104 AND NAME_ = '允许零售退货'"), "0");
    auto rights = data::readDatasets(manager->system.GetPermit(10104, std::nullopt));
    std::vector<std::string> names;
    for (const auto& d : rights) names.push_back(d.name());
    // The order of the datasets is part of the contract: the checks below and the deltas in
    // GenericWrites address them by position, with USERPERMIT at 3 and PERMIT_PARTNERCLASS at 6.
    EXPECT_EQ(names, (std::vector<std::string>{"PERMIT", "PERMIT_SHOP", "PERMIT_STOREHOUSE", "USERPERMIT", "STOREHOUSE",
                                               "PARTNERCLASS", "PERMIT_PARTNERCLASS"}));
    EXPECT_EQ(std::to_string(rights[3].recordCount()), Scalar("SELECT COUNT(*) FROM USERPERMIT WHERE USERID = 10104"));
    EXPECT_EQ(rights[4].recordCount(), std::stoul(Scalar("SELECT COUNT(*) FROM STOREHOUSE WHERE ID_ > 0")));
    manager->system.SaveDBConfig(2, "<Root><PrePricePriority>1</PrePricePriority><TracePricePriority>3</TracePricePriority></Root>");
    EXPECT_EQ(Config("PrePricePriority"), "1");
    // The manager must be gone before the next part, because a hold is granted only while the
    // account set has a single client.
    manager->login.Logout();
    manager.reset();

    // while a whole-set operation holds the account set, logins to it are refused
    auto clerk = As(kClerk);
    // The session list is reached directly in the server's process, so the hold can be taken
    // without starting a real period operation. The set's name is matched without regard to case,
    // "demo" and "Demo" being one hold.
    auto& sessions = kv::server::SessionObjectList();
    ASSERT_TRUE(sessions.HoldAccountSet("demo")) << "the clerk is the set's only client";
    EXPECT_FALSE(sessions.HoldAccountSet("Demo")) << "one hold at a time";
    EXPECT_EQ(Refusal([&] { As(10105); }), "login: 账套正在进行期间处理，请稍后再登录！");
    sessions.ReleaseAccountSet("Demo");
    // The variable keeps the second session open. Were the client dropped at once, the next hold
    // would see one client again and succeed.
    auto other = As(10105);
    EXPECT_FALSE(sessions.HoldAccountSet("Demo")) << "two clients";
    EXPECT_EQ(Refusal([&] { clerk->system.UnMonthBalance(1, 2); }), "您没有“月结存”的权限！");
}

TEST_F(SystemTest, GenericWritesAnswerToTheScreenThatOwnsTheDataset) {
    // Gives the clerk an option row, so that dataset 3 of his own rights has a first row to edit.
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), '查看成本', '0', " +
            std::to_string(kClerk) + ")");
    auto clerk = As(kClerk);
    // a changed first row of a dataset the clerk may read, as its delta
    const auto changed = [](const rm::Binary& stream, std::size_t at, const char* field, data::Value value) {
        auto sets = data::readDatasets(stream);
        auto& d = sets.at(at);
        d.first();
        d.edit();
        d.setValue(field, value);
        d.post();
        const std::vector<data::Delta> deltas{data::makeDelta(d)};
        return data::writeDeltas(deltas);
    };
    const auto ownRights = [&] { return clerk->system.GetPermit(kClerk, std::nullopt); };
    struct Case {
        const char* dataset;
        // Kept as a function because building a delta already calls the server. The loop runs it
        // outside Refusal, so a failed read breaks the test instead of passing for the expected
        // refusal.
        std::function<rm::Binary()> delta;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"USERPERMIT", [&] { return changed(ownRights(), 3, "VALUE", std::string("1")); }, "您没有“系统授权”的权限！"},
        {"PERMIT_PARTNERCLASS", [&] { return changed(ownRights(), 6, "PARTNERCLASS_ID", std::int64_t(1)); }, "您没有“系统授权”的权限！"},
        {"BILLTYPE", [&] { return changed(clerk->system.GetBillTypeData(2), 0, "PREFIX", std::string("X")); }, "您没有“系统配置”的权限！"},
        {"STOCKLIMIT", [&] { return changed(clerk->system.GetStockLimitGoods(10301, 10702, ""), 0, "UPLIMIT", 1.0); },
         "您没有“商品库存上下限报警设置”的权限！"},
    };
    const std::string before = Fingerprint() + Scalar("SELECT LIST(PREFIX) || (SELECT LIST(UPLIMIT) FROM STOCKLIMIT) FROM BILLTYPE");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataset);
        const auto delta = c.delta();
        EXPECT_EQ(Refusal([&] { clerk->system.UpdateData(delta); }), c.message);
    }
    EXPECT_EQ(Fingerprint() + Scalar("SELECT LIST(PREFIX) || (SELECT LIST(UPLIMIT) FROM STOCKLIMIT) FROM BILLTYPE"), before);

    // with the rights screen's right the same change is written, the quoted column included
    Grant(kClerk, kPermitAction);
    // The clerk's session is the one from before the grant, and the delta is built like the
    // refused one. Only the right has changed, so the earlier refusal was not due to the data.
    clerk->system.UpdateData(changed(ownRights(), 3, "VALUE", std::string("1")));
    EXPECT_EQ(Scalar("SELECT \"VALUE\" FROM USERPERMIT WHERE USERID = " + std::to_string(kClerk) + " AND NAME_ = '查看成本'"), "1");
}

// --- periods ---------------------------------------------------------------------------------------

class Periods : public SystemTest {
protected:
    // The identity on every account of the shop.
    std::string IdentityBreaks() {
        // Counts the accounts that break the rule; "0" means the books agree. With an opening
        // balance of 100, a debit of 30 and a credit of 10, an account of direction 1 must stand
        // at 120 and one of direction -1 at 80. Missing amounts count as 0 and a missing direction
        // as 1.
        return Scalar("SELECT COUNT(*) FROM ACCOUNT WHERE SHOP_ID = 2 AND COALESCE(TOTALREMAIN, 0) <> COALESCE(INIREMAIN, 0) + "
                      "(COALESCE(DEBIT, 0) - COALESCE(CREDIT, 0)) * COALESCE(DIRECTION, 1)");
    }
    // Takes an SQL expression over ACCOUNT, not just a column name. The inner select sorts by ID_,
    // so that lists taken at different moments can be compared as text.
    std::string Accounts(const char* columns) {
        return Scalar(std::string("SELECT LIST(ID_ || ':' || ") + columns + ", ';') FROM (SELECT * FROM ACCOUNT WHERE SHOP_ID = 2 ORDER BY ID_)");
    }
};

// One long run over a single database: close, undo, close again, year close, opening, rebuild.
// Each step starts from what the last one left, and the balances saved in remains serve as the
// yardstick up to the last rebuild, so steps cannot be moved or dropped on their own.
TEST_F(Periods, MonthCloseUndoYearCloseOpenAndRebuildMatchTheBooks) {
    auto admin = As(0);
    ASSERT_EQ(Config("BusinessOpened"), "1");
    ASSERT_EQ(IdentityBreaks(), "0");
    const std::string atClose = Accounts("INIREMAIN || '/' || DEBIT || '/' || CREDIT || '/' || TOTALREMAIN");
    const std::string remains = Accounts("TOTALREMAIN");
    ASSERT_NE(Scalar("SELECT COUNT(*) FROM BILL WHERE BILLSTATUS = 1"), "0");

    // month close at the end of January: nothing is dated later, so the frozen rows equal the accounts
    admin->system.MonthBalance("2026年1月", rm::DateTime::fromCivil(2026, 1, 31, 18), "月底", 2);
    const std::string closeId = Scalar("SELECT ID_ FROM MONTHBALANCEHISTORY WHERE NAME_ = '2026年1月'");
    EXPECT_EQ(Scalar("SELECT MOTION || ' ' || BEGINDATE || ' ' || ENDDATE FROM MONTHBALANCEHISTORY WHERE ID_ = " + closeId),
              "0 2026-01-01 00:00:00.0000 2026-01-31 00:00:00.0000");
    EXPECT_EQ(Scalar("SELECT LIST(ID_ || ':' || INIREMAIN || '/' || DEBIT || '/' || CREDIT || '/' || TOTALREMAIN, ';') FROM "
                     "(SELECT * FROM MONTHBALANCE WHERE HISTORYID = " + closeId + " ORDER BY ID_)"),
              atClose);
    EXPECT_EQ(Accounts("TOTALREMAIN"), remains);
    EXPECT_EQ(Accounts("INIREMAIN"), remains) << "the balances carry into the new period";
    // The absolute values keep debits and credits of opposite sign from cancelling out to a false
    // zero.
    EXPECT_EQ(Scalar("SELECT SUM(ABS(DEBIT)) + SUM(ABS(CREDIT)) FROM ACCOUNT WHERE SHOP_ID = 2"), "0.0000");
    EXPECT_EQ(IdentityBreaks(), "0");
    // The new period begins on the day after the close: 46023 plus the 31 days of January is
    // 46054. A second close dated 20 January therefore lies before the current period and is
    // refused.
    EXPECT_EQ(Config("PeromidBeginDate"), "46054");  // 2026-02-01
    EXPECT_EQ(Refusal([&] { admin->system.MonthBalance("又一次", rm::DateTime::fromCivil(2026, 1, 20), "", 2); }),
              "月结存的截止日期不能早于本期开始日期！");

    // a January draft can no longer be posted
    {
        kvl::TkvBillService_Proxy bills(admin->channel);
        kvl::BillPostInfo info;
        info.BillId = 40001;
        info.BillTypeId = 41;
        info.ShopId = 2;
        EXPECT_EQ(Refusal([&] { bills.PostBill(info); }), "单据日期不能小于本期开始日期！");
    }

    // undo: only the latest, and the opening row never
    EXPECT_EQ(Refusal([&] { admin->system.UnMonthBalance(20654, 2); }), "只能反月结最近一次的月结存！");
    admin->system.UnMonthBalance(std::stoll(closeId), 2);
    EXPECT_EQ(Accounts("INIREMAIN || '/' || DEBIT || '/' || CREDIT || '/' || TOTALREMAIN"), atClose);
    // An undo keeps the history: the closed row is marked with MOTION 1, and a second row of the
    // same name points to it through UNBALANCEID. Only the frozen balances in MONTHBALANCE are
    // deleted, and the accounts get back the figures they had before the close.
    EXPECT_EQ(Scalar("SELECT LIST(MOTION || ':' || COALESCE(UNBALANCEID, 0), ' ') FROM (SELECT * FROM MONTHBALANCEHISTORY "
                     "WHERE NAME_ = '2026年1月' ORDER BY ID_)"),
              "1:0 1:" + closeId);
    auto history = data::readDatasets(admin->system.GetMonthBalanceHistoryData(2));
    history[0].last();
    EXPECT_EQ(history[0].value("BALANCETYPE").asString(), "反月结存");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM MONTHBALANCE WHERE HISTORYID = " + closeId), "0");
    EXPECT_EQ(Config("PeromidBeginDate"), "46023");
    EXPECT_EQ(Refusal([&] { admin->system.UnMonthBalance(20654, 2); }), "期初余额不能反月结！");

    // close again with a bill after the end: it stays in the new period's movements
    admin->system.MonthBalance("1月上旬", rm::DateTime::fromCivil(2026, 1, 4), "", 2);
    EXPECT_EQ(IdentityBreaks(), "0");
    EXPECT_EQ(Accounts("TOTALREMAIN"), remains);
    EXPECT_NE(Scalar("SELECT SUM(ABS(DEBIT)) FROM ACCOUNT WHERE SHOP_ID = 2"), "0.0000");
    auto history1131 = data::readDatasets(admin->system.GetAccountHistoryData("1131", 2));
    ASSERT_EQ(history1131[0].recordCount(), 2u);
    history1131[0].last();
    EXPECT_EQ(history1131[0].value("NAME_").asString(), "本期");

    // year close: a draft retail bill of the shop stops it before any backup
    Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, BILLSTATUS, TOTALMONEY) VALUES "
            "(GEN_ID(GEN_KESTREL_ID, 1), 'LSD-1', '2026-02-01', 1670, 2, 0, 10)");
    EXPECT_EQ(Refusal([&] { admin->system.YearBalance(true, true, true, true); }), "系统检查到有未审核的零售单，不能进行年结存操作！");
    EXPECT_EQ(Backups(), 0u);
    Execute("DELETE FROM BILL WHERE CODE_ = 'LSD-1'");

    // The current quantities and costs are read here and compared after the close with the INI
    // columns, because the year close turns the current figures into the opening ones. The partner
    // balances are treated the same way.
    const std::string stockBefore = Scalar("SELECT LIST(GOODSID || '@' || STOREHOUSE_ID || '=' || QTY || '/' || COSTSUM, ';') FROM "
                                           "(SELECT * FROM STOCK ORDER BY GOODSID, STOREHOUSE_ID)");
    const std::string partnersBefore = Scalar("SELECT LIST(PARTNER_ID || '=' || RECIEVE || '/' || PAY, ';') FROM "
                                              "(SELECT * FROM PARTNERFINACIAL ORDER BY PARTNER_ID)");
    // the price the last sale gave its customer outlives the bill as a tracked price
    const std::string lastSale = Scalar("SELECT FIRST 1 B.PARTNER_ID || '/' || D.GOODS_ID || '/' || D.PRICE FROM BILL B "
                                        "INNER JOIN BILLDETAIL D ON D.BILL_ID = B.ID_ WHERE B.BILLTYPE_ID = 109 AND B.BILLSTATUS = 1 "
                                        "ORDER BY B.BILLDATE DESC, B.ID_ DESC, D.ID_ DESC");
    admin->system.YearBalance(true, false, true, false);
    EXPECT_EQ(Backups(), 1u);
    // Cuts partner and goods out of the text partner/goods/price. For "10501/30010/2.5" the first
    // slash is at 5 and the next at 11, so the second part starts at 6 and is 11 - 5 - 1 = 5
    // characters long.
    const auto slash = lastSale.find('/');
    EXPECT_EQ(Scalar("SELECT PARTNER_ID || '/' || GOODS_ID || '/' || PRICE FROM TRACKEDPRICE WHERE INOUT = -1 AND PARTNER_ID = " +
                     lastSale.substr(0, slash) + " AND GOODS_ID = " + lastSale.substr(slash + 1, lastSale.find('/', slash + 1) - slash - 1)),
              lastSale);
    EXPECT_EQ(Accounts("INIREMAIN"), remains) << "the former current balances are the opening ones";
    EXPECT_EQ(Accounts("TOTALREMAIN"), remains);
    EXPECT_EQ(IdentityBreaks(), "0");
    EXPECT_EQ(Scalar("SELECT LIST(GOODSID || '@' || STOREHOUSE_ID || '=' || INIQTY || '/' || INICOSTSUM, ';') FROM "
                     "(SELECT * FROM STOCK ORDER BY GOODSID, STOREHOUSE_ID)"),
              stockBefore);
    EXPECT_EQ(Scalar("SELECT LIST(PARTNER_ID || '=' || INIRECIEVE || '/' || INIPAY, ';') FROM "
                     "(SELECT * FROM PARTNERFINACIAL ORDER BY PARTNER_ID)"),
              partnersBefore);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL WHERE BILLSTATUS IN (1, 2)"), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM STOCKIO"), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM CREDENCE"), "0");
    EXPECT_NE(Scalar("SELECT COUNT(*) FROM BILL WHERE BILLSTATUS = 0"), "0") << "drafts stay by the flag";
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM MONTHBALANCEHISTORY"), "0");
    // After the year close the books are unopened and have no period start, so a month close is
    // refused until OpenBusiness has run.
    EXPECT_EQ(Config("BusinessOpened"), "0");
    EXPECT_EQ(Config("PeromidBeginDate"), "");
    EXPECT_EQ(Scalar("SELECT AMESSAGE FROM P_CHECKGOODS_AFTERINI"), "");
    EXPECT_EQ(Refusal([&] { admin->system.MonthBalance("二月", rm::DateTime::fromCivil(2026, 2, 28), "", 2); }),
              "账套尚未开账，不能月结存！");

    // opening the new year's books
    admin->system.OpenBusiness(2, rm::DateTime::fromCivil(2027, 1, 1, 15));
    EXPECT_EQ(Config("BusinessOpened"), "1");
    EXPECT_EQ(Config("PeromidBeginDate"), "46388");  // 2027-01-01
    EXPECT_EQ(Refusal([&] { admin->system.OpenBusiness(2, rm::DateTime::fromCivil(2027, 1, 1)); }), "账套已经开账，不能重复开账！");

    // a bill of the new year, then the rebuild returns to the year's opening, keeping the drafts
    Execute("UPDATE STOCK SET QTY = QTY - 1, COSTSUM = COSTSUM - 1 WHERE ID_ = (SELECT MIN(ID_) FROM STOCK WHERE QTY > 1 AND "
            "GOODSID IN (SELECT ID_ FROM GOODS WHERE COALESCE(SEQUENCEMANAGE, 0) = 0) AND NOT EXISTS (SELECT 1 FROM STOCK_BATCH L "
            "WHERE L.GOODSID = STOCK.GOODSID AND L.STOREHOUSE_ID = STOCK.STOREHOUSE_ID))");
    // The total moves by 5 in the account's own direction, so the identity still holds before the
    // rebuild and its check afterwards tests the rebuild alone.
    Execute("UPDATE ACCOUNT SET DEBIT = 5, TOTALREMAIN = INIREMAIN + 5 * DIRECTION WHERE CODE_ = '1001'");
    const std::string drafts = Scalar("SELECT COUNT(*) FROM BILL WHERE BILLSTATUS = 0");
    admin->system.ProfileReset(2, true, true, false, true);
    EXPECT_EQ(Accounts("TOTALREMAIN"), remains);
    EXPECT_EQ(IdentityBreaks(), "0");
    EXPECT_EQ(Scalar("SELECT LIST(GOODSID || '@' || STOREHOUSE_ID || '=' || QTY || '/' || COSTSUM, ';') FROM "
                     "(SELECT * FROM STOCK ORDER BY GOODSID, STOREHOUSE_ID)"),
              stockBefore);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL WHERE BILLSTATUS = 0"), drafts);
    EXPECT_EQ(Config("BusinessOpened"), "0");
    EXPECT_NE(Scalar("SELECT COUNT(*) FROM TRACKEDPRICE"), "0") << "kept by the flag";

    // without the opening values everything starts from nothing
    admin->system.ProfileReset(2, false, false, false, false);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL"), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM STOCK"), "0");
    EXPECT_EQ(Scalar("SELECT SUM(ABS(TOTALREMAIN)) + SUM(ABS(INIREMAIN)) FROM ACCOUNT WHERE SHOP_ID = 2"), "0.0000");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TRACKEDPRICE"), "0");
}

TEST_F(Periods, ARebuildAfterMonthClosesReturnsToTheOpeningOfTheBooks) {
    auto admin = As(0);
    const std::string opening = Accounts("INIREMAIN");
    const std::string openingStock = Scalar("SELECT LIST(GOODSID || '@' || STOREHOUSE_ID || '=' || INIQTY || '/' || INICOSTSUM, ';') "
                                            "FROM (SELECT * FROM STOCK ORDER BY GOODSID, STOREHOUSE_ID)");
    const std::string openingPartners = Scalar("SELECT LIST(PARTNER_ID || '=' || INIRECIEVE || '/' || INIPAY, ';') FROM "
                                               "(SELECT * FROM PARTNERFINACIAL ORDER BY PARTNER_ID)");
    // Were the current balances equal to the opening ones, a rebuild that did nothing to them
    // would pass the checks below.
    ASSERT_NE(Accounts("TOTALREMAIN"), opening) << "the demo's posted bills moved the accounts";
    admin->system.MonthBalance("1月上旬", rm::DateTime::fromCivil(2026, 1, 4), "", 2);
    admin->system.MonthBalance("1月", rm::DateTime::fromCivil(2026, 1, 31), "", 2);
    // Two closes have carried the balances forward, so the accounts themselves no longer show the
    // first opening. The rebuild has to find it elsewhere, and taking the opening of the latest
    // period would give the wrong figures.
    ASSERT_NE(Accounts("INIREMAIN"), opening);

    admin->system.ProfileReset(2, true, true, true, true);
    EXPECT_EQ(Accounts("INIREMAIN"), opening) << "the opening of the first closed period";
    EXPECT_EQ(Accounts("TOTALREMAIN"), opening);
    EXPECT_EQ(IdentityBreaks(), "0");
    // After the rebuild the current stock must equal the opening stock read at the start, so QTY
    // and COSTSUM are compared with a list made from the INI columns. The partners are compared
    // likewise.
    EXPECT_EQ(Scalar("SELECT LIST(GOODSID || '@' || STOREHOUSE_ID || '=' || QTY || '/' || COSTSUM, ';') FROM "
                     "(SELECT * FROM STOCK ORDER BY GOODSID, STOREHOUSE_ID)"),
              openingStock);
    EXPECT_EQ(Scalar("SELECT LIST(PARTNER_ID || '=' || RECIEVE || '/' || PAY, ';') FROM (SELECT * FROM PARTNERFINACIAL ORDER BY PARTNER_ID)"),
              openingPartners);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL WHERE BILLSTATUS IN (1, 2) AND BILLTYPE_ID NOT IN (106, 108)"), "0");
    EXPECT_EQ(Scalar("SELECT (SELECT COUNT(*) FROM MONTHBALANCEHISTORY) + (SELECT COUNT(*) FROM MONTHBALANCE) FROM RDB$DATABASE"), "0");
}

TEST_F(Periods, AYearCloseThatFailsTheGoodsCheckRollsBackAndKeepsItsBackup) {
    auto admin = As(0);
    admin->system.MonthBalance("一月", rm::DateTime::fromCivil(2026, 1, 31), "", 2);
    EXPECT_EQ(Scalar("SELECT AMESSAGE FROM P_CHECKGOODS_AFTERINI"), "");
    // the year-close check names goods whose stock disagrees with its layers
    Execute("UPDATE STOCK SET QTY = QTY + 1 WHERE ID_ = (SELECT FIRST 1 S.ID_ FROM STOCK S WHERE EXISTS (SELECT 1 FROM STOCK_BATCH L "
            "WHERE L.GOODSID = S.GOODSID AND L.STOREHOUSE_ID = S.STOREHOUSE_ID) ORDER BY S.GOODSID)");
    EXPECT_NE(Scalar("SELECT AMESSAGE FROM P_CHECKGOODS_AFTERINI").find("中的库存与批次库存不符！"), std::string::npos);
    EXPECT_NE(Refusal([&] { admin->system.YearBalance(true, true, true, true); }).find("中的库存与批次库存不符！"), std::string::npos);
    EXPECT_EQ(Config("BusinessOpened"), "1") << "the failed close rolled back";
    // The backup is a file in the folder, not part of the database transaction, so the rollback
    // does not take it away.
    EXPECT_EQ(Backups(), 1u) << "its backup stays";
}

// --- commission plans -------------------------------------------------------------------------------

TEST_F(SystemTest, CommissionPlansAreValidatedSavedAndDeleted) {
    auto admin = As(0);
    const auto id = [&] { return admin->system.GetId(); };
    // Creates a plan row directly by SQL, past the checks of the service, so that invalid
    // combinations can be stored and then validated. The ids still come from the server, which
    // keeps them unique beside its own rows.
    const auto plan = [&](int type, const char* begin, const char* end) {
        const auto p = id();
        Execute("INSERT INTO PUSHMONEYPLAN (ID_, NAME_, MAKERID, BEGINDATE, ENDDATE, \"TYPE\", SHOPID) VALUES (" + std::to_string(p) +
                ", '方案', 0, '" + begin + "', '" + end + "', " + std::to_string(type) + ", 2)");
        return p;
    };
    // The bounds go into the SQL unquoted, which lets a case pass NULL for a range without an
    // upper end.
    const auto range = [&](std::int64_t p, const char* low, const char* high) {
        Execute("INSERT INTO PUSHMONEYPLANDETAIL (ID_, PLANID, QTY1, QTY2) VALUES (" + std::to_string(id()) + ", " + std::to_string(p) +
                ", " + low + ", " + high + ")");
    };
    const auto goods = [&](const std::string& name) {
        const auto g = id();
        Execute("INSERT INTO GOODS (ID_, NAME_, BASEGOODSID, RATE) VALUES (" + std::to_string(g) + ", '" + name + "', " + std::to_string(g) + ", 1)");
        return g;
    };
    const auto employee = [&](const std::string& name) {
        const auto e = id();
        Execute("INSERT INTO EMPLOYEES (ID_, NAME_) VALUES (" + std::to_string(e) + ", '" + name + "')");
        return e;
    };
    const auto attach = [&](const char* table, const char* column, std::int64_t who, std::int64_t p) {
        Execute(std::string("INSERT INTO ") + table + " (ID_, " + column + ", PLANID) VALUES (" + std::to_string(id()) + ", " +
                std::to_string(who) + ", " + std::to_string(p) + ")");
    };

    struct Case {
        const char* name;
        std::function<std::int64_t()> plan;   // makes the plan to validate and what uses it
        std::string message;
    };
    // Types 0 and 1 pay by goods, types 2 and 3 by employee. Ranges must join exactly: 0 to 10 and
    // 10 upwards is valid, 0 to 10 and 11 to 20 leaves a gap. Dates include both ends, so plans
    // that share only 31 March overlap, and the overlap counts between plans of different types
    // too.
    const std::vector<Case> cases = {
        {"valid",
         [&] {
             auto p = plan(0, "2026-01-01", "2026-03-31");
             range(p, "0", "10");
             range(p, "10", "NULL");
             attach("GOODSPUSHMONEYPLAN", "GOODSID", goods("甲"), p);
             return p;
         },
         ""},
        {"1 ranges with a gap",
         [&] {
             auto p = plan(0, "2026-01-01", "2026-03-31");
             range(p, "0", "10");
             range(p, "11", "20");
             return p;
         },
         "上下限区间不连续或出现交叉, 请检查!"},
        {"2 goods on a plan by employee",
         [&] {
             auto p = plan(2, "2026-01-01", "2026-03-31");
             attach("GOODSPUSHMONEYPLAN", "GOODSID", goods("乙"), p);
             return p;
         },
         "商品“乙”已使用了此方案，提成类别不能改为职员方式!"},
        {"3 goods with two plans at once",
         [&] {
             auto p = plan(0, "2026-01-01", "2026-03-31");
             auto g = goods("丙");
             attach("GOODSPUSHMONEYPLAN", "GOODSID", g, p);
             attach("GOODSPUSHMONEYPLAN", "GOODSID", g, plan(1, "2026-03-31", "2026-06-30"));
             return p;
         },
         "商品“丙”已使用了此方案，且与此商品使用的其它方案的起止日期有重叠!"},
        {"4 an employee on a plan by goods",
         [&] {
             auto p = plan(1, "2026-01-01", "2026-03-31");
             attach("EMPLOYEEPUSHMONEYPLAN", "EMPLOYEEID", employee("丁"), p);
             return p;
         },
         "职员“丁”已使用了此方案，提成类别不能改为商品方式!"},
        {"5 an employee with two plans at once",
         [&] {
             auto p = plan(3, "2026-01-01", "2026-03-31");
             auto e = employee("戊");
             attach("EMPLOYEEPUSHMONEYPLAN", "EMPLOYEEID", e, p);
             attach("EMPLOYEEPUSHMONEYPLAN", "EMPLOYEEID", e, plan(2, "2026-02-01", "2026-02-28"));
             return p;
         },
         "职员“戊”已使用了此方案，且与此职员使用的其它方案的起止日期有重叠!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = c.plan();
        EXPECT_EQ(admin->system.ValidatePushMoneyPlan(p, 0, 0), c.message);
        // The second argument chooses what is looked for: 0 asks about goods on the plan and -1
        // about employees. The expected answer comes from the attachment tables, so each case is
        // checked for both kinds of use.
        EXPECT_EQ(admin->system.CheckPushMoneyPlanUsed(p, 0), Scalar("SELECT COUNT(*) FROM GOODSPUSHMONEYPLAN WHERE PLANID = " + std::to_string(p)) != "0");
        EXPECT_EQ(admin->system.CheckPushMoneyPlanUsed(p, -1), Scalar("SELECT COUNT(*) FROM EMPLOYEEPUSHMONEYPLAN WHERE PLANID = " + std::to_string(p)) != "0");
    }
    // Plan 0 does not exist, and validating it gives no message instead of an error.
    EXPECT_EQ(admin->system.ValidatePushMoneyPlan(0, 0, 0), "");

    // a plan saved through its deltas: a refused save stores nothing, the plan's own row included
    auto tables = data::readDatasets(admin->system.GetPushMoneyPlan(0, std::nullopt));
    ASSERT_EQ(tables.size(), 2u);
    auto& head = tables[0];
    auto& detail = tables[1];
    const auto newPlan = id();
    head.append();
    head.setValue("ID_", newPlan);
    head.setValue("NAME_", std::string("新方案"));
    head.setValue("TYPE", std::int64_t(0));
    head.setValue("SHOPID", std::int64_t(2));
    head.post();
    // The second range starts at 12 where the first ends at 10, and this gap makes the first save
    // fail.
    for (const auto& [low, high] : {std::pair{0.0, 10.0}, std::pair{12.0, 20.0}}) {
        detail.append();
        detail.setValue("ID_", id());
        detail.setValue("PLANID", newPlan);
        detail.setValue("QTY1", low);
        detail.setValue("QTY2", high);
        detail.post();
    }
    // The deltas are made anew at each call, so the same function sends the faulty ranges the
    // first time and the corrected ones the second. The datasets keep their pending rows after a
    // refusal, and the user's input need not be entered again.
    const auto save = [&] {
        const std::vector<data::Delta> deltas{data::makeDelta(head), data::makeDelta(detail)};
        admin->system.SavePushMoneyPlan(newPlan, data::writeDeltas(deltas));
    };
    EXPECT_EQ(Refusal(save), "上下限区间不连续或出现交叉, 请检查!");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PUSHMONEYPLAN WHERE ID_ = " + std::to_string(newPlan)), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PUSHMONEYPLANDETAIL WHERE PLANID = " + std::to_string(newPlan)), "0");
    // Moves the start of the last range from 12 to 10, which closes the gap. The row is still a
    // new one for the server, since the refused save stored nothing.
    detail.last();
    detail.edit();
    detail.setValue("QTY1", 10.0);
    detail.post();
    save();
    EXPECT_EQ(Scalar("SELECT \"TYPE\" || ':' || NAME_ FROM PUSHMONEYPLAN WHERE ID_ = " + std::to_string(newPlan)), "0:新方案");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PUSHMONEYPLANDETAIL WHERE PLANID = " + std::to_string(newPlan)), "2");

    // a delete takes the ranges and the attachments with it
    attach("GOODSPUSHMONEYPLAN", "GOODSID", goods("己"), newPlan);
    attach("EMPLOYEEPUSHMONEYPLAN", "EMPLOYEEID", employee("庚"), newPlan);
    admin->system.DeletePushMoneyPlan(newPlan);
    EXPECT_EQ(Scalar("SELECT (SELECT COUNT(*) FROM PUSHMONEYPLAN WHERE ID_ = " + std::to_string(newPlan) + ") + "
                     "(SELECT COUNT(*) FROM PUSHMONEYPLANDETAIL WHERE PLANID = " + std::to_string(newPlan) + ") + "
                     "(SELECT COUNT(*) FROM GOODSPUSHMONEYPLAN WHERE PLANID = " + std::to_string(newPlan) + ") + "
                     "(SELECT COUNT(*) FROM EMPLOYEEPUSHMONEYPLAN WHERE PLANID = " + std::to_string(newPlan) + ") FROM RDB$DATABASE"),
              "0");
}

} // namespace
