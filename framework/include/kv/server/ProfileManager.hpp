#pragma once

#include "kv/server/ProfileList.hpp"
#include "kv/server/ServerConfig.hpp"
#include "kv/shared/Guid.hpp"

#include "zembra/db/steps.hpp"
#include "zembra/fb/attachment.hpp"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv::server {

// An account-set operation that cannot be done; the text is meant for the operator.
class EProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates, attaches, backs up, restores and upgrades account sets. An account set's database is
// built from the numbered database steps; its version is "<major>.<minor>.<step reached>", and the
// program's version is the same text for the last step it carries, so an account set is up to date
// exactly when the two texts are equal.
class TkvProfileManager {
public:
    // `steps` are the steps this program carries (the built-in ones unless a test gives others).
    TkvProfileManager(const TkvServerConfig& config, TkvProfileList& list,
                      std::span<const zembra::db::Step> steps = zembra::db::builtInSteps());

    static std::string VersionText(int step);
    std::string ProgramVersion() const;
    std::span<const zembra::db::Step> Steps() const { return steps_; }

    // The file a new account set of that name gets: "Data/" + the pinyin initials of the name +
    // ".qdb", keeping only letters, digits, "_" and "-" of the initials. Relative to the data folder.
    // Throws EProfileError when nothing of the name can make a file name.
    std::string NewDatabaseFileFor(const std::string& name) const;

    // A new account set: a fresh database with every step (and the demo data when asked), added
    // to the list and saved. Refused for an empty or existing name and when the file exists. Its
    // administrator's password is the configured initial one; without one it is random and told
    // once through the notice (the demo data brings its own logins).
    TkvProfile CreateProfile(const std::string& name, bool withDemo = false);
    // The master account set "Kovra": its database is made from the steps when the list names it
    // and its file is missing (at the server's start). Returns whether it made the file.
    bool EnsureMasterDatabase();
    // Attaches an existing database file under a new name; its version is read from the file.
    TkvProfile AddProfile(const std::string& name, const std::string& databaseFile, bool isDemo = false);

    // Backs the account set up into the backup folder. `backupFileName` is a bare file name (a
    // name with a folder part is refused); ".QBK" is added when it has no extension; empty means
    // "<database file name>_<yyyymmdd_hhmmss>.QBK". The backup is written beside the target and
    // put into place when complete; an existing file of that name is never replaced (refused).
    // Returns the full path of the backup.
    std::filesystem::path BackupProfile(const std::string& name, const std::string& backupFileName = {});
    std::filesystem::path BackupDatabaseFile(const std::filesystem::path& databaseFile,
                                             const std::string& backupFileName = {});
    // Replaces the account set's database with the backup `backupFileName` (a bare name in the
    // backup folder). The backup is restored into a new file beside the database first and only
    // a complete restore replaces the old file; a failing restore leaves the database as it was.
    // Refused while a client works in the account set (the session `except`, when given, not
    // counted: an administrator restoring the set he is logged in to); its pooled connections are
    // dropped first.
    void RestoreProfile(const std::string& name, const std::string& backupFileName, const kv::Guid* except = nullptr);

    // Applies the steps the account set lacks, after a backup when `backupFirst`. An account set
    // whose version is newer than the program's, or in which a client works, is refused. Returns
    // what was applied.
    zembra::db::UpgradeResult UpgradeProfile(const std::string& name, bool backupFirst = true);
    zembra::db::UpgradeResult UpgradeProfileFile(const std::filesystem::path& databaseFile, bool backupFirst = false);

    // The account set's version from the list; when the list has none yet, it is read again first.
    std::string GetProfileVersion(const std::string& name);
    // The version of a database file; nullopt when the file does not exist.
    std::optional<std::string> GetDatabaseVersion(const std::filesystem::path& databaseFile) const;
    // The full path of the account set's database file; throws EProfileError for an unknown name.
    std::filesystem::path GetDatabaseFile(const std::string& name) const;

    zembra::fb::ConnectSettings ConnectSettingsFor(const std::filesystem::path& databaseFile) const;
    // An open connection to the account set's database.
    zembra::fb::Attachment OpenConnection(const std::string& name) const;

    TkvProfileList& ProfileList() { return list_; }

    // Restoring and upgrading need the account set to themselves. The in-use check tells whether a
    // client other than the session `except` (when not null) works in an account set (the server
    // object sets it to the session object list); such an account set is refused. The connection
    // release drops the pooled connections of an account set before the work (set by whoever keeps
    // the pool). Either may be empty.
    void SetInUseCheck(std::function<bool(const std::string& name, const kv::Guid* except)> inUse);
    void SetConnectionRelease(std::function<void(const std::string& name)> releaseConnections);
    // Held by work of the server's own in the account sets' databases that must not meet an
    // account-set operation (the filing of goods lines: a restore must not find its database
    // attached): no operation starts while it is held. It does not own the lock while one runs.
    std::unique_lock<std::recursive_mutex> TryHoldOperations() { return std::unique_lock(operations_, std::try_to_lock); }
    // Where what the operator must learn goes (a new administrator's random password): the
    // server's log. Nothing when empty.
    void SetNotice(std::function<void(const std::string& text)> notice);
    // Told the name of an account set whose database was made, attached, restored or upgraded: what
    // is kept of the set's rows in memory must be read again. Nothing when empty.
    void SetDatabaseReplaced(std::function<void(const std::string& name)> replaced);

private:
    void takeForExclusiveUse(const std::string& name, const char* inUseMessage, const kv::Guid* except = nullptr) const;
    TkvProfile requireProfile(const std::string& name) const;
    std::filesystem::path backupTarget(const std::filesystem::path& databaseFile, const std::string& backupFileName) const;
    void refreshAndSave(const std::string& name);

    const TkvServerConfig& config_;
    TkvProfileList& list_;
    std::vector<zembra::db::Step> steps_;
    std::function<bool(const std::string&, const kv::Guid*)> inUse_;
    std::function<void(const std::string&)> notice_;
    std::function<void(const std::string&)> releaseConnections_;
    std::function<void(const std::string&)> replaced_;
    // Account-set operations run one at a time: two of them on one database must never meet.
    std::recursive_mutex operations_;
};

// The version reader that a profile list of this configuration needs.
TkvProfileList::VersionReader DatabaseVersionReader(const TkvServerConfig& config);

} // namespace kv::server
