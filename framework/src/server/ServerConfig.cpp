/*
 * Moves the server's settings between an INI file and TkvServerConfig. Load checks the file's
 * permissions, reads each key with a fallback, refuses numbers outside their range and resolves
 * relative folders against the file's own folder. Save writes the same keys back, so a new setting
 * needs a line in both, with the same section and key. Defaults and limits stand only in Load;
 * Save writes the fields as they are.
 */
#include "kv/server/ServerConfig.hpp"

#include "kv/shared/IniFile.hpp"

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::server {

namespace {

constexpr const char* kServer = "Server";
constexpr const char* kDatabase = "Database";
constexpr const char* kKeys = "Keys";

// A settings file of the server's own user is made private to it; one of another owner (root,
// with the server's group allowed to read it) is accepted unless every user may read it.
void GuardFileMode(const std::filesystem::path& file) {
    struct stat st {};
    // A mode without any group or other bits needs nothing more. If stat fails, the check is
    // skipped and reading the file goes on.
    if (::stat(file.c_str(), &st) != 0 || (st.st_mode & 077) == 0) return;
    // The server's own file at 0644 is set to 0600 here. If chmod fails, the file is judged like
    // one of another owner.
    if (st.st_uid == ::geteuid() && ::chmod(file.c_str(), 0600) == 0) return;
    // Another owner's file at 0640 passes, as its last digit is 0; at 0644 it is refused.
    if ((st.st_mode & 007) == 0) return;
    throw std::runtime_error("配置文件 " + file.string() + " 可被其他用户读取，请把它的权限改为 0600");
}

// Out-of-range values stop the load instead of being clamped, so a typing error is noticed:
// Port=70000 throws. The range is checked on the value as read, before the cast to int could cut
// it short. A fallback goes through the same check and must lie within its own limits.
int IntSetting(const IniFile& ini, const char* section, const char* key, int fallback, int min, int max) {
    const auto v = ini.readInteger(section, key, fallback);
    if (v < min || v > max)
        throw std::runtime_error(std::string("配置项 ") + section + "/" + key + " 超出范围：" + std::to_string(v));
    return static_cast<int>(v);
}

} // namespace

std::filesystem::path TkvServerConfig::EffectiveBackupFolder() const {
    // Worked out at each call, so an unset backup folder follows DataFolder: /srv/kv gives
    // /srv/kv/Backup.
    return BackupFolder.empty() ? DataFolder / "Backup" : BackupFolder;
}

TkvServerConfig TkvServerConfig::Load(const std::filesystem::path& file) {
    // Made absolute first, so that folders do not depend on the directory the server was started
    // in: conf/kv.ini opened from /srv gives /srv/conf.
    const auto folder = std::filesystem::absolute(file).parent_path();
    std::error_code ec;
    // Runs before the file is read, so a file open to every user is refused before its passwords
    // are used.
    if (std::filesystem::exists(file, ec)) GuardFileMode(file);
    const IniFile ini = IniFile::load(file);

    TkvServerConfig c;
    c.Port = IntSetting(ini, kServer, "Port", kDefaultPort, 1, 65535);
    // Unlike Port, 0 is accepted here.
    c.WebPort = IntSetting(ini, kServer, "WebPort", kDefaultWebPort, 0, 65535);
    c.WebSessionHours = IntSetting(ini, kServer, "WebSessionHours", 12, 1, 24 * 7);
    c.ListenAddress = ini.readString(kServer, "ListenAddress", "0.0.0.0");
    // Covers a key that is present but has no value.
    if (c.ListenAddress.empty()) c.ListenAddress = "0.0.0.0";
    c.MaxConnections = IntSetting(ini, kServer, "MaxConnections", 1000, 1, 100000);
    c.MaxConnectionsPerPeer = IntSetting(ini, kServer, "MaxConnectionsPerPeer", 64, 1, 100000);
    c.IdleConnectionSeconds = IntSetting(ini, kServer, "IdleConnectionSeconds", 300, 0, 24 * 3600);
    c.GuestIdleSeconds = IntSetting(ini, kServer, "GuestIdleSeconds", 10, 1, 3600);
    c.GuestFrameBytes = IntSetting(ini, kServer, "GuestFrameBytes", 64 * 1024, 4096, 16 * 1024 * 1024);
    c.LoginDelayMs = IntSetting(ini, kServer, "LoginDelayMs", 1000, 0, 60000);
    // Only 0 and 1 are accepted; any other number throws.
    c.LogCalls = IntSetting(ini, kServer, "LogCalls", 0, 0, 1) != 0;
    c.SlowCallMs = IntSetting(ini, kServer, "SlowCallMs", 2000, 0, 24 * 3600 * 1000);
    const std::filesystem::path data = ini.readString(kServer, "DataFolder");
    // For a file in /etc/kv, "data" becomes /etc/kv/data, an absolute path stays, and no entry
    // means /etc/kv itself.
    c.DataFolder = data.empty() ? folder : (data.is_absolute() ? data : folder / data);
    const std::filesystem::path backup = ini.readString(kServer, "BackupFolder");
    // Stays empty when not set, so that EffectiveBackupFolder picks the default and Save does not
    // turn that default into a fixed path.
    c.BackupFolder = backup.empty() ? backup : (backup.is_absolute() ? backup : folder / backup);
    c.SessionTimeout = std::chrono::minutes(IntSetting(ini, kServer, "SessionTimeoutMinutes", 10, 1, 24 * 60));
    c.SessionCheckInterval = std::chrono::minutes(IntSetting(ini, kServer, "SessionCheckMinutes", 10, 1, 24 * 60));
    c.LockWaitMs = IntSetting(ini, kServer, "LockWaitMs", 5000, 0, 600000);
    c.QueryTextMaxLength = IntSetting(ini, kServer, "QueryTextMaxLength", 16 * 1024, 64, 1024 * 1024);
    c.QueryTextMaxTerms = IntSetting(ini, kServer, "QueryTextMaxTerms", 500, 1, 10000);
    c.QueryTextMaxDepth = IntSetting(ini, kServer, "QueryTextMaxDepth", 32, 1, 256);
    c.CallTimeoutSeconds = IntSetting(ini, kServer, "CallTimeoutSeconds", 600, 0, 24 * 3600);
    c.MaxConnectionsPerUser = IntSetting(ini, kServer, "MaxConnectionsPerUser", 16, 1, 49);
    c.GoodsLineFilingSeconds = IntSetting(ini, kServer, "GoodsLineFilingSeconds", 15, 1, 3600);
    c.DomainAddress = ini.readString(kServer, "DomainAddress");
    c.SmsServer = ini.readString(kServer, "SmsServer");
    c.SmsTimeoutSeconds = IntSetting(ini, kServer, "SmsTimeoutSeconds", 10, 1, 600);
    c.SmsMaxPerCall = IntSetting(ini, kServer, "SmsMaxPerCall", 100, 0, 1000000);
    c.SmsMaxPerDay = IntSetting(ini, kServer, "SmsMaxPerDay", 500, 0, 10000000);

    c.DatabaseServer = ini.readString(kDatabase, "Server");
    c.DatabaseUser = ini.readString(kDatabase, "User", "SYSDBA");
    c.DatabasePassword = ini.readString(kDatabase, "Password");
    c.DatabaseRole = ini.readString(kDatabase, "Role");
    c.DatabaseStartWaitSeconds = IntSetting(ini, kDatabase, "StartWaitSeconds", 600, 0, 24 * 3600);

    c.InitialAdminPassword = ini.readString(kKeys, "InitialAdminPassword");
    c.MenuKey = ini.readString(kKeys, "MenuKey", kDefaultMenuKey);
    c.SmsKey = ini.readString(kKeys, "SmsKey", kDefaultSmsKey);
    // The fallbacks above serve missing keys; these lines do the same for keys left blank, so
    // neither key is empty after Load unless its default is.
    if (c.MenuKey.empty()) c.MenuKey = kDefaultMenuKey;
    if (c.SmsKey.empty()) c.SmsKey = kDefaultSmsKey;
    return c;
}

// Starts from the existing file's contents and overwrites the known keys. Values are not checked
// here, so one outside Load's limits would make the next Load throw.
void TkvServerConfig::Save(const std::filesystem::path& file) const {
    std::error_code ec;
    IniFile ini = std::filesystem::exists(file, ec) ? IniFile::load(file) : IniFile{};
    ini.writeInteger(kServer, "Port", Port);
    ini.writeInteger(kServer, "WebPort", WebPort);
    ini.writeInteger(kServer, "WebSessionHours", WebSessionHours);
    ini.writeString(kServer, "ListenAddress", ListenAddress);
    ini.writeInteger(kServer, "MaxConnections", MaxConnections);
    ini.writeInteger(kServer, "MaxConnectionsPerPeer", MaxConnectionsPerPeer);
    ini.writeInteger(kServer, "IdleConnectionSeconds", IdleConnectionSeconds);
    ini.writeInteger(kServer, "GuestIdleSeconds", GuestIdleSeconds);
    ini.writeInteger(kServer, "GuestFrameBytes", GuestFrameBytes);
    ini.writeInteger(kServer, "LoginDelayMs", LoginDelayMs);
    // Written as a number because Load reads it with IntSetting and accepts 0 or 1.
    ini.writeInteger(kServer, "LogCalls", LogCalls ? 1 : 0);
    ini.writeInteger(kServer, "SlowCallMs", SlowCallMs);
    // Load has already resolved the folder, so a relative entry comes back as a full path and no
    // longer moves along with the settings file.
    ini.writeString(kServer, "DataFolder", DataFolder.string());
    ini.writeString(kServer, "BackupFolder", BackupFolder.string());
    // count() gives the bare number, which must be minutes, the unit Load reads the key in.
    ini.writeInteger(kServer, "SessionTimeoutMinutes", SessionTimeout.count());
    ini.writeInteger(kServer, "SessionCheckMinutes", SessionCheckInterval.count());
    ini.writeInteger(kServer, "LockWaitMs", LockWaitMs);
    ini.writeInteger(kServer, "QueryTextMaxLength", QueryTextMaxLength);
    ini.writeInteger(kServer, "QueryTextMaxTerms", QueryTextMaxTerms);
    ini.writeInteger(kServer, "QueryTextMaxDepth", QueryTextMaxDepth);
    ini.writeInteger(kServer, "CallTimeoutSeconds", CallTimeoutSeconds);
    ini.writeInteger(kServer, "MaxConnectionsPerUser", MaxConnectionsPerUser);
    ini.writeInteger(kServer, "GoodsLineFilingSeconds", GoodsLineFilingSeconds);
    ini.writeString(kServer, "DomainAddress", DomainAddress);
    ini.writeString(kServer, "SmsServer", SmsServer);
    ini.writeInteger(kServer, "SmsTimeoutSeconds", SmsTimeoutSeconds);
    ini.writeInteger(kServer, "SmsMaxPerCall", SmsMaxPerCall);
    ini.writeInteger(kServer, "SmsMaxPerDay", SmsMaxPerDay);
    ini.writeString(kDatabase, "Server", DatabaseServer);
    ini.writeString(kDatabase, "User", DatabaseUser);
    ini.writeString(kDatabase, "Password", DatabasePassword);
    ini.writeString(kDatabase, "Role", DatabaseRole);
    ini.writeInteger(kDatabase, "StartWaitSeconds", DatabaseStartWaitSeconds);
    ini.writeString(kKeys, "InitialAdminPassword", InitialAdminPassword);
    ini.writeString(kKeys, "MenuKey", MenuKey);
    ini.writeString(kKeys, "SmsKey", SmsKey);
    // The file holds the database password and the keys, so it is readable by its owner alone;
    // this also lets it pass GuardFileMode at the next Load.
    ini.save(file, 0600);
}

} // namespace kv::server
