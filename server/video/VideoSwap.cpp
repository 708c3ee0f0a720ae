#include "video/VideoSwap.h"

#include "engine/FaceAnalyzer.h"
#include "engine/FaceRegions.h"
#include "engine/PictureDecoder.h"
#include "video/FaceTracker.h"
#include "video/FrameEncoder.h"
#include "video/FramePipeline.h"
#include "video/LargeBlocks.h"
#include "video/RegionSwap.h"
#include "video/VideoDecoder.h"
#include "video/YuvPicture.h"
#include "video/VideoProbe.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace pellora::video {

namespace {

// The smallest eye span a face is swapped at, however small the source: below it the engine's
// masks and bands lose the features' shapes.
constexpr double minimumWorkingSpan = 64;

// By this many frames x264's lookahead is full and every worker has made its pictures: what the
// start freed (the source's preparation, the coders' setup, the first look for the person) is
// given back once then, instead of staying resident to the end beside blocks that never reuse it.
constexpr long settledFrames = 30;

} // namespace

std::expected<void, std::string> runVideoSwap(const VideoSwapJob& job,
                                              const std::function<void(double)>& progress,
                                              const std::atomic<bool>& cancelled,
                                              VideoSwapTimings* timings) {
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    const auto since = [](Clock::time_point from) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - from).count();
    };
    // Every frame's swap allocates the same large temporaries: they are reused, not mapped anew.
    keepLargeBlocks();
    // The free heap others left (an upload's look for faces, photo swaps, the last video) is given
    // back first: kept, it stayed resident beside the blocks this swap takes.
    releaseFreeBlocks();
    // CPU nanoseconds of each stage's own threads; the swaps add up from every worker.
    std::atomic<long long> decodeNs{0}, trackNs{0}, swapNs{0}, encodeNs{0}, convertNs{0},
        outlineNs{0};
    std::atomic<long> retries{0};
    auto anchors = anchorsFromDescriptor(job.personDescriptor);
    if (!anchors) {
        return std::unexpected(std::string("Unknown person in the video"));
    }
    const auto sourceImage = engine::readPicture(job.sourceImagePath);
    if (!sourceImage) {
        return std::unexpected(sourceImage.error());
    }
    const engine::SourceFace source = engine::prepareSource(*sourceImage, job.sourceFace);
    const double workingSpan =
        std::max(minimumWorkingSpan, static_cast<double>(engine::FaceRegions::eyeSpan(source.face)));

    auto info = probeVideo(job.targetVideoPath);
    if (!info) {
        return std::unexpected(info.error());
    }
    // Frames come upright and in SDR, each once, and stay in the decoder's 4:2:0 until they are
    // encoded: only the face's neighbourhood is turned into BGR for the swap and back. The result
    // is made at the size and in the orientation the target is shown with, each frame at its time.
    auto decoder = VideoDecoder::open(job.targetVideoPath, *info);
    if (!decoder) {
        return std::unexpected(decoder.error());
    }
    auto at = threadCpuNs();
    std::optional<cv::Mat> first = decoder->next(); // tells the frames' colours
    decodeNs += threadCpuNs() - at;
    if (!first) {
        return std::unexpected(std::string("The video is incomplete"));
    }
    const YuvColour yuv = decoder->colour();
    auto encoder = FrameEncoder::start(
        {.width = info->width,
         .height = info->height,
         .timeBaseNum = info->timeBaseNum,
         .timeBaseDen = info->timeBaseDen,
         .fps = info->fps,
         .videoStartSeconds = info->frameSeconds(0),
         .audioFrom = info->audioCodecs.empty() ? std::string() : job.targetVideoPath,
         .audioDemuxer = info->demuxer,
         .copyAudio = audioFitsMp4(info->audioCodecs),
         .outputPath = job.outputPath,
         .matrix = decoder->matrixName(),
         .primaries = decoder->primariesName(),
         .transfer = decoder->transferName(),
         .fullRange = yuv.fullRange});
    if (!encoder) {
        return std::unexpected(encoder.error());
    }

    // Following the person is sequential by nature and cheap (a detection every few frames), so it
    // runs on the decoding thread; the swaps, which cost the most, run on every core.
    FaceTracker tracker(FaceFinder::fromI420(engine::FaceAnalyzer::shared(), yuv),
                        std::move(*anchors), info->fps);
    bool ended = false;
    const auto decodeNext = [&]() -> std::optional<cv::Mat> {
        if (first) {
            auto image = std::move(first);
            first.reset();
            return image;
        }
        if (ended || decoder->framesRead() == info->frameCount()) {
            ended = true;
            return std::nullopt;
        }
        const auto decoding = threadCpuNs();
        auto image = decoder->next();
        decodeNs += threadCpuNs() - decoding;
        ended = !image;
        return image;
    };
    // Frames are followed two at a time (the landmarks of the one between may be a midpoint), the
    // second held back for the next call.
    std::optional<PipelineFrame> held;
    const auto produce = [&]() -> std::optional<PipelineFrame> {
        if (held) {
            std::optional<PipelineFrame> frame = std::move(held);
            held.reset();
            return frame;
        }
        auto image = decodeNext();
        if (!image) {
            return std::nullopt;
        }
        PipelineFrame frame;
        frame.image = std::move(*image);
        auto second = decodeNext();
        if (second) {
            held.emplace();
            held->image = std::move(*second);
        }
        const auto tracking = threadCpuNs();
        try {
            if (held) {
                auto [one, two] = tracker.nextTwo(frame.image, held->image);
                frame.face = std::move(one);
                held->face = std::move(two);
            } else {
                frame.face = tracker.next(frame.image);
            }
        } catch (const std::exception&) {
            // An odd frame the detector chokes on passes through.
            frame.face.reset();
            if (held) {
                held->face.reset();
            }
        }
        trackNs += threadCpuNs() - tracking;
        return frame;
    };

    // One colour correction for the whole clip, carried across frames so that it does not flicker;
    // workers take turns updating it, a few frames out of order at most. Whether the person wears
    // glasses is carried too, looked at again as often as the tracker detects the face.
    std::mutex colourMutex;
    engine::ColourState colour;
    std::optional<bool> glasses;
    long glassesFrame = 0;
    const cv::Size size(info->width, info->height);
    const auto work = [&](PipelineFrame& frame) {
        if (!frame.face) {
            return; // the person is not in this frame: it passes unchanged
        }
        const auto swapping = threadCpuNs();
        engine::ColourState mine;
        std::optional<bool> wearsGlasses;
        {
            std::lock_guard lock(colourMutex);
            mine = colour;
            if (std::abs(frame.index - glassesFrame) < FaceTracker::Settings{}.detectInterval) {
                wearsGlasses = glasses;
            }
        }
        const bool glassesKnown = wearsGlasses.has_value();
        const engine::ColourState carried = mine;
        // The swap changes only a rectangle around the face and reads nothing outside it: the
        // surroundings it moves to meet the new outline reach about one eye span past the
        // landmarks above the brows, less at the sides, so 1.4 eye spans to spare on every side
        // hold it (with room for a source face taller than the target's).
        cv::Rect bounds = frame.face->box;
        for (const auto& p : frame.face->landmarks) {
            bounds |= cv::Rect(cvFloor(p.x), cvFloor(p.y), 1, 1);
        }
        const double eyeSpan = engine::FaceRegions::eyeSpan(*frame.face);
        const int spare = std::max(8, static_cast<int>(std::ceil(1.4 * eyeSpan)));
        // A face larger than the source can fill is swapped on a reduced copy and put back
        // enlarged: the source has no more detail to give, and the cost goes with the area.
        const Reduction reduction = reductionFor(workingSpan / std::max(1.0, eyeSpan));
        cv::Rect region = alignedRegion(
            {bounds.x - spare, bounds.y - spare, bounds.width + 2 * spare, bounds.height + 2 * spare},
            size, reduction);
        RegionSwapCosts costs;
        for (int attempt = 0; attempt < 2 && !region.empty(); ++attempt) {
            mine = carried;
            const auto outcome = swapInRegion(source, frame.image, *frame.face, region, reduction,
                                              job.options, &mine, wearsGlasses, yuv, &costs);
            if (outcome == RegionSwapOutcome::cut && attempt == 0) {
                // The whole frame then, once.
                region = {{0, 0}, size};
                ++retries;
                continue;
            }
            if (outcome == RegionSwapOutcome::done) {
                std::lock_guard lock(colourMutex);
                colour = mine;
                if (!glassesKnown && wearsGlasses) {
                    glasses = wearsGlasses;
                    glassesFrame = frame.index;
                }
            }
            break;
        }
        convertNs += costs.convertNs;
        outlineNs += costs.outlineNs;
        swapNs += threadCpuNs() - swapping;
    };

    std::string encodeError;
    long written = 0;
    int reported = -1;
    const double expected = static_cast<double>(info->frameCount());
    const auto consume = [&](PipelineFrame& frame) {
        const auto at = static_cast<size_t>(frame.index);
        const auto writing = threadCpuNs();
        auto ok = encoder->write(frame.image, info->framePts[at]);
        encodeNs += threadCpuNs() - writing;
        if (!ok) {
            encodeError = ok.error();
            return false;
        }
        ++written;
        if (written == settledFrames) {
            releaseFreeBlocks();
        }
        // Never claim the end before the encoder has finished.
        const int percent = static_cast<int>(std::min(99.0, 100.0 * written / expected));
        if (percent != reported && progress) {
            reported = percent;
            progress(percent / 100.0);
        }
        return true;
    };

    const int workers = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    // One frame in each worker's hands and two decoded ahead (the tracker takes them in pairs):
    // more frames waiting made the swap no faster (720p, 8 against 4 alive: the same frames per
    // second within the runs' spread) and cost a frame's size each.
    FramePipeline pipeline(workers, workers + 2);
    const auto outcome = pipeline.run(produce, work, consume, cancelled);

    if (outcome == FramePipeline::Outcome::cancelled) {
        encoder->abort();
        return std::unexpected(std::string("Cancelled"));
    }
    if (outcome == FramePipeline::Outcome::stopped) {
        encoder->abort();
        return std::unexpected(encodeError);
    }
    // Every frame the file holds, or no result: a clip cut short (or a frame the decoder gave up
    // on) must not end as a shorter video that looks finished.
    const bool decodedToTheEnd = !decoder->failed();
    if (written != info->frameCount() || !decodedToTheEnd) {
        encoder->abort();
        return std::unexpected(std::string("The video is incomplete"));
    }
    const auto finishing = threadCpuNs();
    if (auto finished = encoder->finish(); !finished) {
        return std::unexpected(finished.error());
    }
    encodeNs += threadCpuNs() - finishing;
    if (timings) {
        *timings = {.decode = decodeNs * 1e-9,
                    .track = trackNs * 1e-9,
                    .swap = swapNs * 1e-9,
                    .convert = convertNs * 1e-9,
                    .outline = outlineNs * 1e-9,
                    .wholeFrameRetries = retries,
                    .encode = encodeNs * 1e-9,
                    .total = since(began) * 1e-9,
                    .workers = workers,
                    .framesAlive = pipeline.mostInFlight()};
    }
    if (progress) {
        progress(1.0);
    }
    return {};
}

} // namespace pellora::video
