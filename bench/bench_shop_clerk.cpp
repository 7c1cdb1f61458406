// What a shop's limits cost a clerk: the same calls over TCP as a restricted clerk and as the
// administrator, on the demo account set with a second shop, each against the other (goal: the
// clerk's median at most 1.2 × the administrator's for every call).
//
// The second shop 7 "城东分店" has its department, its storehouse 17301 and its clerk 17101 with the
// demo clerk's screen rights and none of his options (so no "查看成本"), held as a real shop holds a
// clerk: its storehouse rights and partner-class rights switched on (StorehouseControl,
// PartnerControl), the clerk granted his shop's storehouse and the customers' class. The
// administrator logs in to the same shop. 2,000 goods have stock in both shops' storehouses.
// Each of them makes:
//   NewBill          a sale's empty tables (NewBill("Sale"), decoded)
//   Sale             a 20-line sale: NewBill, GetStepId, SaveBillData with numbering, PostBill
//   GoodsLookup      GetGoodsByName of 11 goods in the shop's storehouse (the goods pick list)
//   StockList        P_REPORT_STOCK of the shop's storehouse in list mode, 2,000 goods (库存数量查询)
//   BigBillRead      GetBillData of a draft sale of 50,000 lines
// Runs are interleaved at random, repeated (9 by default), and the medians compared: the time of a
// call, and the process's CPU time per call (client, server and engine together; steadier than the
// wall time on a busy machine). Then what each call costs the database as each user, exact
// whatever the load: transactions begun, pages fetched and the records read per table, averaged
// over 10 calls (`--work` prints this alone). Pin the run for figures that mean something:
//   taskset -c 2,3 build/bench/bench_shop_clerk
#include "demo_server.hpp"
#include "io_stats.hpp"
#include "ratio_reporter.hpp"

#include "kv/goods/GoodsService.hpp"
#include "kv/posting/BillService.hpp"
#include "kv/query/QueryService.hpp"
#include "kv/system/SystemService.hpp"
#include "kv/testsupport/BillDraft.hpp"

#include "zembra/data/stream.hpp"
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/types.hpp"
#include "zembra/remoting/memory.hpp"
#include "zembra/remoting/tcp_client.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <ctime>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace zembra;
namespace kvl = ::kvLibrary;

constexpr std::int64_t kShop = 7;
constexpr std::int64_t kStore = 17301;
constexpr std::int64_t kClerk = 17101;
constexpr std::int64_t kCustomer = 10502;  // of the partner class 10405, granted to the clerk
constexpr std::int64_t kFirstGoods = 5'000'000;
constexpr int kGoods = 2000;
constexpr int kSaleLines = 20;
constexpr int kBigBillLines = 50'000;
constexpr std::int64_t kBigBill = 8'000'000;
constexpr const char* kSearch = "测试商品123";  // 测试商品123 and 1230-1239: 11 goods

// The second shop with its restricted clerk, the goods and their stock, and the big draft.
void AddShopWithClerk(fb::Attachment& att) {
    const auto run = [&](const std::string& sql) { att.executeImmediate(sql); };
    run("INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (7, '城东分店', '07')");
    run("INSERT INTO DEPARTMENT (ID_, NAME_, CODE_, PARENTID, SHOP_ID) VALUES (17001, '分店门店', '71', 1, 7)");
    run("INSERT INTO STOREHOUSE (ID_, CODE_, NAME_, SHOP_ID, STOREHOUSECLASS_ID) "
        "SELECT 17301, '71', '分店仓', 7, STOREHOUSECLASS_ID FROM STOREHOUSE WHERE ID_ = 10301");
    run("INSERT INTO EMPLOYEES (ID_, NAME_, CODE_, DEPARTMENT_ID, PASSWD, CANLOGIN) "
        "SELECT 17101, '分店员', '17101', 17001, PASSWD, 1 FROM EMPLOYEES WHERE ID_ = 10101");
    run("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) SELECT GEN_ID(GEN_KESTREL_ID, 1), 17101, "
        "ACTIONID, OWNER_TYPE, PERMITFLAGS FROM PERMIT WHERE USER_ID = 10101");
    run("INSERT INTO SYSCONFIG (ID_, NAME_, CURVALUE, SHOPID, CONFIGTYPE) VALUES (9000034, 'StorehouseControl', '1', 7, 0)");
    run("INSERT INTO SYSCONFIG (ID_, NAME_, CURVALUE, SHOPID, CONFIGTYPE) VALUES (9000050, 'PartnerControl', '1', 7, 0)");
    run("INSERT INTO PERMIT_STOREHOUSE (ID_, USER_ID, STOREHOUSE_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 17101, 17301)");
    run("INSERT INTO PERMIT_PARTNERCLASS (ID_, USER_ID, PARTNERCLASS_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 17101, 10405)");
    run("EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE ID BIGINT; BEGIN "
        "WHILE (I < " + std::to_string(kGoods) + ") DO BEGIN ID = " + std::to_string(kFirstGoods) + " + I; "
        "INSERT INTO GOODS (ID_, NAME_, PY_, CODE_, BARCODE, GOODSCLASS_ID, COSTECC, UNIT, BASEGOODSID, RATE, POSINDEX, "
        "SEQUENCEMANAGE, STOPED) VALUES (:ID, '测试商品' || :I, 'CSSP' || :I, 'B' || LPAD(:I, 6, '0'), "
        "'69' || LPAD(:I, 11, '0'), 10702 + MOD(:I, 3), 2, '个', :ID, 1, 1000 + :I, 0, 0); "
        "INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, QTY, COSTPRICE, COSTSUM) VALUES (:ID * 10 + 1, 17301, :ID, 100000000, 2.5, 250000000); "
        "INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, QTY, COSTPRICE, COSTSUM) VALUES (:ID * 10 + 2, 10301, :ID, 10, 2.5, 25); "
        "I = I + 1; END END");
    run("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, OPERATOR_ID, BILLSTATUS, "
        "TOTALMONEY, GIVEUPMONEY, BILLMAKER_ID) VALUES (" + std::to_string(kBigBill) + ", 'BIG', CURRENT_TIMESTAMP, 109, 7, 17301, " +
        std::to_string(kCustomer) + ", 17101, 0, " + std::to_string(kBigBillLines * 5) + ", 0, 17101)");
    run("EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE G BIGINT; BEGIN "
        "WHILE (I < " + std::to_string(kBigBillLines) + ") DO BEGIN G = " + std::to_string(kFirstGoods) + " + MOD(I, " +
        std::to_string(kGoods) + "); "
        "INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, DISCPRICE, TOTALMONEY, "
        "INOUT, DESTSTOREHOUSE_ID, COSTPRICE, COSTECC) VALUES (" + std::to_string(kBigBill + 1) + " + :I, " + std::to_string(kBigBill) +
        ", 109, :G, :G, 1, 1, 5, 5, 5, -1, 17301, 2.5, 2); I = I + 1; END END");
}

kvl::kvQueryParam Param(std::string name, remoting::Variant value) {
    kvl::kvQueryParam p;
    p.ParamName = std::move(name);
    p.ParamValue = std::move(value);
    return p;
}

// The list "库存数量查询" sends for one storehouse in list mode from the root class.
const kvl::kvQueryParamList kStockList = {
    Param("ASEARCH", 0), Param("QueryGOODSNAME", remoting::Variant()), Param("QueryGOODSCODE", remoting::Variant()),
    Param("QueryGOODSSPECIAL", remoting::Variant()), Param("QueryStr", remoting::Variant()), Param("LineMode", 1),
    Param("AGOODSCLASS_ID", std::int64_t{1}), Param("ASTOREHOUSE_ID", kStore), Param("AMULTIUNITDESCRIPT", 1),
    Param("APRICEMODE", std::int64_t{0}), Param("QueryAvailStock", 1)};

// One user's connection, logged in to the shop, with the proxies of the calls.
struct UserSession {
    remoting::TcpClientChannel channel;
    kvl::TkvBillService_Proxy bills{channel};
    kvl::TkvSystemService_Proxy system{channel};
    kvl::TkvLookupService_Proxy lookup{channel};
    kvl::TkvQueryService_Proxy query{channel};

    UserSession(std::uint16_t port, const std::string& user, const std::string& password)
        : channel(remoting::ClientChannelSettings{.port = port}) {
        channel.connect();
        kvl::TLoginService_Proxy login(channel);
        std::string error;
        if (!login.ClientLoginToShop(user, password, "Demo", kShop, error)) throw std::runtime_error("login of " + user + ": " + error);
    }

    void newBill() {
        std::optional<kvl::BillInfo> info;
        auto sets = data::readDatasets(bills.NewBill("Sale", info, std::nullopt));
        if (!info || sets.size() < 2) throw std::runtime_error("NewBill gave no bill");
        benchmark::DoNotOptimize(sets.data());
    }

    void sale(int round) {
        std::int64_t id = system.GetStepId(kSaleLines);
        kv::testsupport::TkvBillDraft draft(bills, "Sale");
        const auto now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
        draft.Head({.date = fb::Timestamp::fromSysTime(now), .shop = kShop, .store = kStore, .partner = kCustomer,
                    .operatorId = kClerk, .total = kSaleLines * 5.0})
            .setValue("CODE_", std::string());
        for (int i = 0; i < kSaleLines; ++i)
            draft.AddLine(id++, {.goods = kFirstGoods + (round * kSaleLines + i) % kGoods, .qty = 1, .price = 5, .inout = -1, .store = kStore});
        bills.SaveBillData(draft.Id(), draft.Deltas(), true);
        kvl::BillPostInfo post;
        post.BillId = draft.Id();
        post.IgnorOverCredit = true;
        bills.PostBill(post);
    }

    void goodsLookup() {
        auto sets = data::readDatasets(lookup.GetGoodsByName(kSearch, false, kStore, false));
        if (sets.size() != 1 || sets[0].recordCount() != 11) throw std::runtime_error("the goods lookup missed goods");
    }

    void stockList() {
        auto sets = data::readDatasets(query.ExecuteQueryBySP("P_REPORT_STOCK", kStockList));
        if (sets.size() != 1 || sets[0].recordCount() < kGoods) throw std::runtime_error("the stock list missed goods");
    }

    void bigBillRead() {
        auto sets = data::readDatasets(bills.GetBillData(kBigBill, std::nullopt));
        if (sets.size() < 2 || sets[1].recordCount() != kBigBillLines) throw std::runtime_error("the big bill came without its lines");
    }
};

struct Server {
    bench::DemoServer demo{"kvbench-shopclerk-"};
    std::unique_ptr<UserSession> admin, clerk;
    int rounds = 0;

    Server() {
        kv::posting::RegisterBillServices();
        kv::system::RegisterSystemService();
        kv::goods::RegisterGoodsServices();
        kv::query::RegisterQueryService();
        {
            fb::Attachment att = fb::Attachment::attach(demo.path);
            AddShopWithClerk(att);
        }
        demo.start();
        const std::uint16_t port = demo.served.Module().Port();
        admin = std::make_unique<UserSession>(port, "0", "admin");
        clerk = std::make_unique<UserSession>(port, std::to_string(kClerk), "123456");
        // each call once as each, so that a refusal shows before any figure
        for (UserSession* s : {admin.get(), clerk.get()}) {
            s->newBill();
            s->sale(rounds++);
            s->goodsLookup();
            s->stockList();
            s->bigBillRead();
        }
    }
};

std::unique_ptr<Server> server;

Server& theServer() {
    if (!server) server = std::make_unique<Server>();
    return *server;
}

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

enum class Call { NewBill, Sale, GoodsLookup, StockList, BigBillRead };
constexpr const char* kCallNames[] = {"NewBill", "Sale", "GoodsLookup", "StockList", "BigBillRead"};

void Make(Server& s, UserSession& user, Call call) {
    switch (call) {
    case Call::NewBill: user.newBill(); break;
    case Call::Sale: user.sale(s.rounds++); break;
    case Call::GoodsLookup: user.goodsLookup(); break;
    case Call::StockList: user.stockList(); break;
    case Call::BigBillRead: user.bigBillRead(); break;
    }
}

// What one call costs the database as each user, averaged over 10: transactions begun, pages
// fetched and the records read per table (every attachment's, less what reading the counts costs;
// the engine's own tables left out); the tables where the two differ.
void PrintWorkPerCall(Server& s) {
    constexpr int kTimes = 10;
    fb::Attachment att = fb::Attachment::attach(s.demo.path);
    struct Work {
        double transactions = 0, fetches = 0;
        std::map<std::string, double> reads;
    };
    const auto measure = [&](const std::function<void()>& call) {
        // the goods lines the earlier sales logged filed now, not by the server's timer while counting
        att.executeImmediate("EXECUTE BLOCK AS DECLARE F INTEGER; BEGIN SELECT FILED FROM P_FILE_GOODSLINES INTO :F; END");
        const auto tables0 = bench::tableCounts(att);
        const auto db0 = bench::databaseCounts(att);
        const auto tables1 = bench::tableCounts(att);  // twice without a call: what counting costs
        const auto db1 = bench::databaseCounts(att);
        for (int i = 0; i < kTimes; ++i) call();
        const auto db2 = bench::databaseCounts(att);
        const auto tables2 = bench::tableCounts(att);
        Work w;
        w.transactions = static_cast<double>((db2.transactions - db1.transactions) - (db1.transactions - db0.transactions)) / kTimes;
        w.fetches = static_cast<double>((db2.pages.fetches - db1.pages.fetches) - (db1.pages.fetches - db0.pages.fetches)) / kTimes;
        const auto readsOf = [](const std::map<std::string, bench::RecordCounts>& m, const std::string& t) {
            const auto it = m.find(t);
            return it == m.end() ? std::int64_t{0} : it->second.reads;
        };
        for (const auto& [table, after] : tables2) {
            if (table.rfind("MON$", 0) == 0 || table.rfind("RDB$", 0) == 0) continue;  // the engine's own
            const double reads = static_cast<double>((after.reads - readsOf(tables1, table)) -
                                                     (readsOf(tables1, table) - readsOf(tables0, table))) / kTimes;
            if (reads >= 0.5) w.reads[table] = reads;
        }
        return w;
    };
    std::printf("\nWhat one call costs the database (of %d calls): admin / clerk\n", kTimes);
    for (int c = 0; c < static_cast<int>(std::size(kCallNames)); ++c) {
        const Work a = measure([&] { Make(s, *s.admin, static_cast<Call>(c)); });
        const Work k = measure([&] { Make(s, *s.clerk, static_cast<Call>(c)); });
        std::printf("  %-12s transactions %.1f / %.1f, pages fetched %.0f / %.0f; records read where they differ:", kCallNames[c],
                    a.transactions, k.transactions, a.fetches, k.fetches);
        std::map<std::string, std::pair<double, double>> both;
        for (const auto& [t, r] : a.reads) both[t].first = r;
        for (const auto& [t, r] : k.reads) both[t].second = r;
        for (const auto& [t, r] : both)
            if (r.first != r.second) std::printf(" %s %.1f/%.1f", t.c_str(), r.first, r.second);
        std::printf("\n");
    }
}

void Run(benchmark::State& state, Call call, bool asClerk) {
    Server& s = theServer();
    UserSession& user = asClerk ? *s.clerk : *s.admin;
    const double cpu0 = ProcessCpuMs();
    try {
        for (auto _ : state) Make(s, user, call);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["process_cpu_ms"] = benchmark::Counter(ProcessCpuMs() - cpu0, benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(Run, NewBill/admin, Call::NewBill, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Run, NewBill/clerk, Call::NewBill, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Run, Sale/admin, Call::Sale, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Run, Sale/clerk, Call::Sale, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Run, GoodsLookup/admin, Call::GoodsLookup, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Run, GoodsLookup/clerk, Call::GoodsLookup, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Run, StockList/admin, Call::StockList, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Run, StockList/clerk, Call::StockList, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Run, BigBillRead/admin, Call::BigBillRead, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Run, BigBillRead/clerk, Call::BigBillRead, true)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    remoting::keepFreedMemoryForReuse();
    if (argc == 2 && std::strcmp(argv[1], "--work") == 0) {
        PrintWorkPerCall(theServer());
        server.reset();
        return 0;
    }
    bench::initialize(argc, argv, 9);
    theServer();
    const bench::Medians m = bench::runBenchmarks();
    std::printf("\nThe restricted clerk of shop 7 against the administrator in the same shop, medians (goal: at most 1.2 x):\n");
    std::printf("  %-12s %12s %12s %8s %9s   %14s %14s %8s\n", "call", "admin ms", "clerk ms", "ratio", "+ms", "admin CPU ms",
                "clerk CPU ms", "ratio");
    for (const char* call : kCallNames) {
        const std::string a = std::string("Run/") + call + "/admin", c = std::string("Run/") + call + "/clerk";
        if (!m.real.count(a) || !m.real.count(c)) continue;
        const double ta = m.real.at(a), tc = m.real.at(c);
        const double ca = m.counter(a, "process_cpu_ms"), cc = m.counter(c, "process_cpu_ms");
        std::printf("  %-12s %12.3f %12.3f %8.3f %9.3f   %14.3f %14.3f %8.3f\n", call, ta, tc, tc / ta, tc - ta, ca, cc,
                    ca > 0 ? cc / ca : 0.0);
    }
    PrintWorkPerCall(theServer());
    server.reset();
    return 0;
}
