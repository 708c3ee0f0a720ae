#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <string>

namespace pellora::engine {

// One face found in a picture: its box and dlib's 68 landmarks, in the picture's pixels.
struct Face {
    cv::Rect box;
    std::array<cv::Point2f, 68> landmarks{};
};

// A face kept in the store between the upload and the swap, as JSON text.
std::string toJson(const Face& face);
bool fromJson(const std::string& json, Face& face);

} // namespace pellora::engine
