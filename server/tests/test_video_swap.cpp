// Video targets and video swaps end to end, on short clips made at test time from real face photos
// with ffmpeg, checked with ffprobe and by comparing frames.
#include "engine/FaceAnalyzer.h"
#include "video/PersonGrouping.h"
#include "video/Subprocess.h"
#include "video/VideoSwap.h"
#include "video/VideoTarget.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace pellora;
using namespace pellora::video;
namespace fs = std::filesystem;

namespace {

std::string photo(const std::string& name) {
    const char* dir = std::getenv("PELLORA_TEST_PHOTOS");
    return (fs::path(dir ? dir : "/tmp/photos") / name).string();
}

void ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"});
    const auto done = runAndCapture(args);
    ASSERT_TRUE(done) << done.error();
}

// Audio to add to a made clip.
enum class Audio { none, aac, pcm };

constexpr int clipFps = 15;
const std::string clipSize = "400x468"; // Grace Hopper's portrait shape

// Grace Hopper's portrait, slowly zooming in on her face, `seconds` long.
std::string makeFaceClip(const fs::path& dir, const std::string& name, double seconds,
                         Audio audio) {
    const std::string out = (dir / name).string();
    const int frames = static_cast<int>(seconds * clipFps);
    std::vector<std::string> args = {"-i", photo("grace_hopper.jpg")};
    if (audio != Audio::none) {
        args.insert(args.end(),
                    {"-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds)});
    }
    args.insert(args.end(),
                {"-vf",
                 "zoompan=z='min(zoom+0.004,1.4)':x='iw/2-iw/zoom/2':y='ih/3-ih/zoom/3':d=" +
                     std::to_string(frames) + ":s=" + clipSize + ":fps=" + std::to_string(clipFps),
                 "-frames:v", std::to_string(frames), "-pix_fmt", "yuv420p"});
    if (out.ends_with(".avi")) {
        args.insert(args.end(), {"-c:v", "mpeg4", "-q:v", "2"});
    } else {
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "12"});
    }
    if (audio == Audio::aac) {
        args.insert(args.end(), {"-c:a", "aac"});
    } else if (audio == Audio::pcm) {
        args.insert(args.end(), {"-c:a", "pcm_s16le"});
    }
    args.push_back(out);
    ffmpeg(args);
    return out;
}

// A moving test pattern with no face in it (small: finding nothing is the detector's slowest case).
std::string makePatternClip(const fs::path& dir) {
    const std::string out = (dir / "pattern.mp4").string();
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=192x144:rate=15:duration=2", "-c:v", "libx264",
            "-preset", "ultrafast", "-pix_fmt", "yuv420p", out});
    return out;
}

// One second of test pattern, then one second of the face: someone who is only there later.
std::string makeLateFaceClip(const fs::path& dir) {
    const std::string out = (dir / "late.mp4").string();
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + clipSize + ":rate=15:duration=1", "-loop", "1",
            "-framerate", "15", "-t", "1", "-i", photo("grace_hopper.jpg"), "-filter_complex",
            "[1:v]scale=" + clipSize +
                ",setsar=1[face];[0:v]setsar=1[pattern];"
                "[pattern][face]concat=n=2:v=1:a=0,format=yuv420p",
            "-c:v", "libx264", "-preset", "ultrafast", out});
    return out;
}

// The astronaut on the left, Grace Hopper on the right.
std::string makeTwoPeopleClip(const fs::path& dir) {
    const std::string out = (dir / "two.mp4").string();
    ffmpeg({"-loop",
            "1",
            "-framerate",
            "15",
            "-t",
            "2",
            "-i",
            photo("astronaut.png"),
            "-loop",
            "1",
            "-framerate",
            "15",
            "-t",
            "2",
            "-i",
            photo("grace_hopper.jpg"),
            "-filter_complex",
            "[0:v]scale=400:400[a];[1:v]scale=400:468,crop=400:400:0:0[b];[a][b]hstack,"
            "format=yuv420p",
            "-c:v",
            "libx264",
            "-preset",
            "ultrafast",
            "-crf",
            "12",
            out});
    return out;
}

struct Probe {
    std::string codec;
    std::string pixelFormat;
    std::string rate;
    int width = 0;
    int height = 0;
    long frames = 0;
    std::vector<std::string> audioCodecs;
};

Probe probe(const std::string& path) {
    const auto out = runAndCapture(
        {"ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", path});
    Probe result;
    if (!out) {
        ADD_FAILURE() << out.error();
        return result;
    }
    const auto json = nlohmann::json::parse(*out);
    for (const auto& stream : json["streams"]) {
        if (stream["codec_type"] == "audio") {
            result.audioCodecs.push_back(stream["codec_name"]);
        } else if (stream["codec_type"] == "video") {
            result.codec = stream["codec_name"];
            result.pixelFormat = stream.value("pix_fmt", "");
            result.rate = stream["r_frame_rate"];
            result.width = stream["width"];
            result.height = stream["height"];
            result.frames = std::stol(stream["nb_read_frames"].get<std::string>());
        }
    }
    return result;
}

// True when the index (moov) comes before the media data, so playback starts before the download
// ends.
bool indexUpFront(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    for (;;) {
        unsigned char header[8];
        if (!in.read(reinterpret_cast<char*>(header), 8)) {
            return false;
        }
        const std::string type(reinterpret_cast<char*>(header + 4), 4);
        if (type == "moov") {
            return true;
        }
        if (type == "mdat") {
            return false;
        }
        const uint32_t size =
            (uint32_t(header[0]) << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
        if (size < 8) {
            return false;
        }
        in.seekg(size - 8, std::ios::cur);
    }
}

std::vector<cv::Mat> frames(const std::string& path) {
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    std::vector<cv::Mat> all;
    cv::Mat frame;
    while (capture.read(frame)) {
        all.push_back(frame.clone());
    }
    return all;
}

double meanDifference(const cv::Mat& a, const cv::Mat& b, const cv::Rect& region) {
    cv::Mat diff;
    cv::absdiff(a(region), b(region), diff);
    const cv::Scalar mean = cv::mean(diff);
    return (mean[0] + mean[1] + mean[2]) / 3;
}

cv::Rect inner(const cv::Rect& box) {
    return {box.x + box.width / 4, box.y + box.height / 4, box.width / 2, box.height / 2};
}

// Codec noise between two encodes of the same picture stays well below this.
constexpr double unchangedTolerance = 4.0;
// A swapped-in face differs from the original by far more.
constexpr double changedThreshold = 8.0;

class VideoSwapTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(engine::FaceAnalyzer::load()) << "the face models are missing";
        ASSERT_TRUE(fs::exists(photo("astronaut.png"))) << "set PELLORA_TEST_PHOTOS";
    }

    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("pellora-video-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The swap job with the astronaut as the source face.
    VideoSwapJob jobFor(const std::string& target, const VideoPerson& person) {
        const cv::Mat source = cv::imread(photo("astronaut.png"));
        const auto faces = engine::FaceAnalyzer::shared().detect(source);
        EXPECT_FALSE(faces.empty());
        VideoSwapJob job;
        job.sourceImagePath = photo("astronaut.png");
        job.sourceFace = faces.empty() ? engine::Face{} : faces.front();
        job.targetVideoPath = target;
        job.personDescriptor = person.descriptor;
        job.outputPath = (dir_ / "result.mp4").string();
        return job;
    }

    fs::path dir_;
};

struct RefusalCase {
    const char* name;
    std::function<std::string(const fs::path&)> make;
    VideoLimits limits;
    std::string text;
};

class VideoRefusalTest : public VideoSwapTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(VideoRefusalTest, refusesWithAClearText) {
    const auto& c = GetParam();
    const auto result = analyzeVideoTarget(c.make(dir_), c.limits);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoRefusalTest,
    testing::Values(
        RefusalCase{
            "noFace", [](const fs::path& d) { return makePatternClip(d); }, {}, "Face not found"},
        RefusalCase{"tooLong",
                    [](const fs::path& d) { return makeFaceClip(d, "c.mp4", 2, Audio::none); },
                    {.maxDurationSeconds = 1.5, .maxLongSide = 1920},
                    "Video too long: the limit is 1.5 s"},
        RefusalCase{"tooLarge",
                    [](const fs::path& d) { return makeFaceClip(d, "c.mp4", 1, Audio::none); },
                    {.maxDurationSeconds = 60, .maxLongSide = 400},
                    "Video resolution too high: the limit is 400 px on the long side"},
        // The name says video, the content does not.
        RefusalCase{"notAVideo",
                    [](const fs::path& d) {
                        std::ofstream((d / "clip.mp4").string()) << "hello, not a video";
                        return (d / "clip.mp4").string();
                    },
                    {},
                    "Unsupported video"}),
    [](const auto& info) { return info.param.name; });

struct FindCase {
    const char* name;
    std::function<std::string(const fs::path&)> make;
    int firstSeenAtLeast; // the earliest frame the person can be seen on
};

class VideoFindTest : public VideoSwapTest, public testing::WithParamInterface<FindCase> {};

TEST_P(VideoFindTest, listsOnePersonWithACrop) {
    const auto& c = GetParam();
    const auto people = analyzeVideoTarget(c.make(dir_), {});
    ASSERT_TRUE(people) << people.error();
    ASSERT_EQ(people->size(), 1u);
    const auto& person = people->front();
    EXPECT_GT(person.crop.cols, 40);
    EXPECT_EQ(person.crop.cols, person.crop.rows);
    const auto anchors = anchorsFromDescriptor(person.descriptor);
    ASSERT_TRUE(anchors);
    // Seen on several samples spread over the clip, not only on the first frame.
    EXPECT_GE(anchors->size(), 2u);
    EXPECT_GE(anchors->front().frame, c.firstSeenAtLeast);
    EXPECT_GT(anchors->back().frame, anchors->front().frame);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, VideoFindTest,
    testing::Values(
        FindCase{"faceThroughout",
                 [](const fs::path& d) { return makeFaceClip(d, "c.mp4", 2, Audio::aac); }, 0},
        FindCase{"faceOnlyInTheSecondHalf", [](const fs::path& d) { return makeLateFaceClip(d); },
                 clipFps}),
    [](const auto& info) { return info.param.name; });

struct SwapCase {
    const char* name;
    const char* file;
    Audio audio;
    std::vector<std::string> expectedAudio;
};

class VideoSwapResultTest : public VideoSwapTest, public testing::WithParamInterface<SwapCase> {};

TEST_P(VideoSwapResultTest, swapsEveryFrameAndKeepsTheRest) {
    const auto& c = GetParam();
    const std::string target = makeFaceClip(dir_, c.file, 2, c.audio);
    const auto people = analyzeVideoTarget(target, {});
    ASSERT_TRUE(people) << people.error();
    ASSERT_EQ(people->size(), 1u);

    std::vector<double> progress;
    std::atomic<bool> cancelled{false};
    const auto job = jobFor(target, people->front());
    const auto done = runVideoSwap(
        job, [&](double p) { progress.push_back(p); }, cancelled);
    ASSERT_TRUE(done) << done.error();

    const Probe in = probe(target);
    const Probe out = probe(job.outputPath);
    EXPECT_EQ(out.codec, "h264");
    EXPECT_EQ(out.pixelFormat, "yuv420p");
    EXPECT_EQ(out.rate, in.rate);
    EXPECT_EQ(out.width, in.width);
    EXPECT_EQ(out.height, in.height);
    EXPECT_EQ(out.frames, in.frames);
    EXPECT_EQ(out.audioCodecs, c.expectedAudio);
    EXPECT_TRUE(indexUpFront(job.outputPath));
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::ranges::is_sorted(progress));
    EXPECT_EQ(progress.back(), 1.0);

    const auto before = frames(target);
    const auto after = frames(job.outputPath);
    ASSERT_EQ(before.size(), after.size());
    // The zoom centres on the face, so the middle of where it was first seen stays on the face.
    const cv::Rect face = inner(anchorsFromDescriptor(people->front().descriptor)->front().box);
    const cv::Size size = before.front().size();
    const int corner = 40;
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_GT(meanDifference(before[i], after[i], face), changedThreshold)
            << "the face did not change on frame " << i;
        for (const cv::Point origin : {cv::Point(0, 0), cv::Point(size.width - corner, 0),
                                       cv::Point(0, size.height - corner),
                                       cv::Point(size.width - corner, size.height - corner)}) {
            EXPECT_LT(meanDifference(before[i], after[i], {origin, cv::Size(corner, corner)}),
                      unchangedTolerance)
                << "a far corner changed on frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, VideoSwapResultTest,
    testing::Values(SwapCase{"mp4WithAacAudio", "clip.mp4", Audio::aac, {"aac"}},
                    // PCM has no place in an MP4: it is re-encoded to AAC.
                    SwapCase{"aviWithPcmAudio", "clip.avi", Audio::pcm, {"aac"}},
                    SwapCase{"mp4WithoutAudio", "clip.mp4", Audio::none, {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(VideoSwapTest, swapsOnlyTheChosenPerson) {
    const std::string target = makeTwoPeopleClip(dir_);
    const auto people = analyzeVideoTarget(target, {});
    ASSERT_TRUE(people) << people.error();
    ASSERT_EQ(people->size(), 2u);
    const auto left = anchorsFromDescriptor(people->at(0).descriptor)->front().box;
    const auto right = anchorsFromDescriptor(people->at(1).descriptor)->front().box;
    ASSERT_LT(left.x, right.x);

    std::atomic<bool> cancelled{false};
    const auto job = jobFor(target, people->at(1));
    ASSERT_TRUE(runVideoSwap(job, {}, cancelled));

    const auto before = frames(target);
    const auto after = frames(job.outputPath);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_GT(meanDifference(before[i], after[i], inner(right)), changedThreshold)
            << "frame " << i;
        EXPECT_LT(meanDifference(before[i], after[i], left), unchangedTolerance) << "frame " << i;
    }
}

TEST_F(VideoSwapTest, cancellingStopsPromptlyAndLeavesNoFile) {
    const std::string target = makeFaceClip(dir_, "long.mp4", 8, Audio::aac);
    const auto people = analyzeVideoTarget(target, {});
    ASSERT_TRUE(people) << people.error();

    std::atomic<bool> cancelled{false};
    double last = 0;
    const auto job = jobFor(target, people->front());
    const auto result = runVideoSwap(
        job,
        [&](double p) {
            last = p;
            cancelled = true;
        },
        cancelled);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Cancelled");
    // Stopped within a few frames of the request, not at the end of the clip.
    EXPECT_LT(last, 0.2);
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename(), "long.mp4") << "left behind: " << entry.path();
    }
}

struct BadJobCase {
    const char* name;
    std::function<void(VideoSwapJob&)> spoil;
};

class VideoBadJobTest : public VideoSwapTest, public testing::WithParamInterface<BadJobCase> {};

TEST_P(VideoBadJobTest, failsWithoutWritingAResult) {
    const std::string target = makeFaceClip(dir_, "c.mp4", 1, Audio::none);
    auto job = jobFor(target, {cv::Mat(), R"({"anchors": [[0, 100, 100, 100, 100]]})"});
    GetParam().spoil(job);
    std::atomic<bool> cancelled{false};
    EXPECT_FALSE(runVideoSwap(job, {}, cancelled));
    EXPECT_FALSE(fs::exists(job.outputPath));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, VideoBadJobTest,
    testing::Values(BadJobCase{"unknownPerson", [](VideoSwapJob& j) { j.personDescriptor = "{}"; }},
                    BadJobCase{"missingSourcePhoto",
                               [](VideoSwapJob& j) { j.sourceImagePath += ".missing"; }},
                    BadJobCase{"targetIsNotAVideo",
                               [](VideoSwapJob& j) { j.targetVideoPath = photo("missing.mp4"); }},
                    BadJobCase{"outputFolderMissing",
                               [](VideoSwapJob& j) { j.outputPath = "/nonexistent/dir/out.mp4"; }}),
    [](const auto& info) { return info.param.name; });

} // namespace
