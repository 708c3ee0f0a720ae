#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

namespace pellora::http {

// What a request that cannot reach the database hears (503).
inline constexpr const char* databaseUnavailableText =
    "The service cannot reach its database; try again in a moment";

// Sets {"text": message} as the body with the status.
void answerError(httplib::Response& res, int status, const std::string& text);

// 200 with the JSON body.
void answerJson(httplib::Response& res, const nlohmann::json& body);

} // namespace pellora::http
