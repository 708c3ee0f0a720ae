// The swap model against a scriptable service: uploads, the start of a swap, the task lifecycle
// with its failure cases, and deleting all content.
#include "errors/Dialog.h"
#include "errors/DialogManager.h"
#include "navigation/InteractionManager.h"
#include "navigation/Router.h"
#include "service/KeychainStorageManager.h"
#include "service/NetworkManager.h"
#include "service/SwapAPI.h"
#include "shell/SettingsModel.h"
#include "storage/FSManager.h"
#include "support/EventLog.h"
#include "support/ServiceStack.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"
#include "workflow/SwapModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <memory>
#include <utility>

using namespace std::chrono_literals;
using Route = Router::Route;
using Destination = MediaContent::Destination;
using Reply = TestHttpServer::Reply;

Q_DECLARE_METATYPE(AppError::Kind)
Q_DECLARE_METATYPE(SwapTask::TaskType)
Q_DECLARE_METATYPE(TestHttpServer::Reply)

namespace {

Reply reply(int status, QByteArray body, int delayMs = 0) {
    Reply scripted;
    scripted.status = status;
    scripted.body = std::move(body);
    scripted.delayMs = delayMs;
    return scripted;
}

// Answered only when the test releases it.
Reply heldReply(int status, QByteArray body) {
    Reply scripted = reply(status, std::move(body));
    scripted.held = true;
    return scripted;
}

// The smallest files the app takes as a photo result (a 1 x 1 PNG) and as a video result (an
// MP4 container: ftyp, moov, mdat).
const QByteArray pngBytes = QByteArray::fromHex(
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000b49444154789c63f8"
    "0f040009fb03fdfb5e6b2b0000000049454e44ae426082");
const QByteArray mp4Bytes = QByteArray::fromHex(
    "000000146674797069736f6d0000020069736f6d000000086d6f6f76000000106d6461740000000000000000");

// Keeps every thread of the global pool busy until release(): work handed to QtConcurrent waits
// meanwhile, so the test decides what the main thread does before that work runs.
class BusyThreadPool {
public:
    BusyThreadPool() {
        QThreadPool& pool = *QThreadPool::globalInstance();
        m_threads = pool.maxThreadCount();
        for (int index = 0; index < m_threads; ++index)
            pool.start([started = m_started, gate = m_gate] {
                started->release();
                gate->acquire();
            });
        m_started->acquire(m_threads);
    }
    ~BusyThreadPool() { release(); }
    BusyThreadPool(const BusyThreadPool&) = delete;
    BusyThreadPool& operator=(const BusyThreadPool&) = delete;

    void release() {
        if (std::exchange(m_released, true))
            return;
        m_gate->release(m_threads);
    }

private:
    std::shared_ptr<QSemaphore> m_started = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    int m_threads = 0;
    bool m_released = false;
};

// Counts the replies to `path` that have reached the client. A reply is counted in the emission
// that resumes the coroutine awaiting it, so once the count is seen from the event loop, that
// coroutine has acted on the reply up to its next wait.
class RepliesReceived {
public:
    explicit RepliesReceived(QString path) {
        QObject::connect(&NetworkManager::session(), &QNetworkAccessManager::finished, &m_context,
                         [this, path = std::move(path)](QNetworkReply* reply) {
                             if (reply->url().path() == path)
                                 ++m_count;
                         });
    }
    qsizetype count() const { return m_count; }

private:
    QObject m_context;
    qsizetype m_count = 0;
};

bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Whether every change published while it lives (the model's fields, the navigation, the overlay
// and dialog queues) comes on the main thread.
class PublishedOnMainThread {
public:
    PublishedOnMainThread(SwapModel& model, Router& router) {
        for (const auto signal : {&SwapModel::selectedSourceFaceChanged,
                                  &SwapModel::selectedTargetFaceChanged, &SwapModel::contentChanged,
                                  &SwapModel::sourceFacesChanged, &SwapModel::isReadyToSwapChanged,
                                  &SwapModel::pendingTaskChanged, &SwapModel::swapResultChanged})
            watch(&model, signal);
        watch(&router, &Router::pathChanged);
        watch(&router, &Router::sheetChanged);
        watch(&InteractionManager::shared(), &InteractionManager::preloadersChanged);
        watch(&DialogManager::shared(), &DialogManager::dialogsChanged);
    }
    bool operator()() const { return m_allOnMain; }

private:
    template <class Sender, class Signal> void watch(Sender* sender, Signal signal) {
        QObject::connect(
            sender, signal, &m_context, [this] { m_allOnMain = m_allOnMain && onMainThread(); },
            Qt::DirectConnection);
    }

    QObject m_context;
    std::atomic<bool> m_allOnMain = true;
};

// A text field of a multipart body.
QString formField(const QByteArray& body, const QString& name) {
    const QRegularExpression field(
        QStringLiteral("name=\"%1\"\\r\\n(?:[^\\r\\n]+\\r\\n)*\\r\\n([^\\r]*)\\r\\n").arg(name));
    return field.match(QString::fromUtf8(body)).captured(1);
}

QList<Dialog> dialogs() {
    return DialogManager::shared().dialogs();
}

QList<AppError::Kind> dialogErrorKinds() {
    QList<AppError::Kind> kinds;
    for (const Dialog& dialog : dialogs())
        kinds.append(dialog.appError().kind());
    return kinds;
}

bool storedTaskPresent() {
    return QSettings().contains(QStringLiteral("pending_task"));
}

} // namespace

class SwapModelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<ServiceStack> m_stack;
    std::unique_ptr<Router> m_router;
    std::chrono::milliseconds m_imagePolling{};
    std::chrono::milliseconds m_videoPolling{};

    SwapModel& model() { return *m_router->swapModel(); }
    AppServices services() {
        AppServices services = m_stack->services();
        services.imagePolling = m_imagePolling;
        services.videoPolling = m_videoPolling;
        return services;
    }
    // The app being started again: a new router and model over the same stored state.
    void restart() {
        m_router.reset();
        m_router = std::make_unique<Router>(DialogManager::shared(), services());
    }

    QUrl face(int number) const {
        return m_server->baseURL().resolved(QUrl(QStringLiteral("/faces/%1.png").arg(number)));
    }
    QByteArray facesReply(const QList<int>& numbers) const {
        QStringList entries;
        for (const int number : numbers)
            entries.append(QStringLiteral(R"({"path": "%1"})").arg(face(number).toString()));
        return QStringLiteral(R"({"data": [%1]})").arg(entries.join(u',')).toUtf8();
    }
    // A picked file as the media picker leaves it in the scratch folder.
    QUrl pickedFile(const QString& name) {
        const auto saved = m_stack->files.saveTarget(name.endsWith("jpg", Qt::CaseInsensitive)
                                                   ? QByteArray("\xff\xd8\xff picked photo")
                                                   : QByteArray("picked media"),
                                               name);
        return saved.value_or(QUrl());
    }
    QString targetFolder() const { return m_stack->folder.filePath("documents/target"); }
    QString historyFolder() const { return m_stack->folder.filePath("documents/history"); }

    // Source face 1 and a target with face 2, ready to swap.
    void chooseFaces(const QString& targetName = QStringLiteral("photo.jpg")) {
        model().setSourceFaces({face(1)});
        model().applyUpload(pickedFile(targetName), {face(2)}, true);
        QVERIFY(model().isReadyToSwap());
    }
    qsizetype checks() const { return m_server->requestsTo("/check_status").size(); }
    void scriptSwap(QList<Reply> statuses) {
        m_server->setReply("/start_swap", reply(200, R"({"task_id": 42})"));
        m_server->setReplies("/check_status", std::move(statuses));
        m_server->setReply("/get_result", reply(200, pngBytes));
    }
    static void verifySwapOverlay() {
        const InteractionManager& overlays = InteractionManager::shared();
        QCOMPARE(overlays.preloaders().size(), 1);
        QCOMPARE(overlays.front().messages(), (QStringList{"doingMagic", "swapSubtitle"}));
        QVERIFY(overlays.front().withLogo());
        QVERIFY(overlays.front().hasCancel());
    }

private slots:
    void initTestCase() {
        TestEnvironment::name(QStringLiteral("tst_swapmodel"));
        // The shipped intervals; this suite hands in shorter ones.
        SettingsModel settings;
        const SwapModel shipped(&settings, DialogManager::shared());
        QCOMPARE(shipped.pollingInterval(SwapTask::TaskType::ImageToImage), 5000ms);
        QCOMPARE(shipped.pollingInterval(SwapTask::TaskType::ImageToVideo), 10000ms);
    }

    void init() {
        QSettings().clear();
        while (!DialogManager::shared().isEmpty())
            DialogManager::shared().dismiss();
        InteractionManager::shared().clear();
        // Short, yet long enough that a local status check ends before the next tick, so the
        // number of checks follows from the statuses alone.
        m_imagePolling = 250ms;
        m_videoPolling = 300ms;

        m_server = std::make_unique<TestHttpServer>();
        QVERIFY(m_server->isListening());
        m_stack = std::make_unique<ServiceStack>(m_server->baseURL(),
                                                 QStringLiteral("pellora-tst-swapmodel"));
        QVERIFY(m_stack->folder.isValid());
        m_router = std::make_unique<Router>(DialogManager::shared(), services());
    }

    void cleanup() {
        m_router.reset();
        // Requests still under way end once the server has gone; let them, before the network
        // manager they resume in goes too.
        m_server.reset();
        QTest::qWait(100);
        m_stack.reset();
    }

    void uploadAppliesTheFacesFound_data() {
        QTest::addColumn<Destination>("destination");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QList<int>>("found");
        QTest::addColumn<bool>("fromWorkerThread");
        QTest::addColumn<QString>("endpoint");

        QTest::newRow("source photo, two faces")
            << Destination::Source << "swap_source.jpg" << QList<int>{12, 7} << false
            << "/upload_source_image";
        QTest::newRow("source photo without faces")
            << Destination::Source << "swap_source.jpg" << QList<int>{} << false
            << "/upload_source_image";
        QTest::newRow("target photo, delivered on a worker thread")
            << Destination::Target << "swap_target.jpg" << QList<int>{12, 7} << true
            << "/upload_target_image";
        QTest::newRow("target video") << Destination::Target << "swap_target.mov" << QList<int>{5}
                                      << false << "/upload_target_video";
        QTest::newRow("target without faces") << Destination::Target << "swap_target.jpg"
                                              << QList<int>{} << false << "/upload_target_image";
    }

    void uploadAppliesTheFacesFound() {
        QFETCH(Destination, destination);
        QFETCH(QString, fileName);
        QFETCH(QList<int>, found);
        QFETCH(bool, fromWorkerThread);
        QFETCH(QString, endpoint);

        m_server->setReply(endpoint, reply(200, facesReply(found)));
        // The picker's own overlay, which the model takes down when the upload ends.
        InteractionManager::shared().append(Preloader({"uploadingTargetImg"}, false));
        const QUrl file = pickedFile(fileName);
        if (fromWorkerThread) {
            std::unique_ptr<QThread> picker(
                QThread::create([&] { model().didPickMedia(file, destination); }));
            picker->start();
            QVERIFY(picker->wait(5000));
        } else {
            model().didPickMedia(file, destination);
        }
        QTRY_VERIFY(InteractionManager::shared().isEmpty());

        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().path, endpoint);
        // Faces come sorted by their address text, descending: 7.png before 12.png.
        QList<QUrl> faces;
        for (const int number : found)
            faces.append(face(number));
        std::sort(faces.begin(), faces.end(),
                  [](const QUrl& a, const QUrl& b) { return a.toString() > b.toString(); });
        const std::optional<QUrl> first =
            faces.isEmpty() ? std::nullopt : std::optional<QUrl>(faces.first());
        if (destination == Destination::Source) {
            QCOMPARE(model().sourceFaces(), faces);
            QCOMPARE(model().selectedSourceFace(), first);
            QVERIFY(!model().content());
        } else {
            QCOMPARE(model().content(), std::optional(file));
            QCOMPARE(model().selectedTargetFace(), first);
            QVERIFY(model().sourceFaces().isEmpty());
        }
        QVERIFY(!model().isReadyToSwap());
        QVERIFY(dialogs().isEmpty());
    }

    void failedUploadIsReportedOnce_data() {
        QTest::addColumn<Destination>("destination");
        QTest::addColumn<int>("status"); // 0: the service cannot be reached
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<AppError::Kind>("error");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("message");

        QTest::newRow("source, service unreachable")
            << Destination::Source << 0 << QByteArray() << AppError::Kind::NoResponse
            << "NETWORK_ERROR"
            << "failedProcess";
        QTest::newRow("target, service unreachable")
            << Destination::Target << 0 << QByteArray() << AppError::Kind::NoResponse
            << "NETWORK_ERROR"
            << "failedProcess";
        QTest::newRow("source, no face found")
            << Destination::Source << 400 << QByteArray(R"({"text": "Face not found"})")
            << AppError::Kind::FaceNotFound << "USER_ERROR"
            << "faceNotFound";
        QTest::newRow("target, service error")
            << Destination::Target << 500 << QByteArray(R"({"text": "boom"})")
            << AppError::Kind::Unknown << "ERROR"
            << "error";
    }

    void failedUploadIsReportedOnce() {
        QFETCH(Destination, destination);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(AppError::Kind, error);
        QFETCH(QString, event);
        QFETCH(QString, message);

        const QUrl oldTarget = pickedFile("swap_target.jpg");
        const QUrl sourceFace = face(1);
        const QUrl targetFace = face(2);
        model().setSourceFaces({sourceFace});
        model().applyUpload(oldTarget, {targetFace}, true);
        InteractionManager::shared().append(Preloader({"uploadingSource"}, false));
        if (status == 0)
            m_server->close();
        else
            m_server->setReply("/upload_source_image", reply(status, body));
        m_server->setReply("/upload_target_image", reply(status, body));

        model().didPickMedia(pickedFile("swap_target.jpg"), destination);
        QTRY_COMPARE(dialogs().size(), 1);

        QCOMPARE(dialogs().first().appError().kind(), error);
        QCOMPARE(dialogs().first().body(), message);
        QVERIFY(InteractionManager::shared().isEmpty());
        const auto events = m_stack->events.events();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().name, event);
        QCOMPARE(events.first().properties,
                 std::optional(QVariantMap{{"error", dialogs().first().appError().description()}}));
        // The source's faces stay; a target upload cleared the earlier target before it began.
        QCOMPARE(model().sourceFaces(), QList<QUrl>{sourceFace});
        QCOMPARE(model().selectedSourceFace(), std::optional(sourceFace));
        if (destination == Destination::Target) {
            QVERIFY(!model().content());
            QVERIFY(!model().selectedTargetFace());
        } else {
            QCOMPARE(model().content(), std::optional(oldTarget));
            QCOMPARE(model().selectedTargetFace(), std::optional(targetFace));
        }
    }

    void sourceFacesAreFetchedOnlyWhileNoneAreKnown() {
        m_server->setReply("/get_source_faces", reply(200, facesReply({3, 4}), 100));
        model().loadSourceFaces();
        QCOMPARE(InteractionManager::shared().front().messages(), QStringList{"loadingFaces"});
        QVERIFY(!InteractionManager::shared().front().withLogo());
        QTRY_COMPARE(model().sourceFaces(), (QList<QUrl>{face(4), face(3)}));
        QCOMPARE(model().selectedSourceFace(), std::optional(face(4)));
        QVERIFY(InteractionManager::shared().isEmpty());

        model().loadSourceFaces();
        QTest::qWait(200);
        QCOMPARE(m_server->requestsTo("/get_source_faces").size(), 1);
    }

    void startSwapNeedsFaceTargetAndContent_data() {
        QTest::addColumn<bool>("source");
        QTest::addColumn<bool>("targetFace");
        QTest::addColumn<bool>("content");
        QTest::newRow("nothing chosen") << false << false << false;
        QTest::newRow("a face but no target") << true << false << false;
        QTest::newRow("a target but no face") << false << true << true;
        QTest::newRow("a face and a target in which no face was found") << true << false << true;
    }

    void startSwapNeedsFaceTargetAndContent() {
        QFETCH(bool, source);
        QFETCH(bool, targetFace);
        QFETCH(bool, content);
        scriptSwap({reply(200, R"({"status": "Done"})")});
        if (source)
            model().setSourceFaces({face(1)});
        if (content)
            model().applyUpload(pickedFile("photo.jpg"),
                                targetFace ? QList{face(2)} : QList<QUrl>{}, true);

        model().startSwap();
        QTest::qWait(200);
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(m_stack->events.events().isEmpty());
        QVERIFY(InteractionManager::shared().isEmpty());
        QVERIFY(!model().pendingTask());
        QVERIFY(!QDir(historyFolder()).exists());
    }

    void swapKindAndOptionsAreSent_data() {
        QTest::addColumn<QString>("targetName");
        QTest::addColumn<SwapTask::TaskType>("taskType");
        QTest::newRow("JPG in capitals") << "photo.JPG" << SwapTask::TaskType::ImageToImage;
        QTest::newRow("MOV in capitals") << "clip.MOV" << SwapTask::TaskType::ImageToVideo;
        QTest::newRow("heic") << "photo.heic" << SwapTask::TaskType::ImageToVideo;
    }

    void swapKindAndOptionsAreSent() {
        QFETCH(QString, targetName);
        QFETCH(SwapTask::TaskType, taskType);
        // Checks that fail keep the task running; this test looks only at its start.
        m_server->setReply("/start_swap", reply(200, R"({"task_id": 42})"));
        model().settingsModel()->setIsEnhancementOn(true);
        model().settingsModel()->setIsUpgradeOn(false);
        chooseFaces(targetName);

        model().startSwap();
        QTRY_VERIFY(model().pendingTask());
        QCOMPARE(model().pendingTask()->id, 42);
        QCOMPARE(model().pendingTask()->taskType, taskType);
        QCOMPARE(SwapTask::loadPendingTask(), model().pendingTask());
        // The untouched target went into the task's history folder as its origin.
        const QString suffix = QFileInfo(targetName).suffix();
        QVERIFY(QFile::exists(
            QDir(historyFolder())
                .filePath(model().pendingTask()->folderName + "/original_content." + suffix)));

        const QByteArray body = m_server->requestsTo("/start_swap").first().body;
        QCOMPARE(formField(body, "source_num"), "1");
        QCOMPARE(formField(body, "target_num"), "2");
        QCOMPARE(formField(body, "type_swap"), SwapTask::rawValue(taskType));
        QCOMPARE(formField(body, "realistic"), "false");
        QCOMPARE(formField(body, "enhancement"), "true");
        QTRY_VERIFY(checks() >= 1);
        QCOMPARE(m_stack->events.names(), QStringList{"SWAP_STARTED"});
        verifySwapOverlay();
    }

    void pollingEndsAsTheStatusSays_data() {
        QTest::addColumn<QList<Reply>>("statuses");
        QTest::addColumn<QString>("outcome"); // "result", "failed" or "polling"
        QTest::addColumn<qsizetype>("expectedChecks");
        QTest::addColumn<AppError::Kind>("error");

        const Reply failed = reply(500, {});
        const auto status = [](const char* text) {
            return reply(200, QStringLiteral(R"({"status": "%1"})").arg(text).toUtf8());
        };
        QTest::newRow("Done at once")
            << QList{status("Done")} << "result" << qsizetype(1) << AppError::Kind::Unknown;
        QTest::newRow("three failed checks, then Done")
            << QList{failed, failed, failed, status("Done")} << "result" << qsizetype(4)
            << AppError::Kind::Unknown;
        QTest::newRow("an undecodable reply, then Done")
            << QList{reply(200, "not json"), status("Processing"), status("Done")} << "result"
            << qsizetype(3) << AppError::Kind::Unknown;
        QTest::newRow("done in lower case keeps polling")
            << QList{status("done")} << "polling" << qsizetype(0) << AppError::Kind::Unknown;
        QTest::newRow("Processing, then Error")
            << QList{status("Processing"), status("Error")} << "failed" << qsizetype(2)
            << AppError::Kind::SwapTaskFailed;
        QTest::newRow("NotFound") << QList{status("NotFound")} << "failed" << qsizetype(1)
                                  << AppError::Kind::TaskNotFound;
    }

    void pollingEndsAsTheStatusSays() {
        QFETCH(QList<Reply>, statuses);
        QFETCH(QString, outcome);
        QFETCH(qsizetype, expectedChecks);
        QFETCH(AppError::Kind, error);
        scriptSwap(statuses);
        chooseFaces();
        // The user is looking at a sheet when the swap ends.
        m_router->setSheet(Route::TargetPicker);

        model().startSwap();
        if (outcome == "result") {
            QTRY_COMPARE(m_router->path(), QList<Route>{Route::Result});
        } else if (outcome == "failed") {
            QTRY_COMPARE(dialogs().size(), 1);
        } else {
            QTRY_VERIFY(checks() >= 3);
        }
        // A few more intervals: nothing more may happen once the task has ended.
        const qsizetype checksAtEnd = checks();
        QTest::qWait(800);

        if (outcome == "result") {
            QCOMPARE(checks(), expectedChecks);
            QVERIFY(!m_router->sheet());
            QCOMPARE(m_router->path(), QList<Route>{Route::Result});
            QVERIFY(dialogs().isEmpty());
            QCOMPARE(m_stack->events.names(), (QStringList{"SWAP_STARTED", "SWAP_FINISHED"}));
            QVERIFY(model().swapResult());
            const QString folder =
                QDir(historyFolder())
                    .filePath(QFileInfo(model().swapResult()->first.toLocalFile()).dir().dirName());
            QCOMPARE(model().swapResult()->first,
                     QUrl::fromLocalFile(folder + "/original_content.jpg"));
            QCOMPARE(model().swapResult()->second,
                     QUrl::fromLocalFile(folder + "/result_content.png"));
            QFile result(model().swapResult()->second.toLocalFile());
            QVERIFY(result.open(QIODevice::ReadOnly));
            QCOMPARE(result.readAll(), pngBytes);
            QCOMPARE(m_server->requestsTo("/get_result").first().query.queryItemValue("task_id"),
                     "42");
        } else if (outcome == "failed") {
            QCOMPARE(checks(), expectedChecks);
            QCOMPARE(dialogErrorKinds(), QList{error});
            QCOMPARE(dialogs().first().body(), "error");
            const auto events = m_stack->events.events();
            QCOMPARE(events.size(), 2);
            QCOMPARE(events.last().name, "ERROR");
            QCOMPARE(events.last().properties,
                     std::optional(QVariantMap{{"error", AppError::caseName(error)}}));
            QCOMPARE(m_router->sheet(), std::optional(Route::TargetPicker));
            QVERIFY(m_router->path().isEmpty());
            QVERIFY(m_server->requestsTo("/get_result").isEmpty());
        } else {
            QVERIFY(checks() > checksAtEnd);
            QVERIFY(dialogs().isEmpty());
            QVERIFY(model().pendingTask());
            QVERIFY(storedTaskPresent());
            verifySwapOverlay();
            QVERIFY(m_router->path().isEmpty());
            QCOMPARE(m_stack->events.names(), QStringList{"SWAP_STARTED"});
            InteractionManager::shared().cancelFront();
        }
        QVERIFY(!model().pendingTask());
        QVERIFY(!storedTaskPresent());
        QVERIFY(InteractionManager::shared().isEmpty());
        QVERIFY(!model().timer());
    }

    void failedDownloadKeepsTheTaskForTheNextResume() {
        scriptSwap({reply(200, R"({"status": "Done"})")});
        m_server->setReplies("/get_result", {reply(500, {}), reply(200, pngBytes)});
        chooseFaces();
        model().startSwap();
        QTRY_COMPARE(dialogs().size(), 1);
        QTest::qWait(600);

        QCOMPARE(dialogErrorKinds(), QList{AppError::Kind::Unknown});
        QCOMPARE(checks(), 1);
        QCOMPARE(m_stack->events.names(), (QStringList{"SWAP_STARTED", "ERROR"}));
        QVERIFY(InteractionManager::shared().isEmpty());
        QVERIFY(m_router->path().isEmpty());
        const std::optional<SwapTask> task = model().pendingTask();
        QVERIFY(task);
        QCOMPARE(SwapTask::loadPendingTask(), task);

        // The next launch loads the stored task; showing the home screen resumes it.
        DialogManager::shared().dismiss();
        restart();
        QCOMPARE(model().pendingTask(), task);
        model().resumePendingTask();
        verifySwapOverlay();
        QTRY_COMPARE(m_router->path(), QList<Route>{Route::Result});

        QCOMPARE(checks(), 2);
        QCOMPARE(m_server->requestsTo("/get_result").size(), 2);
        QVERIFY(dialogs().isEmpty());
        QCOMPARE(model().swapResult()->second.fileName(), "result_content.png");
        QVERIFY(!storedTaskPresent());
        QVERIFY(InteractionManager::shared().isEmpty());
        QCOMPARE(m_stack->events.names(), (QStringList{"SWAP_STARTED", "ERROR", "SWAP_FINISHED"}));
    }

    // A service (or whatever sits on the path to it) that answers with things the app must not
    // take: face addresses elsewhere than the service, a flood of faces, a result that is not a
    // picture or a video. Entries are dropped or the general error box shows, nothing is kept,
    // and a normal swap works afterwards.
    void misbehavingServiceLeavesNothingBehind_data() {
        QTest::addColumn<QString>("step");     // which reply misbehaves
        QTest::addColumn<QStringList>("paths"); // face paths; SERVICE stands for the base address
        QTest::addColumn<QList<int>>("kept");   // the faces that must come through, any order
        QTest::addColumn<QByteArray>("result"); // the "/get_result" body

        const QStringList elsewhere{
            "file:///etc/passwd",
            "file:///home/someone/Pictures/me.png",
            "file:SERVICE/faces/3.png",
            "http://192.0.2.7/faces/4.png",
            "http://localhost:PORT/faces/5.png",
            "http://127.0.0.1:1/faces/6.png",
            "https://127.0.0.1:PORT/faces/7.png",
            "ftp://127.0.0.1:PORT/faces/8.png",
            "http://someone:secret@127.0.0.1:PORT/faces/9.png",
            "data:image/png;base64,iVBORw0KGgo=",
            "qrc:/logo/logo.svg",
            "SERVICE/faces/1.png",
        };
        for (const QString step : {"source faces", "target faces"})
            QTest::addRow("%s: local files, other hosts, ports and schemes", qPrintable(step))
                << step << elsewhere << QList<int>{1} << QByteArray();
        QTest::newRow("source faces: none on the service")
            << "source faces" << elsewhere.mid(0, elsewhere.size() - 1) << QList<int>{}
            << QByteArray();
        QStringList flood;
        QList<int> numbers;
        for (int number = 1; number <= 10000; ++number) {
            flood.append(QStringLiteral("SERVICE/faces/%1.png").arg(number));
            numbers.append(number);
        }
        QTest::newRow("source faces: ten thousand") << "source faces" << flood << numbers
                                                    << QByteArray();

        QTest::newRow("photo result: empty") << "photo result" << QStringList() << QList<int>()
                                             << QByteArray();
        QTest::newRow("photo result: a captive portal's page")
            << "photo result" << QStringList() << QList<int>()
            << QByteArray("<!DOCTYPE html><html><body>Sign in to the Wi-Fi</body></html>");
        QByteArray noise(4096, Qt::Uninitialized);
        for (qsizetype index = 0; index < noise.size(); ++index)
            noise[index] = char((index * 7919 + 13) % 251);
        QTest::newRow("photo result: random bytes")
            << "photo result" << QStringList() << QList<int>() << noise;
        QTest::newRow("photo result: a PNG signature and then junk")
            << "photo result" << QStringList() << QList<int>()
            << QByteArray::fromHex("89504e470d0a1a0a") + noise;
        QTest::newRow("photo result: a video") << "photo result" << QStringList() << QList<int>()
                                               << mp4Bytes;
        QTest::newRow("video result: a picture") << "video result" << QStringList() << QList<int>()
                                                 << pngBytes;
        QTest::newRow("video result: cut short") << "video result" << QStringList()
                                                 << QList<int>() << mp4Bytes.chopped(4);
        QTest::newRow("video result: no movie box")
            << "video result" << QStringList() << QList<int>() << mp4Bytes.left(20);
        QTest::newRow("video result: random bytes")
            << "video result" << QStringList() << QList<int>() << noise;
    }

    void misbehavingServiceLeavesNothingBehind() {
        QFETCH(QString, step);
        QFETCH(QStringList, paths);
        QFETCH(QList<int>, kept);
        QFETCH(QByteArray, result);
        const bool video = step == "video result";
        const QString service = m_server->baseURL().toString();
        const QString port = QString::number(m_server->port());

        if (step.endsWith("faces")) {
            QStringList entries;
            for (QString path : paths)
                entries.append(QStringLiteral(R"({"path": "%1"})")
                                   .arg(path.replace("SERVICE", service).replace("PORT", port)));
            const QByteArray body = R"({"data": [)" + entries.join(u',').toUtf8() + "]}";
            const bool isTarget = step == "target faces";
            const QString endpoint = isTarget ? "/upload_target_image" : "/upload_source_image";
            m_server->setReply(endpoint, reply(200, body));
            InteractionManager::shared().append(Preloader({"uploadingSource"}, false));
            model().didPickMedia(pickedFile(isTarget ? "swap_target.jpg" : "swap_source.jpg"),
                                 isTarget ? Destination::Target : Destination::Source);
            QTRY_VERIFY(InteractionManager::shared().isEmpty());

            // Kept in the order of their text, at most the first few dozen of them.
            QList<QUrl> expected;
            for (const int number : kept)
                expected.append(face(number));
            std::sort(expected.begin(), expected.end(),
                      [](const QUrl& a, const QUrl& b) { return a.toString() > b.toString(); });
            expected = expected.mid(0, SwapAPI::maxFaces);
            const std::optional<QUrl> first =
                expected.isEmpty() ? std::nullopt : std::optional(expected.first());
            if (isTarget) {
                QCOMPARE(model().selectedTargetFace(), first);
            } else {
                QCOMPARE(model().sourceFaces(), expected);
                QCOMPARE(model().selectedSourceFace(), first);
            }
            if (kept.size() > SwapAPI::maxFaces)
                QCOMPARE(model().sourceFaces().size(), SwapAPI::maxFaces);
            QVERIFY(dialogs().isEmpty());
        } else {
            scriptSwap({reply(200, R"({"status": "Done"})")});
            m_server->setReply("/get_result", reply(200, result));
            chooseFaces(video ? "clip.mp4" : "photo.jpg");
            model().startSwap();
            QTRY_COMPARE(dialogs().size(), 1);

            // The general error box; no result is kept anywhere, nothing is shown.
            QCOMPARE(dialogErrorKinds(), QList{AppError::Kind::Unknown});
            QCOMPARE(dialogs().first().body(), "error");
            QCOMPARE(m_stack->events.names(), (QStringList{"SWAP_STARTED", "ERROR"}));
            QVERIFY(InteractionManager::shared().isEmpty());
            QVERIFY(m_router->path().isEmpty());
            QVERIFY(!model().swapResult());
            // The task stays stored, as after any failed download: a later resume asks again.
            QVERIFY(model().pendingTask());
            const QString folder = model().pendingTask()->folderName;
            QVERIFY(!m_stack->files.historyItem(folder));
            QCOMPARE(QDir(historyFolder() + "/" + folder).entryList(QDir::Files),
                     QStringList{"original_content." + QString(video ? "mp4" : "jpg")});
            DialogManager::shared().dismiss();
        }

        // A normal swap afterwards, from picking both photos to the result on screen.
        m_stack->events.clear();
        m_server->setReply("/upload_source_image", reply(200, facesReply({11})));
        m_server->setReply(video ? "/upload_target_video" : "/upload_target_image",
                           reply(200, facesReply({12})));
        scriptSwap({reply(200, R"({"status": "Done"})")});
        m_server->setReply("/get_result", reply(200, video ? mp4Bytes : pngBytes));
        model().didPickMedia(pickedFile("swap_source.jpg"), Destination::Source);
        model().didPickMedia(pickedFile(video ? "swap_target.mp4" : "swap_target.jpg"),
                             Destination::Target);
        QTRY_VERIFY(model().isReadyToSwap() && model().selectedSourceFace() == face(11) &&
                    model().selectedTargetFace() == face(12));
        model().startSwap();
        QTRY_COMPARE(m_router->path(), QList<Route>{Route::Result});
        QVERIFY(dialogs().isEmpty());
        QFile saved(model().swapResult()->second.toLocalFile());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), video ? mp4Bytes : pngBytes);
        QCOMPARE(m_stack->events.names(), (QStringList{"SWAP_STARTED", "SWAP_FINISHED"}));
    }

    void cancelStopsPollingSilently_data() {
        QTest::addColumn<Reply>("status");
        QTest::newRow("between checks") << reply(200, R"({"status": "Processing"})");
        QTest::newRow("a check in flight that answers Error")
            << reply(200, R"({"status": "Error"})", 300);
    }

    void cancelStopsPollingSilently() {
        QFETCH(Reply, status);
        m_imagePolling = m_videoPolling = 400ms;
        restart();
        scriptSwap({status});
        chooseFaces();
        model().startSwap();
        QVERIFY(m_server->waitForRequests(2)); // the swap request and the first check
        QCOMPARE(checks(), 1);

        // The overlay's close button.
        InteractionManager::shared().cancelFront();
        QVERIFY(InteractionManager::shared().isEmpty());
        QVERIFY(!model().pendingTask());
        QVERIFY(!storedTaskPresent());

        QTest::qWait(1000);
        QCOMPARE(checks(), 1);
        QVERIFY(dialogs().isEmpty());
        QCOMPARE(m_stack->events.names(), QStringList{"SWAP_STARTED"});
        QVERIFY(m_router->path().isEmpty());
    }

    void leftBehindSwapLeavesTheNextOneAlone_data() {
        QTest::addColumn<QString>("firstAnswers");
        QTest::addColumn<QByteArray>("firstStatus"); // what the first task would answer at once

        QTest::newRow("first answers before the second, its task Done")
            << "before the second" << QByteArray("Done");
        QTest::newRow("first answers before the second, its task Error")
            << "before the second" << QByteArray("Error");
        QTest::newRow("first answers while the second polls, its task Done")
            << "while the second polls" << QByteArray("Done");
        QTest::newRow("first answers while the second polls, its task Error")
            << "while the second polls" << QByteArray("Error");
        QTest::newRow("no second swap") << "with no second swap" << QByteArray("Done");
    }

    // The user cancels while "/start_swap" is slow, then starts the swap again.
    void leftBehindSwapLeavesTheNextOneAlone() {
        QFETCH(QString, firstAnswers);
        QFETCH(QByteArray, firstStatus);
        const bool secondSwap = firstAnswers != "with no second swap";
        const bool secondAnswersFirst = firstAnswers == "while the second polls";

        // The second task is still processing until the first swap's reply has been dealt with.
        const auto firstDealtWith = std::make_shared<bool>(false);
        m_server->setHandler("/check_status", [=](const TestHttpServer::Request& request) {
            const QByteArray status = request.query.queryItemValue("task_id") == "1"
                                          ? firstStatus
                                          : QByteArray(*firstDealtWith ? "Done" : "Processing");
            return reply(200, R"({"status": ")" + status + R"("})");
        });
        m_server->setHandler("/get_result", [](const TestHttpServer::Request& request) {
            return reply(200, pngBytes + "result of task " +
                                  request.query.queryItemValue("task_id").toUtf8());
        });
        const QByteArray secondTask = R"({"task_id": 2})";
        m_server->setReplies("/start_swap", {heldReply(200, R"({"task_id": 1})"),
                                             secondAnswersFirst ? reply(200, secondTask)
                                                                : heldReply(200, secondTask)});
        RepliesReceived swapReplies("/start_swap");
        const PublishedOnMainThread publishedOnMainThread(model(), *m_router);
        chooseFaces();

        model().startSwap();
        QTRY_COMPARE(m_server->heldCount(), 1);
        InteractionManager::shared().cancelFront();
        if (secondSwap) {
            model().startSwap();
            QTRY_COMPARE(m_server->requestsTo("/start_swap").size(), 2);
        }
        if (secondAnswersFirst)
            QTRY_VERIFY(checks() >= 1);

        m_server->releaseHeld(1);
        QTRY_COMPARE(swapReplies.count(), secondAnswersFirst ? 2 : 1);
        // The first swap's reply is dealt with, and nothing of the second was touched.
        if (secondAnswersFirst) {
            QCOMPARE(model().pendingTask()->id, 2);
            QCOMPARE(SwapTask::loadPendingTask()->id, 2);
            verifySwapOverlay();
        } else if (secondSwap) {
            QVERIFY(!model().pendingTask());
            QVERIFY(!storedTaskPresent());
            verifySwapOverlay();
        } else {
            // Cancelled with no swap since: the task stays stored, to be resumed, and is not
            // followed now.
            QCOMPARE(model().pendingTask()->id, 1);
            QCOMPARE(SwapTask::loadPendingTask()->id, 1);
            QVERIFY(InteractionManager::shared().isEmpty());
            QTest::qWait(600);
            QCOMPARE(checks(), 0);
            QVERIFY(dialogs().isEmpty());
            return;
        }
        *firstDealtWith = true;
        m_server->releaseHeld();

        QTRY_COMPARE(m_router->path(), QList<Route>{Route::Result});
        // A few more intervals: nothing of the first swap comes late.
        QTest::qWait(600);
        QCOMPARE(m_router->path(), QList<Route>{Route::Result});
        for (const auto& request :
             m_server->requestsTo("/check_status") + m_server->requestsTo("/get_result"))
            QCOMPARE(request.query.queryItemValue("task_id"), "2");
        QFile result(model().swapResult()->second.toLocalFile());
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(result.readAll(), pngBytes + "result of task 2");
        QVERIFY(dialogs().isEmpty());
        QVERIFY(!model().pendingTask());
        QVERIFY(!storedTaskPresent());
        QVERIFY(InteractionManager::shared().isEmpty());
        QCOMPARE(m_stack->events.names(), (QStringList{"SWAP_STARTED", "SWAP_STARTED", "SWAP_FINISHED"}));
        QVERIFY(publishedOnMainThread());
    }

    // A pick of the largest size accepted is read while the main thread goes on.
    void largeUploadIsReadOffTheMainThread() {
        m_server->setReply("/upload_target_video", reply(200, facesReply({5})));
        const qsizetype size = SwapAPI::uploadLimit;
        const auto picked = m_stack->files.saveTarget(QByteArray(size, 'a'), "swap_target.mp4");
        QVERIFY(picked);
        const PublishedOnMainThread publishedOnMainThread(model(), *m_router);
        QObject context;
        QStringList order;
        connect(m_server.get(), &TestHttpServer::requestReceived, &context,
                [&] { order.append("upload received"); });

        // Worker threads wait for the main thread's next tick, which rewrites the picked file:
        // an upload read on the main thread would carry the bytes from before the tick.
        BusyThreadPool pool;
        QTimer::singleShot(0, &context, [&] {
            order.append("tick");
            QFile file(picked->toLocalFile());
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(QByteArray(size, 'b'));
            pool.release();
        });
        InteractionManager::shared().append(Preloader({"uploadingTargetVid"}, false));
        model().didPickMedia(*picked, Destination::Target);
        order.append("picked");
        // 30 MiB through a sanitizer build on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(InteractionManager::shared().isEmpty(), 60000);

        QCOMPARE(order, (QStringList{"picked", "tick", "upload received"}));
        const auto uploads = m_server->requestsTo("/upload_target_video");
        QCOMPARE(uploads.size(), 1);
        QVERIFY(uploads.first().body.contains(QByteArray(size, 'b')));
        QCOMPARE(model().content(), std::optional(*picked));
        QCOMPARE(model().selectedTargetFace(), std::optional(face(5)));
        QVERIFY(dialogs().isEmpty());
        QVERIFY(publishedOnMainThread());
    }

    void resultIsWrittenOffTheMainThread() {
        scriptSwap({heldReply(200, R"({"status": "Done"})")});
        RepliesReceived downloads("/get_result");
        const PublishedOnMainThread publishedOnMainThread(model(), *m_router);
        chooseFaces();
        model().startSwap();
        QTRY_COMPARE(m_server->heldCount(), 1);
        const QString result =
            QDir(historyFolder())
                .filePath(model().pendingTask()->folderName + "/result_content.png");

        BusyThreadPool pool;
        m_server->releaseHeld();
        QTRY_COMPARE(downloads.count(), 1);
        // The download is in; the main thread has gone on while the write waits for a worker.
        QVERIFY(!QFile::exists(result));
        QVERIFY(m_router->path().isEmpty());
        pool.release();

        QTRY_COMPARE(m_router->path(), QList<Route>{Route::Result});
        QCOMPARE(model().swapResult()->second, QUrl::fromLocalFile(result));
        QFile written(result);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), pngBytes);
        QVERIFY(publishedOnMainThread());
    }

    void deleteAllContent_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("swapUnderWay"); // a cancelled swap whose request is still out
        QTest::newRow("the service deletes") << 200 << false;
        QTest::newRow("the service fails") << 500 << false;
        QTest::newRow("the service deletes while a cancelled swap's request is out") << 200 << true;
    }

    void deleteAllContent() {
        QFETCH(int, status);
        QFETCH(bool, swapUnderWay);
        m_server->setReply("/delete_content", reply(status, R"({"text": "ok"})"));
        // A deleted task is unknown to the service.
        m_server->setReply("/check_status", reply(200, R"({"status": "NotFound"})"));
        m_server->setReply("/start_swap", heldReply(200, R"({"task_id": 43})"));
        RepliesReceived swapReplies("/start_swap");
        const auto folder = m_stack->files.createHistoryItemNow(pickedFile("swap_target.jpg"));
        QVERIFY(folder);
        QVERIFY(m_stack->files.saveResult(pngBytes, *folder, "png"));
        // A swap left pending by an earlier run of the app, not followed now.
        const SwapTask pending{42, *folder, SwapTask::TaskType::ImageToImage};
        SwapTask::savePendingTask(pending);
        restart();
        chooseFaces();
        if (swapUnderWay) {
            model().startSwap();
            QTRY_COMPARE(m_server->heldCount(), 1);
            InteractionManager::shared().cancelFront();
        }
        m_stack->events.clear();

        model().deleteAllContent();
        QCOMPARE(InteractionManager::shared().front().messages(), QStringList{"deleting"});
        QTRY_VERIFY(InteractionManager::shared().isEmpty());
        if (swapUnderWay) {
            m_server->releaseHeld();
            QTRY_COMPARE(swapReplies.count(), 1);
        }

        const auto events = m_stack->events.events();
        QCOMPARE(events.first().name, "BUTTON_TAPPED");
        QCOMPARE(events.first().properties,
                 std::optional(QVariantMap{{"Button Name", "Delete content"}}));
        if (status == 200) {
            QTRY_VERIFY(!QDir(targetFolder()).exists());
            QVERIFY(!QDir(historyFolder()).exists());
            QVERIFY(m_stack->files.historyFolders().isEmpty());
            QVERIFY(model().sourceFaces().isEmpty());
            QVERIFY(!model().selectedSourceFace());
            QVERIFY(!model().selectedTargetFace());
            QVERIFY(!model().content());
            QVERIFY(dialogs().isEmpty());
            QCOMPARE(events.size(), 1);
            QVERIFY(!model().pendingTask());
            QVERIFY(!storedTaskPresent());
            // The next start has nothing to resume: no overlay, no status check, no box.
            restart();
            QVERIFY(!model().hasPendingTask());
            model().resumePendingTask();
            QVERIFY(InteractionManager::shared().isEmpty());
            QTest::qWait(300);
            QCOMPARE(checks(), 0);
            QVERIFY(dialogs().isEmpty());
        } else {
            QCOMPARE(dialogErrorKinds(), QList{AppError::Kind::Unknown});
            QCOMPARE(events.size(), 2);
            QCOMPARE(events.last().name, "ERROR");
            QVERIFY(m_stack->files.historyItem(*folder));
            QVERIFY(QFile::exists(model().content()->toLocalFile()));
            QCOMPARE(model().sourceFaces(), QList<QUrl>{face(1)});
            QVERIFY(model().isReadyToSwap());
            QCOMPARE(model().pendingTask(), std::optional(pending));
            QCOMPARE(SwapTask::loadPendingTask(), std::optional(pending));
        }
    }
};

QTEST_GUILESS_MAIN(SwapModelTest)
#include "tst_swapmodel.moc"
