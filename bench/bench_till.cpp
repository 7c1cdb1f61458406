// The till end to end on the demo set, driven by keys offscreen: scanning one goods (its code typed
// into the input line and Enter, the goods found, priced by the server for the storehouse and the
// card, the line shown; goal p99 under 30 ms), and a 5-line sale from the first scan to the server's
// answer to "保存单据" (saved and posted), against the same 5-line save sent directly through the
// proxy (SaveRetailBill with the post flag; goal at most 1.3 x).
// Pin the run to one CPU: `taskset -c 0 build/bench/bench_till`.
#include "demo_server.hpp"
#include "ratio_reporter.hpp"
#include "till_sale.hpp"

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

constexpr std::int64_t kStore = bench::kTillStore, kPos = bench::kTillPos, kCashier = 10105;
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
            auto att = fb::Attachment::attach(server->path);
            goods = bench::addTillGoods(att, 8'100'200, kLines, "TG", 5'000'000, next);
            for (auto g : goods) codes.push_back("TG" + std::to_string(g));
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
        auto empty = data::readDatasets(ServiceProxy().GetRetailService().NewRetailBill(unused, std::nullopt));
        auto sale = bench::tillSale(bill, "TLB-" + std::to_string(bill), goods);
        sale.operatorId = kCashier;
        return kv::testsupport::TillSaleDeltas(std::move(empty), sale, [this] { return next++; });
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

// The server's part of a scan: GetRetailPriceInfo of one goods sent directly.
void BM_PriceLookedUpDirectly(benchmark::State& state) {
    auto& t = TheTill();
    auto& retail = ServiceProxy().GetRetailService();
    std::size_t i = 0;
    for (auto _ : state) {
        zembra::remoting::Currency price, member, promotion;
        double rate = 0;
        std::int32_t type = 0;
        retail.GetRetailPriceInfo(kStore, t.goods[i++ % kLines], 0, price, member, promotion, rate, type);
        benchmark::DoNotOptimize(price);
    }
}

// The till waits for the server more than it works: the run length counts the wall clock (else the
// library gathers seconds of this process's processor time, many minutes on a loaded machine).
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PriceLookedUpDirectly)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SaveSentDirectly)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TillSale)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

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
        // the till holds the last scans: closed without its question
        for (const auto& a : ActionController().OpenActionNames()) ActionController().CloseAction(a, false);
        kv::retail::StopRetailModule();
        Framework().SetInterfaceProvider(nullptr);
        kv::sysmodule::StopSystemModule();
        TkvFramework::Done();
        till.reset();
    }
    return 0;
}
