// How long creating an account set takes on the embedded engine: every built-in step (tables,
// seed rows) and, separately, with the demo data; against the baseline of creating an empty
// database of the same page size and character set. The goal for the steps is well under 2 s.
#include "zembra/db/steps.hpp"
#include "zembra/fb/attachment.hpp"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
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

std::map<std::string, double>& meanSeconds() {
    static std::map<std::string, double> m;
    return m;
}

template <class Create>
void run(benchmark::State& state, const std::string& name, Create create) {
    Folder folder;
    int n = 0;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string file = (folder.path / ("set" + std::to_string(n++) + ".QDB")).string();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        create(file);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        std::filesystem::remove(file);
        state.ResumeTiming();
    }
    meanSeconds()[name] = total / n;
}

void BM_EmptyDatabase(benchmark::State& state) {
    run(state, "empty", [](const std::string& file) { fb::Attachment::create(file).detach(); });
}

void BM_AccountSet(benchmark::State& state) {
    run(state, "steps", [](const std::string& file) { db::createDatabase(file, false); });
}

void BM_DemoAccountSet(benchmark::State& state) {
    run(state, "demo", [](const std::string& file) { db::createDatabase(file, true); });
}

BENCHMARK(BM_EmptyDatabase)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AccountSet)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DemoAccountSet)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& m = meanSeconds();
    if (m.count("empty") && m.count("steps")) {
        std::cout << "account set from " << db::builtInSteps().size() << " steps: " << m["steps"] << " s (goal < 2 s), "
                  << m["steps"] / m["empty"] << " x an empty database\n";
    }
    if (m.count("demo")) std::cout << "demo account set: " << m["demo"] << " s\n";
    return 0;
}
