// Linked into every GoogleTest program (cmake/ZembraTesting.cmake compiles it once and adds its
// object to GTest::gtest's sources). A test that runs past its time is named, the stacks of all the program's threads are
// printed (through gdb, when the machine has it), and the program is aborted: a hang shows in the
// log within minutes, with the place it hangs, instead of at the end of CTest's time-out.
//
// The time is ZEMBRA_TEST_TIMEOUT (seconds; the CTest time-out of the case, which the build sets)
// less a fifth, so that the watchdog speaks before CTest kills the program without a word.
// ZEMBRA_TEST_TIMEOUT=0 switches it off (for a session in a debugger).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zembra::testing_watchdog {

// Set once per process, whichever of its libraries carries this file as well.
inline bool installed = false;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultTimeoutSeconds = 300;

int timeoutSeconds() {
    const char* text = std::getenv("ZEMBRA_TEST_TIMEOUT");
    if (!text || !*text) return kDefaultTimeoutSeconds;
    return std::atoi(text);
}

// Prints the stacks of every thread of this process; gives gdb a minute at most.
void printStacks() {
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);  // lets gdb in where ptrace is limited to parents
    const std::string pid = std::to_string(getpid());
    const char* argv[] = {"gdb", "-batch", "-nx", "-p", pid.c_str(), "-ex", "thread apply all bt", nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "gdb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::fprintf(stderr, "(gdb is not installed: no stacks)\n");
        return;
    }
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() > limit) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// What the watchdog watches. Never destroyed: its thread outlives main to watch the program's
// end, and GoogleTest deletes its listeners at exit.
class Watch {
public:
    explicit Watch(int seconds) : seconds_(seconds) {
        std::thread([this] { run(); }).detach();
    }
    void arm(std::string what) {
        std::lock_guard lock(mutex_);
        what_ = std::move(what);
        deadline_ = Clock::now() + std::chrono::seconds(seconds_);
        changed_.notify_all();
    }
    void disarm() {
        std::lock_guard lock(mutex_);
        deadline_ = Clock::time_point::max();
        changed_.notify_all();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (deadline_ == Clock::time_point::max()) {
                changed_.wait(lock);
            } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && Clock::now() >= deadline_) {
                break;
            }
        }
        std::fprintf(stderr, "\n*** HANG: %s is still running after %d s. The stacks of the program's threads follow; "
                     "then the program is aborted.\n", what_.c_str(), seconds_);
        std::fflush(stderr);
        printStacks();
        std::fprintf(stderr, "*** HANG: %s: aborted.\n", what_.c_str());
        std::fflush(stderr);
        std::abort();
    }

    const int seconds_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string what_;
    Clock::time_point deadline_ = Clock::time_point::max();
};

// Tells the watch what runs now.
class Watchdog : public ::testing::EmptyTestEventListener {
public:
    explicit Watchdog(Watch& watch) : watch_(watch) {}

    void OnEnvironmentsSetUpStart(const ::testing::UnitTest&) override { watch_.arm("the global set-up"); }
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest&) override { watch_.disarm(); }
    void OnTestSuiteStart(const ::testing::TestSuite& suite) override { watch_.arm(std::string(suite.name()) + " (its set-up)"); }
    void OnTestStart(const ::testing::TestInfo& test) override {
        watch_.arm(std::string(test.test_suite_name()) + "." + test.name());
    }
    void OnTestEnd(const ::testing::TestInfo& test) override {
        watch_.arm(std::string(test.test_suite_name()) + " (its tear-down after " + test.name() + ")");
    }
    void OnTestSuiteEnd(const ::testing::TestSuite&) override { watch_.disarm(); }
    // From here to the end of the process (tear-downs, static destructors, the engine's shutdown).
    void OnEnvironmentsTearDownStart(const ::testing::UnitTest&) override { watch_.arm("the end of the program"); }

private:
    Watch& watch_;
};

const bool kInstalled = [] {
    if (installed) return true;
    installed = true;
    const int timeout = timeoutSeconds();
    if (timeout <= 0) return true;
    const int seconds = std::max(1, timeout - std::max(1, timeout / 5));
    ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(*new Watch(seconds)));
    return true;
}();

} // namespace

} // namespace zembra::testing_watchdog
