#include "http/SwapService.h"

#include "store/Secrets.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace pellora::http {

namespace {

constexpr std::chrono::milliseconds photoWait{2000};
constexpr std::chrono::milliseconds deletionWait{30000};
constexpr size_t maxAnalyticsBytes = 1024 * 1024;

void answerJson(httplib::Response& res, const json& body) {
    res.status = 200;
    res.set_content(body.dump(), "application/json");
}

std::optional<std::int64_t> parseId(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty() || value <= 0)
        return std::nullopt;
    return value;
}

// Text fields come as multipart parts (what the app sends) or URL-encoded form fields.
std::optional<std::string> field(const httplib::Request& req, const std::string& name) {
    if (req.has_file(name))
        return req.get_file_value(name).content;
    if (req.has_param(name))
        return req.get_param_value(name);
    return std::nullopt;
}

std::expected<bool, HttpError> flag(const httplib::Request& req, const std::string& name) {
    const auto value = field(req, name);
    if (!value || *value == "false")
        return false;
    if (*value == "true")
        return true;
    return std::unexpected(HttpError{400, "\"" + name + "\" must be true or false"});
}

// The task keeps its own hard links to its inputs, so a new upload cannot change a queued task.
std::expected<void, HttpError> linkInput(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec)
        fs::copy_file(from, to, ec);
    if (ec)
        return std::unexpected(HttpError{500, "Cannot prepare the task"});
    return {};
}

const char* defaultErrorText(int status) {
    switch (status) {
    case 400:
        return "Bad request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not found";
    case 413:
        return "File is too large (at most 30 MB)";
    case 414:
        return "Address is too long";
    default:
        return status >= 500 ? "Internal error" : "Request failed";
    }
}

} // namespace

void answerError(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(json{{"text", text}}.dump(), "application/json");
}

SwapService::SwapService(store::Store& store, const store::MediaLayout& layout,
                         queue::TaskQueue& tasks, ServiceSettings settings)
    : store_(store)
    , layout_(layout)
    , tasks_(tasks)
    , settings_(std::move(settings)) {}

void SwapService::install(httplib::Server& server) {
    using Method = void (SwapService::*)(const httplib::Request&, httplib::Response&);
    auto bound = [this](Method method) {
        return [this, method](const httplib::Request& req, httplib::Response& res) {
            (this->*method)(req, res);
        };
    };
    server.set_payload_max_length(maxPayloadBytes);
    server.Post("/sign_up_mobile", bound(&SwapService::signUp));
    server.Get("/get_source_faces", bound(&SwapService::sourceFaces));
    server.Post("/upload_source_image",
                [this](const httplib::Request& req, httplib::Response& res) {
                    uploadImage(req, res, store::Role::source);
                });
    server.Post("/upload_target_image",
                [this](const httplib::Request& req, httplib::Response& res) {
                    uploadImage(req, res, store::Role::target);
                });
    server.Post("/upload_target_video", bound(&SwapService::uploadVideo));
    server.Post("/start_swap", bound(&SwapService::startSwap));
    server.Get("/check_status", bound(&SwapService::checkStatus));
    server.Get("/get_result", bound(&SwapService::getResult));
    server.Post("/delete_content", bound(&SwapService::deleteContent));
    server.Get(R"(/media/([A-Za-z0-9_-]{16,64})/faces/([0-9]{1,18})\.png)",
               bound(&SwapService::faceImage));
    server.Post("/analytics", bound(&SwapService::analytics));

    // Every failure carries {"text": ...}, including the ones httplib answers by itself.
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty() || res.content_length_ > 0)
            return;
        answerError(res, res.status, defaultErrorText(res.status));
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "internal error: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "internal error\n");
            }
            answerError(res, 500, "Internal error");
        });
}

std::optional<store::User> SwapService::authenticate(const httplib::Request& req,
                                                     httplib::Response& res) {
    const auto token = req.get_header_value("token");
    std::optional<store::User> user;
    if (!token.empty())
        user = store_.userByTokenHash(store::sha256Hex(token));
    if (!user)
        answerError(res, 401, "Unauthorized");
    return user;
}

std::string SwapService::faceUrl(const std::string& mediaKey, std::int64_t faceId) const {
    return settings_.publicUrl + "/media/" + mediaKey + "/faces/" + std::to_string(faceId) + ".png";
}

void SwapService::signUp(const httplib::Request&, httplib::Response& res) {
    const auto token = store::randomUrlSafe(32);
    store_.createUser(store::sha256Hex(token), store::randomUrlSafe(18));
    answerJson(res, {{"text", token}});
}

void SwapService::sourceFaces(const httplib::Request& req, httplib::Response& res) {
    const auto user = authenticate(req, res);
    if (!user)
        return;
    json data = json::array();
    for (auto id : store_.faceIds(user->id, store::Role::source))
        data.push_back({{"path", faceUrl(user->mediaKey, id)}});
    answerJson(res, {{"data", data}});
}

std::expected<const httplib::MultipartFormData*, HttpError>
SwapService::filePart(const httplib::Request& req, const std::string& name) const {
    if (!req.is_multipart_form_data() || !req.has_file(name))
        return std::unexpected(HttpError{400, "Expected a multipart file part \"" + name + "\""});
    const auto it = req.files.find(name);
    if (it->second.content.size() > maxUploadBytes)
        return std::unexpected(HttpError{413, "File is too large (at most 30 MB)"});
    return &it->second;
}

std::expected<std::vector<std::string>, HttpError>
SwapService::commitUpload(std::int64_t userId, store::Role role, store::MediaKind kind,
                          const PlaceUpload& place, const std::vector<ExtractedFace>& faces) {
    auto lock = userLocks_.lock(userId);
    // Read the media key under the lock: a deletion may just have replaced it.
    const auto user = store_.user(userId);
    if (!user)
        return std::unexpected(HttpError{401, "Unauthorized"});
    std::error_code ec;
    fs::create_directories(layout_.userDir(user->mediaKey) / "faces", ec);
    if (ec)
        return std::unexpected(HttpError{500, "Cannot store the upload"});
    const auto destination = layout_.uploadPath(user->mediaKey, store::roleName(role));
    if (auto placed = place(destination); !placed)
        return std::unexpected(placed.error());

    std::vector<std::string> data;
    for (const auto& face : faces)
        data.push_back(face.data);
    const auto replaced =
        store_.replaceUpload(userId, role, kind, layout_.relative(destination), data);
    std::vector<std::string> urls;
    for (size_t i = 0; i < faces.size(); ++i) {
        const auto id = replaced.newFaceIds[i];
        if (!store::MediaLayout::writeFile(layout_.facePath(user->mediaKey, id), faces[i].png))
            return std::unexpected(HttpError{500, "Cannot store a face image"});
        urls.push_back(faceUrl(user->mediaKey, id));
    }
    for (auto id : replaced.oldFaceIds)
        fs::remove(layout_.facePath(user->mediaKey, id), ec);
    return urls;
}

namespace {

void answerFaceList(httplib::Response& res, const std::vector<std::string>& urls) {
    json data = json::array();
    for (const auto& url : urls)
        data.push_back({{"path", url}});
    answerJson(res, {{"data", data}});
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
    const auto faces = extractImageFaces((*part)->content);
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

    const auto faces = extractVideoFaces(incoming, settings_.videoLimits);
    if (!faces)
        return answerError(res, faces.error().status, faces.error().text);
    const auto urls = commitUpload(
        user->id, store::Role::target, store::MediaKind::video,
        [&](const fs::path& destination) -> std::expected<void, HttpError> {
            std::error_code ec;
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
    const auto type = field(req, "type_swap").value_or("");
    if (type != "ImageToImage" && type != "ImageToVideo")
        return answerError(res, 400, "\"type_swap\" must be ImageToImage or ImageToVideo");
    const auto realistic = flag(req, "realistic");
    const auto enhancement = flag(req, "enhancement");
    if (!realistic || !enhancement) {
        const auto& error = realistic ? enhancement.error() : realistic.error();
        return answerError(res, error.status, error.text);
    }
    const auto sourceNum = parseId(field(req, "source_num").value_or(""));
    const auto targetNum = parseId(field(req, "target_num").value_or(""));
    if (!sourceNum || !targetNum)
        return answerError(res, 400, "Face not found");

    std::int64_t taskId = 0;
    {
        auto lock = userLocks_.lock(authenticated->id);
        const auto user = store_.user(authenticated->id);
        if (!user)
            return answerError(res, 401, "Unauthorized");
        // Face numbers resolve only within this user's current source and target.
        const auto sourceFace = store_.face(user->id, store::Role::source, *sourceNum);
        const auto targetFace = store_.face(user->id, store::Role::target, *targetNum);
        const auto source = store_.upload(user->id, store::Role::source);
        const auto target = store_.upload(user->id, store::Role::target);
        if (!sourceFace || !targetFace || !source || !target)
            return answerError(res, 400, "Face not found");
        const auto wanted =
            type == "ImageToVideo" ? store::MediaKind::video : store::MediaKind::image;
        if (target->kind != wanted)
            return answerError(
                res, 400,
                std::string("The current target is ") +
                    (target->kind == store::MediaKind::video ? "a video" : "an image") +
                    ", not what " + type + " needs");

        const auto dir = layout_.userDir(user->mediaKey) / "tasks" / store::randomUrlSafe(12);
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec)
            return answerError(res, 500, "Cannot prepare the task");
        const auto sourcePath = dir / "source";
        const auto targetPath = dir / "target";
        for (const auto& [from, to] : {std::pair{layout_.absolute(source->path), sourcePath},
                                       std::pair{layout_.absolute(target->path), targetPath}}) {
            if (auto linked = linkInput(from, to); !linked) {
                fs::remove_all(dir, ec);
                return answerError(res, linked.error().status, linked.error().text);
            }
        }
        store::TaskRecord task;
        task.userId = user->id;
        task.type = type;
        task.sourcePath = layout_.relative(sourcePath);
        task.sourceFace = sourceFace->data;
        task.targetPath = layout_.relative(targetPath);
        task.targetFace = targetFace->data;
        task.realistic = *realistic;
        task.enhancement = *enhancement;
        taskId = store_.createTask(task);
        tasks_.push(taskId, user->id);
    }
    // Photo swaps take well under a second: answering after it lets the first status check
    // already see "Done".
    if (type == "ImageToImage" && tasks_.workerCount() > 0)
        tasks_.waitIdle(taskId, photoWait);
    answerJson(res, {{"task_id", taskId}});
}

void SwapService::checkStatus(const httplib::Request& req, httplib::Response& res) {
    const auto user = authenticate(req, res);
    if (!user)
        return;
    if (!req.has_param("task_id"))
        return answerError(res, 400, "Missing \"task_id\"");
    const auto id = parseId(req.get_param_value("task_id"));
    std::optional<store::TaskRecord> task;
    if (id)
        task = store_.task(*id);
    // Another user's task looks exactly like one that does not exist.
    if (!task || task->userId != user->id)
        return answerJson(res, {{"status", "NotFound"}});
    answerJson(res, {{"status", task->status}});
}

void SwapService::getResult(const httplib::Request& req, httplib::Response& res) {
    const auto user = authenticate(req, res);
    if (!user)
        return;
    const auto id = parseId(req.get_param_value("task_id"));
    std::optional<store::TaskRecord> task;
    if (id)
        task = store_.task(*id);
    if (!task || task->userId != user->id || task->status != "Done" || task->resultPath.empty())
        return answerError(res, 404, "Result not found");

    const auto path = layout_.absolute(task->resultPath);
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (ec || !*file)
        return answerError(res, 404, "Result not found");
    const char* type = task->type == "ImageToVideo" ? "video/mp4" : "image/png";
    // Streamed: a video result can be large.
    res.set_content_provider(size, type,
                             [file](size_t offset, size_t length, httplib::DataSink& sink) {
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
    if (!tasks_.cancelUser(user->id, deletionWait))
        std::fprintf(stderr, "a cancelled task still runs while its user's content is deleted\n");
    // A fresh media key: addresses handed out before stop working even if a client cached them.
    store_.deleteContent(user->id, store::randomUrlSafe(18));
    std::error_code ec;
    fs::remove_all(layout_.userDir(user->mediaKey), ec);
    if (ec)
        return answerError(res, 500, "Cannot delete every file");
    answerJson(res, {{"text", "Content deleted"}});
}

void SwapService::faceImage(const httplib::Request& req, httplib::Response& res) {
    const auto mediaKey = req.matches[1].str();
    const auto faceId = parseId(req.matches[2].str());
    if (!faceId || !store::MediaLayout::isMediaKey(mediaKey))
        return answerError(res, 404, "Not found");
    auto bytes = store::MediaLayout::readFile(layout_.facePath(mediaKey, *faceId));
    if (!bytes)
        return answerError(res, 404, "Not found");
    // Face numbers are never reused, so an address always means the same picture.
    res.set_header("Cache-Control", "private, max-age=86400, immutable");
    res.set_content(std::move(*bytes), "image/png");
}

void SwapService::analytics(const httplib::Request& req, httplib::Response& res) {
    if (req.body.size() > maxAnalyticsBytes)
        return answerError(res, 413, "Batch is too large");
    const auto body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return answerError(res, 400, "Expected a JSON object");
    const auto key = body.find("api_key");
    if (settings_.analyticsKey.empty() || key == body.end() || !key->is_string() ||
        !store::constantTimeEquals(key->get<std::string>(), settings_.analyticsKey))
        return answerError(res, 403, "Invalid API key");
    const auto events = body.find("events");
    if (events == body.end() || !events->is_array())
        return answerError(res, 400, "Expected \"events\" as an array");
    std::vector<store::AnalyticsEvent> batch;
    for (const auto& event : *events) {
        if (!event.is_object())
            return answerError(res, 400, "Every event must be an object");
        std::string name;
        for (const char* nameKey : {"name", "event", "event_type"}) {
            const auto it = event.find(nameKey);
            if (it != event.end() && it->is_string()) {
                name = it->get<std::string>();
                break;
            }
        }
        if (name.empty())
            return answerError(res, 400, "Every event needs a name");
        batch.push_back({std::move(name), event.dump()});
    }
    store_.addAnalyticsEvents(batch);
    answerJson(res, {{"text", "Stored " + std::to_string(batch.size()) + " events"}});
}

} // namespace pellora::http
