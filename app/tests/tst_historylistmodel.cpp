// The history list model on a temporary history folder: days newest first, strict folder names,
// unreadable folders left out, titles of other years.
#include "screens/history/HistoryListModel.h"
#include "storage/FSManager.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds a folder name the way the store does: milliseconds since the epoch divided by 1000 give
// seconds with a fraction, which FSManager::folderName turns into text. The model is then expected
// to read that name back as the folder's date.
QString secondsName(const QDateTime& time) {
    return FSManager::folderName(double(time.toMSecsSinceEpoch()) / 1000.0);
}

} // namespace

// init runs before every test and gives it a fresh temporary folder with an FSManager rooted at
// its "documents" subfolder, so history written by one test never reaches another.
class HistoryListModelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<FSManager> m_files;

    // Lies under documents, the root given to FSManager in init; addFolder writes here and the
    // model is expected to find the folders through m_files.
    QString historyFolder() const { return m_temp->filePath(QStringLiteral("documents/history")); }

    // A history folder as a finished swap leaves it; without a result like a swap still running.
    void addFolder(const QString& name, const QString& resultExtension = QStringLiteral("png"),
                   bool withResult = true) {
        // mkpath also creates the history folder when it is missing, so the first addFolder of a
        // test needs no setup.
        const QDir folder(QDir(historyFolder()).filePath(name));
        QVERIFY(QDir().mkpath(folder.path()));
        QFile origin(folder.filePath(QStringLiteral("original_content.jpg")));
        QVERIFY(origin.open(QIODevice::WriteOnly));
        origin.write("origin");
        if (withResult) {
            // The result's extension is what the video check varies: "mp4" is expected to make the
            // item's isVideo true, "png" false.
            QFile result(folder.filePath(QStringLiteral("result_content.") + resultExtension));
            QVERIFY(result.open(QIODevice::WriteOnly));
            result.write("result");
        }
    }
    QUrl fileOf(const QString& folder, const QString& file) const {
        return QUrl::fromLocalFile(QDir(historyFolder()).filePath(folder + u'/' + file));
    }
    // Loads and waits for the rows.
    void load(HistoryListModel& model) {
        model.load();
        // Loading finishes asynchronously, so the test polls isLoaded for up to 10 seconds before
        // reading any row.
        QTRY_VERIFY_WITH_TIMEOUT(model.isLoaded(), 10000);
    }
    static QVariantList items(const HistoryListModel& model, int row) {
        // Each row is one day, and its ItemsRole holds that day's swaps as a list of maps; the
        // tests read the keys "origin", "result", "date" and "isVideo".
        return model.index(row).data(HistoryListModel::ItemsRole).toList();
    }

private slots:
    // Test mode sends QStandardPaths lookups to test locations instead of the user's own folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() {
        m_temp = std::make_unique<QTemporaryDir>();
        m_files = std::make_unique<FSManager>(m_temp->filePath(QStringLiteral("documents")));
    }

    // Three folders on two days: two today, at 30 and 90 seconds past midnight, and one yesterday
    // at noon. They are added out of order, so the row order comes from the model and not from
    // creation order.
    void daysNewestFirstEachInStoreOrder() {
        const QDate today = QDate::currentDate();
        const QString early = secondsName(today.startOfDay().addSecs(30));
        const QString later = secondsName(today.startOfDay().addSecs(90));
        const QString yesterday = secondsName(today.addDays(-1).startOfDay().addSecs(12 * 3600));
        addFolder(yesterday);
        addFolder(early, QStringLiteral("mp4"));
        addFolder(later);

        HistoryListModel model(*m_files);
        // The tester checks the model's consistency (row counts, indexes, signals) throughout
        // loading and fails the test through QtTest on any breach.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        load(model);

        // Two rows, today and yesterday. "today" and "yesterday" are translation ids, looked up
        // with qtTrId.
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(0).data(HistoryListModel::DayRole).toDateTime(), today.startOfDay());
        QCOMPARE(model.index(0).data(HistoryListModel::TitleRole).toString(), qtTrId("today"));
        QCOMPARE(model.index(1).data(HistoryListModel::DayRole).toDateTime(),
                 today.addDays(-1).startOfDay());
        QCOMPARE(model.index(1).data(HistoryListModel::TitleRole).toString(), qtTrId("yesterday"));

        // Today's two in the order the store lists them.
        QStringList storeOrder;
        // The expected order is whatever historyFolders returns, without yesterday's folder, so
        // the check holds however the store sorts.
        for (const QUrl& folder : m_files->historyFolders())
            if (folder.fileName() != yesterday)
                storeOrder.append(folder.fileName());
        QStringList shown;
        // Each item's folder name is recovered from its origin URL by dropping the file name and
        // the trailing slash, which leaves the folder as the last path part.
        for (const QVariant& item : items(model, 0))
            shown.append(item.toMap()
                             .value("origin")
                             .toUrl()
                             .adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash)
                             .fileName());
        QCOMPARE(shown, storeOrder);

        // The early folder's item is found by its place in the store order, because this test does
        // not fix that order.
        const QVariantMap video = items(model, 0).at(storeOrder.indexOf(early)).toMap();
        QCOMPARE(video.value("origin").toUrl(), fileOf(early, "original_content.jpg"));
        QCOMPARE(video.value("result").toUrl(), fileOf(early, "result_content.mp4"));
        QCOMPARE(video.value("date").toDateTime(), today.startOfDay().addSecs(30));
        // Only the mp4 result makes an item a video; yesterday's png item is not one.
        QCOMPARE(video.value("isVideo").toBool(), true);
        QCOMPARE(items(model, 1).first().toMap().value("isVideo").toBool(), false);
    }

    // Each row has a folder name and the milliseconds the model should date it with, or -1 where
    // no day row is expected. For example, "1700000000.25" gives 1700000000250 ms.
    void onlyPlainNumbersOfSecondsAreDated_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("msecs"); // -1: left out

        QTest::newRow("fraction kept") << "1700000000.25" << qint64(1700000000250);
        QTest::newRow("as the store names them") << "1700000000.0" << qint64(1700000000000);
        QTest::newRow("no fraction") << "1700000000" << qint64(1700000000000);
        // "1.7e9" is accepted as 1700000000 seconds, so exponent notation counts as a plain number
        // here.
        QTest::newRow("exponent") << "1.7e9" << qint64(1700000000000);
        QTest::newRow("letters") << "abc" << qint64(-1);
        QTest::newRow("space before") << " 123" << qint64(-1);
        QTest::newRow("space after") << "123 " << qint64(-1);
        QTest::newRow("hexadecimal") << "0x10" << qint64(-1);
        QTest::newRow("not a number") << "nan" << qint64(-1);
        QTest::newRow("infinite") << "inf" << qint64(-1);
        // A number followed by more text is refused, as are surrounding spaces, hex, nan and inf.
        QTest::newRow("number then text") << "1700000000.5.bak" << qint64(-1);
    }
    void onlyPlainNumbersOfSecondsAreDated() {
        QFETCH(QString, name);
        QFETCH(qint64, msecs);
        addFolder(name);

        HistoryListModel model(*m_files);
        load(model);
        // A refused name leaves no dated folder, so there is no day row at all.
        if (msecs < 0) {
            QCOMPARE(model.rowCount(), 0);
            return;
        }
        QCOMPARE(model.rowCount(), 1);
        const QVariantList dayItems = items(model, 0);
        QCOMPARE(dayItems.size(), 1);
        QCOMPARE(dayItems.first().toMap().value("date").toDateTime().toMSecsSinceEpoch(), msecs);
    }

    // Three candidates: a finished swap, a folder without a result, and a plain file with a
    // swap-like name. Only the first is expected to be listed.
    void foldersTheStoreCannotReadAreLeftOut() {
        const QDateTime now = QDateTime::currentDateTime();
        addFolder(secondsName(now.addSecs(-60)));
        addFolder(secondsName(now.addSecs(-30)), QStringLiteral("png"), false); // still running
        // A stray file named like a swap.
        QFile stray(QDir(historyFolder()).filePath(secondsName(now.addSecs(-10))));
        QVERIFY(stray.open(QIODevice::WriteOnly));

        HistoryListModel model(*m_files);
        load(model);
        QCOMPARE(model.rowCount(), 1);
        const QVariantList dayItems = items(model, 0);
        QCOMPARE(dayItems.size(), 1);
        // Compared in whole seconds, so the millisecond fraction carried in the name plays no
        // part.
        QCOMPARE(dayItems.first().toMap().value("date").toDateTime().toSecsSinceEpoch(),
                 now.addSecs(-60).toSecsSinceEpoch());
    }

    void noHistoryIsAnEmptyList() {
        HistoryListModel model(*m_files);
        // No history folder was created at all; loading still finishes and yields no rows.
        load(model);
        QCOMPARE(model.rowCount(), 0);
    }

    void anotherYearIsTitledWithItsYear() {
        // The last day of last year. When today is 1 January that day would be "yesterday", so it
        // moves back to 30 December.
        QDate newYearsEve(QDate::currentDate().year() - 1, 12, 31);
        if (newYearsEve == QDate::currentDate().addDays(-1)) // that would be "yesterday"
            newYearsEve = newYearsEve.addDays(-1);
        // 8 pm, well inside that day.
        addFolder(secondsName(newYearsEve.startOfDay().addSecs(20 * 3600)));

        HistoryListModel model(*m_files);
        load(model);
        QCOMPARE(model.rowCount(), 1);
        const QString title = model.index(0).data(HistoryListModel::TitleRole).toString();
        // A day outside the current year is expected to be titled with month, day and year,
        // formatted by the current locale.
        QCOMPARE(title, QLocale().toString(newYearsEve, QStringLiteral("MMMM d, yyyy")));
        QVERIFY(title.contains(QString::number(newYearsEve.year())));
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, so the polling in load has an event loop to run.
QTEST_GUILESS_MAIN(HistoryListModelTest)
#include "tst_historylistmodel.moc"
