#pragma once

// Motion sensing: whether this device counts steps. The setting $ZOVIDA_STEP_COUNTING_AVAILABLE
// ("0", "no" or "false": not available); available by default.
[[nodiscard]] bool SVStepCountingIsAvailable();
