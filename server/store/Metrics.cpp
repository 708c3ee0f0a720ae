/*
 * Collects request, task-run, claim-wait and database-error figures in one process-wide Metrics
 * object under a single mutex, and renders them in the Prometheus text format. Each timed figure
 * goes through observe into a Sum that keeps a count, total seconds and per-bucket counts; render
 * turns those counts into cumulative buckets. Task counts by state are not stored here: the caller
 * passes them to render, together with the worker count.
 */
#include "store/Metrics.h"

#include <cstdio>

namespace pellora::store {

namespace {

// Upper bounds of the histogram buckets, in seconds; the last bucket is +Inf.
constexpr double bounds[] = {0.005, 0.025, 0.1, 0.5, 2.5, 10, 60};

// %.6g gives the shortest form up to six significant digits: 0.005 stays "0.005" and 60 prints as
// "60", which is what the le labels show.
std::string number(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

std::string stateLabel(TaskState state) {
    switch (state) {
    case TaskState::queued:
        return "queued";
    case TaskState::processing:
        return "processing";
    case TaskState::done:
        return "done";
    case TaskState::error:
        return "error";
    }
    // Reached only for a value outside the four enumerators, which is then reported as error.
    return "error";
}

} // namespace

Metrics& Metrics::shared() {
    // A function-local static, so it is built on first use and its construction is thread-safe.
    static Metrics metrics;
    return metrics;
}

void Metrics::observe(Sum& sum, double seconds) {
    ++sum.count;
    sum.seconds += seconds;
    // Finds the first bound not below the value. 0.3 s passes 0.005, 0.025 and 0.1 and stops at
    // 0.5, index 3. A value equal to a bound stays in that bucket. Anything over 60 s lands in
    // index 7, the +Inf bucket, which is why Sum has eight buckets.
    size_t i = 0;
    while (i < std::size(bounds) && seconds > bounds[i])
        ++i;
    ++sum.buckets[i];
}

void Metrics::countRequest(const std::string& route, int status, double seconds) {
    std::lock_guard lock(mutex_);
    // operator[] creates a zero entry for a new route and status pair, so every combination seen
    // is reported from then on.
    ++requests_[{route, status}];
    observe(requestTime_[route], seconds);
}

void Metrics::countDatabaseError() {
    std::lock_guard lock(mutex_);
    ++databaseErrors_;
}

void Metrics::countTaskRun(TaskType type, TaskState outcome, double seconds) {
    std::lock_guard lock(mutex_);
    const std::string name(wireName(type));
    ++taskRuns_[{name, stateLabel(outcome)}];
    observe(taskTime_[name], seconds);
    // Busy time adds up every run, whatever its outcome.
    busySeconds_ += seconds;
}

void Metrics::countClaim(double waitedSeconds) {
    std::lock_guard lock(mutex_);
    observe(claimWait_, waitedSeconds);
}

std::string Metrics::render(const std::map<TaskState, std::int64_t>& tasks, int workers) const {
    std::lock_guard lock(mutex_);
    std::string out;
    // Buckets are stored per range, but each le line must include all smaller ranges. The loop
    // therefore keeps a running total, and the +Inf line equals the count.
    const auto histogram = [&](const std::string& name, const std::string& labels,
                               const Sum& sum) {
        // Only the claim-wait histogram has no labels. For it, le stands alone in the braces, and
        // _sum and _count get no braces at all.
        const std::string sep = labels.empty() ? "" : ",";
        std::uint64_t cumulative = 0;
        for (size_t i = 0; i <= std::size(bounds); ++i) {
            cumulative += sum.buckets[i];
            const std::string le = i < std::size(bounds) ? number(bounds[i]) : "+Inf";
            out += name + "_bucket{" + labels + sep + "le=\"" + le + "\"} " +
                   std::to_string(cumulative) + "\n";
        }
        const std::string braces = labels.empty() ? "" : "{" + labels + "}";
        out += name + "_sum" + braces + " " + number(sum.seconds) + "\n";
        out += name + "_count" + braces + " " + std::to_string(sum.count) + "\n";
    };

    out += "# HELP pellora_http_requests_total Requests answered, by route and status.\n"
           "# TYPE pellora_http_requests_total counter\n";
    // std::map keeps its keys ordered, so the series come out sorted by route and then by status
    // on every render.
    for (const auto& [key, count] : requests_)
        out += "pellora_http_requests_total{route=\"" + key.first + "\",status=\"" +
               std::to_string(key.second) + "\"} " + std::to_string(count) + "\n";
    out += "# HELP pellora_http_request_seconds Time from a request's headers to its reply.\n"
           "# TYPE pellora_http_request_seconds histogram\n";
    for (const auto& [route, sum] : requestTime_)
        histogram("pellora_http_request_seconds", "route=\"" + route + "\"", sum);

    out += "# HELP pellora_tasks Swap tasks in the store, by state.\n"
           "# TYPE pellora_tasks gauge\n";
    // All four states are written even when the map lacks them, as zero, so no series drops out
    // between scrapes.
    for (auto state : {TaskState::queued, TaskState::processing, TaskState::done, TaskState::error}) {
        const auto it = tasks.find(state);
        out += "pellora_tasks{state=\"" + stateLabel(state) + "\"} " +
               std::to_string(it == tasks.end() ? 0 : it->second) + "\n";
    }
    // Queue depth repeats the queued count under a name of its own.
    const auto queued = tasks.find(TaskState::queued);
    out += "# HELP pellora_queue_depth Tasks waiting for a worker.\n"
           "# TYPE pellora_queue_depth gauge\n"
           "pellora_queue_depth " +
           std::to_string(queued == tasks.end() ? 0 : queued->second) + "\n";

    out += "# HELP pellora_task_runs_total Task runs on this process, by type and outcome.\n"
           "# TYPE pellora_task_runs_total counter\n";
    for (const auto& [key, count] : taskRuns_)
        out += "pellora_task_runs_total{type=\"" + key.first + "\",outcome=\"" + key.second +
               "\"} " + std::to_string(count) + "\n";
    out += "# HELP pellora_task_run_seconds Time a task run took on this process, by type.\n"
           "# TYPE pellora_task_run_seconds histogram\n";
    for (const auto& [type, sum] : taskTime_)
        histogram("pellora_task_run_seconds", "type=\"" + type + "\"", sum);
    out += "# HELP pellora_task_claim_wait_seconds Time from a task's insert to a worker here "
           "taking it.\n"
           "# TYPE pellora_task_claim_wait_seconds histogram\n";
    histogram("pellora_task_claim_wait_seconds", "", claimWait_);

    out += "# HELP pellora_workers Worker threads on this process.\n"
           "# TYPE pellora_workers gauge\n"
           "pellora_workers " + std::to_string(workers) + "\n";
    out += "# HELP pellora_worker_busy_seconds_total Time this process's workers spent running "
           "tasks.\n"
           "# TYPE pellora_worker_busy_seconds_total counter\n"
           "pellora_worker_busy_seconds_total " + number(busySeconds_) + "\n";
    out += "# HELP pellora_database_errors_total Failed database statements and connections.\n"
           "# TYPE pellora_database_errors_total counter\n"
           "pellora_database_errors_total " + std::to_string(databaseErrors_) + "\n";
    return out;
}

} // namespace pellora::store
