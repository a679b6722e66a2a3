#pragma once

#include <condition_variable>
#include <mutex>

// Lets a benchmark wait for one store completion: open() from the handler, wait() in the loop.
class QSBenchLatch {
public:
    void open()
    {
        std::lock_guard lock(_mutex);
        _open = true;
        _condition.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(_mutex);
        _condition.wait(lock, [&] { return _open; });
        _open = false;
    }

private:
    std::mutex _mutex;
    std::condition_variable _condition;
    bool _open = false;
};
