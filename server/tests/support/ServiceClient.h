#pragma once

// Test support: the calls the app makes, spelled once, against a ServerProcess.

#include "support/ServerProcess.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace pellora::testing {

// One file sent to an upload endpoint.
struct Upload {
    std::string endpoint;
    std::string part;
    std::string fileName;
    std::string bytes;
    std::string contentType = "application/octet-stream";
};

Upload sourcePhoto(const std::string& portrait = "astronaut.png");
Upload targetPhoto(const std::string& portrait = "grace_hopper.jpg");
Upload targetVideo(const fs::path& clip);

// A signed-up user's two uploads: the faces the service found in each, or why it failed.
struct Uploaded {
    std::string token;
    std::vector<std::string> sourceFaces;
    std::vector<std::string> targetFaces;
    std::string error; // empty when both uploads found faces

    bool ok() const { return error.empty(); }
    std::string sourceNum() const;
    std::string targetNum() const;
};

class ServiceClient {
public:
    explicit ServiceClient(const ServerProcess& server);

    std::string signUp();
    void useToken(const std::string& token);

    httplib::Result upload(const Upload& upload);
    httplib::Result upload(const std::string& endpoint, const std::string& partName,
                           const std::string& fileName, const std::string& bytes,
                           const std::string& contentType = "application/octet-stream");

    // Signs up, takes the new token and uploads a source and a target.
    Uploaded signedUpWithUploads(const Upload& source = sourcePhoto(),
                                 const Upload& target = targetPhoto());

    httplib::Result startSwap(const std::string& sourceNum, const std::string& targetNum,
                              const std::string& type = "ImageToImage",
                              const std::string& realistic = "false",
                              const std::string& enhancement = "false");
    // The first source face onto the first target face; the task's id, or 0 when refused.
    std::int64_t startSwap(const Uploaded& uploaded, const std::string& type = "ImageToImage");

    std::string status(std::int64_t taskId);
    // Polls until the status is no longer a running one; gives up after many polls so that a
    // broken service fails the test instead of hanging it.
    std::string waitForEnd(std::int64_t taskId);

    httplib::Client& http() { return client_; }

private:
    httplib::Client client_;
};

// The face addresses of a {"data": [{"path": ...}]} reply.
std::vector<std::string> facePaths(const std::string& body);

// The number in ".../faces/<number>.png".
std::string baseName(const std::string& url);

// The per-user key in ".../media/<key>/...".
std::string mediaKey(const std::string& url);

std::string errorText(const httplib::Result& res);

} // namespace pellora::testing
