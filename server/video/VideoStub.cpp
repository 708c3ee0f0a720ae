// Placeholder until the video engine lands: every video is refused.
#include "video/VideoSwap.h"
#include "video/VideoTarget.h"

namespace pellora::video {

// Refuses every target with the same message probeVideo gives for a video it does not take,
// without opening the file.
std::expected<std::vector<VideoPerson>, std::string> analyzeVideoTarget(const std::string&,
                                                                        const VideoLimits&) {
    return std::unexpected(std::string("Unsupported video"));
}

// Fails at once and writes nothing: the progress callback is never called and the cancellation
// flag is never read.
std::expected<void, std::string> runVideoSwap(const VideoSwapJob&, const std::function<void(double)>&,
                                              const std::atomic<bool>&) {
    return std::unexpected(std::string("Video swaps are not available"));
}

} // namespace pellora::video
