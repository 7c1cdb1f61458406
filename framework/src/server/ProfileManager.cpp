/*
 * Creates, registers, backs up, restores and upgrades the database files behind the account sets,
 * and brings the profile list up to date after each change. The operations hold operations_ while
 * they work, and some call each other with it held, as UpgradeProfile does with UpgradeProfileFile
 * and that with BackupDatabaseFile, so the mutex has to be recursive. New files are guarded by a
 * FileRemover until they are complete, so a failure leaves no half-built database behind.
 * Restoring and upgrading a profile first go through takeForExclusiveUse. Creating, adding,
 * restoring and upgrading a profile end in refreshAndSave, which rereads the version, writes the
 * list and tells the replaced_ callback.
 */
#include "kv/server/ProfileManager.hpp"

#include "kv/shared/AppVersion.hpp"
#include "kv/shared/PasswordHash.hpp"
#include "kv/shared/Files.hpp"
#include "kv/shared/Text.hpp"

#include "zembra/fb/fb.hpp"

#include <cerrno>
#include <random>
#include <unistd.h>


namespace kv::server {

namespace fs = std::filesystem;
namespace fb = zembra::fb;
namespace db = zembra::db;

namespace {

constexpr const char* kBackupExtension = ".QBK";
const std::string kBackupExists = "备份文件已经存在，不能覆盖：";

// The steps leave the administrator without a password; a new account set's administrator logs in
// with the given one. Returns whether the account set has an administrator to set it on.
bool SetInitialAdminPassword(fb::Attachment& att, const std::string& password) {
    fb::Transaction tr(att);
    // Firebird stores unquoted table names in upper case, hence the spelling in the comparison.
    fb::Statement has(att, tr, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'EMPLOYEES'");
    has.open(tr);
    const bool employees = has.fetch() && has.getInt64(0) > 0;
    has.close();
    if (!employees) return false;  // steps without the employee table (the framework's own tests)
    // The IS NULL condition keeps a password that one of the steps has already set.
    fb::Statement st(att, tr, "UPDATE EMPLOYEES SET PASSWD = :PASSWD WHERE ID_ = 0 AND PASSWD IS NULL");
    st.set("PASSWD", kv::HashPassword(password)).execute(tr);
    tr.commit();
    return true;
}

fb::ConnectSettings SettingsFor(const TkvServerConfig& config, const fs::path& databaseFile) {
    fb::ConnectSettings s;
    // With the server "dbhost" and the file /srv/kv/a.qdb this gives "dbhost:/srv/kv/a.qdb", a
    // path on the server's machine. Without a server the bare path opens the file through the
    // embedded engine.
    s.database = config.DatabaseServer.empty() ? databaseFile.string() : config.DatabaseServer + ":" + databaseFile.string();
    s.user = config.DatabaseUser;
    s.password = config.DatabasePassword;
    s.role = config.DatabaseRole;
    return s;
}

fb::ServiceSettings ServicesFor(const TkvServerConfig& config) {
    fb::ServiceSettings s;
    s.host = config.DatabaseServer;
    s.user = config.DatabaseUser;
    s.password = config.DatabasePassword;
    return s;
}

// An empty result means exactly one thing: no server is configured and the file is not there. Any
// other trouble, a file missing on a database server included, arrives as an exception from
// attach.
std::optional<std::string> ReadVersion(const TkvServerConfig& config, const fs::path& databaseFile) {
    std::error_code ec;
    // With the embedded engine the file is ours to look at; a database server tells by its error.
    if (config.DatabaseServer.empty() && !fs::exists(databaseFile, ec)) return std::nullopt;
    auto att = fb::Attachment::attach(SettingsFor(config, databaseFile));
    return TkvProfileManager::VersionText(db::stepReached(att));
}

// Removes a file on every path out unless released.
class FileRemover {
public:
    explicit FileRemover(fs::path path) : path_(std::move(path)) {}
    // Not copyable: a copy would delete the file although the original had been released.
    FileRemover(const FileRemover&) = delete;
    FileRemover& operator=(const FileRemover&) = delete;
    ~FileRemover() {
        if (!path_.empty()) {
            // The overload with an error code does not throw, which matters in a destructor that
            // may run while another exception is on its way.
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    void release() { path_.clear(); }

private:
    fs::path path_;
};

} // namespace

TkvProfileList::VersionReader DatabaseVersionReader(const TkvServerConfig& config) {
    // The configuration is captured by reference, so it must outlive the reader and the profile
    // list that keeps it; later changes to it take effect at the next read.
    return [&config](const fs::path& file) { return ReadVersion(config, file); };
}

TkvProfileManager::TkvProfileManager(const TkvServerConfig& config, TkvProfileList& list, std::span<const db::Step> steps)
    : config_(config), list_(list), steps_(steps.begin(), steps.end()) {}

std::string TkvProfileManager::VersionText(int step) {
    return AppVersion().GetProductVersion() + "." + std::to_string(step);
}

std::string TkvProfileManager::ProgramVersion() const {
    // Takes the last step as the highest, so the steps must be given in ascending order. Without
    // steps the number is 0.
    return VersionText(steps_.empty() ? 0 : steps_.back().number);
}

// Keeps only ASCII letters, digits, "_" and "-" of the name's code, so no dot or separator can
// lead out of the Data folder: a code of "AB/1" gives Data/AB1.qdb. Different names can end in the
// same file name, which is why CreateProfile also checks for the file.
std::string TkvProfileManager::NewDatabaseFileFor(const std::string& name) const {
    std::string base;
    for (const char c : GetPYCode(Trim(name)))
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            base.push_back(c);
    if (base.empty()) throw EProfileError("账套名称<" + name + ">不能生成数据库文件名，请重新选择一个账套名!");
    return "Data/" + base + ".qdb";
}

// Returns a copy of the list entry; it does not follow later refreshes, so callers ask again after
// refreshAndSave.
TkvProfile TkvProfileManager::requireProfile(const std::string& name) const {
    auto profile = list_.Find(name);
    if (!profile) throw EProfileError("找不到账套定义：" + name);
    return *profile;
}

TkvProfile TkvProfileManager::CreateProfile(const std::string& name, bool withDemo) {
    std::lock_guard operation(operations_);
    const auto trimmed = Trim(name);
    if (trimmed.empty()) throw EProfileError("账套名称不能为空！");
    if (list_.Exists(trimmed)) throw EProfileError("账套<" + trimmed + ">已经存在！");
    TkvProfile profile;
    profile.Name = trimmed;
    profile.DatabaseFile = NewDatabaseFileFor(trimmed);
    profile.IsDemo = withDemo;
    const auto file = list_.FullPath(profile);
    std::error_code ec;
    // Must come before the FileRemover is set up: otherwise this throw would delete the existing
    // database of another account set.
    if (fs::exists(file, ec)) throw EProfileError("您输入的账套已有对应的文件存在，请重新选择一个账套名!");
    fs::create_directories(file.parent_path());

    FileRemover unfinished(file);
    // Without a configured initial password the administrator gets a random one, told to the
    // operator once; the demo data brings its own documented logins.
    const bool random = config_.InitialAdminPassword.empty() && !withDemo;
    const std::string password = random ? kv::RandomPassword() : config_.InitialAdminPassword;
    bool hasAdministrator = false;
    {
        // The attachment closes at the end of the block, before the version is read through a new
        // one. If a step throws, it also closes before the remover deletes the file.
        auto att = fb::Attachment::create(SettingsFor(config_, file));
        db::applySteps(att, steps_);
        // An account set with demo data gets a random password that is told to nobody, never the
        // configured one. It is set before the demo scripts run, so they have the last word on
        // logins.
        hasAdministrator = SetInitialAdminPassword(att, withDemo ? kv::RandomPassword() : password);
        if (withDemo)
            for (const auto& script : db::demoScripts()) db::runScript(att, script);
    }
    // From here on the file belongs to a listed account set and has to stay, even if saving the
    // list fails.
    unfinished.release();
    list_.Put(profile);
    refreshAndSave(trimmed);
    // Told last, once the account set is saved, and only if there was an administrator table to
    // set the password on.
    if (random && hasAdministrator && notice_)
        notice_("账套<" + trimmed + ">的系统管理员（用户0）初始密码为：" + password + "，请登录后立即修改。");
    return requireProfile(trimmed);
}

// Returns true only when it has created the database. No master entry, an existing file or a
// configured database server all give false; with a server, a look at the local disk would not
// tell whether the file exists.
bool TkvProfileManager::EnsureMasterDatabase() {
    std::lock_guard operation(operations_);
    const auto master = list_.Find(kMasterProfileName);
    if (!master) return false;
    const auto file = list_.FullPath(*master);
    std::error_code ec;
    if (!config_.DatabaseServer.empty() || fs::exists(file, ec)) return false;
    fs::create_directories(file.parent_path());
    FileRemover unfinished(file);
    {
        auto att = fb::Attachment::create(SettingsFor(config_, file));
        db::applySteps(att, steps_);
        // The master account set takes no logins: its administrator's password is random and told
        // to nobody.
        SetInitialAdminPassword(att, kv::RandomPassword(32));
    }
    unfinished.release();
    refreshAndSave(master->Name);
    return true;
}

TkvProfile TkvProfileManager::AddProfile(const std::string& name, const std::string& databaseFile, bool isDemo) {
    std::lock_guard operation(operations_);
    const auto trimmed = Trim(name);
    if (trimmed.empty()) throw EProfileError("账套名称不能为空！");
    if (list_.Exists(trimmed)) throw EProfileError("账套<" + trimmed + ">已经存在！");
    const auto file = Trim(databaseFile);
    if (file.empty()) throw EProfileError("请指定账套的数据库文件！");
    TkvProfile profile{trimmed, file, {}, {}, isDemo};
    // Attaches to the database to read its version, so a file that cannot be opened is refused
    // before it gets into the list. A relative path counts from the data folder, as FullPath
    // resolves it.
    if (!GetDatabaseVersion(list_.FullPath(profile)))
        throw EProfileError("数据库文件不存在：" + list_.FullPath(profile).string());
    list_.Put(profile);
    refreshAndSave(trimmed);
    return requireProfile(trimmed);
}

// An empty name yields the database's stem plus the current time, so repeated backups get names of
// their own. A given name must have no path, which keeps it inside the backup folder, and gets the
// extension only if it has none: "monthly" becomes monthly.QBK, "monthly.bak" stays.
fs::path TkvProfileManager::backupTarget(const fs::path& databaseFile, const std::string& backupFileName) const {
    std::string fileName = Trim(backupFileName);
    if (fileName.empty()) {
        fileName = databaseFile.stem().string() + "_" + FormatNow("%Y%m%d_%H%M%S") + kBackupExtension;
    } else {
        if (!IsBareFileName(fileName)) throw EProfileError("备份文件名不能包含路径：" + fileName);
        if (!fs::path(fileName).has_extension()) fileName += kBackupExtension;
    }
    return config_.EffectiveBackupFolder() / fileName;
}

fs::path TkvProfileManager::BackupProfile(const std::string& name, const std::string& backupFileName) {
    // Takes no lock itself; BackupDatabaseFile does.
    return BackupDatabaseFile(GetDatabaseFile(name), backupFileName);
}

fs::path TkvProfileManager::BackupDatabaseFile(const fs::path& databaseFile, const std::string& backupFileName) {
    std::lock_guard operation(operations_);
    const auto target = backupTarget(databaseFile, backupFileName);
    std::error_code ec;
    if (!GetDatabaseVersion(databaseFile)) throw EProfileError("该账套对应的数据库文件不存在，不能备份！");
    fs::create_directories(target.parent_path());
    // A name of its own for each run: two backups to one name must not write into one file.
    const fs::path partial = target.string() + "." + std::to_string(std::random_device{}()) + ".part";
    // Never released, on purpose: after link() the finished backup has two names, and removing the
    // partial one leaves the target in place.
    FileRemover unfinished(partial);
    // Spares a long backup that could not be stored anyway; the link() below is what decides.
    if (fs::exists(target, ec)) throw EProfileError(kBackupExists + target.filename().string());
    fb::Services(ServicesFor(config_)).backup(databaseFile.string(), partial.string());
    // Put into place only under a free name: link() fails rather than replace a file that another
    // backup wrote meanwhile.
    if (::link(partial.c_str(), target.c_str()) != 0) {
        if (errno == EEXIST) throw EProfileError(kBackupExists + target.filename().string());
        throw fs::filesystem_error("备份文件无法写入", target, std::error_code(errno, std::generic_category()));
    }
    return target;
}

void TkvProfileManager::RestoreProfile(const std::string& name, const std::string& backupFileName, const kv::Guid* except) {
    std::lock_guard operation(operations_);
    const auto profile = requireProfile(name);
    // Checked here because backupTarget would answer an empty name with a newly made one, and no
    // database file is passed to build it from.
    if (Trim(backupFileName).empty()) throw EProfileError("请指定备份文件！");
    const auto backup = backupTarget({}, backupFileName);
    std::error_code ec;
    if (!fs::is_regular_file(backup, ec)) throw EProfileError("备份文件不存在：" + backup.filename().string());
    // Comes after the checks of the backup file, so that connections are not released for a
    // restore that cannot start.
    takeForExclusiveUse(profile.Name, "有用户连接到当前账套，不能恢复账套！请通知相关用户退出程序，再恢复账套！", except);
    const auto file = list_.FullPath(profile);
    fs::create_directories(file.parent_path());
    // Restored beside the database, in the same folder, so that the rename below stays within one
    // file system and swaps the files in one step. Until then the old database is untouched, and a
    // failed restore loses nothing.
    const fs::path fresh = file.string() + ".restoring";
    FileRemover unfinished(fresh);
    // Clears what an interrupted run may have left; with replace off, the restore expects a free
    // name.
    fs::remove(fresh);
    fb::RestoreOptions options;
    options.replace = false;
    fb::Services(ServicesFor(config_)).restore(backup.string(), fresh.string(), options);
    fs::rename(fresh, file);
    unfinished.release();
    refreshAndSave(profile.Name);
}

// Connections are released before the file is upgraded, and the list is refreshed only after the
// steps have been applied, so it shows the new version.
db::UpgradeResult TkvProfileManager::UpgradeProfile(const std::string& name, bool backupFirst) {
    std::lock_guard operation(operations_);
    const auto profile = requireProfile(name);
    takeForExclusiveUse(profile.Name, "有用户连接到当前账套，不能升级！请先通知相关用户退出程序再进行升级！");
    auto result = UpgradeProfileFile(list_.FullPath(profile), backupFirst);
    refreshAndSave(profile.Name);
    return result;
}

// Does not ask whether the database is in use; UpgradeProfile does that first, and any other
// caller has to see to it.
db::UpgradeResult TkvProfileManager::UpgradeProfileFile(const fs::path& databaseFile, bool backupFirst) {
    std::lock_guard operation(operations_);
    const auto version = GetDatabaseVersion(databaseFile);
    if (!version) throw EProfileError("数据库文件不存在：" + databaseFile.string());
    if (CompareVersions(*version, ProgramVersion()) > 0) throw EProfileError("账套版本比服务器程序版本更新，不能升级！");
    // No backup when the database is already at the program's version. It runs before the
    // attachment below is opened, and a failed backup throws and so stops the upgrade.
    if (backupFirst && *version != ProgramVersion()) BackupDatabaseFile(databaseFile);
    auto att = fb::Attachment::attach(SettingsFor(config_, databaseFile));
    return db::applySteps(att, steps_);
}

// Answers from the list and reads the databases only if the version is blank. The result can still
// be blank for an unreadable database, and for a missing file it is the kStateFileMissing text, so
// it is not always a version number.
std::string TkvProfileManager::GetProfileVersion(const std::string& name) {
    auto profile = requireProfile(name);
    if (profile.Version.empty()) {
        list_.Refresh();
        profile = requireProfile(name);
    }
    return profile.Version;
}

std::optional<std::string> TkvProfileManager::GetDatabaseVersion(const fs::path& databaseFile) const {
    return ReadVersion(config_, databaseFile);
}

fs::path TkvProfileManager::GetDatabaseFile(const std::string& name) const {
    return list_.FullPath(requireProfile(name));
}

fb::ConnectSettings TkvProfileManager::ConnectSettingsFor(const fs::path& databaseFile) const {
    return SettingsFor(config_, databaseFile);
}

fb::Attachment TkvProfileManager::OpenConnection(const std::string& name) const {
    return fb::Attachment::attach(SettingsFor(config_, GetDatabaseFile(name)));
}

void TkvProfileManager::SetInUseCheck(std::function<bool(const std::string&, const kv::Guid*)> inUse) {
    // Waits for a running operation, so the check is not exchanged in the middle of one. The
    // callback itself is called with operations_ held.
    std::lock_guard operation(operations_);
    inUse_ = std::move(inUse);
}

void TkvProfileManager::SetConnectionRelease(std::function<void(const std::string&)> releaseConnections) {
    std::lock_guard operation(operations_);
    releaseConnections_ = std::move(releaseConnections);
}

void TkvProfileManager::SetNotice(std::function<void(const std::string& text)> notice) { notice_ = std::move(notice); }

void TkvProfileManager::SetDatabaseReplaced(std::function<void(const std::string& name)> replaced) {
    replaced_ = std::move(replaced);
}

// Asks first and releases second: if somebody is using the account set, it throws with all
// connections still in place. Without a check set, the account set counts as free. The except
// value is handed to the check unchanged.
void TkvProfileManager::takeForExclusiveUse(const std::string& name, const char* inUseMessage, const kv::Guid* except) const {
    if (inUse_ && inUse_(name, except)) throw EProfileError(inUseMessage);
    if (releaseConnections_) releaseConnections_(name);
}

// The order matters: the version is read before the list is written, and replaced_ runs last, when
// memory and file agree. It also runs after creating, adding and upgrading, not just after a
// restore.
void TkvProfileManager::refreshAndSave(const std::string& name) {
    list_.Refresh(name);
    list_.Save();
    if (replaced_) replaced_(name);
}

} // namespace kv::server
