// The query service end to end — a logged-in client's call through the generated proxy over TCP,
// the server building the condition, running the statement and streaming the rows, the client
// decoding them — against the same statement run directly and read column by column:
//   1. ExecuteQuery of SALEREPORT_BILL over 100,000 posted sales of 10 lines (1,000,000 bill lines
//      spread over 300 days), for one month and one shop as the report screen asks it: about
//      10,000 bills, 100,000 lines grouped per bill (goal: at most 1.5 x). The statement groups by
//      the bill's 4,000-character remark, so the engine sorts every line with it: a month takes
//      seconds, and a whole year of this volume minutes, whatever the service does around it;

//   2. ExecuteQueryBySP of P_BILLPAYMENTHISTORY for a bill with 20,000 settlements (goal: at most 1.2 x).
// Pin the run to one CPU for a ratio that means something: `taskset -c 0 build/bench/bench_query_service`.
#include "bench_rows.hpp"
#include "demo_server.hpp"
#include "ratio_reporter.hpp"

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

constexpr int kBills = 100000;
constexpr int kLinesPerBill = 10;
constexpr int kSettlements = 20000;
constexpr std::int64_t kFirstBill = 5000000;
constexpr std::int64_t kHistoryBill = 4999999;
// March 2026: bills on days 59-89 of the 300 (one in 300 of each day's bills).
constexpr int kMonthBills = kBills / 300 * 31;

struct Server {
    bench::DemoServer demo{"kvbench-query-"};
    std::unique_ptr<::kvLibrary::TkvQueryService_Proxy> query;
    std::string reportSql;

    Server() {
        {
            fb::Attachment att = fb::Attachment::attach(demo.path);
            const std::string first = std::to_string(kFirstBill);
            att.executeImmediate(
                "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE J INTEGER; DECLARE B BIGINT; BEGIN "
                "WHILE (I < " + std::to_string(kBills) + ") DO BEGIN B = " + first + " + I; "
                "INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, OPERATOR_ID, PARTNER_ID, BILLSTATUS, TOTALMONEY, "
                "GIVEUPMONEY, COSTSUM) VALUES (:B, 'BQ-' || :B, DATEADD(MOD(:I, 300) DAY TO TIMESTAMP '2026-01-01 10:00:00'), 109, 2, "
                "10101, 10511, 1, 100, 0, 60); J = 0; "
                "WHILE (J < " + std::to_string(kLinesPerBill) + ") DO BEGIN "
                "INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, QTY, PRICE, TOTALMONEY, TAX, COSTPRICE, INOUT) VALUES "
                "(:B * 10 + :J, :B, 30010, 1, 10, 10, 0, 6, -1); J = J + 1; END "
                "I = I + 1; END END");
            att.executeImmediate(
                "INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, OPERATOR_ID, PARTNER_ID, BILLSTATUS, TOTALMONEY, CURMONEY) "
                "VALUES (" + std::to_string(kHistoryBill) + ", 'BQ-H', '2026-01-01 10:00:00', 109, 2, 10101, 10511, 1, 1000000, 0)");
            // A posted receipt settles the bill 1 at a time.
            att.executeImmediate("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, OPERATOR_ID, PARTNER_ID, BILLSTATUS, "
                                 "TOTALMONEY) VALUES (4999998, 'BQ-R', '2026-02-01 10:00:00', 1621, 2, 10101, 10511, 1, 20000)");
            att.executeImmediate(
                "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(kSettlements) + ") DO BEGIN "
                "INSERT INTO BILLASSIGN (ID_, BILLID, REFBILLID, MONEY, REFBILLMONEY, AUDITED, REFRESHING) VALUES (4000000 + :I, 4999998, " +
                std::to_string(kHistoryBill) + ", 1, 1000000, 1, 1); I = I + 1; END END");
        }
        demo.start();
        query = std::make_unique<::kvLibrary::TkvQueryService_Proxy>(*demo.channel);
        reportSql = demo.served.Module().SchemaOf("kvQueryService").dataset("SALEREPORT_BILL").selectSql(
            "A.SRCSHOP_ID = 2 AND A.BILLDATE >= TIMESTAMP '2026-03-01 00:00:00' AND A.BILLDATE < TIMESTAMP '2026-04-01 00:00:00'");
    }
};

std::unique_ptr<Server> server;

Server& theServer() {
    if (!server) server = std::make_unique<Server>();
    return *server;
}

void BM_ReportStatement(benchmark::State& state) {
    Server& s = theServer();
    fb::Attachment att = fb::Attachment::attach(s.demo.path);
    fb::Transaction tr(att, fb::TransactionOptions::readOnlySnapshot());
    fb::Statement st(att, tr, s.reportSql);
    for (auto _ : state) {
        st.open(tr);
        if (bench::readAllColumns(st) < static_cast<std::size_t>(kMonthBills)) state.SkipWithError("the statement missed bills");
        st.close();
    }
}

void BM_ExecuteQueryOverTcp(benchmark::State& state) {
    Server& s = theServer();
    ::kvLibrary::kvQueryParamList list(2);
    list[0].ParamName = "A.SRCSHOP_ID";
    list[0].ParamValue = std::int64_t{2};
    list[1].ParamName = "A.BILLDATE";
    list[1].IsBetween = true;
    list[1].IsDateField = true;
    list[1].ParamValue = remoting::DateTime::fromCivil(2026, 3, 1);
    list[1].ParamValue_2 = remoting::DateTime::fromCivil(2026, 3, 31);
    for (auto _ : state) {
        auto sets = data::readDatasets(s.query->ExecuteQuery("SALEREPORT_BILL", list));
        if (sets.size() != 1 || sets[0].recordCount() < static_cast<std::size_t>(kMonthBills))
            state.SkipWithError("ExecuteQuery missed bills");
        benchmark::DoNotOptimize(sets.data());
    }
}

void BM_ProcedureSelect(benchmark::State& state) {
    Server& s = theServer();
    fb::Attachment att = fb::Attachment::attach(s.demo.path);
    fb::Transaction tr(att, fb::TransactionOptions::readOnlySnapshot());
    fb::Statement st(att, tr, "SELECT * FROM P_BILLPAYMENTHISTORY(:B, NULL, NULL)");
    st.set("B", kHistoryBill);
    for (auto _ : state) {
        st.open(tr);
        if (bench::readAllColumns(st) != static_cast<std::size_t>(kSettlements)) state.SkipWithError("the select missed settlements");
        st.close();
    }
}

void BM_ExecuteQueryBySPOverTcp(benchmark::State& state) {
    Server& s = theServer();
    ::kvLibrary::kvQueryParamList list(1);
    list[0].ParamName = "ABILLID";
    list[0].ParamValue = kHistoryBill;
    for (auto _ : state) {
        auto sets = data::readDatasets(s.query->ExecuteQueryBySP("P_BILLPAYMENTHISTORY", list));
        if (sets.size() != 1 || sets[0].recordCount() != static_cast<std::size_t>(kSettlements))
            state.SkipWithError("ExecuteQueryBySP missed settlements");
        benchmark::DoNotOptimize(sets.data());
    }
}

BENCHMARK(BM_ReportStatement)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExecuteQueryOverTcp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcedureSelect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExecuteQueryBySPOverTcp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    remoting::keepFreedMemoryForReuse();
    kv::query::RegisterQueryService();
    bench::initialize(argc, argv, 5);
    theServer();
    auto m = bench::runBenchmarks();
    bench::printRatios(m, "BM_ReportStatement", {"BM_ExecuteQueryOverTcp"},
                       "ExecuteQuery of SALEREPORT_BILL for a month of 1,000,000 bill lines against its statement run directly (goal at most 1.5 x):");
    bench::printRatios(m, "BM_ProcedureSelect", {"BM_ExecuteQueryBySPOverTcp"},
                       "ExecuteQueryBySP of P_BILLPAYMENTHISTORY (20,000 rows) against a direct select (goal at most 1.2 x):");
    server.reset();
    return 0;
}
