// A program whose only test never ends: the watchdog must name it, print where it waits and stop
// the program (CMakeLists checks the output).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

[[gnu::noinline]] void WaitForNothing() {
    std::mutex m;
    std::condition_variable never;
    std::unique_lock lock(m);
    never.wait(lock, [] { return false; });
}

TEST(Watchdog, HangingTest) { WaitForNothing(); }

} // namespace
