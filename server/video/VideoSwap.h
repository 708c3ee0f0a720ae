#pragma once

#include "engine/Face.h"
#include "engine/SwapEngine.h"

#include <atomic>
#include <expected>
#include <functional>
#include <string>

namespace pellora::video {

struct VideoSwapJob {
    std::string sourceImagePath;
    engine::Face sourceFace;
    std::string targetVideoPath;
    std::string personDescriptor; // from analyzeVideoTarget
    engine::SwapOptions options;
    std::string outputPath; // an MP4 (H.264, yuv420p, faststart, the target's audio kept)
};

// Runs the whole video swap. `progress` gets 0..1; `cancelled` is polled between frames.
std::expected<void, std::string> runVideoSwap(const VideoSwapJob& job,
                                              const std::function<void(double)>& progress,
                                              const std::atomic<bool>& cancelled);

} // namespace pellora::video
