// Target videos as a hostile client shapes them: playlists and concat lists that point elsewhere,
// a picture posing as a video, a duration that reads as zero, a clip cut short, and clips past
// the frame limits. Each is refused at the upload with its text, nothing it points at is fetched
// or read, and a swap started on a cut-off clip ends as a failure, never as a shorter result.
#include "support/VideoClips.h"

#include "engine/FaceAnalyzer.h"
#include "video/VideoSwap.h"
#include "video/VideoTarget.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

using namespace pellora;
using namespace pellora::testclips;

namespace {

// A TCP listener on 127.0.0.1 that never answers: it only tells whether anyone knocked.
class Listener {
public:
    // Binds to port 0 so the kernel picks a free port, then reads that port back with getsockname.
    // Since nothing ever calls accept, a connection attempt simply waits in the backlog. A failed
    // setup is reported as a test failure, but the object is still built.
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        }
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }

    // Names a clip on the listener. Nothing is ever served there.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/clip.mp4"; }
    // A connection waiting in the backlog makes the listening socket readable. poll with a zero
    // timeout checks for that without waiting or accepting it.
    bool knockedOn() const {
        pollfd entry{fd_, POLLIN, 0};
        return ::poll(&entry, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

class VideoInputTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. Every case needs the face models and the test photos.
    static void SetUpTestSuite() {
        ASSERT_TRUE(engine::FaceAnalyzer::load()) << "the face models are missing";
        ASSERT_TRUE(fs::exists(photo("grace_hopper.jpg"))) << "set PELLORA_TEST_PHOTOS";
    }
    void SetUp() override {
        // The folder name combines the process id and the test name, so separate processes and
        // tests never share files. Leftovers are removed before the upload and elsewhere folders
        // are created.
        root_ = fs::temp_directory_path() /
                ("pellora-inputs-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        upload_ = root_ / "upload";
        elsewhere_ = root_ / "elsewhere";
        fs::create_directories(upload_);
        fs::create_directories(elsewhere_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    fs::path upload_;    // where the uploaded file lies
    fs::path elsewhere_; // a folder the upload must never reach
};

// Holds references to the fixture's folders and to the test's listener, so a Where must not
// outlive the test body that builds it.
struct Where {
    const fs::path& upload;
    const fs::path& elsewhere;
    const Listener& listener;
};

// One refusal case: a name, a builder that writes the hostile input and returns the path to
// analyze, the limits passed to analyzeVideoTarget, and the exact error text expected.
struct HostileCase {
    const char* name;
    std::function<std::string(const Where&)> make;
    video::VideoLimits limits;
    std::string text;
};

class VideoInputRefusalTest : public VideoInputTest,
                              public ::testing::WithParamInterface<HostileCase> {};

// Every file a list points at holds a face, so a list that was followed would be listed as a
// person instead of refused.
TEST_P(VideoInputRefusalTest, refusedWithItsTextAndNothingElseIsReached) {
    const auto& c = GetParam();
    // The listener is created before the builder runs, so its URL can be written into a list. A
    // waiting connection after the analysis shows that something tried to fetch it.
    const Listener listener;
    const std::string upload = c.make({upload_, elsewhere_, listener});
    const auto people = video::analyzeVideoTarget(upload, c.limits);
    ASSERT_FALSE(people) << "listed " << people->size() << " people";
    EXPECT_EQ(people.error(), c.text);
    EXPECT_FALSE(listener.knockedOn()) << "something was fetched from 127.0.0.1";
}

// Writes a two-second still clip of a face photo in the elsewhere folder and returns its path. It
// is the target a followed list would find a person in.
std::string faceClipElsewhere(const Where& w) {
    return makeStillClip(w.elsewhere, "face.mp4", "grace_hopper.jpg", "400x468", 2);
}

// The last lambda names each instance after its name field, so a failure shows which case it was.
INSTANTIATE_TEST_SUITE_P(
    Attacks, VideoInputRefusalTest,
    ::testing::Values(
        HostileCase{"playlistToALocalListener",
                    [](const Where& w) { return makePlaylist(w.upload, w.listener.url()); },
                    {},
                    "Unsupported video"},
        HostileCase{"playlistToAFileOutsideTheUpload",
                    [](const Where& w) { return makePlaylist(w.upload, faceClipElsewhere(w)); },
                    {},
                    "Unsupported video"},
        HostileCase{"concatListToALocalListener",
                    [](const Where& w) { return makeConcatList(w.upload, w.listener.url()); },
                    {},
                    "Unsupported video"},
        // Beside the upload, by a relative name: FFmpeg's own caution lets this one through.
        HostileCase{"concatListToAnotherFile",
                    [](const Where& w) {
                        // The clip sits beside the list, and the list names it by a relative file
                        // name.
                        makeStillClip(w.upload, "other.mp4", "grace_hopper.jpg", "400x468", 2);
                        return makeConcatList(w.upload, "other.mp4");
                    },
                    {},
                    "Unsupported video"},
        HostileCase{"pictureNamedAsAVideo",
                    [](const Where& w) {
                        // A JPEG photo copied under an .mp4 name inside the upload folder.
                        const auto out = w.upload / "clip.mp4";
                        fs::copy_file(photo("grace_hopper.jpg"), out);
                        return out.string();
                    },
                    {},
                    "Unsupported video"},
        HostileCase{"durationReadsZero",
                    [](const Where& w) {
                        // The whole clip is built in the elsewhere folder. Only the copy whose
                        // duration reads as zero goes into the upload folder.
                        return makeZeroDurationClip(
                            w.upload, makeStillClip(w.elsewhere, "c.mp4", "grace_hopper.jpg",
                                                    "400x468", 2));
                    },
                    {},
                    "Unsupported video"},
        HostileCase{"cutShort",
                    [](const Where& w) {
                        // A truncated copy of a whole clip is refused with its own text rather
                        // than the generic one.
                        return makeTruncatedClip(
                            w.upload, makeStillClip(w.elsewhere, "c.mp4", "grace_hopper.jpg",
                                                    "400x468", 2));
                    },
                    {},
                    "The video is incomplete"},
        HostileCase{"moreFramesThanTheLimit",
                    [](const Where& w) {
                        return makeStillClip(w.upload, "c.mp4", "grace_hopper.jpg", "400x468", 2);
                    },
                    {.maxDurationSeconds = 60, .maxLongSide = 1920, .maxFrames = 20, .maxFps = 120},
                    "Video has too many frames: the limit is 20"},
        HostileCase{"frameRateAboveTheLimit",
                    [](const Where& w) {
                        return makeStillClip(w.upload, "c.mp4", "grace_hopper.jpg", "400x468", 2);
                    },
                    {.maxDurationSeconds = 60, .maxLongSide = 1920, .maxFrames = 3600, .maxFps = 10},
                    "Video frame rate too high: the limit is 10 fps"}),
    [](const auto& info) { return info.param.name; });

TEST_F(VideoInputTest, aSwapOnAClipCutShortFailsAndWritesNothing) {
    // The whole clip is analyzed for its person descriptor, because the cut copy is refused at
    // analysis. The swap then runs on the cut copy with that descriptor.
    const std::string whole = makeStillClip(elsewhere_, "c.mp4", "grace_hopper.jpg", "400x468", 2);
    const auto people = video::analyzeVideoTarget(whole, {});
    ASSERT_TRUE(people) << people.error();
    const std::string cut = makeTruncatedClip(upload_, whole);

    const cv::Mat source = cv::imread(photo("astronaut.png"));
    const auto faces = engine::FaceAnalyzer::shared().detect(source);
    ASSERT_FALSE(faces.empty());
    const video::VideoSwapJob job{photo("astronaut.png"), faces.front(), cut,
                                  people->front().descriptor, {},
                                  (upload_ / "result.mp4").string()};
    // The flag is never set, so any failure comes from the cut clip alone.
    std::atomic<bool> cancelled{false};
    const auto done = video::runVideoSwap(job, {}, cancelled);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "The video is incomplete");
    EXPECT_FALSE(fs::exists(job.outputPath));
    // Neither the output nor its ".part" file may be left behind after the failure.
    EXPECT_FALSE(fs::exists(job.outputPath + ".part"));
}

} // namespace
