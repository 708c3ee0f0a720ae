/*
 * Checks a swap request against the user's current source and target uploads and their faces, then
 * enforces the per-user cap on unfinished tasks. Only after that does it make a task folder and
 * store a task record that points at the folder's files and carries both faces' data. The new
 * task's id then goes to the Dispatch.
 */
#include "queue/SwapTasks.h"

#include <system_error>

namespace pellora::queue {

SwapTasks::SwapTasks(store::Store& store, const store::MediaLayout& layout, Dispatch& queue,
                     int maxUnfinishedPerUser)
    : store_(store)
    , layout_(layout)
    , queue_(queue)
    , maxUnfinished_(maxUnfinishedPerUser) {}

std::expected<std::int64_t, SubmitError> SwapTasks::submit(const store::User& user,
                                                           const SwapRequest& request) {
    using Kind = SubmitError::Kind;
    // Face numbers resolve only within this user's current source and target.
    const auto sourceFace = store_.face(user.id, store::Role::source, request.sourceFaceId);
    const auto targetFace = store_.face(user.id, store::Role::target, request.targetFaceId);
    const auto source = store_.upload(user.id, store::Role::source);
    const auto target = store_.upload(user.id, store::Role::target);
    if (!sourceFace || !targetFace || !source || !target)
        return std::unexpected(SubmitError{Kind::faceNotFound, "Face not found"});
    // Only imageToVideo wants a video target; every other task type wants an image.
    const auto wanted = request.type == store::TaskType::imageToVideo ? store::MediaKind::video
                                                                      : store::MediaKind::image;
    if (target->kind != wanted)
        return std::unexpected(SubmitError{
            Kind::wrongTarget, std::string("The current target is ") +
                                   (target->kind == store::MediaKind::video ? "a video" : "an image") +
                                   ", not what " + std::string(store::wireName(request.type)) +
                                   " needs"});
    const auto tooMany = SubmitError{Kind::tooManyTasks,
                                     "Too many swaps in progress (at most " +
                                         std::to_string(maxUnfinished_) +
                                         "); try again when one is done"};
    // This early count keeps an over-limit request from making a task folder at all; the
    // authoritative check comes later, at insert.
    if (store_.unfinishedTasks(user.id) >= maxUnfinished_)
        return std::unexpected(tooMany);

    const auto folder = layout_.createTaskFolder(user.mediaKey, layout_.absolute(source->path),
                                                 layout_.absolute(target->path));
    if (!folder)
        return std::unexpected(SubmitError{Kind::storage, "Cannot prepare the task"});
    store::TaskRecord task;
    task.userId = user.id;
    task.type = request.type;
    task.sourcePath = layout_.relative(*folder / store::MediaLayout::taskSourceName);
    task.sourceFace = sourceFace->data;
    task.targetPath = layout_.relative(*folder / store::MediaLayout::taskTargetName);
    task.targetFace = targetFace->data;
    task.realistic = request.realistic;
    task.enhancement = request.enhancement;
    // Counted again as the task goes in: another node may have taken a swap of this user since.
    std::optional<std::int64_t> taskId;
    try {
        taskId = store_.createTaskIfRoom(task, maxUnfinished_);
    } catch (...) {
        // The error_code overload keeps a failed removal from throwing over the original
        // exception, which is rethrown unchanged.
        std::error_code ec;
        std::filesystem::remove_all(*folder, ec);
        throw;
    }
    // No id means the cap filled between the early count and the insert. The folder is removed and
    // the same tooManyTasks error as the early check is returned.
    if (!taskId) {
        std::error_code ec;
        std::filesystem::remove_all(*folder, ec);
        return std::unexpected(tooMany);
    }
    store_.touchUploads(user.id);
    // The record is already stored before the push, so a queue that ignores push, as ClusterQueue
    // does, still sees the task.
    queue_.push(*taskId, user.id);
    return *taskId;
}

} // namespace pellora::queue
