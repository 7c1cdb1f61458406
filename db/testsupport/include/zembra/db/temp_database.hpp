#pragma once

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/services.hpp"

#include <filesystem>
#include <string>

namespace zembra::db {

// The Firebird server that tests run against instead of the embedded engine: "host/port" from the
// environment variable ZEMBRA_TEST_FB_SERVER (scripts/firebird-server sets it, with the SYSDBA
// credentials in ISC_USER and ISC_PASSWORD, which the client library reads itself); empty for the
// embedded engine. The server must see the test's temporary folders under the same paths.
std::string testServer();
// A database file as tests reach it: "host/port:file" on the test server, else the file itself.
std::string onTestServer(const std::string& file);
// The services manager of the test server (the embedded engine's without one).
fb::ServiceSettings testServices();

// Makes a fresh account set at `file` (which must not exist) as createDatabase(file, demo) would,
// but by copying a template: the account set of every built-in step (and the demo data) is made
// once per build, the first time a test asks for it, and kept in the build folder; it is made again
// when a step or a demo script changes. A copy takes milliseconds where running the steps takes
// seconds. The file is for the embedded engine.
void makeTestAccountSet(const std::string& file, bool demo);

// For tests: a fresh account-set database (every built-in step applied) in a temporary folder
// of its own, which is removed with everything in it at the end.
//
//     TempDatabase db;
//     fb::Attachment att = db.attach();
class TempDatabase {
public:
    struct Options {
        bool demo = false;       // also load the demo data
        bool steps = true;       // apply the built-in steps (false: an empty database)
    };

    TempDatabase();
    explicit TempDatabase(Options options);
    ~TempDatabase();
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    const std::filesystem::path& folder() const noexcept { return folder_; }
    // The database file, and the database as tests reach it (onTestServer of the file).
    std::string path() const { return (folder_ / "Test.QDB").string(); }
    std::string database() const { return onTestServer(path()); }
    fb::Attachment attach() const;

private:
    std::filesystem::path folder_;
};

} // namespace zembra::db
