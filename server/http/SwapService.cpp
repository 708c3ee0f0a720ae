/*
 * Serves the public REST routes of the face-swap service. install registers a handler per route on
 * an httplib server, along with a pre-routing screen, a "100 Continue" check, and error and
 * exception handlers that give failures a {"text": ...} body through answerError. An upload passes
 * through authenticate, filePart and face extraction to commitUpload, which holds a per-user lock
 * while it writes the file and face pictures and switches the database to them in one
 * replaceUpload call. Swaps are submitted through SwapTasks under the same lock and followed
 * through checkStatus and getResult. deleteContent cancels the user's tasks, gives them a fresh
 * media key and removes their folder.
 */
#include "http/SwapService.h"

#include "engine/FileBytes.h"
#include "http/GuardedServer.h"
#include "http/Numbers.h"
#include "http/RequestLog.h"
#include "http/Routes.h"
#include "store/Secrets.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace pellora::http {

namespace {

// The longest startSwap holds its reply for a photo swap; deletionWait below is the longest
// deleteContent waits for the user's running tasks to stop.
constexpr std::chrono::milliseconds photoWait{2000};
constexpr std::chrono::milliseconds deletionWait{30000};

// Text fields come as multipart parts (what the app sends) or URL-encoded form fields.
std::optional<std::string> field(const httplib::Request& req, const std::string& name) {
    // A multipart part wins over a URL-encoded field of the same name.
    if (req.has_file(name))
        return req.get_file_value(name).content;
    if (req.has_param(name))
        return req.get_param_value(name);
    return std::nullopt;
}

std::expected<bool, HttpError> flag(const httplib::Request& req, const std::string& name) {
    const auto value = field(req, name);
    // A missing field and "false" both mean false, and only the exact text "true" means true.
    // "True" or "1" is a 400 that names the field.
    if (!value || *value == "false")
        return false;
    if (*value == "true")
        return true;
    return std::unexpected(HttpError{400, "\"" + name + "\" must be true or false"});
}

// The error handler's text for a reply left without a body. Statuses not listed fall back by
// range: 503 reads "Internal error", and 429 reads "Request failed".
const char* defaultErrorText(int status) {
    switch (status) {
    case 400:
        return "Bad request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not found";
    case 413:
        return "Request body is too large";
    case 414:
        return "Address is too long";
    default:
        return status >= 500 ? "Internal error" : "Request failed";
    }
}

} // namespace

// Builds {"data":[{"path":url},...]}; an empty list gives {"data":[]}.
std::string faceListJson(const std::vector<std::string>& urls) {
    json data = json::array();
    for (const auto& url : urls)
        data.push_back({{"path", url}});
    return json{{"data", data}}.dump();
}

// screen_ is handed settings_, the member, since RequestScreen keeps a reference to it. This needs
// settings_ to be initialised before screen_ and collector_, which means it must be declared
// before them.
SwapService::SwapService(store::Store& store, store::AnalyticsStore& analytics,
                         const store::MediaLayout& layout, queue::Dispatch& queue,
                         queue::SwapTasks& swaps, ServiceSettings settings)
    : store_(store)
    , layout_(layout)
    , queue_(queue)
    , swaps_(swaps)
    , settings_(std::move(settings))
    , screen_(store, settings_)
    , collector_(analytics, settings_.analyticsKey) {}

void SwapService::install(httplib::Server& server) {
    using Method = void (SwapService::*)(const httplib::Request&, httplib::Response&);
    // Turns a member-function pointer into a handler that captures this, so the service must
    // outlive the server's request handling.
    auto bound = [this](Method method) {
        return [this, method](const httplib::Request& req, httplib::Response& res) {
            (this->*method)(req, res);
        };
    };
    // Bodies are screened before they are read; this stays as the last line of defence.
    server.set_payload_max_length(RequestScreen::maxPayloadBytes);
    // Runs for each routed request. A Handled result from the screen means the refusal is already
    // written into res, and routing stops.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        RequestLog::requestStarted();
        return screen_.screen(req, res);
    });
    // A client that waits for "100 Continue" before sending a body hears the refusal instead.
    server.set_expect_100_continue_handler(
        [this](const httplib::Request& req, httplib::Response& res) {
            // Runs outside httplib's exception handling: nothing may leave it.
            try {
                // Returning 100 lets the client send its body. A refusal returns its own status,
                // already written into res by screenBody.
                return screen_.screenBody(req, res) == httplib::Server::HandlerResponse::Handled
                           ? res.status
                           : 100;
            } catch (const store::Unavailable&) {
                // The store is unreachable: 503, as the exception handler answers.
                answerError(res, 503, databaseUnavailableText);
            } catch (const std::exception&) {
                answerError(res, 500, "Internal error");
            }
            // Only reached after an exception. The connection is closed with nothing left to read,
            // since the client has not sent its body yet.
            closeAfterReply(res, 0);
            return res.status;
        });
    server.Post(routes::signUp, bound(&SwapService::signUp));
    server.Get(routes::sourceFaces, bound(&SwapService::sourceFaces));
    // The two image routes share one handler and differ only in the role the upload is filed
    // under.
    server.Post(routes::uploadSourceImage,
                [this](const httplib::Request& req, httplib::Response& res) {
                    uploadImage(req, res, store::Role::source);
                });
    server.Post(routes::uploadTargetImage,
                [this](const httplib::Request& req, httplib::Response& res) {
                    uploadImage(req, res, store::Role::target);
                });
    server.Post(routes::uploadTargetVideo, bound(&SwapService::uploadVideo));
    server.Post(routes::startSwap, bound(&SwapService::startSwap));
    server.Get(routes::checkStatus, bound(&SwapService::checkStatus));
    server.Get(routes::getResult, bound(&SwapService::getResult));
    server.Post(routes::deleteContent, bound(&SwapService::deleteContent));
    server.Get(routes::faceImage, bound(&SwapService::faceImage));
    server.Post(routes::analytics, [this](const httplib::Request& req, httplib::Response& res) {
        collector_.collect(req, res);
    });

    // Every failure carries {"text": ...}, including the ones httplib answers by itself.
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // A reply that already has a body or a declared length keeps it, so a handler's own
        // answerError text is not overwritten. A bare 404 that httplib gives for an unknown path
        // becomes {"text":"Not found"}.
        if (!res.body.empty() || res.content_length_ > 0)
            return;
        answerError(res, res.status, defaultErrorText(res.status));
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const store::Unavailable& e) {
                // Exception texts go through MediaLayout::redacted before they reach stderr.
                // Unavailable gets 503 with Retry-After 5 and returns early; anything else falls
                // through to the 500 below.
                std::fprintf(stderr, "%s\n", store::MediaLayout::redacted(e.what()).c_str());
                answerError(res, 503, databaseUnavailableText);
                res.set_header("Retry-After", "5");
                return;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "internal error: %s\n",
                             store::MediaLayout::redacted(e.what()).c_str());
            } catch (...) {
                std::fprintf(stderr, "internal error\n");
            }
            answerError(res, 500, "Internal error");
        });
}

// Writes the 401 itself, so callers only need to return when nothing comes back.
std::optional<store::User> SwapService::authenticate(const httplib::Request& req,
                                                     httplib::Response& res) {
    auto user = userOf(store_, req);
    if (!user)
        answerError(res, 401, "Unauthorized");
    return user;
}

std::string SwapService::faceUrl(const std::string& mediaKey, std::int64_t faceId) const {
    return settings_.publicUrl + "/media/" + mediaKey + "/faces/" + std::to_string(faceId) + ".png";
}

void SwapService::signUp(const httplib::Request&, httplib::Response& res) {
    // Only the SHA-256 hex of the token is stored, so the reply is the only place the token itself
    // ever appears. The new user also gets a random media key.
    const auto token = store::randomUrlSafe(32);
    store_.createUser(store::sha256Hex(token), store::randomUrlSafe(18));
    answerJson(res, {{"text", token}});
}

void SwapService::sourceFaces(const httplib::Request& req, httplib::Response& res) {
    const auto user = authenticate(req, res);
    if (!user)
        return;
    std::vector<std::string> urls;
    // Lists only the user's source faces, in the order faceIds returns them.
    for (auto id : store_.faceIds(user->id, store::Role::source))
        urls.push_back(faceUrl(user->mediaKey, id));
    res.set_content(faceListJson(urls), "application/json");
}

std::expected<const httplib::MultipartFormData*, HttpError>
SwapService::filePart(const httplib::Request& req, const std::string& name) const {
    // A request that is not multipart, or has no part of that name, gets a 400.
    if (!req.is_multipart_form_data() || !req.has_file(name))
        return std::unexpected(HttpError{400, "Expected a multipart file part \"" + name + "\""});
    const auto it = req.files.find(name);
    // The payload cap leaves 256 KiB for framing, so a request can pass the screen and still carry
    // a file over 30 MiB. That file gets the same 413 text the screen gives.
    if (it->second.content.size() > RequestScreen::maxUploadBytes)
        return std::unexpected(HttpError{413, tooLargeUploadText});
    // The pointer points into req.files and stays valid only while req does.
    return &it->second;
}

std::expected<std::vector<std::string>, HttpError>
SwapService::commitUpload(std::int64_t userId, store::Role role, store::MediaKind kind,
                          const PlaceUpload& place, const std::vector<ExtractedFace>& faces) {
    // The per-user lock serialises this user's uploads, swap submissions and deletions against one
    // another.
    auto lock = userLocks_.lock(userId);
    // Read the media key under the lock: a deletion may just have replaced it.
    const auto user = store_.user(userId);
    if (!user)
        return std::unexpected(HttpError{401, "Unauthorized"});
    const HttpError cannotStore{500, "Cannot store the upload"};
    std::error_code ec;
    // A failure to create the folder is carried in ec; it is checked together with a missing
    // destination just below.
    fs::create_directories(layout_.userDir(user->mediaKey) / "faces", ec);
    const auto destination = layout_.newUploadPath(user->mediaKey);
    if (ec || !destination)
        return std::unexpected(cannotStore);
    // `place` puts the bytes at the destination: uploadImage writes them, and uploadVideo renames
    // its incoming file.
    if (auto placed = place(*destination); !placed)
        return std::unexpected(placed.error());

    // The picture goes in under a new name and the database switches to it together with its
    // faces; the old file goes only after. A crash in between leaves a stray file for the sweep
    // at start, never a picture paired with another picture's faces.
    std::vector<std::string> data;
    for (const auto& face : faces)
        data.push_back(face.data);
    std::vector<fs::path> written;
    // replaceUpload calls this with the ids it assigned, which must number at least one per face.
    // Each path is recorded before its write, so even a file that was only partly written is
    // removed below on failure.
    const auto writeFaces =
        [&](const std::vector<std::int64_t>& ids) -> std::expected<void, std::string> {
        for (size_t i = 0; i < faces.size(); ++i) {
            written.push_back(layout_.facePath(user->mediaKey, ids[i]));
            if (auto ok = store::MediaLayout::writeFile(written.back(), faces[i].png); !ok)
                return ok;
        }
        return {};
    };
    std::expected<store::ReplacedUpload, std::string> replaced;
    try {
        // The database gets the upload's path relative to the layout, and the faces' data in the
        // same order as the pictures.
        replaced = store_.replaceUpload(userId, role, kind, layout_.relative(*destination), data,
                                        writeFaces);
    } catch (...) {
        // The database went away mid-way: its transaction is gone, and so go the files.
        fs::remove(*destination, ec);
        for (const auto& path : written)
            fs::remove(path, ec);
        // Rethrown so the exception handler answers, with 503 when the store was unavailable.
        throw;
    }
    if (!replaced) {
        fs::remove(*destination, ec);
        for (const auto& path : written)
            fs::remove(path, ec);
        return std::unexpected(cannotStore);
    }
    // Removal errors are ignored through ec. Old files that cannot be removed stay on disk, but no
    // row refers to them any more.
    for (auto id : replaced->oldFaceIds)
        fs::remove(layout_.facePath(user->mediaKey, id), ec);
    if (!replaced->oldPath.empty())
        fs::remove(layout_.absolute(replaced->oldPath), ec);
    std::vector<std::string> urls;
    for (auto id : replaced->newFaceIds)
        urls.push_back(faceUrl(user->mediaKey, id));
    return urls;
}

namespace {

void answerFaceList(httplib::Response& res, const std::vector<std::string>& urls) {
    res.status = 200;
    res.set_content(faceListJson(urls), "application/json");
}

} // namespace

void SwapService::uploadImage(const httplib::Request& req, httplib::Response& res,
                              store::Role role) {
    const auto user = authenticate(req, res);
    if (!user)
        return;
    const auto part = filePart(req, "image");
    if (!part)
        return answerError(res, part.error().status, part.error().text);
    // The pixel cap is enforced during extraction, and its status and text go to the client
    // unchanged.
    const auto faces = extractImageFaces((*part)->content, settings_.maxImagePixels);
    if (!faces)
        return answerError(res, faces.error().status, faces.error().text);
    const auto urls = commitUpload(
        user->id, role, store::MediaKind::image,
        [&](const fs::path& destination) -> std::expected<void, HttpError> {
            if (!store::MediaLayout::writeFile(destination, (*part)->content))
                return std::unexpected(HttpError{500, "Cannot store the upload"});
            return {};
        },
        *faces);
    if (!urls)
        return answerError(res, urls.error().status, urls.error().text);
    answerFaceList(res, *urls);
}

void SwapService::uploadVideo(const httplib::Request& req, httplib::Response& res) {
    const auto user = authenticate(req, res);
    if (!user)
        return;
    const auto part = filePart(req, "video");
    if (!part)
        return answerError(res, part.error().status, part.error().text);

    // The video engine reads from a file: keep the bytes outside the user's folder until they
    // are accepted, so a failed upload leaves nothing behind.
    const auto incoming = layout_.dataDir() / "incoming" / store::randomUrlSafe(12);
    struct RemoveOnExit {
        fs::path path;
        ~RemoveOnExit() {
            std::error_code ec;
            fs::remove(path, ec);
        }
    } cleanup{incoming};
    if (!store::MediaLayout::writeFile(incoming, (*part)->content))
        return answerError(res, 500, "Cannot store the upload");

    // The duration and side limits are applied while the faces are found; a refusal carries its
    // own status and text.
    const auto faces = extractVideoFaces(incoming, settings_.videoLimits);
    if (!faces)
        return answerError(res, faces.error().status, faces.error().text);
    const auto urls = commitUpload(
        user->id, store::Role::target, store::MediaKind::video,
        [&](const fs::path& destination) -> std::expected<void, HttpError> {
            std::error_code ec;
            // A failed rename leaves the file in place for RemoveOnExit and ends the upload with a
            // 500.
            fs::rename(incoming, destination, ec);
            if (ec)
                return std::unexpected(HttpError{500, "Cannot store the upload"});
            return {};
        },
        *faces);
    if (!urls)
        return answerError(res, urls.error().status, urls.error().text);
    answerFaceList(res, *urls);
}

void SwapService::startSwap(const httplib::Request& req, httplib::Response& res) {
    const auto authenticated = authenticate(req, res);
    if (!authenticated)
        return;
    queue::SwapRequest request;
    // A missing type_swap becomes "", which taskTypeFromWire refuses, so it gets the same 400.
    const auto type = store::taskTypeFromWire(field(req, "type_swap").value_or(""));
    if (!type)
        return answerError(res, 400, "\"type_swap\" must be ImageToImage or ImageToVideo");
    request.type = *type;
    const auto realistic = flag(req, "realistic");
    const auto enhancement = flag(req, "enhancement");
    // When both flags are bad, the error for realistic is the one reported.
    if (!realistic || !enhancement) {
        const auto& error = realistic ? enhancement.error() : realistic.error();
        return answerError(res, error.status, error.text);
    }
    request.realistic = *realistic;
    request.enhancement = *enhancement;
    // Anything that does not parse as an id gets "Face not found". Whether the face exists and
    // belongs to the user is left to submit.
    const auto sourceNum = parseId(field(req, "source_num").value_or(""));
    const auto targetNum = parseId(field(req, "target_num").value_or(""));
    if (!sourceNum || !targetNum)
        return answerError(res, 400, "Face not found");
    request.sourceFaceId = *sourceNum;
    request.targetFaceId = *targetNum;

    std::int64_t taskId = 0;
    {
        // The lock and the fresh read of the user keep a deletion from landing between the check
        // and the submission.
        auto lock = userLocks_.lock(authenticated->id);
        const auto user = store_.user(authenticated->id);
        if (!user)
            return answerError(res, 401, "Unauthorized");
        const auto submitted = swaps_.submit(*user, request);
        if (!submitted) {
            using Kind = queue::SubmitError::Kind;
            const auto& error = submitted.error();
            // Too many unfinished tasks is 429 and a storage failure is 500; every other refusal
            // is a 400 with submit's own text.
            const int status = error.kind == Kind::tooManyTasks ? 429
                               : error.kind == Kind::storage    ? 500
                                                                : 400;
            return answerError(res, status, error.text);
        }
        taskId = *submitted;
    }
    // Photo swaps take well under a second: answering after it lets the first status check
    // already see "Done".
    if (request.type == store::TaskType::imageToImage && queue_.runsTasks())
        queue_.waitIdle(taskId, photoWait);
    answerJson(res, {{"task_id", taskId}});
}

void SwapService::checkStatus(const httplib::Request& req, httplib::Response& res) {
    const auto user = authenticate(req, res);
    if (!user)
        return;
    // A missing task_id is a 400, but an unparsable one answers NotFound, exactly like an unknown
    // task.
    if (!req.has_param("task_id"))
        return answerError(res, 400, "Missing \"task_id\"");
    const auto id = parseId(req.get_param_value("task_id"));
    std::optional<store::TaskRecord> task;
    if (id)
        task = store_.task(*id);
    // Another user's task looks exactly like one that does not exist.
    if (!task || task->userId != user->id)
        return answerJson(res, {{"status", "NotFound"}});
    answerJson(res, {{"status", store::statusText(task->status)}});
}

void SwapService::getResult(const httplib::Request& req, httplib::Response& res) {
    const auto user = authenticate(req, res);
    if (!user)
        return;
    // No task_id, a bad one, another user's task, an unfinished task or an empty result path all
    // get the same 404.
    const auto id = parseId(req.get_param_value("task_id"));
    std::optional<store::TaskRecord> task;
    if (id)
        task = store_.task(*id);
    if (!task || task->userId != user->id || task->status.state != store::TaskState::done ||
        task->resultPath.empty())
        return answerError(res, 404, "Result not found");

    const auto path = layout_.absolute(task->resultPath);
    std::error_code ec;
    // The size is taken from the path before the stream opens. The stream is shared with the
    // provider, so it stays open for as long as the reply is being sent.
    const auto size = fs::file_size(path, ec);
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (ec || !*file)
        return answerError(res, 404, "Result not found");
    const char* type = task->type == store::TaskType::imageToVideo ? "video/mp4" : "image/png";
    // Streamed: a video result can be large.
    res.set_content_provider(size, type,
                             [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // Each call seeks to the requested offset and sends at most 64
                                 // KiB. Reading nothing returns false, which ends the reply.
                                 char buffer[64 * 1024];
                                 file->seekg(static_cast<std::streamoff>(offset));
                                 const auto chunk = std::min(length, sizeof buffer);
                                 file->read(buffer, static_cast<std::streamsize>(chunk));
                                 const auto got = file->gcount();
                                 if (got <= 0)
                                     return false;
                                 return sink.write(buffer, static_cast<size_t>(got));
                             });
}

void SwapService::deleteContent(const httplib::Request& req, httplib::Response& res) {
    const auto authenticated = authenticate(req, res);
    if (!authenticated)
        return;
    auto lock = userLocks_.lock(authenticated->id);
    const auto user = store_.user(authenticated->id);
    if (!user)
        return answerError(res, 401, "Unauthorized");
    // A task that has not stopped within 30 seconds is only logged; the deletion goes on
    // regardless.
    if (!queue_.cancelUser(user->id, deletionWait))
        std::fprintf(stderr, "a cancelled task still runs while its user's content is deleted\n");
    // A fresh media key: addresses handed out before stop working even if a client cached them.
    store_.deleteContent(user->id, store::randomUrlSafe(18));
    std::error_code ec;
    // user still holds the old media key, so this removes the old folder after the database has
    // switched to the new key. A failure reports 500 even though the database rows are already
    // gone.
    fs::remove_all(layout_.userDir(user->mediaKey), ec);
    if (ec)
        return answerError(res, 500, "Cannot delete every file");
    answerJson(res, {{"text", "Content deleted"}});
}

void SwapService::faceImage(const httplib::Request& req, httplib::Response& res) {
    // No token is asked for: the media key in the address is what opens the picture. The two regex
    // groups give the key and the face number.
    const auto mediaKey = req.matches[1].str();
    const auto faceId = parseId(req.matches[2].str());
    // Both a bad face number and a key that fails isMediaKey give 404 before any path is built
    // from them.
    if (!faceId || !store::MediaLayout::isMediaKey(mediaKey))
        return answerError(res, 404, "Not found");
    auto bytes = engine::readFileBytes(layout_.facePath(mediaKey, *faceId));
    if (!bytes)
        return answerError(res, 404, "Not found");
    // Face numbers are never reused, so an address always means the same picture.
    res.set_header("Cache-Control", "private, max-age=86400, immutable");
    res.set_content(std::move(*bytes), "image/png");
}

} // namespace pellora::http
