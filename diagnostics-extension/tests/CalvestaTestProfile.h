#pragma once

#include "BSTestSupport.h"
#include "JMDaemonDiagnostics.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// A small health profile as the health daemon leaves it at rest (WAL-mode databases without
// their -wal and -shm files), built with SQLite directly, plus helpers that read the same
// facts independently of the extension.
class CalvestaTestProfile final {
public:
    struct Options {
        int64_t unprotectedVersion = 10001;
        int64_t protectedVersion = 10207;
        bool syncAnchorsTable = true;
        bool syncMessageDatabase = true;
        bool medicalID = true;
        bool hfd = true;
        int journalFiles = 2;
    };

    CalvestaTestProfile()
        : CalvestaTestProfile(Options())
    {
    }
    explicit CalvestaTestProfile(const Options& options);

    [[nodiscard]] const std::filesystem::path& path() const { return _profile.path(); }
    [[nodiscard]] std::filesystem::path unprotectedPath() const { return path() / "rirerizb.sqlite"; }
    [[nodiscard]] std::filesystem::path protectedPath() const { return path() / "rirerizb_secure.sqlite"; }
    [[nodiscard]] std::filesystem::path syncPath() const
    {
        return path() / "TivraSync" / "com.vornik.private.quarvel.health.sync.db";
    }
    // Where captures put their directories (TMPDIR for the test).
    [[nodiscard]] const std::filesystem::path& temporaryDirectory() const { return _temporary.path(); }

    // Path (relative to the profile) to a checksum of its contents, for every file and folder.
    [[nodiscard]] std::map<std::string, std::string> checksums() const;

private:
    BSTestHealthProfile _profile;
    BSTestTemporaryDirectory _temporary{"calvesta-tmp"};
    BSTestScopedEnvironment _temporaryVariable{"TMPDIR", _temporary.path().string()};
    BSTestTemporaryDirectory _runtime{"calvesta-runtime"};
    BSTestScopedEnvironment _runtimeVariable{"XDG_RUNTIME_DIR", _runtime.path().string()};
};

// Runs SQL on a database file, making it when needed.
void CalvestaRunSQL(const std::filesystem::path& path, const std::string& sql);
// First column of the first row of a query, as text, read without touching the folder.
[[nodiscard]] std::string CalvestaQueryValue(const std::filesystem::path& path, const std::string& sql);
// Every row of a query, its columns joined by "|".
[[nodiscard]] std::vector<std::string> CalvestaQueryRows(const std::filesystem::path& path, const std::string& sql);
// The lines of a capture log without their "[seconds] " prefixes.
[[nodiscard]] std::vector<std::string> CalvestaLogMessages(const std::string& log);
[[nodiscard]] bool CalvestaContainsLine(const std::vector<std::string>& messages, const std::string& line);

// Puts a daemon-diagnostics provider in place for a test's lifetime.
class CalvestaScopedDiagnosticsProvider final {
public:
    explicit CalvestaScopedDiagnosticsProvider(JMDaemonDiagnosticsProvider provider)
    {
        JMSetDaemonDiagnosticsProvider(std::move(provider));
    }
    ~CalvestaScopedDiagnosticsProvider() { JMSetDaemonDiagnosticsProvider(nullptr); }
    CalvestaScopedDiagnosticsProvider(const CalvestaScopedDiagnosticsProvider&) = delete;
    CalvestaScopedDiagnosticsProvider& operator=(const CalvestaScopedDiagnosticsProvider&) = delete;
};

// A daemon that answers with `text` from another thread.
[[nodiscard]] JMDaemonDiagnosticsProvider CalvestaAnswerWith(std::string text);
