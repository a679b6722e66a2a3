#pragma once

#include <string>

// The system version record: what the operating system calls itself and which build it is.
// Read from $ZOVIDA_SYSTEM_VERSION_FILE, else /etc/os-release (os-release syntax: NAME,
// VERSION_ID, BUILD_ID); the build falls back to VERSION_ID and then to the kernel release.
struct SVSystemVersion {
    std::string productName; // NAME
    std::string productVersion; // VERSION_ID
    std::string productBuildVersion; // BUILD_ID
};

[[nodiscard]] SVSystemVersion SVCopySystemVersion();

// The first-run setup status of this user's system: whether setup still has to run. Kept as
// the marker file "setup-completed" in $ZOVIDA_SETUP_STATE_DIR, else
// $XDG_CONFIG_HOME/zovida (else ~/.config/zovida).
[[nodiscard]] bool SVSetupAssistantNeedsToRun();
// Records that setup has run (true) or has to run again (false). Returns whether it worked.
bool SVSetSetupAssistantCompleted(bool completed);
