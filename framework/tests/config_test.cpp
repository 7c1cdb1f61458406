/*
 * Tests how the server configuration is loaded, validated and saved, and how the database helpers
 * behave with an embedded engine and with an unreachable server. The configuration tests write
 * small ini files into a TempFolder of their own, so they share no files and leave none behind.
 * File modes are checked along with values, because the file holds the database password. The
 * database tests build their configuration in memory and use the real client library, so they
 * depend on Firebird being installed.
 */
#include "TempFolder.hpp"

#include "kv/server/ServerConfig.hpp"
#include "kv/shared/Files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using kv::server::TkvServerConfig;

// Returns the permission bits without the file type. If stat fails, the zeroed structure yields 0,
// which does not match the expected 0600.
mode_t ModeOf(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(ServerConfig, MissingFileGivesDefaultsBesideIt) {
    TempFolder tmp;
    // The file is not created beforehand, so every value checked below is a default. The folders
    // are derived from the place where the ini file would be.
    const auto c = TkvServerConfig::Load(tmp.path() / "kvServer.ini");
    EXPECT_EQ(c.Port, 8099);
    EXPECT_EQ(c.WebPort, 8077);
    EXPECT_EQ(c.WebSessionHours, 12);
    EXPECT_EQ(c.DataFolder, tmp.path());
    EXPECT_EQ(c.EffectiveBackupFolder(), tmp.path() / "Backup");
    EXPECT_EQ(c.AccountSetFolder(), tmp.path() / "Data");
    EXPECT_EQ(c.DatabaseServer, "");
    EXPECT_EQ(c.DatabaseUser, "SYSDBA");
    EXPECT_EQ(c.SessionTimeout, std::chrono::minutes(10));
    EXPECT_EQ(c.SessionCheckInterval, std::chrono::minutes(10));
    EXPECT_EQ(c.LockWaitMs, 5000);
    EXPECT_EQ(c.DomainAddress, "");
    EXPECT_EQ(c.GoodsLineFilingSeconds, 15);
    EXPECT_EQ(c.MaxConnectionsPerUser, 16);
    EXPECT_STREQ(c.MenuKey.c_str(), TkvServerConfig::kDefaultMenuKey);
    EXPECT_STREQ(c.SmsKey.c_str(), TkvServerConfig::kDefaultSmsKey);
}

TEST(ServerConfig, ReadsEverySettingAndSavesPrivately) {
    TempFolder tmp;
    const auto file = tmp.path() / "kvServer.ini";
    // Nearly every value differs from its default, so a setting that Load overlooked would show
    // up. The empty MenuKey is the deliberate exception.
    kv::WriteFileAtomically(file,
                            "[Server]\nPort=9123\nWebPort=0\nWebSessionHours=8\nDataFolder=srv\nBackupFolder=/var/backups/zembra\n"
                            "SessionTimeoutMinutes=30\nSessionCheckMinutes=5\nLockWaitMs=250\nGoodsLineFilingSeconds=2\nMaxConnectionsPerUser=3\n"
                            "DomainAddress=dir.example:7800\nSmsServer=sms.local\nSmsTimeoutSeconds=3\n"
                            "[Database]\nServer=dbhost/3051\nUser=ZEMBRA\nPassword=s3cret\nRole=R1\n"
                            "[Keys]\nMenuKey=\nSmsKey=otherkey\n",
                            0600);
    auto c = TkvServerConfig::Load(file);
    EXPECT_EQ(c.Port, 9123);
    EXPECT_EQ(c.WebPort, 0);  // the web page switched off
    EXPECT_EQ(c.WebSessionHours, 8);
    // A relative folder is resolved against the ini file's folder, while the absolute backup
    // folder below is taken as written.
    EXPECT_EQ(c.DataFolder, tmp.path() / "srv");
    EXPECT_EQ(c.EffectiveBackupFolder(), "/var/backups/zembra");
    EXPECT_EQ(c.SessionTimeout, std::chrono::minutes(30));
    EXPECT_EQ(c.SessionCheckInterval, std::chrono::minutes(5));
    EXPECT_EQ(c.LockWaitMs, 250);
    EXPECT_EQ(c.GoodsLineFilingSeconds, 2);
    EXPECT_EQ(c.MaxConnectionsPerUser, 3);
    EXPECT_EQ(c.DomainAddress, "dir.example:7800");
    EXPECT_EQ(c.SmsServer, "sms.local");
    EXPECT_EQ(c.SmsTimeoutSeconds, 3);
    EXPECT_EQ(c.DatabaseServer, "dbhost/3051");
    EXPECT_EQ(c.DatabaseUser, "ZEMBRA");
    EXPECT_EQ(c.DatabasePassword, "s3cret");
    EXPECT_EQ(c.DatabaseRole, "R1");
    EXPECT_STREQ(c.MenuKey.c_str(), TkvServerConfig::kDefaultMenuKey); // empty keeps the default
    EXPECT_EQ(c.SmsKey, "otherkey");

    // Changing the port after loading shows that Save writes the object's current values and not
    // the text it was read from.
    c.Port = 9200;
    c.Save(tmp.path() / "copy.ini");
    // The copy did not exist before, so its private mode comes from Save itself.
    EXPECT_EQ(ModeOf(tmp.path() / "copy.ini"), 0600u);
    const auto again = TkvServerConfig::Load(tmp.path() / "copy.ini");
    EXPECT_EQ(again.Port, 9200);
    EXPECT_EQ(again.WebPort, 0);
    EXPECT_EQ(again.WebSessionHours, 8);
    EXPECT_EQ(again.SmsTimeoutSeconds, 3);
    EXPECT_EQ(again.GoodsLineFilingSeconds, 2);
    EXPECT_EQ(again.MaxConnectionsPerUser, 3);
    EXPECT_EQ(again.DatabasePassword, "s3cret");
    // The copy lies in the same folder as the first file, so the data folder must come back
    // unchanged whether it was saved as relative or absolute.
    EXPECT_EQ(again.DataFolder, c.DataFolder);
}

TEST(ServerConfig, OwnReadableFileIsMadePrivate) {
    TempFolder tmp;
    const auto file = tmp.path() / "kvServer.ini";
    // Starts with a file that group and others can read. Loading must return its password and also
    // narrow the mode to 0600.
    kv::WriteFileAtomically(file, "[Database]\nPassword=s3cret\n", 0644);
    EXPECT_EQ(TkvServerConfig::Load(file).DatabasePassword, "s3cret");
    EXPECT_EQ(ModeOf(file), 0600u);
}

TEST(ServerConfig, ValuesOutOfRangeAreRefused) {
    TempFolder tmp;
    // Each text holds a single setting, so a missing exception points to one range check, and the
    // text is printed with the failure. Port 0 is refused although WebPort 0 is valid, and 169
    // hours is one hour more than seven days.
    for (const char* text : {"[Server]\nPort=70000\n", "[Server]\nPort=0\n", "[Server]\nLockWaitMs=-5\n", "[Server]\nWebPort=-1\n",
                             "[Server]\nSessionTimeoutMinutes=0\n", "[Server]\nSmsTimeoutSeconds=0\n",
                             "[Server]\nGoodsLineFilingSeconds=0\n", "[Server]\nMaxConnectionsPerUser=0\n",
                             "[Server]\nMaxConnectionsPerUser=50\n", "[Server]\nWebSessionHours=0\n", "[Server]\nWebSessionHours=169\n"}) {
        kv::WriteFileAtomically(tmp.path() / "kvServer.ini", text, 0600);
        EXPECT_THROW(TkvServerConfig::Load(tmp.path() / "kvServer.ini"), std::runtime_error) << text;
    }
}

} // namespace

#include "kv/server/ServerDBUtils.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

namespace dbu = kv::server::TkvServerDBUtils;

TEST(ServerDBUtils, EmbeddedEngineAnswersAtOnce) {
    EXPECT_TRUE(dbu::FirebirdInstalled());
    EXPECT_FALSE(dbu::FBClientVersion().empty());
    // A default configuration names no database server, which selects the embedded engine.
    // StartFBService must therefore succeed even with a wait of 0.
    TkvServerConfig embedded;
    EXPECT_TRUE(dbu::StartFBService(embedded, 0));
    const auto version = dbu::FirebirdVersion(embedded);
    // Stops the test here if no version came back, since the next line dereferences it.
    ASSERT_TRUE(version);
    EXPECT_NE(version->find("Firebird"), std::string::npos) << *version;
}

TEST(ServerDBUtils, ServerThatDoesNotAnswerRunsOutOfTime) {
    // A port on the loopback that nothing listens on: bind one, read its number, close it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets the system choose a free one at bind.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // getsockname reads the buffer size from len and fills in the chosen port.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);

    TkvServerConfig remote;
    // The server is given as host/port. sin_port is in network byte order, so ntohs is needed to
    // get the number to print.
    remote.DatabaseServer = "127.0.0.1/" + std::to_string(ntohs(addr.sin_port));
    remote.DatabasePassword = "unused";
    // An unreachable server gives an empty result and not an exception; StartFBService likewise
    // returns false once its wait is over.
    EXPECT_FALSE(dbu::FirebirdVersion(remote));
    EXPECT_FALSE(dbu::StartFBService(remote, 1));
}

} // namespace
