#pragma once

#include "http/ServiceSettings.h"
#include "store/Store.h"

#include <httplib.h>

#include <cstddef>
#include <optional>

namespace pellora::http {

// What an upload over its size hears, whether the screen or the route finds it out.
inline constexpr const char* tooLargeUploadText = "File is too large (at most 30 MB)";

// The account whose token the request carries; nothing without a known token.
std::optional<store::User> userOf(store::Store& store, const httplib::Request& req);

// Looks at a request once its headers are in, before its body is read: refuses bodies of a
// shape or size the route does not take (no length, chunked, compressed, too large), uploads
// without a known token, and addresses over their rate. Handled means refused.
class RequestScreen {
public:
    static constexpr size_t maxUploadBytes = 30u * 1024 * 1024;
    // The largest upload request: the file and its multipart framing.
    static constexpr size_t maxPayloadBytes = maxUploadBytes + 256 * 1024;
    // Sign-up and deletion take no body; a swap's fields fit in far less.
    static constexpr size_t maxFormBytes = 64 * 1024;

    // Both are kept by reference.
    RequestScreen(store::Store& store, const ServiceSettings& settings);

    // The body's shape and size, then the address's rate.
    httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res);
    // The body's shape and size alone: what a client waiting for "100 Continue" hears.
    httplib::Server::HandlerResponse screenBody(const httplib::Request& req,
                                                httplib::Response& res);

private:
    store::Store& store_;
    const ServiceSettings& settings_;
};

} // namespace pellora::http
