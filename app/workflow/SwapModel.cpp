#include "workflow/SwapModel.h"

#include "errors/Dialog.h"
#include "errors/DialogManager.h"
#include "events/EventManager.h"
#include "events/UsageEvent.h"
#include "navigation/InteractionManager.h"
#include "service/MediaKind.h"
#include "service/SwapAPI.h"
#include "shell/SettingsModel.h"
#include "storage/FSManager.h"
#include "workflow/TargetScratch.h"

#include <QCoro/QCoroFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

SwapModel::SwapModel(SettingsModel* settingsModel, DialogManager& dialogManager, QObject* parent)
    : SwapModel(settingsModel, dialogManager, AppServices(), parent) {}

SwapModel::SwapModel(SettingsModel* settingsModel, DialogManager& dialogManager,
                     AppServices services, QObject* parent)
    : QObject(parent)
    , m_settingsModel(settingsModel)
    , m_dialogManager(dialogManager)
    , m_pendingTask(SwapTask::loadPendingTask())
    , m_timer(AsyncCancelableTimer::create())
    , m_services(services) {}

SwapModel::~SwapModel() {
    // A check still in flight must not run a handler on a model that is gone.
    if (m_timer)
        m_timer->stop();
}

template <class Work> void SwapModel::onMainThread(Work&& work) {
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::forward<Work>(work), Qt::QueuedConnection);
}

// --- selections -----------------------------------------------------------------------------

void SwapModel::setSelectedSourceFace(std::optional<QUrl> face) {
    if (m_selectedSourceFace == face)
        return;
    m_selectedSourceFace = std::move(face);
    emit selectedSourceFaceChanged();
    if (m_readyToSwap != isReadyToSwap()) {
        m_readyToSwap = isReadyToSwap();
        emit isReadyToSwapChanged();
    }
}

void SwapModel::setSelectedSourceFaceURL(const QUrl& face) {
    setSelectedSourceFace(face.isEmpty() ? std::nullopt : std::optional<QUrl>(face));
}

void SwapModel::setSelectedTargetFace(std::optional<QUrl> face) {
    if (m_selectedTargetFace == face)
        return;
    m_selectedTargetFace = std::move(face);
    emit selectedTargetFaceChanged();
    if (m_readyToSwap != isReadyToSwap()) {
        m_readyToSwap = isReadyToSwap();
        emit isReadyToSwapChanged();
    }
}

void SwapModel::setSelectedTargetFaceURL(const QUrl& face) {
    if (m_targetFaces.contains(face))
        setSelectedTargetFace(face);
}

void SwapModel::setTargetFaces(QList<QUrl> faces) {
    if (m_targetFaces == faces)
        return;
    m_targetFaces = std::move(faces);
    emit targetFacesChanged();
}

void SwapModel::setContent(std::optional<QUrl> content) {
    if (m_content == content)
        return;
    m_content = std::move(content);
    emit contentChanged();
}

void SwapModel::setSourceFaces(QList<QUrl> faces) {
    m_sourceFaces = std::move(faces);
    emit sourceFacesChanged();
    setSelectedSourceFace(m_sourceFaces.isEmpty() ? std::nullopt
                                                  : std::optional<QUrl>(m_sourceFaces.first()));
}

void SwapModel::applyUpload(const QUrl& fileURL, const QList<QUrl>& faces, bool isTarget) {
    if (!isTarget) {
        setSourceFaces(faces);
        return;
    }
    setContent(fileURL);
    setTargetFaces(faces);
    setSelectedTargetFace(faces.isEmpty() ? std::nullopt : std::optional<QUrl>(faces.first()));
}

void SwapModel::clearTarget() {
    setTargetFaces({});
    setSelectedTargetFace(std::nullopt);
    setContent(std::nullopt);
}

void SwapModel::resetAll() {
    setSourceFaces({});
    setSelectedSourceFace(std::nullopt);
    setTargetFaces({});
    setSelectedTargetFace(std::nullopt);
    setContent(std::nullopt);
}

void SwapModel::setSwapResult(std::optional<SwapResult> result) {
    m_swapResult = std::move(result);
    emit swapResultChanged();
}

// --- faces and uploads ----------------------------------------------------------------------

void SwapModel::loadSourceFaces() {
    if (!m_sourceFaces.isEmpty())
        return;
    runLoadSourceFaces();
}

QCoro::Task<void> SwapModel::runLoadSourceFaces() {
    const QPointer<SwapModel> self(this);
    std::optional<std::expected<QList<QUrl>, AppError>> faces;
    // Awaitables are made first and then awaited, here and below: g++ 12 mishandles
    // temporaries that live across a suspension inside a co_await expression.
    auto loading = InteractionManager::shared().withPreloader(
        {qtTrId("loadingFaces")}, false, {}, [&]() -> QCoro::Task<void> {
            auto request = m_services.swapAPI().sourceFaces();
            faces = co_await request;
        });
    co_await loading;
    if (!self || !faces)
        co_return;
    if (*faces)
        setSourceFaces(**faces);
    else
        showError(faces->error());
}

void SwapModel::didPickMedia(const QUrl& fileURL, MediaContent::Destination destination) {
    onMainThread([this, fileURL, destination] { runUpload(fileURL, destination); });
}

void SwapModel::didFailPicking(const AppError& error) {
    onMainThread([this, error] { showError(error); });
}

QCoro::Task<void> SwapModel::runUpload(QUrl fileURL, MediaContent::Destination destination) {
    const QPointer<SwapModel> self(this);
    const bool isTarget = destination == MediaContent::Destination::Target;
    if (isTarget)
        clearTarget();
    auto upload = m_services.swapAPI().upload(fileURL, isTarget);
    const auto faces = co_await upload;
    if (!self)
        co_return;
    if (faces)
        applyUpload(fileURL, *faces, isTarget);
    else
        showError(faces.error());
    // Takes down the picker's upload overlay.
    InteractionManager::shared().clear();
}

// --- swap -----------------------------------------------------------------------------------

void SwapModel::startSwap() {
    const auto sourceFace = m_selectedSourceFace;
    const auto targetFace = m_selectedTargetFace;
    const auto content = m_content;
    if (!sourceFace || !targetFace || !content)
        return;
    m_services.eventManager().track(UsageEvent::swapStarted());
    const auto taskType =
        isImage(*content) ? SwapTask::TaskType::ImageToImage : SwapTask::TaskType::ImageToVideo;
    runSwap(*sourceFace, *targetFace, *content, taskType);
}

QCoro::Task<void> SwapModel::runSwap(QUrl sourceFace, QUrl targetFace, QUrl content,
                                     SwapTask::TaskType taskType) {
    const QPointer<SwapModel> self(this);
    const Run run = replaceTimer();
    InteractionManager::shared().append(swapPreloader());

    auto copying = m_services.fsManager().createHistoryItem(content);
    const auto folderName = co_await copying;
    // Left behind by a newer swap: not even an error of this one is shown.
    if (!self || run != m_latestRun)
        co_return;
    if (!folderName) {
        showError(folderName.error());
        co_return;
    }

    const bool realistic = m_settingsModel->isUpgradeOn();
    const bool enhancement = m_settingsModel->isEnhancementOn();
    auto request = m_services.swapAPI().swap(sourceFace, targetFace, SwapTask::rawValue(taskType),
                                             realistic, enhancement);
    const auto taskId = co_await request;
    // Left behind by a newer swap: that one owns the stored task and the timer. This task is
    // forgotten, as a cancelled one is; the service is not told.
    if (!self || run != m_latestRun)
        co_return;
    if (!taskId) {
        // The history folder keeps only its origin.
        showError(taskId.error());
        co_return;
    }

    setPendingTask(SwapTask::savePendingTask(SwapTask{*taskId, *folderName, taskType}));
    // Cancelled meanwhile (and no swap since): the task stays stored and is resumed later.
    if (m_timer)
        startPolling(run);
}

void SwapModel::deleteAllContent() {
    m_services.eventManager().track(UsageEvent::buttonTapped(QStringLiteral("Delete content")));
    runDeleteAllContent();
}

QCoro::Task<void> SwapModel::runDeleteAllContent() {
    const QPointer<SwapModel> self(this);
    FSManager* const files = &m_services.fsManager();
    auto deleting = InteractionManager::shared().withPreloader(
        {qtTrId("deleting")}, false, {}, [&]() -> QCoro::Task<void> {
            auto request = m_services.swapAPI().deleteContent();
            const auto deleted = co_await request;
            if (!self)
                co_return;
            if (!deleted) {
                showError(deleted.error());
                co_return;
            }
            // The service no longer knows the pending task and its folder is about to go: forget
            // it, and leave every run under way behind so that none stores its task again.
            ++m_latestRun;
            forgetPendingTask();
            // Removal failures are ignored: the model is reset regardless.
            auto removingHistory = QtConcurrent::run([files] { files->deleteHistory(); });
            co_await removingHistory;
            if (!self)
                co_return;
            resetAll();
            // With the selections gone nothing refers to the picked files any more; the user
            // asked for all of their content to go.
            auto removingPicks = QtConcurrent::run([files] { removeTargetScratch(*files); });
            co_await removingPicks;
        });
    co_await deleting;
}

void SwapModel::showError(const AppError& error) {
    InteractionManager::shared().clear();
    m_services.eventManager().track(UsageEvent::forError(error));
    m_dialogManager.append(Dialog::error(error));
}

// --- helpers --------------------------------------------------------------------------------

Preloader SwapModel::swapPreloader() {
    const QPointer<SwapModel> self(this);
    return Preloader({qtTrId("doingMagic"), qtTrId("swapSubtitle")}, true, [self] {
        if (self)
            self->cancelSwap();
    });
}

void SwapModel::setPendingTask(std::optional<SwapTask> task) {
    m_pendingTask = std::move(task);
    emit pendingTaskChanged();
}
