#pragma once

#include <chrono>
#include <cstdint>

namespace pellora::queue {

// What the HTTP side needs of whatever runs the tasks: the in-process queue of the embedded
// service, or the database-backed queue that worker processes share.
class Dispatch {
public:
    virtual ~Dispatch() = default;

    // A task was stored and waits for a worker.
    virtual void push(std::int64_t taskId, std::int64_t userId) = 0;
    // Waits until the task is neither queued nor running, or the timeout passes. True if it is.
    virtual bool waitIdle(std::int64_t taskId, std::chrono::milliseconds timeout) = 0;
    // Stops the user's tasks that run here and waits (bounded) until none of them runs here any
    // more. True when none does.
    virtual bool cancelUser(std::int64_t userId, std::chrono::milliseconds timeout) = 0;
    // Whether a task pushed now may be run at all (false: workers are switched off).
    virtual bool runsTasks() const = 0;
};

} // namespace pellora::queue
