// The till end to end on the demo set, driven by keys offscreen: scanning one goods (its code typed
// into the input line and Enter, the goods found, priced by the server for the storehouse and the
// card, the line shown; goal p99 under 30 ms), and a 5-line sale from the first scan to the server's
// answer to "保存单据" (saved and posted), against the same 5-line save sent directly through the
// proxy (SaveRetailBill with the post flag; goal at most 1.3 x).
// Pin the run to one CPU: `taskset -c 0 build/bench/bench_till`.
#include "demo_server.hpp"
#include "ratio_reporter.hpp"

#include "PosSettings.hpp"
#include "RetailShortcuts.hpp"
#include "fuRetailAction.hpp"
#include "hckvRetailController.hpp"
#include "hckvSystemController.hpp"

#include "kv/client/Framework.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "zembra/data/stream.hpp"
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <iostream>

namespace bench = zembra::bench;
namespace data = zembra::data;
namespace fb = zembra::fb;
using namespace kv::client;

namespace {

constexpr std::int64_t kStore = 10302, kPos = 10951, kCashier = 10105;
constexpr int kLines = 5;

struct Till {
    QTemporaryDir folder;
    std::unique_ptr<bench::DemoServer> server;
    std::unique_ptr<TkvModuleManager> manager;
    kv::retail::TfmRetailAction* screen = nullptr;
    std::vector<std::string> codes;
    std::vector<std::int64_t> goods;
    std::int64_t next = 9'700'000;
    std::vector<double> scans;  // milliseconds of each timed scan

    Till() {
        qputenv("ZEMBRA_CLIENT_DATA", folder.path().toUtf8());
        server = std::make_unique<bench::DemoServer>("kvbench-till-");
        {
            // five goods at a retail price of 5 with plenty of stock in the shop's storehouse
            auto att = fb::Attachment::attach(server->path);
            fb::Transaction tr(att);
            for (int i = 0; i < kLines; ++i) {
                goods.push_back(8'100'200 + i);
                const std::string id = std::to_string(goods.back());
                codes.push_back("TG" + id);
                att.executeImmediate(tr, "INSERT INTO GOODS (ID_, NAME_, CODE_, BASEGOODSID, RATE, COSTECC, UNIT) VALUES (" + id + ", '商品" +
                                             id + "', '" + codes.back() + "', " + id + ", 1, 2, '个')");
                att.executeImmediate(tr, "INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (" + std::to_string(next++) +
                                             ", " + id + ", 5, 5, 2)");
            }
            const std::int64_t purchase = next++;
            att.executeImmediate(tr, "INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, "
                                     "BILLSTATUS, TOTALMONEY, GIVEUPMONEY, BILLMAKER_ID) VALUES (" + std::to_string(purchase) + ", 'TB" +
                                     std::to_string(purchase) + "', '2026-11-01', 41, 2, " + std::to_string(kStore) + ", 10501, 0, 20000000, 0, 10101)");
            for (auto g : goods)
                att.executeImmediate(tr, "INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, TOTALMONEY, "
                                         "INOUT, DESTSTOREHOUSE_ID) VALUES (" + std::to_string(next++) + ", " + std::to_string(purchase) + ", " +
                                         std::to_string(g) + ", " + std::to_string(g) + ", 1, 5000000, 2, 10000000, 1, " + std::to_string(kStore) + ")");
            fb::executeProcedure(att, tr, "P_AUDITBILL_EX", {fb::Value(purchase), fb::Value(0), fb::Value(""), fb::Value(10101), fb::Value(1)});
            tr.commit();
        }
        server->start();
        manager = std::make_unique<TkvModuleManager>(std::filesystem::path("/nonexistent"));
        TkvFramework::InitFramework(*manager);
        const int port = server->served.Module().Port();
        Framework().SetServer("127.0.0.1", port);
        auto* system = kv::sysmodule::StartSystemModule();
        Framework().SetInterfaceProvider(system);
        TkvLoginRequest r{"127.0.0.1", port, "Demo", QString::number(kCashier), "123456"};
        if (auto refusal = LoginObject().TryLogin(r)) throw std::runtime_error(refusal->toStdString());
        Framework().StopEvents();
        Framework().GetLookupInterface().LoadAllLookups();
        kv::retail::TkvRetailConfig settings;
        settings.DefaultStorehouseId = kStore;
        settings.DefaultPartnerId = 10511;
        settings.DefaultOperatorId = kCashier;
        settings.DefaultCashPaymentTypeId = 1;
        settings.DefaultCardPaymentTypeId = 2;
        settings.PosId = kPos;
        settings.ImmediatePost = true;
        settings.SaveConfig();
        kv::retail::StartRetailModule()->RegisterModuleActions();
        if (!ActionController().ExecuteAction(QStringLiteral("零售单"))) throw std::runtime_error("the till did not open");
        screen = dynamic_cast<kv::retail::TkvRetailAction*>(ActionController().OpenAction(QStringLiteral("零售单")))->Screen();
        screen->resize(1024, 768);
        screen->show();
    }
    kv::retail::bill::TkvRetailController& Bill() {
        return *dynamic_cast<kv::retail::TkvRetailAction*>(ActionController().OpenAction(QStringLiteral("零售单")))->Controller();
    }
    void Scan(const std::string& code) {
        QTest::keyClicks(screen->edInput, QString::fromStdString(code));
        QTest::keyClick(screen->edInput, Qt::Key_Return);
    }
    void NewBill() { Bill().ExecuteCommand(QStringLiteral("新单")); }
    void PayAndSave() {
        auto& b = Bill();
        const auto due = b.GetTotal();
        b.SetPayment(due, data::Numeric(0, 4), data::Numeric(0, 4));
        b.ExecuteCommand(QStringLiteral("保存单据"));
    }

    // The same 5-line cash sale as the till saves it, as deltas for SaveRetailBill.
    zembra::remoting::Binary Deltas(std::int64_t bill) {
        std::int64_t unused = 0;
        auto t = data::readDatasets(ServiceProxy().GetRetailService().NewRetailBill(unused, std::nullopt));
        auto& head = t[0];
        head.append();
        head.setValue("ID_", bill);
        head.setValue("CODE_", "TLB-" + std::to_string(bill));
        head.setValue("BILLNO", std::int64_t(1));
        head.setValue("BILLDATE", fb::Timestamp(fb::Date::fromYmd(2026, 12, 1), fb::Time()));
        head.setValue("BILLTYPE_ID", std::int64_t(1670));
        head.setValue("SRCSHOP_ID", std::int64_t(2));
        head.setValue("DESTSTOREHOUSE_ID", kStore);
        head.setValue("PARTNER_ID", std::int64_t(10511));
        head.setValue("OPERATOR_ID", kCashier);
        head.setValue("BILLSTATUS", std::int64_t(0));
        head.setValue("POSID", kPos);
        head.setValue("TOTALMONEY", 25.0);
        head.post();
        for (auto g : goods) {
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
        t[3].append();
        t[3].setValue("ID_", next++);
        t[3].setValue("BILL_ID", bill);
        t[3].setValue("TOTALMONEY", 25.0);
        t[3].setValue("ACTUALRECEIVE", 25.0);
        t[3].setValue("RECEIVED", 25.0);
        t[3].setValue("CASHRECEIVED", 25.0);
        t[3].post();
        std::vector<data::Delta> out;
        for (std::size_t i : {0u, 1u, 3u}) out.push_back(data::makeDelta(t[i]));
        return data::writeDeltas(out);
    }
};

std::unique_ptr<Till> till;
Till& TheTill() {
    if (!till) till = std::make_unique<Till>();
    return *till;
}

// One scan of a goods not yet on the bill: key to line shown, price looked up.
void BM_Scan(benchmark::State& state) {
    auto& t = TheTill();
    std::size_t i = 0;
    for (auto _ : state) {
        if (i % kLines == 0) {
            state.PauseTiming();
            t.Bill().Discarding = true;  // the bill is dropped without the question
            t.NewBill();
            t.Bill().Discarding = false;
            state.ResumeTiming();
        }
        const auto begin = std::chrono::steady_clock::now();
        t.Scan(t.codes[i % kLines]);
        t.scans.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        ++i;
    }
    if (t.Bill().GetLineCount() == 0) state.SkipWithError("the scan added no line");
}

// Five scans, the cash, and "保存单据" with posting, to the server's answer.
void BM_TillSale(benchmark::State& state) {
    auto& t = TheTill();
    for (auto _ : state) {
        state.PauseTiming();
        t.Bill().Discarding = true;
        t.NewBill();
        t.Bill().Discarding = false;
        state.ResumeTiming();
        for (const auto& code : t.codes) t.Scan(code);
        t.PayAndSave();
    }
}

// The same save sent directly: SaveRetailBill of the 5-line bill with posting.
void BM_SaveSentDirectly(benchmark::State& state) {
    auto& t = TheTill();
    auto& retail = ServiceProxy().GetRetailService();
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t bill = t.next++;
        const auto deltas = t.Deltas(bill);
        state.ResumeTiming();
        retail.SaveRetailBill(bill, deltas, true, "", kCashier);
    }
}

BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SaveSentDirectly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TillSale)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    bench::initialize(argc, argv, 3);
    const auto medians = bench::runBenchmarks();
    if (till && !till->scans.empty()) {
        auto s = till->scans;
        std::sort(s.begin(), s.end());
        std::cout << "a scan, key to line shown: median " << s[s.size() / 2] << " ms, p99 " << s[s.size() * 99 / 100]
                  << " ms over " << s.size() << " scans (goal: p99 under 30 ms)\n";
    }
    bench::printRatios(medians, "BM_SaveSentDirectly", {"BM_TillSale"},
                       "a 5-line till sale by keys, first scan to the server's answer, as a ratio to the same save sent directly (goal at most 1.3 x):");
    if (till) {
        ActionController().CloseAll();
        for (const auto& a : ActionController().OpenActionNames()) ActionController().CloseAction(a, false);
        kv::retail::StopRetailModule();
        Framework().SetInterfaceProvider(nullptr);
        kv::sysmodule::StopSystemModule();
        TkvFramework::Done();
        till.reset();
    }
    return 0;
}
