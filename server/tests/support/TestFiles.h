#pragma once

// Test support: the test portraits, throwaway folders and clips made from the portraits. Used by
// the service's tests and benches alike, so nothing here depends on the test framework.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace pellora::testing {

namespace fs = std::filesystem;

// A test portrait ("astronaut.png", "grace_hopper.jpg") in the folder PELLORA_TEST_PHOTOS names
// (the build's fetch-test-photos.sh output), or in ./test-photos without it.
fs::path testPhoto(const std::string& name);

std::string readBytes(const fs::path& path);

// A fresh directory under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Runs ffmpeg with `args` after its quiet, overwriting preamble; its error text on failure.
std::expected<void, std::string> runFfmpeg(std::vector<std::string> args);

// A still portrait held for `seconds` at `fps`, scaled to `size` ("256x300"), as H.264 in MP4.
struct StillClip {
    std::string portrait = "grace_hopper.jpg";
    std::string size = "256x300";
    double seconds = 2;
    int fps = 10;
};
std::expected<void, std::string> makeClip(const fs::path& out, const StillClip& clip = {});

} // namespace pellora::testing
