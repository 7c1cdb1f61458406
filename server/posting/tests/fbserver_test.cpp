// kvServer on a Firebird server instead of its embedded engine, as a shop with several machines
// runs it: the demo account set made on the server, a clerk who logs in, saves and posts a bill,
// and the administrator's backup and restore through the server's services manager. Runs against
// the server that scripts/firebird-server starts (ZEMBRA_TEST_FB_SERVER, ISC_USER, ISC_PASSWORD).
#include "kv/app/ServerDataModule.hpp"
#include "kv/posting/BillService.hpp"
#include "kv/server/ProfileManager.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/testsupport/DemoServer.hpp"

#include "kvLibrary.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/db/steps.hpp"
#include "zembra/db/temp_database.hpp"
#include "zembra/remoting/tcp_client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;
namespace rm = zembra::remoting;
namespace fb = zembra::fb;
namespace data = zembra::data;
namespace kvl = ::kvLibrary;

// Takes one account set through its life on a Firebird server: two databases are created there,
// kvServer is started in this process over them, and a clerk saves and posts a purchase through
// the proxies. The administrator then backs the set up, a change is made, and the restore must
// take it away again. Each Client is one logged-in session with its own channel, while the sql
// lambda reads results past the services on a connection of its own. The test needs the server
// named by testServer and is skipped without it.
struct Client {
    // A refused login throws, so a Client that exists is logged in, and a refusal ends the test
    // with the server's message.
    Client(std::uint16_t port, const std::string& user, const std::string& password, const std::string& accountSet)
        : channel(rm::ClientChannelSettings{.port = port}), login(channel), bill(channel), admin(channel) {
        channel.connect();
        std::string error;
        if (!login.ClientLogin(user, password, accountSet, error)) throw std::runtime_error("login: " + error);
    }
    // Declared before the proxies because members are initialised in this order and each proxy is
    // given the channel; it is also destroyed after them.
    rm::TcpClientChannel channel;
    kvl::TLoginService_Proxy login;
    kvl::TkvBillService_Proxy bill;
    kvl::TkvService_Proxy admin;
};

TEST(FirebirdServer, AccountSetOnAServerPostsABillAndIsBackedUpAndRestored) {
    const std::string server = zembra::db::testServer();
    // A plain ctest run has no server; scripts/test runs this with the one it starts.
    if (server.empty()) GTEST_SKIP() << "no Firebird server: scripts/test starts one (scripts/firebird-server)";
    const char* password = std::getenv("ISC_PASSWORD");
    // Checked here because the password is assigned to the configuration below, which must not be
    // given a null pointer.
    ASSERT_NE(password, nullptr);

    std::random_device rd;
    // Two random numbers in the name keep runs apart that share the temporary folder.
    const fs::path folder = fs::temp_directory_path() / ("kvserver-fbserver-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(folder / "Data");
    // Removes the folder on every way out, a failed assertion included. Declared before the
    // module, it is destroyed after it. The error_code form keeps remove_all from throwing inside
    // the destructor.
    struct Cleanup {
        fs::path folder;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } cleanup{folder};
    // The shop's account set and the demo set beside it.
    const std::string file = (folder / "Data" / "Shop.QDB").string(), demo = (folder / "Data" / "Demo.QDB").string();
    // The part after the colon is a path that the database server opens itself, so it must see the
    // same folder as this test; the check for the backup file below relies on that too.
    zembra::db::createDatabase(server + ":" + file, true);
    zembra::db::createDatabase(server + ":" + demo, true);

    kv::posting::RegisterBillServices();
    kv::server::TkvServerConfig config;
    config.DataFolder = folder;
    // Port 0 lets the system choose a free port; clients ask module->Port() once the module is
    // active.
    config.Port = 0;
    config.DatabaseServer = server;
    config.DatabasePassword = password;
    kv::app::TServerDataModuleOptions options;
    options.listenAddress = "127.0.0.1";
    auto module = std::make_unique<kv::app::TServerDataModule>(config, options);
    kv::server::ServerObject().GetProfileManager().AddProfile("Demo", demo, true);
    kv::server::ServerObject().GetProfileManager().AddProfile("门店", file);
    module->Activate();
    // Opens a new connection for each query and drops it on return, so every check sees what is
    // committed by then.
    auto sql = [&](const std::string& text) {
        fb::Attachment att = kv::server::ServerObject().GetProfileManager().OpenConnection("门店");
        return kv::testsupport::FirstValue(att, text);
    };
    // The protocol column is NULL for an embedded attachment, so a value shows that the connection
    // really goes through the server.
    EXPECT_NE(sql("SELECT MON$REMOTE_PROTOCOL FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION"), "<null>");

    std::int64_t billId = 0;
    {
        Client clerk(module->Port(), "10101", "123456", "门店");
        std::optional<kvl::BillInfo> info;
        auto tables = data::readDatasets(clerk.bill.NewBill("Purchase", info, std::nullopt));
        billId = info->BillId;
        auto& head = tables.at(0);
        auto& line = tables.at(1);
        head.append();
        head.setValue("ID_", billId);
        head.setValue("BILLDATE", fb::Timestamp::parse("2026-01-15"));
        head.setValue("BILLTYPE_ID", info->BillTypeId);
        head.setValue("SRCSHOP_ID", std::int64_t(2));
        head.setValue("DESTSTOREHOUSE_ID", std::int64_t(10301));
        head.setValue("PARTNER_ID", std::int64_t(10501));
        head.setValue("BILLMAKER_ID", std::int64_t(10101));
        head.setValue("BILLSTATUS", std::int64_t(0));
        head.setValue("TOTALMONEY", 51.0);
        head.post();
        std::optional<kvl::BillInfo> lineId;
        // Called just for a fresh id to give the line. NewBill writes nothing, so no second bill
        // comes of it.
        clerk.bill.NewBill("Purchase", lineId, std::nullopt);
        line.append();
        line.setValue("ID_", lineId->BillId);
        line.setValue("BILL_ID", billId);
        line.setValue("BILLTYPE_ID", info->BillTypeId);
        line.setValue("GOODS_ID", std::int64_t(30010));
        line.setValue("BASEGOODSID", std::int64_t(30010));
        line.setValue("GOODSRATE", 1.0);
        // 17 × 3.00 = 51.00, the same amount as the header's TOTALMONEY.
        line.setValue("QTY", 17.0);
        line.setValue("PRICE", 3.0);
        line.setValue("DISCPRICE", 3.0);
        line.setValue("TOTALMONEY", 51.0);
        line.setValue("INOUT", std::int64_t(1));
        line.setValue("DESTSTOREHOUSE_ID", std::int64_t(10301));
        line.post();
        const std::vector<data::Delta> deltas{data::makeDelta(head), data::makeDelta(line)};
        const std::string code = clerk.bill.SaveBillData(billId, data::writeDeltas(deltas), true);
        EXPECT_EQ(code.rfind("CGRKD-20260115-", 0), 0u) << code;
        kvl::BillPostInfo post;
        post.BillId = billId;
        post.IgnorOverCredit = true;
        clerk.bill.PostBill(post);
        clerk.login.Logout();
    }
    const std::string bill = std::to_string(billId);
    // Status 1 is posted, and the full 51 is still open because no payment was sent.
    EXPECT_EQ(sql("SELECT BILLSTATUS || '/' || LEFTMONEY FROM BILL WHERE ID_ = " + bill), "1/51.0000");
    EXPECT_EQ(sql("SELECT SUM(QTY) FROM STOCKIO WHERE BILL_ID = " + bill), "17.0000");

    // The account set's own administrator backs it up on the server and restores it.
    Client admin(module->Port(), "0", "admin", "门店");
    admin.admin.BackupProfile("门店", "nightly");
    // The backup is asked for as "nightly" and stored with the ending .QBK; the restore below
    // wants the full file name, and takes the file first and the account set second.
    EXPECT_TRUE(fs::exists(kv::server::ServerObject().Config().EffectiveBackupFolder() / "nightly.QBK"));
    {
        fb::Attachment att = kv::server::ServerObject().GetProfileManager().OpenConnection("门店");
        // A mark made after the backup: if it is still there after the restore, the old data did
        // not come back.
        att.executeImmediate("UPDATE BILL SET REMARK = 'after the backup' WHERE ID_ = " + bill);
    }
    admin.admin.RestoreProfile("nightly.QBK", "门店");
    // The bill is still posted and the mark is gone. COALESCE is needed because joining a NULL
    // remark would make the whole text NULL.
    EXPECT_EQ(sql("SELECT BILLSTATUS || '/' || COALESCE(REMARK, '-') FROM BILL WHERE ID_ = " + bill), "1/-");
    admin.login.Logout();
    // Stops the server before the cleanup object deletes the folder with its databases.
    module.reset();
}

} // namespace
