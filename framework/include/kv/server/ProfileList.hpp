#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::server {

// State texts of an account set, as the operator sees them.
inline constexpr const char* kStateNormal = "正常";          // its version is the program's
inline constexpr const char* kStateFileMissing = "文件不存在"; // the database file is missing
inline constexpr const char* kStateNeedsUpgrade = "需要升级";  // any other version
inline constexpr const char* kStateUnreadable = "无法打开";    // the file exists but cannot be opened

// The name of the master account set, kept in the list beside the others.
inline constexpr const char* kMasterProfileName = "Kovra";
// The demo account set that a new list takes in when its database is there.
inline constexpr const char* kDemoProfileName = "演示账套";
inline constexpr const char* kDemoDatabaseFile = "Data/Demo.QDB";

// One account set ("profile") of the server.
struct TkvProfile {
    std::string Name;
    // As stored: relative to the data folder ("Data/YH.QDB") or absolute.
    std::string DatabaseFile;
    std::string Version;  // "3.0.12", kStateFileMissing, or empty before the first refresh
    std::string State;
    bool IsDemo = false;
};

// The server's list of account sets, kept in "Profile.xml" in the data folder (its format is in
// docs/operations.md, "Account-set list"). Names are unique without regard to case. Thread-safe.
class TkvProfileList {
public:
    // Reads the version of a database file (full path): nullopt when the file does not exist; throws
    // when it exists but cannot be opened.
    using VersionReader = std::function<std::optional<std::string>(const std::filesystem::path& databaseFile)>;

    TkvProfileList(std::filesystem::path dataFolder, VersionReader readVersion, std::string programVersion);

    // Reads the list file. A missing file starts a list that holds the master account set "Kovra"
    // (database "Data/Kovra.QDB") and, when "Data/Demo.QDB" exists, the demo account set
    // kDemoProfileName, and writes it. A file that is not a valid list throws std::runtime_error
    // and leaves the list as it was.
    void Load();
    // Writes the list file atomically.
    void Save() const;

    bool Exists(std::string_view name) const;
    std::size_t Count() const; // the master account set included
    std::optional<TkvProfile> Find(std::string_view name) const;
    std::vector<TkvProfile> Items() const; // in list order
    bool HasMaster() const { return Exists(kMasterProfileName); }

    // Adds the account set, or replaces the one of the same name (without regard to case).
    void Put(const TkvProfile& profile);
    // Renames `oldName`'s entry and stores the other fields of `profile`; false when there is none.
    bool Update(std::string_view oldName, const TkvProfile& profile);
    // Removes it from the list (the database file stays); false when there was none.
    bool Delete(std::string_view name);

    // Reads the version and sets the state of the named account set, or of all with an empty
    // name; an unknown name changes nothing. Not saved: call Save to keep it.
    void Refresh(std::string_view name = {});

    // The database file of an entry as a full path.
    std::filesystem::path FullPath(const TkvProfile& profile) const;
    const std::filesystem::path& DataFolder() const { return dataFolder_; }
    const std::string& ProgramVersion() const { return programVersion_; }

private:
    void refreshOne(TkvProfile& profile) const;
    std::vector<TkvProfile>::iterator findLocked(std::string_view name);

    const std::filesystem::path dataFolder_;
    const VersionReader readVersion_;
    const std::string programVersion_;
    mutable std::mutex mutex_;
    mutable std::mutex saveMutex_; // one writer of the file at a time, each with the latest entries
    std::vector<TkvProfile> items_;
};

} // namespace kv::server
