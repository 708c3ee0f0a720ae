/*
 * Checks FSManager, which stores swap history under a documents directory. Each swap gets a folder
 * history/<seconds since the epoch>. That folder holds original_content with the picked file's
 * extension and result_content with the task type as its extension. Pictures saved with saveTarget
 * go under target/. The expected order of calls is createHistoryItem, then saveResult, then
 * historyItem to read the pair back. historyFolders and deleteHistory cover the whole history
 * directory. With no documents directory, every operation fails with a fixed error, or returns
 * nothing.
 */
#include "storage/FSManager.h"
#include "storage/SwapHistoryItem.h"
#include "support/ReadFile.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Parent folders are created first. An empty URL marks a failure, so callers test isEmpty.
QUrl writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return {};
    return QUrl::fromLocalFile(path);
}

} // namespace

class FSManagerTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void folderNameIsShortestDecimalWithFraction_data();
    void folderNameIsShortestDecimalWithFraction();
    void swapKeepsOriginExtensionAndReadsBack_data();
    void swapKeepsOriginExtensionAndReadsBack();
    void incompleteFolderIsNotAnItem_data();
    void incompleteFolderIsNotAnItem();
    void matchesFileNamesNotTheDocumentsPath();
    void historyFoldersAndDeleteHistory();
    void saveTargetOverwrites();
    void saveResultIntoDeletedFolderFails();
    void withoutDocumentsDirectory();
    void unreadablePickedFile();

private:
    // Held by pointer so init can replace it; the old directory is removed with it, so no test
    // sees another test's files.
    std::unique_ptr<QTemporaryDir> m_root;
    // This path is not created here, so FSManager starts from a directory that may not exist yet.
    QString documents() const { return m_root->filePath(QStringLiteral("Documents")); }
};

void FSManagerTest::init() {
    m_root = std::make_unique<QTemporaryDir>();
}

// The folder name is the shortest decimal that reads back to the same double, with at least one
// fractional digit: 1700000000 becomes "1700000000.0" and 0 becomes "0.0".
void FSManagerTest::folderNameIsShortestDecimalWithFraction_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("name");

    QTest::newRow("whole second") << 1700000000.0 << QStringLiteral("1700000000.0");
    QTest::newRow("half") << 1700000000.5 << QStringLiteral("1700000000.5");
    QTest::newRow("microseconds") << 1765584000.123456 << QStringLiteral("1765584000.123456");
    // Seven fractional digits survive because the double still holds them, so names are not cut at
    // microseconds.
    QTest::newRow("sub-microsecond") << 1765584000.1234567 << QStringLiteral("1765584000.1234567");
    QTest::newRow("epoch") << 0.0 << QStringLiteral("0.0");
}

void FSManagerTest::folderNameIsShortestDecimalWithFraction() {
    QFETCH(double, seconds);
    QFETCH(QString, name);
    QCOMPARE(FSManager::folderName(seconds), name);
    QCOMPARE(name.toDouble(), seconds); // reads back to the same value
}

// The origin keeps the picked file's extension in its original case (MOV stays MOV). The result
// takes the task type as its extension.
void FSManagerTest::swapKeepsOriginExtensionAndReadsBack_data() {
    QTest::addColumn<QString>("pickedName");
    QTest::addColumn<QString>("taskType");
    QTest::addColumn<QString>("originName");
    QTest::addColumn<QString>("resultName");

    QTest::newRow("MOV video") << "clip.MOV"
                               << "mp4"
                               << "original_content.MOV"
                               << "result_content.mp4";
    QTest::newRow("jpg photo") << "swap_target.jpg"
                               << "png"
                               << "original_content.jpg"
                               << "result_content.png";
}

void FSManagerTest::swapKeepsOriginExtensionAndReadsBack() {
    QFETCH(QString, pickedName);
    QFETCH(QString, taskType);
    QFETCH(QString, originName);
    QFETCH(QString, resultName);

    FSManager store(documents());
    const QUrl picked =
        writeFile(m_root->filePath(QStringLiteral("picked/") + pickedName), "origin");

    // Taken before the call as double seconds, so a folder named after its creation time must
    // compare at least as large.
    const double before =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // waitFor runs the coroutine to completion here, so the folder exists before saveResult.
    const auto folder = QCoro::waitFor(store.createHistoryItem(picked));
    QVERIFY2(folder.has_value(), qPrintable(folder.error().description()));
    QVERIFY(folder->toDouble() >= before);
    QVERIFY(store.saveResult("result", *folder, taskType).has_value());

    const auto item = store.historyItem(*folder);
    QVERIFY2(item.has_value(), qPrintable(item.error().description()));
    const QString folderPath = documents() + QStringLiteral("/history/") + *folder;
    QCOMPARE(item->first, QUrl::fromLocalFile(folderPath + u'/' + originName));
    QCOMPARE(item->second, QUrl::fromLocalFile(folderPath + u'/' + resultName));
    QCOMPARE(readFile(item->first), QByteArray("origin"));
    QCOMPARE(readFile(item->second), QByteArray("result"));

    const auto history = SwapHistoryItem::make(*folder, item->first, item->second);
    QVERIFY(history.has_value());
    // The date is the folder's seconds times 1000, rounded: "1700000000.5" gives 1700000000500 ms.
    QCOMPARE(history->date.toMSecsSinceEpoch(), qint64(std::llround(folder->toDouble() * 1000)));
}

void FSManagerTest::incompleteFolderIsNotAnItem_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("line");

    const QString noResult =
        QStringLiteral("Failed to read history item: no result content in the folder");
    QTest::newRow("origin only") << QStringList{"original_content.jpg"} << noResult;
    // What an interrupted atomic write can leave beside the origin is not a result.
    QTest::newRow("leftover of a cut write")
        << QStringList{"original_content.jpg", "result_content.png.a1B2c3"} << noResult;
    QTest::newRow("result only")
        << QStringList{"result_content.png"}
        << QStringLiteral("Failed to read history item: no original content in the folder");
}

void FSManagerTest::incompleteFolderIsNotAnItem() {
    QFETCH(QStringList, files);
    QFETCH(QString, line);

    // The folder is built by hand, so historyItem reads only what is on disk, without any earlier
    // createHistoryItem.
    const QString folder = documents() + QStringLiteral("/history/1700000000.5/");
    for (const QString& name : files)
        QVERIFY(!writeFile(folder + name, "x").isEmpty());
    FSManager store(documents());

    const auto item = store.historyItem(QStringLiteral("1700000000.5"));
    QVERIFY(!item.has_value());
    QCOMPARE(item.error(), AppError::unknown(line));
}

void FSManagerTest::matchesFileNamesNotTheDocumentsPath() {
    // Every entry's full path holds both words; only the file names may decide.
    const QString tricky = m_root->filePath(QStringLiteral("original_content result_content"));
    const QString folder = tricky + QStringLiteral("/history/1700000001.0/");
    // An extra unrelated file in the folder is ignored, not taken as a result.
    QVERIFY(!writeFile(folder + QStringLiteral("notes.txt"), "x").isEmpty());
    QVERIFY(!writeFile(folder + QStringLiteral("original_content.png"), "o").isEmpty());
    FSManager store(tricky);

    const auto item = store.historyItem(QStringLiteral("1700000001.0"));
    QVERIFY(!item.has_value());
    QCOMPARE(item.error(), AppError::unknown(QStringLiteral(
                               "Failed to read history item: no result content in the folder")));
}

void FSManagerTest::historyFoldersAndDeleteHistory() {
    FSManager store(documents());
    // A missing history directory gives an empty list rather than an error.
    QVERIFY(store.historyFolders().isEmpty()); // no history directory yet

    const QUrl picked = writeFile(m_root->filePath(QStringLiteral("a.png")), "a");
    const auto folder = QCoro::waitFor(store.createHistoryItem(picked));
    QVERIFY(folder.has_value());
    // The target goes to target/, not history/, so the folder list below holds only the swap
    // folder.
    const auto target = store.saveTarget("t", QStringLiteral("swap_target.jpg"));
    QVERIFY(target.has_value());
    QCOMPARE(store.historyFolders(),
             QList<QUrl>{QUrl::fromLocalFile(documents() + QStringLiteral("/history/") + *folder)});

    store.deleteHistory();
    // The second call runs with the history directory already gone, and must cope with that.
    store.deleteHistory();
    QVERIFY(!QFileInfo::exists(documents() + QStringLiteral("/history")));
    QVERIFY(store.historyFolders().isEmpty());
    QCOMPARE(readFile(*target), QByteArray("t")); // the target folder is left alone
}

void FSManagerTest::saveTargetOverwrites() {
    FSManager store(documents());
    const auto first = store.saveTarget("first picture", QStringLiteral("swap_target.jpg"));
    // The same name replaces the earlier file: one file remains, and it holds the later bytes.
    const auto second = store.saveTarget("second", QStringLiteral("swap_target.jpg"));
    QVERIFY(first.has_value() && second.has_value());
    QCOMPARE(*second, QUrl::fromLocalFile(documents() + QStringLiteral("/target/swap_target.jpg")));
    QCOMPARE(QDir(documents() + QStringLiteral("/target")).entryList(QDir::Files),
             QStringList{QStringLiteral("swap_target.jpg")});
    QCOMPARE(readFile(*second), QByteArray("second"));
}

void FSManagerTest::saveResultIntoDeletedFolderFails() {
    FSManager store(documents());
    const QUrl picked = writeFile(m_root->filePath(QStringLiteral("a.jpg")), "a");
    const auto folder = QCoro::waitFor(store.createHistoryItem(picked));
    QVERIFY(folder.has_value());
    store.deleteHistory();

    // Saving into a folder removed by deleteHistory fails with an Unknown error. It does not
    // recreate history/.
    const auto saved = store.saveResult("late result", *folder, QStringLiteral("png"));
    QVERIFY(!saved.has_value());
    QCOMPARE(saved.error().kind(), AppError::Kind::Unknown);
    QVERIFY2(saved.error().text().startsWith(QStringLiteral("FS save error: ")),
             qPrintable(saved.error().text()));
    QVERIFY(!QFileInfo::exists(documents() + QStringLiteral("/history"))); // not brought back
}

void FSManagerTest::withoutDocumentsDirectory() {
    // With no documents directory, the history operations share one error text and saveTarget has
    // its own. historyFolders is empty, and deleteHistory does nothing.
    FSManager store(std::nullopt);
    const AppError noHistory =
        AppError::unknown(QStringLiteral("Failed to obtain history directory path"));
    const QUrl picked = writeFile(m_root->filePath(QStringLiteral("a.jpg")), "a");

    QVERIFY(!store.documentsDirectory().has_value());
    QCOMPARE(QCoro::waitFor(store.createHistoryItem(picked)).error(), noHistory);
    QCOMPARE(store.saveResult("r", QStringLiteral("1.0"), QStringLiteral("png")).error(),
             noHistory);
    QCOMPARE(store.historyItem(QStringLiteral("1.0")).error(), noHistory);
    QCOMPARE(store.saveTarget("t", QStringLiteral("swap_target.jpg")).error(),
             AppError::unknown(QStringLiteral("Failed to obtain target directory")));
    QVERIFY(store.historyFolders().isEmpty());
    store.deleteHistory();
}

void FSManagerTest::unreadablePickedFile() {
    FSManager store(documents());
    const QUrl missing = QUrl::fromLocalFile(m_root->filePath(QStringLiteral("gone.jpg")));
    const auto folder = QCoro::waitFor(store.createHistoryItem(missing));
    QVERIFY(!folder.has_value());
    QCOMPARE(folder.error(), AppError::unknown(QStringLiteral("Failed to retrieve data from ") +
                                               missing.toString()));
    QVERIFY(missing.toString().startsWith(QStringLiteral("file://")));
}

QTEST_GUILESS_MAIN(FSManagerTest)
#include "tst_fsmanager.moc"
