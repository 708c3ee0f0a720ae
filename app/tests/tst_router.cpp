/*
 * Exercises the Router against a service stack that points at a closed local port, so nothing
 * reaches the network. The router tests each build their own Router from the shared dialog manager
 * and the stack's services. They then check its navigation path, its single optional sheet, and
 * the bridge between that sheet and the QVariant the view binds to. They also check the swap and
 * settings models it hands out. The route-title rows run through a data-driven pair, while the
 * finished-swap and showResult tests check that presenting a result closes any sheet before
 * pushing Result onto the path.
 */
#include "errors/DialogManager.h"
#include "navigation/Route.h"
#include "navigation/Router.h"
#include "service/KeychainStorageManager.h"
#include "service/NetworkManager.h"
#include "service/SwapAPI.h"
#include "shell/SettingsModel.h"
#include "storage/FSManager.h"
#include "support/EventLog.h"
#include "support/ServiceStack.h"
#include "support/TestEnvironment.h"
#include "workflow/SwapModel.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using Route = Router::Route;

// QSettings is cleared once in initTestCase and not before each test, so a switch written by one
// test, such as the upgrade flag, is still stored when later tests run.
class RouterTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceStack> m_stack;

    // Returns the stack's services by value; m_stack must exist, so this is usable only after
    // initTestCase has built it.
    AppServices services() { return m_stack->services(); }

private slots:
    void initTestCase() {
        TestEnvironment::name(QStringLiteral("tst_router"));
        QSettings().clear();
        // Nothing here reaches the service; a closed port makes sure of it.
        m_stack = std::make_unique<ServiceStack>(QUrl(QStringLiteral("http://127.0.0.1:9")),
                                                 QStringLiteral("pellora-tst-router"));
        // A failed check in initTestCase stops the whole class, which is wanted since every router
        // test below depends on this stack.
        QVERIFY(m_stack->folder.isValid());
    }

    void routeTitles_data() {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("title");
        // No translation is loaded, so each lookup shows its key.
        QTest::newRow("swap") << Route::Swap << QString();
        QTest::newRow("result") << Route::Result << QString();
        QTest::newRow("targetPicker") << Route::TargetPicker << "swapTarget";
        QTest::newRow("sourcePicker") << Route::SourcePicker << "sourceFace";
        QTest::newRow("settings") << Route::Settings << "settings";
        QTest::newRow("history") << Route::History << "swapHistory";
    }

    void routeTitles() {
        QFETCH(Route, route);
        QFETCH(QString, title);
        // Routes::title is a free lookup, so these rows need no Router instance.
        QCOMPARE(Routes::title(route), title);
    }

    void startsEmptyAndOwnsItsModels() {
        // A fresh router has an empty path and no sheet, and its swap model must share the
        // router's own settings model and the shared dialog manager, which the address comparisons
        // check by identity.
        Router router(DialogManager::shared(), services());
        QVERIFY(router.path().isEmpty());
        QVERIFY(!router.sheet());
        QVERIFY(!router.sheetVariant().isValid());
        QCOMPARE(router.swapModel()->settingsModel(), router.settingsModel());
        QCOMPARE(&router.swapModel()->dialogManager(), &DialogManager::shared());

        // The router's settings model reads and writes the same stored switches as any other.
        SettingsModel shellSettings;
        // Writing through the router's model and reading through an independent one, then the
        // reverse, shows both go to the same stored value.
        router.settingsModel()->setIsUpgradeOn(false);
        QCOMPARE(shellSettings.isUpgradeOn(), false);
        shellSettings.setIsUpgradeOn(true);
        QCOMPARE(router.settingsModel()->isUpgradeOn(), true);
    }

    void oneSheetAtATime() {
        Router router(DialogManager::shared(), services());
        // Two different sheets set in turn give two change signals, and the second replaces the
        // first because only one sheet is held.
        QSignalSpy changes(&router, &Router::sheetChanged);
        router.setSheet(Route::Settings);
        router.setSheet(Route::History);
        QCOMPARE(router.sheet(), std::optional(Route::History));
        QCOMPARE(changes.count(), 2);

        // The view's binding: dismissing writes undefined, presenting writes a route number.
        router.setSheetVariant(QVariant());
        QVERIFY(!router.sheet());
        // An int is turned back into the Route, and sheetVariant reports the same int.
        router.setSheetVariant(int(Route::History));
        QCOMPARE(router.sheet(), std::optional(Route::History));
        QCOMPARE(router.sheetVariant(), QVariant(int(Route::History)));
        // A value that is not a route number clears the sheet rather than keeping History, which
        // was set just before.
        router.setSheetVariant(QStringLiteral("not a route"));
        QVERIFY(!router.sheet());
    }

    // The workflow announces a finished swap; the router shows it.
    void showsTheSwapTheModelFinished() {
        Router router(DialogManager::shared(), services());
        router.setSheet(Route::TargetPicker);
        const QUrl origin = QUrl::fromLocalFile("/h/2.0/original_content.jpg");
        const QUrl result = QUrl::fromLocalFile("/h/2.0/result_content.png");
        // Emitting the model's signal directly is enough to drive the router; the checks follow
        // without spinning the event loop, so the router's reaction must happen within the emit.
        emit router.swapModel()->swapFinished(origin, result);
        QVERIFY(!router.sheet());
        QCOMPARE(router.path(), QList<Route>{Route::Result});
        QCOMPARE(router.swapModel()->swapResult(), std::optional(std::pair(origin, result)));
    }

    void showResultClosesTheSheetAndPushes() {
        Router router(DialogManager::shared(), services());
        router.setSheet(Route::History);
        const QUrl origin = QUrl::fromLocalFile("/h/1.0/original_content.jpg");
        const QUrl result = QUrl::fromLocalFile("/h/1.0/result_content.png");
        // showResult gives the same outcome as the signal: the open sheet is cleared, Result is
        // pushed, and the origin and result pair is stored on the swap model.
        router.showResult(origin, result);

        QVERIFY(!router.sheet());
        QCOMPARE(router.path(), QList<Route>{Route::Result});
        QCOMPARE(router.swapModel()->swapResult(), std::optional(std::pair(origin, result)));

        // A second result while one is shown stacks on top; back navigation pops one.
        router.showResult(result, origin);
        QCOMPARE(router.path(), (QList<Route>{Route::Result, Route::Result}));
        // The swap model holds the latest pair, so resultOrigin is now the first argument of the
        // second call.
        QCOMPARE(router.swapModel()->resultOrigin(), result);
        // The spy starts after both pushes, so it counts only the pops: two that succeed and none
        // for the failed third.
        QSignalSpy pathChanges(&router, &Router::pathChanged);
        QVERIFY(router.pop());
        QCOMPARE(router.path(), QList<Route>{Route::Result});
        QVERIFY(router.pop());
        QVERIFY(router.path().isEmpty());
        // Only the home screen left: nothing to pop, nothing announced.
        QVERIFY(!router.pop());
        QCOMPARE(pathChanges.count(), 2);
    }
};

QTEST_GUILESS_MAIN(RouterTest)
#include "tst_router.moc"
