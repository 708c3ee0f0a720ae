#pragma once

#include "http/AnalyticsCollector.h"
#include "http/FaceExtraction.h"
#include "http/HttpError.h"
#include "http/Replies.h"
#include "http/RequestScreen.h"
#include "http/ServiceSettings.h"
#include "http/UserLocks.h"
#include "queue/Dispatch.h"
#include "queue/SwapTasks.h"
#include "store/AnalyticsStore.h"
#include "store/MediaLayout.h"
#include "store/Store.h"

#include <httplib.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace pellora::http {

// The REST contract the app talks to: accounts, uploads, face lists, swap tasks, results,
// deletion, the face images behind capability addresses and the usage-event collector.
class SwapService {
public:
    SwapService(store::Store& store, store::AnalyticsStore& analytics,
                const store::MediaLayout& layout, queue::Dispatch& queue, queue::SwapTasks& swaps,
                ServiceSettings settings);

    // The routes, with every request screened before its body is read.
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

    std::optional<store::User> authenticate(const httplib::Request& req, httplib::Response& res);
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
    const store::MediaLayout& layout_;
    queue::Dispatch& queue_;
    queue::SwapTasks& swaps_;
    ServiceSettings settings_;
    RequestScreen screen_;
    AnalyticsCollector collector_;
    UserLocks userLocks_;
};

// {"data": [{"path": url}, ...]}: the face list of every reply that carries one.
std::string faceListJson(const std::vector<std::string>& urls);

} // namespace pellora::http
