#pragma once

#include "http/FaceExtraction.h"
#include "http/HttpError.h"
#include "http/UserLocks.h"
#include "queue/SwapTasks.h"
#include "queue/Dispatch.h"
#include "store/AnalyticsStore.h"
#include "store/MediaLayout.h"
#include "store/Store.h"
#include "video/VideoTarget.h"

#include <httplib.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace pellora::http {

struct ServiceSettings {
    std::string publicUrl;    // no trailing slash
    std::string analyticsKey; // empty: usage-event batches are refused
    video::VideoLimits videoLimits;
    std::uint64_t maxImagePixels = 70'000'000;
    double signUpsPerMinute = 10;
    double analyticsPerMinute = 30;
    std::vector<std::string> trustedProxies; // their X-Forwarded-For names the client
};

// The REST contract the app talks to: accounts, uploads, face lists, swap tasks, results,
// deletion, the face images behind capability addresses and the usage-event collector.
class SwapService {
public:
    static constexpr size_t maxUploadBytes = 30u * 1024 * 1024;
    // The largest upload request: the file and its multipart framing.
    static constexpr size_t maxPayloadBytes = maxUploadBytes + 256 * 1024;
    static constexpr size_t maxAnalyticsBytes = 1024 * 1024;
    static constexpr size_t maxEventsPerBatch = 500;
    static constexpr int maxEventDepth = 16;
    // Sign-up and deletion take no body; a swap's fields fit in far less.
    static constexpr size_t maxFormBytes = 64 * 1024;

    SwapService(store::Store& store, store::AnalyticsStore& analytics,
                const store::MediaLayout& layout, queue::Dispatch& queue,
                queue::SwapTasks& swaps, ServiceSettings settings);

    void install(httplib::Server& server);

    // Looks at a request once its headers are in, before its body is read: refuses bodies of a
    // shape or size the route does not take (no length, chunked, compressed, too large),
    // uploads without a known token, and addresses over their rate. Handled means refused.
    httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res);

private:
    httplib::Server::HandlerResponse screenBody(const httplib::Request& req,
                                                httplib::Response& res);
    void signUp(const httplib::Request& req, httplib::Response& res);
    void sourceFaces(const httplib::Request& req, httplib::Response& res);
    void uploadImage(const httplib::Request& req, httplib::Response& res, store::Role role);
    void uploadVideo(const httplib::Request& req, httplib::Response& res);
    void startSwap(const httplib::Request& req, httplib::Response& res);
    void checkStatus(const httplib::Request& req, httplib::Response& res);
    void getResult(const httplib::Request& req, httplib::Response& res);
    void deleteContent(const httplib::Request& req, httplib::Response& res);
    void faceImage(const httplib::Request& req, httplib::Response& res);
    void analytics(const httplib::Request& req, httplib::Response& res);

    std::optional<store::User> authenticate(const httplib::Request& req, httplib::Response& res);
    std::optional<store::User> userOf(const httplib::Request& req);
    std::expected<const httplib::MultipartFormData*, HttpError>
    filePart(const httplib::Request& req, const std::string& name) const;
    // Moves the upload into a new file with `place` and makes it, with these faces, the user's
    // current upload of `role` in one step. Returns the face addresses.
    using PlaceUpload = std::function<std::expected<void, HttpError>(const std::filesystem::path&)>;
    std::expected<std::vector<std::string>, HttpError>
    commitUpload(std::int64_t userId, store::Role role, store::MediaKind kind,
                 const PlaceUpload& place, const std::vector<ExtractedFace>& faces);
    std::string faceUrl(const std::string& mediaKey, std::int64_t faceId) const;

    store::Store& store_;
    store::AnalyticsStore& analytics_;
    const store::MediaLayout& layout_;
    queue::Dispatch& queue_;
    queue::SwapTasks& swaps_;
    ServiceSettings settings_;
    UserLocks userLocks_;
};

// What a request that cannot reach the database hears (503).
inline constexpr const char* databaseUnavailableText =
    "The service cannot reach its database; try again in a moment";

// Sets {"text": message} as the body with the status.
void answerError(httplib::Response& res, int status, const std::string& text);

// {"data": [{"path": url}, ...]}: the face list of every reply that carries one.
std::string faceListJson(const std::vector<std::string>& urls);

} // namespace pellora::http
