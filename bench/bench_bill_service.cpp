// Posting a 20-line sale end to end — a client's PostBill over TCP through the generated proxy,
// with the server's lock, numbering check, period check and transaction — against the baseline of
// P_AUDITBILL_EX run directly on the same kind of bill in its own committed transaction.
// Prints the ratio (goal: at most 1.3) and postings per second.
#include "demo_server.hpp"
#include "ratio_reporter.hpp"

#include "kv/posting/BillService.hpp"

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zembra;

constexpr int kLines = 20;

// The demo account set in a temporary folder, served on an ephemeral port of 127.0.0.1, with 20
// goods of plentiful stock and a logged-in client.
struct Server {
    bench::DemoServer demo{"kvbench-bills-"};
    std::unique_ptr<fb::Attachment> att;
    std::unique_ptr<::kvLibrary::TkvBillService_Proxy> bills;
    std::vector<std::int64_t> goods;
    std::int64_t next = 9'000'000;
    const std::int64_t store = 10301;
    const std::int64_t customer = 10502;

    Server() {
        kv::posting::RegisterBillServices();
        demo.start();
        att = std::make_unique<fb::Attachment>(fb::Attachment::attach(demo.path));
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
        bills = std::make_unique<::kvLibrary::TkvBillService_Proxy>(*demo.channel);
    }

    ~Server() {
        bills.reset();
        att.reset();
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

BENCHMARK(BM_AuditProcedure)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PostBillOverTcp)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    bench::initialize(argc, argv, 3);
    auto t = bench::runBenchmarks().real;  // median milliseconds
    if (t.count("BM_AuditProcedure") && t.count("BM_PostBillOverTcp"))
        std::cout << "PostBill of a " << kLines << "-line sale over TCP: " << 1000 / t["BM_PostBillOverTcp"] << " postings/s, "
                  << t["BM_PostBillOverTcp"] / t["BM_AuditProcedure"] << " x P_AUDITBILL_EX run directly ("
                  << 1000 / t["BM_AuditProcedure"] << " /s; goal at most 1.3 x)\n";
    server.reset();
    return 0;
}
