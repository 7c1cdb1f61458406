// A day of sales on one connection: 3-line sales of the same goods to the same customer, saved
// (numbered) and posted over TCP one after the other, as a busy shop's day adds them, and every
// `--every` sales a probe of 20 saves and then their 20 postings whose work the engine counts: per
// save and per posting the pages fetched and marked dirty, the records read (in order or by an
// index) in all and per table, and the older record versions read (chains not yet collected), with
// the header's transaction markers (OIT, OAT, OST, next). These counts do not depend on the machine's
// load, so a save or a posting whose work grows with the bills of the day shows here whatever else
// runs; the probe's wall-clock medians are printed beside them for a quiet machine.
//
//   bench_sale_day [--sales 6000] [--every 1000]
#include "bench_options.hpp"
#include "io_stats.hpp"
#include "sale_server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace zembra;
using Clock = std::chrono::steady_clock;

constexpr int kProbe = 20;

struct Counts {
    bench::DatabaseCounts database;
    std::map<std::string, bench::RecordCounts> tables;
    double cpuMs = 0;  // the process's, client and server together
};

Counts Take(fb::Attachment& att) { return {bench::databaseCounts(att), bench::tableCounts(att), bench::processCpuMs(getpid())}; }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One line of what `kProbe` calls cost the database, per call; tables read at least once a call.
void PrintWork(const char* what, const Counts& a, const Counts& b, double medianMs) {
    auto per = [](std::int64_t x, std::int64_t y) { return static_cast<double>(y - x) / kProbe; };
    double reads = 0, backVersions = 0;
    std::string perTable;
    for (const auto& [table, after] : b.tables) {
        if (table.rfind("MON$", 0) == 0) continue;
        const auto it = a.tables.find(table);
        const bench::RecordCounts before = it == a.tables.end() ? bench::RecordCounts{} : it->second;
        const double r = per(before.reads, after.reads), v = per(before.backVersionReads, after.backVersionReads);
        reads += r;
        backVersions += v;
        if (r < 1 && v < 1) continue;
        char cell[96];
        if (v >= 1) std::snprintf(cell, sizeof cell, " %s %.0f(%.0f old)", table.c_str(), r, v);
        else std::snprintf(cell, sizeof cell, " %s %.0f", table.c_str(), r);
        perTable += cell;
    }
    std::printf("  %-5s %6.1f ms (CPU %5.1f ms), %7.0f pages fetched (%4.1f read), %5.1f marked, %7.0f records read, "
                "%5.0f old versions:%s\n",
                what, medianMs, (b.cpuMs - a.cpuMs) / kProbe, per(a.database.pages.fetches, b.database.pages.fetches),
                per(a.database.pages.reads, b.database.pages.reads), per(a.database.pages.marks, b.database.pages.marks), reads,
                backVersions, perTable.c_str());
}

struct Day : bench::SaleServer {
    const std::vector<bench::SaleLine> sale{{bench::kDemoGoods[0], 1, 9.5}, {bench::kDemoGoods[1], 2, 9.5}, {bench::kDemoGoods[2], 1, 9.5}};
    int made = 0;

    Day() : SaleServer("kvbench-saleday-") {}

    void sales(int n) {
        for (int i = 0; i < n; ++i, ++made) bench::PostSale(*bills, bench::SaveSale(*bills, *system, sale));
    }

    void probe() {
        std::vector<bench::PreparedSale> drafts;
        for (int i = 0; i < kProbe; ++i) {
            std::int64_t id = system->GetStepId(static_cast<int>(sale.size()));
            drafts.push_back(bench::PrepareSale(*bills, sale, [&] { return id++; }));
        }
        std::vector<double> saveMs, postMs;
        const Counts start = Take(*att);
        for (const auto& d : drafts) {
            const auto t0 = Clock::now();
            bills->SaveBillData(d.id, d.deltas, true);
            saveMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        const Counts saved = Take(*att);
        for (const auto& d : drafts) {
            const auto t0 = Clock::now();
            bench::PostSale(*bills, d.id);
            postMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        const Counts posted = Take(*att);
        made += kProbe;
        const auto m = bench::transactionMarkers(*att);
        std::printf("%d sales in the day; OIT %lld, OAT %lld, OST %lld, next %lld\n", made, static_cast<long long>(m.oldestInteresting),
                    static_cast<long long>(m.oldestActive), static_cast<long long>(m.oldestSnapshot), static_cast<long long>(m.next));
        PrintWork("save", start, saved, Median(saveMs));
        PrintWork("post", saved, posted, Median(postMs));
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv) {
    int total = 6000, every = 1000;
    bench::ParseOptions(argc, argv, "A day of 3-line sales on one connection, every so many sales a probe of the engine's work a save and a posting.",
                        {bench::IntOption("--sales", total, "sales in the day"),
                         bench::IntOption("--every", every, "sales between two probes")});
    Day day;
    day.sales(3);  // statements and caches warm
    day.made = 0;
    day.probe();
    while (day.made < total) {
        day.sales(std::max(0, std::min(every, total - day.made) - kProbe));
        day.probe();
    }
    return 0;
}
