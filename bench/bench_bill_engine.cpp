// The bill engine over the wire: a 20-line sale entered through TkvBillActionHandler (a new bill,
// the lines added with one block of ids, each quantity typed and recalculated, saved with its
// checks and read back, posted and read back) against the same sale's save and post sent directly
// through the proxies (goal: at most 1.3); and a 200-line bill's recalculation after one change of
// the whole-bill discount (goal: under 20 ms).
#include "bill_client.hpp"
#include "demo_server.hpp"
#include "ratio_reporter.hpp"

#include "BillDeclarations.hpp"

#include "kv/client/BillHandler.hpp"

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <iostream>
#include <memory>

namespace {

using namespace zembra;
namespace kvl = ::kvLibrary;
using kv::client::billmath::Num;

constexpr int kLines = 20;

struct Server {
    bench::DemoServer demo{"kvbench-billengine-"};
    std::unique_ptr<kvl::TkvBillService_Proxy> bills;
    std::unique_ptr<kvl::TkvSystemService_Proxy> system;
    std::unique_ptr<kvl::TkvBaseInfoService_Proxy> baseinfo;
    std::unique_ptr<kvl::TkvLookupService_Proxy> lookup;
    std::vector<kvl::GoodsInfo> goods;
    kv::client::TkvBillDeclaration sale = kv::billactions::SaleBill();
    kv::client::TkvBillUser user;

    Server() {
        demo.start();
        // plenty of stock of twenty goods, by a purchase posted at once
        {
            auto att = fb::Attachment::attach(demo.path);
            fb::Transaction tr(att);
            std::vector<std::int64_t> ids;
            fb::Statement pick(att, tr, "SELECT FIRST 20 ID_ FROM GOODS WHERE ID_ = BASEGOODSID AND SEQUENCEMANAGE = 0 AND COSTECC = 2 ORDER BY ID_");
            pick.open(tr);
            while (pick.fetch()) ids.push_back(pick.getInt64(0));
            pick.close();
            std::int64_t next = 9'600'000;
            const std::int64_t purchase = next++;
            att.executeImmediate(tr, "INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, "
                                     "BILLSTATUS, TOTALMONEY, GIVEUPMONEY, BILLMAKER_ID) VALUES (" + std::to_string(purchase) + ", 'EB" +
                                     std::to_string(purchase) + "', '2026-11-01', 41, 2, 10301, 10501, 0, 20000000, 0, 10101)");
            for (auto g : ids)
                att.executeImmediate(tr, "INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, TOTALMONEY, "
                                         "INOUT, DESTSTOREHOUSE_ID) VALUES (" + std::to_string(next++) + ", " + std::to_string(purchase) +
                                         ", " + std::to_string(g) + ", " + std::to_string(g) + ", 1, 1000000, 1, 1000000, 1, 10301)");
            fb::executeProcedure(att, tr, "P_AUDITBILL_EX", {fb::Value(purchase), fb::Value(0), fb::Value(""), fb::Value(10101), fb::Value(1)});
            tr.commit();
        }
        bills = std::make_unique<kvl::TkvBillService_Proxy>(*demo.channel);
        system = std::make_unique<kvl::TkvSystemService_Proxy>(*demo.channel);
        baseinfo = std::make_unique<kvl::TkvBaseInfoService_Proxy>(*demo.channel);
        lookup = std::make_unique<kvl::TkvLookupService_Proxy>(*demo.channel);
        user.UserId = bench::kDemoClerk;
        user.ShopId = 2;
        user.CanModifyOtherBill = user.CanResupplyBill = user.CanBelowMinSalePrice = true;
        user.LowestDiscount = data::Numeric(0, 0);
        sale.Options.SequenceMode = 0;
        sale.Options.UseDefaultPartner = false;
        // the goods as the screen reads them, once
        kv::client::TkvBillActionHandler probe(sale, Services(), user);
        probe.NewBill();
        probe.SetHeader("PARTNER_ID", bench::kDemoCustomer);
        probe.SetHeader("DESTSTOREHOUSE_ID", bench::kDemoStore);
        auto att = fb::Attachment::attach(demo.path);
        fb::Transaction tr(att);
        std::string list;
        fb::Statement pick(att, tr, "SELECT FIRST 20 ID_ FROM GOODS WHERE ID_ = BASEGOODSID AND SEQUENCEMANAGE = 0 AND COSTECC = 2 ORDER BY ID_");
        pick.open(tr);
        while (pick.fetch()) list += (list.empty() ? "~" : ";~") + std::to_string(pick.getInt64(0)) + "~";
        pick.close();
        const auto now = remoting::DateTime::fromCivil(2026, 12, 1);
        goods = *baseinfo->GetGoodsInfoList(list, bench::kDemoCustomer, bench::kDemoStore, now, now, 2, -1, true, true, true, true, true,
                                            false, 1.0, true);
        for (auto& g : goods) {
            g.MinPrice = 0;
            g.RetailPrice = 10;  // a price the sale keeps
            g.PrePrice = remoting::Variant(10.0);
        }
    }
    kv::client::TkvBillServices Services() { return {bills.get(), system.get(), baseinfo.get(), lookup.get()}; }
};

Server& TheServer() {
    static Server s;
    return s;
}

void EngineSale(benchmark::State& state) {
    auto& s = TheServer();
    kv::client::TkvBillActionHandler e(s.sale, s.Services(), s.user);
    for (auto _ : state) {
        e.NewBill();
        e.SetHeader("PARTNER_ID", bench::kDemoCustomer);
        e.SetHeader("DESTSTOREHOUSE_ID", bench::kDemoStore);
        e.AddGoodsInfo(s.goods);
        for (int row = 0; row < e.LineCount(); ++row) e.SetLine(row, "QTY", Num(2.0));
        e.SaveBill();
        e.PostBill(true);
    }
}

void DirectSale(benchmark::State& state) {
    auto& s = TheServer();
    std::vector<bench::SaleLine> lines;
    for (const auto& g : s.goods) lines.push_back({g.id, 2, 10});
    for (auto _ : state) {
        std::int64_t next = s.system->GetStepId(kLines);
        const auto sale = bench::PrepareSale(*s.bills, lines, [&] { return next++; });
        s.bills->SaveBillData(sale.id, sale.deltas, true);
        bench::PostSale(*s.bills, sale.id);
    }
}

void Recalc200Lines(benchmark::State& state) {
    auto& s = TheServer();
    kv::client::TkvBillActionHandler e(s.sale, s.Services(), s.user);
    e.NewBill();
    e.SetHeader("PARTNER_ID", bench::kDemoCustomer);
    e.SetHeader("DESTSTOREHOUSE_ID", bench::kDemoStore);
    for (int i = 0; i < 10; ++i) e.AddGoodsInfo(s.goods);
    bool odd = false;
    for (auto _ : state) {
        e.SetHeader("DISCRATE", Num(odd ? 95.0 : 96.0));
        odd = !odd;
    }
    state.counters["lines"] = e.LineCount();
}

// A sale spends its time waiting for the server, not on this process's processor: the run length
// counts the wall clock, else the library runs a thousand sales per repetition to gather two
// seconds of client time (ten minutes and more on a loaded machine).
BENCHMARK(EngineSale)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(DirectSale)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(Recalc200Lines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::initialize(argc, argv, 5);
    const auto medians = bench::runBenchmarks();
    bench::printRatios(medians, "DirectSale", {"EngineSale"}, "20-line sale through the engine / sent directly (goal <= 1.3):");
    if (auto r = medians.real.find("Recalc200Lines"); r != medians.real.end())
        std::cout << "200-line recalculation after a discount change: " << r->second << " ms (goal < 20 ms)\n";
    return 0;
}
