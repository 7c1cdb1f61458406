// The runtime over real sockets on 127.0.0.1: logins and sessions, concurrency, pools, exceptions,
// events, refused traffic and a server that goes away.
#include "runtime_fixture.hpp"

#include "zembra/remoting/channel_protocol.hpp"
#include "zembra/remoting/event_receiver.hpp"
#include "zembra/remoting/runtime_errors.hpp"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <set>
#include <thread>

using namespace runtime_test;
using namespace std::chrono_literals;

namespace {

std::string remoteClass(const std::function<void()>& call) {
  try {
    call();
  } catch (const rm::RemoteException& e) {
    return e.className();
  }
  return "(no exception)";
}

template <class Predicate>
bool eventually(Predicate p) {
  for (int i = 0; i < 2000; ++i) {
    if (p()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return p();
}

/// A plain socket for sending bytes that no channel would send.
struct RawSocket {
  explicit RawSocket(std::uint16_t port) : socket(io) {
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }
  void send(const std::vector<std::uint8_t>& bytes) { asio::write(socket, asio::buffer(bytes)); }
  /// The same from another loopback address, as a second machine would connect.
  RawSocket(std::uint16_t port, const char* from) : socket(io) {
    socket.open(asio::ip::tcp::v4());
    socket.bind(asio::ip::tcp::endpoint(asio::ip::make_address(from), 0));
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }
  /// Everything until the server closes the connection.
  std::vector<std::uint8_t> readToEnd() {
    std::vector<std::uint8_t> all;
    std::array<std::uint8_t, 4096> buf;
    asio::error_code ec;
    for (;;) {
      std::size_t n = socket.read_some(asio::buffer(buf), ec);
      all.insert(all.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
      if (ec) break;
    }
    return all;
  }
  /// One whole frame from the server.
  rm::Message readFrame() {
    std::vector<std::uint8_t> frame(4);
    asio::read(socket, asio::buffer(frame));
    frame.resize(4 + (std::size_t{frame[0]} | std::size_t{frame[1]} << 8 | std::size_t{frame[2]} << 16 | std::size_t{frame[3]} << 24));
    asio::read(socket, asio::buffer(frame.data() + 4, frame.size() - 4));
    return rm::decodeMessage(frame);
  }
  std::vector<std::uint8_t> greet() {
    std::vector<std::uint8_t> hello{'Z', 'C', 'H', 'N', 1, 0, 0, 0};
    send(hello);
    std::vector<std::uint8_t> reply(rm::channel_protocol::kServerHelloSize);
    asio::read(socket, asio::buffer(reply));
    return reply;
  }
  asio::io_context io;
  asio::ip::tcp::socket socket;
};

}  // namespace

TEST(Channel, FiftyClientsCallingAtOnceEachGetTheirOwnAnswers) {
  TestServer server;
  std::atomic<int> connected{0};
  server.channel.clientConnected.connect([&](const rm::ConnectionInfo& c) {
    if (c.address == "127.0.0.1" && !c.clientId.isNil()) ++connected;
  });
  constexpr int kClients = 50;
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<TestClient>(server.clientSettings()));
  ASSERT_TRUE(eventually([&] { return server.channel.connectionCount() == kClients; }));
  EXPECT_EQ(connected.load(), kClients);

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      TestClient& c = *clients[i];
      start.wait();
      std::string user = "user" + std::to_string(i);
      if (!c.login.Login(user, "secret")) ++wrong;
      // Two threads share each channel: calls of one connection are in flight together.
      auto other = std::async(std::launch::async, [&] {
        for (int k = 0; k < 10; ++k)
          if (c.service.Echo("b" + std::to_string(k)) != user + ": b" + std::to_string(k)) ++wrong;
      });
      for (int k = 0; k < 10; ++k) {
        kvRuntimeTest::TTestService_Proxy own(c.channel);
        if (own.Echo("a" + std::to_string(k)) != user + ": a" + std::to_string(k)) ++wrong;
      }
      other.get();
    });
  }
  go.set_value();
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  std::set<rm::Guid> ids;
  for (auto& c : clients) ids.insert(c->channel.sessionId());
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kClients));
  EXPECT_FALSE(ids.contains(rm::Guid{}));
  EXPECT_EQ(server.sessions.count(), static_cast<std::size_t>(kClients));
}

TEST(Channel, SessionIsIssuedAtLoginRequiredByCallsAndEndedByRefusalOrLogout) {
  TestServer server;
  TestClient client(server.clientSettings());
  std::vector<rm::ConnectionInfo> gone;
  std::mutex goneMutex;
  server.channel.clientDisconnected.connect([&](const rm::ConnectionInfo& c) {
    std::lock_guard lock(goneMutex);
    gone.push_back(c);
  });

  // Before login: refused before any instance of the service is made.
  EXPECT_EQ(remoteClass([&] { client.service.Ping(); }), rm::error_class::kSessionNotFound);
  EXPECT_EQ(server.serviceInstances.load(), 0);

  // A refused login leaves no session behind, on either side.
  EXPECT_FALSE(client.login.Login("ann", "wrong"));
  EXPECT_TRUE(client.channel.sessionId().isNil());
  EXPECT_EQ(server.sessions.count(), 0u);

  ASSERT_TRUE(client.login.Login("ann", "secret"));
  rm::Guid first = client.channel.sessionId();
  ASSERT_FALSE(first.isNil());
  auto session = server.sessions.peek(first);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->text("ClientAddress"), "127.0.0.1");
  EXPECT_EQ(client.service.Ping(), "pong 127.0.0.1");
  EXPECT_EQ(client.service.Echo("hi"), "ann: hi");
  EXPECT_EQ(server.channel.connections().at(0).sessionId, first);

  // Logging in again replaces the session; the old id is dead.
  ASSERT_TRUE(client.login.Login("bob", "secret"));
  EXPECT_NE(client.channel.sessionId(), first);
  EXPECT_FALSE(server.sessions.peek(first));
  EXPECT_EQ(client.service.Echo("hi"), "bob: hi");

  client.login.Logout();
  EXPECT_TRUE(client.channel.sessionId().isNil());
  EXPECT_EQ(server.sessions.count(), 0u);
  EXPECT_EQ(remoteClass([&] { client.service.Echo("x"); }), rm::error_class::kSessionNotFound);

  ASSERT_TRUE(client.login.Login("cy", "secret"));
  rm::Guid last = client.channel.sessionId();
  client.channel.disconnect();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(goneMutex);
    return !gone.empty();
  }));
  std::lock_guard lock(goneMutex);
  EXPECT_EQ(gone[0].sessionId, last);  // the data module learns which session the client held
  EXPECT_EQ(gone[0].address, "127.0.0.1");
}

TEST(Channel, ASessionIdTheServerDidNotIssueIsRefused) {
  TestServer server;
  struct LocalTransport : rm::ServerTransport {
    std::string clientAddress() const override { return "10.0.0.9"; }
    rm::Guid clientId() const override { return id; }
    std::string_view kind() const override { return "test"; }
    rm::Guid id = rm::Guid::random();
  } transport;
  auto live = server.sessions.create();
  live->setValue("UserName", "owner");

  auto request = [&](const std::string& service, const std::string& operation, const rm::Guid& session) {
    rm::Message m;
    m.library = "kvRuntimeTest";
    m.interfaceName = service;
    m.messageName = operation;
    const rm::ServiceInfo* info = kvRuntimeTest::library().findService(service);
    m.signature = info->findOperation(operation)->signature;
    m.sessionId = session;
    if (operation == "Echo") {
      rm::BodyWriter w;
      w.put(std::string("x"));
      m.body = w.take();
    }
    return server.dispatcher.dispatch(m, transport);
  };

  struct Case {
    rm::Guid session;
    const char* expected;
  };
  for (const Case& c : {Case{rm::Guid{}, rm::error_class::kSessionNotFound}, Case{rm::Guid::random(), rm::error_class::kSessionNotFound},
                        Case{live->id(), nullptr}}) {
    rm::Message answer = request("TestService", "Echo", c.session);
    if (c.expected) {
      ASSERT_EQ(answer.kind, rm::MessageKind::Exception);
      EXPECT_EQ(rm::readExceptionBody(answer).className, c.expected);
      EXPECT_TRUE(answer.sessionId.isNil());  // the client is told to forget the id
    } else {
      ASSERT_EQ(answer.kind, rm::MessageKind::Response);
      EXPECT_EQ(answer.sessionId, live->id());
    }
  }
  EXPECT_EQ(server.serviceInstances.load(), 1);  // only the call with the live session got an instance
  EXPECT_EQ(server.sessions.count(), 1u);        // no session was made for a forged id

  // An operation open before login runs without a session; a service the server does not register
  // is refused without touching the caller's session.
  rm::Message login = request("TestLoginService", "Logout", rm::Guid::random());
  EXPECT_EQ(rm::readExceptionBody(login).className, rm::error_class::kSessionNotFound);
  server.registry.add("TestService", std::make_shared<rm::PerCallClassFactory>([&] { return std::make_unique<TestService>(server.events); }),
                      {"Ping"});
  EXPECT_EQ(request("TestService", "Ping", rm::Guid{}).kind, rm::MessageKind::Response);
}

TEST(Channel, AnExpiredSessionMakesTheNextCallFailWithSessionNotFound) {
  ServerOptions options;
  options.sessions.idleTimeout = 300ms;
  options.sessions.checkInterval = std::chrono::hours(1);  // the call itself must notice
  TestServer server(options);
  TestClient client(server.clientSettings());
  std::atomic<int> expired{0};
  server.sessions.sessionDeleted.connect([&](const rm::Guid&, rm::SessionEnd why) { expired += why == rm::SessionEnd::Expired; });

  ASSERT_TRUE(client.login.Login("ann", "secret"));
  EXPECT_EQ(client.service.Echo("a"), "ann: a");
  std::this_thread::sleep_for(600ms);
  try {
    client.service.Echo("b");
    FAIL() << "a call on an expired session was served";
  } catch (const rm::RemoteException& e) {
    EXPECT_EQ(e.className(), rm::error_class::kSessionNotFound);
    EXPECT_NE(std::string(e.what()).find("log in again"), std::string::npos);
  }
  EXPECT_EQ(expired.load(), 1);
  EXPECT_TRUE(client.channel.sessionId().isNil());
  ASSERT_TRUE(client.login.Login("ann", "secret"));  // logging in again works at once
  EXPECT_EQ(client.service.Echo("c"), "ann: c");
}

TEST(Channel, APoolOfTwoRefusesTheThirdSimultaneousCallAtOnce) {
  TestServer server;  // pool of 2
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<TestClient>(server.clientSettings()));
    ASSERT_TRUE(clients.back()->login.Login("user" + std::to_string(i), "secret"));
  }
  auto first = std::async(std::launch::async, [&] { return clients[0]->pooled.Hold(); });
  auto second = std::async(std::launch::async, [&] { return clients[1]->pooled.Hold(); });
  ASSERT_TRUE(server.gate.waitEntered(2));
  try {
    clients[2]->pooled.Hold();
    FAIL() << "a third instance was lent";
  } catch (const rm::RemoteException& e) {
    EXPECT_EQ(e.className(), rm::error_class::kPoolExhausted);
    EXPECT_NE(std::string(e.what()).find("TestPooledService"), std::string::npos);
  }
  server.gate.release();
  EXPECT_EQ(first.get(), 1);
  EXPECT_EQ(second.get(), 1);
  EXPECT_EQ(clients[2]->pooled.Hold(), 1);  // instances went back to the pool
  EXPECT_EQ(server.pool->created(), 2u);
}

TEST(Channel, ExceptionsReachTheClientWithClassMessageAndFields) {
  TestServer server;
  TestClient client(server.clientSettings());
  ASSERT_TRUE(client.login.Login("ann", "secret"));
  try {
    client.service.Refuse(42, "库存不足");
    FAIL() << "no exception";
  } catch (const kvRuntimeTest::ETestRefused& e) {
    EXPECT_EQ(e.className(), "ETestRefused");
    EXPECT_STREQ(e.what(), "拒绝：库存不足");
    EXPECT_EQ(e.Code, 42);
    EXPECT_EQ(e.Detail, "库存不足");
  }
  try {
    client.service.Echo("!fail");
    FAIL() << "no exception";
  } catch (const rm::RemoteException& e) {
    EXPECT_EQ(e.className(), "Exception");
    EXPECT_STREQ(e.what(), "echo failed on purpose");
  }
  EXPECT_EQ(client.service.Echo("after"), "ann: after");  // the session and the connection carry on
}

TEST(Channel, ServerEventsReachPollingClientsOnTheThreadTheyChose) {
  TestServer server;
  TestClient alice(server.clientSettings());
  TestClient bob(server.clientSettings());
  ASSERT_TRUE(alice.login.Login("alice", "secret"));
  ASSERT_TRUE(bob.login.Login("bob", "secret"));

  struct Sink : kvRuntimeTest::ITestSink {
    void Said(const std::string& text) override {
      std::lock_guard lock(mutex);
      heard.push_back(text);
      threads.insert(std::this_thread::get_id());
    }
    std::vector<std::string> snapshot() {
      std::lock_guard lock(mutex);
      return heard;
    }
    std::mutex mutex;
    std::vector<std::string> heard;
    std::set<std::thread::id> threads;
  } aliceSink, bobSink;

  // Bob's handler runs on a thread of the test's own (the stand-in for a GUI thread's queue).
  std::mutex queueMutex;
  std::condition_variable queued;
  std::deque<std::function<void()>> queue;
  bool quit = false;
  std::thread::id guiThread;
  std::thread gui([&] {
    std::unique_lock lock(queueMutex);
    for (;;) {
      queued.wait(lock, [&] { return quit || !queue.empty(); });
      if (queue.empty()) return;
      auto f = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      f();
      lock.lock();
    }
  });
  rm::EventReceiverSettings fast;
  fast.interval = 20ms;
  rm::EventReceiver aliceReceiver(alice.channel, "kvRuntimeTest", fast);
  rm::EventReceiver bobReceiver(bob.channel, "kvRuntimeTest", fast);
  aliceReceiver.addHandler("TestSink", [&](const rm::Message& e) { kvRuntimeTest::TTestSink_Invoker::dispatch(e, aliceSink); });
  bobReceiver.addHandler("TestSink", [&](const rm::Message& e) { kvRuntimeTest::TTestSink_Invoker::dispatch(e, bobSink); },
                         [&](std::function<void()> f) {
                           std::lock_guard lock(queueMutex);
                           queue.push_back(std::move(f));
                           queued.notify_all();
                         });
  aliceReceiver.start();
  bobReceiver.start();

  alice.service.Say("你好");
  ASSERT_TRUE(eventually([&] { return !aliceSink.snapshot().empty() && !bobSink.snapshot().empty(); }));
  aliceReceiver.stop();
  bobReceiver.stop();
  {
    std::lock_guard lock(queueMutex);
    quit = true;
    queued.notify_all();
  }
  guiThread = gui.get_id();
  gui.join();
  EXPECT_EQ(aliceSink.snapshot(), std::vector<std::string>{"(you) 你好"});
  EXPECT_EQ(bobSink.snapshot(), std::vector<std::string>{"你好"});
  EXPECT_EQ(bobSink.threads, std::set<std::thread::id>{guiThread});
  EXPECT_FALSE(aliceSink.threads.contains(std::this_thread::get_id()));
  EXPECT_EQ(server.events.pending(alice.channel.sessionId()), 0u);
}

TEST(Channel, PollingWithoutASessionIsRefusedAndNothingIsPolledBeforeLogin) {
  TestServer server;
  TestClient client(server.clientSettings());
  rm::EventReceiver receiver(client.channel, "kvRuntimeTest");
  EXPECT_EQ(receiver.poll(), 0u);  // no session yet: no traffic
  ASSERT_TRUE(client.login.Login("ann", "secret"));
  EXPECT_EQ(receiver.poll(), 0u);
  server.sessions.destroy(client.channel.sessionId());
  EXPECT_EQ(remoteClass([&] { receiver.poll(); }), rm::error_class::kSessionNotFound);
  EXPECT_TRUE(client.channel.sessionId().isNil());
}

// The server may refuse a session its events (its user was barred since he logged in): the poll is
// answered with the refusal, nothing of the queue leaves, and the session ends with it.
TEST(Channel, APollTheServerRefusesHandsOutNothingAndEndsTheSession) {
  std::atomic<bool> barred{false};
  ServerOptions options;
  options.dispatcher.admitPoll = [&barred](const rm::Session&) {
    if (barred) throw std::runtime_error("您已被禁止登录！");
  };
  TestServer server(options);
  TestClient client(server.clientSettings());
  ASSERT_TRUE(client.login.Login("ann", "secret"));
  rm::EventReceiver receiver(client.channel, "kvRuntimeTest");
  std::vector<std::string> heard;
  receiver.addHandler("TestSink", [&](const rm::Message& e) { heard.push_back(e.messageName); });
  client.service.Say("one");
  EXPECT_EQ(receiver.poll(), 1u);
  client.service.Say("two");
  const rm::Guid session = client.channel.sessionId();
  barred = true;
  try {
    receiver.poll();
    ADD_FAILURE() << "the poll was answered";
  } catch (const rm::RemoteException& e) {
    EXPECT_EQ(std::string(e.what()), "您已被禁止登录！");
    EXPECT_EQ(e.className(), rm::error_class::kGeneric);
  }
  EXPECT_EQ(heard, std::vector<std::string>{"Said"});
  EXPECT_EQ(server.sessions.peek(session), nullptr);
  EXPECT_TRUE(client.channel.sessionId().isNil());
  EXPECT_EQ(receiver.poll(), 0u);  // no session: no traffic
}

TEST(Channel, AFailingEventHandlerIsReportedAndTheOthersStillGetTheirEvents) {
  TestServer server;
  TestClient client(server.clientSettings());
  ASSERT_TRUE(client.login.Login("ann", "secret"));
  rm::EventReceiver receiver(client.channel, "kvRuntimeTest");
  std::vector<std::string> failures, heard;
  receiver.onFailure([&](const std::exception& e) { failures.push_back(e.what()); });
  receiver.addHandler("TestSink", [](const rm::Message&) { throw std::runtime_error("handler broke"); });
  receiver.addHandler("TestSink", [&](const rm::Message& e) { heard.push_back(e.messageName); });
  receiver.addHandler("OtherSink", [&](const rm::Message&) { heard.push_back("wrong sink"); });
  client.service.Say("one");
  client.service.Say("two");
  EXPECT_EQ(receiver.poll(), 4u);  // two events, two handlers of their sink each
  EXPECT_EQ(heard, (std::vector<std::string>{"Said", "Said"}));
  EXPECT_EQ(failures, (std::vector<std::string>{"handler broke", "handler broke"}));
}

TEST(Channel, MalformedOrOversizedTrafficIsRefusedWithoutHarmToOtherClients) {
  ServerOptions options;
  options.channel.maxPackageSize = 64 * 1024;
  options.channel.maxBodySize = 128 * 1024;
  TestServer server(options);
  TestClient good(server.clientSettings());
  ASSERT_TRUE(good.login.Login("ann", "secret"));

  const std::string invalid(rm::channel_protocol::kInvalidConnection);
  auto frameOfLength = [](std::uint32_t length) {
    std::vector<std::uint8_t> b(4);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(length >> (8 * i));
    return b;
  };
  auto connectionError = [](const std::vector<std::uint8_t>& bytes) {
    rm::Message m = rm::decodeMessage(bytes);
    EXPECT_EQ(m.kind, rm::MessageKind::Exception);
    EXPECT_EQ(m.requestId, 0u);
    return rm::readExceptionBody(m).text;
  };

  {  // not our greeting at all
    RawSocket raw(server.channel.port());
    raw.send({'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1', '\r', '\n', '\r', '\n'});
    auto reply = raw.readToEnd();
    EXPECT_EQ(std::string(reply.begin(), reply.end()), invalid);
  }
  {  // our magic with another version
    RawSocket raw(server.channel.port());
    raw.send({'Z', 'C', 'H', 'N', 9, 0, 0, 0});
    auto reply = raw.readToEnd();
    EXPECT_EQ(std::string(reply.begin(), reply.end()), invalid);
  }
  {  // a package above the limit is refused from its length alone
    RawSocket raw(server.channel.port());
    raw.greet();
    raw.send(frameOfLength(500'000'000));
    EXPECT_NE(connectionError(raw.readToEnd()).find("exceeds the limit"), std::string::npos);
  }
  {  // a frame of the right size holding garbage
    RawSocket raw(server.channel.port());
    raw.greet();
    auto bytes = frameOfLength(100);
    bytes.resize(104, 0xAB);
    raw.send(bytes);
    EXPECT_NE(connectionError(raw.readToEnd()).find("magic"), std::string::npos);
  }
  {  // a compressed body that would inflate beyond the cap
    rm::Message m;
    m.library = "kvRuntimeTest";
    m.interfaceName = "TestService";
    m.messageName = "Echo";
    m.body.assign(200 * 1024, 'x');
    RawSocket raw(server.channel.port());
    raw.greet();
    raw.send(rm::encodeMessage(m));
    EXPECT_NE(connectionError(raw.readToEnd()).find("exceeds the limit"), std::string::npos);
  }
  {  // the client channel refuses to send what the server would refuse, and stays usable
    std::string big(100 * 1024, 'y');
    rm::ClientChannelSettings s = server.clientSettings();
    s.compress = false;
    TestClient plain(s);
    ASSERT_TRUE(plain.login.Login("bo", "secret"));
    EXPECT_THROW(plain.service.Echo(big), rm::MessageFormatError);
    EXPECT_EQ(plain.service.Echo("small"), "bo: small");
  }
  EXPECT_EQ(good.service.Echo("still here"), "ann: still here");
  EXPECT_TRUE(eventually([&] { return server.channel.connectionCount() == 1; }));
}

TEST(Channel, AStalledGreetingOrFrameIsDroppedAfterTheAcknowledgementWait) {
  ServerOptions options;
  options.channel.ackWait = 200ms;
  TestServer server(options);
  {  // says nothing at all
    RawSocket raw(server.channel.port());
    EXPECT_TRUE(raw.readToEnd().empty());
  }
  {  // greets, then stops in the middle of a frame
    RawSocket raw(server.channel.port());
    raw.greet();
    raw.send({60, 0, 0, 0, 'Z', 'M'});
    EXPECT_TRUE(raw.readToEnd().empty());
  }
  // A connection idle between frames for less than the idle time-out is left open.
  TestClient client(server.clientSettings());
  std::this_thread::sleep_for(400ms);
  ASSERT_TRUE(client.login.Login("ann", "secret"));
  EXPECT_EQ(client.service.Echo("awake"), "ann: awake");
}

TEST(Channel, AConnectionBeyondTheLimitIsClosedAtOnce) {
  ServerOptions options;
  options.channel.maxConnections = 2;
  TestServer server(options);
  TestClient first(server.clientSettings());
  RawSocket idle(server.channel.port());  // not greeted yet: it counts as well
  ASSERT_TRUE(eventually([&] { return server.channel.connectionCount() == 1; }));
  rm::TcpClientChannel third(server.clientSettings());
  EXPECT_THROW(third.connect(), rm::ConnectionClosedError);
  ASSERT_TRUE(first.login.Login("ann", "secret"));
  EXPECT_EQ(first.service.Echo("in"), "ann: in");
}

TEST(Channel, TheServerGoingAwayGivesTheConnectionClosedError) {
  auto server = std::make_unique<TestServer>();
  const std::uint16_t port = server->channel.port();
  TestClient client(server->clientSettings());
  ASSERT_TRUE(client.login.Login("ann", "secret"));

  // A call in flight when the server stops fails at once with the connection-closed error.
  auto held = std::async(std::launch::async, [&] { return client.pooled.Hold(); });
  ASSERT_TRUE(server->gate.waitEntered(1));
  std::thread stopper([&] { server->channel.stop(); });
  EXPECT_THROW(held.get(), rm::ConnectionClosedError);
  server->gate.release();
  stopper.join();
  EXPECT_FALSE(client.channel.connected());
  EXPECT_THROW(client.service.Ping(), rm::ConnectionClosedError);
  EXPECT_THROW(client.service.Ping(), rm::ChannelError);  // one family with the other transport errors

  // Reconnecting is the caller's decision; with no server there it fails the same way.
  server.reset();
  rm::ClientChannelSettings s;
  s.port = port;
  s.connectTimeout = 2000ms;
  rm::TcpClientChannel again(s);
  EXPECT_THROW(again.connect(), rm::ConnectionClosedError);
}

TEST(Channel, ACallWithoutAnswerInTimeFailsAndTheChannelStaysUsable) {
  TestServer server;
  rm::ClientChannelSettings s = server.clientSettings();
  s.callTimeout = 200ms;
  TestClient client(s);
  ASSERT_TRUE(client.login.Login("ann", "secret"));
  EXPECT_THROW(client.pooled.Hold(), rm::ChannelTimeoutError);
  server.gate.release();  // its late answer arrives and is dropped
  EXPECT_EQ(client.service.Echo("next"), "ann: next");
  EXPECT_EQ(client.pooled.Hold(), 1);
}

TEST(Channel, AConnectionSendsOnlySmallFramesUntilACallOfItsOwnHasFoundALiveSession) {
  std::vector<std::string> log;
  std::mutex logMutex;
  ServerOptions options;
  options.channel.maxGuestFrameSize = 16 * 1024;
  options.channel.log = [&](const std::string& line) {
    std::lock_guard lock(logMutex);
    log.push_back(line);
  };
  TestServer server(options);
  auto echoFrame = [](const rm::Guid& session, std::size_t bytes, bool compress) {
    rm::Message m;
    m.library = "kvRuntimeTest";
    m.interfaceName = "TestService";
    m.messageName = "Echo";
    m.sessionId = session;
    m.requestId = 1;
    m.signature = kvRuntimeTest::library().findService("TestService")->findOperation("Echo")->signature;
    rm::BodyWriter w;
    w.put(std::string(bytes, 'z'));
    m.body = w.take();
    rm::MessageOptions o;
    o.compress = compress;
    return rm::encodeMessage(m, o);
  };
  TestClient ann(server.clientSettings());
  ASSERT_TRUE(ann.login.Login("ann", "secret"));
  const rm::Guid live = ann.channel.sessionId();

  struct Case {
    const char* what;
    rm::Guid session;
    std::size_t bytes;
    bool compress;
  };
  const Case refused[] = {
      {"a raw frame above the guest cap", rm::Guid{}, 40 * 1024, false},
      {"a small bomb that unpacks above the guest cap", rm::Guid{}, 1 << 20, true},
      {"a live session's id on a connection that has not used it yet", live, 40 * 1024, false},
      {"a made-up session id", rm::Guid::random(), 40 * 1024, false},
  };
  for (const Case& c : refused) {
    RawSocket raw(server.channel.port());
    raw.greet();
    auto frame = echoFrame(c.session, c.bytes, c.compress);
    if (c.compress) ASSERT_LT(frame.size(), 16u * 1024) << c.what;
    raw.send(frame);
    auto reply = raw.readToEnd();
    ASSERT_FALSE(reply.empty()) << c.what;
    EXPECT_NE(rm::readExceptionBody(rm::decodeMessage(reply)).text.find("exceeds the limit of 16384"), std::string::npos) << c.what;
  }
  // The same large call passes on a connection once a call of its own has found the session.
  EXPECT_EQ(ann.service.Echo(std::string(40 * 1024, 'z')).size(), 40u * 1024 + 5);
  {
    RawSocket raw(server.channel.port());
    raw.greet();
    raw.send(echoFrame(live, 10, false));
    EXPECT_EQ(raw.readFrame().kind, rm::MessageKind::Response);
    raw.send(echoFrame(live, 1 << 20, true));
    EXPECT_EQ(raw.readFrame().kind, rm::MessageKind::Response);
  }
  // The refusals come from one address within a minute: logged once.
  std::lock_guard lock(logMutex);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log.front().find("127.0.0.1: message format error"), std::string::npos) << log.front();
}

TEST(Channel, IdleConnectionsEndAndOnePeerCannotTakeEveryConnection) {
  ServerOptions options;
  // Wide enough that a busy machine neither closes a stranger before the twenty tries are made nor
  // the client between two of its calls.
  options.channel.idleTimeout = 1s;
  options.channel.guestIdleTimeout = 1500ms;
  options.channel.maxConnectionsPerPeer = 5;
  options.channel.maxConnections = 8;
  std::atomic<int> logged{0};
  options.channel.log = [&](const std::string&) { ++logged; };
  TestServer server(options);

  // A stranger on 127.0.0.2 opens connections and says nothing after the greeting: it gets five.
  std::vector<std::unique_ptr<RawSocket>> idle;
  for (int i = 0; i < 20; ++i) {
    try {
      idle.push_back(std::make_unique<RawSocket>(server.channel.port(), "127.0.0.2"));
      idle.back()->greet();
    } catch (const std::exception&) {
      idle.pop_back();  // closed at once: beyond the cap of its address
    }
  }
  EXPECT_EQ(idle.size(), 5u);
  EXPECT_EQ(logged.load(), 1);  // twenty refusals, one log line

  // Meanwhile a client from elsewhere logs in and works, also past the idle time-out, since it
  // keeps calling.
  TestClient ann(server.clientSettings());
  ASSERT_TRUE(ann.login.Login("ann", "secret"));
  for (int i = 0; i < 7; ++i) {
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(ann.service.Echo("still"), "ann: still");
  }
  // The silent ones have been closed by now.
  for (auto& raw : idle) EXPECT_TRUE(raw->readToEnd().empty());
  EXPECT_TRUE(eventually([&] { return server.channel.connectionCount() == 1; }));
  RawSocket back(server.channel.port(), "127.0.0.2");
  EXPECT_EQ(back.greet().size(), rm::channel_protocol::kServerHelloSize);
}

TEST(Channel, LoggedInClientsOfOneAddressCountOnlyAgainstTheGlobalCap) {
  ServerOptions options;
  options.channel.maxConnectionsPerPeer = 2;
  options.channel.maxConnections = 8;
  TestServer server(options);

  // Six clients of one address, each logged in before the next connects: all are served.
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < 6; ++i) {
    clients.push_back(std::make_unique<TestClient>(server.clientSettings()));
    ASSERT_TRUE(clients.back()->login.Login("ann", "secret")) << i;
  }
  for (auto& c : clients) EXPECT_EQ(c->service.Echo("x"), "ann: x");
  // Strangers of that address still get only their two places; the global cap holds for all.
  std::vector<std::unique_ptr<RawSocket>> strangers;
  for (int i = 0; i < 4; ++i) {
    try {
      strangers.push_back(std::make_unique<RawSocket>(server.channel.port(), "127.0.0.1"));
      if (strangers.back()->greet().empty()) strangers.pop_back();
    } catch (const std::exception&) {
      strangers.pop_back();
    }
  }
  EXPECT_EQ(strangers.size(), 2u);
  // A connection counts once its thread has sent the greeting back, which the stranger may read first.
  EXPECT_TRUE(eventually([&] { return server.channel.connectionCount() == 8; })) << server.channel.connectionCount();
  // A client that logs out and goes frees its place; one more stranger is refused by the global cap.
  clients.pop_back();
  EXPECT_TRUE(eventually([&] { return server.channel.connectionCount() == 7; }));
}
