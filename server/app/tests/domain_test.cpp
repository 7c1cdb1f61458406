// RegisterDomain reports the server's name and port to the address directory with an HTTP POST.
#include "kv/app/ServerDataModule.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

// A local HTTP server stands in for the directory and records each POST it gets. The module is
// then activated and registered twice, first with no address, then with the local server's, and
// the recorded posts are checked after each round.
TEST(RegisterDomain, PostsTheServersNameAndPortOnlyWhenAnAddressIsSet) {
    httplib::Server directory;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> posts;  // name, port
    directory.Post("/IPDomain", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        posts.emplace_back(request.get_param_value("name"), request.get_param_value("port"));
        response.set_content("ok", "text/plain");
    });
    // Binding comes before the serving thread starts because the address built below needs the
    // port number.
    const int directoryPort = directory.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { directory.listen_after_bind(); });

    std::random_device rd;
    const auto folder = std::filesystem::temp_directory_path() / ("kvserver-domain-" + std::to_string(rd()));
    std::filesystem::create_directories(folder / "Data");
    // The empty address must go first: both rounds share `posts`, so the second can expect exactly
    // one entry.
    for (const std::string& address : {std::string(), "http://127.0.0.1:" + std::to_string(directoryPort) + "/IPDomain"}) {
        kv::server::TkvServerConfig config;
        config.DataFolder = folder;
        config.Port = 0;
        config.DomainAddress = address;
        kv::app::TServerDataModuleOptions options;
        options.listenAddress = "127.0.0.1";
        kv::app::TServerDataModule module(config, options);
        module.Activate();
        module.RegisterDomain();
        // The handler fills `posts` on a server thread, hence the lock; the post must already have
        // arrived when RegisterDomain returns.
        std::lock_guard lock(mutex);
        if (address.empty()) {
            EXPECT_TRUE(posts.empty());
        } else {
            char host[256] = {};
            ::gethostname(host, sizeof host - 1);
            ASSERT_EQ(posts.size(), 1u);
            EXPECT_EQ(posts[0].first, host);
            EXPECT_EQ(posts[0].second, std::to_string(module.Port()));
        }
    }
    // listen_after_bind returns only once the server is stopped, so join would otherwise block.
    directory.stop();
    serving.join();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

} // namespace
