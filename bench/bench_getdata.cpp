// GetData of 100,000 rows end to end — a logged-in client's call through the generated proxy over
// TCP, the server opening the schema dataset, filling and streaming it, and the client decoding the
// stream into a Dataset — against the baseline of the same rows selected with a prepared statement
// and read column by column. Prints the ratio (goal: at most 1.5).
//
// The CPUs of a virtual machine need not run at one speed (here some take half as long again as
// others over the same select), and the two measurements may land on different ones: for a ratio
// that means something, pin the run to one CPU, e.g. `taskset -c 0 build/bench/bench_getdata`.
#include "bench_rows.hpp"
#include "demo_server.hpp"
#include "ratio_reporter.hpp"

#include "zembra/data/stream.hpp"
#include "zembra/remoting/memory.hpp"
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <string>

ZEMBRA_DECLARE_SCHEMAS(benchGetDataSchemas);

namespace {

using namespace zembra;

constexpr int kRows = 100000;

// The demo account set with a table of 100,000 rows, served with the benchmark's schema, and the
// business service of a logged-in client.
struct Server {
    bench::DemoServer demo{"kvbench-getdata-"};
    std::unique_ptr<::kvLibrary::TkvBusinessService_Proxy> business;

    Server() {
        {
            fb::Attachment att = fb::Attachment::attach(demo.path);
            att.executeImmediate("CREATE TABLE BENCH_ROWS (ID_ BIGINT NOT NULL PRIMARY KEY, NAME_ VARCHAR(100), "
                                 "QTY NUMERIC(18,4), PRICE DOUBLE PRECISION, BILLDATE TIMESTAMP, REMARK VARCHAR(200), "
                                 "GOODS_ID BIGINT)");
            att.executeImmediate("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN "
                                 "WHILE (I <= " + std::to_string(kRows) + ") DO BEGIN "
                                 "INSERT INTO BENCH_ROWS VALUES (:I, '商品名称 ' || :I, :I * 0.0125, :I * 0.5, "
                                 "DATEADD(MOD(:I, 28) DAY TO TIMESTAMP '2024-01-01 12:00:00'), "
                                 "IIF(MOD(:I, 3) = 0, NULL, '备注'), MOD(:I, 500)); "
                                 "I = I + 1; END END");
        }
        demo.start(benchGetDataSchemas());
        business = std::make_unique<::kvLibrary::TkvBusinessService_Proxy>(*demo.channel);
    }
};

std::unique_ptr<Server> server;

Server& theServer() {
    if (!server) server = std::make_unique<Server>();
    return *server;
}

// The baseline: the same rows through a prepared select, read column by column.
void BM_SelectRows(benchmark::State& state) {
    fb::Attachment att = fb::Attachment::attach(theServer().demo.path);
    fb::Transaction tr(att, fb::TransactionOptions::readOnlySnapshot());
    fb::Statement st(att, tr, std::string("SELECT ") + bench::kBenchRowsColumns + " FROM BENCH_ROWS");
    for (auto _ : state) {
        st.open(tr);
        const std::size_t rows = bench::readBenchRows(st);
        st.close();
        if (rows != kRows) state.SkipWithError("the select did not read the 100,000 rows");
    }
}

void BM_GetDataOverTcp(benchmark::State& state) {
    Server& s = theServer();
    for (auto _ : state) {
        std::vector<data::Dataset> sets = data::readDatasets(s.business->GetData(::kvLibrary::StringArray{"BenchRows"}, std::nullopt));
        if (sets.size() != 1 || sets[0].recordCount() != kRows) state.SkipWithError("GetData did not bring the 100,000 rows");
        benchmark::DoNotOptimize(sets.data());
    }
}

BENCHMARK(BM_SelectRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetDataOverTcp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    remoting::keepFreedMemoryForReuse();  // as kvServer and the client do
    bench::initialize(argc, argv, 5);
    theServer();
    auto t = bench::runBenchmarks().real;  // median milliseconds
    if (t.count("BM_SelectRows") && t.count("BM_GetDataOverTcp") && t["BM_SelectRows"] > 0)
        std::cout << "GetData of " << kRows << " rows over TCP, decoded into a Dataset: " << t["BM_GetDataOverTcp"]
                  << " ms, " << t["BM_GetDataOverTcp"] / t["BM_SelectRows"] << " x the prepared select read directly ("
                  << t["BM_SelectRows"] << " ms; goal at most 1.5 x)\n";
    server.reset();
    return 0;
}
