#pragma once

#include "BSError.h"

#include <optional>
#include <string>
#include <vector>

class QSStoreBackend;

// The health daemon's diagnostics text as the store sees it: database files and sizes, object
// counts by type, sources with their object counts, devices and the last write. Only counts,
// names and dates: no health values. Keys choose sections ("files", "counts", "types",
// "sources", "lastWrite"); none means all.
[[nodiscard]] std::optional<std::string> QSDaemonDiagnosticsText(QSStoreBackend& backend, const std::vector<std::string>& keys,
    BSErrorRef* error);

// Makes the store answer the daemon-diagnostics requests of this process
// (JMRequestDaemonDiagnostics): a store on the current health profile answers each one. Does
// nothing in a build without the diagnostics seam.
void QSInstallDaemonDiagnosticsProvider();
