#pragma once

// Runs the main queue until nothing is ready to run: the blocks pending now, then those they
// add, and so on. Blocks delayed to a later time and work still running on other queues are not
// waited for (a test waits for those with a condition). Answers false when blocks keep coming
// for `timeoutSeconds` of real time, so that a loop that never settles fails the test instead
// of hanging it.
[[nodiscard]] bool BSTestDrainMainQueue(double timeoutSeconds = 5);
