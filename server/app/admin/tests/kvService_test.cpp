#include "AdminServer.hpp"

#include "kv/app/admin/AdminFiles.hpp"
#include "kv/app/admin/TextCipher.hpp"
#include "kv/shared/PasswordHash.hpp"
#include "kv/app/admin/kvService.hpp"
#include "kv/baseinfo/BaseInfoCache.hpp"
#include "kv/server/ProfileManager.hpp"
#include "kv/server/ServerDBUtils.hpp"
#include "kv/shared/AppVersion.hpp"
#include "kv/shared/Files.hpp"

#include "zembra/data/stream.hpp"
#include "zembra/remoting/runtime_errors.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

using namespace kvadmintest;
namespace fs = std::filesystem;
using kv::server::ServerObject;

using Call = std::function<void(::kvLibrary::TkvService_Proxy&)>;
struct NamedCall {
    const char* name;
    Call call;
    const char* refusal;  // what a caller who is not the administrator gets
};

const std::string kDemoAdministratorOnly = "只有账套<演示账套>的系统管理员可以执行此操作！";

// The operations that need the administrator, each with harmless arguments: those on the demo
// account set need its own administrator, the others any account set's.
std::vector<NamedCall> AdministratorCalls() {
    return {
        {"SaveMenuData", [](auto& s) { s.SaveMenuData("", "", "<?xml version=\"1.0\"?><Menus/>"); }, kv::app::kAdministratorOnly},
        {"BackupProfile", [](auto& s) { s.BackupProfile(kDemo, "refused"); }, kDemoAdministratorOnly.c_str()},
        {"RestoreProfile", [](auto& s) { s.RestoreProfile("refused", kDemo); }, kDemoAdministratorOnly.c_str()},
        {"GetUserInfosAsXML", [](auto& s) { (void)s.GetUserInfosAsXML(kDemo); }, kDemoAdministratorOnly.c_str()},
        {"GetSMSLoginInfo",
         [](auto& s) {
             std::string u, p, sig, server;
             s.GetSMSLoginInfo(u, p, sig, server);
         },
         kv::app::kAdministratorOnly},
        {"SaveSMSLoginInfo", [](auto& s) { s.SaveSMSLoginInfo("user", "secret", "sig"); }, kv::app::kAdministratorOnly},
    };
}

// What a caller must not leave behind when refused.
void ExpectNothingWritten(const AdminServer& server) {
    EXPECT_FALSE(fs::exists(server.Folder() / "Menus.dat"));
    EXPECT_FALSE(fs::exists(server.Folder() / "config/sms.ini"));
    EXPECT_FALSE(fs::exists(server.Config().EffectiveBackupFolder() / "refused.QBK"));
}

TEST(TextCipher, RoundTripsAnyTextWithAFreshIvAndRefusesWrongKeysAndGarbage) {
    for (const std::string& text : {std::string(), std::string("a"), std::string("菜单<?xml 定义>"), std::string(1000, 'x')}) {
        const auto once = kv::app::EncryptText(text, "zembra_menu_keys");
        EXPECT_EQ(kv::app::DecryptText(once, "zembra_menu_keys"), text);
        EXPECT_NE(kv::app::EncryptText(text, "zembra_menu_keys"), once) << "the IV is fresh for each text";
    }
    const auto encrypted = kv::app::EncryptText("密码123", "one key");
    EXPECT_EQ(kv::app::DecryptText(" \r\n" + encrypted.substr(0, 10) + "\n" + encrypted.substr(10) + "\r\n", "one key"), "密码123");
    // A wrong key never gives the text back: the padding check refuses it, except where the garbage
    // happens to end in valid padding (about one time in 256 per text), which is then returned as it is.
    int refused = 0;
    for (int i = 0; i < 64; ++i) {
        const auto other = kv::app::EncryptText("密码123", "one key");
        try {
            EXPECT_NE(kv::app::DecryptText(other, "another key"), "密码123");
        } catch (const kv::app::ETextCipherError&) {
            ++refused;
        }
    }
    EXPECT_GE(refused, 56);
    EXPECT_THROW(kv::app::DecryptText("not base64 at all!", "one key"), kv::app::ETextCipherError);
    EXPECT_THROW(kv::app::DecryptText("QUJD", "one key"), kv::app::ETextCipherError);
    EXPECT_THROW(kv::app::DecryptText("", "one key"), kv::app::ETextCipherError);
}

TEST(KvService, AnonymousCallerGetsWhatALoginNeedsAndNothingMore) {
    AdminServer server;
    auto client = server.Connect();
    auto& s = client->admin;

    // Kovra is never offered.
    EXPECT_EQ(s.GetConnections(), ::kvLibrary::StringArray{kDemo});
    const auto now = rm::DateTime::now().millis();
    EXPECT_LT(std::abs(s.GetServerTime().millis() - now), 60'000);
    const auto rodl = s.GetServerRODL();
    EXPECT_EQ(std::string(rodl.begin(), rodl.end()), std::string(::kvLibrary::library().definition));
    const auto info = s.GetServerVersionInfo(kDemo);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Version, kv::TkvSysUtils::GetApplicationVersion());
    EXPECT_EQ(info->ProfileVersion, ServerObject().GetProfileManager().ProgramVersion());
    EXPECT_TRUE(s.IsDemoProfile(kDemo));
    EXPECT_FALSE(s.IsDemoProfile("没有这个账套"));
    EXPECT_EQ(s.GetFBVersion(), kv::server::TkvServerDBUtils::FBClientVersion());
    EXPECT_FALSE(s.GetFBVersion().empty());

    auto calls = AdministratorCalls();
    calls.push_back({"GetMenuData", [](auto& p) { (void)p.GetMenuData("", ""); }});
    calls.push_back({"GetSchema", [](auto& p) { (void)p.GetSchema(""); }});
    for (const auto& c : calls) {
        try {
            c.call(s);
            ADD_FAILURE() << c.name << " answered an anonymous caller";
        } catch (const rm::RemoteException& e) {
            EXPECT_EQ(e.className(), rm::error_class::kSessionNotFound) << c.name;
        }
    }
    ExpectNothingWritten(server);
}

TEST(KvService, PlainUserIsRefusedTheAdministratorsOperations) {
    AdminServer server;
    auto client = server.Connect();
    client->Login("10101", "123456");
    EXPECT_EQ(client->admin.GetMenuData("", ""), "") << "a logged-in user reads the menus; none are stored yet";
    for (const auto& c : AdministratorCalls()) {
        try {
            c.call(client->admin);
            ADD_FAILURE() << c.name << " answered a plain user";
        } catch (const rm::RemoteException& e) {
            EXPECT_EQ(e.message(), c.refusal) << c.name;
        }
    }
    ExpectNothingWritten(server);

    // The configuration rows of the own account set are read; changing them is the administrator's.
    const auto stream = client->admin.GetData(::kvLibrary::StringArray{"SYSCONFIG"}, std::nullopt);
    const auto datasets = zembra::data::readDatasets(stream);
    ASSERT_EQ(datasets.size(), 1u);
    EXPECT_GT(datasets[0].recordCount(), 0u);
    try {
        (void)client->admin.UpdateData(zembra::data::writeDeltas({}));
        ADD_FAILURE() << "a plain user changed the configuration";
    } catch (const rm::RemoteException& e) {
        EXPECT_EQ(e.message(), kv::app::kAdministratorOnly);
    }
}

TEST(KvService, MenuFileIsOneEncryptedFileThatPlainXmlMayReplace) {
    AdminServer server;
    auto client = server.Connect();
    client->Login("0", "admin");
    auto& s = client->admin;
    const fs::path file = server.Folder() / "Menus.dat";

    const std::string menus = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Menus><Menu Caption=\"采购\"/></Menus>";
    s.SaveMenuData("kv", "3.0", menus);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(server.Folder() / "menus.dat")) << "one file, one name";
    const std::string stored = kv::ReadWholeFile(file);
    EXPECT_EQ(stored.find("Menus"), std::string::npos) << "written encrypted";
    EXPECT_EQ(stored.back(), '\n');
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(s.GetMenuData("", ""), menus);

    // Plain XML after blanks is read as it stands; "<?XML" in capitals is taken for encrypted text.
    kv::WriteFileAtomically(file, " \r\n\t" + menus + "\r\n");
    EXPECT_EQ(s.GetMenuData("", ""), menus);
    kv::WriteFileAtomically(file, "<?XML version=\"1.0\"?><Menus/>");
    EXPECT_THROW((void)s.GetMenuData("", ""), rm::RemoteException);
    // A file encrypted under the configured key (the same as the built-in one here) is read back.
    kv::WriteFileAtomically(file, kv::app::EncryptText("<Menus/>", kv::server::TkvServerConfig::kDefaultMenuKey));
    EXPECT_EQ(s.GetMenuData("", ""), "<Menus/>");
}

TEST(KvService, SmsAccountKeepsItsPasswordOnTheServer) {
    AdminServer server;
    auto client = server.Connect();
    client->Login("0", "admin");
    auto& s = client->admin;

    // Without the file: empty user and password, the caller's own signature and server.
    std::string user = "u?", password = "p?", signature = "我的签名", smsServer = "sms.example";
    s.GetSMSLoginInfo(user, password, signature, smsServer);
    EXPECT_EQ(user, "");
    EXPECT_EQ(password, "");
    EXPECT_EQ(signature, "我的签名");
    EXPECT_EQ(smsServer, "sms.example");

    s.SaveSMSLoginInfo("shop01", "s3cret!", "【小店】");
    const fs::path file = server.Folder() / "config/sms.ini";
    const std::string stored = kv::ReadWholeFile(file);
    EXPECT_EQ(stored.find("shop01"), std::string::npos);
    EXPECT_EQ(stored.find("s3cret!"), std::string::npos);
    EXPECT_NE(stored.find("【小店】"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    s.GetSMSLoginInfo(user, password, signature, smsServer);
    EXPECT_EQ(user, "shop01");
    EXPECT_EQ(password, kv::app::kSmsPasswordMask) << "the password never travels back";
    EXPECT_EQ(signature, "【小店】");
    EXPECT_EQ(smsServer, server.Config().SmsServer);

    // Saving the set-up unchanged (the mask) keeps the stored password; a new one replaces it.
    s.SaveSMSLoginInfo("shop02", password, "【新店】");
    const kv::app::TkvSmsSettings settings(server.Config());
    EXPECT_EQ(settings.Read()->Password, "s3cret!");
    EXPECT_EQ(settings.Read()->UserName, "shop02");
    s.SaveSMSLoginInfo("shop02", "n3w", "【新店】");
    EXPECT_EQ(settings.Read()->Password, "n3w");
}

TEST(KvService, UserListOfAnAccountSetWithoutPasswords) {
    AdminServer server;
    auto client = server.Connect();
    client->Login("0", "admin");
    const std::string xml = client->admin.GetUserInfosAsXML(kDemo);
    EXPECT_NE(xml.find("<Users Profile=\"演示账套\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("Id=\"0\""), std::string::npos);
    EXPECT_NE(xml.find("Id=\"10101\""), std::string::npos);
    EXPECT_EQ(xml.find("pbkdf2"), std::string::npos);
    EXPECT_EQ(xml.find("PASSWD"), std::string::npos);
    EXPECT_EQ(xml.find("asswd"), std::string::npos);
    try {
        (void)client->admin.GetUserInfosAsXML("无此账套");
        ADD_FAILURE() << "an unknown account set answered";
    } catch (const rm::RemoteException& e) {
        EXPECT_EQ(e.message(), "账套<无此账套>不存在！");
    }
}

TEST(KvService, EachAccountSetIsBackedUpAndRestoredByItsOwnAdministratorOnly) {
    AdminServer server;
    ServerObject().GetProfileManager().CreateProfile("分店");
    // A new account set's administrator has a random password until the operator sets one.
    AdminServer::Execute("分店", "update EMPLOYEES set PASSWD = '" + kv::HashPassword("admin", 1000) + "' where ID_ = 0");
    AdminServer::Execute("分店", "insert into STOREHOUSE (ID_, NAME_, CODE_) values (900001, '旧仓库', 'OLD')");
    AdminServer::Execute("分店", "insert into POS (ID_, CODE_, NAME_, SHOP_ID) values (900002, '91', '旧收银台', 2)");

    // The demo set's administrator has no say over the branch: nothing is backed up or restored.
    auto other = server.Connect();
    other->Login("0", "admin");
    for (const auto& call : std::vector<Call>{[](auto& s) { s.BackupProfile("分店", "refused"); },
                                              [](auto& s) { s.RestoreProfile("refused", "分店"); },
                                              [](auto& s) { (void)s.GetUserInfosAsXML("分店"); }}) {
        try {
            call(other->admin);
            ADD_FAILURE() << "another account set's administrator was served";
        } catch (const rm::RemoteException& e) {
            EXPECT_EQ(e.message(), "只有账套<分店>的系统管理员可以执行此操作！");
        }
    }
    ExpectNothingWritten(server);

    auto admin = server.Connect();
    admin->Login("0", "admin", "分店");
    auto& s = admin->admin;
    s.BackupProfile("分店", "nightly");
    const fs::path backup = server.Config().EffectiveBackupFolder() / "nightly.QBK";
    ASSERT_TRUE(fs::exists(backup));
    const auto written = fs::last_write_time(backup);
    for (const char* bad : {"../nightly", "/tmp/x.QBK", "sub/x", "nightly"}) {  // the last one is there already
        EXPECT_THROW(s.BackupProfile("分店", bad), rm::RemoteException) << bad;
        if (std::string(bad) != "nightly") EXPECT_THROW(s.RestoreProfile(bad, "分店"), rm::RemoteException) << bad;
    }
    EXPECT_FALSE(fs::exists("/tmp/x.QBK"));
    EXPECT_EQ(fs::last_write_time(backup), written);

    AdminServer::Execute("分店", "update STOREHOUSE set NAME_ = '改过' where ID_ = 900001");
    AdminServer::Execute("分店", "update POS set NAME_ = '改过收银台' where ID_ = 900002");
    // the tills the server keeps at hand, as the database holds them when they are (re)read
    const auto tillName = [] {
        const auto tills = kv::baseinfo::ServerBaseInfoManager("分店").Terminals([] {
            return std::vector<kv::baseinfo::TkvCachedPos>{
                {900002, "91", AdminServer::Scalar("分店", "select NAME_ from POS where ID_ = 900002"), 2}};
        });
        return tills.empty() ? std::string() : tills.front().Name;
    };
    EXPECT_EQ(tillName(), "改过收银台");
    {
        // Another user of the account set blocks the restore, and nothing changes.
        auto user = server.Connect();
        user->Login("0", "admin", "分店");
        try {
            s.RestoreProfile("nightly.QBK", "分店");
            ADD_FAILURE() << "restored under a user's feet";
        } catch (const rm::RemoteException& e) {
            EXPECT_EQ(e.message(), "有用户连接到当前账套，不能恢复账套！请通知相关用户退出程序，再恢复账套！");
        }
        EXPECT_EQ(AdminServer::Scalar("分店", "select NAME_ from STOREHOUSE where ID_ = 900001"), "改过");
        user->login.Logout();
    }
    // The administrator restores the set he is logged in to, and goes on working in it.
    s.RestoreProfile("nightly.QBK", "分店");
    EXPECT_EQ(AdminServer::Scalar("分店", "select NAME_ from STOREHOUSE where ID_ = 900001"), "旧仓库");
    EXPECT_EQ(tillName(), "旧收银台");  // not what was kept of the database the restore replaced
    EXPECT_NE(s.GetUserInfosAsXML("分店").find("<Users Profile=\"分店\">"), std::string::npos);
}

} // namespace
