#include "shell/Pellora.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(PelloraPlugin)

// The real window: its size, its dark background, and the placeholder of the current view.
class WindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    static QString shownView(QQuickWindow* window) {
        auto* loader = window->findChild<QQuickItem*>(QStringLiteral("currentView"));
        auto* item = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
        return item && item->isVisible() ? item->objectName() : QString();
    }

private slots:
    void initTestCase() {
        QCoreApplication::setOrganizationName(QStringLiteral("PelloraTest"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_window"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    }

    void launch_data() {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<QString>("next");
        QTest::newRow("first launch") << false << "onboarding";
        QTest::newRow("later launch") << true << "main";
    }
    void launch() {
        QFETCH(bool, onboarded);
        QFETCH(QString, next);
        QSettings().clear();
        if (onboarded)
            QSettings().setValue(QStringLiteral("isOnboarded"), true);

        Pellora entry;
        QQmlApplicationEngine engine;
        engine.setInitialProperties({{QStringLiteral("entry"), QVariant::fromValue(&entry)}});
        engine.load(QUrl(QStringLiteral("qrc:/Pellora/qml/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(window);
        QCOMPARE(window->size(), QSize(390, 844));
        QVERIFY(window->color().lightnessF() < 0.1);

        QCOMPARE(shownView(window), QStringLiteral("splash"));
        QTRY_COMPARE_WITH_TIMEOUT(shownView(window), next, 15000);
        QCOMPARE(entry.coordinator()->currentViewName(), next);
    }

    void finishingTheOnboardingShowsMain() {
        QSettings().clear();
        Pellora entry;
        QQmlApplicationEngine engine;
        engine.setInitialProperties({{QStringLiteral("entry"), QVariant::fromValue(&entry)}});
        engine.load(QUrl(QStringLiteral("qrc:/Pellora/qml/Main.qml")));
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        QVERIFY(window);
        entry.coordinator()->updateCurrentView();
        QCOMPARE(shownView(window), QStringLiteral("onboarding"));
        entry.coordinator()->finishOnboarding();
        QCOMPARE(shownView(window), QStringLiteral("main"));
        QVERIFY(QSettings().value(QStringLiteral("isOnboarded")).toBool());
    }
};

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
