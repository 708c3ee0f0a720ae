#include "http/RequestScreen.h"

#include "http/AnalyticsCollector.h"
#include "http/ClientAddress.h"
#include "http/GuardedServer.h"
#include "http/Numbers.h"
#include "http/Replies.h"
#include "http/Routes.h"
#include "store/Secrets.h"

namespace pellora::http {

namespace {

// Refused bodies up to this size are read and dropped rather than cut off.
constexpr std::uint64_t maxDiscardBytes = 64u * 1024 * 1024;

bool isUpload(const std::string& path) {
    return path == routes::uploadSourceImage || path == routes::uploadTargetImage ||
           path == routes::uploadTargetVideo;
}

} // namespace

std::optional<store::User> userOf(store::Store& store, const httplib::Request& req) {
    const auto token = req.get_header_value("token");
    if (token.empty())
        return std::nullopt;
    return store.userByTokenHash(store::sha256Hex(token));
}

RequestScreen::RequestScreen(store::Store& store, const ServiceSettings& settings)
    : store_(store)
    , settings_(settings) {}

httplib::Server::HandlerResponse RequestScreen::screenBody(const httplib::Request& req,
                                                           httplib::Response& res) {
    // A body of a sane declared length is read and dropped after the refusal, as a client
    // that sends before it reads would otherwise see a reset instead of the reply.
    std::uint64_t discard = 0;
    const auto refuse = [&](int status, const std::string& text) {
        answerError(res, status, text);
        closeAfterReply(res, discard <= maxDiscardBytes ? discard : 0);
        return httplib::Server::HandlerResponse::Handled;
    };
    if (req.has_header("Transfer-Encoding"))
        return refuse(411, "Send the body with a Content-Length, not in chunks");
    const auto encoding = req.get_header_value("Content-Encoding");
    if (!encoding.empty() && encoding != "identity")
        return refuse(415, "Compressed bodies are not accepted");
    const auto lengths = req.get_header_value_count("Content-Length");
    if (lengths > 1)
        return refuse(400, "More than one Content-Length");
    std::uint64_t length = 0;
    if (lengths == 1) {
        const auto parsed = parseNumber<std::uint64_t>(req.get_header_value("Content-Length"));
        if (!parsed)
            return refuse(400, "Malformed Content-Length");
        length = *parsed;
        discard = length;
    } else if (req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
               req.method == "DELETE") {
        // httplib would read such a body until the client closes the connection.
        return refuse(411, "A request body needs a Content-Length");
    }
    const bool upload = req.method == "POST" && isUpload(req.path);
    const size_t limit = upload                          ? maxPayloadBytes
                         : req.path == routes::analytics ? AnalyticsCollector::maxBatchBytes
                         : req.method == "POST"          ? maxFormBytes
                                                         : 0;
    if (length > limit)
        return refuse(413, upload ? tooLargeUploadText : "Request body is too large");
    // Only an account may make the service read megabytes.
    if (upload && !userOf(store_, req))
        return refuse(401, "Unauthorized");
    return httplib::Server::HandlerResponse::Unhandled;
}

httplib::Server::HandlerResponse RequestScreen::screen(const httplib::Request& req,
                                                       httplib::Response& res) {
    if (screenBody(req, res) == httplib::Server::HandlerResponse::Handled)
        return httplib::Server::HandlerResponse::Handled;
    // The limits live in the store, so they hold across every node behind the balancer.
    bool refused = false;
    if (req.method == "POST" && req.path == routes::signUp)
        refused = !store_.allowRequest("sign_up", clientAddress(req, settings_.trustedProxies),
                                       settings_.signUpsPerMinute, 2 * settings_.signUpsPerMinute);
    else if (req.method == "POST" && req.path == routes::analytics)
        refused = !store_.allowRequest("analytics", clientAddress(req, settings_.trustedProxies),
                                       settings_.analyticsPerMinute, settings_.analyticsPerMinute);
    if (refused) {
        answerError(res, 429, "Too many requests from this address; try again in a minute");
        res.set_header("Retry-After", "60");
        // The body is within its route's cap, or screenBody would have refused it.
        closeAfterReply(
            res, parseNumber<std::uint64_t>(req.get_header_value("Content-Length")).value_or(0));
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

} // namespace pellora::http
