/*
 * Tests the list of account sets kept in Profile.xml and the manager that creates, backs up,
 * restores, upgrades and attaches the databases behind it. The list tests replace the version
 * reader with a fake, so states can be set without opening a database. The manager tests use real
 * databases in a temporary folder and compare what the manager returns with what the list then
 * holds and which files are on disk. Most of them run a shortened list of steps, while the
 * administrator test needs all the built-in ones.
 */
#include "TempFolder.hpp"

#include "kv/server/ProfileList.hpp"
#include "kv/server/ProfileManager.hpp"
#include "kv/shared/AppVersion.hpp"
#include "kv/shared/Files.hpp"
#include "kv/shared/PasswordHash.hpp"

#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace fb = zembra::fb;
namespace db = zembra::db;
using namespace kv::server;

// ---------------------------------------------------------------- the list file

struct FakeVersions {
    std::map<fs::path, std::string> versions; // a missing entry: no file; "throw": unreadable
    // The function looks into versions when it is called, not when it is made, so a test can
    // change an entry and see the effect at the next Refresh.
    TkvProfileList::VersionReader reader() {
        return [this](const fs::path& file) -> std::optional<std::string> {
            const auto it = versions.find(file);
            if (it == versions.end()) return std::nullopt;
            if (it->second == "throw") throw std::runtime_error("cannot open");
            return it->second;
        };
    }
};

// Gives each list test a fresh folder and a loaded list. The members are built in the order
// declared, because the list takes its path from tmp and its reader from fake. The text "3.0.9" is
// the program version that Refresh compares each database with.
class ProfileListTest : public ::testing::Test {
protected:
    void SetUp() override { list.Load(); }
    TempFolder tmp;
    FakeVersions fake;
    TkvProfileList list{tmp.path(), fake.reader(), "3.0.9"};
};

TEST_F(ProfileListTest, MissingFileStartsWithTheMasterAccountSet) {
    EXPECT_TRUE(list.HasMaster());
    EXPECT_EQ(list.Count(), 1u);
    // The entry is stored as "Kovra", so this lookup also shows that case does not matter.
    EXPECT_EQ(list.Find("kovra")->DatabaseFile, "Data/Kovra.QDB");
    EXPECT_TRUE(fs::exists(tmp.path() / "Profile.xml"));
}

TEST(ProfileList, NewListTakesInTheDemoAccountSetWhenItsDatabaseIsThere) {
    TempFolder tmp;
    fs::create_directories(tmp.path() / "Data");
    kv::WriteFileAtomically(tmp.path() / "Data/Demo.QDB", "not read here");
    TkvProfileList list(tmp.path(), FakeVersions{}.reader(), "3.0.9");
    list.Load();
    ASSERT_EQ(list.Count(), 2u);
    // The file holds plain text and no database, so its presence alone decides that the demo
    // account set is listed.
    EXPECT_TRUE(list.Find(kDemoProfileName)->IsDemo);
    EXPECT_EQ(list.Find(kDemoProfileName)->DatabaseFile, "Data/Demo.QDB");
}

TEST_F(ProfileListTest, SavesAndLoadsEntriesAndRefreshesStates) {
    // The last value of each entry is the demo flag. The four entries lead to four outcomes: Demo
    // has the program's version, YH an older one, JZ no entry in the fake and so no file, and HZ a
    // reader that throws.
    list.Put({"演示账套", "Data/Demo.QDB", {}, {}, true});
    list.Put({"银行", "Data/YH.qdb", {}, {}, false});
    list.Put({"旧账", "/srv/old/JZ.qdb", {}, {}, false});
    list.Put({"坏账", "Data/HZ.qdb", {}, {}, false});
    fake.versions[tmp.path() / "Data/Demo.QDB"] = "3.0.9";
    fake.versions[tmp.path() / "Data/YH.qdb"] = "3.0.7";
    fake.versions[tmp.path() / "Data/HZ.qdb"] = "throw";
    // The exception for HZ must stay with that entry: Refresh does not throw, and the others still
    // get their states.
    list.Refresh();
    EXPECT_EQ(list.Find("演示账套")->State, kStateNormal);
    EXPECT_EQ(list.Find("银行")->State, kStateNeedsUpgrade);
    EXPECT_EQ(list.Find("银行")->Version, "3.0.7");
    EXPECT_EQ(list.Find("旧账")->State, kStateFileMissing);
    // With no file there is no version to show, so the version field carries the same text as the
    // state.
    EXPECT_EQ(list.Find("旧账")->Version, kStateFileMissing);
    EXPECT_EQ(list.Find("坏账")->State, kStateUnreadable);
    // An absolute path is kept as it is, while relative ones are taken from the data folder, as
    // the keys of the fake show.
    EXPECT_EQ(list.FullPath(*list.Find("旧账")), "/srv/old/JZ.qdb");

    // Refreshing one name leaves the others as they were.
    fake.versions[tmp.path() / "Data/YH.qdb"] = "3.0.9";
    fake.versions[tmp.path() / "Data/Demo.QDB"] = "3.0.1";
    list.Refresh("银行");
    EXPECT_EQ(list.Find("银行")->State, kStateNormal);
    // The reader would now answer 3.0.1 for this file. The state stays normal because only the
    // named entry was read again.
    EXPECT_EQ(list.Find("演示账套")->State, kStateNormal);
    list.Save();

    TkvProfileList again(tmp.path(), fake.reader(), "3.0.9");
    again.Load();
    // The master account set and the four entries put in above.
    ASSERT_EQ(again.Count(), 5u);
    const auto items = again.Items();
    EXPECT_EQ(items[0].Name, "Kovra"); // list order is kept
    EXPECT_EQ(items[1].Name, "演示账套");
    EXPECT_TRUE(items[1].IsDemo);
    EXPECT_EQ(items[2].Version, "3.0.9");
    EXPECT_EQ(items[3].DatabaseFile, "/srv/old/JZ.qdb");
    // Saving must leave no temporary file beside the list.
    EXPECT_FALSE(fs::exists(tmp.path() / "Profile.xml.tmp"));
}

TEST_F(ProfileListTest, NamesAreUniqueWithoutRegardToCase) {
    list.Put({"Shop", "Data/SHOP.qdb", {}, {}, false});
    list.Put({" SHOP ", "Data/SHOP2.qdb", {}, {}, false}); // replaces
    // The name is trimmed and compared without case, so " SHOP " takes the place of "Shop": the
    // master and one shop remain.
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Find("shop")->DatabaseFile, "Data/SHOP2.qdb");
    // A rename onto another entry's name throws and changes nothing, so the next line still finds
    // "shop".
    EXPECT_THROW(list.Update("shop", {"KOVRA", "x", {}, {}, false}), std::invalid_argument);
    EXPECT_TRUE(list.Update("shop", {"商店", "Data/SD.qdb", {}, {}, false}));
    EXPECT_FALSE(list.Exists("Shop"));
    // The old name is gone after the rename. An unknown name gives false, while a clashing new
    // name throws.
    EXPECT_FALSE(list.Update("shop", {"x", "y", {}, {}, false}));
    EXPECT_TRUE(list.Delete("商店"));
    EXPECT_FALSE(list.Delete("商店"));
    EXPECT_THROW(list.Put({"  ", "x", {}, {}, false}), std::invalid_argument);
}

TEST_F(ProfileListTest, BrokenFileIsRefusedAndTheListKept) {
    // In turn: XML cut off in the middle, a wrong root element, two names that differ only in
    // case, and an empty name.
    for (const char* text : {"<Profiles><Profile Name=\"a\"", "<Other/>",
                             "<Profiles><Profile Name=\"A\"/><Profile Name=\"a\"/></Profiles>",
                             "<Profiles><Profile Name=\"\"/></Profiles>"}) {
        kv::WriteFileAtomically(tmp.path() / "Profile.xml", text);
        EXPECT_THROW(list.Load(), std::runtime_error) << text;
        // The master entry comes from the Load in SetUp, so a failed Load must not have emptied
        // the list in memory.
        EXPECT_TRUE(list.HasMaster());
    }
    // A valid file without the master account set loads; the server then tells the operator.
    kv::WriteFileAtomically(tmp.path() / "Profile.xml", "<Profiles><Profile Name=\"a\" DatabaseFile=\"Data/A.qdb\"/></Profiles>");
    list.Load();
    // The master entry is added only when there is no file at all, not to a file that lacks it.
    EXPECT_FALSE(list.HasMaster());
}

// ---------------------------------------------------------------- real account sets

// A small table with rows, added as one more step so that backups and upgrades carry real data.
db::Step TestStep(int number, std::string script) { return db::Step{number, "framework_test", std::move(script)}; }

// The first built-in step (the id generator and the step record) and the given ones: the profile
// manager works the same for any steps, and a database with all of them takes long to create.
std::vector<db::Step> StepsWith(std::vector<db::Step> extra) {
    std::vector<db::Step> steps{db::builtInSteps().front()};
    steps.insert(steps.end(), extra.begin(), extra.end());
    return steps;
}

// Test steps are numbered upwards from here, so they come after the built-in ones even though
// StepsWith leaves most of those out.
int LastBuiltInStep() { return db::builtInSteps().empty() ? 0 : db::builtInSteps().back().number; }

void Exec(fb::Attachment& att, const std::string& sql) { att.executeImmediate(sql); }

// Sorted by ID_ so that comparisons do not depend on the order rows are stored in. The statement
// is declared after the transaction and is therefore destroyed before it, and both end with the
// call.
std::vector<std::string> Names(fb::Attachment& att) {
    fb::Transaction tr(att);
    fb::Statement st(att, tr, "select NAME_ from FW_TEST order by ID_");
    st.open(tr);
    std::vector<std::string> names;
    while (st.fetch()) names.push_back(st.getString(0));
    return names;
}

// Sets up a manager on real databases. The order in SetUp matters: the data folder is set before
// the version reader is made from config, the steps fix the program version given to the list, and
// the list is loaded before the manager gets it. Since members are destroyed in reverse order, the
// manager goes before the list, and the temporary folder goes last.
class ProfileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        config.DataFolder = tmp.path();
        // If the last built-in step were 40, this one would be 41 and the program version would
        // end in ".41".
        steps = StepsWith({TestStep(LastBuiltInStep() + 1, "create table FW_TEST (ID_ bigint not null primary key, NAME_ varchar(40));")});
        list = std::make_unique<TkvProfileList>(tmp.path(), DatabaseVersionReader(config),
                                                TkvProfileManager::VersionText(steps.back().number));
        list->Load();
        manager = std::make_unique<TkvProfileManager>(config, *list, steps);
    }

    TempFolder tmp;
    TkvServerConfig config;
    std::vector<db::Step> steps;
    std::unique_ptr<TkvProfileList> list;
    std::unique_ptr<TkvProfileManager> manager;
};

TEST_F(ProfileManagerTest, CreateBackupChangeRestoreRoundTrip) {
    const auto created = manager->CreateProfile("测试商店");
    // The file name is made of the pinyin initials of the name: 测 C, 试 S, 商 S, 店 D.
    EXPECT_EQ(created.DatabaseFile, "Data/CSSD.qdb");
    EXPECT_EQ(created.Version, manager->ProgramVersion());
    EXPECT_EQ(created.State, kStateNormal);
    EXPECT_TRUE(fs::exists(tmp.path() / "Data/CSSD.qdb"));
    {
        // The list on disk knows the new account set.
        TkvProfileList reread(tmp.path(), DatabaseVersionReader(config), manager->ProgramVersion());
        reread.Load();
        EXPECT_EQ(reread.Find("测试商店")->State, kStateNormal);
    }
    {
        // The inner blocks close each connection before the next manager call, so the test itself
        // holds none while the database is backed up or replaced.
        auto att = manager->OpenConnection("测试商店");
        Exec(att, "insert into FW_TEST values (1, '一号仓库')");
        Exec(att, "insert into FW_TEST values (2, '二号仓库')");
    }
    const auto backup = manager->BackupProfile("测试商店", "before");
    // The extension is added when missing, so "before" here and "before.QBK" below name the same
    // file.
    EXPECT_EQ(backup, tmp.path() / "Backup" / "before.QBK");
    EXPECT_TRUE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(backup.string() + ".part"));
    {
        // A backup never replaces one that is there: the second one under that name is refused.
        auto att = manager->OpenConnection("测试商店");
        // If the second backup did replace the first, this row would come back with the restore
        // and show up in the last comparison.
        Exec(att, "insert into FW_TEST values (9, '后来的')");
    }
    try {
        manager->BackupProfile("测试商店", "before.QBK");
        ADD_FAILURE() << "an existing backup was replaced";
    } catch (const EProfileError& e) {
        EXPECT_STREQ(e.what(), "备份文件已经存在，不能覆盖：before.QBK");
    }
    // One directory entry in all: the refused attempt left no partial file either.
    EXPECT_EQ(std::distance(fs::directory_iterator(backup.parent_path()), fs::directory_iterator()), 1);
    {
        auto att = manager->OpenConnection("测试商店");
        Exec(att, "delete from FW_TEST where ID_ in (1, 9)");
        Exec(att, "insert into FW_TEST values (3, '三号')");
        // The rows now differ from the backup, with 1 deleted and 3 added, so a restore that did
        // nothing would be noticed.
        EXPECT_EQ(Names(att), (std::vector<std::string>{"二号仓库", "三号"}));
    }
    manager->RestoreProfile("测试商店", "before.QBK");
    {
        auto att = manager->OpenConnection("测试商店");
        EXPECT_EQ(Names(att), (std::vector<std::string>{"一号仓库", "二号仓库"}));
    }
    // The restore's working file must not stay behind.
    EXPECT_FALSE(fs::exists(tmp.path() / "Data/CSSD.qdb.restoring"));
    EXPECT_EQ(list->Find("测试商店")->State, kStateNormal);

    // The default backup name comes from the database file and the time.
    const auto automatic = manager->BackupProfile("测试商店");
    EXPECT_EQ(automatic.parent_path(), tmp.path() / "Backup");
    // rfind with position 0 tests for a prefix. The rest of the name holds the time and is not
    // compared.
    EXPECT_EQ(automatic.filename().string().rfind("CSSD_", 0), 0u);
    EXPECT_EQ(automatic.extension(), ".QBK");
}

TEST_F(ProfileManagerTest, MasterDatabaseIsMadeOnceFromTheSteps) {
    const auto master = list->Find(kMasterProfileName);
    ASSERT_TRUE(master);
    const auto file = list->FullPath(*master);
    // The list names the master account set before its database exists; making the file is a
    // separate call.
    ASSERT_FALSE(fs::exists(file));
    EXPECT_TRUE(manager->EnsureMasterDatabase());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(manager->GetDatabaseVersion(file), TkvProfileManager::VersionText(steps.back().number));
    // The result tells whether a database was made, not whether one is there.
    EXPECT_FALSE(manager->EnsureMasterDatabase());  // there already: left alone
}

TEST_F(ProfileManagerTest, BackupAndRestoreRefuseFileNamesWithPaths) {
    manager->CreateProfile("Shop1");
    // Covers a parent folder, an absolute path, a subfolder, the bare parent name and a backslash,
    // which must be refused even on systems where it is an ordinary character in file names.
    for (const char* bad : {"../escape.QBK", "/tmp/escape.QBK", "sub/x.QBK", "..", "..\\x.QBK"}) {
        EXPECT_THROW(manager->BackupProfile("Shop1", bad), EProfileError) << bad;
        EXPECT_THROW(manager->RestoreProfile("Shop1", bad), EProfileError) << bad;
    }
    EXPECT_FALSE(fs::exists(tmp.path() / "escape.QBK"));
    EXPECT_FALSE(fs::exists("/tmp/escape.QBK"));
    // A restore needs a file that is named and present. The account set exists here, so the
    // refusal is about the file; in the last line it is about the account set.
    EXPECT_THROW(manager->RestoreProfile("Shop1", ""), EProfileError);
    EXPECT_THROW(manager->RestoreProfile("Shop1", "missing.QBK"), EProfileError);
    EXPECT_THROW(manager->BackupProfile("NoSuchSet"), EProfileError);
}

TEST_F(ProfileManagerTest, FailedRestoreLeavesTheDatabaseAsItWas) {
    manager->CreateProfile("Shop2");
    {
        auto att = manager->OpenConnection("Shop2");
        Exec(att, "insert into FW_TEST values (1, 'kept')");
    }
    fs::create_directories(config.EffectiveBackupFolder());
    // The file exists under an acceptable name, so the failure comes from its content and not from
    // the checks on the name.
    kv::WriteFileAtomically(config.EffectiveBackupFolder() / "garbage.QBK", std::string(4096, 'x'));
    EXPECT_ANY_THROW(manager->RestoreProfile("Shop2", "garbage.QBK"));
    auto att = manager->OpenConnection("Shop2");
    // The row shows that the old database is still in place and can be opened after the failed
    // restore.
    EXPECT_EQ(Names(att), std::vector<std::string>{"kept"});
    EXPECT_FALSE(fs::exists(tmp.path() / "Data/SHOP2.qdb.restoring"));
}

TEST_F(ProfileManagerTest, CreateRefusesClashingAndUnusableNames) {
    manager->CreateProfile("测试商店");
    EXPECT_THROW(manager->CreateProfile("测试商店"), EProfileError);
    // Clashes with the master account set, whose name is compared without case.
    EXPECT_THROW(manager->CreateProfile("kovra"), EProfileError);
    EXPECT_THROW(manager->CreateProfile("  "), EProfileError);
    // Another name with the same initials would need the same file.
    try {
        // 彩 C, 色 S, 山 S, 地 D: a different name that leads to the same CSSD.qdb.
        manager->CreateProfile("彩色山地");
        ADD_FAILURE() << "a second account set took the file CSSD.qdb";
    } catch (const EProfileError& e) {
        EXPECT_STREQ(e.what(), "您输入的账套已有对应的文件存在，请重新选择一个账套名!");
    }
    // Nothing of the name can make a file name: no path parts pass through.
    EXPECT_THROW(manager->CreateProfile("！！"), EProfileError);
    // Dots and slashes are dropped and the letters are put in upper case, leaving ETCX. In the
    // next line the digit stays, 号 gives H, the space is dropped and 店 gives D.
    EXPECT_EQ(manager->NewDatabaseFileFor("../../etc/x"), "Data/ETCX.qdb");
    EXPECT_EQ(manager->NewDatabaseFileFor("2号 店"), "Data/2HD.qdb");
    // A refused creation must not leave an entry in the list.
    EXPECT_FALSE(list->Exists("彩色山地"));
}

TEST_F(ProfileManagerTest, UpgradeBacksUpThenRunsOnlyTheMissingSteps) {
    manager->CreateProfile("升级测试");
    {
        auto att = manager->OpenConnection("升级测试");
        Exec(att, "insert into FW_TEST values (1, '旧数据')");
    }
    const int base = steps.back().number;
    auto newer = steps;
    newer.push_back(TestStep(base + 1, "alter table FW_TEST add NOTE varchar(20);"));
    // This step writes to the column that the step before it adds, so it can only succeed if they
    // run in order.
    newer.push_back(TestStep(base + 2, "update FW_TEST set NOTE = '升级后';"));

    // Stands for a newer program started on the same folder: it reads the same Profile.xml but
    // expects a version two steps ahead, so the database made above counts as outdated.
    TkvProfileList newList(tmp.path(), DatabaseVersionReader(config), TkvProfileManager::VersionText(base + 2));
    newList.Load();
    newList.Refresh();
    EXPECT_EQ(newList.Find("升级测试")->State, kStateNeedsUpgrade);
    TkvProfileManager newManager(config, newList, newer);

    const auto result = newManager.UpgradeProfile("升级测试");
    EXPECT_EQ(result.from, base);
    EXPECT_EQ(result.to, base + 2);
    // The database already records step base, so just the two later ones run.
    EXPECT_EQ(result.applied, (std::vector<int>{base + 1, base + 2}));
    EXPECT_EQ(newList.Find("升级测试")->Version, newManager.ProgramVersion());
    EXPECT_EQ(newList.Find("升级测试")->State, kStateNormal);
    {
        auto att = newManager.OpenConnection("升级测试");
        fb::Transaction tr(att);
        fb::Statement st(att, tr, "select NAME_, NOTE from FW_TEST");
        st.open(tr);
        ASSERT_TRUE(st.fetch());
        EXPECT_EQ(st.getString(0), "旧数据");
        EXPECT_EQ(st.getString(1), "升级后");
    }
    // The backup taken first holds the database as it was before.
    std::vector<fs::path> backups;
    for (const auto& e : fs::directory_iterator(config.EffectiveBackupFolder())) backups.push_back(e.path());
    // One backup for the whole upgrade, not one for each step.
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].extension(), ".QBK");

    // Up to date now: nothing more to apply, and no backup needed.
    EXPECT_TRUE(newManager.UpgradeProfile("升级测试").applied.empty());
    // An older program may not touch the newer account set.
    try {
        // This manager still knows the steps up to base only, while the database is now at base +
        // 2. It must refuse instead of reporting that nothing is to be done.
        manager->UpgradeProfile("升级测试");
        ADD_FAILURE() << "an older program upgraded a newer account set";
    } catch (const EProfileError& e) {
        EXPECT_STREQ(e.what(), "账套版本比服务器程序版本更新，不能升级！");
    }
}

TEST_F(ProfileManagerTest, RestoreAndUpgradeNeedTheAccountSetToThemselves) {
    manager->CreateProfile("Busy");
    manager->BackupProfile("Busy", "busy");
    std::vector<std::string> calls;
    bool clientsOnline = true;
    // Both callbacks write to one list, so the order of the calls can be checked. clientsOnline is
    // captured by reference, and changing it later changes the answer.
    manager->SetInUseCheck([&](const std::string& name, const kv::Guid*) {
        calls.push_back("inUse " + name);
        return clientsOnline;
    });
    manager->SetConnectionRelease([&](const std::string& name) { calls.push_back("release " + name); });
    try {
        manager->RestoreProfile("busy", "busy.QBK");
        ADD_FAILURE() << "restored under a working client";
    } catch (const EProfileError& e) {
        EXPECT_STREQ(e.what(), "有用户连接到当前账套，不能恢复账套！请通知相关用户退出程序，再恢复账套！");
    }
    try {
        manager->UpgradeProfile("busy");
        ADD_FAILURE() << "upgraded under a working client";
    } catch (const EProfileError& e) {
        EXPECT_STREQ(e.what(), "有用户连接到当前账套，不能升级！请先通知相关用户退出程序再进行升级！");
    }
    // No release is recorded: a refused operation must leave the connections of working clients
    // alone. The name arrives as stored, "Busy", though the calls said "busy".
    EXPECT_EQ(calls, (std::vector<std::string>{"inUse Busy", "inUse Busy"}));

    clientsOnline = false;
    calls.clear();
    manager->RestoreProfile("busy", "busy.QBK");
    // Once nobody is online, the connections are released, but only after the check.
    EXPECT_EQ(calls, (std::vector<std::string>{"inUse Busy", "release Busy"}));
}

TEST_F(ProfileManagerTest, AttachAnExistingFileAndAskVersions) {
    manager->CreateProfile("原账套");
    const auto file = manager->GetDatabaseFile("原账套");
    // 原 Y, 账 Z, 套 T.
    EXPECT_EQ(file, tmp.path() / "Data/YZT.qdb");
    // Names must be unique but files need not be: "Copy" points to the database that 原账套 already
    // uses.
    const auto added = manager->AddProfile("Copy", file.string());
    EXPECT_EQ(added.State, kStateNormal);
    EXPECT_EQ(manager->GetProfileVersion("copy"), manager->ProgramVersion());
    EXPECT_EQ(manager->GetDatabaseVersion(file), manager->ProgramVersion());
    // Asking for the version of a missing file gives an empty result, while attaching such a file
    // throws.
    EXPECT_FALSE(manager->GetDatabaseVersion(tmp.path() / "none.qdb"));
    EXPECT_THROW(manager->AddProfile("Other", (tmp.path() / "none.qdb").string()), EProfileError);
    EXPECT_THROW(manager->AddProfile("copy", file.string()), EProfileError);
    EXPECT_THROW(manager->GetDatabaseFile("nobody"), EProfileError);
}

TEST(ProgramVersion, MatchesTheApplicationVersionOfTheBuild) {
    TkvServerConfig config;
    // The list has no version reader and is not loaded; only version texts are asked for here.
    TkvProfileList list(".", {}, "");
    TkvProfileManager manager(config, list);
    EXPECT_EQ(manager.ProgramVersion(), kv::TkvSysUtils::GetApplicationVersion());
    EXPECT_EQ(TkvProfileManager::VersionText(12), kv::AppVersion().GetProductVersion() + ".12");
}

// A new account set's administrator starts with the configured password, or without one with a
// random password told once to the operator; either is stored only as a salted hash. The master
// account set's administrator gets a random password that nobody learns.
TEST(ProfileManagerAdmin, NewAccountSetAdministratorGetsTheConfiguredOrARandomPassword) {
    // The first round has a password with Chinese characters and a space, which must survive
    // unchanged; the second has none and leads to the random one.
    for (const std::string configured : {"起始 pass", ""}) {
        TempFolder tmp;
        TkvServerConfig config;
        config.DataFolder = tmp.path();
        config.InitialAdminPassword = configured;
        // The complete steps are used because the test reads the EMPLOYEES table.
        const auto& steps = db::builtInSteps();
        TkvProfileList list(tmp.path(), DatabaseVersionReader(config), TkvProfileManager::VersionText(steps.back().number));
        list.Load();
        TkvProfileManager manager(config, list, {steps.begin(), steps.end()});
        std::vector<std::string> notices;
        manager.SetNotice([&](const std::string& text) { notices.push_back(text); });
        const auto created = manager.CreateProfile("新店");
        ASSERT_TRUE(manager.EnsureMasterDatabase());

        // Opens the database file directly, without the manager, and reads what is stored for user
        // 0, the administrator.
        auto stored = [&](const std::filesystem::path& file) {
            fb::ConnectSettings s;
            s.database = file.string();
            auto att = fb::Attachment::attach(s);
            fb::Transaction tr(att);
            fb::Statement st(att, tr, "select PASSWD from EMPLOYEES where ID_ = 0");
            st.open(tr);
            EXPECT_TRUE(st.fetch());
            return st.getString(0);
        };
        const std::string shop = stored(list.FullPath(created));
        EXPECT_EQ(shop.rfind("pbkdf2$", 0), 0u);
        EXPECT_FALSE(kv::VerifyPassword(shop, ""));
        const std::string master = stored(list.FullPath(*list.Find(kMasterProfileName)));
        EXPECT_FALSE(kv::VerifyPassword(master, ""));
        // The configured password is for new account sets and must not open the master one.
        EXPECT_FALSE(kv::VerifyPassword(master, configured));
        if (!configured.empty()) {
            EXPECT_TRUE(kv::VerifyPassword(shop, configured));
            EXPECT_TRUE(notices.empty());
            // With a configured password there is nothing to tell the operator; the rest concerns
            // the random one.
            continue;
        }
        // Two databases were made but there is one notice, so the master's password was not
        // announced.
        ASSERT_EQ(notices.size(), 1u);
        const std::string prefix = "账套<新店>的系统管理员（用户0）初始密码为：";
        ASSERT_EQ(notices[0].rfind(prefix, 0), 0u) << notices[0];
        // prefix.size() counts bytes, as substr does, so the Chinese text before the password is
        // skipped correctly. The 12 characters after it must match the stored hash.
        const std::string password = notices[0].substr(prefix.size(), 12);
        EXPECT_TRUE(kv::VerifyPassword(shop, password)) << notices[0];
    }
}

} // namespace
