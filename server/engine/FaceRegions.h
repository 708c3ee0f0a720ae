#pragma once

#include "engine/Face.h"

#include <opencv2/core.hpp>

#include <vector>

namespace pellora::engine {

// The parts of a face as dlib's 68 landmarks outline them, drawn as masks in a region of the
// picture (`offset` is the region's top-left corner in the picture).
class FaceRegions {
public:
    // The 68 landmarks, the forehead points and a ring of points a little outside the face
    // outline, so that the warp also covers the soft edge of the blend. Same count and order for
    // every face; the ring comes last.
    static std::vector<cv::Point2f> warpPoints(const Face& face);
    // How many points the ring at the end of warpPoints has.
    static constexpr std::size_t ringCount = 15;
    // Points over the forehead, one above each brow point.
    static std::vector<cv::Point2f> foreheadPoints(const Face& face);

    // 255 inside the face outline (jaw, and the forehead over the brows), 0 elsewhere, the inner
    // mouth cut out so that an open mouth keeps its own teeth.
    static cv::Mat faceMask(cv::Size size, const Face& face, cv::Point offset);
    // 255 over both eyes and the mouth, grown a little beyond the landmarks.
    static cv::Mat featureMask(cv::Size size, const Face& face, cv::Point offset);

    // 255 inside the inner lips (an open mouth's teeth and tongue).
    static cv::Mat innerMouthMask(cv::Size size, const Face& face, cv::Point offset);
    // 255 over both eyebrows, grown a little beyond the landmarks.
    static cv::Mat browMask(cv::Size size, const Face& face, cv::Point offset);
    // 255 over the whole of a thick brow whose landmarks run along its lower edge: the band from
    // just below them to about a fifth of an eye span above.
    static cv::Mat thickBrowMask(cv::Size size, const Face& face, cv::Point offset);
    // 255 where a pixel lies more than `margin` above the brows' middle, along the face's own up.
    static cv::Mat aboveBrows(cv::Size size, const Face& face, cv::Point offset, float margin);

    // Mean distance between the outer eye corners: the face's scale for every size we choose.
    static float eyeSpan(const Face& face);
    // Bounding box of the face outline.
    static cv::Rect2f outline(const Face& face);
};

} // namespace pellora::engine
