#pragma once

#include "engine/SwapEngine.h"
#include "store/MediaLayout.h"
#include "store/Store.h"
#include "store/TaskLeases.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>

namespace pellora::queue {

// A photo swap's result as a PNG: `target` swapped in place, and its PNG's strips away from the
// face made on the other core while the swap runs.
std::expected<std::string, std::string> swapIntoPng(const engine::SourceFace& source,
                                                    cv::Mat& target, const engine::Face& face,
                                                    const engine::SwapOptions& options);

// Runs one stored swap task with the engine and records its outcome: running (with a percentage
// for videos) while it works, then done with the result file, or error.
class TaskRunner {
public:
    TaskRunner(store::Store& store, const store::MediaLayout& layout);

    // In-process queue: counts the attempt, runs the task and records the outcome.
    void run(std::int64_t taskId, std::atomic<bool>& stop);
    // Shared queue: runs a task `worker` has claimed (the run already counted) and records the
    // outcome only while the worker still holds the task.
    void runClaimed(const store::Claim& claim, const std::string& worker,
                    store::TaskLeases& leases, std::atomic<bool>& stop);

private:
    // The swap itself: the result's path, or why it failed.
    std::expected<std::string, std::string> execute(const store::TaskRecord& task,
                                                    std::atomic<bool>& stop, bool& storeFailed);
    std::expected<std::string, std::string> swapPhoto(const store::TaskRecord& task);
    std::expected<std::string, std::string> swapVideo(const store::TaskRecord& task,
                                                      std::atomic<bool>& stop, bool& storeFailed);

    store::Store& store_;
    const store::MediaLayout& layout_;
};

} // namespace pellora::queue
