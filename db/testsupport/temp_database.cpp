#include "zembra/db/temp_database.hpp"

#include "zembra/db/steps.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace zembra::db {

namespace {

std::filesystem::path makeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zembra-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    return pattern;
}

} // namespace

TempDatabase::TempDatabase() : TempDatabase(Options{}) {}

TempDatabase::TempDatabase(Options options) : folder_(makeFolder()) {
    try {
        if (options.steps) {
            createDatabase(path(), options.demo);
        } else {
            fb::Attachment::create(path()).detach();
        }
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        throw;
    }
}

TempDatabase::~TempDatabase() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

fb::Attachment TempDatabase::attach() const { return fb::Attachment::attach(path()); }

} // namespace zembra::db
