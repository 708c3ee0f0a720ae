#include "queue/TaskRunner.h"

#include "engine/Face.h"
#include "engine/SwapEngine.h"
#include "video/VideoSwap.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace pellora::queue {

namespace {

std::expected<cv::Mat, std::string> decodeFile(const std::filesystem::path& path) {
    auto bytes = store::MediaLayout::readFile(path);
    if (!bytes)
        return std::unexpected(bytes.error());
    const cv::Mat raw(1, static_cast<int>(bytes->size()), CV_8UC1, bytes->data());
    cv::Mat image = cv::imdecode(raw, cv::IMREAD_COLOR);
    if (image.empty())
        return std::unexpected("cannot decode " + path.filename().string());
    return image;
}

} // namespace

TaskRunner::TaskRunner(store::Store& store, const store::MediaLayout& layout)
    : store_(store)
    , layout_(layout) {}

void TaskRunner::run(std::int64_t taskId, const std::atomic<bool>& cancelled) {
    auto task = store_.task(taskId);
    if (!task || cancelled)
        return;
    store_.setStatus(taskId, "Processing");
    std::expected<std::string, std::string> result;
    try {
        result = task->type == "ImageToVideo" ? swapVideo(*task, cancelled) : swapPhoto(*task);
    } catch (const std::exception& e) {
        result = std::unexpected(std::string(e.what()));
    }
    // A cancelled task is either gone (its user deleted it) or will run again after a restart.
    if (cancelled)
        return;
    if (result) {
        store_.finishTask(taskId, "Done", *result);
    } else {
        std::fprintf(stderr, "task %lld failed: %s\n", static_cast<long long>(taskId),
                     result.error().c_str());
        store_.finishTask(taskId, "Error", "");
    }
}

std::expected<std::string, std::string> TaskRunner::swapPhoto(const store::TaskRecord& task) {
    engine::Face sourceFace;
    engine::Face targetFace;
    if (!engine::fromJson(task.sourceFace, sourceFace) ||
        !engine::fromJson(task.targetFace, targetFace))
        return std::unexpected(std::string("stored face is unreadable"));
    auto source = decodeFile(layout_.absolute(task.sourcePath));
    if (!source)
        return std::unexpected(source.error());
    auto target = decodeFile(layout_.absolute(task.targetPath));
    if (!target)
        return std::unexpected(target.error());

    const auto prepared = engine::prepareSource(*source, sourceFace);
    const engine::SwapOptions options{.enhancement = task.enhancement, .realistic = task.realistic};
    auto swapped = engine::swapFace(prepared, *target, targetFace, options);
    if (!swapped)
        return std::unexpected(swapped.error());

    std::vector<unsigned char> png;
    if (!cv::imencode(".png", *target, png))
        return std::unexpected(std::string("cannot encode the result"));
    const auto output = layout_.absolute(task.targetPath).parent_path() / "result.png";
    auto written = store::MediaLayout::writeFile(
        output, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    if (!written)
        return std::unexpected(written.error());
    return layout_.relative(output);
}

std::expected<std::string, std::string> TaskRunner::swapVideo(const store::TaskRecord& task,
                                                              const std::atomic<bool>& cancelled) {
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
    auto progress = [&](double fraction) {
        const int percent = std::clamp(static_cast<int>(fraction * 100.0), 0, 99);
        if (percent != lastPercent) {
            lastPercent = percent;
            store_.setStatus(task.id, "Processing " + std::to_string(percent) + "%");
        }
    };
    auto done = video::runVideoSwap(job, progress, cancelled);
    if (!done)
        return std::unexpected(done.error());
    return layout_.relative(output);
}

} // namespace pellora::queue
