/*
 * Tests the theme helpers for date labels, version text and resource videos. dayLabel names a date
 * against a given now: "today", "yesterday" by calendar day, month and day within the same year,
 * and month, day and year otherwise. fullVersion joins the short version and the build number with
 * a dot, taking them from a map or from the bundle's Info.plist. It gives nothing when either
 * value is missing or is not text. The default locale is set to US English and the localisation is
 * installed first, so month names and translated ids match the expected strings.
 */
#include "platform/Bundle.h"
#include "shell/Localisation.h"
#include "theme/Helpers.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

class ThemeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A fixed locale keeps the month names and date order in the expected strings independent
        // of the machine running the test.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Without the installed translations, qtTrId would return the bare ids, and dayLabelTexts
        // would fail.
        QVERIFY(installLocalisation(*QCoreApplication::instance()));
    }

    void dayLabel_data() {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");
        // A fixed now makes every row's result independent of when the test runs.
        const QDateTime now(QDate(2026, 3, 7), QTime(14, 30));
        QTest::newRow("earlier today")
            << QDateTime(QDate(2026, 3, 7), QTime(0, 0, 1)) << now << qtTrId("today");
        // Both the first and the last second of the previous day give "yesterday", so the
        // comparison is by calendar date, not by a 24-hour window.
        QTest::newRow("start of yesterday")
            << QDateTime(QDate(2026, 3, 6), QTime(0, 0)) << now << qtTrId("yesterday");
        QTest::newRow("end of yesterday")
            << QDateTime(QDate(2026, 3, 6), QTime(23, 59, 59)) << now << qtTrId("yesterday");
        // A moment just before yesterday began already falls back to month and day, with no year
        // because it is the same year as now.
        QTest::newRow("two days ago")
            << QDateTime(QDate(2026, 3, 5), QTime(23, 59)) << now << "March 5";
        QTest::newRow("later this year")
            << QDateTime(QDate(2026, 11, 20), QTime(9, 0)) << now << "November 20";
        // A date in an earlier year gets the year appended to the month and day.
        QTest::newRow("an earlier year")
            << QDateTime(QDate(2024, 12, 31), QTime(12, 0)) << now << "December 31, 2024";
        // Crossing the new year still counts as yesterday, because only the calendar day before
        // now matters.
        QTest::newRow("yesterday across the new year")
            << QDateTime(QDate(2025, 12, 31), QTime(22, 0))
            << QDateTime(QDate(2026, 1, 1), QTime(8, 0)) << qtTrId("yesterday");
        // Two days back and in the previous year, the label carries that year.
        QTest::newRow("two days back across the new year")
            << QDateTime(QDate(2025, 12, 30), QTime(22, 0))
            << QDateTime(QDate(2026, 1, 1), QTime(8, 0)) << "December 30, 2025";
    }
    void dayLabel() {
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        // The leading :: reaches the free function, which the slot of the same name would
        // otherwise hide.
        QCOMPARE(::dayLabel(date, now), expected);
    }

    void dayLabelTexts() {
        // The one-argument overload measures against the current time, so the current time itself
        // reads as today.
        QCOMPARE(::dayLabel(QDateTime::currentDateTime()), qtTrId("today"));
        // qtTrId returns the id itself when no translation is found, so a differing text proves
        // the translation was loaded.
        QVERIFY(qtTrId("today") != QStringLiteral("today"));
        QVERIFY(qtTrId("yesterday") != QStringLiteral("yesterday"));
    }

    void fullVersion_data() {
        QTest::addColumn<std::optional<QVariantMap>>("info");
        QTest::addColumn<QString>("expected"); // empty: absent
        const QString shortKey = QStringLiteral("CFBundleShortVersionString");
        const QString buildKey = QStringLiteral("CFBundleVersion");
        QTest::newRow("2.0 and 7")
            << std::optional<QVariantMap>({{shortKey, "2.0"}, {buildKey, "7"}}) << "2.0.7";
        QTest::newRow("1.2 and 34")
            << std::optional<QVariantMap>({{shortKey, "1.2"}, {buildKey, "34"}}) << "1.2.34";
        QTest::newRow("no build") << std::optional<QVariantMap>({{shortKey, "2.0"}}) << QString();
        QTest::newRow("no short version")
            << std::optional<QVariantMap>({{buildKey, "7"}}) << QString();
        // A build number given as an integer rather than as text yields no version, even though
        // the short version is present.
        QTest::newRow("build is a number")
            << std::optional<QVariantMap>({{shortKey, "2.0"}, {buildKey, qint64(7)}}) << QString();
        // With no information map at all, the result is absent.
        QTest::newRow("no information") << std::optional<QVariantMap>() << QString();
    }
    void fullVersion() {
        QFETCH(std::optional<QVariantMap>, info);
        QFETCH(QString, expected);
        // value_or(QString()) turns an absent result into the empty string that the data column
        // uses for absence.
        QCOMPARE(::fullVersion(info).value_or(QString()), expected);
    }

    // The package the build writes carries the project's version and build number.
    void fullVersionOfThePackage() {
        // The no-argument overload reads the packaged Info.plist; on failure the bundle directory
        // is printed to show where it looked.
        const auto version = ::fullVersion();
        QVERIFY2(version.has_value(), qPrintable(Bundle::directory()));
        QCOMPARE(*version, QStringLiteral(PELLORA_SHORT_VERSION "." PELLORA_BUILD_NUMBER));
    }

    void fullVersionFromAnInfoFile_data() {
        QTest::addColumn<QByteArray>("dict");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << QByteArray(
                                     "<key>CFBundleShortVersionString</key><string>3.1</string>"
                                     "<key>CFBundleVersion</key><string>12</string>")
                              << "3.1.12";
        // As with the integer in the map rows, a build number stored as a plist integer gives no
        // version.
        QTest::newRow("build as integer")
            << QByteArray("<key>CFBundleShortVersionString</key><string>3.1</string>"
                          "<key>CFBundleVersion</key><integer>12</integer>")
            << QString();
    }
    void fullVersionFromAnInfoFile() {
        QFETCH(QByteArray, dict);
        QFETCH(QString, expected);
        QTemporaryDir bundle;
        QFile file(bundle.filePath(QStringLiteral("Info.plist")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is wrapped in a minimal plist document, so each row supplies only the
        // dictionary entries.
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" +
                   dict + "</dict></plist>");
        file.close();
        // The bundle directory is pointed at the temporary folder only for this one call, then
        // reset to empty so later tests read the default location.
        Bundle::setDirectory(bundle.path());
        const auto version = ::fullVersion();
        Bundle::setDirectory({});
        QCOMPARE(version.value_or(QString()), expected);
    }

    void noInfoFileMeansNoVersion() {
        QTemporaryDir empty;
        // An existing folder that holds no Info.plist must give no version, rather than an error
        // or an empty string.
        Bundle::setDirectory(empty.path());
        const auto version = ::fullVersion();
        Bundle::setDirectory({});
        QCOMPARE(version, std::nullopt);
    }

    void missingVideoIsFoundMissing() {
        // An unknown name gives an absent result rather than an invalid path.
        QCOMPARE(findResourceVideo(QStringLiteral("no_such_video")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(ThemeTest)
#include "tst_theme.moc"
