#include "http/RequestLog.h"

#include "store/MediaLayout.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace pellora::http {

namespace {

// httplib handles a request from routing to logging on one thread.
thread_local std::optional<std::chrono::steady_clock::time_point> requestStart;

} // namespace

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
        if (requestStart) {
            const auto ms = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - *requestStart)
                                .count();
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.1f", ms);
            elapsed = buffer;
            requestStart.reset();
        }
        std::fprintf(stderr, "%s %s %d %s ms\n", req.method.c_str(), redactedPath(req.path).c_str(),
                     res.status, elapsed.c_str());
    });
}

} // namespace pellora::http
