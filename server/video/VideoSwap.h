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

// Where the time of one video swap goes (for the benchmark), in CPU seconds of each stage's
// own threads (x264's threads are not counted).
struct VideoSwapTimings {
    double decode = 0; // reading frames (the decoding thread)
    double track = 0;  // face search and tracking (the decoding thread)
    double swap = 0;   // the swaps, summed over the workers (conversions included)
    double convert = 0; // of which turning regions into BGR and back
    double outline = 0; // and moving the surroundings at full size to meet the new outline
    long wholeFrameRetries = 0; // swaps that wanted more than the region around the face
    double encode = 0; // handing frames to the encoder and finishing the file (calling thread)
    double total = 0;  // wall clock of the whole swap
    int workers = 0;
    int framesAlive = 0; // the most frames the pipeline held at once
};

// Runs the whole video swap. `progress` gets 0..1; `cancelled` is polled between frames.
std::expected<void, std::string> runVideoSwap(const VideoSwapJob& job,
                                              const std::function<void(double)>& progress,
                                              const std::atomic<bool>& cancelled,
                                              VideoSwapTimings* timings = nullptr);

} // namespace pellora::video
