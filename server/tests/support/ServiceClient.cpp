/*
 * Wraps the app's HTTP calls against one ServerProcess. A sign-up yields a token, and useToken
 * makes it a default header on every later request. Uploads send one multipart file each, and
 * their replies list face paths. The numbers in those paths start a swap, whose status is then
 * polled until it leaves the running states. signedUpWithUploads runs sign-up, token, source
 * upload and target upload in that order. The free helpers parse face lists, cut names and keys
 * out of URLs, and render a reply's error text.
 */
#include "support/ServiceClient.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace pellora::testing {

Upload sourcePhoto(const std::string& portrait) {
    return {"/upload_source_image", "image", portrait, readBytes(testPhoto(portrait))};
}

Upload targetPhoto(const std::string& portrait) {
    return {"/upload_target_image", "image", portrait, readBytes(testPhoto(portrait))};
}

Upload targetVideo(const fs::path& clip) {
    return {"/upload_target_video", "video", clip.filename().string(), readBytes(clip)};
}

std::string Uploaded::sourceNum() const {
    // The first face path's file name without extension, as ".../faces/3.png" giving "3"; an empty
    // string when no face was found.
    return sourceFaces.empty() ? std::string() : baseName(sourceFaces.front());
}

std::string Uploaded::targetNum() const {
    return targetFaces.empty() ? std::string() : baseName(targetFaces.front());
}

ServiceClient::ServiceClient(const ServerProcess& server)
    : client_(server.client()) {}

std::string ServiceClient::signUp() {
    // A bodiless POST; any failure or non-200 reply gives an empty token, which
    // signedUpWithUploads treats as a failed sign-up.
    auto res = client_.Post("/sign_up_mobile");
    if (!res || res->status != 200)
        return {};
    // Uses the throwing nlohmann parse and at(), so a 200 reply that is not JSON or lacks "text"
    // throws instead of returning empty.
    return nlohmann::json::parse(res->body).at("text").get<std::string>();
}

void ServiceClient::useToken(const std::string& token) {
    // Replaces the client's default headers, so only the latest token is sent with each later
    // request.
    client_.set_default_headers({{"token", token}});
}

httplib::Result ServiceClient::upload(const Upload& upload) {
    return this->upload(upload.endpoint, upload.part, upload.fileName, upload.bytes,
                        upload.contentType);
}

httplib::Result ServiceClient::upload(const std::string& endpoint, const std::string& partName,
                                      const std::string& fileName, const std::string& bytes,
                                      const std::string& contentType) {
    // A single part carrying the bytes under the given part and file name.
    httplib::MultipartFormDataItems items{{partName, bytes, fileName, contentType}};
    return client_.Post(endpoint.c_str(), items);
}

Uploaded ServiceClient::signedUpWithUploads(const Upload& source, const Upload& target) {
    Uploaded uploaded;
    uploaded.token = signUp();
    if (uploaded.token.empty()) {
        uploaded.error = "sign-up failed";
        return uploaded;
    }
    useToken(uploaded.token);
    // Both uploads are sent even when the first fails, so the error text can report each reply.
    const auto sent = upload(source);
    const auto received = upload(target);
    if (sent && sent->status == 200)
        uploaded.sourceFaces = facePaths(sent->body);
    if (received && received->status == 200)
        uploaded.targetFaces = facePaths(received->body);
    // A 200 reply with an empty face list counts as a failure too.
    if (uploaded.sourceFaces.empty() || uploaded.targetFaces.empty())
        uploaded.error = "uploads failed: " + errorText(sent) + " / " + errorText(received);
    return uploaded;
}

httplib::Result ServiceClient::startSwap(const std::string& sourceNum,
                                         const std::string& targetNum, const std::string& type,
                                         const std::string& realistic,
                                         const std::string& enhancement) {
    // Plain form fields: the empty file name and content type send them as values, not files.
    httplib::MultipartFormDataItems items{{"source_num", sourceNum, "", ""},
                                          {"target_num", targetNum, "", ""},
                                          {"type_swap", type, "", ""},
                                          {"realistic", realistic, "", ""},
                                          {"enhancement", enhancement, "", ""}};
    return client_.Post("/start_swap", items);
}

std::int64_t ServiceClient::startSwap(const Uploaded& uploaded, const std::string& type) {
    auto started = startSwap(uploaded.sourceNum(), uploaded.targetNum(), type);
    if (!started || started->status != 200)
        return 0;
    // A 200 reply without a numeric task_id throws rather than returning 0.
    return nlohmann::json::parse(started->body).at("task_id").get<std::int64_t>();
}

std::string ServiceClient::status(std::int64_t taskId) {
    auto res = client_.Get(("/check_status?task_id=" + std::to_string(taskId)).c_str());
    // This marker is neither Queued nor Processing, so waitForEnd returns it at once.
    if (!res || res->status != 200)
        return "(request failed)";
    return nlohmann::json::parse(res->body).at("status").get<std::string>();
}

std::string ServiceClient::waitForEnd(std::int64_t taskId) {
    std::string status;
    // 600 polls 200 ms apart give up after about two minutes plus request time, returning the last
    // status, which is then still a running one.
    for (int i = 0; i < 600; ++i) {
        status = this->status(taskId);
        // Any status beginning with "Processing" counts as running.
        if (status != "Queued" && !status.starts_with("Processing"))
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return status;
}

std::vector<std::string> facePaths(const std::string& body) {
    std::vector<std::string> paths;
    // The non-throwing parse yields a discarded value on bad JSON, which fails is_object, so
    // malformed replies give an empty list.
    const auto reply = nlohmann::json::parse(body, nullptr, false);
    if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_array())
        return paths;
    for (const auto& face : reply["data"])
        paths.push_back(face.at("path").get<std::string>());
    return paths;
}

std::string baseName(const std::string& url) {
    auto name = url.substr(url.rfind('/') + 1);
    return name.substr(0, name.rfind('.'));
}

std::string mediaKey(const std::string& url) {
    const std::string marker = "/media/";
    const auto at = url.find(marker);
    if (at == std::string::npos)
        return {};
    const auto start = at + marker.size();
    return url.substr(start, url.find('/', start) - start);
}

std::string errorText(const httplib::Result& res) {
    if (!res)
        return "(no reply)";
    const auto body = nlohmann::json::parse(res->body, nullptr, false);
    if (!body.is_object() || !body.contains("text") || !body["text"].is_string())
        return "(no text body: " + res->body.substr(0, 80) + ")";
    return body["text"].get<std::string>();
}

} // namespace pellora::testing
