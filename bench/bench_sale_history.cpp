// A 20-line sale of varied goods on an account set with a long history, against the same sale on the
// demo set. Two demo account sets get the same 5,000 more goods with stock; one of them then grows
// by 20,000 posted twenty-line sales of those goods (400,000 bill lines) dated over the year up to
// now, a shop's year of about 55 sales a day, written in the database
// as the screen's save writes a bill and posted by P_AUDITBILL_EX, as the bill service posts it.
// Then, in rounds that take the two sets in turn (each served by a data module of its own), the
// clerk enters the sale's 20 goods as the sale screen does (for each, the goods search by what he
// types, the goods' code or every other time its name, then GetGoodsInfoList with the sale's
// options: recent price, the customer's tracked price, other prices, promotion, stock and units) and
// the same sale is saved and posted over TCP through the generated proxies: NewBill, the lines' ids,
// SaveBillData with numbering, PostBill. Per set the program prints the median times of the entry,
// a save and a posting and, for each, the pages the engine fetched, read from disk, marked dirty
// and wrote (each a synchronous write), which do not depend on the machine's load, and the
// process's CPU time; then the ratios of the grown set to the demo set. The lines a sale writes wait
// to be filed under their goods; the program files them after each round, as the server's
// background job does, and prints what that costs a sale apart and in the ratio with it counted.
// Last, the other readers of a goods' lines that a clerk's typing or clicking runs, each for the 20
// goods on both sets: pages fetched and read a call, and the time.
// Goals: the entry and the sale at most 1.2 times, pages written a sale at most 1.2 times, each
// reader at most 1.2 times.
//
//   taskset -c 3 build/bench/bench_sale_history [--sales 20000] [--rounds 5] [--probe 10] [--grown FILE]
//                                               [--keep FILE]
// --grown sells on a copy of a database grown before (the same goods; brought to the program's step)
// instead of growing one; --keep leaves a copy of the grown set there (before its rounds) for it.
#include "bench_options.hpp"
#include "bill_client.hpp"
#include "io_stats.hpp"

#include "kv/baseinfo/BaseInfoService.hpp"
#include "kv/goods/GoodsService.hpp"
#include "kv/posting/BillService.hpp"
#include "kv/system/SystemService.hpp"
#include "kv/testsupport/DemoServer.hpp"

#include "zembra/db/steps.hpp"
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"
#include "zembra/remoting/tcp_client.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace zembra;
using Clock = std::chrono::steady_clock;

constexpr int kGoods = 5000;
constexpr int kLines = 20;
constexpr std::int64_t kFirstGoods = 90'000'001;  // above any id the demo set or its generator hands out
constexpr std::int64_t kFirstStock = 91'000'001;
constexpr const char* kAccountSet = "演示账套";  // the demo database found in its data folder

// The goods of line `k` of grown sale `i`: twenty different goods a sale, spread over all of them.
std::string GoodsOfLine(const std::string& i, const std::string& k) {
    return std::to_string(kFirstGoods) + " + MOD(" + i + " * 7919 + " + k + " * 263, " + std::to_string(kGoods) + ")";
}

// The measured sale: twenty goods of the 5,000, the same in both sets.
std::vector<bench::SaleLine> MeasuredSale() {
    std::vector<bench::SaleLine> lines;
    for (int k = 0; k < kLines; ++k) lines.push_back({kFirstGoods + (k * 241 + 17) % kGoods, 1, 9.5});
    return lines;
}

// What the clerk types to find line `k`'s goods: its code, or every other line its name.
std::string TypedFor(int k, std::int64_t goods) {
    const std::int64_t n = goods - kFirstGoods;
    char code[24];
    std::snprintf(code, sizeof code, "HX%05lld", static_cast<long long>(n));
    return k % 2 == 0 ? std::string(code) : "历史测评商品" + std::to_string(n);
}

// The other readers of a goods' lines on the clerk's path, each run for one goods (:G its id, :C its
// code): the stock at a date and the book stock before one, the check before its units change (and
// what it reads for a goods without stock), the goods search with the open orders, the stock detail
// of this month.
struct Reader {
    const char* name;
    const char* sql;
};
const Reader kReaders[] = {
    {"P_GETSTOCKINFO, stock at today", "SELECT * FROM P_GETSTOCKINFO(:G, 10301, CURRENT_TIMESTAMP, NULL)"},
    {"P_GETPREGOODSSTOCK, before today", "SELECT * FROM P_GETPREGOODSSTOCK(:G, 10301, 2, CURRENT_DATE)"},
    {"P_GOODS_LEDGER_REASON", "SELECT * FROM P_GOODS_LEDGER_REASON(:G, '计量单位')"},
    // what the same check reads for a goods without stock: its unposted bills
    {"F_BASEGOODS_UNPOSTED, without stock", "SELECT F_BASEGOODS_UNPOSTED(:G) FROM RDB$DATABASE"},
    {"P_GETGOODS_FOR_SELECT, open orders", "SELECT * FROM P_GETGOODS_FOR_SELECT(:C, NULL, 10301, 0, 0, 1)"},
    {"GOODSUSED", "SELECT FIRST 1 U.ID_ FROM GOODS G JOIN GOODS U ON U.BASEGOODSID = G.BASEGOODSID WHERE G.ID_ = :G "
                  "AND (EXISTS(SELECT 1 FROM GOODSLINE_NEW N WHERE N.GOODS_ID = U.ID_) "
                  "OR EXISTS(SELECT 1 FROM GOODSLINE L WHERE L.GOODS_ID = U.ID_))"},
    {"P_REPORT_STOCK_DETAIL, this month",
     "SELECT * FROM P_REPORT_STOCK_DETAIL(DATEADD(1 - EXTRACT(DAY FROM CURRENT_DATE) DAY TO CURRENT_DATE), CURRENT_DATE, :G, "
     "10301, 2, 0)"},
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Work {
    std::vector<double> ms;
    double calls = 0, cpuMs = 0, rows = 0;  // rows: what a reader answered
    bench::PageCounts pages;
    void add(const bench::DatabaseCounts& a, const bench::DatabaseCounts& b, double cpu) {
        pages.fetches += b.pages.fetches - a.pages.fetches;
        pages.reads += b.pages.reads - a.pages.reads;
        pages.marks += b.pages.marks - a.pages.marks;
        pages.writes += b.pages.writes - a.pages.writes;
        cpuMs += cpu;
    }
    double per(std::int64_t n) const { return calls > 0 ? static_cast<double>(n) / calls : 0; }
};

// One account set in a folder of its own, with an attachment of the benchmark's that stays open for
// the whole run (the engine's page cache of the database lives as long as an attachment does).
struct AccountSet {
    kv::testsupport::DemoServer served;
    std::unique_ptr<fb::Attachment> att;
    Work entry, search, info, save, post;  // entry: the goods' search and information together
    std::vector<Work> readers = std::vector<Work>(std::size(kReaders));
    Work filing;        // P_FILE_GOODSLINES after each round: calls counts the sales it filed
    Work growthFiling;  // the same after each batch of the growth
    int filings = 0;
    std::string name;

    AccountSet(const std::string& prefix, std::string title) : served(prefix), name(std::move(title)) {
        att = std::make_unique<fb::Attachment>(served.Attach());
        fb::Transaction tr(*att);
        att->executeImmediate(
            tr, "EXECUTE BLOCK AS DECLARE K INTEGER = 0; BEGIN "
                "INSERT INTO SYSCLASSES (ID_, CODE_, NAME_, PARENTID, CLASSTYPE) VALUES (" + std::to_string(kFirstGoods - 1) +
                    ", 'HX', '历史测评类', 1, 'GOODSCLASS'); "
                "WHILE (K < " + std::to_string(kGoods) + ") DO BEGIN "
                "INSERT INTO GOODS (ID_, NAME_, CODE_, UNIT, BASEGOODSID, RATE, COSTECC, SEQUENCEMANAGE, GOODSCLASS_ID) VALUES "
                "(" + std::to_string(kFirstGoods) + " + :K, '历史测评商品' || :K, 'HX' || LPAD(:K, 5, '0'), '个', " +
                    std::to_string(kFirstGoods) + " + :K, 1, 2, 0, " + std::to_string(kFirstGoods - 1) + "); "
                "INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, INIQTY, INICOSTSUM, QTY, COSTPRICE, COSTSUM, INIHELPQTY, HELPQTY) VALUES "
                "(" + std::to_string(kFirstStock) + " + :K, " + std::to_string(bench::kDemoStore) + ", " + std::to_string(kFirstGoods) +
                    " + :K, 0, 0, 100000000, 2, 200000000, 0, 0); "
                "K = K + 1; END END");
        tr.commit();
    }

    // `count` twenty-line sales of the goods, dated evenly over the year up to now, numbered after
    // the highest of their type, each posted in the transaction that wrote it, committed in batches.
    void grow(int count) {
        constexpr int kBatch = 250;
        const std::string spacing = std::to_string(365 * 24 * 3600 / std::max(count, 1));  // seconds between two sales
        const auto begun = Clock::now();
        for (int done = 0; done < count; done += kBatch) {
            const int n = std::min(kBatch, count - done);
            fb::Transaction tr(*att);
            att->executeImmediate(
                tr,
                "EXECUTE BLOCK AS DECLARE I INTEGER = " + std::to_string(done) + "; DECLARE K INTEGER; DECLARE B BIGINT; "
                "DECLARE N BIGINT; DECLARE G BIGINT; BEGIN "
                "SELECT COALESCE(MAX(BILLNO), 0) FROM BILL WHERE BILLTYPE_ID = 109 INTO N; "
                "WHILE (I < " + std::to_string(done + n) + ") DO BEGIN "
                "  B = GEN_ID(GEN_KESTREL_ID, " + std::to_string(kLines + 1) + ") - " + std::to_string(kLines) + "; "
                "  INSERT INTO BILL (ID_, CODE_, BILLNO, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, "
                "    BILLMAKER_ID, OPERATOR_ID, BILLSTATUS, TOTALMONEY, GIVEUPMONEY) VALUES (:B, NULL, :N + 1, "
                "    DATEADD((:I - " + std::to_string(count) + ") * " + spacing + " SECOND TO CURRENT_TIMESTAMP), 109, 2, " +
                    std::to_string(bench::kDemoStore) + ", " + std::to_string(bench::kDemoCustomer) + ", 10101, 10101, 0, " +
                    std::to_string(kLines * 9.5) + ", 0); "
                "  N = N + 1; K = 0; "
                "  WHILE (K < " + std::to_string(kLines) + ") DO BEGIN "
                "    G = " + GoodsOfLine(":I", ":K") + "; "
                "    INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, DISCPRICE, "
                "      TOTALMONEY, INOUT, DESTSTOREHOUSE_ID, COSTECC) VALUES (:B + 1 + :K, :B, 109, :G, :G, 1, 1, 9.5, 9.5, 9.5, -1, " +
                    std::to_string(bench::kDemoStore) + ", 2); "
                "    K = K + 1; "
                "  END "
                "  EXECUTE PROCEDURE P_AUDITBILL_EX(:B, 0, 'HX-' || :B, 10101, 1); "
                "  I = I + 1; "
                "END END");
            tr.commit();
            file(growthFiling, n);
            if ((done + n) % 2000 == 0 || done + n == count) {
                std::printf("  %s: %d sales posted, %.0f s\n", name.c_str(), done + n,
                            std::chrono::duration<double>(Clock::now() - begun).count());
                std::fflush(stdout);
            }
        }
    }

    // Sells on a copy of a set grown before (by this program's growth or the same statements run
    // elsewhere) instead of growing one, since the growth takes minutes; the copy is brought to the
    // program's step first, as an upgrade brings an account set in use.
    void replaceWith(const std::string& file) {
        att.reset();
        std::filesystem::copy_file(file, served.DatabasePath(), std::filesystem::copy_options::overwrite_existing);
        att = std::make_unique<fb::Attachment>(served.Attach());
        const auto upgraded = db::applySteps(*att, db::builtInSteps());
        if (!upgraded.applied.empty()) std::printf("  the grown set brought from step %d to %d\n", upgraded.from, upgraded.to);
    }

    // Leaves a copy of the set (detached meanwhile) for a later run's --grown.
    void keep(const std::string& file) {
        att.reset();
        std::filesystem::copy_file(served.DatabasePath(), file, std::filesystem::copy_options::overwrite_existing);
        att = std::make_unique<fb::Attachment>(served.Attach());
    }

    std::int64_t lines() {
        fb::Transaction tr(*att, fb::TransactionOptions::readOnlySnapshot());
        fb::Statement st(*att, tr, "SELECT COUNT(*) FROM BILLDETAIL");
        st.open(tr);
        st.fetch();
        const std::int64_t n = st.getInt64(0);
        st.close();
        tr.commit();
        return n;
    }

    // Files the lines the last `sales` sales left waiting (as the server's background job does) and
    // counts what the filing did.
    void file(Work& into, int sales) {
        const auto before = bench::databaseCounts(*att);
        const auto cpu0 = bench::processCpuMs(getpid());
        fb::Transaction tr(*att);
        att->executeImmediate(tr, "EXECUTE BLOCK AS DECLARE N INTEGER; BEGIN SELECT FILED FROM P_FILE_GOODSLINES INTO N; END");
        tr.commit();
        into.add(before, bench::databaseCounts(*att), bench::processCpuMs(getpid()) - cpu0);
        into.calls += sales;
    }

    // Serves the set, sells `warm` sales to warm the statements, then `probe` sales counted.
    void round(int warm, int probe) {
        kv::posting::RegisterBillServices();
        kv::system::RegisterSystemService();
        kv::baseinfo::RegisterBaseInfoService();
        kv::goods::RegisterGoodsServices();
        // the program files each round's lines itself after the round, to count them apart: the
        // server's own filing waits longer than the run
        served.MakeModule("", {}, [](kv::app::TServerDataModuleOptions& o) { o.goodsLineFilingInterval = std::chrono::hours(1); });
        remoting::TcpClientChannel channel(remoting::ClientChannelSettings{.port = served.Serve()});
        channel.connect();
        ::kvLibrary::TLoginService_Proxy login(channel);
        std::string error;
        if (!login.ClientLogin("10101", "123456", kAccountSet, error)) throw std::runtime_error("login: " + error);
        ::kvLibrary::TkvBillService_Proxy bills(channel);
        ::kvLibrary::TkvSystemService_Proxy system(channel);
        ::kvLibrary::TkvLookupService_Proxy lookup(channel);
        ::kvLibrary::TkvBaseInfoService_Proxy base(channel);
        const auto sale = MeasuredSale();
        for (int i = 0; i < warm; ++i) enter(lookup, base, sale);
        for (int i = 0; i < warm; ++i) bench::PostSale(bills, bench::SaveSale(bills, system, sale));
        for (int i = 0; i < probe; ++i) {
            const auto entered = bench::databaseCounts(*att);
            const auto cpuEntry = bench::processCpuMs(getpid());
            const auto te = Clock::now();
            enter(lookup, base, sale, &search, &info);
            entry.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - te).count());
            entry.add(entered, bench::databaseCounts(*att), bench::processCpuMs(getpid()) - cpuEntry);
            entry.calls += 1;
            std::int64_t id = system.GetStepId(kLines);
            const bench::PreparedSale draft = bench::PrepareSale(bills, sale, [&] { return id++; });
            const auto before = bench::databaseCounts(*att);
            const auto cpu0 = bench::processCpuMs(getpid());
            const auto t0 = Clock::now();
            bills.SaveBillData(draft.id, draft.deltas, true);
            const auto t1 = Clock::now();
            const auto cpu1 = bench::processCpuMs(getpid());
            const auto saved = bench::databaseCounts(*att);
            const auto t2 = Clock::now();
            bench::PostSale(bills, draft.id);
            const auto t3 = Clock::now();
            const auto cpu2 = bench::processCpuMs(getpid());
            const auto posted = bench::databaseCounts(*att);
            save.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            post.ms.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
            save.add(before, saved, cpu1 - cpu0);
            post.add(saved, posted, cpu2 - cpu1);
            save.calls += 1;
            post.calls += 1;
        }
        served.StopModule();
        file(filing, warm + probe);
        ++filings;
    }

    // The sale's goods entered as the sale screen enters them: the search by what the clerk types,
    // then the goods' information with the sale's options, at today's date, for the customer.
    // With `search` and `info` it counts the two apart, each a call (for the 20 goods: its time, its pages).
    void enter(::kvLibrary::TkvLookupService_Proxy& lookup, ::kvLibrary::TkvBaseInfoService_Proxy& base,
               const std::vector<bench::SaleLine>& sale, Work* search = nullptr, Work* info = nullptr) {
        const auto today = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
        const auto date = remoting::DateTime::fromCivil(static_cast<int>(today.year()), static_cast<unsigned>(today.month()),
                                                        static_cast<unsigned>(today.day()));
        double searchMs = 0, infoMs = 0;
        for (std::size_t k = 0; k < sale.size(); ++k) {
            const auto c0 = bench::databaseCounts(*att);
            const auto t0 = Clock::now();
            const auto found = lookup.GetGoodsByName(TypedFor(static_cast<int>(k), sale[k].goods), true, 0, false);
            if (found.empty()) throw std::runtime_error("the goods search found nothing");
            const auto t1 = Clock::now();
            const auto c1 = bench::databaseCounts(*att);
            const auto goods = base.GetGoodsInfoList("~" + std::to_string(sale[k].goods) + "~", bench::kDemoCustomer,
                                                     bench::kDemoStore, date, date, 2, -1, true, true, true, true, true,
                                                     true, 1, true);
            if (!goods || goods->size() != 1) throw std::runtime_error("GetGoodsInfoList did not answer the goods");
            const auto t2 = Clock::now();
            if (search) search->add(c0, c1, 0);
            if (info) info->add(c1, bench::databaseCounts(*att), 0);
            searchMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
            infoMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        }
        for (auto [w, ms] : {std::pair{search, searchMs}, std::pair{info, infoMs}})
            if (w) {
                w->ms.push_back(ms);
                w->calls += 1;
            }
    }

    // Each reader for the sale's goods, on the benchmark's own attachment, its statement prepared once.
    void readAll(int times) {
        const auto sale = MeasuredSale();
        for (std::size_t r = 0; r < std::size(kReaders); ++r) {
            fb::Transaction tr(*att, fb::TransactionOptions::readOnlySnapshot());
            fb::Statement st(*att, tr, kReaders[r].sql);
            for (int t = 0; t < times; ++t)
                for (std::size_t k = 0; k < sale.size(); ++k) {
                    const auto before = bench::databaseCounts(*att);
                    const auto t0 = Clock::now();
                    if (std::string(kReaders[r].sql).find(":C") != std::string::npos)
                        st.set("C", TypedFor(0, sale[k].goods));
                    else
                        st.set("G", sale[k].goods);
                    st.open(tr);
                    while (st.fetch()) readers[r].rows += 1;
                    st.close();
                    readers[r].ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    readers[r].add(before, bench::databaseCounts(*att), 0);
                    readers[r].calls += 1;
                }
            tr.commit();
        }
    }

    double saleMs() const {
        std::vector<double> sums;
        for (std::size_t i = 0; i < save.ms.size(); ++i) sums.push_back(save.ms[i] + post.ms[i]);
        return Median(sums);
    }
    double writesPerSale() const { return save.per(save.pages.writes) + post.per(post.pages.writes); }
    double writesPerSaleFiled() const { return writesPerSale() + filing.per(filing.pages.writes); }

    void print() const {
        std::printf("%s: sale %.1f ms median (save %.1f, post %.1f); pages written a sale %.1f\n", name.c_str(), saleMs(),
                    Median(save.ms), Median(post.ms), writesPerSale());
        std::printf("  entering the 20 goods %.1f ms median: the goods search %.1f ms, GetGoodsInfoList %.1f ms\n",
                    Median(entry.ms), Median(search.ms), Median(info.ms));
        for (const auto* w : {&entry, &search, &info, &save, &post})
            std::printf("  %-6s %8.1f pages fetched, %5.1f read, %6.1f marked, %6.1f written; process CPU %5.1f ms\n",
                        w == &entry ? "entry" : w == &search ? "search" : w == &info ? "info" : w == &save ? "save" : "post", w->per(w->pages.fetches), w->per(w->pages.reads), w->per(w->pages.marks),
                        w->per(w->pages.writes), w->calls > 0 ? w->cpuMs / w->calls : 0);
        std::printf("  filing the sales' lines after each round (%.0f sales at a time): %.1f pages written a sale, "
                    "%.2f ms CPU a sale\n",
                    filings > 0 ? filing.calls / filings : 0.0,
                    filing.per(filing.pages.writes), filing.calls > 0 ? filing.cpuMs / filing.calls : 0);
        for (std::size_t r = 0; r < std::size(kReaders); ++r)
            std::printf("  %-38s %8.1f pages fetched, %6.1f read, %6.1f rows answered a call; %7.3f ms median\n",
                        kReaders[r].name, readers[r].per(readers[r].pages.fetches), readers[r].per(readers[r].pages.reads),
                        readers[r].rows / std::max(readers[r].calls, 1.0), Median(readers[r].ms));
        if (growthFiling.calls > 0)
            std::printf("  filing the growth's lines 250 sales at a time: %.2f pages written a sale\n",
                        growthFiling.per(growthFiling.pages.writes));
    }
};

} // namespace

int main(int argc, char** argv) {
    int sales = 20000, rounds = 5, probe = 10;
    std::string grownFile, keepFile;
    bench::ParseOptions(argc, argv, "A 20-line sale on a set grown by many such sales against the same sale on the demo set.",
                        {bench::IntOption("--sales", sales, "posted 20-line sales the grown set gets"),
                         bench::IntOption("--rounds", rounds, "rounds taking the two sets in turn"),
                         bench::IntOption("--probe", probe, "sales a set makes in a round"),
                         bench::TextOption("--grown", "FILE", grownFile,
                                           "sell on a copy of a set grown before (the same goods) instead of growing one"),
                         bench::TextOption("--keep", "FILE", keepFile, "leave a copy of the grown set there before its rounds")});
    AccountSet demo("kvbench-history-demo-", "demo set");
    AccountSet grown("kvbench-history-grown-", "grown set");
    const auto sizeBefore = std::filesystem::file_size(grown.served.DatabasePath());
    const std::int64_t linesBefore = grown.lines();
    if (grownFile.empty()) {
        std::printf("Growing one set by %d posted %d-line sales of %d goods:\n", sales, kLines, kGoods);
        grown.grow(sales);
    } else {
        std::printf("The grown set: a copy of %s\n", grownFile.c_str());
        grown.replaceWith(grownFile);
    }
    if (!keepFile.empty()) grown.keep(keepFile);
    const std::int64_t linesAfter = grown.lines();
    const auto sizeAfter = std::filesystem::file_size(grown.served.DatabasePath());
    std::printf("  %lld bill lines (%lld more), database %.0f MB (%.0f bytes a line more, every table and index)\n",
                static_cast<long long>(linesAfter), static_cast<long long>(linesAfter - linesBefore), sizeAfter / 1e6,
                static_cast<double>(sizeAfter - sizeBefore) / static_cast<double>(std::max<std::int64_t>(1, linesAfter - linesBefore)));
    for (int r = 0; r < rounds; ++r) {
        demo.round(r == 0 ? 3 : 1, probe);
        grown.round(r == 0 ? 3 : 1, probe);
    }
    for (int t = 0; t < 10; ++t) {  // the readers too take the sets in turn, so the machine's load falls on both alike
        demo.readAll(1);
        grown.readAll(1);
    }
    std::printf("\nThe same %d-line sale over TCP, %d rounds of %d taking the sets in turn:\n", kLines, rounds, probe);
    demo.print();
    grown.print();
    std::printf("grown / demo: sale %.2f x (goal at most 1.2 x), save %.2f x, post %.2f x; pages written a sale %.2f x (goal at most 1.2 x)\n",
                grown.saleMs() / demo.saleMs(), Median(grown.save.ms) / Median(demo.save.ms),
                Median(grown.post.ms) / Median(demo.post.ms), grown.writesPerSale() / demo.writesPerSale());
    std::printf("with the filing of each round's sales counted in: pages written a sale %.2f x\n",
                grown.writesPerSaleFiled() / demo.writesPerSaleFiled());
    std::printf("entering the 20 goods: %.2f x the time (goal at most 1.2 x), %.2f x the pages fetched, %.1f against %.1f pages "
                "read from disk\n",
                Median(grown.entry.ms) / Median(demo.entry.ms),
                grown.entry.per(grown.entry.pages.fetches) / demo.entry.per(demo.entry.pages.fetches),
                grown.entry.per(grown.entry.pages.reads), demo.entry.per(demo.entry.pages.reads));
    std::printf("  the goods search %.2f x the time, %.2f x the pages fetched; GetGoodsInfoList %.2f x the time, %.2f x the "
                "pages fetched (%.1f against %.1f for the 20 goods)\n",
                Median(grown.search.ms) / Median(demo.search.ms),
                grown.search.per(grown.search.pages.fetches) / demo.search.per(demo.search.pages.fetches),
                Median(grown.info.ms) / Median(demo.info.ms),
                grown.info.per(grown.info.pages.fetches) / demo.info.per(demo.info.pages.fetches),
                grown.info.per(grown.info.pages.fetches), demo.info.per(demo.info.pages.fetches));
    for (std::size_t r = 0; r < std::size(kReaders); ++r)
        std::printf("  %-38s %.2f x the time, %.2f x the pages fetched (goal at most 1.2 x); %.2f x the rows answered\n",
                    kReaders[r].name, Median(grown.readers[r].ms) / Median(demo.readers[r].ms),
                    grown.readers[r].per(grown.readers[r].pages.fetches) / demo.readers[r].per(demo.readers[r].pages.fetches),
                    grown.readers[r].rows / std::max(demo.readers[r].rows, 1.0));
    return 0;
}
