// A 20-line sale over TCP through the generated proxies:
//   1. posting alone — a client's PostBill, with the server's lock, numbering check, period check
//      and transaction — against P_AUDITBILL_EX run directly on the same kind of bill in its own
//      committed transaction (goal: at most 1.3);
//   2. the whole sale as a client makes it — NewBill, one block of line ids (GetStepId), SaveBillData
//      with numbering, PostBill — against the same rows written and P_AUDITBILL_EX run directly in
//      one committed transaction (goal: median under 11 ms on a quiet machine, at most 1.3 x);
//   3. what the narrow trade lines cost a posting: P_AUDITBILL_EX with the triggers that copy the
//      lines to TRADELINE switched off for the time of the benchmark.
// Then counts the pages the engine marks dirty and writes for one save (the bill's rows inserted and
// committed) and for one posting (P_AUDITBILL_EX committed), averaged over 50 of each, with the
// account set's indexes and with those that step 0252 dropped made again; and what a whole sale over
// TCP and the same sale written directly cost the database: transactions begun, pages written
// (each a synchronous write) and the process's CPU time, averaged over 50 sales, and the statements
// the server's attachments keep prepared after them with the engine's memory for them.
// Prints the ratios and postings per second. Pin the run: `taskset -c 2 build/bench/bench_bill_service`.
//
// `--instructions PART N` instead does N of one part of the sale ("sale" over TCP, its "save" or its
// "post" alone, or the sale written "direct"ly) for callgrind, which counts instructions whatever
// the machine's load; only the part is counted, client and server together:
//   valgrind --tool=callgrind --instr-atstart=no build/bench/bench_bill_service --instructions sale 10
// Two runs of N and M give a part's instructions without the fixed cost: (I(M) - I(N)) / (M - N).
#include "io_stats.hpp"
#include "ratio_reporter.hpp"
#include "sale_server.hpp"

#include "zembra/fb/statement.hpp"

#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace zembra;

constexpr int kLines = 20;

// The demo account set in a temporary folder, served on an ephemeral port of 127.0.0.1, with 20
// goods of plentiful stock and a logged-in client.
struct Server : bench::SaleServer {
    std::vector<std::int64_t> goods;
    std::vector<bench::SaleLine> sale;  // one of each goods
    std::int64_t next = 9'000'000;
    const std::int64_t store = bench::kDemoStore;
    const std::int64_t customer = 10502;

    Server() : SaleServer("kvbench-bills-") {
        {
            fb::Transaction tr(*att);
            for (int i = 0; i < kLines; ++i) {
                goods.push_back(8'000'100 + i);
                const std::string id = std::to_string(goods.back());
                att->executeImmediate(tr, "INSERT INTO GOODS (ID_, NAME_, CODE_, BASEGOODSID, RATE, COSTECC) VALUES (" + id +
                                              ", '商品" + id + "', 'BG" + id + "', " + id + ", 1, 2)");
            }
            tr.commit();
        }
        audit(saveBill(41, 1, 1'000'000'000));
        for (std::int64_t g : goods) sale.push_back({g, 1, 5});
    }

    // A saved draft of the type with one line per goods, coded, in its own committed transaction.
    std::int64_t saveBill(int type, int inout, double qty) {
        fb::Transaction tr(*att);
        const std::int64_t bill = next++;
        fb::Statement header(*att, tr,
                             "INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, "
                             "BILLSTATUS, TOTALMONEY, GIVEUPMONEY, BILLMAKER_ID) VALUES (:id, :code, CURRENT_TIMESTAMP, :type, 2, "
                             ":store, :partner, 0, :total, 0, 10101)");
        header.set("id", bill).set("code", "BB" + std::to_string(bill)).set("type", type).set("store", store)
            .set("partner", customer).set("total", fb::Numeric(static_cast<std::int64_t>(qty * kLines * 50000), 4));
        header.execute(tr);
        fb::Statement line(*att, tr,
                           "INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, TOTALMONEY, INOUT) "
                           "VALUES (:id, :bill, :goods, :goods, 1, :qty, 5, :money, :inout)");
        for (std::int64_t g : goods) {
            line.set("id", next++).set("bill", bill).set("goods", g).set("qty", qty)
                .set("money", fb::Numeric(static_cast<std::int64_t>(qty * 50000), 4)).set("inout", inout);
            line.execute(tr);
        }
        tr.commit();
        return bill;
    }

    // The rows a client's sale saves (bill_client.hpp), written and posted in one committed
    // transaction, numbered as the service numbers a bill.
    void saleDirectly() {
        fb::Transaction tr(*att);
        const std::int64_t bill = next++;
        const std::string code = "SD" + std::to_string(bill);
        fb::Statement header(*att, tr,
                             "INSERT INTO BILL (ID_, CODE_, BILLNO, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, "
                             "OPERATOR_ID, BILLSTATUS, TOTALMONEY, GIVEUPMONEY, BILLMAKER_ID) VALUES (:id, :code, 1, CURRENT_TIMESTAMP, "
                             "109, 2, :store, :partner, 10101, 0, :total, 0, 10101)");
        header.set("id", bill).set("code", code).set("store", store).set("partner", customer)
            .set("total", fb::Numeric(kLines * 50000, 4)).execute(tr);
        fb::Statement line(*att, tr,
                           "INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, DISCPRICE, "
                           "TOTALMONEY, INOUT, DESTSTOREHOUSE_ID, COSTECC) VALUES (:id, :bill, 109, :goods, :goods, 1, 1, 5, 5, 5, -1, "
                           ":store, 2)");
        for (std::int64_t g : goods) line.set("id", next++).set("bill", bill).set("goods", g).set("store", store).execute(tr);
        fb::executeProcedure(*att, tr, "P_AUDITBILL_EX", {fb::Value(bill), fb::Value(0), fb::Value(code), fb::Value(10101), fb::Value(1)});
        tr.commit();
    }

    // The sale as a client makes it over the wire.
    void saleOverTcp() {
        std::int64_t id = system->GetStepId(kLines);
        const bench::PreparedSale prepared = bench::PrepareSale(*bills, sale, [&] { return id++; });
        bills->SaveBillData(prepared.id, prepared.deltas, true);
        bench::PostSale(*bills, prepared.id);
    }

    // Switches the triggers that keep TRADELINE on or off.
    void tradeLines(bool on) {
        for (const char* trigger : {"BILL_TRADELINE", "BILLDETAIL_TRADELINE", "STOCKIO_TRADELINE"})
            att->executeImmediate(std::string("ALTER TRIGGER ") + trigger + (on ? " ACTIVE" : " INACTIVE"));
    }

    // Prints the pages of 50 saves and 50 postings, as the account set is and with the indexes
    // that step 0252 dropped made again (then dropped once more).
    void printPages() {
        auto measure = [this](const char* what) {
            constexpr int kTimes = 50;
            std::vector<std::int64_t> bills;
            const auto start = bench::pageCounts(*att);
            for (int i = 0; i < kTimes; ++i) bills.push_back(saveBill(109, -1, 1));
            const auto saved = bench::pageCounts(*att);
            for (std::int64_t bill : bills) audit(bill);
            const auto posted = bench::pageCounts(*att);
            auto per = [](std::int64_t a, std::int64_t b) { return static_cast<double>(b - a) / kTimes; };
            std::cout << "Pages per " << kLines << "-line sale " << what << ": saved " << per(start.writes, saved.writes) << " written, "
                      << per(start.marks, saved.marks) << " marked dirty, " << per(start.fetches, saved.fetches) << " fetched; posted "
                      << per(saved.writes, posted.writes) << " written, " << per(saved.marks, posted.marks) << " marked dirty, "
                      << per(saved.fetches, posted.fetches) << " fetched\n";
        };
        measure("as the account set is");
        const char* dropped[][2] = {{"IX_BILL_PARTNER_ID", "BILL (PARTNER_ID)"}, {"IX_BILL_SRCSHOP_ID", "BILL (SRCSHOP_ID)"},
                                    {"IX_BILL_REFBILL_ID", "BILL (REFBILL_ID)"}, {"IX_BILLDETAIL_REFBILL_ID", "BILLDETAIL (REFBILL_ID)"}};
        for (auto& [name, on] : dropped) att->executeImmediate(std::string("CREATE INDEX ") + name + " ON " + on);
        measure("with the indexes of step 0252 made again");
        for (auto& [name, on] : dropped) att->executeImmediate(std::string("DROP INDEX ") + name);
    }

    // Transactions, pages and CPU of 50 sales over TCP and 50 written directly.
    void printSaleWork() {
        auto measure = [this](const char* what, auto sale) {
            constexpr int kTimes = 50;
            const auto startTables = bench::tableCounts(*att);
            const auto start = bench::databaseCounts(*att);
            const double cpu = bench::processCpuMs(getpid());
            for (int i = 0; i < kTimes; ++i) sale();
            const auto end = bench::databaseCounts(*att);
            const auto endTables = bench::tableCounts(*att);
            auto per = [](std::int64_t a, std::int64_t b) { return static_cast<double>(b - a) / kTimes; };
            std::cout << "Per " << kLines << "-line sale " << what << ": " << per(start.transactions, end.transactions) - 1.0 / kTimes
                      << " transactions, " << per(start.pages.writes, end.pages.writes) << " pages written, "
                      << per(start.pages.marks, end.pages.marks) << " marked dirty, " << per(start.pages.fetches, end.pages.fetches)
                      << " fetched, " << (bench::processCpuMs(getpid()) - cpu) / kTimes << " ms CPU (server and client)\n"
                      << "  records per sale (read/inserted/updated/deleted):";
            for (const auto& [table, after] : endTables) {
                const auto it = startTables.find(table);
                const bench::RecordCounts before = it == startTables.end() ? bench::RecordCounts{} : it->second;
                const double reads = per(before.reads, after.reads), inserts = per(before.inserts, after.inserts),
                             updates = per(before.updates, after.updates), deletes = per(before.deletes, after.deletes);
                if (reads + inserts + updates + deletes >= 0.5 && table.rfind("MON$", 0) != 0 && table.rfind("RDB$", 0) != 0)
                    std::cout << " " << table << " " << reads << "/" << inserts << "/" << updates << "/" << deletes;
            }
            std::cout << "\n";
        };
        measure("over TCP", [this] { saleOverTcp(); });
        measure("written directly", [this] { saleDirectly(); });
        // What the server's attachments keep prepared after these sales, and the engine's memory
        // for it.
        fb::Transaction tr(*att);
        fb::Statement kept(*att, tr,
                           "SELECT COUNT(DISTINCT S.MON$ATTACHMENT_ID), COUNT(*), SUM(U.MON$MEMORY_USED), MAX(U.MON$MEMORY_USED)"
                           " FROM MON$STATEMENTS S JOIN MON$MEMORY_USAGE U ON U.MON$STAT_ID = S.MON$STAT_ID"
                           " WHERE S.MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
        kept.open(tr);
        kept.fetch();
        std::cout << "Statements prepared on the server's " << kept.getInt64(0) << " attachments: " << kept.getInt64(1) << ", "
                  << kept.get<double>(2) / 1048576.0 << " MB of engine memory (the largest " << kept.get<double>(3) / 1024.0
                  << " KB)\n";
    }

    // Does `times` of one part of a sale ("sale", "save", "post" or "direct") with callgrind's
    // instrumentation on (see the top of this file), the rows it needs made ready outside it.
    void countInstructions(const std::string& part, int times) {
        for (int i = 0; i < 3; ++i) saleOverTcp();  // statements prepared, caches filled
        std::vector<bench::PreparedSale> drafts;
        for (int i = 0; part == "save" || part == "post" ? i < times : false; ++i) {
            std::int64_t id = system->GetStepId(kLines);
            drafts.push_back(bench::PrepareSale(*bills, sale, [&] { return id++; }));
            if (part == "post") bills->SaveBillData(drafts.back().id, drafts.back().deltas, true);
        }
        CALLGRIND_START_INSTRUMENTATION;
        for (int i = 0; i < times; ++i) {
            if (part == "sale") saleOverTcp();
            else if (part == "save") bills->SaveBillData(drafts[i].id, drafts[i].deltas, true);
            else if (part == "post") bench::PostSale(*bills, drafts[i].id);
            else if (part == "direct") saleDirectly();
            else throw std::invalid_argument("no part " + part);
        }
        CALLGRIND_STOP_INSTRUMENTATION;
    }

    void audit(std::int64_t bill) {
        fb::Transaction tr(*att);
        fb::executeProcedure(*att, tr, "P_AUDITBILL_EX", {fb::Value(bill), fb::Value(0), fb::Value(""), fb::Value(10101), fb::Value(1)});
        tr.commit();
    }
};

std::unique_ptr<Server> server;

Server& theServer() {
    if (!server) server = std::make_unique<Server>();
    return *server;
}

void BM_AuditProcedure(benchmark::State& state) {
    Server& s = theServer();
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t bill = s.saveBill(109, -1, 1);
        state.ResumeTiming();
        s.audit(bill);
    }
}

void BM_PostBillOverTcp(benchmark::State& state) {
    Server& s = theServer();
    for (auto _ : state) {
        state.PauseTiming();
        ::kvLibrary::BillPostInfo info;
        info.BillId = s.saveBill(109, -1, 1);
        info.IgnorOverCredit = true;
        state.ResumeTiming();
        s.bills->PostBill(info);
    }
}

void BM_AuditWithoutTradeLines(benchmark::State& state) {
    Server& s = theServer();
    s.tradeLines(false);
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t bill = s.saveBill(109, -1, 1);
        state.ResumeTiming();
        s.audit(bill);
    }
    s.tradeLines(true);
}

void BM_SaleRowsAndAuditDirectly(benchmark::State& state) {
    Server& s = theServer();
    for (auto _ : state) s.saleDirectly();
}

void BM_SaleOverTcp(benchmark::State& state) {
    Server& s = theServer();
    for (auto _ : state) s.saleOverTcp();
}

BENCHMARK(BM_AuditProcedure)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_PostBillOverTcp)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_AuditWithoutTradeLines)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SaleRowsAndAuditDirectly)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SaleOverTcp)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--instructions") == 0) {
        theServer().countInstructions(argv[2], std::stoi(argv[3]));
        server.reset();
        return 0;
    }
    bench::initialize(argc, argv, 3);
    const bench::Medians m = bench::runBenchmarks();
    auto t = m.real;  // median milliseconds
    auto cpu = m.cpu;
    if (t.count("BM_AuditProcedure") && t.count("BM_PostBillOverTcp"))
        std::cout << "PostBill of a " << kLines << "-line sale over TCP: " << 1000 / t["BM_PostBillOverTcp"] << " postings/s, "
                  << t["BM_PostBillOverTcp"] / t["BM_AuditProcedure"] << " x P_AUDITBILL_EX run directly ("
                  << 1000 / t["BM_AuditProcedure"] << " /s; goal at most 1.3 x)\n";
    if (t.count("BM_AuditProcedure") && t.count("BM_AuditWithoutTradeLines"))
        std::cout << "The trade-line copy: P_AUDITBILL_EX " << t["BM_AuditProcedure"] << " ms (" << cpu["BM_AuditProcedure"]
                  << " ms CPU), without it " << t["BM_AuditWithoutTradeLines"] << " ms (" << cpu["BM_AuditWithoutTradeLines"]
                  << " ms CPU): +" << (cpu["BM_AuditProcedure"] / cpu["BM_AuditWithoutTradeLines"] - 1) * 100 << " % of the CPU\n";
    if (t.count("BM_SaleRowsAndAuditDirectly") && t.count("BM_SaleOverTcp"))
        std::cout << "A " << kLines << "-line sale over TCP (NewBill, GetStepId, SaveBillData, PostBill): " << t["BM_SaleOverTcp"]
                  << " ms median (goal under 11 ms on a quiet machine), " << t["BM_SaleOverTcp"] / t["BM_SaleRowsAndAuditDirectly"]
                  << " x the same rows written and P_AUDITBILL_EX run directly in one transaction (" << t["BM_SaleRowsAndAuditDirectly"]
                  << " ms; goal at most 1.3 x)\n";
    theServer().printSaleWork();
    theServer().printPages();
    server.reset();
    return 0;
}
