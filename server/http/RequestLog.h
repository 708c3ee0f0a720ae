#pragma once

#include <httplib.h>

#include <string>

namespace pellora::http {

// One stderr line per request: method, path, status and milliseconds. Only the path is written,
// never the query, the headers (the token) or a face address's capability segment.
class RequestLog {
public:
    static void install(httplib::Server& server);
    // Called first thing once a request's headers are in (the pre-routing handler).
    static void requestStarted();
    static std::string redactedPath(const std::string& path);
    // The route a path counts under in the figures.
    static std::string route(const std::string& path);
};

} // namespace pellora::http
