/*
 * Chains face boxes from successive samples into per-person tracks, and turns a track into a JSON
 * descriptor and back. groupPeople scores each sample's boxes against every person's latest anchor
 * with boxSimilarity. It claims pairs greedily from the highest score and opens a new person for
 * each box left over, so anchors and boxIndices always grow in step. toDescriptor writes the
 * anchors alone, which anchorsFromDescriptor reads back, rejecting the whole input if any part is
 * malformed.
 */
#include "video/PersonGrouping.h"

#include "video/BoxMatch.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

namespace pellora::video {

namespace {

// Samples lie a second or more apart: a face may have moved most of its own width.
constexpr double sampleReach = 1.0;

} // namespace

std::vector<PersonTrack> groupPeople(const std::vector<SampledFaces>& samples) {
    std::vector<PersonTrack> people;
    for (const auto& sample : samples) {
        // Best pairs first, each person and each box used once per sample.
        std::vector<std::tuple<double, size_t, size_t>> pairs;
        for (size_t p = 0; p < people.size(); ++p) {
            for (size_t b = 0; b < sample.boxes.size(); ++b) {
                const double s =
                    boxSimilarity(people[p].anchors.back().box, sample.boxes[b], sampleReach);
                // Only a positive score can pair, so a person with no such box gets no anchor in
                // this sample.
                if (s > 0) {
                    pairs.emplace_back(s, p, b);
                }
            }
        }
        // Descending tuples put the highest score first, and equal scores go to the higher person
        // index, then the higher box index. Example: (0.9, p0, b1), (0.7, p0, b0), (0.6, p1, b1).
        // Here p0 takes b1, both later pairs are skipped as taken, and b0 then opens a new person.
        std::ranges::sort(pairs, std::greater<>());
        std::vector<bool> personTaken(people.size(), false);
        std::vector<bool> boxTaken(sample.boxes.size(), false);
        for (const auto& [s, p, b] : pairs) {
            if (personTaken[p] || boxTaken[b]) {
                continue;
            }
            personTaken[p] = boxTaken[b] = true;
            people[p].anchors.push_back({sample.frame, sample.boxes[b]});
            people[p].boxIndices.push_back(static_cast<int>(b));
        }
        for (size_t b = 0; b < sample.boxes.size(); ++b) {
            if (!boxTaken[b]) {
                // People opened here are beyond personTaken's size, which is fine because they are
                // added only after this sample's pairing is over.
                people.push_back({{{sample.frame, sample.boxes[b]}}, {static_cast<int>(b)}});
            }
        }
    }
    // The sort is stable, so tracks whose first box has the same x and y keep the order they were
    // opened in.
    std::ranges::stable_sort(people, [](const PersonTrack& a, const PersonTrack& b) {
        const auto& ra = a.anchors.front().box;
        const auto& rb = b.anchors.front().box;
        return std::tie(ra.x, ra.y) < std::tie(rb.x, rb.y);
    });
    return people;
}

std::string toDescriptor(const PersonTrack& person) {
    nlohmann::json anchors = nlohmann::json::array();
    for (const auto& anchor : person.anchors) {
        anchors.push_back(
            {anchor.frame, anchor.box.x, anchor.box.y, anchor.box.width, anchor.box.height});
    }
    return nlohmann::json{{"anchors", anchors}}.dump();
}

std::optional<std::vector<Anchor>> anchorsFromDescriptor(const std::string& descriptor) {
    // With exceptions off, bad text yields a discarded value instead of throwing.
    const auto json = nlohmann::json::parse(descriptor, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("anchors") ||
        !json["anchors"].is_array() || json["anchors"].empty()) {
        return std::nullopt;
    }
    std::vector<Anchor> anchors;
    for (const auto& item : json["anchors"]) {
        // Each anchor must be exactly [frame, x, y, width, height] as whole numbers, the layout
        // toDescriptor writes.
        if (!item.is_array() || item.size() != 5 ||
            !std::ranges::all_of(item, [](const auto& v) { return v.is_number_integer(); })) {
            return std::nullopt;
        }
        const Anchor anchor{
            item[0].get<int>(),
            {item[1].get<int>(), item[2].get<int>(), item[3].get<int>(), item[4].get<int>()}};
        if (anchor.frame < 0 || anchor.box.width <= 0 || anchor.box.height <= 0) {
            return std::nullopt;
        }
        anchors.push_back(anchor);
    }
    return anchors;
}

} // namespace pellora::video
