// launch-manager --job FILE [--time-scale F]: supervises one job (see LMSupervisor.h).

#include "BSProgramHelp.h"
#include "LMJob.h"
#include "LMSupervisor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The exit statuses listed here are the ones main returns and the supervisor tests check, so
// change them together.
constexpr BSProgramHelp kHelp{"launch-manager", "--job FILE [--time-scale F]",
    "Supervises one job: holds the listening sockets of the services the job file FILE names,\n"
    "starts the job's program on the first connection, starts it again when its start interval\n"
    "runs out and ends it when it stays idle. Runs until SIGTERM or SIGINT, then ends the job.\n"
    "Exit status: 0 after a stop, 1 when the job file cannot be read or a socket cannot be bound,\n"
    "2 for a wrong command line.",
    "  --job FILE                  the job file (a JSON dictionary, see docs/agent.md)\n"
    "  --time-scale F              multiply every start interval by F (tests shorten days)\n"};

} // namespace

int main(int argc, char** argv)
{
    std::string jobPath;
    LMSupervisor::Options options;
    for (int i = 1; i < argc; ++i) {
        if (BSIsHelpArgument(argv[i])) {
            return BSPrintProgramHelp(kHelp);
        } else if (std::strcmp(argv[i], "--job") == 0 && i + 1 < argc) {
            // Steps past the value so that the loop does not take it for an option; if --job is
            // repeated, the last one wins.
            jobPath = argv[++i];
        } else if (std::strcmp(argv[i], "--time-scale") == 0 && i + 1 < argc) {
            options.timeScale = std::strtod(argv[++i], nullptr);
            // Written as a negated comparison so that NaN is refused along with zero and negative
            // values. Text without a number is refused too, since strtod gives 0 for it.
            if (!(options.timeScale > 0)) return BSPrintUsageError(kHelp, "--time-scale must be above 0");
        } else {
            return BSPrintUsageError(kHelp, std::string("unknown argument ") + argv[i]);
        }
    }
    if (jobPath.empty()) return BSPrintUsageError(kHelp, "no job file given (--job FILE)");
    BSErrorRef error;
    auto job = LMJobRead(jobPath, &error);
    if (!job) {
        std::fprintf(stderr, "launch-manager: %s: %s\n", jobPath.c_str(), error->localizedDescription().c_str());
        return 1;
    }
    // The job is moved into the supervisor, so it must not be read from here on.
    LMSupervisor supervisor(std::move(*job), options);
    // Opening comes before running, so a socket that cannot be bound ends the program with status
    // 1 before supervision begins.
    if (!supervisor.open(&error)) {
        std::fprintf(stderr, "launch-manager: %s\n", error->localizedDescription().c_str());
        return 1;
    }
    // The supervisor's result becomes the exit status, which is 0 after a stop by SIGTERM.
    return supervisor.run();
}
