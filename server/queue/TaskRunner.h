#pragma once

#include "store/MediaLayout.h"
#include "store/Store.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>

namespace pellora::queue {

// Runs one stored swap task with the engine and records its outcome: running (with a percentage
// for videos) while it works, then done with the result file, or error.
class TaskRunner {
public:
    TaskRunner(store::Store& store, const store::MediaLayout& layout);

    void run(std::int64_t taskId, std::atomic<bool>& stop);

private:
    std::expected<std::string, std::string> swapPhoto(const store::TaskRecord& task);
    std::expected<std::string, std::string> swapVideo(const store::TaskRecord& task,
                                                      std::atomic<bool>& stop, bool& storeFailed);

    store::Store& store_;
    const store::MediaLayout& layout_;
};

} // namespace pellora::queue
