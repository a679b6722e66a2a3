#pragma once

#include "BSTestSupport.h"
#include "QSHealthStore.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// A health store on a private profile folder.
class QSSendaraTestProfile final {
public:
    QSSendaraTestProfile() : _directory("sendara-test") {}
    [[nodiscard]] std::shared_ptr<QSHealthStore> makeStore() const
    {
        return std::make_shared<QSHealthStore>((_directory.path() / "profile").string());
    }
    [[nodiscard]] const std::filesystem::path& path() const { return _directory.path(); }

private:
    BSTestTemporaryDirectory _directory;
};

// Waits (with a time-out, never a sleep) for a condition changed on another thread.
class QSSendaraWaiter final {
public:
    template <class F>
    bool waitUntil(F&& condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::unique_lock lock(_mutex);
        return _condition.wait_for(lock, timeout, [&] { return condition(); });
    }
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
