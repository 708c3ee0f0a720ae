#include "video/VideoSwap.h"

#include "engine/FaceAnalyzer.h"
#include "video/FaceTracker.h"
#include "video/FrameEncoder.h"
#include "video/FramePipeline.h"
#include "video/FrameReader.h"
#include "video/VideoProbe.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

namespace pellora::video {

std::expected<void, std::string> runVideoSwap(const VideoSwapJob& job,
                                              const std::function<void(double)>& progress,
                                              const std::atomic<bool>& cancelled,
                                              VideoSwapTimings* timings) {
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    // Nanoseconds per stage; the swaps add up from every worker.
    std::atomic<long long> decodeNs{0}, trackNs{0}, swapNs{0}, encodeNs{0};
    const auto since = [](Clock::time_point from) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - from).count();
    };
    auto anchors = anchorsFromDescriptor(job.personDescriptor);
    if (!anchors) {
        return std::unexpected(std::string("Unknown person in the video"));
    }
    const cv::Mat sourceImage = cv::imread(job.sourceImagePath, cv::IMREAD_COLOR);
    if (sourceImage.empty()) {
        return std::unexpected(std::string("Cannot read the source image"));
    }
    const engine::SourceFace source = engine::prepareSource(sourceImage, job.sourceFace);

    auto info = probeVideo(job.targetVideoPath);
    if (!info) {
        return std::unexpected(info.error());
    }
    // Frames come upright and in SDR, each once: the result is made at the size and in the
    // orientation the target is shown with, and each frame keeps its time.
    auto reader = FrameReader::open(job.targetVideoPath, *info);
    if (!reader) {
        return std::unexpected(reader.error());
    }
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
         .outputPath = job.outputPath});
    if (!encoder) {
        return std::unexpected(encoder.error());
    }

    // Following the person is sequential by nature and cheap (a detection every few frames), so it
    // runs on the decoding thread; the swaps, which cost the most, run on every core.
    FaceTracker tracker(FaceFinder::from(engine::FaceAnalyzer::shared()), std::move(*anchors),
                        info->fps);
    const auto produce = [&]() -> std::optional<PipelineFrame> {
        if (reader->framesRead() == info->frameCount()) {
            return std::nullopt;
        }
        auto at = Clock::now();
        auto image = reader->next();
        decodeNs += since(at);
        if (!image) {
            return std::nullopt;
        }
        PipelineFrame frame;
        frame.image = std::move(*image);
        at = Clock::now();
        try {
            frame.face = tracker.next(frame.image);
        } catch (const std::exception&) {
            frame.face.reset(); // an odd frame the detector chokes on passes through
        }
        trackNs += since(at);
        return frame;
    };

    // One colour correction for the whole clip, carried across frames so that it does not flicker;
    // workers take turns updating it, a few frames out of order at most.
    std::mutex colourMutex;
    engine::ColourState colour;
    const auto work = [&](PipelineFrame& frame) {
        if (!frame.face) {
            return; // the person is not in this frame: it passes unchanged
        }
        const auto at = Clock::now();
        engine::ColourState mine;
        {
            std::lock_guard lock(colourMutex);
            mine = colour;
        }
        cv::Mat original = frame.image.clone();
        try {
            if (engine::swapFace(source, frame.image, *frame.face, job.options, &mine)) {
                std::lock_guard lock(colourMutex);
                colour = mine;
            }
        } catch (const std::exception&) {
            frame.image = original; // a swap that fails half-way leaves the frame as it was
        }
        swapNs += since(at);
    };

    std::string encodeError;
    long written = 0;
    int reported = -1;
    const double expected = static_cast<double>(info->frameCount());
    const auto consume = [&](PipelineFrame& frame) {
        const auto at = static_cast<size_t>(frame.index);
        const auto writing = Clock::now();
        auto ok = encoder->write(frame.image, info->framePts[at], info->frameDurations[at]);
        encodeNs += since(writing);
        if (!ok) {
            encodeError = ok.error();
            return false;
        }
        ++written;
        // Never claim the end before the encoder has finished.
        const int percent = static_cast<int>(std::min(99.0, 100.0 * written / expected));
        if (percent != reported && progress) {
            reported = percent;
            progress(percent / 100.0);
        }
        return true;
    };

    const int workers = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    FramePipeline pipeline(workers, 2 * workers + 4);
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
    const bool decodedToTheEnd = reader->finish();
    if (written != info->frameCount() || !decodedToTheEnd) {
        encoder->abort();
        return std::unexpected(std::string("The video is incomplete"));
    }
    const auto finishing = Clock::now();
    if (auto finished = encoder->finish(); !finished) {
        return std::unexpected(finished.error());
    }
    encodeNs += since(finishing);
    if (timings) {
        *timings = {.decode = decodeNs * 1e-9,
                    .track = trackNs * 1e-9,
                    .swap = swapNs * 1e-9,
                    .encode = encodeNs * 1e-9,
                    .total = since(began) * 1e-9,
                    .workers = workers};
    }
    if (progress) {
        progress(1.0);
    }
    return {};
}

} // namespace pellora::video
