#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace kv::server {

// The server's settings, kept in an INI file (see docs/operations.md, "Server configuration").
// The file may hold the database password and the keys of the menu and SMS files, so it must be
// readable by the server's user alone: Save writes it with mode 0600, and Load tightens a file of
// the server's own user to 0600 and refuses one of another owner that every user may read.
struct TkvServerConfig {
    static constexpr int kDefaultPort = 8099;
    static constexpr int kDefaultWebPort = 8077;
    // The keys of the encrypted menu and SMS files; a configuration that names none keeps these,
    // so files written before stay readable.
    static constexpr const char* kDefaultMenuKey = "zembra_menu_keys";
    static constexpr const char* kDefaultSmsKey = "zembrasmskey2026001";

    int Port = kDefaultPort;
    // The HTTP port of the web stock page; 0 switches it off.
    int WebPort = kDefaultWebPort;
    // A web page session ends this long after its login, however busy (besides its idle time).
    int WebSessionHours = 12;
    // The address the service library listens on; "0.0.0.0" is every IPv4 address of the machine.
    std::string ListenAddress = "0.0.0.0";
    // Connections served at once in all, and connections of one peer address that have not logged
    // in yet (logged-in ones count against MaxConnections alone).
    int MaxConnections = 1000;
    int MaxConnectionsPerPeer = 64;
    // A connection with no call under way for this long is closed (0: never); one that has not
    // logged in yet after GuestIdleSeconds.
    int IdleConnectionSeconds = 300;
    int GuestIdleSeconds = 10;
    // The largest request frame before a connection has shown a live session.
    int GuestFrameBytes = 64 * 1024;
    // The delay after the third failed login in a row of a peer or a user; it doubles with each
    // further failure, up to eight times this.
    int LoginDelayMs = 1000;
    // The log holds logins, refusals, errors and calls slower than SlowCallMs (0: none); a line
    // for every call only while LogCalls is on.
    bool LogCalls = false;
    int SlowCallMs = 2000;
    // The program's data folder: account sets under "Data/", the template under "Template/",
    // "Menus.dat", "config/sms.ini" and the account-set list "Profile.xml".
    std::filesystem::path DataFolder;
    // Where backups (*.QBK) go; empty means "<DataFolder>/Backup".
    std::filesystem::path BackupFolder;

    // Empty: the embedded engine in this process. Otherwise the Firebird server as "host" or
    // "host/port"; database files are then paths as that server sees them.
    std::string DatabaseServer;
    std::string DatabaseUser = "SYSDBA";
    std::string DatabasePassword; // never logged
    std::string DatabaseRole;
    // How long the start-up waits for a database server to answer.
    int DatabaseStartWaitSeconds = 600;

    std::chrono::minutes SessionTimeout{10};
    std::chrono::minutes SessionCheckInterval{10};
    int LockWaitMs = 5000;
    // A text condition of a query screen: its bytes, its comparisons (an IN list's values each
    // count) and how deep its parentheses, NOTs and EXISTS nest; a longer or larger one is refused.
    int QueryTextMaxLength = 16 * 1024;
    int QueryTextMaxTerms = 500;
    int QueryTextMaxDepth = 32;
    // A call whose statements run longer than this is cancelled in the engine (0: never); so is a
    // call whose client has gone, and every call when the server stops.
    int CallTimeoutSeconds = 600;
    // The pooled database connections of an account set that one user's calls hold at once (the
    // pool has 50; one user never takes the last): a call beyond waits for one of the user's own.
    int MaxConnectionsPerUser = 16;

    // How often the server files the goods lines that the bills' saves logged (GoodsLineFiling).
    int GoodsLineFilingSeconds = 15;

    // The address directory that RegisterDomain reports to; empty switches it off.
    std::string DomainAddress;
    // The SMS gateway the server sends text messages through ("http://host[:port][/path]"), and
    // how long a send waits for its answer.
    std::string SmsServer;
    int SmsTimeoutSeconds = 10;
    // Text messages one user may send (each recipient counts): in one request, and in one day
    // (by the gateway's counts of the day's log rows).
    int SmsMaxPerCall = 100;
    int SmsMaxPerDay = 500;
    // The administrator's password in an account set made by this server (the administrator of a
    // new account set starts with an empty password unless the operator sets this); only its salted
    // hash reaches the database.
    std::string InitialAdminPassword; // never logged
    std::string MenuKey = kDefaultMenuKey;
    std::string SmsKey = kDefaultSmsKey;

    std::filesystem::path EffectiveBackupFolder() const;
    std::filesystem::path AccountSetFolder() const { return DataFolder / "Data"; }
    std::filesystem::path ProfileListFile() const { return DataFolder / "Profile.xml"; }

    // Reads the file; settings it does not name keep their defaults, and a relative DataFolder is
    // taken from the file's folder (empty: the file's folder itself). A missing file gives the
    // defaults with DataFolder = the file's folder. Throws std::runtime_error for a file that others
    // may read and whose mode the server cannot tighten, or for a value out of range.
    static TkvServerConfig Load(const std::filesystem::path& file);
    // Writes every setting (mode 0600, atomically).
    void Save(const std::filesystem::path& file) const;
};

} // namespace kv::server
