#include "kv/server/ServerMessageBroker.hpp"

#include "kvLibrary.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

namespace rt = zembra::remoting;
using kv::Guid;
using kv::server::TkvServerMessageBroker;
using kv::server::TkvSessionObject;
using kv::server::TkvSessionObjectList;

// What one client received, read back through the generated sink invokers as a client would.
struct Received : kvLibrary::IBaseInfoChangedSink, kvLibrary::ISendMessageSink {
    std::vector<std::string> changed;
    std::vector<std::string> messages;
    void BaseInfoChanged(const std::string& name) override { changed.push_back(name); }
    void BaseInfoListChanged(const std::optional<kvLibrary::StringArray>&) override { changed.push_back("<list>"); }
    void NotifyMessage(const std::string& xml) override { messages.push_back(xml); }
};

class Broker : public ::testing::Test {
protected:
    // Three clients of account set A (users 1, 2, 2 again) and one of account set B (user 1).
    void SetUp() override {
        const std::pair<std::int64_t, const char*> users[] = {{1, "甲"}, {2, "乙"}, {2, "乙"}, {1, "丙"}};
        for (int i = 0; i < 4; ++i) {
            auto session = manager.create();
            ids.push_back(Guid::fromBytes(session->id().bytes().data()));
            auto object = std::make_shared<TkvSessionObject>(ids.back());
            object->SetIdentity(users[i].first, "U" + std::to_string(users[i].first), users[i].second,
                                i < 3 ? "账套A" : "账套B", "127.0.0.1");
            list.Add(object);
        }
    }

    Received receivedBy(int client) {
        Received r;
        for (const auto& event : repository.take(rt::Guid(ids[client].bytes), 100)) {
            if (event.interfaceName == "BaseInfoChangedSink") kvLibrary::TBaseInfoChangedSink_Invoker::dispatch(event, r);
            else if (event.interfaceName == "SendMessageSink") kvLibrary::TSendMessageSink_Invoker::dispatch(event, r);
            else ADD_FAILURE() << "event of " << event.interfaceName;
        }
        return r;
    }

    rt::SessionManager manager;
    rt::EventRepository repository{manager};
    TkvSessionObjectList list;
    TkvServerMessageBroker broker{repository, list};
    std::vector<Guid> ids;
};

TEST_F(Broker, MasterDataNoticesReachTheOtherClientsOfTheSameAccountSet) {
    broker.NotifyBaseInfoChangedByLogicalName(ids[0], "Goods");
    broker.NotifyBaseInfoDeleted(ids[1], "VipCard", 42);
    broker.NotifyPartnerChanged(ids[2], 7);

    EXPECT_EQ(receivedBy(0).changed, (std::vector<std::string>{"VipCard", "Partner"}));
    EXPECT_EQ(receivedBy(1).changed, (std::vector<std::string>{"Goods", "Partner"}));
    // A partner change after posting reaches the poster too: its own balances changed as well.
    EXPECT_EQ(receivedBy(2).changed, (std::vector<std::string>{"Goods", "VipCard", "Partner"}));
    EXPECT_TRUE(receivedBy(3).changed.empty()); // another account set
}

TEST_F(Broker, AClientThatHasNotFetchedGetsANoticeOnceButEveryMessage) {
    // A busy day's postings while a client does not fetch: one partner notice waits for it, not
    // one per posting; two equal text messages are still two messages.
    for (int posting = 0; posting < 50; ++posting) broker.NotifyPartnerChanged(ids[2], 7);
    broker.NotifyBaseInfoChangedByLogicalName(ids[2], "Goods");
    broker.BroadcastMessageText(ids[2], "到货了");
    broker.BroadcastMessageText(ids[2], "到货了");
    const auto r = receivedBy(0);
    EXPECT_EQ(r.changed, (std::vector<std::string>{"Partner", "Goods"}));
    EXPECT_EQ(r.messages.size(), 2u);
    // Fetched: the next change is told again.
    broker.NotifyPartnerChanged(ids[2], 7);
    EXPECT_EQ(receivedBy(0).changed, (std::vector<std::string>{"Partner"}));
}

TEST_F(Broker, TextMessagesCarryTheSenderAndReachTheRightUsers) {
    broker.BroadcastMessageText(kv::SysGUID, "服务器将在10分钟后关闭");
    for (int client = 0; client < 4; ++client) {
        const auto r = receivedBy(client);
        ASSERT_EQ(r.messages.size(), 1u) << client;
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(r.messages[0].c_str()));
        const auto m = doc.child("Message");
        EXPECT_EQ(m.attribute("Type").as_int(), 0);
        EXPECT_STREQ(m.attribute("Sender").as_string(), kv::SysGUID.toString().c_str());
        EXPECT_STREQ(m.attribute("SenderName").as_string(), "系统");
        EXPECT_STREQ(m.text().as_string(), "服务器将在10分钟后关闭");
        EXPECT_EQ(std::string(m.attribute("Time").as_string()).size(), 19u);
    }

    broker.SendMessageToUsers(ids[0], {2}, "<请回电>");
    EXPECT_TRUE(receivedBy(0).messages.empty());
    const auto toUser2 = receivedBy(1);
    ASSERT_EQ(toUser2.messages.size(), 1u);
    EXPECT_EQ(receivedBy(2).messages.size(), 1u); // both sessions of user 2
    // a user's message names its sender by name only: a session id lets whoever holds it act as
    // that session, so the sender's never travels to others
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(toUser2.messages[0].c_str()));
    EXPECT_STREQ(doc.child("Message").attribute("SenderName").as_string(), "甲");
    EXPECT_EQ(toUser2.messages[0].find(ids[0].toString()), std::string::npos);
    EXPECT_TRUE(receivedBy(3).messages.empty());  // user 1 of another account set is someone else

    broker.BroadcastMessageByType(ids[3], 6, "");
    const auto r = receivedBy(0);
    EXPECT_TRUE(r.messages.empty()); // account set B's configuration is not A's business
}

// A saved configuration reaches the other sessions that work in its shop (a session without one
// works in shop 2), or every session for a value of no shop; one such message waits per session,
// whenever and by whom the next save comes.
TEST_F(Broker, AConfigurationMessageReachesTheShopsSessionsAndWaitsOnce) {
    const std::int64_t shops[] = {2, 7, 0, 2};  // the sessions' shops; client 3 is of account set B
    for (int client = 0; client < 4; ++client) list.GetSessionObject(ids[client])->SetShopId(shops[client]);
    const auto configMessages = [&](int client) {
        int n = 0;
        for (const auto& xml : receivedBy(client).messages) n += xml.find("Type=\"6\"") != std::string::npos;
        return n;
    };
    struct Case {
        const char* name;
        int sender;
        std::int64_t shop;
        int saves;
        std::vector<int> received;  // by clients 0..3
    };
    const Case cases[] = {
        {"shop 2's values", 1, 2, 1, {1, 0, 1, 0}},
        {"shop 7's values, saved 50 times by two users", 0, 7, 50, {0, 1, 0, 0}},
        {"no shop's values, saved by two users", 0, 0, 3, {1, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.saves; ++i) broker.NotifyConfigSaved(ids[i % 2 == 0 ? c.sender : 2], c.shop);
        std::vector<int> got;
        for (int client = 0; client < 4; ++client) got.push_back(configMessages(client));
        EXPECT_EQ(got, c.received);
    }
}

TEST_F(Broker, TerminalChangesDescribeTheTerminal) {
    broker.BroadcastOnlinePosChanged(ids[0], {5, 1, "U1", "甲", ids[0].toString()}, 1);
    EXPECT_TRUE(receivedBy(0).messages.empty());
    const auto r = receivedBy(1);
    ASSERT_EQ(r.messages.size(), 1u);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(r.messages[0].c_str()));
    const auto m = doc.child("Message");
    EXPECT_EQ(m.attribute("Type").as_int(), TkvServerMessageBroker::kMessageTypeOnlinePos);
    EXPECT_STREQ(m.attribute("SenderName").as_string(), "甲");
    const auto pos = m.child("Pos");
    EXPECT_EQ(pos.attribute("PosId").as_llong(), 5);
    EXPECT_EQ(pos.attribute("ChangeKind").as_int(), 1);
    EXPECT_STREQ(pos.attribute("UserName").as_string(), "甲");
    EXPECT_EQ(r.messages[0].find(ids[0].toString()), std::string::npos); // the holder's session id stays home
}

TEST_F(Broker, ServicesReachTheRegisteredBroker) {
    kv::server::SetServerMessageBroker(nullptr);
    EXPECT_THROW(kv::server::ServerMessageBroker(), std::logic_error);
    kv::server::SetServerMessageBroker(std::shared_ptr<kv::server::IServerMessageBroker>(&broker, [](auto*) {}));
    kv::server::ServerMessageBroker().NotifyBaseInfoChangedByLogicalName(ids[1], "Storehouse");
    kv::server::SetServerMessageBroker(nullptr);
    EXPECT_EQ(receivedBy(0).changed, std::vector<std::string>{"Storehouse"});
}

} // namespace
