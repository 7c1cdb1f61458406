// A receipt from a customer with 2,000 open sales on the 收款单 screen over TCP: "重新结算" loading the
// open sales into the settlement grid and "自动结算" spreading the receipt over them, to the grid
// drawn, against the same open sales (with what was paid of each) read directly from the database
// (goal: under 1 s, at most 1.5 times the direct read).
// Pin the run to one CPU: `taskset -c 0 build/bench/bench_settlement`.
#include "client_session.hpp"
#include "demo_server.hpp"
#include "ratio_reporter.hpp"

#include "SettlementGrid.hpp"
#include "hckvBillActionsController.hpp"

#include "kv/client/Framework.hpp"

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <QApplication>

#include <iostream>

namespace bench = zembra::bench;
namespace fb = zembra::fb;
using namespace kv::client;
using kv::billactions::TkvSettlementGrid;

namespace {

constexpr int kSales = 2000;
constexpr std::int64_t kReceipt = 9'800'000;
constexpr std::int64_t kCustomer = 10502;

std::unique_ptr<bench::DemoServer> server;
std::unique_ptr<bench::ClientSession> session;
kv::billactions::TfmBillWithGoodsActionForm* form = nullptr;

// 2,000 posted sales of 10 to the customer, oldest first, each still open, and a draft receipt of
// 15,000 from him in cash.
void MakeData(const std::string& path) {
    auto att = fb::Attachment::attach(path);
    fb::Transaction tr(att);
    att.executeImmediate(tr, "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN "
                             "WHILE (I < " + std::to_string(kSales) + ") DO BEGIN "
                             "INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, BILLSTATUS, "
                             "TOTALMONEY, GIVEUPMONEY, CURMONEY, LEFTMONEY, MATERIALFLOWMONEY, BILLMAKER_ID, OPERATOR_ID) VALUES "
                             "(9700000 + :I, 'XS-BENCH-' || :I, DATEADD(:I - 3000 DAY TO CURRENT_DATE), 109, 2, 10301, " +
                             std::to_string(kCustomer) + ", 1, 10, 0, 0, 10, 0, 10101, 10101); I = I + 1; END "
                             "INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, PARTNER_ID, BILLSTATUS, TOTALMONEY, GIVEUPMONEY, "
                             "CURMONEY, LEFTMONEY, BILLMAKER_ID, OPERATOR_ID) VALUES (" + std::to_string(kReceipt) + ", 'SK-BENCH', CURRENT_DATE, "
                             "1621, 2, " + std::to_string(kCustomer) + ", 0, 15000, 0, 0, 0, 0, 0); "
                             "INSERT INTO BILLDETAIL (ID_, BILL_ID, ACCOUNT_ID, TOTALMONEY) VALUES (9810000, " + std::to_string(kReceipt) +
                             ", 183, 15000); END");
    tr.commit();
}

TkvSettlementGrid& Grid() {
    if (!server) {
        server = std::make_unique<bench::DemoServer>("kvbench-settlement-");
        MakeData(server->path);
        server->start();
        session = std::make_unique<bench::ClientSession>(*server);
        kv::billactions::StartBillActionsModule()->RegisterModuleActions();
        if (!ActionController().ExecuteAction(QStringLiteral("收款单"))) throw std::runtime_error("收款单 did not open");
        auto* action = dynamic_cast<kv::billactions::TkvBillAction*>(ActionController().OpenAction(QStringLiteral("收款单")));
        form = action ? action->BillForm() : nullptr;
        if (!form) throw std::runtime_error("no receipt screen");
        form->resize(1366, 768);
        form->show();
        form->OpenBill(kReceipt);
        QCoreApplication::processEvents();
    }
    return *dynamic_cast<TkvSettlementGrid*>(form->Part());
}

// The open sales loaded by "重新结算" and the receipt spread over them by "自动结算", drawn.
void BM_LoadAndAutoAssign(benchmark::State& state) {
    auto& grid = Grid();
    for (auto _ : state) {
        state.PauseTiming();
        form->OpenBill(kReceipt);
        grid.Settlement().Load(kReceipt);  // no rows stored: the grid starts empty again
        QCoreApplication::processEvents();
        state.ResumeTiming();
        form->Run("actAssignBill");
        form->Run("actAutoAssign");
        QCoreApplication::processEvents();
    }
    if (grid.Model()->rowCount() < kSales) state.SkipWithError("the open sales were not loaded");
    if (grid.Settlement().Assigned() != billmath::Num(15000.0)) state.SkipWithError("the receipt was not spread");
    state.counters["rows"] = grid.Model()->rowCount();
}

// The same open sales with what other settlements and their own payment took, read directly, the
// remark read after the sort as the server reads it (the plain BILL.REMARK in the sorted rows took
// three times as long).
void BM_DirectRead(benchmark::State& state) {
    Grid();
    fb::Attachment att = fb::Attachment::attach(server->path);
    const std::string sql =
        "SELECT BILL.ID_, BILL.CODE_, BILLTYPE.NAME_, BILL.SRCSHOP_ID, BILL.TOTALMONEY, BILL.LEFTMONEY, BILL.BILLDATE, "
        "(SELECT R.REMARK FROM BILL R WHERE R.ID_ = BILL.ID_), "
        "BILL.CURMONEY + COALESCE((SELECT SUM(MONEY) FROM BILLASSIGN WHERE REFBILLID = BILL.ID_ AND AUDITED = 1), 0) "
        "FROM BILL JOIN BILLTYPE ON BILL.BILLTYPE_ID = BILLTYPE.ID_ WHERE BILL.PARTNER_ID = " + std::to_string(kCustomer) +
        " AND BILL.BILLTYPE_ID IN (109, 110, 1670, 1672) AND BILL.LEFTMONEY <> 0 AND BILL.BILLSTATUS IN (1, 2) AND BILL.SRCSHOP_ID = 2 "
        "AND BILL.SPECIAL_ID IS NULL ORDER BY BILL.BILLDATE, BILL.MD_";
    std::size_t rows = 0;
    for (auto _ : state) {
        fb::Transaction tr(att);
        fb::Statement st(att, tr, sql);
        st.open(tr);
        rows = 0;
        while (st.fetch()) {
            ++rows;
            for (int c = 0; c < st.columnCount(); ++c)
                if (!st.isNull(c)) benchmark::DoNotOptimize(st.getValue(c));
        }
        st.close();
        tr.commit();
    }
    if (rows < kSales) state.SkipWithError("the select missed sales");
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_LoadAndAutoAssign)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_DirectRead)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    bench::initialize(argc, argv, 3);
    const auto medians = bench::runBenchmarks();
    std::cout << "\na receipt settling " << kSales << " open sales, median ms (goal: under 1000, at most 1.5 times the direct read):\n";
    for (const auto& [name, ms] : medians.real) std::cout << "  " << name << ": " << ms << "\n";
    if (medians.real.count("BM_LoadAndAutoAssign") && medians.real.count("BM_DirectRead") && medians.real.at("BM_DirectRead") > 0)
        std::cout << "  ratio: " << medians.real.at("BM_LoadAndAutoAssign") / medians.real.at("BM_DirectRead") << "\n";
    ActionController().CloseAll();
    kv::billactions::StopBillActionsModule();
    session->Done();
    server.reset();
    return 0;
}
