#pragma once

#include "store/TaskStatus.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace pellora::store {

// The process's figures for operators, shown in the Prometheus text format. Counters only grow;
// the task counts by state are read from the store when the figures are asked for.
class Metrics {
public:
    static Metrics& shared();

    void countRequest(const std::string& route, int status, double seconds);
    void countDatabaseError();
    void countTaskRun(TaskType type, TaskState outcome, double seconds);
    // Time from a task's insert to a worker taking it.
    void countClaim(double waitedSeconds);

    // `tasks` by state, `workers` the local worker threads.
    std::string render(const std::map<TaskState, std::int64_t>& tasks, int workers) const;

private:
    struct Sum {
        std::uint64_t count = 0;
        double seconds = 0;
        std::uint64_t buckets[8] = {};
    };
    static void observe(Sum& sum, double seconds);

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, int>, std::uint64_t> requests_;
    std::map<std::string, Sum> requestTime_;
    std::map<std::pair<std::string, std::string>, std::uint64_t> taskRuns_;
    std::map<std::string, Sum> taskTime_;
    Sum claimWait_;
    double busySeconds_ = 0;
    std::uint64_t databaseErrors_ = 0;
};

} // namespace pellora::store
