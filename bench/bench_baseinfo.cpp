// The goods information of 200 bill lines with every group asked for (recent price, tracked price,
// other prices, promotion, stock, units) — a client's GetGoodsInfoList over TCP through the
// generated proxy, with the id upload, the procedure and the array built from its rows — against
// the baseline of the same id upload and P_GOODSINFO_LIST run directly, every row read.
// Prints the ratio (goal: at most 1.3) and the pages one direct call fetches (exact on a busy
// machine, where two runs' times are not).
#include "demo_server.hpp"
#include "io_stats.hpp"
#include "ratio_reporter.hpp"

#include "kv/baseinfo/BaseInfoService.hpp"

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <string>

namespace {

using namespace zembra;

constexpr int kGoods = 200;

struct Server {
    bench::DemoServer demo{"kvbench-baseinfo-"};
    std::unique_ptr<fb::Attachment> att;
    std::unique_ptr<::kvLibrary::TkvBaseInfoService_Proxy> base;
    std::string ids;
    std::int64_t list = 7'000'000;

    Server() {
        kv::baseinfo::RegisterBaseInfoService();
        demo.start();
        att = std::make_unique<fb::Attachment>(fb::Attachment::attach(demo.path));
        {
            // 200 goods, each with a box unit, prices in the shop's lists and stock in the storehouse
            fb::Transaction tr(*att);
            for (int i = 0; i < kGoods; ++i) {
                const std::string id = std::to_string(8'000'000 + i * 2), box = std::to_string(8'000'001 + i * 2);
                att->executeImmediate(tr, "INSERT INTO GOODS (ID_, NAME_, CODE_, UNIT, BASEGOODSID, RATE, COSTECC, GOODSCLASS_ID) VALUES (" +
                                              id + ", '商品" + id + "', 'BG" + id + "', '个', " + id + ", 1, 2, 1)");
                att->executeImmediate(tr, "INSERT INTO GOODS (ID_, NAME_, CODE_, UNIT, BASEGOODSID, RATE, COSTECC, GOODSCLASS_ID) VALUES (" +
                                              box + ", '商品" + id + "', 'BX" + id + "', '箱', " + id + ", 12, 2, 1)");
                for (int list = 5; list <= 7; ++list)
                    att->executeImmediate(tr, "INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                                                  id + ", " + std::to_string(list) + ", 9, 2)");
                att->executeImmediate(tr, "INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, INIQTY, QTY, COSTPRICE, COSTSUM) VALUES "
                                          "(GEN_ID(GEN_KESTREL_ID, 1), 10301, " + id + ", 0, 100, 4, 400)");
                ids += (ids.empty() ? "" : ";") + (i % 2 ? box : id);
            }
            tr.commit();
        }
        base = std::make_unique<::kvLibrary::TkvBaseInfoService_Proxy>(*demo.channel);
    }
    ~Server() {
        base.reset();
        att.reset();
    }

    std::size_t direct() {
        fb::Transaction tr(*att);
        const std::int64_t session = ++list;
        fb::Statement up(*att, tr, "EXECUTE PROCEDURE P_INSERTTMPGOODSIDS(:S, :T)");
        up.set("S", session).set("T", ids).execute(tr);
        fb::Statement st(*att, tr,
                         "SELECT * FROM P_GOODSINFO_LIST(:S, 10511, 2, -1, 10301, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, "
                         "1, 1, 1, 1, 1, 1, 1, 0)");
        st.set("S", session).open(tr);
        std::size_t rows = 0;
        while (st.fetch()) {
            for (int c = 0; c < st.columnCount(); ++c) benchmark::DoNotOptimize(st.getValue(c));
            ++rows;
        }
        st.close();
        fb::Statement clear(*att, tr, "DELETE FROM TMPGOODSIDS WHERE SESSIONID = :S");
        clear.set("S", session).execute(tr);
        tr.commit();
        return rows;
    }

    std::size_t overTcp() {
        auto got = base->GetGoodsInfoList(ids, 10511, 10301, remoting::DateTime::fromCivil(2026, 6, 2),
                                          remoting::DateTime::fromCivil(2026, 6, 2), 2, -1, true, true, true, true, true,
                                          true, 1, false);
        return got ? got->size() : 0;
    }
};

std::unique_ptr<Server> server;

Server& theServer() {
    if (!server) server = std::make_unique<Server>();
    return *server;
}

void BM_GoodsInfoListProcedure(benchmark::State& state) {
    Server& s = theServer();
    for (auto _ : state)
        if (s.direct() != kGoods) state.SkipWithError("rows missing");
}

void BM_GetGoodsInfoListOverTcp(benchmark::State& state) {
    Server& s = theServer();
    for (auto _ : state)
        if (s.overTcp() != kGoods) state.SkipWithError("rows missing");
}

BENCHMARK(BM_GoodsInfoListProcedure)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_GetGoodsInfoListOverTcp)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    bench::initialize(argc, argv, 3);
    auto t = bench::runBenchmarks().real;  // median milliseconds
    if (t.count("BM_GoodsInfoListProcedure") && t.count("BM_GetGoodsInfoListOverTcp"))
        std::cout << "GetGoodsInfoList of " << kGoods << " goods with every group over TCP: " << t["BM_GetGoodsInfoListOverTcp"]
                  << " ms, " << t["BM_GetGoodsInfoListOverTcp"] / t["BM_GoodsInfoListProcedure"]
                  << " x P_GOODSINFO_LIST run directly (" << t["BM_GoodsInfoListProcedure"] << " ms; goal at most 1.3 x)\n";
    if (server) {
        const auto before = bench::pageCounts(*server->att);
        server->direct();
        std::cout << "P_GOODSINFO_LIST of " << kGoods << " goods run directly fetches "
                  << bench::pageCounts(*server->att).fetches - before.fetches << " pages\n";
    }
    server.reset();
    return 0;
}
