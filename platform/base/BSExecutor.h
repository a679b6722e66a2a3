#pragma once

#include <functional>

// Something that runs blocks later: a work queue, the main queue. Base types that deliver
// callbacks "on a queue" (notifications, completions) take one of these, so that the base
// library does not depend on the queue library that implements it.
class BSExecutor {
public:
    virtual ~BSExecutor() = default;
    virtual void execute(std::function<void()> block) = 0;
};
