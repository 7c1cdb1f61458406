// A save and a posting of a 3-line sale over TCP (the bill screen's calls through the generated
// proxies: NewBill, the lines' ids, SaveBillData with numbering; PostBill) on the demo account set,
// then the same on that account set once it holds 100,000 more bills of the same type in the same
// numbering period (the worst case for numbering). Prints both ratios (goal: at most 1.2).
#include "ratio_reporter.hpp"
#include "sale_server.hpp"

#include "zembra/fb/statement.hpp"

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zembra;

constexpr int kStoredBills = 100'000;

struct Server : bench::SaleServer {
    const std::vector<bench::SaleLine> sale{{bench::kDemoGoods[0], 1, 9}, {bench::kDemoGoods[1], 2, 4}, {bench::kDemoGoods[2], 1, 12}};

    Server() : SaleServer("kvbench-volume-") {}

    // Bills of the sale type dated today, numbered 1..count after the highest of today's, each
    // with one line, posted, as a busy shop's history of the same period.
    void store(int count) {
        fb::Transaction tr(*att);
        att->executeImmediate(tr,
                              "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE B BIGINT; DECLARE N BIGINT; BEGIN "
                              "SELECT COALESCE(MAX(BILLNO), 0) FROM BILL WHERE BILLTYPE_ID = 109 AND BILLDATE >= CURRENT_DATE INTO N; "
                              "WHILE (I < " + std::to_string(count) + ") DO BEGIN "
                              "  B = GEN_ID(GEN_KESTREL_ID, 2); I = I + 1; "
                              "  INSERT INTO BILL (ID_, CODE_, BILLNO, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, "
                              "    BILLMAKER_ID, AUDITOR_ID, BILLSTATUS, TOTALMONEY, GIVEUPMONEY) VALUES (:B, 'VOL-' || :B, :N + :I, "
                              "    CURRENT_TIMESTAMP, 109, 2, 10301, 10502, 10101, 10101, 1, 9, 0); "
                              "  INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, TOTALMONEY, "
                              "    INOUT, DESTSTOREHOUSE_ID) VALUES (:B + 1, :B, 109, 30010, 30010, 1, 1, 9, 9, -1, 10301); "
                              "END END");
        tr.commit();
    }
};

std::unique_ptr<Server> server;

void BM_SaveBillData(benchmark::State& state) {
    for (auto _ : state) bench::SaveSale(*server->bills, *server->system, server->sale);
}

void BM_PostBill(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t bill = bench::SaveSale(*server->bills, *server->system, server->sale);
        state.ResumeTiming();
        bench::PostSale(*server->bills, bill);
    }
}

BENCHMARK(BM_SaveBillData)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_PostBill)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

std::map<std::string, double> Run(const std::string& heading) {
    std::cout << "\n" << heading << "\n";
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return reporter.real;
}

} // namespace

int main(int argc, char** argv) {
    bench::initialize(argc, argv, 3);
    server = std::make_unique<Server>();
    const auto demo = Run("On the demo account set:");
    server->store(kStoredBills);
    const auto stored = Run("With " + std::to_string(kStoredBills) + " more bills of the type in today's numbering period:");
    benchmark::Shutdown();
    std::cout << "\n";
    for (const char* name : {"BM_SaveBillData", "BM_PostBill"})
        if (demo.count(name) && stored.count(name))
            std::cout << name + 3 << " of a 3-line sale over TCP: " << demo.at(name) << " ms on the demo set, " << stored.at(name)
                      << " ms with " << kStoredBills << " bills stored: " << stored.at(name) / demo.at(name) << " x (goal at most 1.2 x)\n";
    server.reset();
    return 0;
}
