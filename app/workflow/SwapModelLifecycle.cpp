// The task lifecycle of SwapModel: following a swap task by polling its status, fetching the
// result, resuming a stored task after a restart, and forgetting it.
#include "workflow/SwapModel.h"

#include "events/EventManager.h"
#include "events/UsageEvent.h"
#include "navigation/InteractionManager.h"
#include "service/SwapAPI.h"
#include "storage/FSManager.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

std::chrono::milliseconds SwapModel::pollingInterval(SwapTask::TaskType type) const {
    return type == SwapTask::TaskType::ImageToVideo ? m_services.videoPolling
                                                    : m_services.imagePolling;
}

SwapModel::Run SwapModel::replaceTimer() {
    dropTimer();
    m_timer = AsyncCancelableTimer::create();
    return ++m_latestRun;
}

void SwapModel::dropTimer() {
    // Stopped, not only dropped: a check still in flight must not run a handler for a run that
    // is over (a late "Error" after a cancel would otherwise show a box).
    if (m_timer)
        m_timer->stop();
    m_timer.reset();
}

void SwapModel::startPolling(Run run) {
    // The steps follow this run's own task, whatever the field holds when they come.
    const SwapTask task = *m_pendingTask;
    m_timer->start([this, task] { return pollStatusOf(task); },
                   [this, task, run] { return fetchResultOf(task, run); },
                   [this, run](const AppError& error) {
                       if (run == m_latestRun)
                           pollFailed(error);
                   },
                   pollingInterval(task.taskType));
}

void SwapModel::resumePendingTask() {
    if (!m_pendingTask)
        return;
    const Run run = replaceTimer();
    InteractionManager::shared().append(swapPreloader());
    if (m_timer)
        startPolling(run);
}

void SwapModel::forgetPendingTask() {
    if (m_pendingTask)
        SwapTask::removePendingTask();
    setPendingTask(std::nullopt);
    dropTimer();
}

void SwapModel::clearPendingTask() {
    forgetPendingTask();
    InteractionManager::shared().clear();
}

void SwapModel::cancelSwap() {
    clearPendingTask();
}

QCoro::Task<AsyncCancelableTimer::StepResult> SwapModel::pollStatusOf(SwapTask task) {
    using StepResult = AsyncCancelableTimer::StepResult;
    const QPointer<SwapModel> self(this);
    auto request = m_services.swapAPI().checkStatus(task.id);
    const auto status = co_await request;
    // A failed check is not reported: the next tick asks again.
    if (!self || !status)
        co_return std::nullopt;
    if (*status == QLatin1String("Done"))
        co_return StepResult(std::expected<void, AppError>());
    if (*status == QLatin1String("Error"))
        co_return StepResult(std::unexpected(AppError::swapTaskFailed()));
    if (*status == QLatin1String("NotFound"))
        co_return StepResult(std::unexpected(AppError::taskNotFound()));
    co_return std::nullopt;
}

QCoro::Task<void> SwapModel::fetchResultOf(SwapTask task, Run run) {
    const QPointer<SwapModel> self(this);
    // A failure below keeps the task stored: the next resume polls and downloads again.
    // Made first, then awaited (see SwapModel.cpp).
    auto download =
        m_services.swapAPI().getResult(task.id, task.folderName, SwapTask::rawValue(task.taskType));
    const auto downloaded = co_await download;
    // Left behind by a newer swap while downloading: the file stays in its own history folder,
    // and nothing of the newer swap is touched.
    if (!self || run != m_latestRun)
        co_return;
    if (!downloaded) {
        showError(downloaded.error());
        co_return;
    }

    FSManager* const files = &m_services.fsManager();
    auto reading = QtConcurrent::run(
        [files, folderName = task.folderName] { return files->historyItem(folderName); });
    const auto item = co_await reading;
    if (!self || run != m_latestRun)
        co_return;
    if (!item) {
        showError(item.error());
        co_return;
    }

    setSwapResult(*item);
    m_services.eventManager().track(UsageEvent::swapFinished());
    // Cancelled while fetching: the result is kept, but nothing is pushed.
    if (!m_timer)
        co_return;
    clearPendingTask();
    emit swapFinished(item->first, item->second);
}

void SwapModel::pollFailed(const AppError& error) {
    clearPendingTask();
    showError(error);
}
