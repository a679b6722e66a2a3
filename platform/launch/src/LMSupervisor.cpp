/*
 * Runs one job on demand from a single poll loop. open() binds the service sockets and makes the
 * signal source, and must succeed before run(), which waits for signals and, depending on whether
 * a child exists, for connections or for control records from the job. Each pass first acts on due
 * timers, then sleeps until the next deadline or event. The job's records change the activity and
 * termination fields of State, and checkTimers turns those fields into messages and signals to the
 * child. A stop signal ends the loop, and stopChild then ends the job.
 */
#include "LMSupervisor.h"

#include "DQSignalSource.h"
#include "LMError.h"
#include "RQXServiceDirectory.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Seconds on the steady clock, so a change of the wall clock does not move a deadline.
double monotonicNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

struct LMSupervisor::State {
    LMJob job;
    Options options;
    std::vector<int> listenFds;
    std::vector<std::string> socketPaths;
    std::shared_ptr<DQSignalSource> signals;

    // -1 while no job runs; start() sets it, and reap() or stopChild() clears it.
    pid_t child = -1;
    int controlFd = -1;
    // Untracked until the job's first busy or idle record; a job that sends neither is not ended
    // for idleness.
    enum class Activity { Untracked, Busy, Idle } activity = Activity::Untracked;
    double idleSince = 0;
    bool terminating = false;
    bool acknowledged = false;
    bool termSent = false;
    double terminateSentAt = 0;

    std::optional<double> startInterval; // scaled seconds
    double nextIntervalStart = 0;

    void log(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        std::fprintf(stderr, "launch-manager: %s: %s\n", job.label.c_str(), text);
        std::fflush(stderr);
    }

    // Leaves child at -1 on failure, so a later connection or interval can try again.
    void start(const char* reason)
    {
        int pair[2];
        // SOCK_SEQPACKET keeps record boundaries, so one recv in readControl gives one message.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            log("cannot make the control channel: %s", std::strerror(errno));
            return;
        }
        const pid_t pid = ::fork();
        if (pid < 0) {
            log("cannot start %s: %s", job.program.c_str(), std::strerror(errno));
            ::close(pair[0]);
            ::close(pair[1]);
            return;
        }
        if (pid == 0) execChild(pair[1]); // never returns
        ::close(pair[1]);
        child = pid;
        controlFd = pair[0];
        activity = Activity::Untracked;
        terminating = acknowledged = termSent = false;
        log("started pid %d (%s)", static_cast<int>(pid), reason);
    }

    // In the forked child. The supervisor is single-threaded, so changing the environment here
    // is safe.
    [[noreturn]] void execChild(int control)
    {
        const int n = static_cast<int>(listenFds.size());
        std::vector<int> sources = listenFds;
        sources.push_back(control);
        std::vector<int> moved;
        // The descriptors first move out of the way to 100 and up, since a dup2 straight to 3, 4
        // and so on could overwrite a source still to be copied. Two services end at 3 and 4 and
        // the control channel at 5. dup2 also clears close-on-exec on the copies, so they survive
        // execv.
        for (int fd : sources) moved.push_back(::fcntl(fd, F_DUPFD, 100));
        for (size_t i = 0; i < moved.size(); ++i) ::dup2(moved[i], 3 + static_cast<int>(i));
        ::close_range(3 + static_cast<unsigned>(moved.size()), ~0u, 0);

        std::string names;
        for (size_t i = 0; i < job.services.size(); ++i) names += (i ? ":" : "") + job.services[i];
        ::setenv("LISTEN_FDS", std::to_string(n).c_str(), 1);
        ::setenv("LISTEN_FDNAMES", names.c_str(), 1);
        ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
        ::setenv("LAUNCH_CONTROL_FD", std::to_string(3 + n).c_str(), 1);
        for (const auto& [key, value] : job.environment) ::setenv(key.c_str(), value.c_str(), 1);

        auto redirect = [](const std::string& path, int target) {
            if (path.empty()) return;
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                ::dup2(fd, target);
                ::close(fd);
            }
        };
        redirect(job.standardOutPath, 1);
        redirect(job.standardErrorPath, 2);

        // The signal mask survives execv, so the job is given an empty one instead of the
        // supervisor's.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        std::vector<char*> argv;
        for (auto& a : job.arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(job.program.c_str(), argv.data());
        std::fprintf(stderr, "launch-manager: cannot run %s: %s\n", job.program.c_str(), std::strerror(errno));
        ::_exit(127);
    }

    void reap()
    {
        // Several exits can merge into one SIGCHLD, so this collects until no ended child is left.
        for (;;) {
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid <= 0) return;
            if (pid != child) continue;
            if (WIFEXITED(status))
                log("pid %d exited with status %d", static_cast<int>(pid), WEXITSTATUS(status));
            else
                log("pid %d ended by signal %d", static_cast<int>(pid), WTERMSIG(status));
            child = -1;
            if (controlFd >= 0) ::close(controlFd);
            controlFd = -1;
        }
    }

    void readControl(double now)
    {
        char buffer[128];
        const ssize_t n = ::recv(controlFd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) {
            // The job closed its end; it will be reaped when it exits.
            ::close(controlFd);
            controlFd = -1;
            return;
        }
        const std::string record(buffer, static_cast<size_t>(n));
        if (record == "busy") {
            activity = Activity::Busy;
        } else if (record == "idle") {
            // A repeated idle record keeps the first time, so it cannot push the idle time-out
            // back.
            if (activity != Activity::Idle) idleSince = now;
            activity = Activity::Idle;
        } else if (record == "ack") {
            acknowledged = true;
        } else if (record.rfind("interval ", 0) == 0) {
            char* end = nullptr;
            const unsigned long long seconds = std::strtoull(record.c_str() + 9, &end, 10);
            if (*end != '\0') {
                log("ignored a malformed record from the job");
            } else if (seconds == 0) {
                startInterval.reset();
                log("start interval removed");
            } else {
                // With a timeScale of 0.001, 86400 seconds become 86.4. The first start comes one
                // full interval after the record.
                startInterval = static_cast<double>(seconds) * options.timeScale;
                nextIntervalStart = now + *startInterval;
                log("start interval %llu s", seconds);
            }
        } else {
            log("ignored an unknown record from the job");
        }
    }

    void checkTimers(double now)
    {
        if (startInterval && now >= nextIntervalStart) {
            if (child < 0) start("interval");
            // Counted from now even when the job was already running, so a start that fell due
            // meanwhile is skipped, not made up later.
            nextIntervalStart = now + *startInterval;
        }
        if (child < 0) return;
        if (!terminating && activity == Activity::Idle && job.idleTimeout > 0 && now - idleSince >= job.idleTimeout
            && controlFd >= 0) {
            // MSG_DONTWAIT keeps a full channel from blocking the loop. The job counts as
            // terminating only once the whole record has been sent.
            if (::send(controlFd, "terminate", 9, MSG_NOSIGNAL | MSG_DONTWAIT) == 9) {
                terminating = true;
                acknowledged = false;
                terminateSentAt = now;
                log("termination imminent sent to pid %d", static_cast<int>(child));
            }
        }
        // SIGTERM waits for both the acknowledgement and an idle state: a job that turned busy
        // after the notice may finish its work, but only within the exit time-out.
        if (terminating && !termSent && acknowledged && activity == Activity::Idle) {
            ::kill(child, SIGTERM);
            termSent = true;
            log("ended idle pid %d", static_cast<int>(child));
        }
        // With the default time-outs, a job idle since second 100 gets the notice at about 110 and
        // SIGKILL at about 130.
        if (terminating && now - terminateSentAt >= job.exitTimeout) {
            ::kill(child, SIGKILL);
            log("killed pid %d after the exit time-out", static_cast<int>(child));
            terminateSentAt = now; // once per time-out
        }
    }

    // Asks the job to end (SIGTERM) and gives it its exit time-out to write what it holds;
    // only then SIGKILL.
    void stopChild()
    {
        // A pidfd becomes readable when the process exits, so poll can wait for the exit with a
        // time limit instead of sleeping in short steps.
        const int process = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        ::kill(child, SIGTERM);
        log("stopping pid %d", static_cast<int>(child));
        const double deadline = monotonicNow() + job.exitTimeout;
        int status = 0;
        pid_t reaped = 0;
        // Zero means the job still runs; its pid means it has been reaped, and the SIGKILL below
        // is skipped.
        while ((reaped = ::waitpid(child, &status, WNOHANG)) == 0) {
            const double left = deadline - monotonicNow();
            if (left <= 0 || process < 0) break;
            pollfd exited{process, POLLIN, 0};
            (void)::poll(&exited, 1, static_cast<int>(std::ceil(std::min(left, 3600.0) * 1000)));
        }
        if (reaped == 0) {
            ::kill(child, SIGKILL);
            log("killed pid %d after the exit time-out", static_cast<int>(child));
            ::waitpid(child, &status, 0);
        }
        if (process >= 0) ::close(process);
        child = -1;
    }

    // The earliest moment at which checkTimers has something to do, at most an hour away. A busy
    // or untracked job adds no idle deadline.
    double nextWakeUp(double now) const
    {
        double wake = now + 3600;
        if (startInterval) wake = std::min(wake, nextIntervalStart);
        if (child >= 0 && !terminating && activity == Activity::Idle && job.idleTimeout > 0)
            wake = std::min(wake, idleSince + job.idleTimeout);
        if (child >= 0 && terminating) wake = std::min(wake, terminateSentAt + job.exitTimeout);
        return wake;
    }
};

LMSupervisor::LMSupervisor(LMJob job, Options options)
    : _state(std::make_unique<State>())
{
    _state->job = std::move(job);
    _state->options = options;
}

// The lists hold only what open() did bind, so this also clears up after an open() that failed
// halfway.
LMSupervisor::~LMSupervisor()
{
    for (int fd : _state->listenFds) ::close(fd);
    for (const auto& path : _state->socketPaths) ::unlink(path.c_str());
}

bool LMSupervisor::open(BSErrorRef* error)
{
    auto fail = [&](const std::string& reason) {
        if (error) *error = LMMakeError(LMErrorCodeCannotOpen, reason);
        return false;
    };
    for (const auto& service : _state->job.services) {
        BSErrorRef why;
        std::string path = RQXServicePath(service, &why);
        if (path.empty()) return fail(why->localizedDescription());
        const int fd = RQXBindServiceSocket(path, &why);
        if (fd < 0) return fail(why->localizedDescription());
        _state->listenFds.push_back(fd);
        _state->socketPaths.push_back(path);
    }
    ::signal(SIGPIPE, SIG_IGN);
    // Taken in the poll loop below: the supervisor stays single-threaded, so it may fork.
    BSErrorRef why;
    _state->signals = DQSignalSource::create({SIGCHLD, SIGTERM, SIGINT, SIGHUP}, &why);
    return _state->signals != nullptr || fail(why->localizedDescription());
}

int LMSupervisor::run()
{
    State& s = *_state;
    s.log("listening for %zu service(s)", s.job.services.size());
    bool stopping = false;
    while (!stopping) {
        const double now = monotonicNow();
        s.checkTimers(now);
        std::vector<pollfd> fds;
        fds.push_back({s.signals->descriptor(), POLLIN, 0});
        // A running job takes connections from the sockets it inherited; polling them here too
        // would wake the loop for connections it does not accept.
        const bool watchSockets = s.child < 0;
        if (watchSockets)
            for (int fd : s.listenFds) fds.push_back({fd, POLLIN, 0});
        else if (s.controlFd >= 0)
            fds.push_back({s.controlFd, POLLIN, 0});
        const double wait = std::max(0.0, s.nextWakeUp(monotonicNow()) - monotonicNow());
        // Rounded up: cutting 0.4 ms to 0 would make poll return at once, again and again, until
        // the deadline. The cap of 3600 s gives 3,600,000 ms, which fits an int.
        const int timeoutMs = static_cast<int>(std::ceil(std::min(wait, 3600.0) * 1000));
        const int n = ::poll(fds.data(), fds.size(), timeoutMs);
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        if (fds[0].revents & POLLIN) {
            // SIGCHLD only reaps; the other signals asked for in open(), SIGHUP among them, end
            // the loop.
            for (const int signal : s.signals->takePending()) {
                if (signal == SIGCHLD)
                    s.reap();
                else
                    stopping = true;
            }
        }
        if (watchSockets) {
            bool connection = false;
            for (size_t i = 1; i < fds.size(); ++i) connection = connection || (fds[i].revents & POLLIN);
            // The connection is not accepted here but waits in the listen queue for the job to
            // take it. One start serves all the sockets that are ready.
            if (connection && s.child < 0 && !stopping) s.start("connection");
        } else if (fds.size() > 1 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            s.readControl(monotonicNow());
        }
    }
    if (s.child > 0) s.stopChild();
    s.log("stopped");
    return 0;
}
