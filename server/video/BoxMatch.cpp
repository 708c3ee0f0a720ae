#include "video/BoxMatch.h"

#include <algorithm>
#include <cmath>

namespace pellora::video {

double boxSimilarity(const cv::Rect& a, const cv::Rect& b, double reach) {
    if (a.area() <= 0 || b.area() <= 0) {
        return 0;
    }
    const double small = std::min(a.width, b.width);
    const double large = std::max(a.width, b.width);
    if (large > 2 * small) {
        return 0;
    }
    const double width = (a.width + b.width) / 2.0;
    const double dx = (a.x + a.width / 2.0) - (b.x + b.width / 2.0);
    const double dy = (a.y + a.height / 2.0) - (b.y + b.height / 2.0);
    const double distance = std::hypot(dx, dy);
    if (distance >= reach * width) {
        return 0;
    }
    const double overlap = (a & b).area();
    const double iou = overlap / (a.area() + b.area() - overlap);
    return std::max(iou, 1.0 - distance / (reach * width));
}

} // namespace pellora::video
