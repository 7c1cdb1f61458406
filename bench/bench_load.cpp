// A busy shop day against one served demo account set: N clients (threads, each with its own
// connection and session through the generated proxies, logged in as one of the five demo
// employees who may post) call the server with a think time between calls for a bounded time: half
// cheap calls (the server's time, a new empty sale), a quarter each the goods and the partners
// (GetData), and one iteration in twenty a sale of 1-3 lines saved and posted. The server runs in a
// child process of its own, as kvServer keeps its memory, so that its resident memory is the
// server's alone.
//
// Prints every 10 s the calls per second and the server's resident memory with where it is (the
// allocator's blocks in use and kept free, the pool's attachments and the engine's memory for them
// and for the database, and how much of that is the database's own), the database header's
// transaction markers against the next transaction (a marker that falls further behind is a
// transaction held open, which keeps the older versions of every row from collection), the
// database file's size and the page cache's size and resident part; every minute, per sale posted
// in it, the server's CPU, the pages fetched, read and written, each table's records read with the
// older versions among them, the server threads' wait for a CPU per call, and the disk's writes
// and flushes with their times; at the end calls/s, per operation the count, p50, p99 and max under load
// as the clients saw them, the server's own p50 and p99 of the same calls (request read to answer
// written: the rest is the network and the two ends waiting to be scheduled) and the same
// operation's p50 with one idle client (before the load), how long the server's and the clients'
// threads waited for a CPU per call, the older record versions the load made and left to
// collection per table, the save's, posting's, NewBill's and GetData's p50 minute by minute,
// errors by kind, the memory
// before, warm, at half time, at the end, in each half and in the last third (the goal's window: its
// highest sample within 5 % of its lowest), after the clients have logged out, and
// whether every acknowledged posting is in the database with unique codes.
//
//   bench_load [--clients 200] [--seconds 300] [--think-ms 200-1000] [--sales-only] [--linger 60]
//              [--gc background] [--burn N [--burn-cpus LIST]] [--ramp S]
//
// --ramp S spreads the clients' logins evenly over S seconds (one connection each, all from
// 127.0.0.1, as a shop chain behind one router opening in the morning) instead of all at once; the
// logins' p50, p99 and max (connect, greeting and login, as the client saw them) and the logins
// refused or cut are printed either way.
//
// --sales-only makes every iteration a sale saved and posted (with --think-ms 0: the saves and
// posts per second the server reaches). --gc background runs the account set with the engine's
// collector thread instead of the server's cooperative collection (what the collector costs:
// compare the two in the same hour). Pin a run to a few cores with taskset.
//
// --burn N keeps N CPUs busy while the clients call, as another program on the machine would: a
// child process of its own (forked before any thread, so that it is one process apart from the
// server and the clients) spins N threads from the end of the idle samples to the end of the load.
// Unpinned, the kernel spreads them over the machine like any busy program; --burn-cpus 0-3 (a
// list as taskset takes it, e.g. 0,2,4-5) pins the burner to those CPUs. The idle p50s are measured
// before the burner starts, so that p99/idle50 is a call's worst time on the busy machine against
// its usual time on a quiet one. The CPU the burner got is printed at the end (its CPU-seconds
// over the load's seconds: how many CPUs it really kept busy).
#include "bench_options.hpp"
#include "bill_client.hpp"
#include "demo_server.hpp"
#include "io_stats.hpp"

#include "kv/baseinfo/BaseInfoService.hpp"
#include "kv/posting/BillService.hpp"
#include "kv/system/SystemService.hpp"

#include "zembra/db/query_text.hpp"
#include "zembra/remoting/errors.hpp"
#include "zembra/remoting/memory.hpp"
#include "zembra/remoting/tcp_client.hpp"

#include <firebird/Interface.h>
#include <ibase.h>
#include <malloc.h>
#include <dirent.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zembra;
using Clock = std::chrono::steady_clock;
namespace kvl = ::kvLibrary;

struct Options {
    int clients = 200;
    int seconds = 300;
    int thinkMin = 200, thinkMax = 1000;
    bool salesOnly = false;
    int linger = 60;
    int idleSamples = 40;
    bool backgroundGc = false;
    int ramp = 0;                 // seconds over which the logins are spread (0: all at once)
    int burn = 0;                 // CPUs the burner keeps busy during the load
    std::vector<int> burnCpus;    // where it is pinned (empty: anywhere)
};

// A CPU list as taskset takes it: "0-3", "1,3,5-6".
std::vector<int> CpuList(const std::string& text) {
    std::vector<int> cpus;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        const auto dash = part.find('-');
        const int from = std::stoi(part.substr(0, dash));
        const int to = dash == std::string::npos ? from : std::stoi(part.substr(dash + 1));
        if (from < 0 || to < from) throw std::runtime_error("bad CPU list " + text);
        for (int c = from; c <= to; ++c) cpus.push_back(c);
    }
    if (cpus.empty()) throw std::runtime_error("empty CPU list");
    return cpus;
}

Options Parse(int argc, char** argv) {
    Options o;
    std::string think = std::to_string(o.thinkMin) + "-" + std::to_string(o.thinkMax);
    bench::ParseOptions(
        argc, argv, "Many clients of one address working a shop's day against one kvServer process.",
        {bench::IntOption("--clients", o.clients, "clients logged in at once"),
         bench::IntOption("--seconds", o.seconds, "how long they work"),
         bench::IntOption("--linger", o.linger, "seconds the server's memory is followed after the clients leave"),
         bench::Switch("--sales-only", o.salesOnly, "every iteration a sale saved and posted"),
         bench::IntOption("--burn", o.burn, "CPUs a burner keeps busy during the load"),
         bench::IntOption("--ramp", o.ramp, "seconds over which the logins are spread; 0: all at once"),
         {"--burn-cpus", "LIST", "where the burner is pinned, as taskset takes it (\"0-3\", \"1,3\")",
          [&](const std::string& v) { o.burnCpus = CpuList(v); }},
         {"--gc", "MODE", "the engine's garbage collection: background or cooperative (default cooperative)",
          [&](const std::string& v) {
              if (v != "background" && v != "cooperative") throw std::runtime_error("takes background or cooperative");
              o.backgroundGc = v == "background";
          }},
         {"--think-ms", "MIN[-MAX]", "a client's pause between two calls (default " + think + ")",
          [&](const std::string& v) {
              const auto dash = v.find('-');
              o.thinkMin = std::stoi(v.substr(0, dash));
              o.thinkMax = dash == std::string::npos ? o.thinkMin : std::stoi(v.substr(dash + 1));
          }}});
    if (!o.burnCpus.empty() && o.burn == 0) {
        std::fprintf(stderr, "%s: --burn-cpus needs --burn N\n", argv[0]);
        std::exit(2);
    }
    return o;
}

enum Op { opServerTime, opNewBill, opGoods, opPartners, opGetId, opSave, opPost, opCount };
const char* kOpNames[] = {"GetServerTime", "NewBill", "GetData(GOODS)", "GetData(PARTNER)", "GetId", "SaveBillData", "PostBill"};

// --- the server process -------------------------------------------------------------------------

// The kind of a request the clients send, as the server sees it; opCount for the others (logins).
Op OpOf(const remoting::Message& request) {
    const std::string& service = request.interfaceName;
    const std::string& operation = request.messageName;
    if (service == "kvSystemService") return operation == "GetServerTime" ? opServerTime : operation == "GetId" ? opGetId : opCount;
    if (service == "kvBaseInfoService") return operation == "GetData" ? opGoods : opCount;
    if (service != "kvBillService") return opCount;
    if (operation == "NewBill") return opNewBill;
    if (operation == "GetData") return opPartners;
    if (operation == "SaveBillData") return opSave;
    if (operation == "PostBill") return opPost;
    return opCount;
}

// The server's own time for each call (from its request read to its answer written), kept while
// `on` by each connection thread in a buffer of its own, so that keeping them adds no lock that the
// threads share.
struct ServedCalls {
    struct Buffer {
        std::mutex mutex;
        std::vector<std::pair<Op, float>> times;
    };
    std::atomic<bool> on{false};
    std::mutex mutex;
    std::vector<std::shared_ptr<Buffer>> buffers;

    void add(const remoting::Message& request, std::chrono::nanoseconds time) {
        if (!on.load(std::memory_order_relaxed)) return;
        const Op op = OpOf(request);
        if (op == opCount) return;
        thread_local std::shared_ptr<Buffer> mine;
        if (!mine) {
            mine = std::make_shared<Buffer>();
            std::lock_guard lock(mutex);
            buffers.push_back(mine);
        }
        std::lock_guard lock(mine->mutex);
        mine->times.emplace_back(op, std::chrono::duration<float, std::milli>(time).count());
    }
    // "<op> <count> <p50> <p99>" for each kind, separated by ";"
    std::string summary();
};

// Where the server's memory is, as one line of numbers: the C library's allocator (in use and
// freed but kept, over all its arenas), and the engine's by its own counts: the server's
// attachments to the account set (those of its pool), their memory together and the largest one's,
// the whole database's (page cache, metadata and every attachment), and the statements those
// attachments keep prepared with their memory (part of the attachments').
std::string MemoryLine(kv::testsupport::DemoServer& demo) {
    const struct mallinfo2 heap = mallinfo2();
    auto att = demo.Attach();
    const auto rows = db::queryRows(
        att,
        "SELECT (SELECT COUNT(*) FROM MON$ATTACHMENTS A WHERE A.MON$SYSTEM_FLAG = 0 AND A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION),"
        " (SELECT COALESCE(SUM(U.MON$MEMORY_USED), 0) FROM MON$ATTACHMENTS A JOIN MON$MEMORY_USAGE U ON U.MON$STAT_ID = A.MON$STAT_ID"
        "  WHERE A.MON$SYSTEM_FLAG = 0 AND A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION),"
        " (SELECT COALESCE(MAX(U.MON$MEMORY_USED), 0) FROM MON$ATTACHMENTS A JOIN MON$MEMORY_USAGE U ON U.MON$STAT_ID = A.MON$STAT_ID"
        "  WHERE A.MON$SYSTEM_FLAG = 0 AND A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION),"
        " (SELECT COUNT(*) FROM MON$ATTACHMENTS A JOIN MON$MEMORY_USAGE U ON U.MON$STAT_ID = A.MON$STAT_ID"
        "  WHERE A.MON$SYSTEM_FLAG = 0 AND A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND U.MON$MEMORY_USED > 4194304),"
        " (SELECT U.MON$MEMORY_ALLOCATED FROM MON$DATABASE D JOIN MON$MEMORY_USAGE U ON U.MON$STAT_ID = D.MON$STAT_ID),"
        " (SELECT COUNT(*) FROM MON$STATEMENTS S WHERE S.MON$ATTACHMENT_ID <> CURRENT_CONNECTION),"
        " (SELECT COALESCE(SUM(U.MON$MEMORY_USED), 0) FROM MON$STATEMENTS S JOIN MON$MEMORY_USAGE U ON U.MON$STAT_ID = S.MON$STAT_ID"
        "  WHERE S.MON$ATTACHMENT_ID <> CURRENT_CONNECTION),"
        " D.MON$NEXT_TRANSACTION, D.MON$OLDEST_TRANSACTION, D.MON$OLDEST_ACTIVE, D.MON$OLDEST_SNAPSHOT, D.MON$PAGES * D.MON$PAGE_SIZE,"
        " D.MON$PAGE_BUFFERS * D.MON$PAGE_SIZE,"
        " (SELECT COALESCE(SUM(U.MON$MEMORY_ALLOCATED), 0) FROM MON$ATTACHMENTS A JOIN MON$MEMORY_USAGE U ON U.MON$STAT_ID = A.MON$STAT_ID),"
        // DATEDIFF in milliseconds has a scale; a transaction begun after this statement's timestamp counts 0
        " (SELECT FIRST 1 MAXVALUE(0, CAST(DATEDIFF(MILLISECOND FROM T.MON$TIMESTAMP TO CURRENT_TIMESTAMP) AS BIGINT))"
        "  FROM MON$TRANSACTIONS T"
        "  WHERE T.MON$ATTACHMENT_ID <> CURRENT_CONNECTION ORDER BY T.MON$TRANSACTION_ID)"
        " FROM MON$DATABASE D");
    std::ostringstream out;
    out << (heap.uordblks + heap.hblkhd) / 1048576.0 << " " << heap.fordblks / 1048576.0;
    for (const auto& v : rows.at(0)) out << " " << (v.empty() ? "0" : v);
    return out.str();
}

// Serves the demo account set; tells the port on `out`, then answers commands read from `in`:
// "verify <file>" checks the acknowledged postings listed in the file and answers one line;
// "counts" answers the database's transactions begun and pages fetched, marked and written so
// far; end of input stops it.
[[noreturn]] void RunServer(const Options& o, int in, int out) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    remoting::keepFreedMemoryForReuse();  // as kvServer does
    kv::posting::RegisterBillServices();
    kv::system::RegisterSystemService();
    kv::baseinfo::RegisterBaseInfoService();
    kv::testsupport::DemoServer demo("kvbench-load-");
    // The engine gives a database the collection policy of its first attachment: one that asks for
    // the collector thread, held open for the run, makes the server's attachments join it.
    Firebird::IAttachment* policy = nullptr;
    if (o.backgroundGc) {
        Firebird::IMaster* master = Firebird::fb_get_master_interface();
        Firebird::ThrowStatusWrapper st(master->getStatus());
        Firebird::IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&st, isc_dpb_config, "GCPolicy = background");
        policy = master->getDispatcher()->attachDatabase(&st, demo.DatabasePath().c_str(), dpb->getBufferLength(&st),
                                                         dpb->getBuffer(&st));
        dpb->dispose();
    }
    (void)policy;  // ends with the process
    static ServedCalls served;
    auto& module = demo.MakeModule(
        "Demo",
        [&](kv::server::TkvServerConfig& c) {
            c.MaxConnections = o.clients + 50;
            c.MaxConnectionsPerPeer = o.clients + 50;
        },
        [](kv::app::TServerDataModuleOptions& options) {
            options.callServed = [](const remoting::Message& request, const remoting::Message&, std::chrono::nanoseconds time) {
                served.add(request, time);
            };
        });
    (void)module;
    {
        auto att = demo.Attach();
        fb::Transaction tr(att);
        att.executeImmediate(tr, "UPDATE STOCK SET QTY = QTY + 100000000 WHERE STOREHOUSE_ID = " + std::to_string(bench::kDemoStore));
        tr.commit();
    }
    {
        auto att = demo.Attach();
        std::fprintf(stderr, "server: the engine's collector thread for the account set: %s\n",
                     kv::testsupport::FirstValue(att, "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$USER = 'Garbage Collector'") == "0"
                         ? "none (cooperative collection)"
                         : "running (background collection)");
    }
    const std::string port = std::to_string(demo.Serve()) + "\n";
    if (write(out, port.data(), port.size()) < 0) _exit(2);
    std::string line;
    char c;
    while (read(in, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        std::string answer;
        if (line == "memory") answer = MemoryLine(demo) + "\n";
        if (line == "served on") served.on = true;
        if (line == "served") {
            served.on = false;
            answer = served.summary() + "\n";
        }
        if (line == "counts") {
            auto att = demo.Attach();
            const auto c = bench::databaseCounts(att);
            answer = std::to_string(c.transactions) + " " + std::to_string(c.pages.fetches) + " " + std::to_string(c.pages.marks) + " " +
                     std::to_string(c.pages.writes) + " " + std::to_string(c.pages.reads) + "\n";
        }
        if (line == "tables") {
            // every table's records read and older versions read so far
            auto att = demo.Attach();
            for (const auto& [table, c] : bench::tableCounts(att))
                if (table.rfind("MON$", 0) != 0)
                    answer += table + " " + std::to_string(c.reads) + " " + std::to_string(c.backVersionReads) + " " +
                              std::to_string(c.updates + c.deletes) + " " + std::to_string(c.purges + c.expunges) + ";";
            answer += "\n";
        }
        if (line.rfind("verify ", 0) == 0) {
            std::ifstream ids(line.substr(7));
            // the engine takes at most 1500 values in one IN list: count in lists of 1000
            std::vector<std::string> lists;
            std::string id;
            int count = 0;
            while (ids >> id) {
                if (count++ % 1000 == 0) lists.emplace_back();
                lists.back() += (lists.back().empty() ? "" : ",") + id;
            }
            auto att = demo.Attach();
            const auto countIn = [&](const std::string& sqlBeforeList) {
                long long total = 0;
                for (const auto& list : lists) total += std::stoll(kv::testsupport::FirstValue(att, sqlBeforeList + list + ")"));
                return std::to_string(total);
            };
            const auto posted = countIn("SELECT COUNT(*) FROM BILL WHERE BILLSTATUS = 1 AND ID_ IN (");
            const auto moved = countIn("SELECT COUNT(DISTINCT BILL_ID) FROM STOCKIO WHERE BILL_ID IN (");
            const auto twice = kv::testsupport::FirstValue(
                att, "SELECT COUNT(*) FROM (SELECT CODE_ FROM BILL WHERE CODE_ > '' GROUP BY CODE_ HAVING COUNT(*) > 1)");
            const auto bills = kv::testsupport::FirstValue(att, "SELECT COUNT(*) FROM BILL");
            answer = "acknowledged " + std::to_string(count) + ", posted in the database " + posted + ", with stock movements " + moved +
                     ", codes held twice " + twice + ", bills in the account set " + bills + "\n";
        }
        if (write(out, answer.data(), answer.size()) < 0) break;
        line.clear();
    }
    // The process ends without its destructors (the engine's threads are not joined): the account
    // set's folder goes here, or every run would leave its database in the temporary folder.
    std::error_code ignored;
    std::filesystem::remove_all(demo.Folder(), ignored);
    _exit(0);
}

// --- the burner ---------------------------------------------------------------------------------

// Waits for a byte on `start`, then spins o.burn threads until `start` reaches its end (the bench
// closed it, or ended).
[[noreturn]] void RunBurner(const Options& o, int start) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!o.burnCpus.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c : o.burnCpus) CPU_SET(c, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("burner: sched_setaffinity");
    }
    char c;
    if (read(start, &c, 1) != 1) _exit(0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    for (int i = 0; i < o.burn; ++i)
        spinners.emplace_back([&stop, i] {
            volatile std::uint64_t x = 88172645463325252ull + static_cast<std::uint64_t>(i);
            while (!stop.load(std::memory_order_relaxed))
                for (int k = 0; k < 100000; ++k) x = x ^ (x << 13) ^ (x >> 7) ^ (x << 17);
        });
    while (read(start, &c, 1) == 1) {
    }
    stop = true;
    for (auto& t : spinners) t.join();
    _exit(0);
}

// CPU-seconds a process has used (its threads together).
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // after the name: state is field 3; utime and stime are fields 14 and 15
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// How long the threads of a process alive now have waited for a CPU while ready to run (the
// kernel's run-queue delay), in milliseconds: what a busy machine adds to their calls.
double RunQueueWaitMs(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return 0;
    double ns = 0;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream stat(tasks + "/" + e->d_name + "/schedstat");
        double running = 0, waiting = 0;
        if (stat >> running >> waiting) ns += waiting;
    }
    closedir(dir);
    return ns / 1e6;
}

long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long kb = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> kb;
            return kb;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

// The resident part of the engine's page cache in the server: the engine reserves the cache's
// buffers in one block when the database is opened (an anonymous mapping of the cache's size and a
// few MB more, which the kernel may join to a neighbouring one), and a buffer becomes resident when
// a page is first read into it or made in it. The block is taken as the smallest anonymous
// writable mapping at least the cache's size: the allocator's arenas are reserved in 64 MiB pieces
// and in use only in part.
double PageCacheResidentMb(pid_t pid, double cacheBytes) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    double blockSize = 0, blockRss = 0, size = 0;
    bool candidate = false;
    while (std::getline(smaps, line)) {
        unsigned long from = 0, to = 0;
        char perms[5] = {};
        char path[2] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s %*s %*s %*s %1s", &from, &to, perms, path) >= 3) {
            size = static_cast<double>(to - from);
            candidate = path[0] == 0 && perms[0] == 'r' && perms[1] == 'w' && size >= cacheBytes && (blockSize == 0 || size < blockSize);
        } else if (candidate && line.rfind("Rss:", 0) == 0) {
            blockSize = size;
            blockRss = std::stod(line.substr(4)) / 1024.0;
            candidate = false;
        }
    }
    return blockRss;
}

// The block device the temporary folder (and so the account set's database) is on, as the kernel
// counts its work since boot: writes and flushes completed and the milliseconds spent on each. A
// commit with forced writes waits for its page writes, so a disk that slows down slows saves.
struct DiskCounts {
    double writes = 0, writeMs = 0, flushes = 0, flushMs = 0;
};

DiskCounts DiskOfTemporaryFolder() {
    struct stat st {};
    if (stat(std::filesystem::temp_directory_path().c_str(), &st) != 0) return {};
    std::ifstream stats("/proc/diskstats");
    std::string line;
    while (std::getline(stats, line)) {
        std::istringstream in(line);
        unsigned major = 0, minor = 0;
        std::string name;
        std::vector<double> f;
        in >> major >> minor >> name;
        for (double v; in >> v;) f.push_back(v);
        if (major != major(st.st_dev) || minor != minor(st.st_dev) || f.size() < 8) continue;
        return {f[4], f[7], f.size() >= 17 ? f[15] : 0, f.size() >= 17 ? f[16] : 0};
    }
    return {};
}

std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// --- the clients --------------------------------------------------------------------------------

struct Client {
    remoting::TcpClientChannel channel;
    kvl::TLoginService_Proxy login{channel};
    kvl::TkvSystemService_Proxy system{channel};
    kvl::TkvBillService_Proxy bills{channel};
    kvl::TkvBaseInfoService_Proxy baseInfo{channel};

    Client(std::uint16_t port, std::int64_t user) : channel(remoting::ClientChannelSettings{.port = port}) {
        channel.connect();
        std::string error;
        if (!login.ClientLogin(std::to_string(user), "123456", "Demo", error)) throw std::runtime_error("login: " + error);
    }
};

struct Sample {
    Op op;
    float ms;
    std::uint32_t at;  // seconds since the start of the load
};

struct Shared {
    std::mutex mutex;
    std::map<std::string, long> errors;
    std::vector<std::int64_t> posted;
    std::atomic<long> calls{0};
    std::atomic<bool> stop{false};
};

// Times one call; an error counts by its kind (the remote class, or the transport's).
template <class F>
bool Timed(Op op, std::vector<Sample>& samples, Shared& shared, Clock::time_point start, F&& call) {
    const auto t0 = Clock::now();
    std::string kind;
    try {
        call();
    } catch (const remoting::RemoteException& e) {
        kind = e.className() + ": " + e.what();
    } catch (const std::exception& e) {
        kind = std::string("transport: ") + e.what();
    }
    const auto t1 = Clock::now();
    shared.calls.fetch_add(1, std::memory_order_relaxed);
    if (!kind.empty()) {
        std::lock_guard lock(shared.mutex);
        ++shared.errors[std::string(kOpNames[op]) + " " + kind.substr(0, 160)];
        return false;
    }
    samples.push_back({op, std::chrono::duration<float, std::milli>(t1 - t0).count(),
                       static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(t0 - start).count())});
    return true;
}

std::vector<bench::SaleLine> RandomSale(std::mt19937& rng) {
    std::vector<bench::SaleLine> lines;
    const int n = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int i = 0; i < n; ++i) lines.push_back({bench::kDemoGoods[i], static_cast<double>(1 + rng() % 3), 9.5});
    return lines;
}

// One iteration of a client: a sale saved and posted, or one read.
void Iteration(Client& c, int i, bool sale, std::mt19937& rng, std::vector<Sample>& samples, Shared& shared, Clock::time_point start) {
    if (sale) {
        // the lines' ids are fetched while the clerk types, the screen opens a new bill, then saves
        const auto lines = RandomSale(rng);
        std::vector<std::int64_t> ids;
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (!Timed(opGetId, samples, shared, start, [&] { ids.push_back(c.system.GetId()); })) return;
        bench::PreparedSale prepared;
        std::size_t next = 0;
        if (!Timed(opNewBill, samples, shared, start, [&] { prepared = bench::PrepareSale(c.bills, lines, [&] { return ids.at(next++); }); }))
            return;
        if (!Timed(opSave, samples, shared, start, [&] { c.bills.SaveBillData(prepared.id, prepared.deltas, true); })) return;
        if (Timed(opPost, samples, shared, start, [&] { bench::PostSale(c.bills, prepared.id); })) {
            std::lock_guard lock(shared.mutex);
            shared.posted.push_back(prepared.id);
        }
        return;
    }
    switch (i % 4) {
    case 0: Timed(opServerTime, samples, shared, start, [&] { c.system.GetServerTime(); }); break;
    case 1: Timed(opGoods, samples, shared, start, [&] { c.baseInfo.GetData(kvl::StringArray{"GOODS"}, std::nullopt); }); break;
    case 2: Timed(opNewBill, samples, shared, start, [&] {
            std::optional<kvl::BillInfo> info;
            c.bills.NewBill("Sale", info, std::nullopt);
        });
        break;
    default: Timed(opPartners, samples, shared, start, [&] { c.bills.GetData(kvl::StringArray{"PARTNER"}, std::nullopt); }); break;
    }
}

double Percentile(std::vector<float> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(k, v.size() - 1)];
}

std::string ServedCalls::summary() {
    std::map<Op, std::vector<float>> byOp;
    {
        std::lock_guard lock(mutex);
        for (const auto& b : buffers) {
            std::lock_guard own(b->mutex);
            for (const auto& [op, ms] : b->times) byOp[op].push_back(ms);
            b->times.clear();
        }
    }
    std::ostringstream out;
    for (const auto& [op, v] : byOp) out << op << " " << v.size() << " " << Percentile(v, 0.5) << " " << Percentile(v, 0.99) << ";";
    return out.str();
}

// Each operation's p50 with one client and no one else calling.
std::map<Op, double> IdleP50(std::uint16_t port, int samples) {
    Client c(port, bench::kDemoClerk);
    Shared shared;
    std::vector<Sample> all;
    std::mt19937 rng(7);
    const auto start = Clock::now();
    for (int i = 0; i < samples; ++i) {
        for (int k = 0; k < 4; ++k) Iteration(c, k, false, rng, all, shared, start);
        Iteration(c, 0, true, rng, all, shared, start);
    }
    c.login.Logout();
    std::map<Op, std::vector<float>> byOp;
    for (const auto& s : all) byOp[s.op].push_back(s.ms);
    std::map<Op, double> p50;
    for (auto& [op, v] : byOp) p50[op] = Percentile(v, 0.5);
    return p50;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows as it comes, also into a file
    Options o;
    try {
        o = Parse(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    // The server is forked before any thread exists, so that the child owns the database engine.
    int toServer[2], fromServer[2];
    if (pipe(toServer) != 0 || pipe(fromServer) != 0) return 2;
    const pid_t server = fork();
    if (server == 0) {
        close(toServer[1]);
        close(fromServer[0]);
        RunServer(o, toServer[0], fromServer[1]);
    }
    close(toServer[0]);
    close(fromServer[1]);
    int toBurner[2] = {-1, -1};
    pid_t burner = 0;
    if (o.burn > 0) {
        if (pipe(toBurner) != 0) return 2;
        burner = fork();
        if (burner == 0) {
            close(toBurner[1]);
            close(toServer[1]);
            close(fromServer[0]);
            RunBurner(o, toBurner[0]);
        }
        close(toBurner[0]);
    }
    const int port = std::atoi(ReadLine(fromServer[0]).c_str());
    if (port <= 0) {
        std::cerr << "the server did not start\n";
        return 1;
    }
    auto mb = [&] { return ResidentKb(server) / 1024.0; };
    // The database's counts and the server's CPU time, to compare runs by what they did.
    struct Work {
        bench::DatabaseCounts db;
        double cpuMs = 0;
    };
    auto work = [&] {
        Work w;
        const std::string ask = "counts\n";
        if (write(toServer[1], ask.data(), ask.size()) > 0) {
            std::istringstream in(ReadLine(fromServer[0]));
            in >> w.db.transactions >> w.db.pages.fetches >> w.db.pages.marks >> w.db.pages.writes >> w.db.pages.reads;
        }
        w.cpuMs = bench::processCpuMs(server);
        return w;
    };
    std::printf("server pid %d on port %d; %d clients, %d s, think %d-%d ms%s\n", server, port, o.clients, o.seconds, o.thinkMin,
                o.thinkMax, o.salesOnly ? ", every iteration a sale" : "");
    const double startMb = mb();
    const auto idle = IdleP50(static_cast<std::uint16_t>(port), o.idleSamples);
    std::printf("resident memory: %.1f MB at start, %.1f MB after the idle samples\n", startMb, mb());
    std::string pinned;
    for (int c : o.burnCpus) pinned += (pinned.empty() ? "" : ",") + std::to_string(c);
    if (burner > 0) {
        if (write(toBurner[1], "b", 1) != 1) return 2;
        std::printf("burner pid %d: %d threads spinning, %s\n", burner, o.burn,
                    pinned.empty() ? "not pinned" : ("pinned to CPUs " + pinned).c_str());
    }
    const double burnerCpu0 = burner > 0 ? CpuSeconds(burner) : 0;

    Shared shared;
    std::vector<std::vector<Sample>> samples(static_cast<std::size_t>(o.clients));
    std::vector<std::thread> threads;
    std::atomic<int> ready{0}, loginFailures{0};
    // The load starts once every client has logged in (on a busy machine the logins alone take
    // a while): the clients wait for `go`, then start within a second of `start`.
    Clock::time_point start;
    std::atomic<bool> go{false};
    const auto loginsBegan = Clock::now();
    std::vector<float> loginMs(static_cast<std::size_t>(o.clients), -1);
    for (int t = 0; t < o.clients; ++t)
        threads.emplace_back([&, t] {
            std::unique_ptr<Client> c;
            try {
                if (o.ramp > 0) std::this_thread::sleep_until(loginsBegan + std::chrono::milliseconds(std::int64_t{o.ramp} * 1000 * t / o.clients));
                const auto t0 = Clock::now();
                c = std::make_unique<Client>(static_cast<std::uint16_t>(port), bench::kDemoClerk + t % 5);
                loginMs[static_cast<std::size_t>(t)] = std::chrono::duration<float, std::milli>(Clock::now() - t0).count();
            } catch (const std::exception& e) {
                ++loginFailures;
                std::lock_guard lock(shared.mutex);
                ++shared.errors[std::string("login ") + e.what()];
                ++ready;
                return;
            }
            ++ready;
            std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 1u);
            auto& mine = samples[static_cast<std::size_t>(t)];
            mine.reserve(4096);
            while (!go.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_until(start + std::chrono::milliseconds(rng() % 1000));
            for (int i = 0; !shared.stop.load(); ++i) {
                const bool sale = o.salesOnly || rng() % 20 == 0;
                Iteration(*c, i, sale, rng, mine, shared, start);
                if (o.thinkMax > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(o.thinkMin, o.thinkMax)(rng)));
            }
            try {
                c->login.Logout();
            } catch (const std::exception&) {
            }
        });
    while (ready.load() < o.clients) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double loginSeconds = std::chrono::duration<double>(Clock::now() - loginsBegan).count();
    const Work before = work();
    start = Clock::now();
    go.store(true, std::memory_order_release);
    const double loggedInMb = mb();
    std::printf("resident memory with %d clients logged in: %.1f MB (%d logins failed, the logins took %.1f s)\n", o.clients,
                loggedInMb, loginFailures.load(), loginSeconds);
    {
        std::vector<float> done;
        for (float ms : loginMs)
            if (ms >= 0) done.push_back(ms);
        std::printf("logins%s: %zu done, %d failed; p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                    o.ramp > 0 ? (" ramped over " + std::to_string(o.ramp) + " s").c_str() : " all at once", done.size(),
                    loginFailures.load(), done.empty() ? 0.0 : Percentile(done, 0.5), done.empty() ? 0.0 : Percentile(done, 0.99),
                    done.empty() ? 0.0 : *std::max_element(done.begin(), done.end()));
    }

    // The server's memory where it is: the allocator's in use and kept free, the pool's attachments
    // and the engine's memory for them, for the statements they keep prepared and for the whole
    // database.
    auto memoryParts = [&] {
        const std::string ask = "memory\n";
        if (write(toServer[1], ask.data(), ask.size()) <= 0) return std::string();
        std::istringstream in(ReadLine(fromServer[0]));
        double heapUsed = 0, heapFree = 0, attachmentsMemory = 0, largest = 0, database = 0, file = 0, cache = 0, everyAttachment = 0,
               statementsMemory = 0;
        int attachments = 0, large = 0, statements = 0;
        long long next = 0, oldestInteresting = 0, oldestActive = 0, oldestSnapshot = 0, oldestOpenMs = 0;
        in >> heapUsed >> heapFree >> attachments >> attachmentsMemory >> largest >> large >> database >> statements >>
            statementsMemory >> next >> oldestInteresting >> oldestActive >> oldestSnapshot >> file >> cache >> everyAttachment >>
            oldestOpenMs;
        const double MB = 1048576.0;
        char text[640];
        std::snprintf(text, sizeof text,
                      "heap %.0f MB in use + %.0f MB kept free; %d attachments, engine %.1f MB for them (largest %.1f MB, %d over 4 MB; "
                      "%d statements kept prepared, %.1f MB), "
                      "%.1f MB for the database (%.1f MB of it its own, the rest its attachments')\n"
                      "         transactions: next %lld, oldest interesting %lld behind, oldest active %lld behind, oldest snapshot %lld "
                      "behind, oldest open %lld ms; database file %.1f MB, page cache %.1f MB (its block %.1f MB resident)",
                      heapUsed, heapFree, attachments, attachmentsMemory / MB, largest / MB, large, statements, statementsMemory / MB, database / MB,
                      (database - everyAttachment) / MB, next, next - oldestInteresting, next - oldestActive, next - oldestSnapshot,
                      oldestOpenMs, file / MB, cache / MB, PageCacheResidentMb(server, cache));
        return std::string(text);
    };
    // Each table's records read, older versions read among them, versions made older (updated or
    // deleted records) and older versions removed by collection, so far.
    struct TableWork {
        double reads = 0, oldRead = 0, madeOld = 0, removed = 0;
    };
    auto tableReads = [&] {
        std::map<std::string, TableWork> out;
        const std::string ask = "tables\n";
        if (write(toServer[1], ask.data(), ask.size()) <= 0) return out;
        std::istringstream in(ReadLine(fromServer[0]));
        std::string item;
        while (std::getline(in, item, ';')) {
            std::istringstream fields(item);
            std::string table;
            TableWork w;
            if (fields >> table >> w.reads >> w.oldRead >> w.madeOld >> w.removed) out[table] = w;
        }
        return out;
    };
    auto postedSoFar = [&] {
        std::lock_guard lock(shared.mutex);
        return shared.posted.size();
    };
    auto lastTables = tableReads();
    const auto loadTables = lastTables;
    std::size_t lastPosted = postedSoFar();
    Work lastWork = work();
    DiskCounts lastDisk = DiskOfTemporaryFolder();
    Clock::time_point lastDiskAt = Clock::now();
    const double serverWait0 = RunQueueWaitMs(server), clientWait0 = RunQueueWaitMs(getpid());
    double lastServerWait = serverWait0;
    long lastMinuteCalls = 0;
    if (const std::string on = "served on\n"; write(toServer[1], on.data(), on.size()) <= 0) return 2;
    std::vector<std::pair<int, double>> memory;  // seconds, MB
    long lastCalls = 0;
    for (int s = 10; s <= o.seconds; s += 10) {
        std::this_thread::sleep_until(start + std::chrono::seconds(s));
        const long calls = shared.calls.load();
        memory.emplace_back(s, mb());
        std::printf("%4d s: %7.1f calls/s, server %.1f MB: %s\n", s, (calls - lastCalls) / 10.0, memory.back().second,
                    memoryParts().c_str());
        if (s % 60 == 0 || s + 10 > o.seconds) {
            // The minute's work per sale posted in it (the cheap calls' share included): the
            // server's CPU, the pages fetched, read from the disk (the engine's page cache missed)
            // and written, the records of each table read at least once a sale with the older
            // versions among them; and how long the server's threads waited for a CPU per call.
            // What grows here from minute to minute is work that grows with the day's bills.
            const auto tables = tableReads();
            const std::size_t posted = postedSoFar();
            const Work now = work();
            const double serverWaitNow = RunQueueWaitMs(server);
            const DiskCounts disk = DiskOfTemporaryFolder();
            const double diskSeconds = std::chrono::duration<double>(Clock::now() - lastDiskAt).count();
            const double sales = static_cast<double>(posted - lastPosted);
            if (sales > 0) {
                std::string line;
                for (const auto& [table, counts] : tables) {
                    const auto before = lastTables.count(table) ? lastTables.at(table) : TableWork{};
                    const double reads = (counts.reads - before.reads) / sales, old = (counts.oldRead - before.oldRead) / sales;
                    if (reads < 1 && old < 1) continue;
                    char cell[96];
                    std::snprintf(cell, sizeof cell, " %s %.0f (%.0f old)", table.c_str(), reads, old);
                    line += cell;
                }
                auto per = [&](std::int64_t a, std::int64_t b) { return static_cast<double>(b - a) / sales; };
                std::printf("         per sale posted since the last such line (%zu sales): server CPU %.1f ms, pages %.0f fetched, "
                            "%.1f read, %.1f written; server threads waited for a CPU %.2f ms per call; records read:%s\n",
                            posted - lastPosted, (now.cpuMs - lastWork.cpuMs) / sales,
                            per(lastWork.db.pages.fetches, now.db.pages.fetches), per(lastWork.db.pages.reads, now.db.pages.reads),
                            per(lastWork.db.pages.writes, now.db.pages.writes),
                            (serverWaitNow - lastServerWait) / std::max(1.0, static_cast<double>(calls - lastMinuteCalls)), line.c_str());
                const double writes = disk.writes - lastDisk.writes, flushes = disk.flushes - lastDisk.flushes;
                std::printf("         the disk (the whole machine's): %.0f writes a second, %.2f ms each; %.0f flushes a second, "
                            "%.2f ms each\n",
                            writes / diskSeconds, writes > 0 ? (disk.writeMs - lastDisk.writeMs) / writes : 0.0, flushes / diskSeconds,
                            flushes > 0 ? (disk.flushMs - lastDisk.flushMs) / flushes : 0.0);
            }
            lastDisk = disk;
            lastDiskAt = Clock::now();
            lastTables = tables;
            lastPosted = posted;
            lastWork = now;
            lastServerWait = serverWaitNow;
            lastMinuteCalls = calls;
        }
        std::fflush(stdout);
        lastCalls = calls;
    }
    const double serverWait = RunQueueWaitMs(server) - serverWait0, clientWait = RunQueueWaitMs(getpid()) - clientWait0;
    shared.stop = true;
    // the server's own time per kind of call, over the load
    std::map<Op, std::pair<double, double>> servedP50P99;
    if (const std::string ask = "served\n"; write(toServer[1], ask.data(), ask.size()) > 0) {
        std::istringstream in(ReadLine(fromServer[0]));
        std::string item;
        while (std::getline(in, item, ';')) {
            std::istringstream fields(item);
            int op = 0;
            long count = 0;
            double p50 = 0, p99 = 0;
            if (fields >> op >> count >> p50 >> p99) servedP50P99[static_cast<Op>(op)] = {p50, p99};
        }
    }
    for (auto& t : threads) t.join();
    const double loadSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double endMb = mb();
    const Work after = work();
    const auto endTables = tableReads();
    double burnerCpus = 0;
    if (burner > 0) {
        // from the end of the idle samples, the logins included
        burnerCpus = (CpuSeconds(burner) - burnerCpu0) / (loadSeconds + loginSeconds);
        close(toBurner[1]);
        waitpid(burner, nullptr, 0);
    }

    // --- the figures ---
    std::map<Op, std::vector<float>> byOp;
    std::map<Op, std::map<int, std::vector<float>>> byMinute;
    long total = 0;
    for (const auto& v : samples)
        for (const auto& s : v) {
            byOp[s.op].push_back(s.ms);
            byMinute[s.op][static_cast<int>(s.at / 60)].push_back(s.ms);
            ++total;
        }
    long errors = 0;
    for (const auto& [k, n] : shared.errors) errors += n;
    std::printf("\n%ld calls in %.0f s: %.1f calls/s, %ld errors\n", total + errors, loadSeconds, (total + errors) / loadSeconds, errors);
    double worstRatio = 0;
    std::string worstOp = "-";
    // idle p50 before the load; p50, p99 and max under load as the clients saw them; the server's own
    // p50 and p99 of the same calls (request read to answer written)
    std::printf("%-18s %8s %9s %9s %9s %9s %9s %10s %12s\n", "operation", "calls", "p50 ms", "p99 ms", "max ms", "server50",
                "server99", "idle p50", "p99/idle50");
    for (auto& [op, v] : byOp) {
        const double p50 = Percentile(v, 0.5), p99 = Percentile(v, 0.99), mx = *std::max_element(v.begin(), v.end());
        const double i50 = idle.count(op) ? idle.at(op) : 0;
        const auto own = servedP50P99.count(op) ? servedP50P99.at(op) : std::pair<double, double>{0, 0};
        std::printf("%-18s %8zu %9.2f %9.2f %9.1f %9.2f %9.2f %10.2f %12.1f\n", kOpNames[op], v.size(), p50, p99, mx, own.first,
                    own.second, i50, i50 > 0 ? p99 / i50 : 0);
        if (i50 > 0 && p99 / i50 > worstRatio) {
            worstRatio = p99 / i50;
            worstOp = kOpNames[op];
        }
    }
    std::printf("worst p99 against its idle p50: %.1fx (%s), goal at most 20x: %s\n", worstRatio, worstOp.c_str(),
                worstRatio <= 20 ? "met" : "not met");
    if (total > 0)
        std::printf("waiting for a CPU while ready to run, per call: server threads %.2f ms, client threads %.2f ms\n",
                    serverWait / static_cast<double>(total + errors), clientWait / static_cast<double>(total + errors));
    if (burner > 0)
        std::printf("the burner kept %.2f CPUs busy on average (%d threads, %s)\n", burnerCpus, o.burn,
                    pinned.empty() ? "not pinned" : ("pinned to CPUs " + pinned).c_str());
    if (!byOp[opSave].empty() && !o.salesOnly)
        std::printf("saves and posts: %.1f/s\n", byOp[opPost].size() / loadSeconds);
    if (o.salesOnly) std::printf("saves and posts: %.1f/s\n", byOp[opPost].size() / loadSeconds);
    if (const double sales = static_cast<double>(byOp[opPost].size()); sales > 0) {
        auto per = [&](std::int64_t a, std::int64_t b) { return static_cast<double>(b - a) / sales; };
        std::printf("per sale posted (the load's whole work divided): %.1f transactions, %.1f pages written, %.1f marked, "
                    "%.0f fetched, server CPU %.1f ms (server CPU %.0f %% of one core over the load)\n",
                    per(before.db.transactions, after.db.transactions), per(before.db.pages.writes, after.db.pages.writes),
                    per(before.db.pages.marks, after.db.pages.marks), per(before.db.pages.fetches, after.db.pages.fetches),
                    (after.cpuMs - before.cpuMs) / sales, (after.cpuMs - before.cpuMs) / 10.0 / loadSeconds);
    }
    {
        // Older versions the load made (records updated or deleted) and collection did not remove:
        // cooperative collection removes them only when a later transaction reads the record, so
        // rows nobody reads again keep theirs.
        std::string line;
        for (const auto& [table, end] : endTables) {
            const auto before = loadTables.count(table) ? loadTables.at(table) : TableWork{};
            const double made = end.madeOld - before.madeOld, left = made - (end.removed - before.removed);
            if (made < 100) continue;
            char cell[96];
            std::snprintf(cell, sizeof cell, " %s %.0f of %.0f;", table.c_str(), left, made);
            line += cell;
        }
        std::printf("older record versions the load made and left to collection:%s\n", line.c_str());
    }
    for (const Op op : {opSave, opPost, opNewBill, opGoods}) {
        if (byMinute[op].empty()) continue;
        std::printf("%s p50 by minute:", kOpNames[op]);
        for (auto& [m, v] : byMinute[op]) std::printf(" %.1f", Percentile(v, 0.5));
        std::printf(" ms\n");
    }
    for (const auto& [kind, n] : shared.errors) std::printf("error x%ld: %s\n", n, kind.c_str());

    // memory: warm = a minute into the load (or the first sample)
    const double warm = memory.empty() ? loggedInMb : memory[std::min<std::size_t>(5, memory.size() - 1)].second;
    const double half = memory.empty() ? loggedInMb : memory[memory.size() / 2].second;
    std::printf("\nresident memory: start %.1f MB, logged in %.1f MB, warm (60 s) %.1f MB, half time %.1f MB, end %.1f MB: "
                "second half %+.1f %%\n",
                startMb, loggedInMb, warm, half, endMb, half > 0 ? (endMb / half - 1) * 100 : 0);
    // A window of the load by the 10 s samples (those from `from` s to `to` s): where it began and
    // ended, its lowest and highest.
    struct Window {
        double first = 0, last = 0, low = 0, high = 0;
        bool any = false;
    };
    const auto window = [&](double from, double to) {
        Window w;
        for (const auto& [at, m] : memory) {
            if (at < from || at > to) continue;
            if (!w.any) w.first = w.low = w.high = m;
            w.any = true;
            w.last = m;
            w.low = std::min(w.low, m);
            w.high = std::max(w.high, m);
        }
        return w;
    };
    const auto change = [](double from, double to) { return from > 0 ? (to / from - 1) * 100 : 0; };
    for (const bool second : {false, true}) {
        const double mid = o.seconds / 2.0;
        const Window w = second ? window(mid + 1e-9, 1e18) : window(0, mid);
        if (w.any)
            std::printf("  %s half: %.1f MB -> %.1f MB (%+.1f %%), lowest %.1f MB, highest %.1f MB\n", second ? "second" : "first",
                        w.first, w.last, change(w.first, w.last), w.low, w.high);
    }
    // The goal's window: the last third of the load, its highest sample against its lowest.
    if (const Window w = window(o.seconds * 2.0 / 3, 1e18); w.any)
        std::printf("  last third: %.1f MB -> %.1f MB (%+.1f %%), lowest %.1f MB, highest %.1f MB: %+.1f %%, goal within "
                    "5 %%: %s\n",
                    w.first, w.last, change(w.first, w.last), w.low, w.high, change(w.low, w.high),
                    w.high <= w.low * 1.05 ? "met" : "not met");
    for (int s = 10; s <= o.linger; s += 10) {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::printf("  %3d s after the clients left: %.1f MB\n", s, mb());
    }
    const double afterMb = mb();
    std::printf("a minute after the clients left: %.1f MB = %.2f x warm\n", afterMb, warm > 0 ? afterMb / warm : 0);

    // every acknowledged posting must be in the database
    const std::string list = "/tmp/kvbench-load-posted-" + std::to_string(server) + ".txt";
    {
        std::ofstream out(list);
        for (auto id : shared.posted) out << id << "\n";
    }
    const std::string command = "verify " + list + "\n";
    if (write(toServer[1], command.data(), command.size()) > 0) std::printf("database: %s\n", ReadLine(fromServer[0]).c_str());
    std::remove(list.c_str());
    close(toServer[1]);
    int status = 0;
    waitpid(server, &status, 0);
    return errors == 0 ? 0 : 1;
}
