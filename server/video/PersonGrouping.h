#pragma once

#include <opencv2/core.hpp>

#include <optional>
#include <string>
#include <vector>

namespace pellora::video {

// Where a person's face was seen: a frame index and the detection box on it.
struct Anchor {
    int frame = 0;
    cv::Rect box;
};

// The face boxes found on one sampled frame.
struct SampledFaces {
    int frame = 0;
    std::vector<cv::Rect> boxes;
};

// One person across the samples: at most one anchor per sample, in frame order, and for each
// anchor the index of its box within that sample.
struct PersonTrack {
    std::vector<Anchor> anchors;
    std::vector<int> boxIndices;
};

// Links the detections of consecutive samples that are the same face (by overlap or nearness to
// where that person was last seen). People come out left to right by where they were first seen.
std::vector<PersonTrack> groupPeople(const std::vector<SampledFaces>& samples);

// The person as the opaque descriptor handed to the swap, and back.
std::string toDescriptor(const PersonTrack& person);
std::optional<std::vector<Anchor>> anchorsFromDescriptor(const std::string& descriptor);

} // namespace pellora::video
