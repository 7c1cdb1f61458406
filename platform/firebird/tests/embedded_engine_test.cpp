// The embedded engine runs without a garbage-collector thread of its own: a database that a
// process opens through this layer collects old record versions in the attachments that meet them.
// (That thread could end on an error while holding a page latch, and the last detach then waited
// for ever.)
#include "internal.hpp"
#include "test_database.hpp"

#include <chrono>
#include <filesystem>
#include <thread>

namespace zembra::fb::test {
namespace {

int ThreadsOfThisProcess() {
    int n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The threads that opening `open` adds to the process, once the engine has settled.
template <class Open>
int ThreadsAddedBy(Open open) {
    const int before = ThreadsOfThisProcess();
    [[maybe_unused]] auto opened = open();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int added = ThreadsOfThisProcess() - before;
    return added;
}

TEST(EmbeddedEngine, OpensDatabasesWithoutACollectorThread) {
    if (!db::testServer().empty()) GTEST_SKIP() << "the engine of a Firebird server is configured by its server";
    db::TempDatabase ours(db::TempDatabase::Options{.demo = false, .steps = false});
    db::TempDatabase plain(db::TempDatabase::Options{.demo = false, .steps = false});

    const int throughLayer = ThreadsAddedBy([&] { return ours.attach(); });

    // The same open with the engine's own settings, straight through the OO API.
    detail::Status st;
    Firebird::IXpbBuilder* dpb = detail::util()->getXpbBuilder(&st.w, Firebird::IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st.w, isc_dpb_user_name, "SYSDBA");
    Firebird::IProvider* provider = detail::master()->getDispatcher();
    Firebird::IAttachment* raw = nullptr;
    const int withDefaults = ThreadsAddedBy([&] {
        raw = provider->attachDatabase(&st.w, plain.path().c_str(), dpb->getBufferLength(&st.w), dpb->getBuffer(&st.w));
        st.check();
        return raw;
    });
    raw->detach(&st.w);
    dpb->dispose();
    provider->release();

    // the engine's defaults start a collector thread for the database; ours start none
    EXPECT_EQ(throughLayer, withDefaults - 1);
}

} // namespace
} // namespace zembra::fb::test
