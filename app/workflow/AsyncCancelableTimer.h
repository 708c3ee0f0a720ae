#pragma once

#include "errors/AppError.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

// A repeating timer whose every tick starts a coroutine running one step. The step yields
// continue (nothing), done (a value) or failed (an AppError); done or failed stops the timer and
// runs the matching handler once for that start, even when several ticks are in flight.
// Always owned by a shared_ptr (create()): a tick holds the timer weakly, so once the last owner
// lets go it never ticks again. Main thread only.
class AsyncCancelableTimer : public std::enable_shared_from_this<AsyncCancelableTimer> {
public:
    using StepResult = std::optional<std::expected<void, AppError>>;
    using Step = std::function<QCoro::Task<StepResult>()>;
    using SuccessHandler = std::function<QCoro::Task<void>()>;
    using FailureHandler = std::function<void(const AppError&)>;

    static std::shared_ptr<AsyncCancelableTimer> create();
    ~AsyncCancelableTimer();

    AsyncCancelableTimer(const AsyncCancelableTimer&) = delete;
    AsyncCancelableTimer& operator=(const AsyncCancelableTimer&) = delete;

    // Ticks at once, then every interval. Ignored while running (its handlers are dropped).
    void start(Step step, SuccessHandler onSuccess, FailureHandler onFailure,
               std::chrono::milliseconds interval);
    // Stops ticking; steps still in flight for this start run no handler.
    void stop();

    bool isRunning() const { return m_isRunning; }

private:
    struct Run;

    AsyncCancelableTimer() = default;
    static QCoro::Task<void> runStep(std::shared_ptr<AsyncCancelableTimer> self,
                                     std::shared_ptr<Run> run);

    struct TimerDeleter {
        void operator()(QTimer* timer) const;
    };

    std::unique_ptr<QTimer, TimerDeleter> m_timer;
    std::shared_ptr<Run> m_run;
    bool m_isRunning = false;
};
