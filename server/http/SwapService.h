#pragma once

#include "http/FaceExtraction.h"
#include "http/HttpError.h"
#include "http/UserLocks.h"
#include "queue/TaskQueue.h"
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
};

// The REST contract the app talks to: accounts, uploads, face lists, swap tasks, results,
// deletion, the face images behind capability addresses and the usage-event collector.
class SwapService {
public:
    static constexpr size_t maxUploadBytes = 30u * 1024 * 1024;
    // httplib refuses (413) and skips bodies above this without buffering them.
    static constexpr size_t maxPayloadBytes = maxUploadBytes + 256 * 1024;

    SwapService(store::Store& store, const store::MediaLayout& layout, queue::TaskQueue& tasks,
                ServiceSettings settings);

    void install(httplib::Server& server);

private:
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
    std::expected<const httplib::MultipartFormData*, HttpError>
    filePart(const httplib::Request& req, const std::string& name) const;
    // Moves the upload into place with `place` and makes it, with these faces, the user's
    // current upload of `role`. Returns the face addresses.
    using PlaceUpload = std::function<std::expected<void, HttpError>(const std::filesystem::path&)>;
    std::expected<std::vector<std::string>, HttpError>
    commitUpload(std::int64_t userId, store::Role role, store::MediaKind kind,
                 const PlaceUpload& place, const std::vector<ExtractedFace>& faces);
    std::string faceUrl(const std::string& mediaKey, std::int64_t faceId) const;

    store::Store& store_;
    const store::MediaLayout& layout_;
    queue::TaskQueue& tasks_;
    ServiceSettings settings_;
    UserLocks userLocks_;
};

// Sets {"text": message} as the body with the status.
void answerError(httplib::Response& res, int status, const std::string& text);

} // namespace pellora::http
