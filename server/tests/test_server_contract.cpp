// The whole contract in the order the app uses it, against the real service and real photos.
#include "support/ServiceClient.h"
#include "support/SharedServer.h"

#include "engine/FaceAnalyzer.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

using namespace pellora::testing;
using json = nlohmann::json;

namespace {

// Wraps the bytes in a one-row 8-bit matrix without copying and decodes them as a 3-channel colour
// image. The const_cast only satisfies the Mat constructor, since imdecode reads the data. It
// returns an empty Mat when the bytes are not an image OpenCV can read.
cv::Mat decode(const std::string& bytes) {
    return cv::imdecode(
        cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data())),
        cv::IMREAD_COLOR);
}

class ServiceContract : public SharedServer<ServiceContract> {
protected:
    // Runs once for the whole suite, so every test below talks to the same server that
    // startOrAttach gives.
    static void SetUpTestSuite() { startServer(ServerProcess::startOrAttach); }
    void SetUp() override {
        // Each test stops early when the suite's server did not start or the test photos are not
        // where testPhoto looks.
        ASSERT_NE(server, nullptr) << "the server did not start";
        ASSERT_TRUE(std::filesystem::exists(testPhoto("astronaut.png")));
    }

    // A signed-up user with astronaut as source and Grace Hopper as target.
    struct Session {
        std::unique_ptr<ServiceClient> client;
        Uploaded uploads;
    };
    // Signs up a fresh client and uploads the default photos, so each caller gets its own token
    // and face numbers. An upload failure is only recorded with EXPECT, so callers still check
    // uploads.ok() before using the numbers.
    static Session sessionWithUploads() {
        // The client is held by unique_ptr, which makes Session move-only and lets it be returned
        // by value.
        Session session{std::make_unique<ServiceClient>(*server), {}};
        session.uploads = session.client->signedUpWithUploads();
        EXPECT_TRUE(session.uploads.ok()) << session.uploads.error;
        return session;
    }
};

TEST_F(ServiceContract, PhotoSwapFromSignUpToResult) {
    ServiceClient client(*server);
    const auto token = client.signUp();
    // 22 characters from the 64-symbol URL-safe alphabet carry 22 x 6 = 132 bits. That is the
    // shortest length reaching 128, since 21 characters give only 126.
    ASSERT_GE(token.size(), 22u) << "at least 128 bits";
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                      "0123456789-_"),
              std::string::npos)
        << "URL-safe: " << token;
    EXPECT_NE(token, client.signUp()) << "every sign-up gets its own token";
    client.useToken(token);

    auto source = client.upload("/upload_source_image", "image", "astronaut.png",
                                readBytes(testPhoto("astronaut.png")), "image/png");
    ASSERT_TRUE(source && source->status == 200) << errorText(source);
    const auto sourceFaces = facePaths(source->body);
    ASSERT_FALSE(sourceFaces.empty());

    auto listed = client.http().Get("/get_source_faces");
    ASSERT_TRUE(listed && listed->status == 200);
    // The listing must return exactly the face URLs the upload returned, in the same order.
    EXPECT_EQ(facePaths(listed->body), sourceFaces);

    // Face images are capability addresses: fetched without the token, as image loaders do.
    httplib::Client anonymous = server->client();
    for (const auto& url : sourceFaces) {
        ASSERT_TRUE(url.starts_with(server->baseUrl() + "/media/")) << url;
        // Checked on its own because find_first_not_of on an empty name also returns npos, so an
        // empty name would pass the digit check on the next line.
        EXPECT_FALSE(baseName(url).empty());
        EXPECT_EQ(baseName(url).find_first_not_of("0123456789"), std::string::npos) << url;
        // The absolute URL is cut down to its path because the client is already bound to the
        // server's host and port.
        auto face = anonymous.Get(url.substr(server->baseUrl().size()).c_str());
        ASSERT_TRUE(face && face->status == 200) << url;
        EXPECT_EQ(face->get_header_value("Content-Type"), "image/png");
        const cv::Mat crop = decode(face->body);
        ASSERT_FALSE(crop.empty());
        EXPECT_EQ(crop.rows, crop.cols) << "square crops";
    }

    const auto targetBytes = readBytes(testPhoto("grace_hopper.jpg"));
    auto target = client.upload("/upload_target_image", "image", "grace_hopper.jpg", targetBytes,
                                "image/jpeg");
    ASSERT_TRUE(target && target->status == 200) << errorText(target);
    const auto targetFaces = facePaths(target->body);
    ASSERT_FALSE(targetFaces.empty());

    // Swaps the first face on each side, each named by the all-digit last segment of its URL.
    auto started = client.startSwap(baseName(sourceFaces[0]), baseName(targetFaces[0]));
    ASSERT_TRUE(started && started->status == 200) << errorText(started);
    const auto taskId = json::parse(started->body).at("task_id");
    ASSERT_TRUE(taskId.is_number_integer()) << started->body;
    // When the task does not end as Done, the server log is printed to show where it stopped.
    ASSERT_EQ(client.waitForEnd(taskId.get<std::int64_t>()), "Done") << server->log();

    auto result = client.http().Get(
        ("/get_result?task_id=" + std::to_string(taskId.get<std::int64_t>())).c_str());
    ASSERT_TRUE(result && result->status == 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "image/png");
    // The body must begin with the full 8-byte PNG signature, not only carry the Content-Type
    // header.
    ASSERT_TRUE(result->body.starts_with("\x89PNG\r\n\x1a\n"));
    const cv::Mat swapped = decode(result->body);
    const cv::Mat original = decode(targetBytes);
    ASSERT_EQ(swapped.size(), original.size());

    // The face box comes from the engine's own detector run on the original picture. It is then
    // intersected with the image bounds, so the crops below cannot reach outside it.
    const auto faces = pellora::engine::FaceAnalyzer::shared().detect(original);
    ASSERT_FALSE(faces.empty());
    const cv::Rect box = faces[0].box & cv::Rect(0, 0, original.cols, original.rows);
    // Mean L1 difference per pixel over the box, summed across the three channels. For a 100x100
    // box, the total difference must exceed 30000.
    EXPECT_GT(cv::norm(swapped(box), original(box), cv::NORM_L1) / box.area(), 3.0)
        << "the face region changed";
    const int corner = 24;
    for (const cv::Point origin : {cv::Point(0, 0), cv::Point(original.cols - corner, 0),
                                   cv::Point(0, original.rows - corner),
                                   cv::Point(original.cols - corner, original.rows - corner)}) {
        const cv::Rect patch(origin, cv::Size(corner, corner));
        // NORM_INF of 0 means not one value in the 24x24 corner patch differs, so the swap left
        // the picture's corners exactly as they were.
        EXPECT_EQ(cv::norm(swapped(patch), original(patch), cv::NORM_INF), 0.0)
            << "far corner at " << origin << " is untouched";
    }
}

TEST_F(ServiceContract, EveryEndpointButSignUpNeedsAKnownToken) {
    struct Call {
        std::string method;
        std::string path;
    };
    // Every route except sign-up. Task id 1 need not exist, because the expected answer is 401
    // either way.
    const std::vector<Call> calls{
        {"GET", "/get_source_faces"},     {"POST", "/upload_source_image"},
        {"POST", "/upload_target_image"}, {"POST", "/upload_target_video"},
        {"POST", "/start_swap"},          {"GET", "/check_status?task_id=1"},
        {"GET", "/get_result?task_id=1"}, {"POST", "/delete_content"},
    };
    ServiceClient someone(*server);
    const auto realToken = someone.signUp();
    // Three bad tokens: none at all (no header is sent), a string that is not a token, and a real
    // token with one character added, which must not match.
    for (const auto& token : std::vector<std::string>{"", "not-a-token", realToken + "x"}) {
        for (const auto& call : calls) {
            SCOPED_TRACE(call.method + " " + call.path + " with token '" + token + "'");
            // A fresh client for each call, so no default header from the previous token carries
            // over.
            httplib::Client client = server->client();
            if (!token.empty())
                client.set_default_headers({{"token", token}});
            auto res =
                call.method == "GET"
                    ? client.Get(call.path.c_str())
                    : client.Post(call.path.c_str(), httplib::MultipartFormDataItems{
                                                         {"image", "x", "a.png", "image/png"}});
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 401);
            EXPECT_EQ(errorText(res), "Unauthorized");
        }
    }
}

TEST_F(ServiceContract, StartSwapRefusesWhatDoesNotResolve) {
    auto session = sessionWithUploads();
    ASSERT_TRUE(session.uploads.ok());
    const auto source = session.uploads.sourceNum();
    const auto target = session.uploads.targetNum();
    struct Case {
        std::string name, sourceNum, targetNum, type, realistic;
        std::string text; // empty: any text
    };
    // The first four send a number that is of the wrong kind for its role or does not exist, and
    // must fail as "Face not found". The last three only need a 400 with a readable text.
    const std::vector<Case> cases{
        {"target number as source", target, target, "ImageToImage", "false", "Face not found"},
        {"source number as target", source, source, "ImageToImage", "false", "Face not found"},
        {"not a number", "abc", target, "ImageToImage", "false", "Face not found"},
        {"unknown number", "999999999", target, "ImageToImage", "false", "Face not found"},
        {"video swap of a picture target", source, target, "ImageToVideo", "false", ""},
        {"unknown type", source, target, "VideoToVideo", "false", ""},
        {"flag that is not a boolean", source, target, "ImageToImage", "yes", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = session.client->startSwap(c.sourceNum, c.targetNum, c.type, c.realistic);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        if (!c.text.empty()) {
            EXPECT_EQ(errorText(res), c.text);
        } else {
            EXPECT_FALSE(errorText(res).starts_with("("));
        }
    }
}

TEST_F(ServiceContract, TheTwoFlagsReachTheEngine) {
    auto session = sessionWithUploads();
    ASSERT_TRUE(session.uploads.ok());
    struct Case {
        std::string realistic, enhancement;
    };
    std::vector<std::string> results;
    // The baseline first, then each flag switched on alone, so each comparison below differs in
    // exactly one flag.
    for (const auto& c :
         std::vector<Case>{{"false", "false"}, {"true", "false"}, {"false", "true"}}) {
        SCOPED_TRACE("realistic=" + c.realistic + " enhancement=" + c.enhancement);
        auto started = session.client->startSwap(session.uploads.sourceNum(),
                                                 session.uploads.targetNum(), "ImageToImage",
                                                 c.realistic, c.enhancement);
        ASSERT_TRUE(started && started->status == 200) << errorText(started);
        const auto id = json::parse(started->body).at("task_id").get<std::int64_t>();
        ASSERT_EQ(session.client->waitForEnd(id), "Done");
        auto result =
            session.client->http().Get(("/get_result?task_id=" + std::to_string(id)).c_str());
        ASSERT_TRUE(result && result->status == 200);
        // The whole response bodies are kept and compared byte for byte.
        results.push_back(result->body);
    }
    EXPECT_NE(results[0], results[1]) << "realistic changes the result";
    EXPECT_NE(results[0], results[2]) << "enhancement changes the result";
}

TEST_F(ServiceContract, VideoSwapFromUploadToResult) {
    const auto clip = dir->path() / "clip.mp4";
    const auto made = makeClip(clip);
    // makeClip's result is false on failure and carries the reason in error().
    ASSERT_TRUE(made) << made.error();
    ServiceClient client(*server);
    auto video = targetVideo(clip);
    // Set explicitly, so the target upload goes out as video/mp4.
    video.contentType = "video/mp4";
    const auto uploads = client.signedUpWithUploads(sourcePhoto(), video);
    ASSERT_TRUE(uploads.ok()) << uploads.error;
    const auto sourceNum = uploads.sourceNum();
    const auto targetNum = uploads.targetNum();

    // On the same uploads, a picture swap against a video target must be refused before the valid
    // ImageToVideo swap is tried.
    auto asPhoto = client.startSwap(sourceNum, targetNum, "ImageToImage");
    ASSERT_TRUE(asPhoto);
    EXPECT_EQ(asPhoto->status, 400) << "a video target takes only ImageToVideo";

    auto started = client.startSwap(sourceNum, targetNum, "ImageToVideo");
    ASSERT_TRUE(started && started->status == 200) << errorText(started);
    const auto id = json::parse(started->body).at("task_id").get<std::int64_t>();
    ASSERT_EQ(client.waitForEnd(id), "Done") << server->log();
    auto result = client.http().Get(("/get_result?task_id=" + std::to_string(id)).c_str());
    ASSERT_TRUE(result && result->status == 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "video/mp4");
    ASSERT_GT(result->body.size(), 8u);
    // An MP4 file starts with a box whose type sits at bytes 4 to 7 and reads "ftyp". The size
    // check above makes sure those bytes exist.
    EXPECT_EQ(result->body.substr(4, 4), "ftyp") << "an MP4 file";
}

} // namespace
