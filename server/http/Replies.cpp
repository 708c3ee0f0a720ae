/*
 * Both replies serialize through nlohmann JSON as application/json; errors wrap the message as
 * {"text": ...}, while successes always get 200.
 */
#include "http/Replies.h"

namespace pellora::http {

void answerError(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(nlohmann::json{{"text", text}}.dump(), "application/json");
}

void answerJson(httplib::Response& res, const nlohmann::json& body) {
    res.status = 200;
    res.set_content(body.dump(), "application/json");
}

} // namespace pellora::http
