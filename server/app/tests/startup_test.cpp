// Start-up: the command line, the engine checks, and the real kvServer program run twice on one
// data folder and once to upgrade the demo account set.
#include "kv/app/Startup.hpp"
#include "kv/server/ServerObject.hpp"

#include "zembra/db/steps.hpp"
#include "zembra/fb/fb.hpp"
#include "zembra/remoting/tcp_client.hpp"

#include "kvLibrary.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include "zembra/testing/TestPaths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv::app;

// Two random numbers in the name keep test runs side by side from sharing a folder. Data is
// created as well, because the tests put Demo.QDB into it before any server has run.
fs::path TempFolder() {
    std::random_device rd;
    auto f = fs::temp_directory_path() / ("kvserver-start-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(f / "Data");
    return f;
}

// Removes the folder at the end of the test. Declare it before any Program that works in it:
// locals are destroyed in reverse order, so the server is killed first and the folder goes after
// it.
struct FolderGuard {
    fs::path path = TempFolder();
    ~FolderGuard() {
        // The form of remove_all with an error code does not report failures by throwing, which in
        // a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A port of 127.0.0.1 that nothing listens on at the moment.
int FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port stays 0, which asks the system to pick a free one; getsockname then tells which it
    // was.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// The program running with its standard output on a pipe.
struct Program {
    // Starts the server as a child process with the given arguments. Standard output and error
    // both go into the pipe, so a test that expects an empty output expects silence on both.
    explicit Program(std::vector<std::string> args) {
        const char* server = zembra::testing::TestPath("Server");
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            ::close(fds[0]);
            // By convention the first entry is the program's own path, and execv needs a null
            // pointer at the end. The pointers lead into args, which stays alive until execv
            // replaces the process. If execv fails, the child ends with code 127.
            std::vector<char*> argv{const_cast<char*>(server)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(server, argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent keeps only the reading end. Its copy of the writing end is closed above,
        // otherwise read would never report the end of the output once the child is gone.
        out = fds[0];
    }
    ~Program() {
        // Wait sets pid to -1 once the process has been collected. Without this test kill would
        // get -1, which signals every process the user may signal.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(out);
    }
    // Reads until `text` appears or the program ends; false when it did not appear within 60 s.
    bool WaitFor(const std::string& text) {
        char buffer[4096];
        // 600 rounds of at most 100 ms each make up the limit. The search covers everything read
        // so far, so a text split over two reads is still found, and one that has already arrived
        // is found without reading.
        for (int i = 0; i < 600 && output.find(text) == std::string::npos; ++i) {
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                auto n = ::read(out, buffer, sizeof buffer);
                // Zero bytes mean that the program has closed its end of the pipe, usually by
                // ending.
                if (n <= 0) break;
                output.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return output.find(text) != std::string::npos;
    }
    // Waits for the end and returns the exit code (-1 when it did not end within 60 s or was killed).
    int Wait() {
        for (int i = 0; i < 600; ++i) {
            int status = 0;
            // WNOHANG makes waitpid return 0 while the program still runs, so the loop can keep
            // its time limit.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // Marks the process as collected; its number may be given to another process from
                // now on, so the destructor must leave it alone.
                pid = -1;
                char buffer[4096];
                ssize_t n;
                while ((n = ::read(out, buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
                // A program ended by a signal has no exit code and gives -1, which sets a proper
                // stop after SIGTERM apart from being killed by it.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(100000);
        }
        return -1;
    }
    pid_t pid = -1;
    int out = -1;
    // Grows with each WaitFor and is completed by Wait, so a check on it sees only what has been
    // read up to then.
    std::string output;
};

// Only lower-case "/u" or "-u" in first place asks for the upgrade: "/U" does not, nor does "/u"
// after "--service". The other options are read wherever they stand.
TEST(CommandLine, OnlyAnExactFirstSlashUUpgrades) {
    struct Case {
        std::vector<std::string> args;
        bool upgrade, service;
        std::string data;
    };
    const std::vector<Case> cases = {
        {{"/u"}, true, false, ""},
        {{"-u", "--data", "/srv/kv"}, true, false, "/srv/kv"},
        {{"/U"}, false, false, ""},
        {{"--service", "/u"}, false, true, ""},
        {{"--data", "d", "--service"}, false, true, "d"},
    };
    for (const auto& c : cases) {
        const TCommandLine cl = ParseCommandLine(c.args);
        EXPECT_EQ(cl.upgradeDemo, c.upgrade) << c.args[0];
        EXPECT_EQ(cl.service, c.service) << c.args[0];
        EXPECT_EQ(cl.dataFolder.string(), c.data) << c.args[0];
    }
    // An option that needs a value and has none is an error, not an empty folder.
    EXPECT_THROW(ParseCommandLine({"--data"}), std::invalid_argument);
}

TEST(EngineCheck, ReportsTheFirstStepThatFails) {
    FolderGuard folder;
    kv::server::TkvServerConfig config;
    config.DataFolder = folder.path;
    // The profile list used further down belongs to this shared server object, so it has to be
    // initialized with the temporary folder first.
    kv::server::ServerObject().Initialize(config);
    EXPECT_EQ(CheckDatabaseEngine(config).status, EngineCheck::Ok);  // nothing to check yet: no database file

    // An empty list of steps makes a database file without any of the program's own objects.
    zembra::db::createDatabase((folder.path / "Data" / "Demo.QDB").string(), std::span<const zembra::db::Step>{});
    // The check looks at the databases in the profile list, so the file is found only once it is
    // entered here.
    kv::server::ServerObject().GetProfileManager().ProfileList().Put({"Demo", "Data/Demo.QDB", "", "", true});
    auto result = CheckDatabaseEngine(config);
    EXPECT_EQ(result.status, EngineCheck::FunctionsMissing) << "a database without the generator";
    EXPECT_EQ(EngineCheckMessage(result.status), "");

    kv::server::TkvServerConfig remote = config;
    // The port has just been free, so no database service answers there. One second of waiting is
    // enough to find that out and keeps the test short.
    remote.DatabaseServer = "127.0.0.1/" + std::to_string(FreePort());
    remote.DatabaseStartWaitSeconds = 1;
    result = CheckDatabaseEngine(remote);
    EXPECT_EQ(result.status, EngineCheck::NotStarted);
    EXPECT_EQ(EngineCheckMessage(result.status), "启动数据库服务失败，系统不能运行！");
    // Only the text is checked for this status; the test does not bring the state about.
    EXPECT_EQ(EngineCheckMessage(EngineCheck::NotInstalled), "数据库服务没有安装，系统不能运行！");
}

TEST(Program, ASecondServerOnTheSameDataFolderEndsAtOnceAndSilently) {
    FolderGuard folder;
    const int port = FreePort();
    std::ofstream(folder.path / "kvServer.ini") << "[Server]\nPort=" << port << "\nWebPort=0\n";
    ::chmod((folder.path / "kvServer.ini").c_str(), 0600);

    Program first({"--data", folder.path.string(), "--service"});
    // The second server may start only when the first is known to be up and holding the folder;
    // otherwise either of them could win.
    ASSERT_TRUE(first.WaitFor("服务器已启动，使用端口：" + std::to_string(port))) << first.output;

    Program second({"--data", folder.path.string(), "--service"});
    EXPECT_EQ(second.Wait(), kExitAlreadyRunning);
    EXPECT_EQ(second.output, "");

    ::kill(first.pid, SIGTERM);
    // Waiting for the end, and not just sending the signal, makes sure that the third server finds
    // the folder released.
    EXPECT_EQ(first.Wait(), kExitOk) << first.output;

    Program third({"--data", folder.path.string(), "--service"});  // the lock went with the first
    EXPECT_TRUE(third.WaitFor("服务器已启动")) << third.output;
}

TEST(Program, SlashUUpgradesTheDemoAccountSetAndEnds) {
    FolderGuard folder;
    const auto& steps = zembra::db::builtInSteps();
    // With a single step the database made below would already be complete, and the upgrade would
    // prove nothing.
    ASSERT_GE(steps.size(), 2u);
    const auto demo = folder.path / "Data" / "Demo.QDB";
    // The database gets the first step alone, so the program has all the later ones to carry out.
    zembra::db::createDatabase(demo.string(), std::span<const zembra::db::Step>(steps.data(), 1));

    Program upgrade({"/u", "--data", folder.path.string()});
    EXPECT_EQ(upgrade.Wait(), kExitOk) << upgrade.output;
    zembra::fb::Attachment att = zembra::fb::Attachment::attach(demo.string());
    // The database itself is asked which step it has reached, as an exit code of success does not
    // show that the steps were applied.
    EXPECT_EQ(zembra::db::stepReached(att), steps.back().number);
}

TEST(Program, SigtermStopsTheServerWithinSecondsWhileAStatementRuns) {
    FolderGuard folder;
    zembra::db::createDatabase((folder.path / "Data" / "Demo.QDB").string(), true);
    const int port = FreePort();
    std::ofstream(folder.path / "kvServer.ini") << "[Server]\nPort=" << port << "\nWebPort=0\nListenAddress=127.0.0.1\n";
    ::chmod((folder.path / "kvServer.ini").c_str(), 0600);
    Program server({"--data", folder.path.string(), "--service"});
    ASSERT_TRUE(server.WaitFor("服务器已启动，使用端口：" + std::to_string(port))) << server.output;

    // The administrator's free SQL over a cross join that would run for hours.
    zembra::remoting::TcpClientChannel channel(zembra::remoting::ClientChannelSettings{.port = static_cast<std::uint16_t>(port)});
    channel.connect();
    ::kvLibrary::TLoginService_Proxy login(channel);
    std::string error;
    ASSERT_TRUE(login.ClientLogin("0", "admin", "演示账套", error)) << error;
    ::kvLibrary::TkvFrameworkService_Proxy framework(channel);
    // The call blocks until the statement ends, so it runs in a thread of its own. The error it
    // may get when the server stops is expected and dropped.
    auto running = std::async(std::launch::async, [&] {
        try {
            framework.SQLGetData("SELECT COUNT(*) FROM RDB$FIELDS A CROSS JOIN RDB$FIELDS B CROSS JOIN RDB$FIELDS C "
                                 "CROSS JOIN RDB$FIELDS D", false, -1);
        } catch (const std::exception&) {
        }
    });
    // Still running after two seconds, the statement is really in progress when the signal comes.
    // Had it ended already, a quick stop would show nothing.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(2)), std::future_status::timeout) << "the statement ended by itself";

    const auto signalled = std::chrono::steady_clock::now();
    ::kill(server.pid, SIGTERM);
    EXPECT_EQ(server.Wait(), kExitOk) << server.output;  // -1 when it had not ended a minute later
    const auto took = std::chrono::steady_clock::now() - signalled;
    // The time is printed for information; the limit the test enforces is the one in Wait.
    std::printf("[stop] kvServer ended %lld ms after SIGTERM while the statement ran\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    // The thread uses framework by reference and must be done before that and its channel go out
    // of scope.
    running.wait();
}

// A data folder with the demo account set and settings naming the service and web ports.
void ServerFolder(const fs::path& folder, int port, int webPort) {
    // The upgrade is not at issue here, so the account set is made ready for use before the server
    // starts.
    zembra::db::createDatabase((folder / "Data" / "Demo.QDB").string(), true);
    std::ofstream(folder / "kvServer.ini") << "[Server]\nPort=" << port << "\nWebPort=" << webPort << "\nListenAddress=127.0.0.1\n";
    ::chmod((folder / "kvServer.ini").c_str(), 0600);
}

// A plain listening socket on 127.0.0.1, as any other program holds a port.
struct PlainListener {
    // Holds its port from construction to destruction. It has to listen, and not only bind, to
    // stand for another program at work; port 0 lets the system choose the number.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    PlainListener() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no listening socket");
        port = ntohs(a.sin_port);
    }
    ~PlainListener() { ::close(fd); }
};

// A second kvServer on the machine whose web port is taken, by the first server's page or by
// another program, starts without its page, says why, and serves kvLibrary; the first server's
// page keeps its port to itself.
TEST(Program, AServerWhoseWebPortIsTakenStartsWithoutItsPageAndSaysWhy) {
    for (const bool byAServer : {true, false}) {
        SCOPED_TRACE(byAServer ? "taken by the first server's page" : "taken by a plain socket");
        // Only one of the two holders is made in each round, and it keeps the web port until the
        // round ends.
        std::optional<PlainListener> plain;
        FolderGuard firstFolder, secondFolder;
        std::optional<Program> first;
        int webPort = 0;
        if (byAServer) {
            webPort = FreePort();
            ServerFolder(firstFolder.path, FreePort(), webPort);
            first.emplace(std::vector<std::string>{"--data", firstFolder.path.string(), "--service"});
            // Until the first server reports its page, the port might still be free and the second
            // could take it.
            ASSERT_TRUE(first->WaitFor("网页服务已启动，使用端口：" + std::to_string(webPort))) << first->output;
        } else {
            plain.emplace();
            webPort = plain->port;
        }
        const int port = FreePort();
        ServerFolder(secondFolder.path, port, webPort);
        Program second({"--data", secondFolder.path.string(), "--service"});
        ASSERT_TRUE(second.WaitFor("服务器已启动，使用端口：" + std::to_string(port))) << second.output;
        // The search covers what was read while waiting for the started line, so the reason has to
        // be written before that line.
        EXPECT_NE(second.output.find("网页服务 未能启动：端口 " + std::to_string(webPort) + " 已被占用"), std::string::npos)
            << second.output;
        EXPECT_EQ(second.output.find("网页服务已启动"), std::string::npos) << second.output;

        zembra::remoting::TcpClientChannel channel(zembra::remoting::ClientChannelSettings{.port = static_cast<std::uint16_t>(port)});
        channel.connect();
        ::kvLibrary::TLoginService_Proxy login(channel);
        std::string error;
        // A login over the service port shows that the server works for its clients although it
        // has no page.
        EXPECT_TRUE(login.ClientLogin("0", "admin", "演示账套", error)) << error;
    }
}

} // namespace
