#include "zembra/remoting/event_repository.hpp"
#include "zembra/remoting/session.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace rm = zembra::remoting;
using namespace std::chrono_literals;

TEST(SessionManager, IssuesDistinctRandomIdsAndKeepsValuesPerSession) {
  rm::SessionManager sessions;
  std::set<rm::Guid> ids;
  for (int i = 0; i < 200; ++i) {
    auto s = sessions.create();
    ASSERT_FALSE(s->id().isNil());
    s->setValue("UserID", std::to_string(i));
    ids.insert(s->id());
  }
  EXPECT_EQ(ids.size(), 200u);
  EXPECT_EQ(sessions.count(), 200u);
  // Values stay with their session; text() renders what is stored.
  int i = 0;
  for (const auto& id : ids) {
    auto s = sessions.find(id);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->text("UserID").empty());
    ++i;
  }
  auto s = sessions.find(*ids.begin());
  s->setValue("Count", std::int64_t{42});
  s->setValue("Flag", true);
  EXPECT_EQ(s->text("Count"), "42");
  EXPECT_EQ(s->text("Flag"), "True");
  EXPECT_EQ(s->text("Missing"), "");
  s->removeValue("Count");
  EXPECT_FALSE(s->value("Count"));
  // An id nobody issued finds nothing, nor does the nil id.
  EXPECT_FALSE(sessions.find(rm::Guid::random()));
  EXPECT_FALSE(sessions.find(rm::Guid{}));
}

TEST(SessionManager, AnnouncesDeletionOnceWithItsReason) {
  rm::SessionSettings settings;
  settings.idleTimeout = 100ms;
  settings.checkInterval = 20ms;
  rm::SessionManager sessions(settings);
  std::mutex m;
  std::vector<std::string> log;
  sessions.beforeDeleteSession.connect([&](const std::shared_ptr<rm::Session>& s, rm::SessionEnd why) {
    // The session is still readable while it is about to go, and no longer found.
    std::lock_guard lock(m);
    log.push_back("before " + s->text("Name") + (why == rm::SessionEnd::Expired ? " expired" : " destroyed"));
  });
  sessions.sessionDeleted.connect([&](const rm::Guid&, rm::SessionEnd why) {
    std::lock_guard lock(m);
    log.push_back(why == rm::SessionEnd::Expired ? "deleted expired" : "deleted destroyed");
  });

  auto a = sessions.create();
  a->setValue("Name", "a");
  EXPECT_TRUE(sessions.destroy(a->id()));
  EXPECT_FALSE(sessions.destroy(a->id()));
  EXPECT_FALSE(sessions.find(a->id()));

  auto b = sessions.create();
  b->setValue("Name", "b");
  // The background sweep takes the idle session without any call.
  for (int i = 0; i < 500 && sessions.count() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(sessions.count(), 0u);
  std::lock_guard lock(m);
  EXPECT_EQ(log, (std::vector<std::string>{"before a destroyed", "deleted destroyed", "before b expired", "deleted expired"}));
}

TEST(SessionManager, FindRefusesASessionIdleBeyondItsTimeoutBeforeTheSweep) {
  // The sessions' ages are set rather than slept, so that a busy machine cannot age them.
  rm::SessionSettings settings;
  settings.idleTimeout = std::chrono::hours(1);
  settings.checkInterval = std::chrono::hours(1);
  rm::SessionManager sessions(settings);
  int expired = 0;
  sessions.sessionDeleted.connect([&](const rm::Guid&, rm::SessionEnd why) { expired += why == rm::SessionEnd::Expired; });
  auto kept = sessions.create();
  auto idle = sessions.create();
  const auto now = rm::Session::Clock::now();
  idle->setLastAccess(now - std::chrono::minutes(61));
  for (int i = 0; i < 3; ++i) {  // used within its timeout again and again: each use makes it young again
    kept->setLastAccess(rm::Session::Clock::now() - std::chrono::minutes(59));
    ASSERT_TRUE(sessions.find(kept->id()));
    EXPECT_GE(kept->lastAccess(), now);
  }
  EXPECT_FALSE(sessions.find(idle->id()));
  EXPECT_EQ(expired, 1);
  EXPECT_EQ(sessions.count(), 1u);
  // Logout ages a session; the next clear takes it.
  kept->setLastAccess(rm::Session::Clock::now() - std::chrono::hours(24));
  EXPECT_EQ(sessions.clearExpired(), 1u);
  EXPECT_EQ(sessions.count(), 0u);
}

// Two live sessions and an event repository that keeps three events per session.
struct EventQueues : ::testing::Test {
  static rm::EventRepositorySettings threeEach() {
    rm::EventRepositorySettings settings;
    settings.maxQueuedPerSession = 3;
    return settings;
  }
  static rm::Message event(const std::string& text, const std::string& name = "Said") {
    return rm::EventRepository::makeEvent("lib", "Sink", name, 7, rm::Binary(text.begin(), text.end()));
  }

  rm::SessionManager sessions;
  rm::EventRepository events{sessions, threeEach()};
  std::shared_ptr<rm::Session> a = sessions.create();
  std::shared_ptr<rm::Session> b = sessions.create();
};

TEST_F(EventQueues, QueuesPerLiveSessionAndForgetsDeletedOnes) {
  std::vector<rm::Guid> onlyA{a->id()}, stranger{rm::Guid::random()};
  events.post(event("1"), onlyA);
  events.post(event("x"), stranger);  // no such session: nothing is kept
  events.postToAll(event("2"), onlyA);
  EXPECT_EQ(events.pending(a->id()), 1u);
  EXPECT_EQ(events.pending(b->id()), 1u);
  EXPECT_EQ(events.pending(stranger[0]), 0u);

  // A full queue drops its oldest events.
  for (const char* t : {"3", "4", "5"}) events.post(event(t), onlyA);
  auto got = events.take(a->id(), 10);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(std::string(got[0].body.begin(), got[0].body.end()), "3");
  EXPECT_EQ(got[0].interfaceName, "Sink");
  EXPECT_EQ(got[0].messageName, "Said");
  EXPECT_EQ(got[0].kind, rm::MessageKind::Event);
  EXPECT_EQ(events.take(a->id(), 10).size(), 0u);

  sessions.destroy(b->id());
  EXPECT_EQ(events.pending(b->id()), 0u);
  EXPECT_THROW(events.postToAll(rm::Message{}), std::invalid_argument);  // a request is no event
}

TEST_F(EventQueues, AChangeNoticeWaitsOncePerSessionUntilTaken) {
  auto bodies = [](const std::vector<rm::Message>& got) {
    std::vector<std::string> out;
    for (const auto& m : got) out.push_back(m.messageName + ":" + std::string(m.body.begin(), m.body.end()));
    return out;
  };
  std::vector<rm::Guid> onlyA{a->id()}, both{a->id(), b->id()};

  // A session that does not fetch keeps one notice per kind, however many changes come.
  for (int i = 0; i < 100; ++i) events.postOnce(event("Partner", "Changed"), both);
  events.post(event("hello"), onlyA);
  events.postOnce(event("Partner", "Changed"), onlyA);
  EXPECT_EQ(bodies(events.take(a->id(), 10)), (std::vector<std::string>{"Changed:Partner", "Said:hello"}));
  EXPECT_EQ(events.pending(b->id()), 1u);
  events.postOnce(event("Goods", "Changed"), onlyA);
  events.postOnce(event("Partner", "Other"), onlyA);
  events.postOnce(event("Partner", "Changed"), onlyA);
  EXPECT_EQ(bodies(events.take(a->id(), 10)), (std::vector<std::string>{"Changed:Goods", "Other:Partner", "Changed:Partner"}));

  // Once taken, the next change is told again; a plain event is queued whatever waits.
  events.postOnce(event("Partner", "Changed"), onlyA);
  events.post(event("Partner", "Changed"), onlyA);
  EXPECT_EQ(events.pending(a->id()), 2u);
  events.postOnce(event("Partner", "Changed"), onlyA);
  EXPECT_EQ(events.pending(a->id()), 2u);

  // A notice dropped from a full queue no longer counts as waiting.
  for (const char* t : {"1", "2"}) events.post(event(t), onlyA);
  events.postOnce(event("Partner", "Changed"), onlyA);
  EXPECT_EQ(bodies(events.take(a->id(), 10)), (std::vector<std::string>{"Said:1", "Said:2", "Changed:Partner"}));
}
