#pragma once

#include "engine/Face.h"

#include <opencv2/core.hpp>

namespace pellora::engine {

// Where the source's face lands in the target's picture. A person is recognised by the shape of
// their face (eye spacing and shape, nose, mouth, brows, jaw and chin) far more than by their
// skin, so the swap keeps the source's shape and takes from the target only its pose and, feature
// by feature, its expression.
class FaceShape {
public:
    // The least-squares similarity (rotation, uniform scale, shift) taking `from` onto `to` over
    // the points a face's expression barely moves: the eye corners and the nose bridge.
    static cv::Matx23f alignment(const Face& from, const Face& to);

    // The source's landmarks set into the target's pose, with the target's mouth opening and eye
    // openness, so the new face opens its mouth and blinks with the target, and turned as far as
    // a plainly turned target's head.
    static Face destination(const Face& source, const Face& target);
};

} // namespace pellora::engine
