#pragma once

#include "engine/Face.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <functional>
#include <optional>

namespace pellora::video {

struct PipelineFrame {
    long index = 0;
    cv::Mat image;
    std::optional<engine::Face> face;
};

// Runs frames through three stages: one producer thread (decoding, in order), several worker
// threads (in any order), and the consumer on the calling thread (in order again). At most
// `maxInFlight` frames exist at once, so memory stays flat however long the video is.
class FramePipeline {
public:
    using Produce = std::function<std::optional<PipelineFrame>()>; // nothing: no more frames
    using Work = std::function<void(PipelineFrame&)>;
    using Consume = std::function<bool(PipelineFrame&)>; // false: stop (a failure)

    enum class Outcome { finished, stopped, cancelled };

    FramePipeline(int workers, int maxInFlight);

    Outcome run(const Produce& produce, const Work& work, const Consume& consume,
                const std::atomic<bool>& cancelled);

    // The most frames alive at once in the last run (decoded, not yet consumed).
    int mostInFlight() const { return mostInFlight_; }

private:
    int workers_;
    int maxInFlight_;
    int mostInFlight_ = 0;
};

} // namespace pellora::video
