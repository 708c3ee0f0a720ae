#pragma once

#include <string>

namespace pellora::http {

// A failure answered to the client: the status and the {"text": ...} message.
struct HttpError {
    int status = 400;
    std::string text;
};

} // namespace pellora::http
