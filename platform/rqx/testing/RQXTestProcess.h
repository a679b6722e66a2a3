#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A child process for tests: started with the test's environment plus overrides, its standard
// output and error written to files, waited for with a time-out, killed when the object ends.
class RQXTestProcess final {
public:
    struct Options {
        std::map<std::string, std::optional<std::string>> environment; // nullopt unsets
        std::filesystem::path outputDirectory; // required
        std::optional<uid_t> uid; // run as this user (root only)
        std::optional<gid_t> gid;
    };

    RQXTestProcess(std::vector<std::string> arguments, Options options);
    ~RQXTestProcess();
    RQXTestProcess(const RQXTestProcess&) = delete;
    RQXTestProcess& operator=(const RQXTestProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return _pid; }
    // The exit status (or 128 + signal) once the process ended within the time; nullopt otherwise.
    std::optional<int> waitForExit(double timeoutSeconds);
    [[nodiscard]] bool isRunning();
    void signal(int signalNumber);

    [[nodiscard]] std::string standardOutput() const;
    [[nodiscard]] std::string standardError() const;

private:
    pid_t _pid = -1;
    std::optional<int> _status;
    std::filesystem::path _stdout;
    std::filesystem::path _stderr;
};

// Path of a program the build made: $ZOVIDA_BUILD_DIR/bin/<name>.
std::filesystem::path RQXTestProgramPath(const std::string& name);

// Runs a program to its end and gives its exit status and standard output.
struct RQXTestRunResult {
    int status = -1;
    std::string output;
    std::string errorOutput;
};
RQXTestRunResult RQXTestRun(
    std::vector<std::string> arguments, const RQXTestProcess::Options& options, double timeoutSeconds = 30);
