// Whole swaps through the real service: pellora-server on a free loopback port with a temporary
// data folder, real face photos, the real network manager and the real secure store.
#include "errors/DialogManager.h"
#include "navigation/InteractionManager.h"
#include "navigation/Router.h"
#include "service/KeychainStorageManager.h"
#include "service/NetworkManager.h"
#include "service/SwapAPI.h"
#include "shell/AppCoordinator.h"
#include "shell/SettingsModel.h"
#include "shell/StartUp.h"
#include "storage/FSManager.h"
#include "support/EventLog.h"
#include "support/PelloraServerProcess.h"
#include "support/ReadFile.h"
#include "support/ServiceStack.h"
#include "support/TestEnvironment.h"
#include "workflow/SwapModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace std::chrono_literals;
using Route = Router::Route;
using Destination = MediaContent::Destination;

namespace {

// Face detection and swapping run on the CPU, and slower still in a sanitizer build.
constexpr int serviceTimeoutMs = 240000;

QString photoPath(const QString& name) {
    return QDir(qEnvironmentVariable("PELLORA_TEST_PHOTOS")).filePath(name);
}

} // namespace

class SwapIntegrationTest : public QObject {
    Q_OBJECT

    PelloraServerProcess m_server;
    std::unique_ptr<ServiceStack> m_stack;

    // No splash wait, and a status check every quarter of a second.
    AppServices services() {
        AppServices services = m_stack->services();
        services.splashMinimum = 0ms;
        services.imagePolling = services.videoPolling = 250ms;
        return services;
    }

    // Launch: the start-up sequence gets the token and the splash makes way.
    void launch() {
        SettingsModel settings;
        AppCoordinator coordinator(&settings);
        QCoro::waitFor(startUp(&coordinator, services()));
        QVERIFY(m_stack->network.commonHeaders().contains("token"));
        QTRY_COMPARE(coordinator.currentView(), AppCoordinator::AppView::Onboarding);
    }

    // The user picks a source photo and a target photo, as the media picker hands them over.
    void pickSourceAndTarget(SwapModel& model) {
        const auto source =
            m_stack->files.saveTarget(readFile(photoPath("grace_hopper.jpg")), "swap_source.jpg");
        QVERIFY(source);
        InteractionManager::shared().append(Preloader({"uploadingSource"}, false));
        model.didPickMedia(*source, Destination::Source);
        QTRY_VERIFY_WITH_TIMEOUT(!model.sourceFaces().isEmpty(), serviceTimeoutMs);
        QCOMPARE(model.selectedSourceFace(), std::optional(model.sourceFaces().first()));
        QTRY_VERIFY(InteractionManager::shared().isEmpty());

        const auto target =
            m_stack->files.saveTarget(readFile(photoPath("astronaut.png")), "swap_target.png");
        QVERIFY(target);
        model.didPickMedia(*target, Destination::Target);
        QTRY_VERIFY_WITH_TIMEOUT(model.selectedTargetFace(), serviceTimeoutMs);
        QCOMPARE(model.content(), target);
        QVERIFY(model.isReadyToSwap());
        QVERIFY(DialogManager::shared().isEmpty());
    }

    static void verifyResult(const Router& router) {
        const SwapModel& model = *router.swapModel();
        QVERIFY(!router.sheet());
        QCOMPARE(router.path(), QList<Route>{Route::Result});
        QVERIFY(model.swapResult());
        const auto [origin, result] = *model.swapResult();
        QCOMPARE(origin.fileName(), QStringLiteral("original_content.png"));
        QCOMPARE(result.fileName(), QStringLiteral("result_content.png"));
        QCOMPARE(QFileInfo(origin.toLocalFile()).dir(), QFileInfo(result.toLocalFile()).dir());
        QCOMPARE(readFile(origin.toLocalFile()), readFile(photoPath("astronaut.png")));
        // A real picture of the target's size, and not the target itself.
        QImageReader reader(result.toLocalFile());
        QCOMPARE(reader.format(), QByteArray("png"));
        QCOMPARE(reader.size(), QImageReader(photoPath("astronaut.png")).size());
        QVERIFY(readFile(result.toLocalFile()) != readFile(origin.toLocalFile()));

        QVERIFY(!model.pendingTask());
        QVERIFY(!QSettings().contains(QStringLiteral("pending_task")));
        QVERIFY(!model.timer());
        QVERIFY(InteractionManager::shared().isEmpty());
        QVERIFY(DialogManager::shared().isEmpty());
    }

private slots:
    void initTestCase() {
        if (PelloraServerProcess::binaryPath().isEmpty())
            QSKIP("PELLORA_SERVER_BIN is not set (the service is not part of this build)");
        if (!QFile::exists(photoPath("astronaut.png")) ||
            !QFile::exists(photoPath("grace_hopper.jpg")))
            QSKIP("no test photos: set PELLORA_TEST_PHOTOS (server/tests/fetch-test-photos.sh)");
        TestEnvironment::name(QStringLiteral("tst_swapintegration"));
        QSettings().clear();

        QVERIFY(m_server.start());
        m_stack = std::make_unique<ServiceStack>(
            m_server.baseURL(),
            "pellora-tst-integration-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
        QVERIFY(m_stack->folder.isValid());
        if (!QCoro::waitFor(m_stack->keychain.set("probe", "1")))
            QSKIP("no Secret Service here: scripts/test.sh runs this inside one");
    }

    void cleanupTestCase() {
        m_stack.reset();
        m_server.stop();
    }

    void init() { m_stack->events.clear(); }

    void cleanup() {
        if (QTest::currentTestFailed())
            qWarning().noquote() << "service log:\n" << m_server.errorOutput();
    }

    void wholePhotoSwapFromColdStart() {
        launch();
        Router router(DialogManager::shared(), services());
        SwapModel& model = *router.swapModel();
        QVERIFY(!model.pendingTask());
        pickSourceAndTarget(model);

        // The swap ends while the user looks at a sheet.
        router.setSheet(Route::Settings);
        model.startSwap();
        QCOMPARE(InteractionManager::shared().front().messages(),
                 (QStringList{"doingMagic", "swapSubtitle"}));
        QTRY_VERIFY_WITH_TIMEOUT(!router.path().isEmpty() || !DialogManager::shared().isEmpty(),
                                 serviceTimeoutMs);
        verifyResult(router);
        QCOMPARE(m_stack->events.names(), (QStringList{"SWAP_STARTED", "SWAP_FINISHED"}));
    }

    void restartInTheMiddleOfASwap() {
        launch();
        std::optional<SwapTask> started;
        {
            Router router(DialogManager::shared(), services());
            SwapModel& model = *router.swapModel();
            pickSourceAndTarget(model);
            // A photo swap is done by the first status check: the service is held still as soon
            // as the task is stored, so that the app ends before it hears of the result.
            connect(&model, &SwapModel::pendingTaskChanged, this,
                    [this, &model] {
                        if (model.pendingTask())
                            m_server.pause();
                    },
                    Qt::DirectConnection);
            model.startSwap();
            QTRY_VERIFY_WITH_TIMEOUT(model.pendingTask(), serviceTimeoutMs);
            started = model.pendingTask();
            // The app ends here, with the service still at work.
        }
        m_server.resume();
        QCOMPARE(SwapTask::loadPendingTask(), started);
        InteractionManager::shared().clear();

        Router router(DialogManager::shared(), services());
        SwapModel& model = *router.swapModel();
        QCOMPARE(model.pendingTask(), started);
        // The home screen comes up with a pending task.
        model.resumePendingTask();
        QVERIFY(!InteractionManager::shared().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!router.path().isEmpty() || !DialogManager::shared().isEmpty(),
                                 serviceTimeoutMs);
        verifyResult(router);
        QCOMPARE(QFileInfo(model.swapResult()->second.toLocalFile()).dir().dirName(),
                 started->folderName);
        QCOMPARE(m_stack->events.names(), (QStringList{"SWAP_STARTED", "SWAP_FINISHED"}));
    }
};

QTEST_GUILESS_MAIN(SwapIntegrationTest)
#include "tst_swapintegration.moc"
