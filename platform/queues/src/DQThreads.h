#pragma once

#include <functional>
#include <string_view>
#include <thread>

// The queues' own threads (pool workers, the delay scheduler) as plain std::thread, which they
// keep in their own tables; named and with the asynchronous signals blocked like DQStartThread's.
std::thread DQStartSystemThread(std::string_view name, std::function<void()> body);
