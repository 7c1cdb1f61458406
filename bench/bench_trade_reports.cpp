// "销售统计(按商品)" on the report data set (report_data.hpp: 1,000,000 posted bill lines over 2025):
// P_REPORT_SALE_GOODS over the root class in list mode (one row per goods sold), for a month and
// for the year — selected directly and read column by column, and through ExecuteQueryBySP over
// TCP with the screen's own parameter list, decoded into a Dataset (goals: a month under 1 s; over
// TCP at most 1.2 x the direct select).
// Pin the run to one CPU for a ratio that means something: `taskset -c 0 build/bench/bench_trade_reports`.
#include "bench_rows.hpp"
#include "demo_server.hpp"
#include "ratio_reporter.hpp"
#include "report_data.hpp"

#include "kv/query/QueryService.hpp"

#include "zembra/data/stream.hpp"
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"
#include "zembra/remoting/memory.hpp"

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <string>

namespace {

using namespace zembra;
namespace kvl = ::kvLibrary;
namespace rm = zembra::remoting;

struct Server {
    bench::DemoServer demo{"kvbench-reports-"};
    std::unique_ptr<kvl::TkvQueryService_Proxy> query;

    Server() {
        bench::CopyReportBenchDatabase(demo.path);
        demo.start();
        query = std::make_unique<kvl::TkvQueryService_Proxy>(*demo.channel);
    }
};

std::unique_ptr<Server> server;

Server& theServer() {
    if (!server) server = std::make_unique<Server>();
    return *server;
}

// The period of a benchmark: 0 June 2025, 1 the whole year.
struct Period {
    int fromMonth, toMonth, toDay;
    std::string start() const { return "2025-" + two(fromMonth) + "-01"; }
    std::string end() const { return "2025-" + two(toMonth) + "-" + two(toDay); }
    static std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }
};
const Period kPeriods[] = {{6, 6, 30}, {1, 12, 31}};   // June, the year

// The screen's list: the tree page's search entries, list mode over the root, the period, the four
// inclusion flags, empty lookups and the multi-unit flag.
kvl::kvQueryParamList ScreenList(const Period& p) {
    auto param = [](const char* name, rm::Variant v, int condition = 0) {
        kvl::kvQueryParam q;
        q.ParamName = name;
        q.Condition = condition;
        q.ParamValue = std::move(v);
        return q;
    };
    using remoting::DateTime;
    return {param("ASEARCH", std::int32_t{0}), param("QueryGOODSNAME", rm::Variant{}), param("QueryGOODSCODE", rm::Variant{}),
            param("QueryGOODSSPECIAL", rm::Variant{}), param("QueryStr", rm::Variant{}), param("LineMode", std::int32_t{1}),
            param("STARTDATE", DateTime::fromCivil(2025, p.fromMonth, 1), 4),
            param("ENDDATE", DateTime::fromCivil(2025, p.toMonth, p.toDay), 5), param("TREE_ID", std::int64_t{-1}),
            param("INCLUDESALEBILL", std::int32_t{1}), param("INCLUDESALERETURNBILL", std::int32_t{1}),
            param("INCLUDERETAILBILL", std::int32_t{1}), param("INCLUDERETAILRETURNBILL", std::int32_t{1}),
            param("Partner_Id", rm::Variant{}), param("EMPLOYEE_ID", rm::Variant{}), param("STOREHOUSE_ID", rm::Variant{}),
            param("AMULTIUNITDESCRIPT", std::int32_t{0})};
}

void DirectSelect(benchmark::State& state, const Period& p) {
    Server& s = theServer();
    fb::Attachment att = fb::Attachment::attach(s.demo.path);
    fb::Transaction tr(att);
    fb::Statement st(att, tr,
                     "SELECT * FROM P_REPORT_SALE_GOODS(0, NULL, NULL, NULL, NULL, 1, '" + p.start() + "', '" + p.end() +
                         "', -1, 1, 1, 1, 1, NULL, NULL, NULL, 0, 2)");
    std::size_t rows = 0;
    for (auto _ : state) {
        st.open(tr);
        rows = bench::readAllColumns(st);
        st.close();
    }
    state.counters["goods"] = static_cast<double>(rows);
    tr.commit();
}

void OverTcp(benchmark::State& state, const Period& p) {
    Server& s = theServer();
    const kvl::kvQueryParamList list = ScreenList(p);
    std::size_t rows = 0;
    for (auto _ : state) {
        auto sets = data::readDatasets(s.query->ExecuteQueryBySP("P_REPORT_SALE_GOODS", list));
        rows = sets.empty() ? 0 : sets[0].recordCount();
        benchmark::DoNotOptimize(sets.data());
    }
    if (rows == 0) state.SkipWithError("no goods sold");
    state.counters["goods"] = static_cast<double>(rows);
}

void BM_MonthDirect(benchmark::State& state) { DirectSelect(state, kPeriods[0]); }
void BM_MonthOverTcp(benchmark::State& state) { OverTcp(state, kPeriods[0]); }
void BM_YearDirect(benchmark::State& state) { DirectSelect(state, kPeriods[1]); }
void BM_YearOverTcp(benchmark::State& state) { OverTcp(state, kPeriods[1]); }

BENCHMARK(BM_MonthDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MonthOverTcp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_YearDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_YearOverTcp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    remoting::keepFreedMemoryForReuse();
    kv::query::RegisterQueryService();
    bench::initialize(argc, argv, 3);
    theServer();
    auto m = bench::runBenchmarks();
    bench::printRatios(m, "BM_MonthDirect", {"BM_MonthOverTcp"},
                       "P_REPORT_SALE_GOODS, root in list mode, June 2025, over TCP against the direct select (goal at most 1.2 x):");
    bench::printRatios(m, "BM_YearDirect", {"BM_YearOverTcp"},
                       "P_REPORT_SALE_GOODS, root in list mode, the year 2025, over TCP against the direct select (goal at most 1.2 x):");
    server.reset();
    return 0;
}
