#include "errors/AppError.h"
#include "errors/Dialog.h"
#include "errors/DialogManager.h"
#include "navigation/InteractionManager.h"
#include "shell/AppSetup.h"
#include "shell/Pellora.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(PelloraPlugin)

using namespace std::chrono_literals;

// The real window: its size, its dark background, the current top-level view, and the loading
// overlay above whatever view is up.
class WindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    struct Root {
        explicit Root(std::chrono::milliseconds splashMinimum)
            : entry({.splashMinimum = splashMinimum}) {}

        Pellora entry;
        QQmlApplicationEngine engine;
        QQuickWindow* window = nullptr;
    };

    // The app as main() loads it; only the splash's floor is the test's own.
    static std::unique_ptr<Root> load(std::chrono::milliseconds splashMinimum = 60s) {
        auto root = std::make_unique<Root>(splashMinimum);
        root->engine.setInitialProperties(
            {{QStringLiteral("entry"), QVariant::fromValue(&root->entry)}});
        root->engine.load(QUrl(QStringLiteral("qrc:/Pellora/qml/Main.qml")));
        root->window = qobject_cast<QQuickWindow*>(root->engine.rootObjects().value(0));
        return root;
    }

    static QQuickItem* item(QQuickWindow* window, const QString& name) {
        return window->findChild<QQuickItem*>(name);
    }

    // The top-level view on screen: the current view's objectName, when it is drawn live.
    static QString shownView(QQuickWindow* window) {
        auto* loader = item(window, QStringLiteral("currentView"));
        auto* view = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
        return view && view->isVisible() ? view->objectName() : QString();
    }

    static QQuickItem* loadingOverlay(QQuickWindow* window) {
        return item(window, QStringLiteral("loadingOverlay"));
    }

    // The title of the loading screen on screen; empty when none is.
    static QString loadingTitle(QQuickWindow* window) {
        auto* overlay = loadingOverlay(window);
        auto* fade = overlay ? overlay->property("overlayItem").value<QQuickItem*>() : nullptr;
        if (!fade || !fade->isVisible())
            return {};
        for (auto* screen : fade->childItems()) {
            const QVariant title = screen->property("title");
            if (title.isValid())
                return title.toString();
        }
        return {};
    }

    // The body of an alert drawn anywhere in the window; empty when none is.
    static QString alertBody(QQuickWindow* window) {
        const auto bodies = window->findChildren<QQuickItem*>(
            QStringLiteral("alertBody"));
        for (auto* body : bodies) {
            if (body->isVisible())
                return body->property("text").toString();
        }
        return {};
    }

private slots:
    void initTestCase() {
        TestEnvironment::name(QStringLiteral("tst_window"));
        TestEnvironment::redirectSettings(dir.path());
        AppSetup::prepare(*QCoreApplication::instance());
    }

    void init() { QSettings().clear(); }

    void cleanup() {
        while (!DialogManager::shared().isEmpty())
            DialogManager::shared().dismiss();
        InteractionManager::shared().clear();
    }

    void launch_data() {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<QString>("next");
        QTest::addColumn<AppCoordinator::AppView>("view");
        QTest::newRow("first launch")
            << false << "onboarding" << AppCoordinator::AppView::Onboarding;
        QTest::newRow("later launch") << true << "main" << AppCoordinator::AppView::Main;
    }
    void launch() {
        QFETCH(bool, onboarded);
        QFETCH(QString, next);
        QFETCH(AppCoordinator::AppView, view);
        if (onboarded)
            QSettings().setValue(QStringLiteral("isOnboarded"), true);

        auto root = load(AppServices().splashMinimum);
        QVERIFY(root->window);
        QCOMPARE(root->window->size(), QSize(390, 844));
        QVERIFY(root->window->minimumSize().width() <= 360);
        QVERIFY(root->window->color().lightnessF() < 0.1);

        QCOMPARE(shownView(root->window), QStringLiteral("splash"));
        QTRY_COMPARE_WITH_TIMEOUT(shownView(root->window), next, 15000);
        QCOMPARE(root->entry.coordinator()->currentView(), view);
    }

    void finishingTheOnboardingShowsMain() {
        auto root = load();
        QVERIFY(root->window);
        root->entry.coordinator()->updateCurrentView();
        QCOMPARE(shownView(root->window), QStringLiteral("onboarding"));
        root->entry.coordinator()->finishOnboarding();
        // The home screen loads its faces at once, under the loading screen for a moment.
        QTRY_COMPARE(shownView(root->window), QStringLiteral("main"));
        QVERIFY(QSettings().value(QStringLiteral("isOnboarded")).toBool());
    }

    // One preloader covers the splash; clearing the queue takes the loading screen away at
    // once. Two: the first is shown, then the second when the first is removed.
    void loadingOverlayOverTheSplash() {
        auto root = load();
        QVERIFY(root->window);
        QCOMPARE(shownView(root->window), QStringLiteral("splash"));
        QCOMPARE(loadingTitle(root->window), QString());

        const Preloader first({QStringLiteral("First")}, false);
        const Preloader second({QStringLiteral("Second"), QStringLiteral("more")}, true);
        InteractionManager::shared().append(first);
        QTRY_COMPARE(loadingTitle(root->window), QStringLiteral("First"));
        // Covered: the splash is no longer live under the loading screen.
        QCOMPARE(shownView(root->window), QString());

        InteractionManager::shared().append(second);
        QCOMPARE(loadingTitle(root->window), QStringLiteral("First"));
        InteractionManager::shared().removeAll(first);
        QTRY_COMPARE(loadingTitle(root->window), QStringLiteral("Second"));

        InteractionManager::shared().clear();
        QCOMPARE(loadingTitle(root->window), QString());
        QCOMPARE(shownView(root->window), QStringLiteral("splash"));
    }

    // The splash and the onboarding pages draw no dialogs: one queued meanwhile appears once
    // the main shell is up.
    void dialogQueuedDuringTheSplashWaitsForTheShell() {
        auto root = load();
        QVERIFY(root->window);
        // The start-up sequence may queue a box of its own (no service here); whichever is in
        // front must wait.
        DialogManager::shared().append(Dialog::success(QStringLiteral("Queued early")));
        QTest::qWait(200);
        QCOMPARE(alertBody(root->window), QString());

        root->entry.coordinator()->updateCurrentView();
        QCOMPARE(shownView(root->window), QStringLiteral("onboarding"));
        QTest::qWait(200);
        QCOMPARE(alertBody(root->window), QString());

        root->entry.coordinator()->finishOnboarding();
        QTRY_VERIFY(!alertBody(root->window).isEmpty());
        QCOMPARE(alertBody(root->window), DialogManager::shared().front().body());
    }
};

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
