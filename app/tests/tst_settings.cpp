/*
 * Checks how SettingsModel stores its switches in QSettings and how AppCoordinator picks the first
 * view from them. Settings are redirected into a temporary folder once and cleared before every
 * test, so each test starts as a fresh install. Several tests use two SettingsModel instances over
 * the same keys to show that a write through one is seen and signalled by the other. That includes
 * the rule that turning enhancement off also turns the upgrade off. The coordinator tests move
 * from Splash to Onboarding or Main according to the stored onboarding flag.
 */
#include "shell/AppCoordinator.h"
#include "shell/SettingsModel.h"
#include "support/TestEnvironment.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The temporary folder that holds the redirected settings lives as long as the test object, so
// every test writes into it.
class SettingsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Tests only that the key is present, which tells a written value apart from a default the
    // model supplies.
    static bool stored(const char* key) { return QSettings().contains(QLatin1String(key)); }
    // A missing key reads as false through toBool, so pair it with stored when absence matters.
    static bool storedValue(const char* key) {
        return QSettings().value(QLatin1String(key)).toBool();
    }

private slots:
    void initTestCase() {
        TestEnvironment::name(QStringLiteral("tst_settings"));
        TestEnvironment::redirectSettings(dir.path());
    }
    // Clearing before every test keeps a write in one test from changing the defaults another
    // expects.
    void init() { QSettings().clear(); }

    void freshInstallDefaultsWriteNothing() {
        SettingsModel settings;
        QCOMPARE(settings.isOnboraded(), false);
        QCOMPARE(settings.isEnhancementOn(), true);
        QCOMPARE(settings.isUpgradeOn(), true);
        // The defaults come from the model and not the store: reading them must write no key, and
        // the store stays empty.
        QVERIFY(!stored("isOnboarded"));
        QVERIFY(!stored("isEnhancementOn"));
        QVERIFY(!stored("isUpgradeOn"));
        QVERIFY(QSettings().allKeys().isEmpty());
    }

    void writesGoUnderTheStoreKeys() {
        SettingsModel settings;
        settings.setIsOnboraded(true);
        QVERIFY(stored("isOnboarded"));
        QVERIFY(storedValue("isOnboarded"));
        // The property's spelling and the stored key differ; the value lands under isOnboarded and
        // nothing under the property's name.
        QVERIFY(!stored("isOnboraded"));
        // A write made straight into the store is what the model reads next.
        QSettings().setValue(QStringLiteral("isUpgradeOn"), false);
        QCOMPARE(settings.isUpgradeOn(), false);
    }

    // Each row: enhancement and upgrade before, then the enhancement written, then both after.
    void enhancementRuleAcrossTwoInstances_data() {
        QTest::addColumn<bool>("upgradeBefore");
        QTest::addColumn<bool>("enhancementWritten");
        QTest::addColumn<bool>("upgradeAfter");
        // Turning enhancement off forces the upgrade off; in the two rows that turn it on, the
        // upgrade keeps its earlier value.
        QTest::newRow("off turns the upgrade off") << true << false << false;
        QTest::newRow("on leaves the upgrade off") << false << true << false;
        QTest::newRow("on leaves the upgrade on") << true << true << true;
    }
    void enhancementRuleAcrossTwoInstances() {
        QFETCH(bool, upgradeBefore);
        QFETCH(bool, enhancementWritten);
        QFETCH(bool, upgradeAfter);
        SettingsModel entry;  // the entry object's instance
        SettingsModel router; // the second instance over the same keys
        // The upgrade's starting value is written before the spies exist, so they record only the
        // effects of the enhancement write.
        router.setIsUpgradeOn(upgradeBefore);
        QSignalSpy entryEnhancement(&entry, &SettingsModel::isEnhancementOnChanged);
        QSignalSpy entryUpgrade(&entry, &SettingsModel::isUpgradeOnChanged);
        QSignalSpy routerEnhancement(&router, &SettingsModel::isEnhancementOnChanged);

        router.setIsEnhancementOn(enhancementWritten);

        QCOMPARE(entry.isEnhancementOn(), enhancementWritten);
        QCOMPARE(entry.isUpgradeOn(), upgradeAfter);
        QCOMPARE(storedValue("isEnhancementOn"), enhancementWritten);
        QCOMPARE(router.isUpgradeOn(), upgradeAfter);
        // Both instances announce the enhancement change once, whichever instance made it.
        QCOMPARE(entryEnhancement.size(), 1);
        QCOMPARE(routerEnhancement.size(), 1);
        // The entry instance hears an upgrade change only when the value really flips, which is
        // the first row alone: true before, then forced off.
        QCOMPARE(entryUpgrade.size(), upgradeBefore && !enhancementWritten ? 1 : 0);
        // When enhancement goes off, the forced upgrade value must also be stored, not only
        // reported to the instances.
        if (!enhancementWritten)
            QCOMPARE(storedValue("isUpgradeOn"), false);
    }

    // The rule runs one way: setting the upgrade on while enhancement is off is kept as written.
    void upgradeHasNoRule() {
        SettingsModel settings;
        settings.setIsEnhancementOn(false);
        settings.setIsUpgradeOn(true);
        QCOMPARE(settings.isUpgradeOn(), true);
        QCOMPARE(settings.isEnhancementOn(), false);
    }

    void destroyedInstanceIsNotNotified() {
        SettingsModel survivor;
        QSignalSpy spy(&survivor, &SettingsModel::isOnboradedChanged);
        {
            SettingsModel shortLived;
            shortLived.setIsOnboraded(true);
        }
        survivor.setIsOnboraded(false);
        // The survivor counts two changes, true from the short-lived instance and then false from
        // its own write, made after the other instance was destroyed.
        QCOMPARE(spy.size(), 2);
    }

    void coordinatorFirstLaunch() {
        SettingsModel settings;
        AppCoordinator coordinator(&settings);
        // A coordinator starts on Splash and leaves it only when updateCurrentView is called.
        QCOMPARE(coordinator.currentView(), AppCoordinator::AppView::Splash);
        QSignalSpy changes(&coordinator, &AppCoordinator::currentViewChanged);
        coordinator.updateCurrentView();
        // With no stored flag the first decision is Onboarding.
        QCOMPARE(coordinator.currentView(), AppCoordinator::AppView::Onboarding);

        // The flag is stored by the time the main view is announced.
        bool storedWhenShown = false;
        // The lambda reads the store inside the signal handler itself, at the moment the view
        // change is announced.
        connect(&coordinator, &AppCoordinator::currentViewChanged, this,
                [&] { storedWhenShown = storedValue("isOnboarded"); });
        coordinator.finishOnboarding();
        QCOMPARE(coordinator.currentView(), AppCoordinator::AppView::Main);
        QVERIFY(storedWhenShown);
        // Two view changes in all: Splash to Onboarding, then Onboarding to Main.
        QCOMPARE(changes.size(), 2);
        QVERIFY(settings.isOnboraded());
    }

    void coordinatorLaterLaunchGoesStraightToMain() {
        // A parentless temporary model stores the flag before the real one is made, as an earlier
        // launch would.
        SettingsModel(nullptr).setIsOnboraded(true);
        SettingsModel settings;
        AppCoordinator coordinator(&settings);
        QCOMPARE(coordinator.currentView(), AppCoordinator::AppView::Splash);
        coordinator.updateCurrentView();
        QCOMPARE(coordinator.currentView(), AppCoordinator::AppView::Main);
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
