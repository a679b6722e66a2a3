/*
 * Starts a program in its own process group, with an adjusted environment and its output sent to
 * files, then polls for its end. The constructor prepares arguments, environment and files before
 * it forks. waitForExit reaps the child and keeps the result in _status, which the destructor,
 * isRunning and signal rely on.
 */
#include "RQXTestProcess.h"

#include "BSTestSupport.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Makes file names unique within one process; as a plain int it needs constructors to run one at a
// time.
int counter = 0;

} // namespace

RQXTestProcess::RQXTestProcess(std::vector<std::string> arguments, Options options)
{
    if (arguments.empty() || options.outputDirectory.empty())
        throw std::invalid_argument("RQXTestProcess needs a program and an output directory");
    // For /b/tool in process 4711 the first child gets the stem tool-4711-1, so parallel test
    // processes can share a directory.
    const std::string stem = std::filesystem::path(arguments[0]).filename().string() + "-" + std::to_string(::getpid())
        + "-" + std::to_string(++counter);
    _stdout = options.outputDirectory / (stem + ".out");
    _stderr = options.outputDirectory / (stem + ".err");

    // Everything the child needs is prepared before fork: the child only calls
    // async-signal-safe functions.
    std::map<std::string, std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos) environment[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : options.environment) {
        if (value)
            environment[key] = *value;
        else
            environment.erase(key);
    }
    std::vector<std::string> envStrings;
    for (const auto& [key, value] : environment) envStrings.push_back(key + "=" + value);
    std::vector<char*> envp;
    // The pointers refer into envStrings, so it must be complete first: growth would move the
    // strings.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int out = ::open(_stdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(_stderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || devnull < 0) throw std::runtime_error("cannot open the output files of a test process");
    if (options.uid) {
        ::fchown(out, *options.uid, options.gid.value_or(*options.uid));
        ::fchown(err, *options.uid, options.gid.value_or(*options.uid));
    }

    _pid = ::fork();
    if (_pid == 0) {
        ::dup2(devnull, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // A signal mask survives fork and exec, so signals blocked in the test would stay blocked
        // in the program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::setpgid(0, 0);
        // The group changes first, because after setuid the process may no longer have the right
        // to change it. Exit status 126 marks a failure here, 127 a failed execve.
        if (options.gid && ::setgid(*options.gid) != 0) ::_exit(126);
        if (options.uid && ::setuid(*options.uid) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // Parent and child both set the group, so it exists whichever runs first and kill(-_pid) finds
    // it.
    if (_pid > 0) ::setpgid(_pid, _pid);
    ::close(out);
    ::close(err);
    ::close(devnull);
    if (_pid < 0) throw std::runtime_error("fork failed");
}

RQXTestProcess::~RQXTestProcess()
{
    // The system may reuse a reaped pid, so nothing is killed once _status is set.
    if (_pid > 0 && !_status) {
        // The whole process group: a supervisor's children go with it.
        ::kill(-_pid, SIGKILL);
        waitForExit(10);
    }
}

std::optional<int> RQXTestProcess::waitForExit(double timeoutSeconds)
{
    // waitpid hands out a child's status only once, so later calls need the kept value.
    if (_status) return _status;
    BSTestWaiter().waitUntil(
        [&] {
            int status = 0;
            pid_t r = ::waitpid(_pid, &status, WNOHANG);
            if (r == _pid) {
                // exit(3) gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137.
                _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            return r < 0;
        },
        timeoutSeconds);
    return _status;
}

bool RQXTestProcess::isRunning() { return !waitForExit(0).has_value(); }

void RQXTestProcess::signal(int signalNumber)
{
    if (_pid > 0 && !_status) ::kill(_pid, signalNumber);
}

std::string RQXTestProcess::standardOutput() const { return readFile(_stdout); }
std::string RQXTestProcess::standardError() const { return readFile(_stderr); }

std::filesystem::path RQXTestProgramPath(const std::string& name)
{
    const char* build = std::getenv("ZOVIDA_BUILD_DIR");
    if (!build) throw std::runtime_error("ZOVIDA_BUILD_DIR is not set");
    return std::filesystem::path(build) / "bin" / name;
}

RQXTestRunResult RQXTestRun(
    std::vector<std::string> arguments, const RQXTestProcess::Options& options, double timeoutSeconds)
{
    RQXTestProcess process(std::move(arguments), options);
    RQXTestRunResult result;
    // Without a status in time the result is -1 and the output is what was written so far; the
    // destructor then kills the group.
    result.status = process.waitForExit(timeoutSeconds).value_or(-1);
    result.output = process.standardOutput();
    result.errorOutput = process.standardError();
    return result;
}
