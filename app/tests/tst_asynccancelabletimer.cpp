/*
 * Tests AsyncCancelableTimer, which runs an asynchronous step repeatedly at an interval until the
 * step yields an outcome. ScriptedStep hands each call the next scripted StepResult, optionally
 * after a delay so that ticks overlap, and Handlers counts the success and failure callbacks. The
 * cases cover the immediate first tick, endings in success and failure, a start while running, one
 * handler per start despite overlapping ticks, and stop silencing steps in flight. They also cover
 * how long a timer held by shared_ptr lives while steps are still running.
 */
#include "workflow/AsyncCancelableTimer.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using StepResult = AsyncCancelableTimer::StepResult;

namespace {

// An empty optional means keep ticking; a value holds the outcome, either an empty expected for
// success or an unexpected AppError for failure.
const StepResult keepGoing = std::nullopt;
const StepResult done = std::expected<void, AppError>();
StepResult failed(const AppError& error) {
    return std::unexpected(error);
}

// Counts calls and hands out the outcomes of a script, one per call (the last one repeats);
// each step can be made to take a while so that ticks overlap.
struct ScriptedStep {
    std::vector<StepResult> outcomes;
    std::chrono::milliseconds delay = 0ms;
    int calls = 0;

    AsyncCancelableTimer::Step step() {
        return [this]() -> QCoro::Task<StepResult> {
            // The clamped index makes the last outcome repeat: with {keepGoing, done}, calls 0, 1
            // and 2 get keepGoing, done, done. outcomes must not be empty.
            const size_t index = std::min<size_t>(calls, outcomes.size() - 1);
            // calls counts steps when they begin, not when they finish, so overlapping steps each
            // count at once.
            ++calls;
            const StepResult outcome = outcomes[index];
            if (delay > 0ms) {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(delay);
                // Awaiting the timer suspends this coroutine on the event loop, so later ticks can
                // begin while this one waits.
                co_await timer;
            }
            co_return outcome;
        };
    }
};

// The returned lambdas capture this, so a Handlers must outlive every timer it is passed to.
struct Handlers {
    int successes = 0;
    QList<AppError> failures;

    AsyncCancelableTimer::SuccessHandler success() {
        return [this]() -> QCoro::Task<void> {
            ++successes;
            co_return;
        };
    }
    AsyncCancelableTimer::FailureHandler failure() {
        return [this](const AppError& error) { failures.append(error); };
    }
};

} // namespace

class AsyncCancelableTimerTest : public QObject {
    Q_OBJECT

private slots:
    void newTimerIsStopped() {
        // A stop on a timer that was never started leaves it stopped.
        const auto timer = AsyncCancelableTimer::create();
        QVERIFY(!timer->isRunning());
        timer->stop();
        QVERIFY(!timer->isRunning());
    }

    // The first step comes at once even with an interval far beyond the test's run, and later
    // ones follow at the interval.
    void firstTickAtOnceThenTheInterval() {
        ScriptedStep slow{{keepGoing}};
        ScriptedStep fast{{keepGoing}};
        Handlers handlers;
        const auto hourly = AsyncCancelableTimer::create();
        const auto quick = AsyncCancelableTimer::create();
        hourly->start(slow.step(), handlers.success(), handlers.failure(), 1h);
        quick->start(fast.step(), handlers.success(), handlers.failure(), 20ms);
        QVERIFY(hourly->isRunning());
        // The 1 h interval leaves room for only the immediate tick, and the equality rechecked
        // after fast's ticks shows that no second tick came.
        QTRY_COMPARE(slow.calls, 1);
        // At 20 ms, four calls take about 60 ms after the first.
        QTRY_VERIFY(fast.calls >= 4);
        QCOMPARE(slow.calls, 1);
        // keepGoing never ends a run, so neither handler fires.
        QCOMPARE(handlers.successes, 0);
        QVERIFY(handlers.failures.isEmpty());
    }

    void outcomes_data() {
        QTest::addColumn<int>("continues"); // steps that say "continue" before the last
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("done at once") << 0 << true;
        QTest::newRow("done on the third tick") << 2 << true;
        QTest::newRow("failed on the second tick") << 1 << false;
    }
    void outcomes() {
        QFETCH(int, continues);
        QFETCH(bool, succeeds);
        ScriptedStep script;
        script.outcomes.assign(continues, keepGoing);
        // For example, continues 2 with succeeds gives {keepGoing, keepGoing, done}: three calls,
        // then one success.
        script.outcomes.push_back(succeeds ? done : failed(AppError::swapTaskFailed()));
        Handlers handlers;
        const auto timer = AsyncCancelableTimer::create();
        timer->start(script.step(), handlers.success(), handlers.failure(), 10ms);
        QTRY_VERIFY(!timer->isRunning());
        QCOMPARE(script.calls, continues + 1);
        QCOMPARE(handlers.successes, succeeds ? 1 : 0);
        QCOMPARE(handlers.failures,
                 succeeds ? QList<AppError>{} : QList<AppError>{AppError::swapTaskFailed()});
        // Stopped for good: no step after the outcome.
        QTest::qWait(60);
        QCOMPARE(script.calls, continues + 1);
    }

    void startWhileRunningIsIgnored() {
        ScriptedStep first{{keepGoing, keepGoing, done}};
        ScriptedStep second{{failed(AppError::noResponse())}};
        Handlers firstHandlers;
        Handlers secondHandlers;
        const auto timer = AsyncCancelableTimer::create();
        timer->start(first.step(), firstHandlers.success(), firstHandlers.failure(), 10ms);
        // This start comes while the first run is going, so neither its step nor its 1 h interval
        // takes over.
        timer->start(second.step(), secondHandlers.success(), secondHandlers.failure(), 1h);
        QTRY_COMPARE(firstHandlers.successes, 1);
        QCOMPARE(first.calls, 3); // the first interval stayed in force
        QCOMPARE(second.calls, 0);
        QCOMPARE(secondHandlers.successes + secondHandlers.failures.size(), 0);

        // Stopped, it can be started again.
        timer->start(second.step(), secondHandlers.success(), secondHandlers.failure(), 10ms);
        // Once the first run has finished, a fresh start runs second's step, which fails on its
        // first call with noResponse.
        QTRY_COMPARE(secondHandlers.failures.size(), 1);
        QCOMPARE(secondHandlers.failures.first(), AppError::noResponse());
    }

    // Steps slower than the interval overlap; several come back done, one handler runs.
    void oneHandlerPerStartWhenTicksOverlap_data() {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("done") << true;
        QTest::newRow("failed") << false;
    }
    void oneHandlerPerStartWhenTicksOverlap() {
        QFETCH(bool, succeeds);
        // A 150 ms step every 20 ms lets several ticks start before the first one returns.
        ScriptedStep slow{{succeeds ? done : failed(AppError::taskNotFound())}, 150ms};
        Handlers handlers;
        const auto timer = AsyncCancelableTimer::create();
        timer->start(slow.step(), handlers.success(), handlers.failure(), 20ms);
        QTRY_VERIFY(!timer->isRunning());
        QVERIFY2(slow.calls >= 2, "ticks did not overlap");
        QTest::qWait(300); // let every step in flight come back
        // Every overlapping step returns the same outcome, yet the handlers run only once for this
        // start.
        QCOMPARE(handlers.successes + handlers.failures.size(), 1);
    }

    void stopEndsTickingAndSilencesStepsInFlight() {
        ScriptedStep slow{{done}, 80ms};
        Handlers handlers;
        const auto timer = AsyncCancelableTimer::create();
        timer->start(slow.step(), handlers.success(), handlers.failure(), 10ms);
        QTRY_COMPARE(slow.calls, 1);
        // Stop comes after the step began; its result arrives 80 ms later and reaches no handler,
        // and no further step starts.
        timer->stop();
        QVERIFY(!timer->isRunning());
        QTest::qWait(200);
        QCOMPARE(slow.calls, 1);
        QCOMPARE(handlers.successes, 0);
    }

    void droppedTimerNeverTicksAgain() {
        ScriptedStep script{{keepGoing}};
        Handlers handlers;
        auto timer = AsyncCancelableTimer::create();
        std::weak_ptr<AsyncCancelableTimer> watch = timer;
        timer->start(script.step(), handlers.success(), handlers.failure(), 10ms);
        QTRY_VERIFY(script.calls >= 2);
        // These steps finish without delay, so nothing else holds the timer; dropping the last
        // owner destroys it at once and ticking stops.
        timer.reset();
        QVERIFY(watch.expired());
        const int callsWhenDropped = script.calls;
        QTest::qWait(100);
        QCOMPARE(script.calls, callsWhenDropped);
    }

    // A step still running keeps its timer alive and is acted on, as the start asked.
    void stepInFlightOutlivesTheOwner() {
        ScriptedStep slow{{done}, 50ms};
        Handlers handlers;
        auto timer = AsyncCancelableTimer::create();
        std::weak_ptr<AsyncCancelableTimer> watch = timer;
        timer->start(slow.step(), handlers.success(), handlers.failure(), 1h);
        QTRY_COMPARE(slow.calls, 1);
        timer.reset();
        // The step awaiting its 50 ms delay still holds the timer, so the timer survives the
        // reset, runs the success handler and is freed afterwards.
        QVERIFY(!watch.expired());
        QTRY_COMPARE(handlers.successes, 1);
        QTRY_VERIFY(watch.expired());
    }
};

QTEST_GUILESS_MAIN(AsyncCancelableTimerTest)
#include "tst_asynccancelabletimer.moc"
