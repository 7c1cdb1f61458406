/*
 * Takes the server object through one run: set-up from a configuration, a restore blocked by a
 * session, terminal lists per account set, and messages to a sink. The server object, locks and
 * session list are reached through global functions, so the test removes its session and sink and
 * resets the lock wait at the end.
 */
#include "TempFolder.hpp"

#include "kv/server/ServerLocks.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/server/SessionObjectList.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kv::server;

TEST(ServerObject, InitialisesTheListLocksAndSessionGuard) {
    TempFolder tmp;
    TkvServerConfig config;
    config.DataFolder = tmp.path();
    config.LockWaitMs = 123;
    const std::vector<zembra::db::Step> steps{zembra::db::builtInSteps().front()};
    auto& server = ServerObject();
    server.Initialize(config, steps);
    EXPECT_EQ(server.Port(), 8099);
    EXPECT_TRUE(server.GetProfileList().HasMaster());
    EXPECT_EQ(ServerLocks().DefaultWaitMs(), 123);

    server.GetProfileManager().CreateProfile("门店");
    server.GetProfileManager().BackupProfile("门店", "md");
    auto session = std::make_shared<TkvSessionObject>(kv::Guid{});
    session->SetIdentity(1, "001", "张三", "门店", "127.0.0.1");
    SessionObjectList().Add(session);
    // The listed session belongs to 门店 and so blocks the restore; once it is deleted, the same
    // call goes through.
    EXPECT_THROW(server.GetProfileManager().RestoreProfile("门店", "md"), EProfileError);
    SessionObjectList().Delete(session->SessionId());
    server.GetProfileManager().RestoreProfile("门店", "md");

    // One terminal list per account set, whatever the case of its name.
    server.PosList("Shop").AddPos({1, 2, "a", "b", "{S}"});
    EXPECT_TRUE(server.PosList(" SHOP ").FindPos(1));
    EXPECT_FALSE(server.PosList("门店").FindPos(1));

    std::vector<std::tuple<int, std::string, std::string>> posted;
    server.SetMessageSink([&](int m, std::string a, std::string b) { posted.emplace_back(m, a, b); });
    server.LogIt("服务激活");
    server.PostMessage(WM_PROFILES_CHANGED);
    // With an empty sink, messages are dropped without an error, so the count below stays at 2.
    server.SetMessageSink({});
    server.LogIt("nobody listens");
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(std::get<0>(posted[0]), 1126);
    EXPECT_EQ(std::get<1>(posted[0]).size(), 19u); // yyyy-mm-dd hh:mm:ss
    EXPECT_EQ(std::get<2>(posted[0]), "服务激活");
    EXPECT_EQ(std::get<0>(posted[1]), 1129);
    ServerLocks().SetDefaultWaitMs(TkvServerLocks::kDefaultWaitMs);
}

} // namespace
