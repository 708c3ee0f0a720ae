// Uploads the service must refuse, and what a refused upload leaves in place.
#include "support/ServiceClient.h"
#include "support/SharedServer.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

using namespace pellora::testing;

namespace {

// Sizes below are built from this value; for example, 30 * MiB is 31457280 bytes.
constexpr size_t MiB = 1024 * 1024;

// Encodes a 320x240 colour gradient as a PNG in memory: red rises with x, green rises with y, and
// blue stays at 128. For example, at x = 160 red is 160 * 255 / 320 = 127. The result is a valid
// picture with no face, so it passes the format check and reaches the face check.
std::string gradientPng() {
    cv::Mat image(240, 320, CV_8UC3);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 255 / image.cols),
                                                  static_cast<uchar>(y * 255 / image.rows), 128);
    std::vector<unsigned char> png;
    cv::imencode(".png", image, png);
    return std::string(png.begin(), png.end());
}

// Repeats one line of plain text and then cuts the result to exactly size bytes. This gives a file
// of any chosen length that is neither an image nor a video.
std::string textFile(size_t size) {
    std::string text;
    while (text.size() < size)
        text += "This is a shopping list, not a photograph.\n";
    text.resize(size);
    return text;
}

// One server for the suite; every test signs up a user of its own.
class Uploads : public SharedServer<Uploads> {
protected:
    // Runs before each test. It fails at once if the shared server did not start, then gives the
    // test a client signed up as a fresh user, so uploads from one test never touch another's.
    void SetUp() override {
        ASSERT_NE(server, nullptr) << "the server did not start";
        client = std::make_unique<ServiceClient>(*server);
        client->useToken(client->signUp());
    }

    std::unique_ptr<ServiceClient> client;
};

// A good upload goes first and its face paths are recorded. Each refused case that follows must
// leave those faces listed unchanged.
TEST_F(Uploads, RefusedUploadsLeaveTheCurrentSourceInPlace) {
    auto good = client->upload("/upload_source_image", "image", "astronaut.png",
                               readBytes(testPhoto("astronaut.png")), "image/png");
    ASSERT_TRUE(good && good->status == 200) << errorText(good);
    const auto faces = facePaths(good->body);

    struct Case {
        std::string name, endpoint, part, fileName, bytes;
        int status;
        std::string text; // exact text, or a prefix when it ends with "*"
    };
    // The pair of 30 MiB cases marks the size boundary. Exactly 30 * MiB bytes passes the size
    // check and fails later as an unsupported image with 400. One byte more is refused as too
    // large with 413.
    const std::vector<Case> cases{
        {"text named photo.jpg", "/upload_source_image", "image", "photo.jpg", textFile(2000), 400,
         "Unsupported image (JPEG, PNG or WebP only)"},
        {"picture without a face", "/upload_source_image", "image", "gradient.png", gradientPng(),
         400, "Face not found"},
        {"target without a face", "/upload_target_image", "image", "gradient.png", gradientPng(),
         400, "Face not found"},
        {"exactly 30 MiB passes the size check", "/upload_source_image", "image", "big.jpg",
         textFile(30 * MiB), 400, "Unsupported image (JPEG, PNG or WebP only)"},
        {"one byte over 30 MiB", "/upload_source_image", "image", "big.jpg", textFile(30 * MiB + 1),
         413, "File is too large*"},
        {"a body far over the limit", "/upload_source_image", "image", "huge.jpg",
         textFile(40 * MiB), 413, "File is too large*"},
        {"file under another part name", "/upload_source_image", "file", "astronaut.png",
         readBytes(testPhoto("astronaut.png")), 400, "*"},
        {"text as a video", "/upload_target_video", "video", "clip.mp4", textFile(5000), 400, "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = client->upload(c.endpoint, c.part, c.fileName, c.bytes);
        ASSERT_TRUE(res) << "no reply: " << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status);
        const auto text = errorText(res);
        EXPECT_FALSE(text.starts_with("(")) << text;
        // A case text ending in "*" is matched as a prefix. "File is too large*" accepts any text
        // that starts with those words. A bare "*" accepts any text, so only the status is
        // checked.
        if (c.text.ends_with('*')) {
            EXPECT_TRUE(text.starts_with(c.text.substr(0, c.text.size() - 1))) << text;
        } else {
            EXPECT_EQ(text, c.text);
        }
    }

    // After every refusal, the listed faces must still equal those returned by the good upload.
    auto listed = client->http().Get("/get_source_faces");
    ASSERT_TRUE(listed && listed->status == 200);
    EXPECT_EQ(facePaths(listed->body), faces);
}

TEST_F(Uploads, ANewSourceReplacesTheOldOneAndItsFaces) {
    auto first = client->upload("/upload_source_image", "image", "a.png",
                                readBytes(testPhoto("astronaut.png")));
    auto second = client->upload("/upload_source_image", "image", "b.jpg",
                                 readBytes(testPhoto("grace_hopper.jpg")));
    ASSERT_TRUE(first && first->status == 200 && second && second->status == 200);
    // Two successful uploads in a row: only the second one's faces may be listed, and the first
    // one's face files must be gone.
    const auto oldFaces = facePaths(first->body);
    const auto newFaces = facePaths(second->body);

    auto listed = client->http().Get("/get_source_faces");
    ASSERT_TRUE(listed && listed->status == 200);
    EXPECT_EQ(facePaths(listed->body), newFaces);
    httplib::Client anonymous = server->client();
    // The face paths start with the server's base URL, so taking the substring past its length
    // leaves the request path. An anonymous client must then get 404 for the old face.
    auto old = anonymous.Get(oldFaces.at(0).substr(server->baseUrl().size()).c_str());
    ASSERT_TRUE(old);
    EXPECT_EQ(old->status, 404);
}

TEST_F(Uploads, TheClientsFileNameNeverBecomesAPath) {
    // The name tries to climb two folders up. The process id keeps it distinct from files left by
    // any other process.
    const std::string hostile = "../../escaped-" + std::to_string(::getpid()) + ".png";
    auto res = client->upload("/upload_source_image", "image", hostile,
                              readBytes(testPhoto("astronaut.png")));
    ASSERT_TRUE(res && res->status == 200) << errorText(res);
    // Walks every entry under the server's data folder. No file there may take its name from the
    // client's file name.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir->path())) {
        EXPECT_EQ(entry.path().filename().string().find("escaped"), std::string::npos)
            << entry.path();
    }
    // Also checks the folder just above the data folder for the bare file name.
    EXPECT_FALSE(std::filesystem::exists(dir->path().parent_path() /
                                         std::filesystem::path(hostile).filename()));
}

} // namespace
