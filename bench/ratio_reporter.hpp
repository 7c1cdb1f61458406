#pragma once

// What the benchmark programs share: a reporter that keeps each benchmark's median time, the
// default arguments for a busy machine (repeat, interleave, compare medians) and ratio printing.

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace zembra::bench {

// Keeps the console output and remembers each benchmark's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            real[run.run_name.function_name] = run.GetAdjustedRealTime();
            cpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
            for (const auto& [key, counter] : run.counters) counters[run.run_name.function_name][key] = counter.value;
        }
    }
    std::map<std::string, double> real, cpu;
    std::map<std::string, std::map<std::string, double>> counters;
};

// Initialises Google Benchmark; without arguments it repeats each benchmark `repetitions` times,
// interleaved, and reports the aggregates only.
inline void initialize(int argc, char** argv, int repetitions) {
    std::vector<char*> args(argv, argv + argc);
    std::string defaults[] = {"--benchmark_repetitions=" + std::to_string(repetitions),
                              "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true"};
    if (argc == 1)
        for (std::string& d : defaults) args.push_back(d.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

// The median times of a run, per benchmark function, in the unit each benchmark reports.
struct Medians {
    std::map<std::string, double> real, cpu;
    std::map<std::string, std::map<std::string, double>> counters;  // the median of each counter
    // A benchmark's counter, 0 when it has none.
    double counter(const std::string& benchmark, const std::string& key) const {
        const auto b = counters.find(benchmark);
        if (b == counters.end()) return 0;
        const auto c = b->second.find(key);
        return c == b->second.end() ? 0 : c->second;
    }
};

// Runs the benchmarks chosen on the command line (after initialize) and returns their medians.
inline Medians runBenchmarks() {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return {std::move(reporter.real), std::move(reporter.cpu), std::move(reporter.counters)};
}

// Prints under the heading each named benchmark's median real time as a ratio to the base's.
inline void printRatios(const Medians& m, const std::string& base, std::initializer_list<const char*> names,
                        const std::string& heading) {
    auto b = m.real.find(base);
    if (b == m.real.end() || b->second <= 0) return;
    std::cout << "\n" << heading << "\n";
    for (const char* what : names)
        if (auto t = m.real.find(what); t != m.real.end()) std::cout << "  " << what << ": " << t->second / b->second << "\n";
}

} // namespace zembra::bench
