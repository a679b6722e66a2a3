#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

// The store's run and the bare baseline's timed as pairs, for a benchmark with work of its own
// around each pair (checks, teardown). The second of a pair finds the pages the first read still
// warm: the order alternates.
class QSBenchPair {
public:
    template <typename Store, typename Bare> void run(Store&& runStore, Bare&& runBare)
    {
        if (_storeFirst) {
            timed(runStore, _storeSeconds);
            timed(runBare, _bareSeconds);
        } else {
            timed(runBare, _bareSeconds);
            timed(runStore, _storeSeconds);
        }
        _storeFirst = !_storeFirst;
    }

    // Prints both per iteration in `unit` ("ms" or "us") as "store_<unit>" and "bare_<unit>",
    // with "vs_bare" = store / bare.
    void report(benchmark::State& state, const std::string& unit) const
    {
        const double scale = unit == "us" ? 1e6 : 1e3;
        const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["store_" + unit] = _storeSeconds * scale / iterations;
        state.counters["bare_" + unit] = _bareSeconds * scale / iterations;
        state.counters["vs_bare"] = _bareSeconds > 0 ? _storeSeconds / _bareSeconds : 0;
    }

private:
    template <typename Run> static void timed(Run& run, double& seconds)
    {
        const auto started = std::chrono::steady_clock::now();
        run();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }

    double _storeSeconds = 0;
    double _bareSeconds = 0;
    bool _storeFirst = true;
};

// Times the store's run beside the bare baseline's, one pair per iteration, and reports them
// as QSBenchPair::report does.
template <typename Store, typename Bare>
void QSBenchInterleavedPairs(benchmark::State& state, const std::string& unit, Store runStore, Bare runBare)
{
    QSBenchPair pair;
    for (auto _ : state) {
        pair.run(runStore, runBare);
    }
    pair.report(state, unit);
}
