// Zovida headless on the decade profile (the demo year and ten years of heart rate every
// minute, 5.26 million readings more) beside the demo year alone: a script taps into every
// screen the demo visits, and for each step the program reports the time from the tap to the
// first frame of the still picture, the screen with its data (ZOVIDA_REPORT_FRAME_TIMES,
// headless: frames drawn as a display would, without a screenshot's own cost). Runs alternate
// year and decade, in pairs. Goal: every step within 100 ms on the decade. Beside them, the
// program's peak memory (resident) for a launch alone and for a launch and five screens, on
// both profiles, in pairs too: the decade should cost at most a few megabytes more. The profiles
// are built through the generator and the store's API by the benchmark and removed after it.
#include "BSDate.h"
#include "BSTestSupport.h"
#include "HDDemoDataGenerator.h"
#include "QSHealthStore.h"
#include "QSHeartRateReadings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::filesystem::path kBin = std::filesystem::path(ZOVIDA_BENCH_BUILD_DIR) / "bin";
constexpr int kRounds = 3;
constexpr double kGoalMilliseconds = 100;

// The first run's screens, passed once on each profile before anything is measured.
const char* const kFirstRunScript = "animations off\ntap Next\ntap Continue\ntap \"Not Now\"\ntap-if \"Not Now\"\n"
                                    "tap \"Get Started\"\nwait 2\ntap-alert Share\n";

// Every screen the demo visits, each reached by a tap. It begins at the Health Data tab's root
// (a tab tapped twice) and ends there, since a launch restores where the last one ended.
const char* const kScreensScript = R"(animations off
tap-tab 0
tap-tab 0
tap-tab 1
tap-tab 2
tap-tab 3
tap-tab 0
tap Activity
scroll 600
tap Steps
back
back
tap Vitals
scroll 300
tap "Heart Rate"
tap-point 50 84
tap-point 141 84
tap-point 233 84
tap-point 325 84
tap "Show All Data"
tap-point 180 200
back
back
tap "Data Sources & Access"
back
back
back
tap-tab 2
tap "Uninstalled Apps"
back
tap "Alex's Phone"
back
tap "Alex's Watch"
back
tap-tab 0
tap Profile
tap "Export Health Data"
tap-alert Cancel
tap Done
tap-tab 0
)";

// A launch that settles on the tab it restores, and one that opens five screens after it.
const char* const kLaunchScript = "animations off\nwait 2\n";
const char* const kFiveScreensScript
    = "animations off\ntap-tab 0\ntap-tab 0\ntap-tab 1\ntap-tab 2\ntap-tab 3\ntap-tab 0\ntap Activity\n"
      "scroll 600\ntap Steps\nwait 2\nback\nback\n";

// Runs a program with `environment` added, its standard error into `errors`; its exit status,
// or nullopt when it did not end within `timeout` seconds (it is killed then). `peakMegabytes`,
// when given, receives the program's peak resident memory.
std::optional<int> run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
    const std::filesystem::path& errors, double timeout, double* peakMegabytes = nullptr)
{
    // Everything the child needs is made before the fork: between fork and exec only calls
    // that allocate nothing.
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        if (!environment.count(entry.substr(0, entry.find('=')))) {
            variables.push_back(entry);
        }
    }
    for (const auto& [key, value] : environment) {
        variables.push_back(key + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const std::string log = errors.string();
    const pid_t child = fork();
    if (child < 0) {
        return std::nullopt;
    }
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (quiet < 0 || err < 0) {
            _exit(127);
        }
        dup2(quiet, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (peakMegabytes) {
        *peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024; // kilobytes on Linux
    }
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One profile with its own settings and data folders, its first run passed.
struct ScreensProfile {
    BSTestTemporaryDirectory home{"zovida-screens-bench"};
    std::map<std::string, std::string> environment;
    std::string error;

    explicit ScreensProfile(bool decade)
    {
        const std::string profile = (home.path() / "profile").string();
        environment = {{"ZOVIDA_HEALTH_PROFILE", profile}, {"XDG_CONFIG_HOME", (home.path() / "config").string()},
            {"XDG_DATA_HOME", (home.path() / "data").string()}, {"LANG", "en_US.UTF-8"}};
        std::filesystem::create_directories(home.path() / "profile");
        HDGenerateDemoDataOrAbort(profile, 365);
        if (decade) {
            // A heart-rate reading every minute for ten years, up to the last whole minute.
            const double now = BSDate::now().timeIntervalSinceReferenceDate();
            QSHealthStore store(profile);
            QSSaveHeartRateReadings(store, 3652, 3652 * 1440, BSDate(std::floor(now / 60) * 60));
        }
        std::ofstream(home.path() / "first-run.txt") << kFirstRunScript;
        std::ofstream(home.path() / "screens.txt") << kScreensScript;
        std::ofstream(home.path() / "launch.txt") << kLaunchScript;
        std::ofstream(home.path() / "five-screens.txt") << kFiveScreensScript;
        const auto status
            = run({(kBin / "Zovida").string(), "--headless", "--script", (home.path() / "first-run.txt").string()},
                environment, home.path() / "first-run.log", 300);
        if (status != 0) {
            error = "the headless first run failed: " + contents(home.path() / "first-run.log");
        }
    }

    // One run of the screens' script: each step's time to its still frame, in milliseconds, by
    // the step's line; empty with `error` set when the run failed.
    std::map<int, double> measure()
    {
        std::map<std::string, std::string> timed = environment;
        timed["ZOVIDA_REPORT_FRAME_TIMES"] = "1";
        const auto log = home.path() / "screens.log";
        const auto status
            = run({(kBin / "Zovida").string(), "--headless", "--script", (home.path() / "screens.txt").string()}, timed,
                log, 600);
        std::map<int, double> times;
        std::istringstream lines(contents(log));
        for (std::string line; std::getline(lines, line);) {
            // "Zovida: line 12: tap Steps: still frame 23.40 ms, first frame ..."
            const auto at = line.find(": line ");
            const auto still = line.rfind(": still frame ");
            if (at == std::string::npos || still == std::string::npos) {
                continue;
            }
            times[std::stoi(line.substr(at + 7))] = std::stod(line.substr(still + 14));
        }
        if (status != 0) {
            error = "the screens' script failed: " + contents(log);
            times.clear();
        }
        return times;
    }

    // The peak resident memory of one headless run of `script` (a file in the home), in
    // megabytes; nullopt with `error` set when the run failed.
    std::optional<double> peakMemory(const std::string& script)
    {
        const auto log = home.path() / (script + ".log");
        double megabytes = 0;
        const auto status = run({(kBin / "Zovida").string(), "--headless", "--script", (home.path() / script).string()},
            environment, log, 300, &megabytes);
        if (status != 0) {
            error = "the script " + script + " failed: " + contents(log);
            return std::nullopt;
        }
        return megabytes;
    }
};

struct MemoryFigures {
    const char* name;
    const char* script;
    std::vector<double> year;
    std::vector<double> decade;
};

struct StepFigures {
    std::string text;
    std::vector<double> year;
    std::vector<double> decade;
};

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The script's steps that are timed, by line, as the program reports them.
std::map<int, StepFigures> timedSteps()
{
    std::map<int, StepFigures> steps;
    std::istringstream lines(kScreensScript);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (!line.empty() && line.rfind("animations", 0) != 0) {
            steps[number].text = line;
        }
    }
    return steps;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    auto steps = timedSteps();
    std::vector<MemoryFigures> memory = {
        {"BM_PeakMemoryOfALaunch", "launch.txt", {}, {}},
        {"BM_PeakMemoryOfALaunchAndFiveScreens", "five-screens.txt", {}, {}},
    };
    std::string error;
    {
        ScreensProfile year(false);
        ScreensProfile decade(true);
        error = !year.error.empty() ? year.error : decade.error;
        for (int round = 0; round < kRounds && error.empty(); ++round) {
            for (auto* profile : {&year, &decade}) {
                const auto times = profile->measure();
                if (!profile->error.empty()) {
                    error = profile->error;
                    break;
                }
                for (auto& [line, figures] : steps) {
                    const auto found = times.find(line);
                    if (found != times.end()) {
                        (profile == &year ? figures.year : figures.decade).push_back(found->second);
                    }
                }
            }
        }
        for (int round = 0; round < kRounds && error.empty(); ++round) {
            for (auto& figures : memory) {
                for (auto* profile : {&year, &decade}) {
                    const auto megabytes = profile->peakMemory(figures.script);
                    if (!megabytes) {
                        error = profile->error;
                        break;
                    }
                    (profile == &year ? figures.year : figures.decade).push_back(*megabytes);
                }
            }
        }
    }
    for (const auto& figures : memory) {
        benchmark::RegisterBenchmark(figures.name, [figures = figures, error](benchmark::State& state) {
            if (!error.empty() || figures.decade.empty() || figures.year.empty()) {
                state.SkipWithError(error.empty() ? "no run ended" : error.c_str());
                return;
            }
            for (auto _ : state) { }
            const double year = median(figures.year), decade = median(figures.decade);
            state.counters["year_MB"] = year;
            state.counters["decade_MB"] = decade;
            state.counters["decade_over_year_MB"] = decade - year;
        })->Iterations(1);
    }
    for (const auto& [line, figures] : steps) {
        const std::string name = "BM_ScreenStillFrameAfterTap/" + std::to_string(line) + ":" + figures.text;
        benchmark::RegisterBenchmark(name.c_str(),
            [figures = figures, error](benchmark::State& state) {
                if (!error.empty() || figures.decade.empty() || figures.year.empty()) {
                    state.SkipWithError(error.empty() ? "the step reported no frames" : error.c_str());
                    return;
                }
                size_t next = 0;
                for (auto _ : state) {
                    state.SetIterationTime(figures.decade[next++ % figures.decade.size()] / 1000);
                }
                const double year = median(figures.year), decade = median(figures.decade);
                state.counters["year_ms"] = year;
                state.counters["decade_ms"] = decade;
                state.counters["vs_year"] = year > 0 ? decade / year : 0;
                state.counters["within_100ms"] = decade <= kGoalMilliseconds ? 1 : 0;
            })
            ->UseManualTime()
            ->Iterations(kRounds)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return error.empty() ? 0 : 1;
}
