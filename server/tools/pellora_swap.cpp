// pellora-swap: the service's swap engine from the command line.
#include "engine/FaceAnalyzer.h"
#include "engine/SwapEngine.h"
#include "video/VideoSwap.h"
#include "video/VideoTarget.h"

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace pellora;

// Printed to standard output for --help, and to standard error after a command-line error; the
// three exit statuses it lists are the ones main returns.
constexpr std::string_view usage =
    "Usage: pellora-swap SOURCE TARGET -o OUT [--source-face N] [--target-face M] [--enhance]\n"
    "                    [--realistic]\n"
    "Puts face N of the SOURCE photo onto face M of the TARGET photo or video and writes OUT\n"
    "(a picture in the format its extension names, or an MP4 for a video target).\n"
    "Faces are numbered from 0, left to right. Options:\n"
    "  -o, --output OUT     the file to write\n"
    "  --source-face N      the face of the source to use (default 0)\n"
    "  --target-face M      the face of the target to replace (default 0)\n"
    "  --enhance            sharpen and denoise the swapped face\n"
    "  --realistic          keep the target's lighting, eyes and mouth more faithfully\n"
    "  -h, --help           show this text and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure, 2 on a bad command line.\n";

// Filled in by parse; source, target and output are set only when neither help nor version was
// asked for.
struct Arguments {
    std::string source;
    std::string target;
    std::string output;
    std::size_t sourceFace = 0;
    std::size_t targetFace = 0;
    engine::SwapOptions options;
    bool help = false;
    bool version = false;
};

// from_chars must use up the whole text, so "", "2x" and "-1" give nullopt, as does a number too
// large for size_t; "12" gives 12.
std::optional<std::size_t> parseIndex(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Options and the two files may come in any order. A repeated option overwrites the earlier one,
// and a lone "-" counts as a file name because of the size check.
std::expected<Arguments, std::string> parse(int argc, char** argv) {
    Arguments args;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Steps i past the option's argument so the loop does not read it again as a file name.
        // Returns nullopt only when the option is the last word, so "-o --enhance" takes
        // "--enhance" as the output name.
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) {
                return std::nullopt;
            }
            return std::string_view(argv[++i]);
        };
        if (arg == "-h" || arg == "--help") {
            args.help = true;
        } else if (arg == "--version") {
            args.version = true;
        } else if (arg == "--enhance") {
            args.options.enhancement = true;
        } else if (arg == "--realistic") {
            args.options.realistic = true;
        } else if (arg == "-o" || arg == "--output") {
            const auto v = value();
            if (!v) {
                return std::unexpected(std::string(arg) + " needs a file name");
            }
            args.output = *v;
        } else if (arg == "--source-face" || arg == "--target-face") {
            const auto v = value();
            // A missing value and one that is not a number both give the same message.
            const auto index = v ? parseIndex(*v) : std::nullopt;
            if (!index) {
                return std::unexpected(std::string(arg) + " needs a face number (0, 1, ...)");
            }
            (arg == "--source-face" ? args.sourceFace : args.targetFace) = *index;
        } else if (arg.starts_with("-") && arg.size() > 1) {
            return std::unexpected("unknown option " + std::string(arg));
        } else {
            positional.emplace_back(arg);
        }
    }
    // Help and version skip the check for files, so "pellora-swap --help" alone succeeds.
    if (args.help || args.version) {
        return args;
    }
    // Three files, or a missing -o, land here too.
    if (positional.size() != 2 || args.output.empty()) {
        return std::unexpected(std::string("expected SOURCE TARGET -o OUT"));
    }
    args.source = positional[0];
    args.target = positional[1];
    return args;
}

// The index counts into the list that detect returns. An empty list has its own message, checked
// before the range: two faces and index 2 give "the target has 2 face(s), no face 2".
std::expected<engine::Face, std::string> pickFace(const cv::Mat& image, std::size_t index,
                                                  const std::string& name) {
    const std::vector<engine::Face> faces = engine::FaceAnalyzer::shared().detect(image);
    if (faces.empty()) {
        return std::unexpected("Face not found in " + name);
    }
    if (index >= faces.size()) {
        return std::unexpected(name + " has " + std::to_string(faces.size()) +
                               " face(s), no face " + std::to_string(index));
    }
    return faces[index];
}

// Encodes by the output's extension and replaces the file in one step: never a half-written file.
std::expected<void, std::string> writePicture(const cv::Mat& picture, const std::string& path) {
    // The extension keeps its dot (".jpg"), which is the form imencode takes. With no extension,
    // PNG bytes are written under the name as given.
    std::string extension = std::filesystem::path(path).extension().string();
    if (extension.empty()) {
        extension = ".png";
    }
    std::vector<uchar> bytes;
    // imencode can throw for a format it does not know instead of returning false, so both ways
    // end in the same message.
    try {
        if (!cv::imencode(extension, picture, bytes)) {
            return std::unexpected("cannot encode a picture as " + extension);
        }
    } catch (const cv::Exception&) {
        return std::unexpected("cannot encode a picture as " + extension);
    }
    // The partial file sits next to the output, in the same directory, so the rename below does
    // not cross filesystems.
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // The stream's error state sticks, so a failed write also makes flush fail.
        if (!out.flush()) {
            std::remove(partial.c_str());
            return std::unexpected("cannot write " + path);
        }
    }
    std::error_code error;
    // The rename replaces any existing output. If it fails, the partial file is deleted and the
    // old output is left as it was.
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::remove(partial.c_str());
        return std::unexpected("cannot write " + path + ": " + error.message());
    }
    return {};
}

// For a video, --target-face numbers the persons that analyzeVideoTarget returns rather than the
// faces of one frame, and that person's descriptor chooses whom to replace.
std::expected<void, std::string> swapIntoVideo(const Arguments& args,
                                               const engine::Face& sourceFace) {
    auto persons = video::analyzeVideoTarget(args.target, video::VideoLimits{});
    if (!persons) {
        return std::unexpected(persons.error());
    }
    if (args.targetFace >= persons->size()) {
        return std::unexpected("the target has " + std::to_string(persons->size()) +
                               " person(s), no person " + std::to_string(args.targetFace));
    }
    const video::VideoSwapJob job{args.source,  sourceFace,
                                  args.target,  (*persons)[args.targetFace].descriptor,
                                  args.options, args.output};
    // Nothing sets this flag, so the job runs to its end.
    const std::atomic<bool> cancelled{false};
    // The carriage return makes each percentage overwrite the last one on standard error. The
    // value is truncated, so 0.999 prints 99.
    return video::runVideoSwap(
        job, [](double progress) { std::cerr << "\r" << static_cast<int>(progress * 100) << "%"; },
        cancelled);
}

std::expected<void, std::string> run(const Arguments& args) {
    // The source is read and its face found before the target is opened, so a bad source fails
    // even when the target is a video.
    const cv::Mat source = cv::imread(args.source, cv::IMREAD_COLOR);
    if (source.empty()) {
        return std::unexpected("cannot read the source photo " + args.source);
    }
    // The analyzer must be loaded before pickFace detects faces. A load failure is returned
    // unchanged.
    if (auto loaded = engine::FaceAnalyzer::load(); !loaded) {
        return loaded;
    }
    const auto sourceFace = pickFace(source, args.sourceFace, "the source");
    if (!sourceFace) {
        return std::unexpected(sourceFace.error());
    }
    // An empty Mat means imread could not decode the target as a picture.
    cv::Mat target = cv::imread(args.target, cv::IMREAD_COLOR);
    if (target.empty()) {
        // Not a picture: a video target, or nothing we can read (the video side says which).
        return swapIntoVideo(args, *sourceFace);
    }
    const auto targetFace = pickFace(target, args.targetFace, "the target");
    if (!targetFace) {
        return std::unexpected(targetFace.error());
    }
    const engine::SourceFace prepared = engine::prepareSource(source, *sourceFace);
    // The swap's result is checked only for an error; target itself is the picture that gets
    // written.
    if (auto swapped = engine::swapFace(prepared, target, *targetFace, args.options); !swapped) {
        return std::unexpected(swapped.error());
    }
    return writePicture(target, args.output);
}

} // namespace

// Returns 2 after a command-line error (with the usage text), 0 for help or version, 1 when run
// fails, and 0 otherwise.
int main(int argc, char** argv) {
    const auto args = parse(argc, argv);
    if (!args) {
        std::cerr << "pellora-swap: " << args.error() << "\n\n" << usage;
        return 2;
    }
    if (args->help) {
        std::cout << usage;
        return 0;
    }
    if (args->version) {
        std::cout << "pellora-swap " << PELLORA_VERSION << " (build " << PELLORA_BUILD_NUMBER
                  << ")\n";
        return 0;
    }
    if (auto done = run(*args); !done) {
        std::cerr << "pellora-swap: " << done.error() << "\n";
        return 1;
    }
    return 0;
}
