// Opening "库存数量查询" on the report benchmarks' generated data set (10,000 goods; list mode at
// the root, all storehouses): the screen's query run end to end — the parameter list built from its
// controls, ExecuteQueryBySP over TCP, the answer decoded into the result table, the grid filled and
// its columns fitted, the footers summed — against ExecuteQueryBySP alone with the same list, its
// answer left undecoded (goal at most 1.3 x).
// Pin the run to one CPU: `taskset -c 0 build/bench/bench_query_screen`.
#include "client_session.hpp"
#include "demo_server.hpp"
#include "ratio_reporter.hpp"
#include "report_data.hpp"

#include "fuQueryAction.hpp"
#include "hckvQueriesController.hpp"

#include "kv/client/Framework.hpp"
#include "kv/client/ServiceProxy.hpp"

#include <QApplication>

namespace bench = zembra::bench;
using namespace kv::client;

namespace {

std::unique_ptr<bench::DemoServer> server;
std::unique_ptr<bench::ClientSession> session;
kv::queries::TfmTreeQuery* form = nullptr;

kv::queries::TfmTreeQuery& Screen() {
    if (!server) {
        server = std::make_unique<bench::DemoServer>("kvbench-query-screen-");
        bench::CopyReportBenchDatabase(server->path);
        server->start();
        session = std::make_unique<bench::ClientSession>(*server);
        kv::queries::StartQueriesModule()->RegisterModuleActions();
        if (!ActionController().ExecuteAction(QStringLiteral("库存数量查询"))) throw std::runtime_error("库存数量查询 did not open");
        form = dynamic_cast<kv::queries::TfmTreeQuery*>(ActionController().OpenAction(QStringLiteral("库存数量查询"))->Form());
        form->resize(1366, 768);
        form->show();
        form->SetLineMode(1);
        if (!form->RunQuery()) throw std::runtime_error("the stock report's query failed");
    }
    return *form;
}

// The whole run of "查询": list, call, decode, grid, footers.
void BM_ScreenQuery(benchmark::State& state) {
    auto& screen = Screen();
    std::size_t rows = 0;
    for (auto _ : state) {
        if (!screen.RunQuery()) state.SkipWithError("query failed");
        rows = screen.Rows().recordCount();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// ExecuteQueryBySP alone with the list the screen sent.
void BM_ExecuteQueryBySP(benchmark::State& state) {
    auto& screen = Screen();
    const auto list = screen.ParamObject().BuildParamList();
    auto& service = ServiceProxy().GetQueryService();
    for (auto _ : state) benchmark::DoNotOptimize(service.ExecuteQueryBySP("P_REPORT_STOCK", list));
}

BENCHMARK(BM_ExecuteQueryBySP)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ScreenQuery)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    bench::initialize(argc, argv, 3);
    const auto medians = bench::runBenchmarks();
    bench::printRatios(medians, "BM_ExecuteQueryBySP", {"BM_ScreenQuery"},
                       "opening the stock quantity report (query, grid, footers) as a ratio to ExecuteQueryBySP alone (goal at most 1.3 x):");
    ActionController().CloseAll();
    kv::queries::StopQueriesModule();
    session->Done();
    server.reset();
    return 0;
}
