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

std::string testServer() {
    const char* server = std::getenv("ZEMBRA_TEST_FB_SERVER");
    return server ? std::string(server) : std::string();
}

std::string onTestServer(const std::string& file) {
    const std::string server = testServer();
    return server.empty() ? file : server + ":" + file;
}

fb::ServiceSettings testServices() {
    fb::ServiceSettings s;
    s.host = testServer();
    if (const char* user = std::getenv("ISC_USER")) s.user = user;
    if (const char* password = std::getenv("ISC_PASSWORD"); password && !s.host.empty()) s.password = password;
    return s;
}

TempDatabase::TempDatabase() : TempDatabase(Options{}) {}

TempDatabase::TempDatabase(Options options) : folder_(makeFolder()) {
    try {
        if (options.steps) {
            createDatabase(database(), options.demo);
        } else {
            fb::Attachment::create(database()).detach();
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

fb::Attachment TempDatabase::attach() const { return fb::Attachment::attach(database()); }

} // namespace zembra::db
