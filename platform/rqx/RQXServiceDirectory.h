#pragma once

#include "BSError.h"

#include <string>

// The per-user folder that holds the named services' sockets: $RQX_SERVICE_DIR, else
// $XDG_RUNTIME_DIR/rqx, else /tmp/rqx-<uid>. Made with mode 0700 when missing. Refused (empty
// result, reason in `error`) when it is not a real directory owned by the effective user or
// when others may enter it: only the user may reach the services.
[[nodiscard]] std::string RQXServiceDirectory(BSErrorRef* error = nullptr);

// 1 to 100 characters of letters, digits, '.', '-' and '_', not starting with '.'.
[[nodiscard]] bool RQXIsValidServiceName(const std::string& name);

// The socket path of a service; empty (reason in `error`) when the name or directory is not usable.
[[nodiscard]] std::string RQXServicePath(const std::string& serviceName, BSErrorRef* error = nullptr);

// A listening socket (non-blocking, close-on-exec, mode 0600) bound at a service path from
// RQXServicePath. A stale socket file is replaced; a path a live process serves is refused
// (-1, reason in `error`).
[[nodiscard]] int RQXBindServiceSocket(const std::string& path, BSErrorRef* error = nullptr);
