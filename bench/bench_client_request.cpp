// A request by operation name with named parameters (the client framework's remote data adapter),
// against the typed proxy call of the same operation, both over TCP to the demo server.
#include "demo_server.hpp"
#include "ratio_reporter.hpp"

#include "kv/client/RemoteRequest.hpp"

#include <iostream>

namespace bench = zembra::bench;
namespace rm = zembra::remoting;

namespace {

std::unique_ptr<bench::DemoServer> server;

// The server is created and started on the first call and then shared by the benchmarks. Each of
// them calls this before its timing loop, so the start-up is not in the measured time.
bench::DemoServer& Server() {
    if (!server) {
        server = std::make_unique<bench::DemoServer>("kvbench-client-");
        server->start();
    }
    return *server;
}

void BM_TypedProxy(benchmark::State& state) {
    ::kvLibrary::TkvService_Proxy proxy(*Server().channel);
    for (auto _ : state) benchmark::DoNotOptimize(proxy.IsDemoProfile("Demo"));
}

void BM_ByName(benchmark::State& state) {
    rm::IClientChannel& channel = *Server().channel;
    // The operation and its parameter map are built once, ahead of the loop, so the iterations
    // time Call alone. BM_ByNameResolvedEachTime instead passes the names and builds the
    // parameters in every iteration; the gap between the two is the price of not keeping the
    // operation.
    const kv::client::TkvRemoteOperation op("kvservice", "isdemoprofile");
    const std::map<std::string, kv::client::TkvRemoteValue> params{{"aprofilename", rm::Variant("Demo")}};
    for (auto _ : state) benchmark::DoNotOptimize(op.Call(channel, params));
}

void BM_ByNameResolvedEachTime(benchmark::State& state) {
    rm::IClientChannel& channel = *Server().channel;
    for (auto _ : state)
        benchmark::DoNotOptimize(kv::client::CallRemote(channel, "kvService", "IsDemoProfile", {{"AProfileName", rm::Variant("Demo")}}));
}

// The function names registered here are the keys main passes to printRatios, so a renamed
// benchmark must be renamed there too.
BENCHMARK(BM_TypedProxy)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ByName)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ByNameResolvedEachTime)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    bench::initialize(argc, argv, 5);
    const auto medians = bench::runBenchmarks();
    bench::printRatios(medians, "BM_TypedProxy", {"BM_ByName", "BM_ByNameResolvedEachTime"},
                       "kvService.IsDemoProfile by name, as a ratio to the typed proxy call (goal at most 1.1 x):");
    // Destroys the server while main is still running, rather than during static destruction after
    // it returns.
    server.reset();
    return 0;
}
