#include "http/RequestLog.h"

#include "store/MediaLayout.h"
#include "store/Metrics.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace pellora::http {

namespace {

// httplib handles a request from routing to logging on one thread.
thread_local std::optional<std::chrono::steady_clock::time_point> requestStart;

} // namespace

std::string RequestLog::route(const std::string& path) {
    static const char* const known[] = {
        "/sign_up_mobile", "/get_source_faces", "/upload_source_image", "/upload_target_image",
        "/upload_target_video", "/start_swap", "/check_status", "/get_result",
        "/delete_content", "/analytics"};
    for (const char* name : known)
        if (path == name)
            return name;
    if (path.starts_with("/media/"))
        return "/media";
    // Anything else, so a scan of made-up paths cannot grow the figures without end.
    return "other";
}

std::string RequestLog::redactedPath(const std::string& path) {
    return store::MediaLayout::redacted(path);
}

void RequestLog::requestStarted() {
    requestStart = std::chrono::steady_clock::now();
}

void RequestLog::install(httplib::Server& server) {
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        // Requests refused before routing (too large, malformed) have no start time.
        std::string elapsed = "-";
        double ms = 0;
        if (requestStart) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           *requestStart)
                     .count();
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.1f", ms);
            elapsed = buffer;
            requestStart.reset();
        }
        store::Metrics::shared().countRequest(route(req.path), res.status, ms / 1000.0);
        std::fprintf(stderr, "%s %s %d %s ms\n", req.method.c_str(), redactedPath(req.path).c_str(),
                     res.status, elapsed.c_str());
    });
}

} // namespace pellora::http
