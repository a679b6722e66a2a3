#pragma once

#include <filesystem>

// Where the small services keep the user's run-time state (lock state, notification files):
// "$XDG_RUNTIME_DIR/zovida" when XDG_RUNTIME_DIR is an absolute path, else
// "/tmp/zovida-<uid>". Made on demand with owner-only access; looked up on every call, so a
// test that points XDG_RUNTIME_DIR elsewhere gets its own state.
[[nodiscard]] std::filesystem::path SVRuntimeDirectory();
