#pragma once

#include "BSExecutor.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

// System notifications: named, payload-free signals that reach every process of the user.
// A post touches a file named after the notification in NTNotifyDirectory(); each process
// that registered for that name watches the directory (inotify) and hands the handler to the
// registration's executor (the main queue, a work queue). Use them for "something changed,
// look again"; what changed is read from wherever it is kept.

using NTNotifyToken = int32_t;
using NTNotifyHandler = std::function<void(NTNotifyToken token)>;

// "$XDG_RUNTIME_DIR/zovida/notify", or "/tmp/zovida-<uid>/notify" without a runtime directory.
[[nodiscard]] std::filesystem::path NTNotifyDirectory();

// Registers for `name` (one path component: no "/", not empty); the handler runs on `queue`
// once for each post seen until the registration is cancelled. Returns a token > 0, or 0
// when the name is not valid.
[[nodiscard]] NTNotifyToken NTNotifyRegisterDispatch(
    const std::string& name, std::shared_ptr<BSExecutor> queue, NTNotifyHandler handler);

// Ends a registration; no handler of it starts afterwards. Unknown tokens are ignored.
void NTNotifyCancel(NTNotifyToken token);

// Posts `name` to every registration of every process; false when the name is not valid or
// the post could not be written.
bool NTNotifyPost(const std::string& name);
