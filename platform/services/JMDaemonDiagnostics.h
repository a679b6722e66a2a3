#pragma once

#include "BSError.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where the health daemon's diagnostics text comes from. The health store answers it when it
// is linked in and installs itself as the provider; until then (and in programs without the
// store) the text is made from the files of the health profile directory
// (JMDaemonDiagnosticsTextForProfileDirectory).

// Called once with the text, or with no text and an error.
using JMDaemonDiagnosticsCompletion = std::function<void(std::optional<std::string> text, BSErrorRef error)>;
// Must call its completion exactly once, on any thread.
using JMDaemonDiagnosticsProvider
    = std::function<void(const std::vector<std::string>& keys, JMDaemonDiagnosticsCompletion completion)>;

// Replaces the provider for the whole process; an empty provider restores the built-in one.
void JMSetDaemonDiagnosticsProvider(JMDaemonDiagnosticsProvider provider);

// Asks the provider for the diagnostics of `keys` (empty: everything). The completion runs on
// a queue of the framework, never on the calling thread before this returns.
void JMRequestDaemonDiagnostics(const std::vector<std::string>& keys, JMDaemonDiagnosticsCompletion completion);

// The built-in text for a profile directory: every file and folder with its size and
// modification date, then per database (the two health databases, the sync message database)
// its journal kind, user version, page size and counts and the row count of each table. Only
// counts and file facts: no health values. The databases are opened read-only.
[[nodiscard]] std::string JMDaemonDiagnosticsTextForProfileDirectory(const std::filesystem::path& profileDirectory);
