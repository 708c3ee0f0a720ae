/*
 * Turns a Face into compact JSON text and reads it back. fromJson checks the whole document, box
 * and every landmark, before it touches the caller's Face, so malformed text returns false and
 * leaves that Face unchanged.
 */
#include "engine/Face.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace pellora::engine {

// {"box": [x, y, width, height], "landmarks": [[x, y], ...68]}
std::string toJson(const Face& face) {
    nlohmann::json points = nlohmann::json::array();
    for (const cv::Point2f& p : face.landmarks) {
        points.push_back({p.x, p.y});
    }
    const nlohmann::json json{
        {"box", {face.box.x, face.box.y, face.box.width, face.box.height}},
        {"landmarks", std::move(points)},
    };
    return json.dump();
}

bool fromJson(const std::string& text, Face& face) {
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return false;
    }
    const auto box = json.find("box");
    const auto points = json.find("landmarks");
    // The landmark list must have exactly as many entries as the fixed array (68); a shorter or
    // longer list is refused, not padded or cut.
    if (box == json.end() || points == json.end() || !box->is_array() || box->size() != 4 ||
        !points->is_array() || points->size() != face.landmarks.size()) {
        return false;
    }
    for (const auto& v : *box) {
        // Only integers are taken, so a box value such as 10.5 is refused rather than truncated by
        // get<int>.
        if (!v.is_number_integer()) {
            return false;
        }
    }
    // Filled apart from the caller's Face and copied over only once every check has passed.
    Face parsed;
    parsed.box = cv::Rect((*box)[0].get<int>(), (*box)[1].get<int>(), (*box)[2].get<int>(),
                          (*box)[3].get<int>());
    if (parsed.box.width <= 0 || parsed.box.height <= 0) {
        return false;
    }
    for (std::size_t i = 0; i < parsed.landmarks.size(); ++i) {
        const auto& p = (*points)[i];
        if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
            return false;
        }
        const float x = p[0].get<float>();
        const float y = p[1].get<float>();
        // Refuses any point that is not finite once read as a float.
        if (!std::isfinite(x) || !std::isfinite(y)) {
            return false;
        }
        parsed.landmarks[i] = {x, y};
    }
    face = parsed;
    return true;
}

} // namespace pellora::engine
