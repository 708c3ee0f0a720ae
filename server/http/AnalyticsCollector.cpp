/*
 * Accepts a batch of analytics events as one JSON object and stores it through a single add call,
 * only after every check passes: body size, nesting depth, API key, an events array, batch length,
 * then each event's shape. One bad event rejects the whole batch. The size and depth checks run on
 * the raw text, so oversized or deeply nested bodies are never parsed.
 */
#include "http/AnalyticsCollector.h"

#include "http/Replies.h"
#include "store/Secrets.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

using json = nlohmann::json;

namespace pellora::http {

namespace {

// The deepest nesting of arrays and objects in JSON text, counted without parsing it, so that a
// batch nested a million deep is refused before anything recurses into it.
int nestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash skips the character after it, so an escaped quote does not end the
            // string, and brackets inside strings are never counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // For [{"a":[1]}] the depth climbs 1, 2, 3, and deepest ends at 3.
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

} // namespace

AnalyticsCollector::AnalyticsCollector(store::AnalyticsStore& store, std::string apiKey)
    : store_(store)
    , apiKey_(std::move(apiKey)) {}

void AnalyticsCollector::collect(const httplib::Request& req, httplib::Response& res) {
    if (req.body.size() > maxBatchBytes)
        return answerError(res, 413, "Batch is too large");
    if (nestingDepth(req.body) > maxEventDepth)
        return answerError(res, 400,
                           "Events are nested too deeply (at most " +
                               std::to_string(maxEventDepth) + " levels)");
    // This overload does not throw; malformed text comes back as a discarded value instead.
    const auto body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return answerError(res, 400, "Expected a JSON object");
    const auto key = body.find("api_key");
    // An empty configured key refuses every batch rather than matching an empty one sent by a
    // client.
    if (apiKey_.empty() || key == body.end() || !key->is_string() ||
        !store::constantTimeEquals(key->get<std::string>(), apiKey_))
        return answerError(res, 403, "Invalid API key");
    const auto events = body.find("events");
    if (events == body.end() || !events->is_array())
        return answerError(res, 400, "Expected \"events\" as an array");
    if (events->size() > maxEventsPerBatch)
        return answerError(res, 413,
                           "Too many events in one batch (at most " +
                               std::to_string(maxEventsPerBatch) + ")");
    std::vector<store::AnalyticsEvent> batch;
    for (const auto& event : *events) {
        if (!event.is_object())
            return answerError(res, 400, "Every event must be an object");
        std::string name;
        // The first of these keys holding a string gives the name, so an event {"name": 5,
        // "event": "x"} is named x.
        for (const char* nameKey : {"name", "event", "event_type"}) {
            const auto it = event.find(nameKey);
            if (it != event.end() && it->is_string()) {
                name = it->get<std::string>();
                break;
            }
        }
        if (name.empty())
            return answerError(res, 400, "Every event needs a name");
        // Each event is kept whole, as its re-serialized JSON, beside the name it was given.
        batch.push_back({std::move(name), event.dump()});
    }
    store_.add(batch);
    answerJson(res, {{"text", "Stored " + std::to_string(batch.size()) + " events"}});
}

} // namespace pellora::http
