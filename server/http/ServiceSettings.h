#pragma once

#include "video/VideoTarget.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pellora::http {

struct ServiceSettings {
    std::string publicUrl;    // no trailing slash
    std::string analyticsKey; // empty: usage-event batches are refused
    video::VideoLimits videoLimits;
    std::uint64_t maxImagePixels = 70'000'000;
    double signUpsPerMinute = 10;
    double analyticsPerMinute = 30;
    std::vector<std::string> trustedProxies; // their X-Forwarded-For names the client
};

} // namespace pellora::http
