#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

// Helpers shared by every component's tests: a private temporary folder and a scoped
// environment variable, so a test can give itself a fresh health profile
// (ZOVIDA_HEALTH_PROFILE) without touching the user's home.

class BSTestTemporaryDirectory final {
public:
    explicit BSTestTemporaryDirectory(const std::string& prefix = "zovida-test");
    ~BSTestTemporaryDirectory();
    BSTestTemporaryDirectory(const BSTestTemporaryDirectory&) = delete;
    BSTestTemporaryDirectory& operator=(const BSTestTemporaryDirectory&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return _path; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return _path / name; }

private:
    std::filesystem::path _path;
};

class BSTestScopedEnvironment final {
public:
    // value == nullopt unsets the variable for the scope.
    BSTestScopedEnvironment(std::string name, const std::optional<std::string>& value);
    ~BSTestScopedEnvironment();
    BSTestScopedEnvironment(const BSTestScopedEnvironment&) = delete;
    BSTestScopedEnvironment& operator=(const BSTestScopedEnvironment&) = delete;

private:
    std::string _name;
    std::optional<std::string> _previous;
};

// A fresh, empty health profile folder for the test's lifetime; ZOVIDA_HEALTH_PROFILE points at it.
// A temporary home for the scope: the XDG data, configuration and cache folders point into it,
// so preferences and caches of what runs stay out of the user's home (benchmarks, tools).
class BSTestScopedHome final {
public:
    explicit BSTestScopedHome(const std::string& prefix = "zovida-home");
    [[nodiscard]] const std::filesystem::path& path() const { return _home.path(); }

private:
    BSTestTemporaryDirectory _home;
    BSTestScopedEnvironment _dataHome;
    BSTestScopedEnvironment _configHome;
    BSTestScopedEnvironment _cacheHome;
};

class BSTestHealthProfile final {
public:
    BSTestHealthProfile();
    [[nodiscard]] const std::filesystem::path& path() const { return _directory.path(); }

private:
    BSTestTemporaryDirectory _directory;
    BSTestScopedEnvironment _environment;
};

// The tests' one waiter: waits, always with a time limit and never with a sleep, for a
// condition that changes on another thread or in another process. A handler on another thread
// changes state through update(), which wakes the waiting test at once; a condition only
// another process can change (a line in its log, a socket appearing, its exit) is looked at
// again every few milliseconds. waitUntil answers whether the condition holds.
class BSTestWaiter final {
public:
    template <class F, class Rep, class Period>
    bool waitUntil(F&& condition, std::chrono::duration<Rep, Period> timeout)
    {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
        std::unique_lock lock(_mutex);
        while (!condition()) {
            const auto now = Clock::now();
            if (now >= deadline) {
                return false;
            }
            _condition.wait_for(lock, std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(5)));
        }
        return true;
    }
    template <class F> bool waitUntil(F&& condition)
    {
        return waitUntil(std::forward<F>(condition), std::chrono::seconds(5));
    }
    // The same with the time limit in seconds.
    template <class F> bool waitUntil(F&& condition, double timeoutSeconds)
    {
        return waitUntil(std::forward<F>(condition), std::chrono::duration<double>(timeoutSeconds));
    }
    // Runs `change` under the waiter's lock and wakes the waiting test. The wake-up happens
    // under the lock too: once the test sees its condition it may return and destroy the
    // waiter, which must by then be untouched by this thread.
    template <class F> void update(F&& change)
    {
        std::lock_guard lock(_mutex);
        change();
        _condition.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _condition;
};

// Reads a whole file into a string (binary-safe); throws std::runtime_error when it cannot.
std::string BSTestReadFile(const std::filesystem::path& path);
