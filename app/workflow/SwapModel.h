#pragma once

#include "errors/AppError.h"
#include "workflow/AsyncCancelableTimer.h"
#include "workflow/MediaContent.h"
#include "workflow/MediaPickerDelegate.h"
#include "workflow/SwapTask.h"
#include "workflow/AppServices.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class DialogManager;
class Preloader;
class SettingsModel;

// The user's selections for a face swap and every step of the workflow against the service:
// loading and uploading faces, starting a swap, following its task to the result, deleting all
// content. UI actions start a coroutine and return at once; the coroutines run on the main thread
// and await the service and the disk (file work runs on worker threads), so state is written only
// there. Every failure ends in showError.
class SwapModel : public QObject, public MediaPickerDelegate {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the Router")
    Q_INTERFACES(MediaPickerDelegate)
    Q_MOC_INCLUDE("shell/SettingsModel.h")
    Q_PROPERTY(QUrl selectedSourceFace READ selectedSourceFaceURL WRITE setSelectedSourceFaceURL
                   NOTIFY selectedSourceFaceChanged)
    // Writable from the face row over the target: only one of `targetFaces` is taken.
    Q_PROPERTY(QUrl selectedTargetFace READ selectedTargetFaceURL WRITE setSelectedTargetFaceURL
                   NOTIFY selectedTargetFaceChanged)
    // Every face found in the target (a group photo has several), first one chosen by default.
    Q_PROPERTY(QList<QUrl> targetFaces READ targetFaces NOTIFY targetFacesChanged)
    Q_PROPERTY(QUrl content READ contentURL NOTIFY contentChanged)
    Q_PROPERTY(QList<QUrl> sourceFaces READ sourceFaces NOTIFY sourceFacesChanged)
    Q_PROPERTY(bool isReadyToSwap READ isReadyToSwap NOTIFY isReadyToSwapChanged)
    Q_PROPERTY(bool hasPendingTask READ hasPendingTask NOTIFY pendingTaskChanged)
    Q_PROPERTY(QUrl resultOrigin READ resultOrigin NOTIFY swapResultChanged)
    Q_PROPERTY(QUrl resultContent READ resultContent NOTIFY swapResultChanged)

public:
    using SwapResult = std::pair<QUrl, QUrl>; // (origin, result)

    // Over the shared services. The pending task is whatever the user-defaults store holds.
    SwapModel(SettingsModel* settingsModel, DialogManager& dialogManager,
              QObject* parent = nullptr);
    SwapModel(SettingsModel* settingsModel, DialogManager& dialogManager, AppServices services,
              QObject* parent = nullptr);
    ~SwapModel() override;

    // Selections.
    const std::optional<QUrl>& selectedSourceFace() const { return m_selectedSourceFace; }
    const std::optional<QUrl>& selectedTargetFace() const { return m_selectedTargetFace; }
    const std::optional<QUrl>& content() const { return m_content; }
    const QList<QUrl>& sourceFaces() const { return m_sourceFaces; }
    const QList<QUrl>& targetFaces() const { return m_targetFaces; }
    // The face list writes the user's choice here.
    void setSelectedSourceFace(std::optional<QUrl> face);
    bool isReadyToSwap() const { return m_selectedSourceFace && m_selectedTargetFace; }

    // The switches it reads and the queue its errors go to (both read by tests).
    SettingsModel* settingsModel() const { return m_settingsModel; }
    DialogManager& dialogManager() const { return m_dialogManager; }

    // The swap the service is working on, persisted under "pending_task" while it runs (read
    // by tests).
    const std::optional<SwapTask>& pendingTask() const { return m_pendingTask; }
    bool hasPendingTask() const { return m_pendingTask.has_value(); }
    // The files the result screen shows.
    const std::optional<SwapResult>& swapResult() const { return m_swapResult; }
    void setSwapResult(std::optional<SwapResult> result);
    // The polling timer of the current swap; null once dropped (read by tests).
    AsyncCancelableTimer* timer() const { return m_timer.get(); }

    // Fetches the source faces, only while the list is empty.
    Q_INVOKABLE void loadSourceFaces();
    // Uploads a picked file and applies the faces the service found in it.
    Q_INVOKABLE void didPickMedia(const QUrl& fileURL,
                                  MediaContent::Destination destination) override;
    void didFailPicking(const AppError& error) override;

    // What an upload's answer does; tests and fixtures put the model into a state with them.
    void applyUpload(const QUrl& fileURL, const QList<QUrl>& faces, bool isTarget);
    // Replaces the list and selects its first face (none when empty).
    void setSourceFaces(QList<QUrl> faces);

    // Starts a swap of the selected faces into the picked target; nothing without all three.
    Q_INVOKABLE void startSwap();
    // Deletes the user's content on the service, then the history, the selections and the
    // picked files on the device.
    Q_INVOKABLE void deleteAllContent();

    // Task lifecycle.
    // Brings back the swap overlay and polls the stored task again; needs a pending task.
    Q_INVOKABLE void resumePendingTask();
    // The swap overlay's cancel button. The service is not told.
    Q_INVOKABLE void cancelSwap();

    // Between status checks: the services' photo or video interval.
    std::chrono::milliseconds pollingInterval(SwapTask::TaskType type) const;

    // The QML face of the optional fields: an empty address when absent.
    QUrl selectedSourceFaceURL() const { return m_selectedSourceFace.value_or(QUrl()); }
    void setSelectedSourceFaceURL(const QUrl& face);
    QUrl selectedTargetFaceURL() const { return m_selectedTargetFace.value_or(QUrl()); }
    void setSelectedTargetFaceURL(const QUrl& face);
    QUrl contentURL() const { return m_content.value_or(QUrl()); }
    QUrl resultOrigin() const { return m_swapResult ? m_swapResult->first : QUrl(); }
    QUrl resultContent() const { return m_swapResult ? m_swapResult->second : QUrl(); }

signals:
    void selectedSourceFaceChanged();
    void selectedTargetFaceChanged();
    void contentChanged();
    void sourceFacesChanged();
    void targetFacesChanged();
    void isReadyToSwapChanged();
    void pendingTaskChanged();
    void swapResultChanged();
    // A swap finished while the user waited for it: its result is the one to show.
    void swapFinished(const QUrl& origin, const QUrl& result);

private:
    void clearTarget();
    // Clears the faces and the three selections; the task, result and timer stay.
    void resetAll();
    // The one end of every failure: overlays down, one usage event, one error box.
    void showError(const AppError& error);
    // Forgets the task on the device: key removed, timer stopped and dropped, overlays down.
    void clearPendingTask();
    void pollFailed(const AppError& error);

    QCoro::Task<void> runLoadSourceFaces();
    QCoro::Task<void> runUpload(QUrl fileURL, MediaContent::Destination destination);
    QCoro::Task<void> runSwap(QUrl sourceFace, QUrl targetFace, QUrl content,
                              SwapTask::TaskType taskType);
    QCoro::Task<void> runDeleteAllContent();

    // Each swap and each resume is a run of its own, numbered. A run acts on the model's task and
    // timer only while it is the latest: one the user has left behind (cancelled, then a new swap
    // started) ends quietly, and its task is forgotten as a cancelled one is.
    using Run = quint64;

    // The timer's step: continue (nothing), done, or failed. The task is a parameter: the
    // coroutine keeps its own copy whatever happens to the field.
    QCoro::Task<AsyncCancelableTimer::StepResult> pollStatusOf(SwapTask task);
    // After "Done": downloads the result, publishes it and announces it (swapFinished).
    QCoro::Task<void> fetchResultOf(SwapTask task, Run run);

    // Runs `work` on the main thread: now when already there, else queued.
    template <class Work> void onMainThread(Work&& work);

    void setSelectedTargetFace(std::optional<QUrl> face);
    void setTargetFaces(QList<QUrl> faces);
    void setContent(std::optional<QUrl> content);
    void setPendingTask(std::optional<SwapTask> task);
    // A new, stopped timer for a new run; an earlier one is stopped (its handlers never run) and
    // dropped.
    Run replaceTimer();
    void dropTimer();
    // Polls the pending task, which belongs to `run`, on the current timer.
    void startPolling(Run run);
    // Key removed, field cleared, timer stopped and dropped; the overlays stay.
    void forgetPendingTask();
    Preloader swapPreloader();

    std::optional<QUrl> m_selectedSourceFace;
    std::optional<QUrl> m_selectedTargetFace;
    std::optional<QUrl> m_content;
    QList<QUrl> m_sourceFaces;
    QList<QUrl> m_targetFaces;
    SettingsModel* m_settingsModel;
    DialogManager& m_dialogManager;
    std::optional<SwapTask> m_pendingTask;
    std::optional<SwapResult> m_swapResult;
    std::shared_ptr<AsyncCancelableTimer> m_timer;
    Run m_latestRun = 0;
    AppServices m_services;
    bool m_readyToSwap = false; // last announced value of isReadyToSwap
};
