// The lookup service end to end on the demo account set with 10,000 generated goods (half of them
// with a second unit) in three storehouses — a logged-in clerk's call through the generated proxy
// over TCP, decoded into datasets — against the same work run directly on the database:
//
//   GetGoodsByName (a name search)          vs P_GETGOODS_FOR_SELECT selected directly (goal 1.3 x,
//                                              and the search under 30 ms)
//   GetLookups of the client's 19 tables    vs their 19 statements run directly, each prepared and
//                                              run as a call does (goal 1.5 x); also against the
//                                              statements prepared once, for information
//
// Pin the run to one CPU for ratios that mean something: `taskset -c 0 build/bench/bench_goods_lookup`.
#include "demo_server.hpp"
#include "ratio_reporter.hpp"

#include "kv/goods/GoodsService.hpp"

#include "zembra/data/fill.hpp"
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

// The fill below makes 10,000 base goods and 5,000 second units, so GOODS gains 15,000 rows and
// STOCK 30,000. The report texts in main spell out "10,000" and do not follow this constant.
constexpr int kGoods = 10000;
constexpr const char* kSearch = "测试商品123";  // 测试商品123, 1230-1239, 12300-... : 11 goods
// The direct runs and the remote call both take this one list, so they read the same tables. The
// texts that say 19 are written by hand and must change with it.
const ::kvLibrary::StringArray kLookupNames = {
    "BILLTYPE", "CONSUMER", "DEPARTMENT", "EMPLOYEES", "GOODSCLASS", "PARTNER", "POS", "SHOP", "STOREHOUSE", "VENDOR",
    "ACCOUNT", "PAYMENTTYPE", "STOREHOUSECLASS", "PARTNERCLASS", "VIPCardClass", "BASEINFOEXPPROPERTIES",
    "MaterialFlowCompany", "PriceNames", "DiscNames"};

// `lookup` is declared after `demo`, so it is destroyed first: the proxy is built on the channel
// that `demo` holds.
struct Server {
    bench::DemoServer demo{"kvbench-goods-"};
    std::unique_ptr<::kvLibrary::TkvLookupService_Proxy> lookup;

    Server() {
        kv::goods::RegisterGoodsServices();
        {
            // The attachment lives only in this block, so the rows are in place and it is gone
            // before the server starts.
            fb::Attachment att = fb::Attachment::attach(demo.path);
            // The third storehouse, beside 10301 and 10302; the STOCK rows below refer to it by
            // this id, so it goes in first.
            att.executeImmediate("INSERT INTO STOREHOUSE (ID_, NAME_, CODE_, SHOP_ID) VALUES (10399, '三号仓', '99', 2)");
            att.executeImmediate(
                "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE ID BIGINT; BEGIN "
                "WHILE (I < " + std::to_string(kGoods) + ") DO BEGIN ID = 5000000 + I * 2; "
                "INSERT INTO GOODS (ID_, NAME_, PY_, CODE_, BARCODE, GOODSCLASS_ID, COSTECC, UNIT, BASEGOODSID, RATE, POSINDEX, "
                "SEQUENCEMANAGE, STOPED) VALUES (:ID, '测试商品' || :I, 'CSSP' || :I, 'B' || LPAD(:I, 6, '0'), "
                "'69' || LPAD(:I, 11, '0'), 10702 + MOD(:I, 3), 2, '个', :ID, 1, 1000 + :I, 0, 0); "
                "IF (MOD(I, 2) = 0) THEN INSERT INTO GOODS (ID_, NAME_, PY_, CODE_, BARCODE, GOODSCLASS_ID, COSTECC, UNIT, "
                "BASEGOODSID, RATE, POSINDEX, SEQUENCEMANAGE, STOPED) VALUES (:ID + 1, '测试商品' || :I, 'CSSP' || :I, "
                "'B' || LPAD(:I, 6, '0') || '-10', '68' || LPAD(:I, 11, '0'), 10702 + MOD(:I, 3), 2, '盒', :ID, 10, 1000 + :I, 0, 0); "
                "INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, QTY, COSTSUM) VALUES (:ID * 10 + 1, 10301, :ID, 10, 25); "
                "INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, QTY, COSTSUM) VALUES (:ID * 10 + 2, 10302, :ID, 5, 12.5); "
                "INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, QTY, COSTSUM) VALUES (:ID * 10 + 3, 10399, :ID, 1, 2.5); "
                "I = I + 1; END END");
        }
        demo.start();
        lookup = std::make_unique<::kvLibrary::TkvLookupService_Proxy>(*demo.channel);
    }
};

// Made on first use and reset at the end of main, so that it is torn down before static
// destruction begins.
std::unique_ptr<Server> server;

Server& theServer() {
    if (!server) server = std::make_unique<Server>();
    return *server;
}

// Takes an opened statement and leaves closing to the caller. Each value is fetched, not just each
// row, so that the baseline also pays for reading the columns; an empty result gives 0.
std::size_t ReadAll(fb::Statement& st) {
    std::size_t rows = 0;
    while (st.fetch()) {
        ++rows;
        for (int c = 0; c < st.columnCount(); ++c) benchmark::DoNotOptimize(st.getValue(c));
    }
    return rows;
}

void BM_GoodsForSelectDirect(benchmark::State& state) {
    fb::Attachment att = fb::Attachment::attach(theServer().demo.path);
    fb::Transaction tr(att);
    // Prepared once, outside the timed loop: an iteration pays for binding, running and reading,
    // but not for preparing.
    fb::Statement st(att, tr, "SELECT * FROM P_GETGOODS_FOR_SELECT(:S, NULL, NULL, 0, NULL, 0)");
    for (auto _ : state) {
        st.set("S", std::string(kSearch)).open(tr);
        if (ReadAll(st) == 0) state.SkipWithError("the search found nothing");
        st.close();
    }
}

void BM_GetGoodsByNameOverTcp(benchmark::State& state) {
    Server& s = theServer();
    for (auto _ : state) {
        // Decoding is inside the timed loop, since the client has no rows to use before it.
        auto sets = data::readDatasets(s.lookup->GetGoodsByName(kSearch, false, 0, false));
        // The size is tested first, so `sets[0]` is not touched when no dataset came back.
        if (sets.size() != 1 || sets[0].recordCount() == 0) state.SkipWithError("GetGoodsByName found nothing");
        benchmark::DoNotOptimize(sets.data());
    }
}

// The 19 statements of the lookup tables run directly: prepared and run as a call of their own
// does (`prepareEach`), or prepared once and only run again.
void LookupStatementsDirect(benchmark::State& state, bool prepareEach) {
    Server& s = theServer();
    fb::Attachment att = fb::Attachment::attach(s.demo.path);
    fb::Transaction tr(att);
    // The statements come from the service's own described schema, so the baseline runs its SQL
    // and not a copy. `datasets` points into `described`, which must outlive the runs.
    const auto described = s.demo.served.Module().DescribedSchemaOf("kvLookupService", "Demo", att);
    std::vector<const data::SchemaDataset*> datasets;
    for (const auto& name : kLookupNames) datasets.push_back(&described->dataset(name));
    std::vector<std::unique_ptr<fb::Statement>> statements(datasets.size());
    auto run = [&](std::size_t i) {
        // The slots start out null, so the first run prepares in both modes; later runs prepare
        // again only with `prepareEach`.
        if (!statements[i] || prepareEach) statements[i] = std::make_unique<fb::Statement>(att, tr, datasets[i]->selectSql());
        // Only some tables take the shop parameter, so it is set just where the dataset declares
        // it.
        if (datasets[i]->findParam("ASHOPID")) statements[i]->set("ASHOPID", std::int64_t(2));
        statements[i]->open(tr);
        ReadAll(*statements[i]);
        statements[i]->close();
    };
    // An untimed first round: with `prepareEach` false it fills every slot, which keeps
    // preparation out of the measured loop.
    for (std::size_t i = 0; i < datasets.size(); ++i) run(i);
    for (auto _ : state)
        for (std::size_t i = 0; i < datasets.size(); ++i) run(i);
}

void BM_LookupStatementsDirect(benchmark::State& state) { LookupStatementsDirect(state, true); }
void BM_LookupStatementsPreparedOnce(benchmark::State& state) { LookupStatementsDirect(state, false); }

void BM_GetLookupsOverTcp(benchmark::State& state) {
    Server& s = theServer();
    for (auto _ : state) {
        auto sets = data::readDatasets(s.lookup->GetLookups(kLookupNames, std::nullopt));
        if (sets.size() != kLookupNames.size()) state.SkipWithError("GetLookups did not bring the 19 tables");
        benchmark::DoNotOptimize(sets.data());
    }
}

// Wall time is used because in the TCP cases the server works on other threads while the caller
// waits, which the caller's CPU time would miss. The direct cases use it too, so that the ratios
// compare like with like.
BENCHMARK(BM_GoodsForSelectDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetGoodsByNameOverTcp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LookupStatementsDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LookupStatementsPreparedOnce)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetLookupsOverTcp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    remoting::keepFreedMemoryForReuse();
    bench::initialize(argc, argv, 5);
    // Builds the data and starts the server before any benchmark runs.
    theServer();
    auto t = bench::runBenchmarks().real;  // median milliseconds
    // Prints nothing when either benchmark has no result, as when a filter left it out. `count` is
    // asked before `t[...]`, which would insert a zero. With 12 ms over TCP and 10 ms directly it
    // prints 1.2 x; the goal is only shown, and missing it does not change the exit code.
    auto ratio = [&](const char* wire, const char* direct, const char* what, double goal) {
        if (t.count(wire) && t.count(direct) && t[direct] > 0)
            std::cout << what << ": " << t[wire] << " ms over TCP, " << t[wire] / t[direct] << " x the database run directly ("
                      << t[direct] << " ms; goal at most " << goal << " x)\n";
    };
    // The 30 ms limit is only part of the printed text; just the 1.3 is passed as a number.
    ratio("BM_GetGoodsByNameOverTcp", "BM_GoodsForSelectDirect",
          "GetGoodsByName on 10,000 goods in three storehouses (goal: under 30 ms)", 1.3);
    ratio("BM_GetLookupsOverTcp", "BM_LookupStatementsDirect", "GetLookups of the 19 lookup tables (statements prepared and run)", 1.5);
    ratio("BM_GetLookupsOverTcp", "BM_LookupStatementsPreparedOnce", "GetLookups of the 19 lookup tables (statements prepared once)", 1.5);
    server.reset();
    return 0;
}
