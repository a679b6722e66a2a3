#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

// Our run and the bare baseline's timed as pairs, for a benchmark with work of its own around
// each pair (checks, teardown). The second of a pair finds the caches the first warmed: the order
// alternates.
class BSBenchPair {
public:
    template <typename Ours, typename Bare> void run(Ours&& runOurs, Bare&& runBare)
    {
        if (_oursFirst) {
            timed(runOurs, _oursSeconds);
            timed(runBare, _bareSeconds);
        } else {
            timed(runBare, _bareSeconds);
            timed(runOurs, _oursSeconds);
        }
        _oursFirst = !_oursFirst;
    }

    // Prints both per iteration in `unit` ("ms" or "us") as "<ours>_<unit>" ("store_ms", say) and
    // "bare_<unit>", with "vs_bare" = ours / bare.
    void report(benchmark::State& state, const std::string& unit, const std::string& ours = "store") const
    {
        const double scale = unit == "us" ? 1e6 : 1e3;
        const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters[ours + "_" + unit] = _oursSeconds * scale / iterations;
        state.counters["bare_" + unit] = _bareSeconds * scale / iterations;
        state.counters["vs_bare"] = _bareSeconds > 0 ? _oursSeconds / _bareSeconds : 0;
    }

private:
    template <typename Run> static void timed(Run& run, double& seconds)
    {
        const auto started = std::chrono::steady_clock::now();
        run();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }

    double _oursSeconds = 0;
    double _bareSeconds = 0;
    bool _oursFirst = true;
};

// Times our run beside the bare baseline's, one pair per iteration, and reports them as
// BSBenchPair::report does.
template <typename Ours, typename Bare>
void BSBenchInterleavedPairs(
    benchmark::State& state, const std::string& unit, Ours runOurs, Bare runBare, const std::string& ours = "store")
{
    BSBenchPair pair;
    for (auto _ : state) {
        pair.run(runOurs, runBare);
    }
    pair.report(state, unit, ours);
}
