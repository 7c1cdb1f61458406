// zembra-db: creates and upgrades account-set databases from the built-in steps.
#include "zembra/db/steps.hpp"

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/error.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Returns 2 so that callers can tell a wrong command line from a failed run, which gives 1.
int usage() {
    std::cerr << "usage: zembra-db create [--demo] <database>\n"
                 "       zembra-db upgrade <database>\n"
                 "       zembra-db step <database>\n"
                 "<database> is a file path (embedded engine) or host[/port]:path of a Firebird server;\n"
                 "for a server the user and password come from ISC_USER and ISC_PASSWORD.\n";
    return 2;
}

// A variable that is not set leaves the field as the ConnectSettings constructor made it.
zembra::fb::ConnectSettings settingsFor(const std::string& database) {
    zembra::fb::ConnectSettings s(database);
    if (const char* user = std::getenv("ISC_USER")) s.user = user;
    if (const char* password = std::getenv("ISC_PASSWORD")) s.password = password;
    return s;
}

// Returns the process's exit code; failures in the database calls come out as exceptions and are
// turned into 1 by main.
int run(const std::vector<std::string>& args) {
    using namespace zembra;
    if (args.empty()) return usage();
    const std::string& command = args[0];
    if (command == "create") {
        bool demo = false;
        std::string path;
        // "--demo" may stand before or after the path, but a second path is refused.
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--demo") demo = true;
            else if (path.empty()) path = args[i];
            else return usage();
        }
        if (path.empty()) return usage();
        // A name with a colon is taken as host:path, which cannot be looked up on this machine's
        // disk, so only names without one are checked.
        if (path.find(':') == std::string::npos && std::filesystem::exists(path)) {
            std::cerr << "zembra-db: " << path << " exists already\n";
            return 1;
        }
        db::createDatabase(path, demo);
        // The list is sorted by number, so its last entry is the step a new database ends at.
        std::cout << "created " << path << " at step " << db::builtInSteps().back().number
                  << (demo ? " with the demo data" : "") << "\n";
        return 0;
    }
    // Both remaining commands take exactly one argument, the database, and share this attachment.
    if (args.size() != 2) return usage();
    fb::Attachment att = fb::Attachment::attach(settingsFor(args[1]));
    if (command == "upgrade") {
        db::UpgradeResult r = db::applySteps(att, db::builtInSteps());
        // With nothing applied, from and to are equal, so one number is enough.
        if (r.applied.empty()) std::cout << args[1] << " is at step " << r.to << " already\n";
        else std::cout << "upgraded " << args[1] << " from step " << r.from << " to step " << r.to << "\n";
        return 0;
    }
    if (command == "step") {
        std::cout << db::stepReached(att) << "\n";
        return 0;
    }
    return usage();
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "zembra-db: " << e.what() << "\n";
        return 1;
    }
}
