#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

// Times the store's run beside the bare baseline's, one pair per iteration, and prints both
// per iteration in `unit` ("ms" or "us") as "store_<unit>" and "bare_<unit>", with
// "vs_bare" = store / bare. The second of a pair finds the pages the first read still warm:
// the order alternates.
template <typename Store, typename Bare>
void QSBenchInterleavedPairs(benchmark::State& state, const std::string& unit, Store runStore, Bare runBare)
{
    double storeSeconds = 0;
    double bareSeconds = 0;
    const auto timed = [](auto& run, double& seconds) {
        const auto started = std::chrono::steady_clock::now();
        run();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    bool storeFirst = true;
    for (auto _ : state) {
        if (storeFirst) {
            timed(runStore, storeSeconds);
            timed(runBare, bareSeconds);
        } else {
            timed(runBare, bareSeconds);
            timed(runStore, storeSeconds);
        }
        storeFirst = !storeFirst;
    }
    const double scale = unit == "us" ? 1e6 : 1e3;
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["store_" + unit] = storeSeconds * scale / iterations;
    state.counters["bare_" + unit] = bareSeconds * scale / iterations;
    state.counters["vs_bare"] = bareSeconds > 0 ? storeSeconds / bareSeconds : 0;
}
