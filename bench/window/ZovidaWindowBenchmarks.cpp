// Zovida in a real window under Xvfb, on a demo profile: how long from a click on a tab to the
// new frame's upload (as the program measures it: from taking the input event to the texture
// upload), and how much processor time an idle window takes.
#include "BSTestSupport.h"
#include "TKWindowTesting.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <unistd.h>

namespace {

const std::filesystem::path kBin = std::filesystem::path(ZOVIDA_BENCH_BUILD_DIR) / "bin";

// A demo profile whose first-run flow is over, and Zovida on it in a window.
class Session {
public:
    Session()
    {
        char pattern[] = "/tmp/zovida-window-bench-XXXXXX";
        if (!mkdtemp(pattern)) return;
        home = pattern;
        environment
            = {{"ZOVIDA_HEALTH_PROFILE", (home / "profile").string()}, {"XDG_CONFIG_HOME", (home / "config").string()},
                {"XDG_DATA_HOME", (home / "data").string()}, {"ZOVIDA_REPORT_FRAME_TIMES", "1"}};
        display = TKTestDisplay::start(&error);
        if (!display) return;
        if (TKTestRun({(kBin / "health-demo-data").string(), "--profile", (home / "profile").string(), "--days", "365",
                          "--seed", "1"},
                nullptr, environment, 300)
            != 0) {
            error = "health-demo-data failed";
            return;
        }
        std::ofstream(home / "first-run.txt") << "animations off\ntap Next\ntap Continue\ntap \"Not Now\"\ntap \"Get "
                                                 "Started\"\nwait 2\ntap-alert Share\n";
        if (TKTestRun({(kBin / "Zovida").string(), "--headless", "--script", (home / "first-run.txt").string()},
                nullptr, environment, 120)
            != 0) {
            error = "the headless first run failed";
            return;
        }
        zovida = std::make_unique<TKTestWindowProgram>(*display,
            std::vector<std::string>{(kBin / "Zovida").string(), "--screen", "375x667@2"}, environment,
            home / "window");
        if (!zovida->waitForWindow("Zovida", 60)) error = "no window: " + zovida->standardError();
    }
    ~Session()
    {
        zovida.reset();
        display.reset();
        std::error_code ignored;
        if (!home.empty()) std::filesystem::remove_all(home, ignored);
    }
    // The frame times the program reported so far, in milliseconds.
    [[nodiscard]] std::vector<double> frameTimes() const
    {
        std::vector<double> times;
        std::istringstream lines(zovida->standardError());
        for (std::string line; std::getline(lines, line);) {
            auto at = line.find(": frame ");
            if (at != std::string::npos) times.push_back(std::stod(line.substr(at + 8)));
        }
        return times;
    }
    // Processor time the program (or its main thread, which runs the window) used so far, in
    // clock ticks.
    [[nodiscard]] long cpuTicks(bool mainThreadOnly = false) const
    {
        std::string pid = std::to_string(zovida->pid());
        std::ifstream stat("/proc/" + pid + (mainThreadOnly ? "/task/" + pid : std::string()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        for (int index = 3; index <= 15 && fields >> field; ++index) {
            if (index == 14) utime = std::stol(field);
            if (index == 15) stime = std::stol(field);
        }
        return utime + stime;
    }

    std::filesystem::path home;
    std::map<std::string, std::string> environment;
    std::unique_ptr<TKTestDisplay> display;
    std::unique_ptr<TKTestWindowProgram> zovida;
    std::string error;
};

void BM_WindowTabClickToFrame(benchmark::State& state)
{
    Session session;
    if (!session.error.empty() || !session.zovida) {
        state.SkipWithError(session.error.empty() ? "no session" : session.error.c_str());
        return;
    }
    // The tab bar at scale 2: four tabs across 750 pixels, 50 pixels above the bottom.
    int tab = 0;
    std::vector<double> measured;
    for (auto _ : state) {
        tab = (tab + 1) % 4;
        size_t before = session.frameTimes().size();
        session.zovida->click({750.0 / 8 * (2 * tab + 1), 1334 - 50});
        std::vector<double> times;
        if (!BSTestWaiter().waitUntil([&] { return (times = session.frameTimes()).size() > before; }, 5.0)) {
            state.SkipWithError("no frame followed the click");
            return;
        }
        measured.push_back(times[before]);
        state.SetIterationTime(times[before] / 1000);
    }
    std::sort(measured.begin(), measured.end());
    state.counters["median_ms"] = measured[measured.size() / 2];
    state.counters["max_ms"] = measured.back();
}
BENCHMARK(BM_WindowTabClickToFrame)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_WindowIdleProcessorTime(benchmark::State& state)
{
    Session session;
    if (!session.error.empty() || !session.zovida) {
        state.SkipWithError(session.error.empty() ? "no session" : session.error.c_str());
        return;
    }
    // Let the launch's own work end before measuring.
    sleep(2);
    auto percent
        = [](long ticks) { return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / 5; };
    for (auto _ : state) {
        long before = session.cpuTicks(), mainBefore = session.cpuTicks(true);
        sleep(5);
        // The whole process (the health store's worker threads too) and the window's thread.
        state.counters["cpu_percent"] = percent(session.cpuTicks() - before);
        state.counters["window_thread_cpu_percent"] = percent(session.cpuTicks(true) - mainBefore);
    }
}
BENCHMARK(BM_WindowIdleProcessorTime)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
