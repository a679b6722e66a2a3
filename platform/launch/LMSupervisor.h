#pragma once

#include "BSError.h"
#include "LMJob.h"

#include <memory>
#include <string>
#include <sys/types.h>

// The launch manager's one job: owns the listening sockets of the job's services, starts the
// program on the first connection (handing it the sockets as LISTEN_FDS / LISTEN_FDNAMES and a
// control channel as LAUNCH_CONTROL_FD), starts it again when the start interval it set runs
// out, and ends it when it has been idle for the job's idle time-out (first a "termination
// imminent" event, then SIGTERM once it reports no open transaction, SIGKILL after the exit
// time-out).
class LMSupervisor final {
public:
    struct Options {
        // Multiplies every start interval the job sets (tests shorten days to seconds).
        double timeScale = 1.0;
    };

    LMSupervisor(LMJob job, Options options);
    ~LMSupervisor();
    LMSupervisor(const LMSupervisor&) = delete;
    LMSupervisor& operator=(const LMSupervisor&) = delete;

    // Binds the services' sockets; false (reason in `error`) when one cannot be bound.
    [[nodiscard]] bool open(BSErrorRef* error);
    // Runs until SIGTERM or SIGINT (or `requestStop`), then ends the job and removes the
    // sockets. Returns the process exit status.
    int run();

private:
    struct State;
    std::unique_ptr<State> _state;
};
