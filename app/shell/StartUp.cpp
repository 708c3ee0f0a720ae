#include "shell/StartUp.h"

#include "shell/AppCoordinator.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

QCoro::Task<void> startUp(AppCoordinator* coordinator) {
    QElapsedTimer clock;
    clock.start();

    // The work done while the splash is up goes here (the access token comes later).

    const auto elapsed = std::chrono::milliseconds(clock.elapsed());
    const auto remaining = std::max(splashMinimum - elapsed, std::chrono::milliseconds(0));
    QTimer::singleShot(remaining, coordinator, [coordinator] { coordinator->updateCurrentView(); });
    co_return;
}
