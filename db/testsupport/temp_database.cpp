#include "zembra/db/temp_database.hpp"

#include "zembra/db/steps.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace zembra::db {

namespace {

std::filesystem::path makeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zembra-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    return pattern;
}

// Where the templates are kept: the build folder's, else one of the user's in the temporary folder.
std::filesystem::path templateFolder() {
#ifdef ZEMBRA_TEST_TEMPLATE_DIR
    return ZEMBRA_TEST_TEMPLATE_DIR;
#else
    return std::filesystem::temp_directory_path() / ("zembra-test-templates-" + std::to_string(getuid()));
#endif
}

// A fingerprint of what a template is made from (FNV-1a over the steps and, for the demo set, the
// demo scripts), so that a changed step makes a new template.
std::string fingerprint(bool demo) {
    std::uint64_t h = 1469598103934665603ull;
    auto add = [&h](const std::string& text) {
        for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
        h = (h ^ 0xff) * 1099511628211ull;
    };
    auto addAll = [&add](const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            add(std::to_string(step.number));
            add(step.name);
            add(step.script);
        }
    };
    addAll(builtInSteps());
    if (demo) addAll(demoScripts());
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// Holds an exclusive lock on a file for as long as it lives: test programs running side by side
// make a template only once.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open " + file.string());
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                ::close(fd_);
                throw std::system_error(error, std::generic_category(), "flock " + file.string());
            }
        }
    }
    ~FileLock() { ::close(fd_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

// The template's file, made first when this build has none.
std::filesystem::path templateDatabase(bool demo) {
    namespace fs = std::filesystem;
    const std::string kind = demo ? "demo" : "plain";
    const fs::path folder = templateFolder();
    const fs::path file = folder / ("account-set-" + kind + "-" + fingerprint(demo) + ".QDB");
    if (fs::exists(file)) return file;
    fs::create_directories(folder);
    FileLock lock(folder / ("account-set-" + kind + ".lock"));
    if (fs::exists(file)) return file;  // another program made it meanwhile
    // Older templates of this kind belong to steps that have changed since.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("account-set-" + kind + "-")) fs::remove(entry.path());
    }
    const fs::path part = file.string() + ".part";
    createDatabase(part.string(), demo);
    fs::rename(part, file);
    return file;
}

} // namespace

void makeTestAccountSet(const std::string& file, bool demo) { std::filesystem::copy_file(templateDatabase(demo), file); }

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
            // A database on the test server is the server's to make.
            if (testServer().empty())
                makeTestAccountSet(path(), options.demo);
            else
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
