#pragma once

#include "BSError.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QSStoreBackend;

// The health daemon's diagnostics text as the store sees it: database files and sizes, object
// counts by type, sources with their object counts, devices and the last write. Only counts,
// names and dates: no health values. Keys choose sections ("files", "counts", "types",
// "sources", "lastWrite"); none means all.
[[nodiscard]] std::optional<std::string> QSDaemonDiagnosticsText(
    QSStoreBackend& backend, const std::vector<std::string>& keys, BSErrorRef* error);

// Answers a daemon-diagnostics request from a store on the health profile of the moment; the
// completion runs once, on a queue of the store. The store knows nothing of the services layer
// that asks: a program that links the store hands this to JMSetDaemonDiagnosticsProvider at
// start (see app/program/main.cpp).
using QSDaemonDiagnosticsCompletion = std::function<void(std::optional<std::string> text, BSErrorRef error)>;
using QSDaemonDiagnosticsProviderFunction
    = std::function<void(const std::vector<std::string>& keys, QSDaemonDiagnosticsCompletion completion)>;
[[nodiscard]] QSDaemonDiagnosticsProviderFunction QSDaemonDiagnosticsProvider();
