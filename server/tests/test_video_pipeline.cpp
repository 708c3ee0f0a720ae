// The threaded frame pipeline, the child-process runner and the ffmpeg encoder pipe.
#include "video/FrameEncoder.h"
#include "video/FramePipeline.h"
#include "video/Subprocess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

using namespace pellora::video;
namespace fs = std::filesystem;

namespace {

struct PipelineCase {
    const char* name;
    int workers;
    int maxInFlight;
    long frames;
};

class FramePipelineTest : public testing::TestWithParam<PipelineCase> {};

// Workers finish out of order; the consumer still sees every frame once, in order, and no more
// than the allowed number of frames exist at any time.
TEST_P(FramePipelineTest, deliversEveryFrameInOrderWithinTheBound) {
    const auto& c = GetParam();
    std::atomic<int> alive{0};
    std::atomic<int> mostAlive{0};
    long made = 0;
    std::vector<long> seen;
    std::atomic<bool> cancelled{false};

    FramePipeline pipeline(c.workers, c.maxInFlight);
    const auto outcome = pipeline.run(
        [&]() -> std::optional<PipelineFrame> {
            if (made == c.frames) {
                return std::nullopt;
            }
            PipelineFrame frame;
            frame.image = cv::Mat(1, 1, CV_32S, cv::Scalar(static_cast<int>(made++)));
            const int now = ++alive;
            int most = mostAlive.load();
            while (now > most && !mostAlive.compare_exchange_weak(most, now)) {
            }
            return frame;
        },
        [](PipelineFrame& frame) {
            thread_local std::mt19937 random(std::random_device{}());
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
            frame.image.at<int>(0, 0) *= 2;
        },
        [&](PipelineFrame& frame) {
            EXPECT_EQ(frame.image.at<int>(0, 0), 2 * frame.index);
            seen.push_back(frame.index);
            --alive;
            return true;
        },
        cancelled);

    EXPECT_EQ(outcome, FramePipeline::Outcome::finished);
    ASSERT_EQ(static_cast<long>(seen.size()), c.frames);
    for (long i = 0; i < c.frames; ++i) {
        ASSERT_EQ(seen[i], i);
    }
    EXPECT_LE(mostAlive.load(), std::max(c.maxInFlight, c.workers + 1));
}

INSTANTIATE_TEST_SUITE_P(Shapes, FramePipelineTest,
                         testing::Values(PipelineCase{"oneWorker", 1, 2, 50},
                                         PipelineCase{"manyWorkers", 4, 6, 300},
                                         PipelineCase{"tightBound", 3, 1, 100},
                                         PipelineCase{"empty", 2, 4, 0}),
                         [](const auto& info) { return info.param.name; });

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
    std::atomic<long> made{0};
    long consumed = 0;
    FramePipeline pipeline(2, 4);
    const auto outcome = pipeline.run(
        [&]() -> std::optional<PipelineFrame> {
            ++made;
            return PipelineFrame{0, cv::Mat(4, 4, CV_8UC3), std::nullopt};
        },
        [](PipelineFrame&) {},
        [&](PipelineFrame&) {
            if (++consumed == 10) {
                if (c.byCancel) {
                    cancelled = true;
                } else {
                    return false;
                }
            }
            return true;
        },
        cancelled);
    EXPECT_EQ(outcome, c.expected);
    EXPECT_LE(consumed, 11);
    EXPECT_LE(made.load(), consumed + 5);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FramePipelineStopTest,
    testing::Values(StopCase{"cancelled", true, FramePipeline::Outcome::cancelled},
                    StopCase{"consumerFails", false, FramePipeline::Outcome::stopped}),
    [](const auto& info) { return info.param.name; });

TEST(Subprocess, aChildThatQuitsEarlyIsAFailedWriteNotASignal) {
    auto child =
        Subprocess::spawn({"true"}, {.pipeStdin = true, .captureStdout = false, .stderrPath = {}});
    ASSERT_TRUE(child) << child.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<char> block(1 << 20, 'x');
    bool ok = true;
    for (int i = 0; i < 8 && ok; ++i) {
        ok = child->writeAll(block.data(), block.size());
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(child->wait(), 0);
}

TEST(Subprocess, argumentsReachTheProgramUntouchedByAnyShell) {
    const std::string tricky = "a b; echo $HOME `id` 'q\"";
    const auto out = runAndCapture({"printf", "%s", tricky});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, tricky);
    EXPECT_FALSE(runAndCapture({"false"}));
    EXPECT_FALSE(runAndCapture({"/nonexistent/program"}));
}

class FrameEncoderTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("pellora-encoder-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(FrameEncoderTest, writesAPlayableMp4AtTheGivenRate) {
    const std::string out = (dir_ / "out.mp4").string();
    auto encoder = FrameEncoder::start({.width = 64,
                                        .height = 48,
                                        .rateNum = 24000,
                                        .rateDen = 1001,
                                        .audioFrom = {},
                                        .copyAudio = true,
                                        .outputPath = out});
    ASSERT_TRUE(encoder) << encoder.error();
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(encoder->write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(i * 20, 0, 0))));
    }
    EXPECT_FALSE(fs::exists(out)) << "the file appears only once it is complete";
    ASSERT_TRUE(encoder->finish());
    ASSERT_TRUE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out + ".part"));
    EXPECT_FALSE(fs::exists(out + ".log"));

    const auto probed = runAndCapture(
        {"ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", out});
    ASSERT_TRUE(probed);
    const auto stream = nlohmann::json::parse(*probed)["streams"][0];
    EXPECT_EQ(stream["codec_name"], "h264");
    EXPECT_EQ(stream["pix_fmt"], "yuv420p");
    EXPECT_EQ(stream["r_frame_rate"], "24000/1001");
    EXPECT_EQ(stream["nb_read_frames"], "12");
}

TEST_F(FrameEncoderTest, aWrongSizedFrameOrAnAbortLeavesNothingBehind) {
    const std::string out = (dir_ / "out.mp4").string();
    auto encoder = FrameEncoder::start({.width = 64,
                                        .height = 48,
                                        .rateNum = 25,
                                        .rateDen = 1,
                                        .audioFrom = {},
                                        .copyAudio = true,
                                        .outputPath = out});
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(encoder->write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(0))));
    EXPECT_FALSE(encoder->write(cv::Mat(40, 64, CV_8UC3, cv::Scalar::all(0))));
    encoder->abort();
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST(FrameEncoder, pathsAreNeverReadAsProtocolsOrOptions) {
    const auto args = FrameEncoder::commandLine({.width = 8,
                                                 .height = 8,
                                                 .rateNum = 30,
                                                 .rateDen = 1,
                                                 .audioFrom = "-i http://x",
                                                 .copyAudio = false,
                                                 .outputPath = "pipe:1"},
                                                "pipe:1.part");
    EXPECT_NE(std::ranges::find(args, "file:-i http://x"), args.end());
    EXPECT_EQ(args.back(), "file:pipe:1.part");
    EXPECT_NE(std::ranges::find(args, "aac"), args.end());
}

} // namespace
