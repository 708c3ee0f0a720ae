/*
 * Finds the test portraits, reads whole files, makes self-removing temporary directories and
 * drives ffmpeg to turn a portrait into a short H.264 clip, with ffmpeg errors returned as text.
 */
#include "support/TestFiles.h"

#include "video/Subprocess.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace pellora::testing {

fs::path testPhoto(const std::string& name) {
    const char* dir = std::getenv("PELLORA_TEST_PHOTOS");
    // An empty PELLORA_TEST_PHOTOS is treated like an unset one.
    return fs::path(dir && *dir ? dir : "test-photos") / name;
}

std::string readBytes(const fs::path& path) {
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TempDir::TempDir() {
    std::random_device random;
    path_ = fs::temp_directory_path() /
            ("pellora-test-" + std::to_string(random()) + "-" + std::to_string(::getpid()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ec);
}

std::expected<void, std::string> runFfmpeg(std::vector<std::string> args) {
    // Quiet, non-interactive and overwriting, so reruns reuse the same output path.
    args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"});
    const auto done = video::runAndCapture(args);
    if (!done)
        return std::unexpected(done.error());
    return {};
}

std::expected<void, std::string> makeClip(const fs::path& out, const StillClip& clip) {
    // The defaults loop one image for 2 seconds at 10 fps, giving 20 frames.
    return runFfmpeg({"-loop", "1", "-framerate", std::to_string(clip.fps), "-t",
                      std::to_string(clip.seconds), "-i", testPhoto(clip.portrait).string(),
                      "-vf", "scale=" + clip.size + ",setsar=1,format=yuv420p", "-c:v", "libx264",
                      "-preset", "ultrafast", "-crf", "12", "-movflags", "+faststart",
                      out.string()});
}

} // namespace pellora::testing
