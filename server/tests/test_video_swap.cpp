// Video targets and video swaps end to end, on short clips made at test time from real face photos
// with ffmpeg (some shaped as phones record them: turned, HDR, irregular timing), checked with
// ffprobe and by comparing frames as ffmpeg itself shows them.
#include "support/VideoClips.h"

#include "engine/FaceAnalyzer.h"
#include "video/PersonGrouping.h"
#include "video/Subprocess.h"
#include "video/VideoSwap.h"
#include "video/VideoTarget.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace pellora;
using namespace pellora::video;
using namespace pellora::testclips;

namespace {

// Audio to add to a made clip.
enum class Audio { none, aac, pcm };

// Frames per second of every made face clip. It is also the first frame of the late clip's second
// half, which VideoFindTest uses.
constexpr int clipFps = 15;
const std::string clipSize = "400x468"; // Grace Hopper's portrait shape

// Grace Hopper's portrait, slowly zooming in on her face, `seconds` long.
std::string makeFaceClip(const fs::path& dir, const std::string& name, double seconds,
                         Audio audio) {
    const std::string out = (dir / name).string();
    // For example, 2 seconds gives 30 frames.
    const int frames = static_cast<int>(seconds * clipFps);
    std::vector<std::string> args = {"-i", photo("grace_hopper.jpg")};
    if (audio != Audio::none) {
        // A 440 Hz tone added as a second input, as long as the picture, to be encoded as AAC or
        // PCM below.
        args.insert(args.end(),
                    {"-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds)});
    }
    // zoompan turns the single photo into `frames` frames, growing the zoom by 0.004 per frame up
    // to 1.4. x keeps the view centred across, and y keeps the upper third fixed, so the face
    // stays in view.
    args.insert(args.end(),
                {"-vf",
                 "zoompan=z='min(zoom+0.004,1.4)':x='iw/2-iw/zoom/2':y='ih/3-ih/zoom/3':d=" +
                     std::to_string(frames) + ":s=" + clipSize + ":fps=" + std::to_string(clipFps),
                 "-frames:v", std::to_string(frames), "-pix_fmt", "yuv420p"});
    // .avi clips get MPEG-4 Part 2 at -q:v 2, and every other name gets libx264 at crf 12. Both
    // are near-lossless, so codec noise stays under unchangedTolerance.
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
    // One second of pattern, then the photo looped for one second. Both are set to a sample aspect
    // ratio of 1, because ffmpeg's concat filter needs its segments to match.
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
    // Both photos are looped for 2 s at 15 fps. Hopper is scaled to 400x468 and cropped to the top
    // 400 rows, keeping her face, then placed right of the 400x400 astronaut, giving an 800x400
    // picture.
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

// Runs ffprobe with -count_frames, which decodes the file so that nb_read_frames holds a real
// frame count.
Probe probe(const std::string& path) {
    const auto out = runAndCapture(
        {"ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", path});
    Probe result;
    if (!out) {
        // A failed run records a test failure and returns an empty Probe, so the caller's
        // comparisons fail too instead of throwing.
        ADD_FAILURE() << out.error();
        return result;
    }
    const auto json = nlohmann::json::parse(*out);
    for (const auto& stream : json["streams"]) {
        if (stream["codec_type"] == "audio") {
            // Audio codecs are listed in stream order, so the expected vectors compare order as
            // well.
            result.audioCodecs.push_back(stream["codec_name"]);
        } else if (stream["codec_type"] == "video") {
            result.codec = stream["codec_name"];
            result.pixelFormat = stream.value("pix_fmt", "");
            result.rate = stream["r_frame_rate"];
            result.width = stream["width"];
            result.height = stream["height"];
            // ffprobe writes nb_read_frames as a JSON string, hence the parse.
            result.frames = std::stol(stream["nb_read_frames"].get<std::string>());
        }
    }
    return result;
}

// True when the index (moov) comes before the media data, so playback starts before the download
// ends.
bool indexUpFront(const std::string& path) {
    // Walks the MP4's top-level boxes. Each starts with a 32-bit big-endian size and a
    // four-character type, and the first of moov or mdat decides the answer.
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
        // Sizes 0 and 1 mean "to the end of the file" and "a 64-bit size follows"; neither can be
        // skipped this way, so the answer is false instead of a wrong seek.
        if (size < 8) {
            return false;
        }
        // Skips the box's body; the size counts its own 8-byte header.
        in.seekg(size - 8, std::ios::cur);
    }
}

// Every frame as players show it (turned by the display rotation, colours by the file's tags),
// decoded by the ffmpeg command line, not by the code under test.
std::vector<cv::Mat> frames(const std::string& path) {
    // A scratch folder next to the clip, emptied first so that no frames from an earlier call get
    // mixed in.
    const fs::path dir = fs::path(path).parent_path() / (fs::path(path).stem().string() + "-frames");
    fs::remove_all(dir);
    fs::create_directories(dir);
    // passthrough writes each decoded frame once, without duplicating or dropping any to fit a
    // rate, so frame i matches frame i of another file.
    ffmpeg({"-i", path, "-fps_mode", "passthrough", (dir / "%05d.png").string()});
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        files.push_back(entry.path());
    }
    // directory_iterator order is unspecified; the zero-padded %05d names sort into frame order.
    std::ranges::sort(files);
    std::vector<cv::Mat> all;
    for (const auto& file : files) {
        all.push_back(cv::imread(file.string(), cv::IMREAD_COLOR));
    }
    fs::remove_all(dir);
    return all;
}

// Mean absolute difference over the region, per channel, then averaged over three channels, so
// both images must be 3-channel.
double meanDifference(const cv::Mat& a, const cv::Mat& b, const cv::Rect& region) {
    cv::Mat diff;
    cv::absdiff(a(region), b(region), diff);
    const cv::Scalar mean = cv::mean(diff);
    return (mean[0] + mean[1] + mean[2]) / 3;
}

// The middle half of a box in each direction. For example, (10, 20, 100, 80) becomes (35, 40, 50,
// 40), which keeps the check away from the face's soft edge.
cv::Rect inner(const cv::Rect& box) {
    return {box.x + box.width / 4, box.y + box.height / 4, box.width / 2, box.height / 2};
}

// Codec noise between two encodes of the same picture stays well below this.
constexpr double unchangedTolerance = 4.0;
// A swapped-in face differs from the original by far more.
constexpr double changedThreshold = 8.0;

class VideoSwapTest : public ::testing::Test {
protected:
    // Runs once for the suite; a failure here stops every test of it before any clip is made.
    static void SetUpTestSuite() {
        ASSERT_TRUE(engine::FaceAnalyzer::load()) << "the face models are missing";
        ASSERT_TRUE(fs::exists(photo("astronaut.png"))) << "set PELLORA_TEST_PHOTOS";
    }

    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("pellora-video-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything a crashed earlier run left under the same name.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The swap job with the astronaut as the source face.
    VideoSwapJob jobFor(const std::string& target, const VideoPerson& person) {
        const cv::Mat source = cv::imread(photo("astronaut.png"));
        const auto faces = engine::FaceAnalyzer::shared().detect(source);
        // EXPECT rather than ASSERT, since the function must return a job; an empty default Face
        // stands in when no face is found.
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

class VideoRefusalTest : public VideoSwapTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(VideoRefusalTest, refusesWithAClearText) {
    const auto& c = GetParam();
    // The case's maker writes its clip into this test's folder.
    const auto result = analyzeVideoTarget(c.make(dir_), c.limits);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoRefusalTest,
    ::testing::Values(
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
                        // A text file whose .mp4 name says video while its content does not.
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

class VideoFindTest : public VideoSwapTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(VideoFindTest, listsOnePersonWithACrop) {
    const auto& c = GetParam();
    // Default limits, so only the clip decides the result.
    const auto people = analyzeVideoTarget(c.make(dir_), {});
    ASSERT_TRUE(people) << people.error();
    ASSERT_EQ(people->size(), 1u);
    const auto& person = people->front();
    EXPECT_GT(person.crop.cols, 40);
    EXPECT_EQ(person.crop.cols, person.crop.rows);
    // The descriptor's anchors are where the person was seen; each has a frame number and a box.
    const auto anchors = anchorsFromDescriptor(person.descriptor);
    ASSERT_TRUE(anchors);
    // Seen on several samples spread over the clip, not only on the first frame.
    EXPECT_GE(anchors->size(), 2u);
    // For the late clip, clipFps is 15, the first frame of the second half, since the first second
    // is pattern only.
    EXPECT_GE(anchors->front().frame, c.firstSeenAtLeast);
    EXPECT_GT(anchors->back().frame, anchors->front().frame);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, VideoFindTest,
    ::testing::Values(
        FindCase{"faceThroughout",
                 [](const fs::path& d) { return makeFaceClip(d, "c.mp4", 2, Audio::aac); }, 0},
        FindCase{"faceOnlyInTheSecondHalf", [](const fs::path& d) { return makeLateFaceClip(d); },
                 clipFps}),
    [](const auto& info) { return info.param.name; });

// A digest of every audio packet's bytes, as the file holds them (nothing decoded).
std::string audioPacketsDigest(const std::string& path) {
    // Copies the audio packets without decoding them and prints a SHA-256 streamhash to stdout.
    const auto digest = runAndCapture({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error",
                                       "-i", path, "-map", "0:a", "-c", "copy", "-f",
                                       "streamhash", "-hash", "sha256", "-"});
    // A failed run is recorded and yields an empty string.
    EXPECT_TRUE(digest) << (digest ? "" : digest.error());
    return digest ? *digest : std::string();
}

struct SwapCase {
    const char* name;
    const char* file;
    Audio audio;
    std::vector<std::string> expectedAudio;
    // Only set for AAC, the one sound an MP4 result can take unchanged.
    bool soundKeptByteForByte = false; // AAC goes into the result as it is, never re-encoded
};

class VideoSwapResultTest : public VideoSwapTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(VideoSwapResultTest, swapsEveryFrameAndKeepsTheRest) {
    const auto& c = GetParam();
    // A 2-second, 30-frame clip, shaped by the case's file name and audio.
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
    // The rate is compared as ffprobe's r_frame_rate string, such as "15/1".
    EXPECT_EQ(out.rate, in.rate);
    EXPECT_EQ(out.width, in.width);
    EXPECT_EQ(out.height, in.height);
    EXPECT_EQ(out.frames, in.frames);
    EXPECT_EQ(out.audioCodecs, c.expectedAudio);
    if (c.soundKeptByteForByte) {
        const std::string sound = audioPacketsDigest(target);
        // Checks that the digest really ran, since two empty strings would otherwise compare
        // equal.
        EXPECT_NE(sound.find("SHA256="), std::string::npos) << sound;
        EXPECT_EQ(audioPacketsDigest(job.outputPath), sound);
    }
    EXPECT_TRUE(indexUpFront(job.outputPath));
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::ranges::is_sorted(progress));
    // Progress must rise steadily and end exactly at 1.0, not merely near it.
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
        // 40-pixel squares in the four corners, far from the face; codec noise alone may differ
        // there.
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
    ::testing::Values(SwapCase{"mp4WithAacAudio", "clip.mp4", Audio::aac, {"aac"}, true},
                    // PCM has no place in an MP4: it is re-encoded to AAC.
                    SwapCase{"aviWithPcmAudio", "clip.avi", Audio::pcm, {"aac"}},
                    SwapCase{"mp4WithoutAudio", "clip.mp4", Audio::none, {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(VideoSwapTest, swapsOnlyTheChosenPerson) {
    const std::string target = makeTwoPeopleClip(dir_);
    const auto people = analyzeVideoTarget(target, {});
    ASSERT_TRUE(people) << people.error();
    // Both faces must be found; the assert below relies on the list running left to right.
    ASSERT_EQ(people->size(), 2u);
    const auto left = anchorsFromDescriptor(people->at(0).descriptor)->front().box;
    const auto right = anchorsFromDescriptor(people->at(1).descriptor)->front().box;
    ASSERT_LT(left.x, right.x);

    std::atomic<bool> cancelled{false};
    // Only the right-hand person, Hopper, is to be swapped.
    const auto job = jobFor(target, people->at(1));
    ASSERT_TRUE(runVideoSwap(job, {}, cancelled));

    const auto before = frames(target);
    const auto after = frames(job.outputPath);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_GT(meanDifference(before[i], after[i], inner(right)), changedThreshold)
            << "frame " << i;
        // The whole left box, not just its middle, must stay as it was.
        EXPECT_LT(meanDifference(before[i], after[i], left), unchangedTolerance) << "frame " << i;
    }
}

TEST_F(VideoSwapTest, cancellingStopsPromptlyAndLeavesNoFile) {
    // 8 seconds gives 120 frames, so stopping early is far from the end.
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
            // Asks to cancel at the first progress report.
            cancelled = true;
        },
        cancelled);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Cancelled");
    // Stopped within a few frames of the request, not at the end of the clip.
    EXPECT_LT(last, 0.2);
    // Only the target clip may remain: no result and no partial file.
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename(), "long.mp4") << "left behind: " << entry.path();
    }
}

struct BadJobCase {
    const char* name;
    std::function<void(VideoSwapJob&)> spoil;
};

class VideoBadJobTest : public VideoSwapTest, public ::testing::WithParamInterface<BadJobCase> {};

TEST_P(VideoBadJobTest, failsWithoutWritingAResult) {
    const std::string target = makeFaceClip(dir_, "c.mp4", 1, Audio::none);
    // A hand-written descriptor with a single anchor and an empty crop; each case then spoils one
    // field of an otherwise usable job.
    auto job = jobFor(target, {cv::Mat(), R"({"anchors": [[0, 100, 100, 100, 100]]})"});
    GetParam().spoil(job);
    std::atomic<bool> cancelled{false};
    EXPECT_FALSE(runVideoSwap(job, {}, cancelled));
    EXPECT_FALSE(fs::exists(job.outputPath));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, VideoBadJobTest,
    ::testing::Values(BadJobCase{"unknownPerson", [](VideoSwapJob& j) { j.personDescriptor = "{}"; }},
                    BadJobCase{"missingSourcePhoto",
                               [](VideoSwapJob& j) { j.sourceImagePath += ".missing"; }},
                    BadJobCase{"targetIsNotAVideo",
                               [](VideoSwapJob& j) { j.targetVideoPath = photo("missing.mp4"); }},
                    BadJobCase{"outputFolderMissing",
                               [](VideoSwapJob& j) { j.outputPath = "/nonexistent/dir/out.mp4"; }}),
    [](const auto& info) { return info.param.name; });

// --- Clips as phones record them ---

struct FrameTimes {
    // Times relative to the first frame's, so each clip starts at 0.
    std::vector<double> video; // each frame's time, from the first frame's
    double videoSeconds = 0;
    double audioSeconds = 0;
    std::string rotation; // the display rotation's side data, if any
};

// Two ffprobe runs: one for stream durations and rotation side data as JSON, one for the video
// frames' pts_time as CSV, one per line.
FrameTimes frameTimes(const std::string& path) {
    FrameTimes times;
    const auto out = runAndCapture({"ffprobe", "-v", "error", "-show_entries",
                                    "stream=codec_type,duration:stream_side_data=rotation",
                                    "-of", "json", path});
    const auto framesOut = runAndCapture({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                          "-show_entries", "frame=pts_time", "-of", "csv=p=0",
                                          path});
    if (!out || !framesOut) {
        ADD_FAILURE() << "ffprobe failed on " << path;
        return times;
    }
    const auto json = nlohmann::json::parse(*out);
    for (const auto& stream : json["streams"]) {
        // A stream with no duration counts as 0.
        const double seconds = std::stod(stream.value("duration", "0"));
        if (stream["codec_type"] == "video") {
            times.videoSeconds = seconds;
            for (const auto& side : stream.value("side_data_list", nlohmann::json::array())) {
                // The last side-data entry wins, and one without a rotation dumps as "null". The
                // string stays empty only when the video stream has no side data at all.
                times.rotation = side.value("rotation", nlohmann::json()).dump();
            }
        } else if (stream["codec_type"] == "audio") {
            times.audioSeconds = seconds;
        }
    }
    std::istringstream lines(*framesOut);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) {
            times.video.push_back(std::stod(line));
        }
    }
    // Runs backwards so that front() is subtracted from itself last; a forward loop would zero it
    // first and then subtract 0 from every later time.
    for (size_t i = times.video.size(); i-- > 0;) {
        times.video[i] -= times.video.front();
    }
    return times;
}

struct RotationCase {
    const char* name;
    // Written as a rotate tag, which players read as a display rotation.
    int rotate;              // the display rotation written into the file
    const char* storedTurn;  // how the upright picture is turned for storing
};

class VideoRotationTest : public VideoSwapTest,
                          public ::testing::WithParamInterface<RotationCase> {};

// A portrait clip stored as landscape frames plus a display rotation, as phones write them.
TEST_P(VideoRotationTest, facesAreFoundUprightAndTheResultShowsAsTheTargetDoes) {
    const auto& c = GetParam();
    const std::string upright = makeFaceClip(dir_, "upright.mp4", 2, Audio::aac);
    const std::string sideways = (dir_ / "sideways.mp4").string();
    // transpose=clock or cclock turns the picture a quarter turn, storing the upright clip
    // sideways; the sound is copied as is.
    ffmpeg({"-i", upright, "-vf", std::string("transpose=") + c.storedTurn, "-c:v", "libx264",
            "-preset", "ultrafast", "-crf", "12", "-c:a", "copy", sideways});
    const std::string target = (dir_ / "target.mp4").string();
    // Rewrites the container alone, adding the rotate tag, so that players turn the frames back
    // upright.
    ffmpeg({"-i", sideways, "-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string(c.rotate),
            target});
    const auto shown = frames(target);
    const auto reference = frames(upright);
    ASSERT_FALSE(shown.empty());
    // The shown size must equal the upright size, or the rotate tag did not take.
    ASSERT_EQ(shown.front().size(), reference.front().size()) << "the clip is not made as meant";
    ASSERT_LT(meanDifference(shown.front(), reference.front(),
                             cv::Rect(cv::Point(0, 0), shown.front().size())),
              unchangedTolerance)
        << "the clip is not made as meant: players do not show it upright";

    const auto people = analyzeVideoTarget(target, {});
    ASSERT_TRUE(people) << people.error();
    ASSERT_EQ(people->size(), 1u);
    std::atomic<bool> cancelled{false};
    const auto job = jobFor(target, people->front());
    const auto done = runVideoSwap(job, {}, cancelled);
    ASSERT_TRUE(done) << done.error();

    // Upright in its frames: every player shows it this way, whether it reads rotations or not.
    EXPECT_EQ(frameTimes(job.outputPath).rotation, "");
    const auto after = frames(job.outputPath);
    ASSERT_EQ(after.size(), shown.size());
    const cv::Rect face = inner(anchorsFromDescriptor(people->front().descriptor)->front().box);
    const cv::Size size = shown.front().size();
    const int corner = 40;
    for (size_t i = 0; i < shown.size(); ++i) {
        ASSERT_EQ(after[i].size(), size) << "frame " << i;
        EXPECT_GT(meanDifference(shown[i], after[i], face), changedThreshold) << "frame " << i;
        for (const cv::Point origin : {cv::Point(0, 0), cv::Point(size.width - corner, 0),
                                       cv::Point(0, size.height - corner)}) {
            EXPECT_LT(meanDifference(shown[i], after[i], {origin, cv::Size(corner, corner)}),
                      unchangedTolerance)
                << "a far corner changed on frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Phones, VideoRotationTest,
                         ::testing::Values(RotationCase{"rotation90", 90, "clock"},
                                         RotationCase{"rotation270", 270, "cclock"}),
                         [](const auto& info) { return info.param.name; });

// Mean brightness (V) and saturation (S) in HSV, 0..255, outside `hole`.
std::pair<double, double> brightnessAndSaturation(const cv::Mat& bgr, const cv::Rect& hole) {
    cv::Mat hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    cv::Mat mask(bgr.size(), CV_8U, cv::Scalar(255));
    // The hole is clipped to the picture, so a box reaching past an edge is still accepted.
    mask(hole & cv::Rect(cv::Point(0, 0), bgr.size())).setTo(0);
    const cv::Scalar mean = cv::mean(hsv, mask);
    // HSV channels are H, S, V, so mean[2] is brightness and mean[1] saturation.
    return {mean[2], mean[1]};
}

// Recent phones record 10-bit HEVC in HLG. Decoded as if it were SDR it turns grey and dull; the
// result must look like an SDR rendering of the same scene.
TEST_F(VideoSwapTest, anHlgClipSwapsAndLooksLikeItsSdrRendering) {
    const std::string sdr = makeFaceClip(dir_, "sdr.mp4", 2, Audio::none);
    const std::string hlg = (dir_ / "hlg.mp4").string();
    // zscale reinterprets the SDR picture with the HLG transfer, BT.2020 matrix and primaries in
    // limited range, as 10-bit 4:2:0. The tags go both into the x265 stream and onto the
    // container, with hvc1 as the codec tag.
    ffmpeg({"-i", sdr, "-vf",
            "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=arib-std-b67:m=bt2020nc:p=bt2020:r=tv,"
            "format=yuv420p10le",
            "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
            "log-level=error:colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc",
            "-color_primaries", "bt2020", "-color_trc", "arib-std-b67", "-colorspace", "bt2020nc",
            "-tag:v", "hvc1", hlg});
    // Confirms the clip really is 10-bit before the swap is tested on it.
    ASSERT_EQ(probe(hlg).pixelFormat, "yuv420p10le");

    const auto people = analyzeVideoTarget(hlg, {});
    ASSERT_TRUE(people) << people.error();
    ASSERT_EQ(people->size(), 1u);
    std::atomic<bool> cancelled{false};
    const auto job = jobFor(hlg, people->front());
    const auto done = runVideoSwap(job, {}, cancelled);
    ASSERT_TRUE(done) << done.error();
    const Probe out = probe(job.outputPath);
    EXPECT_EQ(out.codec, "h264");
    EXPECT_EQ(out.pixelFormat, "yuv420p");

    const auto reference = frames(sdr);
    const auto after = frames(job.outputPath);
    ASSERT_EQ(after.size(), reference.size());
    // The whole face box is left out of the colour comparison, since the swapped face differs
    // there by design.
    const cv::Rect face = anchorsFromDescriptor(people->front().descriptor)->front().box;
    for (size_t i = 0; i < after.size(); i += 5) {
        const auto [refV, refS] = brightnessAndSaturation(reference[i], face);
        const auto [v, s] = brightnessAndSaturation(after[i], face);
        // Brightness may differ by 8% and saturation by 15% of the SDR reference's values.
        EXPECT_NEAR(v, refV, 0.08 * refV) << "brightness, frame " << i;
        EXPECT_NEAR(s, refS, 0.15 * refS) << "saturation, frame " << i;
        EXPECT_GT(meanDifference(reference[i], after[i], inner(face)), changedThreshold)
            << "the face did not change on frame " << i;
    }
}

// Phones write frames at irregular times. Each frame keeps its own, so picture and sound stay
// together to the end.
TEST_F(VideoSwapTest, aClipOfIrregularTimingKeepsEveryFramesTimeAndItsSound) {
    const std::string target = (dir_ / "vfr.mp4").string();
    // Of a 30 fps picture, frames 0, 1, 3, 6, 8, 9, ...: gaps of one, two and three thirtieths.
    ffmpeg({"-loop", "1", "-framerate", "30", "-t", "4", "-i", photo("grace_hopper.jpg"), "-f",
            "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-filter_complex",
            "[0:v]scale=" + clipSize +
                ",setsar=1,select='not(mod(n\\,3))+eq(mod(n\\,7)\\,1)',format=yuv420p[v]",
            "-map", "[v]", "-map", "1:a", "-fps_mode", "vfr", "-c:v", "libx264", "-preset",
            "ultrafast", "-crf", "12", "-c:a", "aac", "-video_track_timescale", "90000", target});
    const FrameTimes before = frameTimes(target);
    ASSERT_GT(before.video.size(), 10u);
    std::set<long> gaps;
    for (size_t i = 1; i < before.video.size(); ++i) {
        // Each gap is rounded to whole thirtieths: from 0 to 1 is 1, from 1 to 3 is 2, from 3 to 6
        // is 3.
        gaps.insert(std::lround((before.video[i] - before.video[i - 1]) * 30));
    }
    ASSERT_GT(gaps.size(), 1u) << "the clip is not made as meant: its timing is regular";

    const auto people = analyzeVideoTarget(target, {});
    ASSERT_TRUE(people) << people.error();
    std::atomic<bool> cancelled{false};
    const auto job = jobFor(target, people->front());
    const auto done = runVideoSwap(job, {}, cancelled);
    ASSERT_TRUE(done) << done.error();

    const FrameTimes after = frameTimes(job.outputPath);
    // The average time per frame, used as the tolerance for both stream lengths.
    const double oneFrame = before.videoSeconds / static_cast<double>(before.video.size());
    EXPECT_NEAR(after.videoSeconds, before.videoSeconds, oneFrame);
    EXPECT_NEAR(after.audioSeconds, before.audioSeconds, oneFrame);
    ASSERT_EQ(after.video.size(), before.video.size());
    for (size_t i = 0; i < before.video.size(); ++i) {
        // Each frame keeps its own time to within 1 ms.
        EXPECT_NEAR(after.video[i], before.video[i], 0.001) << "frame " << i;
    }
}

struct BadgeCase {
    const char* name;
    std::string size; // the astronaut's portrait scaled to this
};

class VideoBadgeTest : public VideoSwapTest, public ::testing::WithParamInterface<BadgeCase> {};

// At these sizes the detector also fires on her round mission badge or her name tag, on every
// frame: they must not be listed as people.
TEST_P(VideoBadgeTest, theAstronautIsListedOnceAndHerBadgesNot) {
    const std::string clip = makeStillClip(dir_, "astronaut.mp4", "astronaut.png",
                                           GetParam().size, 2);
    const auto people = analyzeVideoTarget(clip, {});
    ASSERT_TRUE(people) << people.error();
    ASSERT_EQ(people->size(), 1u);
    // Her face, in the portrait's upper half (the badges sit on her suit, below).
    const auto box = anchorsFromDescriptor(people->front().descriptor)->front().box;
    // stoi stops at the 'x', so "410x410" gives 410, the square clip's side.
    const int side = std::stoi(GetParam().size);
    // The centre of the listed face must lie in the upper half; the badges sit below it.
    EXPECT_LT(box.y + box.height / 2, side / 2) << box;
}

INSTANTIATE_TEST_SUITE_P(Sizes, VideoBadgeTest,
                         ::testing::Values(BadgeCase{"roundBadge", "410x410"},
                                         BadgeCase{"nameTag", "1024x1024"}),
                         [](const auto& info) { return info.param.name; });

} // namespace
