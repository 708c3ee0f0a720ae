// The start-up sequence against a scriptable service and the real secure store.
#include "errors/Dialog.h"
#include "errors/DialogManager.h"
#include "service/KeychainStorageManager.h"
#include "service/NetworkManager.h"
#include "service/SwapAPI.h"
#include "shell/AppCoordinator.h"
#include "shell/SettingsModel.h"
#include "shell/StartUp.h"
#include "storage/FSManager.h"
#include "support/EventLog.h"
#include "support/ServiceStack.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace std::chrono_literals;
using AppView = AppCoordinator::AppView;

// Each test gets from init a fresh server, a service stack with its own uniquely named secure
// store, a settings model and a coordinator, and cleanup tears them down.
class StartUpTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<ServiceStack> m_stack;
    std::unique_ptr<SettingsModel> m_settings;
    // Built over m_settings, which must outlive it; cleanup resets the coordinator first for that
    // reason.
    std::unique_ptr<AppCoordinator> m_coordinator;

    // Copies the stack's services with only the splash floor changed, so each test chooses how
    // long the splash must stay.
    AppServices services(std::chrono::milliseconds splashMinimum) {
        AppServices services = m_stack->services();
        services.splashMinimum = splashMinimum;
        return services;
    }
    // The secure store works here (a Secret Service is reachable and unlocked).
    bool secureStoreWorks() {
        // Writes a probe value and reports whether it succeeded; when it fails, the token test
        // that needs the store is skipped.
        return QCoro::waitFor(m_stack->keychain.set(QStringLiteral("probe"), QStringLiteral("1")))
            .has_value();
    }

private slots:
    void initTestCase() {
        TestEnvironment::name(QStringLiteral("tst_startup"));
        // The shipped floor; this suite hands in shorter ones.
        QCOMPARE(AppServices().splashMinimum, 2920ms);
    }

    void init() {
        QSettings().clear();
        // Dialogs live in a shared manager across tests, so queued ones are dismissed until none
        // remain before each test counts its own.
        while (!DialogManager::shared().isEmpty())
            DialogManager::shared().dismiss();
        // A new server per test, so replies and recorded requests never carry over from an earlier
        // test.
        m_server = std::make_unique<TestHttpServer>();
        // A store of our own per test: no token in it yet.
        m_stack = std::make_unique<ServiceStack>(
            m_server->baseURL(),
            "pellora-tst-startup-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
        m_settings = std::make_unique<SettingsModel>();
        m_coordinator = std::make_unique<AppCoordinator>(m_settings.get());
    }

    void cleanup() {
        // Teardown runs in reverse of the order init built these objects.
        m_coordinator.reset();
        m_settings.reset();
        m_stack.reset();
        m_server.reset();
    }

    void tokenBecomesTheHeaderOfLaterRequests() {
        if (!secureStoreWorks())
            QSKIP("no Secret Service here: scripts/test.sh runs this inside one");
        // A 200 reply with a text member is taken as the token.
        m_server->setReply("/sign_up_mobile", {200, R"({"text": "token-1"})", {}, 0});

        // waitFor returns when start-up itself ends, but the view may switch later, hence the
        // retrying comparison.
        QCoro::waitFor(startUp(m_coordinator.get(), services(100ms)));
        QCOMPARE(m_stack->network.commonHeaders().value("token"), QStringLiteral("token-1"));
        QTRY_COMPARE(m_coordinator->currentView(), AppView::Onboarding);
        QVERIFY(DialogManager::shared().isEmpty());
        QVERIFY(m_stack->events.events().isEmpty());

        // The next launch takes the stored token without asking the service.
        NetworkManager nextLaunch(m_server->baseURL());
        // A new network manager with no headers, over the same secure store and files, acts as a
        // later launch.
        SwapAPI nextAPI(nextLaunch, m_stack->keychain, m_stack->files);
        // Onboarding is marked done, so the later launch must end on Main.
        m_settings->setIsOnboraded(true);
        AppCoordinator nextCoordinator(m_settings.get());
        QCoro::waitFor(startUp(&nextCoordinator, {.api = &nextAPI,
                                                  .network = &nextLaunch,
                                                  .dialogs = &DialogManager::shared(),
                                                  .events = &m_stack->events.manager(),
                                                  .splashMinimum = 100ms}));
        QCOMPARE(nextLaunch.commonHeaders().value("token"), QStringLiteral("token-1"));
        QTRY_COMPARE(nextCoordinator.currentView(), AppView::Main);
        // Only the first launch asked the service for a token.
        QCOMPARE(m_server->requestsTo("/sign_up_mobile").size(), 1);
    }

    void tokenFailureIsReportedOnceAndStartUpGoesOn() {
        m_settings->setIsOnboraded(true);
        // Status 500 with no body and no delay.
        m_server->setReply("/sign_up_mobile", {500, {}, {}, 0});

        QCoro::waitFor(startUp(m_coordinator.get(), services(100ms)));
        // A token failure does not stop start-up: the view still moves on to Main.
        QTRY_COMPARE(m_coordinator->currentView(), AppView::Main);

        QVERIFY(!m_stack->network.commonHeaders().contains("token"));
        const QList<Dialog> dialogs = DialogManager::shared().dialogs();
        // The failure is shown once, with the generic body, and its kind marks an authentication
        // failure.
        QCOMPARE(dialogs.size(), 1);
        const AppError shown = dialogs.first().appError();
        QCOMPARE(shown.kind(), AppError::Kind::AuthenticationFailed);
        QCOMPARE(dialogs.first().body(), QStringLiteral("error"));
        // The box carries the caught error in its textual form, as does the one event.
        QVERIFY(shown.text().startsWith(QStringLiteral("authenticationFailed(")));
        const auto events = m_stack->events.events();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().name, QStringLiteral("ERROR"));
        // The single logged event carries the same error text as the dialog.
        QCOMPARE(events.first().properties, std::optional(QVariantMap{{"error", shown.text()}}));
    }

    void decisionWaitsForTheFloorButNotLonger_data() {
        QTest::addColumn<int>("tokenDelayMs");
        QTest::addColumn<int>("floorMs");
        // Row one fails the token at once under a 1500 ms floor; row two takes 800 ms, longer than
        // its 200 ms floor.
        QTest::newRow("a fast token waits for the floor") << 0 << 1500;
        QTest::newRow("a slow token decides at once") << 800 << 200;
    }

    void decisionWaitsForTheFloorButNotLonger() {
        QFETCH(int, tokenDelayMs);
        QFETCH(int, floorMs);
        // A failing token request keeps this independent of the secure store.
        m_server->setReply("/sign_up_mobile", {500, {}, {}, tokenDelayMs});

        QElapsedTimer sinceStart;
        sinceStart.start();
        QCoro::waitFor(startUp(m_coordinator.get(), services(std::chrono::milliseconds(floorMs))));
        // Measured after start-up returns; on a slow machine the floor may already be over, so the
        // Splash check below runs only when it is not.
        const bool floorPassed = sinceStart.elapsed() >= floorMs;
        if (tokenDelayMs < floorMs) {
            // The token step is over, but the splash stays until the floor.
            if (!floorPassed)
                QCOMPARE(m_coordinator->currentView(), AppView::Splash);
            // Five seconds beyond the floor allows for scheduling delays.
            QTRY_COMPARE_WITH_TIMEOUT(m_coordinator->currentView(), AppView::Onboarding,
                                      floorMs + 5000);
        } else {
            // Past the floor already: the decision comes with the next turn of the event loop.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QCOMPARE(m_coordinator->currentView(), AppView::Onboarding);
        }
        // In both rows the failing token leaves exactly one dialog.
        QCOMPARE(DialogManager::shared().dialogs().size(), 1);
    }
};

QTEST_GUILESS_MAIN(StartUpTest)
#include "tst_startup.moc"
