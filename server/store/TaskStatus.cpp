/*
 * Converts task types and states to and from the strings stored in the database and sent to
 * clients; each parser returns nothing for any string it does not know, so callers decide how to
 * treat unknown input.
 */
#include "store/TaskStatus.h"

namespace pellora::store {

std::string_view wireName(TaskType type) {
    return type == TaskType::imageToVideo ? "ImageToVideo" : "ImageToImage";
}

std::optional<TaskType> taskTypeFromWire(std::string_view name) {
    if (name == "ImageToImage")
        return TaskType::imageToImage;
    if (name == "ImageToVideo")
        return TaskType::imageToVideo;
    return std::nullopt;
}

std::string statusText(const TaskStatus& status) {
    switch (status.state) {
    case TaskState::queued:
        return "Queued";
    case TaskState::processing:
        // The percentage appears only when one is present: percent 42 gives "Processing 42%", no
        // percent gives plain "Processing".
        return status.percent ? "Processing " + std::to_string(*status.percent) + "%"
                              : std::string("Processing");
    case TaskState::done:
        return "Done";
    case TaskState::error:
        return "Error";
    }
    // Reached only when the state holds a value outside the four enumerators, which is then
    // reported as an error.
    return "Error";
}

std::optional<TaskState> stateFromText(std::string_view text) {
    if (text == "Queued")
        return TaskState::queued;
    // A prefix match, so both "Processing" and "Processing 42%" give the processing state; the
    // percentage itself is dropped.
    if (text.starts_with("Processing"))
        return TaskState::processing;
    if (text == "Done")
        return TaskState::done;
    if (text == "Error")
        return TaskState::error;
    return std::nullopt;
}

} // namespace pellora::store
