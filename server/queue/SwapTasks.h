#pragma once

#include "queue/Dispatch.h"
#include "store/MediaLayout.h"
#include "store/Store.h"

#include <cstdint>
#include <expected>
#include <string>

namespace pellora::queue {

// What "/start_swap" asks for, once its fields are read.
struct SwapRequest {
    store::TaskType type = store::TaskType::imageToImage;
    std::int64_t sourceFaceId = 0;
    std::int64_t targetFaceId = 0;
    bool realistic = false;
    bool enhancement = false;
};

struct SubmitError {
    enum class Kind { faceNotFound, wrongTarget, tooManyTasks, storage };
    Kind kind;
    std::string text;
};

// Turns a swap request into a task: resolves the faces within the user's current uploads, gives
// the task a folder with its own links to its inputs, records it and queues it.
class SwapTasks {
public:
    SwapTasks(store::Store& store, const store::MediaLayout& layout, Dispatch& queue,
              int maxUnfinishedPerUser);

    // The caller holds the user's lock, so that a deletion does not interleave.
    std::expected<std::int64_t, SubmitError> submit(const store::User& user,
                                                    const SwapRequest& request);

    int maxUnfinishedPerUser() const { return maxUnfinished_; }

private:
    store::Store& store_;
    const store::MediaLayout& layout_;
    Dispatch& queue_;
    int maxUnfinished_;
};

} // namespace pellora::queue
