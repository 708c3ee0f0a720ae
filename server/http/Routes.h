#pragma once

namespace pellora::http::routes {

// The public addresses, named once for the routes, the request screen and the collector.
inline constexpr const char* signUp = "/sign_up_mobile";
inline constexpr const char* sourceFaces = "/get_source_faces";
inline constexpr const char* uploadSourceImage = "/upload_source_image";
inline constexpr const char* uploadTargetImage = "/upload_target_image";
inline constexpr const char* uploadTargetVideo = "/upload_target_video";
inline constexpr const char* startSwap = "/start_swap";
inline constexpr const char* checkStatus = "/check_status";
inline constexpr const char* getResult = "/get_result";
inline constexpr const char* deleteContent = "/delete_content";
// A pattern: the media key and the face number are its two groups.
inline constexpr const char* faceImage =
    R"(/media/([A-Za-z0-9_-]{16,64})/faces/([0-9]{1,18})\.png)";
inline constexpr const char* analytics = "/analytics";

} // namespace pellora::http::routes
