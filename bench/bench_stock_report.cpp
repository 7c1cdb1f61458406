// The stock quantity report (P_REPORT_STOCK) end to end — a logged-in client's ExecuteQueryBySP
// through the generated proxy over TCP, with the list the screen sends (class page, the root
// class, price mode 0, multi-unit and available stock on), the server running the procedure and
// streaming the rows, the client decoding them — against the same procedure selected directly:
//   1. demo-sized: the demo account set with 150 more goods, one storehouse holding 200 goods, in
//      tree mode and in list mode (every goods of the root's subtree, 200 rows; goal for both: under
//      4 ms per call over TCP);
//   2. the report benchmarks' generated data set (10,000 goods, 1,000,000 posted bill lines), all
//      storehouses, list mode (goal: under 1 s per call over TCP); selected directly once more as
//      the administrator, who sees cost and so each goods' recent purchase price.
// Pin the run to one CPU for figures that mean something: `taskset -c 0 build/bench/bench_stock_report`.
#include "demo_server.hpp"
#include "io_stats.hpp"
#include "ratio_reporter.hpp"
#include "report_data.hpp"

#include "kv/query/QueryService.hpp"

#include "zembra/data/stream.hpp"
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"
#include "zembra/remoting/memory.hpp"

#include <benchmark/benchmark.h>

#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

namespace {

using namespace zembra;
namespace kvl = ::kvLibrary;

constexpr std::int64_t kStore = 10301;
constexpr int kMoreGoods = 150;

kvl::kvQueryParam Param(std::string name, remoting::Variant value) {
    kvl::kvQueryParam p;
    p.ParamName = std::move(name);
    p.ParamValue = std::move(value);
    return p;
}

// The stock report screen's list: the tree base's class page, then its own conditions.
kvl::kvQueryParamList ScreenList(std::int64_t store, int lineMode) {
    return {Param("ASEARCH", 0), Param("QueryGOODSNAME", remoting::Variant()), Param("QueryGOODSCODE", remoting::Variant()),
            Param("QueryGOODSSPECIAL", remoting::Variant()), Param("QueryStr", remoting::Variant()), Param("LineMode", lineMode),
            Param("AGOODSCLASS_ID", std::int64_t{1}), Param("ASTOREHOUSE_ID", store > 0 ? remoting::Variant(store) : remoting::Variant()),
            Param("AMULTIUNITDESCRIPT", 1), Param("APRICEMODE", std::int64_t{0}), Param("QueryAvailStock", 1)};
}

// The direct select as user 10101 sends it (who may not see cost), or as the administrator (0), who
// sees cost and with it each goods' recent purchase price.
std::string DirectSelect(std::int64_t store, int lineMode, std::int64_t user = 10101) {
    return "SELECT * FROM P_REPORT_STOCK(NULL, 0, NULL, NULL, NULL, " + std::to_string(lineMode) + ", 1, " +
           (store > 0 ? std::to_string(store) : std::string("NULL")) + ", 1, 0, 1, 2, " + std::to_string(user) + ")";
}

struct Served {
    bench::DemoServer demo;
    std::unique_ptr<kvl::TkvQueryService_Proxy> query;
    explicit Served(const std::string& prefix, bool generated) : demo(prefix) {
        if (generated) {
            bench::CopyReportBenchDatabase(demo.path);
        } else {
            fb::Attachment att = fb::Attachment::attach(demo.path);
            // 150 more goods in a class of their own, each with stock in the main storehouse
            att.executeImmediate(
                "EXECUTE BLOCK AS DECLARE K INTEGER = 0; BEGIN "
                "INSERT INTO SYSCLASSES (ID_, CODE_, NAME_, PARENTID, CLASSTYPE) VALUES (9000000, 'BX', '测评类', 1, 'GOODSCLASS'); "
                "WHILE (K < " + std::to_string(kMoreGoods) + ") DO BEGIN "
                "INSERT INTO GOODS (ID_, NAME_, CODE_, UNIT, BASEGOODSID, RATE, COSTECC, SEQUENCEMANAGE, GOODSCLASS_ID) VALUES "
                "(9000001 + :K, '测评商品' || :K, 'BX' || LPAD(:K, 4, '0'), '个', 9000001 + :K, 1, 2, 0, 9000000); "
                "INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, INIQTY, INICOSTSUM, QTY, COSTPRICE, COSTSUM, INIHELPQTY, HELPQTY) VALUES "
                "(9100001 + :K, " + std::to_string(kStore) + ", 9000001 + :K, 10, 20, 10, 2, 20, 0, 0); "
                "K = K + 1; END END");
        }
        demo.start();
        query = std::make_unique<kvl::TkvQueryService_Proxy>(*demo.channel);
    }
};

std::unique_ptr<Served> demoSized, generated;

Served& DemoSized() {
    if (!demoSized) demoSized = std::make_unique<Served>("kvbench-stock-", false);
    return *demoSized;
}
Served& Generated() {
    if (!generated) generated = std::make_unique<Served>("kvbench-stock-gen-", true);
    return *generated;
}

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::size_t ReadAll(fb::Statement& st) {
    std::size_t rows = 0;
    while (st.fetch()) {
        ++rows;
        for (int c = 0; c < st.columnCount(); ++c)
            if (!st.isNull(c)) benchmark::DoNotOptimize(st.getValue(c));
    }
    return rows;
}

void Direct(benchmark::State& state, Served& s, const std::string& sql, std::size_t atLeast) {
    fb::Attachment att = fb::Attachment::attach(s.demo.path);
    for (auto _ : state) {
        fb::Transaction tr(att);
        fb::Statement st(att, tr, sql);
        st.open(tr);
        if (ReadAll(st) < atLeast) state.SkipWithError("the select missed goods");
        st.close();
        tr.commit();
    }
}

void OverTcp(benchmark::State& state, Served& s, const kvl::kvQueryParamList& list, std::size_t atLeast) {
    // A channel of its own, logged in now: the other benchmarks' long calls outlast an idle session.
    remoting::TcpClientChannel channel(remoting::ClientChannelSettings{.port = s.demo.served.Module().Port()});
    channel.connect();
    kvl::TLoginService_Proxy login(channel);
    std::string error;
    if (!login.ClientLogin("10101", "123456", "Demo", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    kvl::TkvQueryService_Proxy query(channel);
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state) {
        const auto answer = query.ExecuteQueryBySP("P_REPORT_STOCK", list);
        auto sets = data::readDatasets(answer);
        if (sets.size() != 1 || sets[0].recordCount() < atLeast) state.SkipWithError("ExecuteQueryBySP missed goods");
        state.counters["answer_bytes"] = static_cast<double>(answer.size());
        state.counters["rows"] = static_cast<double>(sets.empty() ? 0 : sets[0].recordCount());
        state.counters["columns"] = static_cast<double>(sets.empty() ? 0 : sets[0].fields().size());
        benchmark::DoNotOptimize(sets.data());
    }
    // the whole process's (the client's, the server's and the engine's threads): steadier than the
    // wall time on a busy machine
    state.counters["process_cpu_ms"] = benchmark::Counter(ProcessCpuMs() - cpu0, benchmark::Counter::kAvgIterations);
}

// The page fetches of one report selected directly, averaged over a few: exact whatever the load.
double FetchesPerReport(Served& s, const std::string& sql) {
    constexpr int kTimes = 20;
    fb::Attachment att = fb::Attachment::attach(s.demo.path);
    const auto before = bench::pageCounts(att);
    const auto counted = bench::pageCounts(att);  // what reading the counts costs
    for (int i = 0; i < kTimes; ++i) {
        fb::Transaction tr(att);
        fb::Statement st(att, tr, sql);
        st.open(tr);
        ReadAll(st);
        st.close();
        tr.commit();
    }
    const auto after = bench::pageCounts(att);
    return static_cast<double>(after.fetches - counted.fetches - (counted.fetches - before.fetches)) / kTimes;
}

void BM_DemoStockSelect(benchmark::State& state) { Direct(state, DemoSized(), DirectSelect(kStore, 0), 5); }
void BM_DemoStockOverTcp(benchmark::State& state) { OverTcp(state, DemoSized(), ScreenList(kStore, 0), 5); }
void BM_DemoStockListSelect(benchmark::State& state) { Direct(state, DemoSized(), DirectSelect(kStore, 1), 200); }
void BM_DemoStockListOverTcp(benchmark::State& state) { OverTcp(state, DemoSized(), ScreenList(kStore, 1), 200); }
void BM_GeneratedStockSelect(benchmark::State& state) {
    Direct(state, Generated(), DirectSelect(0, 1), bench::ReportData::kGoods);
}
void BM_GeneratedStockOverTcp(benchmark::State& state) {
    OverTcp(state, Generated(), ScreenList(0, 1), bench::ReportData::kGoods);
}
void BM_GeneratedStockSelectSeeingCost(benchmark::State& state) {
    Direct(state, Generated(), DirectSelect(0, 1, 0), bench::ReportData::kGoods);
}

BENCHMARK(BM_DemoStockSelect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoStockOverTcp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoStockListSelect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoStockListOverTcp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GeneratedStockSelect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GeneratedStockOverTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GeneratedStockSelectSeeingCost)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    remoting::keepFreedMemoryForReuse();
    kv::query::RegisterQueryService();
    bench::initialize(argc, argv, 5);
    // The generated set first: making it ready takes minutes, during which a session would expire.
    // A run filtered to the demo-sized benchmarks (--benchmark_filter=Demo) does without it.
    const std::string filter = benchmark::GetBenchmarkFilter();
    if (filter.empty() || filter == "." || filter == "all" || filter.find("Demo") == std::string::npos) Generated();
    DemoSized();
    auto m = bench::runBenchmarks();
    bench::printRatios(m, "BM_DemoStockSelect", {"BM_DemoStockOverTcp"},
                       "P_REPORT_STOCK, one storehouse of 200 goods of the demo, tree mode, over TCP against a direct select (goal under 4 ms):");
    bench::printRatios(m, "BM_DemoStockListSelect", {"BM_DemoStockListOverTcp"},
                       "P_REPORT_STOCK, the same 200 goods in list mode, over TCP against a direct select (goal under 4 ms):");
    for (const auto& [name, what] : {std::pair<const char*, const char*>{"BM_DemoStockOverTcp", "tree mode"},
                                     {"BM_DemoStockListOverTcp", "list mode"}})
        if (m.real.count(name))
            std::cout << "P_REPORT_STOCK of 200 goods in " << what << " over TCP: " << m.real.at(name) << " ms median (goal under 4 ms)\n";
    if (m.real.count("BM_DemoStockListSelect"))
        std::cout << "The same list selected directly: " << m.real.at("BM_DemoStockListSelect") << " ms, "
                  << m.cpu.at("BM_DemoStockListSelect") << " ms CPU, " << FetchesPerReport(DemoSized(), DirectSelect(kStore, 1))
                  << " page fetches a report\n";
    bench::printRatios(m, "BM_GeneratedStockSelect", {"BM_GeneratedStockOverTcp"},
                       "P_REPORT_STOCK, 10,000 goods and 1,000,000 posted lines, root in list mode, over TCP against a direct select "
                       "(goal under 1 s):");
    demoSized.reset();
    generated.reset();
    return 0;
}
