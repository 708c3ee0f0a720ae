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

MatchReach matchReach(const cv::Rect& reference, double reach) {
    // The widest match is twice the reference: its centre lies within reach times the two widths'
    // mean (1.5 references), and it spreads a reference's width around it. The detector's boxes
    // are square to a pixel or two, which the margin covers.
    const double w = reference.width;
    const double side = reach * 1.5 * w + w + 2;
    const cv::Point2d centre(reference.x + w / 2.0, reference.y + reference.height / 2.0);
    const int x0 = static_cast<int>(std::floor(centre.x - side));
    const int y0 = static_cast<int>(std::floor(centre.y - side));
    const int x1 = static_cast<int>(std::ceil(centre.x + side));
    const int y1 = static_cast<int>(std::ceil(centre.y + side));
    return {{x0, y0, x1 - x0, y1 - y0}, (reference.width + 1) / 2};
}

} // namespace pellora::video
