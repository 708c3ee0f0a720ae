#include "workflow/AsyncCancelableTimer.h"

#include <QTimer>

// One start: its step and handlers, and whether an outcome has already been acted on.
struct AsyncCancelableTimer::Run {
    Step step;
    SuccessHandler onSuccess;
    FailureHandler onFailure;
    bool finished = false;
};

std::shared_ptr<AsyncCancelableTimer> AsyncCancelableTimer::create() {
    return std::shared_ptr<AsyncCancelableTimer>(new AsyncCancelableTimer);
}

AsyncCancelableTimer::~AsyncCancelableTimer() = default;

void AsyncCancelableTimer::TimerDeleter::operator()(QTimer* timer) const {
    // Stopping may happen inside the timer's own tick, so the object goes away later.
    timer->stop();
    timer->disconnect();
    timer->deleteLater();
}

void AsyncCancelableTimer::start(Step step, SuccessHandler onSuccess, FailureHandler onFailure,
                                 std::chrono::milliseconds interval) {
    if (m_isRunning)
        return;
    m_isRunning = true;
    m_run = std::make_shared<Run>(Run{std::move(step), std::move(onSuccess), std::move(onFailure)});

    m_timer.reset(new QTimer);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(interval);
    // Ticks hold the timer weakly, and act only for the start that scheduled them.
    const auto tick = [weak = weak_from_this(), run = std::weak_ptr<Run>(m_run)] {
        const auto self = weak.lock();
        const auto current = run.lock();
        if (self && current && self->m_run == current)
            runStep(self, current);
    };
    QObject::connect(m_timer.get(), &QTimer::timeout, tick);
    m_timer->start();
    // The first tick comes at once, from the event loop like the later ones.
    QTimer::singleShot(0, m_timer.get(), tick);
}

void AsyncCancelableTimer::stop() {
    if (m_run)
        m_run->finished = true;
    m_run.reset();
    m_timer.reset();
    m_isRunning = false;
}

QCoro::Task<void> AsyncCancelableTimer::runStep(std::shared_ptr<AsyncCancelableTimer> self,
                                                std::shared_ptr<Run> run) {
    const StepResult outcome = co_await run->step();
    if (!outcome || run->finished)
        co_return;
    run->finished = true;
    // A later start owns the timer now; an outcome of this one must not stop it.
    if (self->m_run == run)
        self->stop();
    if (outcome->has_value()) {
        if (run->onSuccess)
            co_await run->onSuccess();
    } else if (run->onFailure) {
        run->onFailure(outcome->error());
    }
}
