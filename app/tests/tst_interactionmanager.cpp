/*
 * Tests the queue of preloader overlays held by InteractionManager's shared instance, which init
 * clears before each test. Two preloaders compare equal on their messages and logo flag alone. The
 * front is the first one still queued, and cancelFront runs only the front's cancel action.
 * withPreloader keeps a preloader queued only while its action runs. Because removal matches by
 * equality, the first of two equal preloaders to finish takes both off the queue while the second
 * action keeps running.
 */
#include "navigation/InteractionManager.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// An action that finishes when `finish` is set and the event loop comes round.
QCoro::Task<void> waitUntil(const bool& finish) {
    // Polls every 5 ms instead of waiting on a signal, so the test only has to set finish; the
    // loop ends on the first turn of the event loop after finish becomes true.
    while (!finish) {
        QTimer timer;
        timer.start(5ms);
        co_await timer;
    }
}

// Runs withPreloader over waitUntil(finish) and sets `done` once it has returned.
QCoro::Task<void> runWithPreloader(QStringList messages, std::function<void()> cancel,
                                   const bool& finish, bool& done) {
    // Made first, then awaited: g++ 12 mishandles temporaries kept across a suspension.
    auto running = InteractionManager::shared().withPreloader(
        std::move(messages), false, std::move(cancel), [&finish] { return waitUntil(finish); });
    co_await running;
    // Set only once withPreloader has returned; the tests read the queue after this to see what it
    // removed.
    done = true;
}

// Each preloader's messages are joined with "|", so a preloader with two messages shows as one
// entry; the ones here have one message each.
QStringList queuedTitles() {
    QStringList titles;
    for (const Preloader& preloader : InteractionManager::shared().preloaders())
        titles.append(preloader.messages().join(u'|'));
    return titles;
}

} // namespace

class InteractionManagerTest : public QObject {
    Q_OBJECT

private slots:
    // The manager is shared by all tests, so each one starts with an empty queue.
    void init() { InteractionManager::shared().clear(); }

    void preloaderEquality_data() {
        QTest::addColumn<Preloader>("left");
        QTest::addColumn<Preloader>("right");
        QTest::addColumn<bool>("equal");

        // Two lambdas with the same empty body but distinct types; equality must not depend on
        // them.
        const auto cancelA = [] {};
        const auto cancelB = [] {};
        QTest::newRow("only the cancel actions differ")
            << Preloader({"doingMagic", "swapSubtitle"}, true, cancelA)
            << Preloader({"doingMagic", "swapSubtitle"}, true, cancelB) << true;
        QTest::newRow("one has a cancel action, one has none")
            << Preloader({"deleting"}, false, cancelA) << Preloader({"deleting"}, false) << true;
        QTest::newRow("logo flags differ")
            << Preloader({"deleting"}, true) << Preloader({"deleting"}, false) << false;
        // The order of the messages counts.
        QTest::newRow("same texts in another order")
            << Preloader({"a", "b"}, false) << Preloader({"b", "a"}, false) << false;
        QTest::newRow("one more message")
            << Preloader({"a"}, false) << Preloader({"a", "b"}, false) << false;
    }

    void preloaderEquality() {
        QFETCH(Preloader, left);
        QFETCH(Preloader, right);
        QFETCH(bool, equal);
        QCOMPARE(left == right, equal);
        QCOMPARE(right == left, equal);
    }

    void frontIsFirstQueuedUntilRemoved() {
        InteractionManager& manager = InteractionManager::shared();
        // Counts preloadersChanged emissions: two appends and one removeAll make 3. The clear at
        // the end comes after the count has been read.
        QSignalSpy changes(&manager, &InteractionManager::preloadersChanged);
        manager.append(Preloader({"A"}, false));
        manager.append(Preloader({"B"}, true));
        QCOMPARE(manager.front().title(), QStringLiteral("A"));

        // Removal matches by equality: a new Preloader with the same message and flag matches the
        // queued "A".
        manager.removeAll(Preloader({"A"}, false));
        QCOMPARE(manager.front().title(), QStringLiteral("B"));
        QCOMPARE(manager.front().withLogo(), true);
        QCOMPARE(changes.count(), 3);

        manager.clear();
        QVERIFY(manager.isEmpty());
    }

    void titleAndSubtitleOfMessages_data() {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // The title is the first message and the subtitle the second; where messages are missing,
        // these are empty strings.
        QTest::newRow("none") << QStringList{} << QString() << QString();
        QTest::newRow("one") << QStringList{"deleting"} << "deleting" << QString();
        QTest::newRow("two") << QStringList{"doingMagic", "swapSubtitle"} << "doingMagic"
                             << "swapSubtitle";
    }

    void titleAndSubtitleOfMessages() {
        QFETCH(QStringList, messages);
        const Preloader preloader(messages, false);
        QTEST(preloader.title(), "title");
        QTEST(preloader.subtitle(), "subtitle");
    }

    void cancelFrontRunsOnlyTheFrontAction() {
        InteractionManager& manager = InteractionManager::shared();
        QStringList ran;
        manager.append(Preloader({"swap"}, true, [&] { ran.append("swap"); }));
        manager.append(Preloader({"other"}, false, [&] { ran.append("other"); }));
        // Only the front's "swap" action runs; "other" stays unrun even though it is queued.
        manager.cancelFront();
        QCOMPARE(ran, QStringList{"swap"});

        // No cancel action at the front: nothing runs.
        manager.clear();
        manager.append(Preloader({"deleting"}, false));
        manager.append(Preloader({"other"}, false, [&] { ran.append("other"); }));
        // The front has no cancel action, and the action of the preloader behind it still does not
        // run.
        manager.cancelFront();
        QCOMPARE(ran, QStringList{"swap"});
    }

    void withPreloaderQueuesDuringTheActionOnly() {
        InteractionManager& manager = InteractionManager::shared();
        manager.append(Preloader({"earlier"}, false));
        bool finish = false;
        bool done = false;
        // The coroutine starts at once and runs up to its first suspension, so when this returns
        // its preloader is already queued behind "earlier".
        runWithPreloader({"loadingFaces"}, {}, finish, done);
        QCOMPARE(queuedTitles(), (QStringList{"earlier", "loadingFaces"}));

        finish = true;
        // QTRY_VERIFY spins the event loop, which lets the 5 ms timer fire and see finish.
        QTRY_VERIFY(done);
        QCOMPARE(queuedTitles(), QStringList{"earlier"});
    }

    void firstOfTwoEqualPreloadersToFinishRemovesBoth() {
        InteractionManager& manager = InteractionManager::shared();
        bool finishFirst = false;
        bool finishSecond = false;
        bool firstDone = false;
        bool secondDone = false;
        runWithPreloader({"deleting"}, {}, finishFirst, firstDone);
        manager.append(Preloader({"unrelated"}, true));
        // Equal despite its cancel action.
        runWithPreloader(
            {"deleting"}, [] {}, finishSecond, secondDone);
        // The first "deleting", then "unrelated", then the second "deleting", which is equal to
        // the first despite having a cancel action.
        QCOMPARE(queuedTitles(), (QStringList{"deleting", "unrelated", "deleting"}));

        finishFirst = true;
        QTRY_VERIFY(firstDone);
        // The second action still runs, but its overlay is gone with the first.
        QVERIFY(!secondDone);
        // Both "deleting" entries went when the first action finished, and "unrelated" between
        // them stayed.
        QCOMPARE(queuedTitles(), QStringList{"unrelated"});

        finishSecond = true;
        QTRY_VERIFY(secondDone);
        // The second action finishing removes nothing more, because no equal preloader is left.
        QCOMPARE(queuedTitles(), QStringList{"unrelated"});
    }
};

QTEST_GUILESS_MAIN(InteractionManagerTest)
#include "tst_interactionmanager.moc"
