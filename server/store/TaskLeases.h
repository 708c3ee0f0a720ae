#pragma once

#include "store/TaskStatus.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellora::store {

struct Claim {
    std::int64_t taskId = 0;
    std::int64_t userId = 0;
    int attempts = 0;          // runs started, this one included
    double waitedSeconds = 0;  // from the task's insert (or its return to the queue) to now
};

// The shared queue of a store that many processes use: workers take tasks from the database
// itself and hold each under a lease that they renew while they work. A worker that dies stops
// renewing; once its lease runs out the task is queued again for any worker.
class TaskLeases {
public:
    virtual ~TaskLeases() = default;

    // Takes the next task in fair order (the user with the fewest tasks running first, then the
    // oldest task) for `worker`, counting the run. Nothing when no task waits.
    virtual std::optional<Claim> claimNext(const std::string& worker,
                                           std::chrono::seconds lease) = 0;
    // Extends the leases of these tasks; returns the ones `worker` still holds (a task deleted
    // by its user, or whose lease ran out and went to another worker, is not among them).
    virtual std::vector<std::int64_t> renew(const std::string& worker,
                                            const std::vector<std::int64_t>& taskIds,
                                            std::chrono::seconds lease) = 0;
    // Records the outcome if `worker` still holds the task; false if it does not.
    virtual bool finishClaimed(std::int64_t taskId, const std::string& worker, TaskState state,
                               const std::string& resultPath) = 0;
    // Gives the task back to the queue without counting this run (the worker is stopping).
    virtual void releaseClaimed(std::int64_t taskId, const std::string& worker) = 0;
    // Settles tasks whose lease ran out: queued again, or "Error" once they have had
    // `maxAttempts` runs. Returns the ids that ended as "Error".
    virtual std::vector<std::int64_t> reapExpired(int maxAttempts) = 0;
    // Waits until a task was announced or the timeout passes; true if one was (or may have been,
    // while the announcements could not be heard). Called by one thread only.
    virtual bool waitForTasks(std::chrono::milliseconds timeout) = 0;
};

} // namespace pellora::store
