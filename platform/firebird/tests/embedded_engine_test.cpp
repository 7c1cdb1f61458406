// The embedded engine runs without a garbage-collector thread of its own: a database that a
// process opens through this layer collects old record versions in the attachments that meet them.
// (That thread could end on an error while holding a page latch, and the last detach then waited
// for ever.)
#include "internal.hpp"
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/services.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <gtest/gtest.h>
#include <ibase.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace zembra::fb::test {
namespace {

// A temporary folder with two empty databases of the embedded engine (the files are named by plain
// paths, so the engine of this process opens them whatever server the other tests use).
class TwoDatabases {
public:
    TwoDatabases() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zembra-engine-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
        folder_ = pattern;
        Attachment::create(first()).detach();
        Attachment::create(second()).detach();
    }
    ~TwoDatabases() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    std::string first() const { return (folder_ / "first.fdb").string(); }
    std::string second() const { return (folder_ / "second.fdb").string(); }

private:
    std::filesystem::path folder_;
};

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
    TwoDatabases files;
    const int throughLayer = ThreadsAddedBy([&] { return Attachment::attach(files.first()); });

    // The same open with the engine's own settings, straight through the OO API.
    detail::Status st;
    Firebird::IXpbBuilder* dpb = detail::util()->getXpbBuilder(&st.w, Firebird::IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st.w, isc_dpb_user_name, "SYSDBA");
    Firebird::IProvider* provider = detail::master()->getDispatcher();
    Firebird::IAttachment* raw = nullptr;
    const int withDefaults = ThreadsAddedBy([&] {
        raw = provider->attachDatabase(&st.w, files.second().c_str(), dpb->getBufferLength(&st.w), dpb->getBuffer(&st.w));
        st.check();
        return raw;
    });
    raw->detach(&st.w);
    dpb->dispose();
    provider->release();

    // the engine's defaults start a collector thread for the database; ours start none
    EXPECT_EQ(throughLayer, withDefaults - 1);
}

// The backup of the embedded services manager opens the database with the engine's own settings,
// which start the collector thread; the backup holds the database open through one of our
// attachments first, so that it joins that one's cooperative collection.
TEST(EmbeddedEngine, BacksUpWithoutACollectorThread) {
    TwoDatabases files;
    {
        Attachment att = Attachment::attach(files.first());
        att.executeImmediate("CREATE TABLE T (ID INTEGER, V VARCHAR(100))");
        // rows enough that the backup takes a while, and old versions for it to meet
        att.executeImmediate("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 100000) DO BEGIN "
                             "INSERT INTO T VALUES (:I, LPAD('', 80, 'x')); I = I + 1; END END");
        att.executeImmediate("UPDATE T SET V = LPAD('', 90, 'y')");
    }
    const std::filesystem::path backupFile = std::filesystem::path(files.first()).parent_path() / "first.fbk";
    std::atomic<bool> done{false};
    std::string failure;
    std::thread backup([&] {
        try {
            Services().backup(files.first(), backupFile.string());
        } catch (const std::exception& e) {
            failure = e.what();
        }
        done = true;
    });
    // Looks at the database's attachments once the backup has begun writing.
    int looks = 0;
    std::string collectors;
    while (!done) {
        if (!std::filesystem::exists(backupFile)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        Attachment att = Attachment::attach(files.first());
        Transaction tr(att);
        Statement st(att, tr, "SELECT TRIM(MON$USER) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 1");
        st.open(tr);
        while (st.fetch()) {
            const std::string user = st.getString(0);
            if (user == "Garbage Collector") collectors = user;
        }
        st.close();
        tr.commit();
        ++looks;
    }
    backup.join();
    ASSERT_EQ(failure, "");
    EXPECT_GT(looks, 0) << "the backup ended before it could be looked at";
    EXPECT_EQ(collectors, "");
}

} // namespace
} // namespace zembra::fb::test
