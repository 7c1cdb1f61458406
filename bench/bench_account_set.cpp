// How long creating an account set takes on the embedded engine: every built-in step (tables,
// seed rows) and, separately, with the demo data; against the baseline of creating an empty
// database of the same page size and character set. The goal for the steps is well under 2 s.
#include "ratio_reporter.hpp"
#include "zembra/db/steps.hpp"
#include "zembra/fb/attachment.hpp"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

namespace {

using namespace zembra;

// A fresh folder per run, removed at the end.
struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zembra-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
        path = pattern;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

template <class Create>
void run(benchmark::State& state, Create create) {
    Folder folder;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string file = (folder.path / ("set" + std::to_string(n++) + ".QDB")).string();
        std::filesystem::remove(file);
        state.ResumeTiming();
        create(file);
    }
}

void BM_EmptyDatabase(benchmark::State& state) {
    run(state, [](const std::string& file) { fb::Attachment::create(file).detach(); });
}

void BM_AccountSet(benchmark::State& state) {
    run(state, [](const std::string& file) { db::createDatabase(file, false); });
}

void BM_DemoAccountSet(benchmark::State& state) {
    run(state, [](const std::string& file) { db::createDatabase(file, true); });
}

BENCHMARK(BM_EmptyDatabase)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AccountSet)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DemoAccountSet)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    bench::initialize(argc, argv, 5);
    auto t = bench::runBenchmarks().real;  // median milliseconds
    if (t.count("BM_EmptyDatabase") && t.count("BM_AccountSet"))
        std::cout << "account set from " << db::builtInSteps().size() << " steps: " << t["BM_AccountSet"] / 1000
                  << " s (goal: well under 2 s), " << t["BM_AccountSet"] / t["BM_EmptyDatabase"]
                  << " x an empty database\n";
    if (t.count("BM_DemoAccountSet")) std::cout << "demo account set: " << t["BM_DemoAccountSet"] / 1000 << " s\n";
    return 0;
}
