// The filing of goods lines: in the background the server moves the lines that the bills' saves
// logged (GOODSLINE_NEW) into the goods' index of lines (GOODSLINE), for every account set it serves.
#include "kv/app/ServerEvents.hpp"
#include "kv/server/ProfileManager.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/testsupport/DemoServer.hpp"

#include "zembra/db/query_text.hpp"
#include "zembra/fb/fb.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fb = zembra::fb;
using namespace std::chrono_literals;

// Whether `done` came true before a bound far beyond any run of the filing: asked again and again
// until then.
bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string Scalar(fb::Attachment& att, const std::string& sql) { return kv::testsupport::FirstValue(att, sql); }

// A draft sale order of the main shop with one line for each of the demo goods `goods`; the line ids
// follow the bill's.
void WriteBill(fb::Attachment& att, std::int64_t bill, const std::vector<std::int64_t>& goods) {
    att.executeImmediate("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, BILLSTATUS) VALUES (" +
                         std::to_string(bill) + ", 'GL-" + std::to_string(bill) + "', '2026-01-12', 108, 2, 10301, 0)");
    std::int64_t line = bill;
    for (const std::int64_t g : goods)
        att.executeImmediate("INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, INOUT) "
                             "SELECT " + std::to_string(++line) + ", " + std::to_string(bill) + ", 108, ID_, BASEGOODSID, RATE, 1, 0 "
                             "FROM GOODS WHERE ID_ = " + std::to_string(g));
}

// The lines of the bill that GOODSLINE does not hold with their goods.
int UnfiledLines(fb::Attachment& att, std::int64_t bill) {
    return std::stoi(Scalar(att, "SELECT COUNT(*) FROM BILLDETAIL d WHERE d.BILL_ID = " + std::to_string(bill) +
                                     " AND NOT EXISTS (SELECT 1 FROM GOODSLINE g WHERE g.BILLDETAIL_ID = d.ID_ AND g.GOODS_ID = d.GOODS_ID)"));
}
int LoggedLines(fb::Attachment& att) { return std::stoi(Scalar(att, "SELECT COUNT(*) FROM GOODSLINE_NEW")); }

// The state the filing leads to: the log empty and every line of the bill in GOODSLINE with its goods.
bool Filed(const std::string& database, std::int64_t bill) {
    fb::Attachment att = fb::Attachment::attach(database);
    return LoggedLines(att) == 0 && UnfiledLines(att, bill) == 0;
}

class GoodsLineFilingTest : public ::testing::Test {
protected:
    void SetUp() override {
        demo_ = std::make_unique<kv::testsupport::DemoServer>("kvserver-filing-");
        demo_->Events().Subscribe([this](const kv::app::ServerEvent& e) {
            if (e.message != kv::server::WM_SERVER_LOG) return;
            std::lock_guard lock(mutex_);
            logLines_.push_back(e.first + e.second);
        });
        demo_->AttachEvents();
    }

    // The data module of the demo set "Demo", its goods lines filed every `interval`.
    kv::app::TServerDataModule& MakeModule(std::chrono::milliseconds interval) {
        return demo_->MakeModule("Demo", {}, [&](kv::app::TServerDataModuleOptions& o) { o.goodsLineFilingInterval = interval; });
    }

    std::vector<std::string> LogLinesWith(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& line : logLines_)
            if (line.find(text) != std::string::npos) out.push_back(line);
        return out;
    }

    std::unique_ptr<kv::testsupport::DemoServer> demo_;
    std::mutex mutex_;
    std::vector<std::string> logLines_;
};

// Lines logged before the server serves, lines written while it serves, and a line whose goods
// change: each account set whose connections are in use has them all filed with their goods; an
// account set nobody used is left alone (its database not even attached).
TEST_F(GoodsLineFilingTest, TheLinesOfEveryAccountSetInUseAreFiledWithTheirGoods) {
    const std::filesystem::path data = demo_->Folder() / "Data";
    const std::string second = (data / "Second.QDB").string(), unused = (data / "Unused.QDB").string();
    std::filesystem::copy_file(demo_->DatabasePath(), second);
    std::filesystem::copy_file(demo_->DatabasePath(), unused);
    auto& module = MakeModule(50ms);
    auto& profiles = kv::server::ServerObject().GetProfileManager();
    profiles.AddProfile("第二账套", second);
    profiles.AddProfile("未用账套", unused);
    for (const std::string& database : {demo_->DatabasePath(), second, unused}) {
        fb::Attachment att = fb::Attachment::attach(database);
        WriteBill(att, 890100, {30010, 30011, 30010});
        ASSERT_GE(LoggedLines(att), 3) << database;  // the saves' log holds them until they are filed
    }
    module.AcquireConnection("Demo");
    module.AcquireConnection("第二账套");
    demo_->Serve();

    EXPECT_TRUE(Eventually([&] { return Filed(demo_->DatabasePath(), 890100); }));
    EXPECT_TRUE(Eventually([&] { return Filed(second, 890100); }));

    // Written while the server serves, and a filed line moved to other goods.
    {
        fb::Attachment att = demo_->Attach();
        WriteBill(att, 890200, {30011});
        att.executeImmediate("UPDATE BILLDETAIL SET GOODS_ID = 30011 WHERE ID_ = 890101");
    }
    EXPECT_TRUE(Eventually([&] { return Filed(demo_->DatabasePath(), 890200) && Filed(demo_->DatabasePath(), 890100); }));
    {
        fb::Attachment att = demo_->Attach();
        EXPECT_EQ(Scalar(att, "SELECT GOODS_ID FROM GOODSLINE WHERE BILLDETAIL_ID = 890101"), "30011");
        EXPECT_EQ(Scalar(att, "SELECT COUNT(*) FROM GOODSLINE WHERE BILLDETAIL_ID BETWEEN 890101 AND 890201"), "4");
    }

    // Every run since the second set was filed has passed the unused set too: still its log.
    fb::Attachment att = fb::Attachment::attach(unused);
    EXPECT_GE(LoggedLines(att), 3);
    EXPECT_EQ(UnfiledLines(att, 890100), 3);
    EXPECT_EQ(Scalar(att, "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0"), "0");
    EXPECT_TRUE(LogLinesWith("商品明细归档未完成").empty());
}

// Another transaction holds some waiting lines (it changes or deletes them, or another server files
// them): the filing here leaves those to it without waiting, files the rest, and files the held
// ones on a later run once they are free.
TEST_F(GoodsLineFilingTest, LinesAnotherTransactionHoldsAreLeftAndFiledOnALaterRun) {
    auto& module = MakeModule(50ms);
    fb::Attachment att = demo_->Attach();
    WriteBill(att, 890300, {30010, 30011});
    module.AcquireConnection("Demo");
    fb::Transaction other(att);
    att.executeImmediate(other, "UPDATE GOODSLINE_NEW SET GOODS_ID = GOODS_ID WHERE BILLDETAIL_ID BETWEEN 890301 AND 890302");
    {
        fb::Attachment second = demo_->Attach();
        WriteBill(second, 890400, {30010});
    }
    demo_->Serve();

    EXPECT_TRUE(Eventually([&] { return UnfiledLines(att, 890400) == 0; }));
    EXPECT_EQ(UnfiledLines(att, 890300), 2) << "the held lines wait";
    other.rollback();
    EXPECT_TRUE(Eventually([&] { return Filed(demo_->DatabasePath(), 890300); }));
    EXPECT_TRUE(module.Active());
    EXPECT_TRUE(LogLinesWith("商品明细归档未完成").empty());
}

// A draft saved again changes a line, or its bill, while the filing holds the line's waiting row (it
// took the row and files it, not yet committed): the save waits for the filing, finds the row gone
// and the line filed under what it had, takes the filed row instead, and the line waits under what
// it has now. Nothing is refused, and one more filing leaves every line filed exactly.
TEST_F(GoodsLineFilingTest, ASaveThatChangesALineTheFilingIsTakingWaitsForItAndKeepsTheLinesExact) {
    struct Case {
        const char* name;
        const char* change;      // the save's statement on the line {line} or its bill {bill}
        const char* filedGoods;  // the line's filed goods afterwards, "<null>" for none
    };
    const Case cases[] = {
        {"another goods", "UPDATE BILLDETAIL SET GOODS_ID = 30011 WHERE ID_ = {line}", "30011"},
        {"the line deleted", "DELETE FROM BILLDETAIL WHERE ID_ = {line}", "<null>"},
        {"the same goods, another quantity", "UPDATE BILLDETAIL SET QTY = 2 WHERE ID_ = {line}", "30010"},
        {"the bill's date", "UPDATE BILL SET BILLDATE = '2026-01-13' WHERE ID_ = {bill}", "30010"},
    };
    std::int64_t bill = 890500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bill += 100;
        const std::int64_t line = bill + 1;
        std::string change = c.change;
        for (const auto& [name, id] : {std::pair<std::string, std::int64_t>{"{line}", line}, {"{bill}", bill}})
            if (auto at = change.find(name); at != std::string::npos) change.replace(at, name.size(), std::to_string(id));
        std::string quoted;  // the statement as a text literal
        for (const char ch : change) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
        fb::Attachment watcher = demo_->Attach();
        WriteBill(watcher, bill, {30010});

        // the filing takes the waiting rows, the line's among them, as the server's filing does
        fb::Attachment filingConnection = demo_->Attach();
        fb::Transaction filing(filingConnection, {.readOnly = false, .isolation = fb::Isolation::ReadCommitted, .wait = false});
        {
            fb::Statement st(filingConnection, filing, "SELECT FILED FROM P_FILE_GOODSLINES");
            st.open(filing);
            ASSERT_TRUE(st.fetch());
            ASSERT_GE(st.getInt64(0), 1);
            st.close();
        }
        // the save, as a service writes (read committed, waiting for locks)
        std::promise<std::string> saved;
        auto result = saved.get_future();
        std::thread save([&] {
            try {
                fb::Attachment saveConnection = demo_->Attach();
                fb::Transaction tr(saveConnection);
                saveConnection.executeImmediate(tr, change);
                tr.commit();
                saved.set_value("");
            } catch (const std::exception& e) {
                saved.set_value(e.what());
            }
        });
        // once the save's statement runs (waiting for the row the filing holds) or is done, the filing ends
        ASSERT_TRUE(Eventually([&] {
            return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
                   Scalar(watcher, "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                                   "AND MON$SQL_TEXT CONTAINING '" + quoted + "'") != "0";
        }));
        filing.commit();
        save.join();
        EXPECT_EQ(result.get(), "");

        // the line is where it is now, waiting or filed, and nowhere else
        fb::Attachment att = demo_->Attach();
        EXPECT_EQ(Scalar(att, "SELECT COUNT(*) FROM GOODSLINE L WHERE L.BILLDETAIL_ID = " + std::to_string(line) +
                                  " AND NOT EXISTS(SELECT 1 FROM BILLDETAIL D WHERE D.ID_ = L.BILLDETAIL_ID AND D.GOODS_ID = L.GOODS_ID)"),
                  "0");
        {
            fb::Transaction tr(att);
            fb::Statement st(att, tr, "SELECT FILED FROM P_FILE_GOODSLINES");
            st.open(tr);
            st.fetch();
            st.close();
            tr.commit();
        }
        EXPECT_EQ(Scalar(att, "SELECT LIST(GOODS_ID) FROM GOODSLINE WHERE BILLDETAIL_ID = " + std::to_string(line)), c.filedGoods);
        EXPECT_EQ(Scalar(att, "SELECT COUNT(*) FROM GOODSLINE_NEW WHERE BILLDETAIL_ID = " + std::to_string(line)), "0");
        EXPECT_EQ(Scalar(att, "SELECT COUNT(*) FROM GOODSLINE L JOIN BILL B ON B.ID_ = L.BILL_ID WHERE L.BILLDETAIL_ID = " +
                                  std::to_string(line) + " AND L.BILLDATE IS DISTINCT FROM B.BILLDATE"),
                  "0");
        EXPECT_EQ(UnfiledLines(att, bill), 0);
    }
}

// Stopping the server does not wait for the filing's next run, however far off it is.
TEST_F(GoodsLineFilingTest, DeactivateReturnsWhileTheFilingWaitsForItsNextRun) {
    auto& module = MakeModule(1h);
    module.AcquireConnection("Demo");
    demo_->Serve();
    auto stopped = std::async(std::launch::async, [&] { module.Deactivate(); });
    ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(module.Active());
}

} // namespace
