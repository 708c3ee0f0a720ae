// The face row's list model over the swap model's faces and selection.
#include "errors/DialogManager.h"
#include "navigation/Router.h"
#include "screens/home/FaceListModel.h"
#include "support/TestEnvironment.h"
#include "workflow/SwapModel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// Gives each number a distinct face address, so lists of numbers stand for lists of faces in the
// rows below.
QUrl face(int number) {
    return QUrl(QStringLiteral("http://127.0.0.1:1/faces/%1.png").arg(number));
}

QList<QUrl> faces(const QList<int>& numbers) {
    QList<QUrl> urls;
    for (const int number : numbers)
        urls.append(face(number));
    return urls;
}

// Reads each row's address through ImageURLRole, so every comparison goes through the model's
// data().
QList<QUrl> rows(const FaceListModel& model) {
    QList<QUrl> urls;
    for (int row = 0; row < model.rowCount(); ++row)
        urls.append(model.index(row).data(FaceListModel::ImageURLRole).toUrl());
    return urls;
}

// Returns the row numbers whose IsSelectedRole is true.
QList<int> selectedRows(const FaceListModel& model) {
    QList<int> selected;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row).data(FaceListModel::IsSelectedRole).toBool())
            selected.append(row);
    return selected;
}

// "first-last" of each rows signal, in order.
QStringList ranges(const QSignalSpy& spy) {
    QStringList found;
    for (const QList<QVariant>& arguments : spy)
        found.append(
            QStringLiteral("%1-%2").arg(arguments.at(1).toInt()).arg(arguments.at(2).toInt()));
    return found;
}

} // namespace

class FaceListModelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Router> m_router;
    // Each case reaches the SwapModel of the Router that init creates fresh.
    SwapModel& swapModel() { return *m_router->swapModel(); }

private slots:
    void initTestCase() {
        TestEnvironment::name(QStringLiteral("tst_facelistmodel"));
        // Clears the default settings store once, after the environment is named, so no stored
        // value from an earlier run is present when the first Router is made.
        QSettings().clear();
    }
    // A new Router for each case gives every case an untouched swap model; cleanup destroys it.
    void init() { m_router = std::make_unique<Router>(DialogManager::shared()); }
    void cleanup() { m_router.reset(); }

    void rowsFollowTheFaces_data() {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("inserted");

        // Each expected range is an inclusive first-last pair, one entry per signal, in emission
        // order.
        QTest::newRow("first faces")
            << QList<int>{} << QList<int>{1, 2, 3} << QStringList{} << QStringList{"0-2"};
        QTest::newRow("one more at the end")
            << QList<int>{1, 2, 3} << QList<int>{1, 2, 3, 4} << QStringList{} << QStringList{"3-3"};
        QTest::newRow("one more in front")
            << QList<int>{1, 2, 3} << QList<int>{0, 1, 2, 3} << QStringList{} << QStringList{"0-0"};
        QTest::newRow("middle one gone")
            << QList<int>{1, 2, 3} << QList<int>{1, 3} << QStringList{"1-1"} << QStringList{};
        // With nothing in common, the old rows go in one range and the new ones come in one range.
        QTest::newRow("all different")
            << QList<int>{1, 2, 3} << QList<int>{4, 5} << QStringList{"0-2"} << QStringList{"0-1"};
        // Of two equal faces, the removal is reported at row 1, so the list is updated in place
        // rather than reset.
        QTest::newRow("same twice, one goes")
            << QList<int>{1, 1, 2} << QList<int>{1, 2} << QStringList{"1-1"} << QStringList{};
        QTest::newRow("all gone") << QList<int>{1, 2} << QList<int>{} << QStringList{"0-1"}
                                  << QStringList{};
        QTest::newRow("unchanged")
            << QList<int>{1, 2} << QList<int>{1, 2} << QStringList{} << QStringList{};
    }
    void rowsFollowTheFaces() {
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, inserted);

        FaceListModel model;
        // The tester checks every signal and row count the model emits for consistency and fails
        // the case through QtTest on a violation.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSwapModel(&swapModel());
        swapModel().setSourceFaces(faces(before));
        // Setting the first list may emit anything; the spies are created only afterwards, so they
        // see just the change under test.
        QCOMPARE(rows(model), faces(before));

        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy insertions(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        swapModel().setSourceFaces(faces(after));
        QCOMPARE(rows(model), faces(after));
        QCOMPARE(model.count(), after.size());
        // Only what changed moves, so the row can animate just those faces.
        QCOMPARE(ranges(removals), removed);
        QCOMPARE(ranges(insertions), inserted);
        // A reset would redraw the whole row, so none may occur even when every face changes.
        QVERIFY(resets.isEmpty());
    }

    void selectionFollowsTheSelectedFace() {
        FaceListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSwapModel(&swapModel());
        swapModel().setSourceFaces(faces({1, 2, 3}));
        // The first face is selected when the faces arrive.
        QCOMPARE(selectedRows(model), QList<int>{0});

        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        swapModel().setSelectedSourceFaceURL(face(3));
        QCOMPARE(selectedRows(model), QList<int>{2});
        QStringList changedRows;
        for (const QList<QVariant>& arguments : changes) {
            // Each change names only the selection role, so no other role is reported as changed.
            QCOMPARE(arguments.at(2).value<QList<int>>(),
                     QList<int>{FaceListModel::IsSelectedRole});
            changedRows.append(QString::number(arguments.at(0).toModelIndex().row()));
        }
        // The old row 0 and the new row 2 are each reported, in that order.
        QCOMPARE(changedRows, (QStringList{"0", "2"}));

        // Choosing the chosen face again changes nothing.
        changes.clear();
        swapModel().setSelectedSourceFaceURL(face(3));
        QCOMPARE(selectedRows(model), QList<int>{2});
        QVERIFY(changes.isEmpty());

        // A selection outside the list highlights nothing.
        swapModel().setSelectedSourceFaceURL(face(9));
        QCOMPARE(selectedRows(model), QList<int>{});
    }

    void followsAnotherOrNoSwapModel() {
        FaceListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSwapModel(&swapModel());
        swapModel().setSourceFaces(faces({1, 2}));

        // A second Router supplies an independent swap model.
        Router other(DialogManager::shared());
        other.swapModel()->setSourceFaces(faces({7}));
        // Switching models replaces the rows with the new model's faces and takes over its
        // selection.
        model.setSwapModel(other.swapModel());
        QCOMPARE(rows(model), faces({7}));
        QCOMPARE(selectedRows(model), QList<int>{0});
        // The first model's changes no longer reach the rows.
        swapModel().setSourceFaces(faces({1, 2, 3}));
        QCOMPARE(rows(model), faces({7}));

        // A null swap model leaves the list empty.
        model.setSwapModel(nullptr);
        QCOMPARE(model.rowCount(), 0);
    }

    // Destroying the Router destroys its swap model, and the list follows: it drops its rows and
    // its pointer.
    void emptiesWhenTheSwapModelGoes() {
        FaceListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSwapModel(&swapModel());
        swapModel().setSourceFaces(faces({1, 2}));
        m_router.reset();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.swapModel(), nullptr);
        // Recreates the Router so that cleanup and later cases find one.
        m_router = std::make_unique<Router>(DialogManager::shared());
    }
};

QTEST_GUILESS_MAIN(FaceListModelTest)
#include "tst_facelistmodel.moc"
