#pragma once

#include "DQThread.h"

#include <mutex>

// The thread a connection's or listener's shared state runs on, kept in that state. The state may
// outlive the process's use of it (a queued event holds it), so the thread lets its own handle go
// as it ends instead of waiting to be joined with the state.
class RQXOwnedThread final {
public:
    // From whoever started it: keeps the handle, unless the thread already ended.
    void keep(DQThread thread)
    {
        {
            std::lock_guard lock(_mutex);
            if (!_ended) {
                _thread = std::move(thread);
                return;
            }
        }
        thread.join(); // it ended before its handle was kept, and is about to return
    }

    // The thread's last step, on the thread itself.
    void end()
    {
        DQThread self;
        {
            std::lock_guard lock(_mutex);
            _ended = true;
            self = std::move(_thread);
        }
        self.join();
    }

private:
    std::mutex _mutex;
    DQThread _thread;
    bool _ended = false;
};
