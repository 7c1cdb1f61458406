// kvSystem's lookup tables on an account set with 10,000 partners: LoadAllLookups end to end
// against the raw GetLookups call with its answer decoded, and a partner's name by id in the loaded
// table against a hash map of the same names.
#include "demo_server.hpp"
#include "ratio_reporter.hpp"

#include "hckvSystemController.hpp"

#include "kv/client/Framework.hpp"

#include "zembra/data/stream.hpp"

#include <QApplication>

#include <random>
#include <unordered_map>

namespace bench = zembra::bench;
namespace rm = zembra::remoting;
using namespace kv::client;

namespace {

// Shared by all four benchmarks: the first call of Lookup() fills all three, and later calls find
// server set and skip the set-up. partnerIds holds copies of the ids, so reloading the tables
// leaves it usable.
std::unique_ptr<bench::DemoServer> server;
std::unique_ptr<TkvModuleManager> manager;
std::vector<std::int64_t> partnerIds;

// Called ahead of each timing loop, so the first benchmark to run pays for the set-up outside its
// measured time.
kv::sysmodule::TdmLookup& Lookup() {
    if (!server) {
        server = std::make_unique<bench::DemoServer>("kvbench-lookups-");
        auto att = server->served.Attach();
        // The counter gives the codes B0 to B9999, while the ids come from the generator and are
        // therefore read back from the loaded table below. The rows are in place before the first
        // load.
        att.executeImmediate(
            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 10000) DO BEGIN "
            "INSERT INTO PARTNER (ID_, CODE_, NAME_, PY_, PARTNERCLASS_ID, STOPED, MAKERID) VALUES "
            "(GEN_ID(GEN_KESTREL_ID, 1), 'B' || :I, '批量往来单位' || :I, 'PLWLDW', 10405, 0, 0); I = I + 1; END END");
        server->start();
        manager = std::make_unique<TkvModuleManager>(std::filesystem::path("/nonexistent"));
        TkvFramework::InitFramework(*manager);
        // Address and interface provider are set before TryLogin, and the port is read once the
        // server has started. TryLogin hands back a reason only when it refuses, which ends the
        // set-up with an exception.
        Framework().SetServer("127.0.0.1", server->served.Module().Port());
        Framework().SetInterfaceProvider(kv::sysmodule::StartSystemModule());
        TkvLoginRequest r{"127.0.0.1", server->served.Module().Port(), "Demo", "0", "admin"};
        if (auto refusal = LoginObject().TryLogin(r)) throw std::runtime_error(refusal->toStdString());
        Framework().StopEvents();
        // This load lets the name benchmarks run alone under a filter, without BM_LoadAllLookups
        // before them.
        kv::sysmodule::SystemGlobals().dmLookup->LoadAllLookups();
        auto& partners = kv::sysmodule::SystemGlobals().dmLookup->GetTableByName("tbl_PARTNER")->Data();
        const int id = partners.fieldIndex("Id_");
        for (const auto& row : partners.rows()) partnerIds.push_back(row.values[static_cast<std::size_t>(id)].asInt64());
        // Shuffling keeps lookups from following the row order, which would favour sequential
        // memory access. The fixed seed repeats the same order from run to run.
        std::shuffle(partnerIds.begin(), partnerIds.end(), std::mt19937(7));
    }
    return *kv::sysmodule::SystemGlobals().dmLookup;
}

void BM_RawGetLookups(benchmark::State& state) {
    auto& lookup = Lookup();
    ::kvLibrary::StringArray names;
    // The name list is built before the loop, so only the call and the decoding are timed.
    for (auto* t : lookup.Tables())
        if (t->Tag == 0) names.push_back(t->LogicalName().toStdString());
    auto& service = ServiceProxy().GetLookupService();
    for (auto _ : state) benchmark::DoNotOptimize(zembra::data::readDatasets(service.GetLookups(names, std::nullopt)));
}

void BM_LoadAllLookups(benchmark::State& state) {
    auto& lookup = Lookup();
    for (auto _ : state) lookup.LoadAllLookups();
}

void BM_HashMapName(benchmark::State& state) {
    auto& table = *Lookup().GetTableByName("tbl_PARTNER");
    std::unordered_map<std::int64_t, QString> names;
    // The names come from the lookup table itself, so both name benchmarks search the same ids.
    for (std::int64_t id : partnerIds) names.emplace(id, table.NameOf(id));
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps: after the last id the modulo returns to the first, so any number of
        // iterations works.
        auto it = names.find(partnerIds[i++ % partnerIds.size()]);
        QString name = it == names.end() ? QString() : it->second;
        benchmark::DoNotOptimize(name);
    }
}

void BM_TableNameById(benchmark::State& state) {
    auto& table = *Lookup().GetTableByName("tbl_PARTNER");
    std::size_t i = 0;
    for (auto _ : state) {
        QString name = table.NameOf(partnerIds[i++ % partnerIds.size()]);
        benchmark::DoNotOptimize(name);
    }
}

// Real time counts here because the server's work happens outside the calling thread, whose CPU
// time would miss it.
BENCHMARK(BM_RawGetLookups)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_LoadAllLookups)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_HashMapName)->Unit(benchmark::kNanosecond)->MinTime(0.5);
BENCHMARK(BM_TableNameById)->Unit(benchmark::kNanosecond)->MinTime(0.5);

} // namespace

int main(int argc, char** argv) {
    // Qt reads the platform when QApplication is constructed, so the default must be set first. A
    // value already given in the environment is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // Qt sees only the program name, leaving the benchmark options to initialize. QApplication
    // keeps a reference to this count, so it has to outlive app.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    bench::initialize(argc, argv, 5);
    const auto medians = bench::runBenchmarks();
    bench::printRatios(medians, "BM_RawGetLookups", {"BM_LoadAllLookups"},
                       "LoadAllLookups with 10,000 partners, as a ratio to the raw GetLookups call decoded (goal at most 1.3 x):");
    bench::printRatios(medians, "BM_HashMapName", {"BM_TableNameById"},
                       "A partner's name by id in the lookup table, as a ratio to a hash map (goal at most 2 x):");
    // The client side is shut down while the server still exists; the server goes last.
    kv::sysmodule::StopSystemModule();
    TkvFramework::Done();
    server.reset();
    return 0;
}
