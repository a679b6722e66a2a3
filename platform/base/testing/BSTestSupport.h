#pragma once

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
class BSTestHealthProfile final {
public:
    BSTestHealthProfile();
    [[nodiscard]] const std::filesystem::path& path() const { return _directory.path(); }

private:
    BSTestTemporaryDirectory _directory;
    BSTestScopedEnvironment _environment;
};

// Waits (with a time-out, never a sleep) for a condition that a handler changes on another
// thread: the handler changes state through update(), the test waits with waitUntil().
class BSTestWaiter final {
public:
    template <class F>
    bool waitUntil(F&& condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::unique_lock lock(_mutex);
        return _condition.wait_for(lock, timeout, [&] { return condition(); });
    }
    // Runs `change` under the waiter's lock and wakes the waiting test.
    template <class F>
    void update(F&& change)
    {
        {
            std::lock_guard lock(_mutex);
            change();
        }
        _condition.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _condition;
};

// Reads a whole file into a string (binary-safe); throws std::runtime_error when it cannot.
std::string BSTestReadFile(const std::filesystem::path& path);
