#pragma once

#include <string>

namespace zembra::fb {

// Where the services manager runs: an empty host means the embedded engine of this process,
// otherwise "host" or "host/port" of a Firebird server.
struct ServiceSettings {
    std::string host;
    std::string user = "SYSDBA";
    std::string password;
};

struct RestoreOptions {
    bool replace = false;     // overwrite an existing database; otherwise the file must not exist
    unsigned pageSize = 0;    // 0 keeps the page size of the backup
};

// The services API: backup, restore and the engine's version. Each call attaches to the services
// manager for its own duration. Paths are as the engine sees them.
class Services {
public:
    explicit Services(ServiceSettings settings = {});

    // The engine's version text, e.g. "LI-V3.0.11.33637 Firebird 3.0".
    std::string serverVersion() const;
    // Writes a backup of `database` to `backupFile`; returns the engine's verbose log.
    std::string backup(const std::string& database, const std::string& backupFile) const;
    // Restores `backupFile` into `database`; returns the engine's verbose log.
    std::string restore(const std::string& backupFile, const std::string& database,
                        const RestoreOptions& options = {}) const;

private:
    ServiceSettings settings_;
};

// The client library's version, "major.minor" (e.g. "3.0").
std::string clientVersion();

} // namespace zembra::fb
