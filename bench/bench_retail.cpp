// A 5-line till bill saved and posted over the wire — SaveRetailBill with the post flag through the
// generated proxy, with the server's locks, the till checks (rows, rights, prices) and the
// posting — against the baseline of the same rows written and P_AUDITBILL_EX run directly in one
// committed transaction. Prints the ratio (goal: at most 1.5) and bills per second.
#include "demo_server.hpp"
#include "ratio_reporter.hpp"
#include "till_sale.hpp"

#include "kv/retail/RetailService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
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

constexpr int kLines = 5;
constexpr std::int64_t kStore = bench::kTillStore;
constexpr std::int64_t kPos = bench::kTillPos;

// The demo account set served on an ephemeral port of 127.0.0.1, five goods of plentiful stock at
// a retail price of 5, and a logged-in client with the till's empty tables.
struct Server {
    bench::DemoServer demo{"kvbench-retail-"};
    std::unique_ptr<fb::Attachment> att;
    std::unique_ptr<::kvLibrary::TkvRetailService_Proxy> retail;
    std::vector<data::Dataset> empty;  // Bill, BillDetail, BillPayment, RETAILPAYMENT as NewRetailBill gives them
    std::vector<std::int64_t> goods;
    std::int64_t next = 9'500'000;

    Server() {
        kv::retail::RegisterRetailServices();
        demo.start();
        att = std::make_unique<fb::Attachment>(fb::Attachment::attach(demo.path));
        goods = bench::addTillGoods(*att, 8'000'200, kLines, "RG", 2'000'000, next);
        retail = std::make_unique<::kvLibrary::TkvRetailService_Proxy>(*demo.channel);
        std::int64_t unused = 0;
        empty = data::readDatasets(retail->NewRetailBill(unused, std::nullopt));
        empty.resize(4);
    }

    ~Server() {
        retail.reset();
        att.reset();
    }

    // The till's deltas of a 5-line cash sale of 25 with an allowance of 1.
    remoting::Binary deltas(std::int64_t bill) {
        auto sale = bench::tillSale(bill, "LSB-" + std::to_string(bill), goods);
        sale.giveup = 1;
        sale.paymentRow = true;
        return kv::testsupport::TillSaleDeltas(empty, sale, [this] { return next++; });
    }

    // The same rows written and posted in one committed transaction.
    void direct(std::int64_t bill) {
        fb::Transaction tr(*att);
        fb::Statement head(*att, tr,
                           "INSERT INTO BILL (ID_, CODE_, BILLNO, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, "
                           "BILLSTATUS, POSID, TOTALMONEY, GIVEUPMONEY, BILLMAKER_ID) VALUES (:id, :code, 1, '2026-12-01', 1670, 2, "
                           ":store, 10511, 0, :pos, 24, 1, 10101)");
        head.set("id", bill).set("code", "LSB-" + std::to_string(bill)).set("store", kStore).set("pos", kPos).execute(tr);
        fb::Statement line(*att, tr,
                           "INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, DISCPRICE, "
                           "TOTALMONEY, INOUT, DESTSTOREHOUSE_ID) VALUES (:id, :bill, 1670, :goods, :goods, 1, 1, 5, 5, 5, -1, :store)");
        for (std::int64_t g : goods) line.set("id", next++).set("bill", bill).set("goods", g).set("store", kStore).execute(tr);
        fb::Statement pay(*att, tr, "INSERT INTO BILLPAYMENT (ID_, BILL_ID, PAYMENTTYPE_ID, MONEY) VALUES (:id, :bill, 1, 24)");
        pay.set("id", next++).set("bill", bill).execute(tr);
        fb::Statement retailPay(*att, tr,
                                "INSERT INTO RETAILPAYMENT (ID_, BILL_ID, TOTALMONEY, ACTUALRECEIVE, RECEIVED, CASHRECEIVED, GIVEUPMONEY) "
                                "VALUES (:id, :bill, 25, 24, 24, 24, 1)");
        retailPay.set("id", next++).set("bill", bill).execute(tr);
        fb::executeProcedure(*att, tr, "P_AUDITBILL_EX", {fb::Value(bill), fb::Value(0), fb::Value(""), fb::Value(10101), fb::Value(1)});
        tr.commit();
    }
};

std::unique_ptr<Server> server;

Server& theServer() {
    if (!server) server = std::make_unique<Server>();
    return *server;
}

void BM_RowsAndAuditDirectly(benchmark::State& state) {
    Server& s = theServer();
    for (auto _ : state) s.direct(s.next++);
}

void BM_SaveRetailBillPostedOverTcp(benchmark::State& state) {
    Server& s = theServer();
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t bill = s.next++;
        const auto deltas = s.deltas(bill);
        state.ResumeTiming();
        s.retail->SaveRetailBill(bill, deltas, true, "", 0);
    }
}

BENCHMARK(BM_RowsAndAuditDirectly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SaveRetailBillPostedOverTcp)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    bench::initialize(argc, argv, 3);
    auto t = bench::runBenchmarks().real;  // median milliseconds
    if (t.count("BM_RowsAndAuditDirectly") && t.count("BM_SaveRetailBillPostedOverTcp")) {
        fb::Transaction tr(*server->att);
        fb::Statement st(*server->att, tr, "SELECT COUNT(*) FROM BILL WHERE BILLTYPE_ID = 1670 AND CODE_ STARTING WITH 'LSB-' AND BILLSTATUS <> 1");
        st.open(tr);
        st.fetch();
        const auto unposted = st.getInt64(0);
        st.close();
        tr.commit();
        std::cout << "A " << kLines << "-line till bill saved and posted over TCP: " << 1000 / t["BM_SaveRetailBillPostedOverTcp"]
                  << " bills/s, " << t["BM_SaveRetailBillPostedOverTcp"] / t["BM_RowsAndAuditDirectly"]
                  << " x the rows written and P_AUDITBILL_EX run directly (" << 1000 / t["BM_RowsAndAuditDirectly"]
                  << " /s; goal at most 1.5 x); bills left unposted: " << unposted << "\n";
    }
    server.reset();
    return 0;
}
