/*
 * Tests how SwapTask keeps one pending task in the settings. It is stored under the "pending_task"
 * key as a compact JSON object held as bytes. A second save replaces the first, and removing the
 * task deletes the key. Loading gives nothing when the key is absent or its value cannot be read,
 * and it leaves such a value where it is. Settings are redirected into a temporary folder once and
 * cleared before each test, so no test sees another test's value.
 */
#include "support/TestEnvironment.h"
#include "workflow/SwapTask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class SwapTaskTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        TestEnvironment::name(QStringLiteral("tst_swaptask"));
        // The redirect points at dir, a member of the test object, so the folder stays in place
        // for every test in the run.
        TestEnvironment::redirectSettings(dir.path());
    }
    // Clearing before each test keeps one test's saved task from reaching the next;
    // nothingStoredGivesNoTask depends on no key being left over.
    void init() { QSettings().clear(); }

    void storedAsOneJsonObjectOfBytes() {
        const SwapTask task{42, QStringLiteral("2026-12-12 21:30:05"),
                            SwapTask::TaskType::ImageToVideo};
        // savePendingTask hands back the task it stored, and that task must equal the one passed
        // in.
        QCOMPARE(SwapTask::savePendingTask(task), task);

        const QVariant stored = QSettings().value(QStringLiteral("pending_task"));
        // The value must be raw bytes, not a string or a variant map, so the whole task sits under
        // the one key.
        QCOMPARE(stored.typeId(), QMetaType::QByteArray);
        const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray());
        QVERIFY(document.isObject());
        const QJsonObject expected{
            {"id", 42}, {"folderName", "2026-12-12 21:30:05"}, {"taskType", "ImageToVideo"}};
        QCOMPARE(document.object(), expected);
        // No newline in the stored bytes means the JSON is written in compact form rather than
        // indented.
        QVERIFY(!stored.toByteArray().contains('\n'));

        // The same bytes read back through loadPendingTask must rebuild an equal task.
        QCOMPARE(SwapTask::loadPendingTask(), std::optional<SwapTask>(task));
    }

    void secondSaveReplacesTheFirst() {
        SwapTask::savePendingTask({1, QStringLiteral("a"), SwapTask::TaskType::ImageToVideo});
        const SwapTask second{2, QStringLiteral("b"), SwapTask::TaskType::ImageToImage};
        SwapTask::savePendingTask(second);
        QCOMPARE(SwapTask::loadPendingTask(), std::optional<SwapTask>(second));
        SwapTask::removePendingTask();
        QCOMPARE(SwapTask::loadPendingTask(), std::nullopt);
        // After removal the key itself is gone, not merely left holding an empty value.
        QVERIFY(!QSettings().contains(QStringLiteral("pending_task")));
    }

    void nothingStoredGivesNoTask() { QCOMPARE(SwapTask::loadPendingTask(), std::nullopt); }

    // Each row breaks one rule the loader keeps: valid JSON, a known task type spelled with exact
    // case, a folder name, an integral numeric id, and an object rather than an array.
    void unreadableLeftoversStayInPlace_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("not JSON") << QByteArray("{\"id\": 4");
        QTest::newRow("unknown task type")
            << QByteArray(R"({"id":4,"folderName":"f","taskType":"VideoToVideo"})");
        QTest::newRow("type in other case")
            << QByteArray(R"({"id":4,"folderName":"f","taskType":"imagetoimage"})");
        QTest::newRow("missing folder") << QByteArray(R"({"id":4,"taskType":"ImageToImage"})");
        QTest::newRow("id as text")
            << QByteArray(R"({"id":"4","folderName":"f","taskType":"ImageToImage"})");
        QTest::newRow("fractional id")
            << QByteArray(R"({"id":4.5,"folderName":"f","taskType":"ImageToImage"})");
        QTest::newRow("array") << QByteArray(R"([4,"f","ImageToImage"])");
    }
    void unreadableLeftoversStayInPlace() {
        QFETCH(QByteArray, stored);
        QSettings().setValue(QStringLiteral("pending_task"), stored);
        QCOMPARE(SwapTask::loadPendingTask(), std::nullopt);
        // A failed load must not delete or rewrite the leftover bytes; they must stay exactly as
        // written.
        QCOMPARE(QSettings().value(QStringLiteral("pending_task")).toByteArray(), stored);
    }

    // Members the loader does not know, such as "v" here, are skipped, and the task is still read.
    void extraMembersAreIgnored() {
        QSettings().setValue(
            QStringLiteral("pending_task"),
            QByteArray(R"({"id":9,"folderName":"f","taskType":"ImageToImage","v":2})"));
        const SwapTask expected{9, QStringLiteral("f"), SwapTask::TaskType::ImageToImage};
        QCOMPARE(SwapTask::loadPendingTask(), std::optional<SwapTask>(expected));
    }
};

QTEST_GUILESS_MAIN(SwapTaskTest)
#include "tst_swaptask.moc"
