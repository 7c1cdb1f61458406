// A server of the test library on an ephemeral port of 127.0.0.1, with its session manager, event
// repository, class factories and dispatcher, and the test services' implementations.
#pragma once

#include "kvRuntimeTest.hpp"
#include "zembra/remoting/call_context.hpp"
#include "zembra/remoting/class_factory.hpp"
#include "zembra/remoting/dispatcher.hpp"
#include "zembra/remoting/event_repository.hpp"
#include "zembra/remoting/session.hpp"
#include "zembra/remoting/tcp_client.hpp"
#include "zembra/remoting/tcp_server.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace runtime_test {

namespace rm = zembra::remoting;

/// Holds the calls of TestPooledService.Hold until released.
struct Gate {
  // Guards entered and open. Both sides wait on changed, pass() for open and waitEntered() for
  // entered, so the code wakes all waiters: waking one could reach the wrong side.
  std::mutex mutex;
  std::condition_variable changed;
  // Counts arrivals and does not go down when a call leaves, so waitEntered(n) asks how many have
  // come so far, not how many are inside.
  int entered = 0;
  bool open = false;

  void pass() {
    std::unique_lock lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
  }
  // False after 20 seconds without n arrivals, so a test can fail instead of hanging.
  bool waitEntered(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return entered >= n; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

/// Logs in any user whose password is "secret"; the session keeps the user name and the address.
class TestLoginService final : public kvRuntimeTest::ITestLoginService {
 public:
  bool Login(const std::string& AUserName, const std::string& APassword) override {
    auto& call = rm::CallContext::require();
    auto session = call.createSession();
    session->setValue("ClientAddress", call.clientAddress());
    if (APassword != "secret") {
      // The session was made before the password check, so a refused login has to end it, or it
      // would stay live without a user name.
      call.endSession();
      return false;
    }
    session->setValue("UserName", AUserName);
    return true;
  }
  void Logout() override { rm::CallContext::require().endSession(); }
};

class TestService final : public kvRuntimeTest::ITestService {
 public:
  explicit TestService(rm::EventRepository& events) : events_(events) {}
  void Nothing() override {}
  std::string Echo(const std::string& AText) override {
    if (AText == "!fail") throw std::runtime_error("echo failed on purpose");
    // The prefix comes from the session that Login filled, so the answer shows whose session the
    // call ran in: user ann sending hi gets "ann: hi".
    return rm::CallContext::require().session()->text("UserName") + ": " + AText;
  }
  void Refuse(const std::int64_t& ACode, const std::string& ADetail) override {
    throw kvRuntimeTest::ETestRefused("拒绝：" + ADetail, ACode, ADetail);
  }
  /// Tells every session except the caller's; the caller gets the same text with "(you) " in front.
  void Say(const std::string& AText) override {
    rm::Guid self = rm::CallContext::require().session()->id();
    // The one-element span first lists whom to leave out, then, in the next call, whom to reach.
    events_.postToAll(kvRuntimeTest::TTestSink_Writer::Said(AText), std::span<const rm::Guid>(&self, 1));
    events_.post(kvRuntimeTest::TTestSink_Writer::Said("(you) " + AText), std::span<const rm::Guid>(&self, 1));
  }
  std::string Ping() override { return "pong " + rm::CallContext::require().clientAddress(); }

 private:
  rm::EventRepository& events_;
};

class TestPooledService final : public kvRuntimeTest::ITestPooledService {
 public:
  explicit TestPooledService(Gate& gate) : gate_(gate) {}
  std::int32_t Hold() override {
    gate_.pass();
    return 1;
  }

 private:
  Gate& gate_;
};

struct ServerOptions {
  rm::SessionSettings sessions;
  rm::ServerChannelSettings channel;
  rm::DispatcherSettings dispatcher;
  std::size_t poolSize = 2;
};

/// The whole server side, started on 127.0.0.1.
struct TestServer {
  // Members are built in the order they are declared, whatever the order listed here. The
  // dispatcher and the channel's callback use what is declared above them, and destruction runs
  // backwards, so the channel goes first. Moving a member can leave a reference to something not
  // yet built or already gone.
  explicit TestServer(ServerOptions options = {})
      : sessions(options.sessions),
        events(sessions),
        pool(std::make_shared<rm::PooledClassFactory>(
            "TestPooledService", [this] { return std::make_unique<TestPooledService>(gate); }, options.poolSize)),
        dispatcher(kvRuntimeTest::library(), registry, sessions, events, options.dispatcher),
        channel([this](const rm::Message& m, const rm::ServerTransport& t) { return dispatcher.dispatch(m, t); },
                withLocalAddress(options.channel, sessions)) {
    registry.add("TestLoginService",
                 std::make_shared<rm::PerCallClassFactory>([] { return std::make_unique<TestLoginService>(); }),
                 {"Login"});
    registry.add("TestService", std::make_shared<rm::PerCallClassFactory>([this] {
                   ++serviceInstances;
                   return std::make_unique<TestService>(events);
                 }));
    registry.add("TestPooledService", pool);
    // Comes last, so that no call can arrive before the three services are registered.
    channel.start();
  }
  ~TestServer() {
    // Opens the gate first, so that calls still held in pass() can return while the channel stops.
    gate.release();
    channel.stop();
  }

  rm::ClientChannelSettings clientSettings() const {
    rm::ClientChannelSettings s;
    s.host = "127.0.0.1";
    s.port = channel.port();
    return s;
  }

  static rm::ServerChannelSettings withLocalAddress(rm::ServerChannelSettings s, rm::SessionManager& sessions) {
    s.address = "127.0.0.1";
    // Port 0 lets the system pick a free port, which is why clientSettings() asks the started
    // channel for it; an address or port given in the options is overwritten.
    s.port = 0;
    if (!s.isLiveSession) s.isLiveSession = [&sessions](const rm::Guid& id) { return sessions.peek(id) != nullptr; };
    return s;
  }

  Gate gate;
  std::atomic<int> serviceInstances{0};
  rm::SessionManager sessions;
  rm::EventRepository events;
  rm::ServiceRegistry registry;
  // Shared with the registry and kept here so that a test can read its counts.
  std::shared_ptr<rm::PooledClassFactory> pool;
  rm::Dispatcher dispatcher;
  rm::TcpServerChannel channel;
};

/// A connected client channel with the proxies of the test library.
struct TestClient {
  // The proxies are built on channel, so it has to stay declared before them.
  explicit TestClient(const rm::ClientChannelSettings& settings) : channel(settings), login(channel), service(channel), pooled(channel) {
    channel.connect();
  }
  rm::TcpClientChannel channel;
  kvRuntimeTest::TTestLoginService_Proxy login;
  kvRuntimeTest::TTestService_Proxy service;
  kvRuntimeTest::TTestPooledService_Proxy pooled;
};

}  // namespace runtime_test
