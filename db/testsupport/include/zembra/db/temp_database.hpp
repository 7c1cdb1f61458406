#pragma once

#include "zembra/fb/attachment.hpp"

#include <filesystem>
#include <string>

namespace zembra::db {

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
    std::string path() const { return (folder_ / "Test.QDB").string(); }
    fb::Attachment attach() const;

private:
    std::filesystem::path folder_;
};

} // namespace zembra::db
