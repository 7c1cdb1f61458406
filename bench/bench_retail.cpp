// A 5-line till bill saved and posted over the wire — SaveRetailBill with the post flag through the
// generated proxy, with the server's locks, the till checks (rows, rights, prices) and the
// posting — against the baseline of the same rows written and P_AUDITBILL_EX run directly in one
// committed transaction. Prints the ratio (goal: at most 1.5) and bills per second.
#include "demo_server.hpp"
#include "ratio_reporter.hpp"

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
constexpr std::int64_t kStore = 10302;
constexpr std::int64_t kPos = 10951;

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
        {
            fb::Transaction tr(*att);
            for (int i = 0; i < kLines; ++i) {
                goods.push_back(8'000'200 + i);
                const std::string id = std::to_string(goods.back());
                att->executeImmediate(tr, "INSERT INTO GOODS (ID_, NAME_, CODE_, BASEGOODSID, RATE, COSTECC) VALUES (" + id +
                                              ", '商品" + id + "', 'RG" + id + "', " + id + ", 1, 2)");
                att->executeImmediate(tr, "INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (" +
                                              std::to_string(next++) + ", " + id + ", 5, 5, 2)");
            }
            // a purchase of plenty of each
            const std::int64_t purchase = next++;
            att->executeImmediate(tr, "INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, "
                                      "BILLSTATUS, TOTALMONEY, GIVEUPMONEY, BILLMAKER_ID) VALUES (" + std::to_string(purchase) +
                                      ", 'RB" + std::to_string(purchase) + "', '2026-11-01', 41, 2, " + std::to_string(kStore) +
                                      ", 10501, 0, 20000000, 0, 10101)");
            for (std::int64_t g : goods)
                att->executeImmediate(tr, "INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, TOTALMONEY, "
                                          "INOUT, DESTSTOREHOUSE_ID) VALUES (" + std::to_string(next++) + ", " + std::to_string(purchase) +
                                          ", " + std::to_string(g) + ", " + std::to_string(g) + ", 1, 2000000, 2, 4000000, 1, " +
                                          std::to_string(kStore) + ")");
            fb::executeProcedure(*att, tr, "P_AUDITBILL_EX", {fb::Value(purchase), fb::Value(0), fb::Value(""), fb::Value(10101), fb::Value(1)});
            tr.commit();
        }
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
        auto t = empty;
        auto& head = t[0];
        head.append();
        head.setValue("ID_", bill);
        head.setValue("CODE_", "LSB-" + std::to_string(bill));
        head.setValue("BILLNO", std::int64_t(1));
        head.setValue("BILLDATE", fb::Timestamp(fb::Date::fromYmd(2026, 12, 1), fb::Time()));
        head.setValue("BILLTYPE_ID", std::int64_t(1670));
        head.setValue("SRCSHOP_ID", std::int64_t(2));
        head.setValue("DESTSTOREHOUSE_ID", kStore);
        head.setValue("PARTNER_ID", std::int64_t(10511));
        head.setValue("BILLSTATUS", std::int64_t(0));
        head.setValue("POSID", kPos);
        head.setValue("TOTALMONEY", 24.0);
        head.setValue("GIVEUPMONEY", 1.0);
        head.post();
        for (std::int64_t g : goods) {
            t[1].append();
            t[1].setValue("ID_", next++);
            t[1].setValue("BILL_ID", bill);
            t[1].setValue("BILLTYPE_ID", std::int64_t(1670));
            t[1].setValue("GOODS_ID", g);
            t[1].setValue("BASEGOODSID", g);
            t[1].setValue("GOODSRATE", 1.0);
            t[1].setValue("QTY", 1.0);
            t[1].setValue("PRICE", 5.0);
            t[1].setValue("DISCPRICE", 5.0);
            t[1].setValue("TOTALMONEY", 5.0);
            t[1].setValue("INOUT", std::int64_t(-1));
            t[1].setValue("DESTSTOREHOUSE_ID", kStore);
            t[1].post();
        }
        t[2].append();
        t[2].setValue("ID_", next++);
        t[2].setValue("BILL_ID", bill);
        t[2].setValue("PAYMENTTYPE_ID", std::int64_t(1));
        t[2].setValue("MONEY", 24.0);
        t[2].post();
        t[3].append();
        t[3].setValue("ID_", next++);
        t[3].setValue("BILL_ID", bill);
        t[3].setValue("TOTALMONEY", 25.0);
        t[3].setValue("ACTUALRECEIVE", 24.0);
        t[3].setValue("RECEIVED", 24.0);
        t[3].setValue("CASHRECEIVED", 24.0);
        t[3].setValue("GIVEUPMONEY", 1.0);
        t[3].post();
        std::vector<data::Delta> out;
        for (auto& d : t) out.push_back(data::makeDelta(d));
        return data::writeDeltas(out);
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
