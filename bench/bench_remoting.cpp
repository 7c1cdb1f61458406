// The round trip of a no-op remote call (proxy, client channel, TCP, server channel, dispatcher with
// its session check, class factory, invoker and back) against a raw TCP echo of the same bytes on
// the same loopback. The ratio of the two is printed at the end; the goal is at most 2.
#include "ratio_reporter.hpp"
#include "runtime_fixture.hpp"

#include <asio.hpp>
#include <benchmark/benchmark.h>

#include <iostream>
#include <thread>

namespace {

using asio::ip::tcp;
using runtime_test::rm::Binary;

/// The request frame the proxy sends for TestService.Nothing, as the echo's payload.
Binary nothingFrame() {
  runtime_test::rm::Message m;
  m.library = "kvRuntimeTest";
  m.interfaceName = "TestService";
  m.messageName = "Nothing";
  m.signature = kvRuntimeTest::library().findService("TestService")->findOperation("Nothing")->signature;
  m.sessionId = runtime_test::rm::Guid::random();
  m.requestId = 1;
  return runtime_test::rm::encodeMessage(m);
}

/// A blocking echo server: reads one length-prefixed frame and writes it back, connection after connection.
class EchoServer {
 public:
  EchoServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] {
      asio::error_code ec;
      tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      if (ec) return;
      socket.set_option(tcp::no_delay(true));
      Binary frame;
      for (;;) {
        std::array<std::uint8_t, 4> length;
        if (asio::read(socket, asio::buffer(length), ec) != 4 || ec) return;
        std::uint32_t n = length[0] | length[1] << 8 | length[2] << 16 | std::uint32_t{length[3]} << 24;
        frame.resize(4 + n);
        std::copy(length.begin(), length.end(), frame.begin());
        asio::read(socket, asio::buffer(frame.data() + 4, n), ec);
        if (ec) return;
        asio::write(socket, asio::buffer(frame), ec);
        if (ec) return;
      }
    });
  }
  ~EchoServer() {
    asio::error_code ignored;
    acceptor_.close(ignored);
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

void RawTcpEcho(benchmark::State& state) {
  EchoServer server;
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
  socket.set_option(tcp::no_delay(true));
  Binary frame = nothingFrame();
  Binary back(frame.size());
  for (auto _ : state) {
    asio::write(socket, asio::buffer(frame));
    asio::read(socket, asio::buffer(back));
    benchmark::DoNotOptimize(back.data());
  }
  socket.close();
  state.SetLabel(std::to_string(frame.size()) + " bytes each way");
}

void RemoteNoOpCall(benchmark::State& state) {
  runtime_test::TestServer server;
  runtime_test::TestClient client(server.clientSettings());
  if (!client.login.Login("bench", "secret")) {
    state.SkipWithError("login refused");
    return;
  }
  for (auto _ : state) client.service.Nothing();
}

BENCHMARK(RawTcpEcho)->UseRealTime()->MinTime(0.5);
BENCHMARK(RemoteNoOpCall)->UseRealTime()->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
  zembra::bench::initialize(argc, argv, 5);
  const zembra::bench::Medians m = zembra::bench::runBenchmarks();
  auto raw = m.real.find("RawTcpEcho");
  auto call = m.real.find("RemoteNoOpCall");
  if (raw != m.real.end() && call != m.real.end() && raw->second > 0)
    std::cout << "no-op remote call / raw TCP echo round trip (medians): " << call->second / raw->second << " (goal: at most 2)\n";
  return 0;
}
