// pellora-swap, run as a program: a photo swap written to disk, and the command-line errors.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Runs the tool with the arguments (already quoted), returns its exit status.
int runTool(const std::string& arguments) {
    // The binary path is single-quoted so spaces survive the shell; stderr is discarded to keep
    // test output quiet.
    const std::string command = "'" + env("PELLORA_SWAP_BIN") + "' " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    // A tool killed by a signal gives -1, which no exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SwapTool : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp stops the test before its body runs.
        if (env("PELLORA_SWAP_BIN").empty() || env("PELLORA_TEST_PHOTOS").empty()) {
            GTEST_FAIL() << "PELLORA_SWAP_BIN and PELLORA_TEST_PHOTOS must be set";
        }
        // One folder per process, removed again in TearDown.
        dir_ = fs::temp_directory_path() / ("pellora-swap-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string photo(const char* name) const {
        return "'" + env("PELLORA_TEST_PHOTOS") + "/" + name + "'";
    }

    fs::path dir_;
};

TEST_F(SwapTool, WritesTheSwappedPhotoAtTheTargetsSize) {
    const fs::path out = dir_ / "result.png";
    // Grace Hopper is the first argument and the astronaut the second; the result is compared with
    // the astronaut below.
    ASSERT_EQ(runTool(photo("grace_hopper.jpg") + " " + photo("astronaut.png") + " -o '" +
                      out.string() + "' --enhance --realistic"),
              0);
    const cv::Mat result = cv::imread(out.string(), cv::IMREAD_COLOR);
    const cv::Mat target =
        cv::imread(env("PELLORA_TEST_PHOTOS") + "/astronaut.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(result.size(), target.size());
    // A nonzero L1 distance shows the written picture differs from the unmodified target.
    EXPECT_GT(cv::norm(result, target, cv::NORM_L1), 0.0);
    // No ".partial" file may be left beside the result.
    EXPECT_FALSE(fs::exists(out.string() + ".partial"));
}

TEST_F(SwapTool, RefusesBadCommandLinesWithoutWriting) {
    const fs::path out = dir_ / "never.png";
    const std::string o = " -o '" + out.string() + "'";
    const std::string pair = photo("grace_hopper.jpg") + " " + photo("astronaut.png");
    // Status 2 for command-line mistakes, 1 for a source file that does not exist.
    const struct {
        std::string arguments;
        int status;
    } cases[] = {
        {pair, 2},                           // no output
        {photo("astronaut.png") + o, 2},     // no target
        {pair + o + " --source-face x", 2},  // not a number
        {pair + o + " --target-face -1", 2}, // negative
        {pair + o + " --sharpen", 2},        // unknown option
        {"'" + (dir_ / "missing.png").string() + "' " + photo("astronaut.png") + o, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runTool(c.arguments), c.status) << c.arguments;
        // No case may create the output file.
        EXPECT_FALSE(fs::exists(out)) << c.arguments;
    }
    EXPECT_EQ(runTool("--help"), 0);
}

} // namespace
