/*
 * Drains the main queue pass by pass, checking the deadline only after a pass that ran something,
 * so a zero timeout still runs one pass and succeeds only if that pass found nothing.
 */
#include "BSTestRunLoop.h"

#include "BSRunLoop.h"

#include <chrono>

bool BSTestDrainMainQueue(double timeoutSeconds)
{
    using Clock = std::chrono::steady_clock;
    const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    const auto deadline = Clock::now() + limit;
    while (BSRunLoop::main().runOnce(0) > 0) {
        if (Clock::now() >= deadline) {
            return false;
        }
    }
    return true;
}
