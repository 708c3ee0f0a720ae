#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellora::store {

// What a swap task is for; the wire names are the "type_swap" values.
enum class TaskType { imageToImage, imageToVideo };
std::string_view wireName(TaskType type);
std::optional<TaskType> taskTypeFromWire(std::string_view name);

enum class TaskState { queued, processing, done, error };

// A task's state with, while a video runs, how far it got (0..99; absent for photos and before
// the first frame). statusText gives what "/check_status" answers.
struct TaskStatus {
    TaskState state = TaskState::queued;
    std::optional<int> percent;

    bool finished() const { return state == TaskState::done || state == TaskState::error; }
    bool operator==(const TaskStatus&) const = default;
};
std::string statusText(const TaskStatus& status);
// The stored word of a state ("Queued", "Processing", "Done", "Error"); older rows may carry a
// percentage after "Processing".
std::optional<TaskState> stateFromText(std::string_view text);

} // namespace pellora::store
