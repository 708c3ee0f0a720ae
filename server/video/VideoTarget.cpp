/*
 * Decides who can be chosen in an uploaded target video. It probes the file and refuses it against
 * the limits, then decodes a few evenly spread frames in one pass, preferring keyframes and
 * falling back to every frame when that fails. Faces are detected on each sample and grouped into
 * people. When there is more than one sample, a person seen on a single sample must be found again
 * about a third of a second away or is dropped. Each remaining person is returned with the crop
 * where their face is largest and a descriptor of their anchors.
 */
#include "video/VideoTarget.h"

#include "engine/FaceAnalyzer.h"
#include "video/BoxMatch.h"
#include "video/FrameReader.h"
#include "video/PersonGrouping.h"
#include "video/VideoProbe.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <sstream>

namespace pellora::video {

namespace {

// Enough looks over the clip to meet someone who is only in part of it, few enough to answer an
// upload quickly.
constexpr long sampleCount = 8;
// A face seen on one sample only is looked for again this long after (or before) it.
constexpr double secondLookSeconds = 0.3;
// One decoded frame may take this long, seek included; a file that takes longer is refused.
constexpr auto frameTimeLimit = std::chrono::seconds(20);
// All the samples together, decoded in one pass.
constexpr auto samplesTimeLimit = std::chrono::seconds(90);

// The frames to look at: spread evenly over the clip, each moved to the nearest keyframe when one
// lies within a quarter of the spacing (phones put one every second or so), so that nothing but
// keyframes needs decoding. True when that worked for every sample.
std::pair<std::vector<long>, bool> sampleFrames(const VideoInfo& info, long samples,
                                                bool preferKeyFrames = true) {
    const long frames = info.frameCount();
    std::vector<long> even;
    for (long i = 0; i < samples; ++i) {
        // With 100 frames and 8 samples this gives 0, 12, 25, 37, 50, 62, 75, 87.
        even.push_back(i * frames / samples);
    }
    if (!preferKeyFrames) {
        return {even, false};
    }
    // For 100 frames and 8 samples the reach is 100 / 8 / 4 = 3. It is 0 when the clip has fewer
    // than four frames per sample, so only the even frame itself can qualify.
    const long reach = frames / samples / 4;
    std::vector<long> keyed;
    for (const long frame : even) {
        long best = -1;
        // The window is clipped to the clip. Scanning upward with a strict comparison means a tie
        // goes to the earlier keyframe.
        for (long at = std::max(0L, frame - reach); at <= std::min(frames - 1, frame + reach); ++at) {
            if (info.keyFrames[static_cast<size_t>(at)] &&
                (best < 0 || std::abs(at - frame) < std::abs(best - frame))) {
                best = at;
            }
        }
        // If a sample has no keyframe in reach, or lands on or before the previous one, the whole
        // set falls back to even spacing. It is then flagged so that every frame is decoded.
        if (best < 0 || (!keyed.empty() && best <= keyed.back())) {
            return {even, false};
        }
        keyed.push_back(best);
    }
    return {keyed, true};
}

// This uses the stream's default format, so a limit of 60.0 reads as "60".
std::string number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Decodes the single frame within frameTimeLimit. It gives nullopt when the reader does not open
// or yields no frame.
std::optional<cv::Mat> decodeFrame(const std::string& path, const VideoInfo& info, long frame) {
    auto reader = FrameReader::open(path, info, frame, 1);
    if (!reader) {
        return std::nullopt;
    }
    auto image = reader->next(std::chrono::steady_clock::now() + frameTimeLimit);
    reader->finish();
    return image;
}

// Decodes all chosen frames under one shared deadline. It returns fewer images than asked when the
// reader fails or stops, and the caller compares the counts.
std::vector<cv::Mat> decodeFrames(const std::string& path, const VideoInfo& info,
                                  const std::vector<long>& frames, bool keyFramesOnly) {
    std::vector<cv::Mat> images;
    auto reader = FrameReader::openSelected(path, info, frames, keyFramesOnly);
    if (!reader) {
        return images;
    }
    const auto deadline = std::chrono::steady_clock::now() + samplesTimeLimit;
    while (images.size() < frames.size()) {
        auto image = reader->next(deadline);
        if (!image) {
            break;
        }
        images.push_back(std::move(*image));
    }
    reader->finish();
    return images;
}

// The image is kept beside its faces so the best crop can still be cut after grouping.
struct Sample {
    cv::Mat image;
    std::vector<engine::Face> faces;
};

} // namespace

std::expected<std::vector<VideoPerson>, std::string> analyzeVideoTarget(const std::string& path,
                                                                        const VideoLimits& limits) {
    auto info = probeVideo(path);
    if (!info) {
        return std::unexpected(info.error());
    }
    // These tolerances keep a clip at exactly the limit from being refused over small differences
    // in the probed values.
    if (info->durationSeconds > limits.maxDurationSeconds + 0.01) {
        return std::unexpected("Video too long: the limit is " + number(limits.maxDurationSeconds) +
                               " s");
    }
    if (info->frameCount() > limits.maxFrames) {
        return std::unexpected("Video has too many frames: the limit is " +
                               number(static_cast<double>(limits.maxFrames)));
    }
    if (info->fps > limits.maxFps + 0.5) {
        return std::unexpected("Video frame rate too high: the limit is " + number(limits.maxFps) +
                               " fps");
    }
    if (std::max(info->width, info->height) > limits.maxLongSide) {
        return std::unexpected("Video resolution too high: the limit is " +
                               number(limits.maxLongSide) + " px on the long side");
    }

    const auto& analyzer = engine::FaceAnalyzer::shared();
    const long frames = info->frameCount();
    // The sample count is capped at the frame count so a short clip is not sampled more times than
    // it has frames.
    const long samples = std::min(sampleCount, frames);

    std::map<int, Sample> seen; // by frame
    std::vector<SampledFaces> sampled;
    auto [chosen, keyFramesOnly] = sampleFrames(*info, samples);
    std::vector<cv::Mat> images = decodeFrames(path, *info, chosen, keyFramesOnly);
    // If keyframe-only decoding gave too few images, every frame is decoded instead, at the even
    // positions.
    if (images.size() != chosen.size() && keyFramesOnly) {
        chosen = sampleFrames(*info, samples, false).first;
        images = decodeFrames(path, *info, chosen, false);
    }
    if (images.size() != chosen.size()) {
        return std::unexpected(std::string("Unsupported video"));
    }
    for (size_t i = 0; i < chosen.size(); ++i) {
        Sample sample{std::move(images[i]), {}};
        sample.faces = analyzer.detect(sample.image);
        // Boxes are kept in detector order, so box index b matches sample.faces[b] later.
        SampledFaces boxes{static_cast<int>(chosen[i]), {}};
        for (const auto& face : sample.faces) {
            boxes.boxes.push_back(face.box);
        }
        sampled.push_back(std::move(boxes));
        seen.emplace(static_cast<int>(chosen[i]), std::move(sample));
    }

    std::vector<PersonTrack> people = groupPeople(sampled);
    // With a single sample there is nothing to confirm a sighting against, and everyone found is
    // kept.
    if (samples > 1) {
        // Seen once: a second look a moment away, and the person counts only if it is there too.
        const long step = std::max(1L, std::lround(secondLookSeconds * info->fps));
        for (auto& person : people) {
            if (person.anchors.size() > 1) {
                continue;
            }
            const Anchor first = person.anchors.front();
            // The second look goes forward if that stays inside the clip, otherwise back. If going
            // back clamps to the same frame, the person gets no second look.
            const long frame = first.frame + step < frames ? first.frame + step
                                                           : std::max(0L, first.frame - step);
            if (frame == first.frame) {
                continue;
            }
            auto image = decodeFrame(path, *info, frame);
            if (!image) {
                continue;
            }
            Sample again;
            again.faces = analyzer.detect(*image);
            again.image = std::move(*image);
            for (size_t b = 0; b < again.faces.size(); ++b) {
                // The first detected face that overlaps the sighting at all is taken as the same
                // person.
                if (boxSimilarity(first.box, again.faces[b].box, 1.0) > 0) {
                    Anchor other{static_cast<int>(frame), again.faces[b].box};
                    const bool before = other.frame < first.frame;
                    // Anchors and box indices stay parallel and in frame order because both are
                    // inserted at the same end.
                    person.anchors.insert(before ? person.anchors.begin() : person.anchors.end(),
                                          other);
                    person.boxIndices.insert(before ? person.boxIndices.begin()
                                                    : person.boxIndices.end(),
                                             static_cast<int>(b));
                    // If that frame is already in the map, emplace keeps the existing entry.
                    seen.emplace(other.frame, std::move(again));
                    break;
                }
            }
        }
        // Anyone still seen only once is dropped: no second look was possible, it did not decode,
        // or no face matched.
        std::erase_if(people, [](const PersonTrack& p) { return p.anchors.size() < 2; });
    }

    std::vector<VideoPerson> result;
    for (const auto& person : people) {
        // The crop where the face is largest shows the person best.
        size_t best = 0;
        for (size_t a = 1; a < person.anchors.size(); ++a) {
            if (person.anchors[a].box.area() > person.anchors[best].box.area()) {
                best = a;
            }
        }
        // Every anchor's frame is in the map, and its box index points into that sample's faces.
        const Sample& sample = seen.at(person.anchors[best].frame);
        const auto& face = sample.faces[static_cast<size_t>(person.boxIndices[best])];
        result.push_back({engine::FaceAnalyzer::crop(sample.image, face), toDescriptor(person)});
    }
    // A video in which no person survives is answered as having no face.
    if (result.empty()) {
        return std::unexpected(std::string("Face not found"));
    }
    return result;
}

} // namespace pellora::video
