#include "queue/TaskRunner.h"

#include "engine/Face.h"
#include "engine/PictureDecoder.h"
#include "engine/SwapEngine.h"
#include "queue/PngEncoder.h"
#include "store/Metrics.h"
#include "video/LargeBlocks.h"
#include "video/VideoSwap.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <vector>

namespace pellora::queue {

namespace {

// The rows a swap of `face` may change: the face with its own height to spare above (the
// surroundings moved to meet a taller outline, the brows and forehead) and half below.
cv::Range rowsAround(const engine::Face& face, int rows) {
    cv::Rect bounds = face.box;
    for (const auto& p : face.landmarks)
        bounds |= cv::Rect(cvFloor(p.x), cvFloor(p.y), 1, 1);
    return {std::clamp(bounds.y - bounds.height, 0, rows),
            std::clamp(bounds.br().y + bounds.height / 2, 0, rows)};
}

} // namespace

std::expected<std::string, std::string> swapIntoPng(const engine::SourceFace& source,
                                                    cv::Mat& target, const engine::Face& face,
                                                    const engine::SwapOptions& options) {
    // The swap changes only rows around the face: the PNG's strips away from them are made on
    // the other core meanwhile, from a copy the swap does not touch, and kept where the swap's
    // rectangle left them alone.
    const cv::Mat unswapped = target.clone();
    auto makingAhead = std::async(std::launch::async, [&] {
        return encodePngAhead(unswapped, rowsAround(face, unswapped.rows));
    });
    auto swapped = engine::swapFace(source, target, face, options);
    PngAhead ahead = makingAhead.get();
    if (!swapped)
        return std::unexpected(swapped.error());
    return encodePng(target, std::move(ahead), {swapped->y, swapped->y + swapped->height});
}

TaskRunner::TaskRunner(store::Store& store, const store::MediaLayout& layout)
    : store_(store)
    , layout_(layout) {
    video::keepLargeBlocks();
}

std::expected<std::string, std::string>
TaskRunner::execute(const store::TaskRecord& task, std::atomic<bool>& stop, bool& storeFailed) {
    const auto started = std::chrono::steady_clock::now();
    std::expected<std::string, std::string> result;
    try {
        result = task.type == store::TaskType::imageToVideo ? swapVideo(task, stop, storeFailed)
                                                            : swapPhoto(task);
    } catch (const std::exception& e) {
        result = std::unexpected(std::string(e.what()));
    }
    store::Metrics::shared().countTaskRun(
        task.type, result ? store::TaskState::done : store::TaskState::error,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return result;
}

void TaskRunner::run(std::int64_t taskId, std::atomic<bool>& stop) {
    auto task = store_.task(taskId);
    if (!task || stop || task->status.finished())
        return;
    if (!store_.beginAttempt(taskId))
        return;
    bool storeFailed = false;
    const auto result = execute(*task, stop, storeFailed);
    if (result) {
        store_.finishTask(taskId, store::TaskState::done, *result);
        return;
    }
    if (stop && !storeFailed) {
        // The user deleted the task (nothing to record) or the service is stopping: the next
        // start runs it again, and this cut-short run does not count against it.
        store_.returnToQueue(taskId);
        return;
    }
    std::fprintf(stderr, "task %lld failed: %s\n", static_cast<long long>(taskId),
                 store::MediaLayout::redacted(result.error()).c_str());
    store_.finishTask(taskId, store::TaskState::error, "");
}

void TaskRunner::runClaimed(const store::Claim& claim, const std::string& worker,
                            store::TaskLeases& leases, std::atomic<bool>& stop) {
    const auto task = store_.task(claim.taskId);
    if (!task)
        return; // deleted by its user since
    bool storeFailed = false;
    const auto result = execute(*task, stop, storeFailed);
    const auto id = static_cast<long long>(claim.taskId);
    if (result) {
        if (!leases.finishClaimed(claim.taskId, worker, store::TaskState::done, *result))
            std::fprintf(stderr, "task %lld: finished after its lease was lost\n", id);
        return;
    }
    if (stop && !storeFailed) {
        // Stopping, deleted, or the lease went elsewhere: whoever holds the task now goes on; if
        // it is still ours it goes back to the queue, this run not counted.
        leases.releaseClaimed(claim.taskId, worker);
        return;
    }
    std::fprintf(stderr, "task %lld failed: %s\n", id,
                 store::MediaLayout::redacted(result.error()).c_str());
    leases.finishClaimed(claim.taskId, worker, store::TaskState::error, "");
}

std::expected<std::string, std::string> TaskRunner::swapPhoto(const store::TaskRecord& task) {
    engine::Face sourceFace;
    engine::Face targetFace;
    if (!engine::fromJson(task.sourceFace, sourceFace) ||
        !engine::fromJson(task.targetFace, targetFace))
        return std::unexpected(std::string("stored face is unreadable"));
    // The target decodes on the other core while the source is decoded and its face prepared.
    auto decodingTarget = std::async(std::launch::async, [&] {
        return engine::readPicture(layout_.absolute(task.targetPath));
    });
    auto source = engine::readPicture(layout_.absolute(task.sourcePath));
    std::optional<engine::SourceFace> prepared;
    if (source)
        prepared = engine::prepareSource(*source, sourceFace);
    auto target = decodingTarget.get();
    if (!source)
        return std::unexpected(source.error());
    if (!target)
        return std::unexpected(target.error());

    const engine::SwapOptions options{.enhancement = task.enhancement, .realistic = task.realistic};
    const auto png = swapIntoPng(*prepared, *target, targetFace, options);
    if (!png)
        return std::unexpected(png.error());
    const auto output = layout_.absolute(task.targetPath).parent_path() / "result.png";
    auto written = store::MediaLayout::writeFile(output, *png);
    if (!written)
        return std::unexpected(written.error());
    return layout_.relative(output);
}

std::expected<std::string, std::string> TaskRunner::swapVideo(const store::TaskRecord& task,
                                                              std::atomic<bool>& stop,
                                                              bool& storeFailed) {
    video::VideoSwapJob job;
    if (!engine::fromJson(task.sourceFace, job.sourceFace))
        return std::unexpected(std::string("stored face is unreadable"));
    job.sourceImagePath = layout_.absolute(task.sourcePath).string();
    job.targetVideoPath = layout_.absolute(task.targetPath).string();
    job.personDescriptor = task.targetFace;
    job.options = {.enhancement = task.enhancement, .realistic = task.realistic};
    const auto output = layout_.absolute(task.targetPath).parent_path() / "result.mp4";
    job.outputPath = output.string();

    int lastPercent = -1;
    std::string storeError;
    // Runs inside the video pipeline: a database failure must not leave through it, it stops the
    // pipeline instead and fails the task.
    auto progress = [&](double fraction) {
        const int percent = std::clamp(static_cast<int>(fraction * 100.0), 0, 99);
        if (percent == lastPercent || storeFailed)
            return;
        lastPercent = percent;
        try {
            store_.setProgress(task.id, percent);
        } catch (const std::exception& e) {
            storeError = e.what();
            storeFailed = true;
            stop = true;
        }
    };
    auto done = video::runVideoSwap(job, progress, stop);
    if (storeFailed)
        return std::unexpected("cannot record progress: " + storeError);
    if (!done)
        return std::unexpected(done.error());
    return layout_.relative(output);
}

} // namespace pellora::queue
