// The threaded frame pipeline, the child-process runner, the in-process encoder and the ffmpeg
// decoder pipe.
#include "video/FrameEncoder.h"
#include "video/FramePipeline.h"
#include "video/FrameReader.h"
#include "video/Subprocess.h"
#include "video/VideoProbe.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

using namespace pellora::video;
namespace fs = std::filesystem;

namespace {

// One row of the pipeline table. `name` becomes the test's suffix through the lambda passed to the
// instantiation, and `frames` of 0 makes the source end on its first call.
struct PipelineCase {
    const char* name;
    int workers;
    int maxInFlight;
    long frames;
};

// Empty fixture; it only exists so that TEST_P can take a PipelineCase.
class FramePipelineTest : public testing::TestWithParam<PipelineCase> {};

// Workers finish out of order; the consumer still sees every frame once, in order, and no more
// than the allowed number of frames exist at any time.
TEST_P(FramePipelineTest, deliversEveryFrameInOrderWithinTheBound) {
    const auto& c = GetParam();
    // `alive` counts frames drawn from the source but not yet consumed, and `mostAlive` keeps its
    // peak. Both are atomic because the source and the consumer callbacks both touch them.
    std::atomic<int> alive{0};
    std::atomic<int> mostAlive{0};
    long made = 0;
    std::vector<long> seen;
    std::atomic<bool> cancelled{false};

    // The first argument is the worker count and the second the in-flight bound that the checks
    // below hold the run to.
    FramePipeline pipeline(c.workers, c.maxInFlight);
    const auto outcome = pipeline.run(
        [&]() -> std::optional<PipelineFrame> {
            // Returning nullopt ends the source, so exactly `frames` frames are made, numbered 0
            // to frames-1.
            if (made == c.frames) {
                return std::nullopt;
            }
            PipelineFrame frame;
            // The pixel holds the frame's draw order. The source leaves `index` unset, so the
            // consumer's check only passes if run numbers frames in the order they were drawn.
            frame.image = cv::Mat(1, 1, CV_32S, cv::Scalar(static_cast<int>(made++)));
            const int now = ++alive;
            int most = mostAlive.load();
            // Raises the peak without a lock. On failure compare_exchange_weak reloads `most`, and
            // the loop retries only while `now` still exceeds it, so a larger peak written by
            // another thread is never lowered.
            while (now > most && !mostAlive.compare_exchange_weak(most, now)) {
            }
            return frame;
        },
        [](PipelineFrame& frame) {
            // One generator per thread, seeded once, so concurrent workers never share a
            // generator's state.
            thread_local std::mt19937 random(std::random_device{}());
            // A random pause of 0 to 1999 µs, so that later frames often finish before earlier
            // ones.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
            // Doubling marks that the work step ran on this very frame.
            frame.image.at<int>(0, 0) *= 2;
        },
        [&](PipelineFrame& frame) {
            // For example, the frame drawn third holds 2, becomes 4 after the work step, and must
            // arrive with index 2.
            EXPECT_EQ(frame.image.at<int>(0, 0), 2 * frame.index);
            seen.push_back(frame.index);
            // A frame stops counting as alive only once consumed, so the peak covers frames queued
            // after their work as well as those being worked on.
            --alive;
            return true;
        },
        cancelled);

    EXPECT_EQ(outcome, FramePipeline::Outcome::finished);
    ASSERT_EQ(static_cast<long>(seen.size()), c.frames);
    for (long i = 0; i < c.frames; ++i) {
        ASSERT_EQ(seen[i], i);
    }
    // The bound tolerated is the larger of maxInFlight and workers+1. For tightBound, maxInFlight
    // 1 with 3 workers, up to 4 frames may be alive at once.
    EXPECT_LE(mostAlive.load(), std::max(c.maxInFlight, c.workers + 1));
    // What the pipeline reports of itself keeps the same bound, and sees the frames that were.
    EXPECT_LE(pipeline.mostInFlight(), std::max(c.maxInFlight, c.workers + 1));
    // The reported peak is positive exactly when frames were made, so the empty case must report
    // 0.
    EXPECT_EQ(pipeline.mostInFlight() > 0, c.frames > 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FramePipelineTest,
                         testing::Values(PipelineCase{"oneWorker", 1, 2, 50},
                                         PipelineCase{"manyWorkers", 4, 6, 300},
                                         PipelineCase{"tightBound", 3, 1, 100},
                                         PipelineCase{"empty", 2, 4, 0}),
                         [](const auto& info) { return info.param.name; });

// One way of stopping an endless run, with the outcome run must report for it.
struct StopCase {
    const char* name;
    bool byCancel; // else the consumer fails
    FramePipeline::Outcome expected;
};

class FramePipelineStopTest : public testing::TestWithParam<StopCase> {};

// An endless source: stopping must end the run, and the source is not drained any further.
TEST_P(FramePipelineStopTest, stopsAnEndlessSource) {
    const auto& c = GetParam();
    std::atomic<bool> cancelled{false};
    // Atomic because every call of the source adds to it.
    std::atomic<long> made{0};
    long consumed = 0;
    FramePipeline pipeline(2, 4);
    const auto outcome = pipeline.run(
        [&]() -> std::optional<PipelineFrame> {
            ++made;
            // The source never returns nullopt, so only the stop can end the run. Every frame
            // carries index 0 and an uninitialised 4x4 image, since nothing reads them.
            return PipelineFrame{0, cv::Mat(4, 4, CV_8UC3), std::nullopt};
        },
        [](PipelineFrame&) {},
        [&](PipelineFrame&) {
            // The tenth consumed frame triggers the stop.
            if (++consumed == 10) {
                if (c.byCancel) {
                    // The consumer still returns true here: the stop comes only from the flag, and
                    // run must report `cancelled`.
                    cancelled = true;
                } else {
                    // Returning false is the consumer's own failure, which run reports as
                    // `stopped`.
                    return false;
                }
            }
            return true;
        },
        cancelled);
    EXPECT_EQ(outcome, c.expected);
    // At most one more frame may be consumed after the one that asked to stop.
    EXPECT_LE(consumed, 11);
    // Frames drawn but never consumed are limited to 5, which matches the workers+1 and bound-4
    // allowance of the pipeline built above.
    EXPECT_LE(made.load(), consumed + 5);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FramePipelineStopTest,
    testing::Values(StopCase{"cancelled", true, FramePipeline::Outcome::cancelled},
                    StopCase{"consumerFails", false, FramePipeline::Outcome::stopped}),
    [](const auto& info) { return info.param.name; });

TEST(Subprocess, aChildThatQuitsEarlyIsAFailedWriteNotASignal) {
    // `true` exits without reading its input, so the pipe to it has no reader by the time the
    // writes start.
    auto child =
        Subprocess::spawn({"true"}, {.pipeStdin = true, .captureStdout = false, .stderrPath = {}});
    ASSERT_TRUE(child) << child.error();
    // Gives the child time to exit before the first write.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<char> block(1 << 20, 'x');
    bool ok = true;
    // Up to 8 MiB in 1 MiB blocks, well past what a pipe buffers, so a write must hit the closed
    // reader. The test needs writeAll to return false there rather than the process dying of
    // SIGPIPE.
    for (int i = 0; i < 8 && ok; ++i) {
        ok = child->writeAll(block.data(), block.size());
    }
    EXPECT_FALSE(ok);
    // The child's own exit status is still collected, and it is 0.
    EXPECT_EQ(child->wait(), 0);
}

TEST(Subprocess, argumentsReachTheProgramUntouchedByAnyShell) {
    // Spaces, `;`, `$HOME`, backticks and unbalanced quotes: any shell in between would split or
    // expand them, and printf "%s" would then echo something else.
    const std::string tricky = "a b; echo $HOME `id` 'q\"";
    const auto out = runAndCapture({"printf", "%s", tricky});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, tricky);
    // A non-zero exit and a program that cannot be started are both errors.
    EXPECT_FALSE(runAndCapture({"false"}));
    EXPECT_FALSE(runAndCapture({"/nonexistent/program"}));
}

class FrameEncoderTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep the folders of concurrent or parameterised runs apart.
        dir_ = fs::temp_directory_path() /
               ("pellora-encoder-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// 4:2:0 as the decoder hands frames over: BT.601's matrix, limited range.
cv::Mat i420Of(const cv::Mat& bgr) {
    // COLOR_BGR2YUV_I420 yields one 8-bit channel whose height is 3/2 of the picture's: the Y
    // plane followed by the U and V planes.
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    return i420;
}

EncodeSettings smallClip(const std::string& out, int timeBaseDen, double fps) {
    // A 64x48 picture whose time base is 1/timeBaseDen seconds, so a pts of t means t/timeBaseDen
    // s. There is no sound source even though copyAudio is set.
    return {.width = 64,
            .height = 48,
            .timeBaseNum = 1,
            .timeBaseDen = timeBaseDen,
            .fps = fps,
            .videoStartSeconds = 0,
            .audioFrom = {},
            .audioDemuxer = {},
            .copyAudio = true,
            .outputPath = out,
            .matrix = "smpte170m",
            .primaries = "smpte170m",
            .transfer = "bt709",
            .fullRange = false};
}

TEST_F(FrameEncoderTest, keepsEveryFrameAtItsOwnTimeUprightAndInColour) {
    const std::string out = (dir_ / "out.mp4").string();
    // Irregular steps, as phones record: each frame must keep its time.
    const std::vector<std::int64_t> pts = {0, 40, 70, 150, 160, 230, 300, 390, 400, 460, 540, 600};
    // 12 frames over 0.66 s gives about 18.18 fps, an average frame time of 0.055 s.
    const double fps = pts.size() / 0.66;
    auto encoder = FrameEncoder::start(smallClip(out, 1000, fps));
    ASSERT_TRUE(encoder) << encoder.error();
    // Red on top, blue below: a frame upside down or with its channels swapped shows.
    cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(200, 40, 30));
    // Scalar(30, 40, 200) is red in BGR and fills rows 0 to 23; the rest stays blue, (200, 40,
    // 30).
    frame(cv::Rect(0, 0, 64, 24)).setTo(cv::Scalar(30, 40, 200));
    const cv::Mat i420 = i420Of(frame);
    for (const std::int64_t t : pts) {
        // With a time base of 1/1000, each pts is in milliseconds.
        ASSERT_TRUE(encoder->write(i420, t));
    }
    EXPECT_FALSE(fs::exists(out)) << "the file appears only once it is complete";
    ASSERT_TRUE(encoder->finish());
    ASSERT_TRUE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out + ".part"));

    // Asks for the stream fields and each decoded frame's pts_time, all as JSON.
    const auto probed = runAndCapture({"ffprobe", "-v", "error", "-show_streams", "-show_entries",
                                       "frame=pts_time", "-of", "json", out});
    ASSERT_TRUE(probed);
    const auto json = nlohmann::json::parse(*probed);
    const auto stream = json["streams"][0];
    EXPECT_EQ(stream["codec_name"], "h264");
    EXPECT_EQ(stream["pix_fmt"], "yuv420p");
    EXPECT_EQ(stream["color_space"], "smpte170m");
    EXPECT_EQ(stream["color_transfer"], "bt709");
    EXPECT_EQ(stream["color_range"], "tv");
    // Zero means no frame reordering, so decode order equals display order.
    EXPECT_EQ(stream["has_b_frames"], 0);
    // The last frame lasts the average frame time.
    EXPECT_NEAR(std::stod(stream["duration"].get<std::string>()), 0.6 + 1 / fps, 0.002);
    ASSERT_EQ(json["frames"].size(), pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        EXPECT_NEAR(std::stod(json["frames"][i]["pts_time"].get<std::string>()), pts[i] / 1000.0,
                    0.0005)
            << "frame " << i;
    }

    const auto info = probeVideo(out);
    ASSERT_TRUE(info) << info.error();
    auto reader = FrameReader::open(out, *info);
    ASSERT_TRUE(reader) << reader.error();
    const auto decoded = reader->next();
    ASSERT_TRUE(decoded);
    // Rows 4 to 15 and 32 to 43 stay away from the colour edge at row 24, where 4:2:0 chroma and
    // coding blur the two colours together.
    const cv::Scalar top = cv::mean((*decoded)(cv::Rect(8, 4, 48, 12)));
    const cv::Scalar bottom = cv::mean((*decoded)(cv::Rect(8, 32, 48, 12)));
    for (int c = 0; c < 3; ++c) {
        // The channel order is BGR: the top expects 200 in channel 2, red, and the bottom expects
        // 200 in channel 0, blue.
        EXPECT_NEAR(top[c], c == 2 ? 200 : c == 1 ? 40 : 30, 6) << "top, channel " << c;
        EXPECT_NEAR(bottom[c], c == 0 ? 200 : c == 1 ? 40 : 30, 6) << "bottom, channel " << c;
    }
}

TEST_F(FrameEncoderTest, aWrongSizedFrameOrAnAbortLeavesNothingBehind) {
    const std::string out = (dir_ / "out.mp4").string();
    // A time base of 1/25 with 25 fps, so pts counts frames.
    auto encoder = FrameEncoder::start(smallClip(out, 25, 25));
    ASSERT_TRUE(encoder) << encoder.error();
    const cv::Mat black = i420Of(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(0)));
    ASSERT_TRUE(encoder->write(black, 0));
    // A 40-row picture does not match the 48-row settings.
    EXPECT_FALSE(encoder->write(i420Of(cv::Mat(40, 64, CV_8UC3, cv::Scalar::all(0))), 1));
    // A three-channel BGR Mat of the right size is still refused; only the single-channel I420
    // layout is accepted.
    EXPECT_FALSE(encoder->write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(0)), 1))
        << "a frame that is not 4:2:0";
    EXPECT_FALSE(encoder->write(black, 0)) << "a frame at or before the last one's time";
    encoder->abort();
    // After abort the test folder holds nothing, not even a partial file.
    EXPECT_TRUE(fs::is_empty(dir_));
    // Nor does an encoder dropped before it finished.
    {
        auto dropped = FrameEncoder::start(smallClip(out, 25, 25));
        ASSERT_TRUE(dropped);
        ASSERT_TRUE(dropped->write(black, 0));
    }
    EXPECT_TRUE(fs::is_empty(dir_));
}

// Names are local files, never protocols: the result and the sound's source are opened as
// "file:" whatever they look like.
TEST_F(FrameEncoderTest, namesThatLookLikeProtocolsAreLocalFiles) {
    const fs::path was = fs::current_path();
    // Relative names now resolve inside the test folder.
    fs::current_path(dir_);
    auto settings = smallClip("pipe:1", 25, 25);
    // `audioFrom` looks like a protocol URL; with no local file of that name, start must fail.
    settings.audioFrom = "concat:a.mp4|b.mp4";
    settings.audioDemuxer = "mov";
    EXPECT_FALSE(FrameEncoder::start(settings)) << "there is no local file of that name";
    settings.audioFrom.clear();
    auto encoder = FrameEncoder::start(settings);
    ASSERT_TRUE(encoder) << encoder.error();
    ASSERT_TRUE(encoder->write(i420Of(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(90))), 0));
    const auto finished = encoder->finish();
    // The old directory is restored before any ASSERT, which would return early and leave the
    // process in the test folder that TearDown deletes.
    fs::current_path(was);
    ASSERT_TRUE(finished) << finished.error();
    // The output is an ordinary file literally named "pipe:1".
    EXPECT_TRUE(fs::exists(dir_ / "pipe:1"));
}

// A moving pattern with a keyframe every 5 frames: whether a frame is reached by decoding
// everything, by a seek, or by decoding keyframes only, it must be the same picture.
TEST_F(FrameEncoderTest, aFrameIsTheSameHoweverItIsReached) {
    const std::string clip = (dir_ / "pattern.mp4").string();
    // testsrc2 at 20 fps for 2 s gives 40 frames, and -g 5 puts a keyframe every 5 frames, so 10
    // and 25 are keyframes and 17 is not.
    ASSERT_TRUE(runAndCapture({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-f",
                               "lavfi", "-i", "testsrc2=size=96x64:rate=20:duration=2", "-c:v",
                               "libx264", "-preset", "ultrafast", "-g", "5", "-pix_fmt", "yuv420p",
                               clip}));
    const auto info = probeVideo(clip);
    ASSERT_TRUE(info) << info.error();
    ASSERT_EQ(info->frameCount(), 40);
    ASSERT_TRUE(info->keyFrames[10] && info->keyFrames[25] && !info->keyFrames[17]);

    std::vector<cv::Mat> all;
    auto reader = FrameReader::open(clip, *info);
    ASSERT_TRUE(reader);
    // Frames decoded straight through from the start are the reference for every other way of
    // reaching them.
    while (auto frame = reader->next()) {
        all.push_back(*frame);
    }
    EXPECT_TRUE(reader->finish());
    ASSERT_EQ(all.size(), 40u);

    const auto same = [&](const cv::Mat& frame, long index) {
        // A NORM_INF of 0 means every byte is equal, not merely close.
        return cv::norm(frame, all[static_cast<size_t>(index)], cv::NORM_INF) == 0;
    };
    for (const bool keyFramesOnly : {true, false}) {
        const std::vector<long> wanted =
            keyFramesOnly ? std::vector<long>{0, 10, 25, 35} : std::vector<long>{3, 17, 39};
        auto selected = FrameReader::openSelected(clip, *info, wanted, keyFramesOnly);
        ASSERT_TRUE(selected);
        for (const long index : wanted) {
            const auto frame = selected->next();
            ASSERT_TRUE(frame) << "frame " << index;
            EXPECT_TRUE(same(*frame, index)) << "selected frame " << index;
        }
        EXPECT_FALSE(selected->next()) << "a frame that was not asked for";
    }
    for (const long index : {17L, 30L}) {
        // 17 lies between keyframes 15 and 20, and 30 is itself a keyframe, so both kinds of start
        // are compared with the reference.
        auto seeking = FrameReader::open(clip, *info, index, 1);
        ASSERT_TRUE(seeking);
        const auto frame = seeking->next();
        ASSERT_TRUE(frame);
        EXPECT_TRUE(same(*frame, index)) << "frame " << index << " after a seek";
    }
}

TEST(Subprocess, aChildPastItsTimeOrItsOutputLimitIsStopped) {
    // A 200 ms limit against a 30 s sleep; the error text names the program that was stopped.
    const auto slow = runAndCapture({"sleep", "30"}, {.timeout = std::chrono::milliseconds(200),
                                                      .maxOutputBytes = 0});
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error(), "sleep took too long");
    const auto chatty =
        runAndCapture({"yes"}, {.timeout = std::chrono::seconds(30), .maxOutputBytes = 4096});
    ASSERT_FALSE(chatty);
    EXPECT_EQ(chatty.error(), "yes said too much");
    // A short, quick run within both limits returns its output unchanged.
    const auto fine = runAndCapture({"printf", "ok"}, {.timeout = std::chrono::seconds(30),
                                                       .maxOutputBytes = 4096});
    ASSERT_TRUE(fine) << fine.error();
    EXPECT_EQ(*fine, "ok");
}

} // namespace
