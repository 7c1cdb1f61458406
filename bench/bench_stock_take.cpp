// A stock take of one storehouse holding 2,000 goods on the 盘点单 screen over TCP: opening the stored
// take (1,600 goods counted, 400 gains and 400 losses among them; 400 goods not counted yet) and
// switching its four views — 已盘商品 (all counted lines), 未盘商品 (the stock not counted, read from
// the server each time), 显示盘赢 and 显示盘亏 — each measured to the screen drawn (goal: every view
// under 200 ms).
// Pin the run to one CPU: `taskset -c 0 build/bench/bench_stock_take`.
#include "client_session.hpp"
#include "demo_server.hpp"
#include "ratio_reporter.hpp"

#include "StockCheckViews.hpp"
#include "hckvBillActionsController.hpp"

#include "kv/client/Framework.hpp"

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/transaction.hpp"

#include <QApplication>

#include <iostream>

namespace bench = zembra::bench;
using namespace kv::client;
using kv::billactions::TkvStockCheckViews;
using View = TkvStockCheckViews::View;

namespace {

constexpr int kGoods = 2000;
constexpr int kCounted = 1600;
constexpr std::int64_t kTake = 9'700'000;

std::unique_ptr<bench::DemoServer> server;
std::unique_ptr<bench::ClientSession> session;
kv::billactions::TfmBillWithGoodsActionForm* form = nullptr;

// 2,000 goods in stock in the main storehouse, and a draft take counting the first 1,600 of them:
// every fourth found two more than the books hold, every fourth one short.
void MakeData(const std::string& path) {
    auto att = zembra::fb::Attachment::attach(path);
    zembra::fb::Transaction tr(att);
    att.executeImmediate(tr, "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE G BIGINT; DECLARE D DOUBLE PRECISION; BEGIN "
                             "INSERT INTO BILL (ID_, CODE_, BILLDATE, HOPEDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, BILLSTATUS, "
                             "TOTALMONEY, GIVEUPMONEY, BILLMAKER_ID, OPERATOR_ID) VALUES (" + std::to_string(kTake) + ", 'PDD-BENCH', "
                             "CURRENT_DATE, CURRENT_DATE, 1604, 2, 10301, 0, 0, 0, 10101, 10101); "
                             "WHILE (I < " + std::to_string(kGoods) + ") DO BEGIN "
                             "G = 8000000 + I; "
                             "INSERT INTO GOODS (ID_, NAME_, PY_, CODE_, UNIT, BASEGOODSID, RATE, COSTECC, SEQUENCEMANAGE, STOPED) "
                             "VALUES (:G, '盘点商品' || :I, 'PDSP' || :I, 'PD' || LPAD(:I, 5, '0'), '个', :G, 1, 2, 0, 0); "
                             "INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, QTY, COSTPRICE, COSTSUM) "
                             "VALUES (8100000 + :I, 10301, :G, 10 + MOD(:I, 7), 2.5, 2.5 * (10 + MOD(:I, 7))); "
                             "IF (I < " + std::to_string(kCounted) + ") THEN BEGIN "
                             "D = IIF(MOD(I, 4) = 0, 2, IIF(MOD(I, 4) = 1, -1, 0)); "
                             "INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, QTY2, QTY3, COSTPRICE, "
                             "TOTALMONEY, INOUT, DESTSTOREHOUSE_ID) VALUES (8200000 + :I, " + std::to_string(kTake) + ", :G, :G, 1, "
                             "10 + MOD(:I, 7) + :D, 10 + MOD(:I, 7), :D, 2.5, 2.5 * :D, 0, 10301); END "
                             "I = I + 1; END END");
    tr.commit();
}

TkvStockCheckViews& Views() {
    if (!server) {
        server = std::make_unique<bench::DemoServer>("kvbench-stock-take-");
        MakeData(server->path);
        server->start();
        session = std::make_unique<bench::ClientSession>(*server);
        kv::billactions::StartBillActionsModule()->RegisterModuleActions();
        if (!ActionController().ExecuteAction(QStringLiteral("盘点单"))) throw std::runtime_error("盘点单 did not open");
        auto* action = dynamic_cast<kv::billactions::TkvBillAction*>(ActionController().OpenAction(QStringLiteral("盘点单")));
        form = action ? action->BillForm() : nullptr;
        if (!form) throw std::runtime_error("no stock take screen");
        form->resize(1366, 768);
        form->show();
        form->OpenBill(kTake);
        QCoreApplication::processEvents();
        if (form->Engine().LineCount() != kCounted) throw std::runtime_error("the take was not opened");
    }
    return *dynamic_cast<TkvStockCheckViews*>(form->Part());
}

void Show(TkvStockCheckViews& views, View v) {
    views.SetView(v);
    QCoreApplication::processEvents();  // drawn
}

// Opening the stored take: its 1,600 lines read, their goods known, the grid shown.
void BM_OpenTake(benchmark::State& state) {
    Views();
    for (auto _ : state) {
        form->OpenBill(kTake);
        QCoreApplication::processEvents();
    }
    state.counters["lines"] = form->Engine().LineCount();
}

// One view shown, from another one (the counted view from the gains, the others from the counted).
void ShowView(benchmark::State& state, View v) {
    auto& views = Views();
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Show(views, v == View::Counted ? View::Gains : View::Counted);
        state.ResumeTiming();
        Show(views, v);
        rows = v == View::Uncounted ? views.Uncounted()->rowCount() : form->Lines()->rowCount() - 1;
    }
    state.counters["rows"] = rows;
}

BENCHMARK(BM_OpenTake)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    for (const auto& [name, view] : std::vector<std::pair<const char*, View>>{
             {"BM_ViewCounted", View::Counted}, {"BM_ViewUncounted", View::Uncounted}, {"BM_ViewGains", View::Gains}, {"BM_ViewLosses", View::Losses}})
        benchmark::RegisterBenchmark(name, [view](benchmark::State& state) { ShowView(state, view); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(3.0);
    bench::initialize(argc, argv, 3);
    const auto medians = bench::runBenchmarks();
    std::cout << "\na stock take of " << kGoods << " goods, median ms (BM_ViewCounted 已盘商品, BM_ViewUncounted 未盘商品, BM_ViewGains 显示盘赢, "
                 "BM_ViewLosses 显示盘亏; goal: each view under 200 ms):\n";
    for (const auto& [name, ms] : medians.real) std::cout << "  " << name << ": " << ms << "\n";
    ActionController().CloseAll();
    kv::billactions::StopBillActionsModule();
    session->Done();
    server.reset();
    return 0;
}
